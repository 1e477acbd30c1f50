// Pieces the DC sweep, AC, noise, pole-zero and sensitivity windows share:
// the control lines built from their fields (plain functions over the field
// texts), the frequency sweep group, numeric fields that keep their last
// accepted text, and the names the node and source pickers list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/windows/analysis.h"
#include "kernel/units_code.h"
#include "platform/yaaf/gui/window.h"

struct LoadedCircuit;

// A frequency sweep: point count, start and stop texts as typed and the
// spacing radios (none set reads as per decade).
struct SweepSpec {
  std::string points, start, stop;
  bool decade = true, octave = false, linear = false;
};
// "dec ", "oct " or "lin ".
std::string SpacingWord(const SweepSpec& s);
// "dec 10 1k 100Meg": the spacing word, points, start and stop.
std::string SweepWords(const SweepSpec& s);

std::string AcControlLine(const SweepSpec& s);

// One or two swept sources; the second is left out while its name is blank.
struct DcSpec {
  std::string source[2], start[2], stop[2], step[2];
};
// Empty when source 1 is blank; source names go lower case.
std::string DcControlLine(const DcSpec& s);

// The noise window's picked names (each of up to 254 characters).
struct NoiseNodes {
  std::string output, reference = "0", source, interval = "1";
  int32_t level = 0;  // the picker's level pop-up value from 0 ("All")
  bool sortBySubckt = false;
};
struct NoiseSpec {
  NoiseNodes nodes;
  bool deviceNoise = true;
  SweepSpec sweep;
};
std::string NoiseControlLine(const NoiseSpec& s);

struct PzSpec {
  std::string inPlus, inMinus, outPlus, outMinus;
  bool voltage = true, poles = true, zeros = true;
};
std::string PzControlLine(const PzSpec& s);

// The sensitivity window's output (names of up to 255 characters).
struct SensNodes {
  std::string output, reference = "0", source;
  bool current = false;  // the output is the current through the source
};
struct SensSpec {
  SensNodes nodes;
  bool ac = false;
  SweepSpec sweep;
};
std::string SensControlLine(const SensSpec& s);

// Field texts and values of a form's items ("" and 0 for a missing item).
std::string ItemText(const yaaf::XGForm* form, int32_t id);
void SetItemText(yaaf::XGForm* form, int32_t id, const std::string& text);
int32_t ItemValue(const yaaf::XGForm* form, int32_t id);
void SetItemValue(yaaf::XGForm* form, int32_t id, int32_t value);
void EnableItem(yaaf::XGForm* form, int32_t id, bool on);
// Sets radio `chosen` of first..last and clears the others.
void ChooseRadio(yaaf::XGForm* form, int32_t first, int32_t last, int32_t chosen);

// The sweep group's items: start, stop and points fields and the three
// spacing radios (decade, octave, linear in a row of ids).
struct SweepItems {
  int32_t start = 7, stop = 8, points = 9, decade = 10;
};
SweepSpec ReadSweep(const yaaf::XGForm* form, SweepItems items = {});
// The start, stop and points fields in a window's stored data, in that
// order as edit texts; a read text is cut at 31 characters.
void WriteSweepFields(yaaf::XGStream& stream, const yaaf::XGForm* form, SweepItems items = {});
void ReadSweepFields(yaaf::XGStream& stream, yaaf::XGForm* form, SweepItems items = {});
// From an engine job: frequencies without units at the display precision,
// the count as "%d"; spacing 1, 2, 3 picks decade, octave, linear, another
// value leaves the radios.
void FillSweep(yaaf::XGForm* form, double start, double stop, int points, int spacing, SweepItems items = {});
// format_number at the display precision.
std::string FormatValue(double value, UnitsCode units = UNITS_NONE);
std::string FormatHertz(double value);
// A name from the engine (null reads as empty), cut at max characters.
std::string NameText(const char* text, size_t max);
// The header of a frequency sweep's run: items 1 and 2 the start and stop
// frequencies, item 3 the point count of the window's results.
void ShowSweepHeader(TAnalysis* window, double start, double stop);

// Before a run: the sweep's Start and Stop are numbers and its Points a
// count; otherwise an alert names the field and the answer is false.
bool CheckSweepNumbers(const SweepSpec& s);
// Before a run: the name is one of the names (letter case aside, "0" is
// always a node); otherwise the alert ""<name>" is not in the circuit"
// with the explanation (what the field must name), and false.
bool RequireCircuitName(const std::vector<std::string>& names, const std::string& name,
                        const std::string& explanation);
// Every node name of the circuit, at every level.
std::vector<std::string> AllNodeNames(const LoadedCircuit* circuit);

// Numeric fields: a typed text stands only when the host's check accepts
// it, else the field goes back to its last accepted text.
class NumericFields {
 public:
  // Takes the present texts of the fields as accepted.
  void Remember(const yaaf::XGForm* form, std::initializer_list<int32_t> ids);
  // After a key change of field id: true when the text stands.
  bool Check(yaaf::XGForm* form, int32_t id);
  bool Has(int32_t id) const { return fAccepted.count(id) != 0; }

 private:
  std::map<int32_t, std::string> fAccepted;
};

// The circuit's node names at a subcircuit level (-1 all), branch currents
// (names holding '#') left out, in natural order, or by subcircuit when
// hierarchical.
std::vector<std::string> CircuitNodeNames(const LoadedCircuit* circuit, int level, bool hierarchical = false);
// The names of the circuit's instances whose names begin with the letter,
// in natural order or by subcircuit, or in byte order when plain.
enum class NameOrder { kNatural, kHierarchical, kBytes };
std::vector<std::string> InstanceNamesOf(const LoadedCircuit* circuit, char letter, NameOrder order);
// Hierarchical order of two names (by the last subcircuit segment first).
int CompareHierarchical(const char* a, const char* b);
// Fills a list control with names, in order.
void FillList(yaaf::XGListControl* list, const std::vector<std::string>& names);
// The selected line of a list, "" without a selection.
std::string SelectedName(const yaaf::XGListControl* list);
// The subcircuit level pop-up: "All", "Top Level", "1 Level" .. "8 Level".
void FillLevelPopup(yaaf::XGPopControl* popup);

// The window's circuit, made current, for a picker; null after the alert
// "A Circuit must be loaded to select <what>.".
const LoadedCircuit* PickerCircuit(TAnalysis* window, const std::string& what);

// A picker dialog's request: a copy of the window's record, the circuit,
// and the edit field last typed into (0 none).
template <typename Record>
struct PickerRequest {
  Record record;
  const LoadedCircuit* circuit = nullptr;
  int32_t lastEdit = 0;
};

// A picker's OK (100) calls take and ends the dialog with 1; its Cancel
// (101) ends it with 0. True when one of them was clicked.
template <typename Take>
bool EndPicker(yaaf::XGDialog* dlg, uint32_t code, int32_t item, Take take) {
  if (code != yaaf::kMsgClick || (item != 100 && item != 101)) return false;
  if (item == 100) take();
  dlg->EndDialog(item == 100 ? 1 : 0);
  return true;
}

// Runs the picker of layout over a copy of record on the window's circuit;
// OK (the dialog's result 1) hands the copy back. Either way the window is
// marked changed. False (after the alert) without a circuit.
template <typename Record>
bool RunPicker(TAnalysis* window, int32_t layoutID, yaaf::XGDialogCallback callback, Record& record) {
  const LoadedCircuit* circuit = PickerCircuit(window, "Nodes");
  if (!circuit) return false;
  PickerRequest<Record> request{record, circuit, 0};
  if (yaaf::XGDialog::RunModalDialog(layoutID, callback, &request) == 1) record = request.record;
  window->SetModified();
  return true;
}

// A node picker (pole-zero, noise, sensitivity): a list of names; arrow
// buttons copy the selected name into their edit fields, a double-click
// into the edit last typed into (or the default one).
struct NodePickerItems {
  int32_t list = 1;
  // Arrow button -> edit field pairs (arrow 0: an edit without an arrow).
  std::vector<std::pair<int32_t, int32_t>> arrows;
  int32_t defaultEdit = 2;
};
// Handles a picker's arrow click or list double-click: true when handled.
// lastEdit follows the edits typed into ('kclk').
bool HandleNodePickerEvent(yaaf::XGDialog* dlg, const NodePickerItems& items, uint32_t code, int32_t item,
                           int32_t& lastEdit);
