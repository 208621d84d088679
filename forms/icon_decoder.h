#pragma once
// Turns the bytes of an icon file into a window icon.
#include <cstdint>
#include <span>
#include <string>

#include "forms/layout.h"

namespace forms {

// The first image of a Windows icon (ICO) file with 1, 4 or 8 bits per pixel and its
// transparency mask: a mask bit of 1 gives alpha 0, every other pixel is opaque.
// Anything else fails with kInvalidPicture; `name` names the file in the message.
IconImage DecodeIcon(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace forms
