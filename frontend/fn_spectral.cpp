// Spectral functions: real and complex Fourier transforms on an evenly
// resampled grid, the Bartlett and Hann windows and the lp/hp/bp/bs gains.
#include "frontend/fn_spectral.h"

#include <cstring>

#include "prefs/preferences.h"
#include "frontend/fn_common.h"
#include "frontend/fn_fft.h"
#include "frontend/functions.h"
#include "frontend/interp.h"
#include "frontend/messages.h"
#include "frontend/strings.h"
#include "kernel/memory.h"

namespace {

// The scale vectors made by the transforms carry this grid type.
constexpr int32_t kTransformGridType = 3;

// Gives the vector a new name (a copy of the text); false when out of memory.
bool rename(DataVector* v, const char* name) {
  // The copy is made before the old name is freed, so a failed allocation leaves the vector with
  // its name.
  char* copy = copy_string(name);
  if (!copy) return false;
  checked_free(v->vector_name);
  v->vector_name = copy;
  return true;
}

// Changes only the recorded length, in both places that hold it; the storage must already have
// room for n samples.
void set_length(DataVector* v, int32_t n) {
  v->sample_count = n;
  v->dimensions[0] = n;
}

// A new real grid like the scale S with `length` samples from S[0] in steps
// of dx, with room for `room` samples; null when out of memory.
DataVector* make_grid(DataVector* s, int32_t length, int32_t room, double dx) {
  DataVector* g = vec_make(s, VF_REAL, room);
  if (!g) return nullptr;
  // vec_make passes on the private scale of s, but the grid is to serve as a scale itself.
  fn_set_private_scale(g, nullptr);
  set_length(g, length);
  g->real_data[0] = s->real_data[0];
  // Callers pass dx as the span divided by the number of points, so the last point lies one step
  // before the end: a span of 0 to 8 with 4 points gives 0, 2, 4, 6.
  for (int32_t i = 0; i + 1 < length; ++i) g->real_data[i + 1] = g->real_data[i] + dx;
  return g;
}

}  // namespace

bool fft_plot_is_ac(const DataVector* v) {
  return v->owner_plot && v->owner_plot->type_name && std::strcmp(v->owner_plot->type_name, "AC") == 0;
}

// Resamples V, transforms the new samples in place, then relabels the same buffer as the other
// kind and overwrites the grid with the new scale. Until the interpolation succeeds a failure must
// free g; afterwards it must free r, which takes g with it.
DataVector* fft_real(DataVector* v, int mode) {
  if (!require_samples(v)) return nullptr;
  DataVector* s = get_real_scale(v);
  if (!s || !require_samples(s)) return nullptr;
  const bool inverse = (mode & 1) != 0;
  if (inverse && !vec_is_complex(v)) {
    fe_error("%s must be complex for an inverse FFT", fn_name(v));
    return nullptr;
  }
  if (!inverse && vec_is_complex(v)) {
    fe_error("%s must be real for an FFT", fn_name(v));
    return nullptr;
  }
  const bool ac = fft_plot_is_ac(v);
  int32_t n = fourier_grid_size(gFourierPoints.load());
  // Each complex sample yields two real ones, so the inverse needs half the points: a size of 1024
  // means 512 pairs in and 1024 samples out.
  if (inverse) n /= 2;
  const double first = s->real_data[0];
  const double dx = (s->real_data[s->sample_count - 1] - first) / n;
  // The inverse later writes 2n times into this grid, hence the extra room.
  DataVector* g = make_grid(s, n, inverse ? 2 * n : n, dx);
  if (!g) return nullptr;
  DataVector* r = (mode & 2) ? spline_interpolate(s, v, g) : linear_interpolate(s, v, g);
  if (!r) {
    vec_free_with_scale(g);
    return nullptr;
  }
  // r owns g now, as its private scale.
  if (!inverse) {
    // The n real samples are reused as n/2 complex pairs.
    const int32_t h = n / 2;
    if (!fft_real_spectrum(r->real_data, n, ac)) {
      vec_free_with_scale(r);
      return nullptr;
    }
    // The buffer changes hands without a copy. The old pointer is cleared so that only one field
    // owns it, and the kind bits must change with it.
    r->complex_data = reinterpret_cast<ComplexSample*>(r->real_data);
    r->real_data = nullptr;
    r->vector_flags = (r->vector_flags & ~VF_KIND_MASK) | VF_COMPLEX;
    set_length(r, h);
    // This equals 1 / (n dx). With n = 8 and dx = 0.125 s, h is 4 and the step is 1 Hz, giving 0,
    // 1, 2 and 3 Hz.
    const double df = 0.5 / (h * dx);
    double f = 0.0;
    for (int32_t k = 0; k < h; ++k, f += df) g->real_data[k] = f;
    set_length(g, h);
    g->vector_units = UNITS_HERTZ;
    if (!rename(g, "Frequency")) {
      vec_free_with_scale(r);
      return nullptr;
    }
  } else {
    // The n complex pairs are reused as 2n real samples.
    if (!fft_real_waveform(reinterpret_cast<double*>(r->complex_data), n, ac)) {
      vec_free_with_scale(r);
      return nullptr;
    }
    r->real_data = reinterpret_cast<double*>(r->complex_data);
    r->complex_data = nullptr;
    r->vector_flags = (r->vector_flags & ~VF_KIND_MASK) | VF_REAL;
    const int32_t m = 2 * n;
    set_length(r, m);
    // With n = 4 and dx = 1 Hz there are 8 samples, 0.125 s apart. Time restarts at 0.
    const double dt = 1.0 / (m * dx);
    double t = 0.0;
    for (int32_t i = 0; i < m; ++i, t += dt) g->real_data[i] = t;
    set_length(g, m);
    g->vector_units = UNITS_SECOND;
    if (!rename(g, "Time")) {
      vec_free_with_scale(r);
      return nullptr;
    }
  }
  // Both arrays were rewritten, so extremes cached for the earlier values no longer hold.
  r->vector_flags &= ~(VF_MIN_CACHED | VF_MAX_CACHED);
  g->vector_flags &= ~(VF_MIN_CACHED | VF_MAX_CACHED);
  g->grid_type = kTransformGridType;
  return r;
}

namespace {

DataVector* fft_real_call(DataVector* v, int spline_bit) {
  if (!require_samples(v)) return nullptr;
  DataVector* s = get_real_scale(v);
  if (!s) return nullptr;
  // The scale's units choose the direction, not the kind of V. A real vector on a hertz scale
  // therefore reaches fft_real as an inverse and is refused there.
  const int inverse = s->vector_units == UNITS_HERTZ ? 1 : 0;
  return fft_real(v, spline_bit | inverse);
}

}  // namespace

DataVector* func_fftrl(DataVector* v) { return fft_real_call(v, 0); }
DataVector* func_fftrs(DataVector* v) { return fft_real_call(v, 2); }

// Takes real or complex V, splines it onto n even points and transforms a complex copy. The result
// has n + 1 samples, running from the lowest to the highest frequency with 0 in the middle.
DataVector* func_fftc(DataVector* v) {
  if (!require_samples(v)) return nullptr;
  DataVector* s = get_real_scale(v);
  if (!s || !require_samples(s)) return nullptr;
  const int32_t n = fourier_grid_size(gFourierPoints.load());
  const int32_t h = n / 2;
  const double dx = (s->real_data[s->sample_count - 1] - s->real_data[0]) / n;
  // The scale grows by one sample after the transform, so room for n + 1 is reserved now.
  DataVector* f = make_grid(s, n, n + 1, dx);
  if (!f) return nullptr;
  if (!rename(f, "FFT Frequency")) {
    vec_free_with_scale(f);
    return nullptr;
  }
  DataVector* r = spline_interpolate(s, v, f);
  if (!r) {
    vec_free_with_scale(f);
    return nullptr;
  }
  // Complex samples with room for the repeated end sample.
  auto* z = static_cast<ComplexSample*>(vec_alloc_data(sizeof(ComplexSample) * (static_cast<size_t>(n) + 1)));
  if (!z) {
    vec_free_with_scale(r);
    return nullptr;
  }
  // The samples are copied before the old arrays are released, and only the first n places are
  // filled.
  for (int32_t i = 0; i < n; ++i) z[i] = vec_sample(r, i);
  r->real_data = static_cast<double*>(checked_free(r->real_data));
  r->complex_data = static_cast<ComplexSample*>(checked_free(r->complex_data));
  r->complex_data = z;
  r->vector_flags = (r->vector_flags & ~(VF_KIND_MASK | VF_MIN_CACHED | VF_MAX_CACHED)) | VF_COMPLEX;
  if (!fft_centred_spectrum(reinterpret_cast<double*>(z), n)) {
    vec_free_with_scale(r);
    return nullptr;
  }
  set_length(r, n + 1);
  const double step = 1.0 / (n * dx);
  // Both halves are computed from the index, which keeps them symmetric and avoids a growing
  // rounding error. With n = 8 and a step of 1, j = 0 sets -4 and 4, and j = 3 sets -1 and 1.
  for (int32_t j = 0; j < h; ++j) {
    f->real_data[j] = (j - h) * step;
    f->real_data[n - j] = (h - j) * step;
  }
  f->real_data[h] = 0.0;
  set_length(f, n + 1);
  f->vector_units = UNITS_HERTZ;
  f->grid_type = kTransformGridType;
  f->vector_flags &= ~(VF_MIN_CACHED | VF_MAX_CACHED);
  return r;
}

DataVector* func_bart(DataVector* v) {
  // A vector without a kind gets a real result.
  DataVector* r = vec_make_like(v, vec_kind(v) ? vec_kind(v) : VF_REAL);
  // Without samples or data the result goes back as it was made, with no window applied.
  if (!r || r->sample_count <= 0 || !fn_data(v)) return r;
  bartlett_window(fn_data(v), fn_data(r), v->sample_count, fn_parts(v));
  return r;
}

DataVector* func_hann(DataVector* v) {
  DataVector* r = vec_make_like(v, vec_kind(v) ? vec_kind(v) : VF_REAL);
  // The same early exit as in func_bart.
  if (!r || r->sample_count <= 0 || !fn_data(v)) return r;
  hann_window(fn_data(v), fn_data(r), v->sample_count, fn_parts(v));
  return r;
}

DataVector* apply_frequency_gain(DataVector* v, double g0, double g1, double g2, double g3) {
  if (!require_samples(v)) return nullptr;
  DataVector* s = get_real_scale(v);
  // The scale must cover V, since the default for f1 and the gain kernel index it by V's samples.
  if (!s || !fn_scale_covers(v, s)) return nullptr;
  const int32_t n = v->sample_count;
  const double step = (s->real_data[s->sample_count - 1] - s->real_data[0]) / s->sample_count;
  FnArguments args;
  fn_read_arguments(v, 2, &args);
  double f1 = args.given[0] ? args.value[0] : s->real_data[n / 2];
  double f2 = args.given[1] ? args.value[1] : f1 + step;
  // The corners may be given in either order. Equal corners are moved apart by one step so that
  // the ramp between them has a width.
  if (f2 < f1) {
    double t = f1;
    f1 = f2;
    f2 = t;
  } else if (f2 == f1) {
    f2 = f1 + step;
  }
  DataVector* r = vec_make(v, vec_kind(v), n);
  if (!r) return nullptr;
  frequency_gain(fn_data(v), fn_data(r), s->real_data, n, fn_parts(v), f1, f2, g0, g1, g2, g3);
  return r;
}

// With corners 10 and 20 the gain is 1 up to 10, 0.5 at 15 and 0 from 20 on.
DataVector* func_lp(DataVector* v) { return apply_frequency_gain(v, 1, 1, 0, 0); }
DataVector* func_hp(DataVector* v) { return apply_frequency_gain(v, 0, 0, 1, 1); }
// Equal middle gains make a flat band from f1 up to f2 with abrupt edges; func_bs is its
// complement.
DataVector* func_bp(DataVector* v) { return apply_frequency_gain(v, 0, 1, 1, 0); }
DataVector* func_bs(DataVector* v) { return apply_frequency_gain(v, 1, 0, 0, 1); }
