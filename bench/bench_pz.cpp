// Pole-zero runs of the circuits the roots test checks against LAPACK
// (tests/tools/pz_circuits.h): RC and RLC ladders of 1 to 6 sections, a
// common-emitter, a common-source and a bipolar stage with junction
// capacitances, an LC tank (voltage and current input), and the circuits
// whose roots the search once left out (identical buffered sections RC and
// CR, close time constants, a right-half-plane pole beside a left-half-plane
// one, a lossless trap, coupled inductors with a controlled source, a MOS
// stage with current input), and an RC chain of ten sections. Each
// iteration reads the deck from memory, runs it and frees it: the time
// per run is the time of one `.pz` card as ohmrix-batch runs it. The
// median over the table is the figure to compare between builds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_common.h"
#include "frontend/deckproc.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/simulator.h"
#include "tests/tools/pz_circuits.h"

namespace {

// The roots test's table, each circuit with a voltage and with a current
// input, then the circuits the search once left out.
std::vector<std::pair<std::string, std::string>> cases() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const pzcircuits::Circuit& c : pzcircuits::circuits())
    for (const bool voltage : {true, false})
      out.emplace_back(c.name + (voltage ? ", vol" : ", cur"), pzcircuits::withInput(c, voltage));
  for (const pzcircuits::Case& c : pzcircuits::onceLeftOut()) out.emplace_back(c.what, c.deck);
  // The RC chain of ten sections: the cost of the root count and the
  // checks made after the search, on a circuit the search finds whole.
  const pzcircuits::Circuit chain{"rc chain 10", pzcircuits::rcLadder(10), "0"};
  for (const bool voltage : {true, false})
    out.emplace_back(chain.name + (voltage ? ", vol" : ", cur"), pzcircuits::withInput(chain, voltage));
  return out;
}

// One read, run and free of the deck, its printed text sent to /dev/null.
bool runDeck(const std::string& text) {
  std::string deck = "pz\n" + text + ".end\n";
  const bench::MutedOutput muted(true);
  std::FILE* f = fmemopen(deck.data(), deck.size(), "rb");
  LoadedCircuit* c = f ? read_deck_file(f, "pz.cir", nullptr) : nullptr;
  close_all_include_files();
  bool ok = c && c->engine_circuit && c->default_task;
  if (ok) {
    c->current_task = c->default_task;
    c->current_options = c->default_options;
    currentCircuit = c;
    ok = run_circuit(c, 1) == 0;
  }
  if (c) {
    (void)destroy_circuit(c);
    forget_circuit(c);
  }
  while (plotList && plotList != constantPlot) plot_destroy(plotList);
  return ok;
}

void BM_PoleZero(benchmark::State& state, const std::string& deck) {
  const long faults = bench::minor_faults();
  for (auto _ : state)
    if (!runDeck(deck)) {
      state.SkipWithError("the run failed");
      break;
    }
  // Minor page faults per run, beside the time.
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(bench::minor_faults() - faults), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  start_simulator();
  for (const auto& [name, deck] : cases()) {
    std::string word;   // the case's name as one word
    for (const char ch : name)
      if (ch != ',') word += ch == ' ' ? '_' : ch;
    benchmark::RegisterBenchmark(("BM_PoleZero/" + word).c_str(), BM_PoleZero, deck)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
