// Waveform measurements: histogram levels, crossings, settling, delay, period,
// duty cycle, rise, fall and slew.
#include "frontend/fn_measure.h"

#include <cmath>
#include <cstdint>

#include "prefs/preferences.h"
#include "frontend/fn_common.h"
#include "frontend/fn_levels.h"
#include "frontend/functions.h"
#include "frontend/messages.h"
#include "input/units.h"

namespace {

// Turns a waveform and its optional arguments into a one-sample result such as a level, time,
// slope or percentage, or into a histogram. A measurement typically reads its arguments, checks
// the data, derives reference levels from the histogram, then locates edges or crossings on the
// real scale and wraps the number in a new vector. Preferences supply the values of arguments not
// given. Failures return null, while find_pulse_levels returns nonzero instead, so its result is
// tested the opposite way to the bool helpers.
constexpr uint32_t kOriginFlags = VF_PATTERN | VF_ALL | VF_FAMILY;

// A measurable waveform: real, with samples.
bool measurable(const DataVector* v) { return require_samples(v) && fn_require_real(v); }

// V's real scale when it is long enough, else null after a message.
DataVector* scale_of(DataVector* v) {
  DataVector* s = get_real_scale(v);
  if (!s || !fn_scale_covers(v, s)) return nullptr;
  return s;
}

// A one-sample constant made like V (level functions): V's units and plot.
DataVector* level_result(DataVector* v, double value) {
  DataVector* r = vec_make(v, VF_REAL, 1);
  if (!r) return nullptr;
  r->real_data[0] = value;
  r->vector_flags |= VF_CONSTANT;
  return r;
}

// A one-sample constant made like the scale S of V (time results): S's
// units, V's origin flags and plot.
DataVector* scale_result(DataVector* v, DataVector* s, double value) {
  DataVector* r = vec_make(s, VF_REAL, 1);
  if (!r) return nullptr;
  r->real_data[0] = value;
  // The origin bits are replaced, not merely added, so that those of the scale do not mix with
  // those of V.
  r->vector_flags = (r->vector_flags & ~kOriginFlags) | (v->vector_flags & kOriginFlags) | VF_CONSTANT;
  r->owner_plot = v->owner_plot;
  return r;
}

// Read at each use, so a changed preference applies from the next measurement on.
int32_t default_bins() { return gNumBins.load(); }

// Level at pct percent of the swing from base to top.
double swing_level(double base, double top, double pct) { return base + (top - base) * pct / 100.0; }

// Reference levels of an edge measurement, absolute or from percentages.
// Fills the levels (count of them) and checks min <= l0 <= l1 <= ... <= max.
bool edge_levels(DataVector* v, bool absolute, int32_t bins, double* levels, int count) {
  if (!absolute) {
    double top = 0.0, base = 0.0;
    if (find_pulse_levels(v, &top, &base, bins)) return false;
    // With base 1 and top 5, an entry of 90 becomes 4.6.
    for (int k = 0; k < count; ++k) levels[k] = swing_level(base, top, levels[k]);
  }
  double lo = 0.0, hi = 0.0;
  vec_min_max(v, true, &lo, &hi);
  // A level outside the range of the data could not be crossed, so it is refused before the edge
  // search.
  bool ordered = lo <= levels[0] && levels[count - 1] <= hi;
  for (int k = 1; k < count; ++k) ordered = ordered && levels[k - 1] <= levels[k];
  if (ordered) return true;
  fe_error("Error: pulse characteristics are inncorrect for: %s\n", fn_name(v));
  return false;
}

// Saturates instead of wrapping: doubling a very large edge number exceeds 32 bits, and a wrapped
// value could change sign and so reverse the search direction.
int32_t clamp_edge(int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// The numeric values index kNames and kMissing in edge_measure, so the order here and there must
// stay the same.
enum class EdgeKind { Rise, Fall, Slew };

// Finds one edge, corrects its direction for rise and fall, then times the proximal and distal
// crossings from that edge. Slew accepts an edge of either direction and keeps the sign of the
// slope.
DataVector* edge_measure(DataVector* v, EdgeKind kind) {
  static const char* const kNames[] = {"Rise", "Fall", "Slew"};
  static const char* const kMissing[] = {
      "Error: Could not find requested edge #%d in rise time for vector: %s\n",
      "Error: Could not find requested edge #%d in Fall time for vector: %s\n",
      "Error: Could not find requested #%d edge in slew rate for vector: %s\n"};
  const int which = static_cast<int>(kind);
  FnArguments args;
  fn_read_arguments(v, 5, &args);
  fn_warn_extra_arguments(args, 5, kNames[which]);
  if (!measurable(v)) return nullptr;
  const int32_t edge = args.given[0] ? fn_truncate(args.value[0]) : 0;
  double levels[2] = {args.given[1] ? args.value[1] : gProximal.load(),
                      args.given[2] ? args.value[2] : gDistal.load()};
  const bool absolute = args.given[3] && fn_truncate(args.value[3]) != 0;
  const int32_t bins = args.given[4] ? fn_truncate(args.value[4]) : default_bins();
  // Rise and fall count edges of their own direction: the n-th rise is at
  // most the (2n-1)-th edge from the start, the last rise within the last two.
  int32_t n = edge;
  // Edge 2 becomes 3: if the waveform starts with a rise, the third edge is the second rise. Edge
  // 0 stays 0, the last edge, and -1 becomes -2, the third from the end.
  if (kind != EdgeKind::Slew) n = clamp_edge(edge > 0 ? 2 * int64_t{edge} - 1 : 2 * int64_t{edge});
  if (!edge_levels(v, absolute, bins, levels, 2)) return nullptr;
  DataVector* s = scale_of(v);
  if (!s) return nullptr;
  const double p = levels[0], d = levels[1];
  const double* x = v->real_data;
  const int32_t count = v->sample_count;
  int32_t e = find_edge(x, count, p, d, n, 0);
  if (e >= 0 && kind != EdgeKind::Slew) {
    // The index lies just before the edge in a forward search and just after it in a backward one,
    // so the neighbour to compare with differs.
    bool falling = n > 0 ? (e + 1 < count && x[e] > x[e + 1]) : (e >= 1 && x[e - 1] > x[e]);
    // True when the edge has the wrong direction for the kind asked. Counted from e, the edge
    // already found is number 1 forward or 0 backward, so 2 or -1 selects its neighbour, which
    // runs the other way.
    if (falling == (kind == EdgeKind::Rise)) e = find_edge(x, count, p, d, n > 0 ? 2 : -1, e);
  }
  const int32_t dir = n > 0 ? 1 : 0;
  double tp = 0.0, td = 0.0;
  // The test of e comes first so that the crossing searches do not start from -1. Both start at e
  // and take the nearest crossing in the search direction.
  if (e < 0 || find_crossing(x, s->real_data, count, p, &tp, dir, e) < 0 ||
      find_crossing(x, s->real_data, count, d, &td, dir, e) < 0) {
    fe_error(kMissing[which], n, fn_name(v));
    return nullptr;
  }
  // On a falling edge the distal crossing comes first and the difference is negative, hence the
  // absolute value.
  if (kind != EdgeKind::Slew) return scale_result(v, s, std::fabs(td - tp));
  // Not made absolute: a falling edge gives a negative slew. From 1 to 4 in 2 scale units the
  // result is 1.5.
  DataVector* r = scale_result(v, s, (d - p) / (td - tp));
  // scale_result hands over the units of the scale, which must be replaced by V's units divided by
  // them.
  if (r) r->vector_units = units_reduce(units_divide(v->vector_units, s->vector_units));
  return r;
}

// Percent-of-swing reference level of V, or the absolute one.
bool crossing_level(DataVector* v, double m, bool absolute, int32_t bins, double* level) {
  if (absolute) {
    *level = m;
    return true;
  }
  double top = 0.0, base = 0.0;
  if (find_pulse_levels(v, &top, &base, bins)) return false;
  *level = swing_level(base, top, m);
  return true;
}

}  // namespace

// Builds two vectors, the weights and, as their private scale, the levels. The caller takes over
// both and releases them together through the weights vector.
DataVector* make_histogram(DataVector* v, int32_t bins) {
  if (!fn_require_real(v)) return nullptr;
  if (bins < kHistogramMinBins) {
    fe_error("Error: Number of bins: (%d), must be > 2\n", bins);
    return nullptr;
  }
  if (bins > kHistogramMaxBins) {
    fe_error("Error: Number of bins: (%d), must be < 1,000,000\n", bins);
    return nullptr;
  }
  if (!require_samples(v)) return nullptr;
  DataVector* h = vec_make(v, VF_REAL, bins);
  if (!h) return nullptr;
  DataVector* l = vec_make(v, VF_REAL, bins);
  if (!l) {
    // The weights vector is not yet handed to anyone, so it has to be released here.
    vec_free_with_scale(h);
    return nullptr;
  }
  fn_set_private_scale(l, nullptr);
  // From here on the levels are reached through the weights vector, and no later step can fail and
  // leave one without the other.
  fn_set_private_scale(h, l);
  h->vector_units = UNITS_NONE;
  // Weights are scale intervals when V has a real scale that covers it.
  DataVector* t = vec_scale(v);
  const double* scale = nullptr;
  // A complex or too short scale is passed over without an error: samples then count equally and
  // the weights have no units. The length matters because histogram_fill reads one scale value per
  // sample.
  if (t && !vec_is_complex(t) && t->real_data && t->sample_count >= v->sample_count) {
    scale = t->real_data;
    // Weights are sums of scale intervals and so carry the units of the scale.
    h->vector_units = t->vector_units;
  }
  double lo = 0.0, hi = 0.0;
  histogram_fill(v->real_data, v->sample_count, scale, bins, h->real_data, l->real_data, &lo, &hi);
  // find_pulse_levels reads the span back from these two fields. The levels alone would not give
  // it, since the last one lies a bin width below hi.
  l->cached_minimum = lo;
  l->cached_maximum = hi;
  l->vector_flags |= VF_MIN_CACHED | VF_MAX_CACHED;
  return h;
}

// Builds a temporary histogram, picks the levels from it and frees it again. Returns 1 on failure,
// leaving top and base untouched, and 0 on success.
int find_pulse_levels(DataVector* v, double* top, double* base, int32_t bins) {
  DataVector* h = make_histogram(v, bins);
  if (!h) return 1;
  DataVector* l = h->private_scale;
  pulse_levels_from_histogram(h->real_data, l->real_data, bins, l->cached_minimum, l->cached_maximum,
                              top, base);
  vec_free_with_scale(h);
  return 0;
}

DataVector* func_histogm(DataVector* v) {
  FnArguments args;
  fn_read_arguments(v, 1, &args);
  const int32_t bins = args.given[0] ? fn_truncate(args.value[0]) : default_bins();
  DataVector* h = make_histogram(v, bins);
  if (!h) return nullptr;
  // The levels are the values, plotted against their weights.
  DataVector* l = h->private_scale;
  // The link is cut before the reverse one is set; otherwise each vector would be the private
  // scale of the other.
  h->private_scale = nullptr;
  l->private_scale = h;
  return l;
}

namespace {

// baseline (top false) and topline (top true).
DataVector* resting_level(DataVector* v, bool want_top) {
  FnArguments args;
  fn_read_arguments(v, 1, &args);
  if (!measurable(v)) return nullptr;
  const int32_t bins = args.given[0] ? fn_truncate(args.value[0]) : default_bins();
  double top = 0.0, base = 0.0;
  if (find_pulse_levels(v, &top, &base, bins)) return nullptr;
  return level_result(v, want_top ? top : base);
}

// distal and proximal: base + (top - base) pct / 100.
DataVector* percent_level(DataVector* v, double default_pct) {
  FnArguments args;
  fn_read_arguments(v, 2, &args);
  if (!measurable(v)) return nullptr;
  // The percentage is not limited to 0 through 100: with base 1 and top 5, 150 gives 7, above the
  // top.
  const double pct = args.given[0] ? args.value[0] : default_pct;
  const int32_t bins = args.given[1] ? fn_truncate(args.value[1]) : default_bins();
  double top = 0.0, base = 0.0;
  if (find_pulse_levels(v, &top, &base, bins)) return nullptr;
  return level_result(v, swing_level(base, top, pct));
}

}  // namespace

DataVector* func_baseline(DataVector* v) { return resting_level(v, false); }
DataVector* func_topline(DataVector* v) { return resting_level(v, true); }
DataVector* func_distal(DataVector* v) { return percent_level(v, gDistal.load()); }
DataVector* func_proximal(DataVector* v) { return percent_level(v, gProximal.load()); }

// Locates a single crossing of one level. Edge 1 is the first from the start, 0 the last, -1 the
// one before that; rising and falling crossings both count.
DataVector* func_cross(DataVector* v) {
  FnArguments args;
  fn_read_arguments(v, 4, &args);
  fn_warn_extra_arguments(args, 4, "Cross");
  if (!measurable(v)) return nullptr;
  const int32_t edge = args.given[0] ? fn_truncate(args.value[0]) : 0;
  const double m = args.given[1] ? args.value[1] : gMesial.load();
  const bool absolute = args.given[2] && fn_truncate(args.value[2]) != 0;
  const int32_t bins = args.given[3] ? fn_truncate(args.value[3]) : default_bins();
  double level = 0.0;
  if (!crossing_level(v, m, absolute, bins, &level)) return nullptr;
  DataVector* s = scale_of(v);
  if (!s) return nullptr;
  double at = 0.0;
  if (find_crossing(v->real_data, s->real_data, v->sample_count, level, &at, edge, 0) < 0) {
    fe_error("Error: cross point cannot be found for: %s\n", fn_name(v));
    return nullptr;
  }
  return scale_result(v, s, at);
}

DataVector* func_settle(DataVector* v) {
  FnArguments args;
  fn_read_arguments(v, 3, &args);
  fn_warn_extra_arguments(args, 3, "Settle");
  if (!measurable(v)) return nullptr;
  // Half-width of the band, one percent of the swing unless given; its sign is ignored.
  double band = std::fabs(args.given[0] ? args.value[0] : 1.0);
  const bool absolute = args.given[1] && fn_truncate(args.value[1]) != 0;
  int32_t bins = 0;
  if (args.given[2]) {
    bins = fn_truncate(args.value[2]);
  } else {
    // Enough bins that one bin is finer than the band, and at least NumBins.
    double lo = 0.0, hi = 0.0;
    vec_min_max(v, true, &lo, &hi);
    // A band of 1 percent asks for 200 bins, each half a percent of the range. In absolute terms a
    // range of 5 with a band of 0.1 asks for 50.
    double q = absolute ? std::fabs((hi - lo) / band) : std::fabs(200.0 / band);
    double c = std::ceil(q);
    // A zero band makes c infinite or not a number. The comparison then fails and avoids an
    // undefined cast, and make_histogram refuses the resulting count as too large.
    bins = c <= static_cast<double>(INT32_MAX) ? static_cast<int32_t>(c) : INT32_MAX;
    if (bins < default_bins()) bins = default_bins();
  }
  double top = 0.0, base = 0.0;
  if (find_pulse_levels(v, &top, &base, bins)) return nullptr;
  // Converted only now, because the percentage refers to the swing between the levels just found.
  if (!absolute) band = std::fabs((top - base) * band / 100.0);
  DataVector* s = scale_of(v);
  if (!s) return nullptr;
  const double last = v->real_data[v->sample_count - 1];
  double final_value = 0.0;
  // The last sample decides which level the waveform settles to. The top is tested first and wins
  // if a wide band covers both.
  if (top - band <= last && last <= top + band) {
    final_value = top;
  } else if (base - band <= last && last <= base + band) {
    final_value = base;
  } else {
    fe_error("Last point in vector: %s is not in search band.\n", fn_name(v));
    return nullptr;
  }
  double o1 = 0.0, o2 = 0.0;
  const double* x = v->real_data;
  // Count 0 from index 0 finds the last crossing of each band limit. For a final value of 5 and a
  // band of 0.05 these are 4.95 and 5.05.
  bool below = find_crossing(x, s->real_data, v->sample_count, final_value - band, &o1, 0, 0) >= 0;
  bool above = find_crossing(x, s->real_data, v->sample_count, final_value + band, &o2, 0, 0) >= 0;
  if (!below && !above) {
    fe_error("Error: all points in: %s are within search band.\n", fn_name(v));
    return nullptr;
  }
  // The later crossing is where the waveform enters the band for good. A missing one leaves its
  // variable at 0.0, which must not be compared, since it could exceed a real crossing at a
  // negative scale value.
  double at = !below ? o2 : !above ? o1 : (o1 > o2 ? o1 : o2);
  return scale_result(v, s, at);
}

DataVector* func_delay(DataVector* v) {
  DataVector* v2 = v->next_vector;
  if (!v2 || vec_is_complex(v2)) {
    fe_error("Error: Second argurment must be present for Delay()\n");
    return nullptr;
  }
  FnArguments args;
  // Arguments are read relative to the second waveform, since that one occupies the place right
  // after V.
  fn_read_arguments(v2, 5, &args);
  if (!measurable(v) || !measurable(v2)) return nullptr;
  const int32_t edge = args.given[0] ? fn_truncate(args.value[0]) : 0;
  double m1 = args.given[1] ? args.value[1] : gMesial.load();
  double m2 = args.given[2] ? args.value[2] : gMesial.load();
  const bool absolute = args.given[3] && fn_truncate(args.value[3]) != 0;
  const int32_t bins = args.given[4] ? fn_truncate(args.value[4]) : default_bins();
  double top = 0.0, base = 0.0;
  if (find_pulse_levels(v, &top, &base, bins)) return nullptr;
  if (!absolute) {
    // The first level must be computed before the next call, which overwrites top and base with
    // those of the second waveform.
    m1 = swing_level(base, top, m1);
    if (find_pulse_levels(v2, &top, &base, bins)) return nullptr;
    m2 = swing_level(base, top, m2);
  }
  DataVector* s1 = scale_of(v);
  if (!s1) return nullptr;
  double t1 = 0.0;
  if (find_crossing(v->real_data, s1->real_data, v->sample_count, m1, &t1, edge, 0) < 0) {
    fe_error("Error: cross point cannot be found for: %s\n", fn_name(v));
    return nullptr;
  }
  DataVector* s2 = scale_of(v2);
  if (!s2) return nullptr;
  // Search V2 from where its scale passes t1: first at or after, else before.
  int32_t j = find_level_segment(s2->real_data, s2->sample_count, t1, 1, s2->sample_count - 1);
  // When t1 lies outside the part of the scale searched, index 0 makes the forward search start at
  // the first sample and the backward search at the last.
  if (j < 0) j = 0;
  const double* x2 = v2->real_data;
  double t2 = 0.0;
  // The forward search begins with segment j and the backward one with the segment before it, so
  // no segment is skipped between them. A failed search leaves t2 unset, which allows the second
  // attempt.
  if (find_crossing(x2, s2->real_data, v2->sample_count, m2, &t2, 1, j) < 0 &&
      find_crossing(x2, s2->real_data, v2->sample_count, m2, &t2, 0, j) < 0) {
    fe_error("Error: cross point cannot be found for: %s\n", fn_name(v2));
    return nullptr;
  }
  // Signed: negative when the crossing of the second waveform comes before t1.
  return scale_result(v, s1, t2 - t1);
}

// Finds three successive edges and times their mesial crossings. The first to the third span one
// period; the duty cycle also needs the second.
DataVector* measure_period(DataVector* v, bool period_flag) {
  FnArguments args;
  fn_read_arguments(v, 6, &args);
  fn_warn_extra_arguments(args, 6, "Period");
  if (!measurable(v)) return nullptr;
  const int32_t edge = args.given[0] ? fn_truncate(args.value[0]) : 0;
  double levels[3] = {args.given[1] ? args.value[1] : gProximal.load(),
                      args.given[2] ? args.value[2] : gMesial.load(),
                      args.given[3] ? args.value[3] : gDistal.load()};
  const bool absolute = args.given[4] && fn_truncate(args.value[4]) != 0;
  const int32_t bins = args.given[5] ? fn_truncate(args.value[5]) : default_bins();
  if (!edge_levels(v, absolute, bins, levels, 3)) return nullptr;
  DataVector* s = scale_of(v);
  if (!s) return nullptr;
  const double p = levels[0], m = levels[1], d = levels[2];
  const double* x = v->real_data;
  const int32_t n = v->sample_count;
  const int32_t dir = edge > 0 ? 1 : 0;
  // Each edge index lies just outside its own edge, so counting from it meets that edge again as
  // the first; 2 forward or -1 backward reaches the following one.
  const int32_t next = edge > 0 ? 2 : -1;
  double t1 = 0.0, t2 = 0.0, t3 = 0.0;
  // Edges of both directions are counted here, unlike in rise and fall, so edge 2 starts half a
  // cycle after edge 1.
  int32_t e1 = find_edge(x, n, p, d, edge, 0);
  if (e1 < 0 || find_crossing(x, s->real_data, n, m, &t1, dir, e1) < 0) {
    fe_error("Error: Could not first edge in %dth period for vector: %s\n", edge, fn_name(v));
    return nullptr;
  }
  if (period_flag) {
    // Counted from e1, the third edge is 3 forward or -2 backward. It has the direction of the
    // first, which makes the distance a full period.
    int32_t e3 = find_edge(x, n, p, d, edge > 0 ? 3 : -2, e1);
    if (e3 < 0 || find_crossing(x, s->real_data, n, m, &t3, dir, e3) < 0) {
      fe_error("Error: Could not find third edge in %dth period for vector: %s\n", edge, fn_name(v));
      return nullptr;
    }
    // A backward search meets the edges in falling order of time, so the difference is negative
    // there.
    return scale_result(v, s, std::fabs(t3 - t1));
  }
  int32_t e2 = find_edge(x, n, p, d, next, e1);
  if (e2 < 0 || find_crossing(x, s->real_data, n, m, &t2, dir, e2) < 0) {
    fe_error("Error: Could not find second edge in %dth period for vector: %s\n", edge, fn_name(v));
    return nullptr;
  }
  int32_t e3 = find_edge(x, n, p, d, next, e2);
  if (e3 < 0 || find_crossing(x, s->real_data, n, m, &t3, dir, e3) < 0) {
    fe_error("Error: Could not find third edge in %dth period for vector: %s\n", edge, fn_name(v));
    return nullptr;
  }
  // Crossings at 1, 3 and 6 give 2 / 5, or 40 percent. The share is that of the stretch between
  // the first two edges found, high or low depending on the direction of the first.
  DataVector* r = scale_result(v, s, std::fabs((t2 - t1) / (t3 - t1)) * 100.0);
  // The ratio has no scale units, so the ones taken over from the scale are replaced.
  if (r) r->vector_units = kPercentUnits;
  return r;
}

DataVector* func_period(DataVector* v) { return measure_period(v, true); }
DataVector* func_duty(DataVector* v) { return measure_period(v, false); }
DataVector* func_rise(DataVector* v) { return edge_measure(v, EdgeKind::Rise); }
DataVector* func_fall(DataVector* v) { return edge_measure(v, EdgeKind::Fall); }
DataVector* func_slew(DataVector* v) { return edge_measure(v, EdgeKind::Slew); }
