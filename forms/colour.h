#pragma once
#include <cstdint>

namespace forms {

// 24-bit colour packed as red + 256 * green + 65536 * blue.
using Colour = std::uint32_t;

constexpr Colour kWhite = 0x00FFFFFF;
constexpr Colour kBlack = 0x00000000;

constexpr int RedOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

// A component above 255 counts as 255; a negative component fails the
// composition (Error kInvalidProcedureCall), since no colour it could stand for is obvious.
Colour ComposeColour(std::int16_t red, std::int16_t green, std::int16_t blue);

}  // namespace forms
