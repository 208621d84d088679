#include "forms/program.h"

#include <windows.h>

#include "forms/error.h"
#include "forms/win32/win32_backend.h"

namespace forms {

int RunProgram(const FormFactory& makeStartupForm) {
  std::unique_ptr<Win32Backend> backend;
  try {
    backend = std::make_unique<Win32Backend>();
  } catch (const Error& e) {
    // Without a window class there is still the system's own message box.
    const Text text = DecodeUtf8(e.what());
    MessageBoxW(nullptr, std::wstring(text.begin(), text.end()).c_str(), L"K.A.L.D.U.",
                MB_OK | MB_ICONERROR);
    return 1;
  }
  return RunStartupForm(*backend, makeStartupForm);
}

}  // namespace forms
