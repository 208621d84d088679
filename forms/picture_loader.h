#pragma once
// Loads picture files for the forms run time.
#include <string>

#include "forms/picture.h"

namespace forms {

// Files larger than this are not read: the largest bitmap the decoder takes (32 bits per
// pixel, kMaxPictureSide on both sides) fits with room to spare.
inline constexpr std::uint64_t kMaxPictureFileBytes = 1100ull * 1024 * 1024;

// Reads and decodes a picture file (see DecodePicture for the kinds that load). Only a
// regular file is read: a missing file fails with kFileNotFound, a directory, FIFO, device or
// a file that is not a picture with kInvalidPicture, a read error with kPathFileAccessError.
// Opening never blocks. Every message names the file.
PicturePtr LoadPictureFile(const std::string& utf8Path);

}  // namespace forms
