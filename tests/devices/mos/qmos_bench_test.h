// Helpers shared by the BSIM1 and BSIM2 tests: a model's process values and
// an instance's geometry, one prepared instance whose evaluation the tests
// call directly, derivatives of an evaluation's own current and charges by
// finite differences, the stamps of one device with its four terminals
// forced, and the comparison of the pole-zero stamps at s = j omega with the
// AC stamps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devices/general/vsrc/vsrcdefs.h"
#include "devices/mos/common/qmosdefs.h"
#include "kernel/errors.h"
#include "tests/devices/general/junction_bench_test.h"
#include "tests/devices/general/linear_bench_test.h"

namespace qmos_test {

// Model parameter ids and values, set in their order.
using Process = std::vector<std::pair<int, double>>;

inline void applyProcess(lin::Bench& b, ModelRecord* model, const Process& process) {
  for (const auto& [id, value] : process) ASSERT_EQ(b.setModel(model, id, value), OK) << id;
}

// Width w and length l, with 5 um of diffusion beyond the gate on each side.
inline void applyGeometry(lin::Bench& b, InstanceRecord* m, double w, double l) {
  ASSERT_EQ(b.set(m, QMOS_W, w), OK);
  ASSERT_EQ(b.set(m, QMOS_L, l), OK);
  ASSERT_EQ(b.set(m, QMOS_AD, w * 5e-6), OK);
  ASSERT_EQ(b.set(m, QMOS_AS, w * 5e-6), OK);
  ASSERT_EQ(b.set(m, QMOS_PD, 2 * w + 10e-6), OK);
  ASSERT_EQ(b.set(m, QMOS_PS, 2 * w + 10e-6), OK);
}

// One prepared instance of a type (10 by 2 um, drain and gate tied, source
// and bulk grounded) whose evaluation `Evaluate` the tests call directly,
// as a transient run would.
template <class Instance, class Model, auto Evaluate>
struct Device {
  Device(const char* type, const Process& process) {
    const int d = b.node("d");
    m = b.add(type, "m1", {d, d, 0, 0}, "mmod");
    model = b.model(type, "mmod");
    applyProcess(b, model, process);
    applyGeometry(b, m, 10e-6, 2e-6);
    EXPECT_EQ(b.prepare(), OK);
    b.circuit()->mode = RUN_TRAN;
  }
  QMOSeval operator()(double vgs, double vds, double vbs) {
    QMOSeval e{};
    Evaluate(vds, vbs, vgs, static_cast<Instance*>(m), static_cast<Model*>(model), &e, b.circuit());
    return e;
  }
  lin::Bench b;
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
};

// One evaluation at (vgs, vds, vbs), forward orientation.
using Eval = std::function<QMOSeval(double vgs, double vds, double vbs)>;

// gm, gds, gmbs against differences of the current and the nine capacitance
// coefficients against differences of the three charges (cXsb is the
// derivative against the source voltage with gate, drain and bulk held, so
// -(d/dvgs + d/dvds + d/dvbs)). At vds = 0 the drain differences are taken
// on the forward side only. `grel` and `crel` are relative tolerances; the
// absolute floors are `gabs` (siemens) and `cabs` (farads).
inline void expectDerivatives(const Eval& f, double vgs, double vds, double vbs, double grel, double gabs,
                              double crel, double cabs) {
  const QMOSeval e = f(vgs, vds, vbs);
  const double h = 1e-6;
  const bool oneSided = vds < h;
  const auto partials = [&](const std::function<double(const QMOSeval&)>& pick) {
    const double dg = (pick(f(vgs + h, vds, vbs)) - pick(f(vgs - h, vds, vbs))) / (2 * h);
    const double dd = oneSided ? (pick(f(vgs, vds + h, vbs)) - pick(e)) / h
                               : (pick(f(vgs, vds + h, vbs)) - pick(f(vgs, vds - h, vbs))) / (2 * h);
    const double db = (pick(f(vgs, vds, vbs + h)) - pick(f(vgs, vds, vbs - h))) / (2 * h);
    return std::vector<double>{dg, dd, db};
  };
  const auto near = [](double analytic, double difference, double rel, double abs, const char* what) {
    EXPECT_NEAR(analytic, difference, rel * std::max(std::fabs(analytic), std::fabs(difference)) + abs) << what;
  };
  const std::vector<double> di = partials([](const QMOSeval& x) { return x.cdrain; });
  near(e.gm, di[0], grel, gabs, "gm");
  near(e.gds, di[1], grel, gabs, "gds");
  near(e.gmbs, di[2], grel, gabs, "gmbs");
  const std::vector<double> g = partials([](const QMOSeval& x) { return x.qg; });
  const std::vector<double> b = partials([](const QMOSeval& x) { return x.qb; });
  const std::vector<double> d = partials([](const QMOSeval& x) { return x.qd; });
  near(e.cggb, g[0], crel, cabs, "cggb");
  near(e.cgdb, g[1], crel, cabs, "cgdb");
  near(e.cgsb, -(g[0] + g[1] + g[2]), crel, cabs, "cgsb");
  near(e.cbgb, b[0], crel, cabs, "cbgb");
  near(e.cbdb, b[1], crel, cabs, "cbdb");
  near(e.cbsb, -(b[0] + b[1] + b[2]), crel, cabs, "cbsb");
  near(e.cdgb, d[0], crel, cabs, "cdgb");
  near(e.cddb, d[1], crel, cabs, "cddb");
  near(e.cdsb, -(d[0] + d[1] + d[2]), crel, cabs, "cdsb");
}

// Node-to-node stamps, keyed by (row, column) equation numbers.
using Stamps = std::map<std::pair<int, int>, std::complex<double>>;

// A device of `type` (a BSIM model name) with its drain, gate, source and
// bulk nodes held by sources at the given voltages; `turned` binds the
// device's drain to the source node and its source to the drain node.
struct Forced4 {
  Forced4(const char* type, int nmosFlag, int pmosFlag, int polarity, double vd, double vg, double vs, double vb,
          bool turned) {
    const int nodes[4] = {b.node("d"), b.node("g"), b.node("s"), b.node("b")};
    const double volts[4] = {vd, vg, vs, vb};
    for (int i = 0; i < 4; ++i) {
      n[i] = nodes[i];
      InstanceRecord* v = b.add("Vsource", "v" + std::to_string(i), {nodes[i], 0});
      EXPECT_EQ(b.set(v, VSRC_DC, volts[i]), OK);
    }
    m = b.add(type, "m1", {turned ? n[2] : n[0], n[1], turned ? n[0] : n[2], n[3]}, "mmod");
    model = b.model(type, "mmod");
    ParamValue pv;
    pv.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, polarity > 0 ? nmosFlag : pmosFlag, &pv), OK);
  }
  // Operating point with tight tolerances, then the small-signal load.
  int solve() {
    if (const int rc = b.prepare()) return rc;
    junction_test::tighten(b);
    if (const int rc = junction_test::operatingPoint(b)) return rc;
    return junction_test::smallSignalLoad(b);
  }
  // The AC stamps at omega among the four terminal nodes.
  Stamps acStamps(double omega) {
    EXPECT_EQ(b.acLoad(omega), OK);
    Stamps s;
    for (int r : n) {
      for (int c : n) s[{r, c}] = {b.at(r, c), b.atImag(r, c)};
    }
    return s;
  }
  lin::Bench b;
  int n[4] = {};
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
};

// Every AC stamp of the device's 22 elements equals its pole-zero stamp at
// s = j omega. (Called after solve(), whose last load is the small-signal
// one: that load only stores, so the device's elements are still clear.)
inline void expectPoleZeroMatchesAc(Forced4& f, double omega) {
  auto* here = static_cast<QMOSinstance*>(f.m);
  for (const double* slot : here->el) {
    EXPECT_EQ(slot[0], 0.0);
    EXPECT_EQ(slot[1], 0.0);
  }
  ASSERT_EQ(f.b.acLoad(omega), OK);
  std::vector<std::complex<double>> ac;
  for (double* slot : here->el) ac.emplace_back(slot[0], slot[1]);
  bool capacitive = false;
  for (const auto& v : ac) capacitive = capacitive || v.imag() != 0.0;
  EXPECT_TRUE(capacitive);
  for (double* slot : here->el) slot[0] = slot[1] = 0.0;
  const std::complex<double> s(0.0, omega);
  ASSERT_EQ(CKTpzLoadPass(f.b.circuit(), &s), OK);
  for (std::size_t i = 0; i < ac.size(); ++i) {
    EXPECT_NEAR(here->el[i][0], ac[i].real(), std::fabs(ac[i].real()) * 1e-12 + 1e-20) << i;
    EXPECT_NEAR(here->el[i][1], ac[i].imag(), std::fabs(ac[i].imag()) * 1e-12 + 1e-20) << i;
  }
}

// The capacitive stamps conserve charge (every column of the four terminal
// rows sums to zero) and depend on voltage differences only (every row sums
// to zero); so do the conductances.
inline void expectConserving(const Stamps& s, const int (&n)[4]) {
  double scale = 0, gscale = 0;
  for (const auto& [k, v] : s) {
    scale = std::max(scale, std::fabs(v.imag()));
    gscale = std::max(gscale, std::fabs(v.real()));
  }
  EXPECT_GT(scale, 0.0);
  for (int i = 0; i < 4; ++i) {
    std::complex<double> row = 0, column = 0;
    for (int j = 0; j < 4; ++j) {
      row += s.at({n[i], n[j]});
      column += s.at({n[j], n[i]});
    }
    EXPECT_NEAR(row.imag(), 0.0, 1e-9 * scale) << "row " << i;
    EXPECT_NEAR(column.imag(), 0.0, 1e-9 * scale) << "column " << i;
    EXPECT_NEAR(row.real(), 0.0, 1e-9 * gscale) << "row " << i;
    EXPECT_NEAR(column.real(), 0.0, 1e-9 * gscale) << "column " << i;
  }
}


// A device with drain and source exchanged by its bias (vds < 0) stamps
// exactly what the same device turned around stamps at the same node
// voltages, for both channel types: conductances and the whole capacitance
// matrix, each conserving charge. `prepare` sets the process and geometry;
// askVds is the instance's vds answer.
inline void expectReverseModeStampsTheTurnedAroundDevice(const char* device, int nmosId, int pmosId, int askVds,
                                                         const std::function<void(Forced4&)>& prepare) {
  for (const int polarity : {1, -1}) {
    SCOPED_TRACE(polarity);
    const double p = polarity;
    Stamps forward, reversed;
    for (const bool turned : {false, true}) {
      Forced4 f(device, nmosId, pmosId, polarity, p * 0.2, p * 2.5, p * 1.5, p * -0.5, turned);
      prepare(f);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_EQ(f.solve(), OK);
      double vds = 0;
      ASSERT_EQ(f.b.ask(f.m, askVds, &vds), OK);
      EXPECT_EQ(vds < 0, !turned);
      (turned ? forward : reversed) = f.acStamps(2 * M_PI * 1e8);
      expectConserving(turned ? forward : reversed, f.n);
    }
    for (const auto& [key, v] : forward) {
      const std::complex<double> r = reversed.at(key);
      EXPECT_NEAR(r.real(), v.real(), 1e-9 * std::fabs(v.real()) + 1e-18) << key.first << "," << key.second;
      EXPECT_NEAR(r.imag(), v.imag(), 1e-9 * std::fabs(v.imag()) + 1e-18) << key.first << "," << key.second;
    }
  }
}

}  // namespace qmos_test
