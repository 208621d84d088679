#pragma once
// A window's stored layout: its settings and controls, front to back.
#include <string>
#include <vector>

#include "forms/colour.h"
#include "forms/picture.h"
#include "forms/text.h"

namespace forms {

enum class ControlKind { kImage, kLabel };

struct FontSpec {
  std::string face;
  int points = 8;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeThrough = false;
  int charset = 0;
};

// Places and sizes in twips.
struct ControlLayout {
  std::string name;
  ControlKind kind = ControlKind::kImage;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  PicturePtr picture;  // images: the built-in picture, if any
  Text text;           // labels
  Colour foreColour = kBlack;
  FontSpec font;
};

// A 32 x 32 window icon, each pixel 0xAARRGGBB (alpha 0 where transparent).
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

struct WindowLayout {
  std::string name;
  Text caption;
  Colour backColour = kWhite;
  int clientWidth = 0;  // twips
  int clientHeight = 0;
  int clientLeft = 0;  // offset of the client area from the outer corner, twips
  int clientTop = 0;
  int frameRight = 0;  // frame beyond the client area, twips
  int frameBottom = 0;
  bool centreOnScreen = true;
  std::vector<ControlLayout> controls;  // front to back
  IconImage icon;
};

}  // namespace forms
