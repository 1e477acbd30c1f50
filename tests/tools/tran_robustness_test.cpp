// Transients that used to creep or jump: a diode stack swept out of its
// stored charge, whose trapezoidal currents echoed from point to point; a
// bridge rectifier whose secondary floats on gigaohm ties, whose iterates
// wandered with the rounding of its equations; and the coupled lossy lines
// between a bipolar driver and a diode receiver that crept after both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// Three diodes in series (tt 0.75 ns, rs 909 ohm) fed through 100 ohm from
// a pulse that swings from 2.5 V to -1 V in 0.2 ns. Once the stack is swept
// out, the series current is a reverse current of picoamperes; a current of
// the size of the forward one flipping its sign at every point is the
// trapezoidal rule's echo of the step in which the charge vanished.
TEST(TransientRobustness, DiodeStackSweptOutCarriesNoEchoCurrent) {
  Deck d(
      "stack\nv1 in 0 pulse(2.5 -1 2n 0.2n 0.2n 5n 20n)\nr1 in 1 100\nd2 1 3 dst\nd3 3 2 dst\nd4 2 0 dst\n"
      ".model dst d(tt=0.75ns vj=0.6 rs=909 bv=10)\n.tran 0.1ns 40ns 0 0.1ns\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("TRAN");
  ASSERT_NE(p, nullptr);
  const int n = p->plot_scale->sample_count;
  ASSERT_GT(n, 100);
  std::vector<double> i(n);
  for (int k = 0; k < n; ++k) i[k] = (Deck::real(p, "in", k) - Deck::real(p, "1", k)) / 100.0;
  int flips = 0;
  for (int k = 2; k < n; ++k) {
    if (std::fabs(i[k - 1]) > 1e-5 && i[k - 2] * i[k - 1] < 0.0 && i[k - 1] * i[k] < 0.0) ++flips;
  }
  EXPECT_EQ(flips, 0);
  EXPECT_NEAR(vec_real(p->plot_scale, n - 1), 40e-9, 1e-15);
}

// The load voltage v = v(p) - v(n) of a full-wave bridge: 10 V at 50 Hz
// through two diodes (is 1e-12, n 1.5, rs 0.05) into 1000 uF beside 100 ohm.
// C dv/dt = I(|vin| - v) - v / R, where I(x) is the current at which two
// diodes in series drop x: x = 2 (n vt ln(1 + I / is) + I rs). The junction
// capacitances (50 pF against 1000 uF) and the ties (1 Mohm and up against
// 100 ohm) change it by far less than the tolerance. Classic fourth-order
// Runge-Kutta at 1 us steps, I by bisection on the diode equation.
class RectifierReference {
 public:
  explicit RectifierReference(double stop) : v_(static_cast<std::size_t>(stop / kH) + 2) {
    double v = 0.0;
    v_[0] = v;
    for (std::size_t k = 1; k < v_.size(); ++k) {
      const double t = (k - 1) * kH;
      const double k1 = slope(t, v);
      const double k2 = slope(t + kH / 2, v + kH / 2 * k1);
      const double k3 = slope(t + kH / 2, v + kH / 2 * k2);
      const double k4 = slope(t + kH, v + kH * k3);
      v += kH / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
      v_[k] = v;
    }
  }
  double at(double t) const {
    const double x = t / kH;
    const std::size_t k = std::min(static_cast<std::size_t>(x), v_.size() - 2);
    const double f = x - static_cast<double>(k);
    return v_[k] * (1 - f) + v_[k + 1] * f;
  }

 private:
  static constexpr double kH = 1e-6;
  static double pairCurrent(double x) {
    if (x <= 0.0) return 0.0;
    const double nvt = 1.5 * 0.025864186;  // n kT/q at 27 C
    double lo = 0.0, hi = x / (2 * 0.05);
    for (int k = 0; k < 200 && hi - lo > 1e-15 * hi; ++k) {
      const double mid = (lo + hi) / 2;
      const double drop = 2 * (nvt * std::log1p(mid / 1e-12) + mid * 0.05);
      (drop < x ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
  }
  static double slope(double t, double v) {
    const double vin = 10 * std::sin(2 * std::acos(-1.0) * 50 * t);
    return (pairCurrent(std::fabs(vin) - v) - v / 100.0) / 1000e-6;
  }
  std::vector<double> v_;
};

// The secondary (a, b) and the load (p, n) are tied to ground only by the
// two ties. From 1 Mohm to 1 Tohm every run reaches its stop time, its load
// voltage stays within 0.01 V of the reference and no node leaves the
// source's 10 V plus a diode drop. The whole 200 ms in optimised builds, the
// first 40 ms (two cycles, the charge and the first floating half-waves) in
// the others.
TEST(TransientRobustness, BridgeRectifierWithAFloatingSecondaryOverItsTies) {
#ifdef NDEBUG
  const double stop = 200e-3;
#else
  const double stop = 40e-3;
#endif
  const RectifierReference reference(stop);
  for (const char* tie : {"1meg", "100meg", "1g", "10g", "100g", "1t"}) {
    SCOPED_TRACE(tie);
    std::ostringstream deck;
    deck << "bridge\nvin a b sin(0 10 50)\nrgnd b 0 " << tie << "\nd1 a p dr\nd2 b p dr\nd3 n a dr\nd4 n b dr\n"
         << "rl p n 100\ncl p n 1000u\nrn n 0 " << tie << "\n.model dr d is=1e-12 rs=0.05 cjo=50p n=1.5\n"
         << ".tran 20u " << stop << " 0 20u\n.end\n";
    Deck d(deck.str());
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("TRAN");
    ASSERT_NE(p, nullptr);
    const int n = p->plot_scale->sample_count;
    ASSERT_GT(n, 100);
    EXPECT_NEAR(vec_real(p->plot_scale, n - 1), stop, 1e-9);
    double worst = 0.0, highest = 0.0;
    for (int k = 0; k < n; ++k) {
      const double t = vec_real(p->plot_scale, k);
      worst = std::max(worst, std::fabs(Deck::real(p, "p", k) - Deck::real(p, "n", k) - reference.at(t)));
      for (const char* node : {"a", "b", "p", "n"}) highest = std::max(highest, std::fabs(Deck::real(p, node, k)));
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(highest, 11.0);
  }
}

}  // namespace
