// Linear and logarithmic axes: layout numbers and the recorded tick labels of
// worked cases (a 6x12 character cell), captions with SI prefixes, spacing
// rules, and layouts in windows too small for a grid.
#include <algorithm>
#include <set>

#include "graph_fixture.h"

using namespace graph_test;

namespace {

struct LinearCase {
  const char* what;
  int axis;  // 0 X, 1 Y
  int32_t window_w, window_h;
  double lo, hi;
  const char* units;  // null: none
  int32_t tick_pixels, steps;
  const char* caption;
  std::vector<std::string> labels;
};

class LinearAxis : public GraphFixture {};

TEST_F(LinearAxis, WorkedCasesGiveTheirTicksCaptionsAndLabels) {
  // Expected numbers worked out by hand from the layout rules: e.g. for
  // 0..1 mV across 600 pixels, 552 pixels remain right of the 48-pixel
  // margin, a label is 6 characters (36 px) so 20 px are reserved, and
  // steps of 0.1 give (552 - 20) / 10 = 53 px (0.05 would give 26 px,
  // too narrow for a 36 px label).
  const std::vector<LinearCase> cases = {
      {"millivolts", 0, 600, 400, 0, 1e-3, "V", 53, 10, "mV",
       {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"}},
      {"microseconds", 0, 600, 400, 0, 5e-6, "s", 53, 10, "\xB5s",
       {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0", "4.5", "5.0"}},
      // 1 .. 1.001: the range's power is 1e-3, labels carry 3 + 1 decimals;
      // 0.1 steps give 52 px < 54 + 3, so steps of 0.2 (104 px).
      {"four decimals", 0, 600, 400, 1, 1.001, nullptr, 104, 5, "Units",
       {"1.0000", "1.0002", "1.0004", "1.0006", "1.0008", "1.0010"}},
      // Y 0..5000: margin 5 characters, 352 px less 2 legend rows (24 px);
      // steps of 0.5 give 32 px < 39, so steps of 1 (65 px).
      {"kilo units", 1, 600, 400, 0, 5000, nullptr, 65, 5, "kUnits", {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"}},
      {"beyond tera", 1, 600, 400, 0, 5e15, "V", 65, 5, "x10^15 V", {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"}},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(c.what);
    NewRecord(c.window_w, c.window_h);
    record->grid_kind = GRID_LINEAR;
    record->left_margin = 8 * 6;
    record->bottom_margin = 4 * 12;
    record->xmin = c.axis == 0 ? c.lo : 0;
    record->xmax = c.axis == 0 ? c.hi : 1;
    record->ymin = c.axis == 1 ? c.lo : 0;
    record->ymax = c.axis == 1 ? c.hi : 1;
    if (c.units) (c.axis == 0 ? record->x_units : record->y_units) = units(c.units);
    setupgrid(record.get());
    const graph_axis& a = c.axis == 0 ? record->x_axis : record->y_axis;
    EXPECT_EQ(a.tick_pixels, c.tick_pixels);
    EXPECT_EQ(a.steps, c.steps);
    EXPECT_STREQ(a.label, c.caption);
    EXPECT_EQ(c.axis == 0 ? record->viewport_width : record->viewport_height, c.tick_pixels * c.steps);
    Record([&] { c.axis == 0 ? drawlineargrid(record.get(), a, 0) : drawlineargrid(record.get(), a, 1); });
    std::vector<Text> texts = Texts();
    ASSERT_EQ(texts.size(), c.labels.size() + 1);
    for (size_t i = 0; i < c.labels.size(); i++) {
      EXPECT_EQ(texts[i].text, c.labels[i]);
      const int32_t p = static_cast<int32_t>(i) * c.tick_pixels;
      const auto len = static_cast<int32_t>(c.labels[i].size());
      if (c.axis == 0) {
        EXPECT_EQ(texts[i].x, record->left_margin + p - (len / 2) * 6);
        EXPECT_EQ(texts[i].y, 400 - 30);
      } else {
        EXPECT_EQ(texts[i].x, record->left_margin - len * 6 - 5);
        EXPECT_EQ(texts[i].y, 400 - (48 + p - 6 + 1));
      }
    }
    EXPECT_EQ(texts.back().text, c.caption);
  }
}

TEST_F(LinearAxis, YAxisSetsTheLeftMarginFromItsLabelWidth) {
  record->xmin = 0;
  record->xmax = 1;
  record->ymin = 0;
  record->ymax = 5000;
  record->left_margin = 48;
  record->bottom_margin = 48;
  setupgrid(record.get());
  // 0 decimals beyond the first, mag 3 = mag3: (0 + 5 + 0) characters.
  EXPECT_EQ(record->left_margin, 30);
  EXPECT_EQ(record->y_axis.digits, 0);
  EXPECT_DOUBLE_EQ(record->y_lo, 0);
  EXPECT_DOUBLE_EQ(record->y_hi, 5000);
  EXPECT_DOUBLE_EQ(record->y_scale, 325.0 / 5000);
}

TEST_F(LinearAxis, AutomaticSpacingNeverRepeatsALabel) {
  // 0..1 V across 900 pixels: steps of 0.05 (41 px) need two decimals.
  NewRecord(900, 400);
  record->left_margin = 48;
  record->bottom_margin = 48;
  record->xmin = 0;
  record->xmax = 1;
  record->x_units = units("V");
  lineargrid(record.get(), 0);
  EXPECT_EQ(record->x_axis.steps, 20);
  EXPECT_EQ(record->x_axis.tick_pixels, 41);
  Record([&] { drawlineargrid(record.get(), record->x_axis, 0); });
  std::vector<Text> texts = Texts();
  texts.pop_back();  // the caption
  std::set<std::string> distinct;
  for (const Text& t : texts) distinct.insert(t.text);
  EXPECT_EQ(distinct.size(), 21u);
  EXPECT_EQ(texts[1].text, "0.05");
  EXPECT_EQ(texts[20].text, "1.00");
}

TEST_F(LinearAxis, GivenSpacingIsLimitedAndReversed) {
  record->left_margin = 48;
  record->bottom_margin = 48;
  record->xmin = 0;
  record->xmax = 1;
  record->x_delta = 1e-9;
  lineargrid(record.get(), 0);
  EXPECT_EQ(record->x_axis.steps, 100);
  EXPECT_DOUBLE_EQ(record->x_tick, 0.01);

  record->x_delta = -0.5;
  testing::internal::CaptureStdout();
  lineargrid(record.get(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: xdelta is negative -- reversed\n");
  EXPECT_EQ(record->x_axis.steps, 2);
  EXPECT_DOUBLE_EQ(record->x_tick, 0.5);

  // A spacing that does not divide the range: labels follow the lines drawn.
  record->x_delta = 0.3;
  lineargrid(record.get(), 0);
  EXPECT_EQ(record->x_axis.steps, 3);
  EXPECT_NEAR(record->x_hi, 0.9, 1e-12);
  Record([&] { drawlineargrid(record.get(), record->x_axis, 0); });
  std::vector<Text> texts = Texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[1].text, "0.3");
  EXPECT_EQ(texts[2].text, "0.6");
  EXPECT_EQ(texts[3].text, "0.9");
}

TEST_F(LinearAxis, GridLinesMinorTicksAndFrame) {
  record->left_margin = 48;
  record->bottom_margin = 48;
  record->xmin = 0;
  record->xmax = 1e-3;
  record->grid_kind = GRID_LINEAR;
  lineargrid(record.get(), 0);
  Record([&] { drawlineargrid(record.get(), record->x_axis, 0); });
  auto lines = Ops(yaaf::XGDrawOp::kPolyline);
  // 11 grid lines, 53 px is prime: 2 minor intervals, one tick per interval
  // inside the plot area (10), and the right frame line.
  ASSERT_EQ(lines.size(), 11u + 10u + 1u);
  // The first grid line: border style (solid), from 4 px below the axis to the top.
  EXPECT_EQ(lines[0]->points[0], (yaaf::XGPoint{48, 400 - 44}));
  EXPECT_EQ(lines[0]->points[1], (yaaf::XGPoint{48, 400 - 48 - record->viewport_height}));
  EXPECT_EQ(lines[0]->pen.pattern, yaaf::XGPenPattern::kSolid);
  // Later grid lines are in the grid style (dotted by default).
  EXPECT_EQ(lines[2]->pen.pattern, yaaf::XGPenPattern::kDot);
  EXPECT_EQ(lines[2]->points[0].h, 48 + 53);
  // A minor tick in the middle of the first interval, 2 px either side.
  EXPECT_EQ(lines[1]->points[0], (yaaf::XGPoint{48 + 26, 400 - 46}));
  EXPECT_EQ(lines[1]->points[1], (yaaf::XGPoint{48 + 26, 400 - 50}));
  // The right frame line is the last grid line's position.
  EXPECT_EQ(lines.back()->points[0].h, 48 + 530);
}

class LogAxis : public GraphFixture {};

TEST_F(LogAxis, DecadePixelsAndSubdivisions) {
  struct Case {
    int32_t available;
    int32_t decade_pixels, subdivisions, decade_step, lo_decade;
  };
  // 1 .. 1e6: six decades. 300 px: 50 per decade; 2000 px: 333 per decade,
  // and 20 subdivisions (log10(20/19) = 0.022 decades = 7.4 px > 5 px);
  // 60 px: 10 per decade, so every 2nd decade is labelled.
  const Case cases[] = {{300, 50, 1, 1, 0}, {2000, 333, 20, 1, 0}, {60, 10, 1, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    NewRecord(c.available + 96, 400);
    record->left_margin = 48;
    record->xmin = 1;
    record->xmax = 1e6;
    record->x_axis.log = 1;
    loggrid(record.get(), 0);
    EXPECT_EQ(record->x_axis.decade_pixels, c.decade_pixels);
    EXPECT_EQ(record->x_axis.subdivisions, c.subdivisions);
    EXPECT_EQ(record->x_axis.decade_step, c.decade_step);
    EXPECT_EQ(record->x_axis.lo_decade, c.lo_decade);
    EXPECT_EQ(record->x_axis.hi_decade, 6);
    EXPECT_EQ(record->viewport_width, c.decade_pixels * 6);
    EXPECT_DOUBLE_EQ(record->x_lo, 0);
    EXPECT_DOUBLE_EQ(record->x_hi, 6);
  }
}

TEST_F(LogAxis, DecadeLabelsUseSILettersOrRaisedExponents) {
  record->left_margin = 48;
  record->bottom_margin = 48;
  record->xmin = 1e-21;
  record->xmax = 1e-19;
  record->ymin = 100;
  record->ymax = 1e4;
  record->x_axis.log = record->y_axis.log = 1;
  record->grid_kind = GRID_LINEAR;
  setupgrid(record.get());
  Record([&] {
    drawloggrid(record.get(), record->x_axis, 0);
    drawloggrid(record.get(), record->y_axis, 1);
  });
  std::vector<std::string> texts;
  for (const Text& t : Texts()) texts.push_back(t.text);
  // X: 10^-21 .. 10^-19 lie below the SI letters ("a" is 1e-18).
  const std::vector<std::string> expected = {"10", "-21", "10", "-20", "10", "-19", "Units",
                                             "100", "1k", "10k", "Units"};
  EXPECT_EQ(texts, expected);
  // The exponent is raised: drawn 0.3 font heights above the "10".
  const std::vector<Text> t = Texts();
  EXPECT_EQ(t[0].y, 400 - 30);
  EXPECT_EQ(t[1].y, 400 - 33);
}

TEST_F(LogAxis, MinorLinesStartAboveTheDecadeLine) {
  NewRecord(2096, 400);
  record->left_margin = 48;
  record->bottom_margin = 48;
  record->xmin = 1;
  record->xmax = 10;
  record->x_axis.log = 1;
  record->grid_kind = GRID_LINEAR;
  loggrid(record.get(), 0);
  ASSERT_EQ(record->x_axis.subdivisions, 20);
  const int32_t dp = record->x_axis.decade_pixels;
  Record([&] { drawloggrid(record.get(), record->x_axis, 0); });
  auto lines = Ops(yaaf::XGDrawOp::kPolyline);
  // Decade line at 1, minor lines at 1.5, 2, ..., 9.5 (17 of them), decade
  // line at 10, and the frame.
  ASSERT_EQ(lines.size(), 1u + 17u + 1u + 1u);
  EXPECT_EQ(lines[1]->points[0].h, 48 + static_cast<int32_t>(std::log10(1.5) * dp));
  EXPECT_EQ(lines[17]->points[0].h, 48 + static_cast<int32_t>(std::log10(9.5) * dp));
}

// Windows too small for any grid: layout ends with finite numbers and
// drawing terminates with every coordinate in range.
TEST_F(LinearAxis, TinyWindowsLayOutWithoutDivisionOrOverflow) {
  const int32_t sizes[][2] = {{0, 0}, {-50, -20}, {10, 10}, {1, 400}, {600, 1}};
  const int32_t kinds[] = {GRID_LINEAR, GRID_POLAR, GRID_SMITH, GRID_STACKED};
  for (auto [w, h] : sizes) {
    for (int32_t kind : kinds) {
      for (int log = 0; log < 2; log++) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << kind << " log " << log);
        NewRecord(w, h);
        record->grid_kind = kind;
        record->left_margin = 48;
        record->bottom_margin = 48;
        record->xmin = 1;
        record->xmax = 1e6;
        record->ymin = 2;
        record->ymax = 3;
        record->x_axis.log = record->y_axis.log = log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        setupgrid(record.get());
        Record([&] { redrawgrid(record.get()); });
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        for (double v : {record->x_scale, record->y_scale, record->x_lo, record->x_hi, record->y_lo, record->y_hi})
          EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(record->viewport_width, 0);
        EXPECT_GE(record->viewport_height, 0);
        ExpectSaneCoordinates();
      }
    }
  }
}

TEST_F(LogAxis, FewerPixelsThanDecadesStillEndsTheLoop) {
  NewRecord(100, 100);
  record->left_margin = 48;  // 4 px for 300 decades
  record->xmin = 1e-150;
  record->xmax = 1e150;
  record->x_axis.log = 1;
  loggrid(record.get(), 0);
  EXPECT_GE(record->x_axis.decade_step, 1);
  EXPECT_EQ(record->x_axis.decade_pixels, 0);
  Record([&] { drawloggrid(record.get(), record->x_axis, 0); });
  EXPECT_LT(rec->Ops().size(), 4000u);
}

}  // namespace
