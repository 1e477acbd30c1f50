// DC sensitivity of a resistor ladder: 500 series and 500 shunt resistors
// (1000 in all) driven by a 1 V source, output at the far end. Each run
// solves the operating point once and then every perturbable parameter of
// every resistor (resistance, multiplier and the model's values) with the
// same factorisation. Counter: perturbed parameters per run.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/devlist.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/sensan.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"

namespace {

// A stand-in front end: unique names kept here, plots counted and dropped.
struct Names {
  std::map<std::string, std::unique_ptr<std::string>> texts;
  std::map<std::string, CircuitNode*> bound;
  std::vector<CircuitNode*> plain;
  const char* store(const std::string& t) {
    auto& slot = texts[t];
    if (!slot) slot = std::make_unique<std::string>(t);
    return slot->c_str();
  }
} gNames;

int gParameters = 0;

int newUid(EngineCircuit*, const char** result, const char* prefix, const char* name, int kind, CircuitNode** node) {
  const std::string full = prefix ? std::string(prefix) + "#" + name : std::string(name);
  *result = gNames.store(full);
  if (kind == UID_SIGNAL && node) *node = gNames.bound.try_emplace(full, *node).first->second;
  return OK;
}
int message(int, const char*, const char* const*) { return OK; }
double seconds() { return 0.0; }
int beginPlot(EngineCircuit*, AnalysisJob*, const char*, const char*, int, int count, const char* const*, int,
              DataPlot** plot) {
  gParameters = count;
  *plot = nullptr;
  return OK;
}
int addPoint(DataPlot*, const ParamValue*, const ParamValue*) { return OK; }
int endPlot(DataPlot*) { return OK; }
int stopTest(AnalysisJob*) { return 0; }

FrontEndInterface gTable = [] {
  FrontEndInterface t{};
  t.newUid = newUid;
  t.stop_test = stopTest;
  t.elapsed_seconds = seconds;
  t.print_engine_message = message;
  t.output_begin_plot = beginPlot;
  t.output_add_point = addPoint;
  t.output_end_plot = endPlot;
  return t;
}();

void BM_DcSensitivityLadder(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  gFrontEnd = &gTable;
  if (DEVinstallBuiltins() != OK) state.SkipWithError("no device list");
  EngineCircuit* c = nullptr;
  (void)CKTinit(&c);
  auto node = [&](const std::string& name) {
    CircuitNode* n = nullptr;
    (void)CKTaddNode(c, &n, gNames.store(name));
    gNames.plain.push_back(n);
    return n->number;
  };
  auto add = [&](const char* type, const std::string& name, int a, int b, int id, double value) {
    ModelRecord* m = nullptr;
    const int rc = CKTaddModel(c, CKTdeviceIndex(type), &m, gNames.store(std::string(type) + "_default"));
    if (rc != OK && rc != ERR_EXISTS) return;
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(c, m, &in, gNames.store(name));
    in->terminals[0] = a;
    in->terminals[1] = b;
    ParamValue v;
    v.rValue = value;
    (void)CKTsetInstParam(c, in, id, &v, nullptr);
  };
  int previous = node("n0");
  CircuitNode* ground = nullptr;
  (void)CKTgroundNode(c, &ground, gNames.store("0"));
  gNames.plain.push_back(ground);   // named: no longer freed by the circuit
  add("Vsource", "v1", previous, 0, 1, 1.0);
  for (int i = 1; i <= sections; ++i) {
    const int next = node(std::string("n").append(std::to_string(i)));
    add("Resistor", std::string("rs").append(std::to_string(i)), previous, next, 1, 100.0);
    add("Resistor", std::string("rp").append(std::to_string(i)), next, 0, 1, 10e3);
    previous = next;
  }
  if (CKTprepare(c) != OK || CKTtempUpdate(c) != OK) state.SkipWithError("set-up failed");

  SENSjob job{};
  job.type = ANALYSIS_SENS;
  job.name = gNames.store("sens");
  job.stepKind = SENS_STEP_DC;
  job.outputIsVoltage = 1;
  job.outPosName = gNames.store(std::string("n").append(std::to_string(sections)));
  job.outNegName = ground->name;
  c->currentJob = &job;
  for (auto _ : state) {
    if (SENSan(c, 1) != OK) {
      state.SkipWithError("sensitivity failed");
      break;
    }
  }
  c->currentJob = nullptr;
  state.counters["parameters"] = gParameters;
  (void)CKTdelete(c);
  for (CircuitNode* n : gNames.plain) checked_free(n);
  for (auto& [name, n] : gNames.bound) checked_free(n);
  gNames.plain.clear();
  gNames.bound.clear();
}
BENCHMARK(BM_DcSensitivityLadder)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
