// Newton iteration: the circuit load pass with nodeset and initial-condition
// forcing, the Newton loop with its initialisation modes, the convergence test
// over equations and devices, the stop check between iterations, and the
// one-shot complex solve of small-signal points. The answer checks declared
// here (the counts, the rungs, the verdicts, the rounding tests, the checked
// solves of a point, an excitation and a small-signal point) are defined in
// kernel/answer_check.cpp.
//
// Vectors after NInewton returns 0: rhs holds the last iterate, solution the
// one before it (within tolerance of each other); drivers and output read the
// solution vector.
#pragma once

#include <optional>

#include "kernel/answer_check.h"

struct AnswerCheckCounts;
struct EngineCircuit;
struct SparseMatrix;
struct CircuitNode;
struct AnalysisJob;

// While it lives: the pivot order is chosen afresh at every Newton iteration
// under a threshold of at least `ratio`, with the solver flags `flags` set
// besides. The caller's threshold and its reorder-each flag come back after;
// `flags` stay set.
class NIreorderEachUnder {
 public:
  NIreorderEachUnder(EngineCircuit* circuit, double ratio, int flags = 0);
  ~NIreorderEachUnder();
  NIreorderEachUnder(const NIreorderEachUnder&) = delete;
  NIreorderEachUnder& operator=(const NIreorderEachUnder&) = delete;

 private:
  EngineCircuit* circuit_;
  double pivrel_;
  int each_;
};

// The answer checks' counters of the kind of point the circuit's mode
// solves (CHECK_*), or null where the circuit keeps no statistics.
[[nodiscard]] AnswerCheckCounts* NIcheckCounts(EngineCircuit* circuit);
// Counts an attempt on a rung (RUNG_*) of the kind of point the circuit's
// mode solves.
void NIcountRung(EngineCircuit* circuit, int rung);

// While it lives: one rung of a ladder applied (see LadderRung): counted,
// the matrix made again where the rung asks (ready() false where that
// failed: the rung is skipped), the pivot order chosen afresh at every
// iteration where it asks. SOLVER_EQUILIBRATE is cleared at the end.
class NIrungAttempt {
 public:
  NIrungAttempt(EngineCircuit* circuit, const LadderRung& rung);
  ~NIrungAttempt();
  NIrungAttempt(const NIrungAttempt&) = delete;
  NIrungAttempt& operator=(const NIrungAttempt&) = delete;
  [[nodiscard]] bool ready() const { return ready_; }

 private:
  EngineCircuit* circuit_;
  bool ready_ = true;
  std::optional<NIreorderEachUnder> order_;
};

// Tells the message log of `verdict` as its row in kPointVerdicts says:
// its message at its severity, or with `goingOn` its note of further
// attempts, the names filling its %s. False, and nothing told, where the
// verdict has no such message or is no verdict.
bool NItellVerdict(PointVerdict verdict, const char* const* names = nullptr, bool goingOn = false);

// Clears and loads the matrix and right-hand side through every device's load
// routine, then, in DC modes, forces nodesets (during INIT_JUNCTION and
// INIT_FIX) and initial conditions (unless RUN_DCSWEEP or RUN_UIC) by
// replacing the row of each forced node. Returns the first device load error,
// 8 when a forced node's diagonal cannot be made, or 0. Load time goes to the
// statistics.
[[nodiscard]] int CKTloadAll(EngineCircuit* circuit);

// Whether an equation's residual (b - J x)_i lies within its rounding:
// kSolveRoundoffs unit roundoffs of `magnitude`, the sum over its entries of
// |J_ij| (|x_j| + X_j) plus |b_i|, where X_j is the rounding scale of x_j's
// kind (NIroundingScales): each unknown is what an elimination works out to
// the rounding of the largest ones it is made from, and a stable one leaves
// no more (an unknown of nanovolts beside the 150 MV of a gain stage's
// output is known to 3e-8 V). A pivot order whose growth has gone astray (a
// loop of high gains) leaves residuals of the size of the equation's own
// terms. A residual that is not a number is not within it.
[[nodiscard]] bool NIwithinRounding(double residual, double magnitude);
// The rounding scales of the two kinds of unknowns, from `largest` (the
// largest magnitude among the node voltages [0] and the branch currents
// [1]), made again in place: a branch current is worked out from node
// currents, at least the largest sum over a node row of |J_ij| X_voltage;
// a node voltage from branch equations, at least the largest sum over a
// branch row of |J_ij| X_current (a gain of 1e12 ohms). voltageSum and
// currentSum: per row 1..size, the sums of |J_ij| over the voltage and the
// branch-current columns; branch: per row, whether it is a branch's.
void NIroundingScales(int size, const unsigned char* branch, const double* voltageSum, const double* currentSum,
                      double largest[2]);
// The largest magnitude among the unknowns 1..size of x of each kind: [0]
// node voltages, [1] branch currents.
void NIlargestByKind(EngineCircuit* circuit, const double* x, double largest[2]);
// Whether equation i is a branch current's (as the node list says).
[[nodiscard]] bool NIisBranchEquation(EngineCircuit* circuit, int i);
// Newton iteration until an INIT_FLOAT iteration converges.
//   0 converged; 103 (ERR_ITERATION_LIMIT) when more than `limit` iterations
//   were needed; 102 or another code from loading, ordering or factoring; 1
//   when the mode holds no initialisation bit; -2 (ERR_STOP) when a stop was
//   requested (checked after every iteration).
// With RUN_TRANOP and RUN_UIC the initial conditions are the operating point:
// one load, no solve. With SOLVER_REFINE each solve is refined on its
// residual (a few rounds at most) until every equation holds to its rounding.
[[nodiscard]] int NInewton(EngineCircuit* circuit, int limit);

// A transient's time point: Newton iteration (NInewton), then the check
// that its last solve satisfies the equations it solved to their rounding
// (each residual within NIwithinRounding of the terms summed in it, every
// unknown taken to the rounding of the largest of its kind). A point that
// misses it (a linear one, whose last iterate is its solution or whose
// elements all stamp constant values: the rounding of its equations' own
// terms) is
// iterated again with every solve refined on its residual (SOLVER_REFINE,
// which then stays set), then with the matrix made again and ordered anew
// (NIrenewMatrix), then with the pivot order chosen afresh at every
// iteration under a strict threshold and under partial pivoting. The loaded
// right-hand side of a time step's solves is kept in circuit->spare.
// A linear point that holds is refined to the rounding of its unknowns
// (as NIrefineLinearPoint) where the circuit holds gains (CKTholdsGains)
// or refinement is on, and loaded again at the refined unknowns when they
// moved (the devices' states then follow them; the matrix is left loaded,
// not factored).
// NInewton's code; where every attempt converged and none reached the
// rounding, ERR_ITERATION_LIMIT with *unsolvable set (the point is not to be
// printed, nor the run to go on from it).
[[nodiscard]] int NIsolveTimePoint(EngineCircuit* circuit, int limit, bool* unsolvable);

// The same check of a time step's or of a DC sweep point's solve (in
// another mode, NInewton alone): a sweep point keeps its loaded right-hand
// side in circuit->spare while it is solved and checked
// (SOLVER_KEEP_LOADED), and refinement, once set, stays on for the rest of
// the sweep.
[[nodiscard]] int NIsolvePoint(EngineCircuit* circuit, int limit, bool* unsolvable);

// A linear point refined to the rounding of its unknowns: where Newton's
// last iterate (rhs) is, to the bit, the solution it was loaded at, or the
// circuit holds only elements that stamp constant values
// (CKTholdsOnlyLinearElements: a new pivot order leaves two iterates a
// rounding apart), and
// the matrix holds the factors a refactorisation made of that load (its
// values as loaded kept), with `b` its right-hand side, the residual is
// summed in extended precision and solved through the factors, round
// after round, until every row holds to a unit roundoff of its terms, the
// correction no longer moves any unknown, or the rounds stop gaining. A
// linear circuit's answer is then off by no more than its condition times
// the unit roundoff allows, where the elimination alone may leave it off
// by a thousand times that. Both vectors get the refined point; the
// factors stay. True when it moved.
bool NIrefineLinearPoint(EngineCircuit* circuit, const double* b);

// Solves the factors `matrix` holds (the operating point's) for the
// right-hand side in x, in place: a unit excitation of .tf. Where the
// matrix still holds the values its last refactorisation factored, the
// solution is refined on them through the one refinement loop
// (kExcitationRefine) until every equation holds to the rounding of its
// own terms: a pivot far below its row's largest entry
// (a conductance beside a large transconductance) leaves the unknowns off by
// far more than their condition allows, which the operating point's own
// solve refined away. Where they are not kept the solve stands as it is. A
// solve that refinement moved is counted as a refined point of the
// circuit's analysis. 0, the solve's error, or ERR_NO_MEMORY.
[[nodiscard]] int NIsolveExcitation(EngineCircuit* circuit, SparseMatrix* matrix, double* x);

// Makes the solver ready for iterating: sizes the solution vectors when they
// are not yet sized (nireinit). 101 (with engineErrorRoutine set) for a
// circuit that has no matrix or vectors, or nireinit's error.
[[nodiscard]] int NIready(EngineCircuit* circuit);

// Convergence of the iterate in rhs against the previous one in solution:
// per equation |new - old| <= reltol max(|new|, |old|) + vntol (voltages) or
// abstol (branch currents); a failing equation becomes the trouble node and
// gives 1. Then the device convergence pass, whose code is returned.
// 0 when converged.
[[nodiscard]] int NIconverged(EngineCircuit* circuit);

// One complex small-signal solve: AC load, factor (reordering when asked or
// when the old order proves singular), solve. The solution vectors then hold
// the result with entry 0 set to 0. 0 or the load or factor error.
[[nodiscard]] int NIacSolve(EngineCircuit* circuit);

// True when a stop was requested for the job's run (the interrupt word is
// ERR_STOP); polled by Newton iteration and the sensitivity driver. May yield
// the analysis thread to the windows.
bool abort_requested(AnalysisJob* job);
