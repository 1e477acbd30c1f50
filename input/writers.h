// Text exports of a loaded circuit: the flat netlist (the expanded deck,
// subcircuits replaced by their bodies, cards wrapped after 61 characters at
// a blank with "+" continuations), the hierarchical netlist (the sorted deck,
// as read), and the bias solution (the engine's last solution as one
// ".nodeset" card). Every line ends with "\r\n"; the stream is opened for
// binary writing by the caller.
//
// Each writer returns 0, or kWriteFailed when the stream refused the text (a
// full disk): the caller reports it, the file is incomplete.
#pragma once

#include <cstdio>

struct LoadedCircuit;

inline constexpr int kWriteFailed = -1;

// Nothing written (0) without a circuit or an expanded deck.
[[nodiscard]] int write_flat_netlist(std::FILE* stream, const LoadedCircuit* circuit);
// Nothing written (0) without a circuit or a sorted deck.
[[nodiscard]] int write_hierarchical_netlist(std::FILE* stream, const LoadedCircuit* circuit);
// Nothing written (0) without a circuit, an engine circuit or a node.
[[nodiscard]] int write_bias_solution(std::FILE* stream, const LoadedCircuit* circuit);

// Characters a flat-netlist line holds before it may be broken at a blank.
inline constexpr int kFlatLineWidth = 61;
