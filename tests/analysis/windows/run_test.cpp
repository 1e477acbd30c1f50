// Analysis windows: naming and ids, the transient control line, runs to
// the end with the engine on its thread, pause, resume and stop, Run All,
// the circuit editor's circuit and its cards.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "analysis/windows/op_analysis.h"
#include "kernel/report/engine_hooks.h"
#include "analysis_fixture.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "kernel/anparams.h"

namespace awtest {
namespace {

using namespace yaaf;

// The value after "name = " in an operating-point listing (engineering
// suffixes read), NaN when the name is not listed.
double Listed(const std::string& listing, const std::string& name) {
  const std::string key = "\n" + name + " = ";
  const std::string text = "\n" + listing;
  const size_t at = text.find(key);
  if (at == std::string::npos) return NAN;
  const char* cursor = text.c_str() + at + key.size();
  UnitsCode units;
  const double* v = parse_number_with_units(&cursor, &units);
  return v ? *v : NAN;
}

// An RC low pass driven by a 1 V step at t = 0 (rise 1 ns), RC = 1 us.
constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n";

TEST_F(Windows, NewWindowsGetUniqueNamesAndIncreasingIds) {
  TTranAnalysis* a = NewTran();
  TTranAnalysis* b = NewTran();
  TTranAnalysis* c = NewTran();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetTitle(), "Transient");
  EXPECT_EQ(b->GetTitle(), "Transient 1");
  EXPECT_EQ(c->GetTitle(), "Transient 2");
  EXPECT_NE(OutputLog::Get().Text().find("Transient Analysis\n"), std::string::npos);
  // Made within one clock tick, the ids still differ and grow.
  EXPECT_GT(b->GetAnalysisId(), a->GetAnalysisId());
  EXPECT_GT(c->GetAnalysisId(), b->GetAnalysisId());
  ASSERT_EQ(gAnalyses.size(), 3u);
  // A freed name is taken again; renaming to a taken name counts on.
  ASSERT_TRUE(b->Close());
  EXPECT_EQ(gAnalyses.size(), 2u);
  TTranAnalysis* d = NewTran();
  EXPECT_EQ(d->GetTitle(), "Transient 1");
  a->SetName("Transient 2");
  EXPECT_EQ(a->GetTitle(), "Transient 2 1");
  // Kinds without a window here print their line; unknown kinds say so.
  TAnalysis* none = nullptr;
  EXPECT_EQ(NewAnalysisWindow(708, nullptr, nullptr, &none), -1);
  EXPECT_EQ(NewAnalysisWindow(42, nullptr, nullptr, &none), -1);
  EXPECT_EQ(none, nullptr);
  const std::string log = OutputLog::Get().Text();
  EXPECT_NE(log.find("Transfer Analysis is not implemented!\n"), std::string::npos);
  EXPECT_NE(log.find("Unknown analysis type: 42\n"), std::string::npos);
}

TEST_F(Windows, TransientControlLineTable) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *start, *stop, *maxStep, *step;
    bool uic;
    const char* line;
  };
  const Case cases[] = {
      {"0", "10u", "", "10n", false, ".tran 10n 10u 0"},  // the layout's defaults
      {"0", "10u", "", "10n", true, ".tran 10n 10u 0 uic"},
      {"", "10u", "1n", "10n", false, ".tran 10n 10u 0.0 1n"},
      {"", "10u", "", "10n", false, ".tran 10n 10u"},
      {"   ", "10u", "", "10n", false, ".tran 10n 10u"},  // blanks only count as blank
      {"1u", "5U", "2n", "1N", true, ".tran 1N 5U 1u 2n uic"},  // texts as typed
  };
  for (const Case& c : cases) {
    SetText(w, TTranAnalysis::kStartField, c.start);
    SetText(w, TTranAnalysis::kStopField, c.stop);
    SetText(w, TTranAnalysis::kMaxStepField, c.maxStep);
    SetText(w, TTranAnalysis::kStepField, c.step);
    w->FindView(TTranAnalysis::kUicBox)->SetValue(c.uic);
    w->BuildControlLine();
    EXPECT_EQ(w->ControlLine(), c.line);
    EXPECT_EQ(w->fStopText, c.stop);
  }
}

TEST_F(Windows, NumericFieldsKeepTheirLastAcceptedText) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  auto type = [&](int32_t item, const std::string& text) {
    SetText(w, item, text);
    w->Dispatch(kMsgKeyChange, item);
    return w->FindView(item)->GetText();
  };
  EXPECT_EQ(type(TTranAnalysis::kStepField, "5n"), "5n");
  EXPECT_TRUE(w->IsModified());
  EXPECT_EQ(type(TTranAnalysis::kStepField, "5nx"), "5n");  // refused: back to the last good text
  EXPECT_EQ(type(TTranAnalysis::kStopField, "x"), "10u");   // the layout's text
}

TEST_F(Windows, RunRefusesWithoutCircuitOrTimeRange) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(w->Run(), 1);
  ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
  EXPECT_EQ(XGTestDriver::AlertLog()[0].message, "No Circuit Error");
  EXPECT_TRUE(host.Completions(w->GetAnalysisId()).empty());  // no 'Cmpl'
  SetText(w, kItemNetlist, kRC);
  SetText(w, TTranAnalysis::kStepField, " ");
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(w->Run(), 1);
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "Time range Incomplete");
  EXPECT_EQ(XGTestDriver::AlertLog().back().explanation, "Fill in Start and Stop Fields\n");
  EXPECT_EQ(w->GetState(), kStateNotRun);
}

TEST_F(Windows, ExtraLinesWithoutEditorRunToCompletion) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, kRC);
  SetText(w, TTranAnalysis::kStopField, "5u");
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_EQ(w->GetState(), kStateCompleted);
  EXPECT_EQ(w->ControlLine(), ".tran 10n 5u 0");
  EXPECT_NE(OutputLog::Get().Text().find("Simulation Completed"), std::string::npos);
  EXPECT_EQ(w->GetRunButtonText(), "Run");
  // The deck read from memory has the window's title as its title line.
  ASSERT_NE(w->Circuit(), nullptr);
  EXPECT_FALSE(w->UsesEditorCircuit());
  EXPECT_STREQ(w->Circuit()->title, "*Transient");
  // v(out) at the end: 1 - exp(-(t - 0.5 ns)/RC), the ramp's midpoint as the step time.
  const double t = 5e-6, rc = 1e-6;
  EXPECT_NEAR(Sample(w, "out"), 1.0 - std::exp(-(t - 0.5e-9) / rc), 2e-3);
  EXPECT_NEAR(Sample(w, "time"), t, 1e-12);
  // Header: the final time and the point count of the result.
  const DataPlot* p = w->GetResults();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w->FindView(TTranAnalysis::kTotalPoints)->GetText(), std::to_string(TAnalysis::GetPointCount(p)));
  EXPECT_EQ(w->FindView(TTranAnalysis::kStopValue)->GetText(), "5u");
  // The circuit's temperature, with the Latin-1 degree sign.
  EXPECT_EQ(w->FindView(kItemTemp)->GetText(), "27 \xB0" "C");
  // The link heard "running, no results yet" at the start and "completed" at the end.
  EXPECT_EQ(host.Completions(w->GetAnalysisId()), (std::vector<int32_t>{11, 0}));
  // While it ran the menu read Stop/Pause; afterwards Run (Ctrl+R) and Resume.
  ASSERT_GE(host.menu.size(), 4u);
  EXPECT_EQ(host.menu[host.menu.size() - 4], "402:Stop\tEsc");
  EXPECT_EQ(host.menu[host.menu.size() - 2], "402:Run:R");
  EXPECT_EQ(host.menu.back(), "403:Resume");
}

TEST_F(Windows, PauseResumeAndStopMoveThroughTheStates) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  // Long enough (a million steps) that the requests reach it while it runs.
  SetText(w, kItemNetlist, kRC);
  SetText(w, TTranAnalysis::kStopField, "1m");
  SetText(w, TTranAnalysis::kStepField, "1n");
  SetText(w, TTranAnalysis::kMaxStepField, "1n");
  ASSERT_EQ(w->Run(), 0);
  EXPECT_EQ(w->GetState(), kStateStarted);
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStateRunning; }));
  EXPECT_EQ(w->GetRunButtonText(), "Pause");
  // The Run button in state 2 pauses.
  w->Dispatch(kMsgClick, kItemRun);
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(w->GetState(), kStatePaused);
  EXPECT_EQ(w->GetRunButtonText(), "Resume");
  EXPECT_NE(OutputLog::Get().Text().find("Simulation interrupted"), std::string::npos);
  EXPECT_EQ(PausedAnalysis(), w);
  const double pausedAt = Sample(w, "time");
  // Resume continues the same run from where it stopped.
  w->Dispatch(kMsgClick, kItemRun);
  EXPECT_EQ(w->GetState(), kStateRunning);
  EXPECT_TRUE(w->HasRunThread());
  ASSERT_TRUE(Pump([&] { return Sample(w, "time") > pausedAt; }));
  // Run (402) while it runs requests a stop, whatever window asks.
  TTranAnalysis* other = NewTran();
  EXPECT_EQ(other->Run(), 1);  // one run at a time
  other->Dispatch(kMsgMenu, kCmdRun);
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(w->GetState(), kStateStopped);
  EXPECT_EQ(w->GetRunButtonText(), "Run");
  EXPECT_NE(OutputLog::Get().Text().find("Simulation aborted by user"), std::string::npos);
  const std::vector<int32_t> codes = host.Completions(w->GetAnalysisId());
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes[0], 11);  // started
  EXPECT_EQ(codes[1], 2);   // paused
  EXPECT_EQ(codes[2], 10);  // resumed, with results
  EXPECT_EQ(codes.back(), 6);  // stopped with results
}

// A stop asked for after a run ended (Stop chosen as it finished) and a
// stale sample of the Escape key end neither the next run nor a resume.
TEST_F(Windows, AStopLeftFromBeforeEndsNeitherTheNextRunNorAResume) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, kRC);
  SetText(w, TTranAnalysis::kStopField, "5u");
  RequestEngineStop();
  SetEscapeKeyDown(true);
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_EQ(w->GetState(), kStateCompleted);
  EXPECT_EQ(OutputLog::Get().Text().find("aborted by user"), std::string::npos);
  EXPECT_FALSE(EscapeKeyDown());

  // Paused, then the same leftovers before Resume: the run goes on.
  SetText(w, TTranAnalysis::kStopField, "1m");
  SetText(w, TTranAnalysis::kMaxStepField, "1n");
  ASSERT_EQ(w->Run(), 0);
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStateRunning; }));
  w->Dispatch(kMsgClick, kItemRun);
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  ASSERT_EQ(w->GetState(), kStatePaused);
  const double pausedAt = Sample(w, "time");
  RequestEngineStop();
  SetEscapeKeyDown(true);
  w->Dispatch(kMsgClick, kItemRun);
  ASSERT_TRUE(Pump([&] { return Sample(w, "time") > pausedAt || !w->HasRunThread(); }));
  EXPECT_EQ(w->GetState(), kStateRunning);
  EXPECT_EQ(OutputLog::Get().Text().find("aborted by user"), std::string::npos);
}

TEST_F(Windows, SecondPressOfRunStopsAndClosingARunningWindowAsks) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, kRC);
  SetText(w, TTranAnalysis::kStopField, "1m");
  SetText(w, TTranAnalysis::kMaxStepField, "1n");
  // Pressed twice: the second press sees state 1 and asks the run to stop.
  w->Dispatch(kMsgClick, kItemRun);
  ASSERT_EQ(w->GetState(), kStateStarted);
  EXPECT_EQ(gEngineInterrupt.load(), kInterruptRun);
  w->Dispatch(kMsgClick, kItemRun);
  EXPECT_EQ(gEngineInterrupt.load(), kInterruptStop);
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(w->GetState(), kStateStopped);

  // Closing while it runs: Cancel keeps it running; Abort stops it, waits
  // for the end, then the unsaved-changes question closes it.
  ASSERT_EQ(w->Run(), 0);
  XGTestDriver::QueueDialog({Ev(kMsgClick, 101)});
  EXPECT_FALSE(w->Close());
  EXPECT_TRUE(w->HasRunThread());
  XGTestDriver::QueueDialog({Ev(kMsgClick, 100), Ev(kEndScript, 0, 1)});
  XGTestDriver::QueueAlertAnswer(2);  // Don't Save
  EXPECT_TRUE(w->Close());
  EXPECT_TRUE(gAnalyses.empty());
  EXPECT_EQ(RunningAnalysis(), nullptr);
}

TEST_F(Windows, RunOnAPausedWindowStartsAfreshAndGivesThePausedRunUp) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, kRC);
  SetText(w, TTranAnalysis::kStopField, "1m");
  SetText(w, TTranAnalysis::kMaxStepField, "1n");
  ASSERT_EQ(w->Run(), 0);
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStateRunning; }));
  RequestEnginePause();
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  ASSERT_EQ(w->GetState(), kStatePaused);
  SetText(w, TTranAnalysis::kStopField, "2u");
  SetText(w, TTranAnalysis::kMaxStepField, "");
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_EQ(w->GetState(), kStateCompleted);
  EXPECT_NEAR(Sample(w, "time"), 2e-6, 1e-12);
}

TEST_F(Windows, RunAllRunsTheWindowsInOrderAndEnds) {
  std::vector<TTranAnalysis*> ws;
  for (int i = 0; i < 3; ++i) {
    ws.push_back(NewTran());
    ASSERT_NE(ws.back(), nullptr);
    SetText(ws.back(), kItemNetlist, kRC);
    SetText(ws.back(), TTranAnalysis::kStopField, std::to_string(i + 1) + "u");
  }
  ASSERT_EQ(RunAllAnalyses(), 0);
  ASSERT_TRUE(Pump([&] { return gRunAllNext == -1 && !RunningAnalysis(); }));
  std::vector<int32_t> doneOrder;
  for (const TLinkMessageOut& m : host.link)
    if (m.code == FourCC("Cmpl") && m.word5 == 0) doneOrder.push_back(m.word4);
  ASSERT_EQ(doneOrder.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(doneOrder[i], ws[i]->GetAnalysisId());
    EXPECT_EQ(ws[i]->GetState(), kStateCompleted);
    EXPECT_NEAR(Sample(ws[i], "time"), (i + 1) * 1e-6, 1e-12);
  }
  // The chain is over: a window made now is not started by a later run's end.
  TTranAnalysis* late = NewTran();
  SetText(late, kItemNetlist, kRC);
  ASSERT_TRUE(RunToEnd(ws[0]));
  EXPECT_EQ(late->GetState(), kStateNotRun);
}

TEST_F(Windows, RunAllStopsAtAWindowThatRefuses) {
  TTranAnalysis* a = NewTran();
  TTranAnalysis* b = NewTran();
  TTranAnalysis* c = NewTran();
  SetText(a, kItemNetlist, kRC);
  SetText(c, kItemNetlist, kRC);  // b has no circuit: it refuses
  XGTestDriver::QueueAlertAnswer(1);
  ASSERT_EQ(RunAllAnalyses(), 0);
  ASSERT_TRUE(Pump([&] { return gRunAllNext == -1 && !RunningAnalysis(); }));
  EXPECT_EQ(a->GetState(), kStateCompleted);
  EXPECT_EQ(b->GetState(), kStateNotRun);
  EXPECT_EQ(c->GetState(), kStateNotRun);
}

class EditorWindows : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-aw-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    Windows::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Write(const std::string& text) {
    std::ofstream(dir / "rc.cir", std::ios::binary) << text;
    return (dir / "rc.cir").string();
  }
  std::filesystem::path dir;
};

TEST_F(EditorWindows, CardsMakeWindowsAndEditsAreParsedAgain) {
  ASSERT_NE(OpenCircuitEditor(Write("rc divider\r\nv1 in 0 dc 2\r\nr1 in out 1k\r\nr2 out 0 3k\r\n"
                                    "c1 out 0 1n\r\n.op\r\n.tran 20n 4u 0 5n uic\r\n.pz in 0 out 0 vol pz\r\n"
                                    ".end\r\n")),
            nullptr);
  ASSERT_TRUE(ParseEditorCircuitText());
  std::vector<std::pair<int32_t, AnalysisJob*>> made;
  CreateAnalysesFromCards([&](int32_t kind, AnalysisJob* job) { made.emplace_back(kind, job); });
  // Card order.
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].first, kNewOperatingPoint);
  EXPECT_EQ(made[1].first, kNewTransient);
  EXPECT_EQ(made[2].first, kNewPoleZero);
  TAnalysis* w = nullptr;
  ASSERT_EQ(NewAnalysisWindow(made[1].first, made[1].second, nullptr, &w), 0);
  auto* tran = dynamic_cast<TTranAnalysis*>(w);
  ASSERT_NE(tran, nullptr);
  EXPECT_EQ(tran->FindView(TTranAnalysis::kUicBox)->GetValue(), 1);
  const auto* job = static_cast<const TRANjob*>(made[1].second);
  auto number = [&](int32_t item) { return std::strtod(tran->FindView(item)->GetText().c_str(), nullptr); };
  EXPECT_NEAR(number(TTranAnalysis::kStepField) * 1e-9, job->timeStep, 1e-12) << "20n";
  EXPECT_NEAR(job->timeStep, 20e-9, 1e-20);
  EXPECT_NEAR(job->stopTime, 4e-6, 1e-18);
  EXPECT_NEAR(job->maxStep, 5e-9, 1e-20);

  // The operating point of the divider: out = 2 V x 3k / 4k.
  ASSERT_EQ(NewAnalysisWindow(made[0].first, made[0].second, nullptr, &w), 0);
  auto* op = dynamic_cast<TOPAnalysis*>(w);
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->GetState(), kStateCompleted);
  EXPECT_TRUE(op->UsesEditorCircuit());
  const std::string listing = op->ListingText();
  EXPECT_NEAR(Listed(listing, "out"), 1.5, 1e-9) << listing;
  EXPECT_NEAR(Listed(listing, "in"), 2.0, 1e-9);
  EXPECT_LT(listing.find("in = "), listing.find("out = "));  // natural order

  // Editing the text marks the circuit changed; the next run parses it again.
  EXPECT_FALSE(gReparseEditorCircuit);
  XGEditCore* core = gCircuitEditor->View()->Engine();
  const std::string text(gCircuitEditor->GetCircuitText()->View());
  const int32_t r2 = static_cast<int32_t>(text.find("3k"));
  core->SetSelection(r2, r2 + 1);
  gCircuitEditor->View()->Dispatch(kMsgKey, 0, '1');  // r2 = 1k
  EXPECT_TRUE(gCircuitEditor->Doc()->IsDirty());
  NoteEditorCircuitChanged();  // the application's answer to 'ECrC'
  EXPECT_TRUE(gReparseEditorCircuit);
  ASSERT_TRUE(RunToEnd(op));
  // Only a good parse of the text clears the mark. (A new circuit record may
  // reuse the freed one's address, so the pointers prove nothing.)
  EXPECT_FALSE(gReparseEditorCircuit);
  EXPECT_NEAR(Listed(op->ListingText(), "out"), 1.0, 1e-9);
}

TEST_F(EditorWindows, ExtraLinesContinueTheEditorText) {
  ASSERT_NE(OpenCircuitEditor(Write("rc\nv1 in 0 dc 1\nr1 in out 1k\n.end\n")), nullptr);
  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, nullptr), 0);
  auto* op = dynamic_cast<TOPAnalysis*>(gAnalyses.back());
  ASSERT_NE(op, nullptr);
  // r2 from the window's own lines: out = 1 V x 1k / 2k.
  SetText(op, kItemNetlist, "r2 out 0 1k\n");
  op->Dispatch(kMsgKeyChange, kItemNetlist);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_FALSE(op->UsesEditorCircuit());
  EXPECT_NEAR(Listed(op->ListingText(), "out"), 0.5, 1e-9) << op->ListingText();
  EXPECT_STREQ(op->Circuit()->title, "rc");
}

}  // namespace
}  // namespace awtest

namespace awtest {
namespace {

TEST_F(EditorWindows, ClosingAPausedWindowLeavesTheNextRunSound) {
  ASSERT_NE(OpenCircuitEditor(Write("rc\nv1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n.end\n")), nullptr);
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, TTranAnalysis::kStopField, "1m");
  SetText(w, TTranAnalysis::kMaxStepField, "1n");
  ASSERT_EQ(w->Run(), 0);
  ASSERT_TRUE(w->UsesEditorCircuit());
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStateRunning; }));
  RequestEnginePause();
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  ASSERT_EQ(w->GetState(), kStatePaused);
  XGTestDriver::QueueAlertAnswer(2);  // Don't Save
  ASSERT_TRUE(w->Close());
  // The paused run's output is gone with its window; a new run of the same
  // circuit starts cleanly.
  TTranAnalysis* next = NewTran();
  SetText(next, TTranAnalysis::kStopField, "2u");
  ASSERT_TRUE(RunToEnd(next));
  EXPECT_EQ(next->GetState(), kStateCompleted);
  EXPECT_NEAR(Sample(next, "time"), 2e-6, 1e-12);
}

}  // namespace
}  // namespace awtest

namespace awtest {
namespace {

// A diode's forward voltage at 1 mA falls as the temperature rises; three
// temperatures give three solutions.
constexpr const char* kSwept = "i1 0 a dc 1m\nd1 a 0 dmod\n.model dmod d is=1e-14\n.temp 0 27 100\n";

TEST_F(Windows, OperatingPointSweepListsTheChosenMember) {
  TAnalysis* made = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &made), 0);
  auto* op = dynamic_cast<TOPAnalysis*>(made);
  ASSERT_NE(op, nullptr);
  SetText(op, kItemNetlist, kSwept);
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(op->GetState(), kStateCompleted);
  auto* sweep = op->FindItem<XGPopControl>(TOPAnalysis::kSweepPopup);
  ASSERT_EQ(sweep->GetCount(), 3);
  EXPECT_TRUE(sweep->IsEnabled());
  EXPECT_EQ(op->FindView(TOPAnalysis::kSweptName)->GetText(), "temp");
  EXPECT_EQ(op->FindView(kItemTemp)->GetText(), "Sweep");  // swept over "temp"
  // A diode's voltage at a fixed current falls with temperature, so the
  // member listed shows which one was chosen.
  const double first = Listed(op->ListingText(), "a");
  op->FindItem<XGPopControl>(TOPAnalysis::kSweepPopup)->SetValue(2);
  op->Dispatch(kMsgPopValue, TOPAnalysis::kSweepPopup, 2);
  EXPECT_EQ(op->fShownIndex, 1);
  const double second = Listed(op->ListingText(), "a");
  EXPECT_LT(second, first);  // 27 C below 0 C
  // A new run lists the member chosen before.
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->fShownIndex, 1);
  EXPECT_EQ(sweep->GetValue(), 2);
  EXPECT_DOUBLE_EQ(Listed(op->ListingText(), "a"), second);
}

TEST_F(Windows, FindAnalysisPrefersTheLastRunWindowOfTheProject) {
  TTranAnalysis* older = NewTran();
  TTranAnalysis* lastRun = NewTran();
  TTranAnalysis* newest = NewTran();
  older->fProjectId1 = lastRun->fProjectId1 = 7;
  newest->fProjectId1 = 8;
  lastRun->fLastRun = true;
  EXPECT_EQ(FindAnalysis(0, 7), lastRun);
  lastRun->fLastRun = false;
  EXPECT_EQ(FindAnalysis(0, 7), lastRun);  // the newest of the project
  EXPECT_EQ(FindAnalysis(older->GetAnalysisId(), 8), older);
  EXPECT_EQ(FindAnalysis(12345, 8), newest);  // unknown id: by project
  EXPECT_EQ(FindAnalysis(0, 99), newest);     // nothing matches: the newest
  // The Results pop-up's separator does nothing and the pop-up goes back to "New Graph".
  auto* results = older->FindItem<XGPopControl>(kItemResults);
  results->SetValue(3);
  older->Dispatch(kMsgPopValue, kItemResults, 3);
  EXPECT_EQ(results->GetValue(), 1);
  EXPECT_EQ(results->GetItemText(1), "New Graph");
  EXPECT_EQ(results->GetItemText(2), "View Data");
}

}  // namespace
}  // namespace awtest
