// A long piecewise-linear source: an RC (tau 1 us) driven by a table of N
// random points over 1 ms (spacings 0.5 to 1.5 of the mean, levels 0 to
// 1 V, seeded), .tran 1u 1m, read and run as ohmrix-batch does, for N =
// 10^4, 10^5 and 10^6. Every point of such a table is a corner, so the run
// takes some 4.5 time points a table point; the cost of the table itself
// (reading it, the value at each Newton iteration, the next corner at each
// accepted point) must grow with N, not N^2.
//
// Counters: points (N), steps (accepted time points), total_s (processor
// seconds to write, read and run the deck), run_s (the run alone),
// us_per_step (run_s over steps), peak_mb (the process's peak resident
// size over its size before the deck was read, 10^6 bytes). Compare the
// sizes with each other: each tenfold of N should cost about ten times the
// time and the memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_deck.h"
#include "kernel/memory.h"

namespace {

std::string pwlDeck(int n) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> spacing(0.5, 1.5), level(0.0, 1.0);
  std::vector<double> times(static_cast<std::size_t>(n));
  double acc = 0.0;
  for (double& t : times) t = (acc += spacing(rng));
  const double scale = 0.999e-3 / acc;
  std::string text = "pwl " + std::to_string(n) + " points into RC\nv1 1 0 pwl(";
  text.reserve(static_cast<std::size_t>(n) * 48);
  char pair[64];
  for (int i = 0; i < n; ++i) {
    const double t = i == 0 ? 0.0 : times[static_cast<std::size_t>(i)] * scale;
    std::snprintf(pair, sizeof pair, "%.17g %.17g%s", t, level(rng), i % 4 == 3 ? "\n+ " : " ");
    text += pair;
  }
  text += ")\nr1 1 2 1k\nc1 2 0 1n\n.tran 1u 1m\n.end\n";
  return text;
}

void BM_LongPwl(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    // The heap set-up ohmrix-batch makes.
    prepare_heap_for_large_circuits();
    start_simulator();
    started = true;
  }
  const int n = static_cast<int>(state.range(0));
  const std::string text = pwlDeck(n);
  double total = 0.0, run = 0.0, steps = 0.0, peak = 0.0;
  for (auto _ : state) {
    const bool resettable = bench::reset_peak_resident();
    const double before = bench::resident_bytes();
    const double t0 = bench::cpu_seconds();
    const bool ok = bench::read_and_run_deck(text, "bench_pwl", [&](LoadedCircuit* c, double seconds) {
      run = seconds;
      const EngineCircuit* e = c->engine_circuit;
      steps = e && e->stats ? e->stats->acceptedPoints : 0.0;
    });
    total = bench::cpu_seconds() - t0;
    peak = resettable ? bench::peak_resident_bytes() - before : 0.0;
    if (!ok) {
      state.SkipWithError("the deck did not run");
      return;
    }
  }
  state.counters["points"] = n;
  state.counters["steps"] = steps;
  state.counters["total_s"] = total;
  state.counters["run_s"] = run;
  if (steps > 0) state.counters["us_per_step"] = 1e6 * run / steps;
  state.counters["peak_mb"] = peak / 1e6;
}

}  // namespace

BENCHMARK(BM_LongPwl)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
