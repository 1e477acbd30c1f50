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

// Drain and gate forced by sources vd and vg, source grounded.
struct ForcedBias {
  ForcedBias(double vgs, double vds, const char* kind = "nmf") {
    EXPECT_EQ(b.set(vd, VSRC_DC, vds), OK);
    EXPECT_EQ(b.set(vg, VSRC_DC, vgs), OK);
    ParamValue flag;
    flag.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, std::string(kind) == "nmf" ? MES_MOD_NMF : MES_MOD_PMF, &flag),
              OK);
  }
  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(z, id, &out), OK) << id;
    return out;
  }
  int solve() {
    if (const int rc = b.prepare()) return rc;
    junction_test::tighten(b);
    return operatingPoint(b);
  }
  lin::Bench b;
  const int d = b.node("d"), g = b.node("g");
  InstanceRecord* vd = b.add("Vsource", "vd", {d, 0});
  InstanceRecord* vg = b.add("Vsource", "vg", {g, 0});
  InstanceRecord* z = b.add("MES", "z1", {d, g, 0}, "zmod");
  ModelRecord* model = b.model("MES", "zmod");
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
      EXPECT_NEAR(f.ask(MES_CD), id, std::fabs(id) * 1e-9 + 1e-18) << kind << " " << k.region;
      EXPECT_NEAR(f.ask(MES_CG), ig, std::fabs(ig) * 1e-9 + 1e-18) << kind << " " << k.region;
      EXPECT_NEAR(-f.b.v(f.b.branch("vd")), type * id, std::fabs(id) * 1e-9 + 1e-18) << kind << " " << k.region;
      EXPECT_NEAR(f.ask(MES_GM), ch.gm(k.vgs, k.vds), 1e-8) << kind << " " << k.region;
      EXPECT_NEAR(f.ask(MES_GDS), ch.gds(k.vgs, k.vds), 1e-8) << kind << " " << k.region;
      EXPECT_NEAR(f.ask(MES_CS), -(id + ig), std::fabs(id) * 1e-9 + 1e-18);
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
  ASSERT_EQ(f.b.set(f.z, MES_AREA, 3.0), OK);
  ASSERT_EQ(f.b.set(f.z, MES_M, 2.0), OK);
  ASSERT_EQ(f.solve(), OK);
  const double id = 6 * 6.25e-3;
  EXPECT_NEAR(f.ask(MES_CD), id, 1e-9);
  EXPECT_EQ(f.ask(MES_AREA), 3.0);
  ASSERT_EQ(CKTtempUpdate(f.b.circuit()), OK);
  ASSERT_EQ(operatingPoint(f.b), OK);
  EXPECT_NEAR(f.ask(MES_CD), id, 1e-9);
  // Without series resistances the internal nodes are the terminals.
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(f.b.circuit(), f.z, MES_DRAIN_PRIME_NODE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, f.d);
  ASSERT_EQ(CKTaskInst(f.b.circuit(), f.z, MES_SOURCE_PRIME_NODE, &pv, nullptr), OK);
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
  // Drain and source grounded; the gate ramps -3 V -> 0 over 3 ms through a
  // 0 V sense source: the gate current is dQ(v, v)/dv x 1 V/ms.
  lin::Bench b;
  const int in = b.node("in"), g = b.node("g");
  ASSERT_EQ(b.setList(b.add("Vsource", "vin", {in, 0}), VSRC_PWL, {0.0, -3.0, 3e-3, 0.0}), OK);
  ASSERT_EQ(b.set(b.add("Vsource", "vsense", {in, g}), VSRC_DC, 0.0), OK);
  b.add("MES", "z1", {0, g, 0}, "zmod");
  ModelRecord* m = b.model("MES", "zmod");
  ASSERT_EQ(b.setModel(m, MES_MOD_CGS, 1e-9), OK);
  ASSERT_EQ(b.setModel(m, MES_MOD_CGD, 1e-9), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(20e-6, 3e-3, false, 20e-6), OK);
  const lin::Plot& p = b.plots.at(0);
  int checked = 0;
  double u1 = 0.0, u2 = 0.0;
  for (std::size_t k = 0; k < p.real.size(); ++k) {
    const double t = p.scale[k];
    if (t < 0.2e-3 || t > 2.8e-3) continue;
    const double v = -3.0 + t / 1e-3;
    const double h = 1e-6;
    const double dq = (MESgateCharge(v + h, v + h, 1.0, 0.5, -2.0, 1e-9, 1e-9, &u1, &u2) -
                       MESgateCharge(v - h, v - h, 1.0, 0.5, -2.0, 1e-9, 1e-9, &u1, &u2)) /
                      (2 * h);
    const double expected = dq * 1e3;
    EXPECT_NEAR(p.real[k][p.column("vsense#branch")], expected, std::fabs(expected) * 5e-3 + 1e-12) << t;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

TEST(MesNoise, ChannelDensity) {
  ForcedBias f(-0.5, 3.0);
  ASSERT_EQ(f.solve(), OK);
  NOISEjob job{};
  job.type = ANALYSIS_NOISE;
  job.pointsPerSummary = 1;
  job.startFreq = 100.0;
  f.b.circuit()->currentJob = &job;
  NoiseRecord rec{};
  ASSERT_EQ(MESnoise(NOISE_INTEGRATED, NOISE_OPEN, f.model, f.b.circuit(), &rec, nullptr), OK);
  ASSERT_EQ(rec.outputCount, 10);
  EXPECT_STREQ(rec.nameList[4], "onoise_total_z1_id");
  EXPECT_STREQ(rec.nameList[9], "inoise_total_z1");
  checked_free(rec.nameList);
  rec = NoiseRecord{};
  double* rhs = f.b.circuit()->rhs;
  double* irhs = f.b.circuit()->irhs;
  for (int i = 0; i <= 2; ++i) rhs[i] = irhs[i] = 0.0;
  rhs[f.d] = 1.0;
  rec.frequency = 100.0;
  rec.lastFrequency = 100.0;
  double sum = 0.0;
  ASSERT_EQ(MESnoise(NOISE_DENSITY, NOISE_CALCULATE, f.model, f.b.circuit(), &rec, &sum), OK);
  Channel ch;
  const double thermal = 4 * 1.3806226e-23 * 300.15 * (2.0 / 3.0) * ch.gm(-0.5, 3.0);
  EXPECT_NEAR(sum, thermal, thermal * 1e-6);  // kf 0: no flicker noise
  f.b.circuit()->currentJob = nullptr;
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
  const int offset = f.z->stateOffset;
  const int count = f.b.circuit()->stateCount;
  ASSERT_EQ(MESsetup(f.b.circuit()->matrix, f.model, f.b.circuit(), nullptr), OK);
  EXPECT_EQ(f.z->stateOffset, offset);
  EXPECT_EQ(f.b.circuit()->stateCount, count);

  f.b.circuit()->analysisKind = KIND_AC;
  EXPECT_EQ(f.b.ask(f.z, MES_CS, &v), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "MESask");
  EXPECT_EQ(f.b.ask(f.z, MES_POWER, &v), ERR_NO_AC_POWER);
  EXPECT_EQ(v, 0.0);
}

TEST(MesLoad, FirstIterationsCountAndTheConvergedPointIsBypassed) {
  for (const bool off : {false, true}) {
    ForcedBias f(0.0, 2.0);
    if (off) {
      ParamValue flag;
      flag.iValue = 1;
      ASSERT_EQ(CKTsetInstParam(f.b.circuit(), f.z, MES_OFF, &flag, nullptr), OK);
    }
    ASSERT_EQ(f.b.prepare(), OK);
    f.b.circuit()->nonConvergence = 0;
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_JUNCTION), OK);
    EXPECT_EQ(f.b.circuit()->nonConvergence, 1) << off;
    EXPECT_EQ(f.ask(MES_VGS), off ? 0.0 : -1.0);
    f.b.circuit()->solution[f.d] = 2.0;
    f.b.circuit()->nonConvergence = 0;
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FIX), OK);
    EXPECT_EQ(f.b.circuit()->nonConvergence, off ? 0 : 1) << off;
  }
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
  ForcedBias f(-0.5, 3.0);
  for (auto [id, value] :
       {std::pair{MES_MOD_CGS, 2e-12}, {MES_MOD_CGD, 1e-12}, {MES_MOD_RD, 50.0}, {MES_MOD_RS, 20.0}}) {
    ASSERT_EQ(f.b.setModel(f.model, id, value), OK);
  }
  ASSERT_EQ(f.solve(), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
  auto* here = static_cast<MESinstance*>(f.z);
  double* const slots[] = {
      here->drainDrainPrime,       here->gateDrainPrime,        here->gateSourcePrime, here->sourceSourcePrime,
      here->drainPrimeDrain,       here->drainPrimeGate,        here->drainPrimeSourcePrime,
      here->sourcePrimeGate,       here->sourcePrimeSource,     here->sourcePrimeDrainPrime,
      here->drainDrain,            here->gateGate,              here->sourceSource,
      here->drainPrimeDrainPrime,  here->sourcePrimeSourcePrime};
  const double omega = 2 * M_PI * 1e8;
  ASSERT_EQ(f.b.acLoad(omega), OK);
  std::vector<std::complex<double>> ac;
  for (const double* slot : slots) ac.emplace_back(slot[0], slot[1]);
  EXPECT_GT(ac[11].imag(), 0.0);  // the gate capacitances show
  for (double* slot : slots) slot[0] = slot[1] = 0.0;
  const std::complex<double> s(0.0, omega);
  ASSERT_EQ(CKTpzLoadPass(f.b.circuit(), &s), OK);
  for (std::size_t i = 0; i < ac.size(); ++i) {
    EXPECT_NEAR(slots[i][0], ac[i].real(), std::fabs(ac[i].real()) * 1e-12 + 1e-20) << i;
    EXPECT_NEAR(slots[i][1], ac[i].imag(), std::fabs(ac[i].imag()) * 1e-12 + 1e-20) << i;
  }
}

}  // namespace
