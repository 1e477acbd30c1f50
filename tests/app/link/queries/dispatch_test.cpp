// The request table: each inbound id with a dialog up or not, against a
// recording host; replies are taken from the outbound queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/link/queries/link_dispatch.h"
#include "app/link/tcp_link.h"

namespace {

// Feeds requests one at a time to HandleTCPMessage and checks what it asks of the application and
// what it answers. The two fakes do no work: they record the calls they get and return values that
// the tests set beforehand. Replies are taken from the global outbound queue, which is emptied
// before each test because other tests use it too. No thread or socket takes part, so each effect
// is there as soon as the call returns.
class FakeAnalysis : public LinkAnalysis {
 public:
  LinkAnalysisIds Ids() override { return {5, 900}; }
  NodeSetICList* Conditions() override { return &conditions; }
  RunDate LastRunDate() override { return date; }
  void LockResults() override { ++locks; }
  void UnlockResults() override { --locks; }
  DataPlot* Results() override {
    // Notes whether the lock was held at the moment of reading, which the counter alone could not
    // show afterwards. The null result makes the analysis look as if it had no data.
    lockedWhenRead = locks > 0;
    return nullptr;
  }
  bool RanLast() override { return false; }
  LoadedCircuit* Circuit() override { return nullptr; }
  bool IsPaused() override { return paused; }
  bool IsRunning() override { return running; }
  void SendMenu(int32_t command) override { menus.push_back(command); }

  NodeSetICList conditions;
  RunDate date;
  int locks = 0;
  bool lockedWhenRead = false;
  bool paused = false, running = false;
  std::vector<int32_t> menus;
};

class FakeHost : public LinkAppHost {
 public:
  bool IsDialogUp() override { return dialogUp; }
  int32_t SendToTarget(uint32_t code, int32_t value) override {
    // Kept as text, so code 'Dirt' with value 2 is recorded as "Dirt=2" and a whole sequence can
    // be compared at once.
    sent.push_back(yaaf::FourCCText(code) + "=" + std::to_string(value));
    return 0;
  }
  // Finds the one analysis under 900 or 0 and nothing under other ids, which is how tests ask for
  // a missing analysis.
  LinkAnalysis* FindAnalysis(int32_t id, int32_t) override { return id == 900 || id == 0 ? analysis : nullptr; }
  bool AnotherAnalysisRuns(LinkAnalysis*) override { return otherRuns; }
  void AnnounceAllAnalyses(int32_t seq) override { calls.push_back("announce " + std::to_string(seq)); }
  void OpenFile(const std::string& path) override { calls.push_back("open " + path); }
  void LoadCircuit(int32_t flag) override {
    // Records the alert mode at the time of the call, since the handler switches it back before it
    // returns.
    calls.push_back("load " + std::to_string(flag) + (localAlerts ? " local" : " mirrored"));
  }
  void RunAllAnalyses() override { calls.push_back(std::string("run all") + (localAlerts ? " local" : " mirrored")); }
  void SetRemoteRunMode(int32_t mode) override { remoteMode = mode; }
  void SetLocalAlerts(bool local) override { localAlerts = local; }
  void GraphRequest(const TCPMessage& m) override { calls.push_back("graph " + yaaf::FourCCText(m.fID)); }
  void Log(const std::string& line) override { log.push_back(line); }

  bool dialogUp = false;
  bool otherRuns = false;
  bool localAlerts = true;
  int32_t remoteMode = 2;
  LinkAnalysis* analysis = nullptr;
  std::vector<std::string> sent, calls, log;
};

// The array reference accepts only literals of four characters. Origin 2 makes the message look
// like the peer's. Tests pass the pointer to HandleTCPMessage and never delete it.
TCPMessage* Msg(const char (&id)[5], int32_t word4 = 0, int32_t word5 = 0, std::vector<std::string> strings = {}) {
  auto* m = new TCPMessage(yaaf::FourCC(id));
  m->fOrigin = 2;
  m->fWord4 = word4;
  m->fWord5 = word5;
  for (const std::string& s : strings) m->AddString(s);
  return m;
}

// Empties the queue in sending order, so replies line up with the requests that caused them and a
// second call finds only newer ones.
std::vector<std::unique_ptr<TCPMessage>> Replies() {
  std::vector<std::unique_ptr<TCPMessage>> out;
  while (TCPMessage* m = gTCPOutQueue.Pop()) out.emplace_back(m);
  return out;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTCPOutQueue.Clear();
    host.analysis = &analysis;
  }
  FakeHost host;
  FakeAnalysis analysis;
};

}  // namespace

TEST_F(DispatchTest, EchoNullAndUnknownIds) {
  TCPMessage* echo = Msg("Echo", 1, 2, {"hello"});
  // Taken before the call, because the message must not be touched once it has been handed over.
  const int32_t seq = echo->fSequence;
  HandleTCPMessage(echo, host);
  HandleTCPMessage(Msg("Null"), host);
  TCPMessage* zz = Msg("Zzzz", 4, 5);
  zz->fWord7 = 7;
  const int32_t zseq = zz->fSequence;
  HandleTCPMessage(zz, host);
  auto r = Replies();
  // Three requests but two replies: 'Null' gets no answer.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->fID, yaaf::FourCC("Echo"));
  EXPECT_EQ(r[0]->fOrigin, 1);
  EXPECT_EQ(r[0]->fSequence, seq);
  EXPECT_EQ(r[0]->fStrings.Get(0), "hello");
  EXPECT_EQ(r[1]->fID, yaaf::FourCC("Erro"));
  EXPECT_EQ(r[1]->fSequence, zseq);
  EXPECT_EQ(r[1]->fWord4, 4);
  EXPECT_EQ(r[1]->fWord7, 7);
  EXPECT_EQ(r[1]->fStrings.Get(0), "Message ID not underStood");
}

TEST_F(DispatchTest, DialogAnswersOnlyReachAnOpenDialog) {
  HandleTCPMessage(Msg("Dirt", 1), host);
  HandleTCPMessage(Msg("Dlog", 0, 1), host);
  // With no dialog up, both requests vanish without a trace.
  EXPECT_TRUE(host.sent.empty());
  host.dialogUp = true;
  HandleTCPMessage(Msg("Dirt", 2), host);
  HandleTCPMessage(Msg("Dism", 0, 1), host);
  HandleTCPMessage(Msg("Dlog", 0, 0), host);
  HandleTCPMessage(Msg("Clos", 3), host);
  // 'Dirt' and 'Clos' pass on word 4 under their own code. 'Dism' and 'Dlog' both arrive as 'SDlg'
  // with word 5, which gives 1 and then 0.
  EXPECT_EQ(host.sent, (std::vector<std::string>{"Dirt=2", "SDlg=1", "SDlg=0", "Clos=3"}));
  EXPECT_TRUE(Replies().empty());
}

TEST_F(DispatchTest, RunsAreIgnoredWhileADialogIsUp) {
  host.dialogUp = true;
  HandleTCPMessage(Msg("RAna", 900, 1), host);
  HandleTCPMessage(Msg("Rall", 0, 1), host);
  HandleTCPMessage(Msg("Open", 0, 0, {"/etc/hostname"}), host);
  // Neither the runs nor the open request reached the analysis or the host.
  EXPECT_TRUE(analysis.menus.empty());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(DispatchTest, RemoteRuns) {
  // A plain run: mode from the low nibble, alerts mirrored during the run.
  HandleTCPMessage(Msg("RAna", 900, 0x01), host);
  EXPECT_EQ(host.remoteMode, 1);
  EXPECT_EQ(analysis.menus, std::vector<int32_t>{402});
  // Local alerts are back on once the handler returns.
  EXPECT_TRUE(host.localAlerts);

  // On a paused (or the running) analysis: resume (pause).
  analysis.menus.clear();
  analysis.paused = true;
  HandleTCPMessage(Msg("RAna", 900, 0x01), host);
  // 403 resumes the paused analysis, where 402 would start it afresh.
  EXPECT_EQ(analysis.menus, std::vector<int32_t>{403});

  // 0x12: mode 2 and a run from the start even when paused.
  analysis.menus.clear();
  HandleTCPMessage(Msg("RAna", 900, 0x12), host);
  // 0x12 splits into low nibble 2, the mode, and high nibble 1, which asks for a start from the
  // beginning, so 402 is sent although the analysis is still paused.
  EXPECT_EQ(host.remoteMode, 2);
  EXPECT_EQ(analysis.menus, std::vector<int32_t>{402});

  // Another analysis runs: this one is sent 402 once to stop it, then runs.
  analysis.menus.clear();
  analysis.paused = false;
  host.otherRuns = true;
  HandleTCPMessage(Msg("RAna", 900, 0), host);
  EXPECT_EQ(analysis.menus, (std::vector<int32_t>{402, 402}));

  // No analysis found: nothing.
  analysis.menus.clear();
  HandleTCPMessage(Msg("RAna", 12345, 0), host);
  EXPECT_TRUE(analysis.menus.empty());

  // Run all, with and without loading the circuit first.
  HandleTCPMessage(Msg("Rall", 0, 0), host);
  HandleTCPMessage(Msg("Remb", 0, 1), host);
  HandleTCPMessage(Msg("Rall", 0, 1), host);
  // 'Rall' with word 5 at 0 runs without loading. 'Remb' loads with flag 1 and 'Rall' with word 5
  // at 1 loads with flag 0, each before its run. Every call is made while alerts are mirrored.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"run all mirrored", "load 1 mirrored", "run all mirrored",
                                                  "load 0 mirrored", "run all mirrored"}));
  // The last 'Rall' had 1 in word 5, so that word decides about loading there and is not taken as
  // the run mode.
  EXPECT_EQ(host.remoteMode, 0);
  EXPECT_TRUE(host.localAlerts);
}

TEST_F(DispatchTest, AnnouncesOpensAndRefusesOpens) {
  TCPMessage* all = Msg("AllA");
  const int32_t seq = all->fSequence;
  HandleTCPMessage(all, host);
  HandleTCPMessage(Msg("Open", 0, 0, {"/dev/null.cir"}), host);
  HandleTCPMessage(Msg("Open", 0, 0, {}), host);
  // The announcement is the only call: both open requests were refused before they reached
  // OpenFile, each with its own log line.
  EXPECT_EQ(host.calls, std::vector<std::string>{"announce " + std::to_string(seq)});
  ASSERT_EQ(host.log.size(), 2u);
  EXPECT_EQ(host.log[0], "Sketchon+ asked to open \"/dev/null.cir\": refused, no such file\n");
  EXPECT_EQ(host.log[1], "Sketchon+ asked to open \"\": refused, the request must name one file\n");
}

TEST_F(DispatchTest, QueriesReplyAndSnstDoesNot) {
  analysis.date.year = 126;
  HandleTCPMessage(Msg("Snst", 900, 0, {"out", "2"}), host);
  HandleTCPMessage(Msg("Gnst", 900), host);
  HandleTCPMessage(Msg("Ggmt", 900), host);
  HandleTCPMessage(Msg("NVal", 900), host);
  HandleTCPMessage(Msg("Gnic", 12345), host);
  HandleTCPMessage(Msg("Pref", static_cast<int32_t>(yaaf::FourCC("Gnd1"))), host);
  auto r = Replies();
  // Six requests but five replies, because 'Snst' is not answered. Its effect shows in the first
  // reply, where 'Gnst' returns the node "out" it has just set.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]->fID, yaaf::FourCC("Gnst"));
  EXPECT_EQ(r[0]->fWord4, 900);
  EXPECT_EQ(r[0]->fStrings.Get(0), "out");
  EXPECT_EQ(r[1]->fID, yaaf::FourCC("Ggmt"));
  EXPECT_EQ(r[1]->fStrings.Get(5), "126");
  EXPECT_EQ(r[2]->fStrings.Get(0), "Analysis Not run or Aborted with no data");
  // The results were read under the lock, and the counter back at 0 shows that it was released
  // even though there was no data.
  EXPECT_TRUE(analysis.lockedWhenRead);
  EXPECT_EQ(analysis.locks, 0);
  EXPECT_EQ(r[3]->fStrings.Get(0), "No Matching Analysis found");
  // 'Pref' names the setting by a four-character code carried as a number in word 4, and the value
  // comes back as text.
  EXPECT_EQ(r[4]->fStrings.Get(0), "0");
}
