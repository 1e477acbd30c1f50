// The graph window under the offscreen platform: plotting from the settings,
// names and ids, mouse tools driven by synthetic mouse events (zoom in and
// out, the two cursors, hiding a trace from its legend), status bar texts,
// keys, scroll bars, copying, printing and the window's own picture.
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "editor/window_helpers.h"
#include "graph/graph_query.h"
#include "graph/graph_window.h"
#include "window_fixture.h"
#include "input/numbers.h"
#include "platform/yaaf/gui/test_driver.h"
#include "tests/graph/pdf_pages.h"

using namespace graph_test;
using yaaf::XGPoint;

namespace {

TEST_F(GraphWindow, PlotsUnderTheLockAndNamesItself) {
  TGraph* g = Graph();
  EXPECT_TRUE(g->fView->fHasPlot);
  EXPECT_EQ(owner.locks, 1);
  EXPECT_EQ(owner.unlocks, 1);
  EXPECT_EQ(g->GetTitle(), "Transient:Graph");
  EXPECT_FALSE(g->fMessageText->IsVisible());
  // The axis fields show the limits in use.
  const char* p = g->fSetup.fXAxis.fMax;
  UnitsCode u;
  const double* hi = parse_number_with_units(&p, &u);
  ASSERT_NE(hi, nullptr);
  EXPECT_NEAR(*hi, g->fRecord->x_hi, 1e-4 * g->fRecord->x_hi);

  // Second and third graphs named Graph get numbers; ids never collide.
  TGraph* g1 = Graph();
  TGraph* g2 = Graph();
  EXPECT_STREQ(g1->GetName(), "Graph 1");
  EXPECT_STREQ(g2->GetName(), "Graph 2");
  EXPECT_NE(g->fGraphID, g1->fGraphID);
  EXPECT_NE(g1->fGraphID, g2->fGraphID);
  EXPECT_EQ(TGraph::FindByID(g1->fGraphID), g1);

  // A name of 63 characters made unique still fits: the base is shortened.
  const std::string longName(63, 'G');
  std::snprintf(g1->fSetup.fName, sizeof g1->fSetup.fName, "%s", longName.c_str());
  std::snprintf(g2->fSetup.fName, sizeof g2->fSetup.fName, "%s", longName.c_str());
  g2->SetTitle("Transient");
  EXPECT_EQ(std::string(g2->GetName()), longName.substr(0, 61) + " 1");
}

TEST_F(GraphWindow, FailedPlotsSayWhy) {
  struct Case {
    const char* y;
    bool results;
    const char* message;
  };
  for (const Case& c : {Case{"out", false, "There is no data to plot."}, Case{" \t\n", true, "Graph expression is empty!"},
                        Case{"nosuchvector", true, "Error"}}) {
    owner.results = c.results ? plot : nullptr;
    auto* g = new TGraph(&owner);
    owner.AddGraph(g, true);
    g->fSetup.fYAxis.fExpression = c.y;
    EXPECT_FALSE(g->PlotGraph()) << c.y;
    EXPECT_EQ(g->fRecord, nullptr);
    EXPECT_FALSE(g->fView->fHasPlot);
    EXPECT_NE(g->fMessageText->GetText().find(c.message), std::string::npos) << g->fMessageText->GetText();
    EXPECT_TRUE(g->fMessageText->IsVisible());
    // Commands that need a plot are disabled.
    EXPECT_FALSE(g->IsCommandEnabled(kCmdGraphCopy));
    EXPECT_TRUE(g->IsCommandEnabled(kCmdDeleteGraph));
  }
}

TEST_F(GraphWindow, AxisTextsFallBackToAutomaticLimits) {
  auto* g = new TGraph(&owner);
  owner.AddGraph(g, true);
  g->fSetup.fYAxis.fExpression = "out";
  g->fSetup.fXAxis.fAutoScale = false;
  std::strcpy(g->fSetup.fXAxis.fMin, "1");
  g->fSetup.fXAxis.fAutoGrid = false;
  std::strcpy(g->fSetup.fXAxis.fDelta, "zz");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(g->PlotGraph());
  // One line each.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Both Max and Min Values Must Be Specified. Using Auto Mode.\n"
                                                        "Grid Delta value is not valid. Using Auto Mode.\n"),
            std::string::npos);
  g->fSetup.fXAxis.fAutoGrid = true;
  EXPECT_NEAR(g->fRecord->x_hi, 1e-3, 1e-12);
  // Given limits apply.
  std::strcpy(g->fSetup.fXAxis.fMin, "200u");
  std::strcpy(g->fSetup.fXAxis.fMax, "400u");
  ASSERT_TRUE(g->PlotGraph());
  EXPECT_NEAR(g->fRecord->x_lo, 2e-4, 1e-12);
  EXPECT_NEAR(g->fRecord->x_hi, 4e-4, 1e-12);
}

TEST_F(GraphWindow, ModifyQuotesExpressionsThatNeedIt) {
  // Names that only plot when quoted: one with parentheses, one with a leading digit.
  add_real(plot, "v(x)", std::vector<double>(201, 1.0));
  add_real(plot, "2n", std::vector<double>(201, 2.0));
  TGraph* g = Graph("out");
  struct Case {
    const char* expr;
    bool append;
    const char* y;
  };
  for (const Case& c : {Case{"sq", true, "out sq"}, Case{"v(x)", true, "out sq \"v(x)\""},
                        Case{"2n", false, "\"2n\""}, Case{"sq", false, "sq"}}) {
    EXPECT_TRUE(g->Modify(c.expr, c.append)) << c.expr;
    EXPECT_EQ(g->fSetup.fYAxis.fExpression, c.y);
  }
  g->fSetup.fYAxis.fExpression.clear();
  EXPECT_TRUE(g->Modify("out", true));
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "out");  // no leading blank
  // What Sketchon+ sends for a node: quoted, it still plots the node's vector.
  EXPECT_TRUE(g->Modify("v(out)", false));
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "\"v(out)\"");
  ASSERT_TRUE(g->fRecord && g->fRecord->traces);
  EXPECT_DOUBLE_EQ(g->fRecord->traces->vector->real_data[200], 2.0);
}

TEST_F(GraphWindow, ZoomDragsTheStackAndTheScrollBars) {
  TGraph* g = Graph();
  const yaaf::XGRect pa = g->fView->fPlotArea;
  const double full_lo = g->fRecord->x_lo, full_hi = g->fRecord->x_hi;
  EXPECT_FALSE(g->fHScrollBar->IsEnabled());
  Command(g, kCmdZoomTool);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolZoomIn);
  EXPECT_TRUE(g->IsToolChecked(kCmdZoomTool));

  // A drag one pixel wide zooms nothing.
  const XGPoint a{pa.left + 100, pa.top + 40};
  Drag(g, a, {a.h + 1, a.v + 80});
  EXPECT_EQ(g->fRecord->zoom_stack, nullptr);

  // A real drag: the new X range covers the band's data and is narrower.
  double ax = 0, ay = 0, bx = 0, by = 0;
  const XGPoint b{pa.left + 250, pa.top + 160};
  Data(g, a, &ax, &ay);
  Data(g, b, &bx, &by);
  Drag(g, a, b);
  ASSERT_NE(g->fRecord->zoom_stack, nullptr);
  EXPECT_LE(g->fRecord->x_lo, ax + 1e-12);
  EXPECT_GE(g->fRecord->x_hi, bx - 1e-12);
  EXPECT_LT(g->fRecord->x_hi - g->fRecord->x_lo, (full_hi - full_lo) / 2);
  // Scroll bars follow: active, the horizontal one at the zoomed left end.
  EXPECT_TRUE(g->fScrollActive);
  EXPECT_TRUE(g->fHScrollBar->IsEnabled());
  const double step = g->fRecord->x_tick;
  EXPECT_EQ(g->fHScrollBar->GetValue(), static_cast<int32_t>((g->fRecord->x_lo - full_lo) / step));
  EXPECT_EQ(g->fHScrollBar->GetMaximum(), static_cast<int32_t>((full_hi - full_lo) / step) - g->fHPage);

  // Scrolling to the left end shows the full X minimum at the left edge.
  g->fHScrollBar->SetValue(0);
  EXPECT_NEAR(g->fRecord->x_lo, full_lo, 1e-12);
  // Keys move the bars one step.
  Key(g, Qt::Key_Right);
  EXPECT_EQ(g->fHScrollBar->GetValue(), 1);
  EXPECT_NEAR(g->fRecord->x_lo, full_lo + step, 1e-12);

  // Control-click with the zoom tool zooms out one level.
  Click(g, {pa.left + 50, pa.top + 50}, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(g->fRecord->zoom_stack, nullptr);
  EXPECT_FALSE(g->fScrollActive);
  EXPECT_FALSE(g->fHScrollBar->IsEnabled());
  EXPECT_DOUBLE_EQ(g->fRecord->x_lo, full_lo);
  // Keys and scroll messages while not zoomed change nothing.
  Key(g, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(g->fRecord->x_lo, full_lo);
}

TEST_F(GraphWindow, RightDragZoomsAndKeepsTheTool) {
  TGraph* g = Graph();
  const yaaf::XGRect pa = g->fView->fPlotArea;
  ASSERT_EQ(g->fToolMode & kToolMask, kToolSelect);
  Drag(g, {pa.left + 60, pa.top + 30}, {pa.left + 260, pa.top + 200}, Qt::RightButton);
  EXPECT_NE(g->fRecord->zoom_stack, nullptr);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);
  EXPECT_FALSE(g->fView->fTempZoom);
}

TEST_F(GraphWindow, KeysZoomScaleAndSwitchTools) {
  TGraph* g = Graph();
  const double w0 = g->fRecord->x_hi - g->fRecord->x_lo;
  Key(g, Qt::Key_BracketRight, "]");
  ASSERT_NE(g->fRecord->zoom_stack, nullptr);
  EXPECT_LT(g->fRecord->x_hi - g->fRecord->x_lo, w0 * 0.75);
  Key(g, Qt::Key_BracketRight, "]");
  Key(g, Qt::Key_BracketLeft, "[");
  ASSERT_NE(g->fRecord->zoom_stack, nullptr);
  EXPECT_EQ(g->fRecord->zoom_stack->next, nullptr);  // one level left
  Key(g, Qt::Key_BracketRight, "]");
  Key(g, Qt::Key_Home);
  EXPECT_EQ(g->fRecord->zoom_stack, nullptr);
  EXPECT_DOUBLE_EQ(g->fRecord->x_hi - g->fRecord->x_lo, w0);

  // 'f': automatic scaling again after given limits.
  g->fSetup.fXAxis.fAutoScale = false;
  std::strcpy(g->fSetup.fXAxis.fMin, "100u");
  std::strcpy(g->fSetup.fXAxis.fMax, "300u");
  ASSERT_TRUE(g->PlotGraph());
  Key(g, Qt::Key_F, "f");
  EXPECT_TRUE(g->fSetup.fXAxis.fAutoScale);
  EXPECT_DOUBLE_EQ(g->fRecord->x_hi - g->fRecord->x_lo, w0);

  // 'm' toggles the zoom tool; from the text tool it selects select.
  Key(g, Qt::Key_M, "m");
  EXPECT_EQ(g->fToolMode & kToolMask, kToolZoomIn);
  EXPECT_EQ(g->fPointer, kPointerZoomIn);
  Key(g, Qt::Key_M, "m");
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);
  Command(g, kCmdTextTool);
  Key(g, Qt::Key_M, "m");
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);
  Command(g, kCmdTextTool);
  Command(g, kCmdZoomTool);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolZoomIn);
  Key(g, Qt::Key_Escape);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);
}

TEST_F(GraphWindow, DeleteKeyRemovesTheGraphAfterTheEvent) {
  TGraph* g = Graph();
  TGraph* other = Graph();
  Key(g, Qt::Key_Delete);
  // Still alive while the event returns; gone once the queue runs.
  EXPECT_EQ(owner.removed, 0);
  EXPECT_FALSE(g->IsVisible());
  Key(g, Qt::Key_Delete);  // a second request adds nothing
  EXPECT_TRUE(yaaf::XGTestDriver::PumpUntil([&] { return owner.removed > 0; }, 2000));
  yaaf::XGTestDriver::Pump();
  EXPECT_EQ(owner.removed, 1);
  ASSERT_EQ(owner.graphs.size(), 1u);
  EXPECT_EQ(owner.graphs[0], other);
  // Closing only hides.
  EXPECT_FALSE(other->Close());
  EXPECT_FALSE(other->IsVisible());
  EXPECT_EQ(owner.hidden, 1);
}

TEST_F(GraphWindow, CursorsTrackTracesAndFillTheStatusBar) {
  TGraph* g = Graph();
  const yaaf::XGRect pa = g->fView->fPlotArea;
  Command(g, kCmdCursor1);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolCursor1);
  EXPECT_TRUE(g->fToolMode & kCursor1Shown);
  const GraphCursor& c1 = g->fView->fCursor[0];
  ASSERT_TRUE(c1.placed);
  // Placed at the plot's centre on the first trace (out = 2000 t).
  EXPECT_NEAR(c1.y, 2000 * c1.x, 1e-9);
  EXPECT_EQ(Part(g, 0), std::string("X1: ") + format_number(c1.x, units("s"), 4));
  EXPECT_EQ(Part(g, 1), std::string("Y1: ") + format_number(c1.y, units("V"), 4));

  // Drag it with its tool: it stays on the trace at the pointer's column.
  const XGPoint to{pa.left + pa.Width() / 4, pa.top + 10};
  Drag(g, {c1.h, c1.v}, to);
  double x = 0, y = 0;
  Data(g, to, &x, nullptr);
  EXPECT_NEAR(c1.x, x, 1.0 / g->fRecord->x_scale);  // the column's x, or the sample on it
  EXPECT_NEAR(c1.y, 2000 * c1.x, 1e-9);
  EXPECT_EQ(c1.h, to.h);
  Data(g, {c1.h, c1.v}, nullptr, &y);
  EXPECT_NEAR(y, c1.y, 1.5 / g->fRecord->y_scale);  // drawn on the curve
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);  // back to select after the drag
  // With cursor 1 shown the pointer read-out leaves parts 0 and 1 alone.
  const std::string before = Part(g, 0);
  Mouse(g, QEvent::MouseMove, {pa.left + 5, pa.top + 5}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Part(g, 0), before);

  // Cursor 2 on the second trace through its legend entry, then both read.
  Command(g, kCmdCursor2);
  graph_trace* sq = g->fRecord->traces->next;
  const int32_t H = g->fRecord->window_height;
  const XGPoint legend{(sq->legend_box[0] + sq->legend_box[2]) / 2, H - (sq->legend_box[1] + sq->legend_box[3]) / 2};
  Click(g, legend);
  const GraphCursor& c2 = g->fView->fCursor[1];
  EXPECT_EQ(c2.trace, sq);
  EXPECT_STREQ(c2.trace_name, "sq");
  EXPECT_NEAR(c2.y, (1000 * c2.x) * (1000 * c2.x), 2e-3);  // a chord of the parabola
  EXPECT_EQ(Part(g, 4), std::string("dX: ") + format_number(c2.x - c1.x, units("s"), 4));
  EXPECT_EQ(Part(g, 5), std::string("dY: ") + format_number(c2.y - c1.y, units("V"), 4));

  // The select tool picks a cursor up by its line and drags it.
  Command(g, kCmdSelectTool);
  const XGPoint on1{c1.h, pa.top + 3};
  const XGPoint later{pa.left + pa.Width() / 2 + 7, pa.top + 3};
  Drag(g, on1, later);
  EXPECT_EQ(c1.h, later.h);

  // A zoom re-places the cursors at their data X on their traces (snapping).
  const double keep = c2.x;
  Key(g, Qt::Key_BracketRight, "]");
  EXPECT_DOUBLE_EQ(c2.x, keep);
  EXPECT_NEAR(c2.y, (1000 * keep) * (1000 * keep), 2e-3);

  // Hiding cursor 2 empties its parts and the differences.
  Command(g, kCmdCursor2);
  for (int i : {2, 3, 4, 5, 6}) EXPECT_EQ(Part(g, i), "") << i;
  EXPECT_NE(Part(g, 0), "");
}

TEST_F(GraphWindow, DraggingACursorPastTheEdgeScrollsOneStepPerEvent) {
  TGraph* g = Graph();
  Key(g, Qt::Key_BracketRight, "]");
  ASSERT_TRUE(g->fScrollActive);
  Command(g, kCmdCursor1);
  const yaaf::XGRect pa = g->fView->fPlotArea;
  const int32_t v0 = g->fHScrollBar->GetValue();
  const GraphCursor& c1 = g->fView->fCursor[0];
  Mouse(g, QEvent::MouseButtonPress, {c1.h, c1.v}, Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 2; i++)
    Mouse(g, QEvent::MouseMove, {pa.right + 20 + i, c1.v}, Qt::NoButton, Qt::LeftButton);
  Mouse(g, QEvent::MouseButtonRelease, {pa.right + 30, c1.v}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(g->fHScrollBar->GetValue(), v0 + 2);
  EXPECT_EQ(c1.h, pa.right);  // clamped into the plot area
}

TEST_F(GraphWindow, RightClickOnALegendEntryHidesAndShowsTheTrace) {
  TGraph* g = Graph();
  graph_trace* sq = g->fRecord->traces->next;
  const int32_t H = g->fRecord->window_height;
  const XGPoint p{(sq->legend_box[0] + sq->legend_box[2]) / 2, H - (sq->legend_box[1] + sq->legend_box[3]) / 2};
  Click(g, p, Qt::RightButton);
  EXPECT_TRUE(sq->trace_flags & TRACE_HIDDEN);
  EXPECT_FALSE(g->fRecord->traces->trace_flags & TRACE_HIDDEN);
  Click(g, p, Qt::RightButton);
  EXPECT_FALSE(sq->trace_flags & TRACE_HIDDEN);
}

TEST_F(GraphWindow, PointerReadoutAndStatusBarParts) {
  TGraph* g = Graph();
  const yaaf::XGRect pa = g->fView->fPlotArea;
  const XGPoint p{pa.left + 40, pa.top + 30};
  Mouse(g, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
  double x = 0, y = 0;
  Data(g, p, &x, &y);
  EXPECT_EQ(Part(g, 0), std::string("X: ") + format_number(x, units("s"), 5));
  EXPECT_EQ(Part(g, 1), std::string("Y: ") + format_number(y, units("V"), 5));

  // Clicking a part collapses it; Control-click expands every part again.
  const int32_t w2 = g->fStatusBar->GetPartWidth(2);
  ASSERT_GT(w2, 8);
  auto click = [&](int32_t part, Qt::KeyboardModifiers mods) {
    int32_t left = 0;
    for (int32_t i = 0; i < part; i++) left += g->fStatusBar->GetPartWidth(i);
    auto* w = static_cast<QWidget*>(g->fStatusBar->Widget());
    const QPointF at(left + 3, 5);
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
  };
  click(2, Qt::NoModifier);
  click(4, Qt::NoModifier);
  EXPECT_EQ(g->fStatusBar->GetPartWidth(2), 8);
  EXPECT_EQ(g->fStatusBar->GetPartWidth(4), 8);
  EXPECT_EQ(g->fHiddenParts, (1 << 2) | (1 << 4));
  click(0, Qt::ControlModifier);
  EXPECT_EQ(g->fHiddenParts, 0);
  EXPECT_EQ(g->fStatusBar->GetPartWidth(2), w2);
}

TEST_F(GraphWindow, CopyPutsSvgAndPngOnTheClipboard) {
  TGraph* g = Graph();
  QApplication::clipboard()->clear();
  Command(g, kCmdGraphCopy);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasFormat("image/svg+xml"));
  const std::string svg = data->data("image/svg+xml").toStdString();
  EXPECT_NE(svg.find("<title>Transient:Graph</title>"), std::string::npos);
  EXPECT_NE(svg.find("Ohmrix"), std::string::npos);
  EXPECT_NE(svg.find(">out<"), std::string::npos);  // the legend's trace names
  EXPECT_NE(svg.find(">sq<"), std::string::npos);
  ASSERT_TRUE(data->hasImage());
  const QImage image = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(image.width(), g->fView->GetBounds().Width());
  EXPECT_EQ(image.height(), g->fView->GetBounds().Height());
}

TEST_F(GraphWindow, PrintWritesOnePageWithTheCaptionLines) {
  TGraph* g = Graph();
  const std::string pdf = testing::TempDir() + "graph_print_" + std::to_string(::getpid()) + ".pdf";
  std::filesystem::remove(pdf);
  owner.printer.SetOutputFile(pdf);
  // A range after page 1 prints nothing.
  yaaf::XGTestDriver::QueuePrintAnswer({true, 2, 3});
  EXPECT_EQ(g->Print(), -1);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  yaaf::XGTestDriver::QueuePrintAnswer({true, 1, 9999});
  EXPECT_EQ(g->Print(), 0);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(PdfPageCount(pdf), 1u);

  // The two caption lines under the graph, on a recorded page.
  yaaf::XGRecordingDevice page({0, 0, 540, 720});
  g->DrawForPrint(page, page.Bounds());
  std::vector<std::string> texts;
  for (const yaaf::XGDrawOp& op : page.Ops())
    if (op.kind == yaaf::XGDrawOp::kText) texts.push_back(op.text);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Transient:Graph :  rc.cir");
  EXPECT_EQ(texts.back(), "14 Dec 2026 20:00");

  // Fitted to the page: the graph fills the page above the caption lines,
  // and the screen layout comes back afterwards.
  gPrintFit = 1;
  const int32_t width = g->fRecord->window_width;
  page.Clear();
  g->DrawForPrint(page, page.Bounds());
  const int32_t fh = g->fFont.Height();
  const yaaf::XGDrawOp* caption = nullptr;
  for (const yaaf::XGDrawOp& op : page.Ops())
    if (op.kind == yaaf::XGDrawOp::kText && op.text == "Transient:Graph :  rc.cir") caption = &op;
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->points[0].v, 720 - 3 * (fh + 2) + fh);
  EXPECT_EQ(g->fRecord->window_width, width);
  gPrintFit = 0;

  // An unplotted graph prints the notice instead.
  g->fSetup.fYAxis.fExpression = "nosuchvector";
  EXPECT_FALSE(g->PlotGraph());
  page.Clear();
  g->DrawForPrint(page, page.Bounds());
  EXPECT_EQ(page.Ops().front().text, "Cannot evaluate expression for graph");
}

// The box around the coloured pixels of an image: the second trace (the
// first is black, as are axes, grid and text) from its start at the plot's
// bottom left to its end at the right edge, and its legend swatch above the
// plot.
QRect ColouredBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++) {
      const QColor c = image.pixelColor(x, y);
      const int hi = std::max({c.red(), c.green(), c.blue()}), lo = std::min({c.red(), c.green(), c.blue()});
      if (hi - lo > 80) box |= QRect(x, y, 1, 1);
    }
  return box;
}

// A window far larger than the page (maximized) prints whole: the page,
// rendered from the PDF, shows the trace to its end and the legend, in the
// proportions of the window on screen.
TEST_F(GraphWindow, ALargeWindowPrintsWholeOnThePage) {
  TGraph* g = Graph();
  g->SetContentRect({0, 0, 1200, 860});
  yaaf::XGTestDriver::Pump();
  ASSERT_TRUE(g->PlotGraph());
  g->fView->RenderBacking();
  const QImage screen = static_cast<QWidget*>(g->fView->Widget())->grab().toImage();
  const QRect onScreen = ColouredBox(screen);
  ASSERT_FALSE(onScreen.isEmpty());
  ASSERT_LT(onScreen.top(), screen.height() / 10);       // the legend
  ASSERT_GT(onScreen.right(), screen.width() * 8 / 10);   // the trace's end
  ASSERT_GT(onScreen.bottom(), screen.height() * 8 / 10);  // its start

  const std::string base = testing::TempDir() + "graph_large_" + std::to_string(::getpid());
  std::filesystem::remove(base + ".pdf");
  owner.printer.SetOutputFile(base + ".pdf");
  yaaf::XGTestDriver::QueuePrintAnswer({true, 1, 1});
  ASSERT_EQ(g->Print(), 0);
  ASSERT_EQ(PdfPageCount(base + ".pdf"), 1u);
  const std::string command = "pdftoppm -r 60 -png -singlefile '" + base + ".pdf' '" + base + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  QImage page(QString::fromStdString(base + ".png"));
  ASSERT_FALSE(page.isNull());
  const QRect printed = ColouredBox(page);
  ASSERT_FALSE(printed.isEmpty());
  // Cut at the page's edges, the box would run into them (the trace's end
  // and its start lost); whole, it lies inside and has the screen's shape.
  const double shapeOnScreen = static_cast<double>(onScreen.width()) / onScreen.height();
  const double shapePrinted = static_cast<double>(printed.width()) / printed.height();
  EXPECT_NEAR(shapePrinted, shapeOnScreen, 0.04 * shapeOnScreen);
  EXPECT_LT(printed.right(), page.width() - 1);
  EXPECT_LT(printed.bottom(), page.height() - 1);
  std::filesystem::remove(base + ".pdf");
  std::filesystem::remove(base + ".png");
}

// Every tick label is drawn whole inside the window, whatever the width and
// sign of the numbers and the size of the window.
TEST_F(GraphWindow, AxisLabelsAreDrawnWhole) {
  struct Case {
    double lo, hi;
  };
  const Case cases[] = {{-100, 0},   {-100, 100},   {0, 100},     {-1e-3, 0},  {-12345, 6789}, {-0.001, 0.001},
                        {-99.5, -20}, {-1000, -999}, {-5e6, 5e6},  {1e5, 2e5}, {-3.3, 3.3},     {-0.25, 1e4},
                        // Rounded outward to a longer label: -95 gives -100.
                        {-95, 0}, {-9.5, 0}, {-950, 10}, {-0.95, 0.1}, {-9500, 0}};
  const std::pair<int32_t, int32_t> sizes[] = {{300, 200}, {640, 480}, {1200, 800}};
  for (const auto& [w, h] : sizes) {
    for (const Case& c : cases) {
      std::vector<double> x, y;
      for (int i = 0; i <= 20; i++) {
        x.push_back(i);
        y.push_back(c.lo + (c.hi - c.lo) * i / 20.0);
      }
      owner.results = make_plot("TRAN", "time", x);
      add_real(owner.results, "v", y)->vector_units = units("V");
      TGraph* g = Graph("v");
      g->SetContentRect({10, 10, 10 + w, 10 + h});
      yaaf::XGTestDriver::Pump();
      ASSERT_TRUE(g->PlotGraph());
      const yaaf::XGRect b = g->fView->GetBounds();
      yaaf::XGRecordingDevice page(b);
      g->fView->DrawInto(page, b);
      for (const yaaf::XGDrawOp& op : page.Ops()) {
        if (op.kind != yaaf::XGDrawOp::kText) continue;
        const int32_t left = op.points[0].h, right = left + g->fFont.StringWidth(op.text);
        EXPECT_GE(left, 0) << "\"" << op.text << "\" " << c.lo << ".." << c.hi << " in " << w << "x" << h;
        EXPECT_LE(right, b.right) << "\"" << op.text << "\" " << c.lo << ".." << c.hi << " in " << w << "x" << h;
      }
    }
  }
}

// At the graph's own width, with both cursors placed, every read-out
// (the differences dX, dY and dY/dX included) lies whole on the status bar,
// in each notation: the parts share the bar, and what still does not fit
// wraps onto a second row, the graph giving up the room. (A wider window
// taking the rows back is tried in the whole program, whose windows are
// on screen.)
TEST_F(GraphWindow, CursorReadoutsFitTheStatusBarAtTheDefaultWidth) {
  const int32_t notation = gNotation.load();
  for (int32_t n : {2, 1, 0}) {
    SCOPED_TRACE(n);
    gNotation.store(n);
    TGraph* g = Graph();
    g->LayoutStatusBar();
    const yaaf::XGRect pa = g->fView->fPlotArea;
    Command(g, kCmdCursor1);
    Click(g, {pa.left + pa.Width() / 4, pa.top + pa.Height() / 2});
    Command(g, kCmdCursor2);
    Click(g, {pa.left + 3 * pa.Width() / 4, pa.top + pa.Height() / 2});
    ASSERT_NE(Part(g, 6).find("dY/dX: "), std::string::npos);
    const yaaf::XGRect bar = g->fStatusBar->GetFrame();
    for (int32_t i = 0; i < kStatusParts; i++) {
      const yaaf::XGRect part = g->fStatusBar->GetPartRect(i);
      EXPECT_LE(g->fFont.StringWidth(Part(g, i)) + 2, part.Width()) << Part(g, i);
      EXPECT_GE(part.left, 0) << Part(g, i);
      EXPECT_LE(part.right, bar.Width()) << Part(g, i);
      EXPECT_LE(part.bottom, bar.Height()) << Part(g, i);
    }
    // The graph lies below the bar, however many rows it has.
    EXPECT_EQ(g->fView->GetFrame().top, bar.bottom);
    EXPECT_LE(bar.Height(), 2 * TGraphStatusBar::kRowHeight);  // two rows at most at this width
  }
  gNotation.store(notation);
}

// Each print goes to the file its own dialog named, and an existing file is
// replaced only when the user says so.
TEST_F(GraphWindow, EachPrintWritesWhereItsDialogSaidAndAsksBeforeReplacing) {
  TGraph* g = Graph();
  const std::string stem = testing::TempDir() + "graph_each_" + std::to_string(::getpid());
  const std::string first = stem + "_a.pdf", second = stem + "_b.pdf";
  std::filesystem::remove(first);
  std::filesystem::remove(second);
  const auto alerts = [] { return yaaf::XGTestDriver::AlertLog().size(); };

  yaaf::XGTestDriver::QueuePrintAnswer({true, 1, 1, first});
  EXPECT_EQ(g->Print(), 0);
  ASSERT_TRUE(std::filesystem::exists(first));
  const auto firstTime = std::filesystem::last_write_time(first);
  EXPECT_EQ(owner.printer.GetJobFile(), first);

  // The second print names another file: the first one is left alone.
  size_t before = alerts();
  yaaf::XGTestDriver::QueuePrintAnswer({true, 1, 1, second});
  EXPECT_EQ(g->Print(), 0);
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(PdfPageCount(second), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(first), firstTime);
  EXPECT_EQ(alerts(), before);  // a new file needs no question

  // Printing onto an existing file asks; Cancel writes nothing, OK replaces.
  std::ofstream(first, std::ios::trunc) << "kept";
  yaaf::XGTestDriver::QueuePrintAnswer({true, 1, 1, first});
  yaaf::XGTestDriver::QueueAlertAnswer(2);
  EXPECT_EQ(g->Print(), 0);
  ASSERT_EQ(alerts(), before + 1);
  EXPECT_NE(yaaf::XGTestDriver::AlertLog().back().message.find(first), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(first), 4u);

  yaaf::XGTestDriver::QueuePrintAnswer({true, 1, 1, first});
  yaaf::XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(g->Print(), 0);
  EXPECT_EQ(alerts(), before + 2);
  EXPECT_EQ(PdfPageCount(first), 1u);
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

// The status window the print command hides (a window of its own).
yaaf::XGForm* gTestStatusWindow = nullptr;

TEST_F(GraphWindow, PrintHidesTheStatusWindowWhileItPrints) {
  TGraph* g = Graph();
  const std::string pdf = testing::TempDir() + "graph_status_" + std::to_string(::getpid()) + ".pdf";
  owner.printer.SetOutputFile(pdf);
  TGraph status(&owner);  // any window stands for the status window
  gTestStatusWindow = &status;
  TGraph::sStatusWindow = [] { return gTestStatusWindow; };
  int drawn = 0;
  bool visibleWhileDrawn = true;
  owner.onCaption = [&] {
    ++drawn;
    visibleWhileDrawn = status.IsVisible();
  };
  const struct {
    bool shown;  // before the print
    bool ok;     // the print dialog's answer
  } kCases[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& c : kCases) {
    if (c.shown) status.Show();
    else status.Hide();
    drawn = 0;
    visibleWhileDrawn = true;
    yaaf::XGTestDriver::QueuePrintAnswer({c.ok, 1, 1});
    EXPECT_EQ(Command(g, kCmdPrint), 0);
    EXPECT_EQ(drawn, c.ok ? 1 : 0) << c.shown << c.ok;
    if (c.ok) { EXPECT_FALSE(visibleWhileDrawn) << c.shown; }
    EXPECT_EQ(status.IsVisible(), c.shown) << c.shown << c.ok;
  }
  owner.onCaption = nullptr;
  TGraph::sStatusWindow = nullptr;
  gTestStatusWindow = nullptr;
  std::filesystem::remove(pdf);
}

// Shown graphs cascade from the analysis window's frame at their least
// size, 8 pixels further right and 20 lower each; hidden ones stay put.
TEST_F(GraphWindow, CascadeGraphsStepsTheShownGraphsBesideTheFrame) {
  TGraph* a = Graph();
  TGraph* hidden = Graph();
  TGraph* b = Graph();
  TGraph* c = Graph();
  hidden->Hide();
  const yaaf::XGRect kept = hidden->GetContentRect();
  // Each keeps its own size, however the user made it.
  b->SetContentRect({0, 0, b->GetContentRect().Width() + 50, b->GetContentRect().Height() + 20});
  std::map<TGraph*, yaaf::XGSize> sizes;
  for (TGraph* g : {a, b, c}) sizes[g] = {g->GetContentRect().Width(), g->GetContentRect().Height()};
  const yaaf::XGRect frame{100, 50, 400, 300};
  CascadeGraphs(owner.graphs, frame);
  const struct {
    TGraph* g;
    int32_t left, top;  // the frame's top left
  } kCases[] = {{a, 400 + 8 + 8, 50}, {b, 400 + 8 + 16, 70}, {c, 400 + 8 + 24, 90}};
  for (const auto& k : kCases) {
    const yaaf::XGRect f = k.g->GetFrameRect(), r = k.g->GetContentRect();
    EXPECT_EQ(f.left, k.left) << k.g->GetName();
    EXPECT_EQ(f.top, k.top) << k.g->GetName();
    EXPECT_EQ(r.Width(), sizes[k.g].width) << k.g->GetName();
    EXPECT_EQ(r.Height(), sizes[k.g].height) << k.g->GetName();
  }
  EXPECT_EQ(hidden->GetContentRect(), kept);
  EXPECT_EQ(yaaf::XGForm::GetFrontWindow(), c);
}

// The pointer each tool asks for, through the layer and as Qt shows it:
// inside the plot area by tool (Control turns zoom in into zoom out);
// outside it the I-beam for the text tool, else the arrow.
TEST_F(GraphWindow, EachToolShowsItsPointer) {
  TGraph* g = Graph();
  auto* w = static_cast<QWidget*>(g->fView->Widget());
  const yaaf::XGRect area = g->fView->fPlotArea;
  const XGPoint inside{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  const XGPoint outside{1, 1};
  ASSERT_TRUE(area.left > outside.h && area.top > outside.v);
  const struct {
    int32_t tool;
    bool in;
    Qt::KeyboardModifiers mods;
    int32_t pointer;
    Qt::CursorShape shape;
  } kCases[] = {
      {kToolSelect, true, Qt::NoModifier, kPointerArrow, Qt::ArrowCursor},
      {kToolText, true, Qt::NoModifier, kPointerIBeam, Qt::IBeamCursor},
      {kToolZoomIn, true, Qt::NoModifier, kPointerZoomIn, Qt::BitmapCursor},
      {kToolZoomIn, true, Qt::ControlModifier, kPointerZoomOut, Qt::BitmapCursor},
      {kToolZoomOut, true, Qt::NoModifier, kPointerZoomOut, Qt::BitmapCursor},
      {kToolCursor1, true, Qt::NoModifier, kPointerCursor1, Qt::CrossCursor},
      {kToolCursor2, true, Qt::NoModifier, kPointerCursor2, Qt::BitmapCursor},
      {kToolText, false, Qt::NoModifier, kPointerIBeam, Qt::IBeamCursor},
      {kToolZoomIn, false, Qt::NoModifier, kPointerArrow, Qt::ArrowCursor},
      {kToolCursor2, false, Qt::NoModifier, kPointerArrow, Qt::ArrowCursor},
  };
  std::map<int32_t, QImage> drawn;  // the drawn pointers by shape
  for (const auto& c : kCases) {
    g->fToolMode = (g->fToolMode & ~kToolMask) | c.tool;
    Mouse(g, QEvent::MouseMove, c.in ? inside : outside, Qt::NoButton, Qt::NoButton, c.mods);
    EXPECT_EQ(g->fPointer, c.pointer) << c.tool << c.in;
    EXPECT_EQ(g->fView->GetPointerShape(), c.pointer) << c.tool << c.in;
    EXPECT_EQ(w->cursor().shape(), c.shape) << c.tool << c.in;
    if (c.shape == Qt::BitmapCursor) drawn[c.pointer] = w->cursor().pixmap().toImage();
  }
  // The magnifiers and the thick cross are three different pictures.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_NE(drawn[kPointerZoomIn], drawn[kPointerZoomOut]);
  EXPECT_NE(drawn[kPointerZoomIn], drawn[kPointerCursor2]);

  // Keys set the pointer at once: 'm' the zoom-in magnifier, Escape the arrow.
  g->fToolMode &= ~kToolMask;
  Key(g, Qt::Key_M, "m");
  EXPECT_EQ(g->fView->GetPointerShape(), kPointerZoomIn);
  EXPECT_EQ(w->cursor().shape(), Qt::BitmapCursor);
  Key(g, Qt::Key_Escape);
  EXPECT_EQ(g->fView->GetPointerShape(), kPointerArrow);
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(GraphWindow, TheWindowsPictureShowsThePlot) {
  TGraph* g = Graph();
  const yaaf::XGImage& image = g->fView->RenderBacking();
  int dark = 0;
  for (int y = 0; y < image.Height(); y += 2)
    for (int x = 0; x < image.Width(); x += 2)
      if (image.GetPixel(x, y) != 0xFFFFFF) dark++;
  EXPECT_GT(dark, 200);
  const std::string png = testing::TempDir() + "graph_window_" + std::to_string(::getpid()) + ".png";
  EXPECT_TRUE(image.WritePNG(png));
  QImage back(QString::fromStdString(png));
  EXPECT_FALSE(back.isNull());
}

}  // namespace

namespace {

TEST_F(GraphWindow, CursorCommandsFollowTheSmallCursorPreference) {
  TGraph* g = Graph();
  struct Case {
    int32_t pref, mods;
    bool small;
  };
  for (const Case& c : {Case{0, 0, false}, Case{0, yaaf::kModCtrl, true}, Case{1, 0, true},
                        Case{1, yaaf::kModCtrl, false}}) {
    gSmallCursors = c.pref;
    Command(g, kCmdCursor1, c.mods);
    EXPECT_EQ(g->fView->fCursor[0].small, c.small) << c.pref << " " << c.mods;
    Command(g, kCmdCursor1);  // hide again
    EXPECT_FALSE(g->fView->fCursor[0].shown);
  }
  // Hiding cursor 2 while the text tool is current: select tool, parts 2..6 empty.
  Command(g, kCmdCursor1);
  Command(g, kCmdCursor2);
  EXPECT_NE(Part(g, 4), "");
  Command(g, kCmdTextTool);
  Command(g, kCmdCursor2);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);
  for (int i = 2; i <= 6; i++) EXPECT_EQ(Part(g, i), "") << i;
  EXPECT_NE(Part(g, 0), "");
  EXPECT_TRUE(g->fToolMode & kCursor1Shown);
}

TEST_F(GraphWindow, DoubleClicksOpenTheAxisAndSetupDialogs) {
  static std::vector<std::string> opened;
  opened.clear();
  TGraph::sAxisDialogHook = [](TGraph*, TAxisSetup*, bool y) {
    opened.push_back(y ? "Y" : "X");
    return false;
  };
  TGraph::sSetupDialogHook = [](TGraph*, TGraphSetup*) {
    opened.push_back("setup");
    return false;
  };
  TGraph* g = Graph();
  const yaaf::XGRect pa = g->fView->fPlotArea;
  auto dbl = [&](XGPoint p) {
    Mouse(g, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(g, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  };
  dbl({pa.left + pa.Width() / 3, pa.bottom + 3});    // just under the plot
  dbl({pa.left - 3, pa.top + pa.Height() / 3});      // just left of it
  dbl({pa.left + 7, pa.top + 7});                    // an empty part of the plot
  TGraph::sAxisDialogHook = nullptr;
  TGraph::sSetupDialogHook = nullptr;
  EXPECT_EQ(opened, (std::vector<std::string>{"X", "Y", "setup"}));
}

TEST_F(GraphWindow, ScrollArithmeticSurvivesDegenerateAxes) {
  TGraph* g = Graph();
  Key(g, Qt::Key_BracketRight, "]");
  ASSERT_TRUE(g->fScrollActive);
  const double tick = g->fRecord->x_tick;
  g->fRecord->x_tick = 0;  // a zero grid step: the bars stay off
  g->SetupScrollBars();
  EXPECT_FALSE(g->fScrollActive);
  g->fRecord->x_tick = tick;
  g->fFullLimits[2] = 1e300;  // a range of more steps than a bar holds
  g->SetupScrollBars();
  EXPECT_TRUE(g->fScrollActive);
  EXPECT_LE(g->fHScrollBar->GetMaximum(), 1000000000);
  EXPECT_GE(g->fHScrollBar->GetMaximum(), 0);
  g->fHScrollBar->SetValue(g->fHScrollBar->GetMaximum());
  EXPECT_TRUE(std::isfinite(g->fRecord->xmin));
  // A logarithmic axis without pixels per decade gives a page of 0.
  g->fRecord->x_axis.log = 1;
  g->fRecord->x_axis.decade_pixels = 0;
  g->SetupScrollBars();
  EXPECT_EQ(g->fHPage, 0);

  // Smith charts never scroll.
  g->fSetup.fXAxis.fKind = GRID_SMITH;
  ASSERT_TRUE(g->PlotGraph());
  Key(g, Qt::Key_BracketRight, "]");
  EXPECT_FALSE(g->fScrollActive);
  EXPECT_FALSE(g->fHScrollBar->IsEnabled());
}

TEST_F(GraphWindow, DuplicateCopiesTheSettingsUnderANewName) {
  TGraph* g = Graph("sq");
  Command(g, kCmdCursor1);
  g->fHiddenParts = 0x5;
  (void)g->fView->AddTextBox({"{v(out)}", 2e-4, 0.5, "sq", 1});
  Command(g, kCmdDuplicate);
  ASSERT_EQ(owner.graphs.size(), 2u);
  TGraph* copy = owner.graphs[1];
  EXPECT_EQ(copy->fSetup.fYAxis.fExpression, "sq");
  EXPECT_STREQ(copy->GetName(), "Graph 1");
  EXPECT_TRUE(copy->fView->fHasPlot);
  EXPECT_TRUE(copy->IsVisible());
  EXPECT_EQ(copy->fHiddenParts, 0x5);
  EXPECT_TRUE(copy->fView->fCursor[0].shown);
  EXPECT_DOUBLE_EQ(copy->fView->fCursor[0].x, g->fView->fCursor[0].x);
  EXPECT_NE(copy->fGraphID, g->fGraphID);
  EXPECT_EQ(copy->fView->TextRecords(), g->fView->TextRecords());
  // The source's place, moved inside the usable screen (the test program's
  // small main window).
  const yaaf::XGRect placed = ClampStoredRectToScreen(*g, g->GetContentRect());
  EXPECT_EQ(copy->GetContentRect().left, placed.left);
  EXPECT_EQ(copy->GetContentRect().top, placed.top);
  EXPECT_EQ(copy->GetContentRect().Width(), g->GetContentRect().Width());
}

TEST_F(GraphWindow, PreferenceBroadcastReplots) {
  TGraph* g = Graph("out");
  const int locks = owner.locks;
  yaaf::XGSend::BroadcastNow(yaaf::MsgCode("GPrf"));
  EXPECT_EQ(owner.locks, locks + 1);  // plotted again
  EXPECT_NE(g->fRecord, nullptr);
  EXPECT_TRUE(g->fView->fHasPlot);
}

}  // namespace

namespace {

TEST_F(GraphWindow, ZoomedPolarChartsScrollByTheirGridStep) {
  std::vector<std::complex<double>> h;
  std::vector<double> f;
  for (int i = 0; i <= 60; i++) {
    f.push_back(std::pow(10.0, i / 10.0));
    h.push_back(1.0 / std::complex<double>(1.0, f.back() / 1e3));
  }
  DataPlot* ac = make_plot("AC", "frequency", f);
  add_complex(ac, "h", h);
  owner.results = ac;
  auto* g = new TGraph(&owner);
  owner.AddGraph(g, true);
  g->fSetup.fYAxis.fExpression = "h";
  g->fSetup.fXAxis.fKind = GRID_POLAR;
  g->Show();
  ASSERT_TRUE(g->PlotGraph()) << g->fMessageText->GetText();
  ASSERT_EQ(g->fRecord->grid_kind, GRID_POLAR);
  Key(g, Qt::Key_BracketRight, "]");
  ASSERT_NE(g->fRecord->zoom_stack, nullptr);
  ASSERT_TRUE(g->fScrollActive);
  const double delta = g->fRecord->y_delta;
  ASSERT_GT(delta, 0);
  g->fVScrollBar->SetValue(g->fVMax);  // the bottom of the range
  EXPECT_DOUBLE_EQ(g->fRecord->ymin, g->fFullLimits[1]);
  g->fVScrollBar->SetValue(g->fVMax - 1);
  EXPECT_DOUBLE_EQ(g->fRecord->ymin, delta + g->fFullLimits[1]);
}

}  // namespace

namespace {

TEST_F(GraphWindow, ACursorWhoseTraceIsGoneMovesToTheFirstTraceAtItsX) {
  TGraph* g = Graph("out sq");
  Command(g, kCmdCursor2);
  graph_trace* sq = g->fRecord->traces->next;
  const int32_t H = g->fRecord->window_height;
  Click(g, {(sq->legend_box[0] + sq->legend_box[2]) / 2, H - (sq->legend_box[1] + sq->legend_box[3]) / 2});
  GraphCursor& c2 = g->fView->fCursor[1];
  ASSERT_STREQ(c2.trace_name, "sq");
  const double x = c2.x;
  g->fSetup.fYAxis.fExpression = "out";
  ASSERT_TRUE(g->PlotGraph());
  EXPECT_EQ(c2.trace, g->fRecord->traces);
  EXPECT_DOUBLE_EQ(c2.x, x);
  EXPECT_NEAR(c2.y, 2000 * x, 1e-9);
  EXPECT_EQ(Part(g, 3), std::string("Y2: ") + format_number(c2.y, units("V"), 4));
}

}  // namespace
