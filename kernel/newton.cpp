// Newton iteration, the circuit load pass with nodeset/initial-condition
// forcing, the pivot orderings and the convergence test. The answer checks
// of the points it solves, and the complex small-signal solve with its
// check, are in kernel/answer_check.cpp.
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
#include "kernel/newton_internal.h"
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

}  // namespace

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

namespace {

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

}  // namespace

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

NIreorderEachUnder::NIreorderEachUnder(EngineCircuit* circuit, double ratio, int flags)
    : circuit_(circuit), pivrel_(circuit->pivrel), each_(circuit->solverFlags & SOLVER_REORDER_EACH) {
  circuit->pivrel = std::max(circuit->pivrel, ratio);
  circuit->solverFlags |= SOLVER_REORDER_EACH | flags;
}

NIreorderEachUnder::~NIreorderEachUnder() {
  circuit_->pivrel = pivrel_;
  circuit_->solverFlags = (circuit_->solverFlags & ~SOLVER_REORDER_EACH) | each_;
}
