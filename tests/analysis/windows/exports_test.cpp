// The analysis window's exports and the data viewer: Export Data writes the
// table's exact bytes, the data view shows the same table for the vectors
// chosen in "Select Data", the bias solution read back as ".nodeset" lines
// reproduces the operating point, the flat and hierarchical netlists read
// back give the same circuit, the extra lines' control cards, and the
// Sketchon+ project opened only when it is a plain project document.
#include <QWidget>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/windows/data_view.h"
#include "analysis/windows/import_analysis.h"
#include "analysis/windows/op_analysis.h"
#include "analysis_fixture.h"
#include "prefs/preferences.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"

namespace awtest {
namespace {

using namespace yaaf;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A host that records the documents handed to the desktop.
class OpeningHost : public RecordingHost {
 public:
  bool OpenDocument(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  std::vector<std::string> opened;
};

class Exports : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    SetAnalysisHost(&opening);
    dir = fs::temp_directory_path() / ("ohmrix_exports_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    Windows::TearDown();
    fs::remove_all(dir);
  }
  TOPAnalysis* RunOp(const std::string& netlist) {
    TAnalysis* w = nullptr;
    if (NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &w) != 0) return nullptr;
    auto* op = dynamic_cast<TOPAnalysis*>(w);
    SetText(op, kItemNetlist, netlist);
    if (!RunToEnd(op) || op->GetState() != kStateCompleted) return nullptr;
    return op;
  }
  // An import window that read text with the custom settings: names on
  // line 0, data from line 1, scale in field 0, complex pairs from
  // complexColumn on (-1: none), tab-delimited.
  TImportData* Imported(const std::string& text, const std::string& complexColumn) {
    TAnalysis* w = nullptr;
    if (NewAnalysisWindow(kNewImportData, nullptr, nullptr, &w) != 0) return nullptr;
    auto* im = dynamic_cast<TImportData*>(w);
    WriteFile(dir / "measured.txt", text);
    const std::pair<int32_t, std::string> fields[] = {
        {TImportData::kTitleRow, ""},     {TImportData::kDateRow, ""},        {TImportData::kNameRow, "0"},
        {TImportData::kUnitsRow, ""},     {TImportData::kFirstDataRow, "1"},  {TImportData::kFirstDataColumn, "0"},
        {TImportData::kXColumn, "0"},     {TImportData::kComplexColumn, complexColumn}};
    for (const auto& [id, value] : fields) SetText(im, id, value);
    im->SetDataFile((dir / "measured.txt").string());
    im->ImportTextData();
    return im->GetResults() ? im : nullptr;
  }
  OpeningHost opening;
  fs::path dir;
};

// Export Data: the selection dialog's script, then the file chooser.
void QueueExport(const std::vector<XGDialogEvent>& selection, const fs::path& file) {
  XGTestDriver::QueueDialog(selection);
  XGTestDriver::QueueChooserPaths({file.string()});
}

TEST_F(Exports, RealOperatingPointExportsItsExactBytes) {
  // 1 V over two equal resistors: node 2 at exactly half.
  TOPAnalysis* op = RunOp("v1 1 0 1\nr1 1 2 1k\nr2 2 0 1k\n");
  ASSERT_NE(op, nullptr);
  // Add All of the voltage nodes, then OK.
  QueueExport({Ev(kMsgClick, TViewDataDlog::kAddAllNodes), Ev(kMsgClick, TViewDataDlog::kOK)}, dir / "op.dat");
  op->Dispatch(kMsgMenu, 601);
  // SinglePrec (the default): seven digits in scientific form (a zero
  // exponent left out), no units, tab-separated, the last separator of each
  // row dropped, CR LF.
  EXPECT_EQ(ReadFile(dir / "op.dat"), "1\t2\r\n1.000000\t5.000000E-1\r\n");
  ASSERT_TRUE(op->GetViewParams().fSelected.has_value());
  EXPECT_EQ(*op->GetViewParams().fSelected, (std::vector<std::string>{"1", "2"}));

  // A cancelled selection writes nothing and asks for no file.
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kCancel)});
  EXPECT_EQ(op->ExportData(), 0);
}

TEST_F(Exports, ExportsAreEnabledByResultsAndSaveRefusesPartialResults) {
  auto enabled = [](TAnalysis* w, int32_t command) {
    bool on = false;
    XGMessage status{kMsgStatus, command, 0, nullptr, &on};
    return w->Dispatch(status) == 0 ? int(on) : -1;
  };
  TAnalysis* fresh = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &fresh), 0);
  EXPECT_EQ(enabled(fresh, 601), 0);  // no results
  EXPECT_EQ(enabled(fresh, 602), 0);
  EXPECT_EQ(enabled(fresh, 408), 0);
  EXPECT_EQ(enabled(fresh, 604), 0);  // no circuit text
  TOPAnalysis* op = RunOp("v1 1 0 1\nr1 1 0 1k\n");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(enabled(op, 601), 1);
  EXPECT_EQ(enabled(op, 602), 1);
  EXPECT_EQ(enabled(op, 408), 1);
  EXPECT_EQ(enabled(op, 603), 1);
  EXPECT_EQ(enabled(op, 13), 1);  // the document's Save
  // Results read from a file only in part are never saved over it.
  op->fResultsIncomplete = true;
  EXPECT_EQ(enabled(op, 13), 0);
}

TEST_F(Exports, ComplexVectorsExportAsRealAndImaginaryColumns) {
  // Two points; "re" holds the complex pairs of fields 1 and 2, a shorter
  // column "z" follows.
  TImportData* im = Imported("f\tre\tim\n1\t0.5\t-0.25\n10\t2\t3\n", "1");
  ASSERT_NE(im, nullptr);
  // Without SinglePrec: fourteen digits.
  const int32_t single = gSinglePrecision.exchange(0);
  // The default entry (the scale, "f") stays first; Add All adds "re".
  QueueExport({Ev(kMsgClick, TViewDataDlog::kAddAllNodes), Ev(kMsgClick, TViewDataDlog::kOK)}, dir / "c.dat");
  im->Dispatch(kMsgMenu, 601);
  EXPECT_EQ(ReadFile(dir / "c.dat"),
            "f\tre.Real\tre.Imag\r\n"
            "1.0000000000000\t5.0000000000000E-1\t-2.5000000000000E-1\r\n"
            "1.0000000000000E1\t2.0000000000000\t3.0000000000000\r\n");
  gSinglePrecision.store(single);
}

// The columns come as the user listed them: the chosen names in the list's
// order, then the expressions in the order typed.
TEST_F(Exports, ColumnsComeInTheOrderTyped) {
  TImportData* im = Imported("f\tg\th\n1\t7\t3\n10\t8\t4\n", "3");
  ASSERT_NE(im, nullptr);
  const int32_t single = gSinglePrecision.exchange(1);
  im->GetViewParams().fSelected = std::vector<std::string>{"h", "f"};
  im->GetViewParams().fExpression = "g*2 h-1 f";
  QueueExport({Ev(kMsgClick, TViewDataDlog::kOK)}, dir / "order.dat");
  im->Dispatch(kMsgMenu, 601);
  const std::string table = ReadFile(dir / "order.dat");
  const std::string header = table.substr(0, table.find("\r\n"));
  EXPECT_EQ(header.substr(0, 4), "h\tf\t") << header;
  EXPECT_LT(header.find("g*2"), header.find("h-1")) << header;
  EXPECT_LT(header.find("h-1"), header.rfind("\tf")) << header;
  // h, f, g*2, h-1, f per row.
  EXPECT_NE(table.find("\r\n3.000000\t1.000000\t1.400000E1\t2.000000\t1.000000\r\n"), std::string::npos) << table;
  gSinglePrecision.store(single);
}

TEST_F(Exports, DataViewShowsTheSameTableForTheChosenVectors) {
  // "re" (complex, from field 2 on) has one sample fewer than the scale.
  TImportData* im = Imported("f\tg\tre\tim\n1\t7\t0.5\t-0.25\n10\t8\n", "2");
  ASSERT_NE(im, nullptr);
  // Opened from the Results pop-up's "View Data" with only the default
  // entry: the scale alone.
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kOK)});
  im->Dispatch(kMsgMenu, 408);
  TViewData* view = im->fDataView;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(*im->GetViewParams().fSelected, std::vector<std::string>{"f"});
  EXPECT_EQ(view->GetTitle(), std::string(im->GetTitle()) + ":Data");
  // Pane form: LF rows keep their last separator, the header pane pads each
  // name to the column width (display precision 4 + 9 = 13), values in the
  // display form with units.
  EXPECT_EQ(view->HeaderText(), "f            \t\n");
  EXPECT_EQ(view->DataText(), "1\t\n10\t\n");

  // Modify: every vector, then delete "re" again: the panes follow. A
  // vector shorter than the scale leaves separators only.
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kAddAllNodes), Ev(kMsgClick, TViewDataDlog::kOK)});
  view->Dispatch(kMsgClick, TViewData::kModify);
  EXPECT_EQ(*im->GetViewParams().fSelected, (std::vector<std::string>{"f", "g", "re"}));
  EXPECT_EQ(view->HeaderText(), "f            \tg            \tre.Real      \tre.Imag      \t\n");
  EXPECT_EQ(view->DataText(), "1\t7\t500m\t-250m\t\n10\t8\t\t\t\n");

  // Delete All leaves the default entry.
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kDeleteAll), Ev(kMsgClick, TViewDataDlog::kOK)});
  view->Dispatch(kMsgClick, TViewData::kModify);
  EXPECT_EQ(*im->GetViewParams().fSelected, std::vector<std::string>{"f"});
  EXPECT_EQ(view->DataText(), "1\t\n10\t\n");

  // The window goes with its analysis.
  im->ClearModified();
  ASSERT_TRUE(im->Close());
  const std::vector<XGForm*> open = XGForm::Windows();
  EXPECT_EQ(std::find(open.begin(), open.end(), view), open.end());
}

// Renamed through Name Analysis, the analysis takes its data view along, as
// it does its graphs.
TEST_F(Exports, DataViewTakesItsAnalysissNewName) {
  TImportData* im = Imported("f\tg\n1\t7\n10\t8\n", "2");
  ASSERT_NE(im, nullptr);
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kOK)});
  ASSERT_EQ(im->ViewData(), 0);
  ASSERT_NE(im->fDataView, nullptr);
  XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, "final"), Ev(kMsgClick, 100)});
  im->Dispatch(kMsgMenu, kCmdNameAnalysis);
  EXPECT_EQ(im->GetTitle(), "final");
  EXPECT_EQ(im->fDataView->GetTitle(), "final:Data");  // as the Windows menu lists it
  EXPECT_EQ(static_cast<QWidget*>(im->fDataView->Widget())->windowTitle().toStdString(), "final:Data");
}

TEST_F(Exports, DataViewComesBackWhereItWasClosed) {
  TImportData* im = Imported("f\tg\n1\t7\n10\t8\n", "2");
  ASSERT_NE(im, nullptr);
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kOK)});
  im->Dispatch(kMsgMenu, 408);
  ASSERT_NE(im->fDataView, nullptr);
  // Moved and closed: the analysis keeps the place, and the next window
  // opens there.
  XGRect place = im->fDataView->GetContentRect();
  place = {place.left + 17, place.top + 11, place.right + 17, place.bottom + 11};
  im->fDataView->SetContentRect(place);
  ASSERT_TRUE(im->fDataView->Close());
  EXPECT_EQ(im->fDataView, nullptr);
  EXPECT_EQ(im->fDataViewRect, place);
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kOK)});
  im->Dispatch(kMsgMenu, 408);
  ASSERT_NE(im->fDataView, nullptr);
  EXPECT_EQ(im->fDataView->GetContentRect(), place);
}

TEST_F(Exports, DataViewOfASweepShowsTheChosenMemberAndKeepsIt) {
  // Three temperatures: three members of the result family.
  TOPAnalysis* op = RunOp("i1 0 a dc 1m\nd1 a 0 dmod\n.model dmod d is=1e-14\n.temp 0 27 100\n");
  ASSERT_NE(op, nullptr);
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kAddAllNodes), Ev(kMsgClick, TViewDataDlog::kOK)});
  ASSERT_EQ(op->ViewData(), 0);
  TViewData* view = op->fDataView;
  ASSERT_NE(view, nullptr);
  auto* sweep = view->FindItem<XGPopControl>(TViewData::kSweepPopup);
  ASSERT_EQ(sweep->GetCount(), 3);
  EXPECT_TRUE(sweep->IsEnabled());
  EXPECT_EQ(view->FindView(TViewData::kSweptName)->GetText(), "temp");
  // The table of a member, as the writer gives it for that plot.
  auto tableOf = [&](DataPlot* member) {
    DataTableSelection selection;
    SelectionOfView(op->GetViewParams(), selection);
    const DataTableView v = selection.View();
    std::string data, header;
    (void)WriteDataTable(&v, data, &header, nullptr, member, gDisplayPrecision.load(), "\t", false);
    return data;
  };
  DataPlot* third = op->GetResults()->next_member->next_member;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(view->DataText(), tableOf(op->GetResults()));
  sweep->SetValue(3);
  view->FindView(TViewData::kSweepPopup)->Report(kMsgPopValue, 3);
  EXPECT_EQ(op->GetViewParams().fFamilyIndex, 2);
  EXPECT_EQ(view->DataText(), tableOf(third));
  EXPECT_NE(view->DataText(), tableOf(op->GetResults()));
  // A new run refreshes the window, on the member chosen before, though a
  // refresh may come while the family is still being made.
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(sweep->GetValue(), 3);
  EXPECT_EQ(view->DataText(), tableOf(op->GetResults()->next_member->next_member));
}

TEST_F(Exports, SelectDataSplitsNodesFromCurrentsAndParameters) {
  TOPAnalysis* op = RunOp("v1 1 0 1\nr1 1 2 1k\nr2 2 0 1k\n");
  ASSERT_NE(op, nullptr);
  // Add All of the currents and parameters only.
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kAddAllCurrents), Ev(kMsgClick, TViewDataDlog::kOK)});
  ASSERT_EQ(op->ViewData(), 0);
  ASSERT_TRUE(op->GetViewParams().fSelected.has_value());
  const std::vector<std::string>& chosen = *op->GetViewParams().fSelected;
  ASSERT_FALSE(chosen.empty());
  for (const std::string& name : chosen) EXPECT_NE(name.find_first_of("#@"), std::string::npos) << name;
  // A second Add All adds no name twice.
  XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kAddAllCurrents), Ev(kMsgClick, TViewDataDlog::kOK)});
  ASSERT_EQ(op->ViewData(), 0);
  EXPECT_EQ(*op->GetViewParams().fSelected, chosen);
  ASSERT_NE(op->fDataView, nullptr);
  EXPECT_NE(op->fDataView->HeaderText().find("v1#branch"), std::string::npos);
}

// A diode clamp: its operating point needs several Newton iterations from
// zero, and the diode's exponential makes any wrong nodeset value show.
constexpr const char* kDiodeCircuit = "v1 in 0 5\nr1 in a 1k\nd1 a 0 dmod\nr2 a b 2k\nd2 b 0 dmod\n"
                                      ".model dmod d is=1e-14 n=1.5\n";

TEST_F(Exports, BiasSolutionReadBackReproducesTheOperatingPoint) {
  TOPAnalysis* op = RunOp(kDiodeCircuit);
  ASSERT_NE(op, nullptr);
  const int32_t firstIterations = op->Circuit()->engine_circuit->stats->totalIterations;
  const double a = Sample(op, "a", 0), b = Sample(op, "b", 0);
  ASSERT_FALSE(std::isnan(a));
  // The diode equations hold at the solution: (5 - a)/1k = Id1 + (a - b)/2k, (a - b)/2k = Id2.
  const double vt = 1.5 * 8.617086918058125e-05 * 300.15;
  EXPECT_NEAR((5 - a) / 1e3, 1e-14 * std::expm1(a / vt) + (a - b) / 2e3, 1e-9);
  EXPECT_NEAR((a - b) / 2e3, 1e-14 * std::expm1(b / vt), 1e-9);

  // Cancelled: nothing written.
  XGTestDriver::QueueChooserPaths({});
  EXPECT_EQ(op->SaveBiasSolution(), -1);
  XGTestDriver::QueueChooserPaths({(dir / "bias.op").string()});
  ASSERT_EQ(op->SaveBiasSolution(), 0);
  const std::string bias = ReadFile(dir / "bias.op");
  EXPECT_EQ(bias.rfind(".nodeset \r\n+ V(", 0), 0u) << bias;

  // The circuit with the bias solution's lines converges to the same point
  // in no more iterations.
  std::string lines = bias;
  std::erase(lines, '\r');
  TOPAnalysis* again = RunOp(std::string(kDiodeCircuit) + lines);
  ASSERT_NE(again, nullptr);
  // Both converged within the voltage tolerance (vntol 1 uV).
  EXPECT_NEAR(Sample(again, "a", 0), a, 1e-6);
  EXPECT_NEAR(Sample(again, "b", 0), b, 1e-6);
  EXPECT_LE(again->Circuit()->engine_circuit->stats->totalIterations, firstIterations);
}

TEST_F(Exports, FlatAndHierarchicalNetlistsReadBackAsTheSameCircuit) {
  // A divider made of two instances of one subcircuit.
  const std::string netlist =
      "v1 in 0 3\n.subckt half a b\nr1 a m 500\nr2 m b 500\n.ends\nx1 in out half\nx2 out 0 half\n";
  TOPAnalysis* op = RunOp(netlist);
  ASSERT_NE(op, nullptr);
  const double out = Sample(op, "out", 0);
  EXPECT_NEAR(out, 1.5, 1e-12);
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "hierarchical");
    const fs::path file = dir / (flat ? "flat.cir" : "hier.cir");
    XGTestDriver::QueueChooserPaths({file.string()});
    ASSERT_EQ(op->SaveNetlist(flat), 0);
    std::string text = ReadFile(file);
    EXPECT_EQ(text.find(".subckt") != std::string::npos, !flat) << text;
    std::erase(text, '\r');
    TOPAnalysis* again = RunOp(text);
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(Sample(again, "out", 0), out, 1e-12);
    // The same equations: every node of the original is there.
    const EngineCircuit* e1 = op->Circuit()->engine_circuit;
    const EngineCircuit* e2 = again->Circuit()->engine_circuit;
    EXPECT_EQ(e1->nextEquation, e2->nextEquation);
  }
  XGTestDriver::QueueChooserPaths({});
  EXPECT_EQ(op->SaveNetlist(true), -1);
}

TEST_F(Exports, ControlCardsReplaceTheirLineOrAreAppended) {
  struct Case {
    const char* before;
    const char* keyword;
    const char* line;
    const char* after;
  } cases[] = {
      {"", ".step", ".step temp 0 50 25", ".step temp 0 50 25"},
      {"r1 a b 1k\n", ".step", ".step r1 1k 2k 500", "r1 a b 1k\n.step r1 1k 2k 500"},
      // The keyword matches in any case, anywhere in a line; the rest of the
      // line goes, the lines after it stay.
      {"r1 a b 1k\n.STEP temp 0 1 1\nc1 b 0 1n\n", ".step", ".step temp 5 9 2", "r1 a b 1k\n.step temp 5 9 2\nc1 b 0 1n\n"},
      {"* x .step here\n", ".step", ".step v", "* x .step v\n"},
      {"abc", "", ".step v", "abc"},
  };
  TOPAnalysis* op = nullptr;
  TAnalysis* w = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &w), 0);
  op = dynamic_cast<TOPAnalysis*>(w);
  for (const Case& c : cases) {
    SetText(op, kItemNetlist, c.before);
    op->SetControlCard(c.keyword, c.line);
    EXPECT_EQ(op->FindView(kItemNetlist)->GetText(), c.after) << c.before;
  }
  // Put twice, the second replaces the first.
  SetText(op, kItemNetlist, "r1 a 0 1\n");
  op->SetControlCard(".step", ".step temp 0 1 1");
  op->SetControlCard(".step", ".step temp 2 3 1");
  EXPECT_EQ(op->FindView(kItemNetlist)->GetText(), "r1 a 0 1\n.step temp 2 3 1");
}

TEST_F(Exports, SketchonProjectOpensOnlyAnExistingPlainProjectDocument) {
  TAnalysis* w = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &w), 0);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  WriteFile(dir / "board.sch", "project");
  WriteFile(dir / "tool.sch", "#!/bin/sh\n");
  ::chmod((dir / "tool.sch").c_str(), 0755);
  WriteFile(dir / "notes.sh", "echo\n");
  fs::create_directories(dir / "folder.sch");
  struct Case {
    std::string project;
    int32_t answer;  // the caution alert's button, 0 when none is shown
    bool opened;
  } cases[] = {
      {"missing.sch", 0, false},
      {"tool.sch", 0, false},      // executable
      {"notes.sh", 0, false},      // not a project extension
      {"folder.sch", 0, false},    // not a regular file
      {"board.sch", 2, false},     // the user declined
      {"board.sch", 1, true},      // relative to the current folder
      {(dir / "board.sch").string(), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    opening.opened.clear();
    XGTestDriver::Reset();
    w->fProjectFile = c.project;
    if (c.answer) XGTestDriver::QueueAlertAnswer(c.answer);
    (void)w->OpenSketchon();
    ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
    // The path is shown before anything opens.
    EXPECT_NE(XGTestDriver::AlertLog().back().explanation.find(c.project.substr(c.project.find_last_of('/') + 1)),
              std::string::npos);
    EXPECT_EQ(XGTestDriver::AlertLog().back().kind, c.answer ? "caution" : "error");
    ASSERT_EQ(opening.opened.size(), c.opened ? 1u : 0u);
    if (c.opened) { EXPECT_EQ(fs::path(opening.opened[0]), dir / "board.sch"); }
  }
  fs::current_path(before);
  // No project: the command is disabled.
  w->fProjectFile.clear();
  bool enabled = true;
  XGMessage status{kMsgStatus, 414, 0, nullptr, &enabled};
  w->Dispatch(status);
  EXPECT_FALSE(enabled);
}

}  // namespace
}  // namespace awtest
