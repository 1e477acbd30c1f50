// The BSIM derivative type against central differences, and the message sink's
// three channels.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/bsim_shared/dual.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/frontend_iface.h"

namespace {

// A function of three variables that goes through every operation of the type.
BSIMdual mix(const BSIMdual& g, const BSIMdual& d, const BSIMdual& b) {
  // At the test point g=0.7, d=1.3, b=-0.4 the root takes 0.79, the logarithm 1.1 and the last
  // divisor is -2.7. The fabs argument is -2.3, fmin picks b and fmax picks g, all far from a tie,
  // so a 1e-6 step crosses no kink where a central difference would be wrong.
  BSIMdual t = sqrt(g * g + 0.3) * exp(d / 2.0) - log(1.5 + b) / (1.0 + g * d);
  t += pow(2.0 + b * b, 1.7) - fabs(g - 3.0);
  return t * (1.0 - fmin(d, b)) + fmax(g, 0.2 * b) + 2.0 / (1.0 + b * b) - 0.5 / (d - 4.0);
}

TEST(BsimDual, PartialsMatchCentralDifferences) {
  const double x[3] = {0.7, 1.3, -0.4};
  // Each input is seeded in its own slot, 0 to 2, which come back as dg, dd and db; the partial
  // array below relies on that order.
  const BSIMdual r = mix(BSIMdual::var(x[0], 0), BSIMdual::var(x[1], 1), BSIMdual::var(x[2], 2));
  const double partial[3] = {r.dg, r.dd, r.db};
  for (int k = 0; k < 3; ++k) {
    double lo[3] = {x[0], x[1], x[2]}, hi[3] = {x[0], x[1], x[2]};
    const double h = 1e-6;
    lo[k] -= h;
    hi[k] += h;
    // Plain doubles convert to constants here, so this side uses only the value part and stays
    // independent of the derivative rules under test.
    const double f = (mix(hi[0], hi[1], hi[2]).v - mix(lo[0], lo[1], lo[2]).v) / (2 * h);
    EXPECT_NEAR(partial[k], f, 1e-7 * std::max(1.0, std::fabs(f))) << k;
  }
}

TEST(BsimDual, ExplicitRulesDropOnlyWhatTheySay) {
  const BSIMdual x(2.0, 1.0, 2.0, 3.0);
  const BSIMdual c = constant(x), d = onlyDrain(x), w = withValue(x, 5.0);
  EXPECT_EQ(c.v, 2.0);
  EXPECT_EQ(c.dg + c.dd + c.db, 0.0);
  EXPECT_EQ(d.dg, 0.0);
  EXPECT_EQ(d.dd, 2.0);
  EXPECT_EQ(d.db, 0.0);
  EXPECT_EQ(w.v, 5.0);
  EXPECT_EQ(w.db, 3.0);
  // The argument 40 lies above the limit 34, so the result is the given ceiling 1e15 and not
  // exp(40), about 2.4e17, and the derivative drops to zero.
  const BSIMdual big = expClipped(BSIMdual(40.0, 1.0, 0, 0), 34.0, 1e-15, 1e15);
  EXPECT_EQ(big.v, 1e15);
  EXPECT_EQ(big.dg, 0.0);
}

TEST(BsimMessages, CaptureKeepsEachChannelApart) {
  BSIMcapture cap;
  BSIMprintf(" Tox = %g is not positive.\n", 0.0);
  BSIMeprintf("clamped %d\n", 3);
  BSIMengineMessage(MSG_FATAL, "BSIM3: mosfet %s, model %s: width", "m1", nullptr);
  EXPECT_EQ(cap.out, " Tox = 0 is not positive.\n");
  EXPECT_EQ(cap.err, "clamped 3\n");
  ASSERT_EQ(cap.engine.size(), 1u);
  EXPECT_EQ(cap.engine[0], "Fatal error: BSIM3: mosfet m1, model (null): width");
}

}  // namespace
