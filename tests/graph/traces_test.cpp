// Trace layout and drawing: column thinning, the fallbacks, swept curves,
// digital buses, legend entries, and the drawing context's pens.
#include <map>
#include <set>

#include "graph_fixture.h"

using namespace graph_test;

namespace {

// Plots small hand-made vectors through a fixture-owned graph record, then checks the pixel points
// that layout stores on each trace and the operations that drawing records. A typical test builds
// a plot, makes it currentPlot, sets axis limits on the record if needed, and calls Plot, which
// evaluates names against that plot. Only then are record->traces valid to read. Drawing calls run
// inside Record, and Ops or Texts return what they produced. The pen, polyline and text width
// tests skip plotting and call the device functions directly.
class Traces : public GraphFixture {
 protected:
  // Captures stderr around the call so that a failed assertion can print the plotter's own
  // message. The capture must end before returning, on failure too, or the next one could not
  // start.
  bool Plot(const char* y, const char* x = nullptr) {
    testing::internal::CaptureStderr();
    const bool ok = plot_expressions(record.get(), y, x);
    err = testing::internal::GetCapturedStderr();
    return ok;
  }
  std::string err;
};

TEST_F(Traces, ThinningKeepsAtMostFourPointsPerColumnWithTheExtremes) {
  const int n = 100000;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; i++) {
    x[i] = i / double(n - 1);
    // Forty half-turns of a sine plus repeatable noise from 0 to 0.4995, so a column's extremes
    // can fall on any of its roughly 200 samples. The largest product, 99999 * 7919, still fits an
    // int.
    y[i] = std::sin(40 * M_PI * x[i]) + ((i * 7919) % 1000) / 2000.0;
  }
  DataPlot* p = make_plot("TRAN", "time", x);
  add_real(p, "noisy", y);
  currentPlot = p;
  NewRecord(570, 400);  // 8-character margin of 48 px, plot area of 500 px
  ASSERT_TRUE(Plot("noisy")) << err;
  ASSERT_EQ(record->viewport_width, 500);
  graph_trace* t = record->traces;
  // A 500-pixel area has 501 columns counting both edges, so 100000 samples must shrink to 2004
  // points or fewer.
  EXPECT_LE(t->point_count, 4 * 501);
  // Every column's highest and lowest sample, mapped as the layout maps them.
  const double xo = record->left_margin - record->x_lo * record->x_scale + 0.5;
  // The added 0.5 makes the later truncation round to the nearest pixel; x_lo itself lands exactly
  // on left_margin.
  const double yo = record->bottom_margin - record->y_lo * record->y_scale + 0.5;
  std::map<int, std::pair<int, int>> extremes;
  for (int i = 0; i < n; i++) {
    const int px = static_cast<int>(std::trunc(x[i] * record->x_scale + xo));
    const int py = static_cast<int>(std::trunc(y[i] * record->y_scale + yo));
    // A column's first sample seeds both the maximum and the minimum, so no sentinel values are
    // needed.
    auto [it, fresh] = extremes.try_emplace(px, py, py);
    it->second.first = std::max(it->second.first, py);
    it->second.second = std::min(it->second.second, py);
  }
  std::map<int, std::set<int>> kept;
  for (int32_t i = 0; i < t->point_count; i++) kept[t->points[i].x].insert(t->points[i].y);
  // Counted apart from the sets in kept, which merge points of equal y and would hide a fifth
  // point in a column.
  std::map<int, int> per_column;
  for (int32_t i = 0; i < t->point_count; i++) per_column[t->points[i].x]++;
  for (auto [column, count] : per_column) EXPECT_LE(count, 4) << column;
  for (auto& [column, hl] : extremes) {
    EXPECT_TRUE(kept[column].count(hl.first)) << column;
    EXPECT_TRUE(kept[column].count(hl.second)) << column;
  }
  // Each point's sample index names a sample of that pixel.
  for (int32_t i = 0; i < t->point_count; i++) {
    const int k = t->sample_index[i];
    EXPECT_EQ(static_cast<int>(std::trunc(x[k] * record->x_scale + xo)), t->points[i].x);
  }
}

TEST_F(Traces, SamplesBesideThePlotAreaFallBackToTwoPoints) {
  DataPlot* p = make_plot("TRAN", "time", {0, 0.1, 0.2, 0.3});
  add_real(p, "v", {1, 2, 3, 4});
  currentPlot = p;
  record->flags |= GRAPH_USER_X;
  // The data ends at 0.3, so with an axis from 10 to 20 every sample lies left of the plot area.
  record->xmin = 10;
  record->xmax = 20;
  ASSERT_TRUE(Plot("v")) << err;
  graph_trace* t = record->traces;
  ASSERT_EQ(t->point_count, 2);
  EXPECT_EQ(t->points[0].x, t->points[1].x);
  // Samples 0 and 1 hold 1 and 2, yet both points share one position; the pair still names two
  // different samples.
  EXPECT_EQ(t->points[0].y, t->points[1].y);
  EXPECT_LT(t->points[0].x, record->left_margin);
  EXPECT_EQ(t->sample_index[0], 0);
  EXPECT_EQ(t->sample_index[1], 1);
}

TEST_F(Traces, AZeroOnALogarithmicAxisLiesAtTheDeviceLimit) {
  DataPlot* p = make_plot("AC", "frequency", {0, 10, 100, 1000});
  add_real(p, "g", {1, 2, 3, 4});
  currentPlot = p;
  record->flags |= GRAPH_USER_X | GRAPH_EXPLICIT_GRID;
  // The limits are positive, so their logarithms are finite (0 and 3), and only the first sample,
  // x = 0, has none.
  record->xmin = 1;
  record->xmax = 1000;
  record->x_axis.log = 1;
  ASSERT_TRUE(Plot("g")) << err;
  EXPECT_EQ(record->traces->points[0].x, -32768);
}

TEST_F(Traces, SweptDataLiftsThePenBetweenSweeps) {
  // The step from 1 back to 0 marks the start of the second sweep.
  DataPlot* p = make_plot("DC", "v1", {0, 0.5, 1, 0, 0.5, 1});
  add_real(p, "i", {0, 1, 2, 3, 4, 5});
  currentPlot = p;
  ASSERT_TRUE(Plot("i")) << err;
  // Drawing the trace alone keeps grid and axis lines out of the polyline count.
  Record([&] { draw_trace(record.get(), record->traces); });
  auto lines = Ops(yaaf::XGDrawOp::kPolyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->points.size(), 3u);
  EXPECT_EQ(lines[1]->points.size(), 3u);
  EXPECT_EQ(lines[1]->points[0].h, record->left_margin);
}

TEST_F(Traces, PolylineLiftsOnlyBackwardSteps) {
  record->window_height = 100;
  // A graph_point lists y before x: {1, 5} is x 5, y 1, drawn at h 5, v 100 - 1 = 99 because
  // device v grows downward. The x values run 0, 5, 10, 3, 8, 8, so only 10 to 3 lifts the pen.
  const graph_point pts[] = {{0, 0}, {1, 5}, {2, 10}, {3, 3}, {4, 8}, {5, 8}};
  Record([&] { gdev_polyline(record.get(), 6, pts, true); });
  auto lines = Ops(yaaf::XGDrawOp::kPolyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->points, (std::vector<yaaf::XGPoint>{{0, 100}, {5, 99}, {10, 98}}));
  // The step without x change is drawn.
  EXPECT_EQ(lines[1]->points, (std::vector<yaaf::XGPoint>{{3, 97}, {8, 96}, {8, 95}}));
  rec->Clear();
  // A single point has no segment, so nothing may be recorded.
  Record([&] { gdev_polyline(record.get(), 1, pts, false); });
  EXPECT_TRUE(rec->Ops().empty());
}

TEST_F(Traces, DigitalBusesToggleAndCross) {
  DataPlot* p = make_plot("TRAN", "time", {0, 1, 2, 3, 4, 5, 6});
  DataVector* clock = add_real(p, "clk", {0, 0, 1, 1, 0, 0, 1});
  clock->vector_flags |= VF_DEC;
  DataVector* bus = add_real(p, "bus", {3, 3, 3, 5, 5, 5, 9});
  bus->vector_flags |= VF_DEC;
  currentPlot = p;
  ASSERT_TRUE(Plot("clk bus")) << err;
  graph_trace* t = record->traces;
  const int32_t lower = static_cast<int32_t>(t->strip_offset);
  const int32_t upper = lower + t->bus_height;
  EXPECT_EQ(t->bus_height, 16);
  // The first strip hangs from the top of the plot area, its upper level 2 pixels below the edge.
  EXPECT_EQ(lower, record->bottom_margin + record->viewport_height - 16 - 2);
  // A 0/1 signal: both lines together, 5-pixel slopes between the levels.
  bool slope_up = false;
  for (int32_t i = 0; i < t->point_count; i++) {
    EXPECT_EQ(t->points[i].y, t->points2[i].y);
    EXPECT_TRUE(t->points[i].y == lower || t->points[i].y == upper);
    if (i > 0 && t->points[i].x - t->points[i - 1].x == 5 && t->points[i - 1].y == lower && t->points[i].y == upper)
      slope_up = true;
  }
  EXPECT_TRUE(slope_up);
  // The bus: 3 and 5 put one line on each level, exchanged at the change.
  graph_trace* b = t->next;
  ASSERT_GE(b->point_count, 3);
  EXPECT_NE(b->points[0].y, b->points2[0].y);
  bool crossed = false;
  // A crossing is a point that moves to the level the other line held just before.
  for (int32_t i = 1; i < b->point_count; i++)
    if (b->points[i].y == b->points2[i - 1].y && b->points[i].y != b->points[i - 1].y) crossed = true;
  EXPECT_TRUE(crossed);
  std::vector<std::string> labels;
  for (graph_label* l = b->labels; l; l = l->next) labels.push_back(l->text);
  // The value 9 begins at the last sample, so only the labels for 3 and 5 are required.
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "3");
  EXPECT_EQ(labels[1], "5");
  Record([&] { redraw_graph(record.get()); });
  EXPECT_FALSE(Ops(yaaf::XGDrawOp::kPolyline).empty());
}

TEST_F(Traces, LegendEntriesInTwoColumnsAndPointMode) {
  std::vector<double> x = {0, 1, 2};
  DataPlot* p = make_plot("TRAN", "time", x);
  add_real(p, "a", {0, 1, 2});
  currentPlot = p;
  ASSERT_TRUE(Plot("a a a a a a a a a")) << err;
  int32_t i = 0;
  const int32_t left = record->left_margin;
  const int32_t second = std::max(left + record->legend_width + 18, left + record->viewport_width / 2);
  // Drawing comes before the box checks because painting the legend is what fills in legend_box.
  Record([&] { redraw_graph(record.get()); });
  for (graph_trace* t = record->traces; t; t = t->next, i++) {
    const int32_t x0 = i % 2 == 0 ? record->left_margin : second;
    // Two entries share each 12-pixel row: i = 0 and 1 give y = 384, and i = 8 opens the fifth row
    // at 336.
    const int32_t y = 400 - 12 * ((i + 2) / 2) - 4;
    EXPECT_EQ(t->legend_box[0], x0) << i;
    EXPECT_EQ(t->legend_box[1], y + 6 - 3) << i;
  }
  EXPECT_EQ(record->traces->next->next->next->next->next->next->next->next->legend_box[1], 400 - 12 * 5 - 4 + 3);

  NewRecord(600, 400);
  record->plot_style = PLOT_POINTS;
  ASSERT_TRUE(Plot("a")) << err;
  Record([&] { redraw_graph(record.get()); });
  std::vector<std::string> texts;
  for (const Text& t : Texts()) texts.push_back(t.text);
  auto at = std::find(texts.begin(), texts.end(), "x : ");
  ASSERT_NE(at, texts.end());
  EXPECT_EQ(*(at + 1), "a");
  // The match is on the whole text, so the legend's "x : " is not counted as a mark.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "x"), 3);  // one mark per sample
}

TEST_F(Traces, PensFollowTheSlotsAndIgnoreOthers) {
  canvas.fLineStyle[10] = 2;
  canvas.fColorIndex[2] = 4;   // red
  canvas.fColorIndex[3] = 16;  // outside the table
  Record([&] {
    gdev_set_color(record.get(), 2);
    gdev_set_linestyle(record.get(), 10);
    // Slot 3 holds 16, one past the last table row, so the red pen must survive this call and the
    // slot 10 call after it.
    gdev_set_color(record.get(), 3);
    gdev_set_color(record.get(), 10);
    gdev_set_linestyle(record.get(), 11);
    gdev_set_linestyle(record.get(), -1);
    gdev_line(record.get(), 0, 0, 10, 10);
    // An arc shorter than a degree is not a whole circle.
    gdev_arc(record.get(), 50, 50, 20, 0.1, 0.1 + 0.001);
    gdev_arc(record.get(), 50, 50, 20, 0, 2 * M_PI);
  });
  auto lines = Ops(yaaf::XGDrawOp::kPolyline);
  ASSERT_EQ(lines.size(), 1u);
  // Red sits in the lowest byte of a pen colour.
  EXPECT_EQ(lines[0]->pen.color, 0x0000FFu);
  EXPECT_EQ(lines[0]->pen.pattern, yaaf::XGPenPattern::kDash);
  EXPECT_EQ(lines[0]->pen.width, gLineStylePrefs[10].width);
  auto arcs = Ops(yaaf::XGDrawOp::kArc);
  // The first arc spans 0.001 radian, about 0.06 degree, and must leave no operation; only the
  // full turn is recorded.
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0]->spanDeg, 360);
  EXPECT_STREQ(gColorTable.rows[14].name, "Pink");
  EXPECT_EQ(gColorTable.count, 16);
}

TEST_F(Traces, TextWidthIsMeasuredWithoutADrawingContext) {
  const int32_t w = gdev_text_width(record.get(), "V(out)");
  EXPECT_GT(w, 0);
  int32_t during = 0;
  Record([&] { during = gdev_text_width(record.get(), "V(out)"); });
  // Layout measures text before any drawing starts, so both widths must agree or labels would not
  // fit the room reserved for them.
  EXPECT_EQ(w, during);
}

TEST_F(Traces, LayoutReportsRunningOutOfMemory) {
  DataPlot* p = make_plot("TRAN", "time", {0, 1, 2, 3});
  add_real(p, "v", {1, 2, 3, 4});
  currentPlot = p;
  ASSERT_TRUE(Plot("v")) << err;
  // Zero makes the next counted allocation fail. The countdown is switched off again before the
  // checks, since rescale_viewport has to allocate.
  set_allocation_failure_countdown(0);
  const bool ok = layout_traces(record.get());
  set_allocation_failure_countdown(-1);
  EXPECT_FALSE(ok);
  // The four points of the earlier plot must not linger after a failed layout; a later rescale
  // builds them again.
  EXPECT_EQ(record->traces->point_count, 0);
  EXPECT_TRUE(rescale_viewport(record.get()));
  EXPECT_EQ(record->traces->point_count, 4);
}

}  // namespace
