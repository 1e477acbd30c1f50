// The keyboard in the whole program, typed as the window system delivers
// keys (to the main window, which hands them to its focus widget): Return
// never changes a field's text; every way a window opens leaves its field
// with the keyboard and its whole text selected, also when no window was
// active before (a file chooser gone, a start from the command line); a
// graph made at a run's end leaves the keys where they went; the window in
// front after Ctrl+W takes the keyboard; Device Info closes on Escape.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>

#include "program_fixture.h"
#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "editor/circuit_editor.h"
#include "graph/link/analysis_graphs.h"
#include "platform/yaaf/gui/test_driver.h"

namespace {

using namespace yaaf;

constexpr const char kRcCircuit[] =
    "rc\nv1 in 0 pulse(0 1 0 1n 1n 1 2) ac 1\nr1 in out 1k\nc1 out 0 1n\n.ac dec 5 20 50k\n"
    ".tran 10n 3u\n.plot tran v(out)\n.end\n";

class Keyboard : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fApp->ShowMainWindow();
    Pump([] { return false; }, 50);
  }
  QWidget* Main() const { return static_cast<QWidget*>(fApp->GetMainWidget()); }
  QWindow* MainWindow() const { return Main()->windowHandle(); }
  void Type(const std::string& text) const {
    for (char c : text) QTest::keyClick(MainWindow(), c);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
    QTest::keyClick(MainWindow(), key, mods);
  }
  // The program's window active, as after a click into it.
  void Activate() {
    Main()->activateWindow();
    Pump([this] { return QApplication::activeWindow() == Main(); }, 2000);
  }
  // No window of the program active, as after a file chooser or another
  // program had the keyboard (and at start without a window manager).
  void Deactivate() {
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.setGeometry(700, 600, 200, 100);
    other.show();
    other.activateWindow();
    Pump([&] { return QApplication::activeWindow() == &other; }, 2000);
    other.hide();
    Pump([] { return false; }, 50);
  }
  static QPlainTextEdit* KeyboardField() {
    return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget() ? QApplication::focusWidget()
                                                                      : nullptr);
  }
  // The field of its window's keyboard (whether or not the window is active).
  QPlainTextEdit* WindowField() const { return qobject_cast<QPlainTextEdit*>(Main()->focusWidget()); }
  static QPlainTextEdit* Field(TAnalysis* w, int32_t id) {
    return static_cast<QPlainTextEdit*>(w->FindView(id)->Widget());
  }
  static std::string Text(const QPlainTextEdit* f) { return f ? f->toPlainText().toStdString() : "(none)"; }
  static std::string Selected(const QPlainTextEdit* f) {
    return f ? f->textCursor().selectedText().toStdString() : "(none)";
  }
  QMdiSubWindow* ActiveSub() const {
    auto* area = qobject_cast<QMdiArea*>(static_cast<QMainWindow*>(Main())->centralWidget());
    return area ? area->activeSubWindow() : nullptr;
  }
  static QWidget* FrameOf(XGForm* f) { return static_cast<QWidget*>(f->Widget())->parentWidget(); }
};

// Return, keypad Enter and Return with a modifier in a one-line field of a
// window without a default button do nothing: the field keeps its text.
// (In a Transient window, 2m Tab 5m Tab 1u Tab 10u, Shift+Tab three times
// and Return left Start empty, and the run started at 0 s.)
TEST_F(Keyboard, ReturnNeverChangesTheTextOfAnAnalysisWindowsField) {
  Activate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewTransient), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* w = gAnalyses[0];
  QPlainTextEdit* first = KeyboardField();
  ASSERT_NE(first, nullptr);
  Type("2m");
  Key(Qt::Key_Tab);
  Type("5m");
  Key(Qt::Key_Tab);
  Type("1u");
  Key(Qt::Key_Tab);
  Type("10u");
  QPlainTextEdit* last = KeyboardField();
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(KeyboardField(), first);
  ASSERT_EQ(Selected(first), "2m");
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_Return, Qt::NoModifier},      {Qt::Key_Enter, Qt::KeypadModifier},
      {Qt::Key_Return, Qt::ShiftModifier},   {Qt::Key_Return, Qt::ControlModifier},
      {Qt::Key_Return, Qt::AltModifier},     {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier}};
  for (const auto& [key, mods] : keys) {
    Key(key, mods);
    EXPECT_EQ(Text(first), "2m") << key << " " << mods;
    EXPECT_EQ(KeyboardField(), first);
  }
  EXPECT_EQ(Text(last), "10u");
  EXPECT_EQ(w->FindView(TTranAnalysis::kStartField)->GetText() + w->FindView(TTranAnalysis::kStopField)->GetText(),
            Text(Field(w, TTranAnalysis::kStartField)) + Text(Field(w, TTranAnalysis::kStopField)));
  // The caret alone, at the end of the text, as well.
  Key(Qt::Key_End);
  Key(Qt::Key_Return);
  EXPECT_EQ(Text(first), "2m");
  Type("s");
  EXPECT_EQ(Text(first), "2ms");
  CloseWindowsUnasked();

  // Every one-line field of every kind of analysis window, its text
  // selected as Tab leaves it.
  int total = 0;
  for (int32_t cmd = cmdNewOperatingPoint; cmd <= cmdNewPoleZero; ++cmd) {
    ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmd), 0) << cmd;
    ASSERT_FALSE(gAnalyses.empty());
    TAnalysis* a = gAnalyses.back();
    int fields = 0;
    for (const auto& v : a->Views()) {
      auto* f = qobject_cast<QPlainTextEdit*>(static_cast<QWidget*>(v->Widget()));
      if (!f || !f->tabChangesFocus() || f->isReadOnly() || !f->isVisibleTo(Main()) || !f->isEnabled()) continue;
      if (f->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) continue;  // several lines
      ++fields;
      if (f->toPlainText().isEmpty()) f->setPlainText(QStringLiteral("7k"));
      const std::string before = Text(f);
      f->setFocus(Qt::TabFocusReason);
      f->selectAll();
      ASSERT_EQ(KeyboardField(), f);
      Key(Qt::Key_Return);
      Key(Qt::Key_Enter, Qt::KeypadModifier);
      EXPECT_EQ(Text(f), before) << a->GetTitle() << " item " << v->GetID() << " selected " << Selected(f);
    }
    total += fields;
    CloseWindowsUnasked();
  }
  EXPECT_GE(total, 10);
}

// A dialog's default button takes Return from its field, which keeps the
// text it was given (Name Analysis: typed, Shift+Return, Return).
TEST_F(Keyboard, ReturnInADialogsFieldPressesItsDefaultButtonAndKeepsTheText) {
  Activate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewAC), 0);
  TAnalysis* w = gAnalyses.back();
  XGTestDriver::Enable(false);
  std::string inDialog;
  QTimer answer, rescue;
  answer.setSingleShot(true);
  rescue.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&inDialog] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    for (char c : std::string("filter")) QTest::keyClick(modal->windowHandle(), c);
    QTest::keyClick(modal->windowHandle(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(modal->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier);
    if (auto* f = qobject_cast<QPlainTextEdit*>(modal->focusWidget())) inDialog = f->toPlainText().toStdString();
    QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
  });
  QObject::connect(&rescue, &QTimer::timeout, [] {  // never hang: Escape whatever is left
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  answer.start(100);
  rescue.start(3000);
  EXPECT_TRUE(fApp->GetMenuBar()->ChooseItem(cmdNameAnalysis));
  XGTestDriver::Enable(true);
  EXPECT_EQ(inDialog, "filter");
  EXPECT_EQ(w->GetTitle(), "filter");
}

// Each way a window opens leaves the keyboard in its field with the whole
// text selected, so that the keys typed replace it, also when no window of
// the program was active as it opened. ("5" typed into a reopened AC window
// whose Start was 10 made "510"; a saved Start of 1m and "7" ran from 71 ms.)
TEST_F(Keyboard, EveryWayAWindowOpensLeavesItsFieldSelected) {
  const std::string dir = fConfigDir;
  // File > New Analysis.
  Deactivate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewAC), 0);
  TAnalysis* ac = gAnalyses.back();
  EXPECT_EQ(WindowField(), Field(ac, TAcAnalysis::kStartField));
  Type("10");
  EXPECT_EQ(Text(Field(ac, TAcAnalysis::kStartField)), "10");
  XGTestDriver::QueueChooserPaths({dir + "/ac.spi"});
  const bool saved = ac->Doc()->SaveAs();
  for (const auto& a : XGTestDriver::AlertLog()) ADD_FAILURE() << a.message << " / " << a.explanation;
  ASSERT_TRUE(saved);
  CloseWindowsUnasked();
  ASSERT_TRUE(gAnalyses.empty());

  // File > Open (Ctrl+O), after its chooser had the keyboard.
  XGTestDriver::QueueChooserPaths({dir + "/ac.spi"});
  Activate();
  Deactivate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  QPlainTextEdit* start = Field(gAnalyses[0], TAcAnalysis::kStartField);
  EXPECT_EQ(WindowField(), start);
  EXPECT_EQ(Selected(start), "10");
  Type("5");
  EXPECT_EQ(Text(start), "5");
  CloseWindowsUnasked();

  // A file named on the command line (opened before any window is active)
  // and a file a second start hands over: both as 'odoc'.
  for (const bool handed : {false, true}) {
    Deactivate();
    std::string file = dir + "/ac.spi";
    if (handed) SendToTarget(kMsgOpenDoc, 0, 0, &file);
    else fApp->Dispatch(kMsgOpenDoc, 0, 0, &file);
    ASSERT_EQ(gAnalyses.size(), 1u) << handed;
    start = Field(gAnalyses[0], TAcAnalysis::kStartField);
    EXPECT_EQ(WindowField(), start) << handed;
    EXPECT_EQ(Selected(start), "10") << handed;
    Type("7");
    EXPECT_EQ(Text(start), "7") << handed;
    CloseWindowsUnasked();
  }

  // Create Analyses: the card's window is shown, then filled from its card.
  std::string cir = WriteCircuit("rc.cir", kRcCircuit);
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &cir), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  gCircuitEditor->FindView(2)->SetValue(1);
  Deactivate();
  ASSERT_EQ(gCircuitEditor->Dispatch(kMsgMenu, cmdLoadCircuit), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  QPlainTextEdit* field = WindowField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->window(), Main());
  EXPECT_EQ(Field(gAnalyses[1], TTranAnalysis::kStartField), field);
  EXPECT_EQ(Selected(field), Text(field));
  Type("30");
  EXPECT_EQ(Text(field), "30");
}

// A graph a ".plot" card makes at a run's end is shown behind the window in
// front, which keeps the keyboard: the keys typed after the run go on into
// the field they went to (the new graph came up in front, active, and took
// them).
TEST_F(Keyboard, AGraphMadeAtARunsEndLeavesTheKeyboardWhereItWas) {
  std::string cir = WriteCircuit("rc.cir", kRcCircuit);
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &cir), 0);
  gCircuitEditor->FindView(2)->SetValue(1);
  ASSERT_EQ(gCircuitEditor->Dispatch(kMsgMenu, cmdLoadCircuit), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  TAnalysis* tran = gAnalyses[1];
  Activate();
  QPlainTextEdit* start = Field(tran, TTranAnalysis::kStartField);
  ASSERT_EQ(KeyboardField(), start);
  Type("0");
  Key(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&] { return !tran->HasRunThread() && tran->GetState() != kStateNotRun; }, 60000));
  ASSERT_EQ(tran->GetState(), kStateCompleted);
  Pump([] { return false; }, 100);
  TAnalysisGraphs* graphs = AnalysisGraphs(tran, false);
  ASSERT_NE(graphs, nullptr);
  ASSERT_EQ(graphs->Graphs().size(), 1u);
  TGraph* g = graphs->Graphs()[0];
  EXPECT_TRUE(g->IsVisible());
  EXPECT_EQ(XGForm::GetFrontWindow(), tran);
  EXPECT_EQ(ActiveSub(), FrameOf(tran));
  EXPECT_EQ(KeyboardField(), start);
  Type("m");
  EXPECT_EQ(Text(start), "0m");
}

// Ctrl+W closes the front window and the one in front after it takes the
// keyboard: it is the active window (the menus act on it, Run is enabled)
// and its field has the keys, its text selected as after a dialog.
TEST_F(Keyboard, TheWindowInFrontAfterCtrlWTakesTheKeyboard) {
  std::string cir = WriteCircuit("rc.cir", kRcCircuit);
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &cir), 0);
  gCircuitEditor->FindView(2)->SetValue(1);
  ASSERT_EQ(gCircuitEditor->Dispatch(kMsgMenu, cmdLoadCircuit), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  TAnalysis* ac = gAnalyses[0];
  TAnalysis* tran = gAnalyses[1];
  Activate();
  ASSERT_EQ(XGForm::GetFrontWindow(), tran);
  tran->ClearModified();
  Key(Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&] { return gAnalyses.size() == 1; }));
  Pump([] { return false; }, 50);
  EXPECT_EQ(XGForm::GetFrontWindow(), ac);
  EXPECT_EQ(ActiveSub(), FrameOf(ac));
  EXPECT_EQ(QApplication::activeWindow(), Main());
  EXPECT_TRUE(fApp->GetMenuBar()->IsItemEnabled(cmdRun));
  QPlainTextEdit* start = Field(ac, TAcAnalysis::kStartField);
  EXPECT_EQ(KeyboardField(), start);
  EXPECT_EQ(Selected(start), "20");
  Type("30");
  EXPECT_EQ(Text(start), "30");
  Key(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&] { return !ac->HasRunThread() && ac->GetState() == kStateCompleted; }, 60000));

  // A window that hides in place of closing (the simulator status) gives
  // the keyboard to the one in front after it as well.
  ASSERT_TRUE(fApp->GetMenuBar()->ChooseItem(cmdSimulatorStatus));
  ASSERT_NE(XGForm::GetFrontWindow(), ac);
  Key(Qt::Key_W, Qt::ControlModifier);
  Pump([] { return false; }, 50);
  EXPECT_EQ(XGForm::GetFrontWindow(), ac);
  EXPECT_EQ(ActiveSub(), FrameOf(ac));
  EXPECT_TRUE(fApp->GetMenuBar()->IsItemEnabled(cmdRun));
  EXPECT_EQ(KeyboardField(), start);
  EXPECT_EQ(Selected(start), "30");
}

// The pixels of the field drawn in the colour of an active selection.
int ActiveSelectionPixels(QPlainTextEdit* f) {
  const QColor highlight = f->palette().color(QPalette::Active, QPalette::Highlight);
  f->viewport()->update();
  const QImage image = f->viewport()->grab().toImage();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == highlight.rgb();
  return n;
}

// Only the field the keys go to shows the colour of a selection: the field
// of the window behind a dialog draws its selection grey while the dialog
// is up, and in colour once the keyboard is back.
TEST_F(Keyboard, AFieldBehindADialogDrawsItsSelectionGrey) {
  Activate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewAC), 0);
  QPlainTextEdit* start = Field(gAnalyses.back(), TAcAnalysis::kStartField);
  ASSERT_EQ(KeyboardField(), start);
  ASSERT_EQ(Selected(start), "1k");
  const QColor highlight = start->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_GT(ActiveSelectionPixels(start), 20);
  XGTestDriver::Enable(false);
  int behind = -1, inDialog = -1;
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    Pump([] { return false; }, 50);
    behind = 0;
    const QImage image = start->viewport()->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) behind += image.pixelColor(x, y).rgb() == highlight.rgb();
    if (auto* f = qobject_cast<QPlainTextEdit*>(modal->focusWidget())) inDialog = ActiveSelectionPixels(f);
    QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  answer.start(150);
  EXPECT_TRUE(fApp->GetMenuBar()->ChooseItem(cmdNameAnalysis));
  XGTestDriver::Enable(true);
  EXPECT_EQ(behind, 0);
  EXPECT_GT(inDialog, 20);
  Pump([] { return false; }, 50);
  EXPECT_EQ(KeyboardField(), start);
  EXPECT_GT(ActiveSelectionPixels(start), 20);
}

// A dialog chosen while the menu bar has the keyboard (Alt pressed alone,
// or a menu opened with Alt+letter and closed with Escape) gives the
// keyboard back to the field of the window in front, its text selected: it
// went back to the menu bar, and the keys typed after the dialog went
// nowhere.
TEST_F(Keyboard, ADialogChosenWhileTheMenuBarHasTheKeyboardGivesTheFieldBack) {
  Activate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewAC), 0);
  QPlainTextEdit* start = Field(gAnalyses.back(), TAcAnalysis::kStartField);
  ASSERT_EQ(KeyboardField(), start);
  Key(Qt::Key_End);
  QTest::keyPress(MainWindow(), Qt::Key_Alt);
  QTest::keyRelease(MainWindow(), Qt::Key_Alt);
  ASSERT_TRUE(qobject_cast<QMenuBar*>(QApplication::focusWidget()) != nullptr);
  XGTestDriver::Enable(false);
  QTimer answer, rescue;
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    answer.stop();
    QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  answer.start(50);
  rescue.start(5000);
  EXPECT_TRUE(fApp->GetMenuBar()->ChooseItem(cmdNameAnalysis));
  XGTestDriver::Enable(true);
  Pump([] { return false; }, 50);
  EXPECT_EQ(KeyboardField(), start);
  EXPECT_EQ(Selected(start), "1k");
  Type("5");
  EXPECT_EQ(Text(start), "5");
}

// Device Info closes on Escape, as every other dialog does.
TEST_F(Keyboard, DeviceInfoClosesOnEscape) {
  Activate();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewAC), 0);
  TAnalysis* w = gAnalyses.back();
  XGTestDriver::Enable(false);
  bool shown = false, stillUp = false;
  QTimer answer, rescue;
  answer.setSingleShot(true);
  rescue.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    shown = modal && modal->windowTitle() == QStringLiteral("Device Info");
    if (modal) QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  QObject::connect(&rescue, &QTimer::timeout, [&] {  // never hang: OK (the default button) if it is still up
    if (QWidget* modal = QApplication::activeModalWidget()) {
      stillUp = true;
      QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
    }
  });
  answer.start(100);
  rescue.start(1500);
  EXPECT_EQ(w->Dispatch(kMsgMenu, cmdDeviceInfo), 0);
  XGTestDriver::Enable(true);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(stillUp);
}

}  // namespace
