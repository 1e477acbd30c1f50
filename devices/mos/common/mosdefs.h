// The frame shared by the classic MOSFET models (levels 1, 2, 3 and 6): one
// model record holding the parameters of every level, one instance record,
// the 17 state entries, the 22 matrix elements, and the routines that are the
// same for every level (parameter setting and asking by a canonical id,
// set-up, unset-up, temperature helpers, the load frame around a level's
// drain-current equations, the small-signal, pole-zero and noise stamps,
// truncation, convergence test, initial conditions and destroy).
//
// Every level is written once for n-channel devices: terminal voltages are
// multiplied by the channel type (+1 n, -1 p) on the way in, currents and
// stored voltages by it on the way out. An instance's mode is +1, or -1 when
// its drain-source voltage is negative and drain and source act exchanged.
// Units: volts, amperes, siemens, farads, coulombs, metres; temperatures in
// kelvin inside, degrees Celsius at the parameter interface.
//
// Element layout of an instance (d g s b the terminals, d' s' the internal
// drain and source, equal to d and s when there is no series resistance):
//
//        d --gd-- d' --+-- channel (gm, gds, gmbs) --+-- s' --gs-- s
//                      |                             |
//        g: Meyer capacitances to d', s' and b       |
//        b: junction diodes and their charges to d' and s'
#pragma once

#include <complex>
#include <cstdint>

#include "kernel/descriptors.h"
#include "kernel/devsup.h"

struct EngineCircuit;
struct NoiseRecord;

// Physical constants of the MOSFET models.
inline constexpr double kMosBoltzmann = 1.3806226e-23;          // J/K
inline constexpr double kMosCharge = 1.6021918e-19;             // C
inline constexpr double kMosKoverQ = 8.617086918058125e-05;     // V/K
inline constexpr double kMosRefTemp = 300.15;                   // K
inline constexpr double kMosEpsOx = 3.45314379969e-11;          // F/m
inline constexpr double kMosEpsSi = 1.0359431399069999e-10;     // F/m
inline constexpr double kMosNi = 1.45e16;                       // intrinsic carriers per m^3
inline constexpr double kMosGapTerm = 1.3454442398941469e20;    // 1.1150877 / (2 k 300.15)
inline constexpr double kMosVcritFactor = 1.141213562373095;    // critical-voltage divisor
inline constexpr double kMosCelsius = 273.15;

// Given marks of the model parameters (bit numbers of MOSmodel::given).
enum : int {
  MOSG_TYPE, MOSG_TNOM, MOSG_LD, MOSG_JS, MOSG_IS, MOSG_RD, MOSG_RS, MOSG_RSH, MOSG_KP,
  MOSG_CGSO, MOSG_CGDO, MOSG_CGBO, MOSG_VTO, MOSG_CBD, MOSG_CBS, MOSG_CJ, MOSG_CJSW, MOSG_PB,
  MOSG_MJ, MOSG_MJSW, MOSG_FC, MOSG_PHI, MOSG_GAMMA, MOSG_LAMBDA, MOSG_NSUB, MOSG_TPG, MOSG_NSS,
  MOSG_TOX, MOSG_U0, MOSG_KF, MOSG_AF,
  // levels 2 and 3
  MOSG_DELTA, MOSG_NFS, MOSG_VMAX, MOSG_XJ, MOSG_UEXP, MOSG_UCRIT, MOSG_NEFF, MOSG_ETA, MOSG_THETA,
  MOSG_KAPPA,
  // level 6
  MOSG_KV, MOSG_NV, MOSG_KC, MOSG_NC, MOSG_NVTH, MOSG_PS, MOSG_GAMMA1, MOSG_SIGMA, MOSG_LAMBDA0,
  MOSG_LAMBDA1
};

// Warnings a model prints once however many temperature passes run.
enum : unsigned { MOS_WARNED_FC = 0x1 };

// Model record of every classic level. A level reads the fields it has
// parameters for; the others stay 0.
struct MOSmodel : ModelRecord {
  int type;              // +1 n-channel, -1 p-channel
  int tpg;               // gate type
  uint64_t given;        // 1 << MOSG_* for each parameter set on the card
  unsigned warned;       // MOS_WARNED_*
  double tnom;           // K
  double ld, js, is;     // lateral diffusion (m), junction saturation current density (A/m^2) and current (A)
  double rd, rs, rsh;    // ohm, ohm, ohm per square
  double kp;             // A/V^2
  double cgso, cgdo, cgbo;  // F/m
  double cox;            // F/m^2, from tox (0 without oxide)
  double vto;            // V
  double cbd, cbs;       // F
  double cj, cjsw;       // F/m^2, F/m
  double pb, mj, mjsw, fc;
  double phi, gamma, lambda;
  double nsub;           // cm^-3
  double nss;            // cm^-2
  double tox;            // m
  double u0;             // cm^2/(V s)
  double kf, af;
  // Levels 2 and 3.
  double delta, nfs, vmax, xj, xd, uexp, ucrit, neff;
  double eta, theta, kappa, alpha, narrowFactor;
  // Level 6.
  double kv, nv, kc, nc, nvth, ps, gamma1, sigma, lambda0, lambda1;

  bool isGiven(int bit) const { return (given >> bit) & 1u; }
  void mark(int bit) { given |= uint64_t{1} << bit; }
};

// Instance flags: off, the given marks, the sensitivity requests.
enum : unsigned {
  MOS_OFF = 0x1,
  MOS_GIVEN_L = 0x2, MOS_GIVEN_W = 0x4, MOS_GIVEN_AD = 0x8, MOS_GIVEN_AS = 0x10,
  MOS_GIVEN_PD = 0x20, MOS_GIVEN_PS = 0x40, MOS_GIVEN_NRD = 0x80, MOS_GIVEN_NRS = 0x100,
  MOS_GIVEN_ICVBS = 0x200, MOS_GIVEN_ICVDS = 0x400, MOS_GIVEN_ICVGS = 0x800, MOS_GIVEN_TEMP = 0x1000,
  MOS_SENS_L = 0x2000, MOS_SENS_W = 0x4000,
  MOS_PREDICTED = 0x8000,  // the state voltages are a prediction, not an evaluated solution
  // gm, gds and gmbs hold the Newton slopes of a transient time point, not
  // the level's small-signal formulas: the level works those out when asked.
  MOS_SLOPES_ONLY = 0x10000,
  // The last load kept the instance's last evaluation (its bypass test found
  // the iterate's currents within the tolerances): the convergence test
  // takes that finding.
  MOS_BYPASSED = 0x20000
};

// State entries, relative to the instance's state offset. Each charge entry
// is followed by its current.
enum : int {
  MOS_VBD, MOS_VBS, MOS_VGS, MOS_VDS,
  MOS_CAPGS, MOS_QGS, MOS_CQGS,   // half Meyer gate-source capacitance, charge, current
  MOS_CAPGD, MOS_QGD, MOS_CQGD,
  MOS_CAPGB, MOS_QGB, MOS_CQGB,
  MOS_QBD, MOS_CQBD,              // bulk-drain junction charge and current
  MOS_QBS, MOS_CQBS,
  kMosStateCount
};

// Matrix elements, in the order set-up makes them.
enum : int {
  MOS_DD, MOS_GG, MOS_SS, MOS_BB, MOS_DPDP, MOS_SPSP, MOS_DDP, MOS_GB, MOS_GDP, MOS_GSP, MOS_SSP,
  MOS_BDP, MOS_BSP, MOS_DPSP, MOS_DPD, MOS_BG, MOS_DPG, MOS_SPG, MOS_SPS, MOS_DPB, MOS_SPB, MOS_SPDP,
  kMosElementCount
};

// Noise sources, then their total.
enum : int { MOS_NOISE_RD, MOS_NOISE_RS, MOS_NOISE_ID, MOS_NOISE_FLICKER, MOS_NOISE_TOTAL, kMosNoiseCount };

struct MOSinstance : InstanceRecord {  // terminals: drain, gate, source, bulk
  int dNodePrime;        // internal drain (the drain terminal without series resistance)
  int sNodePrime;        // internal source
  int mode;              // +1 normal, -1 drain and source exchanged
  unsigned flags;        // MOS_OFF, MOS_GIVEN_*, MOS_SENS_*
  double l, w, ad, as, pd, ps, nrd, nrs;
  double sourceConductance, drainConductance;  // S, 0 without series resistance
  double temp;           // K
  // Temperature values (level 6 keeps its kc(T) in tkp).
  double tkp, tu0, tphi, tvto, tvbi, tis, tjs, tcbd, tcbs, tcj, tcjsw, tpb, tdepcap;
  double icvbs, icvds, icvgs;
  double von, vdsat;     // of the last evaluation, times the channel type
  double sourceVcrit, drainVcrit;
  // Operating point of the last evaluation (n-channel sense).
  double cd;             // channel current into d' minus the bulk-drain junction current
  double cbs, cbd;       // junction currents (plus charge currents in a transient)
  double gmbs, gm, gds, gbd, gbs;
  // The channel's slopes in the Newton matrix: gm, gds, gmbs for a level
  // whose small-signal values are the derivatives of its current; the exact
  // derivatives where a level's own values only approximate them (levels 2
  // and 3), which keeps Newton's iteration from cycling. The converged point
  // depends on the currents and charges alone.
  double jgm, jgds, jgmbs;
  double capbd, capbs;   // junction capacitances
  double Cbd, Cbdsw, Cbs, Cbssw;  // zero-bias bottom and sidewall capacitances
  double f2d, f3d, f4d, f2s, f3s, f4s;  // junction charge above the depletion limit
  double noiseLnLast[kMosNoiseCount];
  double noiseOut[kMosNoiseCount];
  double noiseIn[kMosNoiseCount];
  double* el[kMosElementCount];
};

// ---------------------------------------------------------------------------
// Parameters. Instance ids are those of levels 1 and 6 (the canonical ids);
// levels 2 and 3 translate theirs with MOScanonicalId.
enum : int {
  MOS_W = 1, MOS_L = 2, MOS_AS = 3, MOS_AD = 4, MOS_PS = 5, MOS_PD = 6, MOS_NRS = 7, MOS_NRD = 8,
  MOS_OFF_ID = 9, MOS_IC = 10, MOS_IC_VBS = 11, MOS_IC_VDS = 12, MOS_IC_VGS = 13,
  MOS_SENS_W_ID = 14, MOS_SENS_L_ID = 15,
  MOS_CB = 16, MOS_CG = 17, MOS_CS = 18, MOS_POWER = 19, MOS_TEMP = 20,
  MOS_DNODE = 203, MOS_GNODE = 204, MOS_SNODE = 205, MOS_BNODE = 206, MOS_DNODEPRIME = 207,
  MOS_SNODEPRIME = 208, MOS_SOURCECONDUCT = 209, MOS_DRAINCONDUCT = 210, MOS_VON = 211, MOS_VDSAT = 212,
  MOS_SOURCEVCRIT = 213, MOS_DRAINVCRIT = 214, MOS_CD = 215, MOS_CBS_ID = 216, MOS_CBD_ID = 217,
  MOS_GMBS = 218, MOS_GM = 219, MOS_GDS = 220, MOS_GBD = 221, MOS_GBS = 222, MOS_CAPBD = 223,
  MOS_CAPBS = 224, MOS_CAPZEROBIASBD = 225, MOS_CAPZEROBIASBDSW = 226, MOS_CAPZEROBIASBS = 227,
  MOS_CAPZEROBIASBSSW = 228, MOS_STATE_FIRST = 229, MOS_STATE_LAST = 245, MOS_RS_ID = 258, MOS_RD_ID = 259
};

// Levels 2 and 3 number their instance parameters differently: 22..64 are
// the canonical 203..245, 77 temp, 78 rs, 79 rd; 1..19 are shared.
int MOScanonicalId(int id);

// Sets an instance parameter by canonical id (geometry, initial conditions,
// off, temperature in Celsius; the sensitivity flags when `sensFlags`).
// 7 for anything else or an "ic" vector of other than 1 to 3 values.
[[nodiscard]] int MOSparam(int id, const ParamValue* value, MOSinstance* here, bool sensFlags);

// Answers an instance query by canonical id. `routine` names the ask routine
// in the error text of a current or power asked in an AC analysis.
[[nodiscard]] int MOSask(EngineCircuit* circuit, MOSinstance* here, int id, ParamValue* value,
                         const char* routine);

// Answers the instance values every model on this record shares (geometry,
// off, the single initial conditions, temperature in Celsius) by canonical
// id; false for any other id.
bool MOSaskInstanceValue(const MOSinstance* here, int id, ParamValue* value);

// One row of a level's model parameter map: id, field, given mark.
struct MOSmodelField {
  int id;
  double MOSmodel::*field;
  int given;
};

// Sets a real model parameter through the level's map; false when the id is
// not in it.
bool MOSsetModelField(MOSmodel* model, const MOSmodelField* map, int count, int id, const ParamValue* value);
// Reads a real model parameter through the map; false when absent.
bool MOSaskModelField(const MOSmodel* model, const MOSmodelField* map, int count, int id, ParamValue* value);
// The channel type flags "nmos" (+1) and "pmos" (-1): a zero flag changes nothing.
void MOSsetType(MOSmodel* model, const ParamValue* value, int type);
// "type" asked: "nmos" or "pmos".
void MOSaskType(const MOSmodel* model, ParamValue* value);

// ---------------------------------------------------------------------------
// Set-up and temperature.

// A model default: the value a parameter takes at set-up when not given.
struct MOSdefault {
  double MOSmodel::*field;
  int given;
  double value;
};
// Applies the defaults (given marks stay clear) and makes a model without
// "nmos" or "pmos" n-channel.
void MOSmodelDefaults(MOSmodel* model, const MOSdefault* defaults, int count);

// Instance defaults of every level: pd, ps and the initial conditions 0
// where not given; nrd and nrs 1 where not given when `squaresDefault`; von,
// vdsat 0 and mode +1.
void MOSinstanceDefaults(MOSinstance* here, bool squaresDefault);

// State entries, internal nodes and the 22 elements of one instance. An
// internal node is made when its side has a series resistance: rd (rs), or
// rsh with a non-zero number of squares (a number not given counts as one
// square when `squaresUnsetMeanOne`). An internal node that exists is kept, so
// a second set-up (the pole-zero matrix) keeps a separate equation for each.
// 0, the node-creation error, or 8 when an element cannot be made.
[[nodiscard]] int MOSsetupInstance(SparseMatrix* matrix, EngineCircuit* circuit, const MOSmodel* model,
                                   MOSinstance* here, int* stateCount, bool squaresUnsetMeanOne);

// The set-up of levels 1, 2 and 3: each model's defaults (`count` of them),
// then each instance's defaults (nrd and nrs 1 where not given) and its
// set-up. With `circuitDefaultAd` an instance without a drain area takes the
// circuit's default one.
[[nodiscard]] int MOSsetupLevel(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount,
                                const MOSdefault* defaults, int count, bool circuitDefaultAd);

// The names the classic frame gives its internal nodes.
inline constexpr const char* kMosPrimeSuffixes[2] = {"drainprime", "sourceprime"};

// Internal drain and source nodes and the 22 elements (in the order above)
// of any model on this node layout: a side's internal node is made, named
// with its suffix, when it is `drainR` (`sourceR`) and none exists yet (a
// second set-up, for the pole-zero matrix, keeps the one made first);
// otherwise it is the terminal itself. 0, the node-creation error, or 8.
[[nodiscard]] int MOSframeNodes(SparseMatrix* matrix, EngineCircuit* circuit, const InstanceRecord* here,
                                bool drainR, bool sourceR, const char* const suffixes[2], int* dNodePrime,
                                int* sNodePrime, double** el);
// Removes the internal nodes MOSframeNodes made.
void MOSframeUnlink(EngineCircuit* circuit, const InstanceRecord* here, int* dNodePrime, int* sNodePrime);

// Removes the internal nodes an instance made.
[[nodiscard]] int MOSunsetup(ModelRecord* models, EngineCircuit* circuit);

// Temperature terms at the model's nominal temperature.
struct MOSnominal {
  double fact1, vtnom, egfet1, pbfact1;
};
MOSnominal MOSnominalTerms(double tnom);

// Substrate-doping defaults of phi, tpg, gamma, nss and vto (cox must be
// positive). A doping at or below the intrinsic density: nsub := 0, the fatal
// message `nsubMessage` with the model's name, 7.
[[nodiscard]] int MOSdopingDefaults(MOSmodel* model, const MOSnominal& nominal, const char* nsubMessage);

// fc at 1 or above leaves no room for the depletion formulas (they take
// ln(1 - fc) and divide by it): it is held at 0.9999 with a warning, once
// per model.
void MOSlimitFc(MOSmodel* model);

// How a level computes its instance temperature values.
struct MOStempRules {
  double kpNominal;       // kp, or kc for level 6; scaled by (tnom / T)^1.5
  bool vcritAtTemp;       // critical voltages from is(T), js(T) (else the model's is, js)
  bool chargeAtTempPb;    // charge coefficients f2..f4 with pb(T) (else the model's pb)
};

// Temperature, geometry defaults and every temperature value of one
// instance (series conductances excepted).
void MOSinstanceTemp(EngineCircuit* circuit, const MOSmodel* model, MOSinstance* here,
                     const MOSnominal& nominal, const MOStempRules& rules);

// Series conductances: 1/rd when rd was given (0 when it is 0), else
// 1/(rsh nrd) when rsh was given and rsh nrd is not 0, else 0; the same for
// the source. With `squaresDefaultOne` a number of squares not given or 0
// becomes 1 first when rsh was given.
void MOSseriesConductances(const MOSmodel* model, MOSinstance* here, bool squaresDefaultOne);

// Leff = l - 2 ld must be positive: the equations divide by it. Otherwise the
// fatal message "%s: effective channel length less than zero" naming `name`
// and 7.
[[nodiscard]] int MOScheckLength(const MOSmodel* model, const MOSinstance* here, const char* name);

// The temperature pass of the square-law and power-law levels (1 and 6).
// tnom defaults to the circuit's. With a positive oxide thickness: the
// oxide capacitance; the transconductance parameter `trans` (kp, or kc for
// level 6; `transGiven` its given bit) when not given, u0 (default 600) x
// `mobilityShare` x cox; the doping defaults. Without one the model keeps
// its electrical parameters: there is no oxide capacitance to derive them
// from. Then each instance's temperature values (its `trans` scaled), the
// length check naming the model, and the series conductances
// (`squaresDefaultOne` as in MOSseriesConductances).
[[nodiscard]] int MOSsimpleTemp(ModelRecord* models, EngineCircuit* circuit, double MOSmodel::*trans, int transGiven,
                                double mobilityShare, bool squaresDefaultOne);

// ---------------------------------------------------------------------------
// Load.

// Bias of one evaluation, n-channel sense.
struct MOSbias {
  double vbs, vbd, vgs, vgd, vds;
  int mode;   // +1 when vds >= 0
  double vt;  // thermal voltage of the instance
  // Whether the level's small-signal formulas are wanted too. A transient
  // time point wants only the current and the Newton slopes; those stand in
  // for gm, gds and gmbs there (see MOS_SLOPES_ONLY).
  bool modelSlopes = true;
};

// What a level's drain-current equations give, in the device's own frame:
// the channel current (drain to source when mode is +1), the small-signal
// conductances of the level's formulas, the turn-on and saturation voltages
// (n-channel sense), and, from a level whose formulas are not the
// derivatives of its current, those derivatives for the Newton matrix.
// A level whose current may jump at its turn-on voltage (see MOS2evaluate)
// takes it across that voltage along a ramp `ramp` volts wide centred on it
// (0 for every other level), and gives the current on the conducting side
// of the ramp in `jump` whenever the bias lies on it (0 elsewhere).
struct MOSchannel {
  double cdrain, gm, gds, gmbs, von, vdsat;
  double jgm, jgds, jgmbs;
  double ramp, jump;
};

using MOSevalFn = void (*)(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here,
                           const MOSbias& bias, MOSchannel* out);

// The load of every level: bias from initial conditions, prediction or the
// last solution; bypass; limiting; junctions; the level's channel; junction
// and Meyer charges with their integration; non-convergence; stamps. With
// `exactSlopes` the level gives the Newton matrix's slopes (jgm, jgds,
// jgmbs) apart from its gm, gds and gmbs; otherwise the matrix takes those.
[[nodiscard]] int MOSload(ModelRecord* models, EngineCircuit* circuit, MOSevalFn eval, bool exactSlopes = false);

// Pieces of the load shared by every model on this instance record.

// Junction current and conductance at v (gmin across the junction).
void MOSjunction(double v, double isat, double vt, double gmin, double* c, double* g);

// Depletion charge and capacitance of one junction (bottom c, sidewall csw,
// gradings mj and mjsw) at voltage v: the power law below the depletion
// limit depcap, its quadratic continuation f2..f4 above.
void MOSjunctionCharge(double mj, double mjsw, double v, double c, double csw, double pb, double depcap, double f2,
                       double f3, double f4, double* q, double* cap);

// A linearisation of the device currents: drain current cd (bulk-drain
// junction current subtracted), junction currents, and the derivatives the
// Newton matrix was stamped with.
struct MOSlinear {
  double cd, cbs, cbd, gm, gds, gmbs, gbd, gbs;
};
// The steps from the state voltages and the drain and bulk currents the
// linearisation predicts at the new bias.
struct MOSprediction {
  double delvbs, delvbd, delvgs, delvds, cdhat, cbhat;
};
// Predicts the currents at (vbs, vgs, vds) from a linearisation taken in
// `mode` at the state voltages sv (indexed MOS_VBD .. MOS_VDS; the
// charge-based models keep theirs in the same four places).
MOSprediction MOSpredictCurrents(const MOSlinear& l, int mode, double vbs, double vgs, double vds, const double* sv);
// The convergence verdict on a prediction: both currents within tolerance of
// those of the linearisation.
bool MOScurrentsConverged(const MOSlinear& l, const MOSprediction& p, double reltol, double abstol);

// The bias of one iteration, n-channel sense, and the limiting's verdict
// (check 1 when a junction step was limited or not tested).
struct MOSstepBias {
  double vbs, vbd, vgs, vgd, vds, vgb;
  int check;
};

// Chooses an instance's bias: initial conditions, the prediction or the last
// solution, limited against the state. True when the bypass test lets the
// last evaluation stand (the bias is then that of the state, and the caller
// stamps its stored values again).
bool MOSchooseBias(const EngineCircuit* circuit, const MOSinstance* here, double type, double xfact, double* s0,
                   const double* s1, const double* s2, MOSstepBias* b);

// Both junction charges and capacitances of the bias; with `integrate`, their
// companion conductances and currents added to the junctions (and cd).
[[nodiscard]] int MOSjunctionCharges(EngineCircuit* circuit, MOSinstance* here, double mj, double mjsw, double vbs,
                                     double vbd, double* s0, bool integrate);

// Between channel onset and turn-on (-phi/2 < vgs - von <= 0) Meyer's
// formulas put the whole channel capacitance on the acting source, whatever
// vds is: at vds = 0, where source and drain exchange roles, it jumps from
// one terminal to the other, and a node whose voltage decides the roles
// (the inner nodes of a stack whose gates rise together) then has no
// consistent charge. Over the first kMosOnsetHandover of vds the
// capacitance is handed from the drain to the source, half at each terminal
// at vds = 0; from there on the values are Meyer's own.
inline constexpr double kMosOnsetHandover = 1e-3;  // V

// Half the intrinsic Meyer gate capacitances of a device whose acting source
// is the terminal of vgs (vgs - vgd >= 0): those of DEVmeyerCaps, with the
// channel's capacitance between onset and turn-on handed over as above.
inline void MOSmeyerCaps(double vgs, double vgd, double vgb, double von, double vdsat, double* capgs, double* capgd,
                         double* capgb, double phi, double cox) {
  DEVmeyerCaps(vgs, vgd, vgb, von, vdsat, capgs, capgd, capgb, phi, cox);
  const double vgst = vgs - von;
  const double vds = vgs - vgd;
  if (vds < kMosOnsetHandover && vgst <= 0 && vgst > -phi / 2) {
    const double channel = *capgs;
    *capgs = channel * 0.5 * (1 + vds / kMosOnsetHandover);
    *capgd = channel - *capgs;
  }
}

// The gate charges of the state from the gate capacitances: extrapolated in a
// prediction, integrated from the last point in a transient, else C v.
void MOSgateCharges(int cmode, double xfact, double* s0, const double* s1, const double* s2, const MOSstepBias& b,
                    double capgs, double capgd, double capgb);

// Companion conductances and currents of the three gate charges (zero outside
// a transient iteration).
struct MOSgateStamp {
  double gcgs, gcgd, gcgb, ceqgs, ceqgd, ceqgb;
};
[[nodiscard]] int MOSgateCompanion(EngineCircuit* circuit, const MOSinstance* here, double* s0, const MOSstepBias& b,
                                   double capgs, double capgd, double capgb, MOSgateStamp* g);

// The channel as the frame stamps it: the equivalent current, the
// derivatives, and xnrm, xrev (1, 0 normal; 0, 1 exchanged). All zero
// with xnrm 1 for a model that stamps its channel itself.
struct MOSchannelStamp {
  double cdreq, gm, gds, gmbs, xnrm, xrev;
};
// Stamps series resistances, junctions, gate charges and the channel.
void MOSstampFrame(EngineCircuit* circuit, MOSinstance* here, double type, const MOSstepBias& b,
                   const MOSgateStamp& g, const MOSchannelStamp& ch);

// Before gm, gds or gmbs are reported: a device last loaded at a transient
// time point (MOS_SLOPES_ONLY) has its level's small-signal formulas worked
// out at the bias of that load.
void MOSsmallSignalAsked(EngineCircuit* circuit, MOSinstance* here, MOSevalFn eval);

// The convergence test of one instance: false when the currents predicted
// from the last linearisation at the new solution stray beyond tolerance.
bool MOSconverged(const EngineCircuit* circuit, const MOSinstance* here, double type);

[[nodiscard]] int MOSacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
// The series resistances alone, for a level without a small-signal model:
// its internal nodes stay tied to the terminals.
[[nodiscard]] int MOSseriesLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOSseriesPzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int MOSnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                           NoiseRecord* data, double* total);
[[nodiscard]] int MOStrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int MOSconvTest(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MOSgetic(ModelRecord* models, EngineCircuit* circuit);
void MOSdestroy(ModelRecord** models);
