// JFET: drain current at forced biases against the channel law solved
// independently (linear, saturation, cut-off, inverse mode, doping tail,
// both polarities), transconductances against central differences, series
// resistances with area and multiplier, the gate diode at temperature, gate
// capacitances against the depletion law and its extrapolation, AC, a
// transient gate current against C(v) dv/dt, noise, asks, warnings and the
// convergence count of the first iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "devices/general/jfet/jfetdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/devices/general/fet_bench_test.h"
#include "tests/devices/general/junction_bench_test.h"

namespace {

using junction_test::bisect;
using junction_test::kRoomKelvin;
using junction_test::operatingPoint;
using junction_test::thermalVoltage;

constexpr double kGmin = 1e-12;

// The channel law, written as the difference of f(x) = b x^2 + bfac x^3
// between the source and the drain end of the channel:
// I = beta (1 + lambda |vds|) (f(vgst) - f(vgst - min(vds, vgst))), with the
// roles of the ends exchanged for vds < 0. Channel orientation (n-type).
struct Channel {
  double vto = -2.0, beta = 1e-4, lambda = 0.0, b = 1.0, pb = 1.0;
  double f(double x) const {
    const double bfac = (1 - b) / (pb - vto);
    return b * x * x + bfac * x * x * x;
  }
  double current(double vgs, double vds) const {
    if (vds >= 0) {
      const double vgst = vgs - vto;
      if (vgst <= 0) return 0.0;
      return beta * (1 + lambda * vds) * (f(vgst) - f(vgst - std::min(vds, vgst)));
    }
    const double vgdt = vgs - vds - vto;
    if (vgdt <= 0) return 0.0;
    return -beta * (1 - lambda * vds) * (f(vgdt) - f(vgdt - std::min(-vds, vgdt)));
  }
  double gm(double vgs, double vds) const {
    const double h = 1e-6;
    return (current(vgs + h, vds) - current(vgs - h, vds)) / (2 * h);
  }
  double gds(double vgs, double vds) const {
    const double h = 1e-6;
    return (current(vgs, vds + h) - current(vgs, vds - h)) / (2 * h);
  }
};

// Gate diode current at v, with gmin across it.
double diode(double v, double is, double t = kRoomKelvin) {
  return is * (std::exp(v / thermalVoltage(t)) - 1) + kGmin * v;
}

const fet_test::Kind kJfet{"JFET", "j1", "jmod", "njf", JFET_MOD_NJF, JFET_MOD_PJF};

struct ForcedBias : fet_test::ForcedBias {
  explicit ForcedBias(double vgs, double vds, const char* type = "njf") : fet_test::ForcedBias(kJfet, vgs, vds, type) {}
};

TEST(JfetForcedBias, DrainCurrentByRegionAndPolarity) {
  struct Case {
    double vgs, vds, b, lambda;
    const char* region;
  };
  const Case cases[] = {
      {0.0, 5.0, 1.0, 0.0, "saturation"},
      {0.0, 1.0, 1.0, 0.0, "linear"},
      {-3.0, 5.0, 1.0, 0.0, "cut-off"},
      {-2.0, 5.0, 1.0, 0.0, "at threshold"},
      {-0.5, 4.0, 0.6, 0.02, "saturation, doping tail"},
      {-0.5, 0.7, 0.6, 0.02, "linear, doping tail"},
      {-1.0, -0.5, 0.6, 0.02, "inverse linear"},
      {-2.5, -2.0, 0.6, 0.02, "inverse saturation"},
      {-2.5, -0.3, 1.0, 0.0, "inverse cut-off"},
  };
  for (const char* kind : {"njf", "pjf"}) {
    const double type = std::string(kind) == "njf" ? 1.0 : -1.0;
    for (const Case& k : cases) {
      ForcedBias f(type * k.vgs, type * k.vds, kind);
      ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_B, k.b), OK);
      ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_LAMBDA, k.lambda), OK);
      ASSERT_EQ(f.solve(), OK) << k.region;
      Channel ch;
      ch.b = k.b;
      ch.lambda = k.lambda;
      const double vgd = k.vgs - k.vds;
      const double id = ch.current(k.vgs, k.vds) - diode(vgd, 1e-14);
      const double ig = diode(k.vgs, 1e-14) + diode(vgd, 1e-14);
      fet_test::expectOperatingPoint(f, {JFET_CD, JFET_CG, JFET_CS, JFET_GM, JFET_GDS}, type, id, ig,
                                     ch.gm(k.vgs, k.vds), ch.gds(k.vgs, k.vds), 1e-9,
                                     std::string(kind) + " " + k.region);
      EXPECT_NEAR(f.ask(JFET_VGS), k.vgs, 1e-9);
      EXPECT_NEAR(f.ask(JFET_VGD), vgd, 1e-9);
    }
  }
  // The default model at vgs 0, vds 5 V: vgst 2, cpart 4, 4e-4 A less the
  // reverse gate-drain diode current.
  ForcedBias f(0.0, 5.0);
  ASSERT_EQ(f.solve(), OK);
  EXPECT_NEAR(f.ask(JFET_CD), 4e-4 - diode(-5.0, 1e-14), 1e-16);
}

TEST(JfetForcedBias, SeriesResistancesAreaAndMultiplier) {
  // vgs 0, vds 10 V; rs 200 and rd 100 ohm; area 2 and m 1.5 make a device
  // of three unit devices: beta 3e-4, resistances divided by 3.
  ForcedBias f(0.0, 10.0);
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_RS, 200.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_RD, 100.0), OK);
  ASSERT_EQ(f.b.set(f.dev, JFET_AREA, 2.0), OK);
  ASSERT_EQ(f.b.set(f.dev, JFET_M, 1.5), OK);
  ASSERT_EQ(f.solve(), OK);
  EXPECT_NE(f.b.boundNodes.count("j1#sourceprime"), 0u);
  EXPECT_NE(f.b.boundNodes.count("j1#drainprime"), 0u);
  const double rs = 200.0 / 3;
  // In saturation: I = 3 beta (vgs - I rs - vto)^2.
  const double id = bisect([&](double i) { return 3e-4 * std::pow(2.0 - i * rs, 2) - i; }, 0.0, 2.0 / rs);
  EXPECT_NEAR(f.ask(JFET_CD), id, id * 1e-7);
  EXPECT_NEAR(f.ask(JFET_VGS), -id * rs, 1e-7);
  EXPECT_EQ(f.ask(JFET_AREA), 2.0);
  double g = 0.0;
  ASSERT_EQ(f.b.askModel(f.model, JFET_MOD_DRAIN_CONDUCT, &g), OK);
  EXPECT_EQ(g, 0.01);
  // A second run does not compound the factor.
  ASSERT_EQ(CKTtempUpdate(f.b.circuit()), OK);
  ASSERT_EQ(operatingPoint(f.b), OK);
  EXPECT_NEAR(f.ask(JFET_CD), id, id * 1e-7);
}

TEST(JfetForcedBias, GateDiodeSaturationCurrentAtTemperature) {
  // Drain and gate both at 0.5 V forward over the source: both gate diodes
  // conduct, the channel carries nothing (vds 0).
  for (const bool instanceTemp : {false, true}) {
    ForcedBias f(0.5, 0.0);
    const double t = 400.15;
    if (instanceTemp) {
      ASSERT_EQ(f.b.set(f.dev, JFET_TEMP, 127.0), OK);
    } else {
      f.b.circuit()->temperature = t;
    }
    ASSERT_EQ(f.b.set(f.dev, JFET_AREA, 3.0), OK);
    ASSERT_EQ(f.solve(), OK);
    const double is = 3e-14 * std::exp((t / kRoomKelvin - 1) * 1.11 / thermalVoltage(t));
    const double ig = 2 * (is * (std::exp(0.5 / thermalVoltage(t)) - 1) + kGmin * 0.5);
    EXPECT_NEAR(f.ask(JFET_CG), ig, ig * 1e-9) << instanceTemp;
    EXPECT_NEAR(f.ask(JFET_TEMP), 127.0, 1e-9);
  }
}

TEST(JfetCharge, GateCapacitancesFollowTheDepletionLawAndItsExtrapolation) {
  // cgs 2 pF, cgd 1 pF at the nominal temperature; fc 0.5 and pb 1 put the
  // depletion limit at 0.5 V, above which C(v) continues along its tangent.
  const double fc = 0.5, pb = 1.0;
  const auto law = [&](double cz, double v) {
    if (v < fc * pb) return cz / std::sqrt(1 - v / pb);
    const double c0 = cz / std::sqrt(1 - fc);
    const double slope = cz / (2 * pb) * std::pow(1 - fc, -1.5);
    return c0 + slope * (v - fc * pb);
  };
  for (const double vgs : {-3.0, -0.5, 0.0, 0.4, 0.6}) {
    ForcedBias f(vgs, 1.0);
    ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_CGS, 2e-12), OK);
    ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_CGD, 1e-12), OK);
    ASSERT_EQ(f.solve(), OK);
    ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
    EXPECT_NEAR(f.ask(JFET_QGS), law(2e-12, vgs), 1e-24) << vgs;
    EXPECT_NEAR(f.ask(JFET_QGD), law(1e-12, vgs - 1.0), 1e-24) << vgs;
  }
}

TEST(JfetAc, CommonSourceGainAndGateLowPass) {
  // Drain fed from 15 V through 10 kOhm; the gate at -1 V through 1 MOhm
  // with an AC input of 1. At low frequency the gain is -gm (RL || 1/gds);
  // the gate node is a low pass of 1 MOhm and cgs + cgd (1 + |gain|) (Miller).
  lin::Bench b;
  const int vdd = b.node("vdd"), in = b.node("in"), d = b.node("d"), g = b.node("g");
  ASSERT_EQ(b.set(b.add("Vsource", "v1", {vdd, 0}), VSRC_DC, 15.0), OK);
  InstanceRecord* vin = b.add("Vsource", "vin", {in, 0});
  ASSERT_EQ(b.set(vin, VSRC_DC, -1.0), OK);
  ASSERT_EQ(b.set(vin, VSRC_AC_MAG, 1.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rl", {vdd, d}), 1, 1e4), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rg", {in, g}), 1, 1e6), OK);
  InstanceRecord* j = b.add("JFET", "j1", {d, g, 0}, "jmod");
  ModelRecord* m = b.model("JFET", "jmod");
  ASSERT_EQ(b.setModel(m, JFET_MOD_LAMBDA, 0.01), OK);
  ASSERT_EQ(b.setModel(m, JFET_MOD_BETA, 1e-3), OK);
  ASSERT_EQ(b.setModel(m, JFET_MOD_CGS, 2e-12), OK);
  ASSERT_EQ(b.setModel(m, JFET_MOD_CGD, 1e-12), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runAc(1.0, 1e6, 2), OK);
  const lin::Plot& p = b.plots.at(0);
  double gm = 0.0, gds = 0.0, vgd = 0.0;
  ASSERT_EQ(b.ask(j, JFET_GM, &gm), OK);
  ASSERT_EQ(b.ask(j, JFET_GDS, &gds), OK);
  ASSERT_EQ(b.ask(j, JFET_VGD, &vgd), OK);
  // Independent check of the bias point: the gate near -1 V (the gate
  // leakage drops a few microvolts on rg), the drain at 15 - RL I.
  Channel ch;
  ch.beta = 1e-3;
  ch.lambda = 0.01;
  double vgsOp = 0.0;
  ASSERT_EQ(b.ask(j, JFET_VGS, &vgsOp), OK);
  EXPECT_NEAR(vgsOp, -1.0, 1e-5);
  const double vdsOp = bisect([&](double v) { return 15.0 - 1e4 * ch.current(vgsOp, v) - v; }, 0.0, 15.0);
  EXPECT_NEAR(vgsOp - vgd, vdsOp, 1e-6);
  EXPECT_NEAR(gm, ch.gm(vgsOp, vdsOp), 1e-9);
  const double gain = -gm / (1e-4 + gds);
  const auto& low = p.complex.front();
  EXPECT_NEAR(low[p.column("d")].real(), gain, std::fabs(gain) * 1e-4);
  // Well below the drain pole, the gate sees the Miller capacitance.
  const double cgs = 2e-12 / std::sqrt(1 + 1.0), cgd = 1e-12 / std::sqrt(1 - vgd);
  const double cin = cgs + cgd * (1 - gain);
  for (std::size_t k = 0; k < p.scale.size(); ++k) {
    const double w = 2 * M_PI * p.scale[k];
    if (w * 1e4 * cgd > 1e-3) break;  // the drain pole starts to matter
    const std::complex<double> expected = 1.0 / std::complex<double>(1.0, w * 1e6 * cin);
    EXPECT_NEAR(std::abs(p.complex[k][p.column("g")] - expected), 0.0, 2e-3) << p.scale[k];
  }
}

TEST(JfetTransient, GateCurrentOfARampIsCdvdt) {
  // The gate current of the ramp is (Cgs(v) + Cgd(v)) x 1 V/ms.
  fet_test::expectRampGateCurrent(
      kJfet, JFET_MOD_CGS, JFET_MOD_CGD, [](double v) { return 2 * 1e-9 / std::sqrt(1 - v) * 1e3; }, 0.0);
}

TEST(JfetTransient, FaradGateCapacitancesFollowTheSine) {
  for (int id : {JFET_MOD_CGS, JFET_MOD_CGD}) {
    SCOPED_TRACE(id);
    fet_test::expectFaradGateFollowsTheSine(kJfet, id);
  }
}

TEST(JfetNoise, ChannelAndFlickerDensities) {
  ForcedBias f(-0.5, 5.0);
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_KF, 1e-14), OK);
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_AF, 1.2), OK);
  ASSERT_EQ(f.solve(), OK);
  // A unit transfer from the drain.
  const fet_test::DrainNoise noise(f);
  NoiseRecord rec{};
  ASSERT_EQ(JFETnoise(NOISE_DENSITY, NOISE_OPEN, f.model, f.b.circuit(), &rec, nullptr), OK);
  ASSERT_EQ(rec.outputCount, 5);
  EXPECT_STREQ(rec.nameList[0], "onoise_j1_rd");
  EXPECT_STREQ(rec.nameList[3], "onoise_j1_1overf");
  EXPECT_STREQ(rec.nameList[4], "onoise_j1");
  // The channel's thermal noise 4kT (2/3) gm and the flicker noise
  // kf id^af / f.
  double values[5] = {};
  junction_test::densityPoint(&rec, 100.0, values);
  double sum = 0.0;
  ASSERT_EQ(JFETnoise(NOISE_DENSITY, NOISE_CALCULATE, f.model, f.b.circuit(), &rec, &sum), OK);
  Channel ch;
  const double thermal = 4 * 1.3806226e-23 * kRoomKelvin * (2.0 / 3.0) * ch.gm(-0.5, 5.0);
  const double flicker = 1e-14 * std::pow(ch.current(-0.5, 5.0), 1.2) / 100.0;
  EXPECT_NEAR(values[JFET_NOISE_ID], thermal, thermal * 1e-6);
  EXPECT_NEAR(values[JFET_NOISE_FLICKER], flicker, flicker * 1e-6);
  EXPECT_EQ(values[JFET_NOISE_RD], 0.0);
  EXPECT_NEAR(sum, thermal + flicker, (thermal + flicker) * 1e-6);
  checked_free(rec.nameList);
}

TEST(JfetModel, AsksWarningAndInitialConditions) {
  ForcedBias f(0.0, 5.0, "pjf");
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_FC, 0.99), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  ASSERT_EQ(CKTtempUpdate(f.b.circuit()), OK);
  int warnings = 0;
  for (const auto& line : f.b.messages) {
    if (line == "Warning: jmod: Depletion cap. coefficient too large, limited to .95") ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  double v = 0.0;
  ASSERT_EQ(f.b.askModel(f.model, JFET_MOD_FC, &v), OK);
  EXPECT_EQ(v, 0.95);
  ASSERT_EQ(f.b.askModel(f.model, JFET_MOD_VTO, &v), OK);
  EXPECT_EQ(v, -2.0);
  for (int id : {JFET_MOD_KF, JFET_MOD_AF, JFET_MOD_NJF, JFET_MOD_PJF}) {
    EXPECT_EQ(f.b.askModel(f.model, id, &v), ERR_BAD_PARAM) << id;
  }
  ParamValue text;
  ASSERT_EQ(CKTaskModel(f.b.circuit(), f.model, JFET_MOD_TYPE, &text), OK);
  EXPECT_STREQ(text.sValue, "pjf");

  // An "ic" vector: one value is vds, two are vds then vgs; three are refused.
  ASSERT_EQ(f.b.setList(f.dev, JFET_IC, {5.0, -1.0}), OK);
  EXPECT_EQ(f.ask(JFET_IC_VDS), 5.0);
  EXPECT_EQ(f.ask(JFET_IC_VGS), -1.0);
  EXPECT_EQ(f.b.setList(f.dev, JFET_IC, {1.0, 2.0, 3.0}), ERR_BAD_PARAM);
  // Both given values survive the initial-condition pass; nothing given
  // takes the node differences.
  f.b.circuit()->rhs[f.d] = 7.0;
  f.b.circuit()->rhs[f.g] = 2.0;
  ASSERT_EQ(JFETgetic(f.model, f.b.circuit()), OK);
  EXPECT_EQ(f.ask(JFET_IC_VDS), 5.0);
  EXPECT_EQ(f.ask(JFET_IC_VGS), -1.0);

  // Currents and powers are refused in the AC kind.
  fet_test::expectAcRefusesCurrentAndPower(f, JFET_CS, JFET_POWER, "JFETask");
  EXPECT_EQ(f.b.ask(f.dev, JFET_IC, &v), ERR_BAD_PARAM);
}

TEST(JfetModel, NegativeGateCapacitancesAreRefused) {
  const struct {
    int id;
    const char* message;
  } cases[] = {
      {JFET_MOD_CGS, "Fatal error: jmod: gate capacitance cgs must not be negative"},
      {JFET_MOD_CGD, "Fatal error: jmod: gate capacitance cgd must not be negative"},
  };
  for (const auto& c : cases) {
    ForcedBias f(0.0, 2.0);
    ASSERT_EQ(f.b.setModel(f.model, c.id, -2.0), OK);
    EXPECT_EQ(f.b.prepare(), ERR_BAD_VALUE) << c.message;
    EXPECT_TRUE(f.b.saw(c.message)) << c.message;
  }
}

TEST(JfetLoad, FirstIterationsStartFromTheGuessesAndCountAsUnconverged) {
  fet_test::expectFirstIterations(kJfet, 5.0, JFET_OFF, JFET_VGS, JFET_VGD);
  // The off device still reaches its operating point.
  ForcedBias f(0.0, 5.0);
  ASSERT_EQ(junction_test::setFlag(f.b, f.dev, JFET_OFF, 1), OK);
  ASSERT_EQ(f.solve(), OK);
  EXPECT_NEAR(f.ask(JFET_CD), 4e-4 - diode(-5.0, 1e-14), 1e-16);
}

TEST(JfetSmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  fet_test::expectPoleZeroStampsMatchAc<JFETinstance>(kJfet, JFET_MOD_CGS, JFET_MOD_CGD, JFET_MOD_RD, JFET_MOD_RS);
}

TEST(JfetModel, DegenerateValuesGiveFiniteResults) {
  // vto equal to pb with the square law (b = 1): the doping-tail factor is
  // 0, not 0 / 0. vto = pb = 0.3 V, vgs 0.5 V, vds 5 V: 1e-4 x 0.2^2.
  ForcedBias f(0.5, 5.0);
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_VTO, 0.3), OK);
  ASSERT_EQ(f.b.setModel(f.model, JFET_MOD_PB, 0.3), OK);
  ASSERT_EQ(f.solve(), OK);
  const double id = 1e-4 * 0.04 - diode(-4.5, 1e-14);
  EXPECT_NEAR(f.ask(JFET_CD), id, id * 1e-9);

  // A gate potential that is not positive has no depletion charge.
  ForcedBias g(-1.0, 5.0);
  ASSERT_EQ(g.b.setModel(g.model, JFET_MOD_PB, -0.5), OK);
  ASSERT_EQ(g.b.setModel(g.model, JFET_MOD_CGS, 1e-12), OK);
  ASSERT_EQ(g.solve(), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(g.b), OK);
  EXPECT_EQ(g.ask(JFET_QGS), 0.0);
  EXPECT_TRUE(std::isfinite(g.ask(JFET_CD)));
}

}  // namespace
