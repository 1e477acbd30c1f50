// Load-routine timings of the MOSFET models, per device evaluation: one
// instance loaded over and over at a fixed bias, and a chain of 1,000
// inverters (2,000 devices) loaded at a bias where the stages sit at
// alternating levels with the middle ones switching. The load routine is
// called directly (no matrix clearing, no solve), with bypass off, so the
// figure is the cost of one evaluation and its stamps. Compared: the level 1
// MOSFET, BSIM2 and BSIM3.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "devices/bsim3/b3defs.h"
#include "devices/devlist.h"
#include "devices/mos/bsim2/bsim2defs.h"
#include "devices/mos/mos1/mos1defs.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/kit/stand_in.h"

namespace {

struct Level {
  const char* device;
  int pmosFlag;  // model parameter id of the "pmos" flag
};

constexpr Level kMos1{"Mos1", MOS1_MOD_PMOS};
constexpr Level kBsim2{"BSIM2", BSIM2_MOD_PMOS};
constexpr Level kBsim3{"BSIM3v3.2.4", B3_MOD_PMOS};

class Circuit {
 public:
  explicit Circuit(const Level& level) : level_(level) {
    (void)DEVinstallBuiltins();
    (void)CKTinit(&circuit_);
    type_ = CKTdeviceIndex(level.device);
    (void)CKTaddModel(circuit_, type_, &nch_, names_.store("nch"));
    (void)CKTaddModel(circuit_, type_, &pch_, names_.store("pch"));
    ParamValue flag;
    flag.iValue = 1;
    (void)CKTsetModelParam(circuit_, pch_, level.pmosFlag, &flag);
  }
  ~Circuit() {
    NIfree(circuit_);
    (void)CKTdelete(circuit_);
    names_.freeNodes();
  }
  Circuit(const Circuit&) = delete;
  Circuit& operator=(const Circuit&) = delete;

  int node(const std::string& name) { return names_.addNode(circuit_, name); }
  void device(const std::string& name, bool p, int d, int g, int s, int b, double w) {
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(circuit_, p ? pch_ : nch_, &in, names_.store(name));
    in->terminals[0] = d, in->terminals[1] = g, in->terminals[2] = s, in->terminals[3] = b;
    ParamValue pv;
    pv.rValue = w;
    (void)CKTsetInstParam(circuit_, in, 1, &pv, nullptr);
    pv.rValue = 1e-6;
    (void)CKTsetInstParam(circuit_, in, 2, &pv, nullptr);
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
  Level level_;
  kit::StandIn names_;
  EngineCircuit* circuit_ = nullptr;
  ModelRecord* nch_ = nullptr;
  ModelRecord* pch_ = nullptr;
  int type_ = -1;
};

// One n-channel device in saturation, loaded once per iteration.
void oneInstance(benchmark::State& state, const Level& level) {
  Circuit c(level);
  const int d = c.node("d"), g = c.node("g");
  c.device("m1", false, d, g, 0, 0, 10e-6);
  if (!c.prepare()) {
    state.SkipWithError("prepare failed");
    return;
  }
  c.solution()[d] = 2.0;
  c.solution()[g] = 1.5;
  for (int i = 0; i < 20; ++i) (void)c.load();  // past the limiting
  for (auto _ : state) benchmark::DoNotOptimize(c.load());
  state.counters["ns_per_device"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                     benchmark::Counter::kInvert);
}

// 1,000 inverters in a chain, loaded as a whole once per iteration.
void chain(benchmark::State& state, const Level& level) {
  constexpr int kStages = 1000;
  constexpr double kSupply = 3.3;
  Circuit c(level);
  const int vdd = c.node("vdd");
  std::vector<int> nodes;
  for (int i = 0; i <= kStages; ++i) nodes.push_back(c.node("n" + std::to_string(i)));
  for (int i = 0; i < kStages; ++i) {
    const std::string k = std::to_string(i);
    c.device("mn" + k, false, nodes[i + 1], nodes[i], 0, 0, 2e-6);
    c.device("mp" + k, true, nodes[i + 1], nodes[i], vdd, vdd, 4e-6);
  }
  if (!c.prepare()) {
    state.SkipWithError("prepare failed");
    return;
  }
  c.solution()[vdd] = kSupply;
  for (int i = 0; i <= kStages; ++i) {
    // Alternating levels, a switching stretch in the middle.
    const bool high = i % 2 == 0;
    c.solution()[nodes[i]] = i > 480 && i < 520 ? kSupply / 2 : (high ? 0.05 : kSupply - 0.05);
  }
  for (int i = 0; i < 20; ++i) (void)c.load();
  for (auto _ : state) benchmark::DoNotOptimize(c.load());
  state.counters["ns_per_device"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kStages,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(oneInstance, Mos1, kMos1);
BENCHMARK_CAPTURE(oneInstance, BSIM2, kBsim2);
BENCHMARK_CAPTURE(oneInstance, BSIM3, kBsim3);
BENCHMARK_CAPTURE(chain, Mos1, kMos1);
BENCHMARK_CAPTURE(chain, BSIM2, kBsim2);
BENCHMARK_CAPTURE(chain, BSIM3, kBsim3);

BENCHMARK_MAIN();
