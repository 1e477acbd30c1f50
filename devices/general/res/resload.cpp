// Resistor loads: the real conductance stamp for DC, transient and AC (the
// AC matrix takes it as its real part) and for pole-zero analysis.
#include "devices/general/res/resdefs.h"

int RESload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<RESinstance>(models, [](RESinstance* here) -> int {
    DEVstampQuad(here->slots, here->conductance);
    return OK;
  });
}

int RESpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return RESload(models, circuit);
}

void RESdestroy(ModelRecord** models) { DEVdestroyList(models); }
