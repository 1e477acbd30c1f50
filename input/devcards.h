// Device cards: the device pass that makes the ground node and turns every
// device card into an engine instance through gSimulator (device type from
// the card's letter or from its model, terminal nodes with optional trailing
// terminals, controlling device names, model or bare value, keyword
// parameters), and the value parser shared with model and analysis cards.
//
// Nothing on a card stops the pass: problems become the card's messages;
// those that set the error flag (0x400) print as errors, the others as
// warnings.
#pragma once

#include "kernel/descriptors.h"
#include "kernel/parsetree.h"

struct DeckLine;
struct EngineCircuit;
struct SymbolTable;
struct AnalysisTask;
struct InstanceRecord;

// One entry of the letter table.
struct LetterEntry {
  int first;             // first device type with the letter, -1 for none
  short minTerminals;    // smallest mandatory terminal count of the letter's types
  short maxTerminals;    // largest terminal count
  int chainCount;        // further types with the letter
  int chain[kMaxDeviceTypes];
};

// Builds the letter table from the installed device list (again whenever
// another list is installed) and returns the entry of a letter ("a".."z",
// either case), or null for any other character.
const LetterEntry* INPbuildLetterTable(char letter);

// The node that stands for an optional terminal a card leaves out
// (named "InvalidNode", equation number -1).
CircuitNode* INPinvalidNode();

// The device pass over the cards after the title.
void INPdevicePass(EngineCircuit* circuit, DeckLine* cards, SymbolTable* table, AnalysisTask* task);

// One device card.
void INPparseDeviceCard(EngineCircuit* circuit, SymbolTable* table, DeckLine* card, CircuitNode* ground);

// Reads a value of the parameter type (PARAM_* base type plus PARAM_LIST) at
// the cursor and moves the cursor past it. Returns the shared value record of
// the calling thread (valid until its next call; list arrays belong to it),
// or null when no value could be read. Texts and instance names are made
// unique in the table; node names are entered as nodes; an expression
// becomes a parse tree that the receiver takes over.
ParamValue* INPparseValue(EngineCircuit* circuit, const char** cursor, int type, SymbolTable* table);

// Keyword parameters of an instance. A leading number is handed back as the
// unlabeled value (*found set). Returns a message (checked_alloc) or null.
[[nodiscard]] char* INPparseInstanceParams(const char** cursor, EngineCircuit* circuit, int deviceIndex,
                                           InstanceRecord* instance, double* unlabeled, bool* found,
                                           SymbolTable* table);

// The name services the expression builder uses when it reads netlist text.
const TreeInputHooks* INPtreeHooks();

// The parameter row of a table with that keyword (exact comparison, or
// ignoring case), or null.
const ParameterDescriptor* INPfindParam(const ParameterDescriptor* table, int count, const char* keyword,
                                        bool ignoreCase);
