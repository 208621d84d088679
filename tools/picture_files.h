#pragma once
// Encoders for the two Windows picture formats the launcher ships: 24-bit bitmaps and
// 16-colour icons.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/picture.h"

namespace tools {

using Bytes = std::vector<std::uint8_t>;

// An uncompressed 24-bit BMP, no colour table, rows stored bottom-up.
Bytes EncodeBmp24(const forms::Picture& picture);

// A 4-bit icon image: one palette index per pixel (rows from the top) and a mask
// (true = transparent), with a 16-entry colour table of 0x00RRGGBB values.
struct IndexedIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::vector<bool> transparent;
  std::array<std::uint32_t, 16> palette{};
};

// A one-image ICO file.
Bytes EncodeIco4(const IndexedIcon& icon);

// Writes the bytes to a file; returns false on any failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace tools
