// Feeds arbitrary bytes to the picture decoder that skin files reach: it either fails with the
// run time's error or gives a picture whose size and pixels agree.
#include <cstddef>
#include <cstdint>
#include <span>

#include "forms/error.h"
#include "forms/picture_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const forms::Picture picture = forms::DecodePicture({data, size}, "fuzz.bmp");
    const bool sane = picture.width > 0 && picture.height > 0 &&
                      picture.width <= forms::kMaxPictureSide &&
                      picture.height <= forms::kMaxPictureSide &&
                      picture.pixels.size() == static_cast<std::size_t>(picture.width) *
                                                   static_cast<std::size_t>(picture.height);
    if (!sane) __builtin_trap();
    for (std::uint32_t pixel : picture.pixels) {
      if (pixel > 0xFFFFFF) __builtin_trap();  // 0x00RRGGBB
    }
  } catch (const forms::Error&) {
  }
  return 0;
}
