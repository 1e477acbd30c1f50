// The analysis window base: construction, names, the Results pop-up, the
// engine messages and the list of open analysis windows.
#include "analysis/windows/analysis.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "kernel/report/messages.h"
#include "kernel/report/run_timer.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/data_view.h"
#include "analysis/windows/options_dlog.h"
#include "analysis/windows/sens_analysis.h"
#include "analysis/windows/statistics.h"
#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "frontend/startup.h"
#include "frontend/sweeps.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"
#include "platform/yaaf/gui/app.h"

using namespace yaaf;

// Carries an analysis window from its layout to its destruction, and moves its state as engine
// messages arrive. DrainAnalysisMessages hands each message to the listed window it names, whose
// handlers set fState, the Run button's text and the results plot; a click on the button then acts
// on that state. A window gets messages only while it is in gAnalyses, so Construct adds it and
// WindowClosed or the destructor takes it out. The run thread may still be adding to fResults,
// which is why several methods hold LockResults around it.
std::vector<TAnalysis*> gAnalyses;
// A value above 0 makes OnRunFinished go on with that window through RunAllFrom; the initial -1
// does not.
int32_t gRunAllNext = -1;

namespace {

int32_t gLastAnalysisId = 0;

}  // namespace

// Uses the tick count as the id. With 5000 handed out last and the count still at 5000, the next
// id is 5001. A last id of 0 means none was given out yet.
int32_t NewAnalysisId() {
  int32_t id = static_cast<int32_t>(TickCount());
  // Two windows made within one clock tick (or a clock that went back)
  // would otherwise share an id; the link finds windows by it.
  if (gLastAnalysisId != 0 && id <= gLastAnalysisId) id = gLastAnalysisId + 1;
  gLastAnalysisId = id;
  return id;
}

// ---- the analysis document ----

// ---- construction ----

TAnalysis::TAnalysis(uint32_t kind) : fKind(kind) {
  fAnalysisId = NewAnalysisId();
  // Keeps the address of the editor's circuit pointer, not the circuit itself, so the window
  // follows when the editor's circuit is replaced. UsesEditorCircuit compares this address.
  fCircuit = &gEditorCircuit;
}

// Builds and lists the window. A window made for a document from a file returns early, without
// being placed, shown or announced here. When the layout cannot be built the result is false and
// the window has not been listed.
bool TAnalysis::Construct(int32_t layoutID, AnalysisJob* cardJob, TAnalysisDoc* doc) {
  fFromCard = cardJob != nullptr;
  const bool fromFile = doc != nullptr;
  if (!doc) doc = new TAnalysisDoc;
  // The document must be attached before InitWindow, which names the window after the document's
  // file when there is one.
  AttachDocument(doc);
  std::string error;
  if (!BuildFromLayout(layoutID, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  InitWindow();
  // Listed after InitWindow, so the first SetName finds the window absent from gAnalyses and does
  // not report a rename.
  RegisterAnalysis(this);
  if (fromFile) return true;
  // New windows cascade from their layout's place, each 20 pixels right of
  // and below the one made before it (ten steps, then from the start).
  if (const auto step = static_cast<int32_t>((gAnalyses.size() - 1) % 10) * 20; step > 0) {
    // The list already counts this window: the third one moves (3 - 1) % 10 * 20 = 40 pixels, and
    // the eleventh gets 0 and stays at the layout's place.
    const yaaf::XGRect r = GetContentRect();
    SetContentRect({r.left + step, r.top + step, r.right + step, r.bottom + step});
  }
  Show();
  BringToFront();
  if (IsCircuitLoaded()) {
    const LoadedCircuit* c = Circuit();
    fProjectId1 = c->project_id[0];
    fProjectId2 = c->project_id[1];
    if (c->project_file) fProjectFile = std::string(c->project_file).substr(0, 511);
    SendAnalysisAdded(static_cast<int32_t>(gAnalyses.size()) - 1, 0);
  }
  return true;
}

// The order matters: the run thread ends first, then the host, the data view and the statistics
// window are told, and only after that are the plot and the window's own circuit freed.
TAnalysis::~TAnalysis() {
  if (fThread) {
    // Not reached through CanClose (which waits); keep the engine off our records.
    RequestEngineStop();
    (void)fThread->WaitForEnd();
    fThread.reset();
  }
  AnalysisHost().AnalysisClosing(this);
  if (TViewData* view = fDataView) {
    // The data view goes with its analysis.
    fDataView = nullptr;
    // The member was cleared first, so code reached from Close() finds no data view on this
    // window.
    view->Close();
  }
  if (TStatistics* statistics = fStatistics) {
    fStatistics = nullptr;
    (void)statistics->Close();
  }
  // A paused run's open output plot names this window: end it while the
  // window still exists.
  if (fState == kStatePaused) EndPausedOutput();
  if (fResults) plot_destroy(fResults);
  if (fOwnCircuit) {
    EndPausedOutput();
    // The engine's current circuit must not be left pointing at the one about to be destroyed, so
    // it goes back to the editor's.
    if (currentCircuit == fOwnCircuit) currentCircuit = gEditorCircuit;
    (void)destroy_circuit(fOwnCircuit);
    forget_circuit(fOwnCircuit);
  }
  words_free(fSaveWords);
  words_free(fSaveNodeWords);
  words_free(fSaveParamWords);
  UnregisterAnalysis(this);
  AnalysisHost().StatusUpdateMemory();
  SendAnalysisDeleted();
  // Fetched before the detach, which cuts the window's link to it. The document is deleted only
  // when no editor is left on it; one shared with another window stays.
  TAnalysisDoc* doc = Doc();
  DetachDocument();
  if (doc && doc->Editors().empty()) delete doc;
}

bool TAnalysis::UsesEditorCircuit() const { return fCircuit == &gEditorCircuit; }

const XGDispatchTable* TAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgStatus, &TAnalysis::DoCommandStatus), Row(kMsgMenu, &TAnalysis::DoCommand),
      Row(kMsgClick, &TAnalysis::DoControlClick),   Row(kMsgPopValue, &TAnalysis::DoPopup),
      Row(kMsgKeyChange, &TAnalysis::DoKeyClick),   Row(kMsgTaskEnded, &TAnalysis::DoTaskEnded),
  };
  static const XGDispatchTable table = {rows, std::size(rows), XGDocForm::GetDispatchTable()};
  return &table;
}

void TAnalysis::InitWindow() {
  fRunButton = FindView(kItemRun);
  fCircuitText = FindView(kItemCircuit);
  fDateText = FindView(kItemDate);
  fTempText = FindView(kItemTemp);
  fNetlistText = FindView(kItemNetlist);
  fResultsPopup = FindItem<XGPopControl>(kItemResults);
  fResultsLabel = FindView(kItemResultsLabel);
  FindKindItems();
  FillResultsPopup();
  // Stays disabled until SetResults is given a plot.
  if (fResultsPopup) fResultsPopup->Disable();
  const std::string name = Doc() && Doc()->HasFile() ? Doc()->StripExtension() : GetTitle();
  SetName(name);
}

// From here on, queued messages for this window find no match and are dropped. The destructor
// unregisters again, which does nothing for a window no longer listed.
void TAnalysis::WindowClosed() { UnregisterAnalysis(this); }

// A run in progress has to be given up first, before there is any question of saving. Refusing
// that keeps the window open.
bool TAnalysis::CanClose() {
  BringToFront();
  if (fThread && !ConfirmAbortAnalysis((129 << 16) | 15)) return false;
  // The question names the window, and goes to Sketchon+ while it drives
  // the program; Save is the analysis document's own (its file chooser).
  TAnalysisDoc* doc = Doc();
  // While another editor still holds the document, closing this window loses nothing, so no
  // question is asked.
  if (!doc || doc->Editors().size() > 1 || !doc->IsDirty()) return true;
  // Answer 1 closes only if the save succeeds, 2 closes without saving, and anything else keeps
  // the window open.
  switch (AskSaveChanges(GetTitle())) {
    case 1: return doc->Save();
    case 2: return true;
    default: return false;
  }
}

void TAnalysis::ToggleCheckBox(XGView* box) {
  if (!box) return;
  box->SetValue(box->GetValue() ? 0 : 1);
  SetModified();
}

// ---- names ----

bool TAnalysis::IsNameFree(const std::string& name, const TAnalysis* except) {
  return std::none_of(gAnalyses.begin(), gAnalyses.end(),
                      [&](const TAnalysis* a) { return a != except && a->GetTitle() == name; });
}

void TAnalysis::SetName(const std::string& name) {
  // The number is added to the name asked for, not to the last attempt: with "AC" and "AC 1"
  // taken, the result is "AC 2". The window itself is left out of the test, so it can keep its
  // present title.
  std::string unique = name;
  for (int n = 1; !IsNameFree(unique, this); ++n) unique = name + " " + std::to_string(n);
  SetTitle(unique);
  // The data view is named after its analysis, as the graphs are.
  if (fDataView) fDataView->SetTitleFor(unique);
  // A running sweep may be adding a member that copies the family's name.
  LockResults();
  (void)plot_rename_family(fResults, unique.c_str());
  UnlockResults();
  if (std::find(gAnalyses.begin(), gAnalyses.end(), this) != gAnalyses.end())
    AnalysisHost().AnalysisRenamed(this);
}

std::string TAnalysis::GetDateText() const { return fDateText ? fDateText->GetText() : std::string(); }

// ---- results ----

void TAnalysis::SetResults(DataPlot* plot) {
  fResultsIncomplete = false;  // a file read in part says so after this
  LockResults();
  // The window owns its plot and destroys the old one here, unless the same plot is passed again.
  // The swap is made under the lock, as the run thread may be using the results.
  if (fResults && fResults != plot) plot_destroy(fResults);
  fResults = plot;
  UnlockResults();
  if (plot) {
    // Called after the lock is released, because SetName takes it itself.
    SetName(GetTitle());  // names the plots after the window
    fHasResults = true;
  }
  if (fResultsPopup) fResultsPopup->Enable(plot != nullptr);
  if (fResultsLabel) fResultsLabel->Enable(plot != nullptr);
}

// Counts by the scale, or by the first vector when the plot has no scale. A null plot, or one with
// neither, gives 0.
int32_t TAnalysis::GetPointCount(const DataPlot* plot) {
  if (!plot) return 0;
  if (plot->plot_scale) return plot->plot_scale->sample_count;
  if (plot->vectors) return plot->vectors->sample_count;
  return 0;
}

void TAnalysis::FillResultsPopup() {
  if (!fResultsPopup) return;
  fResultsPopup->Clear();
  fResultsPopup->AppendItem("New Graph");
  fResultsPopup->AppendItem("View Data");
  // The separator takes value 3, so graphs appended later start at 4. DoResultsPopup depends on
  // this order.
  fResultsPopup->AppendItem("");
  fResultsPopup->SetValue(1);
}

// Graph indexes count from 0, so value 5 shows graph 5 - 4 = 1. Value 3 does nothing.
void TAnalysis::DoResultsPopup(int32_t value) {
  // Values are 1-based: 1 New Graph, 2 View Data, 3 the separator, 4.. graphs.
  if (value == 1) AnalysisHost().NewGraph(this);
  else if (value == 2) (void)ViewData();
  else if (value >= 4) AnalysisHost().ShowGraph(this, value - 4);
  // Goes back to the first entry, so the pop-up works as a menu of commands and the same entry can
  // be chosen again.
  if (fResultsPopup) fResultsPopup->SetValue(1);
}

// ---- header fields ----

void TAnalysis::ShowTemperature() {
  if (!fTempText) return;
  // What the engine noted when the run's plot opened: the engine circuit
  // itself may be being rebuilt on the run thread meanwhile.
  const double kelvin = fRunTemperature.load();
  // A value of 0 or less means no temperature was noted, and 27 is shown. A noted 300.15 K also
  // gives 300.15 - 273.15 = 27.
  const double celsius = kelvin > 0.0 ? kelvin - 273.15 : 27.0;
  char text[64];
  std::snprintf(text, sizeof text, "%0.4g %cC", celsius, '\xB0');  // the Latin-1 degree sign
  fTempText->SetText(text);
}

void TAnalysis::StampRunDate() {
  std::time_t now = std::time(nullptr);
  // fRunDate takes the present time, while the text shown below is the date held by the plot.
  localtime_r(&now, &fRunDate);
  if (fDateText && fResults && fResults->plot_date) fDateText->SetText(fResults->plot_date);
}

void TAnalysis::ShowProgressValues(TAnalysisMessage*) {}

void TAnalysis::ShowHeader(TAnalysisMessage*) {
  ShowTemperature();
  StampRunDate();
  const LoadedCircuit* c = Circuit();
  if (fCircuitText && c && c->title) fCircuitText->SetText(c->title);
}

// ---- engine messages ----

void TAnalysis::HandleMessage(TAnalysisMessage* m) {
  // Each handler borrows the message; it is deleted after the switch, so what must last longer is
  // taken out of it, as OnPlotStarted does with the plot.
  switch (m->fType) {
    case kMsgJobStarted: OnJobStarted(m); break;
    case kMsgJobResult: OnJobResult(m); break;
    case kMsgRunStarted: OnRunStarted(m); break;
    case kMsgRunFinished: OnRunFinished(m); break;
    case kMsgPlotStarted: OnPlotStarted(m); break;
    case kMsgPlotEnded: OnPlotEnded(m); break;
    case kMsgProgress: OnProgress(m); break;
    case kMsgStatusText: AnalysisHost().StatusSetText(m->fText); break;
    default: std::fprintf(stderr, "Internal error: message type %d (TAnalysis)\n", m->fType); break;
  }
  delete m;
}

void TAnalysis::OnJobStarted(TAnalysisMessage* m) {
  EnableRunButton();
  if (m->fResumed) {
    // A resumed job can be paused again at once, so it goes straight to the running state.
    OnResumedJob(m->fJob);
    fState = kStateRunning;
    SetRunButtonText("Pause");
  } else {
    OnFreshJob(m->fJob);
    // A fresh job starts with a button that stops it. OnPlotStarted or the first progress message
    // turns the button to "Pause".
    fState = kStateStarted;
    SetRunButtonText("Stop");
  }
  AnalysisHost().StatusUpdateMemory();
}

void TAnalysis::OnPlotStarted(TAnalysisMessage* m) {
  if (m->fPlot) SetResults(m->fPlot);
  AnalysisHost().StatusSetProgress(0);
  // This kind keeps its "Stop" button when a plot opens; OnProgress moves it to the running state
  // later.
  if (fKind != yaaf::MsgCode("SPa6")) {
    fState = kStateRunning;
    SetRunButtonText("Pause");
  }
  ShowHeader(m);
  const LoadedCircuit* c = Circuit();
  if (!c) return;
  fProjectFile = c->project_file ? std::string(c->project_file).substr(0, 511) : std::string();
  if ((c->project_id[0] != 0 && c->project_id[0] != fProjectId1) ||
      (c->project_id[1] != 0 && c->project_id[1] != fProjectId2)) {
    // Sent while the old ids are still in the fields. With 7 stored, a circuit id of 9 leads to a
    // deletion and then an addition under 9; a circuit id of 0 does not count as a change.
    SendAnalysisDeleted();
    fProjectId1 = c->project_id[0];
    fProjectId2 = c->project_id[1];
    SendAnalysisAdded(-1, 0);
  }
}

void TAnalysis::OnProgress(TAnalysisMessage* m) {
  // Redrawing graphs and updating the memory display are kept to messages that ask for a refresh;
  // the others update only the lighter displays.
  if (m->fRefresh) {
    AnalysisHost().StatusSetProgress(m->fPercent);
    AnalysisHost().StatusUpdateMemory();
    if (fResults) {
      AnalysisHost().UpdateGraphs(this, true);
      ShowTemperature();
    }
  }
  ShowProgressValues(m);
  if (m->fRefresh || fStatistics) BuildStatisticsText();
  AnalysisHost().StatusSetElapsed(m->fElapsedMs);
  // Catches a run that has not left the started state by the time its first progress arrives.
  if (fState == kStateStarted) {
    fState = kStateRunning;
    SetRunButtonText("Pause");
  }
  SetModified();
}

void TAnalysis::ProgressFromScale() {
  // A sweep may still be adding members and points.
  int32_t percent = 100;
  LockResults();
  // Progress is measured on the family's last member, from the final sample of its scale: with 50
  // samples, element 49. With no real scale or no samples, 100 stands.
  const DataPlot* p = fResults;
  while (p && p->next_member) p = p->next_member;
  const DataVector* scale = p ? p->plot_scale : nullptr;
  if (scale && !vec_is_complex(scale) && scale->sample_count > 0)
    percent = progress_percent(vec_real(scale, scale->sample_count - 1), scale->sample_count);
  UnlockResults();
  // The percentage is worked out under the lock and shown after it is released, so the lock is not
  // held during the display call.
  AnalysisHost().StatusSetProgress(percent);
}

void TAnalysis::OnPlotEnded(TAnalysisMessage*) {
  ProgressFromScale();
  AnalysisHost().StatusSetElapsed(fElapsedMs.load());
  AnalysisHost().StatusUpdateMemory();
}

void TAnalysis::OnJobResult(TAnalysisMessage* m) {
  // Result 0 is completed, -1 paused, -2 stopped, and any other value an error. OnRunFinished
  // later reads this state to choose the button's text.
  switch (m->fResult) {
    case 0: fState = kStateCompleted; break;
    case -2: fState = kStateStopped; break;
    case -1: fState = kStatePaused; break;
    default: fState = kStateError; break;
  }
  if (fHasResults && fResults) {
    ShowProgressValues(m);
    AnalysisHost().UpdateGraphs(this, false);
    if (fFromCard) AnalysisHost().MakeCardGraphs(this);
    ProgressFromScale();
    if (fDataView) fDataView->Refresh(fResults);
  }
  AnalysisHost().StatusUpdateMemory();
  AnalysisHost().StatusSetElapsed(fElapsedMs.load());
}

void TAnalysis::OnRunStarted(TAnalysisMessage*) {
  fState = kStateStarted;
  DisableOtherRunButtons(this);
  // FindAnalysis looks for this mark when it is given no id.
  fLastRun = true;
}

void TAnalysis::OnRunFinished(TAnalysisMessage*) {
  // Waits for the thread before anything else, so that the statistics and results below are read
  // with no engine work beside them.
  if (fThread) {
    (void)fThread->WaitForEnd();
    fThread.reset();
  }
  // Cleared before Run All goes on, so that this window is not still marked as running when the
  // next one starts.
  fHasRunThread.store(false);
  BuildStatisticsText();  // the engine thread is gone
  EnableRunButtons();
  // Only a paused run can go on; completed, stopped and failed runs offer a new start.
  SetRunButtonText(fState == kStatePaused ? "Resume" : "Run");
  // A temperature sweep has no single value to show, so "Sweep" replaces the number in the header.
  if (fResults && fResults->sweep_name && std::string(fResults->sweep_name) == "temp" && fTempText)
    fTempText->SetText("Sweep");
  SendAnalysisComplete(fState);
  // Run All goes on with the next window; past the last one it ends.
  if (gRunAllNext > 0) {
    (void)RunAllFrom(gRunAllNext);
  }
  AnalysisHost().SetRemoteRunMode(2);
  SendToTarget(kMsgTaskEnded);
}

int32_t TAnalysis::DoTaskEnded(XGMessage&) { return -1; }

// ---- commands ----

int32_t TAnalysis::DoCommandStatus(XGMessage& msg) {
  bool on = false;
  // The kind and export commands are asked before the common ones, and a return of 0 means the
  // command was taken. DoCommand keeps the same order, so status and action come from the same
  // place.
  if (DoKindCommandStatus(msg.command, on) == 0 || DoExportCommandStatus(msg.command, on) == 0) {
    if (msg.enabled) *msg.enabled = on;
    return 0;
  }
  if (DoDialogCommandStatus(msg.command, on) == 0) {
    if (msg.enabled) *msg.enabled = on;
    return 0;
  }
  TAnalysis* running = RunningAnalysis();
  switch (msg.command) {
    // Stays enabled during a run in any window, because the command then stops that run.
    case kCmdRun: on = running != nullptr || HasCircuitText(); break;
    case kCmdResume: on = running != nullptr || fState == kStatePaused; break;
    // A window whose document has a file takes its name from that file, so it cannot be renamed
    // here.
    case kCmdNameAnalysis: on = !(Doc() && Doc()->HasFile()); break;
    case kCmdDuplicateAnalysis: on = true; break;
    case kCmdOptions: on = fState != kStateStarted && fState != kStateRunning; break;
    default: return -1;
  }
  if (msg.enabled) *msg.enabled = on;
  return 0;
}

int32_t TAnalysis::DoCommand(XGMessage& msg) {
  if (DoKindCommand(msg.command, msg.arg) == 0 || DoExportCommand(msg.command) == 0) return 0;
  if (DoDialogCommand(msg.command) == 0) return 0;
  TAnalysis* running = RunningAnalysis();
  switch (msg.command) {
    case kCmdRun:
      // The running window need not be this one: the command acts on the engine's run, whichever
      // window is in front.
      if (running) RequestEngineStop();
      else Run();
      return 0;
    case kCmdResume:
      if (running) RequestEnginePause();
      else Resume();
      return 0;
    case kCmdOptions: {
      // The dialog shows the circuit's own ".options" values only when the
      // circuit is up to date. Its OK leaves the window unmarked.
      TOptionsDlog dlg(fRunOpts, EnsureCircuitCurrent() ? Circuit() : nullptr);
      (void)dlg.Run();
      return 0;
    }
    case kCmdNameAnalysis:
      RenameDialog();
      SetModified();
      return 0;
    case kCmdDuplicateAnalysis: (void)Duplicate(); return 0;
    default: return -1;
  }
}

namespace {

// Shared with the callback through the dialog's user data. The title goes in as the present name
// and comes back changed only when ok is set.
struct RenameState {
  std::string title;
  bool ok = false;
};

int32_t RenameCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* state = static_cast<RenameState*>(dlg->GetUserData());
  // This message fills the text field with the present title before the user edits it.
  if (code == kMsgDialog && arg == 2) {
    dlg->SetItemText(1, state->title);
    return 0;
  }
  if (code != kMsgClick) return -1;
  // Item 100 accepts and hands the text back; item 101 ends the dialog and leaves the state as it
  // was.
  if (item == 100) {
    state->title = dlg->GetItemText(1);
    state->ok = true;
    dlg->EndDialog(1);
    return 0;
  }
  if (item == 101) {
    dlg->EndDialog(0);
    return 0;
  }
  return -1;
}

}  // namespace

void TAnalysis::RenameDialog() {
  RenameState state{GetTitle()};
  if (XGDialog::RunModalDialog(kRenameLayout, RenameCallback, &state) != 1 || !state.ok) return;
  SetName(state.title);
  SendAnalysisAdded(-1, 0);
}

int32_t TAnalysis::DoControlClick(XGMessage& msg) {
  if (msg.command != kItemRun) return -1;
  // Follows this window's own state, unlike the menu commands, which look for a running window
  // first. The cases must match the button's texts: "Stop", "Pause", "Resume", and "Run" for the
  // rest.
  switch (fState) {
    case kStateStarted: RequestEngineStop(); break;
    case kStateRunning: RequestEnginePause(); break;
    case kStatePaused: Resume(); break;
    default: Run(); break;
  }
  return 0;
}

int32_t TAnalysis::DoPopup(XGMessage& msg) {
  if (msg.command != kItemResults) return -1;
  DoResultsPopup(static_cast<int32_t>(msg.arg));
  return 0;
}

int32_t TAnalysis::DoKeyClick(XGMessage& msg) {
  if (msg.command == kItemNetlist) {
    // An edit of the netlist text sets the flag that asks for the circuit to be parsed again.
    fReparse = true;
    SetModified();
  }
  // Answers as unhandled even after a netlist edit, so that the message can still be taken up
  // elsewhere.
  return -1;
}

// ---- Run button ----

void TAnalysis::SetRunButtonText(const std::string& text) {
  if (fRunButton) fRunButton->SetText(text);
}
std::string TAnalysis::GetRunButtonText() const { return fRunButton ? fRunButton->GetText() : std::string(); }
void TAnalysis::DisableRunButton() {
  if (fRunButton) fRunButton->Disable();
}
void TAnalysis::EnableRunButton() {
  if (fRunButton) fRunButton->Enable();
}

// ---- the list of windows ----

void RegisterAnalysis(TAnalysis* a) {
  // Adding a window twice has no effect, so each one appears once in the list.
  if (std::find(gAnalyses.begin(), gAnalyses.end(), a) == gAnalyses.end()) gAnalyses.push_back(a);
}

void UnregisterAnalysis(TAnalysis* a) { std::erase(gAnalyses, a); }

TAnalysis* AnalysisAt(size_t i) { return i < gAnalyses.size() ? gAnalyses[i] : nullptr; }

// Tries ever weaker matches: the id, or for id 0 the latest listed window that was run for the
// project; then a window of the project, then one that was run, then the last in the list. An
// unknown id therefore still gives a window, and null means the list is empty.
TAnalysis* FindAnalysis(int32_t id, int32_t projectId1) {
  if (gAnalyses.empty()) return nullptr;
  if (id != 0) {
    for (TAnalysis* a : gAnalyses)
      if (a->GetAnalysisId() == id) return a;
  } else {
    for (auto it = gAnalyses.rbegin(); it != gAnalyses.rend(); ++it)
      if ((*it)->fLastRun && (*it)->fProjectId1 == projectId1) return *it;
  }
  for (auto it = gAnalyses.rbegin(); it != gAnalyses.rend(); ++it)
    if ((*it)->fProjectId1 == projectId1) return *it;
  for (auto it = gAnalyses.rbegin(); it != gAnalyses.rend(); ++it)
    if ((*it)->fLastRun) return *it;
  return gAnalyses.back();
}

TAnalysis* RunningAnalysis() {
  for (TAnalysis* a : gAnalyses)
    if (a->HasRunThread()) return a;
  return nullptr;
}

// Gives the engine circuit only when a run is not altering it, so callers must be ready for null.
// A run on a different circuit does not matter, and during other kinds of run the circuit is still
// handed out.
EngineCircuit* ReadableEngineCircuit(const LoadedCircuit* circuit) {
  if (!circuit) return nullptr;
  const TAnalysis* running = RunningAnalysis();
  if (running && running->Circuit() == circuit) {
    const DataVector* sweep = circuit->sweep_vector;
    if (sweep && (sweep->vector_flags & kSweepKindMask) == kSweepParam) return nullptr;
    // Sensitivity isolates one model or instance after another by
    // relinking the device lists.
    if (running->GetKind() == kKindSens) return nullptr;
  }
  return circuit->engine_circuit;
}

TAnalysis* PausedAnalysis() {
  for (TAnalysis* a : gAnalyses)
    if (a->GetState() == kStatePaused) return a;
  return nullptr;
}

bool AnyAnalysisUsesCircuit() {
  return std::any_of(gAnalyses.begin(), gAnalyses.end(), [](const TAnalysis* a) { return a->NeedsCircuit(); });
}

void CloseCardAnalyses() {
  // Works on a copy, because closing a window takes it out of gAnalyses and would upset a loop
  // over the list itself. Newest windows go first.
  std::vector<TAnalysis*> list = gAnalyses;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->fFromCard) (*it)->Close();
}

bool CloseAllAnalyses() {
  std::vector<TAnalysis*> list = gAnalyses;
  // Stops at the first window that refuses to close; those closed before it stay closed.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (!(*it)->Close()) return false;
  return true;
}

void MarkAnalysesCircuitChanged() {
  // Marks windows with a circuit of their own too, as fCircuit is not looked at.
  for (TAnalysis* a : gAnalyses) a->fCircuitChanged = true;
}

void DisableOtherRunButtons(TAnalysis* analysis) {
  for (TAnalysis* a : gAnalyses)
    if (a != analysis) a->DisableRunButton();
  // The two menu commands keep their ids and change only their texts, since DoCommand turns them
  // into stop and pause requests during a run.
  AnalysisHost().SetMenuItemText(kCmdRun, "Stop\tEsc", 0);
  AnalysisHost().SetMenuItemText(kCmdResume, "Pause", 0);
}

void EnableRunButtons() {
  for (TAnalysis* a : gAnalyses) a->EnableRunButton();
  AnalysisHost().SetMenuItemText(kCmdRun, "Run", 'R');
  AnalysisHost().SetMenuItemText(kCmdResume, "Resume", 0);
}

void DrainAnalysisMessages() {
  while (TAnalysisMessage* m = AnalysisMessageQueue().Pop()) {
    if (!m->fAnalysis) {
      delete m;
      return;
    }
    // Matched by address first: the window may be gone already.
    TAnalysis* target = nullptr;
    // The list is searched anew for each message, because handling the one before may have closed
    // or added windows.
    for (TAnalysis* a : gAnalyses)
      if (static_cast<AnalysisWindowLink*>(a) == m->fAnalysis) target = a;
    if (!target) {
      delete m;
      continue;
    }
    // HandleMessage deletes the message, so m must not be used after this call.
    target->HandleMessage(m);
  }
}

// Sets both marks: one on each open window, and one global flag asking for the editor's circuit to
// be parsed again.
void NoteEditorCircuitChanged() {
  MarkAnalysesCircuitChanged();
  gReparseEditorCircuit = true;
}
