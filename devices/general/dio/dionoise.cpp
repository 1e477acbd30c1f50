// Diode noise: thermal noise of the series resistance, shot noise and flicker
// noise of the junction current, as spectral densities (V^2/Hz or A^2/Hz at
// the output) and integrated over the sweep.
#include "devices/general/dio/diodefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kernel/anparams.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

const char* const kSuffixes[kDioNoiseCount] = {"_rs", "_id", "_1overf", ""};

[[nodiscard]] int appendValue(NoiseRecord* data, double value) {
  // Never past the registered names: the output array holds one value each.
  if (data->outputValues == nullptr || data->outputIndex >= data->outputCount) return OK;
  data->outputValues[data->outputIndex++] = value;
  return OK;
}

}  // namespace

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
          if (!summaries) break;
          char name[512];
          for (const char* suffix : kSuffixes) {
            if (mode == NOISE_DENSITY) {
              std::snprintf(name, sizeof name, "onoise_%s%s", here->name, suffix);
              if (const int rc = NOISEregisterName(circuit, data, name)) return rc;
            } else if (mode == NOISE_INTEGRATED) {
              std::snprintf(name, sizeof name, "onoise_total_%s%s", here->name, suffix);
              if (const int rc = NOISEregisterName(circuit, data, name)) return rc;
              std::snprintf(name, sizeof name, "inoise_total_%s%s", here->name, suffix);
              if (const int rc = NOISEregisterName(circuit, data, name)) return rc;
            }
          }
          break;
        }
        case NOISE_CALCULATE: {
          if (mode == NOISE_DENSITY) {
            const double* s0 = circuit->states[0] + here->stateOffset;
            const double area = here->area * here->multiplier;
            double density[kDioNoiseCount] = {};
            double logDensity[kDioNoiseCount] = {};
            (void)NOISEsourceDensity(&density[DIO_NOISE_RS], &logDensity[DIO_NOISE_RS], circuit, NOISE_THERMAL,
                                     here->internalNode, here->terminals[0], model->conductance * area);
            (void)NOISEsourceDensity(&density[DIO_NOISE_ID], &logDensity[DIO_NOISE_ID], circuit, NOISE_SHOT,
                                     here->internalNode, here->terminals[1], s0[DIO_STATE_CD]);
            double gain = 0.0;
            double unusedLog = 0.0;
            (void)NOISEsourceDensity(&gain, &unusedLog, circuit, NOISE_GAIN_ONLY, here->internalNode,
                                     here->terminals[1], 0.0);
            density[DIO_NOISE_FLICKER] =
                gain * model->fNcoef *
                std::exp(model->fNexp * std::log(std::max(std::fabs(s0[DIO_STATE_CD]), 1e-38))) / data->frequency;
            logDensity[DIO_NOISE_FLICKER] = std::log(std::max(density[DIO_NOISE_FLICKER], 1e-38));
            density[DIO_NOISE_TOTAL] = density[DIO_NOISE_RS] + density[DIO_NOISE_ID] + density[DIO_NOISE_FLICKER];
            logDensity[DIO_NOISE_TOTAL] = std::log(std::max(density[DIO_NOISE_TOTAL], 1e-38));
            *total += density[DIO_NOISE_TOTAL];

            if (data->frequencyStep == 0.0) {
              for (int i = 0; i < kDioNoiseCount; ++i) here->lastLogDensity[i] = logDensity[i];
              if (job != nullptr && data->frequency == job->startFreq) {
                for (int i = 0; i < kDioNoiseCount; ++i) {
                  here->outputNoise[i] = 0.0;
                  here->inputNoise[i] = 0.0;
                }
              }
            } else {
              for (int i = 0; i < DIO_NOISE_TOTAL; ++i) {
                const double out = NOISEintegrateStep(density[i], logDensity[i], here->lastLogDensity[i], data);
                const double in = NOISEintegrateStep(density[i] * data->inverseSquaredGain,
                                                     logDensity[i] + data->logInverseGain,
                                                     here->lastLogDensity[i] + data->logInverseGain, data);
                here->lastLogDensity[i] = logDensity[i];
                data->outputTotal += out;
                data->inputTotal += in;
                if (summaries) {
                  here->outputNoise[i] += out;
                  here->inputNoise[i] += in;
                  here->outputNoise[DIO_NOISE_TOTAL] += out;
                  here->inputNoise[DIO_NOISE_TOTAL] += in;
                }
              }
            }
            if (data->summaryFlag) {
              for (int i = 0; i < kDioNoiseCount; ++i) (void)appendValue(data, density[i]);
            }
          } else if (mode == NOISE_INTEGRATED && summaries) {
            for (int i = 0; i < kDioNoiseCount; ++i) {
              (void)appendValue(data, here->outputNoise[i]);
              (void)appendValue(data, here->inputNoise[i]);
            }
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
