// Writes the launcher's built-in pictures and window icon into a directory:
//   make_pictures <directory>
// The output depends on nothing but this program, so the committed files can be checked
// against a fresh run byte for byte.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/coverage_grid.h"
#include "tools/picture_files.h"
#include "tools/robot_icon.h"

namespace {

using forms::Picture;
using tools::CoverageGrid;
using tools::Point;

constexpr int kBackgroundWidth = 516;
constexpr int kBackgroundHeight = 529;

Picture Blank(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  return p;
}

std::uint32_t& PixelOf(Picture& p, int x, int y) {
  return p.pixels[static_cast<std::size_t>(y) * p.width + x];
}

// Red only, falling one level every 1.92 pixels from 192 at the centre pixel.
Picture Background() {
  Picture p = Blank(kBackgroundWidth, kBackgroundHeight);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double d = std::hypot(x - 258.0, y - 264.0);
      const double red = std::floor(192.0 * (1.0 - d / 369.6));
      PixelOf(p, x, y) = static_cast<std::uint32_t>(red > 0 ? red : 0) << 16;
    }
  }
  return p;
}

// The smaller pictures' surroundings: the background's rectangle at (left, top).
Picture Cut(const Picture& background, int left, int top, int width, int height) {
  Picture p = Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) PixelOf(p, x, y) = background.At(left + x, top + y);
  }
  return p;
}

// Blends black over the picture by the grid's coverage. The pictures are red only, so
// every shade stays between black and the red behind it.
void Darken(Picture& p, const CoverageGrid& ink) {
  const std::uint32_t full = static_cast<std::uint32_t>(ink.MaxCoverage());
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t covered = static_cast<std::uint32_t>(ink.Coverage(x, y));
      const std::uint32_t red = (PixelOf(p, x, y) >> 16) & 0xFF;
      PixelOf(p, x, y) = ((red * (full - covered) + full / 2) / full) << 16;
    }
  }
}

// --- The launch picture: GO! in slanted strokes.

constexpr double kStrokeHalfWidth = 1.35;
constexpr double kSlant = 0.36;  // pixels left per pixel down
constexpr double kSlantBase = 64.0;
constexpr double kLetterTop = 13.5;  // stroke centres
constexpr double kLetterBottom = 64.5;
constexpr double kPi = 3.14159265358979323846;

Point Slanted(Point upright) { return {upright.x + kSlant * (kSlantBase - upright.y), upright.y}; }

void AddArc(std::vector<Point>& path, Point centre, double rx, double ry, double from, double to) {
  constexpr int kSteps = 48;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = from + (to - from) * i / kSteps;
    path.push_back({centre.x + rx * std::cos(t), centre.y + ry * std::sin(t)});
  }
}

std::vector<Point> SlantedPath(const std::vector<Point>& upright) {
  std::vector<Point> out;
  for (const Point& p : upright) out.push_back(Slanted(p));
  return out;
}

// An upright oblong between left and right with half-elliptic ends of height endHeight;
// angles run clockwise on screen from the right (0).
struct Oblong {
  double left, right, endHeight;
  double Middle() const { return (left + right) / 2; }
  double Rx() const { return (right - left) / 2; }
  Point TopCentre() const { return {Middle(), kLetterTop + endHeight}; }
  Point BottomCentre() const { return {Middle(), kLetterBottom - endHeight}; }
};

std::vector<Point> LetterO(const Oblong& o) {
  std::vector<Point> path;
  AddArc(path, o.TopCentre(), o.Rx(), o.endHeight, kPi, 2 * kPi);
  AddArc(path, o.BottomCentre(), o.Rx(), o.endHeight, 0, kPi);
  path.push_back(path.front());
  return SlantedPath(path);
}

// Open at the upper right; a short bar points inwards from the lower right.
std::vector<Point> LetterG(const Oblong& g, double terminalAngle, double barY, double barLength) {
  std::vector<Point> path;
  AddArc(path, g.TopCentre(), g.Rx(), g.endHeight, terminalAngle, kPi);
  AddArc(path, g.BottomCentre(), g.Rx(), g.endHeight, kPi, 0);
  path.push_back({g.right, barY});
  path.push_back({g.right - barLength, barY});
  return SlantedPath(path);
}

// The exclamation mark's stroke, already slanted: down, a round turn, and back up to the right.
std::vector<Point> ExclamationStroke() {
  std::vector<Point> path = {{118.4, 13.5}, {104.1, 53.2}};
  const Point p0{104.1, 53.2};
  const Point control{102.4, 57.9};
  const Point p1{108.4, 51.4};
  constexpr int kSteps = 24;
  for (int i = 1; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const double u = 1 - t;
    path.push_back({u * u * p0.x + 2 * u * t * control.x + t * t * p1.x,
                    u * u * p0.y + 2 * u * t * control.y + t * t * p1.y});
  }
  path.push_back({115.0, 43.0});
  return path;
}

Picture LaunchPicture(const Picture& background) {
  Picture p = Cut(background, 183, 80, 150, 75);
  CoverageGrid ink(p.width, p.height);
  ink.StrokePolyline(LetterG({31.0, 54.0, 10.0}, 1.72 * kPi, 45.0, 6.5), kStrokeHalfWidth);
  ink.StrokePolyline(LetterO({65.0, 83.5, 10.0}), kStrokeHalfWidth);
  ink.StrokePolyline(ExclamationStroke(), kStrokeHalfWidth);
  ink.FillDisk({100.5, 61.0}, 4.0);
  Darken(p, ink);
  return p;
}

// --- The central figure: the icon's robot enlarged with hard edges.

Picture CentralFigure(const Picture& background, const tools::IndexedIcon& icon) {
  constexpr int kFirstColumn = 5;
  constexpr int kColumns = 21;
  constexpr int kLeft = 4;
  constexpr int kTop = 3;
  constexpr int kWidth = 128;
  constexpr int kHeight = 199;
  Picture p = Cut(background, 191, 156, 136, 202);
  for (int y = kTop; y < kTop + kHeight; ++y) {
    const int row = (y - kTop) * icon.height / kHeight;
    for (int x = kLeft; x < kLeft + kWidth; ++x) {
      const int column = kFirstColumn + (x - kLeft) * kColumns / kWidth;
      const std::size_t i = static_cast<std::size_t>(row) * icon.width + column;
      if (!icon.transparent[i]) PixelOf(p, x, y) = icon.palette[icon.indices[i]];
    }
  }
  return p;
}

// --- The ornaments: a black crescent between two circles, and its mirror image.

Picture LeftOrnament(const Picture& background) {
  Picture p = Cut(background, 83, 162, 99, 200);
  CoverageGrid ink(p.width, p.height);
  ink.FillWhere([](double x, double y) {
    const double ox = x - 105.7, oy = y - 99.5;
    const double ix = x - 148.5, iy = y - 100.6;
    return ox * ox + oy * oy <= 99.3 * 99.3 && ix * ix + iy * iy > 118.4 * 118.4;
  });
  Darken(p, ink);
  return p;
}

Picture Mirrored(const Picture& source) {
  Picture p = Blank(source.width, source.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) PixelOf(p, x, y) = source.At(source.width - 1 - x, y);
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const Picture background = Background();
  const tools::IndexedIcon icon = tools::RobotIcon();
  const Picture left = LeftOrnament(background);
  const struct {
    const char* name;
    tools::Bytes bytes;
  } files[] = {
      {"background.bmp", tools::EncodeBmp24(background)},
      {"center.bmp", tools::EncodeBmp24(CentralFigure(background, icon))},
      {"top.bmp", tools::EncodeBmp24(LaunchPicture(background))},
      {"left.bmp", tools::EncodeBmp24(left)},
      {"right.bmp", tools::EncodeBmp24(Mirrored(left))},
      {"kaldu.ico", tools::EncodeIco4(icon)},
  };
  for (const auto& file : files) {
    const std::string path = directory + "/" + file.name;
    if (!tools::WriteFile(path, file.bytes)) {
      std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
