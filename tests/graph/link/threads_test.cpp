// Graphs, data views and text boxes read results while runs add to them: a
// ".step" AC family and a long transient in two windows, and a third window
// whose graph plots the running transient by its plot's name. On every pass
// of the event loop the GUI thread replots every graph, refreshes the text
// box and the data views, and renames the windows. Meant to be run under the
// address and thread sanitizers too, where a read of samples the analysis
// thread is moving or freeing shows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/data_view.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "frontend/plots.h"
#include "frontend/startup.h"
#include "frontend/vectors.h"
#include "graph/graph_query.h"
#include "graph/graph_text.h"
#include "graph/link/analysis_graphs.h"
#include "platform/yaaf/gui/test_driver.h"
#include "tests/graph/link/windows_fixture.h"

namespace {

using yaaf::XGTestDriver;

// An RC low pass whose resistor is stepped over 100 values, 1k to 100k:
// |out/in| = 1 / sqrt(1 + (2 pi f R C)^2).
constexpr const char* kSteppedRC =
    ".param rv=1k\nv1 in 0 dc 0 ac 1\nr1 in out {rv}\nc1 out 0 1n\n.step lin rv 1k 100k 1k\n";
constexpr int kMembers = 100;
constexpr double kStepC = 1e-9;

// A 1 V step (1 ns edge) into RC = 1 ms, run to 2 ms in steps of at most
// 200 ns: v(out) = 1 - exp(-(t - 0.5 ns) / RC) past the edge.
constexpr const char* kSlowRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1u\n";
constexpr double kTau = 1e-3;
double StepResponse(double t) { return 1 - std::exp(-(t - 0.5e-9) / kTau); }

class ResultReaders : public GraphWindowsTest {
 protected:
  static TAnalysis* NewWindow(int32_t kind, const char* netlist) {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kind, nullptr, nullptr, &w), 0);
    if (w) w->FindView(kItemNetlist)->SetText(netlist);
    return w;
  }
  static bool Pump(const std::function<bool()>& done) {
    return XGTestDriver::PumpUntil(
        [&] {
          DrainAnalysisMessages();
          return done();
        },
        120000);
  }
  // The newest value of a vector of the window's results (of its last member).
  static bool LastPoint(TAnalysis* w, const char* name, double* scale, ComplexSample* value) {
    bool found = false;
    w->LockResults();
    const DataPlot* p = w->GetResults();
    while (p && p->next_member) p = p->next_member;
    const DataVector* v = nullptr;
    for (const DataVector* u = p ? p->vectors : nullptr; u; u = u->next_vector)
      if (u->vector_name && std::string(u->vector_name) == name) v = u;
    if (v && p->plot_scale && v->sample_count > 0 && p->plot_scale->sample_count == v->sample_count) {
      *scale = vec_real(p->plot_scale, v->sample_count - 1);
      *value = vec_sample(v, v->sample_count - 1);
      found = true;
    }
    w->UnlockResults();
    return found;
  }
};

TEST_F(ResultReaders, GraphsViewsAndTextBoxesReadRunsAsTheyGrow) {
  TAnalysis* ac = NewWindow(kNewAC, kSteppedRC);
  TAnalysis* tran = NewWindow(kNewTransient, kSlowRC);
  TAnalysis* third = NewWindow(kNewTransient, "v1 a 0 dc 1\nr1 a 0 1k\n");
  ASSERT_TRUE(ac && tran && third);
  ac->FindView(TAcAnalysis::kStartField)->SetText("1k");
  ac->FindView(TAcAnalysis::kStopField)->SetText("1Meg");
  tran->FindView(TTranAnalysis::kStopField)->SetText("2m");
  tran->FindView(TTranAnalysis::kStepField)->SetText("200n");
  tran->FindView(TTranAnalysis::kMaxStepField)->SetText("200n");
  third->FindView(TTranAnalysis::kStopField)->SetText("1u");
  ASSERT_EQ(third->Run(), 0);
  ASSERT_TRUE(Pump([&] { return !third->HasRunThread(); }));

  TGraph* acGraph = nullptr;
  TGraph* tranGraph = nullptr;
  TGraph* thirdGraph = nullptr;
  int turn = 0;
  // One pass of the event loop: every graph replotted (made once its
  // window has a plot to show), the text box and both data views
  // refreshed, both windows renamed. The transient keeps a name tran1:
  // finds (names are found in any case).
  auto pass = [&] {
    if (!acGraph && ac->GetResults()) acGraph = AnalysisGraphs(ac)->NewGraph("v(out)", false);
    if (!tranGraph && tran->GetResults()) {
      tranGraph = AnalysisGraphs(tran)->NewGraph("v(out)", false);
      GraphTextRecord box;
      box.fText = "{max(v(out))}";
      if (tranGraph) tranGraph->fView->AddTextBox(box);
    }
    if (!thirdGraph && tran->GetResults()) thirdGraph = AnalysisGraphs(third)->NewGraph("tran1:v(out)", false);
    for (TGraph* g : {acGraph, tranGraph, thirdGraph})
      if (g) (void)g->PlotGraph();
    if (tranGraph) tranGraph->fView->RefreshTextBoxes();
    ac->SetName(turn % 2 ? "Stepped" : "Stepped RC");
    tran->SetName(turn % 2 ? "TRAN1" : "tran1");
    for (TAnalysis* w : {ac, tran}) {
      if (!w->GetResults()) continue;
      XGTestDriver::QueueDialog({yaaf::XGDialogEvent{yaaf::kMsgClick, TViewDataDlog::kAddAllNodes, 0, {}},
                                 yaaf::XGDialogEvent{yaaf::kMsgClick, TViewDataDlog::kOK, 0, {}}});
      EXPECT_EQ(w->ViewData(), 0);
    }
    ++turn;
  };
  // One run at a time: the family grows while the transient's results are
  // read, then the transient grows while the family's are.
  for (int round = 0; round < 2; ++round) {
    tran->SetName("tran1");
    for (TAnalysis* w : {ac, tran}) {
      ASSERT_EQ(w->Run(), 0) << round;
      ASSERT_TRUE(Pump([&] {
        pass();
        return !w->HasRunThread();
      })) << round;
    }
    ASSERT_EQ(ac->GetState(), kStateCompleted) << round;
    ASSERT_EQ(tran->GetState(), kStateCompleted) << round;
    ASSERT_TRUE(acGraph && tranGraph && thirdGraph);

    // The family: every member named after the window, its sweep value and
    // its last point on the closed form.
    int members = 0, misnamed = 0, wrongSweep = 0, badValues = 0;
    const std::string title = ac->GetTitle();
    ac->LockResults();
    for (const DataPlot* p = ac->GetResults(); p; p = p->next_member, ++members) {
      if (!p->unique_name || title != p->unique_name) ++misnamed;
      const double r = 1e3 * (members + 1);
      if (std::fabs(p->sweep_value - r) > 1e-9 * r) ++wrongSweep;
      const DataVector* out = nullptr;
      for (const DataVector* v = p->vectors; v; v = v->next_vector)
        if (v->vector_name && (std::string(v->vector_name) == "out" || std::string(v->vector_name) == "v(out)"))
          out = v;
      const DataVector* f = p->plot_scale;
      if (!f || !out || f->sample_count < 1 || out->sample_count != f->sample_count) {
        ++badValues;
        continue;
      }
      const double x = 2 * M_PI * vec_real(f, f->sample_count - 1) * r * kStepC;
      const ComplexSample s = vec_sample(out, out->sample_count - 1);
      if (std::fabs(std::hypot(s.re, s.im) - 1 / std::sqrt(1 + x * x)) > 1e-6) ++badValues;
    }
    ac->UnlockResults();
    EXPECT_EQ(members, kMembers) << round;
    EXPECT_EQ(misnamed, 0) << round;
    EXPECT_EQ(wrongSweep, 0) << round;
    EXPECT_EQ(badValues, 0) << round;

    // The transient's last point, and what the graphs and the text box show
    // of it once replotted after the run.
    double t = 0;
    ComplexSample last;
    ASSERT_TRUE(LastPoint(tran, "out", &t, &last) || LastPoint(tran, "v(out)", &t, &last));
    EXPECT_NEAR(t, 2e-3, 1e-12);
    EXPECT_NEAR(last.re, StepResponse(t), 1e-4);
    for (TGraph* g : {tranGraph, thirdGraph}) {
      ASSERT_TRUE(g->PlotGraph());
      double v = 0;
      ASSERT_TRUE(trace_value_at(g->fRecord, g->fRecord->traces, 1e-3, &v));
      EXPECT_NEAR(v, StepResponse(1e-3), 1e-4);
    }
    tranGraph->fView->RefreshTextBoxes();
    const std::vector<TGraphText*> boxes = tranGraph->fView->TextBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Shown in millivolts, to four digits.
    const std::string shown = boxes[0]->ShownText();
    ASSERT_GT(shown.size(), 2u);
    EXPECT_EQ(shown.substr(shown.size() - 2), "mV");
    EXPECT_NEAR(1e-3 * std::stod(shown), StepResponse(2e-3), 1e-3) << shown;
    // No replaced sample array is left waiting once no one reads.
    EXPECT_EQ(samples_retired_count(), 0u);
  }
}

}  // namespace
