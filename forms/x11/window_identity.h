#pragma once
#include <X11/Xlib.h>

#include <string>

namespace forms {

// Names a top-level window for window managers and task bars: WM_NAME, _NET_WM_NAME
// (in UTF-8) and WM_CLASS "kaldu", "Kaldu".
void SetWindowIdentity(Display* display, Window window, const std::string& title, Atom utf8String,
                       Atom netWmName);

}  // namespace forms
