// Sketchon+ (the test peer) runs analyses of the offscreen program over a
// real connection and reads their results: remote runs with their 'Cmpl'
// codes, pause and resume, Run All with the netlist's cards, value and
// parameter queries against closed forms, settings that live for the
// session only, the netlist question and mirrored alerts, and a link that
// survives damaged frames and a lost peer.
#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "analysis/windows/tran_analysis.h"
#include "platform/yaaf/fourcc.h"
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
  // The peer opens the circuit file (no window yet), then 'Remb' with word
  // 5 = 1 makes its cards' windows, each announced once, and runs them
  // all: true once there are `windows` windows, each run to completion.
  bool OpenAndRunEmbedded(SketchPeer& peer, const std::string& circuit, std::size_t windows) {
    PeerMessage open;
    open.id = "Open";
    open.strings = {circuit};
    if (!peer.Send(open) || !Pump([] { return gCircuitEditor != nullptr; })) return false;
    EXPECT_TRUE(gAnalyses.empty());
    if (!peer.Send(Request("Remb", 0, 1))) return false;
    return Pump([&] {
      if (gAnalyses.size() != windows) return false;
      for (TAnalysis* a : gAnalyses) {
        if (Completions(peer, a->GetAnalysisId()) != std::vector<int32_t>{11, 0}) return false;
      }
      return !RunningAnalysis();
    }, 60000);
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

  // The run's date: nine numbers, the year counted from 1900.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::optional<PeerMessage> date = Ask(peer, Request("Ggmt", id));
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(date->word5, 0);
  ASSERT_EQ(date->strings.size(), 9u);
  EXPECT_NEAR(std::stoi(date->strings[5]), local.tm_year, 1);
  EXPECT_EQ(std::stoi(date->strings[5]), w->fRunDate.tm_year);
  EXPECT_EQ(std::stoi(date->strings[7]), w->fRunDate.tm_yday);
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
  // Running with results past time t, as the peer reads them: a pause that
  // came at the first point would leave no progress to compare.
  auto runningPast = [&](double t) {
    if (!Pump(runningWithResults, 60000)) return false;
    for (int i = 0; i < 600; ++i) {
      if (Number(ValueOf(peer, id, "time")) > t) return true;
      (void)Pump([] { return false; }, 100);
    }
    return false;
  };

  ASSERT_TRUE(peer.Send(Request("RAna", id, 0x10)));
  ASSERT_EQ(AwaitCompletion(peer, id), 11);
  EXPECT_EQ(fApp->fRemoteRunMode, 0);  // for as long as the run goes
  ASSERT_TRUE(runningPast(0.0));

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
  ASSERT_TRUE(runningPast(pausedAt));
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

namespace {

// A divider with the netlist's own analyses: out = 1 V * 3k / (1k + 3k).
constexpr const char* kDivider =
    "divider\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 3k\nc1 out 0 1n\n.op\n.tran 10n 2u\n.end\n";

// Pairs of strings of a reply as name -> value.
std::vector<std::pair<std::string, std::string>> Pairs(const PeerMessage& m) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i + 1 < m.strings.size(); i += 2) out.emplace_back(m.strings[i], m.strings[i + 1]);
  return out;
}

// Every other kind of analysis card: each window is announced, runs on
// 'Remb' and again on its own 'RAna'.
TEST_F(RemoteRunTest, EveryAnalysisKindIsAnnouncedAndRunsOnRequest) {
  const std::string circuit = fConfigDir + "/kinds.cir";
  std::ofstream(circuit) << "kinds\nv1 in 0 dc 1 ac 1\nr1 in out 1k\nr2 out 0 3k\nc1 out 0 1n\n"
                            ".ac dec 10 1k 1Meg\n.dc v1 0 1 0.5\n.noise v(out) v1 dec 10 1k 1Meg\n"
                            ".pz in 0 out 0 vol pz\n.sens v(out,0)\n.end\n";
  SketchPeer peer;
  StartWithPeer(peer);
  ASSERT_TRUE(OpenAndRunEmbedded(peer, circuit, 5));
  const uint32_t kinds[] = {yaaf::FourCC("SPa1"), yaaf::FourCC("SPa2"), yaaf::FourCC("SPa4"), yaaf::FourCC("SPa7"),
                           yaaf::FourCC("SPa8")};
  int announced = 0;
  for (const PeerMessage& m : peer.History()) announced += m.id == "AddA";
  EXPECT_EQ(announced, 5);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gAnalyses[i]->GetKind(), kinds[i]) << i;
    EXPECT_EQ(gAnalyses[i]->GetState(), kStateCompleted) << i;
  }
  // The DC sweep's last point: out = 1 V x 3k / 4k.
  TAnalysis* dc = gAnalyses[1];
  ASSERT_TRUE(peer.Send(Request("RAna", dc->GetAnalysisId(), 0x10)));
  ASSERT_TRUE(Pump([&] { return Completions(peer, dc->GetAnalysisId()).size() == 4 && !RunningAnalysis(); }, 60000));
  EXPECT_EQ(Completions(peer, dc->GetAnalysisId()), (std::vector<int32_t>{11, 0, 11, 0}));
  EXPECT_NEAR(Number(ValueOf(peer, dc->GetAnalysisId(), "out")), 0.75, 1e-4);
}

TEST_F(RemoteRunTest, RunAllMakesTheCardWindowsAndQueriesReadTheCircuitThatRan) {
  const std::string circuit = fConfigDir + "/divider.cir";
  std::ofstream(circuit) << kDivider;
  SketchPeer peer;
  StartWithPeer(peer);
  ASSERT_TRUE(OpenAndRunEmbedded(peer, circuit, 2));
  TAnalysis* op = gAnalyses[0];
  TAnalysis* tran = gAnalyses[1];
  std::vector<PeerMessage> added;
  for (const PeerMessage& m : peer.History()) {
    if (m.id == "AddA") added.push_back(m);
  }
  ASSERT_EQ(added.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(added[i].word4, gAnalyses[i]->GetAnalysisId());
    EXPECT_EQ(added[i].word5, static_cast<int32_t>(i));
    EXPECT_EQ(added[i].strings, std::vector<std::string>{gAnalyses[i]->GetTitle()});
  }
  EXPECT_TRUE(tran->fLastRun);

  // 'Rall' with word 5 = 1 reloads and runs the windows there are: no new
  // window, no new announcement, one more run each.
  ASSERT_TRUE(peer.Send(Request("Rall", 0, 1)));
  ASSERT_TRUE(Pump([&] {
    return Completions(peer, op->GetAnalysisId()).size() == 4 && Completions(peer, tran->GetAnalysisId()).size() == 4 &&
           !RunningAnalysis();
  }, 60000));
  EXPECT_EQ(gAnalyses.size(), 2u);
  EXPECT_EQ(Completions(peer, tran->GetAnalysisId()), (std::vector<int32_t>{11, 0, 11, 0}));
  int announced = 0;
  for (const PeerMessage& m : peer.History()) announced += m.id == "AddA";
  EXPECT_EQ(announced, 2);

  // Values of the operating point.
  EXPECT_NEAR(Number(ValueOf(peer, op->GetAnalysisId(), "out")), 0.75, 1e-4);

  // 'DPar' on the analysis that ran last reads the circuit: R1's resistance.
  std::optional<PeerMessage> r =
      Ask(peer, Request("DPar", tran->GetAnalysisId(), 0, {"R1", "resistance", "bogus", ""}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "DPar");
  EXPECT_EQ(r->word4, tran->GetAnalysisId());
  EXPECT_EQ(r->word5, 0);
  ASSERT_EQ(r->strings.size(), 6u);
  EXPECT_EQ(r->strings[0], "R1");
  EXPECT_EQ(r->strings[1], "resistance");
  EXPECT_DOUBLE_EQ(Number(r->strings[2]), 1000.0);
  EXPECT_EQ(r->strings[3], "bogus");
  EXPECT_EQ(r->strings[4], "?");
  EXPECT_EQ(r->strings[5], "");
  // 'DPar' on the other window reads its results: the source's current,
  // -1 V / (1k + 3k) into its positive node.
  r = Ask(peer, Request("DPar", op->GetAnalysisId(), 0, {"v1", "i", ""}));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->strings.size(), 4u);
  EXPECT_EQ(r->strings[1], "i");
  EXPECT_NEAR(Number(r->strings[2]), -1.0 / 4000.0, 1e-8);
  EXPECT_EQ(r->strings[3], "");

  // 'Plst' lists every parameter of R2 from the circuit that ran last ...
  r = Ask(peer, Request("Plst", tran->GetAnalysisId(), 0, {"r2"}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->word5, 0);
  ASSERT_FALSE(r->strings.empty());
  EXPECT_EQ(r->strings[0], "r2");
  bool sawResistance = false;
  for (std::size_t i = 1; i + 1 < r->strings.size(); ++i) {
    if (r->strings[i] == "resistance") sawResistance = Number(r->strings[i + 1]) == 3000.0;
  }
  EXPECT_TRUE(sawResistance);
  // ... and refuses a window that did not run last, or a device the
  // circuit does not have.
  r = Ask(peer, Request("Plst", op->GetAnalysisId(), 0, {"r2"}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->word5, 1);
  EXPECT_EQ(r->strings, std::vector<std::string>{"Analysis must be the last one run to get all device pararmeters"});
  r = Ask(peer, Request("Plst", tran->GetAnalysisId(), 0, {"XYZ"}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->word5, 1);
  EXPECT_EQ(r->strings, (std::vector<std::string>{"XYZ", ": is not in symbol table."}));

  // Node conditions set by the peer read back by kind: a node set and an
  // initial condition (word 5 = 2) on the operating point window.
  ASSERT_TRUE(peer.Send(Request("Snst", op->GetAnalysisId(), 0, {"OUT", "0.5"})));
  ASSERT_TRUE(peer.Send(Request("Snst", op->GetAnalysisId(), 2, {"IN", "1.5m"})));
  r = Ask(peer, Request("Gnst", op->GetAnalysisId()));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(Pairs(*r).size(), 1u);
  EXPECT_EQ(Pairs(*r)[0].first, "out");
  EXPECT_DOUBLE_EQ(Number(Pairs(*r)[0].second), 0.5);
  r = Ask(peer, Request("Gnic", op->GetAnalysisId(), 0, {"IN"}));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(Pairs(*r).size(), 1u);
  EXPECT_EQ(Pairs(*r)[0].first, "IN");
  EXPECT_DOUBLE_EQ(Number(Pairs(*r)[0].second), 1.5e-3);
}

TEST_F(RemoteRunTest, SettingsThePeerSetsLiveForTheSessionOnly) {
  SketchPeer peer;
  StartWithPeer(peer);
  TTranAnalysis* w = NewTransient("v1 in 0 dc 1\nr1 in 0 1k\n", "100n", "10n", "");
  ASSERT_NE(w, nullptr);
  const int32_t id = w->GetAnalysisId();
  ASSERT_TRUE(peer.Send(Request("RAna", id, 0x10)));
  ASSERT_TRUE(Pump([&] { return Completions(peer, id).size() == 2; }, 60000));
  EXPECT_EQ(ValueOf(peer, id, "earth"), "?");

  // The key as a four-character code; "" is 0, every setting.
  auto code = [](const std::string& key) {
    uint32_t v = 0;
    for (char c : key) v = (v << 8) | static_cast<unsigned char>(c);
    return static_cast<int32_t>(v);
  };
  auto pref = [&](const char* key, int32_t set, std::vector<std::string> strings = {}) {
    PeerMessage m;
    m.id = "Pref";
    m.word4 = code(key);
    m.word5 = set;
    m.strings = std::move(strings);
    std::optional<PeerMessage> r = Ask(peer, m);
    EXPECT_TRUE(r.has_value());
    return r.value_or(PeerMessage{});
  };
  struct Case {
    const char* key;
    const char* before;
    const char* set;
    const char* after;  // cut to 15 characters, or read as a number
  };
  const Case cases[] = {
      {"Gnd2", "gnd", "earth", "earth"},
      {"Lcmt", "*#$@;", "%%%%%%%%%%%%%%%%%%%%", "%%%%%%%%%%%%%%%"},
      {"Case", "0", "1x", "1"},
      {"Qpos", "1", "-7", "-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PeerMessage r = pref(c.key, 0);
    EXPECT_EQ(r.id, "Pref");
    EXPECT_EQ(r.word4, code(c.key));
    EXPECT_EQ(r.word5, 0);
    EXPECT_EQ(r.strings, std::vector<std::string>{c.before});
    r = pref(c.key, 1, {c.set});
    EXPECT_EQ(r.word5, 0);
    EXPECT_TRUE(r.strings.empty());
    EXPECT_EQ(pref(c.key, 0).strings, std::vector<std::string>{c.after});
  }
  EXPECT_EQ(pref("Zzzz", 0).word5, 1);
  const PeerMessage all = pref("", 0);
  ASSERT_EQ(all.strings.size(), 26u);
  EXPECT_EQ(all.strings[18], "Gnd2");
  EXPECT_EQ(all.strings[19], "earth");
  EXPECT_EQ(all.strings[24], "Case");
  EXPECT_EQ(all.strings[25], "1");
  // The new ground name acts at once.
  EXPECT_EQ(ValueOf(peer, id, "earth"), "0.0");

  // Quit: the settings file keeps the values from before the peer's sets.
  w->ClearModified();
  EXPECT_EQ(fApp->Dispatch(yaaf::kMsgQuitApp), 0);
  DeleteApp();
  const auto values = ReadSettings();
  ASSERT_TRUE(values.count("GndName2"));
  EXPECT_EQ(values.at("GndName2"), "gnd");
  EXPECT_EQ(values.at("LineCom"), "*#$@;");
  EXPECT_EQ(values.at("CaseSensitive"), "0");
}

}  // namespace

namespace {

// The peer answers the program's questions as they come: 'Dirt' with the
// answer set, a mirrored caution ('Dlog' with Cancel) with its own.
struct PeerAnswers {
  std::atomic<int32_t> dirt{0};
  std::atomic<int32_t> caution{0};  // 1 Cancel, 0 OK
  SketchPeer::Answerer Answerer() {
    return [this](const PeerMessage& m) -> std::optional<PeerMessage> {
      PeerMessage a;
      a.id = m.id;
      if (m.id == "Dirt") {
        a.word4 = dirt.load();
        return a;
      }
      if (m.id == "Dlog" && m.word5 == 1) {
        a.word5 = caution.load();
        return a;
      }
      return std::nullopt;
    };
  }
};

int Count(const SketchPeer& peer, const std::function<bool(const PeerMessage&)>& match) {
  int n = 0;
  for (const PeerMessage& m : peer.History()) n += match(m);
  return n;
}

TEST_F(RemoteRunTest, ARemoteLoadAsksThePeerToSaveEachWindowByName) {
  const std::string circuit = fConfigDir + "/divider.cir";
  std::ofstream(circuit) << kDivider;
  SketchPeer peer;
  StartWithPeer(peer);
  std::string open = circuit;
  ASSERT_EQ(fApp->Dispatch(yaaf::kMsgOpenDoc, 0, 0, &open), 0);
  ASSERT_TRUE(peer.Send(Request("Remb", 0, 1)));
  ASSERT_TRUE(Pump([&] {
    if (gAnalyses.size() != 2) return false;
    for (TAnalysis* a : gAnalyses)
      if (Completions(peer, a->GetAnalysisId()).size() != 2) return false;
    return !RunningAnalysis();
  }, 60000));
  // Windows are told apart by their ids: a new window may take a closed
  // one's address.
  std::vector<int32_t> before;
  std::vector<std::string> titles;
  for (TAnalysis* a : gAnalyses) {
    ASSERT_TRUE(a->Doc()->IsDirty());  // its results are not saved
    before.push_back(a->GetAnalysisId());
    titles.push_back(a->GetTitle());
  }

  // Loaded again with its cards: the card windows close, each asking the
  // peer (newest first) whether to save it; the peer says Cancel, which
  // closes it unsaved. (The queued scripts stand for the peer's answers to
  // the mirrored alert.)
  for (int i = 0; i < 2; ++i) yaaf::XGTestDriver::QueueDialog({{yaaf::kEndScript, 0, 1, {}}});
  ASSERT_TRUE(peer.Send(Request("Remb", 0, 1)));
  auto asked = [&] { return Count(peer, [](const PeerMessage& m) { return m.id == "Dlog"; }); };
  ASSERT_TRUE(Pump([&] { return asked() == 2 && gAnalyses.size() == 2 && gAnalyses[0]->GetAnalysisId() != before[0] && !RunningAnalysis(); },
                   60000));
  std::vector<PeerMessage> dlogs;
  for (const PeerMessage& m : peer.History())
    if (m.id == "Dlog") dlogs.push_back(m);
  ASSERT_EQ(dlogs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(dlogs[i].word5, 1);
    EXPECT_EQ(dlogs[i].strings,
              (std::vector<std::string>{"Caution", "Save changes to \"" + titles[1 - i] + "\" before closing?",
                                        "OK saves it; Cancel closes it without saving.", "OK", "Cancel"}));
  }
  // Nothing was asked here.
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
  EXPECT_TRUE(gLocalAlerts.load());
}

TEST_F(RemoteRunTest, ARemoteLoadOverARunningAnalysisAsksThePeerToAbortIt) {
  const std::string circuit = fConfigDir + "/divider.cir";
  std::ofstream(circuit) << kDivider;
  SketchPeer peer;
  StartWithPeer(peer);
  std::string open = circuit;
  ASSERT_EQ(fApp->Dispatch(yaaf::kMsgOpenDoc, 0, 0, &open), 0);
  // A window of its own with a long run (a million steps).
  TTranAnalysis* w = NewTransient("vx ax 0 pulse(0 1 0 1n 1n 1 2)\nrx ax bx 1k\ncx bx 0 1n\n", "1m", "10u", "1n");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Run(), 0);
  ASSERT_EQ(RunningAnalysis(), w);
  // Stopped once it has results, the run reports "aborted" with them (6,
  // not 7): on a busy machine the load could otherwise come first.
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStateRunning && w->fHasResults; }, 60000));

  // The load asks whether to abort the run: the peer is asked, and says OK
  // (the queued script stands for its answer to the mirrored alert).
  yaaf::XGTestDriver::QueueDialog({{yaaf::kEndScript, 0, 0, {}}});
  ASSERT_TRUE(peer.Send(Request("Remb", 0, 1)));
  ASSERT_TRUE(Pump([&] { return gAnalyses.size() == 3; }, 60000));
  std::optional<PeerMessage> asked = AwaitId(peer, "Dlog", 10000);
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->word5, 1);
  EXPECT_EQ(asked->strings,
            (std::vector<std::string>{"Caution", "The Circuit has changed",
                                      "Loading a new circuit will abort the current analysis. Abort the running Analysis?",
                                      "OK", "Cancel"}));
  // The run was stopped (with its results so far) before the circuit was
  // loaded again; nothing was asked here.
  ASSERT_TRUE(Pump([&] { return Completions(peer, w->GetAnalysisId()).size() >= 2; }));
  EXPECT_EQ(Completions(peer, w->GetAnalysisId())[1], 6);
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
}

TEST_F(RemoteRunTest, ThePeerAnswersTheNetlistQuestionAndTheMirroredCaution) {
  // On disk out = 0.5 V; the editor holds an unsaved edit with out = 0.75 V.
  const std::string circuit = fConfigDir + "/half.cir";
  const std::string onDisk = "divider\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 1k\n.end\n";
  const std::string edited = "divider\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 3k\n.end\n";
  std::ofstream(circuit) << onDisk;
  SketchPeer peer;
  PeerAnswers answers;
  peer.SetAnswerer(answers.Answerer());
  StartWithPeer(peer);
  PeerMessage open;
  open.id = "Open";
  open.strings = {circuit};
  ASSERT_TRUE(peer.Send(open));
  ASSERT_TRUE(Pump([] { return gCircuitEditor != nullptr; }));
  ASSERT_EQ(fApp->DoNewAnalysis(701, nullptr), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* op = gAnalyses[0];
  const int32_t id = op->GetAnalysisId();
  // The wait dialog and the hidden caution run their own loops here.
  yaaf::XGTestDriver::Enable(false);

  const std::vector<std::string> caution = {
      "Caution", "Circuit Disk File Is Newer",
      "You have edited the circuit file, do you want to use newer one on the Disk?", "OK", "Cancel"};
  const std::vector<std::string> unknown = {"Error", "Netlist is unknown to sketchon", "", "OK"};
  struct Case {
    int32_t dirt;     // 0 not changed, 1 reload, 2 unknown to the peer
    int32_t answer;   // to the caution: 0 OK (take the disk's), 1 Cancel
    bool asked;       // the caution was mirrored
    bool unknownSent; // the error was mirrored
    double out;
  };
  const Case cases[] = {
      {0, 0, false, false, 0.75},
      {1, 1, true, false, 0.75},
      {2, 0, false, true, 0.75},
      {1, 0, true, false, 0.5},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Dirt " << c.dirt << " caution " << c.answer);
    gCircuitEditor->Doc()->Text() = yaaf::XGHandle(edited);
    gCircuitEditor->View()->RefreshText();
    gCircuitEditor->Doc()->SetDirty(true);
    (void)gCircuitEditor->Dispatch(kMsgCircuitTextChanged, 0, 0);
    answers.dirt = c.dirt;
    answers.caution = c.answer;
    const int dirtBefore = Count(peer, [](const PeerMessage& m) { return m.id == "Dirt"; });
    const int cautionBefore = Count(peer, [&](const PeerMessage& m) { return m.id == "Dlog" && m.strings == caution; });
    const int unknownBefore = Count(peer, [&](const PeerMessage& m) { return m.id == "Dlog" && m.strings == unknown; });

    // Remote-run mode 2: the program asks the peer before the run.
    ASSERT_TRUE(peer.Send(Request("RAna", id, 0x12)));
    ++run;
    ASSERT_TRUE(Pump([&] { return Completions(peer, id).size() == 2u * run && !RunningAnalysis(); }, 60000));
    EXPECT_EQ(Completions(peer, id).back(), 0);  // the run went on
    std::vector<PeerMessage> dirt;
    for (const PeerMessage& m : peer.History()) {
      if (m.id == "Dirt") dirt.push_back(m);
    }
    ASSERT_EQ(dirt.size(), dirtBefore + 1u);
    EXPECT_EQ(dirt.back().word3, op->fProjectId1);
    EXPECT_EQ(dirt.back().word4, op->fProjectId2);
    EXPECT_TRUE(dirt.back().strings.empty());
    EXPECT_EQ(Count(peer, [&](const PeerMessage& m) { return m.id == "Dlog" && m.strings == caution && m.word5 == 1; }),
              cautionBefore + c.asked);
    EXPECT_EQ(Count(peer, [&](const PeerMessage& m) { return m.id == "Dlog" && m.strings == unknown && m.word5 == 0; }),
              unknownBefore + c.unknownSent);
    EXPECT_EQ(gCircuitEditor->Doc()->IsDirty(), c.out != 0.5);
    EXPECT_NEAR(Number(ValueOf(peer, id, "out")), c.out, 1e-4);
  }
  // Nothing was shown here: every alert went to the peer.
  EXPECT_TRUE(gLocalAlerts.load());
  yaaf::XGTestDriver::Enable(true);
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
}

}  // namespace

namespace {

void PutBE16(std::string& frame, std::size_t at, uint16_t v) {
  frame[at] = static_cast<char>(v >> 8);
  frame[at + 1] = static_cast<char>(v & 0xFF);
}
void PutBE32(std::string& frame, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

TEST_F(RemoteRunTest, DamagedFramesAreDroppedAndALostPeerMayComeBack) {
  SketchPeer peer;
  StartWithPeer(peer);
  PeerMessage echo;
  echo.id = "Echo";
  echo.strings = {"ping"};
  const std::string good = PeerFrame(echo);  // payload head at byte 36

  std::string countTooHigh = good;
  PutBE16(countTooHigh, 38, 2);
  std::string blockTooLong = good.substr(0, 44) + good.substr(good.size() - 4);
  PutBE32(blockTooLong, 40, 0x40000);
  std::string tooManyExtras = good;
  PutBE16(tooManyExtras, 36, 17);
  std::string stringPastBlock = good;
  stringPastBlock[44] = static_cast<char>(200);
  struct Case {
    const std::string& bytes;
    const char* why;
  };
  const Case cases[] = {
      {countTooHigh, "string count does not match the block"},
      {blockTooLong, "block size out of range"},
      {tooManyExtras, "extra bytes per string out of range"},
      {stringPastBlock, "strings run past the block"},
  };
  int32_t sequence = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(peer.SendRaw(c.bytes));
    echo.sequence = ++sequence;
    // The next good frame is answered, and it is the only answer.
    std::optional<PeerMessage> r = Ask(peer, echo);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->id, "Echo");
    EXPECT_EQ(r->sequence, sequence);
    EXPECT_EQ(LogCount(std::string("Dropped a damaged frame from Sketchon+: ") + c.why + "\n"), 1);
  }
  EXPECT_EQ(peer.History().size(), std::size(cases));

  // The peer goes: one line, and the program listens again for it.
  const std::string gone = "Sketchon+ has quit or an error occured\n";
  peer.Disconnect();
  ASSERT_TRUE(Pump([&] { return Logged(gone) && GetLinkListenPort() != 0; }));
  SketchPeer again;
  ASSERT_TRUE(again.Connect(gOhmrixIPport));
  ASSERT_TRUE(Pump([&] { return Logged("A Connection with Sketchon+ has been established\n"); }));
  echo.sequence = 7;
  std::optional<PeerMessage> r = Ask(again, echo);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sequence, 7);
  EXPECT_EQ(LogCount(gone), 1);
}

}  // namespace

namespace {

TEST_F(RemoteRunTest, AWindowsRefusalOfARemoteRunGoesToThePeer) {
  SketchPeer peer;
  StartWithPeer(peer);
  struct Case {
    const char* netlist;
    const char* step;
    std::vector<std::string> dlog;
  };
  const Case cases[] = {
      {"", "10n", {"Error", "No Circuit Error", "Load a Circuit file in Ohmrix using \"Open\" from the File Menu.", "OK"}},
      {kRC, " ", {"Error", "Time range Incomplete", "Fill in Start and Stop Fields\n", "OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dlog[1]);
    TTranAnalysis* w = NewTransient(c.netlist, "1u", c.step, "");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(peer.Send(Request("RAna", w->GetAnalysisId(), 0x10)));
    std::optional<PeerMessage> alert = AwaitId(peer, "Dlog", 10000);
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->word5, 0);
    EXPECT_EQ(alert->strings, c.dlog);
    // Refused before it started: no 'Cmpl', nothing shown here.
    EXPECT_EQ(w->GetState(), kStateNotRun);
    EXPECT_TRUE(Completions(peer, w->GetAnalysisId()).empty());
    EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
    EXPECT_TRUE(gLocalAlerts.load());
  }
}

}  // namespace

namespace {

TEST_F(RemoteRunTest, AMirroredCautionShowsHereWhenThePeerGoes) {
  const std::string circuit = fConfigDir + "/half.cir";
  std::ofstream(circuit) << "divider\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 1k\n.end\n";
  SketchPeer peer;
  PeerAnswers answers;
  answers.dirt = 1;  // reload: the unsaved edit makes the program ask
  auto answerer = answers.Answerer();
  // The caution is left unanswered.
  peer.SetAnswerer([answerer](const PeerMessage& m) {
    return m.id == "Dlog" ? std::nullopt : answerer(m);
  });
  StartWithPeer(peer);
  std::string open = circuit;
  ASSERT_EQ(fApp->Dispatch(yaaf::kMsgOpenDoc, 0, 0, &open), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  ASSERT_EQ(fApp->DoNewAnalysis(701, nullptr), 0);
  const int32_t id = gAnalyses[0]->GetAnalysisId();
  gCircuitEditor->Doc()->Text() = yaaf::XGHandle(std::string("divider\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 3k\n.end\n"));
  gCircuitEditor->View()->RefreshText();
  gCircuitEditor->Doc()->SetDirty(true);
  (void)gCircuitEditor->Dispatch(kMsgCircuitTextChanged, 0, 0);
  yaaf::XGTestDriver::Enable(false);

  // While the program waits in the hidden caution, the peer goes; then the
  // user here answers OK, once the caution can be seen.
  std::atomic<bool> stop{false};
  auto until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !stop; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // Runs fn on the GUI thread (inside the program's modal loop) and waits.
  auto onGui = [&](std::function<void()> fn) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    yaaf::PostToGui([fn, ran] {
      fn();
      *ran = true;
    });
    return until([&] { return ran->load(); });
  };
  auto caution = [] {
    auto* d = dynamic_cast<yaaf::XGDialog*>(yaaf::GetModalTarget());
    return d && d->GetLayoutID() == kCautionLayout ? d : nullptr;
  };
  auto hiddenWhileMirrored = std::make_shared<std::atomic<bool>>(false);
  auto shownAndAnswered = std::make_shared<std::atomic<bool>>(false);
  std::thread user([&] {
    if (!until([&] { return Count(peer, [](const PeerMessage& m) { return m.id == "Dlog"; }) == 1; })) return;
    if (!onGui([=] { *hiddenWhileMirrored = caution() && !caution()->IsVisible(); })) return;
    peer.Disconnect();
    (void)until([&] {
      (void)onGui([=] {
        if (yaaf::XGDialog* d = caution(); d && d->IsVisible() && !*shownAndAnswered) {
          *shownAndAnswered = true;
          (void)d->Dispatch(yaaf::kMsgClick, 100);
        }
      });
      return shownAndAnswered->load();
    });
    // Still hidden: Cancel it, so that the test fails instead of hanging.
    if (!*shownAndAnswered) {
      (void)onGui([=] {
        if (yaaf::XGDialog* d = caution()) (void)d->Dispatch(yaaf::kMsgClick, 101);
      });
    }
  });
  ASSERT_TRUE(peer.Send(Request("RAna", id, 0x12)));
  const bool ran = Pump([&] { return gAnalyses[0]->GetState() == kStateCompleted && !RunningAnalysis(); }, 60000);
  stop = true;
  user.join();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(*hiddenWhileMirrored);
  EXPECT_TRUE(*shownAndAnswered);
  // OK took the file from the disk.
  EXPECT_FALSE(gCircuitEditor->Doc()->IsDirty());
  EXPECT_EQ(LogCount("Sketchon+ has quit or an error occured\n"), 1);
}

}  // namespace
