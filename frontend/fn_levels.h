// Pulse-analysis kernels over plain arrays: the value histogram, the base and
// top levels found from it, and the level, crossing and edge searches that the
// waveform measurements (rise, fall, delay, period, ...) are built from.
// Indices are sample numbers; -1 means "not found".
#pragma once

#include <cstdint>

inline constexpr int32_t kHistogramMinBins = 2;
inline constexpr int32_t kHistogramMaxBins = 1000000;

// Bin of value v in a histogram of `bins` bins over [vmin, vmax] with
// k = bins / (vmax - vmin): (v - vmin) k + 0.5 truncated, clamped to
// 0 ... bins-1. A constant waveform (vmax = vmin) and values that are not
// numbers land in bin 0 instead of turning into an undefined index.
[[nodiscard]] int32_t histogram_bin(double v, double vmin, double k, int32_t bins);

// Fills weights[bins] and levels[bins] for the n values v. With a scale
// (may be null) each sample i >= 1 adds scale[i] - scale[i-1] to its bin,
// else every sample adds 1/n. levels[j] = vmin + j w, accumulated, with
// w = (vmax - vmin) / bins. *lo and *hi get vmin and vmin + bins w.
// Requires n >= 1 and 2 <= bins.
void histogram_fill(const double* v, int32_t n, const double* scale, int32_t bins,
                    double* weights, double* levels, double* lo, double* hi);

// Base and top from a filled histogram: the heaviest bin at or below 40 % of
// the span (base) and above 60 % (top), the higher level winning on a tie;
// bin 0 (base) and bin bins-1 (top) when no bin qualifies.
void pulse_levels_from_histogram(const double* weights, const double* levels, int32_t bins,
                                 double lo, double hi, double* top, double* base);

// Histogram and levels in one call, with its own work storage. Returns false
// only when the storage cannot be had or the arguments are out of range.
[[nodiscard]] bool pulse_levels(const double* v, int32_t n, const double* scale, int32_t bins,
                                double* top, double* base);

// a < limit: the first a counting up (a < limit) whose segment (a, a+1) holds x,
// v[a] <= x < v[a+1] or v[a+1] < x <= v[a]. a > limit: the first a counting
// down (a > limit) whose segment (a-1, a) holds x. a = limit: -1.
// n is the length of v; indices outside it are never read.
[[nodiscard]] int32_t find_level_segment(const double* v, int32_t n, double x, int32_t a,
                                         int32_t limit);

// The count-th crossing of x from the start (count >= 1, searching from b) or
// the (1 - count)-th from the end (count <= 0, searching down from b, from the
// last sample when b = 0). *at gets the scale value by linear interpolation.
// Returns the segment index found or -1.
[[nodiscard]] int32_t find_crossing(const double* v, const double* s, int32_t n, double x,
                                    double* at, int32_t count, int32_t b);

// The count-th edge (a stretch crossing both lo and hi, lo < hi) from b
// forward (count >= 1) or backward (count <= 0; b = 0 means the end). Returns
// an index just before (forward) or just after (backward) that edge's
// crossings, or -1.
[[nodiscard]] int32_t find_edge(const double* v, int32_t n, double lo, double hi, int32_t count,
                                int32_t b);
