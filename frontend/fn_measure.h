// Waveform measurements of the expression language: histogm, baseline,
// topline, distal, proximal, cross, settle, delay, period, duty, rise, fall
// and slew. Levels come from a histogram of the waveform's values (the two
// resting levels of a pulse), not from its extremes, so overshoot and
// glitches do not move them. Reference levels are percentages of the swing
// from base to top (Proximal, Mesial, Distal preferences) unless the call's
// t argument asks for absolute values. The routines are declared with the
// function catalogue in frontend/functions.h; the array kernels are in
// frontend/fn_levels.h.
#pragma once

#include <cstdint>

#include "frontend/vectors.h"

// Histogram of a real V: the weights vector H (units none, or those of V's
// real scale, each sample weighing the scale interval that ends at it; 1/n
// each without a scale) with the levels vector L (V's units, cached extremes
// set) as its private scale. Null after "Error: Vector: %s must be real\n",
// "Error: Number of bins: (%d), must be > 2\n" (bins < 2), "Error: Number of
// bins: (%d), must be < 1,000,000\n", or an empty V.
[[nodiscard]] DataVector* make_histogram(DataVector* v, int32_t bins);

// Base and top of V from its histogram: 0 with both set, 1 when the
// histogram fails (its message printed).
[[nodiscard]] int find_pulse_levels(DataVector* v, double* top, double* base, int32_t bins);

// Common body of period (period_flag true) and duty (false).
[[nodiscard]] DataVector* measure_period(DataVector* v, bool period_flag);
