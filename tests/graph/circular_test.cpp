// Polar grid, Smith chart and stacked strips, and every grid kind rendered to
// PNG, SVG and the recording device.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "graph_fixture.h"

using namespace graph_test;

namespace {

// Tests set up a record, call Plot to lay out its axes and traces, then draw inside Record and
// read the operations back. TextStrings and Ops look at the latest recording, so a Record call has
// to come first.
class Circular : public GraphFixture {
 protected:
  // Captures both streams around the call so that tests can compare the exact messages. Each call
  // replaces out and err, and both captures end before the result is returned.
  bool Plot(const char* y, const char* x = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = plot_expressions(record.get(), y, x);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return ok;
  }
  // The scale is 1, 2, ... up to the number of samples. Making the plot current is what lets a
  // later Plot("z") find the vector by its bare name.
  DataPlot* ComplexPlot(const std::vector<std::complex<double>>& z) {
    std::vector<double> f;
    for (size_t i = 0; i < z.size(); i++) f.push_back(i + 1.0);
    DataPlot* p = make_plot("AC", "frequency", f);
    add_complex(p, "z", z);
    currentPlot = p;
    return p;
  }
  std::vector<std::string> TextStrings() const {
    std::vector<std::string> t;
    for (const Text& x : Texts()) t.push_back(x.text);
    return t;
  }
  std::string out, err;
};

TEST_F(Circular, PolarRingsAndTwentyFourSpokes) {
  // The magnitudes are 3.7, about 2.24 and 3, so the outer ring has to be the next whole unit, 4,
  // with a power of 0.
  ComplexPlot({{3.7, 0}, {-2, -1}, {0, 3}});
  record->grid_kind = GRID_POLAR;
  ASSERT_TRUE(Plot("z")) << err;
  EXPECT_EQ(record->x_axis.power, 0);
  EXPECT_EQ(record->x_axis.lo_multiple, 0);
  EXPECT_EQ(record->x_axis.hi_multiple, 4);
  // Draws the grid without the traces, so the arcs and lines counted below belong to the grid
  // alone.
  Record([&] { drawpolargrid(record.get()); });
  // Outer circle, then rings 1..4 (ring 0 has no radius).
  auto arcs = Ops(yaaf::XGDrawOp::kArc);
  // An ASSERT, because the lines below index arcs[0] to arcs[4].
  ASSERT_EQ(arcs.size(), 5u);
  const double scale = record->x_scale;
  for (int i = 1; i <= 4; i++) EXPECT_EQ(arcs[i]->radius, static_cast<int32_t>(i * scale));
  EXPECT_EQ(arcs[0]->radius, arcs[4]->radius);
  const auto texts = TextStrings();
  for (const char* ring : {"1", "2", "3", "4"}) EXPECT_NE(std::find(texts.begin(), texts.end(), ring), texts.end());
  // 24 spokes from the centre, labelled every 15 degrees with a raised "o".
  int spokes = 0;
  // The record keeps y upwards from the bottom while the device counts downwards, so the centre is
  // flipped within the 400-pixel window.
  const yaaf::XGPoint centre{record->x_axis.centre, 400 - record->y_axis.centre};
  // A spoke is recognised as a polyline whose first point is the centre; each match adds 1 to the
  // count.
  for (auto* op : Ops(yaaf::XGDrawOp::kPolyline)) spokes += op->points[0] == centre;
  EXPECT_EQ(spokes, 24);
  for (const char* angle : {"0", "15", "90", "345"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), angle), texts.end()) << angle;
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "o"), 24);

  // The preference is read when drawing, so the plotted record is simply drawn again. The 15
  // degree label becomes pi / 12 = 0.262. SetUp resets preferences, so the change does not reach
  // the next test.
  ASSERT_TRUE(set_int_pref("Degrees", 0));
  Record([&] { drawpolargrid(record.get()); });
  const auto radians = TextStrings();
  EXPECT_NE(std::find(radians.begin(), radians.end(), "0.262"), radians.end());
  EXPECT_EQ(std::count(radians.begin(), radians.end(), "o"), 0);
}

TEST_F(Circular, PolarQuadrantFarFromTheOriginHasTwelveSpokes) {
  ComplexPlot({{5, 5}, {6, 6.5}});
  record->grid_kind = GRID_POLAR;
  // The limits and their flags go in before Plot. The 4..7 window lies wholly in the first
  // quadrant, so the rings start at 4 instead of 0 and half the spokes are enough.
  record->flags |= GRAPH_USER_X | GRAPH_USER_Y;
  record->xmin = record->ymin = 4;
  record->xmax = record->ymax = 7;
  ASSERT_TRUE(Plot("z")) << err;
  EXPECT_EQ(record->x_axis.lo_multiple, 4);
  EXPECT_EQ(record->x_axis.hi_multiple, 7);
  Record([&] { drawpolargrid(record.get()); });
  int spokes = 0;
  const yaaf::XGPoint centre{record->x_axis.centre, 400 - record->y_axis.centre};
  for (auto* op : Ops(yaaf::XGDrawOp::kPolyline)) spokes += op->points[0] == centre;
  EXPECT_EQ(spokes, 12);
}

TEST_F(Circular, PolarZeroRadiusIsRefused) {
  NewRecord(600, 400);
  record->grid_kind = GRID_POLAR;
  // Calls polargrid directly with all four limits at zero, which leaves no extent to derive a
  // radius from.
  record->xmin = record->xmax = record->ymin = record->ymax = 0;
  testing::internal::CaptureStderr();
  polargrid(record.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 0 radius in polargrid\n");
}

TEST_F(Circular, SmithChartWarnsOnlyForUserLimitsBeyondTheUnitCircle) {
  // The magnitudes are about 0.36, 0.51 and 0.92, all inside the unit circle, so nothing is
  // printed and the range is -1..1.
  ComplexPlot({{0.2, 0.3}, {-0.5, 0.1}, {0.9, -0.2}});
  record->grid_kind = GRID_SMITH;
  ASSERT_TRUE(Plot("z")) << err;
  EXPECT_EQ(out, "");
  EXPECT_DOUBLE_EQ(record->x_lo, -1);
  EXPECT_DOUBLE_EQ(record->x_hi, 1);
  Record([&] { redraw_graph(record.get()); });
  const auto texts = TextStrings();
  for (const char* t : {"e0", "0", "180"}) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  // Chart circle and the constant-resistance and -reactance arcs.
  auto arcs = Ops(yaaf::XGDrawOp::kArc);
  EXPECT_GT(arcs.size(), 6u);
  bool chart = false;
  // Looks for a full circle of the chart's radius anywhere in the list, so the test does not
  // depend on the drawing order.
  for (auto* a : arcs) chart = chart || (a->radius == record->x_axis.radius_pixels && a->spanDeg == 360);
  EXPECT_TRUE(chart);
  // Trace colours start at slot 4 on a Smith chart.
  EXPECT_EQ(trace_colour_slot(record->traces->vector), 4);

  // The same data on a new record: only the limits of -2..2 differ, so they are what causes the
  // warning. It goes to stdout, and the plot still succeeds.
  NewRecord(600, 400);
  record->grid_kind = GRID_SMITH;
  record->flags |= GRAPH_USER_X | GRAPH_USER_Y;
  record->xmin = record->ymin = -2;
  record->xmax = record->ymax = 2;
  ASSERT_TRUE(Plot("z")) << err;
  EXPECT_EQ(out, "\nwarning: exceeding range for smith chart\nplease normalize your data to -1 < r < +1\n");
}

// The arguments are the start and end angle in radians, the arc's centre and radius, then the
// chart's centre and radius. A result of -1 means that nothing was drawn.
TEST_F(Circular, ClippedArcsDrawOnlyInsideTheChart) {
  Record([&] {
    // Wholly inside: drawn as asked.
    EXPECT_NEAR(drawclippedarc(record.get(), 0, M_PI, 100, 100, 10, 100, 100, 50, 0), M_PI, 1e-12);
    // Disjoint, zero radius, zero chart radius, start equal to end: nothing.
    EXPECT_EQ(drawclippedarc(record.get(), 0, 2 * M_PI, 300, 100, 10, 100, 100, 50, 0), -1);
    EXPECT_EQ(drawclippedarc(record.get(), 0, 2 * M_PI, 100, 100, 0, 100, 100, 50, 0), -1);
    EXPECT_EQ(drawclippedarc(record.get(), 0, 2 * M_PI, 100, 100, 10, 100, 100, 0, 0), -1);
    EXPECT_EQ(drawclippedarc(record.get(), 1, 1, 100, 100, 10, 100, 100, 50, 0), -1);
    // A circle of radius 50 centred on the chart's rim: the inside part is
    // the third of it facing the chart centre (2 * acos(1/2) = 120 degrees).
    EXPECT_NEAR(drawclippedarc(record.get(), 0, 2 * M_PI, 150, 100, 50, 100, 100, 50, 0), 2 * M_PI / 3, 1e-9);
  });
  auto arcs = Ops(yaaf::XGDrawOp::kArc);
  // Of the six calls, the first and the last draw; the four that return -1 must leave no arc
  // behind.
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0]->spanDeg, 180);
  // From 120 to 240 degrees, each end truncated to whole degrees.
  EXPECT_NEAR(arcs[1]->startDeg, 120, 1);
  // The chart centre lies at 180 degrees as seen from the arc's centre, and the visible part
  // reaches 60 degrees to either side of it.
  EXPECT_NEAR(arcs[1]->spanDeg, 120, 1);
}

TEST_F(Circular, StackedStripsTopDownWithOwnOrCommonScales) {
  DataPlot* p = make_plot("TRAN", "time", {0, 1, 2, 3});
  add_real(p, "a", {0, 1, 2, 3})->vector_units = units("V");
  add_real(p, "b", {5, 5, 5, 5})->vector_units = units("V");
  add_real(p, "c", {0.2, 0.4, 0.6, 0.8})->vector_units = units("V");
  currentPlot = p;
  NewRecord(600, 300);
  record->grid_kind = GRID_STACKED;
  record->flags |= GRAPH_USER_Y | GRAPH_EXPLICIT_GRID;
  record->ymin = 0;
  record->ymax = 1;
  ASSERT_TRUE(Plot("a b c")) << err;
  // Here h = 236 / 3 = 78 after integer division, so the three strips take 234 pixels and the
  // remaining two stay unused.
  const int32_t h = (300 - 48 - 12 - 4) / 3;
  EXPECT_EQ(record->y_axis.strip_height, h);
  EXPECT_EQ(record->viewport_height, 3 * h);
  // Traces are linked in the order of the expressions, so a, b and c can be reached by following
  // next.
  graph_trace* a = record->traces;
  graph_trace* b = a->next;
  graph_trace* c = b->next;
  EXPECT_EQ(a->strip_base, 2 * h);  // first trace in the top strip
  EXPECT_EQ(b->strip_base, h);
  EXPECT_EQ(c->strip_base, 0);
  // "a" exceeds the user's limits: its own scale over 0..3.
  EXPECT_FALSE(a->trace_flags & TRACE_COMMON_SCALE);
  // (78 - 6) / 3 = 24 pixels per volt. The first sample is 0, so it sits at the foot of the strip:
  // 156 + 1 + 48 = 205.
  EXPECT_DOUBLE_EQ(a->strip_scale, (h - 6) / 3.0);
  EXPECT_EQ(a->points[0].y, 2 * h + 1 + 48);
  // A constant: one pixel higher than a ranging trace, one unit per strip height.
  EXPECT_DOUBLE_EQ(b->strip_scale, h - 6);
  EXPECT_EQ(b->points[0].y, h + 2 + 48);
  // Within the user's 0..1 V: the common scale.
  EXPECT_TRUE(c->trace_flags & TRACE_COMMON_SCALE);
  // The 72 usable pixels cover the user's whole 0..1 V range, not just the 0.2..0.8 V that the
  // trace spans.
  EXPECT_DOUBLE_EQ(c->strip_scale, h - 6);
  Record([&] { redraw_graph(record.get()); });
  const auto texts = TextStrings();
  bool note = false;
  // rfind with position 0 is a prefix test; the scales listed after the prefix are not compared.
  for (const std::string& t : texts) note = note || t.rfind("Unlabelled Y scales are: ", 0) == 0;
  EXPECT_TRUE(note);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "a"), texts.end());
}

TEST_F(Circular, StripHeightOfZeroDrawsNothingBroken) {
  DataPlot* p = make_plot("TRAN", "time", {0, 1});
  add_real(p, "a", {0, 1});
  currentPlot = p;
  NewRecord(600, 60);  // no room for a strip
  record->grid_kind = GRID_STACKED;
  ASSERT_TRUE(Plot("a")) << err;
  // By the sum used in the test above, 60 - 48 - 12 - 4 is -4; the height must come out as 0, not
  // negative, and drawing must still keep its coordinates in range.
  EXPECT_EQ(record->y_axis.strip_height, 0);
  Record([&] { redraw_graph(record.get()); });
  ExpectSaneCoordinates();
}

// Every grid kind over a transient and an AC result, drawn into PNG and SVG
// pictures and the recording device, and onto an image as a coarse check.
TEST_F(Circular, EveryGridKindRendersToPngSvgAndRecording) {
  std::vector<double> time, sine, freq, bus;
  std::vector<std::complex<double>> h;
  for (int i = 0; i <= 200; i++) {
    // 201 samples 5 us apart span 1 ms, one period of the 1 kHz sine. The bus steps up every 20
    // samples, from 0 to 10.
    time.push_back(i * 5e-6);
    sine.push_back(std::sin(2 * M_PI * 1e3 * i * 5e-6));
    bus.push_back((i / 20) % 16);
  }
  for (int i = 0; i <= 80; i++) {
    // 20 points per decade from 1 Hz to 10 kHz, so a logarithmic axis never meets zero. The low
    // pass has its corner at 100 Hz, where h = 0.5 - 0.5i.
    const double f = std::pow(10.0, i / 20.0);
    freq.push_back(f);
    h.push_back(1.0 / std::complex<double>(1.0, f / 1e2));
  }
  DataPlot* tran = make_plot("TRAN", "time", time);
  add_real(tran, "out", sine)->vector_units = units("V");
  add_real(tran, "bus", bus)->vector_flags |= VF_HEX;
  DataPlot* ac = make_plot("AC", "frequency", freq);
  ac->plot_scale->grid_type = 1;
  ac->plot_scale->vector_units = units("Hz");
  add_complex(ac, "h", h);

  struct Kind {
    const char* name;
    DataPlot* plot;
    const char* y;
    int32_t grid;
    int xlog, ylog;
  };
  // The 0.01 added in the ylog case keeps the squared sine above zero, as a logarithmic axis
  // needs.
  const Kind kinds[] = {
      {"linear", tran, "out bus", GRID_LINEAR, 0, 0},  {"loglog", ac, "mag(h)", GRID_LINEAR, 1, 1},
      {"xlog", ac, "db(h)", GRID_LINEAR, 1, 0},         {"ylog", tran, "out * out + 0.01", GRID_LINEAR, 0, 1},
      {"polar", ac, "h", GRID_POLAR, 0, 0},             {"smith", ac, "h", GRID_SMITH, 0, 0},
      {"stacked", tran, "out bus out * 2", GRID_STACKED, 0, 0},
  };
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ohmrix_graph_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    NewRecord(600, 400);
    record->grid_kind = k.grid;
    record->flags |= GRAPH_EXPLICIT_GRID;
    record->x_axis.log = k.xlog;
    record->y_axis.log = k.ylog;
    currentPlot = k.plot;
    ASSERT_TRUE(Plot(k.y)) << err;
    Record([&] { redraw_graph(record.get()); });
    EXPECT_GT(rec->Ops().size(), 20u);
    ExpectSaneCoordinates();

    yaaf::XGPicture picture(600, 400, k.name);
    {
      // The picture is drawn from the record already plotted, without plotting again. fDraw is
      // cleared before draw goes out of scope, so the canvas keeps no dangling pointer.
      TGraphDraw draw(picture.Device());
      draw.SetFont(canvas.fFont);
      canvas.fDraw = &draw;
      redraw_graph(record.get());
      canvas.fDraw = nullptr;
    }
    const std::string base = (dir / k.name).string();
    ASSERT_TRUE(picture.WriteSVG(base + ".svg"));
    ASSERT_TRUE(picture.WritePNG(base + ".png"));
    EXPECT_GT(std::filesystem::file_size(base + ".png"), 1000u);
    std::ifstream svg(base + ".svg");
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<svg"), std::string::npos);

    yaaf::XGImage image(600, 400);
    {
      TGraphDraw draw(image.Device());
      draw.SetFont(canvas.fFont);
      canvas.fDraw = &draw;
      redraw_graph(record.get());
      canvas.fDraw = nullptr;
    }
    // Samples every second pixel both ways, 60000 in all, and counts those that are not white.
    int inked = 0;
    for (int y = 0; y < 400; y += 2)
      for (int x = 0; x < 600; x += 2) inked += image.GetPixel(x, y) != 0xFFFFFF;
    EXPECT_GT(inked, 200);
  }
  // Setting the variable to any value, even an empty one, keeps the pictures for viewing.
  if (!getenv("OHMRIX_KEEP_GRAPHS")) std::filesystem::remove_all(dir);
}

}  // namespace
