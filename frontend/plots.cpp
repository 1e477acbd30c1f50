// The plot list, sweep families and name lookup across plots.
#include "frontend/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <cctype>

#include "frontend/messages.h"
#include "frontend/patterns.h"
#include "frontend/settings.h"
#include "frontend/strings.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

int compare_hier_names(const char* na, const char* nb, const char* delim);

// The constant plot: built at start-up, never freed; its texts are literals.
DataPlot gConstantPlot{.plot_title = const_cast<char*>("Constant values"),
                       .plot_date = const_cast<char*>(__DATE__),
                       .unique_name = const_cast<char*>("const"),
                       .type_name = const_cast<char*>(__TIME__),
                       .sweep_units = UnitsCode{}};

int gUniqueCounter = 1;

// Parameter evaluation on one thread looks names up in the constants while
// the other thread goes on with its own current plot: the switch is per thread.
thread_local bool tUsingConstants = false;

bool name_taken_exactly(const char* name) {
  for (DataPlot* p = plotList; p; p = p->next_plot)
    if (p->unique_name && std::strcmp(p->unique_name, name) == 0) return true;
  return false;
}

bool name_taken_nocase(const char* name) {
  for (DataPlot* p = plotList; p; p = p->next_plot)
    if (p->unique_name && equal_nocase(p->unique_name, name)) return true;
  return false;
}

}  // namespace

DataPlot* const constantPlot = &gConstantPlot;
DataPlot* plotList = &gConstantPlot;
thread_local DataPlot* currentPlot = &gConstantPlot;

std::recursive_mutex& lookup_lock() {
  static std::recursive_mutex lock;
  return lock;
}

bool plot_list(DataPlot* plot, const char* name) {
  if (!plot) return false;
  if (!name) name = "";
  // The analysis thread lists the plots it makes while the GUI thread looks
  // names up, lists the plots it reads and renames families.
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  char* text = nullptr;
  if (!name_taken_exactly(name)) {
    text = copy_string(name);
  } else {
    std::size_t room = std::strlen(name) + 16;
    text = static_cast<char*>(checked_alloc(room));
    if (text) {
      std::snprintf(text, room, "%s%d", name, gUniqueCounter);
      while (name_taken_nocase(text)) std::snprintf(text, room, "%s%d", name, ++gUniqueCounter);
    }
  }
  if (!text) return false;
  checked_free(plot->unique_name);
  plot->unique_name = text;
  plot->next_plot = plotList;
  plotList = plot;
  return true;
}

DataPlot* plot_create(const char* name) {
  auto* plot = static_cast<DataPlot*>(checked_alloc(sizeof(DataPlot)));
  if (!plot) return nullptr;
  *plot = DataPlot{};
  if (!plot_list(plot, name)) {
    checked_free(plot);
    return nullptr;
  }
  return plot;
}

bool plot_rename_family(DataPlot* head, const char* name) {
  if (!head || head == constantPlot || !name) return false;
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  bool all = true;
  for (DataPlot* p = head; p; p = p->next_member) {
    char* text = copy_string(name);
    if (!text) {
      all = false;
      continue;
    }
    checked_free(p->unique_name);
    p->unique_name = text;
  }
  return all;
}

void plot_reset_unique_counter() { gUniqueCounter = 1; }

DataPlot* plot_free(DataPlot* plot) {
  if (!plot || plot == constantPlot) return nullptr;
  DataPlot* next = plot->next_member;
  for (DataVector* v = plot->vectors; v;) {
    DataVector* following = v->next_vector;
    v->vector_flags &= ~VF_PERMANENT;
    vec_free_with_scale(v);
    v = following;
  }
  checked_free(plot->plot_title);
  checked_free(plot->plot_date);
  checked_free(plot->unique_name);
  checked_free(plot->type_name);
  checked_free(plot->sweep_name);
  checked_free(plot->note_text);
  checked_free(plot->name_index);
  checked_free(plot);
  return next;
}

void plot_destroy(DataPlot* plot) {
  if (!plot) return;
  if (plot == constantPlot) {
    fe_error("Error: can't destroy the constant plot\n");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lookup_lock());
    DataPlot* before = nullptr;
    DataPlot* p = plotList;
    while (p && p != plot) {
      before = p;
      p = p->next_plot;
    }
    if (!p) {
      fe_error("Internal Error: kill plot -- not in list\n");
      return;
    }
    if (before) before->next_plot = plot->next_plot;
    else plotList = plot->next_plot;
    if (currentPlot == plot) currentPlot = before ? before : plotList;
  }
  for (DataPlot* member = plot; member;) member = plot_free(member);
}

DataPlot* current_plot() { return tUsingConstants ? constantPlot : currentPlot; }

void plot_use_constants() { tUsingConstants = true; }

void plot_restore_current() { tUsingConstants = false; }

bool plot_using_constants() { return tUsingConstants; }

namespace {

// A name's place in the hierarchical order, as far as its first bytes
// tell: sixteen bytes compared as two big-endian words. The first byte says
// whether the name holds a delimiter (names without one sort first); the
// rest spell its last segment, the one compared first, in tokens that
// compare bytewise as natural_compare compares them: a character other than
// a digit as its lower case, a digit run as '0', the count of its
// significant digits and those digits. A digit run compares with any other
// character as its digits do, since '0' .. '9' are contiguous and no lower
// case is a digit; two runs compare by length, then by digits. The tokens
// are cut at the sixteenth byte and the rest of the key is zero, below
// every token's first byte, so that a shorter segment sorts first. Keys that
// differ therefore order their names; equal keys leave it to the full
// comparison.
struct KeyedName {
  std::uint64_t high;
  std::uint64_t low;
  VectorNameEntry entry;
};

// The key of `name`; false when a digit run has more significant digits
// than a byte counts.
bool name_key(const char* name, const char* delim, std::size_t dl, KeyedName* out) {
  const char* segment = name;
  bool delimited = false;
  if (dl != 0) {
    for (const char* p = std::strstr(name, delim); p; p = std::strstr(p + dl, delim)) {
      segment = p + dl;
      delimited = true;
    }
  }
  unsigned char bytes[16] = {};
  std::size_t n = 0;
  bytes[n++] = delimited ? 1 : 0;
  for (const char* c = segment; *c && n < sizeof bytes;) {
    const auto ch = static_cast<unsigned char>(*c);
    if (!std::isdigit(ch)) {
      bytes[n++] = static_cast<unsigned char>(std::tolower(ch));
      ++c;
      continue;
    }
    while (*c == '0') ++c;
    const char* digits = c;
    while (std::isdigit(static_cast<unsigned char>(*c))) ++c;
    const auto significant = static_cast<std::size_t>(c - digits);
    if (significant > 255) return false;
    bytes[n++] = '0';
    if (n < sizeof bytes) bytes[n++] = static_cast<unsigned char>(significant);
    for (const char* d = digits; d < c && n < sizeof bytes; ++d) bytes[n++] = static_cast<unsigned char>(*d);
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    high = high << 8 | bytes[k];
    low = low << 8 | bytes[k + 8];
  }
  out->high = high;
  out->low = low;
  return true;
}

// An index of this many names or more is first spread by the first two
// bytes of the keys (a stable counting sort). A large plot's names then
// fall into a few groups, one per leading letter, each of which the plot
// mostly lists in order or in exact reverse already: one walk of a group
// tells, and only a group that is neither gets sorted. A sort of the whole
// index passes over it many times, each pass beyond the processor's caches.
constexpr int kSpreadFrom = 4096;

// The order of two keyed names: negative, zero or positive.
int keyed_order(const KeyedName& a, const KeyedName& b, const char* delim) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return compare_hier_names(a.entry.name ? a.entry.name : "", b.entry.name ? b.entry.name : "", delim);
}

// Whether [first, last) is in order (1), strictly descending (-1, its one
// sorted order reversed) or neither (0), by order(a, b) (negative, zero or
// positive); an empty or single entry is in order.
template <class T, class Order>
int run_of(const T* first, const T* last, Order order) {
  const std::ptrdiff_t count = last - first;
  bool descending = count > 1;
  bool ascending = true;
  for (std::ptrdiff_t k = 1; k < count && (descending || ascending); ++k) {
    const int c = order(first[k - 1], first[k]);
    if (c <= 0) descending = false;
    if (c > 0) ascending = false;
  }
  return ascending ? 1 : descending ? -1 : 0;
}

// Sorts [first, last) stably: left as it is when already in order, reversed
// when strictly descending, else sorted. Throws std::bad_alloc when the
// sort's scratch copy cannot be had.
void sort_group(KeyedName* first, KeyedName* last, const char* delim) {
  const auto order = [delim](const KeyedName& a, const KeyedName& b) { return keyed_order(a, b, delim); };
  const int run = run_of(first, last, order);
  if (run > 0) return;
  if (run < 0) {
    std::reverse(first, last);
    return;
  }
  std::stable_sort(first, last, [&order](const KeyedName& a, const KeyedName& b) { return order(a, b) < 0; });
}

// Spreads keyed[0 .. count) into `out` by the first two bytes of the keys,
// keeping the order within each group, and sorts each group. Throws
// std::bad_alloc as sort_group does.
void spread_and_sort(const KeyedName* keyed, KeyedName* out, int count, const char* delim) {
  constexpr int kGroups = 1 << 16;
  std::vector<int> start(kGroups + 1, 0);
  const auto group = [](const KeyedName& k) { return static_cast<int>(k.high >> 48); };
  for (int i = 0; i < count; ++i) ++start[group(keyed[i]) + 1];
  for (int g = 1; g <= kGroups; ++g) start[g] += start[g - 1];
  for (int i = 0; i < count; ++i) out[start[group(keyed[i])]++] = keyed[i];
  for (int from = 0; from < count;) {
    int to = from + 1;
    while (to < count && group(out[to]) == group(out[from])) ++to;
    sort_group(out + from, out + to, delim);
    from = to;
  }
}

// Sorts the index (stably) by the keys of its names, the full comparison
// deciding only between equal keys: a large plot's sort then compares
// words held side by side instead of walking pairs of names. False, with
// the index as it was, when the keys cannot be made or memory runs out.
bool sort_by_keys(VectorNameEntry* index, int count, const char* delim) {
  auto* keyed = static_cast<KeyedName*>(checked_alloc_unzeroed(sizeof(KeyedName) * static_cast<std::size_t>(count)));
  if (!keyed) return false;
  const std::size_t dl = std::strlen(delim);
  for (int i = 0; i < count; ++i) {
    keyed[i].entry = index[i];
    if (!name_key(index[i].name ? index[i].name : "", delim, dl, &keyed[i])) {
      checked_free(keyed);
      return false;
    }
  }
  KeyedName* sorted = keyed;
  KeyedName* spread = nullptr;
  if (count >= kSpreadFrom) {
    spread = static_cast<KeyedName*>(checked_alloc_unzeroed(sizeof(KeyedName) * static_cast<std::size_t>(count)));
    if (!spread) {
      checked_free(keyed);
      return false;
    }
    sorted = spread;
  }
  try {
    if (spread) spread_and_sort(keyed, spread, count, delim);
    else sort_group(keyed, keyed + count, delim);
  } catch (const std::bad_alloc&) {
    checked_free(spread);
    checked_free(keyed);
    return false;
  }
  for (int i = 0; i < count; ++i) index[i] = sorted[i].entry;
  checked_free(spread);
  checked_free(keyed);
  return true;
}

}  // namespace

bool plot_build_name_index(DataPlot* plot) {
  if (!plot) return false;
  // One walk of the list (a large plot's records lie beyond the caches):
  // the index has room for the count the plot was made with, and grows
  // when the list holds more.
  int room = plot->vector_count > 0 ? plot->vector_count + 1 : 16;
  auto* index = static_cast<VectorNameEntry*>(
      checked_alloc_unzeroed(sizeof(VectorNameEntry) * (static_cast<std::size_t>(room) + 1)));
  if (!index) return false;
  int count = 0;
  for (DataVector* v = plot->vectors; v; v = v->next_vector) {
    if (count == room) {
      room *= 2;
      auto* grown = static_cast<VectorNameEntry*>(
          checked_realloc(index, sizeof(VectorNameEntry) * (static_cast<std::size_t>(room) + 1)));
      if (!grown) {
        checked_free(index);
        return false;
      }
      index = grown;
    }
    index[count++] = VectorNameEntry{v->vector_name, v};
  }
  index[count] = VectorNameEntry{};  // the empty entry that ends it
  // The delimiter is read once for the whole sort.
  const std::string delim = fe_subcircuit_delimiter();
  auto order = [&delim](const VectorNameEntry& a, const VectorNameEntry& b) {
    return compare_hier_names(a.name ? a.name : "", b.name ? b.name : "", delim.c_str());
  };
  // A plot made from a circuit's outputs lists them newest first, often in
  // exactly the reverse of this order: a reversal then gives the sorted
  // index without the sort's scratch copy of it (as large as the index).
  // Strictly descending names have one sorted order, so the reversal is the
  // stable sort's result; names already in order are left as they stand.
  const int run = run_of(index, index + count, order);
  if (run < 0) std::reverse(index, index + count);
  else if (run == 0 && !sort_by_keys(index, count, delim.c_str()))
    std::stable_sort(index, index + count,
                     [&order](const VectorNameEntry& a, const VectorNameEntry& b) { return order(a, b) < 0; });
  checked_free(plot->name_index);
  plot->name_index = index;
  return true;
}

// --- Name lookup -----------------------------------------------------------

namespace {

// Appends chain b to chain a.
DataVector* chain_append(DataVector* a, DataVector* b) {
  if (!a) return b;
  DataVector* last = a;
  while (last->chain_next) last = last->chain_next;
  last->chain_next = b;
  return a;
}

// True when the name is a pattern: it holds one of "*?[]", except that in a
// name beginning with "@" the first bracket group is the device-parameter
// bracket and only a wildcard character after it counts.
bool is_pattern(const char* name) {
  const char* p = name;
  if (*name == '@') {
    const char* close = std::strchr(name, ']');
    if (std::strchr(name, '[') && close) p = close + 1;
  }
  return std::strpbrk(p, "*?[]") != nullptr;
}

// Reads a whole prefix as a number with scale suffix and units.
bool read_sweep_value(const char* text, double* value) {
  const char* cursor = text;
  UnitsCode units;
  const double* v = parse_number_with_units(&cursor, &units);
  if (!v || *cursor != '\0') return false;
  *value = *v;
  return true;
}

}  // namespace

DataVector* vec_match_in_plot(const char* pattern, DataPlot* plot) {
  if (!pattern || !plot) return nullptr;
  DataVector* first = nullptr;
  DataVector* last = nullptr;
  int matched = 0;
  for (DataVector* v = plot->vectors; v; v = v->next_vector) {
    int32_t capture = -1;
    if (!v->vector_name || !match_wildcard(pattern, v->vector_name, false, &capture)) continue;
    // A running plot's vectors are being appended to: their published count.
    if (vec_published_count(v) > 0 || plot == constantPlot) {
      v->captured_index = capture;
      v->chain_next = nullptr;
      if (last) last->chain_next = v;
      else first = v;
      last = v;
      matched++;
    }
    if (plot == constantPlot) break;
  }
  if (matched > 1) {
    std::vector<DataVector*> found;
    for (DataVector* v = first; v; v = v->chain_next) found.push_back(v);
    bool by_capture = found[0]->captured_index != -1;
    std::stable_sort(found.begin(), found.end(), [by_capture](const DataVector* a, const DataVector* b) {
      if (by_capture) return a->captured_index < b->captured_index;
      return std::strcmp(a->vector_name, b->vector_name) < 0;
    });
    for (std::size_t i = 0; i + 1 < found.size(); i++) found[i]->chain_next = found[i + 1];
    found.back()->chain_next = nullptr;
    first = found[0];
  }
  return first;
}

DataVector* vec_lookup_in_family(const char* s, DataPlot* head) {
  if (!s || !head) return nullptr;
  const char* sep = fe_analysis_separator();
  std::size_t sep_length = std::strlen(sep);
  const char* name = s;
  int member_index = -1;
  bool by_value = false;
  double value = 0.0;

  const char* at_sep = sep_length ? std::strstr(s, sep) : nullptr;
  const char* wild = std::strpbrk(s, "*?[]");
  if (at_sep && (!wild || at_sep < wild)) {
    std::string prefix(s, static_cast<std::size_t>(at_sep - s));
    const char* rest = at_sep + sep_length;
    if (prefix[0] == '@') {
      member_index = std::atoi(prefix.c_str() + 1);
      if (member_index < 0) member_index = 0;
      int members = 0;
      for (DataPlot* m = head; m; m = m->next_member) members++;
      if (member_index > members - 1) member_index = members - 1;
      name = rest;
    } else if (!prefix.empty() && read_sweep_value(prefix.c_str(), &value)) {
      by_value = true;
      name = rest;
    }
  }

  if (is_pattern(name) && !pattern_is_well_formed(name, false)) {
    fe_error("Error: unclosed [ in name pattern %s\n", name);
    return nullptr;
  }
  uint16_t result_marks = 0;
  if (is_pattern(name)) result_marks |= VF_PATTERN;
  if (head->next_member) result_marks |= VF_FAMILY;

  double tolerance = std::pow(10.0, -fe_display_precision());
  DataVector* result = nullptr;
  int k = 0;
  for (DataPlot* m = head; m; m = m->next_member, k++) {
    if (member_index >= 0) {
      if (k != member_index) continue;
    } else if (by_value && m->sweep_name) {
      if (!(std::fabs(value - m->sweep_value) <= tolerance * std::fabs(value))) continue;
    }
    DataVector* c = vec_match_in_plot(name, m);
    while (c) {
      DataVector* next = c->chain_next;
      c->chain_next = nullptr;
      // Insert after the last result vector of the same name, so vectors of
      // one name stay together in family order.
      DataVector* after = nullptr;
      for (DataVector* r = result; r; r = r->chain_next)
        if (std::strcmp(r->vector_name, c->vector_name) == 0) after = r;
      if (after) {
        c->chain_next = after->chain_next;
        after->chain_next = c;
      } else {
        result = chain_append(result, c);
      }
      c = next;
    }
  }
  for (DataVector* r = result; r; r = r->chain_next) r->lookup_marks |= result_marks;
  return result;
}

namespace {

DataVector* lookup_in_plot(const char* name, DataPlot* plot) {
  DataVector* r = vec_lookup_in_family(name, plot);
  if (r) return r;
  r = vec_match_in_plot(name, constantPlot);
  // A constant found this way carries no scale.
  for (DataVector* c = r; c; c = c->chain_next) c->owner_plot = nullptr;
  return r;
}

}  // namespace

DataVector* vec_lookup(const char* s) {
  if (!s || !*s) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  DataPlot* current = current_plot();
  std::string copy(s);
  const char* sep = fe_analysis_separator();
  std::size_t sep_length = std::strlen(sep);
  std::size_t at = sep_length ? copy.find(sep) : std::string::npos;
  if (at != std::string::npos) {
    std::string prefix = copy.substr(0, at);
    std::string rest = copy.substr(at + sep_length);
    if (equal_nocase(prefix.c_str(), "all")) {
      DataVector* result = nullptr;
      const char* type = current ? current->type_name : nullptr;
      for (DataPlot* p = plotList; p; p = p->next_plot) {
        if (p == constantPlot) continue;
        if (!type || !p->type_name || !equal_nocase(p->type_name, type)) continue;
        DataVector* found = vec_lookup_in_family(rest.c_str(), p);
        if (p != current)
          for (DataVector* v = found; v; v = v->chain_next) v->lookup_marks |= VF_ALL;
        result = chain_append(result, found);
      }
      if (!result) fe_error("Error: plot wildcard (name %s) matches nothing\n", rest.c_str());
      return result;
    }
    for (DataPlot* p = plotList; p; p = p->next_plot)
      if (p->unique_name && equal_nocase(prefix.c_str(), p->unique_name)) return lookup_in_plot(rest.c_str(), p);
  }
  if (!current) return nullptr;
  return lookup_in_plot(copy.c_str(), current);
}

// --- Hierarchical name order ------------------------------------------------

namespace {

// Natural order of two segments: digit runs compare by value, other
// characters ignoring case; the plain byte order breaks remaining ties.
int natural_compare(const char* a, std::size_t na, const char* b, std::size_t nb) {
  std::size_t i = 0, j = 0;
  while (i < na && j < nb) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      std::size_t si = i, sj = j;
      while (si < na && a[si] == '0') si++;
      while (sj < nb && b[sj] == '0') sj++;
      std::size_t ei = si, ej = sj;
      while (ei < na && std::isdigit(static_cast<unsigned char>(a[ei]))) ei++;
      while (ej < nb && std::isdigit(static_cast<unsigned char>(b[ej]))) ej++;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      int c = std::strncmp(a + si, b + sj, ei - si);
      if (c) return c;
      i = ei;
      j = ej;
      continue;
    }
    int la = std::tolower(ca), lb = std::tolower(cb);
    if (la != lb) return la < lb ? -1 : 1;
    i++;
    j++;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  std::size_t n = std::min(na, nb);
  int c = std::memcmp(a, b, n);
  if (c) return c;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Compares the segments of two names from the last backwards; a name's
// segments end at its delimiter positions and at its end.
int compare_hier_segments(const char* na, const char* const* da, std::size_t ca, const char* nb,
                          const char* const* db, std::size_t cb, std::size_t dl) {
  std::size_t ia = ca + 1, ib = cb + 1;  // segment counts
  while (ia > 0 && ib > 0) {
    ia--;
    ib--;
    const char* startA = ia == 0 ? na : da[ia - 1] + dl;
    const char* endA = ia == ca ? na + std::strlen(na) : da[ia];
    const char* startB = ib == 0 ? nb : db[ib - 1] + dl;
    const char* endB = ib == cb ? nb + std::strlen(nb) : db[ib];
    int c = natural_compare(startA, static_cast<std::size_t>(endA - startA), startB,
                            static_cast<std::size_t>(endB - startB));
    if (c) return c;
  }
  if (ia != ib) return ia < ib ? -1 : 1;
  return 0;
}

// Positions of the delimiters, found left to right without overlap as the
// split does: the ends of every segment but the last. The count is what
// comes back; at most `room` positions are stored.
std::size_t delimiter_positions(const char* name, const char* delim, std::size_t dl, const char** at,
                                std::size_t room) {
  std::size_t n = 0;
  if (dl == 0) return 0;
  for (const char* p = std::strstr(name, delim); p; p = std::strstr(p + dl, delim)) {
    if (n < room) at[n] = p;
    ++n;
  }
  return n;
}

// The hierarchical order of two names for a given delimiter (see
// CompareVectorsByHierName). Segment bounds are found without allocating:
// a sort of a large plot's index compares millions of pairs.
int compare_hier_names(const char* na, const char* nb, const char* delim) {
  const std::size_t dl = std::strlen(delim);
  constexpr std::size_t kRoom = 32;
  const char* da[kRoom];
  const char* db[kRoom];
  const std::size_t ca = delimiter_positions(na, delim, dl, da, kRoom);
  const std::size_t cb = delimiter_positions(nb, delim, dl, db, kRoom);
  if ((ca == 0) != (cb == 0)) return ca == 0 ? -1 : 1;
  if (ca > kRoom || cb > kRoom) {
    // Deeper than the fixed room: the general split.
    std::vector<const char*> va(ca), vb(cb);
    (void)delimiter_positions(na, delim, dl, va.data(), ca);
    (void)delimiter_positions(nb, delim, dl, vb.data(), cb);
    return compare_hier_segments(na, va.data(), ca, nb, vb.data(), cb, dl);
  }
  return compare_hier_segments(na, da, ca, nb, db, cb, dl);
}

}  // namespace

int CompareVectorsByHierName(const VectorNameEntry* a, const VectorNameEntry* b) {
  const char* na = a && a->name ? a->name : "";
  const char* nb = b && b->name ? b->name : "";
  return compare_hier_names(na, nb, fe_subcircuit_delimiter());
}
