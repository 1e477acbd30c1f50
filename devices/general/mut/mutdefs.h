// Mutual inductor ("mutual"): the coupling of two inductors. Its record,
// parameter ids and routines. M = k sqrt(L1 L2) in henry. In the time domain
// the inductor's load adds the mutual fluxes and stamps (this type has no
// load of its own); the small-signal and pole-zero stamps are here.
#pragma once

#include <complex>

#include "devices/general/ind/inddefs.h"
#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  MUT_M = 401,      // set: the coefficient (the card's positional value); asked: M in henry
  MUT_IND1 = 402,
  MUT_IND2 = 403,
  MUT_COEFF = 404
};

enum : unsigned { MUT_GIVEN_COEFF = 0x1 };

struct MUTinstance : InstanceRecord {  // no terminals
  double coefficient;
  double mutualInductance;    // H, computed by setup
  const char* inductor1Name;  // unique names (not owned)
  const char* inductor2Name;
  INDinstance* inductor1;     // found by setup
  INDinstance* inductor2;
  double* branch12;           // (branch1,branch2)
  double* branch21;           // (branch2,branch1)
  unsigned given;
};

struct MUTmodel : ModelRecord {};

[[nodiscard]] int MUTparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int MUTask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int MUTsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int MUTacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MUTpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
void MUTdestroy(ModelRecord** models);
