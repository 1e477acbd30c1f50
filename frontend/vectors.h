// DataVector and DataPlot: the records that hold every result, imported data
// set and named constant, with the routines that make, copy and free vectors.
// Plots, the plot list and name lookup are in frontend/plots.h.
//
// Ownership: a vector owns its name, its sample array, its kept tree and, in
// this code base, its private scale (copies of a vector copy that scale too),
// so every vector of a result chain can be freed on its own with
// vec_free_with_scale / vec_free_list. Vectors linked into a plot are freed
// with the plot.
//
// Threads: a running plot's vectors are read by the GUI thread while the
// analysis thread appends to them (the rule is stated in vectors.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/units_code.h"

struct DataPlot;
struct DataVector;
struct ParseNode;

// One complex sample (real, imaginary), the layout of a complex sample array.
struct ComplexSample {
  double re = 0.0;
  double im = 0.0;
};

// vector_flags bits.
enum : uint32_t {
  VF_REAL = 0x1,            // real_data holds the samples
  VF_COMPLEX = 0x2,         // complex_data holds the samples
  VF_KIND_MASK = 0x3,
  VF_MIN_CACHED = 0x20,     // cached_minimum is valid
  VF_MAX_CACHED = 0x40,     // cached_maximum is valid
  VF_PERMANENT = 0x80,      // vector of the running output plot: vec_delete leaves it
  VF_STRING = 0x200,        // string constant: the first sample's 8 bytes hold a text
  VF_CONSTANT = 0x400,      // scalar broadcast in arithmetic
  VF_PATTERN = 0x800,       // result of a name pattern: keeps its own name
  VF_ALL = 0x1000,          // "all" result from another plot: name gets the plot's name
  VF_FAMILY = 0x2000,       // result from a sweep family: name gets the sweep value
  VF_HEX = 0x4000,          // show as hexadecimal
  VF_DEC = 0x8000,          // show as decimal
  VF_DISPLAY_MASK = 0xC000,
};

inline constexpr int kMaxVectorDimensions = 8;

// The four-byte fields sit together and the two small ones are a byte each,
// so that the record has no padding beyond the last pointer's alignment: a
// plot of a large circuit's operating point holds a record per node.
struct DataVector {
  char* vector_name = nullptr;
  UnitsCode vector_units;
  double* real_data = nullptr;
  ComplexSample* complex_data = nullptr;
  double cached_minimum = 0.0;
  double cached_maximum = 0.0;
  uint32_t vector_flags = 0;
  int32_t plot_type = 0;        // kept, copied and saved for the graphs
  int32_t sample_count = 0;
  int32_t capacity = 0;
  int32_t captured_index = -1;  // number captured by the last matching name pattern
  int32_t style_word = 0;
  int32_t current_point = 0;
  int32_t dimensions[kMaxVectorDimensions] = {};
  int8_t grid_type = 0;         // 0 linear, 1 logarithmic, 3 a transform's grid
  int8_t dimension_count = 0;   // 0 to kMaxVectorDimensions
  // VF_PATTERN, VF_ALL, VF_FAMILY as the last lookup that found the vector
  // marked it; written and cleared under lookup_lock() only, and turned into
  // flags of the copies made of it (the vector's own flags stay as the
  // thread that made it set them).
  uint16_t lookup_marks = 0;
  const char* colour_name = nullptr;  // not owned
  DataPlot* owner_plot = nullptr;
  DataVector* next_vector = nullptr;   // next of the plot; in evaluation the next argument
  DataVector* chain_next = nullptr;    // next of a result chain
  DataVector* private_scale = nullptr; // owned; none: the plot's scale is the scale
  ParseNode* kept_tree = nullptr;      // owned expression kept with the vector
};

// One entry of a plot's name index.
struct VectorNameEntry {
  const char* name = nullptr;
  DataVector* vector = nullptr;
};

// plot_flags bits.
enum : uint32_t {
  PF_FAMILY_HEAD = 0x1,
  PF_NAME_DIFFERS = 0x2,
  PF_SINGLE_PRECISION = 0x4,
  PF_INCOMPLETE = 0x8,
};

struct DataPlot {
  char* plot_title = nullptr;
  char* plot_date = nullptr;
  char* unique_name = nullptr;
  char* type_name = nullptr;
  DataVector* vectors = nullptr;       // newest first
  DataVector* plot_scale = nullptr;    // also a member of vectors
  DataPlot* next_plot = nullptr;
  DataPlot* next_member = nullptr;     // next plot of the same sweep family
  char* sweep_name = nullptr;
  char* note_text = nullptr;
  double sweep_value = 0.0;
  UnitsCode sweep_units;
  int32_t vector_count = 0;
  uint32_t plot_flags = 0;
  VectorNameEntry* name_index = nullptr;  // ended by an empty entry
};

// True when the vector holds complex samples.
[[nodiscard]] inline bool vec_is_complex(const DataVector* v) { return (v->vector_flags & VF_COMPLEX) != 0; }
// Kind bits (VF_REAL or VF_COMPLEX) of the vector.
[[nodiscard]] inline uint32_t vec_kind(const DataVector* v) { return v->vector_flags & VF_KIND_MASK; }
// Sample i as a complex value (imaginary part 0 for real vectors).
[[nodiscard]] ComplexSample vec_sample(const DataVector* v, int32_t i);
// Real part of sample i.
[[nodiscard]] double vec_real(const DataVector* v, int32_t i);
// The scale of a vector: its private scale, else its plot's scale, else null.
[[nodiscard]] DataVector* vec_scale(const DataVector* v);

// --- Samples shared between threads (see vectors.cpp) ---------------------

// What a reader takes of a vector's samples: the array and the count as
// published together; the array holds at least `count` samples and stays
// while a SampleReadGuard is held.
struct SampleSnapshot {
  const double* real = nullptr;
  const ComplexSample* complex = nullptr;
  int32_t count = 0;
};

// Held by a reader for as long as it reads published sample arrays: a
// replaced array is freed only once no guard is held.
class SampleReadGuard {
 public:
  SampleReadGuard();
  ~SampleReadGuard();
  SampleReadGuard(const SampleReadGuard&) = delete;
  SampleReadGuard& operator=(const SampleReadGuard&) = delete;
};

// The vector's published sample count (no guard needed).
[[nodiscard]] int32_t vec_published_count(const DataVector* v);
// The vector's published samples; call with a SampleReadGuard held.
[[nodiscard]] SampleSnapshot vec_published_samples(const DataVector* v);
// The writer's side: a new sample count (the samples below it written
// first), and a new array holding the old one's samples (the old one is
// retired, not freed).
void vec_publish_count(DataVector* v, int32_t count);
void vec_publish_real(DataVector* v, double* block);
void vec_publish_complex(DataVector* v, ComplexSample* block);
// A sample array no longer published: freed now when no reader holds a
// guard, else when the last one lets go.
void samples_retire(void* block);
// Number of retired arrays still waiting for readers (tests).
[[nodiscard]] std::size_t samples_retired_count();

// Links a vector into its plot (currentPlot when it has none; a permanent
// vector becomes currentPlot's scale when that plot has none). Prints
// "vec_new: Internal Error: no cur plot\n" when there is no current plot.
void vec_new(DataVector* v);

// Frees name, samples and kept tree, then the record; nothing for null or a
// permanent vector. The private scale is left alone (see vec_free_with_scale).
void vec_delete(DataVector* v);

// vec_delete of the vector's private scale and of the vector.
void vec_free_with_scale(DataVector* v);

// A zero-filled block, null for 0 bytes; on failure prints
// "Error: Not enough memory available for vector\n" and gives null.
[[nodiscard]] void* vec_alloc_data(std::size_t bytes);

// A new record with the model's header (null model: a blank header). Flags
// keep all bits but kind, cached extremes and permanence and get `kind`
// (0, VF_REAL or VF_COMPLEX); links, samples, name, colour and kept tree are
// cleared, the private scale copied. With kind 1 or 2 a zero-filled array of
// the model's length is made; with kind 0 the length becomes 0. Null on failure.
[[nodiscard]] DataVector* vec_make_like(const DataVector* model, uint32_t kind);

// vec_make_like with the vector's kind, plus copies of name and samples.
[[nodiscard]] DataVector* vec_duplicate(const DataVector* v);

// vec_make_like(model, 0), then kind VF_COMPLEX when kind_flags has bit 2 and
// VF_REAL otherwise, a zero-filled array of `length` and sample_count set.
// Length 0 or a failed allocation gives null.
[[nodiscard]] DataVector* vec_make(const DataVector* model, uint32_t kind_flags, int32_t length);

// A detached copy: own name and samples, permanence, capacity, capture and
// links cleared; plot, scale (copied), units and the rest kept; no kept tree.
[[nodiscard]] DataVector* vec_clone(const DataVector* v);

// (minimum, maximum) over the real samples, or the real (use_real) or
// imaginary parts of complex ones; (+inf, -inf) for no samples. Real results
// are cached in the vector.
void vec_min_max(DataVector* v, bool use_real, double* minimum, double* maximum);

// Adds to constantPlot a real one-sample vector named by the text whose
// sample holds the first 7 characters of it (flags 0x201). Returns it.
DataVector* vec_string_constant(const char* text);

// Links each vector of the next_vector list into constantPlot, flagged 0x400.
void vec_add_constants(DataVector* list);

// A mark of the constants this thread has linked into constantPlot so far;
// constants_release unlinks and frees the ones this thread linked since that
// mark (another thread's constants stay).
[[nodiscard]] DataVector* constants_mark();
void constants_release(DataVector* mark);
