// What the device and node dialogs (parameter sweep, device information,
// saved device data, saved nodes, node set) list of a circuit: its device
// types as the Type pop-ups show them, the devices of a type, the
// parameters of a device or its model, and its nodes by kind. Also the
// choice of a list line by a remembered name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/listings.h"
#include "platform/yaaf/gui/window.h"

struct LoadedCircuit;
struct ModelRecord;
struct InstanceRecord;

// Names longer than this are cut where the dialogs show or remember them.
inline constexpr size_t kDialogNameMax = 255;

// A device type present in the circuit: "<letter> - <description>" (the
// first letter of its first instance's name) and its model list.
struct DeviceTypeChoice {
  std::string text;
  ModelRecord* models = nullptr;
};
std::vector<DeviceTypeChoice> CircuitDeviceTypes(const LoadedCircuit* circuit);

struct DeviceChoice {
  std::string name;  // cut to kDialogNameMax
  InstanceRecord* instance = nullptr;
};
// The instances of the model list whose names contain filter (null: all),
// at the hierarchy level (-1 all), by subcircuit or in natural order.
std::vector<DeviceChoice> CircuitDevices(const LoadedCircuit* circuit, ModelRecord* models, const char* filter,
                                         int level, bool hierarchical);

// The model (or instance) parameters of the model's device type for the
// mask, in table order.
std::vector<ParamListEntry> DeviceParams(const ModelRecord* model, bool modelParams, int mask);
// Readable, plus the computed ones when verbose.
int ReadableMask(bool verbose);
// Puts into text item textID the description (up to 255 characters) of the
// parameter selected in list listID, or "" without a selection.
void ShowParamDescription(yaaf::XGDialog* dlg, int32_t listID, int32_t textID, const std::vector<ParamListEntry>& params);

// The Type pop-up: the device types' texts, then the extra items; the one
// equal to the stored text is chosen, else the first.
void FillTypePopup(yaaf::XGPopControl* popup, const std::vector<DeviceTypeChoice>& types, const std::string& stored,
                   std::initializer_list<const char*> extras = {});
// The level pop-up filled and set to the stored choice (0 "All").
void SetLevelPopup(yaaf::XGPopControl* popup, int32_t level);
// The instance of the list's chosen line, or null.
InstanceRecord* ChosenInstance(const yaaf::XGListControl* list, const std::vector<DeviceChoice>& devices);
// Fills the list with the devices' names, the stored one chosen (else the
// first); the chosen device's model name goes into text item modelItem.
void FillDevices(yaaf::XGDialog* dlg, int32_t listItem, int32_t modelItem, const std::vector<DeviceChoice>& devices,
                 const std::string& stored, bool last = false);

// Node kinds shown by the node lists.
inline constexpr int32_t kShowAllNames = 0;
inline constexpr int32_t kShowCurrents = 10;
inline constexpr int32_t kShowInternal = 11;
inline constexpr int32_t kShowNodes = 12;
// Whether a node-table name is listed under the kind: currents hold
// "#branch"; internal nodes hold '#' but not "#branch"; nodes hold neither
// '#' nor '@' and are no ground name; kind 0 lists every name.
bool NodeNameOfKind(const std::string& name, int32_t kind);
// Every name of the circuit's node table at the level (-1 all), by
// subcircuit or in natural order.
std::vector<std::string> NodeTableNames(const LoadedCircuit* circuit, int level, bool hierarchical);

// The names every ".param" card of the circuit defines, in card order.
std::vector<std::string> GlobalParamNames(const LoadedCircuit* circuit);

// Fills the list and selects the line equal to name (first kDialogNameMax
// characters; the last such line when last is set), else the first line.
// The chosen line, or -1 for an empty list.
int32_t FillAndSelect(yaaf::XGListControl* list, const std::vector<std::string>& names, const std::string& name,
                      bool last = false);
// Selects the item whose text equals name (first kDialogNameMax characters), else item 1; pop-up values count
// from 1.
void SelectPopupText(yaaf::XGPopControl* popup, const std::string& text);
// Whether the list holds the text (first kDialogNameMax characters compared).
bool ListHolds(const yaaf::XGListControl* list, const std::string& text);
// The texts of every line (selectedOnly: of the selected lines).
std::vector<std::string> ListTexts(const yaaf::XGListControl* list, bool selectedOnly = false);
// Removes the selected lines, last first.
void DeleteSelectedLines(yaaf::XGListControl* list);
std::string Cut(const std::string& text, size_t max = kDialogNameMax);

// The callback of a dialog object with Initialise (dialog start) and Handle
// (every other message), the object being the dialog's user data.
template <typename Dlog>
int32_t DialogObjectCallback(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* self = static_cast<Dlog*>(dlg->GetUserData());
  if (code == yaaf::kMsgDialog && arg == 2) {
    self->Initialise(dlg);
    return 0;
  }
  return self->Handle(dlg, code, item, arg);
}

// The node list the node set and saved nodes dialogs share: the level
// pop-up (5), the sort box (4), the kind radios (10 currents, 11 internal
// nodes, 12 nodes) and list 1 of the circuit's names of the kind.
class NodeChoiceList {
 public:
  enum : int32_t { kList = 1, kSortBox = 4, kLevelPopup = 5, kCurrents = 10, kInternal = 11, kNodes = 12 };
  // Sets the controls (kind 0 reads as nodes) and lists the circuit's names.
  void Initialise(yaaf::XGDialog* dlg, const LoadedCircuit* circuit, int32_t level, bool sort, int32_t kind,
                  const std::string& selected);
  // The sort box, a kind radio, the level pop-up or a choice in the list:
  // true when the message was one of these.
  bool Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item);
  // Reads the circuit's names at the level again and refills the list.
  void Reload(yaaf::XGDialog* dlg);
  void Fill(yaaf::XGDialog* dlg);
  int32_t Kind() const { return fKind; }
  const std::vector<std::string>& Names() const { return fNames; }

 private:
  const LoadedCircuit* fCircuit = nullptr;
  std::vector<std::string> fNames;
  int32_t fKind = kShowNodes;
  std::string fSelected;
};
