// TPZAnalysis: the pole-zero window (layout 147, kind 'SPa7'). The input
// and output node pairs (picked in layout 148), the input kind (V/V or
// V/I) and the choice of poles, zeros or both make the ".pz" control line;
// after a run the poles and zeros are listed as text.
#pragma once

#include <array>
#include <string>

#include "analysis/windows/analysis.h"
#include "analysis/windows/kind_fields.h"

inline constexpr int32_t kPzLayout = 147;
inline constexpr int32_t kPzNodeLayout = 148;
inline constexpr uint32_t kKindPZ = yaaf::MsgCode("SPa7");
// Longest node name the window keeps.
inline constexpr size_t kNodeNameMax = 254;
// Input +, input -, output +, output - node names.
using PzNodes = std::array<std::string, 4>;

class TPZAnalysis : public TAnalysis {
 public:
  // cardJob: a ".pz" job of the circuit to fill the fields from, or null.
  explicit TPZAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override;
  bool ValidateFields() override;
  void OnJobResult(TAnalysisMessage* m) override;
  // Header texts 7-11 ('Stxt'), the listing ('Etxt'), V/V, V/I, Poles,
  // Zeros (bools), the four node names.
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;
  // The node picker on the window's circuit; the names come back after OK.
  void SelectPZNodes();

  enum : int32_t {
    kVoltageRadio = 1, kCurrentRadio = 2, kPolesBox = 3, kZerosBox = 4, kListing = 5, kSelectNodes = 6,
    kInPlusValue = 7, kInMinusValue = 8, kOutPlusValue = 9, kOutMinusValue = 10, kTypeValue = 11,
  };
  // Input +, input -, output +, output -.
  PzNodes fNodes = {"", "0", "", "0"};
  DataPlot* fListedPlot = nullptr;  // not owned

 private:
  int32_t DoPzClick(yaaf::XGMessage& msg);
  PzSpec Spec() const;
  bool fBuilt = false;
};
