// The imported-data window: each format reads its file with the counts it
// shows, the built-in format fills the fields and typing goes back to
// Custom with the typed values, files that cannot be opened or converted
// leave the results, the kind data round trip (embedded data skipped), and
// the Open command choosing a data file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "analysis/windows/import_analysis.h"
#include "analysis_fixture.h"
#include "platform/yaaf/stream.h"

namespace awtest {
namespace {

using namespace yaaf;
namespace fs = std::filesystem;

std::string InstrumentTable(int rows);

class Imports : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    dir = fs::temp_directory_path() / ("ohmrix_import_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    Windows::TearDown();
    fs::remove_all(dir);
  }
  TImportData* NewImport() {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kNewImportData, nullptr, nullptr, &w), 0);
    return dynamic_cast<TImportData*>(w);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  // A window that imported a sound instrument table of five rows (null
  // when that failed).
  TImportData* ImportedTable() {
    TImportData* im = NewImport();
    if (!im) return nullptr;
    Pop(im, TImportData::kPresetPopup, 3);
    im->SetDataFile(Write("good.txt", InstrumentTable(5)).string());
    im->ImportTextData();
    return im->GetResults() ? im : nullptr;
  }
  static std::string Text(TAnalysis* w, int32_t id) { return w->FindView(id)->GetText(); }
  static void Pop(TAnalysis* w, int32_t id, int32_t value) {
    w->FindItem<XGPopControl>(id)->SetValue(value);
    w->FindView(id)->Report(kMsgPopValue, value);
  }
  static void Type(TAnalysis* w, int32_t id, const std::string& text) {
    w->FindView(id)->SetText(text);
    w->FindView(id)->Report(kMsgKeyChange);
  }
  fs::path dir;
};

// An instrument's table: title, set-up and date lines, names and units
// after a leading "DataName"/"Units" field, then `rows` data lines.
std::string InstrumentTable(int rows) {
  std::string t = "Id-Vg sweep\r\nSetup: channels\r\nDate\t2026-12-01\r\nDataName\tVG\tID\tIG\r\nUnits\tV\tA\tA\r\n";
  for (int i = 0; i < rows; ++i)
    t += "DataValue\t" + std::to_string(i * 0.01) + "\t" + std::to_string(i) + "u\t1p\r\n";
  return t;
}

TEST_F(Imports, EachFormatGivesItsCounts) {
  struct Case {
    const char* what;
    std::string text;
    int32_t preset;  // pop-up 14's value (1 Custom, 3 HP4155)
    std::vector<std::pair<int32_t, std::string>> fields;  // typed (Custom only)
    int32_t delimiter;  // pop-up 13's value (1 Tab, 2 Space, 3 Comma), 0 unchanged
    std::string title, vectors, scale, points;  // vectors: the columns besides the scale
  } cases[] = {
      {"instrument", InstrumentTable(100), 3, {}, 0, "Id-Vg sweep", "2", "VG", "100"},
      {"comma", "a,b,c\n1,2,3\n4,5,6\n7,8,9\n", 1,
       {{7, ""}, {8, ""}, {9, "0"}, {10, ""}, {15, "1"}, {16, "0"}, {11, "1"}, {12, ""}}, 3, "", "2", "b", "3"},
      // No names line: the columns are named Col0, Col1; a title line.
      {"space", "bench run\n1 10\n2 20\n", 1,
       {{7, "0"}, {8, ""}, {9, ""}, {10, ""}, {15, "1"}, {16, "0"}, {11, "0"}, {12, ""}}, 2, "bench run", "1", "Col0", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TImportData* im = NewImport();
    ASSERT_NE(im, nullptr);
    EXPECT_FALSE(im->FindView(TImportData::kImportButton)->IsEnabled());
    if (c.preset != 1) Pop(im, TImportData::kPresetPopup, c.preset);
    for (const auto& [id, text] : c.fields) Type(im, id, text);
    if (c.delimiter) Pop(im, TImportData::kDelimiterPopup, c.delimiter);
    XGTestDriver::QueueChooserPaths({Write(std::string(c.what) + ".txt", c.text).string()});
    im->FindView(TImportData::kSetFileButton)->Report(kMsgClick);
    ASSERT_NE(im->GetResults(), nullptr);
    EXPECT_EQ(im->GetTitle(), std::string(c.what) + ".txt");  // named after the file
    EXPECT_TRUE(im->FindView(TImportData::kImportButton)->IsEnabled());
    EXPECT_EQ(Text(im, kItemCircuit), c.title);
    EXPECT_EQ(Text(im, TImportData::kVectorCount), c.vectors);
    EXPECT_EQ(Text(im, TImportData::kXVector), c.scale);
    EXPECT_EQ(Text(im, TImportData::kTotalPoints), c.points);
    EXPECT_FALSE(Text(im, TImportData::kDateRead).empty());
    EXPECT_TRUE(im->IsModified());
  }
}

TEST_F(Imports, PresetsFillTheFieldsAndTypingGoesBackToCustom) {
  TImportData* im = NewImport();
  ASSERT_NE(im, nullptr);
  const int32_t edits[] = {TImportData::kTitleRow,     TImportData::kDateRow,         TImportData::kNameRow,
                           TImportData::kUnitsRow,     TImportData::kFirstDataRow,    TImportData::kFirstDataColumn,
                           TImportData::kXColumn,      TImportData::kComplexColumn};
  auto fields = [&] {
    std::vector<std::string> out;
    for (int32_t id : edits) out.push_back(Text(im, id));
    return out;
  };
  // Custom values typed first.
  Type(im, TImportData::kTitleRow, "4");
  Type(im, TImportData::kComplexColumn, "3");
  Pop(im, TImportData::kDelimiterPopup, 3);
  const std::vector<std::string> custom = fields();
  // The instrument's format.
  Pop(im, TImportData::kPresetPopup, 3);
  EXPECT_EQ(im->fPreset, 2);
  EXPECT_EQ(fields(), (std::vector<std::string>{"0", "2", "3", "4", "5", "1", "1", ""}));
  EXPECT_EQ(im->FindItem<XGPopControl>(TImportData::kDelimiterPopup)->GetText(), "Tab");
  // The empty entry changes nothing.
  Pop(im, TImportData::kPresetPopup, 2);
  EXPECT_EQ(im->fPreset, 2);
  EXPECT_EQ(fields()[0], "0");
  // Back to Custom: the values typed before.
  Pop(im, TImportData::kPresetPopup, 1);
  EXPECT_EQ(im->fPreset, 0);
  EXPECT_EQ(fields(), custom);
  EXPECT_EQ(im->FindItem<XGPopControl>(TImportData::kDelimiterPopup)->GetText(), "Comma");
  // Typing into a field of a preset makes it Custom and keeps what was typed.
  Pop(im, TImportData::kPresetPopup, 3);
  Type(im, TImportData::kXColumn, "2");
  EXPECT_EQ(im->fPreset, 0);
  EXPECT_EQ(im->FindItem<XGPopControl>(TImportData::kPresetPopup)->GetValue(), 1);
  EXPECT_EQ(Text(im, TImportData::kXColumn), "2");
  EXPECT_EQ(Text(im, TImportData::kTitleRow), "0");
  ImportSettings read{};
  im->ReadSettingsFromForm(read);
  EXPECT_EQ(read.scale_column, 2);
  EXPECT_EQ(read.real_columns, -1);  // an empty field
  EXPECT_STREQ(read.delimiters, "\t");
}

TEST_F(Imports, UnreadableFilesLeaveTheResults) {
  TImportData* im = ImportedTable();
  ASSERT_NE(im, nullptr);
  DataPlot* before = im->GetResults();
  // A file that is gone, a folder, a FIFO (never waited on), a path under a
  // file, one whose reads fail: the alert names it and the results stay.
  fs::create_directories(dir / "folder.txt");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::error_code ec;
  fs::create_symlink("/proc/self/mem", dir / "mem.txt", ec);
  ASSERT_FALSE(ec);
  for (const fs::path& path : {dir / "gone.txt", dir / "folder.txt", dir / "pipe.txt", dir / "good.txt" / "x.txt",
                               dir / "mem.txt"}) {
    SCOPED_TRACE(path.string());
    XGTestDriver::Reset();
    im->SetDataFile(path.string());
    im->ImportTextData();
    ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
    EXPECT_EQ(XGTestDriver::AlertLog().back().message, "Unable to open file");
    EXPECT_NE(XGTestDriver::AlertLog().back().explanation.find(path.filename().string()), std::string::npos);
    EXPECT_EQ(im->GetResults(), before);
    EXPECT_EQ(Text(im, TImportData::kTotalPoints), "5");
  }
  im->SetDataFile((dir / "gone.txt").string());
  // The window cannot run.
  bool enabled = true;
  XGMessage status{kMsgStatus, 402, 0, nullptr, &enabled};
  im->Dispatch(status);
  EXPECT_FALSE(enabled);
  EXPECT_NE(im->Run(), 0);
  // An empty file is an empty table: no alert, no points.
  XGTestDriver::Reset();
  im->SetDataFile(Write("empty.txt", "").string());
  im->ImportTextData();
  EXPECT_TRUE(XGTestDriver::AlertLog().empty());
  EXPECT_EQ(Text(im, TImportData::kTotalPoints), "0");
}

// A row or column that is not a line or field number is refused by name
// before the file is read; the results stay.
TEST_F(Imports, RowAndColumnFieldsTakeOnlyNumbers) {
  TImportData* im = ImportedTable();
  ASSERT_NE(im, nullptr);
  DataPlot* before = im->GetResults();
  const struct {
    int32_t id;
    const char* text;
    const char* label;
  } cases[] = {
      {TImportData::kTitleRow, "a", "Title Row"},     {TImportData::kDateRow, "two", "Date Row"},
      {TImportData::kNameRow, "-3", "Name Row"},      {TImportData::kUnitsRow, "4.5", "Units Row"},
      {TImportData::kFirstDataRow, "x", "1st Data Row"}, {TImportData::kFirstDataColumn, "c1", "1st Data Col"},
      {TImportData::kXColumn, "first", "X Data Col"}, {TImportData::kComplexColumn, "?", "Complex Col"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Pop(im, TImportData::kPresetPopup, 3);  // sound values, then the one bad field
    Type(im, c.id, c.text);
    const size_t alerts = XGTestDriver::AlertLog().size();
    XGTestDriver::QueueAlertAnswer(1);
    im->ImportTextData();
    ASSERT_EQ(XGTestDriver::AlertLog().size(), alerts + 1);
    EXPECT_EQ(XGTestDriver::AlertLog().back().message, "\"" + std::string(c.text) + "\" is not a Valid Number");
    EXPECT_NE(XGTestDriver::AlertLog().back().explanation.find(c.label), std::string::npos);
    EXPECT_EQ(im->GetResults(), before);
  }
  // Blank means none, and numbers are taken.
  Pop(im, TImportData::kPresetPopup, 3);
  Type(im, TImportData::kComplexColumn, "");
  const size_t alerts = XGTestDriver::AlertLog().size();
  im->ImportTextData();
  EXPECT_EQ(XGTestDriver::AlertLog().size(), alerts);
  EXPECT_NE(im->GetResults(), before);
}

TEST_F(Imports, KindDataRoundTripAndEmbeddedDataIsSkipped) {
  TImportData* im = NewImport();
  ASSERT_NE(im, nullptr);
  Type(im, TImportData::kNameRow, "0");
  Type(im, TImportData::kFirstDataRow, "1");
  Pop(im, TImportData::kDelimiterPopup, 3);
  im->SetDataFile(Write("m.txt", "x,y\n1,2\n").string());
  im->ImportTextData();
  ASSERT_NE(im->GetResults(), nullptr);
  XGMemoryStream saved;
  im->WriteKindData(saved);

  TImportData* copy = NewImport();
  ASSERT_NE(copy, nullptr);
  XGMemoryStream in(saved.GetData());
  copy->ReadKindData(in);
  EXPECT_EQ(in.GetPos(), static_cast<int64_t>(saved.GetData().size()));
  EXPECT_TRUE(copy->fHasFile);
  EXPECT_EQ(copy->fDataFile.GetPath(), (dir / "m.txt").string());
  EXPECT_EQ(Text(copy, TImportData::kNameRow), "0");
  EXPECT_EQ(Text(copy, TImportData::kFirstDataRow), "1");
  EXPECT_EQ(Text(copy, TImportData::kTotalPoints), "1");
  EXPECT_EQ(copy->FindItem<XGPopControl>(TImportData::kDelimiterPopup)->GetText(), "Comma");

  // A file whose import block carries embedded data: read and passed over.
  std::string bytes = saved.GetData();
  ASSERT_EQ(bytes.back(), '\0');  // the "embedded data" flag, false
  bytes.back() = '\1';
  XGMemoryStream blob;
  blob.WriteBlob("embedded bytes");
  bytes += blob.GetData();
  bytes += "after";
  XGMemoryStream withBlob(bytes);
  copy->ReadKindData(withBlob);
  EXPECT_EQ(withBlob.GetPos(), static_cast<int64_t>(bytes.size() - 5));
}

TEST_F(Imports, AnAnalysisFileBringsTheImportBack) {
  TImportData* im = NewImport();
  ASSERT_NE(im, nullptr);
  Pop(im, TImportData::kPresetPopup, 3);
  im->SetDataFile(Write("saved.txt", InstrumentTable(12)).string());
  im->ImportTextData();
  XGTestDriver::QueueChooserPaths({(dir / "import.spi").string()});
  ASSERT_TRUE(im->Doc()->SaveAs());
  im->ClearModified();
  ASSERT_TRUE(im->Close());
  ASSERT_NE(OpenAnalysisFile((dir / "import.spi").string()), nullptr);
  auto* back = dynamic_cast<TImportData*>(gAnalyses.back());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetTitle(), "import");
  EXPECT_EQ(back->fPreset, 2);
  EXPECT_EQ(Text(back, TImportData::kFirstDataRow), "5");
  EXPECT_EQ(Text(back, TImportData::kTotalPoints), "12");
  EXPECT_EQ(Text(back, kItemCircuit), "Id-Vg sweep");
  ASSERT_NE(back->GetResults(), nullptr);
  EXPECT_EQ(TAnalysis::GetPointCount(back->GetResults()), 12);
}

TEST_F(Imports, OpenChoosesADataFileWhileTheImportWindowIsInFront) {
  TImportData* im = NewImport();
  ASSERT_NE(im, nullptr);
  Pop(im, TImportData::kPresetPopup, 3);
  XGTestDriver::QueueChooserPaths({Write("open.txt", InstrumentTable(7)).string()});
  bool enabled = false;
  XGMessage status{kMsgStatus, 103, 0, nullptr, &enabled};
  im->Dispatch(status);
  EXPECT_TRUE(enabled);
  im->Dispatch(kMsgMenu, 103);
  EXPECT_EQ(Text(im, TImportData::kTotalPoints), "7");
}

TEST_F(Imports, RunAllPassesOverImportWindows) {
  ASSERT_NE(NewImport(), nullptr);
  TTranAnalysis* t = NewTran();
  ASSERT_NE(t, nullptr);
  SetText(t, kItemNetlist, "v1 in 0 1\nr1 in out 1k\nc1 out 0 1n\n");
  SetText(t, TTranAnalysis::kStopField, "1u");
  ASSERT_NE(NewImport(), nullptr);
  ASSERT_EQ(RunAllAnalyses(), 0);
  ASSERT_TRUE(Pump([&] { return gRunAllNext == -1 && !RunningAnalysis(); }));
  EXPECT_EQ(t->GetState(), kStateCompleted);
}

}  // namespace
}  // namespace awtest
