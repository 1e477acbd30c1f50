// The device information dialog (layout 152): the devices of a type in the
// analysis's circuit, filtered by subcircuit level and a text they contain,
// and the present value of every readable parameter of one device or of
// its model, straight from the engine. OK keeps the choices in the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/file/subrecords.h"
#include "analysis/windows/device_lists.h"
#include "platform/yaaf/gui/window.h"

struct LoadedCircuit;

inline constexpr int32_t kDeviceInfoLayout = 152;

// The parameter list's line: "name = value" when the engine reports the
// value, else the name alone.
std::string ParamLine(LoadedCircuit* circuit, InstanceRecord* instance, const ParamListEntry& param, bool model);

class TDeviceInfoDlog {
 public:
  TDeviceInfoDlog(DevInfo& record, LoadedCircuit* circuit);
  // Runs layout 152 modally (OK only).
  void Run();

  void Initialise(yaaf::XGDialog* dlg);
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

 private:
  void FillDeviceList(yaaf::XGDialog* dlg);
  void QueryDeviceParams(yaaf::XGDialog* dlg);
  InstanceRecord* SelectedInstance(yaaf::XGDialog* dlg) const;
  void ShowDescription(yaaf::XGDialog* dlg);
  void TakeValues(yaaf::XGDialog* dlg);

  DevInfo& fRecord;
  LoadedCircuit* fCircuit;
  const ModelRecord* fCachedModel = nullptr;
  std::vector<DeviceTypeChoice> fTypes;
  std::vector<DeviceChoice> fDevices;
  std::vector<ParamListEntry> fParams;
  int32_t fScroll = -1;
};
