// The node set and initial conditions dialog.
#include "analysis/windows/nodeset_dlog.h"

#include <algorithm>

#include "analysis/windows/device_lists.h"
#include "analysis/windows/kind_fields.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "frontend/sweeps.h"
#include "input/symtab.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// Items of layout 171.
enum : int32_t {
  // Edits a window's own list of node sets and initial conditions, or shows the circuit file's
  // conditions in its place. Initialise copies the record into the dialog's working state, Handle
  // changes that state, and Store writes it back on OK, so Cancel leaves the record as it was.
  // "Use Circuit File" decides which of two vectors the entry list shows; adding or deleting while
  // it is on first switches it off. A typed value stays pending until the next click, list, pop-up
  // or add message, when it is stored before that message is acted on.
  kNodeList = 1, kEntryList = 2, kAdd = 3, kSortBox = 4, kLevelPopup = 5, kAddAll = 6, kDelete = 7,
  kDeleteAll = 8, kUseFile = 9, kValue = 13, kICBox = 14,
  kOK = 100, kCancel = 101,
};

constexpr uint32_t kMsgAddGraph = MsgCode("AGph");
constexpr int32_t kNotValidNumber = (129 << 16) | 16;

}  // namespace

TNodeSetICDlog::TNodeSetICDlog(NodeSetIC& record, LoadedCircuit* circuit) : fRecord(record), fCircuit(circuit) {}

bool TNodeSetICDlog::Run() {
  return XGDialog::RunModalDialog(kNodeSetLayout, DialogObjectCallback<TNodeSetICDlog>, this) == 1;
}

bool TNodeSetICDlog::UseFile(XGDialog* dlg) const { return dlg->GetItemValue(kUseFile) != 0; }

std::vector<NodeSetICItem>& TNodeSetICDlog::Shown(XGDialog* dlg) {
  return UseFile(dlg) ? fFileEntries : fEntries;
}

void TNodeSetICDlog::Initialise(XGDialog* dlg) {
  dlg->SetItemValue(kUseFile, fRecord.fUseFileConditions ? 1 : 0);
  dlg->SetItemValue(kICBox, fRecord.fDefaultIC ? 1 : 0);
  fNodes.Initialise(dlg, fCircuit, fRecord.fLevel, fRecord.fSortBySubckt, fRecord.fNodeKind, fRecord.fNodeSel);
  fEntries = fRecord.fList.entries;
  fSetSel = fRecord.fSetSel;
  if (fCircuit) {
    // Inserting at the front turns the circuit's linked list around: conditions chained c, b, a
    // are shown as a, b, c.
    for (const NodeCondition* c = fCircuit->node_conditions; c; c = c->next)
      fFileEntries.insert(fFileEntries.begin(), NodeSetICItem{Cut(c->name ? c->name : ""), c->value, c->is_ic});
  } else {
    dlg->SetItemValue(kICBox, 0);
    dlg->EnableItem(kICBox, false);
  }
  FillEntryList(dlg);
}

// Rows go in with the order of the shown vector, since fSelected and the rows picked for Delete
// are used as indexes into it.
void TNodeSetICDlog::FillEntryList(XGDialog* dlg) {
  std::vector<std::string> names;
  if (!UseFile(dlg) || fCircuit)
    for (const NodeSetICItem& e : Shown(dlg)) names.push_back(e.name);
  fSelected = FillAndSelect(dlg->FindItem<XGListControl>(kEntryList), names, fSetSel);
  ShowEntry(dlg);
}

void TNodeSetICDlog::ShowEntry(XGDialog* dlg) {
  const std::vector<NodeSetICItem>& shown = Shown(dlg);
  if (fSelected < 0 || fSelected >= static_cast<int32_t>(shown.size())) {
    dlg->SetItemText(kValue, "");
    return;
  }
  const NodeSetICItem& e = shown[static_cast<size_t>(fSelected)];
  // A name holding "#branch" is a branch current and shows in amperes; other names are node
  // voltages.
  const bool current = e.name.find("#branch") != std::string::npos;
  dlg->SetItemText(kValue, FormatValue(e.value, current ? UNITS_AMP : UNITS_VOLT));
  dlg->SetItemValue(kICBox, e.isIC ? 1 : 0);
}

// Moves the value text and the IC box into the selected entry. The flag drops first, so a text
// that fails to parse raises one alert and the entry keeps its old value. Edits made while the
// file's conditions are shown are discarded.
void TNodeSetICDlog::StorePendingEdit(XGDialog* dlg, bool useFile) {
  if (!fEdited) return;
  fEdited = false;
  if (useFile || fSelected < 0 || fSelected >= static_cast<int32_t>(fEntries.size())) return;
  const std::string text = dlg->GetItemText(kValue);
  const char* cursor = text.c_str();
  UnitsCode units;
  const double* v = parse_number_with_units(&cursor, &units);
  if (!v) {
    (void)XGErrorAlert(kNotValidNumber, {text});
    return;
  }
  NodeSetICItem& e = fEntries[static_cast<size_t>(fSelected)];
  e.value = *v;
  e.isIC = dlg->GetItemValue(kICBox) ? 1 : 0;
}

// With copy the file's conditions replace the window's own entries, so the user goes on from what
// was on screen; without it the own entries come back. Nothing happens when the box is already
// off.
void TNodeSetICDlog::StopUsingFile(XGDialog* dlg, bool copy) {
  if (!UseFile(dlg)) return;
  dlg->SetItemValue(kUseFile, 0);
  if (copy) fEntries = fFileEntries;
  FillEntryList(dlg);
}

void TNodeSetICDlog::AddNode(XGDialog* dlg, const std::string& name) {
  auto* list = dlg->FindItem<XGListControl>(kEntryList);
  // Leaving the file's conditions comes before the duplicate test, which then runs against the
  // refilled list.
  if (UseFile(dlg)) StopUsingFile(dlg, true);
  if (name.empty() || ListHolds(list, name)) return;
  fEntries.push_back(NodeSetICItem{Cut(name), 0.0, dlg->GetItemValue(kICBox) ? 1 : 0});
  // Naming the new entry as the selection makes FillEntryList select it, ready for a value to be
  // typed.
  fSetSel = Cut(name);
  FillEntryList(dlg);
}

int32_t TNodeSetICDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t) {
  if (code == kMsgKeyChange) {
    if (item == kValue) fEdited = true;
    return -1;
  }
  if (code == kMsgAddGraph || code == kMsgClick || code == kMsgListSelect || code == kMsgListValue ||
      code == kMsgPopValue)
    // A click on "Use Circuit File" has flipped the box already.
    StorePendingEdit(dlg, UseFile(dlg) != (code == kMsgClick && item == kUseFile));
  if (fNodes.Handle(dlg, code, item)) return 0;
  auto* nodes = dlg->FindItem<XGListControl>(kNodeList);
  auto* entries = dlg->FindItem<XGListControl>(kEntryList);
  switch (code) {
    case kMsgClick:
      switch (item) {
        case kAdd:
        case kAddAll:
          for (const std::string& n : ListTexts(nodes, item == kAdd)) AddNode(dlg, n);
          return 0;
        case kDelete: {
          // The selection of the list as shown (the file's entries are copied first).
          const std::vector<int32_t> selection = entries ? entries->GetSelection() : std::vector<int32_t>{};
          StopUsingFile(dlg, true);
          // Erasing from the back of the selection keeps the earlier indexes right: with rows 1
          // and 3 picked, 3 goes first and row 1 has not moved.
          for (auto it = selection.rbegin(); it != selection.rend(); ++it)
            if (*it < static_cast<int32_t>(fEntries.size())) fEntries.erase(fEntries.begin() + *it);
          FillEntryList(dlg);
          return 0;
        }
        case kDeleteAll:
          StopUsingFile(dlg, false);
          fEntries.clear();
          FillEntryList(dlg);
          return 0;
        case kUseFile: FillEntryList(dlg); return 0;
        // Ticking the box counts as an edit of the selected entry; the next message stores it, an
        // OK click included.
        case kICBox: fEdited = true; return 0;
        case kOK:
          Store(dlg);
          dlg->EndDialog(1);
          return 0;
        case kCancel: dlg->EndDialog(0); return 0;
        default: return -1;
      }
    case kMsgListSelect:
      if (item != kNodeList) return 0;
      for (const std::string& n : ListTexts(nodes, true)) AddNode(dlg, n);
      return 0;
    case kMsgListValue:
      if (item != kEntryList) return -1;
      fSetSel = SelectedName(entries);
      // fSelected moves only here, after the pending edit went to the entry it was typed for.
      fSelected = entries ? entries->GetValue() : -1;
      ShowEntry(dlg);
      return 0;
    default:
      if (code == kMsgAddGraph) {
        // Without a text Sketchon+ only asks whether the dialog takes names.
        const XGMessage* m = dlg->GetCurrentMessage();
        const char* text = m ? static_cast<const char*>(m->data) : nullptr;
        // A name the circuit's symbol table does not know is ignored; without a circuit or a
        // symbol table any name is taken.
        if (text && *text && (!fCircuit || !fCircuit->symbol_table || INPfindNode(fCircuit->symbol_table, text)))
          AddNode(dlg, text);
        return 0;
      }
      return -1;
  }
}

void TNodeSetICDlog::Store(XGDialog* dlg) {
  fRecord.fNodeSel = Cut(SelectedName(dlg->FindItem<XGListControl>(kNodeList)));
  fRecord.fSetSel = Cut(SelectedName(dlg->FindItem<XGListControl>(kEntryList)));
  // The pop-up counts from 1 and the record from 0, so the first line is stored as 0; no selection
  // also ends at 0.
  fRecord.fLevel = std::max(0, dlg->GetItemValue(kLevelPopup) - 1);
  fRecord.fSortBySubckt = dlg->GetItemValue(kSortBox) != 0;
  fRecord.fUseFileConditions = UseFile(dlg);
  fRecord.fDefaultIC = dlg->GetItemValue(kICBox) != 0;
  fRecord.fNodeKind = fNodes.Kind();
  fRecord.fList.entries = fEntries;
}
