// The graph window fixture of the offscreen GUI tests: an analysis
// stand-in owning the graphs, a result plot (out = 2 t and sq = (1000 t)^2
// over 0 .. 1 ms), and synthetic mouse and key events.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "graph/graph_query.h"
#include "graph/graph_window.h"
#include "graph_fixture.h"
#include "platform/yaaf/gui/test_driver.h"
#include "platform/yaaf/stream.h"

namespace graph_test {

using yaaf::XGPoint;

// An analysis stand-in: one result plot, a graph list, a printer.
class TestOwner : public TGraphOwner {
 public:
  ~TestOwner() override {
    while (!graphs.empty()) {
      TGraph* g = graphs.back();
      graphs.pop_back();
      delete g;
    }
  }
  DataPlot* GetResults() override { return results; }
  void LockResults() override { ++locks; }
  void UnlockResults() override { ++unlocks; }
  void AddGraph(TGraph* g, bool) override {
    if (std::find(graphs.begin(), graphs.end(), g) == graphs.end()) graphs.push_back(g);
  }
  void RemoveGraph(TGraph* g) override {
    graphs.erase(std::remove(graphs.begin(), graphs.end(), g), graphs.end());
    ++removed;
    delete g;
  }
  bool IsGraphNameFree(const std::string& name, const TGraph* asking) override {
    for (TGraph* g : graphs)
      if (g != asking && name == g->GetName()) return false;
    return true;
  }
  void MarkGraphHidden(TGraph*) override { ++hidden; }
  std::string GetWindowTitle() override { return "Transient"; }
  std::string GetCircuitText() override {
    if (onCaption) onCaption();  // a page is being drawn
    return "rc.cir";
  }
  std::string GetDateText() override { return "14 Dec 2026 20:00"; }
  yaaf::XGPrinter* GetPrinter() override { return &printer; }

  DataPlot* results = nullptr;
  std::vector<TGraph*> graphs;
  int locks = 0, unlocks = 0, removed = 0, hidden = 0;
  yaaf::XGPrinter printer;
  std::function<void()> onCaption;
};

class GraphWindow : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    yaaf::XGTestDriver::Reset();
    // out = 2 t over 0 .. 1 ms; sq = (1000 t)^2.
    std::vector<double> t, out, sq;
    for (int i = 0; i <= 200; i++) {
      const double ti = i * 5e-6;
      t.push_back(ti);
      out.push_back(2 * ti * 1000);
      sq.push_back((1000 * ti) * (1000 * ti));
    }
    plot = make_plot("TRAN", "time", t);
    plot->plot_scale->vector_units = units("s");
    add_real(plot, "out", out)->vector_units = units("V");
    add_real(plot, "sq", sq)->vector_units = units("V");
    owner.results = plot;
  }
  void TearDown() override {
    for (TGraph* g : owner.graphs) delete g;
    owner.graphs.clear();
    yaaf::XGTestDriver::Reset();
    GraphFixture::TearDown();
  }

  // A shown graph of the owner plotting y.
  TGraph* Graph(const char* y = "out sq") {
    auto* g = new TGraph(&owner);
    owner.AddGraph(g, true);
    g->fSetup.fYAxis.fExpression = y;
    g->Show();
    yaaf::XGTestDriver::Pump();
    EXPECT_TRUE(g->PlotGraph()) << g->fMessageText->GetText();
    g->fView->RenderBacking();  // painted once: the legend entries have their boxes
    return g;
  }

  // A new graph of the owner read from g's records (through memory, as a
  // file carries them), in g's place, shown and plotted.
  TGraph* ReadBack(TGraph* g) {
    yaaf::XGMemoryStream file;
    g->Write(file);
    file.SetPos(0);
    auto* copy = new TGraph(&owner);
    owner.AddGraph(copy, true);
    copy->Read(file, false);
    copy->SetContentRect(g->GetContentRect());
    copy->Show();
    yaaf::XGTestDriver::Pump();
    EXPECT_TRUE(copy->PlotGraph()) << copy->fMessageText->GetText();
    return copy;
  }

  void Mouse(TGraph* g, QEvent::Type type, XGPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    auto* w = static_cast<QWidget*>(g->fView->Widget());
    QMouseEvent e(type, QPointF(p.h, p.v), w->mapToGlobal(QPointF(p.h, p.v)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
  }
  // A left (or right) drag from a to b through the given intermediate points.
  void Drag(TGraph* g, XGPoint a, XGPoint b, Qt::MouseButton button = Qt::LeftButton,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(g, QEvent::MouseButtonPress, a, button, button, mods);
    Mouse(g, QEvent::MouseMove, {(a.h + b.h) / 2, (a.v + b.v) / 2}, Qt::NoButton, button, mods);
    Mouse(g, QEvent::MouseMove, b, Qt::NoButton, button, mods);
    Mouse(g, QEvent::MouseButtonRelease, b, button, Qt::NoButton, mods);
  }
  void Click(TGraph* g, XGPoint p, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(g, QEvent::MouseButtonPress, p, button, button, mods);
    Mouse(g, QEvent::MouseButtonRelease, p, button, Qt::NoButton, mods);
  }
  void Key(TGraph* g, int key, const QString& text = {}) {
    auto* w = static_cast<QWidget*>(g->fView->Widget());
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
  }
  static std::string Part(TGraph* g, int i) { return g->fStatusBar->GetPart(i); }
  // Data at a view point.
  static void Data(TGraph* g, XGPoint p, double* x, double* y) {
    pixel_to_data(g->fRecord, p.h, g->fView->CoreY(p.v), x, y);
  }
  static int32_t Command(TGraph* g, int32_t command, int32_t mods = 0) {
    yaaf::XGMessage m{yaaf::kMsgMenu, command, mods, nullptr, nullptr};
    return g->Dispatch(m);
  }

  DataPlot* plot = nullptr;
  TestOwner owner;
};

// The pixels of a graph view's picture, row by row.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
inline Picture PictureOf(TGraph* g) {
  const yaaf::XGImage& image = g->fView->RenderBacking();
  Picture p{image.Width(), image.Height(), {}};
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) p.pixels.push_back(image.GetPixel(x, y));
  return p;
}
// How many pixels differ (-1 when the sizes do).
inline int32_t DifferentPixels(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int32_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) n += a.pixels[i] != b.pixels[i];
  return n;
}

}  // namespace graph_test
