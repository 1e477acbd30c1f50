// The token cutter, the number reader with scale suffixes and units words,
// and the number printer in scientific, engineering and SI-letter notation.
#include "input/numbers.h"

#include <clocale>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>

#include "prefs/preferences.h"
#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// The characters that separate tokens, and the end of the text, as a table:
// every character of every card is tested against them.
constexpr unsigned char kSeparator = 1;  // blank, tab, '=', '(', ')', ','
constexpr unsigned char kTokenEnd = 2;   // a separator or the end of the text
struct SeparatorTable {
  unsigned char kind[256] = {};
  constexpr SeparatorTable() {
    for (unsigned char c : {' ', '\t', '=', '(', ')', ','}) kind[c] = kSeparator | kTokenEnd;
    kind[0] = kTokenEnd;
  }
};
constexpr SeparatorTable kSeparators;

bool is_token_separator(char c) { return (kSeparators.kind[static_cast<unsigned char>(c)] & kSeparator) != 0; }

// True at a separator or the end of the text.
bool ends_token(char c) { return (kSeparators.kind[static_cast<unsigned char>(c)] & kTokenEnd) != 0; }

// Separators skipped after a token or a whole-token number.
bool is_trailing_separator(char c) { return c == ' ' || c == '\t' || c == '=' || c == ','; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "C" locale for the decimal conversion, made once, never freed.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// 10^0 .. 10^27 as long doubles, each the exact product of its tens (a
// scale suffix on nearly every value of a deck looks one up).
struct PowersOfTen {
  long double value[28] = {};
  constexpr PowersOfTen() {
    long double p = 1.0L;
    for (long double& v : value) {
      v = p;
      p *= 10.0L;
    }
  }
};
constexpr PowersOfTen kPowersOfTen;

// 10^k as a long double; exact for k <= 27.
long double power_of_ten(int k) {
  if (k <= 27) return k < 0 ? 1.0L : kPowersOfTen.value[k];
  return powl(10.0L, static_cast<long double>(k));
}

// Converts the decimal text [begin, end) (already checked to be
// sign, digits, point, digits, exponent) in the "C" locale.
double decimal_value(const char* begin, const char* end) {
  // Most values on cards are a few digits with or without a point ("1",
  // "4.7"): at most 15 digits make an integer that a double holds exactly,
  // and dividing it by an exact power of ten (up to 10^22) rounds once,
  // correctly, to the same double the full conversion gives.
  {
    const char* p = begin;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = 0;
    bool point = false;
    for (; p < end; ++p) {
      if (*p == '.' && !point) {
        point = true;
        continue;
      }
      if (!is_digit(*p) || ++count > 15) break;
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
      if (point) ++fraction;
    }
    if (p == end) {
      static constexpr double kExact[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15};
      const double value = static_cast<double>(digits) / kExact[fraction];
      return negative ? -value : value;
    }
  }
  std::size_t n = static_cast<std::size_t>(end - begin);
  char small[64];
  if (n < sizeof small) {
    std::memcpy(small, begin, n);
    small[n] = '\0';
    return strtod_l(small, nullptr, c_locale());
  }
  std::string copy(begin, end);
  return strtod_l(copy.c_str(), nullptr, c_locale());
}

// Reads the mantissa at p by the decimal-conversion rules (leading white
// space, sign, digits, point, exponent); sets end past it. False when no
// digit was read.
bool read_mantissa(const char* p, double& value, const char*& end) {
  while (is_space(*p)) ++p;
  const char* begin = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (is_digit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (is_digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (is_digit(*q)) {
      while (is_digit(*q)) ++q;
      p = q;
    }
  }
  value = decimal_value(begin, p);
  end = p;
  return true;
}

bool is_e(char c) { return c == 'e' || c == 'E'; }

// The scale suffix at p: its power of ten, the characters it takes and
// whether it is "mil".
struct Suffix {
  int exponent = 0;
  int length = 0;
  bool mil = false;
};

Suffix read_suffix(const char* p) {
  const char c0 = p[0];
  const char c1 = c0 ? p[1] : '\0';
  const char c2 = c1 ? p[2] : '\0';
  switch (static_cast<unsigned char>(c0)) {
    case 'f': return {-15, 1};
    case 'p': return {-12, is_e(c1) ? 4 : 1};
    case 'n': case 'N': return {-9, 1};
    case 'u': case 'U': case 0xB5: return {-6, 1};
    case 'm':
      if (is_e(c1)) return (c2 == 'g' || c2 == 'G') ? Suffix{6, 3} : Suffix{-3, 3};
      if (c1 == 'i' || c1 == 'I') return (c2 == 'l' || c2 == 'L') ? Suffix{-6, 3, true} : Suffix{-3, 3};
      return {-3, 1};
    case 'M':
      if (is_e(c1)) return (c2 == 'g' || c2 == 'G') ? Suffix{6, 3} : Suffix{6, 0};
      return {6, 1};
    case 'k': case 'K': return {3, 1};
    case 'g': case 'G': return {9, 1};
    case 't': case 'T': return {12, 1};
    case 'P': return {15, 1};
    case 'e': case 'E': return {18, 1};
    case 'a': return {-18, 1};
    case 'z': return {-21, is_e(c1) ? 4 : 1};
    case 'Z': return {21, 1};
    case 'y': return {-24, (c1 == 'o' || c1 == 'O') ? 4 : 1};
    case 'Y': return {24, 1};
    default: return {};
  }
}

template <typename Char>
double parse_number(Char** cursor, int* error, bool whole_token) {
  if (error) *error = 1;
  if (cursor == nullptr || *cursor == nullptr) return 0.0;
  const char* p = *cursor;
  if (whole_token)
    while (is_token_separator(*p)) ++p;

  double mantissa = 0.0;
  const char* end = nullptr;
  if (!read_mantissa(p, mantissa, end)) return 0.0;
  if (std::isnan(mantissa) || std::isinf(mantissa)) return 0.0;

  const Suffix suffix = read_suffix(end);
  long double scaled = mantissa;
  if (suffix.mil) scaled *= 25.4L;
  if (suffix.exponent > 0) scaled *= power_of_ten(suffix.exponent);
  if (suffix.exponent < 0) scaled /= power_of_ten(-suffix.exponent);
  const double value = static_cast<double>(scaled);
  // A suffix that carries a huge mantissa past the double range is no number.
  if (std::isinf(value)) return 0.0;

  p = end;
  for (int i = 0; i < suffix.length && *p != '\0'; ++i) ++p;
  if (whole_token) {
    while (!ends_token(*p)) ++p;
    while (is_trailing_separator(*p)) ++p;
  }
  *cursor = const_cast<Char*>(p);
  if (error) *error = 0;
  return value;
}

template <typename Char>
const double* parse_with_units(Char** cursor, UnitsCode* units) {
  thread_local double slot = 0.0;
  if (units) *units = UNITS_NONE;
  if (cursor == nullptr || *cursor == nullptr) return nullptr;
  const char* start = *cursor;
  const char* p = start;
  int error = 0;
  const double value = parse_number(&p, &error, false);
  if (error) return nullptr;

  if (gStrictNum.load(std::memory_order_relaxed) != 0 && *p != '\0' && p > start &&
      is_digit(p[-1])) {
    if (*p == '_') {
      ++p;
      while (is_letter(*p) || *p == '_') ++p;
      slot = value;
      *cursor = const_cast<Char*>(p);
      return &slot;
    }
    // A letter right after the digits that is no scale suffix: not a number.
    if (is_letter(*p)) return nullptr;
  }

  const char* word = p;
  while (is_letter(*p)) ++p;
  if (units) *units = units_from_text(word, static_cast<std::size_t>(p - word));
  slot = value;
  *cursor = const_cast<Char*>(p);
  return &slot;
}

// The span of the next token at p: *begin and its length; the returned
// pointer is past the token and the separators after it.
const char* token_span(const char* p, bool skip_equals_and_commas, const char** begin, std::size_t* length) {
  while (is_token_separator(*p)) ++p;
  *begin = p;
  while (!ends_token(*p)) ++p;
  *length = static_cast<std::size_t>(p - *begin);
  while (*p == ' ' || *p == '\t' || (skip_equals_and_commas && (*p == '=' || *p == ','))) ++p;
  return p;
}

template <typename Char>
int next_token(Char** cursor, char** token, bool skip_equals_and_commas) {
  if (token == nullptr) return ERR_BAD_VALUE;
  *token = nullptr;
  const char* begin = nullptr;
  std::size_t length = 0;
  const char* p = token_span((cursor && *cursor) ? *cursor : "", skip_equals_and_commas, &begin, &length);
  char* text = static_cast<char*>(checked_alloc(length + 1));
  if (text == nullptr) return ERR_NO_MEMORY;
  std::memcpy(text, begin, length);
  text[length] = '\0';
  if (cursor && *cursor) *cursor = const_cast<Char*>(p);
  *token = text;
  return 0;
}

}  // namespace

int INPnextToken(const char** cursor, char** token, bool skip_equals_and_commas) {
  return next_token(cursor, token, skip_equals_and_commas);
}

int INPnextToken(char** cursor, char** token, bool skip_equals_and_commas) {
  return next_token(cursor, token, skip_equals_and_commas);
}

bool INPnextTokenInto(char** cursor, std::string* token, bool skip_equals_and_commas) {
  const char* begin = nullptr;
  std::size_t length = 0;
  const char* p = token_span((cursor && *cursor) ? *cursor : "", skip_equals_and_commas, &begin, &length);
  try {
    token->assign(begin, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (cursor && *cursor) *cursor = const_cast<char*>(p);
  return true;
}

const char* INPtokenSpan(const char* text, bool skip_equals_and_commas, const char** begin, std::size_t* length) {
  return token_span(text, skip_equals_and_commas, begin, length);
}

double INPparseNumber(const char** cursor, int* error, bool whole_token) {
  return parse_number(cursor, error, whole_token);
}

double INPparseNumber(char** cursor, int* error, bool whole_token) {
  return parse_number(cursor, error, whole_token);
}

const double* parse_number_with_units(const char** cursor, UnitsCode* units) {
  return parse_with_units(cursor, units);
}

const double* parse_number_with_units(char** cursor, UnitsCode* units) {
  return parse_with_units(cursor, units);
}

const char* format_number_to(char* buffer, std::size_t size, double value, UnitsCode units,
                             int digits, int notation) {
  if (buffer == nullptr || size == 0) return buffer;
  char out[kFormatNumberMax];
  std::size_t len = 0;
  auto put = [&](char c) {
    if (len + 1 < sizeof out) out[len++] = c;
  };
  auto finish = [&]() {
    out[len] = '\0';
    std::size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, out, n);
    buffer[n] = '\0';
    return buffer;
  };

  if (digits < 0 || digits > 17) digits = 17;
  if (notation != NOTATION_SCIENTIFIC && notation != NOTATION_ENGINEERING) notation = NOTATION_SI;
  if (notation != NOTATION_SCIENTIFIC && digits < 3) digits = 3;
  // Scientific notation always shows one digit: a count of 0 rounds as 1.
  if (digits < 1) digits = 1;

  if (std::isnan(value)) {
    for (const char* s = "NaN"; *s; ++s) put(*s);
    return finish();
  }
  if (std::isinf(value)) {
    for (const char* s = "INF"; *s; ++s) put(*s);
    return finish();
  }

  const bool negative = value < 0;
  const double x = std::fabs(value);
  int n = x == 0 ? 0 : static_cast<int>(std::floor(std::log10(x)));
  long double m = x;
  if (n > 0) m /= power_of_ten(n);
  if (n < 0) m *= power_of_ten(-n);
  // Keep the first digit in 1..9 where log10 rounded across a decade.
  if (x != 0) {
    if (m >= 10.0L) m /= 10.0L, ++n;
    else if (m < 1.0L) m *= 10.0L, --n;
  }
  m += 5.0L / power_of_ten(digits);
  if (m >= 10.0L) {
    m = 1.0L;
    ++n;
  }

  auto next_digit = [&m]() {
    int d = static_cast<int>(m);
    if (d < 0) d = 0;
    if (d > 9) d = 9;
    m = (m - d) * 10.0L;
    return static_cast<char>('0' + d);
  };

  if (negative) put('-');

  if (notation == NOTATION_SCIENTIFIC) {
    put(next_digit());
    put('.');
    for (int i = 1; i < digits; ++i) put(next_digit());
    if (n != 0) {
      put('E');
      if (n < 0) put('-');
      char exp[16];
      int k = std::snprintf(exp, sizeof exp, "%d", n < 0 ? -n : n);
      for (int i = 0; i < k; ++i) put(exp[i]);
    }
  } else {
    int p = 0;
    int g = 0;
    if (n >= 0) {
      p = n % 3;
      g = n / 3;
    } else {
      p = ((n - 2) % 3) + 2;
      g = (n - 2) / 3;
    }
    if (p == digits - 1) p += 2;
    bool point = false;
    for (int i = 0; i < digits; ++i, --p) {
      put(next_digit());
      if (p == 0) {
        put('.');
        point = true;
      }
    }
    if (point) {
      while (len > 0 && out[len - 1] == '0') --len;
      if (len > 0 && out[len - 1] == '.') --len;
    }
    if (g != 0) {
      if (notation == NOTATION_ENGINEERING || g + 8 < 0 || g + 8 > 16) {
        char exp[24];
        int k = std::snprintf(exp, sizeof exp, "E%d ", 3 * g);
        for (int i = 0; i < k; ++i) put(exp[i]);
      } else {
        static const char kLetters[] = "yzafpn\xB5m kMGTPEZY";
        put(kLetters[g + 8]);
      }
    }
  }

  // A units word right after a digit would be read back as a scale suffix
  // ("2m^2" as 2 milli, "0mhos" as 0 milli): a blank keeps them apart.
  const char* unitsText = units_to_text(units);
  if (len > 0 && (std::isdigit(static_cast<unsigned char>(out[len - 1])) || out[len - 1] == '.') &&
      *unitsText != '\0' && std::strchr("fpnNuU\xB5mMkKgGtTPeEazZyY", *unitsText) != nullptr)
    put(' ');
  for (const char* s = unitsText; *s; ++s) put(*s);
  return finish();
}

const char* format_number(double value, UnitsCode units, int digits) {
  thread_local char buffer[kFormatNumberMax];
  return format_number_to(buffer, sizeof buffer, value, units, digits,
                          gNotation.load(std::memory_order_relaxed));
}
