// The application's circuit and analysis commands: opening documents, the
// circuit editor, loading and parsing the circuit, new analysis windows,
// Run and Run All, and the hand-over of engine messages to their analysis
// windows. Also the wiring between the shell and the analysis windows: the
// host through which the windows reach the log, the status window and the
// menu bar.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/new_analysis.h"
#include "app/shell/app.h"
#include "app/shell/fields.h"
#include "app/shell/message_log.h"
#include "app/shell/prefs_dialog.h"
#include "app/shell/prefs_store.h"
#include "app/shell/status_window.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "graph/graph_dialogs.h"
#include "graph/link/analysis_graphs.h"
#include "platform/yaaf/files.h"
#include "platform/yaaf/gui/window.h"

namespace {

// What the analysis windows need of the shell (their graphs come with the
// graph host).
class TShellHost : public TGraphAnalysisHost {
 public:
  void ClearMessageLog() override {
    if (gMessages) gMessages->Clear();
  }
  void StatusBeginRun(const std::string& title) override {
    if (gStatus) gStatus->BeginRun(title);
  }
  void StatusShow() override {
    // The window the user works in keeps the front (and the keyboard).
    if (gStatus) gStatus->ShowBehindFront();
  }
  yaaf::XGForm* StatusWindow() override { return gStatus; }
  void StatusSetElapsed(int32_t ms) override {
    if (gStatus) gStatus->SetElapsed(ms);
  }
  void StatusSetProgress(int32_t percent) override {
    if (gStatus) gStatus->SetProgress(percent);
  }
  void StatusSetText(const char* text) override {
    if (gStatus && text) gStatus->SetStatusText(text);
  }
  void StatusUpdateMemory() override {
    if (gStatus) gStatus->UpdateMemoryLoad();
  }
  void SetMenuItemText(int32_t command, const std::string& text, char letter) override {
    if (gMainApp) gMainApp->SetMenuItemText(command, text, letter);
  }
  void SetRemoteRunMode(int32_t mode) override {
    if (gMainApp) gMainApp->fRemoteRunMode = mode;
  }
  bool CheckNumericField(const std::string& text) override { return ::CheckNumericField(text.c_str()); }
  // The link, through its hooks (none when the program runs without it).
  bool QueryNetlistChanged(int32_t projectId1, int32_t projectId2) override {
    return gLinkHooks.queryNetlistChanged ? gLinkHooks.queryNetlistChanged(projectId1, projectId2) : false;
  }
  bool LinkConnected() override { return gLinkHooks.connected ? gLinkHooks.connected() : false; }
  void SendLinkMessage(const TLinkMessageOut& message) override {
    if (gLinkHooks.sendWindowMessage) gLinkHooks.sendWindowMessage(message);
  }
};

TShellHost gShellHost;

// The editor's remembered placement and find options live in the settings.
void GiveEditorItsSettings() {
  TEditCircuit::sRect = {gEditorPlacement.left, gEditorPlacement.top, gEditorPlacement.right,
                         gEditorPlacement.bottom};
  TEditCircuit::sCaseSensitive = gEditCktCaseSens;
  TEditCircuit::sWholeWord = gEditCktEntireWord;
}

LoadedCircuit* ParseForExport() {
  return gMainApp && gMainApp->ParseCircuitText() ? gEditorCircuit : nullptr;
}

void EditorClosed() {
  const yaaf::XGRect& r = TEditCircuit::sRect;
  gEditorPlacement = {r.left, r.top, r.right, r.bottom};
  gEditCktCaseSens = TEditCircuit::sCaseSensitive;
  gEditCktEntireWord = TEditCircuit::sWholeWord;
  if (gMainApp) gMainApp->CircuitEditorClosed();
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Analysis file kinds: 'SPa1' .. 'SPa9', 'SPaa'.
bool IsAnalysisTag(uint32_t word) { return (word >> 8) == 0x535061u && ((word & 0xFF) >= '1' && ((word & 0xFF) <= '9' || (word & 0xFF) == 'a')); }

}  // namespace

// ---- handlers ----

int32_t TOhmrixApp::DoOpenDocument(yaaf::XGMessage& msg) {
  StartLinkThread();
  std::vector<std::string> paths;
  if (auto* path = static_cast<std::string*>(msg.data)) {
    paths.push_back(*path);
  } else {
    const bool editorOpen = gCircuitEditor != nullptr;
    paths = yaaf::XGChooseOpenFiles("Open Circuit/Analysis File",
                                    editorOpen ? "Analysis File|*.SPI|Circuit File|*.CIR|All Files|*.*|"
                                               : "Circuit File|*.CIR|Analysis File|*.SPI|All Files|*.*|",
                                    true);
    if (paths.empty()) return 0;
  }
  bool circuitOpened = false;
  for (const std::string& path : paths) {
    // A folder, a FIFO or a file that is gone or cannot be read is reported
    // by name, and the next file is opened.
    std::FILE* in = yaaf::OpenRegularFile(path);
    if (!in) {
      ReportFileOpenError(path);
      continue;
    }
    const std::string ext = LowerExtension(path);
    bool analysisFile = ext == "spi";
    if (ext != "spi" && ext != "cir") {
      unsigned char w[4] = {0, 0, 0, 0};
      const size_t got = std::fread(w, 1, 4, in);
      const uint32_t word = (uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3];
      analysisFile = got == 4 && IsAnalysisTag(word);
    }
    std::fclose(in);
    if (analysisFile) {
      if (!FindOpenDocument(path)) (void)OpenAnalysisFile(path);
      continue;
    }
    if (circuitOpened) continue;  // one circuit per Open
    // A circuit opened for --run whose run has not come yet is replaced in
    // the editor: the run takes the new one.
    const std::string replaced = fRunPending && gCircuitEditor ? gCircuitEditor->GetTitle() : std::string();
    if (gCircuitEditor && !gCircuitEditor->Close()) return 0;
    if (!replaced.empty()) fNotRun.push_back(replaced);
    GiveEditorItsSettings();
    fCircuitEditor = OpenCircuitEditor(path);
    // A circuit whose reading failed (reported) leaves the place to the next.
    circuitOpened = fCircuitEditor != nullptr;
    Dispatch(kMsgCircuitEdited, 0, 0);
    if (fRunOnOpen && fCircuitEditor) {
      // After this event, once the opening is done.
      fRunOnOpen = false;
      fRunPending = true;
      yaaf::PostToGui([] {
        if (gMainApp) gMainApp->LoadAndRunAll();
      });
    }
  }
  return 0;
}

int32_t TOhmrixApp::DoLoadCircuit(yaaf::XGMessage& msg) {
  if (RunningAnalysis() && !ConfirmAbortAnalysis((129 << 16) | 14)) return 0;
  if (gCircuitEditor) (void)gCircuitEditor->ReloadIfFileChanged(false);
  if (gMessages) gMessages->Clear();
  DiscardEditorCircuit();
  if (msg.arg) {
    CloseCardAnalyses();
    fReparseCircuit = true;
    gReparseEditorCircuit = true;
    if (!ParseCircuitText()) return 0;
    CreateAnalysesFromCards();
  }
  if (AnyAnalysisUsesCircuit()) {
    (void)ParseAllAnalysisCircuits();
  } else if (!gEditorCircuit) {
    fReparseCircuit = true;
    gReparseEditorCircuit = true;
    (void)ParseCircuitText();
  }
  return 0;
}

int32_t TOhmrixApp::DoNewAnalysisMessage(yaaf::XGMessage& msg) {
  (void)DoNewAnalysis(msg.command, static_cast<AnalysisCreation*>(msg.data));
  return 0;
}

int32_t TOhmrixApp::DoNewAnalysis(int32_t kind, AnalysisCreation* creation) {
  // Ctrl+N stays with the last analysis kind of the New Analysis menu.
  if (kind >= cmdNewOperatingPoint && kind <= cmdNewPoleZero) {
    if (yaaf::XGMenuBar* bar = GetMenuBar()) {
      if (bar->HasCommand(gLastAnalysisType)) bar->SetCommandKey(gLastAnalysisType, 0);
      if (bar->HasCommand(kind)) bar->SetCommandKey(kind, 'N');
    }
    gLastAnalysisType = static_cast<int16_t>(kind);
  }
  return NewAnalysisWindow(kind, creation ? creation->job : nullptr, nullptr);
}

int32_t TOhmrixApp::DoCircuitEdited(yaaf::XGMessage&) {
  NoteEditorCircuitChanged();
  fReparseCircuit = true;
  return 0;
}

int32_t TOhmrixApp::DoPreferences(yaaf::XGMessage&) {
  TPrefsDlog dialog(&fPrefsPanel, &fPrefsChanges);
  if (dialog.Run() && gLinkHooks.prefsApplied) gLinkHooks.prefsApplied();
  ApplyPreferenceChanges(fPrefsChanges);
  return 0;
}

void TOhmrixApp::ApplyPreferenceChanges(int16_t changes) {
  if (changes & kPrefsLinkChanged) RestartLink();
  if (changes & kPrefsGraphChanged) yaaf::XGSend::Broadcast(kMsgGraphPrefs);
  if (changes & kPrefsNumbersChanged) yaaf::XGSend::Broadcast(kMsgNumberPrefs);
  if (changes & kPrefsEditorChanged) yaaf::XGSend::Broadcast(kMsgTextPrefs);
  // The circuit is read again with the new syntax before its next use.
  if (changes & kPrefsNetlistChanged) {
    NoteEditorCircuitChanged();
    fReparseCircuit = true;
  }
}

void TOhmrixApp::RestartLink() {
  constexpr int32_t kPeerGoneMs = 2000;    // lets a peer see the old connection close
  constexpr int32_t kConnectWaitMs = 100;  // a peer that answers at once is told of the analyses
  const bool wasConnected = gLinkHooks.connected && gLinkHooks.connected();
  if (fLinkThread && gLinkHooks.stop) gLinkHooks.stop(fLinkThread);
  fLinkThread = nullptr;
  if (wasConnected) yaaf::Sleep(kPeerGoneMs);
  StartLinkThread();
  if (!fLinkThread || !gLinkHooks.connected) return;
  const uint32_t start = yaaf::TickCount();
  while (!gLinkHooks.connected() && static_cast<int32_t>(yaaf::TickCount() - start) < kConnectWaitMs) yaaf::Sleep(5);
  if (gLinkHooks.connected()) AnnounceAllAnalyses(0);
}

int32_t TOhmrixApp::DoAnalysisCommand(int32_t command, intptr_t) {
  switch (command) {
    case cmdPreferences: yaaf::SendToTarget(kMsgPreferences); return 0;
    case cmdNewCircuit: NewCircuitWindow(); return 0;
    case cmdOpen: {
      yaaf::XGMessage open{yaaf::kMsgOpenDoc};
      return DoOpenDocument(open);
    }
    case cmdRun:
      if (!RunningAnalysis()) return -1;
      StopRunningAnalysis();
      return 0;
    case cmdRunAll: (void)RunAllAnalyses(); return 0;
    case cmdImportData: Dispatch(kMsgNewAnalysis, kNewImportData, 0, nullptr); return 0;
    default:
      if (command >= cmdNewOperatingPoint && command <= cmdNewPoleZero) {
        Dispatch(kMsgNewAnalysis, command, 0, nullptr);
        return 0;
      }
      return -1;
  }
}

int32_t TOhmrixApp::DoAnalysisCommandStatus(int32_t command, bool* enabled) {
  bool on;
  switch (command) {
    case cmdPreferences:
    case cmdNewCircuit:
    case cmdOpen:
    case cmdImportData: on = true; break;
    case cmdRun: on = RunningAnalysis() != nullptr; break;
    case cmdRunAll: on = RunningAnalysis() == nullptr && !gAnalyses.empty(); break;
    default:
      if (command < cmdNewOperatingPoint || command > cmdNewPoleZero) return -1;
      on = true;
      break;
  }
  if (enabled) *enabled = on;
  return 0;
}

bool TOhmrixApp::ParseCircuitText() {
  if (fReparseCircuit) gReparseEditorCircuit = true;
  const bool ok = ParseEditorCircuitText();
  fReparseCircuit = gReparseEditorCircuit;
  return ok;
}

void TOhmrixApp::CreateAnalysesFromCards() {
  ::CreateAnalysesFromCards([this](int32_t kind, AnalysisJob* job) {
    AnalysisCreation creation;
    creation.job = job;
    Dispatch(kMsgNewAnalysis, kind, 0, &creation);
  });
}

void TOhmrixApp::LoadAndRunAll() {
  fRunPending = false;
  const std::vector<std::string> notRun = std::exchange(fNotRun, {});
  if (gCircuitEditor) Dispatch(kMsgLoadCircuit, 0, 1);
  // After the load, which clears the log.
  const std::string ran = gCircuitEditor ? gCircuitEditor->GetTitle() : std::string();
  for (const std::string& name : notRun)
    std::printf("%s was not run: --run runs only the last circuit given%s.\n", name.c_str(),
                ran.empty() ? "" : (" (" + ran + ")").c_str());
  if (gCircuitEditor && !gAnalyses.empty()) Dispatch(yaaf::kMsgMenu, cmdRunAll);
}

void TOhmrixApp::NewCircuitWindow() {
  if (gCircuitEditor && !gCircuitEditor->Close()) return;
  GiveEditorItsSettings();
  fCircuitEditor = NewCircuitEditor();
  Dispatch(kMsgCircuitEdited, 0, 0);
}

yaaf::XGFile* TOhmrixApp::GetCircuitFile() { return nullptr; }

// ---- free routines ----

void DispatchAnalysisMessage(TAnalysisMessage* message) {
  if (!message) return;
  for (TAnalysis* a : gAnalyses) {
    if (static_cast<AnalysisWindowLink*>(a) == message->fAnalysis) {
      a->HandleMessage(message);  // deletes it
      return;
    }
  }
  if (message->fType == kMsgStatusText && gStatus && message->fText) gStatus->SetStatusText(message->fText);
  delete message;
}

void RegisterProgramViewKinds() {
  if (!yaaf::IsViewKindRegistered(kEditViewKind)) yaaf::RegisterViewKind<TEditView>(kEditViewKind);
  RegisterGraphViewKinds();
  // "Make Default" of the trace style dialog saves the preferences.
  TTraceStyleDlog::sSavePreferences = [] { return SavePreferences(); };
  TGraph::sStatusWindow = []() -> yaaf::XGForm* { return gStatus; };
  // The shell's side of the analysis windows and the circuit editor.
  SetAnalysisHost(&gShellHost);
  SetEditorCircuitParser(ParseForExport);
  SetCircuitEditorClosedHook(EditorClosed);
}

bool CloseAllAnalysesForQuit() { return CloseAllAnalyses(); }

void CascadeAnalysisWindows() {
  int32_t n = 0;
  for (TAnalysis* a : gAnalyses) {
    yaaf::XGRect r = a->GetContentRect();
    const int32_t x = ((n + 1) % 13) * 8, y = ((n + 1) % 10) * 20;
    a->SetContentRect({x, y, x + r.Width(), y + r.Height()});
    a->BringToFront();
    if (TAnalysisGraphs* graphs = AnalysisGraphs(a, false)) CascadeGraphs(graphs->Graphs(), a->GetFrameRect());
    ++n;
  }
}

yaaf::XGForm* CircuitEditorForm() { return gCircuitEditor; }
