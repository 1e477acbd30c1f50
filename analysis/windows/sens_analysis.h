// TSensAnalysis: the sensitivity window (layout 149, kind 'SPa8'). The
// sensitivity of one output (a node-pair voltage or a voltage source's
// current, picked in layout 151) to every device parameter, at DC or over
// an AC sweep. A DC run's values are listed by the DC results view
// (layout 150), sorted by name or by magnitude.
#pragma once

#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"
#include "analysis/windows/result_view.h"

inline constexpr int32_t kSensLayout = 149;
inline constexpr int32_t kSensViewLayout = 150;
inline constexpr int32_t kSensNodeLayout = 151;
inline constexpr uint32_t kKindSens = yaaf::MsgCode("SPa8");
// Longest output name the window keeps.
inline constexpr size_t kSensNameMax = 255;

class TSensViewDC;

class TSensAnalysis : public TAnalysis {
 public:
  // cardJob: a ".sens" job of the circuit to fill the fields from, or null.
  explicit TSensAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  ~TSensAnalysis() override;
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override;
  bool ValidateFields() override;
  void OnJobResult(TAnalysisMessage* m) override;
  // Header texts 1, 2, 4, 3, 5 ('Stxt'), fields 7-9 ('Etxt'), radios 10-12
  // and the AC box (bools), the three names, the current-output flag.
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;
  void SelectSensOutput();
  void ShowSensDCResults();

  enum : int32_t {
    kStartValue = 1, kStopValue = 2, kTotalPoints = 3, kStepValue = 4, kOutputValue = 5, kViewDC = 6,
    kStartField = 7, kStopField = 8, kPointsField = 9, kDecadeRadio = 10, kOctaveRadio = 11, kLinearRadio = 12,
    kSelectNodes = 13, kAcBox = 14, kFrequencyGroup = 50,
  };
  SensNodes fSensNodes;
  TSensViewDC* fDCView = nullptr;
  bool fDCViewByValue = false;
  std::vector<ResultRow> fDCRows;

 private:
  int32_t DoSensClick(yaaf::XGMessage& msg);
  void FollowAcBox();
  SensSpec Spec() const;
  bool fBuilt = false;
};

// The DC results view: sorted by name (subcircuit order) or by magnitude.
class TSensViewDC : public TResultView {
 public:
  explicit TSensViewDC(TSensAnalysis* owner);
  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void InitWindow() override;
  void Refresh() override;

  enum : int32_t { kListing = 1, kNameRadio = 2, kValueRadio = 3 };

 protected:
  void Forget(bool tellOwner) override;

 private:
  int32_t DoClick(yaaf::XGMessage& msg);
  TSensAnalysis* fOwner;
};
