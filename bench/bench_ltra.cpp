// Lossy-line transient cost against the number of time points. A 1 V step
// behind 50 ohm drives an RLC line (50 ohm, 1 ns, 5 ohm/m over 1 m) into a
// 50 ohm load; the maximum step fixes the number of accepted points N. Every
// point convolves the whole stored history, so the cost grows as N^2; the
// fitted complexity and the points per run are reported.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/devlist.h"
#include "devices/general/ltra/ltradefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dctran.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/kit/stand_in.h"

namespace {

// The circuit with its names, on a front end that counts the output points
// and drops them.
struct Circuit {
  kit::StandIn names;
  EngineCircuit* ckt = nullptr;
  Circuit() {
    names.countPlots();
    (void)DEVinstallBuiltins();
    (void)CKTinit(&ckt);
    const int src = node("src"), in = node("in"), out = node("out");
    InstanceRecord* v = add("Vsource", "v1", {src, 0});
    std::vector<double> pulse{0.0, 1.0, 0.1e-9, 1e-11, 1e-11, 1.0, 2.0};
    ParamValue pv;
    pv.v.count = static_cast<int>(pulse.size());
    pv.v.rVec = pulse.data();
    (void)CKTsetInstParam(ckt, v, VSRC_PULSE, &pv, nullptr);
    real(add("Resistor", "rs", {src, in}), 1, 50.0);
    real(add("Resistor", "rl", {out, 0}), 1, 50.0);
    ModelRecord* m = model("LTRA", "line");
    for (auto [id, x] : {std::pair{LTRA_MOD_R, 5.0}, {LTRA_MOD_L, 50e-9}, {LTRA_MOD_C, 20e-12}, {LTRA_MOD_LEN, 1.0}}) {
      ParamValue mv;
      mv.rValue = x;
      (void)CKTsetModelParam(ckt, m, id, &mv);
    }
    InstanceRecord* line = nullptr;
    (void)CKTaddInstance(ckt, m, &line, names.store("t1"));
    line->terminals[0] = in;
    line->terminals[2] = out;
  }
  ~Circuit() {
    (void)CKTdelete(ckt);
    names.freeNodes();
  }
  int node(const char* name) { return names.addNode(ckt, name); }
  ModelRecord* model(const char* type, const char* name) {
    ModelRecord* m = nullptr;
    (void)CKTaddModel(ckt, CKTdeviceIndex(type), &m, names.store(name));
    return m;
  }
  InstanceRecord* add(const char* type, const char* name, std::initializer_list<int> terminals) {
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(ckt, model(type, (std::string(type) + "_default").c_str()), &in, names.store(name));
    int k = 0;
    for (int t : terminals) in->terminals[k++] = t;
    return in;
  }
  void real(InstanceRecord* in, int id, double x) {
    ParamValue pv;
    pv.rValue = x;
    (void)CKTsetInstParam(ckt, in, id, &pv, nullptr);
  }
  int run(double step, double stop) {
    TRANjob job{};
    job.type = ANALYSIS_TRAN;
    job.name = names.store("tran");
    job.timeStep = step;
    job.stopTime = stop;
    job.maxStep = step;
    ckt->currentJob = &job;
    int rc = TRANprepare(ckt, &job);
    if (rc == OK) rc = DCtran(ckt, 1);
    ckt->currentJob = nullptr;
    return rc;
  }
};

// N accepted points: the run lasts N x 0.02 ns with that maximum step.
void BM_LossyLineTransient(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double step = 0.02e-9;
  int points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Circuit>();
    if (CKTprepare(c->ckt) != OK || CKTtempUpdate(c->ckt) != OK) state.SkipWithError("set-up failed");
    c->names.points = 0;
    state.ResumeTiming();
    if (c->run(step, n * step) != OK) state.SkipWithError("transient failed");
    state.PauseTiming();
    points = static_cast<int>(c->names.points);
    c.reset();
    state.ResumeTiming();
  }
  state.counters["points"] = points;
  state.SetComplexityN(points);
}
BENCHMARK(BM_LossyLineTransient)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
