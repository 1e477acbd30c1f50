// The application's circuit and analysis commands: documents, loading and
// parsing the circuit, new analysis windows, Run and Run All, preferences,
// and the hand-over of engine messages to their analysis windows.
//
// Placeholders until the analysis windows exist: every command here answers
// "not handled" (or does the least that keeps the program sound), so the
// program starts, shows its log and status windows and quits cleanly.
#include <cstdio>

#include "app/shell/app.h"
#include "app/shell/status_window.h"
#include "platform/yaaf/gui/window.h"

// ---- handlers ----

int32_t TOhmrixApp::DoOpenDocument(yaaf::XGMessage&) {
  StartLinkThread();
  // Opening circuits and analysis files comes with the circuit editor.
  return 0;
}

int32_t TOhmrixApp::DoLoadCircuit(yaaf::XGMessage&) { return -1; }

int32_t TOhmrixApp::DoNewAnalysisMessage(yaaf::XGMessage& msg) {
  DoNewAnalysis(msg.command, static_cast<AnalysisCreation*>(msg.data));
  return 0;
}

int32_t TOhmrixApp::DoNewAnalysis(int32_t kind, AnalysisCreation*) {
  std::printf("Unknown analysis type: %d\n", kind);
  return -1;
}

int32_t TOhmrixApp::DoCircuitEdited(yaaf::XGMessage&) {
  fReparseCircuit = true;
  return 0;
}

int32_t TOhmrixApp::DoPreferences(yaaf::XGMessage&) { return -1; }

int32_t TOhmrixApp::DoAnalysisCommand(int32_t, intptr_t) { return -1; }

int32_t TOhmrixApp::DoAnalysisCommandStatus(int32_t, bool*) { return -1; }

bool TOhmrixApp::ParseCircuitText() { return false; }

void TOhmrixApp::CreateAnalysesFromCards() {}

void TOhmrixApp::NewCircuitWindow() {}

yaaf::XGFile* TOhmrixApp::GetCircuitFile() { return nullptr; }

// ---- free routines ----

void DispatchAnalysisMessage(TAnalysisMessage* message) {
  if (!message) return;
  if (message->fType == kMsgStatusText && gStatus && message->fText) gStatus->SetStatusText(message->fText);
  delete message;
}

void RegisterProgramViewKinds() {}

bool CloseAllAnalysesForQuit() { return true; }

void CascadeAnalysisWindows() {}

yaaf::XGForm* CircuitEditorForm() { return nullptr; }
