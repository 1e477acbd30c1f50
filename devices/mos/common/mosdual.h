// A value with its derivatives in a MOSFET's own gate-source, drain-source
// and bulk-source voltages, for drain-current equations computed once on
// such values: their conductances are then the derivatives of the very
// current that is stamped, every intermediate quantity (threshold,
// mobility, saturation voltage, channel-length modulation) carrying its own
// slopes into the current.
#pragma once

#include <cmath>

namespace mosdual {

// v with its partial derivatives in vgs (g), vds (d) and vbs (b).
struct Dv {
  double v = 0.0, g = 0.0, d = 0.0, b = 0.0;
  Dv() = default;
  Dv(double value) : v(value) {}  // NOLINT(google-explicit-constructor): constants mix freely
  Dv(double value, double dg, double dd, double db) : v(value), g(dg), d(dd), b(db) {}
  // A function of this value whose own derivative is slope.
  [[nodiscard]] Dv chain(double value, double slope) const { return {value, slope * g, slope * d, slope * b}; }
};
inline Dv operator+(const Dv& x, const Dv& y) { return {x.v + y.v, x.g + y.g, x.d + y.d, x.b + y.b}; }
inline Dv operator-(const Dv& x, const Dv& y) { return {x.v - y.v, x.g - y.g, x.d - y.d, x.b - y.b}; }
inline Dv operator-(const Dv& x) { return {-x.v, -x.g, -x.d, -x.b}; }
inline Dv operator*(const Dv& x, const Dv& y) {
  return {x.v * y.v, x.g * y.v + x.v * y.g, x.d * y.v + x.v * y.d, x.b * y.v + x.v * y.b};
}
inline Dv operator/(const Dv& x, const Dv& y) {
  const double q = x.v / y.v;
  return {q, (x.g - q * y.g) / y.v, (x.d - q * y.d) / y.v, (x.b - q * y.b) / y.v};
}
// For x > 0 (the slope is infinite at 0).
inline Dv sqrt(const Dv& x) {
  const double r = std::sqrt(x.v);
  return x.chain(r, 0.5 / r);
}
inline Dv exp(const Dv& x) {
  const double e = std::exp(x.v);
  return x.chain(e, e);
}
inline Dv log(const Dv& x) { return x.chain(std::log(x.v), 1 / x.v); }
// The larger (smaller) of two values with the slopes of that one; the first
// on a tie.
inline Dv larger(const Dv& x, const Dv& y) { return y.v > x.v ? y : x; }
inline Dv smaller(const Dv& x, const Dv& y) { return y.v < x.v ? y : x; }

}  // namespace mosdual
