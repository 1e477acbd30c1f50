// Newton iteration, the circuit load pass with nodeset/initial-condition
// forcing, the convergence test and the complex small-signal solve.
#include "kernel/newton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/answer_check.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

namespace {

// Forcing conductance used when the row also holds a branch-current entry:
// the forced equation must dominate the branch coupling left in the row.
constexpr double kForceScale = 1e10;

double elapsedSeconds() {
  if (gFrontEnd == nullptr || gFrontEnd->elapsed_seconds == nullptr) return 0.0;
  return gFrontEnd->elapsed_seconds();
}

void countIterations(EngineCircuit* circuit, int count) {
  if (circuit->stats != nullptr) circuit->stats->totalIterations += count;
}

// When the usual pivot order is tried again after it found no pivot and
// the order on the equilibrated values was tried in its place, or an AC
// point's answer check chose that order (SOLVER_FALLBACK_ORDER): at the
// next Newton call or AC point, then, each time it fails again, after twice
// as many calls, up to kMostCallsBetweenRetries (the interval is kept when
// it works again).
// The matrix is made again for it (NIrenewMatrix): the failed ordering and
// the fallback's leave their fill-in in the matrix, and every later
// ordering and factorisation works through it (a chain of 20 bipolar gates
// factored fourteen times as dearly for the rest of its operating point).
// The interval and the wait are the circuit's own (orderRetryInterval,
// orderRetryWait), so that no circuit inherits another's.

// At the start of a Newton call or an AC point: whether the matrix was made
// again for the usual order (the call's first iteration, or the point,
// then orders it).
bool retryUsualOrder(EngineCircuit* circuit) {
  if (!(circuit->solverFlags & SOLVER_FALLBACK_ORDER) || (circuit->solverFlags & SOLVER_REORDER_EACH)) return false;
  if (circuit->orderRetryWait > 0) {
    --circuit->orderRetryWait;
    return false;
  }
  if (NIrenewMatrix(circuit) != OK) return false;
  circuit->solverFlags &= ~SOLVER_FALLBACK_ORDER;
  return true;
}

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

// Counts an ordering (its code `error`) that fell back to the equilibrated
// values.
void countOrdering(EngineCircuit* circuit, bool fellBack, int error) {
  if (AnswerCheckCounts* counts = NIcheckCounts(circuit); counts != nullptr && fellBack && error == OK)
    ++counts->fallbackOrders;
}

// After the orderings of a call that `retried` the usual order (their last
// code `error`; `fellBack`: the order it ends with is a fallback): counts
// the usual order taken up again, and sets when the next retry is due.
void settleRetry(EngineCircuit* circuit, bool retried, bool fellBack, int error) {
  if (!retried) return;
  AnswerCheckCounts* counts = NIcheckCounts(circuit);
  if (counts != nullptr && !fellBack && error == OK) ++counts->usualOrderRegained;
  if (!fellBack) {
    // The interval stands: a usual order that fails again after it worked
    // (an AC sweep whose points take it and the fallback by turns) is
    // tried as often as one that kept failing, not at every other call.
    circuit->orderRetryWait = 0;
  } else {
    const int interval = std::max(circuit->orderRetryInterval, 1);
    circuit->orderRetryWait = interval;
    circuit->orderRetryInterval = std::min(2 * interval, kMostCallsBetweenRetries);
  }
}

// Per equation number, the kinds of the nodes that have it: a voltage node,
// a branch current (both, should two nodes share a number).
enum : unsigned char { KIND_VOLTAGE = 1, KIND_BRANCH = 2 };

// The rows being forced in one pass and what their walk found.
struct ForcedRows {
  std::vector<unsigned char> kinds;      // [0..size]
  std::vector<unsigned char> forced;     // [0..size]: the row is forced
  std::vector<unsigned char> hasBranch;  // [0..size]: the row has an entry in a branch-current column
};

// Entries in voltage columns are cleared (the diagonal among them) and those
// in branch-current columns noted; a column no node has is left alone.
void clearForcedEntry(double* slot, int row, int column, void* context) {
  auto* rows = static_cast<ForcedRows*>(context);
  const unsigned char kind = column < static_cast<int>(rows->kinds.size()) ? rows->kinds[column] : 0;
  if (kind & KIND_BRANCH) rows->hasBranch[row] = 1;
  if (kind & KIND_VOLTAGE) {
    slot[0] = 0.0;
    slot[1] = 0.0;
  }
}

// Replaces the row of each listed node by "x[number] = value": the row's
// voltage couplings go, and when it keeps an entry in a branch-current column
// the forced equation is scaled by 1e10 so that it dominates that coupling.
// The rows are walked together, so forcing every node of a large circuit
// (the stored operating point of an earlier run) costs the rows' length, not
// the node count for each. Diagonals are looked up in the present matrix
// every time: a pointer stored in a node by an earlier set-up may belong to a
// matrix that no longer exists. A node without an equation (nor vector
// entry) is skipped.
[[nodiscard]] int forceNodes(EngineCircuit* circuit, const std::vector<std::pair<CircuitNode*, double>>& nodes) {
  if (nodes.empty()) return OK;
  SparseMatrix* matrix = circuit->matrix;
  const int size = MATsize(matrix);
  try {
    ForcedRows rows;
    rows.kinds.assign(static_cast<std::size_t>(size) + 1, 0);
    rows.forced.assign(rows.kinds.size(), 0);
    rows.hasBranch.assign(rows.kinds.size(), 0);
    for (CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
      if (node->number > 0 && node->number <= size)
        rows.kinds[node->number] |= node->kind == NODE_CURRENT ? KIND_BRANCH : KIND_VOLTAGE;
    }
    for (const auto& [node, value] : nodes) {
      const int n = node->number;
      if (n > size) continue;
      double* diagonal = MATfindElement(matrix, n, n);
      if (diagonal == nullptr) {
        // The diagonal was never made in this matrix: make it, and let the
        // next factorisation choose a pivot order that knows it.
        diagonal = MATelement(matrix, n, n);
        if (diagonal == nullptr) return ERR_NO_MEMORY;
        circuit->solverFlags |= SOLVER_REORDER;
      }
      node->diagonal = diagonal;
      rows.forced[n] = 1;
    }
    MATvisitRows(matrix, rows.forced.data(), size + 1, clearForcedEntry, &rows);
    for (const auto& [node, value] : nodes) {
      const int n = node->number;
      if (n > size) continue;
      const double scale = rows.hasBranch[n] ? kForceScale : 1.0;
      circuit->rhs[n] = scale * value;
      static_cast<double*>(node->diagonal)[0] = scale;
    }
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return OK;
}

// Forces every node (ground aside) for which valueOf(node, &value) says so.
template <class ValueOf>
[[nodiscard]] int forceEach(EngineCircuit* circuit, ValueOf valueOf) {
  std::vector<std::pair<CircuitNode*, double>> nodes;
  try {
    for (CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
      double value;
      if (node->number != 0 && valueOf(node, &value)) nodes.emplace_back(node, value);
    }
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return forceNodes(circuit, nodes);
}

[[nodiscard]] int forceNodesets(EngineCircuit* circuit) {
  const bool keepOp = (circuit->optionFlags & OPTFLAG_KEEPOPINFO) != 0;
  return forceEach(circuit, [keepOp](const CircuitNode* node, double* value) {
    if (keepOp && (node->flags & NODEFLAG_OPVALUE)) {
      *value = node->opValue;
    } else if ((node->flags & NODEFLAG_NODESET) && node->kind != NODE_CURRENT) {
      // (A nodeset on a branch current would replace the branch's own
      // equation: see CKTsolveOp.)
      *value = node->nodeset;
    } else {
      return false;
    }
    return true;
  });
}

[[nodiscard]] int forceInitialConditions(EngineCircuit* circuit) {
  return forceEach(circuit, [](const CircuitNode* node, double* value) {
    *value = node->ic;
    return (node->flags & NODEFLAG_IC) != 0;
  });
}

// A circuit that was never prepared has no matrix or vectors to work on.
[[nodiscard]] int checkPrepared(EngineCircuit* circuit) {
  if (circuit->matrix != nullptr && circuit->rhs != nullptr && circuit->solution != nullptr &&
      circuit->spare != nullptr && circuit->irhs != nullptr && circuit->isolution != nullptr &&
      circuit->ispare != nullptr) {
    return OK;
  }
  engineErrorRoutine = "NInewton: circuit not set up";
  return ERR_DECOMPOSE;
}

}  // namespace

int NIready(EngineCircuit* circuit) {
  if (circuit->matrix == nullptr) return checkPrepared(circuit);
  if (circuit->solverFlags & SOLVER_UNSIZED) {
    if (const int error = nireinit(circuit)) return error;
  }
  return checkPrepared(circuit);
}

bool abort_requested(AnalysisJob* job) { return PollEngineInterrupt(job) == ERR_STOP; }

int CKTloadAll(EngineCircuit* circuit) {
  if (const int error = checkPrepared(circuit)) return error;
  const double start = elapsedSeconds();
  const int size = MATsize(circuit->matrix);
  for (int i = 0; i <= size; ++i) circuit->rhs[i] = 0.0;
  MATclear(circuit->matrix);

  if (const int error = CKTloadPass(circuit)) return error;

  // The node walks cost a cache miss per node of a large circuit on every
  // iteration: made only when some node may have something to force.
  if ((circuit->mode & MODE_DC) && (circuit->flags & (CKTFLAG_CONDITIONS | CKTFLAG_NODESETS))) {
    if (circuit->mode & (INIT_JUNCTION | INIT_FIX)) {
      if (const int error = forceNodesets(circuit)) return error;
    }
    if (!(circuit->mode & (RUN_DCSWEEP | RUN_UIC))) {
      if (const int error = forceInitialConditions(circuit)) return error;
    }
  }
  if (circuit->stats != nullptr) circuit->stats->loadTime += elapsedSeconds() - start;
  return OK;
}

namespace {

// The kinds of equations 1..size as the node list gives them (the i-th node
// after ground is equation i), kept in the circuit while the list and the
// size stay as they were: the convergence test then reads them in order
// instead of chasing a large circuit's node records. *count: the equations
// covered (fewer when the list is shorter). Null when memory runs out.
const uint8_t* equation_kinds(EngineCircuit* circuit, int size, int* count) {
  if (circuit->equationIsCurrent == nullptr || circuit->equationKindSize != size ||
      circuit->equationKindVersion != circuit->nodeListVersion) {
    circuit->equationIsCurrent = static_cast<uint8_t*>(checked_free(circuit->equationIsCurrent));
    auto* kinds = static_cast<uint8_t*>(checked_alloc(static_cast<std::size_t>(size) + 1));
    if (kinds == nullptr) return nullptr;
    int i = 1;
    for (CircuitNode* node = circuit->firstNode != nullptr ? circuit->firstNode->next : nullptr;
         i <= size && node != nullptr; ++i, node = node->next)
      kinds[i] = node->kind == NODE_CURRENT ? 1 : 0;
    circuit->equationIsCurrent = kinds;
    circuit->equationKindCount = i - 1;
    circuit->equationKindSize = size;
    circuit->equationKindVersion = circuit->nodeListVersion;
  }
  *count = circuit->equationKindCount;
  return circuit->equationIsCurrent;
}

}  // namespace

namespace {

// NIconverged, each node's tolerance raised by rounding[i] when rounding is
// given (see computeFloor).
int convergedWithin(EngineCircuit* circuit, const double* rounding) {
  const int size = MATsize(circuit->matrix);
  int count = 0;
  const uint8_t* isCurrent = equation_kinds(circuit, size, &count);
  // Without memory for the copy the list itself is walked.
  CircuitNode* node = circuit->firstNode != nullptr ? circuit->firstNode->next : nullptr;
  if (isCurrent == nullptr) {
    count = 0;
    for (CircuitNode* n = node; n != nullptr && count < size; n = n->next) ++count;
  }
  // Where both values lie below the normal range (the far end of a long
  // ladder is full of such voltages), reltol times them adds nothing to a
  // floor of ordinary size: the sum rounds to the floor itself. Taking the
  // floor there gives the same tolerance to the bit and spares a product of
  // subnormal numbers, which the processor handles in slow microcode.
  const auto floorAbsorbs = [&](double floor) {
    return circuit->reltol >= 0.0 && circuit->reltol <= 0x1p40 && floor >= 0x1p-900;
  };
  const bool voltageFloorAbsorbs = floorAbsorbs(circuit->vntol);
  const bool currentFloorAbsorbs = floorAbsorbs(circuit->abstol);
  bool withinRounding = rounding != nullptr;  // every node moved by no more than its rounding floor
  for (int i = 1; i <= count; ++i) {
    const double now = circuit->rhs[i];
    const double before = circuit->solution[i];
    bool current = false;
    if (isCurrent != nullptr) {
      current = isCurrent[i] != 0;
    } else {
      current = node->kind == NODE_CURRENT;
      node = node->next;
    }
    const double absolute = current ? circuit->abstol : circuit->vntol;
    // std::max, not std::fmax (a library call per equation): the two differ
    // only for a NaN, and a NaN iterate fails the test below either way.
    const double larger = std::max(std::fabs(now), std::fabs(before));
    const bool absorbed = larger < std::numeric_limits<double>::min() &&
                          (current ? currentFloorAbsorbs : voltageFloorAbsorbs);
    double tolerance = absorbed ? absolute : circuit->reltol * larger + absolute;
    if (rounding != nullptr) {
      tolerance += rounding[i];
      withinRounding = withinRounding && std::fabs(now - before) <= rounding[i];
    }
    // Written so that a NaN iterate fails the test instead of passing it.
    if (!(std::fabs(now - before) <= tolerance)) {
      circuit->troubleNode = i;
      circuit->troubleInstance = nullptr;
      return 1;
    }
  }
  int result = CKTconvTestPass(circuit);
  // A device whose currents still move where every node moved by no more
  // than the rounding of its equations: the arithmetic places the voltages
  // no closer, so no further iteration brings the currents closer either.
  if (result == 1 && withinRounding) {
    circuit->nonConvergence = 0;
    circuit->troubleInstance = nullptr;
    result = 0;
  }
  if (result != 0) circuit->troubleNode = 0;
  return result;
}

}  // namespace

int NIconverged(EngineCircuit* circuit) { return convergedWithin(circuit, nullptr); }

namespace {

// The transient time point whose attempts have already warned of a singular
// matrix: its step is cut and retried many times, and one warning per point
// says all there is to say.
struct WarnedPoint {
  const EngineCircuit* circuit = nullptr;
  int32_t acceptedPoints = -1;
  int32_t iterationStart = -1;
};
WarnedPoint gSingularWarned;  // the analysis thread's; one run at a time

bool firstWarningOfPoint(const EngineCircuit* circuit) {
  if (!(circuit->mode & RUN_TRAN) || !circuit->stats) return true;
  const WarnedPoint now{circuit, circuit->stats->acceptedPoints, circuit->stats->pointIterationStart};
  if (gSingularWarned.circuit == now.circuit && gSingularWarned.acceptedPoints == now.acceptedPoints &&
      gSingularWarned.iterationStart == now.iterationStart)
    return false;
  gSingularWarned = now;
  return true;
}

// Largest change of a node voltage in one Newton iteration once the
// operating point's plain Newton iteration has failed (volts): far beyond the
// voltages of the circuits that need it, far below where the exponentials of
// the junctions overflow.
constexpr double kMaxVoltageStep = 1e6;

// Looks at the new iterate (the right-hand side vector) beside the present
// solution. A node voltage that moved by more than kMaxVoltageStep, or any
// entry that is infinite, marks the call as having run away; with bounded
// steps such voltages are held within kMaxVoltageStep of the solution.
// False (and run away) when an entry is not a number: the loads at it would
// give no number either, so the iteration cannot converge. An infinite entry
// is kept: the next load may well be finite (the logarithm of a node that
// starts at 0 is -infinity at the first iterate only).
bool checkIterate(EngineCircuit* circuit) {
  const int size = MATsize(circuit->matrix);
  // Nearly always nothing to do: one pass over the two vectors says so.
  bool within = true;
  for (int i = 1; i <= size; ++i) {
    within &= std::fabs(circuit->rhs[i] - circuit->solution[i]) <= kMaxVoltageStep;
  }
  if (within) return true;
  const bool bounded = (circuit->solverFlags & SOLVER_BOUND_STEPS) != 0;
  const CircuitNode* node = circuit->firstNode != nullptr ? circuit->firstNode->next : nullptr;
  for (int i = 1; i <= size; ++i) {
    double& now = circuit->rhs[i];
    if (std::isnan(now)) {
      circuit->solverFlags |= SOLVER_RAN_AWAY;
      return false;
    }
    const bool voltage = node != nullptr && node->kind != NODE_CURRENT;
    if (node != nullptr) node = node->next;
    const double before = circuit->solution[i];
    if (!std::isfinite(now) || (voltage && !(std::fabs(now - before) <= kMaxVoltageStep))) {
      circuit->solverFlags |= SOLVER_RAN_AWAY;
    }
    if (!voltage || !bounded || !std::isfinite(before)) continue;
    if (now > before + kMaxVoltageStep) now = before + kMaxVoltageStep;
    if (now < before - kMaxVoltageStep) now = before - kMaxVoltageStep;
  }
  return true;
}

// A matrix loaded at voltages that have run far out of range in a DC
// iteration (junction conductances whose products overflow) says nothing
// about the circuit: its failure to factor is a Newton iteration that does
// not converge, from which the operating point goes on with bounded steps.
bool ranAwayInDc(const EngineCircuit* circuit) {
  return (circuit->solverFlags & SOLVER_RAN_AWAY) && (circuit->mode & MODE_DC);
}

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

FloorBuffers& floorBuffers() {
  static thread_local FloorBuffers buffers;
  return buffers;
}

void collectLoaded(double* slot, int row, int column, void* context) {
  if (slot[0] == 0.0) return;
  static_cast<std::vector<LoadedEntry>*>(context)->push_back({row, column, slot[0]});
}

// Keeps the loaded matrix and right-hand side, before factorisation. False
// when memory ran out (the iteration then goes on with the plain test).
bool keepLoaded(EngineCircuit* circuit, FloorBuffers& b) {
  const int size = MATsize(circuit->matrix);
  try {
    b.entries.clear();
    b.marks.assign(static_cast<std::size_t>(size) + 1, 1);
    b.rhs.assign(circuit->rhs, circuit->rhs + size + 1);
    MATvisitRows(circuit->matrix, b.marks.data(), size + 1, collectLoaded, &b.entries);
    b.floor.resize(static_cast<std::size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// How many times the estimated rounding a node's move may exceed its tolerance.
constexpr double kFloorFactor = 4.0;

// The floor of each equation for the solved iterate in circuit->rhs, from the
// kept equations and the factors still in the matrix.
int computeFloor(EngineCircuit* circuit, FloorBuffers& b) {
  const int size = MATsize(circuit->matrix);
  const double* x = circuit->rhs;
  for (int i = 0; i <= size; ++i) b.floor[i] = std::fabs(b.rhs[i]);
  for (const LoadedEntry& e : b.entries) {
    if (e.row <= 0 || e.row > size || e.column <= 0 || e.column > size) continue;
    b.floor[e.row] += std::fabs(e.value * x[e.column]);
  }
  constexpr double eps = std::numeric_limits<double>::epsilon();
  for (int i = 0; i <= size; ++i) b.floor[i] *= eps;
  b.floor[0] = 0.0;
  if (const int error = MATsolve(circuit->matrix, b.floor.data())) return error;
  for (int i = 0; i <= size; ++i) b.floor[i] = kFloorFactor * std::fabs(b.floor[i]);
  b.floor[0] = 0.0;
  return OK;
}

// Refines the solved iterate in circuit->rhs on the kept equations: the
// residual b - J x is summed in extended precision (each product exact to
// the double's rounding and the sum to eleven more bits), solved through the
// factors still in the matrix and added, for kSolveRefineRounds rounds at most
// or until every equation holds to the rounding of its own terms. A loop of
// controlled sources of gains to 1e9 whose usual pivot order leaves its
// unknowns off by their own size is solved to the last digits so, given a
// pivot order that is not unstable. The diagonal gmin of a stepping counts
// as the factorisation counts it. True when what is left is within the
// rounding (NIwithinRounding, with what the unknowns carry); false when not,
// or when memory runs out or the solve fails. The iterate is the last the
// rounds reached.
bool refineSolve(EngineCircuit* circuit, FloorBuffers& b) {
  const int size = MATsize(circuit->matrix);
  double* x = circuit->rhs;
  try {
    b.residual.resize(static_cast<std::size_t>(size) + 1);
    b.magnitude.resize(b.residual.size());
    b.correction.resize(b.residual.size());
    b.branch.resize(b.residual.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 1; i <= size; ++i) b.branch[i] = NIisBranchEquation(circuit, i) ? 1 : 0;
  // Per row, the sums of |J_ij| over the voltage and the current columns.
  try {
    b.voltageSum.assign(b.residual.size(), 0.0);
    b.currentSum.assign(b.residual.size(), 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const LoadedEntry& e : b.entries) {
    if (e.row <= 0 || e.row > size || e.column <= 0 || e.column > size) continue;
    const double value = e.row == e.column ? e.value + circuit->diagGmin : e.value;
    (b.branch[e.column] ? b.currentSum : b.voltageSum)[e.row] += std::fabs(value);
  }
  for (int round = 0;; ++round) {
    double largest[2];
    NIlargestByKind(circuit, x, largest);
    NIroundingScales(size, b.branch.data(), b.voltageSum.data(), b.currentSum.data(), largest);
    for (int i = 0; i <= size; ++i) {
      b.residual[i] = b.rhs[i];
      b.magnitude[i] = std::fabs(b.rhs[i]);
    }
    for (const LoadedEntry& e : b.entries) {
      if (e.row <= 0 || e.row > size || e.column <= 0 || e.column > size) continue;
      // The factorisation adds the diagonal gmin to every diagonal element.
      const double value = e.row == e.column ? e.value + circuit->diagGmin : e.value;
      const long double term = static_cast<long double>(value) * x[e.column];
      b.residual[e.row] -= term;
      b.magnitude[e.row] += std::fabs(static_cast<double>(term));
    }
    // Corrected while some equation misses the rounding of its own terms
    // and rounds remain: the rounding an unknown may carry (of the largest
    // of its kind) is no reason to leave an error the factors can take
    // out. What is left is then judged with it.
    bool own = true;
    for (int i = 1; i <= size && own; ++i) own = NIwithinRounding(static_cast<double>(b.residual[i]), b.magnitude[i]);
    if (own) return true;
    if (round == kSolveRefineRounds) {
      for (int i = 1; i <= size; ++i) {
        const double carried = b.magnitude[i] + b.voltageSum[i] * largest[0] + b.currentSum[i] * largest[1];
        if (!NIwithinRounding(static_cast<double>(b.residual[i]), carried)) return false;
      }
      return true;
    }
    b.correction[0] = 0.0;
    for (int i = 1; i <= size; ++i) b.correction[i] = static_cast<double>(b.residual[i]);
    if (MATsolve(circuit->matrix, b.correction.data()) != OK) return false;
    for (int i = 1; i <= size; ++i) x[i] += b.correction[i];
  }
}

// The arrays of a linear point's refinement.
struct PointRefinement {
  std::vector<long double> residual;
  std::vector<double> magnitude, correction, before, voltageSum, currentSum;
  std::vector<unsigned char> branch;
};

PointRefinement& pointRefinement() {
  static thread_local PointRefinement buffers;
  return buffers;
}

// Whether every row's residual lies within a unit roundoff of its terms
// (|b - A x|_i <= u (|b| + |A| |x|)_i), from the residual and magnitudes of
// `p`: the answer is then off by no more than the rounding of the stamps
// moves it, as the exact answer rounded to double is.
bool withinUnitRoundoff(const PointRefinement& p, int size) {
  constexpr long double u = std::numeric_limits<double>::epsilon() / 2.0;
  for (int i = 1; i <= size; ++i) {
    if (!(std::fabs(p.residual[i]) <= u * p.magnitude[i])) return false;
  }
  return true;
}

// Refines the point x on the equations the matrix's last refactorisation
// factored, as they were loaded, with right-hand side b: the residual is
// summed in extended precision and solved through the factors, the
// correction added. An elimination leaves its answer off by its condition
// times its backward error; summed beyond the double's rounding, the
// residual takes the answer on to the rounding of its own unknowns
// whatever the condition (while the condition times the unit roundoff is
// well below one). A point whose rows all hold to a unit roundoff of their
// terms is left to the bit: that costs one pass over the matrix. Else the
// rounds go on until the rows hold so, or the correction moves no unknown
// by more than a unit in the last place of its kind's rounding scale
// (NIroundingScales: an unknown of nothing, a source's current where none
// flows, is known to the rounding of the currents beside it, not to the
// last bit of zero), or it no longer halves from one round to the next
// (the factors can take no more out: it is not added, and where it grew,
// the one before it is taken back), or after kPointRefineRounds. Returns
// whether x moved; false too where the values as loaded are not kept,
// memory runs out or the solve fails.
bool refinePoint(EngineCircuit* circuit, double* x, const double* b) {
  SparseMatrix* matrix = circuit->matrix;
  const int size = MATsize(matrix);
  if (size <= 0) return false;
  PointRefinement& p = pointRefinement();
  const std::size_t length = static_cast<std::size_t>(size) + 1;
  try {
    p.residual.assign(length, 0.0L);
    p.magnitude.assign(length, 0.0);
    p.voltageSum.assign(length, 0.0);
    p.currentSum.assign(length, 0.0);
    p.branch.assign(length, 0);
    p.correction.resize(length);
    p.before.resize(length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int count = 0;
  const uint8_t* kinds = equation_kinds(circuit, size, &count);
  if (kinds != nullptr) std::copy(kinds + 1, kinds + std::min(size, count) + 1, p.branch.begin() + 1);
  struct Problem {
    EngineCircuit* circuit;
    SparseMatrix* matrix;
    int size;
    double* x;
    const double* b;
    PointRefinement& p;
    double scale[2] = {0.0, 0.0};  // the unknowns' rounding scales, by kind (made at the first correction)
    bool scaled = false;
    // The first round sums each row's entries by kind of column as well,
    // for the rounding scales.
    bool residual(int round) {
      return round == 0 ? MATloadedResidualExtended(matrix, x, b, p.residual.data(), p.magnitude.data(),
                                                    p.branch.data(), p.voltageSum.data(), p.currentSum.data())
                        : MATloadedResidualExtended(matrix, x, b, p.residual.data(), p.magnitude.data());
    }
    bool holds() const { return withinUnitRoundoff(p, size); }
    bool gaining() const { return true; }
    bool solveCorrection() {
      if (!scaled) {
        NIlargestByKind(circuit, x, scale);
        NIroundingScales(size, p.branch.data(), p.voltageSum.data(), p.currentSum.data(), scale);
        scaled = true;
      }
      p.correction[0] = 0.0;
      for (int i = 1; i <= size; ++i) p.correction[i] = static_cast<double>(p.residual[i]);
      return MATsolve(matrix, p.correction.data()) == OK;
    }
    // The largest share of its kind's scale the correction moves an
    // unknown by (not a number where the correction is none).
    double correctionSize() const {
      double step = 0.0;
      for (int i = 1; i <= size; ++i) {
        const double c = std::fabs(p.correction[i]);
        if (c == 0.0) continue;
        const double share = c / scale[p.branch[i]];
        if (!(share <= step)) step = std::isnan(share) ? HUGE_VAL : share;
      }
      return step;
    }
    void add() {
      std::copy(x + 1, x + size + 1, p.before.begin() + 1);
      for (int i = 1; i <= size; ++i) x[i] += p.correction[i];
    }
    void takeBack() { std::copy(p.before.begin() + 1, p.before.end(), x + 1); }
  } problem{circuit, matrix, size, x, b, p};
  return NIrefine(problem, kPointRefine).corrections > 0;
}

// How far the node that failed the test moved in this iteration.
void noteMove(const EngineCircuit* circuit, int* trouble, double* move) {
  const int size = MATsize(circuit->matrix);
  const int i = circuit->troubleNode;
  *trouble = i > 0 && i <= size ? i : 0;
  *move = *trouble ? std::fabs(circuit->rhs[i] - circuit->solution[i]) : 0.0;
}

// Share of its last move below which a node's move shows the iteration
// closing in on its solution.
constexpr double kContraction = 0.5;

// True when the node that failed the test moved by about as much as it did
// in the iteration before, when it failed too: an iteration closing in on
// its solution shrinks its moves at each step (quadratically near it), while
// the rounding of a nearly floating part moves it by the same amount again
// and again, however large that is beside the iterate (a secondary winding
// on 100 Gohm moves by volts at steps of nanoseconds).
bool notContracting(const EngineCircuit* circuit, int lastTrouble, double lastMove) {
  const int size = MATsize(circuit->matrix);
  const int i = circuit->troubleNode;
  if (i <= 0 || i > size || i != lastTrouble) return false;
  return std::fabs(circuit->rhs[i] - circuit->solution[i]) > kContraction * lastMove;
}

}  // namespace

static_assert(CHECK_ANALYSES == kAnalysisTypeCount, "the answer checks count every analysis type apart");

AnswerCheckCounts* NIcheckCounts(EngineCircuit* circuit) {
  if (circuit == nullptr || circuit->stats == nullptr) return nullptr;
  const int mode = circuit->mode;
  const int kind = (mode & RUN_TRAN)      ? CHECK_TRAN
                   : (mode & RUN_AC)      ? CHECK_AC
                   : (mode & RUN_DCSWEEP) ? CHECK_DC
                                          : CHECK_OP;
  int analysis = circuit->currentJob != nullptr ? circuit->currentJob->type : ANALYSIS_OPTIONS;
  if (analysis < 0 || analysis >= CHECK_ANALYSES) analysis = ANALYSIS_OPTIONS;
  return &circuit->stats->checks[analysis][kind];
}

void NIcountRung(EngineCircuit* circuit, int rung) {
  if (AnswerCheckCounts* counts = NIcheckCounts(circuit); counts != nullptr && rung >= 0 && rung < RUNG_KINDS)
    ++counts->rungs[rung];
}

bool NIwithinRounding(double residual, double magnitude) {
  constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
  return std::fabs(residual) <= kSolveRoundoffs * u * magnitude;
}

void NIroundingScales(int size, const unsigned char* branch, const double* voltageSum, const double* currentSum,
                      double largest[2]) {
  double current = largest[1];
  for (int i = 1; i <= size; ++i) {
    if (!branch[i]) current = std::max(current, voltageSum[i] * largest[0]);
  }
  double voltage = largest[0];
  for (int i = 1; i <= size; ++i) {
    if (branch[i]) voltage = std::max(voltage, currentSum[i] * current);
  }
  largest[0] = voltage;
  largest[1] = current;
}

bool NIisBranchEquation(EngineCircuit* circuit, int i) {
  int count = 0;
  const uint8_t* isCurrent = equation_kinds(circuit, MATsize(circuit->matrix), &count);
  return isCurrent != nullptr && i >= 1 && i <= count && isCurrent[i] != 0;
}

void NIlargestByKind(EngineCircuit* circuit, const double* x, double largest[2]) {
  const int size = MATsize(circuit->matrix);
  int count = 0;
  const uint8_t* isCurrent = equation_kinds(circuit, size, &count);
  largest[0] = largest[1] = 0.0;
  for (int i = 1; i <= size; ++i) {
    double& m = largest[isCurrent != nullptr && i <= count && isCurrent[i] != 0 ? 1 : 0];
    m = std::max(m, std::fabs(x[i]));
  }
}

int NInewton(EngineCircuit* circuit, int limit) {
  if ((circuit->mode & RUN_TRANOP) && (circuit->mode & RUN_UIC)) {
    std::swap(circuit->rhs, circuit->solution);
    return CKTloadAll(circuit);
  }
  if (const int error = NIready(circuit)) return error;

  int count = 0;
  int firstFloatPass = 0;  // the first INIT_FLOAT iteration after forcing never converges
  bool useFloor = false;   // test the nodes against their rounding floor from now on
  bool kept = false;       // this iteration's loaded equations are kept
  int lastTrouble = 0;     // the node that failed the last iteration's test, and by how much it moved
  double lastMove = 0.0;
  circuit->solverFlags &= ~SOLVER_RAN_AWAY;
  bool retried = retryUsualOrder(circuit);  // the matrix made again: its first ordering retries the usual order
  for (;;) {
    circuit->nonConvergence = 0;
    int error = CKTloadAll(circuit);
    ++count;
    if (error) {
      countIterations(circuit, count);
      return error;
    }
    if (!(circuit->solverFlags & SOLVER_PREORDERED)) {
      error = MATpreorder(circuit->matrix);
      if (error) {
        countIterations(circuit, count);
        return error;
      }
      circuit->solverFlags |= SOLVER_PREORDERED;
    }
    const bool refine = (circuit->solverFlags & SOLVER_REFINE) != 0;
    kept = (useFloor || refine) && keepLoaded(circuit, floorBuffers());
    if ((circuit->mode & INIT_JUNCTION) || ((circuit->mode & INIT_TRAN) && count == 1) ||
        (circuit->solverFlags & SOLVER_REORDER_EACH)) {
      circuit->solverFlags |= SOLVER_REORDER;
    }

    if (circuit->solverFlags & SOLVER_REORDER) {
      const double start = elapsedSeconds();
      bool fellBack = false;
      error = orderNotingFallback(circuit, [circuit] { return NIreorder(circuit); }, &fellBack);
      countOrdering(circuit, fellBack, error);
      settleRetry(circuit, retried, fellBack, error);
      retried = false;
      if (circuit->stats != nullptr) circuit->stats->reorderTime += elapsedSeconds() - start;
      if (error == ERR_SINGULAR && ranAwayInDc(circuit)) {
        countIterations(circuit, count);
        circuit->troubleNode = 0;
        return ERR_ITERATION_LIMIT;
      }
      if (error) {
        int column = 0, row = 0;
        MATsingularAt(circuit->matrix, &column, &row);
        const char* names[2] = {CKTnameOfNode(circuit, column), CKTnameOfNode(circuit, row)};
        if (firstWarningOfPoint(circuit)) (void)NItellVerdict(PointVerdict::kSingular, names);
        countIterations(circuit, count);
        return error;
      }
      circuit->solverFlags &= ~SOLVER_REORDER;
    } else {
      const double start = elapsedSeconds();
      error = MATfactor(circuit->matrix, circuit->pivtol, circuit->diagGmin);
      if (circuit->stats != nullptr) circuit->stats->factorTime += elapsedSeconds() - start;
      if (error == ERR_SINGULAR) {
        // The old pivot order no longer works: load afresh and reorder.
        circuit->solverFlags |= SOLVER_REORDER;
        continue;
      }
      if (error) {
        countIterations(circuit, count);
        return error;
      }
    }

    {
      const double start = elapsedSeconds();
      // A time step keeps the loaded right-hand side, in the spare vector:
      // the check of its last solve (NIsolveTimePoint) needs it beside the
      // loaded matrix.
      if ((circuit->mode & RUN_TRAN) || (circuit->solverFlags & SOLVER_KEEP_LOADED)) {
        error = MATsolveInto(circuit->matrix, circuit->rhs, circuit->spare);
        std::swap(circuit->rhs, circuit->spare);
      } else {
        error = MATsolve(circuit->matrix, circuit->rhs);
      }
      if (error == OK && refine && kept) (void)refineSolve(circuit, floorBuffers());
      if (circuit->stats != nullptr) circuit->stats->solveTime += elapsedSeconds() - start;
      if (error) {
        countIterations(circuit, count);
        return error;
      }
    }
    circuit->rhs[0] = 0.0;
    circuit->solution[0] = 0.0;

    if (count > limit) {
      countIterations(circuit, count);
      return ERR_ITERATION_LIMIT;
    }
    // The linearisation of a long chain of gain stages far from its solution
    // (every transistor of an inverter chain conducting at its first
    // iteration) multiplies the gains of the stages: the iterate reaches
    // 1e143 V after 150 stages and overflows after 300. Such an iterate is
    // noted; once plain Newton iteration has failed, the operating point
    // bounds each step (see checkIterate). An iterate that is not a number
    // is a Newton iteration that does not converge, from which the stepping
    // methods may go on.
    if (!checkIterate(circuit)) {
      countIterations(circuit, count);
      circuit->troubleNode = 0;
      return ERR_ITERATION_LIMIT;
    }

    // An iteration in which a device limited a junction, and the first one,
    // cannot be the converged one.
    if (circuit->nonConvergence != 0 || count == 1) {
      circuit->nonConvergence = 1;
    } else {
      const double* rounding = nullptr;
      if (kept && useFloor && computeFloor(circuit, floorBuffers()) == OK) rounding = floorBuffers().floor.data();
      circuit->nonConvergence = convergedWithin(circuit, rounding);
      // Nothing limited, yet the failing node keeps moving by as much again:
      // in a time step that is the rounding of a nearly floating part (an
      // iteration on its way shrinks its moves, and computing the floor at
      // every later iteration of every such point would cost a ring of
      // transistors a twentieth of its time).
      if (circuit->nonConvergence != 0 && count >= 3 && (circuit->mode & RUN_TRAN) &&
          notContracting(circuit, lastTrouble, lastMove))
        useFloor = true;
      if (circuit->nonConvergence != 0) noteMove(circuit, &lastTrouble, &lastMove);
    }

    const int mode = circuit->mode;
    if (mode & INIT_FLOAT) {
      if ((mode & MODE_DC) && (circuit->flags & CKTFLAG_NODESETS)) {
        if (firstFloatPass) circuit->nonConvergence = firstFloatPass;
        firstFloatPass = 0;
      }
      if (circuit->nonConvergence == 0) {
        countIterations(circuit, count);
        return OK;
      }
    } else if (mode & INIT_JUNCTION) {
      circuit->mode = CKTsetInitMode(mode, INIT_FIX);
      circuit->solverFlags |= SOLVER_REORDER;
    } else if (mode & INIT_FIX) {
      if (circuit->nonConvergence == 0) circuit->mode = CKTsetInitMode(mode, INIT_FLOAT);
      firstFloatPass = 1;
    } else if (mode & INIT_SMALLSIG) {
      circuit->mode = CKTsetInitMode(mode, INIT_FLOAT);
    } else if (mode & INIT_TRAN) {
      if (count <= 1) circuit->solverFlags |= SOLVER_REORDER;
      circuit->mode = CKTsetInitMode(mode, INIT_FLOAT);
    } else if (mode & INIT_PREDICT) {
      circuit->mode = CKTsetInitMode(mode, INIT_FLOAT);
    } else {
      countIterations(circuit, count);
      return 1;
    }

    // The new iterate becomes the solution; the old one is the next
    // right-hand side (cleared by the next load).
    std::swap(circuit->rhs, circuit->solution);

    if (abort_requested(circuit->currentJob)) return ERR_STOP;
  }
}

namespace {

// The arrays of the check of a time step's last solve.
struct SolveCheck {
  std::vector<double> sum, magnitude, voltageSum, currentSum;
  std::vector<unsigned char> branch;
};

SolveCheck& solveCheck() {
  static thread_local SolveCheck check;
  return check;
}

// How the last solve of a converged time step, in circuit->rhs, satisfies
// the equations it solved (the matrix as loaded and factored, and the
// right-hand side kept in circuit->spare): every residual within
// NIwithinRounding of the terms summed in it (kOwn); or, where that fails,
// of those terms with the rounding each unknown carries, of the largest of
// its kind, as an operating point's must (kCarried); or neither (kMissed,
// also when the check cannot be made). The matrix package keeps the values
// its refactorisation read; after an ordering it has none, and the
// equations are loaded again at the same solution (the same load, the
// devices' states written alike) and refactored.
PointVerdict lastSolveHolds(EngineCircuit* circuit) {
  SparseMatrix* matrix = circuit->matrix;
  const int size = MATsize(matrix);
  // NIwithinRounding's share of the terms, or kUnderflowRounding.
  constexpr double kRelative = kSolveRoundoffs * std::numeric_limits<double>::epsilon() / 2.0;
  const double* b = circuit->spare;
  int row = 0;
  if (!MATloadedResidualWithin(matrix, circuit->rhs, b, kRelative, kUnderflowRounding, &row)) {
    std::vector<double> lastIterate;
    try {
      lastIterate.assign(circuit->rhs, circuit->rhs + size + 1);
    } catch (const std::bad_alloc&) {
      return PointVerdict::kMissed;
    }
    const int nonConvergence = circuit->nonConvergence;
    int error = CKTloadAll(circuit);
    if (error == OK) {
      std::copy(circuit->rhs, circuit->rhs + size + 1, circuit->spare);
      error = MATfactor(matrix, circuit->pivtol, circuit->diagGmin);
      if (error != OK) circuit->solverFlags |= SOLVER_REORDER;
    }
    circuit->nonConvergence = nonConvergence;
    std::copy(lastIterate.begin(), lastIterate.end(), circuit->rhs);
    if (error != OK || !MATloadedResidualWithin(matrix, circuit->rhs, b, kRelative, kUnderflowRounding, &row))
      return PointVerdict::kMissed;
  }
  if (row == 0) return PointVerdict::kOwn;
  SolveCheck& c = solveCheck();
  try {
    c.sum.resize(static_cast<std::size_t>(size) + 1);
    c.magnitude.resize(c.sum.size());
    c.voltageSum.resize(c.sum.size());
    c.currentSum.resize(c.sum.size());
    c.branch.resize(c.sum.size());
  } catch (const std::bad_alloc&) {
    return PointVerdict::kMissed;
  }
  c.branch[0] = 0;
  for (int i = 1; i <= size; ++i) c.branch[i] = NIisBranchEquation(circuit, i) ? 1 : 0;
  if (!MATloadedProduct(matrix, circuit->rhs, c.sum.data(), c.magnitude.data(), c.branch.data(),
                        c.voltageSum.data(), c.currentSum.data()))
    return PointVerdict::kMissed;
  double largest[2];
  NIlargestByKind(circuit, circuit->rhs, largest);
  NIroundingScales(size, c.branch.data(), c.voltageSum.data(), c.currentSum.data(), largest);
  for (int i = 1; i <= size; ++i) {
    const double carried =
        c.magnitude[i] + c.voltageSum[i] * largest[0] + c.currentSum[i] * largest[1] + std::fabs(b[i]);
    if (!NIwithinRounding(b[i] - c.sum[i], carried)) return PointVerdict::kMissed;
  }
  return PointVerdict::kCarried;
}

// Whether Newton's last iterate (circuit->rhs) is, to the bit, the
// solution it was loaded at.
bool iterateIsSolution(EngineCircuit* circuit) {
  const int size = MATsize(circuit->matrix);
  return std::equal(circuit->rhs + 1, circuit->rhs + size + 1, circuit->solution + 1);
}

// Whether the point's equations are those its last iterate solves, whatever
// it was loaded at: its last iterate is the solution itself, or every
// element stamps constant values (a new pivot order, or a refined solve,
// leaves two iterates of a linear circuit a rounding apart).
bool linearPoint(EngineCircuit* circuit) { return iterateIsSolution(circuit) || CKTholdsOnlyLinearElements(circuit); }

// A time step that holds its equations to their rounding (see
// NIsolveTimePoint), refined to the rounding of its unknowns where it is
// linear (its last iterate is its solution) and its elimination may have
// grown: the circuit holds elements with gains (CKTholdsGains: a gain of
// 1e9 multiplies what the elimination leaves), or its steps have missed
// their rounding before (refinement on). Elsewhere (resistors, capacitors,
// transistors) the point stands as solved. A point that moves is loaded
// again at the refined unknowns, as the converged iteration would have
// loaded it, so that the devices' states (a capacitor's charge) are those
// of the point accepted; its load error is returned, else OK.
int refineTimePoint(EngineCircuit* circuit) {
  if (!(circuit->solverFlags & SOLVER_REFINE) && !CKTholdsGains(circuit)) return OK;
  if (!NIrefineLinearPoint(circuit, circuit->spare)) return OK;
  const int size = MATsize(circuit->matrix);
  const int nonConvergence = circuit->nonConvergence;
  const int error = CKTloadAll(circuit);
  circuit->nonConvergence = nonConvergence;
  std::copy(circuit->solution + 1, circuit->solution + size + 1, circuit->rhs + 1);
  // The matrix holds a load, not factors: the next solve orders or
  // factors it anew.
  return error;
}

}  // namespace

bool NItellVerdict(PointVerdict verdict, const char* const* names, bool goingOn) {
  const PointVerdictRow* row = pointVerdictRow(verdict);
  if (row == nullptr) return false;
  const char* text = goingOn ? row->goingOn : row->message;
  if (text == nullptr) return false;
  CKTprintMessage(goingOn ? MSG_NOTE : row->severity, text, names);
  return true;
}

NIreorderEachUnder::NIreorderEachUnder(EngineCircuit* circuit, double ratio, int flags)
    : circuit_(circuit), pivrel_(circuit->pivrel), each_(circuit->solverFlags & SOLVER_REORDER_EACH) {
  circuit->pivrel = std::max(circuit->pivrel, ratio);
  circuit->solverFlags |= SOLVER_REORDER_EACH | flags;
}

NIreorderEachUnder::~NIreorderEachUnder() {
  circuit_->pivrel = pivrel_;
  circuit_->solverFlags = (circuit_->solverFlags & ~SOLVER_REORDER_EACH) | each_;
}

NIrungAttempt::NIrungAttempt(EngineCircuit* circuit, const LadderRung& rung) : circuit_(circuit) {
  NIcountRung(circuit, rung.rung);
  if (rung.renew && NIrenewMatrix(circuit) != OK) {
    ready_ = false;
    return;
  }
  if (rung.afresh) order_.emplace(circuit, rung.pivotRatio, rung.flags);
}

NIrungAttempt::~NIrungAttempt() {
  circuit_->solverFlags &= ~SOLVER_EQUILIBRATE;
  order_.reset();
}

int NIsolveTimePoint(EngineCircuit* circuit, int limit, bool* unsolvable) {
  if (!(circuit->mode & RUN_TRAN)) {
    *unsolvable = false;
    return NInewton(circuit, limit);
  }
  return NIsolvePoint(circuit, limit, unsolvable);
}

int NIsolvePoint(EngineCircuit* circuit, int limit, bool* unsolvable) {
  *unsolvable = false;
  // A DC sweep point keeps its loaded right-hand side in the spare vector
  // while it is solved and checked, as a time step does.
  struct KeepLoaded {
    EngineCircuit* circuit;
    int kept;
    ~KeepLoaded() { circuit->solverFlags = (circuit->solverFlags & ~SOLVER_KEEP_LOADED) | kept; }
  } keepLoaded{circuit, circuit->solverFlags & SOLVER_KEEP_LOADED};
  if (circuit->mode & RUN_DCSWEEP) circuit->solverFlags |= SOLVER_KEEP_LOADED;
  int result = NInewton(circuit, limit);
  if (result != OK || !(circuit->mode & (RUN_TRAN | RUN_DCSWEEP))) return result;
  // An equation that misses the rounding of its own terms is an error the
  // factors may take out: refined where no refinement has been tried, in a
  // linear point (its last iterate is its solution, or its equations do not
  // depend on the point: see linearPoint). The rounding
  // the unknowns carry judges what refinement leaves, and a nonlinear
  // point, as it judges an operating point: its equations move from one
  // iteration to the next.
  // Refinement once on, the rounding the unknowns carry judges a linear
  // point as it judges the last rung's (whether the point is linear is
  // asked only where it decides).
  const auto stands = [circuit](PointVerdict verdict, bool lastRung) {
    return verdictStands(verdict, verdict == PointVerdict::kCarried && !lastRung && linearPoint(circuit), lastRung);
  };
  const PointVerdict verdict = lastSolveHolds(circuit);
  if (verdict == PointVerdict::kOwn || stands(verdict, (circuit->solverFlags & SOLVER_REFINE) != 0))
    return refineTimePoint(circuit);
  // Refined from the point found on, with the usual pivot order; then with
  // the matrix made again and ordered as a run's first solve orders it
  // (the order in use may have been chosen for other equations, or without
  // the preorder of the voltage sources' twins); then with the order chosen
  // afresh under the strict threshold and under partial pivoting.
  // Refinement stays on for the rest of the run: the steps after this one
  // solve much the same equations.
  // Each goes on while a linear point's equations miss the rounding of
  // their own terms; the last one's, and a nonlinear point's, are judged
  // with the rounding their unknowns carry.
  circuit->solverFlags |= SOLVER_REFINE;
  // The last attempt chooses the pivots on the equilibrated values.
  constexpr int kLastAttempt = static_cast<int>(std::size(kPointLadder)) - 1;
  for (int attempt = 0; attempt <= kLastAttempt; ++attempt) {
    const NIrungAttempt rung(circuit, kPointLadder[attempt]);
    if (!rung.ready()) continue;
    circuit->mode = CKTsetInitMode(circuit->mode, INIT_FLOAT);
    result = NInewton(circuit, limit);
    if (result == ERR_STOP) return result;
    if (result != OK) continue;
    if (stands(lastSolveHolds(circuit), attempt == kLastAttempt)) return refineTimePoint(circuit);
  }
  // Newton iteration no longer converging is a failed step like any other.
  if (result != OK) return result;
  *unsolvable = true;
  return ERR_ITERATION_LIMIT;
}

int NIsolveExcitation(EngineCircuit* circuit, SparseMatrix* matrix, double* x) {
  const int size = MATsize(matrix);
  std::vector<double> b, sum, magnitude, correction;
  try {
    b.assign(x, x + size + 1);
    sum.assign(b.size(), 0.0);
    magnitude.assign(b.size(), 0.0);
    correction.assign(b.size(), 0.0);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  if (const int rc = MATsolve(matrix, x); rc != OK) return rc;
  x[0] = 0.0;
  struct Problem {
    SparseMatrix* matrix;
    int size;
    double* x;
    std::vector<double>& b;
    std::vector<double>& sum;
    std::vector<double>& magnitude;
    std::vector<double>& correction;
    int solveError = OK;
    bool residual(int /*round*/) { return MATloadedProduct(matrix, x, sum.data(), magnitude.data()); }
    bool holds() {
      bool within = true;
      for (int i = 1; i <= size; ++i) {
        correction[i] = b[i] - sum[i];
        within = within && NIwithinRounding(correction[i], magnitude[i] + std::fabs(b[i]));
      }
      return within;
    }
    bool gaining() const { return true; }
    bool solveCorrection() {
      correction[0] = 0.0;
      solveError = MATsolve(matrix, correction.data());
      return solveError == OK;
    }
    double correctionSize() const { return 0.0; }
    void add() {
      for (int i = 1; i <= size; ++i) x[i] += correction[i];
    }
    void takeBack() {}
  } problem{matrix, size, x, b, sum, magnitude, correction};
  const RefineOutcome outcome = NIrefine(problem, kExcitationRefine);
  if (AnswerCheckCounts* counts = NIcheckCounts(circuit); counts != nullptr && outcome.corrections > 0)
    ++counts->refinedPoints;
  return problem.solveError;
}

bool NIrefineLinearPoint(EngineCircuit* circuit, const double* b) {
  if (circuit->matrix == nullptr || !linearPoint(circuit)) return false;
  if (!refinePoint(circuit, circuit->rhs, b)) return false;
  if (AnswerCheckCounts* counts = NIcheckCounts(circuit); counts != nullptr) ++counts->refinedPoints;
  const int size = MATsize(circuit->matrix);
  std::copy(circuit->rhs + 1, circuit->rhs + size + 1, circuit->solution + 1);
  return true;
}

namespace {

// An AC matrix element as loaded.
struct AcEntry {
  int row;
  int column;
  double re;
  double im;
};

// The AC solve's loaded equations where an ordering factored them (the
// sparse package keeps them beside the factors otherwise), the loaded
// right-hand side, and the work vectors of the check, kept across points.
struct AcCheck {
  std::vector<AcEntry> entries;
  std::vector<double> rhs, irhs, correction, icorrection, magnitude, firstMagnitude, voltageSum, currentSum;
  std::vector<unsigned char> branch;
  std::vector<long double> residual, iresidual;
};

// Whether every equation's residual (correction, icorrection: its size
// |re| + |im|) lies within the rounding of its terms (NIwithinRounding):
// magnitude holds |b_i| + sum_j |A_ij| |x_j|; with `carried`, voltageSum
// and currentSum, the sums of |A_ij| over each kind of column, carry the
// rounding scale of the unknowns of that kind (NIroundingScales) from the
// largest of each (|re| + |im|) in (x, ix).
bool acWithinRounding(int size, AcCheck& c, const double* x, const double* ix, bool carried) {
  if (!carried) {
    for (int i = 1; i <= size; ++i) {
      const double residual = std::fabs(c.correction[i]) + std::fabs(c.icorrection[i]);
      if (!(residual <= kUnderflowRounding || NIwithinRounding(residual, c.magnitude[i]))) return false;
    }
    return true;
  }
  double largest[2] = {0.0, 0.0};
  for (int i = 1; i <= size; ++i) {
    double& most = largest[c.branch[i] ? 1 : 0];
    most = std::max(most, std::fabs(x[i]) + std::fabs(ix[i]));
  }
  NIroundingScales(size, c.branch.data(), c.voltageSum.data(), c.currentSum.data(), largest);
  for (int i = 1; i <= size; ++i) {
    const double scale = c.magnitude[i] + c.voltageSum[i] * largest[0] + c.currentSum[i] * largest[1];
    const double residual = std::fabs(c.correction[i]) + std::fabs(c.icorrection[i]);
    if (!(residual <= kUnderflowRounding || NIwithinRounding(residual, scale))) return false;
  }
  return true;
}

AcCheck& acCheck() {
  static thread_local AcCheck check;
  return check;
}

void collectAcEntry(double* slot, int row, int column, void* context) {
  if (slot[0] == 0.0 && slot[1] == 0.0) return;
  static_cast<std::vector<AcEntry>*>(context)->push_back({row, column, slot[0], slot[1]});
}

// Keeps the loaded AC right-hand side before it is solved.
bool keepAcRhs(EngineCircuit* circuit, AcCheck& c) {
  const std::size_t size = static_cast<std::size_t>(MATsize(circuit->matrix)) + 1;
  try {
    c.rhs.assign(circuit->rhs, circuit->rhs + size);
    c.irhs.assign(circuit->irhs, circuit->irhs + size);
    c.correction.resize(size);
    c.icorrection.resize(size);
    c.magnitude.resize(size);
    c.voltageSum.resize(size);
    c.currentSum.resize(size);
    c.branch.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Which equations are branch currents' (for the rounding scales).
void noteAcBranches(EngineCircuit* circuit, AcCheck& c) {
  c.branch[0] = 0;
  for (std::size_t i = 1; i < c.branch.size(); ++i)
    c.branch[i] = NIisBranchEquation(circuit, static_cast<int>(i)) ? 1 : 0;
}

// Keeps the loaded AC matrix and right-hand side before an ordering
// factors them.
bool keepAcLoaded(EngineCircuit* circuit, AcCheck& c) {
  const int size = MATsize(circuit->matrix);
  try {
    c.entries.clear();
    static thread_local std::vector<unsigned char> every;
    every.assign(static_cast<std::size_t>(size) + 1, 1);
    MATvisitRows(circuit->matrix, every.data(), size + 1, collectAcEntry, &c.entries);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return keepAcRhs(circuit, c);
}

// Whether refinement still gains: the largest residual (correction,
// icorrection) over its row's magnitude at the first round below the last
// round's (*excess, HUGE_VAL at the first round, then made this round's).
// A row of unknowns near the underflow keeps its residual however often it
// is refined; one whose unknowns tend to zero keeps its residual's ratio to
// its own terms while both shrink.
bool refining(int size, AcCheck& c, double* excess) {
  if (*excess == HUGE_VAL) c.firstMagnitude.assign(c.magnitude.begin(), c.magnitude.end());
  double most = 0.0;
  for (int i = 1; i <= size; ++i) {
    const double r = std::fabs(c.correction[i]) + std::fabs(c.icorrection[i]);
    if (r > 0.0) most = std::max(most, c.firstMagnitude[i] > 0.0 ? r / c.firstMagnitude[i] : HUGE_VAL);
  }
  const bool gains = most < *excess;
  *excess = most;
  return gains;
}

// The residual of (x, ix) on the equations kept in `c.entries` (where an
// ordering factored them), summed in extended precision, into correction
// and icorrection, with each row's magnitude |b| + sum |A| |x| (a complex
// number's size |re| + |im|) and its sums of |A| over each kind of column.
void entriesResidual(int size, AcCheck& c, const double* x, const double* ix) {
  for (int i = 0; i <= size; ++i) {
    c.residual[i] = c.rhs[i];
    c.iresidual[i] = c.irhs[i];
    c.magnitude[i] = std::fabs(c.rhs[i]) + std::fabs(c.irhs[i]);
    c.voltageSum[i] = c.currentSum[i] = 0.0;
  }
  for (const AcEntry& e : c.entries) {
    if (e.row <= 0 || e.row > size || e.column <= 0 || e.column > size) continue;
    const long double re = static_cast<long double>(e.re) * x[e.column] - static_cast<long double>(e.im) * ix[e.column];
    const long double im = static_cast<long double>(e.re) * ix[e.column] + static_cast<long double>(e.im) * x[e.column];
    const double a = std::fabs(e.re) + std::fabs(e.im);
    c.residual[e.row] -= re;
    c.iresidual[e.row] -= im;
    c.magnitude[e.row] += a * (std::fabs(x[e.column]) + std::fabs(ix[e.column]));
    (c.branch[e.column] ? c.currentSum : c.voltageSum)[e.row] += a;
  }
  c.correction[0] = c.icorrection[0] = 0.0;
  for (int i = 1; i <= size; ++i) {
    c.correction[i] = static_cast<double>(c.residual[i]);
    c.icorrection[i] = static_cast<double>(c.iresidual[i]);
  }
}

// Refines the AC solution (x, ix) until every equation holds to the
// rounding of its own terms (the residual summed in extended precision),
// kAcRefineRounds rounds at most or while refinement gains. `ordered`: an
// ordering factored the equations, whose loaded values `c.entries` holds;
// else the sparse package kept them beside the factors of its
// refactorisation, and one pass over them in double judges every row
// against a part of its terms' magnitudes (SPMloadedComplexWithin): only
// where a row misses it is the residual summed in extended precision with
// the whole magnitude. The verdict: kOwn where the solution holds its
// equations to the rounding of their own terms, kCarried where after the
// last round it holds them with the rounding its unknowns carry (see
// acWithinRounding), else kMissed (also where the values were not kept).
PointVerdict refineAc(EngineCircuit* circuit, AcCheck& c, double* x, double* ix, bool ordered) {
  const int size = MATsize(circuit->matrix);
  if (ordered) {
    try {
      c.residual.resize(static_cast<std::size_t>(size) + 1);
      c.iresidual.resize(c.residual.size());
    } catch (const std::bad_alloc&) {
      return PointVerdict::kMissed;
    }
  } else {
    constexpr double kCheap = 0.5 * kSolveRoundoffs * std::numeric_limits<double>::epsilon() / 2.0;
    const int cheap =
        MATloadedComplexWithin(circuit->matrix, x, ix, c.rhs.data(), c.irhs.data(), kCheap, kUnderflowRounding);
    if (cheap != 2) return cheap == 1 ? PointVerdict::kOwn : PointVerdict::kMissed;
  }
  noteAcBranches(circuit, c);
  struct Problem {
    EngineCircuit* circuit;
    AcCheck& c;
    double* x;
    double* ix;
    bool ordered;
    int size;
    double excess = HUGE_VAL;  // see refining
    bool residual(int /*round*/) {
      if (ordered) {
        entriesResidual(size, c, x, ix);
        return true;
      }
      std::fill(c.correction.begin(), c.correction.end(), 0.0);
      std::fill(c.icorrection.begin(), c.icorrection.end(), 0.0);
      return MATloadedComplexResidual(circuit->matrix, x, ix, c.rhs.data(), c.irhs.data(), c.correction.data(),
                                      c.icorrection.data(), c.magnitude.data(), c.branch.data(), c.voltageSum.data(),
                                      c.currentSum.data());
    }
    bool holds() const { return acWithinRounding(size, c, x, ix, false); }
    bool gaining() { return refining(size, c, &excess); }
    bool solveCorrection() { return MATsolveComplex(circuit->matrix, c.correction.data(), c.icorrection.data()) == OK; }
    double correctionSize() const { return 0.0; }
    void add() {
      for (int i = 1; i <= size; ++i) {
        x[i] += c.correction[i];
        ix[i] += c.icorrection[i];
      }
    }
    void takeBack() {}
  } problem{circuit, c, x, ix, ordered, size};
  const RefineOutcome outcome = NIrefine(problem, kAcRefine);
  if (AnswerCheckCounts* counts = NIcheckCounts(circuit); counts != nullptr && outcome.corrections > 0)
    ++counts->refinedPoints;
  switch (outcome.end) {
    case RefineEnd::kHeld: return PointVerdict::kOwn;
    case RefineEnd::kFailed: return PointVerdict::kMissed;
    default: return acWithinRounding(size, c, x, ix, true) ? PointVerdict::kCarried : PointVerdict::kMissed;
  }
}

// Warns of an AC point whose equations no order and no refinement brings
// to the rounding of their own terms: a point whose unknowns are exactly
// zero may carry rounding far below any of its terms (a node held at 0 V
// beside a current of amperes), which the rows' own terms cannot show.
// The point the equilibrated order solved stands, flagged.
void warnAcPointKept(const EngineCircuit* circuit) {
  char when[64];
  std::snprintf(when, sizeof when, "%.9g", circuit->omega / (2.0 * std::numbers::pi));
  const char* names[] = {when};
  (void)NItellVerdict(PointVerdict::kKept, names);
}

}  // namespace

int NIacSolve(EngineCircuit* circuit) {
  if (const int error = checkPrepared(circuit)) return error;
  // Every point is checked against its equations as loaded, and refined
  // where it misses them. An order taken at another frequency, or beside a
  // large gain, may leave a determined point off by far more than its
  // condition allows (a pivot that is the largest of its column but far
  // below its row's largest). Where refinement cannot bring the point to
  // its equations, the order is chosen afresh at that frequency, the usual
  // way and then on the equilibrated values; where none does, that point
  // stands with a warning.
  // An order on the equilibrated values, taken where the usual one found no
  // pivot or missed the point, is given up for the usual order again as a
  // Newton call gives it up (retryUsualOrder): its fill-in makes every later
  // point's factorisation dearer.
  AcCheck& check = acCheck();
  enum class Order { kAsItStands, kAfresh, kEquilibrated };
  Order order = Order::kAsItStands;
  const bool retried = retryUsualOrder(circuit);
  for (;;) {
    bool ordered = false;  // by an ordering at this point: the loaded values kept in `check`
    for (;;) {
      circuit->nonConvergence = 0;
      if (const int error = CKTloadAcAll(circuit)) return error;
      if (order == Order::kEquilibrated || (circuit->solverFlags & SOLVER_AC_REORDER)) {
        if (!keepAcLoaded(circuit, check)) return ERR_NO_MEMORY;
        // Where the usual order finds no pivot, the equations are loaded
        // again and ordered on their equilibrated values.
        bool fellBack = false;
        const int error = orderNotingFallback(
            circuit,
            [circuit, order] {
              if (order != Order::kEquilibrated) return NIreorderComplex(circuit);
              const int rc = MATreorderComplexEquilibrated(circuit->matrix, circuit->pivtol, circuit->pivrel,
                                                           kSingularCondition);
              circuit->solverFlags |= SOLVER_FALLBACK_ORDER;
              return rc;
            },
            &fellBack);
        countOrdering(circuit, fellBack, error);
        circuit->solverFlags &= ~SOLVER_AC_REORDER;
        if (error) return error;
        ordered = true;
        break;
      }
      if (!keepAcRhs(circuit, check)) return ERR_NO_MEMORY;
      const int error = MATfactorComplex(circuit->matrix, circuit->pivtol);
      if (error == ERR_SINGULAR) {
        circuit->solverFlags |= SOLVER_AC_REORDER;
        continue;
      }
      if (error) return error;
      break;
    }
    if (const int error = MATsolveComplex(circuit->matrix, circuit->rhs, circuit->irhs)) return error;
    // What the refinement leaves after its last round is judged with the
    // rounding the unknowns carry on every rung: the refinement is the
    // last word on each order.
    if (verdictStands(refineAc(circuit, check, circuit->rhs, circuit->irhs, ordered), true, true)) break;
    if (order == Order::kEquilibrated) {
      warnAcPointKept(circuit);
      break;
    }
    if (!ordered) {
      order = Order::kAfresh;
      circuit->solverFlags |= SOLVER_AC_REORDER;
    } else {
      order = Order::kEquilibrated;
    }
    NIcountRung(circuit, order == Order::kAfresh ? RUNG_AFRESH : RUNG_EQUILIBRATED);
  }
  settleRetry(circuit, retried, (circuit->solverFlags & SOLVER_FALLBACK_ORDER) != 0, OK);
  circuit->rhs[0] = 0.0;
  circuit->solution[0] = 0.0;
  circuit->irhs[0] = 0.0;
  circuit->isolution[0] = 0.0;
  std::swap(circuit->irhs, circuit->isolution);
  std::swap(circuit->rhs, circuit->solution);
  return OK;
}
