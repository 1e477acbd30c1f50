// Level 1 MOSFET: drain currents and conductances at forced biases against
// the square law solved independently (every region, both polarities, both
// orientations), temperature scaling, parameter handling, messages, asks,
// the small-signal stamps and internal nodes, and circuits: a CMOS
// inverter's switching point, a current mirror, a common-source amplifier's
// AC gain and a five-stage ring oscillator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/res/resdefs.h"
#include "devices/general/cap/capdefs.h"
#include "devices/mos/mos1/mos1defs.h"
#include "kernel/anparams.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Forced;
using mos_test::kKoverQ;
using mos_test::kRoom;
using mos_test::slope;

const mos_test::Level kLevel1{"Mos1", MOS1_MOD_NMOS, MOS1_MOD_PMOS};

// Shichman-Hodges drain current of an n-channel device in its own frame
// (vds >= 0), with the model's linearised square root for a forward-biased
// bulk.
struct SquareLaw {
  double vto = 0.7, kp = 1e-4, gamma = 0.4, phi = 0.7, lambda = 0.02, w = 10e-6, l = 2e-6;
  double vth(double vbs) const {
    const double sphi = std::sqrt(phi);
    const double root = vbs <= 0 ? std::sqrt(phi - vbs) : std::max(sphi - vbs / (2 * sphi), 0.0);
    return vto + gamma * (root - sphi);
  }
  double frame(double vgs, double vds, double vbs) const {
    const double vgst = vgs - vth(vbs);
    if (vgst <= 0) return 0.0;
    const double beta = kp * w / l * (1 + lambda * vds);
    if (vgst <= vds) return 0.5 * beta * vgst * vgst;
    return beta * vds * (vgst - 0.5 * vds);
  }
};

void applyModel(Forced& f, const SquareLaw& s, int polarity) {
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_VTO, polarity * s.vto), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_KP, s.kp), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_GAMMA, s.gamma), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_PHI, s.phi), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_LAMBDA, s.lambda), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_W, s.w), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_L, s.l), OK);
}

TEST(Mos1ForcedBias, CurrentsAndConductancesInEveryRegion) {
  struct Case {
    const char* region;
    double vgs, vds, vbs;
    int polarity;
  } cases[] = {
      {"subthreshold", 0.5, 2.0, 0.0, 1},   {"linear", 2.0, 0.3, 0.0, 1},
      {"saturation", 1.5, 3.0, -1.0, 1},    {"forward bulk", 1.5, 3.0, 0.2, 1},
      {"reverse", 2.0, -0.5, -0.5, 1},      {"reverse saturated", 1.0, -3.0, 0.0, 1},
      {"vds zero", 2.0, 0.0, 0.0, 1},       {"pmos saturation", -1.5, -3.0, 1.0, -1},
      {"pmos linear", -2.5, -0.2, 0.0, -1}, {"pmos reverse", -2.0, 0.7, 0.0, -1},
  };
  const SquareLaw s;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.region);
    Forced f(kLevel1, k.vgs, k.vds, k.vbs, k.polarity);
    applyModel(f, s, k.polarity);
    ASSERT_EQ(f.solve(), OK);
    // n-channel sense: the p-channel device sees the negated voltages.
    const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity);
    const double vgx = x.vgx, vdx = x.vdx, vbx = x.vbx;
    const double expected = x.mode * s.frame(vgx, vdx, vbx) - x.ibd;
    EXPECT_NEAR(f.ask(MOS_CD), expected, 1e-9 * std::fabs(expected) + 1e-15);
    EXPECT_NEAR(f.ask(231), x.vgs, 1e-9);
    EXPECT_NEAR(f.ask(232), x.vds, 1e-9);
    const double gm = slope([&](double x) { return s.frame(x, vdx, vbx); }, vgx);
    const double gds = slope([&](double x) { return s.frame(vgx, x, vbx); }, vdx);
    const double gmbs = slope([&](double x) { return s.frame(vgx, vdx, x); }, vbx);
    EXPECT_NEAR(f.ask(MOS_GM), gm, 1e-6 * std::fabs(gm) + 1e-12);
    EXPECT_NEAR(f.ask(MOS_GDS), gds, 1e-6 * std::fabs(gds) + 1e-12);
    EXPECT_NEAR(f.ask(MOS_GMBS), gmbs, 1e-6 * std::fabs(gmbs) + 1e-12);
    // Threshold and saturation voltage, signed by the channel type.
    EXPECT_NEAR(f.ask(MOS_VON), k.polarity * s.vth(vbx), 1e-9);
    EXPECT_NEAR(f.ask(MOS_VDSAT), k.polarity * std::max(vgx - s.vth(vbx), 0.0), 1e-9);
  }
}

// At 100 C the transconductance falls as (T / Tnom)^-1.5 and the threshold
// follows the surface potential, phi(T) = phi T/Tnom - 3 vt ln(T/Tnom) +
// Eg(T) - Eg(Tnom) T/Tnom, with vto(T) = vto + (phi(T) - phi)/2 + (Eg(Tnom) -
// Eg(T))/2 for gamma 0.
TEST(Mos1ForcedBias, TemperatureScalesTransconductanceAndThreshold) {
  const double t = 373.15;
  const auto eg = [](double x) { return 1.16 - 7.02e-4 * x * x / (x + 1108); };
  const double vt = t * kKoverQ;
  SquareLaw s;
  s.gamma = 0.0;
  const double phiT = s.phi * t / kRoom - 3 * vt * std::log(t / kRoom) + eg(t) - eg(kRoom) * t / kRoom;
  SquareLaw hot = s;
  hot.vto = s.vto + 0.5 * (phiT - s.phi) + 0.5 * (eg(kRoom) - eg(t));
  hot.kp = s.kp * std::pow(kRoom / t, 1.5);
  hot.phi = phiT;
  Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
  applyModel(f, s, 1);
  ASSERT_EQ(f.b.set(f.m, MOS_TEMP, t - 273.15), OK);
  ASSERT_EQ(f.solve(), OK);
  const double expected = hot.frame(2.0, 3.0, 0.0);
  EXPECT_NEAR(f.ask(MOS_CD) + 1e-14 * std::exp(-eg(t) / vt + eg(kRoom) / (kRoom * kKoverQ)) / vt * -3.0, expected,
              1e-8 * expected);
  EXPECT_NEAR(f.ask(MOS_TEMP), 100.0, 1e-9);
}

// tox with nsub derives kp, phi, gamma and vto from the process; the doping
// must exceed the intrinsic density.
TEST(Mos1Process, DopingDefaultsAndTheIntrinsicDensityLimit) {
  {
    Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
    ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_TOX, 20e-9), OK);
    ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_NSUB, 1e16), OK);
    ASSERT_EQ(f.b.prepare(), OK);
    const double cox = 3.9 * 8.854214871e-12 / 20e-9;
    const double vtnom = kRoom * kKoverQ;
    const double phi = 2 * vtnom * std::log(1e22 / 1.45e16);
    const double gamma = std::sqrt(2 * 11.7 * 8.854214871e-12 * 1.6021918e-19 * 1e22) / cox;
    double out = 0.0;
    ASSERT_EQ(f.b.askModel(f.model, MOS1_MOD_KP, &out), OK);
    EXPECT_NEAR(out, 600e-4 * cox, 1e-12);
    ASSERT_EQ(f.b.askModel(f.model, MOS1_MOD_PHI, &out), OK);
    EXPECT_NEAR(out, phi, 1e-12);
    ASSERT_EQ(f.b.askModel(f.model, MOS1_MOD_GAMMA, &out), OK);
    EXPECT_NEAR(out, gamma, 1e-9 * gamma);
    // n+ polysilicon gate: vfb = -Eg/2 - phi/2, vto = vfb + gamma sqrt(phi) + phi.
    const double eg = 1.16 - 7.02e-4 * kRoom * kRoom / (kRoom + 1108);
    ASSERT_EQ(f.b.askModel(f.model, MOS1_MOD_VTO, &out), OK);
    EXPECT_NEAR(out, -eg / 2 - phi / 2 + gamma * std::sqrt(phi) + phi, 1e-9);
  }
  for (const double nsub : {1e10, 1.45e10}) {
    Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
    ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_TOX, 20e-9), OK);
    ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_NSUB, nsub), OK);
    EXPECT_EQ(f.b.prepare(), ERR_BAD_PARAM) << nsub;
    EXPECT_TRUE(f.b.saw("Fatal error: mmod: Nsub < Ni")) << nsub;
  }
  // Without tox the model keeps its defaults whatever nsub says.
  Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_NSUB, 1e10), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  double out = 0.0;
  ASSERT_EQ(f.b.askModel(f.model, MOS1_MOD_KP, &out), OK);
  EXPECT_EQ(out, 2e-5);
}

// Faults of the plain equations that are refused or guarded: a channel no
// longer than twice the lateral diffusion (the current divides by it), fc of
// 1 (the junction charge divides by 1 - fc), and grading coefficients of 1
// (the charge integral divides by 1 - m: its limit, a logarithm, is used).
TEST(Mos1Guards, ChannelLengthFcAndGradingOfOne) {
  {
    Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
    ASSERT_EQ(f.b.set(f.m, MOS_L, 2e-6), OK);
    ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_LD, 1e-6), OK);
    EXPECT_EQ(f.b.prepare(), ERR_BAD_PARAM);
    EXPECT_TRUE(f.b.saw("Fatal error: mmod: effective channel length less than zero"));
  }
  Forced f(kLevel1, 2.0, 3.0, -2.0, 1);
  const double czero = 1e-3;  // F/m^2
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_CJ, czero), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_MJ, 1.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_MJSW, 1.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_FC, 1.0), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_AD, 1e-10), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_AS, 1e-10), OK);
  ASSERT_EQ(f.solve(), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
  // Bulk-drain at -5 V: C = cj ad / (1 - v/pb), q = -pb cj ad ln(1 - v/pb).
  const double c0 = czero * 1e-10;
  EXPECT_NEAR(f.ask(MOS_CAPBD), c0 / (1 + 5 / 0.8), 1e-9 * c0);
  EXPECT_NEAR(f.ask(242), -0.8 * c0 * std::log(1 + 5 / 0.8), 1e-9 * c0);
  EXPECT_TRUE(std::isfinite(f.ask(MOS_CAPBS)));
  // The fc warning is printed once, however many temperature passes run.
  ASSERT_EQ(CKTtempUpdate(f.b.circuit()), OK);
  EXPECT_EQ(std::count(f.b.messages.begin(), f.b.messages.end(),
                       "Warning: MOSFET model mmod, parameter fc limited to 0.9999"),
            1);
}

TEST(Mos1Parameters, VectorsFlagsAliasesAndTemperatures) {
  Forced f(kLevel1, 0.0, 0.0, 0.0, 1);
  EXPECT_EQ(f.b.setList(f.m, MOS_IC, {1.0}), OK);
  EXPECT_EQ(f.ask(MOS_IC_VDS), 1.0);
  EXPECT_EQ(f.b.setList(f.m, MOS_IC, {1.0, 2.0, 3.0}), OK);
  EXPECT_EQ(f.ask(MOS_IC_VDS), 1.0);
  EXPECT_EQ(f.ask(MOS_IC_VGS), 2.0);
  EXPECT_EQ(f.ask(MOS_IC_VBS), 3.0);
  EXPECT_EQ(f.b.setList(f.m, MOS_IC, {4.0, 5.0, 6.0, 7.0}), ERR_BAD_PARAM);
  EXPECT_EQ(f.ask(MOS_IC_VDS), 1.0);

  // pmos set, then nmos 0: still p-channel.
  ParamValue off;
  off.iValue = 0;
  ASSERT_EQ(mos_test::setType(f.b, f.model, kLevel1, -1), OK);
  EXPECT_EQ(CKTsetModelParam(f.b.circuit(), f.model, MOS1_MOD_NMOS, &off), OK);
  ParamValue type;
  EXPECT_EQ(CKTaskModel(f.b.circuit(), f.model, MOS1_MOD_TYPE, &type), OK);
  EXPECT_STREQ(type.sValue, "pmos");
  EXPECT_EQ(CKTsetModelParam(f.b.circuit(), f.model, MOS1_MOD_TYPE, &type), ERR_BAD_PARAM);

  const DeviceDescriptor& d = MOS1info;
  for (const auto& [a, b] : {std::pair{"vto", "vt0"}, {"u0", "uo"}, {"tnom", "tref"}}) {
    EXPECT_EQ(mos_test::idOf(d.modelParams, d.modelParamCount, a), mos_test::idOf(d.modelParams, d.modelParamCount, b));
  }
  EXPECT_EQ(mos_test::idOf(d.instanceParams, d.instanceParamCount, "gmb"),
            mos_test::idOf(d.instanceParams, d.instanceParamCount, "gmbs"));
  ASSERT_EQ(f.b.set(f.m, MOS_TEMP, 27.0), OK);
  EXPECT_NEAR(static_cast<MOSinstance*>(f.m)->temp, 300.15, 1e-12);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_TNOM, 27.0), OK);
  EXPECT_NEAR(static_cast<MOSmodel*>(f.model)->tnom, 300.15, 1e-12);
  double out = 0.0;
  ASSERT_EQ(f.b.askModel(f.model, MOS1_MOD_TNOM, &out), OK);
  EXPECT_NEAR(out, 27.0, 1e-12);
}

// Every readable parameter answers; "p" is the power the device takes, so a
// conducting p-channel device dissipates a positive power as an n-channel
// one does; currents asked in an AC analysis are refused.
TEST(Mos1Asks, EveryIdAnswersAndPowerIsPositiveForBothPolarities) {
  for (const int polarity : {1, -1}) {
    Forced f(kLevel1, polarity * 2.0, polarity * 3.0, 0.0, polarity);
    applyModel(f, SquareLaw{}, polarity);
    ASSERT_EQ(f.solve(), OK);
    mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
    f.b.circuit()->analysisKind = KIND_OP;
    const double id = f.ask(MOS_CD);
    EXPECT_GT(id, 0.0);
    EXPECT_NEAR(f.ask(MOS_POWER), id * 3.0, 1e-9 * id);
    EXPECT_NEAR(f.ask(MOS_CS), -id - f.ask(MOS_CB), 1e-15);
    EXPECT_EQ(f.ask(MOS_CG), 0.0);
    f.b.circuit()->analysisKind = KIND_AC;
    ParamValue pv;
    EXPECT_EQ(CKTaskInst(f.b.circuit(), f.m, MOS_CB, &pv, nullptr), ERR_NO_AC_CURRENT);
    EXPECT_STREQ(engineErrorRoutine, "MOS1ask");
    EXPECT_EQ(CKTaskInst(f.b.circuit(), f.m, MOS_POWER, &pv, nullptr), ERR_NO_AC_POWER);
  }
}

// rd, rs and rsh make internal nodes; a second set-up (the pole-zero
// matrix) keeps a separate equation for each, and the release removes them.
TEST(Mos1Setup, InternalNodesSurviveTheSecondSetup) {
  Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_RD, 10.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_RSH, 5.0), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_NRS, 2.0), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  auto* here = static_cast<MOSinstance*>(f.m);
  const int dp = here->dNodePrime;
  const int sp = here->sNodePrime;
  EXPECT_NE(dp, f.d);
  EXPECT_NE(sp, 0);
  EXPECT_NE(dp, sp);
  EXPECT_NEAR(f.ask(MOS_RD_ID), 10.0, 1e-12);
  EXPECT_NEAR(f.ask(MOS_RS_ID), 10.0, 1e-12);
  ASSERT_EQ(CKTpzSetupPass(f.b.circuit()), OK);
  EXPECT_EQ(here->dNodePrime, dp);
  EXPECT_EQ(here->sNodePrime, sp);
  EXPECT_TRUE(f.b.has(dp, dp));
  EXPECT_TRUE(f.b.has(sp, sp));
  // Without series resistance the internal nodes are the terminals.
  Forced plain(kLevel1, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(plain.b.setModel(plain.model, MOS1_MOD_RSH, 10.0), OK);
  ASSERT_EQ(plain.b.set(plain.m, MOS_NRD, 0.0), OK);
  ASSERT_EQ(plain.b.set(plain.m, MOS_NRS, 0.0), OK);
  ASSERT_EQ(plain.b.prepare(), OK);
  EXPECT_EQ(static_cast<MOSinstance*>(plain.m)->dNodePrime, plain.d);
  EXPECT_EQ(plain.ask(MOS_RD_ID), 0.0);
  EXPECT_EQ(plain.ask(MOS_DRAINCONDUCT), 0.0);
}

// The series resistances carry the drain current: at vgs 2 V, vds 3 V with
// rd = rs = 100 ohm the internal voltages solve the square law with the
// drops, found here by bisection on the current.
TEST(Mos1ForcedBias, SeriesResistancesCarryTheCurrent) {
  SquareLaw s;
  s.gamma = 0.0;
  Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
  applyModel(f, s, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_RD, 100.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_RS, 100.0), OK);
  ASSERT_EQ(f.solve(), OK);
  const double i = junction_test::bisect(
      [&](double x) { return s.frame(2.0 - 100 * x, 3.0 - 200 * x, -100 * x) - x; }, 0.0, 1e-2);
  EXPECT_NEAR(f.ask(MOS_CD), i, 1e-8 * i + 2e-12);
}

// AC gain of a common-source stage (vdd 5 V through 10 kOhm, gate at 1.5 V
// with a 1 V AC source) at a low frequency: -gm (R || 1/gds), with gm and
// gds of the square law at the operating point solved independently.
TEST(Mos1SmallSignal, CommonSourceGain) {
  SquareLaw s;
  s.gamma = 0.0;
  lin::Bench b;
  const mos_test::CommonSource stage(b, "Mos1", 1.5);
  ASSERT_EQ(b.setModel(stage.model, MOS1_MOD_VTO, s.vto), OK);
  ASSERT_EQ(b.setModel(stage.model, MOS1_MOD_KP, s.kp), OK);
  ASSERT_EQ(b.setModel(stage.model, MOS1_MOD_LAMBDA, s.lambda), OK);
  ASSERT_EQ(b.set(stage.m, MOS_W, s.w), OK);
  ASSERT_EQ(b.set(stage.m, MOS_L, s.l), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(b.runAc(10.0, 100.0, 1), OK);
  ASSERT_FALSE(b.plots.empty());
  double vout = 0.0;
  mos_test::expectCommonSourceGain(
      b.plots.back(), 1.5, [&](double vgs, double vds) { return s.frame(vgs, vds, 0.0); }, &vout);
}

// The AC stamp of a device in reverse mode puts gm and gmbs on the drain side.
TEST(Mos1SmallSignal, ReverseModeStampsTheDrainSide) {
  Forced f(kLevel1, 2.0, -0.5, 0.0, 1);
  applyModel(f, SquareLaw{}, 1);
  ASSERT_EQ(f.solve(), OK);
  const double gm = f.ask(MOS_GM), gds = f.ask(MOS_GDS), gmbs = f.ask(MOS_GMBS), gbd = f.ask(MOS_GBD);
  ASSERT_EQ(f.b.acLoad(0.0), OK);
  EXPECT_NEAR(f.b.at(f.d, f.d), gds + gbd + gm + gmbs, 1e-12);
  EXPECT_NEAR(f.b.at(f.d, f.g), -gm, 1e-12);
  EXPECT_NEAR(f.b.at(f.d, f.bulk), -gbd - gmbs, 1e-12);
}

// A CMOS inverter switches where both saturated currents are equal:
// kn (vin - vtn)^2 = kp (vdd - vin - |vtp|)^2 (with equal lambda the
// modulation factors are equal at vout = vdd/2).
TEST(Mos1Circuits, InverterSwitchesAtTheMidpointItsSizesGive) {
  lin::Bench b;
  const int vdd = b.node("vdd");
  const int in = b.node("in");
  const int out = b.node("out");
  ASSERT_EQ(b.set(b.add("Vsource", "vdd", {vdd, 0}), VSRC_DC, 5.0), OK);
  InstanceRecord* vin = b.add("Vsource", "vin", {in, 0});
  InstanceRecord* mn = b.add("Mos1", "mn", {out, in, 0, 0}, "nch");
  InstanceRecord* mp = b.add("Mos1", "mp", {out, in, vdd, vdd}, "pch");
  ModelRecord* nch = b.model("Mos1", "nch");
  ModelRecord* pch = b.model("Mos1", "pch");
  ASSERT_EQ(mos_test::setType(b, pch, kLevel1, -1), OK);
  ASSERT_EQ(b.setModel(nch, MOS1_MOD_VTO, 0.8), OK);
  ASSERT_EQ(b.setModel(nch, MOS1_MOD_KP, 60e-6), OK);
  ASSERT_EQ(b.setModel(pch, MOS1_MOD_VTO, -0.9), OK);
  ASSERT_EQ(b.setModel(pch, MOS1_MOD_KP, 20e-6), OK);
  for (ModelRecord* m : {nch, pch}) ASSERT_EQ(b.setModel(m, MOS1_MOD_LAMBDA, 0.05), OK);
  ASSERT_EQ(b.set(mn, MOS_W, 4e-6), OK);
  ASSERT_EQ(b.set(mn, MOS_L, 1e-6), OK);
  ASSERT_EQ(b.set(mp, MOS_W, 6e-6), OK);
  ASSERT_EQ(b.set(mp, MOS_L, 1e-6), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(b.runDc(vin, 0.0, 5.0, 0.01), OK);
  ASSERT_EQ(b.plots.size(), 1u);
  const lin::Plot& p = b.plots[0];
  const int col = p.column("out");
  ASSERT_GE(col, 0);
  const double crossing = mos_test::switchingPoint(p, col, 5.0, 1e-6, 1e-9);
  const double r = std::sqrt((20e-6 * 6) / (60e-6 * 4));
  const double vm = (0.8 + r * (5.0 - 0.9)) / (1 + r);
  EXPECT_NEAR(crossing, vm, 2e-3);
}

// A mirror copies its reference current scaled by the width ratio and by the
// channel-length modulation of the output's drain voltage.
TEST(Mos1Circuits, CurrentMirrorCopiesItsCurrent) {
  SquareLaw s;
  s.gamma = 0.0;
  lin::Bench b;
  const int ref = b.node("ref");
  const int outNode = b.node("out");
  ASSERT_EQ(b.set(b.add("Isource", "iref", {0, ref}), ISRC_DC, 50e-6), OK);
  InstanceRecord* vout = b.add("Vsource", "vout", {outNode, 0});
  ASSERT_EQ(b.set(vout, VSRC_DC, 3.0), OK);
  InstanceRecord* m1 = b.add("Mos1", "m1", {ref, ref, 0, 0}, "mmod");
  InstanceRecord* m2 = b.add("Mos1", "m2", {outNode, ref, 0, 0}, "mmod");
  ModelRecord* model = b.model("Mos1", "mmod");
  ASSERT_EQ(b.setModel(model, MOS1_MOD_VTO, s.vto), OK);
  ASSERT_EQ(b.setModel(model, MOS1_MOD_KP, s.kp), OK);
  ASSERT_EQ(b.setModel(model, MOS1_MOD_LAMBDA, s.lambda), OK);
  ASSERT_EQ(b.set(m1, MOS_W, s.w), OK);
  ASSERT_EQ(b.set(m1, MOS_L, s.l), OK);
  ASSERT_EQ(b.set(m2, MOS_W, 2 * s.w), OK);
  ASSERT_EQ(b.set(m2, MOS_L, s.l), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(junction_test::operatingPoint(b), OK);
  const double vgs = junction_test::bisect([&](double v) { return s.frame(v, v, 0.0) - 50e-6; }, s.vto, 5.0);
  EXPECT_NEAR(b.v(ref), vgs, 1e-7);
  SquareLaw wide = s;
  wide.w = 2 * s.w;
  const double expected = wide.frame(vgs, 3.0, 0.0);
  // The output source takes the mirror's current.
  EXPECT_NEAR(-b.v(b.branch("vout")), expected, 1e-9 * expected + 1e-12);
  EXPECT_NEAR(expected / 50e-6, 2 * (1 + 3.0 * s.lambda) / (1 + vgs * s.lambda), 1e-9);
}

// Five CMOS inverters in a ring oscillate. Each stage drives a 50 fF load;
// a stage's delay is about the time its saturated current takes to swing
// the load by half the supply, t = C (vdd/2) / Isat, and the period is 2 N t.
// The square-law current falls as the output moves and the gate input ramps
// rather than steps, so the measured period lies within a factor of two of
// this estimate.
TEST(Mos1Circuits, FiveStageRingOscillates) {
  lin::Bench b;
  ModelRecord* nch = b.model("Mos1", "nch");
  ModelRecord* pch = b.model("Mos1", "pch");
  ASSERT_EQ(b.setModel(nch, MOS1_MOD_VTO, 0.8), OK);
  ASSERT_EQ(b.setModel(nch, MOS1_MOD_KP, 60e-6), OK);
  ASSERT_EQ(b.setModel(pch, MOS1_MOD_VTO, -0.8), OK);
  ASSERT_EQ(b.setModel(pch, MOS1_MOD_KP, 20e-6), OK);
  ASSERT_NO_FATAL_FAILURE(mos_test::buildRing(b, kLevel1, MOS_W, MOS_L, 2e-6, 6e-6));
  const double isat = 0.5 * 60e-6 * 2 * (5.0 - 0.8) * (5.0 - 0.8);
  const double estimate = 2 * 5 * 50e-15 * 2.5 / isat;
  mos_test::expectBuiltRingOscillates(b, estimate, 2.0);
}

// In accumulation (vgs - von below -phi) the whole oxide capacitance lies
// between gate and bulk: a gate driven through 10 kOhm from 0 to -5 V charges
// as an RC with C = cox W Leff + the three overlap capacitances, the gate
// charges integrated step by step under their truncation-error control.
TEST(Mos1Transient, GateChargesAsTheOxideCapacitanceInAccumulation) {
  const double cox = 3.45314379969e-11 / 20e-9;
  const double c = cox * 20e-6 * 5e-6 + (2e-10 + 3e-10) * 20e-6 + 1e-10 * 5e-6;
  mos_test::expectGateChargesAsRc("Mos1",
                                  {{MOS1_MOD_VTO, 0.7},
                                   {MOS1_MOD_TOX, 20e-9},
                                   {MOS1_MOD_CGSO, 2e-10},
                                   {MOS1_MOD_CGDO, 3e-10},
                                   {MOS1_MOD_CGBO, 1e-10}},
                                  MOS_W, MOS_L, 20e-6, 5e-6, c);
}

// Noise densities at the drain, with the adjoint solution set to 1 at the
// drain and 0 elsewhere: the channel gives 4 k T (2/3) gm, flicker noise
// kf |id|^af / (f W Leff cox^2), and the total adds them.
TEST(Mos1Noise, ChannelAndFlickerDensities) {
  Forced f(kLevel1, 2.0, 3.0, 0.0, 1);
  applyModel(f, SquareLaw{}, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_KF, 1e-24), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS1_MOD_AF, 1.2), OK);
  ASSERT_EQ(f.solve(), OK);
  const double gm = f.ask(MOS_GM);
  const double id = f.ask(MOS_CD);
  EngineCircuit* c = f.b.circuit();
  const int n = c->nextEquation;
  for (int i = 0; i < n; ++i) c->rhs[i] = c->irhs[i] = 0.0;
  c->rhs[f.d] = 1.0;
  NoiseRecord data{};
  data.frequency = 1e3;
  double total = 0.0;
  ASSERT_EQ(MOSnoise(NOISE_DENSITY, NOISE_CALCULATE, f.model, c, &data, &total), OK);
  const double thermal = 4 * 1.3806226e-23 * kRoom * (2.0 / 3.0) * gm;
  // No tox: the flicker noise takes the oxide of 0.1 um.
  const double cox = 3.45314379969e-4;
  const double flicker = 1e-24 * std::pow(id, 1.2) / (1e3 * 10e-6 * 2e-6 * cox * cox);
  EXPECT_NEAR(total, thermal + flicker, 1e-9 * (thermal + flicker));
  auto* here = static_cast<MOSinstance*>(f.m);
  EXPECT_NEAR(here->noiseLnLast[MOS_NOISE_ID], std::log(thermal), 1e-9);
  EXPECT_NEAR(here->noiseLnLast[MOS_NOISE_RD], std::log(1e-38), 1e-9);
}

// At a converged operating point a bypassed load stamps what an evaluating
// load stamps.
TEST(Mos1Load, BypassStampsWhatTheEvaluationStamps) {
  Forced f(kLevel1, 2.0, 3.0, -1.0, 1);
  applyModel(f, SquareLaw{}, 1);
  ASSERT_EQ(f.solve(), OK);
  mos_test::expectBypassStampsTheEvaluation(f);
}

// A transient with "uic" takes the instance's initial voltages from the
// nodes' initial conditions where it has none of its own.
TEST(Mos1Transient, InitialConditionsFromTheNodes) {
  lin::Bench b;
  const int d = b.node("d");
  const int g = b.node("g");
  ASSERT_EQ(b.set(b.add("Resistor", "rd", {d, 0}), 1, 1e3), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rg", {g, 0}), 1, 1e3), OK);
  InstanceRecord* m = b.add("Mos1", "m1", {d, g, 0, 0}, "mmod");
  ASSERT_EQ(b.set(m, MOS_IC_VDS, 1.5), OK);
  for (const auto& [node, volts] : {std::pair{d, 3.0}, {g, 2.0}}) {
    ParamValue ic;
    ic.rValue = volts;
    ASSERT_EQ(CKTsetNodeParam(b.circuit(), CKTnodeByNumber(b.circuit(), node), NODEPARAM_IC, &ic), OK);
  }
  AnalysisTask* task = nullptr;
  ASSERT_EQ(newTask(&task, "t"), OK);
  AnalysisJob* job = nullptr;
  ASSERT_EQ(CKTaddAnalysis(ANALYSIS_TRAN, "tr", &job, task), OK);
  auto* tran = static_cast<TRANjob*>(job);
  tran->timeStep = 1e-9;
  tran->stopTime = 10e-9;
  tran->mode = RUN_UIC;
  ASSERT_EQ(CKTrunTask(b.circuit(), 1, task), OK);
  double out = 0.0;
  ASSERT_EQ(b.ask(m, MOS_IC_VGS, &out), OK);
  EXPECT_EQ(out, 2.0);
  ASSERT_EQ(b.ask(m, MOS_IC_VDS, &out), OK);
  EXPECT_EQ(out, 1.5);  // its own value stands
  (void)CKTrelease(b.circuit());
  (void)CKTdeleteTask(b.circuit(), task);
}

}  // namespace
