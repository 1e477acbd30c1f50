// The settings file: integer read rules, lists without gaps, what survives a
// restart, and fields that must not overflow.
#include "app/shell/prefs_store.h"

#include <climits>
#include <cstring>

#include "app/shell/message_log.h"
#include "platform/yaaf/preferences.h"
#include "shell_fixture.h"

namespace {

class PrefsStoreTest : public ShellTest {
 protected:
  yaaf::XGPreferences Open() { return yaaf::XGPreferences(kPrefsCompany, kPrefsProduct, kPrefsVersion); }
};

TEST(PrefInteger, ReadRules) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"1-2", -12},                   // digits in order, negated for any '-'
      {"abc", 0},                     // not empty: 0, not the default
      {"", 55},                       // empty: the default
      {"-", 0},
      {"12abc3", 123},
      {" 701 ", 701},
      {"-32768", -32768},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},        // saturates instead of wrapping
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePrefInteger(c.text, 55), c.value) << '"' << c.text << '"';
}

TEST_F(PrefsStoreTest, DeletedListEntriesLeaveNoGaps) {
  {
    auto prefs = Open();
    WriteSearchPath(prefs, 0, "/lib/a");
    WriteSearchPath(prefs, 1, "/lib/b");
    WriteSearchPath(prefs, 2, "/lib/c");
    for (int i = 0; i < 3; ++i)
      WriteUserFunction(prefs, i, {"f" + std::to_string(i) + "(x)", "x+" + std::to_string(i), "d"});
    prefs.Close();
  }
  {
    auto prefs = Open();
    LoadPreferences(prefs);
    ASSERT_EQ(search_path_count(), 3u);
    ASSERT_EQ(gUserFunctionDefs.size(), 3u);
    ASSERT_TRUE(remove_search_path(1));
    gUserFunctionDefs.erase(gUserFunctionDefs.begin() + 1);
    SavePreferences(prefs);
    prefs.Close();
  }
  auto values = ReadSettings();
  EXPECT_EQ(values["FileAlias0"], "/lib/a");
  EXPECT_EQ(values["FileAlias1"], "/lib/c");
  EXPECT_EQ(values.count("FileAlias2"), 0u);
  EXPECT_EQ(values["UserFuncName1"], "f2(x)");
  EXPECT_EQ(values["UserFuncDef1"], "x+2");
  EXPECT_EQ(values.count("UserFuncName2"), 0u);
  EXPECT_EQ(values.count("UserFuncDef2"), 0u);
  EXPECT_EQ(values.count("UserFuncDesc2"), 0u);

  auto prefs = Open();
  EXPECT_FALSE(DeleteSearchPath(prefs, 5));
  EXPECT_FALSE(DeleteUserFunction(prefs, 5));
  UserFunctionRecord record;
  EXPECT_FALSE(ReadUserFunction(prefs, 2, record));
}

TEST_F(PrefsStoreTest, OnlyLineStylesSurviveARestartNotWidths) {
  gLineStylePrefs[0].style = 3;
  gLineStylePrefs[0].width = 5;
  gIntPrefs[IP_DSPLY_PREC].value = 7;
  {
    auto prefs = Open();
    SavePreferences(prefs);
    prefs.Close();
  }
  reset_preferences_to_defaults();
  gLineStylePrefs[0].width = 5;
  {
    auto prefs = Open();
    LoadPreferences(prefs);
  }
  EXPECT_EQ(gLineStylePrefs[0].style, 3);
  EXPECT_EQ(gLineStylePrefs[0].width, 5);  // untouched by loading: the width is never stored
  EXPECT_EQ(ReadSettings().count("Boarder"), 1u);
  EXPECT_EQ(gIntPrefs[IP_DSPLY_PREC].value, 7);
  EXPECT_EQ(gDisplayPrecision.load(), 7);  // the program variable follows
}

TEST_F(PrefsStoreTest, DamagedValuesStayInsideTheirFields) {
  std::string longText(200, 'z');
  WriteSettings("SubDelim=" + longText + "\nDistal=" + longText +
                "\nDsplyPrec=999\nTrace7Ls=40\nStatusPosHoriz=70000\nStatusPosVert=40000\nStatusSizeHoriz=-1\n"
                "EditCktCaseSens=true\nEditCktEntireWord=TRUE\n");
  auto prefs = Open();
  LoadPreferences(prefs);
  EXPECT_EQ(std::strlen(gStringPrefs[2].value), kStringPrefValueMax);
  EXPECT_EQ(std::strlen(gMeasurePrefs[0].value), kMeasurePrefValueMax);
  EXPECT_EQ(gIntPrefs[IP_DSPLY_PREC].value, 4);  // out of its range: the default
  EXPECT_EQ(gLineStylePrefs[9].style, 1);        // no such style: the default
  // Placements are cut to their low 16 bits, taken as signed.
  EXPECT_EQ(gStatusPlacement.left, 70000 - 65536);
  EXPECT_EQ(gStatusPlacement.top, 40000 - 65536);
  EXPECT_EQ(gStatusPlacement.right, -1);
  EXPECT_TRUE(gEditCktCaseSens);
  EXPECT_FALSE(gEditCktEntireWord);  // only "true" is true
}

TEST_F(PrefsStoreTest, UnusableSettingsFolderRaisesThePreferencesAlert) {
  // A file where the company folder should be: the store cannot be opened.
  std::ofstream(fConfigDir + "/Zelk Inc.") << "in the way";
  MakeApp();  // loads the preferences at start-up
  const auto& log = yaaf::XGTestDriver::AlertLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message, "Unable to get preferences");
  EXPECT_EQ(log[0].explanation,
            "Internal software error: There was a problem getting the registry key for this application.");
  // The program goes on with the defaults.
  EXPECT_EQ(gLastAnalysisType, 701);
  EXPECT_NE(gMessages, nullptr);
}

}  // namespace
