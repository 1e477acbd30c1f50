// Text routines shared by the front end and the netlist input: prefix and
// case-blind comparisons, word and token cutting, subcircuit depth of a name,
// and the step that makes the measurement preferences take effect.
// Texts are single-byte (Latin-1); case folding is that of the "C" locale.
#pragma once

// True when a is a prefix of b (case matters). A null text is no prefix.
[[nodiscard]] bool prefix_of(const char* a, const char* b);

// A new copy of the text (checked_alloc), null for null or when memory runs out.
[[nodiscard]] char* copy_string(const char* text);

// A new copy of the first n characters of the text, terminated.
[[nodiscard]] char* copy_string_n(const char* text, int n);

// True when a and b are equal ignoring the case of letters.
[[nodiscard]] bool equal_nocase(const char* a, const char* b);

// True when a is a prefix of b ignoring case.
[[nodiscard]] bool prefix_of_nocase(const char* a, const char* b);

// Longest word next_word hands back; longer words are cut to this length.
inline constexpr int kMaxWordLength = 511;

// Next word at *cursor as a new text, or null at the end. Leading white space
// is skipped; the word runs to white space, or to a comma outside parentheses
// (the depth counts "(" minus ")"; a comma at depth 0 or below separates).
// White space and commas after the word are skipped; *cursor moves past them.
[[nodiscard]] char* next_word(const char** cursor);

// Next token at *cursor, cut in place, or null: blanks, tabs, ",", "(" and ")"
// are skipped; the token runs to the next of them, which becomes a terminator.
[[nodiscard]] char* cut_token(char** cursor);

// Number of occurrences of the subcircuit delimiter (SubDelim) in the name.
[[nodiscard]] int hierarchy_level(const char* name);

// Lowers every letter in place; nothing for null.
void lower_case(char* text);

// Reads the measurement preference texts (Distal, Mesial, Proximal, DigThrsh)
// into their program variables and copies the integer preferences from the
// eleventh row on into theirs. Called after loading and after the dialog.
void apply_measure_prefs();
