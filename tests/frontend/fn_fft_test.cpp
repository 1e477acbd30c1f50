// Tests of the Fourier transforms, windows and frequency gain over arrays.
#include "frontend/fn_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// Direct sum_m z_m e^(+j d 2 pi k m / n).
std::vector<std::complex<double>> naive_dft(const std::vector<std::complex<double>>& z, int d) {
  const int n = static_cast<int>(z.size());
  std::vector<std::complex<double>> out(n);
  for (int k = 0; k < n; ++k)
    for (int m = 0; m < n; ++m)
      out[k] += z[m] * std::polar(1.0, d * 2.0 * kPi * k * m / n);
  return out;
}

TEST(FnFft, GridSizeIsAlwaysAPowerOfTwo) {
  struct Case { int64_t pref; int32_t n; } cases[] = {
      {1024, 1024}, {1000, 512}, {1025, 1024}, {4, 4}, {3, 4}, {0, 4}, {-7, 4},
      {int64_t{1} << 30, kFourierMaximum}};
  for (const auto& c : cases) EXPECT_EQ(fourier_grid_size(c.pref), c.n) << c.pref;
}

TEST(FnFft, RejectsSizesThatAreNotPowersOfTwo) {
  std::vector<double> z(2 * 12, 1.0);
  EXPECT_FALSE(fft_complex_inplace(z.data(), 12, 1));
  EXPECT_FALSE(fft_real_inplace(z.data(), 6, 1));
  EXPECT_FALSE(fft_real_spectrum(z.data(), 12, false));
  EXPECT_FALSE(fft_complex_inplace(z.data(), 0, 1));
  for (double v : z) EXPECT_EQ(v, 1.0);  // left alone
}

TEST(FnFft, ComplexTransformMatchesDirectSumBothDirections) {
  for (int n : {1, 2, 8, 16}) {
    for (int d : {1, -1}) {
      std::vector<std::complex<double>> z(n);
      for (int m = 0; m < n; ++m) z[m] = {std::sin(1.3 * m + 0.2), std::cos(0.7 * m * m)};
      std::vector<double> data;
      for (auto v : z) { data.push_back(v.real()); data.push_back(v.imag()); }
      ASSERT_TRUE(fft_complex_inplace(data.data(), n, d));
      auto ref = naive_dft(z, d);
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(data[2 * k], ref[k].real(), 1e-10) << n << " " << d << " " << k;
        EXPECT_NEAR(data[2 * k + 1], ref[k].imag(), 1e-10) << n << " " << d << " " << k;
      }
    }
  }
}

TEST(FnFft, RealTransformPacksAndUndoes) {
  const int n = 8;  // 16 real values
  std::vector<double> x(2 * n);
  for (int m = 0; m < 2 * n; ++m) x[m] = std::cos(0.9 * m) + 0.1 * m;
  std::vector<std::complex<double>> z(x.begin(), x.end());
  auto ref = naive_dft(z, 1);
  std::vector<double> data = x;
  ASSERT_TRUE(fft_real_inplace(data.data(), n, 1));
  EXPECT_NEAR(data[0], ref[0].real(), 1e-10);
  EXPECT_NEAR(data[1], ref[n].real(), 1e-10);
  for (int k = 1; k < n; ++k) {
    EXPECT_NEAR(data[2 * k], ref[k].real(), 1e-10) << k;
    EXPECT_NEAR(data[2 * k + 1], ref[k].imag(), 1e-10) << k;
  }
  ASSERT_TRUE(fft_real_inplace(data.data(), n, -1));
  for (int m = 0; m < 2 * n; ++m) EXPECT_NEAR(data[m], n * x[m], 1e-9) << m;
}

// 0.5 + 2 cos(2 pi 4 m / N) + 3 sin(2 pi 7 m / N): the one-sided spectrum is
// 0.5 at DC, 2 at bin 4 and -3j at bin 7 (sin = cos shifted by -90 degrees).
TEST(FnFft, SpectrumOfKnownSineMatchesClosedForm) {
  const int N = 1024;
  std::vector<double> x(N);
  for (int m = 0; m < N; ++m)
    x[m] = 0.5 + 2.0 * std::cos(2 * kPi * 4 * m / N) + 3.0 * std::sin(2 * kPi * 7 * m / N);
  std::vector<double> data = x;
  ASSERT_TRUE(fft_real_spectrum(data.data(), N, false));
  for (int k = 0; k < N / 2; ++k) {
    double re = k == 0 ? 0.5 : k == 4 ? 2.0 : 0.0;
    double im = k == 7 ? -3.0 : 0.0;
    EXPECT_NEAR(data[2 * k], re, 1e-9) << k;
    EXPECT_NEAR(data[2 * k + 1], im, 1e-9) << k;
  }
  // An AC plot keeps twice the mean in the DC sample; the inverse halves it.
  std::vector<double> ac = x;
  ASSERT_TRUE(fft_real_spectrum(ac.data(), N, true));
  EXPECT_NEAR(ac[0], 1.0, 1e-9);
  // The inverse gives the waveform back, on twice as many real samples as
  // there are spectrum pairs.
  ASSERT_TRUE(fft_real_waveform(data.data(), N / 2, false));
  for (int m = 0; m < N; ++m) EXPECT_NEAR(data[m], x[m], 1e-9) << m;
  ASSERT_TRUE(fft_real_waveform(ac.data(), N / 2, true));
  for (int m = 0; m < N; ++m) EXPECT_NEAR(ac[m], x[m], 1e-9) << m;
}

// e^(+j 2 pi 3 m / N) under the positive-exponent transform lands at -3:
// centred index h - 3; the extra last sample repeats the first.
TEST(FnFft, CentredSpectrumOfComplexExponential) {
  const int N = 16, h = N / 2;
  std::vector<double> z(2 * (N + 1), 0.0);
  for (int m = 0; m < N; ++m) {
    z[2 * m] = std::cos(2 * kPi * 3 * m / N) + 0.25;
    z[2 * m + 1] = std::sin(2 * kPi * 3 * m / N);
  }
  ASSERT_TRUE(fft_centred_spectrum(z.data(), N));
  for (int j = 0; j < N; ++j) {
    double re = (j == h - 3 ? 1.0 : 0.0) + (j == h ? 0.25 : 0.0);
    EXPECT_NEAR(z[2 * j], re, 1e-12) << j;
    EXPECT_NEAR(z[2 * j + 1], 0.0, 1e-12) << j;
  }
  EXPECT_EQ(z[2 * N], z[0]);
  EXPECT_EQ(z[2 * N + 1], z[1]);
}

TEST(FnFft, Windows) {
  struct Case { int n, parts; bool hann; std::vector<double> want; } cases[] = {
      {4, 1, false, {0, 0.5, 1, 0.5}},
      {5, 1, false, {0, 0.4, 1, 0.8, 0.4}},  // odd: the sample after the middle is weighted too
      {1, 1, false, {0}},
      {2, 1, false, {0, 1}},
      {4, 1, true, {0, 0.5, 1, 0}},
      {4, 2, true, {0, 0, 0.5, 0.5, 1, 1, 0.5, 0.5}},
      {4, 2, false, {0, 0, 0.5, 0.5, 1, 1, 0.5, 0.5}},
  };
  for (const auto& c : cases) {
    std::vector<double> in(c.n * c.parts, 1.0), out(c.n * c.parts, -9.0);
    if (c.hann) hann_window(in.data(), out.data(), c.n, c.parts);
    else bartlett_window(in.data(), out.data(), c.n, c.parts);
    ASSERT_EQ(out.size(), c.want.size());
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], c.want[i], 1e-12) << c.n << (c.hann ? " hann " : " bart ") << i;
  }
}

TEST(FnFft, FrequencyGainShapes) {
  std::vector<double> s(10), v(10, 2.0), out(10);
  for (int i = 0; i < 10; ++i) s[i] = i;
  struct Case { double f1, f2, g0, g1, g2, g3; std::vector<double> want; } cases[] = {
      {5, 5.9, 1, 1, 0, 0, {2, 2, 2, 2, 2, 2, 0, 0, 0, 0}},      // lp
      {5, 5.9, 0, 0, 1, 1, {0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},      // hp
      {3, 6, 0, 1, 1, 0, {0, 0, 0, 2, 2, 2, 0, 0, 0, 0}},        // bp
      {3, 6, 1, 0, 0, 1, {2, 2, 2, 0, 0, 0, 2, 2, 2, 2}},        // bs
      {2, 6, 1, 1, 0, 0, {2, 2, 2, 1.5, 1, 0.5, 0, 0, 0, 0}},    // linear slope
  };
  for (const auto& c : cases) {
    frequency_gain(v.data(), out.data(), s.data(), 10, 1, c.f1, c.f2, c.g0, c.g1, c.g2, c.g3);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-12) << c.f1 << " " << i;
  }
}

}  // namespace
