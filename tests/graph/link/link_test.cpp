// Graphs of a transient analysis window: a run's result plotted by a graph
// from New Graph and from the circuit's ".plot" card, the Results pop-up
// entries and their check marks, replots after a run, Delete, and the
// graphs going with their window; an analysis window printing its graphs,
// one a page, and imported measurements graphed beside a simulation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "analysis/windows/analysis.h"
#include "analysis/windows/import_analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "graph/graph_dialogs.h"
#include "graph/graph_query.h"
#include "graph/link/analysis_graphs.h"
#include "frontend/startup.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/printer.h"
#include "platform/yaaf/gui/test_driver.h"
#include "tests/graph/link/windows_fixture.h"
#include "tests/graph/pdf_pages.h"

namespace {

namespace fs = std::filesystem;
using yaaf::XGTestDriver;

// An RC low pass driven by a 1 V step at t = 0, RC = 1 us.
constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n.plot tran v(out)\n";

class AnalysisGraphs : public GraphWindowsTest {
 protected:
  void TearDown() override {
    GraphWindowsTest::TearDown();
    TGraph::sSetupDialogHook = nullptr;
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("ohmrix_graphlink_" + std::to_string(::getpid())), ec);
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
  // A folder of this test program's own, made on first use.
  static fs::path Scratch() {
    const fs::path dir = fs::temp_directory_path() / ("ohmrix_graphlink_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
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

// New Graph beside a window the user dragged near the right edge of the
// document area: the graph's whole frame lies inside the area (one pixel
// margin) and on the screen; with room to spare it opens 12 pixels right of
// the window, level with its top.
TEST_F(AnalysisGraphs, ANewGraphBesideAWindowNearTheRightEdgeOpensInsideTheArea) {
  auto* app = dynamic_cast<yaaf::XGAppMultiWindow*>(yaaf::XGAppCore::GetApp());
  ASSERT_NE(app, nullptr);
  app->ShowMainWindow();
  XGTestDriver::Pump();
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  a->SetContentRect({40, 60, 40 + a->GetLayoutSize().width, 60 + a->GetLayoutSize().height});
  a->BringToFront();
  XGTestDriver::Pump();
  TGraph::sSetupDialogHook = [](TGraph*, TGraphSetup* s) {
    s->fYAxis.fExpression = "v(out)";
    return true;
  };
  const auto area = app->GetUsableScreenArea();
  ASSERT_GT(area.right - area.left, 0);
  auto* sub = static_cast<QWidget*>(a->Widget())->parentWidget();
  auto frameOf = [](TGraph* g) { return static_cast<QWidget*>(g->Widget())->parentWidget(); };
  auto expectInside = [&](TGraph* g) {
    const yaaf::XGRect f = g->GetFrameRect();
    EXPECT_GE(f.left, area.left + 1);
    EXPECT_GE(f.top, area.top + 1);
    EXPECT_LE(f.right, area.right - 1);
    EXPECT_LE(f.bottom, area.bottom - 1);
    QWidget* frame = frameOf(g);
    const QRect onScreen(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    EXPECT_TRUE(frame->screen()->availableGeometry().contains(onScreen))
        << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
  };

  // Beside the window when there is room on its right (a large screen).
  host.NewGraph(a);
  ASSERT_EQ(::AnalysisGraphs(a, false)->Graphs().size(), 1u);
  TGraph* beside = ::AnalysisGraphs(a, false)->Graphs()[0];
  if (a->GetFrameRect().right + 12 + beside->GetFrameRect().Width() < area.right) {
    EXPECT_EQ(beside->GetFrameRect().left, a->GetFrameRect().right + 12);
    EXPECT_EQ(beside->GetFrameRect().top, a->GetFrameRect().top);
  }
  expectInside(beside);

  // The window dragged by its title bar until its right edge is 30 pixels
  // from the area's.
  const QPoint grip(sub->width() / 2, 8);
  const int dx = (area.right - 30) - a->GetFrameRect().right;
  const int dy = 60;
  // (Through the main window, as the window system delivers the pointer.)
  QWindow* main = static_cast<QWidget*>(app->GetMainWidget())->windowHandle();
  const QPoint at = sub->mapTo(sub->window(), grip);
  QTest::mouseMove(main, at);  // the pointer over the title bar first
  QTest::mousePress(main, Qt::LeftButton, Qt::NoModifier, at);
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(main, at + QPoint(dx * i / 10, dy * i / 10));
  QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, at + QPoint(dx, dy));
  XGTestDriver::Pump();
  if (a->GetFrameRect().right <= area.right - 40) {
    // Qt's offscreen platform does not move a sub-window by its title bar
    // (on X it does): put it where the drag would have.
    const yaaf::XGRect c = a->GetContentRect();
    a->SetContentRect({c.left + dx, c.top + dy, c.right + dx, c.bottom + dy});
  }
  ASSERT_GT(a->GetFrameRect().right, area.right - 40);
  host.NewGraph(a);
  ASSERT_EQ(::AnalysisGraphs(a, false)->Graphs().size(), 2u);
  TGraph* edge = ::AnalysisGraphs(a, false)->Graphs()[1];
  expectInside(edge);
  EXPECT_EQ(edge->GetFrameRect().right, area.right - 1);  // moved left only as far as needed
  EXPECT_EQ(edge->GetFrameRect().Width(), beside->GetFrameRect().Width());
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

TEST_F(AnalysisGraphs, PrintPutsEachGraphOnItsPage) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  bool enabled = true;
  yaaf::XGMessage status{yaaf::kMsgStatus, 105, 0, nullptr, &enabled};
  a->Dispatch(status);
  EXPECT_FALSE(enabled);  // no graph yet
  TAnalysisGraphs* list = ::AnalysisGraphs(a);
  ASSERT_NE(NewGraphWithExpression(list, "v(out)"), nullptr);
  ASSERT_NE(NewGraphWithExpression(list, "v(in)"), nullptr);
  a->Dispatch(status);
  EXPECT_TRUE(enabled);
  const fs::path pdf = Scratch() / "graphs.pdf";
  host.GetPrinter(a)->SetOutputFile(pdf.string());
  // A first page past the graphs prints nothing; a cancelled dialog neither.
  XGTestDriver::QueuePrintAnswer({true, 4, 5});
  EXPECT_EQ(a->Print(), -1);
  XGTestDriver::QueuePrintAnswer({false, 1, 2});
  EXPECT_EQ(a->Print(), 0);
  EXPECT_FALSE(fs::exists(pdf));
  XGTestDriver::QueuePrintAnswer({true, 1, 2});
  a->Dispatch(yaaf::kMsgMenu, 105);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(PdfPageCount(pdf.string()), 2u);
  EXPECT_EQ(host.GetPrinter(a)->PagesPrinted(), 2);
}

TEST_F(AnalysisGraphs, ImportedMeasurementsAreGraphedBesideTheSimulation) {
  TTranAnalysis* sim = RunRC();
  ASSERT_NE(sim, nullptr);
  // The step response measured at three times.
  std::ofstream(Scratch() / "meas.txt") << "t\tref\n0\t0\n1e-6\t0.632\n5e-6\t0.993\n";
  TAnalysis* w = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewImportData, nullptr, nullptr, &w), 0);
  auto* im = dynamic_cast<TImportData*>(w);
  ASSERT_NE(im, nullptr);
  for (const auto& [id, text] : std::vector<std::pair<int32_t, std::string>>{
           {TImportData::kTitleRow, ""}, {TImportData::kDateRow, ""}, {TImportData::kNameRow, "0"},
           {TImportData::kFirstDataRow, "1"}, {TImportData::kXColumn, "0"}})
    im->FindView(id)->SetText(text);
  im->SetDataFile((Scratch() / "meas.txt").string());
  im->ImportTextData();
  ASSERT_NE(im->GetResults(), nullptr);
  im->SetName("meas");

  // The imported plot's own graph, and the simulation's graph with the
  // measured vector named through the import window's plot.
  TGraph* own = NewGraphWithExpression(::AnalysisGraphs(im), "ref");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->fRecord, nullptr);
  double v = 0;
  ASSERT_TRUE(trace_value_at(own->fRecord, own->fRecord->traces, 1e-6, &v));
  EXPECT_NEAR(v, 0.632, 1e-12);
  TGraph* both = NewGraphWithExpression(::AnalysisGraphs(sim), "v(out) \"meas:ref\"");
  ASSERT_NE(both, nullptr);
  ASSERT_NE(both->fRecord, nullptr);
  EXPECT_EQ(both->fRecord->trace_count, 2);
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
