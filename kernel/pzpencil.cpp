// Dense numerics of the pole-zero pencil: QZ through LAPACK, and the
// determinant of G + sC by elimination with partial pivoting in long double
// and in 113-bit (__float128) arithmetic.
#include "kernel/pzpencil.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernel/pzwinding.h"

namespace {

using cplx = std::complex<double>;

// A complex number over an extended real type: only the arithmetic the
// elimination needs (no library routine of the wide type is called).
template <class T>
struct Cx {
  T re = 0;
  T im = 0;
};
template <class T>
Cx<T> operator+(Cx<T> a, Cx<T> b) { return {a.re + b.re, a.im + b.im}; }
template <class T>
Cx<T> operator-(Cx<T> a, Cx<T> b) { return {a.re - b.re, a.im - b.im}; }
template <class T>
Cx<T> operator*(Cx<T> a, Cx<T> b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
template <class T>
Cx<T> operator/(Cx<T> a, Cx<T> b) {
  // Smith's division: no overflow of |b|^2.
  const T abr = b.re < 0 ? -b.re : b.re, abi = b.im < 0 ? -b.im : b.im;
  if (abr >= abi) {
    const T r = b.im / b.re, d = b.re + b.im * r;
    return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
  }
  const T r = b.re / b.im, d = b.re * r + b.im;
  return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}
// Whether a is exactly 0 (either sign), by its bits for the 113-bit type:
// a comparison of that type is a library call, and the elimination asks
// this of every entry below and right of each pivot.
inline bool isZero(long double a) { return a == 0; }
inline bool isZero(__float128 a) {
  std::uint64_t w[2];
  std::memcpy(w, &a, sizeof w);
  static_assert(sizeof(__float128) == 2 * sizeof(std::uint64_t));
  // Little-endian: w[1] holds the sign, the exponent and the top of the
  // fraction; 0 is every bit clear but the sign.
  return w[0] == 0 && (w[1] & ~(std::uint64_t{1} << 63)) == 0;
}
template <class T>
bool isZero(const Cx<T>& a) {
  return isZero(a.re) && isZero(a.im);
}

template <class T>
T mag1(Cx<T> a) {
  return (a.re < 0 ? -a.re : a.re) + (a.im < 0 ? -a.im : a.im);
}

// The scaled value of a pivot as a double complex, and the power of two
// taken out: phase and size without overflow of the double range.
template <class T>
cplx asDouble(Cx<T> a, double* log2scale) {
  T big = a.re < 0 ? -a.re : a.re;
  const T bi = a.im < 0 ? -a.im : a.im;
  if (bi > big) big = bi;
  *log2scale = 0.0;
  if (big == 0) return 0.0;
  // Bring big into [1, 2) by powers of two (exact).
  int e = 0;
  while (big >= T(1) * 1e300) {
    big /= T(1e300);
    a.re /= T(1e300);
    a.im /= T(1e300);
    e += 1;
  }
  while (big < T(1e-300)) {
    big *= T(1e300);
    a.re *= T(1e300);
    a.im *= T(1e300);
    e -= 1;
  }
  const cplx v(static_cast<double>(a.re), static_cast<double>(a.im));
  *log2scale = e * 300.0 * 3.321928094887362;
  return v;
}

// The elimination of Y = G + tC with partial pivoting. With x, also the
// solution of Y X = C (column by column, X replaces x). Returns false when
// a pivot is exactly 0. *phase is the determinant's argument, *log2abs the
// log2 of its magnitude.
template <class T>
bool eliminate(const PZpencil& p, Cx<T> t, double* phase, double* log2abs, std::vector<Cx<T>>* x = nullptr) {
  const int n = p.n;
  std::vector<Cx<T>> y(static_cast<size_t>(n) * n);
  const bool lo = !p.glo.empty();
  auto gAt = [&](size_t i) { return lo ? T(p.g[i]) + T(p.glo[i]) : T(p.g[i]); };
  auto cAt = [&](size_t i) { return lo ? T(p.c[i]) + T(p.clo[i]) : T(p.c[i]); };
  const bool ordered = static_cast<int>(p.order.size()) == n;
  // Entry (r, c) of the ordered matrix in the pencil's own storage.
  auto from = [&](int r, int c) {
    return ordered ? static_cast<size_t>(p.order[r]) * n + p.order[c] : static_cast<size_t>(r) * n + c;
  };
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const size_t i = from(r, c);
      if (p.g[i] == 0.0 && p.c[i] == 0.0 && (!lo || (p.glo[i] == 0.0 && p.clo[i] == 0.0))) continue;
      y[static_cast<size_t>(r) * n + c] = {gAt(i) + t.re * cAt(i), t.im * cAt(i)};
    }
  if (x) {
    x->assign(static_cast<size_t>(n) * n, {});
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) (*x)[static_cast<size_t>(r) * n + c] = {cAt(from(r, c)), T(0)};
  }
  double ph = 0.0, lg = 0.0;
  std::vector<int> cols, xcols;
  cols.reserve(static_cast<size_t>(n));
  std::vector<std::vector<int>> ucols(x ? static_cast<size_t>(n) : 0);   // each row's entries right of its pivot
  for (int k = 0; k < n; ++k) {
    int piv = k;
    T best = mag1(y[static_cast<size_t>(k) * n + k]);
    for (int i = k + 1; i < n; ++i) {
      if (isZero(y[static_cast<size_t>(i) * n + k])) continue;
      const T m = mag1(y[static_cast<size_t>(i) * n + k]);
      if (m > best) {
        best = m;
        piv = i;
      }
    }
    if (best == 0) return false;
    if (piv != k) {
      for (int j = 0; j < n; ++j) std::swap(y[static_cast<size_t>(piv) * n + j], y[static_cast<size_t>(k) * n + j]);
      if (x)
        for (int j = 0; j < n; ++j)
          std::swap((*x)[static_cast<size_t>(piv) * n + j], (*x)[static_cast<size_t>(k) * n + j]);
      ph += M_PI;
    }
    const Cx<T> d = y[static_cast<size_t>(k) * n + k];
    double sc = 0.0;
    const cplx dv = asDouble(d, &sc);
    ph += std::arg(dv);
    lg += std::log2(std::abs(dv)) + sc;
    // The pivot row's non-zero entries: a circuit's rows hold a few, and
    // an update by an exact zero changes nothing.
    cols.clear();
    for (int j = k + 1; j < n; ++j) {
      if (!isZero(y[static_cast<size_t>(k) * n + j])) cols.push_back(j);
    }
    if (x) {
      ucols[k] = cols;
      xcols.clear();
      for (int j = 0; j < n; ++j) {
        if (!isZero((*x)[static_cast<size_t>(k) * n + j])) xcols.push_back(j);
      }
    }
    for (int i = k + 1; i < n; ++i) {
      const Cx<T>& yik = y[static_cast<size_t>(i) * n + k];
      if (isZero(yik)) continue;
      const Cx<T> f = yik / d;
      for (const int j : cols)
        y[static_cast<size_t>(i) * n + j] = y[static_cast<size_t>(i) * n + j] - f * y[static_cast<size_t>(k) * n + j];
      if (x)
        for (const int j : xcols)
          (*x)[static_cast<size_t>(i) * n + j] =
              (*x)[static_cast<size_t>(i) * n + j] - f * (*x)[static_cast<size_t>(k) * n + j];
    }
  }
  if (x) {
    for (int j = 0; j < n; ++j)
      for (int i = n - 1; i >= 0; --i) {
        Cx<T> v = (*x)[static_cast<size_t>(i) * n + j];
        for (const int k : ucols[i]) v = v - y[static_cast<size_t>(i) * n + k] * (*x)[static_cast<size_t>(k) * n + j];
        (*x)[static_cast<size_t>(i) * n + j] = v / y[static_cast<size_t>(i) * n + i];
      }
  }
  *phase = std::remainder(ph, 2.0 * M_PI);
  *log2abs = lg;
  return true;
}

// x as a double; beyond the double range, an infinity of its sign (a
// conversion out of range is undefined).
template <class T>
double toDouble(T x) {
  if (x > T(1e308)) return HUGE_VAL;
  if (x < T(-1e308)) return -HUGE_VAL;
  return static_cast<double>(x);
}

template <class T>
Cx<T> toT(cplx s, double omega) {
  // t = s / omega, omega a power of two: exact.
  return {T(s.real() / omega), T(s.imag() / omega)};
}

template <class T>
bool newton(const PZpencil& p, cplx s0, int m, int steps, bool real, cplx* out, int atZero = 0) {
  Cx<T> t = toT<T>(s0, p.omega);
  std::vector<Cx<T>> x;
  for (int it = 0; it < steps; ++it) {
    double ph = 0.0, lg = 0.0;
    if (!eliminate<T>(p, t, &ph, &lg, &x)) break;   // t is a root exactly
    Cx<T> trace{};
    for (int j = 0; j < p.n; ++j) trace = trace + x[static_cast<size_t>(j) * p.n + j];
    // det / t^atZero: its logarithmic derivative loses atZero / t.
    if (atZero > 0 && (t.re != 0 || t.im != 0)) trace = trace - Cx<T>{T(atZero), T(0)} / t;
    if (trace.re == 0 && trace.im == 0) return false;
    Cx<T> step = Cx<T>{T(m), T(0)} / trace;
    if (real) step.im = 0;
    const double sr = toDouble(step.re), si = toDouble(step.im);
    if (!std::isfinite(sr) || !std::isfinite(si)) return false;
    t = t - step;
    const double tr = toDouble(t.re), ti = toDouble(t.im);
    if (std::hypot(sr, si) <= 1e-17 * std::hypot(tr, ti)) break;
  }
  *out = cplx(toDouble(t.re) * p.omega, real ? 0.0 : toDouble(t.im) * p.omega);
  return std::isfinite(out->real()) && std::isfinite(out->imag());
}

}  // namespace

void PZorderPencil(PZpencil* p) {
  const int n = p->n;
  std::vector<std::vector<int>> adj(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const size_t i = static_cast<size_t>(r) * n + c;
      if (r != c && (p->g[i] != 0.0 || p->c[i] != 0.0)) {
        adj[r].push_back(c);
        adj[c].push_back(r);
      }
    }
  for (auto& a : adj) {
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
  }
  auto degree = [&](int v) { return adj[v].size(); };
  std::vector<int> order;
  order.reserve(static_cast<size_t>(n));
  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (;;) {
    // Each connected part from an unvisited vertex of least degree.
    int start = -1;
    for (int v = 0; v < n; ++v)
      if (!seen[v] && (start < 0 || degree(v) < degree(start))) start = v;
    if (start < 0) break;
    size_t head = order.size();
    order.push_back(start);
    seen[start] = true;
    while (head < order.size()) {
      const int v = order[head++];
      std::vector<int> next;
      for (const int w : adj[v])
        if (!seen[w]) {
          seen[w] = true;
          next.push_back(w);
        }
      std::stable_sort(next.begin(), next.end(), [&](int a, int b) { return degree(a) < degree(b); });
      order.insert(order.end(), next.begin(), next.end());
    }
  }
  std::reverse(order.begin(), order.end());
  p->order = std::move(order);
}

bool PZqzRoots(const PZpencil& p, std::vector<cplx>* roots, bool* singular) {
  roots->clear();
  *singular = false;
  const int n = p.n;
  if (n == 0) return true;
  std::vector<double> a = p.g, b = p.c;
  for (double& v : b) v = -v;   // (G + tC) v = 0: G v = t (-C) v
  std::vector<double> ar(n), ai(n), beta(n), lscale(n), rscale(n), rconde(n), rcondv(n);
  lapack_int ilo = 0, ihi = 0;
  double abnrm = 0.0, bbnrm = 0.0;
  const lapack_int info = LAPACKE_dggevx(LAPACK_ROW_MAJOR, 'B', 'N', 'N', 'N', n, a.data(), n, b.data(), n, ar.data(),
                                         ai.data(), beta.data(), nullptr, n, nullptr, n, &ilo, &ihi, lscale.data(),
                                         rscale.data(), &abnrm, &bbnrm, rconde.data(), rcondv.data());
  if (info != 0) return false;
  const double eps = std::numeric_limits<double>::epsilon();
  const double tolA = 10.0 * n * eps * (abnrm > 0 ? abnrm : 1.0), tolB = 10.0 * n * eps * (bbnrm > 0 ? bbnrm : 1.0);
  for (int i = 0; i < n; ++i) {
    const double alpha = std::hypot(ar[i], ai[i]);
    if (alpha <= tolA && std::fabs(beta[i]) <= tolB) *singular = true;
    if (beta[i] == 0.0) continue;
    const cplx s(ar[i] / beta[i] * p.omega, ai[i] / beta[i] * p.omega);
    if (std::isfinite(s.real()) && std::isfinite(s.imag())) roots->push_back(s);
  }
  return true;
}

void PZwideWinding(const PZpencil& p, cplx c, double rho, int* winding, bool* resolved, int start) {
  using T = __float128;
  auto phaseAt = [&](double angle, double* phase) {
    // The point on the circle in 113 bits: c + rho e^{j angle}, the sum
    // formed in the wide type so that a small circle far out keeps its
    // shape.
    const Cx<T> centre = toT<T>(c, p.omega);
    const Cx<T> off = toT<T>(std::polar(rho, angle), p.omega);
    double lg = 0.0;
    return eliminate<T>(p, centre + off, phase, &lg);
  };
  // 32 points to start with, by default: a root of multiplicity m inside
  // turns the phase by m x 360 / 32 degrees per arc, which stays below 180
  // (and is then halved until below 60) up to m = 15; with fewer, m = 8
  // would turn by whole circles between neighbours and pass for nothing.
  // (Turns lost so are lost, never gained: a caller that asks whether a
  // simple root is there may start with 8.) Unresolved past 512 points, or
  // when from 128 on most arcs still need halving.
  *resolved = PZwindingRound(start, 512, 128, phaseAt, winding);
}

bool PZwideNewton(const PZpencil& p, cplx s, int m, int steps, bool real, cplx* out, int atZero) {
  return newton<__float128>(p, s, m, steps, real, out, atZero);
}

bool PZwideSecant(const PZpencil& p, cplx s, int steps, bool real, cplx* out, int atZero,
                  const std::vector<cplx>* deflate) {
  using T = __float128;
  // The determinant at x as log2 of its size and its phase, without the
  // roots at 0; false when a pivot is exactly 0 (x is a root).
  bool known = false;   // a point fell on a root deflated
  auto at = [&](cplx x, double* lg, double* ph) {
    if (!eliminate<T>(p, toT<T>(x, p.omega), ph, lg)) return false;
    if (atZero > 0 && x != 0.0) {
      *lg -= atZero * std::log2(std::abs(x));
      *ph -= atZero * std::arg(x);
    }
    if (deflate)
      for (const cplx& r : *deflate) {
        if (x == r) {
          known = true;
          return false;
        }
        *lg -= std::log2(std::abs(x - r));
        *ph -= std::arg(x - r);
      }
    return true;
  };
  *out = s;
  cplx x0 = s + 1e-7 * std::abs(s), x1 = s;
  double lg0 = 0.0, ph0 = 0.0, lg1 = 0.0, ph1 = 0.0;
  double last = HUGE_VAL;   // the step before, relative to |x|
  if (!at(x1, &lg1, &ph1)) return !known;
  if (!at(x0, &lg0, &ph0)) {
    *out = x0;
    return !known;
  }
  for (int it = 0; it < steps; ++it) {
    // x2 = x1 - f1 (x1 - x0) / (f1 - f0) = x1 - (x1 - x0) / (1 - f0 / f1).
    const double d = lg0 - lg1;
    if (d > 1000.0) {
      // f1 is below f0 by more than a double holds: x1 is the root to
      // the resolution of s.
      *out = x1;
      return true;
    }
    const cplx ratio = std::polar(std::exp2(d), ph0 - ph1);
    if (ratio == 1.0) return false;
    cplx step = (x1 - x0) / (1.0 - ratio);
    if (real) step = step.real();
    if (!std::isfinite(step.real()) || !std::isfinite(step.imag())) return false;
    const cplx x2 = x1 - step;
    const double rel = std::abs(step) / std::abs(x1);
    if (x2 == x1 || rel <= 1e-15 || (rel <= 1e-12 && last <= 1e-6)) {
      // At rest: the step below the resolution of s, or at 1e-12 of |s|
      // after one below 1e-6 (the phase and size of the determinant, sums
      // in double over the pivots, may not take the steps further). The
      // steps of a root shrink fast, by 1e4 or more in one step here, or
      // from below 1e-6 to the resolution of s; rounding noise makes no
      // such run.
      *out = x2;
      return it == 0 || rel <= 1e-4 * last || (rel <= 1e-15 && last <= 1e-6);
    }
    last = rel;
    x0 = x1;
    lg0 = lg1;
    ph0 = ph1;
    x1 = x2;
    if (!at(x1, &lg1, &ph1)) {
      *out = x1;
      return !known;
    }
  }
  *out = x1;
  return false;
}

bool PZlongNewton(const PZpencil& p, cplx s, int steps, bool real, cplx* out) {
  return newton<long double>(p, s, 1, steps, real, out);
}

double PZwideLog2Abs(const PZpencil& p, cplx s) {
  using T = __float128;
  double ph = 0.0, lg = 0.0;
  if (!eliminate<T>(p, toT<T>(s, p.omega), &ph, &lg)) return -std::numeric_limits<double>::infinity();
  return lg;
}

double PZwideRelativeLog2(const PZpencil& p, cplx s) {
  using T = __float128;
  double ph = 0.0, lg = 0.0;
  if (!eliminate<T>(p, toT<T>(s, p.omega), &ph, &lg)) return -std::numeric_limits<double>::infinity();
  const cplx t = s / p.omega;
  double hadamard = 0.0;
  for (int i = 0; i < p.n; ++i) {
    double row = 0.0;
    for (int j = 0; j < p.n; ++j) {
      const size_t k = static_cast<size_t>(i) * p.n + j;
      row = std::hypot(row, std::abs(p.g[k] + t * p.c[k]));
    }
    if (row == 0.0) return -std::numeric_limits<double>::infinity();
    hadamard += std::log2(row);
  }
  return lg - hadamard;
}
