#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "launcher/frm_kaldu.h"
#include "recording_backend.h"

namespace {

struct Started : LauncherOnRecorder {
  Started(float twipsX, float twipsY, const std::string& ini = "app\nApp\n0,0,0\nFalse\n") {
    backend.twipsX = twipsX;
    backend.twipsY = twipsY;
    Start(ini);
  }
};

struct RegionCase {
  float twipsX, twipsY;
  int left, top, right, bottom;
};
void PrintTo(const RegionCase& c, std::ostream* out) {
  *out << c.twipsX << " x " << c.twipsY << " twips per pixel";
}

class WindowRegionTest : public testing::TestWithParam<RegionCase> {};

TEST_P(WindowRegionTest, EllipseInPixelsOfEachAxis) {
  const RegionCase& c = GetParam();
  Started s(c.twipsX, c.twipsY);
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.backend.shown);
  ASSERT_EQ(s.backend.shapes.size(), 1u);
  ASSERT_TRUE(s.backend.shapes[0].has_value());
  const forms::Shape& shape = *s.backend.shapes[0];
  EXPECT_EQ(shape.kind, forms::Shape::Kind::kEllipse);
  EXPECT_EQ(shape.left, c.left);
  EXPECT_EQ(shape.top, c.top);
  EXPECT_EQ(shape.right, c.right);
  EXPECT_EQ(shape.bottom, c.bottom);
}

// 12: 62.5 and 652.5 round down to even; 10: 7.5 rounds up to even. 26.666666f is the float
// nearest 80/3: 7800 over it is 292.500007 in double (293), but exactly 292.5 as a float.
INSTANTIATE_TEST_SUITE_P(Resolutions, WindowRegionTest,
                         testing::Values(RegionCase{15, 15, 5, 50, 520, 522},
                                         RegionCase{12, 12, 6, 62, 650, 652},
                                         RegionCase{10, 10, 8, 75, 780, 783},
                                         RegionCase{15, 12, 5, 62, 520, 652},
                                         RegionCase{26.666666f, 15, 3, 50, 293, 522}));

struct FailureCase {
  float twipsX, twipsY;
};
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.twipsX << " x " << c.twipsY << " twips per pixel";
}

class RegionFailureTest : public testing::TestWithParam<FailureCase> {};

// Two items leave kaldu.ini open after a normal start, so a closed file shows it was never opened.
TEST_P(RegionFailureTest, EndsTheStartBeforeSettingsAreOpened) {
  const FailureCase& c = GetParam();
  Started s(c.twipsX, c.twipsY, "app\nApp\n");
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.backend.messageBoxes.size(), 1u);
  EXPECT_FALSE(s.backend.shown);
  EXPECT_TRUE(s.backend.shapes.empty());
  EXPECT_FALSE(s.runtime.IsOpen(1));
  EXPECT_EQ(s.form.strLaunchTarget, u"");
  EXPECT_EQ(s.form.strUseSkin, u"False");
}

// Zero on either axis divides by zero; NaN is invalid; a tiny scale overflows the conversion.
INSTANTIATE_TEST_SUITE_P(BadScales, RegionFailureTest,
                         testing::Values(FailureCase{0, 15}, FailureCase{15, 0},
                                         FailureCase{std::numeric_limits<float>::quiet_NaN(), 15},
                                         FailureCase{1e-6f, 15}));

TEST(WindowRegion, OneRunLeavesOnlyTheWindowsRegion) {
  const int before = forms::LiveRegionCount();
  {
    Started s(15, 15);
    EXPECT_EQ(forms::LiveRegionCount(), before + 1);
  }
  // The window frees its region when it goes.
  EXPECT_EQ(forms::LiveRegionCount(), before);
}

TEST(WindowRegion, BuildsAFreshRegionEachCall) {
  Started s(15, 15);
  const int before = forms::LiveRegionCount();
  HRGN region = s.form.BuildWindowRegion();
  EXPECT_EQ(forms::LiveRegionCount(), before + 1);
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(copy, region, region, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(DeleteObject(region));
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_EQ(forms::LiveRegionCount(), before);
}

}  // namespace
