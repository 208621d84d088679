#pragma once
#include <windows.h>

#include <exception>
#include <map>
#include <string>

#include "forms/backend.h"
#include "forms/picture.h"

namespace forms {

// The forms run time on Win32: one popup window with a frame of our own, painted from a back
// buffer. Handlers run inside the window procedure; a failure they raise is carried out of it
// and raised again from RunMessageLoop, since C++ exceptions must not cross system frames.
class Win32Backend final : public Backend {
 public:
  // Throws Error when the window class cannot be registered.
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  float TwipsPerPixelX() const override { return twipsPerPixelX_; }
  float TwipsPerPixelY() const override { return twipsPerPixelY_; }
  Text ProgramDirectory() const override;
  ByteFallback TextFallback() const override;
  void CreateFormWindow(Form& form) override;
  HWND WindowHandle() const override;
  void ShowFormWindow() override;
  void Invalidate(const Control& control) override;
  void RunMessageLoop() override;
  void Unload() override;
  void ShowMessageBox(const std::string& message) override;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  void OnNcPaint();
  void OnPaint();
  void OnButtonDown(int button, WPARAM wParam, LPARAM lParam);
  void OnButtonUp(int button, WPARAM wParam, LPARAM lParam);
  void OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam);
  void Repaint();
  HFONT FontFor(const Control& label);
  void WakeMessageLoop();
  void RethrowPending();

  HINSTANCE instance_ = nullptr;
  ATOM windowClass_ = 0;
  bool comInitialised_ = false;
  int dotsPerInchX_ = 96;
  int dotsPerInchY_ = 96;
  float twipsPerPixelX_ = 15.0f;
  float twipsPerPixelY_ = 15.0f;
  Form* form_ = nullptr;
  HWND window_ = nullptr;
  // Our own frame around the client area, in pixels.
  RECT insets_{};
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  HDC bufferDc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ oldBuffer_ = nullptr;
  HFONT font_ = nullptr;
  std::string fontKey_;
  bool dirty_ = true;
  bool unloaded_ = false;
  std::exception_ptr pending_;
};

}  // namespace forms
