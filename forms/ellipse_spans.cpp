#include "forms/ellipse_spans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace forms {
namespace {

std::int64_t FloorHalf(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Works in doubled coordinates so that pixel centres are whole numbers: with X = 2x + 1 -
// (left + right) and Y = 2y + 1 - (top + bottom), a pixel is inside when
// (X / w)^2 + (Y / h)^2 <= 1.
class Ellipse {
 public:
  Ellipse(std::int64_t w, std::int64_t h) : w_(w), h_(h), exact_(w < (1 << 30) && h < (1 << 30)) {}

  bool Inside(std::int64_t X, std::int64_t Y) const {
    if (exact_) {
      // Below 2^30 every product fits in 128 bits, so the boundary is decided exactly.
      using U = unsigned __int128;
      const U ax = static_cast<U>(X < 0 ? -X : X);
      const U ay = static_cast<U>(Y < 0 ? -Y : Y);
      const U w2 = static_cast<U>(w_) * static_cast<U>(w_);
      const U h2 = static_cast<U>(h_) * static_cast<U>(h_);
      return ax * ax * h2 + ay * ay * w2 <= w2 * h2;
    }
    const long double fx = static_cast<long double>(X) / static_cast<long double>(w_);
    const long double fy = static_cast<long double>(Y) / static_cast<long double>(h_);
    return fx * fx + fy * fy <= 1.0L;
  }

 private:
  std::int64_t w_;
  std::int64_t h_;
  bool exact_;
};

}  // namespace

std::vector<RowSpan> EllipseSpans(int left, int top, int right, int bottom, int clipLeft,
                                  int clipTop, int clipRight, int clipBottom) {
  std::vector<RowSpan> spans;
  const std::int64_t l = std::min(left, right);
  const std::int64_t r = std::max(left, right);
  const std::int64_t t = std::min(top, bottom);
  const std::int64_t b = std::max(top, bottom);
  const std::int64_t w = r - l;
  const std::int64_t h = b - t;
  if (w == 0 || h == 0) return spans;
  const Ellipse ellipse(w, h);
  const std::int64_t sumX = l + r;
  const std::int64_t sumY = t + b;
  // The first column at or right of the centre; rows are symmetric about it.
  const std::int64_t centreColumn = FloorHalf(sumX);

  const std::int64_t firstRow = std::max<std::int64_t>(t, clipTop);
  const std::int64_t endRow = std::min<std::int64_t>(b, clipBottom);
  for (std::int64_t y = firstRow; y < endRow; ++y) {
    const std::int64_t Y = 2 * y + 1 - sumY;
    auto inside = [&](std::int64_t x) { return ellipse.Inside(2 * x + 1 - sumX, Y); };
    if (!inside(centreColumn)) continue;  // a very thin ellipse can miss a row's centres
    // Start from the real half width and settle the last pixel with the exact test.
    const double fy = static_cast<double>(Y) / static_cast<double>(h);
    const double halfX = static_cast<double>(w) * std::sqrt(std::max(0.0, 1.0 - fy * fy));
    std::int64_t last =
        static_cast<std::int64_t>(std::floor((halfX + static_cast<double>(sumX) - 1.0) / 2.0));
    last = std::clamp(last, centreColumn, r - 1);
    while (last + 1 < r && inside(last + 1)) ++last;
    while (last > centreColumn && !inside(last)) --last;
    const std::int64_t first = sumX - 1 - last;
    const std::int64_t spanLeft = std::max<std::int64_t>(first, clipLeft);
    const std::int64_t spanRight = std::min<std::int64_t>(last + 1, clipRight);
    if (spanLeft < spanRight) {
      spans.push_back(
          {static_cast<int>(y), static_cast<int>(spanLeft), static_cast<int>(spanRight)});
    }
  }
  return spans;
}

}  // namespace forms
