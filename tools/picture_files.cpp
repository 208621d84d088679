/*
 * Serialises pictures into complete BMP and ICO files in memory, then writes such bytes to disk.
 * Both encoders work out row strides and total sizes first, because the headers that state them
 * come before the pixels. They share the bitmap info header and the little-endian Put helpers, so
 * the layout does not depend on the host's byte order.
 */
#include "tools/picture_files.h"

#include <fstream>

namespace tools {
namespace {

// Low byte first: 0x1234 is stored as 34 12.
void Put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// BITMAPINFOHEADER of an uncompressed bitmap.
void PutInfoHeader(Bytes& out, int width, int height, unsigned bitCount, std::uint32_t imageSize) {
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);  // planes
  Put16(out, bitCount);
  Put32(out, 0);  // BI_RGB
  Put32(out, imageSize);
  Put32(out, 0);  // pixels per metre: unspecified
  Put32(out, 0);
  Put32(out, 0);  // colours used: all the depth allows
  Put32(out, 0);
}

}  // namespace

Bytes EncodeBmp24(const forms::Picture& picture) {
  // Rows are padded to a multiple of four bytes: a width of 99 needs 297 bytes and takes 300.
  const std::uint32_t stride = (static_cast<std::uint32_t>(picture.width) * 3 + 3) & ~3u;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(picture.height);
  constexpr std::uint32_t kPixelOffset = 14 + 40;
  Bytes out;
  out.reserve(kPixelOffset + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, kPixelOffset + imageSize);
  Put32(out, 0);
  Put32(out, kPixelOffset);
  PutInfoHeader(out, picture.width, picture.height, 24, imageSize);
  // A positive height in the header means the bottom row comes first.
  for (int y = picture.height - 1; y >= 0; --y) {
    const std::size_t rowStart = out.size();
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t p = picture.At(x, y);
      // Blue, green, red: the low byte of 0x00RRGGBB goes first.
      out.push_back(static_cast<std::uint8_t>(p & 0xFF));
      out.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));
      out.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF));
    }
    while (out.size() - rowStart < stride) out.push_back(0);
  }
  return out;
}

Bytes EncodeIco4(const IndexedIcon& icon) {
  // Both strides round up to whole 32-bit words: a width of 32 gives 16 bytes of colour and 4 of
  // mask per row.
  const std::uint32_t colourStride = ((static_cast<std::uint32_t>(icon.width) * 4 + 31) / 32) * 4;
  const std::uint32_t maskStride = ((static_cast<std::uint32_t>(icon.width) + 31) / 32) * 4;
  const std::uint32_t height = static_cast<std::uint32_t>(icon.height);
  const std::uint32_t bitsSize = (colourStride + maskStride) * height;
  const std::uint32_t imageSize = 40 + 16 * 4 + bitsSize;
  constexpr std::uint32_t kImageOffset = 6 + 16;

  Bytes out;
  // ICONDIR and its one entry.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  // Width and height get one byte each; 256 wraps to 0, which is how the format writes 256.
  out.push_back(static_cast<std::uint8_t>(icon.width));
  out.push_back(static_cast<std::uint8_t>(icon.height));
  out.push_back(16);  // colours
  out.push_back(0);
  Put16(out, 1);  // planes
  Put16(out, 4);  // bits per pixel
  // Must equal the bytes appended from the info header on: 40 of header, 64 of palette, then both
  // sets of rows.
  Put32(out, imageSize);
  Put32(out, kImageOffset);

  // The image: a bitmap of twice the height (colour rows, then mask rows).
  PutInfoHeader(out, icon.width, icon.height * 2, 4, bitsSize);
  for (std::uint32_t c : icon.palette) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
    out.push_back(0);
  }
  for (int y = icon.height - 1; y >= 0; --y) {
    Bytes row(colourStride, 0);
    for (int x = 0; x < icon.width; ++x) {
      // Masking to four bits keeps a large index from spilling into the neighbouring pixel's half
      // of the byte.
      const std::uint8_t index = icon.indices[static_cast<std::size_t>(y) * icon.width + x] & 0x0F;
      // The left pixel of each pair takes the high half: x = 4 goes to the top of byte 2, x = 5 to
      // its bottom.
      row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = icon.height - 1; y >= 0; --y) {
    Bytes row(maskStride, 0);
    for (int x = 0; x < icon.width; ++x) {
      if (icon.transparent[static_cast<std::size_t>(y) * icon.width + x]) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the state returned
  // below.
  file.close();
  return static_cast<bool>(file);
}

}  // namespace tools
