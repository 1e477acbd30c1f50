// TOPAnalysis: the operating-point window (layout 128, kind 'SPa6'). Its
// control line is ".op"; the result is listed one vector a line ("name =
// value units"), filtered by subcircuit level and sorted by name or by
// hierarchy; after a swept run a pop-up chooses the sweep value listed.
#pragma once

#include <string>

#include "analysis/windows/analysis.h"

inline constexpr int32_t kOPLayout = 128;
inline constexpr uint32_t kKindOP = yaaf::MsgCode("SPa6");

class TOPAnalysis : public TAnalysis {
 public:
  explicit TOPAnalysis(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  ~TOPAnalysis() override;
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void BuildControlLine() override { fControlLine = ".op"; }
  void OnJobStarted(TAnalysisMessage* m) override;
  void OnJobResult(TAnalysisMessage* m) override;
  bool CanSaveBiasSolution() const override { return true; }
  // The listing ('Etxt'), the sort box and level pop-up (int32 each), the
  // swept variable name ('Stxt') and the shown sweep index (int32).
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;

  void SelectSweepMember();
  void ListOperatingPoint();
  std::string ListingText() const;

  enum : int32_t { kSweepPopup = 1, kSweptName = 2, kLevelPopup = 3, kListing = 4, kSortBox = 5 };
  DataPlot* fShownPlot = nullptr;  // not owned
  int32_t fShownIndex = 0;

 protected:
  void FindKindItems() override;

 private:
  int32_t DoOPPopup(yaaf::XGMessage& msg);
  int32_t DoOPClick(yaaf::XGMessage& msg);
  int32_t DoNetlistPrefs(yaaf::XGMessage& msg);
  bool fBuilt = false;
};

// Natural order of two names: digit runs compare by value ("v2" before "v10").
int CompareNaturalNames(const char* a, const char* b);
