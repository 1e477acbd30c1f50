// In the whole program: a transient window made from a circuit's card runs
// and opens the graph of the circuit's ".plot" card, which plots the run;
// the AC, DC sweep, noise, pole-zero and sensitivity cards make their
// windows filled from the cards, and the AC and DC runs draw their cards'
// graphs.
#include <cmath>

#include "program_fixture.h"
#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/dc_analysis.h"
#include "analysis/windows/noise_analysis.h"
#include "analysis/windows/pz_analysis.h"
#include "analysis/windows/sens_analysis.h"
#include "editor/circuit_editor.h"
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

  // Clean up Windows puts the graph beside its window, at the size it has.
  const XGRect before = g->GetContentRect();
  g->SetContentRect({before.left, before.top, before.left + before.Width() + 40, before.top + before.Height() + 30});
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdCleanUpWindows), 0);
  const XGRect frame = tran->GetFrameRect();
  EXPECT_EQ(g->GetFrameRect().left, frame.right + 16);
  EXPECT_EQ(g->GetFrameRect().top, frame.top);
  EXPECT_EQ(g->GetContentRect().Width(), before.Width() + 40);
  EXPECT_EQ(g->GetContentRect().Height(), before.Height() + 30);
}

TEST_F(ProgramGraphs, EveryKindOfCardMakesItsWindowAndPlotCardsDrawTheRuns) {
  std::string file = WriteCircuit("cards.cir",
                                  "cards\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\nr2 out 0 1Meg\ni2 out 0 0\n"
                                  ".ac dec 10 1k 10Meg\n.dc v1 0 1 0.5 i2 0 1u 1u\n.noise v(out) v1 oct 8 1k 1Meg 5\n"
                                  ".pz in 0 out 0 cur pol\n.sens v(out,0) ac lin 4 10 1k\n"
                                  ".plot ac vm(out)\n.plot dc v(out)\n.end\n");
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  gCircuitEditor->FindView(2)->SetValue(1);  // "Create Analyses"
  ASSERT_EQ(gCircuitEditor->Dispatch(kMsgMenu, cmdLoadCircuit), 0);
  ASSERT_EQ(gAnalyses.size(), 5u);
  auto* ac = dynamic_cast<TAcAnalysis*>(gAnalyses[0]);
  auto* dc = dynamic_cast<TDcAnalysis*>(gAnalyses[1]);
  auto* noise = dynamic_cast<TNoiseAnalysis*>(gAnalyses[2]);
  auto* pz = dynamic_cast<TPZAnalysis*>(gAnalyses[3]);
  auto* sens = dynamic_cast<TSensAnalysis*>(gAnalyses[4]);
  ASSERT_TRUE(ac && dc && noise && pz && sens);
  auto text = [](TAnalysis* w, int32_t item) { return w->FindView(item)->GetText(); };
  EXPECT_EQ(text(ac, TAcAnalysis::kPointsField), "10");
  EXPECT_EQ(ac->FindView(TAcAnalysis::kDecadeRadio)->GetValue(), 1);
  EXPECT_EQ(text(dc, TDcAnalysis::kSource1Field), "v1");
  // A source named with a 'v' is swept in volts, others in amperes.
  const std::string step1 = text(dc, TDcAnalysis::kStep1Field), step2 = text(dc, TDcAnalysis::kStep2Field);
  EXPECT_EQ(step1.rfind("500", 0), 0u) << step1;
  EXPECT_EQ(step1.back(), 'V') << step1;
  EXPECT_EQ(step2.rfind("1", 0), 0u) << step2;
  EXPECT_EQ(step2.back(), 'A') << step2;
  EXPECT_EQ(text(dc, TDcAnalysis::kSource2Field), "i2");
  EXPECT_TRUE(dc->FindView(TDcAnalysis::kStart2Field)->IsEnabled());
  EXPECT_EQ(noise->fNoiseNodes.output, "out");
  EXPECT_EQ(noise->fNoiseNodes.reference, "0");  // the card names none: ground
  EXPECT_EQ(noise->fNoiseNodes.source, "v1");
  EXPECT_EQ(noise->fNoiseNodes.interval, "5");
  EXPECT_EQ(noise->FindView(TNoiseAnalysis::kOctaveRadio)->GetValue(), 1);
  EXPECT_EQ(noise->FindView(TNoiseAnalysis::kDeviceNoiseBox)->GetValue(), 1);
  EXPECT_EQ(pz->fNodes[0], "in");
  EXPECT_EQ(pz->fNodes[1], "0");
  EXPECT_EQ(pz->fNodes[2], "out");
  EXPECT_EQ(pz->fNodes[3], "0");
  EXPECT_EQ(pz->FindView(TPZAnalysis::kCurrentRadio)->GetValue(), 1);
  EXPECT_EQ(pz->FindView(TPZAnalysis::kPolesBox)->GetValue(), 1);
  EXPECT_EQ(pz->FindView(TPZAnalysis::kZerosBox)->GetValue(), 0);
  EXPECT_EQ(sens->fSensNodes.output, "out");
  EXPECT_EQ(sens->FindView(TSensAnalysis::kAcBox)->GetValue(), 1);
  EXPECT_TRUE(sens->FindView(TSensAnalysis::kFrequencyGroup)->IsEnabled());
  EXPECT_EQ(sens->FindView(TSensAnalysis::kLinearRadio)->GetValue(), 1);
  EXPECT_EQ(text(sens, TSensAnalysis::kPointsField), "4");

  for (TAnalysis* w : {static_cast<TAnalysis*>(ac), static_cast<TAnalysis*>(dc)}) {
    ASSERT_EQ(w->Run(), 0);
    ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }, 60000));
    ASSERT_EQ(w->GetState(), kStateCompleted);
    TAnalysisGraphs* list = AnalysisGraphs(w, false);
    ASSERT_NE(list, nullptr) << w->GetTitle();
    ASSERT_EQ(list->Graphs().size(), 1u) << w->GetTitle();
    EXPECT_TRUE(list->Graphs()[0]->IsVisible());
  }
  // The DC graph follows the divider (i2 at its last value, 1 uA, drawn
  // from out): out = (v1 / 1k - 1 uA) x (1k || 1Meg).
  TGraph* g = AnalysisGraphs(dc, false)->Graphs()[0];
  double v = 0;
  ASSERT_TRUE(trace_value_at(g->fRecord, g->fRecord->traces, 1.0, &v));
  const double parallel = 1e3 * 1e6 / (1e3 + 1e6);
  EXPECT_NEAR(v, (1.0 / 1e3 - 1e-6) * parallel, 1e-6);
}

// The shipped example, as `ohmrix --run examples/rc_lowpass.cir` starts:
// its card windows run and the transient one shows the graph of its
// ".plot" card, the step response of RC = 1 ms.
TEST_F(ProgramGraphs, TheExampleRunsToItsGraphOnStart) {
  std::string file = OHMRIX_EXAMPLES "/rc_lowpass.cir";
  fApp->fRunOnOpen = true;
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  // .op, .ac and .tran, made just after the opening.
  ASSERT_TRUE(Pump([] { return gAnalyses.size() == 3; }));
  TAnalysis* tran = gAnalyses[2];
  ASSERT_TRUE(Pump([&] { return tran->GetState() == kStateCompleted && !RunningAnalysis(); }, 60000));
  EXPECT_EQ(gAnalyses[0]->GetState(), kStateCompleted);
  EXPECT_EQ(gAnalyses[1]->GetState(), kStateCompleted);
  ASSERT_NE(TheShownGraph(gAnalyses[1]), nullptr);  // the AC card's vdb(out)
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
