// Operating point with gmin stepping, source stepping and the further
// attempts after them.
#include "kernel/dcop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/answer_check.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/determined.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/integrate.h"
#include "kernel/matrix.h"
#include "kernel/newton.h"
#include "kernel/report/engine_hooks.h"

namespace {

// Built with OHMRIX_WITHOUT_ANSWER_CHECKS, the operating point skips the
// determinacy check and the condition estimate: the build their cost is
// measured against (bench_opcheck), never one to run circuits with.
#ifdef OHMRIX_WITHOUT_ANSWER_CHECKS
constexpr bool kAnswerChecks = false;
#else
constexpr bool kAnswerChecks = true;
#endif

// Puts the stepping state back however the stepping ends (an exception from
// a device included): no diagonal gmin, the caller's bypass, full sources,
// Newton's steps bounded or not as the caller had them.
class SteppingGuard {
 public:
  explicit SteppingGuard(EngineCircuit* circuit)
      : circuit_(circuit), bypass_(circuit->bypass), bounded_(circuit->solverFlags & SOLVER_BOUND_STEPS) {}
  ~SteppingGuard() {
    circuit_->diagGmin = 0.0;
    circuit_->bypass = bypass_;
    circuit_->sourceFactor = 1.0;
    circuit_->solverFlags = (circuit_->solverFlags & ~SOLVER_BOUND_STEPS) | bounded_;
  }
  SteppingGuard(const SteppingGuard&) = delete;
  SteppingGuard& operator=(const SteppingGuard&) = delete;
  int savedBypass() const { return bypass_; }

 private:
  EngineCircuit* circuit_;
  int bypass_;
  int bounded_;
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

// The adaptive source stepping's step halves at most this many times below
// its first step (1 / source steps) before the stepping gives up.
constexpr int kMaxStepHalvings = 10;

// While it lives: the pivot order is chosen afresh at every Newton iteration
// under at least kStrictPivotRatio. Puts the caller's threshold back; the
// order it leaves in the matrix stays marked as the strict one, which suits
// the factors the small-signal analyses solve with at the operating point
// but not a transient's matrices (see NIrenewMatrix).
class StrictPivoting : public NIreorderEachUnder {
 public:
  explicit StrictPivoting(EngineCircuit* circuit, double ratio = kStrictPivotRatio)
      : NIreorderEachUnder(circuit, ratio, SOLVER_STRICT_ORDER) {}
};

// The mode in which the sources are ramped: a transient's operating point
// ramps in the DC operating point's mode, in which voltage sources follow the
// source factor too (in its own mode only current sources would).
int rampMode(int mode) { return (mode & RUN_TRANOP) ? (mode & ~RUN_TRANOP) | RUN_DCOP : mode; }

// A solved point to return to: the solution, the last iterate (the
// right-hand side as Newton leaves it) and state vector 0.
struct SavedPoint {
  std::vector<double> solution;
  std::vector<double> iterate;
  std::vector<double> states;

  void save(const EngineCircuit* circuit, int size) {
    solution.assign(circuit->solution, circuit->solution + size + 1);
    iterate.assign(circuit->rhs, circuit->rhs + size + 1);
    if (circuit->stateCount > 0 && circuit->states[0] != nullptr)
      states.assign(circuit->states[0], circuit->states[0] + circuit->stateCount);
  }
  void restore(EngineCircuit* circuit) const {
    std::copy(solution.begin(), solution.end(), circuit->solution);
    std::copy(iterate.begin(), iterate.end(), circuit->rhs);
    if (!states.empty()) std::copy(states.begin(), states.end(), circuit->states[0]);
  }
};

// Source stepping whose step adapts: every independent source ramps from 0
// to its full value in steps of at most 1 / source steps; a step that fails
// is retried at half the size from the last solved factor (its solution and
// device states put back), and after a success the step doubles again up to
// its first size. A transient's operating point is ramped in the DC mode and
// then solved once more in its own mode at full sources.
int adaptiveSourceStepping(EngineCircuit* circuit, int firstMode, int continueMode, int limit) {
  CKTprintMessage(MSG_NOTE, "starting adaptive source stepping");
  status(circuit, "Adaptive source stepping");
  const double firstStep = 1.0 / circuit->sourceSteps;
  const double smallestStep = std::ldexp(firstStep, -kMaxStepHalvings);
  const int size = MATsize(circuit->matrix);
  SavedPoint good;
  bool solved = false;  // some factor has been solved
  double reached = 0.0;  // the last solved factor
  double step = firstStep;
  int result = OK;
  setMode(circuit, rampMode(firstMode));
  for (;;) {
    circuit->sourceFactor = solved ? std::min(1.0, reached + step) : 0.0;
    result = NInewton(circuit, limit);
    if (result == ERR_STOP) return ERR_STOP;
    if (result == OK) {
      solved = true;
      reached = circuit->sourceFactor;
      setMode(circuit, rampMode(continueMode));
      status(circuit, "Successful source step");
      if (reached >= 1.0) break;
      try {
        good.save(circuit, size);
      } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
      }
      step = std::min(2.0 * step, firstStep);
      continue;
    }
    // Without sources the circuit does not converge, or the step cannot be
    // made smaller: give up.
    if (result != ERR_ITERATION_LIMIT || !solved || step / 2.0 < smallestStep) break;
    step /= 2.0;
    good.restore(circuit);
    setMode(circuit, rampMode(continueMode));
  }
  circuit->sourceFactor = 1.0;
  if (result == OK && rampMode(continueMode) != continueMode) {
    setMode(circuit, continueMode);
    result = NInewton(circuit, limit);
    if (result == ERR_STOP) return ERR_STOP;
  }
  if (result != OK) {
    CKTprintMessage(MSG_WARNING, "Adaptive source stepping failed");
    status(circuit, "Adaptive source stepping failed");
    return result;
  }
  CKTprintMessage(MSG_NOTE, "Operating point found by adaptive source stepping");
  status(circuit, "Adaptive source stepping done");
  return OK;
}

// Per row of the loaded matrix: the sum of the row's terms J x, the largest
// of their magnitudes, and what the convergence test lets the row's sum be.
struct RowSums {
  const double* x = nullptr;
  const std::vector<double>* columnTolerance = nullptr;
  std::vector<double> sum, largest, magnitude, allowed;
  double* largestEntry = nullptr;  // with the equilibration: per row, its largest entry
  // With the equilibration, where the visit goes row by row (a factored
  // matrix's rows are linked), the largest sum of a row's magnitudes.
  // `grouped` false when a row came back after another.
  int currentRow = 0;
  bool grouped = true;
  double rowSum = 0.0;
  double largestRowSum = 0.0;

  void closeRow() { largestRowSum = std::max(largestRowSum, rowSum); }
};

// The equations' scaling for their condition: per row, the largest
// magnitude of its entries; per column, the largest of its entries over
// their row's. The rows' are made where the residuals are, from the same
// load, and the columns' only where the condition estimate does not settle
// the equations at once (see solutionHolds); `factored` when the matrix
// then holds that load's factors.
struct Equilibration {
  std::vector<double> row, column;
  bool factored = false;
  // The condition estimate made with those factors found the equations
  // within kSingularCondition (see conditionWithin).
  bool wellConditioned = false;
};

// One round of the condition estimate: the factored equations solved for
// a right-hand side of random signs and magnitudes between 1 and 2 in the
// rows scaled by `row` (`state` the generator's). The largest magnitude of
// the solution scaled by `column` (unscaled where null), its unknown in
// *largest (HUGE_VAL where the solution is not a number); -1 when the solve
// fails.
double scaledSolve(EngineCircuit* circuit, const std::vector<double>& row, const double* column, uint64_t& state,
                   std::vector<double>& x, int* largest) {
  const int size = static_cast<int>(row.size()) - 1;
  x.resize(row.size());
  x[0] = 0.0;
  for (int i = 1; i <= size; ++i) {
    x[i] = MATrandomSignedUnit(state) * row[i];
  }
  if (MATsolve(circuit->matrix, x.data()) != OK) return -1.0;
  *largest = 0;
  double most = 0.0;
  for (int i = 1; i <= size; ++i) {
    const double z = std::fabs(column != nullptr ? x[i] * column[i] : x[i]);
    // Written so that a solution that is not a number counts as singular.
    if (!(z <= most)) {
      most = std::isnan(z) ? HUGE_VAL : z;
      *largest = i;
    }
  }
  return most;
}

// The seed of the condition estimate's right-hand sides.
constexpr uint64_t kConditionSeed = 0x243f6a8885a308d3ull;

double trustedBackward(int size, double estimate) {
  const double roundoffs = kTrustedRoundoffs * size * (std::numeric_limits<double>::epsilon() / 2.0);
  const double bound = std::max(kTrustedBackward, roundoffs);
  return estimate > 0.0 ? std::min(bound, kTrustedShift / estimate) : bound;
}

// Whether `x`, solved by scaledSolve with the generator's state `drawn`
// before it and found of size `estimate`, solves the equations the factors
// were made from (as loaded) to trustedBackward of each row's terms; true
// where those values are not kept to ask.
bool solvedWithinTrust(EngineCircuit* circuit, const std::vector<double>& row, uint64_t drawn,
                       const std::vector<double>& x, double estimate) {
  std::vector<double> b(row.size(), 0.0);
  for (std::size_t i = 1; i < row.size(); ++i) b[i] = MATrandomSignedUnit(drawn) * row[i];
  int beyond = 0;
  const double backward = trustedBackward(static_cast<int>(row.size()) - 1, estimate);
  return !MATloadedResidualWithin(circuit->matrix, x.data(), b.data(), backward, 0.0, &beyond) || beyond == 0;
}

// Whether the condition estimate, made with the factors of `scaling`'s
// load, finds the equilibrated equations within kSingularCondition in both
// of its rounds: then they are not singular within the rounding of
// double, and no part of them is left free by its numbers.
bool conditionWithin(EngineCircuit* circuit, const Equilibration& scaling) {
  const int size = static_cast<int>(scaling.row.size()) - 1;
  for (int i = 1; i <= size; ++i) {
    if (scaling.row[i] == 0.0) return false;
  }
  uint64_t state = kConditionSeed;
  std::vector<double> x;
  for (int round = 0; round < 2; ++round) {
    int largest = 0;
    const uint64_t drawn = state;
    const double most = scaledSolve(circuit, scaling.row, nullptr, state, x, &largest);
    if (!(most >= 0.0 && most <= kSingularCondition)) return false;
    // Factors grown beyond trust show in any solve: the first is asked.
    if (round == 0 && !solvedWithinTrust(circuit, scaling.row, drawn, x, most)) return false;
  }
  return true;
}

// Per row of the loaded matrix: the sum J x of the last iterate (the
// solve's own) and the magnitudes its rounding is held to (NIwithinRounding).
struct SolveResidual {
  const double* x = nullptr;
  double* sum = nullptr;
  double* magnitude = nullptr;   // sum of |J_ij x_j|
  double* voltageSum = nullptr;  // sum of |J_ij| over the voltage columns
  double* currentSum = nullptr;  // and over the branch-current columns
  const unsigned char* branch = nullptr;
  int size = 0;
};

void addSolveTerm(double* slot, int row, int column, void* context) {
  auto* rows = static_cast<SolveResidual*>(context);
  if (row <= 0 || row > rows->size || column <= 0 || column > rows->size) return;
  const double term = slot[0] * rows->x[column];
  rows->sum[row] += term;
  rows->magnitude[row] += std::fabs(term);
  (rows->branch[column] ? rows->currentSum : rows->voltageSum)[row] += std::fabs(slot[0]);
}

void addColumnScale(double* slot, int row, int column, void* context) {
  auto* scaling = static_cast<Equilibration*>(context);
  const int size = static_cast<int>(scaling->row.size()) - 1;
  if (row <= 0 || row > size || column <= 0 || column > size || scaling->row[row] == 0.0) return;
  scaling->column[column] = std::max(scaling->column[column], std::fabs(slot[0]) / scaling->row[row]);
}

// One element's terms of the residual; false when it lies outside the
// equations.
inline bool addResidualTerm(RowSums* rows, const double* slot, int row, int column) {
  if (row <= 0 || row >= static_cast<int>(rows->sum.size()) || column <= 0 ||
      column >= static_cast<int>(rows->sum.size()))
    return false;
  const double term = slot[0] * rows->x[column];
  rows->sum[row] += term;
  rows->largest[row] = std::max(rows->largest[row], std::fabs(term));
  rows->magnitude[row] += std::fabs(term);
  rows->allowed[row] += std::fabs(slot[0]) * (*rows->columnTolerance)[column];
  return true;
}

void addRowTerm(double* slot, int row, int column, void* context) {
  // A zero (a fill-in of the factors, cleared by the load) adds nothing.
  if (slot[0] == 0.0) return;
  (void)addResidualTerm(static_cast<RowSums*>(context), slot, row, column);
}

// The same, and the element added to the equilibration.
void addRowTermAndScale(double* slot, int row, int column, void* context) {
  // A zero (a fill-in of the factors, cleared by the load) adds nothing to
  // either.
  if (slot[0] == 0.0) return;
  auto* rows = static_cast<RowSums*>(context);
  if (!addResidualTerm(rows, slot, row, column)) return;
  const double magnitude = std::fabs(slot[0]);
  if (row != rows->currentRow) {
    rows->closeRow();
    rows->grouped = rows->grouped && row > rows->currentRow;
    rows->currentRow = row;
    rows->rowSum = 0.0;
  }
  double& largest = rows->largestEntry[row];
  largest = std::max(largest, magnitude);
  rows->rowSum += magnitude;
}

// Whether the converged solution satisfies the circuit's equations. The
// circuit is loaded at the solution and each equation's residual J x - b is
// held to the tolerances of what flows at that node:
//  - the converged solution is the iterate before the last, which may differ
//    from the last by what the convergence test allows (reltol of the larger
//    value plus vntol, abstol for a branch current); the residual may be J
//    times that difference, so up to the sum of |J| times those tolerances;
//  - reltol of the largest current summed at the node (the row's terms and
//    its right-hand side), the convergence tolerance of the currents that
//    flow there, not of the largest current in the circuit nor of all the
//    row's terms together;
//  - the floor: abstol for a node's current sum, vntol for a branch
//    equation, which is a voltage;
//  - and the rounding of the solve that computed the point. Newton's test
//    compares two iterates, each solved in the same arithmetic: what they
//    agree on is known only to the rounding of the elimination, which mixes
//    every equation's terms. A stable elimination leaves residuals of at
//    most n u max_i (|J| |x| + |b|)_i (n equations, u the unit roundoff;
//    Wilkinson's bound with a growth factor of 1), in any row, the maximum
//    taken over the rows of one kind (node current sums in amperes, branch
//    equations in volts): in a row whose own currents are picoamperes that
//    is the rounding of the largest terms elsewhere (an op-amp model's
//    1350 S transconductance times its 15 V rail is 2e4 A, whose rounding
//    of 4e-12 A lands on its input's 1 mV offset source). No pivot order is
//    sure to do better; an unstable one does worse by its growth, many
//    orders of magnitude.
// A pivot order that has grown unstable (a ring of gain stages) solves the
// Newton steps with errors that grow from stage to stage, and two iterates
// may then agree while neither solves the circuit; this finds that, even
// where the error is a few percent of one node's currents and nothing
// beside the circuit's largest currents. The load repeats the one the last
// iteration made at the same point and is factored again, and the vectors
// are put back as Newton left them. False after a load error; true when
// there is no memory for the check (the result then stands as it was).
// What the check finds beside its verdict, in `check` where given, each
// finding written only where it is asked:
// - undetermined: the loaded matrix is asked first whether it determines
//   every unknown (CKTundeterminedPart): the first node of a part it leaves
//   free, else 0 (also when the check is not made). Asked before the arrays
//   of the residuals are made, the check's own are given back first.
// - solve: how the last iterate solves the equations loaded at the
//   solution (the verdict, PointVerdict): to the rounding of its rows' own
//   terms (kOwn), asked only where it is the solution itself (a linear
//   circuit solved twice alike); else, or where that fails, to those terms
//   with the rounding its unknowns carry (kCarried); or neither (kMissed).
//   No tolerance widens it: a solve that holds is sound, and the
//   convergence test's verdict with it. A loop of high gains whose pivot
//   order grows the elimination's errors answers the same wrong point at
//   every iteration, which the test then passes. kOwn where the check is
//   not made.
// - ownSolution: whether the last iterate is the solution itself (false
//   where the check is not made).
// - scaling (where given): the equations' scaling, made from the same load
//   (see singularByNumbers).
// - loaded: the load's right-hand side (emptied where the check is not
//   made).
struct PointCheck {
  bool askUndetermined = false;
  bool askSolve = false;
  bool keepLoaded = false;
  Equilibration* scaling = nullptr;
  int undetermined = 0;
  PointVerdict solve = PointVerdict::kOwn;
  bool ownSolution = false;
  std::vector<double> loaded;
  // Whether the solve stands (verdictStands), on the last rung or not.
  [[nodiscard]] bool stands(bool lastRung) const { return verdictStands(solve, ownSolution, lastRung); }
};

bool solutionHolds(EngineCircuit* circuit, PointCheck* check = nullptr) {
  int* undetermined = check != nullptr && check->askUndetermined ? &check->undetermined : nullptr;
  PointVerdict* solve = check != nullptr && check->askSolve ? &check->solve : nullptr;
  Equilibration* scaling = check != nullptr ? check->scaling : nullptr;
  bool* ownSolution = check != nullptr && check->askSolve ? &check->ownSolution : nullptr;
  std::vector<double>* loaded = check != nullptr && check->keepLoaded ? &check->loaded : nullptr;
  if (undetermined != nullptr) *undetermined = 0;
  if (!kAnswerChecks) undetermined = nullptr, scaling = nullptr;
  // Where the equilibration is made, how the last iterate solves the
  // equations is asked as well (see below).
  PointVerdict solveHere = PointVerdict::kOwn;
  if (solve == nullptr && scaling != nullptr) solve = &solveHere;
  if (solve != nullptr) *solve = PointVerdict::kOwn;
  if (ownSolution != nullptr) *ownSolution = false;
  if (scaling != nullptr) scaling->factored = scaling->wellConditioned = false;
  if (loaded != nullptr) loaded->clear();
  if ((circuit->mode & RUN_TRANOP) && (circuit->mode & RUN_UIC)) return true;
  const int size = MATsize(circuit->matrix);
  try {
    const std::vector<double> lastIterate(circuit->rhs, circuit->rhs + size + 1);
    if (CKTloadAll(circuit) != OK) {
      // The matrix no longer holds the last factors: solved again, the
      // circuit reports its load error.
      std::copy(lastIterate.begin(), lastIterate.end(), circuit->rhs);
      return false;
    }
    if (loaded != nullptr) loaded->assign(circuit->rhs, circuit->rhs + size + 1);
    // Where the equilibration is made, the determinacy check waits for the
    // condition estimate, which most often settles it (see below);
    // elsewhere it is made first, its arrays given back before these are
    // made.
    if (undetermined != nullptr && scaling == nullptr) *undetermined = std::max(CKTundeterminedPart(circuit), 0);
    std::vector<double> columnTolerance(static_cast<std::size_t>(size) + 1, circuit->vntol);
    std::vector<double> rowFloor(columnTolerance.size(), circuit->abstol);
    std::vector<unsigned char> branchRow(columnTolerance.size(), 0);
    for (CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
      const int n = node->number;
      if (n > 0 && n <= size) {
        const bool current = node->kind == NODE_CURRENT;
        columnTolerance[n] = circuit->reltol * std::max(std::fabs(circuit->solution[n]), std::fabs(lastIterate[n])) +
                             (current ? circuit->abstol : circuit->vntol);
        rowFloor[n] = current ? circuit->vntol : circuit->abstol;
        branchRow[n] = current ? 1 : 0;
      }
    }
    RowSums rows;
    rows.x = circuit->solution;
    rows.columnTolerance = &columnTolerance;
    rows.sum.assign(columnTolerance.size(), 0.0);
    rows.largest.assign(columnTolerance.size(), 0.0);
    rows.magnitude.assign(columnTolerance.size(), 0.0);
    rows.allowed.assign(columnTolerance.size(), 0.0);
    if (scaling != nullptr) {
      scaling->row.assign(columnTolerance.size(), 0.0);
      scaling->column.clear();
      rows.largestEntry = scaling->row.data();
    }
    const std::vector<unsigned char> every(columnTolerance.size(), 1);
    MATvisitRows(circuit->matrix, every.data(), size + 1, scaling != nullptr ? addRowTermAndScale : addRowTerm, &rows);
    if (scaling != nullptr) rows.closeRow();
    // n u max_i (|J| |x| + |b|)_i: the rounding a stable solve may leave in
    // any row (see above), taken over the rows of its kind: the current sums
    // of the nodes in amperes, the branch equations in volts.
    double magnitude[2] = {0.0, 0.0};
    for (int i = 1; i <= size; ++i) {
      double& m = magnitude[branchRow[i]];
      m = std::max(m, rows.magnitude[i] + std::fabs(circuit->rhs[i]));
    }
    const double unitRoundoff = std::numeric_limits<double>::epsilon() / 2.0;
    const double rounding[2] = {size * unitRoundoff * magnitude[0], size * unitRoundoff * magnitude[1]};
    bool holds = true;
    for (int i = 1; i <= size && holds; ++i) {
      const double residual = std::fabs(rows.sum[i] - circuit->rhs[i]);
      const double largest = std::max(rows.largest[i], std::fabs(circuit->rhs[i]));
      const double bound = rows.allowed[i] + circuit->reltol * largest + rowFloor[i] + rounding[branchRow[i]];
      // Written so that a NaN residual fails.
      holds = residual <= bound;
    }
    if (solve != nullptr) {
      // Where the last iterate is the solution itself (a linear circuit
      // solved twice alike), its residual is the one summed above; held
      // first to the rounding of the row's own terms alone, which is
      // stricter. Otherwise, or where that fails, the residual of the last
      // iterate is summed with the rounding its unknowns carry (the arrays
      // of the residuals serve again).
      const bool same = std::equal(lastIterate.begin() + 1, lastIterate.end(), circuit->solution + 1);
      bool within = same;
      for (int i = 1; i <= size && within; ++i)
        within = NIwithinRounding(circuit->rhs[i] - rows.sum[i], rows.magnitude[i] + std::fabs(circuit->rhs[i]));
      if (ownSolution != nullptr) *ownSolution = same;
      if (!within) {
        SolveResidual last;
        last.x = lastIterate.data();
        last.size = size;
        for (std::vector<double>* v : {&rows.sum, &rows.magnitude, &rows.largest, &rows.allowed})
          std::fill(v->begin(), v->end(), 0.0);
        last.sum = rows.sum.data();
        last.magnitude = rows.magnitude.data();
        last.voltageSum = rows.largest.data();
        last.currentSum = rows.allowed.data();
        last.branch = branchRow.data();
        MATvisitRows(circuit->matrix, every.data(), size + 1, addSolveTerm, &last);
        double scales[2] = {0.0, 0.0};
        for (int i = 1; i <= size; ++i) {
          double& m = scales[branchRow[i]];
          m = std::max(m, std::fabs(lastIterate[i]));
        }
        NIroundingScales(size, branchRow.data(), last.voltageSum, last.currentSum, scales);
        bool carried = true;
        for (int i = 1; i <= size && carried; ++i) {
          const double magnitude = rows.magnitude[i] + last.voltageSum[i] * scales[0] + last.currentSum[i] * scales[1] +
                                   std::fabs(circuit->rhs[i]);
          carried = NIwithinRounding(circuit->rhs[i] - rows.sum[i], magnitude);
        }
        *solve = carried ? PointVerdict::kCarried : PointVerdict::kMissed;
      }
    }
    std::copy(lastIterate.begin(), lastIterate.end(), circuit->rhs);
    // And every device's own test, of the currents it predicted for the last
    // iterate against those at the solution: a junction driven far forward
    // to the cap of its exponential moves its node by less than the
    // tolerance at each iteration while its current misses the node's sum
    // by 1e293 A, which the equations' tolerance, a conductance of 3e295 S
    // times that of the voltage, lets pass.
    if (holds) {
      const int nonConvergence = circuit->nonConvergence;
      circuit->nonConvergence = 0;
      holds = CKTconvTestPass(circuit) == 0 && circuit->nonConvergence == 0;
      circuit->nonConvergence = nonConvergence;
    }
    // The small-signal analyses solve with the factors of the last
    // iteration: the same load factored in the same order gives them again.
    const auto factor = [&]() {
      if (MATfactor(circuit->matrix, circuit->pivtol, circuit->diagGmin) != OK) {
        circuit->solverFlags |= SOLVER_REORDER;
      } else if (scaling != nullptr && circuit->diagGmin == 0.0) {
        scaling->factored = true;
      }
    };
    factor();
    if (scaling != nullptr) {
      // The residuals' arrays are given back before the estimate's are made.
      for (std::vector<double>* v : {&rows.sum, &rows.magnitude, &rows.largest, &rows.allowed}) *v = {};
      // Equations that the condition estimate finds within its limit are
      // not singular within the rounding of double: no part of them is
      // free, and the determinacy check would find none. The estimate is
      // trusted where the pivot order solved the point to its rounding: an
      // order whose elimination grows its entries (a gain of 1e12 beside
      // millisiemens) hides a singular matrix in that growth's rounding. The estimate is
      // first made with the rows scaled alone: the columns' scales are at
      // most 1, and a solution within the limit unscaled is within it
      // scaled. The determinacy check and the columns' scales are made
      // where it finds the equations beyond the limit, or where some row's
      // entries all lie within the rounding of the largest row (what is
      // left of stamps that cancelled, a transistor with every terminal on
      // one node, which the equilibration makes as large as any other
      // row), from the load again, factored again after it.
      bool noQuietRow = rows.grouped;
      const double quiet = std::numeric_limits<double>::epsilon() / 2.0 * rows.largestRowSum;
      for (int i = 1; i <= size && noQuietRow; ++i) noQuietRow = scaling->row[i] > quiet;
      scaling->wellConditioned =
          scaling->factored && holds && *solve != PointVerdict::kMissed && noQuietRow && conditionWithin(circuit, *scaling);
      if (!scaling->wellConditioned) {
        scaling->factored = false;
        if (CKTloadAll(circuit) != OK) {
          std::copy(lastIterate.begin(), lastIterate.end(), circuit->rhs);
          circuit->solverFlags |= SOLVER_REORDER;
          return false;
        }
        if (undetermined != nullptr) *undetermined = std::max(CKTundeterminedPart(circuit), 0);
        scaling->column.assign(columnTolerance.size(), 0.0);
        MATvisitRows(circuit->matrix, every.data(), size + 1, addColumnScale, scaling);
        std::copy(lastIterate.begin(), lastIterate.end(), circuit->rhs);
        factor();
      }
    }
    return holds;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

// The nonzero entries of a loaded matrix, as row, column and value.
struct MatrixEntries {
  std::vector<int> row, column;
  std::vector<double> value;
};

void collectEntry(double* slot, int row, int column, void* context) {
  auto* entries = static_cast<MatrixEntries*>(context);
  if (slot[0] == 0.0) return;
  entries->row.push_back(row);
  entries->column.push_back(column);
  entries->value.push_back(slot[0]);
}

// The entries of a load put back into the matrix (whose failed elimination
// overwrote them).
struct EntriesReload {
  SparseMatrix* matrix;
  const MatrixEntries* entries;
};

int reloadEntries(void* context) {
  const auto* reload = static_cast<const EntriesReload*>(context);
  MATclear(reload->matrix);
  const MatrixEntries& e = *reload->entries;
  for (std::size_t k = 0; k < e.value.size(); ++k) {
    if (e.row[k] <= 0 || e.column[k] <= 0) continue;
    double* slot = MATfindElement(reload->matrix, e.row[k], e.column[k]);
    if (slot == nullptr) return ERR_SINGULAR;
    slot[0] += e.value[k];
  }
  return OK;
}

// The largest componentwise backward error of ordering, factoring and
// solving the loaded matrix as Newton iteration does at a fresh start; -1
// when the ordering fails or the load is not finite. Throws std::bad_alloc.
double freshOrderBackwardError(EngineCircuit* circuit, int size) {
  MatrixEntries entries;
  const std::vector<unsigned char> every(static_cast<std::size_t>(size) + 1, 1);
  MATvisitRows(circuit->matrix, every.data(), size + 1, collectEntry, &entries);
  const std::vector<double> b(circuit->rhs, circuit->rhs + size + 1);
  std::vector<double> x(b);
  if (MATreorder(circuit->matrix, circuit->pivtol, circuit->pivrel, circuit->diagGmin) != OK ||
      MATsolve(circuit->matrix, x.data()) != OK)
    return -1.0;
  std::vector<double> residual(b.size(), 0.0), scale(b.size(), 0.0);
  for (std::size_t k = 0; k < entries.value.size(); ++k) {
    const int r = entries.row[k], c = entries.column[k];
    if (r <= 0 || r > size || c <= 0 || c > size) continue;
    residual[r] += entries.value[k] * x[c];
    scale[r] += std::fabs(entries.value[k] * x[c]);
  }
  double worst = 0.0;
  for (int i = 1; i <= size; ++i) {
    const double error = std::fabs(residual[i] - b[i]);
    const double bound = scale[i] + std::fabs(b[i]);
    if (!std::isfinite(error) || !std::isfinite(bound)) return -1.0;
    if (bound > 0.0) worst = std::max(worst, error / bound);
  }
  return worst;
}

// Whether the pivot order the usual threshold chooses solves the circuit's
// linearisation at a fresh start badly: the circuit is loaded in the first
// mode (the devices at their starting junction voltages), ordered and
// factored as the first Newton iteration of every attempt from a fresh start
// would do it, and solved; the largest componentwise backward error of that
// solve, |J x - b|_i / (|J| |x| + |b|)_i, is compared with
// kUnstableBackwardError. A ring of BSIM gain stages (see kStrictPivotRatio)
// gives errors of order one there: the failure of Newton iteration then says
// little about the circuit, and each gmin or source step would be solved
// with the same order. The solution, last iterate, state vector 0 and mode
// are put back, and the next factorisation orders afresh. False when the
// load, the ordering or memory fails, or when the load is not finite.
bool usualOrderUnstable(EngineCircuit* circuit, int firstMode) {
  const int size = MATsize(circuit->matrix);
  if (size <= 0) return false;
  SavedPoint kept;
  try {
    kept.save(circuit, size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int mode = circuit->mode;
  // Puts back what the load and the ordering changed, however the check ends.
  struct Restore {
    EngineCircuit* circuit;
    const SavedPoint& kept;
    int mode;
    ~Restore() {
      kept.restore(circuit);
      circuit->mode = mode;
      circuit->solverFlags |= SOLVER_REORDER;
    }
  } restore{circuit, kept, mode};
  setMode(circuit, firstMode);
  if (CKTloadAll(circuit) != OK) return false;
  try {
    return freshOrderBackwardError(circuit, size) > kUnstableBackwardError;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// What is tried when plain Newton, gmin stepping and source stepping have all
// reached their iteration limits: Newton iteration again, then adaptive
// source stepping, both with the pivot order chosen at every iteration under
// a strict threshold. The note in the message log says which one found the
// operating point.
int solveFurther(EngineCircuit* circuit, int firstMode, int continueMode, int limit) {
  StrictPivoting pivoting(circuit);
  circuit->solverFlags |= SOLVER_BOUND_STEPS;
  CKTprintMessage(MSG_NOTE, "starting Newton iteration with strict pivoting");
  status(circuit, "Strict pivoting");
  setMode(circuit, firstMode);
  int result = NInewton(circuit, limit);
  if (result == OK) {
    CKTprintMessage(MSG_NOTE, "Operating point found by Newton iteration with strict pivoting");
    return OK;
  }
  if (result != ERR_ITERATION_LIMIT) return result;
  return adaptiveSourceStepping(circuit, firstMode, continueMode, limit);
}


// Whether every element of the circuit stamps constant values: resistors,
// capacitors, inductors and their couplings, independent and linear
// controlled sources. The equations of a time step are then the circuit's
// own, whatever the point they are loaded at.
// The kinds are looked up once per device list: time points and sweep
// points ask.
bool holdsOnlyLinearElements(const EngineCircuit* circuit) {
  struct Kinds {
    const DeviceDescriptor* const* list = nullptr;
    int count = -1;
    std::vector<unsigned char> linear;
  };
  static thread_local Kinds kinds;
  if (kinds.list != DEVices || kinds.count != DEVcount) {
    static constexpr const char* kLinear[] = {"Resistor", "Capacitor", "Inductor", "mutual", "Vsource",
                                              "Isource",  "VCVS",      "VCCS",     "CCCS",   "CCVS"};
    kinds.linear.assign(static_cast<std::size_t>(std::max(DEVcount, 0)), 0);
    for (int i = 0; i < DEVcount; ++i) {
      const char* name = DEVices[i] != nullptr ? DEVices[i]->name : nullptr;
      kinds.linear[static_cast<std::size_t>(i)] =
          name != nullptr && std::any_of(std::begin(kLinear), std::end(kLinear),
                                         [name](const char* linear) { return std::strcmp(name, linear) == 0; });
    }
    kinds.list = DEVices;
    kinds.count = DEVcount;
  }
  for (int i = 0; i < DEVcount; ++i) {
    if (circuit->models[i] != nullptr && !kinds.linear[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

// The unknown that moves most along the equations' nearest null vector when
// they are singular within the rounding of double, else 0: loaded at the
// solution, scaled so that every row's and column's largest entry is 1, and
// solved (with the factors of the load) for right-hand sides of random
// signs and magnitudes between 1 and 2, whose solution is then of the order
// of the condition number and, where that is beyond kSingularCondition,
// along the null vector if there is one. (Signs alone could cancel the
// right-hand side's part along a left null vector of entries +-1.) The
// vectors are put back and the matrix is left factored at the solution.
// With `loaded`, the matrix as it stands is asked, ordered afresh. With
// `given` factored (solutionHolds made it with the factors of the load at the
// solution), its scaling and those factors serve: no load, no copy of the
// matrix and no factorisation but where a candidate null vector is to be
// judged, which loads the equations again.
// With `equilibratedOrder` (and `loaded`), the pivots are chosen by partial
// pivoting on the equations' equilibrated values rather than by the usual
// threshold: see CKTcheckStepDetermined.
int singularByNumbers(EngineCircuit* circuit, bool loaded = false, const Equilibration* given = nullptr,
                      bool equilibratedOrder = false) {
  const int size = MATsize(circuit->matrix);
  if (size <= 0 || !kAnswerChecks) return 0;
  try {
    const std::vector<double> lastIterate(circuit->rhs, circuit->rhs + size + 1);
    struct Restore {
      EngineCircuit* circuit;
      const std::vector<double>& rhs;
      ~Restore() { std::copy(rhs.begin(), rhs.end(), circuit->rhs); }
    } restore{circuit, lastIterate};
    const bool factored = !loaded && given != nullptr && given->factored &&
                          given->row.size() == static_cast<std::size_t>(size) + 1 &&
                          (given->wellConditioned || given->column.size() == given->row.size());
    // Made already with these factors, and found within the limit.
    if (factored && given->wellConditioned) return 0;
    const std::vector<unsigned char> every(static_cast<std::size_t>(size) + 1, 1);
    // The nonzero entries of the load, made where they are needed.
    MatrixEntries entries;
    const auto collect = [&]() { MATvisitRows(circuit->matrix, every.data(), size + 1, collectEntry, &entries); };
    Equilibration own;
    const Equilibration& scaling = factored ? *given : own;
    if (!factored) {
      if (!loaded && CKTloadAll(circuit) != OK) return 0;
      collect();
      own.row.assign(static_cast<std::size_t>(size) + 1, 0.0);
      own.column.assign(own.row.size(), 0.0);
      for (std::size_t k = 0; k < entries.value.size(); ++k) {
        const int r = entries.row[k];
        if (r > 0 && r <= size) own.row[r] = std::max(own.row[r], std::fabs(entries.value[k]));
      }
      for (std::size_t k = 0; k < entries.value.size(); ++k) {
        const int r = entries.row[k], c = entries.column[k];
        if (r > 0 && r <= size && c > 0 && c <= size && own.row[r] > 0.0)
          own.column[c] = std::max(own.column[c], std::fabs(entries.value[k]) / own.row[r]);
      }
      int error = loaded ? ERR_SINGULAR : MATfactor(circuit->matrix, circuit->pivtol, 0.0);
      if (loaded && equilibratedOrder) {
        circuit->solverFlags |= SOLVER_REORDER;
        error = MATreorderEquilibrated(circuit->matrix, circuit->pivtol, 1.0, 0.0, 0.0);
      } else if (error == ERR_SINGULAR) {
        circuit->solverFlags |= SOLVER_REORDER;
        // Where the usual order finds no pivot, the load's entries go back
        // in and are ordered on their equilibrated values. A refactorisation
        // that found none has left its partial elimination (and its error)
        // in the matrix: the entries go back in before the ordering too.
        EntriesReload reload{circuit->matrix, &entries};
        error = loaded ? OK : reloadEntries(&reload);
        if (error == OK)
          error = MATreorderOrEquilibrate(circuit->matrix, circuit->pivtol, circuit->pivrel, 0.0, reloadEntries, &reload);
        if (error == OK) circuit->solverFlags &= ~SOLVER_REORDER;
      }
      if (error == ERR_SINGULAR) {
        int singularColumn = 0, singularRow = 0;
        MATsingularAt(circuit->matrix, &singularColumn, &singularRow);
        return singularColumn;
      }
      if (error != OK) return 0;
    }
    const std::vector<double>& row = scaling.row;
    const std::vector<double>& column = scaling.column;
    // A scaled row or column without entries is a singular matrix by itself.
    for (int i = 1; i <= size; ++i) {
      if (row[i] == 0.0 || column[i] == 0.0) return i;
    }
    // Two rounds, each solving for a right-hand side of random signs and
    // magnitudes between 1 and 2 in the scaled rows.
    uint64_t state = kConditionSeed;
    std::vector<double> x, kept, product, magnitude;
    // The product of the equations with `v`, row by row, and the sums of
    // its terms' magnitudes.
    const auto multiply = [&](const std::vector<double>& v) {
      product.assign(row.size(), 0.0);
      magnitude.assign(row.size(), 0.0);
      for (std::size_t k = 0; k < entries.value.size(); ++k) {
        const int r = entries.row[k], c = entries.column[k];
        if (r <= 0 || r > size || c <= 0 || c > size) continue;
        product[r] += entries.value[k] * v[c];
        magnitude[r] += std::fabs(entries.value[k] * v[c]);
      }
    };
    // Whether `v` solves every row to within `backward` of the row's terms.
    const auto solvesRows = [&](const std::vector<double>& v, double backward) {
      multiply(v);
      bool null = true;
      for (int i = 1; i <= size && null; ++i) null = std::fabs(product[i]) <= backward * magnitude[i];
      return null;
    };
    // Asked of the circuit's own equations alone, not of a linearisation:
    // a transistor's junction at its starting voltage ties a part by
    // picosiemens beside the capacitances over the step, which its next
    // iterates may raise by twenty orders of magnitude.
    const bool linear = holdsOnlyLinearElements(circuit);
    // Whether the equations lie within kSingularCondition's reciprocal,
    // entry by entry relative to themselves, of singular ones, shown by the
    // solution `candidate` of a solve beyond the limit: the spectral radius
    // of |A^-1| |A| is at least any lambda with |A^-1| |A| z >= lambda z
    // for some nonnegative z other than 0, and |A^-1| w >= |A^-1 (s w)| for
    // any signs s. With z the candidate's magnitudes where it is large
    // (three cuts of its scaled entries, then of its own: a null vector
    // spanning 1e16 keeps its small entries only in one of them, where the
    // rest of the solution is not mixed in), w = |A| z is solved with random
    // signs; where the solution's magnitudes reach lambda z beyond the limit,
    // entries moved by a relative 1/lambda make the equations singular. The
    // radius is invariant under the scaling of rows and columns and at most
    // the condition of the equations however they are scaled: a chain of
    // gains, however large its condition, has a radius of 1 (its equations
    // are triangular in some order), and determined equations below the
    // limit are never taken for singular. The candidate's largest unknown
    // in the scaled solution, else 0.
    std::vector<double> magnitudeOfCandidate, solvedFor;
    const auto nearSingularEntrywise = [&](const std::vector<double>& candidate) -> int {
      double scaledMost = 0.0, unscaledMost = 0.0;
      for (int i = 1; i <= size; ++i) {
        scaledMost = std::max(scaledMost, std::fabs(candidate[i] * column[i]));
        unscaledMost = std::max(unscaledMost, std::fabs(candidate[i]));
      }
      if (!(scaledMost > 0.0 && scaledMost < HUGE_VAL && unscaledMost < HUGE_VAL)) return 0;
      for (int k = 0; k < 6; ++k) {
        const double cut = k % 3 == 0 ? 1e-3 : k % 3 == 1 ? 1e-6 : 1e-9;  // scaled, then unscaled
        magnitudeOfCandidate.assign(row.size(), 0.0);
        for (int i = 1; i <= size; ++i) {
          const bool large = k < 3 ? std::fabs(candidate[i] * column[i]) >= cut * scaledMost
                                   : std::fabs(candidate[i]) >= cut * unscaledMost;
          if (large) magnitudeOfCandidate[i] = std::fabs(candidate[i]);
        }
        solvedFor.assign(row.size(), 0.0);
        for (std::size_t e = 0; e < entries.value.size(); ++e) {
          const int r = entries.row[e], c = entries.column[e];
          if (r > 0 && r <= size && c > 0 && c <= size)
            solvedFor[r] += std::fabs(entries.value[e]) * magnitudeOfCandidate[c];
        }
        for (int i = 1; i <= size; ++i) solvedFor[i] *= MATrandomSignedUnit(state) < 0.0 ? -1.0 : 1.0;
        if (MATsolve(circuit->matrix, solvedFor.data()) != OK) return 0;
        double lambda = HUGE_VAL;
        int named = 0;
        double namedMost = 0.0;
        for (int i = 1; i <= size; ++i) {
          const double y = std::fabs(solvedFor[i]);
          if (!(y < HUGE_VAL)) return i;
          if (magnitudeOfCandidate[i] > 0.0) lambda = std::min(lambda, y / magnitudeOfCandidate[i]);
          if (y * column[i] > namedMost) {
            namedMost = y * column[i];
            named = i;
          }
        }
        if (lambda > kSingularCondition && lambda < HUGE_VAL) return named;
      }
      return 0;
    };
    // Whether the solve of a round solved the equations as loaded to
    // trustedBackward (see kTrustedBackward): its estimate then stands.
    std::vector<double> drawnRhs;
    const auto trusted = [&](uint64_t drawn, double estimate) {
      if (entries.value.empty()) return solvedWithinTrust(circuit, row, drawn, x, estimate);
      drawnRhs.assign(row.size(), 0.0);
      for (int i = 1; i <= size; ++i) drawnRhs[i] = MATrandomSignedUnit(drawn) * row[i];
      multiply(x);
      bool within = true;
      const double backward = trustedBackward(size, estimate);
      for (int i = 1; i <= size && within; ++i)
        within = std::fabs(product[i] - drawnRhs[i]) <= backward * (magnitude[i] + std::fabs(drawnRhs[i]));
      return within;
    };
    // Two rows, or two columns, whose entries are the same value for value,
    // or each the other's negative (a voltage source beside an inductor at
    // DC, two sources across the same nodes): the equations as stored are
    // singular exactly, whatever the rounding of the elimination left in
    // its last pivot. The later row's equation, or column's unknown, else 0.
    const auto repeatedLine = [&]() -> int {
      using Line = std::vector<std::pair<int, double>>;
      for (const bool byRow : {true, false}) {
        std::vector<Line> lines(static_cast<std::size_t>(size) + 1);
        for (std::size_t e = 0; e < entries.value.size(); ++e) {
          const int r = entries.row[e], c = entries.column[e];
          if (r <= 0 || r > size || c <= 0 || c > size) continue;
          if (!std::isfinite(entries.value[e])) return 0;
          lines[static_cast<std::size_t>(byRow ? r : c)].emplace_back(byRow ? c : r, entries.value[e]);
        }
        std::map<Line, int> seen;
        for (int i = 1; i <= size; ++i) {
          Line& line = lines[static_cast<std::size_t>(i)];
          if (line.empty()) continue;
          std::sort(line.begin(), line.end());
          if (line.front().second < 0.0) {
            for (auto& entry : line) entry.second = -entry.second;
          }
          if (!seen.emplace(std::move(line), i).second) return i;
        }
      }
      return 0;
    };
    bool reordered = false;
    for (int round = 0; round < 2; ++round) {
      int largest = 0;
      const uint64_t drawn = state;
      const double most = scaledSolve(circuit, row, column.data(), state, x, &largest);
      if (most < 0.0) return 0;
      if (!(most < HUGE_VAL)) return largest;
      if (most <= kSingularCondition) {
        if (reordered || trusted(drawn, most)) continue;
        // The factors stand for other equations: the load's entries are
        // ordered again by partial pivoting on their equilibrated values,
        // and the estimate starts again with those factors.
        if (entries.value.empty()) {
          if (CKTloadAll(circuit) != OK) return 0;
          collect();
        }
        circuit->solverFlags |= SOLVER_REORDER;
        EntriesReload reload{circuit->matrix, &entries};
        if (reloadEntries(&reload) != OK) return 0;
        const int error = MATreorderEquilibrated(circuit->matrix, circuit->pivtol, 1.0, 0.0, 0.0);
        if (error == ERR_SINGULAR) {
          int singularColumn = 0, singularRow = 0;
          MATsingularAt(circuit->matrix, &singularColumn, &singularRow);
          return singularColumn;
        }
        if (error != OK) return 0;
        reordered = true;
        state = kConditionSeed;
        round = -1;
        continue;
      }
      // The solution is as large as a singular matrix makes it, or as a
      // chain of gains does (a cascade of stages of gain 1e6 each). A null
      // vector is told from it by its backward error: with its entries
      // below kNullEntry of its largest (in the scaled unknowns) dropped, as
      // the rounding's part of it, it must solve the equations to within
      // kNullBackward of each row's terms. A chain's growth leaves the row
      // where the dropped entries begin unsatisfied by its whole size.
      if (entries.value.empty()) {
        // The factors stand in the matrix's elements: the load is made
        // again for its entries and factored again after them.
        if (CKTloadAll(circuit) != OK) return 0;
        collect();
        if (MATfactor(circuit->matrix, circuit->pivtol, 0.0) != OK) circuit->solverFlags |= SOLVER_REORDER;
      }
      // Singular exactly as stored: named by the repeated line itself.
      if (const int twin = repeatedLine()) return twin;
      // The entries are dropped by their size in the scaled unknowns, and
      // where that leaves a row unsatisfied, by their own size: a loop of
      // branch currents that only rows of gigasiemens see has scaled
      // entries a ten-billionth of the others' along the same null vector.
      double unscaledMost = 0.0;
      for (int i = 1; i <= size; ++i) unscaledMost = std::max(unscaledMost, std::fabs(x[i]));
      for (int cut = 0; cut < 2; ++cut) {
        kept.assign(row.size(), 0.0);
        for (int i = 1; i <= size; ++i) {
          const bool small = cut == 0 ? std::fabs(x[i] * column[i]) < kNullEntry * most
                                      : std::fabs(x[i]) < kNullEntry * unscaledMost;
          kept[i] = small ? 0.0 : x[i];
        }
        if (solvesRows(kept, kNullBackward)) return largest;
      }
      // A null vector whose entries span more than the cuts leave (a loop
      // of gains of 1e10-1e12, whose null vector spans 1e9-1e26) loses a
      // part of itself to either cut. The solution, scaled to a largest
      // entry of 1, is solved again as the right-hand side (one step of
      // inverse iteration; in the rows that hold their own unknown alone:
      // a source's branch equation does not, and what the solution's entry
      // puts there lands on a row the null vector may not reach): along a
      // null vector the solution is as large again, and what the rounding
      // put beside it no larger, so that it solves every row, all of its
      // entries kept, to a few hundred unit roundoffs of the row's terms. A chain of gains' solution, solved
      // again, is not as large again: it is largest at the chain's end,
      // whose equations, as a right-hand side, the chain does not amplify.
      // A part tied by 1e-12 of its row's terms is told by that row.
      kept.assign(row.size(), 0.0);
      for (std::size_t k = 0; k < entries.value.size(); ++k) {
        const int r = entries.row[k];
        if (r > 0 && r <= size && r == entries.column[k]) kept[r] = row[r] * (x[r] * column[r] / most);
      }
      if (MATsolve(circuit->matrix, kept.data()) != OK) return 0;
      int again = 0;
      double againMost = 0.0;
      for (int i = 1; i <= size; ++i) {
        const double z = std::fabs(kept[i] * column[i]);
        if (!(z <= againMost)) {
          againMost = std::isnan(z) ? HUGE_VAL : z;
          again = i;
        }
      }
      if (!(againMost < HUGE_VAL)) return again;
      if (againMost > kSingularCondition && solvesRows(kept, kIteratedNullBackward)) return again;
      if (linear) {
        if (const int near = nearSingularEntrywise(x)) return near;
      }
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Whether the circuit holds elements whose stamps are not their own mirror
// and carry gains: controlled sources (linear or behavioural) and lines,
// whose stamps at DC are controlled sources of gain one. Only such elements
// can make the equations singular by their numbers alone, with entries that
// cancel in a weighted sum of rows but in no part's sums (a loop of sources
// whose gains multiply to one). Resistors, capacitors, inductors and
// independent sources stamp conductances and +-1: where they leave a free
// unknown, a part's sums show it, or the elimination cancels exactly. A
// transistor's transconductance would have to match other values to the
// last bit.
// The places of those kinds in the device list are looked up once per list:
// a transient asks at every time step.
bool holdsGains(const EngineCircuit* circuit) {
  struct Places {
    const DeviceDescriptor* const* list = nullptr;
    int count = -1;
    int index[7] = {};
  };
  static thread_local Places places;
  if (places.list != DEVices || places.count != DEVcount) {
    int k = 0;
    for (const char* type : {"VCVS", "VCCS", "CCCS", "CCVS", "ASRC", "Tranline", "LTRA"})
      places.index[k++] = CKTdeviceIndex(type);
    places.list = DEVices;
    places.count = DEVcount;
  }
  for (const int index : places.index) {
    if (index >= 0 && circuit->models[index] != nullptr) return true;
  }
  return false;
}

// Refuses a point whose equations leave the unknown of `equation` free: the
// warning names it as a factorisation that finds no pivot names its column.
int refuseFreeUnknown(EngineCircuit* circuit, int equation) {
  const char* name = CKTnameOfNode(circuit, equation);
  const char* names[2] = {name, name};
  (void)NItellVerdict(PointVerdict::kSingular, names);
  return ERR_SINGULAR;
}

}  // namespace

bool CKTsolutionHolds(EngineCircuit* circuit) { return solutionHolds(circuit); }

bool CKTholdsGains(const EngineCircuit* circuit) { return holdsGains(circuit); }

bool CKTholdsOnlyLinearElements(const EngineCircuit* circuit) { return holdsOnlyLinearElements(circuit); }

int CKTrefuseUndetermined(EngineCircuit* circuit, int equation) { return refuseFreeUnknown(circuit, equation); }

int CKTcheckDetermined(EngineCircuit* circuit) {
  if (circuit->matrix != nullptr) {
    if (const int outside = CKTequationOutsideMatrix(circuit); outside != 0) return refuseFreeUnknown(circuit, outside);
  }
  if (const int error = NIready(circuit)) return error;
  const bool gains = holdsGains(circuit);
  Equilibration scaling;
  PointCheck check;
  check.askUndetermined = true;
  check.scaling = gains ? &scaling : nullptr;
  (void)solutionHolds(circuit, &check);
  int undetermined = check.undetermined;
  if (undetermined == 0 && gains) undetermined = singularByNumbers(circuit, false, &scaling);
  return undetermined != 0 ? refuseFreeUnknown(circuit, undetermined) : OK;
}

int CKTcheckStepDetermined(EngineCircuit* circuit, bool factor) {
  if (circuit->matrix != nullptr) {
    if (const int outside = CKTequationOutsideMatrix(circuit); outside != 0) return refuseFreeUnknown(circuit, outside);
  }
  if (const int error = NIready(circuit)) return error;
  // At the largest step: where a part is tied only through far smaller
  // conductances than the capacitances over the step beside it, the shorter
  // the step, the more of the tie its rounding hides. And at the time the
  // step reaches, past the point the run stands at: a lossy line's
  // convolution has no value over a step of length 0 (nor a delayed value
  // past its history before the delay), and a source's equations may be
  // singular at the run's start alone.
  const auto load = [circuit]() {
    const double step = circuit->step;
    const double time = circuit->time;
    circuit->time = time + step;
    circuit->step = std::max(step, circuit->maxStep);
    int error = NIcoefficients(circuit);
    if (error == OK) error = CKTloadAll(circuit);
    circuit->step = step;
    circuit->time = time;
    return error;
  };
  if (const int error = load(); error != OK) return error;
  const int undetermined = CKTundeterminedPart(circuit);
  if (undetermined > 0) return refuseFreeUnknown(circuit, undetermined);
  if (!factor) return OK;
  // Singular by its numbers: a factorisation that finds no pivot, or one
  // whose pivots leave the equations' condition beyond the rounding of
  // double. Asked with the usual order and then, where that finds none,
  // with pivots chosen by partial pivoting on the equilibrated values: an
  // order whose elimination grows its entries (a gain of 1e11 beside
  // millisiemens) factors a matrix the rounding of that growth has made
  // well-conditioned, and its estimate stays below the limit. The load is
  // made again for the second order (the first one's factors stand in the
  // matrix). Once, before the first point: the step's own factorisation
  // chooses its pivot order afresh.
  int singular = singularByNumbers(circuit, true);
  if (singular == 0) {
    circuit->solverFlags |= SOLVER_REORDER;
    if (const int error = load(); error != OK) return error;
    singular = singularByNumbers(circuit, true, nullptr, true);
  }
  circuit->solverFlags |= SOLVER_REORDER;
  return singular > 0 ? refuseFreeUnknown(circuit, singular) : OK;
}

bool CKTtimeStepsUnchecked(const EngineCircuit* circuit) {
  if (circuit->mode & RUN_UIC) return true;
  for (const CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
    if (node->flags & NODEFLAG_IC) return true;
  }
  return false;
}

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

namespace {

// The check of a converged point and what follows where it fails: the
// point found by `result` (OK) is asked whether its equations leave some
// unknown free, whether its last solve holds them to their rounding and
// whether it satisfies them; one that misses is iterated again with every
// solve refined, then under the strict threshold, partial pivoting and the
// equilibrated order, then by the further attempts (unless `triedFurther`
// found it), and refused by name where nothing holds; a linear point is
// refined to the rounding of its unknowns. OK, or the refusal's code.
int acceptPoint(EngineCircuit* circuit, int firstMode, int continueMode, int limit, int result, bool triedFurther) {
  // A point whose equations leave some unknown free is no operating point,
  // however well it satisfies them: no other method finds a better one.
  // Where some element carries a gain, the equations' scaling for their
  // condition is made from the check's own load, whose factors then serve it.
  const bool solvedMode = !((circuit->mode & RUN_TRANOP) && (circuit->mode & RUN_UIC));
  Equilibration equilibration;
  Equilibration* const scaling = solvedMode && holdsGains(circuit) ? &equilibration : nullptr;
  // Every check asks for all its findings (those of the later checks that
  // are not read again cost a pass where the point missed).
  PointCheck check;
  check.askUndetermined = check.askSolve = check.keepLoaded = true;
  check.scaling = scaling;
  int& undetermined = check.undetermined;
  const std::vector<double>& loadedRhs = check.loaded;  // the right-hand side of the last check's load
  bool holds = solutionHolds(circuit, &check);
  if (undetermined != 0) return refuseFreeUnknown(circuit, undetermined);
  if (!holds || !check.stands(false)) {
    // The last solve left its equations beyond their rounding, and the
    // convergence test's verdict on it says nothing; or the point breaks
    // them, which a solve whose pivot order took an unknown from an
    // equation of far larger terms (5 V from one of 1.4e19 V) does too.
    // Newton iteration goes on from the point found with every solve
    // refined on its residual, and where that cannot reach the rounding
    // either, with the pivot order chosen afresh under the strict threshold
    // at every iteration.
    // From a point found, Newton's steps go unbounded: the solves that
    // missed their rounding may have left a node far from its value (the
    // output of a gain of 1e7 off by 2e10 V). The guard puts the bound back.
    // A linear point (its last iterate is its solution) is held to the
    // rounding of its own terms, which the rounding its unknowns carry may
    // hide a thousand times over (an answer off by 1e5 times its condition
    // times the unit roundoff): it goes on to the next attempt while it
    // misses that, and the last attempt, or failing that the first point
    // that met the looser test, is judged with the rounding the unknowns
    // carry. The last attempt chooses the pivots on the equations'
    // equilibrated values.
    circuit->solverFlags |= SOLVER_REFINE;
    circuit->solverFlags &= ~SOLVER_BOUND_STEPS;
    const int size = MATsize(circuit->matrix);
    SavedPoint carried;  // the first point that met the rounding its unknowns carry
    bool carriedKept = false;
    const auto keep = [&]() {
      if (carriedKept || !(result == OK && check.solve != PointVerdict::kMissed && holds)) return;
      try {
        carried.save(circuit, size);
        carriedKept = true;
      } catch (const std::bad_alloc&) {
      }
    };
    keep();
    constexpr int kAttempts = static_cast<int>(std::size(kOperatingPointLadder));
    bool stands = false;  // the last attempt's point stands
    for (int attempt = 0; attempt < kAttempts && !stands; ++attempt) {
      const NIrungAttempt rung(circuit, kOperatingPointLadder[attempt]);
      setMode(circuit, continueMode);
      result = NInewton(circuit, limit);
      if (result == ERR_STOP) return ERR_STOP;
      if (result == OK) holds = solutionHolds(circuit, &check);
      if (undetermined != 0) return refuseFreeUnknown(circuit, undetermined);
      keep();
      stands = result == OK && holds && check.stands(attempt == kAttempts - 1);
    }
    if (!stands && carriedKept) {
      // The later attempts did worse: the point that met the looser test
      // stands, its factors made again.
      carried.restore(circuit);
      circuit->solverFlags |= SOLVER_REORDER;
      result = OK;
      holds = solutionHolds(circuit, &check);
      if (undetermined != 0) return refuseFreeUnknown(circuit, undetermined);
    }
    if (result == OK && check.solve == PointVerdict::kMissed) {
      // Equations no solve reaches may have no solution at all.
      if (const int singular = singularByNumbers(circuit); singular != 0) return refuseFreeUnknown(circuit, singular);
      (void)NItellVerdict(PointVerdict::kUnsolved);
      return ERR_ITERATION_LIMIT;
    }
    // Newton iteration no longer converges from there: the point found
    // stands in doubt, and the further attempts follow.
    if (result != OK) holds = false;
  }
  if (!holds) {
    // Found by the further attempts themselves: they have failed too.
    if (triedFurther) {
      (void)NItellVerdict(PointVerdict::kBroken);
      return ERR_ITERATION_LIMIT;
    }
    // Not yet a fault of the result: a further attempt may find a point
    // that holds.
    (void)NItellVerdict(PointVerdict::kBroken, nullptr, true);
    NIcountRung(circuit, RUNG_FURTHER);
    result = solveFurther(circuit, firstMode, continueMode, limit);
    if (result == ERR_STOP) return ERR_STOP;
    if (result != OK || !solutionHolds(circuit, &check)) {
      if (undetermined != 0) return refuseFreeUnknown(circuit, undetermined);
      // No method satisfies the equations. They may have no solution at
      // all: singular by their numbers, not by their structure (a loop of
      // controlled sources whose gains cancel). Either way no point is
      // printed that breaks them.
      if (const int singular = singularByNumbers(circuit); singular != 0) return refuseFreeUnknown(circuit, singular);
      (void)NItellVerdict(PointVerdict::kBroken);
      return ERR_ITERATION_LIMIT;
    }
  }
  // A point that satisfies equations singular by their numbers is the
  // rounding's choice among many: asked where some element carries a gain.
  if (undetermined == 0 && scaling != nullptr) undetermined = singularByNumbers(circuit, false, scaling);
  if (undetermined != 0) return refuseFreeUnknown(circuit, undetermined);
  // A linear point (its last iterate is its solution) is refined to the
  // rounding of its unknowns on its residual in extended precision, with
  // the factors of its load: the solve's own backward error, held above to
  // the rounding of the rows' terms, lets its answer be off by a thousand
  // times its condition times the unit roundoff. A point that already
  // solves every row to a unit roundoff costs one pass over the matrix.
  if (loadedRhs.size() == static_cast<std::size_t>(MATsize(circuit->matrix)) + 1)
    (void)NIrefineLinearPoint(circuit, loadedRhs.data());
  return OK;
}

}  // namespace

int CKTsolveOp(EngineCircuit* circuit, int firstMode, int continueMode, int limit) {
  SteppingGuard guard(circuit);
  // Forcing a branch current replaces the branch's own equation (a voltage
  // source's voltage): the circuit may be left without one, and a nodeset
  // is only a first guess. Newton iteration leaves such nodesets out.
  if (circuit->flags & CKTFLAG_NODESETS) {
    for (const CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
      if (node->kind != NODE_CURRENT || !(node->flags & NODEFLAG_NODESET) || node->number <= 0) continue;
      const char* names[1] = {node->name != nullptr ? node->name : "?"};
      CKTprintMessage(MSG_WARNING, "nodeset on branch current %s ignored: it would replace the branch's equation",
                      names);
    }
  }
  // (A circuit not set up has no matrix to ask: Newton iteration reports it.
  // One whose matrix has no element at all has its nodes outside it.)
  if (circuit->matrix != nullptr) {
    if (const int outside = CKTequationOutsideMatrix(circuit); outside != 0) return refuseFreeUnknown(circuit, outside);
  }
  status(circuit, "Operating Point");
  setMode(circuit, firstMode);
  circuit->solverFlags &= ~SOLVER_RAN_AWAY;

  int result = (circuit->flags & CKTFLAG_NOOPITER) ? ERR_ITERATION_LIMIT : NInewton(circuit, limit);
  if (result != OK && result != ERR_ITERATION_LIMIT) return result;

  // Plain Newton iteration takes its steps as they come: an operating point
  // hundreds of megavolts from the start is reached in a few iterations. Once
  // it has failed, every further method bounds each step of a node voltage,
  // and when its iterates ran far out of range (a long chain of gain stages
  // multiplies their gains at the first iteration) plain Newton is tried once
  // more from zero with bounded steps.
  if (result != OK) {
    circuit->solverFlags |= SOLVER_BOUND_STEPS;
    if (circuit->solverFlags & SOLVER_RAN_AWAY) {
      CKTprintMessage(MSG_NOTE, "starting Newton iteration with bounded steps");
      const int size = MATsize(circuit->matrix);
      std::fill(circuit->solution, circuit->solution + size + 1, 0.0);
      std::fill(circuit->rhs, circuit->rhs + size + 1, 0.0);
      setMode(circuit, firstMode);
      result = NInewton(circuit, limit);
      if (result != OK && result != ERR_ITERATION_LIMIT) return result;
      if (result == OK) CKTprintMessage(MSG_NOTE, "Operating point found by Newton iteration with bounded steps");
    }
  }

  // When the usual pivot order solves the fresh start's linearisation
  // wrongly, gmin and source stepping solve with that order too and fail
  // step after step, each attempt at its full iteration limit: they choose
  // the pivot order at every iteration under the strict threshold instead.
  // The methods and their order stay; only their linear solves change. With
  // noopiter no iteration has been made and gmin stepping starts at once.
  std::optional<StrictPivoting> strict;
  if (result != OK && !(circuit->flags & CKTFLAG_NOOPITER) && (circuit->gminSteps > 1 || circuit->sourceSteps > 1) &&
      usualOrderUnstable(circuit, firstMode)) {
    CKTprintMessage(MSG_NOTE, "pivot order unstable: stepping with strict pivoting");
    strict.emplace(circuit);
  }

  if (result != OK && circuit->gminSteps > 1) {
    result = CKTgminStepping(circuit, firstMode, continueMode, limit);
    if (result != OK && result != ERR_ITERATION_LIMIT) return result;
  }

  bool triedFurther = false;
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
      if (result != OK) break;
      status(circuit, "Successful source step");
    }
    circuit->sourceFactor = 1.0;
    if (result != OK) {
      CKTprintMessage(MSG_WARNING, "Source stepping failed");
      status(circuit, "Source stepping failed");
      if (result != ERR_ITERATION_LIMIT) return result;
      // Every method has reached its iteration limit: try further.
      triedFurther = true;
      result = solveFurther(circuit, firstMode, continueMode, limit);
      if (result != OK) return result;
    } else {
      CKTprintMessage(MSG_NOTE, "Source stepping done");
      status(circuit, "Source stepping done");
    }
  }

  result = acceptPoint(circuit, firstMode, continueMode, limit, result, triedFurther);
  if (result != OK) return result;
  CKTsaveOpValues(circuit);
  return OK;
}

int CKTacceptPoint(EngineCircuit* circuit, int firstMode, int continueMode, int limit) {
  if (circuit->matrix != nullptr) {
    if (const int outside = CKTequationOutsideMatrix(circuit); outside != 0) return refuseFreeUnknown(circuit, outside);
  }
  SteppingGuard guard(circuit);
  return acceptPoint(circuit, firstMode, continueMode, limit, OK, false);
}
