// Graphs of a transient analysis window: a run's result plotted by a graph
// from New Graph and from the circuit's ".plot" card, the Results pop-up
// entries and their check marks, replots after a run, Delete, and the
// graphs going with their window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "analysis/windows/analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "graph/graph_dialogs.h"
#include "graph/graph_query.h"
#include "graph/link/analysis_graphs.h"
#include "input/startup.h"
#include "platform/yaaf/gui/test_driver.h"

namespace {

// An RC low pass driven by a 1 V step at t = 0, RC = 1 us.
constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n.plot tran v(out)\n";

class AnalysisGraphs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_simulator(); }
  void SetUp() override {
    yaaf::XGTestDriver::Reset();
    SetAnalysisHost(&host);
  }
  void TearDown() override {
    for (TAnalysis* a : std::vector<TAnalysis*>(gAnalyses)) {
      a->ClearModified();
      a->Close();
    }
    TGraph::sSetupDialogHook = nullptr;
    SetAnalysisHost(nullptr);
    yaaf::XGTestDriver::Reset();
  }
  // A transient window over the RC circuit, run to its end (5 us).
  TTranAnalysis* RunRC() {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kNewTransient, nullptr, nullptr, &w), 0);
    auto* t = dynamic_cast<TTranAnalysis*>(w);
    if (!t) return nullptr;
    t->FindView(kItemNetlist)->SetText(kRC);
    t->FindView(TTranAnalysis::kStopField)->SetText("5u");
    EXPECT_EQ(t->Run(), 0);
    EXPECT_TRUE(yaaf::XGTestDriver::PumpUntil(
        [&] {
          DrainAnalysisMessages();
          return !t->HasRunThread();
        },
        60000));
    return t;
  }
  static yaaf::XGPopControl* Popup(TAnalysis* a) { return a->FindItem<yaaf::XGPopControl>(kItemResults); }
  // The graph's first trace at t, against the step response 1 - exp(-t / RC).
  static void ExpectStepResponse(TGraph* g) {
    ASSERT_NE(g->fRecord, nullptr);
    for (double t : {0.5e-6, 1e-6, 3e-6}) {
      double v = 0;
      ASSERT_TRUE(trace_value_at(g->fRecord, g->fRecord->traces, t, &v));
      EXPECT_NEAR(v, 1 - std::exp(-t / 1e-6), 5e-3) << t;
    }
  }

  TGraphAnalysisHost host;
};

TEST_F(AnalysisGraphs, NewGraphPlotsTheRunAndListsItInTheResultsPopup) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->GetResults(), nullptr);
  // The set-up dialog is stood in for by a hook that enters v(out).
  TGraph::sSetupDialogHook = [](TGraph*, TGraphSetup* s) {
    s->fYAxis.fExpression = "v(out)";
    return true;
  };
  host.NewGraph(a);
  TAnalysisGraphs* list = ::AnalysisGraphs(a, false);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Graphs().size(), 1u);
  TGraph* g = list->Graphs()[0];
  EXPECT_TRUE(g->IsVisible());
  EXPECT_EQ(g->GetTitle(), a->GetTitle() + ":Graph");
  ExpectStepResponse(g);
  ASSERT_EQ(Popup(a)->GetCount(), 4);
  EXPECT_EQ(Popup(a)->GetItemText(4), "Graph");
  EXPECT_TRUE(Popup(a)->GetCheckMark(4));
  EXPECT_TRUE(a->IsModified());

  // Closing hides and unchecks; the pop-up's entry shows it again.
  EXPECT_FALSE(g->Close());
  EXPECT_FALSE(Popup(a)->GetCheckMark(4));
  host.ShowGraph(a, 0);
  EXPECT_TRUE(g->IsVisible());
  EXPECT_TRUE(Popup(a)->GetCheckMark(4));

  // A cancelled set-up leaves no graph behind.
  TGraph::sSetupDialogHook = [](TGraph*, TGraphSetup*) { return false; };
  host.NewGraph(a);
  EXPECT_EQ(list->Graphs().size(), 1u);
  EXPECT_EQ(Popup(a)->GetCount(), 4);
}

TEST_F(AnalysisGraphs, PlotCardsMakeGraphsAndRunsReplotThem) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  host.MakeCardGraphs(a);
  TAnalysisGraphs* list = ::AnalysisGraphs(a, false);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Graphs().size(), 1u);
  TGraph* g = list->Graphs()[0];
  ExpectStepResponse(g);
  // Not again while the window has a graph.
  host.MakeCardGraphs(a);
  EXPECT_EQ(list->Graphs().size(), 1u);

  // Another run replots it from the new results.
  const int32_t id = g->fGraphID;
  EXPECT_EQ(a->Run(), 0);
  ASSERT_TRUE(yaaf::XGTestDriver::PumpUntil(
      [&] {
        DrainAnalysisMessages();
        return !a->HasRunThread();
      },
      60000));
  host.UpdateGraphs(a, false);
  EXPECT_TRUE(g->fView->fHasPlot);
  ExpectStepResponse(g);
  EXPECT_EQ(list->FindGraph(id), g);

  // Analysis commands work from the graph window: they go on to the analysis.
  EXPECT_EQ(g->IsCommandEnabled(kCmdRun), a->IsCommandEnabled(kCmdRun));
  EXPECT_TRUE(g->IsCommandEnabled(kCmdRun));

  // Delete: gone from the list and the pop-up once the event is done.
  yaaf::XGMessage del{yaaf::kMsgMenu, kCmdDeleteGraph, 0, nullptr, nullptr};
  g->Dispatch(del);
  EXPECT_TRUE(yaaf::XGTestDriver::PumpUntil([&] { return list->Graphs().empty(); }, 2000));
  EXPECT_EQ(Popup(a)->GetCount(), 3);
}

TEST_F(AnalysisGraphs, GraphsGoWithTheirWindowAndFollowItsName) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  host.MakeCardGraphs(a);
  TAnalysisGraphs* list = ::AnalysisGraphs(a, false);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Graphs().size(), 1u);
  TGraph* g = list->Graphs()[0];
  a->SetName("Step");
  EXPECT_EQ(g->GetTitle(), "Step:Graph");
  const int32_t id = g->fGraphID;
  a->ClearModified();
  ASSERT_TRUE(a->Close());
  EXPECT_EQ(TGraph::FindByID(id), nullptr);
  EXPECT_EQ(::AnalysisGraphs(a, false), nullptr);
}

TEST_F(AnalysisGraphs, TheSetupDialogMakesAPlottedGraph) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  using E = yaaf::XGDialogEvent;
  // The node list holds in, out and time in natural order; picking out
  // (a double click) writes it into the Y expression, then OK.
  yaaf::XGTestDriver::QueueDialog({E{yaaf::kMsgListValue, kSetupNodeList, 1, {}},
                                   E{yaaf::kMsgListSelect, kSetupNodeList, 1, {}},
                                   E{yaaf::kMsgClick, kSetupOK, 0, {}}});
  host.NewGraph(a);
  TAnalysisGraphs* list = ::AnalysisGraphs(a, false);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Graphs().size(), 1u);
  TGraph* g = list->Graphs()[0];
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "out");
  EXPECT_STREQ(g->fSetup.fLastNodeName, "out");
  ExpectStepResponse(g);

  // Modify: Sketchon+ hands v(in) over while the dialog is up; it replaces
  // the text, quoted, and still plots the node's vector.
  yaaf::XGTestDriver::QueueDialog({E{yaaf::MsgCode("AGph"), 0, 0, "v(out)"}, E{yaaf::kMsgClick, kSetupOK, 0, {}}});
  EXPECT_TRUE(g->Modify(nullptr, false));
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "\"v(out)\"");
  ExpectStepResponse(g);
}

}  // namespace

namespace {

TEST_F(AnalysisGraphs, ASweepTestExpressionIsEditedInTheRestrictedSetupDialog) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  using E = yaaf::XGDialogEvent;
  std::string expression;
  yaaf::XGTestDriver::QueueDialog({E{yaaf::kMsgListValue, kSetupNodeList, 1, {}},
                                   E{yaaf::kMsgListSelect, kSetupNodeList, 1, {}},
                                   E{yaaf::kMsgClick, kSetupOK, 0, {}}});
  ASSERT_TRUE(host.EditExpression(a, expression, false, 1));
  EXPECT_EQ(expression, "out");
  // No graph is made; a cancelled dialog leaves the text.
  TAnalysisGraphs* list = ::AnalysisGraphs(a, false);
  EXPECT_TRUE(!list || list->Graphs().empty());
  yaaf::XGTestDriver::QueueDialog({E{yaaf::kMsgClick, kSetupCancel, 0, {}}});
  EXPECT_FALSE(host.EditExpression(a, expression, false, 1));
  EXPECT_EQ(expression, "out");
}

}  // namespace
