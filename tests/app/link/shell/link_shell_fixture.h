// The desktop program on the offscreen platform with its link installed,
// and a stand-in for Sketchon+ that talks to it over a real connection. The
// link's log lines are collected; the program is pumped (idle passes
// included) while a test waits for a state, never for a fixed time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "app/link/shell/link_shell.h"
#include "app/link/tcp_link.h"
#include "app/shell/alerts.h"
#include "editor/circuit_editor.h"
#include "tests/analysis/windows/close_windows.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/peer/sketch_peer.h"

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
    // A run still going is stopped before its window closes.
    if (RunningAnalysis()) {
      RequestEngineStop();
      (void)Pump([] { return RunningAnalysis() == nullptr; }, 30000);
    }
    StopLinkThread();
    SetLinkLogSink(nullptr);
    // Windows close before the application goes, without the save question.
    CloseWindowsUnasked();
    gLocalAlerts.store(true);
    yaaf::XGTestDriver::Enable(true);
    ShellTest::TearDown();
  }
  bool Logged(const std::string& line) { return LogCount(line) > 0; }
  int LogCount(const std::string& line) {
    std::lock_guard<std::mutex> l(fLock);
    int n = 0;
    for (const std::string& s : fLog) n += s == line;
    return n;
  }
  // Lines that start with prefix.
  std::vector<std::string> LogLines(const std::string& prefix) {
    std::lock_guard<std::mutex> l(fLock);
    std::vector<std::string> out;
    for (const std::string& s : fLog) {
      if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    }
    return out;
  }

  // Makes the program, which connects to the listening peer at 'oapp'.
  void StartWithPeer(SketchPeer& peer) {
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
    ASSERT_TRUE(Pump([] { return IsLinkPeerConnected(); }));
  }

  // Pumps the program until the peer has a message that matches (taken
  // from its inbox), or the time is up.
  std::optional<PeerMessage> Await(SketchPeer& peer, const std::function<bool(const PeerMessage&)>& match,
                                   int32_t ms = 60000) {
    std::optional<PeerMessage> got;
    (void)Pump([&] { return (got = peer.Take(match)).has_value(); }, ms);
    return got;
  }
  std::optional<PeerMessage> AwaitId(SketchPeer& peer, const std::string& id, int32_t ms = 60000) {
    return Await(peer, [&](const PeerMessage& m) { return m.id == id; }, ms);
  }

  // Sends the request and pumps the program until the peer has its reply:
  // a message with replyId (by default the request's id) or 'Erro'.
  // Messages the program sends meanwhile of its own ('Cmpl', 'AddA') stay.
  std::optional<PeerMessage> Ask(SketchPeer& peer, const PeerMessage& request, std::string replyId = {}) {
    if (replyId.empty()) replyId = request.id;
    EXPECT_TRUE(peer.Send(request));
    return Await(peer, [&](const PeerMessage& m) { return m.id == replyId || m.id == "Erro"; }, 10000);
  }

  std::mutex fLock;
  std::vector<std::string> fLog;
};
