// The program and a stand-in for Sketchon+ over a real connection: the
// program connects to the peer when it opens, answers the requests that
// need no analysis window, refuses bad opens, and shows an alert it cannot
// mirror.
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "app/link/tcp_frame.h"
#include "platform/yaaf/gui/test_driver.h"
#include "tests/app/link/shell/link_shell_fixture.h"

TEST_F(LinkShellTest, PeerDrivesTheProgram) {
  SketchPeer peer;
  StartWithPeer(peer);
  ASSERT_TRUE(Pump([&] { return Logged("A Connection with Sketchon+ has been established using Local Host\n"); }));

  // Requests that need no analysis window, and their replies.
  struct Case {
    const char* id;
    int32_t sequence, word4, word5;
    std::vector<std::string> strings;
    bool keepsSequence;  // the reply carries the request's sequence number
    const char* replyId;
    int32_t replyWord5;
    std::vector<std::string> replyStrings;
  };
  const Case cases[] = {
      {"Echo", 5, 0, 0, {"ping"}, true, "Echo", 0, {"ping"}},
      {"Zzzz", 6, 0, 0, {}, true, "Erro", 0, {"Message ID not underStood"}},
      {"Pref", 0, static_cast<int32_t>(yaaf::FourCC("Gnd2")), 0, {}, false, "Pref", 0, {"gnd"}},
      {"NVal", 8, 0, 0, {}, false, "NVal", 1, {"No Matching Analysis found"}},
      {"Ggmt", 0, 0, 3, {}, false, "Ggmt", 3, {"Analysis not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PeerMessage request;
    request.id = c.id;
    request.sequence = c.sequence;
    request.word4 = c.word4;
    request.word5 = c.word5;
    request.strings = c.strings;
    std::optional<PeerMessage> r = Ask(peer, request, c.replyId);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->id, c.replyId);
    if (c.keepsSequence) {
      EXPECT_EQ(r->sequence, c.sequence);
    }
    EXPECT_EQ(r->word5, c.replyWord5);
    EXPECT_EQ(r->strings, c.replyStrings);
    // An echo comes back marked as the simulator's.
    if (std::string(c.id) == "Echo") {
      EXPECT_EQ(r->origin, 1);
    }
  }

  PeerMessage open;
  open.id = "Open";
  open.strings = {"/proc/self/status"};
  ASSERT_TRUE(peer.Send(open));
  EXPECT_TRUE(Pump([&] {
    return Logged("Sketchon+ asked to open \"/proc/self/status\": refused, not a circuit or analysis file\n");
  }));

  // The peer goes: one line, and the program listens for it again.
  peer.Close();
  EXPECT_TRUE(Pump([&] { return Logged("Sketchon+ has quit or an error occured\n"); }));
  ASSERT_TRUE(Pump([] { return GetLinkListenPort() != 0; }));
  SketchPeer again;
  ASSERT_TRUE(again.Connect(gOhmrixIPport));
  EXPECT_TRUE(Pump([&] { return Logged("A Connection with Sketchon+ has been established\n"); }));
  PeerMessage echo;
  echo.id = "Echo";
  const std::optional<PeerMessage> r = Ask(again, echo);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "Echo");
}

// With the idle timer all but stopped, messages the link thread queues are
// still handled, one per idle pass: the push wakes the first pass and each
// pass that leaves messages wakes the next.
TEST_F(LinkShellTest, InboundMessagesWakeTheIdlePassWithoutTheTimer) {
  MakeApp();
  fApp->SetIdleInterval(3600 * 1000);
  std::thread link([] {
    for (int i = 0; i < 3; ++i) {
      auto* m = new TCPMessage(yaaf::FourCC("Null"));
      if (!gTCPInQueue.Push(m)) delete m;
    }
  });
  link.join();
  EXPECT_TRUE(Pump([] { return gTCPInQueue.Count() == 0; }));
}

TEST_F(LinkShellTest, AlertThatCannotBeMirroredIsShownHere) {
  MakeApp();
  gLocalAlerts.store(false);
  ShowErrorAlert("No Circuit Error", "Load a Circuit file");
  gLocalAlerts.store(true);
  ASSERT_EQ(yaaf::XGTestDriver::AlertLog().size(), 1u);
}

TEST_F(LinkShellTest, NetlistQueryAsksThePeer) {
  EXPECT_FALSE(QueryNetlistChangedOverLink(0, 1, 2));
  EXPECT_TRUE(QueryNetlistChangedOverLink(1, 1, 2));
  EXPECT_FALSE(QueryNetlistChangedOverLink(2, 1, 2));  // no peer

  SketchPeer peer;
  StartWithPeer(peer);

  // The peer answers each 'Dirt' with the next answer of the list.
  std::vector<PeerMessage> asked;
  auto answer = [&](int32_t value) {
    return std::thread([&peer, &asked, value] {
      std::optional<PeerMessage> q = peer.Receive(5000);
      if (!q) return;
      asked.push_back(*q);
      PeerMessage a;
      a.id = "Dirt";
      a.word4 = value;
      (void)peer.Send(a);
    });
  };
  // The wait dialog runs its own loop here: the peer's answer reaches it
  // through the program's idle passes.
  yaaf::XGTestDriver::Enable(false);
  std::thread t = answer(1);
  EXPECT_TRUE(QueryNetlistChangedOverLink(2, 11, 22));
  t.join();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, "Dirt");
  EXPECT_EQ(asked[0].word3, 11);
  EXPECT_EQ(asked[0].word4, 22);
  EXPECT_TRUE(asked[0].strings.empty());

  // Answer 2: "Netlist is unknown to sketchon", mirrored to the peer while
  // a link command runs.
  gLocalAlerts.store(false);
  t = answer(2);
  EXPECT_FALSE(QueryNetlistChangedOverLink(2, 11, 22));
  t.join();
  gLocalAlerts.store(true);
  std::optional<PeerMessage> alert = peer.Receive(5000);
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->id, "Dlog");
  EXPECT_EQ(alert->strings, (std::vector<std::string>{"Error", "Netlist is unknown to sketchon", "", "OK"}));

  t = answer(0);
  EXPECT_FALSE(QueryNetlistChangedOverLink(2, 11, 22));
  t.join();

  // The peer goes while the program waits: the wait ends with "not changed".
  std::thread gone([&peer] {
    (void)peer.Receive(5000);
    peer.Close();
  });
  EXPECT_FALSE(QueryNetlistChangedOverLink(2, 11, 22));
  gone.join();
  yaaf::XGTestDriver::Enable(true);
}

TEST(LinkWindowMessages, AddAnalysisCarriesIdsAsBigEndianExtras) {
  TLinkMessageOut out;
  out.code = yaaf::FourCC("AddA");
  out.sequence = 44;
  out.word3 = 1;
  out.word4 = 0x12345678;
  out.word5 = 2;
  out.word6 = 3;
  out.strings = {"Transient", "v(out)"};
  out.extras = {0x12345678, 0x0A0B0C0D};
  std::unique_ptr<TCPMessage> m(MakeWindowLinkMessage(out));
  EXPECT_EQ(m->fSequence, 44);
  const std::string frame = EncodeTCPFrame(*m);
  const std::string payload = std::string("\x00\x04\x00\x02", 4) + std::string("\x00\x00\x00\x19", 4) +
                              "\x09Transient" + std::string("\x12\x34\x56\x78", 4) + "\x06v(out)" +
                              std::string("\x0A\x0B\x0C\x0D", 4);
  EXPECT_EQ(frame.substr(36, payload.size()), payload);
  EXPECT_EQ(frame.size(), 48u + 25u);

  // Without extras, and a new sequence number when none is given.
  TLinkMessageOut cmpl;
  cmpl.code = yaaf::FourCC("Cmpl");
  cmpl.strings = {"Completed"};
  const int32_t next = gTCPSequence.load();
  m.reset(MakeWindowLinkMessage(cmpl));
  EXPECT_GE(m->fSequence, next);
  EXPECT_EQ(m->fStrings.GetExtraBytes(), 0u);
}

TEST_F(LinkShellTest, ListensOnLoopbackUnlessTheSettingWidensIt) {
  for (const char* setting : {"", "0.0.0.0"}) {
    SCOPED_TRACE(setting);
    if (*setting) WriteSettings(std::string("TCPListenAddress=") + setting + "\n");
    MakeApp();
    gTCPHostID.clear();
    yaaf::XGTCPStream nobody;  // a port where no peer answers
    ASSERT_EQ(nobody.Listen(0, 1), 0);
    gIPport = nobody.GetLocalPort();
    nobody.Close();
    yaaf::XGTCPStream probe;
    ASSERT_EQ(probe.Listen(0, 1), 0);
    gOhmrixIPport = probe.GetLocalPort();
    probe.Close();
    ASSERT_EQ(fApp->Dispatch(yaaf::MsgCode("oapp")), 0);
    ASSERT_TRUE(Pump([] { return GetLinkListenPort() != 0; }, 10000));
    EXPECT_EQ(GetLinkListenAddress(), *setting ? setting : "127.0.0.1");
    StopLinkThread();
    DeleteApp();
  }
}

TEST_F(LinkShellTest, AnalysisWindowsAnswerThePeer) {
  SketchPeer peer;
  StartWithPeer(peer);

  ASSERT_EQ(fApp->DoNewAnalysis(701, nullptr), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* op = gAnalyses[0];

  // 'AllA': one 'AddA' per window with the request's sequence number, the
  // title and the analysis id as the string's extra word.
  PeerMessage all;
  all.id = "AllA";
  all.sequence = 71;
  std::optional<PeerMessage> r = Ask(peer, all, "AddA");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "AddA");
  EXPECT_EQ(r->sequence, 71);
  EXPECT_EQ(r->word4, op->GetAnalysisId());
  EXPECT_EQ(r->word5, 0);
  ASSERT_EQ(r->strings.size(), 1u);
  EXPECT_EQ(r->strings[0], op->GetTitle());
  const std::string& bytes = peer.LastFrameBytes();
  const std::string idBytes{static_cast<char>(op->GetAnalysisId() >> 24), static_cast<char>(op->GetAnalysisId() >> 16),
                            static_cast<char>(op->GetAnalysisId() >> 8), static_cast<char>(op->GetAnalysisId())};
  EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), idBytes);

  // 'Ggmt' for a window that has not run.
  PeerMessage ggmt;
  ggmt.id = "Ggmt";
  ggmt.word4 = op->GetAnalysisId();
  r = Ask(peer, ggmt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->strings, std::vector<std::string>{"Analysis not run yet"});

  // 'Snst' then 'Gnst' on the window's own list.
  PeerMessage snst;
  snst.id = "Snst";
  snst.word4 = op->GetAnalysisId();
  snst.strings = {"OUT", "2.5"};
  ASSERT_TRUE(peer.Send(snst));
  PeerMessage gnst;
  gnst.id = "Gnst";
  gnst.word4 = op->GetAnalysisId();
  r = Ask(peer, gnst);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->word4, op->GetAnalysisId());
  ASSERT_EQ(r->strings.size(), 2u);
  EXPECT_EQ(r->strings[0], "out");
  ASSERT_EQ(op->fRunLists.fConditions.entries.size(), 1u);
  EXPECT_EQ(op->fRunLists.fConditions.entries[0].value, 2.5);
}

TEST_F(LinkShellTest, OpenFromThePeerOpensTheCircuit) {
  const std::string circuit = fConfigDir + "/rc.cir";
  std::ofstream(circuit) << "rc\nr1 1 0 1k\n.op\n.end\n";
  SketchPeer peer;
  StartWithPeer(peer);
  ASSERT_EQ(gCircuitEditor, nullptr);
  PeerMessage open;
  open.id = "Open";
  open.strings = {circuit};
  ASSERT_TRUE(peer.Send(open));
  EXPECT_TRUE(Pump([] { return gCircuitEditor != nullptr; }));
}

TEST_F(LinkShellTest, NodeConditionsFromTheDialogAnswerGnstAndGnic) {
  SketchPeer peer;
  StartWithPeer(peer);
  ASSERT_EQ(fApp->DoNewAnalysis(701, nullptr), 0);
  TAnalysis* op = gAnalyses[0];
  op->FindView(kItemNetlist)->SetText("v1 in 0 1\nr1 in mid 1k\nr2 mid 0 1k\n");
  // in: an initial condition of 1.5 V; mid: a node set of 250 mV.
  using yaaf::XGDialogEvent;
  const uint32_t agph = yaaf::MsgCode("AGph");
  yaaf::XGTestDriver::QueueDialog({XGDialogEvent{agph, 0, 0, "in"}, XGDialogEvent{yaaf::kMsgKeyChange, 13, 0, "1.5"},
                                   XGDialogEvent{yaaf::kMsgClick, 14, 0, {}}, XGDialogEvent{agph, 0, 0, "mid"},
                                   XGDialogEvent{yaaf::kMsgKeyChange, 13, 0, "250m"},
                                   XGDialogEvent{yaaf::kMsgClick, 14, 0, {}}, XGDialogEvent{yaaf::kMsgClick, 100, 0, {}}});
  ASSERT_EQ(op->Dispatch(yaaf::kMsgMenu, 413), 0);
  ASSERT_EQ(op->fRunLists.fConditions.entries.size(), 2u);

  auto ask = [&](const char* id) {
    PeerMessage m;
    m.id = id;
    m.word4 = op->GetAnalysisId();
    return Ask(peer, m);
  };
  auto value = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
  std::optional<PeerMessage> r = ask("Gnic");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->strings.size(), 2u);
  EXPECT_EQ(r->strings[0], "in");
  EXPECT_DOUBLE_EQ(value(r->strings[1]), 1.5);
  r = ask("Gnst");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->strings.size(), 2u);
  EXPECT_EQ(r->strings[0], "mid");
  EXPECT_EQ(r->strings[1].substr(0, 4), "250m");  // millivolts, in engineering form
}
