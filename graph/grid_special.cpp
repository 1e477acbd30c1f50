// Polar grid, Smith chart and stacked strips: layout and drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/messages.h"
#include "frontend/vectors.h"
#include "graph/graph_draw.h"
#include "graph/grid.h"

namespace {

// Lays out and draws three special plots: a polar grid, a Smith chart and stacked strips. For
// each, the layout function must run first, because it stores centres, radii, multiples or strip
// sizes in the graph_record, and the matching draw function reads them back without recomputing
// them. The circular grids use a square plot area and equal X and Y ranges, so one scale serves
// both axes and circles stay round. Pixel y grows upward from the bottom margin. Drawing goes from
// grid lines to labels and ends with a flush.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = kTwoPi / 2;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Truncates toward zero and saturates at the int32 limits, with NaN giving 0. A plain cast of an
// out-of-range double is undefined behaviour, and tiny spans or huge circles can produce such
// values here.
int32_t to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// These two absorb rounding noise of about one part in 1e9, so a limit that is meant to be a whole
// multiple does not gain or lose a grid step: 2.9999999999 floors to 3, and 3.0000000001 has a
// ceiling of 3.
double floor_tol(double x) { return std::floor(x + 1e-9 * std::max(1.0, std::fabs(x))); }
double ceil_tol(double x) { return std::ceil(x - 1e-9 * std::max(1.0, std::fabs(x))); }

// Maps an angle into 0 up to, but not including, 2 pi. fmod keeps the sign of its argument, hence
// the addition; for a tiny negative angle that sum can round to exactly 2 pi, which the last test
// turns back into 0.
double normalise_angle(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi) a = 0;
  return a;
}

// The square plot area of the circular grids, even-sized, never negative.
int32_t square_side(const graph_record* r) {
  const int32_t w = to_int(r->window_width - 1.4 * r->left_margin);
  const int32_t h = r->window_height - 2 * r->bottom_margin;
  int32_t s = std::max(0, std::min(w, h));
  // An odd side is rounded up, 301 becoming 302, so that side / 2 is an exact centre and radius
  // for the Smith chart.
  if (s % 2) s++;
  return s;
}

// The narrower of two ranges widened symmetrically to the width of the other.
void match_ranges(double& xlo, double& xhi, double& ylo, double& yhi) {
  // Both ranges keep their midpoints. For example, X -10..10 with Y -10..30 becomes X -20..20, and
  // Y is unchanged.
  const double xr = xhi - xlo, yr = yhi - ylo;
  if (xr < yr) {
    xlo -= (yr - xr) / 2;
    xhi += (yr - xr) / 2;
  } else if (yr < xr) {
    ylo -= (xr - yr) / 2;
    yhi += (xr - yr) / 2;
  }
}

}  // namespace

// ---- polar grid ----

void polargrid(graph_record* r) {
  // Radii are taken from the absolute limits, not from the corner distances. With X -3..3 and Y
  // -2..25 the largest is 25, so power is 1, t is 10, and the rings run from multiple 0 to 3. The
  // rounded limits are X -10..10 and Y -10..30, which match_ranges then makes 40 wide each.
  const double lims[4] = {std::fabs(r->xmin), std::fabs(r->ymin), std::fabs(r->xmax), std::fabs(r->ymax)};
  double maxrad = *std::max_element(lims, lims + 4);
  double minrad = *std::min_element(lims, lims + 4);
  // The decade below needs a positive finite radius. The negated comparison also rejects NaN. This
  // path returns before any layout field is written.
  if (!(maxrad > 0) || !std::isfinite(maxrad)) {
    fe_error("Error: 0 radius in polargrid\n");
    return;
  }
  // With the origin strictly inside the limits the rings must start at the centre, whatever the
  // smallest absolute limit is.
  if (r->xmin < 0 && r->ymin < 0 && r->xmax > 0 && r->ymax > 0) minrad = 0;
  const int32_t power = decade_of(maxrad);
  const double t = std::pow(10.0, power);
  const int32_t hi_multiple = to_int(ceil_tol(maxrad / t));
  const int32_t lo_multiple = to_int(floor_tol(minrad / t));
  for (graph_axis* a : {&r->x_axis, &r->y_axis}) {
    a->lo_multiple = lo_multiple;
    a->hi_multiple = hi_multiple;
    a->power = power;
  }
  r->x_lo = floor_tol(r->xmin / t) * t;
  r->x_hi = ceil_tol(r->xmax / t) * t;
  r->y_lo = floor_tol(r->ymin / t) * t;
  r->y_hi = ceil_tol(r->ymax / t) * t;
  match_ranges(r->x_lo, r->x_hi, r->y_lo, r->y_hi);
  // Equal multiples, as when the four limits have the same magnitude, would otherwise divide by
  // zero in the tick spacing.
  const int32_t multiples = hi_multiple > lo_multiple ? hi_multiple - lo_multiple : 1;
  r->x_tick = (r->x_hi - r->x_lo) / multiples;
  r->y_tick = (r->y_hi - r->y_lo) / multiples;
  const int32_t side = square_side(r);
  r->viewport_width = r->viewport_height = side;
  const double span = r->x_hi - r->x_lo;
  // An empty span gives scale 0, which collapses the radius to 0 and puts the centre at the
  // margins.
  const double scale = span > 0 ? side / span : 0.0;
  r->x_scale = r->y_scale = scale;
  r->x_axis.radius_pixels = r->y_axis.radius_pixels = to_int(scale * hi_multiple * t);
  // The pixel position of data value 0. It may lie outside the plot area when the limits do not
  // include the origin.
  r->x_axis.centre = to_int(r->left_margin - r->x_lo * scale);
  r->y_axis.centre = to_int(r->bottom_margin - r->y_lo * scale);
}

void placeradiuslabel(graph_record* r, int32_t number, double angle, int32_t x, int32_t y) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  // The text ends three pixels left of the ring point. Its width is estimated from the character
  // count and char_width, not measured.
  x -= static_cast<int32_t>(std::strlen(text)) * r->char_width + 3;
  // The exact comparison works because atan2 returns this same double for a direction straight
  // left. The label then drops below the horizontal line it would otherwise sit on.
  if (angle == kPi) y -= r->font_height + 2;
  gdev_set_color(r, 0);
  gdev_text(r, text, x, y);
}

// Places a label just outside the point (x, y), pushed away from (dcx, dcy). The centre (cx, cy)
// serves the distance test alone: a point within 10 pixels of it gets no label, which also drops
// the labels of spokes that collapsed to nothing.
void placeanglelabel(graph_record* r, const char* text, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t dcx,
                     int32_t dcy) {
  if (std::hypot(static_cast<double>(x - cx), static_cast<double>(y - cy)) < 10) return;
  const auto len = static_cast<int32_t>(std::strlen(text));
  const double w = (len + 1) * r->char_width;
  const double h = std::trunc(1.5 * r->font_height);
  const double a = std::atan2(static_cast<double>(y - dcy), static_cast<double>(x - dcx));
  // The half extent of the text box along the push direction, plus a gap of 5. For three
  // characters of width 6 at angle 0, w is 24 and d is 17, so the text starts at x + 17 - 12, five
  // pixels right of the point.
  const double d = std::trunc(std::fabs(std::cos(a)) * w / 2 + std::fabs(std::sin(a)) * h / 2 + 5);
  const int32_t tx = to_int(x + d * std::cos(a) - w / 2);
  const int32_t ty = to_int(y + d * std::sin(a) - h / 2);
  gdev_set_color(r, 0);
  gdev_text(r, text, tx, ty);
  // The small raised "o" serves as the degree sign; w reserved one extra character for it.
  if (gDegrees.load()) gdev_text(r, "o", tx + len * r->char_width, ty + r->font_height / 2);
}

void drawpolargrid(graph_record* r) {
  const graph_axis& a = r->x_axis;
  const int32_t cx = r->x_axis.centre, cy = r->y_axis.centre;
  const int32_t R = a.radius_pixels;
  const double t = std::pow(10.0, a.power);
  const int32_t diff = a.hi_multiple - a.lo_multiple;
  int32_t ring_step = 1;
  // Thins out the rings while still landing on the outer multiple: 8 gives steps of 2, 9 gives
  // steps of 3, and 7 keeps every ring because neither divides it.
  if (a.lo_multiple == 0 && diff > 5) ring_step = diff % 2 == 0 ? 2 : diff % 3 == 0 ? 3 : 1;
  const int32_t left = r->left_margin, bottom = r->bottom_margin;
  const int32_t right = left + r->viewport_width, top = bottom + r->viewport_height;

  gdev_set_linestyle(r, 0);
  gdev_set_color(r, 1);
  gdev_clip_viewport(r);
  gdev_arc(r, cx, cy, R, 0, 0);
  // The direction from the polar centre to the middle of the plot area. Ring labels are lined up
  // along it so that they fall in the visible part when the centre is off to one side.
  const double theta =
      std::atan2((bottom + r->viewport_height / 2.0) - cy, (left + r->viewport_width / 2.0) - cx);
  struct RingLabel {
    int32_t number, x, y;
  };
  // Labels are collected here and drawn after the clip region is switched from the viewport to the
  // window, since they may extend beyond the plot area.
  std::vector<RingLabel> ring_labels;
  // Rings: bounded by the outer multiple too, so a zero scale cannot loop.
  for (int32_t i = a.lo_multiple; i <= a.hi_multiple; i += ring_step) {
    const int32_t rad = to_int(i * t * r->x_scale);
    if (rad > R) break;
    gdev_set_color(r, 1);
    gdev_arc(r, cx, cy, rad, 0, 0);
    // The centre point gets no label, nor does a ring that shrank to zero pixels.
    if (i != 0 && rad != 0)
      ring_labels.push_back({i, to_int(cx + rad * std::cos(theta)), to_int(cy + rad * std::sin(theta))});
  }

  // Spokes.
  const double dx1 = left - cx, dx2 = right - cx, dy1 = bottom - cy, dy2 = top - cy;
  int spokes;
  double start, span;
  // Opposite signs on both axes mean that the centre is strictly inside the area, so spokes go all
  // round at 15 degree steps. Otherwise 12 spokes share the angle under which the four corners are
  // seen from the centre.
  if (dx1 * dx2 < 0 && dy1 * dy2 < 0) {
    spokes = 24;
    start = 0;
    span = kTwoPi;
  } else {
    spokes = 12;
    const bool across_cut = dx2 < 0;  // centre right of the area: angles near +-pi
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (double dx : {dx1, dx2})
      for (double dy : {dy1, dy2}) {
        double ang = std::atan2(dy, dx);
        // Corners left of the centre straddle the jump of atan2 at pi. Corners at 135, 162, -162
        // and -135 degrees become 135, 162, 198 and 225, giving a span of 90 degrees instead of
        // 324.
        if (across_cut && ang < 0) ang += kTwoPi;
        lo = std::min(lo, ang);
        hi = std::max(hi, ang);
      }
    start = lo;
    span = hi - lo;
    if (span < 0) span += kTwoPi;
  }
  struct SpokeLabel {
    double angle;
    int32_t x, y;
  };
  std::vector<SpokeLabel> spoke_labels;
  for (int k = 0; k < spokes; k++) {
    const double ang = start + k * span / spokes;
    // Spokes reach two pixels beyond the outer ring before they are shortened to the plot area.
    double ex = cx + std::trunc(std::cos(ang) * (R + 2));
    double ey = cy + std::trunc(std::sin(ang) * (R + 2));
    // Pulled back along the spoke onto the edge of the plot area.
    double f = 1.0;
    // f is the fraction of the spoke that is kept, and applying it to both coordinates preserves
    // the direction. An end 300 pixels right of the centre with the edge at 200 gives f = 2/3. The
    // limits for the other edges can only lower it further.
    if (ex > right && ex != cx) f = std::min(f, (right - cx) / (ex - cx));
    if (ex < left && ex != cx) f = std::min(f, (left - cx) / (ex - cx));
    if (ey > top && ey != cy) f = std::min(f, (top - cy) / (ey - cy));
    if (ey < bottom && ey != cy) f = std::min(f, (bottom - cy) / (ey - cy));
    // An edge on the opposite side of the centre from the spoke's end gives a negative fraction;
    // the spoke then shrinks to the centre point.
    f = std::max(0.0, f);
    const int32_t px = to_int(cx + f * (ex - cx)), py = to_int(cy + f * (ey - cy));
    gdev_set_color(r, 1);
    gdev_line(r, cx, cy, px, py);
    spoke_labels.push_back({ang, px, py});
  }
  gdev_clip_window(r);
  for (const RingLabel& l : ring_labels) placeradiuslabel(r, l.number, theta, l.x, l.y);
  for (const SpokeLabel& l : spoke_labels) {
    double shown = normalise_angle(l.angle);
    if (gDegrees.load()) shown *= kDegreesPerRadian;
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", shown);
    placeanglelabel(r, text, l.x, l.y, cx, cy, cx, cy);
  }
  gdev_set_color(r, 0);
  gdev_text(r, "x10", to_int(0.6 * r->window_width), r->font_height);
  char power[16];
  std::snprintf(power, sizeof power, "%d", a.power);
  // The exponent stands half a line above the "x10" and three characters to its right.
  gdev_text(r, power, to_int(0.6 * r->window_width + 3 * r->char_width + 1), to_int(1.5 * r->font_height));
  gdev_flush(r);
}

// ---- Smith chart ----

void smithgrid(graph_record* r) {
  const int32_t side = square_side(r);
  r->viewport_width = r->viewport_height = side;
  r->x_axis.centre = side / 2 + r->left_margin;
  r->y_axis.centre = side / 2 + r->bottom_margin;
  r->x_axis.radius_pixels = side / 2;
  // Makes a range symmetric about 0 using its larger magnitude: -0.5..2 becomes -2..2. This keeps
  // reflection 0 at the centre of the chart.
  auto symmetric = [](double lo, double hi, double& out_lo, double& out_hi) {
    if (lo > 0) lo = -lo;
    if (hi < 0) hi = -hi;
    const double m = std::max(std::fabs(lo), std::fabs(hi));
    out_lo = -m;
    out_hi = m;
  };
  symmetric(r->xmin, r->xmax, r->x_lo, r->x_hi);
  symmetric(r->ymin, r->ymax, r->y_lo, r->y_hi);
  match_ranges(r->x_lo, r->x_hi, r->y_lo, r->y_hi);
  // After matching, the Y range is as wide as the larger of the two, so this one test covers both
  // axes.
  if (r->y_hi > 1.1) {
    fe_output("\nwarning: exceeding range for smith chart");
    fe_output("\nplease normalize your data to -1 < r < +1\n");
  }
}

// Splits the arc where the two circles cross and draws the pieces whose midpoint lies inside the
// chart circle. The result is the total angle drawn, in radians, or -1 for nothing; callers use it
// to judge whether a label is worthwhile. The flag has no effect.
double drawclippedarc(graph_record* r, double start, double end, double cx, double cy, double radius,
                      double chart_cx, double chart_cy, double chart_radius, int /*flag*/) {
  if (!(radius > 0) || !(chart_radius > 0) || !(end > start)) return -1;
  const double d = std::hypot(cx - chart_cx, cy - chart_cy);
  auto arc = [&](double a0, double a1) {
    if (a1 > a0) gdev_arc(r, to_int(cx), to_int(cy), to_int(radius), a0, a1);
  };
  if (d + radius < chart_radius) {
    arc(start, end);
    return end - start;
  }
  // Either the circles are apart, or the chart circle lies wholly within the arc's circle.
  // Concentric circles have also returned by now, so d is not zero in the division below.
  if (d - radius >= chart_radius || radius - d >= chart_radius) return -1;
  const double theta = std::atan2(chart_cy - cy, chart_cx - cx);
  // Law of cosines: the crossings lie alpha either side of the direction to the chart centre. For
  // a chart of radius 1 at the origin and an arc circle of radius 1 at (1, 1), theta is -135
  // degrees and alpha 45, so the cuts are at 180 and 270 degrees and the 90 degrees between them
  // are drawn.
  const double arg = (d * d + radius * radius - chart_radius * chart_radius) / (2 * d * radius);
  // Rounding can push the cosine just past 1 or -1 when the circles touch, where acos would give
  // NaN.
  const double alpha = arg >= 1 ? 0 : arg <= -1 ? kPi : std::acos(arg);
  // Cut points in walking order from the start angle.
  std::vector<double> cuts;
  for (double c : {normalise_angle(theta + alpha), normalise_angle(theta - alpha)}) {
    // Shifts the cut by whole turns into the first turn after the start. A cut equal to the start
    // moves to start + 2 pi and is dropped for a full circle, since it is not before the end.
    double a = c;
    while (a <= start) a += kTwoPi;
    while (a - kTwoPi > start) a -= kTwoPi;
    if (a < end) cuts.push_back(a);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(end);
  double extent = 0;
  double from = start;
  for (double to : cuts) {
    // No crossing lies between two neighbouring cuts, so the midpoint decides for the whole piece.
    const double mid = (from + to) / 2;
    const double mx = cx + radius * std::cos(mid), my = cy + radius * std::sin(mid);
    if (to > from && std::hypot(mx - chart_cx, my - chart_cy) < chart_radius) {
      // Drawn in pieces of whole degrees; a piece whose ends meet draws nothing.
      arc(from, to);
      extent += to - from;
    }
    from = to;
  }
  return extent > 0 ? extent : -1;
}

namespace {

// One grid value, used for a resistance circle and for the pair of reactance circles of plus and
// minus that value. Radii are in screen pixels, already scaled.
struct SmithCircle {
  double value;  // normalised resistance / reactance
  double rr;     // resistance circle radius, pixels
  double ir;     // reactance circle radius, pixels
  char label[32];
};

// Draws the circles of one value, clipped to the chart. They all pass through the point ex:
// resistance circles have their centre on the horizontal axis, reactance circles directly above
// and below ex.
void drawsmitharcs(graph_record* r, const SmithCircle& c, double gx, double gy, double ppu) {
  const double R = r->x_axis.radius_pixels;
  const double ccx = r->x_axis.centre, ccy = r->y_axis.centre;
  const double ex = gx + ppu;  // the right end of the chart (reflection 1)
  gdev_set_color(r, 1);
  drawclippedarc(r, 0, kTwoPi, ex - c.rr, gy, c.rr, ccx, ccy, R, 0);
  for (int sign : {1, -1}) {
    gdev_set_color(r, 1);
    const double extent = drawclippedarc(r, 0, kTwoPi, ex, gy + sign * c.ir, c.ir, ccx, ccy, R, sign > 0 ? 0 : 1);
    // Arcs of a degree or less get no angle label, and the -1 of an undrawn arc fails this test
    // too.
    if (extent * kDegreesPerRadian > 1) {
      // The reactance circle of x meets the unit circle at angle atan2(2x, x^2 - 1).
      const double x = sign * c.value;
      // For x = 1 this is atan2(2, 0), or 90 degrees; for x = -1 it is -90. The label goes on the
      // circle of radius ppu around reflection 0.
      const double ang = std::atan2(2 * x, x * x - 1);
      char text[16];
      std::snprintf(text, sizeof text, "%d", to_int(std::lround(ang * kDegreesPerRadian)));
      placeanglelabel(r, text, to_int(gx + ppu * std::cos(ang)), to_int(gy + ppu * std::sin(ang)), to_int(gx),
                      to_int(gy), to_int(gx), to_int(gy));
    }
  }
  gdev_set_color(r, 0);
  // Where the resistance circle crosses the horizontal axis on the left. The value is written left
  // of that point above the axis, and its negative below.
  const double leftmost = ex - 2 * c.rr;
  char negative[40];
  std::snprintf(negative, sizeof negative, "-%s", c.label);
  const int32_t w = gdev_text_width(r, c.label);
  gdev_text(r, c.label, to_int(leftmost - w - 2), to_int(gy + 2));
  gdev_text(r, negative, to_int(leftmost - gdev_text_width(r, negative) - 2), to_int(gy - r->font_height - 2));
}

}  // namespace

void drawsmithgrid(graph_record* r) {
  const double span = r->x_hi - r->x_lo;
  const double R = r->x_axis.radius_pixels;
  const int32_t cx = r->x_axis.centre, cy = r->y_axis.centre;
  if (!(span > 0) || !(R > 0) || !std::isfinite(span)) {
    gdev_flush(r);  // no room for a chart
    return;
  }
  const double mx = (r->x_lo + r->x_hi) / 2, my = (r->y_lo + r->y_hi) / 2;
  const double maxrad = std::sqrt(mx * mx + my * my) + span / 2;
  const double ppu = r->viewport_width / span;
  // The offset of reflection 0 from the chart centre, in whole pixels. The symmetric limits made
  // by smithgrid give 0 for both.
  const int32_t xoff = to_int(-ppu * (r->x_lo + r->x_hi) / 2);
  const int32_t yoff = to_int(-ppu * (r->y_lo + r->y_hi) / 2);
  const double gx = cx + xoff, gy = cy + yoff;  // reflection 0

  // The magnitude of the finest circles that still fit.
  int32_t m = -20;
  double step = 5;
  int32_t base = 0;
  for (; m < 20; m++) {
    // Finds the first decade that spans more than two pixels. With R = 150 and maxrad = 1, m = -2
    // gives 1 and m = -1 gives 15, so step is 1 and base is 0.
    const double i = std::trunc(std::pow(10.0, m) * R / maxrad);
    if (i > 2) {
      step = i > 10 ? 1 : i > 5 ? 2 : 5;
      base = i > 20 ? m : m + 1;
      break;
    }
  }
  // Moves the start one decade finer, with the step counted in two digits. The example above
  // starts at step 10 and m = -3, so the first candidate is 0.01.
  m -= 2;
  step *= 10;

  std::vector<SmithCircle> kept;
  bool ended_by_test = false;
  int candidates = 0;
  while (m < 20) {
    const double i = std::trunc(step * std::pow(10.0, m) * ppu / 2);
    if (i / 5 > R + std::abs(xoff)) {
      ended_by_test = true;
      break;
    }
    SmithCircle c{};
    c.value = step * std::pow(10.0, m - base);
    // With phi = 2 atan(value) the formulas reduce to ir = ppu / value and rr = ppu / (1 + value).
    // A value of 1 gives a reactance radius of ppu and a resistance radius of ppu / 2.
    const double phi = 2 * std::atan(c.value);
    c.ir = ppu * (1 + std::cos(phi)) / std::sin(phi);
    c.rr = ppu / 2 * ((1 - c.value) / (1 + c.value) + 1);
    std::snprintf(c.label, sizeof c.label, "%lg", c.value);
    const int32_t lw = gdev_text_width(r, c.label);
    candidates++;
    // Resistance circles shrink as the value grows; once their labels no longer fit, larger values
    // cannot fit either. The first six candidates are exempt from this stop.
    if (candidates >= 7 && to_int(R - xoff - ppu + 2 * c.rr) < lw + 2) {
      ended_by_test = true;
      break;
    }
    // The label needs space between the chart's left edge and the circle. Small values have
    // circles almost as wide as the chart and are dropped here.
    const bool no_room = to_int(ppu - 2 * c.rr + R + xoff + std::abs(yoff)) < lw + 4;
    // Compared with the last circle kept, not the last one tried, so skipped candidates do not let
    // the labels creep together.
    const bool too_close = !kept.empty() && 2 * (kept.back().rr - c.rr) < lw + 4;
    if (!no_room && !too_close) {
      kept.push_back(c);
      if (kept.size() >= 50) {
        fe_output("drawsmithgrid: grid too complex\n");
        // At most 49 circles are drawn; the fiftieth is discarded and the chart is finished with
        // the rest.
        kept.pop_back();
        ended_by_test = true;
        break;
      }
    }
    // Steps run 10, 11 to 20, then 25, 30 to 95, before starting at 10 in the next decade.
    if (step >= 95) {
      step = 10;
      m++;
    } else {
      step += step < 20 ? 1 : 5;
    }
  }
  gdev_set_linestyle(r, 1);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) drawsmitharcs(r, *it, gx, gy, ppu);
  if (!ended_by_test) {
    fe_error("smithgrid: Internal Error: screwed up\n");
    gdev_flush(r);
    return;
  }
  gdev_set_color(r, 1);
  gdev_set_linestyle(r, 0);
  gdev_arc(r, cx, cy, to_int(R), 0, 0);
  // The horizontal axis is a chord of the chart: R = 150 with an offset of 90 gives a half length
  // of 120. An axis outside the circle is skipped, which also keeps the square root real.
  if (std::abs(yoff) < R) {
    const int32_t half = to_int(std::sqrt(R * R - double(yoff) * yoff));
    gdev_line(r, cx - half, to_int(gy), cx + half, to_int(gy));
    gdev_set_color(r, 0);
    const int32_t fh = r->font_height, cw = r->char_width;
    gdev_text(r, "0", cx + half + 2, to_int(gy) - fh / 2);
    gdev_text(r, "o", cx + half + 2 + cw, to_int(gy));
    const int32_t w180 = gdev_text_width(r, "180");
    gdev_text(r, "180", cx - half - w180 - cw - 2, to_int(gy) - fh / 2);
    gdev_text(r, "o", cx - half - cw - 2, to_int(gy));
  }
  gdev_set_color(r, 0);
  char e0[16];
  std::snprintf(e0, sizeof e0, "e%d", 0);
  gdev_text(r, e0, to_int(cx + R), to_int(cy - R));
  gdev_flush(r);
}

// ---- stacked strips ----

graph_trace* reversetraces(graph_trace* first) {
  // Relinks the nodes in place, so the caller must store the returned head. Two calls restore the
  // original order; an empty list gives null.
  graph_trace* reversed = nullptr;
  while (first) {
    graph_trace* next = first->next;
    first->next = reversed;
    reversed = first;
    first = next;
  }
  return reversed;
}

// Gives each trace a strip of equal height and a mapping from value to pixel, value * strip_scale
// + strip_offset.
void stackedgrid(graph_record* r) {
  const int32_t n = std::max(1, r->trace_count);
  const int32_t h = std::max(0, (r->window_height - r->bottom_margin - r->font_height - 4) / n);
  // The remainder of the division is left unused so that strip borders fall on whole pixels: 344
  // pixels for 3 traces give strips of 114 and a height of 342.
  r->viewport_height = n * h;
  r->y_axis.strip_height = h;
  r->y_axis.strip_count = n;
  r->y_lo = r->ymin;
  r->y_hi = r->ymax;
  const double span = r->ymax - r->ymin;
  const double tolerance = 0.1 * span;

  UnitsCode common = r->y_units;
  if (common == UnitsCode{}) {
    // Units differ: those of the next-to-last trace serve as the common units.
    for (graph_trace* t = r->traces; t && t->next; t = t->next)
      if (!t->next->next && t->vector) common = t->vector->vector_units;
  }
  // Strips are numbered from the bottom, so the list is walked backwards to put the first trace on
  // top. The second reversal at the end restores the order.
  r->traces = reversetraces(r->traces);
  const double u = std::max(0, h - 6);
  int32_t m = 0;
  for (graph_trace* t = r->traces; t; t = t->next, m++) {
    DataVector* v = t->vector;
    // Counted from the bottom of the plot area, without the margin; strip_offset includes the
    // margin.
    t->strip_base = h * m;
    t->trace_flags &= ~TRACE_COMMON_SCALE;
    if (!v) continue;
    if (vector_is_digital(v)) {
      t->strip_offset = h * m + 1 + r->bottom_margin;
      t->strip_scale = span > 0 ? u / span : 0;
      continue;
    }
    double lo, hi;
    vec_min_max(v, true, &lo, &hi);
    // Traces share the user's Y scale if their units match and they exceed the limits by no more
    // than a tenth of the span. With limits 0..5, data from -0.3 to 5.4 shares it, but data
    // reaching 6 is scaled on its own.
    if ((r->flags & GRAPH_USER_Y) && v->vector_units == common && hi <= r->ymax + tolerance &&
        lo >= r->ymin - tolerance && span > 0) {
      t->strip_scale = u / span;
      t->strip_offset = h * m + 1 + r->bottom_margin - r->ymin * t->strip_scale + 0.5;
      t->trace_flags |= TRACE_COMMON_SCALE;
    } else if (hi - lo > 0 && std::isfinite(hi - lo)) {
      // Fits the trace's own range into the strip. For h = 106, m = 1, margin 40 and data 2..4,
      // the scale is 50 and the offset 47.5, so the values land at 147.5 and 247.5 in a strip from
      // 146 to 252.
      t->strip_scale = u / (hi - lo);
      t->strip_offset = h * m + 1 + r->bottom_margin - lo * t->strip_scale + 0.5;
    } else {
      // A constant or non-finite range has no usable width. A constant finite trace is drawn as a
      // level line near the bottom of its strip.
      t->strip_scale = u;
      t->strip_offset = h * m + 2 + r->bottom_margin - (std::isfinite(lo) ? lo : 0) * t->strip_scale + 0.5;
    }
  }
  r->y_units = common;
  r->traces = reversetraces(r->traces);
}

void drawstackedgrid(graph_record* r) {
  const int32_t h = r->y_axis.strip_height;
  const int32_t n = r->y_axis.strip_count;
  // The number of intervals per strip, chosen to divide the height evenly where possible: 100
  // gives 5, 104 gives 4, and 114 gives 2.
  const int32_t ticks = h % 5 == 0 ? 5 : h % 4 != 0 ? 2 : 4;
  const int32_t spacing = h / ticks;
  const int32_t left = r->left_margin, right = left + r->viewport_width;
  gdev_set_linestyle(r, 0);
  gdev_set_color(r, 1);
  for (int32_t i = 0; i < n; i++) {
    const int32_t y = r->bottom_margin + i * h;
    gdev_line(r, left - 4, y, right, y);
    gdev_set_linestyle(r, 0);
    // A zero strip height gives zero spacing, in which case no ticks are drawn.
    for (int32_t j = 1; j < ticks && spacing > 0; j++) {
      const int32_t q = i * h + j * spacing;
      if (q >= r->viewport_height) break;
      gdev_line(r, left - 2, r->bottom_margin + q, left + 2, r->bottom_margin + q);
    }
    // Borders between strips use line style 1, while ticks and the outer borders at the bottom and
    // top use style 0.
    gdev_set_linestyle(r, 1);
  }
  gdev_set_linestyle(r, 0);
  const int32_t top = r->bottom_margin + r->viewport_height;
  gdev_line(r, left, top, right, top);
  gdev_flush(r);
}
