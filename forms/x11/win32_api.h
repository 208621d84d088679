#pragma once
// Our own implementation of the few Windows calls the launcher makes, for
// platforms without them. Same names, same argument order.
#include <cstdint>

#include "forms/native_window.h"

namespace forms {
struct RegionObject;
}

using HWND = forms::NativeWindow*;
using HRGN = forms::RegionObject*;
using HGDIOBJ = void*;
using HINSTANCE = void*;
using BOOL = int;
using INT = int;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCSTR = const char*;

// Macros as on Windows; other libraries (glib) define the same values the same way.
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

constexpr int RGN_COPY = 5;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr UINT WM_NCLBUTTONDOWN = 0xA1;
constexpr WPARAM HTCAPTION = 2;
constexpr INT SW_SHOWNORMAL = 1;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
// Fails for a region that a window owns.
BOOL DeleteObject(HGDIOBJ object);
// Takes ownership of the region: the window frees it when it gets another or is destroyed.
// Only registered windows take regions.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
BOOL ReleaseCapture();
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Opens `file` with the desktop's default action; the other arguments are accepted for form's sake.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

namespace forms {
// Regions made and not yet freed, the windows' own included: for tests and leak checks.
int LiveRegionCount();
// Windows register themselves so that ReleaseCapture reaches them.
void RegisterNativeWindow(NativeWindow* window);
void UnregisterNativeWindow(NativeWindow* window);
}  // namespace forms
