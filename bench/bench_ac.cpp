// AC sweeps as ohmrix-batch runs them: a 500-section RC ladder at 61
// frequencies (10 a decade, 1 Hz to 1 MHz) and a small bipolar amplifier
// (a common-emitter stage with its coupling and junction capacitances) at
// 901 (100 a decade, 1 Hz to 1 GHz). Each iteration writes, reads and runs
// the deck once; every point is factored, solved and checked against its
// equations, so the time per run is that of the whole sweep. A fixed count
// of runs each, so that instruction counts (callgrind) compare between
// builds.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_deck.h"
#include "kernel/memory.h"

namespace {

std::string rcLadderAc(int sections) {
  std::string deck = "rc ladder ac\nv1 n0 0 dc 0 ac 1\n";
  for (int i = 1; i <= sections; ++i) {
    deck += "r" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) + " 1k\n";
    deck += "c" + std::to_string(i) + " n" + std::to_string(i) + " 0 1n\n";
  }
  deck += ".ac dec 10 1 1meg\n.end\n";
  return deck;
}

const char* const kAmplifier =
    "common-emitter amplifier\n"
    "vcc vcc 0 12\n"
    "vin in 0 dc 0 ac 1m\n"
    "rs in s 50\n"
    "c1 s b 10u\n"
    "r1 vcc b 47k\n"
    "r2 b 0 10k\n"
    "q1 c b e qn\n"
    "rc vcc c 3.3k\n"
    "re e 0 1k\n"
    "ce e 0 100u\n"
    "c2 c out 10u\n"
    "rl out 0 10k\n"
    ".model qn npn bf=150 is=1e-15 rb=100 cje=2p cjc=1p tf=0.3n vaf=80\n"
    ".ac dec 100 1 1g\n"
    ".end\n";

void runSweep(benchmark::State& state, const std::string& deck) {
  static bool started = false;
  if (!started) {
    prepare_heap_for_large_circuits();
    start_simulator();
    started = true;
  }
  for (auto _ : state) {
    if (!bench::read_and_run_deck(deck, "ac", [](auto*, double) {})) {
      state.SkipWithError("the run failed");
      break;
    }
  }
}

void BM_RcLadderAc(benchmark::State& state) { runSweep(state, rcLadderAc(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_RcLadderAc)->Arg(500)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_AmplifierAc(benchmark::State& state) { runSweep(state, kAmplifier); }
BENCHMARK(BM_AmplifierAc)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
