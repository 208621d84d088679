/*
 * Decodes the first image of an icon file into top-down ARGB pixels. DecodeIcon checks the
 * headers, works out where the palette, colour rows and mask rows begin, then combines a palette
 * colour and a mask bit for each pixel. Its file reads go through a bounds-checked Reader, so a
 * table or row that runs past the end fails when it is reached.
 */
#include "forms/icon_decoder.h"

#include "forms/error.h"

namespace forms {
namespace {

Error Invalid(const std::string& name, const std::string& reason) {
  return Error(kInvalidPicture, "invalid icon " + name + ": " + reason);
}

// Little-endian reads that fail past the end of the file.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  std::uint32_t U8(std::size_t at) const {
    if (at >= bytes_.size()) throw Invalid(name_, "the file is truncated");
    return bytes_[at];
  }
  std::uint32_t U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }

 private:
  std::span<const std::uint8_t> bytes_;
  const std::string& name_;
};

}  // namespace

IconImage DecodeIcon(std::span<const std::uint8_t> bytes, const std::string& name) {
  const Reader in(bytes, name);
  if (in.U16(0) != 0 || in.U16(2) != 1 || in.U16(4) == 0) throw Invalid(name, "not an icon file");
  // The directory follows a 6-byte file header, and byte 12 of its first entry holds the image's
  // offset. Later entries are ignored.
  const std::size_t image = in.U32(6 + 12);

  // The image is a bitmap of twice the icon's height: colour rows, then mask rows, bottom-up.
  const std::uint32_t headerSize = in.U32(image);
  const int width = static_cast<int>(in.U32(image + 4));
  const int doubleHeight = static_cast<int>(in.U32(image + 8));
  const std::uint32_t bitCount = in.U16(image + 14);
  const std::uint32_t compression = in.U32(image + 16);
  std::uint32_t coloursUsed = in.U32(image + 32);
  if (headerSize < 40 || width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight > 512 ||
      doubleHeight % 2 != 0 || compression != 0 ||
      (bitCount != 1 && bitCount != 4 && bitCount != 8)) {
    throw Invalid(name, "only 1, 4 and 8 bit uncompressed icon images are supported");
  }
  const int height = doubleHeight / 2;
  const std::uint32_t paletteSize = 1u << bitCount;
  // Zero means a full palette. The count also fixes where the colour rows start, so it must be
  // settled before the offsets below.
  if (coloursUsed == 0 || coloursUsed > paletteSize) coloursUsed = paletteSize;
  const std::size_t palette = image + headerSize;
  // Rows are padded to 4 bytes: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8.
  const std::size_t colourStride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
  const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  const std::size_t colours = palette + 4 * static_cast<std::size_t>(coloursUsed);
  const std::size_t mask = colours + colourStride * height;

  IconImage icon;
  icon.width = width;
  icon.height = height;
  icon.argb.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
      const std::uint32_t byte = in.U8(colours + row * colourStride + bit / 8);
      // The leftmost pixel sits in the highest bits: at 4 bits, x = 1 gives bit 4 and shift 0, the
      // low half of the byte.
      const std::uint32_t index = (byte >> (8 - bitCount - bit % 8)) & (paletteSize - 1);
      // A short palette leaves some indices without an entry; this applies to masked-out pixels
      // too.
      if (index >= coloursUsed) throw Invalid(name, "a pixel lies outside the colour table");
      const std::size_t entry = palette + 4 * static_cast<std::size_t>(index);
      const std::uint32_t rgb = in.U8(entry + 2) << 16 | in.U8(entry + 1) << 8 | in.U8(entry);
      const bool transparent = (in.U8(mask + row * maskStride + x / 8) >> (7 - x % 8)) & 1;
      icon.argb[static_cast<std::size_t>(y) * width + x] = transparent ? 0 : 0xFF000000u | rgb;
    }
  }
  return icon;
}

}  // namespace forms
