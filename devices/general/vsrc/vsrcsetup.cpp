// Voltage source set-up: the branch-current equation (also made on request
// of a current-controlled device), its element slots, the temperature pass.
#include "devices/general/vsrc/vsrcdefs.h"

#include "kernel/circuit.h"

namespace {

// The branch equation has to come first: DEVmakeBranch places its slots by the number that the
// first call leaves in here->branch. If that call returns nonzero, the code goes straight back to
// the caller and no slot is requested for this source.
int setupOne(SparseMatrix* matrix, EngineCircuit* circuit, VSRCinstance* here) {
  if (const int rc = DEVmakeBranchEquation(circuit, here, &here->branch)) return rc;
  return DEVmakeBranch(matrix, &here->slots, here->terminals[0], here->terminals[1], here->branch);
}

}  // namespace

int VSRCsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) { return setupOne(matrix, circuit, here); });
}

int VSRCpzSetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) -> int {
    if (const int rc = setupOne(matrix, circuit, here)) return rc;
    // This asks for the diagonal element of the branch row, which plain VSRCsetup does not
    // request. Both its indices are the branch number, so it has to follow setupOne.
    return DEVelement(matrix, &here->branchBranch, here->branch, here->branch);
  });
}

int VSRCunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<VSRCinstance>(models, [&](VSRCinstance* here) -> int {
    DEVremoveBranchEquation(circuit, &here->branch);
    return OK;
  });
}

int VSRCfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    for (InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance) {
      // The first match ends the search through all models, so a second instance of the same name
      // would not be reached.
      if (in->name != name) continue;
      auto* here = static_cast<VSRCinstance*>(in);
      return DEVbranchOnRequest(circuit, here, &here->branch);
    }
  }
  return 0;
}

int VSRCtemp(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<VSRCinstance>(models, [](VSRCinstance* here) -> int {
    SRCtemperature(&here->src, here->name, "%s: no DC value, transient time 0 value used",
                   "%s: has no value, DC 0 assumed");
    return OK;
  });
}

void VSRCdestroy(ModelRecord** models) {
  // The callback hands over the function data held in each source.
  DEVdestroyList(models, [](InstanceRecord* in) { SRCfreeFunction(&static_cast<VSRCinstance*>(in)->src); });
}
