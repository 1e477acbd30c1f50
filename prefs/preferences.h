// Preference tables held in memory: netlist-syntax strings, measurement
// thresholds, integer settings (display, numbers, editor, colours), line
// styles, library search paths and user-defined functions, each row with its
// key, dialog item, current value and default, plus the program variables
// the rows set. Loading and saving the settings file is the shell's job; the
// tables start with their defaults and tests may set them freely.
//
// Threads: values are changed on the GUI thread (dialog, link messages,
// tests); the engine reads them. The live integer and real program variables
// are atomics. String values are changed under a lock; readers that may run
// while another thread changes them take a copy with copy_string_pref.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Netlist-syntax strings.

inline constexpr std::size_t kPrefKeyMax = 17;          // characters of a key
inline constexpr std::size_t kStringPrefValueMax = 15;  // characters of a string value
inline constexpr std::size_t kMeasurePrefValueMax = 17; // characters of a threshold text

struct StringPrefRecord {
  const char* key;
  int16_t item;                           // dialog item, 0 = not in the dialog
  char value[kStringPrefValueMax + 1];    // current value
  const char* defaultValue;
};

inline constexpr std::size_t kStringPrefCount = 14;
extern StringPrefRecord gStringPrefs[kStringPrefCount];

// Pointers to the value fields netlist input uses, in this order; a null
// ends the ground names.
enum NetlistSyntaxIndex : int {
  NS_LINE_COM = 0,     // "*#$@;" comment characters in column one
  NS_IN_LIN_COM,       // ";" in-line comment characters
  NS_SUB_DELIM,        // "_" hierarchy delimiter
  NS_SUB_INVOKE,       // "x" subcircuit instance prefix
  NS_MODEL_INVOKE,     // ".model"
  NS_SUB_PARAM,        // "params:"
  NS_EXP_DELIM,        // "{}'"
  NS_GND_NAME1,        // "0"
  NS_GND_NAME2,        // "gnd"
  NS_GND_NAME3,        // ""
  NS_GND_NAME4,        // ""
  NS_GND_END,          // null
  NS_SUB_DEF,          // ".subckt"
  NS_SUB_END,          // ".ends"
  NS_ANAL_SEP,         // ":"
  NS_COUNT
};
extern const char* const netlistSyntax[NS_COUNT];

// The current value of the string preference, or null for an unknown key.
// The pointer stays valid (it is the row's field); its text may change when
// the GUI thread sets the preference.
[[nodiscard]] const char* string_pref(const char* key);
// Copies the value into out (at most size bytes, zero-terminated); false for
// an unknown key or no room (out then holds the empty text when size > 0).
[[nodiscard]] bool copy_string_pref(const char* key, char* out, std::size_t size);
// Sets the value; false (nothing changed) for an unknown key, a null value or
// a value longer than kStringPrefValueMax characters.
[[nodiscard]] bool set_string_pref(const char* key, const char* value);

// ---------------------------------------------------------------------------
// Measurement thresholds, stored as texts ("90%", "1.0V"); the front end
// reads them into their program variables (apply_measure_prefs).

struct MeasurePrefRecord {
  const char* key;
  int16_t item;
  char value[kMeasurePrefValueMax + 1];
  std::atomic<double>* variable;  // the real the text sets
  const char* defaultValue;
};

inline constexpr std::size_t kMeasurePrefCount = 4;
extern MeasurePrefRecord gMeasurePrefs[kMeasurePrefCount];

extern std::atomic<double> gDistal;            // percent of the swing, 90
extern std::atomic<double> gMesial;            // 50
extern std::atomic<double> gProximal;          // 10
extern std::atomic<double> gDigitalThreshold;  // volts, 1.0

[[nodiscard]] const char* measure_pref(const char* key);
// Sets the text only (the program variable changes at apply_measure_prefs);
// false for an unknown key, a null value or more than kMeasurePrefValueMax
// characters.
[[nodiscard]] bool set_measure_pref(const char* key, const char* value);

// ---------------------------------------------------------------------------
// Integer preferences. Rows 0-9 are graph colour indices and have no program
// variable; rows 10-24 each set one.

struct IntPrefRecord {
  const char* key;
  int16_t item;
  int32_t value;
  std::atomic<int32_t>* variable;  // null for the colour rows
  int32_t defaultValue;
};

inline constexpr std::size_t kIntPrefCount = 25;
inline constexpr std::size_t kFirstIntPrefWithVariable = 10;
extern IntPrefRecord gIntPrefs[kIntPrefCount];

// Row numbers of gIntPrefs.
enum IntPrefRow : int {
  IP_GTEXT_C = 0, IP_GGRID_C = 1, IP_TRACE1_C = 2,  // .. IP_TRACE1_C + 7
  IP_NUM_BINS = 10, IP_DEGREES, IP_DSPLY_PREC, IP_FOURIER, IP_PRINT_FIT, IP_SMALL_CURSORS,
  IP_POLAR_CURSOR, IP_SINGLE_PREC, IP_NICE, IP_NOTATION, IP_STICT_NUM, IP_TAB_STOP,
  IP_AUTO_INDENT, IP_WORD_WRAP, IP_CASE_SENSITIVE
};

// Program variables (live values the program reads).
extern std::atomic<int32_t> gNumBins;          // NumBins, 1001: bins of histogram measurements
extern std::atomic<int32_t> gDegrees;          // Degrees, 1: angles in degrees
extern std::atomic<int32_t> gDisplayPrecision; // DsplyPrec, 4: significant digits shown
extern std::atomic<int32_t> gFourierPoints;    // Fourier, 1024: Fourier grid size
extern std::atomic<int32_t> gPrintFit;         // PrintFit, 0
extern std::atomic<int32_t> gSmallCursors;     // SmallCursors, 0
extern std::atomic<int32_t> gPolarCursor;      // PolarCursor, 0
extern std::atomic<int32_t> gSinglePrecision;  // SinglePrec, 1
extern std::atomic<int32_t> gNice;             // Nice, 1: yield setting 0..7
extern std::atomic<int32_t> gNotation;         // Notation, 2: 0 scientific, 1 engineering, 2 SI
extern std::atomic<int32_t> gStrictNum;        // StictNum, 0: strict number syntax
extern std::atomic<int32_t> gTabStop;          // TabStop, 8
extern std::atomic<int32_t> gAutoIndent;       // AutoIndent, 0
extern std::atomic<int32_t> gWordWrap;         // WordWrap, 0
extern std::atomic<int32_t> gCaseSensitive;    // CaseSensitive, 0

// The row with this key, or null.
[[nodiscard]] IntPrefRecord* find_int_pref(const char* key);
// The row value of the key; fallback for an unknown key.
[[nodiscard]] int32_t int_pref(const char* key, int32_t fallback = 0);
// True when the value is one the row can take (digit counts, bin and grid
// sizes, notation and yield settings have ranges; colours and flags take any).
[[nodiscard]] bool int_pref_in_range(const IntPrefRecord* row, int32_t value);
// The range of a counted row (true, with its bounds); false for the rows
// that take any value.
[[nodiscard]] bool int_pref_range(const IntPrefRecord* row, int32_t* low, int32_t* high);
// Sets the row value and, when the row has one, its program variable (as the
// dialog followed by apply_int_prefs would); false for an unknown key or a
// value out of the row's range (nothing is changed).
[[nodiscard]] bool set_int_pref(const char* key, int32_t value);
// Copies the row values 10-24 into their program variables.
void apply_int_prefs();

// How often the analysis thread yields to the GUI, in milliseconds (0: never):
// Nice x 4 / 60 x 1000, truncated (Nice 1 gives 66).
extern std::atomic<int32_t> gYieldInterval;
[[nodiscard]] constexpr int32_t yield_interval_for_nice(int32_t nice) {
  return static_cast<int32_t>(static_cast<int64_t>(nice) * 4000 / 60);
}

// ---------------------------------------------------------------------------
// Graph line styles: only the style is kept in the settings file.

struct LineStylePrefRecord {
  const char* key;
  int16_t style;         // 0 solid, 1 dotted, 2 dashed, 3 alternate pixels
  int16_t width;
  int16_t defaultWidth;
  int16_t defaultStyle;
};

inline constexpr std::size_t kLineStylePrefCount = 11;
extern LineStylePrefRecord gLineStylePrefs[kLineStylePrefCount];

// ---------------------------------------------------------------------------
// Library search paths (settings keys FileAlias0, FileAlias1, ...), in order.

[[nodiscard]] std::size_t search_path_count();
// A copy of the folder path at index; empty when the index is out of range.
[[nodiscard]] std::string search_path(std::size_t index);
void add_search_path(const char* folder);
// False when the index is out of range.
[[nodiscard]] bool remove_search_path(std::size_t index);
void clear_search_paths();

// ---------------------------------------------------------------------------
// User-defined expression functions.

struct UserFunctionRecord {
  std::string name;         // name with formal arguments, "vdb(x,y)"
  std::string definition;   // body in the expression language
  std::string description;
};

inline constexpr std::size_t kBuiltInUserFunctionCount = 11;
struct BuiltInUserFunction {
  const char* name;
  const char* definition;
  const char* description;
};
// Used when the settings hold no user functions.
extern const BuiltInUserFunction kBuiltInUserFunctions[kBuiltInUserFunctionCount];

// The user functions in settings order (GUI thread only); empty until the
// shell loads them.
extern std::vector<UserFunctionRecord> gUserFunctionDefs;

// ---------------------------------------------------------------------------

// Puts every table value and program variable back to its default, empties
// the search paths and sets gYieldInterval from the default Nice (tests).
void reset_preferences_to_defaults();
