// Tests of the derivative, integral, running average and rms and modx over
// vectors, with hand-derived values.
#include "frontend/fn_calculus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fn_test_vectors.h"
#include "frontend/functions.h"
#include "input/units.h"

namespace {

using fntest::capture;
using fntest::Vectors;

// Compares a real result sample by sample. A failed ASSERT leaves just this helper, not the
// calling test, so a caller that goes on to read r needs its own null check.
void expect_samples(const DataVector* r, std::vector<double> want, const char* what) {
  ASSERT_NE(r, nullptr) << what;
  ASSERT_EQ(r->sample_count, static_cast<int>(want.size())) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(r->real_data[i], want[i], 1e-9) << what << " " << i;
}

// The derivative comes from a local parabola fit, so x^2 gives exactly 2x even on the uneven scale
// 0, 1, 3; two samples are too few for a parabola and give slope 0. The integral adds trapezoids
// from 0: for s(t), 0.5 and then 0.5 + 1.5 = 2. The average divides that integral by the elapsed
// scale: 1/1 and 4/2. Its first sample, like that of rms, is the input's own.
TEST(FnCalculus, RealTable) {
  struct Case { const char* what; FunctionRoutine f; std::vector<double> v, s, want; } cases[] = {
      {"d(x^2)", func_dif, {0, 1, 4, 9, 16}, {0, 1, 2, 3, 4}, {0, 2, 4, 6, 8}},
      {"d on uneven scale", func_dif, {0, 1, 9}, {0, 1, 3}, {0, 2, 6}},  // x^2 again
      {"d of two samples", func_dif, {1, 3}, {0, 1}, {0, 0}},
      {"s(1)", func_int, {1, 1, 1, 1}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"s(t)", func_int, {0, 1, 2}, {0, 1, 2}, {0, 0.5, 2}},
      {"avg", func_avg, {0, 2, 4}, {0, 1, 2}, {0, 1, 2}},
      {"rms", func_rms, {1, 1, 1}, {0, 1, 2}, {1, 1, 1}},
      {"rms keeps the first sign", func_rms, {-1, 1, 1}, {0, 1, 2}, {-1, 1, 1}},
  };
  for (const auto& c : cases) {
    Vectors vs;
    DataVector* v = vs.with_scale(vs.real(c.v), c.s);
    expect_samples(vs.keep(c.f(v)), c.want, c.what);
  }
}

// Derivative and integral treat the real and imaginary parts separately, whereas rms works on
// magnitudes and so turns a complex vector into a real one.
TEST(FnCalculus, ComplexParts) {
  Vectors vs;
  // (x^2) + j(3x): derivative 2x + 3j, integral x^3/3-ish by trapezoids.
  DataVector* v = vs.with_scale(vs.complex({{0, 0}, {1, 3}, {4, 6}, {9, 9}}), {0, 1, 2, 3});
  DataVector* d = vs.keep(func_dif(v));
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(vec_is_complex(d));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(d->complex_data[i].re, 2.0 * i, 1e-9);
    EXPECT_NEAR(d->complex_data[i].im, 3.0, 1e-9);
  }
  DataVector* s = vs.keep(func_int(v));
  ASSERT_TRUE(vec_is_complex(s));
  // The trapezoid areas of 0, 1, 4, 9 total 9.5, not the exact 9 of x^3/3, so the expected value
  // is written as the sum of areas.
  EXPECT_NEAR(s->complex_data[3].re, 0.5 + 2.5 + 6.5, 1e-12);
  EXPECT_NEAR(s->complex_data[3].im, 13.5, 1e-12);
  DataVector* r = vs.keep(func_rms(vs.with_scale(vs.complex({{3, 4}, {0, 5}}), {0, 1})));
  ASSERT_FALSE(vec_is_complex(r));
  // Both samples have magnitude 5, so the running rms stays at 5.
  EXPECT_NEAR(r->real_data[0], 5, 1e-12);
  EXPECT_NEAR(r->real_data[1], 5, 1e-12);
}

// Integrating multiplies by the scale's units and differentiating divides by them; the averages
// divide the scale out again and keep volts.
TEST(FnCalculus, Units) {
  Vectors vs;
  auto make = [&] { return vs.with_scale(vs.real({0, 1, 4}), {0, 1, 2}); };
  EXPECT_EQ(vs.keep(func_dif(make()))->vector_units, units_divide(UNITS_VOLT, UNITS_SECOND));
  EXPECT_EQ(vs.keep(func_int(make()))->vector_units, units_multiply(UNITS_VOLT, UNITS_SECOND));
  EXPECT_EQ(vs.keep(func_avg(make()))->vector_units, UNITS_VOLT);
  EXPECT_EQ(vs.keep(func_rms(make()))->vector_units, UNITS_VOLT);
}

TEST(FnCalculus, DerivativeReportsSingularWindow) {
  Vectors vs;
  DataVector* r = nullptr;
  // The repeated scale value 1 leaves two distinct points, which do not determine a parabola, so
  // the fit is singular.
  auto s = capture([&] { r = vs.keep(func_dif(vs.with_scale(vs.real({0, 1, 4}), {0, 1, 1}))); });
  // A failed fit is reported but does not end the call: a vector still comes back, with slope 0.
  EXPECT_EQ(s.err, "ft_polyfit @ 2 failed\n");
  expect_samples(r, {0, 0, 0}, "slope 0 after a failed fit");
}

TEST(FnCalculus, DerivativeSegmentsNeverLeaveTheVector) {
  // Runs of 3 over 7 samples (the last run a single sample), and a run
  // length beyond the vector's own length.
  Vectors vs;
  DataVector* v = vs.with_scale(vs.real({0, 2, 4, 30, 40, 50, 60}), {0, 1, 2, 3, 4, 5, 6});
  // dimensions[0] is the run length, giving the runs 0, 2, 4 and 30, 40, 50 and the lone 60. The
  // jump from 4 to 30 must not enter a slope, hence 2 up to it and 10 after it. The lone last
  // sample also gets 10, the slope of 40, 50, 60.
  v->dimensions[0] = 3;
  expect_samples(vs.keep(func_dif(v)), {2, 2, 2, 10, 10, 10, 10}, "segments of 3");
  // A run longer than the vector has to be cut to its seven samples, or the fit would read past
  // the end.
  v->dimensions[0] = 1000;
  DataVector* whole = vs.keep(func_dif(v));
  ASSERT_NE(whole, nullptr);
  EXPECT_NEAR(whole->real_data[6], 10, 1e-9);
}

// Folds the scale and leaves the samples alone: with modulus 2 the points 10, 11, 12, 13, 14
// become 0, 1, 0, 1, 0. The folded points go into the result's private_scale.
TEST(FnCalculus, Modx) {
  Vectors vs;
  DataVector* v = vs.with_scale(vs.real({1, 2, 3, 4, 5}), {10, 11, 12, 13, 14});
  vs.args(v, {vs.number(2)});
  DataVector* r = vs.keep(func_modx(v));
  ASSERT_NE(r, nullptr);
  expect_samples(r, {1, 2, 3, 4, 5}, "modx keeps the samples");
  expect_samples(r->private_scale, {0, 1, 0, 1, 0}, "folded scale");
  EXPECT_EQ(r->private_scale->vector_units, UNITS_SECOND);
  EXPECT_TRUE(r->vector_flags & VF_FOLDED_SCALE);
  // A complex modulus is replaced by a tenth of the span.
  Vectors vs2;
  DataVector* w = vs2.with_scale(vs2.real({1, 2, 3, 4, 5}), {0, 5, 10, 15, 20});
  vs2.args(w, {vs2.complex({{1, 1}}, "zarg")});
  DataVector* rz = nullptr;
  // The bad modulus prints an error yet still gives a result: the span of 20 divided by 10 makes
  // the modulus 2, so 5 and 15 fold to 1.
  auto s = capture([&] { rz = vs2.keep(func_modx(w)); });
  EXPECT_EQ(s.err, "Error: zarg cannot be complex. Using defaults\n");
  ASSERT_NE(rz, nullptr);
  expect_samples(rz->private_scale, {0, 1, 0, 1, 0}, "complex modulus: span / 10");
}

TEST(FnCalculus, Errors) {
  // The scale field is the number of scale points given to a five-sample vector, with 0 for no
  // scale at all. The modx rows have a full scale, so that the argument alone is at fault; the row
  // with 4 points is short by one.
  struct Case { const char* what; FunctionRoutine f; int scale; std::vector<double> args; const char* err; } cases[] = {
      {"modx 0", func_modx, 5, {0}, "Error: Cannot take X axis Module Zero!\n"},
      {"modx without d", func_modx, 5, {}, "Error: Second argument is required:\n"},
      {"d without scale", func_dif, 0, {}, "Error: No scale for vector v\n"},
      {"s with short scale", func_int, 3, {}, "Error: Scale of v is shorter than the vector\n"},
      {"avg with short scale", func_avg, 4, {}, "Error: Scale of v is shorter than the vector\n"},
  };
  for (const auto& c : cases) {
    Vectors vs;
    DataVector* v = vs.real({1, 2, 3, 4, 5});
    if (c.scale) {
      std::vector<double> s;
      for (int i = 0; i < c.scale; ++i) s.push_back(i);
      vs.with_scale(v, s);
    }
    for (double a : c.args) vs.args(v, {vs.number(a)});
    DataVector* r = nullptr;
    auto s = capture([&] { r = vs.keep(c.f(v)); });
    EXPECT_EQ(r, nullptr) << c.what;
    EXPECT_EQ(s.err, c.err) << c.what;
  }
  // The scale has two points, so the empty vector itself must be what each function reports.
  for (FunctionRoutine f : {func_dif, func_int, func_avg, func_rms}) {
    Vectors vs;
    DataVector* r = nullptr;
    auto s = capture([&] { r = vs.keep(f(vs.with_scale(vs.real({}), {0, 1}))); });
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(s.err, "Error: v is empty\n");
  }
}

}  // namespace
