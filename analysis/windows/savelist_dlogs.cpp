// The saved nodes and saved device data dialogs.
#include "analysis/windows/savelist_dlogs.h"

#include <algorithm>
#include <cstring>

#include "analysis/windows/kind_fields.h"
#include "frontend/wordlist.h"
#include "input/loaded_circuit.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/simulator.h"

using namespace yaaf;

namespace {

// Runs the two dialogs that choose what a run saves: node names in one, device data such as
// "@m1[gm]" in the other. Each loads its record in Initialise, changes only the dialog's lists
// while it is up, and writes the record back in TakeValues on OK, so Cancel leaves it alone. Both
// show either the circuit file's save names, while the use-file box is ticked, or the user's own
// list. fEdited keeps that list while the file's names are on show, and an edit first unticks the
// box so that it acts on the user's list.
constexpr uint32_t kMsgAddGraph = MsgCode("AGph");

// The text of an 'AGph' message (null for the probe).
const char* AddedName(XGDialog* dlg) {
  // The text belongs to the message, so it is used only while that message is being handled.
  const XGMessage* m = dlg->GetCurrentMessage();
  return m ? static_cast<const char*>(m->data) : nullptr;
}

}  // namespace

std::vector<std::string> CircuitSaveNames(const LoadedCircuit* circuit) {
  std::vector<std::string> names;
  // A null circuit gives an empty list, and nodes without a word are skipped.
  for (const WordList* w = circuit ? circuit->save_list : nullptr; w; w = w->next_node)
    if (w->word) names.emplace_back(w->word);
  return names;
}

// ---- saved nodes ----

namespace {
// Items of layout 153.
enum : int32_t {
  kNodeList = 1, kChosenList = 2, kAdd = 3, kSortBox = 4, kLevelPopup = 5, kAddAll = 6, kDelete = 7,
  kDeleteAll = 8, kUseSave = 9, kOK = 100, kCancel = 101,
};
}  // namespace

TSaveNodeDlog::TSaveNodeDlog(SaveNodes& record, LoadedCircuit* circuit) : fRecord(record), fCircuit(circuit) {}

// True only after OK, which ends the dialog with 1; until then the record is unchanged.
bool TSaveNodeDlog::Run() {
  return XGDialog::RunModalDialog(kSaveNodesLayout, DialogObjectCallback<TSaveNodeDlog>, this) == 1;
}

void TSaveNodeDlog::Initialise(XGDialog* dlg) {
  // The record's choices are shown even without a circuit, so OK keeps them.
  dlg->SetItemValue(kUseSave, fRecord.fUseFileSave ? 1 : 0);
  const bool built = fCircuit && fCircuit->engine_circuit;
  fNodes.Initialise(dlg, built ? fCircuit : nullptr, fRecord.fLevel, fRecord.fSortBySubckt, fRecord.fNodeKind,
                    fRecord.fAvailableSel);
  fSel2 = fRecord.fSaveSel;
  // No edited list yet: until one is taken, FillChosen falls back on the record's names. Resetting
  // it also drops what an earlier showing left behind.
  fEdited.reset();
  FillChosen(dlg);
}

void TSaveNodeDlog::FillChosen(XGDialog* dlg) {
  std::vector<std::string> source;
  if (dlg->GetItemValue(kUseSave)) {
    source = CircuitSaveNames(fCircuit);
    // Tested before the '@' names are dropped, so cards that name device data only give an empty
    // list here, not every node.
    if (source.empty()) {
      // No ".save" cards: every node is kept.
      (void)FillAndSelect(dlg->FindItem<XGListControl>(kChosenList), fNodes.Names(), fSel2);
      return;
    }
  } else {
    source = fEdited ? *fEdited : fRecord.fNames;
  }
  std::vector<std::string> names;
  // Names with '@' are device data and belong to the other dialog, whose FillEntries keeps exactly
  // those.
  for (const std::string& n : source)
    if (n.find('@') == std::string::npos) names.push_back(n);
  (void)FillAndSelect(dlg->FindItem<XGListControl>(kChosenList), names, fSel2);
}

// Takes the selected nodes, or all of them, and leaves out names already chosen, so adding twice
// changes nothing.
void TSaveNodeDlog::AddToChosen(XGDialog* dlg, bool all) {
  auto* chosen = dlg->FindItem<XGListControl>(kChosenList);
  for (const std::string& n : ListTexts(dlg->FindItem<XGListControl>(kNodeList), !all))
    if (chosen && !ListHolds(chosen, n)) chosen->InsertItem(n);
}

// Goes back from the file's names to the user's list before an edit. The box has to be cleared
// first, because FillChosen reads it to pick its source.
void TSaveNodeDlog::Untick(XGDialog* dlg) {
  if (!dlg->GetItemValue(kUseSave)) return;
  dlg->SetItemValue(kUseSave, 0);
  FillChosen(dlg);
}

int32_t TSaveNodeDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t) {
  // The node picker gets each message first; what it handles goes no further.
  if (fNodes.Handle(dlg, code, item)) return 0;
  auto* chosen = dlg->FindItem<XGListControl>(kChosenList);
  switch (code) {
    case kMsgClick:
      switch (item) {
        case kAdd:
        case kAddAll:
          Untick(dlg);
          AddToChosen(dlg, item == kAddAll);
          return 0;
        case kDelete:
          Untick(dlg);
          // Untick may just have refilled the list, and the line to delete is then the one
          // FillChosen selected again from fSel2.
          DeleteSelectedLines(chosen);
          return 0;
        case kDeleteAll:
          Untick(dlg);
          if (chosen) chosen->Clear();
          return 0;
        case kUseSave:
          // The box has flipped: ticked now keeps the list as it stood.
          if (dlg->GetItemValue(kUseSave)) fEdited = ListTexts(chosen);
          FillChosen(dlg);
          return 0;
        case kOK:
          // The values must be read while the dialog's items still exist, so this comes before
          // EndDialog.
          TakeValues(dlg);
          dlg->EndDialog(1);
          return 0;
        case kCancel: dlg->EndDialog(0); return 0;
        default: return -1;
      }
    case kMsgListSelect:
      Untick(dlg);
      // Selecting a node adds it, and selecting a chosen name removes it.
      if (item == kNodeList) AddToChosen(dlg, false);
      else if (item == kChosenList) DeleteSelectedLines(chosen);
      return 0;
    case kMsgListValue:
      if (item != kChosenList) return -1;
      // The name is remembered, not the line, so the selection survives a refill with other
      // contents.
      fSel2 = SelectedName(chosen);
      return 0;
    default:
      if (code == kMsgAddGraph) {
        const char* text = AddedName(dlg);
        // The probe and unknown nodes are answered with 0 and change nothing. Without a circuit or
        // symbol table the name cannot be checked and is accepted as it is.
        if (!text || !*text || (fCircuit && fCircuit->symbol_table && !INPfindNode(fCircuit->symbol_table, text)))
          return 0;
        // A name the list shows already (the file's names while Use ".SAVE"
        // is ticked) changes nothing; unticking brings the user's list back,
        // which is checked again so the name goes in once.
        if (!chosen || ListHolds(chosen, text)) return 0;
        Untick(dlg);
        if (!ListHolds(chosen, text)) chosen->InsertItem(text);
        return 0;
      }
      return -1;
  }
}

void TSaveNodeDlog::TakeValues(XGDialog* dlg) {
  auto* chosen = dlg->FindItem<XGListControl>(kChosenList);
  fRecord.fAvailableSel = Cut(SelectedName(dlg->FindItem<XGListControl>(kNodeList)));
  fRecord.fSaveSel = Cut(SelectedName(chosen));
  fRecord.fLevel = std::max(0, dlg->GetItemValue(kLevelPopup) - 1);
  fRecord.fSortBySubckt = dlg->GetItemValue(kSortBox) != 0;
  fRecord.fUseFileSave = dlg->GetItemValue(kUseSave) != 0;
  fRecord.fNodeKind = fNodes.Kind();
  // With the box ticked the list shows the file's names, which must not be stored as the user's.
  if (!fRecord.fUseFileSave) fEdited = ListTexts(chosen);
  // The edited list replaces the user's list, even when there is none (the
  // file's cards were in use throughout).
  fRecord.fNames = fEdited ? *fEdited : std::vector<std::string>();
}

// ---- saved device data ----

namespace {
// Items of layout 154.
enum : int32_t {
  kDevDevices = 1, kDevParams = 2, kDevType = 3, kDevSort = 4, kDevLevel = 5, kDevVerbose = 6, kDevEntries = 7,
  kDevAllCurrents = 8, kDevModelName = 9, kDevAdd = 10, kDevDescription = 11, kDevDelete = 12, kDevUseSave = 13,
  kDevDeleteAll = 14,
};
}  // namespace

TDeviceParamsDlog::TDeviceParamsDlog(SaveDevParams& record, LoadedCircuit* circuit)
    : fRecord(record), fCircuit(circuit) {}

bool TDeviceParamsDlog::Run() {
  return XGDialog::RunModalDialog(kSaveDevParamsLayout, DialogObjectCallback<TDeviceParamsDlog>, this) == 1;
}

void TDeviceParamsDlog::Initialise(XGDialog* dlg) {
  dlg->SetItemValue(kDevSort, fRecord.fSortBySubckt ? 1 : 0);
  dlg->SetItemValue(kDevVerbose, fRecord.fVerbose ? 1 : 0);
  dlg->SetItemValue(kDevUseSave, fRecord.fUseFileSave ? 1 : 0);
  dlg->SetItemValue(kDevAllCurrents, fRecord.fSaveAllCurrents ? 1 : 0);
  // The remembered names are set before any list is filled, because the fill functions select by
  // them.
  fDevice = fRecord.fDevice;
  fParam = fRecord.fParam;
  fEntry = fRecord.fSaveSel;
  SetLevelPopup(dlg->FindItem<XGPopControl>(kDevLevel), fRecord.fLevel);
  // The entries are filled before the circuit test, so they show and can be kept even when no
  // circuit is built.
  FillEntries(dlg);
  if (!fCircuit || !fCircuit->engine_circuit) return;
  fTypes = CircuitDeviceTypes(fCircuit);
  FillTypePopup(dlg->FindItem<XGPopControl>(kDevType), fTypes, fRecord.fDeviceType);
  FillDeviceList(dlg);
}

// The list's lines are looked up in fDevices, so the two must be filled together, as
// FillDeviceList does.
InstanceRecord* TDeviceParamsDlog::SelectedInstance(XGDialog* dlg) const {
  return ChosenInstance(dlg->FindItem<XGListControl>(kDevDevices), fDevices);
}

void TDeviceParamsDlog::FillDeviceList(XGDialog* dlg) {
  auto* list = dlg->FindItem<XGListControl>(kDevDevices);
  if (list) list->Clear();
  fDevices.clear();
  const int32_t t = dlg->GetItemValue(kDevType) - 1;
  if (!fCircuit || t < 0 || t >= static_cast<int32_t>(fTypes.size())) return;
  // The level popup also counts from 1: its first line asks for level -1 and its second for level
  // 0.
  fDevices = CircuitDevices(fCircuit, fTypes[static_cast<size_t>(t)].models, nullptr,
                            dlg->GetItemValue(kDevLevel) - 2, dlg->GetItemValue(kDevSort) != 0);
  if (fDevices.empty()) return;
  FillDevices(dlg, kDevDevices, kDevModelName, fDevices, fDevice);
  // The parameters depend on the selected device, so they follow once the devices are in place.
  FillParameterList(dlg);
}

void TDeviceParamsDlog::FillParameterList(XGDialog* dlg) {
  auto* list = dlg->FindItem<XGListControl>(kDevParams);
  if (list) list->Clear();
  InstanceRecord* inst = SelectedInstance(dlg);
  fParams.clear();
  if (!fCircuit || !inst) return;
  fParams = DeviceParams(inst->model, false, ReadableMask(dlg->GetItemValue(kDevVerbose) != 0));
  if (fParams.empty()) return;
  std::vector<std::string> names;
  // A parameter without a name still gets a line, so that line n of the list stays fParams[n].
  for (const ParamListEntry& p : fParams) names.emplace_back(p.name ? p.name : "");
  const int32_t line = FillAndSelect(list, names, fParam);
  const ParameterDescriptor* d = line >= 0 ? fParams[static_cast<size_t>(line)].param : nullptr;
  dlg->SetItemText(kDevDescription, d ? NameText(d->description, 255) : "");
}

// The counterpart of FillChosen for names with '@'. When the file has no save names the list stays
// empty; there is no fallback to everything.
void TDeviceParamsDlog::FillEntries(XGDialog* dlg) {
  std::vector<std::string> source;
  if (dlg->GetItemValue(kDevUseSave)) source = CircuitSaveNames(fCircuit);
  else source = fEdited ? *fEdited : fRecord.fEntries;
  std::vector<std::string> names;
  for (const std::string& n : source)
    if (n.find('@') != std::string::npos) names.push_back(n);
  (void)FillAndSelect(dlg->FindItem<XGListControl>(kDevEntries), names, fEntry);
}

// Joins each selected device with each selected parameter: m1 and m2 with gm and vth make four
// entries, from "@m1[gm]" to "@m2[vth]". Entries already listed are skipped.
void TDeviceParamsDlog::AddEntries(XGDialog* dlg) {
  auto* entries = dlg->FindItem<XGListControl>(kDevEntries);
  const std::vector<std::string> params = ListTexts(dlg->FindItem<XGListControl>(kDevParams), true);
  for (const std::string& d : ListTexts(dlg->FindItem<XGListControl>(kDevDevices), true)) {
    for (const std::string& p : params) {
      const std::string entry = "@" + d + "[" + p + "]";
      if (entries && !ListHolds(entries, entry)) entries->InsertItem(entry);
    }
  }
}

// Adds a reference sent from outside the dialog. For "@m1[gm]" the '[' is at 3 and the ']' at 6,
// so the device is 2 characters from 1, "m1", and the parameter 2 characters from 4, "gm". Without
// a built circuit there is nothing to check against and the text is taken as it is.
void TDeviceParamsDlog::ParseDeviceParamRef(XGDialog* dlg, const std::string& text) {
  auto* entries = dlg->FindItem<XGListControl>(kDevEntries);
  if (ListHolds(entries, text)) return;
  if (fCircuit && fCircuit->engine_circuit && fCircuit->symbol_table) {
    const size_t open = text.find('[');
    if (text.empty() || text[0] != '@' || open == std::string::npos) return;
    const std::string device = text.substr(1, open - 1);
    const char* uid = INPfindUid(device.c_str(), fCircuit->symbol_table);
    if (!uid) return;
    int type = -1;
    InstanceRecord* inst = nullptr;
    if (CKTfindInstance(fCircuit->engine_circuit, &type, &inst, uid, nullptr, nullptr) != 0 || type < 0 ||
        type >= DEVcount || !DEVices[type])
      return;
    const size_t close = text.find(']', open);
    if (close == std::string::npos) return;
    const std::string param = text.substr(open + 1, close - open - 1);
    const DeviceDescriptor* d = DEVices[type];
    bool readable = false;
    for (int i = 0; i < d->instanceParamCount && d->instanceParams && !readable; ++i) {
      const ParameterDescriptor& p = d->instanceParams[i];
      // The keyword must match exactly, case included, and the parameter must be one that can be
      // asked for; one that can only be set is refused.
      readable = p.keyword && param == p.keyword && (p.type & PARAM_ASK);
    }
    if (!readable) return;
  }
  // The box is unticked only after the checks, so a refused reference leaves the dialog as it was.
  if (dlg->GetItemValue(kDevUseSave)) {
    dlg->SetItemValue(kDevUseSave, 0);
    FillEntries(dlg);
  }
  if (entries) entries->InsertItem(text);
}

int32_t TDeviceParamsDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t) {
  auto* entries = dlg->FindItem<XGListControl>(kDevEntries);
  auto untick = [&] {
    if (!dlg->GetItemValue(kDevUseSave)) return;
    dlg->SetItemValue(kDevUseSave, 0);
    FillEntries(dlg);
  };
  switch (code) {
    case kMsgClick:
      switch (item) {
        case kDevSort: FillDeviceList(dlg); return 0;
        case kDevVerbose: FillParameterList(dlg); return 0;
        // Nothing to update at once; TakeValues reads the box on OK.
        case kDevAllCurrents: return 0;
        case kDevAdd:
          untick();
          AddEntries(dlg);
          return 0;
        case kDevDelete:
          untick();
          DeleteSelectedLines(entries);
          return 0;
        case kDevDeleteAll:
          untick();
          if (entries) entries->Clear();
          return 0;
        case kDevUseSave:
          // The box has flipped already: when it is now ticked, the list still shows the user's
          // entries, and they are kept before the file's names replace them.
          if (dlg->GetItemValue(kDevUseSave)) fEdited = ListTexts(entries);
          FillEntries(dlg);
          return 0;
        case 100:
          TakeValues(dlg);
          dlg->EndDialog(1);
          return 0;
        case 101: dlg->EndDialog(0); return 0;
        default: return -1;
      }
    case kMsgListSelect:
      // Unlike the node dialog, selecting a line among the entries does not remove it.
      if (item != kDevDevices && item != kDevParams) return 0;
      untick();
      AddEntries(dlg);
      return 0;
    case kMsgListValue:
      if (item == kDevDevices) {
        fDevice = SelectedName(dlg->FindItem<XGListControl>(kDevDevices));
        InstanceRecord* inst = SelectedInstance(dlg);
        // Only the model name follows the new device here; the parameter list is rebuilt by
        // FillDeviceList or the verbose box.
        dlg->SetItemText(kDevModelName, inst ? instance_model_name(inst) : "");
      } else if (item == kDevParams) {
        auto* params = dlg->FindItem<XGListControl>(kDevParams);
        fParam = SelectedName(params);
        const int32_t line = params ? params->GetValue() : -1;
        // The line is checked against fParams, since the list may have no selected line.
        const ParameterDescriptor* d =
            line >= 0 && line < static_cast<int32_t>(fParams.size()) ? fParams[static_cast<size_t>(line)].param : nullptr;
        dlg->SetItemText(kDevDescription, d ? NameText(d->description, 255) : "");
      } else if (item == kDevEntries) {
        fEntry = SelectedName(entries);
      } else {
        return -1;
      }
      return 0;
    case kMsgPopValue:
      if (item != kDevType && item != kDevLevel) return -1;
      FillDeviceList(dlg);
      return 0;
    default:
      if (code == kMsgAddGraph) {
        if (const char* text = AddedName(dlg); text && *text) ParseDeviceParamRef(dlg, text);
        return 0;
      }
      return -1;
  }
}

void TDeviceParamsDlog::TakeValues(XGDialog* dlg) {
  auto* entries = dlg->FindItem<XGListControl>(kDevEntries);
  fRecord.fDeviceType = Cut(dlg->GetItemText(kDevType));
  fRecord.fDevice = Cut(SelectedName(dlg->FindItem<XGListControl>(kDevDevices)), 254);
  fRecord.fParam = Cut(SelectedName(dlg->FindItem<XGListControl>(kDevParams)));
  fRecord.fSaveSel = Cut(SelectedName(entries));
  fRecord.fLevel = std::max(0, dlg->GetItemValue(kDevLevel) - 1);
  fRecord.fSortBySubckt = dlg->GetItemValue(kDevSort) != 0;
  fRecord.fVerbose = dlg->GetItemValue(kDevVerbose) != 0;
  fRecord.fUseFileSave = dlg->GetItemValue(kDevUseSave) != 0;
  fRecord.fSaveAllCurrents = dlg->GetItemValue(kDevAllCurrents) != 0;
  if (!fRecord.fUseFileSave) fEdited = ListTexts(entries);
  // If the file's names were in use throughout, fEdited holds nothing and the stored entries
  // become empty.
  fRecord.fEntries = fEdited ? *fEdited : std::vector<std::string>();
}
