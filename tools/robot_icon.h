#pragma once
// The window icon: a robot on a bowl-shaped base, drawn pixel by pixel.
#include "tools/picture_files.h"

namespace tools {

// The 16 standard colours, in colour-table order.
inline constexpr std::array<std::uint32_t, 16> kStandardColours = {
    0x000000,  // black
    0x800000,  // maroon
    0x008000,  // green
    0x808000,  // olive
    0x000080,  // navy
    0x800080,  // purple
    0x008080,  // teal
    0xC0C0C0,  // silver
    0x808080,  // gray
    0xFF0000,  // red
    0x00FF00,  // lime
    0xFFFF00,  // yellow
    0x0000FF,  // blue
    0xFF00FF,  // fuchsia
    0x00FFFF,  // aqua
    0xFFFFFF,  // white
};

// 32 x 32; transparent pixels carry index 0.
IndexedIcon RobotIcon();

}  // namespace tools
