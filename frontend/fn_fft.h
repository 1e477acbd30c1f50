// Radix-2 Fourier transforms, data windows and the piecewise-linear frequency
// gain, as plain routines over sample arrays. Complex data are interleaved
// (real, imaginary) doubles, the layout of a complex vector's sample array.
//
// Protocol of a forward spectrum of N real samples x (N a power of two):
//   fourier_grid_size(pref)            -> N (the preference made a power of two)
//   fft_real_spectrum(x, N, ac)        -> x reused as N/2 pairs: one-sided
//                                         amplitude spectrum, pair 0 = mean
//   fft_real_waveform(X, N, ac)        -> N pairs reused as 2N reals: the
//                                         waveform back from such a spectrum
#pragma once

#include <cstdint>

// Smallest and largest grid sizes of the transforms.
inline constexpr int32_t kFourierMinimum = 4;
inline constexpr int32_t kFourierMaximum = 1 << 24;

// True when n is a power of two not below 1.
[[nodiscard]] bool is_power_of_two(int64_t n);

// The preference value as a usable grid size: rounded down to a power of two
// and kept within kFourierMinimum ... kFourierMaximum. The bit reversal of the
// transform needs a power of two, so no other size ever reaches it.
[[nodiscard]] int32_t fourier_grid_size(int64_t preference);

// In place: z_0 ... z_(n-1) (n pairs) become Z_k = sum_m z_m e^(+j d 2 pi k m / n),
// unscaled. Returns false and leaves the data alone when n is not a power of two.
[[nodiscard]] bool fft_complex_inplace(double* z, int32_t n, int32_t direction);

// In place transform of 2n real values held as n pairs. direction +1: the data
// become F_k = sum_m x_m e^(+j 2 pi k m / (2n)) packed as pair 0 = (F_0, F_n),
// pair k = F_k for k = 1 ... n-1. direction -1 undoes packing and transform,
// leaving n times the real sequence. False when n is not a power of two.
[[nodiscard]] bool fft_real_inplace(double* data, int32_t n, int32_t direction);

// Forward one-sided amplitude spectrum of N real samples (N a power of two,
// N >= 2), in place: afterwards the array holds N/2 pairs R_0 = mean (twice
// the mean when ac), R_k = (2/N) sum_m x_m e^(-j 2 pi k m / N).
[[nodiscard]] bool fft_real_spectrum(double* data, int32_t n_real, bool ac);

// Inverse of fft_real_spectrum: N pairs (N a power of two) become 2N real
// samples in place.
[[nodiscard]] bool fft_real_waveform(double* data, int32_t n_pairs, bool ac);

// Centred two-sided spectrum: z holds N pairs and room for one more; on
// return pairs 0 ... N hold Z_(k-N/2)/N with the last equal to the first.
[[nodiscard]] bool fft_centred_spectrum(double* z, int32_t n);

// Triangular window over n samples of the given stride (1 real, 2 complex
// pairs, applied to both parts). out may equal in.
void bartlett_window(const double* in, double* out, int32_t n, int32_t parts);

// Raised-cosine window. For real data (parts 1) the last sample is set to 0;
// for complex data every sample i is weighted by 0.5 - 0.5 cos(2 pi i / n).
void hann_window(const double* in, double* out, int32_t n, int32_t parts);

// Piecewise-linear gain over an ascending scale s (n samples): g0 below f1,
// from g1 at f1 linearly to g2 at f2, g3 from f2 on. f1 < f2 is required.
void frequency_gain(const double* in, double* out, const double* s, int32_t n, int32_t parts,
                    double f1, double f2, double g0, double g1, double g2, double g3);
