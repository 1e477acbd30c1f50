// Range-checked conversion of reals to integers. A real read from a netlist,
// an expression or a preference may lie far outside an int's range (1e12,
// 1e300, infinity, not a number); converting such a value directly is
// undefined behaviour, so every conversion of an outside value goes through
// these routines.
#pragma once

#include <cmath>
#include <cstdint>

// The value truncated toward zero and held in the 32-bit range: values beyond
// it give the nearest limit, not a number gives 0.
[[nodiscard]] inline int32_t real_to_int32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// True when the real, truncated toward zero, is a whole number within
// [low, high] (so that real_to_int32 gives it exactly).
[[nodiscard]] inline bool real_in_int_range(double x, int32_t low, int32_t high) {
  if (std::isnan(x)) return false;
  const double t = std::trunc(x);
  return t >= static_cast<double>(low) && t <= static_cast<double>(high);
}
