// Tests of the polynomial fit and the derivative and integral kernels.
#include "frontend/fn_polyfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the polynomial fit and the derivative, integral, average and rms kernels against values
// worked out by hand. The derivative reports a window it cannot fit through a plain callback;
// record_failure collects those indices in g_failed, a global, so a test that passes it has to
// clear the list first.
std::vector<int> g_failed;
void record_failure(int32_t index) { g_failed.push_back(index); }

TEST(FnPolyfit, FitsAParabolaExactly) {
  double x[] = {1, 2, 4}, y[3], c[3], work[polyfit_work_size(2)];
  for (int k = 0; k < 3; ++k) y[k] = 3 - 2 * x[k] + 0.5 * x[k] * x[k];
  ASSERT_TRUE(ft_polyfit(x, y, c, 2, work));
  EXPECT_NEAR(c[0], 3, 1e-12);
  EXPECT_NEAR(c[1], -2, 1e-12);
  EXPECT_NEAR(c[2], 0.5, 1e-12);
  EXPECT_NEAR(poly_eval(3, c, 2), 1.5, 1e-12);
  // The derivative replaces the coefficients in place: {3, -2, 0.5} becomes {-2, 1}, so the next
  // evaluation passes degree 1.
  poly_derivative(c, 2);
  EXPECT_NEAR(poly_eval(3, c, 1), 1.0, 1e-12);  // -2 + 1.0 * 3
  EXPECT_EQ(poly_eval(3, nullptr, 2), 0.0);
}

TEST(FnPolyfit, SingularWindowFailsWithZeroCoefficients) {
  // Two samples share x = 1, so no single parabola fits. The 9s show that a failed fit really
  // writes the zeros.
  double x[] = {0, 1, 1}, y[] = {0, 1, 4}, c[3] = {9, 9, 9}, work[polyfit_work_size(2)];
  EXPECT_FALSE(ft_polyfit(x, y, c, 2, work));
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[1], 0.0);
  EXPECT_EQ(c[2], 0.0);
}

TEST(FnPolyfit, CheckIsAbsoluteAndRelative) {
  // A point must pass both bounds. For y near 0 the relative error is taken against 1e-3, so 5e-7
  // counts as 5e-4 and passes, while NAN must be refused.
  struct Case { double p, y; bool ok; } cases[] = {
      {1000.0005, 1000, true},   // 5e-4 absolute, 5e-7 relative
      {1.0015, 1.0, false},      // absolute bound
      {0.0015, 0, false},
      {0.0009, 0, false},        // within 1e-3 absolutely, but 0.9 of the 1e-3 floor
      {5e-7, 0, true},
      {NAN, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(polyfit_point_ok(c.p, c.y), c.ok) << c.p << " " << c.y;
}

TEST(FnPolyfit, DerivativeOfParabolaIsExactIncludingEnds) {
  std::vector<double> x = {0, 1, 2, 3, 4}, y, r(5);
  for (double v : x) y.push_back(v * v);
  g_failed.clear();
  ASSERT_TRUE(derivative_along(x.data(), y.data(), r.data(), 5, 5, 1, record_failure));
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(r[i], 2 * x[i], 1e-9) << i;
  EXPECT_TRUE(g_failed.empty());
}

TEST(FnPolyfit, DerivativeReportsFailedWindow) {
  double x[] = {0, 1, 1}, y[] = {0, 1, 4}, r[3] = {7, 7, 7};
  g_failed.clear();
  // A window that cannot be fitted does not fail the whole call: it still returns true, reports
  // index 2 and overwrites the 7s with slope 0.
  ASSERT_TRUE(derivative_along(x, y, r, 3, 3, 1, record_failure));
  ASSERT_EQ(g_failed.size(), 1u);
  EXPECT_EQ(g_failed[0], 2);
  for (double v : r) EXPECT_EQ(v, 0.0);
}

TEST(FnPolyfit, DerivativeSegmentsStayInsideTheArrays) {
  // Segments of 3 over 7 samples: runs 0-2, 3-5 and a lone sample 6 that takes
  // the last slope. A segment length beyond the vector covers it once.
  std::vector<double> x(7), y(7), r(7);
  // y runs 0, 2, 4 and then 30, 40, 50, 60. A fit reaching across the jump from 4 to 30 would
  // spoil the slopes 2 and 10.
  for (int i = 0; i < 7; ++i) { x[i] = i; y[i] = i < 3 ? 2.0 * i : 10.0 * i; }
  ASSERT_TRUE(derivative_along(x.data(), y.data(), r.data(), 7, 3, 1, nullptr));
  double want[] = {2, 2, 2, 10, 10, 10, 10};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(r[i], want[i], 1e-9) << i;
  std::vector<double> r2(7);
  ASSERT_TRUE(derivative_along(x.data(), y.data(), r2.data(), 7, 1000, 1, nullptr));
  EXPECT_NEAR(r2[6], 10, 1e-9);
  // Two samples make no fit: slope 0.
  double r3[2] = {5, 5};
  ASSERT_TRUE(derivative_along(x.data(), y.data(), r3, 2, 0, 1, nullptr));
  EXPECT_EQ(r3[0], 0.0);
  EXPECT_EQ(r3[1], 0.0);
}

TEST(FnPolyfit, ComplexPartsGoThroughTheStride) {
  // y = (x^2) + j(3x) interleaved; derivative 2x + j3.
  double x[] = {0, 1, 2, 3}, y[8], r[8];
  for (int i = 0; i < 4; ++i) { y[2 * i] = x[i] * x[i]; y[2 * i + 1] = 3 * x[i]; }
  ASSERT_TRUE(derivative_along(x, y, r, 4, 4, 2, nullptr));
  // Starting one double later with the same stride of 2 handles the imaginary parts and leaves the
  // real results in place.
  ASSERT_TRUE(derivative_along(x, y + 1, r + 1, 4, 4, 2, nullptr));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r[2 * i], 2 * x[i], 1e-9);
    EXPECT_NEAR(r[2 * i + 1], 3, 1e-9);
  }
}

TEST(FnPolyfit, RunningIntegralAverageAndRms) {
  double s[] = {0, 1, 2, 3}, ones[] = {1, 1, 1, 1}, r[4];
  integral_along(s, ones, r, 4, 1);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r[i], i);
  double v[] = {0, 2, 4};
  // The integral of 2t is t squared, and dividing by the span t gives t.
  average_along(s, v, r, 3, 1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(r[i], i);
  double a[] = {1, 1, 1}, b[] = {-1, 1, 1};
  rms_along(s, a, r, 3, 1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(r[i], 1);
  rms_along(s, b, r, 3, 1);
  // The first point has no span to average over, so it is the sample itself, sign included; later
  // points are true roots and positive.
  EXPECT_DOUBLE_EQ(r[0], -1);
  EXPECT_DOUBLE_EQ(r[1], 1);
  EXPECT_DOUBLE_EQ(r[2], 1);
  double c[] = {3, 4, 3, 4};  // |3+4j| = 5 throughout
  rms_along(s, c, r, 2, 2);
  EXPECT_DOUBLE_EQ(r[0], 5);
  EXPECT_DOUBLE_EQ(r[1], 5);
  // Complex integral: both parts by the same rule.
  double z[] = {1, 2, 1, 2, 1, 2}, zr[6];
  integral_along(s, z, zr, 3, 2);
  integral_along(s, z + 1, zr + 1, 3, 2);
  EXPECT_DOUBLE_EQ(zr[4], 2);
  EXPECT_DOUBLE_EQ(zr[5], 4);
}

}  // namespace
