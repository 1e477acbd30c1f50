// Polynomial fit and the differentiation and running-integration kernels.
#include "frontend/fn_polyfit.h"

#include <cmath>
#include <cstddef>

#include "kernel/memory.h"

// Solves small linear systems for polynomial coefficients and runs trapezoidal sums along a scale.
// derivative_along slides a three-point window over each run and passes it to ft_polyfit, which
// checks its own answer through poly_eval and polyfit_point_ok. poly_derivative then rewrites the
// coefficients in place, and poly_eval reads them at one degree less. The integral, average and
// rms routines do not use the fit.
bool ft_polyfit(const double* x, const double* y, double* c, int32_t n, double* work) {
  const int32_t m = n + 1;
  double* a = work;          // m x m, row by row
  double* b = work + m * m;  // right-hand sides
  // c is cleared before a pivot can fail. Row j holds the powers of x[j]: with n = 2, x = 2 gives
  // 1, 2, 4.
  for (int32_t j = 0; j < m; ++j) {
    c[j] = 0.0;
    b[j] = y[j];
    double p = 1.0;
    for (int32_t k = 0; k < m; ++k) {
      a[j * m + k] = p;
      p *= x[j];
    }
  }
  // Forward elimination with partial pivoting (the earliest row wins a tie).
  for (int32_t j = 0; j < m; ++j) {
    // The start value keeps its sign, so the search begins at row j itself: a diagonal of -3 is
    // first replaced by its magnitude 3, with f still j.
    double value = a[j * m + j];
    int32_t f = j;
    for (int32_t k = j; k < m; ++k) {
      if (std::fabs(a[k * m + j]) > value) {
        value = std::fabs(a[k * m + j]);
        f = k;
      }
    }
    if (f != j) {
      for (int32_t k = 0; k < m; ++k) {
        double t = a[j * m + k];
        a[j * m + k] = a[f * m + k];
        a[f * m + k] = t;
      }
      double t = b[j];
      b[j] = b[f];
      b[f] = t;
    }
    // After the row search a zero here means the rest of the column is zero too, as when two x
    // values are equal.
    if (a[j * m + j] == 0.0) return false;
    for (int32_t k = j + 1; k < m; ++k) {
      double l = a[k * m + j] / a[j * m + j];
      for (int32_t i = 0; i < m; ++i) a[k * m + i] -= l * a[j * m + i];
      b[k] -= l * b[j];
    }
  }
  // Back elimination.
  for (int32_t j = n; j >= 1; --j) {
    // Columns are cleared from the right, so row j holds only its diagonal when it is used, and
    // one division per row remains.
    for (int32_t k = j - 1; k >= 0; --k) {
      double e = a[k * m + j] / a[j * m + j];
      for (int32_t i = 0; i < m; ++i) a[k * m + i] -= e * a[j * m + i];
      b[k] -= e * b[j];
    }
  }
  for (int32_t j = 0; j < m; ++j) c[j] = b[j] / a[j * m + j];
  // Every point must be reproduced within an absolute and a relative bound.
  for (int32_t k = 0; k < m; ++k) {
    // A failure here leaves the solved coefficients in c, unlike the zero pivot.
    if (!polyfit_point_ok(poly_eval(x[k], c, n), y[k])) return false;
  }
  return true;
}

bool polyfit_point_ok(double p, double y) {
  double d = std::fabs(p - y);
  if (!(d <= kPolyfitTolerance)) return false;  // a value that is not a number fails too
  // The floor keeps the divisor away from 0. For p = 0.5 and y = 0.5008 the difference 0.0008
  // passes the absolute bound, but the ratio 0.0016 fails.
  double r = std::fabs(p) > kPolyfitTolerance ? std::fabs(p) : kPolyfitTolerance;
  return d / r <= kPolyfitTolerance;
}

double poly_eval(double x, const double* c, int32_t n) {
  if (!c) return 0.0;
  double r = c[n];
  for (int32_t i = n - 1; i >= 0; --i) r = r * x + c[i];
  return r;
}

void poly_derivative(double* c, int32_t n) {
  // Ascending order matters, because c[i + 1] must be read before it is overwritten: 5, 3, 2
  // becomes 3, 4, 2, read as 3 + 4x.
  for (int32_t i = 0; i < n; ++i) c[i] = (i + 1) * c[i + 1];
}

bool derivative_along(const double* xs, const double* y, double* r, int32_t count,
                      int32_t segment, int32_t stride, void (*on_fit_failed)(int32_t index)) {
  constexpr int32_t deg = kDerivativeFitDegree;
  auto* work = static_cast<double*>(checked_alloc(sizeof(double) * polyfit_work_size(deg)));
  if (!work) return false;
  double c[deg + 1] = {};
  double wx[deg + 1], wy[deg + 1];
  if (segment <= 0) segment = count;
  for (int32_t s = 0; s < count; s += segment) {
    // The last run may be shorter than the segment length, and a segment
    // length above the vector's own length covers the vector once.
    const int32_t len = segment < count - s ? segment : count - s;
    // i is the next unwritten sample of the run. With len = 5 the windows ending at 2, 3 and 4
    // write samples 0 and 1, then 2, then 3; the loop after them writes 4.
    int32_t i = 0;
    for (int32_t e = deg; e < len; ++e) {
      for (int32_t k = 0; k <= deg; ++k) {
        wx[k] = xs[s + e - deg + k];
        wy[k] = y[static_cast<std::ptrdiff_t>(s + e - deg + k) * stride];
      }
      // A failed fit is only reported; the slopes still come from what c holds, which is 0 after a
      // zero pivot.
      if (!ft_polyfit(wx, wy, c, deg, work) && on_fit_failed) on_fit_failed(s + e);
      poly_derivative(c, deg);
      for (; i <= e - 1; ++i)
        r[static_cast<std::ptrdiff_t>(s + i) * stride] = poly_eval(xs[s + i], c, deg - 1);
    }
    for (; i < len; ++i)
      r[static_cast<std::ptrdiff_t>(s + i) * stride] = poly_eval(xs[s + i], c, deg - 1);
  }
  work = static_cast<double*>(checked_free(work));
  return true;
}

void integral_along(const double* s, const double* y, double* r, int32_t count, int32_t stride) {
  if (count <= 0) return;
  r[0] = 0.0;
  for (int32_t i = 0; i + 1 < count; ++i) {
    std::ptrdiff_t a = static_cast<std::ptrdiff_t>(i) * stride, b = a + stride;
    // y[a] is read after r[a] was written, so y and r must be separate arrays. Scale 0, 1, 3 with
    // y 2, 4, 4 gives 0, 3, 11.
    r[b] = r[a] + (y[b] + y[a]) * ((s[i + 1] - s[i]) * 0.5);
  }
}

void average_along(const double* s, const double* y, double* r, int32_t count, int32_t stride) {
  if (count <= 0) return;
  r[0] = y[0];
  double acc = 0.0;
  for (int32_t i = 1; i < count; ++i) {
    std::ptrdiff_t a = static_cast<std::ptrdiff_t>(i - 1) * stride, b = a + stride;
    acc += (y[b] + y[a]) * (s[i] - s[i - 1]) * 0.5;
    r[b] = acc / (s[i] - s[0]);
  }
}

void rms_along(const double* s, const double* y, double* r, int32_t count, int32_t parts) {
  if (count <= 0) return;
  auto square = [&](int32_t i) {
    const double* p = y + static_cast<std::ptrdiff_t>(i) * parts;
    return parts == 2 ? p[0] * p[0] + p[1] * p[1] : p[0] * p[0];
  };
  r[0] = parts == 2 ? std::sqrt(square(0)) : y[0];
  double q = 0.0;
  for (int32_t i = 1; i < count; ++i) {
    // q stays undivided so that each step only adds one trapezoid.
    q += (square(i - 1) + square(i)) * (s[i] - s[i - 1]) * 0.5;
    r[i] = std::sqrt(q / (s[i] - s[0]));
  }
}
