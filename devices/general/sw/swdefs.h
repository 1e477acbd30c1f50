// Switches: the voltage- and current-controlled switch with hysteresis ("sw",
// "csw" models) and the smooth voltage- and current-controlled switch
// ("vswitch", "iswitch" models). Records, parameter ids and the routines of
// the four descriptors. Resistances in ohm, conductances in siemens, control
// values in volts or amperes.
#pragma once

#include <complex>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Instance parameter ids of the voltage-controlled kinds (SW, VSW).
enum : int {
  SW_ON = 1,
  SW_OFF = 2,
  SW_POS_NODE = 3,
  SW_NEG_NODE = 4,
  SW_CONT_P_NODE = 5,
  SW_CONT_N_NODE = 6,
  SW_CURRENT = 7,
  SW_POWER = 8,
  SW_RESIST = 9  // VSW only
};

// Instance parameter ids of the current-controlled kinds (CSW, ISW).
enum : int {
  CSW_CONTROL = 1,
  CSW_ON = 2,
  CSW_OFF = 3,
  CSW_POS_NODE = 4,
  CSW_NEG_NODE = 5,
  CSW_CURRENT = 6,
  CSW_POWER = 7,
  CSW_RESIST = 9  // ISW only
};

// Model parameter ids (all four kinds; 108 and 109 as each kind reads them).
enum : int {
  SW_MOD_KIND = 101,       // the model-type keyword, accepted and ignored
  SW_MOD_RON = 102,
  SW_MOD_ROFF = 103,
  SW_MOD_THRESHOLD = 104,  // vt or it
  SW_MOD_HYSTERESIS = 105, // vh or ih
  SW_MOD_GON = 106,
  SW_MOD_GOFF = 107,
  SW_MOD_VOFF = 108,       // VSW off voltage; ISW on current
  SW_MOD_VON = 109,        // VSW on voltage; ISW off current
  ISW_MOD_ION = 108,
  ISW_MOD_IOFF = 109
};

// Model given flags.
enum : unsigned {
  SW_GIVEN_RON = 0x1,
  SW_GIVEN_ROFF = 0x2,
  SW_GIVEN_THRESHOLD = 0x4,
  SW_GIVEN_HYSTERESIS = 0x8,
  SW_GIVEN_ON_LEVEL = 0x10,
  SW_GIVEN_OFF_LEVEL = 0x20
};

// Instance flags.
enum : unsigned { SW_INITIALLY_ON = 0x1 };

// Every switch: its output conductance between the first two terminals.
// The hysteresis kinds own two state entries from their state offset: the
// state (1 closed, 0 open) and the control value it was decided on.
struct SWinstance : InstanceRecord {  // terminals: S+, S-, SC+, SC- (W+, W- for the current kinds)
  DEVquad slots;          // (+,+), (-,-), (+,-), (-,+)
  // The smooth kinds' Jacobian of the conductance's dependence on the control:
  // (+,c+), (-,c+), (+,c-), (-,c-), with c+ the controlling branch and no c-
  // for the current kinds.
  double* controlSlots[4];
  double conductance;     // S, present conductance (of the last load)
  unsigned flags;         // SW_INITIALLY_ON
  double lastLogDensity;  // ln of the thermal noise density at the previous frequency
  double outputNoise;     // integrated output noise
  double inputNoise;      // integrated input-referred noise
};
struct VSWinstance : SWinstance {};

// The current-controlled kinds also name their controlling device.
struct CSWinstance : SWinstance {
  int controlBranch;        // equation of the controlling device's branch current
  const char* controlName;  // unique name of the controlling device
};
struct ISWinstance : CSWinstance {};

struct SWmodel : ModelRecord {
  double ron;         // ohm
  double roff;        // ohm
  double threshold;   // vt (V) or it (A)
  double hysteresis;  // vh (V) or ih (A)
  double gon;         // S
  double goff;        // S
  unsigned given;     // SW_GIVEN_*
};
struct CSWmodel : SWmodel {};

// The smooth kinds: G = exp(-(L0 + u (1.5 - 2 u^2) L1)), u = (q - centre) / width,
// runs from goff at u = -0.5 to gon at u = 0.5 with zero slope at both ends.
struct VSWmodel : SWmodel {
  double onLevel;   // von (V) or ion (A)
  double offLevel;  // voff (V) or ioff (A)
  double logMean;   // L0 = 0.5 ln(ron roff)
  double logRatio;  // L1 = ln(ron / roff)
  double centre;
  double width;     // on - off (negative when the switch closes at low values)
};
struct ISWmodel : VSWmodel {};

// The hysteresis rule: new state (1 closed, 0 open) of a switch with control
// value q, threshold t, hysteresis h and old state s.
double SWstate(double q, double t, double h, double s);
// The smooth conductance of a control value, and with `slope` its
// derivative with respect to the control value.
double VSWconductance(const VSWmodel* model, double q, double* slope = nullptr);
inline double ISWconductance(const ISWmodel* model, double q, double* slope = nullptr) {
  return VSWconductance(model, q, slope);
}
// Conductance an instance's noise source takes: of its state entry for the
// hysteresis kinds, the present conductance for the smooth kinds.
double SWnoiseConductance(const EngineCircuit* circuit, const SWinstance* here, bool hysteresis);

[[nodiscard]] int SWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int SWmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int SWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                        ParamValue* select);
[[nodiscard]] int SWmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int SWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int SWload(ModelRecord* models, EngineCircuit* circuit);
// A change of state within a step: the step limit that places it at the end
// of the step, and the breakpoint at the point that accepts it.
[[nodiscard]] int SWtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
[[nodiscard]] int SWaccept(EngineCircuit* circuit, ModelRecord* models);
[[nodiscard]] int SWacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int SWpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int SWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                          double* total);
void SWdestroy(ModelRecord** models);

[[nodiscard]] int CSWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int CSWmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int CSWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int CSWmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int CSWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int CSWload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CSWtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
[[nodiscard]] int CSWaccept(EngineCircuit* circuit, ModelRecord* models);
[[nodiscard]] int CSWacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int CSWpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int CSWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                           double* total);
void CSWdestroy(ModelRecord** models);

[[nodiscard]] int VSWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int VSWmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int VSWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int VSWmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int VSWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int VSWload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VSWacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int VSWpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int VSWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                           double* total);
void VSWdestroy(ModelRecord** models);

[[nodiscard]] int ISWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int ISWmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int ISWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int ISWmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int ISWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int ISWload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ISWacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int ISWpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int ISWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                           double* total);
void ISWdestroy(ModelRecord** models);
