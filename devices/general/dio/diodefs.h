// Junction diode ("Diode"): instance and model records, parameter ids, state
// entries and the routines of its descriptor. Voltages in volts, currents in
// amperes, capacitances in farads, charges in coulombs, temperatures in
// kelvin inside (celsius at the parameter interface).
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/devsup.h"

// Instance parameter ids.
enum : int {
  DIO_AREA = 1,
  DIO_IC = 2,
  DIO_OFF = 3,
  DIO_CURRENT = 4,
  DIO_VOLTAGE = 5,
  DIO_CHARGE = 6,
  DIO_CAPCURRENT = 7,
  DIO_CONDUCT = 8,
  DIO_POWER = 10,
  DIO_TEMP = 11,
  DIO_CAP = 18,
  DIO_M = 19
};

// Model parameter ids.
enum : int {
  DIO_MOD_IS = 101,
  DIO_MOD_RS = 102,
  DIO_MOD_N = 103,
  DIO_MOD_TT = 104,
  DIO_MOD_CJO = 105,
  DIO_MOD_VJ = 106,
  DIO_MOD_M = 107,
  DIO_MOD_EG = 108,
  DIO_MOD_XTI = 109,
  DIO_MOD_FC = 110,
  DIO_MOD_BV = 111,
  DIO_MOD_IBV = 112,
  DIO_MOD_D = 113,
  DIO_MOD_COND = 114,
  DIO_MOD_TNOM = 115,
  DIO_MOD_KF = 116,
  DIO_MOD_AF = 117
};

// Instance given and state flags.
enum : unsigned {
  DIO_OFF_FLAG = 0x1,
  DIO_GIVEN_AREA = 0x2,
  DIO_GIVEN_IC = 0x4,
  DIO_GIVEN_TEMP = 0x10,
  DIO_GIVEN_M = 0x20,
  // The two breakdown warnings, once printed, are not repeated by later
  // temperature passes (sweeps, reruns) of the same circuit.
  DIO_WARNED_IBV = 0x100,
  DIO_WARNED_MATCH = 0x200
};

// Model given flags.
enum : unsigned {
  DIO_GIVEN_IS = 0x1,
  DIO_GIVEN_RS = 0x2,
  DIO_GIVEN_N = 0x4,
  DIO_GIVEN_TT = 0x8,
  DIO_GIVEN_CJO = 0x10,
  DIO_GIVEN_VJ = 0x20,
  DIO_GIVEN_MJ = 0x40,
  DIO_GIVEN_EG = 0x80,
  DIO_GIVEN_XTI = 0x100,
  DIO_GIVEN_FC = 0x200,
  DIO_GIVEN_BV = 0x400,
  DIO_GIVEN_IBV = 0x800,
  DIO_GIVEN_TNOM = 0x1000,
  DIO_GIVEN_KF = 0x2000,
  DIO_GIVEN_AF = 0x4000
};

// State entries, relative to the instance's state offset.
enum : int {
  DIO_STATE_VD = 0,      // junction voltage
  DIO_STATE_CD = 1,      // junction current plus charge current
  DIO_STATE_GD = 2,      // junction conductance plus the charge's equivalent conductance
  DIO_STATE_QCAP = 3,    // junction charge
  DIO_STATE_CQCAP = 4,   // charge current (capacitance after a small-signal load)
  kDioStateCount = 5
};

// Noise sources, then their sum.
enum : int { DIO_NOISE_RS = 0, DIO_NOISE_ID = 1, DIO_NOISE_FLICKER = 2, DIO_NOISE_TOTAL = 3, kDioNoiseCount = 4 };

struct DIOinstance : InstanceRecord {  // terminals: D+, D-
  int internalNode;        // D+int: between rs and the junction; D+ when rs is 0
  double* posPosPrime;     // (D+, D+int)
  double* negPosPrime;     // (D-, D+int)
  double* posPrimePos;     // (D+int, D+)
  double* posPrimeNeg;     // (D+int, D-)
  double* posPos;          // (D+, D+)
  double* negNeg;          // (D-, D-)
  double* posPrimePosPrime;  // (D+int, D+int)
  double capacitance;      // F, of the last load with charge ("cd")
  unsigned flags;          // DIO_OFF_FLAG, DIO_GIVEN_*
  double area;             // area factor as set (1 by default)
  double multiplier;       // parallel devices "m"
  double initialVoltage;   // V, "ic"
  double temperature;      // K
  double tJunctionPot;     // V, junction potential at temperature
  double tJunctionCap;     // F per unit area, zero-bias capacitance at temperature
  double tDepCap;          // V, fc x potential: above it the charge is extrapolated
  double tSatCur;          // A per unit area, saturation current at temperature
  double tVcrit;           // V, critical voltage of the limiting
  double tF1;              // V, charge coefficient
  double tBreakdownVoltage;  // V, effective breakdown voltage; 0 without breakdown
  // Conduction of the junction at the last accepted time point (transient).
  JunctionConduction conduction;
  double lastLogDensity[kDioNoiseCount];
  double outputNoise[kDioNoiseCount];
  double inputNoise[kDioNoiseCount];
};

struct DIOmodel : ModelRecord {
  unsigned given;          // DIO_GIVEN_IS ...
  double satCur;           // is, A
  double resist;           // rs, ohm
  double conductance;      // 1 / rs, or 0
  double emissionCoeff;    // n
  double transitTime;      // tt, s
  double junctionCap;      // cjo, F
  double junctionPot;      // vj, V
  double gradingCoeff;     // m
  double activationEnergy; // eg, eV
  double satCurExp;        // xti
  double depletionCapCoeff;  // fc
  double breakdownVoltage; // bv, V
  double breakdownCurrent; // ibv, A
  double f2;               // charge coefficients from the temperature pass
  double f3;
  double nominalTemperature;  // K
  double fNcoef;           // kf
  double fNexp;            // af
};

[[nodiscard]] int DIOparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int DIOmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int DIOask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int DIOmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int DIOsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int DIOunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int DIOtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int DIOload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int DIOconvTest(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int DIOtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int DIOacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int DIOpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int DIOgetic(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int DIOnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                           NoiseRecord* data, double* total);
void DIOdestroy(ModelRecord** models);
