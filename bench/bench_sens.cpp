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
#include "tests/kit/stand_in.h"

namespace {

// The columns of the last plot begun: the sensitivity analysis writes one
// per parameter.
int gParameters = 0;

void BM_DcSensitivityLadder(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  // A stand-in front end: unique names kept here, plots dropped.
  kit::StandIn names;
  names.countPlots();
  names.table.output_begin_plot = [](EngineCircuit*, AnalysisJob*, const char*, const char*, int, int count,
                                     const char* const*, int, DataPlot** plot) -> int {
    gParameters = count;
    *plot = nullptr;
    return OK;
  };
  if (DEVinstallBuiltins() != OK) state.SkipWithError("no device list");
  EngineCircuit* c = nullptr;
  (void)CKTinit(&c);
  auto node = [&](const std::string& name) { return names.addNode(c, name); };
  auto add = [&](const char* type, const std::string& name, int a, int b, int id, double value) {
    ModelRecord* m = nullptr;
    const int rc = CKTaddModel(c, CKTdeviceIndex(type), &m, names.store(std::string(type) + "_default"));
    if (rc != OK && rc != ERR_EXISTS) return;
    InstanceRecord* in = nullptr;
    (void)CKTaddInstance(c, m, &in, names.store(name));
    in->terminals[0] = a;
    in->terminals[1] = b;
    ParamValue v;
    v.rValue = value;
    (void)CKTsetInstParam(c, in, id, &v, nullptr);
  };
  int previous = node("n0");
  CircuitNode* ground = nullptr;
  (void)CKTgroundNode(c, &ground, names.store("0"));
  names.plainNodes.push_back(ground);   // named: no longer freed by the circuit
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
  job.name = names.store("sens");
  job.stepKind = SENS_STEP_DC;
  job.outputIsVoltage = 1;
  job.outPosName = names.store(std::string("n").append(std::to_string(sections)));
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
  names.freeNodes();
}
BENCHMARK(BM_DcSensitivityLadder)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
