// Sketchon+ (the test peer) runs analyses of the offscreen program over a
// real connection and reads their results: remote runs with their 'Cmpl'
// codes, pause and resume, Run All with the netlist's cards, value and
// parameter queries against closed forms, settings that live for the
// session only, the netlist question and mirrored alerts, and a link that
// survives damaged frames and a lost peer.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/windows/tran_analysis.h"
#include "input/numbers.h"
#include "tests/app/link/shell/link_shell_fixture.h"

namespace {

// A number as the program prints it ("632.1mV", "1k"), NaN when unreadable.
double Number(const std::string& text) {
  const char* cursor = text.c_str();
  UnitsCode units{};
  const double* v = parse_number_with_units(&cursor, &units);
  return v ? *v : NAN;
}

PeerMessage Request(const std::string& id, int32_t analysisId, int32_t word5 = 0,
                    std::vector<std::string> strings = {}) {
  PeerMessage m;
  m.id = id;
  m.word4 = analysisId;
  m.word5 = word5;
  m.strings = std::move(strings);
  return m;
}

// The 'Cmpl' codes the peer got for one analysis, in order.
std::vector<int32_t> Completions(const SketchPeer& peer, int32_t analysisId) {
  std::vector<int32_t> codes;
  for (const PeerMessage& m : peer.History()) {
    if (m.id == "Cmpl" && m.word4 == analysisId) codes.push_back(m.word5);
  }
  return codes;
}

class RemoteRunTest : public LinkShellTest {
 protected:
  // A transient window whose own netlist lines hold the circuit.
  TTranAnalysis* NewTransient(const std::string& netlist, const std::string& stop, const std::string& step,
                              const std::string& maxStep) {
    const std::size_t before = gAnalyses.size();
    EXPECT_EQ(fApp->DoNewAnalysis(702, nullptr), 0);
    if (gAnalyses.size() != before + 1) return nullptr;
    auto* w = dynamic_cast<TTranAnalysis*>(gAnalyses.back());
    if (!w) return nullptr;
    w->FindView(kItemNetlist)->SetText(netlist);
    w->FindView(TTranAnalysis::kStopField)->SetText(stop);
    w->FindView(TTranAnalysis::kStepField)->SetText(step);
    w->FindView(TTranAnalysis::kMaxStepField)->SetText(maxStep);
    return w;
  }
  // Waits for the peer's next 'Cmpl' of the analysis; its code, or -1.
  int32_t AwaitCompletion(SketchPeer& peer, int32_t analysisId) {
    std::optional<PeerMessage> m =
        Await(peer, [&](const PeerMessage& p) { return p.id == "Cmpl" && p.word4 == analysisId; });
    return m ? m->word5 : -1;
  }
  // The one value 'NVal' gives for name, as text ("" when no answer).
  std::string ValueOf(SketchPeer& peer, int32_t analysisId, const std::string& name) {
    std::optional<PeerMessage> r = Ask(peer, Request("NVal", analysisId, 0, {name}));
    if (!r || r->id != "NVal" || r->word5 != 0 || r->strings.size() != 2 || r->strings[0] != name) {
      ADD_FAILURE() << "no value for " << name;
      return {};
    }
    return r->strings[1];
  }
};

// An RC low pass driven by a 1 V step at t = 0 (rise 1 ns): RC = 1 us.
constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n";

TEST_F(RemoteRunTest, RunAnalysisCompletesAndItsValuesFollowTheClosedForm) {
  SketchPeer peer;
  StartWithPeer(peer);
  TTranAnalysis* w = NewTransient(kRC, "1.5u", "10n", "10n");
  ASSERT_NE(w, nullptr);
  const int32_t id = w->GetAnalysisId();

  // A fresh run in remote-run mode 0: running without results (11), then
  // completed (0) with no text.
  ASSERT_TRUE(peer.Send(Request("RAna", id, 0x10)));
  ASSERT_EQ(AwaitCompletion(peer, id), 11);
  std::optional<PeerMessage> done = Await(peer, [&](const PeerMessage& m) { return m.id == "Cmpl" && m.word4 == id; });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->word5, 0);
  EXPECT_EQ(done->word3, w->fProjectId1);
  EXPECT_TRUE(done->strings.empty());
  EXPECT_EQ(w->GetState(), kStateCompleted);
  // The end of a run sets the mode back to asking the peer.
  EXPECT_EQ(fApp->fRemoteRunMode, 2);

  // The last values: v(out) = 1 - exp(-(t - 0.5 ns)/RC) at t = 1.5 us (the
  // ramp's midpoint as the step time), printed with four digits.
  const double t = 1.5e-6, rc = 1e-6;
  EXPECT_NEAR(Number(ValueOf(peer, id, "out")), 1.0 - std::exp(-(t - 0.5e-9) / rc), 2e-3);
  EXPECT_NEAR(Number(ValueOf(peer, id, "time")), t, 1e-9);
  EXPECT_NEAR(Number(ValueOf(peer, id, "in")), 1.0, 1e-9);
  // A ground name with no vector is 0; an unknown name is not available.
  EXPECT_EQ(ValueOf(peer, id, "0"), "0.0");
  EXPECT_EQ(ValueOf(peer, id, "nowhere"), "?");
}

TEST_F(RemoteRunTest, RunAnalysisPausesResumesAndRestartsFromTheStart) {
  SketchPeer peer;
  StartWithPeer(peer);
  // A million steps: long enough that every request reaches it running.
  TTranAnalysis* w = NewTransient(kRC, "1m", "1n", "1n");
  ASSERT_NE(w, nullptr);
  const int32_t id = w->GetAnalysisId();
  auto runningWithResults = [&] {
    return w->GetState() == kStateRunning && w->fHasResults;
  };

  ASSERT_TRUE(peer.Send(Request("RAna", id, 0x10)));
  ASSERT_EQ(AwaitCompletion(peer, id), 11);
  EXPECT_EQ(fApp->fRemoteRunMode, 0);  // for as long as the run goes
  ASSERT_TRUE(Pump(runningWithResults, 60000));

  // Word 5 = 1 on the running analysis pauses it ...
  ASSERT_TRUE(peer.Send(Request("RAna", id, 1)));
  std::optional<PeerMessage> paused =
      Await(peer, [&](const PeerMessage& m) { return m.id == "Cmpl" && m.word4 == id; });
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->word5, 2);
  EXPECT_EQ(paused->strings, std::vector<std::string>{"Analysis Paused by user."});
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(w->GetState(), kStatePaused);
  const double pausedAt = Number(ValueOf(peer, id, "time"));
  EXPECT_GT(pausedAt, 0.0);

  // ... and resumes the paused one where it stopped (running with results: 10).
  ASSERT_TRUE(peer.Send(Request("RAna", id, 1)));
  ASSERT_EQ(AwaitCompletion(peer, id), 10);
  ASSERT_TRUE(Pump(runningWithResults));
  ASSERT_TRUE(peer.Send(Request("RAna", id, 1)));
  ASSERT_EQ(AwaitCompletion(peer, id), 2);
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStatePaused && !w->HasRunThread(); }));
  const double resumedTo = Number(ValueOf(peer, id, "time"));
  EXPECT_GT(resumedTo, pausedAt);

  // Word 5 = 0x12: remote-run mode 2 and a fresh run from the start, paused
  // or not: running without results again (11), not resumed (10).
  ASSERT_TRUE(peer.Send(Request("RAna", id, 0x12)));
  ASSERT_EQ(AwaitCompletion(peer, id), 11);
  EXPECT_NE(w->GetState(), kStatePaused);
  ASSERT_TRUE(Pump(runningWithResults));
  ASSERT_TRUE(peer.Send(Request("RAna", id, 1)));
  ASSERT_EQ(AwaitCompletion(peer, id), 2);
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(Completions(peer, id), (std::vector<int32_t>{11, 2, 10, 2, 11, 2}));
}

}  // namespace
