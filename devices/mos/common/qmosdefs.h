// The frame shared by the charge-based short-channel MOSFET models (BSIM1,
// level 4, and BSIM2, level 5): the parts of the model and instance records
// the frame reads, the 35 state entries, the 22 matrix elements, and the
// routines that are the same for both models (instance parameters, set-up of
// an instance, unset-up, the load around a model's evaluation, the
// capacitance-matrix companion, the small-signal and pole-zero stamps,
// truncation, convergence test and initial conditions).
//
// Unlike the classic levels, these models integrate terminal charges: the
// evaluation gives the gate, bulk and drain charges of the channel and their
// nine derivatives against the gate, drain and source voltages (each measured
// from the bulk); the source charge closes the sum to zero. Overlap and
// junction capacitances are folded into the same twelve coefficients.
//
// A model is written once for n-channel devices (terminal voltages times the
// channel type on the way in, currents times it on the way out) and evaluated
// in its forward orientation: when vds < 0 the frame hands it (-vds, vbd,
// vgd), takes its drain results as the source's, and rebuilds the drain row
// of the capacitance matrix from charge conservation, so that the state
// always holds the coefficients of the present bias in terminal order.
#pragma once

#include <complex>

#include "kernel/descriptors.h"

struct EngineCircuit;

// Fixed thermal voltage of the junctions and of BSIM1's subthreshold term:
// k 300.15 / q, whatever the circuit temperature.
inline constexpr double kQmosVt = 0.02586418638455146;

// State entries, relative to the instance's state offset (35 in all; the
// gaps are never written).
enum : int {
  QMOS_VBD = 0, QMOS_VBS = 1, QMOS_VGS = 2, QMOS_VDS = 3,
  QMOS_CD = 4, QMOS_CBS = 5, QMOS_CBD = 6,
  QMOS_GM = 7, QMOS_GDS = 8, QMOS_GMBS = 9, QMOS_GBD = 10, QMOS_GBS = 11,
  QMOS_QB = 12, QMOS_CQB = 13, QMOS_QG = 14, QMOS_CQG = 15, QMOS_QD = 16, QMOS_CQD = 17,
  QMOS_CGGB = 18, QMOS_CGDB = 19, QMOS_CGSB = 20, QMOS_CBGB = 21, QMOS_CBDB = 22, QMOS_CBSB = 23,
  QMOS_CAPBD = 24, QMOS_CAPBS = 26,
  QMOS_CDGB = 28, QMOS_CDDB = 29, QMOS_CDSB = 30,
  QMOS_QBS = 33, QMOS_QBD = 34,
  kQmosStateCount = 35
};

// Matrix elements, in the order set-up makes them.
enum : int {
  QMOS_DD, QMOS_GG, QMOS_SS, QMOS_BB, QMOS_DPDP, QMOS_SPSP, QMOS_DDP, QMOS_GB, QMOS_GDP, QMOS_GSP, QMOS_SSP,
  QMOS_BDP, QMOS_BSP, QMOS_DPSP, QMOS_DPD, QMOS_BG, QMOS_DPG, QMOS_SPG, QMOS_SPS, QMOS_DPB, QMOS_SPB, QMOS_SPDP,
  kQmosElementCount
};

// Instance given marks.
enum : unsigned {
  QMOS_GIVEN_L = 0x1, QMOS_GIVEN_W = 0x2, QMOS_GIVEN_AD = 0x4, QMOS_GIVEN_AS = 0x8,
  QMOS_GIVEN_NRD = 0x10, QMOS_GIVEN_NRS = 0x20, QMOS_GIVEN_PD = 0x40, QMOS_GIVEN_PS = 0x80,
  QMOS_GIVEN_ICVBS = 0x100, QMOS_GIVEN_ICVDS = 0x200, QMOS_GIVEN_ICVGS = 0x400
};

// The part of a model record the frame reads. A model derives from it; its
// set-up and temperature pass fill these fields from its own parameters.
struct QMOSmodel : ModelRecord {
  int type;                  // +1 n-channel, -1 p-channel
  double dl;                 // channel length reduction, micrometres
  double cgso, cgdo, cgbo;   // overlap capacitances per metre
  double rsh;                // sheet resistance, ohm per square
  double js;                 // junction saturation current density, A/m^2
  double pb, mj, pbsw, mjsw; // junction potentials (at least 0.1) and grading
  double cj, cjsw;           // zero-bias junction capacitances per area and perimeter
};

// Instance parameter ids common to both models.
enum : int {
  QMOS_W = 1, QMOS_L = 2, QMOS_AS = 3, QMOS_AD = 4, QMOS_PS = 5, QMOS_PD = 6, QMOS_NRS = 7, QMOS_NRD = 8,
  QMOS_OFF_ID = 9, QMOS_IC_VBS = 10, QMOS_IC_VDS = 11, QMOS_IC_VGS = 12, QMOS_IC = 13
};
// Operating-point ids, relative to a model's base (200 for BSIM1, 240 for
// BSIM2): base + 1..6 the nodes, + 7..18 the state values vbd ... gbs, + 31
// capbd, + 33 capbs, + 38 von, + 41 source and + 42 drain conductance, + 43
// rs, + 44 rd.
enum : int {
  QMOS_DNODE = 1, QMOS_GNODE = 2, QMOS_SNODE = 3, QMOS_BNODE = 4, QMOS_DNODEPRIME = 5, QMOS_SNODEPRIME = 6,
  QMOS_ASK_VBD = 7, QMOS_ASK_VBS = 8, QMOS_ASK_VGS = 9, QMOS_ASK_VDS = 10, QMOS_ASK_CD = 11,
  QMOS_ASK_CBS = 12, QMOS_ASK_CBD = 13, QMOS_ASK_GM = 14, QMOS_ASK_GDS = 15, QMOS_ASK_GMBS = 16,
  QMOS_ASK_GBD = 17, QMOS_ASK_GBS = 18, QMOS_ASK_CAPBD = 31, QMOS_ASK_CAPBS = 33, QMOS_ASK_VON = 38,
  QMOS_ASK_SOURCECONDUCT = 41, QMOS_ASK_DRAINCONDUCT = 42, QMOS_ASK_RS = 43, QMOS_ASK_RD = 44
};

struct QMOSinstance : InstanceRecord {  // terminals: drain, gate, source, bulk
  int dNodePrime;            // internal drain (the drain itself without sheet resistance)
  int sNodePrime;            // internal source
  double l, w, ad, as, nrd, nrs, pd, ps;
  double sourceConductance, drainConductance;  // S, 0 without series resistance
  double icvbs, icvds, icvgs;
  double von, vdsat;         // of the last evaluation, times the channel type
  int off;                   // held off in the first iterations
  int mode;                  // +1 normal, -1 drain and source exchanged
  unsigned given;            // QMOS_GIVEN_*
  double vt0;                // zero-bias threshold (n-channel sense), the first guess of vgs
  // Overlap capacitances of the small-signal and pole-zero stamps (the
  // transient load uses the drawn-width values of the model).
  double acGDov, acGSov, acGBov;
  double* el[kQmosElementCount];
};

// What one evaluation gives, in the forward orientation (vds >= 0): the
// drain current and its derivatives against vgs, vds, vbs; the intrinsic
// gate, bulk and drain charges; cXYb = dqX/dvYb for X in g, b, d and Y in
// g, d, s; the threshold and the saturation voltage.
struct QMOSeval {
  double gm, gds, gmbs;
  double qg, qb, qd;
  double cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb;
  double cdrain, von, vdsat;
};

// A model's evaluation: bias in the forward orientation.
using QMOSevalFn = void (*)(double vds, double vbs, double vgs, const QMOSinstance* here, const QMOSmodel* model,
                            QMOSeval* out, const EngineCircuit* circuit);

// Whether the present mode needs the charges: a transient point, a
// small-signal solve or the small-signal load, or a transient operating
// point that uses the initial conditions.
bool QMOSchargesNeeded(int mode);

// The twelve companion coefficients of the charge storage (gate, bulk, drain
// and source rows against the gate, drain and source voltages).
struct QMOScompanion {
  double gcggb, gcgdb, gcgsb, gcbgb, gcbdb, gcbsb, gcdgb, gcddb, gcdsb, gcsgb, gcsdb, gcssb;
};

// Overlap and junction capacitances beside the channel's.
struct QMOSextrinsic {
  double gdOv, gsOv, gbOv, capbd, capbs;
};

// The capacitance matrix times `ag0` with the overlap and junction
// capacitances folded in, and the four terminal charges: qGate, qBulk and
// qDrain hold the intrinsic charges on entry and receive the overlap charges;
// qSource closes the sum to zero.
void QMOScapMatrix(double ag0, double vgd, double vgs, double vgb, const QMOSextrinsic& x, const QMOSeval& c,
                   QMOScompanion* out, double* qGate, double* qBulk, double* qDrain, double* qSource);

// Instance parameters (ids 1 to 13) and, as the initial conditions, the
// operating-point ids of vbs, vds and vgs that share those keywords
// (base + 8, + 10, + 9). 7 for anything else or an "ic" vector of other
// than 1 to 3 values.
[[nodiscard]] int QMOSparam(int id, const ParamValue* value, QMOSinstance* here, int base);
// Instance queries; ids above 13 are relative to `base`.
[[nodiscard]] int QMOSask(EngineCircuit* circuit, QMOSinstance* here, int id, ParamValue* value, int base);

// Instance defaults where not given: l and w 5e-6, ad, as, pd, ps and the
// initial conditions 0, nrd and nrs 1; von and vdsat 0.
void QMOSinstanceDefaults(QMOSinstance* here);
// State entries, internal nodes (when rsh and the number of squares are both
// non-zero; an existing one is kept) and the 22 elements. 0, the node error,
// or 8 when an element cannot be made.
[[nodiscard]] int QMOSsetupInstance(SparseMatrix* matrix, EngineCircuit* circuit, const QMOSmodel* model,
                                    QMOSinstance* here, int* stateCount);
[[nodiscard]] int QMOSunsetup(ModelRecord* models, EngineCircuit* circuit);
// Series conductances 1/(rsh nrd) and 1/(rsh nrs), 0 when the product is 0.
void QMOSseriesConductances(const QMOSmodel* model, QMOSinstance* here);

// The load of both models around their evaluation.
[[nodiscard]] int QMOSload(ModelRecord* models, EngineCircuit* circuit, QMOSevalFn eval);
[[nodiscard]] int QMOSacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int QMOSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int QMOStrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int QMOSconvTest(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int QMOSgetic(ModelRecord* models, EngineCircuit* circuit);
