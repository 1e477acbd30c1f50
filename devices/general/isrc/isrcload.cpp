// Current source temperature pass, loads (DC and transient, small-signal),
// accept-pass breakpoints and destroy.
#include "devices/general/isrc/isrcdefs.h"

#include <algorithm>

#include "kernel/circuit.h"
#include "kernel/matrix.h"

namespace {

// Adds to a right-hand-side entry. The current source makes no matrix
// element of its own, so a node that only current sources touch has no
// equation (the solution vectors stop short of it); its entry is skipped
// rather than written past the vector.
void addAt(const EngineCircuit* circuit, double* vector, int node, double value) {
  if (node <= 0 || node > MATsize(circuit->matrix)) return;
  vector[node] += value;
}

}  // namespace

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
    addAt(circuit, circuit->rhs, here->terminals[0], -value);
    addAt(circuit, circuit->rhs, here->terminals[1], value);
    return OK;
  });
}

int ISRCacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<ISRCinstance>(models, [&](ISRCinstance* here) -> int {
    addAt(circuit, circuit->rhs, here->terminals[0], -here->src.acReal);
    addAt(circuit, circuit->rhs, here->terminals[1], here->src.acReal);
    addAt(circuit, circuit->irhs, here->terminals[0], -here->src.acImag);
    addAt(circuit, circuit->irhs, here->terminals[1], here->src.acImag);
    return OK;
  });
}

// A sine limits the step as a voltage source's does, to the tolerance of a
// current.
int ISRCtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  return DEVforEach<ISRCinstance>(models, [&](ISRCinstance* here) -> int {
    *timeStep = std::min(*timeStep, SRCstepLimit(here->src, circuit, circuit->abstol));
    return OK;
  });
}

int ISRCaccept(EngineCircuit* circuit, ModelRecord* models) {
  return DEVforEach<ISRCinstance>(models, [&](ISRCinstance* here) { return SRCbreakpoints(here->src, circuit, here->name); });
}

void ISRCdestroy(ModelRecord** models) {
  DEVdestroyList(models, [](InstanceRecord* in) { SRCfreeFunction(&static_cast<ISRCinstance*>(in)->src); });
}
