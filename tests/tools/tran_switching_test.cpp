// Switched inductor currents at default settings: a switch that opens an
// inductor's current into a diode of a few femtofarads (the junction swings
// through volts in femtoseconds, far within the minimum step) and closes
// again. Every run reaches its stop time whatever its length, and the
// inductor current stays within 1 % of its peak of the exact response,
// worked out in the test from the circuit's own equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// v supply, switch (ron 1 ohm, roff 1e12) to node x, diode from ground to
// x (is, n 1, cjo, no series resistance), l from x to out, r from out to
// ground, a damping resistor rd across the diode. The switch's control
// falls from 1 V to 0 in 1 ns at `off` and rises back after `width` (1 ns
// edges), once a period; vt 0.5 V and vh 0.1 V turn it off at 0.4 V and on
// at 0.6 V, 0.6 ns into either edge.
struct Chopper {
  double v = 12.0;
  double l = 47e-6;
  double r = 5.0;
  double is = 1e-12;
  double cjo = 1e-14;
  double rd = 1e5;
  double off = 12.5e-6;
  double width = 1.0;  // opened once, in the runs of the table
  double period = 2.0;

  std::string deck(double printStep, double stop) const {
    std::ostringstream s;
    s.precision(10);
    s << "chopper\nv1 in 0 " << v << "\nvc ctrl 0 pulse(1 0 " << off << " 1n 1n " << width << ' ' << period
      << ")\ns1 in x ctrl 0 sw1\nd1 0 x dsw\nrd x 0 " << rd << "\nl1 x out " << l << "\nr1 out 0 " << r
      << "\n.model sw1 sw(vt=0.5 vh=0.1 ron=1 roff=1e12)\n.model dsw d(is=" << is << " cjo=" << cjo
      << ")\n.tran " << printStep << ' ' << stop << "\n.end\n";
    return s.str();
  }
};

// The inductor current of a Chopper: L di/dt = v - (1 + r) i while the
// switch conducts (the diode then blocks v less a volt or two), and
// -(r i + n vt ln(1 + i / is)) once it opens, until the current reaches
// zero, where the diode blocks and the current stays at zero (the junction's
// capacitance and the damping resistor move it by microamperes); from the
// operating point, with the switch closed. Classic
// fourth-order Runge-Kutta on a grid that has every switching instant as a
// point, h a thousandth of the shortest time constant.
class ChopperCurrent {
 public:
  ChopperCurrent(const Chopper& c, double stop) : c_(c) {
    std::vector<double> edges;
    for (double start = 0.0; start < stop; start += c.period) {
      edges.push_back(start + c.off + 0.6e-9);
      edges.push_back(start + c.off + 1e-9 + c.width + 0.6e-9);
    }
    edges.push_back(stop);
    const double tau = c.l / (c.r + 1.0 + c.v / 0.7);
    const double h = std::min(tau, c.period) / 1000.0;
    double t = 0.0, i = c.v / (1.0 + c.r);  // the operating point, switch closed
    bool on = true;
    t_.push_back(t);
    i_.push_back(i);
    for (double edge : edges) {
      edge = std::min(edge, stop);
      while (t < edge) {
        if (!on && i == 0.0) {  // blocked: the current stays at zero until the switch closes
          t = edge;
          t_.push_back(t);
          i_.push_back(i);
          break;
        }
        const double step = std::min(h, edge - t);
        const double k1 = slope(on, i), k2 = slope(on, i + step / 2 * k1);
        const double k3 = slope(on, i + step / 2 * k2), k4 = slope(on, i + step * k3);
        i = std::max(i + step / 6 * (k1 + 2 * k2 + 2 * k3 + k4), on ? -1.0 : 0.0);
        t += step;
        t_.push_back(t);
        i_.push_back(i);
      }
      on = !on;
    }
    for (double x : i_) peak_ = std::max(peak_, std::fabs(x));
  }
  double at(double t) const {
    const auto k = std::upper_bound(t_.begin(), t_.end(), t) - t_.begin();
    if (k <= 0) return i_.front();
    if (k >= static_cast<long>(t_.size())) return i_.back();
    const double f = (t - t_[k - 1]) / (t_[k] - t_[k - 1]);
    return i_[k - 1] + f * (i_[k] - i_[k - 1]);
  }
  double peak() const { return peak_; }

 private:
  double slope(bool on, double i) const {
    if (on) return (c_.v - (1.0 + c_.r) * i) / c_.l;
    if (i <= 0.0) return 0.0;
    const double vt = 0.025864186;  // kT/q at 27 C
    return -(c_.r * i + vt * std::log1p(i / c_.is)) / c_.l;
  }
  Chopper c_;
  std::vector<double> t_, i_;
  double peak_ = 0.0;
};

struct Outcome {
  bool ran = false;
  double worst = 0.0;  // the largest departure of the inductor current, over its peak
  int points = 0;
};

Outcome runChopper(const Chopper& c, double printStep, double stop) {
  Outcome o;
  Deck d(c.deck(printStep, stop));
  const int rc = d.run();
  EXPECT_EQ(rc, 0) << d.log;
  const DataPlot* p = d.plot("TRAN");
  if (rc != 0 || p == nullptr) return o;
  const int n = p->plot_scale->sample_count;
  o.points = n;
  o.ran = n > 1 && std::fabs(vec_real(p->plot_scale, n - 1) - stop) <= 1e-9 * stop;
  const ChopperCurrent exact(c, stop);
  for (int k = 0; k < n; ++k) {
    const double t = vec_real(p->plot_scale, k);
    const double i = Deck::real(p, "l1#branch", k);
    o.worst = std::max(o.worst, std::fabs(i - exact.at(t)) / exact.peak());
  }
  return o;
}

// The deck that ran to its minimum step at the first switch-off: 2.4 A
// into a junction of 10 fF. At every run length (the default maximum step a
// fiftieth of it) and at print steps from a ten-thousandth of the run to
// the whole run.
TEST(TransientSwitching, SwitchOffIntoATinyJunctionRunsAtEveryRunLength) {
  const Chopper c;
  for (double stop : {1e-3, 5e-3, 20e-3, 100e-3}) {
    for (double share : {1e-4, 1e-2, 1.0}) {
      SCOPED_TRACE(testing::Message() << "stop " << stop << " print step " << share * stop);
      const Outcome o = runChopper(c, share * stop, stop);
      EXPECT_TRUE(o.ran);
      EXPECT_LT(o.worst, 0.01);
    }
  }
}

// Choppers drawn at random (a seeded sweep): supply 2-100 V, inductor
// 10 uH-10 mH, load 0.5-50 ohm, junctions of 1 fF to 100 pF and saturation
// currents of 1e-15 to 1e-9 A, duty cycles 10-90 %, periods from a tenth
// to ten times the inductor's time constant, runs of 3-30 periods at print
// steps from a ten-thousandth of the run to the whole run.
TEST(TransientSwitching, RandomChoppersFollowTheirExactCurrent) {
  std::mt19937_64 random(119);
  auto logUniform = [&](double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random));
  };
#ifdef NDEBUG
  const int cases = 24;
#else
  const int cases = 8;
#endif
  double worst = 0.0;
  for (int k = 0; k < cases; ++k) {
    Chopper c;
    c.v = logUniform(2.0, 100.0);
    c.l = logUniform(10e-6, 10e-3);
    c.r = logUniform(0.5, 50.0);
    c.cjo = logUniform(1e-15, 1e-10);
    c.is = logUniform(1e-15, 1e-9);
    c.period = c.l / (1.0 + c.r) * logUniform(0.1, 10.0);
    c.width = c.period * std::uniform_real_distribution<double>(0.1, 0.9)(random);
    c.off = c.period - c.width;
    const double stop = c.period * logUniform(3.0, 30.0);
    const double printStep = stop * logUniform(1e-4, 1.0);
    SCOPED_TRACE(testing::Message() << "case " << k << ": " << c.deck(printStep, stop));
    const Outcome o = runChopper(c, printStep, stop);
    EXPECT_TRUE(o.ran);
    EXPECT_LT(o.worst, 0.01);
    worst = std::max(worst, o.worst);
  }
  RecordProperty("worst_share", std::to_string(worst));
}

// The largest departure of node `node` over the run at print step
// printStep from the same deck with a maximum step of a two-thousandth of a
// 50 Hz period, over that run's peak; -1 where either does not reach its
// stop time.
double offFineRun(const std::string& body, const std::string& node, double printStep, double stop) {
  std::ostringstream run, fine;
  run << body << ".tran " << printStep << ' ' << stop << "\n.end\n";
  fine << body << ".tran 10u " << stop << " 0 10u\n.end\n";
  // The fine run's deck is read after the first has run: each deck's plots
  // are those made since it was read, the oldest first.
  Deck d(run.str());
  if (d.run() != 0) return -1.0;
  Deck f(fine.str());
  if (f.run() != 0) return -1.0;
  const DataPlot* p = d.plot("TRAN");
  const DataPlot* q = f.plot("TRAN");
  if (p == nullptr || q == nullptr) return -1.0;
  const int n = p->plot_scale->sample_count, m = q->plot_scale->sample_count;
  if (std::fabs(vec_real(p->plot_scale, n - 1) - stop) > 1e-9 * stop) return -1.0;
  std::vector<double> t(m), v(m);
  double peak = 0.0;
  for (int k = 0; k < m; ++k) {
    t[k] = vec_real(q->plot_scale, k);
    v[k] = Deck::real(q, node, k);
    peak = std::max(peak, std::fabs(v[k]));
  }
  double worst = 0.0;
  for (int k = 0; k < n; ++k) {
    const double at = vec_real(p->plot_scale, k);
    const auto j = std::min<long>(std::max<long>(std::upper_bound(t.begin(), t.end(), at) - t.begin(), 1), m - 1);
    const double f0 = (at - t[j - 1]) / (t[j] - t[j - 1]);
    worst = std::max(worst, std::fabs(Deck::real(p, node, k) - (v[j - 1] + f0 * (v[j] - v[j - 1]))));
  }
  return worst / peak;
}

// A clamp that leaves breakdown at every cycle: 15 V at 50 Hz through 470
// ohm into a 5.1 V breakdown diode beside 100 nF and 10 k. Its release from
// breakdown is located as a turn-off is; at print steps from a
// ten-thousandth of the run to the whole run the clamped node stays within
// 1 % of its peak of a run with steps of 10 us.
TEST(TransientSwitching, ZenerClampLeavingBreakdownFollowsAFineStepRun) {
  const std::string body =
      "clamp\nv1 in 0 sin(0 15 50)\nr1 in z 470\ndz 0 z dzen\ncz z 0 100n\nrl z 0 10k\n"
      ".model dzen d is=1e-14 rs=2 n=1 bv=5.1 ibv=1m cjo=100p\n";
  const double stop = 0.1;
  for (double share : {1e-4, 1e-2, 1.0}) {
    SCOPED_TRACE(testing::Message() << "print step " << share * stop);
    const double off = offFineRun(body, "z", share * stop, stop);
    EXPECT_GE(off, 0.0);
    EXPECT_LT(off, 0.01);
  }
}

}  // namespace
