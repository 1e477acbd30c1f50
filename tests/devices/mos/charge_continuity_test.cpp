// The charges a transient integrates are continuous where their formulas
// change: between channel onset and turn-on the Meyer channel capacitance is
// handed from drain to source over the first millivolt of vds instead of
// jumping from one to the other when vds changes sign, and the bulk junction
// charge of every classic level meets its depletion form at fc pb(T) at a
// temperature away from tnom. A jump at either place left Newton's
// iteration of public circuits cycling between two iterates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "devices/devlist.h"
#include "devices/mos/common/mosdefs.h"
#include "devices/mos/mos1/mos1defs.h"
#include "devices/mos/mos2/mos2defs.h"
#include "devices/mos/mos3/mos3defs.h"
#include "devices/mos/mos6/mos6defs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

constexpr double kCox = 3e-14;  // oxide capacitance of the channel
constexpr double kPhi = 0.7;
constexpr double kVon = 1.0;
constexpr double kVdsat = 0.2;

// Half the Meyer capacitances with the acting roles of the frame: the
// device's own source is the terminal at the lower channel voltage.
struct Caps {
  double gs, gd, gb;
};
Caps frameCaps(double vgs, double vds) {
  Caps c{};
  const double vgd = vgs - vds;
  if (vds >= 0) {
    MOSmeyerCaps(vgs, vgd, 0.0, kVon, kVdsat, &c.gs, &c.gd, &c.gb, kPhi, kCox);
  } else {
    MOSmeyerCaps(vgd, vgs, 0.0, kVon, kVdsat, &c.gd, &c.gs, &c.gb, kPhi, kCox);
  }
  return c;
}

TEST(MosMeyerCaps, ChannelOnsetHandsTheCapacitanceOverInTheFirstMillivolt) {
  for (const double vgst : {-0.34, -0.25, -0.1, -0.01, 0.0}) {
    SCOPED_TRACE(vgst);
    // The channel's share between onset (-phi/2) and turn-on, and the
    // bulk's, as Meyer's model gives them (halves), vgst taken at the
    // acting source.
    const double channel = kCox / 3 * (1 + 2 * vgst / kPhi);
    const double bulk = -vgst * kCox / (2 * kPhi);
    for (const double vds : {-0.5, -1e-3, -4e-4, 0.0, 1e-4, 5e-4, 1e-3, 0.05, 0.19, 0.5}) {
      SCOPED_TRACE(vds);
      const Caps c = frameCaps(kVon + vgst + std::min(vds, 0.0), vds);
      EXPECT_NEAR(c.gb, bulk, 1e-12 * kCox);
      // The acting source's share: all of it from 1 mV on, half at 0.
      const double atSource = channel * std::min(1.0, 0.5 * (1 + std::fabs(vds) / 1e-3));
      EXPECT_NEAR(vds >= 0 ? c.gs : c.gd, atSource, 1e-12 * kCox);
      EXPECT_NEAR(vds >= 0 ? c.gd : c.gs, channel - atSource, 1e-12 * kCox);
    }
    // Across vds = 0, where source and drain exchange roles, each terminal
    // keeps its capacitance (at turn-on itself the other orientation is in
    // strong inversion, where Meyer's own values change).
    if (vgst == 0.0) continue;
    const Caps before = frameCaps(kVon + vgst, 1e-12), after = frameCaps(kVon + vgst, -1e-12);
    EXPECT_NEAR(before.gs, after.gs, 1e-8 * kCox);
    EXPECT_NEAR(before.gd, after.gd, 1e-8 * kCox);
  }
}

TEST(MosMeyerCaps, ElsewhereTheyAreMeyersOwn) {
  for (const double vgst : {-1.0, -0.5, -0.36, 0.05, 0.3, 2.0, -0.3, -0.1, 0.0}) {
    for (const double vds : {0.0, 5e-4, 0.03, 0.1, 0.5, 3.0}) {
      if (vgst > -kPhi / 2 && vgst <= 0 && vds < 1e-3) continue;  // the handover
      const double vgs = kVon + vgst;
      Caps ours{}, meyer{};
      MOSmeyerCaps(vgs, vgs - vds, 0.0, kVon, kVdsat, &ours.gs, &ours.gd, &ours.gb, kPhi, kCox);
      DEVmeyerCaps(vgs, vgs - vds, 0.0, kVon, kVdsat, &meyer.gs, &meyer.gd, &meyer.gb, kPhi, kCox);
      EXPECT_EQ(ours.gs, meyer.gs) << vgst << " " << vds;
      EXPECT_EQ(ours.gd, meyer.gd) << vgst << " " << vds;
      EXPECT_EQ(ours.gb, meyer.gb) << vgst << " " << vds;
    }
  }
}

struct Level {
  const char* device;
  int nmos;
};

// The drain junction of an n-channel device of each level at 125 C (tnom
// 27 C), pb = 0.97, fc = 0.5: its charge above fc pb(T) continues the
// depletion charge pb(T) cz (1 - (1 - v/pb(T))^(1-m)) / (1 - m) with the
// same value and slope, for the bottom and the sidewall alike.
TEST(MosJunctionCharge, MeetsTheDepletionChargeAtFcPbOfTheTemperature) {
  const Level levels[] = {{"Mos1", MOS1_MOD_NMOS}, {"Mos2", MOS2_MOD_NMOS}, {"Mos3", MOS3_MOD_NMOS},
                          {"Mos6", MOS6_MOD_NMOS}};
  for (const Level& level : levels) {
    SCOPED_TRACE(level.device);
    lin::Bench b;
    const int d = b.node("d"), g = b.node("g");
    InstanceRecord* m = b.add(level.device, "m1", {d, g, 0, 0}, "mm");
    ModelRecord* model = b.model(level.device, "mm");
    ParamValue flag;
    flag.iValue = 1;
    ASSERT_EQ(CKTsetModelParam(b.circuit(), model, level.nmos, &flag), OK);
    const DeviceDescriptor* dd = DEVices[model->deviceIndex];
    for (const auto& [keyword, value] : {std::pair<const char*, double>{"cj", 9.8e-4}, {"mj", 0.45}, {"cjsw", 3e-10},
                                         {"mjsw", 0.3}, {"pb", 0.97}, {"fc", 0.5}, {"vto", 0.8}}) {
      ASSERT_EQ(b.setModel(model, mos_test::idOf(dd->modelParams, dd->modelParamCount, keyword), value), OK)
          << keyword;
    }
    ASSERT_EQ(b.set(m, MOS_AD, 54e-12), OK);
    ASSERT_EQ(b.set(m, MOS_PD, 30e-6), OK);
    b.circuit()->temperature = 398.15;
    ASSERT_EQ(b.prepare(), OK);
    const auto* here = static_cast<const MOSinstance*>(m);
    const auto* mm = static_cast<const MOSmodel*>(model);
    const double pbT = here->tpb;
    ASSERT_GT(std::fabs(pbT - 0.97), 0.05);  // far enough from the model's pb to tell them apart
    ASSERT_NEAR(here->tdepcap, 0.5 * pbT, 1e-15);
    ASSERT_GT(here->Cbd, 0.0);
    ASSERT_GT(here->Cbdsw, 0.0);
    const auto depletion = [&](double v, double* q, double* c) {
      const double a = 1 - v / pbT;
      *q = pbT * (here->Cbd * (1 - std::pow(a, 1 - mm->mj)) / (1 - mm->mj) +
                  here->Cbdsw * (1 - std::pow(a, 1 - mm->mjsw)) / (1 - mm->mjsw));
      *c = here->Cbd * std::pow(a, -mm->mj) + here->Cbdsw * std::pow(a, -mm->mjsw);
    };
    const auto charge = [&](double v, double* q, double* c) {
      MOSjunctionCharge(mm->mj, mm->mjsw, v, here->Cbd, here->Cbdsw, here->tpb, here->tdepcap, here->f2d, here->f3d,
                        here->f4d, q, c);
    };
    double q0 = 0, c0 = 0, q = 0, c = 0, qBelow = 0, cBelow = 0;
    depletion(here->tdepcap, &q0, &c0);
    charge(here->tdepcap, &q, &c);  // the upper form starts here
    EXPECT_NEAR(q, q0, 1e-9 * q0);
    EXPECT_NEAR(c, c0, 1e-9 * c0);
    charge(here->tdepcap * (1 - 1e-9), &qBelow, &cBelow);  // and the depletion form ends here
    EXPECT_NEAR(qBelow, q0, 1e-8 * q0);
    EXPECT_NEAR(cBelow, c0, 1e-8 * c0);
    // Above it, the capacitance is the slope of the charge.
    double qa = 0, qb = 0, unused = 0;
    charge(0.6, &qa, &unused);
    charge(0.6 + 1e-6, &qb, &unused);
    charge(0.6 + 0.5e-6, &unused, &c);
    EXPECT_NEAR((qb - qa) / 1e-6, c, 1e-6 * c);
  }
}

}  // namespace
