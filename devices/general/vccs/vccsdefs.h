// Voltage-controlled current source ("VCCS"): instance record, parameter ids
// and routines. A current gain x (V(VC+) - V(VC-)) flows from V+ through the
// source to V-; the stamp is linear and real in every analysis.
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  VCCS_GAIN = 1,
  VCCS_IC = 2,
  VCCS_POS_NODE = 3,
  VCCS_NEG_NODE = 4,
  VCCS_CONT_P_NODE = 5,
  VCCS_CONT_N_NODE = 6,
  VCCS_CURRENT = 9,
  VCCS_POWER = 10,
  VCCS_VOLTS = 11
};

enum : unsigned { VCCS_GIVEN_GAIN = 0x1 };

struct VCCSinstance : InstanceRecord {  // terminals: V+, V-, VC+, VC-
  double gain;        // siemens
  double* posContPos; // (V+,VC+)
  double* posContNeg; // (V+,VC-)
  double* negContPos; // (V-,VC+)
  double* negContNeg; // (V-,VC-)
  unsigned given;
};

struct VCCSmodel : ModelRecord {};

[[nodiscard]] int VCCSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int VCCSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int VCCSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int VCCSload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VCCSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
void VCCSdestroy(ModelRecord** models);
