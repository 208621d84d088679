#pragma once
// Turns the bytes of a picture file into a picture.
#include <cstdint>
#include <span>
#include <string>

#include "forms/picture.h"

namespace forms {

// A picture may be at most this many pixels wide and high.
inline constexpr int kMaxPictureSide = 16384;

// Decodes a Windows bitmap (BMP): 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or with
// bit fields, rows bottom-up or top-down. Anything else, a truncated file, or a header that
// claims more than kMaxPictureSide pixels on a side fails with kInvalidPicture; `name` names
// the file in the message.
Picture DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace forms
