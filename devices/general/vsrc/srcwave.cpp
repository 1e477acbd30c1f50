// Source time functions: coefficient store, values at a time, breakpoints at
// waveform corners, and the temperature pass common to both sources.
#include "devices/general/vsrc/srcwave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Coefficient i when the card gave it (its index is below the count).
bool exists(const SRCsettings& s, int i) { return i < s.coeffCount; }
// Coefficient i when given and non-zero, else the fallback.
double givenOr(const SRCsettings& s, int i, double fallback) {
  return (exists(s, i) && s.coeffs[i] != 0.0) ? s.coeffs[i] : fallback;
}
double existsOr(const SRCsettings& s, int i, double fallback) { return exists(s, i) ? s.coeffs[i] : fallback; }

// 1 / tstop, the default frequency of the periodic functions. Outside a
// transient the stop time is 0; the frequency is then 0 (a constant
// waveform) rather than an infinity that would turn the value into NaN.
double defaultFrequency(double tstop) { return tstop != 0.0 ? 1.0 / tstop : 0.0; }

struct Pulse {
  double v1, v2, td, tr, tf, pw, per;

  bool periodic() const { return per > 0.0 && std::isfinite(per); }
  // The period ends before the fall does: each period's end is a drop from
  // the value there to V1.
  bool cut() const { return per < tr + pw + tf; }
  // Start of period k, computed as its corner is placed.
  double start(double k) const { return per * k + td; }
};

Pulse pulseOf(const SRCsettings& s, double tstep, double tstop) {
  return Pulse{existsOr(s, 0, 0.0),      existsOr(s, 1, 0.0),       existsOr(s, 2, 0.0),
               givenOr(s, 3, tstep),     givenOr(s, 4, tstep),      givenOr(s, 5, tstop),
               givenOr(s, 6, tstop)};
}

// Beyond 2^52 periods the count no longer steps by one (nor the time by a
// period).
constexpr double kCountLimit = 0x1p52;

// The pulse's shape at u after the start of a period.
double pulseShape(const Pulse& p, double u) {
  if (u <= 0.0) return p.v1;
  if (u >= p.tr + p.pw + p.tf) return p.v1;
  if (u >= p.tr && u <= p.tr + p.pw) return p.v2;
  if (u < p.tr) return p.v1 + (p.v2 - p.v1) * u / p.tr;
  return p.v2 + (p.v1 - p.v2) * (u - p.tr - p.pw) / p.tf;
}

double pulseValue(const Pulse& p, double t, double jumpWidth) {
  double u = t - p.td;
  // Fold whole periods away; a zero period (no stop time outside a
  // transient) has none to fold.
  if (!(p.per > 0.0 && u > p.per)) return pulseShape(p, u);
  double k = std::floor(u / p.per);
  if (!p.cut() || !(k < kCountLimit)) return pulseShape(p, u - p.per * k);
  // A period that ends before its fall ends with a drop to V1: the drop
  // belongs to the period it ends, so at a period's start (and within the
  // jump width after it) the value is the one the period before ends with.
  // The count is taken against the period starts as the corners are placed,
  // so that a point on a corner is on the same side of it here.
  if (t > p.start(k + 1.0) + jumpWidth) k += 1.0;
  if (t <= p.start(k) + jumpWidth) k -= 1.0;
  return pulseShape(p, std::min(t - p.start(k), p.per));
}

double sineValue(const SRCsettings& s, double t, double tstop) {
  const double vo = existsOr(s, 0, 0.0);
  const double va = existsOr(s, 1, 0.0);
  const double freq = givenOr(s, 2, defaultFrequency(tstop));
  const double td = existsOr(s, 3, 0.0);
  const double theta = existsOr(s, 4, 0.0);
  if (t <= td) return vo;
  const double u = t - td;
  return vo + va * std::sin(2.0 * kPi * freq * u) * std::exp(-u * theta);
}

double expValue(const SRCsettings& s, double t, double tstep) {
  const double v1 = existsOr(s, 0, 0.0);
  const double v2 = existsOr(s, 1, 0.0);
  const double td1 = existsOr(s, 2, tstep);
  const double tau1 = givenOr(s, 3, tstep);
  const double td2 = givenOr(s, 4, td1 + tstep);
  const double tau2 = givenOr(s, 5, tstep);
  if (t <= td1) return v1;
  const double rise = v1 + (v2 - v1) * (1.0 - std::exp(-(t - td1) / tau1));
  if (t <= td2) return rise;
  return rise + (v1 - v2) * (1.0 - std::exp(-(t - td2) / tau2));
}

double sffmValue(const SRCsettings& s, double t, double tstop, double twoPi) {
  const double vo = existsOr(s, 0, 0.0);
  const double va = existsOr(s, 1, 0.0);
  const double fc = givenOr(s, 2, defaultFrequency(tstop));
  const double mdi = existsOr(s, 3, 0.0);
  const double fs = givenOr(s, 4, defaultFrequency(tstop));
  return vo + va * std::sin(twoPi * fc * t + mdi * std::sin(twoPi * fs * t));
}

// ---------------------------------------------------------------------------
// Piecewise linear. Pairs (t_i, v_i) = (c_2i, c_2i+1), m of them: before t_0
// the value is v_0; at a time the first pair with that time gives its value;
// between two times the straight line; after the table (and at the last time
// when no earlier pair has it) the last coefficient.
//
// A table whose times never decrease, the usual one, is searched from where
// the last search ended: forward and back in steps that double, then by
// halves, so a run that walks along the table pays a few comparisons a
// look-up however long the table, and a step taken back (a rejected time
// step) pays the logarithm of the distance. A table with a time that goes
// back has no order to search in; it is read pair by pair as the rule says.

double pwlTime(const SRCsettings& s, int i) { return s.coeffs[2 * i]; }
double pwlLevel(const SRCsettings& s, int i) { return s.coeffs[2 * i + 1]; }
int pwlPairs(const SRCsettings& s) { return s.coeffCount / 2; }

// Whether the table's times never decrease, found once per table.
bool pwlOrdered(SRCsettings& s) {
  if (s.pwlOrder == 0) {
    const int m = pwlPairs(s);
    s.pwlOrder = 1;
    for (int i = 0; i + 1 < m; ++i) {
      if (!(pwlTime(s, i + 1) >= pwlTime(s, i))) {
        s.pwlOrder = -1;
        break;
      }
    }
    s.pwlCursor = 0;
    s.pwlCornerFrom = -1;
    s.pwlCorner = -1;
  }
  return s.pwlOrder > 0;
}

// In an ordered table, the first index whose time is not below t (`past`
// false) or is above t (`past` true); m when none. Searched from the cursor,
// which it moves there.
int pwlSeek(SRCsettings& s, double t, bool past) {
  const int m = pwlPairs(s);
  auto before = [&](int i) { return past ? pwlTime(s, i) <= t : pwlTime(s, i) < t; };
  // The answer lies in (lo, hi]; -1 and m stand for the ends.
  int lo = -1;
  int hi = m;
  const int from = std::clamp(s.pwlCursor, 0, m);
  int stride = 1;
  if (from < m && before(from)) {
    lo = from;
    for (;;) {
      const int probe = lo + stride;
      if (probe >= m) break;
      if (!before(probe)) {
        hi = probe;
        break;
      }
      lo = probe;
      stride = stride <= m / 2 ? stride * 2 : m;
    }
  } else {
    hi = from;
    for (;;) {
      const int probe = hi - stride;
      if (probe < 0) break;
      if (before(probe)) {
        lo = probe;
        break;
      }
      hi = probe;
      stride = stride <= m / 2 ? stride * 2 : m;
    }
  }
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (before(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  s.pwlCursor = hi;
  return hi;
}

// The value of an ordered table at t.
double pwlOrderedValue(SRCsettings& s, double t, double jumpWidth) {
  const int m = pwlPairs(s);
  if (!(t >= pwlTime(s, 0))) return pwlLevel(s, 0);
  int j = pwlSeek(s, t, false);  // at least 1 unless t is the first time
  // Just after a jump (two pairs with the jump's time) the value is the one
  // before the jump, the value of the first pair at that time.
  if (j >= 2 && (j == m || pwlTime(s, j) > t) && pwlTime(s, j - 2) == pwlTime(s, j - 1) &&
      t - pwlTime(s, j - 1) <= jumpWidth) {
    t = pwlTime(s, j - 1);
    j = pwlSeek(s, t, false);
  }
  if (j == m) return s.coeffs[s.coeffCount - 1];
  if (pwlTime(s, j) == t) return j + 1 < m ? pwlLevel(s, j) : s.coeffs[s.coeffCount - 1];
  const double t0 = pwlTime(s, j - 1), t1 = pwlTime(s, j);
  const double v0 = pwlLevel(s, j - 1), v1 = pwlLevel(s, j);
  return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

// The value of a table read pair by pair (times out of order).
double pwlListValue(const SRCsettings& s, double t) {
  const double* c = s.coeffs;
  const int pairs = pwlPairs(s);
  if (t < c[0]) return c[1];
  for (int i = 0; i + 1 < pairs; ++i) {
    const double ti = c[2 * i], tn = c[2 * i + 2];
    if (t == ti) return c[2 * i + 1];
    if (t > ti && t < tn) return c[2 * i + 1] + (c[2 * i + 3] - c[2 * i + 1]) * (t - ti) / (tn - ti);
  }
  return c[s.coeffCount - 1];
}

double pwlValue(SRCsettings& s, double t, double jumpWidth) {
  return pwlOrdered(s) ? pwlOrderedValue(s, t, jumpWidth) : pwlListValue(s, t);
}

// Every corner of a pulse or piecewise-linear waveform inside the run is a
// time point: at each accepted point the source puts its first corner past
// that point into the breakpoint list, whatever the point itself was. A
// corner that only followed the one before it when the driver stood on that
// one exactly (and within the minimum breakpoint distance of the others)
// was lost for good once two corners came closer than that distance, and
// the steps then leapt over whole pulses. Corners within the minimum step of
// the point just accepted count as reached. A point where the slope does
// not change is no corner: a straight line drawn through a hundred thousand
// points needs no time point at any of them.

// The first corner of the pulse later than `after`; infinity when none. A
// drop at a period's end has two sides: its time, where the value is the
// one before it, and `rightSide` later, so that the steps after it start
// small again (a step across the drop would take the value after it as
// settled over the whole step).
double nextPulseCorner(const Pulse& p, double after, double rightSide) {
  // Equal levels: a constant.
  if (p.v1 == p.v2) return std::numeric_limits<double>::infinity();
  if (after < p.td) return p.td;
  const bool periodic = p.periodic();
  const bool drops = periodic && p.cut();
  const double corners[3] = {p.tr, p.tr + p.pw, p.tr + p.pw + p.tf};
  // The period holding `after`, found as the value routine folds time; the
  // one before and two after cover the rounding of that fold.
  const double k0 = periodic ? std::floor((after - p.td) / p.per) : 0.0;
  // Beyond 2^52 periods no corner can be told from the point.
  if (!(k0 < kCountLimit)) return std::numeric_limits<double>::infinity();
  for (double k = std::max(k0 - 1.0, 0.0); k <= k0 + 2.0; k += 1.0) {
    const double start = periodic ? p.start(k) : p.td;
    if (start > after) return start;
    if (drops && k >= 1.0 && rightSide < std::min(p.tr, p.per) && start + rightSide > after) {
      return start + rightSide;
    }
    for (double c : corners) {
      // A corner at or beyond the period's end is cut off by the next
      // period, whose start is the corner there (a drop to V1 when the
      // period ends before the fall does).
      if (periodic && c >= p.per) break;
      if (start + c > after) return start + c;
    }
    if (!periodic) break;
  }
  return std::numeric_limits<double>::infinity();
}

// Two slopes that differ by no more than the rounding of the numbers that
// define them (or a billionth of their size) are one slope. Each slope is
// that of the segment from (ta, va) to (tb, vb), tb > ta.
double slopeOf(double ta, double va, double tb, double vb) { return (vb - va) / (tb - ta); }
double slopeRounding(double ta, double va, double tb, double vb) {
  constexpr double kUlps = 16.0 * std::numeric_limits<double>::epsilon();
  const double slope = slopeOf(ta, va, tb, vb);
  return kUlps * (std::fabs(va) + std::fabs(vb) + std::fabs(slope) * (std::fabs(ta) + std::fabs(tb))) / (tb - ta);
}

// Whether the pairs first..last of an ordered table, which share one time
// and are preceded and followed by other times (or the table's ends), make
// a corner: the value jumps there or the slope changes. Before the table
// the value is level, and after it too (at the last coefficient).
bool pwlGroupIsCorner(const SRCsettings& s, int first, int last) {
  const int m = pwlPairs(s);
  const double t = pwlTime(s, first);
  const double v = pwlLevel(s, first);
  for (int i = first + 1; i <= last; ++i) {
    if (pwlLevel(s, i) != v) return true;
  }
  double left = 0.0, leftRounding = 0.0;
  if (first > 0) {
    const double ta = pwlTime(s, first - 1), va = pwlLevel(s, first - 1);
    left = slopeOf(ta, va, t, v);
    leftRounding = slopeRounding(ta, va, t, v);
  }
  double right = 0.0, rightRounding = 0.0;
  if (last + 1 < m) {
    const double tb = pwlTime(s, last + 1), vb = pwlLevel(s, last + 1);
    right = slopeOf(t, v, tb, vb);
    rightRounding = slopeRounding(t, v, tb, vb);
  } else if (s.coeffs[s.coeffCount - 1] != v) {
    return true;  // an odd count: the level after the table is the last time
  }
  if (!std::isfinite(left) || !std::isfinite(right)) return true;
  const double allowed = 1e-9 * std::max(std::fabs(left), std::fabs(right)) + leftRounding + rightRounding;
  return std::fabs(right - left) > allowed;
}

// In an ordered table, the first corner at or after index `from` (which
// starts a group of pairs sharing a time); m when none. The answer is kept:
// the next searches from points before that corner find it at once, so a
// run pays for each stretch without corners once.
int pwlCornerAtOrAfter(SRCsettings& s, int from) {
  const int m = pwlPairs(s);
  if (s.pwlCorner >= 0 && s.pwlCornerFrom <= from && from <= s.pwlCorner) return s.pwlCorner;
  int first = from;
  while (first < m) {
    int last = first;
    while (last + 1 < m && pwlTime(s, last + 1) == pwlTime(s, first)) ++last;
    if (pwlGroupIsCorner(s, first, last)) break;
    first = last + 1;
  }
  s.pwlCornerFrom = from;
  s.pwlCorner = first;
  return first;
}

// The first corner of the table later than `after`; infinity when none. A
// jump's right side, `rightSide` after it, is a corner too (as a pulse's
// drop). A table out of order has its every time point as a corner, in its
// order.
double nextPwlCorner(SRCsettings& s, double after, double rightSide) {
  const int m = pwlPairs(s);
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (pwlOrdered(s)) {
    const int next = pwlSeek(s, after, true);
    const double limit = next < m ? pwlTime(s, next) : kNone;
    if (next >= 2 && pwlTime(s, next - 2) == pwlTime(s, next - 1)) {
      const double jump = pwlTime(s, next - 1);
      const double right = jump + rightSide;
      if (right > after && right < limit && pwlLevel(s, next - 1) != pwlOrderedValue(s, jump, 0.0)) {
        return right;
      }
    }
    const int corner = pwlCornerAtOrAfter(s, next);
    return corner < m ? pwlTime(s, corner) : kNone;
  }
  for (int i = 0; i < m; ++i) {
    if (pwlTime(s, i) > after) return pwlTime(s, i);
  }
  return kNone;
}

// A list whose next time point goes backwards has no corner there to stop
// at; the run goes on (the waveform reads the points as the value rule
// says), and the source and the time are named once, as the driver stands
// on that point.
void warnBackwardPwl(SRCsettings& s, const EngineCircuit* circuit, const char* name) {
  if (!circuit->atBreakpoint || pwlOrdered(s)) return;
  const double* c = s.coeffs;
  const double t = circuit->time;
  const int pairs = pwlPairs(s);
  for (int i = 0; i + 1 < pairs; ++i) {
    if (t != c[2 * i]) continue;
    if (c[2 * i + 2] < t) {
      char text[160];
      std::snprintf(text, sizeof text, "%%s: pwl time point %.6g comes before the time point %.6g ahead of it",
                    c[2 * i + 2], t);
      DEVmessage(MSG_WARNING, text, name ? name : "pwl source");
    }
    return;
  }
}

// A jump's right side lies this far after it: a hundred-thousandth of the
// maximum step, and at least ten minimum steps.
constexpr double kRightSideOfMax = 1e-5;
constexpr double kRightSideSteps = 10.0;

// Puts the corner into the list when it lies inside the run.
int addCorner(EngineCircuit* circuit, double corner) {
  if (!(corner < circuit->finalTime)) return OK;
  return CKTaddCorner(circuit, corner);
}

}  // namespace

int SRCsetFunction(SRCsettings* s, int kind, const ParamValue* value) {
  const int count = value->v.count;
  if (count < 2 || value->v.rVec == nullptr) return ERR_BAD_PARAM;
  auto* copy = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(count)));
  if (copy == nullptr) return ERR_NO_MEMORY;
  for (int i = 0; i < count; ++i) copy[i] = value->v.rVec[i];
  checked_free(s->coeffs);
  s->coeffs = copy;
  s->coeffCount = count;
  s->pwlOrder = 0;
  s->functionKind = kind;
  s->given |= SRC_GIVEN_FUNCTION | SRC_GIVEN_COEFFS;
  return OK;
}

int SRCsetAcVector(SRCsettings* s, const ParamValue* value) {
  const int count = value->v.count;
  if (count > 2) return ERR_BAD_PARAM;
  if (count >= 1 && value->v.rVec == nullptr) return ERR_BAD_PARAM;
  if (count >= 1) {
    s->acMagnitude = value->v.rVec[0];
    s->given |= SRC_GIVEN_ACMAG;
  }
  if (count == 2) {
    s->acPhase = value->v.rVec[1];
    s->given |= SRC_GIVEN_ACPHASE;
  }
  s->given |= SRC_GIVEN_AC;
  return OK;
}

void SRCsetDistortion(SRCsettings* s, int which, const ParamValue* value) {
  const int count = value->v.rVec != nullptr ? value->v.count : 0;
  const double magnitude = count >= 1 ? value->v.rVec[0] : 1.0;
  const double phase = count >= 2 ? value->v.rVec[1] : 0.0;
  if (which == 1) {
    s->distF1Magnitude = magnitude;
    s->distF1Phase = phase;
    s->given |= SRC_GIVEN_DISTO | SRC_GIVEN_DISTOF1;
  } else {
    s->distF2Magnitude = magnitude;
    s->distF2Phase = phase;
    s->given |= SRC_GIVEN_DISTO | SRC_GIVEN_DISTOF2;
  }
}

void SRCfreeFunction(SRCsettings* s) {
  s->coeffs = static_cast<double*>(checked_free(s->coeffs));
  s->coeffCount = 0;
}

void SRCtemperature(SRCsettings* s, const char* name, const char* withFunction, const char* withoutFunction) {
  if ((s->given & SRC_GIVEN_AC) && !(s->given & SRC_GIVEN_ACMAG)) s->acMagnitude = 1.0;
  if ((s->given & SRC_GIVEN_AC) && !(s->given & SRC_GIVEN_ACPHASE)) s->acPhase = 0.0;
  if (!(s->given & SRC_GIVEN_DC)) {
    DEVmessage(MSG_WARNING, (s->given & SRC_GIVEN_FUNCTION) ? withFunction : withoutFunction, name);
  }
  const double radians = s->acPhase * kPi / 180.0;
  s->acReal = s->acMagnitude * std::cos(radians);
  s->acImag = s->acMagnitude * std::sin(radians);
}

double SRCfunctionValue(SRCsettings& s, double t, double tstep, double tstop, double sffmTwoPi, double jumpWidth) {
  if (s.coeffs == nullptr || s.coeffCount < 2) return s.dcValue;
  switch (s.functionKind) {
    case SRC_PULSE: return pulseValue(pulseOf(s, tstep, tstop), t, jumpWidth);
    case SRC_SINE: return sineValue(s, t, tstop);
    case SRC_EXP: return expValue(s, t, tstep);
    case SRC_SFFM: return sffmValue(s, t, tstop, sffmTwoPi);
    case SRC_PWL: return pwlValue(s, t, jumpWidth);
    default: return s.dcValue;
  }
}

double SRCloadValue(SRCsettings& s, const EngineCircuit* circuit, double sffmTwoPi, bool scaleBareDc) {
  const int mode = circuit->mode;
  if ((mode & (RUN_DCOP | RUN_DCSWEEP)) && (s.given & SRC_GIVEN_DC)) return circuit->sourceFactor * s.dcValue;
  const bool atZero = (mode & (RUN_DCOP | RUN_TRANOP | RUN_DCSWEEP)) != 0;
  const double t = atZero ? 0.0 : circuit->time;
  if (s.functionKind != SRC_NONE && s.coeffs != nullptr) {
    // A time point within half the minimum step after a jump is the jump's
    // left side: the driver stands on a corner that close to another one
    // (it keeps only one of two corners within its minimum step), and its
    // steps away from a point are at least the minimum step.
    const double jumpWidth = atZero ? 0.0 : 0.5 * std::max(circuit->minStep, 0.0);
    return SRCfunctionValue(s, t, circuit->printStep, circuit->finalTime, sffmTwoPi, jumpWidth);
  }
  return scaleBareDc ? circuit->sourceFactor * s.dcValue : s.dcValue;
}

double SRCstepLimit(const SRCsettings& s, const EngineCircuit* circuit, double absTol) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (s.functionKind != SRC_SINE || s.coeffs == nullptr) return kNone;
  const double va = std::fabs(existsOr(s, 1, 0.0));
  const double omega = 2.0 * kPi * std::fabs(givenOr(s, 2, defaultFrequency(circuit->finalTime)));
  const double curvature = omega * omega * va;
  if (!(curvature > 0.0) || !std::isfinite(curvature)) return kNone;
  const double limit = std::sqrt(8.0 * circuit->trtol * (circuit->reltol * va + absTol) / curvature);
  return limit > 0.0 ? limit : kNone;
}

int SRCbreakpoints(SRCsettings& s, EngineCircuit* circuit, const char* name) {
  if (s.coeffs == nullptr || s.coeffCount < 2) return OK;
  const double minStep = std::max(circuit->minStep, 0.0);
  const double after = circuit->time + minStep;
  // A jump's right side: far enough from its left side for the driver to
  // keep both, and close enough that the first step after the jump is short
  // beside any time the run resolves.
  const double rightSide = std::max(kRightSideSteps * minStep, kRightSideOfMax * circuit->maxStep);
  if (s.functionKind == SRC_PULSE) {
    return addCorner(circuit,
                     nextPulseCorner(pulseOf(s, circuit->printStep, circuit->finalTime), after, rightSide));
  }
  if (s.functionKind == SRC_PWL) {
    warnBackwardPwl(s, circuit, name);
    return addCorner(circuit, nextPwlCorner(s, after, rightSide));
  }
  return OK;
}

int SRCaskCoefficients(const SRCsettings& s, ParamValue* value) {
  return DEVaskList(value, s.coeffs, s.coeffCount);
}

int SRCaskAcPair(const SRCsettings& s, ParamValue* value) {
  const double pair[2] = {s.acMagnitude, s.acPhase};
  return DEVaskList(value, pair, 2);
}
