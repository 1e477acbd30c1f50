// TPrefsDlog: the modal preferences dialog (Edit > Preferences).
//
// Layout 156 holds the panel list (102), Defaults (107), Cancel (101), OK
// (100) and the Netlist Parsing panel (group 1); the other panels are group
// boxes loaded from their own layouts at start: Graphing 200 (157), Library
// Paths 300 (158), Misc 400 (159), User Functions 500 (166) and Netlist
// Editor 600 (172). Only the current panel is shown.
//
// The fields show the preference tables and the single settings when the
// dialog opens; the search paths and user functions are edited in working
// copies. OK checks the number fields (ports 1 to 65535, and the counted
// preferences within their ranges), copies every field back, defines the
// user functions again and saves the settings file. Cancel changes nothing.
// The dialog reports what changed in the bound change word (PrefsChangeFlag):
// the link settings, graph and number display, the editor, and the netlist
// syntax (found by comparing the values before and after OK).
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prefs/dialects.h"
#include "prefs/preferences.h"

namespace yaaf {
class XGDialog;
}

inline constexpr int32_t kPrefsLayout = 156;
// The panels: group box id and its layout (0: part of the dialog's own).
struct PrefsPanel {
  int16_t id;
  int32_t layout;
  const char* name;  // the row of the panel list
};
inline constexpr int kPrefsPanelCount = 6;
extern const PrefsPanel kPrefsPanels[kPrefsPanelCount];

class TPrefsDlog {
 public:
  // panel: the panel shown first and remembered for the next opening (1
  // when 0); changes: cleared, then filled with the change flags.
  TPrefsDlog(int16_t* panel, int16_t* changes);
  ~TPrefsDlog();
  TPrefsDlog(const TPrefsDlog&) = delete;
  TPrefsDlog& operator=(const TPrefsDlog&) = delete;

  // Runs the dialog; true after OK.
  bool Run();

  // The dialog's callback ('dmsg', 'cclk', 'kclk', 'lval', 'lsel', 'pval').
  static int32_t Callback(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

  // Step by step (the callback calls these).
  bool InitDialog();
  void ShowToolTips();
  void DoClick(int32_t item);
  void KeyTyped(int32_t item);
  void ListValueChanged(int32_t item);
  void ListSelected(int32_t item);
  void SelectDialect();
  void RestoreDefaults();
  // Add (505) or Replace (506) of the user function being edited; false
  // when the function was refused (the reason was shown).
  bool AddUserFunction(bool replace);
  // The folder chooser for a search path; true when one was chosen (it is
  // inserted after the selected row, or appended).
  bool EditSearchPath();
  // The fields' numbers are acceptable (else an alert, and the panel of the
  // first bad field is shown).
  bool CheckFields();
  void Apply();

 private:
  void ShowPanel(int16_t panel);
  bool OnPanel(int32_t item, int16_t panel) const;
  void Mark(int16_t flags) { *fChanges = static_cast<int16_t>(*fChanges | flags); }
  void FillSearchPaths();
  void FillUserFunctions();
  void ClearFunctionFields();
  void SetNumberItem(int32_t item, int32_t value);
  void SelectOnly(int32_t list, int32_t row);

  int16_t* fPanel;
  int16_t* fChanges;
  std::vector<std::string> fPaths;
  std::vector<UserFunctionRecord> fFunctions;
  bool fEditPending = false;
  yaaf::XGDialog* fDialog = nullptr;
};

// Checks the user function in the Function (502), Definition (503) and
// Description (504) fields: both of the first two filled in, and the
// declaration and definition accepted by the expression evaluator (checked
// only, nothing defined). On success the record holds the three texts and
// the fields are emptied; otherwise an alert names the function and says why.
bool CheckUserFunction(yaaf::XGDialog* dlg, UserFunctionRecord& record);
