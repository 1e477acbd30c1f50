// The engine's one noise record, the registration of device noise output
// names and the per-instance integration every device noise routine shares.
#include "kernel/noise.h"

#include <cstdio>

#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

// Names and values meet only by position: registration grows the record's name list, and the
// append functions later fill the output array in the same order, bounded by the registered count.
// Between them, each frequency step integrates an instance's densities into running sums that the
// caller keeps.
NoiseRecord gNoiseRecord{};

int NOISEregisterName(EngineCircuit* circuit, NoiseRecord* record, const char* name) {
  if (gFrontEnd == nullptr || gFrontEnd->newUid == nullptr) return ERR_UNSUPPORTED;
  const char* uid = nullptr;
  if (const int error = gFrontEnd->newUid(circuit, &uid, nullptr, name, UID_OTHER, nullptr)) return error;
  const std::size_t count = record->outputCount > 0 ? static_cast<std::size_t>(record->outputCount) : 0;
  // The result goes to a separate pointer first, so a failed allocation leaves the old list and
  // count in place.
  auto* grown = static_cast<const char**>(checked_realloc(record->nameList, (count + 1) * sizeof(const char*)));
  if (grown == nullptr) return ERR_NO_MEMORY;
  grown[count] = uid;
  record->nameList = grown;
  record->outputCount = static_cast<int32_t>(count + 1);
  return OK;
}

// Integrated mode registers output then input for each suffix, the pair order
// NOISEappendIntegrated writes. Other modes register nothing; an error leaves the earlier names
// registered.
int NOISEregisterInstanceNames(EngineCircuit* circuit, NoiseRecord* record, int mode, const char* instance,
                               const char* const* suffixes, int count, char join) {
  char name[512];
  for (int i = 0; i < count; ++i) {
    const char* suffix = suffixes[i];
    if (mode == NOISE_DENSITY) {
      std::snprintf(name, sizeof name, "onoise%c%s%s", join, instance, suffix);
      if (const int rc = NOISEregisterName(circuit, record, name)) return rc;
    } else if (mode == NOISE_INTEGRATED) {
      std::snprintf(name, sizeof name, "onoise_total%c%s%s", join, instance, suffix);
      if (const int rc = NOISEregisterName(circuit, record, name)) return rc;
      std::snprintf(name, sizeof name, "inoise_total%c%s%s", join, instance, suffix);
      if (const int rc = NOISEregisterName(circuit, record, name)) return rc;
    }
  }
  return OK;
}

void NOISEappendValue(NoiseRecord* record, double value) {
  // Never past the registered names: the output array holds one value each.
  if (record->outputValues == nullptr || record->outputIndex >= record->outputCount) return;
  record->outputValues[record->outputIndex++] = value;
}

void NOISEinstanceStep(NoiseRecord* record, bool sweepStart, bool summaries, int count, const double* density,
                       const double* logDensity, double* lastLogDensity, double* outputNoise, double* inputNoise) {
  // The last slot is the instance's total: with count 3, slots 0 and 1 are integrated and slot 2
  // gathers their sums.
  const int total = count - 1;
  // A zero step has no interval to integrate, so it only records the starting log densities.
  if (record->frequencyStep == 0.0) {
    for (int i = 0; i < count; ++i) lastLogDensity[i] = logDensity[i];
    if (sweepStart) {
      for (int i = 0; i < count; ++i) {
        outputNoise[i] = 0.0;
        inputNoise[i] = 0.0;
      }
    }
  } else {
    for (int i = 0; i < total; ++i) {
      const double out = NOISEintegrateStep(density[i], logDensity[i], lastLogDensity[i], record);
      // Input-referred noise scales the density by the inverse squared gain, which in logarithms
      // is an added term. The present gain is applied to both ends of the interval, since
      // lastLogDensity holds unscaled values.
      const double in = NOISEintegrateStep(density[i] * record->inverseSquaredGain, logDensity[i] + record->logInverseGain,
                                           lastLogDensity[i] + record->logInverseGain, record);
      // Updated only after both integrations, which need the previous point.
      lastLogDensity[i] = logDensity[i];
      record->outputTotal += out;
      record->inputTotal += in;
      if (summaries) {
        outputNoise[i] += out;
        inputNoise[i] += in;
        outputNoise[total] += out;
        inputNoise[total] += in;
      }
    }
  }
  // Densities are appended at zero steps too, total included.
  if (record->summaryFlag) {
    for (int i = 0; i < count; ++i) NOISEappendValue(record, density[i]);
  }
}

void NOISEappendIntegrated(NoiseRecord* record, int count, const double* outputNoise, const double* inputNoise) {
  for (int i = 0; i < count; ++i) {
    NOISEappendValue(record, outputNoise[i]);
    NOISEappendValue(record, inputNoise[i]);
  }
}
