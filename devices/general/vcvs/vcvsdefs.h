// Voltage-controlled voltage source ("VCVS"): instance record, parameter ids
// and routines. V(V+) - V(V-) = gain x (V(VC+) - V(VC-)), carried by its own
// branch-current equation so that current-controlled devices can name it.
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  VCVS_GAIN = 1,
  VCVS_POS_NODE = 2,
  VCVS_NEG_NODE = 3,
  VCVS_CONT_P_NODE = 4,
  VCVS_CONT_N_NODE = 5,
  VCVS_IC = 7,
  VCVS_CURRENT = 10,
  VCVS_POWER = 11,
  VCVS_VOLTS = 12
};

enum : unsigned { VCVS_GIVEN_GAIN = 0x1 };

struct VCVSinstance : InstanceRecord {  // terminals: V+, V-, VC+, VC-
  int branch;             // own branch equation, 0 until made
  double initialCondition;  // never set ("ic" is refused)
  double gain;
  DEVbranch out;          // (V+,branch), (V-,branch), (branch,V+), (branch,V-)
  double* contPos;        // (branch,VC+)
  double* contNeg;        // (branch,VC-)
  unsigned given;
};

struct VCVSmodel : ModelRecord {};

[[nodiscard]] int VCVSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int VCVSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int VCVSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int VCVSunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VCVSfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name);
[[nodiscard]] int VCVSload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VCVSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
void VCVSdestroy(ModelRecord** models);
