// Voltage source loads (DC and transient, small-signal, pole-zero) and the
// accept-pass breakpoints of its waveform.
#include "devices/general/vsrc/vsrcdefs.h"

#include <algorithm>

#include "kernel/circuit.h"

// Branch row: V(V+) - V(V-) = value.
int VSRCload(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) -> int {
    DEVstampBranch(here->slots);
    circuit->rhs[here->branch] += SRCloadValue(here->src, circuit, kVoltageSffmTwoPi, false);
    return OK;
  });
}

int VSRCacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) -> int {
    DEVstampBranch(here->slots);
    circuit->rhs[here->branch] += here->src.acReal;
    circuit->irhs[here->branch] += here->src.acImag;
    return OK;
  });
}

// The input source (the one with an AC value) carries no current: its branch
// row reads I = 0. Every other voltage source is a short.
int VSRCpzLoad(ModelRecord* models, EngineCircuit* /*circuit*/, const std::complex<double>* /*s*/) {
  return DEVforEach<VSRCinstance>(models, [](VSRCinstance* here) -> int {
    if (here->src.given & SRC_GIVEN_AC) {
      *here->slots.ak += 1.0;
      *here->slots.bk -= 1.0;
      if (here->branchBranch != nullptr) *here->branchBranch += 1.0;
      return OK;
    }
    DEVstampBranch(here->slots);
    return OK;
  });
}

int VSRCtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) -> int {
    *timeStep = std::min(*timeStep, SRCstepLimit(here->src, circuit, circuit->vntol));
    return OK;
  });
}

int VSRCaccept(EngineCircuit* circuit, ModelRecord* models) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) { return SRCbreakpoints(here->src, circuit, here->name); });
}
