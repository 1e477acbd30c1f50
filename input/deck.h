// Netlist decks: the DeckLine card record, the line reader and the deck reader
// that joins continuations, drops comments, lower-cases, and reads ".include"
// files, ".lib" sections and piecewise-linear data files in place.
//
// Protocol:
//   int err = 0;
//   DeckLine* deck = read_deck(stream, nullptr, err, nullptr, extraField);
//   ... (each problem is a message on its card; err is 0x400 when any card
//        got an error here)
//   close_all_include_files();          // include_files.h, after every read
//   free_deck(deck);
//
// Texts are single-byte; card texts and messages are allocated with
// checked_alloc and freed with checked_free (the deck routines do this).
#pragma once

#include <cstdint>
#include <cstdio>

// Card flags.
inline constexpr std::uint32_t DECK_ERROR = 0x400;          // message prints as an error
inline constexpr std::uint32_t DECK_BUILD_ERROR = 0x800;    // title card: build or analysis failed
inline constexpr std::uint32_t DECK_INCLUDE_READ = 0x1000;  // ".include" card whose file was read
inline constexpr std::uint32_t DECK_LIB_READ = 0x2000;      // ".lib" card whose file was read
inline constexpr std::uint32_t DECK_LOCAL_MODEL = 0x100;    // model card local to a subcircuit

// One netlist card.
struct DeckLine {
  std::uint32_t line_number;  // physical line of the card's first line in its own file (title = 1)
  std::uint32_t flags;        // DECK_* bits
  char* text;                 // owned
  char* message;              // owned, null when none; several joined by "\n"
  DeckLine* next;             // owned by the deck
  DeckLine* origin;           // not owned: the ".include"/".lib" card (or the interactive
                              // field header) whose file holds this card; null in the main stream
};

// The text of the next line of stream (newly allocated), or null at the end of
// the stream when no character was read. Lines of any length; "\n", "\r",
// "\n\r" and "\r\n" end a line; control characters other than tab are
// dropped. In squeeze mode leading white space and every white-space
// character after another are dropped, and trailing white space removed;
// otherwise only the line end is removed. Null also when memory runs out.
[[nodiscard]] char* read_text_line(std::FILE* stream, bool squeeze);

// Reads a deck.
//   parent null (top level): reads the title and the cards up to ".end" or the
//     end of the stream and returns the title card; null for an empty stream.
//     When `second` is given its lines follow the deck under a header card.
//   parent given (an included file): appends the stream's cards after parent
//     and returns the last card appended (parent when none was).
//   section: when given, only the lines of that ".lib" section are taken.
//   read_error: set to 0x400 whenever a card gets an error here.
// Running out of memory ends the reading: the cards read so far are kept,
// the title card (top level) and read_error get 0x400.
[[nodiscard]] DeckLine* read_deck(std::FILE* stream, DeckLine* parent, int& read_error,
                                  const char* section, std::FILE* second);

// A copy of the list: same line numbers, flags and origins, copied texts and
// messages. Null for an empty list or when memory runs out (nothing leaks).
[[nodiscard]] DeckLine* copy_deck(const DeckLine* first);

// A read-only copy of the list held in one block (records and texts; the
// messages apart): same line numbers, flags and origins, save that an origin
// naming a card of the list names its copy. Its texts and links must not be
// changed nor its cards freed one by one: free_deck frees it whole. Null for
// an empty list or when memory runs out. With `sharing` a packed deck, texts
// equal to its cards' (met in about the same order) are its texts, not
// copies, and the cards that end the list as that deck ends (same texts,
// line numbers, flags and origins, no messages; the first card never) are
// that deck's cards, not copies: that deck must then be freed after this
// one, and messages added to such a card show in both.
[[nodiscard]] DeckLine* pack_deck(const DeckLine* first, const DeckLine* sharing = nullptr);
// True when the list is a packed deck (its first card).
[[nodiscard]] bool is_packed(const DeckLine* first);
// Frees one card's text, message and record; returns the next card.
DeckLine* free_deck_line(DeckLine* card);

// Frees the whole list (a packed one too).
void free_deck(DeckLine* first);

// Position of the first occurrence of word in text, comparing the text
// lower-cased (ASCII) against word as given (callers pass lower-case words).
// Null when absent; text itself when word is null or empty.
[[nodiscard]] const char* find_word_nocase(const char* text, const char* word);
[[nodiscard]] char* find_word_nocase(char* text, const char* word);

// Adds a message to the card: joined to an existing one with "\n". With
// is_error the card gets DECK_ERROR. False when memory ran out (the card
// keeps its old message).
[[nodiscard]] bool deck_add_message(DeckLine* card, const char* text, bool is_error);

// A checked_alloc copy of text (null for null text or when memory runs out).
[[nodiscard]] char* deck_copy_text(const char* text);
