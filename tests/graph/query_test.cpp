// Pixel <-> data conversion, legend and trace hit tests, interpolation,
// cursor tracking and the zoom stack, on hand-made records (exact worked
// cases) and on records laid out from a result plot.
#include <limits>

#include "graph/graph_query.h"
#include "graph_fixture.h"

using namespace graph_test;

namespace {

// A record with a fixed layout: plot area x 50..450, y 30..330 (core
// coordinates), 100 pixels per X unit from 0, 150 per Y unit from -1.
class HandRecord : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    record->left_margin = 50;
    record->bottom_margin = 30;
    record->viewport_width = 400;
    record->viewport_height = 300;
    record->x_lo = 0;
    record->x_hi = 4;
    record->x_scale = 100;
    record->y_lo = -1;
    record->y_hi = 1;
    record->y_scale = 150;
  }
  // A trace of the given points ({y, x} pixels), sample i for point i.
  graph_trace* AddPoints(const std::vector<graph_point>& pts) {
    auto* t = static_cast<graph_trace*>(checked_alloc(sizeof(graph_trace)));
    t->point_count = static_cast<int32_t>(pts.size());
    t->points = static_cast<graph_point*>(checked_alloc(pts.size() * sizeof(graph_point)));
    t->sample_index = static_cast<int32_t*>(checked_alloc(pts.size() * sizeof(int32_t)));
    for (size_t i = 0; i < pts.size(); i++) t->points[i] = pts[i], t->sample_index[i] = static_cast<int32_t>(i);
    graph_trace** tail = &record->traces;
    while (*tail) tail = &(*tail)->next;
    *tail = t;
    record->trace_count++;
    return t;
  }
};

TEST_F(HandRecord, PixelAndDataConvertBothWays) {
  struct Case {
    int32_t px, py;
    double x, y;
  };
  // x = (px - 50) / 100, y = (py - 30) / 150 - 1.
  for (const Case& c : {Case{50, 30, 0.0, -1.0}, Case{150, 180, 1.0, 0.0}, Case{450, 330, 4.0, 1.0},
                        Case{0, 0, -0.5, -1.2}}) {
    double x = 0, y = 0;
    pixel_to_data(record.get(), c.px, c.py, &x, &y);
    EXPECT_DOUBLE_EQ(x, c.x) << c.px;
    EXPECT_DOUBLE_EQ(y, c.y) << c.py;
    int32_t px = 0, py = 0;
    data_to_pixel(record.get(), &px, &py, x, y);
    EXPECT_EQ(px, c.px);
    EXPECT_EQ(py, c.py);
  }
  // Rounding: 1.004 units lie 100.4 pixels right of the margin.
  int32_t px = 0;
  data_to_pixel(record.get(), &px, nullptr, 1.004, 0);
  EXPECT_EQ(px, 150);
  data_to_pixel(record.get(), &px, nullptr, 1.006, 0);
  EXPECT_EQ(px, 151);
}

TEST_F(HandRecord, LogarithmicAxesWorkInDecadesAndKeepZeroOffTheScreen) {
  record->x_axis.log = 1;
  record->x_lo = 1;  // 10 .. 10^5
  double x = 0;
  pixel_to_data(record.get(), 250, 0, &x, nullptr);
  EXPECT_NEAR(x, 1000.0, 1e-9);
  int32_t px = 0;
  data_to_pixel(record.get(), &px, nullptr, 1000.0, 0);
  EXPECT_EQ(px, 250);
  data_to_pixel(record.get(), &px, nullptr, 0.0, 0);
  EXPECT_EQ(px, -32768);
  data_to_pixel(record.get(), &px, nullptr, -5.0, 0);
  EXPECT_EQ(px, -32768);
  // Huge values clamp to the device range instead of overflowing.
  record->x_axis.log = 0;
  data_to_pixel(record.get(), &px, nullptr, 1e300, 0);
  EXPECT_EQ(px, 32767);
}

TEST_F(HandRecord, ADegenerateAxisNeverDividesByZero) {
  record->x_scale = 0;
  double x = 1, y = 1;
  pixel_to_data(record.get(), 300, 30, &x, &y);
  EXPECT_DOUBLE_EQ(x, 0.0);  // the axis's low end
  EXPECT_DOUBLE_EQ(y, -1.0);
  EXPECT_FALSE(zoom_graph(record.get(), 60, 40, 200, 200));
  EXPECT_EQ(record->zoom_stack, nullptr);
}

TEST_F(HandRecord, PolylineLookUpAtVerticesBetweenThemAndOnVerticalSegments) {
  // Core points {y, x}: a rise, a vertical step down at x = 110, a rise.
  graph_trace* t = AddPoints({{40, 100}, {80, 110}, {60, 110}, {120, 120}});
  struct Case {
    int32_t px, py, y, i1, i2;
  };
  for (const Case& c : {
           Case{100, 0, 40, 0, 0},     // on the first vertex
           Case{105, 0, 60, 0, 1},     // halfway up the first segment: trunc(80 * .5 + 40 * .5)
           Case{110, 75, 80, 1, 1},    // vertical segment: the candidate nearest the pointer
           Case{110, 62, 60, 2, 2},
           Case{115, 0, 90, 2, 3},     // trunc(120 * .5 + 60 * .5)
           Case{120, 500, 120, 3, 3},  // last vertex
       }) {
    int32_t a = -1, b = -1;
    EXPECT_EQ(trace_pixel_at(record.get(), t, c.px, c.py, &a, &b), c.y) << c.px << "," << c.py;
    EXPECT_EQ(a, c.i1) << c.px;
    EXPECT_EQ(b, c.i2) << c.px;
  }
  // No segment covers x = 99: the top of the plot area, indices untouched.
  int32_t a = -7, b = -7;
  EXPECT_EQ(trace_pixel_at(record.get(), t, 99, 0, &a, &b), 330);
  EXPECT_EQ(a, -7);
  // A one-point trace answers its point.
  graph_trace* one = AddPoints({{200, 300}});
  EXPECT_EQ(trace_pixel_at(record.get(), one, 17, 0, &a, &b), 200);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST_F(HandRecord, TraceAndLegendHitTests) {
  graph_trace* flat = AddPoints({{100, 60}, {100, 400}});
  graph_trace* rise = AddPoints({{50, 60}, {350, 360}});  // y = x - 10
  flat->legend_box[0] = 460, flat->legend_box[1] = 300, flat->legend_box[2] = 480, flat->legend_box[3] = 310;
  rise->legend_box[0] = 460, rise->legend_box[1] = 280, rise->legend_box[2] = 480, rise->legend_box[3] = 290;

  EXPECT_EQ(trace_at(record.get(), 200, 102), flat);
  EXPECT_EQ(trace_at(record.get(), 200, 98), flat);
  EXPECT_EQ(trace_at(record.get(), 200, 103), nullptr);
  EXPECT_EQ(trace_at(record.get(), 200, 192), rise);  // 190 +- 1 column, +- 2 pixels
  EXPECT_EQ(trace_at(record.get(), 200, 194), nullptr);
  EXPECT_EQ(trace_at(record.get(), 20, 100), nullptr);  // left of the plot area
  // A trace that does not reach the column is not hit at the plot's top.
  EXPECT_EQ(trace_at(record.get(), 420, 330), nullptr);
  flat->trace_flags |= TRACE_HIDDEN;
  EXPECT_EQ(trace_at(record.get(), 200, 100), nullptr);

  EXPECT_EQ(legend_at(record.get(), 460, 300), flat);  // corner
  EXPECT_EQ(legend_at(record.get(), 480, 310), flat);  // opposite corner
  EXPECT_EQ(legend_at(record.get(), 470, 285), rise);
  EXPECT_EQ(legend_at(record.get(), 470, 295), nullptr);
  EXPECT_EQ(legend_at(record.get(), 481, 305), nullptr);
}

// Records laid out from a transient plot: out = 2 t (a ramp), sq = t^2.
class LaidOut : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    std::vector<double> t, ramp, sq, step;
    for (int i = 0; i <= 100; i++) {
      t.push_back(i * 0.01);
      ramp.push_back(2 * i * 0.01);
      sq.push_back(i * 0.01 * i * 0.01);
    }
    plot = make_plot("TRAN", "time", t);
    add_real(plot, "out", ramp);
    add_real(plot, "sq", sq);
    currentPlot = plot;
  }
  void Plot(const char* y) {
    testing::internal::CaptureStderr();
    const bool ok = plot_expressions(record.get(), y, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
  }
  DataPlot* plot = nullptr;
};

TEST_F(LaidOut, TraceByNameFallsBackToTheFirstTrace) {
  Plot("out sq");
  graph_trace* first = record->traces;
  graph_trace* second = first->next;
  EXPECT_EQ(trace_by_name(record.get(), "sq"), second);
  EXPECT_EQ(trace_by_name(record.get(), "out"), first);
  EXPECT_EQ(trace_by_name(record.get(), "nothing"), first);
  EXPECT_EQ(trace_by_name(record.get(), ""), first);
  EXPECT_EQ(trace_by_name(record.get(), nullptr), first);
}

TEST_F(LaidOut, ValuesInterpolateAndRepeatedAbscissasStayFinite) {
  Plot("out sq");
  double v = 0;
  ASSERT_TRUE(trace_value_at(record.get(), record->traces, 0.255, &v));
  EXPECT_NEAR(v, 0.51, 1e-12);
  ASSERT_TRUE(trace_value_at(record.get(), record->traces->next, 0.255, &v));
  // Linear between t = 0.25 and 0.26 on t^2.
  EXPECT_NEAR(v, (0.25 * 0.25 + 0.26 * 0.26) / 2, 1e-12);

  // A scale whose last two samples repeat.
  DataPlot* rep = make_plot("TRAN", "time", {0, 1, 2, 2});
  add_real(rep, "v", {0, 10, 20, 30});
  currentPlot = rep;
  NewRecord(600, 400);
  Plot("v");
  for (double x : {2.0, 1.5, 5.0, -1.0}) {
    ASSERT_TRUE(trace_value_at(record.get(), record->traces, x, &v));
    EXPECT_TRUE(std::isfinite(v)) << x;
  }
  ASSERT_TRUE(trace_value_at(record.get(), record->traces, 1.5, &v));
  EXPECT_DOUBLE_EQ(v, 15.0);
}

TEST_F(LaidOut, CursorsFollowTheirTraceWithAndWithoutSnapping) {
  Plot("out sq");
  graph_trace* sq = record->traces->next;
  // Without snapping: the data x of the pixel column, y on the curve there.
  int32_t px = record->left_margin + record->viewport_width / 2;
  double x = 0, y = 0, s = 0;
  const int32_t py = track_cursor(record.get(), sq, &px, 0, &x, &y, &s, false);
  double xp = 0;
  pixel_to_data(record.get(), px, 0, &xp, nullptr);
  EXPECT_DOUBLE_EQ(x, xp);
  EXPECT_NEAR(y, x * x, 1e-4);  // chord of t^2 over one 0.01 step
  EXPECT_NEAR(s, x, 1e-12);     // the scale value is time itself
  double ignored = 0, ypix = 0;
  pixel_to_data(record.get(), px, py, &ignored, &ypix);
  EXPECT_NEAR(ypix, y, 1.5 / record->y_scale);  // the returned pixel lies on the curve

  // Snapping keeps the data x and moves the pixel onto the trace.
  x = 0.333;
  px = 0;
  const int32_t sy = track_cursor(record.get(), sq, &px, 0, &x, &y, &s, true);
  EXPECT_DOUBLE_EQ(x, 0.333);
  EXPECT_NEAR(y, 0.33 * 0.33 * 0.7 + 0.34 * 0.34 * 0.3, 1e-12);
  int32_t ex = 0, ey = 0;
  data_to_pixel(record.get(), &ex, &ey, 0.333, y);
  EXPECT_EQ(px, ex);
  EXPECT_EQ(sy, ey);
  // Outside the scale the pixel y comes back unchanged.
  x = 7.0;
  EXPECT_EQ(track_cursor(record.get(), sq, &px, 123, &x, &y, &s, true), 123);
}

TEST_F(LaidOut, ZoomPushesLimitsAndUnzoomRestoresThem) {
  Plot("out");
  const double xmin0 = record->xmin, xmax0 = record->xmax, ymin0 = record->ymin, ymax0 = record->ymax;
  // The rectangle's corners become limits by the layout's own scale.
  const int32_t x1 = record->left_margin + 100, x2 = record->left_margin + 200;
  const int32_t y1 = record->bottom_margin + 50, y2 = record->bottom_margin + 150;
  const double xo = record->left_margin - record->x_scale * record->x_lo + 0.5;
  const double want_xmin = (x1 - xo) / record->x_scale, want_xmax = (x2 - xo) / record->x_scale;
  ASSERT_TRUE(zoom_graph(record.get(), x2, y2, x1, y1));  // corners in either order
  ASSERT_NE(record->zoom_stack, nullptr);
  EXPECT_DOUBLE_EQ(record->zoom_stack->xmin, xmin0);
  EXPECT_LE(record->x_lo, want_xmin + 1e-12);
  EXPECT_GE(record->x_hi, want_xmax - 1e-12);
  EXPECT_LT(record->x_hi - record->x_lo, (xmax0 - xmin0) / 2);

  for (int i = 0; i < 2; i++) {  // the central half, twice more
    const int32_t w = record->viewport_width / 4, h = record->viewport_height / 4;
    ASSERT_TRUE(zoom_graph(record.get(), record->left_margin + w, record->bottom_margin + h,
                           record->left_margin + 3 * w, record->bottom_margin + 3 * h));
  }
  EXPECT_TRUE(unzoom_graph(record.get(), true));
  EXPECT_EQ(record->zoom_stack, nullptr);
  EXPECT_DOUBLE_EQ(record->xmin, xmin0);
  EXPECT_DOUBLE_EQ(record->xmax, xmax0);
  EXPECT_DOUBLE_EQ(record->ymin, ymin0);
  EXPECT_DOUBLE_EQ(record->ymax, ymax0);
  EXPECT_FALSE(unzoom_graph(record.get(), false));
}

TEST_F(LaidOut, ZoomIntoTooFewPointsIsRefused) {
  Plot("out");
  const double xlo = record->x_lo, xhi = record->x_hi;
  // Two pixel columns hold at most 2 samples of 101 over 400-odd pixels.
  const int32_t x = record->left_margin + 10;
  EXPECT_FALSE(zoom_graph(record.get(), x, record->bottom_margin, x + 2, record->bottom_margin + 100));
  EXPECT_EQ(record->zoom_stack, nullptr);
  EXPECT_DOUBLE_EQ(record->x_lo, xlo);
  EXPECT_DOUBLE_EQ(record->x_hi, xhi);
  EXPECT_GE(record->traces->point_count, 4);
}

TEST_F(LaidOut, ZoomOnALogarithmicAxisGivesDataUnits) {
  std::vector<double> f, mag;
  for (int i = 0; i <= 40; i++) f.push_back(std::pow(10.0, i / 10.0)), mag.push_back(std::pow(10.0, i / 10.0));
  DataPlot* ac = make_plot("AC", "frequency", f);
  add_real(ac, "g", mag);
  currentPlot = ac;
  record->y_axis.log = 1;
  record->x_axis.log = 1;
  record->flags |= GRAPH_EXPLICIT_GRID;
  record->grid_kind = GRID_LINEAR;
  Plot("g");
  ASSERT_EQ(record->y_axis.log, 1);
  const int32_t y1 = record->bottom_margin + record->viewport_height / 4;
  const int32_t y2 = record->bottom_margin + 3 * record->viewport_height / 4;
  const double yo = record->bottom_margin - record->y_scale * record->y_lo + 0.5;
  const double want_lo = std::pow(10.0, (y1 - yo) / record->y_scale);
  const double want_hi = std::pow(10.0, (y2 - yo) / record->y_scale);
  ASSERT_TRUE(zoom_graph(record.get(), record->left_margin, y1, record->left_margin + record->viewport_width, y2));
  EXPECT_GT(want_lo, 1.0);  // a value, not a decade exponent
  EXPECT_LE(std::pow(10.0, record->y_lo), want_lo * (1 + 1e-9));
  EXPECT_GE(std::pow(10.0, record->y_hi), want_hi * (1 - 1e-9));
}

}  // namespace
