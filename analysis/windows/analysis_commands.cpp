// The analysis window's File, Analysis and Graph commands beyond running:
// printing its graphs, the data view, Export Data, the bias solution, the
// flat and hierarchical netlists, the extra netlist lines' control cards and
// the circuit's Sketchon+ project.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/data_view.h"
#include "analysis/windows/sweep_dlog.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "frontend/datatable.h"
#include "input/loaded_circuit.h"
#include "input/writers.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/printer.h"

using namespace yaaf;

namespace {

// A command added here needs a case in both DoExportCommandStatus, which decides whether it is
// enabled, and DoExportCommand, which carries it out; both answer -1 for a command they do not
// know.
enum : int32_t {
  kCmdPrintSetup = 104,
  kCmdPrint = 105,
  kCmdShowGraphs = 305,
  kCmdViewData = 408,
  kCmdOpenSketchon = 414,
  kCmdNewGraph = 501,
  kCmdExportData = 601,
  kCmdExportBias = 602,
  kCmdExportHierNetlist = 603,
  kCmdExportFlatNetlist = 604,
};

// The extensions a Sketchon+ project file may have (compared in lower case).
constexpr const char* kProjectExtensions[] = {"sch", "skp", "prj", "skprj"};

void WriteFailed(const std::string& what) { ErrorAlertText("Could not write the " + what, "The disk may be full."); }

// Gives the extension without its dot, so "Amp.SCH" yields "sch"; a name without an extension
// yields an empty string, which matches no entry of kProjectExtensions. The unsigned char
// parameter matters because tolower is undefined for negative char values.
std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

int32_t TAnalysis::DoExportCommandStatus(int32_t command, bool& on) {
  // A paused run counts as idle here, so the data exports stay available between Pause and Resume.
  const bool idle = fState != kStateStarted && fState != kStateRunning;
  const bool results = fResults != nullptr;
  switch (command) {
    case kCmdSave:
      // Save is claimed only to switch it off, when the results were read in part. In every other
      // case -1 leaves the decision to the document.
      if (!results || !fResultsIncomplete) return -1;  // the document's
      on = false;
      break;
    case kCmdPrintSetup:
    case kCmdPrint:
    case kCmdShowGraphs: on = AnalysisHost().GraphCount(this) > 0; break;
    case kCmdViewData:
    case kCmdNewGraph: on = results; break;
    case kCmdLoadCircuit:
    case kCmdExportHierNetlist:
    case kCmdExportFlatNetlist: on = HasCircuitText(); break;
    case kCmdOpenSketchon: on = !fProjectFile.empty(); break;
    case kCmdExportData: on = results && idle; break;
    case kCmdExportBias: on = results && fLastRun && idle && CanSaveBiasSolution(); break;
    default: return -1;
  }
  return 0;
}

int32_t TAnalysis::DoExportCommand(int32_t command) {
  switch (command) {
    case kCmdPrintSetup:
      SetModified();
      if (XGPrinter* printer = AnalysisHost().GetPrinter(this)) (void)printer->PrintSetup();
      return 0;
    case kCmdPrint: {
      // The status window stays out of the print dialog's way and comes
      // back afterwards when it was shown.
      HiddenWhile hidden(AnalysisHost().StatusWindow());
      (void)Print();
      return 0;
    }
    case kCmdShowGraphs:
      AnalysisHost().ShowGraphs(this);
      BringToFront();
      return 0;
    case kCmdViewData:
      // An existing data view is only brought forward; the selection dialog comes up through
      // ViewData when there is no view yet.
      if (fDataView) {
        fDataView->Show();
        fDataView->BringToFront();
      } else {
        (void)ViewData();
      }
      return 0;
    case kCmdLoadCircuit: (void)Dispatch(kMsgLoadCircuitDeck, 0, 0); return 0;
    case kCmdOpenSketchon: (void)OpenSketchon(); return 0;
    case kCmdNewGraph: AnalysisHost().NewGraph(this); return 0;
    case kCmdExportData: (void)ExportData(); return 0;
    case kCmdExportBias: (void)SaveBiasSolution(); return 0;
    case kCmdExportHierNetlist: (void)SaveNetlist(false); return 0;
    case kCmdExportFlatNetlist: (void)SaveNetlist(true); return 0;
    default: return -1;
  }
}

// ---- printing ----

int32_t TAnalysis::Print() {
  XGPrinter* printer = AnalysisHost().GetPrinter(this);
  const int32_t graphs = AnalysisHost().GraphCount(this);
  if (!printer || graphs <= 0) return 0;
  // The dialog is offered the whole range and changes both bounds through its reference
  // parameters.
  int32_t from = 1, to = graphs;
  if (!printer->PrintDialog(from, to)) return 0;
  if (from > graphs + 1) return -1;
  printer->SetPrintScale(72);
  if (printer->StartDoc(GetTitle()) != 0) return 0;
  // The range is clipped to the graphs that exist: with 3 graphs, a request for 2 to 9 prints
  // pages 2 and 3. A page that fails to start ends the loop, but EndDoc below still closes the
  // started document.
  for (int32_t page = std::max(from, 1); page <= to && page <= graphs; ++page) {
    if (printer->StartPage() != 0) break;
    // Pages count from 1 and graphs from 0, so page 1 draws graph 0.
    AnalysisHost().DrawGraphForPrint(this, page - 1, printer->Device(), printer->GetPageRect());
    printer->EndPage();
  }
  printer->EndDoc();
  return 0;
}

// ---- the data view ----

int32_t TAnalysis::ViewData() {
  // The dialog gets the view parameters held inside fFileHead. ExportData uses the same ones and
  // CurrentHead copies them into the file, so a selection made here carries over to both.
  TViewDataDlog dlog(&GetViewParams(), this);
  if (!dlog.Run()) return 0;
  if (!fDataView) {
    auto* view = new TViewData(this, &GetViewParams());
    // A view that failed to build is deleted here, before AdoptWindow has seen it and before
    // fDataView points to it.
    if (!view->IsBuilt()) {
      delete view;
      return -1;
    }
    AdoptWindow(view);
    fDataView = view;
    if (!fDataViewRect.IsEmpty()) view->SetContentRect(RestoredPlace(*view, fDataViewRect));
  }
  fDataView->SetTitleFor(GetTitle());
  // Both a new and an existing view pass through here, so running the dialog again refreshes the
  // open window instead of making a second one.
  fDataView->Refresh(fResults);
  fDataView->Show();
  fDataView->BringToFront();
  return 0;
}

// ---- exports ----

int32_t TAnalysis::ExportData() {
  TViewDataDlog dlog(&GetViewParams(), this);
  if (!dlog.Run()) return 0;
  const std::string path =
      XGChooseSaveFile("Export Data as ASCII Text File", GetTitle() + ".dat", "Text File|*.TXT|", "TXT");
  if (path.empty()) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    ReportFileOpenError(path);
    return 0;
  }
  DataTableSelection selection;
  SelectionOfView(GetViewParams(), selection);
  const DataTableView view = selection.View();
  // The lock covers only the writing of the table, not the dialogs before it, so it is never held
  // while waiting for the user.
  LockResults();
  const int64_t written = ExportDataTable(&view, f, fResults);
  UnlockResults();
  // The file is closed whether or not the export succeeded, and the close result counts too:
  // buffered data may only reach the disk here, so a full disk can show up first at this point.
  const bool closed = std::fclose(f) == 0;
  if (written < 0 || !closed) WriteFailed("data file");
  return 0;
}

int32_t TAnalysis::SaveBiasSolution() {
  std::FILE* f = ChooseSaveFile("Save Operating Point", GetTitle() + ".op");
  if (!f) return -1;
  const int rc = write_bias_solution(f, Circuit());
  // fclose stands first in the condition so that it always runs; with the operands swapped, a
  // failed write would skip it and leave the file open.
  if (std::fclose(f) != 0 || rc != 0) WriteFailed("operating point");
  return 0;
}

// The circuit is parsed again first if it changed, with the message log kept. Returns -1 when
// there is no file to write to; a failed write is reported by an alert and still returns 0.
int32_t TAnalysis::SaveNetlist(bool flat) {
  (void)EnsureCircuitCurrent();
  std::FILE* f = ChooseSaveFile("Save Parsed Circuit", GetTitle() + ".cir");
  if (!f) return -1;
  const LoadedCircuit* circuit = Circuit();
  const int rc = flat ? write_flat_netlist(f, circuit) : write_hierarchical_netlist(f, circuit);
  if (std::fclose(f) != 0 || rc != 0) WriteFailed("netlist");
  return 0;
}

// ---- extra netlist lines ----

void TAnalysis::SetControlCard(const char* keyword, const char* line) {
  // An empty keyword is turned away along with null arguments and a layout without the netlist
  // field.
  if (!keyword || !*keyword || !line || !fNetlistText) return;
  std::string text = fNetlistText->GetText();
  ReplaceControlLine(text, keyword, line);
  fNetlistText->SetText(text);
}

// ---- the Sketchon+ project ----

int32_t TAnalysis::OpenSketchon() {
  if (fProjectFile.empty()) return 0;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder;
  // A relative project path is taken from the folder of the analysis file, so the two can be moved
  // together. An untitled analysis, or a file path without a folder part, falls back to the
  // current directory.
  if (TAnalysisDoc* doc = Doc(); doc && doc->HasFile()) folder = fs::path(doc->GetPath()).parent_path();
  if (folder.empty()) folder = fs::current_path(ec);
  fs::path path(fProjectFile);
  if (path.is_relative()) path = folder / path;
  // Normalizing works on the text alone: "../amp.sch" beside an analysis in /work/sim becomes
  // /work/amp.sch, which is also the form the alerts show.
  path = path.lexically_normal();
  // The path comes from a netlist or an analysis file: only an existing
  // plain document with a project extension is handed to the desktop, and
  // only after the user saw where it is.
  struct stat st {};
  const std::string shown = path.string();
  const auto& extensions = kProjectExtensions;
  const bool allowed = std::find(std::begin(extensions), std::end(extensions), LowerExtension(path)) != std::end(extensions);
  // stat follows symbolic links, so a link to a regular file passes while a folder or a device
  // does not.
  if (::stat(shown.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ErrorAlertText("The Sketchon+ project file was not found", "File:  " + shown);
    return -1;
  }
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || !allowed) {
    ErrorAlertText("The Sketchon+ project file cannot be opened", "Not a project document:  " + shown);
    return -1;
  }
  // Only answer 1 goes on to open the file; any other answer returns 0, as a choice and not an
  // error.
  if (XGCautionAlertText("Open the Sketchon+ project?", "File:  " + shown) != 1) return 0;
  (void)AnalysisHost().OpenDocument(shown);
  return 0;
}
