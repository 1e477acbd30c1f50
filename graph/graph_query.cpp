// Pixel <-> data conversion, hit tests, cursor tracking and the zoom stack.
#include "graph/graph_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "frontend/functions.h"
#include "frontend/interp.h"
#include "frontend/vectors.h"
#include "graph/graph_draw.h"
#include "graph/traces.h"
#include "kernel/memory.h"

namespace {

bool log_axis(const graph_record* r, const graph_axis& a) {
  return a.log == 1 && (r->flags & GRAPH_COMPLEX_PLANE) == 0;
}

// A zero or non-finite scale gives lo instead of a division that would yield infinity or NaN. On a
// log axis lo is an exponent: with margin 50, scale 100 and lo 0, pixel 250 gives 2, returned as
// 100.
double to_data(double pixel, double margin, double scale, double lo, bool log) {
  const double v = scale != 0.0 && std::isfinite(scale) ? (pixel - margin) / scale + lo : lo;
  return log ? std::pow(10.0, v) : v;
}

int32_t to_pixel(double value, double margin, double scale, double lo, bool log) {
  // A value of zero or below has no logarithm. It becomes minus infinity here, so clamp_pixel has
  // to turn infinite positions into a pixel as well.
  if (log) value = value > 0 ? std::log10(value) : -HUGE_VAL;
  return clamp_pixel(std::trunc((value - lo) * scale + margin + 0.5));
}

// Sample i of a vector: real part, or the imaginary part when `imag`.
double sample(const DataVector* v, int32_t i, bool imag) {
  // An index outside the vector reads as 0, so callers may pass one without checking it first.
  if (!v || i < 0 || i >= v->sample_count) return 0.0;
  if (vec_is_complex(v)) return v->complex_data ? (imag ? v->complex_data[i].im : v->complex_data[i].re) : 0.0;
  return imag || !v->real_data ? 0.0 : v->real_data[i];
}

// The scale a trace's abscissas come from: its own, else the vector's real
// scale (which prints a message when there is none).
const DataVector* scale_of(const graph_trace* t) {
  if (t->scale) return t->scale;
  return get_real_scale(t->vector);
}

}  // namespace

void pixel_to_data(const graph_record* r, int32_t px, int32_t py, double* x, double* y) {
  if (x) *x = to_data(px, r->left_margin, r->x_scale, r->x_lo, log_axis(r, r->x_axis));
  if (y) *y = to_data(py, r->bottom_margin, r->y_scale, r->y_lo, log_axis(r, r->y_axis));
}

void data_to_pixel(const graph_record* r, int32_t* px, int32_t* py, double x, double y) {
  if (px) *px = to_pixel(x, r->left_margin, r->x_scale, r->x_lo, log_axis(r, r->x_axis));
  if (py) *py = to_pixel(y, r->bottom_margin, r->y_scale, r->y_lo, log_axis(r, r->y_axis));
}

void trace_pixel_to_data(const graph_record* r, const graph_trace* t, int32_t px, int32_t py, double* x,
                         double* y) {
  // The shared axes fill both values first. A digital trace, or any trace on a stacked grid, then
  // gets its y replaced by one measured in its own strip, while x stays as it is. The digital test
  // comes first, so a digital trace uses bus_height on a stacked grid too.
  pixel_to_data(r, px, py, x, y);
  if (!t || !t->vector || !y) return;
  if (vector_is_digital(t->vector)) {
    *y = t->bus_height != 0 ? (py - t->strip_offset) / t->bus_height : 0.0;
  } else if (r->grid_kind == GRID_STACKED) {
    *y = t->strip_scale != 0.0 ? (py - t->strip_offset) / t->strip_scale : 0.0;
  }
}

void trace_data_to_pixel(const graph_record* r, int32_t* px, int32_t* py, const graph_trace* t, double x,
                         double y) {
  data_to_pixel(r, px, py, x, y);
  if (!t || !t->vector || !py) return;
  if (vector_is_digital(t->vector)) {
    *py = clamp_pixel(std::trunc(t->bus_height * y + 0.5 + t->strip_offset));
  } else if (r->grid_kind == GRID_STACKED) {
    *py = clamp_pixel(std::trunc(y * t->strip_scale + t->strip_offset));
  }
}

graph_trace* legend_at(const graph_record* r, int32_t px, int32_t py) {
  if (!r) return nullptr;
  for (graph_trace* t = r->traces; t; t = t->next) {
    // The box holds left, lower y, right, upper y, with the edges included. Where boxes overlap,
    // the trace earlier in the list wins.
    const int32_t* b = t->legend_box;
    if (px >= b[0] && px <= b[2] && py >= b[1] && py <= b[3]) return t;
  }
  return nullptr;
}

// Finds the row where the trace crosses column px, choosing the crossing nearest to py when there
// are several. i1 and i2 receive the indices of the points on either side. They stay untouched
// when nothing covers the column, so callers preset them to -1 and test for that; the returned row
// alone does not tell.
int32_t trace_pixel_at(const graph_record* r, const graph_trace* t, int32_t px, int32_t py, int32_t* i1,
                       int32_t* i2) {
  const int32_t lo = r->bottom_margin;
  const int32_t hi = r->bottom_margin + r->viewport_height;
  if (!t || !t->points || t->point_count <= 0) return hi;
  if (t->point_count == 1) {
    *i1 = *i2 = 0;
    return std::clamp<int32_t>(t->points[0].y, lo, std::max(lo, hi));
  }
  bool found = false;
  int64_t best = 0;
  int32_t best_y = hi;
  auto consider = [&](int32_t y, int32_t a, int32_t b) {
    // Widened to 64 bits before subtracting, so rows far apart cannot overflow.
    const int64_t d = std::llabs(static_cast<int64_t>(y) - py);
    // On equal distance the crossing found first stays.
    if (found && d >= best) return;
    found = true;
    best = d;
    best_y = y;
    *i1 = a;
    *i2 = b;
  };
  for (int32_t i = 0; i + 1 < t->point_count; i++) {
    const graph_point& p = t->points[i];
    const graph_point& q = t->points[i + 1];
    // A column exactly on a point reports the same index twice, which tells track_cursor to take
    // that sample without interpolating.
    if (px == p.x) consider(p.y, i, i);
    if (px == q.x) consider(q.y, i + 1, i + 1);
    // Both directions are tested because a trace may run right to left. A vertical segment matches
    // neither and is covered by its end points above.
    if ((px > p.x && px < q.x) || (px < p.x && px > q.x)) {
      // f is the weight of p. From p = (10,100) to q = (14,200), column 11 gives f = 3/4 and row
      // 200 * 0.25 + 100 * 0.75 = 125.
      const double f = static_cast<double>(q.x - px) / (q.x - p.x);
      consider(static_cast<int32_t>(std::trunc(q.y * (1.0 - f) + p.y * f)), i, i + 1);
    }
  }
  // The inner max keeps the bounds in order for std::clamp even if the viewport height is
  // negative.
  return std::clamp(best_y, lo, std::max(lo, hi));
}

graph_trace* trace_at(const graph_record* r, int32_t px, int32_t py) {
  if (!r) return nullptr;
  if (px < r->left_margin || px > r->left_margin + r->viewport_width || py < r->bottom_margin ||
      py > r->bottom_margin + r->viewport_height)
    return nullptr;
  for (graph_trace* t = r->traces; t; t = t->next) {
    if (t->trace_flags & TRACE_HIDDEN) continue;
    int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
    bool any = false;
    // Three neighbouring columns are sampled and the rows between their extremes count as hit, so
    // a steep line can be picked between its columns. Rows 80, 100 and 130 accept py from 78 to
    // 132.
    for (int32_t dx = -1; dx <= 1; dx++) {
      int32_t a = -1, b = -1;
      const int32_t y = trace_pixel_at(r, t, px + dx, py, &a, &b);
      if (a < 0) continue;  // no segment covers this column
      any = true;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    if (any && py >= lo - 2 && py <= hi + 2) return t;
  }
  return nullptr;
}

graph_trace* trace_by_name(const graph_record* r, const char* name) {
  if (!r) return nullptr;
  if (name && *name)
    for (graph_trace* t = r->traces; t; t = t->next)
      if (t->vector && t->vector->vector_name && std::strncmp(t->vector->vector_name, name, 255) == 0) return t;
  // A missing, empty or unmatched name falls back to the first trace, which is null when the graph
  // has none.
  return r->traces;
}

bool trace_value_at(const graph_record* r, const graph_trace* t, double x, double* value) {
  if (!t || !t->vector) return false;
  const DataVector* v = t->vector;
  const DataVector* s = scale_of(t);
  if (!s || vec_is_complex(s) || !s->real_data || s->sample_count <= 0) return false;
  // Scale and vector may differ in length; indices stay below the shorter one.
  const int32_t n = std::min(s->sample_count, v->sample_count);
  if (n <= 0) return false;
  int32_t a = hunt_scale_interval(s->real_data, n, x);
  int32_t b = a + 1;
  // Outside the scale both indices collapse onto the first or last sample, so the end value is
  // returned and nothing is extrapolated.
  if (a < 0 || b >= n) a = b = a < 0 ? 0 : n - 1;
  const bool plane = (r->flags & GRAPH_COMPLEX_PLANE) != 0;
  const double xa = plane ? sample(v, a, false) : s->real_data[a];
  const double xb = plane ? sample(v, b, false) : s->real_data[b];
  double va = sample(v, a, plane);
  double vb = sample(v, b, plane);
  // A digital trace yields a position within its strip, not its level: 0 while the level holds,
  // and 0 to 1 across a change. This is the unit that trace_data_to_pixel multiplies by
  // bus_height.
  if (vector_is_digital(v)) {
    const bool same = va == vb;
    va = 0.0;
    vb = same ? 0.0 : 1.0;
  }
  if (a != b && xb != xa) {
    // h is the weight of the left sample. With xa = 1, xb = 3, va = 10, vb = 20 and x = 1.5, h is
    // 0.75 and the value 12.5.
    const double h = (xb - x) / (xb - xa);
    *value = vb * (1.0 - h) + va * h;
  } else {
    *value = va;
  }
  return true;
}

// With snap, *x is the input: its scale interval gives the samples, and *px and the returned row
// are computed from the result. Without snap, *px and py are the input and the drawn points give
// the samples. When no pair of samples is found, py comes back and the outputs are left as they
// were.
int32_t track_cursor(const graph_record* r, const graph_trace* t, int32_t* px, int32_t py, double* x, double* y,
                     double* scale_value, bool snap) {
  if (!t || !t->vector) {
    pixel_to_data(r, *px, py, x, y);
    if (scale_value) *scale_value = 0.0;
    return py;
  }
  const DataVector* v = t->vector;
  const bool digital = vector_is_digital(v);
  const bool plane = (r->flags & GRAPH_COMPLEX_PLANE) != 0;
  // The scale is looked up directly because get_real_scale prints a message when there is none. A
  // missing scale is allowed here and merely turns snapping off.
  const DataVector* s = t->scale ? t->scale : v->private_scale ? v->private_scale
                                            : v->owner_plot    ? v->owner_plot->plot_scale
                                                               : nullptr;
  const bool real_scale = s && !vec_is_complex(s) && s->real_data && s->sample_count > 0;
  int32_t first = -1, second = -1;
  int32_t pixel_y = py;
  snap = snap && real_scale && !digital;
  if (snap) {
    const int32_t n = std::min(s->sample_count, v->sample_count);
    const int32_t j = hunt_scale_interval(s->real_data, n, *x);
    if (j < 0 || j + 1 >= n) return py;
    first = j;
    second = j + 1;
  } else {
    int32_t a = -1, b = -1;
    pixel_y = trace_pixel_at(r, t, *px, py, &a, &b);
    if (a < 0 || a >= t->point_count || b < 0 || b >= t->point_count || !t->sample_index) return py;
    // Drawn points are not numbered like samples; sample_index maps a point back to the sample it
    // came from.
    first = t->sample_index[a];
    second = t->sample_index[b];
  }
  // Abscissa, value and scale value of both samples.
  auto abscissa = [&](int32_t i) { return plane ? sample(v, i, false) : sample(s, i, false); };
  auto value = [&](int32_t i) { return sample(v, i, plane); };
  auto scale_at = [&](int32_t i) { return sample(s, i, false); };
  const double xf = abscissa(first), xs = abscissa(second);
  const double vf = value(first), vs = value(second);
  if (digital) {
    *y = vf;
    if (first != second && vf != vs) {
      double unused = 0.0, frac = 0.0;
      // On a level change the height within the strip, 0 to 1, tells how far the transition has
      // gone. Between abscissas 2 and 4, a fraction of 0.25 puts the cursor at 2.5.
      trace_pixel_to_data(r, t, *px, pixel_y, &unused, &frac);
      (void)unused;
      *x = xf + (xs - xf) * frac;
      if (scale_value) *scale_value = *x;
    } else if (first != second) {
      pixel_to_data(r, *px, pixel_y, x, nullptr);
      if (scale_value) *scale_value = scale_at(first);
    } else {
      *x = xf;
      if (scale_value) *scale_value = scale_at(first);
    }
    return pixel_y;
  }
  if (first == second) {
    *x = xf;
    *y = vf;
    if (scale_value) *scale_value = scale_at(first);
    return pixel_y;
  }
  // When snapping, *x is the caller's position and must not be overwritten from the pixel.
  if (!snap) pixel_to_data(r, *px, pixel_y, x, nullptr);
  // Repeated abscissas (a vertical step): the first sample stands.
  const double tt = xs != xf ? (xs - *x) / (xs - xf) : 1.0;
  *y = (1.0 - tt) * vs + tt * vf;
  // Uses the same weights as *y. In the complex plane this differs from *x, which is then a real
  // part of the vector and not a scale value.
  if (scale_value) *scale_value = (1.0 - tt) * scale_at(second) + tt * scale_at(first);
  if (snap) {
    int32_t nx = *px, ny = pixel_y;
    trace_data_to_pixel(r, &nx, &ny, t, *x, *y);
    *px = nx;
    pixel_y = ny;
  }
  return pixel_y;
}

namespace {

// True when some vector has 4 or more samples but no trace 4 or more points.
bool too_few_points(const graph_record* r) {
  bool long_vector = false, enough_points = false;
  for (const graph_trace* t = r->traces; t; t = t->next) {
    if (t->vector && t->vector->sample_count >= 4) long_vector = true;
    if (t->point_count >= 4) enough_points = true;
  }
  // Relies on point counts from the current layout, so zoom_graph calls it after rescale_viewport.
  // Graphs whose vectors all have fewer than 4 samples are exempt.
  return long_vector && !enough_points;
}

// Puts back limits and deltas but not the layout; the caller must run rescale_viewport afterwards.
void restore(graph_record* r, const zoom_entry& e) {
  r->xmin = e.xmin;
  r->ymin = e.ymin;
  r->xmax = e.xmax;
  r->ymax = e.ymax;
  r->x_delta = e.x_delta;
  r->y_delta = e.y_delta;
}

}  // namespace

bool zoom_graph(graph_record* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!r || r->x_scale == 0.0 || r->y_scale == 0.0 || !std::isfinite(r->x_scale) || !std::isfinite(r->y_scale))
    return false;
  if (x1 == x2 || y1 == y2) return false;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // xo is the pixel of axis value 0, including the half pixel to_pixel adds, so the divisions
  // below invert that conversion. With margin 50, scale 100 and lo 2, xo is -149.5 and pixel 250
  // gives 3.995.
  const double xo = r->left_margin - r->x_scale * r->x_lo + 0.5;
  const double yo = r->bottom_margin - r->y_scale * r->y_lo + 0.5;
  double xmin = (x1 - xo) / r->x_scale, xmax = (x2 - xo) / r->x_scale;
  double ymin = (y1 - yo) / r->y_scale, ymax = (y2 - yo) / r->y_scale;
  if (log_axis(r, r->x_axis)) xmin = std::pow(10.0, xmin), xmax = std::pow(10.0, xmax);
  if (log_axis(r, r->y_axis)) ymin = std::pow(10.0, ymin), ymax = std::pow(10.0, ymax);
  // Raising 10 to a large exponent can overflow. Checked before the record changes, so a refusal
  // here needs no undoing.
  if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) || !std::isfinite(ymax)) return false;
  // The entry saves the old limits and deltas and links to the previous top, so it must be built
  // before the new limits are stored.
  auto* e = new (std::nothrow) zoom_entry{r->xmin, r->ymin, r->xmax, r->ymax, r->x_delta, r->y_delta, r->zoom_stack};
  if (!e) return false;
  r->zoom_stack = e;
  r->xmin = xmin;
  r->xmax = xmax;
  r->ymin = ymin;
  r->ymax = ymax;
  r->x_delta = r->y_delta = 0.0;
  const bool laid_out = rescale_viewport(r);
  if (laid_out && !too_few_points(r)) return true;
  // Refused: back to the previous limits and layout.
  restore(r, *e);
  // The entry is unlinked before it is deleted, leaving the stack as it was before the call.
  r->zoom_stack = e->next;
  delete e;
  (void)rescale_viewport(r);
  return false;
}

bool unzoom_graph(graph_record* r, bool all) {
  if (!r || !r->zoom_stack) return false;
  if (all) {
    // Drops the newer entries until the oldest is left, which holds the limits from before the
    // first zoom. The code below then restores it just as for a single step.
    while (r->zoom_stack->next) {
      zoom_entry* e = r->zoom_stack;
      r->zoom_stack = e->next;
      delete e;
    }
  }
  zoom_entry* e = r->zoom_stack;
  restore(r, *e);
  r->zoom_stack = e->next;
  delete e;
  (void)rescale_viewport(r);
  return true;
}
