// The answer checks of the points Newton iteration solves: the rounding
// floor and the refinement of a solve, the check of a time step's or a DC
// sweep point's last solve with its ladder of further attempts, the
// refinement of a linear point and of an excitation, the complex
// small-signal solve with its check, and the counts of what they did.
#include "kernel/answer_check.h"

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

#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/newton_internal.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

FloorBuffers& floorBuffers() {
  static thread_local FloorBuffers buffers;
  return buffers;
}

namespace {

void collectLoaded(double* slot, int row, int column, void* context) {
  if (slot[0] == 0.0) return;
  static_cast<std::vector<LoadedEntry>*>(context)->push_back({row, column, slot[0]});
}

}  // namespace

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

namespace {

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
