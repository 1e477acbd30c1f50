// Level 3 MOSFET: drain currents at forced biases against the published
// level 3 equations written out here in closed form (threshold with static
// feedback, short- and narrow-channel terms, mobility modulation, velocity
// saturation, channel-length modulation, weak inversion), conductances
// against central differences of those currents; the derived model values,
// the messages, asks and parameters; a CMOS ring oscillator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "devices/devlist.h"
#include "devices/mos/mos3/mos3defs.h"
#include "kernel/circuit.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Forced;
using mos_test::kKoverQ;
using mos_test::kRoom;
using mos_test::slope;

const mos_test::Level kLevel3{"Mos3", MOS3_MOD_NMOS, MOS3_MOD_PMOS};

constexpr double kEpsSi = 11.7 * 8.854214871e-12;
constexpr double kQ = 1.6021918e-19;

// The level 3 drain current of an n-channel device in its own frame
// (vds >= 0) at the nominal temperature, from the published equations.
struct Level3 {
  double vto = 0.8, kp = 5e-5, gamma = 0.5, phi = 0.7, theta = 0.0, eta = 0.0, vmax = 0.0, kappa = 0.2;
  double xj = 0.0, delta = 0.0, nfs = 0.0, nsub = 1e16, u0 = 600, tox = 1e-7;
  double w = 10e-6, l = 2e-6;

  double current(double vgs, double vds, double vbs) const {
    const double cox = 3.9 * 8.854214871e-12 / tox;
    const double vt = kRoom * kKoverQ;
    const double alpha = nsub > 0 ? 2 * kEpsSi / (kQ * nsub * 1e6) : 0.0;
    const double xd = std::sqrt(alpha);
    const double phibs = phi - vbs;
    const double sq = std::sqrt(phibs);
    // Short channel: the depletion regions at source and drain take a share
    // of the bulk charge (trapezoid under the gate).
    double fs = 1.0;
    if (xj > 0 && xd > 0) {
      const double wp = xd * sq;
      const double r = wp / xj;
      const double wc = (0.0631353 + 0.8013292 * r - 0.01110777 * r * r) * xj;
      fs = 1 - (xj / l) * (wc / xj * std::sqrt(1 - std::pow(wp / (xj + wp), 2)));
    }
    const double fn = delta * M_PI * kEpsSi / (2 * cox * w);
    const double sigma = eta * 8.15e-22 / (cox * l * l * l);
    const double qb = gamma * fs * sq + fn * phibs;
    const double vth = vto - gamma * std::sqrt(phi) + qb - sigma * vds;
    const double fb = gamma * fs / (4 * sq) + fn;
    double von = vth, n = 1.0;
    if (nfs != 0) {
      n = 1 + kQ * nfs * 1e4 / cox + qb / (2 * phibs);
      von = vth + n * vt;
    } else if (vgs <= vth) {
      return 0.0;
    }
    const double vg = std::max(vgs, von);
    const double fg = 1 / (1 + theta * (vg - vth));
    const double us = u0 * 1e-4 * fg;
    double vdsat = (vg - vth) / (1 + fb);
    double vc = 0.0;
    if (vmax > 0) {
      vc = l * vmax / us;
      vdsat = vdsat + vc - std::sqrt(vdsat * vdsat + vc * vc);
    }
    const double vde = std::min(vds, vdsat);
    double id = kp * w / l * fg * (vg - vth - 0.5 * (1 + fb) * vde) * vde;
    double fdrain = 1.0;
    if (vmax > 0) {
      fdrain = 1 / (1 + vde / vc);
      id *= fdrain;
    }
    if (vds > vdsat) {
      double dl = 0.0;
      if (vmax <= 0) {
        dl = std::sqrt(kappa * alpha * (vds - vdsat));
      } else if (alpha != 0) {
        // The lateral field at saturation sets the depleted length.
        const double gdsat = std::max(1e-12, id * (1 - fdrain) / vc);
        const double emax = kappa * id / (l * gdsat);
        const double a = 0.5 * emax * alpha;
        dl = std::sqrt(a * a + kappa * alpha * (vds - vdsat)) - a;
      }
      if (dl > 0.5 * l) dl = l - l * l / (4 * dl);
      id /= 1 - dl / l;
    }
    if (vgs < von) id *= std::exp((vgs - von) / (n * vt));
    return id;
  }
};

void applyModel(Forced& f, const Level3& s, int polarity) {
  const std::pair<int, double> values[] = {
      {MOS3_MOD_VTO, polarity * s.vto}, {MOS3_MOD_KP, s.kp},       {MOS3_MOD_GAMMA, s.gamma},
      {MOS3_MOD_PHI, s.phi},            {MOS3_MOD_THETA, s.theta}, {MOS3_MOD_ETA, s.eta},
      {MOS3_MOD_VMAX, s.vmax},          {MOS3_MOD_KAPPA, s.kappa}, {MOS3_MOD_XJ, s.xj},
      {MOS3_MOD_DELTA, s.delta},        {MOS3_MOD_NFS, s.nfs},     {MOS3_MOD_NSUB, s.nsub},
  };
  for (const auto& [id, v] : values) {
    // A doping of 0 is no doping: left out, not given.
    if (id == MOS3_MOD_NSUB && v == 0) continue;
    ASSERT_EQ(f.b.setModel(f.model, id, v), OK) << id;
  }
  ASSERT_EQ(f.b.set(f.m, MOS_W, s.w), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_L, s.l), OK);
}

TEST(Mos3ForcedBias, CurrentsAndConductancesAgainstTheClosedForms) {
  struct Case {
    const char* name;
    double vgs, vds, vbs;
    int polarity;
    Level3 s;
  };
  Level3 plain;
  Level3 mobility = plain;
  mobility.theta = 0.1;
  Level3 velocity = mobility;
  velocity.vmax = 1.5e5;
  Level3 shortChannel = plain;
  shortChannel.xj = 0.3e-6;
  Level3 narrow = plain;
  narrow.delta = 1.0;
  Level3 feedback = plain;
  feedback.eta = 1.0;
  Level3 geometry = plain;
  geometry.xj = 0.3e-6;
  geometry.delta = 1.0;
  geometry.eta = 1.0;
  Level3 weak = plain;
  weak.nfs = 1e11;
  Level3 noDoping = velocity;
  noDoping.nsub = 0.0;  // no channel-length modulation with velocity saturation
  const Case cases[] = {
      {"linear", 2.5, 0.4, -1.0, 1, plain},
      {"saturation", 2.5, 4.0, -1.0, 1, plain},
      {"mobility, saturation", 3.0, 4.0, 0.0, 1, mobility},
      {"velocity, linear", 3.0, 0.3, -0.5, 1, velocity},
      {"velocity, saturation", 3.0, 4.0, -0.5, 1, velocity},
      {"short channel", 2.0, 3.0, -1.0, 1, shortChannel},
      {"narrow channel", 2.0, 3.0, -1.0, 1, narrow},
      {"static feedback", 2.0, 3.0, -1.0, 1, feedback},
      {"static feedback, linear", 2.0, 0.3, -1.0, 1, feedback},
      {"short and narrow, feedback", 2.0, 3.0, -1.0, 1, geometry},
      {"short and narrow, linear", 2.0, 0.2, -1.0, 1, geometry},
      {"weak inversion", 0.9, 2.0, 0.0, 1, weak},
      {"strong inversion with nfs", 2.5, 3.0, 0.0, 1, weak},
      {"velocity without doping", 3.0, 4.0, 0.0, 1, noDoping},
      {"reverse", 2.5, -0.5, -1.0, 1, velocity},
      {"pmos saturation", -2.5, -4.0, 1.0, -1, mobility},
      {"pmos reverse", -3.0, 1.0, 1.5, -1, geometry},
      {"cut off", 0.5, 3.0, 0.0, 1, plain},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Forced f(kLevel3, k.vgs, k.vds, k.vbs, k.polarity);
    applyModel(f, k.s, k.polarity);
    ASSERT_EQ(f.solve(), OK);
    const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity);
    const double vgx = x.vgx, vdx = x.vdx, vbx = x.vbx;
    const double expected = x.mode * k.s.current(vgx, vdx, vbx) - x.ibd;
    EXPECT_NEAR(f.ask(34), expected, 1e-8 * std::fabs(expected) + 1e-15);
    const double gm = slope([&](double x) { return k.s.current(x, vdx, vbx); }, vgx);
    const double gds = slope([&](double x) { return k.s.current(vgx, x, vbx); }, vdx);
    const double gmbs = slope([&](double x) { return k.s.current(vgx, vdx, x); }, vbx);
    EXPECT_NEAR(f.ask(38), gm, 1e-5 * std::fabs(gm) + 1e-11);
    EXPECT_NEAR(f.ask(39), gds, 1e-5 * std::fabs(gds) + 1e-11);
    EXPECT_NEAR(f.ask(37), gmbs, 1e-5 * std::fabs(gmbs) + 1e-11);
  }
}

// With badmos3 the saturation field leaves out kappa: with kappa 1 both
// forms agree.
TEST(Mos3ForcedBias, BadMos3WithKappaOneChangesNothing) {
  Level3 s;
  s.vmax = 1.5e5;
  s.kappa = 1.0;
  double currents[2] = {};
  for (int bad = 0; bad < 2; ++bad) {
    Forced f(kLevel3, 3.0, 4.0, 0.0, 1);
    applyModel(f, s, 1);
    if (bad) f.b.circuit()->optionFlags |= OPTFLAG_BADMOS3;
    ASSERT_EQ(f.solve(), OK);
    currents[bad] = f.ask(34);
  }
  EXPECT_NEAR(currents[0], currents[1], 1e-12 * currents[0]);
  EXPECT_NEAR(currents[0], s.current(3.0, 4.0, 0.0) - 1e-14 / (kRoom * kKoverQ) * -4.0, 1e-8 * currents[0]);
}

// Derived model values: kp from u0 and the default 0.1 um oxide, phi,
// gamma and vto from the doping, the depletion factor and the narrow-width
// factor (asked as "delta", the given value as "input_delta").
TEST(Mos3Process, DerivedModelValues) {
  Forced f(kLevel3, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_NSUB, 1e15), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_DELTA, 0.5), OK);
  ASSERT_EQ(f.b.prepare(), OK);
  const double cox = 3.9 * 8.854214871e-12 / 1e-7;
  const double vtnom = kRoom * kKoverQ;
  const double phi = 2 * vtnom * std::log(1e21 / 1.45e16);
  const double gamma = std::sqrt(2 * kEpsSi * kQ * 1e21) / cox;
  const double eg = 1.16 - 7.02e-4 * kRoom * kRoom / (kRoom + 1108);
  const struct {
    int id;
    double expected;
  } rows[] = {
      {MOS3_MOD_KP, 600e-4 * cox},
      {MOS3_MOD_PHI, phi},
      {MOS3_MOD_GAMMA, gamma},
      {MOS3_MOD_VTO, -eg / 2 - phi / 2 + gamma * std::sqrt(phi) + phi},
      {MOS3_MOD_ALPHA, 2 * kEpsSi / (kQ * 1e21)},
      {MOS3_MOD_XD, std::sqrt(2 * kEpsSi / (kQ * 1e21))},
      {MOS3_MOD_DELTA, 0.5 * M_PI * kEpsSi / (2 * cox)},
      {MOS3_MOD_INPUT_DELTA, 0.5},
  };
  for (const auto& r : rows) {
    double out = 0.0;
    ASSERT_EQ(f.b.askModel(f.model, r.id, &out), OK) << r.id;
    EXPECT_NEAR(out, r.expected, 1e-9 * std::fabs(r.expected)) << r.id;
  }
  ParamValue pv;
  pv.rValue = 1.0;
  EXPECT_EQ(CKTsetModelParam(f.b.circuit(), f.model, MOS3_MOD_INPUT_DELTA, &pv), ERR_BAD_PARAM);
}

// Messages: the doping limit (with its trailing blank) and the channel
// length, each ending the temperature pass with 7.
TEST(Mos3Messages, FatalFindingsEndTheTemperaturePass) {
  mos_test::expectPrepareRefuses(kLevel3, {{MOS3_MOD_NSUB, 1.45e10, "Fatal error: mmod: Nsub < Ni "},
                                           {MOS3_MOD_LD, 1e-6, "Fatal error: m1: effective channel length less than zero"}});
}

// An oxide thickness of 0 leaves no oxide to divide by: the model keeps its
// kp and the equations stay finite.
TEST(Mos3Guards, ZeroOxideThicknessStaysFinite) {
  Forced f(kLevel3, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_TOX, 0.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_NSUB, 1e16), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_ETA, 1.0), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_NFS, 1e11), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS3_MOD_DELTA, 1.0), OK);
  ASSERT_EQ(f.solve(), OK);
  // kp 2e-5, W = L: the square law of level 1 with vto 0 and gamma 0.
  EXPECT_NEAR(f.ask(34), 0.5 * 2e-5 * 4.0 - 1e-14 / (kRoom * kKoverQ) * -3.0, 1e-12);
}

TEST(Mos3Parameters, VectorsFlagsAndAsks) {
  Forced f(kLevel3, 2.0, 3.0, 0.0, 1);
  EXPECT_EQ(f.b.setList(f.m, MOS_IC, {1.0, 2.0}), OK);
  EXPECT_EQ(f.ask(MOS_IC_VDS), 1.0);
  EXPECT_EQ(f.ask(MOS_IC_VGS), 2.0);
  EXPECT_EQ(f.b.setList(f.m, MOS_IC, {1.0, 2.0, 3.0, 4.0}), ERR_BAD_PARAM);
  EXPECT_EQ(f.b.set(f.m, MOS_SENS_W_ID, 1.0), OK);
  ParamValue type;
  ASSERT_EQ(mos_test::setType(f.b, f.model, kLevel3, -1), OK);
  ASSERT_EQ(CKTaskModel(f.b.circuit(), f.model, MOS3_MOD_TYPE, &type), OK);
  EXPECT_STREQ(type.sValue, "pmos");
  ASSERT_EQ(mos_test::setType(f.b, f.model, kLevel3, 1), OK);
  ASSERT_EQ(f.solve(), OK);
  mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
  EXPECT_NEAR(f.ask(77), 27.0, 1e-9);
  f.b.circuit()->analysisKind = KIND_AC;
  ParamValue pv;
  EXPECT_EQ(CKTaskInst(f.b.circuit(), f.m, 17, &pv, nullptr), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "MOS3ask.c");
}

}  // namespace
