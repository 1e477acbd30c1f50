// The parameter sweep dialog (layout 169): the sweep type with its range or
// list of values, and the quantity swept (a device or model parameter, the
// circuit temperature or a global ".param" parameter). OK builds the
// ".STEP" line the window puts into its extra netlist lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/file/subrecords.h"
#include "analysis/windows/device_lists.h"
#include "platform/yaaf/gui/window.h"

class TAnalysis;
struct LoadedCircuit;

inline constexpr int32_t kSweepLayout = 169;

// What the Type pop-up's choice stands for.
enum class SweepTarget { kDevice, kTemperature, kGlobal };

// The texts a ".STEP" line is built from.
struct StepLineSpec {
  int32_t sweepType = kSweepLinear;
  SweepTarget target = SweepTarget::kDevice;
  bool model = false;      // the model's parameter (else the device's)
  std::string modelName;   // the selected device's model
  std::string device;      // the selected device, or the global parameter
  std::string param;       // the selected parameter
  std::string start, stop, step;
  std::string values;      // list of values or test expression
};
// ".STEP <keyword> <target> <start> <stop> <step>" (no range for a list),
// then " <values>" for a list or a bisection. The target is "model(param) "
// or "device(param) ", "TEMP " or "<global> ".
std::string BuildStepLineText(const StepLineSpec& spec);
// The keyword of a sweep type: LIN, OCT, DEC, LIST, BISECT ("" outside).
const char* SweepKeyword(int32_t sweepType);

// The state of the range and list fields for a sweep type.
struct SweepTypeFields {
  bool valuesOn = false;      // field 30 and its label
  bool createExprOn = false;  // "Create Expr"
  bool rangeOn = true;        // start, stop, step and their labels
  bool focusValues = false;   // focus to field 30, else to the start field
  std::string valuesLabel;    // "" leaves the label's text
  std::string startLabel, stopLabel, stepLabel;  // "" leaves the texts
};
SweepTypeFields SweepFieldsFor(int32_t sweepType, bool hasResults);

// Which parts of the target group are shown for a target.
struct SweepTargetItems {
  bool list1 = true;           // list 1 and label 23
  bool deviceControls = true;  // level, sort, radios, model name, parameters, description
  std::string listLabel;       // label 23: "Devices" or "Global Parameters" ("" for temperature)
};
SweepTargetItems SweepItemsFor(SweepTarget target);

// Puts line in place of the first line of text holding keyword (lower
// case; compared with the text lowered): from the match to the end of that
// line. Without a match the line is appended, with no line break added. An
// empty keyword changes nothing.
void ReplaceControlLine(std::string& text, const std::string& keyword, const std::string& line);

class TSweepDlog {
 public:
  TSweepDlog(SweepParams& record, LoadedCircuit* circuit, TAnalysis* analysis);
  // Runs layout 169 modally: true on OK (the record then holds the line).
  bool Run();

  void Initialise(yaaf::XGDialog* dlg);
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);
  // Reads the dialog into the record and builds its ".STEP" line.
  // The start, stop and step in use hold numbers; else an alert names the
  // first that does not.
  bool RangeHoldsNumbers(yaaf::XGDialog* dlg) const;
  void BuildStepLine(yaaf::XGDialog* dlg);

 private:
  void ShowSweepType(yaaf::XGDialog* dlg);
  void FillDeviceList(yaaf::XGDialog* dlg);
  void FillParamList(yaaf::XGDialog* dlg, bool force);
  void ShowModelName(yaaf::XGDialog* dlg);
  void ShowDescription(yaaf::XGDialog* dlg);
  SweepTarget TargetOf(int32_t typeIndex) const;
  InstanceRecord* SelectedInstance(yaaf::XGDialog* dlg) const;
  void EditTestExpression(yaaf::XGDialog* dlg);

  SweepParams& fRecord;
  LoadedCircuit* fCircuit;
  TAnalysis* fAnalysis;
  std::vector<DeviceTypeChoice> fTypes;
  std::vector<DeviceChoice> fDevices;
  const ModelRecord* fCachedModel = nullptr;
  bool fCachedModelParams = false;
  std::vector<ParamListEntry> fParams;
  int32_t fScroll = 0;
};
