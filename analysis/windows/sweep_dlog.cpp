// The parameter sweep dialog and its ".STEP" line.
#include "analysis/windows/sweep_dlog.h"

#include <algorithm>
#include <cctype>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/kind_fields.h"
#include "editor/window_helpers.h"
#include "input/loaded_circuit.h"

using namespace yaaf;

namespace {

// Items of layout 169.
enum : int32_t {
  // Most captions and groups carry the number of their item plus 1000: kStart is 20 and
  // kStartLabel 1020. The captions of the two lists, 23 and 24, do not follow this.
  kDeviceList = 1, kParamList = 2, kTypePopup = 3, kSortBox = 4, kLevelPopup = 5, kCreateExpr = 6,
  kModelRadio = 7, kDeviceRadio = 8, kModelName = 9, kDescription = 11, kStart = 20, kStop = 21, kStep = 22,
  kListLabel = 23, kParamLabel = 24, kSweepTypePopup = 26, kValues = 30, kLevelLabel = 1005,
  kModelGroup = 1009, kDescriptionGroup = 1011, kStartLabel = 1020, kStopLabel = 1021, kStepLabel = 1022,
  kValuesLabel = 1030, kOK = 100, kCancel = 101,
};

// Both arrays are indexed by the zero-based sweep type, so a new type needs an entry at the same
// place in each and a higher kSweepTypeCount. The labels also give the popup its order.
const char* const kSweepLabels[] = {"Linear", "Octave", "Decade", "List", "Bisection"};
const char* const kSweepKeywords[] = {"LIN", "OCT", "DEC", "LIST", "BISECT"};
constexpr int32_t kSweepTypeCount = 5;

}  // namespace

// ---- rules ----

const char* SweepKeyword(int32_t sweepType) {
  // A type outside 0 to 4 yields an empty keyword, never a read past the array.
  return sweepType >= 0 && sweepType < kSweepTypeCount ? kSweepKeywords[sweepType] : "";
}

// Joins the parts without checking them. A linear sweep of parameter "w" of device "M1" from 1 to
// 5 by 1 gives ".STEP LIN M1(w) 1 5 1". With the model flag set, the model's name takes the place
// of "M1".
std::string BuildStepLineText(const StepLineSpec& s) {
  std::string line = ".STEP ";
  line += SweepKeyword(s.sweepType);
  line += ' ';
  switch (s.target) {
    case SweepTarget::kDevice: line += (s.model ? s.modelName : s.device) + "(" + s.param + ") "; break;
    case SweepTarget::kTemperature: line += "TEMP "; break;
    case SweepTarget::kGlobal: line += s.device + " "; break;
  }
  // A list sweep writes just its values, a bisection the range and then the test expression, and
  // the other types just the range.
  if (s.sweepType != kSweepList) line += s.start + " " + s.stop + " " + s.step;
  if (s.sweepType == kSweepList || s.sweepType == kSweepBisection) line += " " + s.values;
  return line;
}

// Decides which fields a sweep type uses and how they are captioned. An empty caption tells
// ShowSweepType to leave the present text alone, which is why a list sweep gives no range
// captions.
SweepTypeFields SweepFieldsFor(int32_t sweepType, bool hasResults) {
  SweepTypeFields f;
  switch (sweepType) {
    case kSweepList:
      f.valuesOn = true;
      f.rangeOn = false;
      f.focusValues = true;
      f.valuesLabel = "List of Values";
      break;
    case kSweepBisection:
      f.valuesOn = true;
      // The expression button needs results from an earlier run; without them the expression can
      // still be typed into the values field.
      f.createExprOn = hasResults;
      f.focusValues = true;
      f.valuesLabel = "Test Expression";
      f.startLabel = "Lower Limit";
      f.stopLabel = "Upper Limit";
      f.stepLabel = "Tolerance";
      break;
    default:
      // The leading spaces are for display; RangeHoldsNumbers strips them before naming a field in
      // an alert.
      f.startLabel = "     Start";
      f.stopLabel = "     Stop";
      f.stepLabel = "     Step";
      break;
  }
  return f;
}

SweepTargetItems SweepItemsFor(SweepTarget target) {
  SweepTargetItems s;
  switch (target) {
    case SweepTarget::kDevice: s.listLabel = "Devices"; break;
    case SweepTarget::kTemperature:
      s.list1 = false;
      s.deviceControls = false;
      break;
    case SweepTarget::kGlobal:
      s.deviceControls = false;
      s.listLabel = "Global Parameters";
      break;
  }
  return s;
}

// The keyword must be given in lower case, because the text is lowered for the search and the
// keyword is not. The first match wins, and an empty keyword changes nothing.
void ReplaceControlLine(std::string& text, const std::string& keyword, const std::string& line) {
  if (keyword.empty()) return;
  std::string lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t at = text.size() < keyword.size() ? std::string::npos : lowered.find(keyword);
  // With no match the line is appended directly, without a line break, so the caller's text must
  // already end where a new line may start.
  if (at == std::string::npos) {
    text += line;
    return;
  }
  // The replacement runs from the match to the line's end and keeps the break. With keyword
  // ".step", "a\n.Step x\nb" becomes "a\n", the new line and "\nb". Lowering works byte by byte,
  // so positions in the lowered copy also fit the original.
  size_t end = text.find_first_of("\r\n", at);
  if (end == std::string::npos) end = text.size();
  text.replace(at, end - at, line);
}

// ---- the dialog ----

TSweepDlog::TSweepDlog(SweepParams& record, LoadedCircuit* circuit, TAnalysis* analysis)
    : fRecord(record), fCircuit(circuit), fAnalysis(analysis) {}

bool TSweepDlog::Run() {
  return XGDialog::RunModalDialog(kSweepLayout, DialogObjectCallback<TSweepDlog>, this) == 1;
}

// The type popup lists the circuit's device types, then temperature, then global parameters. With
// three device types, indexes 0 to 2 are devices, 3 is temperature and 4 is global.
SweepTarget TSweepDlog::TargetOf(int32_t typeIndex) const {
  const auto n = static_cast<int32_t>(fTypes.size());
  if (typeIndex < n) return SweepTarget::kDevice;
  return typeIndex == n ? SweepTarget::kTemperature : SweepTarget::kGlobal;
}

// Loads the record into the items. The order matters: fTypes and the popups must be set before
// ShowSweepType and FillDeviceList, which read the choices back from the dialog.
void TSweepDlog::Initialise(XGDialog* dlg) {
  dlg->SetItemValue(kSortBox, fRecord.fSortBySubckt ? 1 : 0);
  dlg->SetItemValue(kModelRadio, fRecord.fModelParams ? 1 : 0);
  dlg->SetItemValue(kDeviceRadio, fRecord.fModelParams ? 0 : 1);
  dlg->SetItemText(kStart, fRecord.fStart);
  dlg->SetItemText(kStop, fRecord.fStop);
  dlg->SetItemText(kStep, fRecord.fStep);
  dlg->SetItemText(kValues, fRecord.fValues);
  fTypes = CircuitDeviceTypes(fCircuit);
  FillTypePopup(dlg->FindItem<XGPopControl>(kTypePopup), fTypes, fRecord.fTargetType,
                {"Temperature", "Global Parameters"});
  SetLevelPopup(dlg->FindItem<XGPopControl>(kLevelPopup), fRecord.fLevel);
  if (auto* kind = dlg->FindItem<XGPopControl>(kSweepTypePopup)) {
    kind->Clear();
    for (const char* label : kSweepLabels) kind->AppendItem(label);
    // The record counts sweep types from 0 and the popup from 1, so a stored 3 selects entry 4,
    // "List". A stored value out of range falls back to linear.
    const int32_t t = fRecord.fSweepType > 0 && fRecord.fSweepType < kSweepTypeCount ? fRecord.fSweepType : 0;
    kind->SetValue(t + 1);
  }
  ShowSweepType(dlg);
  FillDeviceList(dlg);
}

void TSweepDlog::ShowSweepType(XGDialog* dlg) {
  const SweepTypeFields f = SweepFieldsFor(dlg->GetItemValue(kSweepTypePopup) - 1,
                                           fAnalysis && fAnalysis->GetResults() != nullptr);
  if (!f.valuesLabel.empty()) dlg->SetItemText(kValuesLabel, f.valuesLabel);
  dlg->EnableItem(kValuesLabel, f.valuesOn);
  dlg->EnableItem(kValues, f.valuesOn);
  dlg->EnableItem(kCreateExpr, f.createExprOn);
  const std::pair<int32_t, const std::string*> labels[] = {
      {kStartLabel, &f.startLabel}, {kStopLabel, &f.stopLabel}, {kStepLabel, &f.stepLabel}};
  for (const auto& [id, text] : labels) {
    if (!text->empty()) dlg->SetItemText(id, *text);
    dlg->EnableItem(id, f.rangeOn);
  }
  for (int32_t id : {kStart, kStop, kStep}) dlg->EnableItem(id, f.rangeOn);
  // Focus goes to the field the type needs first: the values for a list or bisection, otherwise
  // the start.
  if (XGView* focus = dlg->FindView(f.focusValues ? kValues : kStart)) focus->Focus();
}

// Rebuilds the left list for the chosen target and hides what that target does not use. Rows and
// fDevices are cleared together because SelectedInstance looks the chosen row up in fDevices.
void TSweepDlog::FillDeviceList(XGDialog* dlg) {
  if (!fCircuit) return;
  auto* list = dlg->FindItem<XGListControl>(kDeviceList);
  if (list) list->Clear();
  fDevices.clear();
  const int32_t t = dlg->GetItemValue(kTypePopup) - 1;
  const SweepTarget target = TargetOf(t);
  const SweepTargetItems shown = SweepItemsFor(target);
  for (int32_t id : {kLevelPopup, kLevelLabel, kSortBox, kModelRadio, kDeviceRadio, kModelGroup, kParamList,
                     kParamLabel, kDescriptionGroup})
    dlg->ShowItem(id, shown.deviceControls);
  dlg->ShowItem(kDeviceList, shown.list1);
  dlg->ShowItem(kListLabel, shown.list1);
  if (!shown.listLabel.empty()) dlg->SetItemText(kListLabel, shown.listLabel);
  if (target == SweepTarget::kGlobal) {
    (void)FillAndSelect(list, GlobalParamNames(fCircuit), fRecord.fTarget);
    return;
  }
  if (target != SweepTarget::kDevice) return;
  // The popup counts from 1 and the level passed on starts at -1, so the first entry gives -1 and
  // the second 0. The record's fLevel uses another base, the popup value less 1.
  const int level = dlg->GetItemValue(kLevelPopup) - 2;
  fDevices = CircuitDevices(fCircuit, fTypes[static_cast<size_t>(t)].models, nullptr, level,
                            dlg->GetItemValue(kSortBox) != 0);
  FillDevices(dlg, kDeviceList, kModelName, fDevices, fRecord.fTarget, true);
  // The parameter list follows the selected device, so it can be filled only once the device rows
  // are in place.
  FillParamList(dlg, false);
}

InstanceRecord* TSweepDlog::SelectedInstance(XGDialog* dlg) const {
  return ChosenInstance(dlg->FindItem<XGListControl>(kDeviceList), fDevices);
}

void TSweepDlog::ShowModelName(XGDialog* dlg) {
  InstanceRecord* inst = SelectedInstance(dlg);
  dlg->SetItemText(kModelName, inst ? instance_model_name(inst) : "");
}

// Shows the parameters of the selected device or its model. The last model and radio choice are
// remembered: moving between two devices of one model reuses fParams and keeps the scroll
// position. With force set they are read again.
void TSweepDlog::FillParamList(XGDialog* dlg, bool force) {
  auto* list = dlg->FindItem<XGListControl>(kParamList);
  InstanceRecord* inst = SelectedInstance(dlg);
  const bool model = dlg->GetItemValue(kModelRadio) != 0;
  const ModelRecord* m = inst ? inst->model : nullptr;
  const bool same = !force && m == fCachedModel && model == fCachedModelParams;
  // The position is saved before the rows are replaced and put back after the new ones are in.
  if (list && same) fScroll = list->GetScrollPosition();
  if (!same) {
    fCachedModel = m;
    fCachedModelParams = model;
    fParams = DeviceParams(m, model, PARAM_SET);
  }
  std::vector<std::string> names;
  for (const ParamListEntry& p : fParams) names.emplace_back(p.name ? p.name : "");
  // The selected row's text is taken before the refill, so a parameter stays chosen by name when
  // the new list also has it. With no selection the record's parameter is tried.
  const std::string keep = list && list->GetValue() >= 0 ? list->GetItemText(list->GetValue()) : fRecord.fParam;
  (void)FillAndSelect(list, names, keep);
  if (same && list && fScroll > 0) list->SetScrollPosition(fScroll);
  ShowDescription(dlg);
}

void TSweepDlog::ShowDescription(XGDialog* dlg) {
  ShowParamDescription(dlg, kParamList, kDescription, fParams);
}

void TSweepDlog::EditTestExpression(XGDialog* dlg) {
  std::string expression = dlg->GetItemText(kValues);
  // The values field changes only when the editor reports success. The text is cut to the same
  // 1023 limit that BuildStepLine applies to the record.
  if (AnalysisHost().EditExpression(fAnalysis, expression, dlg->GetItemValue(kSortBox) != 0,
                                    dlg->GetItemValue(kLevelPopup)))
    dlg->SetItemText(kValues, Cut(expression, 1023));
}

// Returns 0 for a message handled here and -1 for others. Cancel ends the dialog without
// BuildStepLine, so the edits are not copied to the record.
int32_t TSweepDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t) {
  switch (code) {
    case kMsgClick:
      switch (item) {
        case kSortBox: FillDeviceList(dlg); return 0;
        case kModelRadio:
        case kDeviceRadio: {
          const bool model = item == kModelRadio;
          dlg->SetItemValue(kModelRadio, model ? 1 : 0);
          dlg->SetItemValue(kDeviceRadio, model ? 0 : 1);
          // A click on the radio already in force leaves the parameter list, its selection and its
          // scroll position untouched.
          if (model != fCachedModelParams) FillParamList(dlg, true);
          return 0;
        }
        case kCreateExpr: EditTestExpression(dlg); return 0;
        case kOK:
          if (!RangeHoldsNumbers(dlg)) return 0;  // refused by name: the dialog stays
          // The items are read while the dialog is still up, before EndDialog.
          BuildStepLine(dlg);
          dlg->EndDialog(1);
          return 0;
        case kCancel: dlg->EndDialog(0); return 0;
        default: return -1;
      }
    case kMsgPopValue:
      if (item == kSweepTypePopup) ShowSweepType(dlg);
      else if (item == kTypePopup || item == kLevelPopup) FillDeviceList(dlg);
      else return -1;
      return 0;
    case kMsgListValue:
      // The same list shows global parameters for a global sweep. Those rows have no model or
      // device parameters, so a change there is left unhandled.
      if (item == kDeviceList && TargetOf(dlg->GetItemValue(kTypePopup) - 1) == SweepTarget::kDevice) {
        ShowModelName(dlg);
        FillParamList(dlg, false);
      } else if (item == kParamList) {
        ShowDescription(dlg);
      } else {
        return -1;
      }
      return 0;
    case kMsgListSelect: return 0;
    default: return -1;
  }
}

// Checks start, stop and step for the types that use them. A list sweep passes at once, since its
// range fields are disabled and stay out of the line; a bisection's limits and tolerance are
// checked.
bool TSweepDlog::RangeHoldsNumbers(XGDialog* dlg) const {
  const SweepTypeFields f = SweepFieldsFor(dlg->GetItemValue(kSweepTypePopup) - 1,
                                           fAnalysis && fAnalysis->GetResults() != nullptr);
  if (!f.rangeOn) return true;
  // Named as the labels show them, without their indent.
  const auto label = [&](int32_t id) {
    const std::string text = dlg->GetItemText(id);
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? text : text.substr(first);
  };
  return RequireNumberFields({{label(kStartLabel), dlg->GetItemText(kStart)},
                              {label(kStopLabel), dlg->GetItemText(kStop)},
                              {label(kStepLabel), dlg->GetItemText(kStep)}});
}

// Copies the dialog into the record, then builds the line mostly from the stored, cut texts, so
// that a later opening shows the values the line was made from.
void TSweepDlog::BuildStepLine(XGDialog* dlg) {
  StepLineSpec s;
  s.sweepType = std::max(0, dlg->GetItemValue(kSweepTypePopup) - 1);
  const int32_t t = dlg->GetItemValue(kTypePopup) - 1;
  s.target = TargetOf(t);
  fRecord.fTargetType = Cut(dlg->GetItemText(kTypePopup));
  auto* devices = dlg->FindItem<XGListControl>(kDeviceList);
  fRecord.fTarget = Cut(SelectedName(devices), 254);
  // For a temperature or global sweep the stored parameter is left alone, so returning to devices
  // can select it again.
  if (s.target == SweepTarget::kDevice) fRecord.fParam = Cut(SelectedName(dlg->FindItem<XGListControl>(kParamList)));
  fRecord.fStart = Cut(dlg->GetItemText(kStart), 31);
  fRecord.fStop = Cut(dlg->GetItemText(kStop), 31);
  fRecord.fStep = Cut(dlg->GetItemText(kStep), 31);
  fRecord.fValues = Cut(dlg->GetItemText(kValues), 1023);
  // An unset popup would give -1, so the stored level is held at 0 or above.
  fRecord.fLevel = std::max(0, dlg->GetItemValue(kLevelPopup) - 1);
  fRecord.fSortBySubckt = dlg->GetItemValue(kSortBox) != 0;
  fRecord.fModelParams = dlg->GetItemValue(kModelRadio) != 0;
  fRecord.fSweepType = s.sweepType;
  s.model = fRecord.fModelParams;
  s.modelName = dlg->GetItemText(kModelName);
  s.device = fRecord.fTarget;
  // The parameter goes into the line straight from the list, not from the cut copy in the record.
  // Other targets pass an empty one, which BuildStepLineText does not write.
  s.param = s.target == SweepTarget::kDevice ? SelectedName(dlg->FindItem<XGListControl>(kParamList)) : "";
  s.start = fRecord.fStart;
  s.stop = fRecord.fStop;
  s.step = fRecord.fStep;
  s.values = fRecord.fValues;
  fRecord.fStepLine = Cut(BuildStepLineText(s), 1535);
}
