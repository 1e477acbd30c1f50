// Lossless line set-up (equations, history, element slots, defaults and the
// checks that keep 1 / z0 and nl / f finite), unsetup, temperature pass and
// destroy.
#include "devices/general/tra/tradefs.h"

#include <cstring>

#include "kernel/circuit.h"

namespace {

// Prepares lossless lines for analysis and takes them down again. Set-up gives each line its
// branch and internal equations, an empty history and its matrix slots, then fills in defaults and
// refuses values that would be divided by as zero. The temperature pass afterwards derives the
// delay and the conductance, which the load routines read, so it has to run between set-up and the
// first load. Unsetup gives back the equations but keeps the history, which the next set-up
// empties and reuses and which destroy frees.
constexpr int kFirstHistory = 5;  // entries of a new history

int makeEquation(EngineCircuit* circuit, const TRAinstance* here, const char* suffix, int* number) {
  // A non-zero number means the equation already exists, so repeating a set-up without an unsetup
  // does not add a second one.
  if (*number != 0) return OK;
  CircuitNode* node = nullptr;
  if (const int rc = CKTaddVoltageEq(circuit, &node, here->name, suffix)) return rc;
  if (node == nullptr) return ERR_NO_MEMORY;
  *number = node->number;
  return OK;
}

// Resetting the number to 0 lets makeEquation create the equation afresh at the next set-up, and
// turns a repeated removal into a no-op.
void removeEquation(EngineCircuit* circuit, int* number) {
  if (*number == 0) return;
  (void)CKTunlinkNode(circuit, *number);
  *number = 0;
}

// Needs the four equation numbers, so it must run after the makeEquation calls. The load routines
// write through these pointers without checking them; a new stamp there needs its entry in this
// table.
int makeSlots(SparseMatrix* matrix, TRAinstance* here) {
  const int p1 = here->terminals[0], n1 = here->terminals[1];
  const int p2 = here->terminals[2], n2 = here->terminals[3];
  const int b1 = here->branch1, b2 = here->branch2;
  const int i1 = here->internal1, i2 = here->internal2;
  struct Slot {
    double** slot;
    int row, column;
  };
  // Sixteen of these serve stampPorts; the other six (b1b2, b1n2, b1p2, b2b1, b2n1, b2p1) couple
  // one port to the other in the DC and AC loads.
  const Slot slots[] = {
      {&here->b1b2, b1, b2},     {&here->b1int1, b1, i1},   {&here->b1n1, b1, n1},   {&here->b1n2, b1, n2},
      {&here->b1p2, b1, p2},     {&here->b2b1, b2, b1},     {&here->b2int2, b2, i2}, {&here->b2n1, b2, n1},
      {&here->b2n2, b2, n2},     {&here->b2p1, b2, p1},     {&here->int1b1, i1, b1}, {&here->int1int1, i1, i1},
      {&here->int1p1, i1, p1},   {&here->int2b2, i2, b2},   {&here->int2int2, i2, i2}, {&here->int2p2, i2, p2},
      {&here->n1b1, n1, b1},     {&here->n2b2, n2, b2},     {&here->p1int1, p1, i1}, {&here->p1p1, p1, p1},
      {&here->p2int2, p2, i2},   {&here->p2p2, p2, p2},
  };
  for (const Slot& s : slots) {
    if (const int rc = DEVelement(matrix, s.slot, s.row, s.column)) return rc;
  }
  return OK;
}

// A fresh history of five entries, or the one of an earlier set-up emptied:
// a set-up never leaves the previous history behind.
int resetHistory(TRAinstance* here) {
  if (here->history == nullptr) {
    here->history = static_cast<TRAentry*>(checked_alloc(sizeof(TRAentry) * kFirstHistory));
    if (here->history == nullptr) return ERR_NO_MEMORY;
    // Kept as the highest valid index: five entries give a limit of 4.
    here->limit = kFirstHistory - 1;
  }
  // Clears limit + 1 entries rather than kFirstHistory, so the whole of a reused history is
  // emptied whatever its limit is by now.
  std::memset(here->history, 0, sizeof(TRAentry) * static_cast<std::size_t>(here->limit + 1));
  here->last = 0;
  return OK;
}

int setupOne(SparseMatrix* matrix, EngineCircuit* circuit, TRAinstance* here) {
  if (const int rc = makeEquation(circuit, here, "i1", &here->branch1)) return rc;
  if (const int rc = makeEquation(circuit, here, "i2", &here->branch2)) return rc;
  if (const int rc = makeEquation(circuit, here, "int1", &here->internal1)) return rc;
  if (const int rc = makeEquation(circuit, here, "int2", &here->internal2)) return rc;
  if (const int rc = resetHistory(here)) return rc;
  if (const int rc = makeSlots(matrix, here)) return rc;
  // Defaults depend on the given bits, not on the value, so an explicit 0 from the card is kept
  // and reaches the checks below.
  if (!(here->given & TRA_GIVEN_NL)) here->nl = 0.25;
  if (!(here->given & TRA_GIVEN_FREQ)) here->f = 1e9;
  if (!(here->toleranceGiven & TRA_GIVEN_REL)) here->rel = 1.0;
  if (!(here->toleranceGiven & TRA_GIVEN_ABS)) here->abs = 1.0;
  if (!(here->given & TRA_GIVEN_Z0)) {
    DEVmessage(MSG_FATAL, "%s: transmission line z0 must be given", here->name);
    return ERR_BAD_PARAM;
  }
  // The conductance is 1 / z0 and an untimed line's delay nl / f: either
  // would be infinite.
  if (here->z0 == 0.0) {
    DEVmessage(MSG_FATAL, "%s: transmission line z0 must not be zero", here->name);
    return ERR_BAD_PARAM;
  }
  // With td given, TRAtemp never divides by f, so a zero frequency is accepted in that case.
  if (!(here->given & TRA_GIVEN_TD) && here->f == 0.0) {
    DEVmessage(MSG_FATAL, "%s: transmission line frequency must not be zero without td", here->name);
    return ERR_BAD_PARAM;
  }
  return OK;
}

}  // namespace

int TRAsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<TRAinstance>(models, [&](TRAinstance* here) { return setupOne(matrix, circuit, here); });
}

// The element pointers keep their old values here; makeSlots has to run again before the next
// load.
int TRAunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<TRAinstance>(models, [&](TRAinstance* here) -> int {
    removeEquation(circuit, &here->branch1);
    removeEquation(circuit, &here->branch2);
    removeEquation(circuit, &here->internal1);
    removeEquation(circuit, &here->internal2);
    return OK;
  });
}

int TRAtemp(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<TRAinstance>(models, [](TRAinstance* here) -> int {
    // With both defaults the delay is 0.25 / 1e9 = 2.5e-10 s. The td bit stays clear, so a later
    // pass derives the delay again from the current nl and f.
    if (!(here->given & TRA_GIVEN_TD)) here->td = here->nl / here->f;
    // setupOne has already refused z0 = 0; a z0 of 50 gives 0.02.
    here->conductance = 1.0 / here->z0;
    return OK;
  });
}

void TRAdestroy(ModelRecord** models) {
  DEVdestroyList(models, [](InstanceRecord* in) {
    auto* here = static_cast<TRAinstance*>(in);
    // The history is an allocation of its own, held only through this pointer, so it is released
    // per instance as the list is destroyed.
    here->history = static_cast<TRAentry*>(checked_free(here->history));
  });
}
