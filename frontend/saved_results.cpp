// Saved results block of analysis files: writer and hardened reader of one
// sweep family of result plots (texts, counts and raw sample arrays).
#include "frontend/saved_results.h"

#include <sys/stat.h>

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "frontend/messages.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/report/engine_hooks.h"

static_assert(sizeof(ComplexSample) == 2 * sizeof(double), "complex samples are two packed doubles");
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "samples are stored in one of the two plain byte orders");

namespace {

constexpr uint32_t kFamilyHasScale = 0x1;
constexpr uint32_t kFamilyMoreFollows = 0x2;
constexpr int32_t kOutOfMemoryAlert = 0x810007;

// Largest sample count accepted: keeps every byte count far from overflow.
constexpr int32_t kMaxSampleCount = INT32_MAX / 16;
// Samples allocated before the first bytes arrive; the array then doubles
// as data is actually read, so a hostile count costs no memory.
constexpr std::size_t kFirstSampleChunk = 4096;

// Byte-order flag of this machine's samples.
constexpr int kNativeOrder = std::endian::native == std::endian::big ? 1 : 0;

// ---------------------------------------------------------------------------
// Colour names are not owned by vectors; names read from files are kept in
// one program-wide pool so every vector can point at its text for good.

const char* pooled_colour_name(const std::string& name) {
  static std::mutex lock;
  static std::set<std::string> pool;
  std::lock_guard<std::mutex> guard(lock);
  return pool.insert(name).first->c_str();
}

// ---------------------------------------------------------------------------
// Out-of-memory state of the read on this thread.

thread_local bool tOutOfMemory = false;
thread_local int tFailCode = 0;
thread_local int tFailDetail = 0;

// ---------------------------------------------------------------------------
// Writing.

// The text up to (not including) its first line feed, then a line feed; a
// line feed inside a name would otherwise split the block's lines.
bool write_text_line(std::FILE* f, const char* text) {
  if (text) {
    std::size_t n = std::strcspn(text, "\n");
    if (n && std::fwrite(text, 1, n, f) != n) return false;
  }
  return std::fputc('\n', f) != EOF;
}

bool write_format(std::FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool write_format(std::FILE* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(f, format, args);
  va_end(args);
  return n >= 0;
}

// Number of vectors of the plot besides its scale.
int32_t count_vectors(const DataPlot* p) {
  int32_t n = 0;
  for (const DataVector* v = p->vectors; v; v = v->next_vector)
    if (v != p->plot_scale) n++;
  return n;
}

// ---------------------------------------------------------------------------
// Reading.

// Reads the next line into `line` without its line feed. False when the
// stream ends before a line feed: the writer ends every line with one, so a
// line cut short is damage.
bool read_line(std::FILE* f, std::string& line) {
  line.clear();
  for (;;) {
    int c = std::getc(f);
    if (c == EOF) return false;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
}

const char* skip_blanks(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\v' || *s == '\f') s++;
  return s;
}

// One unsigned hexadecimal field (a 32-bit word).
bool parse_hex(const char*& s, uint32_t& out) {
  s = skip_blanks(s);
  if (*s == '+') s++;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s, s + std::strlen(s), value, 16);
  if (ec != std::errc() || value > UINT32_MAX) return false;
  out = static_cast<uint32_t>(value);
  s = end;
  return true;
}

// One signed decimal field (a 32-bit integer).
bool parse_dec(const char*& s, int32_t& out) {
  s = skip_blanks(s);
  if (*s == '+' && s[1] != '-') s++;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s, s + std::strlen(s), value, 10);
  if (ec != std::errc() || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  s = end;
  return true;
}

// One real field ("%.15E" as written; infinities and NaN included).
bool parse_real(const char*& s, double& out) {
  s = skip_blanks(s);
  if (*s == '+' && s[1] != '-') s++;
  auto [end, ec] = std::from_chars(s, s + std::strlen(s), out, std::chars_format::general);
  if (ec != std::errc()) return false;
  s = end;
  return true;
}

// After a field: the "!" that separates it from the next one.
bool expect_bang(const char*& s) {
  if (*s != '!') return false;
  s++;
  return true;
}

// Fields of one line: 'x' hexadecimal word, 'd' decimal integer; each but
// the last must be followed by "!" (what follows the last is not read).
bool parse_line(const std::string& line, const char* kinds, uint32_t* hex_out, int32_t* dec_out) {
  const char* s = line.c_str();
  for (const char* k = kinds; *k; k++) {
    if (k != kinds && !expect_bang(s)) return false;
    if (*k == 'x' ? !parse_hex(s, *hex_out++) : !parse_dec(s, *dec_out++)) return false;
  }
  return true;
}

// The text of a line as a new checked_alloc copy; null for an empty line
// when empty_is_none is set. *ok false when memory ran out.
char* line_text(const std::string& line, bool empty_is_none, bool& ok) {
  ok = true;
  if (empty_is_none && line.empty()) return nullptr;
  char* copy = static_cast<char*>(checked_alloc(line.size() + 1));
  if (!copy) {
    ok = false;
    return nullptr;
  }
  std::memcpy(copy, line.data(), line.size());
  return copy;
}

// Reads `count` items of `item_bytes` bytes into a checked_alloc array of
// exactly that size. The array grows as the bytes arrive, so a count larger
// than the data in the file fails after reading what is there, having
// allocated at most twice that. Null on a short read or out of memory.
void* read_items(std::FILE* f, std::size_t count, std::size_t item_bytes) {
  // A disk file tells how many bytes are left: a count beyond them is
  // refused before anything is allocated.
  struct stat st {};
  const long position = std::ftell(f);
  if (position >= 0 && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    const auto left = static_cast<uint64_t>(st.st_size > position ? st.st_size - position : 0);
    if (static_cast<uint64_t>(count) * item_bytes > left) return nullptr;
  }
  std::size_t have = 0;
  std::size_t room = count < kFirstSampleChunk ? count : kFirstSampleChunk;
  auto* block = static_cast<unsigned char*>(checked_alloc(room * item_bytes));
  if (!block) return nullptr;
  for (;;) {
    std::size_t got = std::fread(block + have * item_bytes, item_bytes, room - have, f);
    have += got;
    if (have < room) break;  // the stream ended (or failed) early
    if (have == count) return block;
    std::size_t grown = room * 2 < count ? room * 2 : count;
    auto* bigger = static_cast<unsigned char*>(checked_realloc(block, grown * item_bytes));
    if (!bigger) break;
    block = bigger;
    room = grown;
  }
  checked_free(block);
  return nullptr;
}

// Frees a vector that is in no plot.
void free_loose_vector(DataVector* v) {
  if (!v) return;
  v->vector_flags &= ~VF_PERMANENT;
  vec_delete(v);
}

// Frees a member plot record that is in no list.
void free_loose_plot(DataPlot* p) {
  if (!p) return;
  p->next_member = nullptr;
  (void)plot_free(p);
}

// Lines 2 to 8 of a plot. *bits gets the family bits. False for a missing
// or malformed line; *oom set when a text could not be copied.
bool read_plot_lines(std::FILE* f, DataPlot* p, uint32_t& bits, bool& oom) {
  std::string line;
  bool ok = true;
  oom = false;
  char** texts[3] = {&p->plot_title, &p->plot_date, &p->type_name};
  for (char** t : texts) {
    if (!read_line(f, line)) return false;
    *t = line_text(line, false, ok);
    if (!ok) return !(oom = true);
  }
  uint32_t words[3] = {};
  int32_t dec[1] = {};
  if (!read_line(f, line) || !parse_line(line, "xx", words, dec)) return false;
  bits = words[0];
  p->plot_flags = words[1];
  if (!read_line(f, line)) return false;
  p->sweep_name = line_text(line, true, ok);
  if (!ok) return !(oom = true);
  if (!read_line(f, line) || !parse_line(line, "xxd", words, dec)) return false;
  p->sweep_units = UnitsCode{words[0], words[1]};
  p->vector_count = dec[0];
  if (!read_line(f, line)) return false;
  const char* s = line.c_str();
  return parse_real(s, p->sweep_value);
}

// Drops the plot from its family: the head takes the family with it.
void drop_plot(DataPlot* head, DataPlot* before, DataPlot* p) {
  if (p == head) {
    plot_destroy(head);
    return;
  }
  before->next_member = nullptr;
  free_loose_plot(p);
}

}  // namespace

// ---------------------------------------------------------------------------

float swap_float(const unsigned char bytes[4]) {
  unsigned char r[4] = {bytes[3], bytes[2], bytes[1], bytes[0]};
  float value;
  std::memcpy(&value, r, 4);
  return value;
}

double swap_double(const unsigned char bytes[8]) {
  unsigned char r[8];
  for (int i = 0; i < 8; i++) r[i] = bytes[7 - i];
  double value;
  std::memcpy(&value, r, 8);
  return value;
}

void abort_result_read(int code, int detail) {
  if (!tOutOfMemory) {
    tFailCode = code;
    tFailDetail = detail;
  }
  tOutOfMemory = true;
}

// ---------------------------------------------------------------------------

bool write_vector(std::FILE* f, const DataVector* v, bool single_precision) {
  const bool real = (v->vector_flags & VF_REAL) != 0;
  const int32_t n = v->sample_count > 0 ? v->sample_count : 0;
  const void* data = real ? static_cast<const void*>(v->real_data) : static_cast<const void*>(v->complex_data);
  if (n > 0 && !data) return false;

  bool ok = write_text_line(f, v->vector_name);
  ok = ok && write_format(f, "%X!%X!%X!%d!%d!\n", v->vector_units.numerator, v->vector_units.denominator,
                          v->vector_flags, v->sample_count, v->capacity);
  ok = ok && write_format(f, "%d!%d!%d!%d!%d!\n", v->grid_type, v->plot_type, v->captured_index,
                          v->style_word, v->current_point);
  ok = ok && write_format(f, "%d!\n", v->dimension_count);
  ok = ok && write_format(f, "%d!%d!%d!%d!\n", v->dimensions[0], v->dimensions[1], v->dimensions[2],
                          v->dimensions[3]);
  ok = ok && write_format(f, "%d!%d!%d!%d!\n", v->dimensions[4], v->dimensions[5], v->dimensions[6],
                          v->dimensions[7]);
  ok = ok && write_text_line(f, v->colour_name);
  ok = ok && write_format(f, "%.15E!%.15E\n", v->cached_minimum, v->cached_maximum);
  if (!ok || n == 0) return ok;

  const std::size_t values = static_cast<std::size_t>(n) * (real ? 1 : 2);
  const auto* doubles = static_cast<const double*>(data);
  if (!single_precision) return std::fwrite(doubles, sizeof(double), values, f) == values;

  // Floats rounded from the doubles, converted through a small buffer.
  float buffer[1024];
  for (std::size_t done = 0; done < values;) {
    std::size_t chunk = values - done < 1024 ? values - done : 1024;
    for (std::size_t i = 0; i < chunk; i++) buffer[i] = static_cast<float>(doubles[done + i]);
    if (std::fwrite(buffer, sizeof(float), chunk, f) != chunk) return false;
    done += chunk;
  }
  return true;
}

bool write_plot_family(std::FILE* f, DataPlot* head) {
  if (!head) return true;
  bool ok = write_format(f, "%d!%d!\n", kSavedResultsVersion, kNativeOrder);
  for (DataPlot* p = head; p && ok; p = p->next_member) {
    uint32_t bits = (p->plot_scale ? kFamilyHasScale : 0) | (p->next_member ? kFamilyMoreFollows : 0);
    p->plot_flags &= ~PF_INCOMPLETE;
    const bool single = (p->plot_flags & PF_SINGLE_PRECISION) != 0;
    ok = write_text_line(f, p->unique_name) && write_text_line(f, p->plot_title) &&
         write_text_line(f, p->plot_date) && write_text_line(f, p->type_name) &&
         write_format(f, "%X!%X!\n", bits, p->plot_flags) && write_text_line(f, p->sweep_name) &&
         write_format(f, "%X!%X!%d!\n", p->sweep_units.numerator, p->sweep_units.denominator,
                      count_vectors(p)) &&
         write_format(f, "%.15E\n", p->sweep_value);
    if (ok && p->plot_scale) ok = write_vector(f, p->plot_scale, single);
    for (const DataVector* v = p->vectors; v && ok; v = v->next_vector) {
      if (v == p->plot_scale) continue;
      SpinBusyCursor();
      ok = write_vector(f, v, single);
    }
  }
  return ok && !std::ferror(f);
}

int save_results(std::FILE* f, DataPlot* head) {
  if (!f) return EOF;
  bool ok = write_plot_family(f, head);
  if (std::fflush(f) != 0) ok = false;
  int closed = std::fclose(f);
  return ok ? closed : EOF;
}

// ---------------------------------------------------------------------------

DataVector* read_vector(std::FILE* f, DataPlot* plot, bool single_precision, int byte_order) {
  auto* v = static_cast<DataVector*>(checked_alloc(sizeof(DataVector)));
  if (!v) return nullptr;
  std::string line;
  bool ok = true;
  auto fail = [&]() -> DataVector* {
    free_loose_vector(v);
    return nullptr;
  };

  if (!read_line(f, line)) return fail();
  v->vector_name = line_text(line, false, ok);
  if (!ok) return fail();

  uint32_t words[3] = {};
  int32_t dec[5] = {};
  if (!read_line(f, line) || !parse_line(line, "xxxdd", words, dec)) return fail();
  v->vector_units = UnitsCode{words[0], words[1]};
  v->vector_flags = words[2];
  v->sample_count = dec[0];
  v->capacity = dec[1];
  if (v->sample_count < 0 || v->sample_count > kMaxSampleCount || v->capacity < 0) return fail();

  if (!read_line(f, line) || !parse_line(line, "ddddd", words, dec)) return fail();
  if (dec[0] < INT8_MIN || dec[0] > INT8_MAX) return fail();
  v->grid_type = static_cast<int8_t>(dec[0]);
  v->plot_type = dec[1];
  v->captured_index = dec[2];
  v->style_word = dec[3];
  v->current_point = dec[4];

  if (!read_line(f, line) || !parse_line(line, "d", words, dec)) return fail();
  if (dec[0] < 0 || dec[0] > kMaxVectorDimensions) return fail();
  v->dimension_count = static_cast<int8_t>(dec[0]);
  for (int half = 0; half < 2; half++) {
    if (!read_line(f, line) || !parse_line(line, "dddd", words, dec)) return fail();
    for (int i = 0; i < 4; i++) {
      if (dec[i] < 0) return fail();
      v->dimensions[half * 4 + i] = dec[i];
    }
  }

  if (!read_line(f, line)) return fail();
  v->colour_name = line.empty() ? nullptr : pooled_colour_name(line);

  if (!read_line(f, line)) return fail();
  const char* s = line.c_str();
  if (!parse_real(s, v->cached_minimum) || !expect_bang(s) || !parse_real(s, v->cached_maximum)) return fail();
  v->owner_plot = plot;

  // The kind decides which array holds the samples: exactly one of the two
  // kind bits is kept, so readers of the vector never look at a missing array.
  const bool real = (v->vector_flags & VF_REAL) != 0;
  v->vector_flags = (v->vector_flags & ~VF_KIND_MASK) | (real ? VF_REAL : VF_COMPLEX);
  if (v->sample_count == 0) {
    v->vector_flags &= ~VF_STRING;  // a string constant needs its one sample
    return v;
  }

  const std::size_t values = static_cast<std::size_t>(v->sample_count) * (real ? 1 : 2);
  const std::size_t item = single_precision ? sizeof(float) : sizeof(double);
  auto* raw = static_cast<unsigned char*>(read_items(f, values, item));
  if (!raw) return fail();
  // Single-precision samples are read into the front of the array; widen
  // them in place from the last to the first so no float is overwritten
  // before it is read.
  if (single_precision) {
    auto* bigger = static_cast<unsigned char*>(checked_realloc(raw, values * sizeof(double)));
    if (!bigger) {
      checked_free(raw);
      return fail();
    }
    raw = bigger;
  }
  auto* doubles = reinterpret_cast<double*>(raw);
  const bool swap = (byte_order != 0) != (kNativeOrder != 0);
  for (std::size_t k = values; k-- > 0;) {
    if (single_precision) {
      float x;
      if (swap) {
        x = swap_float(raw + k * sizeof(float));
      } else {
        std::memcpy(&x, raw + k * sizeof(float), sizeof(float));
      }
      doubles[k] = static_cast<double>(x);
    } else if (swap) {
      doubles[k] = swap_double(raw + k * sizeof(double));
    }
  }
  if (real) {
    v->real_data = doubles;
  } else {
    v->complex_data = reinterpret_cast<ComplexSample*>(raw);
  }
  return v;
}

namespace {

// The body of read_plot_family, run with abort_result_read installed. After
// an allocation failed (tOutOfMemory) the caller drops what is returned.
DataPlot* read_family_body(std::FILE* f) {
  std::string line;

  // Header. No line at all: the file holds no results.
  int c = std::getc(f);
  if (c == EOF) return nullptr;
  std::ungetc(c, f);
  uint32_t words[2] = {};
  int32_t header[2] = {};
  if (!read_line(f, line) || !parse_line(line, "dd", words, header) || header[0] < 0) {
    fe_error("Error: File is corrupt.\n");
    return nullptr;
  }
  const int version = header[0];
  const int byte_order = header[1];
  if (version > kSavedResultsVersion) {
    fe_error("Error: The file is from a newer version of Ohmrix\n");
    return nullptr;
  }

  DataPlot* head = nullptr;
  DataPlot* before = nullptr;
  bool corrupt = false;
  for (;;) {
    // Name line, then the new plot (the head goes into plotList).
    if (!read_line(f, line)) {
      corrupt = true;
      break;
    }
    DataPlot* p = nullptr;
    if (!head) {
      head = p = plot_create(line.c_str());
      if (!head) return nullptr;
    } else {
      p = static_cast<DataPlot*>(checked_alloc(sizeof(DataPlot)));
      if (!p) {
        head->plot_flags |= PF_INCOMPLETE;
        return head;
      }
      before->next_member = p;
      bool ok = true;
      p->unique_name = line_text(line, false, ok);
      if (!ok) return head;
    }

    uint32_t bits = 0;
    bool oom = false;
    if (!read_plot_lines(f, p, bits, oom)) {
      if (oom) return head;
      fe_error("Error: File is corrupt.\n");
      drop_plot(head, before, p);
      if (p == head) return nullptr;
      head->plot_flags |= PF_INCOMPLETE;
      return head;
    }

    // Vectors, linked in file order; the scale (when announced) first. A
    // plot without scale and without vectors has none in the file.
    const bool has_scale = (bits & kFamilyHasScale) != 0;
    const bool single = (p->plot_flags & PF_SINGLE_PRECISION) != 0;
    const int32_t wanted = p->vector_count < 0 ? 0 : p->vector_count;
    int32_t n = has_scale ? 0 : 1;
    bool short_of_vectors = false;
    if (has_scale || wanted > 0) {
      DataVector* last = nullptr;
      for (bool first = true;; first = false) {
        if (!first) {
          if (n >= wanted) break;
          SpinBusyCursor();
        }
        DataVector* v = read_vector(f, p, single, byte_order);
        if (!v) {
          short_of_vectors = true;
          break;
        }
        if (last) {
          last->next_vector = v;
        } else {
          p->vectors = v;
          if (has_scale) p->plot_scale = v;
        }
        last = v;
        if (!first) n++;
      }
    }
    if (!p->vectors) n = 0;
    p->vector_count = n;
    if (tOutOfMemory) return head;
    if (short_of_vectors) {
      corrupt = true;
      bits &= ~kFamilyMoreFollows;
      if (version >= 2) p->plot_flags |= PF_INCOMPLETE;
      if (p != head) head->plot_flags = p->plot_flags;
    }

    if (!plot_build_name_index(p)) {
      fe_error("Error: Not enough memory available to read file.\n");
      return head;
    }
    if (!(bits & kFamilyMoreFollows)) break;
    before = p;
  }
  if (corrupt) {
    // Part of the family is missing: the mark keeps the window from saving
    // the partial set over the complete file.
    fe_error("Error: File is corrupt.\n");
    if (head) head->plot_flags |= PF_INCOMPLETE;
  }
  return head;
}

}  // namespace

DataPlot* read_plot_family(std::FILE* f) {
  tOutOfMemory = false;
  push_memory_failure_handler(abort_result_read);
  DataPlot* head = read_family_body(f);
  pop_memory_failure_handler();
  if (!tOutOfMemory) return head;

  // Memory ran out: nothing of the family is kept.
  tOutOfMemory = false;
  if (head) plot_destroy(head);
  if (tFailCode == ERR_NO_MEMORY) {
    ShowEngineAlert(0, kOutOfMemoryAlert);
  } else {
    ShowEngineAlert(tFailCode, tFailDetail);
  }
  return nullptr;
}

DataPlot* load_results(std::FILE* f) {
  if (!f) return nullptr;
  DataPlot* head = read_plot_family(f);
  std::fclose(f);
  return head;
}
