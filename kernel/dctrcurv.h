// The DC transfer-curve analysis driver ("DC"): sweeps the DC value of one
// independent source, or of two nested sources (the first one fastest), and
// outputs the operating point at every value. Values in volts or amperes.
//
// The sweep reaches a source's DC value and its "DC value given" flag through
// a DCsweepSource access that the independent-source modules install (the
// kernel does not know their records). For a type without one, the driver
// falls back on the type's param and ask routines with parameter id 1 (the
// DC value); the given flag then stays set after the sweep. A type without
// both routines cannot be swept (10, ERR_UNSUPPORTED).
#pragma once

struct EngineCircuit;
struct InstanceRecord;
struct AnalysisJob;

// Access to the swept quantity of a source instance.
struct DCsweepSource {
  double* (*dcValue)(InstanceRecord* instance);           // the instance's DC value
  int (*dcGiven)(const InstanceRecord* instance);         // 1 when a DC value was given
  void (*setDcGiven)(InstanceRecord* instance, int given);
};

enum : int { DC_SWEEP_VOLTAGE = 0, DC_SWEEP_CURRENT = 1 };

// Installs the access for the "Vsource" (DC_SWEEP_VOLTAGE) or "Isource"
// (DC_SWEEP_CURRENT) type; null removes it. The record must outlive its use.
void DCsetSweepSource(int kind, const DCsweepSource* access);

// Run routine of "DC". restart nonzero: a fresh sweep; 0: continues a paused
// one at the value where it stopped. 0 done, -1 paused (the sources carry
// their own values again), -2 stopped, 3 (ERR_NO_DEVICE) for a source not in
// the circuit, 7 (ERR_BAD_PARAM) for a zero step, 10 (ERR_UNSUPPORTED) for a
// source whose value cannot be reached, or the error of a called routine.
[[nodiscard]] int DCtrCurv(EngineCircuit* circuit, int restart);

// Puts every swept source back: its present DC value becomes the level's
// resume value, then the saved DC value and given flag return to it.
void DCrestoreSources(EngineCircuit* circuit, AnalysisJob* job);
