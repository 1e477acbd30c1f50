// The transient analysis window.
#include "analysis/windows/tran_analysis.h"

#include "kernel/report/messages.h"
#include "analysis/file/file_items.h"
#include "analysis/windows/analysis_host.h"
#include "editor/circuit_editor.h"
#include "prefs/preferences.h"
#include "frontend/vectors.h"
#include "input/numbers.h"
#include "kernel/anparams.h"
#include "kernel/descriptors.h"
#include "editor/window_helpers.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// Moves text between the transient window's fields and a job, a control line or a saved stream.
// Field and SetField look a view up by id at each use, so an absent view reads as empty and
// ignores writes. DoTranKey keeps the last accepted text of each edit field to fall back on.
// ValidateFields checks the texts, while BuildControlLine joins them unchecked and keeps the stop
// text for the header and the saved data.
std::string Seconds(double value) { return format_number(value, UNITS_SECOND, gDisplayPrecision.load()); }

}  // namespace

TTranAnalysis::TTranAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindTransient) {
  fBuilt = Construct(kTranLayout, cardJob, doc);
  // The fields exist only once Construct has succeeded, so the card is read after it.
  if (fBuilt && cardJob) FillFromCard(cardJob);
  // Taken after the card has filled the fields, so the first refused key restores those texts.
  // Field 7 goes to slot 0 and field 10 to slot 3.
  for (int32_t id = kStartField; id <= kStepField; ++id) fAccepted[id - kStartField] = Field(id);
}

void TTranAnalysis::FillFromCard(AnalysisJob* cardJob) {
  const auto* job = static_cast<const TRANjob*>(cardJob);
  SetField(kStepField, Seconds(job->timeStep));
  SetField(kStopField, Seconds(job->stopTime));
  SetField(kStartField, Seconds(job->startTime));
  SetField(kMaxStepField, Seconds(job->maxStep));
  // The mode holds several flags, so only the UIC bit is tested.
  if (XGView* box = FindView(kUicBox)) box->SetValue((job->mode & RUN_UIC) ? 1 : 0);
}

void TTranAnalysis::FindKindItems() {}

const XGDispatchTable* TTranAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgClick, &TTranAnalysis::DoTranClick),
      Row(kMsgKeyChange, &TTranAnalysis::DoTranKey),
  };
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TTranAnalysis::DoTranClick(XGMessage& msg) {
  if (msg.command != kUicBox) return -1;
  // The box has flipped itself; the analysis changed.
  SetModified();
  return 0;
}

int32_t TTranAnalysis::DoTranKey(XGMessage& msg) {
  // This range test also guards the index into the four accepted texts below.
  if (msg.command < kStartField || msg.command > kStepField) return -1;
  std::string& accepted = fAccepted[msg.command - kStartField];
  const std::string text = Field(msg.command);
  if (!AnalysisHost().CheckNumericField(text)) {
    // A refused key leaves the window's modified state alone, yet returns 0 like an accepted one.
    SetField(msg.command, accepted);  // the typed text is refused
    return 0;
  }
  accepted = text;
  SetModified();
  return 0;
}

std::string TTranAnalysis::Field(int32_t id) const {
  XGView* v = FindView(id);
  return v ? v->GetText() : std::string();
}

void TTranAnalysis::SetField(int32_t id, const std::string& text) {
  if (XGView* v = FindView(id)) v->SetText(text);
}

// The values are positional, so a blank start becomes 0.0 when a maximum step follows. Step 1n,
// stop 1u and maximum step 2n give ".tran 1n 1u 0.0 2n"; without the maximum step the line ends
// after 1u.
void TTranAnalysis::BuildControlLine() {
  const std::string start = Field(kStartField), maxStep = Field(kMaxStepField);
  fStopText = Field(kStopField);
  fControlLine = ".tran " + Field(kStepField) + " " + fStopText;
  if (HasNonBlankBytes(start)) fControlLine += " " + start;
  else if (HasNonBlankBytes(maxStep)) fControlLine += " 0.0";
  if (HasNonBlankBytes(maxStep)) fControlLine += " " + maxStep;
  XGView* uic = FindView(kUicBox);
  if (uic && uic->GetValue()) fControlLine += " uic";
}

bool TTranAnalysis::ValidateFields() {
  if (!TAnalysis::ValidateFields()) return false;
  if (!HasNonBlankBytes(Field(kStepField)) || !HasNonBlankBytes(Field(kStopField))) {
    ErrorAlertText("Time range Incomplete", "Fill in Start and Stop Fields\n");
    return false;
  }
  return RequireNumberFields({{"Start", Field(kStartField), NumberRule::kReal, true},
                              {"Stop", Field(kStopField)},
                              {"Step", Field(kStepField)},
                              {"Max Step", Field(kMaxStepField), NumberRule::kReal, true}});
}

void TTranAnalysis::ShowHeader(TAnalysisMessage* m) {
  TAnalysis::ShowHeader(m);
  if (!fHasResults || !fResults || !m->fJob) return;
  const auto* job = static_cast<const TRANjob*>(m->fJob);
  SetField(kStartValue, Seconds(job->startTime));
  SetField(kStepValue, Seconds(job->timeStep));
  SetField(kMaxStepValue, Seconds(job->maxStep));
  // The stop comes from the text of the last control line, so later edits of the field do not show
  // here.
  SetField(kStopValue, fStopText);
  SetField(kFinalValue, "0.0");
  SetField(kTotalPoints, "0");
}

void TTranAnalysis::ShowProgressValues(TAnalysisMessage* m) {
  TAnalysis::ShowProgressValues(m);
  if (!fResults) return;
  // The engine appends to the vectors: read them under the result lock.
  LockResults();
  // The last plot in the chain is the one reported. The loop needs a non-null head, which the test
  // above ensures.
  const DataPlot* last = fResults;
  while (last->next_member) last = last->next_member;
  const DataVector* scale = last->plot_scale;
  std::string finalText, points;
  if (scale && scale->sample_count > 0) {
    finalText = Seconds(vec_real(scale, scale->sample_count - 1));
    points = std::to_string(scale->sample_count);
  }
  // The texts are copies by now, so the fields are set without holding the lock.
  UnlockResults();
  // Without samples the final time goes blank, but the point count keeps its earlier text.
  SetField(kFinalValue, finalText);
  if (!points.empty()) SetField(kTotalPoints, points);
}

// ReadKindData must read in this same order: six header texts, four edit texts, the UIC flag, then
// the stop text.
void TTranAnalysis::WriteKindData(XGStream& stream) {
  for (int32_t id = kStartValue; id <= kStepValue; ++id) WriteStaticText(stream, Field(id));
  for (int32_t id = kStartField; id <= kStepField; ++id) WriteEditText(stream, Field(id));
  XGView* uic = FindView(kUicBox);
  stream.WriteBool(uic && uic->GetValue());
  WriteFileString(stream, fStopText.substr(0, 31));
}

void TTranAnalysis::ReadKindData(XGStream& stream) {
  std::string text;
  for (int32_t id = kStartValue; id <= kStepValue; ++id) {
    // Starts from the text on show, and the field is set only when the read succeeds.
    text = Field(id);
    if (ReadStaticText(stream, text)) SetField(id, text);
  }
  for (int32_t id = kStartField; id <= kStepField; ++id) {
    text = Field(id);
    if (ReadEditText(stream, text)) SetField(id, text.substr(0, 31));
    // Read back from the field, so it holds the text after the cut to 31 characters, or the old
    // text when nothing was read.
    fAccepted[id - kStartField] = Field(id);
  }
  // Read even when the box is absent, so that the stream stands at the stop text next.
  const bool uic = stream.ReadBool();
  if (XGView* box = FindView(kUicBox)) box->SetValue(uic ? 1 : 0);
  fStopText = stream.ReadPString(31);
}
