/*
 * Division and integer conversion that turn floating-point failures into forms errors instead of
 * returning infinities, NaNs or wrapped values.
 */
#include "forms/numeric.h"

#include <cfenv>
#include <cmath>

#include "forms/error.h"

namespace forms {

double DivideChecked(double a, double b) {
  // volatile keeps the compiler from folding the division away from the status test.
  volatile double num = a;
  volatile double den = b;
  // The status flags are sticky, so one left by earlier arithmetic would be blamed on this
  // division.
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double quotient = num / den;
  const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (raised & FE_DIVBYZERO) throw Error(kDivisionByZero, "division by zero");
  if (raised & FE_INVALID) throw Error(kOverflow, "invalid floating-point operation");
  if (raised & FE_OVERFLOW) throw Error(kOverflow, "overflow in division");
  return quotient;
}

std::int32_t ToLong(double value) {
  const double rounded = std::nearbyint(value);
  // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw Error(kOverflow, "overflow: value does not fit a 32-bit integer");
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace forms
