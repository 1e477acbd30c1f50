// The DC transfer-curve window and its source picker.
#include "analysis/windows/dc_analysis.h"

#include "analysis/file/file_items.h"
#include "analysis/windows/device_lists.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "kernel/anparams.h"
#include "kernel/report/messages.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// Header and field items of each source, in the file's order.
constexpr int32_t kHeaderItems[2][6] = {{16, 11, 12, 14, 15, 13}, {26, 21, 22, 24, 25, 23}};
// Each row runs start, stop, step, source name; the constructor and Spec index it in that order,
// and ReadKindData relies on the name being entry 3. Both tables also fix the order of the saved
// texts, so reordering a row changes what older documents read back.
constexpr int32_t kFieldItems[2][4] = {{17, 18, 19, 20}, {27, 28, 29, 30}};

// Values of a source named with a leading 'v' are volts, others amperes.
std::string SourceValue(const char* name, double value) {
  // The test looks at the first character alone and only at lower case: "v1" gives volts, while
  // "i1", an empty name or a null one gives amperes.
  return FormatValue(value, name && name[0] == 'v' ? UNITS_VOLT : UNITS_AMP);
}

// Levels count from 0 and nestLevel is the highest one in use, so with nestLevel 0 a name left in
// sourceName[1] does not count.
bool HasSource(const DCjob* job, int level) { return job->sourceName[level] && level <= job->nestLevel; }

// The picker's request: the name the field holds going in, the one picked
// coming out.
struct SourcePick {
  int32_t which = 1;
  const LoadedCircuit* circuit = nullptr;
  std::string name;
  bool picked = false;
};

// The outcome travels back through the SourcePick held as user data, which is why SelectDcSource
// ignores the dialog's own result. Messages not dealt with here return -1.
int32_t SourcePickCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* pick = static_cast<SourcePick*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    dlg->SetTitle(pick->which == 2 ? "Select Source 2" : "Select Source 1");
    // The field's source is selected, else the first, so Return or OK takes it.
    (void)FillAndSelect(dlg->FindItem<XGListControl>(1), DcPickerNames(pick->circuit), pick->name);
    return 0;
  }
  // OK (item 100) and a kMsgListSelect from the list take the same path.
  const bool chosen = (code == kMsgClick && item == 100) || (code == kMsgListSelect && item == 1);
  if (chosen) {
    const std::string name = SelectedName(dlg->FindItem<XGListControl>(1));
    // With nothing selected, as in an empty list, the dialog still closes, but picked stays false
    // and the caller's field keeps its text.
    if (!name.empty()) {
      pick->name = name;
      pick->picked = true;
    }
    dlg->EndDialog(1);
    return 0;
  }
  // Item 100 has been handled above, so a command button reaching this point closes the dialog
  // without a pick.
  if (code == kMsgClick && dlg->FindItem<XGCommandButton>(item)) {
    dlg->EndDialog(0);
    return 0;
  }
  return -1;
}

}  // namespace

// Each group is appended back to front: a circuit with i1, i2, v1 and v2 lists i2, i1, v2, v1.
// ValidateFields checks typed names against this same list.
std::vector<std::string> DcPickerNames(const LoadedCircuit* circuit) {
  std::vector<std::string> names;
  for (char letter : {'i', 'v'}) {
    const std::vector<std::string> group = InstanceNamesOf(circuit, letter, NameOrder::kNatural);
    names.insert(names.end(), group.rbegin(), group.rend());
  }
  return names;
}

TDcAnalysis::TDcAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindDC) {
  fBuilt = Construct(kDcLayout, cardJob, doc);
  if (fBuilt && cardJob) {
    const auto* job = static_cast<const DCjob*>(cardJob);
    for (int level = 0; level < 2; ++level) {
      // A level without a source leaves its four fields as Construct set them; a null cardJob does
      // so for both levels.
      if (!HasSource(job, level)) continue;
      const char* name = job->sourceName[level];
      const int32_t* f = kFieldItems[level];
      SetItemText(this, f[0], SourceValue(name, job->start[level]));
      SetItemText(this, f[1], SourceValue(name, job->stop[level]));
      SetItemText(this, f[2], SourceValue(name, job->step[level]));
      SetItemText(this, f[3], name);
    }
  }
  // Has to follow the loop above, since the enabling depends on the Source 2 text just filled in.
  if (fBuilt) EnableSource2Fields();
  fNumeric.Remember(this, {kStart1Field, kStop1Field, kStep1Field, kStart2Field, kStop2Field, kStep2Field});
}

// Keeps the Source 2 range fields enabled exactly when the name field is not blank. ValidateFields
// uses the same test to decide whether a second sweep exists, so the two must stay in step.
void TDcAnalysis::EnableSource2Fields() {
  const bool on = HasNonBlankBytes(ItemText(this, kSource2Field));
  for (int32_t id : {kStart2Field, kStop2Field, kStep2Field}) EnableItem(this, id, on);
}

const XGDispatchTable* TDcAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgClick, &TDcAnalysis::DoDcClick),
      Row(kMsgKeyChange, &TDcAnalysis::DoDcKey),
  };
  // Rows and table are static because callers keep using the returned pointer after the call. The
  // last entry links to the base window's table, so its messages remain reachable.
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TDcAnalysis::DoDcClick(XGMessage& msg) {
  if (msg.command == kSelectSource1) {
    SelectDcSource(1, kSource1Field);
    return 0;
  }
  if (msg.command == kSelectSource2) {
    SelectDcSource(2, kSource2Field);
    // The pick may have filled a blank name field, so the range fields are brought into line.
    // After a cancel the text, and so the enabling, is unchanged.
    EnableSource2Fields();
    return 0;
  }
  return -1;
}

int32_t TDcAnalysis::DoDcKey(XGMessage& msg) {
  // Tested apart from the shared branch below because only the second source has fields that
  // depend on its name.
  if (msg.command == kSource2Field) EnableSource2Fields();
  if (msg.command == kSource1Field || msg.command == kSource2Field) {
    SetModified();
    return 0;
  }
  if (!fNumeric.Has(msg.command)) return -1;
  // An edit of a numeric field marks the document modified only when Check returns true, yet the
  // message counts as handled either way.
  if (fNumeric.Check(this, msg.command)) SetModified();
  return 0;
}

void TDcAnalysis::SelectDcSource(int32_t which, int32_t field) {
  const LoadedCircuit* circuit = PickerCircuit(this, "Sources");
  if (!circuit) return;
  // The request can live on the stack because the modal dialog has ended by the time
  // RunModalDialog returns.
  SourcePick pick;
  pick.which = which;
  pick.circuit = circuit;
  pick.name = ItemText(this, field);
  (void)XGDialog::RunModalDialog(kDcSourceLayout, SourcePickCallback, &pick);
  // A cancelled picker changes neither the field nor the modified state.
  if (!pick.picked) return;
  SetItemText(this, field, pick.name);
  SetModified();
}

// Collects the raw field texts without checking them; ValidateFields and BuildControlLine both
// start from this, so they judge the same input.
DcSpec TDcAnalysis::Spec() const {
  DcSpec s;
  for (int level = 0; level < 2; ++level) {
    const int32_t* f = kFieldItems[level];
    s.start[level] = ItemText(this, f[0]);
    s.stop[level] = ItemText(this, f[1]);
    s.step[level] = ItemText(this, f[2]);
    s.source[level] = ItemText(this, f[3]);
  }
  return s;
}

void TDcAnalysis::BuildControlLine() {
  const std::string line = DcControlLine(Spec());
  // An empty result leaves the previous control line in place.
  if (!line.empty()) fControlLine = line;
}

// Checks run from general to specific and stop at the first failure: the base window's, then
// Source 1, then Source 2.
bool TDcAnalysis::ValidateFields() {
  if (!TAnalysis::ValidateFields()) return false;
  const DcSpec s = Spec();
  if (!HasNonBlankBytes(s.source[0])) {
    ErrorAlertText("No Source 1 specified", "");
    return false;
  }
  for (int level = 0; level < 2; ++level) {
    // A blank second name means a single sweep, so texts left in its disabled range fields are not
    // looked at.
    if (level == 1 && !HasNonBlankBytes(s.source[1])) return true;
    // Blank fields are caught before the number check so that they get a message naming what to
    // fill in.
    if (!HasNonBlankBytes(s.step[level]) || !HasNonBlankBytes(s.stop[level]) || !HasNonBlankBytes(s.start[level])) {
      const std::string n = std::to_string(level + 1);
      ErrorAlertText("Source " + n + " values Incomplete", "Fill in Step, Start, and Stop Fields for Source " + n);
      return false;
    }
    // The leading space is part of the label: level 0 gives " 1", hence "Start 1" and "Source 1
    // must be...".
    const std::string n = " " + std::to_string(level + 1);
    if (!RequireNumberFields({{"Start" + n, s.start[level]}, {"Stop" + n, s.stop[level]}, {"Step" + n, s.step[level]}}))
      return false;
    if (!RequireCircuitName(DcPickerNames(Circuit()), s.source[level],
                            "Source" + n + " must be a voltage or current source of the circuit."))
      return false;
  }
  return true;
}

void TDcAnalysis::ShowHeader(TAnalysisMessage* m) {
  TAnalysis::ShowHeader(m);
  if (!fHasResults || !fResults || !m->fJob) return;
  const auto* job = static_cast<const DCjob*>(m->fJob);
  for (int level = 0; level < 2; ++level) {
    if (!HasSource(job, level)) continue;
    const char* name = job->sourceName[level];
    const int32_t* h = kHeaderItems[level];  // source, start, stop, step, final, points
    SetItemText(this, h[0], name);
    SetItemText(this, h[1], SourceValue(name, job->start[level]));
    // Nothing has been swept yet, so the final value begins as the start value and the points as
    // 0; ShowProgressValues overwrites both during the run.
    SetItemText(this, h[4], SourceValue(name, job->start[level]));
    SetItemText(this, h[2], SourceValue(name, job->stop[level]));
    SetItemText(this, h[3], SourceValue(name, job->step[level]));
    SetItemText(this, h[5], "0");
  }
}

// Fills fShownLevels for ShowProgressValues to read. It takes no lock itself, so it must be called
// with the result lock held.
void TDcAnalysis::CopyRunState(const AnalysisJob* j, bool jobEnded) {
  const auto* job = static_cast<const DCjob*>(j);
  for (int level = 0; level < 2; ++level) {
    ShownLevel& shown = fShownLevels[level];
    // A null job marks both levels as not swept, which keeps their older value and count from
    // being shown.
    shown.swept = job && HasSource(job, level);
    if (!shown.swept) continue;
    // After the job the sweep has put the source back: its last value was
    // recorded; while it runs the source holds the present value.
    shown.value = job->resumeValue[level];
    if (!jobEnded && job->valueRef[level]) shown.value = *job->valueRef[level];
    shown.points = job->pointCount[level];
  }
}

void TDcAnalysis::ShowProgressValues(TAnalysisMessage* m) {
  TAnalysis::ShowProgressValues(m);
  if (!fResults || !m->fJob) return;
  const auto* job = static_cast<const DCjob*>(m->fJob);
  LockResults();
  // The levels are copied out so that the lock is released before any window item is updated.
  ShownLevel levels[2] = {fShownLevels[0], fShownLevels[1]};
  UnlockResults();
  for (int level = 0; level < 2; ++level) {
    if (!levels[level].swept) continue;
    SetItemText(this, kHeaderItems[level][4], SourceValue(job->sourceName[level], levels[level].value));
    SetItemText(this, kHeaderItems[level][5], std::to_string(levels[level].points));
  }
}

// Writes six header texts and four fields for each source, 20 texts in all. ReadKindData must take
// them in the same order.
void TDcAnalysis::WriteKindData(XGStream& stream) {
  for (int level = 0; level < 2; ++level) {
    for (int32_t id : kHeaderItems[level]) WriteStaticText(stream, ItemText(this, id));
    for (int32_t id : kFieldItems[level]) WriteEditText(stream, ItemText(this, id));
  }
}

void TDcAnalysis::ReadKindData(XGStream& stream) {
  std::string text;
  for (int level = 0; level < 2; ++level) {
    for (int32_t id : kHeaderItems[level])
      if (text = ItemText(this, id); ReadStaticText(stream, text)) SetItemText(this, id, text);
    // Range texts are cut to 31 characters on reading, while the source name, entry 3, is kept
    // whole. A text that fails to read leaves its item unchanged.
    for (int32_t id : kFieldItems[level])
      if (text = ItemText(this, id); ReadEditText(stream, text))
        SetItemText(this, id, id == kFieldItems[level][3] ? text : text.substr(0, 31));
  }
  // The loaded Source 2 name may differ in blankness from the one before, so the enabling is
  // worked out again once all texts are set.
  EnableSource2Fields();
  fNumeric.Remember(this, {kStart1Field, kStop1Field, kStep1Field, kStart2Field, kStop2Field, kStep2Field});
}
