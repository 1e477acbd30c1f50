// Evaluating graph expressions into a record: pairing with X, limits, error
// messages, slot counters, pole-zero plots, and that the result plot's own
// vectors are never written.
#include <gmock/gmock.h>

#include "graph_fixture.h"

using namespace graph_test;
using testing::HasSubstr;

namespace {

// Evaluates expression strings against currentPlot into a graph record and checks the traces,
// limits, labels and slots that result. The fixture supplies a transient plot (a 1 kHz sine and a
// constant over 1 ms) and an AC plot of a low pass with its corner at 1 kHz. A test chooses its
// plot by setting currentPlot before it calls Plot(), which leaves the printed text in out and err
// for the checks. The trace list belongs to the record, so pointers taken from it end with
// free_graph_contents.
class PlotExpressions : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    // The local out hides the fixture's string of the same name, which Plot() fills later.
    std::vector<double> time, out, in;
    for (int i = 0; i <= 100; i++) {
      time.push_back(i * 1e-5);
      out.push_back(std::sin(2 * M_PI * 1e3 * i * 1e-5));
      in.push_back(0.5);
    }
    tran = make_plot("TRAN", "time", time);
    add_real(tran, "out", out);
    add_real(tran, "in", in);
    std::vector<double> freq;
    std::vector<std::complex<double>> vout;
    // Ten points a decade: i = 0 gives 1 Hz, i = 30 gives 1 kHz, where vout is 1 / (1 + j), and i
    // = 60 gives 1 MHz.
    for (int i = 0; i <= 60; i++) {
      const double f = std::pow(10.0, i / 10.0);
      freq.push_back(f);
      vout.push_back(1.0 / std::complex<double>(1.0, f / 1e3));
    }
    ac = make_plot("AC", "frequency", freq);
    ac->plot_scale->grid_type = 1;
    add_complex(ac, "vout", vout);
    currentPlot = tran;
  }

  // plot_expressions with both streams captured.
  bool Plot(const char* y, const char* x = nullptr) {
    // Googletest allows one capture of a stream at a time, so both are collected before returning,
    // whether or not the plot succeeded.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = plot_expressions(record.get(), y, x);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return ok;
  }

  // Lists the traces in the record's order, which the tests below rely on to match the order of
  // the expressions.
  std::vector<graph_trace*> Traces() const {
    std::vector<graph_trace*> t;
    for (graph_trace* p = record->traces; p; p = p->next) t.push_back(p);
    return t;
  }

  DataPlot* tran = nullptr;
  DataPlot* ac = nullptr;
  std::string out, err;
};

TEST_F(PlotExpressions, TransientTracesTakeTheirPlotsScale) {
  ASSERT_TRUE(Plot("out in")) << err;
  auto t = Traces();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_STREQ(t[0]->vector->vector_name, "out");
  EXPECT_EQ(t[0]->scale->sample_count, 101);
  // The second trace of the same plot borrows the first one's scale copy.
  EXPECT_EQ(t[1]->scale, t[0]->scale);
  // The traces hold a copy, so freeing the graph does not take the result plot's time samples with
  // it.
  EXPECT_NE(t[0]->scale, tran->plot_scale);
  EXPECT_STREQ(record->x_label, "time");
  EXPECT_DOUBLE_EQ(record->xmin, 0);
  EXPECT_NEAR(record->xmax, 1e-3, 1e-15);
  // Samples 25 and 75 fall on the sine's peak and trough, at 0.25 ms and 0.75 ms, so the limits
  // come close to -1 and 1.
  EXPECT_NEAR(record->ymin, -1, 1e-3);
  EXPECT_NEAR(record->ymax, 1, 1e-3);
  EXPECT_EQ(record->x_axis.log, 0);
  EXPECT_TRUE(t[0]->vector->vector_flags & VF_GRAPH_SCALE);
  EXPECT_GT(t[0]->point_count, 1);
}

TEST_F(PlotExpressions, AnXExpressionBecomesTheScale) {
  // in is 0.5 throughout, so this X expression is 1 at every sample and its range has no width.
  ASSERT_TRUE(Plot("out", "in * 2")) << err;
  auto t = Traces();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_DOUBLE_EQ(record->xmin, 0.9);  // equal limits 1 and 1 spread by 10 %
  EXPECT_DOUBLE_EQ(record->xmax, 1.1);
  // The flag was set when the scale came from the trace's own plot; here the X expression supplied
  // it.
  EXPECT_FALSE(t[0]->vector->vector_flags & VF_GRAPH_SCALE);
}

TEST_F(PlotExpressions, ErrorsAreReportedAndNothingIsPlotted) {
  struct Case {
    const char* y;
    const char* x;
    bool log_x;
    const char* message;
  };
  // The second case pairs an AC vector of 61 samples with the transient plot's time of 101. The
  // third fails because time starts at 0, which has no logarithm.
  const Case cases[] = {
      {"out", "out in", false, "Error: Only one expression allowed for X-axis\n"},
      {"AC:vout", "time", false, "Error: No X vector for Y vector: "},
      {"out", nullptr, true, "Error: X values must be > 0 for log scale\n"},
      {"nosuch", nullptr, false, "Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    NewRecord(600, 400);
    record->x_axis.log = c.log_x;
    if (c.log_x) record->flags |= GRAPH_EXPLICIT_GRID;
    EXPECT_FALSE(Plot(c.y, c.x));
    EXPECT_THAT(err, HasSubstr(c.message));
    // The record is freed after a failed plot too, so the call must cope with whatever the failure
    // left in it.
    free_graph_contents(record.get());
  }
}

TEST_F(PlotExpressions, EqualLimitsAreSpread) {
  struct Case {
    double lo, hi, want_lo, want_hi;
  };
  // Equal limits move apart by 10 % of their size, and a negative pair must still end up in rising
  // order: -5 gives -5.5 and -4.5. Zero has no 10 % to take, so it becomes -1 to 1, and reversed
  // limits are swapped.
  const Case cases[] = {{5, 5, 4.5, 5.5}, {-5, -5, -5.5, -4.5}, {0, 0, -1, 1}, {3, 1, 1, 3}};
  for (const Case& c : cases) {
    double lo = c.lo, hi = c.hi;
    normalise_limits(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, c.want_lo);
    EXPECT_DOUBLE_EQ(hi, c.want_hi);
  }
}

TEST_F(PlotExpressions, AcPlotGetsALogarithmicXAxisAndUsesRealParts) {
  currentPlot = ac;
  ASSERT_TRUE(Plot("vout")) << err;
  EXPECT_EQ(record->x_axis.log, 1);
  EXPECT_DOUBLE_EQ(record->xmin, 1);
  EXPECT_DOUBLE_EQ(record->xmax, 1e6);
  // Real part of 1/(1 + jf/1k) runs from about 1 down to about 1e-6.
  EXPECT_NEAR(record->ymax, 1.0 / (1 + 1e-6), 1e-9);
  EXPECT_GT(record->ymin, 0);
  // The magnitude at 1 MHz is about 1e-3, a thousand times the real part, so this bound tells the
  // two apart.
  EXPECT_LT(record->ymin, 1e-5);
  EXPECT_EQ(record->x_axis.lo_decade, 0);
  EXPECT_EQ(record->x_axis.hi_decade, 6);
}

TEST_F(PlotExpressions, OnlyDigitalVectorsSpanZeroToTheirMaximum) {
  DataVector* bus = add_real(tran, "bus", std::vector<double>(101, 0.0));
  // The samples repeat 0 to 5, which makes 5 the expected upper limit.
  for (int i = 0; i < 101; i++) bus->real_data[i] = i % 6;
  bus->vector_flags |= VF_DEC;
  ASSERT_TRUE(Plot("bus")) << err;
  EXPECT_DOUBLE_EQ(record->ymin, 0);
  EXPECT_DOUBLE_EQ(record->ymax, 5);
  free_graph_contents(record.get());

  NewRecord(600, 400);
  DataVector* low = add_real(tran, "low", std::vector<double>(101, 0.0));
  low->vector_flags |= VF_HEX;
  ASSERT_TRUE(Plot("low")) << err;
  EXPECT_DOUBLE_EQ(record->ymax, 1);  // the digital maximum is at least 1
}

TEST_F(PlotExpressions, NineTracesCycleColourAndStyleSlots) {
  ASSERT_TRUE(Plot("out in out in out in out in out")) << err;
  std::vector<int32_t> colours, styles;
  for (graph_trace* t : Traces()) {
    colours.push_back(trace_colour_slot(t->vector));
    styles.push_back(trace_style_slot(t->vector));
  }
  // Each trace takes the next of eight slots, colours 2 to 9 and styles 3 to 10, so the ninth
  // trace looks like the first.
  EXPECT_EQ(colours, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 2}));
  EXPECT_EQ(styles, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 3}));
  // Only the even positions (first legend column) widen the legend.
  EXPECT_EQ(record->legend_width, gdev_text_width(record.get(), "out") + 4);
}

TEST_F(PlotExpressions, PointCharactersSkipTheFirstAndWrapAfterW) {
  record->plot_style = PLOT_POINTS;
  // add_trace is called directly here, so the test sets the starting counters itself.
  gGraphStyleCounter = 2;
  gGraphColourCounter = 1;
  std::string marks;
  for (int i = 0; i < 28; i++) {
    DataVector* v = vec_make(nullptr, VF_REAL, 1);
    v->vector_name = copy_string("p");
    add_trace(record.get(), v);
    marks += static_cast<char>(trace_style_slot(v));
  }
  // The cycle has 26 characters: o, x, *, + and then a to w without the o, with h before g.
  // Starting at x, the first 25 marks run to w; the 26th is the o that was skipped, and x and *
  // follow.
  EXPECT_EQ(marks, "x*+abcdefhgijklmnpqrstuvwox*");
}

TEST_F(PlotExpressions, PoleZeroPlotsMarkPolesAndZerosInTheComplexPlane) {
  DataPlot* pz = plot_create("PZ");
  pz->type_name = copy_string("PZ");
  DataVector* poles = add_complex(pz, "poles", {{-1000, 500}, {-1000, -500}, {-20, 0}});
  poles->vector_units.numerator = UNITS_POLES;
  DataVector* zeros = add_complex(pz, "zeros", {{-300, 0}});
  zeros->vector_units.numerator = UNITS_ZEROS;
  currentPlot = pz;
  ASSERT_TRUE(Plot("poles zeros")) << err;
  auto t = Traces();
  ASSERT_EQ(t.size(), 2u);
  // For these traces the style slot holds the mark's character itself, as it does in the point
  // style above.
  EXPECT_EQ(trace_style_slot(t[0]->vector), 'X');
  EXPECT_EQ(trace_style_slot(t[1]->vector), '0');
  EXPECT_TRUE(record->flags & GRAPH_COMPLEX_PLANE);
  EXPECT_STREQ(record->x_label, "Real");
  EXPECT_STREQ(record->y_label, "Imag");
  // The limits cover both vectors: the real parts run from -1000 to -20 with the zero at -300
  // between them, and the conjugate pair sets the imaginary range.
  EXPECT_DOUBLE_EQ(record->xmin, -1000);
  EXPECT_DOUBLE_EQ(record->xmax, -20);
  EXPECT_DOUBLE_EQ(record->ymin, -500);
  EXPECT_DOUBLE_EQ(record->ymax, 500);
}

TEST_F(PlotExpressions, PolarLimitsAreTheLargestRadiusBothWays) {
  DataVector* z = add_complex(tran, "z", {{-3, 0}, {1, 2}, {0.5, -1}});
  (void)z;
  record->grid_kind = GRID_POLAR;
  ASSERT_TRUE(Plot("z")) << err;
  // The radii are 3, about 2.24 and about 1.12. The largest sets all four limits, although no real
  // part exceeds 1 and no imaginary part exceeds 2.
  EXPECT_DOUBLE_EQ(record->xmin, -3);
  EXPECT_DOUBLE_EQ(record->xmax, 3);
  EXPECT_DOUBLE_EQ(record->ymin, -3);
  EXPECT_DOUBLE_EQ(record->ymax, 3);
}

TEST_F(PlotExpressions, AOneSampleVectorIsAFlatLineOverTheScale) {
  ASSERT_TRUE(Plot("0.25")) << err;
  graph_trace* t = record->traces;
  ASSERT_NE(t, nullptr);
  // The single value is repeated for each of the 101 time samples.
  EXPECT_EQ(t->vector->sample_count, 101);
  ASSERT_GE(t->point_count, 2);
  // The number of drawn points is left open; they need only share one height and reach from the
  // left margin to the right edge of the plot area.
  for (int32_t i = 0; i < t->point_count; i++) EXPECT_EQ(t->points[i].y, t->points[0].y);
  EXPECT_EQ(t->points[0].x, record->left_margin);
  EXPECT_EQ(t->points[t->point_count - 1].x, record->left_margin + record->viewport_width);
}

TEST_F(PlotExpressions, GraphsNeverWriteIntoTheResultPlot) {
  // Slots, flags and scale are things a trace sets on its vector, so a trace that used the result
  // plot's vector instead of its own would show up here.
  struct Snapshot {
    int32_t count, plot_type, style_word;
    uint32_t flags;
    DataVector* scale;
    double first;
  };
  auto snapshot = [](DataPlot* p) {
    std::vector<Snapshot> s;
    for (DataVector* v = p->vectors; v; v = v->next_vector)
      s.push_back({v->sample_count, v->plot_type, v->style_word, v->vector_flags, v->private_scale, vec_real(v, 0)});
    return s;
  };
  auto same = [](const std::vector<Snapshot>& a, const std::vector<Snapshot>& b) {
    // A vector added to or removed from the plot changes the list's length, which also counts as a
    // difference.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i].count != b[i].count || a[i].plot_type != b[i].plot_type || a[i].style_word != b[i].style_word ||
          a[i].flags != b[i].flags || a[i].scale != b[i].scale || a[i].first != b[i].first)
        return false;
    return true;
  };
  // A one-sample vector is stretched to the scale when plotted; done in place, that would change
  // its count from 1 to 101. It is added before the snapshot so that it is compared too.
  DataVector* one = add_real(tran, "one", {7});
  (void)one;
  const auto before = snapshot(tran);
  ASSERT_TRUE(Plot("out one in", "time")) << err;
  // This record is not the fixture's, so the test fills in its size, font metrics and canvas and
  // frees its contents itself.
  graph_record second{};
  second.window_width = 300;
  second.window_height = 200;
  second.char_width = 6;
  second.font_height = 12;
  second.owner = &canvas;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(plot_expressions(&second, "out one", nullptr));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(same(before, snapshot(tran)));
  // Freeing one graph leaves the other's traces intact.
  free_graph_contents(&second);
  EXPECT_EQ(record->traces->scale->sample_count, 101);
  EXPECT_TRUE(same(before, snapshot(tran)));
}

TEST_F(PlotExpressions, CaptionsThatNameFreedVectorsAreCleared) {
  ASSERT_TRUE(Plot("out")) << err;
  ASSERT_STREQ(record->x_label, "time");
  free_graph_contents(record.get());
  EXPECT_EQ(record->x_label, nullptr);
  // A null record is accepted and answered with false.
  EXPECT_FALSE(free_graph_contents(nullptr));
}

}  // namespace
