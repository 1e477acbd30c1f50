// The front window and where keys go: a click anywhere in a window makes it
// the front window (the Windows menu ticks it, the menus act on it, Close
// closes it);
// Ctrl+letter shortcuts reach the front window, or only the dialog or menu
// that has the keyboard; Escape stops the engine only when no menu or
// dialog took it.
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/layout.h"
#include "platform/yaaf/gui/test_driver.h"
#include "platform/yaaf/gui/window.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace yaaf;

constexpr int32_t kRun = 411, kCut = 5, kSelectAll = 16;

// A document window that answers Run, Cut and Select All and logs them.
class Doc : public XGForm {
 public:
  explicit Doc(const std::string& title) {
    XGLayout layout;
    std::string error;
    const std::string text = "wind 950 20 20 300 200 \"" + title +
                             "\" 0\n"
                             "edit 1 10 10 280 120 \"circuit\" 0xF80\n"
                             "pbtn 2 10 150 80 24 \"Go\" 0\n";
    EXPECT_TRUE(ParseLayout(text, layout, error)) << error;
    EXPECT_TRUE(BuildFromLayout(layout, error)) << error;
  }
  const XGDispatchTable* GetDispatchTable() const override {
    static const XGDispatchRow rows[] = {Row(kMsgStatus, &Doc::DoStatus), Row(kMsgMenu, &Doc::DoMenu)};
    static const XGDispatchTable table = {rows, std::size(rows), XGForm::GetDispatchTable()};
    return &table;
  }
  int32_t DoStatus(XGMessage& m) {
    if (m.command != kRun && m.command != kCut && m.command != kSelectAll) return -1;
    *m.enabled = true;
    return 0;
  }
  int32_t DoMenu(XGMessage& m) {
    if (m.command != kRun && m.command != kCut && m.command != kSelectAll) return -1;
    ran.push_back(m.command);
    return 0;
  }
  QWidget* Editor() const { return static_cast<QWidget*>(FindView(1)->Widget()); }
  QWidget* Button() const { return static_cast<QWidget*>(FindView(2)->Widget()); }
  QWidget* Frame() const { return static_cast<QWidget*>(Widget())->parentWidget(); }
  std::vector<int32_t> ran;
};

void Press(QWidget* w, QPoint at = {5, 5}) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
}

class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    app = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
    ASSERT_NE(app, nullptr);
    app->ShowMainWindow();
    app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
        {kMenuBegin, 0, "&Edit"},
        {kMenuItem, 2, "&Close\tCtrl+W", 'W'},
        {kMenuItem, kCut, "Cu&t\tCtrl+X", 'X'},
        {kMenuItem, kSelectAll, "Select &All\tCtrl+A", 'A'},
        {kMenuEnd},
        {kMenuBegin, 0, "&Windows"},
        {kMenuWindows, 12, "Empty"},
        {kMenuEnd},
        {kMenuBegin, 0, "&Analysis"},
        {kMenuItem, kRun, "&Run\tCtrl+R", 'R'},
        {kMenuEnd},
    }));
    a = std::make_unique<Doc>("A");
    b = std::make_unique<Doc>("B");
    a->Show();
    b->Show();
    XGTestDriver::Pump();
  }
  void TearDown() override {
    a.reset();
    b.reset();
    app->SetMenuBar(nullptr);
    SetTarget(nullptr);
  }
  // The window the Windows menu ticks.
  std::string Ticked() const {
    app->GetMenuBar()->UpdateWindowList();
    auto* main = static_cast<QMainWindow*>(app->GetMainWidget());
    for (QAction* top : main->menuBar()->actions())
      if (top->menu())
        for (QAction* item : top->menu()->actions())
          if (item->isCheckable() && item->isChecked()) return item->text().toStdString();
    return {};
  }

  XGAppMultiWindow* app = nullptr;
  std::unique_ptr<Doc> a, b;
};

TEST_F(Focus, AClickAnywhereInAWindowMakesItTheFrontWindowTheMenusActOn) {
  ASSERT_EQ(XGForm::GetFrontWindow(), b.get());
  EXPECT_EQ(Ticked(), "B");

  // Its text, its title bar, a button: each brings the window forward.
  Press(static_cast<QPlainTextEdit*>(a->Editor())->viewport());
  EXPECT_EQ(XGForm::GetFrontWindow(), a.get());
  EXPECT_EQ(Ticked(), "A");
  EXPECT_TRUE(app->GetMenuBar()->ChooseItem(kRun));
  EXPECT_EQ(a->ran, (std::vector<int32_t>{kRun}));
  EXPECT_TRUE(b->ran.empty());

  Press(b->Frame(), {40, 4});  // the frame's title bar
  EXPECT_EQ(XGForm::GetFrontWindow(), b.get());
  EXPECT_EQ(Ticked(), "B");
  Key(b->Editor(), Qt::Key_R, Qt::ControlModifier, "\x12");
  EXPECT_EQ(b->ran, (std::vector<int32_t>{kRun}));

  Press(a->Button());
  EXPECT_EQ(XGForm::GetFrontWindow(), a.get());
  Key(a->Button(), Qt::Key_R, Qt::ControlModifier, "\x12");
  EXPECT_EQ(a->ran, (std::vector<int32_t>{kRun, kRun}));
  EXPECT_EQ(b->ran, (std::vector<int32_t>{kRun}));
}

TEST_F(Focus, CloseClosesTheFrontWindow) {
  Press(a->Button());
  Key(a->Editor(), Qt::Key_W, Qt::ControlModifier, "\x17");
  XGTestDriver::Pump();
  EXPECT_FALSE(a->IsVisible());
  EXPECT_TRUE(b->IsVisible());
  EXPECT_EQ(XGForm::GetFrontWindow(), b.get());
}

TEST_F(Focus, ShortcutsTypedInADialogStayInTheDialog) {
  a->BringToFront();
  // A file chooser's name field: Ctrl+A then Ctrl+X edit the field only.
  QDialog chooser;
  chooser.setModal(true);
  auto* name = new QLineEdit(QStringLiteral("lowpass.cir"), &chooser);
  chooser.show();
  XGTestDriver::Pump();
  Key(name, Qt::Key_A, Qt::ControlModifier, "\x01");
  Key(name, Qt::Key_X, Qt::ControlModifier, "\x18");
  EXPECT_TRUE(a->ran.empty());
  EXPECT_TRUE(b->ran.empty());
  EXPECT_EQ(name->text(), QString());
  EXPECT_EQ(a->FindView(1)->GetText(), "circuit");
  chooser.hide();
  XGTestDriver::Pump();

  // With the dialog gone shortcuts reach the front window again (Cut now
  // goes to the field the keyboard went back to; Run, which the field does
  // not take, to the window).
  Key(a->Editor(), Qt::Key_R, Qt::ControlModifier, "\x12");
  EXPECT_EQ(a->ran, (std::vector<int32_t>{kRun}));
}

TEST_F(Focus, EscapeStopsTheEngineOnlyWhenNoMenuOrDialogTookIt) {
  auto release = [](QWidget* w) {
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  };
  // Escape that closes an open menu.
  QMenu menu;
  menu.addAction(QStringLiteral("Run"));
  menu.popup(QPoint(50, 50));
  XGTestDriver::Pump();
  ASSERT_EQ(QApplication::activePopupWidget(), &menu);
  Key(&menu, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(XGAppCore::IsEscapePressed());
  XGTestDriver::Pump();
  // Held on after the menu closed, it repeats: still not a fresh press.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(a->Editor(), &repeat);
  EXPECT_FALSE(XGAppCore::IsEscapePressed());
  release(a->Editor());

  // Escape in a dialog cancels the dialog only.
  QDialog dialog;
  dialog.setModal(true);
  auto* field = new QLineEdit(&dialog);
  dialog.show();
  XGTestDriver::Pump();
  Key(field, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(XGAppCore::IsEscapePressed());
  release(field);
  dialog.hide();
  XGTestDriver::Pump();

  // Pressed in a window: held, it stops the engine until released.
  Key(a->Editor(), Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(XGAppCore::IsEscapePressed());
  release(a->Editor());
  EXPECT_FALSE(XGAppCore::IsEscapePressed());
}

// A real modal dialog, alert or file chooser comes and goes (the scripted
// answers are off): once it has closed, the first click on another window
// makes that window the front window, and it stays so when the main window
// is activated again afterwards (without a window manager that happens only
// once the click has arrived).
TEST_F(Focus, TheFirstClickAfterAModalDialogClosesMakesItsWindowTheFrontWindow) {
  // Dismisses whatever modal window is up as a user would: Cancel, or the
  // close box.
  auto dismissSoon = [] {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* chooser = qobject_cast<QFileDialog*>(modal)) chooser->reject();
      else modal->close();
      timer->deleteLater();
    });
    timer->start(20);
  };
  const std::vector<std::pair<const char*, std::function<void()>>> modals = {
      {"dialog",
       [] {
         XGDialog::RunModalDialog(129, [](XGDialog* dlg, uint32_t code, int32_t, intptr_t arg) -> int32_t {
           if (code == kMsgDialog && arg == 2)
             QTimer::singleShot(20, [dlg] {
               auto* cancel = static_cast<QPushButton*>(dlg->FindView(101)->Widget());
               Press(cancel);
             });
           if (code == kMsgClick) dlg->EndDialog(0);
           return code == kMsgClick ? 0 : -1;
         }, nullptr);
       }},
      {"alert", [&] { dismissSoon(); XGErrorAlertText("There were Circuit Build Errors.", "See the log"); }},
      {"file chooser", [&] { dismissSoon(); XGChooseOpenFiles("Open", "Circuit|*.cir|", false); }},
  };
  struct Unscripted {
    Unscripted() { XGTestDriver::Enable(false); }
    ~Unscripted() { XGTestDriver::Enable(true); }
  } unscripted;
  for (const auto& [what, run] : modals) {
    SCOPED_TRACE(what);
    a->BringToFront();
    a->FindView(1)->Focus();
    XGTestDriver::Pump();
    run();
    XGTestDriver::Pump();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    // The window that opened it is still the one the menus act on, before
    // any click.
    EXPECT_EQ(XGForm::GetFrontWindow(), a.get());
    a->ran.clear();
    EXPECT_TRUE(app->GetMenuBar()->ChooseItem(kRun));
    EXPECT_EQ(a->ran, (std::vector<int32_t>{kRun}));

    Press(static_cast<QPlainTextEdit*>(b->Editor())->viewport());
    EXPECT_EQ(XGForm::GetFrontWindow(), b.get());
    // The main window becomes the active window again.
    static_cast<QWidget*>(app->GetMainWidget())->activateWindow();
    XGTestDriver::PumpUntil([] { return QApplication::activeWindow() != nullptr; }, 1000);
    XGTestDriver::Pump();
    EXPECT_EQ(XGForm::GetFrontWindow(), b.get());
    EXPECT_EQ(Ticked(), "B");
    b->ran.clear();
    a->ran.clear();
    EXPECT_TRUE(app->GetMenuBar()->ChooseItem(kRun));
    EXPECT_EQ(b->ran, (std::vector<int32_t>{kRun}));
    EXPECT_TRUE(a->ran.empty());

    // The same with a click on the other window's title bar.
    Press(a->Frame(), {40, 4});
    EXPECT_EQ(XGForm::GetFrontWindow(), a.get());
    EXPECT_EQ(Ticked(), "A");
  }
}

// Return and the keypad's Enter typed into the one-line field of Go To Line
// (129) and Name Analysis (167) press OK, the default button; the field
// keeps its text without a line break. Go To Line's label shows its text
// without the ampersand, whose letter moves to the field.
TEST_F(Focus, ReturnAndEnterInADialogFieldPressItsDefaultButton) {
  struct Unscripted {
    Unscripted() { XGTestDriver::Enable(false); }
    ~Unscripted() { XGTestDriver::Enable(true); }
  } unscripted;
  struct Run {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int32_t clicked = 0;
    std::string text;
    bool labelled = false;
  };
  for (int32_t layout : {129, 167})
    for (const auto& [key, mods] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                     std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
      SCOPED_TRACE(std::to_string(layout) + (key == Qt::Key_Enter ? " Enter" : " Return"));
      Run run{key, mods, 0, {}, false};
      const int32_t result = XGDialog::RunModalDialog(layout, [](XGDialog* dlg, uint32_t code, int32_t item,
                                                                 intptr_t arg) -> int32_t {
        auto* r = static_cast<Run*>(dlg->GetUserData());
        if (code == kMsgDialog && arg == 2) {
          QTimer::singleShot(10, [dlg, r] {
            auto* field = static_cast<QWidget*>(dlg->FindView(1)->Widget());
            Press(static_cast<QPlainTextEdit*>(field)->viewport());
            Key(field, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
            Key(field, r->key, r->mods, QStringLiteral("\r"));
          });
          // Should the key do nothing, Cancel ends the dialog.
          // (Not once the dialog has gone: it hides its window first.)
          QPointer<QWidget> window = static_cast<QWidget*>(dlg->Widget());
          QTimer::singleShot(3000, [dlg, window] {
            if (window && window->isVisible())
              static_cast<QPushButton*>(dlg->FindView(101)->Widget())->click();
          });
          if (XGView* label = dlg->FindView(2)) {
            auto* l = static_cast<QLabel*>(label->Widget());
            r->labelled = l->buddy() == dlg->FindView(1)->Widget() &&
                          l->sizeHint().width() == QLabel(l->text().remove(QLatin1Char('&'))).sizeHint().width();
          }
          return 0;
        }
        if (code != kMsgClick) return -1;
        r->clicked = item;
        r->text = dlg->GetItemText(1);
        dlg->EndDialog(item == 100 ? 1 : 0);
        return 0;
      }, &run);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(run.clicked, 100);
      EXPECT_EQ(run.text.find('\n'), std::string::npos);
      EXPECT_NE(run.text.find('7'), std::string::npos);
      if (layout == 129) {
        EXPECT_TRUE(run.labelled);
      }
    }
}

TEST_F(Focus, AClickInTheFrontWindowTakesBackTheMenusFromWhereTheyWent) {
  // The front window, while the menus answer for the application alone (as
  // when the views of a dialog that had the keyboard have gone).
  a->BringToFront();
  SetTarget(nullptr);
  EXPECT_FALSE(app->GetMenuBar()->ChooseItem(kRun));
  Press(a->Frame(), {40, 4});  // its title bar: the keyboard focus stays put
  EXPECT_TRUE(app->GetMenuBar()->ChooseItem(kRun));
  EXPECT_EQ(a->ran, (std::vector<int32_t>{kRun}));
  EXPECT_EQ(XGForm::GetFrontWindow(), a.get());
}


// Keys typed into the main window as the window system delivers them: to
// the window, which hands them to its focus widget.
class Keyboard : public Focus {
 protected:
  // A window of one-line number fields that refuses a text holding an 'x'
  // with a real alert and puts back the text it had, as the analysis
  // windows do.
  class Numbers : public XGForm {
   public:
    Numbers() {
      XGLayout layout;
      std::string error;
      const std::string text =
          "wind 951 40 40 300 140 \"Numbers\" 0\n"
          "edit 1 10 10 120 22 \"10\" 0 31\n"
          "edit 2 10 40 120 22 \"30\" 0 31\n"
          "edit 3 10 70 120 22 \"10n\" 0 31\n";
      EXPECT_TRUE(ParseLayout(text, layout, error)) << error;
      EXPECT_TRUE(BuildFromLayout(layout, error)) << error;
      for (int32_t id : {1, 2, 3}) accepted[id] = FindView(id)->GetText();
    }
    const XGDispatchTable* GetDispatchTable() const override {
      static const XGDispatchRow rows[] = {Row(kMsgKeyChange, &Numbers::DoKeyChange)};
      static const XGDispatchTable table = {rows, std::size(rows), XGForm::GetDispatchTable()};
      return &table;
    }
    int32_t DoKeyChange(XGMessage& m) {
      XGView* v = FindView(m.command);
      if (!v) return -1;
      const std::string now = v->GetText();
      if (now.find('x') == std::string::npos) {
        accepted[m.command] = now;
        return 0;
      }
      ++alerts;
      XGErrorAlertText("\"" + now + "\" is not a Valid Number", "");
      v->SetText(accepted[m.command]);
      return 0;
    }
    QPlainTextEdit* Field(int32_t id) const { return static_cast<QPlainTextEdit*>(FindView(id)->Widget()); }
    std::map<int32_t, std::string> accepted;
    int alerts = 0;
  };

  void SetUp() override {
    Focus::SetUp();
    n = std::make_unique<Numbers>();
    n->Show();
    XGTestDriver::Pump();
    XGTestDriver::Enable(false);  // the alerts are real, answered with Return
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Return);
    });
    answer.start();
  }
  void TearDown() override {
    answer.stop();
    XGTestDriver::Enable(true);
    n.reset();
    Focus::TearDown();
  }
  QWindow* MainWindow() const { return static_cast<QWidget*>(app->GetMainWidget())->windowHandle(); }
  void Type(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(MainWindow(), static_cast<Qt::Key>(key), mods); }
  void Type(const std::string& text) {
    for (char c : text) QTest::keyClick(MainWindow(), c);
  }
  // A click at the right end of a field's text.
  static void Click(QPlainTextEdit* field) {
    QWidget* v = field->viewport();
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(v->width() - 3, v->height() / 2));
  }
  static std::string Selected(QPlainTextEdit* field) { return field->textCursor().selectedText().toStdString(); }
  // The field as drawn, and as drawn with its selection taken away for a
  // moment.
  static QImage Picture(QPlainTextEdit* field) { return field->grab().toImage(); }
  static QImage PictureWithoutSelection(QPlainTextEdit* field) {
    const QTextCursor kept = field->textCursor();
    QTextCursor none = kept;
    none.clearSelection();
    field->setTextCursor(none);
    const QImage picture = Picture(field);
    field->setTextCursor(kept);
    return picture;
  }

  std::unique_ptr<Numbers> n;
  QTimer answer;
};

TEST_F(Keyboard, TabAndShiftTabSelectTheWholeTextOfTheFieldTheyReach) {
  Click(n->Field(1));
  ASSERT_EQ(GetTarget(), n->FindView(1));
  Type(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), n->Field(2));
  EXPECT_EQ(GetTarget(), n->FindView(2));
  EXPECT_EQ(Selected(n->Field(2)), "30");
  Type("40");
  Type(Qt::Key_Tab);
  EXPECT_EQ(Selected(n->Field(3)), "10n");
  Type("1n");
  Type(Qt::Key_Backtab, Qt::ShiftModifier);
  Type(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Selected(n->Field(1)), "10");
  Type("5");
  EXPECT_EQ(n->FindView(1)->GetText(), "5");
  EXPECT_EQ(n->FindView(2)->GetText(), "40");
  EXPECT_EQ(n->FindView(3)->GetText(), "1n");
  // A click places the caret and selects nothing.
  Click(n->Field(3));
  EXPECT_EQ(Selected(n->Field(3)), "");
}

TEST_F(Keyboard, AfterAnAlertTabCtrlAAndTypingActOnTheFieldTheKeyboardReached) {
  // "30" then an 'x' in the second field: refused with the alert, the
  // field keeps "30".
  Click(n->Field(2));
  Type("x");
  ASSERT_EQ(n->alerts, 1);
  XGTestDriver::Pump();
  ASSERT_EQ(n->FindView(2)->GetText(), "30");
  // Tab on to the third field, Select All, type: the third field alone
  // changes, to what was typed.
  Type(Qt::Key_Tab);
  EXPECT_EQ(GetTarget(), n->FindView(3));
  Type(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected(n->Field(3)), "10n");
  EXPECT_EQ(Selected(n->Field(2)), "");
  Type("40");
  EXPECT_EQ(n->FindView(2)->GetText(), "30");
  EXPECT_EQ(n->FindView(3)->GetText(), "40");
  // Straight after an alert, Ctrl+A in the field that raised it.
  Type("x");
  ASSERT_EQ(n->alerts, 2);
  XGTestDriver::Pump();
  Type(Qt::Key_A, Qt::ControlModifier);
  Type("7");
  EXPECT_EQ(n->FindView(3)->GetText(), "7");
  EXPECT_EQ(n->FindView(2)->GetText(), "30");
  // The window is the active window again, its field has the keyboard.
  EXPECT_EQ(QApplication::activeWindow(), static_cast<QWidget*>(app->GetMainWidget()));
  EXPECT_EQ(QApplication::focusWidget(), n->Field(3));
}

// Go To Line and the like: a dialog shown from a view gives the menus back
// to that view when it closes, not to its window.
TEST_F(Keyboard, AModalDialogGivesTheMenusBackToTheFieldItWasOpenedFrom) {
  answer.stop();  // the dialog is answered by its own keys
  Click(n->Field(2));
  ASSERT_EQ(GetTarget(), n->FindView(2));
  const int32_t result = XGDialog::RunModalDialog(129, [](XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) -> int32_t {
    if (code == kMsgDialog && arg == 2) {
      dlg->SetItemText(1, "1");
      QTimer::singleShot(20, [dlg] {
        // The field shows its text selected: what is typed replaces it.
        QWindow* w = static_cast<QWidget*>(dlg->Widget())->windowHandle();
        QTest::keyClick(w, '4');
        QTest::keyClick(w, Qt::Key_Return);
      });
      return 0;
    }
    if (code != kMsgClick) return -1;
    if (item == 100 && dlg->GetItemText(1) != "4") ADD_FAILURE() << dlg->GetItemText(1);
    dlg->EndDialog(item == 100 ? 1 : 0);
    return 0;
  }, nullptr);
  EXPECT_EQ(result, 1);
  XGTestDriver::Pump();
  EXPECT_EQ(GetTarget(), n->FindView(2));
  Type(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected(n->Field(2)), "30");
}

// A window just shown, or given the keyboard back by an alert, shows the
// whole text of the field the keyboard is in selected, also when the
// window's code fills the field after the show; a menu opened and closed
// leaves the field as it was. Only the field with the keyboard shows a
// selection: one left by Tab, by a click elsewhere or for another window
// shows none.
TEST_F(Keyboard, AWindowShownOrGivenTheKeyboardBackSelectsItsFieldsWholeText) {
  ASSERT_EQ(QApplication::focusWidget(), n->Field(1));
  EXPECT_EQ(Selected(n->Field(1)), "10");
  Type("5");
  EXPECT_EQ(n->FindView(1)->GetText(), "5");

  Numbers m;
  m.Show();
  m.FindView(1)->SetText("20k");
  XGTestDriver::Pump();
  ASSERT_EQ(QApplication::focusWidget(), m.Field(1));
  EXPECT_EQ(Selected(m.Field(1)), "20k");
  EXPECT_EQ(Selected(n->Field(1)), "");
  Type("7");
  EXPECT_EQ(m.FindView(1)->GetText(), "7");

  // The caret at the end of the second field, then an alert.
  Click(m.Field(2));
  ASSERT_EQ(Selected(m.Field(2)), "");
  XGErrorAlertText("Something to read", "");
  XGTestDriver::Pump();
  ASSERT_EQ(QApplication::focusWidget(), m.Field(2));
  EXPECT_EQ(Selected(m.Field(2)), "30");

  // A menu opened from the field and closed with Escape. While it is open
  // the field still draws its selection (its picture is not the one
  // without it): the keyboard comes back to it.
  QMenu menu;
  menu.addAction(QStringLiteral("Copy"));
  menu.popup(QPoint(50, 50));
  XGTestDriver::Pump();
  EXPECT_NE(Picture(m.Field(2)), PictureWithoutSelection(m.Field(2)));
  QTest::keyClick(&menu, Qt::Key_Escape);
  XGTestDriver::Pump();
  ASSERT_EQ(QApplication::focusWidget(), m.Field(2));
  EXPECT_EQ(Selected(m.Field(2)), "30");

  // Tab on, then a click into the first field: only the field with the
  // keyboard shows a selection.
  Type(Qt::Key_Tab);
  EXPECT_EQ(Selected(m.Field(2)), "");
  EXPECT_EQ(Selected(m.Field(3)), "10n");
  Click(m.Field(1));
  EXPECT_EQ(Selected(m.Field(3)), "");
  EXPECT_EQ(Selected(m.Field(1)), "");
}

// While the user types, a window shown behind the front one (a status
// window, a graph at a run's end) or brought forward in code and sent back
// leaves the field being typed into as it was: the caret where it stood,
// nothing selected, and a selection made by hand kept.
TEST_F(Keyboard, AWindowShownBehindLeavesTheFieldBeingTypedIntoAsItWas) {
  Click(n->Field(2));
  Type("5");
  ASSERT_EQ(n->FindView(2)->GetText(), "305");
  Numbers behind;
  behind.ShowBehindFront();
  XGTestDriver::Pump();
  ASSERT_EQ(QApplication::focusWidget(), n->Field(2));
  EXPECT_EQ(Selected(n->Field(2)), "");
  Type("7");
  EXPECT_EQ(n->FindView(2)->GetText(), "3057");
  // Two characters selected by hand, then the other window to the front
  // (the field keeps the selection and draws none: its picture is the one
  // without it) and back.
  Type(Qt::Key_Left, Qt::ShiftModifier);
  Type(Qt::Key_Left, Qt::ShiftModifier);
  behind.BringToFront();
  XGTestDriver::Pump();
  ASSERT_NE(QApplication::focusWidget(), n->Field(2));
  ASSERT_EQ(Selected(n->Field(2)), "57");
  EXPECT_EQ(Picture(n->Field(2)), PictureWithoutSelection(n->Field(2)));
  n->BringToFront();
  XGTestDriver::Pump();
  ASSERT_EQ(QApplication::focusWidget(), n->Field(2));
  EXPECT_EQ(Selected(n->Field(2)), "57");
}

// A field of several lines made to take a one-line field's keys: Tab moves
// on and Return presses the window's default button, the text staying as
// typed; Ctrl+Return and Shift+Return break the line. A plain field of
// several lines (a netlist) keeps Tab and Return as text.
TEST_F(Keyboard, AFieldOfSeveralLinesWithFieldKeysLeavesOnTabAndPressesTheDefaultButtonOnReturn) {
  answer.stop();
  class Boxes : public XGForm {
   public:
    Boxes() {
      XGLayout layout;
      std::string error;
      const std::string text =
          "wind 952 60 60 360 220 \"Boxes\" 0\n"
          "edit 1 10 10 340 60 \"\" 0x2080\n"
          "edit 2 10 80 340 60 \"\" 0x80\n"
          "edit 3 10 150 120 22 \"\" 0\n"
          "pbtn 100 260 180 90 24 \"OK\" 4\n";
      EXPECT_TRUE(ParseLayout(text, layout, error)) << error;
      EXPECT_TRUE(BuildFromLayout(layout, error)) << error;
    }
    const XGDispatchTable* GetDispatchTable() const override {
      static const XGDispatchRow rows[] = {Row(kMsgClick, &Boxes::DoClick)};
      static const XGDispatchTable table = {rows, std::size(rows), XGForm::GetDispatchTable()};
      return &table;
    }
    int32_t DoClick(XGMessage& m) {
      clicks.push_back(m.command);
      return 0;
    }
    QPlainTextEdit* Box(int32_t id) const { return static_cast<QPlainTextEdit*>(FindView(id)->Widget()); }
    std::vector<int32_t> clicks;
  } boxes;
  boxes.Show();
  XGTestDriver::Pump();
  Click(boxes.Box(1));
  Type("v(out)");
  Type(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), boxes.Box(2));
  EXPECT_EQ(boxes.FindView(1)->GetText(), "v(out)");
  Type(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), boxes.Box(1));
  Type(Qt::Key_End);
  Type(Qt::Key_Return, Qt::ShiftModifier);
  Type("a");
  Type(Qt::Key_Return, Qt::ControlModifier);
  Type("b");
  EXPECT_TRUE(boxes.clicks.empty());
  Type(Qt::Key_Return);
  EXPECT_EQ(boxes.clicks, (std::vector<int32_t>{100}));
  Type(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(boxes.clicks, (std::vector<int32_t>{100, 100}));
  EXPECT_EQ(boxes.FindView(1)->GetText(), "v(out)\na\nb");

  // The plain one: Tab and Return are text, the button is not pressed.
  Click(boxes.Box(2));
  Type("x");
  Type(Qt::Key_Tab);
  Type(Qt::Key_Return);
  Type("y");
  EXPECT_EQ(QApplication::focusWidget(), boxes.Box(2));
  EXPECT_EQ(boxes.FindView(2)->GetText(), "x\t\ny");
  EXPECT_EQ(boxes.clicks.size(), 2u);
}

}  // namespace
