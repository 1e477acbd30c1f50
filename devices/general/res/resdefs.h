// Resistor ("Resistor"): instance and model records, parameter ids and the
// routines of its descriptor. Resistance in ohm, conductance in siemens,
// lengths in metre, temperatures in kelvin inside (celsius at the parameter
// interface).
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Instance parameter ids.
enum : int {
  RES_RESIST = 1,
  RES_WIDTH = 2,
  RES_LENGTH = 3,
  RES_CURRENT = 6,
  RES_POWER = 7,
  RES_TEMP = 8,
  RES_CONDUCT = 9,   // "resprime": 1 / conductance
  RES_M = 10
};

// Model parameter ids.
enum : int {
  RES_MOD_TC1 = 101,
  RES_MOD_TC2 = 102,
  RES_MOD_RSH = 103,
  RES_MOD_DEFWIDTH = 104,
  RES_MOD_NARROW = 105,
  RES_MOD_TNOM = 107,
  RES_MOD_SCALE = 108
};

// Instance given flags.
enum : unsigned {
  RES_GIVEN_RESIST = 0x1,
  RES_GIVEN_WIDTH = 0x2,
  RES_GIVEN_LENGTH = 0x4,
  RES_GIVEN_TEMP = 0x8,
  RES_GIVEN_M = 0x10
};

// Model given flags.
enum : unsigned {
  RES_GIVEN_TNOM = 0x1,
  RES_GIVEN_TC1 = 0x2,
  RES_GIVEN_TC2 = 0x4,
  RES_GIVEN_RSH = 0x8,
  RES_GIVEN_DEFWIDTH = 0x10,
  RES_GIVEN_NARROW = 0x20,
  RES_GIVEN_SCALE = 0x40
};

// What the load reads comes first, next to the record's links: a walk over
// a large circuit then touches fewer cache lines per instance.
struct RESinstance : InstanceRecord {  // terminals: R+, R-
  double conductance;     // S, temperature-adjusted, multiplier included; what load stamps
  DEVquad slots;          // (R+,R+), (R-,R-), (R+,R-), (R-,R+)
  double temperature;     // kelvin
  double resistance;      // ohm in effect (given x scale, or from the geometry)
  double givenResistance; // ohm as set; every temperature pass starts again from it
  double width;           // m
  double length;          // m
  double multiplier;      // parallel devices "m"
  unsigned given;         // RES_GIVEN_*
  double lastLogDensity;  // ln of the thermal noise density at the previous frequency
  double outputNoiseTotal;
  double inputNoiseTotal;
};

struct RESmodel : ModelRecord {
  double nominalTemperature;  // kelvin
  double tc1;                 // 1/K
  double tc2;                 // 1/K^2
  double sheetResistance;     // ohm per square
  double defaultWidth;        // m
  double narrowing;           // m
  double scale;
  unsigned given;             // RES_GIVEN_TNOM ...
};

[[nodiscard]] int RESparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int RESmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int RESask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int RESmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int RESsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int REStemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int RESload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int RESpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int RESnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                           NoiseRecord* data, double* total);
void RESdestroy(ModelRecord** models);
