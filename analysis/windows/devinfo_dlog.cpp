// The device information dialog.
#include "analysis/windows/devinfo_dlog.h"

#include <algorithm>

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"
#include "input/loaded_circuit.h"
#include "kernel/descriptors.h"

using namespace yaaf;

namespace {

// Items of layout 152.
enum : int32_t {
  kDeviceList = 1, kParamList = 2, kTypePopup = 3, kSortBox = 4, kLevelPopup = 5, kVerbose = 6, kModelRadio = 7,
  kDeviceRadio = 8, kModelName = 9, kMatch = 10, kDescription = 11, kUseMatch = 12, kUpdate = 13, kOK = 100,
};

}  // namespace

// Gives "name = value" when the value can be read and the bare name otherwise, so a parameter
// keeps its line even without a value.
std::string ParamLine(LoadedCircuit* circuit, InstanceRecord* instance, const ParamListEntry& param, bool model) {
  const std::string name = param.name ? param.name : "";
  EngineCircuit* engine = ReadableEngineCircuit(circuit);
  // The present values are the engine's to change while a run goes on.
  if (const TAnalysis* running = RunningAnalysis(); running && running->Circuit() == circuit) engine = nullptr;
  if (!engine || !instance || !param.param) return name;
  std::string value;
  // For a model parameter the value comes from the instance's own model record; either call
  // reports success as 0.
  const int error = model ? format_model_param(engine, instance->model, param.param, value)
                          : format_instance_param(engine, instance, param.param, value);
  return error == 0 ? name + " = " + value : name;
}

// The record is held by reference and the circuit by pointer, so both must outlive the dialog.
// Handle writes the chosen device and parameter into the record as they change, and the other
// settings are stored only by TakeValues on OK.
TDeviceInfoDlog::TDeviceInfoDlog(DevInfo& record, LoadedCircuit* circuit) : fRecord(record), fCircuit(circuit) {}

void TDeviceInfoDlog::Run() {
  (void)XGDialog::RunModalDialog(kDeviceInfoLayout, DialogObjectCallback<TDeviceInfoDlog>, this);
}

void TDeviceInfoDlog::Initialise(XGDialog* dlg) {
  dlg->SetItemValue(kSortBox, fRecord.fSortBySubckt ? 1 : 0);
  dlg->SetItemValue(kVerbose, fRecord.fVerbose ? 1 : 0);
  dlg->SetItemValue(kUseMatch, fRecord.fUseMatch ? 1 : 0);
  dlg->SetItemValue(kModelRadio, fRecord.fModelParams ? 1 : 0);
  dlg->SetItemValue(kDeviceRadio, fRecord.fModelParams ? 0 : 1);
  dlg->SetItemText(kMatch, fRecord.fMatch);
  SetLevelPopup(dlg->FindItem<XGPopControl>(kLevelPopup), fRecord.fLevel);
  // Without a readable circuit the stored settings are still shown, but the type, device and
  // parameter lists are not filled.
  if (!ReadableEngineCircuit(fCircuit)) return;
  fTypes = CircuitDeviceTypes(fCircuit);
  // The type has to be chosen before FillDeviceList, which reads it back from the pop-up.
  FillTypePopup(dlg->FindItem<XGPopControl>(kTypePopup), fTypes, fRecord.fDeviceType);
  FillDeviceList(dlg);
}

InstanceRecord* TDeviceInfoDlog::SelectedInstance(XGDialog* dlg) const {
  return ChosenInstance(dlg->FindItem<XGListControl>(kDeviceList), fDevices);
}

void TDeviceInfoDlog::FillDeviceList(XGDialog* dlg) {
  // Pop-up value 1 is fTypes[0]; an empty pop-up or a value beyond the types leaves the device
  // list as it is.
  const int32_t t = dlg->GetItemValue(kTypePopup) - 1;
  if (!fCircuit || t < 0 || t >= static_cast<int32_t>(fTypes.size())) return;
  const std::string filter = Cut(dlg->GetItemText(kMatch));
  const bool useFilter = dlg->GetItemValue(kUseMatch) != 0;
  // The match text applies only while its box is ticked; a null filter lists every device. The
  // pop-up value less 2 is the level, so "All", value 1, becomes -1.
  fDevices = CircuitDevices(fCircuit, fTypes[static_cast<size_t>(t)].models, useFilter ? filter.c_str() : nullptr,
                            dlg->GetItemValue(kLevelPopup) - 2, dlg->GetItemValue(kSortBox) != 0);
  FillDevices(dlg, kDeviceList, kModelName, fDevices, fRecord.fDevice);
  // The parameters shown belong to the selected device, so they are read again after each refill.
  QueryDeviceParams(dlg);
}

void TDeviceInfoDlog::QueryDeviceParams(XGDialog* dlg) {
  auto* list = dlg->FindItem<XGListControl>(kParamList);
  if (list) list->Clear();
  InstanceRecord* inst = SelectedInstance(dlg);
  if (!fCircuit || !inst) {
    dlg->SetItemText(kDescription, "");
    return;
  }
  const bool model = dlg->GetItemValue(kModelRadio) != 0;
  // Taken before the reload below, to tell at the end whether the list kept its length.
  const size_t before = fParams.size();
  // Devices sharing a model share its parameter list, so it is read again only when the model
  // changes. The model alone is the key: a change of verbosity or of the model/device radios must
  // first reset fCachedModel to null, as Handle does.
  if (inst->model != fCachedModel) {
    fCachedModel = inst->model;
    fParams = DeviceParams(inst->model, model, ReadableMask(dlg->GetItemValue(kVerbose) != 0));
  }
  if (fParams.empty()) return;
  std::vector<std::string> lines;
  // Kept beside the lines because a line may carry " = value", which the remembered bare name
  // would not match. The name gives the index, and the text of that line then makes the selection.
  std::vector<std::string> names;
  for (const ParamListEntry& p : fParams) {
    lines.push_back(ParamLine(fCircuit, inst, p, model));
    names.push_back(p.name ? p.name : "");
  }
  // Lines are chosen by the parameter's name.
  int32_t chosen = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (Cut(names[i]) == Cut(fRecord.fParam)) {
      chosen = static_cast<int32_t>(i);
      break;
    }
  (void)FillAndSelect(list, lines, lines[static_cast<size_t>(chosen)]);
  ShowDescription(dlg);
  // The old scroll position is restored only for a list of the same length with a line other than
  // the first chosen; otherwise it might point at unrelated parameters.
  if (list && chosen > 0 && fScroll >= 0 && fParams.size() == before) list->SetScrollPosition(fScroll);
}

void TDeviceInfoDlog::ShowDescription(XGDialog* dlg) {
  ShowParamDescription(dlg, kParamList, kDescription, fParams);
}

int32_t TDeviceInfoDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t) {
  auto* params = dlg->FindItem<XGListControl>(kParamList);
  switch (code) {
    case kMsgClick:
      switch (item) {
        case kSortBox:
        case kUseMatch: FillDeviceList(dlg); return 0;
        case kVerbose:
          // Verbose changes which parameters are listed, so the cached list must be dropped.
          fCachedModel = nullptr;
          QueryDeviceParams(dlg);
          return 0;
        case kModelRadio:
        case kDeviceRadio: {
          const bool model = item == kModelRadio;
          // The two radios are set as a pair here, and QueryDeviceParams reads kModelRadio, so
          // this must come before that call.
          dlg->SetItemValue(kModelRadio, model ? 1 : 0);
          dlg->SetItemValue(kDeviceRadio, model ? 0 : 1);
          fCachedModel = nullptr;
          QueryDeviceParams(dlg);
          return 0;
        }
        case kUpdate:
          // Ticks the match box first, since FillDeviceList ignores the match text while it is
          // off.
          dlg->SetItemValue(kUseMatch, 1);
          FillDeviceList(dlg);
          return 0;
        case kOK:
          TakeValues(dlg);
          dlg->EndDialog(1);
          return 0;
        default: return -1;
      }
    case kMsgListValue:
      if (item == kDeviceList) {
        // Saved before QueryDeviceParams clears the list, so that it can put the position back for
        // the next device.
        if (params) fScroll = params->GetScrollPosition();
        QueryDeviceParams(dlg);
        fRecord.fDevice = Cut(SelectedName(dlg->FindItem<XGListControl>(kDeviceList)), 254);
        InstanceRecord* inst = SelectedInstance(dlg);
        dlg->SetItemText(kModelName, inst ? instance_model_name(inst) : "");
      } else if (item == kParamList) {
        if (params) fScroll = params->GetScrollPosition();
        const int32_t line = params ? params->GetValue() : -1;
        // The name is taken from fParams and not from the line, whose text may include the value.
        if (line >= 0 && line < static_cast<int32_t>(fParams.size()))
          fRecord.fParam = Cut(fParams[static_cast<size_t>(line)].name ? fParams[static_cast<size_t>(line)].name : "");
        ShowDescription(dlg);
      } else {
        return -1;
      }
      return 0;
    case kMsgPopValue:
      if (item != kTypePopup && item != kLevelPopup) return -1;
      FillDeviceList(dlg);
      return 0;
    // Reported as handled although nothing is done, so a kMsgListSelect does not close the dialog.
    case kMsgListSelect: return 0;
    default: return -1;
  }
}

void TDeviceInfoDlog::TakeValues(XGDialog* dlg) {
  // The type is stored by its text, which FillTypePopup looks up on the next opening, so it does
  // not depend on the position in the pop-up.
  fRecord.fDeviceType = Cut(dlg->GetItemText(kTypePopup));
  fRecord.fDevice = Cut(SelectedName(dlg->FindItem<XGListControl>(kDeviceList)), 254);
  auto* params = dlg->FindItem<XGListControl>(kParamList);
  const int32_t line = params ? params->GetValue() : -1;
  // Without a valid selection the stored parameter becomes empty.
  fRecord.fParam = line >= 0 && line < static_cast<int32_t>(fParams.size()) && fParams[static_cast<size_t>(line)].name
                       ? Cut(fParams[static_cast<size_t>(line)].name)
                       : std::string();
  fRecord.fMatch = Cut(dlg->GetItemText(kMatch));
  // Inverse of SetLevelPopup: value 1 is stored as 0, "All", and value 3 as 2. The lower bound
  // covers a pop-up that returns 0.
  fRecord.fLevel = std::max(0, dlg->GetItemValue(kLevelPopup) - 1);
  fRecord.fSortBySubckt = dlg->GetItemValue(kSortBox) != 0;
  fRecord.fVerbose = dlg->GetItemValue(kVerbose) != 0;
  fRecord.fModelParams = dlg->GetItemValue(kModelRadio) != 0;
  fRecord.fUseMatch = dlg->GetItemValue(kUseMatch) != 0;
}
