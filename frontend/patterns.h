// Name patterns: the wildcard matcher that decides whether a vector or output
// name matches a user's pattern. "?" is any one character, "*" any run, "\"
// quotes the next character, "[...]" a character set (with "!" negation and
// "a-z" ranges) or a numeric range "[lo:hi]" (decimal, else hexadecimal) that
// matches a number in the name and captures it, so matches can be ordered.
#pragma once

#include <cstdint>

// True when the whole name matches the whole pattern. Brackets are literal
// characters when brackets_literal is set or when the pattern holds "@" and,
// after the first "@", exactly one "[" (a device-parameter name such as
// @m1[id]). *capture (callers set it to -1) receives the number read by a
// numeric range, also when it lies outside the range. A bracket group that
// is never closed never matches; pattern_is_well_formed reports it.
[[nodiscard]] bool match_wildcard(const char* pattern, const char* name, bool brackets_literal,
                                  int32_t* capture);

// False when an active "[" of the pattern has no closing "]" (such a pattern
// can match nothing); callers that take patterns from users report it.
[[nodiscard]] bool pattern_is_well_formed(const char* pattern, bool brackets_literal);

// The set step: *pattern points just after "[". On a well-formed set, moves
// *pattern past its "]" and returns whether c is a member (or, negated, is
// not). Returns false and leaves *pattern at the terminator for an open set.
[[nodiscard]] bool match_char_set(const char** pattern, char c, bool* closed);

// The star step: *pattern points just after "*". True when the rest of the
// pattern matches some tail of the name.
[[nodiscard]] bool match_star(const char* pattern, const char* name, bool brackets_active);
