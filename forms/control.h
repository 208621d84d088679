#pragma once
#include <string>

#include "forms/layout.h"

namespace forms {

class Form;

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool Contains(int x, int y) const {
    return x >= left && y >= top && x < left + width && y < top + height;
  }
};

// An image or label control of a form. Changes are reported to the owning form for redrawing.
class Control {
 public:
  Control(Form& owner, const ControlLayout& layout, float twipsPerPixelX, float twipsPerPixelY);

  const std::string& Name() const { return name_; }
  ControlKind Kind() const { return kind_; }
  // Place and size in client pixels.
  const PixelRect& Rect() const { return rect_; }

  const PicturePtr& Picture() const { return picture_; }
  // The control takes the picture's size and keeps its top-left corner.
  void SetPicture(PicturePtr picture);

  const Text& Caption() const { return text_; }
  void SetCaption(const Text& text);
  Colour ForeColour() const { return foreColour_; }
  void SetForeColour(Colour colour);
  const FontSpec& Font() const { return font_; }

 private:
  Form& owner_;
  std::string name_;
  ControlKind kind_;
  PixelRect rect_;
  PicturePtr picture_;
  Text text_;
  Colour foreColour_;
  FontSpec font_;
};

}  // namespace forms
