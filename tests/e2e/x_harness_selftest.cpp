// Checks the end-to-end harness itself against a private Xvfb, using stock
// X programs (xlogo, xeyes) and windows created here with plain Xlib.
#include <gtest/gtest.h>

#include "x_harness.h"
// X11 after GoogleTest: X.h defines None, which GoogleTest uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Tests fill this with designated initializers, which must follow the declaration order. A member
// left out keeps its default: an override-redirect, green, mapped window that selects no events.
struct WindowSetup {
  Rect rect{};
  std::string name{};
  bool override_redirect = true;  // keeps a window manager out of the way
  long events = 0;
  uint32_t background = 0x00FF00;  // 24-bit TrueColor pixel
  bool map = true;
};

// A window of its own connection, standing in for an application.
class TestWindow {
 public:
  // The window is created, described and mapped over its own connection, so the events it selects
  // queue there and not on the harness's connection.
  TestWindow(XServer& server, const WindowSetup& setup) : app_(server.DisplayName()) {
    Display* display = app_.display();
    XSetWindowAttributes attributes{};
    // The server paints this colour itself when the window appears, so tests can check pixels
    // without any drawing or Expose handling here.
    attributes.background_pixel = setup.background;
    attributes.override_redirect = setup.override_redirect ? True : False;
    attributes.event_mask = setup.events;
    window_ = XCreateWindow(
        display, app_.root(), setup.rect.x, setup.rect.y, static_cast<unsigned>(setup.rect.width),
        static_cast<unsigned>(setup.rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    // USPosition and USSize tell a window manager that the user chose this place and size. The
    // hints are set before mapping because a manager reads them when it handles the map request.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = setup.rect.x;
    hints.y = setup.rect.y;
    hints.width = setup.rect.width;
    hints.height = setup.rect.height;
    XSetWMNormalHints(display, window_, &hints);
    // Both name properties receive the same bytes, so a search may use either one.
    // ReadsPropertiesOfAWindow later overwrites WM_NAME to make the two differ.
    SetUtf8(display, "_NET_WM_NAME", setup.name);
    XStoreName(display, window_, setup.name.c_str());
    if (setup.map) XMapWindow(display, window_);
    // The round trip ensures the server has handled these requests before another connection asks
    // about the window. With a window manager running the map itself may still be pending, which
    // is why tests also call WaitMapped.
    XSync(display, False);
  }

  // The body runs before app_ is destroyed, so the connection is still open when the window goes
  // away.
  ~TestWindow() { Destroy(); }

  Display* display() const { return app_.display(); }
  Window window() const { return window_; }

  void Destroy() {
    // A cleared window_ makes a second call do nothing. Without this, a test that destroys its
    // window early would send the dead id again from the destructor and cause a BadWindow error.
    if (window_ == 0) return;
    XDestroyWindow(app_.display(), window_);
    XSync(app_.display(), False);
    window_ = 0;
  }

  // With format 8 the element count is in bytes, so text.size() is right for multi-byte UTF-8 as
  // well. Nothing is flushed here; the constructor's XSync does that.
  void SetUtf8(Display* display, const char* atom, const std::string& text) {
    XChangeProperty(display, window_, XInternAtom(display, atom, False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }

  // Xlib takes format 32 data as an array of C long, even where long has 64 bits, so the values
  // must not be narrowed to 32-bit integers first. The count is in items, not bytes.
  void SetLongs(const char* atom, Atom type, std::vector<long> values) {
    XChangeProperty(app_.display(), window_, XInternAtom(app_.display(), atom, False), type, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    // Tests read the property back over another connection, and requests on two connections have
    // no order between them until this round trip ends.
    XSync(app_.display(), False);
  }

  // Next event of `type` for this window that satisfies `match`; others of
  // that type are dropped.
  std::optional<XEvent> WaitEvent(int type, Duration timeout,
                                  const std::function<bool(const XEvent&)>& match = nullptr) {
    std::optional<XEvent> found;
    const bool arrived = WaitUntil(
        [&] {
          XEvent event;
          // XCheckTypedWindowEvent never blocks, so the timeout stays with WaitUntil. Events of
          // other types remain queued, which lets a test wait for ButtonPress and afterwards for
          // the ButtonRelease that came with it.
          while (XCheckTypedWindowEvent(app_.display(), window_, type, &event)) {
            if (!match || match(event)) {
              found = event;
              return true;
            }
          }
          return false;
        },
        timeout, "X event type " + std::to_string(type));
    // Empty means that the time ran out; callers assert on the result before they read the event.
    return arrived ? found : std::nullopt;
  }

 private:
  XClient app_;
  Window window_ = 0;
};

// GoogleTest builds a new fixture object for each test, so each one has its own server and no
// window, property or resource carries over to the next.
class XHarnessTest : public testing::Test {
 protected:
  // This is the harness's observing connection. It is separate from the one inside a TestWindow,
  // so changes made there need an XSync before they are checked here.
  XClient& x() { return server_.client(); }

  XServer server_;
};

TEST_F(XHarnessTest, ServerHasRequestedScreenAndExtensions) {
  EXPECT_GE(server_.DisplayNumber(), 0);
  // The comparison is with a one-element list, so any further variable in ClientEnv would fail
  // here too.
  EXPECT_EQ(server_.ClientEnv(), std::vector<std::string>{"DISPLAY=" + server_.DisplayName()});
  Display* display = server_.display();
  // These are the values a default-constructed XServer must give. Other tests rely on them: the
  // 24-bit depth for their 0xRRGGBB pixels, and the screen size for the out-of-range capture.
  EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 1280);
  EXPECT_EQ(DisplayHeight(display, DefaultScreen(display)), 1024);
  EXPECT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
  int opcode = 0;
  int event = 0;
  int error = 0;
  for (const char* extension : {"RANDR", "SHAPE", "XTEST"}) {
    EXPECT_TRUE(XQueryExtension(display, extension, &opcode, &event, &error)) << extension;
  }
}

TEST(XServerOptionsTest, ScreenSizeAndDpiResource) {
  XServer server(XServerOptions{.width = 800, .height = 600, .dpi = 144});
  // Xlib reads the resource string while opening a display, so a new connection shows what an
  // application started now would get.
  XClient other(server.DisplayName());
  Display* display = other.display();
  EXPECT_EQ(DisplayWidth(display, 0), 800);
  EXPECT_EQ(DisplayHeight(display, 0), 600);
  const char* resources = XResourceManagerString(display);
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(std::string(resources), "Xft.dpi:\t144\n");
  // The server reports its width in whole millimetres, so the result is slightly off: 800 pixels
  // at 144 dpi are 141.1 mm, and a reported 141 gives 144.1. The tolerance of 2 absorbs this
  // rounding.
  const double dpi = DisplayWidth(display, 0) * 25.4 / DisplayWidthMM(display, 0);
  EXPECT_NEAR(dpi, 144.0, 2.0);
}

TEST(XServerOptionsTest, FailedStartReportsXvfbOutput) {
  try {
    // The constructor itself must throw when the server does not come up, and the message must
    // carry the server's own output, not just the fact of the failure.
    XServer server(XServerOptions{.depth = 3});
    FAIL() << "Xvfb started with a 3-bit screen";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(Contains(e.what(), "Xvfb")) << e.what();
    EXPECT_TRUE(Contains(e.what(), "Couldn't add screen")) << e.what();
  }
}

TEST_F(XHarnessTest, SetResourceIsSeenByLaterConnections) {
  server_.SetResource("Xft.dpi:\t120\n");
  // The connection has to be opened after SetResource. One that was already open keeps the string
  // it read at the start.
  XClient later(server_.DisplayName());
  const char* resources = XResourceManagerString(later.display());
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(std::string(resources), "Xft.dpi:\t120\n");
}

TEST_F(XHarnessTest, FindsXlogoAndReadsItsBackground) {
  Process xlogo({.argv = {"xlogo", "-geometry", "200x150+100+80", "-bg", "red", "-fg", "black"},
                 .env = server_.ClientEnv()});
  const auto window = x().FindWindowByName("xlogo", 10s);
  ASSERT_TRUE(window) << x().LastFailure() << "\nxlogo stderr: " << xlogo.Stderr();
  // The search by name can return a window that is not mapped yet, so visibility needs a wait of
  // its own.
  ASSERT_TRUE(x().WaitMapped(*window, 10s));
  EXPECT_TRUE(x().Viewable(*window));

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x().display(), *window, &attributes));
  // The border lies outside the area that Geometry reports and shifts its origin on both axes. A
  // border of 1 makes the expected origin (101, 81), while the size stays 200x150.
  const int border = attributes.border_width;
  const auto geometry = x().Geometry(*window);
  ASSERT_TRUE(geometry) << x().LastFailure();
  // -geometry places the outer corner; Geometry reports the inside.
  EXPECT_EQ(*geometry, (Rect{100 + border, 80 + border, 200, 150}));

  // A mapped window need not be painted yet, so the pixel is polled. The point is 3 pixels inside
  // the corner, clear of the border.
  EXPECT_TRUE(WaitUntil(
      [&] { return x().Capture(geometry->x + 3, geometry->y + 3, 1, 1).At(0, 0) == 0xFF0000u; },
      10s, "xlogo's red background near its top-left corner"));

  const auto wm_class = x().GetWmClass(*window);
  ASSERT_TRUE(wm_class) << x().LastFailure();
  EXPECT_EQ(wm_class->instance, "xlogo");
  EXPECT_EQ(wm_class->class_name, "XLogo");

  // The two lookups must agree: the one that waits for a visible window has to yield the same id
  // and geometry as the search by name.
  const auto listed = x().WaitForWindow("xlogo", 5s);
  ASSERT_TRUE(listed) << x().LastFailure();
  EXPECT_EQ(listed->window, *window);
  EXPECT_EQ(listed->geometry, *geometry);
}

TEST_F(XHarnessTest, PointerEventsArriveWithWindowCoordinates) {
  TestWindow app(server_, {.rect = {300, 200, 120, 90},
                           .name = "pointer target",
                           .events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask});
  ASSERT_TRUE(x().WaitMapped(app.window(), 5s));

  // The window starts at (300, 200) and has no border, so root position (330, 240) must arrive as
  // (30, 40) in window coordinates.
  x().Click(330, 240);
  const auto press = app.WaitEvent(ButtonPress, 5s);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->xbutton.button, 1u);
  EXPECT_EQ(press->xbutton.x, 30);
  EXPECT_EQ(press->xbutton.y, 40);
  EXPECT_EQ(press->xbutton.x_root, 330);
  EXPECT_EQ(press->xbutton.y_root, 240);
  const auto release = app.WaitEvent(ButtonRelease, 5s);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->xbutton.button, 1u);

  x().MoveTo(350, 260);
  // Motion events queued earlier, such as one from moving to the click position, do not match and
  // are dropped. Without the predicate the first of them could be taken for this move.
  const auto motion = app.WaitEvent(MotionNotify, 5s, [](const XEvent& e) {
    return e.xmotion.x_root == 350 && e.xmotion.y_root == 260;
  });
  ASSERT_TRUE(motion);
  EXPECT_EQ(motion->xmotion.x, 50);
  EXPECT_EQ(motion->xmotion.y, 60);

  // Press and Release take no position and act where MoveTo left the pointer, hence the unchanged
  // x of 50. The earlier press was already consumed, so the next ButtonPress is the one for button
  // 3.
  x().Press(3);
  x().Release(3);
  const auto right = app.WaitEvent(ButtonPress, 5s);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->xbutton.button, 3u);
  EXPECT_EQ(right->xbutton.x, 50);
  ASSERT_TRUE(app.WaitEvent(ButtonRelease, 5s));
}

TEST_F(XHarnessTest, KeysReachTheFocusedWindow) {
  TestWindow app(
      server_,
      {.rect = {100, 100, 50, 50}, .name = "key target", .events = KeyPressMask | KeyReleaseMask});
  ASSERT_TRUE(x().WaitMapped(app.window(), 5s));
  // No window manager is running to assign the focus, so the test sets it. The window must be
  // viewable by then, or the server answers with BadMatch, so WaitMapped comes first.
  XSetInputFocus(app.display(), app.window(), RevertToParent, CurrentTime);
  // The keys are injected over the other connection. Without this round trip they could arrive
  // before the focus change.
  XSync(app.display(), False);

  for (KeySym keysym : {KeySym{XK_Return}, KeySym{XK_Escape}}) {
    x().PressKey(keysym);
    auto press = app.WaitEvent(KeyPress, 5s);
    ASSERT_TRUE(press) << XKeysymToString(keysym);
    // Index 0 picks the unshifted keysym of the key. Both the press and the release are consumed
    // in each round, so nothing is left over to confuse the next key.
    EXPECT_EQ(XLookupKeysym(&press->xkey, 0), keysym);
    auto release = app.WaitEvent(KeyRelease, 5s);
    ASSERT_TRUE(release) << XKeysymToString(keysym);
    EXPECT_EQ(XLookupKeysym(&release->xkey, 0), keysym);
  }
  // The largest Unicode keysym is on no key of the default keymap.
  EXPECT_THROW(x().PressKey(0x0110FFFF), std::invalid_argument);
}

TEST_F(XHarnessTest, UnshapedWindowShapeIsItsRectangle) {
  TestWindow app(server_, {.rect = {40, 50, 120, 90}, .name = "plain"});
  ASSERT_TRUE(x().WaitMapped(app.window(), 5s));
  // A window that never set a shape still reports one rectangle for either kind. It is relative to
  // the window, so it starts at (0, 0) and not at (40, 50).
  for (int kind : {ShapeBounding, ShapeInput}) {
    const auto rects = x().ShapeRectangles(app.window(), kind);
    ASSERT_TRUE(rects) << x().LastFailure();
    EXPECT_EQ(*rects, (std::vector<Rect>{{0, 0, 120, 90}})) << "kind " << kind;
  }
}

TEST_F(XHarnessTest, ShapeHelpersFollowTheWindowShape) {
  TestWindow app(server_,
                 {.rect = {200, 300, 120, 90}, .name = "two columns", .background = 0x0000FF});
  // Two columns of 40 pixels leave a gap from x 40 to 79, where the window does not exist on
  // screen although its geometry still spans 120.
  XRectangle columns[] = {{0, 0, 40, 90}, {80, 0, 40, 90}};
  XShapeCombineRectangles(app.display(), app.window(), ShapeBounding, 0, 0, columns, 2, ShapeSet,
                          Unsorted);
  XSync(app.display(), False);
  ASSERT_TRUE(x().WaitMapped(app.window(), 5s));

  const auto rects = x().ShapeRectangles(app.window(), ShapeBounding);
  ASSERT_TRUE(rects) << x().LastFailure();
  EXPECT_EQ(*rects, (std::vector<Rect>{{0, 0, 40, 90}, {80, 0, 40, 90}}));
  // The bounding box covers the gap as well, so it cannot replace the test of single points. Right
  // and bottom edges are exclusive: (119, 89) is the last pixel inside and x 120 is already out.
  EXPECT_EQ(BoundingBox(*rects), (Rect{0, 0, 120, 90}));
  EXPECT_TRUE(ShapeContains(*rects, 10, 10));
  EXPECT_TRUE(ShapeContains(*rects, 119, 89));
  EXPECT_FALSE(ShapeContains(*rects, 60, 10));
  EXPECT_FALSE(ShapeContains(*rects, 120, 10));

  // What is on screen follows the shape too.
  const auto image = x().WaitStable(200, 300, 120, 90, 5s);
  // Positions in the image are relative to the captured area: At(60, 10) is root pixel (260, 310),
  // inside the gap, where whatever lies behind the window shows.
  ASSERT_TRUE(image) << x().LastFailure();
  EXPECT_EQ(image->At(10, 10), 0x0000FFu);
  EXPECT_NE(image->At(60, 10), 0x0000FFu);
}

TEST_F(XHarnessTest, XeyesShapeIsNotRectangular) {
  Process xeyes(
      {.argv = {"xeyes", "-shape", "-geometry", "150x100+400+300"}, .env = server_.ClientEnv()});
  const auto window = x().FindWindowByName("xeyes", 10s);
  ASSERT_TRUE(window) << x().LastFailure() << "\nxeyes stderr: " << xeyes.Stderr();
  ASSERT_TRUE(x().WaitMapped(*window, 10s));
  std::vector<Rect> rects;
  EXPECT_TRUE(WaitUntil(
      [&] {
        // A failed query counts as an empty list and is simply tried again. The list from the
        // successful poll stays in rects for the checks below.
        rects = x().ShapeRectangles(*window, ShapeBounding).value_or(std::vector<Rect>{});
        // An unshaped window reports a single rectangle, so more than one means that the program
        // has applied its shape.
        return rects.size() > 1;
      },
      10s, "xeyes to shape its window"));
  const auto geometry = x().Geometry(*window);
  ASSERT_TRUE(geometry);
  const Rect box = BoundingBox(rects);
  EXPECT_TRUE(Rect({0, 0, geometry->width, geometry->height}).Contains(box.x, box.y));
  EXPECT_LE(box.x + box.width, geometry->width);
  EXPECT_LE(box.y + box.height, geometry->height);
  // Two elliptical eyes: the corners are outside, the eye centres inside.
  EXPECT_FALSE(ShapeContains(rects, 0, 0));
  // With the requested 150x100 the two centres are (37, 50) and (112, 50).
  EXPECT_TRUE(ShapeContains(rects, geometry->width / 4, geometry->height / 2));
  EXPECT_TRUE(ShapeContains(rects, geometry->width * 3 / 4, geometry->height / 2));
}

TEST_F(XHarnessTest, ReadsPropertiesOfAWindow) {
  TestWindow app(server_, {.rect = {10, 10, 30, 30}, .name = "Grüße ✓"});
  XClassHint class_hint;
  std::string instance = "selftest-instance";
  std::string class_name = "SelftestClass";
  // XClassHint wants writable char pointers, so the strings are named variables that outlive the
  // XSetClassHint call.
  class_hint.res_name = instance.data();
  class_hint.res_class = class_name.data();
  XSetClassHint(app.display(), app.window(), &class_hint);
  // WM_NAME as Latin-1 STRING, _NET_WM_NAME as UTF-8.
  XStoreName(app.display(), app.window(), "caf\xE9");
  app.SetLongs("_NET_WM_PID", XA_CARDINAL, {static_cast<long>(getpid())});

  // The single byte 0xE9 must come back as the two-byte UTF-8 form of é, so GetStringProperty
  // converts according to the property's type.
  EXPECT_EQ(x().GetStringProperty(app.window(), "WM_NAME"), "café");
  EXPECT_EQ(x().GetStringProperty(app.window(), "_NET_WM_NAME"), "Grüße ✓");
  // The two names differ by now, which shows that WindowName prefers _NET_WM_NAME over WM_NAME.
  EXPECT_EQ(x().WindowName(app.window()), "Grüße ✓");
  EXPECT_EQ(x().GetCardinalProperty(app.window(), "_NET_WM_PID"),
            std::vector<uint32_t>{static_cast<uint32_t>(getpid())});
  EXPECT_EQ(x().WindowPid(app.window()), getpid());
  const auto wm_class = x().GetWmClass(app.window());
  ASSERT_TRUE(wm_class) << x().LastFailure();
  EXPECT_EQ(wm_class->instance, instance);
  EXPECT_EQ(wm_class->class_name, class_name);

  // A missing property gives an empty optional instead of an empty string, and LastFailure names
  // the property.
  EXPECT_EQ(x().GetStringProperty(app.window(), "_NO_SUCH_PROPERTY"), std::nullopt);
  EXPECT_TRUE(Contains(x().LastFailure(), "_NO_SUCH_PROPERTY")) << x().LastFailure();
  // WM_NAME exists but holds text; a property of the wrong type must be refused, not reinterpreted
  // as numbers.
  EXPECT_EQ(x().GetCardinalProperty(app.window(), "WM_NAME"), std::nullopt);

  const Atom motif = XInternAtom(app.display(), "_MOTIF_WM_HINTS", False);
  EXPECT_FALSE(x().HasMotifNoDecorations(app.window()));
  // The answer depends on two of the five values: 2 in the first and 0 in the third means no
  // decorations. A third value of 1, or a first value of 1, gives false, as does the absent
  // property above.
  app.SetLongs("_MOTIF_WM_HINTS", motif, {2, 0, 0, 0, 0});
  EXPECT_TRUE(x().HasMotifNoDecorations(app.window()));
  app.SetLongs("_MOTIF_WM_HINTS", motif, {2, 0, 1, 0, 0});
  EXPECT_FALSE(x().HasMotifNoDecorations(app.window()));
  app.SetLongs("_MOTIF_WM_HINTS", motif, {1, 0, 0, 0, 0});
  EXPECT_FALSE(x().HasMotifNoDecorations(app.window()));
}

TEST_F(XHarnessTest, VanishedWindowFailsCallsWithoutEndingTheTest) {
  TestWindow app(server_, {.rect = {10, 10, 30, 30}, .name = "short-lived"});
  // The id is copied first because Destroy clears the one in app. Destroy also syncs, so the
  // server no longer knows the id when the queries start.
  const Window gone = app.window();
  app.Destroy();

  // Xlib's default error handler ends the process on an X error. Here the error has to be recorded
  // instead, and turned into an empty result and a readable LastFailure.
  EXPECT_EQ(x().Geometry(gone), std::nullopt);
  EXPECT_TRUE(Contains(x().LastFailure(), "BadWindow")) << x().LastFailure();
  EXPECT_FALSE(x().Errors().empty());
  EXPECT_FALSE(x().WaitMapped(gone, 200ms));
  EXPECT_FALSE(x().Viewable(gone));
  EXPECT_EQ(x().ShapeRectangles(gone, ShapeBounding), std::nullopt);
  EXPECT_EQ(x().GetStringProperty(gone, "WM_NAME"), std::nullopt);
  EXPECT_EQ(x().WindowPid(gone), std::nullopt);
  EXPECT_FALSE(x().HasMotifNoDecorations(gone));
  // The connection still works afterwards.
  EXPECT_TRUE(x().Geometry(x().root()));
}

TEST_F(XHarnessTest, WaitForWindowTimesOutWhenNothingIsMapped) {
  TestWindow hidden(server_, {.rect = {10, 10, 30, 30}, .name = "never mapped", .map = false});
  // WaitForWindow requires a mapped window, unlike FindWindowByName below, which finds this same
  // window. The short timeout keeps a wait that is meant to fail brief.
  EXPECT_EQ(x().WaitForWindow("never mapped", 300ms), std::nullopt);
  EXPECT_TRUE(Contains(x().LastFailure(), "never mapped")) << x().LastFailure();
  // The name search covers unmapped windows too.
  EXPECT_EQ(x().FindWindowByName("never mapped", 1s), hidden.window());
  EXPECT_FALSE(x().WaitMapped(hidden.window(), 200ms));
  EXPECT_EQ(x().FindWindowByName("no window has this name", 200ms), std::nullopt);
  EXPECT_TRUE(Contains(x().LastFailure(), "no window has this name"));
}

TEST_F(XHarnessTest, CaptureAndWaitHelpers) {
  TestWindow app(server_, {.rect = {500, 400, 80, 60}, .name = "solid", .background = 0x3366CC});
  ASSERT_TRUE(x().WaitMapped(app.window(), 5s));
  const auto image = x().WaitStable(500, 400, 80, 60, 5s);
  ASSERT_TRUE(image) << x().LastFailure();
  ASSERT_EQ(image->width, 80);
  ASSERT_EQ(image->height, 60);
  // The window has no border, so all 4800 captured pixels must be its background. ASSERT stops at
  // the first wrong one instead of reporting thousands.
  for (uint32_t pixel : image->pixels) ASSERT_EQ(pixel, 0x3366CCu);
  // Valid columns are 0 to 79, so 80 is the first one outside.
  EXPECT_THROW(image->At(80, 0), std::out_of_range);
  // The area would end at (1300, 1100), beyond the 1280x1024 screen. It is refused as a bad
  // argument, not cut to fit.
  EXPECT_THROW(x().Capture(1200, 1000, 100, 100), std::invalid_argument);

  // The result converts to bool and also carries a message with the caller's description, so a
  // failed wait can say what it waited for.
  const auto timed_out = WaitUntil([] { return false; }, 50ms, "the impossible");
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(Contains(timed_out.message(), "the impossible"));
  int calls = 0;
  // The predicate is true on its third call and on no other, so WaitUntil must keep polling after
  // false and accept the first true.
  EXPECT_TRUE(WaitUntil([&] { return ++calls == 3; }, 5s, "three polls"));
}

TEST_F(XHarnessTest, WindowManagerStartsAndManagesWindows) {
  // The manager has to be running before the window below is mapped, so that it receives the map
  // request.
  server_.StartWindowManager();
  ASSERT_NE(server_.window_manager(), nullptr);
  EXPECT_TRUE(server_.window_manager()->IsRunning());

  Display* display = server_.display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // A manager that follows the EWMH convention sets this property on the root window. One item is
  // requested, and Xlib allocates the returned data, which the caller must free.
  ASSERT_EQ(XGetWindowProperty(display, x().root(), x().GetAtom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                               False, XA_WINDOW, &type, &format, &count, &remaining, &data),
            Success);
  EXPECT_EQ(type, XA_WINDOW);
  EXPECT_EQ(count, 1u);
  if (data != nullptr) XFree(data);

  // Override-redirect must be off here, because a window manager leaves such windows alone and
  // there would be no frame.
  TestWindow app(server_,
                 {.rect = {300, 300, 120, 90}, .name = "managed", .override_redirect = false});
  const auto window = x().FindWindowByName("managed", 10s);
  ASSERT_TRUE(window) << x().LastFailure();
  EXPECT_EQ(*window, app.window());  // the client, not the frame
  ASSERT_TRUE(x().WaitMapped(*window, 10s));
  const auto listed = x().WaitForWindow("managed", 10s);
  ASSERT_TRUE(listed) << x().LastFailure();
  EXPECT_EQ(listed->window, app.window());
  // The position is not compared, since framing may move the client; its size must still be the
  // requested one and not that of the frame.
  EXPECT_EQ(listed->geometry.width, 120);
  EXPECT_EQ(listed->geometry.height, 90);

  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int child_count = 0;
  // Just the parent is of interest, but XQueryTree also allocates a child list, which has to be
  // freed. A framed client has the frame as its parent and no longer the root.
  ASSERT_TRUE(XQueryTree(display, app.window(), &root, &parent, &children, &child_count));
  if (children != nullptr) XFree(children);
  EXPECT_NE(parent, root) << "openbox should have framed the window";
}

TEST(ProcessTest, ExitCodeAndCapturedOutput) {
  Process process({.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
  const auto status = process.Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::Exited(3));
  EXPECT_TRUE(status->ExitedWith(3));
  // Exit code 3 and signal 3 share a number and must remain distinct.
  EXPECT_FALSE(status->KilledBy(3));
  EXPECT_EQ(process.Stdout(), "out\n");
  EXPECT_EQ(process.Stderr(), "err\n");
  EXPECT_FALSE(process.IsRunning());
}

TEST(ProcessTest, SignalIsDistinguishedFromExitCode) {
  Process process({.argv = {"sleep", "60"}});
  EXPECT_TRUE(process.IsRunning());
  // A timed-out Wait returns empty and leaves the child running; the Kill that follows still has a
  // process to end.
  EXPECT_EQ(process.Wait(50ms), std::nullopt);
  process.Kill(SIGTERM);
  const auto status = process.Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::Signaled(SIGTERM));
  EXPECT_TRUE(status->KilledBy(SIGTERM));
  EXPECT_TRUE(Contains(status->Describe(), "signal"));
}

TEST(ProcessTest, EnvironmentAndWorkingDirectory) {
  // The quotes around the variable keep its spaces within one printf argument, and the format adds
  // one more space before the output of pwd: "value with spaces" and "/" on one line.
  Process process({.argv = {"sh", "-c", "printf '%s ' \"$E2E_SELFTEST\"; pwd -P"},
                   .working_dir = "/",
                   .env = {"E2E_SELFTEST=value with spaces"}});
  ASSERT_EQ(process.Wait(10s), ExitStatus::Exited(0)) << process.Stderr();
  EXPECT_EQ(process.Stdout(), "value with spaces /\n");
}

TEST(ProcessTest, StartFailuresAreClearErrors) {
  try {
    Process process({.argv = {"e2e-no-such-program"}});
    FAIL() << "started a missing program";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(Contains(e.what(), "e2e-no-such-program")) << e.what();
  }
  // The child's PATH decides where programs are looked up.
  EXPECT_THROW(Process({.argv = {"sh"}, .env = {"PATH=/nonexistent"}}), std::runtime_error);
  // A malformed entry is a mistake by the caller and gives invalid_argument, whereas a program
  // that cannot be started gives runtime_error.
  EXPECT_THROW(Process({.argv = {"sh"}, .env = {"NOT_AN_ASSIGNMENT"}}), std::invalid_argument);
}

TEST(ProcessTest, DestructorStopsAndReapsTheChild) {
  // The id is kept outside the block so that it can be checked after the destructor has run.
  pid_t pid = 0;
  {
    Process process({.argv = {"sleep", "60"}});
    pid = process.pid();
    ASSERT_TRUE(process.IsRunning());
  }
  errno = 0;
  // Signal 0 delivers nothing and just tests whether the process exists. A killed child that
  // nobody has waited for would still be found, so ESRCH shows that it was reaped as well.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace e2e
