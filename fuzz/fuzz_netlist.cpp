// Netlist reader: reading the deck, its includes, subcircuit expansion,
// parameters and the cards into an engine circuit (no analysis is run).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ohmrix_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string keep;
  std::FILE* f = ohmrix_fuzz::open_bytes(data, size, keep);
  if (!f) return 0;
  LoadedCircuit* c = read_deck_file(f, "fuzz.cir", nullptr);
  close_all_include_files();
  if (c) {
    (void)destroy_circuit(c);
    forget_circuit(c);
  }
  ohmrix_fuzz::clear_plots();
  return 0;
}
