// Bipolar transistor: terminal currents at forced biases against the
// Gummel-Poon equations solved independently (with and without Early
// voltages, npn and pnp), a common-emitter stage, a differential pair and a
// latch in its stable state, capacitances against their closed
// forms, AC gain and a transient run, warnings, asks and the guards for
// asked resistances that were not given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/general/bjt/bjtdefs.h"
#include "devices/general/dio/diodefs.h"
#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/acan.h"
#include "kernel/anparams.h"
#include "kernel/dctran.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/devices/general/junction_bench_test.h"

namespace {

using junction_test::bisect;
using junction_test::kRoomKelvin;
using junction_test::operatingPoint;
using junction_test::thermalVoltage;

constexpr double kGmin = 1e-12;

// Gummel-Poon terminal currents (npn orientation) of a transistor without
// series resistances, from its junction voltages, at temperature t.
struct GummelPoon {
  double is = 1e-16, bf = 100, br = 1, vaf = 0, var = 0, ikf = 0, ikr = 0;
  double ise = 0, ne = 1.5, isc = 0, nc = 2;
  double t = kRoomKelvin;
  double ic = 0, ib = 0, qb = 1;
  void at(double vbe, double vbc) {
    const double vt = thermalVoltage(t);
    const double cbe = is * (std::exp(vbe / vt) - 1) + kGmin * vbe;
    const double cbc = is * (std::exp(vbc / vt) - 1) + kGmin * vbc;
    const double cben = ise * (std::exp(vbe / (ne * vt)) - 1);
    const double cbcn = isc * (std::exp(vbc / (nc * vt)) - 1);
    double inv = 1.0;
    if (vaf != 0) inv -= vbc / vaf;
    if (var != 0) inv -= vbe / var;
    const double q1 = 1 / inv;
    double q2 = 0.0;
    if (ikf != 0) q2 += cbe / ikf;
    if (ikr != 0) q2 += cbc / ikr;
    qb = q1 * (1 + std::sqrt(1 + 4 * q2)) / 2;
    ic = (cbe - cbc) / qb - cbc / br - cbcn;
    ib = cbe / bf + cben + cbc / br + cbcn;
  }
};

// Partial derivatives of the Gummel-Poon currents at a bias, by central
// differences of the equations above: the transport slope d(ic)/d(vbe) is
// gm + go, d(ic)/d(vbc) is -(go + gmu) and d(ib)/d(vbc) is gmu.
struct GummelPoonSlopes {
  double dicDvbe = 0, dicDvbc = 0, gm = 0, go = 0, gmu = 0;
  GummelPoonSlopes(GummelPoon gp, double vbe, double vbc) {
    const double h = 1e-7;
    auto ic = [&](double e, double c) { gp.at(e, c); return gp.ic; };
    auto ib = [&](double e, double c) { gp.at(e, c); return gp.ib; };
    dicDvbe = (ic(vbe + h, vbc) - ic(vbe - h, vbc)) / (2 * h);
    dicDvbc = (ic(vbe, vbc + h) - ic(vbe, vbc - h)) / (2 * h);
    gmu = (ib(vbe, vbc + h) - ib(vbe, vbc - h)) / (2 * h);
    go = -dicDvbc - gmu;
    gm = dicDvbe - go;
  }
};

// A transistor with base and collector held by voltage sources, emitter at
// ground.
struct ForcedBias {
  ForcedBias(double vbe, double vce, int polarity) {
    EXPECT_EQ(b.set(vb, VSRC_DC, vbe), OK);
    EXPECT_EQ(b.set(vc, VSRC_DC, vce), OK);
    ParamValue pv;
    pv.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, polarity > 0 ? BJT_MOD_NPN : BJT_MOD_PNP, &pv), OK);
  }
  lin::Bench b;
  int base = b.node("b");
  int col = b.node("c");
  InstanceRecord* vb = b.add("Vsource", "vb", {base, 0});
  InstanceRecord* vc = b.add("Vsource", "vc", {col, 0});
  InstanceRecord* q = b.add("BJT", "q1", {col, base, 0, 0}, "qmod");
  ModelRecord* model = b.model("BJT", "qmod");
  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(q, id, &out), OK);
    return out;
  }
};

TEST(BjtForcedBias, CurrentsWithAndWithoutEarlyVoltages) {
  struct Case {
    double vbe, vce, vaf, var;
    int polarity;
  } cases[] = {
      {0.65, 5.0, 0, 0, 1},     {0.65, 5.0, 50, 0, 1},   {0.70, 0.1, 50, 10, 1},  // saturated
      {0.60, 2.0, 0, 20, 1},    {-0.65, -5.0, 0, 0, -1}, {-0.65, -5.0, 50, 0, -1},
      {0.30, -2.0, 0, 0, 1},    // reverse active
  };
  for (const Case& k : cases) {
    ForcedBias f(k.vbe, k.vce, k.polarity);
    if (k.vaf != 0) { ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_VAF, k.vaf), OK); }
    if (k.var != 0) { ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_VAR, k.var), OK); }
    ASSERT_EQ(f.b.prepare(), OK);
    junction_test::tighten(f.b);
    ASSERT_EQ(operatingPoint(f.b), OK);
    GummelPoon gp;
    gp.vaf = k.vaf;
    gp.var = k.var;
    const double p = k.polarity;
    gp.at(p * k.vbe, p * (k.vbe - k.vce));
    const std::string label = std::to_string(k.vbe) + " " + std::to_string(k.vce) + " " + std::to_string(k.vaf);
    EXPECT_NEAR(f.ask(BJT_QUEST_CC), p * gp.ic, std::fabs(gp.ic) * 1e-6 + 1e-15) << label;
    EXPECT_NEAR(f.ask(BJT_QUEST_CB), p * gp.ib, std::fabs(gp.ib) * 1e-6 + 1e-15) << label;
    // The sources deliver the same currents (a branch current flows from +
    // through the source to -).
    EXPECT_NEAR(-f.b.v(f.b.branch("vc")), p * gp.ic, std::fabs(gp.ic) * 1e-6 + 1e-15) << label;
    EXPECT_NEAR(f.ask(BJT_QUEST_CE), -p * (gp.ic + gp.ib), std::fabs(gp.ic + gp.ib) * 1e-6 + 1e-15) << label;
    // Emitter at ground: the power is ic vce + ib vbe.
    const double power = gp.ic * p * k.vce + gp.ib * p * k.vbe;
    EXPECT_NEAR(f.ask(BJT_QUEST_POWER), power, std::fabs(power) * 1e-6 + 1e-15) << label;
  }
}

TEST(BjtDcSweep, OutputCharacteristicWithEarlyVoltage) {
  ForcedBias f(0.65, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_VAF, 40.0), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  junction_test::tighten(f.b);
  junction_test::Recorder rec;
  ASSERT_EQ(f.b.runDc(f.vc, 0.0, 10.0, 0.25), OK);
  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("vc#branch");
  ASSERT_GE(col, 0);
  ASSERT_EQ(p.real.size(), 41u);
  GummelPoon gp;
  gp.vaf = 40.0;
  for (std::size_t i = 0; i < p.real.size(); ++i) {
    gp.at(0.65, 0.65 - p.scale[i]);
    EXPECT_NEAR(-p.real[i][col], gp.ic, std::fabs(gp.ic) * 1e-6 + 1e-15) << p.scale[i];
  }
}

TEST(BjtForcedBias, HighInjectionLeakageAndBaseResistance) {
  ForcedBias f(0.85, 3.0, 1);
  for (auto [id, value] : {std::pair{BJT_MOD_IKF, 5e-3}, std::pair{BJT_MOD_IKR, 1e-3}, std::pair{BJT_MOD_ISE, 1e-13},
                           std::pair{BJT_MOD_ISC, 1e-14}, std::pair{BJT_MOD_VAF, 60.0}, std::pair{BJT_MOD_RB, 100.0},
                           std::pair{BJT_MOD_RBM, 20.0}}) {
    ASSERT_EQ(f.b.setModel(f.model, id, value), OK);
  }
  ASSERT_EQ(f.b.prepare(), OK);
  junction_test::tighten(f.b);
  ASSERT_EQ(operatingPoint(f.b), OK);
  // The base resistance drops part of vbe: read the internal voltages back
  // and check the currents and the base conductance at them.
  const double vbe = f.ask(BJT_QUEST_VBE), vbc = f.ask(BJT_QUEST_VBC);
  EXPECT_LT(vbe, 0.85);
  GummelPoon gp;
  gp.ikf = 5e-3;
  gp.ikr = 1e-3;
  gp.ise = 1e-13;
  gp.isc = 1e-14;
  gp.vaf = 60.0;
  gp.at(vbe, vbc);
  EXPECT_NEAR(f.ask(BJT_QUEST_CC), gp.ic, gp.ic * 1e-6);
  EXPECT_NEAR(f.ask(BJT_QUEST_CB), gp.ib, gp.ib * 1e-6);
  EXPECT_NEAR(0.85 - vbe, gp.ib * (20.0 + 80.0 / gp.qb), 1e-6);
  EXPECT_NEAR(f.ask(BJT_QUEST_GX), 1 / (20.0 + 80.0 / gp.qb), 1e-9);
  EXPECT_GT(gp.qb, 1.5);  // well into high injection
}

TEST(BjtForcedBias, TemperatureOfSaturationCurrentAndBeta) {
  for (const bool instanceTemp : {false, true}) {
    ForcedBias f(0.6, 3.0, 1);
    ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_XTB, 1.5), OK);
    const double t = 400.15;
    if (instanceTemp) {
      ASSERT_EQ(f.b.set(f.q, BJT_TEMP, 127.0), OK);
    } else {
      f.b.circuit()->temperature = t;
    }
    ASSERT_EQ(f.b.prepare(), OK);
    junction_test::tighten(f.b);
    ASSERT_EQ(operatingPoint(f.b), OK);
    GummelPoon gp;
    gp.t = t;
    const double vt = thermalVoltage(t);
    gp.is = 1e-16 * std::exp((t / kRoomKelvin - 1) * 1.11 / vt + 3.0 * std::log(t / kRoomKelvin));
    gp.bf = 100 * std::pow(t / kRoomKelvin, 1.5);
    gp.br = std::pow(t / kRoomKelvin, 1.5);
    gp.at(0.6, 0.6 - 3.0);
    EXPECT_NEAR(f.ask(BJT_QUEST_CC), gp.ic, gp.ic * 1e-6) << instanceTemp;
    EXPECT_NEAR(f.ask(BJT_QUEST_CB), gp.ib, gp.ib * 1e-6) << instanceTemp;
    EXPECT_NEAR(f.ask(BJT_QUEST_BETADC), gp.bf, gp.bf * 1e-12);
    EXPECT_NEAR(f.ask(BJT_TEMP), 127.0, 1e-9);
  }
}

TEST(BjtForcedBias, AreaAndMultiplierScaleTheCurrents) {
  ForcedBias f(0.65, 3.0, 1);
  ASSERT_EQ(f.b.set(f.q, BJT_AREA, 3.0), OK);
  ASSERT_EQ(f.b.set(f.q, BJT_M, 2.0), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  junction_test::tighten(f.b);
  ASSERT_EQ(operatingPoint(f.b), OK);
  GummelPoon gp;
  gp.is = 6e-16;
  gp.at(0.65, 0.65 - 3.0);
  // gmin is not scaled: compare the transport part, far above it.
  EXPECT_NEAR(f.ask(BJT_QUEST_CC), gp.ic, gp.ic * 1e-6);
  EXPECT_EQ(f.ask(BJT_AREA), 3.0);
  EXPECT_EQ(f.ask(BJT_M), 2.0);
  ASSERT_EQ(CKTtempUpdate(f.b.circuit()), OK);
  ASSERT_EQ(operatingPoint(f.b), OK);
  EXPECT_NEAR(f.ask(BJT_QUEST_CC), gp.ic, gp.ic * 1e-6);
}

// Common-emitter stage: vcc (source v1, 10 V) through rc (1 kOhm) to the
// collector of q1 (model "qmod"), the base fed from vbb (source v2, driven by
// the caller) through rb (430 kOhm).
struct CommonEmitter {
  explicit CommonEmitter(lin::Bench& bench) : b(bench) {
    EXPECT_EQ(b.set(v1, VSRC_DC, 10.0), OK);
    EXPECT_EQ(b.set(r1, 1, 1e3), OK);
    EXPECT_EQ(b.set(r2, 1, 430e3), OK);
  }
  lin::Bench& b;
  const int vcc = b.node("vcc"), vbb = b.node("vbb"), c = b.node("c"), base = b.node("b");
  InstanceRecord* v1 = b.add("Vsource", "v1", {vcc, 0});
  InstanceRecord* v2 = b.add("Vsource", "v2", {vbb, 0});
  InstanceRecord* r1 = b.add("Resistor", "rc", {vcc, c});
  InstanceRecord* r2 = b.add("Resistor", "rb", {vbb, base});
  InstanceRecord* q1 = b.add("BJT", "q1", {c, base, 0}, "qmod");
  ModelRecord* model = b.model("BJT", "qmod");
};

// Vcc 10 V through rc to the collector; the base fed from vbb (5 V) through rb.
TEST(BjtCircuits, CommonEmitterStageFromTheDefaultGuess) {
  lin::Bench b;
  const CommonEmitter stage(b);
  ASSERT_EQ(b.set(stage.v2, VSRC_DC, 5.0), OK);
  ASSERT_EQ(b.setModel(stage.model, BJT_MOD_VAF, 100.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(operatingPoint(b), OK);

  // Independent solution: vbe from the base loop at the collector voltage
  // that the collector loop gives, iterated to a fixed point.
  GummelPoon gp;
  gp.vaf = 100.0;
  double vce = 5.0, vbe = 0.0;
  for (int i = 0; i < 200; ++i) {
    vbe = bisect([&](double x) { gp.at(x, x - vce); return (5.0 - x) / 430e3 - gp.ib; }, 0.0, 1.0);
    gp.at(vbe, vbe - vce);
    vce = 10.0 - 1e3 * gp.ic;
  }
  EXPECT_NEAR(b.v(stage.base), vbe, 1e-7);
  EXPECT_NEAR(b.v(stage.c), vce, 1e-6);
}

TEST(BjtCircuits, DifferentialPairSplitsTheTailCurrent) {
  for (const double dv : {0.0, 0.01, -0.03}) {
    lin::Bench b;
    const int vcc = b.node("vcc"), b1 = b.node("b1"), c1 = b.node("c1"), c2 = b.node("c2"), e = b.node("e");
    InstanceRecord* v1 = b.add("Vsource", "v1", {vcc, 0});
    InstanceRecord* vin = b.add("Vsource", "vin", {b1, 0});
    InstanceRecord* r1 = b.add("Resistor", "r1", {vcc, c1});
    InstanceRecord* r2 = b.add("Resistor", "r2", {vcc, c2});
    InstanceRecord* tail = b.add("Isource", "itail", {e, 0});
    InstanceRecord* q1 = b.add("BJT", "q1", {c1, b1, e}, "qmod");
    InstanceRecord* q2 = b.add("BJT", "q2", {c2, 0, e}, "qmod");
    ASSERT_EQ(b.set(v1, VSRC_DC, 10.0), OK);
    ASSERT_EQ(b.set(vin, VSRC_DC, dv), OK);
    ASSERT_EQ(b.set(r1, 1, 5e3), OK);
    ASSERT_EQ(b.set(r2, 1, 5e3), OK);
    ASSERT_EQ(b.set(tail, ISRC_DC, 1e-3), OK);
    ASSERT_EQ(b.prepare(), OK);
    junction_test::tighten(b);
    ASSERT_EQ(operatingPoint(b), OK);
    double i1 = 0, i2 = 0, ib1 = 0, ib2 = 0;
    ASSERT_EQ(b.ask(q1, BJT_QUEST_CC, &i1), OK);
    ASSERT_EQ(b.ask(q2, BJT_QUEST_CC, &i2), OK);
    ASSERT_EQ(b.ask(q1, BJT_QUEST_CB, &ib1), OK);
    ASSERT_EQ(b.ask(q2, BJT_QUEST_CB, &ib2), OK);
    // Without Early effect the collector currents differ by exp(dv / vt),
    // and both emitter currents add up to the tail current.
    const double vt = thermalVoltage(kRoomKelvin);
    EXPECT_NEAR(i1 / i2, std::exp(dv / vt), std::exp(dv / vt) * 1e-5) << dv;
    EXPECT_NEAR(i1 + i2 + ib1 + ib2, 1e-3, 1e-9) << dv;
    EXPECT_NEAR(b.v(c1), 10.0 - 5e3 * i1, 1e-6);
  }
}

// Vcc 5 V; q1 and q2 each pull their collector (rc1 1 kOhm, rc2 1.2 kOhm)
// and drive the other's base through 10 kOhm. With q2 marked off, plain
// Newton and gmin stepping settle in the stable state q1 on (saturated,
// collector near ground), q2 off (collector near the supply). Source
// stepping ramps the supply from zero through the symmetric balance, where
// both conduct, and stays on that (valid but unstable) solution.
TEST(BjtCircuits, CrossCoupledLatchSettlesByEveryRoad) {
  // The stable state, q2's currents (about 1e-11 A, mostly gmin) neglected:
  // q1's base is fed from the supply through rc2 + rb1, its collector
  // through rc1.
  GummelPoon gp;
  auto collectorAt = [&](double vb) {
    return bisect([&](double vc) { gp.at(vb, vb - vc); return gp.ic - (5.0 - vc) / 1e3; }, 0.0, 5.0);
  };
  const double vb1 = bisect(
      [&](double vb) { gp.at(vb, vb - collectorAt(vb)); return gp.ib - (5.0 - vb) / 11.2e3; }, 0.0, 1.0);
  const double vc1 = collectorAt(vb1);
  const double vc2 = 5.0 - 1.2e3 * (5.0 - vb1) / 11.2e3;
  ASSERT_LT(vc1, 0.2);
  ASSERT_GT(vc2, 4.4);

  for (const junction_test::Road& road : junction_test::kRoads) {
    lin::Bench b;
    const int vcc = b.node("vcc"), c1 = b.node("c1"), c2 = b.node("c2");
    const int b1 = b.node("b1"), b2 = b.node("b2");
    InstanceRecord* v = b.add("Vsource", "v1", {vcc, 0});
    InstanceRecord* rc1 = b.add("Resistor", "rc1", {vcc, c1});
    InstanceRecord* rc2 = b.add("Resistor", "rc2", {vcc, c2});
    InstanceRecord* rb1 = b.add("Resistor", "rb1", {c2, b1});
    InstanceRecord* rb2 = b.add("Resistor", "rb2", {c1, b2});
    InstanceRecord* q1 = b.add("BJT", "q1", {c1, b1, 0}, "qmod");
    InstanceRecord* q2 = b.add("BJT", "q2", {c2, b2, 0}, "qmod");
    ASSERT_EQ(b.set(v, VSRC_DC, 5.0), OK);
    ASSERT_EQ(b.set(rc1, 1, 1e3), OK);
    ASSERT_EQ(b.set(rc2, 1, 1.2e3), OK);
    ASSERT_EQ(b.set(rb1, 1, 10e3), OK);
    ASSERT_EQ(b.set(rb2, 1, 10e3), OK);
    ASSERT_EQ(junction_test::setFlag(b, q2, BJT_OFF, 1), OK);
    ASSERT_EQ(b.prepare(), OK);
    junction_test::tighten(b);
    junction_test::takeRoad(b, road);
    ASSERT_EQ(operatingPoint(b), OK);
    if (road.note != nullptr) { EXPECT_TRUE(b.saw(road.note)) << road.note; }
    // Whatever state it settled in, Kirchhoff's current law holds at both
    // collectors.
    double ic1 = 0, ic2 = 0;
    ASSERT_EQ(b.ask(q1, BJT_QUEST_CC, &ic1), OK);
    ASSERT_EQ(b.ask(q2, BJT_QUEST_CC, &ic2), OK);
    EXPECT_NEAR((5.0 - b.v(c1)) / 1e3, ic1 + (b.v(c1) - b.v(b2)) / 10e3, 1e-9);
    EXPECT_NEAR((5.0 - b.v(c2)) / 1.2e3, ic2 + (b.v(c2) - b.v(b1)) / 10e3, 1e-9);
    if (road.sourceSteps != 0) continue;
    EXPECT_NEAR(b.v(c1), vc1, 1e-6) << road.gminSteps;
    EXPECT_NEAR(b.v(b1), vb1, 1e-6) << road.gminSteps;
    EXPECT_NEAR(b.v(c2), vc2, 1e-6) << road.gminSteps;
    EXPECT_NEAR(b.v(b2), vc1, 1e-6) << road.gminSteps;
    EXPECT_LT(std::fabs(ic2), 1e-10) << road.gminSteps;
  }
}

TEST(BjtModel, DerivedValuesWarningsAndAsks) {
  lin::Bench b;
  const int n = b.node("n");
  InstanceRecord* q = b.add("BJT", "q1", {n, n, 0}, "qmod");
  ModelRecord* m = b.model("BJT", "qmod");
  ASSERT_EQ(b.setModel(m, BJT_MOD_FC, 1.2), OK);
  ASSERT_EQ(b.setModel(m, BJT_MOD_PTF, 30.0), OK);
  ASSERT_EQ(b.setModel(m, BJT_MOD_TF, 1e-9), OK);
  ASSERT_EQ(b.setModel(m, BJT_MOD_VAF, 0.0), OK);
  ParamValue pv;
  pv.iValue = 1;
  ASSERT_EQ(CKTsetModelParam(b.circuit(), m, BJT_MOD_PNP, &pv), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);  // a second pass: no second warning
  ASSERT_EQ(b.messages.size(), 1u);
  EXPECT_EQ(b.messages[0], "Warning: BJT model qmod, parameter fc limited to 0.9999");

  struct Row {
    int id;
    double expected;
  } rows[] = {
      {BJT_MOD_FC, 0.9999},
      {BJT_MOD_EXCESSPHASEFACTOR, 30.0 / 57.29577951308232 * 1e-9},
      {BJT_MOD_INVEARLYF, 0.0},  // vaf 0: no Early effect
      {BJT_MOD_AF, 0.0},         // not given: answered 0 although the load uses 1
      {BJT_MOD_IS, 1e-16},
      {BJT_MOD_TNOM, 27.0},
      {BJT_MOD_RBM, 0.0},
  };
  for (const Row& r : rows) {
    double out = -1.0;
    ASSERT_EQ(b.askModel(m, r.id, &out), OK) << r.id;
    EXPECT_NEAR(out, r.expected, std::fabs(r.expected) * 1e-12) << r.id;
  }
  ASSERT_EQ(CKTaskModel(b.circuit(), m, BJT_MOD_TYPE, &pv), OK);
  EXPECT_STREQ(pv.sValue, "pnp");
  double out = 0.0;
  EXPECT_EQ(b.askModel(m, BJT_MOD_NPN, &out), ERR_BAD_PARAM);

  // No rc, re given: the resistances read 0, not the reciprocal of 0.
  for (int id : {BJT_QUEST_RC, BJT_QUEST_RE, BJT_QUEST_FT}) {
    out = -1.0;
    ASSERT_EQ(b.ask(q, id, &out), OK);
    EXPECT_EQ(out, 0.0) << id;
  }
  // No series resistances: the internal nodes are the terminals; the
  // substrate of a three-node card is ground.
  ParamValue node;
  for (auto [id, expected] : {std::pair{BJT_QUEST_COLPRIMENODE, n}, std::pair{BJT_QUEST_BASEPRIMENODE, n},
                              std::pair{BJT_QUEST_EMITPRIMENODE, 0}, std::pair{BJT_QUEST_SUBSTNODE, 0}}) {
    ASSERT_EQ(CKTaskInst(b.circuit(), q, id, &node, nullptr), OK);
    EXPECT_EQ(node.iValue, expected) << id;
  }

  b.circuit()->analysisKind = KIND_AC;
  for (auto [id, code] : {std::pair{BJT_QUEST_CE, ERR_NO_AC_CURRENT}, std::pair{BJT_QUEST_CS, ERR_NO_AC_CURRENT},
                          std::pair{BJT_QUEST_POWER, ERR_NO_AC_POWER}}) {
    out = 1.0;
    engineErrorRoutine = nullptr;
    EXPECT_EQ(b.ask(q, id, &out), code);
    EXPECT_EQ(out, 0.0);
    EXPECT_STREQ(engineErrorRoutine, "BJTask");
  }
  b.circuit()->analysisKind = KIND_OP;
  EXPECT_EQ(b.ask(q, BJT_QUEST_CS, &out), OK);
  EXPECT_EQ(out, 0.0);
}

TEST(BjtModel, SeriesResistancesMakeInternalNodesAndAnswerResistances) {
  lin::Bench b;
  const int c = b.node("c"), base = b.node("b"), e = b.node("e");
  InstanceRecord* q = b.add("BJT", "q1", {c, base, e}, "qmod");
  ModelRecord* m = b.model("BJT", "qmod");
  ASSERT_EQ(b.setModel(m, BJT_MOD_RC, 20.0), OK);
  ASSERT_EQ(b.setModel(m, BJT_MOD_RB, 100.0), OK);
  ASSERT_EQ(b.setModel(m, BJT_MOD_RE, 2.0), OK);
  ASSERT_EQ(b.set(q, BJT_AREA, 2.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  for (const char* name : {"q1#collectorprime", "q1#baseprime", "q1#EmitterPrime"}) {
    EXPECT_NE(b.boundNodes.count(name), 0u) << name;
  }
  double out = 0.0;
  ASSERT_EQ(b.ask(q, BJT_QUEST_RC, &out), OK);
  EXPECT_NEAR(out, 10.0, 1e-12);
  ASSERT_EQ(b.ask(q, BJT_QUEST_RE, &out), OK);
  EXPECT_NEAR(out, 1.0, 1e-12);
  // The initial-condition vector: one or two values, nothing else.
  EXPECT_EQ(b.setList(q, BJT_IC, {0.7, 3.0}), OK);
  ASSERT_EQ(b.ask(q, BJT_IC_VCE, &out), OK);
  EXPECT_EQ(out, 3.0);
  EXPECT_EQ(b.setList(q, BJT_IC, {0.7, 3.0, 1.0}), ERR_BAD_PARAM);
}

TEST(BjtModel, ReleaseRemovesInternalNodesAndASecondSetupMakesThemAgain) {
  lin::Bench b;
  const int c = b.node("c"), base = b.node("b"), e = b.node("e");
  InstanceRecord* q = b.add("BJT", "q1", {c, base, e}, "qmod");
  b.add("Diode", "d1", {c, e}, "dmod");
  ModelRecord* m = b.model("BJT", "qmod");
  ASSERT_EQ(b.setModel(m, BJT_MOD_RC, 20.0), OK);
  ASSERT_EQ(b.setModel(m, BJT_MOD_RE, 2.0), OK);
  ASSERT_EQ(b.setModel(b.model("Diode", "dmod"), DIO_MOD_RS, 5.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  const auto* here = static_cast<const BJTinstance*>(q);
  EXPECT_GT(here->colPrimeNode, e);
  EXPECT_EQ(here->basePrimeNode, base);  // rb 0: no internal base node
  EXPECT_GT(here->emitPrimeNode, e);
  const int equations = b.circuit()->nextEquation;
  ASSERT_EQ(CKTrelease(b.circuit()), OK);
  EXPECT_EQ(here->colPrimeNode, 0);
  EXPECT_EQ(here->emitPrimeNode, 0);
  EXPECT_EQ(b.circuit()->nextEquation, e + 1);
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_EQ(b.circuit()->nextEquation, equations);
}

// B-E and B-C capacitances at forced biases after a small-signal load.
TEST(BjtCharge, CapacitancesAgainstClosedForms) {
  ForcedBias f(0.6, 2.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_CJE, 1e-12), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_CJC, 0.5e-12), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_XCJC, 0.6), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_TF, 1e-10), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_CJS, 0.2e-12), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_MJS, 0.5), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  junction_test::tighten(f.b);
  ASSERT_EQ(operatingPoint(f.b), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);

  const double vt = thermalVoltage(kRoomKelvin);
  // B-E at 0.6 V lies above fc x vje = 0.375 V: the linear extrapolation,
  // plus the diffusion capacitance tf x gbe.
  const double fc = 0.5, mje = 0.33, vje = 0.75;
  const double f2 = std::pow(1 - fc, 1 + mje), f3 = 1 - fc * (1 + mje);
  const double gbe = 1e-16 * std::exp(0.6 / vt) / vt + kGmin;
  const double cpi = 1e-12 / f2 * (f3 + mje * 0.6 / vje) + 1e-10 * gbe;
  // B-C reverse biased at -1.4 V, the internal share xcjc of cjc.
  const double cmu = 0.6 * 0.5e-12 / std::pow(1 + 1.4 / 0.75, 0.33);
  const double cbx = 0.4 * 0.5e-12 / std::pow(1 + 1.4 / 0.75, 0.33);
  // Collector-substrate at -2 V.
  const double ccs = 0.2e-12 / std::pow(1 + 2.0 / 0.75, 0.5);
  EXPECT_NEAR(f.ask(BJT_QUEST_CPI), cpi, cpi * 1e-9);
  EXPECT_NEAR(f.ask(BJT_QUEST_CMU), cmu, cmu * 1e-9);
  EXPECT_NEAR(f.ask(BJT_QUEST_CBX), cbx, cbx * 1e-9);
  EXPECT_NEAR(f.ask(BJT_QUEST_CCS), ccs, ccs * 1e-9);
  EXPECT_NEAR(f.ask(BJT_QUEST_CQBE), cpi, cpi * 1e-9);
  // ft = gm / (2 pi (cpi + max(cmu, cbx))), gm from the equations at the
  // forced bias (about 1.5e-3 S for the 0.6 V junction).
  const double gm = GummelPoonSlopes(GummelPoon{}, 0.6, 0.6 - 2.0).gm;
  EXPECT_NEAR(gm, 1e-16 * std::exp(0.6 / vt) / vt, 1e-9 * gm);
  const double ft = gm / (2 * M_PI * (cpi + cmu));
  EXPECT_NEAR(f.ask(BJT_QUEST_FT), ft, ft * 1e-7);
}

TEST(BjtAc, CommonEmitterGainIsMinusGmTimesRc) {
  lin::Bench b;
  junction_test::Recorder rec;
  const int vcc = b.node("vcc"), c = b.node("c"), base = b.node("b");
  InstanceRecord* v1 = b.add("Vsource", "v1", {vcc, 0});
  InstanceRecord* vin = b.add("Vsource", "vin", {base, 0});
  InstanceRecord* r = b.add("Resistor", "rc", {vcc, c});
  b.add("BJT", "q1", {c, base, 0}, "qmod");
  ASSERT_EQ(b.set(v1, VSRC_DC, 5.0), OK);
  ASSERT_EQ(b.set(vin, VSRC_DC, 0.65), OK);
  ASSERT_EQ(b.set(vin, VSRC_AC_MAG, 1.0), OK);
  ASSERT_EQ(b.set(r, 1, 1e3), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(b.runAc(10.0, 1e4, 1), OK);
  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("c");
  ASSERT_GE(col, 0);
  const double vt = thermalVoltage(kRoomKelvin);
  // gm = d(ic)/d(vbe) with qb = 1; the base-collector terms are ~1e-12 S.
  const double gm = 1e-16 * std::exp(0.65 / vt) / vt;
  for (std::size_t i = 0; i < p.scale.size(); ++i) {
    EXPECT_NEAR(p.complex[i][col].real(), -gm * 1e3, gm * 1e3 * 1e-6) << p.scale[i];
    EXPECT_NEAR(p.complex[i][col].imag(), 0.0, 1e-9) << p.scale[i];
  }
}

TEST(BjtAc, ExcessPhaseTurnsTheTransconductance) {
  // An Early voltage makes go (and so the unturned part) clearly non-zero.
  ForcedBias f(0.65, 3.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_TF, 1e-9), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_PTF, 45.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_VAF, 20.0), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  junction_test::tighten(f.b);
  ASSERT_EQ(operatingPoint(f.b), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
  GummelPoon gp;
  gp.vaf = 20.0;
  const GummelPoonSlopes s(gp, 0.65, 0.65 - 3.0);
  ASSERT_GT(s.go, 1e-3 * s.gm);
  const double omega = 1e8;
  ASSERT_EQ(f.b.acLoad(omega), OK);
  // Collector row, base column: the transport slope d(ic)/d(vbe) = gm + go
  // turned by td x omega (td = 45 deg x tf); the slope d(ic)/d(vbc) =
  // -(go + gmu) is not delayed.
  const double arg = 45.0 / 57.29577951308232 * 1e-9 * omega;
  const std::complex<double> y(f.b.at(f.col, f.base), f.b.atImag(f.col, f.base));
  EXPECT_NEAR(y.real(), s.dicDvbe * std::cos(arg) + s.dicDvbc, s.gm * 1e-7);
  EXPECT_NEAR(y.imag(), -s.dicDvbe * std::sin(arg), s.gm * 1e-7);
  // The asked conductances agree with the equations too.
  EXPECT_NEAR(f.ask(BJT_QUEST_GM), s.gm, s.gm * 1e-7);
  EXPECT_NEAR(f.ask(BJT_QUEST_GO), s.go, s.go * 1e-6);
}

TEST(BjtSmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  lin::Bench b;
  const int c = b.node("c"), base = b.node("b"), e = b.node("e"), sub = b.node("s");
  InstanceRecord* vb = b.add("Vsource", "vb", {base, 0});
  InstanceRecord* vc = b.add("Vsource", "vc", {c, 0});
  InstanceRecord* vs = b.add("Vsource", "vs", {sub, 0});
  InstanceRecord* re = b.add("Resistor", "re", {e, 0});
  InstanceRecord* q = b.add("BJT", "q1", {c, base, e, sub}, "qmod");
  ModelRecord* m = b.model("BJT", "qmod");
  ASSERT_EQ(b.set(vb, VSRC_DC, 0.8), OK);
  ASSERT_EQ(b.set(vc, VSRC_DC, 3.0), OK);
  ASSERT_EQ(b.set(vs, VSRC_DC, -1.0), OK);
  ASSERT_EQ(b.set(re, 1, 100.0), OK);
  for (auto [id, value] : {std::pair{BJT_MOD_CJE, 1e-12}, std::pair{BJT_MOD_CJC, 1e-12},
                           std::pair{BJT_MOD_XCJC, 0.5}, std::pair{BJT_MOD_TF, 1e-10},
                           std::pair{BJT_MOD_XTF, 2.0}, std::pair{BJT_MOD_VTF, 3.0}, std::pair{BJT_MOD_ITF, 1e-3},
                           std::pair{BJT_MOD_CJS, 1e-12}, std::pair{BJT_MOD_RB, 100.0},
                           std::pair{BJT_MOD_IRB, 1e-4}, std::pair{BJT_MOD_RC, 10.0},
                           std::pair{BJT_MOD_RE, 1.0}, std::pair{BJT_MOD_IKF, 1e-2},
                           std::pair{BJT_MOD_VAF, 50.0}, std::pair{BJT_MOD_ISE, 1e-14}}) {
    ASSERT_EQ(b.setModel(m, id, value), OK);
  }
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(operatingPoint(b), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(b), OK);
  const auto* here = static_cast<const BJTinstance*>(q);
  const double* slots[] = {
      here->colColPrime,        here->baseBasePrime,      here->emitEmitPrime,     here->colPrimeCol,
      here->colPrimeBasePrime,  here->colPrimeEmitPrime,  here->basePrimeBase,     here->basePrimeColPrime,
      here->basePrimeEmitPrime, here->emitPrimeEmit,      here->emitPrimeColPrime, here->emitPrimeBasePrime,
      here->colCol,             here->baseBase,           here->emitEmit,          here->colPrimeColPrime,
      here->basePrimeBasePrime, here->emitPrimeEmitPrime, here->substSubst,        here->colPrimeSubst,
      here->substColPrime,      here->baseColPrime,       here->colPrimeBase};
  const double omega = 2 * M_PI * 1e8;
  ASSERT_EQ(b.acLoad(omega), OK);
  std::vector<std::complex<double>> ac;
  for (const double* slot : slots) ac.emplace_back(slot[0], slot[1]);
  // Every capacitance shows: B-E, B-C, B-X and C-S.
  for (int id : {BJT_QUEST_CPI, BJT_QUEST_CMU, BJT_QUEST_CBX, BJT_QUEST_CCS}) {
    double cap = 0.0;
    ASSERT_EQ(b.ask(q, id, &cap), OK);
    EXPECT_GT(cap, 0.0) << id;
  }
  const std::complex<double> s(0.0, omega);
  MATclearComplex(b.circuit()->matrix);
  // The clear leaves imaginary parts of a matrix in real mode alone.
  for (const double* slot : slots) const_cast<double*>(slot)[1] = 0.0;
  ASSERT_EQ(CKTpzLoadPass(b.circuit(), &s), OK);
  for (std::size_t i = 0; i < ac.size(); ++i) {
    EXPECT_NEAR(slots[i][0], ac[i].real(), std::fabs(ac[i].real()) * 1e-12 + 1e-20) << i;
    EXPECT_NEAR(slots[i][1], ac[i].imag(), std::fabs(ac[i].imag()) * 1e-12 + 1e-20) << i;
  }
}

TEST(BjtInitialConditions, GeticTakesNodeDifferencesUnlessGiven) {
  ForcedBias f(0.65, 3.0, 1);
  ASSERT_EQ(f.b.set(f.q, BJT_IC_VCE, 2.0), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  f.b.circuit()->rhs[f.base] = 0.7;
  f.b.circuit()->rhs[f.col] = 4.0;
  ASSERT_EQ(BJTgetic(f.model, f.b.circuit()), OK);
  EXPECT_EQ(f.ask(BJT_IC_VBE), 0.7);
  EXPECT_EQ(f.ask(BJT_IC_VCE), 2.0);
}

TEST(BjtTransient, StageWithChargesHoldsItsOperatingPoint) {
  lin::Bench b;
  junction_test::Recorder rec;
  const CommonEmitter stage(b);
  // The base drive steps from 0 to 5 V at 1 us.
  ASSERT_EQ(b.setList(stage.v2, VSRC_PULSE, {0.0, 5.0, 1e-6, 1e-9, 1e-9, 1.0, 2.0}), OK);
  for (auto [id, value] : {std::pair{BJT_MOD_CJE, 1e-12}, std::pair{BJT_MOD_CJC, 1e-12},
                           std::pair{BJT_MOD_TF, 1e-10}, std::pair{BJT_MOD_TR, 1e-8},
                           std::pair{BJT_MOD_CJS, 1e-12}, std::pair{BJT_MOD_PTF, 20.0},
                           std::pair{BJT_MOD_RB, 100.0}, std::pair{BJT_MOD_RC, 10.0},
                           std::pair{BJT_MOD_RE, 1.0}}) {
    ASSERT_EQ(b.setModel(stage.model, id, value), OK);
  }
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(1e-6, 100e-6, false), OK);
  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("c");
  ASSERT_GE(col, 0);
  // Before the step: cut off at 10 V. Long after: the DC point of the stage.
  EXPECT_NEAR(p.real.front()[col], 10.0, 1e-6);
  for (const auto& point : p.real) EXPECT_TRUE(std::isfinite(point[col]));

  lin::Bench dc;
  const CommonEmitter dcStage(dc);
  ASSERT_EQ(dc.set(dcStage.v2, VSRC_DC, 5.0), OK);
  for (auto [id, value] : {std::pair{BJT_MOD_RB, 100.0}, std::pair{BJT_MOD_RC, 10.0}, std::pair{BJT_MOD_RE, 1.0}}) {
    ASSERT_EQ(dc.setModel(dcStage.model, id, value), OK);
  }
  ASSERT_EQ(dc.prepare(), OK);
  ASSERT_EQ(operatingPoint(dc), OK);
  EXPECT_NEAR(p.real.back()[col], dc.v(dcStage.c), 1e-2);
}

TEST(BjtNoise, NamesAndShotDensities) {
  ForcedBias f(0.65, 3.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, BJT_MOD_KF, 0.0), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  junction_test::tighten(f.b);
  ASSERT_EQ(operatingPoint(f.b), OK);
  const junction_test::NoiseJob noise(f.b.circuit(), 10.0);
  NoiseRecord rec{};
  ASSERT_EQ(BJTnoise(NOISE_INTEGRATED, NOISE_OPEN, f.model, f.b.circuit(), &rec, nullptr), OK);
  ASSERT_EQ(rec.outputCount, 14);
  EXPECT_STREQ(rec.nameList[0], "onoise_total_q1_rc");
  EXPECT_STREQ(rec.nameList[1], "inoise_total_q1_rc");
  EXPECT_STREQ(rec.nameList[10], "onoise_total_q1_1overf");
  EXPECT_STREQ(rec.nameList[13], "inoise_total_q1");
  checked_free(rec.nameList);

  rec = NoiseRecord{};
  ASSERT_EQ(BJTnoise(NOISE_DENSITY, NOISE_OPEN, f.model, f.b.circuit(), &rec, nullptr), OK);
  ASSERT_EQ(rec.outputCount, 7);
  // Unit transfer from the collector only: the collector shot noise alone.
  junction_test::unitTransfer(f.b.circuit(), f.col, 4);
  double values[7] = {};
  junction_test::densityPoint(&rec, 10.0, values);
  double sum = 0.0;
  ASSERT_EQ(BJTnoise(NOISE_DENSITY, NOISE_CALCULATE, f.model, f.b.circuit(), &rec, &sum), OK);
  const double ic = f.ask(BJT_QUEST_CC);
  const double shot = 2 * 1.6021918e-19 * ic;
  EXPECT_NEAR(values[BJT_NOISE_IC], shot, shot * 1e-9);
  EXPECT_EQ(values[BJT_NOISE_IB], 0.0);     // base and emitter have no transfer
  EXPECT_EQ(values[BJT_NOISE_FLICKER], 0.0);  // kf 0
  EXPECT_NEAR(values[BJT_NOISE_TOTAL], shot, shot * 1e-9);
  EXPECT_NEAR(sum, shot, shot * 1e-9);
  checked_free(rec.nameList);
}

}  // namespace
