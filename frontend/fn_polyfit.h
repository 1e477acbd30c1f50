// Polynomial fit through n + 1 points, polynomial evaluation and derivative,
// and the array kernels of differentiation and running integration along a
// scale. Sample arrays are read with a stride so that the real and the
// imaginary parts of interleaved complex data go through the same code.
#pragma once

#include <cstdint>

// Degree of the local fits of the derivative: three points per fit.
inline constexpr int32_t kDerivativeFitDegree = 2;

// Both the absolute and the relative bound of the fit's check.
inline constexpr double kPolyfitTolerance = 0.001;

// Doubles needed by the work area of a fit of degree n.
constexpr int32_t polyfit_work_size(int32_t n) { return (n + 1) * (n + 2); }

// Fits c[0] + c[1] x + ... + c[n] x^n through (x[k], y[k]), k = 0 ... n, by
// Gaussian elimination with partial pivoting in `work` (polyfit_work_size(n)
// doubles). True when every point is reproduced within the tolerance; false
// when the check fails or a pivot is 0 (c then holds zeros).
[[nodiscard]] bool ft_polyfit(const double* x, const double* y, double* c, int32_t n, double* work);

// The fit's check of one point: the fitted value p must be within the
// tolerance of y, absolutely and relative to |p| (at least the tolerance).
[[nodiscard]] bool polyfit_point_ok(double p, double y);

// c[0] + c[1] x + ... + c[n] x^n by Horner's rule; 0 when c is null.
[[nodiscard]] double poly_eval(double x, const double* c, int32_t n);

// c[i] := (i + 1) c[i+1] for i = 0 ... n-1; c[n] is left alone, evaluate with degree n-1.
void poly_derivative(double* c, int32_t n);

// Derivative of y (stride apart) along xs, written to r (same stride), over
// `count` samples split into runs of `segment` samples differentiated on
// their own (the last run may be shorter). Each inner sample gets the slope
// of the parabola through it and its neighbours; the ends get the slopes of
// the first and last parabolas. `on_fit_failed` (may be null) is told the
// index of each window whose fit failed. Never reads or writes past count.
// Returns false when the work storage cannot be had.
[[nodiscard]] bool derivative_along(const double* xs, const double* y, double* r, int32_t count,
                                    int32_t segment, int32_t stride,
                                    void (*on_fit_failed)(int32_t index));

// Running trapezoidal integral: r[0] = 0, r[i+1] = r[i] + (y[i+1] + y[i]) (s[i+1] - s[i]) 0.5.
void integral_along(const double* s, const double* y, double* r, int32_t count, int32_t stride);

// Running average: r[0] = y[0], r[i] = integral to i / (s[i] - s[0]).
void average_along(const double* s, const double* y, double* r, int32_t count, int32_t stride);

// Running root mean square of real (parts 1) or interleaved complex (parts 2)
// samples, into the real array r: r[0] = y[0] for real data (its sign kept),
// |y[0]| for complex; r[i] = sqrt(integral of |y|^2 to i / (s[i] - s[0])).
void rms_along(const double* s, const double* y, double* r, int32_t count, int32_t parts);
