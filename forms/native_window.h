#pragma once
// What our own Windows layer needs of a back end's window.
#include <optional>

namespace forms {

// A window shape: the ellipse inscribed in a rectangle, or the rectangle itself, in pixels
// from the window's outer top-left corner; right and bottom edges exclusive.
struct Shape {
  enum class Kind { kRectangle, kEllipse };
  Kind kind = Kind::kRectangle;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // The window shows and takes input only inside the shape; none means unshaped.
  virtual void ApplyShape(const std::optional<Shape>& shape) = 0;
  // Lets go of any pointer grab the window holds.
  virtual void ReleasePointer() = 0;
  // A left press on the title bar: the window moves with the pointer until the button is up.
  virtual void BeginMove() = 0;
};

}  // namespace forms
