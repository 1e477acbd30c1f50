// Pole-zero analysis: matrix set-up and load at a complex frequency, the
// root search over the determinant, and the output of the roots.
//
// Values are kept as a mantissa and a power-of-two exponent throughout: a
// determinant of a few hundred equations overflows a double long before a
// root is near.
#include "kernel/pzan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "analysis/bridge/engine_hooks.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/simulator.h"

namespace {

using cplx = std::complex<double>;

constexpr int kTrialLimit = 200;   // trials without a new root before giving up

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

// Whether the determinant itself (not deflated) vanishes at s. A trial is
// taken for a root when the search's steps stop moving, which also happens
// where the determinant is only rounding noise: far out on the axis the
// capacitances' s^2 products of a pivot cancel and leave a few bits that
// stay level over a stretch of s and then jump. Round a true root of
// multiplicity m the determinant turns m times about 0 as (z - s)^m does:
// on a small circle of K points nearly all of its values' energy lies in
// harmonic m (1 to 3). A level holds harmonic 0; a jump across s splits
// between harmonics 1 and -1; noise spreads over all of them.
int confirmRoot(EngineCircuit* circuit, cplx s, bool* isRoot) {
  constexpr int K = 8;
  constexpr double kTwoPi = 6.283185307179586;
  const double radius = 1e-5 * std::fmax(std::abs(s), 1.0);
  cplx values[K];
  int exponents[K];
  int top = INT_MIN;
  for (int k = 0; k < K; ++k) {
    if (int rc = determinantAt(circuit, s + std::polar(radius, kTwoPi * k / K), &values[k], &exponents[k]);
        rc != OK)
      return rc;
    if (values[k] != 0.0) top = std::max(top, exponents[k]);
  }
  if (top == INT_MIN) {
    // Zero all round. When no trial has had a value either, the determinant
    // vanishes everywhere, which the search reports once every trial has
    // been a root; otherwise the matrix has only become singular in
    // rounding (far out, where s times a reactance swamps every conductance).
    *isRoot = true;
    for (const PZtrial* t = gSearch.list; t; t = t->next)
      if (!(t->flags & PZ_ROOT)) *isRoot = false;
    return OK;
  }
  for (int k = 0; k < K; ++k) {
    const int shift = exponents[k] - top;
    values[k] = {std::ldexp(values[k].real(), shift), std::ldexp(values[k].imag(), shift)};
  }
  double energy[K], total = 0.0;
  for (int j = 0; j < K; ++j) {
    cplx a = 0.0;
    for (int k = 0; k < K; ++k) a += values[k] * std::polar(1.0, -kTwoPi * ((j * k) % K) / K);
    energy[j] = std::norm(a);
    total += energy[j];
  }
  const double turning = *std::max_element(energy + 1, energy + K / 2);
  *isRoot = turning >= 0.9 * total;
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
  if (kind == PZ_ZEROS) {
    r1 = job->inputNode;
    r2 = job->inputRefNode;
    c = job->outputNode;
    d = job->outputRefNode;
  } else if (job->inputKind != PZ_INPUT_CURRENT) {
    r1 = c = job->inputNode;
    r2 = d = job->inputRefNode;
  }
  if (c == 0) {
    c = d;
    d = 0;
    std::swap(r1, r2);
  }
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
// Search.

void freeList(PZtrial* t) {
  while (t) {
    PZtrial* next = t->next;
    delete t;
    t = next;
  }
}

int search(EngineCircuit* circuit, PZjob* job, PZtrial** roots, int* count) {
  Search& g = gSearch;
  g = Search{};
  g.circuit = circuit;
  g.job = job;
  circuit->solverFlags |= SOLVER_PZ_REORDER;
  g.maxRoots = MATsize(circuit->matrix);
  g.trialNumber = 1;
  rebuildSet();

  int result = OK;
  for (;;) {
    int strategy = select();
    while (strategy < 7 && g.mode == 0) strategy = setMove(strategy) ? select() : 7;
    ++g.sinceRoot;
    PZtrial* t = nullptr;
    if (result = evalStrategy(strategy, &t); result != OK) break;
    PZtrial* evaluated = nullptr;
    if (result = evaluate(t, &evaluated); result != OK) break;
    if ((evaluated->flags & PZ_ROOT) && evaluated->multiplicity == 0) {
      bool isRoot = false;
      if (result = confirmRoot(circuit, evaluated->s, &isRoot); result != OK) break;
      if (!isRoot) {
        // Beyond here the determinant no longer resolves the circuit: the
        // roots found so far are all it can give.
        removeTrial(evaluated);
        break;
      }
    }
    if (evaluated->flags & PZ_ROOT) {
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
  if (g.rootCount >= g.trialNumber - 1) {
    freeList(g.list);
    g.list = nullptr;
    return ERR_SHORTED_PATH;
  }
  for (PZtrial* t = g.list; t;) {
    PZtrial* next = t->next;
    if (!(t->flags & PZ_ROOT)) removeTrial(t);
    t = next;
  }
  *roots = g.list;
  *count = g.rootCount;
  g.list = nullptr;
  if (g.sinceRoot >= kTrialLimit) {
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
    if (rc = search(circuit, job, &job->poleList, &job->poleCount); rc != OK) return rc;
  }
  if (job->which == PZ_ZEROS || job->which == PZ_BOTH) {
    PostStatusText("Running: Zeroes", job);
    run.rebuilt = true;
    if (rc = setupMatrix(circuit, job, PZ_ZEROS); rc != OK) return rc;
    if (rc = search(circuit, job, &job->zeroList, &job->zeroCount); rc != OK) return rc;
  }
  return output(circuit, job);
}
