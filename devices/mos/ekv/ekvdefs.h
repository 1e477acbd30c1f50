// EKV 2.6 MOSFET ("EKV", model level 55): a charge-based, bulk-referenced
// model whose drain current is one continuous expression from weak to
// strong inversion, the difference of a forward and a reverse normalised
// current of the pinch-off voltage. Around the channel it carries the frame
// of the classic MOSFET levels (devices/mos/common/mosdefs.h): the instance
// record, its 17 state entries and 22 matrix elements, two bulk junctions,
// series resistances, overlap capacitances; plus the impact-ionisation
// substrate current, which leaves the channel at its effective drain and
// enters the bulk.
//
// Like the other levels it is written for n-channel devices in their own
// frame (vds >= 0); the load exchanges drain and source for vds < 0.
#pragma once

#include <cstdint>

#include "devices/mos/common/mosdefs.h"

// Model parameter ids.
enum : int {
  EKV_MOD_TNOM = 101, EKV_MOD_VTO, EKV_MOD_KP, EKV_MOD_GAMMA, EKV_MOD_PHI, EKV_MOD_COX, EKV_MOD_XJ,
  EKV_MOD_THETA, EKV_MOD_UCRIT, EKV_MOD_DW, EKV_MOD_DL, EKV_MOD_LAMBDA, EKV_MOD_WETA, EKV_MOD_LETA,
  EKV_MOD_IBA, EKV_MOD_IBB, EKV_MOD_IBN, EKV_MOD_TCV, EKV_MOD_BEX, EKV_MOD_UCEX, EKV_MOD_IBBT,
  EKV_MOD_NQS, EKV_MOD_SATLIM, EKV_MOD_KF, EKV_MOD_AF, EKV_MOD_IS, EKV_MOD_JS, EKV_MOD_JSW, EKV_MOD_N,
  EKV_MOD_CBD, EKV_MOD_CBS, EKV_MOD_CJ, EKV_MOD_CJSW, EKV_MOD_MJ, EKV_MOD_MJSW, EKV_MOD_FC, EKV_MOD_PB,
  EKV_MOD_PBSW, EKV_MOD_TT, EKV_MOD_CGSO, EKV_MOD_CGDO, EKV_MOD_CGBO, EKV_MOD_RD, EKV_MOD_RS,
  EKV_MOD_RSH, EKV_MOD_RSC, EKV_MOD_RDC, EKV_MOD_XTI, EKV_MOD_TR1, EKV_MOD_TR2, EKV_MOD_NLEVEL,
  EKV_MOD_EKVINT, EKV_MOD_Q0, EKV_MOD_LK, EKV_MOD_NMOS, EKV_MOD_PMOS, EKV_MOD_TYPE, EKV_MOD_E0
};

// Instance parameter ids beyond the shared ones (1 to 20 are the frame's:
// geometry, off, initial conditions, sensitivity flags, temperature).
enum : int {
  EKV_TVTO = 21, EKV_TPHI, EKV_TKP, EKV_TUCRIT, EKV_TIBB, EKV_TRS, EKV_TRD, EKV_TRSH, EKV_TRSC, EKV_TRDC,
  EKV_TIS, EKV_TJS, EKV_TJSW, EKV_TPB, EKV_TPBSW, EKV_TCBD, EKV_TCBS, EKV_TCJ, EKV_TCJSW, EKV_TAF,
  EKV_ISUB = 41, EKV_VP, EKV_NSLOPE, EKV_IF, EKV_IR, EKV_IRPRIME, EKV_TAU,
  EKV_DNODE = 203, EKV_GNODE, EKV_SNODE, EKV_BNODE, EKV_DNODEPRIME, EKV_SNODEPRIME,
  EKV_SOURCECONDUCT = 209, EKV_DRAINCONDUCT, EKV_VON, EKV_VDSAT, EKV_VGEFF, EKV_VGPRIME,
  EKV_SOURCEVCRIT, EKV_DRAINVCRIT, EKV_CD, EKV_CBS, EKV_CBD, EKV_GMBS, EKV_GM, EKV_GMS, EKV_GDS,
  EKV_GBD, EKV_GBS, EKV_CAPBD, EKV_CAPBS, EKV_CBD0, EKV_CBDSW0, EKV_CBS0, EKV_CBSSW0,
  EKV_STATE_FIRST = 232, EKV_STATE_LAST = 248,  // vbd .. cqbs of the state vector
  EKV_SENS_FIRST = 249, EKV_SENS_LAST = 260,
  EKV_RS = 261, EKV_RD, EKV_VGSTAR
};

// Given marks of the model parameters (bit numbers of EKVmodel::given).
enum : int {
  EKVG_TYPE, EKVG_EKVINT, EKVG_TNOM, EKVG_VTO, EKVG_KP, EKVG_GAMMA, EKVG_PHI, EKVG_COX,
  EKVG_XJ, EKVG_THETA, EKVG_UCRIT, EKVG_DW, EKVG_DL, EKVG_LAMBDA, EKVG_WETA, EKVG_LETA,
  EKVG_IBA, EKVG_IBB, EKVG_IBN, EKVG_Q0, EKVG_LK, EKVG_TCV, EKVG_BEX, EKVG_UCEX,
  EKVG_IBBT, EKVG_NQS, EKVG_SATLIM, EKVG_KF, EKVG_AF, EKVG_IS, EKVG_JS, EKVG_JSW,
  EKVG_N, EKVG_CBD, EKVG_CBS, EKVG_CJ, EKVG_CJSW, EKVG_MJ, EKVG_MJSW, EKVG_FC,
  EKVG_PB, EKVG_PBSW, EKVG_TT, EKVG_CGSO, EKVG_CGDO, EKVG_CGBO, EKVG_RD, EKVG_RS,
  EKVG_RSH, EKVG_RSC, EKVG_RDC, EKVG_XTI, EKVG_TR1, EKVG_TR2, EKVG_NLEVEL, EKVG_E0
};

struct EKVmodel : ModelRecord {
  int type;  // +1 n-channel, -1 p-channel
  double tnom;  // K
  double ekvint, vto, kp, gamma, phi, cox, xj, theta, ucrit, dw, dl, lambda, weta, leta, iba, ibb, ibn, q0,
      lk, tcv, bex, ucex, ibbt, nqs, satlim, kf, af, is, js, jsw, n, cbd, cbs, cj, cjsw, mj, mjsw, fc, pb, pbsw,
      tt, cgso, cgdo, cgbo, rd, rs, rsh, rsc, rdc, xti, tr1, tr2, nlevel, e0;
  uint64_t given;  // 1 << EKVG_*

  bool isGiven(int bit) const { return (given >> bit) & 1u; }
  void mark(int bit) { given |= uint64_t{1} << bit; }
};

// The frame's instance with what the EKV channel adds. In the frame's
// fields: tkp, tphi, tvto, tis, tjs, tcbd, tcbs, tcj, tcjsw, tpb and tdepcap
// (the bias where the junction charge leaves the depletion formula) are the
// temperature values; cd the drain current (n-channel sense, substrate
// current included, bulk-drain junction current subtracted); gm, gds, gmbs
// the derivatives of the channel plus substrate current.
struct EKVinstance : MOSinstance {
  double tucrit, tibb, trs, trd, trsh, trsc, trdc, tjsw, tpbsw, taf;
  double vgeff, vgprime, vgstar, vp, nSlope, ifwd, irev, irprime, tau;
  double gms;       // source transconductance, -d(cd)/dVS bulk-referenced
  double isub;      // substrate current (n-channel sense, >= 0)
  double gsubm, gsubds, gsubmbs;  // its derivatives in the device frame of the last evaluation
};

// ---------------------------------------------------------------------------
// Channel evaluation.

// ln(1 + exp(v/2))^2 with its square root and derivative.
void EKVnormCurrent(double v, double& i, double& sqrtI, double& dIdV);
// q(q + 1) for the normalised charge q of v = 2q + ln q, with its square
// root and derivative (q).
void EKVnormCharge(double v, double& i, double& sqrtI, double& dIdV);

// Evaluates the channel for vds >= 0 (the caller exchanges drain and source
// for a reversed device) and stores the operating values, currents and
// conductances in the instance. *vth receives vgs - vgeff, *vdsat the
// saturation voltage (n-channel sense).
void EKVeval(double vds, double vbs, double vgs, EKVinstance* here, const EKVmodel* model, double* vth,
             double* vdsat);

// The intrinsic gate-source, gate-drain and gate-bulk capacitances of the
// device frame at (vds >= 0, vbs) and the gate bias EKVeval left (vgstar);
// each >= 0 in a regular bias.
void EKVcapacitances(const EKVmodel* model, const EKVinstance* here, double vds, double vbs, double* cgs,
                     double* cgd, double* cgb);

// Noise kinds of EKVnoiseSource.
enum : int { EKV_NOISE_SHOT = 1, EKV_NOISE_THERMAL = 2, EKV_NOISE_GAIN = 3 };

// Density of one noise source between node1 and node2 at temperature t:
// shot (value a current), thermal (value a conductance; the channel form of
// the model when nlevel is not 1), or the bare gain. logDensity (when not
// null) gets ln(max(density, 1e-38)) for the first two kinds.
void EKVnoiseSource(double t, const EKVmodel* model, const EKVinstance* here, double* density, double* logDensity,
                    const EngineCircuit* circuit, int kind, int node1, int node2, double value);

// Stamps the channel and substrate currents of the last evaluation,
// linearised at (vgs, vds, vbs) (n-channel sense, source-referenced), with
// cdrain the channel current of the device frame; the right-hand side only
// when rhs is not null.
void EKVstampChannel(EKVinstance* here, double* rhs, double type, double cdrain, double vgs, double vds,
                     double vbs);

// ---------------------------------------------------------------------------
// Descriptor routines.
[[nodiscard]] int EKVparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int EKVmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int EKVask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int EKVmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int EKVsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int EKVtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int EKVload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int EKVacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int EKVconvTest(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int EKVnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                           double* total);
