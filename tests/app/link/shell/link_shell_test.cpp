// The program and a stand-in for Sketchon+ over a real connection: the
// program connects to the peer when it opens, answers the requests that
// need no analysis window, refuses bad opens, and shows an alert it cannot
// mirror.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/link/shell/link_shell.h"
#include "app/link/tcp_link.h"
#include "app/shell/alerts.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/peer/sketch_peer.h"

namespace {

class LinkShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallLink();
    SetLinkLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> l(fLock);
      fLog.push_back(line);
    });
  }
  void TearDown() override {
    StopLinkThread();
    SetLinkLogSink(nullptr);
    ShellTest::TearDown();
  }
  bool Logged(const std::string& line) {
    std::lock_guard<std::mutex> l(fLock);
    for (const std::string& s : fLog) {
      if (s == line) return true;
    }
    return false;
  }
  // Sends the request and pumps the program until the peer has a reply.
  std::optional<PeerMessage> Ask(SketchPeer& peer, const PeerMessage& request) {
    EXPECT_TRUE(peer.Send(request));
    // The program handles the request on an idle pass; the reply comes back
    // through the writer thread.
    for (int i = 0; i < 100; ++i) {
      Pump([] { return false; }, 20);
      if (std::optional<PeerMessage> reply = peer.Receive(50)) return reply;
    }
    return std::nullopt;
  }

  std::mutex fLock;
  std::vector<std::string> fLog;
};

}  // namespace

TEST_F(LinkShellTest, PeerDrivesTheProgram) {
  SketchPeer peer;
  const uint16_t port = peer.Listen();
  ASSERT_NE(port, 0);
  MakeApp();
  gTCPHostID.clear();
  gIPport = port;
  {
    yaaf::XGTCPStream probe;  // a free port to listen on after the peer has gone
    ASSERT_EQ(probe.Listen(0, 1), 0);
    gOhmrixIPport = probe.GetLocalPort();
  }
  ASSERT_EQ(fApp->Dispatch(yaaf::MsgCode("oapp")), 0);
  ASSERT_TRUE(peer.Accept(5000));
  ASSERT_TRUE(Pump([&] { return Logged("A Connection with Sketchon+ has been established using Local Host\n"); }));

  PeerMessage echo;
  echo.id = "Echo";
  echo.sequence = 5;
  echo.strings = {"ping"};
  std::optional<PeerMessage> r = Ask(peer, echo);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "Echo");
  EXPECT_EQ(r->origin, 1);
  EXPECT_EQ(r->sequence, 5);
  EXPECT_EQ(r->strings, std::vector<std::string>{"ping"});

  PeerMessage unknown;
  unknown.id = "Zzzz";
  unknown.sequence = 6;
  r = Ask(peer, unknown);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "Erro");
  EXPECT_EQ(r->sequence, 6);
  EXPECT_EQ(r->strings, std::vector<std::string>{"Message ID not underStood"});

  PeerMessage pref;
  pref.id = "Pref";
  pref.word4 = static_cast<int32_t>(yaaf::FourCC("Gnd2"));
  r = Ask(peer, pref);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "Pref");
  EXPECT_EQ(r->word5, 0);
  EXPECT_EQ(r->strings, std::vector<std::string>{"gnd"});

  PeerMessage nval;
  nval.id = "NVal";
  nval.sequence = 8;
  r = Ask(peer, nval);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->word5, 1);
  EXPECT_EQ(r->strings, std::vector<std::string>{"No Matching Analysis found"});

  PeerMessage ggmt;
  ggmt.id = "Ggmt";
  ggmt.word5 = 3;
  r = Ask(peer, ggmt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->word5, 3);
  EXPECT_EQ(r->strings, std::vector<std::string>{"Analysis not found"});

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
  r = Ask(again, echo);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "Echo");
}

TEST_F(LinkShellTest, AlertThatCannotBeMirroredIsShownHere) {
  MakeApp();
  gLocalAlerts.store(false);
  ShowErrorAlert("No Circuit Error", "Load a Circuit file");
  gLocalAlerts.store(true);
  ASSERT_EQ(yaaf::XGTestDriver::AlertLog().size(), 1u);
}
