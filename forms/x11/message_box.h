#pragma once
#include <X11/Xlib.h>

#include <string>

namespace forms {

// A small modal window with the message and an OK button. Returns when it is
// dismissed: Return, Escape, a click on OK, or the window manager's close.
void RunMessageBox(Display* display, int screen, double dotsPerInch, const std::string& title,
                   const std::string& message);

}  // namespace forms
