// Behavioural source parameters, set-up (own branch, the equations its
// expression reads, found once here, and their element slots), unset-up,
// branch lookup on request and destroy.
#include "devices/general/asrc/asrcdefs.h"

#include "kernel/circuit.h"
#include "kernel/parsetree.h"
#include "kernel/stamp.h"

// Carries a behavioural source from its parsed expression to the matrix slots its loads write
// through. ASRCparam stores the expression and the form, which set-up needs, and set-up then
// resolves each variable to an equation number and asks for the elements. A voltage form gets its
// branch in set-up; a current form gets one only when ASRCfindBranch is asked, before or after
// set-up, and slotsMade decides which side adds the row. Unset-up drops the branch but leaves the
// slot arrays to the next set-up or to destroy.
int ASRCparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<ASRCinstance*>(instance);
  if (id != ASRC_VOLTAGE && id != ASRC_CURRENT) return ERR_BAD_PARAM;
  // The instance owns its expression: one given again replaces the old one.
  if (here->tree != nullptr && here->tree != value->tValue) TREEfree(here->tree);
  here->tree = value->tValue;
  // The latest id wins: a voltage expression followed by a current one leaves a current source.
  here->form = id == ASRC_VOLTAGE ? ASRC_FORM_VOLTAGE : ASRC_FORM_CURRENT;
  return OK;
}

int ASRCask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const ASRCinstance*>(instance);
  switch (id) {
    // The id of the other form reads null. The tree handed out still belongs to the instance.
    case ASRC_VOLTAGE: value->tValue = here->form == ASRC_FORM_VOLTAGE ? here->tree : nullptr; return OK;
    case ASRC_CURRENT: value->tValue = here->form == ASRC_FORM_CURRENT ? here->tree : nullptr; return OK;
    case ASRC_POS_NODE:
    case ASRC_NEG_NODE: {
      // The two ids are consecutive, so 3 picks terminal 0 (src+) and 4 picks terminal 1 (src-).
      const int number = here->terminals[id - ASRC_POS_NODE];
      value->iValue = number;
      value->nValue = CKTnodeByNumber(circuit, number);
      return OK;
    }
    case ASRC_OUTPUT_VOLTAGE: value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]); return OK;
    case ASRC_OUTPUT_CURRENT: value->rValue = DEVvalue(circuit->solution, here->branch); return OK;
    default: return ERR_BAD_PARAM;
  }
}

namespace {

// The branch row of a current-form source that another device reads the
// current of: branch current - value = 0, linearised like the value.
[[nodiscard]] int currentBranchSlots(SparseMatrix* matrix, ASRCinstance* here) {
  if (here->form != ASRC_FORM_CURRENT || here->branch == 0) return OK;
  if (const int rc = DEVelement(matrix, &here->branchBranch, here->branch, here->branch)) return rc;
  for (int k = 0; k < here->slotCount; ++k) {
    ASRCvariableSlots& s = here->slots[k];
    // Column 0 has nothing to stamp, and a slot already made is kept.
    if (s.column == 0 || s.branchRow != nullptr) continue;
    if (const int rc = DEVelement(matrix, &s.branchRow, here->branch, s.column)) return rc;
  }
  return OK;
}

// Clearing the pointers and the count keeps a later set-up or destroy from freeing the arrays
// twice.
void freeSlots(ASRCinstance* here) {
  checked_free(here->slots);
  here->slots = nullptr;
  here->slotCount = 0;
  checked_free(here->smallSignal);
  here->smallSignal = nullptr;
}

[[nodiscard]] int setupInstance(SparseMatrix* matrix, EngineCircuit* circuit, ASRCinstance* here) {
  // Unset-up does not free the arrays, so a repeated set-up must release the old ones before
  // allocating.
  freeSlots(here);
  here->slotsMade = false;
  here->branchBranch = nullptr;
  const int pos = here->terminals[0];
  const int neg = here->terminals[1];
  if (here->form == ASRC_FORM_VOLTAGE) {
    if (const int rc = DEVmakeBranchEquation(circuit, here, &here->branch)) return rc;
    const int k = here->branch;
    if (const int rc = DEVelement(matrix, &here->unit[0], pos, k)) return rc;
    if (const int rc = DEVelement(matrix, &here->unit[1], neg, k)) return rc;
    if (const int rc = DEVelement(matrix, &here->unit[2], k, neg)) return rc;
    if (const int rc = DEVelement(matrix, &here->unit[3], k, pos)) return rc;
  }
  if (here->tree == nullptr) return ERR_BAD_VALUE;
  const ParseTree* tree = here->tree;
  const int n = tree->numVars;
  // The value and every derivative, kept from the small-signal load.
  here->smallSignal = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(n + 1)));
  // One more than the variable count: with three variables, entries 0 to 2 hold the derivatives
  // and entry 3 the value.
  if (here->smallSignal == nullptr) return ERR_NO_MEMORY;
  if (n > 0) {
    const std::size_t bytes = sizeof(ASRCvariableSlots) * static_cast<std::size_t>(n);
    here->slots = static_cast<ASRCvariableSlots*>(checked_alloc(bytes));
    if (here->slots == nullptr) return ERR_NO_MEMORY;
  }
  // The evaluation compares this count with the tree's and refuses a mismatch, so it is set only
  // once both arrays exist.
  here->slotCount = n;
  for (int k = 0; k < n; ++k) {
    ASRCvariableSlots& s = here->slots[k];
    // The null pointers matter: the stamps and currentBranchSlots test branchRow to see whether
    // the element exists.
    s = ASRCvariableSlots{};
    const int kind = tree->varTypes[k];
    if (kind == TREE_VAR_SPECIAL) continue;
    if (kind == TREE_VAR_NODE) {
      s.column = tree->vars[k].node != nullptr ? tree->vars[k].node->number : 0;
    } else if (kind == TREE_VAR_BRANCH) {
      // The controlling branch is found here once; every evaluation reads
      // the equation number kept in the slot.
      if (const int rc = DEVcontrollingBranch(circuit, here, tree->vars[k].name, &s.column)) return rc;
      here->lastControlBranch = s.column;
    } else {
      continue;
    }
    if (here->form == ASRC_FORM_VOLTAGE) {
      if (const int rc = DEVelement(matrix, &s.branchRow, here->branch, s.column)) return rc;
    } else if (here->form == ASRC_FORM_CURRENT) {
      if (const int rc = DEVelement(matrix, &s.posRow, pos, s.column)) return rc;
      if (const int rc = DEVelement(matrix, &s.negRow, neg, s.column)) return rc;
    } else {
      return ERR_BAD_PARAM;
    }
  }
  // Picks up a branch requested before this point, when slotsMade was still false and
  // ASRCfindBranch left the row alone.
  if (const int rc = currentBranchSlots(matrix, here)) return rc;
  here->slotsMade = true;
  return OK;
}

}  // namespace

int ASRCsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<ASRCinstance>(models, [&](ASRCinstance* here) -> int {
    return setupInstance(matrix, circuit, here);
  });
}

int ASRCunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<ASRCinstance>(models, [circuit](ASRCinstance* here) -> int {
    DEVremoveBranchEquation(circuit, &here->branch);
    // A branch requested before the next set-up then makes no elements from the old slots; that
    // set-up adds them.
    here->slotsMade = false;
    here->branchBranch = nullptr;
    return OK;
  });
}

int ASRCfindBranch(EngineCircuit* circuit, ModelRecord* models, const char* name) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    for (InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance) {
      // Compares pointers, not text, so the caller must pass the same stored name string the
      // instance holds.
      if (in->name != name) continue;
      auto* here = static_cast<ASRCinstance*>(in);
      // Read before the request, which may fill in the branch; afterwards a new equation could not
      // be told from an old one.
      const bool fresh = here->branch == 0;
      const int branch = DEVbranchOnRequest(circuit, here, &here->branch);
      // A current form asked for its current after its set-up gets the
      // branch row now, so the new equation is never an empty row.
      if (branch != 0 && fresh && here->slotsMade) {
        if (const int rc = currentBranchSlots(circuit->matrix, here)) {
          // The return value is an equation number with 0 for none, so the error code travels
          // through this global.
          gDEVfindBranchError = rc;
          return 0;
        }
      }
      return branch;
    }
  }
  return 0;
}

void ASRCdestroy(ModelRecord** models) {
  DEVdestroyList(models, [](InstanceRecord* in) {
    auto* here = static_cast<ASRCinstance*>(in);
    freeSlots(here);
    // Ownership taken in ASRCparam ends here, so a tree pointer obtained from ASRCask must not be
    // used afterwards.
    TREEfree(here->tree);
    here->tree = nullptr;
  });
}
