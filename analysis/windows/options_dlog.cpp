// The run options dialog.
#include "analysis/windows/options_dlog.h"

#include <cstdlib>
#include <string>

#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "kernel/simulator.h"
#include "kernel/units_code.h"
#include "platform/yaaf/gui/window.h"

using namespace yaaf;

namespace {

// Edits option values in a modal dialog and hands them to the caller's record on OK. Initialise
// fills the controls, then Handle takes each event: ChangePreset swaps the values on show, edits
// move the preset to Custom through ShowCustom, and OK checks the fields, reads them into fWork
// and copies that to the record. fWork holds the working values while a preset is on show, fShown
// is the preset last shown, and fEdited tells ChangePreset to read the fields before overwriting
// them. The field tables drive checking, showing and reading alike.
constexpr double kZeroCelsius = 273.15;

// Items of layout 155.
enum : int32_t {
  // Handle tests kReltol to kGmin as one range, so ids 7 to 11 must stay together and hold only
  // fields of that group.
  kTemp = 1, kTnom = 2, kGminSteps = 3, kSrcSteps = 4, kMethod = 5, kReltol = 7, kAbstol = 8, kVntol = 9,
  kChgtol = 10, kGmin = 11, kPivtol = 12, kPivrel = 13, kTrtol = 14, kItl1 = 15, kItl2 = 16, kItl4 = 17,
  kDefl = 18, kDefw = 19, kDefad = 20, kDefas = 21, kKeepOp = 22, kMaxOrder = 23, kBypass = 24, kCompact = 25,
  kSinglePrec = 27, kPreset = 28, kOK = 100, kCancel = 101,
};

// The index is the preset number, and the pop-up's value is one more: "Moderate Accuracy" is
// preset 4 and value 5.
const char* const kPresetNames[6] = {"Use Circuit's Options", "Default Options",   "Custom Options",
                                     "Liberal Accuracy",      "Moderate Accuracy", "Conservative Accuracy"};

// The member pointer lets one loop show or read every real option. The units serve only to format
// the value, as ReadNumber drops the units it parses.
struct RealField {
  int32_t item;
  double RunOpts::*value;
  UnitsCode units;
  const char* label;  // as an alert names the field
};
const RealField kRealFields[] = {
    {kReltol, &RunOpts::fReltol, UNITS_NONE, "Relative I, V (RELTOL)"},
    {kAbstol, &RunOpts::fAbstol, UNITS_AMP, "Absolute I (ABSTOL)"},
    {kVntol, &RunOpts::fVntol, UNITS_VOLT, "Absolute V (VNTOL)"},
    {kChgtol, &RunOpts::fChgtol, UNITS_COULOMB, "Absolute Q (CHGTOL)"},
    {kGmin, &RunOpts::fGmin, UNITS_MHO, "Gmin (GMIN)"},
    {kPivtol, &RunOpts::fPivtol, UNITS_NONE, "Absolute Pivot (PIVTOL)"},
    {kPivrel, &RunOpts::fPivrel, UNITS_NONE, "Relative Pivot (PIVREL)"},
    {kTrtol, &RunOpts::fTrtol, UNITS_NONE, "Truncation Error Over Estimate (TRTOL)"},
    {kDefl, &RunOpts::fDefl, UNITS_METER, "Length (DEFL)"},
    {kDefw, &RunOpts::fDefw, UNITS_METER, "Width (DEFW)"},
    {kDefad, &RunOpts::fDefad, UNITS_AREA, "Drain Area (DEFAD)"},
    {kDefas, &RunOpts::fDefas, UNITS_AREA, "Source Area (DEFAS)"},
};

// Whole-number options are shown with std::to_string and read back in base 10, without scale
// suffix or units.
struct IntField {
  int32_t item;
  int32_t RunOpts::*value;
  const char* label;
};
const IntField kIntFields[] = {
    {kGminSteps, &RunOpts::fGminSteps, "Gmin Steps (GMINSTEPS)"}, {kSrcSteps, &RunOpts::fSrcSteps, "Source Steps (SRCSTEPS)"},
    {kItl1, &RunOpts::fItl1, "DC Blind (ITL1)"},                   {kItl2, &RunOpts::fItl2, "DC Predicted (ITL2)"},
    {kItl4, &RunOpts::fItl4, "Per Timepoint (ITL4)"},
};

// Every number field of the dialog holds a number of its kind; at the first
// that does not, an alert names it and the answer is false.
bool FieldsHoldNumbers(XGDialog* dlg) {
  // Checks run in the order temperatures, whole numbers, real numbers, and stop at the first
  // refusal, so one alert is shown at a time.
  if (!RequireNumberFields({{"Nominal temperature (TNOM)", dlg->GetItemText(kTnom)},
                            {"Operating temperature (TEMP)", dlg->GetItemText(kTemp)}}))
    return false;
  for (const IntField& f : kIntFields)
    if (!RequireNumberFields({{f.label, dlg->GetItemText(f.item), NumberRule::kIndex}})) return false;
  for (const RealField& f : kRealFields)
    if (!RequireNumberFields({{f.label, dlg->GetItemText(f.item)}})) return false;
  return true;
}

// Ties a check box to its mask in fOptionBits. ReadFields sets or clears just these bits and keeps
// the others.
struct FlagBox {
  int32_t item;
  uint8_t bit;
};
const FlagBox kFlagBoxes[] = {{kCompact, TASK_TRYTOCOMPACT}, {kKeepOp, TASK_KEEPOPINFO}, {kSinglePrec, TASK_SINGLEPRECISION}};

std::string Format(double value, UnitsCode units) { return format_number(value, units, gDisplayPrecision.load()); }

// The number in the text (scale suffix and units word allowed); false when
// there is none, and the value is then left as it was.
bool ReadNumber(const std::string& text, double& value) {
  const char* cursor = text.c_str();
  UnitsCode units;
  const double* v = parse_number_with_units(&cursor, &units);
  if (!v) return false;
  value = *v;
  return true;
}

int32_t Callback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  // The user data is the TOptionsDlog that Run passed to RunModalDialog.
  auto* self = static_cast<TOptionsDlog*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    self->Initialise(dlg);
    return 0;
  }
  return self->Handle(dlg, code, item);
}

}  // namespace

TOptionsDlog::TOptionsDlog(RunOpts& record, LoadedCircuit* circuit)
    : fRecord(record), fCopy(record), fCircuit(circuit) {
  // A record not yet valid starts from the circuit's values if there are any, while a valid one
  // keeps its own.
  if (!fCopy.fValid) {
    fCopy.fValid = true;
    fWork = fCircuit && fCircuit->default_task ? CircuitValues() : fCopy;
  } else {
    fWork = fCopy;
  }
}

RunOpts TOptionsDlog::CircuitValues() const {
  // Starting from fWork means that a field which the copy does not set keeps its working value.
  // Without a circuit or default task the result is simply fWork.
  RunOpts o = fWork;
  if (fCircuit && fCircuit->default_task) CopyTaskToRunOpts(*fCircuit->default_task, o);
  return o;
}

// Only EndDialog(1), called on OK after the record is written, makes this true.
bool TOptionsDlog::Run() { return XGDialog::RunModalDialog(kOptionsLayout, Callback, this) == 1; }

void TOptionsDlog::Initialise(XGDialog* dlg) {
  if (auto* method = dlg->FindItem<XGPopControl>(kMethod)) {
    method->Clear();
    method->AppendItem("Trapezoidal");
    method->AppendItem("Gear");
  }
  if (auto* preset = dlg->FindItem<XGPopControl>(kPreset)) {
    preset->Clear();
    for (const char* name : kPresetNames) preset->AppendItem(name);
  }
  fShown = fCopy.fPreset;
  fShowingCircuit = fShown == kRunOptsCircuit;
  dlg->SetItemValue(kPreset, fShown + 1);
  // The circuit's values are taken afresh rather than from the saved copy, which serves when there
  // is no circuit or default task.
  ShowValues(dlg, fShown == kRunOptsCircuit && fCircuit && fCircuit->default_task ? CircuitValues() : fCopy);
}

void TOptionsDlog::FillOrderPopup(XGDialog* dlg, int32_t method, int32_t order) {
  auto* pop = dlg->FindItem<XGPopControl>(kMaxOrder);
  if (!pop) return;
  pop->Clear();
  // Method 2 (Gear) offers orders 1 to 6, any other method 1 and 2. An order of 5 shown with
  // Trapezoidal is cut to 2. As the items start at 1, the pop-up's value is the order itself, and
  // ReadFields takes it unchanged.
  const int32_t highest = method == 2 ? 6 : 2;
  for (int32_t i = 1; i <= highest; ++i) pop->AppendItem(std::to_string(i));
  if (order > highest) order = highest;
  if (order < 1) order = 1;
  pop->SetValue(order);
}

void TOptionsDlog::ShowValues(XGDialog* dlg, const RunOpts& v) {
  for (const FlagBox& b : kFlagBoxes) dlg->SetItemValue(b.item, (v.fOptionBits & b.bit) ? 1 : 0);
  dlg->SetItemValue(kBypass, v.fBypass ? 1 : 0);
  // Kelvin becomes Celsius for display: 300.15 is shown as 27, and ReadFields adds the 273.15
  // back.
  dlg->SetItemText(kTnom, Format(v.fNominalTemperature - kZeroCelsius, UNITS_CELSIUS));
  dlg->SetItemText(kTemp, Format(v.fTemperature - kZeroCelsius, UNITS_CELSIUS));
  for (const IntField& f : kIntFields) dlg->SetItemText(f.item, std::to_string(v.*f.value));
  for (const RealField& f : kRealFields) dlg->SetItemText(f.item, Format(v.*f.value, f.units));
  dlg->SetItemValue(kMethod, v.fMethod == 2 ? 2 : 1);
  FillOrderPopup(dlg, v.fMethod, v.fMaxOrder);
}

// A text without a number leaves its member of v as it was, so v must hold usable values on entry.
void TOptionsDlog::ReadFields(XGDialog* dlg, RunOpts& v) const {
  for (const FlagBox& b : kFlagBoxes) {
    if (dlg->GetItemValue(b.item)) v.fOptionBits |= b.bit;
    else v.fOptionBits &= static_cast<uint8_t>(~b.bit);
  }
  v.fBypass = dlg->GetItemValue(kBypass) ? 1 : 0;
  double celsius;
  if (ReadNumber(dlg->GetItemText(kTnom), celsius)) v.fNominalTemperature = celsius + kZeroCelsius;
  if (ReadNumber(dlg->GetItemText(kTemp), celsius)) v.fTemperature = celsius + kZeroCelsius;
  for (const IntField& f : kIntFields) {
    const std::string text = dlg->GetItemText(f.item);
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the start of the text if it finds no digits, and the old value is then
    // kept.
    if (end != text.c_str()) v.*f.value = static_cast<int32_t>(n);
  }
  for (const RealField& f : kRealFields) {
    double x;
    if (ReadNumber(dlg->GetItemText(f.item), x)) v.*f.value = x;
  }
  v.fMethod = dlg->GetItemValue(kMethod) == 2 ? 2 : 1;
  v.fMaxOrder = dlg->GetItemValue(kMaxOrder);
}

void TOptionsDlog::ShowCustom(XGDialog* dlg, bool edited) {
  // Only the preset's name changes. The fields keep their contents, so custom editing goes on from
  // the values on show.
  if (dlg->GetItemValue(kPreset) != kRunOptsCustom + 1) {
    dlg->SetItemValue(kPreset, kRunOptsCustom + 1);
    fShown = kRunOptsCustom;
    if (edited) fEdited = true;
  }
}

void TOptionsDlog::ChangePreset(XGDialog* dlg, int32_t preset) {
  if (preset == fShown) return;
  // Edits must be read into fWork before ShowValues below overwrites the fields. They also end the
  // use of the circuit's values as the base.
  if (fEdited) {
    ReadFields(dlg, fWork);
    fShowingCircuit = false;
  }
  const bool fromCircuit = (fShowingCircuit || preset == kRunOptsCircuit) && fCircuit && fCircuit->default_task;
  // The base for an accuracy preset. fShowingCircuit survives a change from one accuracy preset to
  // another, so going from preset 0 to 3 and then to 5 applies both to the circuit's values.
  RunOpts base = fromCircuit ? CircuitValues() : fWork;
  switch (preset) {
    case kRunOptsCircuit:
      // Custom values not yet read are kept before the circuit's are shown.
      if (fShown == kRunOptsCustom && !fEdited) ReadFields(dlg, fWork);
      fShowingCircuit = true;
      ShowValues(dlg, fromCircuit ? CircuitValues() : fWork);
      break;
    case kRunOptsDefault: ShowValues(dlg, DefaultRunOpts()); break;
    case kRunOptsCustom:
      fShowingCircuit = false;
      ShowValues(dlg, fWork);
      break;
    default:
      // Only the local copy is changed, so the preset's values do not enter fWork until the fields
      // are read.
      ApplyAccuracyPreset(base, preset);
      ShowValues(dlg, base);
      break;
  }
  fEdited = false;
  // Set last, because the switch above still needs the preset that was on show before.
  fShown = preset;
}

int32_t TOptionsDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item) {
  if (code == kMsgPopValue) {
    if (item == kPreset) {
      ChangePreset(dlg, dlg->GetItemValue(kPreset) - 1);
      return 0;
    }
    if (item == kMethod) {
      ShowCustom(dlg, true);
      // The chosen order is read before the list is cleared and kept if the new method allows it:
      // Gear with order 2 stays at 2 under Trapezoidal, order 5 drops to 2.
      FillOrderPopup(dlg, dlg->GetItemValue(kMethod) == 2 ? 2 : 1, dlg->GetItemValue(kMaxOrder));
      return 0;
    }
    if (item == kMaxOrder) {
      ShowCustom(dlg, true);
      return 0;
    }
    return -1;
  }
  if (code == kMsgKeyChange) {
    // Editing one of these moves any other preset to Custom. The remaining fields do so only from
    // presets 0 and 1: a new TNOM under preset 4 leaves the preset at 4, but fEdited is set all
    // the same.
    const bool presetField = item == kGminSteps || item == kMethod || (item >= kReltol && item <= kGmin) ||
                             item == kMaxOrder || item == kBypass;
    if (presetField) {
      if (fShown != kRunOptsCustom) ShowCustom(dlg, true);
    } else if (fShown == kRunOptsCircuit || fShown == kRunOptsDefault) {
      ShowCustom(dlg, true);
    }
    fEdited = true;
    return -1;
  }
  if (code != kMsgClick) return -1;
  switch (item) {
    case kBypass:
      // The box has flipped itself; the preset moves to Custom first.
      ShowCustom(dlg, false);
      return 0;
    case kKeepOp:
    case kCompact:
    case kSinglePrec:
      // These flags leave the default and accuracy presets as they are. Only the circuit's preset
      // gives way to Custom.
      if (fShown == kRunOptsCircuit) ShowCustom(dlg, false);
      return 0;
    case kOK: {
      // A field that is not a number keeps the dialog open, nothing taken.
      if (dlg->GetItemValue(kPreset) - 1 != kRunOptsCircuit && !FieldsHoldNumbers(dlg)) return 0;
      fCopy.fPreset = static_cast<int16_t>(dlg->GetItemValue(kPreset) - 1);
      // Under the circuit's preset fWork keeps the working values it had and only its preset
      // number changes.
      if (fCopy.fPreset != kRunOptsCircuit) ReadFields(dlg, fWork);
      const int16_t preset = fCopy.fPreset;
      fWork.fPreset = preset;
      fWork.fValid = true;
      fCopy = fWork;
      // The record is written before EndDialog, so it is complete when Run returns true.
      fRecord = fCopy;
      dlg->EndDialog(1);
      return 0;
    }
    case kCancel: dlg->EndDialog(0); return 0;
    default: return -1;
  }
}
