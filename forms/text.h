#pragma once
// Texts of the run time are UTF-16, as the forms model holds them.
#include <cstdint>
#include <string>
#include <string_view>

namespace forms {

using Text = std::u16string;

// Decodes bytes as UTF-8; a byte that does not start or continue a valid
// UTF-8 sequence is taken on its own through `fallback` (Latin-1 by default).
using ByteFallback = char16_t (*)(unsigned char);
char16_t Latin1Byte(unsigned char byte);
Text DecodeUtf8(std::string_view bytes, ByteFallback fallback = Latin1Byte);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string EncodeUtf8(const Text& text);

// Upper-cases every character that has a simple upper-case mapping
// (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic basics).
Text UpperCase(const Text& text);

}  // namespace forms
