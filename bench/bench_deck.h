// Reading a deck from its text and running it once as ohmrix-batch does, for
// the benchmarks that measure whole decks: the netlist goes through a scratch
// file and the deck reader, its cards are let go, and the run's circuit and
// plots are destroyed afterwards. The engine's printed lines are kept out of
// the report.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_common.h"
#include "frontend/deckproc.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"

namespace bench {

// Writes text to a scratch netlist named after stem, reads it and runs it
// once; measure(circuit, run_ok) is called before the circuit is destroyed.
// False when the deck cannot be written or does not build, or the run fails.
template <typename Measure>
bool read_and_run_deck(const std::string& text, const char* stem, Measure measure) {
  const std::string path = scratch_netlist(stem);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  const MutedOutput muted;
  bool ok = false;
  f = std::fopen(path.c_str(), "rb");
  LoadedCircuit* c = f ? read_deck_file(f, path.c_str(), nullptr) : nullptr;
  close_all_include_files();
  release_deck_cards(c);
  if (c && c->engine_circuit && c->default_task) {
    c->current_task = c->default_task;
    c->current_options = c->default_options;
    currentCircuit = c;
    const double t0 = cpu_seconds();
    ok = run_circuit(c, 1) == 0;
    measure(c, cpu_seconds() - t0);
    (void)destroy_circuit(c);
    forget_circuit(c);
    while (plotList && plotList != constantPlot) plot_destroy(plotList);
  }
  std::filesystem::remove(path);
  return ok;
}

}  // namespace bench
