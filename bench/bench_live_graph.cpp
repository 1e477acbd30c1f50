// A transient plotted while it runs, as an analysis window with a graph on
// dynamic update does it: the run on a thread of its own appends its points
// under the window's result lock; the calling thread, standing for the GUI
// thread, replots v(out) under that lock once every millisecond (an event
// loop's pass) until the run ends, and once more after it.
//
//   RC low pass, 10^4 accepted points (a step of at most 1 ns over 10 us)
//
// Counters: run_s (wall seconds from the start of the run to its end, the
// replots going on meanwhile), run_cpu_s (the run thread's processor
// seconds, its waits for the lock left out), replots (how many were made during the run),
// us_per_replot (the mean time of one replot: evaluation and copy of v(out)
// and the layout of the trace), points (of the final plot).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bench/bench_common.h"
#include "frontend/deckproc.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "graph/graph_record.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/anparams.h"
#include "kernel/report/messages.h"
#include "kernel/report/window_link.h"
#include "kernel/simulator.h"

namespace {

constexpr const char* kDeck =
    "live rc\nv1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n.tran 1n 10u 0 1n\n.end\n";

using Clock = std::chrono::steady_clock;

// Processor time of the calling thread: the machines running these are
// shared, so the run's own time says more than the wall clock.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One replot of v(out) over the plot, as the graph window makes it.
bool replot(DataPlot* plot) {
  graph_record r{};
  r.window_width = 640;
  r.window_height = 480;
  r.char_width = 7;
  r.font_height = 12;
  currentPlot = plot;
  const bool ok = plot_expressions(&r, "v(out)", nullptr);
  (void)free_graph_contents(&r);
  currentPlot = constantPlot;
  return ok;
}

void BM_LiveGraphTran(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    start_simulator();
    started = true;
  }
  const std::string path = bench::scratch_netlist("ohmrix-live");
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(kDeck, f);
    std::fclose(f);
  }
  double runSeconds = 0.0, runCpuSeconds = 0.0, replotSeconds = 0.0, replots = 0.0, points = 0.0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // The engine's progress lines are kept out of the report.
    std::optional<bench::MutedOutput> muted(std::in_place);
    LoadedCircuit* c = f ? read_deck_file(f, path.c_str(), nullptr) : nullptr;
    close_all_include_files();
    if (!c || !c->engine_circuit || !c->default_task || !c->default_task->jobs) {
      state.SkipWithError("the deck did not build");
      break;
    }
    c->current_task = c->default_task;
    c->current_options = c->default_options;
    currentCircuit = c;
    AnalysisWindowLink window;
    AnalysisJob* job = c->default_task->jobs;
    job->window = &window;
    std::atomic<bool> done{false};
    const Clock::time_point t0 = Clock::now();
    double runCpu = 0.0;
    std::thread run([&] {
      (void)run_circuit(c, 1);
      runCpu = thread_cpu_seconds();
      done = true;
    });
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const Clock::time_point r0 = Clock::now();
      window.LockResults();
      DataPlot* plot = job->plot;
      if (plot && replot(plot)) {
        replots += 1;
        replotSeconds += seconds_since(r0);
      }
      window.UnlockResults();
      AnalysisMessageQueue().Clear();
    }
    run.join();
    runSeconds += seconds_since(t0);
    runCpuSeconds += runCpu;
    window.LockResults();
    if (job->plot && job->plot->plot_scale) points = job->plot->plot_scale->sample_count;
    if (job->plot) (void)replot(job->plot);
    window.UnlockResults();
    AnalysisMessageQueue().Clear();
    job->window = nullptr;
    muted.reset();
    (void)destroy_circuit(c);
    forget_circuit(c);
    while (plotList && plotList != constantPlot) plot_destroy(plotList);
  }
  std::filesystem::remove(path);
  const double n = static_cast<double>(state.iterations());
  state.counters["run_s"] = runSeconds / n;
  state.counters["run_cpu_s"] = runCpuSeconds / n;
  state.counters["replots"] = replots / n;
  if (replots > 0) state.counters["us_per_replot"] = 1e6 * replotSeconds / replots;
  state.counters["points"] = points;
}

BENCHMARK(BM_LiveGraphTran)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
