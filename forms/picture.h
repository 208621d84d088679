#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace forms {

// A decoded picture: rows from the top, each pixel 0x00RRGGBB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

using PicturePtr = std::shared_ptr<const Picture>;

}  // namespace forms
