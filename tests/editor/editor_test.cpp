// The circuit editor: line ends read and written, the document's Save,
// Save As, Revert and close question, the text view's change notices,
// Find and Go To Line through their dialogs, and window placement.
#include "editor/circuit_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "editor/window_helpers.h"
#include "platform/yaaf/gui/app.h"
#include "prefs/preferences.h"
#include "platform/yaaf/gui/test_driver.h"

namespace {

using namespace yaaf;
namespace fs = std::filesystem;

XGDialogEvent Ev(uint32_t code, int32_t item = 0, int32_t value = 0, std::string text = {}) {
  return XGDialogEvent{code, item, value, std::move(text)};
}

TEST(LineEnds, ReadAndWriteTable) {
  struct Case {
    std::string bytes;
    uint8_t startStyle;
    std::string text;
    uint8_t style;
    std::string saved;  // written back with the style read
  };
  const Case cases[] = {
      {"a\r\nb\r\n", kLineEndsCRLF, "a\nb\n", kLineEndsCRLF, "a\r\nb\r\n"},
      {"a\rb", kLineEndsCRLF, "a\nb", kLineEndsCR, "a\rb"},
      {"a\n\nb", kLineEndsCRLF, "a\n\nb", kLineEndsLF, "a\n\nb"},     // first LF decides nothing
      {"a\n\rb", kLineEndsLF, "a\nb", kLineEndsCRLF, "a\r\nb"},       // LF CR is a pair
      {"abc\n", kLineEndsCRLF, "abc\n", kLineEndsCRLF, "abc\r\n"},    // only end is last byte
      {"abc\r", kLineEndsLF, "abc\n", kLineEndsLF, "abc\n"},
      {"a\rb\nc", kLineEndsCRLF, "a\nb\nc", kLineEndsLF, "a\nb\nc"},  // the last decision wins
      {"", kLineEndsCR, "", kLineEndsCR, ""},
  };
  for (const Case& c : cases) {
    uint8_t style = c.startStyle;
    EXPECT_EQ(ReadLineEnds(c.bytes, style), c.text);
    EXPECT_EQ(style, c.style);
    EXPECT_EQ(WriteLineEnds(c.text, style), c.saved);
  }
}

TEST(ShellHelpers, ClampKeepsTheFrameInsideWithAOnePixelMargin) {
  const FrameInsets frame{4, 24, 4, 4};
  const XGRect area{0, 0, 800, 600};
  // Inside: unchanged.
  EXPECT_EQ(ClampRectToArea({100, 100, 300, 200}, frame, area), (XGRect{100, 100, 300, 200}));
  // Off the right and bottom: frame right = 799, frame bottom = 599.
  EXPECT_EQ(ClampRectToArea({700, 580, 900, 680}, frame, area), (XGRect{595, 495, 795, 595}));
  // Off the left and top: frame left = 1, frame top = 1.
  EXPECT_EQ(ClampRectToArea({-50, -10, 50, 90}, frame, area), (XGRect{5, 25, 105, 125}));
  // Larger than the area: left and top win, size kept.
  EXPECT_EQ(ClampRectToArea({0, 0, 1000, 100}, frame, area), (XGRect{5, 25, 1005, 125}));
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    XGTestDriver::Reset();
    std::string tmpl = (fs::temp_directory_path() / "ohmrix-editor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (gCircuitEditor) {
      gCircuitEditor->Doc()->SetDirty(false);
      gCircuitEditor->Close();
    }
    XGTestDriver::Reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
    return (dir / name).string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Key(int32_t word) { gCircuitEditor->View()->Dispatch(kMsgKey, 0, word); }
  static bool Command(int32_t cmd) { return gCircuitEditor->View()->Dispatch(kMsgMenu, cmd) == 0; }
  fs::path dir;
};

TEST_F(Editor, OpenEditSaveKeepsTheFilesLineEnds) {
  const std::string path = Write("rc.cir", "rc\r\nr1 a 0 1k\r\n");
  TEditCircuit* e = OpenCircuitEditor(path);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(gCircuitEditor, e);
  EXPECT_EQ(e->GetTitle(), "rc.cir");
  EXPECT_EQ(e->GetCircuitText()->View(), "rc\nr1 a 0 1k\n");
  EXPECT_FALSE(e->Doc()->IsDirty());
  // Typing marks the document changed.
  e->View()->Engine()->SetSelection(2, 2);
  Key('x');
  EXPECT_TRUE(e->Doc()->IsDirty());
  EXPECT_TRUE(Command(kCmdSave));  // the view's chain reaches the document
  EXPECT_FALSE(e->Doc()->IsDirty());
  EXPECT_EQ(Read(path), "rcx\r\nr1 a 0 1k\r\n");
  // The line read-out follows the caret.
  e->View()->Engine()->SetSelection(5, 5);
  e->Dispatch(kMsgPeriodic);
  EXPECT_EQ(e->FindView(1)->GetText(), "2");
}

TEST_F(Editor, RevertReadsTheFileAgainAndReloadAsksOverEdits) {
  const std::string path = Write("a.cir", "a\nb\n");
  TEditCircuit* e = OpenCircuitEditor(path);
  ASSERT_NE(e, nullptr);
  Key('z');
  ASSERT_TRUE(e->Doc()->IsDirty());
  e->Dispatch(kMsgMenu, 15);  // Revert
  EXPECT_EQ(e->GetCircuitText()->View(), "a\nb\n");
  EXPECT_FALSE(e->Doc()->IsDirty());
  EXPECT_EQ(e->View()->Engine()->LineCount(), 3);
  // Unchanged on disk: nothing to reload.
  EXPECT_FALSE(e->ReloadIfFileChanged(false));
  // Forced over an edit: the question; Cancel keeps the edit, OK reloads.
  Key('q');
  XGTestDriver::QueueAlertAnswer(2);
  EXPECT_FALSE(e->ReloadIfFileChanged(true));
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "Circuit Disk File Is Newer");
  EXPECT_TRUE(e->Doc()->IsDirty());
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_TRUE(e->ReloadIfFileChanged(true));
  EXPECT_EQ(e->GetCircuitText()->View(), "a\nb\n");
  // A missing file reports "Unable to open file" and keeps the text.
  fs::remove(path);
  EXPECT_FALSE(e->Doc()->Revert());
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "Unable to open file");
  EXPECT_EQ(XGTestDriver::AlertLog().back().explanation, "File:  a.cir");
  EXPECT_EQ(e->GetCircuitText()->View(), "a\nb\n");
}

TEST_F(Editor, NewCircuitSavesThroughTheChooserAndTheCloseQuestion) {
  TEditCircuit* e = NewCircuitEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetTitle(), "untitled");
  EXPECT_EQ(e->Doc()->LineEnds(), kLineEndsCRLF);
  for (char c : std::string("* t")) Key(c);
  Key(kKeyReturn);
  Key(kKeyEnter);  // the keypad's Enter types a line break as Return does
  // Close: Cancel keeps the window.
  XGTestDriver::QueueAlertAnswer(3);
  EXPECT_FALSE(e->Close());
  EXPECT_EQ(gCircuitEditor, e);
  // Save with no file runs the chooser; the new file is written CR LF.
  XGTestDriver::QueueAlertAnswer(1);
  XGTestDriver::QueueChooserPaths({(dir / "new").string()});
  EXPECT_TRUE(e->Close());
  EXPECT_EQ(gCircuitEditor, nullptr);
  EXPECT_EQ(Read((dir / "new.CIR").string()), "* t\r\n\r\n");
}

TEST_F(Editor, EditCommandsAnnounceChangesButMovesAndCopyDoNot) {
  TEditCircuit* e = OpenCircuitEditor(Write("c.cir", "r1 a b 1k\nc1 b 0 1n\n"));
  ASSERT_NE(e, nullptr);
  XGEditCore* core = e->View()->Engine();
  auto changed = [&](const std::function<void()>& act) {
    e->Doc()->SetDirty(false);
    act();
    return e->Doc()->IsDirty();
  };
  EXPECT_FALSE(changed([&] { Key(kKeyRight); Key(kKeyDown | (1 << 16)); }));
  EXPECT_FALSE(changed([&] { core->SetSelection(0, 2); Command(kCmdCopy); }));
  EXPECT_TRUE(changed([&] { Command(kCmdCut); }));
  EXPECT_TRUE(changed([&] { Command(kCmdPaste); }));
  EXPECT_TRUE(changed([&] { core->SetSelection(0, 1); Command(kCmdClear); }));
  EXPECT_TRUE(changed([&] { Key(kKeyDelete); }));
  EXPECT_TRUE(changed([&] { core->SetSelection(3, 3); Key(kKeyBackspace); }));
  EXPECT_TRUE(changed([&] { Command(kCmdReplace); }));
  // Cut and Copy are enabled only with a selection.
  core->SetSelection(3, 3);
  EXPECT_FALSE(e->View()->IsCommandEnabled(kCmdCopy));
  core->SetSelection(3, 4);
  EXPECT_TRUE(e->View()->IsCommandEnabled(kCmdCut));
}

TEST_F(Editor, FindDialogAndGoToLine) {
  TEditCircuit* e = OpenCircuitEditor(Write("f.cir", "* t\nR1 in out 1k\nr10 out 0 2k\nc1 out 0 1n\n"));
  ASSERT_NE(e, nullptr);
  TEditView* v = e->View();
  // Find "r1" as a whole word, case folded: R1 on line 2, not r10.
  XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, "r1"), Ev(kMsgClick, 4), Ev(kMsgClick, 100)});
  Command(kCmdFind);
  EXPECT_EQ(v->fFindText, "r1");
  EXPECT_TRUE(v->fWholeWord);
  EXPECT_FALSE(v->fCaseSensitive);
  EXPECT_EQ(v->Engine()->SelStart(), 4);
  EXPECT_EQ(v->Engine()->SelectedText(), "R1");
  // Find Next wraps back to the same one only when the selection moved on.
  Command(kCmdFindNext);
  EXPECT_EQ(v->Engine()->SelStart(), 4);
  // Cancel changes nothing.
  XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, "zz"), Ev(kMsgClick, 101)});
  Command(kCmdFind);
  EXPECT_EQ(v->fFindText, "r1");
  // Find Selection searches for the first 255 characters of the selection.
  std::string longText(300, 'x');
  (void)e->GetCircuitText()->SetBytes(longText + "\n" + longText);
  v->RefreshText();
  v->Engine()->SetSelection(0, 300);
  v->fWholeWord = false;
  Command(kCmdFindSelection);
  EXPECT_EQ(v->fFindText.size(), 255u);
  EXPECT_EQ(v->Engine()->SelStart(), 301);
  // Go To Line: 1 and 0 select the first line (without its line end), past
  // the end goes to the end.
  struct Case {
    const char* typed;
    int32_t start, end;
  };
  (void)e->GetCircuitText()->SetBytes("l1\nl2\nl3\n");
  v->RefreshText();
  const Case cases[] = {{"1", 0, 2}, {"0", 0, 2}, {"3", 6, 8}, {"99999", 9, 9}};
  for (const Case& c : cases) {
    XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, c.typed), Ev(kMsgClick, 100)});
    Command(kCmdGoToLine);
    EXPECT_EQ(v->Engine()->SelStart(), c.start) << c.typed;
    EXPECT_EQ(v->Engine()->SelEnd(), c.end) << c.typed;
  }
  // A text that is not a line number is refused by name; the dialog stays
  // and the selection with it.
  for (const char* typed : {"abc", "-2", "1.5"}) {
    const size_t alerts = XGTestDriver::AlertLog().size();
    XGTestDriver::QueueAlertAnswer(1);
    XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, typed), Ev(kMsgClick, 100), Ev(kMsgClick, 101)});
    Command(kCmdGoToLine);
    ASSERT_EQ(XGTestDriver::AlertLog().size(), alerts + 1) << typed;
    EXPECT_EQ(XGTestDriver::AlertLog().back().message, "\"" + std::string(typed) + "\" is not a Valid Number");
    EXPECT_EQ(XGTestDriver::AlertLog().back().explanation.rfind("Go To Line", 0), 0u);
    EXPECT_EQ(v->Engine()->SelStart(), 9) << typed;
  }
}

// With the test driver off, Ctrl+J typed into the main window and 2 and
// Return typed into the real Go To Line dialog once it is up, as the window
// system delivers keys; returns once the dialog has closed.
void goToLineTwoByKeys(QWindow* main) {
  XGTestDriver::Enable(false);
  QTimer answer;
  int ticks = 0;
  QObject::connect(&answer, &QTimer::timeout, [&answer, &ticks] {
    QWidget* modal = QApplication::activeModalWidget();
    // Typed once it is the active window (without a window manager it may
    // never become one: then after a second).
    if (!modal || (QApplication::activeWindow() != modal && ++ticks < 50)) return;
    answer.stop();
    QTest::keyClick(modal->windowHandle(), '2');
    QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
  });
  answer.start(20);
  QTest::keyClick(main, Qt::Key_J, Qt::ControlModifier);
  XGTestDriver::PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3000);
  XGTestDriver::Pump();
}

// Puts the test driver back on and takes the menu bar a test installed off
// the program when the test ends, however it ends.
struct MenuBarRestored {
  XGAppMultiWindow* app;
  ~MenuBarRestored() {
    XGTestDriver::Enable(true);
    app->SetMenuBar(nullptr);
  }
};

// Go To Line chosen with its key and answered in the real dialog, typed as
// the window system delivers keys: the line shows selected in the editor,
// which the Edit menu acts on again (Cut and Copy enabled), and Select All
// and typing reach it.
TEST_F(Editor, GoToLineLeavesTheLineSelectedInTheEditorTheMenusActOn) {
  auto* app = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
  ASSERT_NE(app, nullptr);
  app->ShowMainWindow();
  app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
      {kMenuBegin, 0, "&Edit"},
      {kMenuItem, kCmdCut, "Cu&t\tCtrl+X", 'X'},
      {kMenuItem, kCmdCopy, "&Copy\tCtrl+C", 'C'},
      {kMenuItem, kCmdSelectAll, "Select &All\tCtrl+A", 'A'},
      {kMenuItem, kCmdGoToLine, "&Go To Line...\tCtrl+J", 'J'},
      {kMenuEnd}}));
  const MenuBarRestored restore{app};
  TEditCircuit* e = OpenCircuitEditor(Write("g.cir", "* t\nr1 in out 1k\nc1 out 0 1n\n"));
  ASSERT_NE(e, nullptr);
  TEditView* v = e->View();
  QWindow* main = static_cast<QWidget*>(app->GetMainWidget())->windowHandle();
  auto* viewWidget = static_cast<QWidget*>(v->Widget());
  QTest::mouseClick(viewWidget, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  ASSERT_EQ(GetTarget(), v);

  goToLineTwoByKeys(main);
  EXPECT_EQ(v->Engine()->SelectedText(), "r1 in out 1k");
  EXPECT_EQ(GetTarget(), v);
  EXPECT_TRUE(v->Engine()->IsActive());  // the selection is drawn
  EXPECT_TRUE(GetTarget()->IsCommandEnabled(kCmdCut));
  EXPECT_TRUE(GetTarget()->IsCommandEnabled(kCmdCopy));

  QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(v->Engine()->SelectedText(), "* t\nr1 in out 1k\nc1 out 0 1n\n");
  QTest::keyClick(main, 'z');
  EXPECT_EQ(e->GetCircuitText()->View(), "z");
}

// Go To Line chosen while the window's check box has the keyboard: the
// keyboard goes to the line, selected without its line end, so End stays
// on it and what is typed there joins it.
TEST_F(Editor, GoToLineFromTheCheckBoxHandsTheKeyboardToTheLine) {
  auto* app = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
  ASSERT_NE(app, nullptr);
  app->ShowMainWindow();
  app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
      {kMenuBegin, 0, "&Edit"}, {kMenuItem, kCmdGoToLine, "&Go To Line...\tCtrl+J", 'J'}, {kMenuEnd}}));
  const MenuBarRestored restore{app};
  TEditCircuit* e = OpenCircuitEditor(Write("h.cir", "* t\nr1 in out 1k\nc1 out 0 1n\n"));
  ASSERT_NE(e, nullptr);
  TEditView* v = e->View();
  auto* main = static_cast<QWidget*>(app->GetMainWidget());
  main->activateWindow();
  XGTestDriver::PumpUntil([main] { return QApplication::activeWindow() == main; }, 2000);
  auto* box = static_cast<QWidget*>(e->FindView(2)->Widget());
  box->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), box);

  goToLineTwoByKeys(main->windowHandle());
  EXPECT_EQ(v->Engine()->SelectedText(), "r1 in out 1k");
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(v->Widget()));
  EXPECT_EQ(GetTarget(), v);
  QTest::keyClick(main->windowHandle(), Qt::Key_End);
  QTest::keyClick(main->windowHandle(), 'x');
  EXPECT_EQ(e->GetCircuitText()->View(), "* t\nr1 in out 1kx\nc1 out 0 1n\n");
}

TEST_F(Editor, ScrollBarsFollowTheTextAndScrollIt) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "r" + std::to_string(i) + " a b 1k\n";
  TEditCircuit* e = OpenCircuitEditor(Write("long.cir", text));
  ASSERT_NE(e, nullptr);
  TEditView* v = e->View();
  XGEditCore* core = v->Engine();
  auto* bar = e->FindItem<XGScrollBar>(kVerticalBar);
  ASSERT_NE(bar, nullptr);
  const int32_t lh = core->LineHeight();
  const int32_t h = core->GetViewRect().Height();
  // 201 lines (the empty one after the last LF) less one view, in lines.
  EXPECT_EQ(bar->GetMaximum(), (201 * lh - h + lh - 1) / lh);
  EXPECT_EQ(bar->GetValue(), 0);
  // Going to the end scrolls the view and moves the bar with it.
  XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, "201"), Ev(kMsgClick, 100)});
  Command(kCmdGoToLine);
  EXPECT_GT(core->TopLine(), 0);
  EXPECT_EQ(bar->GetValue(), core->TopLine());
  // Moving the bar scrolls the text.
  bar->SetValue(5);
  EXPECT_EQ(core->TopLine(), 5);
  EXPECT_EQ(v->ScrollBars().posV, 5);
}

TEST_F(Editor, HomeEndAndPageKeysMoveTheCaretAndShiftSelects) {
  std::string text = "\tr1 a b 1k\n";
  for (int i = 0; i < 99; ++i) text += "c" + std::to_string(i) + " b 0 1n\n";
  TEditCircuit* e = OpenCircuitEditor(Write("keys.cir", text));
  ASSERT_NE(e, nullptr);
  XGEditCore* core = e->View()->Engine();
  const int32_t shift = 1 << 16, control = 2 << 16;
  const int32_t rows = core->GetViewRect().Height() / core->LineHeight();
  ASSERT_GT(rows, 2);
  core->SetSelection(4, 4);  // inside line 0, after "\tr1 "
  Key(kKeyEnd);
  EXPECT_EQ(core->SelStart(), 10);
  EXPECT_FALSE(core->HasSelection());
  Key(kKeyHome | shift);  // selects back to the line start, tab included
  EXPECT_EQ(core->SelStart(), 0);
  EXPECT_EQ(core->SelEnd(), 10);
  Key(kKeyEnd | shift);
  EXPECT_EQ(core->Caret(), 10);
  EXPECT_FALSE(core->HasSelection());
  // Page Down moves the caret and the view a page; Page Up back.
  Key(kKeyHome);
  Key(kKeyPageDown);
  EXPECT_EQ(core->LineOf(core->Caret()), rows);
  EXPECT_EQ(core->TopLine(), rows);
  Key(kKeyPageUp | shift);
  EXPECT_EQ(core->Caret(), 0);
  EXPECT_EQ(core->SelEnd(), core->LineStart(rows));
  EXPECT_EQ(core->TopLine(), 0);
  // Control with End and Home: the text's end and start.
  Key(kKeyEnd | control);
  EXPECT_EQ(core->Caret(), core->Length());
  EXPECT_EQ(e->FindItem<XGScrollBar>(kVerticalBar)->GetValue(), core->TopLine());
  Key(kKeyHome | control);
  EXPECT_EQ(core->Caret(), 0);
  EXPECT_FALSE(e->Doc()->IsDirty());
}

TEST_F(Editor, TheWheelScrollsAndLongLinesScrollSideways) {
  std::string text = "* " + std::string(400, 'x') + "\n";
  for (int i = 0; i < 80; ++i) text += "r" + std::to_string(i) + " a b 1k\n";
  TEditCircuit* e = OpenCircuitEditor(Write("wide.cir", text));
  ASSERT_NE(e, nullptr);
  TEditView* v = e->View();
  XGEditCore* core = v->Engine();
  // The wheel scrolls without moving the caret, and stops at the last page.
  EXPECT_TRUE(v->MouseWheel(0, 3));
  EXPECT_EQ(core->TopLine(), 3);
  EXPECT_EQ(core->Caret(), 0);
  EXPECT_EQ(e->FindItem<XGScrollBar>(kVerticalBar)->GetValue(), 3);
  v->MouseWheel(0, -10);
  EXPECT_EQ(core->TopLine(), 0);
  v->MouseWheel(0, 1000);
  EXPECT_EQ(core->TopLine(), core->LineCount() - core->GetViewRect().Height() / core->LineHeight());
  // The long line gives the horizontal bar a range; End on it scrolls the
  // view to the caret and the bar follows.
  auto* hbar = e->FindItem<XGScrollBar>(kHorizontalBar);
  ASSERT_NE(hbar, nullptr);
  EXPECT_GT(hbar->GetMaximum(), 0);
  core->SetSelection(0, 0);
  Key(kKeyEnd);
  const int32_t cols = (core->GetViewRect().Width() - 2 * XGEditCore::kMargin) / core->CharWidth();
  EXPECT_EQ(core->LeftColumn(), 402 - cols + 1);
  EXPECT_EQ(hbar->GetValue(), v->ScrollBars().posH);
  EXPECT_GT(hbar->GetValue(), 0);
  // Moving the bar back scrolls the text back.
  hbar->SetValue(0);
  EXPECT_EQ(core->LeftColumn(), 0);
  // Sideways wheel steps stop where the widest line's end shows.
  v->MouseWheel(100000, 0);
  EXPECT_GE(core->LeftColumn(), 402 - cols);
  EXPECT_LE(core->LeftColumn(), 402 - cols + 1);
}

TEST_F(Editor, TheWordWrapPreferenceRewrapsTheView) {
  TEditCircuit* e = OpenCircuitEditor(Write("wrap.cir", "* " + std::string(300, 'x') + " end\nr1 a b 1k\n"));
  ASSERT_NE(e, nullptr);
  TEditView* v = e->View();
  XGEditCore* core = v->Engine();
  EXPECT_EQ(core->LineCount(), 3);
  core->SetSelection(304, 304);  // the "end" after the long word
  const int32_t saved = gWordWrap.load();
  gWordWrap.store(1);
  v->Dispatch(kMsgEditorPrefsChanged);
  const int32_t columns = (core->GetViewRect().Width() - 2 * XGEditCore::kMargin) / core->CharWidth();
  // The long word is cut into rows of the view's width; no row reaches past it.
  EXPECT_GE(core->LineCount(), 2 + 300 / columns);
  for (int32_t l = 0; l < core->LineCount(); ++l) EXPECT_LE(core->ColumnOf(core->LineEnd(l)), columns) << l;
  EXPECT_EQ(core->Caret(), 304);
  EXPECT_EQ(core->View().substr(static_cast<size_t>(core->LineEnd(core->LineOf(304))) - 3, 3), "end");
  EXPECT_EQ(e->FindItem<XGScrollBar>(kHorizontalBar)->GetMaximum(), 0);
  // The line read-out counts text lines, not rows.
  e->Dispatch(kMsgPeriodic);
  EXPECT_EQ(e->FindView(1)->GetText(), "1");
  gWordWrap.store(saved);
  v->Dispatch(kMsgEditorPrefsChanged);
  EXPECT_EQ(core->LineCount(), 3);
}

TEST_F(Editor, TheTitleMarksUnsavedEdits) {
  const std::string path = Write("m.cir", "m\n");
  TEditCircuit* e = OpenCircuitEditor(path);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetTitle(), "m.cir");
  Key('z');
  EXPECT_EQ(e->GetTitle(), "*m.cir");
  EXPECT_TRUE(Command(kCmdSave));
  EXPECT_EQ(e->GetTitle(), "m.cir");
  Key('z');
  e->Dispatch(kMsgMenu, kCmdRevert);
  EXPECT_EQ(e->GetTitle(), "m.cir");
  // Saved under a new name: the new name, unmarked.
  Key('z');
  XGTestDriver::QueueChooserPaths({(dir / "n.cir").string()});
  EXPECT_TRUE(Command(kCmdSaveAs));
  EXPECT_EQ(e->GetTitle(), "n.cir");
}

TEST_F(Editor, NetlistExportIsDisabledForABlankText) {
  TEditCircuit* e = OpenCircuitEditor(Write("b.cir", " \t\n\r\n"));
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->IsCommandEnabled(kCmdExportFlat));
  EXPECT_TRUE(e->IsCommandEnabled(kCmdLoadCircuit));
  Key('x');
  EXPECT_TRUE(e->IsCommandEnabled(kCmdExportFlat));
}

}  // namespace
