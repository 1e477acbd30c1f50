// Resonant circuits at the default transient settings against their exact
// responses: series and parallel RLC of quality factors from 2 to 10^4, two
// coupled tanks, a crystal-like series branch, each started from its
// initial conditions, and an RLC stepped and a tank kicked by sources. The
// exact response of each linear circuit is the matrix exponential of its
// state equations (a source's piecewise-linear value and slope carried as
// two more states), worked out here by scaling and squaring; the periods
// compared are those between the upward crossings of the final level by the
// run's points and by the exact response.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

constexpr int kMaxStates = 6;  // four of the circuit, the source's value and slope
using Matrix = std::array<std::array<double, kMaxStates>, kMaxStates>;
using Vector = std::array<double, kMaxStates>;

Matrix product(const Matrix& a, const Matrix& b, int n) {
  Matrix c{};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

Vector apply(const Matrix& a, const Vector& x, int n) {
  Vector y{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) y[i] += a[i][j] * x[j];
  return y;
}

// exp(a t) by scaling the matrix below a norm of 1/2, a Taylor series of 24
// terms, and squaring back.
Matrix expm(const Matrix& a, double t, int n) {
  double norm = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j) row += std::fabs(a[i][j] * t);
    norm = std::max(norm, row);
  }
  int squarings = 0;
  double scale = t;
  while (norm > 0.5) {
    norm /= 2.0;
    scale /= 2.0;
    ++squarings;
  }
  Matrix term{}, sum{};
  for (int i = 0; i < n; ++i) term[i][i] = sum[i][i] = 1.0;
  Matrix scaled{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) scaled[i][j] = a[i][j] * scale;
  for (int k = 1; k <= 24; ++k) {
    term = product(term, scaled, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) term[i][j] /= k;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) sum[i][j] += term[i][j];
  }
  for (int s = 0; s < squarings; ++s) sum = product(sum, sum, n);
  return sum;
}

// A linear circuit x' = a x + b u from x(0) = x0, u a source rising from 0
// to its final value over `rise` at t = 0 (none where b is zero); the output
// is state `out`, compared with the run's vector `vector`.
struct Resonator {
  std::string name;
  std::string deck;  // with ".tran"
  std::string vector;
  int n = 0;
  Matrix a{};
  Vector b{};
  Vector x0{};
  double rise = 0.0, final = 0.0;  // the source: its rise time and final value
  double fall = 0.0;               // a pulse: its level time (0: a step that stays)
  int out = 0;
  double stop = 0.0;
  double level = 0.0;      // the output's final value, whose crossings are counted
  double swing = 0.0;      // every point within 2 % of this (0: not checked)
};

// The exact state at the given times (ascending, from 0): the circuit's
// states, then the source's value and slope, stepped from time to time by
// the exponential of the augmented matrix, each source corner a time of its
// own.
std::vector<Vector> exact(const Resonator& z, const std::vector<double>& times) {
  const int n = z.n + 2;
  Matrix m{};
  for (int i = 0; i < z.n; ++i) {
    for (int j = 0; j < z.n; ++j) m[i][j] = z.a[i][j];
    m[i][z.n] = z.b[i];
  }
  m[z.n][z.n + 1] = 1.0;  // u' = slope
  std::vector<double> corners;
  if (z.rise > 0.0) {
    corners.push_back(z.rise);
    if (z.fall > 0.0) corners.insert(corners.end(), {z.rise + z.fall, 2.0 * z.rise + z.fall});
  }
  // The slope after each corner: rising, level, falling, level.
  const std::array<double, 4> slopes = {z.final / z.rise, 0.0, -z.final / z.rise, 0.0};
  Vector x = z.x0;
  x[z.n] = 0.0;
  x[z.n + 1] = z.rise > 0.0 ? slopes[0] : 0.0;
  std::size_t corner = 0;
  double t = 0.0;
  std::vector<Vector> result;
  // The exponential of the last interval, kept for the next one of the
  // same length (a grid's, up to the rounding of its times).
  double kept = 0.0;
  Matrix keptExp{};
  const auto step = [&](double dt) {
    if (!(std::fabs(dt - kept) <= 1e-9 * dt)) {
      kept = dt;
      keptExp = expm(m, dt, n);
    }
    x = apply(keptExp, x, n);
  };
  for (double target : times) {
    while (corner < corners.size() && corners[corner] <= target) {
      step(corners[corner] - t);
      t = corners[corner];
      ++corner;
      x[z.n + 1] = slopes[corner];
    }
    if (target > t) step(target - t);
    t = std::max(t, target);
    result.push_back(x);
  }
  return result;
}

// Series loop: C (precharged to 1 V) into R and L. States v(x), i(L).
Resonator seriesRlc(double q, double periods) {
  const double l = 10e-6, c = 1e-9;
  const double r = std::sqrt(l / c) / q;
  const double period = 2.0 * M_PI * std::sqrt(l * c);
  Resonator z;
  z.name = "series RLC, Q " + std::to_string(q);
  z.stop = periods * period;
  char text[512];
  std::snprintf(text, sizeof text,
                "series RLC\nc1 x 0 1n ic=1\nr1 x y %.12g\nl1 y 0 10u ic=0\n.tran %.6g %.12g uic\n.end\n", r,
                z.stop / 1000.0, z.stop);
  z.deck = text;
  z.vector = "x";
  z.n = 2;
  z.a[0][1] = -1.0 / c;  // C v' = -i
  z.a[1][0] = 1.0 / l;   // L i' = v - R i
  z.a[1][1] = -r / l;
  z.x0 = {1.0};
  z.swing = q <= 10.0 ? 1.0 : 0.0;
  return z;
}

// Parallel tank: L, C (precharged to 1 V) and R across one node.
Resonator parallelTank(double q, double periods) {
  const double l = 1e-6, c = 1e-9;
  const double r = q * std::sqrt(l / c);
  const double period = 2.0 * M_PI * std::sqrt(l * c);
  Resonator z;
  z.name = "parallel tank, Q " + std::to_string(q);
  z.stop = periods * period;
  char text[512];
  std::snprintf(text, sizeof text, "tank\nc1 t 0 1n ic=1\nl1 t 0 1u ic=0\nr1 t 0 %.12g\n.tran %.6g %.12g uic\n.end\n",
                r, z.stop / 1000.0, z.stop);
  z.deck = text;
  z.vector = "t";
  z.n = 2;
  z.a[0][0] = -1.0 / (r * c);  // C v' = -v / R - i
  z.a[0][1] = -1.0 / c;
  z.a[1][0] = 1.0 / l;  // L i' = v
  z.x0 = {1.0};
  return z;
}

// Two tanks (1 uH, 1 nF and 1.2 uH, 1 nF, each with 20 kohm) coupled by
// 100 pF; the first precharged. States v1, v2, i1, i2.
Resonator coupledTanks() {
  const double l1 = 1e-6, l2 = 1.2e-6, c1 = 1e-9, c2 = 1e-9, cc = 100e-12, r = 20e3;
  Resonator z;
  z.name = "coupled tanks";
  z.stop = 30.0 * 2.0 * M_PI * std::sqrt(l1 * c1);
  char text[512];
  std::snprintf(text, sizeof text,
                "coupled tanks\nc1 a 0 1n ic=1\nl1 a 0 1u ic=0\nr1 a 0 20k\nc2 b 0 1n ic=0\nl2 b 0 1.2u ic=0\n"
                "r2 b 0 20k\ncc a b 100p ic=1\n.tran %.6g %.12g uic\n.end\n",
                z.stop / 1000.0, z.stop);
  z.deck = text;
  z.vector = "a";
  z.n = 4;
  // [c1 + cc, -cc; -cc, c2 + cc] (v1', v2') = (-v1 / r - i1, -v2 / r - i2)
  const double m00 = c1 + cc, m01 = -cc, m10 = -cc, m11 = c2 + cc;
  const double det = m00 * m11 - m01 * m10;
  const double inv[2][2] = {{m11 / det, -m01 / det}, {-m10 / det, m00 / det}};
  for (int i = 0; i < 2; ++i) {
    z.a[i][0] = inv[i][0] * (-1.0 / r);
    z.a[i][1] = inv[i][1] * (-1.0 / r);
    z.a[i][2] = -inv[i][0];
    z.a[i][3] = -inv[i][1];
  }
  z.a[2][0] = 1.0 / l1;
  z.a[3][1] = 1.0 / l2;
  z.x0 = {1.0};
  return z;
}

// A crystal-like series branch (10 mH, 10 fF, 10 ohm: Q 10^5 alone) across
// 5 pF and 1 Mohm, its motional capacitance precharged to 1 V. States
// v (across 5 pF), v(Cm), i (branch, from the node through Rm, Lm, Cm).
Resonator crystal() {
  const double lm = 10e-3, cm = 10e-15, c0 = 5e-12, rp = 1e6, rm = 10.0;
  Resonator z;
  z.name = "crystal-like branch";
  const double series = 1.0 / (cm * c0 / (cm + c0));
  z.stop = 30.0 * 2.0 * M_PI / std::sqrt(series / lm);
  char text[512];
  std::snprintf(text, sizeof text,
                "crystal\nc0 p 0 5p ic=0\nrp p 0 1meg\nrm p m1 10\nlm m1 m2 10m ic=0\ncm m2 0 10f ic=1\n"
                ".tran %.6g %.12g uic\n.end\n",
                z.stop / 1000.0, z.stop);
  z.deck = text;
  z.vector = "lm#branch";
  z.n = 3;
  z.a[0][0] = -1.0 / (rp * c0);  // C0 v' = -v / Rp - i
  z.a[0][2] = -1.0 / c0;
  z.a[1][2] = 1.0 / cm;  // Cm vm' = i
  z.a[2][0] = 1.0 / lm;  // Lm i' = v - vm - Rm i
  z.a[2][1] = -1.0 / lm;
  z.a[2][2] = -rm / lm;
  z.x0 = {0.0, 1.0};
  z.out = 2;
  return z;
}

// A 1 V step (1 ns edge) into 10 ohm, 10 uH and 1 nF (Q 10), 16 periods.
// States v(C), i(L).
Resonator steppedRlc() {
  const double r = 10.0, l = 10e-6, c = 1e-9;
  Resonator z;
  z.name = "stepped RLC";
  z.stop = 10e-6;
  z.deck = "stepped RLC\nv1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in x 10\nl1 x y 10u\nc1 y 0 1n\n.tran 10n 10u\n.end\n";
  z.vector = "y";
  z.n = 2;
  z.a[0][1] = 1.0 / c;  // C v' = i
  z.a[1][0] = -1.0 / l;  // L i' = u - v - R i
  z.a[1][1] = -r / l;
  z.b = {0.0, 1.0 / l};
  z.rise = 1e-9;
  z.final = 1.0;
  z.level = 1.0;
  z.swing = 1.0;
  return z;
}

// A tank of 1 uH, 1 nF and 100 kohm (Q 3162) kicked by a 100 mA, 10 ns
// current pulse, 100 periods. States v, i(L).
Resonator kickedTank() {
  const double l = 1e-6, c = 1e-9, r = 1e5;
  Resonator z;
  z.name = "kicked tank";
  z.stop = 20e-6;
  z.deck = "kicked tank\ni1 0 t pulse(0 100m 0 1n 1n 10n 1)\nl1 t 0 1u\nc1 t 0 1n\nr1 t 0 100k\n.tran 20n 20u\n.end\n";
  z.vector = "t";
  z.n = 2;
  z.a[0][0] = -1.0 / (r * c);  // C v' = u - v / R - i
  z.a[0][1] = -1.0 / c;
  z.a[1][0] = 1.0 / l;  // L i' = v
  z.b = {1.0 / c, 0.0};
  z.rise = 1e-9;
  z.fall = 10e-9;
  z.final = 0.1;
  return z;
}

// Mean period between the first and the last upward crossing of `level`
// after `from`.
double meanPeriod(const std::vector<double>& t, const std::vector<double>& y, double level, double from) {
  std::vector<double> up;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const double a = y[k - 1] - level, b = y[k] - level;
    if (t[k - 1] >= from && a < 0.0 && b >= 0.0) up.push_back(t[k - 1] + (t[k] - t[k - 1]) * (-a) / (b - a));
  }
  if (up.size() < 2) return 0.0;
  return (up.back() - up.front()) / static_cast<double>(up.size() - 1);
}

struct Measured {
  int points = 0;
  double period = 0.0;         // the run's period over the exact one, less 1
  double lastPeak = 0.0;       // the run's largest swing over the last period and a half, over the exact one
  bool ringsToTheEnd = false;  // the exact response still rings at a tenth of its peak there
  double worst = 0.0;          // the largest distance of a point from the exact response
};

Measured measure(const Resonator& z, const std::string& options = "") {
  Measured m;
  std::string text = z.deck;
  if (!options.empty()) text.insert(text.find(".tran"), options + "\n");
  Deck d(text);
  EXPECT_EQ(d.run(), 0) << z.name << "\n" << d.log;
  const DataPlot* p = d.plot("TRAN");
  if (p == nullptr) {
    ADD_FAILURE() << z.name << ": no plot";
    return m;
  }
  const int n = p->plot_scale->sample_count;
  m.points = n;
  std::vector<double> t(n), y(n);
  for (int k = 0; k < n; ++k) {
    t[k] = vec_real(p->plot_scale, k);
    y[k] = Deck::real(p, z.vector, k);
  }
  const std::vector<Vector> atPoints = exact(z, t);
  // From the first time step: with uic the point at 0 is the start the
  // initial conditions are applied to.
  for (int k = 1; k < n; ++k) m.worst = std::max(m.worst, std::fabs(y[k] - atPoints[k][z.out]));
  // The exact response on a fine grid (at least 400 points a period), for
  // its peak and its own period.
  std::vector<double> tf;
  const int fine = 40000;
  for (int k = 0; k <= fine; ++k) tf.push_back(z.stop * k / fine);
  std::vector<double> yf;
  for (const Vector& x : exact(z, tf)) yf.push_back(x[z.out] - z.level);
  for (double& v : y) v -= z.level;
  // Past the sources' corners.
  const double from = 2.0 * z.rise + z.fall;
  double peak = 0.0;
  for (double v : yf) peak = std::max(peak, std::fabs(v));
  const double exactPeriod = meanPeriod(tf, yf, 0.0, from);
  m.period = meanPeriod(t, y, 0.0, from) / exactPeriod - 1.0;
  double runPeak = 0.0, exactPeak = 0.0;
  for (int k = 0; k < n; ++k)
    if (t[k] >= z.stop - 1.5 * exactPeriod) runPeak = std::max(runPeak, std::fabs(y[k]));
  for (std::size_t k = 0; k < tf.size(); ++k)
    if (tf[k] >= z.stop - 1.5 * exactPeriod) exactPeak = std::max(exactPeak, std::fabs(yf[k]));
  m.lastPeak = runPeak / exactPeak;
  m.ringsToTheEnd = exactPeak >= 0.1 * peak;
  return m;
}

// At the default settings every circuit rings at its exact period within
// 1 % and ends within 2 % of its exact amplitude where it still rings; where
// the ringing dies within the run, every point is within 2 % of its first
// swing.
TEST(TranResonance, DefaultSettingsFollowTheExactResponse) {
  const std::vector<Resonator> table = {
      seriesRlc(2.0, 6.0),         seriesRlc(10.0, 10.0),      seriesRlc(100.0, 10.0),
      seriesRlc(1e4, 30.0),        parallelTank(3162.0, 100.0), parallelTank(30.0, 10.0),
      coupledTanks(),              crystal(),                  steppedRlc(),
      kickedTank(),
  };
  for (const Resonator& z : table) {
    const Measured m = measure(z);
    SCOPED_TRACE(z.name);
    EXPECT_LE(std::fabs(m.period), 0.01) << m.points << " points";
    if (m.ringsToTheEnd) {
      EXPECT_NEAR(m.lastPeak, 1.0, 0.02) << m.points << " points";
    }
    if (z.swing > 0.0) {
      EXPECT_LE(m.worst, 0.02 * z.swing) << m.points << " points";
    }
  }
}

// Tighter tolerances give a truer period.
TEST(TranResonance, TolerancesTightenThePeriod) {
  const Resonator z = seriesRlc(100.0, 5.0);
  const Measured base = measure(z);
  const Measured tight = measure(z, ".options reltol=1e-4");
  const Measured trtol = measure(z, ".options trtol=1");
  EXPECT_LT(std::fabs(tight.period), 0.5 * std::fabs(base.period));
  EXPECT_LT(std::fabs(trtol.period), 0.5 * std::fabs(base.period));
}

}  // namespace
