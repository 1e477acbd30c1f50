// What the device and node dialogs (parameter sweep, device information,
// saved device data, saved nodes, node set) list of a circuit: its device
// types as the Type pop-ups show them, the devices of a type, the
// parameters of a device or its model, and its nodes by kind. Also the
// choice of a list line by a remembered name.
#pragma once

#include <cstdint>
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
