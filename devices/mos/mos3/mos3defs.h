// Level 3 MOSFET ("Mos3"): the semi-empirical short-channel model (static
// feedback, narrow width, mobility modulation, velocity saturation,
// weak inversion, channel-length modulation) on the shared MOSFET frame
// (devices/mos/common/mosdefs.h), its model parameter ids and routines.
#pragma once

#include "devices/mos/common/mosdefs.h"

// Model parameter ids.
enum : int {
  MOS3_MOD_VTO = 101, MOS3_MOD_KP, MOS3_MOD_GAMMA, MOS3_MOD_PHI, MOS3_MOD_RD, MOS3_MOD_RS, MOS3_MOD_CBD,
  MOS3_MOD_CBS, MOS3_MOD_IS, MOS3_MOD_PB, MOS3_MOD_CGSO, MOS3_MOD_CGDO, MOS3_MOD_CGBO, MOS3_MOD_RSH,
  MOS3_MOD_CJ, MOS3_MOD_MJ, MOS3_MOD_CJSW, MOS3_MOD_MJSW, MOS3_MOD_JS, MOS3_MOD_TOX, MOS3_MOD_LD,
  MOS3_MOD_U0, MOS3_MOD_FC, MOS3_MOD_NSUB, MOS3_MOD_TPG, MOS3_MOD_NSS, MOS3_MOD_ETA, MOS3_MOD_DELTA,
  MOS3_MOD_NFS, MOS3_MOD_THETA, MOS3_MOD_VMAX, MOS3_MOD_KAPPA, MOS3_MOD_NMOS, MOS3_MOD_PMOS, MOS3_MOD_XJ,
  MOS3_MOD_XD = 138, MOS3_MOD_ALPHA, MOS3_MOD_INPUT_DELTA, MOS3_MOD_TNOM, MOS3_MOD_KF, MOS3_MOD_AF,
  MOS3_MOD_TYPE
};

[[nodiscard]] int MOS3param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int MOS3mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int MOS3ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int MOS3mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int MOS3setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int MOS3temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOS3load(ModelRecord* models, EngineCircuit* circuit);

void MOS3evaluate(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
                  MOSchannel* out);
