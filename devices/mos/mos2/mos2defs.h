// Level 2 MOSFET ("Mos2"): the Grove-Frohman charge-sheet model (body
// charge, short- and narrow-channel thresholds, mobility degradation,
// velocity saturation, channel-length modulation, weak inversion) on the
// shared MOSFET frame (devices/mos/common/mosdefs.h), its model parameter
// ids and routines.
#pragma once

#include "devices/mos/common/mosdefs.h"

// Model parameter ids.
enum : int {
  MOS2_MOD_VTO = 101, MOS2_MOD_KP, MOS2_MOD_GAMMA, MOS2_MOD_PHI, MOS2_MOD_LAMBDA, MOS2_MOD_RD, MOS2_MOD_RS,
  MOS2_MOD_CBD, MOS2_MOD_CBS, MOS2_MOD_IS, MOS2_MOD_PB, MOS2_MOD_CGSO, MOS2_MOD_CGDO, MOS2_MOD_CGBO,
  MOS2_MOD_CJ, MOS2_MOD_MJ, MOS2_MOD_CJSW, MOS2_MOD_MJSW, MOS2_MOD_JS, MOS2_MOD_TOX, MOS2_MOD_LD,
  MOS2_MOD_RSH, MOS2_MOD_U0, MOS2_MOD_FC, MOS2_MOD_NSUB, MOS2_MOD_TPG, MOS2_MOD_NSS, MOS2_MOD_NFS,
  MOS2_MOD_DELTA, MOS2_MOD_UEXP, MOS2_MOD_VMAX, MOS2_MOD_XJ, MOS2_MOD_NEFF, MOS2_MOD_UCRIT, MOS2_MOD_NMOS,
  MOS2_MOD_PMOS, MOS2_MOD_TNOM, MOS2_MOD_KF = 139, MOS2_MOD_AF, MOS2_MOD_TYPE
};

[[nodiscard]] int MOS2param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int MOS2mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int MOS2ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int MOS2mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int MOS2setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int MOS2temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOS2load(ModelRecord* models, EngineCircuit* circuit);

void MOS2evaluate(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
                  MOSchannel* out);
