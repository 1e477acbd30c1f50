// Level 2 MOSFET: with gamma and lambda 0 it reduces to level 1 (both
// devices solved at the same forced biases); with a body factor its current
// follows the Grove-Frohman charge-sheet equations written out here, its
// conductances their central differences; the velocity-saturated
// saturation voltage is a root of its quartic; the guards for a zero oxide
// thickness and for weak inversion without a saturation voltage; messages
// and asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "devices/devlist.h"
#include "devices/mos/mos1/mos1defs.h"
#include "devices/mos/mos2/mos2defs.h"
#include "kernel/circuit.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Forced;
using mos_test::kKoverQ;
using mos_test::kRoom;
using mos_test::slope;

const mos_test::Level kLevel1{"Mos1", MOS1_MOD_NMOS, MOS1_MOD_PMOS};
const mos_test::Level kLevel2{"Mos2", MOS2_MOD_NMOS, MOS2_MOD_PMOS};

// Grove-Frohman drain current of an n-channel device in its own frame
// (vds >= 0, vbs <= 0), no short- or narrow-channel terms, no velocity
// saturation, no channel-length modulation.
struct ChargeSheet {
  double vto = 0.8, kp = 5e-5, gamma = 0.6, phi = 0.7, w = 10e-6, l = 2e-6;
  double vdsat(double vgs, double vbs) const {
    const double vbin = vto - gamma * std::sqrt(phi);
    if (gamma <= 0) return std::max(vgs - vbin, 0.0);
    const double g2 = gamma * gamma;
    return std::max(vgs - vbin + g2 / 2 * (1 - std::sqrt(1 + 4 * (vgs - vbin + phi - vbs) / g2)), 0.0);
  }
  double current(double vgs, double vds, double vbs) const {
    const double vbin = vto - gamma * std::sqrt(phi);
    if (vgs <= vbin + gamma * std::sqrt(phi - vbs)) return 0.0;
    const double v = std::min(vds, vdsat(vgs, vbs));
    const double body = std::pow(phi - vbs + v, 1.5) - std::pow(phi - vbs, 1.5);
    return kp * w / l * ((vgs - vbin - v / 2) * v - 2.0 / 3.0 * gamma * body);
  }
};

void applyModel(Forced& f, const ChargeSheet& s, int polarity, int vto, int kp, int gamma, int phi) {
  ASSERT_EQ(f.b.setModel(f.model, vto, polarity * s.vto), OK);
  ASSERT_EQ(f.b.setModel(f.model, kp, s.kp), OK);
  ASSERT_EQ(f.b.setModel(f.model, gamma, s.gamma), OK);
  ASSERT_EQ(f.b.setModel(f.model, phi, s.phi), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_W, s.w), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_L, s.l), OK);
}

struct Bias {
  const char* name;
  double vgs, vds, vbs;
  int polarity;
};
const Bias kBiases[] = {
    {"cut off", 0.5, 2.0, 0.0, 1},       {"linear", 2.5, 0.4, -1.0, 1},  {"saturation", 2.5, 4.0, -1.0, 1},
    {"reverse", 2.5, -0.6, -1.0, 1},      {"vds zero", 2.0, 0.0, 0.0, 1}, {"pmos saturation", -2.0, -3.0, 0.5, -1},
    {"pmos linear", -3.0, -0.3, 0.0, -1},
};

TEST(Mos2ForcedBias, ReducesToLevelOneWithoutBodyFactorAndModulation) {
  ChargeSheet s;
  s.gamma = 0.0;
  for (const Bias& k : kBiases) {
    SCOPED_TRACE(k.name);
    double id[2] = {}, gm[2] = {}, gds[2] = {};
    int level = 0;
    for (const mos_test::Level* lv : {&kLevel1, &kLevel2}) {
      Forced f(*lv, k.vgs, k.vds, k.vbs, k.polarity);
      if (lv == &kLevel1) {
        applyModel(f, s, k.polarity, MOS1_MOD_VTO, MOS1_MOD_KP, MOS1_MOD_GAMMA, MOS1_MOD_PHI);
      } else {
        applyModel(f, s, k.polarity, MOS2_MOD_VTO, MOS2_MOD_KP, MOS2_MOD_GAMMA, MOS2_MOD_PHI);
      }
      ASSERT_EQ(f.solve(), OK);
      // The two levels number their operating-point values differently.
      const bool one = lv == &kLevel1;
      id[level] = f.ask(one ? MOS_CD : 34);
      gm[level] = f.ask(one ? MOS_GM : 38);
      gds[level] = f.ask(one ? MOS_GDS : 39);
      ++level;
    }
    EXPECT_NEAR(id[1], id[0], 1e-9 * std::fabs(id[0]) + 1e-15);
    EXPECT_NEAR(gm[1], gm[0], 1e-9 * std::fabs(gm[0]) + 1e-15);
    EXPECT_NEAR(gds[1], gds[0], 1e-9 * std::fabs(gds[0]) + 1e-15);
  }
}

TEST(Mos2ForcedBias, ChargeSheetCurrentsAndConductances) {
  const ChargeSheet s;
  for (const Bias& k : kBiases) {
    SCOPED_TRACE(k.name);
    Forced f(kLevel2, k.vgs, k.vds, k.vbs, k.polarity);
    applyModel(f, s, k.polarity, MOS2_MOD_VTO, MOS2_MOD_KP, MOS2_MOD_GAMMA, MOS2_MOD_PHI);
    ASSERT_EQ(f.solve(), OK);
    const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity);
    const double vgx = x.vgx, vdx = x.vdx, vbx = x.vbx;
    EXPECT_NEAR(f.ask(34), x.mode * s.current(vgx, vdx, vbx) - x.ibd, 1e-8 * s.current(vgx, vdx, vbx) + 1e-14);
    if (vdx > 0) {
      const double gm = slope([&](double x) { return s.current(x, vdx, vbx); }, vgx);
      const double gds = slope([&](double x) { return s.current(vgx, x, vbx); }, vdx);
      const double gmbs = slope([&](double x) { return s.current(vgx, vdx, x); }, vbx);
      EXPECT_NEAR(f.ask(38), gm, 1e-5 * std::fabs(gm) + 1e-11);
      EXPECT_NEAR(f.ask(39), gds, 1e-5 * std::fabs(gds) + 1e-11);
      EXPECT_NEAR(f.ask(37), gmbs, 1e-5 * std::fabs(gmbs) + 1e-11);
    }
    if (vgx > s.vto) {
      EXPECT_NEAR(f.ask(31), k.polarity * s.vdsat(vgx, vbx), 1e-9);
    }
  }
}

// With vmax the saturation voltage is x^2 - (phi - vbs) for the smallest
// positive root x of the quartic of the velocity-saturated charge sheet.
TEST(Mos2ForcedBias, VelocitySaturationSolvesItsQuartic) {
  const ChargeSheet s;
  Forced f(kLevel2, 3.0, 4.0, -1.0, 1);
  applyModel(f, s, 1, MOS2_MOD_VTO, MOS2_MOD_KP, MOS2_MOD_GAMMA, MOS2_MOD_PHI);
  ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_VMAX, 5e4), OK);
  ASSERT_EQ(f.solve(), OK);
  const double vdsat = f.ask(31);
  const double vbin = s.vto - s.gamma * std::sqrt(s.phi);
  const double vp = s.phi + 1.0;
  const double vq = 3.0 - vbin + vp;
  const double xv = 5e4 * s.l / (600e-4);
  const double a1 = 4 * s.gamma / 3, b1 = -2 * (vq + xv), c1 = -2 * s.gamma * xv;
  const double d1 = 2 * vq * (vp + xv) - vp * vp - 4.0 / 3.0 * s.gamma * std::pow(vp, 1.5);
  const double x = std::sqrt(vdsat + vp);
  EXPECT_NEAR((((x + a1) * x + b1) * x + c1) * x + d1, 0.0, 1e-6);
  // Velocity saturation comes before pinch-off.
  EXPECT_GT(vdsat, 0.0);
  EXPECT_LT(vdsat, s.vdsat(3.0, -1.0));
}

// Faults of the plain equations, guarded: an oxide thickness of 0 (the
// narrow-channel factor and the oxide capacitance divide by it) and weak
// inversion below a saturation voltage of 0 (no current was defined).
TEST(Mos2Guards, ZeroOxideAndWeakInversionWithoutSaturationVoltage) {
  {
    Forced f(kLevel2, 2.0, 3.0, 0.0, 1);
    ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_TOX, 0.0), OK);
    ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_DELTA, 1.0), OK);
    ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_NFS, 1e11), OK);
    ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_NSUB, 1e16), OK);
    ASSERT_EQ(f.solve(), OK);
    // kp 2e-5, vto 0, gamma 0, W = L: the square law.
    EXPECT_NEAR(f.ask(34), 0.5 * 2e-5 * 4.0 - 1e-14 / (kRoom * kKoverQ) * -3.0, 1e-12);
  }
  // A narrow-channel factor below -1 turns the saturation voltage negative:
  // between the threshold (-1 V here) and the turn-on voltage (-0.93 V)
  // weak inversion then has no channel to carry a current, which is 0 with
  // its derivatives, never undefined.
  Forced f(kLevel2, -0.95, 2.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_VTO, 0.8), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_NFS, 1e12), OK);
  ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_DELTA, -1270.0), OK);
  ASSERT_EQ(f.solve(), OK);
  EXPECT_LT(f.ask(31), 0.0 + 1e-12);
  EXPECT_LT(-0.95, f.ask(30));
  for (const int id : {38, 37, 39}) EXPECT_EQ(f.ask(id), 0.0) << id;
  EXPECT_NEAR(f.ask(34), -1e-14 / (kRoom * kKoverQ) * -2.0, 1e-18);
}

TEST(Mos2Messages, DopingLimitAndChannelLength) {
  mos_test::expectPrepareRefuses(kLevel2, {{MOS2_MOD_NSUB, 1e10, "Fatal error: mmod: Nsub < Ni"},
                                           {MOS2_MOD_LD, 1e-6, "Fatal error: m1: effective channel length less than zero"}});
}

TEST(Mos2Parameters, AsksAndDefaults) {
  Forced f(kLevel2, 2.0, 3.0, 0.0, 1);
  ASSERT_EQ(f.b.setModel(f.model, MOS2_MOD_NSUB, 1e15), OK);
  ASSERT_EQ(f.solve(), OK);
  mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
  double out = 0.0;
  // The default 0.1 um oxide; cj computed from the doping (reported, not used).
  const double cox = 3.9 * 8.854214871e-12 / 1e-7;
  ASSERT_EQ(f.b.askModel(f.model, MOS2_MOD_KP, &out), OK);
  EXPECT_NEAR(out, 600e-4 * cox, 1e-12);
  ASSERT_EQ(f.b.askModel(f.model, MOS2_MOD_CJ, &out), OK);
  EXPECT_NEAR(out, std::sqrt(11.7 * 8.854214871e-12 * 1.6021918e-19 * 1e21 / (2 * 0.8)), 1e-12);
  EXPECT_EQ(f.ask(44), 0.0);  // cbd0
  f.b.circuit()->analysisKind = KIND_AC;
  ParamValue pv;
  EXPECT_EQ(CKTaskInst(f.b.circuit(), f.m, 19, &pv, nullptr), ERR_NO_AC_POWER);
  EXPECT_STREQ(engineErrorRoutine, "MOS2ask.c");
  EXPECT_EQ(CKTaskInst(f.b.circuit(), f.m, 10, &pv, nullptr), ERR_BAD_PARAM);
}

}  // namespace
