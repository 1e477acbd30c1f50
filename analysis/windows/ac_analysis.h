// TAcAnalysis: the AC analysis window (layout 141, kind 'SPa1'). Its
// frequency range, point count and spacing make the ".ac" control line;
// after a run the header shows the range and the points made.
#pragma once

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"

inline constexpr int32_t kAcLayout = 141;
inline constexpr uint32_t kKindAC = yaaf::MsgCode("SPa1");

class TAcAnalysis : public TAnalysis {
 public:
  // cardJob: an ".ac" job of the circuit to fill the fields from, or null.
  explicit TAcAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override;
  bool ValidateFields() override;
  void OnJobResult(TAnalysisMessage* m) override;
  // Header texts 1-3 ('Stxt'), fields 7-9 ('Etxt'), radios 10-12 (int32).
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;

  enum : int32_t {
    kStartValue = 1, kStopValue = 2, kTotalPoints = 3,
    kStartField = 7, kStopField = 8, kPointsField = 9, kDecadeRadio = 10, kOctaveRadio = 11, kLinearRadio = 12,
  };

 private:
  int32_t DoAcClick(yaaf::XGMessage& msg);
  int32_t DoAcKey(yaaf::XGMessage& msg);
  bool fBuilt = false;
  NumericFields fNumeric;
};

// The frequency-range check the AC, noise and AC sensitivity windows share:
// points, start and stop each hold a non-blank character, else the alert
// "Frequency range Incomplete" and false.
bool CheckFrequencyRange(const SweepSpec& sweep);
