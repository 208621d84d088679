/*
 * Runs one form as an undecorated X11 window of fixed size. The controls are drawn with cairo into
 * a pixmap that is also the window's background, so the server repairs exposed parts and the loop
 * repaints only when dirty_ is set. Each event is offered first to a window move in progress and
 * otherwise becomes a call on the form, in pixels from the client area's corner. CreateFormWindow
 * has to come before ShowFormWindow and RunMessageLoop, which use the window, buffer and form it
 * sets up. The loop ends once Unload has set unloaded_.
 */
#include "forms/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/ellipse_spans.h"
#include "forms/error.h"
#include "forms/form.h"
#include "forms/x11/label_painter.h"
#include "forms/x11/message_box.h"
#include "forms/x11/win32_api.h"
#include "forms/x11/window_identity.h"

namespace forms {
namespace {

// Rounds to the nearest pixel, halves to the even one in the default rounding mode: at 10 twips
// per pixel, 25 twips give 2 and 35 give 4.
int Pixels(int twips, float twipsPerPixel) {
  return static_cast<int>(std::nearbyint(twips / static_cast<double>(twipsPerPixel)));
}

int MouseButtonOf(unsigned int xButton) {
  switch (xButton) {
    case Button1:
      return kLeftButton;
    case Button2:
      return kMiddleButton;
    case Button3:
      return kRightButton;
    default:
      return 0;  // wheel steps are not presses
  }
}

// Mod1 is taken for Alt, its usual binding. Lock keys and other modifiers are dropped.
int ShiftOf(unsigned int state) {
  return ((state & ShiftMask) ? kShiftMask : 0) | ((state & ControlMask) ? kCtrlMask : 0) |
         ((state & Mod1Mask) ? kAltMask : 0);
}

// For requests that may name a window that has gone (a stale window-manager check window).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

constexpr long kMoveResizeMove = 8;     // _NET_WM_MOVERESIZE_MOVE
constexpr long kMoveResizeCancel = 11;  // _NET_WM_MOVERESIZE_CANCEL
constexpr long kSourceApplication = 1;

// The bit X sets in an event's state while this button is down. Buttons without such a bit give 0,
// which matches no state.
unsigned int ButtonMaskOf(unsigned int xButton) {
  switch (xButton) {
    case Button1:
      return Button1Mask;
    case Button2:
      return Button2Mask;
    case Button3:
      return Button3Mask;
    case Button4:
      return Button4Mask;
    case Button5:
      return Button5Mask;
    default:
      return 0;
  }
}

int ButtonsHeld(unsigned int state) {
  return ((state & Button1Mask) ? kLeftButton : 0) | ((state & Button3Mask) ? kRightButton : 0) |
         ((state & Button2Mask) ? kMiddleButton : 0);
}

// Xlib gives up on a lost connection and requires this handler not to return, so the program
// ends here; _exit, because tearing down windows and surfaces would talk to the dead server.
int ConnectionLost(Display* display) {
  // Saved first, because the calls below may change errno.
  const int code = errno;
  const char* name = display ? DisplayString(display) : "";
  std::string message = std::string("kaldu: lost the connection to the X server ") + name;
  if (code != 0 && code != EAGAIN) message += std::string(": ") + std::strerror(code);
  message += "\n";
  // Written straight to the descriptor, since _exit flushes no buffered streams.
  const ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  _exit(1);
}

}  // namespace

X11Backend::X11Backend() {
  LabelPainter::StartFontSetUp();
  XSetIOErrorHandler(ConnectionLost);
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    const char* name = std::getenv("DISPLAY");
    throw Error(kInvalidProcedureCall, std::string("cannot open display ") +
                                           (name && *name ? name : "(DISPLAY is not set)"));
  }
  screen_ = DefaultScreen(display_);
  ReadScreenResolution();
  QueryShapeExtension();
  // Comes last because a constructor that throws never runs the destructor, which is what takes
  // the registration back.
  RegisterNativeWindow(this);
}

// Without SHAPE the window stays rectangular; input shapes need version 1.1.
void X11Backend::QueryShapeExtension() {
  int eventBase = 0;
  int errorBase = 0;
  // On either early return hasShape_ is not set, and ApplyShape then does nothing.
  if (!XShapeQueryExtension(display_, &eventBase, &errorBase)) return;
  int major = 0;
  int minor = 0;
  if (!XShapeQueryVersion(display_, &major, &minor)) return;
  hasShape_ = true;
  hasInputShape_ = major > 1 || (major == 1 && minor >= 1);
}

// Releases in order of dependence: surfaces before the pixmap they draw on, everything before the
// connection. Unregistering also frees the region the window owns. The picture surfaces go while
// the map's keys still hold the pixels they point into. The checks cover a backend whose window
// was never created.
X11Backend::~X11Backend() {
  UnregisterNativeWindow(this);
  for (auto& [picture, surface] : pictureSurfaces_) cairo_surface_destroy(surface);
  if (bufferSurface_) cairo_surface_destroy(bufferSurface_);
  if (buffer_) XFreePixmap(display_, buffer_);
  if (window_) XDestroyWindow(display_, window_);
  labelPainter_.reset();
  XCloseDisplay(display_);
}

// The screen's scale comes from Xft.dpi, as desktop programs read it; 96 when unset.
void X11Backend::ReadScreenResolution() {
  // Stays in force when the resource is missing, not a number, infinite, zero or negative.
  double dpi = 96.0;
  if (const char* resources = XResourceManagerString(display_)) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char* end = nullptr;
        const double parsed = std::strtod(value.addr, &end);
        if (end != value.addr && std::isfinite(parsed) && parsed > 0) dpi = parsed;
      }
      // value.addr points into the database, so this must follow the parsing.
      XrmDestroyDatabase(db);
    }
  }
  dotsPerInch_ = dpi;
  // An inch has 1440 twips: 96 dpi gives 15 twips per pixel, 144 dpi gives 10.
  twipsPerPixel_ = static_cast<float>(1440.0 / dpi);
}

// The result has no trailing slash: "/opt/app/prog" gives "/opt/app", and a program directly under
// the root gives an empty string, so "/name" can be appended in both cases.
Text X11Backend::ProgramDirectory() const {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) throw Error(kPathFileAccessError, "cannot find the program's directory");
  // readlink writes no terminating zero, so the length has to come from n.
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  path = slash == 0 ? std::string() : path.substr(0, slash);
  return DecodeUtf8(path);
}

// The primary monitor as RandR reports it (its monitors from 1.5 on, else the primary
// output's CRTC); without one, the whole screen.
void X11Backend::PlaceCentred(int width, int height, int& x, int& y) const {
  int areaX = 0;
  int areaY = 0;
  int areaW = DisplayWidth(display_, screen_);
  int areaH = DisplayHeight(display_, screen_);
  // Replaces the whole-screen default only by an area that has a size.
  auto use = [&](int ax, int ay, int aw, int ah) {
    if (aw <= 0 || ah <= 0) return;
    areaX = ax;
    areaY = ay;
    areaW = aw;
    areaH = ah;
  };
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  const Window root = RootWindow(display_, screen_);
  if (XRRQueryExtension(display_, &eventBase, &errorBase) &&
      XRRQueryVersion(display_, &major, &minor)) {
    if (major > 1 || (major == 1 && minor >= 5)) {
      int count = 0;
      if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, root, True, &count)) {
        for (int i = 0; i < count; ++i) {
          const XRRMonitorInfo& m = monitors[i];
          if (m.primary) use(m.x, m.y, m.width, m.height);
        }
        XRRFreeMonitors(monitors);
      }
    } else if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root)) {
      const RROutput primary = XRRGetOutputPrimary(display_, root);
      XRROutputInfo* out = primary != None ? XRRGetOutputInfo(display_, res, primary) : nullptr;
      // An output without a CRTC is switched off and has no position.
      if (out && out->crtc != None) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, out->crtc)) {
          use(crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height));
          XRRFreeCrtcInfo(crtc);
        }
      }
      if (out) XRRFreeOutputInfo(out);
      XRRFreeScreenResources(res);
    }
  }
  // On a monitor starting at 1920 and 1920 wide, a window 400 wide goes to 1920 + 760 = 2680. A
  // window larger than the area sticks out on both sides.
  x = areaX + (areaW - width) / 2;
  y = areaY + (areaH - height) / 2;
}

// Builds all that depends on the window's size but leaves the window unmapped. The pixmap comes
// before the window, which takes it as its background, and form_ and window_ are set before
// SetWindowProperties reads them.
void X11Backend::CreateFormWindow(Form& form) {
  form_ = &form;
  const WindowLayout& layout = form.Layout();
  const float t = twipsPerPixel_;
  geometry_.clientLeft = Pixels(layout.clientLeft, t);
  geometry_.clientTop = Pixels(layout.clientTop, t);
  geometry_.clientWidth = Pixels(layout.clientWidth, t);
  geometry_.clientHeight = Pixels(layout.clientHeight, t);
  // Each part is rounded by itself and then added, so frame and client area meet without a gap. At
  // 15 twips per pixel, 52 + 3000 + 52 twips make 3 + 200 + 3 = 206 pixels, while the rounded sum
  // would be 207.
  geometry_.outerWidth =
      geometry_.clientLeft + geometry_.clientWidth + Pixels(layout.frameRight, t);
  geometry_.outerHeight =
      geometry_.clientTop + geometry_.clientHeight + Pixels(layout.frameBottom, t);

  int x = 0;
  int y = 0;
  PlaceCentred(geometry_.outerWidth, geometry_.outerHeight, x, y);

  const Window root = RootWindow(display_, screen_);
  const int depth = DefaultDepth(display_, screen_);
  // A background pixmap must have the window's depth, so both use the screen's default.
  buffer_ =
      XCreatePixmap(display_, root, static_cast<unsigned>(geometry_.outerWidth),
                    static_cast<unsigned>(geometry_.outerHeight), static_cast<unsigned>(depth));
  XSetWindowAttributes attrs{};
  // The server draws exposed parts straight from the back buffer.
  attrs.background_pixmap = buffer_;
  // Exposure events are not asked for, since the background pixmap answers them.
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
  attrs.bit_gravity = NorthWestGravity;
  window_ = XCreateWindow(display_, root, x, y, static_cast<unsigned>(geometry_.outerWidth),
                          static_cast<unsigned>(geometry_.outerHeight), 0, depth, InputOutput,
                          DefaultVisual(display_, screen_),
                          CWBackPixmap | CWEventMask | CWBitGravity, &attrs);
  bufferSurface_ = cairo_xlib_surface_create(display_, buffer_, DefaultVisual(display_, screen_),
                                             geometry_.outerWidth, geometry_.outerHeight);
  labelPainter_ = std::make_unique<LabelPainter>(dotsPerInch_);
  SetWindowProperties();

  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
  hints->x = x;
  hints->y = y;
  // Minimum and maximum are equal, so the user can't resize the window; geometry_ and the buffer
  // are not made again for a new size.
  hints->width = hints->min_width = hints->max_width = geometry_.outerWidth;
  hints->height = hints->min_height = hints->max_height = geometry_.outerHeight;
  // Makes x and y the place of the window's own corner, whatever frame a window manager might add.
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(display_, window_, hints);
  XFree(hints);
  dirty_ = true;
}

// Runs before the window is mapped, so a window manager finds the properties in place when it
// first sees the window.
void X11Backend::SetWindowProperties() {
  // One round trip for all the names, not one each.
  char* names[] = {const_cast<char*>("UTF8_STRING"),      const_cast<char*>("_NET_WM_NAME"),
                   const_cast<char*>("WM_DELETE_WINDOW"), const_cast<char*>("_MOTIF_WM_HINTS"),
                   const_cast<char*>("_NET_WM_PID"),      const_cast<char*>("_NET_WM_ICON")};
  Atom atoms[6] = {};
  XInternAtoms(display_, names, 6, False, atoms);
  // The bindings follow the order of names. A new name also changes the array's size, the count
  // passed to XInternAtoms and this line.
  const auto [utf8, netWmName, wmDelete, motifAtom, netWmPid, netWmIcon] = atoms;

  const WindowLayout& layout = form_->Layout();
  SetWindowIdentity(display_, window_, EncodeUtf8(layout.caption), utf8, netWmName);

  XWMHints* wmHints = XAllocWMHints();
  wmHints->flags = InputHint | StateHint;
  wmHints->input = True;
  wmHints->initial_state = NormalState;
  XSetWMHints(display_, window_, wmHints);
  XFree(wmHints);

  // Kept in the object because Dispatch compares client messages with it.
  wmDeleteWindow_ = wmDelete;
  XSetWMProtocols(display_, window_, &wmDeleteWindow_, 1);

  // No decorations: the frame strip around the client area is part of the window itself.
  const long motif[5] = {2, 0, 0, 0, 0};
  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits. The process
  // id and the icon below follow the same rule.
  XChangeProperty(display_, window_, motifAtom, motifAtom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);

  const long pid = static_cast<long>(getpid());
  XChangeProperty(display_, window_, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  const IconImage& icon = layout.icon;
  if (icon.width > 0 && icon.height > 0) {
    // The property holds width, height and then the pixels row by row, so a 16 by 16 icon makes 2
    // + 256 = 258 values.
    std::vector<long> data;
    data.reserve(2 + icon.argb.size());
    data.push_back(icon.width);
    data.push_back(icon.height);
    for (std::uint32_t p : icon.argb) data.push_back(static_cast<long>(p));
    XChangeProperty(display_, window_, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
  }
}

// A handle is simply a pointer to this object. It is refused before the window exists, so a region
// or a move can't be asked for too early by this way.
HWND X11Backend::WindowHandle() const {
  if (!window_) throw Error(kInvalidProcedureCall, "the window does not exist yet");
  return const_cast<X11Backend*>(this);
}

// Returns a surface that stays owned by the cache: callers must not destroy it. Each picture gets
// its surface on first use and keeps it until the destructor.
cairo_surface_t* X11Backend::SurfaceFor(const PicturePtr& picture) {
  auto found = pictureSurfaces_.find(picture);
  if (found != pictureSurfaces_.end()) return found->second;
  // The picture's rows are already cairo's RGB24 layout: draw from them in place instead of
  // copying. The map's key keeps the picture alive as long as the surface; cairo only reads a
  // source surface.
  const int packed = picture->width * 4;
  // Sharing works only if cairo's row length equals the picture's, four bytes a pixel: 400 bytes
  // for a width of 100. Otherwise the rows are copied one by one below.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, picture->width) == packed) {
    cairo_surface_t* shared = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture->pixels.data())),
        CAIRO_FORMAT_RGB24, picture->width, picture->height, packed);
    pictureSurfaces_.emplace(picture, shared);
    return shared;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture->width, picture->height);
  // Writing to the pixels directly has to stand between this flush and cairo_surface_mark_dirty,
  // or cairo may work from what it held before.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < picture->height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < picture->width; ++x) row[x] = picture->At(x, y);
  }
  cairo_surface_mark_dirty(surface);
  pictureSurfaces_.emplace(picture, surface);
  return surface;
}

// Redraws the whole back buffer and then lets the server copy it to the window, so a half-drawn
// state is not shown.
void X11Backend::Repaint() {
  cairo_t* cr = cairo_create(bufferSurface_);
  const Colour back = form_->Layout().backColour;
  cairo_set_source_rgb(cr, RedOf(back) / 255.0, GreenOf(back) / 255.0, BlueOf(back) / 255.0);
  // Done before the clip is set, so the frame strip around the client area gets the background
  // colour too.
  cairo_paint(cr);
  cairo_rectangle(cr, geometry_.clientLeft, geometry_.clientTop, geometry_.clientWidth,
                  geometry_.clientHeight);
  cairo_clip(cr);
  // From here on the origin is the client area's corner, which control rectangles are measured
  // from.
  cairo_translate(cr, geometry_.clientLeft, geometry_.clientTop);
  const auto& controls = form_->Controls();
  // Backwards, so that the first control in the list is painted last and lies on top.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    const Control& c = **it;
    if (c.Kind() == ControlKind::kLabel) {
      labelPainter_->Paint(cr, c);
    } else if (c.Picture() && c.Picture()->width > 0 && c.Picture()->height > 0) {
      cairo_set_source_surface(cr, SurfaceFor(c.Picture()), c.Rect().left, c.Rect().top);
      cairo_paint(cr);
    }
  }
  cairo_destroy(cr);
  // The drawing must have reached the pixmap before XClearWindow makes the server copy from it.
  cairo_surface_flush(bufferSurface_);
  XClearWindow(display_, window_);
  dirty_ = false;
}

// Paints before mapping, so the window appears with its content.
void X11Backend::ShowFormWindow() {
  Repaint();
  XMapWindow(display_, window_);
  XFlush(display_);
}

// Only sets a mark, whichever control changed; several changes during one event cost a single
// repaint, made before the loop waits again.
void X11Backend::Invalidate(const Control&) { dirty_ = true; }

// A move in progress comes first and may swallow the event. Positions are made relative to the
// client area: with clientLeft 4, an event at 10 reaches the form as 6.
void X11Backend::Dispatch(XEvent& event) {
  if (MoveTakes(event)) return;
  const int cx = geometry_.clientLeft;
  const int cy = geometry_.clientTop;
  switch (event.type) {
    case ButtonPress: {
      const int button = MouseButtonOf(event.xbutton.button);
      const int x = event.xbutton.x - cx;
      const int y = event.xbutton.y - cy;
      // Presses on the frame strip are dropped. Releases and motion are passed on from anywhere,
      // even with negative positions, because a drag begun inside may end outside.
      const bool inClient =
          x >= 0 && y >= 0 && x < geometry_.clientWidth && y < geometry_.clientHeight;
      if (button && inClient) {
        // Handlers that start a move need the press they run for.
        press_ = Press{event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root};
        // press_ must not outlast the handler, even if it throws: BeginMove takes it as proof that
        // a press is being handled.
        try {
          form_->PointerDown(button, ShiftOf(event.xbutton.state), x, y);
        } catch (...) {
          press_.reset();
          throw;
        }
        press_.reset();
      }
      break;
    }
    case ButtonRelease: {
      const int button = MouseButtonOf(event.xbutton.button);
      if (button) {
        form_->PointerUp(button, ShiftOf(event.xbutton.state), event.xbutton.x - cx,
                         event.xbutton.y - cy);
      }
      break;
    }
    case MotionNotify: {
      // Only the latest position matters.
      while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
      }
      // The loop above overwrote event, so position, buttons and modifiers all come from the
      // newest motion.
      form_->PointerMove(ButtonsHeld(event.xmotion.state), ShiftOf(event.xmotion.state),
                         event.xmotion.x - cx, event.xmotion.y - cy);
      break;
    }
    case ClientMessage:
      // Asks the form rather than ending the loop: events go on being handled unless unloaded_
      // gets set.
      if (static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_) form_->Unload();
      break;
    default:
      break;
  }
}

void X11Backend::RunMessageLoop() {
  while (!unloaded_) {
    // Before the wait, or changes made by the last event would stay unseen until the next one
    // came.
    if (dirty_) Repaint();
    XEvent event;
    XNextEvent(display_, &event);
    Dispatch(event);
  }
  XUnmapWindow(display_, window_);
  // No further event is read here, so nothing else would send the unmap request.
  XFlush(display_);
}

// Only sets a flag, so the event being handled runs to its end before the loop stops.
void X11Backend::Unload() { unloaded_ = true; }

// Can be called before a form or window exists, hence both checks. The form's window is hidden
// first and not mapped again here.
void X11Backend::ShowMessageBox(const std::string& message) {
  if (window_) XUnmapWindow(display_, window_);
  RunMessageBox(display_, screen_, dotsPerInch_,
                EncodeUtf8(form_ ? form_->Layout().caption : u"K.A.L.D.U."), message);
}

// Without a shape the window becomes a plain rectangle again; a shape without area leaves nothing
// of it visible.
void X11Backend::ApplyShape(const std::optional<Shape>& shape) {
  if (!window_ || !hasShape_) return;
  if (!shape) {
    // A mask of None removes the shape instead of setting an empty one.
    XShapeCombineMask(display_, window_, ShapeBounding, 0, 0, None, ShapeSet);
    if (hasInputShape_) XShapeCombineMask(display_, window_, ShapeInput, 0, 0, None, ShapeSet);
    XFlush(display_);
    return;
  }
  // The shape is measured from the outer corner, which is the X window's own origin; what
  // lies outside the window is clipped away, so every rectangle fits X's 16-bit fields.
  const int width = geometry_.outerWidth;
  const int height = geometry_.outerHeight;
  std::vector<XRectangle> rectangles;
  auto add = [&](int left, int top, int right, int bottom) {
    rectangles.push_back({static_cast<short>(left), static_cast<short>(top),
                          static_cast<unsigned short>(right - left),
                          static_cast<unsigned short>(bottom - top)});
  };
  if (shape->kind == Shape::Kind::kEllipse) {
    const std::vector<RowSpan> spans =
        EllipseSpans(shape->left, shape->top, shape->right, shape->bottom, 0, 0, width, height);
    // Rows with the same span make one rectangle.
    for (std::size_t i = 0; i < spans.size();) {
      // Rows 10, 11 and 12 that all run from 5 to 20 become one rectangle at (5, 10), 15 wide and
      // 3 high. Right and bottom are exclusive, hence the + 1 on the last row.
      std::size_t j = i + 1;
      while (j < spans.size() && spans[j].y == spans[j - 1].y + 1 &&
             spans[j].left == spans[i].left && spans[j].right == spans[i].right) {
        ++j;
      }
      add(spans[i].left, spans[i].y, spans[i].right, spans[j - 1].y + 1);
      i = j;
    }
  } else {
    const int left = std::max(shape->left, 0);
    const int top = std::max(shape->top, 0);
    const int right = std::min(shape->right, width);
    const int bottom = std::min(shape->bottom, height);
    // An empty region arrives as a rectangle of zero size and adds nothing; setting a shape of no
    // rectangles then hides the window entirely.
    if (left < right && top < bottom) add(left, top, right, bottom);
  }
  const int count = static_cast<int>(rectangles.size());
  // YXBanded promises the server rectangles sorted from top to bottom, so add must be called in
  // that order.
  XShapeCombineRectangles(display_, window_, ShapeBounding, 0, 0, rectangles.data(), count,
                          ShapeSet, YXBanded);
  // The same area for input, so the pointer meets the window just where it shows.
  if (hasInputShape_) {
    XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, rectangles.data(), count, ShapeSet,
                            YXBanded);
  }
  XFlush(display_);
}

// Also ends the grab X makes by itself at a button press, which would otherwise last until the
// release.
void X11Backend::ReleasePointer() {
  XUngrabPointer(display_, CurrentTime);
  XFlush(display_);
}

// Gives no value if the window is gone or the property is missing or of another type or format. A
// property that exists but is empty gives an empty vector, so callers check for both.
std::optional<std::vector<unsigned long>> X11Backend::ReadLongs(Window window, Atom property,
                                                                Atom type) {
  XSync(display_, False);  // earlier errors keep their usual handling
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most the first 4096 entries are read.
  const int status = XGetWindowProperty(display_, window, property, 0, 4096, False, type,
                                        &actualType, &format, &count, &remaining, &data);
  // Errors from the request must arrive while IgnoreXError is still installed.
  XSync(display_, False);
  XSetErrorHandler(previous);
  std::optional<std::vector<unsigned long>> values;
  if (status == Success && data && actualType == type && format == 32) {
    // Xlib hands out 32-bit items as longs, whatever the size of long.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.emplace(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

// A window manager that does moves for clients says so in _NET_SUPPORTED, and proves it is
// running by a check window that names itself.
bool X11Backend::WindowManagerMoves() {
  const Window root = RootWindow(display_, screen_);
  const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  const auto wm = ReadLongs(root, check, XA_WINDOW);
  if (!wm || wm->empty() || (*wm)[0] == None) return false;
  const auto self = ReadLongs(static_cast<Window>((*wm)[0]), check, XA_WINDOW);
  // A property left on the root by a window manager that has ended fails here: its window is gone,
  // or a new one with the same id doesn't name itself.
  if (!self || self->empty() || (*self)[0] != (*wm)[0]) return false;
  const auto supported = ReadLongs(root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM);
  if (!supported) return false;
  const Atom moveResize = XInternAtom(display_, "_NET_WM_MOVERESIZE", False);
  return std::find(supported->begin(), supported->end(), moveResize) != supported->end();
}

// Reads the press position and button from move_, so move_ must be filled before the call and
// still be intact when a move is cancelled.
void X11Backend::SendMoveResize(long action) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window_;
  message.xclient.message_type = XInternAtom(display_, "_NET_WM_MOVERESIZE", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = move_.pressRootX;
  message.xclient.data.l[1] = move_.pressRootY;
  message.xclient.data.l[2] = action;
  message.xclient.data.l[3] = static_cast<long>(move_.button);
  message.xclient.data.l[4] = kSourceApplication;
  // The request goes to the root window with the masks a window manager listens with; sent to our
  // own window it would not be noticed.
  XSendEvent(display_, RootWindow(display_, screen_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(display_);
}

// Only a press being handled can start a move, as on Windows, where the title-bar move ends
// at once when no button is down.
void X11Backend::BeginMove() {
  if (!press_ || !window_) return;
  form_->CancelPointer();  // the platform has the pointer now: the release makes no click
  move_ = Move{};
  move_.button = press_->button;
  move_.pressRootX = press_->rootX;
  move_.pressRootY = press_->rootY;
  // Asked at each move, so a window manager started or ended in the meantime is taken into
  // account.
  if (WindowManagerMoves()) {
    // The window manager can only grab the pointer once our grab is gone.
    XUngrabPointer(display_, CurrentTime);
    move_.mode = Move::Mode::kWindowManager;
    SendMoveResize(kMoveResizeMove);
    return;
  }
  Window child = None;
  // Finds where the window's corner lies on the root window; FollowPointer adds the pointer's
  // travel to it.
  XTranslateCoordinates(display_, window_, RootWindow(display_, screen_), 0, 0, &move_.windowX,
                        &move_.windowY, &child);
  // Our own grab keeps the motion coming wherever the pointer goes until the release.
  XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  move_.mode = Move::Mode::kOwn;
  XFlush(display_);
}

// Measures from the start of the move, not from the last motion, so skipped motions do no harm. A
// window at 300 pressed at 350 stands at 320 when the pointer is at 370.
void X11Backend::FollowPointer(int rootX, int rootY) {
  XMoveWindow(display_, window_, move_.windowX + (rootX - move_.pressRootX),
              move_.windowY + (rootY - move_.pressRootY));
}

void X11Backend::EndOwnMove(int rootX, int rootY) {
  // The release may lie further on than the last motion seen, so the window is placed once more.
  FollowPointer(rootX, rootY);
  XUngrabPointer(display_, CurrentTime);
  XFlush(display_);
  move_ = Move{};
}

// Returns true when the event belonged to a move and the form must not see it. It may replace
// event by a later motion.
bool X11Backend::MoveTakes(XEvent& event) {
  switch (move_.mode) {
    case Move::Mode::kNone:
      return false;
    case Move::Mode::kOwn:
      if (event.type == MotionNotify) {
        while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
        }
        FollowPointer(event.xmotion.x_root, event.xmotion.y_root);
        return true;
      }
      if (event.type == ButtonRelease && event.xbutton.button == move_.button) {
        EndOwnMove(event.xbutton.x_root, event.xbutton.y_root);
        return true;
      }
      // Other buttons mean nothing while the window follows the pointer.
      return event.type == ButtonPress || event.type == ButtonRelease;
    case Move::Mode::kWindowManager:
      if (event.type == ButtonRelease && event.xbutton.button == move_.button) {
        // The release reached us, so the window manager never took the pointer.
        SendMoveResize(kMoveResizeCancel);
        move_ = Move{};
        return true;
      }
      // Motion can still reach us between the request and the window manager's grab; with the
      // button down it is part of the drag and hidden from the form.
      if (event.type == MotionNotify && (event.xmotion.state & ButtonMaskOf(move_.button))) {
        return true;  // still the dragging press
      }
      if (event.type == ButtonPress || event.type == MotionNotify) {
        move_ = Move{};  // the window manager's move is over
      }
      // The event that showed the end of the move goes on to the form, so a new press is not lost.
      return false;
  }
  return false;
}

}  // namespace forms
