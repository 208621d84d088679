#pragma once
#include <cairo.h>
#include <pango/pangocairo.h>

#include "forms/control.h"

namespace forms {

// Draws a label: each line centred in the label's width, lines wider than it
// broken at blanks, transparent background, clipped to the label.
class LabelPainter {
 public:
  explicit LabelPainter(double dotsPerInch);
  ~LabelPainter();
  LabelPainter(const LabelPainter&) = delete;
  LabelPainter& operator=(const LabelPainter&) = delete;

  void Paint(cairo_t* cr, const Control& label);

  // Fontconfig reads its configuration in a thread of its own once the font map exists; started
  // first thing, that overlaps the connection to the server and the window's set-up.
  static void StartFontSetUp();

 private:
  PangoFontDescription* FontFor(const FontSpec& wanted);

  double dotsPerInch_;
  PangoFontDescription* font_ = nullptr;
  FontSpec fontSpec_;
};

}  // namespace forms
