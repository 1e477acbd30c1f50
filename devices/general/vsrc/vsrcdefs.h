// Independent voltage source ("Vsource"): instance record, parameter ids and
// the routines of its descriptor. Volts, amperes, degrees for the AC phase.
#pragma once

#include <complex>

#include "devices/general/vsrc/srcwave.h"
#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Instance parameter ids.
enum : int {
  VSRC_DC = 1,
  VSRC_AC = 2,
  VSRC_AC_MAG = 3,
  VSRC_AC_PHASE = 4,
  VSRC_PULSE = 5,
  VSRC_SINE = 6,
  VSRC_EXP = 7,
  VSRC_PWL = 8,
  VSRC_SFFM = 9,
  VSRC_FCN_TYPE = 11,
  VSRC_FCN_ORDER = 12,
  VSRC_FCN_COEFFS = 13,
  VSRC_AC_REAL = 14,
  VSRC_AC_IMAG = 15,
  VSRC_POS_NODE = 16,
  VSRC_NEG_NODE = 17,
  VSRC_CURRENT = 18,
  VSRC_POWER = 19,
  VSRC_D_F1 = 20,
  VSRC_D_F2 = 21
};

struct VSRCinstance : InstanceRecord {  // terminals: V+, V-
  int branch;            // branch-current equation, 0 until made
  SRCsettings src;       // DC, AC, function and distortion values with their given flags
  DEVbranch slots;       // (V+,branch), (V-,branch), (branch,V+), (branch,V-)
  double* branchBranch;  // (branch,branch), made by the pole-zero set-up only
};

struct VSRCmodel : ModelRecord {};

[[nodiscard]] int VSRCparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int VSRCask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int VSRCsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int VSRCpzSetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit,
                              int* stateCount);
[[nodiscard]] int VSRCunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VSRCtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VSRCfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name);
[[nodiscard]] int VSRCload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VSRCacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VSRCpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int VSRCtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int VSRCaccept(EngineCircuit* circuit, ModelRecord* models);
void VSRCdestroy(ModelRecord** models);
