// The window's elliptic shape and dragging it by its background, on a real X server.
#include <gtest/gtest.h>

#include "launcher_fixture.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIni = "app\nApp\n0,0,0\nFalse\n";
// A colour none of the pictures uses, for what lies below the launcher.
constexpr uint32_t kBackdropColour = 0x12FE34;
// A point of imgSkin in the gap between imgTop and imgCenter.
constexpr int kGapX = kTopRect.x + kTopRect.width / 2;
constexpr int kGapY = (kTopRect.y + kTopRect.height + kCenterRect.y) / 2;

// A screen-filling window of one colour below everything mapped later; it asks for presses.
Window MapBackdrop(XServer& server) {
  Display* d = server.display();
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = kBackdropColour;
  attrs.event_mask = ButtonPressMask;
  const Window w =
      XCreateWindow(d, server.client().root(), 0, 0, 1280, 1024, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

// The launcher's window at any resolution (the fixture's lookup knows only 96 dpi).
std::optional<WindowInfo> WaitForLauncher(XClient& x) {
  return x.WaitForWindow(
      [](const WindowInfo& w) { return w.name == "K.A.L.D.U." && w.geometry.width > 400; }, 15000ms,
      "the launcher's window");
}

struct ShapeCase {
  const char* name;
  std::optional<int> dpi;
  Rect box;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class WindowShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(WindowShape, BoundingAndInputShapesAreTheEllipse) {
  XServerOptions options;
  options.dpi = GetParam().dpi;
  XServer server(options);
  ProgramDir dir;
  dir.WriteIni(kIni);
  Launcher launcher(server, dir);
  const auto w = WaitForLauncher(launcher.x());
  ASSERT_TRUE(w) << launcher.process().Stderr();
  const Rect box = GetParam().box;
  for (int kind : {ShapeBounding, ShapeInput}) {
    SCOPED_TRACE(kind == ShapeBounding ? "bounding" : "input");
    const auto rects = launcher.x().ShapeRectangles(w->window, kind);
    ASSERT_TRUE(rects) << launcher.x().LastFailure();
    EXPECT_EQ(BoundingBox(*rects), box);
    const int cx = box.x + box.width / 2;
    const int cy = box.y + box.height / 2;
    EXPECT_TRUE(ShapeContains(*rects, cx, cy));
    // The middle rows reach both sides; the box's corners lie outside the ellipse.
    EXPECT_TRUE(ShapeContains(*rects, box.x, cy));
    EXPECT_TRUE(ShapeContains(*rects, box.x + box.width - 1, cy));
    EXPECT_FALSE(ShapeContains(*rects, box.x, box.y));
    EXPECT_FALSE(ShapeContains(*rects, box.x + box.width - 1, box.y + box.height - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, WindowShape,
                         testing::Values(ShapeCase{"At96Dpi", std::nullopt, {5, 50, 515, 472}},
                                         ShapeCase{"At120Dpi", 120, {6, 62, 644, 590}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowShape, OutsideTheEllipseShowsAndTakesWhatLiesBelow) {
  XServer server;
  const Window backdrop = MapBackdrop(server);
  ProgramDir dir;
  dir.WriteIni(kIni);
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  XClient& x = launcher.x();
  const Rect g = launcher.window().geometry;
  const auto shape = x.ShapeRectangles(launcher.window().window, ShapeBounding);
  ASSERT_TRUE(shape);
  const auto screen = x.WaitStable(g.x, g.y, g.width, g.height, 5000ms);
  ASSERT_TRUE(screen);
  int wrongOutside = 0;
  int wrongInside = 0;
  for (int py = 0; py < g.height; ++py) {
    for (int px = 0; px < g.width; ++px) {
      const bool below = screen->At(px, py) == kBackdropColour;
      if (ShapeContains(*shape, px, py)) {
        wrongInside += below;
      } else {
        wrongOutside += !below;
      }
    }
  }
  EXPECT_EQ(wrongOutside, 0);
  EXPECT_EQ(wrongInside, 0);

  // Near the box's top-left corner, on imgSkin but outside the ellipse: the press goes below.
  ASSERT_FALSE(ShapeContains(*shape, 10, 60));
  x.Click(g.x + 10, g.y + 60);
  XEvent event;
  EXPECT_TRUE(WaitUntil(
      [&] { return XCheckWindowEvent(server.display(), backdrop, ButtonPressMask, &event); },
      5000ms, "the press on the window below"));
  launcher.Refresh();
  EXPECT_EQ(launcher.window().geometry, g);
  EXPECT_TRUE(launcher.process().IsRunning());
}

// Presses at a root point, moves by (dx, dy) in steps and releases there.
void Drag(XClient& x, int rootX, int rootY, unsigned int button, int dx, int dy) {
  x.MoveTo(rootX, rootY);
  x.Press(button);
  constexpr int kSteps = 5;
  for (int i = 1; i <= kSteps; ++i) x.MoveTo(rootX + dx * i / kSteps, rootY + dy * i / kSteps);
  x.Release(button);
}

testing::AssertionResult WaitAt(Launcher& launcher, int x, int y) {
  return WaitUntil(
      [&] {
        launcher.Refresh();
        return launcher.window().geometry.x == x && launcher.window().geometry.y == y;
      },
      5000ms, "the window at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
}

class DragWithoutWindowManager : public testing::TestWithParam<unsigned int> {};

TEST_P(DragWithoutWindowManager, BackgroundDragMovesTheWindowByThePointersPath) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni(kIni);
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  const Rect start = launcher.window().geometry;
  Drag(launcher.x(), launcher.RootX(kGapX), launcher.RootY(kGapY), GetParam(), 100, 50);
  EXPECT_TRUE(WaitAt(launcher, start.x + 100, start.y + 50));
  // The window kept its shape.
  const auto shape = launcher.x().ShapeRectangles(launcher.window().window, ShapeBounding);
  ASSERT_TRUE(shape);
  EXPECT_EQ(BoundingBox(*shape), (Rect{5, 50, 515, 472}));
  EXPECT_TRUE(launcher.process().IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Buttons, DragWithoutWindowManager, testing::Values(1u, 3u),
                         [](const auto& info) {
                           return info.param == 1 ? std::string("Left") : std::string("Right");
                         });

TEST(DragWithoutWindowManager, FrontControlsMoveNothing) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni(kIni);
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  const Rect start = launcher.window().geometry;
  for (const Rect& r : {kCenterRect, kTopRect, kLabelRect}) {
    // Released away from the control, so no click launches or exits.
    Drag(launcher.x(), launcher.RootX(r.x + r.width / 2), launcher.RootY(r.y + r.height / 2), 1,
         100, 50);
  }
  // Events are handled in order: once this drag has moved the window by its own distance, the
  // earlier ones are known to have moved nothing.
  Drag(launcher.x(), launcher.RootX(kGapX), launcher.RootY(kGapY), 1, 100, 50);
  EXPECT_TRUE(WaitAt(launcher, start.x + 100, start.y + 50));
  EXPECT_TRUE(launcher.process().IsRunning());
}

class DragUnderWindowManager : public testing::TestWithParam<unsigned int> {};

TEST_P(DragUnderWindowManager, BackgroundDragMovesTheWindow) {
  XServer server;
  server.StartWindowManager();
  ProgramDir dir;
  dir.WriteIni(kIni);
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  XClient& x = launcher.x();
  const Rect start = launcher.window().geometry;
  const int fromX = launcher.RootX(kGapX);
  const int fromY = launcher.RootY(kGapY);
  x.MoveTo(fromX, fromY);
  x.Press(GetParam());
  // The window manager takes the pointer some time after the press; keep the pointer moving
  // until the window has followed it to the end.
  int step = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        ++step;
        x.MoveTo(fromX + 100 - step % 2, fromY + 50);
        x.MoveTo(fromX + 100, fromY + 50);
        launcher.Refresh();
        const Rect g = launcher.window().geometry;
        return g.x == start.x + 100 && g.y == start.y + 50;
      },
      10000ms, "the window following the pointer"));
  x.Release(GetParam());
  EXPECT_TRUE(WaitAt(launcher, start.x + 100, start.y + 50));
  EXPECT_TRUE(launcher.process().IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Buttons, DragUnderWindowManager, testing::Values(1u, 3u),
                         [](const auto& info) {
                           return info.param == 1 ? std::string("Left") : std::string("Right");
                         });

}  // namespace
}  // namespace e2e
