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
#include <tuple>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/cap/capdefs.h"
#include "devices/mos/bsim1/bsim1defs.h"
#include "frontend/deckproc.h"
#include "input/devcards.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "kernel/circuit.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/devices/mos/mos_bench_test.h"
#include "tests/devices/mos/qmos_bench_test.h"

namespace {

using qmos_test::applyGeometry;
using qmos_test::applyProcess;
using qmos_test::Process;
using qmos_test::Stamps;

const mos_test::Level kBsim1{"BSIM1", BSIM1_MOD_NMOS, BSIM1_MOD_PMOS};
constexpr double kVt = 0.02586418638455146;

// A process with every effect of the model switched on.
const Process kFullProcess = {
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

// One prepared instance with the given charge partition.
struct Device : qmos_test::Device<BSIM1instance, BSIM1model, BSIM1eval> {
  explicit Device(Process process, double xpart = 0.0)
      : qmos_test::Device<BSIM1instance, BSIM1model, BSIM1eval>("BSIM1", withPartition(std::move(process), xpart)) {}
  static Process withPartition(Process process, double xpart) {
    process.emplace_back(BSIM1_MOD_XPART, xpart);
    return process;
  }
};

// The strong-inversion current without mobility reduction, velocity
// saturation, barrier lowering or subthreshold term: beta (vgt - a vds / 2)
// vds below vdsat = vgt / a, beta vgt^2 / (2 a) above, with vgt = vgs -
// (vfb + phi + k1 sqrt(phi - vbs)) and the bulk factor a = 1 + k1 g / (2
// sqrt(phi - vbs)), g = 1 - 1 / (1.744 + 0.8364 (phi - vbs)).
struct Plain {
  double vfb = -0.9, phi = 0.7, k1 = 0.5, muz = 500, tox = 0.025, w = 10e-6, l = 2e-6;
  Process process() const {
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
    // The drain junction at js = 0 has the 1e-15 A floor, with gmin across it.
    const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity, 1e-15, kVt, f.b.circuit()->gmin);
    const double channel = x.mode * s.current(x.vgx, x.vdx, x.vbx);
    const double expected = channel - x.ibd;
    EXPECT_NEAR(f.ask(kBsim1AskBase + QMOS_ASK_CD), expected, 1e-7 * std::fabs(expected) + 1e-15);
    const double vth = s.vfb + s.phi + s.k1 * std::sqrt(s.phi - std::min(x.vbx, 0.0));
    EXPECT_NEAR(f.ask(kBsim1AskBase + QMOS_ASK_VON), p * vth, 1e-9);
    // The source that holds the drain carries the drain current.
    EXPECT_NEAR(-f.b.v(f.b.branch("vd")), p * expected, 1e-7 * std::fabs(expected) + 1e-15);
  }
}

// The drain factor of the subthreshold term makes it vanish smoothly at
// vds = 0 in every region, so the differences hold there too (taken on the
// forward side).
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
      {"vds zero", 2.0, 0.0, -0.5, true},      {"vds zero, no subthreshold term", 2.0, 0.0, -0.5, false},
      {"near threshold, small vds", 0.75, 0.02, -1.0, true},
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
  ASSERT_EQ(b.set(m, QMOS_L, 2e-6), OK);
  ASSERT_EQ(b.setModel(model, BSIM1_MOD_DW, 6.0), OK);
  EXPECT_EQ(DEVices[model->deviceIndex]->temp(model, b.circuit()), ERR_BAD_PARAM);
  EXPECT_TRUE(b.saw("Fatal error: BSIM1: mosfet mshort, model mm: Effective channel width <= 0"));
}

// A device with drain and source exchanged by its bias (vds < 0) stamps
// exactly what the same device turned around stamps at the same node
// voltages: conductances and the whole capacitance matrix, including the
// drain row the evaluation does not give in that orientation.
TEST(Bsim1SmallSignal, ReverseModeStampsTheTurnedAroundDevice) {
  qmos_test::expectReverseModeStampsTheTurnedAroundDevice(
      "BSIM1", BSIM1_MOD_NMOS, BSIM1_MOD_PMOS, kBsim1AskBase + QMOS_ASK_VDS, [](qmos_test::Forced4& f) {
        applyProcess(f.b, f.model, kFullProcess);
        // The same overlap on both sides, so that turning it around changes nothing.
        ASSERT_EQ(f.b.setModel(f.model, BSIM1_MOD_CGDO, 2e-10), OK);
        applyGeometry(f.b, f.m, 10e-6, 2e-6);
      });
}

// A common-source stage through the AC analysis: at 10 Hz the gain is
// -gm / (1 / R + gds) with gm and gds the slopes of the closed-form current
// at the operating point the load resistor sets.
TEST(Bsim1SmallSignal, CommonSourceGainThroughTheAcAnalysis) {
  const Plain s;
  lin::Bench b;
  const mos_test::CommonSource stage(b, "BSIM1", 3.0);
  applyProcess(b, stage.model, s.process());
  ASSERT_EQ(b.set(stage.m, QMOS_W, s.w), OK);
  ASSERT_EQ(b.set(stage.m, QMOS_L, s.l), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(b.runAc(10.0, 100.0, 1), OK);
  ASSERT_FALSE(b.plots.empty());
  double vout = 5.0;
  mos_test::expectCommonSourceGain(
      b.plots.back(), 3.0, [&](double vgs, double vds) { return s.current(vgs, vds, 0.0); }, &vout);
  EXPECT_LT(vout, 1.0);  // the linear region, where gds is not 0
}

TEST(Bsim1SmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  qmos_test::Forced4 f("BSIM1", BSIM1_MOD_NMOS, BSIM1_MOD_PMOS, 1, 3.0, 2.0, 0.0, -1.0, false);
  applyProcess(f.b, f.model, kFullProcess);
  ASSERT_EQ(f.b.setModel(f.model, BSIM1_MOD_RSH, 30.0), OK);
  applyGeometry(f.b, f.m, 10e-6, 2e-6);
  ASSERT_EQ(f.solve(), OK);
  qmos_test::expectPoleZeroMatchesAc(f, 2 * M_PI * 3e7);
}


// The keywords "vds", "vgs" and "vbs" name both an operating-point row (read
// only, listed first) and an initial condition: a card finds the first row,
// which sets the initial condition.
TEST(Bsim1Parameters, InitialConditionsByKeywordVectorsFlagsAndAsks) {
  mos_test::Forced f(kBsim1, 2.0, 3.0, -1.0, 1);
  applyProcess(f.b, f.model, kFullProcess);
  const DeviceDescriptor* d = DEVices[f.model->deviceIndex];
  for (const auto& [keyword, ic, value] :
       {std::tuple{"vds", QMOS_IC_VDS, 1.5}, {"vgs", QMOS_IC_VGS, 2.5}, {"vbs", QMOS_IC_VBS, -0.5}}) {
    const ParameterDescriptor* row = INPfindParam(d->instanceParams, d->instanceParamCount, keyword, false);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->type & PARAM_SET);  // the operating-point row
    ASSERT_EQ(f.b.set(f.m, row->id, value), OK) << keyword;
    EXPECT_EQ(f.ask(ic), value) << keyword;
  }
  // Two values set vds and vgs and leave vbs.
  ASSERT_EQ(f.b.setList(f.m, QMOS_IC, {0.7, 0.8}), OK);
  EXPECT_EQ(f.ask(QMOS_IC_VDS), 0.7);
  EXPECT_EQ(f.ask(QMOS_IC_VGS), 0.8);
  EXPECT_EQ(f.ask(QMOS_IC_VBS), -0.5);
  EXPECT_EQ(f.b.setList(f.m, QMOS_IC, {1, 2, 3, 4}), ERR_BAD_PARAM);
  ASSERT_EQ(junction_test::setFlag(f.b, f.m, QMOS_OFF_ID, 1), OK);
  EXPECT_EQ(f.ask(QMOS_OFF_ID), 1.0);
  ASSERT_EQ(junction_test::setFlag(f.b, f.m, QMOS_OFF_ID, 0), OK);
  EXPECT_EQ(f.b.set(f.m, kBsim1AskBase + QMOS_ASK_GM, 1.0), ERR_BAD_PARAM);
  ASSERT_EQ(f.b.set(f.m, QMOS_IC, 0.0), ERR_BAD_PARAM);

  ASSERT_EQ(f.solve(), OK);
  mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
  const int gmb = mos_test::idOf(d->instanceParams, d->instanceParamCount, "gmb");
  const int gmbs = mos_test::idOf(d->instanceParams, d->instanceParamCount, "gmbs");
  EXPECT_EQ(gmb, gmbs);
  EXPECT_GT(f.ask(gmb), 0.0);
  // Currents answer in an AC analysis too.
  f.b.circuit()->analysisKind = KIND_AC;
  EXPECT_NE(f.ask(kBsim1AskBase + QMOS_ASK_CD), 0.0);
  double v = 0;
  EXPECT_EQ(f.b.ask(f.m, 999, &v), ERR_BAD_PARAM);
  EXPECT_EQ(f.b.askModel(f.model, 178, &v), ERR_BAD_PARAM);
  EXPECT_EQ(f.b.setModel(f.model, 180, 1.0), ERR_BAD_PARAM);
}

// A second set-up (the pole-zero matrix) keeps the internal nodes the first
// one made, so the sheet resistances stay in the pole-zero circuit.
TEST(Bsim1Setup, SecondSetupKeepsTheInternalNodes) {
  Device dev({{BSIM1_MOD_TOX, 0.02}, {BSIM1_MOD_RSH, 20}});
  auto* here = static_cast<QMOSinstance*>(dev.m);
  const int dp = here->dNodePrime, sp = here->sNodePrime;
  ASSERT_NE(dp, here->terminals[0]);
  ASSERT_NE(sp, here->terminals[2]);
  const DeviceDescriptor* d = DEVices[dev.model->deviceIndex];
  ASSERT_EQ(d->pzSetup(dev.b.circuit()->matrix, dev.model, dev.b.circuit(), nullptr), OK);
  EXPECT_EQ(here->dNodePrime, dp);
  EXPECT_EQ(here->sNodePrime, sp);
}

// In accumulation (flat band at +1 V, gate below it) the gate charge is
// WLCox (vgb - vfb): a gate driven through 10 kOhm from 0 to -5 V charges as
// an RC with C = WLCox + the overlaps (gate-source and gate-drain with the
// drawn width, gate-bulk with the effective length). The bypass is on, as
// by default: the charges stay those of the solution at every time point.
TEST(Bsim1Transient, GateChargesAsTheOxideCapacitanceInAccumulation) {
  const double w = 20e-6, l = 5e-6, dl = 0.5, tox = 0.02;
  const double wlCox = (l - dl * 1e-6) * w * 3.453e-13 / (tox * 1e-4) * 1e4;
  const double c = wlCox + (2e-10 + 3e-10) * w + 1e-10 * (l - dl * 1e-6);
  mos_test::expectGateChargesAsRc("BSIM1",
                                  {{BSIM1_MOD_VFB, 1.0}, {BSIM1_MOD_PHI, 0.7}, {BSIM1_MOD_K1, 0.5},
                                   {BSIM1_MOD_TOX, tox}, {BSIM1_MOD_MUZ, 500}, {BSIM1_MOD_DL, dl},
                                   {BSIM1_MOD_CGSO, 2e-10}, {BSIM1_MOD_CGDO, 3e-10}, {BSIM1_MOD_CGBO, 1e-10},
                                   {BSIM1_MOD_N0, 200}},
                                  QMOS_W, QMOS_L, w, l, c);
}

// The process of the circuits: no barrier lowering, mobility reduction,
// velocity saturation or subthreshold term, so the saturation current is
// beta (vgs - vth)^2 / (2 a) (see Plain).
const char* const kInverterModels =
    ".model nch nmos level=4 vfb=-0.5 phi=0.7 k1=0.5 muz=500 mus=500 tox=0.025 vdd=5 n0=200\n"
    ".model pch pmos level=4 vfb=-0.5 phi=0.7 k1=0.5 muz=200 mus=200 tox=0.025 vdd=5 n0=200\n";

// A CMOS inverter read from a netlist: rail to rail, switching where the two
// saturated currents are equal, sqrt(bn) (vin - vt) = sqrt(bp) (5 - vin - vt)
// (both bulks at their sources, so the same threshold and bulk factor).
TEST(Bsim1Circuits, InverterFromANetlistSwitchesWhereTheSaturatedCurrentsMeet) {
  const double vt = -0.5 + 0.7 + 0.5 * std::sqrt(0.7);
  mos_test::expectInverterSwitchesWhereCurrentsMeet("BSIM1", kInverterModels, 1e-9, vt, 500 * 4.0, 200 * 12.0);
}

// With the subthreshold term on, an inverter's output rests at the rails
// with the conducting device at vds near 0 and the other one leaking: the
// sweep runs through to both rails, and the leakage sets the residual
// voltage, far below a millivolt.
TEST(Bsim1Circuits, InverterWithSubthresholdCurrentSweepsToTheRails) {
  mos_test::Deck deck(mos_test::inverterDeck(
      "bsim1 inverter", "0",
      ".model nch nmos level=4 vfb=-0.8 phi=0.7 k1=0.5 muz=500 mus=600 tox=0.025 vdd=5 n0=1.5 u0=0.05 u1=0.1 "
      "eta=0.01 x3ms=5\n"
      ".model pch pmos level=4 vfb=-0.3 phi=0.7 k1=0.5 muz=200 mus=250 tox=0.025 vdd=5 n0=1.5 u0=0.05 u1=0.1 "
      "eta=0.01\n"
      ".dc vin 0 5 0.01\n"));
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_NE(deck.circuit->engine_circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "out");
  ASSERT_NE(p, nullptr);
  const int out = p->column("out");
  ASSERT_EQ(p->real.size(), 501u);
  EXPECT_GT(p->real.front()[out], 5.0 - 1e-3);
  EXPECT_LT(p->real.back()[out], 1e-3);
  EXPECT_GT(p->real.back()[out], -1e-3);
}

// Five inverters in a ring oscillate rail to rail. Each stage drives 50 fF
// and the gates of the next stage (their whole oxide capacitance, about
// 10 fF); a stage's delay is about C (vdd / 2) / Isat with the saturated
// current of the n-channel device at vgs = 5 V, and the period is 2 N times
// that. The current falls as the output moves, the input ramps rather than
// steps and the gate-drain charge couples input to output, so the period
// lies within a factor of 2.5 of this estimate.
TEST(Bsim1Circuits, FiveStageRingOscillates) {
  lin::Bench b;
  ModelRecord* nch = b.model("BSIM1", "nch");
  ModelRecord* pch = b.model("BSIM1", "pch");
  Plain n;
  n.vfb = -0.5;
  applyProcess(b, nch, n.process());
  Plain pp = n;
  pp.muz = 200;
  applyProcess(b, pch, pp.process());
  ASSERT_NO_FATAL_FAILURE(mos_test::buildRing(b, kBsim1, QMOS_W, QMOS_L, 2e-6, 5e-6));
  n.w = 2e-6;
  n.l = 1e-6;
  const double isat = n.current(5.0, 5.0, 0.0);
  const double gates = 3.453e-13 / (0.025 * 1e-4) * 1e4 * (2e-6 + 5e-6) * 1e-6;
  const double estimate = 2 * 5 * (50e-15 + gates) * 2.5 / isat;
  mos_test::expectBuiltRingOscillates(b, estimate, 2.5);
}

}  // namespace
