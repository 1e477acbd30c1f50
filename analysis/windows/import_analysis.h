// TImportData: the imported-data window (layout 165, kind 'SPaa'). It turns
// a delimited text file (a measurement table an instrument exported) into a
// result plot that behaves like an analysis's results: graphed, viewed as
// data, exported and saved in an analysis file. The import settings (which
// line holds the title, the names and the units, where the data starts,
// which column is the scale, from which column on values are complex pairs,
// the delimiter) are typed ("Custom") or taken from a built-in format. The
// window never runs the simulator.
#pragma once

#include <string>

#include "analysis/windows/analysis.h"
#include "frontend/import.h"
#include "platform/yaaf/files.h"

inline constexpr int32_t kImportLayout = 165;
inline constexpr uint32_t kKindImport = yaaf::MsgCode("SPaa");

// A built-in format of the "Std Formats" pop-up (after "Custom" and the
// empty entry).
struct ImportPreset {
  const char* name;
  ImportSettings settings;
};
// The delimiter pop-up's rows: the characters and their name.
struct ImportDelimiter {
  const char* characters;
  const char* name;
};
const std::vector<ImportPreset>& ImportPresets();
const std::vector<ImportDelimiter>& ImportDelimiters();

class TImportData : public TAnalysis {
 public:
  enum : int32_t {
    kDateRead = 1, kXVector = 2, kTotalPoints = 3, kVectorCount = 4,
    kTitleRow = 7, kDateRow = 8, kNameRow = 9, kUnitsRow = 10, kXColumn = 11, kComplexColumn = 12,
    kDelimiterPopup = 13, kPresetPopup = 14, kFirstDataRow = 15, kFirstDataColumn = 16,
    kImportButton = 100, kSetFileButton = 103,
  };
  explicit TImportData(AnalysisJob* cardJob = nullptr, TAnalysisDoc* doc = nullptr);
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void WriteKindData(yaaf::XGStream& stream) override;
  void ReadKindData(yaaf::XGStream& stream) override;
  int32_t DoKindCommandStatus(int32_t command, bool& enabled) override;
  int32_t DoKindCommand(int32_t command, intptr_t arg) override;
  void OnJobResult(TAnalysisMessage* m) override;
  void BuildControlLine() override {}
  bool NeedsCircuit() const override { return false; }
  bool ValidateFields() override { return false; }

  // The open chooser; true when a file was chosen (the window is named after it).
  bool ChooseDataFile();
  // Reads the chosen file with the settings into the window's results.
  void ImportTextData();
  void ChoosePreset();
  void ReadSettingsFromForm(ImportSettings& record) const;
  void ShowSettings();
  // The file the next import reads (tests set it as the chooser would).
  void SetDataFile(const std::string& path);

  ImportSettings fSettings{};
  ImportSettings fCustomSettings{};
  yaaf::XGFileSpecifier fDataFile;
  int32_t fPreset = 0;
  bool fHasFile = false;

 private:
  int32_t DoImportClick(yaaf::XGMessage& msg);
  int32_t DoImportPopup(yaaf::XGMessage& msg);
  int32_t DoImportKey(yaaf::XGMessage& msg);
  void BecomeCustom();
  bool fBuilt = false;
};
