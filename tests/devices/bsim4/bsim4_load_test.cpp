// BSIM4's load on one device: every conductance it stamps against central
// differences of its own terminal currents over a table of biases and model
// modes, current conservation of the stamps (gate and body networks
// included), the multiplier, the p-channel mirror, closed forms of the
// junction and GIDL currents, the first bias of an operating point, the
// convergence test and the small-signal pass; the capacitances against the
// charges over a time step and the junction charge's closed form; the
// small-signal and pole-zero stamps; the noise densities; the charges the
// truncation follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "devices/bsim4/b4defs.h"
#include "devices/devlist.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/integrate.h"
#include "kernel/matrix.h"
#include "kernel/noise.h"
#include "tests/devices/bsim_harness_test.h"

namespace {

const DeviceDescriptor& b4() { return BSIM4v421info; }

int keywordId(const ParameterDescriptor* table, int count, const std::string& keyword) {
  for (int i = 0; i < count; ++i) {
    if (keyword == table[i].keyword) return table[i].id;
  }
  ADD_FAILURE() << "no keyword " << keyword;
  return -1;
}

// One BSIM4 device of model "mod" (n- or p-channel) on the harness.
struct B4Device {
  explicit B4Device(int type = 1) : dev("BSIM4.2") {
    ParamValue pv;
    pv.iValue = 1;
    EXPECT_EQ(BSIM4mParam(type > 0 ? B4_MOD_NMOS : B4_MOD_PMOS, &pv, dev.mod), OK);
    set("l", 0.2e-6);
    set("w", 2e-6);
  }
  BSIM4model* model() { return static_cast<BSIM4model*>(dev.mod); }
  BSIM4instance* inst() { return static_cast<BSIM4instance*>(dev.inst); }
  // A model keyword (selectors take the integer) or an instance keyword.
  void set(const std::string& keyword, double v) {
    ParamValue pv;
    pv.rValue = v;
    pv.iValue = std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;  // the selectors take small values
    for (int i = 0; i < b4().modelParamCount; ++i) {
      if (keyword == b4().modelParams[i].keyword) {
        EXPECT_EQ(BSIM4mParam(b4().modelParams[i].id, &pv, dev.mod), OK) << keyword;
        return;
      }
    }
    EXPECT_EQ(BSIM4param(keywordId(b4().instanceParams, b4().instanceParamCount, keyword), &pv, dev.inst, nullptr),
              OK)
        << keyword;
  }
  // The solution vector for terminal voltages d, g, s, b: every internal node
  // a few millivolts away from its terminal, so that every branch carries
  // current.
  std::vector<double> voltages(double vd, double vg, double vs, double vb) {
    const int n = dev.size();
    std::vector<double> v(static_cast<std::size_t>(n) + 1, 0.0);
    const double t = model()->type;
    v[dev.d] = vd, v[dev.g] = vg, v[dev.s] = vs, v[dev.bulk] = vb;
    const BSIM4instance* h = inst();
    const auto internal = [&](int node, int terminal, double offset) {
      if (node > 4 && node != terminal) v[node] = v[terminal] + t * offset;
    };
    internal(h->drainNodePrime, dev.d, -0.003);
    internal(h->sourceNodePrime, dev.s, 0.002);
    internal(h->gateNodePrime, dev.g, -0.01);
    internal(h->gateNodeMid, dev.g, -0.005);
    internal(h->bulkNodePrime, dev.bulk, 0.001);
    internal(h->drainBodyNode, dev.bulk, -0.002);
    internal(h->sourceBodyNode, dev.bulk, 0.0015);
    return v;
  }
  // Loads at `v` until the stored biases are those of `v`.
  void loadAt(const std::vector<double>& v, int repeats = 60, int mode = RUN_DCOP | INIT_FLOAT) {
    std::map<int, double> all;
    for (std::size_t i = 5; i < v.size(); ++i) all[static_cast<int>(i)] = v[i];
    ASSERT_EQ(dev.bias({v[dev.d], v[dev.g], v[dev.s], v[dev.bulk]}, mode, repeats, all), OK);
    const BSIM4instance* h = inst();
    const double* s0 = dev.b.circuit()->states[0] + h->stateOffset;
    const double t = model()->type;
    ASSERT_NEAR(s0[B4_S_VDS], t * (v[h->drainNodePrime] - v[h->sourceNodePrime]), 1e-12);
    ASSERT_NEAR(s0[B4_S_VGS], t * (v[h->gateNodePrime] - v[h->sourceNodePrime]), 1e-12);
    ASSERT_NEAR(s0[B4_S_VBS], t * (v[h->bulkNodePrime] - v[h->sourceNodePrime]), 1e-12);
  }
  bsimh::Device dev;
};

struct Mode {
  const char* name;
  std::map<std::string, double> params;
};

struct Bias {
  const char* name;
  double vd, vg, vs, vb;
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> table = {
      {"defaults", {}},
      {"mobmod 0", {{"mobmod", 0}}},
      {"mobmod 2", {{"mobmod", 2}}},
      {"rdsmod 0 with contacts", {{"rsh", 20}, {"nrs", 1}, {"nrd", 2}}},
      {"rdsmod 1", {{"rdsmod", 1}, {"rsh", 20}, {"nrs", 1}, {"nrd", 2}}},
      {"rgatemod 1", {{"rgatemod", 1}, {"rshg", 5}}},
      {"rgatemod 2", {{"rgatemod", 2}, {"rshg", 5}}},
      {"rgatemod 3", {{"rgatemod", 3}, {"rshg", 5}}},
      {"rbodymod 1", {{"rbodymod", 1}}},
      {"igcmod igbmod", {{"igcmod", 1}, {"igbmod", 1}, {"dlcig", 2e-8}, {"toxe", 1.4e-9}}},
      {"gidl and substrate", {{"agidl", 1e-8}, {"alpha0", 1e-6}, {"alpha1", 0.2}}},
      {"diomod 0 breakdown", {{"diomod", 0}, {"bvs", 1.2}, {"bvd", 1.2}}},
      {"diomod 2 breakdown", {{"diomod", 2}, {"bvs", 1.2}, {"bvd", 1.2}, {"ijthsrev", 1e-9}, {"ijthdrev", 1e-9}}},
      {"early voltages and pocket",
       {{"pdits", 0.2}, {"pditsd", 0.3}, {"pditsl", 1e5}, {"fprout", 0.2}, {"pvag", 0.5}, {"dvtp0", 1e-8},
        {"dvtp1", 0.5}, {"keta", -0.05}}},
      {"fingers and layout", {{"nf", 2}, {"geomod", 2}, {"rgeomod", 1}, {"rsh", 10}}},
      {"poly depletion", {{"ngate", 3e19}}},
      {"long and narrow", {{"l", 20e-6}, {"w", 0.3e-6}, {"dwg", 1e-8}, {"dwb", 1e-9}, {"ags", 0.2}}},
      {"all on",
       {{"rdsmod", 1},
        {"rsh", 20},
        {"nrs", 1},
        {"nrd", 1},
        {"rgatemod", 3},
        {"rshg", 5},
        {"rbodymod", 1},
        {"igcmod", 1},
        {"igbmod", 1},
        {"dlcig", 2e-8},
        {"agidl", 1e-8},
        {"alpha0", 1e-6},
        {"nf", 2},
        {"trnqsmod", 1}}},
  };
  return table;
}

const std::vector<Bias>& biases() {
  static const std::vector<Bias> table = {
      {"subthreshold", 1.0, 0.15, 0.0, 0.0},   {"linear", 0.1, 1.2, 0.0, -0.3},
      {"saturation", 1.2, 0.9, 0.0, -0.5},     {"reverse", -0.8, 1.0, 0.0, -0.2},
      {"vds = 0", 0.0, 1.0, 0.0, -0.2},        {"gidl and gisl", 0.3, -1.0, 0.0, -0.2},
      {"forward body", 0.6, 0.8, 0.0, 0.3},    {"source above ground", 1.5, 1.6, 0.4, 0.0},
  };
  return table;
}

void apply(B4Device& x, const Mode& mode) {
  for (const auto& [k, v] : mode.params) x.set(k, v);
}

// Every stamped conductance against the central difference of the device's
// own currents, and the columns and currents summing to zero. With
// `transient` the loads are those of a backward-Euler step of 1 ps from the
// operating point at the bias: each current then includes the change of the
// device's charges over the step, and each stamp the capacitances over it.
void checkJacobian(B4Device& x, const Bias& bias, bool transient = false) {
  const double t = x.model()->type;
  const std::vector<double> v = x.voltages(t * bias.vd, t * bias.vg, t * bias.vs, t * bias.vb);
  x.loadAt(v);
  if (testing::Test::HasFatalFailure()) return;
  int mode = RUN_DCOP | INIT_FLOAT;
  if (transient) {
    EngineCircuit* c = x.dev.b.circuit();
    mode = RUN_TRAN | INIT_FLOAT;
    x.loadAt(v, 60, RUN_TRAN | INIT_SMALLSIG);  // the charges of the operating point
    for (int i = 0; i < c->stateCount; ++i) c->states[1][i] = c->states[0][i];
    c->method = METHOD_TRAPEZOIDAL;
    c->order = 1;
    c->step = c->stepHistory[0] = c->stepHistory[1] = 1e-12;
    ASSERT_EQ(NIcoefficients(c), OK);
    x.loadAt(v, 60, mode);
    if (testing::Test::HasFatalFailure()) return;
  }
  const auto G = x.dev.stamps();
  const std::vector<double> i0 = x.dev.currents();
  const int n = x.dev.size();

  // Current conservation over the circuit nodes (the charge node's row is an
  // equation of its own): the currents into the device and each column.
  const int q = x.inst()->chargeNode;
  double scale = 0.0, sum = 0.0;
  for (int k = 1; k <= n; ++k) {
    if (k == q) continue;
    scale = std::max(scale, std::fabs(i0[static_cast<std::size_t>(k)]));
    sum += i0[static_cast<std::size_t>(k)];
  }
  // (Over a time step the currents carry the charges' roundoff over the step.)
  const double floor = transient ? 1e-16 : 1e-18;
  EXPECT_NEAR(sum, 0.0, 1e-12 * scale + floor) << "KCL of the currents";
  for (int j = 1; j <= n; ++j) {
    double col = 0.0, mag = 0.0;
    for (int k = 1; k <= n; ++k) {
      const auto it = G.find({k, j});
      if (it == G.end() || k == q) continue;
      col += it->second;
      mag = std::max(mag, std::fabs(it->second));
    }
    EXPECT_NEAR(col, 0.0, 1e-12 * mag + 1e-20) << "column " << j;
  }

  // At vds = 0 exactly the device turns round: the drain-source columns take
  // the one-sided difference on the forward side (the stamps are those of
  // the forward mode, and terms even in vds have a corner there), with a step
  // that keeps Vds - Vdseff below the 1e-10 where channel-length modulation
  // sets in (another corner of the model).
  const BSIM4instance* hh = x.inst();
  const bool atZero =
      v[static_cast<std::size_t>(hh->drainNodePrime)] == v[static_cast<std::size_t>(hh->sourceNodePrime)];
  const double h = 1e-6;
  for (int j = 1; j <= n; ++j) {
    const bool oneSided = atZero && (j == hh->drainNodePrime || j == hh->sourceNodePrime);
    const double hj = oneSided ? 1e-9 : h;
    std::vector<double> vp = v, vm = v;
    vp[static_cast<std::size_t>(j)] += hj;
    vm[static_cast<std::size_t>(j)] -= hj;
    x.loadAt(vp, 4, mode);
    std::vector<double> ip = x.dev.currents();
    x.loadAt(vm, 4, mode);
    std::vector<double> im = x.dev.currents();
    double step = 2 * hj;
    // The forward side: the drain up for an n-channel device, down for a p-channel one.
    const bool up = (j == hh->drainNodePrime) == (x.model()->type > 0);
    if (oneSided) (up ? im : ip) = i0, step = hj;
    for (int k = 1; k <= n; ++k) {
      const double fd = (ip[static_cast<std::size_t>(k)] - im[static_cast<std::size_t>(k)]) / step;
      const auto it = G.find({k, j});
      const double g = it == G.end() ? 0.0 : it->second;
      double rowScale = 0.0;
      for (int c = 1; c <= n; ++c) {
        const auto e = G.find({k, c});
        if (e != G.end()) rowScale = std::max(rowScale, std::fabs(e->second));
      }
      const double rel = oneSided ? 2e-3 : 2e-4;
      EXPECT_NEAR(g, fd, rel * std::max(std::fabs(g), std::fabs(fd)) + 1e-9 * rowScale + (transient ? 1e-9 : 1e-15))
          << "row " << k << " column " << j;
    }
  }
}

TEST(Bsim4Load, ConductancesAreTheDerivativesOfTheCurrentsInEveryModeAndBias) {
  for (int type : {1, -1}) {
    for (const Mode& mode : modes()) {
      for (const Bias& bias : biases()) {
        SCOPED_TRACE(testing::Message() << (type > 0 ? "nmos " : "pmos ") << mode.name << ", " << bias.name);
        B4Device x(type);
        apply(x, mode);
        ASSERT_EQ(x.dev.prepare(), OK);
        checkJacobian(x, bias);
      }
    }
  }
}

TEST(Bsim4Load, CapacitancesAreTheDerivativesOfTheChargesInEveryChargeModelAndMode) {
  // Over one time step the stamps are the conductances plus the capacitances
  // over the step, and the currents include the charges' change: the central
  // differences of the currents check every capacitance against the charges
  // the model itself integrates, and the columns summing to zero check that
  // the charges are conserved.
  std::vector<Mode> table;
  for (int capmod : {0, 1, 2}) {
    for (double xpart : {0.0, 0.5, 1.0}) {
      table.push_back({"charge model", {{"capmod", capmod}, {"xpart", xpart}}});
    }
  }
  table.push_back({"no intrinsic charge", {{"xpart", -1}}});
  for (const Mode& m : modes()) {
    const std::string name = m.name;
    if (name == "rgatemod 3" || name == "rbodymod 1" || name == "rdsmod 1" || name == "poly depletion" ||
        name == "fingers and layout" || name == "all on") {
      table.push_back(m);
    }
  }
  table.push_back({"nqs with capmod 0 and 40/60", {{"trnqsmod", 1}, {"capmod", 0}, {"xpart", 0}}});
  table.push_back({"nqs 0/100", {{"trnqsmod", 1}, {"xpart", 1}, {"rgatemod", 2}, {"rshg", 5}}});
  table.push_back({"overlaps and junctions",
                   {{"cgdl", 3e-10}, {"cgsl", 2e-10}, {"ckappad", 0.8}, {"ckappas", 0.5}, {"cgbo", 1e-10},
                    {"mjs", 0.5}, {"mjswgd", 0.5}, {"ad", 1e-12}, {"as", 2e-12}, {"pd", 4e-6}, {"ps", 6e-6}}});
  // The subthreshold bias with the body reverse-biased: near Vbs = 0 the
  // effective body bias is raised to Vbs keeping the slope of its smooth
  // form, which the body derivatives of the accumulation and depletion
  // charges (large and nearly cancelling) show.
  std::vector<Bias> chargeBiases = biases();
  chargeBiases[0].vb = -0.2;
  for (int type : {1, -1}) {
    for (const Mode& mode : table) {
      for (const Bias& bias : chargeBiases) {
        SCOPED_TRACE(testing::Message() << (type > 0 ? "nmos " : "pmos ") << mode.name << " "
                                        << testing::PrintToString(mode.params) << ", " << bias.name);
        B4Device x(type);
        apply(x, mode);
        ASSERT_EQ(x.dev.prepare(), OK);
        checkJacobian(x, bias, true);
      }
    }
  }
}

TEST(Bsim4Load, EveryModeCarriesItsCurrent) {
  // The modes of the table really switch their currents on at some bias.
  struct Case {
    const char* mode;
    std::function<double(const BSIM4instance*)> value;
    Bias bias;
  };
  const Bias sat{"saturation", 1.2, 0.9, 0.0, -0.5}, gidl{"gidl", 0.3, -1.0, 0.0, -0.2};
  const std::vector<Case> cases = {
      {"igcmod igbmod",
       [](const BSIM4instance* h) {
         return std::min({std::fabs(h->Igcs), std::fabs(h->Igcd), std::fabs(h->Igs), std::fabs(h->Igd)});
       },
       sat},
      {"igcmod igbmod", [](const BSIM4instance* h) { return std::fabs(h->Igb); }, sat},
      {"gidl and substrate", [](const BSIM4instance* h) { return h->csub; }, sat},
      {"gidl and substrate", [](const BSIM4instance* h) { return h->Igidl * h->Igisl; }, gidl},
      {"rdsmod 1", [](const BSIM4instance* h) { return h->gstot * h->gdtot; }, sat},
      {"rgatemod 2", [](const BSIM4instance* h) { return h->gcrg; }, sat},
      {"poly depletion", [](const BSIM4instance* h) { return 0.9 - h->vgs_eff; }, sat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    B4Device x;
    for (const Mode& m : modes()) {
      if (std::string(m.name) == c.mode) apply(x, m);
    }
    ASSERT_EQ(x.dev.prepare(), OK);
    x.loadAt(x.voltages(c.bias.vd, c.bias.vg, c.bias.vs, c.bias.vb));
    EXPECT_GT(c.value(x.inst()), 0.0);
  }
}

TEST(Bsim4Load, MultiplierDoublesEveryStampAndKeepsTheOperatingPoint) {
  const Mode& all = modes().back();
  std::map<std::pair<int, int>, double> g[2];
  std::vector<double> rhs[2];
  double cd[2] = {};
  for (int k = 0; k < 2; ++k) {
    B4Device x;
    apply(x, all);
    x.set("m", k + 1.0);
    ASSERT_EQ(x.dev.prepare(), OK);
    x.loadAt(x.voltages(1.2, 0.9, 0.0, -0.5));
    g[k] = x.dev.stamps();
    for (int r = 1; r <= x.dev.size(); ++r) rhs[k].push_back(x.dev.b.rhs(r));
    cd[k] = x.inst()->cd;
  }
  EXPECT_EQ(cd[0], cd[1]);
  ASSERT_EQ(g[0].size(), g[1].size());
  for (const auto& [rc, value] : g[0]) EXPECT_NEAR(g[1][rc], 2 * value, 1e-14 * std::fabs(value)) << rc.first;
  for (std::size_t r = 0; r < rhs[0].size(); ++r) EXPECT_NEAR(rhs[1][r], 2 * rhs[0][r], 1e-14 * std::fabs(rhs[0][r]));
}

TEST(Bsim4Load, PmosMirrorsNmosWithTheSameConductancesAndNegatedCurrents) {
  // The type-dependent defaults given, so both cards describe the same device.
  const std::map<std::string, double> same = {{"u0", 0.03}, {"ua", 1e-9}, {"uc", -0.04}, {"agidl", 1e-8}};
  B4Device n(1), p(-1);
  for (auto& [k, v] : same) n.set(k, v), p.set(k, v);
  n.set("vth0", 0.4);
  p.set("vth0", -0.4);
  ASSERT_EQ(n.dev.prepare(), OK);
  ASSERT_EQ(p.dev.prepare(), OK);
  for (const Bias& bias : biases()) {
    SCOPED_TRACE(bias.name);
    n.loadAt(n.voltages(bias.vd, bias.vg, bias.vs, bias.vb));
    p.loadAt(p.voltages(-bias.vd, -bias.vg, -bias.vs, -bias.vb));
    const BSIM4instance *a = n.inst(), *b = p.inst();
    EXPECT_EQ(a->mode, b->mode);
    for (const auto& [x, y] : {std::pair{a->cd, b->cd}, {a->gm, b->gm}, {a->gds, b->gds}, {a->gmbs, b->gmbs},
                               {a->cbs, b->cbs}, {a->cbd, b->cbd}, {a->Igidl, b->Igidl}, {a->Igisl, b->Igisl}}) {
      EXPECT_NEAR(x, y, 1e-12 * std::fabs(x) + 1e-30);
    }
    const auto gn = n.dev.stamps(), gp = p.dev.stamps();
    for (const auto& [rc, value] : gn) EXPECT_NEAR(gp.at(rc), value, 1e-12 * std::fabs(value)) << rc.first;
    const auto in = n.dev.currents(), ip = p.dev.currents();
    for (std::size_t k = 1; k < in.size(); ++k) EXPECT_NEAR(ip[k], -in[k], 1e-12 * std::fabs(in[k]) + 1e-24);
  }
}

TEST(Bsim4Load, JunctionAndGidlCurrentsFollowTheirClosedForms) {
  B4Device x;
  x.set("agidl", 1e-8);
  x.set("egidl", 0.5);
  ASSERT_EQ(x.dev.prepare(), OK);
  const double vd = 0.9, vg = -0.6, vb = 0.25;  // source diode forward, drain diode reverse
  x.loadAt(x.voltages(vd, vg, 0.0, vb));
  const BSIM4instance* h = x.inst();
  const BSIM4model* m = x.model();
  const double gmin = x.dev.b.circuit()->gmin;
  const double isatS = h->Aseff * m->SjctTempSatCurDensity + h->Pseff * m->SjctSidewallTempSatCurDensity +
                       h->pParam->weffCJ * m->SjctGateSidewallTempSatCurDensity;
  const double nvt = m->vtm * m->njs;
  EXPECT_NEAR(h->cbs, isatS * (std::exp(vb / nvt) - 1.0) + gmin * vb, 1e-12 * h->cbs);
  EXPECT_NEAR(h->gbs, isatS * std::exp(vb / nvt) / nvt + gmin, 1e-12 * h->gbs);
  const double isatD = h->Adeff * m->DjctTempSatCurDensity + h->Pdeff * m->DjctSidewallTempSatCurDensity +
                       h->pParam->weffCJ * m->DjctGateSidewallTempSatCurDensity;
  const double vbd = vb - vd;
  EXPECT_NEAR(h->cbd, isatD * (std::exp(vbd / (m->vtm * m->njd)) - 1.0) + gmin * vbd, 1e-12 * std::fabs(h->cbd));
  // GIDL: the gate below flat band takes no poly depletion.
  const BSIM4SizeDependParam* p = h->pParam;
  const double T1 = (vd - vg - p->egidl) / (3.0 * m->toxe);
  const double body = -vbd * vbd * vbd;
  const double igidl = p->agidl * p->weffCJ * T1 * std::exp(-p->bgidl / T1) * body / (p->cgidl + body);
  ASSERT_GT(igidl, 0.0);
  EXPECT_NEAR(h->Igidl, igidl, 1e-12 * igidl);
  EXPECT_EQ(h->Igisl, 0.0);  // the source junction is forward biased
}

TEST(Bsim4Load, GateTunnellingSplitsEvenlyAtZeroDrainVoltage) {
  B4Device x;
  x.set("igcmod", 1);
  x.set("igbmod", 1);
  ASSERT_EQ(x.dev.prepare(), OK);
  x.loadAt(x.voltages(0.0, 1.2, 0.0, 0.0));
  const BSIM4instance* h = x.inst();
  EXPECT_GT(h->Igcs, 0.0);
  EXPECT_NEAR(h->Igcs, h->Igcd, 1e-14 * h->Igcs);
  EXPECT_NEAR(h->Igs, h->Igd, 1e-14 * h->Igs);
  // The gate current leaves through the other three terminals.
  const auto i = x.dev.currents();
  const double total = h->Igs + h->Igd + h->Igcs + h->Igcd + h->Igb;
  EXPECT_NEAR(i[static_cast<std::size_t>(x.dev.g)], total, 1e-9 * total);
}

TEST(Bsim4Load, FirstOperatingPointPassStartsAboveThresholdAndCountsAsUnconverged) {
  B4Device x;
  x.set("rdsmod", 1);
  x.set("rsh", 20);
  x.set("nrd", 1);
  x.set("nrs", 1);
  ASSERT_EQ(x.dev.prepare(), OK);
  EngineCircuit* c = x.dev.b.circuit();
  c->nonConvergence = 0;
  ASSERT_EQ(x.dev.b.load(RUN_DCOP | INIT_JUNCTION), OK);
  const double* s0 = c->states[0] + x.inst()->stateOffset;
  EXPECT_EQ(s0[B4_S_VDS], 0.1);
  EXPECT_EQ(s0[B4_S_VDES], 0.11);
  EXPECT_EQ(s0[B4_S_VSES], -0.01);
  EXPECT_EQ(s0[B4_S_VGS], x.inst()->pParam->vth0 + 0.1);
  EXPECT_EQ(s0[B4_S_VBS], 0.0);
  EXPECT_EQ(c->nonConvergence, 1);
  // An instance that is off starts at zero and is not counted in INIT_FIX.
  x.set("off", 1);
  c->nonConvergence = 0;
  ASSERT_EQ(x.dev.b.load(RUN_DCOP | INIT_FIX), OK);
  EXPECT_EQ(s0[B4_S_VDS], 0.0);
  EXPECT_EQ(s0[B4_S_VGS], 0.0);
  EXPECT_EQ(c->nonConvergence, 0);
}

TEST(Bsim4Load, ConvergenceTestComparesThePredictedCurrents) {
  B4Device x;
  ASSERT_EQ(x.dev.prepare(), OK);
  std::vector<double> v = x.voltages(1.0, 0.9, 0.0, 0.0);
  x.loadAt(v);
  EngineCircuit* c = x.dev.b.circuit();
  c->nonConvergence = 0;
  ASSERT_EQ(BSIM4convTest(x.dev.mod, c), OK);
  EXPECT_EQ(c->nonConvergence, 0);
  // A gate step the linearisation cannot follow.
  c->solution[x.dev.g] += 0.2;
  c->troubleInstance = nullptr;
  ASSERT_EQ(BSIM4convTest(x.dev.mod, c), OK);
  EXPECT_EQ(c->nonConvergence, 1);
  EXPECT_EQ(c->troubleInstance, x.dev.inst);
  // An instance that is off is not tested in INIT_FIX.
  x.set("off", 1);
  c->nonConvergence = 0;
  c->mode = RUN_DCOP | INIT_FIX;
  ASSERT_EQ(BSIM4convTest(x.dev.mod, c), OK);
  EXPECT_EQ(c->nonConvergence, 0);
}

TEST(Bsim4Load, BypassReusesTheOperatingPointOnlyWithinTolerance) {
  B4Device x;
  ASSERT_EQ(x.dev.prepare(), OK);
  const std::vector<double> v = x.voltages(1.0, 0.9, 0.0, -0.2);
  x.loadAt(v);
  EngineCircuit* c = x.dev.b.circuit();
  const auto before = x.dev.stamps();
  c->bypass = 1;
  // A change far below the tolerances: the same stamps from the stored point.
  std::vector<double> near = v;
  near[static_cast<std::size_t>(x.dev.g)] += 1e-9;
  const auto terminals = [&](const std::vector<double>& u) {
    return std::array<double, 4>{u[x.dev.d], u[x.dev.g], u[x.dev.s], u[x.dev.bulk]};
  };
  ASSERT_EQ(x.dev.bias(terminals(near), RUN_DCOP | INIT_FLOAT, 1), OK);
  const double* s0 = c->states[0] + x.inst()->stateOffset;
  EXPECT_EQ(s0[B4_S_VGS], 0.9);  // the stored bias is kept
  for (const auto& [rc, value] : before) EXPECT_EQ(x.dev.stamps()[rc], value);
  // A larger one is evaluated.
  std::vector<double> far = v;
  far[static_cast<std::size_t>(x.dev.g)] += 1e-3;
  ASSERT_EQ(x.dev.bias(terminals(far), RUN_DCOP | INIT_FLOAT, 1), OK);
  EXPECT_NEAR(s0[B4_S_VGS], 0.901, 1e-12);
}

TEST(Bsim4Load, TheSmallSignalPassStoresWithoutStamping) {
  B4Device x;
  ASSERT_EQ(x.dev.prepare(), OK);
  x.dev.bias({1.0, 0.8, 0.0, 0.0});
  EXPECT_EQ(x.dev.b.load(RUN_DCOP | INIT_SMALLSIG), OK);
  for (const auto& [rc, value] : x.dev.stamps()) EXPECT_EQ(value, 0.0) << rc.first << "," << rc.second;
  EXPECT_GT(x.inst()->cggb, 0.0);
  EXPECT_GT(x.inst()->capbs, 0.0);
}

TEST(Bsim4Load, JunctionRegionsJoinAndTheirConductanceIsTheSlope) {
  // The junction of each diode model over reverse breakdown, the exponential
  // and the linear continuation above the forward limit, with the limits of
  // a prepared device.
  for (int diomod : {0, 1, 2}) {
    SCOPED_TRACE(diomod);
    B4Device x;
    x.set("diomod", diomod);
    x.set("bvs", 1.5);
    x.set("ijthsfwd", 1e-6);
    x.set("ijthsrev", 1e-9);
    ASSERT_EQ(x.dev.prepare(), OK);
    const BSIM4instance* h = x.inst();
    const BSIM4model* m = x.model();
    const double isat = h->Aseff * m->SjctTempSatCurDensity + h->Pseff * m->SjctSidewallTempSatCurDensity +
                        h->pParam->weffCJ * m->SjctGateSidewallTempSatCurDensity;
    const B4diodeSide side{isat,       m->vtm * m->njs, m->bvs,      m->xjbvs,   h->XExpBVS, h->vjsmFwd,
                           h->vjsmRev, h->IVjsmFwd,     h->IVjsmRev, h->SslpFwd, h->SslpRev};
    const double gmin = 1e-12;
    for (double v = -2.0; v <= 1.2; v += 0.01) {
      const B4junction j = BSIM4junction(diomod, side, v, gmin);
      const double e = 1e-7;
      const double slope =
          (BSIM4junction(diomod, side, v + e, gmin).i - BSIM4junction(diomod, side, v - e, gmin).i) / (2 * e);
      EXPECT_NEAR(j.g, slope, 1e-5 * j.g + 1e-15) << v;
    }
    // Continuity across the forward limit (and the reverse one of diomod 2).
    for (double edge : {h->vjsmFwd, diomod == 2 ? h->vjsmRev : h->vjsmFwd}) {
      const double below = BSIM4junction(diomod, side, edge - 1e-12, gmin).i;
      const double above = BSIM4junction(diomod, side, edge + 1e-12, gmin).i;
      EXPECT_NEAR(below, above, 1e-6 * std::fabs(below) + 1e-20) << edge;
    }
    // No saturation current: a pure gmin junction.
    const B4diodeSide none{0.0, side.nvtm, 1.5, 1.0, 0.0, 0.5, -1.0, 0.0, 0.0, 0.0, 0.0};
    const B4junction g = BSIM4junction(diomod, none, 0.4, gmin);
    EXPECT_EQ(g.i, gmin * 0.4);
    EXPECT_EQ(g.g, gmin);
  }
}

TEST(Bsim4Load, DrainCurrentWithoutSeriesResistanceAndEarlyEffectsFollowsItsClosedForm) {
  // Series resistance out of the channel (rdsmod 1), Lambda 1, no keta, and
  // every Early voltage but channel-length modulation at its MAX_EXP: the
  // current is gche * Vdseff times the modulation factor, rebuilt here from
  // the stored overdrive, bulk factor and mobility.
  for (double vTerminal : {0.05, 0.3, 1.2}) {
    SCOPED_TRACE(vTerminal);
    B4Device x;
    for (const auto& [k, v] : std::map<std::string, double>{
             {"rdsmod", 1}, {"keta", 0}, {"pdiblc1", 0}, {"pdiblc2", 0}, {"pscbe2", 0}, {"a1", 0},
             {"a2", 1}}) {
      x.set(k, v);
    }
    ASSERT_EQ(x.dev.prepare(), OK);
    x.loadAt(x.voltages(vTerminal, 1.0, 0.0, 0.0));
    const BSIM4instance* h = x.inst();
    const BSIM4model* m = x.model();
    const BSIM4SizeDependParam* p = h->pParam;
    ASSERT_EQ(p->thetaRout, 0.0);
    const double vd = x.dev.b.circuit()->states[0][h->stateOffset + B4_S_VDS];  // between the internal nodes
    const double vgst2vtm = h->Vgsteff + 2 * m->vtm;
    const double esatL = 2 * p->vsattemp / h->ueff * p->leff;
    EXPECT_NEAR(h->EsatL, esatL, 1e-12 * esatL);
    const double vdsat = esatL * vgst2vtm / (h->Abulk * esatL + vgst2vtm);
    EXPECT_NEAR(h->vdsat, vdsat, 1e-12 * vdsat);
    const double T1 = vdsat - vd - p->delta;
    const double T2 = std::sqrt(T1 * T1 + 4 * p->delta * vdsat);
    double vdseff = T1 >= 0 ? vdsat - 0.5 * (T1 + T2) : vdsat * (1 - 2 * p->delta / (T2 - T1));
    vdseff = std::min(vdseff, vd);
    EXPECT_NEAR(h->Vdseff, vdseff, 1e-12 * vdseff);
    const double tcen = 1.9e-9 / (1 + std::pow((h->Vgsteff + p->vtfbphi2) / (2e8 * m->toxp), 0.7));
    const double coxeff = kB4EpsSi * m->coxp / (kB4EpsSi + m->coxp * tcen);
    const double beta = h->ueff * coxeff * p->weff / p->leff;
    const double gche = beta * h->Vgsteff * (1 - 0.5 * vdseff * h->Abulk / vgst2vtm) / (1 + vdseff / esatL);
    const double diffVds = vd - vdseff;
    double clm = 1.0;  // at MAX_EXP the term is below the rounding of 1
    if (diffVds > 1e-10) {
      const double vasat = esatL + vdsat;
      const double cclm = (p->leff + vdsat / (esatL / p->leff)) / (p->pclm * p->litl);
      clm = 1 + std::log((vasat + cclm * diffVds) / vasat) / cclm;
    }
    EXPECT_NEAR(h->cd, gche * clm * vdseff, 1e-10 * gche * vdseff);
    EXPECT_NEAR(h->IdovVds, gche * clm, 1e-10 * gche);
  }
}

// Far below threshold (mstar Vgst / (n vtm) < -34) the overdrive's numerator
// is n vtm ln(1 + MIN_EXP), the logarithm taken of 1 + MIN_EXP as a double
// (1 + 2^-49). Rebuilt here from the stored threshold and gate voltage at
// Vds = Vbs = 0, where Vbseff = 0 and the depletion width is Xdep0.
TEST(Bsim4Load, DeepSubthresholdOverdriveTakesTheLogarithmOfOnePlusMinExp) {
  B4Device x;
  ASSERT_EQ(x.dev.prepare(), OK);
  x.loadAt(x.voltages(0.0, -3.0, 0.0, 0.0));
  const BSIM4instance* h = x.inst();
  const BSIM4model* m = x.model();
  const BSIM4SizeDependParam* p = h->pParam;
  const double* s0 = x.dev.b.circuit()->states[0] + h->stateOffset;
  ASSERT_EQ(s0[B4_S_VDS], 0.0);
  ASSERT_EQ(s0[B4_S_VBS], 0.0);
  const double theta0 = h->thetavth / p->dvt0;
  const double n = 1 + (p->nfactor * kB4EpsSi / p->Xdep0 + p->cdsc * theta0 + p->cit) / m->coxe;
  const double nvtm = n * m->vtm;
  const double vgst = h->vgs_eff - h->von;
  ASSERT_LT(p->mstar * vgst / nvtm, -34.0);
  const double y = (p->voffcbn - (1 - p->mstar) * vgst) / nvtm;
  const double e = y > 34.0 ? 5.834617425e14 : std::exp(y);  // MAX_EXP beyond the threshold
  const double denom = p->mstar + n * m->coxe * e / p->cdep0;
  EXPECT_NEAR(h->Vgsteff, nvtm * std::log1p(0x1p-49) / denom, 1e-9 * h->Vgsteff);
}

}  // namespace

namespace {

using cplx = std::complex<double>;
using Entries = std::map<std::pair<int, int>, cplx>;

// Every element of the matrix as the last pass left it, by (row, column).
Entries complexStamps(B4Device& x) {
  Entries out;
  const int n = x.dev.size();
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      if (x.dev.b.has(r, c)) out[{r, c}] = {x.dev.b.at(r, c), x.dev.b.atImag(r, c)};
    }
  }
  return out;
}

// The device at a bias after its operating point and small-signal pass.
void smallSignalAt(B4Device& x, const Bias& bias) {
  const double t = x.model()->type;
  x.loadAt(x.voltages(t * bias.vd, t * bias.vg, t * bias.vs, t * bias.vb));
  ASSERT_EQ(x.dev.b.load(RUN_DCOP | INIT_SMALLSIG), OK);
}

Entries acAt(B4Device& x, double omega) {
  EXPECT_EQ(x.dev.b.acLoad(omega), OK);
  return complexStamps(x);
}

Entries pzAt(B4Device& x, cplx s) {
  MATclearComplex(x.dev.b.circuit()->matrix);
  EXPECT_EQ(BSIM4pzLoad(x.dev.mod, x.dev.b.circuit(), &s), OK);
  return complexStamps(x);
}

TEST(Bsim4SmallSignal, PoleZeroAtJOmegaIsTheAcStampEntryByEntry) {
  // Both keep the unused charge node of a quasi-static device regular with a
  // unit diagonal (the pole-zero routine by itself would leave its row
  // empty and the matrix singular), so the two agree everywhere.
  const double omega = 2 * M_PI * 3e9;
  const std::vector<Bias> table = {biases()[1], biases()[2], biases()[3], biases()[5]};
  for (int type : {1, -1}) {
    for (const Mode& mode : modes()) {
      for (const Bias& bias : table) {
        SCOPED_TRACE(testing::Message() << (type > 0 ? "nmos " : "pmos ") << mode.name << ", " << bias.name);
        B4Device x(type);
        apply(x, mode);
        ASSERT_EQ(x.dev.prepare(), OK);
        ASSERT_NO_FATAL_FAILURE(smallSignalAt(x, bias));
        const Entries ac = acAt(x, omega);
        const Entries pz = pzAt(x, cplx(0.0, omega));
        const int q = x.inst()->chargeNode;
        if (q != 0) { EXPECT_EQ(pz.at({q, q}), cplx(1.0, 0.0)); }
        double scale = 0.0;
        for (const auto& [rc, y] : ac) scale = std::max(scale, std::abs(y));
        ASSERT_GT(scale, 0.0);
        for (const auto& [rc, y] : ac) {
          EXPECT_NEAR(std::abs(y - pz.at(rc)), 0.0, 1e-12 * scale) << rc.first << "," << rc.second;
        }
      }
    }
  }
}

TEST(Bsim4SmallSignal, MultiplierScalesEveryEntryButTheDummy) {
  const double omega = 2 * M_PI * 1e9;
  Entries one, three;
  int q = 0;
  for (double m : {1.0, 3.0}) {
    B4Device x;
    apply(x, modes().back());  // every network and the charge node
    x.set("m", m);
    ASSERT_EQ(x.dev.prepare(), OK);
    ASSERT_NO_FATAL_FAILURE(smallSignalAt(x, biases()[2]));
    (m == 1.0 ? one : three) = acAt(x, omega);
    q = x.inst()->chargeNode;
  }
  ASSERT_NE(q, 0);
  for (const auto& [rc, y] : one) {
    const cplx dummy = rc.first == q && rc.second == q ? cplx(1.0, 0.0) : cplx(0.0, 0.0);
    EXPECT_NEAR(std::abs(three.at(rc) - dummy - 3.0 * (y - dummy)), 0.0, 1e-12 * std::abs(y) + 1e-18);
  }
}

TEST(Bsim4SmallSignal, NonQuasiStaticChannelRespondsThroughItsRelaxationTime) {
  // With acnqsmod the channel's part of each intrinsic drain and source
  // entry is the quasi-static one over 1 + j omega tau; the overlap
  // capacitances outside the channel stay as they are. At omega = 0 the two
  // forms agree.
  for (const Bias& bias : {biases()[1], biases()[2], biases()[3]}) {
    SCOPED_TRACE(bias.name);
    B4Device qs, nqs;
    nqs.set("acnqsmod", 1);
    ASSERT_EQ(qs.dev.prepare(), OK);
    ASSERT_EQ(nqs.dev.prepare(), OK);
    ASSERT_NO_FATAL_FAILURE(smallSignalAt(qs, bias));
    ASSERT_NO_FATAL_FAILURE(smallSignalAt(nqs, bias));
    const BSIM4instance* h = nqs.inst();
    ASSERT_GT(h->taunet, 0.0);
    const Entries dc0 = acAt(qs, 0.0), dc1 = acAt(nqs, 0.0);
    for (const auto& [rc, y] : dc0) EXPECT_NEAR(std::abs(dc1.at(rc) - y), 0.0, 1e-12 * std::abs(y) + 1e-18);
    for (double wt : {0.3, 1.0, 4.0}) {
      const double omega = wt / h->taunet;
      const Entries a = acAt(qs, omega), b = acAt(nqs, omega);
      const int dp = h->drainNodePrime, sp = h->sourceNodePrime, gp = h->gateNodePrime;
      // The overlap of each entry: the gate column carries -cgdo (drain
      // row) or -cgso (source row); the drain and source columns their
      // overlap and junction capacitances.
      const cplx jw(0.0, omega);
      const struct {
        int row, col;
        cplx outside;
      } cases[] = {{dp, gp, -jw * h->cgdo}, {sp, gp, -jw * h->cgso}, {dp, sp, 0.0}, {sp, dp, 0.0}};
      for (const auto& c : cases) {
        const cplx channel = a.at({c.row, c.col}) - c.outside;
        const cplx expected = channel / cplx(1.0, wt) + c.outside;
        EXPECT_NEAR(std::abs(b.at({c.row, c.col}) - expected), 0.0, 1e-9 * std::abs(channel))
            << wt << " " << c.row << "," << c.col;
      }
    }
  }
}

}  // namespace

namespace {

TEST(Bsim4Noise, EverySourceHasTheDensityOfItsFormulaForEachThermalAndFlickerModel) {
  constexpr double kQ = 1.6021918e-19, kK = 1.3806226e-23;
  const double f = 2.5e4;
  for (int tnoimod : {0, 1}) {
    for (int fnoimod : {0, 1}) {
      for (double m : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "tnoimod " << tnoimod << " fnoimod " << fnoimod << " m " << m);
        B4Device x;
        for (const auto& [k, v] : std::map<std::string, double>{{"tnoimod", tnoimod},
                                                                {"fnoimod", fnoimod},
                                                                {"rgatemod", 1},
                                                                {"rshg", 5},
                                                                {"rbodymod", 1},
                                                                {"rsh", 20},
                                                                {"nrs", 1},
                                                                {"nrd", 2},
                                                                {"igcmod", 1},
                                                                {"igbmod", 1},
                                                                {"dlcig", 2e-8},
                                                                {"toxe", 1.4e-9},
                                                                {"kf", 1e-26},
                                                                {"af", 1.2},
                                                                {"ef", 0.9},
                                                                {"tnoia", 2e6},
                                                                {"tnoib", 3e6},
                                                                {"ntnoi", 1.3},
                                                                {"m", m}}) {
          x.set(k, v);
        }
        ASSERT_EQ(x.dev.prepare(), OK);
        const Bias bias{"saturation", 1.0, 0.9, 0.0, -0.3};
        x.loadAt(x.voltages(bias.vd, bias.vg, bias.vs, bias.vb));
        EngineCircuit* c = x.dev.b.circuit();
        const BSIM4instance* h = x.inst();
        const BSIM4model* md = x.model();
        const BSIM4SizeDependParam* p = h->pParam;
        // An adjoint solution with a distinct value at every node.
        const int n = x.dev.size();
        for (int i = 0; i <= n; ++i) c->rhs[i] = 0.1 * i - 0.3, c->irhs[i] = 0.02 * (n - i);
        c->rhs[0] = c->irhs[0] = 0.0;
        const auto gain = [c](int a, int b) {
          const double dr = c->rhs[a] - c->rhs[b], di = c->irhs[a] - c->irhs[b];
          return dr * dr + di * di;
        };
        const double T = c->temperature;
        const auto thermal = [&](int a, int b, double g) { return 4 * kK * T * g * gain(a, b); };
        const auto shot = [&](int a, int b, double i) { return 2 * kQ * std::fabs(i) * gain(a, b); };

        std::vector<double> values(14, 0.0);
        NoiseRecord data{};
        data.frequency = f;
        data.summaryFlag = 1;
        data.outputValues = values.data();
        data.outputCount = 14;
        double total = 0.0;
        ASSERT_EQ(BSIM4noise(NOISE_DENSITY, NOISE_CALCULATE, x.dev.mod, c, &data, &total), OK);

        const int D = x.dev.d, G = x.dev.g, S = x.dev.s, B = x.dev.bulk;
        const int DP = h->drainNodePrime, SP = h->sourceNodePrime, GP = h->gateNodePrime, BP = h->bulkNodePrime;
        const int DB = h->drainBodyNode, SB = h->sourceBodyNode;
        ASSERT_NE(DP, D);
        ASSERT_NE(GP, G);
        double gdpr = m * h->drainConductance, gspr = m * h->sourceConductance, channel;
        const double leff = p->leff, vds = c->states[0][h->stateOffset + B4_S_VDS];
        if (tnoimod == 0) {
          const double T0 = m * h->ueff * std::fabs(h->qinv);
          channel = md->ntnoi * T0 / (T0 / (m * h->grdsw) + leff * leff);
        } else {
          const double r = h->Vgsteff / h->EsatL;
          const double beta = 0.577 * (1 + r * r * md->tnoia * leff), theta = 0.37 * (1 + r * r * md->tnoib * leff);
          ASSERT_GT(vds, 0.0);
          gspr *= 1 + theta * theta * gspr / (h->IdovVds * m);
          const double gsum = h->gm + h->gmbs + h->gds;
          const double t1 = beta * (h->gm + h->gmbs) + h->gds;
          channel = m * (t1 * t1 - theta * theta * gsum * gsum) / h->IdovVds;
        }
        double flicker = gain(DP, SP);
        if (fnoimod == 0) {
          flicker *= md->kf * std::pow(m * std::fabs(h->cd), md->af) / (std::pow(f, md->ef) * leff * leff * md->coxe);
        } else {
          // The oxide-trap density with its velocity-saturated part.
          const double cd = m * std::fabs(h->cd), esat = 2 * p->vsattemp / h->ueff;
          const double delClm = p->litl * std::log(((vds - h->Vdseff) / p->litl + md->em) / esat);
          const double ef = std::pow(f, md->ef);
          const double n0 = md->coxe * h->Vgsteff / kQ;
          const double nl = md->coxe * h->Vgsteff * (1 - h->AbovVgst2Vtm * h->Vdseff) / kQ;
          const double ns = h->nstar;
          const double ssi =
              3.5440838440603305e-61 * cd * T * h->ueff / (1e10 * ef * h->Abulk * md->coxe * leff * leff) *
                  (md->noia * std::log((n0 + ns) / (nl + ns)) + md->noib * (n0 - nl) +
                   0.5 * md->noic * (n0 * n0 - nl * nl)) +
              kK * T * cd * cd / (1e10 * ef * leff * leff * p->weff * m) * delClm *
                  (md->noia + md->noib * nl + md->noic * nl * nl) / ((nl + ns) * (nl + ns));
          const double swi = md->noia * kK * T / (p->weff * leff * ef * 1e10 * ns * ns * m) * cd * cd;
          flicker *= ssi * swi / (ssi + swi);
        }
        const double expected[13] = {thermal(DP, D, gdpr),
                                     thermal(SP, S, gspr),
                                     thermal(GP, G, m * h->grgeltd),
                                     thermal(BP, SB, m * h->grbps),
                                     thermal(BP, DB, m * h->grbpd),
                                     thermal(BP, B, m * h->grbpb),
                                     thermal(B, SB, m * h->grbsb),
                                     thermal(B, DB, m * h->grbdb),
                                     thermal(DP, SP, channel),
                                     flicker,
                                     shot(GP, SP, m * (h->Igs + h->Igcs)),
                                     shot(GP, DP, m * (h->Igd + h->Igcd)),
                                     shot(GP, BP, m * h->Igb)};
        double sum = 0.0;
        for (int i = 0; i < 13; ++i) {
          EXPECT_GT(expected[i], 0.0) << i;
          EXPECT_NEAR(values[static_cast<std::size_t>(i)], expected[i], 1e-9 * expected[i]) << i;
          sum += expected[i];
        }
        EXPECT_NEAR(values[13], sum, 1e-9 * sum);
        EXPECT_NEAR(total, sum, 1e-9 * sum);
      }
    }
  }
}

}  // namespace

namespace {

TEST(Bsim4Trunc, TheStepFollowsTheChargesOfTheModesInForce) {
  // A charge history with curvature in one slot at a time: the step is
  // limited exactly when the slot is one the instance's modes integrate.
  struct Slot {
    int slot;
    const char* mode;  // the mode that brings it in, null for always
  };
  const Slot slots[] = {{B4_S_QB, nullptr},        {B4_S_QG, nullptr},         {B4_S_QD, nullptr},
                        {B4_S_QCDUMP, "trnqsmod"}, {B4_S_QBS, "rbodymod"},     {B4_S_QBD, "rbodymod"},
                        {B4_S_QGMID, "rgatemod"},  {B4_S_QCHEQ, "never"},      {B4_S_QS, "never"}};
  for (bool on : {false, true}) {
    B4Device x;
    if (on) {
      x.set("trnqsmod", 1);
      x.set("rbodymod", 1);
      x.set("rgatemod", 3);
      x.set("rshg", 5);
    }
    ASSERT_EQ(x.dev.prepare(), OK);
    EngineCircuit* c = x.dev.b.circuit();
    c->method = METHOD_TRAPEZOIDAL;
    c->order = 1;
    c->step = 1e-12;
    for (double& h : c->stepHistory) h = 1e-12;
    const auto limitWith = [&](int slot) {
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < c->stateCount; ++i) c->states[k][i] = 0.0;
      }
      if (slot >= 0) c->states[0][x.inst()->stateOffset + slot] = c->states[2][x.inst()->stateOffset + slot] = 1e-13;
      double limit = std::numeric_limits<double>::infinity();
      EXPECT_EQ(BSIM4trunc(x.dev.mod, c, &limit), OK);
      return limit;
    };
    const double flat = limitWith(-1);  // the limit of the tolerances alone
    for (const Slot& s : slots) {
      SCOPED_TRACE(testing::Message() << (on ? "all modes " : "no modes ") << s.slot);
      const bool limited = s.mode == nullptr || (on && std::string(s.mode) != "never");
      EXPECT_EQ(limitWith(s.slot) < 1e-3 * flat, limited);
    }
  }
}

}  // namespace

namespace {

TEST(Bsim4Charges, JunctionChargeHasItsClosedFormOnBothSidesOfZeroBias) {
  // The source junction's charge and capacitance at reverse, zero and
  // forward bias against the depletion and linearised forms, with a grading
  // coefficient of exactly 0.5 on the bottom and others on the sidewalls.
  B4Device x;
  for (const auto& [k, v] : std::map<std::string, double>{{"as", 2e-12}, {"ps", 6e-6}, {"mjs", 0.5},
                                                          {"mjsws", 0.33}, {"mjswgs", 0.4}, {"cjswgs", 3e-10}}) {
    x.set(k, v);
  }
  ASSERT_EQ(x.dev.prepare(), OK);
  const BSIM4model* md = x.model();
  const BSIM4instance* h = x.inst();
  const double cz[3] = {md->SunitAreaTempJctCap * h->Aseff, md->SunitLengthSidewallTempJctCap * h->Pseff,
                        md->SunitLengthGateSidewallTempJctCap * h->pParam->weffCJ * h->nf};
  const double phi[3] = {md->PhiBS, md->PhiBSWS, md->PhiBSWGS};
  const double mj[3] = {0.5, 0.33, 0.4};
  for (double c : cz) ASSERT_GT(c, 0.0);
  for (double vbs : {-0.7, 0.0, 0.3}) {
    SCOPED_TRACE(vbs);
    // Source, bulk and drain at fixed voltages: the source junction at vbs.
    x.dev.bias({0.0, 0.0, -vbs, 0.0}, RUN_DCOP | INIT_FLOAT);
    ASSERT_EQ(x.dev.b.load(RUN_DCOP | INIT_SMALLSIG), OK);
    const double q = x.dev.b.circuit()->states[0][h->stateOffset + B4_S_QBS];
    double eq = 0.0, ec = 0.0;
    for (int k = 0; k < 3; ++k) {
      if (vbs < 0.0) {
        const double arg = 1.0 - vbs / phi[k];
        eq += phi[k] * cz[k] * (1.0 - std::pow(arg, 1.0 - mj[k])) / (1.0 - mj[k]);
        ec += cz[k] * std::pow(arg, -mj[k]);
      } else {
        eq += vbs * cz[k] * (1.0 + 0.5 * mj[k] * vbs / phi[k]);
        ec += cz[k] * (1.0 + mj[k] * vbs / phi[k]);
      }
    }
    EXPECT_NEAR(q, eq, 1e-12 * std::fabs(eq) + 1e-30);
    EXPECT_NEAR(h->capbs, ec, 1e-12 * ec);
    if (vbs == 0.0) { EXPECT_EQ(q, 0.0); }
  }
}

}  // namespace
