#pragma once
#include <string>

#include "forms/text.h"

namespace forms {

// A text in the system's ANSI code page, for the "A" Windows calls.
// Where there is no code page (X11), the system's text encoding is UTF-8.
std::string ToAnsi(const Text& text);

}  // namespace forms
