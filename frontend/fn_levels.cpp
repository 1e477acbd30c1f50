// Pulse-analysis kernels: value histogram, base/top levels, level crossings and edges.
#include "frontend/fn_levels.h"

#include <cmath>
#include <cstdint>

#include "kernel/memory.h"

// Estimates the two resting levels of a pulse from a histogram of its values, and locates where
// sampled data pass given levels. The histogram is filled first and the level picker then reads
// its weights, levels and range. Crossing and edge searches are built on one segment search, whose
// result depends on direction: counting up it returns the lower index of the segment, counting
// down the upper one. The callers' steps of one index rest on that convention.
int32_t histogram_bin(double v, double vmin, double k, int32_t bins) {
  // The added 0.5 centres bin j on levels[j]. With vmin = 0 and k = 2, value 1.2 gives 2.9 and
  // lands in bin 2, whose level is 1.0.
  double b = (v - vmin) * k + 0.5;
  if (!(b >= 0.0)) return 0;  // below the range, or not a number
  // Compared as doubles before the cast, because converting an out-of-range double to an integer
  // is undefined. The maximum itself gives bins + 0.5 and is clamped here.
  if (b >= static_cast<double>(bins)) return bins - 1;
  return static_cast<int32_t>(b);
}

void histogram_fill(const double* v, int32_t n, const double* scale, int32_t bins,
                    double* weights, double* levels, double* lo, double* hi) {
  double vmin = INFINITY, vmax = -INFINITY;
  for (int32_t i = 0; i < n; ++i) {
    if (v[i] < vmin) vmin = v[i];
    if (v[i] > vmax) vmax = v[i];
  }
  if (!(vmin <= vmax)) vmin = vmax = 0.0;  // no comparable sample at all
  for (int32_t j = 0; j < bins; ++j) weights[j] = 0.0;
  // A constant waveform has no span: every value then falls into bin 0 and
  // the levels all equal that value.
  const double span = vmax - vmin;
  const double k = span > 0.0 ? bins / span : 0.0;
  const double w = span > 0.0 ? 1.0 / k : 0.0;
  if (scale) {
    // Weighting by interval measures how long the waveform stays at a value, so densely sampled
    // transitions do not outweigh flat stretches. Sample 0 has no interval before it and is left
    // out.
    for (int32_t i = 1; i < n; ++i)
      weights[histogram_bin(v[i], vmin, k, bins)] += scale[i] - scale[i - 1];
  } else {
    for (int32_t i = 0; i < n; ++i) weights[histogram_bin(v[i], vmin, k, bins)] += 1.0 / n;
  }
  levels[0] = vmin;
  for (int32_t j = 1; j < bins; ++j) levels[j] = levels[j - 1] + w;
  *lo = vmin;
  *hi = vmin + bins * w;
}

void pulse_levels_from_histogram(const double* weights, const double* levels, int32_t bins,
                                 double lo, double hi, double* top, double* base) {
  const double span = hi - lo;
  int32_t e = 0;
  double best = 0.0;
  // Scanning downward with a strict comparison keeps the higher level on a tie, and a bin of zero
  // weight cannot be chosen.
  for (int32_t j = bins - 1; j >= 0; --j) {
    if (!(levels[j] <= lo + 0.4 * span)) continue;
    if (weights[j] > best) {
      best = weights[j];
      e = j;
    }
  }
  int32_t f = bins - 1;
  best = 0.0;
  for (int32_t j = bins - 1; j >= 0; --j) {
    if (!(levels[j] > lo + 0.6 * span)) continue;
    if (weights[j] > best) {
      best = weights[j];
      f = j;
    }
  }
  *base = levels[e];
  *top = levels[f];
}

bool pulse_levels(const double* v, int32_t n, const double* scale, int32_t bins, double* top,
                  double* base) {
  if (n < 1 || bins < kHistogramMinBins || bins > kHistogramMaxBins) return false;
  // One block serves both arrays: weights in the first half, levels in the second.
  auto* work = static_cast<double*>(checked_alloc(sizeof(double) * 2 * static_cast<size_t>(bins)));
  if (!work) return false;
  double lo = 0.0, hi = 0.0;
  histogram_fill(v, n, scale, bins, work, work + bins, &lo, &hi);
  pulse_levels_from_histogram(work, work + bins, bins, lo, hi, top, base);
  work = static_cast<double*>(checked_free(work));
  return true;
}

int32_t find_level_segment(const double* v, int32_t n, double x, int32_t a, int32_t limit) {
  if (a < limit) {
    if (limit > n - 1) limit = n - 1;
    if (a < 0) a = 0;
    for (; a < limit; ++a) {
      // The starting sample is included and the far one excluded, so a sample exactly on x is not
      // counted twice. In 0, 1, 2 with x = 1, segment 0 fails and segment 1 matches. Flat segments
      // match neither test.
      if (v[a] <= x && x < v[a + 1]) return a;
      if (v[a + 1] < x && x <= v[a]) return a;
    }
    return -1;
  }
  if (a > limit) {
    if (limit < 0) limit = 0;
    if (a > n - 1) a = n - 1;
    for (; a > limit; --a) {
      if (v[a] <= x && x < v[a - 1]) return a;
      if (v[a - 1] < x && x <= v[a]) return a;
    }
  }
  return -1;
}

int32_t find_crossing(const double* v, const double* s, int32_t n, double x, double* at,
                      int32_t count, int32_t b) {
  if (n < 2) return -1;
  if (count >= 1) {
    // Starts one before b because each round searches from a + 1, which also steps past the
    // segment just found.
    int32_t a = b - 1;
    for (int32_t k = 0; k < count; ++k) {
      a = find_level_segment(v, n, x, a + 1, n - 1);
      if (a < 0) return -1;
    }
    // Weight of sample a; the divisor is nonzero because a matched segment is never flat. Values 0
    // and 4 with x = 1 give 0.75, so scale points 10 and 20 yield 12.5.
    double f = (v[a + 1] - x) / (v[a + 1] - v[a]);
    *at = f * s[a] + (1.0 - f) * s[a + 1];
    return a;
  }
  int32_t a = b != 0 ? b + 1 : n;
  if (a > n) a = n;
  // Count 0 makes one round and -1 makes two; 64 bits keep 1 - count from overflowing at the
  // smallest count.
  for (int64_t k = 0; k < 1 - int64_t{count}; ++k) {
    a = find_level_segment(v, n, x, a - 1, 0);
    if (a < 0) return -1;
  }
  double f = (v[a] - x) / (v[a] - v[a - 1]);
  *at = f * s[a - 1] + (1.0 - f) * s[a];
  return a;
}

int32_t find_edge(const double* v, int32_t n, double lo, double hi, int32_t count, int32_t b) {
  if (n < 2) return -1;
  int32_t A = -1, B = -1;
  if (count >= 1) {
    int32_t p = b;
    for (int32_t k = 0; k < count; ++k) {
      A = find_level_segment(v, n, lo, p, n - 1);
      B = find_level_segment(v, n, hi, p, n - 1);
      if (A < 0 || B < 0) return -1;
      // The next edge is sought beyond the later of the two crossings, when this edge is complete.
      p = (A > B ? A : B) + 1;
    }
    // Step back to the last crossing of the other level before the later one,
    // so that both crossings of this edge lie after the index returned.
    int32_t r = A;
    if (A < B) {
      // In 0, 5, 0, 5, 10 with lo = 2 and hi = 8, A is 0 and B is 3. The search back finds 3, and
      // the decrement turns that upper index into 2, skipping the first, incomplete excursion.
      r = find_level_segment(v, n, lo, B, b);
      if (r < 0) return -1;
      --r;
    } else if (B < A) {
      r = find_level_segment(v, n, hi, A, b);
      if (r < 0) return -1;
      --r;
    }
    return r < 0 ? -1 : r;
  }
  if (b == 0) b = n - 1;
  int32_t p = b;
  for (int64_t k = 0; k < 1 - int64_t{count}; ++k) {
    A = find_level_segment(v, n, lo, p, 0);
    B = find_level_segment(v, n, hi, p, 0);
    if (A < 0 || B < 0) return -1;
    p = (A < B ? A : B) - 1;
  }
  int32_t r = A;
  if (A > B) {
    r = find_level_segment(v, n, lo, B, b);
    if (r < 0) return -1;
    // The upward search returned the lower index of its segment; the backward result is the upper
    // one.
    ++r;
  } else if (B > A) {
    r = find_level_segment(v, n, hi, A, b);
    if (r < 0) return -1;
    ++r;
  }
  return r >= n ? -1 : r;
}
