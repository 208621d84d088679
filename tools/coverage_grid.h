#pragma once
// Anti-aliased shapes by supersampling: each pixel holds a square of sample points, and a
// pixel's coverage is how many of them the shapes drawn so far contain.
#include <functional>
#include <vector>

namespace tools {

struct Point {
  double x = 0;
  double y = 0;
};

class CoverageGrid {
 public:
  // Pixel (x, y) covers [x, x + 1) x [y, y + 1).
  CoverageGrid(int width, int height, int samplesPerSide = 16);

  // Every point within halfWidth of the polyline: rounded caps and joins.
  void StrokePolyline(const std::vector<Point>& points, double halfWidth);
  void FillDisk(Point centre, double radius);
  void FillWhere(const std::function<bool(double x, double y)>& inside);

  // Covered samples of a pixel, 0 to MaxCoverage().
  int Coverage(int x, int y) const;
  int MaxCoverage() const { return samples_ * samples_; }

 private:
  double SampleX(int column) const { return (column + 0.5) / samples_; }
  double SampleY(int row) const { return (row + 0.5) / samples_; }
  void StrokeSegment(Point a, Point b, double halfWidth);

  int width_;
  int height_;
  int samples_;
  std::vector<bool> covered_;  // samples, row by row
};

}  // namespace tools
