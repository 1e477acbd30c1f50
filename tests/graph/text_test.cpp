// Graph text boxes on the offscreen graph window: {expr} substitution,
// creation with the text tool and typing, dragging, the data anchor under
// zoom, edge anchors, deletion after the event, Duplicate, and the boxes in
// prints, pictures and a graph read back from its records.
#include <gmock/gmock.h>

#include <cmath>
#include <complex>

#include "graph/graph_text.h"
#include "input/numbers.h"
#include "platform/yaaf/stream.h"
#include "window_fixture.h"

using namespace graph_test;
using testing::HasSubstr;

namespace {

class GraphText : public GraphWindow {
 protected:
  // A box from a record, laid out and evaluated as after a plot.
  TGraphText* Box(TGraph* g, const GraphTextRecord& record) {
    TGraphText* b = g->fView->AddTextBox(record);
    b->SubstituteExpressions();
    b->CalcFrame();
    return b;
  }
  static std::string V(double value, const char* unit) {
    return format_number(value, units(unit), gDisplayPrecision.load());
  }
  // The view point of a data point.
  static XGPoint At(TGraph* g, double x, double y) {
    int32_t px = 0, py = 0;
    data_to_pixel(g->fRecord, &px, &py, x, y);
    return {px, g->fView->CoreY(py)};
  }
};

TEST_F(GraphText, BracesShowTheValuesOfTheirExpressions) {
  TGraph* g = Graph("out sq");
  struct Case {
    GraphTextRecord record;
    std::string shown;
  };
  // out = 2000 t V over 0 .. 1 ms: max 2 V; the box at data (0.5 ms, 0.5).
  const Case cases[] = {
      {{"V={max(#)}", 5e-4, 0.5, "out", 0}, "V=" + V(2.0, "V")},
      {{"{1+1, 2*3}", 5e-4, 0.5, "", 0}, "2 6"},
      {{"a {(} b {1+1}", 5e-4, 0.5, "", 0}, "a {(} b 2"},
      {{"} x {1+1}", 5e-4, 0.5, "", 0}, "} x 2"},
      {{"at {X}", 5e-4, 0.5, "", 0}, "at " + V(5e-4, "s")},
      {{"{nosuch+1} {2}", 5e-4, 0.5, "", 0}, "nosuch+1 2"},
      // A free box keeps '#' even with a marker stored.
      {{"{#}", 20, 20, "out", 1 + 16}, "#"},
  };
  for (const Case& c : cases) {
    TGraphText* b = Box(g, c.record);
    EXPECT_EQ(b->ShownText(), c.shown) << c.record.fText;
    EXPECT_EQ(b->GetSource(), c.record.fText);
  }
}

TEST_F(GraphText, WithoutResultsOnlyBracesThatNeedNoneAreEvaluated) {
  TGraph* g = Graph("out");
  owner.results = nullptr;  // a new run has cleared them
  TGraphText* b = Box(g, {"{1+1} {X} {Y} {out} {2*3, out}", 5e-4, 0.5, "", 0});
  EXPECT_EQ(b->ShownText(), "2 {X} {Y} {out} {2*3, out}");
  owner.results = plot;
  b->SubstituteExpressions();
  EXPECT_EQ(b->ShownText(), "2 " + V(5e-4, "s") + " " + V(0.5, "V") + " " + V(0, "V") + " 6 " + V(0, "V"));
}

TEST_F(GraphText, TheTextToolMakesABoxThatTakesTyping) {
  TGraph* g = Graph("out");
  Command(g, kCmdTextTool);
  const yaaf::XGRect pa = g->fView->fPlotArea;
  const XGPoint p{pa.left + 40, pa.top + 30};  // away from the trace (out rises from bottom left)
  Click(g, p);
  std::vector<TGraphText*> boxes = g->fView->TextBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  TGraphText* b = boxes[0];
  EXPECT_TRUE(b->IsEditing());
  EXPECT_TRUE(b->IsDataAnchored());
  for (char c : std::string("n={1+2}")) Key(g, c, QString(QChar(c)));
  EXPECT_EQ(b->ShownText(), "n={1+2}");
  Key(g, Qt::Key_Escape);
  EXPECT_FALSE(b->IsEditing());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_EQ(b->ShownText(), "n=3");
  EXPECT_EQ(b->GetFrame().left, p.h);
  EXPECT_EQ(g->fToolMode & kToolMask, kToolSelect);
  EXPECT_TRUE(g->IsModified());
  // Return types a line break; the keypad's Enter ends editing as Escape does.
  Command(g, kCmdTextTool);
  Click(g, p);
  ASSERT_TRUE(b->IsEditing());
  for (int i = 0; i < 7; ++i) Key(g, Qt::Key_Right);  // the caret after "n={1+2}"
  Key(g, Qt::Key_Return, "\r");
  for (char c : std::string("{2*2}")) Key(g, c, QString(QChar(c)));
  EXPECT_TRUE(b->IsEditing());
  {
    auto* w = static_cast<QWidget*>(g->fView->Widget());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r");
    QApplication::sendEvent(w, &enter);
  }
  EXPECT_FALSE(b->IsEditing());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_EQ(b->GetSource(), "n={1+2}\n{2*2}");
  EXPECT_EQ(b->ShownText(), "n=3\n4");
  // The picture shows it: it differs from the same graph without the box.
  TGraph* plain = Graph("out");
  EXPECT_GT(DifferentPixels(PictureOf(plain), PictureOf(g)), 20);
}

TEST_F(GraphText, AnEmptiedBoxGoesAfterTheEventAndEscapeKeepsIt) {
  TGraph* g = Graph("out");
  Command(g, kCmdTextTool);
  const yaaf::XGRect pa = g->fView->fPlotArea;
  Click(g, {pa.left + 40, pa.top + 30});
  TGraphText* b = g->fView->TextBoxes().at(0);
  Key(g, 'a', "a");
  Key(g, Qt::Key_Backspace);
  // Clicking elsewhere ends the editing of an empty box: it is deleted, but
  // only once the click's handling is over.
  Command(g, kCmdSelectTool);
  Click(g, {pa.left + 100, pa.top + 60});
  EXPECT_TRUE(b->IsDeleted());
  EXPECT_EQ(g->fView->fBoxes.size(), 1u);
  EXPECT_TRUE(g->fView->TextBoxes().empty());
  EXPECT_TRUE(yaaf::XGTestDriver::PumpUntil([&] { return g->fView->fBoxes.empty(); }, 2000));
  // Emptied and Escape: an empty box stays.
  Command(g, kCmdTextTool);
  Click(g, {pa.left + 40, pa.top + 30});
  Key(g, Qt::Key_Escape);
  ASSERT_EQ(g->fView->TextBoxes().size(), 1u);
  EXPECT_EQ(g->fView->TextBoxes()[0]->GetSource(), "");
  // Delete while selected: gone after the key event.
  Key(g, Qt::Key_Delete);
  EXPECT_TRUE(g->fView->TextBoxes().empty());
  EXPECT_TRUE(yaaf::XGTestDriver::PumpUntil([&] { return g->fView->fBoxes.empty(); }, 2000));
}

TEST_F(GraphText, DraggingMovesTheBoxAndItsDataAnchor) {
  TGraph* g = Graph("out");
  TGraphText* b = Box(g, {"note", 2e-4, 1.5, "", 0});
  const yaaf::XGRect f = b->GetFrame();
  EXPECT_EQ(f.left, At(g, 2e-4, 1.5).h);
  EXPECT_EQ(f.top, At(g, 2e-4, 1.5).v);
  const XGPoint inside{f.left + f.Width() / 2, f.top + f.Height() / 2};
  // A click leaves the box as it is; a drag moves it, its size fitted to
  // its text again.
  Click(g, inside);
  EXPECT_EQ(b->GetFrame(), f);
  Drag(g, inside, {inside.h + 30, inside.v + 20});
  EXPECT_EQ(b->GetFrame().left, f.left + 30);
  EXPECT_EQ(b->GetFrame().top, f.top + 20);
  EXPECT_EQ(b->GetFrame().Width(), f.Width());
  EXPECT_EQ(b->GetFrame().Height(), f.Height());
  double x = 0, y = 0;
  pixel_to_data(g->fRecord, f.left + 30, g->fView->CoreY(f.top + 20), &x, &y);
  EXPECT_DOUBLE_EQ(b->fX, x);
  EXPECT_DOUBLE_EQ(b->fY, y);
  EXPECT_TRUE(b->IsSelected());
  // The arrow keys move a selected box one pixel.
  Key(g, Qt::Key_Right);
  EXPECT_EQ(b->GetFrame().left, f.left + 31);

  // The middle-right handle narrows a long caption at once: it wraps.
  TGraphText* wide = Box(g, {"one two three four five", 1e-4, 1.9, "", 0});
  const yaaf::XGRect w = wide->GetFrame();
  const XGPoint handle{w.right - 2, (w.top + w.bottom) / 2};
  ASSERT_EQ(wide->HitTest(handle), TGraphText::kMiddleRight);
  Drag(g, handle, {handle.h - w.Width() / 2, handle.v});
  EXPECT_EQ(wide->GetFrame().Width(), w.Width() - w.Width() / 2);
  EXPECT_TRUE(wide->fWordWrap);
  EXPECT_GE(wide->GetFrame().Height(), 2 * w.Height() - 4);
  EXPECT_EQ(wide->GetFrame().left, w.left);
}

TEST_F(GraphText, ASelectedBoxReleasedOnATraceLabelsIt) {
  TGraph* g = Graph("out");
  TGraphText* b = Box(g, {"{max(#)}", 1e-4, 1.8, "", 0});
  Click(g, {b->GetFrame().left + 6, b->GetFrame().top + 4});
  ASSERT_TRUE(b->IsSelected());
  const XGPoint on = At(g, 5e-4, 1.0);
  Click(g, on);
  EXPECT_EQ(b->fMarker, "out");
  EXPECT_EQ(b->ShownText(), V(2.0, "V"));
  EXPECT_NEAR(b->fX, 5e-4, 1e-5);
  EXPECT_EQ(b->GetFrame().top, on.v - b->GetFrame().Height() / 2);
  // Laid out again, it stays there, its y the trace's value at its x.
  b->CalcFrame();
  EXPECT_DOUBLE_EQ(b->fY, 2000 * b->fX);
  EXPECT_EQ(b->GetFrame().top, on.v - b->GetFrame().Height() / 2);
  // A press elsewhere ends the selection.
  Click(g, {g->fView->fPlotArea.left + 5, g->fView->fPlotArea.top + 5});
  EXPECT_FALSE(b->IsSelected());
}

// A label made with the text tool on a Bode plot reads the trace's value at
// its x at once, not the height of its top corner.
TEST_F(GraphText, ANewTraceLabelShowsTheTracesValueAtOnce) {
  // First-order RC low pass, corner fc: out = 1 / (1 + j f/fc), 40 points a
  // decade from 10 Hz to 1 MHz.
  const double fc = 1e3;
  std::vector<double> f;
  std::vector<std::complex<double>> out;
  for (int i = 0; i <= 200; i++) {
    f.push_back(10.0 * std::pow(10.0, i / 40.0));
    out.push_back(1.0 / std::complex<double>(1.0, f.back() / fc));
  }
  owner.results = make_plot("AC", "frequency", f);
  owner.results->plot_scale->vector_units = units("Hz");
  add_complex(owner.results, "out", out);
  auto* g = new TGraph(&owner);
  owner.AddGraph(g, true);
  g->fSetup.fYAxis.fExpression = "db(out)";
  g->fSetup.fXAxis.fKind = 0x10;  // logarithmic
  g->Show();
  yaaf::XGTestDriver::Pump();
  ASSERT_TRUE(g->PlotGraph()) << g->fMessageText->GetText();
  g->fView->RenderBacking();

  const auto hand = [&](double x) { return -10.0 * std::log10(1.0 + (x / fc) * (x / fc)); };
  Command(g, kCmdTextTool);
  Click(g, At(g, 10 * fc, hand(10 * fc)));
  std::vector<TGraphText*> boxes = g->fView->TextBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  TGraphText* b = boxes[0];
  ASSERT_EQ(b->fMarker, "db(out)");
  for (char c : std::string("{Y} at {X}")) Key(g, c, QString(QChar(c)));
  Key(g, Qt::Key_Escape);
  EXPECT_NEAR(b->fX, 10 * fc, 0.05 * 10 * fc);  // within a pixel or two of 10 kHz
  const auto shownY = [&] {
    const std::string text = b->ShownText();
    const char* p = text.c_str();
    UnitsCode u;
    const double* y = parse_number_with_units(&p, &u);
    EXPECT_NE(y, nullptr) << text;
    return y ? *y : 0.0;
  };
  // -20.04 dB at 10 fc; the label's x is a pixel's worth from it.
  EXPECT_NEAR(shownY(), hand(b->fX), 0.01) << b->ShownText();
  EXPECT_NEAR(hand(10 * fc), -20.04, 0.005);
  // A replot changes nothing.
  const std::string before = b->ShownText();
  ASSERT_TRUE(g->PlotGraph());
  EXPECT_EQ(b->ShownText(), before);
}

TEST_F(GraphText, ADataAnchoredBoxFollowsItsDataThroughZoom) {
  TGraph* g = Graph("out");
  TGraphText* b = Box(g, {"here", 5e-4, 1.0, "", 0});
  const XGPoint before = At(g, 5e-4, 1.0);
  EXPECT_EQ(b->GetFrame().left, before.h);
  g->fView->ZoomToCentre();
  const XGPoint after = At(g, 5e-4, 1.0);
  EXPECT_NE(after.h, before.h);
  EXPECT_EQ(b->GetFrame().left, after.h);
  EXPECT_EQ(b->GetFrame().top, after.v);
  // A label of the trace stays on it at its x (its centre on the curve).
  TGraphText* label = Box(g, {"top {max(#)}", 5e-4, 0.0, "out", 0});
  EXPECT_EQ(label->ShownText(), "top " + V(2.0, "V"));
  EXPECT_DOUBLE_EQ(label->fY, 1.0);
  EXPECT_EQ(label->GetFrame().top, after.v - label->GetFrame().Height() / 2);
  // A failed replot leaves the label without a trace, not with a freed one.
  g->fSetup.fYAxis.fExpression = "nosuch";
  EXPECT_FALSE(g->PlotGraph());
  label->SubstituteExpressions();
  Key(g, Qt::Key_Up);
  EXPECT_EQ(label->fTrace, nullptr);
}

TEST_F(GraphText, ABoxOutsideThePlotKeepsItsPlaceToTheEdges) {
  TGraph* g = Graph("out");
  const yaaf::XGRect pa = g->fView->fPlotArea;
  TGraphText* b = Box(g, {"free", 0, 0, "", 1 + 16});
  // Partly right of and above the plot area: anchored to its right edge
  // and its top.
  const yaaf::XGRect frame{pa.right - 10, pa.top - 5, pa.right + 30, pa.top + 15};
  b->SetAnchor(frame);
  EXPECT_EQ(b->fAnchorMode, 1 + 48);
  EXPECT_DOUBLE_EQ(b->fX, -10);
  EXPECT_DOUBLE_EQ(b->fY, -5);
  // The plot area moves (the window resized): the offsets stay.
  g->fView->fPlotArea = {pa.left, pa.top + 7, pa.right - 50, pa.bottom};
  b->CalcFrame();
  EXPECT_EQ(b->GetFrame().left, pa.right - 60);
  EXPECT_EQ(b->GetFrame().top, pa.top + 2);
  // Lower down it takes a fraction of the plot height.
  b->SetAnchor({pa.right - 10, pa.top + 7 + 62, pa.right + 30, pa.top + 7 + 82});
  EXPECT_EQ(b->fAnchorMode, 2 + 48);
  EXPECT_DOUBLE_EQ(b->fY, 62.0 / (pa.bottom - pa.top - 7));
  // Wholly inside, it becomes data-anchored.
  b->fAnchorMode = 1 + 16;
  b->SetAnchor({pa.left + 20, pa.top + 20, pa.left + 60, pa.top + 40});
  EXPECT_EQ(b->fAnchorMode, 0);
}

TEST_F(GraphText, ADraggedBoxIsAnchoredTwoPixelsTaller) {
  // A free box right of the plot dragged to end one pixel above the plot's
  // bottom: the 2 pixels a drag adds take it past the bottom, so it keeps
  // its place to the bottom edge, not a fraction of the height.
  TGraph* g = Graph("out");
  const yaaf::XGRect pa = g->fView->fPlotArea;
  TGraphText* b = Box(g, {"free", -10, 40, "", 1 + 48});
  const yaaf::XGRect f = b->GetFrame();
  ASSERT_EQ(f.top, pa.top + 40);
  const int32_t dy = (pa.bottom - 1) - f.bottom;
  const XGPoint grip{f.left + f.Width() / 2, f.top + f.Height() / 2};
  ASSERT_EQ(b->HitTest(grip), TGraphText::kBody);
  Drag(g, grip, {grip.h, grip.v + dy});
  EXPECT_EQ(b->fAnchorMode, 3 + 48);
  EXPECT_DOUBLE_EQ(b->fY, f.top + dy - pa.bottom);
  EXPECT_DOUBLE_EQ(b->fX, -10);
}

TEST_F(GraphText, DuplicateCopyAndTheBoxesInPrintsPicturesAndFiles) {
  TGraph* g = Graph("out");
  TGraphText* b = Box(g, {"peak {max(out)}", 1e-4, 1.8, "", 0});
  const yaaf::XGRect f = b->GetFrame();
  Click(g, {f.left + 6, f.top + 4});
  ASSERT_EQ(g->fView->GetTextTarget(), b);
  EXPECT_TRUE(g->IsCommandEnabled(kCmdDuplicate));
  Command(g, kCmdDuplicate);
  std::vector<TGraphText*> boxes = g->fView->TextBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1]->GetFrame().left, f.left + 8);
  EXPECT_EQ(boxes[1]->GetFrame().top, f.top + 8);
  EXPECT_EQ(boxes[1]->GetSource(), b->GetSource());
  EXPECT_EQ(g->fView->GetTextTarget(), boxes[1]);
  // Copy of a box that is not being edited: its whole shown text.
  Command(g, kCmdGraphCopy);
  EXPECT_EQ(yaaf::XGClipboardGetText(), "peak " + V(2.0, "V"));

  // Printed and copied pictures hold the boxes' texts.
  yaaf::XGRecordingDevice page({0, 0, 800, 600});
  g->DrawForPrint(page, page.Bounds());
  int printed = 0;
  for (const yaaf::XGDrawOp& op : page.Ops()) printed += op.kind == yaaf::XGDrawOp::kText && op.text == "peak " + V(2.0, "V");
  EXPECT_EQ(printed, 2);
  EXPECT_NE(g->fView->MakePicture(), nullptr);

  // Written and read back: the boxes are drawn in the new window.
  TGraph* copy = ReadBack(g);
  ASSERT_EQ(copy->fView->TextBoxes().size(), 2u);
  EXPECT_EQ(copy->fView->TextBoxes()[0]->ShownText(), "peak " + V(2.0, "V"));
  TGraph* plain = Graph("out");
  plain->SetContentRect(g->GetContentRect());
  yaaf::XGTestDriver::Pump();
  ASSERT_TRUE(plain->PlotGraph());
  EXPECT_GT(DifferentPixels(PictureOf(plain), PictureOf(copy)), 20);
}

}  // namespace
