// TDcAnalysis: the DC transfer-curve window (layout 142, kind 'SPa2'). One
// source swept from a start to a stop value in steps, optionally nested in
// a second source's sweep; the sources can be picked from the circuit's
// voltage and current sources (layout 143). The header shows the ranges
// at plot start and the value reached and points done while running.
#pragma once

#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"

inline constexpr int32_t kDcLayout = 142;
inline constexpr int32_t kDcSourceLayout = 143;
inline constexpr uint32_t kKindDC = yaaf::MsgCode("SPa2");

class TDcAnalysis : public TAnalysis {
 public:
  // cardJob: a ".dc" job of the circuit to fill the fields from, or null.
  explicit TDcAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override;
  bool ValidateFields() override;
  void ShowHeader(TAnalysisMessage* m) override;
  void ShowProgressValues(TAnalysisMessage* m) override;
  void CopyRunState(const AnalysisJob* job, bool jobEnded) override;
  // Header texts of source 1 ('Stxt'), its fields ('Etxt'), then the same
  // of source 2.
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;
  // The picker for source which (1 or 2) into field: the field takes the
  // chosen name.
  void SelectDcSource(int32_t which, int32_t field);

  enum : int32_t {
    kStart1Value = 11, kStop1Value = 12, kPoints1Value = 13, kStep1Value = 14, kFinal1Value = 15,
    kSource1Value = 16, kStart1Field = 17, kStop1Field = 18, kStep1Field = 19, kSource1Field = 20,
    kStart2Value = 21, kStop2Value = 22, kPoints2Value = 23, kStep2Value = 24, kFinal2Value = 25,
    kSource2Value = 26, kStart2Field = 27, kStop2Field = 28, kStep2Field = 29, kSource2Field = 30,
    kSelectSource1 = 901, kSelectSource2 = 902,
  };

 private:
  int32_t DoDcClick(yaaf::XGMessage& msg);
  int32_t DoDcKey(yaaf::XGMessage& msg);
  void EnableSource2Fields();
  DcSpec Spec() const;
  bool fBuilt = false;
  NumericFields fNumeric;
  // Each source's value and point count as the run last reported them
  // (under the result lock; see CopyRunState).
  struct ShownLevel {
    bool swept = false;
    double value = 0.0;
    int32_t points = 0;
  };
  ShownLevel fShownLevels[2];
};

// The names the source picker lists, top to bottom: the current sources
// from the last name to the first (natural order), then the voltage
// sources likewise.
std::vector<std::string> DcPickerNames(const LoadedCircuit* circuit);
