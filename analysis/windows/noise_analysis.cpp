// The noise window, its node picker and its integrated-noise view.
#include "analysis/windows/noise_analysis.h"

#include <cstring>

#include "analysis/file/file_items.h"
#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/dc_analysis.h"
#include "analysis/windows/pz_analysis.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "frontend/vectors.h"
#include "kernel/anparams.h"
#include "kernel/report/messages.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// The picker's items (layout 145).
enum : int32_t {
  // Collects the fields of a noise run, checks them, and shows the run's spectrum header and
  // integrated totals. The node picker works on a copy of fNoiseNodes, which RunPicker hands back
  // on OK; Spec joins these names with the form's fields for the control line. After a run
  // OnJobResult fills the header and OnResultsLoaded takes the totals from the plot that follows
  // the main results. The separate view lists rows the window has copied out of that plot, and
  // keeps its sort order and filters in the window.
  kList = 1, kOutputEdit = 2, kOutputArrow = 3, kReferenceEdit = 4, kSourcePopup = 5, kIntervalEdit = 6,
  kReferenceArrow = 7, kLevelPopup = 8, kSortBox = 9,
};

using NoisePick = PickerRequest<NoiseNodes>;

void FillNodeList(XGDialog* dlg, const NoisePick& pick) {
  auto* level = dlg->FindItem<XGPopControl>(kLevelPopup);
  const int32_t value = level ? level->GetValue() - 1 : 0;  // 0 "All"
  FillList(dlg->FindItem<XGListControl>(kList),
           CircuitNodeNames(pick.circuit, value - 1, dlg->GetItemValue(kSortBox) != 0));
}

int32_t NoisePickCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* pick = static_cast<NoisePick*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    // The sort box and the level are set before FillNodeList runs, because it reads both from the
    // dialog.
    dlg->SetItemValue(kSortBox, pick->record.sortBySubckt ? 1 : 0);
    auto* level = dlg->FindItem<XGPopControl>(kLevelPopup);
    FillLevelPopup(level);
    // A stored level beyond the pop-up's lines is skipped, leaving the pop-up as FillLevelPopup
    // set it.
    if (level && pick->record.level >= 0 && pick->record.level < level->GetCount()) level->SetValue(pick->record.level + 1);
    if (auto* sources = dlg->FindItem<XGPopControl>(kSourcePopup)) {
      sources->Clear();
      // Current sources come first, then voltage sources. Lines count from 1, so the count right
      // after an append is the number of the line just added, which selects the recorded source.
      for (char letter : {'i', 'v'})
        for (const std::string& name : InstanceNamesOf(pick->circuit, letter, NameOrder::kBytes)) {
          sources->AppendItem(name);
          if (name == pick->record.source) sources->SetValue(sources->GetCount());
        }
    }
    dlg->SetItemText(kOutputEdit, pick->record.output);
    dlg->SetItemText(kReferenceEdit, pick->record.reference);
    dlg->SetItemText(kIntervalEdit, pick->record.interval);
    FillNodeList(dlg, *pick);
    return 0;
  }
  static const NodePickerItems items{kList, {{kOutputArrow, kOutputEdit}, {kReferenceArrow, kReferenceEdit}}, kOutputEdit};
  if (HandleNodePickerEvent(dlg, items, code, item, pick->lastEdit)) return 0;
  if ((code == kMsgClick && item == kSortBox) || (code == kMsgPopValue && item == kLevelPopup)) {
    FillNodeList(dlg, *pick);  // the box has flipped itself
    return 0;
  }
  // The lambda runs on OK alone and writes to the request's copy.
  const bool handled = EndPicker(dlg, code, item, [&] {
    NoiseNodes& n = pick->record;
    n.output = dlg->GetItemText(kOutputEdit).substr(0, kNodeNameMax);
    n.reference = dlg->GetItemText(kReferenceEdit).substr(0, kNodeNameMax);
    n.interval = dlg->GetItemText(kIntervalEdit).substr(0, kNodeNameMax);
    n.sortBySubckt = dlg->GetItemValue(kSortBox) == 1;
    auto* level = dlg->FindItem<XGPopControl>(kLevelPopup);
    n.level = level ? std::max(0, level->GetValue() - 1) : 0;
    auto* sources = dlg->FindItem<XGPopControl>(kSourcePopup);
    // A pop-up value of 0 means no source is picked; the name is then stored empty, which
    // ValidateFields refuses.
    n.source = sources && sources->GetValue() > 0 ? sources->GetText().substr(0, kNodeNameMax) : std::string();
  });
  return handled ? 0 : -1;
}

// Vectors without samples are passed over, so a caller may read sample 0 of the result. A null
// plot gives null.
const DataVector* FindVector(const DataPlot* plot, const char* name) {
  for (const DataVector* v = plot ? plot->vectors : nullptr; v; v = v->next_vector)
    if (v->vector_name && std::strcmp(v->vector_name, name) == 0 && v->sample_count > 0) return v;
  return nullptr;
}

}  // namespace

TNoiseAnalysis::TNoiseAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindNoise) {
  fRunLists.fSaveAllCurrents = false;
  fBuilt = Construct(kNoiseLayout, cardJob, doc);
  if (fBuilt && cardJob) {
    // The cast relies on the caller pairing this window with a noise job, as
    // CreateAnalysesFromCards does through the "NOISE" name.
    const auto* job = static_cast<const NOISEjob*>(cardJob);
    FillSweep(this, job->startFreq, job->stopFreq, job->numPoints, job->stepKind);
    fNoiseNodes.output = NameText(job->outputName, kNodeNameMax);
    fNoiseNodes.reference = NameText(job->outputRefName, kNodeNameMax);
    fNoiseNodes.source = NameText(job->inputSourceName, kNodeNameMax);
    fNoiseNodes.interval = std::to_string(job->pointsPerSummary);
    // A summary interval of 0 stands for no device noise: 5 gives the text "5" and a ticked box, 0
    // gives "0" and a cleared one.
    SetItemValue(this, kDeviceNoiseBox, job->pointsPerSummary != 0);
  }
  // Takes the filled-in texts as the ones a rejected key change goes back to.
  fNumeric.Remember(this, {kStartField, kStopField});
}

// An open view holds a plain pointer to this window and reads its rows and settings through it, so
// it must be detached before the window goes.
TNoiseAnalysis::~TNoiseAnalysis() {
  if (fIntegratedView) fIntegratedView->Detach();
}

const XGDispatchTable* TNoiseAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgClick, &TNoiseAnalysis::DoNoiseClick),
      Row(kMsgKeyChange, &TNoiseAnalysis::DoNoiseKey),
  };
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TNoiseAnalysis::DoNoiseClick(XGMessage& msg) {
  switch (msg.command) {
    case kDecadeRadio:
    case kOctaveRadio:
    case kLinearRadio: ChooseRadio(this, kDecadeRadio, kLinearRadio, msg.command); break;
    case kDeviceNoiseBox: break;  // the box has flipped itself
    // Returns without reaching SetModified below, since RunPicker marks the window itself; opening
    // the integrated view changes nothing that is saved.
    case kSelectNodes: SelectNoiseNodes(); return 0;
    case kViewIntegrated: ShowIntegratedNoise(); return 0;
    default: return -1;
  }
  SetModified();
  return 0;
}

// Start and Stop are checked as they are typed; the point count waits for CheckSweepNumbers before
// a run. A rejected text has been put back by Check, so the window is not marked changed.
int32_t TNoiseAnalysis::DoNoiseKey(XGMessage& msg) {
  if (msg.command != kStartField && msg.command != kStopField) return -1;
  if (fNumeric.Check(this, msg.command)) SetModified();
  return 0;
}

NoiseSpec TNoiseAnalysis::Spec() const {
  return NoiseSpec{fNoiseNodes, ItemValue(this, kDeviceNoiseBox) != 0, ReadSweep(this)};
}

void TNoiseAnalysis::BuildControlLine() { fControlLine = NoiseControlLine(Spec()); }

// Stops at the first failure, so the user sees one alert at a time. The blank tests come before
// the lookups in the circuit, so a missing name gets the message that tells how to choose one.
bool TNoiseAnalysis::ValidateFields() {
  const bool base = TAnalysis::ValidateFields();
  // Set again after the base class has run its own checks, so the run goes ahead with the same
  // setting the constructor chose.
  fRunLists.fSaveAllCurrents = false;
  if (!base) return false;
  const NoiseNodes& s = fNoiseNodes;
  const SweepSpec sweep = ReadSweep(this);
  if (!CheckFrequencyRange(sweep) || !CheckSweepNumbers(sweep)) return false;
  if (!HasNonBlankBytes(s.output) || !HasNonBlankBytes(s.reference)) {
    ErrorAlertText("No Nodes Selected", "Click \"Select Nodes\" to choose Nodes\n");
    return false;
  }
  if (s.output == s.reference) {
    ErrorAlertText("Output and Reference Node must be different.\n", "");
    return false;
  }
  if (!HasNonBlankBytes(s.source)) {
    ErrorAlertText("Input Source must be specified.\n", "");
    return false;
  }
  // The interval matters only with device noise on; with the box clear its text is not looked at.
  if (ItemValue(this, kDeviceNoiseBox) != 0 &&
      !RequireNumberFields({{"Output Interval", s.interval, NumberRule::kIndex, true}}))
    return false;
  const std::vector<std::string> nodes = AllNodeNames(Circuit());
  return RequireCircuitName(nodes, s.output, "The output node must be a node of the circuit.") &&
         RequireCircuitName(nodes, s.reference, "The reference node must be a node of the circuit.") &&
         RequireCircuitName(DcPickerNames(Circuit()), s.source,
                            "The input source must be a voltage or current source of the circuit.");
}

void TNoiseAnalysis::OnJobResult(TAnalysisMessage* m) {
  TAnalysis::OnJobResult(m);
  // The base class handles the result first; without results or a job there is nothing to show.
  if (!fHasResults || !fResults || !m->fJob) return;
  const auto* job = static_cast<const NOISEjob*>(m->fJob);
  ShowSweepHeader(this, job->startFreq, job->stopFreq);
  // Output "out" with reference "0" reads "out, 0"; a null name leaves its side empty.
  SetItemText(this, kNodeValue,
              std::string(job->outputName ? job->outputName : "") + ", " + (job->outputRefName ? job->outputRefName : ""));
  SetItemText(this, kSourceValue, job->inputSourceName ? job->inputSourceName : "");
  OnResultsLoaded();
}

// Reads the plot between LockResults and UnlockResults into local strings and fIntegratedRows, and
// touches the form only after the unlock.
void TNoiseAnalysis::OnResultsLoaded() {
  if (!fResults) return;
  LockResults();
  fIntegratedPlot = fResults->next_member;
  std::string output, input;
  if (fIntegratedPlot) {
    // Each total is one value, sample 0 of its vector, shown with the vector's own units.
    if (const DataVector* v = FindVector(fIntegratedPlot, "onoise_total")) output = FormatValue(vec_real(v, 0), v->vector_units);
    if (const DataVector* v = FindVector(fIntegratedPlot, "inoise_total")) input = FormatValue(vec_real(v, 0), v->vector_units);
    // Rows are copied here just for a view that is already open; ShowIntegratedNoise copies them
    // afresh when it opens one.
    if (fIntegratedView) fIntegratedRows = PlotRows(fIntegratedPlot);
  }
  UnlockResults();
  if (!fIntegratedPlot) return;
  // An empty string means the vector was not found, and the field then keeps its text.
  if (!output.empty()) SetItemText(this, kOutputNoiseValue, output);
  if (!input.empty()) SetItemText(this, kInputNoiseValue, input);
  EnableItem(this, kViewIntegrated, true);
  if (fIntegratedView && !fIntegratedRows.empty()) fIntegratedView->Refresh();
}

void TNoiseAnalysis::SelectNoiseNodes() { (void)RunPicker(this, kNoiseNodeLayout, NoisePickCallback, fNoiseNodes); }

void TNoiseAnalysis::ShowIntegratedNoise() {
  LockResults();
  // Taken again from the results: a new run may have replaced the plot the
  // last result notice saw.
  fIntegratedPlot = fResults ? fResults->next_member : nullptr;
  // The view works from these copies, so it can sort and filter later without holding the lock.
  fIntegratedRows = PlotRows(fIntegratedPlot);
  UnlockResults();
  if (!fIntegratedRows.empty())
    ShowResultView(fIntegratedView, this, kNoiseViewLayout, TNoiseViewInt::kListing);
}

// The order and widths here are the stored format and must match ReadKindData step for step: seven
// static texts, the sweep fields, four flags, four names, the level and the sort flag.
void TNoiseAnalysis::WriteKindData(XGStream& stream) {
  for (int32_t id : {kStartValue, kStopValue, kTotalPoints, kOutputNoiseValue, kInputNoiseValue, kNodeValue, kSourceValue})
    WriteStaticText(stream, ItemText(this, id));
  WriteSweepFields(stream, this);
  for (int32_t id : {kDecadeRadio, kOctaveRadio, kLinearRadio, kDeviceNoiseBox}) stream.WriteBool(ItemValue(this, id) != 0);
  for (const std::string* s : {&fNoiseNodes.output, &fNoiseNodes.reference, &fNoiseNodes.source, &fNoiseNodes.interval})
    WriteFileString(stream, s->substr(0, kNodeNameMax));
  stream.WriteInt32(fNoiseNodes.level);
  stream.WriteBool(fNoiseNodes.sortBySubckt);
}

void TNoiseAnalysis::ReadKindData(XGStream& stream) {
  std::string text;
  // Each text starts as the field's present one and goes back to the form only when ReadStaticText
  // reports success.
  for (int32_t id : {kStartValue, kStopValue, kTotalPoints, kOutputNoiseValue, kInputNoiseValue, kNodeValue, kSourceValue})
    if (text = ItemText(this, id); ReadStaticText(stream, text)) SetItemText(this, id, text);
  ReadSweepFields(stream, this);
  bool flags[4];
  // All four flags are read before any is used, which keeps the stream in step whatever they hold.
  for (bool& f : flags) f = stream.ReadBool();
  // Flag i stands for radio kDecadeRadio + i, so the three radio ids must stay consecutive. With
  // no flag set the radios are left as they are.
  for (int i = 0; i < 3; ++i)
    if (flags[i]) ChooseRadio(this, kDecadeRadio, kLinearRadio, kDecadeRadio + i);
  SetItemValue(this, kDeviceNoiseBox, flags[3]);
  for (std::string* s : {&fNoiseNodes.output, &fNoiseNodes.reference, &fNoiseNodes.source, &fNoiseNodes.interval})
    *s = stream.ReadPString(kNodeNameMax);
  fNoiseNodes.level = stream.ReadInt32();
  fNoiseNodes.sortBySubckt = stream.ReadBool();
  // Without this a rejected key change would bring back a text from before the load.
  fNumeric.Remember(this, {kStartField, kStopField});
}

// ---- the integrated-noise view ----

TNoiseViewInt::TNoiseViewInt(TNoiseAnalysis* owner) : fOwner(owner) {}

const XGDispatchTable* TNoiseViewInt::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgClick, &TNoiseViewInt::DoClick)};
  static const XGDispatchTable table = {rows, std::size(rows), XGForm::GetDispatchTable()};
  return &table;
}

// Takes the filters and sort order from the owner, so a view opened again looks as the last one
// was left. A stored sort other than kNameRadio counts as by value.
void TNoiseViewInt::InitWindow() {
  if (!fOwner) return;
  SetItemValue(this, kOutputBox, fOwner->fShowOutputNoise);
  SetItemValue(this, kInputBox, fOwner->fShowInputNoise);
  ChooseRadio(this, kNameRadio, kValueRadio, fOwner->fViewSort == kNameRadio ? kNameRadio : kValueRadio);
  Refresh();
}

int32_t TNoiseViewInt::DoClick(XGMessage& msg) {
  // A range test, so the view's control ids must lie between kNameRadio and kOutputBox; the
  // default case below takes what the named cases leave.
  if (!fOwner || msg.command < kNameRadio || msg.command > kOutputBox) return -1;
  switch (msg.command) {
    case kNameRadio:
    case kValueRadio:
      ChooseRadio(this, kNameRadio, kValueRadio, msg.command);
      fOwner->fViewSort = msg.command;
      break;
    case kInputBox:
      // The owner's flag is the one that counts; the box is then set to match it.
      fOwner->fShowInputNoise = !fOwner->fShowInputNoise;
      SetItemValue(this, kInputBox, fOwner->fShowInputNoise);
      break;
    default:
      fOwner->fShowOutputNoise = !fOwner->fShowOutputNoise;
      SetItemValue(this, kOutputBox, fOwner->fShowOutputNoise);
      break;
  }
  Refresh();
  return 0;
}

// Rebuilds the listing from the owner's copied rows, so the owner must refill fIntegratedRows
// before calling it. With the input box off, "inoise_" joins the hidden names and a row such as
// inoise_total drops out while onoise_total stays.
void TNoiseViewInt::Refresh() {
  if (!fOwner) return;
  std::vector<std::string> hidden;
  if (!fOwner->fShowOutputNoise) hidden.emplace_back("onoise_");
  if (!fOwner->fShowInputNoise) hidden.emplace_back("inoise_");
  SetListing(RowsText(fOwner->fIntegratedRows, fOwner->fViewSort == kNameRadio ? RowOrder::kBytes : RowOrder::kValue,
                      hidden));
}

// Cuts the link between view and window. With tellOwner the window's pointer is cleared too, so
// its destructor will not reach for this view; afterwards the null fOwner makes the view's other
// methods return early.
void TNoiseViewInt::Forget(bool tellOwner) {
  if (tellOwner && fOwner) fOwner->fIntegratedView = nullptr;
  fOwner = nullptr;
}
