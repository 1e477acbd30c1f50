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

// The node picker of layout 148 and the noise window's: list 1 of the
// circuit's nodes; arrow buttons copy the selected name into their edit
// fields, a double-click into the edit last typed into (or the first).
struct NodePickerItems {
  int32_t list = 1;
  // Arrow button -> edit field pairs.
  std::vector<std::pair<int32_t, int32_t>> arrows;
  int32_t defaultEdit = 2;
};
// Handles a picker's arrow click or list double-click: true when handled.
// lastEdit follows the edits typed into ('kclk').
bool HandleNodePickerEvent(yaaf::XGDialog* dlg, const NodePickerItems& items, uint32_t code, int32_t item,
                           int32_t& lastEdit);
