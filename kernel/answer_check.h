// The thresholds of the answer checks, in one place: how near its
// equations' rounding a point's solve must come, the pivot thresholds of
// the ladders' rungs, the rounds each refinement is given, the backward
// errors that tell a trusted factorisation, an unstable order and a null
// vector, and how often the usual pivot order is tried again. (The
// condition beyond which equations count as singular, kSingularCondition,
// stands beside the orderings that apply it, in kernel/matrix.h.) And the
// verdicts the checks reach, each with its name and what the message log
// is told of it, in one table.
#pragma once

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "kernel/circuit.h"
#include "kernel/frontend_iface.h"

// How many unit roundoffs of what is summed in an equation its residual
// may be and the equation still count as solved to its rounding.
inline constexpr double kSolveRoundoffs = 1024.0;

// Below the normal range double keeps an absolute rounding of half its
// least subnormal per operation, whatever the terms' magnitudes (the far
// end of a long ladder after its first short step holds voltages of
// 1e-312 V, summed to a residual of 5e-324; an AC ladder's far end at a
// high frequency likewise): as many of those as roundoffs are allowed.
inline constexpr double kUnderflowRounding = kSolveRoundoffs * std::numeric_limits<double>::denorm_min();

// Pivot threshold of the further attempts. With the usual one (1e-3) a
// diagonal pivot passes beside a coupling a thousand times larger, and in a
// ring of gain stages biased near their switching point (each stage's
// transconductance some ten times its output conductance) the elimination
// along the ring then multiplies rounding errors by that ratio at every
// stage: after thirty stages the solved iterate is noise of 1e6 V. Pivots at
// least a tenth of their column's largest entry keep the growth bounded.
inline constexpr double kStrictPivotRatio = 0.1;

// Pivot threshold of the equilibrated attempt, on the scaled values.
inline constexpr double kEquilibratedPivotRatio = 1e-3;

// The pivot threshold of partial pivoting: each pivot the largest of its
// column (the time step's and the operating point's further solves).
inline constexpr double kPartialPivotRatio = 1.0;

// Rounds of refinement a solve is given before it is left as it stands.
inline constexpr int kSolveRefineRounds = 4;

// Rounds a linear point's refinement is given at most.
inline constexpr int kPointRefineRounds = 8;

// Rounds of refinement an AC solve is given.
inline constexpr int kAcRefineRounds = 4;

// Rounds of refinement a unit excitation's solution is given.
inline constexpr int kExcitationRefineRounds = 4;

// The stopping rules of a refinement, as data (see NIrefine): at most
// `rounds` corrections; with `judgeLast` the residual after the last one is
// summed and judged too; with `residualMustShrink` refinement stops where
// the residual no longer shrinks against its rows' terms; with
// `correctionMustHalve` where a correction is not at most half the one
// before (it is not added, and where it is not smaller, the one before is
// taken back); with `stopAtUlp` once a correction moves no unknown by more
// than a unit roundoff of its scale.
struct RefineRules {
  int rounds;
  bool judgeLast;
  bool residualMustShrink;
  bool correctionMustHalve;
  bool stopAtUlp;
};

// A linear point's refinement on its residual in extended precision.
inline constexpr RefineRules kPointRefine = {kPointRefineRounds, false, false, true, true};
// An AC point's, judged after its last round with the rounding its
// unknowns carry.
inline constexpr RefineRules kAcRefine = {kAcRefineRounds, true, true, false, false};
// A unit excitation's (.tf), on its residual in double.
inline constexpr RefineRules kExcitationRefine = {kExcitationRefineRounds, false, false, false, false};

// How a refinement ended, and how many corrections it left added.
enum class RefineEnd { kHeld, kRoundsOut, kStalled, kFailed };
struct RefineOutcome {
  RefineEnd end;
  int corrections;
};

// The one refinement loop. `problem` holds the unknowns, their equations
// and the factors, and offers: residual(round), which sums the residual of
// the unknowns as they stand (false where it cannot); holds(), whether they
// hold their equations by it; gaining(), whether the residual shrank
// (residualMustShrink); solveCorrection(), the correction from the residual
// through the factors (false where the solve fails); correctionSize(), the
// largest share of its scale the correction moves an unknown by
// (correctionMustHalve, stopAtUlp); add(), which adds it; takeBack(),
// which takes the last one added back. The rules as `rules` gives them.
template <class Problem>
RefineOutcome NIrefine(Problem& problem, const RefineRules& rules) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  const bool sized = rules.correctionMustHalve || rules.stopAtUlp;
  double last = HUGE_VAL;  // the last correction's size
  int added = 0;
  for (int round = 0;; ++round) {
    if (round == rules.rounds && !rules.judgeLast) return {RefineEnd::kRoundsOut, added};
    if (!problem.residual(round)) return {RefineEnd::kFailed, added};
    if (problem.holds()) return {RefineEnd::kHeld, added};
    if (round == rules.rounds) return {RefineEnd::kRoundsOut, added};
    if (rules.residualMustShrink && !problem.gaining()) return {RefineEnd::kStalled, added};
    if (!problem.solveCorrection()) return {RefineEnd::kFailed, added};
    double step = 0.0;
    if (sized) {
      step = problem.correctionSize();
      if (!(step < HUGE_VAL)) return {RefineEnd::kFailed, added};
      if (rules.correctionMustHalve && round > 0 && !(step <= 0.5 * last)) {
        if (!(step < last)) {
          problem.takeBack();
          --added;
        }
        return {RefineEnd::kStalled, added};
      }
    }
    problem.add();
    ++added;
    if (rules.stopAtUlp && step <= eps) return {RefineEnd::kHeld, added};
    last = step;
  }
}

// Componentwise backward error of a condition estimate's solve above which
// its factors are not trusted to stand for the matrix: an order whose
// elimination grows its entries (a gain of 1e11 beside millisiemens) factors
// a matrix that the rounding of that growth has made well-conditioned, and
// the equations it solves are another's by far more than a stable solve's
// few hundred unit roundoffs (6e-7 for four equations with a gain of 1e11).
// A stable solve's rounding grows with the number of equations (a chain of
// 1,000 gain stages, 3,002 equations, leaves 5.6e-12): the bound is at
// least kTrustedRoundoffs unit roundoffs per equation. And the factors
// stand for equations within a relative backward error b of the loaded ones,
// whose condition may then be larger than the estimate's c where b c nears
// 1: the estimate is trusted where b c is at most kTrustedShift (a floating
// part beside a gain of 7e11 showed 3.3e12 with b = 1.5e-13, its true
// condition beyond 1e19).
inline constexpr double kTrustedBackward = 1e-12;
inline constexpr double kTrustedRoundoffs = 100.0;
inline constexpr double kTrustedShift = 0.1;

// Componentwise backward error of a linear solve above which its pivot order
// is taken as unstable. A stable order solves to a few hundred rounding
// errors; the rings this finds are off by far more than this.
inline constexpr double kUnstableBackwardError = 1e-8;

// A candidate null vector's entries below this fraction of its largest are
// the rounding's (a singular matrix leaves them at about the reciprocal of
// the growth); the backward error within which it must then solve the
// equations, row by row.
inline constexpr double kNullEntry = 1e-9;
inline constexpr double kNullBackward = 1e-6;

// The backward error within which the solution solved again for itself
// must solve every row, all of its entries kept.
inline constexpr double kIteratedNullBackward = 1e-13;

// Newton calls to wait, at most, before the usual pivot order is tried
// again where it found no pivot (see NInewton).
inline constexpr int kMostCallsBetweenRetries = 64;

// One rung of a ladder of attempts at a point whose solve missed its
// equations' rounding, as data. The attempt is counted on `rung`; with
// `renew` the matrix is made again first (NIrenewMatrix: the order in use
// may have been chosen for other equations), and the rung is skipped where
// that fails; with `afresh` the pivot order is chosen afresh at every
// Newton iteration under at least `pivotRatio` (-infinity: the circuit's
// own threshold), with `flags` set besides (SOLVER_STRICT_ORDER stays set
// after, SOLVER_EQUILIBRATE ends with the attempt). The ladder refines
// every solve of its rungs (SOLVER_REFINE).
struct LadderRung {
  int rung;  // RUNG_*
  bool renew;
  bool afresh;
  double pivotRatio;
  int flags;
};

// The operating point's ladder: refined solves, then the strict threshold,
// partial pivoting and the equilibrated values, each order marked as the
// strict one (the small-signal analyses solve with it).
inline constexpr LadderRung kOperatingPointLadder[] = {
    {RUNG_REFINED, false, false, 0.0, 0},
    {RUNG_STRICT, false, true, kStrictPivotRatio, SOLVER_STRICT_ORDER},
    {RUNG_PARTIAL, false, true, kPartialPivotRatio, SOLVER_STRICT_ORDER},
    {RUNG_EQUILIBRATED, false, true, kEquilibratedPivotRatio, SOLVER_STRICT_ORDER | SOLVER_EQUILIBRATE},
};

// A time step's or a DC sweep point's ladder: refined solves, the matrix
// made again and ordered as a run's first solve orders it, then the strict
// threshold, partial pivoting and the equilibrated values under the
// circuit's own threshold.
inline constexpr LadderRung kPointLadder[] = {
    {RUNG_REFINED, false, false, 0.0, 0},
    {RUNG_RENEWED, true, false, 0.0, 0},
    {RUNG_STRICT, false, true, kStrictPivotRatio, 0},
    {RUNG_PARTIAL, false, true, kPartialPivotRatio, 0},
    {RUNG_EQUILIBRATED, false, true, -std::numeric_limits<double>::infinity(), SOLVER_EQUILIBRATE},
};

// What the check of a point found: the one verdict every analysis's check
// reaches, from how the point's last solve satisfies the equations it
// solved to why it is not printed as found. Each verdict has one row in
// kPointVerdicts, in this order.
enum class PointVerdict {
  // Every residual within the rounding of its row's own terms
  // (NIwithinRounding).
  kOwn,
  // Within those terms together with the rounding each unknown carries, of
  // the largest of its kind (NIroundingScales).
  kCarried,
  // Neither (also where the check could not be made).
  kMissed,
  // Its equations missed by more than the convergence tolerances let them
  // be, or a device's own test failed at it.
  kBroken,
  // No attempt brings its equations to their rounding: refused.
  kUnsolved,
  // An AC point no pivot order brings to its rounding: it stands as the
  // equilibrated order solved it, flagged.
  kKept,
  // Its equations leave an unknown free (by their structure or by their
  // numbers), or a factorisation found no pivot: refused.
  kSingular,
};

// A verdict's name, and what the message log is told of it: `severity`
// (MSG_*) and `message` (a format whose %s are the names the teller gives),
// none where the verdict is not told; `goingOn`, a note where the point
// goes on to further attempts (at the severity MSG_NOTE).
struct PointVerdictRow {
  PointVerdict verdict;
  const char* name;
  int severity;
  const char* message;
  const char* goingOn;
};

inline constexpr PointVerdictRow kPointVerdicts[] = {
    {PointVerdict::kOwn, "holds to its own rounding", 0, nullptr, nullptr},
    {PointVerdict::kCarried, "holds to the rounding its unknowns carry", 0, nullptr, nullptr},
    {PointVerdict::kMissed, "misses its rounding", 0, nullptr, nullptr},
    {PointVerdict::kBroken, "breaks its equations", MSG_WARNING,
     "Operating point does not satisfy the circuit equations",
     "operating point found does not satisfy the circuit equations: trying further"},
    {PointVerdict::kUnsolved, "cannot be solved to its rounding", MSG_WARNING,
     "Operating point not found: the circuit equations cannot be solved to their rounding", nullptr},
    {PointVerdict::kKept, "kept as the equilibrated order solved it", MSG_WARNING,
     "AC point at %s Hz kept as the equilibrated order solved it: its equations could not be solved to their "
     "rounding",
     nullptr},
    {PointVerdict::kSingular, "leaves an unknown free", MSG_WARNING, "singular matrix:  check nodes %s and %s\n",
     nullptr},
};

// Whether every verdict's row stands at its own place.
constexpr bool pointVerdictsInOrder() {
  for (std::size_t i = 0; i < std::size(kPointVerdicts); ++i) {
    if (static_cast<std::size_t>(kPointVerdicts[i].verdict) != i) return false;
  }
  return true;
}
static_assert(pointVerdictsInOrder() &&
                  std::size(kPointVerdicts) == static_cast<std::size_t>(PointVerdict::kSingular) + 1,
              "one row per verdict, in the enumeration's order");

// The verdict's row, or null for a value that is no verdict.
constexpr const PointVerdictRow* pointVerdictRow(PointVerdict verdict) {
  const auto i = static_cast<std::size_t>(verdict);
  return i < std::size(kPointVerdicts) ? &kPointVerdicts[i] : nullptr;
}

// Whether a point's solve with verdict `verdict` stands: it holds to its
// own rounding; or to the rounding its unknowns carry where the point is
// not linear (its equations move from one iteration to the next, and a
// linear point's own terms show a rounding the carried one may hide a
// thousand times over) or where no further rung is left to climb.
constexpr bool verdictStands(PointVerdict verdict, bool linear, bool lastRung) {
  return verdict == PointVerdict::kOwn || (verdict == PointVerdict::kCarried && (lastRung || !linear));
}
