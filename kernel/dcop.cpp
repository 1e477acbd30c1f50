// Operating point with gmin stepping and source stepping.
#include "kernel/dcop.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "analysis/bridge/engine_hooks.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/newton.h"

namespace {

// Puts the stepping state back however the stepping ends (an exception from
// a device included): no diagonal gmin, the caller's bypass, full sources.
class SteppingGuard {
 public:
  explicit SteppingGuard(EngineCircuit* circuit) : circuit_(circuit), bypass_(circuit->bypass) {}
  ~SteppingGuard() {
    circuit_->diagGmin = 0.0;
    circuit_->bypass = bypass_;
    circuit_->sourceFactor = 1.0;
  }
  SteppingGuard(const SteppingGuard&) = delete;
  SteppingGuard& operator=(const SteppingGuard&) = delete;
  int savedBypass() const { return bypass_; }

 private:
  EngineCircuit* circuit_;
  int bypass_;
};

// Every mode word set here keeps the circuit's RUN_UIC bit.
void setMode(EngineCircuit* circuit, int mode) { circuit->mode = (circuit->mode & RUN_UIC) | mode; }

void status(EngineCircuit* circuit, const char* text) { PostStatusText(text, circuit->currentJob); }

void swapStates(EngineCircuit* circuit, int a, int b) {
  // Only vectors that exist take part (a circuit without states has none).
  if (circuit->states[a] != nullptr && circuit->states[b] != nullptr) {
    std::swap(circuit->states[a], circuit->states[b]);
  }
}

}  // namespace

void CKTsaveOpValues(EngineCircuit* circuit) {
  circuit->flags |= CKTFLAG_CONDITIONS;
  for (CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
    node->opValue = circuit->solution[node->number];
    node->flags |= NODEFLAG_OPVALUE;
  }
}

int CKTgminStepping(EngineCircuit* circuit, int firstMode, int continueMode, int limit) {
  // The attempts copy the solution into the spare vectors before iterating.
  if (const int error = NIready(circuit)) return error;
  SteppingGuard guard(circuit);
  CKTprintMessage(MSG_NOTE, "starting Gmin stepping");
  status(circuit, "Gmin Stepping");

  double decades = 6.0;  // decades above gmin of the next attempt's conductance
  double stepSize = 1.0;  // decades per successful attempt
  int succeeded = 0;
  int consecutive = 0;
  int lastTroubleNode = 0;
  const int size = MATsize(circuit->matrix);
  const std::size_t stateBytes = static_cast<std::size_t>(circuit->stateCount) * sizeof(double);

  for (int attempt = 0; attempt <= circuit->gminSteps; ++attempt) {
    decades -= stepSize;
    circuit->diagGmin = std::pow(10.0, decades) * circuit->gmin;

    int progress = static_cast<int>((1.0 - decades / 6.0) * 100.0);
    if (progress < 0) progress = 0;
    SetStatusProgress(progress);

    // Starting values of this attempt: states into vector 1, solution into
    // the spare vector.
    circuit->nonConvergence = 1;
    if (stateBytes != 0 && circuit->states[0] != nullptr && circuit->states[1] != nullptr) {
      std::memcpy(circuit->states[1], circuit->states[0], stateBytes);
    }
    for (int i = 0; i <= size; ++i) circuit->spare[i] = circuit->solution[i];

    const int result = NInewton(circuit, limit);
    if (result == ERR_ITERATION_LIMIT) {
      lastTroubleNode = circuit->troubleNode;
      if (!succeeded) {
        // Not even the first conductance helped: start again from a larger one.
        setMode(circuit, firstMode);
        decades += stepSize + 2.0;
      } else {
        // Back off to a quarter step from the last good conductance, starting
        // from the values that attempt started from.
        decades += 1.25 * stepSize;
        stepSize /= 4.0;
        consecutive = 0;
        circuit->bypass = 0;
        std::swap(circuit->solution, circuit->ispare);
        swapStates(circuit, 0, 2);
        setMode(circuit, continueMode);
      }
      continue;
    }
    if (result != OK) return result;  // the guard clears the gmin and restores bypass

    setMode(circuit, continueMode);
    circuit->bypass = guard.savedBypass();
    // Keep this attempt's starting values as the ones to return to.
    std::swap(circuit->spare, circuit->ispare);
    swapStates(circuit, 1, 2);
    status(circuit, "Successful Gmin step");
    succeeded = 1;
    if (++consecutive >= 4) stepSize *= 2.0;
    if (decades <= 0.0) break;
  }

  circuit->diagGmin = 0.0;
  circuit->bypass = guard.savedBypass();
  const int result = NInewton(circuit, limit);
  if (result == OK) {
    CKTprintMessage(MSG_NOTE, "Gmin stepping done");
    status(circuit, "Gmin stepping done");
    return OK;
  }
  if (result == ERR_STOP) return ERR_STOP;
  CKTprintMessage(MSG_WARNING, "Gmin stepping failed");
  status(circuit, "Gmin stepping failed");
  std::printf("Non-convergence at node: %s\n", CKTnameOfNode(circuit, lastTroubleNode));
  std::fflush(stdout);
  return result;
}

int CKTsolveOp(EngineCircuit* circuit, int firstMode, int continueMode, int limit) {
  SteppingGuard guard(circuit);
  status(circuit, "Operating Point");
  setMode(circuit, firstMode);

  int result = (circuit->flags & CKTFLAG_NOOPITER) ? ERR_ITERATION_LIMIT : NInewton(circuit, limit);
  if (result != OK && result != ERR_ITERATION_LIMIT) return result;

  if (result != OK && circuit->gminSteps > 1) {
    result = CKTgminStepping(circuit, firstMode, continueMode, limit);
    if (result != OK && result != ERR_ITERATION_LIMIT) return result;
  }

  if (result != OK) {
    if (circuit->sourceSteps <= 1) return result;
    setMode(circuit, firstMode);
    CKTprintMessage(MSG_NOTE, "starting source stepping");
    status(circuit, "Source stepping");
    for (int i = 0; i <= circuit->sourceSteps; ++i) {
      circuit->sourceFactor = static_cast<double>(i) / circuit->sourceSteps;
      result = NInewton(circuit, limit);
      setMode(circuit, continueMode);
      if (result == ERR_STOP) return ERR_STOP;
      if (result != OK) {
        circuit->sourceFactor = 1.0;
        CKTprintMessage(MSG_WARNING, "Source stepping failed");
        status(circuit, "Source stepping failed");
        return result;
      }
      status(circuit, "Successful source step");
    }
    CKTprintMessage(MSG_NOTE, "Source stepping done");
    status(circuit, "Source stepping done");
    circuit->sourceFactor = 1.0;
  }

  CKTsaveOpValues(circuit);
  return OK;
}
