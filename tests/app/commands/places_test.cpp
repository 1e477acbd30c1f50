// Where the program's windows are and which has the keyboard: the status
// window shown by a run or a print leaves the window the user works in at
// the front (a maximized graph stays maximized, the status window keeps its
// size); the main window opens where and as large as it was left; new
// windows cascade and Clean up keeps the graphs' sizes. Run on the offscreen
// platform and again on a real X server.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <filesystem>

#include "program_fixture.h"
#include "analysis/windows/analysis.h"
#include "app/shell/message_log.h"
#include "app/shell/status_window.h"
#include "graph/graph_window.h"
#include "graph/link/analysis_graphs.h"
#include "platform/yaaf/gui/printer.h"

namespace {

using namespace yaaf;

using Places = ProgramTest;

QMdiSubWindow* SubWindowOf(const XGForm* form) {
  auto* w = static_cast<QWidget*>(form->Widget());
  return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
}

bool Overlap(const XGRect& a, const XGRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The example's three card windows run; the transient one's graph.
TGraph* RunTheExample(TOhmrixApp* app) {
  std::string file = OHMRIX_EXAMPLES "/rc_lowpass.cir";
  app->fRunOnOpen = true;
  EXPECT_EQ(app->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  if (!XGTestDriver::PumpUntil([] { return gAnalyses.size() == 3; })) return nullptr;
  TAnalysis* tran = gAnalyses[2];
  if (!XGTestDriver::PumpUntil(
          [&] {
            DrainAnalysisMessages();
            return tran->GetState() == kStateCompleted && !RunningAnalysis();
          },
          60000))
    return nullptr;
  TAnalysisGraphs* list = AnalysisGraphs(tran, false);
  return list && list->Graphs().size() == 1 ? list->Graphs()[0] : nullptr;
}

TEST_F(Places, TheStatusWindowNeverTakesTheFrontFromARunOrAPrint) {
  ASSERT_NE(gStatus, nullptr);
  const XGRect statusRect = gStatus->GetContentRect();
  TGraph* g = RunTheExample(fApp);
  ASSERT_NE(g, nullptr);
  // After the runs: the status window is up, but the window last made keeps
  // the front and the keyboard, and the menus act on it.
  EXPECT_TRUE(gStatus->IsVisible());
  EXPECT_NE(XGForm::GetFrontWindow(), gStatus);
  QMdiSubWindow* statusSub = SubWindowOf(gStatus);
  ASSERT_NE(statusSub, nullptr);
  ASSERT_NE(statusSub->mdiArea(), nullptr);
  EXPECT_NE(statusSub->mdiArea()->activeSubWindow(), statusSub);
  EXPECT_EQ(gStatus->GetContentRect().Width(), statusRect.Width());

  // A second run from the graph in front.
  g->BringToFront();
  TAnalysis* tran = gAnalyses[2];
  ASSERT_EQ(tran->Run(), 0);
  ASSERT_TRUE(Pump(
      [&] {
        DrainAnalysisMessages();
        return !tran->HasRunThread();
      },
      60000));
  DrainAnalysisMessages();
  EXPECT_EQ(XGForm::GetFrontWindow(), g);
  EXPECT_EQ(statusSub->mdiArea()->activeSubWindow(), SubWindowOf(g));

  // Print from a maximized graph: it stays maximized and in front, and the
  // status window comes back at its own size, not maximized over it.
  QMdiSubWindow* graphSub = SubWindowOf(g);
  ASSERT_NE(graphSub, nullptr);
  graphSub->showMaximized();
  g->BringToFront();
  XGTestDriver::Pump();
  gStatus->ShowBehindFront();
  const std::string pdf = fConfigDir + "/graph.pdf";
  XGTestDriver::QueuePrintAnswer({true, 1, 1, pdf});
  yaaf::XGMessage print{kMsgMenu, kCmdPrint, 0, nullptr, nullptr};
  EXPECT_EQ(g->Dispatch(print), 0);
  XGTestDriver::Pump();
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(graphSub->isMaximized());
  EXPECT_FALSE(statusSub->isMaximized());
  EXPECT_TRUE(gStatus->IsVisible());
  EXPECT_EQ(XGForm::GetFrontWindow(), g);
  EXPECT_EQ(statusSub->mdiArea()->activeSubWindow(), graphSub);
  EXPECT_EQ(gStatus->GetContentRect().Width(), statusRect.Width());
  EXPECT_EQ(gStatus->GetContentRect().Height(), statusRect.Height());
  graphSub->showNormal();
}

TEST_F(Places, TheMainWindowOpensWhereAndAsLargeAsItWasLeft) {
  // First start: most of the screen, and never less than it was before.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  XGAppMultiWindow::Place first = fApp->GetMainPlace();
  EXPECT_EQ(first.width, std::max(1024, screen.width() * 9 / 10));
  EXPECT_EQ(first.height, std::max(768, screen.height() * 9 / 10));
  EXPECT_FALSE(first.maximized);

  // Moved and resized (inside any screen the tests meet), then left.
  fApp->SetMainPlace({12, 24, 700, 520, false});
  XGTestDriver::Pump();
  DeleteApp();
  std::map<std::string, std::string> saved = ReadSettings();
  EXPECT_EQ(saved["MainPosHoriz"], "12");
  EXPECT_EQ(saved["MainPosVert"], "24");
  EXPECT_EQ(saved["MainSizeHoriz"], "712");
  EXPECT_EQ(saved["MainSizeVert"], "544");

  // A log stored inside that frame stays where it was.
  WriteSettings("MainPosHoriz=12\nMainPosVert=24\nMainSizeHoriz=712\nMainSizeVert=544\n"
                "MsgPosHoriz=40\nMsgPosVert=250\nMsgSizeHoriz=600\nMsgSizeVert=400\n");
  MakeApp();
  XGAppMultiWindow::Place again = fApp->GetMainPlace();
  EXPECT_EQ(again.left, 12);
  EXPECT_EQ(again.top, 24);
  EXPECT_EQ(again.width, 700);
  EXPECT_EQ(again.height, 520);
  EXPECT_EQ(gMessages->GetContentRect(), (XGRect{40, 250, 600, 400}));

  // A place off every screen comes back onto it, at most the screen's size.
  DeleteApp();
  WriteSettings("MainPosHoriz=9000\nMainPosVert=9000\nMainSizeHoriz=19000\nMainSizeVert=12000\n");
  MakeApp();
  const XGAppMultiWindow::Place off = fApp->GetMainPlace();
  EXPECT_LE(off.width, screen.width());
  EXPECT_LE(off.height, screen.height());
  EXPECT_LT(off.left, screen.right());
  EXPECT_LT(off.top, screen.bottom());
}

TEST_F(Places, NewWindowsCascadeAndCleanUpKeepsTheGraphsSizes) {
  TGraph* tranGraph = RunTheExample(fApp);
  ASSERT_NE(tranGraph, nullptr);
  TAnalysisGraphs* acGraphs = AnalysisGraphs(gAnalyses[1], false);
  ASSERT_TRUE(acGraphs && acGraphs->Graphs().size() == 1);
  TGraph* acGraph = acGraphs->Graphs()[0];
  // The three card windows and the two graphs each have a place of their
  // own, and no graph lies over the message log.
  std::vector<XGForm*> made = {gAnalyses[0], gAnalyses[1], gAnalyses[2], acGraph, tranGraph};
  for (size_t i = 0; i < made.size(); ++i)
    for (size_t j = i + 1; j < made.size(); ++j)
      EXPECT_NE(made[i]->GetFrameRect().left * 10000 + made[i]->GetFrameRect().top,
                made[j]->GetFrameRect().left * 10000 + made[j]->GetFrameRect().top)
          << made[i]->GetTitle() << " and " << made[j]->GetTitle();
  ASSERT_NE(gMessages, nullptr);
  for (TGraph* g : {acGraph, tranGraph})
    EXPECT_FALSE(Overlap(g->GetFrameRect(), gMessages->GetFrameRect())) << g->GetTitle();

  // Clean up: every graph keeps the size the user gave it.
  const XGRect r = tranGraph->GetContentRect();
  tranGraph->SetContentRect({r.left, r.top, r.right + 60, r.bottom + 40});
  const XGRect grown = tranGraph->GetContentRect();
  const XGRect ac = acGraph->GetContentRect();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdCleanUpWindows), 0);
  EXPECT_EQ(tranGraph->GetContentRect().Width(), grown.Width());
  EXPECT_EQ(tranGraph->GetContentRect().Height(), grown.Height());
  EXPECT_EQ(acGraph->GetContentRect().Width(), ac.Width());
  EXPECT_EQ(acGraph->GetContentRect().Height(), ac.Height());
}

// Both cursors on the example's graph at its own width: the read-outs lie
// whole on the status bar (wrapping onto a second row in the scientific
// notation), and a wider window takes them back onto one row.
TEST_F(Places, CursorReadoutsWrapAtTheDefaultWidthAndUnwrapWhenWider) {
  const int32_t notation = gNotation.load();
  gNotation.store(0);
  TGraph* g = RunTheExample(fApp);
  ASSERT_NE(g, nullptr);
  const XGRect pa = g->fView->fPlotArea;
  for (auto [command, x] : {std::pair{kCmdCursor1, pa.left + pa.Width() / 4}, {kCmdCursor2, pa.left + 3 * pa.Width() / 4}}) {
    yaaf::XGMessage m{kMsgMenu, command, 0, nullptr, nullptr};
    g->Dispatch(m);
    g->fView->MouseDown({x, pa.top + pa.Height() / 2}, 0);
    g->fView->MouseUp({x, pa.top + pa.Height() / 2}, 0);
  }
  ASSERT_NE(g->fStatusBar->GetPart(6).find("dY/dX: "), std::string::npos);
  auto allWhole = [&] {
    const XGRect bar = g->fStatusBar->GetFrame();
    for (int32_t i = 0; i < kStatusParts; i++) {
      const XGRect part = g->fStatusBar->GetPartRect(i);
      if (part.right > bar.Width() || part.bottom > bar.Height() ||
          g->fFont.StringWidth(g->fStatusBar->GetPart(i)) + 2 > part.Width())
        return false;
    }
    return g->fView->GetFrame().top == bar.bottom;
  };
  EXPECT_TRUE(allWhole());
  EXPECT_EQ(g->fStatusBar->GetFrame().Height(), 2 * TGraphStatusBar::kRowHeight);
  const XGRect r = g->GetContentRect();
  g->SetContentRect({r.left, r.top, r.left + 900, r.bottom});
  EXPECT_TRUE(Pump([&] { return g->fStatusBar->GetFrame().Height() == TGraphStatusBar::kRowHeight; }));
  EXPECT_TRUE(allWhole());
  EXPECT_EQ(g->fView->GetFrame().top, TGraphStatusBar::kRowHeight);
  gNotation.store(notation);
}

}  // namespace
