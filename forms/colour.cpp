/*
 * Packs three signed components into one colour value, refusing negative ones and capping large
 * ones.
 */
#include "forms/colour.h"

#include <algorithm>
#include <string>

#include "forms/error.h"

namespace forms {

Colour ComposeColour(std::int16_t red, std::int16_t green, std::int16_t blue) {
  if (red < 0 || green < 0 || blue < 0) {
    throw Error(kInvalidProcedureCall, "invalid colour (" + std::to_string(red) + ", " +
                                           std::to_string(green) + ", " + std::to_string(blue) +
                                           "): a component is negative");
  }
  // The cap keeps a component out of its neighbour's byte: (300, 1, 2) gives 255 + 256 + 131072 =
  // 131583.
  auto clamp = [](std::int16_t c) { return static_cast<Colour>(std::min<int>(c, 255)); };
  return clamp(red) | (clamp(green) << 8) | (clamp(blue) << 16);
}

}  // namespace forms
