// Bipolar transistor noise: thermal noise of the three series resistances,
// shot noise of collector and base currents and flicker noise of the base
// current, as spectral densities (V^2/Hz or A^2/Hz at the output) and
// integrated over the sweep.
#include "devices/general/bjt/bjtdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/anparams.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// The position of each suffix has to agree with the BJT_NOISE_ indices used for the density
// arrays, because names and values are handed over as parallel lists of kBjtNoiseCount entries.
const char* const kSuffixes[kBjtNoiseCount] = {"_rc", "_rb", "_re", "_ic", "_ib", "_1overf", ""};

}  // namespace

// Walks all instances and does one job per call: open registers output names, density evaluates
// the sources at the present frequency, integrated appends what the density calls have
// accumulated. *total is only ever added to, so the caller must give it a starting value.
int BJTnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  const auto* job = static_cast<const NOISEjob*>(circuit->currentJob);
  // The same flag gates name registration and the appending of integrated values, which keeps the
  // two lists the same length.
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BJTmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BJTinstance*>(ir);
      if (operation == NOISE_OPEN) {
        if (!summaries) continue;
        if (const int rc = NOISEregisterInstanceNames(circuit, data, mode, here->name, kSuffixes, kBjtNoiseCount)) {
          return rc;
        }
        continue;
      }
      if (operation != NOISE_CALCULATE) continue;
      if (mode == NOISE_INTEGRATED) {
        if (!summaries) continue;
        // An instance without a history has integrated nothing yet.
        static const BJTnoiseHistory kNone{};
        const BJTnoiseHistory* h = here->noise != nullptr ? here->noise : &kNone;
        NOISEappendIntegrated(data, kBjtNoiseCount, h->outputNoise, h->inputNoise);
        continue;
      }
      if (mode != NOISE_DENSITY) continue;
      // The history is allocated at the first density point and stays with the instance, since the
      // integration step needs the log densities of the previous point.
      if (here->noise == nullptr) {
        here->noise = static_cast<BJTnoiseHistory*>(checked_alloc(sizeof(BJTnoiseHistory)));
        if (here->noise == nullptr) return ERR_NO_MEMORY;
      }

      const double* s0 = circuit->states[0] + here->stateOffset;
      // Scales only the model's series conductances below; the state entries are passed on as they
      // stand.
      const double area = here->area * here->multiplier;
      const int c = here->terminals[0];
      const int b = here->terminals[1];
      const int e = here->terminals[2];
      const int cp = here->colPrimeNode;
      const int bp = here->basePrimeNode;
      const int ep = here->emitPrimeNode;
      double density[kBjtNoiseCount] = {};
      double logDensity[kBjtNoiseCount] = {};
      (void)NOISEsourceDensity(&density[BJT_NOISE_RC], &logDensity[BJT_NOISE_RC], circuit, NOISE_THERMAL, cp, c,
                               model->collectorConduct * area);
      (void)NOISEsourceDensity(&density[BJT_NOISE_RB], &logDensity[BJT_NOISE_RB], circuit, NOISE_THERMAL, bp, b,
                               s0[BJT_GX]);
      (void)NOISEsourceDensity(&density[BJT_NOISE_RE], &logDensity[BJT_NOISE_RE], circuit, NOISE_THERMAL, ep, e,
                               model->emitterConduct * area);
      (void)NOISEsourceDensity(&density[BJT_NOISE_IC], &logDensity[BJT_NOISE_IC], circuit, NOISE_SHOT, cp, ep,
                               s0[BJT_CC]);
      (void)NOISEsourceDensity(&density[BJT_NOISE_IB], &logDensity[BJT_NOISE_IB], circuit, NOISE_SHOT, bp, ep,
                               s0[BJT_CB]);
      // Flicker noise acts between the same nodes as the base shot noise, so only the gain of that
      // path is fetched here and the frequency-dependent source value is applied to it afterwards.
      double gain = 0.0;
      double unusedLog = 0.0;
      (void)NOISEsourceDensity(&gain, &unusedLog, circuit, NOISE_GAIN_ONLY, bp, ep, 0.0);
      NOISEflickerDensity(&density[BJT_NOISE_FLICKER], &logDensity[BJT_NOISE_FLICKER], gain, model->fNcoef,
                          model->fNexp, s0[BJT_CB], data->frequency);
      double sum = 0.0;
      // This relies on BJT_NOISE_TOTAL being the index after the real sources: the total is left
      // out of its own sum.
      for (int i = 0; i < BJT_NOISE_TOTAL; ++i) sum += density[i];
      density[BJT_NOISE_TOTAL] = sum;
      // The floor keeps the logarithm finite when every source is zero; ln(1e-38) is about -87.5.
      logDensity[BJT_NOISE_TOTAL] = std::log(std::max(sum, 1e-38));
      *total += sum;

      // The start of a sweep is recognised by exact equality with startFreq, and the arrays in
      // here->noise carry the running integrals to the next point.
      NOISEinstanceStep(data, job != nullptr && data->frequency == job->startFreq, summaries, kBjtNoiseCount, density,
                        logDensity, here->noise->lastLogDensity, here->noise->outputNoise,
                        here->noise->inputNoise);
    }
  }
  return OK;
}
