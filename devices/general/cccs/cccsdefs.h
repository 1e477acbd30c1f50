// Current-controlled current source ("CCCS"): instance record, parameter ids
// and routines. A current gain x the controlling device's branch current
// flows from F+ through the source to F-.
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  CCCS_GAIN = 1,
  CCCS_CONTROL = 2,
  CCCS_CURRENT = 7,
  CCCS_POWER = 8,
  CCCS_VOLTS = 9
};

enum : unsigned { CCCS_GIVEN_GAIN = 0x1 };

struct CCCSinstance : InstanceRecord {  // terminals: F+, F-
  int controlBranch;         // found by setup
  const char* controlName;   // unique name of the controlling device (not owned)
  double gain;
  double* posControl;        // (F+,controlling branch)
  double* negControl;        // (F-,controlling branch)
  unsigned given;
};

struct CCCSmodel : ModelRecord {};

[[nodiscard]] int CCCSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int CCCSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int CCCSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int CCCSload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CCCSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
void CCCSdestroy(ModelRecord** models);

