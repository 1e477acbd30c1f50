// The preferences dialog: six panels over the preference tables, the
// library search paths, the user functions, the link and the editor.
#include "app/shell/prefs_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/link/tcp_link.h"
#include "app/shell/fields.h"
#include "app/shell/message_log.h"
#include "app/shell/prefs_store.h"
#include "frontend/messages.h"
#include "frontend/strings.h"
#include "frontend/userfunc.h"
#include "frontend/wordlist.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/window.h"

using yaaf::XGDialog;

// Runs the modal preferences dialog. Its controls are filled from the global tables when it opens,
// and Apply writes them back once OK has passed its checks. Events arrive through a static
// callback that finds the object in the dialog's user data. Search paths and user functions are
// edited in two member lists, whose rows must match those of their list controls index for index.
// Edits set change bits in a variable of the caller, and Cancel clears them.
const PrefsPanel kPrefsPanels[kPrefsPanelCount] = {
    {1, 0, "Netlist Parsing"},  {200, 157, "Graphing"},     {500, 166, "User Functions"},
    {300, 158, "Library Paths"}, {600, 172, "Netlist Editor"}, {400, 159, "Misc"},
};

namespace {

// Items of the dialog.
enum : int32_t {
  // Controls are found by these numbers, so they must agree with the item ids in the dialog's
  // layouts.
  kOK = 100, kCancel = 101, kPanelList = 102, kDefaults = 107,
  kStrictNum = 11, kCaseSensitive = 15, kDialect = 16,
  kFourier = 206, kPrintFit = 207, kSmallCursors = 208, kPolarReadout = 209, kAnalSep = 210,
  kPathList = 301, kPathAdd = 302, kPathDelete = 303, kPathDeleteAll = 304, kPathUp = 305, kPathDown = 306,
  kEngSuffix = 401, kEngineering = 402, kScientific = 403, kDegrees = 404, kRadians = 405, kPrecision = 406,
  kNice = 407, kSinglePrec = 408, kHostID = 409, kPeerPort = 410, kToolTips = 411, kListenPort = 412,
  kFunctionList = 501, kFunctionName = 502, kFunctionDef = 503, kFunctionDesc = 504,
  kFunctionAdd = 505, kFunctionReplace = 506, kFunctionDelete = 507, kFunctionDeleteAll = 508,
  kTabSize = 601, kAutoIndent = 602, kWordWrap = 603,
};

constexpr int16_t kNetlistPanel = 1, kGraphPanel = 200, kPathsPanel = 300, kMiscPanel = 400,
                  kFunctionsPanel = 500, kEditorPanel = 600;
// The longest host text that Apply stores; Cut drops the rest.
constexpr std::size_t kHostTextMax = 255;
// What the dialog's string and threshold fields hand to the tables.
constexpr std::size_t kFieldTextMax = 15;
constexpr const char* kSearchPathTitle = "Choose a Search Path for .LIB & .INCLUDE Statements";

struct ToolTip {
  int32_t item;
  const char* text;
};
constexpr ToolTip kTipTexts[] = {
    {12, "Lines starting with these are ignored."},
    {2, "Text after these is ignored."},
    {3, "Separates levels of hierarchy when flattening netlist."},
    {4, "Device names beginning with this character are sub circuits."},
    {5, "Token used on subcircuit definition to indicate parameters."},
    {6, "Text enclosed by these will be parsed as expressions."},
    {50, "Nodes with these names are ground, global, and equal."},
    {14, "Token used to start a subcircuit definition"},
    {13, "Token used to end a subcircuit definition."},
    {201, "Number of bins in history function."},
    {205, "Voltages above this value are considered true."},
    {206, "Number of points in Fourier Transform."},
    {210, "Separates Analysis name from vector name in graph expression."},
    {407, "How often simulation thread yields to other processes."},
    {410, "Port to connect to sketchon application."},
    {412, "Port to listen for sketchon cannection."},
    {408, "Set File data to single precision instead of double."},
};

// The labels of the number fields, for the message that refuses a value.
const char* NumberFieldLabel(int32_t item) {
  // A number field without a case here is called "the field" in the refusal message, so a new one
  // needs its own label.
  switch (item) {
    case 201: return "# of Bins";
    case kPrecision: return "Precision";
    case kTabSize: return "Tab Size";
    default: return "the field";
  }
}

// Integer rows whose items the generic loops leave alone (pop-ups and the
// notation radios are set by their own rules).
bool IsOwnRuleItem(int32_t item) { return item == kFourier || item == kEngineering || item == kNice; }

// Keeps the front of the text: with a maximum of 15, a text of 20 characters loses its last 5.
std::string Cut(std::string text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// Row text of a search path: the path itself, after "??? " when it names
// no folder.
std::string PathRowText(const std::string& path) {
  return path.find('/') == std::string::npos ? "??? " + path : path;
}

std::string FunctionRowText(const UserFunctionRecord& f) { return f.name + " = " + f.definition; }

// The netlist-syntax values the circuit's reading depends on.
std::vector<std::string> NetlistSyntaxSnapshot() {
  // Apply takes this list before and after writing the tables and compares the two. The order of
  // the values is fixed, so equal settings give equal lists.
  std::vector<std::string> values;
  for (const StringPrefRecord& row : gStringPrefs) values.emplace_back(row.value);
  values.push_back(std::to_string(gIntPrefs[IP_CASE_SENSITIVE].value));
  values.push_back(std::to_string(gIntPrefs[IP_STICT_NUM].value));
  return values;
}

}  // namespace

TPrefsDlog::TPrefsDlog(int16_t* panel, int16_t* changes) : fPanel(panel), fChanges(changes) {
  // The caller's variable carries the last shown panel from one run to the next; 0 means that none
  // has been shown yet.
  if (*fPanel == 0) *fPanel = kNetlistPanel;
  *fChanges = 0;
}

TPrefsDlog::~TPrefsDlog() = default;

bool TPrefsDlog::Run() {
  // The result is the value given to EndDialog: 1 from OK, 0 from Cancel or a failed set-up.
  // Callback sets fDialog while the modal loop runs, and it is cleared afterwards because the
  // dialog is over.
  const bool ok = XGDialog::RunModalDialog(kPrefsLayout, Callback, this) == 1;
  // Cancel leaves everything as it was, the change marks included.
  if (!ok) *fChanges = 0;
  fDialog = nullptr;
  return ok;
}

int32_t TPrefsDlog::Callback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* self = static_cast<TPrefsDlog*>(dlg->GetUserData());
  // Set on each message, before the switch, because the handlers below reach their controls
  // through it.
  self->fDialog = dlg;
  switch (code) {
    case yaaf::kMsgDialog:
      if (arg != 2) return -1;
      // A failed set-up ends the dialog with 0, so Run reports it like a Cancel.
      if (!self->InitDialog()) {
        dlg->EndDialog(0);
        return 0;
      }
      self->ShowToolTips();
      return 0;
    case yaaf::kMsgClick: self->DoClick(item); return 0;
    case yaaf::kMsgKeyChange: self->KeyTyped(item); return 0;
    case yaaf::kMsgListValue: self->ListValueChanged(item); return 0;
    case yaaf::kMsgListSelect: self->ListSelected(item); return 0;
    case yaaf::kMsgPopValue:
      // Choosing a dialect rewrites the syntax fields but sets no mark here; Apply finds netlist
      // changes by comparing values.
      if (item == kDialect) self->SelectDialect();
      else if (item == kFourier) self->Mark(kPrefsGraphChanged);
      return 0;
    default: return -1;
  }
}

// ---- set-up ----

bool TPrefsDlog::InitDialog() {
  XGDialog* d = fDialog;
  for (const PrefsPanel& p : kPrefsPanels) {
    // A layout of 0 means there is nothing to add. The items of all panels must exist before the
    // filling below, which also covers panels that are hidden.
    if (p.layout == 0) continue;
    std::string error;
    if (!d->AddLayoutItems(p.layout, error)) {
      yaaf::XGErrorAlert((128 << 16) | 4, {std::to_string(p.layout), error});
      return false;
    }
  }
  ShowPanel(*fPanel);
  if (auto* list = d->FindItem<yaaf::XGListControl>(kPanelList)) {
    list->Clear();
    // Rows go in by table order, because ListValueChanged uses the row number as an index into the
    // same table.
    for (const PrefsPanel& p : kPrefsPanels) list->InsertItem(p.name);
    for (int i = 0; i < kPrefsPanelCount; ++i)
      if (kPrefsPanels[i].id == *fPanel) list->SetValue(i);
  }

  for (const StringPrefRecord& row : gStringPrefs)
    if (row.item) d->SetItemText(row.item, row.value);
  for (const MeasurePrefRecord& row : gMeasurePrefs)
    if (row.item) d->SetItemText(row.item, row.value);
  for (std::size_t i = kFirstIntPrefWithVariable; i < kIntPrefCount; ++i) {
    const IntPrefRecord& row = gIntPrefs[i];
    // Items with rules of their own are skipped here and set further down.
    if (row.item && !IsOwnRuleItem(row.item)) SetNumberItem(row.item, row.value);
  }
  // Radians is shown as the reverse of the stored degrees flag.
  d->SetItemValue(kRadians, gIntPrefs[IP_DEGREES].value ? 0 : 1);
  const int32_t notation = gIntPrefs[IP_NOTATION].value;
  d->SetItemValue(kScientific, notation == 0);
  d->SetItemValue(kEngineering, notation == 1);
  // Values other than 0 and 1 show as the suffix notation, which Apply stores as 2.
  d->SetItemValue(kEngSuffix, notation != 0 && notation != 1);

  if (auto* nice = d->FindItem<yaaf::XGPopControl>(kNice)) {
    nice->Clear();
    for (int k = 0; k < kNiceEntryCount; ++k) nice->AppendItem(nice_entry_text(k));
    // Pop-up values count from 1 and table entries from 0, so a stored 3 selects value 4. The
    // clamp shows a stored value outside the table as the nearest entry.
    nice->SetValue(std::clamp(gIntPrefs[IP_NICE].value, 0, kNiceEntryCount - 1) + 1);
  }
  if (auto* dialect = d->FindItem<yaaf::XGPopControl>(kDialect)) {
    dialect->Clear();
    for (const DialectPreset& p : kDialectPresets) dialect->AppendItem(p.name);
    // A stored index outside the preset table selects nothing here.
    if (gParsePrefsPopUp >= 0 && gParsePrefsPopUp < static_cast<int32_t>(kDialectCount))
      dialect->SetValue(gParsePrefsPopUp + 1);
  }
  if (auto* fourier = d->FindItem<yaaf::XGPopControl>(kFourier)) {
    fourier->Clear();
    for (int k = 0; k < kFourierEntryCount; ++k) fourier->AppendItem(fourier_entry_text(k));
    fourier->SetValue(fourier_entry_for_points(gIntPrefs[IP_FOURIER].value) + 1);
  }

  // fPaths and fFunctions are working copies. The buttons change these, so Cancel has nothing to
  // undo in the stored lists.
  fPaths.clear();
  for (std::size_t i = 0; i < search_path_count(); ++i) fPaths.push_back(search_path(i));
  FillSearchPaths();
  fFunctions = gUserFunctionDefs;
  FillUserFunctions();
  fEditPending = false;

  d->SetItemText(kHostID, gTCPHostID);
  d->SetItemText(kPeerPort, std::to_string(gIPport));
  d->SetItemText(kListenPort, std::to_string(gOhmrixIPport));
  d->SetItemValue(kToolTips, gShowToolTips != 0);
  return true;
}

void TPrefsDlog::ShowToolTips() {
  // Reads the check box and not the stored setting, so a click takes effect at once, before OK.
  // Switching off replaces the texts with empty ones.
  const bool on = fDialog->GetItemValue(kToolTips) != 0;
  for (const ToolTip& t : kTipTexts)
    if (yaaf::XGView* v = fDialog->FindView(t.item)) v->SetToolTip(on ? t.text : "");
}

void TPrefsDlog::ShowPanel(int16_t panel) {
  // An unknown id falls back to the first panel, so one group is always left visible. The id is
  // then written to the caller's variable.
  bool known = false;
  for (const PrefsPanel& p : kPrefsPanels) known = known || p.id == panel;
  if (!known) panel = kPrefsPanels[0].id;
  for (const PrefsPanel& p : kPrefsPanels) fDialog->ShowItem(p.id, p.id == panel);
  *fPanel = panel;
}

bool TPrefsDlog::OnPanel(int32_t item, int16_t panel) const {
  // Climbs from the item through its parents; a match needs both the panel's id and the group
  // kind. An item that does not exist gives false.
  for (yaaf::XGView* v = fDialog->FindView(item); v; v = v->GetParentView())
    if (v->GetID() == panel && v->GetKind() == yaaf::MsgCode("grou")) return true;
  return false;
}

void TPrefsDlog::SetNumberItem(int32_t item, int32_t value) {
  yaaf::XGView* v = fDialog->FindView(item);
  // The control's type decides: a value of 8 becomes the text "8" in an edit field and plain "on"
  // in a check box. A missing item is skipped.
  if (dynamic_cast<yaaf::XGEditText*>(v)) v->SetText(std::to_string(value));
  else if (v) v->SetValue(value != 0);
}

void TPrefsDlog::FillSearchPaths() {
  auto* list = fDialog->FindItem<yaaf::XGListControl>(kPathList);
  if (!list) return;
  list->Clear();
  for (const std::string& p : fPaths) list->InsertItem(PathRowText(p));
}

void TPrefsDlog::FillUserFunctions() {
  auto* list = fDialog->FindItem<yaaf::XGListControl>(kFunctionList);
  if (!list) return;
  list->Clear();
  for (const UserFunctionRecord& f : fFunctions) list->InsertItem(FunctionRowText(f));
}

void TPrefsDlog::ClearFunctionFields() {
  // The pending flag is dropped with the texts, so that OK does not take the emptied fields for an
  // unfinished function.
  for (int32_t item : {kFunctionName, kFunctionDef, kFunctionDesc}) fDialog->SetItemText(item, "");
  fEditPending = false;
}

void TPrefsDlog::SelectOnly(int32_t listItem, int32_t row) {
  auto* list = fDialog->FindItem<yaaf::XGListControl>(listItem);
  if (!list) return;
  // Sets the state of each row, so an earlier multiple selection goes away. A row outside the
  // list, such as -1, leaves nothing selected.
  for (int32_t i = 0; i < list->GetCount(); ++i) list->SetSelected(i, i == row);
}

// ---- events ----

void TPrefsDlog::KeyTyped(int32_t item) {
  switch (item) {
    case kHostID:
    case kPeerPort:
    case kListenPort: Mark(kPrefsLinkChanged); break;
    case kPrecision: Mark(kPrefsGraphChanged | kPrefsNumbersChanged); break;
    case kTabSize: Mark(kPrefsEditorChanged); break;
    case kAnalSep: Mark(kPrefsGraphChanged); break;
    case kFunctionName:
    case kFunctionDef:
    // Typing a function sets no change bit. The flag tells OK that the fields hold text not yet
    // put into the list.
    case kFunctionDesc: fEditPending = true; break;
    default:
      // Tested as a range, so a new item numbered from 201 to 206 would also mark the graphs as
      // changed.
      if (item >= 201 && item <= 206) Mark(kPrefsGraphChanged);
      break;
  }
}

void TPrefsDlog::DoClick(int32_t item) {
  XGDialog* d = fDialog;
  switch (item) {
    case kOK:
      // A function typed but not yet added is taken in as if Replace had been clicked. When it is
      // refused the dialog stays open. A blank name means there is nothing to take in.
      if (*fPanel == kFunctionsPanel && fEditPending && HasNonBlankText(d->GetItemText(kFunctionName).c_str()) &&
          !AddUserFunction(true))
        return;
      // All checks come before Apply, so a refused field leaves the tables unwritten.
      if (!CheckFields()) return;
      Apply();
      d->EndDialog(1);
      return;
    case kCancel: d->EndDialog(0); return;
    case kDefaults:
      if (*fPanel == kFunctionsPanel) {
        // The built-in functions go into the working list; the stored list changes on OK.
        fFunctions.clear();
        for (const BuiltInUserFunction& b : kBuiltInUserFunctions)
          fFunctions.push_back({b.name, b.definition, b.description});
        FillUserFunctions();
      } else {
        RestoreDefaults();
      }
      return;
    // The control has already changed its own state; these only mark.
    case kPolarReadout:
    case kSmallCursors: Mark(kPrefsGraphChanged); return;
    case kToolTips: ShowToolTips(); return;
    case kAutoIndent:
    case kWordWrap: Mark(kPrefsEditorChanged); return;
    case kEngSuffix:
    case kEngineering:
    case kScientific:
      // The three notation buttons are made exclusive here: the clicked one is set and the other
      // two are cleared.
      for (int32_t r : {kEngSuffix, kEngineering, kScientific}) d->SetItemValue(r, r == item);
      Mark(kPrefsGraphChanged | kPrefsNumbersChanged);
      return;
    case kDegrees:
    case kRadians:
      // The partner button gets the opposite of the clicked one's new state.
      d->SetItemValue(item == kDegrees ? kRadians : kDegrees, d->GetItemValue(item) ? 0 : 1);
      Mark(kPrefsGraphChanged | kPrefsNumbersChanged);
      return;
    case kPathAdd: (void)EditSearchPath(); return;
    case kPathDelete:
    case kPathDeleteAll: {
      auto* list = d->FindItem<yaaf::XGListControl>(kPathList);
      if (!list) return;
      if (item == kPathDeleteAll) {
        list->Clear();
        fPaths.clear();
        return;
      }
      std::vector<int32_t> rows = list->GetSelection();
      // Highest row first: removing row 3 before row 1 leaves index 1 valid. In rising order,
      // removing row 1 would shift row 3 to 2, and the wrong entry would go.
      std::sort(rows.rbegin(), rows.rend());
      for (int32_t r : rows) {
        if (r < 0 || r >= static_cast<int32_t>(fPaths.size())) continue;
        list->RemoveItem(r);
        fPaths.erase(fPaths.begin() + r);
      }
      return;
    }
    case kPathUp:
    case kPathDown: {
      auto* list = d->FindItem<yaaf::XGListControl>(kPathList);
      const int32_t row = list ? list->GetValue() : -1;
      const int32_t count = static_cast<int32_t>(fPaths.size());
      if (row < 0 || row >= count) return;
      // At either end the clamp gives the same row, so nothing is swapped. Otherwise the list is
      // rebuilt, which is why the moved row is selected again afterwards.
      const int32_t to = std::clamp(row + (item == kPathUp ? -1 : 1), 0, count - 1);
      if (to != row) {
        std::swap(fPaths[row], fPaths[to]);
        FillSearchPaths();
      }
      SelectOnly(kPathList, to);
      return;
    }
    case kFunctionAdd:
    case kFunctionReplace: (void)AddUserFunction(item == kFunctionReplace); return;
    case kFunctionDelete: {
      auto* list = d->FindItem<yaaf::XGListControl>(kFunctionList);
      if (!list) return;
      std::vector<int32_t> rows = list->GetSelection();
      std::sort(rows.rbegin(), rows.rend());
      // Ends up as the lowest removed row, since rows go from high to low. Removing rows 1 and 3
      // of five selects row 1. Removing row 4 of five leaves a count of 4, so the selection moves
      // back to 3. An emptied list gives -1 and no selection.
      int32_t place = -1;
      for (int32_t r : rows) {
        if (r < 0 || r >= static_cast<int32_t>(fFunctions.size())) continue;
        list->RemoveItem(r);
        fFunctions.erase(fFunctions.begin() + r);
        place = r;
      }
      const int32_t count = list->GetCount();
      if (place >= count) place = count - 1;
      if (place >= 0) SelectOnly(kFunctionList, place);
      ClearFunctionFields();
      return;
    }
    case kFunctionDeleteAll:
      if (auto* list = d->FindItem<yaaf::XGListControl>(kFunctionList)) list->Clear();
      fFunctions.clear();
      ClearFunctionFields();
      return;
    default: return;
  }
}

void TPrefsDlog::ListValueChanged(int32_t item) {
  if (item == kPanelList) {
    const int32_t row = fDialog->GetItemValue(kPanelList);
    // A row outside the table, as when nothing is selected, shows the first panel.
    ShowPanel(row >= 0 && row < kPrefsPanelCount ? kPrefsPanels[row].id : kPrefsPanels[0].id);
    return;
  }
  if (item == kFunctionList) {
    const int32_t row = fDialog->GetItemValue(kFunctionList);
    if (row < 0 || row >= static_cast<int32_t>(fFunctions.size())) return;
    const UserFunctionRecord& f = fFunctions[row];
    fDialog->SetItemText(kFunctionName, f.name);
    fDialog->SetItemText(kFunctionDef, f.definition);
    fDialog->SetItemText(kFunctionDesc, f.description);
    // The fields now match the list entry, so OK has nothing to add.
    fEditPending = false;
  }
}

void TPrefsDlog::ListSelected(int32_t item) {
  if (item != kPathList) return;
  auto* list = fDialog->FindItem<yaaf::XGListControl>(kPathList);
  const int32_t row = list ? list->GetValue() : -1;
  // Worked out before EditSearchPath, which changes both the length of fPaths and the selected
  // row.
  const bool valid = row >= 0 && row < static_cast<int32_t>(fPaths.size());
  // The new folder goes right after the old one, which then goes.
  if (EditSearchPath() && valid) {
    // For paths A, B, C with B opened and D chosen, the insertion gives A, B, D, C. Removing row 1
    // leaves A, D, C, so the new folder is now at the old row.
    list->RemoveItem(row);
    fPaths.erase(fPaths.begin() + row);
    SelectOnly(kPathList, row);
  }
}

void TPrefsDlog::SelectDialect() {
  // The pop-up counts from 1; a value of 0 gives -1 and is ignored.
  const int32_t entry = fDialog->GetItemValue(kDialect) - 1;
  if (entry < 0 || entry >= static_cast<int32_t>(kDialectCount)) return;
  const DialectPreset& preset = kDialectPresets[entry];
  // Items and preset values are parallel arrays, so value i belongs to item i. An edit field takes
  // the text itself, any other control an on or off derived from it.
  for (std::size_t i = 0; i < kDialectFieldCount; ++i) {
    yaaf::XGView* v = fDialog->FindView(kDialectItems[i]);
    if (dynamic_cast<yaaf::XGEditText*>(v)) v->SetText(preset.values[i]);
    else if (v) v->SetValue(dialect_check_on(preset.values[i]) ? 1 : 0);
  }
}

void TPrefsDlog::RestoreDefaults() {
  XGDialog* d = fDialog;
  // Defaults go into the controls of the shown panel. Fields on other panels keep what was typed,
  // and the tables stay as they are until OK.
  const int16_t panel = *fPanel;
  for (const StringPrefRecord& row : gStringPrefs)
    if (row.item && OnPanel(row.item, panel)) d->SetItemText(row.item, row.defaultValue);
  for (const MeasurePrefRecord& row : gMeasurePrefs)
    if (row.item && OnPanel(row.item, panel)) d->SetItemText(row.item, row.defaultValue);
  for (std::size_t i = kFirstIntPrefWithVariable; i < kIntPrefCount; ++i) {
    const IntPrefRecord& row = gIntPrefs[i];
    if (row.item && !IsOwnRuleItem(row.item) && OnPanel(row.item, panel)) SetNumberItem(row.item, row.defaultValue);
  }
  if (OnPanel(kDialect, panel)) d->SetItemValue(kDialect, 1);
  switch (panel) {
    case kGraphPanel:
      d->SetItemValue(kFourier, fourier_entry_for_points(gIntPrefs[IP_FOURIER].defaultValue) + 1);
      Mark(kPrefsGraphChanged);
      break;
    case kMiscPanel: {
      d->SetItemValue(kRadians, gIntPrefs[IP_DEGREES].defaultValue ? 0 : 1);
      for (int32_t r : {kEngSuffix, kEngineering, kScientific}) d->SetItemValue(r, r == kEngSuffix);
      d->SetItemValue(kNice, gIntPrefs[IP_NICE].defaultValue + 1);
      d->SetItemText(kHostID, "");
      d->SetItemText(kPeerPort, std::to_string(kDefaultPeerPort));
      d->SetItemText(kListenPort, std::to_string(kDefaultListenPort));
      d->SetItemValue(kToolTips, 1);
      // Must follow the line that sets the box, because the tips are switched by its state.
      ShowToolTips();
      Mark(kPrefsGraphChanged | kPrefsNumbersChanged);
      break;
    }
    case kEditorPanel: Mark(kPrefsEditorChanged); break;
    default: break;
  }
}

// ---- search paths and user functions ----

bool TPrefsDlog::EditSearchPath() {
  auto* list = fDialog->FindItem<yaaf::XGListControl>(kPathList);
  const int32_t row = list ? list->GetValue() : -1;
  const bool valid = row >= 0 && row < static_cast<int32_t>(fPaths.size());
  std::string start;
  if (valid) start = fPaths[row];
  // The chooser opens at the selected path, or in the home folder when there is no selection or
  // the path is empty.
  if (start.empty()) {
    if (const char* home = std::getenv("HOME")) start = home;
  }
  const std::string folder = yaaf::XGChooseFolder(kSearchPathTitle, start);
  // An empty answer changes nothing, and the false result tells ListSelected to keep the old row.
  if (folder.empty()) return false;
  // The new folder goes after the selected row, so row 0 gives place 1. Without a valid selection
  // it goes to the end.
  const int32_t at = valid ? row + 1 : static_cast<int32_t>(fPaths.size());
  fPaths.insert(fPaths.begin() + at, folder);
  if (list) {
    list->InsertItem(PathRowText(folder), at);
    SelectOnly(kPathList, at);
  }
  return true;
}

bool TPrefsDlog::AddUserFunction(bool replace) {
  UserFunctionRecord record;
  // A refused function leaves the list, the typed text and the pending flag alone.
  if (!CheckUserFunction(fDialog, record)) return false;
  fEditPending = false;
  auto* list = fDialog->FindItem<yaaf::XGListControl>(kFunctionList);
  const int32_t row = list ? list->GetValue() : -1;
  const int32_t count = static_cast<int32_t>(fFunctions.size());
  // Without a selection the function is appended. With row 2 selected, Add inserts at 2 and pushes
  // the old entry to 3, while Replace erases the old entry first and the new one takes its place.
  int32_t at = count;
  if (row >= 0 && row < count) {
    at = row;
    if (replace) {
      fFunctions.erase(fFunctions.begin() + row);
      if (list) list->RemoveItem(row);
    }
  }
  fFunctions.insert(fFunctions.begin() + at, record);
  if (list) {
    list->InsertItem(FunctionRowText(record), at);
    SelectOnly(kFunctionList, at);
  }
  return true;
}

bool CheckUserFunction(XGDialog* dlg, UserFunctionRecord& record) {
  const std::string name = dlg->GetItemText(kFunctionName);
  const std::string definition = dlg->GetItemText(kFunctionDef);
  if (!HasNonBlankText(name.c_str())) {
    yaaf::XGErrorAlertText("Function Declaration Error", "You must fill in the \"Function\" and \"Definition\" field");
    return false;
  }
  if (!HasNonBlankText(definition.c_str())) {
    yaaf::XGErrorAlertText("Function Declaration Error", "You must fill in the \"Definition\" field");
    return false;
  }
  // The evaluator's own messages say why: each line it writes to the error
  // stream meanwhile becomes an alert.
  TOutText::SetStderrAlerts(true);
  bool ok = false;
  // The word list belongs to this function and is freed once the definition has been tried. Do not
  // return before the alert mode is restored below, or later error lines would go on raising
  // alerts.
  if (WordList* words = words_from_line(definition.c_str())) {
    ok = define_user_function(name.c_str(), words, true);
    words_free(words);
  } else {
    // The closing newline matters: alert mode collects text until a line ends.
    fe_error("Error: Can't parse:%s\n", definition.c_str());
  }
  TOutText::RestoreStderrAlerts();
  // On refusal neither the record nor the fields are touched, so the user can correct the text.
  if (!ok) return false;
  record.name = name;
  record.definition = definition;
  record.description = dlg->GetItemText(kFunctionDesc);
  for (int32_t item : {kFunctionName, kFunctionDef, kFunctionDesc}) dlg->SetItemText(item, "");
  return true;
}

// ---- OK ----

bool TPrefsDlog::CheckFields() {
  XGDialog* d = fDialog;
  auto refuse = [&](int32_t item, const std::string& message, const std::string& explanation) {
    // The refused field may be on a hidden panel, so its panel is shown first and its row in the
    // panel list selected; the focus goes to the field after the alert.
    for (const PrefsPanel& p : kPrefsPanels)
      if (OnPanel(item, p.id)) {
        ShowPanel(p.id);
        for (int i = 0; i < kPrefsPanelCount; ++i)
          if (kPrefsPanels[i].id == p.id) SelectOnly(kPanelList, i);
      }
    yaaf::XGErrorAlertText(message, explanation);
    if (yaaf::XGView* v = d->FindView(item)) v->Focus();
    return false;
  };
  for (int32_t item : {kPeerPort, kListenPort}) {
    const std::string text = d->GetItemText(item);
    // The second argument is 0, which is no port number, so a result of 0 marks the text as
    // refused.
    if (ParseLinkPort(text, 0) == 0)
      return refuse(item, "\"" + text + "\" is not a valid port number.", "A port is a number from 1 to 65535.");
  }
  for (std::size_t i = kFirstIntPrefWithVariable; i < kIntPrefCount; ++i) {
    const IntPrefRecord& row = gIntPrefs[i];
    // Rows without an item, and items that are not edit fields, have no typed text to check.
    if (!row.item || !dynamic_cast<yaaf::XGEditText*>(d->FindView(row.item))) continue;
    const std::string text = d->GetItemText(row.item);
    int32_t value = 0, low = 0, high = 0;
    const bool ranged = int_pref_range(&row, &low, &high);
    // Text that is not an integer is refused even when the row has no range. With a range of 1 to
    // 16, typing 20 is refused with "Enter a whole number from 1 to 16."
    if (!parse_field_integer(text, &value) || (ranged && (value < low || value > high))) {
      const std::string range = ranged ? " from " + std::to_string(low) + " to " + std::to_string(high) : "";
      return refuse(row.item, "\"" + text + "\" is not a valid value for " + NumberFieldLabel(row.item) + ".",
                    "Enter a whole number" + range + ".");
    }
  }
  return true;
}

void TPrefsDlog::Apply() {
  XGDialog* d = fDialog;
  // Must be taken before the first table write, or the comparison at the end would find no
  // difference.
  const std::vector<std::string> syntaxBefore = NetlistSyntaxSnapshot();
  for (StringPrefRecord& row : gStringPrefs)
    if (row.item) (void)set_string_pref(row.key, Cut(d->GetItemText(row.item), kFieldTextMax).c_str());
  for (MeasurePrefRecord& row : gMeasurePrefs)
    if (row.item) (void)set_measure_pref(row.key, Cut(d->GetItemText(row.item), kFieldTextMax).c_str());
  for (std::size_t i = kFirstIntPrefWithVariable; i < kIntPrefCount; ++i) {
    IntPrefRecord& row = gIntPrefs[i];
    if (!row.item) continue;
    // Starts from the stored value, so a field that yields nothing usable leaves the setting as it
    // was.
    int32_t value = row.value;
    switch (row.item) {
      case kFourier: value = fourier_points_for_entry(d->GetItemValue(kFourier) - 1); break;
      case kEngineering:
        // The reverse of the set-up: scientific is 0, engineering 1, and neither of them means
        // suffix, 2.
        value = d->GetItemValue(kScientific) ? 0 : d->GetItemValue(kEngineering) ? 1 : 2;
        break;
      case kNice: value = std::clamp(d->GetItemValue(kNice) - 1, 0, kNiceEntryCount - 1); break;
      default:
        if (dynamic_cast<yaaf::XGEditText*>(d->FindView(row.item))) {
          if (!parse_field_integer(d->GetItemText(row.item), &value)) value = row.value;
        } else {
          value = d->GetItemValue(row.item) != 0;
        }
        break;
    }
    // A value outside the row's range is dropped and the old one stays.
    if (int_pref_in_range(&row, value)) row.value = value;
  }
  gTCPHostID = Cut(d->GetItemText(kHostID), kHostTextMax);
  // The current port is passed along here, where CheckFields passed 0.
  gIPport = ParseLinkPort(d->GetItemText(kPeerPort), gIPport);
  gOhmrixIPport = ParseLinkPort(d->GetItemText(kListenPort), gOhmrixIPport);
  apply_measure_prefs();
  // Depends on the nice value stored by the loop above, so it has to come after it.
  gYieldInterval.store(yield_interval_for_nice(gIntPrefs[IP_NICE].value));
  // The stored paths are rebuilt from the working list, in the order the user gave them.
  clear_search_paths();
  for (const std::string& p : fPaths) add_search_path(p.c_str());
  // DefineUserFunctions takes no arguments, so the edited list has to be in the global before the
  // call.
  gUserFunctionDefs = fFunctions;
  DefineUserFunctions();
  gShowToolTips = d->GetItemValue(kToolTips) != 0;
  // Back from counting at 1 to counting at 0; a pop-up without a selection is stored as 0.
  gParsePrefsPopUp = std::max(0, d->GetItemValue(kDialect) - 1);
  // Compares values and not keystrokes, so a field changed and then changed back sets no mark.
  // Saving comes last, when all the settings above have their new values.
  if (NetlistSyntaxSnapshot() != syntaxBefore) Mark(kPrefsNetlistChanged);
  (void)SavePreferences();
}
