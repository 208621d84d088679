#include "forms/x11/win32_api.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace forms {

struct RegionObject {
  Shape shape;
  bool empty = true;
  NativeWindow* owner = nullptr;  // set once a window has taken the region
};

namespace {

// The process's table of graphics objects and windows, as the system keeps it on Windows.
struct ObjectTable {
  std::set<RegionObject*> regions;
  std::vector<NativeWindow*> windows;
  // Like the system at process exit, frees what the program left (a start that failed after
  // making a region).
  ~ObjectTable() {
    for (RegionObject* region : regions) delete region;
  }
};

ObjectTable& Table() {
  static ObjectTable table;
  return table;
}

HRGN NewRegion(Shape::Kind kind, int left, int top, int right, int bottom) {
  auto* region = new RegionObject;
  // Like GDI, a region's rectangle is normalised; one without area is empty.
  region->shape = {kind, std::min(left, right), std::min(top, bottom), std::max(left, right),
                   std::max(top, bottom)};
  region->empty =
      region->shape.left == region->shape.right || region->shape.top == region->shape.bottom;
  Table().regions.insert(region);
  return region;
}

bool IsLive(HRGN region) { return region && Table().regions.count(region) != 0; }

bool IsRegistered(NativeWindow* window) {
  const auto& w = Table().windows;
  return std::find(w.begin(), w.end(), window) != w.end();
}

void FreeRegion(RegionObject* region) {
  Table().regions.erase(region);
  delete region;
}

// The region a window owns, if any.
RegionObject* RegionOf(NativeWindow* window) {
  for (RegionObject* region : Table().regions) {
    if (region->owner == window) return region;
  }
  return nullptr;
}

}  // namespace

int LiveRegionCount() { return static_cast<int>(Table().regions.size()); }

void RegisterNativeWindow(NativeWindow* window) { Table().windows.push_back(window); }

void UnregisterNativeWindow(NativeWindow* window) {
  auto& w = Table().windows;
  w.erase(std::remove(w.begin(), w.end(), window), w.end());
  // A window's region lives as long as the window.
  if (RegionObject* region = RegionOf(window)) FreeRegion(region);
}

}  // namespace forms

using forms::RegionObject;
using forms::Shape;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return forms::NewRegion(Shape::Kind::kRectangle, left, top, right, bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return forms::NewRegion(Shape::Kind::kEllipse, left, top, right, bottom);
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  // Only the copy is needed; other modes are not part of this layer. A window's region is the
  // system's and is not changed.
  if (mode != RGN_COPY || !forms::IsLive(destination) || !forms::IsLive(source1) ||
      destination->owner) {
    return 0;
  }
  (void)source2;
  destination->shape = source1->shape;
  destination->empty = source1->empty;
  return destination->empty ? NULLREGION : SIMPLEREGION;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* region = static_cast<RegionObject*>(object);
  // A window's region is freed with the window, never by its former holder.
  if (!forms::IsLive(region) || region->owner) return 0;
  forms::FreeRegion(region);
  return 1;
}

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
  (void)redraw;  // the window always shows its new shape at once
  if (!window || !forms::IsRegistered(window)) return 0;
  if (region && (!forms::IsLive(region) || region->owner)) return 0;
  std::optional<Shape> shape;
  if (region) {
    shape = region->empty ? Shape{Shape::Kind::kRectangle, 0, 0, 0, 0} : region->shape;
  }
  // The window owns the new region from here and frees the one it had.
  if (RegionObject* previous = forms::RegionOf(window)) forms::FreeRegion(previous);
  if (region) region->owner = window;
  window->ApplyShape(shape);
  return 1;
}

BOOL ReleaseCapture() {
  for (forms::NativeWindow* w : forms::Table().windows) w->ReleasePointer();
  return 1;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (window && message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) window->BeginMove();
  return 0;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand) {
  (void)owner;
  (void)verb;
  (void)parameters;
  (void)directory;
  (void)showCommand;
  std::string target = file ? file : "";
  // A leading '-' would be taken for an option; "./" names the same file.
  if (!target.empty() && target[0] == '-') target = "./" + target;

  const pid_t child = fork();
  if (child < 0) return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(0));
  if (child == 0) {
    // The opener runs in a session of its own, reparented to init, so it
    // outlives the launcher and leaves no zombie behind.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    char opener[] = "xdg-open";
    char* argv[] = {opener, target.data(), nullptr};
    execvp(opener, argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Like the shell call, a value above 32 means the opener was started.
  const bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(started ? 42 : 31));
}
