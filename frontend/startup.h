// Start-up of the simulation core (once per program run) and the teardown of
// a loaded circuit.
//
//   start_simulator();            streams, run timer, random seed 17, built-in
//                                 parameters (pi, echarge, boltz, planck, yes,
//                                 true, no, false, j), device list, front-end table
//   ... read, run ...
//   destroy_circuit(circuit);     tasks, engine circuit, symbol table, decks,
//                                 card and word lists, sweep vector; the record
//                                 stays listed with its fields null
#pragma once

struct LoadedCircuit;

// simulator_startup with a one-entry argument list.
void start_simulator();
// Binds the streams, starts the run timer, seeds the random generator with
// 17, defines the built-in parameters, installs the device list (at most 64
// types) and the front end's routine table.
void simulator_startup(int argc, const char* const* argv);
// The two ".param" texts of the built-in constants.
void define_builtin_params();
// Frees what the circuit owns and leaves its fields null. 0 for no circuit.
int destroy_circuit(LoadedCircuit* circuit);
