// MESFET: drain current at forced biases against the saturation law with its
// cubic approach solved independently (linear, saturation, cut-off, inverse
// mode, both polarities), transconductances against central differences,
// area and multiplier, internal nodes, the gate charge's capacitances
// against its derivatives, AC gain, a transient gate current against the
// charge's rate of change, noise, asks, refused parameters and the
// convergence count.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "devices/general/mes/mesdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/devices/general/fet_bench_test.h"
#include "tests/devices/general/junction_bench_test.h"

namespace {

using junction_test::bisect;
using junction_test::operatingPoint;

constexpr double kVt = 0.02586418638455146;
constexpr double kGmin = 1e-12;

// The drain current: beta (1 + lambda |vds|) vgst^2 / (1 + b vgst), times
// 1 - (1 - alpha |vds| / 3)^3 below the saturation voltage 3 / alpha; the
// ends of the channel exchange roles for vds < 0. n-channel orientation.
struct Channel {
  double vto = -2.0, beta = 2.5e-3, lambda = 0.0, b = 0.3, alpha = 2.0;
  double current(double vgs, double vds) const {
    const double sign = vds >= 0 ? 1.0 : -1.0;
    const double u = std::fabs(vds);
    const double vgst = (vds >= 0 ? vgs : vgs - vds) - vto;
    if (vgst <= 0) return 0.0;
    const double sat = beta * (1 + lambda * u) * vgst * vgst / (1 + b * vgst);
    const double shape = u < 3 / alpha ? 1 - std::pow(1 - alpha * u / 3, 3) : 1.0;
    return sign * sat * shape;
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

double diode(double v, double is) {
  if (v > -5 * kVt) return is * (std::exp(v / kVt) - 1) + kGmin * v;
  return (kGmin - is / v) * v;
}

const fet_test::Kind kMes{"MES", "z1", "zmod", "nmf", MES_MOD_NMF, MES_MOD_PMF};

struct ForcedBias : fet_test::ForcedBias {
  explicit ForcedBias(double vgs, double vds, const char* type = "nmf") : fet_test::ForcedBias(kMes, vgs, vds, type) {}
};

TEST(MesForcedBias, DrainCurrentByRegionAndPolarity) {
  struct Case {
    double vgs, vds, lambda;
    const char* region;
  };
  const Case cases[] = {
      {0.0, 2.0, 0.0, "saturation"},
      {-0.5, 0.6, 0.05, "below saturation"},
      {-0.5, 2.5, 0.05, "saturation with lambda"},
      {-2.5, 2.0, 0.0, "cut-off"},
      {-1.0, -0.5, 0.05, "inverse, below saturation"},
      {-1.8, -2.0, 0.05, "inverse saturation"},
  };
  for (const char* kind : {"nmf", "pmf"}) {
    const double type = std::string(kind) == "nmf" ? 1.0 : -1.0;
    for (const Case& k : cases) {
      ForcedBias f(type * k.vgs, type * k.vds, kind);
      ASSERT_EQ(f.b.setModel(f.model, MES_MOD_LAMBDA, k.lambda), OK);
      ASSERT_EQ(f.solve(), OK) << k.region;
      Channel ch;
      ch.lambda = k.lambda;
      const double vgd = k.vgs - k.vds;
      const double id = ch.current(k.vgs, k.vds) - diode(vgd, 1e-14);
      const double ig = diode(k.vgs, 1e-14) + diode(vgd, 1e-14);
      fet_test::expectOperatingPoint(f, {MES_CD, MES_CG, MES_CS, MES_GM, MES_GDS}, type, id, ig,
                                     ch.gm(k.vgs, k.vds), ch.gds(k.vgs, k.vds), 1e-8,
                                     std::string(kind) + " " + k.region);
    }
  }
  // The default model at vgs 0 and vds 2 V (beyond 3 / alpha):
  // 2.5e-3 x 4 / 1.6 = 6.25 mA.
  ForcedBias f(0.0, 2.0);
  ASSERT_EQ(f.solve(), OK);
  EXPECT_NEAR(f.ask(MES_CD), 6.25e-3, 1e-10);
}

TEST(MesForcedBias, AreaMultiplierAndInternalNodes) {
  ForcedBias f(0.0, 2.0);
  ASSERT_EQ(f.b.set(f.dev, MES_AREA, 3.0), OK);
  ASSERT_EQ(f.b.set(f.dev, MES_M, 2.0), OK);
  ASSERT_EQ(f.solve(), OK);
  const double id = 6 * 6.25e-3;
  EXPECT_NEAR(f.ask(MES_CD), id, 1e-9);
  EXPECT_EQ(f.ask(MES_AREA), 3.0);
  ASSERT_EQ(CKTtempUpdate(f.b.circuit()), OK);
  ASSERT_EQ(operatingPoint(f.b), OK);
  EXPECT_NEAR(f.ask(MES_CD), id, 1e-9);
  // Without series resistances the internal nodes are the terminals.
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(f.b.circuit(), f.dev, MES_DRAIN_PRIME_NODE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, f.d);
  ASSERT_EQ(CKTaskInst(f.b.circuit(), f.dev, MES_SOURCE_PRIME_NODE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, 0);

  // rs 10 ohm on the same device of six units: I = 6 x law(-I rs / 6, ...).
  ForcedBias r(0.0, 3.0);
  ASSERT_EQ(r.b.setModel(r.model, MES_MOD_RS, 10.0), OK);
  ASSERT_EQ(r.b.setModel(r.model, MES_MOD_RD, 5.0), OK);
  ASSERT_EQ(r.solve(), OK);
  EXPECT_NE(r.b.boundNodes.count("z1#sourceprime"), 0u);
  EXPECT_NE(r.b.boundNodes.count("z1#drainprime"), 0u);
  Channel ch;
  const double i = bisect(
      [&](double x) { return ch.current(-x * 10.0, 3.0 - x * 15.0) - diode(-x * 10.0 - 3.0 + x * 15.0, 1e-14) - x; },
      0.0, 0.01);
  EXPECT_NEAR(r.ask(MES_CD), i, i * 1e-7);
}

TEST(MesCharge, CapacitancesAreTheChargeDerivatives) {
  // Across pinch-off, the forward region near pb and both signs of vds.
  const double pb = 1.0, vcap = 0.5, vto = -2.0, cgs = 2e-12, cgd = 0.5e-12;
  for (const double vgs : {-3.0, -1.0, 0.0, 0.6}) {
    for (const double vds : {-2.0, 0.0, 0.3, 3.0}) {
      const double vgd = vgs - vds;
      double capgs = 0.0, capgd = 0.0, unused1 = 0.0, unused2 = 0.0;
      (void)MESgateCharge(vgs, vgd, pb, vcap, vto, cgs, cgd, &capgs, &capgd);
      const double h = 1e-6;
      const auto q = [&](double x, double y) {
        return MESgateCharge(x, y, pb, vcap, vto, cgs, cgd, &unused1, &unused2);
      };
      const double dgs = (q(vgs + h, vgd) - q(vgs - h, vgd)) / (2 * h);
      const double dgd = (q(vgs, vgd + h) - q(vgs, vgd - h)) / (2 * h);
      EXPECT_NEAR(capgs, dgs, 1e-17) << vgs << " " << vds;
      EXPECT_NEAR(capgd, dgd, 1e-17) << vgs << " " << vds;
    }
  }
  // Far into saturation the drain side keeps only cgd.
  double capgs = 0.0, capgd = 0.0;
  (void)MESgateCharge(-0.5, -20.5, pb, vcap, vto, cgs, cgd, &capgs, &capgd);
  EXPECT_NEAR(capgd, cgd, cgd * 1e-3);

  // The small-signal load leaves them in the state.
  ForcedBias f(-0.5, 1.0);
  ASSERT_EQ(f.b.setModel(f.model, MES_MOD_CGS, cgs), OK);
  ASSERT_EQ(f.b.setModel(f.model, MES_MOD_CGD, cgd), OK);
  ASSERT_EQ(f.solve(), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
  (void)MESgateCharge(-0.5, -1.5, pb, vcap, vto, cgs, cgd, &capgs, &capgd);
  EXPECT_NEAR(f.ask(MES_QGS), capgs, 1e-24);
  EXPECT_NEAR(f.ask(MES_QGD), capgd, 1e-24);
}

TEST(MesAc, CommonSourceGain) {
  // 10 V through 1 kOhm to the drain, gate at -1 V with an AC input of 1:
  // gain -gm (RL || 1/gds).
  lin::Bench b;
  const int vdd = b.node("vdd"), g = b.node("g"), d = b.node("d");
  ASSERT_EQ(b.set(b.add("Vsource", "v1", {vdd, 0}), VSRC_DC, 10.0), OK);
  InstanceRecord* vin = b.add("Vsource", "vin", {g, 0});
  ASSERT_EQ(b.set(vin, VSRC_DC, -1.0), OK);
  ASSERT_EQ(b.set(vin, VSRC_AC_MAG, 1.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rl", {vdd, d}), 1, 1e3), OK);
  b.add("MES", "z1", {d, g, 0}, "zmod");
  ModelRecord* m = b.model("MES", "zmod");
  ASSERT_EQ(b.setModel(m, MES_MOD_LAMBDA, 0.05), OK);
  ASSERT_EQ(b.setModel(m, MES_MOD_CGS, 1e-12), OK);
  ASSERT_EQ(b.setModel(m, MES_MOD_CGD, 0.2e-12), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runAc(1e3, 1e3, 1), OK);
  Channel ch;
  ch.lambda = 0.05;
  const double vds = bisect([&](double v) { return 10.0 - 1e3 * ch.current(-1.0, v) - v; }, 0.0, 10.0);
  const double gain = -ch.gm(-1.0, vds) / (1e-3 + ch.gds(-1.0, vds));
  const lin::Plot& p = b.plots.at(0);
  EXPECT_NEAR(p.complex.at(0)[p.column("d")].real(), gain, std::fabs(gain) * 1e-5);
}

TEST(MesTransient, GateCurrentOfARampIsTheChargeRate) {
  // The gate current of the ramp is dQ(v, v)/dv x 1 V/ms.
  const auto current = [](double v) {
    double u1 = 0.0, u2 = 0.0;
    const double h = 1e-6;
    const double dq = (MESgateCharge(v + h, v + h, 1.0, 0.5, -2.0, 1e-9, 1e-9, &u1, &u2) -
                       MESgateCharge(v - h, v - h, 1.0, 0.5, -2.0, 1e-9, 1e-9, &u1, &u2)) /
                      (2 * h);
    return dq * 1e3;
  };
  fet_test::expectRampGateCurrent(kMes, MES_MOD_CGS, MES_MOD_CGD, current, 1e-12);
}

TEST(MesTransient, FaradGateCapacitancesFollowTheSine) {
  for (int id : {MES_MOD_CGS, MES_MOD_CGD}) {
    SCOPED_TRACE(id);
    fet_test::expectFaradGateFollowsTheSine(kMes, id);
  }
}

TEST(MesNoise, ChannelDensity) {
  ForcedBias f(-0.5, 3.0);
  ASSERT_EQ(f.solve(), OK);
  const fet_test::DrainNoise noise(f);
  NoiseRecord rec{};
  ASSERT_EQ(MESnoise(NOISE_INTEGRATED, NOISE_OPEN, f.model, f.b.circuit(), &rec, nullptr), OK);
  ASSERT_EQ(rec.outputCount, 10);
  EXPECT_STREQ(rec.nameList[4], "onoise_total_z1_id");
  EXPECT_STREQ(rec.nameList[9], "inoise_total_z1");
  checked_free(rec.nameList);
  rec = NoiseRecord{};
  rec.frequency = 100.0;
  rec.lastFrequency = 100.0;
  double sum = 0.0;
  ASSERT_EQ(MESnoise(NOISE_DENSITY, NOISE_CALCULATE, f.model, f.b.circuit(), &rec, &sum), OK);
  Channel ch;
  const double thermal = 4 * 1.3806226e-23 * 300.15 * (2.0 / 3.0) * ch.gm(-0.5, 3.0);
  EXPECT_NEAR(sum, thermal, thermal * 1e-6);  // kf 0: no flicker noise
}

TEST(MesModel, RefusedParametersAsksAndSetupWithoutStateCounter) {
  struct Case {
    int id;
    double value;
    const char* message;
  };
  const Case cases[] = {
      {MES_MOD_ALPHA, 0.0, "Fatal error: zmod: alpha must not be 0"},
      {MES_MOD_PB, 0.4, "Fatal error: zmod: pb must be above 0.5"},
      {MES_MOD_PB, 0.5, "Fatal error: zmod: pb must be above 0.5"},
      {MES_MOD_CGS, -2.0, "Fatal error: zmod: gate capacitance cgs must not be negative"},
      {MES_MOD_CGD, -1e-12, "Fatal error: zmod: gate capacitance cgd must not be negative"},
  };
  for (const Case& k : cases) {
    ForcedBias f(0.0, 2.0);
    ASSERT_EQ(f.b.setModel(f.model, k.id, k.value), OK);
    EXPECT_EQ(f.b.prepare(), ERR_BAD_VALUE) << k.message;
    EXPECT_TRUE(f.b.saw(k.message)) << k.message;
  }

  ForcedBias f(0.0, 2.0, "pmf");
  ASSERT_EQ(f.b.setModel(f.model, MES_MOD_RD, 4.0), OK);
  ASSERT_EQ(f.solve(), OK);
  double v = 0.0;
  ASSERT_EQ(f.b.askModel(f.model, MES_MOD_DEPL_CAP, &v), OK);
  EXPECT_EQ(v, 0.5);
  ASSERT_EQ(f.b.askModel(f.model, MES_MOD_VCRIT, &v), OK);
  EXPECT_NEAR(v, kVt * std::log(kVt / (1.141213562373095 * 1e-14)), 1e-12);
  ASSERT_EQ(f.b.askModel(f.model, MES_MOD_DRAIN_CONDUCT, &v), OK);
  EXPECT_EQ(v, 0.25);
  ParamValue type;
  ASSERT_EQ(CKTaskModel(f.b.circuit(), f.model, MES_MOD_TYPE, &type), OK);
  EXPECT_EQ(type.iValue, 0);
  EXPECT_STREQ(type.sValue, "pmf");
  EXPECT_EQ(f.b.askModel(f.model, MES_MOD_KF, &v), ERR_BAD_PARAM);

  // A set-up without a state counter (as the sensitivity analysis makes it)
  // keeps the state entries the instance has.
  const int offset = f.dev->stateOffset;
  const int count = f.b.circuit()->stateCount;
  ASSERT_EQ(MESsetup(f.b.circuit()->matrix, f.model, f.b.circuit(), nullptr), OK);
  EXPECT_EQ(f.dev->stateOffset, offset);
  EXPECT_EQ(f.b.circuit()->stateCount, count);

  fet_test::expectAcRefusesCurrentAndPower(f, MES_CS, MES_POWER, "MESask");
}

TEST(MesLoad, FirstIterationsCountAndTheConvergedPointIsBypassed) {
  fet_test::expectFirstIterations(kMes, 2.0, MES_OFF, MES_VGS, MES_VGD);
  // At the converged point a further iteration reuses the stored values.
  ForcedBias f(0.0, 2.0);
  ASSERT_EQ(f.solve(), OK);
  const double cd = f.ask(MES_CD);
  f.b.circuit()->nonConvergence = 0;
  ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_EQ(f.b.circuit()->nonConvergence, 0);
  EXPECT_EQ(f.ask(MES_CD), cd);
}

TEST(MesSmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  fet_test::expectPoleZeroStampsMatchAc<MESinstance>(kMes, MES_MOD_CGS, MES_MOD_CGD, MES_MOD_RD, MES_MOD_RS);
}

}  // namespace
