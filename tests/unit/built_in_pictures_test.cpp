// The committed pictures and icon, as files and as the program holds them.
#include "launcher/built_in_pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "../bitmap_file.h"
#include "launcher/embedded_file.h"
#include "launcher/frm_kaldu.h"
#include "recording_backend.h"

namespace {

using testbmp::Pixels;

// KALDU_PICTURES_DIR comes from the build, so the tests read the picture files themselves,
// independent of the copies inside the program.
std::string Committed(const std::string& name) {
  return testbmp::ReadFile(std::string(KALDU_PICTURES_DIR) + "/" + name);
}

// A file in another format throws, which fails the calling test at once with the file's name
// instead of comparing empty pixels.
Pixels CommittedBitmap(const std::string& name) {
  auto p = testbmp::ParseBottomUp24(Committed(name));
  if (!p) throw std::runtime_error(name + " is not a 24-bit bottom-up bitmap");
  return *p;
}

// Pixels are 0xRRGGBB with a zero top byte, so the shift alone leaves the red level. RedOnly
// accepts black too, since it just requires green and blue to be zero.
std::uint32_t Red(std::uint32_t rgb) { return rgb >> 16; }
bool RedOnly(std::uint32_t rgb) { return (rgb & 0xFFFF) == 0; }

struct Size {
  const char* file;
  int width, height;
};

class BitmapFormat : public testing::TestWithParam<Size> {};

TEST_P(BitmapFormat, IsUncompressed24BitBottomUpOfItsControlsSize) {
  const auto p = testbmp::ParseBottomUp24(Committed(GetParam().file));
  ASSERT_TRUE(p) << GetParam().file;
  EXPECT_EQ(p->width, GetParam().width);
  EXPECT_EQ(p->height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Files, BitmapFormat,
                         testing::Values(Size{"background.bmp", 516, 529},
                                         Size{"center.bmp", 136, 202}, Size{"top.bmp", 150, 75},
                                         Size{"left.bmp", 99, 200}, Size{"right.bmp", 99, 200}));

TEST(BackgroundPicture, RedFallsLinearlyWithDistanceFromTheCentre) {
  const Pixels bg = CommittedBitmap("background.bmp");
  int brightest = 0;
  for (int y = 0; y < bg.height; ++y) {
    for (int x = 0; x < bg.width; ++x) {
      const std::uint32_t p = bg.At(x, y);
      ASSERT_TRUE(RedOnly(p)) << x << "," << y;
      const double d = std::hypot(x - 258.0, y - 264.0);
      // Red falls from 192 at (258, 264) towards 0 at a distance of 369.6. Pixel (0, 264) is 258
      // away, which gives 57.97 and so 57; the corner (0, 0), at about 369.1, gives 0.
      const double expected = std::max(0.0, std::floor(192.0 * (1.0 - d / 369.6)));
      // One level of difference is allowed for rounding. A neighbour of the centre could therefore
      // pass with 192, and the count of brightest pixels below rules that out.
      ASSERT_LE(std::abs(static_cast<double>(Red(p)) - expected), 1.0) << x << "," << y;
      brightest += Red(p) == 192;
    }
  }
  EXPECT_EQ(Red(bg.At(258, 264)), 192u);
  EXPECT_EQ(brightest, 1);
}

TEST(Ornaments, RightIsLeftMirroredPixelForPixel) {
  const Pixels left = CommittedBitmap("left.bmp");
  const Pixels right = CommittedBitmap("right.bmp");
  for (int y = 0; y < 200; ++y) {
    // Column x pairs with 98 - x: 0 with 98, while column 49 is compared with itself.
    for (int x = 0; x < 99; ++x) ASSERT_EQ(right.At(x, y), left.At(98 - x, y)) << x << "," << y;
  }
}

// Where a smaller picture is not its figure, it is the background's rectangle at `origin`.
void ExpectSurroundings(const Pixels& p, int ox, int oy,
                        const std::function<bool(int, int)>& inFigure) {
  const Pixels bg = CommittedBitmap("background.bmp");
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Pixels of the figure are skipped, and each test checks those by its own rule. The callback
      // takes coordinates of the small picture, and the origin shifts them into the background.
      if (!inFigure(x, y)) {
        ASSERT_EQ(p.At(x, y), bg.At(ox + x, oy + y)) << x << "," << y;
      }
    }
  }
}

TEST(LaunchPicture, GoIsBlackShadedIntoTheGradientInsideItsTextBlock) {
  const Pixels top = CommittedBitmap("top.bmp");
  const Pixels bg = CommittedBitmap("background.bmp");
  // The bounds are inclusive, so the block is 88 by 54 pixels.
  const auto inBlock = [](int x, int y) { return x >= 32 && x <= 119 && y >= 12 && y <= 65; };
  ExpectSurroundings(top, 183, 80, inBlock);
  // The limits start outside the picture, on the wrong sides, so the first differing pixel sets
  // all four. If nothing differed, they would keep these values and fail the comparisons below.
  int left = 150, right = -1, upper = 75, lower = -1, black = 0;
  for (int y = 0; y < 75; ++y) {
    for (int x = 0; x < 150; ++x) {
      const std::uint32_t p = top.At(x, y);
      const std::uint32_t behind = bg.At(183 + x, 80 + y);
      ASSERT_TRUE(RedOnly(p));
      ASSERT_LE(Red(p), Red(behind));  // a shade between black and the red behind
      // A pixel equal to the background does not belong to the lettering. The limits below must
      // then match the block exactly, so the block is not merely large enough but tight.
      if (p == behind) continue;
      black += p == 0;
      left = std::min(left, x), right = std::max(right, x);
      upper = std::min(upper, y), lower = std::max(lower, y);
    }
  }
  EXPECT_EQ(left, 32);
  EXPECT_EQ(right, 119);
  EXPECT_EQ(upper, 12);
  EXPECT_EQ(lower, 65);
  EXPECT_GT(black, 300);
}

// The icon's pixels, decoded straight from the file: colour index and mask bit.
struct RawIcon {
  std::array<std::uint32_t, 16> palette{};
  // All pixels are stored top row first, at y * 32 + x, although the file holds its rows bottom
  // up.
  std::array<int, 1024> index{};
  std::array<bool, 1024> masked{};
};

RawIcon ParseIcon(const std::string& b) {
  RawIcon icon;
  // The directory entry starts at byte 6 and keeps the image's offset 12 bytes further on.
  // Everything below is counted from that offset.
  const std::size_t image = testbmp::Get32(b, 18);
  for (int i = 0; i < 16; ++i) {
    const std::size_t at = image + 40 + 4 * i;
    // Each entry is stored as blue, green, red and a spare byte. Read as a little-endian number,
    // that is already 0xRRGGBB once the top byte is masked off.
    icon.palette[i] = testbmp::Get32(b, at) & 0xFFFFFF;
  }
  // The 40-byte header and 16 colours of 4 bytes come first. Colour rows take 16 bytes each, two
  // pixels to a byte, and the mask follows after all 32 of them.
  const std::size_t colours = image + 40 + 64;
  const std::size_t mask = colours + 16 * 32;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const auto byte = static_cast<unsigned char>(b.at(colours + 16 * (31 - y) + x / 2));
      // The left pixel of a pair is in the high half of the byte: x 4 and x 5 share byte 2, and x
      // 5 takes the low half.
      icon.index[y * 32 + x] = x % 2 == 0 ? byte >> 4 : byte & 15;
      const auto bits = static_cast<unsigned char>(b.at(mask + 4 * (31 - y) + x / 8));
      // The mask has one bit per pixel with the leftmost in the highest bit; x 10 is bit 5 of the
      // row's byte 1. A set bit means transparent.
      icon.masked[y * 32 + x] = (bits >> (7 - x % 8)) & 1;
    }
  }
  return icon;
}

TEST(WindowIcon, OneImageOf32By32At4BitsWithTheStandardColours) {
  const std::string b = Committed("kaldu.ico");
  // The parts are the file header, one directory entry, the image header, the palette, the colour
  // rows and the mask, 766 bytes in all. This is an ASSERT because the checks below index into the
  // data.
  ASSERT_EQ(b.size(), 6u + 16 + 40 + 64 + 512 + 128);
  EXPECT_EQ(testbmp::Get16(b, 0), 0u);
  EXPECT_EQ(testbmp::Get16(b, 2), 1u);  // icon
  EXPECT_EQ(testbmp::Get16(b, 4), 1u);  // one image
  // The casts are needed because char may be signed, and a large byte would then compare as
  // negative.
  EXPECT_EQ(static_cast<unsigned char>(b[6]), 32);
  EXPECT_EQ(static_cast<unsigned char>(b[7]), 32);
  EXPECT_EQ(static_cast<unsigned char>(b[8]), 16);
  EXPECT_EQ(testbmp::Get16(b, 6 + 6), 4u);
  const std::size_t image = testbmp::Get32(b, 18);
  EXPECT_EQ(testbmp::Get32(b, image + 4), 32u);
  EXPECT_EQ(testbmp::Get32(b, image + 8), 64u);  // colour rows and mask rows
  EXPECT_EQ(testbmp::Get16(b, image + 14), 4u);
  EXPECT_EQ(testbmp::Get32(b, image + 16), 0u);
  const std::array<std::uint32_t, 16> standard = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  // The order counts as well as the colours, since pixels refer to palette entries by number.
  EXPECT_EQ(ParseIcon(b).palette, standard);
}

TEST(WindowIcon, RobotHasItsColourCountsOnATransparentGround) {
  const RawIcon icon = ParseIcon(Committed("kaldu.ico"));
  std::map<std::uint32_t, int> opaque;
  int transparent = 0;
  for (int i = 0; i < 1024; ++i) {
    if (icon.masked[i]) {
      // An icon is drawn by masking the background and then combining it with the colour by
      // exclusive or. A transparent pixel therefore has to be index 0, black, or it would alter
      // what is behind it.
      EXPECT_EQ(icon.index[i], 0) << i;
      ++transparent;
    } else {
      ++opaque[icon.palette[icon.index[i]]];
      // The robot stays within columns 5 to 25, the same 21 columns that the central figure
      // enlarges.
      EXPECT_GE(i % 32, 5);
      EXPECT_LE(i % 32, 25);
    }
  }
  EXPECT_EQ(transparent, 635);
  // These counts add up to 389, and with the 635 transparent pixels to all 1024. A colour missing
  // from this list would add an entry to the map and fail the comparison.
  const std::map<std::uint32_t, int> expected = {{0x000000, 118}, {0xC0C0C0, 90}, {0xFF0000, 90},
                                                 {0x808080, 47},  {0xFFFFFF, 24}, {0x800000, 20}};
  EXPECT_EQ(opaque, expected);
}

TEST(CentralFigure, IsTheIconsRobotEnlargedWithHardEdges) {
  const Pixels centre = CommittedBitmap("center.bmp");
  const Pixels bg = CommittedBitmap("background.bmp");
  const RawIcon icon = ParseIcon(Committed("kaldu.ico"));
  const auto inFigure = [](int x, int y) { return x >= 4 && x <= 131 && y >= 3 && y <= 201; };
  ExpectSurroundings(centre, 191, 156, inFigure);
  // Icon columns 5..25 and rows 0..31 spread evenly over 128 x 199 pixels at (4, 3).
  for (int y = 3; y <= 201; ++y) {
    for (int x = 4; x <= 131; ++x) {
      // The division must cut off before the row is multiplied by 32. Pixel (68, 102) gives row 99
      // * 32 / 199 = 15 and column 5 + 64 * 21 / 128 = 15, so index 495; the last pixel (131, 201)
      // gives row 31 and column 25.
      const int i = (y - 3) * 32 / 199 * 32 + 5 + (x - 4) * 21 / 128;
      const std::uint32_t expected =
          icon.masked[i] ? bg.At(191 + x, 156 + y) : icon.palette[icon.index[i]];
      ASSERT_EQ(centre.At(x, y), expected) << x << "," << y;
    }
  }
}

// Distance of a pixel's centre from a circle's centre.
double From(int x, int y, double cx, double cy) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy); }

TEST(Ornaments, CrescentLiesBetweenItsTwoCirclesAndBlendsIntoTheRed) {
  const Pixels left = CommittedBitmap("left.bmp");
  const Pixels right = CommittedBitmap("right.bmp");
  const Pixels bg = CommittedBitmap("background.bmp");
  // Both functions give a signed distance to a circle's edge, negative inside it. The crescent is
  // where outer is negative and inner positive.
  const auto outer = [](int x, int y) { return From(x, y, 105.7, 99.5) - 99.3; };
  const auto inner = [](int x, int y) { return From(x, y, 148.5, 100.6) - 118.4; };
  // One pixel is added on either side because the edges are blended and may differ from the
  // background slightly outside the exact circles.
  ExpectSurroundings(left, 83, 162,
                     [&](int x, int y) { return outer(x, y) < 1 && inner(x, y) > -1; });
  // The right ornament is tested with mirrored x, so the same two circles serve both.
  ExpectSurroundings(right, 335, 162,
                     [&](int x, int y) { return outer(98 - x, y) < 1 && inner(98 - x, y) > -1; });
  int black = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 99; ++x) {
      const std::uint32_t p = left.At(x, y);
      ASSERT_TRUE(RedOnly(p));
      ASSERT_LE(Red(p), Red(bg.At(83 + x, 162 + y)));
      // Full black is required just where a pixel is more than 1 away from both edges. Nearer to
      // them, any red up to the background's level is accepted.
      if (outer(x, y) < -1 && inner(x, y) > 1) {
        ASSERT_EQ(p, 0u) << x << "," << y;
        ++black;
      }
    }
  }
  // Black at mid-height from the outer edge near x 6 to the inner one near x 30.
  for (int x = 8; x <= 28; ++x) EXPECT_EQ(left.At(x, 99), 0u) << x;
  // In this row the outer circle crosses at about x 6.4 and the inner one at about 30.1, so
  // columns 4 and 32 lie clearly outside and must still show red.
  EXPECT_NE(left.At(4, 99), 0u);
  EXPECT_NE(left.At(32, 99), 0u);
  EXPECT_GT(black, 1000);
}

TEST(ProgramPictures, AreTheCommittedFilesDecoded) {
  for (const EmbeddedFile& file : BuiltInPictureFiles()) {
    // The whole file is compared byte by byte, length included, so a picture changed on disk
    // without rebuilding the embedded copy fails here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size),
              Committed(file.name))
        << file.name;
  }
  EXPECT_EQ(BuiltInPictureFiles().size(), 6u);
  for (const char* name : {"background.bmp", "center.bmp", "top.bmp", "left.bmp", "right.bmp"}) {
    const forms::PicturePtr decoded = BuiltInPicture(name);
    const Pixels file = CommittedBitmap(name);
    EXPECT_EQ(decoded->width, file.width) << name;
    EXPECT_EQ(decoded->height, file.height) << name;
    // The decoder must yield the same top-down 0xRRGGBB order as the test's own parser, which
    // shares no code path with this comparison's left side.
    EXPECT_EQ(decoded->pixels, file.rgb) << name;
  }
}

TEST(ProgramPictures, IconCarriesTheMasksTransparency) {
  const RawIcon raw = ParseIcon(Committed("kaldu.ico"));
  const forms::IconImage icon = BuiltInIcon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.argb.size(), 1024u);
  for (int i = 0; i < 1024; ++i) {
    // Opaque pixels get full alpha, so the palette's light grey becomes 0xFFC0C0C0. Transparent
    // ones must be 0 throughout, with no colour left under the zero alpha.
    const std::uint32_t expected = raw.masked[i] ? 0 : 0xFF000000u | raw.palette[raw.index[i]];
    ASSERT_EQ(icon.argb[i], expected) << i;
  }
}

TEST(ProgramPictures, ImageControlsStartWithThemAtTheirPlaces) {
  // The form is declared last and so destroyed first, while the runtime and backend it was built
  // on still exist.
  ProgramDirectory dir;
  RecordingBackend backend(dir.path());
  forms::Runtime runtime(backend);
  frmKALDU form(runtime);
  const struct {
    forms::Control& control;
    const char* file;
    forms::PixelRect rect;
  } slots[] = {
      {form.imgSkin, "background.bmp", {0, 0, 516, 529}},
      {form.imgCenter, "center.bmp", {192, 160, 136, 202}},
      {form.imgTop, "top.bmp", {184, 80, 150, 75}},
      {form.imgLeft, "left.bmp", {80, 160, 99, 200}},
      {form.imgRight, "right.bmp", {336, 160, 99, 200}},
  };
  for (const auto& s : slots) {
    // An ASSERT, because the next check dereferences the picture.
    ASSERT_TRUE(s.control.Picture()) << s.file;
    EXPECT_EQ(s.control.Picture()->pixels, CommittedBitmap(s.file).rgb) << s.file;
    const forms::PixelRect& r = s.control.Rect();
    EXPECT_EQ(std::tie(r.left, r.top, r.width, r.height),
              std::tie(s.rect.left, s.rect.top, s.rect.width, s.rect.height))
        << s.file;
  }
  EXPECT_EQ(form.Layout().icon.argb, BuiltInIcon().argb);
}

}  // namespace
