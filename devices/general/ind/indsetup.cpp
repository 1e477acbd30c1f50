// Inductor set-up (branch equation kept across set-ups, element slots, two
// state entries), unsetup, initial conditions and destroy.
#include "devices/general/ind/inddefs.h"

#include "kernel/circuit.h"

int INDsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    if (const int rc = DEVmakeBranchEquation(circuit, here, &here->branch)) return rc;
    const int k = here->branch;
    if (const int rc = DEVmakeBranch(matrix, &here->slots, here->terminals[0], here->terminals[1], k)) return rc;
    if (const int rc = DEVelement(matrix, &here->branchBranch, k, k)) return rc;
    if (stateCount != nullptr) {
      here->stateOffset = *stateCount;
      *stateCount += 2;
    }
    return OK;
  });
}

int INDunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    DEVremoveBranchEquation(circuit, &here->branch);
    return OK;
  });
}

// The right-hand side holds the initial conditions while this pass runs.
int INDgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    if (!(here->given & IND_GIVEN_IC)) here->initialCurrent = DEVvalue(circuit->rhs, here->branch);
    return OK;
  });
}

void INDdestroy(ModelRecord** models) { DEVdestroyList(models); }
