/*
 * Shows a message in an X window of its own and blocks until the user dismisses it. The text is
 * first laid out on a scratch surface, because its height decides the window's height and must be
 * known before the window is created. The resulting BoxLayout then serves both drawing and
 * hit-testing, so the button reacts exactly where it is painted. While the loop runs it takes
 * whatever comes next on the display connection, so the caller's own loop stands still.
 */
#include "forms/x11/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "forms/x11/window_identity.h"

namespace forms {
namespace {

// Sizes are in pixels at any resolution; only the text grows with the dpi.
constexpr int kPadding = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;
constexpr int kMaxTextWidth = 480;

struct BoxLayout {
  int width, height;
  int buttonX, buttonY;
};

// The caller owns the returned layout and must g_object_unref it. The width is in pixels; Pango
// wants it times PANGO_SCALE.
PangoLayout* MakeText(cairo_t* cr, double dpi, const std::string& text, int width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), dpi);
  // The layout was made before the resolution was set, so it has to be told that its context
  // changed.
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_from_string("Sans 10");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  // A word too long for a line is broken inside, so text without blanks wraps too.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// Redraws everything. The text is wrapped at the same width and dpi as when it was measured, so it
// fills the height set aside for it.
void Paint(cairo_t* cr, double dpi, const std::string& message, const BoxLayout& box) {
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_paint(cr);
  PangoLayout* text = MakeText(cr, dpi, message, kMaxTextWidth);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, kPadding, kPadding);
  pango_cairo_show_layout(cr, text);
  g_object_unref(text);

  // A line one pixel wide is sharp when centred on pixel centres, hence the half pixel; the size
  // less one keeps the outline within the 80 by 28 button.
  cairo_rectangle(cr, box.buttonX + 0.5, box.buttonY + 0.5, kButtonWidth - 1, kButtonHeight - 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  PangoLayout* ok = MakeText(cr, dpi, "OK", kButtonWidth);
  // Centres "OK" within the layout's width, which is the button's; only the vertical place is
  // worked out by hand.
  pango_layout_set_alignment(ok, PANGO_ALIGN_CENTER);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(ok, &w, &h);
  cairo_move_to(cr, box.buttonX, box.buttonY + (kButtonHeight - h) / 2.0);
  pango_cairo_show_layout(cr, ok);
  g_object_unref(ok);
}

}  // namespace

void RunMessageBox(Display* display, int screen, double dotsPerInch, const std::string& title,
                   const std::string& message) {
  // Measure the text on a scratch surface to size the window.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* measure = cairo_create(scratch);
  PangoLayout* probe = MakeText(measure, dotsPerInch, message, kMaxTextWidth);
  int textW = 0;
  int textH = 0;
  pango_layout_get_pixel_size(probe, &textW, &textH);
  g_object_unref(probe);
  cairo_destroy(measure);
  cairo_surface_destroy(scratch);

  BoxLayout box{};
  box.width = std::max(kMaxTextWidth, textW) + 2 * kPadding;
  // With text 40 high: 16 + 40 + 16 + 28 + 16 = 116, which puts the button at 116 - 16 - 28 = 72.
  box.height = kPadding + textH + kPadding + kButtonHeight + kPadding;
  box.buttonX = (box.width - kButtonWidth) / 2;
  box.buttonY = box.height - kPadding - kButtonHeight;

  const Window root = RootWindow(display, screen);
  const int x = (DisplayWidth(display, screen) - box.width) / 2;
  const int y = (DisplayHeight(display, screen) - box.height) / 2;
  XSetWindowAttributes attrs{};
  attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
  attrs.background_pixel = WhitePixel(display, screen);
  const Window window = XCreateWindow(
      display, root, x, y, static_cast<unsigned>(box.width), static_cast<unsigned>(box.height), 0,
      CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attrs);

  SetWindowIdentity(display, window, title, XInternAtom(display, "UTF8_STRING", False),
                    XInternAtom(display, "_NET_WM_NAME", False));
  const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PPosition | USPosition | PMinSize | PMaxSize;
  hints->x = x;
  hints->y = y;
  // Equal minimum and maximum keep the window at the size that the surface and the button position
  // were computed for.
  hints->min_width = hints->max_width = box.width;
  hints->min_height = hints->max_height = box.height;
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
  XWMHints* wmHints = XAllocWMHints();
  wmHints->flags = InputHint;
  wmHints->input = True;
  XSetWMHints(display, window, wmHints);
  XFree(wmHints);
  // Asking for this message makes the window manager's close button arrive as an event instead of
  // ending the connection.
  Atom wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &wmDelete, 1);
  XMapRaised(display, window);

  cairo_surface_t* surface = cairo_xlib_surface_create(
      display, window, DefaultVisual(display, screen), box.width, box.height);
  bool pressedOnButton = false;
  auto onButton = [&](int px, int py) {
    return px >= box.buttonX && py >= box.buttonY && px < box.buttonX + kButtonWidth &&
           py < box.buttonY + kButtonHeight;
  };
  for (bool done = false; !done;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        // Exposures come in batches and count tells how many follow; painting waits for the last.
        if (event.xexpose.count == 0) {
          cairo_t* cr = cairo_create(surface);
          Paint(cr, dotsPerInch, message, box);
          cairo_destroy(cr);
          cairo_surface_flush(surface);
          // Without a window manager nobody gives the box the keyboard.
          XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape;
        break;
      }
      case ButtonPress:
        // Each press sets this anew, so a right press between a left press on OK and its release
        // cancels the click.
        pressedOnButton =
            event.xbutton.button == Button1 && onButton(event.xbutton.x, event.xbutton.y);
        break;
      case ButtonRelease:
        done = pressedOnButton && event.xbutton.button == Button1 &&
               onButton(event.xbutton.x, event.xbutton.y);
        break;
      case ClientMessage:
        done = static_cast<Atom>(event.xclient.data.l[0]) == wmDelete;
        break;
      default:
        break;
    }
  }
  cairo_surface_destroy(surface);
  XDestroyWindow(display, window);
  // Sends the destroy request now, as the caller may not talk to the server for a while.
  XFlush(display);
}

}  // namespace forms
