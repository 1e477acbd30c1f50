// Inductor ("Inductor"): instance record, parameter ids and the routines of
// its descriptor. Henry, ampere, weber. The inductor is carried by a branch-
// current equation; two state entries per instance: the flux (weber, mutual
// fluxes included) and its time derivative, the terminal voltage.
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  IND_IND = 1,
  IND_IC = 2,
  IND_FLUX = 3,
  IND_VOLT = 4,
  IND_SENS = 5,
  IND_CURRENT = 6,
  IND_POWER = 7
};

enum : unsigned { IND_GIVEN_IND = 0x1, IND_GIVEN_IC = 0x2 };

struct INDinstance : InstanceRecord {  // terminals: L+, L-; stateOffset: flux, then voltage
  int branch;             // branch-current equation, 0 until setup makes it
  double inductance;      // H
  double initialCurrent;  // A
  DEVbranch slots;        // (L+,branch), (L-,branch), (branch,L-), (branch,L+)
  double* branchBranch;   // (branch,branch)
  unsigned given;
  int sensitivityRequest; // "sens_ind"; kept, no further effect
};

struct INDmodel : ModelRecord {};

[[nodiscard]] int INDparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int INDask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int INDsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int INDunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int INDload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int INDacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int INDpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int INDtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
[[nodiscard]] int INDgetic(ModelRecord* models, EngineCircuit* circuit);
void INDdestroy(ModelRecord** models);
