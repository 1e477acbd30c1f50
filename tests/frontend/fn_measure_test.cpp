// Tests of the waveform measurements over vectors. The main fixture is a
// trapezoid with a glitch below its base and an overshoot above its top, so
// that levels taken from the extremes (-1 and 6) would give other answers
// than the resting levels (0 and 5) that the histogram finds.
#include "frontend/fn_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "fn_test_vectors.h"
#include "frontend/fn_common.h"
#include "frontend/functions.h"

namespace {

using fntest::capture;
using fntest::Vectors;

// Base 0 to t = 10, ramp to 5 at t = 20 (0.5 V/s), top 5 to t = 40 with an
// overshoot to 6 at t = 25, ramp down to 0 at t = 50, base to t = 69, an
// undershoot to -1 at t = 2. Resting-level crossings: 10 % (0.5 V) at 11 and
// 49 s, 50 % at 15 and 45 s, 90 % at 19 and 41 s.
std::vector<double> trapezoid(double shift = 0.0, bool inverted = false) {
  std::vector<double> v;
  for (int i = 0; i < 70; ++i) {
    double t = i - shift, x = 0.0;
    if (t >= 10 && t <= 20) x = 0.5 * (t - 10);
    else if (t > 20 && t < 40) x = 5.0;
    else if (t >= 40 && t <= 50) x = 5.0 - 0.5 * (t - 40);
    if (i == 2) x = -1.0;
    if (i == 25) x = 6.0;
    v.push_back(inverted ? 5.0 - x : x);
  }
  return v;
}

std::vector<double> seconds(int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(i);
  return t;
}

// Square-ish wave of period 20 s: low to 4 s, rise to 5 V by 6 s, high to
// 10 s, fall to 0 by 12 s. Mesial crossings at 5 (+20k) rising and 11 (+20k)
// falling: high 6 s of every 20, 30 % duty.
std::vector<double> pulse_train(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    double p = i % 20, x = 0.0;
    if (p >= 4 && p < 6) x = 2.5 * (p - 4);
    else if (p >= 6 && p < 10) x = 5.0;
    else if (p >= 10 && p < 12) x = 5.0 - 2.5 * (p - 10);
    v.push_back(x);
  }
  return v;
}

struct Prefs {
  double distal = gDistal.load(), mesial = gMesial.load(), proximal = gProximal.load();
  int32_t bins = gNumBins.load();
  ~Prefs() {
    gDistal.store(distal);
    gMesial.store(mesial);
    gProximal.store(proximal);
    gNumBins.store(bins);
  }
};

struct Call {
  DataVector* result = nullptr;
  fntest::Streams streams;
};

// Calls the routine on V with the numeric arguments given.
Call call(Vectors& vs, FunctionRoutine f, DataVector* v, std::vector<double> args = {}) {
  for (double a : args) vs.args(v, {vs.number(a)});
  Call c;
  c.streams = capture([&] { c.result = vs.keep(f(v)); });
  return c;
}

DataVector* wave(Vectors& vs, std::vector<double> v, const char* name = "v") {
  int n = static_cast<int>(v.size());
  return vs.with_scale(vs.real(std::move(v), name), seconds(n));
}

TEST(FnMeasure, EdgeAndCrossingTimesOnTrapezoid) {
  Prefs prefs;
  struct Case { const char* what; FunctionRoutine f; std::vector<double> args; double want; } cases[] = {
      {"rise (last)", func_rise, {}, 8},
      {"rise 1", func_rise, {1}, 8},
      {"fall (last)", func_fall, {}, 8},
      {"fall 1 skips the rising edge", func_fall, {1}, 8},
      {"rise absolute 1..4", func_rise, {1, 1, 4, 1}, 6},
      {"slew (last edge falls)", func_slew, {}, -0.5},
      {"slew 1", func_slew, {1}, 0.5},
      {"cross (last 50 %)", func_cross, {}, 45},
      {"cross 1", func_cross, {1}, 15},
      {"cross 2", func_cross, {2}, 45},
      {"cross -1", func_cross, {-1}, 15},
      {"cross 1 at 2.5 V absolute", func_cross, {1, 2.5, 1}, 15},
      {"cross 1 at 5.5 V absolute (overshoot)", func_cross, {1, 5.5, 1}, 24.5},
      {"cross 1 at 20 %", func_cross, {1, 20}, 12},
      {"baseline", func_baseline, {}, 0},
      {"topline", func_topline, {}, 5},
      {"distal", func_distal, {}, 4.5},
      {"proximal", func_proximal, {}, 0.5},
      {"distal 80", func_distal, {80}, 4},
      {"proximal 30 with 100 bins", func_proximal, {30, 100}, 1.5},
  };
  for (const auto& c : cases) {
    Vectors vs;
    Call r = call(vs, c.f, wave(vs, trapezoid()), c.args);
    ASSERT_NE(r.result, nullptr) << c.what << ": " << r.streams.err;
    ASSERT_EQ(r.result->sample_count, 1) << c.what;
    EXPECT_NEAR(r.result->real_data[0], c.want, 0.06) << c.what;
    EXPECT_TRUE(r.result->vector_flags & VF_CONSTANT) << c.what;
    EXPECT_EQ(r.streams.err, "") << c.what;
  }
}

TEST(FnMeasure, ResultUnits) {
  Vectors vs;
  EXPECT_EQ(call(vs, func_rise, wave(vs, trapezoid())).result->vector_units, UNITS_SECOND);
  EXPECT_EQ(call(vs, func_cross, wave(vs, trapezoid())).result->vector_units, UNITS_SECOND);
  EXPECT_EQ(call(vs, func_slew, wave(vs, trapezoid())).result->vector_units, UNITS_VOLT_PER_SECOND);
  EXPECT_EQ(call(vs, func_topline, wave(vs, trapezoid())).result->vector_units, UNITS_VOLT);
  EXPECT_EQ(call(vs, func_duty, wave(vs, pulse_train(61)), {1}).result->vector_units, kPercentUnits);
}

TEST(FnMeasure, PreferencesSetTheDefaultLevels) {
  Prefs prefs;
  gDistal.store(80);
  gProximal.store(20);
  Vectors vs;
  EXPECT_NEAR(call(vs, func_distal, wave(vs, trapezoid())).result->real_data[0], 4.0, 0.01);
  // 20 % .. 80 %: 1 V at t = 12, 4 V at t = 18.
  EXPECT_NEAR(call(vs, func_rise, wave(vs, trapezoid()), {1}).result->real_data[0], 6.0, 0.02);
  gMesial.store(20);
  EXPECT_NEAR(call(vs, func_cross, wave(vs, trapezoid()), {1}).result->real_data[0], 12.0, 0.02);
}

TEST(FnMeasure, RiseFindsItsOwnDirection) {
  // The inverted trapezoid starts high: its first edge falls.
  Vectors vs;
  Call first = call(vs, func_rise, wave(vs, trapezoid(0, true)), {1});
  ASSERT_NE(first.result, nullptr) << first.streams.err;
  EXPECT_NEAR(first.result->real_data[0], 8, 0.06);
  // Slew of the inverted wave's first edge is negative.
  EXPECT_NEAR(call(vs, func_slew, wave(vs, trapezoid(0, true)), {1}).result->real_data[0], -0.5, 0.01);
  // Second rise of a single pulse: edge #3 of the waveform, which is not there.
  Call second = call(vs, func_rise, wave(vs, trapezoid()), {2});
  EXPECT_EQ(second.result, nullptr);
  EXPECT_EQ(second.streams.err, "Error: Could not find requested edge #3 in rise time for vector: v\n");
  Call fall = call(vs, func_fall, wave(vs, trapezoid()), {2});
  EXPECT_EQ(fall.streams.err, "Error: Could not find requested edge #3 in Fall time for vector: v\n");
  Call slew = call(vs, func_slew, wave(vs, trapezoid()), {3});
  EXPECT_EQ(slew.streams.err, "Error: Could not find requested #3 edge in slew rate for vector: v\n");
}

TEST(FnMeasure, PeriodAndDuty) {
  struct Case { const char* what; FunctionRoutine f; std::vector<double> args; double want; } cases[] = {
      {"period (last)", func_period, {}, 20},
      {"period 1", func_period, {1}, 20},
      {"period 2", func_period, {2}, 20},
      {"duty 1", func_duty, {1}, 30},
      {"duty (last, backwards)", func_duty, {}, 30},
      {"duty 1 absolute 1, 2.5, 4", func_duty, {1, 1, 2.5, 4, 1}, 30},
  };
  for (const auto& c : cases) {
    Vectors vs;
    Call r = call(vs, c.f, wave(vs, pulse_train(61)), c.args);
    ASSERT_NE(r.result, nullptr) << c.what << ": " << r.streams.err;
    EXPECT_NEAR(r.result->real_data[0], c.want, 0.05) << c.what;
  }
  Vectors vs;
  // Edge numbers count edges: from the fifth (the last rise) no third edge follows.
  Call third = call(vs, func_period, wave(vs, pulse_train(61)), {5});
  EXPECT_EQ(third.streams.err, "Error: Could not find third edge in 5th period for vector: v\n");
  Call none = call(vs, func_period, wave(vs, pulse_train(61)), {7});
  EXPECT_EQ(none.streams.err, "Error: Could not first edge in 7th period for vector: v\n");
}

TEST(FnMeasure, DelayBetweenTwoWaveforms) {
  Vectors vs;
  DataVector* v1 = wave(vs, trapezoid(), "a");
  DataVector* v2 = wave(vs, trapezoid(3.0), "b");
  vs.args(v1, {vs.release(v2)});
  Call last = call(vs, func_delay, v1);
  ASSERT_NE(last.result, nullptr) << last.streams.err;
  EXPECT_NEAR(last.result->real_data[0], 3, 0.01);
  EXPECT_EQ(last.result->vector_units, UNITS_SECOND);

  // V2 ahead of V1: from V1's last crossing (48 s) V2 has no later crossing,
  // so its last one before (45 s) is taken and the delay is negative.
  Vectors vs2;
  DataVector* w1 = wave(vs2, trapezoid(3.0), "a");
  DataVector* w2 = wave(vs2, trapezoid(), "b");
  vs2.args(w1, {vs2.release(w2)});
  Call back = call(vs2, func_delay, w1);
  ASSERT_NE(back.result, nullptr) << back.streams.err;
  EXPECT_NEAR(back.result->real_data[0], -3, 0.01);
  // From V1's first crossing (18 s) the next crossing of V2 is its falling
  // one at 45 s.
  Vectors vs4;
  DataVector* x1 = wave(vs4, trapezoid(3.0), "a");
  vs4.args(x1, {vs4.release(wave(vs4, trapezoid(), "b"))});
  Call first = call(vs4, func_delay, x1, {1});
  ASSERT_NE(first.result, nullptr) << first.streams.err;
  EXPECT_NEAR(first.result->real_data[0], 27, 0.01);

  Vectors vs3;
  Call missing = call(vs3, func_delay, wave(vs3, trapezoid()));
  EXPECT_EQ(missing.result, nullptr);
  EXPECT_EQ(missing.streams.err, "Error: Second argurment must be present for Delay()\n");
}

TEST(FnMeasure, SettleOnRingingStep) {
  // Step at t = 11 to 1.2, then 0.9, 1.05 and 1.0 from t = 14 on. Band
  // +-1 % of the swing (about 0.01): last entry is leaving 1.05 downward
  // through 1.01 at t = 13 + 0.04 / 0.05 = 13.8.
  std::vector<double> v(100, 1.0);
  for (int i = 0; i <= 10; ++i) v[i] = 0.0;
  v[11] = 1.2;
  v[12] = 0.9;
  v[13] = 1.05;
  Vectors vs;
  Call r = call(vs, func_settle, wave(vs, v));
  ASSERT_NE(r.result, nullptr) << r.streams.err;
  EXPECT_NEAR(r.result->real_data[0], 13.8, 0.01);
  // Absolute band of 0.25 V holds the whole ringing: the last entry is the
  // rise through 0.75 V at t = 10 + 0.75 / 1.2.
  Vectors vs2;
  Call wide = call(vs2, func_settle, wave(vs2, v), {0.25, 1});
  ASSERT_NE(wide.result, nullptr) << wide.streams.err;
  EXPECT_NEAR(wide.result->real_data[0], 10 + 0.75 / 1.2, 0.01);

  Vectors vs3;
  std::vector<double> open = v;
  open.back() = 0.5;
  Call outside = call(vs3, func_settle, wave(vs3, open));
  EXPECT_EQ(outside.result, nullptr);
  EXPECT_EQ(outside.streams.err, "Last point in vector: v is not in search band.\n");

  Vectors vs4;
  Call flat = call(vs4, func_settle, wave(vs4, std::vector<double>(10, 1.0)));
  EXPECT_EQ(flat.result, nullptr);
  EXPECT_EQ(flat.streams.err, "Error: all points in: v are within search band.\n");
}

TEST(FnMeasure, HistogramVector) {
  // 7 bins over -1 ... 6 are one volt wide: levels -1, 0, ..., 5; the
  // weights are scale intervals, summing to the 69 s span.
  Vectors vs;
  Call r = call(vs, func_histogm, wave(vs, trapezoid()), {7});
  ASSERT_NE(r.result, nullptr) << r.streams.err;
  ASSERT_EQ(r.result->sample_count, 7);
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(r.result->real_data[j], j - 1.0, 1e-12);
  EXPECT_EQ(r.result->vector_units, UNITS_VOLT);
  DataVector* w = r.result->private_scale;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->private_scale, nullptr);
  EXPECT_EQ(w->vector_units, UNITS_SECOND);
  double total = 0;
  for (int j = 0; j < 7; ++j) total += w->real_data[j];
  EXPECT_NEAR(total, 69, 1e-12);
  // Samples at 0 V (bin 1) outweigh every other level.
  for (int j = 0; j < 7; ++j)
    if (j != 1) { EXPECT_GT(w->real_data[1], w->real_data[j]); }
}

TEST(FnMeasure, BinCountLimits) {
  struct Case { double bins; const char* err; } cases[] = {
      {1, "Error: Number of bins: (1), must be > 2\n"},
      {2, ""},
      {2000000, "Error: Number of bins: (2000000), must be < 1,000,000\n"},
      {1000000, ""},
  };
  for (const auto& c : cases) {
    Vectors vs;
    Call r = call(vs, func_histogm, wave(vs, trapezoid()), {c.bins});
    EXPECT_EQ(r.streams.err, c.err) << c.bins;
    EXPECT_EQ(r.result != nullptr, c.err[0] == 0) << c.bins;
    Vectors vs2;
    Call t = call(vs2, func_topline, wave(vs2, trapezoid()), {c.bins});
    EXPECT_EQ(t.streams.err, c.err) << c.bins;
  }
}

TEST(FnMeasure, ArgumentWarningsAndComplexArguments) {
  Vectors vs;
  Call r = call(vs, func_cross, wave(vs, trapezoid()), {1, 50, 0, 100, 7});
  ASSERT_NE(r.result, nullptr);
  EXPECT_EQ(r.streams.out, "Warning: Too many arguments for function: Cross\n");
  EXPECT_NEAR(r.result->real_data[0], 15, 0.05);
  Vectors vs2;
  Call p = call(vs2, func_duty, wave(vs2, pulse_train(61)), {1, 10, 50, 90, 0, 1001, 9});
  EXPECT_EQ(p.streams.out, "Warning: Too many arguments for function: Period\n");
  // A complex argument keeps its default but holds its place.
  Vectors vs3;
  DataVector* v = wave(vs3, trapezoid());
  DataVector* z = vs3.complex({{3, 0}}, "zarg");
  vs3.args(v, {vs3.number(1), z, vs3.number(0)});
  Call c = call(vs3, func_cross, v);
  ASSERT_NE(c.result, nullptr);
  EXPECT_EQ(c.streams.err, "Error: zarg cannot be complex. Using defaults\n");
  EXPECT_NEAR(c.result->real_data[0], 15, 0.05);  // m kept at 50 %
}

TEST(FnMeasure, BadWaveforms) {
  struct Case { const char* what; FunctionRoutine f; std::vector<double> args; const char* err; } cases[] = {
      {"inverted levels", func_rise, {1, 4, 1, 1}, "Error: pulse characteristics are inncorrect for: v\n"},
      {"levels outside", func_period, {1, -5, 2, 4, 1}, "Error: pulse characteristics are inncorrect for: v\n"},
      {"never crossed", func_cross, {1, 9, 1}, "Error: cross point cannot be found for: v\n"},
  };
  for (const auto& c : cases) {
    Vectors vs;
    Call r = call(vs, c.f, wave(vs, trapezoid()), c.args);
    EXPECT_EQ(r.result, nullptr) << c.what;
    EXPECT_EQ(r.streams.err, c.err) << c.what;
  }
  FunctionRoutine all[] = {func_histogm, func_baseline, func_topline, func_distal, func_proximal,
                           func_cross, func_settle, func_period, func_duty, func_rise,
                           func_fall, func_slew};
  for (FunctionRoutine f : all) {
    Vectors vs;
    Call empty = call(vs, f, vs.with_scale(vs.real({}), {}));
    EXPECT_EQ(empty.result, nullptr);
    EXPECT_NE(empty.streams.err, "");
    Vectors vs2;
    Call cplx = call(vs2, f, vs2.with_scale(vs2.complex({{1, 1}, {2, 0}}, "z"), {0, 1}));
    EXPECT_EQ(cplx.result, nullptr);
    EXPECT_EQ(cplx.streams.err, "Error: Vector: z must be real\n");
  }
}

TEST(FnMeasure, ConstantWaveformGivesDefinedLevels) {
  Vectors vs;
  Call base = call(vs, func_baseline, wave(vs, std::vector<double>(5, 2.5)));
  ASSERT_NE(base.result, nullptr);
  EXPECT_EQ(base.result->real_data[0], 2.5);
  Call top = call(vs, func_topline, wave(vs, std::vector<double>(5, 2.5)));
  EXPECT_EQ(top.result->real_data[0], 2.5);
  Call cross = call(vs, func_cross, wave(vs, std::vector<double>(5, 2.5)));
  EXPECT_EQ(cross.result, nullptr);
  EXPECT_EQ(cross.streams.err, "Error: cross point cannot be found for: v\n");
}

TEST(FnMeasure, NoScale) {
  Vectors vs;
  Call r = call(vs, func_cross, vs.real(trapezoid()));
  EXPECT_EQ(r.result, nullptr);
  EXPECT_EQ(r.streams.err, "Error: No scale for vector v\n");
  // The histogram itself needs no scale: every sample weighs 1/n.
  Vectors vs2;
  Call h = call(vs2, func_topline, vs2.real(trapezoid()));
  ASSERT_NE(h.result, nullptr);
  EXPECT_NEAR(h.result->real_data[0], 5, 0.01);
}

}  // namespace
