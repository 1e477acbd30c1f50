// Spline and linear interpolation, fixed-step resampling and scale hunting.
#include "frontend/interp.h"

#include <cmath>
#include <cstring>

#include "frontend/functions.h"
#include "frontend/messages.h"
#include "frontend/strings.h"
#include "kernel/memory.h"

namespace {

// Search positions kept between calls, one set per thread.
thread_local int32_t tSplineLow = 0;
thread_local int32_t tSplineHigh = 0;
// Becomes -1 after a search that fell before the scale's start; the next search then bisects the
// whole scale.
thread_local int32_t tHuntLow = 0;

// Sets m to the shorter of the scale and vector lengths, so later loops stay inside both arrays.
// The callers' minimum is 3 samples for the spline and 2 for linear interpolation.
bool check_scales(const DataVector* s, const DataVector* v, const DataVector* g, int32_t minimum,
                  int32_t* m) {
  if (vec_is_complex(s) || vec_is_complex(g)) {
    fe_error("Error:Can't interpolate complex scale \n");
    return false;
  }
  *m = s->sample_count < v->sample_count ? s->sample_count : v->sample_count;
  if (*m < minimum || !s->real_data || !(v->real_data || v->complex_data)) {
    fe_error("Error: length of vector or scale is too small to interpolate.\n");
    return false;
  }
  return true;
}

// Spline of y (m samples on x) at every sample of g into out[i * stride].
bool spline_into(const double* x, const double* y, int32_t m, const DataVector* g, double* out,
                 int stride) {
  double* y2 = spline_coefficients(x, y, m);
  if (!y2) return false;
  for (int32_t i = 0; i < g->sample_count; i++) out[i * stride] = spline_evaluate(x, y, y2, m, g->real_data[i]);
  checked_free(y2);
  return true;
}

}  // namespace

// Solves for the second derivatives of a natural cubic spline, zero at both ends, by one forward
// and one backward pass. Neighbouring x values must differ, as their distances are divisors. For x
// = 0, 1, 2 and y = 0, 1, 0 the result is 0, -3, 0. The caller frees the array.
double* spline_coefficients(const double* x, const double* y, int32_t n) {
  if (n < 1) return nullptr;
  auto* y2 = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(n)));
  auto* u = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(n)));
  if (!y2 || !u) {
    checked_free(y2);
    checked_free(u);
    return nullptr;
  }
  y2[0] = 0.0;
  u[0] = 0.0;
  for (int32_t i = 1; i < n - 1; i++) {
    double sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    double p = sigma * y2[i - 1] + 2.0;
    // Until the backward pass, y2[i] holds the elimination factor and not yet a derivative; u[i]
    // holds the matching right-hand side.
    y2[i] = (sigma - 1.0) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sigma * u[i - 1]) / p;
  }
  y2[n - 1] = 0.0;
  for (int32_t k = n - 2; k >= 1; k--) y2[k] = y2[k] * y2[k + 1] + u[k];
  checked_free(u);
  return y2;
}

double spline_evaluate(const double* x, const double* y, const double* y2, int32_t n, double t) {
  if (n < 2) return n == 1 ? y[0] : 0.0;
  bool ascending = x[1] > x[0];
  int32_t& lo = tSplineLow;
  int32_t& hi = tSplineHigh;
  // A bracket left by a search on another scale is started afresh.
  if (lo < 0 || lo > n - 2 || hi < 1 || hi > n - 1 || lo >= hi) {
    lo = 0;
    hi = n - 1;
  } else if (ascending) {
    // The previous bracket is reused, and only the side that t has passed is opened to the end of
    // the scale. With bracket 4, 5 of 10 samples and t beyond x[5], the bisection runs over 4 to
    // 9.
    if (t < x[lo]) lo = 0;
    if (t > x[hi]) hi = n - 1;
  } else {
    if (t > x[lo]) lo = 0;
    if (t < x[hi]) hi = n - 1;
  }
  while (hi - lo > 1) {
    int32_t k = (hi + lo) / 2;
    // Comparing the test with the direction serves both orders: on a descending scale, t below
    // x[k] lies further along and moves lo up.
    if ((t >= x[k]) == ascending) lo = k;
    else hi = k;
  }
  double h = x[hi] - x[lo];
  double a = (x[hi] - t) / h;
  double b = (t - x[lo]) / h;
  // At a sample point one weight is 1 and the other 0, so the cubic terms vanish and the stored y
  // comes back. A t outside the scale extends the cubic of the end interval.
  return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) * 0.16666666666667;
}

DataVector* spline_interpolate(DataVector* s, DataVector* v, DataVector* g) {
  int32_t m = 0;
  if (!check_scales(s, v, g, 3, &m)) return nullptr;
  DataVector* r = vec_make(v, vec_kind(v), g->sample_count);
  if (!r) return nullptr;
  bool ok = true;
  if (!vec_is_complex(v)) {
    ok = spline_into(s->real_data, v->real_data, m, g, r->real_data, 1);
  } else {
    auto* work = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(m)));
    ok = work != nullptr;
    for (int part = 0; ok && part < 2; part++) {
      for (int32_t i = 0; i < m; i++) work[i] = part ? v->complex_data[i].im : v->complex_data[i].re;
      // Starting at the first re or im and stepping by 2 doubles fills one part of every complex
      // sample. This relies on ComplexSample being exactly two doubles.
      double* out = part ? &r->complex_data[0].im : &r->complex_data[0].re;
      ok = spline_into(s->real_data, work, m, g, out, 2);
    }
    checked_free(work);
  }
  if (!ok) {
    vec_free_with_scale(r);
    return nullptr;
  }
  vec_free_with_scale(r->private_scale);
  // The result takes ownership of g on success only; after a null return g still belongs to the
  // caller.
  r->private_scale = g;
  return r;
}

DataVector* linear_interpolate(DataVector* s, DataVector* v, DataVector* g) {
  int32_t m = 0;
  if (!check_scales(s, v, g, 2, &m)) return nullptr;
  DataVector* r = vec_make(v, vec_kind(v), g->sample_count);
  if (!r) return nullptr;
  const double* x = s->real_data;
  bool ascending = x[1] > x[0];
  int32_t lo = 0, hi = m - 1;
  for (int32_t i = 0; i < g->sample_count; i++) {
    double t = g->real_data[i];
    if (ascending) {
      if (t < x[lo]) lo = 0;
      if (t > x[hi]) hi = m - 1;
    } else {
      if (t > x[lo]) lo = 0;
      if (t < x[hi]) hi = m - 1;
    }
    while (hi - lo > 1) {
      int32_t mid = (hi + lo) / 2;
      if (ascending != (t >= x[mid])) hi = mid;
      else lo = mid;
    }
    // c is the weight of the lower sample: between x = 2 and 4, t = 2.5 gives 0.75. Outside the
    // scale c leaves 0 ... 1 and the end segment is extended, so t = 5 gives -0.5.
    double c = (x[hi] - t) / (x[hi] - x[lo]);
    if (vec_is_complex(v)) {
      r->complex_data[i] = {(1.0 - c) * v->complex_data[hi].re + c * v->complex_data[lo].re,
                            (1.0 - c) * v->complex_data[hi].im + c * v->complex_data[lo].im};
    } else {
      r->real_data[i] = (1.0 - c) * v->real_data[hi] + c * v->real_data[lo];
    }
  }
  vec_free_with_scale(r->private_scale);
  r->private_scale = g;
  return r;
}

DataVector* resample_interval(DataVector* v, bool spline) {
  DataVector* step = v->next_vector;
  if (!step) {
    fe_error("Error: Second argument is required.\n");
    return nullptr;
  }
  DataVector* s = get_real_scale(v);
  if (!s) return nullptr;
  if (!require_samples(s)) return nullptr;
  double first = s->real_data[0];
  double last = s->real_data[s->sample_count - 1];
  double d;
  if (reject_complex_argument(step)) {
    if (!require_samples(step)) return nullptr;
    d = step->real_data[0];
  } else {
    d = (last - first) / 1000.0;
  }
  // The sign of the given step is dropped; the direction comes from the scale's own ends.
  d = std::fabs(d);
  if (d == 0.0) {
    fe_error("Error: Interval cannot be Zero!\n");
    return nullptr;
  }
  double span = std::fabs(last - first) / d + 1.0;
  // Tested before the cast, because converting a double too large for int32_t is undefined. The
  // negated form also catches a NaN.
  if (!(span < 2147483647.0)) {
    fe_error("Error: Not enough memory available for vector\n");
    return nullptr;
  }
  // Truncation keeps the new points within the scale: from 0 to 1 by 0.3 the span is 4.33, giving
  // 4 samples that end at 0.9.
  auto count = static_cast<int32_t>(span);
  double increment = last < first ? -d : d;
  DataVector* g = vec_make(s, VF_REAL, count);
  if (!g) return nullptr;
  g->vector_name = copy_string(s->vector_name);
  g->real_data[0] = first;
  for (int32_t i = 0; i + 1 < count; i++) g->real_data[i + 1] = g->real_data[i] + increment;
  DataVector* r = spline ? spline_interpolate(s, v, g) : linear_interpolate(s, v, g);
  // g was not taken over when interpolation failed, so it is freed here.
  if (!r) vec_free_with_scale(g);
  return r;
}

DataVector* func_interval(DataVector* v) { return resample_interval(v, false); }
DataVector* func_intervalcs(DataVector* v) { return resample_interval(v, true); }

// Widens a bracket from the last found position in doubling steps, then bisects it, which is quick
// when successive values lie close together. x must run in one direction. The result is -1 for a t
// before the scale's start.
int32_t hunt_scale_interval(const double* x, int32_t n, double t) {
  if (!x || n <= 0) return -1;
  bool ascending = x[n - 1] - x[0] > 0;
  int32_t lo = tHuntLow;
  int32_t hi;
  // The saved position may stem from another, longer scale; one that does not fit here is dropped
  // for a full bisection.
  if (lo < 0 || lo > n - 1) {
    lo = -1;
    hi = n;
  } else if ((t >= x[lo]) == ascending) {
    if (lo == n - 1) return n - 1;
    // From position 10 the upper end tried is 11, then 13, then 17, with lo following behind. An
    // end past the scale becomes n, which is never read as a sample.
    int32_t step = 1;
    hi = lo + 1;
    while ((t >= x[hi]) == ascending) {
      lo = hi;
      step += step;
      hi = lo + step;
      if (hi > n - 1) {
        hi = n;
        break;
      }
    }
  } else {
    if (lo == 0) {
      tHuntLow = -1;
      return -1;
    }
    int32_t step = 1;
    // The same walk downwards: from 10 the lower end tried is 9, then 7, then 3, and -1 once the
    // step would pass the start.
    hi = lo--;
    while ((t < x[lo]) == ascending) {
      hi = lo;
      step <<= 1;
      if (hi - step < 0) {
        lo = -1;
        break;
      }
      lo = hi - step;
    }
  }
  // mid lies strictly between lo and hi, so the outer marks -1 and n are never used to index x.
  while (hi - lo > 1) {
    int32_t mid = (hi + lo) / 2;
    if ((t >= x[mid]) == ascending) lo = mid;
    else hi = mid;
  }
  tHuntLow = lo;
  if (n >= 2 && t == x[n - 1]) lo = n - 2;
  if (t == x[0]) lo = 0;
  return lo;
}
