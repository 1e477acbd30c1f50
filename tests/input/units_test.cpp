// Units table lookups in both directions, units arithmetic and units text.
#include "input/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

TEST(UnitsTable, HasItsRowsAndEndsWithANullDescription) {
  for (std::size_t i = 0; i < kUnitsTableRows; ++i) {
    EXPECT_NE(unitsTable[i].description, nullptr) << i;
    EXPECT_NE(unitsTable[i].name, nullptr) << i;
  }
  EXPECT_EQ(unitsTable[kUnitsTableRows].description, nullptr);
  EXPECT_STREQ(unitsTable[0].description, "notype");
  EXPECT_STREQ(unitsTable[85].name, "V/root Hz");
  // The four noise rows carry bit 31 over a power packing.
  for (int row : {58, 59, 60, 61}) EXPECT_TRUE(units_is_special({unitsTable[row].numerator, 0}));
  // Pole and zero codes as the pole-zero results use them.
  EXPECT_EQ(unitsTable[62].numerator, 0x80002000u);
  EXPECT_EQ(unitsTable[63].numerator, 0x80002001u);
}

TEST(UnitsFromText, FindsTheFirstRowWithTheWord) {
  struct Case {
    const char* word;
    UnitsCode units;
  };
  const Case cases[] = {
      {"V", UNITS_VOLT},
      {"A", UNITS_AMP},
      {"Ohms", UNITS_OHM},
      {"Ohm", UNITS_OHM},
      {"ohm", UNITS_OHM},
      {"ohms", UNITS_OHM},
      {"mhos", UNITS_MHO},
      {"F", UNITS_FARAD},
      {"Farad", UNITS_FARAD},
      {"farads", UNITS_FARAD},
      {"H", UNITS_HENRY},
      {"Hz", UNITS_HERTZ},
      {"s", UNITS_SECOND},
      {"m", UNITS_METER},
      {"meters", UNITS_METER},
      {"\xB5m", UNITS_MICRON},
      {"um", UNITS_MICRON},
      {"W", UNITS_WATT},
      {"C", UNITS_COULOMB},
      {"A/m^2", {units_powers(0, 0, 0, 2), units_powers(0, 1, 0, 0)}},  // the first of two rows
      {"m/V^.5", {units_word(0, 4, 6, 2), units_word(2, 2, 0, 0)}},
      {"V/root Hz", {units_powers(1, 2, 0, 0), units_word(0, 0, 10, 4)}},
      {"\xB0" "C", UNITS_CELSIUS},
      {"\xBA" "C", UNITS_CELSIUS},  // the older byte for the degree sign
      {"degK", UNITS_KELVIN},
      {"\xB0", UNITS_DEGREE},
      {"\xBA", UNITS_DEGREE},
      {"V\xB7sec", {units_powers(1, 2, 1, 0), units_powers(0, 0, 3, 1)}},
      {"V\xA5sec", {units_powers(1, 2, 1, 0), units_powers(0, 0, 3, 1)}},  // the older centre dot
      {"Deg", UNITS_DEGREE},
      {"rad", UNITS_RADIAN},
      {"dB", UNITS_DB},
      {"%", UNITS_PERCENT},
      {"Ohms/sq.", UNITS_OHM_PER_SQUARE},
      {"v", UNITS_NONE},        // case matters
      {"volts", UNITS_NONE},
      {"", UNITS_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(units_from_text(c.word), c.units);
  }
  EXPECT_EQ(units_from_text(nullptr), UNITS_NONE);
  EXPECT_EQ(units_from_text("Volts", 1), UNITS_VOLT);  // a word given by its length
}

TEST(UnitsToText, NamesTheFirstRowOfTheCode) {
  struct Case {
    UnitsCode units;
    const char* text;
  };
  const Case cases[] = {
      {UNITS_NONE, ""},
      {UNITS_OHM, "Ohms"},
      {UNITS_FARAD, "F"},
      {UNITS_MHO, "mhos"},
      {UNITS_VOLT, "V"},
      {UNITS_METER, "m"},
      {UNITS_MICRON, "\xB5m"},
      {UNITS_KELVIN, "\xB0K"},  // Latin-1 degree sign, not the ordinal 0xBA
      {UNITS_CELSIUS, "\xB0" "C"},
      {UNITS_DEGREE, "\xB0"},
      {{units_powers(1, 2, 1, 0), units_powers(0, 0, 3, 1)}, "V\xB7sec"},
      {UNITS_POLE, ""},
      {UNITS_VOLT_PER_VOLT, "V/V"},
      // Not in the table, found after reducing: V x A = W.
      {{units_powers(1, 2, 0, 1), units_powers(0, 0, 3, 1)}, "W"},
      // Spelled out from the reduced powers.
      {{units_powers(0, 3, 0, 0), 0}, "m^3"},
      {{0, units_powers(0, 0, 2, 0)}, "1/s^2"},
      {{0, units_powers(0, 3, 0, 0)}, "1/m^3"},
      {{units_word(2, 0, 0, 0), 0}, "kg^.5"},
      {{units_word(0, 6, 0, 0), 0}, "m^1.5"},
      {{units_word(0, 0, 0, 1), 0}, "A^.25"},
      {{units_word(0, 0, 0, 7), 0}, "A^1.75"},
      {{units_powers(1, 0, 0, 1), units_powers(0, 0, 2, 0)}, "kgA/s^2"},
      {{units_powers(1, 0, 1, 1), units_powers(0, 0, 3, 0)}, "kgA/s^2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(units_to_text(c.units), c.text);
  }
}

TEST(UnitsArithmetic, CombinesPowers) {
  // V / A is the code of ohms itself, with no reduction needed.
  EXPECT_EQ(units_divide(UNITS_VOLT, UNITS_AMP), UNITS_OHM);
  EXPECT_STREQ(units_to_text(units_divide(UNITS_VOLT, UNITS_AMP)), "Ohms");
  EXPECT_EQ(units_divide(UNITS_AMP, UNITS_VOLT), UNITS_MHO);
  EXPECT_EQ(units_multiply(UNITS_AMP, UNITS_SECOND), UNITS_COULOMB);
  EXPECT_EQ(units_divide(UNITS_NONE, UNITS_SECOND), UNITS_HERTZ);
  // Multiplication does not reduce: V x A keeps A above and below.
  const UnitsCode va = units_multiply(UNITS_VOLT, UNITS_AMP);
  EXPECT_EQ(va, (UnitsCode{units_powers(1, 2, 0, 1), units_powers(0, 0, 3, 1)}));
  EXPECT_EQ(units_reduce(va), UNITS_WATT);
  EXPECT_EQ(units_reduce(units_divide(UNITS_VOLT, UNITS_VOLT)), UNITS_NONE);
  EXPECT_EQ(units_reduce(units_multiply(UNITS_OHM, UNITS_FARAD)), UNITS_SECOND);
  EXPECT_EQ(units_reduce(units_multiply(UNITS_HENRY, UNITS_AMP)), UNITS_WEBER);
}

TEST(UnitsArithmetic, PowersScaleEveryByte) {
  EXPECT_EQ(units_power(UNITS_METER, 3), (UnitsCode{units_powers(0, 3, 0, 0), 0}));
  EXPECT_EQ(units_power(UNITS_SECOND, -2), (UnitsCode{0, units_powers(0, 0, 2, 0)}));
  EXPECT_EQ(units_power(UNITS_VOLT, 0.5), units_from_text("V^.5"));
  EXPECT_EQ(units_power(UNITS_VOLT, 2), units_from_text("V^2"));
  EXPECT_EQ(units_power(UNITS_VOLT, -1), units_from_text("1/V"));
  EXPECT_EQ(units_power(UNITS_AMP, 0.3), (UnitsCode{units_word(0, 0, 0, 1), 0}));  // 1.2 -> 1
  EXPECT_EQ(units_power(UNITS_AMP, 0.1), UNITS_NONE);                              // 0.4 -> 0
  EXPECT_EQ(units_power(UNITS_OHM, 0), UNITS_NONE);
  // Exponents that are no real power give no units rather than garbage.
  EXPECT_EQ(units_power(UNITS_OHM, std::nan("")), UNITS_NONE);
  EXPECT_EQ(units_power(UNITS_OHM, INFINITY), UNITS_NONE);
  EXPECT_EQ(units_power(UNITS_OHM, -INFINITY), UNITS_NONE);
}

TEST(UnitsArithmetic, SpecialKindsSurvive) {
  EXPECT_EQ(units_multiply(UNITS_DEGREE, UNITS_VOLT), UNITS_DEGREE);
  EXPECT_EQ(units_multiply(UNITS_VOLT, UNITS_DEGREE), UNITS_DEGREE);
  EXPECT_EQ(units_multiply(UNITS_POLE, UNITS_DB), UNITS_POLE);
  EXPECT_EQ(units_divide(UNITS_CELSIUS, UNITS_VOLT), UNITS_CELSIUS);
  EXPECT_EQ(units_divide(UNITS_AMP, UNITS_PERCENT), UNITS_PERCENT);
  EXPECT_EQ(units_power(UNITS_DB, 2), UNITS_DB);
  EXPECT_EQ(units_power(UNITS_DB, -1), UNITS_DB);
  const UnitsCode noise{unitsTable[59].numerator, unitsTable[59].denominator};
  EXPECT_EQ(units_reduce(noise), noise);
  EXPECT_EQ(units_multiply(noise, UNITS_VOLT), noise);
}

}  // namespace
