// The saved nodes dialog (layout 153) and the saved device data dialog
// (layout 154): which node voltages, branch currents and device parameters
// ("@device[parameter]") a run keeps, either the circuit file's ".save"
// cards or lists built here, and whether every device current is kept.
// While one is up, Sketchon+ adds a name with 'AGph'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/file/subrecords.h"
#include "analysis/windows/device_lists.h"
#include "platform/yaaf/gui/window.h"

struct LoadedCircuit;

inline constexpr int32_t kSaveNodesLayout = 153;
inline constexpr int32_t kSaveDevParamsLayout = 154;

// The circuit's ".save" names, in card order.
std::vector<std::string> CircuitSaveNames(const LoadedCircuit* circuit);

class TSaveNodeDlog {
 public:
  TSaveNodeDlog(SaveNodes& record, LoadedCircuit* circuit);
  // True on OK (the record then holds the dialog).
  bool Run();

  void Initialise(yaaf::XGDialog* dlg);
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

 private:
  void FillChosen(yaaf::XGDialog* dlg);
  void AddToChosen(yaaf::XGDialog* dlg, bool all);
  void Untick(yaaf::XGDialog* dlg);
  void TakeValues(yaaf::XGDialog* dlg);

  SaveNodes& fRecord;
  LoadedCircuit* fCircuit;
  std::string fSel2;
  NodeChoiceList fNodes;
  std::optional<std::vector<std::string>> fEdited;
};

class TDeviceParamsDlog {
 public:
  TDeviceParamsDlog(SaveDevParams& record, LoadedCircuit* circuit);
  bool Run();

  void Initialise(yaaf::XGDialog* dlg);
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);
  // A link request: the "@device[param]" text is added when the circuit
  // knows the device and the parameter is readable (or there is no circuit).
  void ParseDeviceParamRef(yaaf::XGDialog* dlg, const std::string& text);

 private:
  void FillDeviceList(yaaf::XGDialog* dlg);
  void FillParameterList(yaaf::XGDialog* dlg);
  void FillEntries(yaaf::XGDialog* dlg);
  void AddEntries(yaaf::XGDialog* dlg);
  InstanceRecord* SelectedInstance(yaaf::XGDialog* dlg) const;
  void TakeValues(yaaf::XGDialog* dlg);

  SaveDevParams& fRecord;
  LoadedCircuit* fCircuit;
  std::string fDevice, fParam, fEntry;
  std::vector<DeviceTypeChoice> fTypes;
  std::vector<DeviceChoice> fDevices;
  std::vector<ParamListEntry> fParams;
  std::optional<std::vector<std::string>> fEdited;
};
