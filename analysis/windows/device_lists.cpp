// Circuit listings for the device and node dialogs.
#include "analysis/windows/device_lists.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"
#include "analysis/windows/op_analysis.h"
#include "input/deck.h"
#include "input/loaded_circuit.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"

using namespace yaaf;

// Copies a circuit's device types, devices, parameters and node names into vectors, and fills
// dialog lists and pop-ups from them. The kernel's listing calls hand back an array that is copied
// and then freed here, while the model and instance pointers go on referring to the circuit's own
// records. A list line and its vector entry share an index, which is how ChosenInstance gets from
// a selected line to a device, so the vector must not be reordered after the list is filled.
// Remembered texts are compared after cutting both sides to the same length, so a name that was
// stored cut still finds its line. NodeChoiceList keeps the names read by Reload and lets Fill
// filter them by kind.
std::string Cut(const std::string& text, size_t max) { return text.size() > max ? text.substr(0, max) : text; }

namespace {

// Returns a strict "less", as std::stable_sort requires; names that compare equal keep the order
// in which the circuit listed them.
bool LessByOrder(const std::string& a, const std::string& b, bool hierarchical) {
  return hierarchical ? CompareHierarchical(a.c_str(), b.c_str()) < 0 : CompareNaturalNames(a.c_str(), b.c_str()) < 0;
}

}  // namespace

std::vector<DeviceTypeChoice> CircuitDeviceTypes(const LoadedCircuit* circuit) {
  std::vector<DeviceTypeChoice> types;
  const EngineCircuit* engine = ReadableEngineCircuit(circuit);
  // Without a readable engine circuit the result is empty, which the dialogs show as an empty
  // pop-up.
  if (!engine) return types;
  NamedObject* array = nullptr;
  const int n = INPlistDeviceTypes(engine->models, &array);
  for (int i = 0; i < n && array; ++i) {
    auto* models = static_cast<ModelRecord*>(array[i].object);
    const char* first = array[i].name ? array[i].name : "";
    // A type whose first instance has no name, or an empty one, shows '?'; a first instance "m1"
    // gives "m - " and the description.
    std::string text(1, first[0] ? first[0] : '?');
    text += " - ";
    text += model_type_description(models);
    types.push_back({text, models});
  }
  // Only the array is released; the texts are copies, and the ModelRecord pointers belong to the
  // circuit.
  checked_free(array);
  return types;
}

std::vector<DeviceChoice> CircuitDevices(const LoadedCircuit* circuit, ModelRecord* models, const char* filter,
                                         int level, bool hierarchical) {
  std::vector<DeviceChoice> devices;
  const EngineCircuit* engine = ReadableEngineCircuit(circuit);
  if (!engine || !models) return devices;
  NamedObject* array = nullptr;
  const int n = INPlistInstances(engine->models, &array, models, filter, level);
  for (int i = 0; i < n && array; ++i)
    if (array[i].name) devices.push_back({Cut(array[i].name), static_cast<InstanceRecord*>(array[i].object)});
  checked_free(array);
  // Whole records are sorted, so each name stays with its instance.
  std::stable_sort(devices.begin(), devices.end(), [hierarchical](const DeviceChoice& a, const DeviceChoice& b) {
    return LessByOrder(a.name, b.name, hierarchical);
  });
  return devices;
}

std::vector<ParamListEntry> DeviceParams(const ModelRecord* model, bool modelParams, int mask) {
  std::vector<ParamListEntry> params;
  if (!model) return params;
  ParamListEntry* array = nullptr;
  const int n = modelParams ? list_model_params(&array, model, mask, 0) : list_instance_params(&array, model, mask, 0);
  // Entries keep the table's order, because callers use a list line as an index into this vector.
  for (int i = 0; i < n && array; ++i) params.push_back(array[i]);
  checked_free(array);
  return params;
}

void FillTypePopup(XGPopControl* popup, const std::vector<DeviceTypeChoice>& types, const std::string& stored,
                   std::initializer_list<const char*> extras) {
  if (!popup) return;
  popup->Clear();
  for (const DeviceTypeChoice& t : types) popup->AppendItem(t.text);
  for (const char* extra : extras) popup->AppendItem(extra);
  // Selection comes after the extras are appended, so a stored text may match one of them too.
  SelectPopupText(popup, stored);
}

void SetLevelPopup(XGPopControl* popup, int32_t level) {
  if (!popup) return;
  FillLevelPopup(popup);
  // The stored choice 0 to 9 becomes pop-up value 1 to 10, and anything outside is clamped: 12
  // selects value 10, and -3 selects value 1. Dialogs subtract 2 from that value for the listing
  // calls, so value 1 gives -1, all levels, and value 2 gives level 0.
  popup->SetValue(std::clamp(level, 0, 9) + 1);
}

InstanceRecord* ChosenInstance(const XGListControl* list, const std::vector<DeviceChoice>& devices) {
  const int32_t line = list ? list->GetValue() : -1;
  // No selection gives a negative line; the upper bound covers a list that holds more lines than
  // the vector.
  if (line < 0 || line >= static_cast<int32_t>(devices.size())) return nullptr;
  return devices[static_cast<size_t>(line)].instance;
}

void FillDevices(XGDialog* dlg, int32_t listItem, int32_t modelItem, const std::vector<DeviceChoice>& devices,
                 const std::string& stored, bool last) {
  auto* list = dlg->FindItem<XGListControl>(listItem);
  std::vector<std::string> names;
  for (const DeviceChoice& d : devices) names.push_back(d.name);
  (void)FillAndSelect(list, names, stored, last);
  // Read after FillAndSelect has set the line, so the model name belongs to the device now chosen.
  // An empty or absent list clears the text.
  InstanceRecord* inst = ChosenInstance(list, devices);
  dlg->SetItemText(modelItem, inst ? instance_model_name(inst) : "");
}

int ReadableMask(bool verbose) { return PARAM_ASK | (verbose ? PARAM_COMPUTED : 0); }

void ShowParamDescription(XGDialog* dlg, int32_t listID, int32_t textID, const std::vector<ParamListEntry>& params) {
  auto* list = dlg->FindItem<XGListControl>(listID);
  const int32_t line = list ? list->GetValue() : -1;
  // The range is tested before the entry is touched, and an entry without a descriptor counts as
  // having no description.
  const bool valid = line >= 0 && line < static_cast<int32_t>(params.size()) && params[static_cast<size_t>(line)].param;
  dlg->SetItemText(textID, valid ? NameText(params[static_cast<size_t>(line)].param->description, 255) : "");
}

// Branch names contain '#' as well, so the internal kind has to exclude them: "v1#branch" is a
// current, "q1#base" an internal node and "out" a plain node. Kinds other than the named ones fall
// to the plain node test.
bool NodeNameOfKind(const std::string& name, int32_t kind) {
  const bool branch = name.find("#branch") != std::string::npos;
  const bool hash = name.find('#') != std::string::npos;
  switch (kind) {
    case kShowCurrents: return branch;
    case kShowInternal: return hash && !branch;
    case kShowAllNames: return true;
    default: return !hash && name.find('@') == std::string::npos && !INPisGroundName(name.c_str());
  }
}

std::vector<std::string> NodeTableNames(const LoadedCircuit* circuit, int level, bool hierarchical) {
  std::vector<std::string> names;
  if (!circuit || !circuit->symbol_table) return names;
  NamedObject* array = nullptr;
  // Nodes come from the symbol table, so unlike the device listings this does not need the engine
  // circuit.
  const int n = INPlistNodes(circuit->symbol_table, &array, level);
  for (int i = 0; i < n && array; ++i)
    if (array[i].name) names.emplace_back(array[i].name);
  checked_free(array);
  std::stable_sort(names.begin(), names.end(),
                   [hierarchical](const std::string& a, const std::string& b) { return LessByOrder(a, b, hierarchical); });
  return names;
}

std::vector<std::string> GlobalParamNames(const LoadedCircuit* circuit) {
  std::vector<std::string> names;
  if (!circuit) return names;
  // The sorted deck is preferred, and the expanded one serves only when there is no sorted deck.
  const DeckLine* deck = circuit->sorted_deck ? circuit->sorted_deck : circuit->expanded_deck;
  for (const DeckLine* card = deck; card; card = card->next) {
    const char* t = card->text;
    if (!t) continue;
    while (*t == ' ' || *t == '\t') ++t;
    // Six matching characters guarantee that t[6] exists, if only as the terminator. Testing it
    // rejects longer words such as ".params", and the match ignores case.
    if (strncasecmp(t, ".param", 6) != 0 || std::isalnum(static_cast<unsigned char>(t[6]))) continue;
    // Each assignment "name = value": the words followed by a single '='.
    const std::string text(t + 6);
    // Counts open brackets so that words inside an expression are passed over: "a=1 b={c==2}"
    // yields a and b but not c. The count never drops below zero, so a stray closing bracket does
    // not hide later names.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '(' || c == '{') ++depth;
      else if ((c == ')' || c == '}') && depth > 0) --depth;
      if (depth != 0 || !(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) continue;
      // A word may start only where the character before it is not part of one; the 'k' in "1k" is
      // therefore no name.
      if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) continue;
      size_t end = i;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      size_t eq = end;
      while (eq < text.size() && (text[eq] == ' ' || text[eq] == '\t')) ++eq;
      // A second '=' marks a comparison, not an assignment. A word followed by '(' fails here too,
      // so "f(x)=..." does not list f. A name assigned twice is listed twice.
      if (eq < text.size() && text[eq] == '=' && (eq + 1 >= text.size() || text[eq + 1] != '='))
        names.push_back(text.substr(i, end - i));
      // The loop's ++i then lands on the first character after the word, so a bracket there is
      // still counted.
      i = end - 1;
    }
  }
  return names;
}

int32_t FillAndSelect(XGListControl* list, const std::vector<std::string>& names, const std::string& name, bool last) {
  if (!list) return -1;
  // Drawing is held off while the lines are replaced, and it is resumed before the early return
  // for an empty list.
  list->SuspendDrawing(true);
  list->Clear();
  int32_t chosen = -1;
  const std::string key = Cut(name);
  for (size_t i = 0; i < names.size(); ++i) {
    list->InsertItem(names[i]);
    // The first match wins unless last is set, when each later match replaces it: for a, b, a and
    // the name "a" the line is 0, or 2 with last.
    if (Cut(names[i]) == key && (chosen < 0 || last)) chosen = static_cast<int32_t>(i);
  }
  list->SuspendDrawing(false);
  if (names.empty()) return -1;
  if (chosen < 0) chosen = 0;
  list->SetValue(chosen);
  return chosen;
}

void SelectPopupText(XGPopControl* popup, const std::string& text) {
  if (!popup) return;
  const std::string key = Cut(text);
  // Pop-up items count from 1 and list lines from 0, so this loop includes GetCount itself.
  for (int32_t i = 1; i <= popup->GetCount(); ++i) {
    if (Cut(popup->GetItemText(i)) == key) {
      popup->SetValue(i);
      return;
    }
  }
  if (popup->GetCount() > 0) popup->SetValue(1);
}

bool ListHolds(const XGListControl* list, const std::string& text) {
  if (!list) return false;
  // Both sides are cut, so two texts that agree in their first 255 characters count as the same.
  const std::string key = Cut(text);
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (Cut(list->GetItemText(i)) == key) return true;
  return false;
}

std::vector<std::string> ListTexts(const XGListControl* list, bool selectedOnly) {
  std::vector<std::string> texts;
  if (!list) return texts;
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (!selectedOnly || list->IsSelected(i)) texts.push_back(list->GetItemText(i));
  return texts;
}

void DeleteSelectedLines(XGListControl* list) {
  if (!list) return;
  const std::vector<int32_t> selection = list->GetSelection();
  for (auto it = selection.rbegin(); it != selection.rend(); ++it) list->RemoveItem(*it);
}

// ---- the node list of the node dialogs ----

void NodeChoiceList::Initialise(XGDialog* dlg, const LoadedCircuit* circuit, int32_t level, bool sort, int32_t kind,
                                const std::string& selected) {
  fCircuit = circuit;
  fSelected = selected;
  // There is no radio button for "all names", so that kind is turned into plain nodes before the
  // radios are set.
  fKind = kind == kShowAllNames ? kShowNodes : kind;
  dlg->SetItemValue(kSortBox, sort ? 1 : 0);
  ChooseRadio(dlg, kCurrents, kNodes, fKind);
  SetLevelPopup(dlg->FindItem<XGPopControl>(kLevelPopup), level);
  // Reload reads level and sort order back from the controls, so they must have been set first.
  if (circuit) Reload(dlg);
}

void NodeChoiceList::Reload(XGDialog* dlg) {
  fNames = NodeTableNames(fCircuit, dlg->GetItemValue(kLevelPopup) - 2, dlg->GetItemValue(kSortBox) != 0);
  Fill(dlg);
}

void NodeChoiceList::Fill(XGDialog* dlg) {
  std::vector<std::string> shown;
  for (const std::string& n : fNames)
    if (NodeNameOfKind(n, fKind)) shown.push_back(n);
  (void)FillAndSelect(dlg->FindItem<XGListControl>(kList), shown, fSelected);
}

bool NodeChoiceList::Handle(XGDialog* dlg, uint32_t code, int32_t item) {
  if (code == kMsgPopValue && item == kLevelPopup) {
    Reload(dlg);
    return true;
  }
  if (code == kMsgListValue && item == kList) {
    // Remembered so that a later refill, after a change of level or order, can select the same
    // name again.
    fSelected = SelectedName(dlg->FindItem<XGListControl>(kList));
    return true;
  }
  if (code != kMsgClick) return false;
  if (item == kSortBox) {
    Reload(dlg);
    return true;
  }
  // Relies on the three kind radios having consecutive ids, 10 to 12.
  if (item < kCurrents || item > kNodes) return false;
  ChooseRadio(dlg, kCurrents, kNodes, item);
  // Only the filter changes with the kind, so the names already read are reused; a click on the
  // active radio does not refill the list.
  if (fKind != item) {
    fKind = item;
    Fill(dlg);
  }
  return true;
}
