#pragma once
#include <cstdint>
#include <string_view>

#include "forms/backend.h"
#include "forms/picture.h"
#include "forms/sequential_input.h"
#include "forms/text.h"

namespace forms {

class Form;

// The services a form's handlers call: the program directory, the screen, files, pictures.
class Runtime {
 public:
  explicit Runtime(Backend& backend);

  // Builds the form's window, raises Load, shows the window and runs it until
  // it is unloaded. An untrapped failure is shown in a message box; returns the exit status.
  int Run(Form& form);

  Backend& GetBackend() { return backend_; }

  Text AppPath() const { return backend_.ProgramDirectory(); }
  // A name written with backslashes ("\\skin\\top.bmp") in this platform's separators.
  static Text LocalName(std::u16string_view backslashName);
  float TwipsPerPixelX() const { return backend_.TwipsPerPixelX(); }
  float TwipsPerPixelY() const { return backend_.TwipsPerPixelY(); }
  HWND WindowHandle() const { return backend_.WindowHandle(); }

  // Fails with forms::Error when the file cannot be loaded as a picture.
  PicturePtr LoadPicture(const Text& path) { return backend_.LoadPicture(path); }

  void OpenForInput(const Text& path, int fileNumber);
  void InputText(int fileNumber, Text& target) { files_.InputText(fileNumber, target); }
  void InputInteger(int fileNumber, std::int16_t& target) {
    files_.InputInteger(fileNumber, target);
  }
  void Close(int fileNumber) { files_.Close(fileNumber); }
  bool IsOpen(int fileNumber) const { return files_.IsOpen(fileNumber); }

  // Writes the failure to stderr and shows it in a message box.
  void ReportUntrapped(const std::string& message);

 private:
  Backend& backend_;
  SequentialInput files_;
};

}  // namespace forms
