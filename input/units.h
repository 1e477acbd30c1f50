// The units table (86 rows of code, description and name) and the UnitsCode
// routines: units word <-> code, multiply, divide, reduce, power and text.
//
// Codes are compared as whole pairs; several rows share a code and the first
// of them is the name printed. Texts are Latin-1: "\xB5" is the micro sign,
// "\xB0" the degree sign and "\xB7" the centre dot of "V\xB7sec" (a word
// with the older bytes 0xBA and 0xA5 in their places still reads).
#pragma once

#include <cstddef>

#include "kernel/units_code.h"

// One row of the units table.
struct UnitsTableRow {
  uint32_t numerator;
  uint32_t denominator;
  const char* description;  // null only in the terminating row
  const char* name;         // the units word ("" for rows that have none)
};

inline constexpr std::size_t kUnitsTableRows = 86;

// The table in its fixed order, followed by a terminating row whose
// description is null (so kUnitsTableRows + 1 entries).
extern const UnitsTableRow unitsTable[kUnitsTableRows + 1];

// The units of a word: the first row whose name equals the word exactly
// (case matters); (0, 0) for an unknown, empty or null word.
[[nodiscard]] UnitsCode units_from_text(const char* word);
// The same for a word given by its first character and length (not
// zero-terminated), as the number reader sees it.
[[nodiscard]] UnitsCode units_from_text(const char* word, std::size_t length);

// The name of the units: the first row with the same pair, else the first
// row with the reduced pair, else a text built from the powers ("m^3",
// "1/s^2", "kg^.5"). The returned text is either table data or a buffer of
// the calling thread that the thread's next call overwrites.
[[nodiscard]] const char* units_to_text(UnitsCode units);

// Arithmetic. A special numerator is returned unchanged; in multiply and
// divide the first operand is returned when it is special, else the second
// when that is special. Multiply and divide add the words (so the byte
// powers add) without reducing.
[[nodiscard]] UnitsCode units_multiply(UnitsCode a, UnitsCode b);
[[nodiscard]] UnitsCode units_divide(UnitsCode a, UnitsCode b);
// Cancels each base unit's common power from numerator and denominator.
[[nodiscard]] UnitsCode units_reduce(UnitsCode u);
// Raises to a real power: a negative exponent exchanges numerator and
// denominator; each byte is multiplied and truncated towards zero.
[[nodiscard]] UnitsCode units_power(UnitsCode u, double exponent);
