// The root search on the circuit's determinant: trial points along the
// real axis, brackets of sign changes narrowed, minima searched off the
// axis, Muller steps, and every root found divided out of the values of
// the trials (deflation). This is the method that places the roots it
// finds; each candidate is confirmed by the winding of the determinant
// itself round it before it is recorded. It stops at the count of roots
// the count stage decided, and the roots at s = 0 that stage found are
// recorded before the first trial.
//
// Values are kept as a mantissa and a power-of-two exponent throughout: a
// determinant of a few hundred equations overflows a double long before a
// root is near.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/pzstages.h"
#include "kernel/pzwinding.h"
#include "kernel/report/engine_hooks.h"

namespace pz {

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
int windingAt(EngineCircuit* circuit, const PZjob* job, cplx c, double rho, int* winding, bool* resolved) {
  int rc = OK;
  auto phaseAt = [&](double angle, double* phase) {
    cplx v;
    int e = 0;
    rc = determinantAt(circuit, job, c + std::polar(rho, angle), &v, &e);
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
int confirmRoot(EngineCircuit* circuit, const PZjob* job, const PZtrial* list, cplx s, bool mayVanish, bool* isRoot,
                bool* noise, double* pinned) {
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
      if (int rc = determinantAt(circuit, job, z, &v, &e); rc != OK) return rc;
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
    if (int rc = windingAt(circuit, job, s, rho, &winding, &resolved); rc != OK) return rc;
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
  const PZjob* job = g.job;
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
    if (int rc = determinantAt(circuit, job, t->s, &t->rawValue, &t->rawExponent); rc != OK) {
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

void freeList(PZtrial* t) {
  while (t) {
    PZtrial* next = t->next;
    delete t;
    t = next;
  }
}

int searchRoots(EngineCircuit* circuit, PZjob* job, const Count& count, Found* found) {
  Search& g = gSearch;
  g = Search{};
  g.circuit = circuit;
  g.job = job;
  circuit->solverFlags |= SOLVER_PZ_REORDER;
  g.maxRoots = MATsize(circuit->matrix);
  g.trialNumber = 1;
  rebuildSet();
  if (count.atZero > 0) {
    // The roots at 0 are the count's: recorded as one root of that
    // multiplicity, divided out of every trial like the search's own.
    auto* zero = new PZtrial{};
    zero->flags = PZ_ROOT;
    zero->multiplicity = count.atZero;
    insertAfter(zero, nullptr);
    g.reference = nullptr;
    g.rootCount = count.atZero;
  }

  int result = OK;
  int rejected = 0;
  while (g.rootCount < count.total) {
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
      // The roots at 0 are the count's, all recorded before the first
      // trial: a candidate at 0 is a small root's circle, or a determinant
      // that double precision takes for singular there.
      if (evaluated->s != 0.0)
        result = confirmRoot(circuit, job, g.list, evaluated->s, count.total <= 0, &isRoot, nullptr, &pinned);
      if (result != OK) break;
      if (isRoot && pinned > 1e-6) g.loose.emplace_back(evaluated, pinned * std::abs(evaluated->s) + 1e-9);
      if (!isRoot) {
        // Not a root: the search goes on from the set rebuilt without it.
        // Candidates that keep failing mean the determinant no longer
        // resolves the circuit where the search now goes; the completion
        // seeks what is missing elsewhere.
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
      // Never beyond the highest multiplicity the exact count allows, but
      // for roots all within the smallest circle (1e-6 of |s|).
      bool isRoot = false;
      double pinned = 0.0;
      --evaluated->multiplicity;
      if (result = confirmRoot(circuit, job, g.list, evaluated->s, count.total <= 0, &isRoot, nullptr, &pinned);
          result != OK)
        break;
      if (evaluated->multiplicity >= count.highestMultiplicity() && pinned > 1e-6) isRoot = false;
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
    if (g.rootCount >= count.total) break;   // every root the circuit has
    if (g.sinceRoot >= kTrialLimit) break;
    if (g.mode == 0 && g.low && g.high && g.high->s.real() - g.low->s.real() >= 1e22) break;
  }

  found->trials = g.trialNumber;
  found->limit = g.sinceRoot >= kTrialLimit;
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
  found->roots = g.list;
  found->count = g.rootCount;
  found->loose = std::move(g.loose);
  g.list = nullptr;
  return result;
}

}  // namespace pz
