// DataVector routines: linking into plots, making, copying and freeing
// vectors, extremes, and the string and parameter constants.
#include "frontend/vectors.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/messages.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "kernel/memory.h"

ComplexSample vec_sample(const DataVector* v, int32_t i) {
  if (v->vector_flags & VF_COMPLEX) return v->complex_data[i];
  return ComplexSample{v->real_data[i], 0.0};
}

double vec_real(const DataVector* v, int32_t i) {
  if (v->vector_flags & VF_COMPLEX) return v->complex_data[i].re;
  return v->real_data[i];
}

DataVector* vec_scale(const DataVector* v) {
  if (!v) return nullptr;
  if (v->private_scale) return v->private_scale;
  return v->owner_plot ? v->owner_plot->plot_scale : nullptr;
}

void vec_new(DataVector* v) {
  if (!v) return;
  DataPlot* current = current_plot();
  if (!current) {
    fe_error("vec_new: Internal Error: no cur plot\n");
    return;
  }
  if ((v->vector_flags & VF_PERMANENT) && !current->plot_scale) current->plot_scale = v;
  if (!v->owner_plot) v->owner_plot = current;
  if (v->dimension_count <= 0) {
    v->dimension_count = 1;
    v->dimensions[0] = v->sample_count;
  }
  v->next_vector = v->owner_plot->vectors;
  v->owner_plot->vectors = v;
}

void vec_delete(DataVector* v) {
  if (!v || (v->vector_flags & VF_PERMANENT)) return;
  checked_free(v->vector_name);
  checked_free(v->real_data);
  checked_free(v->complex_data);
  free_parse_tree(v->kept_tree);
  checked_free(v);
}

void vec_free_with_scale(DataVector* v) {
  if (!v || (v->vector_flags & VF_PERMANENT)) return;
  vec_free_with_scale(v->private_scale);
  v->private_scale = nullptr;
  vec_delete(v);
}

void* vec_alloc_data(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = checked_alloc(bytes);
  if (!block) fe_error("Error: Not enough memory available for vector\n");
  return block;
}

namespace {

// Zero-filled sample array of the kind and length into v; false on failure.
bool alloc_samples(DataVector* v, uint32_t kind, int32_t length) {
  if (length <= 0) return true;
  auto n = static_cast<std::size_t>(length);
  if (kind == VF_COMPLEX) return (v->complex_data = static_cast<ComplexSample*>(vec_alloc_data(n * sizeof(ComplexSample)))) != nullptr;
  if (kind == VF_REAL) return (v->real_data = static_cast<double*>(vec_alloc_data(n * sizeof(double)))) != nullptr;
  return true;
}

// A copied record shares nothing with its original: no list links, samples,
// name, kept tree or scale of its own yet.
void drop_copied_links(DataVector* v) {
  v->next_vector = nullptr;
  v->chain_next = nullptr;
  v->real_data = nullptr;
  v->complex_data = nullptr;
  v->vector_name = nullptr;
  v->kept_tree = nullptr;
  v->private_scale = nullptr;
}

}  // namespace

DataVector* vec_make_like(const DataVector* model, uint32_t kind) {
  auto* v = static_cast<DataVector*>(checked_alloc(sizeof(DataVector)));
  if (!v) return nullptr;
  if (model) {
    *v = *model;
    v->vector_flags = (model->vector_flags & ~(VF_KIND_MASK | VF_MIN_CACHED | VF_MAX_CACHED | VF_PERMANENT)) | kind;
  } else {
    *v = DataVector{};
    v->vector_flags = kind;
    v->dimension_count = 1;
  }
  drop_copied_links(v);
  v->colour_name = nullptr;
  if (kind == 0) v->sample_count = 0;
  if (!alloc_samples(v, kind, v->sample_count) ||
      (model && model->private_scale && !(v->private_scale = vec_clone(model->private_scale)))) {
    vec_free_with_scale(v);
    return nullptr;
  }
  return v;
}

namespace {

bool copy_samples(DataVector* to, const DataVector* from) {
  if (from->sample_count <= 0) return true;
  auto n = static_cast<std::size_t>(from->sample_count);
  if ((from->vector_flags & VF_COMPLEX) && from->complex_data && to->complex_data)
    std::memcpy(to->complex_data, from->complex_data, n * sizeof(ComplexSample));
  else if ((from->vector_flags & VF_REAL) && from->real_data && to->real_data)
    std::memcpy(to->real_data, from->real_data, n * sizeof(double));
  return true;
}

}  // namespace

DataVector* vec_duplicate(const DataVector* v) {
  if (!v) return nullptr;
  DataVector* copy = vec_make_like(v, vec_kind(v));
  if (!copy) return nullptr;
  // A vector whose kind says samples but whose array is missing copies as empty.
  if (v->sample_count > 0 && !(vec_kind(v) == VF_COMPLEX ? (void*)v->complex_data : (void*)v->real_data))
    copy->sample_count = 0;
  copy_samples(copy, v);
  if (v->vector_name && !(copy->vector_name = copy_string(v->vector_name))) {
    vec_free_with_scale(copy);
    return nullptr;
  }
  copy->cached_minimum = v->cached_minimum;
  copy->cached_maximum = v->cached_maximum;
  return copy;
}

DataVector* vec_make(const DataVector* model, uint32_t kind_flags, int32_t length) {
  if (length <= 0) return nullptr;
  DataVector* v = vec_make_like(model, 0);
  if (!v) return nullptr;
  uint32_t kind = (kind_flags & VF_COMPLEX) ? VF_COMPLEX : VF_REAL;
  v->vector_flags |= kind;
  if (!alloc_samples(v, kind, length)) {
    vec_free_with_scale(v);
    return nullptr;
  }
  v->sample_count = length;
  v->dimension_count = 1;
  v->dimensions[0] = length;
  return v;
}

DataVector* vec_clone(const DataVector* v) {
  if (!v) return nullptr;
  auto* c = static_cast<DataVector*>(checked_alloc(sizeof(DataVector)));
  if (!c) return nullptr;
  *c = *v;
  c->vector_flags &= ~VF_PERMANENT;
  c->capacity = 0;
  c->captured_index = 0;
  drop_copied_links(c);
  uint32_t kind = vec_kind(v) == VF_COMPLEX ? uint32_t{VF_COMPLEX} : (vec_kind(v) ? uint32_t{VF_REAL} : 0u);
  bool has_data = kind == VF_COMPLEX ? v->complex_data != nullptr : v->real_data != nullptr;
  if (!has_data) c->sample_count = 0;
  bool ok = alloc_samples(c, kind, c->sample_count);
  if (ok) copy_samples(c, v);
  if (ok && v->vector_name) ok = (c->vector_name = copy_string(v->vector_name)) != nullptr;
  if (ok && v->private_scale) ok = (c->private_scale = vec_clone(v->private_scale)) != nullptr;
  if (!ok) {
    vec_free_with_scale(c);
    return nullptr;
  }
  return c;
}

void vec_min_max(DataVector* v, bool use_real, double* minimum, double* maximum) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  bool cacheable = use_real || !(v->vector_flags & VF_COMPLEX);
  if (cacheable && (v->vector_flags & (VF_MIN_CACHED | VF_MAX_CACHED)) == (VF_MIN_CACHED | VF_MAX_CACHED)) {
    *minimum = v->cached_minimum;
    *maximum = v->cached_maximum;
    return;
  }
  for (int32_t i = 0; i < v->sample_count; i++) {
    double x;
    if (v->vector_flags & VF_COMPLEX) x = use_real ? v->complex_data[i].re : v->complex_data[i].im;
    else if (v->real_data) x = v->real_data[i];
    else break;
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  if (cacheable) {
    v->cached_minimum = lo;
    v->cached_maximum = hi;
    v->vector_flags |= VF_MIN_CACHED | VF_MAX_CACHED;
  }
  *minimum = lo;
  *maximum = hi;
}

DataVector* vec_string_constant(const char* text) {
  DataVector* v = vec_make(nullptr, VF_REAL, 1);
  if (!v) return nullptr;
  v->vector_flags |= VF_STRING;
  v->vector_name = copy_string(text ? text : "");
  if (!v->vector_name) {
    vec_delete(v);
    return nullptr;
  }
  char bytes[sizeof(double)] = {};
  if (text) std::strncpy(bytes, text, sizeof bytes - 1);
  std::memcpy(v->real_data, bytes, sizeof bytes);
  v->owner_plot = constantPlot;
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  vec_new(v);
  return v;
}

void vec_add_constants(DataVector* list) {
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  while (list) {
    DataVector* next = list->next_vector;
    list->owner_plot = constantPlot;
    list->vector_flags |= VF_CONSTANT;
    vec_new(list);
    list = next;
  }
}

DataVector* constants_mark() {
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  return constantPlot->vectors;
}

void constants_release(DataVector* mark) {
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  DataVector* v = constantPlot->vectors;
  // Only release when the mark is still in the list; otherwise nothing is known.
  bool found = mark == nullptr;
  for (DataVector* p = v; p && !found; p = p->next_vector) found = (p == mark);
  if (!found) return;
  while (v && v != mark) {
    DataVector* next = v->next_vector;
    vec_delete(v);
    v = next;
  }
  constantPlot->vectors = mark;
}
