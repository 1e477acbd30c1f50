// CCVS set-up (own branch, controlling branch lookup), unsetup, branch
// lookup on request, load for every analysis and destroy.
#include "devices/general/ccvs/ccvsdefs.h"

#include "kernel/circuit.h"

// Gives each source its own branch equation and stamps it. CCVSsetup makes the branch, finds the
// controlling one and obtains the matrix elements that CCVSload later adds to, so it must run
// first; CCVSunsetup removes the branch equation. CCVSfindBranch lets a device that names this
// source obtain its branch, through the same branch field that set-up fills.
int CCVSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<CCVSinstance>(models, [&](CCVSinstance* here) -> int {
    if (const int rc = DEVmakeBranchEquation(circuit, here, &here->branch)) return rc;
    if (const int rc = DEVcontrollingBranch(circuit, here, here->controlName, &here->controlBranch)) return rc;
    const int k = here->branch;
    if (const int rc = DEVmakeBranch(matrix, &here->out, here->terminals[0], here->terminals[1], k)) return rc;
    return DEVelement(matrix, &here->branchControl, k, here->controlBranch);
  });
}

int CCVSunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<CCVSinstance>(models, [&](CCVSinstance* here) -> int {
    DEVremoveBranchEquation(circuit, &here->branch);
    return OK;
  });
}

int CCVSfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    for (InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance) {
      // If the record holds a plain character pointer like the argument, this compares addresses,
      // and an equal copy of the text would not match.
      if (in->name != name) continue;
      auto* here = static_cast<CCVSinstance*>(in);
      return DEVbranchOnRequest(circuit, here, &here->branch);
    }
  }
  // Zero means that no instance here has the name.
  return 0;
}

// Branch row: V(H+) - V(H-) - gain x I(control) = 0.
int CCVSload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<CCVSinstance>(models, [](CCVSinstance* here) -> int {
    // With a gain of 100 ohm and 2 mA in the controlling branch, the finished row forces 0.2 V
    // across the output.
    DEVstampBranch(here->out);
    *here->branchControl -= here->gain;
    return OK;
  });
}

int CCVSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return CCVSload(models, circuit);
}

void CCVSdestroy(ModelRecord** models) { DEVdestroyList(models); }
