// The imported-data window.
#include "analysis/windows/import_analysis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/file/file_items.h"
#include "analysis/windows/kind_fields.h"
#include "editor/window_helpers.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/vectors.h"
#include "kernel/report/messages.h"
#include "platform/yaaf/files.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

constexpr int32_t kCmdOpen = 103;
// The loops that check, read and show the form, and the key handler, all walk this list. A new
// setting needs an entry here and a case in both EditLabel and FieldOfEdit, whose defaults
// otherwise treat it as the complex column.
constexpr int32_t kSettingEdits[] = {TImportData::kTitleRow,  TImportData::kDateRow,      TImportData::kNameRow,
                                     TImportData::kUnitsRow,  TImportData::kFirstDataRow, TImportData::kFirstDataColumn,
                                     TImportData::kXColumn,   TImportData::kComplexColumn};
// Commands an import window answers as disabled: it has no circuit and never runs.
constexpr int32_t kDisabledCommands[] = {302, 401, 402, 403, 405, 406, 407, 409, 603, 604};
// Pop-up 14: "Custom", an empty entry, then the presets.
constexpr int32_t kFirstPresetIndex = 2;

// A record with every row and column 0 and the given delimiters.
ImportSettings ZeroSettings(const char* delimiters) {
  ImportSettings s{};
  s.title_line = s.date_line = s.names_line = s.units_line = 0;
  s.first_data_line = s.skipped_columns = s.scale_column = s.real_columns = 0;
  std::memset(s.delimiters, 0, sizeof s.delimiters);
  std::memset(s.preset_name, 0, sizeof s.preset_name);
  std::strncpy(s.delimiters, delimiters, sizeof s.delimiters);
  return s;
}

// The eight rows and columns of a record, in record order.
int32_t* RecordFields(ImportSettings& s, int i) {
  // WriteKindData and ReadKindData both walk these by index, so this order is the saved file's
  // layout and must not change. The index has to be 0 to 7; it is not checked here.
  int32_t* fields[] = {&s.title_line, &s.date_line,       &s.names_line,   &s.units_line,
                       &s.first_data_line, &s.skipped_columns, &s.scale_column, &s.real_columns};
  return fields[i];
}

// The label of each edit of kSettingEdits, as the window shows it.
const char* EditLabel(int32_t edit) {
  switch (edit) {
    case TImportData::kTitleRow: return "Title Row";
    case TImportData::kDateRow: return "Date Row";
    case TImportData::kNameRow: return "Name Row";
    case TImportData::kUnitsRow: return "Units Row";
    case TImportData::kFirstDataRow: return "1st Data Row";
    case TImportData::kFirstDataColumn: return "1st Data Col";
    case TImportData::kXColumn: return "X Data Col";
    default: return "Complex Col";
  }
}

// The record field each edit of kSettingEdits shows.
int32_t& FieldOfEdit(ImportSettings& s, int32_t edit) {
  switch (edit) {
    case TImportData::kTitleRow: return s.title_line;
    case TImportData::kDateRow: return s.date_line;
    case TImportData::kNameRow: return s.names_line;
    case TImportData::kUnitsRow: return s.units_line;
    case TImportData::kFirstDataRow: return s.first_data_line;
    case TImportData::kFirstDataColumn: return s.skipped_columns;
    case TImportData::kXColumn: return s.scale_column;
    default: return s.real_columns;
  }
}

// The delimiter field may be filled to its last byte with no NUL, so the length is bounded by the
// field's size.
std::string DelimiterText(const ImportSettings& s) {
  return std::string(s.delimiters, strnlen(s.delimiters, sizeof s.delimiters));
}

bool HasNonBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") != std::string::npos; }

}  // namespace

// A row's position is part of the value kept in fPreset and saved in files. New formats belong at
// the end; inserting one earlier would make saved files select a different format.
const std::vector<ImportPreset>& ImportPresets() {
  static const std::vector<ImportPreset> presets = {{"HP4155", kHP4155ImportSettings}};
  return presets;
}

// The pop-up's value less 1 indexes these rows. Files store the characters and not the row, so
// reordering the rows does not disturb saved settings.
const std::vector<ImportDelimiter>& ImportDelimiters() {
  static const std::vector<ImportDelimiter> rows = {{"\t", "Tab"}, {" ", "Space"}, {",", "Comma"}};
  return rows;
}

TImportData::TImportData(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindImport) {
  // An import window has no circuit.
  fCircuit = nullptr;
  // Both records get definite values before the layout is built. The early return on a failed
  // build therefore still leaves them initialised, and IsBuilt() tells the caller of the failure.
  fSettings = ZeroSettings("\t");
  fCustomSettings = ZeroSettings("");
  fBuilt = Construct(kImportLayout, cardJob, doc);
  if (!fBuilt) return;
  if (auto* presets = FindItem<XGPopControl>(kPresetPopup)) {
    presets->Clear();
    presets->AppendItem("Custom");
    presets->AppendItem("");
    for (const ImportPreset& p : ImportPresets()) presets->AppendItem(p.name);
    presets->SetValue(1);
  }
  if (auto* delimiters = FindItem<XGPopControl>(kDelimiterPopup)) {
    delimiters->Clear();
    for (const ImportDelimiter& d : ImportDelimiters()) delimiters->AppendItem(d.name);
    delimiters->SetValue(1);
  }
  // There is nothing to import until SetDataFile, or a file read with a data path, enables the
  // button.
  EnableItem(this, kImportButton, false);
}

const XGDispatchTable* TImportData::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgClick, &TImportData::DoImportClick),
      Row(kMsgPopValue, &TImportData::DoImportPopup),
      Row(kMsgKeyChange, &TImportData::DoImportKey),
  };
  // The table links to the base class's table, which keeps the analysis window's own messages
  // reachable. It is static because callers receive a pointer to it.
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TImportData::DoImportClick(XGMessage& msg) {
  switch (msg.command) {
    case kSetFileButton:
      // A cancelled chooser skips the import, so the earlier file and results stay.
      if (ChooseDataFile()) ImportTextData();
      return 0;
    case kImportButton: ImportTextData(); return 0;
    default: return -1;
  }
}

// Called when the user changes a setting while a built-in format is chosen. The form keeps the
// format's values with the change applied, and they become the custom settings when the form is
// next read. With fPreset at 0, an import or a save takes its values from the form.
void TImportData::BecomeCustom() {
  if (fPreset == 0) return;
  if (auto* presets = FindItem<XGPopControl>(kPresetPopup)) presets->SetValue(1);
  fPreset = 0;
}

int32_t TImportData::DoImportPopup(XGMessage& msg) {
  if (msg.command == kDelimiterPopup) {
    BecomeCustom();
    SetModified();
    return 0;
  }
  if (msg.command == kPresetPopup) {
    ChoosePreset();
    return 0;
  }
  return -1;
}

int32_t TImportData::DoImportKey(XGMessage& msg) {
  for (int32_t id : kSettingEdits) {
    if (msg.command != id) continue;
    BecomeCustom();
    SetModified();
    return 0;
  }
  return -1;
}

// Returns 0 once enabled has been decided and -1 for commands this kind has no opinion on, leaving
// enabled unchanged.
int32_t TImportData::DoKindCommandStatus(int32_t command, bool& enabled) {
  for (int32_t c : kDisabledCommands) {
    if (c != command) continue;
    enabled = false;
    return 0;
  }
  if (command == kCmdOpen) {
    enabled = true;
    return 0;
  }
  return -1;
}

int32_t TImportData::DoKindCommand(int32_t command, intptr_t) {
  if (command != kCmdOpen) return -1;
  if (ChooseDataFile()) ImportTextData();
  return 0;
}

// Shared by the chooser and by direct callers. The path is stored before the window is named,
// since the name is taken from the specifier. Nothing is read from the file here.
void TImportData::SetDataFile(const std::string& path) {
  fDataFile.SetPath(path);
  fHasFile = true;
  SetName(fDataFile.GetFileName());
  EnableItem(this, kImportButton, true);
}

bool TImportData::ChooseDataFile() {
  const std::vector<std::string> paths =
      XGChooseOpenFiles("Open Text Data File", "Text File|*.TXT|All Files|*.*|", false);
  if (paths.empty()) return false;
  SetDataFile(paths.front());
  return true;
}

void TImportData::ChoosePreset() {
  auto* presets = FindItem<XGPopControl>(kPresetPopup);
  if (!presets) return;
  // Turns the pop-up's value into an index from 0: value 1 gives 0 (Custom), 2 gives the empty
  // entry, and 3 gives index 2, the first built-in format.
  const int32_t n = presets->GetValue() - 1;
  if (n == 0) {
    if (fPreset == 0) return;
    fSettings = fCustomSettings;
    fPreset = 0;
  } else if (n >= kFirstPresetIndex && n - kFirstPresetIndex < static_cast<int32_t>(ImportPresets().size())) {
    // Typed values are saved before the format overwrites the form, so choosing Custom later
    // brings them back. When moving from one format to another the form holds a format's values,
    // and saving those would lose the user's own.
    if (fPreset == 0) ReadSettingsFromForm(fCustomSettings);
    fSettings = ImportPresets()[static_cast<size_t>(n - kFirstPresetIndex)].settings;
    fPreset = n;
  } else {
    return;  // the empty entry
  }
  ShowSettings();
  SetModified();
}

// Fills the record from the form without validating it; ImportTextData checks the fields
// beforehand, while a save or a change of format does not. The record's delimiter bytes are
// cleared first so that none of a longer earlier value remain.
void TImportData::ReadSettingsFromForm(ImportSettings& record) const {
  std::memset(record.delimiters, 0, sizeof record.delimiters);
  const int32_t row = ItemValue(this, kDelimiterPopup) - 1;
  if (row >= 0 && row < static_cast<int32_t>(ImportDelimiters().size())) {
    // The field is fixed-width and need not end in a NUL; the rest stays zero.
    const char* characters = ImportDelimiters()[static_cast<size_t>(row)].characters;
    std::memcpy(record.delimiters, characters, std::min(std::strlen(characters), sizeof record.delimiters));
  }
  for (int32_t id : kSettingEdits) {
    const std::string text = ItemText(this, id);
    // A blank field is stored as -1, meaning none, which keeps it distinct from line or column 0.
    // ShowSettings does the reverse and shows a negative value as blank.
    FieldOfEdit(record, id) = HasNonBlank(text) ? std::atoi(text.c_str()) : -1;
  }
}

// Puts fSettings and fPreset on the form. Callers must set both first, as nothing is read back
// from the form here.
void TImportData::ShowSettings() {
  if (fHasFile) EnableItem(this, kImportButton, true);
  if (auto* presets = FindItem<XGPopControl>(kPresetPopup); presets && fPreset >= 0 && fPreset < presets->GetCount())
    presets->SetValue(fPreset + 1);
  for (int32_t id : kSettingEdits) {
    const int32_t v = FieldOfEdit(fSettings, id);
    SetItemText(this, id, v < 0 ? std::string() : std::to_string(v));
  }
  // The characters are compared whole, so a tab matches the first row and sets the pop-up to 1. A
  // delimiter equal to no row leaves the pop-up as it is.
  const std::string delimiters = DelimiterText(fSettings);
  for (size_t i = 0; i < ImportDelimiters().size(); ++i)
    if (delimiters == ImportDelimiters()[i].characters) SetItemValue(this, kDelimiterPopup, static_cast<int32_t>(i) + 1);
}

// Checks the typed fields, opens the file, fixes the settings, parses, and then publishes the plot
// as if a run had finished. Each failure returns before SetResults, so a failed import keeps the
// earlier results. Built-in formats skip the field check because their settings come from the
// table and not from the form.
void TImportData::ImportTextData() {
  if (!fHasFile) return;
  // Rows and columns are line and field numbers from 0 (blank: none); any
  // other text is refused by name before the file is read.
  if (fPreset == 0)
    for (int32_t id : kSettingEdits)
      if (!RequireNumberFields({{EditLabel(id), ItemText(this, id), NumberRule::kIndex, true}})) return;
  // A regular file only: a folder reads as nothing, and a FIFO would hold
  // the program until something wrote to it.
  std::FILE* f = OpenRegularFile(fDataFile.GetPath());
  if (!f) {
    (void)XGErrorAlert((129 << 16) | 2, {fDataFile.GetPath()});
    return;
  }
  // Custom settings are taken from the form only after the file has opened. With a built-in
  // format, fSettings already holds that format's values from ChoosePreset or ReadKindData.
  if (fPreset == 0) {
    ReadSettingsFromForm(fCustomSettings);
    fSettings = fCustomSettings;
  }
  DataPlot* plot = import_delimited_text(f, fSettings);
  // A read that failed part way is no data file's end: nothing is taken.
  const bool readFailed = std::ferror(f) != 0;
  // The error flag belongs to the stream, so it has to be read before this close.
  std::fclose(f);
  if (readFailed) {
    // A read error can still leave a plot built from the part that was read. It has not been
    // handed to the window yet, so it must be destroyed here.
    if (plot) plot_destroy(plot);
    (void)XGErrorAlert((129 << 16) | 2, {fDataFile.GetPath()});
    return;
  }
  if (!plot) {
    (void)XGErrorAlert((129 << 16) | 3);
    return;
  }
  // From here on the window holds the plot and this function must not destroy it.
  SetResults(plot);
  fCircuit = nullptr;
  SetModified();
  // No job ran, so a result message is made up here and passed straight to the handler, giving an
  // import the same follow-up as a finished analysis. It lives on the stack, which works because
  // the call is direct and not queued.
  TAnalysisMessage result;
  result.fType = kMsgJobResult;
  result.fAnalysis = this;
  result.fResult = 7;
  OnJobResult(&result);
}

void TImportData::OnJobResult(TAnalysisMessage* m) {
  // The base class handles the result first; the fields below are filled afterwards, so the
  // import's own texts are the ones that remain.
  TAnalysis::OnJobResult(m);
  LockResults();
  // The plot is read under the results lock, and the strings are passed to the fields before it is
  // released. There may be no plot, scale or title, and each missing one gives an empty text or a
  // 0.
  const DataPlot* p = fResults;
  SetItemText(this, kItemCircuit, p && p->plot_title ? p->plot_title : "");
  SetItemText(this, kDateRead, date_string());
  SetItemText(this, kXVector, p && p->plot_scale && p->plot_scale->vector_name ? p->plot_scale->vector_name : "");
  // The plot's own count: the columns besides the scale.
  SetItemText(this, kVectorCount, std::to_string(p ? p->vector_count : 0));
  // The count comes from the first vector in the plot's list, not from a sum over all of them.
  SetItemText(this, kTotalPoints, std::to_string(p && p->vectors ? p->vectors->sample_count : 0));
  // Unlike the texts above, the date is left as it stands when the plot carries none.
  if (p && p->plot_date) SetItemText(this, kItemDate, p->plot_date);
  UnlockResults();
}

// ReadKindData reads these items in the same order, so a change here needs the same change there.
// The custom settings are written even when a format is chosen, so they survive a save. The
// format's own values are not written: only its index is, and loading looks them up again.
void TImportData::WriteKindData(XGStream& stream) {
  if (fPreset == 0) ReadSettingsFromForm(fCustomSettings);
  stream.WriteInt16(0);
  stream.WriteBool(fHasFile);
  stream.WriteInt32(fPreset);
  // The order is that of the file, not of the ids: the vector count comes before the name of the X
  // vector. The reader uses the same list.
  for (int32_t id : {kDateRead, kVectorCount, kXVector, kTotalPoints}) WriteStaticText(stream, ItemText(this, id));
  for (int i = 0; i < 8; ++i) stream.WriteInt32(*RecordFields(fCustomSettings, i));
  WriteFileString(stream, DelimiterText(fCustomSettings));
  if (fHasFile) {
    WriteFileString(stream, fDataFile.GetPath());
    stream.WriteBool(false);  // no embedded data
  }
}

void TImportData::ReadKindData(XGStream& stream) {
  (void)stream.ReadInt16();
  const bool hasFile = stream.ReadBool();
  const int32_t preset = stream.ReadInt32();
  std::string text;
  for (int32_t id : {kDateRead, kVectorCount, kXVector, kTotalPoints})
    if (text = ItemText(this, id); ReadStaticText(stream, text)) SetItemText(this, id, text);
  // The settings, flag, path and preset are collected in locals and stored in the members after
  // the last read. The read starts from a copy, so fields of the record that the file does not
  // hold keep their values.
  ImportSettings custom = fCustomSettings;
  for (int i = 0; i < 8; ++i) *RecordFields(custom, i) = stream.ReadInt32();
  const std::string delimiters = stream.ReadPString(sizeof custom.delimiters);
  std::memset(custom.delimiters, 0, sizeof custom.delimiters);
  // The copy is limited to the field's size and the bytes after it are already zero, which is what
  // DelimiterText relies on to find the end.
  std::memcpy(custom.delimiters, delimiters.data(), std::min(delimiters.size(), sizeof custom.delimiters));
  std::string path;
  if (hasFile) {
    path = stream.ReadPString(255);
    if (stream.ReadBool()) (void)stream.ReadBlob();  // embedded data is not used
  }
  fCustomSettings = custom;
  fHasFile = hasFile;
  if (hasFile) fDataFile.SetPath(path);
  fPreset = preset;
  if (auto* presets = FindItem<XGPopControl>(kPresetPopup); presets && preset >= 0 && preset < presets->GetCount())
    presets->SetValue(preset + 1);
  // Chooses the settings that the form shows: the saved custom ones for index 0, or the built-in
  // table's row for a format. A saved index of 2 gives row 0.
  if (preset == 0) fSettings = fCustomSettings;
  else if (preset >= kFirstPresetIndex && preset - kFirstPresetIndex < static_cast<int32_t>(ImportPresets().size()))
    fSettings = ImportPresets()[static_cast<size_t>(preset - kFirstPresetIndex)].settings;
  ShowSettings();
}
