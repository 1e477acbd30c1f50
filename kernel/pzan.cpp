// Pole-zero analysis: matrix set-up and load at a complex frequency, the
// root search over the determinant, and the output of the roots.
//
// Values are kept as a mantissa and a power-of-two exponent throughout: a
// determinant of a few hundred equations overflows a double long before a
// root is near.
#include "kernel/pzan.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/pzpencil.h"
#include "kernel/pzwinding.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

namespace {

using cplx = std::complex<double>;

constexpr int kTrialLimit = 200;   // trials without a new root before giving up
constexpr int kRejectLimit = 8;    // candidates that fail confirmation before the search ends

// ---------------------------------------------------------------------------
// Mantissa and exponent.

// Scales m so that the larger magnitude of its parts lies in (0.5, 1].
void normalise(cplx* m, int* e) {
  double re = m->real(), im = m->imag();
  if (re == 0.0 && im == 0.0) {
    *e = 0;
    return;
  }
  int k = 0;
  const double big = std::fmax(std::fabs(re), std::fabs(im));
  (void)std::frexp(big, &k);   // big = f 2^k, f in [0.5, 1)
  re = std::ldexp(re, -k);
  im = std::ldexp(im, -k);
  *e += k;
  // frexp gives [0.5, 1); the range here is (0.5, 1].
  if (std::fmax(std::fabs(re), std::fabs(im)) <= 0.5) {
    re *= 2.0;
    im *= 2.0;
    *e -= 1;
  }
  *m = {re, im};
}

// A real number as a mantissa in [0.5, 1] with an exponent (0 stays 0).
struct ME {
  double m = 0.0;
  int e = 0;
};

ME me(double x) {
  ME r;
  if (x == 0.0) return r;
  r.m = std::frexp(x, &r.e);
  return r;
}
ME me(double m, int e) {
  ME r = me(m);
  if (r.m != 0.0) r.e += e;
  return r;
}
double value(ME a) { return std::ldexp(a.m, a.e); }
ME mul(ME a, ME b) { return me(a.m * b.m, a.e + b.e); }
ME quot(ME a, ME b) { return b.m == 0.0 ? ME{} : me(a.m / b.m, a.e - b.e); }
ME neg(ME a) { return {-a.m, a.e}; }
// The sum: the smaller exponent's value is halved once per power of two of
// difference, or counts as 0 more than 50 below.
ME sum(ME a, ME b) {
  if (a.m == 0.0) return b;
  if (b.m == 0.0) return a;
  if (a.e < b.e) std::swap(a, b);
  const int d = a.e - b.e;
  const double bm = d > 50 ? 0.0 : std::ldexp(b.m, -d);
  return me(a.m + bm, a.e);
}
ME diff(ME a, ME b) { return sum(a, neg(b)); }
ME root(ME a) {   // square root of a non-negative value
  if (a.m <= 0.0) return {};
  double m = a.m;
  int e = a.e;
  if (e % 2 != 0) {
    m *= 2.0;
    e -= 1;
  }
  return me(std::sqrt(m), e / 2);
}
int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// ---------------------------------------------------------------------------
// Search state: one search at a time in the program.

struct Search {
  EngineCircuit* circuit = nullptr;
  PZjob* job = nullptr;
  PZtrial* list = nullptr;
  PZtrial* reference = nullptr;
  PZtrial* low = nullptr;
  PZtrial* mid = nullptr;
  PZtrial* high = nullptr;
  double highLimit = -1.0;
  double lowLimit = 1.0;
  double direction = 0.0;
  int rootCount = 0;
  int trialNumber = 0;
  int sinceRoot = 0;
  int mode = 0;
  int repeat = 0;
  int lastUpdate = 0;
  ME offAxis;            // pending off-axis magnitude; m == 0: none
  int maxRoots = 0;
  // Roots confirmed only on a circle wider than 1e-6 of |s| (the values on
  // the smaller were rounding noise), with that circle's radius.
  std::vector<std::pair<PZtrial*, double>> loose;
} gSearch;

bool usable(const PZtrial* t) { return !(t->flags & (PZ_ROOT | PZ_MINIMUM)); }

// The first usable trial from t in the direction (0: t itself, then upward).
PZtrial* walk(PZtrial* t, int dir) {
  gSearch.direction = dir;
  if (!t) return nullptr;
  if (dir < 0) t = t->prev;
  else if (dir > 0) t = t->next;
  while (t && !usable(t)) t = dir < 0 ? t->prev : t->next;
  return t;
}

void rebuildSet() {
  Search& g = gSearch;
  g.mode = 0;
  g.repeat = 0;
  g.mid = walk(g.reference, 0);
  if (g.mid) {
    g.low = walk(g.mid, -1);
    g.high = walk(g.mid, 1);
  } else {
    g.low = g.high = nullptr;
  }
}

bool setMove(int strategy) {
  Search& g = gSearch;
  switch (strategy) {
    case 2:
      g.high = g.mid;
      g.mid = g.low;
      g.low = walk(g.low, -1);
      break;
    case 3:
      g.low = g.mid;
      g.mid = g.high;
      g.high = walk(g.high, 1);
      break;
    case 4: g.low = walk(g.low, -1); break;
    case 5: g.high = walk(g.high, 1); break;
    case 6:
      if (!g.mid) g.mid = walk(g.reference, 0);
      else if (!g.high) g.high = walk(g.mid, 1);
      else g.low = walk(g.mid, -1);
      break;
    default: break;
  }
  return g.low && g.mid && g.high;
}

double f(const PZtrial* t) { return t->value.real(); }

// The strategy for the next trial; sets the search mode.
int select() {
  Search& g = gSearch;
  if (g.mid && (g.mid->flags & PZ_MINIMUM)) {
    g.mode = 0;
    return 13;
  }
  if (g.low && g.low->s.imag() != 0.0) {
    g.mode = 0;
    return g.mid && g.high ? 10 : 14;
  }
  if (!g.low || !g.mid || !g.high) {
    g.mode = 0;
    return 6;
  }
  int strategy = 0;
  int mode = 0;
  if (sign(f(g.low)) != sign(f(g.mid))) {
    mode = 1;
    strategy = 12;
  } else if (sign(f(g.mid)) != sign(f(g.high))) {
    mode = 2;
    strategy = 12;
  } else {
    const ME d1 = diff(me(f(g.mid), g.mid->exponent), me(f(g.low), g.low->exponent));
    const ME d2 = diff(me(f(g.high), g.high->exponent), me(f(g.mid), g.mid->exponent));
    if (g.mode != 0) {
      mode = 3;
      if (sign(d1.m) != sign(d2.m)) {
        strategy = 11;
      } else {
        const bool d1Larger = d1.e > d2.e || (d1.e == d2.e && std::fabs(d1.m) > std::fabs(d2.m));
        strategy = d1Larger ? 8 : 9;
      }
    } else {
      const int outward = g.mid->s.real() - g.low->s.real() <= g.high->s.real() - g.mid->s.real() ? 4 : 5;
      const bool flat = d1.e + 10 < g.low->exponent && d1.e + 10 < g.mid->exponent &&
                        d2.e + 10 < g.mid->exponent && d2.e + 10 < g.high->exponent;
      mode = 0;
      if (flat) {
        strategy = outward;
      } else if (sign(d1.m) == -sign(d2.m)) {
        if (sign(d1.m) == -sign(f(g.mid))) {
          mode = 3;
          strategy = 11;
        } else {
          strategy = outward;
        }
      } else if (d1.m == 0.0) {
        strategy = 4;
      } else if (d2.m == 0.0) {
        strategy = 5;
      } else {
        strategy = sign(d1.m) == sign(f(g.mid)) ? 2 : 3;
      }
    }
  }
  if (g.repeat >= 3 && mode == g.mode) {
    // The same update keeps coming back: force a step to the other side.
    if (g.lastUpdate == 5 || g.lastUpdate == 7) strategy = 8;
    else if (g.lastUpdate == 9 || g.lastUpdate == 4) strategy = 9;
    g.repeat = 0;
  } else {
    g.mode = mode;
  }
  return strategy;
}

// ---------------------------------------------------------------------------
// Trial generation.

PZtrial* newTrial(cplx s) {
  auto* t = new PZtrial{};
  t->s = s;
  t->number = gSearch.trialNumber++;
  return t;
}

cplx scaledValue(const PZtrial* t, int common) {
  const int shift = t->exponent - common;
  if (shift < -90) return 0.0;
  return {std::ldexp(t->value.real(), shift), std::ldexp(t->value.imag(), shift)};
}

cplx mullerStep() {
  const Search& g = gSearch;
  const PZtrial* x[3] = {g.low, g.mid, g.high};
  int sumExp = 0, count = 0, maxExp = INT_MIN;
  for (const PZtrial* t : x) {
    if (t->value == 0.0) continue;
    sumExp += t->exponent;
    ++count;
    maxExp = std::max(maxExp, t->exponent);
  }
  int common = count ? sumExp / count : 0;
  if (count && maxExp - 50 > common) common = maxExp - 50;
  const cplx f0 = scaledValue(x[0], common), f1 = scaledValue(x[1], common), f2 = scaledValue(x[2], common);
  const cplx x0 = x[0]->s, x1 = x[1]->s, x2 = x[2]->s;
  const cplx q = (x0 - x1) / (x1 - x2);
  cplx a = q * f0 - q * (1.0 + q) * f1 + q * q * f2;
  cplx b = (2.0 * q + 1.0) * f0 - (1.0 + q) * (1.0 + q) * f1 + q * q * f2;
  cplx c = (1.0 + q) * f0;
  auto big = [](cplx z) { return std::fabs(z.real()) > 1.0 || std::fabs(z.imag()) > 1.0; };
  while (big(a) || big(b) || big(c)) {
    a *= 0.5;
    b *= 0.5;
    c *= 0.5;
  }
  const cplx r = std::sqrt(b * b - 4.0 * a * c);
  cplx denominator = b.real() * r.real() + b.imag() * r.imag() > 0 ? b + r : b - r;
  if (denominator == 0.0) denominator = 1.0;
  return x0 - 2.0 * c * (x0 - x1) / denominator;
}

// Parabola through low, mid and high on the real axis; its root in the
// bracket. 1 (with engineErrorRoutine) when neither root lies inside and
// the mode has no fallback.
int symmetricStep(double* out) {
  Search& g = gSearch;
  const double x0 = g.low->s.real(), x1 = g.mid->s.real(), x2 = g.high->s.real();
  const ME f0 = me(f(g.low), g.low->exponent), f1 = me(f(g.mid), g.mid->exponent),
           f2 = me(f(g.high), g.high->exponent);
  const ME d01 = quot(diff(f1, f0), me(x1 - x0));
  const ME d12 = quot(diff(f2, f1), me(x2 - x1));
  const ME c = quot(diff(d12, d01), me((x2 - x0) / 2.0));
  if (c.m == 0.0 || (c.e < d12.e - 40 && (d01.m == 0.0 || c.e < d01.e - 40))) {
    const ME slope = d01.m != 0.0 ? d01 : d12;
    *out = slope.m == 0.0 ? x1 : x1 - value(quot(f1, slope));
    return OK;
  }
  const ME t = sum(quot(d01, c), me((x1 - x0) / 2.0));
  const ME k = quot(mul(me(2.0), f1), c);
  const ME disc = diff(mul(t, t), k);
  ME s;
  if (disc.m < 0.0) {
    if (g.offAxis.m == 0.0) g.offAxis = root(neg(disc));
  } else {
    s = root(disc);
  }
  const ME u1 = (t.m >= 0.0 || s.m == 0.0) ? sum(t, s) : diff(t, s);
  const ME u2 = u1.m == 0.0 ? ME{} : quot(k, u1);
  const double r1 = x1 - value(u1), r2 = x1 - value(u2);
  const bool in1 = x0 <= r1 && r1 <= x2, in2 = x0 <= r2 && r2 <= x2;
  if (in2 && !in1) *out = r2;
  else if (in1 && !in2) *out = r1;
  else if (in1 && in2) *out = t.m > 0.0 ? r2 : r1;
  else if (g.mode == 1) *out = (x0 + x1) / 2.0;
  else if (g.mode == 2) *out = (x1 + x2) / 2.0;
  else if (g.mode == 3) *out = (x1 + (std::fabs(r1 - x1) < std::fabs(r2 - x1) ? r1 : r2)) / 2.0;
  else {
    engineErrorRoutine = "Lost numerical stability in NIpzSym2";
    return ERR_IMPOSSIBLE;
  }
  return OK;
}

int evalStrategy(int strategy, PZtrial** out) {
  Search& g = gSearch;
  cplx s = 0.0;
  switch (strategy) {
    case 7: {
      double guess;
      if (g.highLimit < g.lowLimit) {
        guess = 0.0;
      } else if (g.direction > 0) {
        guess = g.highLimit > 0 ? g.highLimit * 10.0 : 1.0;
      } else {
        guess = g.lowLimit < 0 ? g.lowLimit * 10.0 : -1.0;
      }
      if (g.highLimit < g.lowLimit) {
        g.highLimit = g.lowLimit = guess;
      } else {
        g.highLimit = std::fmax(g.highLimit, guess);
        g.lowLimit = std::fmin(g.lowLimit, guess);
      }
      g.direction = guess;
      s = {guess, g.mid ? g.mid->s.imag() : 0.0};
      break;
    }
    case 8: s = (2.0 * g.mid->s.real() + g.low->s.real()) / 3.0; break;
    case 9: s = (2.0 * g.mid->s.real() + g.high->s.real()) / 3.0; break;
    case 10: s = mullerStep(); break;
    case 11:
    case 12: {
      double x = 0.0;
      if (int rc = symmetricStep(&x); rc != OK) return rc;
      const double lo = g.low->s.real(), mi = g.mid->s.real(), hi = g.high->s.real();
      if (g.mode == 1 && (x < lo || x > mi)) x = (lo + mi) / 2.0;
      else if (g.mode == 2 && (x < mi || x > hi)) x = (mi + hi) / 2.0;
      else if (g.mode == 3 && (x <= lo || x >= hi || (x == mi && g.mid->s.imag() == 0.0))) {
        x = (lo + hi) / 2.0;
        if (x == mi) x = (g.lastUpdate == 5 || g.lastUpdate == 7) ? (lo + mi) / 2.0 : (mi + hi) / 2.0;
      }
      s = x;
      break;
    }
    case 13: {
      const double im = g.offAxis.m != 0.0 && g.offAxis.e > -10 ? value(g.offAxis) : 10000.0;
      g.offAxis = ME{};
      s = {g.mid->s.real(), im};
      break;
    }
    case 14:
      // Two more points beside the first one off the axis, at the height it
      // was placed for, so that Muller steps start near the roots it aims
      // at; points thousands of times further out leave a parabola that
      // only finds the nearest of them again.
      s = {g.low->s.real(), g.low->s.imag() * (g.high ? 1.25 : 0.6)};
      break;
    default:
      engineErrorRoutine = "PZeval";
      return ERR_IMPOSSIBLE;
  }
  *out = newTrial(s);
  return OK;
}

// ---------------------------------------------------------------------------
// Trial evaluation.

void tolerances(const PZtrial* r, double* abs, double* rel) {
  if (r->flags & PZ_ROOT) {
    *abs = 1e-5;
    *rel = 1e-6;
  } else {
    *abs = 1e-20;
    *rel = 1e-12;
  }
}

bool fallsOn(const PZtrial* t, const PZtrial* r) {
  double abs, rel;
  tolerances(r, &abs, &rel);
  return t->s.imag() == r->s.imag() && std::fabs(t->s.real() - r->s.real()) / (std::fabs(r->s.real()) + abs / rel) < rel;
}

// Moves t off r into the wider neighbouring gap; false when it cannot move.
bool moveTrial(PZtrial* t, const PZtrial* r) {
  double abs, rel;
  tolerances(r, &abs, &rel);
  const double v = r->s.real();
  double vlo = v, vhi = v;
  if (r->flags & PZ_ROOT) {
    vlo = v - (1e-6 * v + 1e-5);
    vhi = v + (1e-5 + 1e-6 * v);
  }
  const int mode = gSearch.mode;
  double lower, upper;
  if (mode == 2) lower = v;
  else lower = r->prev ? (vlo + r->prev->s.real()) / 2.0 : (vlo - 10.0 * (1.0 + std::fabs(vlo))) / 2.0;
  if (mode == 1) upper = v;
  else upper = r->next ? (vhi + r->next->s.real()) / 2.0 : (vhi + 10.0 * (1.0 + std::fabs(vhi))) / 2.0;
  if (r->prev) {
    const double p = r->prev->s.real();
    if (std::fabs(lower - p) / (std::fabs(p) + abs / rel) < rel) return false;
  }
  if (r->next) {
    const double n = r->next->s.real();
    if (std::fabs(upper - n) / (std::fabs(n) + abs / rel) < rel) return false;
  }
  double x = upper;
  if (mode != 2 && v - lower > upper - v) x = lower;
  t->s = {x, t->s.imag()};
  return true;
}

// The factor of a root at s: r - s for a real root, (r - s)(conj(r) - s)
// for a complex one with its conjugate. Both are real on the real axis.
cplx rootFactor(const PZtrial* r, cplx s) {
  if (r->s.imag() == 0.0) return r->s - s;
  return (r->s - s) * (std::conj(r->s) - s);
}

void insertAfter(PZtrial* t, PZtrial* at) {
  Search& g = gSearch;
  t->prev = at;
  t->next = at ? at->next : g.list;
  if (t->next) t->next->prev = t;
  if (at) at->next = t;
  else g.list = t;
  if (!g.reference) g.reference = t;
}

bool before(const PZtrial* r, const PZtrial* t) {
  return r->s.real() < t->s.real() || (r->s.real() == t->s.real() && r->s.imag() < t->s.imag());
}

int loadMatrix(EngineCircuit* circuit, const cplx& s);

// The determinant of the matrix loaded at s, as a mantissa times
// 2^*exponent; 0 when the matrix is singular there.
int determinantAt(EngineCircuit* circuit, cplx s, cplx* value, int* exponent) {
  *value = 0.0;
  *exponent = 0;
  circuit->solverFlags |= SOLVER_PZ_REORDER;
  int rc = loadMatrix(circuit, s);
  int flag = 1;
  if (rc == OK) rc = MATreorderComplex(circuit->matrix, 0.0, 1e-30, &flag);
  if (rc == ERR_SINGULAR) return OK;
  if (rc != OK) return rc;
  circuit->solverFlags &= ~SOLVER_PZ_REORDER;
  double re = 0.0, im = 0.0;
  if (rc = MATdeterminant(circuit->matrix, &re, &im, exponent); rc != OK) return rc;
  *value = cplx{re, im} * static_cast<double>(gSearch.job->detSign);
  if (*value == 0.0) *exponent = 0;
  return OK;
}

// Roots already recorded (with their multiplicity, a complex one with its
// conjugate) within the circle of centre c and radius rho.
int recordedWithin(const PZtrial* list, cplx c, double rho) {
  int k = 0;
  for (const PZtrial* r = list; r; r = r->next) {
    if (!(r->flags & PZ_ROOT)) continue;
    if (std::abs(r->s - c) < rho) k += r->multiplicity;
    if (r->s.imag() != 0.0 && std::abs(std::conj(r->s) - c) < rho) k += r->multiplicity;
  }
  return k;
}

// The winding number of the determinant round the circle of centre c and
// radius rho: how many roots (with multiplicity) lie inside. The circle
// starts with 8 points, and an arc over which the phase turns by more
// than 60 degrees is halved until every arc turns by less, so a root of
// any multiplicity, or a cluster, inside, and a root near the circle line
// outside, are followed. *resolved is false when the phase cannot be
// followed within 128 points, when from 32 points on most arcs still need
// halving (noise: halving does not smooth it), or when the determinant is
// 0 on the circle: the values there are rounding noise, not a function of
// s. (Eight values of noise pass for smooth with odds of (1/3)^8, and
// then every halved arc must pass as well.)
int windingAt(EngineCircuit* circuit, cplx c, double rho, int* winding, bool* resolved) {
  int rc = OK;
  auto phaseAt = [&](double angle, double* phase) {
    cplx v;
    int e = 0;
    rc = determinantAt(circuit, c + std::polar(rho, angle), &v, &e);
    if (rc != OK || v == 0.0) return false;
    *phase = std::arg(v);
    return true;
  };
  *resolved = PZwindingRound(8, 128, 32, phaseAt, winding);
  return rc;
}

// s on the real axis when its imaginary part lies within the smallest
// circle a root is confirmed on (1e-6 of |s|): no pair is that close to
// the axis that double precision could tell it from a real root.
cplx onAxisWithin(cplx s) {
  if (s.imag() != 0.0 && std::fabs(s.imag()) <= 1e-6 * std::abs(s) + 1e-9) return s.real();
  return s;
}

// Whether a candidate root at s is a root of the determinant itself (not
// deflated). A trial is taken for a root when the search's steps stop
// moving, which also happens where the determinant is only rounding noise:
// far out on the axis the capacitances' s^2 products of a pivot cancel and
// leave a few bits that stay level over a stretch of s and then jump. By
// the argument principle the winding number round a circle counts the
// roots inside it; the candidate is a root not yet recorded when that
// count exceeds the roots already recorded inside. Circles of 1e-6, 1e-4
// and 1e-2 of |s| are tried in turn, and the first whose values can be
// followed decides: the smallest keeps other roots out and pins the
// candidate to within 1e-6; a larger one is needed only where the values
// on the smaller are rounding noise, round a root of high multiplicity
// (whose determinant falls as the distance to the power m) or a close
// cluster. A cluster counts whole: its roots are confirmed one by one as
// long as the circle holds more than are recorded. *noise tells that no
// circle could be followed.
int confirmRoot(EngineCircuit* circuit, const PZtrial* list, cplx s, bool mayVanish, bool* isRoot,
                bool* noise = nullptr, double* pinned = nullptr) {
  *isRoot = false;
  if (noise) *noise = true;
  // mayVanish: the pencil does not tell that the determinant has roots
  // (which it cannot have when it vanishes everywhere).
  bool onlyRoots = mayVanish;
  for (const PZtrial* t = list; t; t = t->next)
    if (!(t->flags & PZ_ROOT)) onlyRoots = false;
  if (onlyRoots) {
    // When no trial has had a value yet and the determinant is 0 at points
    // all about s and far from it too, it vanishes everywhere, which the
    // search reports once every trial has been a root.
    const double a = std::abs(s) + 1.0;
    bool zero = true;
    for (const cplx& z : {s + 1e-2 * a, -s - a, cplx{0.0, a}, 2.0 * s + a}) {
      cplx v;
      int e = 0;
      if (int rc = determinantAt(circuit, z, &v, &e); rc != OK) return rc;
      if (v != 0.0) zero = false;
    }
    if (zero) {
      *isRoot = true;
      return OK;
    }
  }
  for (const double size : {1e-6, 1e-4, 1e-2}) {
    const double rho = size * std::abs(s) + 1e-9;
    int winding = 0;
    bool resolved = false;
    if (int rc = windingAt(circuit, s, rho, &winding, &resolved); rc != OK) return rc;
    if (!resolved) continue;
    if (noise) *noise = false;
    // The smallest circle the values can be followed on decides: a larger
    // one would also take in a root some way off the candidate. A complex
    // candidate whose circle holds its own conjugate stands for a pair
    // only when the determinant turns twice more than the roots recorded
    // there (a real root with rounding in its imaginary part turns once).
    const int need = s.imag() != 0.0 && rho > std::fabs(s.imag()) ? 2 : 1;
    *isRoot = winding - recordedWithin(list, s, rho) >= need;
    if (pinned) *pinned = size;
    return OK;
  }
  return OK;
}

// Evaluates t (owned by the call): *result is t inserted into the list, or
// the existing record that stands in for it.
int evaluate(PZtrial* t, PZtrial** result) {
  Search& g = gSearch;
  EngineCircuit* circuit = g.circuit;
  if (t->s.imag() < 0.0) t->s = std::conj(t->s);

  PZtrial* same = nullptr;
  bool moved = false;
  for (;;) {
    bool movedNow = false;
    same = nullptr;
    for (PZtrial* r = g.list; r; r = r->next) {
      if (fallsOn(t, r)) {
        if (!moved && r->retries < 3 && moveTrial(t, r)) {
          ++r->retries;
          movedNow = true;
        } else {
          r->retries = 0;
          same = r;
        }
        break;
      }
      if (g.mode == 0) r->retries = 0;
    }
    if (!movedNow) break;
    moved = true;
  }

  if (same) {
    if (!(same->flags & PZ_ROOT) && g.mode == 3 && g.offAxis.m != 0.0 && g.offAxis.e > -10) {
      same->flags |= PZ_MINIMUM;
      delete t;
      *result = same;
      return OK;
    }
    if (same->flags & PZ_ROOT) {
      same->flags |= PZ_ROOT_AGAIN;
      ++same->multiplicity;
      delete t;
      *result = same;
      return OK;
    }
    t->flags |= PZ_ROOT;
  } else {
    if (int rc = determinantAt(circuit, t->s, &t->rawValue, &t->rawExponent); rc != OK) {
      delete t;
      return rc;
    }
    if (t->rawValue == 0.0) t->flags |= PZ_ROOT;
  }
  if (t->flags & PZ_ROOT) {
    t->rawValue = t->value = 0.0;
    t->rawExponent = t->exponent = 0;
  } else {
    // Divide out every root found, as often as it was found.
    cplx product = 1.0;
    int productExp = 0;
    for (PZtrial* r = g.list; r; r = r->next) {
      if (!(r->flags & PZ_ROOT)) continue;
      for (int k = 0; k < r->multiplicity; ++k) {
        cplx factor = rootFactor(r, t->s);
        int fe = 0;
        normalise(&factor, &fe);
        product *= factor;
        productExp += fe;
        normalise(&product, &productExp);
      }
    }
    t->value = product == 0.0 ? cplx{} : t->rawValue / product;
    t->exponent = t->rawExponent - productExp;
    if (t->value == 0.0) t->exponent = 0;
    else normalise(&t->value, &t->exponent);
  }
  PZtrial* at = nullptr;
  for (PZtrial* r = g.list; r && before(r, t); r = r->next) at = r;
  insertAfter(t, at);
  *result = t;
  return OK;
}

void removeTrial(PZtrial* t) {
  Search& g = gSearch;
  if (g.reference == t) g.reference = t->next ? t->next : t->prev;
  if (t->prev) t->prev->next = t->next;
  else g.list = t->next;
  if (t->next) t->next->prev = t->prev;
  if (g.low == t) g.low = nullptr;
  if (g.mid == t) g.mid = nullptr;
  if (g.high == t) g.high = nullptr;
  delete t;
}

void recordRoot(PZtrial* root) {
  Search& g = gSearch;
  g.rootCount += root->s.imag() != 0.0 ? 2 : 1;
  if (!(root->flags & PZ_ROOT)) root->flags |= PZ_ROOT;
  if (root->multiplicity == 0) root->multiplicity = 1;
  const bool complexRoot = root->s.imag() != 0.0;
  for (PZtrial* t = g.list; t;) {
    PZtrial* next = t->next;
    if (t == root || (t->flags & PZ_ROOT)) {
      t = next;
      continue;
    }
    cplx factor = complexRoot ? cplx{std::norm(root->s - t->s), 0.0} : root->s - t->s;
    int fe = 0;
    normalise(&factor, &fe);
    if (factor != 0.0) {
      t->value /= factor;
      t->exponent -= fe;
      normalise(&t->value, &t->exponent);
    }
    const double distance = complexRoot ? std::norm(root->s - t->s) : std::abs(root->s - t->s);
    if (t->s.imag() != 0.0 || distance / (std::fabs(root->s.real()) + 200.0) < 0.005) removeTrial(t);
    else t->flags &= ~PZ_MINIMUM;
    t = next;
  }
}

void setUpdate(PZtrial* t) {
  Search& g = gSearch;
  int code = 0;
  auto smaller = [&](const PZtrial* a, const PZtrial* b) {
    return a->exponent < b->exponent || (a->exponent == b->exponent && std::fabs(f(b)) > std::fabs(f(a)));
  };
  const double x = t->s.real();
  if (t->s.imag() != 0.0) {
    g.high = g.mid;
    g.mid = g.low;
    g.low = t;
  } else if (!g.mid) {
    g.mid = t;
  } else if (!g.high && x > g.mid->s.real()) {
    g.high = t;
  } else if (!g.low) {
    g.low = t;
  } else if (t->flags & PZ_MINIMUM) {
    g.mid = t;
  } else if (x < g.low->s.real()) {
    g.high = g.mid;
    g.mid = g.low;
    g.low = t;
    code = 6;
  } else if (x < g.mid->s.real()) {
    if (g.mode == 0 || smaller(t, g.mid)) {
      g.high = g.mid;
      g.mid = t;
      code = 5;
    } else {
      g.low = t;
      code = 4;
    }
  } else if (g.high && x >= g.high->s.real()) {
    g.low = g.mid;
    g.mid = g.high;
    g.high = t;
    code = 8;
  } else if (g.mode == 0 || smaller(t, g.mid)) {
    g.low = g.mid;
    g.mid = t;
    code = 9;
  } else {
    g.high = t;
    code = 7;
  }
  if (g.mode != 0 && code == g.lastUpdate) ++g.repeat;
  else g.repeat = 0;
  g.lastUpdate = code;
}

// ---------------------------------------------------------------------------
// Matrix set-up and load.

// The rows R1, R2 and the columns C, D the input (and for zeros the
// output) changes in the loaded matrix.
void inputPorts(const PZjob* job, int kind, int* r1, int* r2, int* c, int* d) {
  *r1 = *r2 = *c = *d = 0;
  if (kind == PZ_ZEROS) {
    *r1 = job->inputNode;
    *r2 = job->inputRefNode;
    *c = job->outputNode;
    *d = job->outputRefNode;
  } else if (job->inputKind != PZ_INPUT_CURRENT) {
    *r1 = *c = job->inputNode;
    *r2 = *d = job->inputRefNode;
  }
  if (*c == 0) {
    *c = *d;
    *d = 0;
    std::swap(*r1, *r2);
  }
}

int setupMatrix(EngineCircuit* circuit, PZjob* job, int kind) {
  NIfree(circuit);
  if (int rc = NIcreate(circuit); rc != OK) return rc;
  // The state entries are handed out again from 0, in the order of the
  // circuit's own set-up, so every instance gets the entries it had.
  const int states = circuit->stateCount;
  circuit->stateCount = 0;
  const int setup = CKTpzSetupPass(circuit);
  const int needed = circuit->stateCount;
  circuit->stateCount = states;
  if (setup != OK) return setup;
  if (needed > states) {
    engineErrorRoutine = "PZsetupMatrix";
    return ERR_IMPOSSIBLE;
  }
  int r1 = 0, r2 = 0, c = 0, d = 0;
  inputPorts(job, kind, &r1, &r2, &c, &d);
  job->inputElements[0] = job->inputElements[1] = nullptr;
  if (r1 != 0 && !(job->inputElements[0] = MATelement(circuit->matrix, r1, c))) return ERR_NO_MEMORY;
  if (r2 != 0 && !(job->inputElements[1] = MATelement(circuit->matrix, r2, c))) return ERR_NO_MEMORY;
  job->inputColumn = c;
  job->secondColumn = d;
  job->detSign = 1;
  return nireinit(circuit);
}

int loadMatrix(EngineCircuit* circuit, const cplx& s) {
  PZjob* job = gSearch.job;
  const int size = MATsize(circuit->matrix);
  for (int i = 0; i <= size; ++i) circuit->rhs[i] = circuit->irhs[i] = 0.0;
  MATclearComplex(circuit->matrix);
  if (int rc = CKTpzLoadPass(circuit, &s); rc != OK) return rc;
  const int c = job->inputColumn, d = job->secondColumn;
  if (c != 0 && d != 0) {
    if (int rc = MATaddColumn(circuit->matrix, d, c); rc != OK) return rc;
  }
  if (c != 0) {
    if (int rc = MATzeroColumn(circuit->matrix, c); rc != OK) return rc;
  }
  if (job->inputElements[0]) job->inputElements[0][0] = 1.0;
  if (job->inputElements[1]) job->inputElements[1][0] = -1.0;
  return OK;
}

// ---------------------------------------------------------------------------
// The count of finite roots, and seeds for the ones the search missed.
//
// The determinant is a polynomial in s whose degree is the number of finite
// roots. The matrix loaded at s = j is G + jC, so its real and imaginary
// parts give the pencil G + sC (modified at the input as for the search).
// An orthogonal compression splits off the equations and unknowns without
// any s: Q'CP = [R; 0] (QR with column pivoting) and then [R; 0]Z = [T 0; 0
// 0] with T of full rank r, so Q'(G + sC)PZ = [G11 + sT, G12; G21, G22].
// When G22 is regular, det(G + sC) = ±det(G22) det(A + sT) with A = G11 -
// G12 inv(G22) G21: the degree is r exactly, and the finite roots are the
// eigenvalues of -inv(T) A. The eigenvalues (balanced Hessenberg QR) seed a
// local search on the determinant itself; only roots confirmed there are
// listed, so a seed that rounding has moved never becomes a root.

struct DenseMatrix {
  int n = 0;
  int m = 0;
  std::vector<double> a;
  DenseMatrix(int rows, int cols) : n(rows), m(cols), a(static_cast<size_t>(rows) * cols, 0.0) {}
  double& operator()(int r, int c) { return a[static_cast<size_t>(r) * m + c]; }
  double operator()(int r, int c) const { return a[static_cast<size_t>(r) * m + c]; }
};

// The pencil as loaded for the search, s scaled by omega so that G and
// omega C are of one size: the pencil G + t (omega C), t = s / omega.
int loadPencil(EngineCircuit* circuit, DenseMatrix* g, DenseMatrix* c, double* omega,
               std::vector<double>* rawC = nullptr) {
  const int n = MATsize(circuit->matrix);
  if (int rc = loadMatrix(circuit, cplx{0.0, 1.0}); rc != OK) return rc;
  double gNorm = 0.0, cNorm = 0.0;
  for (int r = 1; r <= n; ++r)
    for (int col = 1; col <= n; ++col)
      if (const double* e = MATfindElement(circuit->matrix, r, col)) {
        (*g)(r - 1, col - 1) = e[0];
        (*c)(r - 1, col - 1) = e[1];
        gNorm = std::fmax(gNorm, std::fabs(e[0]));
        cNorm = std::fmax(cNorm, std::fabs(e[1]));
      }
  if (rawC) *rawC = c->a;
  *omega = cNorm > 0.0 && gNorm > 0.0 ? std::exp2(std::round(std::log2(gNorm / cNorm))) : 1.0;
  for (double& v : c->a) v *= *omega;
  // Rows and columns scaled by powers of two (exact) until the largest
  // entry of each, over both matrices, lies in [1, 2): the ranks below are
  // judged against entries of one size.
  auto equilibrate = [&](int i, bool byRow) {
    auto at = [&](DenseMatrix* m, int k) -> double& { return byRow ? (*m)(i, k) : (*m)(k, i); };
    double big = 0.0;
    for (int k = 0; k < n; ++k) big = std::fmax(big, std::fmax(std::fabs(at(g, k)), std::fabs(at(c, k))));
    if (big == 0.0) return;
    const int e = -std::ilogb(big);
    for (int k = 0; k < n; ++k) {
      at(g, k) = std::ldexp(at(g, k), e);
      at(c, k) = std::ldexp(at(c, k), e);
    }
  };
  for (int pass = 0; pass < 4; ++pass) {
    for (int r = 0; r < n; ++r) equilibrate(r, true);
    for (int k = 0; k < n; ++k) equilibrate(k, false);
  }
  return OK;
}

// The Householder reflection I - beta v v' that maps x to (alpha, 0, ...):
// x becomes v in place; returns beta (0: x is 0, nothing to do).
double householder(std::vector<double>& x, double* alpha) {
  double norm = 0.0;
  for (double v : x) norm = std::hypot(norm, v);
  if (norm == 0.0) {
    *alpha = 0.0;
    return 0.0;
  }
  *alpha = x[0] > 0 ? -norm : norm;
  x[0] -= *alpha;
  double vv = 0.0;
  for (double v : x) vv += v * v;
  return vv == 0.0 ? 0.0 : 2.0 / vv;
}

// Real eigenvalues and complex pairs of a square matrix: balancing,
// reduction to Hessenberg form by stabilised elimination, and the shifted
// double-step QR iteration. False when the iteration does not converge.
bool eigenvalues(DenseMatrix a, std::vector<cplx>* out) {
  const int n = a.n;
  out->clear();
  if (n == 0) return true;
  // Balance by powers of two.
  for (bool done = false; !done;) {
    done = true;
    for (int i = 0; i < n; ++i) {
      double r = 0.0, c = 0.0;
      for (int j = 0; j < n; ++j)
        if (j != i) {
          c += std::fabs(a(j, i));
          r += std::fabs(a(i, j));
        }
      if (c == 0.0 || r == 0.0) continue;
      double g = r / 2.0, f = 1.0;
      const double sum = c + r;
      while (c < g) {
        f *= 2.0;
        c *= 4.0;
      }
      g = r * 2.0;
      while (c > g) {
        f /= 2.0;
        c /= 4.0;
      }
      if ((c + r) / f < 0.95 * sum) {
        done = false;
        for (int j = 0; j < n; ++j) a(i, j) /= f;
        for (int j = 0; j < n; ++j) a(j, i) *= f;
      }
    }
  }
  // Hessenberg form.
  for (int m = 1; m < n - 1; ++m) {
    double x = 0.0;
    int i = m;
    for (int j = m; j < n; ++j)
      if (std::fabs(a(j, m - 1)) > std::fabs(x)) {
        x = a(j, m - 1);
        i = j;
      }
    if (i != m) {
      for (int j = m - 1; j < n; ++j) std::swap(a(i, j), a(m, j));
      for (int j = 0; j < n; ++j) std::swap(a(j, i), a(j, m));
    }
    if (x == 0.0) continue;
    for (i = m + 1; i < n; ++i) {
      double y = a(i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      a(i, m - 1) = y;
      for (int j = m; j < n; ++j) a(i, j) -= y * a(m, j);
      for (int j = 0; j < n; ++j) a(j, m) += y * a(j, i);
    }
  }
  for (int i = 2; i < n; ++i)
    for (int j = 0; j < i - 1; ++j) a(i, j) = 0.0;
  // Double-step QR.
  std::vector<double> wr(n), wi(n);
  double anorm = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = std::max(i - 1, 0); j < n; ++j) anorm += std::fabs(a(i, j));
  int nn = n - 1;
  double t = 0.0;
  auto sgn = [](double x, double y) { return y >= 0.0 ? std::fabs(x) : -std::fabs(x); };
  while (nn >= 0) {
    int its = 0, l = 0;
    do {
      for (l = nn; l >= 1; --l) {
        double s = std::fabs(a(l - 1, l - 1)) + std::fabs(a(l, l));
        if (s == 0.0) s = anorm;
        if (std::fabs(a(l, l - 1)) + s == s) {
          a(l, l - 1) = 0.0;
          break;
        }
      }
      double x = a(nn, nn);
      if (l == nn) {
        wr[nn] = x + t;
        wi[nn--] = 0.0;
      } else {
        double y = a(nn - 1, nn - 1);
        double w = a(nn, nn - 1) * a(nn - 1, nn);
        if (l == nn - 1) {
          const double p = 0.5 * (y - x);
          const double q = p * p + w;
          double z = std::sqrt(std::fabs(q));
          x += t;
          if (q >= 0.0) {
            z = p + sgn(z, p);
            wr[nn - 1] = wr[nn] = x + z;
            if (z != 0.0) wr[nn] = x - w / z;
            wi[nn - 1] = wi[nn] = 0.0;
          } else {
            wr[nn - 1] = wr[nn] = x + p;
            wi[nn - 1] = -(wi[nn] = z);
          }
          nn -= 2;
        } else {
          if (its == 60) return false;
          if (its == 10 || its == 20 || its == 40) {
            t += x;
            for (int i = 0; i <= nn; ++i) a(i, i) -= x;
            const double s = std::fabs(a(nn, nn - 1)) + std::fabs(a(nn - 1, nn - 2));
            y = x = 0.75 * s;
            w = -0.4375 * s * s;
          }
          ++its;
          int m = nn - 2;
          double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
          for (; m >= l; --m) {
            z = a(m, m);
            r = x - z;
            double s = y - z;
            p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
            q = a(m + 1, m + 1) - z - r - s;
            r = a(m + 2, m + 1);
            s = std::fabs(p) + std::fabs(q) + std::fabs(r);
            p /= s;
            q /= s;
            r /= s;
            if (m == l) break;
            const double u = std::fabs(a(m, m - 1)) * (std::fabs(q) + std::fabs(r));
            const double v = std::fabs(p) * (std::fabs(a(m - 1, m - 1)) + std::fabs(z) + std::fabs(a(m + 1, m + 1)));
            if (u + v == v) break;
          }
          for (int i = m + 2; i <= nn; ++i) {
            a(i, i - 2) = 0.0;
            if (i != m + 2) a(i, i - 3) = 0.0;
          }
          for (int k = m; k <= nn - 1; ++k) {
            if (k != m) {
              p = a(k, k - 1);
              q = a(k + 1, k - 1);
              r = 0.0;
              if (k != nn - 1) r = a(k + 2, k - 1);
              if ((x = std::fabs(p) + std::fabs(q) + std::fabs(r)) != 0.0) {
                p /= x;
                q /= x;
                r /= x;
              }
            }
            const double s = sgn(std::sqrt(p * p + q * q + r * r), p);
            if (s == 0.0) continue;
            if (k == m) {
              if (l != m) a(k, k - 1) = -a(k, k - 1);
            } else {
              a(k, k - 1) = -s * x;
            }
            p += s;
            x = p / s;
            y = q / s;
            z = r / s;
            q /= p;
            r /= p;
            for (int j = k; j <= nn; ++j) {
              p = a(k, j) + q * a(k + 1, j);
              if (k != nn - 1) {
                p += r * a(k + 2, j);
                a(k + 2, j) -= p * z;
              }
              a(k + 1, j) -= p * y;
              a(k, j) -= p * x;
            }
            const int mmin = nn < k + 3 ? nn : k + 3;
            for (int i = l; i <= mmin; ++i) {
              p = x * a(i, k) + y * a(i, k + 1);
              if (k != nn - 1) {
                p += z * a(i, k + 2);
                a(i, k + 2) -= p * r;
              }
              a(i, k + 1) -= p * q;
              a(i, k) -= p;
            }
          }
        }
      }
    } while (nn >= 0 && l < nn - 1);
  }
  for (int i = 0; i < n; ++i) out->emplace_back(wr[i], wi[i]);
  return true;
}

// Solves a x = b in place for several right-hand sides (the columns of b)
// by elimination with partial pivoting. False when a is singular to
// working precision.
bool solveInPlace(DenseMatrix a, DenseMatrix* b) {
  const int n = a.n;
  double scale = 0.0;
  for (double v : a.a) scale = std::fmax(scale, std::fabs(v));
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a(i, k)) > std::fabs(a(p, k))) p = i;
    if (std::fabs(a(p, k)) <= 1e-13 * scale * n) return false;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(a(p, j), a(k, j));
      for (int j = 0; j < b->m; ++j) std::swap((*b)(p, j), (*b)(k, j));
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = a(i, k) / a(k, k);
      if (f == 0.0) continue;
      for (int j = k; j < n; ++j) a(i, j) -= f * a(k, j);
      for (int j = 0; j < b->m; ++j) (*b)(i, j) -= f * (*b)(k, j);
    }
  }
  for (int j = 0; j < b->m; ++j)
    for (int i = n - 1; i >= 0; --i) {
      double v = (*b)(i, j);
      for (int k = i + 1; k < n; ++k) v -= a(i, k) * (*b)(k, j);
      (*b)(i, j) = v / a(i, i);
    }
  return true;
}

// Orthogonal U and V that bring the block of x at rows ro.. (m of them)
// and columns co.. (w of them) to [R 0; 0 0], R upper triangular of rank
// k (the return): QR with column pivoting, then reflections from the
// right that move the columns beyond k into the first k. U' is applied to
// those rows, and V to those columns, of every matrix in the list (x
// among them), so that a pencil of them keeps its determinant up to sign.
int splitRank(DenseMatrix* x, int ro, int m, int co, int w, std::initializer_list<DenseMatrix*> all, double tol) {
  std::vector<double> v;
  auto rowReflect = [&](int first, double beta) {   // rows first.. of every matrix
    for (DenseMatrix* a : all)
      for (int j = 0; j < a->m; ++j) {
        double d = 0.0;
        for (size_t i = 0; i < v.size(); ++i) d += v[i] * (*a)(first + static_cast<int>(i), j);
        d *= beta;
        for (size_t i = 0; i < v.size(); ++i) (*a)(first + static_cast<int>(i), j) -= d * v[i];
      }
  };
  double top = 0.0;
  int k = 0;
  for (; k < std::min(m, w); ++k) {
    int best = -1;
    double bestNorm = 0.0;
    for (int c = k; c < w; ++c) {
      double norm = 0.0;
      for (int i = k; i < m; ++i) norm = std::hypot(norm, (*x)(ro + i, co + c));
      if (norm > bestNorm) {
        bestNorm = norm;
        best = c;
      }
    }
    if (k == 0) top = bestNorm;
    // Entries are of size 1 after the scaling of the pencil: a column
    // below tol of that (or of the largest column) per row is rounding.
    if (best < 0 || bestNorm <= tol * std::fmax(top, 1.0) * std::max(m, w)) break;
    if (best != k)
      for (DenseMatrix* a : all)
        for (int i = 0; i < a->n; ++i) std::swap((*a)(i, co + best), (*a)(i, co + k));
    v.assign(m - k, 0.0);
    for (int i = k; i < m; ++i) v[i - k] = (*x)(ro + i, co + k);
    double alpha = 0.0;
    if (const double beta = householder(v, &alpha); beta != 0.0) rowReflect(ro + k, beta);
  }
  for (int i = k; i < m; ++i)
    for (int c = 0; c < w; ++c) (*x)(ro + i, co + c) = 0.0;   // below the rank: rounding only
  if (k == 0) return 0;
  for (int i = k - 1; i >= 0 && k < w; --i) {
    v.assign(w - k + 1, 0.0);
    v[0] = (*x)(ro + i, co + i);
    for (int c = k; c < w; ++c) v[c - k + 1] = (*x)(ro + i, co + c);
    double alpha = 0.0;
    const double beta = householder(v, &alpha);
    if (beta == 0.0) continue;
    auto col = [&](size_t c) { return co + (c == 0 ? i : k + static_cast<int>(c) - 1); };
    for (DenseMatrix* a : all)
      for (int row = 0; row < a->n; ++row) {
        double d = 0.0;
        for (size_t c = 0; c < v.size(); ++c) d += (*a)(row, col(c)) * v[c];
        d *= beta;
        for (size_t c = 0; c < v.size(); ++c) (*a)(row, col(c)) -= d * v[c];
      }
    for (int c = k; c < w; ++c) (*x)(ro + i, co + c) = 0.0;
  }
  return k;
}

// The square block of a from index first, size n.
DenseMatrix block(const DenseMatrix& a, const std::vector<int>& keep) {
  DenseMatrix b(static_cast<int>(keep.size()), static_cast<int>(keep.size()));
  for (size_t i = 0; i < keep.size(); ++i)
    for (size_t j = 0; j < keep.size(); ++j) b(static_cast<int>(i), static_cast<int>(j)) = a(keep[i], keep[j]);
  return b;
}

// The number of finite roots of the determinant as loaded (-1 when the
// pencil's structure leaves it open) and their approximate places.
//
// Each pass compresses C to [T 0; 0 0] (T of full rank r) and the block
// G22 of the equations and unknowns without s to [S 0; 0 0] (S regular,
// rank k), and eliminates S, which divides the determinant by det S only.
// What stays of G22 is a zero block of p rows and columns, coupled to the
// rest by B (above it) and E (beside it): [A + sT, B; E, 0]. When B and E
// have full rank p, they fix p unknowns and take p equations of the
// differential part, and the determinant is a constant times that of the
// pencil left (size r - p), which the next pass takes. A pass with p = 0
// ends with det(A + sT), T regular: r roots, the eigenvalues of -inv(T) A.
int countRoots(EngineCircuit* circuit, double tol, int* total, std::vector<cplx>* seeds) {
  *total = -1;
  seeds->clear();
  const int size = MATsize(circuit->matrix);
  DenseMatrix g(size, size), c(size, size);
  double omega = 1.0;
  if (int rc = loadPencil(circuit, &g, &c, &omega); rc != OK) return rc;
  for (;;) {
    const int n = g.n;
    const int r = splitRank(&c, 0, n, 0, n, {&c, &g}, tol);
    if (r == 0) {
      // No s left: a constant determinant, or one that vanishes everywhere
      // (which the search reports).
      *total = 0;
      return OK;
    }
    const int q = n - r;
    const int k = q > 0 ? splitRank(&g, r, q, r, q, {&g, &c}, tol) : 0;
    if (k > 0) {
      // Eliminate S (rows and columns r .. r+k-1): G := G - G(:,S) inv(S) G(S,:).
      std::vector<int> rest;
      for (int i = 0; i < n; ++i)
        if (i < r || i >= r + k) rest.push_back(i);
      DenseMatrix s(k, k), x(k, n);
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) s(i, j) = g(r + i, r + j);
        for (int j = 0; j < n; ++j) x(i, j) = g(r + i, j);
      }
      if (!solveInPlace(s, &x)) return OK;
      DenseMatrix g2 = block(g, rest);
      for (size_t i = 0; i < rest.size(); ++i)
        for (size_t j = 0; j < rest.size(); ++j) {
          double d = 0.0;
          for (int l = 0; l < k; ++l) d += g(rest[i], r + l) * x(l, rest[j]);
          g2(static_cast<int>(i), static_cast<int>(j)) -= d;
        }
      c = block(c, rest);
      g = std::move(g2);
    }
    const int p = q - k;
    if (p == 0) {
      DenseMatrix a(r, r), t(r, r);
      for (int i = 0; i < r; ++i)
        for (int j = 0; j < r; ++j) {
          a(i, j) = -g(i, j);
          t(i, j) = c(i, j);
        }
      if (!solveInPlace(t, &a)) return OK;
      std::vector<cplx> lambda;
      if (!eigenvalues(a, &lambda)) return OK;
      *total = r;
      for (const cplx& l : lambda) seeds->push_back(l * omega);
      return OK;
    }
    // B: rows 0..r-1, columns r..r+p-1; E: rows r..r+p-1, columns 0..r-1.
    if (p > r) return OK;
    if (splitRank(&g, 0, r, r, p, {&g, &c}, tol) != p) return OK;
    if (splitRank(&g, r, p, 0, r, {&g, &c}, tol) != p) return OK;
    std::vector<int> left;
    for (int i = p; i < r; ++i) left.push_back(i);
    g = block(g, left);
    c = block(c, left);
  }
}

// The determinant at s over the factors of the roots in the list (each as
// often as its multiplicity), as a mantissa and power-of-two exponent.
int deflatedAt(EngineCircuit* circuit, const PZtrial* list, cplx s, cplx* value, int* exponent) {
  if (int rc = determinantAt(circuit, s, value, exponent); rc != OK) return rc;
  if (*value == 0.0) return OK;
  normalise(value, exponent);
  for (const PZtrial* r = list; r; r = r->next) {
    if (!(r->flags & PZ_ROOT)) continue;
    for (int k = 0; k < r->multiplicity; ++k) {
      cplx factor = rootFactor(r, s);
      int fe = 0;
      normalise(&factor, &fe);
      if (factor == 0.0) continue;
      *value /= factor;
      *exponent -= fe;
      normalise(value, exponent);
    }
  }
  return OK;
}

// The seed z as a root like r: on the real axis when r is, else in the
// upper half plane (where the lists keep complex roots).
cplx onAxisOf(cplx r, cplx z) { return r.imag() == 0.0 ? cplx{z.real(), 0.0} : cplx{z.real(), std::fabs(z.imag())}; }

// The seeds that no value of `taken` accounts for: each value takes the
// nearest seed within 1% of it.
std::vector<cplx> unmatched(const std::vector<cplx>& seeds, const std::vector<cplx>& taken) {
  std::vector<bool> used(seeds.size(), false);
  for (const cplx& s : taken) {
    int best = -1;
    for (size_t i = 0; i < seeds.size(); ++i)
      if (!used[i] && (best < 0 || std::abs(seeds[i] - s) < std::abs(seeds[best] - s))) best = static_cast<int>(i);
    if (best >= 0 && std::abs(seeds[best] - s) <= 1e-2 * std::abs(s) + 1e-9) used[best] = true;
  }
  std::vector<cplx> out;
  for (size_t i = 0; i < seeds.size(); ++i)
    if (!used[i]) out.push_back(seeds[i]);
  return out;
}

// Muller steps on the deflated determinant from a seed; on the real axis
// only when the seed is real. *converged when the steps came to rest.
int refineSeed(EngineCircuit* circuit, const PZtrial* list, cplx seed, cplx* root, bool* converged) {
  *converged = false;
  const bool real = seed.imag() == 0.0;
  const double h = 1e-4 * std::abs(seed) + 1e-9;
  cplx x[3] = {seed - h, seed + h, seed};
  cplx v[3];
  int e[3];
  for (int k = 0; k < 3; ++k)
    if (int rc = deflatedAt(circuit, list, x[k], &v[k], &e[k]); rc != OK) return rc;
  for (int it = 0; it < 80; ++it) {
    if (v[2] == 0.0) {
      *root = x[2];
      *converged = true;
      return OK;
    }
    const int top = std::max({e[0], e[1], e[2]});
    cplx f[3];
    for (int k = 0; k < 3; ++k) f[k] = v[k] == 0.0 ? cplx{} : v[k] * std::ldexp(1.0, std::max(e[k] - top, -1000));
    const cplx h1 = x[1] - x[0], h2 = x[2] - x[1];
    if (h1 == 0.0 || h2 == 0.0 || h1 + h2 == 0.0) return OK;
    const cplx d1 = (f[1] - f[0]) / h1, d2 = (f[2] - f[1]) / h2;
    const cplx a = (d2 - d1) / (h2 + h1);
    const cplx b = a * h2 + d2;
    const cplx root2 = std::sqrt(b * b - 4.0 * a * f[2]);
    const cplx den = std::abs(b + root2) >= std::abs(b - root2) ? b + root2 : b - root2;
    if (den == 0.0) return OK;
    cplx dx = -2.0 * f[2] / den;
    if (real) dx = dx.real();
    const cplx next = x[2] + dx;
    if (!std::isfinite(next.real()) || !std::isfinite(next.imag())) return OK;
    x[0] = x[1];
    v[0] = v[1];
    e[0] = e[1];
    x[1] = x[2];
    v[1] = v[2];
    e[1] = e[2];
    x[2] = next;
    if (int rc = deflatedAt(circuit, list, x[2], &v[2], &e[2]); rc != OK) return rc;
    if (std::abs(dx) <= 1e-14 * std::abs(x[2]) + 1e-300) {
      *root = x[2];
      *converged = true;
      return OK;
    }
  }
  // Still moving at rounding level: the last point stands for the root,
  // the confirmation below judges it.
  *root = x[2];
  *converged = std::abs(x[2] - x[1]) <= 1e-9 * std::abs(x[2]);
  return OK;
}

// Inserts a confirmed root into the root list (ordered by real, then
// imaginary part), or counts it once more on a root it equals.
void addRoot(PZtrial** list, cplx s) {
  for (PZtrial* r = *list; r; r = r->next)
    if (std::abs(r->s - s) <= 1e-12 * std::abs(s)) {
      ++r->multiplicity;
      return;
    }
  auto* t = new PZtrial{};
  t->s = s;
  t->flags = PZ_ROOT;
  t->multiplicity = 1;
  PZtrial* at = nullptr;
  for (PZtrial* r = *list; r && before(r, t); r = r->next) at = r;
  t->prev = at;
  t->next = at ? at->next : *list;
  if (t->next) t->next->prev = t;
  if (at) at->next = t;
  else *list = t;
}

// After the search: the count of finite roots, and a local search from
// every seed no root found accounts for, while roots are missing. Every
// root added is confirmed on the undeflated determinant as the search's
// own are. Says in the log how many are missing, and which were left out
// because the determinant there is rounding noise.
int completeRoots(EngineCircuit* circuit, PZjob* job, PZtrial** list, int* count, int* total,
                  const std::vector<cplx>& seeds, std::vector<cplx>* noisyOut) {
  noisyOut->clear();
  if (*total < 0) return OK;
  // A root the determinant could confirm only on a wide circle is placed
  // at the one eigenvalue inside that circle, when there is just one and
  // no other root was found there: both stand for the same single root,
  // and the eigenvalue is not blurred by the determinant's rounding.
  for (const auto& [root, rho] : gSearch.loose) {
    const int itself = root->s.imag() != 0.0 && rho > root->s.imag() ? 2 : 1;   // with its conjugate
    if (root->multiplicity != 1 || recordedWithin(*list, root->s, rho) != itself) continue;
    int inside = 0;
    cplx seed;
    for (const cplx& z : seeds)
      if (std::abs(z - root->s) < rho && (root->s.imag() == 0.0) == (z.imag() == 0.0)) {
        ++inside;
        seed = z;
      }
    if (inside == 1) root->s = onAxisOf(root->s, seed);
  }
  gSearch.loose.clear();
  if (*count >= *total) return OK;
  // Seeds taken up by roots found: each root, as often as its
  // multiplicity (and its conjugate), takes the nearest seed within 1%.
  std::vector<cplx> found;
  for (const PZtrial* r = *list; r; r = r->next)
    for (int k = 0; k < r->multiplicity; ++k) {
      found.push_back(r->s);
      if (r->s.imag() != 0.0) found.push_back(std::conj(r->s));
    }
  std::vector<cplx> open;
  for (const cplx& z : unmatched(seeds, found))
    if (z.imag() >= 0.0) open.push_back(z);
  std::sort(open.begin(), open.end(), [](const cplx& a, const cplx& b) { return std::abs(a) < std::abs(b); });
  std::vector<cplx> noisy;
  for (const cplx& seed : open) {
    if (*count >= *total) break;
    if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
    cplx s;
    bool converged = false;
    if (int rc = refineSeed(circuit, *list, seed, &s, &converged); rc != OK) return rc;
    bool isRoot = false, noise = false;
    if (converged) {
      if (s.imag() < 0.0) s = std::conj(s);
      s = onAxisWithin(s);
      double pinned = 0.0;
      if (int rc = confirmRoot(circuit, *list, s, false, &isRoot, &noise, &pinned); rc != OK) return rc;
      // Confirmed only on a wide circle: the seed is the better place.
      if (isRoot && pinned > 1e-6 && std::abs(seed - s) < pinned * std::abs(s)) s = onAxisOf(s, seed);
    }
    if (isRoot) {
      addRoot(list, s);
      *count += s.imag() != 0.0 ? 2 : 1;
    } else if (noise || !converged) {
      noisy.push_back(seed);
    }
  }
  *noisyOut = std::move(noisy);
  return OK;
}

// The pencil as loaded for the search, dense and scaled (see loadPencil).
int densePencil(EngineCircuit* circuit, PZpencil* p, std::vector<double>* rawC) {
  const int n = MATsize(circuit->matrix);
  DenseMatrix g(n, n), c(n, n);
  double omega = 1.0;
  if (int rc = loadPencil(circuit, &g, &c, &omega, rawC); rc != OK) return rc;
  p->n = n;
  p->omega = omega;
  p->g = std::move(g.a);
  p->c = std::move(c.a);
  return OK;
}

// The pencil with every matrix entry summed from the instances' own stamps
// in 113-bit arithmetic, each held as a double and the rest of the sum
// (glo, clo). The matrix sums stamps in double: where a large and a small
// conductance meet at a node, the small one keeps only the digits the
// large one leaves, and a root set by the small one (an RC ladder's
// slowest pole behind a micro-ohm resistor) moves by that much. Each
// instance is loaded alone into the cleared matrix (its type's list made
// to hold just that model and instance, then put back) and its entries read
// where the matrix has elements; the input's column changes of the load
// follow on the sums.
int exactPencil(EngineCircuit* circuit, PZjob* job, int kind, PZpencil* p, std::vector<double>* rawC) {
  using W = __float128;
  SparseMatrix* matrix = circuit->matrix;
  const int n = MATsize(matrix);
  std::vector<std::pair<int, int>> at;   // the elements of the matrix (1-based)
  std::vector<double*> element;
  for (int r = 1; r <= n; ++r)
    for (int col = 1; col <= n; ++col)
      if (double* e = MATfindElement(matrix, r, col)) {
        at.emplace_back(r, col);
        element.push_back(e);
      }
  std::vector<W> wg(static_cast<size_t>(n) * n, W(0)), wc(static_cast<size_t>(n) * n, W(0));
  const cplx s{0.0, 1.0};
  for (int type = 0; type < DEVcount; ++type) {
    const DeviceDescriptor* d = DEVices[type];
    ModelRecord* first = circuit->models[type];
    if (!d || !d->pzLoad || !first) continue;
    for (ModelRecord* m = first; m; m = m->nextModel) {
      ModelRecord* nextModel = m->nextModel;
      InstanceRecord* instances = m->instances;
      for (InstanceRecord* inst = instances; inst; inst = inst->nextInstance) {
        InstanceRecord* nextInstance = inst->nextInstance;
        circuit->models[type] = m;
        m->nextModel = nullptr;
        m->instances = inst;
        inst->nextInstance = nullptr;
        MATclearComplex(matrix);
        const int rc = d->pzLoad(m, circuit, &s);
        inst->nextInstance = nextInstance;
        m->instances = instances;
        m->nextModel = nextModel;
        circuit->models[type] = first;
        if (rc != OK) return rc;
        for (size_t k = 0; k < at.size(); ++k) {
          const size_t i = static_cast<size_t>(at[k].first - 1) * n + (at[k].second - 1);
          wg[i] += W(element[k][0]);
          wc[i] += W(element[k][1]);
        }
      }
    }
  }
  // The input's columns, as the load changes them.
  int r1 = 0, r2 = 0, c = 0, dcol = 0;
  inputPorts(job, kind, &r1, &r2, &c, &dcol);
  auto idx = [n](int r, int col) { return static_cast<size_t>(r - 1) * n + (col - 1); };
  if (c != 0) {
    for (int r = 1; r <= n; ++r) {
      if (dcol != 0) {
        wg[idx(r, dcol)] += wg[idx(r, c)];
        wc[idx(r, dcol)] += wc[idx(r, c)];
      }
      wg[idx(r, c)] = wc[idx(r, c)] = W(0);
    }
    if (r1 != 0) wg[idx(r1, c)] = W(1);
    if (r2 != 0) wg[idx(r2, c)] = W(-1);
  }
  const size_t nn = static_cast<size_t>(n) * n;
  p->n = n;
  p->g.assign(nn, 0.0);
  p->c.assign(nn, 0.0);
  p->glo.assign(nn, 0.0);
  p->clo.assign(nn, 0.0);
  double gNorm = 0.0, cNorm = 0.0;
  for (size_t i = 0; i < nn; ++i) {
    p->g[i] = static_cast<double>(wg[i]);
    p->glo[i] = static_cast<double>(wg[i] - W(p->g[i]));
    p->c[i] = static_cast<double>(wc[i]);
    p->clo[i] = static_cast<double>(wc[i] - W(p->c[i]));
    gNorm = std::fmax(gNorm, std::fabs(p->g[i]));
    cNorm = std::fmax(cNorm, std::fabs(p->c[i]));
  }
  if (rawC) *rawC = p->c;
  // s scaled by omega, and rows and columns by powers of two (all exact),
  // as for the matrix's own pencil.
  p->omega = cNorm > 0.0 && gNorm > 0.0 ? std::exp2(std::round(std::log2(gNorm / cNorm))) : 1.0;
  for (size_t i = 0; i < nn; ++i) {
    p->c[i] *= p->omega;
    p->clo[i] *= p->omega;
  }
  auto equilibrate = [&](int i, bool byRow) {
    auto pos = [&](int k) { return byRow ? static_cast<size_t>(i) * n + k : static_cast<size_t>(k) * n + i; };
    double big = 0.0;
    for (int k = 0; k < n; ++k) big = std::fmax(big, std::fmax(std::fabs(p->g[pos(k)]), std::fabs(p->c[pos(k)])));
    if (big == 0.0) return;
    const int e = -std::ilogb(big);
    for (int k = 0; k < n; ++k)
      for (std::vector<double>* v : {&p->g, &p->c, &p->glo, &p->clo}) (*v)[pos(k)] = std::ldexp((*v)[pos(k)], e);
  };
  for (int pass = 0; pass < 4; ++pass) {
    for (int r = 0; r < n; ++r) equilibrate(r, true);
    for (int k = 0; k < n; ++k) equilibrate(k, false);
  }
  MATclearComplex(matrix);
  return OK;
}

// The largest pencil whose determinant is checked in 113-bit arithmetic:
// each value costs n^3 / 3 operations of that arithmetic in software.
constexpr int kWideLimit = 120;

// The rank of an n x n matrix (row-major): its columns orthogonalised one
// by one (Gram-Schmidt, twice), each time the one whose remainder is the
// largest part of its own length; a remainder below 1e-13 of the column's
// own length is rounding (the column lies in the span of those taken). Each
// column is judged against itself, not against the largest: a tiny
// inductance beside large capacitances is a rank of its own. An upper
// bound of the number of finite roots when the matrix is C.
int rankOf(const std::vector<double>& a, int n) {
  std::vector<std::vector<double>> rest;
  std::vector<double> length;
  for (int j = 0; j < n; ++j) {
    std::vector<double> col(n);
    double norm = 0.0;
    for (int i = 0; i < n; ++i) {
      col[i] = a[static_cast<size_t>(i) * n + j];
      norm = std::hypot(norm, col[i]);
    }
    if (norm == 0.0) continue;
    rest.push_back(std::move(col));
    length.push_back(norm);
  }
  auto norm = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s = std::hypot(s, x);
    return s;
  };
  int rank = 0;
  std::vector<bool> taken(rest.size(), false);
  for (;;) {
    int best = -1;
    double bestPart = 1e-13;
    for (size_t j = 0; j < rest.size(); ++j) {
      if (taken[j]) continue;
      const double part = norm(rest[j]) / length[j];
      if (part > bestPart) {
        bestPart = part;
        best = static_cast<int>(j);
      }
    }
    if (best < 0) return rank;
    taken[best] = true;
    ++rank;
    std::vector<double> q = rest[best];
    const double qn = norm(q);
    for (double& x : q) x /= qn;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t j = 0; j < rest.size(); ++j) {
        if (taken[j]) continue;
        double d = 0.0;
        for (int i = 0; i < n; ++i) d += q[i] * rest[j][i];
        for (int i = 0; i < n; ++i) rest[j][i] -= d * q[i];
      }
  }
}

// Roots equal after they were put on the axis become one, with the sum of
// their multiplicities.
void mergeEqual(PZtrial** list) {
  for (PZtrial* r = *list; r; r = r->next)
    for (PZtrial* q = r->next; q;) {
      PZtrial* next = q->next;
      if (q->s == r->s) {
        r->multiplicity += q->multiplicity;
        q->prev->next = q->next;
        if (q->next) q->next->prev = q->prev;
        delete q;
      }
      q = next;
    }
}

// The winding in 113 bits round the circle of centre c and radius rho,
// taken as resolved only where the circle twice as wide turns as often:
// far out, where G's share of G + sC nears the last bits, the phase can
// pass for smooth and still turn on rounding, and then the two disagree.
void steadyWinding(const PZpencil& p, cplx c, double rho, int* winding, bool* resolved) {
  int outer = 0;
  PZwideWinding(p, c, rho, winding, resolved);
  if (!*resolved) return;
  PZwideWinding(p, c, 2.0 * rho, &outer, resolved);
  if (*resolved && outer != *winding) *resolved = false;
}

// One seed of a root the search and its completion did not find.
struct OpenSeed {
  cplx z;
  int cluster = 0;
  int state = 0;   // 0 open, 1 a root was placed for it, 2 no root there, 3 not resolvable
};

// After the search and its completion: every listed root is checked once
// more, and the roots still missing are sought in 113-bit arithmetic.
//  - A complex root whose imaginary part is within its confirmation circle
//    is a real root: it counts once, not as a pair.
//  - A simple root with no other root near is polished by Newton steps on
//    the determinant in long double, so that its digits are those double
//    precision allows (the search's steps stop at the first level stretch).
//  - While roots are missing, each seed (QZ's eigenvalues and the count's)
//    that no root accounts for is judged on the determinant in 113 bits:
//    Newton steps from it, then the winding round a small circle about
//    where they end. More turns than roots recorded inside: a root, placed
//    there. As many: nothing is there, the count that seeded it was
//    rounding. Seeds closer than 1% to each other are judged together as
//    well (a root of multiplicity m, which QZ spreads over eps^(1/m)):
//    the circle round them all, and the root placed at their centre by
//    Newton steps for multiplicity m.
// What stays unresolved is named in the log, with "N of M ... found".
int auditRoots(PZjob* job, int kind, const PZpencil& p, PZtrial** list,
               int* count, int* total, const std::vector<cplx>& seeds) {
  for (PZtrial* r = *list; r; r = r->next) {
    const cplx a = onAxisWithin(r->s);
    if (a != r->s) {
      r->s = a;
      *count -= r->multiplicity;
    }
  }
  mergeEqual(list);
  for (PZtrial* r = *list; r; r = r->next) {
    if (r->multiplicity != 1 || r->s == 0.0) continue;
    // One Newton step in long double tells whether the root is as right as
    // double precision holds it; when not, Newton steps in 113 bits where
    // the pencil is small enough (far out, G's share of G + sC can be
    // below long double's last bit, and the step is noise).
    // Found by the search and within 1e-10 of one of QZ's eigenvalues: two
    // independent methods agree, nothing to polish. (A root placed at an
    // eigenvalue, equal to it, is polished.)
    bool agreed = false;
    for (const cplx& z : seeds)
      if (z != r->s && std::abs(z - r->s) <= 1e-10 * std::abs(r->s)) agreed = true;
    if (agreed) continue;
    cplx v;
    const bool real = r->s.imag() == 0.0;
    if (!PZlongNewton(p, r->s, 1, real, &v)) continue;
    if (std::abs(v - r->s) <= 1e-13 * std::abs(r->s)) continue;
    if (std::abs(v - r->s) <= 1e-6 * std::abs(r->s)) {
      // Close already: long double's steps converge from here.
      if (!PZlongNewton(p, v, 3, real, &v)) continue;
    } else if (!(p.n <= kWideLimit ? PZwideNewton(p, r->s, 1, 8, real, &v) : PZlongNewton(p, r->s, 6, real, &v))) {
      continue;
    }
    const double move = std::abs(v - r->s);
    // (A root the search placed far from others, where the determinant in
    // double is a few bits, may be some way off.)
    if (move >= 0.5 * std::abs(r->s) || (!real && v.imag() <= 0.0)) continue;
    // The steps stay with this root: they move it by less than half its
    // distance to any other.
    bool alone = true;
    for (const PZtrial* q = *list; q; q = q->next)
      if (q != r && (std::abs(q->s - r->s) <= 2.0 * move || std::abs(std::conj(q->s) - r->s) <= 2.0 * move))
        alone = false;
    // Kept only where the determinant is smaller there (in 113 bits).
    if (alone && (p.n > kWideLimit || PZwideLog2Abs(p, v) < PZwideLog2Abs(p, r->s))) r->s = v;
  }
  if (*total < 0 || *count >= *total) return OK;
  if (p.n > kWideLimit) {
    // Too large to check in 113 bits: the count stands.
  } else {
    // A root found once may be multiple: identical sections make roots of
    // multiplicity m, which the search in double sees as one and QZ spreads
    // over eps^(1/m). The determinant's winding in 113 bits round the root
    // counts them (their spread there is eps113^(1/m), 1e-4 at m = 8): on
    // the smallest of the circles 1e-4, 1e-3 and 1e-2 of |s| that holds no
    // other root found and no conjugate and that can be followed, turns
    // beyond the roots recorded inside are roots of the cluster, placed
    // at its centre by Newton steps for that multiplicity.
    auto multiplicities = [&]() -> int {
    for (PZtrial* r = *list; r && *count < *total; r = r->next) {
      if (r->s == 0.0) continue;
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
      const bool real = r->s.imag() == 0.0;
      // The centre: the mean of QZ's eigenvalues about the root (a
      // cluster's mean is as well conditioned as a simple root), when more
      // than one lies within 3 %.
      cplx centre = 0.0;
      int near = 0;
      for (const cplx& z : seeds)
        if (std::abs(z - r->s) < 3e-2 * std::abs(r->s)) {
          centre += z;
          ++near;
        }
      centre = near > 1 ? onAxisOf(r->s, centre / static_cast<double>(near)) : r->s;
      for (const double size : {1e-4, 1e-3, 1e-2}) {
        const double rho = size * std::abs(r->s);
        if (!real && rho >= 0.5 * r->s.imag()) break;
        bool alone = true;
        for (const PZtrial* q = *list; q; q = q->next)
          if (q != r && (std::abs(q->s - r->s) < 2.0 * rho || std::abs(std::conj(q->s) - r->s) < 2.0 * rho)) alone = false;
        if (!alone) break;
        int winding = 0;
        bool resolved = false;
        if (std::abs(centre - r->s) > 0.5 * rho) continue;
        steadyWinding(p, centre, rho, &winding, &resolved);
        if (!resolved) continue;
        const int more = std::min(winding - r->multiplicity, (*total - *count) / (real ? 1 : 2));
        if (more > 0) {
          cplx v;
          const int m = r->multiplicity + more;
          if (PZwideNewton(p, centre, m, 40, real, &v) && std::abs(v - centre) < rho) centre = v;
          if (PZwideLog2Abs(p, centre) < PZwideLog2Abs(p, r->s)) r->s = centre;
          r->multiplicity = m;
          *count += real ? more : 2 * more;
        }
        break;
      }
    }
      return OK;
    };
    if (int rc = multiplicities(); rc != OK) return rc;
    std::vector<cplx> found;
    for (const PZtrial* r = *list; r; r = r->next)
      for (int k = 0; k < r->multiplicity; ++k) {
        found.push_back(r->s);
        if (r->s.imag() != 0.0) found.push_back(std::conj(r->s));
      }
    std::vector<OpenSeed> open;
    for (const cplx& z : unmatched(seeds, found)) open.push_back({z, 0, 0});
    // Clusters: seeds within 1% of each other, taken together.
    for (size_t i = 0; i < open.size(); ++i) open[i].cluster = static_cast<int>(i);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < open.size(); ++i)
        for (size_t j = 0; j < open.size(); ++j) {
          const double d = std::abs(open[i].z - open[j].z);
          if (open[i].cluster < open[j].cluster &&
              d <= 1e-2 * std::max(std::abs(open[i].z), std::abs(open[j].z)) + 1e-9) {
            open[j].cluster = open[i].cluster;
            changed = true;
          }
        }
    }
    auto otherOpenWithin = [&](size_t self, cplx c, double rho) {
      for (size_t j = 0; j < open.size(); ++j) {
        if (j == self || open[j].state != 0) continue;
        if (open[j].z == std::conj(open[self].z)) continue;
        if (std::abs(open[j].z - c) < rho) return true;
      }
      return false;
    };
    // Each seed by itself (those in the upper half plane or on the axis;
    // a pair's lower half follows).
    for (size_t i = 0; i < open.size() && *count < *total; ++i) {
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
      OpenSeed& o = open[i];
      if (o.z.imag() < 0.0) continue;
      cplx centre = o.z;
      cplx v;
      if (PZwideNewton(p, o.z, 1, 40, false, &v) && std::abs(v - o.z) <= 1e-2 * std::abs(o.z) + 1e-9) centre = v;
      bool decided = false;
      for (const double size : {1e-6, 1e-4}) {
        const double rho = size * std::abs(centre) + 1e-9;
        const cplx c = centre.imag() < 0.0 ? std::conj(centre) : centre;
        const cplx at = std::fabs(c.imag()) <= rho ? cplx{c.real(), 0.0} : c;
        if (otherOpenWithin(i, at, rho)) break;
        int winding = 0;
        bool resolved = false;
        steadyWinding(p, at, rho, &winding, &resolved);
        if (!resolved) continue;
        decided = true;
        const int need = at.imag() != 0.0 && rho > at.imag() ? 2 : 1;
        if (winding - recordedWithin(*list, at, rho) >= need) {
          addRoot(list, at);
          *count += at.imag() != 0.0 ? 2 : 1;
          o.state = 1;
        } else {
          o.state = 2;
        }
        break;
      }
      if (!decided) o.state = 3;
    }
    // Seeds not decided by themselves: their cluster as a whole.
    for (size_t i = 0; i < open.size() && *count < *total; ++i) {
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
      if (static_cast<int>(i) != open[i].cluster) continue;
      std::vector<size_t> members;
      for (size_t j = 0; j < open.size(); ++j)
        if (open[j].cluster == open[i].cluster && open[j].state != 1 && open[j].state != 2) members.push_back(j);
      if (members.size() < 2) continue;
      cplx centre = 0.0;
      for (const size_t j : members) centre += open[j].z;
      centre /= static_cast<double>(members.size());
      double spread = 0.0;
      for (const size_t j : members) spread = std::max(spread, std::abs(open[j].z - centre));
      const double rho = 2.0 * spread + 1e-6 * std::abs(centre) + 1e-9;
      if (centre.imag() < -rho) continue;   // the mirror of a cluster above the axis
      const bool real = std::fabs(centre.imag()) <= rho;
      if (real) centre = centre.real();
      bool clash = false;
      for (size_t j = 0; j < open.size(); ++j)
        if (open[j].cluster != open[i].cluster && open[j].state == 0 && std::abs(open[j].z - centre) < rho)
          clash = true;
      if (clash) continue;
      int winding = 0;
      bool resolved = false;
      steadyWinding(p, centre, rho, &winding, &resolved);
      if (!resolved) continue;
      const int inside = winding - recordedWithin(*list, centre, rho);
      const int roots = inside;   // a complex cluster's circle holds no conjugate: each is a pair
      for (const size_t j : members) open[j].state = 2;
      if (roots <= 0) continue;
      cplx v;
      if (PZwideNewton(p, centre, roots, 40, real, &v) && std::abs(v - centre) < rho) centre = v;
      for (int k = 0; k < roots; ++k) addRoot(list, centre);
      *count += real ? roots : 2 * roots;
      for (const size_t j : members) open[j].state = 1;
    }
    if (int rc = multiplicities(); rc != OK) return rc;
    // A seed below the axis shares the verdict on its conjugate above.
    for (OpenSeed& o : open) {
      if (o.z.imag() >= 0.0) continue;
      const OpenSeed* mirror = nullptr;
      for (const OpenSeed& q : open)
        if (q.z.imag() > 0.0 && (!mirror || std::abs(q.z - std::conj(o.z)) < std::abs(mirror->z - std::conj(o.z))))
          mirror = &q;
      if (mirror && std::abs(mirror->z - std::conj(o.z)) <= 1e-9 * std::abs(o.z)) o.state = mirror->state;
    }
    // The seeds still open are named; they never lower the count.
    std::vector<cplx> noisy;
    for (const OpenSeed& o : open)
      if ((o.state == 0 || o.state == 3) && o.z.imag() >= 0.0) noisy.push_back(o.z);
    if (*count >= *total) return OK;
    for (const cplx& s : noisy) {
      char line[220];
      std::snprintf(line, sizeof line,
                    "%s near %.4g%+.4gj rad/s left out: the determinant there is rounding noise in double "
                    "precision and in 113-bit arithmetic",
                    kind == PZ_POLES ? "Pole" : "Zero", s.real(), s.imag());
      CKTprintMessage(MSG_WARNING, line);
    }
  }
  return OK;
}

// Last, every root listed that no eigenvalue of QZ confirms to 1e-8 is
// checked on the determinant in 113 bits: on the smallest of the circles
// 1e-6 and 1e-4 of |s| about it that holds no other root listed (nor its
// conjugate) and whose winding is steady, fewer turns than the root's
// multiplicity mean the circuit has no root there (the search took a
// level stretch of rounding for one): it leaves the list, and the count
// found falls, not the count the circuit has.
void verifyRoots(const PZpencil& p, PZtrial** list, int* count, const std::vector<cplx>& seeds) {
  if (p.n > kWideLimit) return;
  for (PZtrial* r = *list; r;) {
    PZtrial* next = r->next;
    bool agreed = r->s == 0.0;
    for (const cplx& z : seeds)
      if (std::abs(z - r->s) <= 1e-8 * std::abs(r->s)) agreed = true;
    for (const double size : {1e-6, 1e-4}) {
      if (agreed) break;
      const double rho = size * std::abs(r->s);
      if (r->s.imag() != 0.0 && rho >= 0.5 * r->s.imag()) break;
      bool alone = true;
      for (const PZtrial* q = *list; q; q = q->next)
        if (q != r && (std::abs(q->s - r->s) < 2.0 * rho || std::abs(std::conj(q->s) - r->s) < 2.0 * rho)) alone = false;
      if (!alone) break;
      int winding = 0;
      bool resolved = false;
      steadyWinding(p, r->s, rho, &winding, &resolved);
      if (!resolved) continue;
      if (winding < r->multiplicity) {
        *count -= (r->s.imag() != 0.0 ? 2 : 1) * r->multiplicity;
        if (r->prev) r->prev->next = r->next;
        else *list = r->next;
        if (r->next) r->next->prev = r->prev;
        delete r;
      }
      break;
    }
    r = next;
  }
}

// ---------------------------------------------------------------------------
// Search.

void freeList(PZtrial* t) {
  while (t) {
    PZtrial* next = t->next;
    delete t;
    t = next;
  }
}

int search(EngineCircuit* circuit, PZjob* job, int kind, PZtrial** roots, int* count, int* total) {
  Search& g = gSearch;
  g = Search{};
  g.circuit = circuit;
  g.job = job;
  circuit->solverFlags |= SOLVER_PZ_REORDER;
  g.maxRoots = MATsize(circuit->matrix);
  g.trialNumber = 1;
  rebuildSet();
  // The count: how many finite roots the determinant has, and how many of
  // them at s = 0, decided here from the pencil and never from the search
  // (which stops at that many).
  PZpencil pencil;
  std::vector<double> rawC;   // C as the devices stamp it: its rank is judged on that
  if (int rc = MATsize(circuit->matrix) <= kWideLimit ? exactPencil(circuit, job, kind, &pencil, &rawC)
                                                      : densePencil(circuit, &pencil, &rawC);
      rc != OK)
    return rc;
  int degree = 0, atZero = 0;
  if (!PZexactDegrees(pencil, &degree, &atZero)) return ERR_SHORTED_PATH;
  // Never more than C's rank by its values: the rounding of summed stamps
  // (capacitor loops) adds degrees the circuit does not have.
  *total = std::min(degree, rankOf(rawC, pencil.n));
  atZero = std::min(atZero, *total);
  // Seeds for the roots the search misses: QZ's finite eigenvalues, then
  // the rank reduction's; the atZero nearest the origin stand for the
  // roots at 0.
  std::vector<cplx> seeds, reduced;
  bool singular = false;
  int ignoredTotal = 0;
  if (!PZqzRoots(pencil, &seeds, &singular)) seeds.clear();
  if (int rc = countRoots(circuit, 1e-14, &ignoredTotal, &reduced); rc != OK) return rc;
  for (const cplx& z : unmatched(reduced, seeds)) seeds.push_back(z);
  std::sort(seeds.begin(), seeds.end(), [](const cplx& a, const cplx& b) { return std::abs(a) < std::abs(b); });
  seeds.erase(seeds.begin(), seeds.begin() + std::min<size_t>(seeds.size(), static_cast<size_t>(atZero)));
  if (atZero > 0) {
    auto* zero = new PZtrial{};
    zero->flags = PZ_ROOT;
    zero->multiplicity = atZero;
    zero->number = 0;
    insertAfter(zero, nullptr);
    g.reference = nullptr;
    g.rootCount = atZero;
  }

  int result = OK;
  int rejected = 0;
  while (g.rootCount < *total) {
    int strategy = select();
    while (strategy < 7 && g.mode == 0) strategy = setMove(strategy) ? select() : 7;
    ++g.sinceRoot;
    PZtrial* t = nullptr;
    if (result = evalStrategy(strategy, &t); result != OK) break;
    PZtrial* evaluated = nullptr;
    if (result = evaluate(t, &evaluated); result != OK) break;
    if ((evaluated->flags & PZ_ROOT) && evaluated->multiplicity == 0) {
      // An imaginary part within the smallest confirmation circle is
      // rounding: the candidate is a real root (or a real cluster).
      evaluated->s = onAxisWithin(evaluated->s);
      bool isRoot = false;
      double pinned = 0.0;
      result = confirmRoot(circuit, g.list, evaluated->s, *total <= 0, &isRoot, nullptr, &pinned);
      if (result != OK) break;
      if (isRoot && pinned > 1e-6) g.loose.emplace_back(evaluated, pinned * std::abs(evaluated->s) + 1e-9);
      if (!isRoot) {
        // Not a root: the search goes on from the set rebuilt without it.
        // Candidates that keep failing mean the determinant no longer
        // resolves the circuit where the search now goes; the count below
        // says what is missing and the completion seeks it elsewhere.
        removeTrial(evaluated);
        evaluated = nullptr;
        rebuildSet();
        if (++rejected >= kRejectLimit) break;
      }
    }
    if (evaluated && (evaluated->flags & PZ_ROOT) && evaluated->multiplicity > 1 &&
        (evaluated->flags & PZ_ROOT_AGAIN)) {
      // A root met again counts once more only when the determinant turns
      // round it (or its cluster) once more than the roots recorded there.
      bool isRoot = false;
      --evaluated->multiplicity;
      if (result = confirmRoot(circuit, g.list, evaluated->s, *total <= 0, &isRoot); result != OK) break;
      if (isRoot) {
        ++evaluated->multiplicity;
      } else {
        evaluated = nullptr;
        rebuildSet();
        if (++rejected >= kRejectLimit) break;
      }
    }
    if (!evaluated) {
      // Rejected above: nothing to record, nothing to update the set with.
    } else if (evaluated->flags & PZ_ROOT) {
      recordRoot(evaluated);
      g.sinceRoot = 0;
      rebuildSet();
    } else if (evaluated->flags & PZ_MINIMUM) {
      g.low = g.high = nullptr;
      g.mid = evaluated;
    } else {
      setUpdate(evaluated);
    }
    if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) {
      char line[128];
      std::snprintf(line, sizeof line, "Pole-Zero analysis interrupted; %d trials, %d roots\n", g.trialNumber,
                    g.rootCount);
      CKTprintMessage(MSG_WARNING, line);
      result = ERR_PAUSE;
      break;
    }
    if (g.highLimit - g.lowLimit >= 1e35) break;
    if (g.rootCount >= g.maxRoots) break;
    if (*total >= 0 && g.rootCount >= *total) break;   // every root the circuit has
    if (g.sinceRoot >= kTrialLimit) break;
    if (g.mode == 0 && g.low && g.high && g.high->s.real() - g.low->s.real() >= 1e22) break;
  }

  *roots = nullptr;
  *count = 0;
  if (result != OK && result != ERR_PAUSE) {
    freeList(g.list);
    g.list = nullptr;
    return result;
  }
  for (PZtrial* t = g.list; t;) {
    PZtrial* next = t->next;
    if (!(t->flags & PZ_ROOT)) removeTrial(t);
    t = next;
  }
  *roots = g.list;
  *count = g.rootCount;
  g.list = nullptr;
  std::vector<cplx> noisy;
  if (result == OK) result = completeRoots(circuit, job, roots, count, total, seeds, &noisy);
  if (result == OK) result = auditRoots(job, kind, pencil, roots, count, total, seeds);
  if (result == OK) verifyRoots(pencil, roots, count, seeds);
  if (result == OK && *count < *total) {
    char line[200];
    std::snprintf(line, sizeof line, "%d of %d %s found; the rest could not be resolved", *count, *total,
                  kind == PZ_POLES ? "poles" : "zeros");
    CKTprintMessage(MSG_WARNING, line);
  }
  if (result == ERR_SHORTED_PATH) *total = -1;   // no roots to count: the error says why
  // The limit is worth a word only while roots are missing (or their
  // number is not known): the completion may have found the rest.
  if (g.sinceRoot >= kTrialLimit && (*total < 0 || *count < *total)) {
    char line[128];
    std::snprintf(line, sizeof line, "Pole-zero iteration limit reached; giving up after %d trials", g.trialNumber);
    CKTprintMessage(MSG_WARNING, line);
  }
  return result;
}

int output(EngineCircuit* circuit, PZjob* job) {
  std::vector<const char*> names;
  char text[32];
  for (int i = 1; i <= job->poleCount + job->zeroCount; ++i) {
    const bool pole = i <= job->poleCount;
    std::snprintf(text, sizeof text, pole ? "pole(%-u)" : "zero(%-u)",
                  static_cast<unsigned>(pole ? i : i - job->poleCount));
    const char* uid = nullptr;
    if (int rc = gFrontEnd->newUid(circuit, &uid, nullptr, text, UID_OTHER, nullptr); rc != OK) return rc;
    names.push_back(uid);
  }
  int rc = gFrontEnd->output_begin_plot(circuit, job, job->name, nullptr, 0, static_cast<int>(names.size()),
                                        names.data(), PARAM_COMPLEX, &job->plot);
  if (rc != OK) return rc;
  std::vector<cplx> values;
  for (PZtrial* list : {job->poleList, job->zeroList}) {
    for (PZtrial* r = list; r; r = r->next) {
      for (int k = 0; k < r->multiplicity; ++k) {
        values.push_back(r->s);
        if (r->s.imag() != 0.0) values.push_back(std::conj(r->s));
      }
    }
  }
  values.resize(names.size());
  circuit->analysisKind = KIND_AC;
  ParamValue point;
  point.v.count = static_cast<int>(values.size());
  point.v.cVec = values.data();
  if (rc = gFrontEnd->output_add_point(job->plot, nullptr, &point); rc != OK) return rc;
  CKTendPlot(job->plot);
  return OK;
}

// On every exit of a run: the roots are freed and the circuit's own matrix
// is made again by the set-up pass, so no device keeps an element of the
// pole-zero matrix.
class PzRun {
 public:
  PzRun(EngineCircuit* circuit, PZjob* job) : circuit_(circuit), job_(job) {}
  ~PzRun() {
    freeList(job_->poleList);
    freeList(job_->zeroList);
    job_->poleList = job_->zeroList = nullptr;
    job_->inputElements[0] = job_->inputElements[1] = nullptr;
    if (!rebuilt) return;
    NIfree(circuit_);
    if (NIcreate(circuit_) != OK) return;
    const int states = circuit_->stateCount;
    circuit_->stateCount = 0;
    (void)CKTsetupPass(circuit_);
    circuit_->stateCount = states;
    (void)nireinit(circuit_);
  }
  PzRun(const PzRun&) = delete;
  PzRun& operator=(const PzRun&) = delete;
  bool rebuilt = false;   // the pole-zero matrix replaced the circuit's own

 private:
  EngineCircuit* circuit_;
  PZjob* job_;
};

int pzInit(EngineCircuit* circuit, PZjob* job) {
  for (const char* line : {"Tranline", "LTRA"}) {
    const int type = CKTdeviceIndex(line);
    if (type >= 0 && circuit->models[type]) {
      engineErrorRoutine = "PZinit";
      return ERR_PZ_LINES;
    }
  }
  job->poleList = job->zeroList = nullptr;
  job->poleCount = job->zeroCount = 0;
  job->poleTotal = job->zeroTotal = -1;
  int rc = OK;
  if (job->inputNode == job->inputRefNode) rc = ERR_INPUT_SHORTED;
  else if (job->outputNode == job->outputRefNode) rc = ERR_OUTPUT_SHORTED;
  else if (job->inputKind != PZ_INPUT_CURRENT &&
           ((job->inputNode == job->outputNode && job->inputRefNode == job->outputRefNode) ||
            (job->inputNode == job->outputRefNode && job->inputRefNode == job->outputNode)))
    rc = ERR_UNITY;
  if (rc != OK) engineErrorRoutine = "PZinit";
  return rc;
}

}  // namespace

void PZfreeList(PZtrial* list) { freeList(list); }

int PZan(EngineCircuit* circuit, int /*restart*/) {
  auto* job = static_cast<PZjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot || !gFrontEnd->output_add_point)
    return ERR_UNSUPPORTED;
  if (int rc = pzInit(circuit, job); rc != OK) return rc;

  int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                      CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
  if (rc != OK) return rc;
  circuit->mode = CKTkeepUic(circuit->mode, RUN_DCOP | INIT_SMALLSIG);
  if (rc = CKTloadAll(circuit); rc != OK) return rc;

  if (circuit->optionFlags & OPTFLAG_KEEPOPINFO) {
    DataPlot* plot = nullptr;
    int count = 0;
    const char** names = nullptr;
    rc = CKTlistNames(circuit, &count, &names);
    if (rc == OK)
      rc = gFrontEnd->output_begin_plot(circuit, job, "Pole Zero Operating Point", nullptr, 0, count, names,
                                        PARAM_REAL, &plot);
    checked_free(names);
    if (rc != OK) return rc;
    if (rc = CKToutputPoint(circuit, 0.0, plot); rc != OK) return rc;
    CKTendPlot(plot);
  }

  PzRun run(circuit, job);
  circuit->mode = CKTkeepUic(circuit->mode, RUN_AC);
  if (job->which == PZ_POLES || job->which == PZ_BOTH) {
    PostStatusText("Running: Poles", job);
    run.rebuilt = true;
    if (rc = setupMatrix(circuit, job, PZ_POLES); rc != OK) return rc;
    if (rc = search(circuit, job, PZ_POLES, &job->poleList, &job->poleCount, &job->poleTotal); rc != OK) return rc;
  }
  if (job->which == PZ_ZEROS || job->which == PZ_BOTH) {
    PostStatusText("Running: Zeroes", job);
    run.rebuilt = true;
    if (rc = setupMatrix(circuit, job, PZ_ZEROS); rc != OK) return rc;
    if (rc = search(circuit, job, PZ_ZEROS, &job->zeroList, &job->zeroCount, &job->zeroTotal); rc != OK) return rc;
  }
  return output(circuit, job);
}
