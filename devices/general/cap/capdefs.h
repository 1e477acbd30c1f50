// Capacitor ("Capacitor"): instance and model records, parameter ids and the
// routines of its descriptor. Farad, volt, metre. Two state entries per
// instance: the charge (coulomb) and its current (ampere).
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

enum : int {
  CAP_CAP = 1,
  CAP_IC = 2,
  CAP_WIDTH = 3,
  CAP_LENGTH = 4,
  CAP_CURRENT = 6,
  CAP_POWER = 7,
  CAP_M = 8
};

enum : int {
  CAP_MOD_CJ = 101,
  CAP_MOD_CJSW = 102,
  CAP_MOD_DEFWIDTH = 103,
  CAP_MOD_C = 104,   // the model-kind keywords "c" and "cap": accepted, no effect
  CAP_MOD_NARROW = 105
};

enum : unsigned {
  CAP_GIVEN_CAP = 0x1,
  CAP_GIVEN_IC = 0x2,
  CAP_GIVEN_WIDTH = 0x4,
  CAP_GIVEN_LENGTH = 0x8,
  CAP_GIVEN_M = 0x10
};

enum : unsigned {
  CAP_GIVEN_CJ = 0x1,
  CAP_GIVEN_CJSW = 0x2,
  CAP_GIVEN_DEFWIDTH = 0x4,
  CAP_GIVEN_NARROW = 0x8
};

// What the load reads comes first, next to the record's links: a walk over
// a large circuit then touches fewer cache lines per instance.
struct CAPinstance : InstanceRecord {  // terminals: C+, C-; stateOffset: charge, then current
  double capacitance;       // F in effect (multiplier included); what the loads use
  DEVquad slots;            // (C+,C+), (C-,C-), (C+,C-), (C-,C+)
  double initialVoltage;    // V
  double givenCapacitance;  // F as set; every temperature pass starts again from it
  double width;             // m
  double length;            // m
  double multiplier;
  unsigned given;
};

struct CAPmodel : ModelRecord {
  double cj;            // F/m^2, bottom
  double cjsw;          // F/m, sidewall
  double defaultWidth;  // m
  double narrowing;     // m
  unsigned given;
};

[[nodiscard]] int CAPparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int CAPmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int CAPask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int CAPmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int CAPsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int CAPtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CAPload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CAPacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CAPpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int CAPtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
[[nodiscard]] int CAPgetic(ModelRecord* models, EngineCircuit* circuit);
void CAPdestroy(ModelRecord** models);
