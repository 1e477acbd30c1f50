// The graph set-up dialog (layout 134).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "prefs/preferences.h"
#include "frontend/functions.h"
#include "frontend/listings.h"
#include "frontend/plots.h"
#include "frontend/settings.h"
#include "graph/graph_dialogs.h"
#include "input/numbers.h"
#include "kernel/memory.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/window.h"

using namespace yaaf;

namespace {

// Handled in the default branch of Handle, where it brings a name to insert into the expression
// being edited.
constexpr uint32_t kMsgAddGraph = MsgCode("AGph");

// Item ids of the labels and groups hidden in restricted mode.
constexpr int32_t kRestrictedHidden[] = {kSetupAnalysisPopup, 1004, 1006, 1010, kSetupTitle, 1012, kSetupDynamic};

// The position in this list is the type number: 0 to 3 index kFunctionCatalogues, 4 means the
// user's functions. fFunctionType stores that number, so reordering would change the meaning of
// stored settings.
const char* const kFunctionTypes[] = {"Standard", "Frequency", "Measurements", "Misc", "User Functions"};
// The message catalogue of each function type but the last.
constexpr int32_t kFunctionCatalogues[] = {133, 130, 131, 132};

// Order matters: FillVectorLists takes 2 from the one-based pop-up value, so "All" gives level -1,
// "Top Level" 0 and "1 Level" 1.
const char* const kHierarchyEntries[] = {"All",     "Top Level", "1 Level", "2 Level", "3 Level",
                                         "4 Level", "5 Level",   "6 Level", "7 Level", "8 Level"};

bool HasNonBlank(const std::string& s) {
  // The cast is needed because isspace is undefined for negative char values.
  return std::any_of(s.begin(), s.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

// Types outside 0 to 4 give an empty list, which also covers a pop-up with nothing chosen.
std::vector<GraphFunctionEntry> GraphFunctionsOfType(int32_t type) {
  std::vector<GraphFunctionEntry> out;
  if (type >= 0 && type < 4) {
    std::string form, help;
    // The catalogue number goes in the upper 16 bits and the message number, from 1, in the lower.
    // The first number without a message ends the list, so a catalogue must be numbered without
    // gaps.
    for (int32_t i = 1; XGGetErrorMessage((kFunctionCatalogues[type] << 16) | i, form, help, 0); i++)
      out.push_back({form, help});
  } else if (type == 4) {
    for (const UserFunctionRecord& f : gUserFunctionDefs) out.push_back({f.name, f.description});
  }
  return out;
}

// A leading digit or an operator or bracket character would be read as part of the expression:
// "out" stays bare, while "2" and "v-1" need quotes.
bool NeedsQuotes(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] >= '0' && name[0] <= '9') return true;
  return name.find_first_of("[]{}()+-*%/^~,=<>&|") != std::string::npos;
}

// Orders names so that "n2" comes before "n10". A null pointer sorts before any text, and two
// nulls are equal.
int CompareNaturalText(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (!a ? -1 : 1);
  std::size_t i = 0;
  while (a[i] && a[i] == b[i] && !std::isdigit(static_cast<unsigned char>(a[i]))) i++;
  // The walk stops at the first difference or at the first digit, so these are the characters that
  // decide whether numbers are compared.
  const auto da = static_cast<unsigned char>(a[i]), db = static_cast<unsigned char>(b[i]);
  if (std::isdigit(da) && std::isdigit(db)) {
    // The first digit runs met at the same place compare by value.
    char* ea = nullptr;
    char* eb = nullptr;
    const double va = std::strtod(std::string(a + i, std::strspn(a + i, "0123456789")).c_str(), &ea);
    const double vb = std::strtod(std::string(b + i, std::strspn(b + i, "0123456789")).c_str(), &eb);
    if (va != vb) return va < vb ? -1 : 1;
  }
  // Equal numbers fall back on plain text order for the whole names: "a02" and "a2" both give 2,
  // and strcmp then puts "a02" first.
  const int c = std::strcmp(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The setup is edited in place, so it must outlive the dialog. The analysis may be null, which
// leaves the vector lists empty.
TGraphSetupDlog::TGraphSetupDlog(TGraphSetup* setup, TGraphOwner* analysis, bool restricted)
    : fSetup(setup), fAnalysis(analysis), fRestricted(restricted) {}

bool TGraphSetupDlog::Run() {
  // No pop-up entry has this value, so none counts as already shown.
  fLastAnalysisValue = -1;
  const bool ok = RunGraphDialog(134, this) == 1;
  // The dialog is over once RunGraphDialog returns; with the pointer cleared, TargetEditor gives
  // null instead of reaching into it.
  fDialog = nullptr;
  return ok;
}

bool RunGraphSetupDialog(TGraphSetup* setup, TGraphOwner* analysis, bool restricted) {
  TGraphSetupDlog dlog(setup, analysis, restricted);
  return dlog.Run();
}

// The Y radio button decides which expression receives inserted names and functions. Null when no
// dialog is open.
XGEditText* TGraphSetupDlog::TargetEditor() const {
  if (!fDialog) return nullptr;
  return fDialog->FindItem<XGEditText>(fDialog->GetItemValue(kSetupEditY) ? kSetupYEdit : kSetupXEdit);
}

void TGraphSetupDlog::EnableOK() {
  // The title item is hidden in restricted mode, so a blank title must not block OK there.
  fDialog->EnableItem(kSetupOK, fRestricted || HasNonBlank(fDialog->GetItemText(kSetupTitle)));
}

// Keeps the two radio buttons opposite and shows one scroller at a time; the hidden editor keeps
// its text.
void TGraphSetupDlog::ChooseEditor(bool x) {
  fDialog->SetItemValue(kSetupEditX, x ? 1 : 0);
  fDialog->SetItemValue(kSetupEditY, x ? 0 : 1);
  fDialog->ShowItem(kSetupYScroller, !x);
  fDialog->ShowItem(kSetupXScroller, x);
  if (XGView* editor = fDialog->FindView(x ? kSetupXEdit : kSetupYEdit)) editor->Focus();
}

// Fills the controls from the setup. The order matters: the sort box and the level pop-up must be
// set before FillVectorLists, and the type pop-up before FillFunctionList, because those methods
// read the controls.
void TGraphSetupDlog::Initialise() {
  XGDialog* d = fDialog;
  if (fRestricted)
    for (int32_t id : kRestrictedHidden) d->ShowItem(id, false);
  d->SetItemText(kSetupYEdit, fSetup->fYAxis.fExpression);
  d->SetItemText(kSetupXEdit, fSetup->fXAxis.fExpression);
  // The caret starts at the end of each text (a replacing insertion then
  // replaces all of it).
  for (int32_t id : {kSetupYEdit, kSetupXEdit})
    if (auto* e = d->FindItem<XGEditText>(id)) {
      const auto n = static_cast<int32_t>(e->GetText().size());
      e->SetSelection(n, n);
    }
  d->SetItemText(kSetupTitle, fSetup->fName);
  EnableOK();
  ChooseEditor(fSetup->fEditX);
  // The dialog offers just lines (0) and points (2), so another stored style becomes lines.
  if (fSetup->fPlotStyle != 0 && fSetup->fPlotStyle != 2) fSetup->fPlotStyle = 0;
  d->SetItemValue(kSetupLines, fSetup->fPlotStyle == 0);
  d->SetItemValue(kSetupPoints, fSetup->fPlotStyle == 2);
  d->SetItemValue(kSetupDynamic, fSetup->fDynamicUpdate);
  d->SetItemValue(kSetupSortBySubckt, fSetup->fSortBySubckt);
  if (auto* level = d->FindItem<XGPopControl>(kSetupLevelPopup)) {
    level->Clear();
    for (const char* e : kHierarchyEntries) level->AppendItem(e);
    // The stored level is the one-based pop-up value; 0 from an unset setup becomes 1, "All".
    level->SetValue(std::clamp<int32_t>(fSetup->fHierarchyLevel, 1, level->GetCount()));
  }
  FillVectorLists(fAnalysis);
  if (auto* pop = d->FindItem<XGPopControl>(kSetupAnalysisPopup)) {
    pop->Clear();
    pop->AppendItem("Default");
    if (fAnalysis) {
      // The lock is held while the chain of results is walked, since the entries are formatted
      // from its sweep values.
      fAnalysis->LockResults();
      DataPlot* results = fAnalysis->GetResults();
      // A result without further members adds no sweep entries. A sweep of three gives "Default",
      // three values, an empty entry and then the other analyses.
      if (results && results->next_member)
        for (DataPlot* m = results; m; m = m->next_member)
          pop->AppendItem(format_number(m->sweep_value, m->sweep_units, gDisplayPrecision.load()));
      fAnalysis->UnlockResults();
      fOthers = fAnalysis->OtherResultOwners();
    }
    // Separates this analysis's entries from the others. AnalysisPopupChanged and InsertName both
    // ignore an entry with empty text.
    pop->AppendItem("");
    for (TGraphOwner* other : fOthers) {
      other->LockResults();
      const DataPlot* p = other->GetResults();
      pop->AppendItem(p && p->unique_name ? p->unique_name : "");
      other->UnlockResults();
    }
    pop->SetValue(1);
  }
  // Matches pop-up value 1 less one, so a change message for the entry just chosen does not fill
  // the lists a second time.
  fLastAnalysisValue = 0;
  if (auto* type = d->FindItem<XGPopControl>(kSetupFunctionType)) {
    type->Clear();
    for (const char* t : kFunctionTypes) type->AppendItem(t);
    // fFunctionType counts from 0 and the pop-up from 1; Apply takes the 1 off again.
    type->SetValue(std::clamp<int32_t>(fSetup->fFunctionType, 0, 4) + 1);
  }
  FillFunctionList();
}

// Shows the vectors of one owner's results, nodes and currents apart. The names are copied while
// the results are locked, so sorting and filling can run after the lock is released. A null owner
// just empties both lists.
void TGraphSetupDlog::FillVectorLists(TGraphOwner* owner) {
  auto* nodes = fDialog->FindItem<XGListControl>(kSetupNodeList);
  auto* currents = fDialog->FindItem<XGListControl>(kSetupCurrentList);
  if (!nodes || !currents) return;
  nodes->Clear();
  currents->Clear();
  if (!owner) return;
  std::vector<std::string> names;
  owner->LockResults();
  if (DataPlot* plot = owner->GetResults()) {
    int32_t level = -1;
    if (auto* pop = fDialog->FindItem<XGPopControl>(kSetupLevelPopup)) level = pop->GetValue() - 2;
    VectorNameEntry* entries = nullptr;
    const int n = list_plot_vectors(plot, &entries, level);
    for (int i = 0; i < n; i++)
      if (entries[i].name) names.emplace_back(entries[i].name);
    // Frees the array that list_plot_vectors returned; the names have been copied out by now.
    checked_free(entries);
  }
  owner->UnlockResults();
  const bool hier = fDialog->GetItemValue(kSetupSortBySubckt) != 0;
  std::stable_sort(names.begin(), names.end(), [hier](const std::string& a, const std::string& b) {
    if (hier) {
      // Wraps both names in temporary entries because the hierarchical comparison takes entries,
      // not strings.
      const VectorNameEntry ea{a.c_str(), nullptr}, eb{b.c_str(), nullptr};
      return CompareVectorsByHierName(&ea, &eb) < 0;
    }
    return CompareNaturalText(a.c_str(), b.c_str()) < 0;
  });
  // Drawing is held back during the inserts and the selection, and must be released on both lists
  // at the end.
  nodes->SuspendDrawing(true);
  currents->SuspendDrawing(true);
  // A "#" or "@" anywhere in the name sends it to the currents list.
  for (const std::string& name : names)
    (name.find_first_of("#@") != std::string::npos ? currents : nodes)->InsertItem(name);
  // The names picked last time are selected again.
  auto select = [](XGListControl* list, const char* last) {
    // The first line is the fallback when the remembered name is not in the list; an empty list
    // gets no selection. Comparing 255 characters fits the cut that Handle makes when it stores a
    // name.
    int32_t chosen = list->GetCount() > 0 ? 0 : -1;
    for (int32_t i = 0; i < list->GetCount(); i++)
      if (std::strncmp(list->GetItemText(i).c_str(), last, 255) == 0) chosen = i;
    if (chosen >= 0) list->SetValue(chosen);
  };
  select(nodes, fSetup->fLastNodeName);
  select(currents, fSetup->fLastCurrentName);
  nodes->SuspendDrawing(false);
  currents->SuspendDrawing(false);
}

// fFunctions and the list lines share one index, which ShowFunctionHelp relies on, so both must be
// refilled together.
void TGraphSetupDlog::FillFunctionList() {
  auto* list = fDialog->FindItem<XGListControl>(kSetupFunctionList);
  if (!list) return;
  fFunctions = GraphFunctionsOfType(fDialog->GetItemValue(kSetupFunctionType) - 1);
  list->Clear();
  for (const GraphFunctionEntry& f : fFunctions) list->InsertItem(f.callForm);
  if (!fFunctions.empty()) list->SetValue(0);
  // With an empty list, index 0 is out of range and the help text is cleared.
  ShowFunctionHelp(0);
}

void TGraphSetupDlog::ShowFunctionHelp(int32_t index) {
  fDialog->SetItemText(kSetupHelp,
                       index >= 0 && index < static_cast<int32_t>(fFunctions.size()) ? fFunctions[index].help : "");
}

// Refills the vector lists for the chosen entry. `force` is for a changed level or sort order,
// where the entry is the same but its list is not.
void TGraphSetupDlog::AnalysisPopupChanged(bool force) {
  const int32_t value = fDialog->GetItemValue(kSetupAnalysisPopup) - 1;
  if (!force && value == fLastAnalysisValue) return;
  fLastAnalysisValue = value;
  if (value <= 0) {
    FillVectorLists(fAnalysis);
    return;
  }
  // Other analyses are found by name, since their positions shift with the number of sweep
  // entries. An entry matching none of them, such as a sweep value, leaves the lists as they are.
  const std::string entry = fDialog->FindItem<XGPopControl>(kSetupAnalysisPopup)->GetText();
  for (TGraphOwner* other : fOthers) {
    other->LockResults();
    const DataPlot* p = other->GetResults();
    const bool match = !entry.empty() && p && p->unique_name && entry == p->unique_name;
    // The match is worked out under the lock and the lock released first, because FillVectorLists
    // takes it again itself.
    other->UnlockResults();
    if (match) {
      FillVectorLists(other);
      return;
    }
  }
}

// Puts a name at the selection of the current editor. With `add` false it replaces everything from
// the start of the text to the end of the selection, which is the whole text while the caret
// stands at the end.
void TGraphSetupDlog::InsertName(const std::string& given, bool add) {
  XGEditText* editor = TargetEditor();
  if (!editor) return;
  std::string prefix;
  auto* pop = fDialog->FindItem<XGPopControl>(kSetupAnalysisPopup);
  if (!fRestricted && pop && pop->GetValue() - 1 >= 2 && !pop->GetText().empty())
    prefix = pop->GetText() + fe_analysis_separator();
  const std::string name = given.substr(0, 255);
  // One pair of quotes encloses prefix and name together, even if only one of them needs it.
  const bool quote = NeedsQuotes(prefix) || NeedsQuotes(name);
  std::string inserted = quote ? "\"" + prefix + name + "\"" : prefix + name;
  std::string text = editor->GetText();
  int32_t start = 0, end = 0;
  editor->GetSelection(&start, &end);
  // Forces 0 <= start <= end <= length, as text[start - 1] and replace below require.
  start = std::clamp<int32_t>(start, 0, static_cast<int32_t>(text.size()));
  end = std::clamp<int32_t>(end, start, static_cast<int32_t>(text.size()));
  if (!add) start = 0;
  // Keeps neighbouring names apart: adding "out" at the end of "v(1)" gives "v(1) out".
  if (start > 0 && text[start - 1] != ' ') inserted.insert(0, " ");
  if (end < static_cast<int32_t>(text.size()) && text[end] != ' ') inserted += ' ';
  text.replace(start, end - start, inserted);
  editor->SetText(text);
  // The caret lands behind the inserted text, so names picked in a row follow one another.
  editor->SetSelection(start + static_cast<int32_t>(inserted.size()), start + static_cast<int32_t>(inserted.size()));
  fDialog->EnableItem(kSetupOK, true);
}

// Wraps the selection in a call or renames the call selected. For the form "db(x)", a selected
// "v1" becomes "db(v1)"; with "mag" selected in "mag(v1)", the result is "db(v1)".
void TGraphSetupDlog::InsertFunction(const std::string& callForm) {
  XGEditText* editor = TargetEditor();
  if (!editor) return;
  const std::string name = callForm.substr(0, callForm.find('('));
  std::string text = editor->GetText();
  int32_t start = 0, end = 0;
  editor->GetSelection(&start, &end);
  start = std::clamp<int32_t>(start, 0, static_cast<int32_t>(text.size()));
  end = std::clamp<int32_t>(end, start, static_cast<int32_t>(text.size()));
  const std::string selected = text.substr(start, end - start);
  // The selection is the function name of an existing call: rename it.
  bool rename = false;
  if (!selected.empty() && selected.size() < 255) {
    // To be a rename, the name must run straight into "(" with no blank before it, and the
    // selection must itself be a known function.
    const std::size_t stop = text.find_first_of(" \t(", start);
    rename = stop != std::string::npos && text[stop] == '(' && find_function_row(selected.c_str()) != nullptr;
  }
  const std::string inserted = rename ? name : name + "(" + selected + ")";
  text.replace(start, end - start, inserted);
  // The caret goes after the call's closing parenthesis.
  std::size_t caret = start + inserted.size();
  if (rename) {
    // Used when the parentheses do not balance.
    caret = text.size();
    int depth = 0;
    // Counts nesting to find the end of the renamed call: in "db(abs(a))+b" the depth goes 1, 2,
    // 1, 0 and the caret lands at 10, before the "+".
    for (std::size_t i = text.find('(', start); i < text.size(); i++) {
      if (text[i] == '(') depth++;
      else if (text[i] == ')' && --depth == 0) {
        caret = i + 1;
        break;
      }
    }
  }
  // At the end of the text a blank is added, so what is typed or inserted next stands apart.
  if (caret == text.size()) {
    text += ' ';
    caret++;
  }
  editor->SetText(text);
  editor->SetSelection(static_cast<int32_t>(caret), static_cast<int32_t>(caret));
}

// Copies the controls into the setup when OK is chosen. Axis settings and the last picked names
// are not handled here, as they are written while the dialog runs.
void TGraphSetupDlog::Apply() {
  XGDialog* d = fDialog;
  fSetup->fPlotStyle = d->GetItemValue(kSetupLines) ? 0 : 2;
  fSetup->fEditX = d->GetItemValue(kSetupEditX) != 0;
  fSetup->fDynamicUpdate = d->GetItemValue(kSetupDynamic) != 0;
  fSetup->fSortBySubckt = d->GetItemValue(kSetupSortBySubckt) != 0;
  fSetup->fYAxis.fExpression = d->GetItemText(kSetupYEdit);
  fSetup->fXAxis.fExpression = d->GetItemText(kSetupXEdit);
  // Cut to leave room for the terminating zero, which the copy below includes.
  const std::string title = d->GetItemText(kSetupTitle).substr(0, sizeof fSetup->fName - 1);
  std::memcpy(fSetup->fName, title.c_str(), title.size() + 1);
  fSetup->fFunctionType = static_cast<int16_t>(d->GetItemValue(kSetupFunctionType) - 1);
  // Stored one-based as the pop-up has it, unlike the function type.
  fSetup->fHierarchyLevel = d->GetItemValue(kSetupLevelPopup);
}

// Returns 0 for a message dealt with here and -1 for one left to the dialog's own handling.
// fDialog is set on every message because the other methods work through it.
int32_t TGraphSetupDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  fDialog = dlg;
  auto storeLast = [](char* field, const std::string& text) {
    // With the zero byte this writes up to 256 bytes, so the field must be at least that large.
    const std::string cut = text.substr(0, 255);
    std::memcpy(field, cut.c_str(), cut.size() + 1);
  };
  switch (code) {
    case kMsgDialog:
      if (arg != 2) return -1;
      Initialise();
      return 0;
    case kMsgClick:
      switch (item) {
        case kSetupLines:
        case kSetupPoints:
          // The two style buttons are kept exclusive by hand: choosing one clears the other.
          dlg->SetItemValue(kSetupLines, item == kSetupLines);
          dlg->SetItemValue(kSetupPoints, item == kSetupPoints);
          return 0;
        case kSetupXAxisButton:
        case kSetupYAxisButton: {
          // The axis dialogs change the settings at once (Cancel here keeps them).
          TxAxisDlog axis(item == kSetupXAxisButton ? &fSetup->fXAxis : &fSetup->fYAxis, item == kSetupYAxisButton);
          (void)axis.Run();
          fDialog = dlg;
          return 0;
        }
        case kSetupEditY:
        case kSetupEditX:
          ChooseEditor(item == kSetupEditX);
          return 0;
        case kSetupSortBySubckt:
          // The chosen analysis has not changed, just the order, so the refill must be forced.
          AnalysisPopupChanged(true);
          return 0;
        case kSetupDynamic:
          return 0;
        case kSetupOK:
          // Must come before EndDialog, because it reads the controls.
          Apply();
          dlg->EndDialog(1);
          return 0;
        case kSetupCancel:
          dlg->EndDialog(0);
          return 0;
        default:
          return -1;
      }
    case kMsgKeyChange:
      // The state of OK follows the title as it is typed.
      if (item == kSetupTitle) EnableOK();
      return -1;  // the edit itself is kept
    case kMsgPopValue:
      if (item == kSetupLevelPopup || item == kSetupAnalysisPopup) {
        AnalysisPopupChanged(item == kSetupLevelPopup);
      } else if (item == kSetupFunctionType) {
        FillFunctionList();
      } else {
        return -1;
      }
      return 0;
    case kMsgListValue: {
      auto* list = dlg->FindItem<XGListControl>(item);
      if (!list) return -1;
      const int32_t line = list->GetValue();
      // The pick is remembered in the setup at once, without waiting for OK.
      if (item == kSetupNodeList && line >= 0) storeLast(fSetup->fLastNodeName, list->GetItemText(line));
      else if (item == kSetupCurrentList && line >= 0) storeLast(fSetup->fLastCurrentName, list->GetItemText(line));
      else if (item == kSetupFunctionList) ShowFunctionHelp(line);
      return 0;
    }
    case kMsgListSelect: {
      auto* list = dlg->FindItem<XGListControl>(item);
      if (!list) return -1;
      // The line double-clicked (it is the selection too).
      const int32_t line = arg >= 0 && arg < list->GetCount() ? static_cast<int32_t>(arg) : list->GetValue();
      if (line < 0) return 0;
      if (list->GetValue() != line) list->SetValue(line);
      const std::string text = list->GetItemText(line);
      if (item == kSetupFunctionList) {
        InsertFunction(text);
      } else {
        storeLast(item == kSetupNodeList ? fSetup->fLastNodeName : fSetup->fLastCurrentName, text);
        InsertName(text, true);
      }
      return 0;
    }
    default:
      if (code == kMsgAddGraph) {
        // Sketchon+ hands over a name; without one it only asks whether
        // this dialog takes names (it does).
        const XGMessage* m = dlg->GetCurrentMessage();
        const char* text = m ? static_cast<const char*>(m->data) : nullptr;
        // A non-zero argument adds the name at the selection; zero replaces the text before it
        // too.
        if (text && *text) InsertName(text, arg != 0);
        return 0;
      }
      return -1;
  }
}
