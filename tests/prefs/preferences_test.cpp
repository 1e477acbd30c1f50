// Preference tables: defaults, lookups by key, setting values and the
// program variables the rows drive.
#include "prefs/preferences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  // The tables and program variables are globals that the tests change directly. Resetting before
  // and after each test keeps the result independent of the order in which tests run.
  void SetUp() override { reset_preferences_to_defaults(); }
  void TearDown() override { reset_preferences_to_defaults(); }
};

TEST_F(PreferencesTest, StringDefaultsAndNetlistSyntaxOrder) {
  struct Row {
    const char* key;
    int item;
    const char* value;
  };
  const Row rows[kStringPrefCount] = {
      {"LineCom", 12, "*#$@;"},   {"InLinCom", 2, ";"},     {"SubDelim", 3, "_"},
      {"SubInvoke", 4, "x"},      {"ModelInvoke", 0, ".model"}, {"SubParam", 5, "params:"},
      {"ExpDelim", 6, "{}'"},     {"GndName1", 7, "0"},     {"GndName2", 8, "gnd"},
      {"GndName3", 9, ""},        {"GndName4", 10, ""},     {"SubDef", 14, ".subckt"},
      {"SubEnd", 13, ".ends"},    {"AnalSep", 210, ":"},
  };
  // Rows are compared by index as well as by key, so the order of gStringPrefs is fixed here too.
  // A new row needs an entry at the same place in this list.
  for (std::size_t i = 0; i < kStringPrefCount; ++i) {
    SCOPED_TRACE(rows[i].key);
    EXPECT_STREQ(gStringPrefs[i].key, rows[i].key);
    EXPECT_EQ(gStringPrefs[i].item, rows[i].item);
    EXPECT_STREQ(string_pref(rows[i].key), rows[i].value);
  }
  const char* order[NS_COUNT] = {"LineCom", "InLinCom", "SubDelim", "SubInvoke", "ModelInvoke",
                                 "SubParam", "ExpDelim", "GndName1", "GndName2", "GndName3",
                                 "GndName4", nullptr, "SubDef", "SubEnd", "AnalSep"};
  for (int i = 0; i < NS_COUNT; ++i) {
    // One slot of the syntax table, between GndName4 and SubDef, has no preference behind it and
    // must stay null. Code that walks the table has to allow for that.
    if (order[i] == nullptr) {
      EXPECT_EQ(netlistSyntax[i], nullptr);
      continue;
    }
    // Compares pointers, not text. Each slot must point into the storage of its preference, so
    // that a later set_string_pref shows through netlistSyntax without another step.
    EXPECT_EQ(netlistSyntax[i], string_pref(order[i])) << order[i];
  }
  EXPECT_EQ(string_pref("NoSuchKey"), nullptr);
  EXPECT_EQ(string_pref(nullptr), nullptr);
}

TEST_F(PreferencesTest, SettingStringsKeepsTheFieldBounded) {
  EXPECT_TRUE(set_string_pref("SubDelim", "."));
  EXPECT_STREQ(netlistSyntax[NS_SUB_DELIM], ".");
  const std::string longest(kStringPrefValueMax, 'a');
  EXPECT_TRUE(set_string_pref("LineCom", longest.c_str()));
  EXPECT_EQ(string_pref("LineCom"), longest);
  // One character over the limit is refused as a whole. The value is not shortened, and the
  // earlier one stays in place.
  const std::string too_long(kStringPrefValueMax + 1, 'b');
  EXPECT_FALSE(set_string_pref("LineCom", too_long.c_str()));
  EXPECT_EQ(string_pref("LineCom"), longest);
  EXPECT_FALSE(set_string_pref("NoSuchKey", "x"));
  EXPECT_FALSE(set_string_pref("SubDelim", nullptr));

  // Room for three characters and the closing zero. "." needs 2 bytes and fits.
  char out[4];
  EXPECT_TRUE(copy_string_pref("SubDelim", out, sizeof out));
  EXPECT_STREQ(out, ".");
  EXPECT_FALSE(copy_string_pref("ModelInvoke", out, sizeof out));  // ".model" needs 7 bytes
  // After a failed copy the buffer holds an empty string, neither the old "." nor the first part
  // of the new value, so a caller that ignores the result still has a terminated string.
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(copy_string_pref("Nope", out, sizeof out));
}

TEST_F(PreferencesTest, IntegerRowsAndProgramVariables) {
  struct Row {
    const char* key;
    int item;
    int32_t value;
    // The program variable that follows this row, or null for rows such as colours that are read
    // only through the table.
    std::atomic<int32_t>* variable;
  };
  const Row rows[] = {
      {"GTextC", 0, 0, nullptr},         {"GGridC", 0, 1, nullptr},
      {"Trace1C", 0, 0, nullptr},        {"Trace2C", 0, 2, nullptr},
      {"Trace8C", 0, 8, nullptr},        {"NumBins", 201, 1001, &gNumBins},
      {"Degrees", 404, 1, &gDegrees},    {"DsplyPrec", 406, 4, &gDisplayPrecision},
      {"Fourier", 206, 1024, &gFourierPoints}, {"SinglePrec", 408, 1, &gSinglePrecision},
      {"Nice", 407, 1, &gNice},          {"Notation", 402, 2, &gNotation},
      {"StictNum", 11, 0, &gStrictNum},  {"TabStop", 601, 8, &gTabStop},
      {"CaseSensitive", 15, 0, &gCaseSensitive},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    IntPrefRecord* row = find_int_pref(r.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->item, r.item);
    EXPECT_EQ(row->value, r.value);
    EXPECT_EQ(row->defaultValue, r.value);
    // Checks the address, so a row tied to the wrong variable is found even when both happen to
    // hold the same value, as Degrees, SinglePrec and Nice all do with 1.
    EXPECT_EQ(row->variable, r.variable);
    if (r.variable) {
      EXPECT_EQ(r.variable->load(), r.value);
    }
  }
  // The IP_ constants are row indexes. These checks notice when a row is added or moved without
  // changing the constants to match.
  EXPECT_STREQ(gIntPrefs[IP_NUM_BINS].key, "NumBins");
  EXPECT_STREQ(gIntPrefs[IP_CASE_SENSITIVE].key, "CaseSensitive");
  EXPECT_STREQ(gIntPrefs[IP_STICT_NUM].key, "StictNum");
  // The second argument is the answer for an unknown key. A caller that must tell a missing key
  // from a stored number should pass a value the preference cannot have.
  EXPECT_EQ(int_pref("NoSuchKey", -7), -7);
  // The default Nice of 1 gives 4/60 s, which is 66.67 ms, cut to 66.
  EXPECT_EQ(gYieldInterval.load(), 66);
}

TEST_F(PreferencesTest, SettingIntegersDrivesTheirVariables) {
  EXPECT_TRUE(set_int_pref("StictNum", 1));
  EXPECT_EQ(gStrictNum.load(), 1);
  EXPECT_EQ(int_pref("StictNum"), 1);
  EXPECT_TRUE(set_int_pref("Trace3C", 12));  // a colour row has no variable
  EXPECT_EQ(int_pref("Trace3C"), 12);
  EXPECT_FALSE(set_int_pref("Bogus", 1));

  // Nice sets how often the analysis thread yields: Nice x 4 / 60 s.
  EXPECT_TRUE(set_int_pref("Nice", 0));
  EXPECT_EQ(gYieldInterval.load(), 0);
  EXPECT_TRUE(set_int_pref("Nice", 7));
  // 7 x 4 / 60 s is 466.67 ms; the fraction is dropped, not rounded. The interval follows at once
  // from set_int_pref, without a call to apply_int_prefs.
  EXPECT_EQ(gYieldInterval.load(), 466);

  // Row values reach the program variables from row 10 on when applied.
  for (std::size_t i = 0; i < kIntPrefCount; ++i) gIntPrefs[i].value = 100 + static_cast<int32_t>(i);
  apply_int_prefs();
  EXPECT_EQ(gNumBins.load(), 110);
  EXPECT_EQ(gCaseSensitive.load(), 124);
  EXPECT_EQ(gIntPrefs[0].value, 100);

  // The reset restores more than the table: the variables and the yield interval derived from Nice
  // go back as well.
  reset_preferences_to_defaults();
  EXPECT_EQ(gNumBins.load(), 1001);
  EXPECT_EQ(gStrictNum.load(), 0);
  EXPECT_EQ(int_pref("Trace3C"), 3);
  EXPECT_EQ(gYieldInterval.load(), 66);
}

TEST_F(PreferencesTest, MeasurementThresholds) {
  // The four arrays run in parallel and follow the row order of gMeasurePrefs, which is read by
  // the same index below.
  const char* keys[] = {"Distal", "Mesial", "Proximal", "DigThrsh"};
  const char* texts[] = {"90%", "50%", "10%", "1.0V"};
  std::atomic<double>* vars[] = {&gDistal, &gMesial, &gProximal, &gDigitalThreshold};
  const double values[] = {90, 50, 10, 1.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(measure_pref(keys[i]), texts[i]);
    EXPECT_EQ(gMeasurePrefs[i].variable, vars[i]);
    // A percentage is stored as the number in its text, so "90%" becomes 90 and not 0.9. Code that
    // uses these variables has to divide by 100 itself.
    EXPECT_EQ(vars[i]->load(), values[i]);
  }
  EXPECT_TRUE(set_measure_pref("Distal", "80%"));
  EXPECT_STREQ(measure_pref("Distal"), "80%");
  EXPECT_EQ(gDistal.load(), 90);  // the text takes effect when applied
  // As with the string preferences, a text over the limit is refused whole and the one before it
  // stays.
  EXPECT_FALSE(set_measure_pref("Distal", std::string(kMeasurePrefValueMax + 1, '9').c_str()));
  EXPECT_STREQ(measure_pref("Distal"), "80%");
}

TEST_F(PreferencesTest, LineStylesAndSearchPaths) {
  EXPECT_STREQ(gLineStylePrefs[0].key, "Boarder");
  EXPECT_EQ(gLineStylePrefs[2].width, 3);
  EXPECT_EQ(gLineStylePrefs[9].style, 1);
  EXPECT_EQ(gLineStylePrefs[10].style, 2);

  EXPECT_EQ(search_path_count(), 0u);
  add_search_path("/lib/a");
  add_search_path("/lib/b");
  add_search_path("/lib/c");
  // Removing the middle path closes the gap: "/lib/c" moves from index 2 to 1. The same index 2 is
  // therefore out of range in the next call, which reports false and removes nothing.
  EXPECT_TRUE(remove_search_path(1));
  EXPECT_FALSE(remove_search_path(2));
  ASSERT_EQ(search_path_count(), 2u);
  EXPECT_EQ(search_path(0), "/lib/a");
  EXPECT_EQ(search_path(1), "/lib/c");
  // An index past the end gives an empty string instead of failing, so a caller should go by
  // search_path_count and not by the text.
  EXPECT_EQ(search_path(2), "");
  clear_search_paths();
  EXPECT_EQ(search_path_count(), 0u);

  EXPECT_STREQ(kBuiltInUserFunctions[0].name, "thd(x)");
  EXPECT_STREQ(kBuiltInUserFunctions[10].definition, "re(v(x) - v(y))");
}

}  // namespace

namespace {

TEST_F(PreferencesTest, CountedIntegersRefuseValuesOutOfTheirRange) {
  struct Case {
    const char* key;
    int32_t value;
    // Whether set_int_pref must accept the value. The cases sit on both sides of the limits: for
    // DsplyPrec 0 and 31 are refused while 1 and 30 are taken.
    bool taken;
  };
  const Case cases[] = {
      {"DsplyPrec", INT32_MIN, false}, {"DsplyPrec", 0, false},  {"DsplyPrec", 31, false},
      {"DsplyPrec", 1, true},          {"DsplyPrec", 30, true},  {"Notation", 3, false},
      {"Notation", -1, false},         {"Notation", 0, true},    {"NumBins", 0, false},
      {"NumBins", INT32_MAX, false},   {"Fourier", -1024, false}, {"Nice", 8, false},
      {"TabStop", 0, false},
      // Flags and colours take any value.
      {"Degrees", INT32_MIN, true},    {"Trace1C", INT32_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.value));
    // Starts every case from the defaults, so a value accepted in one case, such as DsplyPrec 30,
    // is not the starting point of the next.
    reset_preferences_to_defaults();
    const int32_t before = int_pref(c.key);
    EXPECT_EQ(set_int_pref(c.key, c.value), c.taken);
    // A refused value must leave the old one as it was; it is not moved to the nearest limit.
    // Notation stays at its default 2 when 3 is tried.
    EXPECT_EQ(int_pref(c.key), c.taken ? c.value : before);
  }
  EXPECT_EQ(gDisplayPrecision.load(), 4);  // the refused values never reached the variable
}

}  // namespace
