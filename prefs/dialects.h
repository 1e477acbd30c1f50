// Tables behind the preferences dialog that need no window: the netlist
// dialect presets, the entries of the Fourier-points and Nice pop-ups, the
// number rules of its edit fields, and the change flags it reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "prefs/preferences.h"

// Change flags the dialog reports to the application, which acts on them:
// restarts the link, broadcasts the graph, number and editor changes, and
// has the circuit read again with the new netlist syntax.
enum PrefsChangeFlag : int16_t {
  kPrefsLinkChanged = 1,
  kPrefsGraphChanged = 2,
  kPrefsNumbersChanged = 4,
  kPrefsEditorChanged = 8,
  kPrefsNetlistChanged = 16,
};

// A netlist dialect preset: one text per item of kDialectItems. Edit
// fields take the text; check boxes read "1" as on and "0" as off.
inline constexpr std::size_t kDialectFieldCount = 14;
// The dialog items a preset sets, in the order of its texts: Line Comment,
// Inline Comment, Sub Ckt Separator, Sub Ckt Invoke, Sub Ckt Parameter,
// Expression Delimeters, the four ground names, Sub Ckt Def, Sub Ckt End,
// and the check boxes Case Sensitive and Strict Number Parse.
inline constexpr int16_t kDialectItems[kDialectFieldCount] = {12, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 13, 15, 11};

struct DialectPreset {
  const char* name;
  const char* values[kDialectFieldCount];
};

// "Default" (equal to the built-in defaults), "PSpice", "HSpice1",
// "HSpice2", "Berkeley".
inline constexpr std::size_t kDialectCount = 5;
extern const DialectPreset kDialectPresets[kDialectCount];

// A check box set from a preset's text is on unless the text begins with '0'.
[[nodiscard]] bool dialect_check_on(const char* text);

// The Fourier-points pop-up: eight entries, entry k (from 0) standing for
// 256 << k points. The entry for a number of points counts its halvings
// down to 256 (at most 7; 0 for 256 or less).
inline constexpr int kFourierEntryCount = 8;
[[nodiscard]] int32_t fourier_points_for_entry(int entry);
[[nodiscard]] int fourier_entry_for_points(int32_t points);
[[nodiscard]] std::string fourier_entry_text(int entry);  // "256" ... "32768"

// The Nice pop-up: eight entries, entry k being Nice k, shown as the yield
// period k x 4 / 60 seconds ("0    sec", "0.0667 sec", ...).
inline constexpr int kNiceEntryCount = 8;
[[nodiscard]] std::string nice_entry_text(int entry);

// A whole number typed in a field: optional blanks around an optional sign
// and decimal digits. False for anything else or beyond the 32-bit range.
[[nodiscard]] bool parse_field_integer(const std::string& text, int32_t* value);
