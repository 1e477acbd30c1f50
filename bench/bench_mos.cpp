// Transient timings of CMOS circuits on the level 1 MOSFET: a five-stage
// ring oscillator and inverter chains of 100 and 1000 stages driven by a
// pulse. Each run builds the circuit, prepares it and integrates it; the
// counters give the accepted time points, the Newton iterations and the
// wall time per accepted point, whose growth with the stage count shows
// the cost per step of the load and the sparse solve.
//
// BM_ClassicDeck reads and runs whole decks as ohmrix-batch does, on levels
// 1, 2 and 3: a ring of 101 inverters with 10 fF loads on a supply ramped
// up in 5 ns and kicked by a current pulse at 10 ns, run 300 ns, and a
// chain of 31 inverters with junction and overlap capacitances driven by a
// 100 ns pulse, run 250 ns. Counters: run_s (processor time of the whole
// run), points (accepted), iterations (of the time stepping) and, for the
// rings, period_ns (the last full period of the output of the first stage,
// between rising crossings of 2.5 V).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/bench_deck.h"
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
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "frontend/deckproc.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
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

// The model cards of the decks, an n- and a p-channel model per level.
const char* models(int level) {
  switch (level) {
    case 1:
      return ".model nm nmos level=1 vto=0.7 kp=50u tox=20n\n"
             ".model pm pmos level=1 vto=-0.7 kp=25u tox=20n\n";
    case 2:
      return ".model nm nmos level=2 vto=0.8 kp=45u gamma=0.6 phi=0.65 lambda=0.02 tox=40n nsub=1.2e16 uo=550 "
             "ucrit=1e5 uexp=0.15 xj=0.3u ld=0.2u nfs=1e11 delta=1 cgso=3e-10 cgdo=3e-10 cgbo=4e-10 cj=3e-4 mj=0.5 "
             "cjsw=4e-10 mjsw=0.3 pb=0.8 fc=0.5\n"
             ".model pm pmos level=2 vto=-0.9 kp=16u gamma=0.55 phi=0.65 lambda=0.04 tox=40n nsub=1e16 uo=200 "
             "ucrit=1e5 uexp=0.2 xj=0.3u ld=0.2u nfs=1e11 delta=1 cgso=3e-10 cgdo=3e-10 cgbo=4e-10 cj=4e-4 mj=0.5 "
             "cjsw=4e-10 mjsw=0.3 pb=0.8 fc=0.5\n";
    default:
      return ".model nm nmos level=3 vto=0.75 kp=60u gamma=0.5 phi=0.7 tox=25n nsub=2e16 uo=500 theta=0.08 "
             "vmax=1.5e5 eta=0.05 kappa=0.5 xj=0.2u ld=0.15u nfs=5e11 delta=0.5 cgso=2.5e-10 cgdo=2.5e-10 "
             "cgbo=3e-10 cj=4e-4 mj=0.5 cjsw=3e-10 mjsw=0.33 pb=0.85 fc=0.5\n"
             ".model pm pmos level=3 vto=-0.85 kp=22u gamma=0.45 phi=0.7 tox=25n nsub=1.5e16 uo=180 theta=0.1 "
             "vmax=1e5 eta=0.05 kappa=0.6 xj=0.2u ld=0.15u nfs=5e11 delta=0.5 cgso=2.5e-10 cgdo=2.5e-10 "
             "cgbo=3e-10 cj=5e-4 mj=0.5 cjsw=3e-10 mjsw=0.33 pb=0.85 fc=0.5\n";
  }
}

// A ring of 101 inverters (nodes 1 .. 101) or a chain of 31 (input 1,
// output 32).
std::string classicDeck(int level, bool ring) {
  std::string deck = ring ? "ring\nvdd vdd 0 pwl(0 0 5n 5)\nik 0 1 pulse(0 100u 10n 0.1n 0.1n 0.5n 1)\n"
                          : "chain\nvdd vdd 0 5\nvin 1 0 pulse(0 5 20n 0.5n 0.5n 100n 400n)\n";
  const int stages = ring ? 101 : 31;
  const std::string junctions = ring ? "" : " ad=60p as=60p pd=32u ps=32u";
  const std::string pJunctions = ring ? "" : " ad=120p as=120p pd=52u ps=52u";
  for (int k = 1; k <= stages; ++k) {
    const std::string in = std::to_string(k);
    const std::string out = std::to_string(ring ? k % stages + 1 : k + 1);
    deck += "mn" + in + " " + out + " " + in + " 0 0 nm w=10u l=2u" + junctions + "\n";
    deck += "mp" + in + " " + out + " " + in + " vdd vdd pm w=20u l=2u" + pJunctions + "\n";
    if (ring) deck += "c" + in + " " + out + " 0 10f\n";
  }
  deck += models(level);
  return deck + (ring ? ".tran 0.1n 300n 0 0.1n\n.end\n" : ".tran 0.1n 250n 0 0.1n\n.end\n");
}

struct DeckFigures {
  double seconds = 0.0, points = 0.0, iterations = 0.0, periodNs = 0.0;
};

// The last full period of node 1 between rising crossings of 2.5 V, from
// the run's plot; 0 without two crossings.
double lastPeriodNs() {
  for (const DataPlot* p = plotList; p != nullptr && p != constantPlot; p = p->next_plot) {
    const DataVector* scale = p->plot_scale;
    const DataVector* v = p->vectors;
    while (v != nullptr && !(v->vector_name != nullptr && std::string(v->vector_name) == "1")) v = v->next_vector;
    if (scale == nullptr || v == nullptr) continue;
    const int n = scale->sample_count;
    double last = 0.0, before = 0.0;
    for (int k = 1; k < n; ++k) {
      const double a = vec_real(v, k - 1), b = vec_real(v, k);
      if (a < 2.5 && b >= 2.5) {
        const double t0 = vec_real(scale, k - 1), t1 = vec_real(scale, k);
        before = last;
        last = t0 + (2.5 - a) * (t1 - t0) / (b - a);
      }
    }
    return before > 0.0 ? 1e9 * (last - before) : 0.0;
  }
  return 0.0;
}

// Reads and runs the deck once as ohmrix-batch does; false when it does not
// run to its end.
bool readAndRun(const std::string& text, bool ring, DeckFigures* out) {
  static bool started = false;
  if (!started) {
    prepare_heap_for_large_circuits();
    start_simulator();
    started = true;
  }
  return bench::read_and_run_deck(text, "ohmrix-classic", [&](LoadedCircuit* c, double seconds) {
    out->seconds += seconds;
    out->points = c->engine_circuit->stats->acceptedPoints;
    out->iterations = c->engine_circuit->stats->tranIterations;
    if (ring) out->periodNs = lastPeriodNs();
  });
}

// range(0): the level (1, 2, 3); range(1): 1 for the ring, 0 for the chain.
void BM_ClassicDeck(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const bool ring = state.range(1) != 0;
  const std::string text = classicDeck(level, ring);
  DeckFigures figures;
  for (auto _ : state) {
    if (!readAndRun(text, ring, &figures)) {
      state.SkipWithError("the transient did not complete");
      return;
    }
  }
  state.counters["run_s"] = figures.seconds / static_cast<double>(state.iterations());
  state.counters["points"] = figures.points;
  state.counters["iterations"] = figures.iterations;
  if (ring) state.counters["period_ns"] = figures.periodNs;
}

}  // namespace

BENCHMARK(BM_RingOscillator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverterChain)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicDeck)
    ->ArgNames({"level", "ring"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
