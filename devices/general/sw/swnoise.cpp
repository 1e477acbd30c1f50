// Switch noise: one thermal source (4 k T G) between the output terminals of
// every switch, its density at each frequency and its integral over the
// sweep, with one output name per switch when the job asks for summaries.
#include "devices/general/sw/swdefs.h"

#include <string>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"

namespace {

// Computes the thermal noise of the four switch kinds, whose entry points differ only in the flag
// that tells SWnoiseConductance how to find the conductance. The open operation registers output
// names and the calculate operation appends values, so both have to keep the same switch order
// and, in integrated mode, put output before input. Density calls at successive frequencies build
// the integrals in each instance and in the shared record. The integrated call only reports them,
// so it has to come after the sweep.
int openNames(int mode, EngineCircuit* circuit, NoiseRecord* record, const SWinstance* here) {
  const std::string name = here->name != nullptr ? here->name : "";
  if (mode == NOISE_DENSITY) return NOISEregisterName(circuit, record, ("onoise_" + name).c_str());
  if (const int rc = NOISEregisterName(circuit, record, ("onoise_total_" + name).c_str())) return rc;
  return NOISEregisterName(circuit, record, ("inoise_total_" + name).c_str());
}

void density(EngineCircuit* circuit, NoiseRecord* record, const NOISEjob* job, SWinstance* here, double g,
             double* total) {
  double d = 0.0;
  double lnD = 0.0;
  (void)NOISEsourceDensity(&d, &lnD, circuit, NOISE_THERMAL, here->terminals[0], here->terminals[1], g);
  *total += d;
  if (record->frequencyStep == 0.0) {
    // First frequency of a sweep: only the starting point of the integral.
    here->lastLogDensity = lnD;
    // Zeroing waits for the start frequency, so a zero step at any other frequency keeps the
    // integrals gathered so far.
    if (job != nullptr && record->frequency == job->startFreq) {
      here->outputNoise = 0.0;
      here->inputNoise = 0.0;
    }
  } else {
    // Both integrals need the previous log density, so lastLogDensity is replaced only after they
    // are done.
    const double out = NOISEintegrateStep(d, lnD, here->lastLogDensity, record);
    // The input side scales both ends of the interval by the present gain, as a factor on the
    // density and as a sum on the logarithms. The stored value stays unscaled for the next step.
    const double in = NOISEintegrateStep(d * record->inverseSquaredGain, lnD + record->logInverseGain,
                                         here->lastLogDensity + record->logInverseGain, record);
    here->outputNoise += out;
    here->inputNoise += in;
    record->outputTotal += out;
    record->inputTotal += in;
    here->lastLogDensity = lnD;
  }
  if (record->summaryFlag) NOISEappendValue(record, d);
}

int noise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data, double* total,
          bool hysteresis) {
  const AnalysisJob* current = circuit->currentJob;
  // The cast is valid only for a noise job. Under any other analysis job is null, which turns
  // summaries off and skips the zeroing of the integrals.
  const auto* job = current != nullptr && current->type == ANALYSIS_NOISE ? static_cast<const NOISEjob*>(current)
                                                                           : nullptr;
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  return DEVforEach<SWinstance>(models, [&](SWinstance* here) -> int {
    if (operation == NOISE_OPEN) return summaries ? openNames(mode, circuit, data, here) : int{OK};
    if (operation != NOISE_CALCULATE) return OK;
    if (mode == NOISE_DENSITY) {
      density(circuit, data, job, here, SWnoiseConductance(circuit, here, hysteresis), total);
    } else if (mode == NOISE_INTEGRATED && summaries) {
      NOISEappendValue(data, here->outputNoise);
      NOISEappendValue(data, here->inputNoise);
    }
    return OK;
  });
}

}  // namespace

int SWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data, double* total) {
  return noise(mode, operation, models, circuit, data, total, true);
}
int CSWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  return noise(mode, operation, models, circuit, data, total, true);
}
int VSWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  return noise(mode, operation, models, circuit, data, total, false);
}
int ISWnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  return noise(mode, operation, models, circuit, data, total, false);
}
