// BSIM2, the second-generation Berkeley short-channel IGFET model (MOSFET
// level 5): records, parameter ids and routines. Electrical parameters come
// as triples (value, length and width sensitivity) combined once per distinct
// drawn geometry into a record that every instance of that size shares. The
// load and the small-signal routines are those of the charge-based frame
// (devices/mos/common/qmosdefs.h).
#pragma once

#include "devices/mos/common/qmosdefs.h"

// Model parameter ids (triples run P, lP, wP with consecutive ids).
enum : int {
  BSIM2_MOD_VFB = 101, BSIM2_MOD_PHI = 104, BSIM2_MOD_K1 = 107, BSIM2_MOD_K2 = 110, BSIM2_MOD_ETA0 = 113,
  BSIM2_MOD_ETAB = 116, BSIM2_MOD_DL = 119, BSIM2_MOD_DW = 120, BSIM2_MOD_MU0 = 121, BSIM2_MOD_MU0B = 122,
  BSIM2_MOD_MUS0 = 125, BSIM2_MOD_MUSB = 128, BSIM2_MOD_MU20 = 131, BSIM2_MOD_MU2B = 134, BSIM2_MOD_MU2G = 137,
  BSIM2_MOD_MU30 = 140, BSIM2_MOD_MU3B = 143, BSIM2_MOD_MU3G = 146, BSIM2_MOD_MU40 = 149, BSIM2_MOD_MU4B = 152,
  BSIM2_MOD_MU4G = 155, BSIM2_MOD_UA0 = 158, BSIM2_MOD_UAB = 161, BSIM2_MOD_UB0 = 164, BSIM2_MOD_UBB = 167,
  BSIM2_MOD_U10 = 170, BSIM2_MOD_U1B = 173, BSIM2_MOD_U1D = 176, BSIM2_MOD_N0 = 179, BSIM2_MOD_NB = 182,
  BSIM2_MOD_ND = 185, BSIM2_MOD_VOF0 = 188, BSIM2_MOD_VOFB = 191, BSIM2_MOD_VOFD = 194, BSIM2_MOD_AI0 = 197,
  BSIM2_MOD_AIB = 200, BSIM2_MOD_BI0 = 203, BSIM2_MOD_BIB = 206, BSIM2_MOD_VGHIGH = 209, BSIM2_MOD_VGLOW = 212,
  BSIM2_MOD_TOX = 215, BSIM2_MOD_TEMP = 216, BSIM2_MOD_VDD = 217, BSIM2_MOD_VGG = 218, BSIM2_MOD_VBB = 219,
  BSIM2_MOD_CGSO = 220, BSIM2_MOD_CGDO = 221, BSIM2_MOD_CGBO = 222, BSIM2_MOD_XPART = 223, BSIM2_MOD_RSH = 224,
  BSIM2_MOD_JS = 225, BSIM2_MOD_PB = 226, BSIM2_MOD_MJ = 227, BSIM2_MOD_PBSW = 228, BSIM2_MOD_MJSW = 229,
  BSIM2_MOD_CJ = 230, BSIM2_MOD_CJSW = 231, BSIM2_MOD_WDF = 232, BSIM2_MOD_DELL = 233, BSIM2_MOD_NMOS = 234,
  BSIM2_MOD_PMOS = 235
};
inline constexpr int kBsim2FirstParam = 101;
inline constexpr int kBsim2LastParam = 233;
// Operating-point ids 241 to 258 are 240 + the frame's QMOS_ASK_* offsets;
// the rest are two below theirs: 269 capbd, 271 capbs, 276 von, 279 source
// and 280 drain conductance, 281 rs, 282 rd.
inline constexpr int kBsim2AskBase = 240;
inline constexpr int kBsim2AskVon = 276;

// The combined electrical values of one drawn size, shared by every instance
// of the model with that l and w.
struct BSIM2sizeParam {
  double width, length;  // drawn, the key
  double vfb, phi, k1, k2, eta0, etaB;
  double beta0, beta0B, betas0, betasB, beta20, beta2B, beta2G, beta30, beta3B, beta3G, beta40, beta4B, beta4G;
  double ua0, uaB, ub0, ubB, u10, u1B, u1D;
  double n0, nB, nD, vof0, vofB, vofD, ai0, aiB, bi0, biB, vghigh, vglow;
  double gdOverlapCap, gsOverlapCap, gbOverlapCap;
  double sqrtPhi, phis3, wlCox, wlCoxThird, wlCoxTwoThirds, beta1B, vt0;
  BSIM2sizeParam* next;
};

struct BSIM2model : QMOSmodel {
  double par[kBsim2LastParam - kBsim2FirstParam + 1];  // by id - 101
  bool given[kBsim2LastParam - kBsim2FirstParam + 1];
  bool typeGiven;
  bool xpart;                 // channel-charge partition flag
  double cox;                 // F/cm^2
  double vdd2, vgg2, vbb2;    // bias limits of the evaluation
  double vtm;                 // thermal voltage at the model's own temperature
  BSIM2sizeParam* sizes;      // owned list, remade by every temperature pass

  double& p(int id) { return par[id - kBsim2FirstParam]; }
  double p(int id) const { return par[id - kBsim2FirstParam]; }
};

struct BSIM2instance : QMOSinstance {
  const BSIM2sizeParam* pParam;  // the model's record of this size
};

// The drain current with its derivatives, the charges with their capacitance
// coefficients, the threshold and the saturation voltage at one forward bias
// (vds >= 0).
void BSIM2eval(double vds, double vbs, double vgs, const BSIM2instance* here, const BSIM2model* model,
               QMOSeval* out, const EngineCircuit* circuit);

[[nodiscard]] int BSIM2param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int BSIM2mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int BSIM2ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                           ParamValue* select);
[[nodiscard]] int BSIM2mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int BSIM2setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int BSIM2temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM2load(ModelRecord* models, EngineCircuit* circuit);
void BSIM2destroy(ModelRecord** models);
