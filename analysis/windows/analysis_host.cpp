// The default analysis host and the circuit of the circuit editor.
#include "analysis/windows/analysis_host.h"

#include <cstdio>

#include "kernel/report/status_sink.h"
#include "analysis/file/analysis_head.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "analysis/windows/analysis.h"
#include "frontend/output.h"
#include "input/deck.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/gui/app.h"

LoadedCircuit* gEditorCircuit = nullptr;
bool gReparseEditorCircuit = true;

namespace {

TAnalysisHost gDefaultHost;
TAnalysisHost* gHost = nullptr;

yaaf::XGFileSpecifier gEditorFile;

const yaaf::XGFileSpecifier* EditorFileProvider() {
  if (!gCircuitEditor || gCircuitEditor->GetFilePath().empty()) return nullptr;
  gEditorFile.SetPath(gCircuitEditor->GetFilePath());
  return &gEditorFile;
}

}  // namespace

TAnalysisHost& AnalysisHost() { return gHost ? *gHost : gDefaultHost; }
void SetAnalysisHost(TAnalysisHost* host) { gHost = host; }

void TAnalysisHost::WriteGraphRecords(TAnalysis*, yaaf::XGStream& stream) { stream.WriteInt32(0); }

void TAnalysisHost::ReadGraphRecords(TAnalysis*, yaaf::XGStream& stream) {
  if (ReadGraphCount(stream) != 0) throw yaaf::XGStreamError("Graph records with no graph windows to read them");
}

bool TAnalysisHost::OpenDocument(const std::string& path) { return yaaf::XGOpenWithAssociatedProgram(path); }

void TAnalysisHost::StatusSetProgress(int32_t percent) { StatusSink().SetProgress(percent); }
void TAnalysisHost::StatusSetText(const char* text) { StatusSink().SetStatusText(text); }
void TAnalysisHost::StatusUpdateMemory() { StatusSink().UpdateMemoryLoad(); }

void TAnalysisHost::SetMenuItemText(int32_t command, const std::string& text, char letter) {
  yaaf::XGAppCore* app = yaaf::XGAppCore::GetApp();
  yaaf::XGMenuBar* bar = app ? app->GetMenuBar() : nullptr;
  if (!bar || !bar->HasCommand(command)) return;
  bar->SetItemText(command, text);
  if (letter) bar->SetCommandKey(command, letter);
  else if (bar->GetCommandKey(command)) bar->SetCommandKey(command, 0);
}

bool IsGoodCircuit(const LoadedCircuit* c) {
  return c && c->engine_circuit && c->expanded_deck &&
         !(c->expanded_deck->flags & (DECK_ERROR | DECK_BUILD_ERROR));
}

void EndPausedOutput() {
  if (RunningAnalysis()) return;
  if (DataPlot* p = output_running_plot()) (void)output_end_plot(p);
}

void DiscardEditorCircuit() {
  if (!gEditorCircuit) return;
  EndPausedOutput();
  if (currentCircuit == gEditorCircuit) currentCircuit = nullptr;
  (void)destroy_circuit(gEditorCircuit);
  forget_circuit(gEditorCircuit);
  gEditorCircuit = nullptr;
}

bool ParseEditorCircuitText() {
  if (gEditorCircuit && !gReparseEditorCircuit) return true;
  DiscardEditorCircuit();
  gReparseEditorCircuit = true;
  if (!gCircuitEditor || !gCircuitEditor->GetCircuitText()) return false;
  set_circuit_file_provider(EditorFileProvider);
  // The text is read from memory: no temporary file is made.
  std::string text(gCircuitEditor->GetCircuitText()->View());
  if (text.empty()) text = "\n";
  std::FILE* stream = fmemopen(text.data(), text.size(), "rb");
  LoadedCircuit* c = nullptr;
  if (stream) {
    const std::string name = gCircuitEditor->Doc() ? gCircuitEditor->Doc()->GetName() : "untitled";
    c = read_deck_file(stream, name.c_str(), nullptr);
  }
  close_all_include_files();
  gEditorCircuit = c;
  if (!IsGoodCircuit(c)) {
    ErrorAlertByCode((129 << 16) | 6);
    return false;
  }
  gReparseEditorCircuit = false;
  return true;
}
