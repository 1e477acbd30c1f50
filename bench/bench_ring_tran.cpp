// Transients of BSIM3 and BSIM4 inverter rings on a fixed supply, started
// from their operating points, each beside its "uic" twin (the same deck
// started from the initial conditions, which needs no operating point).
// The rings of 31 and 101 stages sit at a DC point that only a strict pivot
// order finds (the usual one solves their linearisation at the start with
// errors as large as the solution: gmin stepping then solves with the strict
// one); the transient that follows orders its matrix as its twin does. A current pulse at 0.1 ns kicks the ring off
// its DC point.
//
// Each iteration reads and runs the deck from its operating point, then its
// twin, in turn, so both see the same load on the machine. Counters (the
// twin's with the prefix uic_): run_s, the processor time of the whole run
// (the operating point included); tran_s, that of the time stepping alone
// as the engine's statistics time it; steps (accepted
// points), iterations (of the time stepping), elements (the matrix's
// elements after the run, fill-ins included) and factor_us (the time
// stepping's factorisation time per iteration). run_ratio and tran_ratio:
// the deck's figure over the twin's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_common.h"
#include "bench/bench_deck.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "frontend/deckproc.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"
#include "kernel/sparse/spdefs.h"
#include "tests/tools/bsim_ring_cards.h"

namespace {

using bsim_ring::kBsim3Models;
using bsim_ring::kBsim4Models;

std::string ringDeck(int level, int stages, bool uic) {
  std::string deck = "inverter ring\nvdd vdd 0 1.8\nik 0 1 pulse(0 50u 0.1n 10p 10p 50p 1)\n";
  for (int k = 1; k <= stages; ++k) {
    const std::string in = std::to_string(k);
    const std::string out = std::to_string(k % stages + 1);
    deck += bsim_ring::inverter(in, in, out);
    deck += "c" + in + " " + out + " 0 2f\n";
  }
  deck += level == 8 ? kBsim3Models : kBsim4Models;
  return deck + (uic ? ".tran 5p 20n 0 5p uic\n.end\n" : ".tran 5p 20n 0 5p\n.end\n");
}

using bench::cpu_seconds;

struct Figures {
  double runSeconds = 0.0;
  double tranSeconds = 0.0;
  double steps = 0.0;
  double iterations = 0.0;
  double elements = 0.0;
  double factorSeconds = 0.0;
};

// Reads and runs the deck once as ohmrix-batch does (its listing kept out of
// the report); false when it does not run to its end.
bool readAndRun(const std::string& text, Figures* out) {
  static bool started = false;
  if (!started) {
    prepare_heap_for_large_circuits();
    start_simulator();
    // The engine's statistics time their passes with the front end's clock:
    // the process's processor time here, as for the whole run, since the
    // machines running these are shared.
    static FrontEndInterface table = *gFrontEnd;
    table.elapsed_seconds = cpu_seconds;
    gFrontEnd = &table;
    started = true;
  }
  return bench::read_and_run_deck(text, "ohmrix-ring", [&](LoadedCircuit* c, double seconds) {
    out->runSeconds = seconds;
    const EngineCircuit* e = c->engine_circuit;
    out->tranSeconds = e->stats->tranTime;
    out->steps = e->stats->acceptedPoints;
    out->iterations = e->stats->tranIterations;
    out->factorSeconds = e->stats->tranFactorTime;
    out->elements = e->matrix ? e->matrix->elementCount : 0;
  });
}

void report(benchmark::State& state, const std::string& prefix, const Figures& total, const Figures& last,
            double n) {
  state.counters[prefix + "run_s"] = total.runSeconds / n;
  state.counters[prefix + "tran_s"] = total.tranSeconds / n;
  state.counters[prefix + "steps"] = last.steps;
  state.counters[prefix + "iterations"] = last.iterations;
  state.counters[prefix + "elements"] = last.elements;
  if (last.iterations > 0) state.counters[prefix + "factor_us"] = 1e6 * last.factorSeconds / last.iterations;
}

void add(Figures* total, const Figures& run) {
  total->runSeconds += run.runSeconds;
  total->tranSeconds += run.tranSeconds;
}

// range(0): the model level (8 BSIM3, 14 BSIM4); range(1): the stages.
void BM_RingTranFromOp(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int stages = static_cast<int>(state.range(1));
  const std::string fromOp = ringDeck(level, stages, false);
  const std::string twin = ringDeck(level, stages, true);
  Figures op, uic, lastOp, lastUic;
  for (auto _ : state) {
    if (!readAndRun(fromOp, &lastOp)) {
      state.SkipWithError("the transient from the operating point did not complete");
      return;
    }
    if (!readAndRun(twin, &lastUic)) {
      state.SkipWithError("the uic twin did not complete");
      return;
    }
    add(&op, lastOp);
    add(&uic, lastUic);
  }
  const double n = static_cast<double>(state.iterations());
  report(state, "", op, lastOp, n);
  report(state, "uic_", uic, lastUic, n);
  if (uic.runSeconds > 0) state.counters["run_ratio"] = op.runSeconds / uic.runSeconds;
  if (uic.tranSeconds > 0) state.counters["tran_ratio"] = op.tranSeconds / uic.tranSeconds;
}

BENCHMARK(BM_RingTranFromOp)
    ->ArgNames({"level", "stages"})
    ->Args({8, 31})
    ->Args({14, 31})
    ->Args({8, 101})
    ->Args({14, 101})
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
