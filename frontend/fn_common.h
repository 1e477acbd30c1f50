// Small helpers shared by the function routines of the elementary, spectral,
// measurement and calculus files: sample access as interleaved doubles,
// optional numeric arguments, scale checks and result scales.
#pragma once

#include <cstdint>

#include "frontend/vectors.h"
#include "kernel/units_code.h"

static_assert(sizeof(ComplexSample) == 2 * sizeof(double), "complex samples are two packed doubles");

// Special units of results: phase in degrees or radians, decibel, boolean, percent.
inline constexpr UnitsCode kPhaseDegreesUnits{units_special_word(5, 1), 0};
inline constexpr UnitsCode kPhaseRadiansUnits{units_special_word(5, 0), 0};
inline constexpr UnitsCode kDecibelUnits{units_special_word(6, 0), 0};
inline constexpr UnitsCode kBoolUnits{units_special_word(8, 0), 0};
inline constexpr UnitsCode kPercentUnits{units_special_word(9, 0), 0};

// Doubles per sample: 1 real, 2 complex.
[[nodiscard]] inline int32_t fn_parts(const DataVector* v) { return vec_is_complex(v) ? 2 : 1; }

// The sample array as doubles (real samples, or interleaved real/imaginary).
[[nodiscard]] inline double* fn_data(DataVector* v) {
  return vec_is_complex(v) ? reinterpret_cast<double*>(v->complex_data) : v->real_data;
}
[[nodiscard]] inline const double* fn_data(const DataVector* v) {
  return vec_is_complex(v) ? reinterpret_cast<const double*>(v->complex_data) : v->real_data;
}

// The vector's name for messages ("" when it has none).
[[nodiscard]] inline const char* fn_name(const DataVector* v) {
  return v && v->vector_name ? v->vector_name : "";
}

// Reads the optional numeric arguments that follow V (its next_vector list)
// in order: a real argument gives its first sample, a complex one prints the
// complex-argument message and keeps the default but still takes its place.
// Returns the number of arguments present (beyond V), counting all of them.
struct FnArguments {
  static constexpr int kMax = 8;
  double value[kMax] = {};
  bool given[kMax] = {};  // present and real
  int present = 0;        // arguments after V, all of them
};
void fn_read_arguments(const DataVector* v, int wanted, FnArguments* out);

// Prints "Warning: Too many arguments for function: %s\n" with the name when
// more than `allowed` arguments follow V.
void fn_warn_extra_arguments(const FnArguments& args, int allowed, const char* name);

// Integer value of an argument read above: truncated toward zero and clamped
// to the 32-bit range (NaN gives 0).
[[nodiscard]] int32_t fn_truncate(double x);

// True when the scale has at least V's number of samples; otherwise prints
// "Error: Scale of %s is shorter than the vector\n" with V's name.
[[nodiscard]] bool fn_scale_covers(const DataVector* v, const DataVector* scale);

// Replaces R's private scale (a copy made with R, which R owns) by `scale`.
void fn_set_private_scale(DataVector* r, DataVector* scale);

// True when V is real; otherwise prints "Error: Vector: %s must be real\n".
[[nodiscard]] bool fn_require_real(const DataVector* v);
