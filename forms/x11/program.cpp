#include "forms/program.h"

#include <iostream>

#include "forms/error.h"
#include "forms/x11/x11_backend.h"

namespace forms {

int RunProgram(const FormFactory& makeStartupForm) {
  std::unique_ptr<X11Backend> backend;
  try {
    backend = std::make_unique<X11Backend>();
  } catch (const Error& e) {
    // Without a display the failure can only be told on stderr.
    std::cerr << "kaldu: " << e.what() << std::endl;
    return 1;
  }
  return RunStartupForm(*backend, makeStartupForm);
}

}  // namespace forms
