// Bad input in the analysis windows: a field that must hold a number, a
// count, or the name of a node or source of the circuit is refused by name
// when Run is pressed, before anything runs, and nothing changes.
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/dc_analysis.h"
#include "analysis/windows/noise_analysis.h"
#include "analysis/windows/pz_analysis.h"
#include "analysis/windows/sens_analysis.h"
#include "analysis_fixture.h"

namespace awtest {
namespace {

using namespace yaaf;

constexpr const char* kRC = "v1 in 0 dc 1 ac 1\nr1 in out 1k\nc1 out 0 1u\n";

struct BadInput {
  const char* what;
  int32_t kind;                           // kNew... command of the window
  std::function<void(TAnalysis*)> spoil;  // puts the bad text in (the rest is sound)
  const char* message;                    // the alert's message
  const char* named;                      // what its explanation must name
};

void Set(TAnalysis* w, int32_t item, const std::string& text) {
  if (XGView* v = w->FindView(item)) v->SetText(text);
}

// Sound settings of each kind on the RC circuit, so that only the spoiled
// field is at fault.
void MakeSound(TAnalysis* w, int32_t kind) {
  Set(w, kItemNetlist, kRC);
  if (auto* dc = dynamic_cast<TDcAnalysis*>(w)) Set(dc, TDcAnalysis::kSource1Field, "v1");
  if (auto* n = dynamic_cast<TNoiseAnalysis*>(w)) {
    n->fNoiseNodes.output = "out";
    n->fNoiseNodes.source = "v1";
  }
  if (auto* p = dynamic_cast<TPZAnalysis*>(w)) p->fNodes = {"in", "0", "out", "0"};
  if (auto* s = dynamic_cast<TSensAnalysis*>(w)) {
    s->fSensNodes.output = "out";
    if (kind == kNewSensitivity) s->FindView(TSensAnalysis::kAcBox)->SetValue(1);
  }
}

TEST_F(Windows, BadInputIsRefusedByNameBeforeTheRun) {
  const BadInput cases[] = {
      // Numbers and counts.
      {"AC points below one", kNewAC, [](TAnalysis* w) { Set(w, TAcAnalysis::kPointsField, "-5"); },
       "\"-5\" is not a Valid Number", "# of Points"},
      {"AC points not whole", kNewAC, [](TAnalysis* w) { Set(w, TAcAnalysis::kPointsField, "2.5"); },
       "\"2.5\" is not a Valid Number", "# of Points"},
      {"AC start", kNewAC, [](TAnalysis* w) { Set(w, TAcAnalysis::kStartField, "abc"); },
       "\"abc\" is not a Valid Number", "Start"},
      {"AC stop", kNewAC, [](TAnalysis* w) { Set(w, TAcAnalysis::kStopField, "k1"); }, "\"k1\" is not a Valid Number",
       "Stop"},
      {"noise points", kNewNoise, [](TAnalysis* w) { Set(w, TNoiseAnalysis::kPointsField, "0"); },
       "\"0\" is not a Valid Number", "# of Points"},
      {"noise interval", kNewNoise, [](TAnalysis* w) { static_cast<TNoiseAnalysis*>(w)->fNoiseNodes.interval = "ab"; },
       "\"ab\" is not a Valid Number", "Output Interval"},
      {"sensitivity points", kNewSensitivity, [](TAnalysis* w) { Set(w, TSensAnalysis::kPointsField, "ten"); },
       "\"ten\" is not a Valid Number", "# of Points"},
      {"transient stop", kNewTransient, [](TAnalysis* w) { Set(w, TTranAnalysis::kStopField, "1ms?"); },
       nullptr, nullptr},  // a number followed by other text stands, as typed anywhere
      {"transient step", kNewTransient, [](TAnalysis* w) { Set(w, TTranAnalysis::kStepField, "fast"); },
       "\"fast\" is not a Valid Number", "Step"},
      {"transient max step", kNewTransient, [](TAnalysis* w) { Set(w, TTranAnalysis::kMaxStepField, "?"); },
       "\"?\" is not a Valid Number", "Max Step"},
      {"DC start", kNewDC, [](TAnalysis* w) { Set(w, TDcAnalysis::kStart1Field, "a"); }, "\"a\" is not a Valid Number",
       "Start 1"},
      {"DC step of source 2", kNewDC,
       [](TAnalysis* w) {
         Set(w, TDcAnalysis::kSource2Field, "v1");
         Set(w, TDcAnalysis::kStart2Field, "0");
         Set(w, TDcAnalysis::kStop2Field, "1");
         Set(w, TDcAnalysis::kStep2Field, "x");
       },
       "\"x\" is not a Valid Number", "Step 2"},
      // Names the circuit does not have.
      {"DC source", kNewDC, [](TAnalysis* w) { Set(w, TDcAnalysis::kSource1Field, "vxx"); },
       "\"vxx\" is not in the circuit", "Source 1"},
      {"DC source 2", kNewDC,
       [](TAnalysis* w) {
         Set(w, TDcAnalysis::kSource2Field, "r1");  // a device, not a source
         Set(w, TDcAnalysis::kStart2Field, "0");
         Set(w, TDcAnalysis::kStop2Field, "1");
         Set(w, TDcAnalysis::kStep2Field, "1");
       },
       "\"r1\" is not in the circuit", "Source 2"},
      {"noise output node", kNewNoise, [](TAnalysis* w) { static_cast<TNoiseAnalysis*>(w)->fNoiseNodes.output = "nx"; },
       "\"nx\" is not in the circuit", "output node"},
      {"noise input source", kNewNoise, [](TAnalysis* w) { static_cast<TNoiseAnalysis*>(w)->fNoiseNodes.source = "vq"; },
       "\"vq\" is not in the circuit", "input source"},
      {"pole-zero node", kNewPoleZero, [](TAnalysis* w) { static_cast<TPZAnalysis*>(w)->fNodes[2] = "o2"; },
       "\"o2\" is not in the circuit", "output nodes"},
      {"sensitivity node", kNewSensitivity,
       [](TAnalysis* w) { static_cast<TSensAnalysis*>(w)->fSensNodes.reference = "gnd2"; },
       "\"gnd2\" is not in the circuit", "reference node"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    TAnalysis* w = nullptr;
    ASSERT_EQ(NewAnalysisWindow(c.kind, nullptr, nullptr, &w), 0);
    MakeSound(w, c.kind);
    c.spoil(w);
    const bool modified = w->IsModified();
    const size_t alerts = XGTestDriver::AlertLog().size();
    OutputLog::Get().Clear();
    if (!c.message) {
      // Sound after all: it runs.
      EXPECT_TRUE(RunToEnd(w));
      EXPECT_EQ(XGTestDriver::AlertLog().size(), alerts);
      continue;
    }
    XGTestDriver::QueueAlertAnswer(1);
    EXPECT_EQ(w->Run(), 1);
    ASSERT_EQ(XGTestDriver::AlertLog().size(), alerts + 1);
    const XGAlertRecord& alert = XGTestDriver::AlertLog().back();
    EXPECT_EQ(alert.message, c.message);
    EXPECT_NE(alert.explanation.find(c.named), std::string::npos) << alert.explanation;
    // Nothing ran and nothing changed.
    EXPECT_EQ(w->GetState(), kStateNotRun);
    EXPECT_FALSE(w->HasRunThread());
    w->LockResults();
    EXPECT_EQ(w->GetResults(), nullptr);
    w->UnlockResults();
    EXPECT_EQ(w->IsModified(), modified);
    EXPECT_EQ(OutputLog::Get().Text().find("Fatal error"), std::string::npos);
  }
}

// A window read from its file whose extra lines hold only a ".step" card,
// run with no circuit open, says which circuit it needs instead of building
// a circuit of nothing.
TEST_F(Windows, AReopenedStepWindowWithoutItsCircuitSaysWhichItNeeds) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("ohmrix_step_" + std::to_string(::getpid()) + ".spi");
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  Set(w, kItemNetlist, ".STEP LIN TEMP 0 50 25\n");
  Set(w, kItemCircuit, "RC low-pass filter");
  XGTestDriver::QueueChooserPaths({file.string()});
  ASSERT_TRUE(w->Doc()->SaveAs());
  w->Close();
  ASSERT_TRUE(gAnalyses.empty());
  ASSERT_NE(OpenAnalysisFile(file.string()), nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* again = gAnalyses[0];
  OutputLog::Get().Clear();
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(again->Run(), 1);
  ASSERT_FALSE(XGTestDriver::AlertLog().empty());
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "This analysis needs the circuit it was made with.");
  EXPECT_EQ(XGTestDriver::AlertLog().back().explanation, "Open the circuit \"RC low-pass filter\", then run again.");
  EXPECT_EQ(again->GetState(), kStateNotRun);
  EXPECT_EQ(OutputLog::Get().Text().find("No useful lines"), std::string::npos);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace awtest
