// GaAs MESFET ("MES"): instance and model records, parameter ids, state
// entries and the routines of its descriptor. Voltages in volts, currents in
// amperes, conductances in siemens, capacitances in farads, charges in
// coulombs. The model has no temperature dependence: its thermal voltage is
// that of 300.15 K. State values are in n-channel orientation: those of a
// p-type device are multiplied by -1.
#pragma once

#include <complex>

#include "kernel/descriptors.h"

// Instance parameter ids.
enum : int {
  MES_AREA = 1,
  MES_IC_VDS = 2,
  MES_IC_VGS = 3,
  MES_OFF = 5,
  MES_CS = 6,
  MES_POWER = 7,
  MES_M = 8,
  MES_DRAIN_NODE = 201,
  MES_GATE_NODE = 202,
  MES_SOURCE_NODE = 203,
  MES_DRAIN_PRIME_NODE = 204,
  MES_SOURCE_PRIME_NODE = 205,
  MES_VGS = 206,  // 206 .. 218: state entries 0 .. 12
  MES_VGD = 207,
  MES_CG = 208,
  MES_CD = 209,
  MES_CGD = 210,
  MES_GM = 211,
  MES_GDS = 212,
  MES_GGS = 213,
  MES_GGD = 214,
  MES_QGS = 215,
  MES_CQGS = 216,
  MES_QGD = 217,
  MES_CQGD = 218
};

// Model parameter ids.
enum : int {
  MES_MOD_VTO = 101,
  MES_MOD_ALPHA = 102,
  MES_MOD_BETA = 103,
  MES_MOD_LAMBDA = 104,
  MES_MOD_B = 105,
  MES_MOD_RD = 106,
  MES_MOD_RS = 107,
  MES_MOD_CGS = 108,
  MES_MOD_CGD = 109,
  MES_MOD_PB = 110,
  MES_MOD_IS = 111,
  MES_MOD_FC = 112,
  MES_MOD_NMF = 113,
  MES_MOD_PMF = 114,
  MES_MOD_KF = 115,
  MES_MOD_AF = 116,
  MES_MOD_DRAIN_CONDUCT = 301,
  MES_MOD_SOURCE_CONDUCT = 302,
  MES_MOD_DEPL_CAP = 303,
  MES_MOD_VCRIT = 304,
  MES_MOD_TYPE = 305
};

// Instance given flags.
enum : unsigned {
  MES_GIVEN_AREA = 0x1,
  MES_GIVEN_M = 0x2,
  MES_GIVEN_IC_VDS = 0x4,
  MES_GIVEN_IC_VGS = 0x8
};

// Model given flags.
enum : unsigned {
  MES_GIVEN_VTO = 0x1,
  MES_GIVEN_ALPHA = 0x2,
  MES_GIVEN_BETA = 0x4,
  MES_GIVEN_LAMBDA = 0x8,
  MES_GIVEN_B = 0x10,
  MES_GIVEN_RD = 0x20,
  MES_GIVEN_RS = 0x40,
  MES_GIVEN_CGS = 0x80,
  MES_GIVEN_CGD = 0x100,
  MES_GIVEN_PB = 0x200,
  MES_GIVEN_IS = 0x400,
  MES_GIVEN_FC = 0x800,
  MES_GIVEN_KF = 0x1000,
  MES_GIVEN_AF = 0x2000
};

// State entries, relative to the instance's state offset.
enum : int {
  MES_STATE_VGS = 0,
  MES_STATE_VGD = 1,
  MES_STATE_CG = 2,    // total gate current
  MES_STATE_CD = 3,    // drain current
  MES_STATE_CGD = 4,   // gate-drain diode current
  MES_STATE_GM = 5,
  MES_STATE_GDS = 6,
  MES_STATE_GGS = 7,
  MES_STATE_GGD = 8,
  MES_STATE_QGS = 9,   // gate-source charge; its capacitance after a small-signal load
  MES_STATE_CQGS = 10,
  MES_STATE_QGD = 11,  // gate-drain charge; its capacitance after a small-signal load
  MES_STATE_CQGD = 12,
  kMesStateCount = 13
};

// Noise sources, then their sum.
enum : int {
  MES_NOISE_RD = 0,
  MES_NOISE_RS = 1,
  MES_NOISE_ID = 2,
  MES_NOISE_FLICKER = 3,
  MES_NOISE_TOTAL = 4,
  kMesNoiseCount = 5
};

// The thermal voltage of the model, fixed at 300.15 K.
inline constexpr double kMesThermalVoltage = 0.02586418638455146;

struct MESinstance : InstanceRecord {  // terminals: drain, gate, source
  int drainPrime;   // D': the drain when rd is 0
  int sourcePrime;  // S': the source when rs is 0
  double area;      // area factor as set; area x m is in effect
  double m;         // parallel devices
  double icVds;     // V
  double icVgs;     // V
  double* drainDrainPrime;         // (D, D')
  double* gateDrainPrime;          // (G, D')
  double* gateSourcePrime;         // (G, S')
  double* sourceSourcePrime;       // (S, S')
  double* drainPrimeDrain;         // (D', D)
  double* drainPrimeGate;          // (D', G)
  double* drainPrimeSourcePrime;   // (D', S')
  double* sourcePrimeGate;         // (S', G)
  double* sourcePrimeSource;       // (S', S)
  double* sourcePrimeDrainPrime;   // (S', D')
  double* drainDrain;              // (D, D)
  double* gateGate;                // (G, G)
  double* sourceSource;            // (S, S)
  double* drainPrimeDrainPrime;    // (D', D')
  double* sourcePrimeSourcePrime;  // (S', S')
  int off;          // "off" given
  unsigned given;   // MES_GIVEN_*
  double lastLogDensity[kMesNoiseCount];
  double outputNoise[kMesNoiseCount];
  double inputNoise[kMesNoiseCount];
};

struct MESmodel : ModelRecord {
  int type;          // 1 "nmf", -1 "pmf"
  double vto;        // V, pinch-off
  double alpha;      // 1 / V, saturation voltage parameter
  double beta;       // A / V^2
  double lambda;     // 1 / V
  double b;          // 1 / V, doping tail
  double rd;         // ohm
  double rs;         // ohm
  double cgs;        // F
  double cgd;        // F
  double pb;         // V
  double is;         // A
  double fc;
  double kf;
  double af;
  double drainConductance;   // 1 / rd, or 0
  double sourceConductance;  // 1 / rs, or 0
  double depletionCap;       // fc x pb
  double vcrit;              // V
  unsigned given;            // MES_GIVEN_*
};

// Gate charge of the smoothed junction model at vgs, vgd: the charge, and the
// capacitances in *capgs, *capgd.
double MESgateCharge(double vgs, double vgd, double phib, double vcap, double vto, double cgs, double cgd,
                     double* capgs, double* capgd);

[[nodiscard]] int MESparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int MESmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int MESask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int MESmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int MESsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int MESunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MEStemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MESload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MEStrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int MESacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MESpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int MESgetic(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int MESnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                           double* total);
void MESdestroy(ModelRecord** models);
