// In the whole program: a transient window made from a circuit's card runs
// and opens the graph of the circuit's ".plot" card, which plots the run.
#include <cmath>

#include "program_fixture.h"
#include "analysis/windows/analysis.h"
#include "app/editor/circuit_editor.h"
#include "graph/graph_query.h"
#include "graph/link/analysis_graphs.h"

namespace {

using namespace yaaf;

using ProgramGraphs = ProgramTest;

// The window's one graph, shown and plotted; null after a failure otherwise.
TGraph* TheShownGraph(TAnalysis* analysis) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list || list->Graphs().size() != 1) {
    ADD_FAILURE() << "not one graph";
    return nullptr;
  }
  TGraph* g = list->Graphs()[0];
  EXPECT_TRUE(g->IsVisible());
  if (!g->fRecord) {
    ADD_FAILURE() << "not plotted";
    return nullptr;
  }
  return g;
}

TEST_F(ProgramGraphs, ATransientRunOpensTheGraphOfItsPlotCard) {
  std::string file = WriteCircuit("rcplot.cir", "rc filter\nv1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\n"
                                                "c1 out 0 1n\n.tran 10n 4u\n.plot tran v(out)\n.end\n");
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  gCircuitEditor->FindView(2)->SetValue(1);  // "Create Analyses"
  ASSERT_EQ(gCircuitEditor->Dispatch(kMsgMenu, cmdLoadCircuit), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* tran = gAnalyses[0];
  ASSERT_EQ(tran->Run(), 0);
  ASSERT_TRUE(Pump([&] { return !tran->HasRunThread(); }, 60000));
  ASSERT_EQ(tran->GetState(), kStateCompleted);

  TGraph* g = TheShownGraph(tran);
  ASSERT_NE(g, nullptr);
  // The step response of RC = 1 us.
  for (double t : {0.5e-6, 1e-6, 2e-6}) {
    double v = 0;
    ASSERT_TRUE(trace_value_at(g->fRecord, g->fRecord->traces, t, &v));
    EXPECT_NEAR(v, 1 - std::exp(-t / 1e-6), 5e-3) << t;
  }
  auto* popup = tran->FindItem<XGPopControl>(kItemResults);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetItemText(4), "Graph");
}

// The shipped example, as `ohmrix --run examples/rc_lowpass.cir` starts:
// its card windows run and the transient one shows the graph of its
// ".plot" card, the step response of RC = 1 ms.
TEST_F(ProgramGraphs, TheExampleRunsToItsGraphOnStart) {
  std::string file = OHMRIX_EXAMPLES "/rc_lowpass.cir";
  fApp->fRunOnOpen = true;
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  // .op and .tran (the AC card has no window here), made just after the opening.
  ASSERT_TRUE(Pump([] { return gAnalyses.size() == 2; }));
  TAnalysis* tran = gAnalyses[1];
  ASSERT_TRUE(Pump([&] { return tran->GetState() == kStateCompleted && !RunningAnalysis(); }, 60000));
  EXPECT_EQ(gAnalyses[0]->GetState(), kStateCompleted);
  TGraph* g = TheShownGraph(tran);
  ASSERT_NE(g, nullptr);
  // Two traces: the input step, then the output 1 - exp(-(t - 0.5 us) / 1 ms)
  // (the 1 us ramp's midpoint as the step time).
  graph_trace* in = g->fRecord->traces;
  ASSERT_NE(in, nullptr);
  ASSERT_NE(in->next, nullptr);
  for (double t : {0.5e-3, 1e-3, 3e-3}) {
    double vin = 0, vout = 0;
    ASSERT_TRUE(trace_value_at(g->fRecord, in, t, &vin));
    ASSERT_TRUE(trace_value_at(g->fRecord, in->next, t, &vout));
    EXPECT_NEAR(vin, 1.0, 1e-6) << t;
    EXPECT_NEAR(vout, 1 - std::exp(-(t - 0.5e-6) / 1e-3), 5e-3) << t;
  }
}

}  // namespace
