// Level 2 MOSFET small-signal values: the reported gm, gds and gmbs and the
// AC stamp are the model's own formulas (written out here step by step, the
// velocity-saturated saturation voltage from a root of its quartic found by
// bisection), in weak inversion, the linear region, saturation and
// velocity saturation, with short- and narrow-channel terms, mobility
// degradation and channel-length modulation from the doping. Those formulas
// only approximate the current's derivatives, which the Newton matrix takes
// instead. The one-device deck of a weak-inversion device gives the values
// the model's formulas give elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "devices/devlist.h"
#include "devices/mos/mos2/mos2defs.h"
#include "kernel/circuit.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Forced;
using mos_test::kKoverQ;
using mos_test::kRoom;
using mos_test::slope;

const mos_test::Level kLevel2{"Mos2", MOS2_MOD_NMOS, MOS2_MOD_PMOS};

constexpr double kEpsSi = 1.0359431399069999e-10;
constexpr double kQ = 1.6021918e-19;

struct Model2 {
  double vto = 0.8, kp = 4e-5, gamma = 0.7, phi = 0.65, lambda = 0.0, tox = 4e-8, nsub = 1.5e16, u0 = 600;
  double ucrit = 1e4, uexp = 0.15, vmax = 0.0, neff = 1.0, xj = 0.3e-6, delta = 0.8, nfs = 0.0, pb = 0.8;
  double ld = 0.1e-6, w = 10e-6, l = 3e-6;
};

struct Result {
  double cdrain = 0, gm = 0, gds = 0, gmbs = 0;
};

// The smallest positive root of x^4 + a x^3 + b x^2 + c x + d: the first
// sign change on a fine grid, refined by bisection.
double smallestRoot(double a, double b, double c, double d) {
  const auto p = [&](double x) { return (((x + a) * x + b) * x + c) * x + d; };
  double lo = 1e-9;
  for (double hi = 1e-3; hi < 100; lo = hi, hi += 1e-3) {
    if ((p(lo) > 0) == (p(hi) > 0)) continue;
    for (int i = 0; i < 200; ++i) {
      const double m = 0.5 * (lo + hi);
      ((p(lo) > 0) == (p(m) > 0) ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
  }
  return -1;
}

// The level 2 equations of an n-channel device in its own frame (vds > 0)
// at the nominal temperature: the current with the model's conductances.
Result levelTwo(const Model2& m, double vgs, double vds, double vbs) {
  const double vt = kRoom * kKoverQ;
  const double cox = 3.45314379969e-11 / m.tox;
  const double leff = m.l - 2 * m.ld;
  const double oxideCap = cox * leff * m.w;
  const double beta = m.kp * m.w / leff;
  const double xd = std::sqrt(2 * kEpsSi / (kQ * m.nsub * 1e6));
  const double phi = m.phi, pmv = phi - vbs;
  // Steps 1 and 2 (vbs <= 0 here): depletion at source and drain.
  const double sarg = std::sqrt(pmv), dsrgdb = -0.5 / sarg, d2sdb2 = 0.5 * dsrgdb / pmv;
  double barg = std::sqrt(pmv + vds), dbrgdb = -0.5 / barg;
  const double d2bdb2 = 0.5 * dbrgdb / (pmv + vds);
  // 3: narrow channel.
  const double factor = 0.125 * m.delta * 2 * M_PI * kEpsSi / oxideCap * leff;
  const double eta = 1 + factor;
  const double vbin = m.vto - m.gamma * std::sqrt(phi) + factor * pmv;
  // 4: short channel.
  const double argxs = 1 + 2 * xd * sarg / m.xj, argxd = 1 + 2 * xd * barg / m.xj;
  const double args = std::sqrt(argxs), argd = std::sqrt(argxd);
  const double gammad = m.gamma * (1 - 0.5 * m.xj / leff * (args - 1) - 0.5 * m.xj / leff * (argd - 1));
  const double dbargs = 0.5 / leff * xd * dsrgdb / args, dbargd = 0.5 / leff * xd * dbrgdb / argd;
  const double dasdb2 = -xd * (d2sdb2 + dsrgdb * dsrgdb * xd / (m.xj * argxs)) / (leff * args);
  const double daddb2 = -xd * (d2bdb2 + dbrgdb * dbrgdb * xd / (m.xj * argxd)) / (leff * argd);
  const double dgddb2 = -0.5 * m.gamma * (dasdb2 + daddb2);
  const double dgdvbs = -m.gamma * (dbargs + dbargd);
  const double dgdvds = 0.5 * m.gamma * xd * dbrgdb / (leff * argd);
  // 5: threshold and turn-on.
  double von = vbin + gammad * sarg, xn = 1, argg = 0;
  const bool weak = m.nfs != 0;
  if (weak) {
    xn = 1 + kQ * m.nfs * 1e4 / oxideCap * m.w * leff - (gammad * dsrgdb + dgdvbs * sarg) + factor;
    von += vt * xn;
    argg = 1 / (vt * xn);
  } else if (vgs <= von) {
    return {};
  }
  const double vgst = vgs - von;
  // 6: derivative terms.
  const double sarg3 = sarg * sarg * sarg;
  double body = barg * barg * barg - sarg3;
  double gdbdv = 2 * gammad * (barg * barg * dbrgdb - sarg * sarg * dsrgdb);
  double dodvbs = -factor + dgdvbs * sarg + gammad * dsrgdb, dxndvb = 0, dxndvd = 0, dodvds = 0;
  if (weak) {
    dxndvb = 2 * dgdvbs * dsrgdb + gammad * d2sdb2 + dgddb2 * sarg;
    dodvbs += vt * dxndvb;
    dxndvd = dgdvds * dsrgdb;
    dodvds = dgdvds * sarg + vt * dgdvds * dsrgdb;
  }
  // 7: mobility.
  double ufact = 1, dudvgs = 0, dudvbs = 0;
  const double critical = m.ucrit * 100 * kEpsSi / cox;
  if (vgst > critical) {
    ufact = std::exp(m.uexp * std::log(critical / vgst));
    dudvgs = -ufact * m.uexp / vgst;
    dudvbs = m.uexp * ufact * dodvbs / vgst;
  }
  const double ueff = m.u0 * 1e-4 * ufact;
  // 8: saturation voltage.
  const double gammd = gammad / eta;
  const double vgsx = weak ? std::max(vgs, von) : vgs;
  const double vodsat = (vgsx - vbin) / eta;
  const double argv8 = vodsat + pmv;
  const double sqa8 = std::sqrt(1 + 4 * argv8 / (gammd * gammd));
  double vdsat = std::max(gammd * gammd * (1 - sqa8) / 2 + vodsat, 0.0);
  double dsdvgs = (1 - 1 / sqa8) / eta;
  double dsdvbs = (gammd * (1 - sqa8) + 2 * argv8 / (gammd * sqa8)) / eta * dgdvbs + 1 / sqa8 + factor * dsdvgs;
  // 9: velocity saturation.
  if (m.vmax > 0) {
    const double vq = vodsat + pmv, xv = m.vmax * leff / ueff;
    const double x = smallestRoot(gammd / 0.75, -2 * (vq + xv), -2 * gammd * xv,
                                  2 * vq * (pmv + xv) - pmv * pmv - 4.0 / 3.0 * gammd * sarg3);
    if (x > 0) vdsat = x * x - pmv;
  }
  // 10: channel-length modulation.
  const double bsarg = std::sqrt(vdsat + pmv), dbsrdb = -0.5 / bsarg;
  const double bodys = bsarg * bsarg * bsarg - sarg3;
  const double gdbdvs = 2 * gammad * (bsarg * bsarg * dbsrdb - sarg * sarg * dsrgdb);
  double xlamda = m.lambda, dldvgs = 0, dldvds = 0, dldvbs = 0;
  const bool fromDoping = !(m.lambda > 0);
  if (m.vmax <= 0) {
    if (fromDoping) {
      const double argv = (vds - vdsat) / 4, sargv = std::sqrt(1 + argv * argv);
      xlamda = xd / (leff * vds) * std::sqrt(argv + sargv);
      const double dldsat = vds * xlamda / (8 * sargv);
      dldvgs = dldsat * dsdvgs, dldvds = -xlamda + dldsat, dldvbs = dldsat * dsdvbs;
    }
  } else {
    const double xdv = xd / std::sqrt(m.neff), xlv = m.vmax * xdv / (2 * ueff);
    const double vqchan = vodsat - vdsat - gammad * bsarg, dqdsat = -1 + gammad * dbsrdb, vl = m.vmax * leff;
    const double dfunds = vl * dqdsat - ueff * vqchan;
    const double dfundg = (vl - ueff * vdsat) / eta;
    const double dfundb = -vl * (1 + dqdsat - factor / eta) + ueff * (gdbdvs - dgdvbs * bodys / 1.5) / eta;
    dsdvgs = -dfundg / dfunds;
    dsdvbs = -dfundb / dfunds;
    if (fromDoping) {
      const double xls = std::sqrt(xlv * xlv + std::max(vds - vdsat, 0.0));
      xlamda = xdv / (leff * vds) * (xls - xlv);
      const double dldsat = xdv / (2 * xls) / leff;
      dldvgs = dldsat * dsdvgs, dldvds = -xlamda + dldsat, dldvbs = dldsat * dsdvbs;
    }
  }
  // 11: punch-through (not reached by these devices: checked).
  const double clfact = 1 - xlamda * vds;
  EXPECT_GE(leff * clfact, xd * std::sqrt(m.pb));
  dldvds = -xlamda - dldvds;
  // 12: the regions.
  const double beta1 = beta * ufact / clfact;
  Result r;
  if (vgs > von && vds <= vdsat) {
    r.cdrain = beta1 * ((vgs - vbin - eta * vds / 2) * vds - gammad * body / 1.5);
    r.gm = r.cdrain * (dudvgs / ufact - dldvgs / clfact) + beta1 * vds;
    r.gds = r.cdrain * (-dldvds / clfact) + beta1 * (vgs - vbin - eta * vds - gammad * barg - dgdvds * body / 1.5);
    r.gmbs = r.cdrain * (dudvbs / ufact - dldvbs / clfact) - beta1 * (gdbdv + dgdvbs * body / 1.5 - factor * vds);
  } else if (vgs > von) {
    r.cdrain = beta1 * ((vgs - vbin - eta * vdsat / 2) * vdsat - gammad * bodys / 1.5);
    const double drive = beta1 * (vgs - vbin - eta * vdsat - gammad * bsarg);
    r.gm = r.cdrain * (dudvgs / ufact - dldvgs / clfact) + beta1 * vdsat + drive * dsdvgs;
    r.gds = -r.cdrain * dldvds / clfact - beta1 * dgdvds * bodys / 1.5;
    r.gmbs = r.cdrain * (dudvbs / ufact - dldvbs / clfact) - beta1 * (gdbdvs + dgdvbs * bodys / 1.5 - factor * vdsat) +
             drive * dsdvbs;
  } else {
    const bool beyond = vds > vdsat;
    const double vdson = std::min(vdsat, vds);
    if (beyond) barg = bsarg, body = bodys, gdbdv = gdbdvs;
    const double cdson = beta1 * ((von - vbin - eta * vdson * 0.5) * vdson - gammad * body / 1.5);
    const double didvds = beta1 * (von - vbin - eta * vdson - gammad * barg);
    const double gdson = -cdson * dldvds / clfact - beta1 * dgdvds * body / 1.5 + (vds < vdsat ? didvds : 0.0);
    const double gbson = -cdson * dldvbs / clfact +
                         beta1 * (dodvbs * vdson + factor * vdson - dgdvbs * body / 1.5 - gdbdv) +
                         (beyond ? didvds * dsdvbs : 0.0);
    const double expg = std::exp(argg * (vgs - von));
    r.cdrain = cdson * expg;
    r.gm = r.cdrain * argg + (beyond ? didvds * dsdvgs * expg : 0.0);
    const double tmp = r.cdrain * argg * (vgs - von) / xn;
    r.gds = gdson * expg - r.gm * dodvds - tmp * dxndvd;
    r.gmbs = gbson * expg - r.gm * dodvbs - tmp * dxndvb;
  }
  return r;
}

void apply(Forced& f, const Model2& m) {
  const std::pair<int, double> values[] = {
      {MOS2_MOD_VTO, m.vto},     {MOS2_MOD_KP, m.kp},       {MOS2_MOD_GAMMA, m.gamma}, {MOS2_MOD_PHI, m.phi},
      {MOS2_MOD_LAMBDA, m.lambda}, {MOS2_MOD_TOX, m.tox},   {MOS2_MOD_NSUB, m.nsub},   {MOS2_MOD_U0, m.u0},
      {MOS2_MOD_UCRIT, m.ucrit}, {MOS2_MOD_UEXP, m.uexp},   {MOS2_MOD_VMAX, m.vmax},   {MOS2_MOD_NEFF, m.neff},
      {MOS2_MOD_XJ, m.xj},       {MOS2_MOD_DELTA, m.delta}, {MOS2_MOD_NFS, m.nfs},     {MOS2_MOD_PB, m.pb},
      {MOS2_MOD_LD, m.ld},
  };
  for (const auto& [id, v] : values) ASSERT_EQ(f.b.setModel(f.model, id, v), OK) << id;
  ASSERT_EQ(f.b.set(f.m, MOS_W, m.w), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_L, m.l), OK);
}

TEST(Mos2SmallSignal, ModelFormulasInEveryRegion) {
  Model2 plain;
  Model2 weak = plain;
  weak.nfs = 2e12;
  Model2 velocity = plain;
  velocity.vmax = 5e4;
  velocity.neff = 2.0;
  struct Case {
    const char* name;
    double vgs, vds, vbs;
    Model2 m;
  };
  const Case cases[] = {
      {"weak inversion, below vdsat", 0.95, 0.02, -0.5, weak},
      {"weak inversion, beyond vdsat", 0.95, 2.0, -0.5, weak},
      {"linear", 3.0, 0.3, -1.0, plain},
      {"saturation", 3.0, 4.0, -1.0, plain},
      {"velocity, linear", 3.0, 0.2, -0.5, velocity},
      {"velocity, saturation", 3.0, 4.0, -0.5, velocity},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Forced f(kLevel2, k.vgs, k.vds, k.vbs, 1);
    apply(f, k.m);
    ASSERT_EQ(f.solve(), OK);
    const Result r = levelTwo(k.m, k.vgs, k.vds, k.vbs);
    ASSERT_GT(r.cdrain, 0.0);
    if (k.m.nfs != 0) {
      EXPECT_LT(k.vgs, f.ask(30));  // below von
    }
    EXPECT_NEAR(f.ask(34), r.cdrain - f.ask(36), 1e-9 * r.cdrain);
    EXPECT_NEAR(f.ask(38), r.gm, 1e-8 * std::fabs(r.gm) + 1e-18);
    EXPECT_NEAR(f.ask(39), r.gds, 1e-8 * std::fabs(r.gds) + 1e-18);
    EXPECT_NEAR(f.ask(37), r.gmbs, 1e-8 * std::fabs(r.gmbs) + 1e-18);
    // The AC stamp: the drain row's conductances.
    const double gbd = f.ask(40);
    ASSERT_EQ(f.b.acLoad(2 * M_PI), OK);
    EXPECT_NEAR(f.b.at(f.d, f.g), r.gm, 1e-8 * std::fabs(r.gm) + 1e-18);
    EXPECT_NEAR(f.b.at(f.d, f.d) - gbd, r.gds, 1e-8 * std::fabs(r.gds) + 1e-18);
    EXPECT_NEAR(f.b.at(f.d, f.bulk) + gbd, r.gmbs, 1e-8 * std::fabs(r.gmbs) + 1e-18);
    // The Newton matrix: the current's own slopes.
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FLOAT), OK);
    const double gm = slope([&](double x) { return levelTwo(k.m, x, k.vds, k.vbs).cdrain; }, k.vgs);
    const double gds = slope([&](double x) { return levelTwo(k.m, k.vgs, x, k.vbs).cdrain; }, k.vds);
    EXPECT_NEAR(f.b.at(f.d, f.g), gm, 1e-5 * std::fabs(gm) + 1e-15);
    EXPECT_NEAR(f.b.at(f.d, f.d) - gbd, gds, 1e-5 * std::fabs(gds) + 1e-15);
    // A transient time point works out those slopes alone; the values
    // reported afterwards are still the model's formulas at its bias.
    f.b.circuit()->bypass = 0;  // evaluated again, not the operating point's values kept
    ASSERT_EQ(f.b.load(RUN_TRAN | INIT_FLOAT), OK);
    EXPECT_NEAR(f.b.at(f.d, f.g), gm, 1e-5 * std::fabs(gm) + 1e-15);
    EXPECT_NEAR(f.ask(38), r.gm, 1e-8 * std::fabs(r.gm) + 1e-18);
    EXPECT_NEAR(f.ask(39), r.gds, 1e-8 * std::fabs(r.gds) + 1e-18);
    EXPECT_NEAR(f.ask(37), r.gmbs, 1e-8 * std::fabs(r.gmbs) + 1e-18);
  }
}

// A device 0.15 V below von: the model's formulas give gds 2.3354e-8 S,
// gm 2.0487e-6 S, gmbs 9.1693e-7 S at 4.22206e-7 A; the current's slopes
// would give 1.0971e-8, 1.9933e-6 and 9.3897e-7. The AC drain current per
// volt of the drain is gds (with the drain junction's own conductance).
TEST(Mos2SmallSignal, WeakInversionDeviceOfTheDeck) {
  const std::string deck =
      "level-2 weak inversion\n"
      "m1 d g 0 0 nlev2 w=6u l=5u ad=50p as=50p pd=30u ps=30u\n"
      "vg g 0 0.86\n"
      "vd d 0 2.8 ac 1\n"
      ".model nlev2 nmos (level=2 ld=0.25u tox=400e-10 nsub=1.5e16 vto=0.84 kp=4.2e-5 gamma=0.86\n"
      "+ phi=0.6 uo=500 uexp=0.16 ucrit=1.6e5 delta=1e-6 vmax=5.6e4 xj=0.4u lambda=0.01\n"
      "+ nfs=3.6e12 neff=1.0 nss=1e12 tpg=1 rsh=30 cgdo=2.2e-10 cgso=2.2e-10\n"
      "+ cj=3.8e-4 mj=0.49 cjsw=5.3e-10 mjsw=0.3 pb=0.7)\n"
      ".op\n"
      ".ac lin 1 1 1\n"
      ".end\n";
  mos_test::Deck d(deck);
  ASSERT_NE(d.circuit, nullptr);
  ASSERT_EQ(d.run(), OK);
  EngineCircuit* e = d.circuit->engine_circuit;
  ASSERT_NE(e->models[CKTdeviceIndex("Mos2")], nullptr);
  const auto* m1 = static_cast<const MOSinstance*>(e->models[CKTdeviceIndex("Mos2")]->instances);
  EXPECT_NEAR(m1->cd + m1->cbd, 4.22206e-7, 1e-5 * 4.22206e-7);
  EXPECT_NEAR(m1->gds, 2.3354e-8, 1e-4 * 2.3354e-8);
  EXPECT_NEAR(m1->gm, 2.0487e-6, 1e-4 * 2.0487e-6);
  EXPECT_NEAR(m1->gmbs, 9.1693e-7, 1e-4 * 9.1693e-7);
  const lin::Plot* ac = nullptr;
  for (const lin::Plot& p : d.b.plots) {
    if (!p.complex.empty() && p.column("vd#branch") >= 0) ac = &p;
  }
  ASSERT_NE(ac, nullptr);
  // Into the drain: gds and the reverse-biased junction's is/vt + gmin.
  const double junction = 1e-14 / (kRoom * kKoverQ) + 1e-12;
  EXPECT_NEAR(-ac->complex.front()[ac->column("vd#branch")].real(), 2.3354e-8 + junction, 2e-4 * 2.3354e-8);
}

}  // namespace
