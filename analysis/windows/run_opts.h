// The run options of an analysis window: a copy of an engine task's option
// values with the preset chosen in the options dialog, and the conversions
// between the record and a task.
#pragma once

#include <cstdint>

struct AnalysisTask;

// Run option presets.
enum RunOptsPreset : int16_t {
  kRunOptsCircuit = 0,   // Use Circuit's Options
  kRunOptsDefault = 1,
  kRunOptsCustom = 2,
  kRunOptsLiberal = 3,
  kRunOptsModerate = 4,
  kRunOptsConservative = 5,
};

struct RunOpts {
  bool fValid = false;
  int16_t fPreset = kRunOptsCircuit;
  double fTemperature = 0;         // TEMP, kelvin
  double fNominalTemperature = 0;  // TNOM, kelvin
  int32_t fMaxOrder = 0;
  int32_t fMethod = 0;    // 1 trapezoidal, 2 Gear
  int32_t fReserved = 0;  // carried along, not used
  int32_t fBypass = 0;
  int32_t fItl1 = 0, fItl2 = 0, fItl4 = 0;
  int32_t fSrcSteps = 0, fGminSteps = 0;
  double fMinBreak = 0;
  double fAbstol = 0, fPivtol = 0, fPivrel = 0, fReltol = 0, fChgtol = 0, fVntol = 0, fGmin = 0;
  double fMinStep = 0;
  double fTrtol = 0;
  double fDefl = 0, fDefw = 0, fDefad = 0, fDefas = 0;
  // Task flag bits: 0x1 old limiting, 0x2 no operating-point iteration,
  // 0x4 compact lossy lines, 0x8 the MOS3 variant, 0x10 keep operating
  // point, 0x20 single-precision result file.
  uint8_t fOptionBits = 0;

  bool operator==(const RunOpts&) const = default;
};

// The values of a fresh default task (single precision from the SinglePrec
// preference), preset 0, not valid.
RunOpts DefaultRunOpts();
// Option values only (the preset and valid flag are left alone).
void CopyTaskToRunOpts(const AnalysisTask& task, RunOpts& opts);
void CopyRunOptsToTask(const RunOpts& opts, AnalysisTask& task);
// The option values of an accuracy preset (3, 4 or 5) set on `opts`; other
// presets leave it unchanged.
void ApplyAccuracyPreset(RunOpts& opts, int preset);
