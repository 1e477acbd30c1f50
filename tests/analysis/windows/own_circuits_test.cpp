// Two analysis windows, each with a circuit of its own in its netlist lines:
// whichever of them was parsed, run or closed last, the other one's run makes
// its task in its own circuit and runs.
#include <string>
#include <vector>

#include "analysis/windows/tran_analysis.h"
#include "analysis_fixture.h"
#include "input/loaded_circuit.h"
#include "input/symtab.h"

namespace awtest {
namespace {

using namespace yaaf;

// Resistive dividers: out is constant over the whole run, 2 V x 3k / 4k in
// the first window, 3 V x 2k / 3k in the second.
constexpr const char* kNetlists[2] = {"v1 in 0 dc 2\nr1 in out 1k\nr2 out 0 3k\n",
                                      "v1 in 0 dc 3\nr1 in out 1k\nr2 out 0 2k\n"};
constexpr double kOut[2] = {1.5, 2.0};

class OwnCircuits : public Windows {
 protected:
  TTranAnalysis* MakeWindow(int which) {
    TTranAnalysis* w = NewTran();
    if (!w) return nullptr;
    w->FindView(kItemNetlist)->SetText(kNetlists[which]);
    w->Dispatch(kMsgKeyChange, kItemNetlist);
    return w;
  }
  static void ShortRun(TAnalysis* w) {
    w->FindView(TTranAnalysis::kStopField)->SetText("2u");
    w->FindView(TTranAnalysis::kMaxStepField)->SetText("");
  }
  // A million steps: still running when the window is closed.
  static void LongRun(TAnalysis* w) {
    w->FindView(TTranAnalysis::kStopField)->SetText("1m");
    w->FindView(TTranAnalysis::kMaxStepField)->SetText("1n");
  }
  // Closes the window; a running one is asked to abort, and Abort is answered.
  static bool CloseWindow(TAnalysis* w) {
    if (w->HasRunThread()) XGTestDriver::QueueDialog({Ev(kMsgClick, 100), Ev(kEndScript, 0, 1)});
    XGTestDriver::QueueAlertAnswer(2);  // Don't Save, should it ask
    w->ClearModified();
    const bool closed = w->Close();
    int32_t unused = 0;
    while (XGTestDriver::NextAlertAnswer(unused)) {
    }
    return closed;
  }
};

// Each order of run / start (still running) / parse / close on the two
// windows, then a run of the window left, which must complete with its own
// circuit's value. A parse is what Select Nodes, Options and Save Netlist do
// first.
TEST_F(OwnCircuits, TheWindowLeftRunsWhateverWasParsedRunOrClosedBefore) {
  struct Step {
    char op;  // 'r' run to the end, 's' start a long run, 'p' parse, 'c' close
    int window;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int left;  // the window run last
  };
  const Case cases[] = {
      {"run B, run A, close A", {{'r', 1}, {'r', 0}, {'c', 0}}, 1},
      {"run A, run B, close B", {{'r', 0}, {'r', 1}, {'c', 1}}, 0},
      {"run B, parse A, close A", {{'r', 1}, {'p', 0}, {'c', 0}}, 1},
      {"parse B, parse A, close A", {{'p', 1}, {'p', 0}, {'c', 0}}, 1},
      {"parse A, parse B, close B", {{'p', 0}, {'p', 1}, {'c', 1}}, 0},
      {"run B, start A, close A running", {{'r', 1}, {'s', 0}, {'c', 0}}, 1},
      {"parse B, start A, close A running", {{'p', 1}, {'s', 0}, {'c', 0}}, 1},
      {"start A, close A running", {{'s', 0}, {'c', 0}}, 1},
      {"parse A, close A", {{'p', 0}, {'c', 0}}, 1},
      {"run A, parse B, run A, close B", {{'r', 0}, {'p', 1}, {'r', 0}, {'c', 1}}, 0},
      {"parse B, run A, close A", {{'p', 1}, {'r', 0}, {'c', 0}}, 1},
      {"no close: parse A, parse B", {{'p', 0}, {'p', 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputLog::Get().Clear();
    TTranAnalysis* w[2] = {MakeWindow(0), MakeWindow(1)};
    ASSERT_TRUE(w[0] && w[1]);
    for (const Step& s : c.steps) {
      TTranAnalysis* x = w[s.window];
      switch (s.op) {
        case 'r':
          ShortRun(x);
          ASSERT_TRUE(RunToEnd(x));
          ASSERT_EQ(x->GetState(), kStateCompleted);
          EXPECT_NEAR(Sample(x, "out"), kOut[s.window], 1e-9);
          break;
        case 's':
          LongRun(x);
          ASSERT_EQ(x->Run(), 0);
          ASSERT_TRUE(Pump([&] { return x->GetState() == kStateRunning; }));
          break;
        case 'p': ASSERT_TRUE(x->EnsureCircuitCurrent()); break;
        case 'c':
          ASSERT_TRUE(CloseWindow(x));
          w[s.window] = nullptr;
          break;
      }
    }
    TTranAnalysis* left = w[c.left];
    ASSERT_NE(left, nullptr);
    ShortRun(left);
    ASSERT_TRUE(RunToEnd(left));
    EXPECT_EQ(left->GetState(), kStateCompleted);
    EXPECT_NEAR(Sample(left, "out"), kOut[c.left], 1e-9);
    EXPECT_EQ(OutputLog::Get().Text().find("newUid"), std::string::npos) << OutputLog::Get().Text();
    // And once more, now that its own circuit was the last one run.
    ASSERT_TRUE(RunToEnd(left));
    EXPECT_EQ(left->GetState(), kStateCompleted);
    for (TTranAnalysis* x : w) {
      if (x) {
        ASSERT_TRUE(CloseWindow(x));
      }
    }
    ASSERT_TRUE(gAnalyses.empty());
  }
}

// A run's task and options names go into the running window's circuit, not
// into the circuit parsed after it.
TEST_F(OwnCircuits, ARunNamesItsTaskInItsOwnCircuit) {
  TTranAnalysis* a = MakeWindow(0);
  TTranAnalysis* b = MakeWindow(1);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->EnsureCircuitCurrent());
  ASSERT_TRUE(b->EnsureCircuitCurrent());
  ASSERT_NE(a->Circuit(), b->Circuit());
  ShortRun(a);
  ASSERT_TRUE(RunToEnd(a));
  EXPECT_NE(INPfindUid("Special", a->Circuit()->symbol_table), nullptr);
  EXPECT_EQ(INPfindUid("Special", b->Circuit()->symbol_table), nullptr);
  // The task's options analysis is named in the same table as the task.
  EXPECT_NE(INPfindUid("options", a->Circuit()->symbol_table), nullptr);
}

}  // namespace
}  // namespace awtest
