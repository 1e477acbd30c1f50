// Junction field-effect transistor ("JFET"): instance and model records,
// parameter ids, state entries and the routines of its descriptor. Voltages
// in volts, currents in amperes, conductances in siemens, capacitances in
// farads, charges in coulombs, temperatures in kelvin inside (celsius at the
// parameter interface). State values are in channel orientation: those of a
// p-channel device are multiplied by -1.
#pragma once

#include <complex>

#include "kernel/descriptors.h"

// Instance parameter ids.
enum : int {
  JFET_AREA = 1,
  JFET_IC_VDS = 2,
  JFET_IC_VGS = 3,
  JFET_IC = 4,
  JFET_OFF = 5,
  JFET_TEMP = 6,
  JFET_M = 7,
  JFET_DRAIN_NODE = 301,
  JFET_GATE_NODE = 302,
  JFET_SOURCE_NODE = 303,
  JFET_DRAIN_PRIME_NODE = 304,
  JFET_SOURCE_PRIME_NODE = 305,
  JFET_VGS = 306,   // 306 .. 318: state entries 0 .. 12
  JFET_VGD = 307,
  JFET_CG = 308,
  JFET_CD = 309,
  JFET_CGD = 310,
  JFET_GM = 311,
  JFET_GDS = 312,
  JFET_GGS = 313,
  JFET_GGD = 314,
  JFET_QGS = 315,
  JFET_CQGS = 316,
  JFET_QGD = 317,
  JFET_CQGD = 318,
  JFET_CS = 319,
  JFET_POWER = 320
};

// Model parameter ids.
enum : int {
  JFET_MOD_VTO = 101,
  JFET_MOD_BETA = 102,
  JFET_MOD_LAMBDA = 103,
  JFET_MOD_RD = 104,
  JFET_MOD_RS = 105,
  JFET_MOD_CGS = 106,
  JFET_MOD_CGD = 107,
  JFET_MOD_PB = 108,
  JFET_MOD_IS = 109,
  JFET_MOD_FC = 110,
  JFET_MOD_NJF = 111,
  JFET_MOD_PJF = 112,
  JFET_MOD_TNOM = 113,
  JFET_MOD_KF = 114,
  JFET_MOD_AF = 115,
  JFET_MOD_B = 116,
  JFET_MOD_DRAIN_CONDUCT = 301,
  JFET_MOD_SOURCE_CONDUCT = 302,
  JFET_MOD_TYPE = 305
};

// Instance given and state flags.
enum : unsigned {
  JFET_OFF_FLAG = 0x1,
  JFET_GIVEN_AREA = 0x2,
  JFET_GIVEN_IC_VDS = 0x4,
  JFET_GIVEN_IC_VGS = 0x8,
  JFET_GIVEN_TEMP = 0x10,
  JFET_GIVEN_M = 0x20
};

// Model given flags.
enum : unsigned {
  JFET_GIVEN_VTO = 0x1,
  JFET_GIVEN_BETA = 0x2,
  JFET_GIVEN_LAMBDA = 0x4,
  JFET_GIVEN_RD = 0x8,
  JFET_GIVEN_RS = 0x10,
  JFET_GIVEN_CGS = 0x20,
  JFET_GIVEN_CGD = 0x40,
  JFET_GIVEN_PB = 0x80,
  JFET_GIVEN_IS = 0x100,
  JFET_GIVEN_FC = 0x200,
  JFET_GIVEN_B = 0x400,
  JFET_GIVEN_TNOM = 0x800,
  JFET_GIVEN_KF = 0x1000,
  JFET_GIVEN_AF = 0x2000
};

// State entries, relative to the instance's state offset.
enum : int {
  JFET_STATE_VGS = 0,
  JFET_STATE_VGD = 1,
  JFET_STATE_CG = 2,    // gate current
  JFET_STATE_CD = 3,    // drain current
  JFET_STATE_CGD = 4,   // gate-drain current
  JFET_STATE_GM = 5,
  JFET_STATE_GDS = 6,
  JFET_STATE_GGS = 7,
  JFET_STATE_GGD = 8,
  JFET_STATE_QGS = 9,   // G-S charge; its capacitance after a small-signal load
  JFET_STATE_CQGS = 10,
  JFET_STATE_QGD = 11,  // G-D charge; its capacitance after a small-signal load
  JFET_STATE_CQGD = 12,
  kJfetStateCount = 13
};

// Noise sources, then their sum.
enum : int {
  JFET_NOISE_RD = 0,
  JFET_NOISE_RS = 1,
  JFET_NOISE_ID = 2,
  JFET_NOISE_FLICKER = 3,
  JFET_NOISE_TOTAL = 4,
  kJfetNoiseCount = 5
};

struct JFETinstance : InstanceRecord {  // terminals: drain, gate, source
  int drainPrime;   // D': the drain when rd is 0
  int sourcePrime;  // S': the source when rs is 0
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
  double lastLogDensity[kJfetNoiseCount];
  double outputNoise[kJfetNoiseCount];
  double inputNoise[kJfetNoiseCount];
  unsigned flags;     // JFET_OFF_FLAG, JFET_GIVEN_*
  double area;        // area factor as set (1 by default); area x multiplier is in effect
  double multiplier;  // parallel devices "m"
  double icVds;       // V
  double icVgs;       // V
  double temperature; // K
  double tSatCur;     // A per unit area, gate saturation current at temperature
  double tGatePot;    // V, gate potential at temperature
  double tCGS;        // F per unit area, G-S capacitance at temperature
  double tCGD;        // F per unit area, G-D capacitance at temperature
  double corDepCap;   // V, fc x gate potential: above it the charge is extrapolated
  double vcrit;       // V, critical voltage of the junction limiting
  double f1;          // V, charge coefficient
};

struct JFETmodel : ModelRecord {
  int type;          // 1 n-channel, -1 p-channel
  double vto;        // V
  double beta;       // A / V^2
  double lambda;     // 1 / V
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
  double f2;
  double f3;
  double b;          // doping tail parameter
  double bFac;       // (1 - b) / (pb - vto)
  double tnom;       // K
  unsigned given;    // JFET_GIVEN_*
};

[[nodiscard]] int JFETparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int JFETmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int JFETask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
[[nodiscard]] int JFETmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int JFETsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int JFETunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int JFETtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int JFETload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int JFETtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int JFETacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int JFETpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int JFETgetic(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int JFETnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                            NoiseRecord* data, double* total);
void JFETdestroy(ModelRecord** models);
