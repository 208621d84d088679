/*
 * Finds image files compiled into the program by exact, case-sensitive name and decodes them into
 * pictures or the window icon, passing the decoder a "(built in)" label in place of a path.
 */
#include "launcher/built_in_pictures.h"

#include <string>

#include "forms/error.h"
#include "forms/icon_decoder.h"
#include "forms/picture_decoder.h"
#include "launcher/embedded_file.h"

namespace {

std::span<const std::uint8_t> BytesOf(std::string_view fileName) {
  for (const EmbeddedFile& file : BuiltInPictureFiles()) {
    // The span points into the embedded array; nothing is copied.
    if (fileName == file.name) return {file.data, file.size};
  }
  throw forms::Error(forms::kFileNotFound, "no built-in picture " + std::string(fileName));
}

std::string BuiltInName(std::string_view fileName) { return "(built in) " + std::string(fileName); }

}  // namespace

forms::PicturePtr BuiltInPicture(std::string_view fileName) {
  return std::make_shared<const forms::Picture>(
      forms::DecodePicture(BytesOf(fileName), BuiltInName(fileName)));
}

forms::IconImage BuiltInIcon() {
  return forms::DecodeIcon(BytesOf("kaldu.ico"), BuiltInName("kaldu.ico"));
}
