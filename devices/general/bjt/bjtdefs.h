// Bipolar junction transistor ("BJT", Gummel-Poon): instance and model
// records, parameter ids, state entries and the routines of its descriptor.
// Voltages in volts, currents in amperes, capacitances in farads, charges in
// coulombs, times in seconds, temperatures in kelvin inside (celsius at the
// parameter interface). Junction voltages and currents in the state vectors
// are held in npn orientation (multiplied by the polarity).
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/devsup.h"

// Instance parameter ids.
enum : int {
  BJT_AREA = 1,
  BJT_OFF = 2,
  BJT_IC_VBE = 3,
  BJT_IC_VCE = 4,
  BJT_IC = 5,
  BJT_TEMP = 7,
  BJT_M = 8,
  BJT_QUEST_FT = 201,
  BJT_QUEST_COLNODE = 202,
  BJT_QUEST_BASENODE = 203,
  BJT_QUEST_EMITNODE = 204,
  BJT_QUEST_SUBSTNODE = 205,
  BJT_QUEST_COLPRIMENODE = 206,
  BJT_QUEST_BASEPRIMENODE = 207,
  BJT_QUEST_EMITPRIMENODE = 208,
  BJT_QUEST_VBE = 209,
  BJT_QUEST_VBC = 210,
  BJT_QUEST_CC = 211,
  BJT_QUEST_CB = 212,
  BJT_QUEST_GPI = 213,
  BJT_QUEST_GMU = 214,
  BJT_QUEST_GM = 215,
  BJT_QUEST_GO = 216,
  BJT_QUEST_QBE = 217,
  BJT_QUEST_CQBE = 218,
  BJT_QUEST_QBC = 219,
  BJT_QUEST_CQBC = 220,
  BJT_QUEST_QCS = 221,
  BJT_QUEST_CQCS = 222,
  BJT_QUEST_QBX = 223,
  BJT_QUEST_CQBX = 224,
  BJT_QUEST_GX = 225,
  BJT_QUEST_CEXBC = 226,
  BJT_QUEST_GEQCB = 227,
  BJT_QUEST_GCCS = 228,
  BJT_QUEST_GEQBX = 229,
  BJT_QUEST_CE = 236,
  BJT_QUEST_CS = 237,
  BJT_QUEST_POWER = 238,
  BJT_QUEST_CPI = 239,
  BJT_QUEST_CMU = 240,
  BJT_QUEST_CBX = 241,
  BJT_QUEST_CCS = 242,
  BJT_QUEST_BETADC = 243,
  BJT_QUEST_RC = 244,
  BJT_QUEST_RE = 245
};

// Model parameter ids.
enum : int {
  BJT_MOD_NPN = 101,
  BJT_MOD_PNP = 102,
  BJT_MOD_IS = 103,
  BJT_MOD_BF = 104,
  BJT_MOD_NF = 105,
  BJT_MOD_VAF = 106,
  BJT_MOD_IKF = 107,
  BJT_MOD_ISE = 108,
  BJT_MOD_C2 = 109,   // B-E leakage factor (no keyword)
  BJT_MOD_NE = 110,
  BJT_MOD_BR = 111,
  BJT_MOD_NR = 112,
  BJT_MOD_VAR = 113,
  BJT_MOD_IKR = 114,
  BJT_MOD_ISC = 115,
  BJT_MOD_C4 = 116,   // B-C leakage factor (no keyword)
  BJT_MOD_NC = 117,
  BJT_MOD_RB = 118,
  BJT_MOD_IRB = 119,
  BJT_MOD_RBM = 120,
  BJT_MOD_RE = 121,
  BJT_MOD_RC = 122,
  BJT_MOD_CJE = 123,
  BJT_MOD_VJE = 124,
  BJT_MOD_MJE = 125,
  BJT_MOD_TF = 126,
  BJT_MOD_XTF = 127,
  BJT_MOD_VTF = 128,
  BJT_MOD_ITF = 129,
  BJT_MOD_PTF = 130,
  BJT_MOD_CJC = 131,
  BJT_MOD_VJC = 132,
  BJT_MOD_MJC = 133,
  BJT_MOD_XCJC = 134,
  BJT_MOD_TR = 135,
  BJT_MOD_CJS = 136,
  BJT_MOD_VJS = 137,
  BJT_MOD_MJS = 138,
  BJT_MOD_XTB = 139,
  BJT_MOD_EG = 140,
  BJT_MOD_XTI = 141,
  BJT_MOD_FC = 142,
  BJT_MOD_TNOM = 143,
  BJT_MOD_AF = 144,
  BJT_MOD_KF = 145,
  BJT_MOD_INVEARLYF = 301,
  BJT_MOD_INVEARLYR = 302,
  BJT_MOD_INVROLLOFFF = 303,
  BJT_MOD_INVROLLOFFR = 304,
  BJT_MOD_COLCONDUCT = 305,
  BJT_MOD_EMITCONDUCT = 306,
  BJT_MOD_TRANSVBCFACT = 307,
  BJT_MOD_EXCESSPHASEFACTOR = 308,
  BJT_MOD_TYPE = 309
};

// Instance given and state flags.
enum : unsigned {
  BJT_OFF_FLAG = 0x1,
  BJT_GIVEN_TEMP = 0x2,
  BJT_GIVEN_AREA = 0x4,
  BJT_GIVEN_M = 0x8,
  BJT_GIVEN_ICVBE = 0x10,
  BJT_GIVEN_ICVCE = 0x20
};

// Number of model values with a given flag: ids 103..145 less the nominal
// temperature (which is flag 0 of its own), indexed by id - 102 (1..43).
inline constexpr int kBjtModelValueCount = 44;

// State entries, relative to the instance's state offset.
enum : int {
  BJT_VBE = 0,
  BJT_VBC = 1,
  BJT_CC = 2,
  BJT_CB = 3,
  BJT_GPI = 4,
  BJT_GMU = 5,
  BJT_GM = 6,
  BJT_GO = 7,
  BJT_QBE = 8,
  BJT_CQBE = 9,
  BJT_QBC = 10,
  BJT_CQBC = 11,
  BJT_QCS = 12,
  BJT_CQCS = 13,
  BJT_QBX = 14,
  BJT_CQBX = 15,
  BJT_GX = 16,
  BJT_CEXBC = 17,
  BJT_GEQCB = 18,
  BJT_GCCS = 19,
  BJT_GEQBX = 20,
  kBjtStateCount = 21
};

// Noise sources, then their sum.
enum : int {
  BJT_NOISE_RC = 0,
  BJT_NOISE_RB = 1,
  BJT_NOISE_RE = 2,
  BJT_NOISE_IC = 3,
  BJT_NOISE_IB = 4,
  BJT_NOISE_FLICKER = 5,
  BJT_NOISE_TOTAL = 6,
  kBjtNoiseCount = 7
};

// What a noise sweep keeps of each instance from one frequency to the next.
struct BJTnoiseHistory {
  double lastLogDensity[kBjtNoiseCount];
  double outputNoise[kBjtNoiseCount];
  double inputNoise[kBjtNoiseCount];
};

struct BJTinstance : InstanceRecord {  // terminals: collector, base, emitter, substrate
  int colPrimeNode;     // C'
  int basePrimeNode;    // B'
  int emitPrimeNode;    // E'
  double area;          // area factor as set (1 by default)
  double multiplier;    // parallel devices "m"
  double icVBE;         // V
  double icVCE;         // V
  double temperature;   // K
  // Values at temperature.
  double tSatCur;       // A per unit area
  double tBetaF;
  double tBetaR;
  double tBEleakCur;    // A per unit area
  double tBCleakCur;    // A per unit area
  double tBEcap;        // F per unit area
  double tBEpot;        // V
  double tBCcap;        // F per unit area
  double tBCpot;        // V
  double tDepCap;       // V, B-E depletion limit
  double tf1;           // B-E F1
  double tDepCapBC;     // V, B-C depletion limit (named f4 in older texts)
  double tf5;           // B-C F1
  double tVcrit;        // V
  // Element slots, in set-up order.
  double* colColPrime;
  double* baseBasePrime;
  double* emitEmitPrime;
  double* colPrimeCol;
  double* colPrimeBasePrime;
  double* colPrimeEmitPrime;
  double* basePrimeBase;
  double* basePrimeColPrime;
  double* basePrimeEmitPrime;
  double* emitPrimeEmit;
  double* emitPrimeColPrime;
  double* emitPrimeBasePrime;
  double* colCol;
  double* baseBase;
  double* emitEmit;
  double* colPrimeColPrime;
  double* basePrimeBasePrime;
  double* emitPrimeEmitPrime;
  double* substSubst;
  double* colPrimeSubst;
  double* substColPrime;
  double* baseColPrime;
  double* colPrimeBase;
  unsigned flags;       // BJT_OFF_FLAG, BJT_GIVEN_*
  double capbe;         // F, of the last load with charges
  double capbc;
  double capcs;
  double capbx;
  // Noise history, made at the instance's first noise density (a noise
  // analysis only) and freed with the instance; null before.
  BJTnoiseHistory* noise;
  // Conduction of the base-emitter and base-collector junctions at the last
  // accepted time point (transient).
  JunctionConduction emitterJunction;
  JunctionConduction collectorJunction;
};

struct BJTmodel : ModelRecord {
  int type;                  // 1 npn, -1 pnp
  double tnom;               // K
  double satCur;             // is
  double betaF;              // bf
  double emissionCoeffF;     // nf
  double earlyVoltF;         // vaf
  double rollOffF;           // ikf
  double leakBEcurrent;      // ise
  double c2;                 // B-E leakage factor
  double leakBEemissionCoeff;  // ne
  double betaR;              // br
  double emissionCoeffR;     // nr
  double earlyVoltR;         // var
  double rollOffR;           // ikr
  double leakBCcurrent;      // isc
  double c4;                 // B-C leakage factor
  double leakBCemissionCoeff;  // nc
  double baseResist;         // rb
  double baseCurrentHalfResist;  // irb
  double minBaseResist;      // rbm
  double emitterResist;      // re
  double collectorResist;    // rc
  double depletionCapBE;     // cje
  double potentialBE;        // vje
  double junctionExpBE;      // mje
  double transitTimeF;       // tf
  double transitTimeBiasCoeffF;  // xtf
  double transitTimeFVBC;    // vtf
  double transitTimeHighCurrentF;  // itf
  double excessPhase;        // ptf, degrees
  double depletionCapBC;     // cjc
  double potentialBC;        // vjc
  double junctionExpBC;      // mjc
  double baseFractionBCcap;  // xcjc
  double transitTimeR;       // tr
  double capCS;              // cjs
  double potentialSubstrate; // vjs
  double exponentialSubstrate;  // mjs
  double betaExp;            // xtb
  double energyGap;          // eg
  double tempExpIS;          // xti
  double depletionCapCoeff;  // fc
  double fNcoef;             // kf
  double fNexp;              // af
  // Derived by the temperature pass.
  double invEarlyVoltF;
  double invEarlyVoltR;
  double invRollOffF;
  double invRollOffR;
  double collectorConduct;
  double emitterConduct;
  double transitTimeVBCFactor;
  double excessPhaseFactor;
  double f2;
  double f3;
  double f6;
  double f7;
  unsigned given;            // first word: tnom 1, is 2 ... mjc 0x80000000
  unsigned given2;           // second word: xcjc 1 ... af 0x400
};

[[nodiscard]] int BJTparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int BJTmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int BJTask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int BJTmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int BJTsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int BJTunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BJTtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BJTload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BJTconvTest(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BJTtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int BJTacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BJTpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int BJTgetic(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BJTnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                           NoiseRecord* data, double* total);
void BJTdestroy(ModelRecord** models);

// The given-flag bit of model value `id` (103..145, 109 and 116 included):
// *word 1 or 2 and the bit within it. False for other ids.
bool BJTgivenBit(int id, int* word, unsigned* bit);
// Whether model value `id` was given.
bool BJTgiven(const BJTmodel* model, int id);
// Address of model value `id` (103..142, 144, 145), or null.
double* BJTmodelValue(BJTmodel* model, int id);
