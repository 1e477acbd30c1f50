// The expression parser and evaluator over a small hand-made transient plot.
#include <cmath>
#include <cstring>
#include <thread>

#include "fe_fixture.h"
#include "frontend/interp.h"
#include "input/units.h"

using namespace fe_test;

namespace {

// Feeds source text to the parser and evaluator through evaluate_text, then checks the vectors,
// names, units and messages that come back. SetUp builds one ten-sample transient plot whose
// vectors the tests read by name; tests that need other scales make further plots beside it.
// Results sit in an Evaluated, which frees its chains when it leaves scope, so a vector taken from
// it must not be used after that.
class Expressions : public FrontEnd {
 protected:
  void SetUp() override {
    // The base SetUp destroys leftover plots and points currentPlot at constantPlot, so it has to
    // run before tran is built; run afterwards, it would delete the new plot.
    FrontEnd::SetUp();
    tran = make_plot("TRAN", "time", ramp(10, 1e-3));
    add_real(tran, "1", ramp(10, 1.0, 1.0));   // 1 ... 10
    add_real(tran, "2", ramp(10, 2.0));        // 0, 2, ... 18
    add_real(tran, "out", ramp(10, 0.5));      // 0, 0.5, ... 4.5
    add_complex(tran, "z", {{1, 2}});
    add_complex(tran, "w", {{1, 3}});
    // Unqualified names such as out are looked up in the current plot, which the base SetUp set to
    // constantPlot.
    currentPlot = tran;
  }
  // Owned by the plot list: clear_plots in the base TearDown destroys it, so a test must not.
  DataPlot* tran = nullptr;
};

struct ValueCase {
  // Doubles as the expected vector_name of the result, spaces included, as in "2 < > 3".
  const char* text;
  double value;
};

}  // namespace

// Unary minus binds tighter than ^, so -2^2 is (-2)^2 = 4, while ^ groups to the right: 2^3^2 =
// 2^9 = 512. Minus and divide group to the left: 8-3-2 = 3 and 12/3/2 = 2. The % operator drops
// fractions, so 7.9 % 3.2 is 7 % 3 = 1, and -7 % 3 gives 1 where C++ gives -1. Sums bind tighter
// than comparisons: 3 > 2 + 0.5 tests 3 > 2.5.
TEST_F(Expressions, ScalarArithmeticAndPrecedence) {
  const ValueCase cases[] = {
      {"2*3+1", 7},     {"-2^2", 4},         {"2^-1", 0.5},     {"2^3^2", 512},   {"8-3-2", 3},
      {"12/3/2", 2},    {"7 % 3", 1},        {"7.9 % 3.2", 1},  {"-7 % 3", 1},    {"(-8)^2", 64},
      {"0^0", 1},       {"1k/1m", 1e6},      {"3 > 2 + 0.5", 1}, {"1 == 1 & 0", 0}, {"0 | 1 & 1", 1},
      {"~0 == 1", 1},   {"2 <> 3", 1},       {"2 < > 3", 1},    {"3 >= 3", 1},    {"3 <= 2", 0},
      {"10mV*2", 0.02}, {"(1+2)*3", 9},      {"2*-3", -6},
  };
  // The value tolerance scales with the expected value, so a row that expects 0, such as "3 <= 2",
  // must match exactly.
  for (const auto& c : cases) {
    Evaluated e;
    evaluate_text(c.text, e);
    ASSERT_EQ(e.chains.size(), 1u) << c.text << e.err;
    // A failed evaluation still leaves a null entry in chains, so the size check alone does not
    // make e[0] usable.
    ASSERT_NE(e[0], nullptr) << c.text << e.err;
    EXPECT_EQ(e[0]->sample_count, 1) << c.text;
    // Powers of positive bases go through 2^(b log2 a): equal within rounding.
    EXPECT_NEAR(vec_real(e[0], 0), c.value, 1e-12 * std::fabs(c.value)) << c.text;
    EXPECT_STREQ(e[0]->vector_name, c.text);
    EXPECT_EQ(e.err, "") << c.text;
  }
}

// Errors arise at two stages, and the tree count tells them apart. A syntax error or an unknown
// function with arguments is caught while parsing and leaves no tree; a missing vector or an
// argument out of range shows up in evaluation, where the tree exists but yields nullptr.
struct MessageCase {
  const char* text;
  const char* err;
  int trees;  // expressions that still come back
};

// The two fractional % rows fail because 0.5 is cut to 0, which is refused on either side of the
// operator.
TEST_F(Expressions, SyntaxAndEvaluationErrors) {
  const MessageCase cases[] = {
      // The failed expression is dropped; what follows "~" starts the next one.
      {"a, ~b", "Syntax error: expression not understood.\nError: Could not find variable: b\n", 1},
      {"1 +", "Syntax error: expression not understood.\n", 0},
      {")", "Syntax error: parsing expression.\n", 0},
      {"(1", "Syntax error: parsing expression.\n", 0},
      {"a = b = ", "Syntax error: parsing expression.\n", 0},
      {"nosuch", "Error: Could not find variable: nosuch\n", 1},
      {"nosuch(1)", "Error: no function as: nosuch with that arity.\n", 0},
      {"1 / 0", "Error: argument out of range for divide\n", 1},
      {"0.5 % 3", "Error: argument out of range for mod\n", 1},
      {"3 % 0.5", "Error: argument out of range for mod\n", 1},
      {"(-8)^(1/3)", "Error: argument out of range for power\n", 1},
      {"z / (z - z)", "Error: argument out of range for divide\n", 1},
      {"z % 3", "Error: argument out of range for mod\n", 1},  // 3 has imaginary part 0
      {"db(0)", "Error: argument out of range for Log\n", 1},
      {"v(1+2)", "Error: bad v() syntax\n", 1},
      {"interval(out)", "Error: Second argument is required.\n", 1},
      {"interval(out, 0)", "Error: Interval cannot be Zero!\n", 1},
      {"out[1, 2, 3]", "", 1},
  };
  for (const auto& c : cases) {
    Evaluated e;
    evaluate_text(c.text, e);
    EXPECT_EQ(e.err, c.err) << c.text;
    EXPECT_EQ(static_cast<int>(e.chains.size()), c.trees) << c.text;
    // The row with an empty message pins just the silence and the single tree; its result is left
    // unchecked because null is required only where an error was printed.
    if (std::strcmp(c.err, "") == 0) continue;
    for (DataVector* r : e.chains) EXPECT_EQ(r, nullptr) << c.text;
  }
}

// The parse stack has a fixed depth that each open parenthesis uses up: 190 levels still parse,
// 200 do not. The pair of texts brackets the limit without naming it.
TEST_F(Expressions, DeepNestingOverflowsTheParseStack) {
  std::string deep(200, '(');
  deep += "1";
  deep += std::string(200, ')');
  Evaluated e;
  evaluate_text(deep.c_str(), e);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // further messages may follow the overflow line.
  EXPECT_EQ(e.err.rfind("Error: stack overflow\n", 0), 0u);
  // Holds both when no tree comes back and when one comes back and evaluates to null.
  for (DataVector* r : e.chains) EXPECT_EQ(r, nullptr);

  std::string fits(190, '(');
  fits += "1";
  fits += std::string(190, ')');
  Evaluated ok;
  evaluate_text(fits.c_str(), ok);
  ASSERT_EQ(ok.chains.size(), 1u);
  ASSERT_NE(ok[0], nullptr);
  EXPECT_EQ(ok[0]->real_data[0], 1);
}

// Blanks separate expressions and give separate chains, while a comma joins two sides into one
// tree whose second side hangs on next_vector.
TEST_F(Expressions, ListsPairsAndNames) {
  {
    Evaluated e;
    evaluate_text("v(1) v(2)", e);
    ASSERT_EQ(e.chains.size(), 2u);
    EXPECT_STREQ(e[0]->vector_name, "v(1)");
    EXPECT_STREQ(e[1]->vector_name, "v(2)");
  }
  {
    Evaluated e;
    // A number cannot be called, so the parenthesis starts a second expression instead of an
    // argument list.
    evaluate_text("2(3)", e);
    ASSERT_EQ(e.chains.size(), 2u);
    EXPECT_EQ(e[0]->real_data[0], 2);
    EXPECT_EQ(e[1]->real_data[0], 3);
  }
  {
    Evaluated e;
    evaluate_text("v(1),v(2)", e);
    ASSERT_EQ(e.chains.size(), 1u);
    EXPECT_STREQ(e[0]->vector_name, "v(1),v(2)");
    ASSERT_NE(e[0]->next_vector, nullptr);
    // Sample 1 of vector "2" is 2, whereas sample 1 of "1" is also 2, so the names above are what
    // tell the sides apart.
    EXPECT_EQ(e[0]->next_vector->real_data[1], 2);
  }
  {
    Evaluated e;
    evaluate_text("a=v(1)*2  \"out\"", e);
    ASSERT_EQ(e.chains.size(), 2u);
    // An assignment names the result after its left side instead of the source text; the last
    // sample is 10 * 2 = 20.
    EXPECT_STREQ(e[0]->vector_name, "a");
    EXPECT_EQ(samples_of(e[0])[9], 20);
    // The quotes stay in the result name although the lookup finds the vector out without them.
    EXPECT_STREQ(e[1]->vector_name, "\"out\"");
    EXPECT_EQ(e[1]->real_data[1], 0.5);
  }
  {
    Evaluated e;
    // Two arguments to v mean a difference: v(1,2) is v(1)-v(2), from 1-0 = 1 down to 10-18 = -8.
    evaluate_text("v(1,2)  x == ~y", e);
    ASSERT_EQ(e.chains.size(), 2u);
    ASSERT_NE(e[0], nullptr);
    EXPECT_EQ(samples_of(e[0]), (std::vector<double>{1, 0, -1, -2, -3, -4, -5, -6, -7, -8}));
    EXPECT_EQ(e[1], nullptr);  // parses; x is not a vector here
    EXPECT_EQ(e.err, "Error: Could not find variable: x\n");
  }
}

// A one-sample constant is repeated over the longer operand, on either side of the operator: the
// last sample of out is 4.5, giving 4.5+1 = 5.5 and 3*4.5 = 13.5.
TEST_F(Expressions, BroadcastKeepsUnitsAndScale) {
  Evaluated e;
  evaluate_text("v(out)+1 3*v(out) v(1)-v(2)", e);
  ASSERT_EQ(e.chains.size(), 3u);
  ASSERT_NE(e[0], nullptr);
  EXPECT_EQ(e[0]->sample_count, 10);
  EXPECT_STREQ(e[0]->vector_name, "v(out)+1");
  EXPECT_EQ(e[0]->real_data[9], 5.5);
  // Compares pointers: the result refers to the plot's own scale, not to a scale with equal
  // samples.
  EXPECT_EQ(vec_scale(e[0]), tran->plot_scale);
  EXPECT_FALSE(e[0]->vector_flags & VF_CONSTANT);
  EXPECT_EQ(e[1]->real_data[9], 13.5);
  EXPECT_EQ(e[2]->real_data[9], -8);
}

// Ordering and % work on each part separately. u > k holds because 2 > 1 and 3 > 1, r > k fails
// because 0 > 1 does not hold, and big % small is 7 % 3 and 9 % 4, giving 1+1j. Division is the
// true complex one: (1+2j)/(1+3j) = (7-1j)/10.
TEST_F(Expressions, ComplexOperators) {
  DataPlot* p = tran;
  add_complex(p, "u", {{2, 3}});
  add_complex(p, "k", {{1, 1}});
  add_complex(p, "r", {{2, 0}});
  add_complex(p, "o", {{0, 1}});
  add_complex(p, "zero", {{0, 0}});
  add_complex(p, "m8", {{-8, 0}});
  add_complex(p, "big", {{7, 9}});
  add_complex(p, "small", {{3, 4}});
  struct Case {
    const char* text;
    double re, im;
  } cases[] = {
      {"z == w", 1 == 0, 0},  {"z <> w", 0, 0},      {"u > k", 1, 0},      {"r > k", 0, 0},
      {"~o", 0, 0},           {"~zero", 1, 0},       {"z & w", 1, 0},      {"o | zero", 0, 0},
      {"z * w", -5, 5},       {"z / w", 0.7, -0.1},  {"w / o", 3, -1},     {"big % small", 1, 1},
      {"m8 ^ (1/3)", 2, 0},   {"zero ^ z", 0, 0},    {"z + 1", 2, 2},      {"-z", -1, -2},
  };
  for (const auto& c : cases) {
    Evaluated e;
    evaluate_text(c.text, e);
    ASSERT_EQ(e.chains.size(), 1u) << c.text;
    ASSERT_NE(e[0], nullptr) << c.text << e.err;
    ComplexSample s = vec_sample(e[0], 0);
    EXPECT_NEAR(s.re, c.re, 1e-12) << c.text;
    EXPECT_NEAR(s.im, c.im, 1e-12) << c.text;
  }
  Evaluated e;
  evaluate_text("z ^ 2", e);  // (1+2j)^2 = -3+4j through exp(2 log z)
  ASSERT_NE(e[0], nullptr);
  EXPECT_NEAR(e[0]->complex_data[0].re, -3, 1e-12);
  EXPECT_NEAR(e[0]->complex_data[0].im, 4, 1e-12);
}

// Products, quotients and powers combine the units of their operands, while a sum takes those of
// the left one: 1V + 2A stays in volts.
TEST_F(Expressions, UnitsOfResults) {
  DataVector* a = tran->vectors;  // w
  (void)a;
  Evaluated e;
  evaluate_text("1V * 2A  1V/2A  v(1) == v(2)  v(1) > v(2)  1V + 2A  2V^2", e);
  ASSERT_EQ(e.chains.size(), 6u);
  UnitsCode watt = units_from_text("W");
  UnitsCode ohm = units_from_text("Ohms");
  EXPECT_EQ(e[0]->vector_units, watt);
  EXPECT_EQ(e[1]->vector_units, ohm);
  EXPECT_EQ(e[2]->vector_units, UnitsCode{});
  EXPECT_EQ(e[3]->vector_units, (UnitsCode{0x80008000u, 0}));
  EXPECT_EQ(e[4]->vector_units, units_from_text("V"));
  EXPECT_EQ(e[5]->vector_units, units_from_text("V^2"));
}

TEST_F(Expressions, ScaleAlignmentInterpolatesTheEarlierOperand) {
  // a on 0 ... 1 ms (step 0.25 ms), b on 0.5 ... 2 ms (step 0.5 ms).
  DataPlot* pa = make_plot("TRAN", "time", {0, 0.25e-3, 0.5e-3, 0.75e-3, 1e-3});
  add_real(pa, "a", {0, 1, 2, 3, 4});  // 4000 * t
  DataPlot* pb = make_plot("TRAN", "time", {0.5e-3, 1e-3, 1.5e-3, 2e-3});
  add_real(pb, "b", {10, 20, 30, 40});
  Evaluated e;
  // The fixture's plot is created first in each test, so the plots made here answer to tran1 and
  // tran2; SetUp resets the counter to keep these names predictable. The common span is 0.5 to 1
  // ms, where a is 2 and 4 and b is 10 and 20, giving 12 and 24.
  evaluate_text("tran1:a + tran2:b", e);
  ASSERT_EQ(e.chains.size(), 1u);
  ASSERT_NE(e[0], nullptr) << e.err;
  // a is interpolated onto b's scale cut after its last sample at or before 1 ms.
  EXPECT_EQ(samples_of(e[0]), (std::vector<double>{12, 24}));
  DataVector* s = vec_scale(e[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(samples_of(s), (std::vector<double>{0.5e-3, 1e-3}));

  Evaluated apart;
  // Starts at 5 ms, after a has ended at 1 ms, so there is no common span and the sum gives null.
  DataPlot* pc = make_plot("TRAN", "time", {5e-3, 6e-3});
  add_real(pc, "c", {1, 2});
  evaluate_text("tran1:a + tran3:c", apart);
  EXPECT_EQ(apart[0], nullptr);
  EXPECT_EQ(apart.err, "X scales of c and a do not overlap\n");
}

// Single brackets index by sample number and double brackets by scale value. Fractions are cut
// towards zero, so 2.9 picks sample 2 and -0.5 picks sample 0 without a warning. A scale value
// between two points takes the earlier: 3.5m gives the sample at 3 ms, 1.5. Limits given in
// falling order are swapped, so out[7, 2] runs from sample 2 to 7.
TEST_F(Expressions, IndexAndRangeWithClampWarnings) {
  struct Case {
    const char* text;
    std::vector<double> samples;
    const char* out;
    bool constant;
  } cases[] = {
      {"out[-3]", {0}, "Warning: Index, -3, should be greater or equal to 0. Set to 0\n", true},
      {"out[12]", {4.5}, "Warning: Index, 12, should be less than 10. Set to 9\n", true},
      {"out[7, 2]", {1, 1.5, 2, 2.5, 3, 3.5}, "", false},
      {"out[4, 4]", {2}, "", true},
      {"out[2.9]", {1}, "", true},
      {"out[-0.5]", {0}, "", true},
      {"out[-2, 20]", ramp(10, 0.5),
       "Warning: upper limit, 20, should be less than 10. Set to 9\n"
       "Warning: lower limit, -2, should be greater or equal to 0. Set to 0\n",
       false},
      {"out[[3.5m]]", {1.5}, "", true},
      {"out[[2.5m, 6.5m]]", {1, 1.5, 2, 2.5, 3}, "", false},
      {"out[[-1]]", {0}, "Warning: -1 is less than minimum scale for vector: out. Set to 0\n", true},
      {"out[[20]]", {4.5}, "Warning: 20 is greater than maximum scale for vector: out. Set to 0.009\n", true},
      {"out[[20, -1]]", ramp(10, 0.5),
       "Warning: Upper limit 20 is greater than maximum scale for vector: out. Set to 0.009\n"
       "Warning: lower limit -1 is less than minimum scale for vector: out. Set to 0\n",
       false},
  };
  for (const auto& c : cases) {
    Evaluated e;
    evaluate_text(c.text, e);
    ASSERT_EQ(e.chains.size(), 1u) << c.text;
    ASSERT_NE(e[0], nullptr) << c.text << e.err;
    EXPECT_EQ(samples_of(e[0]), c.samples) << c.text;
    // Clamping is a warning on stdout and still gives a result, unlike the errors, which go to
    // stderr.
    EXPECT_EQ(e.out, c.out) << c.text;
    // A selection of one sample is marked constant, even when written as a range with equal limits
    // such as out[4, 4].
    EXPECT_EQ((e[0]->vector_flags & VF_CONSTANT) != 0, c.constant) << c.text;
    EXPECT_STREQ(e[0]->vector_name, c.text);
  }
  Evaluated slice;
  evaluate_text("out[7, 2]", slice);
  // The scale is cut together with the samples, so the slice keeps its original times.
  EXPECT_EQ(samples_of(vec_scale(slice[0])), (std::vector<double>{2e-3, 3e-3, 4e-3, 5e-3, 6e-3, 7e-3}));
  Evaluated bad;
  evaluate_text("out[out]", bad);
  EXPECT_EQ(bad.err, "Error: index out is not of length 1\n");
}

TEST_F(Expressions, IntervalResamplesAtTheGivenStep) {
  DataPlot* p = make_plot("TRAN", "time", {0, 0.5, 1});
  add_real(p, "y", {0, 1, 4});
  DataPlot* q = make_plot("TRAN", "time", {3, 2, 1, 0});
  add_real(q, "d", {9, 4, 1, 0});
  currentPlot = p;
  Evaluated e;
  // Values between samples are interpolated linearly: at 0.75 y is halfway from 1 to 4, which is
  // 2.5. The sign of the step is ignored.
  evaluate_text("interval(y, 0.25) interval(y, -0.25)", e);
  ASSERT_EQ(e.chains.size(), 2u);
  ASSERT_NE(e[0], nullptr) << e.err;
  EXPECT_EQ(samples_of(vec_scale(e[0])), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(samples_of(e[0]), (std::vector<double>{0, 0.5, 1, 2.5, 4}));
  EXPECT_EQ(samples_of(e[1]), samples_of(e[0]));
  EXPECT_STREQ(e[0]->vector_name, "interval(y, 0.25)");

  currentPlot = q;  // a descending scale runs from its first value down
  Evaluated down;
  evaluate_text("interval(d, 1) interval(d, 0.5)", down);
  ASSERT_NE(down[0], nullptr) << down.err;
  EXPECT_EQ(samples_of(vec_scale(down[0])), (std::vector<double>{3, 2, 1, 0}));
  EXPECT_EQ(samples_of(down[0]), (std::vector<double>{9, 4, 1, 0}));
  EXPECT_EQ(samples_of(vec_scale(down[1])), (std::vector<double>{3, 2.5, 2, 1.5, 1, 0.5, 0}));
}

// Inside v() the brackets form a name pattern, so v(a[12]) matches a1 and a2; after a vector they
// are an index. Matches are linked by chain_next and the two sides of a pair by next_vector, so a
// constant side is repeated for each match.
TEST_F(Expressions, PairsRepeatAConstantSideAndNestedBrackets) {
  DataPlot* p = tran;
  add_real(p, "a1", {1, 1});
  add_real(p, "a2", {2, 2});
  Evaluated e;
  evaluate_text("v(a[12]), 5   5, v(a[12])   out[out[3] * 2]   out[[2m]][0]", e);
  ASSERT_EQ(e.chains.size(), 4u);
  ASSERT_EQ(chain_length(e[0]), 2);
  for (DataVector* v = e[0]; v; v = v->chain_next) {
    ASSERT_NE(v->next_vector, nullptr);
    EXPECT_EQ(v->next_vector->real_data[0], 5);
  }
  ASSERT_EQ(chain_length(e[1]), 2);
  EXPECT_EQ(e[1]->chain_next->next_vector->real_data[0], 2);
  EXPECT_EQ(e[1]->chain_next->real_data[0], 5);
  ASSERT_NE(e[2], nullptr) << e.err;
  EXPECT_EQ(e[2]->real_data[0], 1.5);  // out[3] = 1.5, times 2 = 3 -> out[3]
  ASSERT_NE(e[3], nullptr) << e.err;
  // out[[2m]] picks the sample at 2 ms, 1.0, and that one-sample result can be indexed again.
  EXPECT_EQ(e[3]->real_data[0], 1.0);
  EXPECT_EQ(e.err, "");
}
