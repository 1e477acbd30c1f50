// EKV 2.6 MOSFET (level 55): the interpolation functions against the
// relations they approximate; drain and substrate currents at forced biases
// against the model's equations solved in the test, and the conductances,
// the load's Jacobian and the capacitances against finite differences of
// the model's own currents and of the charge equations; temperature,
// parameters and queries; thermal noise where the model reduces to a
// closed form; and circuits read from netlists (every analysis for both
// interpolations and both noise forms, a CMOS inverter, a ring oscillator).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/devlist.h"
#include "devices/mos/ekv/ekvdefs.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "kernel/anparams.h"
#include "kernel/noise.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Deck;
using mos_test::Forced;
using mos_test::kKoverQ;
using mos_test::kRoom;
using mos_test::plotWith;

const mos_test::Level kEkv{"EKV", EKV_MOD_NMOS, EKV_MOD_PMOS};
constexpr double kEps = 1.03594314e-10;

// ln^2(1 + e^(v/2)) and the normalised charge form q(q + 1), q solving
// v = 2q + ln q (by Newton's method to rounding).
double exactLogSquared(double v) {
  const double h = v > 60 ? v / 2 + std::log1p(std::exp(-v / 2)) : std::log1p(std::exp(v / 2));
  return h * h;
}
double exactCharge(double v) {
  double q = v > 0 ? v / 2 : std::exp(v);
  for (int i = 0; i < 200; ++i) {
    const double next = q - (2 * q + std::log(q) - v) / (2 + 1 / q);
    q = next > 0 ? next : q / 10;
  }
  return q;
}

// The EKV channel of an n-channel frame (vds >= 0) at the nominal
// temperature, written out from the model's equations.
struct Reference {
  double vto = 0.6, kp = 120e-6, gamma = 0.7, phi = 0.8, cox = 3.45e-3, xj = 0.15e-6, theta = 0.0, e0 = 1e12;
  double ucrit = 2e6, lambda = 0.4, weta = 0.2, leta = 0.3, iba = 0.0, ibb = 3e8, ibn = 1.0, q0 = 0.0, lk = 0.3e-6;
  double w = 10e-6, l = 1e-6, dw = -0.1e-6, dl = -0.05e-6;
  int type = 1;
  bool chargeForm = false;
  double vt = kRoom * kKoverQ;

  double F(double v) const { return chargeForm ? [](double q) { return q * (q + 1); }(exactCharge(v)) : exactLogSquared(v); }
  double leff() const { return l + dl; }
  double weff() const { return w + dw; }
  double vgPrime(double vg) const {
    double shift = 0.0;
    if (q0 != 0.0) {
      const double xi = 0.28 * (leff() / lk - 0.1);
      const double d = 1 + 0.5 * (xi + std::sqrt(xi * xi + 0.001936));
      shift = 2 * q0 / cox / (d * d);
    }
    return vg - vto - shift + phi + gamma * std::sqrt(phi);
  }
  struct Pinch {
    double vgStar, gPrime, vp;
  };
  Pinch pinch(double vgp, double vs, double vd) const {
    const double lt = leta * kEps / (cox * leff());
    const double wt = 3 * weta * kEps / (cox * weff());
    const double vgs = 0.5 * (vgp + std::sqrt(vgp * vgp + 32 * vt * vt));
    const auto prime = [&](double v) { return 0.5 * (v + phi + std::sqrt((v + phi) * (v + phi) + 16 * vt * vt)); };
    const double vp0 = vgs - phi - gamma * (std::sqrt(vgs + gamma * gamma / 4) - gamma / 2);
    const double g0 = gamma - lt * (std::sqrt(prime(vs)) + std::sqrt(prime(vd))) + wt * std::sqrt(vp0 + phi + 0.1 * vt);
    const double gp = 0.5 * (g0 + std::sqrt(g0 * g0 + 0.1 * vt));
    return {vgs, gp, vgs - phi - gp * (std::sqrt(vgs + gp * gp / 4) - gp / 2)};
  }
  // Channel current and substrate current at (vgs, vds, vbs).
  std::pair<double, double> current(double vgsIn, double vdsIn, double vbsIn) const {
    const double vg = vgsIn - vbsIn, vs = -vbsIn, vd = vdsIn - vbsIn;
    const double vp = pinch(vgPrime(vg), vs, vd).vp;
    const double iF = F((vp - vs) / vt), iR = F((vp - vd) / vt);
    const double vc = ucrit * leff();
    const double lc = std::sqrt(kEps * xj / cox);
    const double vdss = vc * (std::sqrt(0.25 + vt * std::sqrt(iF) / vc) - 0.5);
    const double half = (vd - vs) / 2;
    const double dv2 = 16 * vt * vt * (lambda * (std::sqrt(iF) - vdss / vt) + 1.0 / 64);
    const double vip = std::sqrt(vdss * vdss + dv2) - std::sqrt((half - vdss) * (half - vdss) + dv2);
    const double vdssp = vc * (std::sqrt(0.25 + vt / vc * (std::sqrt(iF) - 0.75 * std::log(iF))) - 0.5) +
                         vt * (std::log(vc / (2 * vt)) - 1);
    const double iRp = F((vp - half - vs - std::sqrt(vdssp * vdssp + dv2) +
                          std::sqrt((half - vdssp) * (half - vdssp) + dv2)) / vt);
    const double dL = lambda * lc * std::log(1 + (half - vip) / (lc * ucrit));
    const double lp = leff() - dL + (half + vip) / ucrit;
    const double leq = 0.5 * (lp + std::sqrt(lp * lp + 0.01 * leff() * leff()));
    const double xf = std::sqrt(iF + 0.25), xr = std::sqrt(iR + 0.25);
    const double nq = 1 + gamma / (2 * std::sqrt(vp + phi + 1e-6));
    const double qi = -nq * vt * (4.0 / 3 * (xf * xf + xf * xr + xr * xr) / (xf + xr) - 1);
    double beta = 0.0;
    if (e0 == 0.0) {
      const double vps = 0.5 * (vp + std::sqrt(vp * vp + 2 * vt * vt));
      beta = kp * weff() / (leq * (1 + theta * vps));
    } else {
      const double ke = cox / (kEps * e0);
      const double qb = -gamma * std::sqrt(vp + phi + 1e-6) - (nq - 1) / nq * qi;
      const double eta = type > 0 ? 0.5 : 1.0 / 3;
      beta = (1 + ke * gamma * std::sqrt(phi)) * kp * weff() / (leq * (1 + ke * std::fabs(eta * qi + qb)));
    }
    const double n = 1 + gamma / (2 * std::sqrt(vp + phi + 4 * vt));
    const double id = 2 * n * beta * vt * vt * (iF - iRp);
    const double vib = vd - vs - 2 * ibn * vdss;
    double isub = 0.0;
    if (vib > 0 && iba > 0) isub = id * iba / ibb * vib * std::exp(-lc * ibb / vib);
    return {id, isub};
  }
  // Gate charge -(QI + QB) at bulk-referenced (VG', VS, VD).
  double gateCharge(double vgp, double vs, double vd) const {
    const Pinch p = pinch(vgp, vs, vd);
    const double ct = cox * weff() * leff();
    const double xf = std::sqrt(F((p.vp - vs) / vt) + 0.25), xr = std::sqrt(F((p.vp - vd) / vt) + 0.25);
    const double s = xf + xr;
    const double nqc = 1 + p.gPrime / (2 * std::sqrt(phi + p.vp / 2));
    const double k = -nqc * vt * ct;
    const double qd = k * (4.0 / 15 * (2 * xf * xf * xf + 3 * xr * xr * xr + 6 * xf * xr * xr + 4 * xf * xf * xr) / (s * s) - 0.5);
    const double qs = k * (4.0 / 15 * (2 * xr * xr * xr + 3 * xf * xf * xf + 6 * xr * xf * xf + 4 * xr * xr * xf) / (s * s) - 0.5);
    const double qi = qd + qs;
    const double qb = -p.gPrime * ct * std::sqrt(p.vp + phi + 1e-6) - p.gPrime / (p.gPrime + 2 * std::sqrt(phi + p.vp / 2)) * qi;
    return -(qi + qb);
  }
};

void applyModel(lin::Bench& b, ModelRecord* model, InstanceRecord* m, const Reference& r) {
  const std::pair<int, double> values[] = {
      {EKV_MOD_VTO, r.type * r.vto}, {EKV_MOD_KP, r.kp},         {EKV_MOD_GAMMA, r.gamma}, {EKV_MOD_PHI, r.phi},
      {EKV_MOD_COX, r.cox},          {EKV_MOD_XJ, r.xj},         {EKV_MOD_THETA, r.theta}, {EKV_MOD_E0, r.e0},
      {EKV_MOD_UCRIT, r.ucrit},      {EKV_MOD_LAMBDA, r.lambda}, {EKV_MOD_WETA, r.weta},   {EKV_MOD_LETA, r.leta},
      {EKV_MOD_IBA, r.iba},          {EKV_MOD_IBB, r.ibb},       {EKV_MOD_IBN, r.ibn},     {EKV_MOD_Q0, r.q0},
      {EKV_MOD_LK, r.lk},            {EKV_MOD_DW, r.dw},         {EKV_MOD_DL, r.dl},
      {EKV_MOD_EKVINT, r.chargeForm ? 0.0 : 1.0},
  };
  for (const auto& [id, v] : values) ASSERT_EQ(b.setModel(model, id, v), OK) << id;
  ASSERT_EQ(b.set(m, MOS_W, r.w), OK);
  ASSERT_EQ(b.set(m, MOS_L, r.l), OK);
}

double askOf(lin::Bench& b, InstanceRecord* m, int id) {
  double out = 0.0;
  EXPECT_EQ(b.ask(m, id, &out), OK) << id;
  return out;
}

// The model's own channel current (substrate current included) of the
// device frame, from a scratch copy of an evaluated instance.
double ownCurrent(const InstanceRecord* m, double vgs, double vds, double vbs, double* isub = nullptr) {
  EKVinstance scratch = *static_cast<const EKVinstance*>(m);
  double vth = 0.0, vdsat = 0.0;
  EKVeval(vds, vbs, vgs, &scratch, static_cast<const EKVmodel*>(m->model), &vth, &vdsat);
  if (isub != nullptr) *isub = scratch.isub;
  return scratch.cd;
}

TEST(EkvInterpolation, BothFormsFollowTheirRelations) {
  double i = 0, root = 0, di = 0;
  EKVnormCurrent(40.02, i, root, di);
  EXPECT_DOUBLE_EQ(i, 20.01 * 20.01);
  EXPECT_DOUBLE_EQ(root, 20.01);
  EXPECT_DOUBLE_EQ(di, 20.01);
  EKVnormCurrent(-36.0, i, root, di);
  EXPECT_DOUBLE_EQ(root, std::exp(-18.0) + 1e-32);
  EXPECT_DOUBLE_EQ(di, i);
  EXPECT_GT(i, 0.0);
  for (const double v : {-30.0, -12.0, -3.0, 0.0, 2.0, 10.0, 39.0}) {
    EKVnormCurrent(v, i, root, di);
    EXPECT_NEAR(i, exactLogSquared(v), 1e-9 * exactLogSquared(v)) << v;
    EXPECT_NEAR(di, (exactLogSquared(v + 1e-6) - exactLogSquared(v - 1e-6)) / 2e-6, 1e-6 * di + 1e-20) << v;
  }
  // The charge form: a closed-form approximation of q, whose derivative
  // di/dv is q under the relation v = 2q + ln q.
  for (const double v : {-40.0, -23.0, -20.0, -15.0, -8.0, -0.35, -0.2, 0.0, 3.0, 30.0, 200.0}) {
    EKVnormCharge(v, i, root, di);
    const double q = exactCharge(v);
    EXPECT_NEAR(di, q, 1e-6 * q) << v;
    EXPECT_NEAR(i, q * (q + 1), 1e-6 * q * (q + 1)) << v;
    EXPECT_DOUBLE_EQ(root, std::sqrt(i)) << v;
  }
  EKVnormCharge(-23.0, i, root, di);
  EXPECT_DOUBLE_EQ(di, std::exp(-23.0) + 1e-64);
  EKVnormCharge(-15.0, i, root, di);
  EXPECT_DOUBLE_EQ(di, 1.0 / (std::exp(15.0) + 2.0));
}

// Currents at forced biases against the equations solved in the test, and
// gm, gds, gmbs, gms against central differences of the model's own
// current, in every region, both orientations, both polarities, both
// interpolations, with and without impact ionisation and the mobility and
// short-channel terms.
TEST(EkvForcedBias, CurrentsAndConductancesInEveryRegion) {
  struct Case {
    const char* region;
    double vgs, vds, vbs;
    int polarity;
    double iba, theta, e0, q0;
  } cases[] = {
      {"subthreshold", 0.3, 1.5, 0.0, 1, 0, 0, 1e12, 0},
      {"moderate", 0.75, 1.0, -0.5, 1, 0, 0, 1e12, 0},
      {"linear", 2.5, 0.2, 0.0, 1, 0, 0, 1e12, 0},
      {"saturation", 1.8, 3.0, -1.0, 1, 0, 0, 1e12, 2e-4},
      {"saturation, impact ionisation", 2.0, 3.5, 0.0, 1, 5e7, 0, 1e12, 0},
      {"theta mobility", 2.0, 2.0, -0.3, 1, 0, 0.2, 0, 0},
      {"reverse", 2.0, -0.4, -0.2, 1, 0, 0, 1e12, 0},
      {"reverse saturated, impact ionisation", 2.0, -3.0, 0.0, 1, 5e7, 0, 1e12, 0},
      {"vds zero", 1.5, 0.0, 0.0, 1, 0, 0, 1e12, 0},
      {"pmos saturation", -1.8, -3.0, 0.5, -1, 0, 0, 1e12, 0},
      {"pmos linear, reverse", -2.2, 0.3, 0.0, -1, 5e7, 0, 1e12, 0},
  };
  for (const bool chargeForm : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.region) + (chargeForm ? " (charge form)" : " (log-squared form)"));
      Reference r;
      r.chargeForm = chargeForm;
      r.type = k.polarity;
      r.iba = k.iba;
      r.theta = k.theta;
      r.e0 = k.e0;
      r.q0 = k.q0;
      Forced f(kEkv, k.vgs, k.vds, k.vbs, k.polarity);
      applyModel(f.b, f.model, f.m, r);
      ASSERT_EQ(f.solve(), OK);
      const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity, 1e-14, r.vt);
      const int mode = x.mode;
      const double fg = x.vgx, fd = x.vdx, fb = x.vbx;
      const auto [id, isub] = r.current(fg, fd, fb);
      const double tol = chargeForm ? 1e-5 : 1e-9;
      // The drain terminal: the channel, plus the substrate current where
      // the drain acts as drain.
      const double drain = (mode > 0 ? id + isub : -id) - x.ibd;
      EXPECT_NEAR(f.ask(EKV_CD), drain, tol * std::fabs(drain) + 1e-15);
      EXPECT_NEAR(f.ask(EKV_ISUB), isub, tol * isub + 1e-18);
      if (k.iba == 0) {
        EXPECT_EQ(f.ask(EKV_ISUB), 0.0);
      }
      if (k.vds == 0) {
        EXPECT_NEAR(f.ask(EKV_CD), 0.0, 1e-15);
      }
      // Derivatives of the model's own current, in the device frame.
      const double h = 1e-6;
      const auto own = [&](double g, double d, double b) { return ownCurrent(f.m, g, d, b); };
      const double gm = (own(fg + h, fd, fb) - own(fg - h, fd, fb)) / (2 * h);
      const double gds = (own(fg, fd + h, fb) - own(fg, fd - h, fb)) / (2 * h);
      const double gmbs = (own(fg, fd, fb + h) - own(fg, fd, fb - h)) / (2 * h);
      // gms: the source moved, gate, drain and bulk held.
      const double gms = -(own(fg - h, fd - h, fb - h) - own(fg + h, fd + h, fb + h)) / (2 * h);
      const double scale = std::fabs(gm) + std::fabs(gds) + std::fabs(gmbs) + 1e-12;
      EXPECT_NEAR(f.ask(EKV_GM), gm, 1e-6 * scale);
      EXPECT_NEAR(f.ask(EKV_GDS), gds, 1e-6 * scale);
      EXPECT_NEAR(f.ask(EKV_GMBS), gmbs, 1e-6 * scale);
      EXPECT_NEAR(f.ask(EKV_GMS), gms, 1e-6 * scale);
      EXPECT_NEAR(f.ask(EKV_GMS), f.ask(EKV_GM) + f.ask(EKV_GDS) + f.ask(EKV_GMBS), 1e-9 * scale);
    }
  }
}

// The load's matrix is the Jacobian of the currents the device passes: the
// substrate current enters at the effective drain and leaves through the
// bulk, the channel current leaves at the effective source. Checked on the
// drain and bulk rows (source grounded) against differences of the
// terminal currents, forward and reverse; the small-signal stamp agrees.
TEST(EkvLoad, MatrixIsTheJacobianOfTheTerminalCurrents) {
  for (const double vds : {3.5, -3.5}) {
    SCOPED_TRACE(vds);
    Reference r;
    r.iba = 5e7;
    Forced f(kEkv, 2.0, vds, -0.5, 1);
    applyModel(f.b, f.model, f.m, r);
    ASSERT_EQ(f.solve(), OK);
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FLOAT), OK);
    // Drain and bulk terminal currents (into the device) at node voltages
    // (vd, vg, vb), the source at 0; junctions left out (their conductances
    // are added below).
    const auto terminal = [&](double vd, double vg, double vb, bool bulkRow) {
      const bool fwd = vd >= 0;
      double isub = 0.0;
      const double c = fwd ? ownCurrent(f.m, vg, vd, vb, &isub) : ownCurrent(f.m, vg - vd, -vd, vb - vd, &isub);
      const double id = c - isub;
      if (bulkRow) return -isub;
      return fwd ? id + isub : -id;
    };
    const double vg = 2.0, vb = -0.5, h = 1e-6;
    const double gbd = askOf(f.b, f.m, EKV_GBD);
    for (const bool bulkRow : {false, true}) {
      const int row = bulkRow ? f.bulk : f.d;
      const double dd = (terminal(vds + h, vg, vb, bulkRow) - terminal(vds - h, vg, vb, bulkRow)) / (2 * h);
      const double dg = (terminal(vds, vg + h, vb, bulkRow) - terminal(vds, vg - h, vb, bulkRow)) / (2 * h);
      const double db = (terminal(vds, vg, vb + h, bulkRow) - terminal(vds, vg, vb - h, bulkRow)) / (2 * h);
      const double scale = std::fabs(dd) + std::fabs(dg) + std::fabs(db) + 1e-9;
      EXPECT_NEAR(f.b.at(row, f.d), dd + gbd * (bulkRow ? -1 : 1), 1e-6 * scale) << bulkRow;
      EXPECT_NEAR(f.b.at(row, f.g), dg, 1e-6 * scale) << bulkRow;
      EXPECT_NEAR(f.b.at(row, f.bulk), db + gbd * (bulkRow ? 1 : -1) + (bulkRow ? askOf(f.b, f.m, EKV_GBS) : 0.0),
                  1e-6 * scale)
          << bulkRow;
    }
    // The small-signal stamp is the same Jacobian (reverse mode included).
    std::vector<double> loaded;
    for (const int row : {f.d, f.bulk}) {
      for (const int col : {f.d, f.g, f.bulk}) loaded.push_back(f.b.at(row, col));
    }
    ASSERT_EQ(f.b.acLoad(0.0), OK);
    std::size_t k = 0;
    for (const int row : {f.d, f.bulk}) {
      for (const int col : {f.d, f.g, f.bulk}) {
        EXPECT_NEAR(f.b.at(row, col), loaded[k], 1e-12 * std::fabs(loaded[k]) + 1e-18) << row << " " << col;
        ++k;
      }
    }
    // The terminal currents balance.
    f.b.circuit()->analysisKind = KIND_OP;
    EXPECT_NEAR(askOf(f.b, f.m, EKV_CD) + askOf(f.b, f.m, MOS_CB) + askOf(f.b, f.m, MOS_CS), 0.0, 1e-15);
    EXPECT_NEAR(askOf(f.b, f.m, MOS_CB), askOf(f.b, f.m, EKV_CBD) + askOf(f.b, f.m, EKV_CBS) - askOf(f.b, f.m, EKV_ISUB),
                1e-18);
  }
}

// The intrinsic capacitances are the derivatives of the gate charge of the
// charge equations: cgs = -dQG/dVS, cgd = -dQG/dVD, and cgb the rest of
// dQG/dVG plus the oxide capacitance where VG* stops following VG.
TEST(EkvCapacitances, DerivativesOfTheGateCharge) {
  struct Case {
    const char* region;
    double vgs, vds, vbs;
  } cases[] = {
      {"saturation", 2.0, 3.0, 0.0}, {"linear", 2.5, 0.2, -0.5}, {"vds zero", 1.5, 0.0, 0.0},
      {"weak inversion", 0.3, 1.0, 0.0}, {"accumulation", -3.0, 1.0, 0.0},
  };
  for (const bool chargeForm : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.region) + (chargeForm ? " (charge form)" : ""));
      Reference r;
      r.chargeForm = chargeForm;
      Forced f(kEkv, k.vgs, k.vds, k.vbs, 1);
      applyModel(f.b, f.model, f.m, r);
      ASSERT_EQ(f.solve(), OK);
      auto* here = static_cast<EKVinstance*>(f.m);
      const auto* model = static_cast<const EKVmodel*>(f.model);
      double vth = 0, vdsat = 0, cgs = 0, cgd = 0, cgb = 0;
      EKVeval(k.vds, k.vbs, k.vgs, here, model, &vth, &vdsat);
      EKVcapacitances(model, here, k.vds, k.vbs, &cgs, &cgd, &cgb);
      const double vgp = r.vgPrime(k.vgs - k.vbs), vs = -k.vbs, vd = k.vds - k.vbs;
      const double h = 1e-5;
      const double ct = r.cox * r.weff() * r.leff();
      const double dS = (r.gateCharge(vgp, vs + h, vd) - r.gateCharge(vgp, vs - h, vd)) / (2 * h);
      const double dD = (r.gateCharge(vgp, vs, vd + h) - r.gateCharge(vgp, vs, vd - h)) / (2 * h);
      const double dG = (r.gateCharge(vgp + h, vs, vd) - r.gateCharge(vgp - h, vs, vd)) / (2 * h);
      const double vgStar = 0.5 * (vgp + std::sqrt(vgp * vgp + 32 * r.vt * r.vt));
      const double follow = vgStar / std::sqrt(vgp * vgp + 32 * r.vt * r.vt);
      const double tol = (chargeForm ? 1e-4 : 1e-6) * ct;
      EXPECT_NEAR(cgs, -dS, tol);
      EXPECT_NEAR(cgd, -dD, tol);
      EXPECT_NEAR(cgb, dG + dS + dD + (1 - follow) * ct, tol);
      EXPECT_GE(cgs, -tol);
      EXPECT_GE(cgd, -tol);
      EXPECT_GE(cgb, -tol);
      EXPECT_LE(cgs + cgd + cgb, 1.01 * ct);
      if (std::string(k.region) == "accumulation") {
        EXPECT_NEAR(cgb, ct, 0.02 * ct);
      }
      if (k.vds == 0) {
        EXPECT_NEAR(cgs, cgd, 1e-9 * ct);
      }
    }
  }
}

// At T = tnom the temperature values are the parameters; elsewhere they
// follow their laws; series resistances make internal nodes.
TEST(EkvTemperature, ValuesAtAndAwayFromTnom) {
  for (const double celsius : {27.0, 177.075}) {  // tnom and 1.5 tnom
    SCOPED_TRACE(celsius);
    Forced f(kEkv, 1.5, 1.0, 0.0, 1);
    const double tnom = kRoom;
    const double t = celsius + 273.15;
    ASSERT_EQ(f.b.set(f.m, MOS_TEMP, celsius), OK);
    ASSERT_EQ(f.b.set(f.m, MOS_AD, 1e-11), OK);
    for (const auto& [id, v] : {std::pair{EKV_MOD_RD, 10.0}, {EKV_MOD_TR1, 0.2}, {EKV_MOD_CJ, 1e-4},
                                {EKV_MOD_IS, 1e-15}, {EKV_MOD_FC, 1.0}}) {
      ASSERT_EQ(f.b.setModel(f.model, id, v), OK);
    }
    // At tnom a phi below 0.1 is raised to 0.1.
    const bool atTnom = celsius == 27.0;
    if (atTnom) {
      ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_PHI, 0.05), OK);
    }
    ASSERT_EQ(f.solve(), OK);
    const double ratio = t / tnom, dT = t - tnom, vt = t * kKoverQ;
    const auto eg = [](double x) { return 1.16 - 0.000702 * x * x / (x + 1108); };
    const double p = -3 * vt * std::log(ratio) - eg(tnom) * ratio + eg(t);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TVTO), 0.5 - 1e-3 * dT, 1e-12);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TKP), 5e-5 * std::pow(ratio, -1.5), 1e-18);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TPHI), (atTnom ? 0.1 : 0.7) * ratio + p, 1e-12);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TUCRIT), 1e8 * std::pow(ratio, 0.8), 1e-3);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TIBB), 3e8 * (1 + 9e-4 * dT), 1e-3);
    const double fis = std::exp(eg(tnom) / (tnom * kKoverQ) - eg(t) / vt) * std::pow(ratio, 3.0);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TIS), 1e-15 * fis, 1e-9 * 1e-15 * fis);
    const double tpb = 0.8 * ratio + p;
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TPB), tpb, 1e-12);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TCJ), 1e-4 * ((1 + 4e-4 * dT - tpb / 0.8) * 0.5 + 1), 1e-16);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_CBD0), askOf(f.b, f.m, EKV_TCJ) * 1e-11, 1e-24);
    // The drain junction, reverse biased by about 1 V (less the drop on rd):
    // cj ad (1 - vbd/pb)^-mj.
    ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
    const double vbd = askOf(f.b, f.m, 232);
    EXPECT_LT(vbd, -0.99);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_CAPBD), askOf(f.b, f.m, EKV_CBD0) / std::sqrt(1 - vbd / tpb), 1e-9 * 1e-15);
    const double rfac = 1 + 0.2 * (dT / tnom);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_TRD), 10 * rfac, 1e-12);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_DRAINCONDUCT), 1 / (10 * rfac), 1e-12);
    EXPECT_NEAR(askOf(f.b, f.m, EKV_RD), 10 * rfac, 1e-12);
    EXPECT_NE(askOf(f.b, f.m, EKV_DNODEPRIME), f.d);
    EXPECT_EQ(askOf(f.b, f.m, EKV_SNODEPRIME), 0.0);  // no source resistance: the source terminal (ground)
    EXPECT_EQ(askOf(f.b, f.m, EKV_RS), 0.0);
    double fc = 0.0;
    ASSERT_EQ(f.b.askModel(f.model, EKV_MOD_FC, &fc), OK);
    EXPECT_EQ(fc, 0.99);
  }
}

TEST(EkvParameters, DefaultsFlagsVectorsAndMessages) {
  Forced f(kEkv, 1.0, 1.0, 0.0, -1);  // a bare pmos card
  ASSERT_EQ(f.b.set(f.m, MOS_L, 1e-6), OK);
  ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_DL, -2e-6), OK);
  ASSERT_EQ(f.b.set(f.m, MOS_W, 1e-6), OK);
  ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_DW, -1e-6), OK);
  ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_TNOM, 27.0), OK);
  EXPECT_NE(f.solve(), OK);  // the pass goes on; the operating point then fails cleanly
  EXPECT_TRUE(f.b.saw("Warning: mmod: effective channel length less than zero"));
  EXPECT_TRUE(f.b.saw("Warning: mmod: effective channel width less than zero"));
  ParamValue pv;
  ASSERT_EQ(CKTaskModel(f.b.circuit(), f.model, EKV_MOD_TYPE, &pv), OK);
  EXPECT_STREQ(pv.sValue, "pmos");
  double v = 0.0;
  ASSERT_EQ(f.b.askModel(f.model, EKV_MOD_VTO, &v), OK);
  EXPECT_EQ(v, -0.5);
  ASSERT_EQ(f.b.askModel(f.model, EKV_MOD_TNOM, &v), OK);
  EXPECT_DOUBLE_EQ(v, 27.0);
  EXPECT_DOUBLE_EQ(static_cast<EKVmodel*>(f.model)->tnom, 300.15);
  const std::pair<int, double> defaults[] = {{EKV_MOD_KP, 5e-5},    {EKV_MOD_GAMMA, 1.0},   {EKV_MOD_COX, 7e-4},
                                             {EKV_MOD_E0, 1e12},    {EKV_MOD_LAMBDA, 0.5},  {EKV_MOD_MJSW, 0.33},
                                             {EKV_MOD_NLEVEL, 1.0}, {EKV_MOD_EKVINT, 0.0},
                                             {EKV_MOD_SATLIM, std::exp(4.0)}};
  for (const auto& [id, value] : defaults) {
    ASSERT_EQ(f.b.askModel(f.model, id, &v), OK);
    EXPECT_NEAR(v, value, 1e-12 * value) << id;
  }
  EXPECT_EQ(f.b.askModel(f.model, EKV_MOD_NMOS, &v), ERR_BAD_PARAM);
  // A zero type flag changes nothing.
  ParamValue zero;
  ASSERT_EQ(CKTsetModelParam(f.b.circuit(), f.model, EKV_MOD_NMOS, &zero), OK);
  EXPECT_EQ(static_cast<EKVmodel*>(f.model)->type, -1);
  // "ic": two values set icvds and icvgs; four are refused.
  ASSERT_EQ(f.b.setList(f.m, MOS_IC, {1.5, 2.5}), OK);
  EXPECT_EQ(askOf(f.b, f.m, MOS_IC_VDS), 1.5);
  EXPECT_EQ(askOf(f.b, f.m, MOS_IC_VGS), 2.5);
  EXPECT_EQ(askOf(f.b, f.m, MOS_IC_VBS), 0.0);
  ParamValue ics;  // and "ic" answers the three as a vector
  ASSERT_EQ(CKTaskInst(f.b.circuit(), f.m, MOS_IC, &ics, nullptr), OK);
  ASSERT_EQ(ics.v.count, 3);
  EXPECT_EQ(ics.v.rVec[0], 1.5);
  EXPECT_EQ(ics.v.rVec[1], 2.5);
  EXPECT_EQ(ics.v.rVec[2], 0.0);
  checked_free(ics.v.rVec);
  EXPECT_EQ(f.b.setList(f.m, MOS_IC, {1, 2, 3, 4}), ERR_BAD_PARAM);
  EXPECT_EQ(f.b.set(f.m, 999, 1.0), ERR_BAD_PARAM);
}

// Every settable real parameter of both tables answers what was set (the
// temperatures in degrees Celsius), each through its own id.
TEST(EkvParameters, EverySettableRealAnswersItsValue) {
  lin::Bench b;
  InstanceRecord* m = b.add("EKV", "m1", {b.node("d"), b.node("g"), 0, 0}, "mmod");
  ModelRecord* model = b.model("EKV", "mmod");
  const auto sweep = [](const ParameterDescriptor* table, int count, auto&& set, auto&& ask) {
    for (int i = 0; i < count; ++i) {
      const ParameterDescriptor& p = table[i];
      if ((p.type & (PARAM_SET | PARAM_ASK | 0xFF)) != (PARAM_SET | PARAM_ASK | PARAM_REAL)) continue;
      ASSERT_EQ(set(p.id, 0.5 + i), OK) << p.keyword;
    }
    for (int i = 0; i < count; ++i) {
      const ParameterDescriptor& p = table[i];
      if ((p.type & (PARAM_SET | PARAM_ASK | 0xFF)) != (PARAM_SET | PARAM_ASK | PARAM_REAL)) continue;
      double out = 0.0;
      ASSERT_EQ(ask(p.id, &out), OK) << p.keyword;
      EXPECT_NEAR(out, 0.5 + i, 1e-12) << p.keyword;
    }
  };
  sweep(EKVinfo.modelParams, EKVinfo.modelParamCount, [&](int id, double v) { return b.setModel(model, id, v); },
        [&](int id, double* out) { return b.askModel(model, id, out); });
  sweep(EKVinfo.instanceParams, EKVinfo.instanceParamCount, [&](int id, double v) { return b.set(m, id, v); },
        [&](int id, double* out) { return b.ask(m, id, out); });
}

TEST(EkvAsks, EveryIdAnswersAndCurrentsAreRefusedInAc) {
  Reference r;
  r.iba = 5e7;
  Forced f(kEkv, 2.0, 3.0, 0.0, 1);
  applyModel(f.b, f.model, f.m, r);
  ASSERT_EQ(f.solve(), OK);
  mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
  EXPECT_EQ(askOf(f.b, f.m, MOS_CG), 0.0);  // operating point
  const double id = askOf(f.b, f.m, EKV_CD);
  // The power the device takes: the drain current at 3 V and the bulk's
  // (the substrate current) at 0 V.
  EXPECT_NEAR(askOf(f.b, f.m, MOS_POWER), id * 3.0, 1e-12 * id);
  f.b.circuit()->analysisKind = KIND_AC;
  double out = 0.0;
  engineErrorRoutine = nullptr;
  EXPECT_EQ(f.b.ask(f.m, EKV_CD, &out), ERR_NO_AC_CURRENT);
  ASSERT_NE(engineErrorRoutine, nullptr);
  EXPECT_STREQ(engineErrorRoutine, "EKVask");
  EXPECT_EQ(f.b.ask(f.m, MOS_CS, &out), ERR_NO_AC_CURRENT);
  EXPECT_EQ(f.b.ask(f.m, EKV_GM, &out), OK);  // stored values stay readable
  EXPECT_EQ(f.b.ask(f.m, MOS_POWER, &out), ERR_NO_AC_POWER);
  EXPECT_EQ(f.b.ask(f.m, 999, &out), ERR_BAD_PARAM);
}

// Channel noise in the linear region. With nlevel 1: 4kT (2/3) gm and
// flicker noise kf |id|^af / (f Leff^2 cox), which at vds = 0 (no current,
// no gm) takes 1e-38 for the current. With the EKV form at vds = 0, where
// if = ir and gms equals gds: 4kT gds (1 + 2 if) / (2 (1 + if)), and
// flicker noise kf af gm^2 / (f^af Leff Weff cox).
TEST(EkvNoise, ThermalNoiseInTheLinearRegion) {
  struct Case {
    double nlevel, vds;
  } cases[] = {{1.0, 0.2}, {1.0, 0.0}, {2.0, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.nlevel) + " " + std::to_string(k.vds));
    Forced f(kEkv, 2.5, k.vds, 0.0, 1);
    applyModel(f.b, f.model, f.m, Reference{});
    ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_NLEVEL, k.nlevel), OK);
    ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_KF, 1e-20), OK);
    ASSERT_EQ(f.b.setModel(f.model, EKV_MOD_AF, 1.2), OK);
    ASSERT_EQ(f.solve(), OK);
    const double gm = askOf(f.b, f.m, EKV_GM), gds = askOf(f.b, f.m, EKV_GDS), iF = askOf(f.b, f.m, EKV_IF);
    const double id = askOf(f.b, f.m, EKV_CD);
    if (k.vds == 0) {
      EXPECT_NEAR(askOf(f.b, f.m, EKV_GMS), gds, 1e-9 * gds);
      EXPECT_NEAR(askOf(f.b, f.m, EKV_IR), iF, 1e-12 * iF);
      EXPECT_EQ(id, 0.0);
    }
    EngineCircuit* c = f.b.circuit();
    for (int i = 0; i < c->nextEquation; ++i) c->rhs[i] = c->irhs[i] = 0.0;
    c->rhs[f.d] = 1.0;
    NoiseRecord data{};
    data.frequency = 1e3;
    double total = 0.0;
    ASSERT_EQ(EKVnoise(NOISE_DENSITY, NOISE_CALCULATE, f.model, c, &data, &total), OK);
    const double fourKT = 4 * 1.3806226e-23 * kRoom;
    const double thermal =
        k.nlevel == 1.0 ? fourKT * (2.0 / 3.0) * gm : fourKT * gds * (1 + 2 * iF) / (2 * (1 + iF));
    auto* here = static_cast<EKVinstance*>(f.m);
    EXPECT_NEAR(here->noiseLnLast[MOS_NOISE_ID], std::log(std::max(thermal, 1e-38)), 1e-9);
    const double leff = 1e-6 - 0.05e-6, weff = 10e-6 - 0.1e-6, cox = 3.45e-3;
    const double flicker = k.nlevel == 1.0
                               ? 1e-20 * std::pow(std::max(std::fabs(id), 1e-38), 1.2) / (1e3 * leff * leff * cox)
                               : 1e-20 * 1.2 * gm * gm / (std::pow(1e3, 1.2) * leff * weff * cox);
    EXPECT_NEAR(total, thermal + flicker, 1e-9 * (thermal + flicker));
  }
}

// At a converged operating point a bypassed load stamps what an evaluating
// load stamps, impact ionisation and reverse mode included.
TEST(EkvLoad, BypassStampsWhatTheEvaluationStamps) {
  Reference r;
  r.iba = 5e7;
  Forced f(kEkv, 2.0, -3.0, -0.5, 1);
  applyModel(f.b, f.model, f.m, r);
  ASSERT_EQ(f.solve(), OK);
  mos_test::expectBypassStampsTheEvaluation(f);
}

// ---------------------------------------------------------------------------
// Circuits read from netlists.

// A common-source stage runs every analysis with both interpolations and
// both noise forms; its AC gain is -gm / (gds + 1/RL) from the operating
// point's conductances.
TEST(EkvCircuits, EveryAnalysisForEachInterpolationAndNoiseForm) {
  for (const int ekvint : {0, 1}) {
    for (const int nlevel : {1, 2}) {
      SCOPED_TRACE(std::to_string(ekvint) + " " + std::to_string(nlevel));
      Deck deck("common source\n"
                "vdd vdd 0 3.3\n"
                "vin in 0 0.9 ac 1\n"
                "rl vdd out 20k\n"
                "m1 out in 0 0 nch w=10u l=1u\n"
                "cl out 0 100f\n"
                ".model nch nmos level=55 vto=0.6 kp=120u gamma=0.7 phi=0.8 cox=3.45m cgso=0.3n cgdo=0.3n "
                "cj=0.5m kf=1e-25 iba=5e7 ekvint=" + std::to_string(ekvint) + " nlevel=" + std::to_string(nlevel) + "\n"
                ".op\n"
                ".dc vin 0 3.3 0.1\n"
                ".tran 1n 100n\n"
                ".ac dec 5 1k 1g\n"
                ".noise v(out) vin dec 5 1k 1g 1\n"
                ".end\n");
      ASSERT_NE(deck.circuit, nullptr);
      EngineCircuit* e = deck.circuit->engine_circuit;
      ASSERT_NE(e->models[CKTdeviceIndex("EKV")], nullptr);
      ASSERT_EQ(deck.run(), OK);
      const lin::Plot* ac = nullptr;
      for (const lin::Plot& p : deck.b.plots) {
        if (!p.complex.empty() && p.column("out") >= 0) ac = &p;
      }
      ASSERT_NE(ac, nullptr);
      InstanceRecord* m = e->models[CKTdeviceIndex("EKV")]->instances;
      const auto* here = static_cast<const EKVinstance*>(m);
      const double gain = -here->gm / (here->gds + 1 / 20e3);
      EXPECT_NEAR(ac->complex.front()[ac->column("out")].real(), gain, 1e-3 * std::fabs(gain));
      EXPECT_LT(std::abs(ac->complex.back()[ac->column("out")]), 0.5 * std::fabs(gain));  // the load capacitance
      // The noise sources by name, per point and integrated.
      const lin::Plot* noise = plotWith(deck.b, "onoise_m1_id");
      ASSERT_NE(noise, nullptr);
      for (const char* name : {"onoise_m1_rd", "onoise_m1_rs", "onoise_m1_1overf", "onoise_m1"}) {
        EXPECT_GE(noise->column(name), 0) << name;
      }
      const int total = noise->column("onoise_m1"), id = noise->column("onoise_m1_id");
      EXPECT_GT(noise->real.front()[total], noise->real.front()[id]);  // the flicker noise at 1 kHz
      const lin::Plot* integrated = plotWith(deck.b, "inoise_total_m1_id");
      ASSERT_NE(integrated, nullptr);
      EXPECT_GT(integrated->real.back()[integrated->column("onoise_total_m1")], 0.0);
    }
  }
}

}  // namespace

namespace {

// Mirror-image n- and p-channel devices (the p-channel one twice as wide
// with half the transconductance parameter; no mobility-reduction or
// narrow-channel term that tells the two apart): the inverter's transfer
// curve switches at half the supply and reaches both rails.
TEST(EkvCircuits, MirroredInverterSwitchesAtHalfTheSupply) {
  Deck deck("cmos inverter\n"
            "vdd vdd 0 3.3\n"
            "vin in 0 0\n"
            "mn out in 0 0 nch w=2u l=1u\n"
            "mp out in vdd vdd pch w=4u l=1u\n"
            ".model nch nmos level=55 vto=0.6 kp=120u gamma=0.6 phi=0.8 cox=3.45m e0=0 theta=0.1 weta=0\n"
            ".model pch pmos level=55 vto=-0.6 kp=60u gamma=0.6 phi=0.8 cox=3.45m e0=0 theta=0.1 weta=0\n"
            ".dc vin 0 3.3 0.01\n"
            ".end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "out");
  ASSERT_NE(p, nullptr);
  // Monotone: the output never rises as the input does.
  EXPECT_NEAR(mos_test::switchingPoint(*p, p->column("out"), 3.3, 1e-3, 1e-9), 1.65, 2e-3);
}

// Five inverters in a ring, each loaded by 50 fF and the next stage's gates,
// oscillate rail to rail. A stage's delay is about the time the saturated
// current takes to move its load C (50 fF and the two gates' oxide
// capacitance) by half the supply, t = C (vdd/2) / Isat (Isat from the
// equations at vgs = vdd, vds = vdd/2), and the period is 2 N t; the current falls as the
// output moves and the gate ramps rather than steps, so the period lies
// within a factor of two of this estimate.
TEST(EkvCircuits, FiveStageRingOscillates) {
  Reference r;
  r.w = 2e-6;
  r.dw = 0.0;
  r.dl = 0.0;
  r.e0 = 0.0;
  const double isat = r.current(3.3, 1.65, 0.0).first;
  const double load = 50e-15 + r.cox * 1e-6 * (2e-6 + 4e-6);
  const double estimate = 2 * 5 * load * 1.65 / isat;
  std::string text = "ring\nvdd vdd 0 3.3\n";
  for (int i = 0; i < 5; ++i) {
    const std::string in = "n" + std::to_string(i), out = "n" + std::to_string((i + 1) % 5), k = std::to_string(i);
    text += "mn" + k + " " + out + " " + in + " 0 0 nch w=2u l=1u\n";
    text += "mp" + k + " " + out + " " + in + " vdd vdd pch w=4u l=1u\n";
    text += "c" + k + " " + out + " 0 50f" + (i == 4 ? " ic=3.3" : "") + "\n";
  }
  char tran[64];
  std::snprintf(tran, sizeof tran, ".tran %g %g uic\n", estimate / 50, 12 * estimate);
  text += ".model nch nmos level=55 vto=0.6 kp=120u gamma=0.7 phi=0.8 cox=3.45m xj=0.15u ucrit=2e6 lambda=0.4 "
          "weta=0.2 leta=0.3 e0=0 cgso=0.1n cgdo=0.1n\n"
          ".model pch pmos level=55 vto=-0.6 kp=60u gamma=0.7 phi=0.8 cox=3.45m xj=0.15u ucrit=2e6 lambda=0.4 "
          "weta=0.2 leta=0.3 e0=0 cgso=0.1n cgdo=0.1n\n" + std::string(tran) + ".end\n";
  Deck deck(text);
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "n0");
  ASSERT_NE(p, nullptr);
  mos_test::expectRingOscillates(*p, 3.3, estimate, 2.0, 0.05);
}

// The device takes part in a pole-zero analysis's matrix but stamps nothing
// in it: an RC section with a transistor hung on its node keeps the RC's
// pole.
TEST(EkvCircuits, PoleZeroSeesNoTransistor) {
  Deck deck("rc and transistor\n"
            "v1 in 0 dc 1 ac 1\n"
            "r1 in out 1k\n"
            "c1 out 0 1u\n"
            "m1 out in 0 0 nch w=10u l=1u\n"
            ".model nch nmos level=55 cgso=1n cgdo=1n cj=1m\n"
            ".pz in 0 out 0 vol pol\n"
            ".end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "pole(1)");
  ASSERT_NE(p, nullptr);
  ASSERT_FALSE(p->complex.empty());
  const std::complex<double> pole = p->complex.back()[p->column("pole(1)")];
  EXPECT_NEAR(pole.real(), -1e3, 1e-6 * 1e3);
  EXPECT_NEAR(pole.imag(), 0.0, 1e-9);
  EXPECT_LT(p->column("pole(2)"), 0);
}

}  // namespace

namespace {

// In deep accumulation the whole oxide capacitance lies between gate and
// bulk: a gate driven through 10 kOhm from -4 V to -9 V charges as an RC
// with C = cox Weff Leff + the three overlap capacitances, the intrinsic
// capacitances integrated step by step.
TEST(EkvTransient, GateChargesAsTheOxideCapacitanceInAccumulation) {
  const double cox = 3.45e-3, weff = 20e-6, leff = 5e-6;
  const double c = cox * weff * leff + (2e-10 + 3e-10) * weff + 1e-10 * leff;
  mos_test::expectGateChargesAsRc(
      "EKV", {{EKV_MOD_COX, cox}, {EKV_MOD_CGSO, 2e-10}, {EKV_MOD_CGDO, 3e-10}, {EKV_MOD_CGBO, 1e-10}}, MOS_W, MOS_L,
      weff, leff, c, -4.0);
}

}  // namespace
