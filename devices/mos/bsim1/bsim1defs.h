// BSIM1, the first Berkeley short-channel IGFET model (MOSFET level 4):
// records, parameter ids and routines. Each electrical parameter comes as a
// triple (value, length and width sensitivity) combined per instance from its
// effective length and width in micrometres. The load and the small-signal
// routines are those of the charge-based frame (devices/mos/common/qmosdefs.h).
#pragma once

#include "devices/mos/common/qmosdefs.h"

// Model parameter ids. Triples run P, lP, wP with consecutive ids.
enum : int {
  BSIM1_MOD_VFB = 101, BSIM1_MOD_PHI = 104, BSIM1_MOD_K1 = 107, BSIM1_MOD_K2 = 110, BSIM1_MOD_ETA = 113,
  BSIM1_MOD_X2E = 116, BSIM1_MOD_X3E = 119, BSIM1_MOD_DL = 122, BSIM1_MOD_DW = 123, BSIM1_MOD_MUZ = 124,
  BSIM1_MOD_X2MZ = 125, BSIM1_MOD_MUS = 128, BSIM1_MOD_X2MS = 131, BSIM1_MOD_X3MS = 134, BSIM1_MOD_U0 = 137,
  BSIM1_MOD_X2U0 = 140, BSIM1_MOD_U1 = 143, BSIM1_MOD_X2U1 = 146, BSIM1_MOD_X3U1 = 149, BSIM1_MOD_N0 = 152,
  BSIM1_MOD_NB = 155, BSIM1_MOD_ND = 158, BSIM1_MOD_TOX = 161, BSIM1_MOD_TEMP = 162, BSIM1_MOD_VDD = 163,
  BSIM1_MOD_CGSO = 164, BSIM1_MOD_CGDO = 165, BSIM1_MOD_CGBO = 166, BSIM1_MOD_XPART = 167, BSIM1_MOD_RSH = 168,
  BSIM1_MOD_JS = 169, BSIM1_MOD_PB = 170, BSIM1_MOD_MJ = 171, BSIM1_MOD_PBSW = 172, BSIM1_MOD_MJSW = 173,
  BSIM1_MOD_CJ = 174, BSIM1_MOD_CJSW = 175, BSIM1_MOD_WDF = 176, BSIM1_MOD_DELL = 177, BSIM1_MOD_NMOS = 178,
  BSIM1_MOD_PMOS = 179
};
inline constexpr int kBsim1FirstParam = 101;
inline constexpr int kBsim1LastParam = 177;
// Operating-point ids are 200 + the frame's QMOS_ASK_* offsets.
inline constexpr int kBsim1AskBase = 200;

struct BSIM1model : QMOSmodel {
  double par[kBsim1LastParam - kBsim1FirstParam + 1];   // by id - 101
  bool given[kBsim1LastParam - kBsim1FirstParam + 1];
  bool typeGiven;
  double cox;  // oxide capacitance per area, F/cm^2

  double& p(int id) { return par[id - kBsim1FirstParam]; }
  double p(int id) const { return par[id - kBsim1FirstParam]; }
};

struct BSIM1instance : QMOSinstance {
  // Geometry-combined values.
  double vfb, phi, k1, k2, eta, etaB, etaD;
  double betaZero, betaZeroB, betaVdd, betaVddB, betaVddD;
  double ugs, ugsB, uds, udsB, udsD;
  double subthSlope, subthSlopeB, subthSlopeD;
};

// The drain current with its derivatives, the charges with their capacitance
// coefficients, the threshold and the saturation voltage at one forward bias
// (vds >= 0).
void BSIM1eval(double vds, double vbs, double vgs, const BSIM1instance* here, const BSIM1model* model,
               QMOSeval* out, const EngineCircuit* circuit);

[[nodiscard]] int BSIM1param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int BSIM1mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int BSIM1ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                           ParamValue* select);
[[nodiscard]] int BSIM1mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int BSIM1setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int BSIM1temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM1load(ModelRecord* models, EngineCircuit* circuit);
void BSIM1destroy(ModelRecord** models);
