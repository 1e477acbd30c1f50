// yaaf::XGTCPStream and yaaf::XGTCPTextStream: TCP over POSIX sockets, with
// time-outs and reads that another thread can interrupt.
//
// Protocol of a link:
//   listener: Listen(port, backlog), then Accept(250) in a loop until it
//             gives a connected stream;
//   client:   Connect(host, port, timeoutMs);
//   both:     Read / Write (or the typed XGStream items, big-endian), then
//             ShutdownSend / ShutdownReceive, then delete.
// To stop a thread blocked in Read or Accept, another thread calls
// SetInterrupt(true): the blocked call returns at once with what it has,
// and later calls return at once too until SetInterrupt(false).
//
// Ports are 16-bit unsigned numbers, 1 to 65535; other values are refused
// with EINVAL (Listen also takes 0: the system picks a free port, which
// GetLocalPort tells). Sockets never raise SIGPIPE: a write to a closed
// peer fails with a result code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/yaaf/stream.h"

namespace yaaf {

class XGTCPTextStream;

class XGTCPStream : public XGStream {
 public:
  static constexpr int32_t kAcceptTimeoutMs = 250;
  static constexpr int32_t kDefaultConnectTimeoutMs = 2000;
  static constexpr const char* kLoopback = "127.0.0.1";

  // An unconnected stream. Throws XGYAAFError when the interrupt channel
  // (an eventfd) cannot be made.
  XGTCPStream();
  ~XGTCPStream() override;
  XGTCPStream(const XGTCPStream&) = delete;
  XGTCPStream& operator=(const XGTCPStream&) = delete;

  // Listens on port with the given backlog, on bindAddress (a dotted IPv4
  // address; empty for the loopback address 127.0.0.1, "0.0.0.0" for every
  // interface). 0, or an errno value: EINVAL for a bad port or address,
  // EISCONN when this stream is already in use, EADDRINUSE when the port
  // is taken.
  [[nodiscard]] int Listen(int32_t port, int backlog, std::string_view bindAddress = {});

  // Waits at most timeoutMs for a peer on a listening stream; the
  // connected stream, or null on time-out, interrupt or error.
  [[nodiscard]] std::unique_ptr<XGTCPTextStream> Accept(int32_t timeoutMs = kAcceptTimeoutMs);

  // Connects to host (a name or dotted address; empty for 127.0.0.1) at
  // port, giving up after timeoutMs. 0, or an errno value: EINVAL for a bad
  // port, EISCONN when already in use, EHOSTUNREACH when the name does not
  // resolve, ECONNREFUSED, ETIMEDOUT, EINTR when interrupted.
  [[nodiscard]] int Connect(std::string_view host, int32_t port, int32_t timeoutMs = kDefaultConnectTimeoutMs);

  // Reads until n bytes came. Returns n; fewer when the peer closed or the
  // connection failed after some bytes came, or when interrupted (possibly
  // 0); -1 when the connection failed or the peer closed before any byte.
  [[nodiscard]] int32_t Read(void* buffer, int32_t n);
  // Writes all n bytes; returns n, or -1 when the connection failed or the
  // stream was interrupted before all were written.
  [[nodiscard]] int32_t Write(const void* buffer, int32_t n);
  // Writes value as four big-endian bytes; false on failure.
  [[nodiscard]] bool WriteInt32BE(uint32_t value);

  // Ends the sending or the receiving direction; 0 or an errno value.
  int ShutdownSend();
  int ShutdownReceive();
  // Closes the socket; the stream can then listen or connect again.
  void Close();

  // Safe from any thread.
  void SetInterrupt(bool interrupt);
  bool IsInterrupted() const { return fInterrupt.load(std::memory_order_acquire); }

  bool IsConnected() const { return fSocket >= 0 && !fListening; }
  bool IsListening() const { return fSocket >= 0 && fListening; }
  // Local port of a listening or connected stream, 0 otherwise.
  uint16_t GetLocalPort() const;
  // Local address of a listening or connected stream as dotted text
  // ("127.0.0.1"), empty otherwise.
  std::string GetLocalAddress() const;

  // Kept for the program's link code: POSIX sockets need no library set-up
  // or release, so these do nothing.
  static void IdleCleanup() {}
  static void ReleaseLibrary() {}

  // XGStream: the typed items read and write the connection. GetPos counts
  // the bytes read so far; SetPos throws (a connection cannot be
  // positioned); the length is unknown (-1).
  int64_t GetPos() const override { return fBytesRead; }
  void SetPos(int64_t pos) override;
  int64_t GetLength() const override { return -1; }

 protected:
  std::size_t DoRead(void* dst, std::size_t n) override;
  void DoWrite(const void* src, std::size_t n) override;

 private:
  explicit XGTCPStream(int connectedSocket);
  friend class XGTCPTextStream;
  // Waits until the socket is ready for events or the interrupt channel
  // fires: 1 ready, 0 time-out, -1 interrupted or error.
  int WaitFor(short events, int32_t timeoutMs);

  int fSocket = -1;
  int fInterruptFd = -1;
  bool fListening = false;
  std::atomic<bool> fInterrupt{false};
  int64_t fBytesRead = 0;
};

// A connected TCP stream with text helpers: lines of single-byte text.
class XGTCPTextStream : public XGTCPStream {
 public:
  XGTCPTextStream() = default;

  // Writes the text's bytes; false on failure.
  [[nodiscard]] bool WriteText(std::string_view text);
  // Reads one line: the bytes up to a line feed (dropped, with a carriage
  // return before it). At most maxLength bytes are kept; the rest of the
  // line is read and dropped. Returns the bytes consumed (line end
  // included), or -1 when the connection ended before any byte; a last
  // line without a line feed is returned as it stands.
  [[nodiscard]] int32_t ReadLine(std::string& line, std::size_t maxLength = 4096);

 private:
  friend class XGTCPStream;
  explicit XGTCPTextStream(int connectedSocket) : XGTCPStream(connectedSocket) {}
};

}  // namespace yaaf
