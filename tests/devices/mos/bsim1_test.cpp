// BSIM1 (level 4): the drain current in strong inversion against its
// closed form, the evaluation's conductances and capacitance coefficients
// against differences of its own current and charges in every region and for
// both charge partitions, reverse mode against the same device turned around,
// charge conservation, pole-zero against AC, the geometry pass, the guards
// for a model without oxide, a supply of 0 and no body effect, parameters
// and queries, and an inverter and a ring oscillator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/cap/capdefs.h"
#include "devices/mos/bsim1/bsim1defs.h"
#include "input/devcards.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "input/startup.h"
#include "kernel/circuit.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/devices/mos/mos_bench_test.h"
#include "tests/devices/mos/qmos_bench_test.h"

namespace {

using qmos_test::Stamps;

const mos_test::Level kBsim1{"BSIM1", BSIM1_MOD_NMOS, BSIM1_MOD_PMOS};
constexpr double kVt = 0.02586418638455146;

// A process with every effect of the model switched on.
const std::vector<std::pair<int, double>> kFullProcess = {
    {BSIM1_MOD_VFB, -0.8},   {BSIM1_MOD_PHI, 0.7},     {BSIM1_MOD_K1, 0.6},     {BSIM1_MOD_K1 + 1, 0.05},
    {BSIM1_MOD_K2, 0.05},    {BSIM1_MOD_ETA, 0.01},    {BSIM1_MOD_X2E, -0.004}, {BSIM1_MOD_X3E, 0.002},
    {BSIM1_MOD_MUZ, 600},    {BSIM1_MOD_X2MZ, 5},      {BSIM1_MOD_MUS, 500},    {BSIM1_MOD_X2MS, -5},
    {BSIM1_MOD_X3MS, 10},    {BSIM1_MOD_U0, 0.05},     {BSIM1_MOD_X2U0, -0.005}, {BSIM1_MOD_U1, 0.2},
    {BSIM1_MOD_X2U1, 0.01},  {BSIM1_MOD_X3U1, 0.01},   {BSIM1_MOD_N0, 1.5},     {BSIM1_MOD_NB, 0.2},
    {BSIM1_MOD_ND, 0.05},    {BSIM1_MOD_TOX, 0.02},    {BSIM1_MOD_VDD, 5},      {BSIM1_MOD_DL, 0.2},
    {BSIM1_MOD_DW, 0.1},     {BSIM1_MOD_CGSO, 2e-10},  {BSIM1_MOD_CGDO, 3e-10}, {BSIM1_MOD_CGBO, 1e-10},
    {BSIM1_MOD_CJ, 2e-4},    {BSIM1_MOD_CJSW, 1e-9},   {BSIM1_MOD_MJ, 0.5},     {BSIM1_MOD_MJSW, 0.33},
    {BSIM1_MOD_PB, 0.8},     {BSIM1_MOD_PBSW, 0.8},    {BSIM1_MOD_JS, 1e-4},
};

void applyProcess(lin::Bench& b, ModelRecord* model, const std::vector<std::pair<int, double>>& process) {
  for (const auto& [id, value] : process) ASSERT_EQ(b.setModel(model, id, value), OK) << id;
}

void applyGeometry(lin::Bench& b, InstanceRecord* m, double w, double l) {
  ASSERT_EQ(b.set(m, QMOS_W, w), OK);
  ASSERT_EQ(b.set(m, QMOS_L, l), OK);
  ASSERT_EQ(b.set(m, QMOS_AD, w * 5e-6), OK);
  ASSERT_EQ(b.set(m, QMOS_AS, w * 5e-6), OK);
  ASSERT_EQ(b.set(m, QMOS_PD, 2 * w + 10e-6), OK);
  ASSERT_EQ(b.set(m, QMOS_PS, 2 * w + 10e-6), OK);
}

// One prepared instance whose evaluation the tests call directly.
struct Device {
  explicit Device(const std::vector<std::pair<int, double>>& process, double xpart = 0.0) {
    const int d = b.node("d");
    m = b.add("BSIM1", "m1", {d, d, 0, 0}, "mmod");
    model = b.model("BSIM1", "mmod");
    applyProcess(b, model, process);
    EXPECT_EQ(b.setModel(model, BSIM1_MOD_XPART, xpart), OK);
    applyGeometry(b, m, 10e-6, 2e-6);
    EXPECT_EQ(b.prepare(), OK);
    b.circuit()->mode = RUN_TRAN;
  }
  QMOSeval operator()(double vgs, double vds, double vbs) {
    QMOSeval e{};
    BSIM1eval(vds, vbs, vgs, static_cast<BSIM1instance*>(m), static_cast<BSIM1model*>(model), &e, b.circuit());
    return e;
  }
  lin::Bench b;
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
};

// The strong-inversion current without mobility reduction, velocity
// saturation, barrier lowering or subthreshold term: beta (vgt - a vds / 2)
// vds below vdsat = vgt / a, beta vgt^2 / (2 a) above, with vgt = vgs -
// (vfb + phi + k1 sqrt(phi - vbs)) and the bulk factor a = 1 + k1 g / (2
// sqrt(phi - vbs)), g = 1 - 1 / (1.744 + 0.8364 (phi - vbs)).
struct Plain {
  double vfb = -0.9, phi = 0.7, k1 = 0.5, muz = 500, tox = 0.025, w = 10e-6, l = 2e-6;
  std::vector<std::pair<int, double>> process() const {
    return {{BSIM1_MOD_VFB, vfb}, {BSIM1_MOD_PHI, phi}, {BSIM1_MOD_K1, k1}, {BSIM1_MOD_MUZ, muz},
            {BSIM1_MOD_MUS, muz}, {BSIM1_MOD_TOX, tox}, {BSIM1_MOD_VDD, 5}, {BSIM1_MOD_N0, 200}};
  }
  double current(double vgs, double vds, double vbs) const {
    const double vpb = phi - std::min(vbs, 0.0);
    const double vgt = vgs - (vfb + phi + k1 * std::sqrt(vpb));
    if (vgt <= 0) return 0.0;
    const double g = 1 - 1 / (1.744 + 0.8364 * vpb);
    const double a = 1 + 0.5 * g * k1 / std::sqrt(vpb);
    const double beta = muz * 3.453e-13 / (tox * 1e-4) * w / l;
    if (vds < vgt / a) return beta * (vgt - 0.5 * a * vds) * vds;
    return beta * vgt * vgt / (2 * a);
  }
};

struct Bias {
  const char* name;
  double vgs, vds, vbs;
  int polarity;
};

TEST(Bsim1ForcedBias, StrongInversionCurrentFollowsItsClosedForm) {
  const Plain s;
  const Bias biases[] = {{"linear", 3.0, 0.5, -1.0, 1},     {"saturation", 2.0, 4.0, -0.5, 1},
                         {"reverse", 3.0, -0.8, -1.0, 1},   {"pmos saturation", -2.5, -3.0, 1.0, -1},
                         {"above vdd", 2.0, 6.0, 0.0, 1}};
  for (const Bias& k : biases) {
    SCOPED_TRACE(k.name);
    mos_test::Forced f(kBsim1, k.vgs, k.vds, k.vbs, k.polarity);
    applyProcess(f.b, f.model, s.process());
    ASSERT_EQ(f.b.set(f.m, QMOS_W, s.w), OK);
    ASSERT_EQ(f.b.set(f.m, QMOS_L, s.l), OK);
    ASSERT_EQ(f.solve(), OK);
    const double p = k.polarity;
    const double vgs = p * k.vgs, vds = p * k.vds, vbs = p * k.vbs, vbd = vbs - vds;
    const int mode = vds >= 0 ? 1 : -1;
    const double channel = mode > 0 ? s.current(vgs, vds, vbs) : -s.current(vgs - vds, -vds, vbd);
    // The drain junction at js = 0 has the 1e-15 A floor, with gmin across it.
    const double gmin = f.b.circuit()->gmin;
    const double ibd = vbd <= 0 ? (1e-15 / kVt + gmin) * vbd : 1e-15 * (std::exp(vbd / kVt) - 1) + gmin * vbd;
    const double expected = channel - ibd;
    EXPECT_NEAR(f.ask(kBsim1AskBase + QMOS_ASK_CD), expected, 1e-7 * std::fabs(expected) + 1e-15);
    const double vx = mode > 0 ? vbs : vbd;
    const double vth = s.vfb + s.phi + s.k1 * std::sqrt(s.phi - std::min(vx, 0.0));
    EXPECT_NEAR(f.ask(kBsim1AskBase + QMOS_ASK_VON), p * vth, 1e-9);
    // The source that holds the drain carries the drain current.
    EXPECT_NEAR(-f.b.v(f.b.branch("vd")), p * expected, 1e-7 * std::fabs(expected) + 1e-15);
  }
}

// At vds = 0 in strong inversion the limited subthreshold term rises from 0
// to its limit within a few nanovolts, and its conductance is deliberately
// the small one of the limit (T3 / vt): the strong-inversion point at vds = 0
// is checked with that term off, the subthreshold one with it on.
TEST(Bsim1Eval, ConductancesAndCapacitancesAreDerivativesOfCurrentAndCharges) {
  struct EvalBias {
    const char* name;
    double vgs, vds, vbs;
    bool subthresholdTerm;
  };
  const EvalBias biases[] = {
      {"accumulation", -2.0, 1.0, -1.0, true}, {"subthreshold", 0.3, 1.0, -1.0, true},
      {"linear", 3.0, 0.5, -1.0, true},        {"saturation", 2.0, 4.0, -1.0, true},
      {"above vdd", 2.5, 6.0, -0.5, true},     {"subthreshold vds zero", 0.3, 0.0, -1.0, true},
      {"vds zero", 2.0, 0.0, -0.5, false},
  };
  auto strong = kFullProcess;
  strong.push_back({BSIM1_MOD_N0, 200});
  for (const double xpart : {0.0, 1.0}) {
    Device dev(kFullProcess, xpart), noSubthreshold(strong, xpart);
    for (const EvalBias& k : biases) {
      SCOPED_TRACE(std::string(k.name) + (xpart < 1 ? " 40/60" : " 0/100"));
      Device& d = k.subthresholdTerm ? dev : noSubthreshold;
      qmos_test::expectDerivatives([&d](double g, double v, double b) { return d(g, v, b); }, k.vgs, k.vds, k.vbs,
                                   2e-4, 1e-13, 1e-5, 1e-21);
    }
  }
}

// The drain charge share at the saturated end: 40 % of the channel charge
// with xpart below 1 (so qd = -(4/15)... of the inversion charge), none
// with xpart of 1 or more.
TEST(Bsim1Eval, ChargePartitionAndChargeFreeModes) {
  Device forty(kFullProcess, 0.0), zero(kFullProcess, 1.0), justBelow(kFullProcess, 0.999);
  const QMOSeval a = forty(2.0, 4.0, -1.0), b = zero(2.0, 4.0, -1.0), c = justBelow(2.0, 4.0, -1.0);
  EXPECT_LT(a.qd, 0.0);
  EXPECT_EQ(b.qd, 0.0);
  EXPECT_EQ(c.qd, a.qd);
  EXPECT_EQ(a.qg, b.qg);
  double xpart = 0;
  ASSERT_EQ(zero.b.askModel(zero.model, BSIM1_MOD_XPART, &xpart), OK);
  EXPECT_EQ(xpart, 1.0);
  // An operating point without initial conditions computes no charge.
  forty.b.circuit()->mode = RUN_DCOP | INIT_FLOAT;
  const QMOSeval dc = forty(2.0, 4.0, -1.0);
  EXPECT_EQ(dc.qg, 0.0);
  EXPECT_EQ(dc.cggb, 0.0);
  EXPECT_EQ(dc.cdrain, a.cdrain);
  forty.b.circuit()->mode = RUN_TRANOP | RUN_UIC;
  EXPECT_EQ(forty(2.0, 4.0, -1.0).qg, a.qg);
}

// Below threshold with the subthreshold term off nothing flows; at vds = 0
// it adds no current but a conductance; eta is held within 0 and 1.
TEST(Bsim1Eval, SubthresholdAndBarrierLoweringLimits) {
  auto process = kFullProcess;
  Device on(process);
  const QMOSeval z = on(0.3, 0.0, -1.0);
  EXPECT_EQ(z.cdrain, 0.0);
  EXPECT_GT(z.gds, 0.0);
  process.push_back({BSIM1_MOD_N0, 200});
  Device off(process);
  const QMOSeval e = off(0.3, 1.0, -1.0);
  EXPECT_EQ(e.cdrain, 0.0);
  EXPECT_EQ(e.gm, 0.0);
  EXPECT_EQ(e.gds, 0.0);
  EXPECT_EQ(e.gmbs, 0.0);
  // eta = 2 is used as 1: the threshold falls by vds exactly.
  process.push_back({BSIM1_MOD_ETA, 2.0});
  Device big(process);
  EXPECT_NEAR(big(2.0, 1.0, 0.0).von - big(2.0, 2.0, 0.0).von, 1.0, 1e-12);
  process.back().second = -1.0;
  Device negative(process);
  EXPECT_EQ(negative(2.0, 1.0, 0.0).von, negative(2.0, 2.0, 0.0).von);
}

// A supply of 0 leaves no quadratic to evaluate at vds = 0 (a division by
// 0); the tangent stands in, and the current is continuous at vds = 0.
// Without body effect (k1 = 0) the depletion charge has its limit 0.
TEST(Bsim1Guards, ZeroSupplyAndNoBodyEffectStayFinite) {
  auto process = kFullProcess;
  process.push_back({BSIM1_MOD_VDD, 0.0});
  process.push_back({BSIM1_MOD_N0, 200});
  Device dev(process);
  const QMOSeval at0 = dev(2.0, 0.0, -0.5);
  const QMOSeval near0 = dev(2.0, 1e-9, -0.5);
  for (double v : {at0.gm, at0.gds, at0.gmbs, at0.qg, at0.cggb, at0.cdsb}) EXPECT_TRUE(std::isfinite(v));
  EXPECT_GT(at0.gds, 0.0);
  EXPECT_NEAR(near0.cdrain, at0.gds * 1e-9, 1e-6 * at0.gds * 1e-9);

  auto flat = kFullProcess;
  flat.push_back({BSIM1_MOD_K1, 0.0});
  flat.push_back({BSIM1_MOD_K1 + 1, 0.0});
  Device noBody(flat);
  // vgb - vfb = -0.5 + 1 + 0.8 > 0 below vfb + phi: depletion.
  const QMOSeval d = noBody(-0.5, 1.0, -1.0);
  EXPECT_EQ(d.qg, 0.0);
  EXPECT_EQ(d.cggb, 0.0);
}

// A bare level-4 card has no oxide thickness: every current would divide by
// an oxide capacitance of infinity. The model is refused with a message.
TEST(Bsim1Guards, ModelWithoutOxideIsRefused) {
  lin::Bench b;
  const int d = b.node("d");
  b.add("BSIM1", "m1", {d, d, 0, 0}, "bare");
  ModelRecord* model = b.model("BSIM1", "bare");
  EXPECT_EQ(b.prepare(), ERR_BAD_PARAM);
  EXPECT_TRUE(b.saw("Fatal error: BSIM1: model bare: Gate oxide thickness tox must be positive"));
  double pb = 0, pbsw = 0, vfb = 1;
  ASSERT_EQ(b.askModel(model, BSIM1_MOD_PB, &pb), OK);
  ASSERT_EQ(b.askModel(model, BSIM1_MOD_PBSW, &pbsw), OK);
  ASSERT_EQ(b.askModel(model, BSIM1_MOD_VFB, &vfb), OK);
  EXPECT_EQ(pb, 0.1);
  EXPECT_EQ(pbsw, 0.1);
  EXPECT_EQ(vfb, 0.0);
}

// Each triple combines as P + lP / Leff + wP / Weff (micrometres); phi is held
// at 0.1 and betaVddD at 0; the overlaps and series conductances follow the
// geometry; a non-positive effective length stops the pass.
TEST(Bsim1Geometry, TriplesCombineWithTheEffectiveSize) {
  Device dev({{BSIM1_MOD_TOX, 0.02},   {BSIM1_MOD_DL, 0.5},     {BSIM1_MOD_DW, 1.0},    {BSIM1_MOD_K1, 0.5},
              {BSIM1_MOD_K1 + 1, 0.3}, {BSIM1_MOD_K1 + 2, 0.9}, {BSIM1_MOD_PHI, 0.05},  {BSIM1_MOD_X3MS, -3},
              {BSIM1_MOD_MUZ, 400},    {BSIM1_MOD_CGDO, 3e-10}, {BSIM1_MOD_CGBO, 1e-10}, {BSIM1_MOD_RSH, 20}});
  const auto* here = static_cast<BSIM1instance*>(dev.m);
  EXPECT_NEAR(here->k1, 0.5 + 0.3 / 1.5 + 0.9 / 9.0, 1e-12);
  EXPECT_EQ(here->phi, 0.1);
  EXPECT_EQ(here->betaVddD, 0.0);
  EXPECT_NEAR(here->betaZero, 400 * 3.453e-13 / 0.02e-4 * 9.0 / 1.5, 1e-12);
  EXPECT_NEAR(here->acGDov, 9e-6 * 3e-10, 1e-24);
  EXPECT_NEAR(here->acGBov, 2e-6 * 1e-10, 1e-24);
  EXPECT_NEAR(here->drainConductance, 1 / 20.0, 1e-15);  // one square by default
  EXPECT_NE(here->dNodePrime, here->terminals[0]);

  lin::Bench b;
  const int d = b.node("d");
  InstanceRecord* m = b.add("BSIM1", "mshort", {d, d, 0, 0}, "mm");
  ModelRecord* model = b.model("BSIM1", "mm");
  ASSERT_EQ(b.setModel(model, BSIM1_MOD_TOX, 0.02), OK);
  ASSERT_EQ(b.setModel(model, BSIM1_MOD_DL, 1.0), OK);
  ASSERT_EQ(b.set(m, QMOS_L, 1e-6), OK);
  EXPECT_EQ(b.prepare(), ERR_BAD_PARAM);
  EXPECT_TRUE(b.saw("Fatal error: BSIM1: mosfet mshort, model mm: Effective channel length <= 0"));
}

// A device with drain and source exchanged by its bias (vds < 0) stamps
// exactly what the same device turned around stamps at the same node
// voltages: conductances and the whole capacitance matrix, including the
// drain row the evaluation does not give in that orientation.
TEST(Bsim1SmallSignal, ReverseModeStampsTheTurnedAroundDevice) {
  for (const int polarity : {1, -1}) {
    SCOPED_TRACE(polarity);
    const double p = polarity;
    Stamps forward, reversed;
    for (const bool turned : {false, true}) {
      qmos_test::Forced4 f("BSIM1", BSIM1_MOD_NMOS, BSIM1_MOD_PMOS, polarity, p * 0.2, p * 2.5, p * 1.5, p * -0.5,
                           turned);
      applyProcess(f.b, f.model, kFullProcess);
      // The same overlap on both sides, so that turning it around changes nothing.
      ASSERT_EQ(f.b.setModel(f.model, BSIM1_MOD_CGDO, 2e-10), OK);
      applyGeometry(f.b, f.m, 10e-6, 2e-6);
      ASSERT_EQ(f.solve(), OK);
      double vds = 0;
      ASSERT_EQ(f.b.ask(f.m, kBsim1AskBase + QMOS_ASK_VDS, &vds), OK);
      EXPECT_EQ(vds < 0, !turned);
      (turned ? forward : reversed) = f.acStamps(2 * M_PI * 1e8);
      qmos_test::expectConserving(turned ? forward : reversed, f.n);
    }
    for (const auto& [key, v] : forward) {
      const std::complex<double> r = reversed.at(key);
      EXPECT_NEAR(r.real(), v.real(), 1e-9 * std::fabs(v.real()) + 1e-18) << key.first << "," << key.second;
      EXPECT_NEAR(r.imag(), v.imag(), 1e-9 * std::fabs(v.imag()) + 1e-18) << key.first << "," << key.second;
    }
  }
}

TEST(Bsim1SmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  qmos_test::Forced4 f("BSIM1", BSIM1_MOD_NMOS, BSIM1_MOD_PMOS, 1, 3.0, 2.0, 0.0, -1.0, false);
  applyProcess(f.b, f.model, kFullProcess);
  ASSERT_EQ(f.b.setModel(f.model, BSIM1_MOD_RSH, 30.0), OK);
  applyGeometry(f.b, f.m, 10e-6, 2e-6);
  ASSERT_EQ(f.solve(), OK);
  qmos_test::expectPoleZeroMatchesAc(f, 2 * M_PI * 3e7);
}

}  // namespace
