// JFET noise: thermal noise of the drain and source resistances and of the
// channel, and flicker noise of the drain current, as spectral densities
// (V^2/Hz or A^2/Hz at the output) and integrated over the sweep.
#include "devices/general/jfet/jfetdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/anparams.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// Computes the noise of each JFET in the phases the noise analysis asks for: names are registered
// on open, densities are worked out at each frequency, and integrated results are appended at the
// end. Four sources and their sum share one index order, JFET_NOISE_*, which these suffixes and
// all the density arrays must follow. Running values are kept in the instance between calls.
const char* const kSuffixes[kJfetNoiseCount] = {"_rd", "_rs", "_id", "_1overf", ""};

}  // namespace

// Each instance's density is added to *total, so the caller's starting value is kept and the sum
// runs over all models.
int JFETnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
              double* total) {
  const AnalysisJob* current = circuit->currentJob;
  // The type is tested before the cast because static_cast checks nothing at run time. With any
  // other job, job is null and summaries is false.
  const auto* job = current != nullptr && current->type == ANALYSIS_NOISE ? static_cast<const NOISEjob*>(current)
                                                                           : nullptr;
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  return DEVforEach<JFETinstance>(models, [&](JFETinstance* here) -> int {
    const auto* model = static_cast<const JFETmodel*>(here->model);
    if (operation == NOISE_OPEN) {
      if (!summaries) return OK;
      return NOISEregisterInstanceNames(circuit, data, mode, here->name, kSuffixes, kJfetNoiseCount);
    }
    if (operation != NOISE_CALCULATE) return OK;
    if (mode == NOISE_INTEGRATED) {
      if (summaries) NOISEappendIntegrated(data, kJfetNoiseCount, here->outputNoise, here->inputNoise);
      return OK;
    }
    if (mode != NOISE_DENSITY) return OK;
    // The operating point must already be in state 0. The channel counts as a conductance of 2/3
    // |gm|, so a gm of 3 mS gives 2 mS; the absolute value matters because JFETchannel makes gm
    // negative in inverse mode.
    const double* s0 = circuit->states[0] + here->stateOffset;
    const double area = here->area * here->multiplier;
    const int d = here->terminals[0];
    const int s = here->terminals[2];
    double density[kJfetNoiseCount] = {};
    double logDensity[kJfetNoiseCount] = {};
    (void)NOISEsourceDensity(&density[JFET_NOISE_RD], &logDensity[JFET_NOISE_RD], circuit, NOISE_THERMAL,
                             here->drainPrime, d, model->drainConductance * area);
    (void)NOISEsourceDensity(&density[JFET_NOISE_RS], &logDensity[JFET_NOISE_RS], circuit, NOISE_THERMAL,
                             here->sourcePrime, s, model->sourceConductance * area);
    (void)NOISEsourceDensity(&density[JFET_NOISE_ID], &logDensity[JFET_NOISE_ID], circuit, NOISE_THERMAL,
                             here->drainPrime, here->sourcePrime, 0.6666666666666666 * std::fabs(s0[JFET_STATE_GM]));
    // Flicker noise needs only the transfer gain from the channel to the output, so this call
    // passes no conductance.
    double gain = 0.0;
    double unusedLog = 0.0;
    (void)NOISEsourceDensity(&gain, &unusedLog, circuit, NOISE_GAIN_ONLY, here->drainPrime, here->sourcePrime, 0.0);
    NOISEflickerDensity(&density[JFET_NOISE_FLICKER], &logDensity[JFET_NOISE_FLICKER], gain, model->kf, model->af,
                        s0[JFET_STATE_CD], data->frequency);
    density[JFET_NOISE_TOTAL] =
        density[JFET_NOISE_RD] + density[JFET_NOISE_RS] + density[JFET_NOISE_ID] + density[JFET_NOISE_FLICKER];
    // The floor keeps the logarithm finite when every source is zero; it then gives about -87.5.
    logDensity[JFET_NOISE_TOTAL] = std::log(std::max(density[JFET_NOISE_TOTAL], 1e-38));
    *total += density[JFET_NOISE_TOTAL];
    NOISEinstanceStep(data, job != nullptr && data->frequency == job->startFreq, summaries, kJfetNoiseCount, density,
                      logDensity, here->lastLogDensity, here->outputNoise, here->inputNoise);
    return OK;
  });
}
