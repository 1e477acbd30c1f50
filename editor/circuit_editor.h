// TEditCircuit: the circuit editor window (layout 135). A tool strip with
// the "Load" button, the line-number read-out and the "Create Analyses" box
// above the circuit text view, over one TEditCktDoc. The program has at most
// one editor (gCircuitEditor); analysis windows without their own circuit
// simulate its text.
#pragma once

#include <cstdint>
#include <string>

#include "editor/circuit_doc.h"
#include "editor/edit_view.h"
#include "platform/yaaf/gui/document.h"

struct LoadedCircuit;

inline constexpr int32_t kCircuitEditorLayout = 135;
inline constexpr uint32_t kMsgLoadCircuitDeck = yaaf::MsgCode("Ldck");
inline constexpr int32_t kCmdLoadCircuit = 410;
inline constexpr int32_t kCmdExportHierarchical = 603;
inline constexpr int32_t kCmdExportFlat = 604;

class TEditCircuit : public yaaf::XGDocForm {
 public:
  TEditCircuit();
  ~TEditCircuit() override;

  // Builds the window from layout 135 over the document (owned by the window).
  [[nodiscard]] bool Build(TEditCktDoc* doc);

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void InitWindow() override;
  void WindowClosed() override;
  bool CanClose() override;
  void DocumentRenamed() override;
  void DocumentReverted() override;
  void DocumentChanged() override;
  void DocumentSaved() override;

  TEditCktDoc* Doc() const;
  TEditView* View() const { return fTextView; }
  // The text (every line end one LF).
  yaaf::XGHandle* GetCircuitText() const;
  std::string GetFilePath() const;
  // Reloads the file when it changed on disk (always with force); asks
  // first when the text has unsaved edits. True when reloaded.
  bool ReloadIfFileChanged(bool force);
  // Writes the parsed circuit, flat or hierarchical, to a chosen file.
  int32_t SaveParsedCircuit(bool flat);

  // Remembered settings (kept in the settings file by the application):
  // window rectangle and the two find options.
  static yaaf::XGRect sRect;
  static bool sCaseSensitive, sWholeWord;

  int32_t fLineShown = 0;

 private:
  int32_t DoCommandStatus(yaaf::XGMessage& msg);
  int32_t DoCommand(yaaf::XGMessage& msg);
  int32_t DoControlClick(yaaf::XGMessage& msg);
  int32_t DoIdle(yaaf::XGMessage& msg);
  int32_t DoScroll(yaaf::XGMessage& msg);
  int32_t DoCircuitEdited(yaaf::XGMessage& msg);
  void RememberSettings();
  // The title: the document's name, after a "*" while it has unsaved edits.
  void UpdateTitle();

  yaaf::XGView* fLineText = nullptr;
  TEditView* fTextView = nullptr;
  TEditCktDoc* fOwnedDoc = nullptr;
};

// The one circuit editor, or null.
extern TEditCircuit* gCircuitEditor;

// A new editor over the file (read at once), or an empty "untitled" one.
// Null when the file could not be read or the window not built.
TEditCircuit* OpenCircuitEditor(const std::string& path);
TEditCircuit* NewCircuitEditor();

// True when the text holds a character other than blank, tab, vertical tab,
// newline, return or form feed.
bool HasNonBlankBytes(std::string_view text);

// Parses the editor's text into the circuit the analysis windows use; set
// by the application (the editor's netlist exports call it).
using EditorCircuitParser = LoadedCircuit* (*)();
void SetEditorCircuitParser(EditorCircuitParser parser);

// Called when the editor's window closes (the application forgets it).
using CircuitEditorClosedHook = void (*)();
void SetCircuitEditorClosedHook(CircuitEditorClosedHook hook);
