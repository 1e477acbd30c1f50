// Elementary functions of the expression language: magnitude, phase, parts,
// logarithms, powers, trigonometry, normalisation, random integers, sums,
// index vectors, extremes and the bus values of hex and dec.
#include "frontend/fn_elementary.h"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "prefs/preferences.h"
#include "frontend/fn_common.h"
#include "frontend/functions.h"
#include "frontend/messages.h"
#include "input/units.h"

namespace {

// Computes sample-by-sample functions, reductions to one sample and bus values, each as a newly
// made vector, or null once a check fails. A typical routine calls like() to check the input and
// make the result, fills the samples, then overwrites the units if the function changes them; a
// bad sample midway discards the result through fail(). The angle routines share the Degrees
// setting, and rnd draws on one program-wide generator. Hex and dec differ from the rest in that
// they relink and partly free the chain they are given, so the caller must not keep pointers to
// its other members.
constexpr double kPi = 3.14159265358979323846;

// The program's 15-bit linear congruential generator, seeded with 17. One
// sequence for the program; expressions may be evaluated on the GUI and the
// analysis thread, so each step is one atomic update.
std::atomic<uint32_t> g_random_state{17};

bool degrees() { return gDegrees.load() != 0; }
// Brings an angle to the radians the math library expects: 90 becomes pi/2 when Degrees is set,
// and passes unchanged otherwise. angle_out is the inverse, for results.
double angle_in(double t) { return degrees() ? t * kPi / 180.0 : t; }
double angle_out(double t) { return degrees() ? t * 180.0 / kPi : t; }
UnitsCode phase_units() { return degrees() ? kPhaseDegreesUnits : kPhaseRadiansUnits; }

void range_error(const char* what) { fe_error("Error: argument out of range for %s\n", what); }

// Lets a loop abandon a partly filled result in one statement without leaking it.
DataVector* fail(DataVector* r) {
  vec_free_with_scale(r);
  return nullptr;
}

// The result of a sample-by-sample routine: made like V with the given kind.
DataVector* like(DataVector* v, uint32_t kind) {
  if (!require_samples(v)) return nullptr;
  return vec_make_like(v, kind);
}

// Scaled complex division (a + jb) / (c + jd); the divisor must not be 0.
ComplexSample complex_divide(double a, double b, double c, double d) {
  // Dividing by the larger part of the divisor keeps the ratio r within -1 to 1 and avoids
  // squaring c and d, which could overflow. For (1 + 2j) / (3 + 4j) the second branch runs: r =
  // 0.75, den = 6.25, result 0.44 + 0.08j.
  if (std::fabs(d) < std::fabs(c)) {
    double r = d / c, den = c + d * r;
    return {(a + b * r) / den, (b - a * r) / den};
  }
  double r = c / d, den = d + c * r;
  return {(a * r + b) / den, (b * r - a) / den};
}

// Logarithm routine shared by log10 and ln.
DataVector* logarithm(DataVector* v, double (*log_fn)(double), const char* what) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    if (!vec_is_complex(v)) {
      double x = v->real_data[i];
      // Written as a negated comparison so that NaN is refused along with zero and negative
      // samples. One such sample rejects the whole vector.
      if (!(x > 0.0)) {
        range_error(what);
        return fail(r);
      }
      r->real_data[i] = log_fn(x);
      continue;
    }
    double a = v->complex_data[i].re, b = v->complex_data[i].im;
    double m = std::sqrt(a * a + b * b);
    if (!(m > 0.0)) {
      range_error(what);
      return fail(r);
    }
    r->complex_data[i] = {log_fn(m), std::atan2(b, a)};
  }
  r->vector_units = UNITS_NONE;
  return r;
}

ComplexSample complex_sin(double p, double q) {
  return {std::sin(p) * std::cosh(q), std::cos(p) * std::sinh(q)};
}
ComplexSample complex_cos(double p, double q) {
  return {std::cos(p) * std::cosh(q), -(std::sin(p) * std::sinh(q))};
}

// sin or cos, sample by sample, arguments in degrees when Degrees is set.
DataVector* trig(DataVector* v, bool cosine) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    if (!vec_is_complex(v)) {
      double x = angle_in(v->real_data[i]);
      r->real_data[i] = cosine ? std::cos(x) : std::sin(x);
      continue;
    }
    double p = angle_in(v->complex_data[i].re), q = angle_in(v->complex_data[i].im);
    r->complex_data[i] = cosine ? complex_cos(p, q) : complex_sin(p, q);
  }
  r->vector_units = UNITS_NONE;
  return r;
}

double magnitude_at(const DataVector* v, int32_t i) {
  if (!vec_is_complex(v)) return std::fabs(v->real_data[i]);
  double a = v->complex_data[i].re, b = v->complex_data[i].im;
  return std::sqrt(a * a + b * b);
}

// Largest (or smallest) real sample, or complex magnitude, as one real sample.
DataVector* extreme(DataVector* v, bool largest) {
  if (!require_samples(v)) return nullptr;
  // Real samples compete by signed value and complex ones by magnitude, so the maximum of -5 and 2
  // is 2, whereas complex samples -5 + 0j and 2 + 0j give 5.
  double best = vec_is_complex(v) ? magnitude_at(v, 0) : v->real_data[0];
  for (int32_t i = 1; i < v->sample_count; ++i) {
    double x = vec_is_complex(v) ? magnitude_at(v, i) : v->real_data[i];
    if (largest ? x > best : x < best) best = x;
  }
  DataVector* r = vec_make(v, VF_REAL, 1);
  if (!r) return nullptr;
  r->real_data[0] = best;
  return r;
}

// Bus value: see bus_vector in the header.
DataVector* bus(DataVector* v, uint32_t display_flag) {
  // This must come before bus_vector, which relinks the chain; a refused vector keeps its links
  // intact.
  if (vec_is_complex(v)) {
    fe_error("Error: %s must be real for Hex function\n", fn_name(v));
    return nullptr;
  }
  if (!require_samples(v)) return nullptr;
  DataVector* r = bus_vector(v);
  if (!r) return nullptr;
  r->vector_flags |= display_flag;
  return r;
}

}  // namespace

void fe_random_seed(uint32_t seed) { g_random_state.store(seed); }

int32_t fe_random() {
  uint32_t x = g_random_state.load();
  // Unsigned arithmetic wraps modulo 2^32, as the generator requires. When another thread steps
  // the state first, the failed exchange reloads x, and the loop recomputes next from it, so no
  // two calls consume the same step. From the seed 17 the state becomes 6169232 and the value
  // returned is 94.
  uint32_t next = x * 214013u + 2531011u;
  while (!g_random_state.compare_exchange_weak(x, next)) next = x * 214013u + 2531011u;
  return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

DataVector* func_magnitude(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) r->real_data[i] = magnitude_at(v, i);
  return r;
}

DataVector* func_phase(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  // A real vector writes no samples here, so its phase is what vec_make_like left in the new
  // array.
  if (vec_is_complex(v))
    for (int32_t i = 0; i < v->sample_count; ++i)
      r->real_data[i] = angle_out(std::atan2(v->complex_data[i].im, v->complex_data[i].re));
  r->vector_units = phase_units();
  return r;
}

DataVector* func_j(DataVector* v) {
  DataVector* r = like(v, VF_COMPLEX);
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    // Multiplying by j turns a + jb into -b + ja: 3 + 4j becomes -4 + 3j.
    if (vec_is_complex(v)) r->complex_data[i] = {-v->complex_data[i].im, v->complex_data[i].re};
    else r->complex_data[i] = {0.0, v->real_data[i]};
  }
  return r;
}

DataVector* func_real(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) r->real_data[i] = vec_real(v, i);
  return r;
}

DataVector* func_imag(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  if (vec_is_complex(v))
    for (int32_t i = 0; i < v->sample_count; ++i) r->real_data[i] = v->complex_data[i].im;
  return r;
}

DataVector* func_pos(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  // Only the real part is tested, and strictly, so a sample of 0 gives 0.
  for (int32_t i = 0; i < v->sample_count; ++i) r->real_data[i] = vec_real(v, i) > 0.0 ? 1.0 : 0.0;
  r->vector_units = kBoolUnits;
  return r;
}

DataVector* func_db(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    double m = magnitude_at(v, i);
    // Real samples are taken by magnitude, so only an exact zero is refused among them or NaN
    // passes through; -10 gives 20 dB.
    if (vec_is_complex(v) ? !(m > 0.0) : v->real_data[i] == 0.0) {
      range_error("Log");
      return fail(r);
    }
    r->real_data[i] = 20.0 * std::log10(m);
  }
  r->vector_units = kDecibelUnits;
  return r;
}

DataVector* func_log10(DataVector* v) {
  return logarithm(v, [](double x) { return std::log10(x); }, "Log");
}

DataVector* func_ln(DataVector* v) {
  return logarithm(v, [](double x) { return std::log(x); }, "ln");
}

DataVector* func_exp(DataVector* v) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    if (!vec_is_complex(v)) {
      r->real_data[i] = std::exp(v->real_data[i]);
      continue;
    }
    // The imaginary part is used as radians whatever the Degrees setting, unlike in the
    // trigonometric routines.
    double e = std::exp(v->complex_data[i].re), b = v->complex_data[i].im;
    r->complex_data[i] = {e * std::cos(b), e * std::sin(b)};
  }
  r->vector_units = UNITS_NONE;
  return r;
}

DataVector* func_sqrt(DataVector* v) {
  if (!require_samples(v)) return nullptr;
  const UnitsCode units = units_power(v->vector_units, 0.5);
  if (!vec_is_complex(v)) {
    // The result has one kind for all samples, so a single negative one makes it complex: 4 and -9
    // give 2 + 0j and 0 + 3j. This has to be known before the result is made.
    bool negative = false;
    for (int32_t i = 0; i < v->sample_count; ++i) negative = negative || v->real_data[i] < 0.0;
    DataVector* r = vec_make_like(v, negative ? VF_COMPLEX : VF_REAL);
    if (!r) return nullptr;
    for (int32_t i = 0; i < v->sample_count; ++i) {
      double x = v->real_data[i];
      if (!negative) r->real_data[i] = std::sqrt(x);
      else if (x < 0.0) r->complex_data[i] = {0.0, std::sqrt(-x)};
      else r->complex_data[i] = {std::sqrt(x), 0.0};
    }
    r->vector_units = units;
    return r;
  }
  DataVector* r = vec_make_like(v, VF_COMPLEX);
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    double a = v->complex_data[i].re, b = v->complex_data[i].im;
    // Starts at zero, which is already the root of 0 + 0j, the one case no branch below assigns.
    ComplexSample z{};
    // On the imaginary axis both parts of the root have equal size: 8j gives 2 + 2j, and -8j gives
    // -2 + 2j.
    if (a == 0.0) {
      if (b > 0.0) {
        double s = std::sqrt(b / 2.0);
        z = {s, s};
      } else if (b < 0.0) {
        double s = std::sqrt(-b / 2.0);
        z = {-s, s};
      }
    } else if (a > 0.0) {
      if (b == 0.0) {
        z = {std::sqrt(a), 0.0};
      } else {
        // With a > 0 the sum under the root cannot cancel, so t is found first and the other part
        // follows from b / (2t). Negating t for b < 0 makes the imaginary part positive: 3 - 4j
        // gives t = -2 and the root -2 + 1j.
        double t = std::sqrt((a + std::sqrt(a * a + b * b)) / 2.0);
        if (b < 0.0) t = -t;
        z = {t, b / (2.0 * t)};
      }
    } else if (b == 0.0) {
      z = {0.0, std::sqrt(-a)};
    } else {
      // With a < 0 the imaginary part is the one free of cancellation, so it is computed first and
      // also serves as the nonzero divisor. Here -3 + 4j gives u = 2 and the root 1 + 2j, and -3 -
      // 4j gives 1 - 2j.
      double u = std::sqrt((std::sqrt(a * a + b * b) - a) / 2.0);
      if (b < 0.0) u = -u;
      z = {b / (2.0 * u), u};
    }
    r->complex_data[i] = z;
  }
  r->vector_units = units;
  return r;
}

DataVector* func_sin(DataVector* v) { return trig(v, false); }
DataVector* func_cos(DataVector* v) { return trig(v, true); }

DataVector* func_tan(DataVector* v) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    if (!vec_is_complex(v)) {
      double x = angle_in(v->real_data[i]);
      double c = std::cos(x);
      if (c == 0.0) {
        range_error("tan");
        return fail(r);
      }
      r->real_data[i] = std::sin(x) / c;
      continue;
    }
    double p = angle_in(v->complex_data[i].re), q = angle_in(v->complex_data[i].im);
    ComplexSample s = complex_sin(p, q);
    double x = std::cos(p) * std::cosh(q), y = std::sin(p) * std::sinh(q);
    // The cosine is x - jy, so it vanishes only when both products do. complex_divide needs a
    // nonzero divisor, hence the test before the call.
    if (x == 0.0 && y == 0.0) {
      range_error("tan");
      return fail(r);
    }
    r->complex_data[i] = complex_divide(s.re, s.im, x, -y);
  }
  r->vector_units = UNITS_NONE;
  return r;
}

DataVector* func_atan(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  // Only the real part of a complex sample counts. A value of 1 gives 45 when Degrees is set and
  // pi/4 otherwise.
  for (int32_t i = 0; i < v->sample_count; ++i) r->real_data[i] = angle_out(std::atan(vec_real(v, i)));
  r->vector_units = phase_units();
  return r;
}

DataVector* func_bilin(DataVector* v) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    if (!vec_is_complex(v)) {
      double x = v->real_data[i];
      r->real_data[i] = (x - 1.0) / (x + 1.0);
      continue;
    }
    double a = v->complex_data[i].re, b = v->complex_data[i].im;
    // This is the squared magnitude of z + 1, from multiplying (z - 1) / (z + 1) through by the
    // conjugate of its divisor. For z = j, den is 2 and the result is 0 + 1j.
    double den = (a + 1.0) * (a + 1.0) + b * b;
    r->complex_data[i] = {(a * a + b * b - 1.0) / den, 2.0 * b / den};
  }
  r->vector_units = UNITS_NONE;
  return r;
}

DataVector* func_norm(DataVector* v) {
  if (!require_samples(v)) return nullptr;
  double m = 0.0;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    double x = magnitude_at(v, i);
    if (x > m) m = x;
  }
  // Tested before the result is made, so there is nothing to free on this path.
  if (m == 0.0) {
    fe_error("Error: can't normalize a 0 vector\n");
    return nullptr;
  }
  DataVector* r = vec_make_like(v, vec_kind(v));
  if (!r) return nullptr;
  const double* in = fn_data(v);
  double* out = fn_data(r);
  // Both parts are divided by the same peak magnitude, which preserves signs and phase: -4 and 2
  // become -1 and 0.5.
  for (int32_t i = 0; i < v->sample_count * fn_parts(v); ++i) out[i] = in[i] / m;
  return r;
}

DataVector* func_rnd(DataVector* v) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  const double* in = fn_data(v);
  double* out = fn_data(r);
  for (int32_t i = 0; i < v->sample_count * fn_parts(v); ++i) {
    // Rounding goes downward, so -2.5 becomes -3 and yields 0 to 2, while 0.5 becomes 0 and yields
    // 0. The generator stops at 32767, so a larger n does not widen the range. Each part of a
    // complex sample takes its own draw.
    double n = std::floor(in[i]);
    // rand() mod n with the remainder's sign that of rand(): 0 ... |n| - 1.
    // Done in floating point so that any n, however large, stays defined.
    out[i] = n != 0.0 ? std::fmod(static_cast<double>(fe_random()), std::fabs(n)) : 0.0;
  }
  return r;
}

DataVector* func_mean(DataVector* v) {
  // An empty vector must stop here, since the sums are divided by the sample count below.
  if (v->sample_count <= 0 || !fn_data(v)) {
    range_error("mean");
    return nullptr;
  }
  double sr = 0.0, si = 0.0;
  for (int32_t i = 0; i < v->sample_count; ++i) {
    ComplexSample z = vec_sample(v, i);
    sr += z.re;
    si += z.im;
  }
  DataVector* r = vec_make(v, vec_is_complex(v) ? VF_COMPLEX : VF_REAL, 1);
  if (!r) return nullptr;
  if (vec_is_complex(r)) r->complex_data[0] = {sr / v->sample_count, si / v->sample_count};
  else r->real_data[0] = sr / v->sample_count;
  return r;
}

DataVector* func_sum(DataVector* v) {
  DataVector* r = like(v, vec_kind(v));
  if (!r) return nullptr;
  const int32_t p = fn_parts(v);
  const double* in = fn_data(v);
  double* out = fn_data(r);
  // Seeds the running sum with the first sample, which like() has ensured exists. The next loop
  // then adds the result p doubles back, so real and imaginary sums stay apart; 1, 2, 3 gives 1,
  // 3, 6.
  for (int32_t k = 0; k < p; ++k) out[k] = in[k];
  for (int32_t i = p; i < v->sample_count * p; ++i) out[i] = out[i - p] + in[i];
  return r;
}

DataVector* func_vector(DataVector* v) {
  if (!require_samples(v)) return nullptr;
  double n = magnitude_at(v, 0);
  // Checked before the conversion to a count, so an oversized request never reaches the
  // allocation.
  if (n > kVectorFunctionMaxLength) {
    range_error("vector");
    return nullptr;
  }
  // The magnitude is truncated, so -3.7 makes the three samples 0, 1, 2. Values below 1, and NaN,
  // which passes the test above and truncates to 0, still give one sample.
  int32_t count = fn_truncate(n);
  if (count <= 0) count = 1;
  DataVector* r = vec_make(v, VF_REAL, count);
  if (!r) return nullptr;
  for (int32_t i = 0; i < count; ++i) r->real_data[i] = i;
  r->vector_units = UNITS_NONE;
  return r;
}

DataVector* func_unitvec(DataVector* v) {
  DataVector* r = like(v, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < v->sample_count; ++i) r->real_data[i] = 1.0;
  r->vector_units = UNITS_NONE;
  return r;
}

DataVector* func_length(DataVector* v) {
  // There is no sample check here, so an empty vector is not refused on that account and its
  // length is stored as 0.
  DataVector* r = vec_make(v, VF_REAL, 1);
  if (!r) return nullptr;
  r->real_data[0] = v->sample_count;
  r->vector_units = UNITS_NONE;
  return r;
}

DataVector* func_max(DataVector* v) { return extreme(v, true); }
DataVector* func_min(DataVector* v) { return extreme(v, false); }

int32_t bus_sum_bits(DataVector* first, DataVector* result) {
  // Read once, so that all members and samples are compared with the same threshold even if the
  // setting changes meanwhile.
  const double threshold = gDigitalThreshold.load();
  int32_t members = 0;
  double weight = 1.0;
  for (DataVector* m = first; m; m = m->chain_next, weight *= 2.0, ++members) {
    // Weights are added to what the result already holds, so its samples must start at zero.
    // Members that are high, low and high at one sample contribute 1 + 0 + 4 = 5.
    for (int32_t i = 0; i < result->sample_count && i < m->sample_count; ++i)
      if (vec_real(m, i) > threshold) result->real_data[i] += weight;
  }
  return members;
}

DataVector* bus_vector(DataVector* v) {
  // The further arguments of every vector of the chain join the chain's end,
  // so hex(a, b, c) works on the chain a, b, c.
  DataVector* tail = v;
  while (tail->chain_next) tail = tail->chain_next;
  // The walk also reaches the vectors appended during it, but their argument links are already
  // cleared, so it ends.
  for (DataVector* x = v; x; x = x->chain_next) {
    DataVector* args = x->next_vector;
    // Detached before being appended, so that no vector is linked both as an argument and as a
    // chain member, which would get it freed twice.
    x->next_vector = nullptr;
    while (args) {
      DataVector* next = args->next_vector;
      args->next_vector = nullptr;
      args->chain_next = nullptr;
      tail->chain_next = args;
      tail = args;
      args = next;
    }
  }
  // Take V's group (the vectors of V's plot, V first) out of the chain.
  DataVector* group_tail = v;
  DataVector* rest = nullptr;
  DataVector* rest_tail = nullptr;
  DataVector* members = v->chain_next;
  v->chain_next = nullptr;  // rebuilt from V's own group only
  for (DataVector* x = members; x;) {
    DataVector* next = x->chain_next;
    x->chain_next = nullptr;
    // Both lists keep the chain's order, and in the group that order sets the bit weights. From a,
    // x, b with x in another plot, the group is a (weight 1) and b (weight 2), and x goes to the
    // rest.
    if (x->owner_plot == v->owner_plot) {
      group_tail->chain_next = x;
      group_tail = x;
    } else if (rest_tail) {
      rest_tail->chain_next = x;
      rest_tail = x;
    } else {
      rest = rest_tail = x;
    }
    x = next;
  }
  DataVector* r = vec_make_like(v, VF_REAL);
  // If the result could not be made, the cleanup below still runs, so V is left with consistent
  // links and null is returned at the end.
  if (r) bus_sum_bits(v, r);
  // The other members are done with. The vectors of other plots go back to
  // V as its arguments: the evaluator detaches each element of its chain
  // before the call, so it frees them with V; a bus over several plots is
  // made by pairing one argument chain per plot ("all:" lookups).
  for (DataVector* x = v->chain_next; x;) {
    DataVector* next = x->chain_next;
    vec_free_with_scale(x);
    x = next;
  }
  // V still points at the first freed member until this is cleared.
  v->chain_next = nullptr;
  // V's own argument link was emptied in the first loop, so attaching the rest here overwrites
  // nothing.
  DataVector* arg_tail = v;
  for (DataVector* x = rest; x;) {
    DataVector* next = x->chain_next;
    x->chain_next = nullptr;
    arg_tail->next_vector = x;
    arg_tail = x;
    x = next;
  }
  return r;
}

// Hex and dec compute the same number; only the display flag put on the result differs.
DataVector* func_hex(DataVector* v) { return bus(v, VF_HEX); }
DataVector* func_dec(DataVector* v) { return bus(v, VF_DEC); }
