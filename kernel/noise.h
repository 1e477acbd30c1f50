// The noise record shared by the noise analysis and every device noise
// routine, and the constants of the device noise protocol. Frequencies in Hz,
// densities in V^2/Hz or A^2/Hz, integrated noise in V^2 or A^2.
//
// Protocol: a device noise routine is called as
//   noise(mode, operation, first model, circuit, record, &densitySum)
// and returns an engine result code.
//   NOISE_OPEN       register the routine's output names (only when the job
//                    asks for summaries): each name is made with the front
//                    end's newUid and appended to `nameList` (grown by one entry
//                    at a time with checked_realloc; a failed growth is 8).
//   NOISE_CALCULATE  mode NOISE_DENSITY: evaluate each source's density, add
//                    it to *densitySum, integrate it over the frequency step
//                    into the record's totals, and append the densities to
//                    `outputValues` when `summaryFlag` is set; mode
//                    NOISE_INTEGRATED: append the routine's totals.
//   NOISE_CLOSE      nothing is required of the devices.
#pragma once

#include <cstdint>

struct DataPlot;

// Noise modes.
enum : int {
  NOISE_DENSITY = 1,    // spectral density at each frequency
  NOISE_INTEGRATED = 2  // integrated noise over the sweep
};

// Noise operations.
enum : int {
  NOISE_OPEN = 1,
  NOISE_CALCULATE = 2,
  NOISE_CLOSE = 3
};

// One record in the engine, kept across a pause; a fresh run clears every
// field to 0.
struct NoiseRecord {
  double frequency;           // present frequency
  double lastFrequency;       // previous frequency of the sweep (= frequency at the first point)
  double frequencyStep;       // frequency - lastFrequency (0 at the first point)
  double outputTotal;         // integrated output noise, summed by the devices
  double inputTotal;          // integrated input-referred noise, summed by the devices
  double inverseSquaredGain;  // input gain / max(|gain|^2, 1e-20): output density -> input-referred
  double logInverseGain;      // ln(inverseSquaredGain)
  double logFrequency;        // ln(max(frequency, 1e-38))
  double lastLogFrequency;    // ln(max(lastFrequency, 1e-38))
  double logFrequencyStep;    // logFrequency - lastLogFrequency
  int32_t outputIndex;        // index of the next free entry of outputValues
  int32_t outputCount;        // number of output names registered so far
  int32_t summaryFlag;        // 1 when the present point is a summary point
  double* outputValues;       // one value per output name, filled for each point
  DataPlot* plot;             // the plot being written (front-end plot handle)
  const char** nameList;      // the output names (unique names, not owned), outputCount of them;
                              // the array itself is checked_alloc memory, freed by the noise analysis
};

// The engine's one noise record.
extern NoiseRecord gNoiseRecord;

struct EngineCircuit;

// Registers one output name for the open operation: makes the unique name
// through the front end's newUid (kind 32, output name) and appends it to
// the record's name list, grown by one entry with checked_realloc.
// 0; newUid's code when it fails; 8 when the list cannot grow (the list and
// count are then unchanged); 10 when no front end is installed.
[[nodiscard]] int NOISEregisterName(EngineCircuit* circuit, NoiseRecord* record, const char* name);

// Registers the output names of one device instance for the open operation,
// one per suffix (the last suffix, "", names the instance's total): in mode
// NOISE_DENSITY "onoise_<instance><suffix>", in mode NOISE_INTEGRATED
// "onoise_total_<instance><suffix>" then "inoise_total_<instance><suffix>".
// join stands for the '_' after "onoise" and "noise_total" ('.' for the BSIM
// models: "onoise.m1.id"). Any other mode registers nothing. 0, or
// NOISEregisterName's code.
[[nodiscard]] int NOISEregisterInstanceNames(EngineCircuit* circuit, NoiseRecord* record, int mode,
                                             const char* instance, const char* const* suffixes, int count,
                                             char join = '_');

// Appends one value to the record's output values; nothing when there is no
// array or every registered name already has its value.
void NOISEappendValue(NoiseRecord* record, double value);

// The bookkeeping of one instance's sources at a density point, after their
// densities are known. count: number of sources, the last being their total;
// density, logDensity: this point's values; lastLogDensity: the log densities
// of the previous point, updated here; outputNoise, inputNoise: the
// instance's integrated output and input-referred noise per source.
// At the first point of a sweep (frequency step 0) the log densities become
// the start of the integral, and at the job's start frequency (sweepStart)
// the integrated noise is cleared. Otherwise each source's step integral is
// added to the record's totals and, with summaries, to the instance's
// per-source and total integrals. At a summary point the densities are
// appended to the output values.
void NOISEinstanceStep(NoiseRecord* record, bool sweepStart, bool summaries, int count, const double* density,
                       const double* logDensity, double* lastLogDensity, double* outputNoise, double* inputNoise);

// Appends an instance's integrated output and input-referred noise, the two
// values of each of its count sources in turn.
void NOISEappendIntegrated(NoiseRecord* record, int count, const double* outputNoise, const double* inputNoise);
