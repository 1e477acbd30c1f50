// Grid set-up and drawing dispatch, and the linear and logarithmic axes.
// Pixels are the plotting core's: y upward from the bottom of the drawing area.
#include "graph/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/messages.h"
#include "graph/graph_draw.h"
#include "input/units.h"

namespace {

// Rounding noise allowance for floor/ceil of quotients that are meant to be
// whole numbers (1.1 / 0.1 is 11.000000000000002 in binary).
double floor_tol(double x) { return std::floor(x + 1e-9 * std::max(1.0, std::fabs(x))); }
// Mirror of floor_tol: the allowance comes off before rounding up, so 11.000000000000002 gives 11,
// where a plain ceil would give 12 and add an empty interval to the axis.
double ceil_tol(double x) { return std::ceil(x - 1e-9 * std::max(1.0, std::fabs(x))); }

// lineargrid starts at the first row whose threshold is below the axis length. Both last rows have
// threshold 0, so a positive length never starts at 0.01; that step is reached by refining.
struct StepRow {
  double threshold;
  double step;
};
// Grid steps in units of the range's power of ten, coarsest first.
constexpr StepRow kStepTable[9] = {{100, 10}, {50, 5}, {20, 2}, {6, 1}, {3, 0.5},
                                   {1, 0.2},  {0.5, 0.1}, {0, 0.05}, {0, 0.01}};

// Index i stands for 10^(3i - 18): 10^3 gives (3 + 18) / 3 = 7, "k". lineargrid and drawloggrid
// both depend on this order.
const char* const kSILetters[11] = {"a", "f", "p", "n", "\xB5", "m", "", "k", "M", "G", "T"};

// An int from a double that may be huge or NaN.
int32_t to_int(double v) {
  // Casting a double outside the int range is undefined, so the limits are tested first. NaN fails
  // both comparisons below and needs its own test.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// C++ division truncates toward zero, but decades must round down: -4 / 3 is -1 with a remainder,
// corrected to -2, so magnitude -4 is labelled in units of 10^-6. b must not be 0.
int32_t floor_div(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// The axis's units word, or "Units" when the axis has none.
std::string units_text(UnitsCode units) {
  if (units == UnitsCode{}) return "Units";
  return units_to_text(units);
}

// Text longer than the field is cut; the cleared last byte is never written, so the label stays
// terminated.
void set_label(graph_axis& a, const std::string& text) {
  std::memset(a.label, 0, sizeof a.label);
  std::strncpy(a.label, text.c_str(), sizeof a.label - 1);
}

// Decimals needed to print x exactly (to 1e-6 of its size), at most 12.
int decimals_for(double x) {
  x = std::fabs(x);
  if (x == 0.0 || !std::isfinite(x)) return 0;
  // Multiplies by ten until the value is whole within the tolerance: 0.25, 2.5, 25 answers 2.
  double scaled = x;
  for (int d = 0; d < 12; d++, scaled *= 10.0)
    if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, scaled)) return d;
  return 12;
}

// Pixel x and y of a grid line at offset p along the axis.
void grid_line(graph_record* r, int axis, int32_t p) {
  // Each line starts 4 pixels outside the plot area, so it doubles as the tick mark beside the
  // label.
  if (axis == 0)
    gdev_line(r, r->left_margin + p, r->bottom_margin - 4, r->left_margin + p, r->bottom_margin + r->viewport_height);
  else
    gdev_line(r, r->left_margin - 4, r->bottom_margin + p, r->left_margin + r->viewport_width, r->bottom_margin + p);
}

// A tick label centred under an X line or right-aligned left of a Y line.
void tick_label(graph_record* r, int axis, int32_t p, const char* text) {
  const auto len = static_cast<int32_t>(std::strlen(text));
  // Text width is taken as length times char_width. The integer half puts labels of odd length
  // half a character right of exact centre.
  if (axis == 0)
    gdev_text(r, text, r->left_margin + p - (len / 2) * r->char_width, to_int(2.5 * r->font_height));
  else
    gdev_text(r, text, r->left_margin - len * r->char_width - 5, r->bottom_margin + p - r->font_height / 2 + 1);
}

// The axis caption and the far frame line.
void caption_and_frame(graph_record* r, const graph_axis& a, int axis, int32_t caption_y) {
  // caption_y counts for the Y axis only; the X caption has a fixed height. The far edge is drawn
  // again in style 0 because drawlineargrid draws every line after its first in style 1.
  gdev_set_linestyle(r, 0);
  gdev_set_color(r, 0);
  const int32_t top = r->bottom_margin + r->viewport_height;
  const int32_t right = r->left_margin + r->viewport_width;
  if (axis == 0) {
    gdev_text(r, a.label, to_int(0.6 * r->window_width), r->font_height);
    gdev_set_color(r, 1);
    gdev_line(r, right, r->bottom_margin, right, top);
  } else {
    gdev_text(r, a.label, r->char_width, caption_y);
    gdev_set_color(r, 1);
    gdev_line(r, r->left_margin, top, right, top);
  }
  gdev_flush(r);
}

}  // namespace

const char* si_letter(int index) { return index >= 0 && index <= 10 ? kSILetters[index] : ""; }

int32_t decade_of(double x) {
  x = std::fabs(x);
  if (x == 0.0 || !std::isfinite(x)) return 0;
  // The allowance keeps exact powers in their own decade when log10 lands a hair low: 1000 must
  // give 3, not 2.
  return to_int(std::floor(std::log10(x) + 1e-9));
}

// Lays the graph out for redrawgrid. The axis functions set the viewport size and the axis ends,
// and the scales at the bottom are derived from those, so they must come last.
void setupgrid(graph_record* r) {
  if (!r) return;
  if (r->grid_kind == GRID_AUTO) r->grid_kind = GRID_LINEAR;
  normalise_limits(&r->xmin, &r->xmax);
  normalise_limits(&r->ymin, &r->ymax);
  auto axis = [r](int which) {
    const graph_axis& a = which == 0 ? r->x_axis : r->y_axis;
    if (a.log == 1) loggrid(r, which);
    else lineargrid(r, which);
  };
  switch (r->grid_kind) {
    case GRID_LINEAR: {
      r->circular_grid = 0;
      // A linear Y axis sets left_margin anew. If it shrinks, X keeps its narrower width, which
      // still fits, so only growth calls for a second pass.
      const int32_t margin = r->left_margin;
      axis(0);
      axis(1);
      // The Y labels needed a wider margin than the X axis was laid out
      // beside: lay X out again so the plot still ends inside the window.
      if (r->left_margin > margin) axis(0);
      break;
    }
    case GRID_POLAR:
      r->circular_grid = 1;
      polargrid(r);
      return;  // the polar layout sets the scales itself
    case GRID_SMITH:
    case GRID_SMITH_ALT:
      r->circular_grid = 1;
      smithgrid(r);
      break;
    case GRID_STACKED:
      // The legend gets its width plus 7 pixels, up to half the window, but never less than 8
      // characters plus 7. A legend of 300 in a window of 400 gets 200. This must precede the X
      // layout, which reads the margin.
      r->left_margin = std::max(std::min(r->legend_width + 7, r->window_width / 2), 8 * r->char_width + 7);
      axis(0);
      stackedgrid(r);
      break;
    default: return;
  }
  // On a logarithmic axis the ends are decades, so the scale is pixels per decade. An empty or
  // infinite range gives scale 0 instead of a division by zero.
  const double xr = r->x_hi - r->x_lo;
  const double yr = r->y_hi - r->y_lo;
  r->x_scale = xr > 0 && std::isfinite(xr) ? r->viewport_width / xr : 0.0;
  r->y_scale = yr > 0 && std::isfinite(yr) ? r->viewport_height / yr : 0.0;
}

// Example for X: 0 to 4700 with 400 usable pixels and char_width 8 starts at step 0.5 (thousand),
// 10 intervals of 40 pixels. A label needs 51, so the step becomes 1 and the axis runs from 0 to
// 5000 in 5 steps of 80 pixels, labelled 0.0 to 5.0.
void lineargrid(graph_record* r, int axis) {
  const bool isX = axis == 0;
  graph_axis& a = isX ? r->x_axis : r->y_axis;
  double lo = isX ? r->xmin : r->ymin;
  double hi = isX ? r->xmax : r->ymax;
  const UnitsCode units = isX ? r->x_units : r->y_units;
  double spacing = isX ? r->x_delta : r->y_delta;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) normalise_limits(&lo, &hi);
  if (spacing < 0) {
    fe_output("Warning: %cdelta is negative -- reversed\n", isX ? 'x' : 'y');
    spacing = -spacing;
  }
  // Zero means automatic spacing, so an infinite or NaN delta falls back to the step table.
  if (!std::isfinite(spacing)) spacing = 0;

  // Axis ends rounded outward to a tenth of the range's power of ten.
  const int32_t mag2 = decade_of(hi - lo);
  const double t2 = std::pow(10.0, mag2);
  // The low end is first rounded inward to a thousandth, and the high end ignores an excess below
  // a tenth of a thousandth. With t2 = 1000, a low limit of -0.4 therefore starts the axis at 0
  // instead of -100.
  double lmt = std::ceil(1000.0 * lo / t2) / 1000.0;
  double hmt = std::floor(1000.0 * hi / t2 + 0.9) / 1000.0;
  lmt = floor_tol(10.0 * lmt) / 10.0;
  hmt = ceil_tol(10.0 * hmt) / 10.0;
  lo = lmt * t2;
  hi = hmt * t2;

  // The range sets the step, but the larger end sets the label unit. For 10000 to 10020, mag2 is 1
  // and mag3 is 3, so digits is 2 and labels print digits + 1 = 3 decimals: 10.000 to 10.020.
  const double biggest = std::max(std::fabs(lo), std::fabs(hi));
  const int32_t mag = biggest > 0 ? decade_of(biggest) : mag2;
  const int32_t mag3 = 3 * floor_div(mag, 3);
  int32_t digits = std::max(0, mag3 - mag2);

  int32_t available;
  if (isX) {
    available = r->window_width - r->left_margin;
  } else {
    // Set afresh, not added to, so repeated layouts do not keep widening the margin. It can only
    // grow from here, once the decimals and end labels are known.
    r->left_margin = (digits + 5 + mag - mag3) * r->char_width;
    available = r->window_height - r->bottom_margin;
  }
  double dst = hmt - lmt;
  const double t3 = std::pow(10.0, mag3);

  // Caption: multiplier, SI letter and units.
  int32_t s = (mag3 + 18) / 3;
  // Beyond the letter table the whole power goes into the multiplier: mag3 = 15 gives s = 11,
  // reset to 6, and the caption starts with "x10^15".
  if (s < 0 || s > 10) s = 6;
  const int32_t rest = mag3 - 3 * s + 18;
  std::string caption;
  if (rest == 1) {
    caption = "x10 ";
  } else if (rest == 2) {
    caption = "x100 ";
  } else if (rest != 0) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "x10^%d ", rest);
    caption = buf;
  }
  caption += si_letter(s);
  caption += units_text(units);
  set_label(a, caption);

  // Room at the far end: half a tick label (X) or the legend rows (Y).
  int32_t lw, reserved;
  if (isX) {
    lw = (digits + 5 + mag - mag3 + 1) * r->char_width;
    reserved = lw / 2 + 2;
  } else {
    reserved = ((r->trace_count + 1) / 2 + 2) * r->font_height;
    lw = 3 * r->font_height;
  }
  // Can be negative in a tiny window; the search then settles on the coarsest step and the pixel
  // count is clamped to 0 below.
  const int32_t usable = available - reserved;

  int32_t nsp = 1;
  double tick;
  double lo_units = lmt, hi_units = hmt;  // axis ends in units of t2
  // Rounds a partial interval up, while the 0.0001 keeps an exact fit from gaining one: with step
  // 1, both 4.7 and 5 give 5. The result is at least 1, so it can be divided by.
  auto intervals = [](double d, double step) {
    const double n = std::trunc((d + step - 0.0001) / step);
    return n >= 1 ? (n < 1e6 ? static_cast<int32_t>(n) : 1000000) : 1;
  };
  if (spacing == 0) {
    int row = 0;
    while (row < 9 && !(kStepTable[row].threshold < dst)) row++;
    if (row == 9) row = 8;
    int used = row;
    int32_t pix = 0;
    double step = kStepTable[row].step;
    auto compute = [&](int k) {
      step = kStepTable[k].step;
      nsp = intervals(dst, step);
      pix = usable / nsp;
    };
    // Refines while intervals exceed 50 pixels, then backs off until a label plus 3 pixels fits.
    // The second loop wins, so labels do not crowd unless even the coarsest step is too tight.
    do {
      used = row;
      compute(row);
      row++;
    } while (row < 9 && pix > 50);
    while (used > 0 && lw + 3 > pix) compute(--used);
    // Moves both ends out to whole multiples of the step. That can add intervals (0.3 to 4.2 at
    // step 1 becomes 0 to 5, five instead of four), so nsp is counted again.
    const double lo10 = floor_tol(lmt / step) * step;
    const double hi10 = ceil_tol(hmt / step) * step;
    dst = hi10 - lo10;
    lo = lo10 * t2;
    hi = hi10 * t2;
    lo_units = lmt = lo10;
    hi_units = hi10;
    nsp = intervals(dst, step);
    tick = step * t2;
  } else {
    // A given delta is kept and the high end moves to fit: from 0 to 10, delta 3 ends at 9 and
    // delta 4 at 12. Over 100 steps the delta is widened; a delta more than twice the range gives
    // one step.
    double n = std::round(std::fabs((hi - lo) / spacing));
    if (n > 100) {
      spacing = std::fabs(hi - lo) / 100;
      n = 100;
    } else if (!(n > 0)) {
      spacing = std::fabs(hi - lo);
      n = 1;
    }
    nsp = static_cast<int32_t>(n);
    const double hi10 = lmt + n * spacing / t2;
    hi = hi10 * t2;
    hi_units = hi10;
    // The labels follow the lines actually drawn: n steps of the spacing.
    dst = hi10 - lmt;
    tick = spacing;
  }

  // Enough decimals that neighbouring tick labels differ.
  const int32_t needed = std::max(decimals_for(tick / t3), decimals_for(lmt * t2 / t3));
  if (needed > digits + 1) {
    if (!isX) r->left_margin += (needed - digits - 1) * r->char_width;
    digits = needed - 1;
  }

  if (!isX) {
    // Rounding the ends outward can add a digit that the margin above did
    // not count (-95 becomes -100): the widest end label, sign included,
    // must fit left of the axis with its 5-pixel gap.
    const double factor = t3 != 0 ? t2 / t3 : 1.0;
    int32_t widest = 0;
    for (const double end : {lo_units * factor, hi_units * factor}) {
      char text[64];
      widest = std::max(widest, std::snprintf(text, sizeof text, "%.*f", digits + 1, end));
    }
    r->left_margin = std::max(r->left_margin, widest * r->char_width + 6);
  }

  // Whole pixels per step keep each line on an exact pixel; the viewport shrinks to a multiple of
  // it and the remainder stays blank.
  const int32_t pix = std::max(0, usable / nsp);
  if (isX) r->viewport_width = nsp * pix;
  else r->viewport_height = nsp * pix;

  a.tick_pixels = pix;
  a.steps = nsp;
  a.range = dst;
  // These ends are in units of range_power, whereas the record's lo and hi below are in data
  // units. Both must describe the same ends, or labels and traces disagree.
  a.lo = lo_units;
  a.hi = hi_units;
  a.range_power = t2;
  a.label_power = t3;
  a.digits = digits;
  if (isX) {
    r->x_tick = tick;
    r->x_lo = lo;
    r->x_hi = hi;
  } else {
    r->y_tick = tick;
    r->y_lo = lo;
    r->y_hi = hi;
  }
}

void drawlineargrid(graph_record* r, const graph_axis& a, int axis) {
  const int32_t tp = a.tick_pixels;
  // Takes the first of 10, 8, 5 and 4 that divides the tick spacing evenly, else 2: 80 pixels give
  // ten parts of 8, 36 give four of 9.
  const int32_t minor = tp % 10 == 0 ? 10 : tp % 8 == 0 ? 8 : tp % 5 == 0 ? 5 : tp % 4 == 0 ? 4 : 2;
  const int32_t minor_pixels = tp / minor;
  const int32_t extent = axis == 0 ? r->viewport_width : r->viewport_height;
  const double factor = a.label_power != 0 ? a.range_power / a.label_power : 1.0;
  const double half_last = 0.5 * std::pow(10.0, -(a.digits + 1));
  gdev_set_linestyle(r, 0);
  gdev_set_color(r, 1);
  for (int32_t i = 0; i <= a.steps; i++) {
    const int32_t p = i * tp;
    if (r->grid_kind != 0) grid_line(r, axis, p);
    // The ends use the stored values so that summed rounding cannot alter their labels.
    double value = i == 0 ? a.lo : i == a.steps ? a.hi : a.lo + i * (a.range / a.steps);
    value *= factor;
    if (std::fabs(value) < half_last) value = 0.0;  // no "-0.0"
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", a.digits + 1, value);
    gdev_set_color(r, 0);
    gdev_set_linestyle(r, 0);
    tick_label(r, axis, p, text);
    if (r->grid_kind != 0 && minor_pixels > 0) {
      gdev_set_color(r, 1);
      gdev_set_linestyle(r, 0);
      for (int32_t j = 1; j < minor; j++) {
        const int32_t q = p + j * minor_pixels;
        // Stops the small ticks after the last label from running past the plot.
        if (q >= extent) break;
        if (axis == 0)
          gdev_line(r, r->left_margin + q, r->bottom_margin - 2, r->left_margin + q, r->bottom_margin + 2);
        else
          gdev_line(r, r->left_margin - 2, r->bottom_margin + q, r->left_margin + 2, r->bottom_margin + q);
      }
    }
    gdev_set_color(r, 1);
    gdev_set_linestyle(r, 1);
  }
  caption_and_frame(r, a, axis, r->bottom_margin + r->viewport_height + r->font_height / 2 + 2);
}

// Example: 20 to 30000 covers decades 1 to 5. With 400 pixels each decade gets 100, and the
// subdivision search settles on 5, giving lines at 2, 4, 6 and 8 times each decade.
void loggrid(graph_record* r, int axis) {
  const bool isX = axis == 0;
  graph_axis& a = isX ? r->x_axis : r->y_axis;
  double lo = isX ? r->xmin : r->ymin;
  double hi = isX ? r->xmax : r->ymax;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) normalise_limits(&lo, &hi);
  int32_t hi_decade = hi > 0 ? to_int(std::ceil(std::log10(hi) - 1e-9)) : 1;
  // A limit of 0 or below lies decades away; one decade is shown.
  int32_t lo_decade = lo > 0 ? decade_of(lo) : hi_decade - 1;
  // At least one decade must remain, because the pixel count is divided by the number of decades.
  if (hi_decade <= lo_decade) hi_decade = lo_decade + 1;
  const int32_t available = isX ? r->window_width - 2 * r->left_margin : r->window_height - 2 * r->bottom_margin;

  int32_t decade_step = 1, subdivisions = 1;
  const int32_t decades = hi_decade - lo_decade;
  int32_t dp = available / decades;
  if (dp < 20) {
    // Label every decade_step-th decade so labels stay 20 pixels apart; with
    // no pixels at all, only the two ends.
    decade_step = dp > 0 ? (20 + dp - 1) / dp : decades;
  } else if (dp > 50) {
    for (int s : {20, 10, 5, 4, 2}) {
      // Tests the gap between the last subdivision and the next decade, the narrowest one, and
      // takes the finest division that keeps it over 5 pixels.
      if (std::log10(s / (s - 1.0)) > 5.0 / dp) {
        subdivisions = s;
        break;
      }
    }
  }
  // Starts on a multiple of the step so labels fall on round decades: -5 with step 3 becomes -6.
  // The span grows, so the pixels per decade are worked out again.
  lo_decade = floor_div(lo_decade, decade_step) * decade_step;
  dp = std::max(0, available / (hi_decade - lo_decade));

  if (isX) r->viewport_width = dp * (hi_decade - lo_decade);
  else r->viewport_height = dp * (hi_decade - lo_decade);
  set_label(a, units_text(isX ? r->x_units : r->y_units));
  a.hi_decade = hi_decade;
  a.lo_decade = lo_decade;
  a.decade_pixels = dp;
  a.subdivisions = subdivisions;
  a.decade_step = decade_step;
  if (isX) {
    r->x_tick = 1;
    // Decades, not data values: 1 here means 10.
    r->x_lo = lo_decade;
    r->x_hi = hi_decade;
  } else {
    r->y_tick = 1;
    r->y_lo = lo_decade;
    r->y_hi = hi_decade;
  }
}

void drawloggrid(graph_record* r, const graph_axis& a, int axis) {
  static const char* const kDecadeTexts[3] = {"1", "10", "100"};
  const int32_t step = a.decade_step > 0 ? a.decade_step : 1;
  const int32_t dp = a.decade_pixels;
  const int32_t fh = r->font_height, cw = r->char_width;
  gdev_set_linestyle(r, 0);
  gdev_set_color(r, 1);
  int32_t p = 0;
  for (int32_t d = a.lo_decade; d <= a.hi_decade; d += step, p += dp * step) {
    if (r->grid_kind != 0) grid_line(r, axis, p);
    gdev_set_color(r, 0);
    // Powers with an SI letter: d = 4 gives 22 % 3 = 1 and 22 / 3 = 7, "10k". Others are drawn as
    // 10 with a raised exponent, in two calls placed as one label of len + 2 characters.
    if (d >= -18 && d <= 14) {
      std::string text = kDecadeTexts[(d + 18) % 3];
      text += si_letter((d + 18) / 3);
      tick_label(r, axis, p, text.c_str());
    } else {
      char exponent[16];
      std::snprintf(exponent, sizeof exponent, "%d", d);
      const auto len = static_cast<int32_t>(std::strlen(exponent));
      if (axis == 0) {
        gdev_text(r, "10", r->left_margin + p - ((len + 2) * cw) / 2, to_int(2.5 * fh));
        gdev_text(r, exponent, r->left_margin + p - ((len - 2) * cw) / 2 + 1, to_int(2.8 * fh));
      } else {
        gdev_text(r, "10", r->left_margin - (len + 2) * cw - 2, r->bottom_margin + p - fh / 2);
        gdev_text(r, exponent, r->left_margin - len * cw - 1, r->bottom_margin + p - fh / 4);
      }
    }
    if (d + step <= a.hi_decade && a.subdivisions > 1) {
      const int32_t s = a.subdivisions;
      gdev_set_color(r, 1);
      gdev_set_linestyle(r, 1);
      // The first multiple of the subdivision above the decade line.
      for (int32_t k = s / 10 + 1; k < s; k++) {
        const int32_t off = p + to_int(std::log10(k * 10.0 / s) * dp);
        if (axis == 0)
          gdev_line(r, r->left_margin + off, r->bottom_margin + 1, r->left_margin + off,
                    r->bottom_margin + r->viewport_height - 1);
        else
          gdev_line(r, r->left_margin + 1, r->bottom_margin + off, r->left_margin + r->viewport_width - 1,
                    r->bottom_margin + off);
      }
    }
    // The subdivisions changed style and the label changed colour; the next decade line needs both
    // back.
    gdev_set_linestyle(r, 0);
    gdev_set_color(r, 1);
  }
  caption_and_frame(r, a, axis, r->window_height - 2 * fh);
}

// Draws from the layout setupgrid stored, so that must have run since the last change of size,
// limits or grid kind.
void redrawgrid(graph_record* r) {
  if (!r) return;
  const int32_t kind = r->grid_kind;
  const bool circular = kind == GRID_POLAR || kind == GRID_SMITH || kind == GRID_SMITH_ALT;
  gdev_set_color(r, 0);
  gdev_set_linestyle(r, 0);
  if (r->x_label) gdev_text(r, r->x_label, to_int(0.35 * r->window_width), r->font_height);
  if (r->y_label) gdev_text(r, r->y_label, r->char_width, circular ? r->window_height * 3 / 4 : r->window_height / 2);
  gdev_set_color(r, 1);
  if (kind == GRID_LINEAR || kind == GRID_STACKED) {
    if (r->x_axis.log == 1) drawloggrid(r, r->x_axis, 0);
    else drawlineargrid(r, r->x_axis, 0);
  } else if (kind == GRID_POLAR) {
    drawpolargrid(r);
  } else if (kind == GRID_SMITH || kind == GRID_SMITH_ALT) {
    drawsmithgrid(r);
  } else {
    drawlineargrid(r, r->x_axis, 0);
  }
  if (kind == GRID_LINEAR) {
    if (r->y_axis.log == 1) drawloggrid(r, r->y_axis, 1);
    else drawlineargrid(r, r->y_axis, 1);
  } else if (kind == GRID_STACKED) {
    // The X axis was already drawn above; only the vertical part is left to the stacked grid.
    drawstackedgrid(r);
  } else if (!circular) {
    drawlineargrid(r, r->y_axis, 1);
  }
}
