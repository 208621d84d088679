#include "forms/ellipse_spans.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

namespace {

using forms::EllipseSpans;
using forms::RowSpan;

struct Box {
  int left, top, right, bottom;
};
void PrintTo(const Box& b, std::ostream* out) {
  *out << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

class EllipseSpansTest : public testing::TestWithParam<Box> {};

TEST_P(EllipseSpansTest, FillsItsBoxExclusiveOfRightAndBottom) {
  const Box b = GetParam();
  const auto spans =
      EllipseSpans(b.left, b.top, b.right, b.bottom, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  ASSERT_EQ(static_cast<int>(spans.size()), b.bottom - b.top);
  int minLeft = INT_MAX;
  int maxRight = INT_MIN;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const RowSpan& s = spans[i];
    EXPECT_EQ(s.y, b.top + static_cast<int>(i));
    // Mirror images across both axes.
    EXPECT_EQ(s.left - b.left, b.right - s.right) << "row " << s.y;
    const RowSpan& mirror = spans[spans.size() - 1 - i];
    EXPECT_EQ(s.left, mirror.left) << "row " << s.y;
    EXPECT_EQ(s.right, mirror.right) << "row " << s.y;
    // Convex: rows widen towards the middle.
    if (2 * (s.y - b.top) < b.bottom - b.top - 1) {
      EXPECT_LE(spans[i + 1].left, s.left) << "row " << s.y;
    }
    minLeft = std::min(minLeft, s.left);
    maxRight = std::max(maxRight, s.right);
  }
  EXPECT_EQ(minLeft, b.left);
  EXPECT_EQ(maxRight, b.right);
}

INSTANTIATE_TEST_SUITE_P(Boxes, EllipseSpansTest,
                         testing::Values(Box{5, 50, 520, 522}, Box{6, 62, 650, 652},
                                         Box{0, 0, 1, 1}, Box{0, 0, 2, 2}, Box{0, 0, 7, 3},
                                         Box{-3, -4, 10, 9}, Box{10, 10, 11, 40}));

// Pixel centres of a 4 x 4 box lie at +-0.5 and +-1.5 from its middle: the corner ones fall
// outside the circle of radius 2, the others inside.
TEST(EllipseSpans, SmallCircleLosesOnlyItsCorners) {
  const auto spans = EllipseSpans(0, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(spans, (std::vector<RowSpan>{{0, 1, 3}, {1, 0, 4}, {2, 0, 4}, {3, 1, 3}}));
}

TEST(EllipseSpans, AreaIsThatOfTheEllipse) {
  const auto spans = EllipseSpans(5, 50, 520, 522, 0, 0, 1000, 1000);
  long area = 0;
  for (const RowSpan& s : spans) area += s.right - s.left;
  const double expected = std::numbers::pi * 515 * 472 / 4;
  // Boundary pixels can only shift the count by about the perimeter's length.
  EXPECT_NEAR(static_cast<double>(area), expected, 0.002 * expected);
}

TEST(EllipseSpans, KeepsToTheClip) {
  const auto full = EllipseSpans(0, 0, 40, 30, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  const auto clipped = EllipseSpans(0, 0, 40, 30, 10, 5, 25, 12);
  ASSERT_EQ(clipped.size(), 7u);
  for (const RowSpan& s : clipped) {
    const RowSpan& f = full[static_cast<std::size_t>(s.y)];
    EXPECT_EQ(s.left, std::max(f.left, 10));
    EXPECT_EQ(s.right, std::min(f.right, 25));
  }
}

TEST(EllipseSpans, CornersMayComeInAnyOrder) {
  EXPECT_EQ(EllipseSpans(100, 7, 3, 1, 0, 0, 200, 200), EllipseSpans(3, 1, 100, 7, 0, 0, 200, 200));
}

TEST(EllipseSpans, EmptyBoxCoversNothing) {
  EXPECT_TRUE(EllipseSpans(5, 5, 5, 50, 0, 0, 100, 100).empty());
  EXPECT_TRUE(EllipseSpans(5, 5, 50, 5, 0, 0, 100, 100).empty());
}

// A box far larger than any window: only the clipped part is computed, and near its middle
// every pixel is inside.
TEST(EllipseSpans, HugeBoxClippedToAWindow) {
  const auto spans = EllipseSpans(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 8, 3);
  EXPECT_EQ(spans, (std::vector<RowSpan>{{0, 0, 8}, {1, 0, 8}, {2, 0, 8}}));
}

}  // namespace
