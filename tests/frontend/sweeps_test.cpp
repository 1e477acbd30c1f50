// Sweep cards into sweep vectors, value-by-value stepping of every sweep
// kind, and ".ic"/".nodeset" conditions, on circuits read from inline decks.
#include "frontend/sweeps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/report/engine_hooks.h"
#include "prefs/preferences.h"
#include "devices/devlist.h"
#include "frontend/output.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/vectors.h"
#include "input/deck.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Checks sweeps and initial conditions end to end: each test builds a short deck, Load reads it
// into a circuit, and the test then steps the sweep or applies the conditions and reads values
// back from the engine. The first nextSweepVal call takes 1 to start and later ones 0; it returns
// 1 while a value was set and 0 at the end. SetUp notes the head of loadedCircuits, and TearDown
// destroys circuits from the head down to that mark. This relies on new circuits entering at the
// head and on forget_circuit unlinking them, since otherwise the loop would not advance. The
// preferences and gFrontEnd are shared globals, so both are put back after each test.
class Sweeps : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    // The device table is process-wide and survives between tests, so only the first test that
    // finds it empty fills it.
    if (DEVcount == 0) { ASSERT_EQ(DEVinstallBuiltins(), OK); }
    savedFrontEnd = gFrontEnd;
    install_front_end();
    before = loadedCircuits;
  }
  void TearDown() override {
    while (loadedCircuits && loadedCircuits != before) {
      LoadedCircuit* c = loadedCircuits;
      (void)destroy_circuit(c);
      forget_circuit(c);
    }
    gFrontEnd = savedFrontEnd;
    reset_preferences_to_defaults();
  }
  // Reads the deck text (title first); messages are captured.
  LoadedCircuit* Load(std::string text) {
    // The stream reads straight from the buffer of text, which is why text is passed by value and
    // must outlive the read. GoogleTest allows one capture per stream at a time, so a test may
    // start its own capture only after Load has returned.
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    EXPECT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LoadedCircuit* c = read_deck_file(f, "inline.cir", nullptr);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    close_all_include_files();
    return c;
  }
  // Every value nextSweepVal sets, as the vector holds it.
  std::vector<double> Values(LoadedCircuit* c) {
    std::vector<double> v;
    // Any result other than 1 ends the loop, so the end of the sweep (0) and an error (-1) look
    // alike here. The circuit must have a sweep vector, because the body reads through it without
    // a check.
    for (int first = 1; nextSweepVal(c, first) == 1; first = 0)
      v.push_back(c->sweep_vector->real_data[c->sweep_vector->current_point]);
    return v;
  }
  // The message of the sweep card.
  std::string SweepMessage(LoadedCircuit* c) {
    return c->sweep_cards && c->sweep_cards->message ? c->sweep_cards->message : "";
  }
  // Reads a parameter back from the engine rather than from the sweep vector, which proves that a
  // step reached the device. The keyword is looked up in the device's own table to get the
  // parameter id. Only real-valued parameters fit, since rValue is returned.
  double Ask(LoadedCircuit* c, const char* device, const char* keyword) {
    const char* uid = INPfindUid(device, c->symbol_table);
    int type = -1;
    InstanceRecord* inst = nullptr;
    EXPECT_EQ(gSimulator->findInstance(c->engine_circuit, &type, &inst, uid, nullptr, nullptr), 0);
    const DeviceDescriptor* d = DEVices[type];
    for (int i = 0; i < d->instanceParamCount; ++i) {
      if (std::string(d->instanceParams[i].keyword) != keyword) continue;
      ParamValue v, select;
      EXPECT_EQ(gSimulator->askInstance(c->engine_circuit, inst, d->instanceParams[i].id, &v, &select), 0);
      return v.rValue;
    }
    ADD_FAILURE() << "no parameter " << keyword;
    return 0;
  }

  FrontEndInterface* savedFrontEnd = nullptr;
  LoadedCircuit* before = nullptr;
  std::string out, err;
};

// Two equal resistors make out half of vin. The text has no .end line, so a test can append its
// own card before closing the deck.
const char* kDivider =
    "divider\n"
    "vin in 0 dc 1\n"
    "r1 in out 1k\n"
    "r2 out 0 1k\n"
    ".op\n";

TEST_F(Sweeps, LinearStepsOfAnInstanceParameter) {
  LoadedCircuit* c = Load(std::string(kDivider) + ".step lin r1(r) 1k 2k 500\n.end\n");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->sweep_vector, nullptr) << out << SweepMessage(c);
  EXPECT_STREQ(c->sweep_vector->vector_name, "r1(r)");
  EXPECT_EQ(c->sweep_vector->vector_flags & kSweepKindMask, kSweepInstance);
  ASSERT_EQ(nextSweepVal(c, 1), 1);
  EXPECT_DOUBLE_EQ(Ask(c, "r1", "r"), 1000.0);
  ASSERT_EQ(nextSweepVal(c, 0), 1);
  EXPECT_DOUBLE_EQ(Ask(c, "r1", "r"), 1500.0);
  ASSERT_EQ(nextSweepVal(c, 0), 1);
  EXPECT_DOUBLE_EQ(Ask(c, "r1", "r"), 2000.0);
  // 1k to 2k by 500 holds three values, so the fourth call reports the end.
  EXPECT_EQ(nextSweepVal(c, 0), 0);
}

TEST_F(Sweeps, ValueTables) {
  struct Case {
    const char* card;
    std::vector<double> values;
  };
  const double r = std::pow(10.0, 0.5);
  // The sign of the step matters when the bounds are reversed: 2k 1k -500 runs down from 2000,
  // while 2k 1k 500 runs up from 1000. The decade row stops at 99 so that rounding near 100 cannot
  // change the count: 1, 3.16, 10 and 31.6 fit, and the next product is clearly above.
  const Case cases[] = {
      {".step r1(r) 2k 1k -500", {2000, 1500, 1000}},
      {".step lin r1(r) 2k 1k 500", {1000, 1500, 2000}},
      {".step lin vin 0 0.3 0.1", {0, 0.1, 0.2, 0.3}},
      {".step dec vin 1 99 2", {1, r, r * r, r * r * r}},
      {".step oct vin 1 8 1", {1, 2, 4, 8}},
      {".step list temp 0 27 50 85", {0, 27, 50, 85}},
      {".step list vin 5", {5}},
      {".temp 0 27", {0, 27}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.card);
    LoadedCircuit* c = Load(std::string(kDivider) + k.card + "\n.end\n");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->sweep_vector, nullptr) << SweepMessage(c);
    std::vector<double> got = Values(c);
    ASSERT_EQ(got.size(), k.values.size());
    // The tolerance is absolute near zero and relative for large values, about 2e-9 at 2000. Exact
    // equality would fail on rounding in steps such as 0.1.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], k.values[i], 1e-12 * (1 + std::fabs(k.values[i])));
  }
}

TEST_F(Sweeps, DecadeStepsEndAtTheFirstProductAboveTheStop) {
  LoadedCircuit* c = Load(std::string(kDivider) + ".step dec vin 1 100 2\n.end\n");
  ASSERT_NE(c->sweep_vector, nullptr);
  // The values are repeated products, so 100 is included only when the
  // fourth product does not exceed it.
  double x = 1;
  int n = 0;
  // Repeats the multiplication in the same way so that it rounds alike. 1, 3.16, 10 and 31.6 give
  // n = 4, and a fifth value counts only if the last product comes out at 100 or less.
  for (; x <= 100 && n < kMaxSweepValues; x *= std::pow(10.0, 0.5)) ++n;
  EXPECT_EQ(c->sweep_vector->sample_count, n);
  EXPECT_EQ(c->sweep_vector->vector_flags & kSweepKindMask, kSweepVoltage);
}

TEST_F(Sweeps, RefusedSweepCards) {
  struct Case {
    const char* card;
    const char* message;
  };
  // The range errors cover a zero step, a sweep of 1001 values, a decade sweep from 0, which no
  // factor can move, and a bisection whose bounds are equal. The messages are compared whole,
  // including their trailing blanks.
  const Case cases[] = {
      {".step lin vin 0 1 0", "Error: Bad sweep range "},
      {".step lin vin 0 1000 1", "Error: Bad sweep range "},
      {".step dec vin 0 10 2", "Error: Bad sweep range "},
      {".step lin vin 0 1", "Error: Not enough values for sweep "},
      {".temp", "Error: Not enough values for sweep "},
      {".step r1 1 2 1", "Error: A parameter must be specified for: \"r1\" "},
      {".step nothing 1 2 1", "Error: \"nothing\" is not a device, model, or user parameter."},
      {".step r1(bogus) 1 2 1", "Error: r1's Parameter: \"bogus\" doesn't exist or cannot be set "},
      {".step list nosuch 1 2", "Error: \"nosuch\" is not a device, model, or user parameter."},
      {".step bisect vin 1 1 0.1 v(out)", "Error: Bad sweep range "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.card);
    LoadedCircuit* c = Load(std::string(kDivider) + k.card + "\n.end\n");
    // A refused card does not stop the deck from loading. The error is kept on the card, and the
    // circuit is left without a sweep vector.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SweepMessage(c), k.message);
    if (*k.message) {
      EXPECT_EQ(c->sweep_vector, nullptr);
      EXPECT_TRUE(c->sweep_cards->flags & DECK_ERROR);
    }
  }
}

TEST_F(Sweeps, OptionChecks) {
  struct Case {
    const char* option;
    int result;
    const char* message;
  };
  // An unsupported option is worded as a warning, yet it returns 1 and marks the card with
  // DECK_ERROR just as the error does. The capitals in TNOM show that an upper-case name is
  // accepted.
  const Case cases[] = {
      {"TNOM", 0, ""},
      {"method", 1, "Error: Parameter \"method\" is not number "},
      {"nosuch", 1, "Warning: Option 'nosuch' is not supported"},
  };
  for (const Case& k : cases) {
    DeckLine card{};
    DataVector v{};
    EXPECT_EQ(setup_option_sweep(k.option, &v, &card), k.result) << k.option;
    EXPECT_EQ(std::string(card.message ? card.message : ""), k.message);
    if (k.result == 0) EXPECT_NE(v.style_word, 0);
    else EXPECT_TRUE(card.flags & DECK_ERROR);
    // The message is left on the card for the caller to free.
    checked_free(card.message);
  }
}

TEST_F(Sweeps, ParamSweepRewritesOnlyTheNamedParameter) {
  // "gain" is part of "again" and of "gain2": only the parameter named
  // exactly "gain" may change.
  LoadedCircuit* c = Load(
      "param sweep\n"
      ".param again=7 gain2=5\n"
      ".param gain=2 other=3\n"
      "vin in 0 dc 1\n"
      "r1 in out {gain*1k}\n"
      "r2 out 0 {again*1k}\n"
      "r3 out 0 {gain2*1k}\n"
      ".op\n"
      ".step gain 1 3 1\n"
      ".end\n");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->sweep_vector, nullptr) << out << SweepMessage(c);
  EXPECT_EQ(c->sweep_vector->vector_flags & kSweepKindMask, kSweepParam);
  for (double g : {1.0, 2.0, 3.0}) {
    // The comparison yields 1 for the first value only, which restarts the sweep once and steps it
    // afterwards. The deck's own gain=2 gives way to 1 on that first call.
    ASSERT_EQ(nextSweepVal(c, g == 1.0), 1);
    EXPECT_DOUBLE_EQ(Ask(c, "r1", "r"), g * 1000);
    EXPECT_DOUBLE_EQ(Ask(c, "r2", "r"), 7000.0);
    EXPECT_DOUBLE_EQ(Ask(c, "r3", "r"), 5000.0);
  }
  EXPECT_EQ(nextSweepVal(c, 0), 0);
}

TEST_F(Sweeps, ConditionCardsAndTheirApplication) {
  LoadedCircuit* c = Load(
      "conditions\n"
      "vin in 0 dc 1\n"
      "r1 in out 1k\n"
      "l1 out 0 1m\n"
      ".ic v(out)=1 in=2 i(l1)=1m\n"
      ".nodeset v(nope)=3\n"
      ".ic v(in)=abc\n"
      ".op\n"
      ".end\n");
  ASSERT_NE(c, nullptr);
  std::vector<std::string> names;
  // Each name goes to the front of the vector, which reverses the list order. The checks below
  // search by name, so they hold in either order.
  for (NodeCondition* n = c->node_conditions; n; n = n->next) names.insert(names.begin(), n->name);
  // Newest first in the list: .ic cards, then the .nodeset card.
  EXPECT_NE(std::find(names.begin(), names.end(), "out"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "in"), names.end());
  // A current condition is stored under the inductor's branch name, so i(l1)=1m later appears as
  // 1e-3 on the node l1#branch. The bare in=2 is taken as a node name without v().
  EXPECT_NE(std::find(names.begin(), names.end(), "l1#branch"), names.end());
  // A malformed number is reported while the deck is read, so its warning is in the output that
  // Load captured. An unknown node is reported only when the conditions are applied, and the call
  // still returns 0.
  EXPECT_NE(out.find("    Warning: badly formed number: \"abc\" \n"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  EXPECT_EQ(apply_initial_conditions(c), 0);
  std::string applied = testing::internal::GetCapturedStdout();
  EXPECT_NE(applied.find("Warning: attempt to set non-exsistant node: \"nope\" \n"), std::string::npos);
  NodeEntry* outNode = INPfindNode(c->symbol_table, "out");
  ASSERT_NE(outNode, nullptr);
  ASSERT_NE(outNode->node, nullptr);
  EXPECT_TRUE(outNode->node->flags & NODEFLAG_IC);
  EXPECT_DOUBLE_EQ(outNode->node->ic, 1.0);
  NodeEntry* branch = INPfindNode(c->symbol_table, "l1#branch");
  ASSERT_NE(branch, nullptr);
  ASSERT_NE(branch->node, nullptr);
  EXPECT_DOUBLE_EQ(branch->node->ic, 1e-3);

  EXPECT_EQ(apply_initial_conditions(nullptr), 1);
}

TEST_F(Sweeps, BisectionNarrowsOnTheTestExpression) {
  // out = vin / 2, so the test out - 2 > 0 turns true above vin = 4; the
  // tolerance is 0.01 of the range 0..10.
  LoadedCircuit* c = Load(std::string(kDivider) + ".step bisect vin 0 10 0.01 out-2\n.end\n");
  ASSERT_NE(c, nullptr);
  DataVector* v = c->sweep_vector;
  ASSERT_NE(v, nullptr) << SweepMessage(c);
  // Doubling 0.01 gives 0.64 after six steps and 1.28 after seven, so seven halvings bring the
  // range within tolerance.
  EXPECT_EQ(v->capacity, 3 + 7);  // 0.01 doubles 7 times to reach 1
  testing::internal::CaptureStdout();
  const int rc = run_circuit(c, 1);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("Simulation Completed"), std::string::npos);
  // The cached minimum and maximum serve as the bracket: it must still contain the switching point
  // 4 and be no wider than 0.01 * 10 = 0.1.
  EXPECT_LE(v->cached_minimum, 4.0);
  EXPECT_GE(v->cached_maximum, 4.0);
  EXPECT_LE(v->cached_maximum - v->cached_minimum, 0.1);
  // Values tried: 0, 5, 2.5, 3.75, 4.375, ...
  ASSERT_GE(v->sample_count, 5);
  // At 5 the test is 0.5 and true, so the search goes down to 2.5. There it is -0.75, so it goes
  // up to 3.75, where -0.125 sends it on to 4.375. These values are exact in binary, which allows
  // plain equality.
  EXPECT_EQ(v->real_data[1], 5.0);
  EXPECT_EQ(v->real_data[2], 2.5);
  EXPECT_EQ(v->real_data[3], 3.75);
  EXPECT_EQ(v->real_data[4], 4.375);
  // For each job, finds the plot group that holds the job's plot and destroys it from its head p,
  // not from the member m. The goto must leave both loops at once, because stepping on would read
  // p after it was destroyed.
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) {
    for (DataPlot* p = plotList; p; p = p->next_plot)
      for (DataPlot* m = p; m; m = m->next_member)
        if (m == j->plot) {
          plot_destroy(p);
          j->plot = nullptr;
          goto next_job;
        }
  next_job:;
  }
}

TEST_F(Sweeps, NoSweepMeansOneRun) {
  LoadedCircuit* c = Load(std::string(kDivider) + ".end\n");
  ASSERT_NE(c, nullptr);
  // Without a sweep card the first call still returns 1, so a loop over nextSweepVal runs its body
  // once. A null circuit gives -1, distinct from the normal end.
  EXPECT_EQ(nextSweepVal(c, 1), 1);
  EXPECT_EQ(nextSweepVal(c, 0), 0);
  EXPECT_EQ(nextSweepVal(nullptr, 1), -1);
}

}  // namespace
