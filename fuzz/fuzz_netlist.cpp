// Netlist reader: reading the deck, its includes, subcircuit expansion,
// parameters and the cards into an engine circuit; then, for a circuit of a
// modest size, the set-up and an operating point with a small iteration
// limit (the equations a netlist can make: every device's set-up, load and
// convergence test, the solver, the stepping methods and the check of the
// point found).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/descriptors.h"
#include "kernel/taskrun.h"

namespace {

// Above these the operating point is skipped: a few nested subcircuits make
// thousands of elements from a few lines, whose iterations would take the
// run's time from the reader.
constexpr int kMostEquations = 200;
constexpr int kMostInstances = 200;
constexpr int kIterationLimit = 20;
constexpr int kMostSteps = 4;

int instanceCount(const EngineCircuit* circuit) {
  int count = 0;
  for (int i = 0; i < DEVcount; ++i)
    for (const ModelRecord* m = circuit->models[i]; m != nullptr; m = m->nextModel)
      for (const InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance)
        if (++count > kMostInstances) return count;
  return count;
}

void operatingPoint(LoadedCircuit* c) {
  EngineCircuit* circuit = c->engine_circuit;
  if (circuit == nullptr || circuit->nextEquation - 1 > kMostEquations || instanceCount(circuit) > kMostInstances)
    return;
  if (c->current_task != nullptr) CKTcopyTaskOptions(circuit, c->current_task);
  circuit->gminSteps = std::min(circuit->gminSteps, kMostSteps);
  circuit->sourceSteps = std::min(circuit->sourceSteps, kMostSteps);
  circuit->analysisKind = KIND_OP;
  if (CKTprepare(circuit) != OK || CKTtempUpdate(circuit) != OK || CKTapplyIC(circuit) != OK) return;
  // The set-up may have numbered many more equations (internal nodes).
  if (circuit->nextEquation - 1 > 4 * kMostEquations) return;
  (void)CKTsolveOp(circuit, RUN_DCOP | INIT_JUNCTION, RUN_DCOP | INIT_FLOAT, kIterationLimit);
}

}  // namespace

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
    operatingPoint(c);
    (void)destroy_circuit(c);
    forget_circuit(c);
  }
  ohmrix_fuzz::clear_plots();
  return 0;
}
