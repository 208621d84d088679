// The cross-built kaldu.exe as a file: its format, its imports and its icon resources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "../bitmap_file.h"
#include "wine_fixture.h"

namespace e2e {
namespace {

using testing::HasSubstr;

std::string RunTool(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.argv = argv;
  Process p(options);
  const auto status = p.Wait(Duration(30000));
  EXPECT_TRUE(status && status->ExitedWith(0)) << argv[0] << "\n" << p.Stderr();
  return p.Stdout();
}

std::string Objdump() { return RunTool({MINGW_OBJDUMP, "-p", KALDU_EXE}); }

TEST(ExeFile, IsA32BitGuiProgramForI386) {
  const std::string dump = Objdump();
  EXPECT_THAT(dump, HasSubstr("file format pei-i386"));
  EXPECT_TRUE(std::regex_search(dump, std::regex("Magic\\s+010b\\s+\\(PE32\\)"))) << dump;
  EXPECT_TRUE(std::regex_search(dump, std::regex("Subsystem\\s+00000002\\s+\\(Windows GUI\\)")));
}

TEST(ExeFile, ImportsOnlyDllsOfTheSystem) {
  const std::string dump = Objdump();
  const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                        "shell32.dll",  "ole32.dll",  "msvcrt.dll"};
  std::set<std::string> imported;
  const std::regex dll("DLL Name: (\\S+)");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), dll); it != std::sregex_iterator();
       ++it) {
    std::string name = (*it)[1];
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    imported.insert(name);
  }
  // The window and the launch need these; nothing of the compiler's run time may remain.
  for (const char* needed : {"user32.dll", "gdi32.dll", "shell32.dll"}) {
    EXPECT_TRUE(imported.count(needed)) << needed;
  }
  for (const std::string& name : imported) EXPECT_TRUE(system.count(name)) << name;
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// The one image of the .ico and its directory entry.
struct IconFile {
  std::string entry;  // 12 bytes: size, colours, planes, bits, bytes in image
  std::string image;
};

IconFile ReadIco() {
  const std::string ico = testbmp::ReadFile(KALDU_ICO);
  EXPECT_GE(ico.size(), 22u) << KALDU_ICO;
  EXPECT_EQ(Le(ico, 2, 2), 1u) << "an icon file";
  EXPECT_EQ(Le(ico, 4, 2), 1u) << "one image";
  const std::uint32_t size = Le(ico, 14, 4);
  const std::uint32_t offset = Le(ico, 18, 4);
  return {ico.substr(6, 12), ico.substr(offset, size)};
}

TEST(ExeResources, IconGroupOneHoldsTheSingleEntry30001) {
  const IconFile ico = ReadIco();
  const std::string group = RunTool({WRESTOOL, "-x", "--raw", "--type=14", "--name=1", KALDU_EXE});
  ASSERT_EQ(group.size(), 6u + 14u) << "a group of one entry";
  EXPECT_EQ(Le(group, 0, 2), 0u);
  EXPECT_EQ(Le(group, 2, 2), 1u) << "type icon";
  EXPECT_EQ(Le(group, 4, 2), 1u) << "one entry";
  EXPECT_EQ(group.substr(6, 12), ico.entry);
  EXPECT_EQ(Le(group, 18, 2), 30001u);
}

TEST(ExeResources, IconImage30001IsTheImageOfTheIcoByteForByte) {
  const IconFile ico = ReadIco();
  const std::string image =
      RunTool({WRESTOOL, "-x", "--raw", "--type=3", "--name=30001", KALDU_EXE});
  EXPECT_EQ(image.size(), ico.image.size());
  EXPECT_TRUE(image == ico.image);
  // No other icon image: the group's entry is the program's only one.
  const std::string listing = RunTool({WRESTOOL, "-l", "--type=3", KALDU_EXE});
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << listing;
  EXPECT_THAT(listing, HasSubstr("--name=30001"));
}

}  // namespace
}  // namespace e2e
