#pragma once
#include <string>

#include "forms/picture.h"
#include "forms/picture_loader.h"
#include "forms/platform_api.h"
#include "forms/text.h"

namespace forms {

class Control;
class Form;

// What one platform gives the run time: a window for the form, its input and its drawing.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual float TwipsPerPixelX() const = 0;
  virtual float TwipsPerPixelY() const = 0;
  // The directory of the running executable, without a trailing separator.
  virtual Text ProgramDirectory() const = 0;
  // Bytes of a text file that are not UTF-8 are taken one by one through this.
  virtual ByteFallback TextFallback() const = 0;
  // Reads a picture file; the portable loader serves every platform.
  virtual PicturePtr LoadPicture(const Text& path) { return LoadPictureFile(EncodeUtf8(path)); }

  // Builds the form's window, hidden; from then on WindowHandle() is valid.
  virtual void CreateFormWindow(Form& form) = 0;
  virtual HWND WindowHandle() const = 0;
  virtual void ShowFormWindow() = 0;
  // A control's look changed: draw it again.
  virtual void Invalidate(const Control& control) = 0;
  // Delivers the window's events to the form until it is unloaded. Errors
  // raised by handlers propagate to the caller.
  virtual void RunMessageLoop() = 0;
  virtual void Unload() = 0;
  // Shows an untrapped failure and returns when the user has dismissed it.
  virtual void ShowMessageBox(const std::string& message) = 0;
};

}  // namespace forms
