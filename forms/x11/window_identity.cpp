/*
 * Writes the title both as WM_NAME and as UTF-8 _NET_WM_NAME, then the class; flushing is left to
 * the caller.
 */
#include "forms/x11/window_identity.h"

#include <X11/Xutil.h>

namespace forms {

void SetWindowIdentity(Display* display, Window window, const std::string& title, Atom utf8String,
                       Atom netWmName) {
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XClassHint* classHint = XAllocClassHint();
  // XClassHint takes non-const pointers; XFree below releases only the struct, not these arrays.
  char resName[] = "kaldu";
  char resClass[] = "Kaldu";
  classHint->res_name = resName;
  classHint->res_class = resClass;
  XSetClassHint(display, window, classHint);
  XFree(classHint);
}

}  // namespace forms
