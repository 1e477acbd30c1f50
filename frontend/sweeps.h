// Sweeps and initial conditions of a loaded circuit.
//
// A ".temp" or ".step" card becomes the circuit's sweep vector when the
// circuit is built (setup_sweeps); the run loop then asks nextSweepVal for
// each value and runs the task once per value:
//
//   .step lin r1(r) 1k 2k 500        model or instance parameter  1000 1500 2000
//   .step dec vin 1 100 2            source dc value              1 3.16 10 31.6 100
//   .step list temp 0 27 50 85       the option "temp"
//   .step gain 1 3 1                 a ".param" value (circuit rebuilt per value)
//   .step bisect vin 0 5 0.01 <expr> bisection on a test expression
//   .temp 0 27
//
// ".ic" and ".nodeset" cards become NodeCondition records that
// apply_initial_conditions sets on the engine's nodes before each fresh run.
#pragma once

#include <cstdint>

struct LoadedCircuit;
struct DeckLine;
struct DataVector;

// Sweep kinds in the sweep vector's flags.
inline constexpr uint32_t kSweepOption = 0x10000;
inline constexpr uint32_t kSweepParam = 0x20000;
inline constexpr uint32_t kSweepModel = 0x30000;
inline constexpr uint32_t kSweepInstance = 0x40000;
inline constexpr uint32_t kSweepVoltage = 0x50000;
inline constexpr uint32_t kSweepCurrent = 0x60000;
inline constexpr uint32_t kSweepKindMask = 0xF0000;
inline constexpr uint32_t kSweepBisect = 0x100000;
// Most values of one sweep.
inline constexpr int kMaxSweepValues = 128;

// One ".ic" or ".nodeset" value.
struct NodeCondition {
  char* name;             // node, or "<device>#branch" (owned)
  double value;
  uint8_t is_ic;          // 1 ".ic", 0 ".nodeset"
  NodeCondition* next;
};

// Reads ".ic" (is_ic set) or ".nodeset" cards into the circuit's
// node_conditions (newest first). A value that is not a number prints the
// card and "    Warning: badly formed number: ..." on the output stream.
void parse_condition_cards(LoadedCircuit* circuit, DeckLine* cards, bool is_ic);
// Frees a condition list.
void free_node_conditions(NodeCondition* list);
// Clears every node's nodeset and initial-condition bits and applies the
// window's list (when set) or the circuit's conditions. 0, or 1 without a
// circuit, engine circuit or symbol table.
int apply_initial_conditions(LoadedCircuit* circuit);
// Sets one condition: the engine's code, or 1 for an unknown node.
int set_node_condition(LoadedCircuit* circuit, const char* name, double value, bool is_ic);

// Builds the sweep vector from the circuit's first sweep card (messages go
// on the card with the error flag, and no sweep is made then).
void setup_sweeps(LoadedCircuit* circuit);
// 0 when the option can be swept (the vector gets its id and units), else 1
// with a message on the card.
int setup_option_sweep(const char* option, DataVector* sweep, DeckLine* card);
// 0 when the parameter of the device or model can be swept (model flag: look
// among model parameters, silently), else 1.
int setup_parameter_sweep(LoadedCircuit* circuit, const char* device, const char* parameter, DataVector* sweep,
                          bool model, DeckLine* card);
// Sets the first (first set) or next sweep value: 1 a value was set and a run
// follows, 0 no more values, -1 failure.
int nextSweepVal(LoadedCircuit* circuit, int first);
// Frees a sweep vector (and its kept expression), whatever its flags.
void free_sweep_vector(DataVector* sweep);
