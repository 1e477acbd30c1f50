// Lossy transmission line ("LTRA"): model and instance records, parameter ids,
// the routines of its descriptor and the line mathematics behind them. The
// line is given per metre by R (ohm/m), L (H/m), G (S/m), C (F/m) and a length
// (m); times in seconds.
//
// Each port is a branch equation. In a transient its right-hand side is the
// convolution of the stored port voltages and currents with the line's
// impulse responses (RLC and RC lines) plus, for the RLC and LC lines, the
// attenuated wave from the other end one delay earlier:
//
//   RLC, LC:  y0 (1 + F1) V1 - I1 = input 1       (F1 = 0 for LC)
//   RC:       F1 V1 - I1 - F2 I2 - F3 V2 = input 1
//
// and the same for end 2 with the ends exchanged. I(branch k) flows into Pk+.
// The histories are indexed like the circuit's time-point list.
#pragma once

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Instance parameter ids.
enum : int {
  LTRA_V1 = 6,
  LTRA_I1 = 7,
  LTRA_V2 = 8,
  LTRA_I2 = 9,
  LTRA_IC = 10,
  LTRA_POS_NODE1 = 13,
  LTRA_NEG_NODE1 = 14,
  LTRA_POS_NODE2 = 15,
  LTRA_NEG_NODE2 = 16
};

// Model parameter ids, and the choice codes some of them store.
enum : int {
  LTRA_MOD_LTRA = 0,
  LTRA_MOD_R = 1,
  LTRA_MOD_L = 2,
  LTRA_MOD_G = 3,
  LTRA_MOD_C = 4,
  LTRA_MOD_LEN = 5,
  LTRA_MOD_REL = 11,
  LTRA_MOD_ABS = 12,
  LTRA_MOD_FULLCONTROL = 26,   // truncation-error control (no keyword)
  LTRA_MOD_HALFCONTROL = 27,   // truncation-error control (no keyword)
  LTRA_MOD_NOCONTROL = 28,
  LTRA_MOD_STEPLIMIT = 32,
  LTRA_MOD_NOSTEPLIMIT = 33,
  LTRA_MOD_LININTERP = 34,
  LTRA_MOD_QUADINTERP = 35,
  LTRA_MOD_MIXEDINTERP = 36,
  LTRA_MOD_COMPACTREL = 42,
  LTRA_MOD_COMPACTABS = 43,
  LTRA_MOD_CHOPREL = 44,       // coefficient chop tolerance (no keyword)
  LTRA_MOD_CHOPABS = 45,       // second chop tolerance (no keyword)
  LTRA_MOD_TRUNCNR = 46,
  LTRA_MOD_TRUNCDONTCUT = 47
};

// Line kinds (LTRAmodel::lineType).
enum : int { LTRA_NONE = 0, LTRA_RLC = 37, LTRA_RC = 38, LTRA_RG = 39, LTRA_LC = 40, LTRA_RL = 41 };

// Model given flags and option flags.
enum : unsigned { LTRA_GIVEN_R = 0x1, LTRA_GIVEN_G = 0x2, LTRA_GIVEN_L = 0x4, LTRA_GIVEN_C = 0x8, LTRA_GIVEN_LEN = 0x10 };
enum : unsigned { LTRA_OPT_REL = 0x1, LTRA_OPT_ABS = 0x2, LTRA_OPT_TRUNCNR = 0x4, LTRA_OPT_TRUNCDONTCUT = 0x8 };

// Instance given flags.
enum : unsigned { LTRA_GIVEN_V1 = 0x1, LTRA_GIVEN_I1 = 0x2, LTRA_GIVEN_V2 = 0x4, LTRA_GIVEN_I2 = 0x8 };

struct LTRAmodel : ModelRecord {
  double h1dashFirst;        // coefficients of the newest interval (F1, F2, F3)
  double h2First;
  double h3dashFirst;
  double* h1dashCoeffs;      // one per stored time point; owned
  double* h2Coeffs;
  double* h3dashCoeffs;
  int coeffCapacity;
  double g, r, l, c;         // per metre
  double len;                // m
  double td;                 // s, len sqrt(l c)
  double z0, y0;             // ohm, S
  double alpha, beta;        // 1/s, 0.5 r / l (equal)
  double attenuation;        // exp(-beta td)
  double cByR;               // c / r (RC line)
  double rcLenSq;            // r c len^2 (RC line)
  double intH1dash, intH2, intH3dash;   // total areas of the impulse responses
  double coshTerm, rSideTerm, gSideTerm;  // RG line
  int delayedIndex;          // newest stored index at least one delay old
  double compactRel, chopRel, compactAbs, chopAbs;
  unsigned options;          // LTRA_OPT_*
  double maxSafeStep;        // s (RLC)
  unsigned given;            // LTRA_GIVEN_R ...
  int truncControl;          // 26, 27 or 28
  int interpolation;         // 34, 35 or 36
  int stepLimit;             // 32 or 33
  double abs, rel;
  int lineType;              // LTRA_RLC ...
};

struct LTRAinstance : InstanceRecord {  // terminals: P1+, P1-, P2+, P2-
  int branch1, branch2;
  double input1, input2;
  double v1, i1, v2, i2;     // initial port values
  double* v1hist;            // owned, histCapacity entries each
  double* i1hist;
  double* v2hist;
  double* i2hist;
  int histCapacity;
  double* b1p1;
  double* b1n1;
  double* b1p2;
  double* b1n2;
  double* b1b1;
  double* b1b2;
  double* b2p1;
  double* b2n1;
  double* b2p2;
  double* b2n2;
  double* b2b1;
  double* b2b2;
  double* p1b1;
  double* n1b1;
  double* p2b2;
  double* n2b2;
  double* p1p1;
  double* n1n1;
  double* p2p2;
  double* n2n2;
  unsigned given;            // LTRA_GIVEN_V1 ...
};

[[nodiscard]] int LTRAparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int LTRAmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int LTRAask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int LTRAmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int LTRAsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int LTRAunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int LTRAtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int LTRAload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int LTRAacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int LTRAaccept(EngineCircuit* circuit, ModelRecord* models);
[[nodiscard]] int LTRAtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
void LTRAdestroy(ModelRecord** models);

// Frees the model's coefficient arrays and its instances' histories (every
// set-up, unsetup and temperature pass starts without them).
void LTRAfreeStorage(LTRAmodel* model);
// Makes sure the model's coefficient arrays and its instances' histories hold
// at least `count` entries (kept values stay); 8 when they cannot grow.
[[nodiscard]] int LTRAreserve(LTRAmodel* model, int count, int growth);

// ---------------------------------------------------------------------------
// Line mathematics: pure functions of their arguments.

// Lagrange weights at x for samples at t1, t2, t3; 1 (weights untouched)
// when two of the times coincide.
int LTRAquadCoeffs(double x, double t1, double t2, double t3, double* w1, double* w2, double* w3);
// Linear weights at x for samples at t1, t2; 1 when t1 == t2.
int LTRAlinCoeffs(double x, double t1, double t2, double* w1, double* w2);
// Integrals from lo to hi of the line through (t1, y1), (t2, y2): once, twice
// (the inner integral from base), three times (inner from base1, then base2).
double LTRAintLinear(double lo, double hi, double y1, double y2, double t1, double t2);
double LTRAint2Linear(double lo, double hi, double base, double y1, double y2, double t1, double t2);
double LTRAint3Linear(double lo, double hi, double base2, double base1, double y1, double y2, double t1,
                      double t2);
// Modified Bessel functions I0, I1 and I1(x) / x (polynomial approximations).
double LTRAbesselI0(double x);
double LTRAbesselI1(double x);
double LTRAbesselI1x(double x);
// Terms of the RLC line's impulse response and their integrals (T = td).
double LTRAh2(double t, double T, double alpha, double beta);
double LTRAh3d(double t, double T, double alpha, double beta);
double LTRAh1dInt2(double t, double beta);
double LTRAh3dInt(double t, double T, double b);
double LTRArcH1dInt2(double t, double kappa);
double LTRArcH2Int2(double t, double rho);
// Convolution coefficient tables over the time list T[0..n] at time t
// (arrays of at least n + 1 entries; entries 1..n written).
void LTRArcCoeffs(double* f1, double* f2, double* f3, double* h1, double* h2, double* h3, double kappa,
                  double rho, double t, const double* T, int n, double chop);
void LTRArlcCoeffs(double* f1, double* f2, double* f3, double* h1, double* h2, double* h3, double td,
                   double alpha, double beta, double t, const double* T, int n, double chop, int* delayedIndex);
// 1 when the three points lie on a straight line within the tolerances.
int LTRAcolinear(double x1, double y1, double x2, double y2, double x3, double y3, double reltol, double abstol);
// Truncation-error estimate of the convolution at time t.
double LTRAlte(const EngineCircuit* circuit, const LTRAmodel* model, const LTRAinstance* instance, double t);
// Complementary error function for x >= 0.
double LTRAerfc(double x);
