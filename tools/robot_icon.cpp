/*
 * Turns a picture spelled out in letters into an indexed icon. RobotIcon walks the rows from top
 * to bottom, and IndexOf maps each letter to a colour number. A transparency flag is stored
 * alongside each number, so the two lists stay in step.
 */
#include "tools/robot_icon.h"

#include <stdexcept>
#include <string_view>

namespace tools {
namespace {

// One letter per pixel: . transparent, K black, M maroon, S silver, G gray, R red, W white.
constexpr std::string_view kRobot[32] = {
    ".............KKKKK..............",  //  0 head
    "...........KKWWSSSKK............",  //  1
    "..........KWWWSSSSSSK...........",  //  2
    "..........KWWSSSSSSSK...........",  //  3
    "..........KWWSSSSSSGK...........",  //  4
    "..........KWSSSSSSSGK...........",  //  5
    "..........KSSSSSSSGGK...........",  //  6
    "...........KSSSSSGGK............",  //  7
    "............KSSGGGGK............",  //  8
    "............KRRRRMK.............",  //  9 neck
    ".............KRRMK..............",  // 10
    "............KSRRMK..............",  // 11
    ".............KRRMK..............",  // 12
    "..........KKKRRRRRKK............",  // 13 torso
    "..........KRRRRRRRRMK...........",  // 14
    ".......KKKKRRRRRRRRMKKKK........",  // 15 arms
    ".....KWWWGKRRRGMGMRMKGWWWK......",  // 16
    ".....KWWWGKRRRRRRRRMKGWWWK......",  // 17
    "......KWKGKRRRGMGMRMKGGWK.......",  // 18
    ".......KKKKRRRRRRRRMKKKK........",  // 19
    "..........KRRRGMGMRMK...........",  // 20
    "..........KRRRRRRRRMK...........",  // 21
    "..........KRRRRRRRRMK...........",  // 22
    "..........KRRRRRRRRMK...........",  // 23
    "......KKKKKKRRRRRRRKKKKKK.......",  // 24 base
    ".......KSSGSSKSGSSKSGGGK........",  // 25
    ".......KSSGSSKSGSSKSGGGK........",  // 26
    "........KSGSSKSGSSKSGGK.........",  // 27
    "........KSGSSKSGSSKSGGK.........",  // 28
    ".........KSSSSSSSSGGGK..........",  // 29
    ".........KSSSSSSSSGGGK..........",  // 30
    "..........KKKKKKKKKKK...........",  // 31
};

// The results are positions in kStandardColours, so reordering that table would recolour the
// robot: 'S' gives 7, which is 0xC0C0C0.
std::uint8_t IndexOf(char letter) {
  switch (letter) {
    // Shares index 0 with black, so the index alone cannot tell the two apart; the transparent
    // flag does.
    case '.':
      return 0;
    case 'K':
      return 0;
    case 'M':
      return 1;
    case 'S':
      return 7;
    case 'G':
      return 8;
    case 'R':
      return 9;
    case 'W':
      return 15;
    default:
      throw std::logic_error(std::string("unknown robot pixel ") + letter);
  }
}

}  // namespace

IndexedIcon RobotIcon() {
  IndexedIcon icon;
  icon.width = 32;
  icon.height = 32;
  icon.palette = kStandardColours;
  for (std::string_view row : kRobot) {
    // The array bound fixes the number of rows, not their length. A 31-letter row would shift all
    // later pixels by one place. An omitted row is an empty view and fails here too.
    if (row.size() != 32) throw std::logic_error("robot rows are 32 pixels wide");
    for (char letter : row) {
      // Pixel (x, y) lands at y * 32 + x: the 'R' at column 13 of row 9 becomes entry 301, with
      // value 9.
      icon.indices.push_back(IndexOf(letter));
      icon.transparent.push_back(letter == '.');
    }
  }
  return icon;
}

}  // namespace tools
