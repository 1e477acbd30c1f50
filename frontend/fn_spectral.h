// Spectral functions of the expression language: fftrl and fftrs (one-sided
// spectrum of a real waveform, or the waveform back from a spectrum whose
// scale is in hertz), fftc (centred two-sided spectrum), the bart and hann
// windows and the lp, hp, bp and bs gains. The transforms resample V onto an
// even grid of `Fourier` points (made a power of two) by linear (fftrl) or
// cubic-spline (fftrs, fftc) interpolation. The routines are declared with
// the function catalogue in frontend/functions.h; the array kernels are in
// frontend/fn_fft.h.
#pragma once

#include "frontend/vectors.h"

// True when V's plot is of type "AC": the forward DC sample is then twice
// the mean and the inverse halves it again.
[[nodiscard]] bool fft_plot_is_ac(const DataVector* v);

// Real transform. mode bit 0: inverse (V complex, result real on a "Time"
// scale in seconds); clear: forward (V real, result complex on a
// "Frequency" scale in hertz). Bit 1: spline resampling, else linear.
[[nodiscard]] DataVector* fft_real(DataVector* v, int mode);

// V times the piecewise-linear gain over its scale: g0 below f1, g1 at f1
// rising or falling linearly to g2 at f2, g3 from f2 on. f1 and f2 are the
// optional second and third arguments (defaults: the scale value at the
// middle sample, and f1 plus one average scale step).
[[nodiscard]] DataVector* apply_frequency_gain(DataVector* v, double g0, double g1, double g2,
                                               double g3);
