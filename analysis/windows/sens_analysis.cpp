// The sensitivity window, its output picker and its DC results view.
#include "analysis/windows/sens_analysis.h"

#include "analysis/file/file_items.h"
#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/pz_analysis.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "kernel/anparams.h"
#include "kernel/report/messages.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// The picker's items (layout 151).
enum : int32_t {
  kList = 1, kOutputEdit = 2, kOutputArrow = 3, kReferenceEdit = 4, kReferenceArrow = 5, kSourceBox = 6,
  kSourceEdit = 7, kNodesGroup = 8, kSourceGroup = 9,
};

using SensPick = PickerRequest<SensNodes>;

// The list and groups for the box's state.
void ShowPickerMode(XGDialog* dlg, const SensPick& pick, bool focus) {
  // The box decides what the list offers: voltage source names when it is on, node names when it
  // is off. The matching group is enabled and the other disabled. The box must hold its final
  // value before this runs, because the mode is read back from the dialog and not from the record.
  const bool source = dlg->GetItemValue(kSourceBox) != 0;
  FillList(dlg->FindItem<XGListControl>(kList), source ? InstanceNamesOf(pick.circuit, 'v', NameOrder::kHierarchical)
                                                       : CircuitNodeNames(pick.circuit, 0));
  dlg->EnableItem(kNodesGroup, !source);
  dlg->EnableItem(kSourceGroup, source);
  if (!focus) return;
  if (XGView* v = dlg->FindView(source ? kSourceEdit : kOutputEdit)) v->Focus();
}

// Handles the picker's messages and returns 0 for one it consumed, -1 to leave it to the caller.
// At the opening message the record is copied into the items first, since ShowPickerMode reads the
// box to choose the list.
int32_t SensPickCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* pick = static_cast<SensPick*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    dlg->SetItemValue(kSourceBox, pick->record.current ? 1 : 0);
    dlg->SetItemText(kOutputEdit, pick->record.output);
    dlg->SetItemText(kReferenceEdit, pick->record.reference);
    dlg->SetItemText(kSourceEdit, pick->record.source);
    ShowPickerMode(dlg, *pick, false);
    return 0;
  }
  if (code == kMsgClick && item == kSourceBox) {
    // Forgetting the last edit makes the next pick follow the box. If the user typed in the output
    // edit and then ticked the box, a stale value would send a source name into a node edit.
    pick->lastEdit = 0;
    ShowPickerMode(dlg, *pick, true);  // the box has flipped itself
    return 0;
  }
  // A double-click goes to the edit last typed into, else to the source
  // edit or the output node edit by the box.
  NodePickerItems items{kList, {{kOutputArrow, kOutputEdit}, {kReferenceArrow, kReferenceEdit}, {0, kSourceEdit}},
                        kOutputEdit};
  // This case has to come before HandleNodePickerEvent, whose fallback target is the output edit.
  // With no edit remembered and the box on, the picked name belongs in the source edit instead.
  if (code == kMsgListSelect && !pick->lastEdit && dlg->GetItemValue(kSourceBox)) {
    const std::string name = SelectedName(dlg->FindItem<XGListControl>(kList));
    if (!name.empty()) dlg->SetItemText(kSourceEdit, name);
    return 0;
  }
  if (HandleNodePickerEvent(dlg, items, code, item, pick->lastEdit)) return 0;
  // Both the node pair and the source are stored whichever way the box stands, so switching the
  // box back later finds the earlier names. Each is cut to kSensNameMax bytes.
  const bool handled = EndPicker(dlg, code, item, [&] {
    pick->record.current = dlg->GetItemValue(kSourceBox) != 0;
    pick->record.output = dlg->GetItemText(kOutputEdit).substr(0, kSensNameMax);
    pick->record.reference = dlg->GetItemText(kReferenceEdit).substr(0, kSensNameMax);
    pick->record.source = dlg->GetItemText(kSourceEdit).substr(0, kSensNameMax);
  });
  return handled ? 0 : -1;
}

}  // namespace

// The controls are filled from the card only after Construct succeeds, because the fields live in
// the built window. A voltage output fills the node pair, any other the source name; the remaining
// names keep their initial values.
TSensAnalysis::TSensAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindSens) {
  fBuilt = Construct(kSensLayout, cardJob, doc);
  if (fBuilt && cardJob) {
    const auto* job = static_cast<const SENSjob*>(cardJob);
    fSensNodes.current = !job->outputIsVoltage;
    if (job->outputIsVoltage) {
      fSensNodes.output = NameText(job->outPosName, kSensNameMax);
      fSensNodes.reference = NameText(job->outNegName, kSensNameMax);
    } else {
      fSensNodes.source = NameText(job->outSourceName, kSensNameMax);
    }
    // The first step kind in the range, decade, becomes sweep choice 1. A kind outside the range
    // leaves the AC box and the sweep fields as the layout built them.
    if (job->stepKind >= SENS_STEP_DECADE && job->stepKind <= SENS_STEP_LINEAR) {
      SetItemValue(this, kAcBox, 1);
      FillSweep(this, job->startFreq, job->stopFreq, job->numPoints, job->stepKind - SENS_STEP_DECADE + 1);
    }
  }
  // Runs last so that the frequency group matches the box even when the card has just set it.
  if (fBuilt) FollowAcBox();
}

TSensAnalysis::~TSensAnalysis() {
  // The view holds a plain pointer to this window and can still be open, so it is detached before
  // that pointer goes stale.
  if (fDCView) fDCView->Detach();
}

void TSensAnalysis::FollowAcBox() { EnableItem(this, kFrequencyGroup, ItemValue(this, kAcBox) != 0); }

const XGDispatchTable* TSensAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgClick, &TSensAnalysis::DoSensClick)};
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

// Field changes break out of the switch to mark the window modified. The DC view and the node
// picker return early and skip that shared step; ShowSensDCResults marks the window itself.
int32_t TSensAnalysis::DoSensClick(XGMessage& msg) {
  switch (msg.command) {
    case kViewDC: ShowSensDCResults(); return 0;
    case kDecadeRadio:
    case kOctaveRadio:
    case kLinearRadio: ChooseRadio(this, kDecadeRadio, kLinearRadio, msg.command); break;
    case kSelectNodes: SelectSensOutput(); return 0;
    case kAcBox: FollowAcBox(); break;  // the box has flipped itself
    default: return -1;
  }
  SetModified();
  return 0;
}

// Reads the sweep and the AC box from the controls at each call, so validation and the control
// line are built from what the window shows at that moment.
SensSpec TSensAnalysis::Spec() const { return SensSpec{fSensNodes, ItemValue(this, kAcBox) != 0, ReadSweep(this)}; }

void TSensAnalysis::BuildControlLine() { fControlLine = SensControlLine(Spec()); }

// Checks run from cheap to specific: the base rules, then that an output is chosen, then that its
// names exist in the circuit, then the sweep. Each failure stops the rest, so the user meets one
// alert from here at a time.
bool TSensAnalysis::ValidateFields() {
  if (!TAnalysis::ValidateFields()) return false;
  const SensSpec spec = Spec();
  const SensNodes& s = spec.nodes;
  if (s.current) {
    if (!HasNonBlankBytes(s.source)) {
      ErrorAlertText("No Source Selected", "Click \"Select Nodes\" to choose Source\n");
      return false;
    }
  } else if (!HasNonBlankBytes(s.output) || !HasNonBlankBytes(s.reference) || s.output == s.reference) {
    ErrorAlertText("No Nodes Selected", "Click \"Select Nodes\" to choose Nodes\n");
    return false;
  }
  if (s.current) {
    if (!RequireCircuitName(InstanceNamesOf(Circuit(), 'v', NameOrder::kBytes), s.source,
                            "The output current must be through a voltage source of the circuit."))
      return false;
  } else {
    const std::vector<std::string> nodes = AllNodeNames(Circuit());
    if (!RequireCircuitName(nodes, s.output, "The output node must be a node of the circuit.") ||
        !RequireCircuitName(nodes, s.reference, "The reference node must be a node of the circuit."))
      return false;
  }
  // With the AC box off the sweep fields are not checked, so leftover text in the disabled group
  // cannot block a DC run.
  return !spec.ac || (CheckFrequencyRange(spec.sweep) && CheckSweepNumbers(spec.sweep));
}

// The base handler goes first; the result flags are tested after it, and without results or a job
// the header texts stay as they were.
void TSensAnalysis::OnJobResult(TAnalysisMessage* m) {
  TAnalysis::OnJobResult(m);
  if (!fHasResults || !fResults || !m->fJob) return;
  const auto* job = static_cast<const SENSjob*>(m->fJob);
  if (job->stepKind == SENS_STEP_DC) {
    SetItemText(this, kStartValue, "DC");
    EnableItem(this, kViewDC, true);
    if (fDCView) {
      // The rows are taken under the results lock and the view then lists fDCRows. An empty set
      // skips the refresh, leaving the open listing on screen.
      LockResults();
      fDCRows = PlotRows(fResults);
      UnlockResults();
      if (!fDCRows.empty()) fDCView->Refresh();
    }
  } else {
    EnableItem(this, kViewDC, false);
    ShowSweepHeader(this, job->startFreq, job->stopFreq);
    static const char* const kSpacing[] = {" (Decade)", " (Octave)", " (Linear)"};
    // The step text is the point count plus the spacing, so 10 points per decade show as "10
    // (Decade)". The kSpacing order must follow the step kinds from decade to linear.
    std::string step = std::to_string(job->numPoints);
    if (job->stepKind >= SENS_STEP_DECADE && job->stepKind <= SENS_STEP_LINEAR) step += kSpacing[job->stepKind - SENS_STEP_DECADE];
    SetItemText(this, kStepValue, step);
  }
  // A voltage output shows as "out, ref", a current output as the source name. Null names become
  // empty text, since a std::string cannot be built from a null pointer.
  SetItemText(this, kOutputValue,
              job->outputIsVoltage ? std::string(job->outPosName ? job->outPosName : "") + ", " +
                                         (job->outNegName ? job->outNegName : "")
                                   : std::string(job->outSourceName ? job->outSourceName : ""));
}

void TSensAnalysis::SelectSensOutput() { (void)RunPicker(this, kSensNodeLayout, SensPickCallback, fSensNodes); }

void TSensAnalysis::ShowSensDCResults() {
  LockResults();
  // Fresh rows are read at each opening, and no view is shown when there are none.
  fDCRows = PlotRows(fResults);
  UnlockResults();
  if (!fDCRows.empty()) ShowResultView(fDCView, this, kSensViewLayout, TSensViewDC::kListing);
  SetModified();
}

// The write order is the file format: ReadKindData must take the same items in the same sequence.
// The step text goes before the total points although its item number is higher.
void TSensAnalysis::WriteKindData(XGStream& stream) {
  for (int32_t id : {kStartValue, kStopValue, kStepValue, kTotalPoints, kOutputValue})
    WriteStaticText(stream, ItemText(this, id));
  WriteSweepFields(stream, this);
  for (int32_t id : {kDecadeRadio, kOctaveRadio, kLinearRadio, kAcBox}) stream.WriteBool(ItemValue(this, id) != 0);
  for (const std::string* s : {&fSensNodes.output, &fSensNodes.reference, &fSensNodes.source})
    WriteFileString(stream, s->substr(0, kSensNameMax));
  stream.WriteBool(fSensNodes.current);
}

void TSensAnalysis::ReadKindData(XGStream& stream) {
  std::string text;
  // The item's present text is the starting value, and the item changes only when ReadStaticText
  // reports success.
  for (int32_t id : {kStartValue, kStopValue, kStepValue, kTotalPoints, kOutputValue})
    if (text = ItemText(this, id); ReadStaticText(stream, text)) SetItemText(this, id, text);
  ReadSweepFields(stream, this);
  bool flags[4];
  for (bool& f : flags) f = stream.ReadBool();
  // The flags stand for the three consecutive radio items, so flag 1 selects kDecadeRadio + 1, the
  // octave radio. If several are set the last one wins; if none is, the radios keep their state.
  for (int i = 0; i < 3; ++i)
    if (flags[i]) ChooseRadio(this, kDecadeRadio, kLinearRadio, kDecadeRadio + i);
  SetItemValue(this, kAcBox, flags[3]);
  for (std::string* s : {&fSensNodes.output, &fSensNodes.reference, &fSensNodes.source})
    *s = stream.ReadPString(kSensNameMax);
  fSensNodes.current = stream.ReadBool();
  // Setting the box by code does not go through DoSensClick, so the frequency group is brought in
  // line here.
  FollowAcBox();
}

// ---- the DC results view ----

TSensViewDC::TSensViewDC(TSensAnalysis* owner) : fOwner(owner) {}

const XGDispatchTable* TSensViewDC::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgClick, &TSensViewDC::DoClick)};
  static const XGDispatchTable table = {rows, std::size(rows), XGForm::GetDispatchTable()};
  return &table;
}

void TSensViewDC::InitWindow() {
  if (!fOwner) return;
  // The sort choice is kept in the owner, so a view opened again starts with the order last used.
  ChooseRadio(this, kNameRadio, kValueRadio, fOwner->fDCViewByValue ? kValueRadio : kNameRadio);
  Refresh();
}

int32_t TSensViewDC::DoClick(XGMessage& msg) {
  if (!fOwner || (msg.command != kNameRadio && msg.command != kValueRadio)) return -1;
  ChooseRadio(this, kNameRadio, kValueRadio, msg.command);
  // The owner's flag must change before Refresh, which takes the order from it and not from the
  // radios.
  fOwner->fDCViewByValue = msg.command == kValueRadio;
  Refresh();
  return 0;
}

void TSensViewDC::Refresh() {
  if (fOwner)
    SetListing(RowsText(fOwner->fDCRows, fOwner->fDCViewByValue ? RowOrder::kMagnitude : RowOrder::kHierarchical));
}

// With tellOwner set the owner's pointer is cleared too, so it will not refresh a view that is
// going away. The link back is dropped either way, after which Refresh and DoClick do nothing.
void TSensViewDC::Forget(bool tellOwner) {
  if (tellOwner && fOwner) fOwner->fDCView = nullptr;
  fOwner = nullptr;
}
