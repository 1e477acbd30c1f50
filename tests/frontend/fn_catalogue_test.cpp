// The elementary, spectral, measurement and calculus functions reached
// through the catalogue by the expression evaluator: names, argument lists,
// warnings and result names on a hand-made transient plot.
#include <cmath>
#include <cstring>

#include "fe_fixture.h"
#include "fn_test_vectors.h"
#include "frontend/fn_common.h"
#include "frontend/functions.h"

using namespace fe_test;

namespace {

class FnCatalogue : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    tran = make_plot("TRAN", "time", ramp(70, 1e-3));
    tran->plot_scale->vector_units = UNITS_SECOND;
    // A 0 V -> 5 V trapezoid on a 1 ms grid: rising 10 ... 20 ms, falling
    // 40 ... 50 ms, with a -1 V glitch at 2 ms and a 6 V overshoot at 25 ms.
    DataVector* out = add_real(tran, "out", fntest::trapezoid_wave());
    out->vector_units = UNITS_VOLT;
    add_real(tran, "sq", std::vector<double>{0, 1, 4, 9, 16, 25, 36, 49, 64, 81});
    add_complex(tran, "z", {{3, 4}});
    currentPlot = tran;
  }
  DataPlot* tran = nullptr;
};

struct Case {
  const char* text;
  double value;
  double tolerance;
};

}  // namespace

TEST_F(FnCatalogue, EveryFunctionRowHasARoutine) {
  for (const FunctionRow* row = exprFunctionTable; row->name; ++row)
    if (std::strcmp(row->name, "v") != 0) { EXPECT_NE(row->routine, nullptr) << row->name; }
}

TEST_F(FnCatalogue, MeasurementsThroughTheParser) {
  const Case cases[] = {
      {"rise(out, 1)", 8e-3, 1e-5},
      {"fall(out)", 8e-3, 1e-5},
      {"cross(out)", 45e-3, 1e-5},
      {"cross(out, 1)", 15e-3, 1e-5},
      {"cross(out, 1, 2.5, 1)", 15e-3, 1e-9},
      {"topline(out)", 5, 0.01},
      {"baseline(out)", 0, 0.01},
      {"distal(out)", 4.5, 0.01},
      {"rise(out, 1) * 1000", 8, 0.01},  // a measurement is a constant in arithmetic
      {"mag(z)", 5, 1e-12},
      {"MAG(z)", 5, 1e-12},
      {"abs(-2)", 2, 0},
      {"db(-10)", 20, 1e-12},
      {"sqrt(16)", 4, 0},
      {"length(out)", 70, 0},
      {"max(out)", 6, 0},
      {"min(out)", -1, 0},
  };
  for (const auto& c : cases) {
    Evaluated e;
    evaluate_text(c.text, e);
    ASSERT_EQ(e.chains.size(), 1u) << c.text;
    ASSERT_NE(e[0], nullptr) << c.text << ": " << e.err;
    EXPECT_NEAR(vec_real(e[0], 0), c.value, c.tolerance) << c.text;
    EXPECT_EQ(e.err, "") << c.text;
  }
}

TEST_F(FnCatalogue, ResultNamesAndWarnings) {
  Evaluated e;
  evaluate_text("cross(out, 1, 50, 0, 100, 7)", e);
  ASSERT_NE(e[0], nullptr) << e.err;
  EXPECT_EQ(e.out, "Warning: Too many arguments for function: Cross\n");
  EXPECT_NEAR(vec_real(e[0], 0), 15e-3, 1e-4);
  Evaluated d;
  evaluate_text("d(sq)", d);
  ASSERT_NE(d[0], nullptr) << d.err;
  EXPECT_STREQ(d[0]->vector_name, "d(sq)");
  ASSERT_EQ(d[0]->sample_count, 10);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(d[0]->real_data[i], 2.0 * i / 1e-3, 1e-6);
}

TEST_F(FnCatalogue, ErrorsThroughTheParser) {
  const struct { const char* text; const char* err; } cases[] = {
      {"histogm(out, 1)", "Error: Number of bins: (1), must be > 2\n"},
      {"delay(out)", "Error: Second argurment must be present for Delay()\n"},
      {"modx(out, 0)", "Error: Cannot take X axis Module Zero!\n"},
      {"rise(z)", "Error: Vector: z must be real\n"},
      {"ln(0)", "Error: argument out of range for ln\n"},
  };
  for (const auto& c : cases) {
    Evaluated e;
    evaluate_text(c.text, e);
    EXPECT_EQ(e.err, c.err) << c.text;
    for (DataVector* r : e.chains) EXPECT_EQ(r, nullptr) << c.text;
  }
}

TEST_F(FnCatalogue, HexOverTheChainOfArguments) {
  add_real(tran, "a", {2, 0, 0});
  add_real(tran, "b", {2, 0, 0});
  add_real(tran, "c", {2, 2, 0});
  Evaluated e;
  evaluate_text("hex(a, b, c)", e);
  ASSERT_NE(e[0], nullptr) << e.err;
  EXPECT_EQ(samples_of(e[0]), (std::vector<double>{7, 4, 0}));
  EXPECT_TRUE(e[0]->vector_flags & VF_HEX);
}

// A last argument from another plot (here a constant) is left out of the bus
// and handed back to the evaluator once, not freed twice.
TEST_F(FnCatalogue, HexLeavesOutAnArgumentOfAnotherPlot) {
  add_real(tran, "a", {2, 0, 2});
  for (const char* text : {"hex(a, 0)", "dec(a, 0)"}) {
    Evaluated e;
    evaluate_text(text, e);
    ASSERT_NE(e[0], nullptr) << text << e.err;
    EXPECT_EQ(samples_of(e[0]), (std::vector<double>{1, 0, 1})) << text;
  }
}

// Every allocation of a call fails once in turn: the call gives none (its
// message printed) until it succeeds, and nothing is left behind (the
// sanitizer build checks for leaks).
TEST_F(FnCatalogue, AllocationFailuresGiveNoneAndLeakNothing) {
  const char* texts[] = {"histogm(out, 10)", "rise(out, 1)", "delay(out, out)", "fftrl(out)",
                         "fftc(out)", "fftrl(fftrl(out))", "modx(out, 0.01)", "d(out)",
                         "s(out)", "sqrt(out - 1)", "hex(out, out)", "lp(out)", "bart(z)"};
  gFourierPoints.store(64);
  for (const char* text : texts) {
    bool done = false;
    for (long k = 0; k < 200 && !done; ++k) {
      Evaluated e;
      set_allocation_failure_countdown(k);
      evaluate_text(text, e);
      set_allocation_failure_countdown(-1);
      done = e.chains.size() == 1 && e[0] != nullptr;
    }
    EXPECT_TRUE(done) << text;
  }
}
