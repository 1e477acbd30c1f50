// Transient runs are ended early only by what no correct solution can do:
// a run whose voltages outgrow every finite number ends on its own, while
// circuits that legitimately reach hundreds of megavolts run to the end and
// follow their closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "kernel/errors.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// A negative conductance of -1 mS beside c1 = 1 pF: once the pulse kicks it,
// v(x) grows as exp(t / 1 ns) without bound (the integration's own growth
// outpaces it). The run follows it until its values near the largest double
// (1e293 V some 300 ns after the kick) and then ends on its own with a step
// too small, keeping its points, long before its stop time.
TEST(TransientDivergence, RunawayNodeEndsOnItsOwnBeyondEveryFiniteValue) {
  Deck d("runaway\nvs in 0 dc 0 pulse(0 1 1n 1n 1n 1n 100n)\nr1 in x 1k\ng1 x 0 x 0 -2m\nc1 x 0 1p\n"
         ".tran 0.1n 10u\n.end\n");
  EXPECT_EQ(d.run(), ERR_TIMESTEP) << d.log;
  const DataPlot* p = d.plot("TRAN");
  ASSERT_NE(p, nullptr);
  const DataVector* x = Deck::vector(p, "x");
  ASSERT_NE(x, nullptr);
  const int n = x->sample_count;
  ASSERT_GE(n, 2);
  EXPECT_GT(std::fabs(vec_real(x, n - 2)), 1e250);
  EXPECT_LT(vec_real(p->plot_scale, n - 1), 1e-6);
}

// The circuits run to their stop time, and every point follows the closed
// form of its node (volts at time t, from the run's own plot).
TEST(TransientDivergence, HundredsOfMegavoltsRunToTheEndOnTheirClosedForms) {
  const struct {
    const char* deck;
    const char* node;
    double stop;
    std::function<double(const DataPlot*, int)> expected;
  } kCases[] = {
      // v(2) = sinh(v(1)), v(1) a ramp to 20 V: 2.4258e8 V at the end.
      {"sinh\nvs 1 0 dc 0 pwl(0 0 20 20)\nr1 1 0 1\na2 2 0 v = sinh(v(1))\nr2 2 0 1\n.tran 0.1 20\n.end\n", "2",
       20.0, [](const DataPlot* p, int i) { return std::sinh(Deck::real(p, "1", i)); }},
      // An ideal gain of 1e7 on a 0-1 V ramp.
      {"gain\nvs in 0 pwl(0 0 1u 1)\ne1 out 0 in 0 1e7\nrl out 0 1meg\n.tran 10n 1u\n.end\n", "out", 1e-6,
       [](const DataPlot* p, int i) { return 1e7 * Deck::real(p, "in", i); }},
      // A 0-1 A current ramp into 10 Mohm, no voltage source at all.
      {"ramp\ni1 0 n pwl(0 0 1m 1)\nr1 n 0 10meg\n.tran 10u 1m\n.end\n", "n", 1e-3,
       [](const DataPlot* p, int i) { return 1e7 * vec_real(p->plot_scale, i) / 1e-3; }},
      // 1 A into 1 pF beside a 1 V source: I t / C, 1e7 V at 10 us.
      {"charge\ni1 0 n dc 1\nc1 n 0 1p\nv1 x 0 1\nr1 x 0 1k\n.tran 100n 10u uic\n.end\n", "n", 1e-5,
       [](const DataPlot* p, int i) { return vec_real(p->plot_scale, i) / 1e-12; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.deck);
    Deck d(c.deck);
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("TRAN");
    ASSERT_NE(p, nullptr);
    const DataVector* v = Deck::vector(p, c.node);
    ASSERT_NE(v, nullptr);
    ASSERT_GT(v->sample_count, 10);
    EXPECT_NEAR(vec_real(p->plot_scale, v->sample_count - 1), c.stop, 1e-9 * c.stop);
    for (int i = 0; i < v->sample_count; ++i) {
      const double want = c.expected(p, i);
      ASSERT_NEAR(vec_real(v, i), want, 1e-3 * std::fabs(want) + 1e-9) << "sample " << i;
    }
  }
}

// An inductive kick: 1 H carrying 12 V / 0.101 ohm = 118.8 A through a switch
// of 1 mohm, which opens at 1 us into 300 kohm. The switch then sees the
// current times 300k, 3.56e7 V, decaying with L / (R + roff) = 3.33 us
// towards 12 V.
TEST(TransientDivergence, InductiveKickFollowsTheExponential) {
  Deck d("kick\nvb a 0 12\nr1 a b 0.1\nl1 b c 1 ic=118.811881188\ns1 c 0 ctl 0 swm\n"
         "vc ctl 0 pwl(0 1 1u 1 1.001u 0)\n.model swm sw ron=1m roff=300k vt=0.5 vh=0\n"
         ".tran 10n 5u uic\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("TRAN");
  ASSERT_NE(p, nullptr);
  const DataVector* v = Deck::vector(p, "c");
  ASSERT_NE(v, nullptr);
  const int n = v->sample_count;
  int top = 0;
  for (int i = 0; i < n; ++i)
    if (vec_real(v, i) > vec_real(v, top)) top = i;
  const double roff = 3e5, total = 0.1 + roff, tau = 1.0 / total, steady = 12.0 / total;
  EXPECT_NEAR(vec_real(v, top), 12.0 / 0.101 * roff, 1e-3 * 3.56e7);
  // From the first open point on, the current follows the exponential.
  const double t0 = vec_real(p->plot_scale, top), i0 = vec_real(v, top) / roff;
  for (int i = top; i < n; ++i) {
    const double t = vec_real(p->plot_scale, i);
    const double want = roff * (steady + (i0 - steady) * std::exp(-(t - t0) / tau));
    ASSERT_NEAR(vec_real(v, i), want, 1e-3 * want) << "t = " << t;
  }
  EXPECT_NEAR(vec_real(p->plot_scale, n - 1), 5e-6, 1e-15);
}

// A kilovolt pulse from 0 through a gain of 1e4 (10 MV at the top) and a
// 10 kV supply through a resistive divider: both run to their stop time.
TEST(TransientDivergence, HighVoltageCircuitsRunToTheEnd) {
  const struct {
    const char* deck;
    const char* node;
    double peak;
    double stop;
  } kCases[] = {
      {"gain\nvs in 0 dc 0 pulse(0 1k 1u 1u 1u 5u 20u)\ne1 out 0 in 0 1e4\nrl out 0 1meg\n.tran 0.1u 20u\n.end\n",
       "out", 1e7, 20e-6},
      {"supply\nvs hv 0 dc 10k sin(10k 1k 1meg)\nr1 hv mid 1meg\nr2 mid 0 1meg\nc1 mid 0 1p\n.tran 0.1u 5u\n.end\n",
       "hv", 11e3, 5e-6},
  };
  for (const auto& c : kCases) {
    Deck d(c.deck);
    EXPECT_EQ(d.run(), 0) << c.deck << d.log;
    EXPECT_EQ(d.log.find("diverges"), std::string::npos) << d.log;
    const DataPlot* p = d.plot("TRAN");
    ASSERT_NE(p, nullptr);
    const DataVector* v = Deck::vector(p, c.node);
    ASSERT_NE(v, nullptr);
    double peak = 0.0;
    for (int i = 0; i < v->sample_count; ++i) peak = std::max(peak, std::fabs(vec_real(v, i)));
    EXPECT_NEAR(peak, c.peak, 1e-3 * c.peak) << c.deck;
    EXPECT_NEAR(vec_real(p->plot_scale, p->plot_scale->sample_count - 1), c.stop, 1e-9 * c.stop) << c.deck;
  }
}

}  // namespace
