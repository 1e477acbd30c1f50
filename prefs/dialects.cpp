// Netlist dialect presets and the pop-up entries of the preferences dialog.
#include "prefs/dialects.h"

#include <cctype>
#include <cstdio>
#include <limits>

// Texts in the order of kDialectItems. "Default" is the built-in defaults of
// the preference tables (";" among the line comment characters, case
// sensitivity off), so choosing it puts the parser back as a fresh install
// has it rather than giving a sixth dialect of its own.
const DialectPreset kDialectPresets[kDialectCount] = {
    {"Default", {"*#$@;", ";", "_", "x", "params:", "{}'", "0", "gnd", "", "", ".subckt", ".ends", "0", "0"}},
    {"PSpice", {"*", ";", ".", "x", "params:", "{}", "0", "", "", "", ".subckt", ".ends", "0", "0"}},
    {"HSpice1", {"*", "$", ".", "x", "params:", "'\"", "0", "gnd", "gnd!", "ground", ".subckt", ".ends", "0", "0"}},
    {"HSpice2", {"*", "$", ".", "x", "params:", "'\"", "0", "gnd", "gnd!", "ground", ".macro", ".eom", "0", "0"}},
    {"Berkeley", {"*", "", ".", "x", "", "", "0", "", "", "", ".subkt", ".ends", "0", "0"}},
};

bool dialect_check_on(const char* text) { return text != nullptr && text[0] != '0'; }

int32_t fourier_points_for_entry(int entry) {
  if (entry < 0) entry = 0;
  if (entry >= kFourierEntryCount) entry = kFourierEntryCount - 1;
  return int32_t{256} << entry;
}

int fourier_entry_for_points(int32_t points) {
  int entry = 0;
  while (points > 256 && entry < kFourierEntryCount - 1) {
    points /= 2;
    ++entry;
  }
  return entry;
}

std::string fourier_entry_text(int entry) { return std::to_string(fourier_points_for_entry(entry)); }

std::string nice_entry_text(int entry) {
  char text[32];
  std::snprintf(text, sizeof text, "%-4.3g sec", entry * 4 / 60.0);
  return text;
}

bool parse_field_integer(const std::string& text, int32_t* value) {
  std::size_t i = 0, end = text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == end) return false;
  int64_t v = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
  if (value) *value = static_cast<int32_t>(v);
  return true;
}
