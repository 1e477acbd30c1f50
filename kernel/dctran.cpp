// Transient analysis driver: time stepping with truncation-error control,
// breakpoints, order changes, step cuts, statistics and pause/continuation.
#include "kernel/dctran.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/integrate.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/realint.h"
#include "kernel/report/engine_hooks.h"

namespace {

double elapsedSeconds() {
  return gFrontEnd && gFrontEnd->elapsed_seconds ? gFrontEnd->elapsed_seconds() : 0.0;
}

// Statistics at the start of this call; what the call spent is added to
// the transient totals whenever it leaves (except on a stop request).
struct TranBaseline {
  double seconds = 0.0;
  int iterations = 0;
  double factorTime = 0.0;
  double solveTime = 0.0;

  void record(const EngineCircuit* circuit) {
    seconds = elapsedSeconds();
    if (!circuit->stats) return;
    iterations = circuit->stats->totalIterations;
    factorTime = circuit->stats->factorTime;
    solveTime = circuit->stats->solveTime;
  }
  void addTo(EngineCircuit* circuit) const {
    RunStatistics* s = circuit->stats;
    if (!s) return;
    s->tranTime += elapsedSeconds() - seconds;
    s->tranIterations += s->totalIterations - iterations;
    s->tranFactorTime += s->factorTime - factorTime;
    s->tranSolveTime += s->solveTime - solveTime;
  }
};

int stateVectorCount(const EngineCircuit* circuit) {
  int n = 0;
  while (n < kMaxStateVectors && circuit->states[n]) ++n;
  return n;
}

void copyState(EngineCircuit* circuit, int to, int from) {
  if (circuit->stateCount <= 0 || to >= stateVectorCount(circuit) || from >= stateVectorCount(circuit)) return;
  std::memcpy(circuit->states[to], circuit->states[from], sizeof(double) * circuit->stateCount);
}

void rotateStates(EngineCircuit* circuit) {
  const int n = stateVectorCount(circuit);
  if (n < 2) return;
  double* oldest = circuit->states[n - 1];
  for (int k = n - 1; k > 0; --k) circuit->states[k] = circuit->states[k - 1];
  circuit->states[0] = oldest;
}

void countTranPoint(EngineCircuit* circuit) {
  if (circuit->stats) circuit->stats->tranPoints += 1;
}

// Largest first size (and growth step) of the lossy line's time list.
constexpr int kTimeListFirstLimit = 1 << 20;

// The larger of the time step and the maximum step: the expected spacing of
// accepted points, used to size the lossy line's time list.
double listSpacing(const EngineCircuit* circuit) { return std::max(circuit->printStep, circuit->maxStep); }

// Makes the lossy line's time list when the circuit holds lossy lines.
int makeTimeList(EngineCircuit* circuit) {
  circuit->timePoints = static_cast<double*>(checked_free(circuit->timePoints));
  circuit->timePointCapacity = 0;
  circuit->timePointGrowth = 10;
  circuit->timePointLast = -1;
  const int ltra = CKTdeviceIndex("LTRA");
  if (ltra < 0 || !circuit->models[ltra]) return OK;
  // The expected count is only a first size: the list grows as needed, so a
  // very large count (a tiny step over a long run) starts at a bounded size.
  const double expected = circuit->finalTime / listSpacing(circuit) + 0.5;
  const int capacity = real_in_int_range(expected, 1, kTimeListFirstLimit) ? real_to_int32(expected)
                       : expected < 1.0                                    ? 1
                                                                           : kTimeListFirstLimit;
  circuit->timePoints = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(capacity)));
  if (!circuit->timePoints) return ERR_NO_MEMORY;
  circuit->timePointCapacity = capacity;
  return OK;
}

// Appends the accepted time to the lossy line's list, growing it as needed.
int recordTime(EngineCircuit* circuit) {
  if (!circuit->timePoints) return OK;
  const int index = circuit->timePointLast + 1;
  if (index >= circuit->timePointCapacity) {
    const double remaining = (circuit->finalTime - circuit->time) / listSpacing(circuit) + 0.5;
    int more = real_in_int_range(remaining, 0, kTimeListFirstLimit) ? real_to_int32(remaining) : kTimeListFirstLimit;
    more = std::max(more, circuit->timePointGrowth);
    circuit->timePointGrowth = real_to_int32(std::min(circuit->timePointGrowth * 1.4, double{kTimeListFirstLimit}));
    if (more > INT32_MAX - circuit->timePointCapacity) return ERR_NO_MEMORY;
    const int capacity = circuit->timePointCapacity + more;
    auto* grown = static_cast<double*>(
        checked_realloc(circuit->timePoints, sizeof(double) * static_cast<std::size_t>(capacity)));
    // The list keeps what it had; the run cannot continue without the point.
    if (!grown) return ERR_NO_MEMORY;
    circuit->timePoints = grown;
    circuit->timePointCapacity = capacity;
  }
  circuit->timePointLast = index;
  circuit->timePoints[index] = circuit->time;
  return OK;
}

// A run that no longer advances is ended instead of creeping on; each of
// these ends it with "Timestep too small" and names what holds it. Each is
// stated in what the run's own steps do, never against its print step or
// its stop time: a run that advances at a steady rate, however small its
// steps beside either (a fast oscillator over many periods), goes on to its
// stop time, its progress shown and a stop request heard at every point.
//  - a matrix found singular at this many accepted time points with fewer
//    than kCleanPoints points between any two of them (a floating part of
//    the circuit: smaller steps now and then give pivots that pass, and the
//    run would creep on for millions of points, warning at each failure);
//  - this many accepted steps in a row within kCreepFactor of the minimum
//    step (a stiff circuit whose steps no longer grow back);
//  - kHeldPoints accepted points in a row over which Newton failures cut
//    the step again and again, at least one for every kHeldRejectEvery
//    accepted points (each failure cuts the step by 8, and the steps climb
//    back over the next few points only to fail again, whether they climb a
//    decade or five); rejections for the truncation error alone do not
//    count: an oscillator's steps are cut by them at most points, and a step
//    they hold down is ended only at the minimum step.
// A sharp edge takes a few points near the minimum step and a few Newton
// failures, and the step doubles at each point after it, so none of these
// comes near an ordinary run: a switching converter or a rectifier ringing
// at each edge fails Newton at up to 25 points in ten thousand, a
// five-stage ring at 2 GHz at two; a run held by the failures, at 3,000.
constexpr int kSingularPointLimit = 100;
constexpr int kCleanPoints = 100;
constexpr int kCreepPointLimit = 10000;
constexpr double kCreepFactor = 10.0;
constexpr int kHeldPoints = 10000;
constexpr int kHeldRejectEvery = 5;

// What the steps did over the present window of accepted points.
struct StepWindow {
  int points = 0;
  int newtonRejections = 0;
  int lastNewton = OK;  // the code of the last Newton failure

  void restart() { *this = StepWindow{}; }
  void noteAccepted() { ++points; }
  void noteNewtonFailure(int newtonCode) {
    ++newtonRejections;
    lastNewton = newtonCode;
  }
  // The window is full and its steps were held by Newton failures.
  bool held() const {
    return points >= kHeldPoints && newtonRejections * kHeldRejectEvery >= points;
  }
};

enum class Stuck { kNone, kCreeping };

// Ends the run at a step that became too small: says at which time, and why
// the last attempt there was rejected.
int stepTooSmall(int newtonCode, double time, Stuck stuck = Stuck::kNone) {
  char when[64];
  std::snprintf(when, sizeof when, "%.9g", time);
  const char* cause = stuck == Stuck::kCreeping           ? "the step stays at its minimum"
                      : newtonCode == OK                  ? "the truncation error stays too large"
                      : newtonCode == ERR_SINGULAR        ? "the matrix is singular"
                      : newtonCode == ERR_ITERATION_LIMIT ? "the Newton iteration does not converge"
                                                          : "the Newton iteration fails";
  const char* names[] = {when, cause};
  CKTprintMessage(MSG_FATAL, "Timestep too small at time %s: %s.", names);
  return ERR_TIMESTEP;
}

// Ends a run at a time point whose equations no solve satisfies to their
// rounding (see NIsolveTimePoint): the point is not printed.
int unsolvablePoint(double time) {
  char when[64];
  std::snprintf(when, sizeof when, "%.9g", time);
  const char* names[] = {when};
  CKTprintMessage(MSG_FATAL, "Time point %s not found: the circuit equations cannot be solved to their rounding",
                  names);
  return ERR_ITERATION_LIMIT;
}

// An accepted solution with a node voltage that is not a finite number ends
// the run: no circuit that obeys its equations has one, and every later point
// would be computed from it. However large a finite voltage is, it may be the
// circuit's own (an inductive kick, a gain of 1e7, a current into megohms);
// a run that only creeps is ended by the step limits above.
const CircuitNode* notFinite(const EngineCircuit* circuit) {
  const double* v = circuit->solution;
  if (v == nullptr) return nullptr;
  const int size = MATsize(circuit->matrix);
  // The solution lies in one array: a pass over it clears nearly every point
  // before the node list is walked to tell voltages from currents.
  bool finite = true;
  for (int k = 1; k <= size; ++k) finite &= std::isfinite(v[k]);
  if (finite) return nullptr;
  for (const CircuitNode* node = circuit->firstNode; node; node = node->next) {
    if (node->kind == NODE_CURRENT || node->number <= 0 || node->number > size) continue;
    if (!std::isfinite(v[node->number])) return node;
  }
  return nullptr;
}

// Ends a run whose solution is no longer finite: names the node, its value
// and the time.
int diverged(const CircuitNode* node, double voltage, double time) {
  char value[64];
  char when[64];
  std::snprintf(value, sizeof value, "%.6g", voltage);
  std::snprintf(when, sizeof when, "%.9g", time);
  const char* names[] = {node->name ? node->name : "?", value, when};
  CKTprintMessage(MSG_FATAL, "The solution diverges: node %s is at %s V at time %s.", names);
  return ERR_MAGNITUDE;
}

// {0, stop} or {0, start, stop}.
int makeBreakpoints(EngineCircuit* circuit) {
  circuit->breakpoints = static_cast<double*>(checked_free(circuit->breakpoints));
  circuit->breakpointCount = 0;
  const int count = circuit->startTime == 0.0 ? 2 : 3;
  auto* list = static_cast<double*>(checked_alloc(sizeof(double) * count));
  if (!list) return ERR_NO_MEMORY;
  list[0] = 0.0;
  if (count == 3) list[1] = circuit->startTime;
  list[count - 1] = circuit->finalTime;
  circuit->breakpoints = list;
  circuit->breakpointCount = count;
  return OK;
}

double firstBreakpoint(const EngineCircuit* circuit) {
  return circuit->breakpointCount > 0 ? circuit->breakpoints[0] : circuit->finalTime;
}

double secondBreakpoint(const EngineCircuit* circuit) {
  return circuit->breakpointCount > 1 ? circuit->breakpoints[1] : circuit->finalTime;
}

// The step would end within the minimum breakpoint distance short of the
// stop time, where the run ends without a point on the stop time: it goes
// on to the stop time instead, when that lengthens it by a quarter at most
// (and leaves it within the maximum step).
bool endsShort(const EngineCircuit* circuit, double bp0) {
  const double rest = bp0 - circuit->time;
  return bp0 >= circuit->finalTime && rest - circuit->step < circuit->minBreak && rest <= 1.25 * circuit->step &&
         rest <= circuit->maxStep;
}

// After a corner (a breakpoint) the steps start small and double at each
// point while the truncation test allows it, so each step is about the time
// since the corner. A source that jumps there (a sawtooth's drop, an edge
// much faster than the circuit) starts an exponential of the whole jump in
// whatever it drives, and the doubled steps reach its time constant tau when
// only about tau has passed: a trapezoidal step of tau is off by 3.5 % of
// what is left of the exponential, 1.1-1.4 % of the jump, and the truncation
// test allows that at the default trtol. Held to kCornerStepShare of the time
// since the corner, no step there is off by more than about 0.3 % of the
// jump, whatever tau is: for a step h <= 0.4 t at time t after the corner,
// e^(-t/tau) times the trapezoidal rule's error on e^(-h/tau) peaks at 0.29 %
// (t = 2.3 tau). The hold applies only where the truncation test allows less
// than kCornerTestMargin times the next step: where it allows more, the
// charges' estimated errors at that step are below a quarter of what the
// test allows (a half at the first order) or there are none (a resistive
// circuit, a switch that the source drives, a corner whose waveform goes on
// smoothly), and the steps double as before. The hold never
// makes a step shorter than the one just taken.
constexpr double kCornerStepShare = 0.4;
constexpr double kCornerTestMargin = 2.0;

double stepAfterCorner(const EngineCircuit* circuit, double next, double truncLimit) {
  if (truncLimit >= kCornerTestMargin * next) return next;
  const double sinceCorner = circuit->time - circuit->cornerTime;
  return std::min(next, std::max(circuit->step, kCornerStepShare * sinceCorner));
}

// The first step after a corner is tested with the charges' currents at the
// corner in place of the point before it (see CKTtruncError), so that a
// ramp starting after a long level is not taken in one first-order step as
// long as the time constant it drives: 0.81 us into a 1 us RC, off by 1.3 %
// of the ramp's swing where the differences reaching back across the corner
// passed it. That current is the one before the corner: a source that jumps
// there, or a charge that the source's slope sets alone (a capacitor across
// it), changes it at the corner, and a charge at rest there leaves the test
// only the floors of its tolerances (abstol, chgtol) to measure against;
// however short the step, such a test then fails again. A first step it
// rejects is therefore cut once, to no less than kFirstStepCut of itself
// (the steps double back past it in three points), and tested as any other
// step from there.
// Into a 1 us RC, 49 pulses whose ramps of 3-30 us follow levels 2-8
// times as long, or whose periods run from 0.3 to 160 us, are then at
// worst 0.73 % of their swing off their exact response (1.33 % before);
// the steps after the first are left to the hold above.
constexpr double kFirstStepCut = 0.2;

// A junction that turns on or off starts or stops the charging of whatever
// it feeds: the circuit's currents have a corner there, which the
// truncation test (its estimate assumes a smooth waveform over the last
// points) cannot see, and the trapezoidal rule carries the current of the
// point before the corner through the whole step. A step over a switching
// is therefore halved, and solved by the first-order rule, until it is at
// most kSwitchResolution of the step that first reached over it; the point
// after it is accepted, and the integration goes on from there at order 1,
// as after a breakpoint.
constexpr double kSwitchResolution = 1.0 / 16.0;

struct SwitchSearch {
  double first = 0.0;  // the step that first reached over the switching (0: none)
  double end = 0.0;    // the time it reached

  // The attempted step from `from` reached over a switching: whether it is
  // short enough to stand.
  bool located(double from, double step) {
    if (first == 0.0 || from >= end) {
      first = step;
      end = from + step;
    }
    return step <= kSwitchResolution * first;
  }
  // A point was accepted at `time`; `landed` when its step held the switching.
  void accepted(double time, bool landed) {
    if (landed || time >= end) first = 0.0;
  }
};

}  // namespace

int TRANprepare(EngineCircuit* circuit, AnalysisJob* job) {
  const auto* tran = static_cast<const TRANjob*>(job);
  const double stop = tran->stopTime;
  const double step = tran->timeStep;
  const double start = tran->startTime;
  const double maxStep = tran->maxStep;
  // Times that would give a zero or negative step, or no interval to
  // output, could only hang the stepping loop.
  if (!(stop > 0.0) || !std::isfinite(stop) || !(step > 0.0) || !std::isfinite(step)) return ERR_BAD_VALUE;
  if (!(start >= 0.0) || !(start < stop) || !(maxStep >= 0.0) || !std::isfinite(maxStep)) return ERR_BAD_VALUE;
  circuit->finalTime = stop;
  circuit->printStep = step;
  circuit->startTime = start;
  circuit->maxStep = maxStep == 0.0 ? (stop - start) / 50.0 : maxStep;
  circuit->minStep = circuit->maxStep * 1e-9;
  circuit->mode = tran->mode;
  return OK;
}

int DCtran(EngineCircuit* circuit, int restart) {
  auto* job = static_cast<TRANjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot) return ERR_UNSUPPORTED;

  TranBaseline baseline;
  bool firstStep;
  double attempt = 0.0;   // the step of the attempt in progress
  int lastNewton = OK;    // result of the last attempt's Newton iteration
  bool singularHere = false;  // an attempt at the point being solved found the matrix singular
  int singularPoints = 0;     // accepted points at which that happened, since the last clean stretch
  int cleanPoints = 0;        // accepted points in a row without it
  int creepPoints = 0;        // accepted steps in a row near the minimum step
  StepWindow window;          // the present window of kHeldPoints accepted points
  // The first point waits for its output until the first time step's
  // equations are known to determine every unknown, where the operating
  // point did not solve them (see below).
  bool firstPointPending = false;
  enum { kAccept, kStep } entry;
  // After a trapezoidal point that echoed: the step the truncation test
  // proposed there, for the step after its first-order solution (0 when no
  // such solution is in progress).
  double afterEcho = 0.0;
  SwitchSearch switching;

  if (restart || circuit->time == 0.0) {
    const double d0 = std::min(circuit->finalTime / 50.0, circuit->printStep) / 10.0;
    if (int rc = makeTimeList(circuit); rc != OK) return rc;
    if (int rc = makeBreakpoints(circuit); rc != OK) return rc;
    CKTresetRinging(circuit);
    if (circuit->minBreak == 0.0) circuit->minBreak = circuit->maxStep * 5e-5;
    circuit->time = 0.0;
    circuit->step = 0.0;
    circuit->atBreakpoint = 1;
    firstStep = true;

    int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_TRANOP | INIT_JUNCTION),
                        CKTkeepUic(circuit->mode, RUN_TRANOP | INIT_FLOAT), circuit->dcIterLimit);
    if (rc != OK) return rc;
    // An operating point found under the strict pivot threshold leaves its
    // pivot order in the matrix, with the fill-ins of every order tried. The
    // time steps would reuse that order for as long as its pivots pass the
    // usual threshold, but it was chosen for the DC matrix: beside the
    // capacitances' C / h on the diagonals its pivots (transconductances)
    // are up to a thousand times smaller than their columns, and in a ring
    // of gain stages the elimination then multiplies the errors stage by
    // stage until the Newton iteration no longer converges. Each
    // factorisation also pays for the extra fill-ins. The matrix is made
    // again instead, and the first time step orders it as a run without the
    // operating point would.
    if (circuit->solverFlags & SOLVER_STRICT_ORDER) {
      if (rc = NIrenewMatrix(circuit); rc != OK) return rc;
    }
    if (rc = CKTbeginPlot(circuit, job, nullptr, "time", PARAM_REAL); rc != OK) return rc;

    countTranPoint(circuit);
    circuit->order = 1;
    for (double& h : circuit->stepHistory) h = circuit->maxStep;
    circuit->step = d0;
    circuit->savedStep = circuit->finalTime / 50.0;
    circuit->mode = CKTkeepUic(circuit->mode, RUN_TRAN | INIT_TRAN);
    circuit->ag[0] = 0.0;
    circuit->ag[1] = 0.0;
    copyState(circuit, 1, 0);
    baseline.record(circuit);
    PostStatusText("Running: Transient", job);
    entry = kAccept;   // the operating point is the first accepted point
    firstPointPending = CKTtimeStepsUnchecked(circuit);
  } else {
    baseline.record(circuit);
    if (circuit->minBreak == 0.0) circuit->minBreak = circuit->maxStep * 5e-5;
    // The task's options were copied again for the continuation; the
    // minimum step is the one the run started with.
    circuit->minStep = circuit->maxStep * 1e-9;
    firstStep = false;
    PostStatusText("Running: Transient", job);
    entry = kStep;
  }

  for (;;) {
    if (entry == kAccept) {
      // -- An accepted time point.
      if (int rc = recordTime(circuit); rc != OK) {
        baseline.addTo(circuit);
        return rc;
      }
      if (int rc = CKTacceptAll(circuit); rc != OK) {
        baseline.addTo(circuit);
        return rc;
      }
      if (circuit->breakpointCount > 0 && circuit->time > circuit->breakpoints[0]) {
        if (int rc = CKTdropBreakpoint(circuit); rc != OK) {
          baseline.addTo(circuit);
          return rc;
        }
      }
      if (circuit->stats) circuit->stats->acceptedPoints += 1;
      circuit->atBreakpoint = 0;
      circuit->analysisKind = KIND_TRAN;
      if (circuit->time >= circuit->startTime && !firstPointPending) {
        if (int rc = CKToutputPoint(circuit, circuit->time, job->plot); rc != OK) {
          baseline.addTo(circuit);
          return rc;
        }
      }
      if (const CircuitNode* node = notFinite(circuit)) {
        baseline.addTo(circuit);
        return diverged(node, circuit->solution[node->number], circuit->time);
      }
      // The last point stays the current one once the run has ended, so
      // its iteration count is still reported then.
      if (std::fabs(circuit->time - circuit->finalTime) < circuit->minBreak) {
        CKTendPlot(job->plot);
        baseline.addTo(circuit);
        return OK;
      }
      if (circuit->stats) circuit->stats->pointIterationStart = circuit->stats->totalIterations;
      if (attempt > 0.0) {  // a time step, not the operating point
        cleanPoints = singularHere ? 0 : cleanPoints + 1;
        if (singularHere) ++singularPoints;
        if (cleanPoints >= kCleanPoints) singularPoints = 0;
        creepPoints = attempt <= kCreepFactor * circuit->minStep ? creepPoints + 1 : 0;
        singularHere = false;
        if (singularPoints >= kSingularPointLimit || creepPoints >= kCreepPointLimit) {
          baseline.addTo(circuit);
          return stepTooSmall(singularPoints >= kSingularPointLimit ? ERR_SINGULAR : OK, circuit->time,
                              singularPoints >= kSingularPointLimit ? Stuck::kNone : Stuck::kCreeping);
        }
        window.noteAccepted();
        if (window.points >= kHeldPoints) {
          if (window.held()) {
            baseline.addTo(circuit);
            return stepTooSmall(window.lastNewton, circuit->time);
          }
          window.restart();
        }
      }
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) {
        baseline.addTo(circuit);
        return ERR_PAUSE;
      }
    }

    // -- Choose the next step.
    entry = kAccept;
    circuit->firstAfterCorner = 0;
    double landing = -1.0;  // the step that reaches the first breakpoint, when one was chosen so
    circuit->step = std::min(circuit->step, circuit->maxStep);
    const double bp0 = firstBreakpoint(circuit);
    if (circuit->time == bp0 || bp0 - circuit->time <= circuit->minStep) {
      // Just past a breakpoint: restart at order 1 with a small step, since
      // the waveform may have a corner here.
      circuit->order = 1;
      circuit->cornerTime = circuit->time;
      circuit->firstAfterCorner = 1;
      circuit->step = std::min(circuit->step, 0.1 * std::min(circuit->savedStep, secondBreakpoint(circuit) - bp0));
      if (firstStep) circuit->step /= 10.0;
      circuit->step = std::max(circuit->step, 2.0 * circuit->minStep);
    } else if (circuit->time + circuit->step >= bp0 || endsShort(circuit, bp0)) {
      circuit->savedStep = circuit->step;
      circuit->step = bp0 - circuit->time;
      circuit->atBreakpoint = 1;
      landing = circuit->step;
    }
    for (int k = kStepHistory - 1; k > 0; --k) circuit->stepHistory[k] = circuit->stepHistory[k - 1];
    circuit->stepHistory[0] = circuit->step;
    rotateStates(circuit);
    if (firstPointPending) {
      // The operating point checked its own equations, but not a time
      // step's: with uic nothing was solved, and initial conditions forced
      // at the operating point hold only there. A part the time steps leave
      // free would be solved to whatever the rounding gives at every point.
      firstPointPending = false;
      if (int rc = CKTcheckStepDetermined(circuit, true); rc != OK) {
        baseline.addTo(circuit);
        return rc;
      }
      if (circuit->time >= circuit->startTime) {
        if (int rc = CKToutputPoint(circuit, circuit->time, job->plot); rc != OK) {
          baseline.addTo(circuit);
          return rc;
        }
      }
    }

    // -- Attempts until one is accepted.
    for (;;) {
      attempt = circuit->step;
      const double from = circuit->time;
      // A step made to reach a breakpoint ends on it exactly (the sum of a
      // time and the difference to a later one can miss it by a rounding):
      // a source evaluated there is on its corner, on the side before it.
      circuit->time = circuit->step == landing ? bp0 : from + circuit->step;
      circuit->stepHistory[0] = circuit->step;
      if (int rc = NIcoefficients(circuit); rc != OK) {
        circuit->time = from;
        baseline.addTo(circuit);
        return rc;
      }
      bool unsolvable = false;
      const int newton = NIsolveTimePoint(circuit, circuit->tranIterLimit, &unsolvable);
      if (newton == ERR_STOP) return ERR_STOP;
      if (unsolvable) {
        baseline.addTo(circuit);
        return unsolvablePoint(circuit->time);
      }
      lastNewton = newton;
      countTranPoint(circuit);
      circuit->mode = CKTkeepUic(circuit->mode, RUN_TRAN | INIT_PREDICT);
      if (firstStep) {
        copyState(circuit, 2, 1);
        copyState(circuit, 3, 1);
      }

      bool rejected;
      if (newton != OK) {
        afterEcho = 0.0;
        window.noteNewtonFailure(newton);
        if (newton == ERR_SINGULAR) singularHere = true;
        circuit->time = from;
        if (circuit->stats) circuit->stats->rejectedPoints += 1;
        circuit->step /= 8.0;
        if (firstStep) circuit->mode = CKTkeepUic(circuit->mode, RUN_TRAN | INIT_TRAN);
        circuit->order = 1;
        rejected = true;
      } else if (firstStep) {
        firstStep = false;   // no truncation test on the first step
        break;
      } else if (afterEcho > 0.0) {
        // The first-order solution of a point whose trapezoidal solution
        // passed the truncation test but for its echo. It is tested at its
        // own order: a long step's first-order solution of an exponential
        // is off by up to a fifth of what is left of it (an inductor's
        // current 1.5 % of its peak off after a 22 us step into a 30 us
        // time constant). A step it rejects is solved again by the
        // first-order rule, shorter; the one that passes stands, and the
        // steps go on from the step proposed at the trapezoidal point, the
        // steps the first-order test proposes being those of its own error,
        // far shorter (a ring of 101 level-1 inverters whose gate charges
        // were tested for the echo took 2,718 steps under 10 ps when they
        // followed them). The next step is first-order too, as after a
        // corner: the point's charge current is the mean over a step in
        // which its slope jumped, and the trapezoidal rule would echo it
        // again (a thyristor's inner node reached 1.7 kV after a turn-off).
        double firstOrder = circuit->step;
        circuit->solverFlags &= ~(SOLVER_TRAP_RINGING | SOLVER_JUNCTION_SWITCHED);
        if (int rc = CKTstepLimit(circuit, &firstOrder, nullptr); rc != OK) {
          baseline.addTo(circuit);
          return rc;
        }
        circuit->solverFlags &= ~(SOLVER_TRAP_RINGING | SOLVER_JUNCTION_SWITCHED);
        if (firstOrder > 0.9 * circuit->step) {
          circuit->order = 1;
          circuit->step = afterEcho;
          afterEcho = 0.0;
          break;
        }
        circuit->time = from;
        if (circuit->stats) circuit->stats->rejectedPoints += 1;
        circuit->step = firstOrder;
        rejected = true;
      } else {
        double proposed = circuit->step;
        double truncLimit = 0.0;
        circuit->solverFlags &= ~(SOLVER_TRAP_RINGING | SOLVER_JUNCTION_SWITCHED);
        if (int rc = CKTstepLimit(circuit, &proposed, &truncLimit); rc != OK) {
          baseline.addTo(circuit);
          return rc;
        }
        const bool ringing = (circuit->solverFlags & SOLVER_TRAP_RINGING) != 0;
        const bool switched = (circuit->solverFlags & SOLVER_JUNCTION_SWITCHED) != 0;
        circuit->solverFlags &= ~(SOLVER_TRAP_RINGING | SOLVER_JUNCTION_SWITCHED);
        // A switching still inside a step of twice the minimum step or less
        // is located as finely as the steps go (the transistors of a latch
        // turn on one after the other within picoseconds).
        const bool landed =
            switched && (switching.located(from, circuit->step) || circuit->step <= 2.0 * circuit->minStep);
        if (switched && !landed) {
          // Solved again over half the step, by the first-order rule: the
          // trapezoidal rule would carry the current from before the
          // switching on through the step.
          proposed = std::min(proposed, 0.5 * circuit->step);
          circuit->order = 1;
        }
        if (!ringing && proposed > 0.9 * circuit->step) {
          switching.accepted(circuit->time, landed);
          if (landed) {
            circuit->order = 1;
            circuit->step = proposed;
          } else if (circuit->order == 1) {
            // Try order 2: keep it only when it allows a clearly larger step.
            double second = circuit->step;
            circuit->order = 2;
            if (int rc = CKTstepLimit(circuit, &second, &truncLimit); rc != OK) {
              baseline.addTo(circuit);
              return rc;
            }
            if (!(second > 1.05 * circuit->step)) circuit->order = 1;
            circuit->step = stepAfterCorner(circuit, second, truncLimit);
          } else {
            circuit->step = stepAfterCorner(circuit, proposed, truncLimit);
          }
          break;
        }
        circuit->time = from;
        if (circuit->stats) circuit->stats->rejectedPoints += 1;
        if (ringing) {
          // A trapezoidal point whose charge currents only echo the steps
          // before it: solved again by the first-order rule, whose current
          // is the charge's change alone (with the step the truncation test
          // allows, if that is shorter).
          circuit->order = 1;
          afterEcho = proposed;
          circuit->step = std::min(circuit->step, proposed);
        } else if (circuit->firstAfterCorner) {
          circuit->step = std::max(proposed, kFirstStepCut * circuit->step);
          circuit->firstAfterCorner = 0;
        } else {
          circuit->step = proposed;
        }
        rejected = true;
      }

      // -- After a rejection: retry unless the step has become too small.
      if (rejected) {
        if (circuit->step > circuit->minStep) continue;
        if (attempt > circuit->minStep) {
          circuit->step = circuit->minStep;
          continue;
        }
        baseline.addTo(circuit);
        return stepTooSmall(lastNewton, circuit->time);
      }
    }
  }
}
