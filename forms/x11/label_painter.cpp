#include "forms/x11/label_painter.h"

#include <algorithm>
#include <string>

namespace forms {

LabelPainter::LabelPainter(double dotsPerInch) : dotsPerInch_(dotsPerInch) {}

LabelPainter::~LabelPainter() {
  if (font_) pango_font_description_free(font_);
}

PangoFontDescription* LabelPainter::FontFor(const FontSpec& wanted) {
  if (font_ && wanted.face == fontSpec_.face && wanted.points == fontSpec_.points &&
      wanted.weight == fontSpec_.weight && wanted.italic == fontSpec_.italic) {
    return font_;
  }
  if (font_) pango_font_description_free(font_);
  font_ = pango_font_description_new();
  // Ask for the face by name and let fontconfig substitute a sans where it is missing.
  const std::string families = wanted.face + ",Sans";
  pango_font_description_set_family(font_, families.c_str());
  pango_font_description_set_size(font_, wanted.points * PANGO_SCALE);
  pango_font_description_set_weight(font_, static_cast<PangoWeight>(wanted.weight));
  pango_font_description_set_style(font_, wanted.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  fontSpec_ = wanted;
  return font_;
}

void LabelPainter::StartFontSetUp() { pango_cairo_font_map_get_default(); }

void LabelPainter::Paint(cairo_t* cr, const Control& label) {
  const PixelRect& r = label.Rect();
  // Pango lays out all of a text, however little of it shows. A character that shows takes at
  // least a pixel of a line, and a line at least a row, so no more than this can show.
  const std::size_t fits = static_cast<std::size_t>(std::max(r.width, 1)) *
                           static_cast<std::size_t>(std::max(r.height, 1));
  const Text& caption = label.Caption();
  const std::string text = EncodeUtf8(caption.size() > fits ? caption.substr(0, fits) : caption);
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.width, r.height);
  cairo_clip(cr);
  cairo_move_to(cr, r.left, r.top);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), dotsPerInch_);
  pango_layout_context_changed(layout);
  pango_layout_set_font_description(layout, FontFor(label.Font()));
  pango_layout_set_width(layout, r.width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

  const Colour c = label.ForeColour();
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
}

}  // namespace forms
