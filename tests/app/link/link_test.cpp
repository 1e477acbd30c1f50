// The link threads against a stand-in for Sketchon+: connection order, log
// lines, frames both ways, a lost peer, listening and stopping.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/link/tcp_link.h"
#include "tests/peer/sketch_peer.h"

namespace {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is called while the link thread runs and writes into this fixture, so the lines are
    // kept under a lock.
    SetLinkLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> l(fLogLock);
      fLog.push_back(line);
    });
    gTCPInQueue.Clear();
    gTCPOutQueue.Clear();
    (void)gTCPConnected.Wait(0);  // reset a signal left by an earlier test
  }
  void TearDown() override {
    // The thread is stopped first: the sink points into this fixture, which is about to go away,
    // and settings changed under a running thread could still be picked up.
    StopLinkThread();
    SetLinkLogSink(nullptr);
    SetLinkSettings(LinkSettings{});
  }

  // Returns a copy, so a caller can walk the lines while the thread adds more.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> l(fLogLock);
    return fLog;
  }
  // Waits until pred holds (at most ms); true when it does.
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 5000) {
    // Counts sleeps, not elapsed time: with 5000 ms there are 1000 looks with 5 ms between them.
    // The look after the loop catches a condition that came true during the last sleep, and with
    // ms 0 it is the only one.
    for (int t = 0; t < ms; t += 5) {
      if (pred()) return true;
      yaaf::Sleep(5);
    }
    return pred();
  }
  TCPMessage* WaitInbound(int ms = 5000) {
    TCPMessage* m = nullptr;
    // The condition itself takes the message out of the queue, and waiting ends at the first one,
    // so no second message is lost. Null after the time limit; otherwise the caller owns the
    // message.
    WaitFor([&] { return (m = PopInboundTCPMessage()) != nullptr; }, ms);
    return m;
  }
  static uint16_t FreePort() {
    yaaf::XGTCPStream probe;
    // Port 0 lets the system pick a free one, which is read back from the probe. 0 is returned if
    // listening failed.
    if (probe.Listen(0, 1) != 0) return 0;
    return probe.GetLocalPort();
  }
  // Settings that only listen, on a free port (returned).
  static uint16_t ListenOnlySettings() {
    LinkSettings s;
    s.tryConnect = false;
    s.listenPort = FreePort();
    SetLinkSettings(s);
    return s.listenPort;
  }
  // Starts the link thread and waits until it listens.
  void StartListening() {
    // An ASSERT in a helper only leaves the helper, so tests wrap this call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(StartLinkThread());
    ASSERT_TRUE(WaitFor([] { return GetLinkListenPort() != 0; }));
  }

  std::mutex fLogLock;
  std::vector<std::string> fLog;
};

}  // namespace

TEST_F(LinkTest, ConnectsToThePeerExchangesFramesAndListensAfterItQuits) {
  SketchPeer peer;
  // The peer listens before the thread starts, so the thread's connect attempt finds it. The
  // listen port set below matters only later, once the peer has quit.
  const uint16_t peerPort = peer.Listen();
  ASSERT_NE(peerPort, 0);
  LinkSettings s;
  s.peerPort = peerPort;
  s.listenPort = FreePort();
  SetLinkSettings(s);
  ASSERT_TRUE(StartLinkThread());
  ASSERT_TRUE(peer.Accept(5000));
  // Waiting uses up the signal, so the same wait further down reports the second connection and
  // not this one.
  ASSERT_TRUE(gTCPConnected.Wait(5000));
  EXPECT_TRUE(IsLinkPeerConnected());
  EXPECT_EQ(Log(), std::vector<std::string>{"A Connection with Sketchon+ has been established using Local Host\n"});

  // Peer to program.
  PeerMessage req;
  req.id = "NVal";
  req.sequence = 77;
  req.word4 = 12;
  req.strings = {"v(out)", "i(r1)"};
  ASSERT_TRUE(peer.Send(req));
  std::unique_ptr<TCPMessage> in(WaitInbound());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->fID, yaaf::FourCC("NVal"));
  // Origin 2 marks what the peer sent; the program's own messages carry 1.
  EXPECT_EQ(in->fOrigin, 2);
  EXPECT_EQ(in->fSequence, 77);
  EXPECT_EQ(in->fWord4, 12);
  ASSERT_EQ(in->fStrings.Count(), 2u);
  EXPECT_EQ(in->fStrings.Get(1), "i(r1)");

  // Program to peer.
  auto* out = new TCPMessage(yaaf::FourCC("Cmpl"));
  out->fWord5 = 3;
  out->AddString("Completed");
  // Read before queueing: from then on the message belongs to the queue, and the link thread may
  // already have sent it and let it go.
  const int32_t seq = out->fSequence;
  ASSERT_TRUE(QueueTCPMessage(out));
  std::optional<PeerMessage> got = peer.Receive(5000);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->id, "Cmpl");
  EXPECT_EQ(got->origin, 1);
  EXPECT_EQ(got->sequence, seq);
  EXPECT_EQ(got->word5, 3);
  EXPECT_EQ(got->strings, std::vector<std::string>{"Completed"});

  // The peer quits: one 'Clos', one log line, and the link listens.
  peer.Close();
  std::unique_ptr<TCPMessage> clos(WaitInbound());
  ASSERT_NE(clos, nullptr);
  EXPECT_EQ(clos->fID, yaaf::FourCC("Clos"));
  // The link listens again only after it has dealt with the lost peer, so a second 'Clos' would
  // already be in the queue when the next line looks for one.
  ASSERT_TRUE(WaitFor([] { return GetLinkListenPort() != 0; }));
  EXPECT_EQ(PopInboundTCPMessage(), nullptr);
  EXPECT_FALSE(IsLinkPeerConnected());
  EXPECT_EQ(Log().back(), "Sketchon+ has quit or an error occured\n");
  EXPECT_EQ(GetLinkListenAddress(), "127.0.0.1");

  // A reconnect is accepted.
  SketchPeer again;
  ASSERT_TRUE(again.Connect(s.listenPort));
  ASSERT_TRUE(gTCPConnected.Wait(5000));
  EXPECT_EQ(Log().back(), "A Connection with Sketchon+ has been established\n");
  ASSERT_TRUE(again.Send(req));
  std::unique_ptr<TCPMessage> in2(WaitInbound());
  ASSERT_NE(in2, nullptr);
  EXPECT_EQ(in2->fSequence, 77);
}

TEST_F(LinkTest, DamagedFramesAreDroppedAndLoggedAndTheNextOneComes) {
  const uint16_t port = ListenOnlySettings();
  ASSERT_NO_FATAL_FAILURE(StartListening());
  SketchPeer peer;
  ASSERT_TRUE(peer.Connect(port));
  ASSERT_TRUE(gTCPConnected.Wait(5000));

  PeerMessage m;
  m.id = "Echo";
  m.strings = {"x"};
  std::string bad = PeerFrame(m);
  // The high byte comes first, so 00 04 00 00 is 262144.
  bad[40] = 0x00, bad[41] = 0x04, bad[42] = 0x00, bad[43] = 0x00;  // block size 0x40000
  ASSERT_TRUE(peer.SendRaw("junk" + bad));
  // The bytes of the dropped frame's payload are skipped on the way to the next start word.
  ASSERT_TRUE(peer.Send(m));
  // The good frame was sent last. Once it is here, nothing else can follow, and the empty queue
  // below shows that the damaged one left no message.
  std::unique_ptr<TCPMessage> in(WaitInbound());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->fID, yaaf::FourCC("Echo"));
  EXPECT_EQ(PopInboundTCPMessage(), nullptr);
  bool logged = false;
  // Searched for, not compared as a whole, because the log also holds other lines such as the one
  // for the connection.
  for (const std::string& line : Log()) {
    logged |= line == "Dropped a damaged frame from Sketchon+: block size out of range\n";
  }
  EXPECT_TRUE(logged);
}

TEST_F(LinkTest, InboundQueueIsCapped) {
  const uint16_t port = ListenOnlySettings();
  // The inbound queue is shared by the whole process, so its cap is kept and put back at the end.
  const std::size_t cap = gTCPInQueue.GetCap();
  gTCPInQueue.SetCap(3);
  ASSERT_NO_FATAL_FAILURE(StartListening());
  SketchPeer peer;
  ASSERT_TRUE(peer.Connect(port));
  PeerMessage m;
  std::string five;
  for (int i = 0; i < 5; ++i) {
    m.sequence = i;
    five += PeerFrame(m);
  }
  ASSERT_TRUE(peer.SendRaw(five));
  // Nobody takes messages out, so sequences 0 to 2 fill the queue and 3 and 4 are dropped with one
  // line each. The second line means all five frames were handled, and only then is the count
  // final.
  EXPECT_TRUE(WaitFor([&] {
    int dropped = 0;
    // rfind with position 0 tests only the start of the line; the comparison adds 1 or 0.
    for (const std::string& line : Log()) dropped += line.rfind("Dropped a message from Sketchon+", 0) == 0;
    return dropped == 2;
  }));
  EXPECT_EQ(gTCPInQueue.Count(), 3u);
  gTCPInQueue.SetCap(cap);
}

TEST_F(LinkTest, ListenFailureEndsTheThreadWithItsLine) {
  yaaf::XGTCPStream taken;
  // This listener stays open for the whole test, so the link's attempt to listen on the same port
  // has to fail.
  ASSERT_EQ(taken.Listen(0, 1), 0);
  LinkSettings s;
  s.tryConnect = false;
  s.listenPort = taken.GetLocalPort();
  SetLinkSettings(s);
  ASSERT_TRUE(StartLinkThread());
  ASSERT_TRUE(WaitFor([] { return !IsLinkThreadRunning(); }));
  EXPECT_EQ(Log(), std::vector<std::string>{"Couldn't initialize TCP stack for listen\n"});
}

TEST_F(LinkTest, StopCutsAConnectAttemptShort) {
  // A listener whose accept queue is full: further connects hang until
  // their time-out, as with a host that does not answer.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is 0, so the system chooses one, and getsockname below reads it back.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const uint16_t port = ntohs(addr.sin_port);
  std::vector<std::unique_ptr<yaaf::XGTCPStream>> fillers;
  // Nothing accepts on fd, so connections that succeed stay in its queue and fill it. They are
  // kept open to hold their places; the 200 ms limit ends those that find it full.
  for (int i = 0; i < 4; ++i) {
    auto f = std::make_unique<yaaf::XGTCPStream>();
    if (f->Connect("", port, 200) == 0) fillers.push_back(std::move(f));
  }

  LinkSettings s;
  s.peerPort = port;
  s.listenPort = FreePort();
  s.connectTimeoutMs = 600000;  // a stop that waited for it would run past the test's time limit
  SetLinkSettings(s);
  ASSERT_TRUE(StartLinkThread());
  // Gives the thread time to get into its connect attempt, so that the stop interrupts it there.
  yaaf::Sleep(100);
  StopLinkThread();
  EXPECT_FALSE(IsLinkThreadRunning());
  ::close(fd);
}

TEST_F(LinkTest, MessagesQueuedBeforeAConnectionAreSentWhenItIsMade) {
  const uint16_t port = ListenOnlySettings();
  auto* early = new TCPMessage(yaaf::FourCC("AddA"));
  early->fWord4 = 41;
  // Queued before the thread even starts; starting and connecting must not empty the outbound
  // queue.
  ASSERT_TRUE(QueueTCPMessage(early));
  ASSERT_NO_FATAL_FAILURE(StartListening());
  SketchPeer peer;
  ASSERT_TRUE(peer.Connect(port));
  std::optional<PeerMessage> got = peer.Receive(5000);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->id, "AddA");
  EXPECT_EQ(got->word4, 41);
  // 48 bytes is a frame without strings.
  EXPECT_EQ(peer.LastFrameBytes().size(), 48u);
}

TEST_F(LinkTest, ThePeerProgramSpeaksTheFrameFormat) {
  const uint16_t port = ListenOnlySettings();
  ASSERT_NO_FATAL_FAILURE(StartListening());
  auto* reply = new TCPMessage(yaaf::FourCC("NVal"));
  reply->fWord5 = 1;
  reply->AddString("No Matching Analysis found");
  ASSERT_TRUE(QueueTCPMessage(reply));

  char outName[] = "/tmp/ohmrix-peer-out-XXXXXX";
  const int fd = mkstemp(outName);
  ASSERT_GE(fd, 0);
  // Only the name is needed: the shell redirects the peer's output into the file, because popen
  // with "w" gives a pipe for input alone.
  close(fd);
  const std::string command = std::string(OHMRIX_TEST_PEER) + " > " + outName;
  FILE* peer = popen(command.c_str(), "w");
  ASSERT_NE(peer, nullptr);
  // The script connects, sends one message and waits for one. 3 and 12 arrive as words 3 and 4,
  // and the nothing after the last bar arrives as an empty second string.
  std::fprintf(peer, "connect %u\nsend NVal 3 12 0 | v(out) | \nrecv 5000\n", static_cast<unsigned>(port));
  // Without the flush the commands could sit in this process's buffer while the test waits for
  // their effect.
  std::fflush(peer);
  // Taken before the peer closes: a closing peer empties the queues.
  std::unique_ptr<TCPMessage> in(WaitInbound());
  std::fprintf(peer, "close\n");
  // pclose waits for the peer to end, so its output is complete before it is read. The null check
  // comes afterwards so that the process is collected even when no message came.
  EXPECT_EQ(pclose(peer), 0);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->fID, yaaf::FourCC("NVal"));
  EXPECT_EQ(in->fWord3, 3);
  EXPECT_EQ(in->fWord4, 12);
  ASSERT_EQ(in->fStrings.Count(), 2u);
  EXPECT_EQ(in->fStrings.Get(0), "v(out)");
  EXPECT_EQ(in->fStrings.Get(1), "");

  std::ifstream out(outName);
  std::stringstream text;
  text << out.rdbuf();
  std::remove(outName);
  EXPECT_NE(text.str().find("NVal seq="), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("w5=1 w6=0 w7=0 origin=1\n  'No Matching Analysis found'\n"), std::string::npos)
      << text.str();
}

TEST_F(LinkTest, APeerThatClosesMidFrameIsGoneOnceWithoutAMessage) {
  const uint16_t port = ListenOnlySettings();
  ASSERT_NO_FATAL_FAILURE(StartListening());
  SketchPeer peer;
  ASSERT_TRUE(peer.Connect(port));
  ASSERT_TRUE(gTCPConnected.Wait(5000));
  PeerMessage m;
  m.strings = {"half"};
  const std::string frame = PeerFrame(m);
  // The frame has 53 bytes, so 26 are sent: the start word and the id are through, but the header
  // is not complete.
  ASSERT_TRUE(peer.SendRaw(frame.substr(0, frame.size() / 2)));
  peer.Close();
  std::unique_ptr<TCPMessage> in(WaitInbound());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->fID, yaaf::FourCC("Clos"));
  ASSERT_TRUE(WaitFor([] { return GetLinkListenPort() != 0; }));
  // A little more time for a second 'Clos' or log line to turn up, if the loss were reported
  // twice.
  yaaf::Sleep(50);
  EXPECT_EQ(PopInboundTCPMessage(), nullptr);
  int gone = 0;
  for (const std::string& line : Log()) gone += line == "Sketchon+ has quit or an error occured\n";
  EXPECT_EQ(gone, 1);
}
