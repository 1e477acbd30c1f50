// A stand-in for Sketchon+ in tests.
#include "tests/peer/sketch_peer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

void Be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

uint32_t Be32At(const std::string& s, std::size_t pos) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[pos + i]);
  return v;
}

}  // namespace

std::string PeerFrame(const PeerMessage& m) {
  std::string out;
  Be32(out, 0x52A3C120u);
  std::string id = (m.id + "    ").substr(0, 4);
  out += id;
  out.push_back(static_cast<char>(m.origin));
  out.push_back(static_cast<char>(m.noPayload));
  out.push_back(0);
  out.push_back(0);
  for (int32_t w : {m.sequence, m.word3, m.word4, m.word5, m.word6, m.word7}) Be32(out, static_cast<uint32_t>(w));
  std::string block;
  for (const std::string& s : m.strings) {
    block.push_back(static_cast<char>(s.size()));
    block += s;
  }
  out.push_back(0);  // no extra bytes
  out.push_back(0);
  out.push_back(static_cast<char>(m.strings.size() >> 8));
  out.push_back(static_cast<char>(m.strings.size() & 0xFF));
  Be32(out, static_cast<uint32_t>(block.size()));
  out += block;
  Be32(out, 0xAACC5511u);
  return out;
}

uint16_t SketchPeer::Listen(uint16_t port) {
  fListener = std::make_unique<yaaf::XGTCPStream>();
  if (fListener->Listen(port, 5) != 0) {
    fListener.reset();
    return 0;
  }
  return fListener->GetLocalPort();
}

bool SketchPeer::Accept(int32_t timeoutMs) {
  if (!fListener) return false;
  auto stream = fListener->Accept(timeoutMs);
  if (!stream) return false;
  fStream = std::move(stream);
  return true;
}

bool SketchPeer::Connect(uint16_t port, int32_t timeoutMs) {
  auto stream = std::make_unique<yaaf::XGTCPStream>();
  if (stream->Connect("", port, timeoutMs) != 0) return false;
  fStream = std::move(stream);
  return true;
}

bool SketchPeer::Send(const PeerMessage& message) { return SendRaw(PeerFrame(message)); }

bool SketchPeer::SendRaw(const std::string& bytes) {
  if (!fStream) return false;
  return fStream->Write(bytes.data(), static_cast<int32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

bool SketchPeer::ReadExact(void* buffer, std::size_t n) {
  int32_t r = fStream->Read(buffer, static_cast<int32_t>(n));
  return r == static_cast<int32_t>(n);
}

std::optional<PeerMessage> SketchPeer::Receive(int32_t timeoutMs) {
  if (!fStream) return std::nullopt;
  // A watchdog interrupts the blocking reads when the time is up.
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  yaaf::XGTCPStream* stream = fStream.get();
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> l(lock);
    if (!cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return done; })) stream->SetInterrupt(true);
  });
  std::optional<PeerMessage> result = ReadFrame();
  {
    std::lock_guard<std::mutex> l(lock);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  stream->SetInterrupt(false);
  return result;
}

std::optional<PeerMessage> SketchPeer::ReadFrame() {
  std::string head(4 + 32 + 8, '\0');
  if (!ReadExact(head.data(), head.size())) return std::nullopt;
  if (Be32At(head, 0) != 0x52A3C120u) return std::nullopt;
  PeerMessage m;
  m.id = head.substr(4, 4);
  m.origin = static_cast<uint8_t>(head[8]);
  m.noPayload = static_cast<uint8_t>(head[9]);
  int32_t* words[] = {&m.sequence, &m.word3, &m.word4, &m.word5, &m.word6, &m.word7};
  for (int i = 0; i < 6; ++i) *words[i] = static_cast<int32_t>(Be32At(head, 12 + 4 * static_cast<std::size_t>(i)));
  const std::size_t extra = (static_cast<unsigned char>(head[36]) << 8) | static_cast<unsigned char>(head[37]);
  const std::size_t count = (static_cast<unsigned char>(head[38]) << 8) | static_cast<unsigned char>(head[39]);
  const uint32_t size = Be32At(head, 40);
  if (size > 0x3FFFF) return std::nullopt;
  std::string block(size, '\0');
  if (size > 0 && !ReadExact(block.data(), size)) return std::nullopt;
  std::string end(4, '\0');
  if (!ReadExact(end.data(), 4) || Be32At(end, 0) != 0xAACC5511u) return std::nullopt;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t n = static_cast<unsigned char>(block[pos]);
    if (pos + 1 + n + extra > block.size()) return std::nullopt;
    m.strings.push_back(block.substr(pos + 1, n));
    pos += 1 + n + extra;
  }
  if (m.strings.size() != count) return std::nullopt;
  fLastFrame = head + block + end;
  return m;
}

void SketchPeer::Disconnect() {
  if (fStream) {
    fStream->ShutdownSend();
    fStream.reset();
  }
}

void SketchPeer::Close() {
  Disconnect();
  fListener.reset();
}
