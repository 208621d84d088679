#pragma once
// Windows bitmap files for tests: writing small ones in several depths, and reading the
// 24-bit bottom-up ones the launcher ships, header checked field by field.
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testbmp {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // rows from the top, 0x00RRGGBB
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

inline void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline std::uint32_t Get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
inline std::uint32_t Get32(const std::string& b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

// A bitmap of 8 (a 256-grey colour table), 24 or 32 bits per pixel. `colour` gives each
// pixel; at 8 bits its blue byte is used as the grey index.
inline std::string Encode(int width, int height, int bits,
                          const std::function<std::uint32_t(int, int)>& colour,
                          bool topDown = false) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
  const std::uint32_t table = bits == 8 ? 256 * 4 : 0;
  const std::uint32_t offset = 54 + table;
  std::string out = "BM";
  Put32(out, offset + stride * height);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(topDown ? -height : height));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  for (int i = 0; i < 6; ++i) Put32(out, i == 1 ? stride * height : 0);
  for (std::uint32_t i = 0; i < table / 4; ++i) Put32(out, i * 0x010101u);
  for (int row = 0; row < height; ++row) {
    const int y = topDown ? row : height - 1 - row;
    std::string line;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      if (bits == 8) {
        line += static_cast<char>(c & 0xFF);
      } else {
        line += static_cast<char>(c & 0xFF);
        line += static_cast<char>((c >> 8) & 0xFF);
        line += static_cast<char>((c >> 16) & 0xFF);
        if (bits == 32) line += '\0';
      }
    }
    line.resize(stride, '\0');
    out += line;
  }
  return out;
}

inline std::string Solid(int width, int height, std::uint32_t rgb) {
  return Encode(width, height, 24, [rgb](int, int) { return rgb; });
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The pixels of an uncompressed 24-bit bitmap with no colour table, rows bottom-up;
// nullopt for any other kind.
inline std::optional<Pixels> ParseBottomUp24(const std::string& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  const auto width = static_cast<std::int32_t>(Get32(b, 18));
  const auto height = static_cast<std::int32_t>(Get32(b, 22));
  if (Get32(b, 10) != 54 || Get32(b, 14) != 40 || width <= 0 || height <= 0 || Get16(b, 26) != 1 ||
      Get16(b, 28) != 24 || Get32(b, 30) != 0 || Get32(b, 46) != 0) {
    return std::nullopt;
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  if (b.size() != 54 + stride * height || Get32(b, 2) != b.size()) return std::nullopt;
  Pixels p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const std::size_t row = 54 + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t at = row + 3 * static_cast<std::size_t>(x);
      p.rgb[static_cast<std::size_t>(y) * width + x] = static_cast<unsigned char>(b[at + 2]) << 16 |
                                                       static_cast<unsigned char>(b[at + 1]) << 8 |
                                                       static_cast<unsigned char>(b[at]);
    }
  }
  return p;
}

}  // namespace testbmp
