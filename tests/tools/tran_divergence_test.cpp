// Transient runs whose solution diverges end at the first accepted point
// beyond every voltage source by many orders of magnitude, naming the node;
// high-voltage circuits that are meant to be run to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernel/errors.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// A negative conductance of -1 mS beside c1 = 1 pF: once the pulse kicks it,
// v(x) grows as exp(t / 1 ns) without bound. The run ends at the first
// accepted point beyond 1 MV (the largest source is 1 V), a handful of
// nanoseconds after the kick, instead of running on to 1 us with v(x) near
// 1e9 V.
TEST(TransientDivergence, RunawayNodeEndsTheRunByName) {
  Deck d("runaway\nvs in 0 dc 0 pulse(0 1 1n 1n 1n 1n 100n)\nr1 in x 1k\ng1 x 0 x 0 -2m\nc1 x 0 1p\n"
         ".tran 0.1n 1u\n.end\n");
  EXPECT_EQ(d.run(), ERR_MAGNITUDE) << d.log;
  EXPECT_NE(d.log.find("The solution diverges: node x is at "), std::string::npos) << d.log;
  const DataPlot* p = d.plot("TRAN");
  ASSERT_NE(p, nullptr);
  const DataVector* x = Deck::vector(p, "x");
  ASSERT_NE(x, nullptr);
  const int n = x->sample_count;
  ASSERT_GE(n, 2);
  EXPECT_GT(std::fabs(vec_real(x, n - 1)), 1e6);
  EXPECT_LE(std::fabs(vec_real(x, n - 2)), 1e6);
  // With the kick at 1 ns and a growth of e per nanosecond, 1 MV is
  // reached about ln(1e6) = 14 ns later.
  EXPECT_LT(vec_real(p->plot_scale, n - 1), 30e-9);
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
