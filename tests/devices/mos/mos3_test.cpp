// Level 3 MOSFET: drain currents at forced biases against the published
// level 3 equations written out here in closed form (threshold with static
// feedback, short- and narrow-channel terms, mobility modulation, velocity
// saturation, channel-length modulation, weak inversion); the reported
// conductances and the small-signal stamp against the model's own
// small-signal formulas written out here, the Newton matrix against central
// differences of the currents; the derived model values,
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

// The model's own small-signal values of an n-channel device in its own
// frame at the nominal temperature (ld 0), step by step as the model
// defines them: approximations of the current's derivatives in weak
// inversion and saturation, which the small-signal analyses and the
// reported gm, gds, gmbs give.
struct Slopes {
  double gm = 0, gds = 0, gmbs = 0;
};
Slopes modelSlopes(const Level3& p, double vg, double vdsm, double vb) {
  const double cox = 3.9 * 8.854214871e-12 / p.tox;
  const double vt = kRoom * kKoverQ;
  const double alpha = p.nsub > 0 ? 2 * kEpsSi / (kQ * p.nsub * 1e6) : 0.0;
  const double xd = std::sqrt(alpha);
  const double leff = p.l, w = p.w;
  const double oxideCap = cox * leff * w;
  double beta = p.kp * w / leff;
  const double narrow = p.delta * 0.5 * M_PI * kEpsSi / cox;
  const double eta = p.eta * 8.15e-22 / (cox * leff * leff * leff);
  double phibs = 0, sqphbs = 0, dsqdvb = 0;
  if (vb <= 0) {
    phibs = p.phi - vb;
    sqphbs = std::sqrt(phibs);
    dsqdvb = -0.5 / sqphbs;
  } else {
    const double sqphis = std::sqrt(p.phi);
    sqphbs = sqphis / (1 + vb / (2 * p.phi));
    phibs = sqphbs * sqphbs;
    dsqdvb = -phibs / (2 * p.phi * sqphis);
  }
  double fshort = 1, dfsdvb = 0;
  if (p.xj != 0 && xd != 0) {
    const double wps = xd * sqphbs, xjonxl = p.xj / leff, wponxj = wps / p.xj;
    const double arga = 0.0631353 + 0.8013292 * wponxj - 0.01110777 * wponxj * wponxj;
    const double argc = wponxj / (1 + wponxj), argb = std::sqrt(1 - argc * argc);
    fshort = 1 - xjonxl * arga * argb;
    const double dwpdvb = xd * dsqdvb;
    const double dadvb = (0.8013292 - 2 * 0.01110777 * wponxj) * dwpdvb / p.xj;
    const double dbdvb = -argc * argc * (1 - argc) * dwpdvb / (argb * wps);
    dfsdvb = -xjonxl * (dadvb * argb + arga * dbdvb);
  }
  const double gammas = p.gamma * fshort, fbodys = 0.5 * gammas / (2 * sqphbs), fbody = fbodys + narrow / w;
  const double onfbdy = 1 / (1 + fbody);
  const double dfbdvb = -fbodys * dsqdvb / sqphbs + fbodys * dfsdvb / fshort;
  const double qbonco = gammas * sqphbs + narrow * phibs / w;
  const double dqbdvb = gammas * dsqdvb + p.gamma * dfsdvb * sqphbs - narrow / w;
  const double vth = p.vto - p.gamma * std::sqrt(p.phi) - eta * vdsm + qbonco;
  const double dvtdvd = -eta, dvtdvb = dqbdvb;
  double von = vth, xn = 1, dxndvb = 0, dvodvd = 0, dvodvb = 0;
  if (p.nfs != 0) {
    xn = 1 + kQ * p.nfs * 1e4 * leff * w / oxideCap + qbonco / (2 * phibs);
    von = vth + vt * xn;
    dxndvb = dqbdvb / (2 * phibs) - qbonco * dsqdvb / (phibs * sqphbs);
    dvodvd = dvtdvd;
    dvodvb = dvtdvb + vt * dxndvb;
  } else if (vg <= von) {
    return {};
  }
  const double vgsx = std::max(vg, von);
  const double onfg = 1 + p.theta * (vgsx - vth), fgate = 1 / onfg, us = p.u0 * 1e-4 * fgate;
  const double dfgdvg = -p.theta * fgate * fgate, dfgdvd = -dfgdvg * dvtdvd, dfgdvb = -dfgdvg * dvtdvb;
  double vdsat = (vgsx - vth) * onfbdy, dvsdvg = 0, dvsdvd = 0, dvsdvb = 0, onvdsc = 0;
  if (p.vmax <= 0) {
    dvsdvg = onfbdy;
    dvsdvd = -dvsdvg * dvtdvd;
    dvsdvb = -dvsdvg * dvtdvb - vdsat * dfbdvb * onfbdy;
  } else {
    const double vdsc = leff * p.vmax / us;
    onvdsc = 1 / vdsc;
    const double arga = (vgsx - vth) * onfbdy, argb = std::sqrt(arga * arga + vdsc * vdsc);
    vdsat = arga + vdsc - argb;
    const double dvsdga = (1 - arga / argb) * onfbdy;
    dvsdvg = dvsdga - (1 - vdsc / argb) * vdsc * dfgdvg * onfg;
    dvsdvd = -dvsdvg * dvtdvd;
    dvsdvb = -dvsdvg * dvtdvb - arga * dvsdga * dfbdvb;
  }
  const double vdsx = std::min(vdsm, vdsat);
  Slopes g;
  const double cdnorm = (vgsx - vth - 0.5 * (1 + fbody) * vdsx) * vdsx;
  const double cd1 = beta * cdnorm;
  beta *= fgate;
  double id = beta * cdnorm;
  g.gm = beta * vdsx + dfgdvg * cd1;
  g.gds = beta * (vgsx - vth - (1 + fbody + dvtdvd) * vdsx) + dfgdvd * cd1;
  g.gmbs = beta * (-dvtdvb - 0.5 * dfbdvb * vdsx) * vdsx;
  double fdrain = 1;
  if (p.vmax > 0) {
    fdrain = 1 / (1 + vdsx * onvdsc);
    const double fd2 = fdrain * fdrain, arga = fd2 * vdsx * onvdsc * onfg;
    const double dfddvg = -dfgdvg * arga, dfddvd = -dfgdvd * arga - fd2 * onvdsc, dfddvb = -dfgdvb * arga;
    g = {fdrain * g.gm + dfddvg * id, fdrain * g.gds + dfddvd * id, fdrain * g.gmbs + dfddvb * id};
    id *= fdrain;
    if (vdsm > vdsat && alpha != 0) {
      // The saturation field's slopes, through gdsat.
      const double gdsat = std::max(1e-12, id * (1 - fdrain) * onvdsc);
      const double emax = p.kappa * id / (leff * gdsat);
      const auto field = [&](double gx, double dfd, double dfg) {
        const double dg = gdsat / id * gx - gdsat / (1 - fdrain) * dfd + gdsat * onfg * dfg;
        return emax / id * gx - emax / gdsat * dg;
      };
      const double arg1 = 0.5 * emax * alpha, argc = p.kappa * alpha;
      const double argb = std::sqrt(arg1 * arg1 + argc * (vdsm - vdsat));
      double delxl = argb - arg1, dldvd = argc / (2 * argb);
      const double dldem = 0.5 * (arg1 / argb - 1) * alpha;
      double ddldvg = dldem * field(g.gm, dfddvg, dfgdvg);
      double ddldvd = dldem * field(g.gds, dfddvd, dfgdvd) - dldvd;
      double ddldvb = dldem * field(g.gmbs, dfddvb, dfgdvb);
      if (delxl > 0.5 * leff) {
        delxl = leff - leff * leff / (4 * delxl);
        const double a = 4 * (leff - delxl) * (leff - delxl) / (leff * leff);
        ddldvg *= a, ddldvd *= a, ddldvb *= a, dldvd *= a;
      }
      const double xlfact = 1 / (1 - delxl / leff);
      id *= xlfact;
      const double diddl = id / (leff - delxl);
      const double gds0 = g.gds * xlfact + diddl * ddldvd;
      g.gm = g.gm * xlfact + diddl * ddldvg + gds0 * dvsdvg;
      g.gmbs = g.gmbs * xlfact + diddl * ddldvb + gds0 * dvsdvb;
      g.gds = gds0 * dvsdvd + diddl * dldvd;
    }
    return g;  // the weak-inversion cases below have no vmax
  }
  double gds0 = 0;
  if (vdsm > vdsat) {
    const double delxl = std::sqrt(p.kappa * (vdsm - vdsat) * alpha);
    const double dldvd = delxl > 0 ? 0.5 * delxl / (vdsm - vdsat) : 0.0;
    const double xlfact = 1 / (1 - delxl / leff);
    id *= xlfact;
    const double diddl = id / (leff - delxl);
    gds0 = g.gds * xlfact - diddl * dldvd;
    g.gm = g.gm * xlfact + gds0 * dvsdvg;
    g.gmbs = g.gmbs * xlfact + gds0 * dvsdvb;
    g.gds = gds0 * dvsdvd + diddl * dldvd;
  }
  if (vg < von) {
    const double wfact = std::exp((vg - von) / (xn * vt));
    id *= wfact;
    const double gms = g.gm * wfact, gmw = id / (xn * vt);
    g.gm = gmw + (vdsm > vdsat ? gds0 * dvsdvg * wfact : 0.0);
    g.gds = g.gds * wfact + (gms - gmw) * dvodvd;
    g.gmbs = g.gmbs * wfact + (gms - gmw) * dvodvb - gmw * (vg - von) / xn * dxndvb;
  }
  return g;
}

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
    // The reported values and the small-signal stamp are the model's own.
    const Slopes m = modelSlopes(k.s, vgx, vdx, vbx);
    EXPECT_NEAR(f.ask(38), m.gm, 1e-9 * std::fabs(m.gm) + 1e-15);
    EXPECT_NEAR(f.ask(39), m.gds, 1e-9 * std::fabs(m.gds) + 1e-15);
    EXPECT_NEAR(f.ask(37), m.gmbs, 1e-9 * std::fabs(m.gmbs) + 1e-15);
    const double gbd = f.ask(40);
    ASSERT_EQ(f.b.acLoad(2 * M_PI), OK);
    const int d = f.d, g = f.g, b = f.bulk;
    if (x.mode > 0) {
      EXPECT_NEAR(f.b.at(d, g), m.gm, 1e-9 * std::fabs(m.gm) + 1e-15);
      EXPECT_NEAR(f.b.at(d, d) - gbd, m.gds, 1e-9 * std::fabs(m.gds) + 1e-15);
      EXPECT_NEAR(f.b.at(d, b) + gbd, m.gmbs, 1e-9 * std::fabs(m.gmbs) + 1e-15);
    }
    // The Newton matrix takes the current's own derivatives.
    const double gm = slope([&](double x) { return k.s.current(x, vdx, vbx); }, vgx);
    const double gds = slope([&](double x) { return k.s.current(vgx, x, vbx); }, vdx);
    if (x.mode > 0) {
      ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FLOAT), OK);
      EXPECT_NEAR(f.b.at(d, g), gm, 1e-5 * std::fabs(gm) + 1e-11);
      EXPECT_NEAR(f.b.at(d, d) - gbd, gds, 1e-5 * std::fabs(gds) + 1e-11);
      // A transient time point works out those slopes alone; the values
      // reported afterwards are still the model's formulas at its bias.
      f.b.circuit()->bypass = 0;  // evaluated again, not the operating point's values kept
      ASSERT_EQ(f.b.load(RUN_TRAN | INIT_FLOAT), OK);
      EXPECT_NEAR(f.b.at(d, g), gm, 1e-5 * std::fabs(gm) + 1e-11);
      EXPECT_NEAR(f.ask(38), m.gm, 1e-9 * std::fabs(m.gm) + 1e-15);
      EXPECT_NEAR(f.ask(39), m.gds, 1e-9 * std::fabs(m.gds) + 1e-15);
      EXPECT_NEAR(f.ask(37), m.gmbs, 1e-9 * std::fabs(m.gmbs) + 1e-15);
    }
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
