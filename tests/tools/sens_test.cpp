// Sensitivity analysis through netlist cards and the run loop: normalised
// sensitivities (dv/dp) x p x 100 / v against the analytic derivatives.
#include <gtest/gtest.h>

#include <complex>

#include "frontend/runloop.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// V(out) = v1 r2 / (r1 + r2) + i1 (r1 || r2) with v1 = 10, r1 = 1k, r2 = 3k,
// i1 = 0: 7.5 V.
//   r1: -r1 r2 / (r1 + r2)^2 x 100 x v1 / V = -25; r2: +25; v1: 100;
//   i1 (a zero main value, perturbed by 1e-6 A): (r1 || r2) x 100 / V.
//   The multiplier m scales the conductance: +25; the model's scale multiplies
//   the resistance: -25 (r1's model).
TEST(Sensitivity, DcDividerAgainstTheDerivatives) {
  Deck d("divider\nv1 in 0 dc 10\nr1 in out 1k\nr2 out 0 3k\ni1 0 out dc 0\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plot_scale, nullptr);
  const struct {
    const char* name;
    double expected;
  } kRows[] = {
      {"r1", -25.0}, {"r2", 25.0}, {"v1", 100.0}, {"i1", 750.0 * 100.0 / 7.5}, {"r1_m", 25.0}, {"@r1[scale]", -25.0},
  };
  for (const auto& row : kRows) {
    EXPECT_NEAR(Deck::real(p, row.name), row.expected, 1e-4 * std::fabs(row.expected)) << row.name;
    EXPECT_FALSE(vec_is_complex(Deck::vector(p, row.name))) << row.name;
  }
  // The resistor's "r" alias is never perturbed; the temperature
  // coefficients are zero and not perturbed either.
  EXPECT_EQ(Deck::vector(p, "r1_r"), nullptr);
  EXPECT_EQ(Deck::vector(p, "@r1[tc1]"), nullptr);
}

// A hysteresis switch lists "von" and "voff" but only answers them: they
// contribute zero, and the divider's own sensitivities come out whole. The
// closed switch (ron = 1k) stands parallel to r2 = 3k: V(out) = 10 x 750 /
// 1750; r1: -(1000 / 1750) x 100 = -400 / 7.
TEST(Sensitivity, ASwitchsReadOnlyLevelsContributeZero) {
  Deck d("divider\nv1 in 0 dc 10\nvc c 0 dc 5\nr1 in out 1k\nr2 out 0 3k\ns1 out 0 c 0 sm\n"
         ".model sm sw vt=2.5 vh=0.1 ron=1k roff=1g\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(Deck::real(p, "r1"), -400.0 / 7.0, 1e-3);
  EXPECT_EQ(Deck::real(p, "@s1[von]"), 0.0);
  EXPECT_NE(d.log.find("SET ERROR: Switch:sm:s1 -> mparam von (7)"), std::string::npos) << d.log;
}

TEST(Sensitivity, ZeroOutputIsDividedByOneHundredth) {
  // V(out) = 0: results are dv/dp x p / 0.01 (and dv/dp / 0.01 for i1).
  Deck d("zero\nv1 in 0 dc 0\nr1 in out 1k\nr2 out 0 3k\ni1 0 out dc 0\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  EXPECT_NEAR(Deck::real(p, "i1"), 750.0 / 0.01, 1e-3);
  EXPECT_NEAR(Deck::real(p, "r1"), 0.0, 1e-9);
}

TEST(Sensitivity, CurrentOutputThroughAVoltageSource) {
  // I(vm) = v1 / (r1 + r2) flowing into vm's + node through r: the
  // normalised sensitivity to r1 is -r1 / (r1 + r2) x 100 = -25.
  Deck d("current\nv1 in 0 dc 10\nr1 in x 1k\nr2 x y 3k\nvm y 0 dc 0\n.sens i vm\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  EXPECT_NEAR(Deck::real(p, "r1"), -25.0, 1e-3);
  EXPECT_NEAR(Deck::real(p, "r2"), -75.0, 1e-3);
  EXPECT_NEAR(Deck::real(p, "v1"), 100.0, 1e-3);
}

// A level-1 MOSFET with phi = 0 has no finite temperature sensitivity; the
// resistors walked after it keep theirs. The MOSFET in saturation draws
// kp/2 (vgs - vto)^2 = 25 uA; with G = 1/rd + 1/r2 and N = 5/rd - 25u,
// v(d) = N / G = 3.1667 V, and
//   r2: (1/r2) / G x 100 = 33.33;  rd: (N - 5 G) x 100 / (rd G N) = -38.60.
TEST(Sensitivity, ParameterWithoutAFiniteResultIsNamedAndTheNextDeviceKeepsItsOwn) {
  Deck d("nan\nvdd dd 0 5\nrd dd d 10k\nm1 d g 0 0 nm\nvg g 0 2\nr2 d 0 20k\n"
         ".model nm nmos level=1 vto=1 kp=50u phi=0\n.sens v(d)\n.end\n");
  EXPECT_EQ(d.run(), kRunNonFiniteResults) << d.log;
  EXPECT_NE(d.log.find("Warning: sensitivity to m1_temp is not finite (NaN or infinite): written as 0"),
            std::string::npos)
      << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Deck::real(p, "m1_temp"), 0.0);
  const double g = 1 / 10e3 + 1 / 20e3, n = 5 / 10e3 - 25e-6;
  const struct {
    const char* name;
    double expected;
  } kRows[] = {
      {"r2", (1 / 20e3) / g * 100},           {"r2_m", -(1 / 20e3) / g * 100},
      {"rd", (n - 5 * g) * 100 / (10e3 * g * n)}, {"rd_m", -(n - 5 * g) * 100 / (10e3 * g * n)},
  };
  for (const auto& row : kRows) {
    EXPECT_NEAR(Deck::real(p, row.name), row.expected, 1e-4 * std::fabs(row.expected)) << row.name;
  }
}

// RC low-pass H = 1 / (1 + j w R C): R dH/dR / H = C dH/dC / H
// = -j w R C / (1 + j w R C); the AC magnitude of the source scales H.
TEST(Sensitivity, AcSweepOfAnRcLowPass) {
  Deck d("rc\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.sens v(out) ac dec 10 100 100k\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->plot_scale, nullptr);
  ASSERT_EQ(p->plot_scale->sample_count, 31);
  EXPECT_EQ(p->plot_scale->grid_type, 1);
  for (int i = 0; i < 31; ++i) {
    const double f = vec_real(p->plot_scale, i);
    EXPECT_NEAR(f, 100.0 * std::pow(10.0, i / 10.0), 1e-6 * f);
    const std::complex<double> jwrc(0.0, 2 * M_PI * f * 1e-3);
    const std::complex<double> expected = -jwrc / (1.0 + jwrc) * 100.0;
    EXPECT_NEAR(std::abs(Deck::cx(p, "r1", i) - expected), 0.0, 1e-4 * 100) << f;
    EXPECT_NEAR(std::abs(Deck::cx(p, "c1", i) - expected), 0.0, 1e-4 * 100) << f;
    EXPECT_NEAR(std::abs(Deck::cx(p, "v1_acmag", i) - 100.0), 0.0, 1e-3) << f;
  }
}

TEST(Sensitivity, SweepCounts) {
  const struct {
    const char* card;
    int count;
    double first, last;
  } kCases[] = {
      {".sens v(out) ac oct 5 1k 4k", 11, 1e3, 4e3},
      {".sens v(out) ac lin 4 10 50", 4, 10.0, 40.0},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("rc\nv1 in 0 dc 1 ac 1\nr1 in out 1k\nc1 out 0 1u\n") + c.card + "\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.card << d.log;
    const DataVector* scale = d.plot("SENS")->plot_scale;
    ASSERT_EQ(scale->sample_count, c.count) << c.card;
    EXPECT_NEAR(vec_real(scale, 0), c.first, 1e-9 * c.first) << c.card;
    EXPECT_NEAR(vec_real(scale, c.count - 1), c.last, 1e-6 * c.last) << c.card;
  }
}

}  // namespace
