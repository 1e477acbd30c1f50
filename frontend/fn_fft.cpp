// Radix-2 Fourier transforms, data windows and the frequency gain over arrays.
#include "frontend/fn_fft.h"

#include <cmath>

// Computes power-of-two Fourier transforms in place and weights sample arrays by windows or a gain
// curve. The complex transform is the core: the real transform runs it on half as many pairs and
// untangles the result, and the one-sided spectrum and its inverse wrap the real transform with
// scaling and a sign change. Sizes are checked before data are touched, so a false return leaves
// the array as it was. The windows and the gain are independent loops that share no state.
bool is_power_of_two(int64_t n) {
  return n >= 1 && (n & (n - 1)) == 0;
}

int32_t fourier_grid_size(int64_t preference) {
  if (preference <= kFourierMinimum) return kFourierMinimum;
  if (preference >= kFourierMaximum) return kFourierMaximum;
  // A preference of 1000 doubles n from 4 up to 512 and stops there, because 1024 would exceed it.
  int32_t n = kFourierMinimum;
  while (int64_t{n} * 2 <= preference) n *= 2;
  return n;
}

bool fft_complex_inplace(double* z, int32_t n, int32_t direction) {
  if (!is_power_of_two(n)) return false;
  int32_t bits = 0;
  while ((int32_t{1} << bits) < n) ++bits;
  // Bit-reversed reordering.
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = 0;
    for (int32_t b = 0; b < bits; ++b)
      if (i & (int32_t{1} << b)) j |= int32_t{1} << (bits - 1 - b);
    // Swapping only from the lower index keeps a pair from being swapped back. With n = 8, pair 1
    // (001) trades places with pair 4 (100).
    if (j <= i) continue;
    double tr = z[2 * i], ti = z[2 * i + 1];
    z[2 * i] = z[2 * j];
    z[2 * i + 1] = z[2 * j + 1];
    z[2 * j] = tr;
    z[2 * j + 1] = ti;
  }
  // Butterflies; the twiddle advances by w <- w + w (wp - 1), one sine pair per pass.
  const double pi = 3.14159265358979323846;
  for (int32_t m = 1; m < n; m *= 2) {
    double theta = direction * pi / m;
    double s = std::sin(0.5 * theta);
    // Equals cos(theta) - 1, but keeps its digits when theta is small and the cosine is close to
    // 1.
    double wpr = -2.0 * s * s;
    double wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int32_t k = 0; k < m; ++k) {
      for (int32_t i = k; i < n; i += 2 * m) {
        int32_t j = i + m;
        double tr = wr * z[2 * j] - wi * z[2 * j + 1];
        double ti = wr * z[2 * j + 1] + wi * z[2 * j];
        z[2 * j] = z[2 * i] - tr;
        z[2 * j + 1] = z[2 * i + 1] - ti;
        z[2 * i] += tr;
        z[2 * i + 1] += ti;
      }
      double wtemp = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + wtemp * wpi);
    }
  }
  return true;
}

bool fft_real_inplace(double* data, int32_t n, int32_t direction) {
  if (!is_power_of_two(n)) return false;
  const double pi = 3.14159265358979323846;
  double theta = pi / n;
  double c1 = 0.5, c2 = -0.5;
  if (direction == 1) {
    if (!fft_complex_inplace(data, n, 1)) return false;
  } else {
    // The inverse untangles first and transforms last, so both signs flip to reverse the forward
    // step.
    c2 = 0.5;
    theta = -theta;
  }
  double s = std::sin(0.5 * theta);
  double wpr = -2.0 * s * s;
  double wpi = std::sin(theta);
  double wr = 1.0 + wpr, wi = wpi;
  // Pairs k and n - k are worked out together because each result needs both inputs. Pair n / 2
  // would come out unchanged, so the loop stops short of it.
  for (int32_t k = 1; k < n / 2; ++k) {
    double* p = data + 2 * k;
    double* q = data + 2 * (n - k);
    double h1r = c1 * (p[0] + q[0]);
    double h1i = c1 * (p[1] - q[1]);
    double h2r = -c2 * (p[1] + q[1]);
    double h2i = c2 * (p[0] - q[0]);
    p[0] = h1r + wr * h2r - wi * h2i;
    p[1] = h1i + wr * h2i + wi * h2r;
    q[0] = h1r - wr * h2r + wi * h2i;
    q[1] = -h1i + wr * h2i + wi * h2r;
    double wtemp = wr;
    wr = wr + (wr * wpr - wi * wpi);
    wi = wi + (wi * wpr + wtemp * wpi);
  }
  double pr = data[0], pi0 = data[1];
  if (direction == 1) {
    // F_0 and F_n are both real and share pair 0: (3, 1) becomes (4, 2), and the halved sums of
    // the inverse turn that back into (3, 1).
    data[0] = pr + pi0;
    data[1] = pr - pi0;
    return true;
  }
  data[0] = 0.5 * (pr + pi0);
  data[1] = 0.5 * (pr - pi0);
  return fft_complex_inplace(data, n, -1);
}

bool fft_real_spectrum(double* data, int32_t n_real, bool ac) {
  if (n_real < 2 || !is_power_of_two(n_real)) return false;
  int32_t h = n_real / 2;
  if (!fft_real_inplace(data, h, 1)) return false;
  data[1] = 0.0;  // the Nyquist term packed here is dropped
  // The scale 2 / N below would give twice the mean here. For samples 1, 2, 3, 4 the sum 10 is
  // halved to 5, then scaled by 0.5 to 2.5.
  if (!ac) data[0] /= 2.0;
  double scale = 1.0 / h;
  for (int32_t k = 0; k < h; ++k) {
    data[2 * k] *= scale;
    // The minus sign conjugates the result, turning the e^(+j) kernel of the transform into
    // e^(-j).
    data[2 * k + 1] *= -scale;
  }
  return true;
}

bool fft_real_waveform(double* data, int32_t n_pairs, bool ac) {
  if (!is_power_of_two(n_pairs)) return false;
  if (!ac) data[0] *= 2.0;
  data[1] = 0.0;
  // Undoes the conjugation of the spectrum. No scaling follows, since the inverse's gain of
  // n_pairs cancels the 1 / h applied there.
  for (int32_t k = 1; k < n_pairs; ++k) data[2 * k + 1] = -data[2 * k + 1];
  return fft_real_inplace(data, n_pairs, -1);
}

bool fft_centred_spectrum(double* z, int32_t n) {
  if (n < 2 || !fft_complex_inplace(z, n, 1)) return false;
  int32_t h = n / 2;
  // Exchanging the halves puts Z_0 at pair n / 2. For n = 4 the order becomes Z_2, Z_3, Z_0, Z_1,
  // and the extra pair repeats Z_2.
  for (int32_t j = 0; j < h; ++j) {
    double ar = z[2 * j], ai = z[2 * j + 1];
    z[2 * j] = z[2 * (j + h)] / n;
    z[2 * j + 1] = z[2 * (j + h) + 1] / n;
    z[2 * (j + h)] = ar / n;
    z[2 * (j + h) + 1] = ai / n;
  }
  z[2 * n] = z[0];
  z[2 * n + 1] = z[1];
  return true;
}

// Triangular window: the rising half and its mirror use the accumulated step
// 2/n, the middle sample has weight 1. For an odd length the sample just after
// the middle is covered by neither rule and takes the triangle's own value
// 2 (n - i) / n rather than being dropped.
void bartlett_window(const double* in, double* out, int32_t n, int32_t parts) {
  if (n <= 0) return;
  if (n == 1) {
    for (int32_t p = 0; p < parts; ++p) out[p] = 0.0;
    return;
  }
  const double step = 2.0 / n;
  const int32_t half = n / 2;
  double acc = 0.0;
  // Must run once per index: with out equal to in, a second call would apply a weight twice.
  auto apply = [&](int32_t i, double w) {
    for (int32_t p = 0; p < parts; ++p) out[i * parts + p] = w * in[i * parts + p];
  };
  apply(0, 0.0);
  for (int32_t i = 1; i < half; ++i) {
    acc += step;
    apply(i, acc);
    apply(n - i, acc);
  }
  apply(half, 1.0);
  // For n = 5 the weights are 0, 0.4, 1, 0.8, 0.4, and this line supplies the 0.8.
  if (n % 2 == 1 && half + 1 < n) apply(half + 1, 2.0 * (n - (half + 1)) / n);
}

void hann_window(const double* in, double* out, int32_t n, int32_t parts) {
  if (n <= 0) return;
  const double pi = 3.14159265358979323846;
  for (int32_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / n);
    for (int32_t p = 0; p < parts; ++p) out[i * parts + p] = w * in[i * parts + p];
  }
  // The formula does not return to 0 at the end: for n = 4 it gives 0, 0.5, 1, 0.5.
  if (parts == 1) out[n - 1] = 0.0;
}

void frequency_gain(const double* in, double* out, const double* s, int32_t n, int32_t parts,
                    double f1, double f2, double g0, double g1, double g2, double g3) {
  const double w = (g2 - g1) / (f2 - f1);
  // Offset that makes the line pass through g1 at f1. With f1 = 10, f2 = 20, g1 = 1, g2 = 3, w is
  // 0.2 and c is -1, so 15 gets gain 2.
  const double c = g1 - w * f1;
  int32_t i = 0;
  for (; i < n && s[i] < f1; ++i)
    for (int32_t p = 0; p < parts; ++p) out[i * parts + p] = g0 * in[i * parts + p];
  for (; i < n && s[i] < f2; ++i) {
    double g = c + w * s[i];
    for (int32_t p = 0; p < parts; ++p) out[i * parts + p] = g * in[i * parts + p];
  }
  for (; i < n; ++i)
    for (int32_t p = 0; p < parts; ++p) out[i * parts + p] = g3 * in[i * parts + p];
}
