// An analysis window prints its graphs on the graphs' printer, one graph a
// page (a PDF file here), and a measured table brought in by the
// imported-data window is graphed beside a simulation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/windows/import_analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "graph/graph_query.h"
#include "graph/link/analysis_graphs.h"
#include "input/startup.h"
#include "platform/yaaf/gui/printer.h"
#include "platform/yaaf/gui/test_driver.h"

namespace {

namespace fs = std::filesystem;
using yaaf::XGTestDriver;

// Each test runs an RC step in a transient window, then adds graphs to a window's list and checks
// either the printed PDF or a record that holds simulated and imported traces. The fixture
// installs its graph host before it opens a window and closes the windows before it removes the
// host. Answers to the print dialog are queued on the test driver before the call that asks for
// them.
constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n";

class AnalysisPrint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_simulator(); }
  void SetUp() override {
    XGTestDriver::Reset();
    SetAnalysisHost(&host);
    // The process id keeps test programs that run at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("ohmrix_print_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The loop walks a copy, so it stays valid if Close() takes the window out of gAnalyses.
    for (TAnalysis* a : std::vector<TAnalysis*>(gAnalyses)) {
      a->ClearModified();
      a->Close();
    }
    SetAnalysisHost(nullptr);
    XGTestDriver::Reset();
    fs::remove_all(dir);
  }
  // Returns the window once its run is over, or null if the new window is not a transient one.
  // ASSERT cannot be used in a function that returns a value, so callers must check the pointer.
  TTranAnalysis* RunRC() {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kNewTransient, nullptr, nullptr, &w), 0);
    auto* t = dynamic_cast<TTranAnalysis*>(w);
    if (!t) return nullptr;
    t->FindView(kItemNetlist)->SetText(kRC);
    t->FindView(TTranAnalysis::kStopField)->SetText("5u");
    EXPECT_EQ(t->Run(), 0);
    EXPECT_TRUE(XGTestDriver::PumpUntil(
        [&] {
          DrainAnalysisMessages();
          return !t->HasRunThread();
        },
        60000));
    return t;
  }
  static size_t PdfPages(const fs::path& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    size_t pages = 0;
    // The pattern also matches "/Type /Pages", the page tree's object, so twelve characters are
    // compared to leave it out. One tree and two pages give three matches and a count of 2.
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
      if (bytes.compare(at, 12, "/Type /Pages") != 0) pages++;
    return pages;
  }
  TGraphAnalysisHost host;
  fs::path dir;
};

TEST_F(AnalysisPrint, PrintPutsEachGraphOnItsPage) {
  TTranAnalysis* a = RunRC();
  ASSERT_NE(a, nullptr);
  bool enabled = true;
  // The window answers through the pointer to enabled, so the same message can be sent again once
  // graphs exist.
  yaaf::XGMessage status{yaaf::kMsgStatus, 105, 0, nullptr, &enabled};
  a->Dispatch(status);
  EXPECT_FALSE(enabled);  // no graph yet
  TAnalysisGraphs* list = AnalysisGraphs(a);
  ASSERT_NE(NewGraphWithExpression(list, "v(out)"), nullptr);
  ASSERT_NE(NewGraphWithExpression(list, "v(in)"), nullptr);
  a->Dispatch(status);
  EXPECT_TRUE(enabled);
  const fs::path pdf = dir / "graphs.pdf";
  host.GetPrinter(a)->SetOutputFile(pdf.string());
  // A first page past the graphs prints nothing; a cancelled dialog neither.
  XGTestDriver::QueuePrintAnswer({true, 4, 5});
  // The two refusals differ in their result: first page 4 of two graphs gives -1, a cancelled
  // dialog gives 0.
  EXPECT_EQ(a->Print(), -1);
  XGTestDriver::QueuePrintAnswer({false, 1, 2});
  EXPECT_EQ(a->Print(), 0);
  EXPECT_FALSE(fs::exists(pdf));
  XGTestDriver::QueuePrintAnswer({true, 1, 2});
  // Prints through the command that the status message asked about, where the cases above call
  // Print() directly.
  a->Dispatch(yaaf::kMsgMenu, 105);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(PdfPages(pdf), 2u);
  EXPECT_EQ(host.GetPrinter(a)->PagesPrinted(), 2);
}

TEST_F(AnalysisPrint, ImportedMeasurementsAreGraphedBesideTheSimulation) {
  TTranAnalysis* sim = RunRC();
  ASSERT_NE(sim, nullptr);
  // The step response measured at three times.
  std::ofstream(dir / "meas.txt") << "t\tref\n0\t0\n1e-6\t0.632\n5e-6\t0.993\n";
  TAnalysis* w = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewImportData, nullptr, nullptr, &w), 0);
  auto* im = dynamic_cast<TImportData*>(w);
  ASSERT_NE(im, nullptr);
  for (const auto& [id, text] : std::vector<std::pair<int32_t, std::string>>{
           {TImportData::kTitleRow, ""}, {TImportData::kDateRow, ""}, {TImportData::kNameRow, "0"},
           {TImportData::kFirstDataRow, "1"}, {TImportData::kXColumn, "0"}})
    im->FindView(id)->SetText(text);
  im->SetDataFile((dir / "meas.txt").string());
  im->ImportTextData();
  ASSERT_NE(im->GetResults(), nullptr);
  // Must come before the combined graph, whose "meas:ref" finds the vector by this name.
  im->SetName("meas");

  // The imported plot's own graph, and the simulation's graph with the
  // measured vector named through the import window's plot.
  TGraph* own = NewGraphWithExpression(AnalysisGraphs(im), "ref");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->fRecord, nullptr);
  double v = 0;
  // The table follows 1 - exp(-t / RC) with RC = 1k * 1n = 1 us, hence 0.632 at 1 us. That time is
  // a row of the file, so its number must come back without interpolation error.
  ASSERT_TRUE(trace_value_at(own->fRecord, own->fRecord->traces, 1e-6, &v));
  EXPECT_NEAR(v, 0.632, 1e-12);
  TGraph* both = NewGraphWithExpression(AnalysisGraphs(sim), "v(out) \"meas:ref\"");
  ASSERT_NE(both, nullptr);
  ASSERT_NE(both->fRecord, nullptr);
  EXPECT_EQ(both->fRecord->trace_count, 2);
}

}  // namespace
