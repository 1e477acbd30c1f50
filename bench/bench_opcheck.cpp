// The operating point of circuits that hold controlled sources, read and run
// as ohmrix-batch does: the checks of the answer (the equations' structure,
// the residual of the last solve and the condition estimate) run where some
// element carries a gain, and their cost is read beside the same circuit
// without one.
//   BM_EChainOp/N: N inverting stages, each an E source of gain 1e5 with
//     its input and feedback resistors.
//   BM_GridOp/N/E: an N x N grid (N = 100, 178, 316) of 1 kohm resistors driven at a corner; with
//     E = 1 an E source senses its middle node into a load of its own.
// Counters: run_s, the run's cpu time; peak_mb, the process's peak resident
// size while the benchmark ran (run one alone for a figure to compare). For instructions run one benchmark alone under callgrind
// (--benchmark_filter='BM_GridOp/100/1$' --benchmark_min_time=0.000001) and
// compare with E = 0, or with another build: the checks' own cost against
// the same sources built with -DCMAKE_CXX_FLAGS=-DOHMRIX_WITHOUT_ANSWER_CHECKS
// (the operating point then skips the determinacy check and the condition
// estimate), or ohmrix-batch of both builds on the same decks.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_common.h"
#include "bench/bench_deck.h"
#include "kernel/memory.h"

namespace {

std::string echainDeck(int stages) {
  std::string text = "* E chain\nv1 in 0 dc 1\n";
  std::string previous = "in";
  for (int i = 0; i < stages; ++i) {
    const std::string k = std::to_string(i);
    text += "ri" + k + " " + previous + " x" + k + " 1k\n";
    text += "rf" + k + " x" + k + " o" + k + " 1k\n";
    text += "e" + k + " o" + k + " 0 0 x" + k + " 1e5\n";
    previous = "o" + k;
  }
  return text + ".op\n.end\n";
}

std::string gridDeck(int n, bool withE) {
  std::string text = "* grid\nv1 g0_0 0 dc 1\n";
  const auto node = [](int i, int j) { return "g" + std::to_string(i) + "_" + std::to_string(j); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const std::string k = std::to_string(i) + "_" + std::to_string(j);
      if (j + 1 < n) text += "rh" + k + " " + node(i, j) + " " + node(i, j + 1) + " 1k\n";
      if (i + 1 < n) text += "rv" + k + " " + node(i, j) + " " + node(i + 1, j) + " 1k\n";
    }
  }
  text += "rg " + node(n - 1, n - 1) + " 0 1k\n";
  if (withE) text += "e1 eo 0 " + node(n / 2, n / 2) + " 0 2\nre eo 0 1k\n";
  return text + ".op\n.end\n";
}

void runDeck(benchmark::State& state, const std::string& text) {
  static bool started = false;
  if (!started) {
    prepare_heap_for_large_circuits();
    start_simulator();
    started = true;
  }
  (void)bench::reset_peak_resident();
  double seconds = 0.0;
  for (auto _ : state) {
    if (!bench::read_and_run_deck(text, "ohmrix-opcheck", [&](LoadedCircuit*, double s) { seconds += s; })) {
      state.SkipWithError("the operating point did not complete");
      return;
    }
  }
  state.counters["run_s"] = seconds / static_cast<double>(state.iterations());
  state.counters["peak_mb"] = bench::peak_resident_bytes() / 1e6;
}

void BM_EChainOp(benchmark::State& state) { runDeck(state, echainDeck(static_cast<int>(state.range(0)))); }
void BM_GridOp(benchmark::State& state) {
  runDeck(state, gridDeck(static_cast<int>(state.range(0)), state.range(1) != 0));
}

BENCHMARK(BM_EChainOp)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridOp)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({178, 0})
    ->Args({178, 1})
    ->Args({316, 0})
    ->Args({316, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
