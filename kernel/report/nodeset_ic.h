// An analysis window's own list of node sets and initial conditions, as
// netlist input reads it (entry by entry, through GetNodeSetICEntry) when the
// list replaces the circuit file's ".nodeset" and ".ic" cards. The window's
// dialog edits the list; the circuit only points at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kNodeSetICNameMax = 255;

struct NodeSetICItem {
  std::string name;   // node or branch name ("v1#branch")
  double value = 0;   // volts or amperes
  int32_t isIC = 0;   // non-zero: initial condition; zero: node set
};

struct NodeSetICList {
  std::vector<NodeSetICItem> entries;
};

// The caller's record of one entry.
struct NodeSetICEntry {
  char name[kNodeSetICNameMax + 1];
  double value;
  uint8_t isIC;  // non-zero for an initial condition, zero for a node set
};

// False when the list is null, the index is negative or not below the count
// (the record is then left untouched); else copies the entry (a name longer
// than kNodeSetICNameMax characters is cut there) and returns true.
bool GetNodeSetICEntry(int index, const NodeSetICList* list, NodeSetICEntry* out);
