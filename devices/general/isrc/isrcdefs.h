// Independent current source ("Isource"): instance record, parameter ids and
// the routines of its descriptor. Amperes, volts, degrees for the AC phase.
// It has no matrix elements: it only injects current into the right-hand
// side, flowing from I+ through the source to I-.
#pragma once

#include "devices/general/vsrc/srcwave.h"
#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Instance parameter ids (its own numbering, not the voltage source's).
enum : int {
  ISRC_DC = 1,
  ISRC_AC_MAG = 2,
  ISRC_AC_PHASE = 3,
  ISRC_AC = 4,
  ISRC_PULSE = 5,
  ISRC_SINE = 6,
  ISRC_EXP = 7,
  ISRC_PWL = 8,
  ISRC_SFFM = 9,
  ISRC_NEG_NODE = 10,
  ISRC_POS_NODE = 11,
  ISRC_AC_REAL = 12,
  ISRC_AC_IMAG = 13,
  ISRC_FCN_TYPE = 14,
  ISRC_FCN_ORDER = 15,
  ISRC_FCN_COEFFS = 16,
  ISRC_POWER = 17,
  ISRC_D_F1 = 18,
  ISRC_D_F2 = 19,
  ISRC_VOLTS = 20
};

struct ISRCinstance : InstanceRecord {  // terminals: I+, I-
  SRCsettings src;
};

struct ISRCmodel : ModelRecord {};

[[nodiscard]] int ISRCparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int ISRCask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int ISRCtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ISRCload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ISRCacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ISRCtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int ISRCaccept(EngineCircuit* circuit, ModelRecord* models);
void ISRCdestroy(ModelRecord** models);
