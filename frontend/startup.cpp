// Simulation core start-up and loaded-circuit teardown.
#include "frontend/startup.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/report/engine_hooks.h"
#include "kernel/report/run_timer.h"
#include "devices/devlist.h"
#include "frontend/fn_elementary.h"
#include "frontend/output.h"
#include "frontend/plots.h"
#include "frontend/wordlist.h"
#include "input/deck.h"
#include "input/loaded_circuit.h"
#include "frontend/subckt.h"
#include "frontend/sweeps.h"
#include "input/symtab.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

void define_builtin_params() {
  (void)apply_param_line(
      ".param pi = 3.14159265358979323846 \xB9 = 3.14159265358979323846 echarge = 1.6021918e-19 "
      "boltz = 1.3806226e-23 planck = 6.6256e-34");
  (void)apply_param_line(".param yes = 1 true = 1 no = 0 false = 0 j = sqrt(-1)");
  // Names are looked up in the current plot again afterwards, whatever plot
  // was current when the constants were defined.
  plot_restore_current();
}

void simulator_startup(int, const char* const*) {
  // The core's output and error streams are the process's own (the message
  // log captures them); nothing to rebind here.
  timer_start();
  fe_random_seed(17);
  std::srand(17);
  define_builtin_params();
  // The built-in device list holds fewer than the 64 types a circuit can
  // index; the kernel refuses longer lists.
  if (DEVcount == 0) (void)DEVinstallBuiltins();
  install_front_end();
}

void start_simulator() {
  static const char* const kArguments[] = {"ohmrix", nullptr};
  simulator_startup(1, kArguments);
}

namespace {

void delete_task(LoadedCircuit* c, AnalysisTask** task) {
  AnalysisTask* t = *task;
  if (!t) return;
  // A task shared with a later field is deleted once.
  if (&c->current_task != task && c->current_task == t) c->current_task = nullptr;
  if (&c->special_task != task && c->special_task == t) c->special_task = nullptr;
  if (&c->default_task != task && c->default_task == t) c->default_task = nullptr;
  (void)gSimulator->deleteTask(c->engine_circuit, t);
  *task = nullptr;
}

}  // namespace

int destroy_circuit(LoadedCircuit* c) {
  if (!c) return 0;
  delete_task(c, &c->current_task);
  delete_task(c, &c->special_task);
  delete_task(c, &c->default_task);
  c->current_options = c->special_options = c->default_options = nullptr;
  if (c->engine_circuit) (void)gSimulator->deleteCircuit(c->engine_circuit);
  c->engine_circuit = nullptr;
  if (gCurrentSymbolTable == c->symbol_table) gCurrentSymbolTable = nullptr;
  INPfreeSymbolTable(c->symbol_table);
  c->symbol_table = nullptr;
  free_deck(c->expanded_deck);
  c->expanded_deck = nullptr;
  if (c->sorted_deck) {
    free_deck(c->sorted_deck->origin);
    c->sorted_deck->origin = nullptr;
  }
  free_deck(c->sorted_deck);
  c->sorted_deck = nullptr;
  c->title = nullptr;
  for (DeckLine** list : {&c->option_cards, &c->analysis_cards, &c->ic_cards, &c->nodeset_cards, &c->sweep_cards}) {
    free_deck(*list);
    *list = nullptr;
  }
  free_sweep_vector(c->sweep_vector);
  c->sweep_vector = nullptr;
  for (WordList** list : {&c->output_list, &c->save_list, &c->global_list}) {
    words_free(*list);
    *list = nullptr;
  }
  checked_free(c->name);
  c->name = nullptr;
  checked_free(c->project_file);
  c->project_file = nullptr;
  free_node_conditions(c->node_conditions);
  c->node_conditions = nullptr;
  c->sweep_word = 0;
  c->running = 0;
  c->started = 0;
  UpdateStatusMemory();
  return 0;
}
