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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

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
          QTimer::singleShot(3000, [dlg] { static_cast<QPushButton*>(dlg->FindView(101)->Widget())->click(); });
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

}  // namespace
