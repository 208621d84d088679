#pragma once
#include <functional>
#include <memory>

#include "forms/form.h"

namespace forms {

using FormFactory = std::function<std::unique_ptr<Form>(Runtime&)>;

// Starts the platform's run time with the start-up form; returns the process's exit status.
int RunProgram(const FormFactory& makeStartupForm);

}  // namespace forms
