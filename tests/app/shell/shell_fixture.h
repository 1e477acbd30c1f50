// A TOhmrixApp made against an empty settings folder (a temporary
// XDG_CONFIG_HOME), with the splash shortened; deleted after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "prefs/preferences.h"
#include "app/shell/app.h"
#include "app/shell/prefs_store.h"
#include "app/shell/splash.h"
#include "platform/yaaf/gui/test_driver.h"

// Gives each test its own settings folder and resets the global preferences both before and after
// it. SetUp makes no application: a test first writes any settings file it wants with
// WriteSettings, then calls MakeApp. The fixture owns the application through a raw pointer, and
// TearDown deletes it while the folder still exists. DeleteApp clears the pointer, so a test may
// call it early.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the unique name.
    char pattern[] = "/tmp/ohmrix-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fConfigDir = pattern;
    setenv("XDG_CONFIG_HOME", fConfigDir.c_str(), 1);
    unsetenv("OHMRIX_SETTINGS_FILE");
    reset_preferences_to_defaults();
    ResetShellPreferences();
    SetSplashDuration(30);
    yaaf::XGTestDriver::Reset();
  }

  void TearDown() override {
    DeleteApp();
    yaaf::XGTestDriver::Reset();
    std::filesystem::remove_all(fConfigDir);
    reset_preferences_to_defaults();
    ResetShellPreferences();
  }

  void MakeApp() { fApp = CreateApplication(0, nullptr); }
  void DeleteApp() {
    delete fApp;
    fApp = nullptr;
  }

  std::string SettingsPath() const { return fConfigDir + "/Zelk Inc./Ohmrix/3.1.5.ini"; }

  // key=value lines of the settings file.
  std::map<std::string, std::string> ReadSettings() const {
    std::map<std::string, std::string> values;
    std::ifstream in(SettingsPath());
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". The section header has
      // no '=' and is skipped; a repeated key keeps its last value.
      auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }

  void WriteSettings(const std::string& body) {
    std::filesystem::create_directories(fConfigDir + "/Zelk Inc./Ohmrix");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller goes on.
    std::ofstream(SettingsPath()) << "[3.1.5]\n" << body;
  }

  static bool Pump(const std::function<bool()>& done, int32_t ms = 3000) {
    return yaaf::XGTestDriver::PumpUntil(done, ms);
  }

  std::string fConfigDir;
  TOhmrixApp* fApp = nullptr;
};
