// Behavioural (arbitrary) source ("ASRC"): a voltage or current source
// between src+ and src- whose value is an expression over node voltages,
// branch currents, time, frequency and temperature. Instance record,
// parameter ids and the routines of its descriptor. Values in volts or
// amperes, derivatives in siemens, ohm or dimensionless as their variables
// make them.
#pragma once

#include <complex>

#include "kernel/descriptors.h"

struct ParseTree;

// Instance parameter ids.
enum : int {
  ASRC_VOLTAGE = 1,       // the expression of a voltage source
  ASRC_CURRENT = 2,       // the expression of a current source
  ASRC_POS_NODE = 3,
  ASRC_NEG_NODE = 4,
  ASRC_OUTPUT_VOLTAGE = 6,
  ASRC_OUTPUT_CURRENT = 7
};

// Forms.
enum : int { ASRC_FORM_NONE = 0, ASRC_FORM_VOLTAGE = 1, ASRC_FORM_CURRENT = 2 };

// The matrix slots of one expression variable: its column is the variable's
// node or branch equation (0 for the special signals, which stamp nothing).
struct ASRCvariableSlots {
  int column;
  double* branchRow;  // (branch, column): the voltage form, or a current form with a branch
  double* posRow;     // (src+, column): current form
  double* negRow;     // (src-, column): current form
};

struct ASRCinstance : InstanceRecord {  // terminals: src+, src-
  int form;                  // ASRC_FORM_*
  int branch;                // own branch equation, 0 until made
  ParseTree* tree;           // the expression, owned by the instance
  double* unit[4];           // (src+,branch), (src-,branch), (branch,src-), (branch,src+)
  double* branchBranch;      // (branch, branch) of a current form that was given a branch
  ASRCvariableSlots* slots;  // one per tree variable, made by setup
  int slotCount;
  bool slotsMade;            // setup has run since the last unsetup
  double lastValue;          // expression value of the last load
  double* smallSignal;       // derivatives then the value, kept from the small-signal load
  int lastControlBranch;     // branch of the last named device found by setup
};

struct ASRCmodel : ModelRecord {};

[[nodiscard]] int ASRCparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int ASRCask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int ASRCsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int ASRCunsetup(ModelRecord* models, EngineCircuit* circuit);
int ASRCfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name);
[[nodiscard]] int ASRCload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ASRCacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ASRCpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int ASRCconvTest(ModelRecord* models, EngineCircuit* circuit);
void ASRCdestroy(ModelRecord** models);
