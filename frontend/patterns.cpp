// Name patterns with wildcards, character sets and capturing numeric ranges.
#include "frontend/patterns.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Reads an integer as the formatted reader's "%d" or "%x" would (leading
// white space, sign, hexadecimal "0x"), clamped to the 32-bit range.
bool read_int(const char* text, int base, int32_t* value, const char** end) {
  errno = 0;
  char* stop = nullptr;
  long v = std::strtol(text, &stop, base);
  if (stop == text) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = static_cast<int32_t>(v);
  if (end) *end = stop;
  return true;
}

// "[lo:hi]" after the "[" at p: the two bounds, or false when p does not read so.
bool read_range(const char* p, int base, int32_t* lo, int32_t* hi) {
  const char* e = nullptr;
  if (!read_int(p, base, lo, &e)) return false;
  if (*e != ':') return false;
  return read_int(e + 1, base, hi, &e);
}

bool brackets_are_literal(const char* pattern, bool flag) {
  if (flag) return true;
  const char* at = std::strchr(pattern, '@');
  if (!at) return false;
  int count = 0;
  for (const char* p = at; *p; p++) count += (*p == '[');
  return count == 1;
}

bool is_digit_of(char c, int base) {
  auto u = static_cast<unsigned char>(c);
  return base == 10 ? std::isdigit(u) != 0 : std::isxdigit(u) != 0;
}

// The walk of the whole pattern over the whole name.
bool match_here(const char* p, const char* s, bool brackets, int32_t* capture) {
  while (*p && *s) {
    char c = *p;
    if (c == '\\') {
      p++;
      if (!*p) return false;  // a trailing backslash quotes nothing
      if (*p++ != *s++) return false;
      continue;
    }
    if (c == '?') {
      p++;
      s++;
      continue;
    }
    if (c == '*') return match_star(p + 1, s, brackets);
    if (c == '[' && brackets) {
      int32_t lo = 0, hi = 0;
      int base = 0;
      if (read_range(p + 1, 10, &lo, &hi)) base = 10;
      else if (read_range(p + 1, 16, &lo, &hi)) base = 16;
      if (base) {
        const char* close = std::strchr(p + 1, ']');
        if (!close) return false;
        int32_t v = 0;
        if (!read_int(s, base, &v, nullptr)) return false;
        if (capture) *capture = v;
        if (v < lo || v > hi) return false;
        while (is_digit_of(*s, base)) s++;
        p = close + 1;
        continue;
      }
      p++;
      bool closed = false;
      bool member = match_char_set(&p, *s, &closed);
      if (!closed || !member) return false;
      s++;
      continue;
    }
    if (*p++ != *s++) return false;
  }
  if (!*s) {
    while (*p == '*') p++;
  }
  return !*p && !*s;
}

}  // namespace

bool match_char_set(const char** pattern, char c, bool* closed) {
  const char* p = *pattern;
  *closed = false;
  bool negate = false;
  if (*p == '!') {
    negate = true;
    p++;
  }
  bool member = false;
  bool first = true;
  while (*p && (first || *p != ']')) {
    auto a = static_cast<signed char>(*p);
    if (p[1] == '-' && p[2] && p[2] != ']' && a < static_cast<signed char>(p[2])) {
      auto b = static_cast<signed char>(p[2]);
      auto x = static_cast<signed char>(c);
      if (x >= a && x <= b) member = true;
      p += 3;
    } else {
      if (*p == c) member = true;
      p++;
    }
    first = false;
  }
  if (*p != ']') {
    *pattern = p;
    return false;
  }
  *closed = true;
  *pattern = p + 1;
  return member != negate;
}

bool match_star(const char* pattern, const char* name, bool brackets_active) {
  const char* p = pattern;
  const char* s = name;
  for (; *p == '*' || *p == '?'; p++) {
    if (*p == '?') {
      // A "?" needs a character of its own, even after a star.
      if (!*s) return false;
      s++;
    }
  }
  if (!*p) return true;
  if (!*s) return false;
  // The next literal pattern character lets the scan skip positions quickly.
  char literal = 0;
  if (*p != '\\' && !(*p == '[' && brackets_active)) literal = *p;
  else if (*p == '\\') literal = p[1];
  for (; *s; s++) {
    if (literal && *s != literal) continue;
    int32_t scratch = -1;  // a range tried after a star constrains but does not capture
    if (match_here(p, s, brackets_active, &scratch)) return true;
  }
  return false;
}

bool match_wildcard(const char* pattern, const char* name, bool brackets_literal, int32_t* capture) {
  if (!pattern || !name) return false;
  return match_here(pattern, name, !brackets_are_literal(pattern, brackets_literal), capture);
}

bool pattern_is_well_formed(const char* pattern, bool brackets_literal) {
  if (!pattern) return true;
  if (brackets_are_literal(pattern, brackets_literal)) return true;
  for (const char* p = pattern; *p; p++) {
    if (*p == '\\') {
      if (!p[1]) return true;
      p++;
      continue;
    }
    if (*p != '[') continue;
    const char* q = p + 1;
    if (*q == '!') q++;
    if (*q) q++;  // a "]" as first member belongs to the set
    const char* close = std::strchr(q, ']');
    // A numeric range closes at its first "]" too.
    if (!close) close = std::strchr(p + 1, ']');
    if (!close) return false;
    p = close;
  }
  return true;
}
