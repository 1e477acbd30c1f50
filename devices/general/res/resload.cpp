// Resistor loads: the real conductance stamp for DC, transient and AC (the
// AC matrix takes it as its real part) and for pole-zero analysis.
#include "devices/general/res/resdefs.h"

#include <cstdlib>

int RESload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<RESmodel*>(mr);
    if (model->loadTable != nullptr && model->loadHead == model->instances &&
        model->loadTail->nextInstance == nullptr) {
      const RESloadEntry* entry = model->loadTable;
      for (const RESloadEntry* end = entry + model->loadCount; entry != end; ++entry)
        DEVstampQuad(entry->slots, entry->conductance);
      continue;
    }
    for (InstanceRecord* in = model->instances; in != nullptr; in = in->nextInstance) {
      auto* here = static_cast<RESinstance*>(in);
      DEVstampQuad(here->slots, here->conductance);
    }
  }
  return OK;
}

int RESpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return RESload(models, circuit);
}

void RESdropLoadTable(RESmodel* model) {
  std::free(model->loadTable);
  model->loadTable = nullptr;
  model->loadCount = 0;
  model->loadHead = nullptr;
  model->loadTail = nullptr;
}

void RESdestroy(ModelRecord** models) {
  if (models != nullptr) {
    for (ModelRecord* m = *models; m != nullptr; m = m->nextModel) RESdropLoadTable(static_cast<RESmodel*>(m));
  }
  DEVdestroyList(models);
}
