// Run option records: defaults, the accuracy presets and the copies to and
// from an engine task.
#include "analysis/windows/run_opts.h"

#include "prefs/preferences.h"
#include "kernel/simulator.h"

// Fills, copies and presets the option values that pass between a window's RunOpts and an engine
// task. The two copy functions mirror each other field by field, so a new option has to be added
// to both or it is lost in one direction. Neither touches fPreset or fValid, which the callers
// look after.
RunOpts DefaultRunOpts() {
  RunOpts o;
  // 300.15 K is 27 °C, the usual SPICE default.
  o.fTemperature = 300.15;
  o.fNominalTemperature = 300.15;
  o.fMaxOrder = 2;
  o.fMethod = 1;
  o.fItl1 = 100;
  o.fItl2 = 50;
  o.fItl4 = 10;
  o.fSrcSteps = 10;
  o.fGminSteps = 50;
  o.fAbstol = 1e-12;
  o.fPivtol = 1e-13;
  o.fPivrel = 1e-3;
  o.fReltol = 1e-3;
  o.fChgtol = 1e-14;
  o.fVntol = 1e-6;
  o.fGmin = 1e-12;
  o.fTrtol = 7;
  o.fDefl = 1e-4;
  o.fDefw = 1e-4;
  o.fOptionBits = TASK_KEEPOPINFO;
  // With the preference set, the bits become 0x10 | 0x20 = 0x30.
  if (gSinglePrecision.load() & 1) o.fOptionBits |= TASK_SINGLEPRECISION;
  return o;
}

void CopyTaskToRunOpts(const AnalysisTask& t, RunOpts& o) {
  o.fTemperature = t.temperature;
  o.fNominalTemperature = t.nominalTemperature;
  o.fMaxOrder = t.maxOrder;
  o.fMethod = t.method;
  o.fBypass = t.bypass;
  o.fItl1 = t.itl1;
  o.fItl2 = t.itl2;
  o.fItl4 = t.itl4;
  o.fSrcSteps = t.srcSteps;
  o.fGminSteps = t.gminSteps;
  o.fMinBreak = t.minBreak;
  o.fAbstol = t.abstol;
  o.fPivtol = t.pivtol;
  o.fPivrel = t.pivrel;
  o.fReltol = t.reltol;
  o.fChgtol = t.chgtol;
  o.fVntol = t.vntol;
  o.fGmin = t.gmin;
  o.fMinStep = t.minStep;
  o.fTrtol = t.trtol;
  o.fDefl = t.defl;
  o.fDefw = t.defw;
  o.fDefad = t.defad;
  o.fDefas = t.defas;
  o.fOptionBits = t.optionBits;
}

void CopyRunOptsToTask(const RunOpts& o, AnalysisTask& t) {
  t.temperature = o.fTemperature;
  t.nominalTemperature = o.fNominalTemperature;
  t.maxOrder = o.fMaxOrder;
  t.method = o.fMethod;
  t.bypass = o.fBypass;
  t.itl1 = o.fItl1;
  t.itl2 = o.fItl2;
  t.itl4 = o.fItl4;
  t.srcSteps = o.fSrcSteps;
  t.gminSteps = o.fGminSteps;
  t.minBreak = o.fMinBreak;
  t.abstol = o.fAbstol;
  t.pivtol = o.fPivtol;
  t.pivrel = o.fPivrel;
  t.reltol = o.fReltol;
  t.chgtol = o.fChgtol;
  t.vntol = o.fVntol;
  t.gmin = o.fGmin;
  t.minStep = o.fMinStep;
  t.trtol = o.fTrtol;
  t.defl = o.fDefl;
  t.defw = o.fDefw;
  t.defad = o.fDefad;
  t.defas = o.fDefas;
  t.optionBits = o.fOptionBits;
}

void ApplyAccuracyPreset(RunOpts& o, int preset) {
  struct Row {
    int32_t bypass;
    double reltol, abstol, vntol, chgtol;
    int32_t method, maxOrder;
    double gmin;
    int32_t gminSteps;
  };
  // The rows must stay in the order of the enum from kRunOptsLiberal on. The middle row repeats
  // the values of DefaultRunOpts.
  static const Row rows[3] = {
      {1, 0.01, 1e-9, 1e-4, 1e-12, 2, 2, 1e-9, 50},    // Liberal Accuracy
      {0, 1e-3, 1e-12, 1e-6, 1e-14, 1, 2, 1e-12, 50},  // Moderate Accuracy
      {0, 1e-4, 1e-12, 1e-7, 1e-15, 1, 2, 1e-12, 150}, // Conservative Accuracy
  };
  if (preset < kRunOptsLiberal || preset > kRunOptsConservative) return;
  // Preset 4 takes rows[4 - 3], which sets fReltol to 1e-3. Options without a column, such as
  // fTrtol or the temperatures, keep their values.
  const Row& r = rows[preset - kRunOptsLiberal];
  o.fBypass = r.bypass;
  o.fReltol = r.reltol;
  o.fAbstol = r.abstol;
  o.fVntol = r.vntol;
  o.fChgtol = r.chgtol;
  o.fMethod = r.method;
  o.fMaxOrder = r.maxOrder;
  o.fGmin = r.gmin;
  o.fGminSteps = r.gminSteps;
}
