// Current source temperature pass, loads (DC and transient, small-signal),
// accept-pass breakpoints and destroy.
#include "devices/general/isrc/isrcdefs.h"

#include "kernel/circuit.h"

int ISRCtemp(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<ISRCinstance>(models, [](ISRCinstance* here) -> int {
    SRCtemperature(&here->src, here->name, "Source %s has no DC value, transient time 0 value used",
                   "Source %s has no value, DC 0 assumed\n");
    return OK;
  });
}

int ISRCload(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<ISRCinstance>(models, [&](ISRCinstance* here) -> int {
    const double value = SRCloadValue(here->src, circuit, kCurrentSffmTwoPi, true);
    circuit->rhs[here->terminals[0]] -= value;
    circuit->rhs[here->terminals[1]] += value;
    return OK;
  });
}

int ISRCacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<ISRCinstance>(models, [&](ISRCinstance* here) -> int {
    circuit->rhs[here->terminals[0]] -= here->src.acReal;
    circuit->rhs[here->terminals[1]] += here->src.acReal;
    circuit->irhs[here->terminals[0]] -= here->src.acImag;
    circuit->irhs[here->terminals[1]] += here->src.acImag;
    return OK;
  });
}

int ISRCaccept(EngineCircuit* circuit, ModelRecord* models) {
  return DEVforEach<ISRCinstance>(models, [&](ISRCinstance* here) { return SRCbreakpoints(here->src, circuit); });
}

void ISRCdestroy(ModelRecord** models) {
  DEVdestroyList(models, [](InstanceRecord* in) { SRCfreeFunction(&static_cast<ISRCinstance*>(in)->src); });
}
