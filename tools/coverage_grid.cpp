/*
 * Rasterises shapes into one shared array of boolean samples and counts them per pixel. Strokes
 * and disks all go through StrokeSegment, which tests sample centres by their distance to a
 * segment. Drawing only ever sets samples, so overlapping shapes count once and their order does
 * not matter.
 */
#include "tools/coverage_grid.h"

#include <algorithm>
#include <cmath>

namespace tools {

CoverageGrid::CoverageGrid(int width, int height, int samplesPerSide)
    : width_(width),
      height_(height),
      samples_(samplesPerSide),
      covered_(static_cast<std::size_t>(width) * height * samplesPerSide * samplesPerSide) {}

void CoverageGrid::StrokeSegment(Point a, Point b, double halfWidth) {
  const int columns = width_ * samples_;
  const int rows = height_ * samples_;
  // The box around the stroke, in samples, clipped to the grid. With 16 samples per side, an edge
  // at x = 8.65 gives 138.4, so column 138. A stroke wholly outside leaves a range with its start
  // past its end, and the loops do nothing.
  const int left =
      std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - halfWidth) * samples_)));
  const int right = std::min(
      columns - 1, static_cast<int>(std::ceil((std::max(a.x, b.x) + halfWidth) * samples_)));
  const int top =
      std::max(0, static_cast<int>(std::floor((std::min(a.y, b.y) - halfWidth) * samples_)));
  const int bottom =
      std::min(rows - 1, static_cast<int>(std::ceil((std::max(a.y, b.y) + halfWidth) * samples_)));
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  const double limit = halfWidth * halfWidth;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const double px = SampleX(column) - a.x;
      const double py = SampleY(row) - a.y;
      // The nearest point's position along the segment, from 0 at a to 1 at b. Clamping gives the
      // round caps; a zero length keeps t at 0, which makes a disk around a.
      const double t =
          lengthSquared > 0 ? std::clamp((px * dx + py * dy) / lengthSquared, 0.0, 1.0) : 0.0;
      const double ex = px - t * dx;
      const double ey = py - t * dy;
      if (ex * ex + ey * ey <= limit)
        covered_[static_cast<std::size_t>(row) * columns + column] = true;
    }
  }
}

void CoverageGrid::StrokePolyline(const std::vector<Point>& points, double halfWidth) {
  // The loop below needs two points, so a single one is drawn as a dot; an empty list draws
  // nothing.
  if (points.size() == 1) StrokeSegment(points[0], points[0], halfWidth);
  for (std::size_t i = 1; i < points.size(); ++i)
    StrokeSegment(points[i - 1], points[i], halfWidth);
}

void CoverageGrid::FillDisk(Point centre, double radius) { StrokeSegment(centre, centre, radius); }

void CoverageGrid::FillWhere(const std::function<bool(double x, double y)>& inside) {
  const int columns = width_ * samples_;
  const int rows = height_ * samples_;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (inside(SampleX(column), SampleY(row))) {
        covered_[static_cast<std::size_t>(row) * columns + column] = true;
      }
    }
  }
}

int CoverageGrid::Coverage(int x, int y) const {
  const int columns = width_ * samples_;
  int count = 0;
  // With 16 samples per side, pixel (2, 1) reads rows 16 to 31 and columns 32 to 47. x and y must
  // lie inside the grid, as nothing checks them.
  for (int row = y * samples_; row < (y + 1) * samples_; ++row) {
    for (int column = x * samples_; column < (x + 1) * samples_; ++column) {
      if (covered_[static_cast<std::size_t>(row) * columns + column]) ++count;
    }
  }
  return count;
}

}  // namespace tools
