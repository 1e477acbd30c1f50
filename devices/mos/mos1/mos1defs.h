// Level 1 MOSFET ("Mos1"): the Shichman-Hodges square-law transistor on the
// shared MOSFET frame (devices/mos/common/mosdefs.h), its model parameter
// ids and the routines of its descriptor.
#pragma once

#include "devices/mos/common/mosdefs.h"

// Model parameter ids.
enum : int {
  MOS1_MOD_VTO = 101, MOS1_MOD_KP, MOS1_MOD_GAMMA, MOS1_MOD_PHI, MOS1_MOD_LAMBDA, MOS1_MOD_RD, MOS1_MOD_RS,
  MOS1_MOD_CBD, MOS1_MOD_CBS, MOS1_MOD_IS, MOS1_MOD_PB, MOS1_MOD_CGSO, MOS1_MOD_CGDO, MOS1_MOD_CGBO,
  MOS1_MOD_CJ, MOS1_MOD_MJ, MOS1_MOD_CJSW, MOS1_MOD_MJSW, MOS1_MOD_JS, MOS1_MOD_TOX, MOS1_MOD_LD,
  MOS1_MOD_RSH, MOS1_MOD_U0, MOS1_MOD_FC, MOS1_MOD_NSUB, MOS1_MOD_TPG, MOS1_MOD_NSS, MOS1_MOD_NMOS,
  MOS1_MOD_PMOS, MOS1_MOD_TNOM, MOS1_MOD_KF, MOS1_MOD_AF, MOS1_MOD_TYPE
};

[[nodiscard]] int MOS1param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int MOS1mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int MOS1ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int MOS1mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int MOS1setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int MOS1temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOS1load(ModelRecord* models, EngineCircuit* circuit);

// The square law with body effect and channel-length modulation.
void MOS1evaluate(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
                  MOSchannel* out);
