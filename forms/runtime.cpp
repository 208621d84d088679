/*
 * Drives a form from window creation through Load to the message loop, and passes file and message
 * requests on to the backend and the sequential reader.
 */
#include "forms/runtime.h"

#include <iostream>
#include <new>

#include "forms/error.h"
#include "forms/form.h"

namespace forms {

Runtime::Runtime(Backend& backend) : backend_(backend), files_(backend.TextFallback()) {}

int Runtime::Run(Form& form) {
  try {
    backend_.CreateFormWindow(form);
    form.RaiseLoad();
    // Load may unload the form; it then ends successfully without ever being shown.
    if (form.Unloaded()) return 0;
    backend_.ShowFormWindow();
    backend_.RunMessageLoop();
    return 0;
  } catch (const Error& e) {
    ReportUntrapped(e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    ReportUntrapped("out of memory");
    return 1;
  }
}

Text Runtime::LocalName(std::u16string_view backslashName) {
  Text name(backslashName);
#ifndef _WIN32
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
#endif
  return name;
}

void Runtime::OpenForInput(const Text& path, int fileNumber) {
  files_.Open(EncodeUtf8(path), fileNumber);
}

void Runtime::ReportUntrapped(const std::string& message) {
  // Flushed to stderr before the message box is requested.
  std::cerr << "kaldu: " << message << std::endl;
  backend_.ShowMessageBox(message);
}

}  // namespace forms
