// Helpers shared by the function routines: arguments, scale checks, result scales.
#include "frontend/fn_common.h"

#include <cmath>
#include <cstdint>

#include "frontend/functions.h"
#include "frontend/messages.h"

// Turns the argument list behind a vector into plain numbers and holds the checks that routines
// run before computing. Refusals print a message and return false, leaving cleanup to the caller.
void fn_read_arguments(const DataVector* v, int wanted, FnArguments* out) {
  *out = FnArguments{};
  int i = 0;
  for (const DataVector* a = v ? v->next_vector : nullptr; a; a = a->next_vector, ++i) {
    ++out->present;
    // Surplus arguments are skipped but still counted, which is what fn_warn_extra_arguments
    // compares.
    if (i >= wanted || i >= FnArguments::kMax) continue;
    if (!reject_complex_argument(a)) continue;
    if (a->sample_count < 1 || !a->real_data) continue;
    out->value[i] = a->real_data[0];
    out->given[i] = true;
  }
}

void fn_warn_extra_arguments(const FnArguments& args, int allowed, const char* name) {
  if (args.present > allowed) fe_output("Warning: Too many arguments for function: %s\n", name);
}

int32_t fn_truncate(double x) {
  x = std::trunc(x);
  // NaN would fail both range tests below and reach the cast, which is undefined for it.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

bool fn_scale_covers(const DataVector* v, const DataVector* scale) {
  if (scale->sample_count >= v->sample_count) return true;
  fe_error("Error: Scale of %s is shorter than the vector\n", fn_name(v));
  return false;
}

void fn_set_private_scale(DataVector* r, DataVector* scale) {
  // Without this test, setting the same scale again would free it and then store the dangling
  // pointer.
  if (r->private_scale == scale) return;
  vec_free_with_scale(r->private_scale);
  r->private_scale = scale;
}

bool fn_require_real(const DataVector* v) {
  if (!vec_is_complex(v)) return true;
  fe_error("Error: Vector: %s must be real\n", fn_name(v));
  return false;
}
