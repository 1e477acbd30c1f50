// Trace layout (samples to pixel points, digital buses) and graph drawing.
#include "graph/traces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "graph/graph_draw.h"
#include "graph/grid.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

// Growing arrays of one trace: points, the optional second line and indices.
struct PointBuffer {
  // The arrays live in the trace itself, so a layout that fails midway leaves its points there for
  // the trace to own and free.
  graph_trace* t;
  bool two_lines;
  // Entries that every array in use has room for, not bytes. It rises only after all reallocations
  // of a step have succeeded.
  int32_t capacity = 0;
  // Stays set after the first failed growth, so later adds do nothing and the layout loops can
  // test it once per round.
  bool failed = false;

  // Drops the previous layout, so laying a trace out again starts from null pointers and a zero
  // count.
  PointBuffer(graph_trace* trace, bool second) : t(trace), two_lines(second) {
    checked_free(t->points);
    checked_free(t->points2);
    checked_free(t->sample_index);
    t->points = t->points2 = nullptr;
    t->sample_index = nullptr;
    t->point_count = 0;
  }

  // Each new block is stored as soon as it is obtained, because the old pointer is dead by then.
  // If a later array fails, capacity keeps its old value, which all arrays still satisfy.
  bool grow() {
    const int32_t want = capacity + 512;
    auto* p = static_cast<graph_point*>(checked_realloc(t->points, want * sizeof(graph_point)));
    if (!p) return false;
    t->points = p;
    if (two_lines) {
      auto* p2 = static_cast<graph_point*>(checked_realloc(t->points2, want * sizeof(graph_point)));
      if (!p2) return false;
      t->points2 = p2;
    }
    auto* ix = static_cast<int32_t*>(checked_realloc(t->sample_index, want * sizeof(int32_t)));
    if (!ix) return false;
    t->sample_index = ix;
    capacity = want;
    return true;
  }

  // Grows while fewer than 8 entries are free: the first add makes room for 512, and the next
  // growth comes when 505 points are stored. The count rises last, after every array has its
  // entry.
  bool add(int16_t x, int16_t y, int32_t index, int16_t y2 = 0) {
    if (failed) return false;
    if (capacity - t->point_count < 8 && !grow()) {
      failed = true;
      return false;
    }
    t->points[t->point_count] = {y, x};
    if (two_lines) t->points2[t->point_count] = {y2, x};
    t->sample_index[t->point_count] = index;
    t->point_count++;
    return true;
  }

  // Gives back the unused room; a shrink that fails just leaves the larger block in place. Since
  // capacity is not lowered, this must be the last call on the buffer.
  void trim() {
    if (t->point_count <= 0 || t->point_count >= capacity) return;
    const auto n = static_cast<size_t>(t->point_count);
    if (auto* p = static_cast<graph_point*>(checked_realloc(t->points, n * sizeof(graph_point)))) t->points = p;
    if (two_lines)
      if (auto* p2 = static_cast<graph_point*>(checked_realloc(t->points2, n * sizeof(graph_point)))) t->points2 = p2;
    if (auto* ix = static_cast<int32_t*>(checked_realloc(t->sample_index, n * sizeof(int32_t)))) t->sample_index = ix;
  }
};

// Maps samples to pixels along one axis: trunc(v * factor + offset), with
// log10 of v on a logarithmic axis (v <= 0 lies at minus infinity).
struct AxisMap {
  // Pixels per unit, or per decade on a logarithmic axis.
  double factor, offset;
  bool log;
  double operator()(double v) const {
    if (log) v = v > 0 ? std::log10(v) : -HUGE_VAL;
    const double p = std::trunc(v * factor + offset);
    // NaN would fail every comparison with the plot edges and has no defined integer conversion,
    // so it becomes pixel 0.
    return std::isnan(p) ? 0.0 : p;
  }
};

void free_labels(graph_trace* t) {
  for (graph_label* l = t->labels; l;) {
    graph_label* next = l->next;
    checked_free(l->text);
    checked_free(l);
    l = next;
  }
  // Leaves an empty list, ready to be refilled by add_label.
  t->labels = nullptr;
}

// Copies the text and appends at the end, so labels are drawn in the order they were made. On
// failure the list is unchanged.
bool add_label(graph_trace* t, const char* text, int32_t x, int32_t y) {
  auto* l = static_cast<graph_label*>(checked_alloc(sizeof(graph_label)));
  if (!l) return false;
  l->text = copy_string(text);
  if (!l->text) {
    checked_free(l);
    return false;
  }
  l->x = x;
  l->y = y;
  // The new label's next is not set here: the walk to the end relies on checked_alloc returning
  // zeroed memory.
  graph_label** tail = &t->labels;
  while (*tail) tail = &(*tail)->next;
  *tail = l;
  return true;
}

// Looks at each step between neighbouring samples. Steps within one pixel column are gathered into
// a run and reduced when the run closes; a step to another column adds its end point. Needs n of
// at least 1, since sample 0 is read unconditionally.
bool layout_analogue(graph_trace* t, int32_t n, const AxisMap& mx, const AxisMap& my, double left, double right,
                     const DataVector* v, const DataVector* s, bool plane) {
  PointBuffer buf(t, false);
  auto sample = [&](int32_t k, double& x, double& y) {
    if (plane) {
      // The complex plane takes both coordinates from the vector, so the scale may be null there.
      const ComplexSample c = vec_sample(v, k);
      x = mx(c.re);
      y = my(c.im);
    } else {
      x = mx(vec_real(s, k));
      y = my(vec_real(v, k));
    }
  };
  double px, py;
  sample(0, px, py);
  // previous_emitted tells whether the last step was kept, in which case its end point is already
  // in the buffer or covered by the open run.
  bool emitted_any = false, previous_emitted = false;
  bool run_open = false;
  int16_t run_first = 0, run_hi = 0, run_lo = 0;
  int32_t hi_index = 0, lo_index = 0;
  auto emit = [&](int16_t x, int16_t y, int32_t k) {
    emitted_any = true;
    return buf.add(x, y, k);
  };
  // Closes a column run at column cx: its highest and lowest y (each when it
  // differs from the run's first y and from the last y), then the last point.
  auto close_run = [&](int16_t cx, int16_t cy, int32_t k) {
    // With first y 10, highest 40, lowest 5 and last 20, this adds 40, 5 and 20; the 10 was added
    // before the run. A flat run adds nothing. The highest always precedes the lowest, so sample
    // indices need not ascend within a column.
    bool closed = false;
    if (run_hi != run_first && run_hi != cy) closed = emit(cx, run_hi, hi_index) || closed;
    if (run_lo != run_first && run_lo != cy) closed = emit(cx, run_lo, lo_index) || closed;
    // The last point is needed even when it equals the first if an extreme was added, or the line
    // would leave the column from the wrong height.
    if (cy != run_first || closed) emit(cx, cy, k);
    run_open = false;
  };
  for (int32_t k = 1; k < n && !buf.failed; k++) {
    double x, y;
    sample(k, x, y);
    bool step_emitted = false;
    // Both ends must be on the same side. With edges 50 and 450, a step from 20 to 40 is dropped,
    // but one from 20 to 480 crosses the whole plot and is kept.
    if ((px < left && x < left) || (px > right && x > right)) {
      // The step lies wholly beside the plot area: nothing of it is kept.
      if (run_open) close_run(clamp_pixel(px), clamp_pixel(py), k - 1);
    } else {
      const int16_t cx = clamp_pixel(x), cy = clamp_pixel(y);
      const int16_t cpx = clamp_pixel(px), cpy = clamp_pixel(py);
      if (cx == cpx) {
        if (!emitted_any) emit(cpx, cpy, k - 1);
        // The run starts at the previous sample, which was the first one in this column.
        if (!run_open) {
          run_open = true;
          run_first = run_hi = run_lo = cpy;
          hi_index = lo_index = k - 1;
        }
        if (cy > run_hi) {
          run_hi = cy;
          hi_index = k;
        }
        if (cy < run_lo) {
          run_lo = cy;
          lo_index = k;
        }
        step_emitted = true;
      } else {
        // When the previous step was skipped, or this is the first one, its start point is not in
        // the buffer yet and has to be added before the end point.
        if (run_open) close_run(cpx, cpy, k - 1);
        else if (!previous_emitted) emit(cpx, cpy, k - 1);
        emit(cx, cy, k);
        step_emitted = true;
      }
    }
    previous_emitted = step_emitted;
    px = x;
    py = y;
  }
  if (run_open && !buf.failed) close_run(clamp_pixel(px), clamp_pixel(py), n - 1);
  if (buf.failed) return false;
  // A single sample, a curve wholly beside the plot or a flat one within one column ends up here.
  // The last position is stored twice, so a polyline always has two points.
  if (t->point_count < 2) {
    t->point_count = 0;
    buf.add(clamp_pixel(px), clamp_pixel(py), 0);
    buf.add(clamp_pixel(px), clamp_pixel(py), 1);
    if (buf.failed) return false;
  }
  buf.trim();
  return true;
}

// Walks the value changes only, adding the old levels at each change and the new levels a few
// pixels on, which draws the crossing of the two lines. The scale must rise from sample to sample,
// as the early exit and the slope scan depend on it.
bool layout_digital(graph_record* r, graph_trace* t, int32_t n, const AxisMap& mx, double left, double right,
                    const DataVector* v, const DataVector* s) {
  int32_t bus, lower;
  if (r->grid_kind == GRID_STACKED) {
    bus = r->y_axis.strip_height - 4;
    lower = static_cast<int32_t>(std::trunc(t->strip_offset));
  } else {
    bus = r->font_height + 4;
    // Places the bus just under the top edge: with font height 12, bottom margin 40 and viewport
    // height 300, bus is 16, lower 322 and upper 338, 2 pixels below the edge at 340.
    lower = r->bottom_margin + r->viewport_height - bus - 2;
    t->strip_offset = lower;
  }
  t->bus_height = bus;
  const int32_t upper = lower + bus;
  const int32_t label_rise = (bus - r->font_height) / 2;
  // Labels need a bus at least 2 pixels taller than the font; short strips go without.
  const bool labels_on = label_rise > 0;
  const int32_t label_y = lower + label_rise;
  free_labels(t);

  double vmin, vmax;
  vec_min_max(const_cast<DataVector*>(v), true, &vmin, &vmax);
  const bool hex = (v->vector_flags & VF_HEX) != 0;
  // The limits keep the conversion to long long defined and stay below 2^53, up to which a double
  // holds every integer exactly.
  auto value_at = [&](int32_t k) {
    const double d = vec_real(v, k);
    if (std::isnan(d)) return 0LL;
    return static_cast<long long>(std::clamp(d, -9.0e15, 9.0e15));
  };
  const long long top_value = static_cast<long long>(std::clamp(vmax, -9.0e15, 9.0e15));
  bool a_on_top = true;
  // Levels of both lines for a value; a value between 0 and the maximum
  // puts one line on each level, exchanging them at every change.
  auto levels = [&](long long value, int16_t& a, int16_t& b) {
    // Zero is tested first, so an all-zero vector, whose maximum is also 0, lies on the lower
    // level. A vector of 0 and 1 has both lines together throughout and looks like a single square
    // wave.
    if (value == 0) {
      a = b = clamp_pixel(lower);
    } else if (value == top_value) {
      a = b = clamp_pixel(upper);
    } else {
      a = clamp_pixel(a_on_top ? upper : lower);
      b = clamp_pixel(a_on_top ? lower : upper);
    }
  };
  auto label_text = [&](long long value, char* out, size_t size) {
    // Negative values print as 64-bit two's complement, so -1 gives sixteen F digits; the 32-byte
    // buffer in label_run holds either form.
    if (hex) std::snprintf(out, size, "%llX", static_cast<unsigned long long>(value));
    else std::snprintf(out, size, "%lld", value);
  };

  PointBuffer buf(t, true);
  auto xpix = [&](int32_t k) { return mx(vec_real(s, k)); };
  long long current = value_at(0);
  int16_t la, lb;
  levels(current, la, lb);
  const double x0 = std::clamp(xpix(0), left, right);
  buf.add(clamp_pixel(x0), la, 0, lb);
  // Where the flat stretch of the current value begins, after any slope; labels are centred from
  // here.
  double run_start = x0;
  auto label_run = [&](double from, double to) {
    if (!labels_on) return;
    char text[32];
    label_text(current, text, sizeof text);
    const double len = static_cast<double>(std::strlen(text)) * r->char_width;
    // A label that does not fit is left out, not cut. Four characters of width 8 between 100 and
    // 160 start at 100 + (60 - 32) / 2 = 114.
    if (len < to - from) add_label(t, text, static_cast<int32_t>(from + (to - from - len) / 2), label_y);
  };
  int32_t k = 1;
  while (k < n && !buf.failed) {
    const long long value = value_at(k);
    if (value == current) {
      k++;
      continue;
    }
    const double x_prev = xpix(k - 1), x = xpix(k);
    // Both samples are past the right edge, so no later change can show; the bus keeps its current
    // level up to the edge.
    if (x_prev > right && x > right) break;
    if (x_prev < left && x < left) {
      // A change before the plot area: the bus starts at the new level.
      current = value;
      a_on_top = !a_on_top;
      levels(current, la, lb);
      // Rewrites the starting point instead of adding one, since no other point exists yet.
      t->points[0].y = la;
      t->points2[0].y = lb;
      k++;
      continue;
    }
    const double xc = std::clamp(x, left, right);
    // Must come before current changes, because label_run prints current, the value of the stretch
    // now ending.
    label_run(run_start, xc);
    buf.add(clamp_pixel(xc), la, k - 1, lb);
    current = value;
    a_on_top = !a_on_top;
    levels(current, la, lb);
    double slope_end = xc + 5;
    buf.add(clamp_pixel(slope_end), la, k, lb);
    // Changes inside the slope are absorbed; one more crossing follows when
    // the value moved on meanwhile.
    int32_t j = k + 1;
    bool moved = false;
    // With changes at 200, 202 and 204, the points fall at 200, 205 and 210: the value from 202 is
    // never shown, and the second crossing leads to the one from 204.
    while (j < n && xpix(j) < slope_end) {
      const long long w = value_at(j);
      if (w != current) {
        current = w;
        moved = true;
      }
      j++;
    }
    if (moved) {
      a_on_top = !a_on_top;
      levels(current, la, lb);
      slope_end += 5;
      buf.add(clamp_pixel(slope_end), la, j - 1, lb);
    }
    run_start = slope_end;
    k = j;
  }
  if (buf.failed) return false;
  const double x_last = std::clamp(xpix(n - 1), left, right);
  if (x_last > run_start) label_run(run_start, x_last);
  // The larger of the two keeps the closing point from falling behind the end of a slope that ran
  // past the last sample.
  buf.add(clamp_pixel(std::max(x_last, run_start)), la, n - 1, lb);
  if (buf.failed) return false;
  buf.trim();
  return true;
}

std::string number_text(double value, UnitsCode units) { return format_number(value, units, 3); }

}  // namespace

// Traces without usable samples are passed over and do not count as failures. The first trace that
// runs out of memory ends the loop, so those after it keep their earlier layout.
bool layout_traces(graph_record* r) {
  if (!r) return false;
  const double left = r->left_margin;
  const double right = r->left_margin + r->viewport_width;
  const bool plane = (r->flags & GRAPH_COMPLEX_PLANE) != 0;
  // Puts x_lo at the left margin; the 0.5 turns truncation into rounding. With margin 50, x_lo 2
  // and x_scale 100 the offset is -149.5, so x = 3 lands on 150. On a logarithmic axis x_lo is in
  // decades.
  const AxisMap mx{r->x_scale, r->left_margin - r->x_lo * r->x_scale + 0.5, r->x_axis.log == 1 && !plane};
  bool ok = true;
  for (graph_trace* t = r->traces; t; t = t->next) {
    const DataVector* v = t->vector;
    const DataVector* s = t->scale;
    if (!v || v->sample_count <= 0 || !(vec_is_complex(v) ? (void*)v->complex_data : (void*)v->real_data)) continue;
    int32_t n = v->sample_count;
    if (!plane) {
      if (!s || s->sample_count <= 0 || !(vec_is_complex(s) ? (void*)s->complex_data : (void*)s->real_data)) continue;
      // The shorter length keeps every index valid in both vectors.
      n = std::min(n, s->sample_count);
    }
    AxisMap my{r->y_scale, r->bottom_margin - r->y_lo * r->y_scale + 0.5, r->y_axis.log == 1 && !plane};
    // Each strip has its own linear mapping, which replaces the shared y axis.
    if (r->grid_kind == GRID_STACKED) {
      my.factor = t->strip_scale;
      my.offset = t->strip_offset;
      my.log = false;
    }
    const bool done = vector_is_digital(v) && !plane ? layout_digital(r, t, n, mx, left, right, v, s)
                                                     : layout_analogue(t, n, mx, my, left, right, v, s, plane);
    ok = ok && done;
    if (!done) break;
  }
  return ok;
}

// Draws from the stored layout without touching samples, so layout_traces must have run first.
void draw_trace(graph_record* r, graph_trace* t) {
  if (!r || !t || (t->trace_flags & TRACE_HIDDEN) || !t->vector) return;
  const DataVector* v = t->vector;
  const bool highlighted = (t->trace_flags & TRACE_HIGHLIGHTED) != 0;
  gdev_set_color(r, trace_colour_slot(v));
  gdev_set_linestyle(r, highlighted ? 2 : trace_style_slot(v));
  gdev_clip_viewport(r);
  const bool sweep = (v->vector_flags & VF_GRAPH_SCALE) && !r->circular_grid;
  // Analogue traces have no second line and go round once; a bus draws both lines with the same
  // count.
  for (const graph_point* pts : {t->points, t->points2}) {
    if (!pts || t->point_count <= 0) continue;
    if (r->plot_style == PLOT_IMPULSES) {
      for (int32_t i = 0; i < t->point_count; i++) gdev_line(r, pts[i].x, r->bottom_margin, pts[i].x, pts[i].y);
    } else if (r->plot_style == PLOT_POINTS && !highlighted) {
      const char mark[2] = {static_cast<char>(trace_style_slot(v)), 0};
      for (int32_t i = 0; i < t->point_count; i++)
        gdev_text(r, mark, pts[i].x - r->char_width / 2, pts[i].y - r->font_height / 2);
    } else {
      gdev_polyline(r, t->point_count, pts, sweep);
    }
  }
  for (const graph_label* l = t->labels; l; l = l->next) gdev_text(r, l->text, l->x, l->y);
  // The legend lies outside the viewport, so the wider clip has to be back before the next entry
  // is drawn.
  gdev_clip_window(r);
}

// Also records in legend_box the rectangle that belongs to the entry, as left, bottom, right, top;
// y grows upwards.
void draw_legend_entry(graph_record* r, int32_t i, graph_trace* t) {
  if (!r || !t || !t->vector) return;
  const DataVector* v = t->vector;
  const char* name = v->vector_name ? v->vector_name : "";
  const int32_t cw = r->char_width, fh = r->font_height;
  if (r->grid_kind == GRID_STACKED) {
    const int32_t h = r->y_axis.strip_height;
    gdev_set_color(r, 0);
    const int32_t w = gdev_text_width(r, name);
    const int32_t x = r->left_margin - 4 - w;
    const int32_t y = t->strip_base + r->bottom_margin + h / 2 - fh / 2;
    gdev_text(r, name, x, y);
    t->legend_box[0] = x;
    t->legend_box[1] = y;
    t->legend_box[2] = x + w;
    t->legend_box[3] = y + fh;
    // Leaves room for three text lines: the minimum at the bottom, the name in the middle and the
    // maximum at the top. With font height 12 the strip must be at least 40 high.
    if (h > 3 * fh + 3 && !(t->trace_flags & TRACE_COMMON_SCALE)) {
      double lo, hi;
      vec_min_max(t->vector, true, &lo, &hi);
      const std::string bottom = number_text(lo, v->vector_units);
      const std::string top = number_text(hi, v->vector_units);
      const int32_t base = t->strip_base + r->bottom_margin;
      gdev_text(r, bottom, r->left_margin - 4 - gdev_text_width(r, bottom), base);
      gdev_text(r, top, r->left_margin - 4 - gdev_text_width(r, top), base + h - fh);
    }
    return;
  }
  // Even positions go in the left column, odd ones in the right, which starts past the legend
  // width or at mid-viewport, whichever is further.
  const int32_t x = i % 2 == 0 ? r->left_margin
                               : std::max(r->left_margin + r->legend_width + 18, r->left_margin + r->viewport_width / 2);
  // Two entries share a row: with window height 400 and font height 12, positions 0 and 1 sit at
  // 384, 2 and 3 at 372.
  const int32_t y = r->window_height - fh * ((i + 2) / 2) - 4;
  const bool hidden = (t->trace_flags & TRACE_HIDDEN) != 0;
  if (hidden) {
    gdev_dim_color(r);
  } else {
    gdev_set_color(r, trace_colour_slot(v));
    gdev_set_linestyle(r, (t->trace_flags & TRACE_HIGHLIGHTED) ? 2 : trace_style_slot(v));
  }
  if (r->plot_style == PLOT_POINTS) {
    char text[8];
    std::snprintf(text, sizeof text, "%c : ", static_cast<char>(trace_style_slot(v)));
    gdev_text(r, text, x - 3 * cw + 16, y);
    t->legend_box[0] = x - 3 * cw + 13;
    t->legend_box[1] = y - 2;
    t->legend_box[2] = t->legend_box[0] + 2 * cw;
    t->legend_box[3] = y - 2 + fh;
  } else {
    const int32_t m = y + fh / 2;
    gdev_set_linewidth(r, 2);
    gdev_line(r, x + 1, m - 1, x + 17, m - 1);
    gdev_set_linewidth(r, 1);
    t->legend_box[0] = x;
    t->legend_box[1] = m - 3;
    t->legend_box[2] = x + 18;
    t->legend_box[3] = m + 2;
  }
  // A hidden trace keeps its entry, with the name left in the dimmed colour.
  if (!hidden) gdev_set_color(r, 0);
  gdev_text(r, name, x + cw + 16, y);
}

void redraw_graph(graph_record* r) {
  if (!r) return;
  gdev_clear(r);
  redrawgrid(r);
  int32_t i = 0;
  // The position advances for hidden traces too, so hiding one does not move the other legend
  // entries.
  for (graph_trace* t = r->traces; t; t = t->next, i++) {
    draw_legend_entry(r, i, t);
    draw_trace(r, t);
  }
  if (r->grid_kind == GRID_STACKED && (r->flags & GRAPH_USER_Y)) {
    std::string note = "Unlabelled Y scales are: " + number_text(r->y_lo, r->y_units) + ", ";
    note += number_text(r->y_hi, r->y_units);
    gdev_set_color(r, 0);
    gdev_text(r, note, r->left_margin + r->char_width, r->window_height - r->font_height);
  }
  gdev_flush(r);
}

bool rescale_viewport(graph_record* r) {
  if (!r) return false;
  // The grid is set up first because the layout reads the record's margins, scales and strip
  // positions. Drawing is left to redraw_graph.
  setupgrid(r);
  return layout_traces(r);
}
