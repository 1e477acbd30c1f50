// Level 6 MOSFET: currents and conductances at forced biases against the
// n-th power law written out here, lambda as the default of lambda0, kc
// from the oxide, series resistance from the sheet resistance, its absence
// from AC analyses, its element slots after the pole-zero set-up, a ring
// oscillator, and asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/cap/capdefs.h"
#include "devices/mos/mos6/mos6defs.h"
#include "kernel/circuit.h"
#include "kernel/matrix.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Forced;
using mos_test::slope;

const mos_test::Level kLevel6{"Mos6", MOS6_MOD_NMOS, MOS6_MOD_PMOS};

// The n-th power law of an n-channel device in its own frame (vds >= 0,
// vbs <= 0) at the nominal temperature.
struct PowerLaw {
  double vto = 0.7, kc = 4e-5, nc = 1.3, kv = 1.2, nv = 0.8, gamma = 0.4, gamma1 = 0.02, sigma = 0.03;
  double phi = 0.7, lambda0 = 0.02, lambda1 = 0.005, w = 10e-6, l = 2e-6;
  double current(double vgs, double vds, double vbs) const {
    const double von = vto + gamma * (std::sqrt(phi - vbs) - std::sqrt(phi)) - gamma1 * vbs - sigma * vds;
    const double vgon = vgs - von;
    if (vgon <= 0) return 0.0;
    const double vdsat = kv * std::pow(vgon, nv);
    const double idsat = kc * w / l * std::pow(vgon, nc);
    const double lam = lambda0 - lambda1 * vbs;
    const double r = vds / vdsat;
    return idsat * (1 + lam * vds) * (vds < vdsat ? (2 - r) * r : 1.0);
  }
};

void applyModel(Forced& f, const PowerLaw& s, int polarity) {
  const std::pair<int, double> values[] = {
      {MOS6_MOD_VTO, polarity * s.vto}, {MOS6_MOD_KC, s.kc},         {MOS6_MOD_NC, s.nc},
      {MOS6_MOD_KV, s.kv},              {MOS6_MOD_NV, s.nv},         {MOS6_MOD_GAMMA, s.gamma},
      {MOS6_MOD_GAMMA1, s.gamma1},      {MOS6_MOD_SIGMA, s.sigma},   {MOS6_MOD_PHI, s.phi},
      {MOS6_MOD_LAMBDA0, s.lambda0},    {MOS6_MOD_LAMBDA1, s.lambda1},
  };
  for (const auto& [id, v] : values) ASSERT_EQ(f.b.setModel(f.model, id, v), OK) << id;
  ASSERT_EQ(f.b.set(f.m, MOS_W, s.w), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_L, s.l), OK);
}

TEST(Mos6ForcedBias, CurrentsAndConductancesOfThePowerLaw) {
  const struct {
    const char* name;
    double vgs, vds, vbs;
    int polarity;
  } cases[] = {
      {"cut off", 0.5, 2.0, 0.0, 1},        {"linear", 2.5, 0.4, -1.0, 1},       {"saturation", 2.5, 4.0, -1.0, 1},
      {"reverse", 2.5, -0.6, -1.0, 1},       {"pmos saturation", -2.0, -3.0, 0.5, -1},
      {"pmos linear", -3.0, -0.3, 0.0, -1},
  };
  const PowerLaw s;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Forced f(kLevel6, k.vgs, k.vds, k.vbs, k.polarity);
    applyModel(f, s, k.polarity);
    ASSERT_EQ(f.solve(), OK);
    const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity);
    const double vgx = x.vgx, vdx = x.vdx, vbx = x.vbx;
    EXPECT_NEAR(f.ask(MOS_CD), x.mode * s.current(vgx, vdx, vbx) - x.ibd, 1e-9 * s.current(vgx, vdx, vbx) + 1e-14);
    const double gm = slope([&](double x) { return s.current(x, vdx, vbx); }, vgx);
    const double gds = slope([&](double x) { return s.current(vgx, x, vbx); }, vdx);
    const double gmbs = slope([&](double x) { return s.current(vgx, vdx, x); }, vbx);
    EXPECT_NEAR(f.ask(MOS_GM), gm, 1e-6 * std::fabs(gm) + 1e-12);
    EXPECT_NEAR(f.ask(MOS_GDS), gds, 1e-6 * std::fabs(gds) + 1e-12);
    EXPECT_NEAR(f.ask(MOS_GMBS), gmbs, 1e-6 * std::fabs(gmbs) + 1e-12);
  }
}

TEST(Mos6Parameters, LambdaKcSheetResistanceAndAsks) {
  Forced f(kLevel6, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS6_MOD_LAMBDA, 0.02), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS6_MOD_TOX, 1e-7), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS6_MOD_NVTH, 0.7), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS6_MOD_RSH, 10.0), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_SENS_W_ID, 1.0), OK);
  ASSERT_EQ(f.solve(), OK);
  const struct {
    int id;
    double expected;
  } rows[] = {
      {MOS6_MOD_LAMBDA0, 0.02},
      {MOS6_MOD_LAMBDA, 0.02},
      {MOS6_MOD_KC, 600 * 0.5 * (3.45314379969e-11 / 1e-7) * 1e-4},
      {MOS6_MOD_NVTH, 0.7},
  };
  for (const auto& r : rows) {
    double out = 0.0;
    ASSERT_EQ(f.b.askModel(f.model, r.id, &out), OK) << r.id;
    EXPECT_NEAR(out, r.expected, 1e-12) << r.id;
  }
  // A sheet resistance with the number of squares left out is one square:
  // an internal node behind 10 ohm on each side.
  EXPECT_NE(static_cast<MOSinstance*>(f.m)->dNodePrime, f.d);
  EXPECT_NEAR(f.ask(MOS_RD_ID), 10.0, 1e-12);
  EXPECT_NEAR(f.ask(MOS_RS_ID), 10.0, 1e-12);
  EXPECT_EQ(f.ask(MOS_NRD), 1.0);
  mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
  f.b.circuit()->analysisKind = KIND_AC;
  ParamValue pv;
  EXPECT_EQ(CKTaskInst(f.b.circuit(), f.m, MOS_POWER, &pv, nullptr), ERR_NO_AC_POWER);
  EXPECT_STREQ(engineErrorRoutine, "MOS6ask");

  // lambda0 given wins over lambda.
  Forced g(kLevel6, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(g.b.setModel(g.model, MOS6_MOD_LAMBDA, 0.02), OK);
  ASSERT_EQ(g.b.setModel(g.model, MOS6_MOD_LAMBDA0, 0.01), OK);
  ASSERT_EQ(g.b.prepare(), OK);
  double out = 0.0;
  ASSERT_EQ(g.b.askModel(g.model, MOS6_MOD_LAMBDA0, &out), OK);
  EXPECT_EQ(out, 0.01);
}

// Level 6 has no small-signal stamp: in an AC analysis of a common-source
// stage whose transistor is level 6 the output sees nothing of the input.
// Its set-up is also its pole-zero set-up, so its element slots are those
// of the matrix the pole-zero set-up fills.
TEST(Mos6SmallSignal, AbsentFromAcAndElementsFollowThePoleZeroSetup) {
  lin::Bench b;
  const mos_test::CommonSource stage(b, "Mos6", 1.5);
  const int out = stage.out;
  InstanceRecord* m = stage.m;
  ModelRecord* model = stage.model;
  ASSERT_EQ(b.setModel(model, MOS6_MOD_VTO, 0.7), OK);
  ASSERT_EQ(b.setModel(model, MOS6_MOD_RD, 50.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runAc(10.0, 100.0, 1), OK);
  const lin::Plot& p = b.plots.back();
  const int col = p.column("out");
  ASSERT_GE(col, 0);
  EXPECT_EQ(std::abs(p.complex.front()[col]), 0.0);
  // The operating point the AC analysis computed first does see it.
  EXPECT_LT(b.v(out), 5.0 - 1e-3);

  EXPECT_EQ(MOS6info.pzSetup, MOS6info.setup);
  auto* here = static_cast<MOSinstance*>(m);
  const int dp = here->dNodePrime;
  ASSERT_EQ(CKTpzSetupPass(b.circuit()), OK);
  EXPECT_EQ(here->dNodePrime, dp);
  EXPECT_EQ(here->el[MOS_DPDP], MATfindElement(b.circuit()->matrix, dp, dp));
}

// Five level 6 inverters in a ring oscillate rail to rail.
TEST(Mos6Circuits, RingOscillates) {
  lin::Bench b;
  ModelRecord* nch = b.model("Mos6", "nch");
  ModelRecord* pch = b.model("Mos6", "pch");
  ASSERT_EQ(b.setModel(nch, MOS6_MOD_VTO, 0.8), OK);
  ASSERT_EQ(b.setModel(pch, MOS6_MOD_VTO, -0.8), OK);
  ASSERT_EQ(b.setModel(pch, MOS6_MOD_KC, 2e-5), OK);
  ASSERT_NO_FATAL_FAILURE(mos_test::buildRing(b, kLevel6, MOS_W, MOS_L, 2e-6, 4e-6));
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(1e-11, 20e-9, true), OK);
  const lin::Plot& p = b.plots[0];
  const int col = p.column("n0");
  ASSERT_GE(col, 0);
  int crossings = 0;
  double lo = 5, hi = 0;
  for (std::size_t i = 1; i < p.real.size(); ++i) {
    if ((p.real[i - 1][col] - 2.5) * (p.real[i][col] - 2.5) < 0) ++crossings;
    if (p.scale[i] > 10e-9) {
      lo = std::min(lo, p.real[i][col]);
      hi = std::max(hi, p.real[i][col]);
    }
  }
  EXPECT_GE(crossings, 4);
  EXPECT_LT(lo, 0.1);
  EXPECT_GT(hi, 4.9);
}

}  // namespace
