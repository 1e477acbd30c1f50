// TNoiseAnalysis: the noise window (layout 144, kind 'SPa4'). Output noise
// at a node pair referred to an input source over a frequency sweep: the
// nodes, the source and the summary interval are picked in layout 145; the
// sweep is set as in the AC window. After a run the header shows the total
// output and input noise, and View Integrated Noise lists every integrated
// noise value (layout 146).
#pragma once

#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"
#include "analysis/windows/result_view.h"

inline constexpr int32_t kNoiseLayout = 144;
inline constexpr int32_t kNoiseNodeLayout = 145;
inline constexpr int32_t kNoiseViewLayout = 146;
inline constexpr uint32_t kKindNoise = yaaf::MsgCode("SPa4");

class TNoiseViewInt;

class TNoiseAnalysis : public TAnalysis {
 public:
  // cardJob: a ".noise" job of the circuit to fill the fields from, or null.
  explicit TNoiseAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  ~TNoiseAnalysis() override;
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override;
  bool ValidateFields() override;
  void OnJobResult(TAnalysisMessage* m) override;
  void OnResultsLoaded() override;
  // Header texts 1, 2, 3, 5, 6, 14, 15 ('Stxt'), fields 7-9 ('Etxt'),
  // radios 10-12 and box 17 (bools), the four names, the level (int32), the
  // sort flag (bool).
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;
  void SelectNoiseNodes();
  void ShowIntegratedNoise();

  enum : int32_t {
    kStartValue = 1, kStopValue = 2, kTotalPoints = 3, kOutputNoiseValue = 5, kInputNoiseValue = 6,
    kStartField = 7, kStopField = 8, kPointsField = 9, kDecadeRadio = 10, kOctaveRadio = 11, kLinearRadio = 12,
    kNodeValue = 14, kSourceValue = 15, kSelectNodes = 16, kDeviceNoiseBox = 17, kViewIntegrated = 18,
  };
  NoiseNodes fNoiseNodes;
  // The integrated-noise view and its choices (102 by name, 103 by value).
  TNoiseViewInt* fIntegratedView = nullptr;
  int32_t fViewSort = 102;
  bool fShowOutputNoise = true, fShowInputNoise = true;
  std::vector<ResultRow> fIntegratedRows;
  DataPlot* fIntegratedPlot = nullptr;  // not owned

 private:
  int32_t DoNoiseClick(yaaf::XGMessage& msg);
  int32_t DoNoiseKey(yaaf::XGMessage& msg);
  NoiseSpec Spec() const;
  bool fBuilt = false;
  NumericFields fNumeric;
};

// The integrated-noise view: sorted by name or by value, output and input
// noise rows shown or hidden.
class TNoiseViewInt : public TResultView {
 public:
  explicit TNoiseViewInt(TNoiseAnalysis* owner);
  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void InitWindow() override;
  void Refresh() override;

  enum : int32_t { kListing = 101, kNameRadio = 102, kValueRadio = 103, kInputBox = 104, kOutputBox = 105 };

 protected:
  void Forget(bool tellOwner) override;

 private:
  int32_t DoClick(yaaf::XGMessage& msg);
  TNoiseAnalysis* fOwner;
};
