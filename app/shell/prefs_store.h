// Loading and saving the preference tables (prefs/preferences.h) and the
// shell's own single settings through the per-user settings file
// (yaaf::XGPreferences, company "Zelk Inc.", product "Ohmrix", version
// "3.1.5"; the file is created with mode 0600).
//
// Every value is text of at most 255 characters:
//   - integers are decimal text; reading collects the decimal digits in order
//     and negates the result when a '-' occurs anywhere ("1-2" reads -12,
//     "abc" reads 0); an empty or missing value gives the default; values
//     beyond the 32-bit range saturate;
//   - booleans are "true" or "false"; missing or empty gives the default,
//     "true" true, anything else false;
//   - strings are read into their field (cut to the field), the default when
//     missing.
//
// Threads: GUI thread only (start-up, the preferences dialog, quit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "prefs/preferences.h"

namespace yaaf {
class XGPreferences;
}

// Content rectangle of a window kept for the program's lifetime (left, top,
// right, bottom: edges, not a size). All 0 until a placement was saved; a
// placement whose top equals its bottom was never saved.
struct WindowPlacement {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool IsSet() const { return top != bottom; }
};

// Single settings.
extern int16_t gLastAnalysisType;       // LastAnalysisType, 701: kind of the last New Analysis
extern int32_t gShowToolTips;           // ShowToolTips, 1
extern int32_t gParsePrefsPopUp;        // parsePrefsPopUp, 0: netlist dialect pop-up entry
extern std::string gTCPHostID;          // TCPHostID, "": host of the peer program
extern uint16_t gIPport;                // IPport, 32005: port of the peer program
extern uint16_t gOhmrixIPport;          // OhmrixIPport, 32001: port this program listens on
extern WindowPlacement gEditorPlacement;    // EditCktPosHoriz .. EditCktSizeVert
extern bool gEditCktCaseSens;               // EditCktCaseSens, false
extern bool gEditCktEntireWord;             // EditCktEntireWord, false
extern WindowPlacement gStatusPlacement;    // StatusPosHoriz .. StatusSizeVert
extern WindowPlacement gMessagesPlacement;  // MsgPosHoriz .. MsgSizeVert
// The main window's frame on the desktop (left, top, right, bottom of its
// place when not maximized) and whether it was maximized.
extern WindowPlacement gMainPlacement;      // MainPosHoriz .. MainSizeVert
extern bool gMainMaximized;                 // MainMaximized, false

inline constexpr const char* kPrefsCompany = "Zelk Inc.";
inline constexpr const char* kPrefsProduct = "Ohmrix";
inline constexpr const char* kPrefsVersion = "3.1.5";

// The integer a stored text stands for (rules above); `fallback` for an
// empty text.
[[nodiscard]] int32_t ParsePrefInteger(std::string_view text, int32_t fallback);

// Reads and writes of single values. ReadPrefInt answers the default when the
// value is missing or empty.
[[nodiscard]] int32_t ReadPrefInt(const yaaf::XGPreferences& prefs, std::string_view key, int32_t fallback);
void WritePrefInt(yaaf::XGPreferences& prefs, std::string_view key, int32_t value);
[[nodiscard]] bool ReadPrefBool(const yaaf::XGPreferences& prefs, std::string_view key, bool fallback);
void WritePrefBool(yaaf::XGPreferences& prefs, std::string_view key, bool value);

// Library search paths, "FileAlias%i": the folder, or nothing when the value
// is missing or empty.
[[nodiscard]] std::optional<std::string> ReadSearchPath(const yaaf::XGPreferences& prefs, int index);
void WriteSearchPath(yaaf::XGPreferences& prefs, int index, const std::string& folder);
// False when the value did not exist.
bool DeleteSearchPath(yaaf::XGPreferences& prefs, int index);

// User functions, "UserFuncName%i", "UserFuncDef%i", "UserFuncDesc%i".
// Read: false when the name is missing or empty.
[[nodiscard]] bool ReadUserFunction(const yaaf::XGPreferences& prefs, int index, UserFunctionRecord& out);
void WriteUserFunction(yaaf::XGPreferences& prefs, int index, const UserFunctionRecord& record);
// Deletes the three values; false when the name value did not exist.
bool DeleteUserFunction(yaaf::XGPreferences& prefs, int index);

// The four keys of a window placement: each value read is cut to its low 16
// bits taken as signed.
void LoadPlacement(const yaaf::XGPreferences& prefs, const char* const keys[4], WindowPlacement& placement);
void SavePlacement(yaaf::XGPreferences& prefs, const char* const keys[4], const WindowPlacement& placement);

// Defines every record of gUserFunctionDefs in the expression evaluator after
// removing the ones defined before; a record that does not parse is left out
// (the evaluator prints why).
void DefineUserFunctions();

// Reads everything from the store, in the order: strings, thresholds,
// integers, line styles, measure application, search paths, user functions
// (the 11 built-in ones are written at once when the store has none),
// their definition, the single settings, the window placements, the link
// settings, and last the yield interval. Integer table values the row cannot
// take (a damaged file) keep the default.
void LoadPreferences(yaaf::XGPreferences& prefs);
// Writes everything; deleted search paths and user functions leave no gaps.
// The caller flushes.
void SavePreferences(yaaf::XGPreferences& prefs);

// Open the settings file and load, or save and flush. A store that cannot be
// opened or written raises the preferences error alert ("Unable to get
// preferences"); the program goes on with what it has. True on success.
bool LoadPreferences();
bool SavePreferences();

// Settings files written by SavePreferences() so far.
[[nodiscard]] int PreferenceSaveCount();

// Puts the shell's single settings back to their defaults (tests).
void ResetShellPreferences();
