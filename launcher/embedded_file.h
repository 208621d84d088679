#pragma once
// Files compiled into the program (see cmake/embed_files.cmake).
#include <cstddef>
#include <span>

struct EmbeddedFile {
  const char* name;  // without a directory: "top.bmp"
  const unsigned char* data;
  std::size_t size;
};

// The files of launcher/pictures.
std::span<const EmbeddedFile> BuiltInPictureFiles();
