// Index and range operators, slices and across-family sample selection.
#include "frontend/indexing.h"

#include <cstring>
#include <utility>

#include "frontend/functions.h"
#include "frontend/interp.h"
#include "frontend/messages.h"
#include "frontend/operators.h"
#include "frontend/strings.h"

namespace {

// Gives an empty string for a null vector or a null name, so the result can go straight to a %s in
// the messages.
const char* name_of(const DataVector* v) { return v && v->vector_name ? v->vector_name : ""; }

// Looks at the array that belongs to the vector's kind, so a true result means sample 0 can be
// read through that same pointer.
bool has_samples(const DataVector* v) {
  return v->sample_count > 0 && (vec_is_complex(v) ? v->complex_data != nullptr : v->real_data != nullptr);
}

}  // namespace

// Clips count by subtracting start from the length, after start is known to lie inside V, so start
// + count is never formed and cannot overflow. With 10 samples, start 7 and count 5, three samples
// are left. A start outside V makes count 0 and ends in the error below.
DataVector* vec_slice(int32_t start, int32_t count, DataVector* v) {
  if (start < 0 || start >= v->sample_count) count = 0;
  else if (count > v->sample_count - start) count = v->sample_count - start;
  if (count <= 0 || !has_samples(v)) {
    fe_error("Error: no samples of %s in that range\n", name_of(v));
    return nullptr;
  }
  DataVector* part_scale = nullptr;
  DataVector* scale = vec_scale(v);
  // The scale can be shorter than V, so the copy below stops at the scale's end as well as at
  // count. A single sample gets no scale part, and part_scale stays null.
  if (count > 1 && scale && has_samples(scale)) {
    part_scale = vec_make(scale, vec_kind(scale), count);
    if (!part_scale) return nullptr;
    part_scale->vector_name = copy_string(scale->vector_name);
    for (int32_t k = 0; k < count && start + k < scale->sample_count; k++) {
      if (vec_is_complex(scale)) part_scale->complex_data[k] = scale->complex_data[start + k];
      else part_scale->real_data[k] = scale->real_data[start + k];
    }
  }
  DataVector* r = vec_make(v, vec_kind(v), count);
  if (!r) {
    vec_free_with_scale(part_scale);
    return nullptr;
  }
  for (int32_t k = 0; k < count; k++) {
    if (vec_is_complex(v)) r->complex_data[k] = v->complex_data[start + k];
    else r->real_data[k] = v->real_data[start + k];
  }
  // Any private scale that came with the new vector is released before the slice's own scale
  // replaces it. From here on the result owns part_scale.
  vec_free_with_scale(r->private_scale);
  r->private_scale = part_scale;
  if (count <= 1) r->vector_flags |= VF_CONSTANT;
  return r;
}

// With one member this is a plain slice at index, and by_value and value are ignored. A caller
// that selects by value must therefore still pass the index it found for V.
DataVector* family_point_vector(int32_t index, DataVector* v, bool by_value, double value) {
  int32_t k = 0;
  for (DataVector* m = v; m; m = m->chain_next) k++;
  if (k <= 1) return vec_slice(index, 1, v);

  DataPlot* plot = v->owner_plot;
  DataVector* w = vec_make(nullptr, VF_REAL, k);
  DataVector* r = w ? vec_make(v, vec_kind(v), k) : nullptr;
  if (w) {
    // The name and units of the sweep scale come from V's plot alone, while the values further
    // down are read from each member's own plot.
    w->vector_name = copy_string(plot && plot->sweep_name ? plot->sweep_name : "Unknown");
    if (plot && plot->sweep_name) w->vector_units = plot->sweep_units;
  }
  // r is null whenever w is null, so testing r first keeps w->vector_name from being read through
  // a null pointer.
  if (!r || !w->vector_name) {
    vec_free_with_scale(w);
    vec_free_with_scale(r);
    return nullptr;
  }
  vec_free_with_scale(r->private_scale);
  r->private_scale = w;
  r->vector_flags &= ~(VF_CONSTANT | VF_FAMILY);

  // j advances only for members that deliver a sample, which keeps r and w in step and without
  // gaps. If the second of three members is too short, j ends at 2 and the sweep values are those
  // of the first and third. If no member delivers, the result is an empty vector, not null.
  int32_t j = 0;
  for (DataVector* m = v; m; m = m->chain_next) {
    // The same value can sit at a different position on each member's scale, so the search is
    // repeated per member and index is not used.
    if (by_value) {
      DataVector* c = vec_scale(m);
      if (!c || vec_is_complex(c) || !has_samples(c)) {
        fe_error("Error: no scale for vector %s\n", name_of(v));
        continue;
      }
      int32_t p = hunt_scale_interval(c->real_data, c->sample_count, value);
      // Interpolation reads samples p and p + 1, so both must exist in the scale and in the
      // member, whose lengths can differ.
      if (p == -1 || value > c->real_data[c->sample_count - 1] || p + 1 >= c->sample_count ||
          p + 1 >= m->sample_count) {
        fe_error("Error: %g is not within scale for vector %s\n", value, name_of(v));
        continue;
      }
      // f is the weight of the sample at p. With scale values 1 and 2 around a value of 1.25, f is
      // 0.75, and the result is 0.25 of sample p + 1 plus 0.75 of sample p.
      double f = (c->real_data[p + 1] - value) / (c->real_data[p + 1] - c->real_data[p]);
      ComplexSample a = vec_sample(m, p + 1), b = vec_sample(m, p);
      if (vec_is_complex(r)) r->complex_data[j] = {(1.0 - f) * a.re + f * b.re, (1.0 - f) * a.im + f * b.im};
      else r->real_data[j] = (1.0 - f) * a.re + f * b.re;
    } else {
      if (index < 0 || index >= m->sample_count || !has_samples(m)) {
        fe_error("Warning: Length of: %s is < index: %d\n", name_of(m), index);
        continue;
      }
      ComplexSample a = vec_sample(m, index);
      if (vec_is_complex(r)) r->complex_data[j] = a;
      else r->real_data[j] = a.re;
    }
    w->real_data[j] = m->owner_plot ? m->owner_plot->sweep_value : 0.0;
    j++;
  }
  r->sample_count = j;
  w->sample_count = j;
  r->dimensions[0] = j;

  // V itself is not freed, because the caller still holds it. The next pointer is read before each
  // vector goes.
  DataVector* rest = v->chain_next;
  v->chain_next = nullptr;
  while (rest) {
    DataVector* next = rest->chain_next;
    vec_free_with_scale(rest);
    rest = next;
  }
  return r;
}

// The group is the unbroken run of vectors after V with V's name; a missing name ends it. When V's
// plot is a family head, the next family head also ends it, so two families with equal names stay
// apart.
DataVector* family_point_select(int32_t index, DataVector* v, bool by_value, double value) {
  bool head = v->owner_plot && (v->owner_plot->plot_flags & PF_FAMILY_HEAD);
  DataVector* last = v;
  while (last->chain_next) {
    DataVector* next = last->chain_next;
    if (!next->vector_name || !v->vector_name || std::strcmp(next->vector_name, v->vector_name) != 0) break;
    if (head && next->owner_plot && (next->owner_plot->plot_flags & PF_FAMILY_HEAD)) break;
    last = next;
  }
  // The chain is cut behind the group because family_point_vector takes in the whole chain it is
  // given. The remainder is then hung on V, since the members between are gone.
  DataVector* rest = last->chain_next;
  last->chain_next = nullptr;
  DataVector* r = family_point_vector(index, v, by_value, value);
  v->chain_next = rest;
  return r;
}

DataVector* oper_index(DataVector* v, DataVector* index) {
  if (index->sample_count != 1) {
    fe_error("Error: index %s is not of length 1\n", name_of(index));
    return nullptr;
  }
  if (!require_samples(v)) return nullptr;
  int32_t n = v->sample_count;
  int32_t i = integer_argument(index);
  if (DataVector* upper = index->next_vector) {
    if (!require_samples(upper)) return nullptr;
    int32_t j = integer_argument(upper);
    // Swapping first and then clamping both limits into 0 ... n - 1 keeps i <= j, so the slice has
    // at least one sample. With n = 10, limits 12 and -3 become -3 and 12, then 0 and 9, and
    // vec_slice(0, 10, v) copies all of V.
    if (j < i) std::swap(i, j);
    if (j < 0) {
      fe_output("Warning: upper limit, %d, should be greater than 0. Set to 0\n", j);
      j = 0;
    }
    if (j >= n) {
      fe_output("Warning: upper limit, %d, should be less than %d. Set to %d\n", j, n, n - 1);
      j = n - 1;
    }
    if (i < 0) {
      fe_output("Warning: lower limit, %d, should be greater or equal to 0. Set to 0\n", i);
      i = 0;
    }
    if (i >= n) {
      fe_output("Warning: lower limit, %d, should be less than %d. Set to %d\n", i, n, n - 1);
      i = n - 1;
    }
    return vec_slice(i, j - i + 1, v);
  }
  if (i < 0) {
    fe_output("Warning: Index, %d, should be greater or equal to 0. Set to 0\n", i);
    i = 0;
  }
  if (i >= n) {
    fe_output("Warning: Index, %d, should be less than %d. Set to %d\n", i, n, n - 1);
    i = n - 1;
  }
  // An index that has a chain of its own picks from V alone and leaves V's chain as it is.
  if (index->chain_next) return vec_slice(i, 1, v);
  return family_point_select(i, v, false, 0.0);
}

namespace {

// Index on the scale x (ns samples) of one limit of a scale range of V; a
// limit before the scale's start or past its end is warned about and taken
// as the first or last sample.
int32_t range_limit_index(const double* x, int32_t ns, double limit, bool upper, const DataVector* v) {
  const double first = x[0], last = x[ns - 1];
  int32_t index = hunt_scale_interval(x, ns, limit);
  if (index == -1) {
    fe_output(upper ? "Warning: Upper limit %g is less than minimum scale for vector: %s. Set to %g\n"
                    : "Warning: lower limit %g is less than minimum scale for vector: %s. Set to %g\n",
              limit, name_of(v), first);
    index = 0;
  }
  if (limit > last) {
    fe_output(upper ? "Warning: Upper limit %g is greater than maximum scale for vector: %s. Set to %g\n"
                    : "Warning: lower limit %g is greater than maximum scale for vector: %s. Set to %g\n",
              limit, name_of(v), last);
    index = ns - 1;
  }
  return index;
}

}  // namespace

DataVector* oper_range(DataVector* v, DataVector* range) {
  DataVector* s = get_real_scale(v);
  if (!s) return nullptr;
  if (range->sample_count != 1) {
    fe_error("Error: strange range spec" "ification\n");
    return nullptr;
  }
  if (!require_samples(s) || !require_samples(v)) return nullptr;
  int32_t ns = s->sample_count;
  const double* x = s->real_data;
  double first = x[0], last = x[ns - 1];
  double lo = vec_real(range, 0);
  if (DataVector* upper = range->next_vector) {
    if (!require_samples(upper)) return nullptr;
    double hi = vec_real(upper, 0);
    if (hi < lo) std::swap(lo, hi);
    int32_t f = range_limit_index(x, ns, hi, true, v);
    // Both limits map to the sample that starts their interval. On the scale 0, 1, 2, 3 the limits
    // 0.5 and 2.5 give indexes 0 and 2, so the slice holds samples 0 to 2, including the one just
    // before the lower limit.
    int32_t l = range_limit_index(x, ns, lo, false, v);
    // On a descending scale the limits land in reverse order: take the
    // samples between them all the same.
    if (f < l) std::swap(f, l);
    return vec_slice(l, f - l + 1, v);
  }
  double at = lo;
  int32_t d = hunt_scale_interval(x, ns, at);
  if (d == -1) {
    fe_output("Warning: %g is less than minimum scale for vector: %s. Set to %g\n", at, name_of(v), first);
    d = 0;
    at = first;
  }
  if (at > last) {
    fe_output("Warning: %g is greater than maximum scale for vector: %s. Set to %g\n", at, name_of(v), last);
    d = ns - 1;
    at = last;
  }
  // d serves a lone vector, which gets the stored sample at d without interpolation: 1.7 on the
  // scale 0, 1, 2 takes sample 1. A family is searched again with the clamped value at and
  // interpolated in each member.
  if (range->chain_next) return vec_slice(d, 1, v);
  return family_point_select(d, v, true, at);
}
