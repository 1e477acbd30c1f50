// Helpers that Newton iteration (kernel/newton.cpp) and the answer checks
// of its points (kernel/answer_check.cpp) share, and nothing else uses.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/circuit.h"

// Defined in kernel/newton.cpp.

// A circuit that was never prepared has no matrix or vectors to work on.
[[nodiscard]] int checkPrepared(EngineCircuit* circuit);

// The kinds of equations 1..size as the node list gives them (see
// kernel/newton.cpp); null when memory runs out.
const uint8_t* equation_kinds(EngineCircuit* circuit, int size, int* count);

// At the start of a Newton call or an AC point: whether the matrix was made
// again for the usual order (see kernel/newton.cpp).
bool retryUsualOrder(EngineCircuit* circuit);
// Counts an ordering (its code `error`) that fell back to the equilibrated
// values.
void countOrdering(EngineCircuit* circuit, bool fellBack, int error);
// After the orderings of a call that `retried` the usual order: counts the
// usual order taken up again, and sets when the next retry is due.
void settleRetry(EngineCircuit* circuit, bool retried, bool fellBack, int error);

// Runs an ordering (`order()`, its code returned) and tells whether it fell
// back to the equilibrated values (it sets SOLVER_FALLBACK_ORDER then),
// the flag left set where an earlier ordering had set it.
template <class Order>
int orderNotingFallback(EngineCircuit* circuit, Order order, bool* fellBack) {
  const int before = circuit->solverFlags & SOLVER_FALLBACK_ORDER;
  circuit->solverFlags &= ~SOLVER_FALLBACK_ORDER;
  const int error = order();
  *fellBack = (circuit->solverFlags & SOLVER_FALLBACK_ORDER) != 0;
  circuit->solverFlags |= before;
  return error;
}

// Defined in kernel/answer_check.cpp.

// The rounding floor of a time point's node voltages. A part of the circuit
// tied to the rest, or to ground, only through very high impedances (a
// transformer winding kept from floating by 1 Gohm) has its potential fixed
// by currents of nanoamperes, while the capacitors' companion currents that
// meet in its equations run to hundreds of amperes: adding the devices'
// currents into those equations rounds them by some 1e-13 A, which moves that
// potential by 1e-4 V from one iteration to the next, and by more the shorter
// the step. No iterate can settle closer than that, and cutting the step only
// makes it worse. Once the node that fails the test keeps moving by about as
// much as in the iteration before, with no junction limited, each further
// iteration works out how far the rounding of its equations can move each
// node: the rounding of every equation, eps times the magnitudes summed in
// it (the right-hand side and each matrix element times its voltage), solved
// through the same factors.
// A node then counts as converged when it moved by less than its tolerance
// plus a few times that floor.
struct LoadedEntry {
  int row;
  int column;
  double value;
};

struct FloorBuffers {
  std::vector<LoadedEntry> entries;   // the loaded matrix's nonzero elements
  std::vector<unsigned char> marks;   // every row
  std::vector<double> rhs;            // the loaded right-hand side
  std::vector<double> floor;          // per equation, the floor
  // The refinement's residual, what is summed in it, its correction, and
  // per equation whether it is a branch current's.
  std::vector<long double> residual;
  std::vector<double> magnitude;
  std::vector<double> correction;
  std::vector<unsigned char> branch;
  std::vector<double> voltageSum, currentSum;
};

FloorBuffers& floorBuffers();
// Keeps the loaded matrix and right-hand side, before factorisation.
bool keepLoaded(EngineCircuit* circuit, FloorBuffers& b);
// The floor of each equation for the solved iterate in circuit->rhs.
int computeFloor(EngineCircuit* circuit, FloorBuffers& b);
// Refines the solved iterate in circuit->rhs on the kept equations.
bool refineSolve(EngineCircuit* circuit, FloorBuffers& b);
