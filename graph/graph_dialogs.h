// The graph's modal dialogs: the set-up dialog (layout 134) that writes a
// graph's expressions from lists of result vectors and functions, the axis
// set-up dialog (layout 138) and the trace style dialog (layout 160).
//
// Each edits its record in place and answers true for OK. The set-up
// dialog's restricted mode (the parameter sweep and the data viewer) only
// picks names into the expressions: the analysis pop-up, the graph type,
// the expression choice, the title and "Dynamic Plot" are hidden.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_window.h"
#include "platform/yaaf/gui/window.h"


// Runs a modal dialog on the layout whose callback messages go to
// owner->Handle; answers the value the dialog ended with.
template <class T>
int32_t RunGraphDialog(int32_t layout, T* owner) {
  return yaaf::XGDialog::RunModalDialog(
      layout,
      [](yaaf::XGDialog* d, uint32_t code, int32_t item, intptr_t arg) {
        return static_cast<T*>(d->GetUserData())->Handle(d, code, item, arg);
      },
      owner);
}

// Items of layout 134.
enum : int32_t {
  kSetupNodeList = 1,
  kSetupCurrentList = 2,
  kSetupFunctionList = 3,
  kSetupAnalysisPopup = 4,
  kSetupYEdit = 5,
  kSetupLines = 6,
  kSetupPoints = 7,
  kSetupXAxisButton = 8,
  kSetupYAxisButton = 9,
  kSetupEditY = 10,
  kSetupEditX = 11,
  kSetupTitle = 12,
  kSetupXEdit = 13,
  kSetupDynamic = 14,
  kSetupHelp = 15,
  kSetupLevelPopup = 16,
  kSetupSortBySubckt = 17,
  kSetupFunctionType = 18,
  kSetupYScroller = 50,
  kSetupXScroller = 130,
  kSetupOK = 100,
  kSetupCancel = 101,
};

// One function of the set-up dialog's list: its call form and help line.
struct GraphFunctionEntry {
  std::string callForm;
  std::string help;
};
// The functions of a type (0 Standard, 1 Frequency, 2 Measurements, 3 Misc,
// 4 User Functions).
[[nodiscard]] std::vector<GraphFunctionEntry> GraphFunctionsOfType(int32_t type);

// True when a name must be quoted in an expression: it holds one of
// "[]{}()+-*%/^~,=<>&|" or begins with a digit.
[[nodiscard]] bool NeedsQuotes(const std::string& name);

// The order of names in the set-up dialog's lists: natural (digit runs by
// value), or by subcircuit instance.
[[nodiscard]] int CompareNaturalText(const char* left, const char* right);

class TGraphSetupDlog {
 public:
  TGraphSetupDlog(TGraphSetup* setup, TGraphOwner* analysis, bool restricted);
  virtual ~TGraphSetupDlog() = default;
  // Runs layout 134; true when it ended with OK.
  bool Run();
  // Stores the dialog's values into the settings (OK only).
  virtual void Apply();

  // Handles one callback message of the running dialog.
  virtual int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

  // The running dialog, or null.
  yaaf::XGDialog* Dialog() const { return fDialog; }
  // The Y editor when "Y" is chosen, else the X editor.
  yaaf::XGEditText* TargetEditor() const;
  // Inserts a name at the editor's selection (add) or in place of the text
  // up to the selection's end, with the analysis prefix and quotes.
  void InsertName(const std::string& name, bool add);
  // Wraps the selection into a call of the function, or renames the
  // selected function name of a call.
  void InsertFunction(const std::string& callForm);

 private:
  void Initialise();
  void FillVectorLists(TGraphOwner* owner);
  void FillFunctionList();
  void ShowFunctionHelp(int32_t index);
  void ChooseEditor(bool x);
  void EnableOK();
  void AnalysisPopupChanged(bool force);

  TGraphSetup* fSetup;
  TGraphOwner* fAnalysis;
  yaaf::XGDialog* fDialog = nullptr;
  int32_t fLastAnalysisValue = -1;
  bool fRestricted;
  // The open analyses listed after pop-up 4's empty entry, in order.
  std::vector<TGraphOwner*> fOthers;
  std::vector<GraphFunctionEntry> fFunctions;
};

// Runs the set-up dialog on the settings: true for OK.
bool RunGraphSetupDialog(TGraphSetup* setup, TGraphOwner* analysis, bool restricted);

// Items of layout 138.
enum : int32_t {
  kAxisAutoScale = 1,
  kAxisMax = 2,
  kAxisMin = 3,
  kAxisAutoGrid = 5,
  kAxisLinear = 6,
  kAxisLog = 7,
  kAxisPolar = 8,
  kAxisSmith = 9,
  kAxisStacked = 10,
  kAxisLabel = 11,
  kAxisAuto = 12,
  kAxisDelta = 13,
};

class TxAxisDlog {
 public:
  TxAxisDlog(TAxisSetup* axis, bool yAxis) : fAxis(axis), fYAxis(yAxis) {}
  virtual ~TxAxisDlog() = default;
  // Runs layout 138; true when it ended with OK (the settings then hold
  // the dialog's values; Cancel stores nothing).
  bool Run();
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

 private:
  void Initialise();
  void ChooseKind(int32_t item);
  TAxisSetup* fAxis;
  yaaf::XGDialog* fDialog = nullptr;
  bool fYAxis;
};

// Items of layout 160: colour pop-ups 1..10 (slots 0..9), style pop-ups 22
// (grid, slot 1) and 23..30 (traces, slots 3..10).
enum : int32_t {
  kStyleFirstColour = 1,
  kStyleGridLine = 22,
  kStyleFirstTraceLine = 23,
  kStyleOK = 100,
  kStyleCancel = 101,
  kStyleMakeDefault = 102,
  kStyleFactory = 103,
  kStyleApply = 104,
};

class TTraceStyleDlog {
 public:
  explicit TTraceStyleDlog(TGraph* graph);
  virtual ~TTraceStyleDlog() = default;
  // Runs layout 160; true when it ended with OK.
  bool Run();
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

  // Saves the preferences after "Make Default" (set by the application).
  static bool (*sSavePreferences)();

 private:
  void Initialise();
  void Store();
  yaaf::XGDialog* fDialog = nullptr;
  TGraph* fGraph;
  bool fChanged = false;
};
