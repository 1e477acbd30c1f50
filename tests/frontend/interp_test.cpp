// Interpolation, spline coefficients and the scale hunt, against hand values.
#include <cmath>
#include <thread>

#include "fe_fixture.h"
#include "frontend/interp.h"

using namespace fe_test;

namespace {

// Checks linear and spline interpolation, the spline's second derivatives and the interval search
// on a scale against values worked out by hand. The vectors made here belong to no plot, so the
// tests free them. A result takes the grid as its private scale, so freeing the two together also
// frees the grid. The search remembers its last position, which is why the later tests vary the
// order of calls and the threads.
DataVector* loose(std::vector<double> samples) {
  DataVector* v = vec_make(nullptr, VF_REAL, static_cast<int32_t>(samples.size()));
  for (std::size_t i = 0; i < samples.size(); i++) v->real_data[i] = samples[i];
  v->vector_name = copy_string("v");
  return v;
}

}  // namespace

TEST(Interpolation, LinearExtendsTheEndIntervals) {
  DataVector* s = loose({0, 1, 2, 3});
  DataVector* v = loose({0, 1, 4, 9});
  DataVector* g = loose({1.5, -1, 4, 3, 0});
  DataVector* r = linear_interpolate(s, v, g);
  ASSERT_NE(r, nullptr);
  // At 1.5 the value is halfway from 1 to 4. Outside the scale the end intervals go on: at -1 the
  // slope of 1 gives -1, at 4 the slope of 5 gives 9 + 5 = 14.
  EXPECT_EQ(samples_of(r), (std::vector<double>{2.5, -1, 14, 9, 0}));
  EXPECT_EQ(r->private_scale, g);
  vec_free_with_scale(r);

  // Descending scale, complex samples: both parts interpolate.
  DataVector* d = loose({3, 2, 1, 0});
  DataVector* c = vec_make(nullptr, VF_COMPLEX, 4);
  for (int i = 0; i < 4; i++) c->complex_data[i] = {double(i), -2.0 * i};
  DataVector* at = loose({2.5, 0.25});
  r = linear_interpolate(d, c, at);
  ASSERT_NE(r, nullptr);
  // 2.5 lies midway between scale values 3 and 2, where the real parts are 0 and 1.
  EXPECT_DOUBLE_EQ(r->complex_data[0].re, 0.5);
  EXPECT_DOUBLE_EQ(r->complex_data[0].im, -1.0);
  EXPECT_DOUBLE_EQ(r->complex_data[1].re, 2.75);
  vec_free_with_scale(r);
  vec_delete(c);
  vec_delete(d);
  vec_delete(s);
  vec_delete(v);
}

TEST(Interpolation, NaturalSplineThroughThreePoints) {
  DataVector* s = loose({0, 1, 2});
  DataVector* v = loose({0, 1, 0});
  DataVector* g = loose({0.5, 1, 1.5});
  DataVector* r = spline_interpolate(s, v, g);
  ASSERT_NE(r, nullptr);
  // y2 = (0, -3, 0); at 0.5: 0.5 + (0.125 - 0.5)(-3)/6 = 0.6875.
  EXPECT_NEAR(r->real_data[0], 0.6875, 1e-13);
  EXPECT_NEAR(r->real_data[1], 1.0, 1e-13);
  EXPECT_NEAR(r->real_data[2], 0.6875, 1e-13);
  vec_free_with_scale(r);

  // These are cubes, whose true second derivatives inside would be 6 and 12; holding both ends at
  // 0 moves them to 4.8 and 16.8.
  double x[] = {0, 1, 2, 3}, y[] = {0, 1, 8, 27};
  double* y2 = spline_coefficients(x, y, 4);
  // Natural ends: 4 y2[1] + y2[2] = 36, y2[1] + 4 y2[2] = 72 -> 4.8, 16.8.
  EXPECT_NEAR(y2[1], 4.8, 1e-12);
  EXPECT_NEAR(y2[2], 16.8, 1e-12);
  EXPECT_EQ(y2[0], 0);
  EXPECT_EQ(y2[3], 0);
  // The coefficient array belongs to the caller.
  checked_free(y2);

  DataVector* two = loose({0, 1});
  g = loose({0.5});  // the first grid went with r
  testing::internal::CaptureStderr();
  EXPECT_EQ(spline_interpolate(two, two, g), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Error: length of vector or scale is too small to interpolate.\n");
  DataVector* lin = linear_interpolate(two, two, g);  // two samples are enough for lines
  ASSERT_NE(lin, nullptr);
  // The result took g as its scale; unhooking it keeps g for the next call and the single delete
  // at the end.
  lin->private_scale = nullptr;
  vec_delete(lin);
  DataVector* cs = vec_make(nullptr, VF_COMPLEX, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(linear_interpolate(cs, v, g), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error:Can't interpolate complex scale \n");
  for (DataVector* p : {s, v, g, two, cs}) vec_delete(p);
}

TEST(Interpolation, HuntFindsTheIntervalWhateverCameBefore) {
  const double up[] = {0, 1, 2, 3};
  const double down[] = {3, 2, 1, 0};
  // Off the scale the answers are -1 before the first sample and 3 past the last. A value equal to
  // an end sample stays in the end interval, so 3 on the rising scale gives 2.
  struct Case {
    double t;
    int32_t up, down;
  } cases[] = {{1.5, 1, 1}, {3, 2, 0}, {0, 0, 2}, {-1, -1, 3}, {5, 3, -1}, {2, 2, 0}, {0.5, 0, 2}};
  // (On a descending scale the bisection puts a value equal to an inner
  // sample into the interval above it: x[j] > t >= x[j+1].)
  // Every order of the calls must give the same answers.
  for (int pass = 0; pass < 3; pass++) {
    for (std::size_t i = 0; i < std::size(cases); i++) {
      // Steps of 3 modulo 7 visit all seven cases, and the middle pass runs backwards. Each search
      // also follows one on the other scale, so the remembered position is often wrong.
      const Case& c = cases[pass == 1 ? std::size(cases) - 1 - i : (i * 3) % std::size(cases)];
      EXPECT_EQ(hunt_scale_interval(up, 4, c.t), c.up) << c.t;
      EXPECT_EQ(hunt_scale_interval(down, 4, c.t), c.down) << c.t;
    }
  }
  std::vector<double> long_scale = ramp(1000);
  for (double t : {999.5, 0.5, 512.25, 3.0, 998.0, -3.0, 1500.0})
    EXPECT_EQ(hunt_scale_interval(long_scale.data(), 1000, t),
              t < 0 ? -1 : (t >= 999 ? 999 : (t == 998 ? 998 : int32_t(t))))
        << t;
  EXPECT_EQ(hunt_scale_interval(up, 0, 1.0), -1);
}

TEST(Interpolation, SearchPositionsBelongToEachThread) {
  // Two threads hunting on different scales at once must each get exact answers.
  std::vector<double> a = ramp(5000), b = ramp(3000, -1.0, 3000.0);
  // Each flag is written by one thread and read only after the joins, so no lock is needed.
  bool ok_a = true, ok_b = true;
  std::thread ta([&] {
    for (int k = 0; k < 20000; k++) {
      double t = (k * 7919) % 4999 + 0.5;
      ok_a = ok_a && hunt_scale_interval(a.data(), 5000, t) == int32_t(t);
    }
  });
  std::thread tb([&] {
    for (int k = 0; k < 20000; k++) {
      // The largest product, 19999 * 104729 = 2094475271, just fits a 32-bit int; 21000 rounds
      // would overflow.
      double t = (k * 104729) % 2999 + 1.5;
      ok_b = ok_b && hunt_scale_interval(b.data(), 3000, t) == int32_t(3000 - t);
    }
  });
  ta.join();
  tb.join();
  EXPECT_TRUE(ok_a);
  EXPECT_TRUE(ok_b);
}
