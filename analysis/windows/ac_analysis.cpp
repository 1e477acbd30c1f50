// The AC analysis window.
#include "analysis/windows/ac_analysis.h"

#include "analysis/file/file_items.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "kernel/anparams.h"
#include "kernel/report/messages.h"

using namespace yaaf;

// Fills the AC sweep's fields from a card job, checks them, turns them into the control line and
// stores them in a stream. Clicks and keys that touch the range mark the window modified, and
// messages without a row here go on to the TAnalysis table. Building the line and checking the
// fields each read the sweep afresh through ReadSweep, so the two agree as long as the fields do
// not change between them.
bool CheckFrequencyRange(const SweepSpec& sweep) {
  if (HasNonBlankBytes(sweep.points) && HasNonBlankBytes(sweep.start) && HasNonBlankBytes(sweep.stop)) return true;
  ErrorAlertText("Frequency range Incomplete", "Fill in Start, Stop, and Points Fields\n");
  return false;
}

TAcAnalysis::TAcAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindAC) {
  fRunLists.fSaveAllCurrents = false;
  fBuilt = Construct(kAcLayout, cardJob, doc);
  if (fBuilt && cardJob) {
    // The cast relies on the caller passing an ".ac" job; its type is not tested here.
    const auto* job = static_cast<const ACjob*>(cardJob);
    FillSweep(this, job->startFreq, job->stopFreq, job->numPoints, job->stepKind);
  }
  // Comes after FillSweep, so that it sees the card's values and not the layout's.
  fNumeric.Remember(this, {kStartField, kStopField});
}

const XGDispatchTable* TAcAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgClick, &TAcAnalysis::DoAcClick),
      Row(kMsgKeyChange, &TAcAnalysis::DoAcKey),
  };
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TAcAnalysis::DoAcClick(XGMessage& msg) {
  // The three radios have consecutive ids, 10 to 12, so one range test covers them.
  if (msg.command < kDecadeRadio || msg.command > kLinearRadio) return -1;
  ChooseRadio(this, kDecadeRadio, kLinearRadio, msg.command);
  SetModified();
  return 0;
}

int32_t TAcAnalysis::DoAcKey(XGMessage& msg) {
  if (msg.command != kStartField && msg.command != kStopField) return -1;
  if (fNumeric.Check(this, msg.command)) SetModified();
  return 0;
}

void TAcAnalysis::BuildControlLine() { fControlLine = AcControlLine(ReadSweep(this)); }

bool TAcAnalysis::ValidateFields() {
  // The base check runs first and its answer is held, so that the flag below is cleared even when
  // the base refuses.
  const bool base = TAnalysis::ValidateFields();
  // Device currents are not saved in an AC run.
  fRunLists.fSaveAllCurrents = false;
  if (!base) return false;
  const SweepSpec sweep = ReadSweep(this);
  return CheckFrequencyRange(sweep) && CheckSweepNumbers(sweep);
}

void TAcAnalysis::OnJobResult(TAnalysisMessage* m) {
  TAnalysis::OnJobResult(m);
  if (!fHasResults || !fResults || !m->fJob) return;
  const auto* job = static_cast<const ACjob*>(m->fJob);
  ShowSweepHeader(this, job->startFreq, job->stopFreq);
}

void TAcAnalysis::WriteKindData(XGStream& stream) {
  for (int32_t id = kStartValue; id <= kTotalPoints; ++id) WriteStaticText(stream, ItemText(this, id));
  WriteSweepFields(stream, this);
  for (int32_t id = kDecadeRadio; id <= kLinearRadio; ++id) stream.WriteInt32(ItemValue(this, id));
}

void TAcAnalysis::ReadKindData(XGStream& stream) {
  std::string text;
  for (int32_t id = kStartValue; id <= kTotalPoints; ++id)
    if (text = ItemText(this, id); ReadStaticText(stream, text)) SetItemText(this, id, text);
  ReadSweepFields(stream, this);
  // All three values are taken off the stream before one is acted on. Value i belongs to radio 10
  // + i, so 0, 1, 0 chooses the octave radio, and three zeros leave the present choice.
  int32_t radios[3];
  for (int32_t& r : radios) r = stream.ReadInt32();
  for (int32_t i = 0; i < 3; ++i)
    if (radios[i]) ChooseRadio(this, kDecadeRadio, kLinearRadio, kDecadeRadio + i);
  fNumeric.Remember(this, {kStartField, kStopField});
}
