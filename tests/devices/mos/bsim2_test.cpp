// BSIM2 (level 5): the strong-inversion current against its closed form,
// the evaluation's conductances and capacitance coefficients against
// differences of its own current and charges in every region, reverse mode
// against the same device turned around, charge conservation, pole-zero
// against AC, the per-geometry records (sharing, remaking on every
// temperature pass, none left after a refused size), defaults and limits,
// and an inverter and a ring oscillator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/cap/capdefs.h"
#include "devices/mos/bsim2/bsim2defs.h"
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
const mos_test::Level kBsim2{"BSIM2", BSIM2_MOD_NMOS, BSIM2_MOD_PMOS};
constexpr double kVt = 0.02586418638455146;

// Every effect of the model on (impact ionisation added where a test says).
const Process kFullProcess = {
    {BSIM2_MOD_K2, 0.05},     {BSIM2_MOD_K1 + 1, 0.05}, {BSIM2_MOD_ETA0, 0.02},  {BSIM2_MOD_ETAB, -0.005},
    {BSIM2_MOD_MU0B, 5},      {BSIM2_MOD_MUSB, -3},     {BSIM2_MOD_MU2B, 0.05},  {BSIM2_MOD_MU2G, 0.1},
    {BSIM2_MOD_MU3B, -0.5},   {BSIM2_MOD_MU3G, -0.3},   {BSIM2_MOD_MU40, 0.2},   {BSIM2_MOD_MU4B, 0.02},
    {BSIM2_MOD_MU4G, -0.01},  {BSIM2_MOD_UB0, 0.05},    {BSIM2_MOD_UAB, -0.01},  {BSIM2_MOD_UBB, 0.005},
    {BSIM2_MOD_U1B, 0.01},    {BSIM2_MOD_U1D, 0.2},     {BSIM2_MOD_ND, 0.05},    {BSIM2_MOD_VOFB, 0.02},
    {BSIM2_MOD_VOFD, 0.05},   {BSIM2_MOD_TOX, 0.025},   {BSIM2_MOD_DL, 0.2},     {BSIM2_MOD_DW, 0.1},
    {BSIM2_MOD_CGSO, 2e-10},  {BSIM2_MOD_CGDO, 2e-10},  {BSIM2_MOD_CGBO, 1e-10}, {BSIM2_MOD_CJ, 2e-4},
    {BSIM2_MOD_CJSW, 1e-9},   {BSIM2_MOD_MJ, 0.5},      {BSIM2_MOD_MJSW, 0.33},  {BSIM2_MOD_PB, 0.8},
    {BSIM2_MOD_PBSW, 0.8},    {BSIM2_MOD_JS, 1e-4},
};

struct Device : qmos_test::Device<BSIM2instance, BSIM2model, BSIM2eval> {
  explicit Device(const Process& process) : qmos_test::Device<BSIM2instance, BSIM2model, BSIM2eval>("BSIM2", process) {}
};

// Strong inversion without subthreshold cubic (n0 = 0), barrier lowering,
// vertical-field or velocity-saturation terms, and the tanh term saturated
// (a large mu20): the mobility is mus0, vdsat = vgt / a, and the current
// beta (vgt - a vds / 2) vds below it, beta vgt^2 / (2 a) above, with
// vgt = vgs - (vfb + phi + k1 sqrt(phi - vbs)) and a = 1 + (1 - g) k1 /
// (2 sqrt(phi - vbs)), g = 1 / (1.744 + 0.8364 (phi - vbs)).
struct Plain {
  double vfb = -0.9, phi = 0.7, k1 = 0.5, mus0 = 600, tox = 0.025, w = 10e-6, l = 2e-6;
  Process process() const {
    return {{BSIM2_MOD_VFB, vfb}, {BSIM2_MOD_PHI, phi},  {BSIM2_MOD_K1, k1},   {BSIM2_MOD_MUS0, mus0},
            {BSIM2_MOD_TOX, tox}, {BSIM2_MOD_N0, 0.0},   {BSIM2_MOD_UA0, 0.0}, {BSIM2_MOD_U10, 0.0},
            {BSIM2_MOD_MU30, 0.0}, {BSIM2_MOD_MU20, 1e7}};
  }
  double current(double vgs, double vds, double vbs) const {
    const double pmv = phi - std::min(vbs, 0.0);
    const double vgt = vgs - (vfb + phi + k1 * std::sqrt(pmv));
    if (vgt <= 0) return 1e-50;
    const double g = 1 / (1.744 + 0.8364 * pmv);
    const double a = 1 + 0.5 * (1 - g) * k1 / std::sqrt(pmv);
    const double beta = mus0 * 3.453e-13 / (tox * 1e-4) * w / l;
    if (vds <= vgt / a) return beta * (vgt - 0.5 * a * vds) * vds;
    return beta * vgt * vgt / (2 * a);
  }
};

struct Bias {
  const char* name;
  double vgs, vds, vbs;
  int polarity;
};

TEST(Bsim2ForcedBias, StrongInversionCurrentFollowsItsClosedForm) {
  const Plain s;
  const Bias biases[] = {{"linear", 3.0, 0.5, -1.0, 1},   {"saturation", 2.0, 4.0, -0.5, 1},
                         {"reverse", 3.0, -0.8, -1.0, 1}, {"pmos saturation", -2.5, -3.0, 1.0, -1},
                         {"cut off", 0.2, 2.0, -1.0, 1}};
  for (const Bias& k : biases) {
    SCOPED_TRACE(k.name);
    mos_test::Forced f(kBsim2, k.vgs, k.vds, k.vbs, k.polarity);
    applyProcess(f.b, f.model, s.process());
    ASSERT_EQ(f.b.set(f.m, QMOS_W, s.w), OK);
    ASSERT_EQ(f.b.set(f.m, QMOS_L, s.l), OK);
    ASSERT_EQ(f.solve(), OK);
    const double p = k.polarity;
    const mos_test::Frame x = mos_test::frameOf(k.vgs, k.vds, k.vbs, k.polarity, 1e-15, kVt, f.b.circuit()->gmin);
    const double channel = x.mode * s.current(x.vgx, x.vdx, x.vbx);
    const double expected = channel - x.ibd;
    EXPECT_NEAR(f.ask(kBsim2AskBase + QMOS_ASK_CD), expected, 1e-7 * std::fabs(expected) + 1e-15);
    const double vth = s.vfb + s.phi + s.k1 * std::sqrt(s.phi - std::min(x.vbx, 0.0));
    EXPECT_NEAR(f.ask(kBsim2AskVon), p * vth, 1e-9);
  }
}

TEST(Bsim2Eval, ConductancesAndCapacitancesAreDerivativesOfCurrentAndCharges) {
  struct EvalBias {
    const char* name;
    double vgs, vds, vbs;
    bool impact;
  };
  // Threshold near 0.7 V at vbs = -1: the cubic joins at vgs - vth between
  // -0.15 and 0.2 V.
  const EvalBias biases[] = {
      {"accumulation", -2.5, 1.0, -1.0, false},     {"subthreshold", 0.3, 1.0, -1.0, false},
      {"cubic, depletion", 0.6, 1.0, -1.0, false},  {"cubic, inversion", 0.75, 1.0, -1.0, false},
      {"linear", 3.0, 0.3, -1.0, false},            {"saturation", 2.0, 4.0, -1.0, false},
      {"vds zero", 2.0, 0.0, -0.5, false},          {"impact ionisation", 2.0, 4.0, -1.0, true},
      {"subthreshold impact", 0.3, 4.0, -1.0, true},
  };
  Process impact = kFullProcess;
  impact.insert(impact.end(), {{BSIM2_MOD_AI0, 2.0}, {BSIM2_MOD_AIB, 0.1}, {BSIM2_MOD_BI0, 8.0},
                               {BSIM2_MOD_BIB, 0.2}});
  Device plain(kFullProcess), hot(impact);
  for (const EvalBias& k : biases) {
    SCOPED_TRACE(k.name);
    Device& d = k.impact ? hot : plain;
    qmos_test::expectDerivatives([&d](double g, double v, double b) { return d(g, v, b); }, k.vgs, k.vds, k.vbs,
                                 2e-4, 1e-13, 1e-5, 1e-21);
  }
  // The multiplication shows: more current than without it.
  EXPECT_GT(hot(2.0, 4.0, -1.0).cdrain, 1.01 * plain(2.0, 4.0, -1.0).cdrain);
}

// Cut off (n0 = 0, vgs below threshold) the device keeps a floor current and
// conductance; the partition flag changes nothing; bias beyond the limits is
// the limit.
TEST(Bsim2Eval, FloorsPartitionFlagAndBiasLimits) {
  Process p = kFullProcess;
  p.push_back({BSIM2_MOD_N0, 0.0});
  Device off(p);
  const QMOSeval e = off(0.2, 2.0, -1.0);
  EXPECT_EQ(e.cdrain, 1e-50);
  EXPECT_EQ(e.gds, 1e-20);
  EXPECT_EQ(e.gm, 0.0);
  EXPECT_EQ(e.gmbs, 0.0);

  Device zero(kFullProcess);
  p = kFullProcess;
  p.push_back({BSIM2_MOD_XPART, 1.0});
  Device one(p);
  double flag = 0;
  ASSERT_EQ(one.b.askModel(one.model, BSIM2_MOD_XPART, &flag), OK);
  EXPECT_EQ(flag, 1.0);
  for (const auto& [vgs, vds] : {std::pair{2.0, 4.0}, {3.0, 0.3}}) {
    const QMOSeval a = zero(vgs, vds, -1.0), b = one(vgs, vds, -1.0);
    EXPECT_EQ(a.qd, b.qd);
    EXPECT_EQ(a.cdsb, b.cdsb);
    EXPECT_EQ(a.cdrain, b.cdrain);
  }
  // vdd, vgg = 5 and vbb = -5 by default: the limits are 10, 10 and -10 V.
  const QMOSeval at = zero(10.0, 10.0, -10.0), beyond = zero(12.0, 11.0, -13.0);
  EXPECT_EQ(at.cdrain, beyond.cdrain);
  EXPECT_EQ(at.qg, beyond.qg);
}

// A bare level-5 model: the tabled defaults (the bulk bias limit vbb at -5 V,
// see below), the thermal voltage of the model's own 27 C, 300 x 8.625e-5,
// and junction potentials raised to 0.1. With the limit at +5 V every bulk
// bias below 10 V would be evaluated at 10 V: a device at vbs = 0 must see
// its zero-bias threshold.
TEST(Bsim2Model, DefaultsThermalVoltageAndBulkLimit) {
  Device dev({});
  const auto* model = static_cast<BSIM2model*>(dev.model);
  const std::pair<int, double> defaults[] = {
      {BSIM2_MOD_VFB, -1.0}, {BSIM2_MOD_PHI, 0.75},   {BSIM2_MOD_K1, 0.8},      {BSIM2_MOD_MU0, 400},
      {BSIM2_MOD_MUS0, 500}, {BSIM2_MOD_MU20, 1.5},   {BSIM2_MOD_MU30, 10},     {BSIM2_MOD_UA0, 0.2},
      {BSIM2_MOD_U10, 0.1},  {BSIM2_MOD_N0, 1.4},     {BSIM2_MOD_NB, 0.5},      {BSIM2_MOD_VOF0, 1.8},
      {BSIM2_MOD_VGHIGH, 0.2}, {BSIM2_MOD_VGLOW, -0.15}, {BSIM2_MOD_TOX, 0.03}, {BSIM2_MOD_TEMP, 27},
      {BSIM2_MOD_VDD, 5},    {BSIM2_MOD_VGG, 5},      {BSIM2_MOD_VBB, -5},      {BSIM2_MOD_WDF, 10},
      {BSIM2_MOD_K2, 0},     {BSIM2_MOD_CJ, 0},       {BSIM2_MOD_PB, 0.1},      {BSIM2_MOD_PBSW, 0.1},
      {BSIM2_MOD_XPART, 0},
  };
  for (const auto& [id, value] : defaults) {
    double v = -99;
    ASSERT_EQ(dev.b.askModel(dev.model, id, &v), OK);
    EXPECT_EQ(v, value) << id;
  }
  EXPECT_EQ(model->type, 1);
  EXPECT_NEAR(model->vtm, 0.025875, 1e-15);
  const QMOSeval e = dev(2.0, 0.1, 0.0);
  EXPECT_NEAR(e.von, -1.0 + 0.75 + 0.8 * std::sqrt(0.75), 1e-12);
}

// Instances of the same drawn size share one record; each temperature pass
// remakes the list (a sweep that runs it at every point neither grows the
// list nor leaks); a refused size leaves no record behind.
TEST(Bsim2Geometry, RecordsAreSharedRemadeAndNeverHalfFilled) {
  lin::Bench b;
  const int d = b.node("d");
  ModelRecord* model = b.model("BSIM2", "mm");
  InstanceRecord* m1 = b.add("BSIM2", "m1", {d, d, 0, 0}, "mm");
  InstanceRecord* m2 = b.add("BSIM2", "m2", {d, d, 0, 0}, "mm");
  InstanceRecord* m3 = b.add("BSIM2", "m3", {d, d, 0, 0}, "mm");
  ASSERT_EQ(b.setModel(model, BSIM2_MOD_DL, 0.5), OK);
  ASSERT_EQ(b.setModel(model, BSIM2_MOD_MUS0, 300), OK);
  ASSERT_EQ(b.setModel(model, BSIM2_MOD_CGBO, 1e-10), OK);
  ASSERT_EQ(b.setModel(model, BSIM2_MOD_RSH, 50), OK);
  for (InstanceRecord* m : {m1, m2, m3}) ASSERT_EQ(b.set(m, QMOS_L, 2e-6), OK);
  ASSERT_EQ(b.set(m3, QMOS_W, 8e-6), OK);
  ASSERT_EQ(b.prepare(), OK);
  auto* mm = static_cast<BSIM2model*>(model);
  const auto count = [mm] {
    int n = 0;
    for (const BSIM2sizeParam* s = mm->sizes; s != nullptr; s = s->next) ++n;
    return n;
  };
  const auto* i1 = static_cast<BSIM2instance*>(m1);
  const auto* i3 = static_cast<BSIM2instance*>(m3);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(i1->pParam, static_cast<BSIM2instance*>(m2)->pParam);
  EXPECT_NE(i1->pParam, i3->pParam);
  // mus0 = 300 below mu0 = 400 becomes 404 before scaling.
  const double q = 5e-6 * 3.453e-13 / (0.03e-4) / 1.5e-6;
  EXPECT_NEAR(i1->pParam->betas0, 404 * q, 1e-9 * 404 * q);
  EXPECT_NEAR(i1->pParam->gbOverlapCap, 1e-10 * 1.5e-6, 1e-25);
  EXPECT_NEAR(i1->drainConductance, 0.02, 1e-15);
  EXPECT_NE(i1->dNodePrime, i1->terminals[0]);

  const DeviceDescriptor* dd = DEVices[model->deviceIndex];
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(dd->temp(model, b.circuit()), OK);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(i1->pParam, static_cast<BSIM2instance*>(m2)->pParam);

  ASSERT_EQ(b.set(m3, QMOS_L, 0.4e-6), OK);
  EXPECT_EQ(dd->temp(model, b.circuit()), ERR_BAD_PARAM);
  EXPECT_TRUE(b.saw("Fatal error: BSIM2: mosfet m3, model mm: Effective channel length <= 0"));
  EXPECT_LE(count(), 1);
  for (const BSIM2sizeParam* s = mm->sizes; s != nullptr; s = s->next) EXPECT_GT(s->wlCox, 0.0);
  EXPECT_EQ(i3->pParam, nullptr);
  ASSERT_EQ(b.set(m3, QMOS_L, 2e-6), OK);
  ASSERT_EQ(b.set(m3, QMOS_W, 0.1e-6), OK);
  ASSERT_EQ(b.setModel(model, BSIM2_MOD_DW, 0.1), OK);
  EXPECT_EQ(dd->temp(model, b.circuit()), ERR_BAD_PARAM);
  EXPECT_TRUE(b.saw("Fatal error: BSIM2: mosfet m3, model mm: Effective channel width <= 0"));
}

TEST(Bsim2Parameters, InitialConditionsByKeywordFlagsAndAsks) {
  mos_test::Forced f(kBsim2, 2.0, 3.0, -1.0, 1);
  const DeviceDescriptor* d = DEVices[f.model->deviceIndex];
  const ParameterDescriptor* row = INPfindParam(d->instanceParams, d->instanceParamCount, "vds", false);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(f.b.set(f.m, row->id, 1.25), OK);
  EXPECT_EQ(f.ask(QMOS_IC_VDS), 1.25);
  ASSERT_EQ(f.b.setList(f.m, QMOS_IC, {0.5, 1.5, -0.5}), OK);
  EXPECT_EQ(f.ask(QMOS_IC_VDS), 0.5);
  EXPECT_EQ(f.ask(QMOS_IC_VGS), 1.5);
  EXPECT_EQ(f.ask(QMOS_IC_VBS), -0.5);
  ASSERT_EQ(f.solve(), OK);
  mos_test::expectEveryAskAnswers(f.b, f.m, f.model);
  EXPECT_GT(f.ask(mos_test::idOf(d->instanceParams, d->instanceParamCount, "gmbs")), 0.0);
  double v = 0;
  EXPECT_EQ(f.b.askModel(f.model, BSIM2_MOD_NMOS, &v), ERR_BAD_PARAM);
  for (const int id : {259, 270, 278, 283}) EXPECT_EQ(f.b.ask(f.m, id, &v), ERR_BAD_PARAM) << id;
  ASSERT_EQ(f.b.ask(f.m, 281, &v), OK);  // rs: 0 without an internal source node
  EXPECT_EQ(v, 0.0);
}

// The stored capacitance matrix of a device reversed by its bias is that of
// the present iteration: its AC stamps equal those of the same device turned
// around at the same node voltages, for both channel types.
TEST(Bsim2SmallSignal, ReverseModeStampsTheTurnedAroundDevice) {
  qmos_test::expectReverseModeStampsTheTurnedAroundDevice(
      "BSIM2", BSIM2_MOD_NMOS, BSIM2_MOD_PMOS, kBsim2AskBase + QMOS_ASK_VDS, [](qmos_test::Forced4& f) {
        applyProcess(f.b, f.model, kFullProcess);
        applyGeometry(f.b, f.m, 10e-6, 2e-6);
      });
}

TEST(Bsim2SmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  qmos_test::Forced4 f("BSIM2", BSIM2_MOD_NMOS, BSIM2_MOD_PMOS, 1, 3.0, 2.0, 0.0, -1.0, false);
  applyProcess(f.b, f.model, kFullProcess);
  ASSERT_EQ(f.b.setModel(f.model, BSIM2_MOD_RSH, 30.0), OK);
  applyGeometry(f.b, f.m, 10e-6, 2e-6);
  ASSERT_EQ(f.solve(), OK);
  qmos_test::expectPoleZeroMatchesAc(f, 2 * M_PI * 3e7);
}

// In accumulation (flat band at +1 V, gate below it, bulk at the source) the
// gate charge is WLCox (vgb - vfb) with the effective size: a gate driven
// through 10 kOhm from 0 to -5 V charges as an RC with C = WLCox + the
// overlaps (gate-source and gate-drain with the drawn width, gate-bulk with
// the effective length).
TEST(Bsim2Transient, GateChargesAsTheOxideCapacitanceInAccumulation) {
  const double w = 20e-6, l = 5e-6, dl = 0.5, dw = 1.0, tox = 0.02;
  const double wlCox = (l - dl * 1e-6) * (w - dw * 1e-6) * 3.453e-13 / (tox * 1e-4) * 1e4;
  const double c = wlCox + (2e-10 + 3e-10) * w + 1e-10 * (l - dl * 1e-6);
  mos_test::expectGateChargesAsRc("BSIM2",
                                  {{BSIM2_MOD_VFB, 1.0}, {BSIM2_MOD_TOX, tox}, {BSIM2_MOD_DL, dl}, {BSIM2_MOD_DW, dw},
                                   {BSIM2_MOD_CGSO, 2e-10}, {BSIM2_MOD_CGDO, 3e-10}, {BSIM2_MOD_CGBO, 1e-10}},
                                  QMOS_W, QMOS_L, w, l, c);
}

const char* const kInverterModels =
    ".model nch nmos level=5 vfb=-0.5 phi=0.7 k1=0.5 mus0=600 tox=0.025 n0=0 ua0=0 u10=0 mu30=0 mu20=1e7\n"
    ".model pch pmos level=5 vfb=-0.5 phi=0.7 k1=0.5 mus0=240 mu0=200 tox=0.025 n0=0 ua0=0 u10=0 mu30=0 "
    "mu20=1e7\n";

// A CMOS inverter read from a netlist: rail to rail, switching where the two
// saturated currents are equal (see Plain), sqrt(bn) (vin - vt) =
// sqrt(bp) (5 - vin - vt).
TEST(Bsim2Circuits, InverterFromANetlistSwitchesWhereTheSaturatedCurrentsMeet) {
  const double vt = -0.5 + 0.7 + 0.5 * std::sqrt(0.7);
  mos_test::expectInverterSwitchesWhereCurrentsMeet("BSIM2", kInverterModels, 1e-6, vt, 600 * 4.0, 240 * 12.0);
}

// Five inverters in a ring oscillate rail to rail, with the period estimate
// of the BSIM1 ring (50 fF and the next gates per stage, the n-channel
// saturated current at vgs = 5 V).
TEST(Bsim2Circuits, FiveStageRingOscillates) {
  lin::Bench b;
  ModelRecord* nch = b.model("BSIM2", "nch");
  ModelRecord* pch = b.model("BSIM2", "pch");
  Plain n;
  n.vfb = -0.5;
  applyProcess(b, nch, n.process());
  Plain pp = n;
  pp.mus0 = 240;
  applyProcess(b, pch, pp.process());
  ASSERT_EQ(b.setModel(pch, BSIM2_MOD_MU0, 200), OK);
  ASSERT_NO_FATAL_FAILURE(mos_test::buildRing(b, kBsim2, QMOS_W, QMOS_L, 2e-6, 5e-6));
  n.w = 2e-6;
  n.l = 1e-6;
  const double isat = n.current(5.0, 5.0, 0.0);
  const double gates = 3.453e-13 / (0.025 * 1e-4) * 1e4 * (2e-6 + 5e-6) * 1e-6;
  const double estimate = 2 * 5 * (50e-15 + gates) * 2.5 / isat;
  mos_test::expectBuiltRingOscillates(b, estimate, 2.5);
}

}  // namespace
