// Current-controlled voltage source ("CCVS"): instance record, parameter ids
// and routines. V(H+) - V(H-) = gain x the controlling device's branch
// current, carried by its own branch equation (which other devices may name).
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  CCVS_GAIN = 1,
  CCVS_CONTROL = 2,
  CCVS_POS_NODE = 3,
  CCVS_NEG_NODE = 4,
  CCVS_CURRENT = 8,
  CCVS_POWER = 9,
  CCVS_VOLTS = 10
};

enum : unsigned { CCVS_GIVEN_GAIN = 0x1 };

struct CCVSinstance : InstanceRecord {  // terminals: H+, H-
  const char* controlName;  // unique name of the controlling device (not owned)
  int branch;               // own branch equation, 0 until made
  int controlBranch;        // found by setup
  double gain;              // ohm
  DEVbranch out;            // (H+,branch), (H-,branch), (branch,H+), (branch,H-)
  double* branchControl;    // (branch,controlling branch)
  unsigned given;
};

struct CCVSmodel : ModelRecord {};

[[nodiscard]] int CCVSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int CCVSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int CCVSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int CCVSunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CCVSfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name);
[[nodiscard]] int CCVSload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CCVSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
void CCVSdestroy(ModelRecord** models);
