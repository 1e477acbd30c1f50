// Interpolation of a vector onto another scale (natural cubic spline and
// piecewise linear), fixed-step resampling ("interval", "intervalcs") and the
// bracketing search on a monotone scale.
//
// Threads: the search positions kept between calls (the spline bracket and
// the hunting index) belong to the calling thread, so evaluations on the GUI
// thread and on the analysis thread never disturb each other's searches.
#pragma once

#include <cstdint>

#include "frontend/vectors.h"

// V (on scale S) at the values of G by a natural cubic spline. R is made with
// vec_make(V, V's kind, length of G) and takes G as its private scale (R owns
// G from then on). Null after "Error:Can't interpolate complex scale \n" or
// "Error: length of vector or scale is too small to interpolate.\n" (fewer
// than 3 usable samples); G then stays with the caller.
[[nodiscard]] DataVector* spline_interpolate(DataVector* s, DataVector* v, DataVector* g);

// The same with straight lines between neighbours (2 samples suffice).
[[nodiscard]] DataVector* linear_interpolate(DataVector* s, DataVector* v, DataVector* g);

// Second derivatives of the natural spline through (x[i], y[i]), i < n, as a
// new array (checked_alloc), or null when memory runs out.
[[nodiscard]] double* spline_coefficients(const double* x, const double* y, int32_t n);

// The spline's value at t; outside the scale the end piece is extended.
[[nodiscard]] double spline_evaluate(const double* x, const double* y, const double* y2, int32_t n,
                                     double t);

// V resampled on its scale at the step of its second argument, from the
// first scale value toward the last: linear, or spline when `spline` is set.
[[nodiscard]] DataVector* resample_interval(DataVector* v, bool spline);

// Index j of the interval of the monotone scale x (n samples) that holds t:
// x[j] <= t < x[j+1] ascending (x[j] >= t > x[j+1] descending); -1 before the
// first sample, n-1 beyond the last, 0 at x[0] and n-2 at x[n-1].
[[nodiscard]] int32_t hunt_scale_interval(const double* x, int32_t n, double t);
