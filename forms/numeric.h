#pragma once
// Floating-point services of the run time, with the classic failure rules.
#include <cstdint>

namespace forms {

// a / b in double precision; an invalid operation, a division by zero or an
// overflow raised by the division fails (Error).
double DivideChecked(double a, double b);

// Nearest 32-bit integer, ties to even; a value outside the range (or NaN) fails with kOverflow.
std::int32_t ToLong(double value);

}  // namespace forms
