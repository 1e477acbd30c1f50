// Integration coefficients, charge-state integration and truncation-error
// step control of the transient analysis (seconds, coulombs, amperes).
#include "kernel/integrate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/circuit.h"
#include "kernel/errors.h"

namespace {

constexpr int kMaxGearOrder = 6;

// Order check shared by the coefficients and the integration.
int checkMethodOrder(const EngineCircuit* circuit) {
  if (circuit->method == METHOD_TRAPEZOIDAL) {
    if (circuit->order < 1 || circuit->order > 2) return ERR_ORDER;
    return OK;
  }
  if (circuit->method == METHOD_GEAR) {
    if (circuit->order < 1 || circuit->order > kMaxGearOrder) return ERR_ORDER;
    return OK;
  }
  return ERR_METHOD;
}

// Error constants of the truncation estimate, by method and order.
constexpr double kTrapFactor[2] = {0.5, 0.08333333333};
constexpr double kGearFactor[kMaxGearOrder] = {0.5,           0.2222222222,   0.1363636364,
                                               0.096,         0.07299270073,  0.0583090379};

}  // namespace

int NIcoefficients(EngineCircuit* circuit) {
  const int code = checkMethodOrder(circuit);
  if (code != OK) return code;
  const double h = circuit->step;
  const int n = circuit->order;

  if (circuit->method == METHOD_TRAPEZOIDAL) {
    if (n == 1) {
      circuit->ag[0] = 1.0 / h;
      circuit->ag[1] = -1.0 / h;
      return OK;
    }
    circuit->ag[0] = 1.0 / h / 0.5;
    circuit->ag[1] = 1.0;   // 0.5 / (1 - 0.5): weight of the previous derivative
    return OK;
  }

  // Gear of order n: the derivative at the new point is sum ag_a x(t_a) and
  // must be exact for every polynomial up to degree n. With t measured back
  // from the new point and scaled by h, row b of the system is
  // sum_a (t_a / h)^b ag_a = (0 for b = 0, -1/h for b = 1, else 0).
  double mat[kMaxGearOrder + 1][kMaxGearOrder + 1] = {};
  double rhs[kMaxGearOrder + 1] = {};
  for (int a = 0; a <= n; ++a) mat[0][a] = 1.0;
  double t = 0.0;
  for (int a = 1; a <= n; ++a) {
    t += circuit->stepHistory[a - 1];
    double power = 1.0;
    for (int b = 1; b <= n; ++b) {
      power *= t / h;
      mat[b][a] = power;
    }
  }
  rhs[1] = -1.0 / h;

  // Column 0 is zero below row 0, so elimination starts at column 1 and
  // row 0 is only used in the back substitution. The points are distinct,
  // so the Vandermonde-like pivots are non-zero without pivoting.
  for (int col = 1; col < n; ++col) {
    for (int row = col + 1; row <= n; ++row) {
      const double f = mat[row][col] / mat[col][col];
      for (int k = col; k <= n; ++k) mat[row][k] -= f * mat[col][k];
      rhs[row] -= f * rhs[col];
    }
  }
  for (int row = n; row >= 0; --row) {
    double sum = rhs[row];
    for (int k = row + 1; k <= n; ++k) sum -= mat[row][k] * rhs[k];
    rhs[row] = sum / mat[row][row];
  }
  for (int k = 0; k < kStepHistory; ++k) circuit->ag[k] = k <= n ? rhs[k] : 0.0;
  return OK;
}

int NIintegrateState(EngineCircuit* circuit, double* geq, double* ceq, double capacitance, int q) {
  const int code = checkMethodOrder(circuit);
  if (code != OK) return code;
  double* s0 = circuit->states[0];
  const double* s1 = circuit->states[1];
  const double* ag = circuit->ag;

  if (circuit->method == METHOD_TRAPEZOIDAL) {
    s0[q + 1] = NItrapezoidDerivative(circuit->order == 1, ag[0], ag[1], s0, s1, q);
  } else {
    double sum = 0.0;
    for (int k = 0; k <= circuit->order; ++k) sum += ag[k] * circuit->states[k][q];
    s0[q + 1] = sum;
  }
  *ceq = s0[q + 1] - ag[0] * s0[q];
  *geq = ag[0] * capacitance;
  return OK;
}

namespace {

// Share of a trapezoidal current that its charge's change must account for
// before a sign flip of the current counts as the rule's echo.
constexpr double kEchoShare = 0.1;
// How many times the truncation test's own tolerance an echo must exceed.
// The charges of a ring of BSIM3 inverters at its maximum step flip by up to
// some twenty tolerances now and then, and re-solving those points cost it
// 2 % more Newton iterations for no visible change; a junction swept out of
// its charge echoes at a thousand.
constexpr double kEchoTolerances = 100.0;
// A swept-out charge stays near where the sweep left it: over the step
// after the sweep it moves by less than this share of the sweep.
constexpr double kEchoSettle = 0.5;

// Ringing. The trapezoidal rule keeps a sine's amplitude but lengthens its
// period by (w h)^2 / 12 at a step h, and the truncation test does not see
// it: each step's error lies along the state's own motion, a delay, and at
// the default trtol and reltol the test allows w h near 0.71, 8 points a
// period and 4-6 % slow; a ringing never forgets a delay, so an LC tank
// drifts by a whole period in twenty.
//
// A charge or flux rings where its current follows a resonance,
// i'' + 2 a i' + w0^2 i = 0, of a quality factor w0 / 2|a| of at least
// kRingQ: the two coefficients are fitted to the current's value, slope and
// curving at each accepted point and the one before it, and the frequencies
// w = sqrt(w0^2 - a^2) of two fits in a row agree within kSteady. A current
// that settles, levels off, or rises and falls as an RC's does fits an
// overdamped resonance (decaying exponentials) and is no ringing. It must
// have rung so since the corner that set it going (two fits in a row that
// do not ring alike rule a stretch out), or else for two whole periods of
// its frequency, turning (changing sign) in them: a gate's edge or a
// relaxation oscillator's, which may fit a resonance for a period or so, is
// thereby left alone.
//
// Gate charges kept as running sums are not watched (see
// CKTtruncErrorRelativeTo).
//
// There the step is held to the one whose period error is kRingBudget x
// reltol x trtol (0.21 % at the defaults, 39 points a period; the tolerances
// tighten it as they tighten the truncation test). It never holds the step
// under kRingFloor minimum breakpoint distances: a ringing faster than that
// (a junction's capacitance with a coil's, thousands of periods within each
// stretch of the circuit's drive) is left to the truncation test, and its
// cost to it.
constexpr double kRingBudget = 0.3;
constexpr double kRingQ = 1.0;
constexpr double kSteady = 1.25;
// A ringing that swings its charge by less than this share of the charge
// rides on it (a filter capacitor's ripple): it is left to the truncation
// test, which holds the charge to its tolerance; so is one that swings it
// by less than chgtol, the least charge the test tells apart (the first
// femtocoulombs of an inverter's edge fit a resonance).
constexpr double kSwingShare = 0.25;
// A current whose charge change over the step is within this share of the
// charge is the rounding of the charge's difference.
constexpr double kChargeRounding = 1e-9;
// The two points' value-slope pairs must span the plane: their cross
// product at least this share of the products' sizes.
constexpr double kSpan = 1e-3;
// A fit rings only where its steps sample it: w h at most this.
constexpr double kSampled = 1.0;
constexpr double kRingFloor = 20.0;
constexpr double kPi = 3.14159265358979323846;

// The slots of one charge state in circuit->ringing (6 per state entry, so 12
// for the pair q, q + 1).
enum RingSlot {
  kFitTime = 0,     // the accepted point last fitted
  kValue = 1,       // its current, slope and curving
  kSlope = 2,
  kCurve = 3,
  kOmega = 4,       // the ringing frequency its fit gave (0: none)
  kDamping = 5,     // and its damping a
  kRuledOut = 6,    // the latest of two fits in a row that did not ring alike
  kSteadyTime = 7,  // the latest point whose fit rang as the one before did
  kMissTime = 8,    // the latest point whose fit did not
  kFirstFit = 9,    // the first point fitted since the last corner
  kTurnTime = 10,   // the point before the latest turn of its current (change of sign)
  kTurnBefore = 11,  // and before the turn before
  kRingSlots = 12,
};
static_assert(kRingSlots == 2 * kRingingPerState, "a charge state and its current share the slots");

// Records a turn of charge state q between accepted points 2 and 1.
void noteTurn(double* ring, double i1, double i2, double t2) {
  if (std::signbit(i1) != std::signbit(i2)) {
    ring[kTurnBefore] = ring[kTurnTime];
    ring[kTurnTime] = t2;
  }
}

// Records what accepted point 2 (with points 1 and 3) shows of charge state
// q: a turn between points 2 and 1, and the resonance its current fits with
// the point before it. Every attempt from point 1 would record the same
// point; the first records it. A current of no note at point 2 (see
// currentOfNote) is passed over before, and records nothing: such a point
// is no fit's predecessor, since a fit takes only the point accepted just
// before its own.
void noteRinging(int q, EngineCircuit* circuit) {
  const double* const* states = circuit->states;
  const double* h = circuit->stepHistory;
  const double i1 = states[1][q + 1], i2 = states[2][q + 1];
  double* ring = circuit->ringing + kRingingPerState * q;
  const double t2 = circuit->time - h[0] - h[1];
  if (std::fabs(t2 - ring[kFitTime]) < 0.5 * h[1]) return;
  const double i3 = states[3][q + 1];
  noteTurn(ring, i1, i2, t2);
  // Ruled out, and not turned since: it cannot ring before it turns (and
  // the periods it must then ring for count from here).
  if (ring[kRuledOut] > circuit->cornerTime && !(ring[kTurnTime] > ring[kRuledOut])) {
    ring[kRuledOut] = t2;
    ring[kFitTime] = t2;
    ring[kValue] = ring[kSlope] = ring[kCurve] = ring[kOmega] = 0.0;
    return;
  }
  const double before = ring[kFitTime];
  const double wBefore = ring[kOmega];
  ring[kFitTime] = t2;
  ring[kOmega] = 0.0;
  // Points 1 to 3 past the last corner: else the point is not fitted, and
  // is no fit's predecessor.
  if (!(t2 - h[2] - h[3] > circuit->cornerTime)) {
    ring[kValue] = ring[kSlope] = ring[kCurve] = 0.0;
    return;
  }
  // Slope and curving at point 2, second-order in unequal steps.
  const double d1 = (i1 - i2) / h[1], d2 = (i2 - i3) / h[2];
  const double across = 1.0 / (h[1] + h[2]);
  const double curve = 2.0 * (d1 - d2) * across;
  const double slope = (d1 * h[2] + d2 * h[1]) * across;
  const double value0 = ring[kValue], slope0 = ring[kSlope], curve0 = ring[kCurve];
  ring[kValue] = i2;
  ring[kSlope] = slope;
  ring[kCurve] = curve;
  // The point before past the last corner too, and accepted just before
  // this one (point 3).
  if (!(before > circuit->cornerTime) || !(std::fabs(before - (t2 - h[2])) < 0.5 * h[2])) return;
  if (ring[kFirstFit] <= circuit->cornerTime) ring[kFirstFit] = t2;
  // curve + 2a slope + w0^2 value = 0 at both points.
  const double cross = slope0 * i2 - slope * value0;
  if (!(std::fabs(cross) > kSpan * (std::fabs(slope0 * i2) + std::fabs(slope * value0)))) return;
  const double inverse = 1.0 / cross;
  const double a = 0.5 * (curve * value0 - curve0 * i2) * inverse;
  const double w02 = (slope * curve0 - slope0 * curve) * inverse;
  double w = w02 > 0.0 && 4.0 * kRingQ * kRingQ * a * a <= w02 ? std::sqrt(w02 - a * a) : 0.0;
  // A resonance the points cannot follow (the rule's echo of a current
  // that flips from point to point fits one near 2 / h) is none.
  if (w * std::max(h[1], h[2]) > kSampled) w = 0.0;
  ring[kOmega] = w;
  if (w > 0.0 && w <= kSteady * wBefore && wBefore <= kSteady * w) {
    ring[kSteadyTime] = t2;
  } else {
    // Two fits in a row that do not ring alike, past the first two fits
    // after the corner (they reach back to the points its first-order
    // steps made).
    if (ring[kMissTime] == before && before > ring[kFirstFit]) ring[kRuledOut] = t2;
    ring[kMissTime] = t2;
  }
  ring[kDamping] = a;
}

// Lowers *step to the ringing limit of charge state q (see kRingBudget),
// whose current is of note.
[[gnu::noinline]] void noteRingingAndLimit(int q, EngineCircuit* circuit, double* step) {
  noteRinging(q, circuit);
  // A step that lands on a breakpoint is shorter than the one chosen before
  // it, which the limit already held.
  if (circuit->atBreakpoint) return;
  const double* ring = circuit->ringing + kRingingPerState * q;
  const double w = ring[kOmega];
  if (!(w > 0.0) || ring[kSteadyTime] != ring[kFitTime]) return;
  // Since the corner that set it going, or for two whole periods.
  if (ring[kRuledOut] > circuit->cornerTime &&
      !(w * (ring[kFitTime] - ring[kRuledOut]) >= 4.0 * kPi && ring[kTurnBefore] > ring[kRuledOut]))
    return;
  // The charge's amplitude: the current's, sqrt(i^2 + ((i' + a i) / w)^2),
  // over w0.
  const double a = ring[kDamping], i = ring[kValue];
  const double turning = (ring[kSlope] + a * i) / w;
  const double amplitude = std::sqrt((i * i + turning * turning) / (w * w + a * a));
  if (!(2.0 * amplitude >= std::max(kSwingShare * std::fabs(circuit->states[0][q]), circuit->chgtol))) return;
  const double ringStep = std::sqrt(12.0 * kRingBudget * circuit->reltol * circuit->trtol) / w;
  *step = std::min(*step, std::max(ringStep, kRingFloor * circuit->minBreak));
}

// Whether charge state q's current is of note at accepted point 2: above
// abstol and the rounding of its charge. Most charges of a large circuit
// that rings nowhere are not, and are passed over here, out of the way of
// the truncation test's own work.
inline bool currentOfNote(int q, const EngineCircuit* circuit) {
  const double* const* states = circuit->states;
  const double larger = std::max(std::fabs(states[1][q + 1]), std::fabs(states[2][q + 1]));
  return larger > circuit->abstol && larger * circuit->stepHistory[1] > kChargeRounding * std::fabs(states[2][q]);
}

// Lowers *step to the ringing limit of charge state q (see kRingBudget).
inline void ringLimit(int q, EngineCircuit* circuit, double* step) {
  if (circuit->ringing != nullptr && currentOfNote(q, circuit)) noteRingingAndLimit(q, circuit, step);
}

// The step limit of charge state q; the charge tolerance is relative to
// chargeMagnitude (at least chgtol). Returns the current tolerance the test
// took. With watchRinging, the ringing limit too (see kRingBudget), in the
// same call: most charges are passed over by it at once, and a call of its
// own cost a large ladder as much again. The callers have checked the
// method and order.
template <bool watchRinging>
double truncError(int q, EngineCircuit* circuit, double* step, double chargeMagnitude) {
  const int order = circuit->order;
  const double h = circuit->step;
  const double* s0 = circuit->states[0];
  const double* s1 = circuit->states[1];

  // Values below the normal range (DBL_MIN) are worked out by the processor
  // in slow microcode; the far end of a long ladder is full of them. Where
  // the result is known to the bit without them, they are left out: reltol
  // times a subnormal current rounds away against an ordinary abstol.
  constexpr double kNormal = std::numeric_limits<double>::min();
  const double current = std::max(std::fabs(s0[q + 1]), std::fabs(s1[q + 1]));
  const bool currentAbsorbed = current < kNormal && circuit->reltol >= 0.0 && circuit->reltol <= 0x1p40 &&
                               circuit->abstol >= 0x1p-900;
  const double currentTol = currentAbsorbed ? circuit->abstol : circuit->reltol * current + circuit->abstol;
  const double chargeTol = circuit->reltol * std::max(chargeMagnitude, circuit->chgtol) / h;
  const double tol = std::max(currentTol, chargeTol);

  const double factor =
      circuit->method == METHOD_TRAPEZOIDAL ? kTrapFactor[order - 1] : kGearFactor[order - 1];

  // Divided differences of the charge over the last order + 2 points. Orders
  // 1 and 2 (every trapezoidal step) are written out: the same operations in
  // the same order as the general loop, without its arrays.
  const double* const* states = circuit->states;
  const double* hist = circuit->stepHistory;
  double divided;
  // Charges all below kNormal: each level of differences at most doubles
  // the largest and divides it by a width of at least the shortest step,
  // so |divided| <= 2^(order+1) kNormal / hmin^(order+1) (twice that covers
  // the rounding). When factor times that bound is within an ordinary
  // abstol, the denominator below is abstol whatever the differences are.
  bool chargesTiny = circuit->abstol >= 0x1p-900;
  for (int i = 0; chargesTiny && i <= order + 1; ++i) chargesTiny = std::fabs(states[i][q]) < kNormal;
  if (chargesTiny) {
    double shortest = hist[0];
    for (int i = 1; i <= order; ++i) shortest = std::min(shortest, hist[i]);
    // 2^(order + 2) kNormal, exactly (the order is at most kMaxGearOrder):
    // a product in place of a library call at every tiny charge of a pass.
    double bound = factor * (kNormal * static_cast<double>(1 << (order + 2)));
    for (int i = 0; i <= order; ++i) bound /= shortest;
    chargesTiny = shortest > 0.0 && bound <= circuit->abstol;
  }
  if (chargesTiny) {
    divided = 0.0;
  } else if (order == 1 && circuit->firstAfterCorner) {
    // The first step after a corner: the point before the corner lies on
    // the other side of it, and differences reaching back to it (a step
    // about ten times this one) spread the change of slope that starts at
    // the corner over both steps. The charge's current at the corner takes
    // its place: the difference of two points and a slope at one of them.
    const double d0 = (states[0][q] - states[1][q]) / hist[0];
    divided = (d0 - states[1][q + 1]) / hist[0];
  } else if (order == 1) {
    const double x0 = states[0][q], x1 = states[1][q], x2 = states[2][q];
    const double d0 = (x0 - x1) / hist[0];
    const double d1 = (x1 - x2) / hist[1];
    divided = (d0 - d1) / (hist[0] + hist[1]);
  } else if (order == 2) {
    const double x0 = states[0][q], x1 = states[1][q], x2 = states[2][q], x3 = states[3][q];
    const double d0 = (x0 - x1) / hist[0];
    const double d1 = (x1 - x2) / hist[1];
    const double d2 = (x2 - x3) / hist[2];
    const double w0 = hist[0] + hist[1];
    const double w1 = hist[1] + hist[2];
    const double e0 = (d0 - d1) / w0;
    const double e1 = (d1 - d2) / w1;
    divided = (e0 - e1) / (hist[0] + w1);
  } else {
    double diff[kMaxGearOrder + 2];
    double width[kMaxGearOrder + 1];
    for (int i = 0; i <= order + 1; ++i) diff[i] = states[i][q];
    for (int i = 0; i <= order; ++i) width[i] = hist[i];
    for (int j = order; j >= 0; --j) {
      for (int i = 0; i <= j; ++i) diff[i] = (diff[i] - diff[i + 1]) / width[i];
      if (j == 0) break;
      for (int i = 0; i < j; ++i) width[i] = hist[i] + width[i + 1];
    }
    divided = diff[0];
  }

  const double denominator =
      chargesTiny ? circuit->abstol : std::max(factor * std::fabs(divided), circuit->abstol);
  const double ratio = circuit->trtol * tol / denominator;
  double allowed;
  if (order == 1)
    allowed = ratio;
  else if (order == 2)
    allowed = std::sqrt(ratio);
  else
    allowed = std::exp(std::log(ratio) / order);
  *step = std::min(*step, allowed);
  if constexpr (watchRinging) ringLimit(q, circuit, step);
  return tol;
}

// The trapezoidal rule makes a charge's current i0 = 2 (q0 - q1) / h - i1:
// after a charge collapses within one step (a junction swept out of its
// stored charge) the current of that step echoes as -i1, +i1, ... for as
// long as the charge stays put, with nothing in the rule to damp it. The
// divided differences of the charge cannot see it. Currents that flip sign
// at each of the last three points while the charge moves by less than a
// tenth of what either current alone would move it in a step are that echo;
// well above the truncation test's tolerance tol the driver solves the
// point again by the first-order rule, which has no such mode.
void echoTest(int q, EngineCircuit* circuit, double tol) {
  if (circuit->order != 2 || circuit->method != METHOD_TRAPEZOIDAL) return;
  const double i0 = circuit->states[0][q + 1], i1 = circuit->states[1][q + 1], i2 = circuit->states[2][q + 1];
  // Signs by their bits, and first: most currents do not flip at every
  // point, and a product of two subnormal currents would be worked out in
  // slow microcode.
  if (std::signbit(i0) != std::signbit(i1) && std::signbit(i1) != std::signbit(i2) &&
      std::fabs(i0) > kEchoTolerances * tol && std::fabs(i0 + i1) < kEchoShare * std::fabs(i0) &&
      std::fabs(i1 + i2) < kEchoShare * std::fabs(i1)) {
    circuit->solverFlags |= SOLVER_TRAP_RINGING;
  }
  // The echo's first step: a charge that the step before swept out (it
  // lost more than 1 - kEchoShare of itself) and whose current now flips
  // against that step's and against the charge's own change over this one.
  // The rule answers the sweep's current with its negative, and that
  // current drives whatever holds the node (a thyristor's inner node stood
  // kilovolts above its supply after a turn-off). A charge turning smoothly
  // at an extremum keeps most of itself over the step before.
  const double q0 = circuit->states[0][q], q1 = circuit->states[1][q], q2 = circuit->states[2][q];
  if (std::signbit(i0) != std::signbit(i1) && q0 != q1 && std::signbit(i0) != std::signbit(q0 - q1) &&
      std::fabs(q2) > circuit->chgtol && std::fabs(q1) < kEchoShare * std::fabs(q2) &&
      std::fabs(q0 - q1) < kEchoSettle * std::fabs(q1 - q2) && std::fabs(i0) > kEchoTolerances * tol) {
    circuit->solverFlags |= SOLVER_TRAP_RINGING;
  }
}

}  // namespace

void CKTtruncError(int q, EngineCircuit* circuit, double* step) {
  if (checkMethodOrder(circuit) != OK) return;
  const double tol = truncError<true>(q, circuit, step,
                                     std::max(std::fabs(circuit->states[0][q]), std::fabs(circuit->states[1][q])));
  echoTest(q, circuit, tol);
}

void CKTtruncErrorWithoutEcho(int q, EngineCircuit* circuit, double* step) {
  if (checkMethodOrder(circuit) != OK) return;
  truncError<true>(q, circuit, step, std::max(std::fabs(circuit->states[0][q]), std::fabs(circuit->states[1][q])));
}

void CKTtruncErrorRelativeTo(int q, EngineCircuit* circuit, double* step, double chargeMagnitude) {
  if (checkMethodOrder(circuit) != OK) return;
  truncError<false>(q, circuit, step, std::fabs(chargeMagnitude));
}

void CKTresetRinging(EngineCircuit* circuit) {
  if (circuit->ringing != nullptr && circuit->stateCount > 0)
    std::fill(circuit->ringing, circuit->ringing + kRingingPerState * circuit->stateCount, 0.0);
}

int CKTstepLimit(EngineCircuit* circuit, double* step, double* truncLimit) {
  double limit = std::numeric_limits<double>::infinity();
  const int code = CKTtruncPass(circuit, &limit);
  if (code != OK) return code;
  *step = std::min(2.0 * *step, limit);
  if (truncLimit != nullptr) *truncLimit = limit;
  return OK;
}
