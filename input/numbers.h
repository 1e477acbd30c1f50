// Numbers of the netlist and of every input field: the token cutter, the
// number reader with scale suffixes ("m" milli, "M"/"meg" mega, "mil"
// 25.4e-6 ...), the number-with-units reader, and the printer in scientific,
// engineering-exponent and SI-letter notation.
//
// All reading and printing is done in the "C" conventions whatever the
// process locale: "." is the decimal point and no digit grouping is used.
// Shared result slots (the parsed value, the printed text) belong to the
// calling thread, so the analysis thread and the GUI thread never overwrite
// each other's results.
#pragma once

#include <cstddef>
#include <string>

#include "input/units.h"
#include "kernel/units_code.h"

// Notations of format_number (the `Notation` preference).
enum NumberNotation : int {
  NOTATION_SCIENTIFIC = 0,   // 1.500E3
  NOTATION_ENGINEERING = 1,  // 1.5E3 (followed by a blank)
  NOTATION_SI = 2,           // 1.5k
};

// Cuts the next token of a card.
// Skips leading blanks, tabs, "=", "(", ")" and ","; the token runs up to the
// next of those characters and is returned as a new text (checked_alloc; the
// caller frees it with checked_free). The cursor then moves past the token and
// past the separators after it: blanks, tabs, "=" and "," when
// skip_equals_and_commas is set, only blanks and tabs otherwise. At the end of
// the text the token is the empty text.
// Returns 0, or 8 (ERR_NO_MEMORY) with a null token and the cursor unmoved.
[[nodiscard]] int INPnextToken(const char** cursor, char** token, bool skip_equals_and_commas);
[[nodiscard]] int INPnextToken(char** cursor, char** token, bool skip_equals_and_commas);
// The same token copied into *token (whose room is reused from card to card,
// so reading a deck's names makes no allocation for each); false, the cursor
// unmoved, when memory runs out.
[[nodiscard]] bool INPnextTokenInto(char** cursor, std::string* token, bool skip_equals_and_commas);
// Where the next token lies, with no copy: *begin and *length get its span
// in text, and the answer is the place past it and the separators after it
// (as for INPnextToken). text must not be null.
const char* INPtokenSpan(const char* text, bool skip_equals_and_commas, const char** begin, std::size_t* length);

// Reads a number with an optional scale suffix at the cursor.
// whole_token set: blanks, tabs, "=", "(", ")" and "," before the number are
// skipped, and afterwards the rest of the token (a units word, say) and the
// blanks, tabs, "=" and "," after it; clear: the cursor stops right after
// the suffix. On success *error is 0; on failure (no number, NaN, infinite)
// *error is 1, the value 0 and the cursor unmoved. error may be null.
[[nodiscard]] double INPparseNumber(const char** cursor, int* error, bool whole_token);
[[nodiscard]] double INPparseNumber(char** cursor, int* error, bool whole_token);

// Reads a number, its scale suffix and the units word right after it
// ("10mV", "5Ohms"), honouring the `StictNum` preference.
// Returns a pointer to the value (a slot of the calling thread, valid until
// its next call), or null when the text holds no number (cursor unmoved).
// *units gets the word's units, (0, 0) when there is none or it is unknown.
// The cursor ends after the units word; what follows is left to the caller.
[[nodiscard]] const double* parse_number_with_units(const char** cursor, UnitsCode* units);
[[nodiscard]] const double* parse_number_with_units(char** cursor, UnitsCode* units);

// Prints value with `digits` significant digits in the notation of the
// `Notation` preference, followed by the units name. Digit counts outside
// 0..17 become 17; notations 1 and 2 print at least 3 digits. NaN prints
// "NaN" and an infinite value "INF". Returns a buffer of the calling thread,
// overwritten by its next call.
[[nodiscard]] const char* format_number(double value, UnitsCode units, int digits);

// The same into a caller's buffer with an explicit notation (values other
// than 0 and 1 print as 2). Writes at most size bytes including the
// terminating zero (the text is cut if it does not fit) and returns buffer.
const char* format_number_to(char* buffer, std::size_t size, double value, UnitsCode units,
                             int digits, int notation);

// Longest text format_number can produce, terminating zero included.
inline constexpr std::size_t kFormatNumberMax = 160;
