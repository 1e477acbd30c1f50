// Text routines shared by the front end and the netlist input.
#include "frontend/strings.h"

#include <cctype>
#include <cstring>

#include "prefs/preferences.h"
#include "frontend/settings.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

// The cast matters because tolower takes only EOF or unsigned char values; a Latin-1 letter held
// in a signed char would be negative.
inline int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }
inline bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool prefix_of(const char* a, const char* b) {
  if (!a || !b) return false;
  while (*a) {
    // If b ends first, its terminator differs from the nonzero *a, so the loop returns before
    // reading past b.
    if (*a++ != *b++) return false;
  }
  return true;
}

char* copy_string(const char* text) {
  if (!text) return nullptr;
  return copy_string_n(text, static_cast<int>(std::strlen(text)));
}

char* copy_string_n(const char* text, int n) {
  if (!text || n < 0) return nullptr;
  auto* copy = static_cast<char*>(checked_alloc(static_cast<size_t>(n) + 1));
  if (!copy) return nullptr;
  // Copies exactly n bytes without looking for a terminator, so the caller must have n readable
  // characters at text.
  std::memcpy(copy, text, static_cast<size_t>(n));
  copy[n] = '\0';
  return copy;
}

bool equal_nocase(const char* a, const char* b) {
  // Two null texts count as equal; a null and a non-null text do not.
  if (!a || !b) return a == b;
  while (*a && *b) {
    if (lower(*a++) != lower(*b++)) return false;
  }
  // The loop stops at the first end of either text, so "ab" and "ABC" get here with '\0' against
  // 'C' and differ.
  return *a == *b;
}

bool prefix_of_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  while (*a) {
    if (lower(*a++) != lower(*b++)) return false;
  }
  return true;
}

// From "v(1,2) , 5" this returns "v(1,2)" and leaves *cursor at "5". A comma in front of a word
// gives an empty word, not null.
char* next_word(const char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  const char* s = *cursor;
  while (is_space(*s)) s++;
  if (!*s) {
    *cursor = s;
    return nullptr;
  }
  const char* start = s;
  int depth = 0;
  for (; *s && !is_space(*s); s++) {
    if (*s == '(') depth++;
    else if (*s == ')') depth--;
    else if (*s == ',' && depth <= 0) break;
  }
  int length = static_cast<int>(s - start);
  // An over-long word is cut rather than copied past the word buffer.
  if (length > kMaxWordLength) length = kMaxWordLength;
  while (is_space(*s) || *s == ',') s++;
  *cursor = s;
  // *cursor is already past the whole word, so the tail of a cut word is dropped rather than
  // returned by the next call.
  return copy_string_n(start, length);
}

char* cut_token(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  auto is_break = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')'; };
  char* s = *cursor;
  while (*s && is_break(*s)) s++;
  if (!*s) {
    *cursor = s;
    return nullptr;
  }
  char* token = s;
  while (*s && !is_break(*s)) s++;
  // At the end of the text s stays on the terminator, so the next call returns null. Tokens point
  // into the caller's buffer, which must be writable and outlive them.
  if (*s) *s++ = '\0';
  *cursor = s;
  return token;
}

int hierarchy_level(const char* name) {
  const char* delimiter = fe_subcircuit_delimiter();
  // An empty delimiter would match at every position, and the search below would step past the
  // terminator.
  if (!name || !delimiter || !*delimiter) return 0;
  int count = 0;
  // The search resumes one character after each match starts, so overlapping matches count: "__"
  // occurs twice in "a___b".
  for (const char* p = std::strstr(name, delimiter); p; p = std::strstr(p + 1, delimiter)) count++;
  return count;
}

void lower_case(char* text) {
  if (!text) return;
  for (; *text; text++) *text = static_cast<char>(lower(*text));
}

void apply_measure_prefs() {
  for (auto& row : gMeasurePrefs) {
    if (!row.variable) continue;
    char text[kMeasurePrefValueMax + 1];
    // The dialog changes these texts on this (GUI) thread; a bounded copy
    // keeps the reader inside the field whatever it holds.
    std::memcpy(text, row.value, sizeof text);
    text[kMeasurePrefValueMax] = '\0';
    const char* cursor = text;
    UnitsCode units;
    const double* value = parse_number_with_units(&cursor, &units);
    // When no number can be read, the variable keeps its previous value.
    if (value) row.variable->store(*value);
  }
  apply_int_prefs();
}
