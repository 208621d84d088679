#include "forms/picture_decoder.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "forms/error.h"

// Bitmaps only: the skin's files are bitmaps, and every other decoder would be code that
// outside files reach for no purpose.
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace forms {
namespace {

static_assert(STBI_MAX_DIMENSIONS == kMaxPictureSide);

std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

Error Invalid(const std::string& name, const std::string& reason) {
  return Error(kInvalidPicture, "invalid picture " + name + ": " + reason);
}

// The decoder reads zeros past the end of its input, so a file cut short would load as a
// picture with a black band; the header tells how many bytes the rows need.
void CheckComplete(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() < 30) throw Invalid(name, "truncated header");
  const std::uint32_t headerSize = Get32(bytes, 14);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = 0;
  if (headerSize == 12) {
    width = Get16(bytes, 18);
    height = Get16(bytes, 20);
    bitCount = Get16(bytes, 24);
  } else {
    if (bytes.size() < 34) throw Invalid(name, "truncated header");
    width = Get32(bytes, 18);
    const auto signedHeight = static_cast<std::int32_t>(Get32(bytes, 22));
    height = signedHeight < 0 ? -static_cast<std::int64_t>(signedHeight) : signedHeight;
    bitCount = Get16(bytes, 28);
    compression = Get32(bytes, 30);
  }
  if (compression != 0 && compression != 3)
    throw Invalid(name, "compressed bitmaps are not supported");
  const std::uint64_t stride = (width * bitCount + 31) / 32 * 4;
  const std::uint64_t needed = Get32(bytes, 10) + stride * height;
  if (bytes.size() < needed) throw Invalid(name, "the file is truncated");
}

// Uncompressed 24-bit bitmaps (the built-in pictures among them) are read row by row
// straight into the picture, several times faster than the general decoder. The caller has
// checked the size and that the file holds every row.
std::optional<Picture> DecodePlain24(std::span<const std::uint8_t> bytes) {
  const std::uint32_t headerSize = Get32(bytes, 14);
  if (headerSize < 40 || bytes.size() < 14 + 40) return std::nullopt;
  if (Get16(bytes, 26) != 1 || Get16(bytes, 28) != 24 || Get32(bytes, 30) != 0) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Get32(bytes, 18));
  const auto height = static_cast<std::int32_t>(Get32(bytes, 22));
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h =
      static_cast<std::size_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  const std::size_t stride = (w * 3 + 3) / 4 * 4;
  const std::size_t offset = Get32(bytes, 10);
  Picture picture;
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  picture.pixels.resize(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    // Rows are stored from the bottom up unless the height is negative.
    const std::size_t stored = height > 0 ? h - 1 - y : y;
    const std::uint8_t* src = bytes.data() + offset + stored * stride;
    std::uint32_t* dst = picture.pixels.data() + y * w;
    for (std::size_t x = 0; x < w; ++x, src += 3) {
      dst[x] = static_cast<std::uint32_t>(src[2]) << 16 | static_cast<std::uint32_t>(src[1]) << 8 |
               src[0];
    }
  }
  return picture;
}

}  // namespace

Picture DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.empty()) throw Invalid(name, "the file is empty");
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') throw Invalid(name, "not a bitmap");
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    throw Invalid(name, "the file is too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());

  // The header's size is checked before anything is allocated for the pixels.
  int width = 0;
  int height = 0;
  int channels = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    throw Invalid(name, stbi_failure_reason());
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h =
      static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  if (w == 0 || h == 0) throw Invalid(name, "the header claims no pixels");
  if (w > kMaxPictureSide || h > kMaxPictureSide) {
    throw Invalid(name, "the header claims " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels, more than " + std::to_string(kMaxPictureSide) + " on a side");
  }
  CheckComplete(bytes, name);
  if (auto direct = DecodePlain24(bytes)) return std::move(*direct);

  const std::unique_ptr<stbi_uc, void (*)(void*)> rgb(
      stbi_load_from_memory(data, length, &width, &height, &channels, 3), stbi_image_free);
  if (!rgb) throw Invalid(name, stbi_failure_reason());

  Picture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  picture.pixels.resize(count);
  const stbi_uc* p = rgb.get();
  for (std::size_t i = 0; i < count; ++i, p += 3) {
    picture.pixels[i] =
        static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
  return picture;
}

}  // namespace forms
