// Release of a prepared circuit's set-up state (the inverse of the task
// runner's preparation).
#include "kernel/circuit.h"

#include "kernel/errors.h"
#include "kernel/memory.h"

int CKTrelease(EngineCircuit* circuit) {
  if (circuit == nullptr) return OK;
  if ((circuit->flags & CKTFLAG_PREPARED) == 0) return OK;
  for (double*& state : circuit->states) state = static_cast<double*>(checked_free(state));
  const int rc = CKTunsetupPass(circuit);
  circuit->flags = static_cast<uint8_t>(circuit->flags & ~CKTFLAG_PREPARED);
  // The matrix and the six solution vectors are released by the matrix
  // layer when the task runner takes this routine over.
  return rc;
}
