// Netlist-level benchmarks: generated circuits of 10^3 to 10^6 elements read,
// set up and solved the way ohmrix-batch runs them. Reading (deck, expansion,
// engine circuit) and the run (set-up and operating point) are timed
// separately; the transient runs report the cost per accepted time point.
//
//   RC ladder        v1, then r_k n_k n_k+1 and c_k n_k+1 0    (N/2 of each)
//   diode chain      r_k n_k n_k+1 and d_k n_k+1 0             (N/2 of each)
//   BJT inverters    rb_k, q_k, re_k, rc_k per stage (N/4 stages), each
//                    stage driving the next; the emitter resistor holds the
//                    stage gain near -1, so the chain's operating point
//                    converges at any length
//   subcircuit chain level k holds a resistor and an instance of level k-1,
//                    N/2 levels deep (the names grow with the depth, so
//                    the expanded text grows as N^2 characters)
//   E chain          N/3 inverting stages, each an E source of gain 1 with
//                    an input and a feedback resistor (a branch equation each)
//   diode fan        N/2 diodes with a series resistance (an internal node
//                    each) from one source node, each loaded by a resistor
//
// Counters: read_s, run_s, teardown_s (the circuit's release and deletion
// after the run) and total_s, their sum (processor seconds), read_over_run,
// elements, nodes; for the transient,
// steps (accepted points), iterations (Newton iterations) and us_per_step
// (run_s over the steps, so it includes the operating point and the opening
// of the output), and
// us_per_extra_step: the same circuit run to twice the stop time, the extra
// run time over the extra steps, which leaves the one-time costs out.
// peak_mb and kb_per_element: the process's largest resident size so far
// (so the figure of a run alone comes from a filtered run, e.g.
// --benchmark_filter=BM_RcLadderOp/1000000, or the largest size of a kind),
// in megabytes of 10^6 bytes and per element in 10^3 bytes. With
// BM_RcLadderOpTable and BM_RcLadderTranTable, write_s is the time taken to
// write the result plot as ohmrix-batch -o does, and write_over_run its
// ratio to the run. load_s, order_s, factor_s and solve_s: the run's time in
// the device loads, the first ordering and factorisation, the
// refactorisations and the solves, as the engine's statistics time them
// (wall time); iterations: the Newton iterations of the run. run_faults:
// the minor page faults taken during the run (the first touch of each fresh
// page, or huge page, it writes).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "frontend/datatable.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "input/deck.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

enum class Kind { kRcLadder, kDiodeChain, kBjtChain, kSubcktChain, kEChain, kDiodeFan };

void write_circuit(std::FILE* f, Kind kind, long elements, const char* analysis) {
  switch (kind) {
    case Kind::kRcLadder:
      std::fputs("rc ladder\nv1 n1 0 dc 1 pulse(0 1 0 1n 1n 1u 2u)\n", f);
      for (long k = 1; k <= elements / 2; ++k) {
        std::fprintf(f, "r%ld n%ld n%ld 1k\n", k, k, k + 1);
        std::fprintf(f, "c%ld n%ld 0 1p\n", k, k + 1);
      }
      break;
    case Kind::kDiodeChain:
      std::fputs("diode chain\nv1 n1 0 dc 5 pulse(0 5 0 1n 1n 1u 2u)\n.model dm d is=1e-14 cjo=1p\n", f);
      for (long k = 1; k <= elements / 2; ++k) {
        std::fprintf(f, "r%ld n%ld n%ld 100\n", k, k, k + 1);
        std::fprintf(f, "d%ld n%ld 0 dm\n", k, k + 1);
      }
      break;
    case Kind::kBjtChain:
      std::fputs("bjt inverter chain\nvcc vcc 0 dc 5\nv1 c0 0 dc 0 pulse(0 5 0 1n 1n 1u 2u)\n"
                 ".model qn npn bf=100 is=1e-16 cje=1p cjc=1p\n",
                 f);
      for (long k = 1; k <= elements / 4; ++k) {
        std::fprintf(f, "rb%ld c%ld b%ld 1k\n", k, k - 1, k);
        std::fprintf(f, "q%ld c%ld b%ld e%ld qn\n", k, k, k, k);
        std::fprintf(f, "re%ld e%ld 0 1k\n", k, k);
        std::fprintf(f, "rc%ld vcc c%ld 1k\n", k, k);
      }
      break;
    case Kind::kSubcktChain:
      std::fputs("subcircuit chain\nv1 in 0 dc 1\n.subckt s0 a b\nr1 a b 1\nc1 b 0 1p\n.ends\n", f);
      for (long k = 1; k < elements / 2; ++k)
        std::fprintf(f, ".subckt s%ld a b\nr1 a m 1\nx1 m b s%ld\n.ends\n", k, k - 1);
      std::fprintf(f, "x1 in out s%ld\n", elements / 2 - 1);
      break;
    case Kind::kEChain:
      std::fputs("e chain\nv1 n0 0 dc 1 pulse(0 1 0 1n 1n 1u 2u)\n", f);
      for (long k = 1; k <= elements / 3; ++k) {
        std::fprintf(f, "ra%ld n%ld m%ld 1k\n", k, k - 1, k);
        std::fprintf(f, "e%ld n%ld 0 0 m%ld 1\n", k, k, k);
        std::fprintf(f, "rb%ld m%ld n%ld 1k\n", k, k, k);
      }
      break;
    case Kind::kDiodeFan:
      std::fputs("diode fan\nv1 a 0 dc 1 pulse(0 1 0 1n 1n 1u 2u)\n.model dm d is=1e-14 rs=1\n", f);
      for (long k = 1; k <= elements / 2; ++k) {
        std::fprintf(f, "d%ld a n%ld dm\n", k, k);
        std::fprintf(f, "r%ld n%ld 0 1k\n", k, k);
      }
      break;
  }
  std::fprintf(f, "%s\n.end\n", analysis);
}

using bench::cpu_seconds;
using bench::minor_faults;
using bench::resident_bytes;

struct Figures {
  double readSeconds = 0.0;
  double runSeconds = 0.0;
  double teardownSeconds = 0.0;
  double writeSeconds = 0.0;
  double steps = 0.0;
  double iterations = 0.0;
  double equations = 0.0;
  // The run's passes as the engine's statistics time them (seconds).
  double loadSeconds = 0.0;
  double reorderSeconds = 0.0;
  double factorSeconds = 0.0;
  double solveSeconds = 0.0;
  // Minor page faults taken during the run (fresh pages touched).
  double runFaults = 0.0;
  // The result plots: their samples alone (raw), the heap they hold (kept),
  // and the growth of the resident size over the run.
  double rawBytes = 0.0;
  double keptBytes = 0.0;
  double runResidentBytes = 0.0;
};

// Bytes of heap in use (small blocks and blocks mapped on their own).
double heap_in_use() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

// The samples of every result plot, in bytes.
double raw_sample_bytes() {
  double bytes = 0.0;
  for (const DataPlot* head = plotList; head; head = head->next_plot) {
    if (head == constantPlot) continue;
    for (const DataPlot* p = head; p; p = p->next_member)
      for (const DataVector* v = p->vectors; v; v = v->next_vector)
        bytes += static_cast<double>(v->sample_count) * (vec_is_complex(v) ? sizeof(ComplexSample) : sizeof(double));
  }
  return bytes;
}

// Writes the newest plot as ohmrix-batch -o does (every vector a column)
// to a scratch file; false when it cannot.
bool write_newest_plot(const std::string& path) {
  DataPlot* plot = plotList;
  while (plot && plot == constantPlot) plot = plot->next_plot;
  if (!plot) return false;
  while (plot->next_member) plot = plot->next_member;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::vector<const char*> names = PlotColumnNames(plot);
  DataTableView view;
  view.selected_names = names.data();
  view.selected_count = names.size();
  const bool ok = ExportDataTable(&view, f, plot) > 0;
  return std::fclose(f) == 0 && ok;
}

// Writes the circuit, reads and runs it once (and, with `table`, writes its
// result plot as a data table); false (with the reason in *why) when it
// cannot. The engine's progress lines are kept out of the report.
bool read_and_run(Kind kind, long elements, const char* analysis, Figures* out, const char** why,
                  bool table = false) {
  static bool started = false;
  if (!started) {
    // The heap set-up ohmrix-batch makes.
    prepare_heap_for_large_circuits();
    start_simulator();
    started = true;
  }
  const std::string path = bench::scratch_netlist("ohmrix-bench");
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    *why = "cannot write the netlist";
    return false;
  }
  write_circuit(f, kind, elements, analysis);
  std::fclose(f);
  bool ok = true;
  const bench::MutedOutput muted;
  f = std::fopen(path.c_str(), "rb");
  double t0 = cpu_seconds();
  LoadedCircuit* c = f ? read_deck_file(f, path.c_str(), nullptr) : nullptr;
  close_all_include_files();
  // As ohmrix-batch does: the decks' cards are not needed by the runs.
  release_deck_cards(c);
  out->readSeconds = cpu_seconds() - t0;
  if (!c || !c->engine_circuit || !c->default_task) {
    *why = "the netlist did not build";
    ok = false;
  } else {
    c->current_task = c->default_task;
    c->current_options = c->default_options;
    currentCircuit = c;
    const long faultsBefore = minor_faults();
    const double residentBefore = resident_bytes();
    t0 = cpu_seconds();
    const int rc = run_circuit(c, 1);
    out->runSeconds = cpu_seconds() - t0;
    out->runFaults = static_cast<double>(minor_faults() - faultsBefore);
    out->runResidentBytes = resident_bytes() - residentBefore;
    if (rc != 0) {
      *why = "the run failed";
      ok = false;
    } else if (table) {
      const std::string dat = path + ".dat";
      t0 = cpu_seconds();
      if (!write_newest_plot(dat)) {
        *why = "the result table was not written";
        ok = false;
      }
      out->writeSeconds = cpu_seconds() - t0;
      std::filesystem::remove(dat);
    }
    out->steps = c->engine_circuit->stats->acceptedPoints;
    out->iterations = c->engine_circuit->stats->totalIterations;
    out->loadSeconds = c->engine_circuit->stats->loadTime;
    out->reorderSeconds = c->engine_circuit->stats->reorderTime;
    out->factorSeconds = c->engine_circuit->stats->factorTime;
    out->solveSeconds = c->engine_circuit->stats->solveTime;
    out->equations = c->engine_circuit->nextEquation - 1;
    t0 = cpu_seconds();
    (void)destroy_circuit(c);
    forget_circuit(c);
    out->teardownSeconds = cpu_seconds() - t0;
    // The result plots go with the circuit, so that each run starts from
    // the same heap.
    out->rawBytes = raw_sample_bytes();
    const double heapWithPlots = heap_in_use();
    while (plotList && plotList != constantPlot) plot_destroy(plotList);
    out->keptBytes = heapWithPlots - heap_in_use();
  }
  std::filesystem::remove(path);
  return ok;
}

// Reads and runs the circuit once per iteration; read and run timed apart.
// longer: the same analysis run further (for the extra-step cost), or null.
// table: also write the result plot as a data table (write_s, and
// write_over_run, its cost over the run's). perArg: elements per unit of the
// benchmark's argument (2 for a ladder counted in sections). kept: also
// report the memory the result plots keep over their raw samples.
void run_netlist(benchmark::State& state, Kind kind, const char* analysis, const char* longer = nullptr,
                 bool table = false, long perArg = 1, bool kept = false) {
  const long elements = state.range(0) * perArg;
  Figures total;
  Figures last;
  double extraSeconds = 0.0;
  double extraSteps = 0.0;
  // The transient runs of the smaller circuits are short: repeated, so that
  // the extra-step cost (a difference of two times) is not lost in noise.
  const int repeats = !longer ? 1 : elements <= 2000 ? 10 : elements <= 20000 ? 3 : 1;
  for (auto _ : state) {
    for (int r = 0; r < repeats; ++r) {
      const char* why = nullptr;
      if (!read_and_run(kind, elements, analysis, &last, &why, table)) {
        state.SkipWithError(why);
        return;
      }
      total.readSeconds += last.readSeconds;
      total.runSeconds += last.runSeconds;
      total.teardownSeconds += last.teardownSeconds;
      total.writeSeconds += last.writeSeconds;
      total.loadSeconds += last.loadSeconds;
      total.reorderSeconds += last.reorderSeconds;
      total.factorSeconds += last.factorSeconds;
      total.solveSeconds += last.solveSeconds;
      total.runFaults += last.runFaults;
      if (!longer) continue;
      Figures further;
      if (!read_and_run(kind, elements, longer, &further, &why)) {
        state.SkipWithError(why);
        return;
      }
      extraSeconds += further.runSeconds - last.runSeconds;
      extraSteps += further.steps - last.steps;
    }
  }
  const double n = static_cast<double>(state.iterations()) * repeats;
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["equations"] = last.equations;
  state.counters["read_s"] = total.readSeconds / n;
  state.counters["run_s"] = total.runSeconds / n;
  state.counters["teardown_s"] = total.teardownSeconds / n;
  state.counters["total_s"] = (total.readSeconds + total.runSeconds + total.teardownSeconds) / n;
  state.counters["load_s"] = total.loadSeconds / n;
  state.counters["order_s"] = total.reorderSeconds / n;
  state.counters["factor_s"] = total.factorSeconds / n;
  state.counters["solve_s"] = total.solveSeconds / n;
  state.counters["run_faults"] = total.runFaults / n;
  if (total.runSeconds > 0) state.counters["read_over_run"] = total.readSeconds / total.runSeconds;
  if (last.steps == 0) state.counters["iterations"] = last.iterations;
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) == 0) {
    const double bytes = 1024.0 * static_cast<double>(usage.ru_maxrss);
    state.counters["peak_mb"] = bytes / 1e6;
    state.counters["kb_per_element"] = bytes / 1e3 / static_cast<double>(elements);
  }
  if (table) {
    state.counters["write_s"] = total.writeSeconds / n;
    if (total.runSeconds > 0) state.counters["write_over_run"] = total.writeSeconds / total.runSeconds;
  }
  if (last.steps > 0) {
    state.counters["steps"] = last.steps;
    state.counters["iterations"] = last.iterations;
    state.counters["us_per_step"] = 1e6 * total.runSeconds / n / last.steps;
  }
  if (extraSteps > 0) state.counters["us_per_extra_step"] = 1e6 * extraSeconds / extraSteps;
  if (kept && last.rawBytes > 0) {
    state.counters["raw_mb"] = last.rawBytes / 1e6;
    state.counters["kept_mb"] = last.keptBytes / 1e6;
    state.counters["kept_over_raw"] = last.keptBytes / last.rawBytes;
    state.counters["run_rss_over_raw"] = last.runResidentBytes / last.rawBytes;
  }
}

void BM_RcLadderOp(benchmark::State& s) { run_netlist(s, Kind::kRcLadder, ".op"); }
// The ladder counted in sections (a resistor and a capacitor each), 10^4 to
// 10^6: read_s (reading the deck and building the circuit) against run_s
// (the set-up and the operating point), and read_over_run.
void BM_RcLadderOpSections(benchmark::State& s) { run_netlist(s, Kind::kRcLadder, ".op", nullptr, false, 2); }
void BM_DiodeChainOp(benchmark::State& s) { run_netlist(s, Kind::kDiodeChain, ".op"); }
void BM_BjtChainOp(benchmark::State& s) { run_netlist(s, Kind::kBjtChain, ".op"); }
// The operating point written as ohmrix-batch -o writes it: one column per
// node and branch current, a single row.
void BM_RcLadderOpTable(benchmark::State& s) { run_netlist(s, Kind::kRcLadder, ".op", nullptr, true); }
// 100 rows of one column per node.
void BM_RcLadderTranTable(benchmark::State& s) { run_netlist(s, Kind::kRcLadder, ".tran 10n 1u", nullptr, true); }
// Two operating points in one run: the second starts from the first's stored
// node values, so every node is forced in its first iterations.
void BM_RcLadderOpTwice(benchmark::State& s) { run_netlist(s, Kind::kRcLadder, ".op\n.op"); }
void BM_SubcktChainOp(benchmark::State& s) { run_netlist(s, Kind::kSubcktChain, ".op"); }
// 100 printed points over one pulse edge and plateau; the longer run adds
// the falling edge and its plateau.
void BM_RcLadderTran(benchmark::State& s) { run_netlist(s, Kind::kRcLadder, ".tran 10n 1u", ".tran 10n 2u"); }
// Every node kept over about 2,000 accepted points (a step of at most 1 ns
// over 2 us): raw_mb, the samples alone; kept_mb, the heap the result plot
// holds (records, names, samples and their blocks' slack), and
// kept_over_raw, their ratio; run_rss_over_raw, the growth of the resident
// size over the run (the engine's own memory and freed blocks the heap
// keeps included) over the raw samples.
void BM_RcLadderTranKept(benchmark::State& s) {
  run_netlist(s, Kind::kRcLadder, ".tran 1n 2u 0 1n", nullptr, false, 1, true);
}
void BM_DiodeChainTran(benchmark::State& s) { run_netlist(s, Kind::kDiodeChain, ".tran 10n 1u", ".tran 10n 2u"); }
// The RC ladder's transient at a step bounded to 1 ns (2,019 points
// whatever its size): ns_per_point_node, the run's time over the points and
// the equations, stays flat where the cost of a point grows as the circuit.
void BM_RcLadderTranBounded(benchmark::State& s) {
  run_netlist(s, Kind::kRcLadder, ".tran 1n 2u 0 1n");
  const auto& c = s.counters;
  if (c.count("us_per_step") && c.count("equations") && c.at("equations") > 0)
    s.counters["ns_per_point_node"] = 1e3 * c.at("us_per_step") / c.at("equations");
}
// Build, operating point and teardown of circuits whose devices make
// equations of their own (read_s, run_s, teardown_s, total_s).
void BM_EChainOp(benchmark::State& s) { run_netlist(s, Kind::kEChain, ".op"); }
void BM_DiodeFanOp(benchmark::State& s) { run_netlist(s, Kind::kDiodeFan, ".op"); }
void BM_BjtChainTran(benchmark::State& s) { run_netlist(s, Kind::kBjtChain, ".tran 10n 1u", ".tran 10n 2u"); }

void sizes(benchmark::internal::Benchmark* b, long largest) {
  for (long n = 1000; n <= largest; n *= 10) b->Arg(n);
  b->Unit(benchmark::kSecond)->Iterations(1);
}

// Also 2,000,000 elements (10^6 sections): the memory a million-section
// ladder takes (peak_mb, run alone: --benchmark_filter=BM_RcLadderOp/2000000).
BENCHMARK(BM_RcLadderOp)->Apply([](auto* b) {
  sizes(b, 1000000);
  b->Arg(2000000);
});
BENCHMARK(BM_RcLadderOpSections)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RcLadderOpTable)->Apply([](auto* b) { sizes(b, 1000000); });
BENCHMARK(BM_RcLadderTranTable)->Apply([](auto* b) { sizes(b, 100000); });
BENCHMARK(BM_RcLadderOpTwice)->Apply([](auto* b) { sizes(b, 100000); });
BENCHMARK(BM_DiodeChainOp)->Apply([](auto* b) { sizes(b, 1000000); });
BENCHMARK(BM_BjtChainOp)->Apply([](auto* b) { sizes(b, 1000000); });
// 10^3 to 10^5 stages and diodes.
BENCHMARK(BM_EChainOp)->Arg(3000)->Arg(30000)->Arg(300000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DiodeFanOp)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond)->Iterations(1);
// 200 to 3,200 elements (depths 100 to 1,600): read_s is the expansion and the build.
BENCHMARK(BM_SubcktChainOp)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Arg(3200)->Unit(benchmark::kSecond)->Iterations(1);
// Also 2,000 and 20,000 elements: the ladder's 10^3 and 10^4 nodes.
BENCHMARK(BM_RcLadderTran)->Apply([](auto* b) {
  sizes(b, 100000);
  b->Arg(2000)->Arg(20000);
});
// 10^4 and 10^5 sections.
BENCHMARK(BM_RcLadderTranBounded)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond)->Iterations(1);
// The 5 * 10^4-section ladder.
BENCHMARK(BM_RcLadderTranKept)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DiodeChainTran)->Apply([](auto* b) { sizes(b, 100000); });
BENCHMARK(BM_BjtChainTran)->Apply([](auto* b) { sizes(b, 100000); });

}  // namespace

BENCHMARK_MAIN();
