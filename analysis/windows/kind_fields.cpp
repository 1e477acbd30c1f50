// Control lines, sweep fields, numeric fields and picker names of the
// analysis kinds.
#include "analysis/windows/kind_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/file/file_items.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/device_lists.h"
#include "analysis/windows/op_analysis.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

// ---- control lines ----

std::string SpacingWord(const SweepSpec& s) {
  // The first flag set wins, and with none set the spacing is by decade. The trailing space is
  // part of the word because SweepWords joins the point count directly to it.
  if (s.decade) return "dec ";
  if (s.octave) return "oct ";
  if (s.linear) return "lin ";
  return "dec ";
}

// Points come before start and stop: by decade with 10, 1 and 1meg this gives "dec 10 1 1meg". The
// texts go in as typed, so they should be checked beforehand, for example with CheckSweepNumbers.
std::string SweepWords(const SweepSpec& s) { return SpacingWord(s) + s.points + " " + s.start + " " + s.stop; }

std::string AcControlLine(const SweepSpec& s) { return ".ac " + SweepWords(s); }

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
  // through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string DcControlLine(const DcSpec& s) {
  // Without a first source there is no line at all, and the caller gets an empty string. A blank
  // second source simply ends the line: V1 from 0 to 5 by 0.1 gives ".dc v1 0 5 0.1".
  if (!HasNonBlankBytes(s.source[0])) return {};
  std::string line = ".dc";
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && !HasNonBlankBytes(s.source[1])) break;
    line += " " + Lower(s.source[i]) + " " + s.start[i] + " " + s.stop[i] + " " + s.step[i];
  }
  return line;
}

std::string NoiseControlLine(const NoiseSpec& s) {
  const NoiseNodes& n = s.nodes;
  std::string line = ".noise v(" + n.output + "," + n.reference + ") " + n.source + " " + SweepWords(s.sweep);
  // An interval that atoi reads as 0, such as an empty text, "0" or "abc", is written as 1.
  // Without deviceNoise the number is left off altogether.
  if (s.deviceNoise) line += " " + (std::atoi(n.interval.c_str()) == 0 ? std::string("1") : n.interval);
  return line;
}

std::string PzControlLine(const PzSpec& s) {
  std::string line = ".pz " + s.inPlus + " " + s.inMinus + " " + s.outPlus + " " + s.outMinus + " ";
  line += s.voltage ? "vol " : "cur ";
  // Both flags give "pz" and poles alone give "pol". Everything else gives "zer", including
  // neither flag set.
  line += s.poles && s.zeros ? "pz" : s.poles ? "pol" : "zer";
  return line;
}

std::string SensControlLine(const SensSpec& s) {
  std::string line = ".sens ";
  const SensNodes& n = s.nodes;
  // Both branches leave the parenthesis open and the next line closes it: "i(V1) " for a current,
  // "v(out,0) " for a voltage. The sweep is added for an AC sensitivity alone.
  line += n.current ? "i(" + n.source : "v(" + n.output + "," + n.reference;
  line += ") ";
  if (s.ac) line += "ac  " + SweepWords(s.sweep);
  return line;
}

// ---- fields ----

std::string ItemText(const XGForm* form, int32_t id) {
  // This helper and the four after it accept a null form or an id the layout lacks: reads give an
  // empty text or 0, and writes do nothing. Code shared between layouts depends on that.
  XGView* v = form ? form->FindView(id) : nullptr;
  return v ? v->GetText() : std::string();
}

void SetItemText(XGForm* form, int32_t id, const std::string& text) {
  if (XGView* v = form ? form->FindView(id) : nullptr) v->SetText(text);
}

int32_t ItemValue(const XGForm* form, int32_t id) {
  XGView* v = form ? form->FindView(id) : nullptr;
  return v ? v->GetValue() : 0;
}

void SetItemValue(XGForm* form, int32_t id, int32_t value) {
  if (XGView* v = form ? form->FindView(id) : nullptr) v->SetValue(value);
}

void EnableItem(XGForm* form, int32_t id, bool on) {
  if (XGView* v = form ? form->FindView(id) : nullptr) v->Enable(on);
}

void ChooseRadio(XGForm* form, int32_t first, int32_t last, int32_t chosen) {
  // The others are cleared before the chosen one is set, so two buttons are never left on. The
  // chosen id is not checked against the range.
  for (int32_t id = first; id <= last; ++id)
    if (id != chosen) SetItemValue(form, id, 0);
  SetItemValue(form, chosen, 1);
}

SweepSpec ReadSweep(const XGForm* form, SweepItems items) {
  SweepSpec s;
  s.points = ItemText(form, items.points);
  s.start = ItemText(form, items.start);
  s.stop = ItemText(form, items.stop);
  s.decade = ItemValue(form, items.decade) != 0;
  // The three spacing buttons must have consecutive ids in the order decade, octave, linear;
  // FillSweep counts on the same layout.
  s.octave = ItemValue(form, items.decade + 1) != 0;
  s.linear = ItemValue(form, items.decade + 2) != 0;
  return s;
}

void WriteSweepFields(XGStream& stream, const XGForm* form, SweepItems items) {
  // The file holds start, stop, points, which differs from the points-first order of the control
  // line. ReadSweepFields walks the same order.
  for (int32_t id : {items.start, items.stop, items.points}) WriteEditText(stream, ItemText(form, id));
}

void ReadSweepFields(XGStream& stream, XGForm* form, SweepItems items) {
  // The field's present text is passed in, and the field is set only when the read reports
  // success. What is shown is cut to 31 characters.
  std::string text;
  for (int32_t id : {items.start, items.stop, items.points})
    if (text = ItemText(form, id); ReadEditText(stream, text)) SetItemText(form, id, text.substr(0, 31));
}

std::string FormatValue(double value, UnitsCode units) {
  return format_number(value, units, gDisplayPrecision.load());
}

std::string FormatHertz(double value) { return FormatValue(value, UNITS_HERTZ); }

std::string NameText(const char* text, size_t max) { return std::string(text ? text : "").substr(0, max); }

void ShowSweepHeader(TAnalysis* window, double start, double stop) {
  SetItemText(window, 1, FormatHertz(start));
  SetItemText(window, 2, FormatHertz(stop));
  // The lock covers just the reading of the plot; the count is a plain number by the time the
  // field is set.
  window->LockResults();
  const int32_t points = TAnalysis::GetPointCount(window->GetResults());
  window->UnlockResults();
  SetItemText(window, 3, std::to_string(points));
}

void FillSweep(XGForm* form, double start, double stop, int points, int spacing, SweepItems items) {
  SetItemText(form, items.start, FormatValue(start));
  SetItemText(form, items.stop, FormatValue(stop));
  SetItemText(form, items.points, std::to_string(points));
  // Spacing 1, 2 or 3 picks decade, octave or linear: with the decade button at id 10, spacing 3
  // chooses id 12. Any other value leaves the buttons alone.
  if (spacing >= 1 && spacing <= 3) ChooseRadio(form, items.decade, items.decade + 2, items.decade + spacing - 1);
}

void NumericFields::Remember(const XGForm* form, std::initializer_list<int32_t> ids) {
  // Call this once the fields hold good values, since Check goes back to them. A field never
  // remembered has an empty accepted text, and a refused entry would then blank it.
  for (int32_t id : ids) fAccepted[id] = ItemText(form, id);
}

bool NumericFields::Check(XGForm* form, int32_t id) {
  std::string& accepted = fAccepted[id];
  const std::string text = ItemText(form, id);
  // A refused text is replaced by the last accepted one and false is returned; an accepted text
  // becomes the new one to fall back on.
  if (!AnalysisHost().CheckNumericField(text)) {
    SetItemText(form, id, accepted);
    return false;
  }
  accepted = text;
  return true;
}

bool CheckSweepNumbers(const SweepSpec& s) {
  return RequireNumberFields({{"Start", s.start}, {"Stop", s.stop}, {"# of Points", s.points, NumberRule::kCount}});
}

bool RequireCircuitName(const std::vector<std::string>& names, const std::string& name,
                        const std::string& what) {
  const std::string wanted = Lower(name);
  // Node 0, the ground, is accepted without being looked up in the list. Other names are compared
  // without regard to case, so "OUT" matches "out".
  if (wanted == "0") return true;
  for (const std::string& n : names)
    if (Lower(n) == wanted) return true;
  ErrorAlertText("\"" + name + "\" is not in the circuit", what);
  return false;
}

std::vector<std::string> AllNodeNames(const LoadedCircuit* circuit) { return NodeTableNames(circuit, -1, false); }

// ---- picker names ----

int CompareHierarchical(const char* a, const char* b) {
  // The comparison works on vector entries, so each name is wrapped in one that carries no vector.
  // The entries borrow the character pointers and last only for this call.
  VectorNameEntry ea{a, nullptr}, eb{b, nullptr};
  return CompareVectorsByHierName(&ea, &eb);
}

namespace {

void SortNames(std::vector<std::string>& names, NameOrder order) {
  // The sort is stable, so names that compare equal keep the order they were collected in.
  std::stable_sort(names.begin(), names.end(), [order](const std::string& a, const std::string& b) {
    switch (order) {
      case NameOrder::kHierarchical: return CompareHierarchical(a.c_str(), b.c_str()) < 0;
      case NameOrder::kBytes: return std::strcmp(a.c_str(), b.c_str()) < 0;
      default: return CompareNaturalNames(a.c_str(), b.c_str()) < 0;
    }
  });
}

}  // namespace

std::vector<std::string> CircuitNodeNames(const LoadedCircuit* circuit, int level, bool hierarchical) {
  std::vector<std::string> names = NodeTableNames(circuit, level, hierarchical);
  // Names containing '#' are kept out of the pickers. AllNodeNames does not drop them, so a list
  // from there can hold names that a picker does not offer.
  std::erase_if(names, [](const std::string& name) { return name.find('#') != std::string::npos; });
  return names;
}

std::vector<std::string> InstanceNamesOf(const LoadedCircuit* circuit, char letter, NameOrder order) {
  std::vector<std::string> names;
  const EngineCircuit* engine = ReadableEngineCircuit(circuit);
  if (!engine) return names;
  NamedObject* array = nullptr;
  // The call fills an array that this function has to free. The names are copied into strings
  // first, so the result does not depend on the array, and entries without a name are skipped.
  const int n = INPlistInstancesOfLetter(engine->models, &array, letter);
  for (int i = 0; i < n && array; ++i)
    if (array[i].name) names.emplace_back(array[i].name);
  checked_free(array);
  SortNames(names, order);
  return names;
}

void FillList(XGListControl* list, const std::vector<std::string>& names) {
  if (!list) return;
  // Drawing is held back while the list is emptied and refilled, so that a long list is not
  // redrawn for each insertion.
  list->SuspendDrawing(true);
  list->Clear();
  for (const std::string& name : names) list->InsertItem(name);
  list->SuspendDrawing(false);
}

std::string SelectedName(const XGListControl* list) {
  if (!list) return {};
  const int32_t line = list->GetValue();
  return line < 0 ? std::string() : list->GetItemText(line);
}

void FillLevelPopup(XGPopControl* popup) {
  if (!popup) return;
  popup->Clear();
  popup->AppendItem("All");
  popup->AppendItem("Top Level");
  // These follow "All" at position 0 and "Top Level" at 1, so "1 Level" is at position 2 and "8
  // Level" at 9.
  for (int i = 1; i <= 8; ++i) popup->AppendItem(std::to_string(i) + " Level");
}

const LoadedCircuit* PickerCircuit(TAnalysis* window, const std::string& what) {
  // The circuit is brought up to date before it is fetched, since the update may change what
  // Circuit() returns. The null result comes after the alert, so callers need only stop.
  if (window->EnsureCircuitCurrent() && window->Circuit()) return window->Circuit();
  XGErrorAlertText("A Circuit must be loaded to select " + what + ".", "");
  return nullptr;
}

// Returns true when the event has been dealt with. The caller keeps lastEdit between events and
// starts it at 0, which stands for no field typed in yet.
bool HandleNodePickerEvent(XGDialog* dlg, const NodePickerItems& items, uint32_t code, int32_t item,
                           int32_t& lastEdit) {
  const std::string name = SelectedName(dlg->FindItem<XGListControl>(items.list));
  if (code == kMsgKeyChange) {
    for (const auto& [arrow, edit] : items.arrows)
      if (item == edit) lastEdit = edit;
    // Typing is noted but not consumed, so the dialog can still act on the key change.
    return false;
  }
  if (code == kMsgListSelect && item == items.list) {
    // A name picked in the list goes to the field last typed in, or to the default field if there
    // was none. An arrow button instead fills the field paired with it and leaves lastEdit alone.
    if (!name.empty()) dlg->SetItemText(lastEdit ? lastEdit : items.defaultEdit, name);
    return true;
  }
  if (code != kMsgClick) return false;
  for (const auto& [arrow, edit] : items.arrows) {
    if (item != arrow) continue;
    if (!name.empty()) dlg->SetItemText(edit, name);
    return true;
  }
  return false;
}
