#pragma once
#include <X11/Xlib.h>
#include <cairo.h>

#include <map>
#include <memory>
#include <optional>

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
  bool dirty_ = true;
  bool unloaded_ = false;
  std::unique_ptr<LabelPainter> labelPainter_;
  std::map<PicturePtr, cairo_surface_t*> pictureSurfaces_;
};

}  // namespace forms
