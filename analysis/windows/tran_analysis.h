// TTranAnalysis: the transient analysis window (layout 139, kind 'SPa5').
// Its step, stop, start and maximum step fields and the UIC box make the
// ".tran" control line; while running the header shows the time reached and
// the number of points.
#pragma once

#include <string>

#include "analysis/windows/analysis.h"

inline constexpr int32_t kTranLayout = 139;
inline constexpr uint32_t kKindTransient = yaaf::MsgCode("SPa5");

class TTranAnalysis : public TAnalysis {
 public:
  // cardJob: a ".tran" job of the circuit to fill the fields from, or null.
  explicit TTranAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override;
  bool ValidateFields() override;
  void ShowHeader(TAnalysisMessage* m) override;
  void ShowProgressValues(TAnalysisMessage* m) override;
  bool CanSaveBiasSolution() const override { return true; }
  // Header texts 1-6 ('Stxt'), edit fields 7-10 ('Etxt'), UIC, the stop text.
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;

  // Header texts 1-6 and edit fields 7-10, check box 13.
  enum : int32_t {
    kStartValue = 1, kStopValue = 2, kTotalPoints = 3, kMaxStepValue = 4, kFinalValue = 5, kStepValue = 6,
    kStartField = 7, kStopField = 8, kMaxStepField = 9, kStepField = 10, kUicBox = 13,
  };
  std::string fStopText;  // the Stop field as the last control line used it

 protected:
  void FindKindItems() override;

 private:
  int32_t DoTranClick(yaaf::XGMessage& msg);
  int32_t DoTranKey(yaaf::XGMessage& msg);
  void FillFromCard(AnalysisJob* cardJob);
  std::string Field(int32_t id) const;
  void SetField(int32_t id, const std::string& text);
  bool fBuilt = false;
  std::string fAccepted[4];  // the last accepted texts of fields 7-10
};
