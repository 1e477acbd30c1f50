// The BSIM3 DC load: the stamped conductances against central differences of
// the device's own terminal currents over a table of biases and model
// options, KCL of the stamps, the multiplier, the pmos mirror, the two levels,
// a long-channel current from its closed form, the initial bias and the
// convergence test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "tests/devices/bsim_harness_test.h"

namespace {

using Bias = std::array<double, 4>;  // V(d), V(g), V(s), V(b)

// A device of one level and type with l = 1u, w = 10u, source/drain areas,
// and extra model parameters (id, value).
struct Made {
  explicit Made(const char* level = "BSIM3v3.2.4", int type = 1, std::vector<std::pair<int, double>> params = {},
                double m = 1.0)
      : dev(level) {
    dev.flag(type > 0 ? B3_MOD_NMOS : B3_MOD_PMOS, 1);
    for (const auto& [id, v] : params) {
      if (id == 103 || id == 101) {  // integer selectors
        ParamValue pv;
        pv.iValue = static_cast<int>(v);
        EXPECT_EQ(CKTsetModelParam(dev.b.circuit(), dev.mod, id, &pv), OK);
      } else {
        EXPECT_EQ(dev.model(id, v), OK) << id;
      }
    }
    dev.instance(B3_L, 1e-6);
    dev.instance(B3_W, 1e-5);
    dev.instance(B3_AD, 2e-11);
    dev.instance(B3_AS, 2e-11);
    dev.instance(B3_PD, 2.4e-5);
    dev.instance(B3_PS, 2.4e-5);
    if (m != 1.0) dev.instance(B3_M, m);
    EXPECT_EQ(dev.prepare(), OK) << dev.cap.out;
  }
  BSIM3instance* h() { return static_cast<BSIM3instance*>(dev.inst); }
  // Internal node voltages: the drain 1% and the source 0.5% of the way in.
  std::map<int, double> internal(const Bias& v) {
    std::map<int, double> out;
    if (h()->dNodePrime != dev.d) out[h()->dNodePrime] = v[0] + 0.01 * (v[2] - v[0]);
    if (h()->sNodePrime != dev.s) out[h()->sNodePrime] = v[2] + 0.005 * (v[0] - v[2]);
    return out;
  }
  bsimh::Device dev;
};

// Every node voltage of the bias (terminals, then internal nodes).
std::map<int, double> voltages(Made& x, const Bias& v) {
  std::map<int, double> all = x.internal(v);
  all[x.dev.d] = v[0];
  all[x.dev.g] = v[1];
  all[x.dev.s] = v[2];
  all[x.dev.bulk] = v[3];
  return all;
}

void loadAt(Made& x, const std::map<int, double>& volts) {
  const Bias v{volts.at(x.dev.d), volts.at(x.dev.g), volts.at(x.dev.s), volts.at(x.dev.bulk)};
  std::map<int, double> internal;
  for (const auto& [eq, value] : volts) {
    if (eq != x.dev.d && eq != x.dev.g && eq != x.dev.s && eq != x.dev.bulk) internal[eq] = value;
  }
  ASSERT_EQ(x.dev.bias(v, RUN_DCOP | INIT_FLOAT, 60, internal), OK);
}

// Compares every matrix entry with the central difference of the device's
// own currents and checks that the stamps' columns and right-hand side sum
// to zero.
void expectJacobianMatchesDifferences(Made& x, const Bias& v, const std::string& what) {
  SCOPED_TRACE(what);
  const std::map<int, double> base = voltages(x, v);
  loadAt(x, base);
  const auto G = x.dev.stamps();
  const int n = x.dev.size();
  double scale = 1e-15;
  for (const auto& [rc, g] : G) scale = std::max(scale, std::fabs(g));
  for (const auto& [col, v0] : base) {
    const double h = 1e-6;
    auto up = base, down = base;
    up[col] += h;
    down[col] -= h;
    loadAt(x, up);
    const auto iu = x.dev.currents();
    loadAt(x, down);
    const auto id = x.dev.currents();
    double sum = 0.0;
    for (int row = 1; row <= n; ++row) {
      const double numeric = (iu[static_cast<std::size_t>(row)] - id[static_cast<std::size_t>(row)]) / (2 * h);
      const auto it = G.find({row, col});
      const double analytic = it != G.end() ? it->second : 0.0;
      EXPECT_NEAR(analytic, numeric, 2e-5 * scale + 1e-6 * std::fabs(numeric)) << "row " << row << " col " << col;
      sum += analytic;
    }
    EXPECT_NEAR(sum, 0.0, 1e-12 * scale) << "column " << col;
  }
  loadAt(x, base);
  double rhsSum = 0.0;
  for (int row = 1; row <= n; ++row) rhsSum += x.dev.b.rhs(row);
  EXPECT_NEAR(rhsSum, 0.0, 1e-12 * scale);
}

struct Option {
  const char* name;
  std::vector<std::pair<int, double>> params;
};

// 656 rsh, 157 rdsw, 179 prwg, 180 prwb, 174 alpha0, 175 beta0, 120 ngate,
// 103 mobmod, 114 a1, 115 a2, 168 pvag, 198 ijth, 170 dwg, 171 dwb, 178
// pdiblcb, 116 keta, 182 ags, 161 eta0, 162 etab.
const Option kOptions[] = {
    {"defaults", {}},
    {"series and channel resistance, substrate current",
     {{656, 20.0}, {157, 300.0}, {179, 0.1}, {180, -0.05}, {174, 1e-4}, {175, 20.0}}},
    {"poly depletion, mobmod 2, a1 > 0, pvag", {{120, 5e19}, {103, 2}, {114, 0.2}, {115, 0.8}, {168, 0.5}}},
    {"mobmod 3, a1 < 0, width and body terms",
     {{103, 3}, {114, -0.1}, {115, 0.9}, {170, -1e-8}, {171, 1e-8}, {178, -0.1}, {116, -0.05}, {182, 0.1}}},
    {"ijth continuation", {{198, 1e-6}}},
};

struct Point {
  const char* name;
  Bias v;  // n-channel sense; the pmos sees it negated
};

// Away from vbs = 0, where the effective body bias is raised to vbs with its
// smooth derivative kept: the current has a kink there that a difference
// across it does not see as the stamps do.
const Point kPoints[] = {
    {"sub-threshold", {1.0, 0.3, 0.0, -0.05}},
    {"linear", {0.1, 2.5, 0.0, -0.05}},
    {"saturation", {2.5, 1.8, 0.0, -0.05}},
    {"reverse", {-1.2, 1.5, 0.0, -0.2}},
    {"body bias", {1.5, 2.0, 0.0, -1.5}},
    {"forward junction", {1.0, 2.0, 0.0, 0.6}},
    {"vds = 0", {0.0, 2.0, 0.0, -0.05}},
};

TEST(Bsim3Load, ConductancesMatchCentralDifferences) {
  for (int type : {1, -1}) {
    for (const Option& o : kOptions) {
      Made x("BSIM3v3.2.4", type, o.params);
      for (const Point& p : kPoints) {
        const Bias v{type * p.v[0], type * p.v[1], type * p.v[2], type * p.v[3]};
        expectJacobianMatchesDifferences(x, v, std::string(o.name) + " / " + p.name + (type > 0 ? " n" : " p"));
      }
    }
  }
}

std::vector<double> rhsOf(Made& x) {
  std::vector<double> r;
  for (int i = 1; i <= x.dev.size(); ++i) r.push_back(x.dev.b.rhs(i));
  return r;
}

TEST(Bsim3Load, MultiplierTwoDoublesEveryStampButNotTheOperatingPoint) {
  const std::vector<std::pair<int, double>> params = {{656, 20.0}, {174, 1e-4}};
  Made one("BSIM3v3.2.4", 1, params), two("BSIM3v3.2.4", 1, params, 2.0);
  const Bias v{2.0, 1.5, 0.0, -0.5};
  loadAt(one, voltages(one, v));
  loadAt(two, voltages(two, v));
  const auto a = one.dev.stamps(), b = two.dev.stamps();
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [rc, g] : a) EXPECT_DOUBLE_EQ(b.at(rc), 2 * g);
  const auto ra = rhsOf(one), rb = rhsOf(two);
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_DOUBLE_EQ(rb[i], 2 * ra[i]);
  EXPECT_EQ(one.h()->cd, two.h()->cd);
  EXPECT_DOUBLE_EQ(two.dev.ask(B3_GM), 2 * one.h()->gm);
}

TEST(Bsim3Load, PmosMirrorsNmosWithTheSameParameters) {
  // The type-dependent defaults given explicitly: vth0 in the device's own
  // sense, the mobility alike.
  const std::vector<std::pair<int, double>> common = {{153, 0.04}, {174, 1e-4}, {656, 10.0}};
  auto withVth = [&](double vth0) {
    auto p = common;
    p.push_back({146, vth0});
    return p;
  };
  Made n("BSIM3v3.2.4", 1, withVth(0.6)), p("BSIM3v3.2.4", -1, withVth(-0.6));
  for (const Point& pt : kPoints) {
    SCOPED_TRACE(pt.name);
    const Bias vn = pt.v;
    const Bias vp{-vn[0], -vn[1], -vn[2], -vn[3]};
    loadAt(n, voltages(n, vn));
    loadAt(p, voltages(p, vp));
    const auto gn = n.dev.stamps(), gp = p.dev.stamps();
    for (const auto& [rc, g] : gn) EXPECT_NEAR(gp.at(rc), g, 1e-12 * std::fabs(g) + 1e-20);
    const auto rn = rhsOf(n), rp = rhsOf(p);
    for (std::size_t i = 0; i < rn.size(); ++i) EXPECT_NEAR(rp[i], -rn[i], 1e-12 * std::fabs(rn[i]) + 1e-24);
    EXPECT_NEAR(p.dev.ask(B3_ID), -n.dev.ask(B3_ID), 1e-12 * std::fabs(n.dev.ask(B3_ID)));
  }
}

TEST(Bsim3Load, LevelsEightAndFortyNineAreIdentical) {
  Made a("BSIM3v3.2.4", 1, {{174, 1e-4}}), b("BSIM3v3.2.2", 1, {{174, 1e-4}});
  for (const Point& pt : kPoints) {
    loadAt(a, voltages(a, pt.v));
    loadAt(b, voltages(b, pt.v));
    EXPECT_EQ(a.dev.stamps(), b.dev.stamps()) << pt.name;
    EXPECT_EQ(rhsOf(a), rhsOf(b)) << pt.name;
  }
}

TEST(Bsim3Load, LongChannelLinearCurrentHasItsClosedForm) {
  // Mobility, bulk charge, series resistance, saturation velocity and output
  // resistance made ideal: Ids = beta Vgst (1 - Vds / (2 (Vgst + 2 vt))) Vds
  // with beta = u0 cox W / L, Vgst = Vgs - Vth well above threshold.
  const double u0 = 0.05, tox = 1e-8;
  Made x("BSIM3v3.2.4", 1,
         {{147, 0.0}, {149, 0.0}, {151, 0.0}, {113, 0.0}, {116, 0.0}, {172, 0.0}, {111, 1e9}, {112, 0.0},
          {153, u0}, {105, tox}, {156, 1e-7}, {163, 1e-6}, {164, 0.0}, {165, 0.0}, {166, 1e3}, {167, 1e-30},
          {135, 0.0}});
  const double vds = 0.05, vgs = 3.5;
  loadAt(x, voltages(x, {vds, vgs, 0.0, 0.0}));
  const double vth = x.h()->vth;
  const double vt = 8.617087e-5 * 300.15;
  const double vgst = vgs - vth;
  ASSERT_GT(vgst / (2 * (1 + 0.05) * vt), 34.0);  // strong inversion branch
  const double cox = 3.453133e-11 / tox;
  const double beta = u0 * cox * 1e-5 / 1e-6;
  const double expected = beta * vgst * (1 - vds / (2 * (vgst + 2 * vt))) * vds;
  EXPECT_NEAR(x.h()->cd, expected, 2e-4 * expected);
  EXPECT_NEAR(x.dev.ask(B3_CD), expected, 2e-4 * expected);
}

TEST(Bsim3Load, InitialJunctionBiasStartsAboveThreshold) {
  for (int type : {1, -1}) {
    Made x("BSIM3v3.2.4", type);
    x.dev.b.load(RUN_DCOP | INIT_JUNCTION);
    const double* s0 = x.dev.b.circuit()->states[0] + x.dev.inst->stateOffset;
    EXPECT_DOUBLE_EQ(s0[B3vgs], type * x.h()->pParam->vth0 + 0.1);
    EXPECT_DOUBLE_EQ(s0[B3vds], 0.1);
    EXPECT_DOUBLE_EQ(s0[B3vbs], 0.0);
    // A transient start from initial conditions keeps the zero bias.
    x.dev.b.load(RUN_TRANOP | RUN_UIC | INIT_JUNCTION);
    EXPECT_DOUBLE_EQ(s0[B3vgs], 0.0);
    EXPECT_DOUBLE_EQ(s0[B3vds], 0.0);
  }
}

TEST(Bsim3Load, OffDeviceCountsUnderJunctionButNotUnderFix) {
  Made x;
  x.dev.instance(B3_OFF, 1);
  ParamValue pv;
  pv.iValue = 1;
  ASSERT_EQ(CKTsetInstParam(x.dev.b.circuit(), x.dev.inst, B3_OFF, &pv, nullptr), OK);
  EngineCircuit* c = x.dev.b.circuit();
  c->nonConvergence = 0;
  x.dev.b.load(RUN_DCOP | INIT_FIX);
  EXPECT_EQ(c->nonConvergence, 0);
  x.dev.b.load(RUN_DCOP | INIT_JUNCTION);
  EXPECT_EQ(c->nonConvergence, 1);
}

TEST(Bsim3ConvTest, DrainFailsOnEqualityBulkOnlyWhenGreater) {
  Made x;
  EngineCircuit* c = x.dev.b.circuit();
  BSIM3instance* h = x.h();
  const auto run = [&](double gds, double gbds) {
    // A stored operating point with only these conductances; the solution
    // moves vds by exactly abstol.
    h->cd = h->ibd = h->ibs = h->isub = 0.0;
    h->gm = h->gmbs = h->gbd = h->gbs = h->gbgs = h->gbbs = 0.0;
    h->gds = gds;
    h->gbds = gbds;
    h->mode = 1;
    double* s0 = c->states[0] + h->stateOffset;
    for (int k = 0; k < B3numStates; ++k) s0[k] = 0.0;
    c->reltol = 0.0;
    c->abstol = 1.0 / 1024;
    for (int i = 0; i <= x.dev.size(); ++i) c->solution[i] = 0.0;
    c->solution[x.dev.d] = 1.0 / 1024;
    c->nonConvergence = 0;
    EXPECT_EQ(BSIM3convTest(x.dev.mod, c), OK);
    return c->nonConvergence;
  };
  EXPECT_EQ(run(2.0, -1.0), 1);  // drain difference equals its tolerance
  EXPECT_EQ(run(1.0, -1.0), 0);  // bulk difference equals its tolerance
  EXPECT_EQ(run(1.0, -2.0), 1);  // bulk difference above it
}

TEST(Bsim3Getic, FillsWhatWasNotGivenFromTheExternalNodes) {
  Made x("BSIM3v3.2.4", 1, {{656, 10.0}});
  ASSERT_EQ(x.dev.instance(B3_IC_VGS, 1.25), OK);
  EngineCircuit* c = x.dev.b.circuit();
  c->rhs[x.dev.d] = 3.0;
  c->rhs[x.dev.g] = 2.0;
  c->rhs[x.dev.s] = 0.5;
  c->rhs[x.dev.bulk] = -1.0;
  ASSERT_EQ(BSIM3getic(x.dev.mod, c), OK);
  EXPECT_EQ(x.h()->icVDS, 2.5);
  EXPECT_EQ(x.h()->icVGS, 1.25);
  EXPECT_EQ(x.h()->icVBS, -1.5);
  EXPECT_FALSE(x.h()->icVDSGiven);
}

}  // namespace

namespace {

TEST(Bsim3Load, PredictorExtrapolatesTheLastTwoPointsOrHoldsWithoutAStep) {
  Made x;
  EngineCircuit* c = x.dev.b.circuit();
  const int off = x.dev.inst->stateOffset;
  for (const auto& [previous, expected] : {std::pair{2.0, 1.1}, std::pair{0.0, 1.0}}) {
    double* s1 = c->states[1] + off;
    double* s2 = c->states[2] + off;
    s1[B3vgs] = 1.0, s2[B3vgs] = 0.8;
    s1[B3vds] = 0.5, s2[B3vds] = 0.5;
    s1[B3vbs] = 0.0, s2[B3vbs] = 0.0;
    c->step = 1.0;
    c->stepHistory[0] = 1.0;
    c->stepHistory[1] = previous;
    x.dev.b.load(RUN_DCSWEEP | INIT_PREDICT);
    EXPECT_DOUBLE_EQ(c->states[0][off + B3vgs], expected) << previous;
    EXPECT_DOUBLE_EQ(c->states[0][off + B3vds], 0.5);
    EXPECT_DOUBLE_EQ(c->states[0][off + B3vbd], -0.5);
  }
}

}  // namespace
