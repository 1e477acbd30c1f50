// Tests of the histogram, pulse levels, crossing and edge searches over arrays.
#include "frontend/fn_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fn_test_vectors.h"

namespace {

// Trapezoid on a 1 s grid: base 0, rising 0 -> 5 over t = 10 ... 20, top 5,
// falling over t = 40 ... 50, base again to t = 69. A one-sample undershoot
// to -1 at t = 2 and an overshoot to 6 at t = 25 make the extremes differ
// from the resting levels, so a min/max shortcut gives other answers than
// the histogram.
struct Trapezoid {
  std::vector<double> t, v = fntest::trapezoid_wave();
  Trapezoid() {
    for (std::size_t i = 0; i < v.size(); ++i) t.push_back(static_cast<double>(i));
  }
  int n() const { return static_cast<int>(v.size()); }
};

TEST(FnLevels, HistogramFindsRestingLevelsNotExtremes) {
  Trapezoid w;
  double top = 0, base = 0;
  ASSERT_TRUE(pulse_levels(w.v.data(), w.n(), w.t.data(), 1001, &top, &base));
  const double bin = 7.0 / 1001;
  EXPECT_NEAR(base, 0.0, bin);
  EXPECT_NEAR(top, 5.0, bin);
  // Without a scale every sample weighs the same: same levels here.
  ASSERT_TRUE(pulse_levels(w.v.data(), w.n(), nullptr, 1001, &top, &base));
  EXPECT_NEAR(base, 0.0, bin);
  EXPECT_NEAR(top, 5.0, bin);
}

TEST(FnLevels, HistogramWeightsAndLevels) {
  // Values 0, 0, 1, 3 on a scale 0, 1, 3, 4 with 4 bins over [0, 3]:
  // k = 4/3; bins 0, 0, 1 (1.33+0.5), 3 (clamped); weights are the scale
  // intervals ending at each sample (sample 0 adds nothing).
  double v[] = {0, 0, 1, 3}, s[] = {0, 1, 3, 4}, w[4], l[4], lo, hi;
  histogram_fill(v, 4, s, 4, w, l, &lo, &hi);
  EXPECT_DOUBLE_EQ(w[0], 1.0);
  EXPECT_DOUBLE_EQ(w[1], 2.0);
  EXPECT_DOUBLE_EQ(w[2], 0.0);
  EXPECT_DOUBLE_EQ(w[3], 1.0);
  EXPECT_DOUBLE_EQ(l[0], 0.0);
  EXPECT_DOUBLE_EQ(l[3], 2.25);
  EXPECT_DOUBLE_EQ(lo, 0.0);
  EXPECT_DOUBLE_EQ(hi, 3.0);
  histogram_fill(v, 4, nullptr, 4, w, l, &lo, &hi);
  EXPECT_DOUBLE_EQ(w[0], 0.5);
  EXPECT_DOUBLE_EQ(w[1], 0.25);
}

TEST(FnLevels, ConstantWaveformHasDefinedLevels) {
  double v[] = {2.5, 2.5, 2.5}, w[5], l[5], lo, hi, top, base;
  histogram_fill(v, 3, nullptr, 5, w, l, &lo, &hi);
  EXPECT_DOUBLE_EQ(w[0], 1.0);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(l[j], 2.5);
  ASSERT_TRUE(pulse_levels(v, 3, nullptr, 5, &top, &base));
  EXPECT_EQ(top, 2.5);
  EXPECT_EQ(base, 2.5);
  EXPECT_EQ(histogram_bin(NAN, 0.0, 1.0, 5), 0);
  EXPECT_EQ(histogram_bin(1e300, 0.0, 1e300, 5), 4);
  EXPECT_EQ(histogram_bin(-3.0, 0.0, 1.0, 5), 0);
}

TEST(FnLevels, PulseLevelsRejectsBadArguments) {
  double v[] = {0, 1}, top, base;
  EXPECT_FALSE(pulse_levels(v, 2, nullptr, 1, &top, &base));
  EXPECT_TRUE(pulse_levels(v, 2, nullptr, 2, &top, &base));
  EXPECT_FALSE(pulse_levels(v, 2, nullptr, 1000001, &top, &base));
  EXPECT_FALSE(pulse_levels(v, 0, nullptr, 10, &top, &base));
}

TEST(FnLevels, LevelSegmentSearch) {
  double v[] = {0, 1, 2, 1, 0};
  struct Case { double x; int a, limit, want; } cases[] = {
      {0.5, 0, 4, 0},  {1.5, 0, 4, 1}, {1.5, 2, 4, 2}, {0.5, 1, 4, 3},
      {2.5, 0, 4, -1}, {0.5, 4, 0, 4}, {1.5, 4, 0, 3}, {1.5, 2, 0, 2},
      {0.5, 2, 2, -1}, {0.5, -5, 99, 0}, {0.5, 99, -5, 4},  // out-of-range bounds are clipped
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_level_segment(v, 5, c.x, c.a, c.limit), c.want)
        << c.x << " " << c.a << " " << c.limit;
}

TEST(FnLevels, CrossingsFromStartAndEnd) {
  Trapezoid w;
  double at = 0;
  struct Case { double x; int count, b; double want; } cases[] = {
      {2.25, 1, 0, 14.5},   // first crossing
      {2.25, 2, 0, 45.5},   // second
      {2.25, 0, 0, 45.5},   // last
      {2.25, -1, 0, 14.5},  // the one before the last
      {5.5, 1, 0, 24.5},    // the overshoot
  };
  for (const auto& c : cases) {
    ASSERT_GE(find_crossing(w.v.data(), w.t.data(), w.n(), c.x, &at, c.count, c.b), 0) << c.count;
    EXPECT_NEAR(at, c.want, 1e-12) << c.x << " " << c.count;
  }
  EXPECT_EQ(find_crossing(w.v.data(), w.t.data(), w.n(), 2.25, &at, 3, 0), -1);
  EXPECT_EQ(find_crossing(w.v.data(), w.t.data(), w.n(), 2.25, &at, -2, 0), -1);
  EXPECT_EQ(find_crossing(w.v.data(), w.t.data(), w.n(), 9.0, &at, 1, 0), -1);
  EXPECT_EQ(find_crossing(w.v.data(), w.t.data(), 1, 0.0, &at, 1, 0), -1);
}

TEST(FnLevels, EdgesForwardAndBackward) {
  Trapezoid w;
  const double lo = 0.75, hi = 4.25;  // crossed at 11.5/18.5 rising, 41.5/48.5 falling
  auto crossing = [&](int e, double x, int dir) {
    double at = -1;
    EXPECT_GE(find_crossing(w.v.data(), w.t.data(), w.n(), x, &at, dir, e), 0);
    return at;
  };
  int e1 = find_edge(w.v.data(), w.n(), lo, hi, 1, 0);
  ASSERT_GE(e1, 0);
  EXPECT_LT(w.v[e1], w.v[e1 + 1]);  // the first edge rises
  EXPECT_NEAR(crossing(e1, lo, 1), 11.5, 1e-12);
  EXPECT_NEAR(crossing(e1, hi, 1), 18.5, 1e-12);
  int e2 = find_edge(w.v.data(), w.n(), lo, hi, 2, 0);
  ASSERT_GE(e2, 0);
  EXPECT_NEAR(crossing(e2, hi, 1), 41.5, 1e-12);
  EXPECT_NEAR(crossing(e2, lo, 1), 48.5, 1e-12);
  EXPECT_EQ(find_edge(w.v.data(), w.n(), lo, hi, 3, 0), -1);
  int last = find_edge(w.v.data(), w.n(), lo, hi, 0, 0);
  ASSERT_GE(last, 1);
  EXPECT_NEAR(crossing(last, lo, 0), 48.5, 1e-12);
  EXPECT_NEAR(crossing(last, hi, 0), 41.5, 1e-12);
  int before = find_edge(w.v.data(), w.n(), lo, hi, -1, 0);
  ASSERT_GE(before, 1);
  EXPECT_NEAR(crossing(before, lo, 0), 11.5, 1e-12);
  EXPECT_EQ(find_edge(w.v.data(), w.n(), lo, hi, -2, 0), -1);
  // From the first edge, the next edge in each direction.
  EXPECT_EQ(find_edge(w.v.data(), w.n(), lo, hi, 2, e1), e2);
}

TEST(FnLevels, EdgeNotFoundWhenOneLevelIsNeverCrossed) {
  double v[] = {0, 1, 2, 1, 0};
  EXPECT_EQ(find_edge(v, 5, 0.5, 3.0, 1, 0), -1);
  EXPECT_EQ(find_edge(v, 5, 0.5, 3.0, 0, 0), -1);
  EXPECT_EQ(find_edge(v, 1, 0.5, 3.0, 1, 0), -1);
}

}  // namespace
