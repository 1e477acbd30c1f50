// Test harness for the BSIM device modules: one four-terminal device on the
// built-in device list, driven by the kernel's own passes (setup, temperature,
// load) and the kernel's own limiting routines, with no sources around it.
//
//   bsimh::Device dev("BSIM3v3.2.4");
//   dev.model(B3_MOD_TOX, 1e-8);                 // model and instance parameters by id
//   ASSERT_EQ(dev.prepare(), OK);
//   dev.bias({1.0, 0.8, 0.0, 0.0});               // V(d), V(g), V(s), V(b); loads until the
//                                                 // limiting has reached the bias
//   auto st = dev.stamps();                       // (row, column) -> real part, every element
//   auto i = dev.currents();                      // linearised current into the device per equation
//
// The bias is written into the solution vector; the state vectors keep what
// the device stored, so repeated loads walk the limited voltages up to the
// bias. Row or column 0 (ground) is the kernel matrix's discard element and
// never shows in stamps(). Messages of the BSIM sink are captured in `cap`.
#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "devices/bsim_shared/messages.h"
#include "kernel/circuit.h"
#include "kernel/matrix.h"
#include "tests/devices/general/linear_bench_test.h"

namespace bsimh {

struct Device {
  explicit Device(const char* type, const char* modelName = "mod") {
    d = b.node("d");
    g = b.node("g");
    s = b.node("s");
    bulk = b.node("b");
    mod = b.model(type, modelName);
    inst = b.add(type, "m1", {d, g, s, bulk}, modelName);
  }
  int model(int id, double value) { return b.setModel(mod, id, value); }
  int flag(int id, int value) {
    ParamValue pv;
    pv.iValue = value;
    return CKTsetModelParam(b.circuit(), mod, id, &pv);
  }
  int instance(int id, double value) { return b.set(inst, id, value); }
  [[nodiscard]] int prepare() {
    const int rc = b.prepare();
    if (rc == OK) b.circuit()->bypass = 0;
    return rc;
  }
  int size() { return MATsize(b.circuit()->matrix); }

  // Writes the terminal voltages (and `internal` equation voltages) into the
  // solution and loads `repeats` times in `mode`; the last load's code.
  int bias(const std::array<double, 4>& v, int mode = RUN_DCOP | INIT_FLOAT, int repeats = 40,
           const std::map<int, double>& internal = {}) {
    EngineCircuit* c = b.circuit();
    const int n = size();
    for (int i = 0; i <= n; ++i) c->solution[i] = 0.0;
    c->solution[d] = v[0];
    c->solution[g] = v[1];
    c->solution[s] = v[2];
    c->solution[bulk] = v[3];
    for (const auto& [eq, value] : internal) c->solution[eq] = value;
    int rc = OK;
    for (int k = 0; k < repeats && rc == OK; ++k) rc = b.load(mode);
    return rc;
  }
  // Every element of the last load, by (row, column), ground excluded.
  std::map<std::pair<int, int>, double> stamps() {
    std::map<std::pair<int, int>, double> out;
    const int n = size();
    for (int r = 1; r <= n; ++r) {
      for (int col = 1; col <= n; ++col) {
        if (b.has(r, col)) out[{r, col}] = b.at(r, col);
      }
    }
    return out;
  }
  // The linearised current flowing from each equation's node into the device
  // at the present solution: sum_j G(k,j) V(j) - rhs(k); index 0 unused.
  std::vector<double> currents() {
    const int n = size();
    std::vector<double> i(static_cast<std::size_t>(n) + 1, 0.0);
    const double* v = b.circuit()->solution;
    for (int r = 1; r <= n; ++r) {
      double sum = -b.rhs(r);
      for (int col = 1; col <= n; ++col) sum += b.at(r, col) * v[col];
      i[static_cast<std::size_t>(r)] = sum;
    }
    return i;
  }
  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(inst, id, &out), OK) << id;
    return out;
  }

  BSIMcapture cap;  // declared first among the members that print
  lin::Bench b;
  int d = 0, g = 0, s = 0, bulk = 0;
  ModelRecord* mod = nullptr;
  InstanceRecord* inst = nullptr;
};

// Central difference of f at x with step h.
template <class F>
double slope(F&& f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2 * h);
}

}  // namespace bsimh
