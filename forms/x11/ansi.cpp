/*
 * ANSI text here is simply UTF-8; unpaired surrogates become U+FFFD.
 */
#include "forms/ansi.h"

namespace forms {

std::string ToAnsi(const Text& text) { return EncodeUtf8(text); }

}  // namespace forms
