// Load-routine timings of the MOSFET models, per device evaluation: one
// n-channel instance loaded over and over at a fixed bias in saturation,
// and a chain of 1,000 inverters (2,000 devices) loaded at a bias where the
// stages sit at alternating levels with the middle ones switching. The load
// routine is called directly (no matrix clearing, no solve), with bypass
// off, so the figure is the cost of one evaluation and its stamps. Compared:
// the level 1 MOSFET, BSIM2, BSIM3 and BSIM4 (its default modes, and every
// DC mode on: bias-dependent series resistance, the gate resistance network
// with a mid gate, the body resistance network, gate tunnelling to channel
// and body, GIDL/GISL, substrate current, two fingers). Also the whole load
// pass of a bipolar inverter chain at 10^4 and 10^5 elements.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devices/bsim3/b3defs.h"
#include "devices/general/bjt/bjtdefs.h"
#include "devices/general/res/resdefs.h"
#include "devices/bsim4/b4defs.h"
#include "devices/devlist.h"
#include "devices/mos/bsim2/bsim2defs.h"
#include "devices/mos/mos1/mos1defs.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/kit/stand_in.h"

namespace {

using Settings = std::vector<std::pair<const char*, double>>;

// A model family with the sizes and the supply its chain runs at. Every
// family numbers the instance's width 1 and its length 2.
struct Level {
  const char* device;
  int pmosFlag;       // model parameter id of the "pmos" flag
  double length;      // of every device
  double supply;      // of the chain
  double nWidth;      // of the chain's n-channel devices (p-channel: twice)
  Settings model;     // model keywords set on the n-channel model
  Settings instance;  // instance keywords of the single instance
};

const Level kMos1{"Mos1", MOS1_MOD_PMOS, 1e-6, 3.3, 2e-6, {}, {}};
const Level kBsim2{"BSIM2", BSIM2_MOD_PMOS, 1e-6, 3.3, 2e-6, {}, {}};
const Level kBsim3{"BSIM3v3.2.4", B3_MOD_PMOS, 1e-6, 3.3, 2e-6, {}, {}};
const Level kBsim4{"BSIM4.2", B4_MOD_PMOS, 0.2e-6, 1.2, 1e-6, {}, {}};
const Level kBsim4AllModes{"BSIM4.2",
                           B4_MOD_PMOS,
                           0.2e-6,
                           1.2,
                           1e-6,
                           {{"rdsmod", 1},      {"rsh", 20},          {"igcmod", 1},        {"igbmod", 1},
                            {"toxe", 1.5e-9},   {"aigc", 1.36e-2},    {"bigc", 1.71e-3},    {"aigsd", 1.36e-2},
                            {"bigsd", 1.71e-3}, {"aigbacc", 1.36e-2}, {"bigbacc", 1.71e-3}, {"aigbinv", 1.1e-2},
                            {"bigbinv", 9.5e-4}, {"dlcig", 2e-8},     {"agidl", 1e-8},      {"alpha0", 1e-6},
                            {"rshg", 5}},
                           {{"nf", 2}, {"nrs", 1}, {"nrd", 1}, {"rgatemod", 3}, {"rbodymod", 1}}};

ParamValue value(double v) {
  ParamValue pv;
  pv.rValue = v;
  pv.iValue = std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;  // the selectors take small values
  return pv;
}

// The id of a keyword in a parameter table, or -1.
int idOf(const ParameterDescriptor* table, int count, const char* keyword) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(table[i].keyword, keyword) == 0) return table[i].id;
  return -1;
}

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
    const DeviceDescriptor* d = DEVices[type_];
    for (const auto& [key, v] : level.model) {
      ParamValue pv = value(v);
      (void)CKTsetModelParam(circuit_, nch_, idOf(d->modelParams, d->modelParamCount, key), &pv);
    }
  }
  ~Circuit() {
    NIfree(circuit_);
    (void)CKTdelete(circuit_);
    names_.freeNodes();
  }
  Circuit(const Circuit&) = delete;
  Circuit& operator=(const Circuit&) = delete;

  int node(const std::string& name) { return names_.addNode(circuit_, name); }
  InstanceRecord* device(const std::string& name, bool p, int d, int g, int s, int b, double w,
                         const Settings& extra = {}) {
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(circuit_, p ? pch_ : nch_, &in, names_.store(name));
    in->terminals[0] = d, in->terminals[1] = g, in->terminals[2] = s, in->terminals[3] = b;
    ParamValue pv = value(w);
    (void)CKTsetInstParam(circuit_, in, 1, &pv, nullptr);
    pv = value(level_.length);
    (void)CKTsetInstParam(circuit_, in, 2, &pv, nullptr);
    const DeviceDescriptor* dd = DEVices[type_];
    for (const auto& [key, v] : extra) {
      pv = value(v);
      (void)CKTsetInstParam(circuit_, in, idOf(dd->instanceParams, dd->instanceParamCount, key), &pv, nullptr);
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
  const Level& level_;
  kit::StandIn names_;
  EngineCircuit* circuit_ = nullptr;
  ModelRecord* nch_ = nullptr;
  ModelRecord* pch_ = nullptr;
  int type_ = -1;
};

// BSIM4's internal nodes a few millivolts off their terminals.
void placeInternalNodes(const InstanceRecord* instance, double* v, int d, int g, int b) {
  const auto* h = static_cast<const BSIM4instance*>(instance);
  if (h->drainNodePrime != d) v[h->drainNodePrime] = v[d] - 0.003;
  if (h->sourceNodePrime != 0) v[h->sourceNodePrime] = 0.002;
  if (h->gateNodePrime != g) v[h->gateNodePrime] = v[g] - 0.01;
  if (h->gateNodeMid != g) v[h->gateNodeMid] = v[g] - 0.005;
  if (h->bulkNodePrime != b) v[h->bulkNodePrime] = v[b] + 0.001;
  if (h->drainBodyNode != b) v[h->drainBodyNode] = v[b] - 0.002;
  if (h->sourceBodyNode != b) v[h->sourceBodyNode] = v[b] + 0.0015;
}

// One n-channel device in saturation, loaded once per iteration.
void oneInstance(benchmark::State& state, const Level& level) {
  Circuit c(level);
  const int d = c.node("d"), g = c.node("g"), b = c.node("b");
  const InstanceRecord* m1 = c.device("m1", false, d, g, 0, b, 2e-6, level.instance);
  if (!c.prepare()) {
    state.SkipWithError("prepare failed");
    return;
  }
  double* v = c.solution();
  v[d] = level.supply * 0.6, v[g] = level.supply * 0.45, v[b] = -0.2;
  if (level.pmosFlag == B4_MOD_PMOS) placeInternalNodes(m1, v, d, g, b);
  for (int i = 0; i < 40; ++i) (void)c.load();  // past the limiting
  for (auto _ : state) benchmark::DoNotOptimize(c.load());
  state.counters["ns_per_device"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                     benchmark::Counter::kInvert);
}

// 1,000 inverters in a chain, loaded as a whole once per iteration.
void chain(benchmark::State& state, const Level& level) {
  constexpr int kStages = 1000;
  const double supply = level.supply, margin = supply / 60;
  Circuit c(level);
  const int vdd = c.node("vdd");
  std::vector<int> nodes;
  for (int i = 0; i <= kStages; ++i) nodes.push_back(c.node(std::string("n").append(std::to_string(i))));
  for (int i = 0; i < kStages; ++i) {
    const std::string k = std::to_string(i);
    c.device(std::string("mn").append(k), false, nodes[i + 1], nodes[i], 0, 0, level.nWidth);
    c.device(std::string("mp").append(k), true, nodes[i + 1], nodes[i], vdd, vdd, 2 * level.nWidth);
  }
  if (!c.prepare()) {
    state.SkipWithError("prepare failed");
    return;
  }
  c.solution()[vdd] = supply;
  for (int i = 0; i <= kStages; ++i) {
    // Alternating levels, a switching stretch in the middle.
    const bool high = i % 2 == 0;
    c.solution()[nodes[i]] = i > 480 && i < 520 ? supply / 2 : (high ? margin : supply - margin);
  }
  for (int i = 0; i < 40; ++i) (void)c.load();
  for (auto _ : state) benchmark::DoNotOptimize(c.load());
  state.counters["ns_per_device"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kStages,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole load of a bipolar inverter chain as one Newton iteration makes
// it (right-hand side and matrix cleared, every device loaded), per element
// (four per stage: base resistor, transistor, emitter and collector
// resistors). Arguments: elements, 10^4 and 10^5; the ratio of the two
// shows how the per-iteration passes fare once the circuit leaves the
// caches.
void bjtChainLoad(benchmark::State& state) {
  const int stages = static_cast<int>(state.range(0) / 4);
  static const bool heapReady = (prepare_heap_for_large_circuits(), true);  // as ohmrix-batch runs
  (void)heapReady;
  (void)DEVinstallBuiltins();
  kit::StandIn names;
  EngineCircuit* circuit = nullptr;
  (void)CKTinit(&circuit);
  const int resType = CKTdeviceIndex("Resistor");
  const int bjtType = CKTdeviceIndex("BJT");
  ModelRecord* rModel = nullptr;
  ModelRecord* qModel = nullptr;
  (void)CKTaddModel(circuit, resType, &rModel, names.store("r"));
  (void)CKTaddModel(circuit, bjtType, &qModel, names.store("qn"));
  ParamValue pv;
  pv.iValue = 1;
  (void)CKTsetModelParam(circuit, qModel, BJT_MOD_NPN, &pv);
  for (const auto& [id, v] : {std::pair{BJT_MOD_BF, 100.0}, {BJT_MOD_IS, 1e-16}, {BJT_MOD_CJE, 1e-12},
                              {BJT_MOD_CJC, 1e-12}}) {
    pv = value(v);
    (void)CKTsetModelParam(circuit, qModel, id, &pv);
  }
  const auto resistor = [&](const std::string& name, int a, int b) {
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(circuit, rModel, &in, names.store(name));
    in->terminals[0] = a, in->terminals[1] = b;
    ParamValue r = value(1e3);
    (void)CKTsetInstParam(circuit, in, RES_RESIST, &r, nullptr);
  };
  const int vcc = names.addNode(circuit, "vcc");
  int collectorBefore = names.addNode(circuit, "c0");
  std::vector<std::pair<int, double>> bias{{vcc, 5.0}, {collectorBefore, 0.0}};
  for (int k = 1; k <= stages; ++k) {
    const std::string s = std::to_string(k);
    const int c = names.addNode(circuit, "c" + s), b = names.addNode(circuit, "b" + s),
              e = names.addNode(circuit, "e" + s);
    resistor("rb" + s, collectorBefore, b);
    InstanceRecord* q = nullptr;
    (void)CKTaddInstance(circuit, qModel, &q, names.store("q" + s));
    q->terminals[0] = c, q->terminals[1] = b, q->terminals[2] = e, q->terminals[3] = 0;
    resistor("re" + s, e, 0);
    resistor("rc" + s, vcc, c);
    // Stages alternately conducting and cut off.
    const bool on = k % 2 == 1;
    bias.insert(bias.end(), {{c, on ? 0.3 : 4.9}, {b, on ? 0.75 : 0.1}, {e, on ? 0.05 : 0.0}});
    collectorBefore = c;
  }
  if (CKTprepare(circuit) != OK || CKTtempUpdate(circuit) != OK) {
    state.SkipWithError("prepare failed");
  } else {
    circuit->bypass = 0;
    circuit->mode = RUN_DCOP | INIT_FLOAT;
    for (const auto& [n, v] : bias) circuit->solution[n] = v;
    for (int i = 0; i < 3; ++i) (void)CKTloadAll(circuit);
    for (auto _ : state) benchmark::DoNotOptimize(CKTloadAll(circuit));
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 4 * stages,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  NIfree(circuit);
  (void)CKTdelete(circuit);
  names.freeNodes();
}

}  // namespace

BENCHMARK(bjtChainLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oneInstance, Mos1, kMos1);
BENCHMARK_CAPTURE(oneInstance, BSIM2, kBsim2);
BENCHMARK_CAPTURE(oneInstance, BSIM3, kBsim3);
BENCHMARK_CAPTURE(oneInstance, BSIM4_default_modes, kBsim4);
BENCHMARK_CAPTURE(oneInstance, BSIM4_all_modes, kBsim4AllModes);
BENCHMARK_CAPTURE(chain, Mos1, kMos1);
BENCHMARK_CAPTURE(chain, BSIM2, kBsim2);
BENCHMARK_CAPTURE(chain, BSIM3, kBsim3);
BENCHMARK_CAPTURE(chain, BSIM4_default_modes, kBsim4);

BENCHMARK_MAIN();
