// LoadedCircuit: the record of one circuit read from a netlist deck (its
// decks and card lists, engine circuit, symbol table, tasks and the lists the
// analysis windows fill before a run), with the program-wide list of loaded
// circuits and the circuit being built or run.
//
// Deck processing (frontend/deckproc.h) fills a record; the sweep and initial
// condition code, the run loop and the output interface read it. Freeing
// what a record owns is the teardown's job; the record itself stays listed.
#pragma once

#include <cstdint>

struct DeckLine;
struct EngineCircuit;
struct SymbolTable;
struct DataVector;
struct WordList;
struct AnalysisTask;
struct AnalysisJob;
struct NodeCondition;
struct NodeSetICList;

struct LoadedCircuit {
  const char* title = nullptr;          // the title card's text (not owned)
  EngineCircuit* engine_circuit = nullptr;  // null until built
  SymbolTable* symbol_table = nullptr;  // kept across rebuilds
  DeckLine* expanded_deck = nullptr;    // working deck, title card first; once built it may
                                        // share texts and its last cards with the sorted
                                        // deck (freed after it)
  DeckLine* sorted_deck = nullptr;      // deck after sorting, before expansion;
                                        // its title card's origin chains the read
                                        // ".include" and ".lib" cards
  DeckLine* option_cards = nullptr;     // ".options" cards, newest first
  DeckLine* analysis_cards = nullptr;   // analysis cards, newest first
  DeckLine* ic_cards = nullptr;         // ".ic" cards
  DeckLine* nodeset_cards = nullptr;    // ".nodeset" cards
  DeckLine* sweep_cards = nullptr;      // ".temp" and ".step" cards
  DataVector* sweep_vector = nullptr;   // the sweep's values
  uint32_t sweep_word = 0;
  uint8_t running = 0;                  // set by the run loop
  uint8_t started = 0;
  WordList* output_list = nullptr;      // ".width", ".four", ".plot", ".print" card texts
  WordList* save_list = nullptr;        // ".save" and ".probe" save words
  WordList* window_save_nodes = nullptr;   // filled by an analysis window before a run
  WordList* window_save_params = nullptr;
  WordList* window_save_words = nullptr;
  WordList* global_list = nullptr;      // ".global" node names
  LoadedCircuit* next_circuit = nullptr;  // link of loadedCircuits
  char* name = nullptr;                 // "<path>:<deck number>" (owned)
  AnalysisTask* current_task = nullptr;   // the task to run
  AnalysisTask* special_task = nullptr;   // the task kept for restarts
  AnalysisTask* default_task = nullptr;   // the task "default" made from the cards
  AnalysisJob* current_options = nullptr; // the "options" jobs of those tasks
  AnalysisJob* special_options = nullptr;
  AnalysisJob* default_options = nullptr;
  int32_t project_id[2] = {0, 0};       // from ".projectid"
  char* project_file = nullptr;         // from ".projectfile" (owned)
  int32_t card_count = 0;               // cards of the expanded deck
  const NodeSetICList* window_conditions = nullptr;  // an analysis window's list; replaces
                                                     // node_conditions when set
  NodeCondition* node_conditions = nullptr;  // from ".ic" and ".nodeset" cards
};

// The circuit being built or run (set by deck processing, and by the windows
// before a run).
extern LoadedCircuit* currentCircuit;
// Every circuit created, newest first, linked through next_circuit.
extern LoadedCircuit* loadedCircuits;

// A new zeroed record (checked_alloc); null when memory runs out.
[[nodiscard]] LoadedCircuit* new_loaded_circuit();

// Pushes the circuit onto loadedCircuits.
void add_circuit(LoadedCircuit* circuit);

// Unlinks the circuit from loadedCircuits (it must be empty: teardown done)
// and frees the record; clears currentCircuit when it named it. For callers
// that drop a record for good (tests, program end).
void forget_circuit(LoadedCircuit* circuit);
