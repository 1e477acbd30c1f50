// Tests of TCP streams on the loopback address: listening, accepting with a
// time-out, connecting, reads that loop, end and are interrupted.
#include "platform/yaaf/tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/yaaf/errors.h"
#include "platform/yaaf/string_list.h"
#include "platform/yaaf/threads.h"

namespace {

using yaaf::TickCount;
using yaaf::XGTCPStream;
using yaaf::XGTCPTextStream;
using yaaf::XGThread;

// A listener on a free loopback port, a client connected to it and the
// accepted server side.
class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so test runs do not collide. The number is known
    // only after this call, which is why GetLocalPort follows it. Calls of this kind return 0 for
    // success and an errno code otherwise.
    ASSERT_EQ(listener.Listen(0, 5), 0);
    port = listener.GetLocalPort();
    ASSERT_NE(port, 0);
    // Connecting before Accept on the same thread does not block, because the system completes the
    // handshake for a listening socket and queues the connection. An empty host name reaches the
    // loopback listener.
    ASSERT_EQ(client.Connect("", port, 5000), 0);
    server = listener.Accept(5000);
    ASSERT_NE(server, nullptr);
  }
  XGTCPStream listener;
  XGTCPStream client;
  std::unique_ptr<XGTCPTextStream> server;
  uint16_t port = 0;
};

TEST(Tcp, ListensOnLoopbackByDefault) {
  XGTCPStream listener;
  ASSERT_EQ(listener.Listen(0, 5), 0);
  EXPECT_TRUE(listener.IsListening());
  EXPECT_FALSE(listener.IsConnected());
  EXPECT_EQ(listener.GetLocalAddress(), "127.0.0.1");
  // A stream already in use refuses a second Listen with a code and does not replace its socket.
  EXPECT_EQ(listener.Listen(0, 5), EISCONN);

  XGTCPStream wide;
  ASSERT_EQ(wide.Listen(0, 5, "0.0.0.0"), 0);
  EXPECT_EQ(wide.GetLocalAddress(), "0.0.0.0");
}

TEST(Tcp, PortsAreCheckedSixteenBitUnsigned) {
  XGTCPStream s;
  // Ports come in as 32-bit values and must be checked before they are narrowed. Cut to 16 bits,
  // 65536 would become 0 and 70000 would become 4464, a valid but wrong port.
  for (int32_t bad : {0, -1, 65536, 70000}) {
    EXPECT_EQ(s.Connect("", bad, 100), EINVAL) << bad;
  }
  // 0 is not in this list, because for Listen it asks for any free port; for Connect above it is
  // an error.
  for (int32_t bad : {-1, 65536}) EXPECT_EQ(s.Listen(bad, 5), EINVAL) << bad;
  EXPECT_EQ(s.Listen(1, 5, "not an address"), EINVAL);
  EXPECT_FALSE(s.IsListening());
}

TEST(Tcp, AcceptTimesOutWithoutAPeer) {
  XGTCPStream listener;
  ASSERT_EQ(listener.Listen(0, 5), 0);
  uint32_t start = TickCount();
  EXPECT_EQ(listener.Accept(), nullptr);
  // Subtracting unsigned ticks gives the right span even if the counter wraps between the two
  // readings.
  EXPECT_GE(TickCount() - start, 240u);  // the default 250 ms, less clock granularity
}

TEST(Tcp, ConnectToAClosedPortFails) {
  // Take a free port, then close it so nothing listens there.
  uint16_t port = 0;
  {
    // The inner block ends the probe's life, which closes its socket before the connect below. The
    // port number is kept outside because it is still needed.
    XGTCPStream probe;
    ASSERT_EQ(probe.Listen(0, 1), 0);
    port = probe.GetLocalPort();
  }
  XGTCPStream s;
  uint32_t start = TickCount();
  EXPECT_EQ(s.Connect("127.0.0.1", port, 20000), ECONNREFUSED);
  EXPECT_LT(TickCount() - start, 20000u) << "refused at once, not after the time-out";
  EXPECT_FALSE(s.IsConnected());
  // Names under .invalid are reserved and never resolve. Only a nonzero result is checked, since
  // the exact code for a failed lookup is not what matters here.
  EXPECT_NE(s.Connect("no-such-host.invalid", port, 1000), 0);
}

TEST_F(TcpPair, ReadLoopsUntilAllBytesCame) {
  // One byte at a time with pauses makes the data arrive in pieces. A single receive would usually
  // return fewer than 8 bytes, so the result of 8 depends on Read looping.
  XGThread writer([&] {
    for (char c : std::string("abcdefgh")) {
      ASSERT_EQ(client.Write(&c, 1), 1);
      yaaf::Sleep(2);
    }
  });
  char buffer[8];
  ASSERT_EQ(server->Read(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

TEST_F(TcpPair, PeerClosingBeforeAnyByteGivesMinusOne) {
  // Ends only the sending direction, so the server sees the end of the data while the client stays
  // open. The result is -1 and not 0, because 0 stands for an interrupted read.
  ASSERT_EQ(client.ShutdownSend(), 0);
  char buffer[4];
  EXPECT_EQ(server->Read(buffer, 4), -1);
}

TEST_F(TcpPair, PeerClosingMidReadGivesWhatCame) {
  ASSERT_TRUE(client.WriteInt32BE(0x52A3C120u));
  ASSERT_EQ(client.Write("xy", 2), 2);
  client.Close();
  unsigned char buffer[16];
  // 4 + 2 bytes came before the close, so a read of 16 returns 6. The end itself is reported by
  // the next read, which has nothing left to give.
  EXPECT_EQ(server->Read(buffer, 16), 6);
  EXPECT_EQ(buffer[0], 0x52);
  EXPECT_EQ(buffer[3], 0x20);
  EXPECT_EQ(server->Read(buffer, 16), -1);
  // Writing to the closed peer fails with a code, without a signal.
  std::string big(1 << 20, 'w');
  int32_t result = 0;
  // The first writes may still succeed, since the system accepts data before it learns that the
  // peer is gone. The loop repeats until the failure comes back, with a limit of 50 so that it
  // cannot run on for ever.
  for (int i = 0; i < 50 && result != -1; ++i) result = server->Write(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(result, -1);
}

TEST_F(TcpPair, InterruptFromAnotherThreadEndsABlockedRead) {
  // 99 is no possible result of a four-byte read, so the check below cannot pass on a value that
  // was never stored.
  std::atomic<int32_t> result{99};
  XGThread reader([&] {
    char buffer[4];
    result = server->Read(buffer, 4);
  });
  yaaf::Sleep(50);
  EXPECT_TRUE(reader.IsRunning()) << "the read waits for data";
  server->SetInterrupt(true);
  ASSERT_TRUE(reader.WaitForEnd(10000));
  // 0 means interrupted before any byte came, which callers can tell from the -1 of a closed peer.
  EXPECT_EQ(result.load(), 0);
  // While the flag is set reads return at once (typed items say why);
  // cleared, they work again.
  char buffer[2];
  EXPECT_EQ(server->Read(buffer, 2), 0);
  try {
    server->ReadInt32();
    ADD_FAILURE() << "an interrupted typed read throws";
  } catch (const yaaf::XGStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("interrupted"), std::string::npos) << e.what();
  }
  // The flag is not cleared by the read it ended. Without this call the next read would return 0
  // again, even with data waiting.
  server->SetInterrupt(false);
  ASSERT_EQ(client.Write("ok", 2), 2);
  ASSERT_EQ(server->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "ok");
}

TEST_F(TcpPair, InterruptAfterSomeBytesReturnsThem) {
  ASSERT_EQ(client.Write("abc", 3), 3);
  std::atomic<int32_t> result{99};
  XGThread reader([&] {
    char buffer[10];
    result = server->Read(buffer, 10);
  });
  // Gives the reader time to take the three bytes before the flag is set. If the flag came first,
  // Read would return 0 at once and the test would fail.
  yaaf::Sleep(50);
  server->SetInterrupt(true);
  ASSERT_TRUE(reader.WaitForEnd(10000));
  EXPECT_EQ(result.load(), 3);
}

TEST(Tcp, InterruptEndsAnAcceptWait) {
  XGTCPStream listener;
  ASSERT_EQ(listener.Listen(0, 5), 0);
  XGThread stopper([&] {
    yaaf::Sleep(30);
    listener.SetInterrupt(true);
  });
  // nullptr is also the answer for a time-out, so the long limit matters: without a working
  // interrupt this call would hold the test for a full minute.
  EXPECT_EQ(listener.Accept(60000), nullptr);
}

TEST_F(TcpPair, TypedItemsAndStringListsTravel) {
  yaaf::XGStringList list;
  list.Append("V(out)");
  list.Append("\xB5s");
  client.WriteUInt32(0x52A3C120u);
  client.WriteDouble(-2.5);
  list.Write(client);
  EXPECT_EQ(server->ReadUInt32(), 0x52A3C120u);
  EXPECT_EQ(server->ReadDouble(), -2.5);
  yaaf::XGStringList back;
  back.Read(*server);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.Get(1), "\xB5s");
  // The position counts the bytes received: 4 for the marker, 8 for the double, 8 for the list
  // head, then 1 + 6 and 1 + 2 for the strings. A link cannot go back, so SetPos throws.
  EXPECT_EQ(server->GetPos(), 4 + 8 + 8 + 7 + 3);
  EXPECT_THROW(server->SetPos(0), yaaf::XGStreamError);
}

TEST_F(TcpPair, AListCutOffByTheLinkThrows) {
  // Head promises a 10-byte block; only 3 bytes come before the peer goes.
  const unsigned char bytes[] = {0, 0, 0, 1, 0, 0, 0, 10, 9, 'a', 'b'};
  ASSERT_EQ(client.Write(bytes, sizeof bytes), static_cast<int32_t>(sizeof bytes));
  // Without the close the reader would wait for the rest of the block; the end of the stream turns
  // that wait into an error.
  client.Close();
  yaaf::XGStringList back;
  EXPECT_THROW(back.Read(*server), yaaf::XGStreamError);
  EXPECT_EQ(back.Count(), 0u);
}

TEST_F(TcpPair, TextLines) {
  ASSERT_TRUE(server->WriteText("first\r\n"));
  char raw[7];
  ASSERT_EQ(client.Read(raw, 7), 7);
  EXPECT_EQ(std::string(raw, 7), "first\r\n");

  ASSERT_EQ(client.Write("a\r\nbbb\nccc", 10), 10);
  // The last line has no line feed, so only the end of the data tells ReadLine that it is
  // complete. Without the shutdown the third call would wait.
  ASSERT_EQ(client.ShutdownSend(), 0);
  std::string line;
  // The result counts the bytes taken from the stream, line end included: "a\r\n" gives 3 although
  // the line is "a". This lets an empty line differ from the -1 at the end.
  EXPECT_EQ(server->ReadLine(line), 3);
  EXPECT_EQ(line, "a");
  EXPECT_EQ(server->ReadLine(line, 1), 4);  // the rest of a long line is dropped
  EXPECT_EQ(line, "b");
  EXPECT_EQ(server->ReadLine(line), 3);  // a last line without a line feed
  EXPECT_EQ(line, "ccc");
  EXPECT_EQ(server->ReadLine(line), -1);
}

}  // namespace
