// Preference tables with their defaults, the program variables they set, and
// the accessors by key.
#include "prefs/preferences.h"

#include <cstring>
#include <mutex>

namespace {

// Guards the value texts of both gStringPrefs and gMeasurePrefs. Being a local static, the mutex
// is made on first use, so it also works when called while other files' globals are still being
// initialised.
std::mutex& string_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& path_lock() {
  static std::mutex lock;
  return lock;
}

// The list itself takes no lock; each caller holds path_lock() for as long as it uses the
// reference.
std::vector<std::string>& paths() {
  static std::vector<std::string> list;
  return list;
}

// Copies text into a fixed field; the caller has checked the length.
template <std::size_t N>
void store(char (&field)[N], const char* text) {
  // The length must be below N. The fill then writes at least one zero, which ends the text, and
  // clears what a longer earlier value left behind: "x" over "params:" leaves no trace of
  // "arams:".
  std::size_t n = std::strlen(text);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, N - n);
}

// The row of a preference table whose key is `key` (exact spelling), or null.
template <class Row, std::size_t N>
Row* find_row(Row (&table)[N], const char* key) {
  if (key == nullptr) return nullptr;
  for (auto& row : table)
    if (std::strcmp(row.key, key) == 0) return &row;
  return nullptr;
}

// Stores a text preference under the text lock; false for no row, no text or
// a text longer than `max` characters.
template <class Row>
bool set_text_row(Row* row, const char* value, std::size_t max) {
  // Both checks come before anything is written, so a refused value leaves the row as it was.
  // Because store does not check the length, max must leave room in the row's field for the
  // closing zero.
  if (row == nullptr || value == nullptr) return false;
  if (std::strlen(value) > max) return false;
  std::lock_guard<std::mutex> guard(string_lock());
  store(row->value, value);
  return true;
}

}  // namespace

// The order matters: netlistSyntax picks rows by index. The number after each key is the dialog
// item, the same one kDialectItems uses (12 for LineCom), and 0 marks a row without one. The two
// texts are the current value and the default, equal at the start.
StringPrefRecord gStringPrefs[kStringPrefCount] = {
    {"LineCom", 12, "*#$@;", "*#$@;"},
    {"InLinCom", 2, ";", ";"},
    {"SubDelim", 3, "_", "_"},
    {"SubInvoke", 4, "x", "x"},
    {"ModelInvoke", 0, ".model", ".model"},
    {"SubParam", 5, "params:", "params:"},
    {"ExpDelim", 6, "{}'", "{}'"},
    {"GndName1", 7, "0", "0"},
    {"GndName2", 8, "gnd", "gnd"},
    {"GndName3", 9, "", ""},
    {"GndName4", 10, "", ""},
    {"SubDef", 14, ".subckt", ".subckt"},
    {"SubEnd", 13, ".ends", ".ends"},
    {"AnalSep", 210, ":", ":"},
};

// These point at the value fields themselves, not at copies, so a changed preference shows here
// with no further step. That holds because store overwrites the field in place. Slot 11 has no
// text row and stays null, so from there on the slot is one above the row: slot 12 is row 11,
// ".ends" is row 12 in slot 13.
const char* const netlistSyntax[NS_COUNT] = {
    gStringPrefs[0].value,  gStringPrefs[1].value,  gStringPrefs[2].value,
    gStringPrefs[3].value,  gStringPrefs[4].value,  gStringPrefs[5].value,
    gStringPrefs[6].value,  gStringPrefs[7].value,  gStringPrefs[8].value,
    gStringPrefs[9].value,  gStringPrefs[10].value, nullptr,
    gStringPrefs[11].value, gStringPrefs[12].value, gStringPrefs[13].value,
};

// The four thresholds start as the numbers their rows in gMeasurePrefs show as text, and
// reset_preferences_to_defaults repeats them as literals. A new default has to be changed in all
// three places.
std::atomic<double> gDistal{90.0};
std::atomic<double> gMesial{50.0};
std::atomic<double> gProximal{10.0};
std::atomic<double> gDigitalThreshold{1.0};

MeasurePrefRecord gMeasurePrefs[kMeasurePrefCount] = {
    {"Distal", 202, "90%", &gDistal, "90%"},
    {"Mesial", 203, "50%", &gMesial, "50%"},
    {"Proximal", 204, "10%", &gProximal, "10%"},
    {"DigThrsh", 205, "1.0V", &gDigitalThreshold, "1.0V"},
};

// Each starting value below equals the one in its gIntPrefs row, so table and variables agree
// before any preference is set.
std::atomic<int32_t> gNumBins{1001};
std::atomic<int32_t> gDegrees{1};
std::atomic<int32_t> gDisplayPrecision{4};
std::atomic<int32_t> gFourierPoints{1024};
std::atomic<int32_t> gPrintFit{0};
std::atomic<int32_t> gSmallCursors{0};
std::atomic<int32_t> gPolarCursor{0};
std::atomic<int32_t> gSinglePrecision{1};
std::atomic<int32_t> gNice{1};
std::atomic<int32_t> gNotation{2};
std::atomic<int32_t> gStrictNum{0};
std::atomic<int32_t> gTabStop{8};
std::atomic<int32_t> gAutoIndent{0};
std::atomic<int32_t> gWordWrap{0};
std::atomic<int32_t> gCaseSensitive{0};

// Derived from gNice, not a preference with a row of its own. The argument 1 is the default of the
// Nice row and has to change with it.
std::atomic<int32_t> gYieldInterval{yield_interval_for_nice(1)};

// Rows are reached by key and also by position through the IP_ constants, so inserting or moving a
// row means changing those constants too. The ten colour rows come first and have no variable.
// Keys are compared letter for letter, so "StictNum" is found only in that spelling.
IntPrefRecord gIntPrefs[kIntPrefCount] = {
    {"GTextC", 0, 0, nullptr, 0},
    {"GGridC", 0, 1, nullptr, 1},
    {"Trace1C", 0, 0, nullptr, 0},
    {"Trace2C", 0, 2, nullptr, 2},
    {"Trace3C", 0, 3, nullptr, 3},
    {"Trace4C", 0, 4, nullptr, 4},
    {"Trace5C", 0, 5, nullptr, 5},
    {"Trace6C", 0, 6, nullptr, 6},
    {"Trace7C", 0, 7, nullptr, 7},
    {"Trace8C", 0, 8, nullptr, 8},
    {"NumBins", 201, 1001, &gNumBins, 1001},
    {"Degrees", 404, 1, &gDegrees, 1},
    {"DsplyPrec", 406, 4, &gDisplayPrecision, 4},
    {"Fourier", 206, 1024, &gFourierPoints, 1024},
    {"PrintFit", 207, 0, &gPrintFit, 0},
    {"SmallCursors", 208, 0, &gSmallCursors, 0},
    {"PolarCursor", 209, 0, &gPolarCursor, 0},
    {"SinglePrec", 408, 1, &gSinglePrecision, 1},
    {"Nice", 407, 1, &gNice, 1},
    {"Notation", 402, 2, &gNotation, 2},
    {"StictNum", 11, 0, &gStrictNum, 0},
    {"TabStop", 601, 8, &gTabStop, 8},
    {"AutoIndent", 602, 0, &gAutoIndent, 0},
    {"WordWrap", 603, 0, &gWordWrap, 0},
    {"CaseSensitive", 15, 0, &gCaseSensitive, 0},
};

// The last two numbers of a row mirror the first two: Hilite has 0, 3 and then 3, 0. A new row has
// to keep that order rather than repeat the first pair.
LineStylePrefRecord gLineStylePrefs[kLineStylePrefCount] = {
    {"Boarder", 0, 1, 1, 0},  {"gridLs", 1, 1, 1, 1},   {"Hilite", 0, 3, 3, 0},
    {"Trace1Ls", 0, 1, 1, 0}, {"Trace2Ls", 0, 1, 1, 0}, {"Trace3Ls", 0, 1, 1, 0},
    {"Trace4Ls", 0, 1, 1, 0}, {"Trace5Ls", 0, 1, 1, 0}, {"Trace6Ls", 0, 1, 1, 0},
    {"Trace7Ls", 1, 1, 1, 1}, {"Trace8Ls", 2, 1, 1, 2},
};

// One-argument and two-argument forms are separate rows under the same name. The two-argument
// forms subtract the voltages first and then apply the function, so vdb(x,y) is the db of the
// difference, not a difference of two db values.
const BuiltInUserFunction kBuiltInUserFunctions[kBuiltInUserFunctionCount] = {
    {"thd(x)", "Sqrt(Sum((Norm(Mag(FFTrs(x)[1,11]))^2)[1,10]))*100", "Total Harmonic Distortion"},
    {"vdb(x)", "db(v(x))", ""},
    {"vdb(x,y)", "db(v(x) - v(y))", ""},
    {"vi(x)", "im(v(x))", ""},
    {"vi(x,y)", "im(v(x) - v(y))", ""},
    {"vm(x)", "mag(v(x))", ""},
    {"vm(x,y)", "mag(v(x) - v(y))", ""},
    {"vp(x)", "ph(v(x))", ""},
    {"vp(x,y)", "ph(v(x) - v(y))", ""},
    {"vr(x)", "re(v(x))", ""},
    {"vr(x,y)", "re(v(x) - v(y))", ""},
};

// Starts empty and is emptied again by a reset; the built-in functions stay in their own constant
// table.
std::vector<UserFunctionRecord> gUserFunctionDefs;

// --- strings ---------------------------------------------------------------

static StringPrefRecord* find_string_pref(const char* key) { return find_row(gStringPrefs, key); }

// The result points into the table, so its text changes with a later set_string_pref or reset. Use
// copy_string_pref for a copy that stays as it was; null means an unknown key.
const char* string_pref(const char* key) {
  StringPrefRecord* row = find_string_pref(key);
  return row ? row->value : nullptr;
}

bool copy_string_pref(const char* key, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return false;
  // Emptied first, so that after a later failure the caller still holds a valid, empty string.
  out[0] = '\0';
  StringPrefRecord* row = find_string_pref(key);
  if (row == nullptr) return false;
  std::lock_guard<std::mutex> guard(string_lock());
  std::size_t n = std::strlen(row->value);
  // The size includes the closing zero, and a text that does not fit is refused rather than cut:
  // ".subckt" has 7 characters and needs a size of at least 8.
  if (n >= size) return false;
  std::memcpy(out, row->value, n + 1);
  return true;
}

bool set_string_pref(const char* key, const char* value) {
  return set_text_row(find_string_pref(key), value, kStringPrefValueMax);
}

// --- measurement thresholds ------------------------------------------------

static MeasurePrefRecord* find_measure_pref(const char* key) { return find_row(gMeasurePrefs, key); }

const char* measure_pref(const char* key) {
  MeasurePrefRecord* row = find_measure_pref(key);
  return row ? row->value : nullptr;
}

// Changes the text of the row only. The number in the threshold variable, such as gDistal, is not
// worked out here.
bool set_measure_pref(const char* key, const char* value) {
  return set_text_row(find_measure_pref(key), value, kMeasurePrefValueMax);
}

// --- integers --------------------------------------------------------------

IntPrefRecord* find_int_pref(const char* key) { return find_row(gIntPrefs, key); }

namespace {

// The values each counted preference can take; a value from outside (the
// command line, a settings file) beyond them is refused. Rows not listed are
// colours and on/off flags, for which any value has a meaning.
struct IntPrefRange {
  // An IP_ position in gIntPrefs, which int_pref_range turns into a row address; both limits are
  // inclusive.
  int row;
  int32_t low;
  int32_t high;
};

constexpr IntPrefRange kIntPrefRanges[] = {
    {IP_NUM_BINS, 1, 10000000},   // bins are allocated
    {IP_DSPLY_PREC, 1, 30},       // significant digits shown
    {IP_FOURIER, 1, 1 << 24},     // Fourier grid points
    {IP_NICE, 0, 7},
    {IP_NOTATION, 0, 2},
    {IP_TAB_STOP, 1, 256},
};

}  // namespace

// Rows are matched by address, so the pointer must be into gIntPrefs; a copy of a row would count
// as having no range. Either output may be null, and both are left untouched when the result is
// false.
bool int_pref_range(const IntPrefRecord* row, int32_t* low, int32_t* high) {
  for (const IntPrefRange& r : kIntPrefRanges)
    if (row == &gIntPrefs[r.row]) {
      if (low) *low = r.low;
      if (high) *high = r.high;
      return true;
    }
  return false;
}

bool int_pref_in_range(const IntPrefRecord* row, int32_t value) {
  int32_t low = 0, high = 0;
  // A row without a listed range accepts every value, and so does a null row, which is why
  // set_int_pref tests for null first.
  return !int_pref_range(row, &low, &high) || (value >= low && value <= high);
}

int32_t int_pref(const char* key, int32_t fallback) {
  IntPrefRecord* row = find_int_pref(key);
  return row ? row->value : fallback;
}

bool set_int_pref(const char* key, int32_t value) {
  IntPrefRecord* row = find_int_pref(key);
  // Refused before anything changes, with no clamping: TabStop takes 256, while 257 leaves the old
  // value in force.
  if (row == nullptr || !int_pref_in_range(row, value)) return false;
  row->value = value;
  if (row->variable) row->variable->store(value);
  // The yield interval is computed from Nice, so it has to follow each change made here.
  if (row == &gIntPrefs[IP_NICE]) gYieldInterval.store(yield_interval_for_nice(value));
  return true;
}

void apply_int_prefs() {
  // Passes the table's values on to the variables, for use after rows were changed directly
  // through find_int_pref. The start index skips the colour rows, and values are not checked
  // against their ranges.
  for (std::size_t i = kFirstIntPrefWithVariable; i < kIntPrefCount; ++i)
    if (gIntPrefs[i].variable) gIntPrefs[i].variable->store(gIntPrefs[i].value);
}

// --- search paths ----------------------------------------------------------

std::size_t search_path_count() {
  std::lock_guard<std::mutex> guard(path_lock());
  return paths().size();
}

std::string search_path(std::size_t index) {
  std::lock_guard<std::mutex> guard(path_lock());
  if (index >= paths().size()) return {};
  // Returned as a copy made while the lock is held, so it stays valid when another thread changes
  // the list. An index past the end gives an empty string.
  return paths()[index];
}

void add_search_path(const char* folder) {
  if (folder == nullptr) return;
  std::lock_guard<std::mutex> guard(path_lock());
  // Folders are kept in the order added, and duplicates are not filtered out.
  paths().emplace_back(folder);
}

bool remove_search_path(std::size_t index) {
  std::lock_guard<std::mutex> guard(path_lock());
  if (index >= paths().size()) return false;
  // Later entries move down by one, so a caller removing several by index should go from the
  // highest to the lowest.
  paths().erase(paths().begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void clear_search_paths() {
  std::lock_guard<std::mutex> guard(path_lock());
  paths().clear();
}

// --- all -------------------------------------------------------------------

void reset_preferences_to_defaults() {
  {
    // One lock covers both text tables. The block ends before clear_search_paths takes the path
    // lock, so the two locks are never held together.
    std::lock_guard<std::mutex> guard(string_lock());
    for (auto& row : gStringPrefs) store(row.value, row.defaultValue);
    for (auto& row : gMeasurePrefs) store(row.value, row.defaultValue);
  }
  gDistal.store(90.0);
  gMesial.store(50.0);
  gProximal.store(10.0);
  gDigitalThreshold.store(1.0);
  for (auto& row : gIntPrefs) {
    // Written directly, without the range check of set_int_pref, so a default put in the table
    // must itself lie within kIntPrefRanges.
    row.value = row.defaultValue;
    if (row.variable) row.variable->store(row.defaultValue);
  }
  // The loop above restores gNice but not the interval derived from it, so that is computed again
  // here.
  gYieldInterval.store(yield_interval_for_nice(gIntPrefs[IP_NICE].defaultValue));
  for (auto& row : gLineStylePrefs) {
    row.style = row.defaultStyle;
    row.width = row.defaultWidth;
  }
  // Takes path_lock itself; the mutex is not recursive, so this must not be called with that lock
  // already held.
  clear_search_paths();
  gUserFunctionDefs.clear();
}
