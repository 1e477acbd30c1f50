// Level 6 MOSFET ("Mos6"): the n-th power law of Sakurai and Newton for the
// drain current on the shared MOSFET frame (devices/mos/common/mosdefs.h),
// its model parameter ids and routines. It has no small-signal, pole-zero
// or noise stamps: AC and noise analyses see it only through the operating
// point.
#pragma once

#include "devices/mos/common/mosdefs.h"

// Model parameter ids.
enum : int {
  MOS6_MOD_VTO = 101, MOS6_MOD_KV, MOS6_MOD_NV, MOS6_MOD_KC, MOS6_MOD_NC, MOS6_MOD_NVTH, MOS6_MOD_PS,
  MOS6_MOD_GAMMA, MOS6_MOD_GAMMA1, MOS6_MOD_SIGMA, MOS6_MOD_PHI, MOS6_MOD_LAMBDA, MOS6_MOD_LAMBDA0,
  MOS6_MOD_LAMBDA1, MOS6_MOD_RD, MOS6_MOD_RS, MOS6_MOD_CBD, MOS6_MOD_CBS, MOS6_MOD_IS, MOS6_MOD_PB,
  MOS6_MOD_CGSO, MOS6_MOD_CGDO, MOS6_MOD_CGBO, MOS6_MOD_CJ, MOS6_MOD_MJ, MOS6_MOD_CJSW, MOS6_MOD_MJSW,
  MOS6_MOD_JS, MOS6_MOD_TOX, MOS6_MOD_LD, MOS6_MOD_RSH, MOS6_MOD_U0, MOS6_MOD_FC, MOS6_MOD_NSUB,
  MOS6_MOD_TPG, MOS6_MOD_NSS, MOS6_MOD_NMOS, MOS6_MOD_PMOS, MOS6_MOD_TNOM, MOS6_MOD_TYPE
};

[[nodiscard]] int MOS6param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int MOS6mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int MOS6ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int MOS6mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int MOS6setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int MOS6temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOS6load(ModelRecord* models, EngineCircuit* circuit);

void MOS6evaluate(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
                  MOSchannel* out);
