/*
 * Builds the start-up form and runs it, turning a forms error during construction into exit status
 * 1.
 */
#include "forms/program.h"

#include "forms/error.h"

namespace forms {

int RunStartupForm(Backend& backend, const FormFactory& makeStartupForm) {
  // Declared before the form so that it outlives it.
  Runtime runtime(backend);
  std::unique_ptr<Form> form;
  try {
    form = makeStartupForm(runtime);
  } catch (const Error& e) {
    runtime.ReportUntrapped(e.what());
    return 1;
  }
  return runtime.Run(*form);
}

}  // namespace forms
