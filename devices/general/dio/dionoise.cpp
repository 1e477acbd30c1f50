// Diode noise: thermal noise of the series resistance, shot noise and flicker
// noise of the junction current, as spectral densities (V^2/Hz or A^2/Hz at
// the output) and integrated over the sweep.
#include "devices/general/dio/diodefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/anparams.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// Handed to the name registration together with kDioNoiseCount, so the list must stay in step with
// the DIO_NOISE_ indices that fill density and logDensity below.
const char* const kSuffixes[kDioNoiseCount] = {"_rs", "_id", "_1overf", ""};

}  // namespace

// Walks all diodes for one noise operation: opening registers the output names, calculating either
// adds each diode's density to *total or appends its integrated values. Other operations do
// nothing.
int DIOnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  const auto* job = static_cast<const NOISEjob*>(circuit->currentJob);
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<DIOmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<DIOinstance*>(ir);
      switch (operation) {
        case NOISE_OPEN: {
          // The same flag guards the integrated branch below, so names are registered only when
          // values for them will be appended.
          if (!summaries) break;
          if (const int rc = NOISEregisterInstanceNames(circuit, data, mode, here->name, kSuffixes, kDioNoiseCount)) {
            return rc;
          }
          break;
        }
        case NOISE_CALCULATE: {
          if (mode == NOISE_DENSITY) {
            const double* s0 = circuit->states[0] + here->stateOffset;
            // Scales the series conductance as DIOload does. The stored junction current was
            // computed from an already scaled saturation current, so it is passed on unscaled.
            const double area = here->area * here->multiplier;
            double density[kDioNoiseCount] = {};
            double logDensity[kDioNoiseCount] = {};
            (void)NOISEsourceDensity(&density[DIO_NOISE_RS], &logDensity[DIO_NOISE_RS], circuit, NOISE_THERMAL,
                                     here->internalNode, here->terminals[0], model->conductance * area);
            (void)NOISEsourceDensity(&density[DIO_NOISE_ID], &logDensity[DIO_NOISE_ID], circuit, NOISE_SHOT,
                                     here->internalNode, here->terminals[1], s0[DIO_STATE_CD]);
            // The flicker density needs the bare gain from the junction nodes to the output,
            // fetched here without a source value.
            double gain = 0.0;
            double unusedLog = 0.0;
            (void)NOISEsourceDensity(&gain, &unusedLog, circuit, NOISE_GAIN_ONLY, here->internalNode,
                                     here->terminals[1], 0.0);
            NOISEflickerDensity(&density[DIO_NOISE_FLICKER], &logDensity[DIO_NOISE_FLICKER], gain, model->fNcoef,
                                model->fNexp, s0[DIO_STATE_CD], data->frequency);
            density[DIO_NOISE_TOTAL] = density[DIO_NOISE_RS] + density[DIO_NOISE_ID] + density[DIO_NOISE_FLICKER];
            // The floor keeps the logarithm finite when all three sources are zero: log(1e-38) is
            // about -87.5.
            logDensity[DIO_NOISE_TOTAL] = std::log(std::max(density[DIO_NOISE_TOTAL], 1e-38));
            *total += density[DIO_NOISE_TOTAL];

            // The second argument is true only at the sweep's exact start frequency, and false
            // without a job.
            NOISEinstanceStep(data, job != nullptr && data->frequency == job->startFreq, summaries, kDioNoiseCount,
                              density, logDensity, here->lastLogDensity, here->outputNoise, here->inputNoise);
          } else if (mode == NOISE_INTEGRATED && summaries) {
            // These per-instance values are the ones handed to NOISEinstanceStep, so the density
            // calls of the sweep must come first.
            NOISEappendIntegrated(data, kDioNoiseCount, here->outputNoise, here->inputNoise);
          }
          break;
        }
        default:
          break;
      }
    }
  }
  return OK;
}
