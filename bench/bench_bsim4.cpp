// BSIM4 load-routine timings, per device evaluation: one n-channel instance
// loaded over and over at a fixed bias in saturation, with the default modes
// and with every DC mode on (bias-dependent series resistance, the gate
// resistance network with a mid gate, the body resistance network, gate
// tunnelling to channel and body, GIDL/GISL, substrate current, two fingers);
// and a chain of 1,000 inverters (2,000 devices) with the default modes. The
// load routine is called directly (no matrix clearing, no solve), with bypass
// off, so the figure is the cost of one evaluation and its stamps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devices/bsim4/b4defs.h"
#include "devices/devlist.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/kit/stand_in.h"

namespace {

using Settings = std::vector<std::pair<const char*, double>>;

// Every DC mode on: model keywords, then instance keywords.
const Settings kAllModel = {{"rdsmod", 1},      {"rsh", 20},          {"igcmod", 1},        {"igbmod", 1},
                            {"toxe", 1.5e-9},   {"aigc", 1.36e-2},    {"bigc", 1.71e-3},    {"aigsd", 1.36e-2},
                            {"bigsd", 1.71e-3}, {"aigbacc", 1.36e-2}, {"bigbacc", 1.71e-3}, {"aigbinv", 1.1e-2},
                            {"bigbinv", 9.5e-4}, {"dlcig", 2e-8},     {"agidl", 1e-8},      {"alpha0", 1e-6},
                            {"rshg", 5}};
const Settings kAllInstance = {{"nf", 2}, {"nrs", 1}, {"nrd", 1}, {"rgatemod", 3}, {"rbodymod", 1}};

class Circuit {
 public:
  Circuit() {
    (void)DEVinstallBuiltins();
    (void)CKTinit(&circuit_);
    type_ = CKTdeviceIndex("BSIM4.2");
    (void)CKTaddModel(circuit_, type_, &nch_, names_.store("nch"));
    (void)CKTaddModel(circuit_, type_, &pch_, names_.store("pch"));
    ParamValue flag;
    flag.iValue = 1;
    (void)CKTsetModelParam(circuit_, pch_, B4_MOD_PMOS, &flag);
  }
  ~Circuit() {
    NIfree(circuit_);
    (void)CKTdelete(circuit_);
    names_.freeNodes();
  }
  Circuit(const Circuit&) = delete;
  Circuit& operator=(const Circuit&) = delete;

  static ParamValue value(double v) {
    ParamValue pv;
    pv.rValue = v;
    pv.iValue = std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;  // the selectors take small values
    return pv;
  }
  void modelSettings(const Settings& s) {
    const DeviceDescriptor* d = DEVices[type_];
    for (const auto& [key, v] : s) {
      for (int i = 0; i < d->modelParamCount; ++i) {
        if (std::strcmp(d->modelParams[i].keyword, key) != 0) continue;
        ParamValue pv = value(v);
        (void)CKTsetModelParam(circuit_, nch_, d->modelParams[i].id, &pv);
        break;
      }
    }
  }
  int node(const std::string& name) { return names_.addNode(circuit_, name); }
  InstanceRecord* device(const std::string& name, bool p, int d, int g, int s, int b, double w,
                         const Settings& extra = {}) {
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(circuit_, p ? pch_ : nch_, &in, names_.store(name));
    in->terminals[0] = d, in->terminals[1] = g, in->terminals[2] = s, in->terminals[3] = b;
    ParamValue pv = value(w);
    (void)CKTsetInstParam(circuit_, in, B4_W, &pv, nullptr);
    pv = value(0.2e-6);
    (void)CKTsetInstParam(circuit_, in, B4_L, &pv, nullptr);
    const DeviceDescriptor* dd = DEVices[type_];
    for (const auto& [key, v] : extra) {
      for (int i = 0; i < dd->instanceParamCount; ++i) {
        if (std::strcmp(dd->instanceParams[i].keyword, key) != 0) continue;
        pv = value(v);
        (void)CKTsetInstParam(circuit_, in, dd->instanceParams[i].id, &pv, nullptr);
        break;
      }
    }
    return in;
  }
  bool prepare() {
    if (CKTprepare(circuit_) != OK || CKTtempUpdate(circuit_) != OK) return false;
    circuit_->bypass = 0;
    circuit_->mode = RUN_DCOP | INIT_FLOAT;
    return true;
  }
  double* solution() { return circuit_->solution; }
  int load() { return DEVices[type_]->load(circuit_->models[type_], circuit_); }

 private:
  kit::StandIn names_;
  EngineCircuit* circuit_ = nullptr;
  ModelRecord* nch_ = nullptr;
  ModelRecord* pch_ = nullptr;
  int type_ = -1;
};

// One n-channel device in saturation, loaded once per iteration; internal
// nodes a few millivolts off their terminals.
void oneInstance(benchmark::State& state, bool allModes) {
  Circuit c;
  if (allModes) c.modelSettings(kAllModel);
  const int d = c.node("d"), g = c.node("g"), b = c.node("b");
  auto* h = static_cast<BSIM4instance*>(c.device("m1", false, d, g, 0, b, 2e-6, allModes ? kAllInstance : Settings{}));
  if (!c.prepare()) {
    state.SkipWithError("prepare failed");
    return;
  }
  double* v = c.solution();
  v[d] = 1.2, v[g] = 0.9, v[b] = -0.2;
  if (h->drainNodePrime != d) v[h->drainNodePrime] = 1.197;
  if (h->sourceNodePrime != 0) v[h->sourceNodePrime] = 0.002;
  if (h->gateNodePrime != g) v[h->gateNodePrime] = 0.89;
  if (h->gateNodeMid != g) v[h->gateNodeMid] = 0.895;
  if (h->bulkNodePrime != b) v[h->bulkNodePrime] = -0.199;
  if (h->drainBodyNode != b) v[h->drainBodyNode] = -0.202;
  if (h->sourceBodyNode != b) v[h->sourceBodyNode] = -0.1985;
  for (int i = 0; i < 40; ++i) (void)c.load();  // past the limiting
  for (auto _ : state) benchmark::DoNotOptimize(c.load());
  state.counters["ns_per_device"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                     benchmark::Counter::kInvert);
}

// 1,000 inverters in a chain, loaded as a whole once per iteration.
void chain(benchmark::State& state) {
  constexpr int kStages = 1000;
  constexpr double kSupply = 1.2;
  Circuit c;
  const int vdd = c.node("vdd");
  std::vector<int> nodes;
  for (int i = 0; i <= kStages; ++i) nodes.push_back(c.node("n" + std::to_string(i)));
  for (int i = 0; i < kStages; ++i) {
    const std::string k = std::to_string(i);
    c.device("mn" + k, false, nodes[i + 1], nodes[i], 0, 0, 1e-6);
    c.device("mp" + k, true, nodes[i + 1], nodes[i], vdd, vdd, 2e-6);
  }
  if (!c.prepare()) {
    state.SkipWithError("prepare failed");
    return;
  }
  c.solution()[vdd] = kSupply;
  for (int i = 0; i <= kStages; ++i) {
    // Alternating levels, a switching stretch in the middle.
    const bool high = i % 2 == 0;
    c.solution()[nodes[i]] = i > 480 && i < 520 ? kSupply / 2 : (high ? 0.02 : kSupply - 0.02);
  }
  for (int i = 0; i < 40; ++i) (void)c.load();
  for (auto _ : state) benchmark::DoNotOptimize(c.load());
  state.counters["ns_per_device"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kStages,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(oneInstance, BSIM4_default_modes, false);
BENCHMARK_CAPTURE(oneInstance, BSIM4_all_modes, true);
BENCHMARK(chain)->Name("chain/BSIM4_default_modes");

BENCHMARK_MAIN();
