#include "forms/control.h"

#include <cmath>

#include "forms/form.h"

namespace forms {
namespace {

// Layout places never fail: a screen without a usable scale is laid out as at 96 dpi.
int TwipsToPixels(int twips, float twipsPerPixel) {
  const double scale = (std::isfinite(twipsPerPixel) && twipsPerPixel > 0) ? twipsPerPixel : 15.0;
  return static_cast<int>(std::nearbyint(twips / scale));
}

}  // namespace

Control::Control(Form& owner, const ControlLayout& layout, float twipsPerPixelX,
                 float twipsPerPixelY)
    : owner_(owner),
      name_(layout.name),
      kind_(layout.kind),
      rect_{TwipsToPixels(layout.left, twipsPerPixelX), TwipsToPixels(layout.top, twipsPerPixelY),
            TwipsToPixels(layout.width, twipsPerPixelX),
            TwipsToPixels(layout.height, twipsPerPixelY)},
      picture_(layout.picture),
      text_(layout.text),
      foreColour_(layout.foreColour),
      font_(layout.font) {
  // An image control shows its picture at the picture's own size.
  if (kind_ == ControlKind::kImage && picture_) {
    rect_.width = picture_->width;
    rect_.height = picture_->height;
  }
}

void Control::SetPicture(PicturePtr picture) {
  picture_ = std::move(picture);
  rect_.width = picture_ ? picture_->width : 0;
  rect_.height = picture_ ? picture_->height : 0;
  owner_.ControlChanged(*this);
}

void Control::SetCaption(const Text& text) {
  text_ = text;
  owner_.ControlChanged(*this);
}

void Control::SetForeColour(Colour colour) {
  foreColour_ = colour;
  owner_.ControlChanged(*this);
}

}  // namespace forms
