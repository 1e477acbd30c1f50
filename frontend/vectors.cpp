// DataVector routines: linking into plots, making, copying and freeing
// vectors, extremes, and the string and parameter constants.
//
// Reading results while a run adds to them. One rule for every reader on
// the GUI thread (graphs, data views, text boxes, cursors, the link's result
// queries, a graph naming another window's plot as tran1:v(out)): it reads
// only samples the analysis thread has published, from an array that is not
// freed or moved while it reads.
//   - The writer stores a point's samples first and then publishes the new
//     count (vec_publish_count); a reader takes the count, then the array
//     (vec_published_samples), so the array it gets holds that many.
//   - The writer never reallocates an array in place: growing and trimming
//     copy into a new array, publish it and retire the old one
//     (samples_retire). A retired array is freed only when no reader holds
//     a SampleReadGuard, by the writer at once or by the last reader to let
//     go; so a reader needs neither the owning window's lock nor a
//     program-wide one, and the writer never waits for a reader.
//   - A reader copies what it needs (vec_duplicate, vec_clone) and works on
//     its copy; it writes nothing into the vectors it reads but the lookup's
//     own fields (chain_next, captured_index, lookup_marks), which belong to
//     lookup_lock().
// Readers that hold the owning window's result lock (its own graph and data
// view) may read the arrays directly: the writer publishes under that lock.
#include "frontend/vectors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "frontend/messages.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "kernel/memory.h"

// --- Samples shared between threads ----------------------------------------

namespace {

// Readers holding a guard now.
std::atomic<int> gSampleReaders{0};

// Arrays replaced while readers may still hold them.
struct Retired {
  std::mutex lock;
  std::vector<void*> blocks;
};

Retired& retired() {
  static Retired r;
  return r;
}

// Frees the retired arrays when no reader holds a guard. Every array in the
// list was retired (and its successor published) before the count is read
// here, so a reader that could hold one still counts.
void reclaim_retired() {
  Retired& r = retired();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.blocks.empty() || gSampleReaders.load() != 0) return;
  for (void* block : r.blocks) checked_free(block);
  r.blocks.clear();
}

template <class T>
T* load_published(T* const& field) {
  return std::atomic_ref<T*>(const_cast<T*&>(field)).load();
}

}  // namespace

SampleReadGuard::SampleReadGuard() { gSampleReaders.fetch_add(1); }

SampleReadGuard::~SampleReadGuard() {
  if (gSampleReaders.fetch_sub(1) == 1) reclaim_retired();
}

int32_t vec_published_count(const DataVector* v) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(v->sample_count)).load(std::memory_order_acquire);
}

SampleSnapshot vec_published_samples(const DataVector* v) {
  SampleSnapshot s;
  if (!v) return s;
  // The count first: an array published before it holds at least as many.
  s.count = vec_published_count(v);
  s.real = load_published(v->real_data);
  s.complex = load_published(v->complex_data);
  return s;
}

void vec_publish_count(DataVector* v, int32_t count) {
  std::atomic_ref<int32_t>(v->sample_count).store(count, std::memory_order_release);
}

void vec_publish_real(DataVector* v, double* block) { std::atomic_ref<double*>(v->real_data).store(block); }

void vec_publish_complex(DataVector* v, ComplexSample* block) {
  std::atomic_ref<ComplexSample*>(v->complex_data).store(block);
}

void samples_retire(void* block) {
  if (!block) return;
  {
    Retired& r = retired();
    std::lock_guard<std::mutex> guard(r.lock);
    try {
      r.blocks.push_back(block);
    } catch (const std::bad_alloc&) {
      // No room to remember it: kept for good rather than freed under a reader.
      return;
    }
  }
  reclaim_retired();
}

std::size_t samples_retired_count() {
  Retired& r = retired();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.blocks.size();
}

// ---------------------------------------------------------------------------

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

namespace {

// The constants this thread linked into constantPlot, oldest first: the
// analysis thread evaluates a deck's parameters while the GUI thread
// evaluates a text box's braces, each pushing constants of its own and
// releasing them again, so a thread's release takes only its own.
thread_local std::vector<DataVector*> tPushedConstants;

}  // namespace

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
  if (v->owner_plot == constantPlot) {
    // Both threads push constants: linked under the lookup lock, and noted
    // as this thread's (constants_release).
    std::lock_guard<std::recursive_mutex> guard(lookup_lock());
    try {
      tPushedConstants.push_back(v);
    } catch (const std::bad_alloc&) {
      // Not noted: linked for good rather than released by a mark it never had.
    }
    v->next_vector = constantPlot->vectors;
    constantPlot->vectors = v;
    return;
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

// The record of `from` without its samples, count, capacity or links (which
// a running plot's writer may be changing): a reader's copy takes those from
// a snapshot. The lookup's marks become flags of the copy.
void copy_header(DataVector* to, const DataVector* from) {
  *to = DataVector{};
  to->vector_name = from->vector_name;
  to->vector_units = from->vector_units;
  to->cached_minimum = from->cached_minimum;
  to->cached_maximum = from->cached_maximum;
  to->vector_flags = from->vector_flags | from->lookup_marks;
  to->plot_type = from->plot_type;
  to->captured_index = from->captured_index;
  to->style_word = from->style_word;
  to->current_point = from->current_point;
  std::memcpy(to->dimensions, from->dimensions, sizeof to->dimensions);
  to->grid_type = std::atomic_ref<int8_t>(const_cast<int8_t&>(from->grid_type)).load(std::memory_order_relaxed);
  to->dimension_count = from->dimension_count;
  to->colour_name = from->colour_name;
  to->owner_plot = from->owner_plot;
  to->private_scale = from->private_scale;
  to->kept_tree = from->kept_tree;
}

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

namespace {

// vec_make_like with the model's samples counted as `length`.
DataVector* make_like(const DataVector* model, uint32_t kind, int32_t length) {
  auto* v = static_cast<DataVector*>(checked_alloc(sizeof(DataVector)));
  if (!v) return nullptr;
  if (model) {
    copy_header(v, model);
    v->sample_count = length;
    v->vector_flags = (v->vector_flags & ~(VF_KIND_MASK | VF_MIN_CACHED | VF_MAX_CACHED | VF_PERMANENT)) | kind;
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

// The snapshot's samples of the vector's kind into `to` (as many as both hold).
void copy_samples(DataVector* to, const DataVector* from, const SampleSnapshot& s) {
  const int32_t count = std::min(s.count, to->sample_count);
  if (count <= 0) return;
  auto n = static_cast<std::size_t>(count);
  if ((from->vector_flags & VF_COMPLEX) && s.complex && to->complex_data)
    std::memcpy(to->complex_data, s.complex, n * sizeof(ComplexSample));
  else if ((from->vector_flags & VF_REAL) && s.real && to->real_data)
    std::memcpy(to->real_data, s.real, n * sizeof(double));
}

// The snapshot's count, 0 when the array of the vector's kind is missing.
int32_t snapshot_length(const DataVector* v, const SampleSnapshot& s) {
  const uint32_t kind = vec_kind(v);
  const bool has = kind == VF_COMPLEX ? s.complex != nullptr : kind == VF_REAL ? s.real != nullptr : false;
  return has ? s.count : 0;
}

}  // namespace

DataVector* vec_make_like(const DataVector* model, uint32_t kind) {
  if (!model) return make_like(nullptr, kind, 0);
  SampleReadGuard reading;
  return make_like(model, kind, vec_published_samples(model).count);
}

DataVector* vec_duplicate(const DataVector* v) {
  if (!v) return nullptr;
  SampleReadGuard reading;
  const SampleSnapshot snapshot = vec_published_samples(v);
  // A vector whose kind says samples but whose array is missing copies as empty.
  DataVector* copy = make_like(v, vec_kind(v), vec_kind(v) ? snapshot_length(v, snapshot) : snapshot.count);
  if (!copy) return nullptr;
  copy_samples(copy, v, snapshot);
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
  SampleReadGuard reading;
  const SampleSnapshot snapshot = vec_published_samples(v);
  copy_header(c, v);
  c->vector_flags &= ~VF_PERMANENT;
  c->captured_index = 0;
  drop_copied_links(c);
  uint32_t kind = vec_kind(v) == VF_COMPLEX ? uint32_t{VF_COMPLEX} : (vec_kind(v) ? uint32_t{VF_REAL} : 0u);
  bool has_data = kind == VF_COMPLEX ? snapshot.complex != nullptr : snapshot.real != nullptr;
  c->sample_count = has_data ? snapshot.count : 0;
  bool ok = alloc_samples(c, kind, c->sample_count);
  if (ok) copy_samples(c, v, snapshot);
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
  return tPushedConstants.empty() ? nullptr : tPushedConstants.back();
}

void constants_release(DataVector* mark) {
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  // Only release when the mark is still this thread's; otherwise nothing is known.
  if (mark && std::find(tPushedConstants.begin(), tPushedConstants.end(), mark) == tPushedConstants.end()) return;
  while (!tPushedConstants.empty() && tPushedConstants.back() != mark) {
    DataVector* v = tPushedConstants.back();
    tPushedConstants.pop_back();
    for (DataVector** link = &constantPlot->vectors; *link; link = &(*link)->next_vector) {
      if (*link == v) {
        *link = v->next_vector;
        break;
      }
    }
    vec_delete(v);
  }
}
