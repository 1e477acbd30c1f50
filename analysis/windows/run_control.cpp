// Analysis run control: from Run to a running analysis thread and back,
// pause, resume, stop, Run All, the circuit parse that precedes a run and
// the link messages an analysis sends about itself.
#include <algorithm>
#include <cstdio>
#include <string>

#include "kernel/report/engine_hooks.h"
#include "kernel/report/run_timer.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/statistics.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/wordlist.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "kernel/errors.h"
#include "kernel/simulator.h"
#include "platform/yaaf/fourcc.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/test_driver.h"

using namespace yaaf;

namespace {

// Takes an analysis window through a run. Run clears old stop requests and paused runs,
// ValidateFields has the circuit parsed when it is out of date, and StartRunThread builds the
// control line and the task before it starts the engine thread. Stop and pause only set
// gEngineInterrupt, so code that needs the run to be over has to wait and drain its messages
// meanwhile. Run and Resume refuse to start while another analysis runs, because currentCircuit
// and the interrupt flag are shared by all windows.
constexpr int32_t kAbortLayout = 170;

std::string EditorText() {
  if (!gCircuitEditor || !gCircuitEditor->GetCircuitText()) return {};
  return std::string(gCircuitEditor->GetCircuitText()->View());
}

bool EditorHasText() { return HasNonBlankBytes(EditorText()); }

// Extra lines that hold only control cards and comments (a ".step" line, an
// ".options" card) describe no circuit of their own: they continue the
// circuit the window was made with.
bool OnlyControlLines(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const size_t first = text.find_first_not_of(" \t", at);
    // Blank lines pass, as do the empty pieces between "\r" and "\n". "  .step" passes on its '.',
    // while "R1 1 0 1k" fails on its 'R'.
    if (first < end && text[first] != '.' && text[first] != '*' && text[first] != '+') return false;
    at = end + 1;
  }
  return true;
}

WordList* MakeWordList(const std::vector<std::string>& words) {
  WordList* head = nullptr;
  for (const std::string& w : words) {
    // The first call gets a null head and its node becomes the head; an empty list of words gives
    // null.
    WordList* node = words_add_copy(head, w.c_str());
    if (!head) head = node;
  }
  return head;
}

}  // namespace

void RequestEngineStop() { gEngineInterrupt.store(kInterruptStop); }
void RequestEnginePause() { gEngineInterrupt.store(kInterruptPause); }

void StopRunningAnalysis() {
  if (RunningAnalysis()) RequestEngineStop();
}

// A paused run cannot be resumed once its circuit is parsed again or another run starts, so paused
// windows become stopped and get their Run button back. The last-run mark is cleared on every
// window, paused or not.
void ResetPausedAnalyses() {
  for (TAnalysis* a : gAnalyses) {
    if (a->GetState() == kStatePaused) {
      a->ForceState(kStateStopped);
      a->SetRunButtonText("Run");
    }
    a->fLastRun = false;
  }
}

// ---- circuit ----

bool TAnalysis::HasCircuitText() const {
  if (gCircuitEditor && EditorHasText()) return true;
  return fNetlistText && HasNonBlankBytes(fNetlistText->GetText());
}

bool TAnalysis::IsCircuitLoaded() const { return IsGoodCircuit(Circuit()); }

// Parses only when the circuit is missing, marked as changed or reloaded from its file. True does
// not prove that a parse took place: if the user declines to give up a running or paused analysis,
// the circuit stays as it is and the result is still true.
bool TAnalysis::EnsureCircuitCurrent(LogOnParse log) {
  bool reloaded = false;
  if (gCircuitEditor) {
    reloaded = gCircuitEditor->ReloadIfFileChanged(AnalysisHost().QueryNetlistChanged(fProjectId1, fProjectId2));
  } else {
    // Without an editor a pending change mark is dropped, so only a missing circuit or fReparse
    // leads to a parse.
    fCircuitChanged = false;
  }
  if (IsCircuitLoaded() && !fCircuitChanged && !fReparse && !reloaded) return true;
  // Windows on the editor's circuit share it, so a run of any of them is at stake; a window with
  // its own circuit asks only about its own run.
  if (UsesEditorCircuit()) {
    auto usesEditor = [](TAnalysis* a) { return a->UsesEditorCircuit(); };
    TAnalysis* running = RunningAnalysis();
    TAnalysis* paused = PausedAnalysis();
    if (running && usesEditor(running)) {
      if (!ConfirmAbortAnalysis((129 << 16) | 14)) return true;
    } else if (paused && usesEditor(paused)) {
      if (!CautionAlertByCode((129 << 16) | 13)) return true;
      ResetPausedAnalyses();
    }
  } else if (fThread) {
    if (!ConfirmAbortAnalysis((129 << 16) | 14)) return true;
  } else if (fState == kStatePaused) {
    if (!CautionAlertByCode((129 << 16) | 13)) return true;
  }
  if (log == LogOnParse::kClear) AnalysisHost().ClearMessageLog();
  return ParseCircuit();
}

bool TAnalysis::ParseCircuit() {
  if (!NeedsCircuit()) return true;
  fReparse = false;
  fCircuitChanged = false;
  ResetPausedAnalyses();
  if (fOwnCircuit) {
    EndPausedOutput();
    // The global must not keep pointing at a circuit that is about to be destroyed.
    if (currentCircuit == fOwnCircuit) currentCircuit = nullptr;
    (void)destroy_circuit(fOwnCircuit);
    forget_circuit(fOwnCircuit);
    fOwnCircuit = nullptr;
  }
  XGFileSpecifier docFile;
  if (Doc() && Doc()->HasFile()) {
    docFile.SetPath(Doc()->GetPath());
    set_analysis_document_file(&docFile);
  }
  bool result;
  const std::string extra = fNetlistText ? fNetlistText->GetText() : std::string();
  if (HasNonBlankBytes(extra)) {
    // Both texts are read from memory; the extra lines continue the editor's.
    std::string mainText = EditorHasText() ? EditorText() : std::string();
    std::string path = GetTitle();
    std::string extraText;
    if (mainText.empty()) {
      // Without editor text the extra lines are the whole deck, so a comment line with the
      // window's title goes in front and the main stream stays null.
      extraText = "*" + GetTitle() + "\n";
    } else {
      // Names both sources: document "amp.cir" and window "AC 1" give "amp.cir:AC 1".
      path = gCircuitEditor->Doc()->GetName() + ":" + GetTitle();
      if (mainText.back() != '\n') mainText += '\n';
    }
    extraText += extra;
    if (extraText.back() != '\n') extraText += '\n';
    // fmemopen reads straight from the strings' buffers, so both strings must be complete here and
    // stay unchanged until read_deck_file returns.
    std::FILE* mainStream = mainText.empty() ? nullptr : fmemopen(mainText.data(), mainText.size(), "rb");
    std::FILE* extraStream = fmemopen(extraText.data(), extraText.size(), "rb");
    fOwnCircuit = read_deck_file(mainStream, path.c_str(), extraStream);
    close_all_include_files();
    // The editor's circuit is the current one again after the window's own deck is read;
    // StartRunThread and Resume switch to this window's circuit.
    currentCircuit = gEditorCircuit;
    fCircuit = &fOwnCircuit;
    result = IsCircuitLoaded();
    if (!result) ErrorAlertByCode((129 << 16) | 6);
  } else {
    close_all_include_files();
    // fCircuit takes the address of the global pointer, so a later parse that replaces
    // gEditorCircuit is seen without setting it again.
    fCircuit = &gEditorCircuit;
    result = ParseEditorCircuitText();
  }
  if (const LoadedCircuit* c = Circuit()) {
    // The project file and ids are taken from the circuit only while the window has none, so later
    // parses do not change them. Gaining an id announces the window on the link.
    if (fProjectFile.empty() && c->project_file) fProjectFile = std::string(c->project_file).substr(0, 511);
    if (fProjectId1 == 0 && c->project_id[0] != 0) {
      fProjectId1 = c->project_id[0];
      fProjectId2 = c->project_id[1];
      SendAnalysisAdded(-1, 0);
    }
  }
  return result;
}

bool ParseAllAnalysisCircuits() {
  // The loop goes over a copy, so a change to gAnalyses during a parse cannot invalidate the
  // iteration. The first failure ends it.
  for (TAnalysis* a : std::vector<TAnalysis*>(gAnalyses))
    if (a->NeedsCircuit() && !a->ParseCircuit()) return false;
  return true;
}

// ---- run ----

bool TAnalysis::ValidateFields() {
  if (!HasCircuitText()) {
    ErrorAlertByCode((129 << 16) | 18);
    return false;
  }
  // Extra text such as ".step" alone passes HasCircuitText, so this case has to be caught before a
  // parse is tried.
  if (!EditorHasText() && fNetlistText && OnlyControlLines(fNetlistText->GetText())) {
    // Read from its file with no circuit open: say which circuit it needs.
    const std::string title = fCircuitText ? fCircuitText->GetText() : std::string();
    ErrorAlertText("This analysis needs the circuit it was made with.",
                   HasNonBlankBytes(title) ? "Open the circuit \"" + title + "\", then run again."
                                           : "Open its circuit, then run again.");
    return false;
  }
  return EnsureCircuitCurrent(LogOnParse::kClear);
}

namespace {
// A run starts with no stop asked for: a stop request left from an earlier
// run (Stop chosen as that run ended, the Escape that stopped it) and the
// idle pass's last sample of the Escape key both give way to the key's state
// now, so only Escape held at this moment stops the parse or the new run.
void ForgetStaleStop() {
  gEngineInterrupt.store(kInterruptRun);
  SetEscapeKeyDown(XGAppCore::IsEscapePressed());
}
}  // namespace

// Returns 0 when the thread was started and 1 when nothing runs. The order matters: the stale stop
// goes before ValidateFields, since the parse heeds it too, and fHasResults is cleared before the
// completion message reports it.
int32_t TAnalysis::Run() {
  if (fState == kStateStarted || fState == kStateRunning || RunningAnalysis()) return 1;
  ForgetStaleStop();
  ResetPausedAnalyses();
  fHasResults = false;
  if (!ValidateFields()) return 1;
  const int32_t r = StartRunThread();
  SendAnalysisComplete(r != 0 ? kStateNotRun : fState);
  return r;
}

// The circuit must be a good one, as StartRunThread has checked: it is written to without a test.
// *out is set only when 0 is returned.
int32_t TAnalysis::MakeSpecialTask(AnalysisTask** out) {
  LoadedCircuit* c = Circuit();
  EndPausedOutput();
  c->running = 0;
  const int code = create_special_task(c, fControlLine.c_str());
  if (code != 0) return code;
  AnalysisTask* task = c->special_task;
  if (!task) return ERR_BAD_VALUE;
  // With any preset but the circuit's own, the window's options overwrite the task's. With the
  // circuit's preset the copy goes the other way, so the window shows what the deck asked for.
  if (fRunOpts.fPreset != kRunOptsCircuit) CopyRunOptsToTask(fRunOpts, *task);
  else CopyTaskToRunOpts(*task, fRunOpts);
  fRunOpts.fValid = true;
  *out = task;
  return 0;
}

int32_t TAnalysis::StartRunThread() {
  fControlLine.clear();
  BuildControlLine();
  // A blank control line means there is nothing to run, and it is refused before the circuit or
  // any state is touched.
  if (!HasNonBlankBytes(fControlLine)) return 1;
  LoadedCircuit* c = Circuit();
  if (!IsGoodCircuit(c)) return 1;
  currentCircuit = c;
  AnalysisTask* task = nullptr;
  const int32_t code = MakeSpecialTask(&task);
  if (code != 0) {
    std::printf("Error %d from makeSpecialTask.\n", code);
    return 1;
  }
  if (task->jobs) task->jobs->window = this;
  // The save lists, the interrupt flag and the state must all be set before the thread is created,
  // because the thread works on this circuit from its first moment.
  PrepareSaveLists();
  AnalysisHost().StatusBeginRun(GetTitle());
  // A new run starts its elapsed time at zero; Resume renews only the tick and so keeps the time
  // already counted.
  fElapsedMs.store(0);
  fLastTick.store(tick_count_ms());
  gEngineInterrupt.store(kInterruptRun);
  fState = kStateStarted;
  SetModified();
  ForgetShownCircuit();
  fHasRunThread.store(true);
  try {
    // The thread holds just the circuit pointer, so the circuit must not be destroyed before the
    // thread has ended.
    fThread = std::make_unique<XGThread>([c] { (void)restart_circuit_run(c); });
  } catch (...) {
    fHasRunThread.store(false);
    fState = kStateNotRun;
    return 1;
  }
  AnalysisHost().StatusShow();
  return 0;
}

void TAnalysis::ForgetShownCircuit() {
  // The copy of the last run's circuit record: the new run's pointers differ.
  LockResults();
  fRunCircuit = nullptr;
  fShownValid = false;
  UnlockResults();
  // The summary is read here, before Run or Resume creates its thread, while no run is changing
  // the engine circuit.
  fRunDeviceSummary = DeviceSummaryOf(ReadableEngineCircuit(Circuit()));
}

// Every path returns 0, so whether the run goes on has to be read from fState. It falls back to
// paused when the thread cannot be created.
int32_t TAnalysis::Resume() {
  if (fState == kStateStarted || fState == kStateRunning || RunningAnalysis()) return 0;
  LoadedCircuit* c = Circuit();
  if (!c) return 0;
  fState = kStateRunning;
  SetRunButtonText("Pause");
  fLastTick.store(tick_count_ms());
  AnalysisHost().StatusShow();
  // The interrupt flag may still hold the pause request that halted this run; it is reset before
  // the new thread can see it.
  ForgetStaleStop();
  PrepareSaveLists();
  currentCircuit = c;
  ForgetShownCircuit();
  fHasRunThread.store(true);
  try {
    fThread = std::make_unique<XGThread>([c] { (void)resume_circuit_run(c); });
  } catch (...) {
    fHasRunThread.store(false);
    fState = kStatePaused;
    return 0;
  }
  SendAnalysisComplete(kStateRunning);
  return 0;
}

// Rebuilds the word lists from the window's choices and lends them to the circuit. The window owns
// the lists, and the conditions are passed by address, so both must stay alive and unchanged while
// the engine uses them. Null leaves the choice to the circuit file.
void TAnalysis::PrepareSaveLists() {
  LoadedCircuit* c = Circuit();
  words_free(fSaveNodeWords);
  words_free(fSaveParamWords);
  words_free(fSaveWords);
  fSaveNodeWords = fRunLists.fUseFileSave ? nullptr : MakeWordList(fRunLists.fSaveNodes);
  fSaveParamWords = fRunLists.fUseFileDevSave ? nullptr : MakeWordList(fRunLists.fSaveDevParams);
  fSaveWords = fRunLists.fSaveAllCurrents ? MakeWordList({"devicecurrents"}) : nullptr;
  if (!c) return;
  c->window_save_nodes = fSaveNodeWords;
  c->window_save_params = fSaveParamWords;
  c->window_save_words = fSaveWords;
  c->window_conditions = fRunLists.fUseFileConditions ? nullptr : &fRunLists.fConditions;
}

int32_t RunAllAnalyses() {
  StopRunningAnalysis();
  return RunAllFrom(0);
}

// Starts the first window from n on that needs a circuit and notes where to go on. With window 1
// holding imported data, n = 0 starts window 0 and notes 1; n = 1 then starts window 2 and notes
// 3; n = 3 of three windows ends the chain with -1.
int32_t RunAllFrom(int32_t n) {
  // Windows that never run (imported data) are passed over.
  while (n < static_cast<int32_t>(gAnalyses.size()) && !gAnalyses[static_cast<size_t>(n)]->NeedsCircuit()) ++n;
  if (n >= static_cast<int32_t>(gAnalyses.size())) {
    gRunAllNext = -1;
    return 0;
  }
  gRunAllNext = n + 1;
  if (gAnalyses[static_cast<size_t>(n)]->Run() != 0) {
    gRunAllNext = -1;
    return 1;
  }
  return 0;
}

// ---- the abort question ----

namespace {

struct AbortState {
  int32_t code;
  bool abortClicked = false;
};

int32_t AbortCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* state = static_cast<AbortState*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    std::string message, explanation;
    XGGetErrorMessage(state->code, message, explanation);
    dlg->SetItemText(200, message);
    dlg->SetItemText(201, explanation);
    return 0;
  }
  // The question ends with 1 once the run is over, whether Abort was clicked or the run finished
  // by itself meanwhile.
  if (code == kMsgTaskEnded || (code == kMsgIdle && state->abortClicked && !RunningAnalysis())) {
    dlg->EndDialog(1);
    return code == kMsgTaskEnded ? 0 : -1;
  }
  if (code == kMsgIdle) {
    // The run's messages still come in while the question is up.
    DrainAnalysisMessages();
    return -1;
  }
  if (code != kMsgClick) return -1;
  // Abort only asks for the stop. The dialog stays up until the idle branch finds no running
  // analysis, so its caller can count on the run having ended.
  if (item == 100) {
    RequestEngineStop();
    state->abortClicked = true;
    return 0;
  }
  if (item == 101) {
    dlg->EndDialog(0);
    return 0;
  }
  return -1;
}

}  // namespace

// False means the run is to go on. Otherwise the run is asked to stop if it is still there, and
// its messages are taken in during the wait.
bool ConfirmAbortAnalysis(int32_t code) {
  if (WindowAlertsMirrored()) {
    // Sketchon+ drives the program: it is asked (OK aborts), as a caution.
    if (!CautionAlertByCode(code)) return false;
  } else {
    AbortState state{code};
    if (XGDialog::RunModalDialog(kAbortLayout, AbortCallback, &state) != 1) return false;
  }
  // A scripted or mirrored answer ends the question at once: wait here for
  // the run's end.
  if (RunningAnalysis()) {
    RequestEngineStop();
    XGTestDriver::PumpUntil(
        [] {
          DrainAnalysisMessages();
          return RunningAnalysis() == nullptr;
        },
        60000);
  }
  return true;
}

// ---- link messages ----

int32_t TAnalysis::CompletionCode(int32_t state, bool hasResults, std::string& text) {
  int32_t code;
  text.clear();
  switch (state) {
    case kStateNotRun: code = 1; text = "Analysis Not Run (See Message log)."; break;
    case kStateStarted:
    case kStateRunning: code = 10; break;
    case kStateError: code = 4; text = "Analysis Error (See Message log)."; break;
    case kStatePaused: code = 2; text = "Analysis Paused by user."; break;
    case kStateStopped: code = 6; text = "Analysis Aborted by user."; break;
    default: code = 0; break;
  }
  // The low bit marks missing results: paused 2 becomes 3, error 4 becomes 5 and running 10
  // becomes 11. Codes 0 and 1 stay as they are.
  if (!hasResults && code != 0 && code != 1) code |= 1;
  return code;
}

void TAnalysis::SendAnalysisComplete(int32_t state) {
  if (!AnalysisHost().LinkConnected()) return;
  TLinkMessageOut m;
  m.code = FourCC("Cmpl");
  std::string text;
  m.word3 = fProjectId1;
  m.word4 = fAnalysisId;
  m.word5 = CompletionCode(state, fHasResults && fResults, text);
  m.word6 = fProjectId2;
  if (!text.empty()) m.strings.push_back(text);
  AnalysisHost().SendLinkMessage(m);
}

void TAnalysis::SendAnalysisAdded(int32_t index, int32_t sequence) {
  if (!AnalysisHost().LinkConnected()) return;
  // A negative index asks for the window's own place in gAnalyses; a window not listed there
  // reports 0.
  if (index < 0) {
    auto it = std::find(gAnalyses.begin(), gAnalyses.end(), this);
    index = it == gAnalyses.end() ? 0 : static_cast<int32_t>(it - gAnalyses.begin());
  }
  TLinkMessageOut m;
  m.code = FourCC("AddA");
  m.sequence = sequence;
  m.word3 = fProjectId1;
  m.word4 = fAnalysisId;
  m.word5 = index;
  m.word6 = fProjectId2;
  // The window's title and id go first in the two lists, before ListGraphs gets them.
  m.strings.push_back(GetTitle());
  m.extras.push_back(fAnalysisId);
  AnalysisHost().ListGraphs(this, m.strings, m.extras);
  AnalysisHost().SendLinkMessage(m);
}

void TAnalysis::SendAnalysisDeleted() {
  if (!AnalysisHost().LinkConnected()) return;
  TLinkMessageOut m;
  m.code = FourCC("DelA");
  m.word3 = fProjectId1;
  m.word4 = fAnalysisId;
  m.word6 = fProjectId2;
  AnalysisHost().SendLinkMessage(m);
}

void AnnounceAllAnalyses(int32_t sequence) {
  // Goes from the last window to the first; testing before the decrement keeps the unsigned index
  // from running below 0.
  for (size_t i = gAnalyses.size(); i-- > 0;) gAnalyses[i]->SendAnalysisAdded(static_cast<int32_t>(i), sequence);
}
