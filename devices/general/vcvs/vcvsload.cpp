// VCVS set-up (branch equation, made on request of a controlled device too),
// load for every analysis (the stamp is linear and real) and destroy.
#include "devices/general/vcvs/vcvsdefs.h"

#include "kernel/circuit.h"

int VCVSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<VCVSinstance>(models, [&](VCVSinstance* here) -> int {
    if (const int rc = DEVmakeBranchEquation(circuit, here, &here->branch)) return rc;
    const int k = here->branch;
    if (const int rc = DEVmakeBranch(matrix, &here->out, here->terminals[0], here->terminals[1], k)) return rc;
    if (const int rc = DEVelement(matrix, &here->contPos, k, here->terminals[2])) return rc;
    return DEVelement(matrix, &here->contNeg, k, here->terminals[3]);
  });
}

int VCVSunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<VCVSinstance>(models, [&](VCVSinstance* here) -> int {
    DEVremoveBranchEquation(circuit, &here->branch);
    return OK;
  });
}

int VCVSfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    for (InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance) {
      if (in->name != name) continue;
      auto* here = static_cast<VCVSinstance*>(in);
      return DEVbranchOnRequest(circuit, here, &here->branch);
    }
  }
  return 0;
}

// Branch row: V(V+) - V(V-) - gain (V(VC+) - V(VC-)) = 0.
int VCVSload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<VCVSinstance>(models, [](VCVSinstance* here) -> int {
    DEVstampBranch(here->out);
    // Controlling terminals on one node sense a voltage that is always 0:
    // the two stamps would only cancel, leaving their rounding.
    if (here->terminals[2] == here->terminals[3]) return OK;
    *here->contPos -= here->gain;
    *here->contNeg += here->gain;
    return OK;
  });
}

int VCVSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return VCVSload(models, circuit);
}

void VCVSdestroy(ModelRecord** models) { DEVdestroyList(models); }
