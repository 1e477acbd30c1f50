// Calculus along a vector's scale: derivative (d, dif) through local
// quadratic fits, running integral (s, int), running average (avg) and rms,
// and the folded scale of modx. The routines are declared with the function
// catalogue in frontend/functions.h; the array kernels are in fn_polyfit.h.
#pragma once

#include "frontend/vectors.h"

// Flag of a modx result: vectors of its plot without a scale of their own may
// be drawn against its folded scale.
inline constexpr uint32_t VF_FOLDED_SCALE = 0x100;
