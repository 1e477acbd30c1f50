// Start-up: the built-in parameters and the installed tables; teardown of a
// loaded circuit, built or not.
#include "frontend/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/report/run_timer.h"
#include "prefs/preferences.h"
#include "frontend/output.h"
#include "input/deck.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/subckt.h"
#include "kernel/descriptors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

namespace {

std::string substituted(const char* text) {
  // Zeroing the card leaves its message null, so the release below is valid even when the
  // substitution reports nothing.
  DeckLine card{};
  // The text must be an allocated copy, because the substitution may replace it and the helper
  // frees whatever the card holds at the end.
  card.text = deck_copy_text(text);
  substitute_parameter_expressions(&card);
  std::string out = card.text ? card.text : "";
  checked_free(card.text);
  checked_free(card.message);
  return out;
}

TEST(StartUp, BuiltInParametersAndTables) {
  start_simulator();
  EXPECT_EQ(gFrontEnd, front_end_table());
  EXPECT_GT(DEVcount, 0);
  EXPECT_LE(DEVcount, kMaxDeviceTypes);
  EXPECT_GE(timer_elapsed_seconds(), 0.0);
  // Results are printed with ten significant digits and a space after them, so 2*pi reads
  // 6.283185307e+00 with a trailing blank.
  EXPECT_EQ(substituted("r1 a b {2*pi}"), "r1 a b 6.283185307e+00 ");
  EXPECT_EQ(substituted("r1 a b {boltz}"), "r1 a b 1.380622600e-23 ");
  EXPECT_EQ(substituted("r1 a b {true}"), "r1 a b 1.000000000e+00 ");
  // The single byte B9 is accepted as a name and has the value of pi.
  EXPECT_EQ(substituted("r1 a b {\xB9}"), "r1 a b 3.141592654e+00 ");
  EXPECT_EQ(substituted("r1 a b {echarge*1e19}"), "r1 a b 1.602191800e+00 ");
}

TEST(Teardown, FreesEverythingAndLeavesTheRecordListed) {
  reset_preferences_to_defaults();
  start_simulator();
  // The second deck's resistor lacks a node and a value, so the circuit is not built, yet a record
  // still comes back and has to be torn down just like the first.
  const char* decks[] = {
      "built\nv1 in 0 dc 1\nr1 in 0 1k\n.ic v(in)=1\n.step lin r1(r) 1k 2k 1k\n.save in\n.op\n.end\n",
      "not built\nv1 in 0 dc 1\nr1 in\n.op\n.end\n",
  };
  for (const char* text : decks) {
    std::string deck = text;
    std::FILE* f = fmemopen(deck.data(), deck.size(), "r");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    LoadedCircuit* c = read_deck_file(f, "inline.cir", nullptr);
    testing::internal::GetCapturedStdout();
    close_all_include_files();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(destroy_circuit(c), 0);
    // Each freed member must be null afterwards, as the record stays in use; that is what lets the
    // second destroy_circuit below find nothing to free.
    EXPECT_EQ(c->engine_circuit, nullptr);
    EXPECT_EQ(c->symbol_table, nullptr);
    EXPECT_EQ(c->expanded_deck, nullptr);
    EXPECT_EQ(c->sorted_deck, nullptr);
    EXPECT_EQ(c->analysis_cards, nullptr);
    EXPECT_EQ(c->sweep_cards, nullptr);
    EXPECT_EQ(c->sweep_vector, nullptr);
    EXPECT_EQ(c->save_list, nullptr);
    EXPECT_EQ(c->node_conditions, nullptr);
    EXPECT_EQ(c->current_task, nullptr);
    EXPECT_EQ(c->default_task, nullptr);
    EXPECT_EQ(c->name, nullptr);
    EXPECT_EQ(loadedCircuits, c);  // still listed
    EXPECT_EQ(destroy_circuit(c), 0);  // a second teardown finds nothing to free
    // Takes the record off the list as a separate step after the teardown, so that the next round
    // starts without it.
    forget_circuit(c);
  }
  EXPECT_EQ(destroy_circuit(nullptr), 0);
}

}  // namespace
