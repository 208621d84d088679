/*
 * Checks who owns a region handle around SetWindowRgn, using the count of live regions. A
 * successful call hands the region to the window, which frees it on getting another or on going
 * away. A failed call leaves it with the caller. Counts are compared with a starting value, so
 * regions from elsewhere do not matter.
 */
#include <gtest/gtest.h>

#include "recording_backend.h"

namespace {

TEST(RegionLayer, WindowOwnsItsRegionUntilItGetsAnotherOrGoes) {
  const int before = forms::LiveRegionCount();
  {
    RecordingBackend window{"/"};
    HRGN first = CreateEllipticRgn(1, 2, 30, 40);
    EXPECT_EQ(SetWindowRgn(&window, first, TRUE), 1);
    // The holder may no longer free or change it.
    EXPECT_FALSE(DeleteObject(first));
    HRGN other = CreateRectRgn(0, 0, 5, 5);
    EXPECT_EQ(CombineRgn(first, other, other, RGN_COPY), 0);
    EXPECT_EQ(SetWindowRgn(&window, other, TRUE), 1);
    EXPECT_EQ(forms::LiveRegionCount(), before + 1);  // the first was freed
    ASSERT_EQ(window.shapes.size(), 2u);
    EXPECT_EQ(window.shapes[0]->kind, forms::Shape::Kind::kEllipse);
    EXPECT_EQ(window.shapes[0]->right, 30);
    EXPECT_EQ(window.shapes[1]->kind, forms::Shape::Kind::kRectangle);
  }
  EXPECT_EQ(forms::LiveRegionCount(), before);
}

TEST(RegionLayer, UnknownWindowTakesNothing) {
  const int before = forms::LiveRegionCount();
  forms::NativeWindow* unregistered = nullptr;
  {
    RecordingBackend window{"/"};
    // The window unregisters itself at the end of this block, so the pointer serves only as an
    // unknown handle.
    unregistered = &window;
  }
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  EXPECT_EQ(SetWindowRgn(unregistered, region, TRUE), 0);
  EXPECT_TRUE(DeleteObject(region));  // still the caller's
  EXPECT_EQ(forms::LiveRegionCount(), before);
}

}  // namespace
