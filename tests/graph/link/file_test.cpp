// Graphs in analysis files: a transient window saved with a graph and
// reopened gets the graph back (settings, cursors, kept text boxes, window
// place) replotted from the saved results, and its own window rectangle; a
// file cut inside a graph record, or one whose record lost its tag, opens
// nothing, and a revert from a cut one changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/windows/analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "graph/graph_query.h"
#include "graph/link/analysis_graphs.h"
#include "frontend/startup.h"
#include "platform/yaaf/gui/test_driver.h"
#include "tests/graph/link/windows_fixture.h"

namespace {

using yaaf::XGTestDriver;

constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n";

class GraphFiles : public GraphWindowsTest {
 protected:
  void SetUp() override {
    GraphWindowsTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("ohmrix_graphfile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    GraphWindowsTest::TearDown();
    std::filesystem::remove_all(dir);
  }

  // A transient of the RC network run to 5 us, with one graph of v(out)
  // whose settings are all changed from their defaults, saved as rc.spi.
  TAnalysis* SavedWindowWithGraph() {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kNewTransient, nullptr, nullptr, &w), 0);
    if (!w) return nullptr;
    w->FindView(kItemNetlist)->SetText(kRC);
    w->FindView(TTranAnalysis::kStopField)->SetText("5u");
    if (w->Run() != 0) return nullptr;
    EXPECT_TRUE(XGTestDriver::PumpUntil(
        [&] {
          DrainAnalysisMessages();
          return !w->HasRunThread();
        },
        60000));
    TAnalysisGraphs* list = AnalysisGraphs(w);
    TGraph* g = NewGraphWithExpression(list, "v(out)");
    if (!g || !g->fRecord) return nullptr;
    std::strcpy(g->fSetup.fName, "Step");
    std::strcpy(g->fSetup.fYAxis.fLabel, "Volts");
    g->fSetup.fXAxis.fAutoGrid = false;
    std::strcpy(g->fSetup.fXAxis.fDelta, "1u");
    g->fSetup.fDynamicUpdate = true;
    g->fColorIndex[2] = 7;
    g->fLineStyle[3] = 2;
    g->fToolMode = kToolCursor2 | kCursor2Shown;
    GraphCursor& c = g->fView->fCursor[1];
    c.x = 1e-6, c.y = 0.632, c.shown = c.placed = true;
    std::strcpy(c.trace_name, "v(out)");
    (void)g->fView->AddTextBox({"tau = {1u}", 1e-6, 0.632, "v(out)", 1});
    // Both windows inside the usable screen (the test program's main window).
    Place(*w);
    Place(*g);
    XGTestDriver::QueueChooserPaths({(dir / "rc.spi").string()});
    if (!w->Doc()->SaveAs()) return nullptr;
    return w;
  }
  // Moves a window so that its frame touches the usable screen's top left.
  static void Place(yaaf::XGForm& f) {
    const yaaf::XGRect c = f.GetContentRect(), fr = f.GetFrameRect();
    const int32_t x = 1 + c.left - fr.left, y = 1 + c.top - fr.top;
    f.SetContentRect({x, y, x + c.Width(), y + c.Height()});
  }
  static std::string RecordBytes(TGraph* g) {
    yaaf::XGMemoryStream s;
    g->Write(s);
    return s.GetData();
  }
  static TGraph* OnlyGraph(TAnalysis* a) {
    TAnalysisGraphs* list = AnalysisGraphs(a, false);
    if (!list || list->Graphs().size() != 1) return nullptr;
    return list->Graphs()[0];
  }

  std::filesystem::path dir;
};

TEST_F(GraphFiles, AGraphComesBackReplottedWhereItWas) {
  TAnalysis* w = SavedWindowWithGraph();
  ASSERT_NE(w, nullptr);
  TGraph* g = OnlyGraph(w);
  ASSERT_NE(g, nullptr);
  const std::string record = RecordBytes(g);
  const int32_t id = g->fGraphID;
  const std::vector<GraphTextRecord> boxes = g->fView->TextRecords();
  const yaaf::XGRect windowRect = w->GetContentRect();
  ASSERT_TRUE(w->Close());
  ASSERT_EQ(TGraph::FindByID(id), nullptr);

  ASSERT_NE(OpenAnalysisFile((dir / "rc.spi").string()), nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* r = gAnalyses[0];
  EXPECT_EQ(r->GetContentRect(), windowRect);
  EXPECT_FALSE(r->IsModified());
  TGraph* h = OnlyGraph(r);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->fGraphID, id);
  EXPECT_STREQ(h->GetName(), "Step");
  EXPECT_EQ(h->GetTitle(), "rc:Step");
  EXPECT_TRUE(h->IsVisible());
  auto* popup = r->FindItem<yaaf::XGPopControl>(kItemResults);
  ASSERT_EQ(popup->GetCount(), 4);
  EXPECT_EQ(popup->GetItemText(4), "Step");
  EXPECT_TRUE(popup->GetCheckMark(4));
  // Replotted from the saved results: the step response 1 - exp(-t / RC).
  ASSERT_NE(h->fRecord, nullptr);
  EXPECT_TRUE(h->fView->fHasPlot);
  for (double t : {0.5e-6, 1e-6, 3e-6}) {
    double v = 0;
    ASSERT_TRUE(trace_value_at(h->fRecord, h->fRecord->traces, t, &v));
    EXPECT_NEAR(v, 1 - std::exp(-t / 1e-6), 5e-3) << t;
  }
  // Every field of 'Graf' (window place included) and the kept text boxes
  // come back byte for byte.
  const std::string again = RecordBytes(h);
  const size_t view = record.find("GVew"), text = record.find("GTxt");
  ASSERT_NE(view, std::string::npos);
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(again.substr(0, view), record.substr(0, view));
  EXPECT_EQ(again.substr(text), record.substr(text));
  EXPECT_EQ(h->fView->TextRecords(), boxes);
  // Cursor 2 as stored; the replot keeps it on the trace at its X, where
  // the step response is 1 - exp(-1).
  const GraphCursor& c = h->fView->fCursor[1];
  EXPECT_TRUE(c.shown && c.placed);
  EXPECT_STREQ(c.trace_name, "v(out)");
  EXPECT_DOUBLE_EQ(c.x, 1e-6);
  EXPECT_NEAR(c.y, 1 - std::exp(-1.0), 2e-3);
  EXPECT_EQ(h->fToolMode, kToolCursor2 | kCursor2Shown);
}

TEST_F(GraphFiles, AFileCutInsideAGraphRecordChangesNothing) {
  TAnalysis* w = SavedWindowWithGraph();
  ASSERT_NE(w, nullptr);
  TGraph* g = OnlyGraph(w);
  ASSERT_NE(g, nullptr);
  std::stringstream whole;
  whole << std::ifstream(dir / "rc.spi", std::ios::binary).rdbuf();
  const size_t graf = whole.str().find("Graf");
  ASSERT_NE(graf, std::string::npos);
  const size_t gvew = whole.str().find("GVew", graf);
  for (size_t keep : {graf + 40, gvew + 30}) {
    SCOPED_TRACE(keep);
    std::ofstream(dir / "cut.spi", std::ios::binary) << whole.str().substr(0, keep);
    XGTestDriver::Reset();
    EXPECT_EQ(OpenAnalysisFile((dir / "cut.spi").string()), nullptr);
    EXPECT_EQ(gAnalyses.size(), 1u);
    ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
    EXPECT_EQ(XGTestDriver::AlertLog()[0].message, "Could not read file");
  }
  // A graph record that lost its tag is damage, even where the rest of the
  // file would read in step (its 'Graf' part replaced by four bytes).
  std::string junk = whole.str();
  junk.replace(graf, gvew - graf, "Junk");
  std::ofstream(dir / "junk.spi", std::ios::binary) << junk;
  XGTestDriver::Reset();
  EXPECT_EQ(OpenAnalysisFile((dir / "junk.spi").string()), nullptr);
  EXPECT_EQ(gAnalyses.size(), 1u);
  ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
  EXPECT_EQ(XGTestDriver::AlertLog()[0].message, "Could not read file");
  // Revert from the cut file keeps the window's graph as it was.
  std::filesystem::copy_file(dir / "cut.spi", dir / "rc.spi", std::filesystem::copy_options::overwrite_existing);
  const std::string before = RecordBytes(g);
  XGTestDriver::Reset();
  EXPECT_FALSE(w->Doc()->Revert());
  EXPECT_EQ(OnlyGraph(w), g);
  EXPECT_EQ(RecordBytes(g), before);
  EXPECT_TRUE(g->fView->fHasPlot);
}

TEST_F(GraphFiles, ADuplicatedWindowTakesCopiesOfItsGraphs) {
  TAnalysis* w = SavedWindowWithGraph();
  ASSERT_NE(w, nullptr);
  TGraph* g = OnlyGraph(w);
  ASSERT_NE(g, nullptr);
  yaaf::XGMessage dup{yaaf::kMsgMenu, kCmdDuplicateAnalysis};
  ASSERT_EQ(w->Dispatch(dup), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  TGraph* c = OnlyGraph(gAnalyses[1]);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, g);
  EXPECT_EQ(OnlyGraph(w), g);
  EXPECT_STREQ(c->GetName(), "Step");
  EXPECT_EQ(c->fSetup.fYAxis.fExpression, "v(out)");
  EXPECT_EQ(c->fView->TextRecords(), g->fView->TextRecords());
  // The copy has no results: its graph waits for a run.
  EXPECT_EQ(c->fRecord, nullptr);
  EXPECT_EQ(c->GetTitle(), gAnalyses[1]->GetTitle() + ":Step");
}

}  // namespace
