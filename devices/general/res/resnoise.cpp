// Resistor noise: one thermal source (4 k T G) per instance, its density at
// each frequency, its integral over the sweep, and the per-resistor output
// names when the noise job asks for summaries. Densities in V^2/Hz or A^2/Hz.
#include "devices/general/res/resdefs.h"

#include <string>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"

namespace {

// Works in phases chosen by operation and mode. Opening registers output names when summaries are
// wanted; calculating in density mode adds each resistor's noise to the total and integrates it
// over the sweep; calculating in integrated mode then reports the sums kept in the instance.
// Values are appended in the order their names were registered, so the two sequences must be
// changed together.
const NOISEjob* noiseJob(const EngineCircuit* circuit) {
  const AnalysisJob* job = circuit->currentJob;
  if (job == nullptr || job->type != ANALYSIS_NOISE) return nullptr;
  return static_cast<const NOISEjob*>(job);
}

// For r1, density mode registers onoise_r1; otherwise onoise_total_r1 comes first and
// inoise_total_r1 second, the order in which RESnoise appends them.
int openNames(int mode, EngineCircuit* circuit, NoiseRecord* record, RESinstance* here) {
  const std::string name = here->name != nullptr ? here->name : "";
  if (mode == NOISE_DENSITY) return NOISEregisterName(circuit, record, ("onoise_" + name).c_str());
  if (const int rc = NOISEregisterName(circuit, record, ("onoise_total_" + name).c_str())) return rc;
  return NOISEregisterName(circuit, record, ("inoise_total_" + name).c_str());
}

void density(EngineCircuit* circuit, NoiseRecord* record, const NOISEjob* job, RESinstance* here, double* total) {
  double d = 0.0, lnD = 0.0;
  (void)NOISEsourceDensity(&d, &lnD, circuit, NOISE_THERMAL, here->terminals[0], here->terminals[1],
                           here->conductance);
  *total += d;
  // A zero step spans no interval, so nothing is integrated.
  if (record->frequencyStep == 0.0) {
    // First frequency of a sweep: only the starting point of the integral.
    here->lastLogDensity = lnD;
    // The sums restart only at the job's start frequency; a zero step elsewhere keeps what has
    // been gathered.
    if (job != nullptr && record->frequency == job->startFreq) {
      here->outputNoiseTotal = 0.0;
      here->inputNoiseTotal = 0.0;
    }
  } else {
    const double out = NOISEintegrateStep(d, lnD, here->lastLogDensity, record);
    // Refers the noise to the input: the density is multiplied by the inverse squared gain, and
    // both logarithms are shifted to match. A density of 4e-18 with a factor of 0.25 counts as
    // 1e-18.
    const double in = NOISEintegrateStep(d * record->inverseSquaredGain, lnD + record->logInverseGain,
                                         here->lastLogDensity + record->logInverseGain, record);
    here->outputNoiseTotal += out;
    here->inputNoiseTotal += in;
    record->outputTotal += out;
    record->inputTotal += in;
    // Replaced only after both integrals have used the previous frequency's value.
    here->lastLogDensity = lnD;
  }
  if (record->summaryFlag) NOISEappendValue(record, d);
}

}  // namespace

int RESnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  const NOISEjob* job = noiseJob(circuit);
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  return DEVforEach<RESinstance>(models, [&](RESinstance* here) -> int {
    if (operation == NOISE_OPEN) return summaries ? openNames(mode, circuit, data, here) : int{OK};
    // Other operations need no work, as the sums live in the instance.
    if (operation != NOISE_CALCULATE) return OK;
    if (mode == NOISE_DENSITY) {
      density(circuit, data, job, here, total);
      return OK;
    }
    if (mode == NOISE_INTEGRATED && summaries) {
      NOISEappendValue(data, here->outputNoiseTotal);
      NOISEappendValue(data, here->inputNoiseTotal);
    }
    return OK;
  });
}
