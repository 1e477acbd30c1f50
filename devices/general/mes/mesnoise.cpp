// MESFET noise: thermal noise of the drain and source resistances and of the
// channel, and flicker noise of the drain current, as spectral densities
// (V^2/Hz or A^2/Hz at the output) and integrated over the sweep.
#include "devices/general/mes/mesdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/anparams.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// Computes the MESFET's noise contributions at each frequency and reports their integrals.
// MESnoise does one of three things per instance: registers output names on opening, adds
// densities to the caller's total, or appends the integrated values. The order here must follow
// the MES_NOISE ids, which index every noise array.
const char* const kSuffixes[kMesNoiseCount] = {"_rd", "_rs", "_id", "_1overf", ""};

}  // namespace

int MESnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
              double* total) {
  const AnalysisJob* current = circuit->currentJob;
  const auto* job = current != nullptr && current->type == ANALYSIS_NOISE ? static_cast<const NOISEjob*>(current)
                                                                           : nullptr;
  // Gates both the registering of names and the appending of integrals, so the two stay in step;
  // without a noise job it is false.
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  return DEVforEach<MESinstance>(models, [&](MESinstance* here) -> int {
    const auto* model = static_cast<const MESmodel*>(here->model);
    if (operation == NOISE_OPEN) {
      if (!summaries) return OK;
      return NOISEregisterInstanceNames(circuit, data, mode, here->name, kSuffixes, kMesNoiseCount);
    }
    if (operation != NOISE_CALCULATE) return OK;
    if (mode == NOISE_INTEGRATED) {
      if (summaries) NOISEappendIntegrated(data, kMesNoiseCount, here->outputNoise, here->inputNoise);
      return OK;
    }
    if (mode != NOISE_DENSITY) return OK;
    const double* s0 = circuit->states[0] + here->stateOffset;
    const double area = here->area * here->m;
    // Each ohmic resistance lies between an outer terminal and its internal node. With rd = 0 the
    // two drain nodes coincide and the conductance is 0.
    const int d = here->terminals[0];
    const int s = here->terminals[2];
    // The channel counts as a thermal conductance of two thirds of |gm|; the absolute value is
    // needed because inverse mode gives a negative gm. A gm of -3 mS counts as 2 mS.
    double density[kMesNoiseCount] = {};
    double logDensity[kMesNoiseCount] = {};
    (void)NOISEsourceDensity(&density[MES_NOISE_RD], &logDensity[MES_NOISE_RD], circuit, NOISE_THERMAL,
                             here->drainPrime, d, model->drainConductance * area);
    (void)NOISEsourceDensity(&density[MES_NOISE_RS], &logDensity[MES_NOISE_RS], circuit, NOISE_THERMAL,
                             here->sourcePrime, s, model->sourceConductance * area);
    (void)NOISEsourceDensity(&density[MES_NOISE_ID], &logDensity[MES_NOISE_ID], circuit, NOISE_THERMAL,
                             here->drainPrime, here->sourcePrime, 0.6666666666666666 * std::fabs(s0[MES_STATE_GM]));
    // Flicker noise needs only the transfer gain from the channel to the output, as
    // NOISEflickerDensity forms the source from kf, af and the drain current.
    double gain = 0.0;
    double unusedLog = 0.0;
    (void)NOISEsourceDensity(&gain, &unusedLog, circuit, NOISE_GAIN_ONLY, here->drainPrime, here->sourcePrime, 0.0);
    NOISEflickerDensity(&density[MES_NOISE_FLICKER], &logDensity[MES_NOISE_FLICKER], gain, model->kf, model->af,
                        s0[MES_STATE_CD], data->frequency);
    density[MES_NOISE_TOTAL] =
        density[MES_NOISE_RD] + density[MES_NOISE_RS] + density[MES_NOISE_ID] + density[MES_NOISE_FLICKER];
    // The floor keeps the logarithm finite when the total is zero.
    logDensity[MES_NOISE_TOTAL] = std::log(std::max(density[MES_NOISE_TOTAL], 1e-38));
    *total += density[MES_NOISE_TOTAL];
    NOISEinstanceStep(data, job != nullptr && data->frequency == job->startFreq, summaries, kMesNoiseCount, density,
                      logDensity, here->lastLogDensity, here->outputNoise, here->inputNoise);
    return OK;
  });
}
