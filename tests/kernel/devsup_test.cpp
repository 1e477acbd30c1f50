// Device support routines: limiting, Meyer capacitances, prediction and the
// noise helpers, checked against hand-computed values.
#include "kernel/devsup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/kit/kit.h"

namespace {

TEST(LimitJunction, SpecValuesAndBranches) {
  const double vt = 0.025852;
  struct Case {
    double vnew, vold, vcrit, expected;
    int flag;
  } cases[] = {
      // Below the critical voltage nothing happens.
      {0.5, 0.0, 0.7, 0.5, 0},
      // Above it but within two thermal voltages of the old value.
      {0.75, 0.72, 0.7, 0.75, 0},
      // Large forward step from a conducting junction: logarithmic creep.
      {5.0, 0.6, 0.7, 0.6 + vt * std::log(1 + 4.4 / vt), 1},
      // From a non-conducting junction: vt ln(vnew / vt).
      {5.0, 0.0, 0.7, vt * std::log(5.0 / vt), 1},
      {5.0, -2.0, 0.7, vt * std::log(5.0 / vt), 1},
      // Large downward step that stays above vcrit: the log argument is
      // negative, so the critical voltage is used.
      {1.0, 2.0, 0.7, 0.7, 1},
  };
  for (const Case& c : cases) {
    int flag = -1;
    EXPECT_DOUBLE_EQ(DEVlimitJunction(c.vnew, c.vold, vt, c.vcrit, &flag), c.expected)
        << c.vnew << " from " << c.vold;
    EXPECT_EQ(flag, c.flag) << c.vnew << " from " << c.vold;
  }
  // The flag pointer may be null.
  EXPECT_DOUBLE_EQ(DEVlimitJunction(0.5, 0.0, vt, 0.7, nullptr), 0.5);
  // A negative critical voltage with a non-positive proposal gives no NaN.
  int flag = -1;
  EXPECT_DOUBLE_EQ(DEVlimitJunction(-0.1, -1.0, vt, -0.5, &flag), -0.1);
  EXPECT_EQ(flag, 0);
}

TEST(LimitGate, EachRegion) {
  struct Case {
    double vnew, vold, vto, expected;
  } cases[] = {
      // Off device: may not jump above vto + 0.5.
      {10.0, 0.0, 1.0, 1.5},
      {0.9, 0.0, 1.0, 0.9},
      // Off device going down: steps beyond vtsthi = |2(vold - vto)| + 2 = 4 are cut.
      {-10.0, 0.0, 1.0, -4.0},
      {-3.0, 0.0, 1.0, -3.0},
      // Just on (vto <= vold < vto + 3.5): clamped to [vto - 0.5, vto + 4].
      {-3.0, 2.0, 1.0, 0.5},
      {9.0, 2.0, 1.0, 5.0},
      {3.0, 2.0, 1.0, 3.0},
      // Well on (vold >= vto + 3.5), vtsthi = 12: going down below vtox stops at vto + 2.
      {-5.0, 6.0, 1.0, 3.0},
      {5.0, 6.0, 1.0, 5.0},
      // Going up by vtsthi or more is cut to vold + vtsthi.
      {20.0, 6.0, 1.0, 18.0},
      {15.0, 6.0, 1.0, 15.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DEVlimitGate(c.vnew, c.vold, c.vto), c.expected) << c.vnew << " from " << c.vold;
  }
}

TEST(LimitVds, EachRegion) {
  struct Case {
    double vnew, vold, expected;
  } cases[] = {
      {10.0, 1.0, 4.0},  {2.0, 1.0, 2.0},   {-3.0, 1.0, -0.5}, {0.0, 1.0, 0.0},
      {1.0, 5.0, 2.0},   {4.0, 5.0, 4.0},   {30.0, 5.0, 17.0}, {10.0, 5.0, 10.0},
      {-1.0, 3.5, 2.0},  {3.0, 3.4, 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DEVlimitVds(c.vnew, c.vold), c.expected) << c.vnew << " from " << c.vold;
  }
}

TEST(MeyerCaps, EachRegion) {
  const double cox = 1e-12, phi = 0.6, von = 0.5;
  struct Case {
    double vgs, vgd, vdsat, gs, gd, gb;  // expected values in units of cox
  } cases[] = {
      // Accumulation: all to the bulk.
      {-1.0, -1.0, 0.0, 0.0, 0.0, 0.5},
      // Depletion, vgst = -0.4: capgb = 0.4 / 1.2.
      {0.1, 0.1, 0.0, 0.0, 0.0, 0.4 / 1.2},
      // Weak inversion, vgst = -0.15: capgb = 0.15 / 1.2, capgs = -0.15 / 0.9 + 1/3.
      {0.35, 0.35, 0.0, -0.15 / 0.9 + 1.0 / 3, 0.0, 0.15 / 1.2},
      // Saturation (vds = 2 >= vdsat = 1).
      {2.0, 0.0, 1.0, 1.0 / 3, 0.0, 0.0},
      // Linear region at vds = 0: both cox / 4.
      {2.0, 2.0, 1.0, 0.25, 0.25, 0.0},
      // Linear region at vds = 0.5, vdsat = 1: vddif = 1.5, vddif1 = 0.5.
      {2.0, 1.5, 1.0, (1 - 0.25 / 2.25) / 3, (1 - 1 / 2.25) / 3, 0.0},
  };
  for (const Case& c : cases) {
    double gs = -1, gd = -1, gb = -1;
    DEVmeyerCaps(c.vgs, c.vgd, 123.0, von, c.vdsat, &gs, &gd, &gb, phi, cox);
    EXPECT_NEAR(gs, c.gs * cox, 1e-27) << c.vgs << "," << c.vgd;
    EXPECT_NEAR(gd, c.gd * cox, 1e-27) << c.vgs << "," << c.vgd;
    EXPECT_NEAR(gb, c.gb * cox, 1e-27) << c.vgs << "," << c.vgd;
  }
}

NoiseRecord recordBetween(double f1, double f2) {
  NoiseRecord r{};
  r.lastFrequency = f1;
  r.frequency = f2;
  r.frequencyStep = f2 - f1;
  r.logFrequency = std::log(f2);
  r.lastLogFrequency = std::log(f1);
  r.logFrequencyStep = r.logFrequency - r.lastLogFrequency;
  return r;
}

TEST(NoiseIntegrateStep, PowerLawsIntegrateExactly) {
  const NoiseRecord r = recordBetween(10.0, 100.0);
  // Flat density: density x frequency step.
  EXPECT_DOUBLE_EQ(NOISEintegrateStep(3e-16, std::log(3e-16), std::log(3e-16), &r), 3e-16 * 90.0);
  // 1/f density k/f: integral k ln(f2 / f1).
  const double k = 2e-12;
  EXPECT_NEAR(NOISEintegrateStep(k / 100, std::log(k / 100), std::log(k / 10), &r), k * std::log(10.0),
              1e-12 * k);
  // Density k f: integral k (f2^2 - f1^2) / 2.
  EXPECT_NEAR(NOISEintegrateStep(k * 100, std::log(k * 100), std::log(k * 10), &r), k * (1e4 - 1e2) / 2,
              1e-12 * k * 1e4);
  // Density k / f^2: integral k (1/f1 - 1/f2).
  EXPECT_NEAR(NOISEintegrateStep(k / 1e4, std::log(k / 1e4), std::log(k / 1e2), &r), k * (0.1 - 0.01),
              1e-12 * k);
  // Two equal frequencies span no bandwidth: 0, not NaN.
  const NoiseRecord same = recordBetween(50.0, 50.0);
  EXPECT_EQ(NOISEintegrateStep(1e-16, std::log(1e-16), std::log(2e-16), &same), 0.0);
}

TEST(PredictState, ExtrapolatesLinearlyOverUnequalSteps) {
  // States 3.0 (one point back) and 1.0 (two points back), steps 2e-9 then
  // 1e-9: the slope is 2 per ns, so 2 ns on the prediction is 3 + 4 = 7.
  EngineCircuit c{};
  double s1[2] = {0.0, 3.0}, s2[2] = {0.0, 1.0};
  c.states[1] = s1;
  c.states[2] = s2;
  c.step = 2e-9;
  c.stepHistory[0] = 2e-9;
  c.stepHistory[1] = 1e-9;
  EXPECT_DOUBLE_EQ(DEVpredictState(&c, 1), 7.0);
}

TEST(NoiseSourceDensity, ShotThermalGainAndUnknownKinds) {
  EngineCircuit c{};
  double re[3] = {0.0, 3.0, 1.0}, im[3] = {0.0, 1.0, -1.0};
  c.rhs = re;
  c.irhs = im;
  c.temperature = 300.0;
  const double gain = (3.0 - 1.0) * (3.0 - 1.0) + (1.0 + 1.0) * (1.0 + 1.0);  // 8

  double d = -1, ld = -1;
  EXPECT_EQ(NOISEsourceDensity(&d, &ld, &c, NOISE_SHOT, 1, 2, -1e-3), 0);
  EXPECT_DOUBLE_EQ(d, 2 * 1.6021918e-19 * 1e-3 * gain);
  EXPECT_DOUBLE_EQ(ld, std::log(d));

  EXPECT_EQ(NOISEsourceDensity(&d, &ld, &c, NOISE_THERMAL, 1, 2, 1e-3), 0);
  EXPECT_DOUBLE_EQ(d, 4 * 1.3806226e-23 * 300.0 * 1e-3 * gain);
  EXPECT_DOUBLE_EQ(ld, std::log(d));

  // Gain only: the log density is left alone.
  ld = 42.0;
  EXPECT_EQ(NOISEsourceDensity(&d, &ld, &c, NOISE_GAIN_ONLY, 1, 0, 0.0), 0);
  EXPECT_DOUBLE_EQ(d, 10.0);
  EXPECT_EQ(ld, 42.0);

  // Unknown kind: nothing changes.
  d = 5.0;
  EXPECT_EQ(NOISEsourceDensity(&d, &ld, &c, 9, 1, 2, 1.0), 0);
  EXPECT_EQ(d, 5.0);
  EXPECT_EQ(ld, 42.0);

  // Zero gain (both nodes at the same adjoint value): density 0, log floor.
  EXPECT_EQ(NOISEsourceDensity(&d, &ld, &c, NOISE_THERMAL, 1, 1, 1e-3), 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_DOUBLE_EQ(ld, std::log(1e-38));
}

TEST(NoiseRecordNames, RegisterGrowsTheListByOne) {
  kit::KitBench bench;
  NoiseRecord r{};
  for (const char* name : {"onoise_r1", "onoise_d1_rs", "onoise_d1"}) {
    ASSERT_EQ(NOISEregisterName(bench.circuit(), &r, name), OK);
  }
  ASSERT_EQ(r.outputCount, 3);
  EXPECT_STREQ(r.nameList[0], "onoise_r1");
  EXPECT_STREQ(r.nameList[2], "onoise_d1");
  // The names are the front end's stored texts, not copies.
  EXPECT_EQ(r.nameList[1], bench.store("onoise_d1_rs"));

  // A failed growth gives 8 and keeps the list as it was.
  const char** before = r.nameList;
  set_allocation_failure_countdown(0);
  EXPECT_EQ(NOISEregisterName(bench.circuit(), &r, "inoise_total_r1"), ERR_NO_MEMORY);
  set_allocation_failure_countdown(-1);
  EXPECT_EQ(r.outputCount, 3);
  EXPECT_EQ(r.nameList, before);
  checked_free(r.nameList);
}

TEST(NoiseRecordNames, NoFrontEndIsRefused) {
  FrontEndInterface* saved = gFrontEnd;
  gFrontEnd = nullptr;
  NoiseRecord r{};
  EXPECT_EQ(NOISEregisterName(nullptr, &r, "onoise_r1"), ERR_UNSUPPORTED);
  EXPECT_EQ(r.outputCount, 0);
  gFrontEnd = saved;
}

TEST(CurrentUnconverged, RelativeAndAbsoluteBands) {
  EngineCircuit c{};
  c.reltol = 1e-3;
  c.abstol = 1e-12;
  struct Case {
    double predicted, present;
    bool unconverged;
  } cases[] = {
      {1.0, 1.0005, false},    // within reltol x the larger value
      {1.0, 1.002, true},      // outside it
      {-1.002, -1.0, true},    // magnitudes, not signed values
      {0.0, 5e-13, false},     // tiny currents: abstol rules
      {0.0, 2e-12, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DEVcurrentUnconverged(k.predicted, k.present, &c), k.unconverged) << k.predicted << " " << k.present;
    EXPECT_EQ(DEVcurrentUnconverged(k.present, k.predicted, &c), k.unconverged) << "swapped";
  }
}

TEST(JunctionPotentialShift, EnergyGapForm) {
  // Rearranged: shift(T) = -3 vt ln(T / 300.15) + Eg(T) - (T / 300.15) Eg0,
  // Eg0 being the gap behind the constant 1.3454442398941469e+20 (about 1.115 eV).
  const double k = 1.3806226e-23, q = 1.6021918e-19;
  const double eg0 = 1.3454442398941469e+20 * 2 * k * 300.15;
  for (double t : {250.0, 300.15, 400.0, 500.0}) {
    const double vt = t * k / q;
    const double eg = 1.16 - 7.02e-4 * t * t / (t + 1108);
    const double expected = -3 * vt * std::log(t / 300.15) + eg - (t / 300.15) * eg0;
    EXPECT_NEAR(DEVjunctionPotentialShift(t), expected, 1e-9) << t;
  }
  // Near zero at the reference temperature: the constant is the gap there.
  EXPECT_NEAR(DEVjunctionPotentialShift(300.15), 0.0, 1e-5);
}

TEST(NoiseAppendValue, NeverPastTheRegisteredNames) {
  double values[3] = {-1, -1, -1};
  NoiseRecord r{};
  r.outputValues = values;
  r.outputCount = 2;
  NOISEappendIntegrated(&r, 2, std::array<double, 2>{1, 2}.data(), std::array<double, 2>{3, 4}.data());
  EXPECT_EQ(r.outputIndex, 2);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 3.0);
  EXPECT_EQ(values[2], -1.0);
  r.outputValues = nullptr;
  r.outputIndex = 0;
  NOISEappendValue(&r, 5.0);
  EXPECT_EQ(r.outputIndex, 0);
}

}  // namespace
