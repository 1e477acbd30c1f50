// Symbol tables: one per loaded circuit. They make names unique (one stored
// text per distinct name, so the engine compares names by pointer), map node
// names to the engine's node records, know the ground node, and keep the
// default model of each device letter while cards are parsed. The front
// end's newUid / deleteUid (the first two front-end routines) build their
// names here. Listing routines hand the windows arrays of (name, object)
// pairs.
//
// Texts handed in as "in/out" are allocated with checked_alloc; the table
// frees such a text and hands back its own stored text (on a new entry a copy
// packed with the table's other names). When entering fails the caller keeps
// its text.
//
// Result codes: 0 new entry, 2 (ERR_EXISTS) the name existed (not an error),
// 8 no memory, other codes passed on from the engine.
#pragma once

#include <atomic>
#include <cstddef>

#include "kernel/errors.h"

struct EngineCircuit;
struct CircuitNode;
struct ModelRecord;

struct NodeEntry {
  char* name;
  CircuitNode* node;  // engine node bound to the name, or null
  NodeEntry* next;
  NodeEntry* prev;    // previous entry of the chain, null at its head
};

// The node chains' heads (the chains keep the listing order; only buckets in
// use have a head) and name -> entry maps (input/symtab.cpp): the maps make
// every lookup cost the same however many names share a bucket; the unique
// names, which nothing lists, are kept there alone.
struct SymbolIndex;

struct SymbolTable {
  NodeEntry* ground;             // entry of the ground node, null until made
  CircuitNode* savedLastNode;    // the circuit's last node at the end of the last build
  int savedNodeCount;            // the circuit's next equation number then
  int uidBucketCount;            // n / 4 + 1 (the unique names have no chains: a count only)
  int nodeBucketCount;           // n (at least 1)
  ModelRecord* defaultModels[26];  // default model per device letter 'a'..'z'
  SymbolIndex* index;            // owned
};

// A (name, object) pair of the listings.
struct NamedObject {
  const char* name;
  void* object;
};

// Unique-name kinds of newUid / deleteUid: 1 analysis, 2 task, 4 instance,
// 8 model, 16 node made by the engine, 32 output name (kernel/circuit.h).

// A new empty table sized for a deck of `cards` cards; null when memory runs
// out. A deck of 0 cards still gets one node bucket.
[[nodiscard]] SymbolTable* INPnewSymbolTable(int cards);
// Frees every entry, text and bound node, and the table. Null is ignored.
void INPfreeSymbolTable(SymbolTable* table);

// Hash of a name into a table of `buckets` chains: the sum of the
// characters as signed bytes, read as an unsigned 32-bit word, modulo buckets.
unsigned INPhash(const char* name, int buckets);

// A checked_alloc copy of the text; null when memory runs out.
[[nodiscard]] char* INPcopyName(const char* text);

// True when the name is one of the ground-name preferences GndName1..4
// (exact comparison; empty preferences match nothing).
bool INPisGroundName(const char* name);

// Copies the ground-name preferences into the table, where INPinsertNode
// compares names with them: done when the table is made and at the start of
// each deck's device pass, so a preference changed meanwhile takes effect
// with the next deck.
void INPreadGroundNames(SymbolTable* table);
// True when the name is one of the table's copies of the ground names.
bool INPisTableGroundName(const SymbolTable* table, const char* name);

// Enters a node name and gives its engine node (see the header comment for
// the text). Ground names (the table's copies) go to INPmakeGroundNode.
[[nodiscard]] int INPinsertNode(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node);
// As INPinsertNode for a text the caller keeps: *stored receives the
// table's text of the name (null when the table does not hold it).
[[nodiscard]] int INPenterNode(EngineCircuit* circuit, const char* text, SymbolTable* table, CircuitNode** node,
                               const char** stored);
// Binds the name to a node the engine has already made (*node in); when the
// name exists with a node, that node comes back in *node with 2.
[[nodiscard]] int INPbindNodeName(char** name, SymbolTable* table, CircuitNode** node);
// Enters the name bound to the engine's ground node and records the entry as
// the ground entry; an existing entry with a node is returned with 2.
[[nodiscard]] int INPmakeGroundNode(EngineCircuit* circuit, char** name, SymbolTable* table,
                                    CircuitNode** node);
// The node entry of the name (exact comparison), or null.
NodeEntry* INPfindNode(const SymbolTable* table, const char* name);

// Enters a unique name; when it exists the caller's copy is freed and
// replaced by the stored text, 2.
[[nodiscard]] int INPinsertUid(char** name, SymbolTable* table);
// As INPinsertUid for a text the caller keeps: *stored receives the table's
// text (null when entering failed).
[[nodiscard]] int INPenterUid(const char* text, SymbolTable* table, const char** stored);
// The stored text of the name, or null.
const char* INPfindUid(const char* name, const SymbolTable* table);
// Remove the entry whose text is this very pointer (an equal text elsewhere
// does not count), freeing its entry but not an engine node (the text's
// bytes stay with the table until it is freed, and the text stays readable). Absent
// pointers are ignored. Always 0.
int INPremoveUid(const char* stored, SymbolTable* table);
int INPremoveNode(const char* stored, SymbolTable* table);

// Default models of the device letters.
void INPclearDefaultModels(SymbolTable* table);
ModelRecord* INPdefaultModel(const SymbolTable* table, char letter);
void INPsetDefaultModel(SymbolTable* table, char letter, ModelRecord* model);

// The table newUid and deleteUid use: the symbol table of the loaded circuit
// this thread builds, runs or makes a task for. Whoever does so sets it; it
// is the thread's own, since the GUI thread builds one window's circuit while
// the analysis thread runs (and rebuilds, for a parameter sweep) another's.
// Freeing a table clears it wherever it is some thread's current table, so a
// thread never holds a freed one: newUid then answers 1 rather than writing
// into freed memory.
class CurrentSymbolTable {
 public:
  CurrentSymbolTable();
  ~CurrentSymbolTable();
  CurrentSymbolTable(const CurrentSymbolTable&) = delete;
  CurrentSymbolTable& operator=(const CurrentSymbolTable&) = delete;
  CurrentSymbolTable& operator=(SymbolTable* table) {
    fTable.store(table, std::memory_order_relaxed);
    return *this;
  }
  operator SymbolTable*() const { return fTable.load(std::memory_order_relaxed); }
  // Clears the current table of every thread whose current table is `table`.
  static void Forget(const SymbolTable* table);

 private:
  std::atomic<SymbolTable*> fTable{nullptr};
};
extern thread_local CurrentSymbolTable gCurrentSymbolTable;

// Front-end routines 0 and 1. newUid builds "prefix#name" (or the name) and
// enters it: kinds 1, 2, 4, 8, 32 in the uid table, kind 16 bound to *node
// (which receives the name's existing node when it has one). 0 with the
// stored text in *result, 7 for another kind, 8 when memory runs out, 1 when
// no table is current.
[[nodiscard]] int newUid(EngineCircuit* circuit, const char** result, const char* prefix, const char* name,
                         int kind, CircuitNode** node);
// Kinds 1, 2, 4, 8, 32 remove a uid, 16 a node name; other kinds 7.
[[nodiscard]] int deleteUid(EngineCircuit* circuit, const char* name, int kind);

// Listings. Each returns the count and a new array (free with checked_free)
// with room for one more pair, or -1 (and a null array) when memory runs out.
// A name's hierarchy level is the number of SubDelim delimiters in it; a
// level below 0 keeps every name.
//
// Node entries (name, CircuitNode*), in bucket order, newest first per bucket.
int INPlistNodes(const SymbolTable* table, NamedObject** array, int level);
// For each device type (device-list order) whose first model has a first
// instance: (that instance's name, the type's first ModelRecord).
int INPlistDeviceTypes(ModelRecord* const* models, NamedObject** array);
// The model list of the first device type whose first model's first instance
// name starts with the letter (compared lower-cased), or null.
ModelRecord* INPmodelsOfLetter(ModelRecord* const* models, char letter);
// Every instance of every model of `modelList`: (name, InstanceRecord*),
// kept when its level equals `level` (level >= 0) and its name contains
// `text` (case-sensitive; null keeps all).
int INPlistInstances(ModelRecord* const* models, NamedObject** array, ModelRecord* modelList, const char* text,
                     int level);
// INPlistInstances over INPmodelsOfLetter, no filters.
int INPlistInstancesOfLetter(ModelRecord* const* models, NamedObject** array, char letter);
// qsort order of two NamedObject by name.
int compare_by_name(const void* a, const void* b);
