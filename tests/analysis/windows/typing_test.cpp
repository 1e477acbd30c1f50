// Typing into an analysis window's fields as a user does, through mouse and
// key events: each click makes the clicked field the one that Select All
// (Ctrl+A) and the typed keys act on, after a refused run's alert as in a
// fresh window, and the run takes the values typed. A window just opened,
// or given the keyboard back by a dialog, shows its field's whole text
// selected, so the keys typed replace it; only the field with the keyboard
// shows a selection; the source picker starts on a name Return takes.
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/dc_analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis_fixture.h"
#include "editor/circuit_editor.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"

namespace awtest {
namespace {

using namespace yaaf;

constexpr int32_t kSelectAll = 16;
constexpr const char kRcNetlist[] = "v1 in 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n";

class Typing : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    app = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
    ASSERT_NE(app, nullptr);
    app->ShowMainWindow();
    app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
        {kMenuBegin, 0, "&Edit"},
        {kMenuItem, kSelectAll, "Select &All\tCtrl+A", 'A'},
        {kMenuEnd},
        {kMenuBegin, 0, "&Analysis"},
        {kMenuItem, kCmdNameAnalysis, "&Name Analysis..."},
        {kMenuItem, kCmdRun, "&Run\tCtrl+R", 'R'},
        {kMenuEnd}}));
    std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-typing-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    Windows::TearDown();
    app->SetMenuBar(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  QWindow* MainWindow() const { return static_cast<QWidget*>(app->GetMainWidget())->windowHandle(); }
  // Keys as the window system delivers them: to the main window, which
  // hands them to its focus widget.
  void Type(const std::string& text) const {
    for (char c : text) QTest::keyClick(MainWindow(), c);
  }
  // The field the keyboard is in (null when it is in no field).
  static QPlainTextEdit* KeyboardField() { return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()); }
  static std::string Selected(const QPlainTextEdit* f) { return f->textCursor().selectedText().toStdString(); }
  static std::string Text(const QPlainTextEdit* f) { return f->toPlainText().toStdString(); }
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
  std::filesystem::path dir;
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

// However an analysis window opens, the field that has the keyboard shows
// its whole text selected and the keys typed replace it: File > New
// Analysis, a window Create Analyses makes from a card (its fields filled
// after the window is shown), a window an analysis file opens again. (Typed
// "10" into a new AC window once made Start "101k", and the run swept from
// 101 kHz; "5" turned a reopened window's "10" into "510".)
TEST_F(Typing, ANewWindowsFieldTakesWhatIsTypedInPlaceOfItsText) {
  // New Analysis > AC, "10", Ctrl+R: the sweep starts at 10 Hz.
  const auto [w, start, stop, points] = OpenRcWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(KeyboardField(), start);
  EXPECT_EQ(Selected(start), "1k");
  Type("10");
  EXPECT_EQ(Text(start), "10");
  QTest::keyClick(MainWindow(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread() && w->GetState() != kStateNotRun; }));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  EXPECT_EQ(w->FindView(TAcAnalysis::kStartValue)->GetText().rfind("10", 0), 0u)
      << w->FindView(TAcAnalysis::kStartValue)->GetText();
  EXPECT_NEAR(Sample(w, "frequency", 0), 10.0, 1e-9);
  EXPECT_NEAR(Sample(w, "frequency", 1), 10.0 * std::pow(10.0, 0.1), 1e-9);

  // The same window saved and opened again: its field shows "10" selected.
  XGTestDriver::QueueChooserPaths({(dir / "ac.spi").string()});
  ASSERT_TRUE(w->Doc()->SaveAs());
  w->Close();
  ASSERT_TRUE(gAnalyses.empty());
  ASSERT_NE(OpenAnalysisFile((dir / "ac.spi").string()), nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  XGTestDriver::Pump();
  QPlainTextEdit* field = KeyboardField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field, Field(gAnalyses[0], TAcAnalysis::kStartField));
  EXPECT_EQ(Selected(field), "10");
  Type("5");
  EXPECT_EQ(Text(field), "5");
  CloseWindowsUnasked();

  // From the cards of the circuit in the editor: the window is shown, then
  // its card's values go into its fields.
  const std::string cir = (dir / "rc.cir").string();
  std::ofstream(cir, std::ios::binary) << "rc\r\n" << kRcNetlist << ".ac dec 5 20 50k\r\n.end\r\n";
  ASSERT_NE(OpenCircuitEditor(cir), nullptr);
  ASSERT_TRUE(ParseEditorCircuitText());
  std::vector<std::pair<int32_t, AnalysisJob*>> cards;
  CreateAnalysesFromCards([&](int32_t kind, AnalysisJob* job) { cards.emplace_back(kind, job); });
  ASSERT_EQ(cards.size(), 1u);
  TAnalysis* made = nullptr;
  ASSERT_EQ(NewAnalysisWindow(cards[0].first, cards[0].second, nullptr, &made), 0);
  XGTestDriver::Pump();
  field = KeyboardField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field, Field(made, TAcAnalysis::kStartField));
  EXPECT_EQ(Selected(field), Text(field));
  EXPECT_FALSE(Text(field).empty());
  Type("30");
  EXPECT_EQ(Text(field), "30");
}

// Name Analysis closing hands the keyboard back to the field it was in:
// its whole text is selected (the caret stood at its end), and only that
// field shows a selection once Tab has moved on.
TEST_F(Typing, AFieldGivenTheKeyboardBackByADialogTakesWhatIsTyped) {
  const auto [w, start, stop, points] = OpenRcWindow();
  ASSERT_NE(w, nullptr);
  QTest::keyClick(MainWindow(), Qt::Key_Tab);
  ASSERT_EQ(KeyboardField(), stop);
  QTest::keyClick(MainWindow(), Qt::Key_End);
  ASSERT_EQ(Selected(stop), "");
  XGTestDriver::Enable(false);
  QTimer::singleShot(50, [] {
    // The dialog's own field has its text selected: "filter" replaces it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      for (char c : std::string("filter")) QTest::keyClick(modal->windowHandle(), c);
      QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
    }
  });
  ASSERT_TRUE(app->GetMenuBar()->ChooseItem(kCmdNameAnalysis));
  XGTestDriver::Enable(true);
  XGTestDriver::Pump();
  EXPECT_EQ(w->GetTitle(), "filter");
  // On a real X server the window is activated again when the server says
  // so, which a loaded machine may delay past one pump of the events.
  (void)QTest::qWaitFor([] { return KeyboardField() != nullptr; }, 2000);
  ASSERT_EQ(KeyboardField(), stop);
  EXPECT_EQ(Selected(stop), "100Meg");
  Type("50k");
  EXPECT_EQ(Text(stop), "50k");
  // Tab on: the field left keeps no selection, the one reached has all.
  QTest::keyClick(MainWindow(), Qt::Key_Tab);
  EXPECT_EQ(Selected(points), "10");
  QTest::keyClick(MainWindow(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Selected(points), "");
  EXPECT_EQ(Selected(stop), "50k");
  EXPECT_EQ(Selected(start), "");
}

// A file chooser closing gives the keyboard back to the window's field with
// its whole text selected, as a dialog does. (After Save As, "5" typed into
// Start's "10" made "105".)
TEST_F(Typing, AFileChooserClosingGivesTheFieldBackSelected) {
  const auto [w, start, stop, points] = OpenRcWindow();
  ASSERT_NE(w, nullptr);
  auto* main = static_cast<QWidget*>(app->GetMainWidget());
  main->activateWindow();
  Pump([main] { return QApplication::activeWindow() == main; }, 2000);
  ASSERT_EQ(KeyboardField(), start);
  Type("10");
  ASSERT_EQ(Text(start), "10");
  ASSERT_FALSE(start->textCursor().hasSelection());
  const std::string path = (dir / "saved.spi").string();
  XGTestDriver::Enable(false);
  QTimer answer, rescue;
  QObject::connect(&answer, &QTimer::timeout, [&answer, &path] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    answer.stop();
    if (auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      name->setText(QString::fromStdString(path));
    QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
  });
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [] {  // never hang: Escape whatever is left
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  answer.start(50);
  rescue.start(5000);
  const bool saved = w->Doc()->SaveAs();
  XGTestDriver::Enable(true);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(std::filesystem::exists(path));
  XGTestDriver::Pump();
  EXPECT_EQ(KeyboardField(), start);
  EXPECT_EQ(Selected(start), "10");
  Type("5");
  EXPECT_EQ(Text(start), "5");
}

// The source picker starts on the name Source 1 holds, else on the first
// line, so Return takes it. (It started with nothing selected: Return left
// Source 1 empty, and the next run said "No Source 1 specified".)
TEST_F(Typing, ReturnInTheSourcePickerTakesTheNameItStartsOn) {
  auto* w = New<TDcAnalysis>(kNewDC);
  ASSERT_NE(w, nullptr);
  w->Show();
  // Current sources come first in the list.
  SetText(w, kItemNetlist, "vin in 0 dc 1\nr1 in out 1k\nr2 out 0 1k\ni1 out 0 1m\n");
  XGTestDriver::Pump();
  auto pickWithReturn = [&] {
    XGTestDriver::Enable(false);
    QTimer::singleShot(50, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
    });
    static_cast<XGCommandButton*>(w->FindView(TDcAnalysis::kSelectSource1))->Click();
    XGTestDriver::Enable(true);
    XGTestDriver::Pump();
    return w->FindView(TDcAnalysis::kSource1Field)->GetText();
  };
  // An empty Source 1 takes the first line; one naming a source keeps it;
  // one naming none the circuit has takes the first line.
  EXPECT_EQ(pickWithReturn(), "i1");
  SetText(w, TDcAnalysis::kSource1Field, "vin");
  EXPECT_EQ(pickWithReturn(), "vin");
  SetText(w, TDcAnalysis::kSource1Field, "vgone");
  EXPECT_EQ(pickWithReturn(), "i1");
}

}  // namespace
}  // namespace awtest
