// yaaf::XGTCPStream and yaaf::XGTCPTextStream over POSIX sockets. Every
// socket is non-blocking; waits go through poll on the socket and on an
// eventfd that SetInterrupt signals, so another thread can end them.
#include "platform/yaaf/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/yaaf/errors.h"
#include "platform/yaaf/threads.h"

namespace yaaf {

namespace {

bool ValidPort(int32_t port) { return port >= 1 && port <= 65535; }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int NewSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Milliseconds left of a wait that started at start, or kInfinite.
int32_t MsLeft(int32_t timeoutMs, uint32_t start) {
  if (timeoutMs < 0) return kInfinite;
  uint32_t spent = TickCount() - start;
  return spent >= static_cast<uint32_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int32_t>(spent);
}

}  // namespace

XGTCPStream::XGTCPStream() {
  fInterruptFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fInterruptFd < 0) throw XGYAAFError("Cannot make a TCP stream: " + SystemErrorText(errno), errno);
}

XGTCPStream::XGTCPStream(int connectedSocket) : XGTCPStream() { fSocket = connectedSocket; }

XGTCPStream::~XGTCPStream() {
  CloseFd(fSocket);
  CloseFd(fInterruptFd);
}

void XGTCPStream::Close() {
  CloseFd(fSocket);
  fListening = false;
}

void XGTCPStream::SetInterrupt(bool interrupt) {
  fInterrupt.store(interrupt, std::memory_order_release);
  if (interrupt) {
    uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 signals; a failed write
    // leaves it readable, which is all a waiter needs.
    [[maybe_unused]] ssize_t k = ::write(fInterruptFd, &one, sizeof one);
  } else {
    uint64_t drained = 0;
    [[maybe_unused]] ssize_t k = ::read(fInterruptFd, &drained, sizeof drained);
  }
}

int XGTCPStream::WaitFor(short events, int32_t timeoutMs) {
  uint32_t start = TickCount();
  for (;;) {
    if (IsInterrupted()) return -1;
    pollfd fds[2] = {{fSocket, events, 0}, {fInterruptFd, POLLIN, 0}};
    int rc = ::poll(fds, 2, MsLeft(timeoutMs, start));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (IsInterrupted()) return -1;
    if (fds[0].revents != 0) return 1;
    if (rc == 0) return 0;
    // The interrupt channel fired but the flag was cleared again: a stale
    // wake-up; drain it and wait on.
    if (fds[1].revents != 0) {
      uint64_t drained = 0;
      [[maybe_unused]] ssize_t k = ::read(fInterruptFd, &drained, sizeof drained);
    }
  }
}

int XGTCPStream::Listen(int32_t port, int backlog, std::string_view bindAddress) {
  if (port < 0 || port > 65535) return EINVAL;
  if (fSocket >= 0) return EISCONN;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string address(bindAddress.empty() ? std::string_view(kLoopback) : bindAddress);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return EINVAL;

  int fd = NewSocket(AF_INET);
  if (fd < 0) return errno;
  // A restarted link can listen again at once on the port it just left.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog > 0 ? backlog : 1) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  fSocket = fd;
  fListening = true;
  return 0;
}

std::unique_ptr<XGTCPTextStream> XGTCPStream::Accept(int32_t timeoutMs) {
  if (!IsListening()) return nullptr;
  uint32_t start = TickCount();
  for (;;) {
    int fd = ::accept4(fSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return std::unique_ptr<XGTCPTextStream>(new XGTCPTextStream(fd));
    }
    // A peer that gave up between poll and accept, or a signal: try again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return nullptr;
    int32_t left = MsLeft(timeoutMs, start);
    if (left == 0 || WaitFor(POLLIN, left) != 1) return nullptr;
  }
}

int XGTCPStream::Connect(std::string_view host, int32_t port, int32_t timeoutMs) {
  if (!ValidPort(port)) return EINVAL;
  if (fSocket >= 0) return EISCONN;
  std::string name(host.empty() ? std::string_view(kLoopback) : host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) return EHOSTUNREACH;

  uint32_t start = TickCount();
  int result = ECONNREFUSED;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    int fd = NewSocket(a->ai_family);
    if (fd < 0) {
      result = errno;
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      result = errno;
      ::close(fd);
      continue;
    }
    if (rc != 0) {
      fSocket = fd;  // WaitFor polls fSocket
      int w = WaitFor(POLLOUT, MsLeft(timeoutMs, start));
      fSocket = -1;
      int soError = 0;
      socklen_t len = sizeof soError;
      if (w == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
      if (w != 1 || soError != 0) {
        result = w == 0 ? ETIMEDOUT : (w < 0 ? EINTR : soError);
        ::close(fd);
        if (w <= 0) break;  // out of time or interrupted: no further addresses
        continue;
      }
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fSocket = fd;
    fListening = false;
    result = 0;
    break;
  }
  ::freeaddrinfo(list);
  return result;
}

int32_t XGTCPStream::Read(void* buffer, int32_t n) {
  if (n <= 0) return 0;
  if (!IsConnected()) return -1;
  auto* out = static_cast<char*>(buffer);
  int32_t got = 0;
  while (got < n) {
    ssize_t k = ::recv(fSocket, out + got, static_cast<std::size_t>(n - got), 0);
    if (k > 0) {
      got += static_cast<int32_t>(k);
      fBytesRead += k;
      continue;
    }
    if (k == 0) return got > 0 ? got : -1;  // the peer closed
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return got > 0 ? got : -1;
    int w = WaitFor(POLLIN, kInfinite);
    if (w < 0) {
      if (IsInterrupted()) return got;
      return got > 0 ? got : -1;
    }
  }
  return got;
}

int32_t XGTCPStream::Write(const void* buffer, int32_t n) {
  if (n < 0) return -1;
  if (n == 0) return 0;
  if (!IsConnected()) return -1;
  const auto* in = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < n) {
    ssize_t k = ::send(fSocket, in + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
    if (k > 0) {
      done += static_cast<int32_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (WaitFor(POLLOUT, kInfinite) != 1) return -1;
  }
  return done;
}

bool XGTCPStream::WriteInt32BE(uint32_t value) {
  unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return Write(b, 4) == 4;
}

int XGTCPStream::ShutdownSend() {
  if (fSocket < 0) return ENOTCONN;
  return ::shutdown(fSocket, SHUT_WR) == 0 ? 0 : errno;
}

int XGTCPStream::ShutdownReceive() {
  if (fSocket < 0) return ENOTCONN;
  return ::shutdown(fSocket, SHUT_RD) == 0 ? 0 : errno;
}

uint16_t XGTCPStream::GetLocalPort() const {
  if (fSocket < 0) return 0;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

std::string XGTCPStream::GetLocalAddress() const {
  if (fSocket < 0) return {};
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const void* where = addr.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr)
                                                 : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&addr)->sin_addr);
  if (::inet_ntop(addr.ss_family, where, text, sizeof text) == nullptr) return {};
  return text;
}

void XGTCPStream::SetPos(int64_t) { throw XGStreamError("A network stream cannot be positioned"); }

std::size_t XGTCPStream::DoRead(void* dst, std::size_t n) {
  int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
  int32_t k = Read(dst, chunk);
  // An interrupted read is not the end of the data: say so, rather than
  // let the caller report a stream that ended early.
  if (k == 0 && IsInterrupted()) throw XGStreamError("The network read was interrupted");
  return k > 0 ? static_cast<std::size_t>(k) : 0;
}

void XGTCPStream::DoWrite(const void* src, std::size_t n) {
  const auto* in = static_cast<const char*>(src);
  while (n > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
    if (Write(in, chunk) != chunk) throw XGStreamError("The network connection failed while writing");
    in += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
}

bool XGTCPTextStream::WriteText(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(left, std::numeric_limits<int32_t>::max()));
    if (Write(p, chunk) != chunk) return false;
    p += chunk;
    left -= static_cast<std::size_t>(chunk);
  }
  return true;
}

int32_t XGTCPTextStream::ReadLine(std::string& line, std::size_t maxLength) {
  line.clear();
  int32_t consumed = 0;
  for (;;) {
    char c = 0;
    int32_t k = Read(&c, 1);
    if (k != 1) return consumed > 0 ? consumed : (k < 0 ? -1 : 0);
    if (consumed < std::numeric_limits<int32_t>::max()) ++consumed;
    if (c == '\n') break;
    if (line.size() < maxLength + 1) line.push_back(c);  // one over, for a CR before the LF
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > maxLength) line.resize(maxLength);
  return consumed;
}

}  // namespace yaaf
