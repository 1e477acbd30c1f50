// Derivative, running integral, average and rms along the scale, and modx.
#include "frontend/fn_calculus.h"

#include <cmath>

#include "frontend/fn_common.h"
#include "frontend/fn_polyfit.h"
#include "frontend/functions.h"
#include "frontend/messages.h"
#include "input/units.h"

namespace {

// Computes calculus results along a vector's scale. Each routine first obtains a real scale
// through usable_scale and returns null when there is none, then makes a fresh result and hands
// the raw arrays to a kernel. Complex data is passed as interleaved doubles with a stride, so the
// kernels need no complex type. Derivative and integral then replace the result's units with ones
// derived from the vector and its scale, while modx leaves the samples alone and gives the copy a
// folded scale.
void report_fit_failure(int32_t index) { fe_error("ft_polyfit @ %d failed\n", index); }

// The scale of V when V has samples and the scale is real and long enough.
DataVector* usable_scale(DataVector* v) {
  if (!require_samples(v)) return nullptr;
  DataVector* s = get_real_scale(v);
  if (!s || !fn_scale_covers(v, s)) return nullptr;
  return s;
}

// A vector like V whose every part (the real samples, or the real and the
// imaginary parts in turn) is `along` applied over the scale S.
DataVector* along_each_part(DataVector* v, const DataVector* s,
                            void (*along)(const double*, const double*, double*, int32_t, int32_t)) {
  DataVector* r = vec_make_like(v, vec_kind(v));
  if (!r) return nullptr;
  const int32_t parts = fn_parts(v);
  // The offset p and the stride `parts` pick one part: with complex samples, p = 1 visits doubles
  // 1, 3, 5 and so on, the imaginary parts.
  for (int32_t p = 0; p < parts; ++p) along(s->real_data, fn_data(v) + p, fn_data(r) + p, v->sample_count, parts);
  return r;
}

}  // namespace

DataVector* func_dif(DataVector* v) {
  DataVector* s = usable_scale(v);
  if (!s) return nullptr;
  // A vector without a positive first dimension is treated as one segment spanning all its
  // samples.
  int32_t segment = v->dimensions[0];
  if (segment <= 0) segment = v->sample_count;
  DataVector* r = vec_make_like(v, vec_kind(v));
  if (!r) return nullptr;
  const int32_t parts = fn_parts(v);
  for (int32_t p = 0; p < parts; ++p) {
    if (!derivative_along(s->real_data, fn_data(v) + p, fn_data(r) + p, v->sample_count, segment,
                          parts, report_fit_failure)) {
      // A failure in the imaginary pass also discards the finished real pass, so no half-filled
      // result gets out.
      vec_free_with_scale(r);
      return nullptr;
    }
  }
  r->vector_units = units_divide(v->vector_units, s->vector_units);
  return r;
}

DataVector* func_int(DataVector* v) {
  DataVector* s = usable_scale(v);
  if (!s) return nullptr;
  DataVector* r = along_each_part(v, s, integral_along);
  if (!r) return nullptr;
  r->vector_units = units_multiply(v->vector_units, s->vector_units);
  return r;
}

DataVector* func_avg(DataVector* v) {
  DataVector* s = usable_scale(v);
  if (!s) return nullptr;
  return along_each_part(v, s, average_along);
}

DataVector* func_rms(DataVector* v) {
  DataVector* s = usable_scale(v);
  if (!s) return nullptr;
  DataVector* r = vec_make_like(v, VF_REAL);
  if (!r) return nullptr;
  // One call covers both parts of a complex vector, because its result has a single real sample
  // per input sample.
  rms_along(s->real_data, fn_data(v), r->real_data, v->sample_count, fn_parts(v));
  return r;
}

DataVector* func_modx(DataVector* v) {
  const DataVector* d = v->next_vector;
  if (!d || d->sample_count < 1 || !fn_data(d)) {
    fe_error("Error: Second argument is required:\n");
    return nullptr;
  }
  DataVector* s = usable_scale(v);
  if (!s) return nullptr;
  const double first = s->real_data[0];
  // The default modulus is a tenth of the scale's span, 5 for a scale from 0 to 50. It survives
  // only when the argument is complex, since a missing argument has already been refused.
  double m = (s->real_data[s->sample_count - 1] - first) / 10.0;
  if (reject_complex_argument(d)) m = d->real_data[0];
  if (m == 0.0) {
    fe_error("Error: Cannot take X axis Module Zero!\n");
    return nullptr;
  }
  DataVector* f = vec_make_like(s, VF_REAL);
  if (!f) return nullptr;
  // The copy becomes a scale itself, so a private scale it may have received is dropped.
  vec_free_with_scale(f->private_scale);
  f->private_scale = nullptr;
  DataVector* r = vec_duplicate(v);
  if (!r) {
    // Until fn_set_private_scale hands f to r, nothing else owns it.
    vec_free_with_scale(f);
    return nullptr;
  }
  fn_set_private_scale(r, f);
  // With first = 2 and m = 5, a scale value of 9 folds to 2. usable_scale has ensured that the
  // scale covers every index used here.
  for (int32_t i = 0; i < r->sample_count; ++i) f->real_data[i] = std::fmod(s->real_data[i] - first, std::fabs(m));
  r->vector_flags |= VF_FOLDED_SCALE;
  return r;
}
