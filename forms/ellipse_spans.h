#pragma once
// Which pixels an elliptic region covers, row by row, as the window shapes of
// both back ends take them.
#include <vector>

namespace forms {

// Pixels left..right-1 of row y.
struct RowSpan {
  int y = 0;
  int left = 0;
  int right = 0;
  bool operator==(const RowSpan&) const = default;
};

// A pixel belongs to the ellipse inscribed in [left, right) x [top, bottom) when its centre
// lies inside the ellipse or on its edge; the right and bottom edges are exclusive, so the
// pixels span left..right-1 and top..bottom-1. Only rows and columns inside the clip
// rectangle [clipLeft, clipRight) x [clipTop, clipBottom) are returned, top to bottom,
// rows without pixels left out. An empty rectangle covers nothing.
std::vector<RowSpan> EllipseSpans(int left, int top, int right, int bottom, int clipLeft,
                                  int clipTop, int clipRight, int clipBottom);

}  // namespace forms
