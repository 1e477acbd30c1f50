// Tests of the spectral functions over vectors: transforms of known signals
// against their closed-form spectra, scales, sizes, windows and gains.
#include "frontend/fn_spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "prefs/preferences.h"
#include "fn_test_vectors.h"
#include "frontend/functions.h"

namespace {

using fntest::capture;
using fntest::Vectors;
// Checks the FFT, window and frequency-gain routines against results that can be written down
// beforehand. The transform length comes from the global gFourierPoints, so the tests that set it
// hold a FourierGuard. Each test builds its inputs in a Vectors object and hands the results to
// keep, which frees them even when an ASSERT leaves the test early.
const double kPi = 3.14159265358979323846;

// Reads the setting when constructed and puts it back when destroyed, so a test that returns early
// cannot change the transform length for the tests after it.
struct FourierGuard {
  int32_t saved = gFourierPoints.load();
  ~FourierGuard() { gFourierPoints.store(saved); }
};

// 0.5 + 2 cos(2 pi 1000 t) + 3 sin(2 pi 3000 t) over exactly 1 ms, sampled
// at 1025 points (both ends included) so that the 1024-point grid falls on
// the samples.
DataVector* test_wave(Vectors& vs) {
  std::vector<double> t, v;
  for (int i = 0; i <= 1024; ++i) {
    double x = i * 1e-3 / 1024;
    t.push_back(x);
    v.push_back(0.5 + 2 * std::cos(2 * kPi * 1000 * x) + 3 * std::sin(2 * kPi * 3000 * x));
  }
  // The scale's units decide the direction: with seconds the real transforms go forward, with
  // hertz they expect a complex spectrum and go back.
  return vs.with_scale(vs.real(v), t, UNITS_SECOND);
}

TEST(FnSpectral, FftrlOfKnownWaveMatchesClosedForm) {
  FourierGuard guard;
  gFourierPoints.store(1024);
  Vectors vs;
  DataVector* r = vs.keep(func_fftrl(test_wave(vs)));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(vec_is_complex(r));
  ASSERT_EQ(r->sample_count, 512);
  EXPECT_EQ(r->vector_units, UNITS_VOLT);
  // DC is the mean, 1 kHz the cosine's amplitude, 3 kHz the sine's at -90 degrees.
  for (int k = 0; k < 512; ++k) {
    // The wave lasts 1 ms, so bin k stands for k kHz, and the 1024 grid points give bins 0 to 511.
    double re = k == 0 ? 0.5 : k == 1 ? 2.0 : 0.0;
    double im = k == 3 ? -3.0 : 0.0;
    EXPECT_NEAR(r->complex_data[k].re, re, 1e-9) << k;
    EXPECT_NEAR(r->complex_data[k].im, im, 1e-9) << k;
  }
  DataVector* f = r->private_scale;
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->sample_count, 512);
  EXPECT_STREQ(f->vector_name, "Frequency");
  EXPECT_EQ(f->vector_units, UNITS_HERTZ);
  EXPECT_EQ(f->grid_type, 3);
  EXPECT_NEAR(f->real_data[1], 1000, 1e-9);
  EXPECT_NEAR(f->real_data[511], 511000, 1e-6);

  // Spline resampling on the same samples gives the same spectrum.
  DataVector* rs = vs.keep(func_fftrs(test_wave(vs)));
  ASSERT_NE(rs, nullptr);
  EXPECT_NEAR(rs->complex_data[1].re, 2.0, 1e-9);
  EXPECT_NEAR(rs->complex_data[3].im, -3.0, 1e-9);
}

TEST(FnSpectral, FftrlOfSpectrumIsInverse) {
  FourierGuard guard;
  gFourierPoints.store(1024);
  Vectors vs;
  DataVector* spectrum = vs.keep(func_fftrl(test_wave(vs)));
  ASSERT_NE(spectrum, nullptr);
  // The spectrum carries a hertz scale, so the same routine now runs the inverse and returns 1024
  // real samples.
  DataVector* back = vs.keep(func_fftrl(spectrum));
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(vec_is_complex(back));
  EXPECT_EQ(back->sample_count, 1024);
  DataVector* t = back->private_scale;
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->vector_name, "Time");
  EXPECT_EQ(t->vector_units, UNITS_SECOND);
  EXPECT_EQ(t->sample_count, 1024);
  EXPECT_EQ(t->real_data[0], 0.0);
  // The inverse grid spans 511/512 of the spectrum's range: dt = 1 / (1024 dx).
  EXPECT_NEAR(t->real_data[1], 1.0 / (1024 * 511000.0 / 512), 1e-15);
}

TEST(FnSpectral, AcPlotKeepsTwiceTheMean) {
  FourierGuard guard;
  gFourierPoints.store(1024);
  char type[] = "AC";
  DataPlot plot;
  plot.type_name = type;
  Vectors vs;
  DataVector* v = test_wave(vs);
  // The plot's type selects the other DC rule: the mean of 0.5 is reported as 1.0, while the 1 kHz
  // bin stays at 2.0. The vector only points to the plot, which is declared before vs and so
  // outlives it.
  v->owner_plot = &plot;
  DataVector* r = vs.keep(func_fftrl(v));
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->complex_data[0].re, 1.0, 1e-9);
  EXPECT_NEAR(r->complex_data[1].re, 2.0, 1e-9);
}

TEST(FnSpectral, KindErrorsHaveNoLineEnd) {
  Vectors vs;
  DataVector* z = vs.with_scale(vs.complex({{1, 0}, {2, 0}, {3, 0}}), {0, 1, 2}, UNITS_SECOND);
  DataVector* r = nullptr;
  // A seconds scale asks for a forward transform, which refuses complex samples; the hertz scale
  // below asks for an inverse, which refuses real ones.
  auto s = capture([&] { r = vs.keep(func_fftrl(z)); });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(s.err, "z must be real for an FFT");
  DataVector* v = vs.with_scale(vs.real({1, 2, 3}), {0, 1, 2}, UNITS_HERTZ);
  s = capture([&] { r = vs.keep(func_fftrs(v)); });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(s.err, "v must be complex for an inverse FFT");
  // An empty vector is refused with a message that, unlike the two kind errors, ends in a newline.
  s = capture([&] { r = vs.keep(func_fftrl(vs.real({}))); });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(s.err, "Error: v is empty\n");
}

TEST(FnSpectral, FourierSizeIsMadeAPowerOfTwo) {
  FourierGuard guard;
  // The spectrum has half as many points as the grid. A setting of 1000 drops to 512 points and
  // gives 256 bins, 2048 is kept, and both 3 and -5 end up at 4 points and 2 bins.
  struct Case { int32_t pref; int32_t spectrum; } cases[] = {{1000, 256}, {3, 2}, {2048, 1024}, {-5, 2}};
  for (const auto& c : cases) {
    gFourierPoints.store(c.pref);
    Vectors vs;
    DataVector* r = vs.keep(func_fftrl(test_wave(vs)));
    ASSERT_NE(r, nullptr) << c.pref;
    EXPECT_EQ(r->sample_count, c.spectrum) << c.pref;
    EXPECT_EQ(r->private_scale->sample_count, c.spectrum) << c.pref;
  }
}

TEST(FnSpectral, FftcIsCentredWithRepeatedEnd) {
  FourierGuard guard;
  gFourierPoints.store(1024);
  // e^(+j 2 pi 1000 t) lands at -1 kHz under the positive-exponent transform.
  std::vector<double> t;
  std::vector<std::complex<double>> z;
  for (int i = 0; i <= 1024; ++i) {
    double x = i * 1e-3 / 1024;
    t.push_back(x);
    z.push_back(std::polar(1.0, 2 * kPi * 1000 * x));
  }
  Vectors vs;
  DataVector* r = vs.keep(func_fftc(vs.with_scale(vs.complex(z), t)));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->sample_count, 1025);
  // In a 1024-point transform -512 kHz and +512 kHz are the same bin, so the first value is
  // repeated at the end. Index j stands for (j - 512) kHz, which puts DC at 512 and -1 kHz at 511.
  EXPECT_EQ(r->complex_data[0].re, r->complex_data[1024].re);
  EXPECT_EQ(r->complex_data[0].im, r->complex_data[1024].im);
  DataVector* f = r->private_scale;
  ASSERT_EQ(f->sample_count, 1025);
  EXPECT_STREQ(f->vector_name, "FFT Frequency");
  EXPECT_EQ(f->vector_units, UNITS_HERTZ);
  EXPECT_NEAR(f->real_data[0], -512000, 1e-6);
  EXPECT_EQ(f->real_data[512], 0.0);
  EXPECT_NEAR(f->real_data[1024], 512000, 1e-6);
  EXPECT_NEAR(f->real_data[511], -1000, 1e-9);
  for (int j = 0; j < 1024; ++j) {
    EXPECT_NEAR(r->complex_data[j].re, j == 511 ? 1.0 : 0.0, 1e-6) << j;
    EXPECT_NEAR(r->complex_data[j].im, 0.0, 1e-6) << j;
  }
  // A real vector is taken as complex with zero imaginary parts.
  DataVector* rr = vs.keep(func_fftc(test_wave(vs)));
  ASSERT_NE(rr, nullptr);
  EXPECT_NEAR(rr->complex_data[512].re, 0.5, 1e-6);  // DC at the centre
  EXPECT_NEAR(rr->complex_data[511].re, 1.0, 1e-6);  // half the 1 kHz cosine each side
  EXPECT_NEAR(rr->complex_data[513].re, 1.0, 1e-6);
}

TEST(FnSpectral, Windows) {
  Vectors vs;
  DataVector* b = vs.keep(func_bart(vs.real({1, 1, 1, 1})));
  DataVector* h = vs.keep(func_hann(vs.real({1, 1, 1, 1})));
  // Both windows peak at index n/2 = 2. The Hann formula would give 0.5 at index 3, but for real
  // samples the last weight is forced to 0.
  double want_b[] = {0, 0.5, 1, 0.5}, want_h[] = {0, 0.5, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(b->real_data[i], want_b[i], 1e-12);
    EXPECT_NEAR(h->real_data[i], want_h[i], 1e-12);
  }
  DataVector* hc = vs.keep(func_hann(vs.complex({{2, 2}, {2, 2}, {2, 2}, {2, 2}})));
  EXPECT_NEAR(hc->complex_data[3].re, 1.0, 1e-12);  // complex keeps the last weight
  EXPECT_NEAR(hc->complex_data[3].im, 1.0, 1e-12);
  // An empty vector gives an empty result here, not null as with the transforms.
  DataVector* be = vs.keep(func_bart(vs.real({})));
  ASSERT_NE(be, nullptr);
  EXPECT_EQ(be->sample_count, 0);
  DataVector* he = vs.keep(func_hann(vs.real({})));
  ASSERT_NE(he, nullptr);
  EXPECT_EQ(he->sample_count, 0);
}

TEST(FnSpectral, FrequencyGains) {
  std::vector<double> s;
  for (int i = 0; i < 10; ++i) s.push_back(i);
  // The lower edge belongs to the band and the upper does not, so bp 3 6 passes samples 3, 4 and 5
  // in either order of arguments. With two different edges lp falls in a straight line between
  // them: for 2 and 6 the gain at 3 is (6 - 3) / 4 = 0.75. The defaults on this scale act like
  // edges 5 and 6.
  struct Case { const char* what; FunctionRoutine f; std::vector<double> args; std::vector<double> want; } cases[] = {
      {"lp default", func_lp, {}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {"hp default", func_hp, {}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
      {"bp 3 6", func_bp, {3, 6}, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
      {"bp 6 3", func_bp, {6, 3}, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
      {"bs 3 6", func_bs, {3, 6}, {1, 1, 1, 0, 0, 0, 1, 1, 1, 1}},
      {"lp 2 6", func_lp, {2, 6}, {1, 1, 1, 0.75, 0.5, 0.25, 0, 0, 0, 0}},
      {"lp 4 (f2 one step on)", func_lp, {4}, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"lp 4 4 (equal: one step on)", func_lp, {4, 4}, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // A fresh set for each case, because the arguments stay attached to the vector they were given
    // to.
    Vectors vs;
    DataVector* v = vs.with_scale(vs.real(std::vector<double>(10, 1.0)), s, UNITS_HERTZ);
    // Each call appends at the tail of the list, so the edges reach the routine in the order
    // written.
    for (double a : c.args) vs.args(v, {vs.number(a)});
    DataVector* r = vs.keep(c.f(v));
    ASSERT_NE(r, nullptr) << c.what;
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(r->real_data[i], c.want[i], 1e-12) << c.what << " " << i;
  }
  // Complex samples get the same gain on both parts; a complex f1 keeps the default.
  Vectors vs;
  DataVector* z = vs.with_scale(vs.complex(std::vector<std::complex<double>>(10, {2, -2})), s);
  vs.args(z, {vs.complex({{1, 1}}, "zarg")});
  DataVector* r = nullptr;
  auto st = capture([&] { r = vs.keep(func_hp(z)); });
  EXPECT_EQ(st.err, "Error: zarg cannot be complex. Using defaults\n");
  ASSERT_NE(r, nullptr);
  // With the complex edge ignored, the default high-pass applies: sample 5 is cut to 0 and sample
  // 6 passes unchanged.
  EXPECT_EQ(r->complex_data[5].re, 0.0);
  EXPECT_EQ(r->complex_data[6].re, 2.0);
  EXPECT_EQ(r->complex_data[6].im, -2.0);
}

}  // namespace
