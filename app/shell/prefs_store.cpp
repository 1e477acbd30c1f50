// Preferences to and from the settings file.
#include "app/shell/prefs_store.h"

#include <cstdio>
#include <limits>

#include "frontend/strings.h"
#include "frontend/userfunc.h"
#include "frontend/wordlist.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/preferences.h"

// Moves the preference tables, search paths, user functions and shell globals between memory and a
// store of keyed text. The two functions without arguments open the store, pass it to the
// overloads that do the work, close it, and turn an XGYAAFError into an alert and a false result.
// Loading replaces what memory holds with stored values or defaults; saving writes the memory
// state back. Numbered lists start at index 0 and end at the first missing entry, so saving
// deletes the old run before writing the new one.
int16_t gLastAnalysisType = 701;
int32_t gShowToolTips = 1;
int32_t gParsePrefsPopUp = 0;
std::string gTCPHostID;
uint16_t gIPport = 32005;
uint16_t gOhmrixIPport = 32001;
WindowPlacement gEditorPlacement;
bool gEditCktCaseSens = false;
bool gEditCktEntireWord = false;
WindowPlacement gStatusPlacement;
WindowPlacement gMessagesPlacement;
WindowPlacement gMainPlacement;
bool gMainMaximized = false;

namespace {

// The order must stay left, top, right, bottom, because LoadPlacement and SavePlacement pair keys
// with edges by index. The two Size keys therefore hold the right and bottom edges, not a width
// and height.
const char* const kEditorKeys[4] = {"EditCktPosHoriz", "EditCktPosVert", "EditCktSizeHoriz", "EditCktSizeVert"};
const char* const kStatusKeys[4] = {"StatusPosHoriz", "StatusPosVert", "StatusSizeHoriz", "StatusSizeVert"};
const char* const kMessagesKeys[4] = {"MsgPosHoriz", "MsgPosVert", "MsgSizeHoriz", "MsgSizeVert"};
const char* const kMainKeys[4] = {"MainPosHoriz", "MainPosVert", "MainSizeHoriz", "MainSizeVert"};

// The index is appended without padding: stem "FileAlias" and index 2 give "FileAlias2".
std::string Numbered(const char* stem, int index) { return stem + std::to_string(index); }

// Stores a value, cut to what the store takes (255 characters).
void Write(yaaf::XGPreferences& prefs, std::string_view key, std::string_view value) {
  // Only the stored copy is shortened. The caller's text keeps its full length in memory until the
  // next load.
  if (value.size() > yaaf::XGPreferences::kMaxValueLength) value = value.substr(0, yaaf::XGPreferences::kMaxValueLength);
  (void)prefs.WriteString(key, value);
}

// Copies text into a fixed field, cut to the field, zero-filled.
template <std::size_t N>
void CopyToField(char (&field)[N], std::string_view text) {
  // One place is kept for the terminator, so a 16-byte field takes at most 15 characters. Zeroing
  // the rest removes the tail of a longer earlier value.
  std::size_t n = std::min(text.size(), N - 1);
  for (std::size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

// Clamps where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t Saturate16(int32_t v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

// 70000 becomes 65535 instead of wrapping to 4464. Port 0 can come out of here, although the
// dialog accepts only 1 to 65535.
uint16_t SaturatePort(int32_t v) {
  if (v < 0) return 0;
  if (v > 0xFFFF) return 0xFFFF;
  return static_cast<uint16_t>(v);
}

int gSaveCount = 0;

const char* kPrefsErrorMessage = "Unable to get preferences";
const char* kPrefsErrorExplanation =
    "Internal software error: There was a problem getting the registry key for this application.";

}  // namespace

// Digits are gathered in 64 bits and clamped at the end. For "30000000000" the value reaches
// 3000000000, which is past the limit in the loop, so the last zero is dropped and the result is
// 2147483647.
int32_t ParsePrefInteger(std::string_view text, int32_t fallback) {
  if (text.empty()) return fallback;
  int64_t value = 0;
  bool negative = false;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c < '0' || c > '9') continue;
    // Saturate rather than wrap: the magnitude stops one past the int32 range.
    if (value <= int64_t{std::numeric_limits<int32_t>::max()} + 1) value = value * 10 + (c - '0');
  }
  // The sign is applied before the clamp so that -2147483648 is read exactly; its magnitude does
  // not fit a positive int32_t.
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t ReadPrefInt(const yaaf::XGPreferences& prefs, std::string_view key, int32_t fallback) {
  std::string text;
  if (!prefs.ReadString(key, text)) return fallback;
  return ParsePrefInteger(text, fallback);
}

void WritePrefInt(yaaf::XGPreferences& prefs, std::string_view key, int32_t value) {
  Write(prefs, key, std::to_string(value));
}

bool ReadPrefBool(const yaaf::XGPreferences& prefs, std::string_view key, bool fallback) {
  std::string text;
  if (!prefs.ReadString(key, text) || text.empty()) return fallback;
  // The comparison is exact: "True" or "1" reads as false even when the fallback is true.
  return text == "true";
}

void WritePrefBool(yaaf::XGPreferences& prefs, std::string_view key, bool value) {
  Write(prefs, key, value ? "true" : "false");
}

std::optional<std::string> ReadSearchPath(const yaaf::XGPreferences& prefs, int index) {
  std::string text;
  // An empty entry counts as missing and so ends the list: with FileAlias1 empty, the loader never
  // reaches FileAlias2.
  if (!prefs.ReadString(Numbered("FileAlias", index), text) || text.empty()) return std::nullopt;
  return text;
}

void WriteSearchPath(yaaf::XGPreferences& prefs, int index, const std::string& folder) {
  Write(prefs, Numbered("FileAlias", index), folder);
}

bool DeleteSearchPath(yaaf::XGPreferences& prefs, int index) { return prefs.Delete(Numbered("FileAlias", index)); }

bool ReadUserFunction(const yaaf::XGPreferences& prefs, int index, UserFunctionRecord& out) {
  std::string name;
  // The name alone decides whether the record exists. On false, the caller's record is left
  // untouched.
  if (!prefs.ReadString(Numbered("UserFuncName", index), name) || name.empty()) return false;
  out.name = name;
  // Cleared first because the results of the two reads below are ignored; texts from an earlier
  // use of the record must not pass for stored ones.
  out.definition.clear();
  out.description.clear();
  (void)prefs.ReadString(Numbered("UserFuncDef", index), out.definition);
  (void)prefs.ReadString(Numbered("UserFuncDesc", index), out.description);
  return true;
}

void WriteUserFunction(yaaf::XGPreferences& prefs, int index, const UserFunctionRecord& record) {
  Write(prefs, Numbered("UserFuncName", index), record.name);
  Write(prefs, Numbered("UserFuncDef", index), record.definition);
  Write(prefs, Numbered("UserFuncDesc", index), record.description);
}

bool DeleteUserFunction(yaaf::XGPreferences& prefs, int index) {
  // All three deletions run whatever the first one returns. The result follows the name entry, the
  // same marker ReadUserFunction goes by.
  bool existed = prefs.Delete(Numbered("UserFuncName", index));
  prefs.Delete(Numbered("UserFuncDef", index));
  prefs.Delete(Numbered("UserFuncDesc", index));
  return existed;
}

// Missing keys read as 0, so a placement that was never stored comes back with IsSet() false. A
// stored 65436 loads as -100; edges from -32768 to 32767 return as they were saved.
void LoadPlacement(const yaaf::XGPreferences& prefs, const char* const keys[4], WindowPlacement& p) {
  int32_t* fields[4] = {&p.left, &p.top, &p.right, &p.bottom};
  for (int i = 0; i < 4; ++i)
    *fields[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ReadPrefInt(prefs, keys[i], 0))));
}

void SavePlacement(yaaf::XGPreferences& prefs, const char* const keys[4], const WindowPlacement& p) {
  const int32_t values[4] = {p.left, p.top, p.right, p.bottom};
  for (int i = 0; i < 4; ++i) WritePrefInt(prefs, keys[i], values[i]);
}

void DefineUserFunctions() {
  // Removing first keeps functions that have since been deleted or renamed in the records from
  // staying defined.
  remove_user_functions();
  for (const UserFunctionRecord& f : gUserFunctionDefs) {
    WordList* body = words_from_line(f.definition.c_str());
    if (!body) continue;
    (void)define_user_function(f.name.c_str(), body, false);
    // The word list still belongs to this loop after the call, so it is freed whether or not the
    // definition was accepted.
    words_free(body);
  }
}

void LoadPreferences(yaaf::XGPreferences& prefs) {
  std::string text;
  for (StringPrefRecord& row : gStringPrefs) {
    // Only a failed read brings in the default. A stored empty text is kept as empty, unlike the
    // integers, where empty means default.
    if (prefs.ReadString(row.key, text)) CopyToField(row.value, text);
    else CopyToField(row.value, row.defaultValue);
  }
  for (MeasurePrefRecord& row : gMeasurePrefs) {
    if (prefs.ReadString(row.key, text)) CopyToField(row.value, text);
    else CopyToField(row.value, row.defaultValue);
  }
  for (IntPrefRecord& row : gIntPrefs) {
    int32_t v = ReadPrefInt(prefs, row.key, row.defaultValue);
    // A value out of range goes back to the row's default, not to the nearest bound.
    row.value = int_pref_in_range(&row, v) ? v : row.defaultValue;
  }
  for (LineStylePrefRecord& row : gLineStylePrefs) {
    int32_t v = ReadPrefInt(prefs, row.key, row.defaultStyle);
    // The range is tested before narrowing; cast first, 65537 would turn into the valid style 1.
    row.style = (v >= 0 && v <= 3) ? static_cast<int16_t>(v) : row.defaultStyle;
  }
  apply_measure_prefs();

  // Emptied first so that loading a second time replaces the paths instead of appending them
  // again.
  clear_search_paths();
  for (int i = 0;; ++i) {
    std::optional<std::string> folder = ReadSearchPath(prefs, i);
    if (!folder) break;
    add_search_path(folder->c_str());
  }

  gUserFunctionDefs.clear();
  for (int i = 0;; ++i) {
    UserFunctionRecord record;
    if (!ReadUserFunction(prefs, i, record)) break;
    gUserFunctionDefs.push_back(std::move(record));
  }
  // This also applies after a save with no functions left: the next load finds none and brings the
  // built-in ones back. Writing them here is why loading needs a store it can modify.
  if (gUserFunctionDefs.empty()) {
    for (std::size_t i = 0; i < kBuiltInUserFunctionCount; ++i) {
      const BuiltInUserFunction& b = kBuiltInUserFunctions[i];
      gUserFunctionDefs.push_back({b.name, b.definition, b.description});
      WriteUserFunction(prefs, static_cast<int>(i), gUserFunctionDefs.back());
    }
  }
  // Must wait until the records are complete, built-in ones included, since it defines what
  // gUserFunctionDefs holds at that moment.
  DefineUserFunctions();

  gLastAnalysisType = Saturate16(ReadPrefInt(prefs, "LastAnalysisType", 701));
  gShowToolTips = ReadPrefInt(prefs, "ShowToolTips", 1);
  gParsePrefsPopUp = ReadPrefInt(prefs, "parsePrefsPopUp", 0);

  LoadPlacement(prefs, kEditorKeys, gEditorPlacement);
  gEditCktCaseSens = ReadPrefBool(prefs, "EditCktCaseSens", false);
  gEditCktEntireWord = ReadPrefBool(prefs, "EditCktEntireWord", false);
  LoadPlacement(prefs, kStatusKeys, gStatusPlacement);
  LoadPlacement(prefs, kMessagesKeys, gMessagesPlacement);
  LoadPlacement(prefs, kMainKeys, gMainPlacement);
  gMainMaximized = ReadPrefBool(prefs, "MainMaximized", false);

  // Cleared before the read so that a missing entry gives an empty host, not the one from an
  // earlier load.
  gTCPHostID.clear();
  if (prefs.ReadString("TCPHostID", text)) gTCPHostID = text;
  gIPport = SaturatePort(ReadPrefInt(prefs, "IPport", 32005));
  gOhmrixIPport = SaturatePort(ReadPrefInt(prefs, "OhmrixIPport", 32001));

  // Derived from the IP_NICE row, so it has to follow the loop that loads gIntPrefs.
  gYieldInterval.store(yield_interval_for_nice(gIntPrefs[IP_NICE].value));
}

void SavePreferences(yaaf::XGPreferences& prefs) {
  for (const StringPrefRecord& row : gStringPrefs) Write(prefs, row.key, row.value);
  for (const MeasurePrefRecord& row : gMeasurePrefs) Write(prefs, row.key, row.value);
  for (const IntPrefRecord& row : gIntPrefs) WritePrefInt(prefs, row.key, row.value);
  for (const LineStylePrefRecord& row : gLineStylePrefs) WritePrefInt(prefs, row.key, row.style);

  // The condition does the work, deleting until an index does not exist. Without it, going from
  // five paths to three would leave FileAlias3 and FileAlias4 behind, and the next load would read
  // them again.
  for (int i = 0; DeleteSearchPath(prefs, i); ++i) {
  }
  for (std::size_t i = 0; i < search_path_count(); ++i) WriteSearchPath(prefs, static_cast<int>(i), search_path(i));
  // Runs to the first missing name, for the same reason as the search paths.
  for (int i = 0; DeleteUserFunction(prefs, i); ++i) {
  }
  for (std::size_t i = 0; i < gUserFunctionDefs.size(); ++i)
    WriteUserFunction(prefs, static_cast<int>(i), gUserFunctionDefs[i]);

  WritePrefInt(prefs, "LastAnalysisType", gLastAnalysisType);
  WritePrefInt(prefs, "ShowToolTips", gShowToolTips);
  WritePrefInt(prefs, "parsePrefsPopUp", gParsePrefsPopUp);
  SavePlacement(prefs, kEditorKeys, gEditorPlacement);
  WritePrefBool(prefs, "EditCktCaseSens", gEditCktCaseSens);
  WritePrefBool(prefs, "EditCktEntireWord", gEditCktEntireWord);
  SavePlacement(prefs, kStatusKeys, gStatusPlacement);
  SavePlacement(prefs, kMessagesKeys, gMessagesPlacement);
  SavePlacement(prefs, kMainKeys, gMainPlacement);
  WritePrefBool(prefs, "MainMaximized", gMainMaximized);
  Write(prefs, "TCPHostID", gTCPHostID);
  WritePrefInt(prefs, "IPport", gIPport);
  WritePrefInt(prefs, "OhmrixIPport", gOhmrixIPport);
}

bool LoadPreferences() {
  try {
    yaaf::XGPreferences prefs(kPrefsCompany, kPrefsProduct, kPrefsVersion);
    LoadPreferences(prefs);
    // Closing inside the try block lets an XGYAAFError raised at that point take the same alert
    // and false result as one from opening.
    prefs.Close();
    return true;
  } catch (const yaaf::XGYAAFError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    yaaf::XGErrorAlertText(kPrefsErrorMessage, kPrefsErrorExplanation);
    return false;
  }
}

bool SavePreferences() {
  try {
    yaaf::XGPreferences prefs(kPrefsCompany, kPrefsProduct, kPrefsVersion);
    SavePreferences(prefs);
    prefs.Close();
    // Counted only after Close has returned, so a save that throws is not included.
    ++gSaveCount;
    return true;
  } catch (const yaaf::XGYAAFError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    yaaf::XGErrorAlertText(kPrefsErrorMessage, kPrefsErrorExplanation);
    return false;
  }
}

int PreferenceSaveCount() { return gSaveCount; }

// Touches memory only: the store, the preference tables, the search paths and the user functions
// stay as they are. The same defaults appear in the initial values and in LoadPreferences, so a
// change to one must be made in all three.
void ResetShellPreferences() {
  gLastAnalysisType = 701;
  gShowToolTips = 1;
  gParsePrefsPopUp = 0;
  gTCPHostID.clear();
  gIPport = 32005;
  gOhmrixIPport = 32001;
  gEditorPlacement = {};
  gEditCktCaseSens = gEditCktEntireWord = false;
  gStatusPlacement = {};
  gMessagesPlacement = {};
  gMainPlacement = {};
  gMainMaximized = false;
}
