// Typing into an analysis window's fields as a user does, through mouse and
// key events: each click makes the clicked field the one that Select All
// (Ctrl+A) and the typed keys act on, after a refused run's alert as in a
// fresh window, and the run takes the values typed.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>

#include "analysis/windows/ac_analysis.h"
#include "analysis_fixture.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"

namespace awtest {
namespace {

using namespace yaaf;

constexpr int32_t kSelectAll = 16;

class Typing : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    app = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
    ASSERT_NE(app, nullptr);
    app->ShowMainWindow();
    app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
        {kMenuBegin, 0, "&Edit"}, {kMenuItem, kSelectAll, "Select &All\tCtrl+A", 'A'}, {kMenuEnd}}));
  }
  void TearDown() override {
    Windows::TearDown();
    app->SetMenuBar(nullptr);
  }
  static QPlainTextEdit* Field(TAnalysis* w, int32_t id) { return static_cast<QPlainTextEdit*>(w->FindView(id)->Widget()); }
  // A click to the right of the field's text, where its caret already
  // stands once text was typed there.
  static void ClickAtEnd(QPlainTextEdit* field) {
    QWidget* v = field->viewport();
    const QPointF at(v->width() - 3, v->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, v->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(v, &release);
  }
  static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &e);
  }
  // Click, Ctrl+A, then the characters, into one field.
  static void Retype(QPlainTextEdit* field, const std::string& text) {
    ClickAtEnd(field);
    Key(field, Qt::Key_A, Qt::ControlModifier);
    for (char c : text) Key(field, std::toupper(static_cast<unsigned char>(c)), Qt::NoModifier, QString(QChar(c)));
  }

  // An AC window on an RC low-pass, shown, and its Start, Stop and # of
  // Points fields (all null when the window cannot be made).
  struct AcWindow {
    TAcAnalysis* w = nullptr;
    QPlainTextEdit* start = nullptr;
    QPlainTextEdit* stop = nullptr;
    QPlainTextEdit* points = nullptr;
  };
  static AcWindow OpenRcWindow() {
    auto* w = New<TAcAnalysis>(kNewAC);
    if (w == nullptr) return {};
    SetText(w, kItemNetlist, "v1 in 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
    w->Show();
    XGTestDriver::Pump();
    return {w, Field(w, TAcAnalysis::kStartField), Field(w, TAcAnalysis::kStopField),
            Field(w, TAcAnalysis::kPointsField)};
  }
  // The run's sweep: from 20 Hz to `stop` at five points a decade, and the
  // number of points the window shows.
  static void ExpectSweepTo(TAnalysis* w, double stop) {
    const double f0 = Sample(w, "frequency", 0), f1 = Sample(w, "frequency", 1), fn = Sample(w, "frequency");
    EXPECT_NEAR(f0, 20.0, 1e-9);
    EXPECT_NEAR(f1 / f0, std::pow(10.0, 0.2), 1e-9);
    EXPECT_LE(fn, stop * (1 + 1e-9));
    EXPECT_GT(fn, stop / std::pow(10.0, 0.2));
    const int n = static_cast<int>(std::lround(std::log10(fn / f0) * 5)) + 1;
    EXPECT_EQ(w->FindView(TAcAnalysis::kTotalPoints)->GetText(), std::to_string(n));
  }

  XGAppMultiWindow* app = nullptr;
};

TEST_F(Typing, EachClickedFieldTakesWhatIsTypedAfterARefusedRun) {
  const auto [w, start, stop, points] = OpenRcWindow();
  ASSERT_NE(w, nullptr);

  // Not a number in "# of Points": the run is refused with the real alert,
  // answered with Return.
  Retype(points, "abc");
  ASSERT_EQ(points->toPlainText().toStdString(), "abc");
  {
    XGTestDriver::Enable(false);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) Key(modal, Qt::Key_Return, Qt::NoModifier);
    });
    answer.start(20);
    const int32_t refused = w->Run();
    XGTestDriver::Enable(true);
    ASSERT_EQ(refused, 1);
  }
  XGTestDriver::Pump();

  Retype(stop, "50k");
  Retype(start, "20");
  Retype(points, "5");  // its caret stands at the end of "abc" already
  EXPECT_EQ(start->toPlainText().toStdString(), "20");
  EXPECT_EQ(stop->toPlainText().toStdString(), "50k");
  EXPECT_EQ(points->toPlainText().toStdString(), "5");

  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  // The header and the sweep: 20 Hz to 50 kHz at five points a decade.
  const std::string first = w->FindView(TAcAnalysis::kStartValue)->GetText();
  const std::string last = w->FindView(TAcAnalysis::kStopValue)->GetText();
  EXPECT_EQ(first.rfind("20", 0), 0u) << first;
  EXPECT_EQ(last.rfind("50k", 0), 0u) << last;
  ExpectSweepTo(w, 50e3);
}

// The keyboard alone, as the window system delivers keys (to the main
// window, which hands them to its focus widget): Tab selects the whole text
// of the field it reaches, and after the "not a Valid Number" alert Ctrl+A
// and typing act on the field Tab reached, not on the one that raised it.
// (Typed into # of Points after Tab, "5" once ran as 510 points, and Stop
// "30" took the "40" meant for the next field.)
TEST_F(Typing, TabAndTheKeysAfterANumberAlertActOnTheFieldTheKeyboardReached) {
  // The real alert for a refused number, as the program shows it.
  struct AlertingHost : RecordingHost {
    bool CheckNumericField(const std::string& text) override {
      if (text.find('x') == std::string::npos) return true;
      (void)XGErrorAlertText("\"" + text + "\" is not a Valid Number", "");
      ++alerts;
      return false;
    }
    int alerts = 0;
  } alerting;
  SetAnalysisHost(&alerting);
  const auto [w, start, stop, points] = OpenRcWindow();
  ASSERT_NE(w, nullptr);
  QWindow* main = static_cast<QWidget*>(app->GetMainWidget())->windowHandle();
  auto type = [main](const std::string& text) {
    for (char c : text) QTest::keyClick(main, c);
  };
  auto selected = [](QPlainTextEdit* f) { return f->textCursor().selectedText().toStdString(); };

  XGTestDriver::Enable(false);
  QTimer answer;  // answers the alert with Return, as a user would
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Return);
  });
  answer.start(20);
  ClickAtEnd(start);
  QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
  type("20");
  QTest::keyClick(main, Qt::Key_Tab);
  EXPECT_EQ(selected(stop), "100Meg");
  type("30k");
  type("x");  // refused: Stop keeps "30k"
  XGTestDriver::Pump();
  EXPECT_EQ(alerting.alerts, 1);
  EXPECT_EQ(stop->toPlainText().toStdString(), "30k");
  QTest::keyClick(main, Qt::Key_Tab);
  EXPECT_EQ(selected(points), "10");
  QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(stop), "");
  type("5");
  QTest::keyClick(main, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(selected(stop), "30k");
  answer.stop();
  XGTestDriver::Enable(true);
  EXPECT_EQ(start->toPlainText().toStdString(), "20");
  EXPECT_EQ(stop->toPlainText().toStdString(), "30k");
  EXPECT_EQ(points->toPlainText().toStdString(), "5");

  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  // 20 Hz to 30 kHz at five points a decade.
  ExpectSweepTo(w, 30e3);
  SetAnalysisHost(&host);
}

}  // namespace
}  // namespace awtest
