// Forward-mode derivatives for the BSIM load routines: a value with its three
// partial derivatives with respect to the gate, drain and body voltages of the
// device's own frame (Vgs, Vds and the body variable, usually Vbseff).
//
// How to use it:
//   BSIMdual Vgs = BSIMdual::var(vgs, 0), Vds = BSIMdual::var(vds, 1), Vb = BSIMdual::var(vbseff, 2);
//   BSIMdual T1 = sqrt(Vgs * Vgs + 0.1);        // partials follow every operation
//   gm = T1.dg; gds = T1.dd; gmbs = T1.db * dVbseff_dVbs;
// Comparisons look at the value only, so `if (T0 > -34.0)` branches like the
// scalar code. The model equations that are deliberately not differentiated
// exactly say so explicitly with the helpers at the end (constant(), onlyDrain(),
// dropPartials()); nothing else changes a partial behind the caller's back.
// IEEE semantics are relied on (no -ffast-math): a NaN compares false, 1/0 is inf.
#pragma once

#include <cmath>

struct BSIMdual {
  double v = 0.0;   // value
  double dg = 0.0;  // d/dVg
  double dd = 0.0;  // d/dVd
  double db = 0.0;  // d/dVb (the body variable)

  constexpr BSIMdual() = default;
  constexpr BSIMdual(double value) : v(value) {}  // NOLINT: a constant converts implicitly
  constexpr BSIMdual(double value, double g, double d, double b) : v(value), dg(g), dd(d), db(b) {}

  // An independent variable: partial 1 in slot `which` (0 gate, 1 drain, 2 body).
  static constexpr BSIMdual var(double value, int which) {
    return {value, which == 0 ? 1.0 : 0.0, which == 1 ? 1.0 : 0.0, which == 2 ? 1.0 : 0.0};
  }

  constexpr BSIMdual operator-() const { return {-v, -dg, -dd, -db}; }
  constexpr BSIMdual& operator+=(const BSIMdual& o) {
    v += o.v, dg += o.dg, dd += o.dd, db += o.db;
    return *this;
  }
  constexpr BSIMdual& operator-=(const BSIMdual& o) {
    v -= o.v, dg -= o.dg, dd -= o.dd, db -= o.db;
    return *this;
  }
  constexpr BSIMdual& operator*=(const BSIMdual& o) { return *this = *this * o; }
  constexpr BSIMdual& operator/=(const BSIMdual& o) { return *this = *this / o; }

  // A function of this value: f(v) with the chain rule slope df/dv.
  constexpr BSIMdual chain(double f, double slope) const { return {f, slope * dg, slope * dd, slope * db}; }

  friend constexpr BSIMdual operator+(const BSIMdual& a, const BSIMdual& b) {
    return {a.v + b.v, a.dg + b.dg, a.dd + b.dd, a.db + b.db};
  }
  friend constexpr BSIMdual operator-(const BSIMdual& a, const BSIMdual& b) {
    return {a.v - b.v, a.dg - b.dg, a.dd - b.dd, a.db - b.db};
  }
  friend constexpr BSIMdual operator*(const BSIMdual& a, const BSIMdual& b) {
    return {a.v * b.v, a.dg * b.v + a.v * b.dg, a.dd * b.v + a.v * b.dd, a.db * b.v + a.v * b.db};
  }
  friend constexpr BSIMdual operator/(const BSIMdual& a, const BSIMdual& b) {
    const double q = a.v / b.v;
    const double r = 1.0 / b.v;
    return {q, (a.dg - q * b.dg) * r, (a.dd - q * b.dd) * r, (a.db - q * b.db) * r};
  }
  // Mixed with a plain number: the same results with less arithmetic.
  friend constexpr BSIMdual operator+(const BSIMdual& a, double b) { return {a.v + b, a.dg, a.dd, a.db}; }
  friend constexpr BSIMdual operator+(double a, const BSIMdual& b) { return {a + b.v, b.dg, b.dd, b.db}; }
  friend constexpr BSIMdual operator-(const BSIMdual& a, double b) { return {a.v - b, a.dg, a.dd, a.db}; }
  friend constexpr BSIMdual operator-(double a, const BSIMdual& b) { return {a - b.v, -b.dg, -b.dd, -b.db}; }
  friend constexpr BSIMdual operator*(const BSIMdual& a, double b) { return {a.v * b, a.dg * b, a.dd * b, a.db * b}; }
  friend constexpr BSIMdual operator*(double a, const BSIMdual& b) { return {a * b.v, a * b.dg, a * b.dd, a * b.db}; }
  friend constexpr BSIMdual operator/(const BSIMdual& a, double b) { return {a.v / b, a.dg / b, a.dd / b, a.db / b}; }
  friend constexpr BSIMdual operator/(double a, const BSIMdual& b) {
    const double q = a / b.v;
    const double s = -q / b.v;
    return {q, s * b.dg, s * b.dd, s * b.db};
  }
  friend constexpr bool operator<(const BSIMdual& a, const BSIMdual& b) { return a.v < b.v; }
  friend constexpr bool operator>(const BSIMdual& a, const BSIMdual& b) { return a.v > b.v; }
  friend constexpr bool operator<=(const BSIMdual& a, const BSIMdual& b) { return a.v <= b.v; }
  friend constexpr bool operator>=(const BSIMdual& a, const BSIMdual& b) { return a.v >= b.v; }
  friend constexpr bool operator==(const BSIMdual& a, const BSIMdual& b) { return a.v == b.v; }
};

inline BSIMdual exp(const BSIMdual& x) {
  const double e = std::exp(x.v);
  return x.chain(e, e);
}
inline BSIMdual log(const BSIMdual& x) { return x.chain(std::log(x.v), 1.0 / x.v); }
inline BSIMdual sqrt(const BSIMdual& x) {
  const double s = std::sqrt(x.v);
  return x.chain(s, 0.5 / s);
}
// x^p for a constant exponent.
inline BSIMdual pow(const BSIMdual& x, double p) {
  const double f = std::pow(x.v, p);
  return x.chain(f, p * std::pow(x.v, p - 1.0));
}
// |x| with the slope sign(x) (0 at 0).
inline BSIMdual fabs(const BSIMdual& x) { return x.chain(std::fabs(x.v), x.v > 0 ? 1.0 : (x.v < 0 ? -1.0 : 0.0)); }
// The smaller / larger operand, partials included (the first on a tie).
inline BSIMdual fmin(const BSIMdual& a, const BSIMdual& b) { return b.v < a.v ? b : a; }
inline BSIMdual fmax(const BSIMdual& a, const BSIMdual& b) { return b.v > a.v ? b : a; }

// Explicit non-exact derivative rules of the models.
// The value alone, every partial 0 (floors and constants standing for a value).
inline constexpr BSIMdual constant(const BSIMdual& x) { return {x.v, 0.0, 0.0, 0.0}; }
// Keeps only the drain partial (the Vds = 0 rule of the effective drain voltage).
inline constexpr BSIMdual onlyDrain(const BSIMdual& x) { return {x.v, 0.0, x.dd, 0.0}; }
// A new value that keeps the partials of x ("lowered to Vds, derivatives kept").
inline constexpr BSIMdual withValue(const BSIMdual& x, double value) { return {value, x.dg, x.dd, x.db}; }
// Exponential clipped to [lo, hi] outside |arg| <= limit, with zero slope there.
inline BSIMdual expClipped(const BSIMdual& x, double limit, double lo, double hi) {
  if (x.v > limit) return BSIMdual(hi);
  if (x.v < -limit) return BSIMdual(lo);
  return exp(x);
}
