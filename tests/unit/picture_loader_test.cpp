// Loading picture files: the kinds that load, and files that must fail cleanly.
#include "forms/picture_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../bitmap_file.h"
#include "forms/error.h"
#include "recording_backend.h"

namespace {

// The six colours differ from one another, so swapped rows or columns show up as a wrong pixel,
// and 0x102030 also reveals swapped colour channels.
std::uint32_t Sample(int x, int y) {
  static const std::uint32_t colours[2][3] = {{0x102030, 0xFF0000, 0x00FF00},
                                              {0x0000FF, 0xFFFFFF, 0x405060}};
  return colours[y][x];
}

// Greys survive an 8-bit colour table unchanged.
std::uint32_t Grey(int x, int y) { return (x * 40 + y * 100 + 10) * 0x010101u; }

// The colour function serves twice: the encoder writes its values into the file, and the test
// expects the same values back from the loader.
struct KindCase {
  const char* name;
  int bits;
  bool topDown;
  std::uint32_t (*colour)(int, int);
};

class LoadsKind : public testing::TestWithParam<KindCase> {};

TEST_P(LoadsKind, TopRowFirstWithItsColours) {
  const KindCase& c = GetParam();
  ProgramDirectory dir;
  // A width of 3 brings row padding into play: at 24 bits a row has 9 bytes of pixels, but bitmap
  // rows are padded to a multiple of 4, so the next row starts after 12. Reading without the
  // padding would spoil the second row.
  dir.Write("p.bmp", testbmp::Encode(3, 2, c.bits, c.colour, c.topDown));
  const forms::PicturePtr p = forms::LoadPictureFile((dir.path() / "p.bmp").string());
  ASSERT_EQ(p->width, 3);
  ASSERT_EQ(p->height, 2);
  for (int y = 0; y < 2; ++y) {
    // Row 0 must be the top row whichever way the file stores its rows, so the same check serves
    // both orders.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p->At(x, y), c.colour(x, y)) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, LoadsKind,
                         testing::Values(KindCase{"BottomUp24", 24, false, Sample},
                                         KindCase{"TopDown24", 24, true, Sample},
                                         KindCase{"BottomUp32", 32, false, Sample},
                                         KindCase{"Palette8", 8, false, Grey}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bitmap whose header claims width x height but holds a single row of pixels.
std::string Claiming(std::int32_t width, std::int32_t height) {
  std::string b = testbmp::Solid(1, 1, 0xFF0000);
  for (int i = 0; i < 4; ++i) {
    // Bitmap headers hold the width at byte 18 and the height at byte 22, lowest byte first. 16385
    // is 0x4001 and becomes 01 40 00 00. A negative height marks a top-down bitmap: -16385 becomes
    // FF BF FF FF. The cast to unsigned comes before the shift so that the sign plays no part in
    // it.
    b[18 + i] = static_cast<char>((static_cast<std::uint32_t>(width) >> (8 * i)) & 0xFF);
    b[22 + i] = static_cast<char>((static_cast<std::uint32_t>(height) >> (8 * i)) & 0xFF);
  }
  return b;
}

// The make function gets the path that will be loaded and puts something there, or leaves it
// missing. The number is the error that the load must then report.
struct BadCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  int number;
};

class RefusesFile : public testing::TestWithParam<BadCase> {};

TEST_P(RefusesFile, WithAnErrorNamingIt) {
  ProgramDirectory dir;
  const std::filesystem::path path = dir.path() / "skin" / "p.bmp";
  // The folder is made first so that the writing cases have a place for their file. It is still
  // empty when the MissingFolder case removes it.
  std::filesystem::create_directories(path.parent_path());
  GetParam().make(path);
  try {
    forms::LoadPictureFile(path.string());
    // Reached only if the load returns. An exception of another type is not caught below and fails
    // the test as well.
    FAIL() << "loaded " << GetParam().name;
  } catch (const forms::Error& e) {
    EXPECT_EQ(e.number(), GetParam().number) << e.what();
    // The message must hold the full path, so that a user can tell which picture was refused.
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

void Write(const std::filesystem::path& p, const std::string& content) {
  // The stream is a temporary that closes at the end of the statement, so the whole content is in
  // the file before the loader opens it.
  std::ofstream(p, std::ios::binary) << content;
}

std::string Truncated() {
  const std::string whole = testbmp::Solid(40, 30, 0x00FF00);
  // The header stays whole and promises 40 x 30 pixels, but the last 7 bytes of them are gone.
  return whole.substr(0, whole.size() - 7);
}

std::string RunLengthEncoded() {
  // Only the header changes its claim; the pixel bytes are still stored plainly, and the file
  // keeps its full length.
  std::string b = testbmp::Encode(4, 1, 8, Grey);
  b[30] = 1;  // BI_RLE8
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesFile,
    testing::Values(
        BadCase{"Missing", [](const auto&) {}, forms::kFileNotFound},
        BadCase{"MissingFolder", [](const auto& p) { std::filesystem::remove(p.parent_path()); },
                forms::kFileNotFound},
        BadCase{"Empty", [](const auto& p) { Write(p, ""); }, forms::kInvalidPicture},
        BadCase{"Text", [](const auto& p) { Write(p, "BMP? no, just text\n"); },
                forms::kInvalidPicture},
        BadCase{"TextStartingWithBM", [](const auto& p) { Write(p, "BM is not enough\n"); },
                forms::kInvalidPicture},
        BadCase{"Truncated", [](const auto& p) { Write(p, Truncated()); }, forms::kInvalidPicture},
        BadCase{"HeaderOnly", [](const auto& p) { Write(p, Truncated().substr(0, 54)); },
                forms::kInvalidPicture},
        BadCase{"RunLengthEncoded", [](const auto& p) { Write(p, RunLengthEncoded()); },
                forms::kInvalidPicture},
        BadCase{"WiderThan16384", [](const auto& p) { Write(p, Claiming(16385, 1)); },
                forms::kInvalidPicture},
        BadCase{"TallerThan16384TopDown", [](const auto& p) { Write(p, Claiming(1, -16385)); },
                forms::kInvalidPicture},
        BadCase{"HugeBothWays", [](const auto& p) { Write(p, Claiming(0x7FFFFFFF, INT32_MIN)); },
                forms::kInvalidPicture},
        BadCase{"Directory", [](const auto& p) { std::filesystem::create_directory(p); },
                forms::kInvalidPicture},
        // Opening a FIFO without a writer must neither block nor read.
        BadCase{"Fifo", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                forms::kInvalidPicture},
        BadCase{"Device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
                forms::kInvalidPicture}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadPicture, LargestSideStillLoads) {
  ProgramDirectory dir;
  // 16384 is the largest side that loads, and 16385 is refused above. Reading column 16383 shows
  // that the row was loaded to its end.
  dir.Write("wide.bmp", testbmp::Solid(16384, 1, 0x123456));
  const forms::PicturePtr p = forms::LoadPictureFile((dir.path() / "wide.bmp").string());
  EXPECT_EQ(p->width, 16384);
  EXPECT_EQ(p->At(16383, 0), 0x123456u);
}

}  // namespace
