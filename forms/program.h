#pragma once
#include <functional>
#include <memory>

#include "forms/form.h"

namespace forms {

using FormFactory = std::function<std::unique_ptr<Form>(Runtime&)>;

// Starts the platform's run time with the start-up form; returns the process's exit status.
int RunProgram(const FormFactory& makeStartupForm);

// Builds the start-up form on `backend` and runs it to its end; the part of RunProgram that
// is the same on every platform.
int RunStartupForm(Backend& backend, const FormFactory& makeStartupForm);

}  // namespace forms
