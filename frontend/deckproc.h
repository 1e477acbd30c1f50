// Deck processing and circuit building: a netlist stream becomes one
// LoadedCircuit per deck. The dot cards of a deck are sorted into the
// circuit's card lists, polynomial sources rewritten, subcircuits and
// parameters expanded, the engine circuit built (model pass, device pass),
// the default task made with its options and analyses, sweeps set up, and
// the messages of every card printed with their line numbers:
//
//   Error on line 12 : r1 a
//   \tError: too few nodes.
//
// Protocol (circuit editor, analysis windows):
//   LoadedCircuit* c = read_deck_file(stream, path, extraLines);
//   close_all_include_files();
//   if (c && (c->expanded_deck->flags & (DECK_ERROR | DECK_BUILD_ERROR))) alert ...
//
// The read ".include" and ".lib" cards leave the deck: they hang from the
// sorted deck's title card (its origin field) linked through their next
// fields, so the cards read from their files can still name them.
#pragma once

#include <cstdio>

#include "kernel/errors.h"

struct DeckLine;
struct LoadedCircuit;

// Most cards whose messages one printing shows.
inline constexpr int kMaxPrintedMessages = 5000;

// Reads every deck of the stream (the second stream's lines follow the first
// deck) and processes each; closes both streams. The first deck's circuit,
// or null when nothing was read.
[[nodiscard]] LoadedCircuit* read_deck_file(std::FILE* main, const char* path, std::FILE* second);

// Processes one deck (taken over) into a new current LoadedCircuit under
// the name. 0, or nonzero when the circuit has errors (its expanded title
// card carries the flags).
int process_deck(DeckLine* deck, const char* name, int read_error);

// Expands the circuit's expanded deck and builds its engine circuit:
// 0, or an error code (the title card's flags say what failed).
[[nodiscard]] int build_circuit(LoadedCircuit* circuit);

// For a runner that will neither rebuild the circuit nor list, write or show
// its decks (ohmrix-batch): frees every card of the built circuit's sorted
// and working decks but their title cards, which keep their texts, flags and
// messages (and the read ".include" and ".lib" cards that hang from the
// sorted title stay). A large circuit's decks are the largest part of it
// that its runs do not read. Nothing changes for a circuit with sweep cards
// (each value rebuilds it from the sorted deck), one with errors, or when
// memory runs out.
void release_deck_cards(LoadedCircuit* circuit);

// Makes the task `name` with its "options" job and applies the option cards.
[[nodiscard]] int create_default_task(LoadedCircuit* circuit, DeckLine* option_cards, const char* name);

// Gives each analysis card to the analysis-card parser: 0, or 1 on failure.
[[nodiscard]] int create_analyses(LoadedCircuit* circuit, DeckLine* analysis_cards);

// Prints the messages of the cards on the output stream (at most
// kMaxPrintedMessages cards, none once Escape is held); *error_flag is set
// when any card carries the error flag. Returns the number of cards.
int print_deck_messages(const DeckLine* deck, int* error_flag);

// Prints one card's message block; returns the number of message lines.
int print_line_messages(std::FILE* stream, const DeckLine* card);

// "%s: %s\n" with the operation and the error's text, on the error stream.
void print_error_code(EngineErrorCode code, const char* operation);

// The message log's batching of screen refreshes around one deck. The
// application shell installs its routines; none installed means no batching.
using OutputBatchHook = void (*)();
void set_output_batch_hooks(OutputBatchHook begin, OutputBatchHook end);
