// Number reader, token cutter and number printer: tables of texts with their
// values and cursor moves, and of values with the texts they print.
#include "input/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>
#include <cmath>
#include <string>
#include <thread>

#include "prefs/preferences.h"
#include "kernel/memory.h"

namespace {

class NumbersTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_preferences_to_defaults(); }
  void TearDown() override { reset_preferences_to_defaults(); }
};

struct ReadCase {
  const char* text;
  bool whole_token;
  double value;
  int consumed;
};

TEST_F(NumbersTest, ReadsMantissaAndScaleSuffixes) {
  const ReadCase cases[] = {
      {"1.5k", false, 1500, 4},
      {"2meg", false, 2e6, 4},
      {"2MEG", false, 2e6, 4},
      {"2Meg", false, 2e6, 4},
      {"2mEg", false, 2e6, 4},
      {"2M", false, 2e6, 2},
      {"2m", false, 0.002, 2},
      {"1mil", false, 25.4e-6, 4},
      {"1MIL", false, 1e6, 2},       // "M" is mega; "IL" is not part of a suffix
      {"3e", false, 3e18, 2},        // "e" not followed by exponent digits is exa
      {"1e+", false, 1e18, 2},
      {"1pe", false, 1e-12, 3},      // would take 4, stops at the end of the text
      {"1pEtaX", false, 1e-12, 5},
      {"1e3k", false, 1e6, 4},       // exponent belongs to the mantissa
      {"1f", false, 1e-15, 2},
      {"1n", false, 1e-9, 2},
      {"1N", false, 1e-9, 2},
      {"1u", false, 1e-6, 2},
      {"1U", false, 1e-6, 2},
      {"1\xB5", false, 1e-6, 2},
      {"1k", false, 1e3, 2},
      {"1K", false, 1e3, 2},
      {"1g", false, 1e9, 2},
      {"1G", false, 1e9, 2},
      {"1t", false, 1e12, 2},
      {"1T", false, 1e12, 2},
      {"1P", false, 1e15, 2},
      {"1a", false, 1e-18, 2},
      {"1z", false, 1e-21, 2},
      {"1zepto", false, 1e-21, 5},
      {"1Z", false, 1e21, 2},
      {"1y", false, 1e-24, 2},
      {"1yocto", false, 1e-24, 5},
      {"1Y", false, 1e24, 2},
      {"1mex", false, 1e-3, 4},      // "m", "e" without "g": milli, 3 characters
      {"1mix", false, 1e-3, 4},      // "m", "i" without "l": milli, 3 characters
      {"1mi", false, 1e-3, 3},
      {"1MEx", false, 1e6, 1},       // "M" then "E" without "G": mega, nothing taken
      {"1x", false, 1, 1},
      {"1F", false, 1, 1},           // no suffix "F": farads are a units word
      {"-2.5e-3", false, -2.5e-3, 7},
      {"+4", false, 4, 2},
      {".5", false, 0.5, 2},
      {"5.", false, 5, 2},
      {" \t7", false, 7, 3},         // white space before the number is skipped
      {"0x1p3", false, 0, 1},        // no hexadecimal numbers
      {"1e-999", false, 0, 6},       // underflow reads as zero
      {"10kohm", false, 1e4, 3},
      {"10kohm", true, 1e4, 6},
      {"10kohm = 5", true, 1e4, 9},
      {"= (3.3v), x", true, 3.3, 7},  // ")" ends the token but is not skipped after it
      {"4,5", true, 4, 2},
      {"4 ,=5", true, 4, 4},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text;
    int error = -1;
    double v = INPparseNumber(&cursor, &error, c.whole_token);
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(v, c.value);
    EXPECT_EQ(cursor - c.text, c.consumed);
  }
}

// Decimal texts of every length around the 15 digits a double holds
// exactly, with and without a point, a sign and an exponent, in a seeded
// random sweep: each reads as the C library's correctly rounded conversion.
TEST_F(NumbersTest, DecimalsReadAsTheCorrectlyRoundedValue) {
  std::mt19937 random(70);
  for (int k = 0; k < 3000; ++k) {
    std::string text;
    if (random() % 4 == 0) text += random() % 2 ? '-' : '+';
    const int digits = 1 + static_cast<int>(random() % 19);
    const int point = static_cast<int>(random() % (digits + 2));  // digits + 1: no point
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) text += '.';
    if (random() % 5 == 0) text += "e" + std::to_string(static_cast<int>(random() % 40) - 20);
    SCOPED_TRACE(text);
    const char* cursor = text.c_str();
    int error = 1;
    const double value = INPparseNumber(&cursor, &error, true);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(cursor, text.c_str() + text.size());
    const double expected = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(std::signbit(value), std::signbit(expected));
  }
}

TEST_F(NumbersTest, FailuresLeaveTheCursor) {
  const char* texts[] = {"abc", "", "nan", "inf", "-inf", "NaN", "-", "+.", ".", "e5",
                         "k1", "  , abc", "1e999", "1e308k", "infinity"};
  for (const char* text : texts) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(text) + (whole ? " (whole token)" : ""));
      const char* cursor = text;
      int error = 0;
      EXPECT_EQ(INPparseNumber(&cursor, &error, whole), 0.0);
      EXPECT_EQ(error, 1);
      EXPECT_EQ(cursor, text);
    }
  }
  // A null cursor or text is a failure, not a crash.
  int error = 0;
  EXPECT_EQ(INPparseNumber(static_cast<const char**>(nullptr), &error, true), 0.0);
  EXPECT_EQ(error, 1);
  const char* none = nullptr;
  EXPECT_EQ(INPparseNumber(&none, nullptr, false), 0.0);
}

TEST_F(NumbersTest, MutableCursorOverloadMovesTheSameWay) {
  char text[] = "47k rest";
  char* cursor = text;
  int error = 1;
  EXPECT_DOUBLE_EQ(INPparseNumber(&cursor, &error, true), 47e3);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(cursor, text + 4);
}

struct UnitsCase {
  const char* text;
  int strict;
  bool is_number;
  double value;
  UnitsCode units;
  int consumed;
};

TEST_F(NumbersTest, ReadsNumbersWithUnitsWords) {
  const UnitsCase cases[] = {
      {"10V", 0, true, 10, UNITS_VOLT, 3},
      {"10V", 1, false, 0, UNITS_NONE, 0},
      {"10_V", 1, true, 10, UNITS_NONE, 4},
      {"10_V_x+1", 1, true, 10, UNITS_NONE, 6},
      {"10mV", 1, true, 0.01, UNITS_VOLT, 4},
      {"10mV", 0, true, 0.01, UNITS_VOLT, 4},
      {"10MEG", 1, true, 1e7, UNITS_NONE, 5},
      {"5Ohms", 0, true, 5, UNITS_OHM, 5},
      {"5Farads", 0, true, 5, UNITS_FARAD, 7},
      {"5farads", 0, true, 5e-15, UNITS_NONE, 7},  // "f" is femto, "arads" no units
      {"10Ohms/sq.", 0, true, 10, UNITS_OHM, 6},   // a word is letters only
      {"10x", 0, true, 10, UNITS_NONE, 3},
      {"1.0V", 0, true, 1.0, UNITS_VOLT, 4},
      {"90%", 0, true, 90, UNITS_NONE, 2},
      {"2.0004m:v(1)", 0, true, 2.0004e-3, UNITS_NONE, 7},
      {"10 V", 0, true, 10, UNITS_NONE, 2},
      {"10 V", 1, true, 10, UNITS_NONE, 2},        // only a letter right after the digits refuses
      {"10+2", 1, true, 10, UNITS_NONE, 2},
      {"10", 1, true, 10, UNITS_NONE, 2},
      {"3.V", 1, true, 3, UNITS_VOLT, 3},
      {"abc", 0, false, 0, UNITS_NONE, 0},
      {"", 1, false, 0, UNITS_NONE, 0},
  };
  for (const UnitsCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " strict " + std::to_string(c.strict));
    ASSERT_TRUE(set_int_pref("StictNum", c.strict));
    const char* cursor = c.text;
    UnitsCode units{1, 1};
    const double* v = parse_number_with_units(&cursor, &units);
    ASSERT_EQ(v != nullptr, c.is_number);
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(cursor - c.text, c.consumed);
    if (v) {
      EXPECT_DOUBLE_EQ(*v, c.value);
    }
  }
}

TEST_F(NumbersTest, UnitsWordsPrintBack) {
  const char* text = "5Ohms";
  UnitsCode units;
  ASSERT_NE(parse_number_with_units(&text, &units), nullptr);
  EXPECT_STREQ(units_to_text(units), "Ohms");
  text = "5Farads";
  ASSERT_NE(parse_number_with_units(&text, &units), nullptr);
  EXPECT_STREQ(units_to_text(units), "F");
}

TEST_F(NumbersTest, CutsTokens) {
  struct Case {
    const char* text;
    bool skip_equals;
    const char* token;
    int consumed;
  };
  const Case cases[] = {
      {"  r1 n1 n2", false, "r1", 5},
      {"(a,b) c", true, "a", 3},
      {"(a,b) c", false, "a", 2},
      {"w = 2u l=1u", true, "w", 4},
      {"w = 2u l=1u", false, "w", 2},
      {"=,()\t", true, "", 5},
      {"", true, "", 0},
      {"last", true, "last", 4},
  };
  // The cutter into a kept buffer cuts alike; the buffer goes from case to
  // case, so a shorter word after a longer one shows no leftover characters.
  std::string word = "a long leftover word";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text;
    char* token = nullptr;
    ASSERT_EQ(INPnextToken(&cursor, &token, c.skip_equals), 0);
    ASSERT_NE(token, nullptr);
    EXPECT_STREQ(token, c.token);
    EXPECT_EQ(cursor - c.text, c.consumed);
    checked_free(token);
    std::string text = c.text;
    char* into = text.data();
    ASSERT_TRUE(INPnextTokenInto(&into, &word, c.skip_equals));
    EXPECT_EQ(word, c.token);
    EXPECT_EQ(into - text.data(), c.consumed);
  }
}

TEST_F(NumbersTest, TokenCutterReportsExhaustedMemory) {
  const char* text = "abc def";
  const char* cursor = text;
  char* token = reinterpret_cast<char*>(1);
  set_allocation_failure_countdown(0);
  EXPECT_EQ(INPnextToken(&cursor, &token, true), 8);
  set_allocation_failure_countdown(-1);
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(cursor, text);
}

struct FormatCase {
  double value;
  int notation;
  int digits;
  UnitsCode units;
  const char* text;
};

TEST_F(NumbersTest, PrintsInTheThreeNotations) {
  const FormatCase cases[] = {
      {1500, 0, 4, UNITS_NONE, "1.500E3"},
      {1500, 1, 4, UNITS_NONE, "1.5E3 "},
      {1500, 2, 4, UNITS_NONE, "1.5k"},
      {-1500, 2, 4, UNITS_NONE, "-1.5k"},
      {0.5, 0, 4, UNITS_NONE, "5.000E-1"},
      {0.5, 1, 4, UNITS_NONE, "500E-3 "},
      {0.5, 2, 4, UNITS_NONE, "500m"},
      {0.05, 2, 4, UNITS_NONE, "50m"},
      {0.005, 2, 4, UNITS_NONE, "5m"},
      {100, 2, 4, UNITS_NONE, "100"},
      {0, 0, 4, UNITS_NONE, "0.000"},
      {0, 2, 4, UNITS_NONE, "0"},
      {1e30, 2, 4, UNITS_NONE, "1E30 "},
      {1e27, 2, 4, UNITS_NONE, "1E27 "},
      {1e24, 2, 4, UNITS_NONE, "1Y"},
      {1e-24, 2, 4, UNITS_NONE, "1y"},
      {1e-30, 2, 4, UNITS_NONE, "1E-30 "},
      {1e-6, 2, 4, UNITS_NONE, "1\xB5"},
      {12346, 2, 4, UNITS_NONE, "12.35k"},
      {1234.5678, 0, 6, UNITS_NONE, "1.23457E3"},
      {0.001234, 2, 3, UNITS_NONE, "1.23m"},
      {123, 2, 3, UNITS_NONE, "123"},        // three digits fill the group: no point
      {123456, 2, 3, UNITS_NONE, "123k"},
      {9.99996, 2, 4, UNITS_NONE, "10"},     // rounding carries into the next decade
      {9.99996, 0, 4, UNITS_NONE, "1.000E1"},
      {999.96, 2, 4, UNITS_NONE, "1k"},
      {1500, 2, 1, UNITS_NONE, "1.5k"},      // at least 3 digits in notations 1 and 2
      {1, 0, 1, UNITS_NONE, "1."},
      {1, 0, 0, UNITS_NONE, "1."},
      {1500, 0, 0, UNITS_NONE, "2.E3"},      // a count of 0 rounds to one digit
      {1, 0, 20, UNITS_NONE, "1.0000000000000000"},   // counts above 17 become 17
      {1, 0, -1, UNITS_NONE, "1.0000000000000000"},
      {DBL_MAX, 0, 17, UNITS_NONE, "1.7976931348623157E308"},
      {4.9406564584124654e-324, 0, 17, UNITS_NONE, "4.9406564584124654E-324"},
      {1500, 2, 4, UNITS_OHM, "1.5kOhms"},
      {1e-12, 2, 4, UNITS_FARAD, "1pF"},
      {0.5, 1, 4, UNITS_VOLT, "500E-3 V"},
      {2.5, 0, 3, UNITS_AMP, "2.50A"},
      {1500, 7, 4, UNITS_NONE, "1.5k"},      // an unknown notation prints as SI
      // A units word that starts like a scale suffix stands apart from the
      // digits, so the text reads back as the same value.
      {0, 2, 4, UNITS_AREA, "0 m^2"},
      {2, 2, 4, UNITS_AREA, "2 m^2"},
      {1e-12, 2, 4, UNITS_AREA, "1pm^2"},
      {1e-12, 0, 4, UNITS_AREA, "1.000E-12 m^2"},
      {1e-12, 1, 4, UNITS_AREA, "1E-12 m^2"},
      {0, 2, 4, UNITS_MHO, "0 mhos"},
      {1, 2, 4, UNITS_METER, "1 m"},
      {5, 2, 4, UNITS_MICRON, "5 \xB5m"},
      {27, 2, 4, UNITS_CELSIUS, "27\xB0" "C"},
      {std::nan(""), 2, 4, UNITS_VOLT, "NaN"},
      {INFINITY, 0, 4, UNITS_VOLT, "INF"},
      {-INFINITY, 1, 4, UNITS_NONE, "INF"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " notation " + std::to_string(c.notation) +
                 " digits " + std::to_string(c.digits));
    char buffer[kFormatNumberMax];
    EXPECT_STREQ(format_number_to(buffer, sizeof buffer, c.value, c.units, c.digits, c.notation),
                 c.text);
  }
}

TEST_F(NumbersTest, FormattedValuesWithUnitsReadBackUnchanged) {
  const UnitsCode units[] = {UNITS_AREA, UNITS_METER, UNITS_MHO, UNITS_VOLT, UNITS_OHM, UNITS_CELSIUS};
  for (UnitsCode u : units) {
    for (double value : {0.0, 2.0, 0.5, 1e-12, 250.0, -3e4}) {
      for (int notation : {0, 1, 2}) {
        char buffer[kFormatNumberMax];
        const char* text = format_number_to(buffer, sizeof buffer, value, u, 6, notation);
        SCOPED_TRACE(text);
        const char* cursor = text;
        UnitsCode read{};
        const double* v = parse_number_with_units(&cursor, &read);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(*v, value, 1e-9 * std::fabs(value));
      }
    }
  }
}

TEST_F(NumbersTest, FormatNumberFollowsTheNotationPreference) {
  EXPECT_STREQ(format_number(1500, UNITS_NONE, 4), "1.5k");
  ASSERT_TRUE(set_int_pref("Notation", 0));
  EXPECT_STREQ(format_number(1500, UNITS_NONE, 4), "1.500E3");
  ASSERT_TRUE(set_int_pref("Notation", 1));
  EXPECT_STREQ(format_number(1500, UNITS_NONE, 4), "1.5E3 ");
}

TEST_F(NumbersTest, CallerBufferIsCutNotOverrun) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  format_number_to(buffer, 4, 1500, UNITS_OHM, 4, 2);
  EXPECT_STREQ(buffer, "1.5");
  EXPECT_EQ(buffer[4], 'z');
}

TEST_F(NumbersTest, ReadBackOfPrintedValues) {
  // What the printer writes in notation 2 reads back as the rounded value.
  const double values[] = {1.5e-15, 2.2e-9, 4.7e-6, 0.1, 3.3, 47e3, 1e6, 2.2e12};
  for (double v : values) {
    const char* text = format_number(v, UNITS_NONE, 6);
    const char* cursor = text;
    int error = 1;
    double back = INPparseNumber(&cursor, &error, false);
    EXPECT_EQ(error, 0) << text;
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-12) << text;
    EXPECT_EQ(*cursor, '\0') << text;
  }
}

TEST_F(NumbersTest, ThreadsKeepTheirOwnResults) {
  auto worker = [](double value, const char* expected, bool* ok) {
    for (int i = 0; i < 20000; ++i) {
      char buffer[kFormatNumberMax];
      const char* text = format_number_to(buffer, sizeof buffer, value, UNITS_NONE, 4, 2);
      const char* shared = format_number(value, UNITS_NONE, 4);
      std::string a(text), b(shared);
      const char* cursor = expected;
      const double* parsed = parse_number_with_units(&cursor, nullptr);
      if (a != expected || b != expected || parsed == nullptr || *parsed != value) *ok = false;
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread t1(worker, 1500.0, "1.5k", &ok1);
  std::thread t2(worker, 0.25, "250m", &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST_F(NumbersTest, IgnoresTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  const char* chosen = nullptr;
  for (const char* name : names)
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  const char* cursor = "1.5k";
  int error = 1;
  double v = INPparseNumber(&cursor, &error, false);
  const std::string text = format_number(0.25, UNITS_NONE, 4);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(error, 0);
  EXPECT_DOUBLE_EQ(v, 1500);
  EXPECT_EQ(text, "250m");
}

}  // namespace
