#include "forms/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cairo-xlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/error.h"
#include "forms/form.h"
#include "forms/x11/label_painter.h"
#include "forms/x11/message_box.h"
#include "forms/x11/win32_api.h"

namespace forms {
namespace {

int Pixels(int twips, float twipsPerPixel) {
  return static_cast<int>(std::nearbyint(twips / static_cast<double>(twipsPerPixel)));
}

int MouseButtonOf(unsigned int xButton) {
  switch (xButton) {
    case Button1: return kLeftButton;
    case Button2: return kMiddleButton;
    case Button3: return kRightButton;
    default: return 0;  // wheel steps are not presses
  }
}

int ShiftOf(unsigned int state) {
  return ((state & ShiftMask) ? kShiftMask : 0) | ((state & ControlMask) ? kCtrlMask : 0) |
         ((state & Mod1Mask) ? kAltMask : 0);
}

int ButtonsHeld(unsigned int state) {
  return ((state & Button1Mask) ? kLeftButton : 0) | ((state & Button3Mask) ? kRightButton : 0) |
         ((state & Button2Mask) ? kMiddleButton : 0);
}

// Xlib gives up on a lost connection and requires this handler not to return, so the program
// ends here; _exit, because tearing down windows and surfaces would talk to the dead server.
int ConnectionLost(Display* display) {
  const int code = errno;
  const char* name = display ? DisplayString(display) : "";
  std::string message = std::string("kaldu: lost the connection to the X server ") + name;
  if (code != 0 && code != EAGAIN) message += std::string(": ") + std::strerror(code);
  message += "\n";
  const ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  _exit(1);
}

}  // namespace

X11Backend::X11Backend() {
  XSetIOErrorHandler(ConnectionLost);
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    const char* name = std::getenv("DISPLAY");
    throw Error(kInvalidProcedureCall,
                std::string("cannot open display ") + (name && *name ? name : "(DISPLAY is not set)"));
  }
  screen_ = DefaultScreen(display_);
  ReadScreenResolution();
  RegisterNativeWindow(this);
}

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
      XrmDestroyDatabase(db);
    }
  }
  dotsPerInch_ = dpi;
  twipsPerPixel_ = static_cast<float>(1440.0 / dpi);
}

Text X11Backend::ProgramDirectory() const {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) throw Error(kPathFileAccessError, "cannot find the program's directory");
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  path = slash == 0 ? std::string() : path.substr(0, slash);
  return DecodeUtf8(path);
}

void X11Backend::PlaceCentred(int width, int height, int& x, int& y) const {
  int areaX = 0;
  int areaY = 0;
  int areaW = DisplayWidth(display_, screen_);
  int areaH = DisplayHeight(display_, screen_);
  int eventBase = 0;
  int errorBase = 0;
  const Window root = RootWindow(display_, screen_);
  if (XRRQueryExtension(display_, &eventBase, &errorBase)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root)) {
      const RROutput primary = XRRGetOutputPrimary(display_, root);
      if (primary != None) {
        if (XRROutputInfo* out = XRRGetOutputInfo(display_, res, primary)) {
          if (out->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, out->crtc)) {
              if (crtc->width > 0 && crtc->height > 0) {
                areaX = crtc->x;
                areaY = crtc->y;
                areaW = static_cast<int>(crtc->width);
                areaH = static_cast<int>(crtc->height);
              }
              XRRFreeCrtcInfo(crtc);
            }
          }
          XRRFreeOutputInfo(out);
        }
      }
      XRRFreeScreenResources(res);
    }
  }
  x = areaX + (areaW - width) / 2;
  y = areaY + (areaH - height) / 2;
}

void X11Backend::CreateFormWindow(Form& form) {
  form_ = &form;
  const WindowLayout& layout = form.Layout();
  const float t = twipsPerPixel_;
  geometry_.clientLeft = Pixels(layout.clientLeft, t);
  geometry_.clientTop = Pixels(layout.clientTop, t);
  geometry_.clientWidth = Pixels(layout.clientWidth, t);
  geometry_.clientHeight = Pixels(layout.clientHeight, t);
  geometry_.outerWidth = geometry_.clientLeft + geometry_.clientWidth + Pixels(layout.frameRight, t);
  geometry_.outerHeight =
      geometry_.clientTop + geometry_.clientHeight + Pixels(layout.frameBottom, t);

  int x = 0;
  int y = 0;
  PlaceCentred(geometry_.outerWidth, geometry_.outerHeight, x, y);

  const Window root = RootWindow(display_, screen_);
  const int depth = DefaultDepth(display_, screen_);
  buffer_ = XCreatePixmap(display_, root, static_cast<unsigned>(geometry_.outerWidth),
                          static_cast<unsigned>(geometry_.outerHeight),
                          static_cast<unsigned>(depth));
  XSetWindowAttributes attrs{};
  // The server draws exposed parts straight from the back buffer.
  attrs.background_pixmap = buffer_;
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
  hints->width = hints->min_width = hints->max_width = geometry_.outerWidth;
  hints->height = hints->min_height = hints->max_height = geometry_.outerHeight;
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(display_, window_, hints);
  XFree(hints);
  dirty_ = true;
}

void X11Backend::SetWindowProperties() {
  const WindowLayout& layout = form_->Layout();
  const std::string title = EncodeUtf8(layout.caption);
  XStoreName(display_, window_, title.c_str());
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));

  XClassHint* classHint = XAllocClassHint();
  char resName[] = "kaldu";
  char resClass[] = "Kaldu";
  classHint->res_name = resName;
  classHint->res_class = resClass;
  XSetClassHint(display_, window_, classHint);
  XFree(classHint);

  XWMHints* wmHints = XAllocWMHints();
  wmHints->flags = InputHint | StateHint;
  wmHints->input = True;
  wmHints->initial_state = NormalState;
  XSetWMHints(display_, window_, wmHints);
  XFree(wmHints);

  wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display_, window_, &wmDeleteWindow_, 1);

  // No decorations: the frame strip around the client area is part of the window itself.
  const long motif[5] = {2, 0, 0, 0, 0};
  const Atom motifAtom = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display_, window_, motifAtom, motifAtom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);

  const long pid = static_cast<long>(getpid());
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);

  const IconImage& icon = layout.icon;
  if (icon.width > 0 && icon.height > 0) {
    std::vector<long> data;
    data.reserve(2 + icon.argb.size());
    data.push_back(icon.width);
    data.push_back(icon.height);
    for (std::uint32_t p : icon.argb) data.push_back(static_cast<long>(p));
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_ICON", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
  }
}

HWND X11Backend::WindowHandle() const {
  if (!window_) throw Error(kInvalidProcedureCall, "the window does not exist yet");
  return const_cast<X11Backend*>(this);
}

cairo_surface_t* X11Backend::SurfaceFor(const PicturePtr& picture) {
  auto found = pictureSurfaces_.find(picture);
  if (found != pictureSurfaces_.end()) return found->second;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture->width, picture->height);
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

void X11Backend::Repaint() {
  cairo_t* cr = cairo_create(bufferSurface_);
  const Colour back = form_->Layout().backColour;
  cairo_set_source_rgb(cr, RedOf(back) / 255.0, GreenOf(back) / 255.0, BlueOf(back) / 255.0);
  cairo_paint(cr);
  cairo_rectangle(cr, geometry_.clientLeft, geometry_.clientTop, geometry_.clientWidth,
                  geometry_.clientHeight);
  cairo_clip(cr);
  cairo_translate(cr, geometry_.clientLeft, geometry_.clientTop);
  const auto& controls = form_->Controls();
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
  cairo_surface_flush(bufferSurface_);
  XClearWindow(display_, window_);
  dirty_ = false;
}

void X11Backend::ShowFormWindow() {
  Repaint();
  XMapWindow(display_, window_);
  XFlush(display_);
}

void X11Backend::Invalidate(const Control&) { dirty_ = true; }

void X11Backend::Dispatch(XEvent& event) {
  const int cx = geometry_.clientLeft;
  const int cy = geometry_.clientTop;
  switch (event.type) {
    case ButtonPress: {
      const int button = MouseButtonOf(event.xbutton.button);
      const int x = event.xbutton.x - cx;
      const int y = event.xbutton.y - cy;
      const bool inClient = x >= 0 && y >= 0 && x < geometry_.clientWidth && y < geometry_.clientHeight;
      if (button && inClient) form_->PointerDown(button, ShiftOf(event.xbutton.state), x, y);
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
      form_->PointerMove(ButtonsHeld(event.xmotion.state), ShiftOf(event.xmotion.state),
                         event.xmotion.x - cx, event.xmotion.y - cy);
      break;
    }
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_) form_->Unload();
      break;
    default:
      break;
  }
}

void X11Backend::RunMessageLoop() {
  while (!unloaded_) {
    if (dirty_) Repaint();
    XEvent event;
    XNextEvent(display_, &event);
    Dispatch(event);
  }
  XUnmapWindow(display_, window_);
  XFlush(display_);
}

void X11Backend::Unload() { unloaded_ = true; }

void X11Backend::ShowMessageBox(const std::string& message) {
  if (window_) XUnmapWindow(display_, window_);
  RunMessageBox(display_, screen_, dotsPerInch_, EncodeUtf8(form_ ? form_->Layout().caption : u"K.A.L.D.U."),
                message);
}

void X11Backend::ApplyShape(const std::optional<Shape>&) {}

void X11Backend::ReleasePointer() { XUngrabPointer(display_, CurrentTime); }

void X11Backend::BeginMove() {}

}  // namespace forms
