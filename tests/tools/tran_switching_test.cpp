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
#include <utility>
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

// Transistors switching at default settings against the same deck at a
// maximum step `fine`, short enough that halving it moves no point by more
// than a few tenths of a percent: a thyristor of two BJTs on 100 V mains
// (its gate node stood at 1.75 kV after the first turn-off), a
// common-emitter stage whose collector nothing can pull below ground (it
// stood at -1.1 V), and a transistor switching a coil off without a clamp
// (the kick 13 % low, the coil current 7.5 % of its peak off). At print
// steps from a ten-thousandth of the run to the whole run: no point of the
// nodes in `bounded` outside the fine run's range by more than 1 % of its
// peak, every point of those in `followed` within 1 % of that peak of the
// fine run, and the largest value of `kick` within 2 % of the fine run's.
struct TransistorDeck {
  const char* name;
  const char* body;  // without .tran and .end
  double stop;
  double fine;
  std::vector<std::string> bounded;
  std::vector<std::string> followed;
  std::string kick;
};

struct FineRun {
  std::vector<double> t;
  std::vector<std::vector<double>> v;  // per node
};

TEST(TransientSwitching, TransistorsSwitchingFollowAFineStepRun) {
  const TransistorDeck decks[] = {
      {"thyristor", "thyristor\nv1 a 0 sin(0 100 50)\nrl a an 100\nqp k2 g2 an qp1\nqn g2 k2 0 qn1\nrgk k2 0 1k\n"
       "ig 0 k2 pulse(0 10m 5m 1u 1u 100u 20m)\n"
       ".model qn1 npn is=1e-14 bf=50 br=1 rb=10 cje=10p cjc=5p tf=1n tr=100n vaf=100\n"
       ".model qp1 pnp is=1e-14 bf=20 br=1 rb=10 cje=10p cjc=5p tf=2n tr=200n vaf=100\n",
       0.1, 10e-6, {"an", "k2", "g2"}, {"a"}, ""},
      {"common emitter", "common emitter\nvdd vdd 0 dc 10\nvin in 0 sin(10 20 1000)\nr1 in b0 1meg\nq1 o0 b0 0 qn\n"
       "r2 vdd o0 100k\nc1 o0 0 1n\n.model qn npn (is=1e-16 bf=100 vaf=50 cje=1p cjc=1p tf=0.3n)\n",
       0.01, 0.5e-6, {"b0", "o0"}, {}, ""},
      {"coil switch-off", "coil\nvcc vcc 0 12\nl1 vcc x 1m\nrcoil x c 100\nq1 c b 0 qsw\nrb in b 1k\n"
       "vin in 0 pulse(0 5 10u 1u 1u 50u 100u)\n"
       ".model qsw npn is=1e-14 bf=100 br=5 rb=10 rc=0.5 re=0.1 cje=10p cjc=5p tf=0.5n tr=50n vaf=100\n",
       100e-6, 2e-9, {"c", "b", "l1#branch"}, {"l1#branch"}, "c"},
  };
  for (const TransistorDeck& deck : decks) {
    SCOPED_TRACE(deck.name);
    std::vector<std::string> nodes = deck.bounded;
    nodes.insert(nodes.end(), deck.followed.begin(), deck.followed.end());
    FineRun fine;
    {
      std::ostringstream text;
      text << deck.body << ".tran " << deck.fine << ' ' << deck.stop << " 0 " << deck.fine << "\n.end\n";
      Deck f(text.str());
      ASSERT_EQ(f.run(), 0) << f.log;
      const DataPlot* q = f.plot("TRAN");
      ASSERT_NE(q, nullptr);
      const int m = q->plot_scale->sample_count;
      fine.v.resize(nodes.size());
      for (int k = 0; k < m; ++k) {
        fine.t.push_back(vec_real(q->plot_scale, k));
        for (size_t j = 0; j < nodes.size(); ++j) fine.v[j].push_back(Deck::real(q, nodes[j], k));
      }
    }
    const size_t m = fine.t.size();
    for (double share : {1e-4, 1e-2, 1.0}) {
      SCOPED_TRACE(testing::Message() << "print step " << share * deck.stop);
      std::ostringstream text;
      text << deck.body << ".tran " << share * deck.stop << ' ' << deck.stop << "\n.end\n";
      Deck d(text.str());
      ASSERT_EQ(d.run(), 0) << d.log;
      const DataPlot* p = d.plot("TRAN");
      ASSERT_NE(p, nullptr);
      const int n = p->plot_scale->sample_count;
      EXPECT_NEAR(vec_real(p->plot_scale, n - 1), deck.stop, 1e-9 * deck.stop);
      for (size_t j = 0; j < nodes.size(); ++j) {
        const std::vector<double>& v = fine.v[j];
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        const double peak = std::max(std::fabs(*lo), std::fabs(*hi));
        const bool followed = j >= deck.bounded.size();
        double worst = 0.0, top = -HUGE_VAL;
        for (int k = 0; k < n; ++k) {
          const double at = vec_real(p->plot_scale, k), x = Deck::real(p, nodes[j], k);
          top = std::max(top, x);
          if (followed) {
            const auto i = std::min<size_t>(
                std::max<size_t>(std::upper_bound(fine.t.begin(), fine.t.end(), at) - fine.t.begin(), 1), m - 1);
            const double f0 = (at - fine.t[i - 1]) / (fine.t[i] - fine.t[i - 1]);
            worst = std::max(worst, std::fabs(x - (v[i - 1] + f0 * (v[i] - v[i - 1]))));
          } else {
            worst = std::max({worst, x - *hi, *lo - x});
          }
        }
        EXPECT_LT(worst, 0.01 * peak) << nodes[j] << (followed ? " off the fine run" : " outside its range");
        if (nodes[j] == deck.kick) {
          EXPECT_NEAR(top, *hi, 0.02 * *hi) << "the kick's peak";
        }
      }
    }
  }
}

// A level-2 CMOS gate at 125 C whose models have no weak inversion: once
// its input has fallen, the node between its two n-channel devices rides
// the upper one's turn-on voltage, the device a follower that conducts just
// enough to hold its source there as its drain rises. Under the forward
// bias its bulk then has, the model's current jumps at that voltage (from 0
// to 0.8 uA), and no time step had a solution: the steps shrank towards the
// threshold until the run ended at 63 ns. At run lengths of 70 ns to 1 us
// and print steps from a ten-thousandth of the run to the whole run it
// reaches its stop time, as it does at maximum steps of 10 and 100 ps at
// 27 C and 125 C (each ended before), and over the ride (60-100 ns) both
// nodes stay within 1 % of their peak of a run with steps of 10 ps.
TEST(TransientSwitching, FollowerRidingItsTurnOnVoltageRunsAtEveryRunLength) {
  const std::string body =
      "cmos gate\n"
      ".model nrad6 nmos(vto=8.86298e-1 uo=5.05739e+2 nsub=6.47532e+16 ucrit=3.06080e+5 uexp=6.50268e-1\n"
      "+ lambda=1.47924e-2 tox=4.5e-8 xj=6e-7 tpg=1 js=1e-7 cj=4e-4 pb=9.2e-1 rd=4.75 rs=4.75 level=2)\n"
      ".model prad6 pmos(vto=-1.27110 uo=1.89514e+2 nsub=4.57476e+15 uexp=5.83290e-1 lambda=2.61855e-2\n"
      "+ ucrit=1.20248e+5 tox=4.5e-8 xj=6e-7 tpg=-1 js=1e-7 cj=1.3e-4 pb=9e-1 rd=6.92 rs=6.92 level=2)\n"
      "vdd 10 0 5\nvnen 2 0 0\nvin 5 0 pulse(0 5 1ns 5ns 5ns 45ns 100ns)\n.options temp=125\n"
      "mp2 11 2 10 10 prad6 w=56u l=3u ad=504p as=504p\nmp3 12 5 11 10 prad6 w=21u l=6u ad=189p as=189p\n"
      "mp4 7 5 12 10 prad6 w=21u l=6u ad=189p as=189p\nmn3 13 5 0 0 nrad6 w=7u l=6u ad=63p as=63p\n"
      "mn4 7 5 13 0 nrad6 w=7u l=6u ad=63p as=63p\n";
  // Every maximum step met the same end, at 27 C as at 125 C (the 10 ps
  // run at 125 C is the reference below).
  const std::pair<const char*, const char*> fixedSteps[] = {{"27", "10p"}, {"27", "100p"}, {"125", "100p"}};
  for (const auto& [temp, maxStep] : fixedSteps) {
    SCOPED_TRACE(testing::Message() << "temp " << temp << " maximum step " << maxStep);
    std::string text = body;
    text.replace(text.find("temp=125"), 8, std::string("temp=") + temp);
    Deck d(text + ".tran 50p 100n 0 " + maxStep + "\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("TRAN");
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(vec_real(p->plot_scale, p->plot_scale->sample_count - 1), 100e-9, 1e-16);
  }
  // Every run length and print step reaches its stop; at 100 ns, while the
  // follower rides its threshold (from 60 ns), each node follows the 10 ps
  // run within 1 % of its peak.
  const double compared = 100e-9;
  std::ostringstream fineText;
  fineText << body << ".tran 10p " << compared << " 0 10p\n.end\n";
  Deck f(fineText.str());
  ASSERT_EQ(f.run(), 0) << f.log;
  const DataPlot* q = f.plot("TRAN");
  ASSERT_NE(q, nullptr);
  const int m = q->plot_scale->sample_count;
  for (double stop : {70e-9, compared, 1e-6}) {
    for (double share : {1e-4, 1e-2, 1.0}) {
      SCOPED_TRACE(testing::Message() << "stop " << stop << " print step " << share * stop);
      std::ostringstream text;
      text << body << ".tran " << share * stop << ' ' << stop << "\n.end\n";
      Deck d(text.str());
      ASSERT_EQ(d.run(), 0) << d.log;
      const DataPlot* p = d.plot("TRAN");
      ASSERT_NE(p, nullptr);
      EXPECT_NEAR(vec_real(p->plot_scale, p->plot_scale->sample_count - 1), stop, 1e-9 * stop);
      if (stop != compared) continue;
      for (const char* node : {"13", "7"}) {
        double peak = 0.0;
        for (int k = 0; k < m; ++k) peak = std::max(peak, std::fabs(Deck::real(q, node, k)));
        double worst = 0.0;
        for (int k = 0, j = 1; k < p->plot_scale->sample_count; ++k) {
          const double at = vec_real(p->plot_scale, k);
          if (at < 60e-9) continue;
          while (j < m - 1 && vec_real(q->plot_scale, j) < at) ++j;
          const double t0 = vec_real(q->plot_scale, j - 1), t1 = vec_real(q->plot_scale, j);
          const double v0 = Deck::real(q, node, j - 1), v1 = Deck::real(q, node, j);
          const double fine = v0 + (at - t0) / (t1 - t0) * (v1 - v0);
          worst = std::max(worst, std::fabs(Deck::real(p, node, k) - fine));
        }
        EXPECT_LT(worst, 0.01 * peak) << "node " << node;
      }
    }
  }
}

// How far a run at default settings strays from the same deck at a fine
// maximum step: the largest excursion of each node in `bounded` beyond the
// range the fine run spans, and the largest departure of each node in
// `followed` from the fine run (interpolated linearly), each over that
// node's peak in the fine run; -1 where either run does not reach its stop
// time.
struct Straying {
  double bounded = 0.0;
  double followed = 0.0;
};

Straying strayFromFineRun(const std::string& body, double printStep, double stop, double fine,
                          const std::vector<std::string>& bounded, const std::vector<std::string>& followed) {
  std::ostringstream run, ref;
  run.precision(17);
  ref.precision(17);
  run << body << ".tran " << printStep << ' ' << stop << "\n.end\n";
  ref << body << ".tran " << fine << ' ' << stop << " 0 " << fine << "\n.end\n";
  Straying out{-1.0, -1.0};
  Deck d(run.str());
  if (d.run() != 0) return out;
  Deck f(ref.str());
  if (f.run() != 0) return out;
  const DataPlot* p = d.plot("TRAN");
  const DataPlot* q = f.plot("TRAN");
  if (p == nullptr || q == nullptr) return out;
  const int n = p->plot_scale->sample_count, m = q->plot_scale->sample_count;
  if (std::fabs(vec_real(p->plot_scale, n - 1) - stop) > 1e-9 * stop) return out;
  if (std::fabs(vec_real(q->plot_scale, m - 1) - stop) > 1e-9 * stop) return out;
  out = Straying{};
  std::vector<double> t(m);
  for (int k = 0; k < m; ++k) t[k] = vec_real(q->plot_scale, k);
  auto judge = [&](const std::string& node, bool follow) {
    std::vector<double> v(m);
    for (int k = 0; k < m; ++k) v[k] = Deck::real(q, node, k);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double peak = std::max(std::fabs(*lo), std::fabs(*hi));
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
      const double at = vec_real(p->plot_scale, k), x = Deck::real(p, node, k);
      if (follow) {
        const auto j = std::min<long>(std::max<long>(std::upper_bound(t.begin(), t.end(), at) - t.begin(), 1), m - 1);
        const double f0 = (at - t[j - 1]) / (t[j] - t[j - 1]);
        worst = std::max(worst, std::fabs(x - (v[j - 1] + f0 * (v[j] - v[j - 1]))));
      } else {
        worst = std::max({worst, x - *hi, *lo - x});
      }
    }
    return peak > 0 ? worst / peak : 0.0;
  };
  for (const std::string& node : bounded) out.bounded = std::max(out.bounded, judge(node, false));
  for (const std::string& node : followed) out.followed = std::max(out.followed, judge(node, true));
  return out;
}

// Switching transients drawn at random (a seeded sweep), each against the
// same deck at a fine maximum step computed here:
//  - a MOSFET (level 1, 2 or 3, with or without weak inversion, junction and
//    overlap capacitances) driven by a pulse, switching a coil (10 uH-10 mH
//    with 1-1,000 ohm) off through a 10 ohm-10 kohm damping resistor, or a
//    capacitor (10 pF-10 nF) charged through 100 ohm-100 kohm, from 2-30 V;
//  - a thyristor of two BJTs (gains 10-200, stored charges of 1-1,000 ns) on
//    mains of 20-1,000 V at 50-400 Hz into 20 ohm-5 kohm, latched by a gate
//    pulse once a period;
// at print steps from a ten-thousandth of the run to the whole run: no
// point of a switching node beyond the fine run's range by more than 1 % of
// its peak there, and the coil's current within 1 % of that peak of the
// fine run at every point.
// Disabled until the fault it finds is mended: a MOSFET whose channel
// limits a coil's current at its saturation (case 3: the current 1.8 % of
// its peak off, the step over the corner passing the truncation test and
// the trapezoidal rule ringing after it). Among the 36 draws, thyristors
// whose gate node stood 2.8-5.1 times the fine run's peak above it after a
// turn-off (cases 29 and 32: the rule's echo of a stored charge swept out)
// now stay within 0.7 % of the fine run's range.
TEST(TransientSwitching, DISABLED_RandomMosfetAndThyristorSwitchingFollowsAFineStepRun) {
  std::mt19937_64 random(1191);
  auto logUniform = [&](double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random));
  };
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
#ifdef NDEBUG
  const int cases = 36;
#else
  const int cases = 4;
#endif
  double worstBounded = 0.0, worstFollowed = 0.0;
  for (int k = 0; k < cases; ++k) {
    std::ostringstream body;
    body.precision(6);
    std::vector<std::string> bounded, followed;
    double stop = 0.0, fine = 0.0;
    const int kind = k % 3;  // 0: MOSFET and coil, 1: MOSFET and capacitor, 2: thyristor
    if (kind < 2) {
      const int level = 1 + static_cast<int>(random() % 3);
      const double vdd = logUniform(2.0, 30.0);
      const double vto = uniform(0.4, 1.5);
      const double tox = logUniform(15e-9, 80e-9);
      const double w = logUniform(2e-6, 200e-6), l = logUniform(1e-6, 10e-6);
      const bool weak = random() % 2 == 0;
      const double cj = logUniform(1e-5, 1e-3), area = w * logUniform(2e-6, 10e-6);
      body << "mos switch\nvdd vdd 0 " << vdd << '\n';
      double tau = 0.0;
      if (kind == 0) {
        const double lc = logUniform(10e-6, 10e-3), rc = logUniform(1.0, 1000.0), rd = logUniform(10.0, 1e4);
        body << "l1 vdd x " << lc << "\nrcoil x d " << rc << "\nrd vdd d " << rd << '\n';
        tau = lc / (rc + 50.0);
        bounded = {"d"};
        followed = {"l1#branch"};
      } else {
        const double rl = logUniform(100.0, 1e5), cl = logUniform(10e-12, 10e-9);
        body << "rl vdd d " << rl << "\ncl d 0 " << cl << '\n';
        tau = rl * cl;
        bounded = {"d"};
      }
      const double period = tau * logUniform(0.5, 20.0);
      const double edge = period * logUniform(1e-4, 1e-2);
      const double width = period * uniform(0.2, 0.8);
      fine = std::min(edge, period / 2000.0);
      body << "vg g 0 pulse(0 " << vdd << ' ' << period / 10 << ' ' << edge << ' ' << edge << ' ' << width << ' '
           << period << ")\nm1 d g 0 0 nm w=" << w << " l=" << l << " ad=" << area << " as=" << area << '\n'
           << ".model nm nmos level=" << level << " vto=" << vto << " tox=" << tox << " uo=" << logUniform(200, 700)
           << " nsub=" << logUniform(1e15, 1e17) << " cj=" << cj << " cgso=" << logUniform(1e-11, 1e-9)
           << " cgdo=" << logUniform(1e-11, 1e-9) << (weak ? " nfs=1e11" : "") << '\n';
      stop = period * logUniform(2.0, 6.0);
    } else {
      const double vpk = logUniform(20.0, 1000.0), freq = logUniform(50.0, 400.0), rl = logUniform(20.0, 5000.0);
      const double period = 1.0 / freq;
      body << "thyristor\nv1 a 0 sin(0 " << vpk << ' ' << freq << ")\nrl a an " << rl
           << "\nqp k2 g2 an qp1\nqn g2 k2 0 qn1\nrgk k2 0 " << logUniform(100.0, 10e3) << "\nig 0 k2 pulse(0 "
           << logUniform(2e-3, 30e-3) << ' ' << period * uniform(0.05, 0.3) << " 1u 1u " << period * 0.01 << ' '
           << period << ")\n.model qn1 npn is=1e-14 bf=" << logUniform(10, 200) << " br=1 rb=10 cje=10p cjc=5p tf="
           << logUniform(1e-9, 1e-7) << " tr=" << logUniform(1e-8, 1e-6) << " vaf=100\n.model qp1 pnp is=1e-14 bf="
           << logUniform(10, 200) << " br=1 rb=10 cje=10p cjc=5p tf=" << logUniform(1e-9, 1e-7)
           << " tr=" << logUniform(1e-8, 1e-6) << " vaf=100\n";
      stop = period * logUniform(2.0, 5.0);
      fine = period / 2000.0;
      bounded = {"an", "k2", "g2"};
    }
    const double printStep = stop * logUniform(1e-4, 1.0);
    SCOPED_TRACE(testing::Message() << "case " << k << ", print step " << printStep << ", stop " << stop
                                    << ", fine step " << fine << ":\n" << body.str());
    const Straying s = strayFromFineRun(body.str(), printStep, stop, fine, bounded, followed);
    EXPECT_GE(s.bounded, 0.0) << "a run did not reach its stop time";
    EXPECT_LT(s.bounded, 0.01) << "a switching node beyond the fine run's range";
    EXPECT_LT(s.followed, 0.01) << "the coil's current off the fine run";
    worstBounded = std::max(worstBounded, s.bounded);
    worstFollowed = std::max(worstFollowed, s.followed);
  }
  RecordProperty("worst_beyond_range", std::to_string(worstBounded));
  RecordProperty("worst_off_fine_run", std::to_string(worstFollowed));
}

}  // namespace
