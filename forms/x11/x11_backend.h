#pragma once
#include <X11/Xlib.h>
#include <cairo.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "forms/backend.h"
#include "forms/native_window.h"
#include "forms/picture.h"

namespace forms {

class LabelPainter;

// The forms run time on X11: one top-level window painted from a back buffer.
class X11Backend final : public Backend, public NativeWindow {
 public:
  // Throws Error when no display can be opened.
  X11Backend();
  ~X11Backend() override;
  X11Backend(const X11Backend&) = delete;
  X11Backend& operator=(const X11Backend&) = delete;

  // Backend
  float TwipsPerPixelX() const override { return twipsPerPixel_; }
  float TwipsPerPixelY() const override { return twipsPerPixel_; }
  Text ProgramDirectory() const override;
  ByteFallback TextFallback() const override { return Latin1Byte; }
  void CreateFormWindow(Form& form) override;
  HWND WindowHandle() const override;
  void ShowFormWindow() override;
  void Invalidate(const Control& control) override;
  void RunMessageLoop() override;
  void Unload() override;
  void ShowMessageBox(const std::string& message) override;

  // NativeWindow
  void ApplyShape(const std::optional<Shape>& shape) override;
  void ReleasePointer() override;
  void BeginMove() override;

 private:
  struct Geometry {
    int outerWidth, outerHeight, clientLeft, clientTop, clientWidth, clientHeight;
  };
  // The press whose handlers are running: a move starts from it.
  struct Press {
    unsigned int button = 0;
    int rootX = 0;
    int rootY = 0;
  };
  // A window move in progress: carried out by the window manager, or by us without one.
  struct Move {
    enum class Mode { kNone, kWindowManager, kOwn };
    Mode mode = Mode::kNone;
    unsigned int button = 0;
    int pressRootX = 0;
    int pressRootY = 0;
    int windowX = 0;  // the window's root position at the press
    int windowY = 0;
  };
  void QueryShapeExtension();
  bool WindowManagerMoves();
  // A 32-bit list property of `type`; nullopt when absent or when the window is gone.
  std::optional<std::vector<unsigned long>> ReadLongs(Window window, Atom property, Atom type);
  void SendMoveResize(long action);
  void FollowPointer(int rootX, int rootY);
  void EndOwnMove(int rootX, int rootY);
  // Pointer events that a move in progress takes; true when the event was taken.
  bool MoveTakes(XEvent& event);
  void ReadScreenResolution();
  void PlaceCentred(int width, int height, int& x, int& y) const;
  void SetWindowProperties();
  void Repaint();
  void Dispatch(XEvent& event);
  cairo_surface_t* SurfaceFor(const PicturePtr& picture);

  Display* display_ = nullptr;
  int screen_ = 0;
  float twipsPerPixel_ = 15.0f;
  double dotsPerInch_ = 96.0;
  Form* form_ = nullptr;
  Window window_ = 0;
  Pixmap buffer_ = 0;
  cairo_surface_t* bufferSurface_ = nullptr;
  Geometry geometry_{};
  Atom wmDeleteWindow_ = 0;
  bool hasShape_ = false;
  bool hasInputShape_ = false;
  std::optional<Press> press_;
  Move move_;
  bool dirty_ = true;
  bool unloaded_ = false;
  std::unique_ptr<LabelPainter> labelPainter_;
  std::map<PicturePtr, cairo_surface_t*> pictureSurfaces_;
};

}  // namespace forms
