// yaaf::XGPreferences: a per-user settings store of named text values.
//
// The values live in a file
//     $XDG_CONFIG_HOME/<company>/<product>/<version>.ini
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute); the
// environment variable OHMRIX_SETTINGS_FILE, when set to a non-empty path,
// names the file instead (tests point it at a temporary file).
//
// File form: a first line "[<version>]", then one "key=value" line per
// value in the order the keys were first written. In values a backslash,
// a line feed, a carriage return and a zero byte are written as "\\", "\n",
// "\r" and "\0". Keys are 1-255 characters without "=", "[", line ends or
// zero bytes, and do not begin or end with blanks; values are at most 255
// characters. Text is single-byte and stored as it stands.
//
// Changes are held in memory and committed by Flush (Close and the
// destructor flush). A commit writes a temporary file in the same folder
// (mode 0600), forces it to disk and renames it over the settings file, so
// a crash at any point leaves either the old file or the new one whole.
// The folders are created with mode 0700 when missing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yaaf {

class XGPreferences {
 public:
  static constexpr std::size_t kMaxValueLength = 255;
  static constexpr std::size_t kMaxKeyLength = 255;
  static constexpr const char* kFileVariable = "OHMRIX_SETTINGS_FILE";

  // Opens the store: creates its folders when missing and reads the file
  // when it exists (a missing file is an empty store, written at the first
  // Flush). Throws XGPreferencesError with a message when no path can be
  // formed (no XDG_CONFIG_HOME and no HOME), the folder cannot be created
  // or written, or the file exists but cannot be read.
  XGPreferences(std::string_view company, std::string_view product, std::string_view version);
  // Flushes; a failure there is written to the error stream (a destructor
  // cannot report it otherwise; call Close to see it).
  ~XGPreferences();
  XGPreferences(const XGPreferences&) = delete;
  XGPreferences& operator=(const XGPreferences&) = delete;

  // The settings file's path.
  const std::string& GetPath() const { return fPath; }

  // The value of key; false (out unchanged) when it is not stored.
  [[nodiscard]] bool ReadString(std::string_view key, std::string& out) const;
  // Stores value under key. False, storing nothing, for an invalid key or a
  // value longer than 255 characters.
  [[nodiscard]] bool WriteString(std::string_view key, std::string_view value);
  // Removes key; true when it was stored.
  bool Delete(std::string_view key);

  // Commits changes to the file (nothing when there are none). Throws
  // XGPreferencesError when the file cannot be written; the old file then
  // stays as it was and the changes stay pending.
  void Flush();
  // Flush; the store stays usable.
  void Close() { Flush(); }

  static bool IsValidKey(std::string_view key);

 private:
  // Hashes a key given as any kind of string, so look-ups need no copy.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  void Load();
  std::vector<std::pair<std::string, std::string>>::iterator FindKey(std::string_view key);
  std::vector<std::pair<std::string, std::string>>::const_iterator FindKey(std::string_view key) const;

  std::string fVersion;
  std::string fPath;
  // The values in the order their keys were first written, and where each
  // key stands among them: reading a file and looking keys up take time
  // linear in the number of keys, not quadratic.
  std::vector<std::pair<std::string, std::string>> fValues;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> fIndex;
  bool fDirty = false;
};

// The settings file path for company, product and version as described
// above; empty when neither OHMRIX_SETTINGS_FILE, XDG_CONFIG_HOME nor HOME
// gives one.
std::string SettingsFilePath(std::string_view company, std::string_view product, std::string_view version);

}  // namespace yaaf
