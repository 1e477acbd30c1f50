// Resistor loads: the real conductance stamp for DC, transient and AC (the
// AC matrix takes it as its real part) and for pole-zero analysis.
#include "devices/general/res/resdefs.h"

#include <cstdint>

namespace {

// A stamp does little beyond its memory accesses, so the walk over a large
// circuit's resistors would wait on memory for each one: it fetches ahead.
// The instances of a model lie side by side in ascending order of the list
// (pooled_record_alloc), so the record kRecordsAhead places on is where the
// walk will be then (a hint, never read); a second pointer kStampsAhead
// places on in the list, over records fetched by then, fetches the
// elements its stamp will write.
constexpr std::uintptr_t kRecordsAhead = 32;
constexpr int kStampsAhead = 8;

inline void fetch_record(const RESinstance* at) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(at) + kRecordsAhead * sizeof(RESinstance);
  __builtin_prefetch(reinterpret_cast<const void*>(ahead), 0, 3);
  __builtin_prefetch(reinterpret_cast<const void*>(ahead + sizeof(InstanceRecord)), 0, 3);
}

inline void fetch_stamp(const RESinstance* here) {
  __builtin_prefetch(here->slots.aa, 1, 3);
  __builtin_prefetch(here->slots.bb, 1, 3);
  __builtin_prefetch(here->slots.ab, 1, 3);
  __builtin_prefetch(here->slots.ba, 1, 3);
}

}  // namespace

int RESload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    auto* here = static_cast<RESinstance*>(m->instances);
    RESinstance* lead = here;
    for (int k = 0; k < kStampsAhead && lead != nullptr; ++k) lead = static_cast<RESinstance*>(lead->nextInstance);
    while (here != nullptr) {
      fetch_record(here);
      if (lead != nullptr) {
        fetch_stamp(lead);
        lead = static_cast<RESinstance*>(lead->nextInstance);
      }
      DEVstampQuad(here->slots, here->conductance);
      here = static_cast<RESinstance*>(here->nextInstance);
    }
  }
  return OK;
}

int RESpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return RESload(models, circuit);
}

void RESdestroy(ModelRecord** models) { DEVdestroyList(models); }
