// The preferences dialog's tables: the dialect presets, the pop-up entries
// and the rule for numbers typed in its fields.
#include "prefs/dialects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The "Default" preset is what the program ships with: every text equals
// the default of the preference its item edits, and the two check boxes
// are off as CaseSensitive and StictNum are.
TEST(Dialects, DefaultPresetIsTheBuiltInDefaults) {
  const DialectPreset& preset = kDialectPresets[0];
  EXPECT_STREQ(preset.name, "Default");
  for (std::size_t i = 0; i < kDialectFieldCount; ++i) {
    SCOPED_TRACE(kDialectItems[i]);
    bool found = false;
    for (const StringPrefRecord& row : gStringPrefs)
      if (row.item == kDialectItems[i]) {
        EXPECT_STREQ(preset.values[i], row.defaultValue);
        found = true;
      }
    for (const IntPrefRecord& row : gIntPrefs)
      if (row.item == kDialectItems[i]) {
        EXPECT_EQ(dialect_check_on(preset.values[i]), row.defaultValue != 0);
        found = true;
      }
    EXPECT_TRUE(found) << "every item of a preset edits a preference";
  }
}

// Check boxes read "1" and "0"; every preset's check-box texts are one of
// the two, so none can turn a box on by mistake.
TEST(Dialects, CheckBoxTextsAreOneOrZero) {
  EXPECT_TRUE(dialect_check_on("1"));
  EXPECT_FALSE(dialect_check_on("0"));
  for (const DialectPreset& p : kDialectPresets)
    for (std::size_t i = kDialectFieldCount - 2; i < kDialectFieldCount; ++i) {
      EXPECT_TRUE(std::strcmp(p.values[i], "0") == 0 || std::strcmp(p.values[i], "1") == 0) << p.name;
      EXPECT_FALSE(dialect_check_on(p.values[i])) << p.name << " turns a box on";
    }
}

TEST(Dialects, FourierAndNiceEntries) {
  EXPECT_EQ(fourier_points_for_entry(0), 256);
  EXPECT_EQ(fourier_points_for_entry(3), 2048);
  EXPECT_EQ(fourier_points_for_entry(7), 32768);
  EXPECT_EQ(fourier_entry_text(7), "32768");
  // Halvings down to 256: 1024 is entry 2; a value between two powers
  // takes the larger, and one beyond the list its last entry.
  const struct {
    int32_t points;
    int entry;
  } cases[] = {{1024, 2}, {256, 0}, {100, 0}, {1000, 2}, {32768, 7}, {1 << 20, 7}};
  for (const auto& c : cases) EXPECT_EQ(fourier_entry_for_points(c.points), c.entry) << c.points;
  EXPECT_EQ(nice_entry_text(0), "0    sec");
  EXPECT_EQ(nice_entry_text(1), "0.0667 sec");
  EXPECT_EQ(nice_entry_text(7), "0.467 sec");
}

TEST(Dialects, FieldIntegers) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"42", true, 42},       {" 7 ", true, 7},    {"-3", true, -3},  {"+5", true, 5},
               {"", false, 0},         {"  ", false, 0},    {"1e3", false, 0}, {"12abc", false, 0},
               {"4 2", false, 0},      {"-", false, 0},     {"2147483647", true, 2147483647},
               {"2147483648", false, 0}, {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(parse_field_integer(c.text, &v), c.ok) << '"' << c.text << '"';
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

}  // namespace
