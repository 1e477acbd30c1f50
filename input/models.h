// Model cards: the model pass that reads every ".model" card into the list of
// parsed models (name, device type chosen by the type word and "level", the
// card), the creation of an engine model when a device card first uses one,
// and the application of its parameters (with "ako:" inheritance).
//
// Protocol (deck processing, per build):
//   INPmodelPass(circuit, cards, table);     // every model card, in order
//   INPdevicePass(...);                      // devcards.h: creates models on first use
//   INPfreeModelTable();                     // the parsed-model list is freed
//
// Every problem becomes a message on its card (a warning: model cards never
// carry the error flag). Models no device uses are never created, and their
// parameters never examined.
#pragma once

struct DeckLine;
struct EngineCircuit;
struct SymbolTable;
struct ModelRecord;

struct ParsedModel {
  char* name;          // the card's second token; owned here until the model is created,
                       // then the symbol table's stored text
  int deviceIndex;     // device-type index, -1 when the type word was unknown
  ParsedModel* next;
  bool created;
  DeckLine* card;      // the model card (not owned)
  ModelRecord* model;  // the engine model, null until created
  bool nameInTable;    // name is the symbol table's stored text (not freed here)
};

// One model type word and a device type that accepts it; entries for the same
// word form a chain (the MOS levels).
struct ModelTypeEntry {
  const char* word;
  int deviceIndex;
  int level;               // low byte of the descriptor's flags
  ModelTypeEntry* next;    // next device type accepting the same word
};

// The parsed models of the circuit being built, in card order.
extern ParsedModel* parsedModels;

// The heads of the model type table, sorted by word (byte order); built from
// the installed device list on first use, and again whenever another list is
// installed. Returns the number of heads and points *heads at them.
int INPmodelTypeTable(ModelTypeEntry* const** heads);

// Reads every card starting with "." and the ModelInvoke keyword
// (case-insensitive) into the parsed-model list.
void INPmodelPass(EngineCircuit* circuit, DeckLine* cards, SymbolTable* table);

// One model card: 0, 2 duplicate name, 10 unknown type word, 11 no type word,
// 8 no memory. Messages go on the card.
[[nodiscard]] int INPdefineModel(EngineCircuit* circuit, DeckLine* card, SymbolTable* table);

// The "level" of a model card's text (after its name): the first "level",
// then blanks, tabs, "=", ",", "(", ")" and "+" skipped and a decimal integer
// read. Level 1 when absent. Returns a new message (checked_alloc) or null.
[[nodiscard]] char* INPmodelLevel(const char* text, int* level);

// Adds a parsed model (taking over name, which is freed on 2): 0, 2 when a
// model of that name exists (exact comparison), 8.
[[nodiscard]] int INPaddModel(char* name, int deviceIndex, DeckLine* card);

// The parsed model of that name (exact comparison), or null.
ParsedModel* INPfindModel(const char* name);

// Creates the engine model of *model on first use and applies its card's
// parameters (their messages go on the model card). Clears *model when the
// type was unknown, or when the engine refused the model (the returned text
// then says why). Returns a new message (checked_alloc) or null.
[[nodiscard]] char* INPcreateModel(EngineCircuit* circuit, ParsedModel** model, SymbolTable* table);

// Applies the parameters of text (a model card after its keyword and name)
// to the engine model of `model`. An "ako:" base's parameters come first;
// a chain of bases that comes back to a model already being applied is
// reported and not followed. Returns the messages (checked_alloc) or null.
[[nodiscard]] char* INPsetModelParams(EngineCircuit* circuit, ParsedModel* model, const char* text,
                                      SymbolTable* table);

// Both texts joined with "\n" in a new text; either may be null; both inputs
// are freed. Null when both are null (or memory runs out).
[[nodiscard]] char* INPjoinErrors(char* first, char* second);

// Frees the parsed-model list (names of models never created included).
void INPfreeModelTable();

// A new text (checked_alloc) from a printf format; null when memory runs out.
[[nodiscard]] char* INPformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
