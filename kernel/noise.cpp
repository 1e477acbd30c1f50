// The engine's one noise record and the registration of device noise output
// names.
#include "kernel/noise.h"

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

NoiseRecord gNoiseRecord{};

int NOISEregisterName(EngineCircuit* circuit, NoiseRecord* record, const char* name) {
  if (gFrontEnd == nullptr || gFrontEnd->newUid == nullptr) return ERR_UNSUPPORTED;
  const char* uid = nullptr;
  if (const int error = gFrontEnd->newUid(circuit, &uid, nullptr, name, UID_OTHER, nullptr)) return error;
  const std::size_t count = record->outputCount > 0 ? static_cast<std::size_t>(record->outputCount) : 0;
  auto* grown = static_cast<const char**>(checked_realloc(record->nameList, (count + 1) * sizeof(const char*)));
  if (grown == nullptr) return ERR_NO_MEMORY;
  grown[count] = uid;
  record->nameList = grown;
  record->outputCount = static_cast<int32_t>(count + 1);
  return OK;
}
