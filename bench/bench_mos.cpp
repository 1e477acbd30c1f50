// Transient timings of CMOS circuits on the level 1 MOSFET: a five-stage
// ring oscillator and inverter chains of 100 and 1000 stages driven by a
// pulse. Each run builds the circuit, prepares it and integrates it; the
// counters give the accepted time points, the Newton iterations and the
// wall time per accepted point, whose growth with the stage count shows
// the cost per step of the load and the sparse solve.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/cap/capdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "devices/mos/mos1/mos1defs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dctran.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/kit/stand_in.h"

namespace {

// One circuit with its names; built, run, then freed.
class Circuit {
 public:
  Circuit() {
    names_.countPlots();
    (void)DEVinstallBuiltins();
    (void)CKTinit(&circuit_);
    vdd_ = names_.addNode(circuit_, "vdd");
    set(add("Vsource", "vdd", "", {vdd_, 0}), VSRC_DC, 5.0);
    nch_ = model("nch");
    pch_ = model("pch");
    ParamValue flag;
    flag.iValue = 1;
    (void)CKTsetModelParam(circuit_, pch_, MOS1_MOD_PMOS, &flag);
    setModel(nch_, MOS1_MOD_VTO, 0.8);
    setModel(nch_, MOS1_MOD_KP, 60e-6);
    setModel(pch_, MOS1_MOD_VTO, -0.8);
    setModel(pch_, MOS1_MOD_KP, 20e-6);
    for (ModelRecord* m : {nch_, pch_}) {
      setModel(m, MOS1_MOD_LAMBDA, 0.02);
      setModel(m, MOS1_MOD_TOX, 20e-9);
      setModel(m, MOS1_MOD_CGSO, 3e-10);
      setModel(m, MOS1_MOD_CGDO, 3e-10);
      setModel(m, MOS1_MOD_CJ, 3e-4);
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

  // An inverter from in to out with a 10 fF load.
  void inverter(const std::string& k, int in, int out, double loadIc = -1) {
    InstanceRecord* mn = add("Mos1", "mn" + k, "nch", {out, in, 0, 0});
    InstanceRecord* mp = add("Mos1", "mp" + k, "pch", {out, in, vdd_, vdd_});
    set(mn, MOS_W, 2e-6);
    set(mn, MOS_L, 1e-6);
    set(mp, MOS_W, 6e-6);
    set(mp, MOS_L, 1e-6);
    for (InstanceRecord* m : {mn, mp}) {
      set(m, MOS_AD, 4e-12);
      set(m, MOS_AS, 4e-12);
    }
    InstanceRecord* c = add("Capacitor", "c" + k, "", {out, 0});
    set(c, CAP_CAP, 10e-15);
    if (loadIc >= 0) set(c, CAP_IC, loadIc);
  }

  // A pulse source at node in.
  void pulse(int in) {
    InstanceRecord* v = add("Vsource", "vin", "", {in, 0});
    list_ = {0.0, 5.0, 0.2e-9, 0.1e-9, 0.1e-9, 2e-9, 4e-9};
    ParamValue pv;
    pv.v.count = static_cast<int32_t>(list_.size());
    pv.v.rVec = list_.data();
    (void)CKTsetInstParam(circuit_, v, VSRC_PULSE, &pv, nullptr);
  }

  // Prepares and integrates to `stop`; the engine's code.
  int run(double step, double stop, bool uic) {
    // The stepping a run task's default options give.
    circuit_->gminSteps = 50;
    circuit_->sourceSteps = 10;
    if (const int rc = CKTprepare(circuit_)) return rc;
    if (const int rc = CKTtempUpdate(circuit_)) return rc;
    TRANjob job{};
    job.type = ANALYSIS_TRAN;
    job.name = names_.store("tran");
    job.timeStep = step;
    job.stopTime = stop;
    job.mode = uic ? RUN_UIC : 0;
    circuit_->currentJob = &job;
    int rc = TRANprepare(circuit_, &job);
    if (rc == OK) rc = DCtran(circuit_, 1);
    circuit_->currentJob = nullptr;
    return rc;
  }
  const RunStatistics& stats() const { return *circuit_->stats; }

 private:
  ModelRecord* model(const std::string& name) {
    ModelRecord* m = nullptr;
    (void)CKTaddModel(circuit_, CKTdeviceIndex("Mos1"), &m, names_.store(name));
    return m;
  }
  InstanceRecord* add(const char* type, const std::string& name, const std::string& modelName,
                      std::initializer_list<int> terminals) {
    ModelRecord* m = nullptr;
    const std::string full = modelName.empty() ? std::string(type) + "_default" : modelName;
    const int rc = CKTaddModel(circuit_, CKTdeviceIndex(type), &m, names_.store(full));
    if (rc != OK && rc != ERR_EXISTS) return nullptr;
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(circuit_, m, &in, names_.store(name));
    int i = 0;
    for (int t : terminals) in->terminals[i++] = t;
    return in;
  }
  void set(InstanceRecord* in, int id, double v) {
    ParamValue pv;
    pv.rValue = v;
    (void)CKTsetInstParam(circuit_, in, id, &pv, nullptr);
  }
  void setModel(ModelRecord* m, int id, double v) {
    ParamValue pv;
    pv.rValue = v;
    (void)CKTsetModelParam(circuit_, m, id, &pv);
  }

  kit::StandIn names_;  // the front end the engine reports to, and the names
  EngineCircuit* circuit_ = nullptr;
  ModelRecord* nch_ = nullptr;
  ModelRecord* pch_ = nullptr;
  int vdd_ = 0;
  std::vector<double> list_;
};

// Per run: accepted points and Newton iterations; wall time per accepted point.
void report(benchmark::State& state, double seconds, long points, long iterations) {
  const auto runs = static_cast<double>(state.iterations());
  state.counters["points"] = static_cast<double>(points) / runs;
  state.counters["newton"] = static_cast<double>(iterations) / runs;
  state.counters["us_per_point"] = points > 0 ? 1e6 * seconds / static_cast<double>(points) : 0.0;
}

// Integrates a built circuit to `stop` in the timed part of a run, adding
// its wall time, accepted points and Newton iterations; false (the state
// told why) when the transient fails.
bool timeRun(benchmark::State& state, Circuit& c, double stop, double* seconds, long* points,
             long* iterations) {
  const auto t0 = std::chrono::steady_clock::now();
  if (const int rc = c.run(10e-12, stop, true)) {
    state.SkipWithError(("transient failed with code " + std::to_string(rc)).c_str());
    return false;
  }
  *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  *points += c.stats().acceptedPoints;
  *iterations += c.stats().tranIterations;
  return true;
}

// A ring of five inverters, started by one charged load, for 20 ns.
void BM_RingOscillator(benchmark::State& state) {
  double seconds = 0.0;
  long points = 0, iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Circuit>();
    std::vector<int> nodes;
    for (int i = 0; i < 5; ++i) nodes.push_back(c->node("n" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) c->inverter(std::to_string(i), nodes[i], nodes[(i + 1) % 5], i == 4 ? 5.0 : 0.0);
    state.ResumeTiming();
    if (!timeRun(state, *c, 20e-9, &seconds, &points, &iterations)) break;
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  report(state, seconds, points, iterations);
}

// A chain of N inverters driven by a 4 ns pulse, for 10 ns. The run starts
// from the loads charged to the levels the low input gives (alternately 5 V
// and 0), with "uic": the operating point of a long chain is a Newton
// problem of its own that plain iteration and the steppings do not solve for
// 1000 stages within their iteration limits, and its cost is not the one
// measured here.
void BM_InverterChain(benchmark::State& state) {
  const int stages = static_cast<int>(state.range(0));
  double seconds = 0.0;
  long points = 0, iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Circuit>();
    int in = c->node("in");
    c->pulse(in);
    for (int i = 0; i < stages; ++i) {
      const int out = c->node("n" + std::to_string(i));
      c->inverter(std::to_string(i), in, out, i % 2 == 0 ? 5.0 : 0.0);
      in = out;
    }
    state.ResumeTiming();
    if (!timeRun(state, *c, 10e-9, &seconds, &points, &iterations)) break;
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  report(state, seconds, points, iterations);
  state.counters["us_per_point_stage"] =
      points > 0 ? 1e6 * seconds / static_cast<double>(points) / static_cast<double>(stages) : 0.0;
}

}  // namespace

BENCHMARK(BM_RingOscillator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverterChain)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
