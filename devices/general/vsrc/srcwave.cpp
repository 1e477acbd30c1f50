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
};

Pulse pulseOf(const SRCsettings& s, double tstep, double tstop) {
  return Pulse{existsOr(s, 0, 0.0),      existsOr(s, 1, 0.0),       existsOr(s, 2, 0.0),
               givenOr(s, 3, tstep),     givenOr(s, 4, tstep),      givenOr(s, 5, tstop),
               givenOr(s, 6, tstop)};
}

double pulseValue(const Pulse& p, double t) {
  double u = t - p.td;
  // Fold whole periods away; a zero period (no stop time outside a
  // transient) has none to fold.
  if (p.per > 0.0 && u > p.per) u -= p.per * std::floor(u / p.per);
  if (u <= 0.0) return p.v1;
  if (u >= p.tr + p.pw + p.tf) return p.v1;
  if (u >= p.tr && u <= p.tr + p.pw) return p.v2;
  if (u < p.tr) return p.v1 + (p.v2 - p.v1) * u / p.tr;
  return p.v2 + (p.v1 - p.v2) * (u - p.tr - p.pw) / p.tf;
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

double pwlValue(const SRCsettings& s, double t) {
  const double* c = s.coeffs;
  const int pairs = s.coeffCount / 2;
  if (t < c[0]) return c[1];
  for (int i = 0; i + 1 < pairs; ++i) {
    const double ti = c[2 * i], tn = c[2 * i + 2];
    if (t == ti) return c[2 * i + 1];
    if (t > ti && t < tn) return c[2 * i + 1] + (c[2 * i + 3] - c[2 * i + 1]) * (t - ti) / (tn - ti);
  }
  return c[s.coeffCount - 1];
}

// Every corner of a pulse or piecewise-linear waveform inside the run is a
// time point: at each accepted point the source puts its first corner past
// that point into the breakpoint list, whatever the point itself was. A
// corner that only followed the one before it when the driver stood on that
// one exactly (and within the minimum breakpoint distance of the others)
// was lost for good once two corners came closer than that distance, and
// the steps then leapt over whole pulses. Corners within the minimum step of
// the point just accepted count as reached.

// The first corner of the pulse later than `after`; infinity when none.
double nextPulseCorner(const Pulse& p, double after) {
  if (after < p.td) return p.td;
  const double corners[4] = {0.0, p.tr, p.tr + p.pw, p.tr + p.pw + p.tf};
  const bool periodic = p.per > 0.0 && std::isfinite(p.per);
  // The period holding `after`, found as the value routine folds time; the
  // one before and two after cover the rounding of that fold.
  const double k0 = periodic ? std::floor((after - p.td) / p.per) : 0.0;
  // Beyond 2^52 periods the count no longer steps by one (nor the time by a
  // period): no corner there can be told from the point.
  if (!(k0 < 0x1p52)) return std::numeric_limits<double>::infinity();
  for (double k = std::max(k0 - 1.0, 0.0); k <= k0 + 2.0; k += 1.0) {
    const double base = periodic ? p.per * k : 0.0;
    for (double c : corners) {
      // A corner beyond the period is cut off by the next period.
      if (periodic && c > p.per) break;
      const double at = base + p.td + c;
      if (at > after) return at;
    }
    if (!periodic) break;
  }
  return std::numeric_limits<double>::infinity();
}

// The first time point of the list later than `after` (in the list's order);
// infinity when none.
double nextPwlCorner(const SRCsettings& s, double after) {
  const double* c = s.coeffs;
  const int pairs = s.coeffCount / 2;
  for (int i = 0; i < pairs; ++i) {
    if (c[2 * i] > after) return c[2 * i];
  }
  return std::numeric_limits<double>::infinity();
}

// A list whose next time point goes backwards has no corner there to stop
// at; the run goes on (the waveform reads the points as the value rule
// says), and the source and the time are named once, as the driver stands
// on that point.
void warnBackwardPwl(const SRCsettings& s, const EngineCircuit* circuit, const char* name) {
  if (!circuit->atBreakpoint) return;
  const double* c = s.coeffs;
  const double t = circuit->time;
  const int pairs = s.coeffCount / 2;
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

double SRCfunctionValue(const SRCsettings& s, double t, double tstep, double tstop, double sffmTwoPi) {
  if (s.coeffs == nullptr || s.coeffCount < 2) return s.dcValue;
  switch (s.functionKind) {
    case SRC_PULSE: return pulseValue(pulseOf(s, tstep, tstop), t);
    case SRC_SINE: return sineValue(s, t, tstop);
    case SRC_EXP: return expValue(s, t, tstep);
    case SRC_SFFM: return sffmValue(s, t, tstop, sffmTwoPi);
    case SRC_PWL: return pwlValue(s, t);
    default: return s.dcValue;
  }
}

double SRCloadValue(const SRCsettings& s, const EngineCircuit* circuit, double sffmTwoPi, bool scaleBareDc) {
  const int mode = circuit->mode;
  if ((mode & (RUN_DCOP | RUN_DCSWEEP)) && (s.given & SRC_GIVEN_DC)) return circuit->sourceFactor * s.dcValue;
  const double t = (mode & (RUN_DCOP | RUN_TRANOP | RUN_DCSWEEP)) ? 0.0 : circuit->time;
  if (s.functionKind != SRC_NONE && s.coeffs != nullptr) {
    return SRCfunctionValue(s, t, circuit->printStep, circuit->finalTime, sffmTwoPi);
  }
  return scaleBareDc ? circuit->sourceFactor * s.dcValue : s.dcValue;
}

int SRCbreakpoints(const SRCsettings& s, EngineCircuit* circuit, const char* name) {
  if (s.coeffs == nullptr || s.coeffCount < 2) return OK;
  const double after = circuit->time + std::max(circuit->minStep, 0.0);
  if (s.functionKind == SRC_PULSE) {
    return addCorner(circuit, nextPulseCorner(pulseOf(s, circuit->printStep, circuit->finalTime), after));
  }
  if (s.functionKind == SRC_PWL) {
    warnBackwardPwl(s, circuit, name);
    return addCorner(circuit, nextPwlCorner(s, after));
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
