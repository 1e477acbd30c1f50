// A stand-in for Sketchon+ in tests.
#include "tests/peer/sketch_peer.h"

#include <chrono>

namespace {

// Builds and parses link frames and runs the test's end of one TCP connection. Accept or Connect
// hands over a stream and starts a reader thread, which parses frames, lets the answerer reply and
// then queues each one for Receive or Take. fLock guards the queue, history and answerer, while
// fWriteLock keeps writes from the test and the answerer apart. A connection must be ended with
// Disconnect before another can begin, even when the reader has already stopped by itself.
void Be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Bytes go through unsigned char because a plain char may be signed: 0xA3 would widen to
// 0xFFFFFFA3 and overwrite the higher bytes. The caller must make sure four bytes exist from pos
// on.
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
    // One length byte precedes each string, so a string may hold at most 255 bytes. The single
    // string v(out) gives a block of 1 + 6 = 7 bytes and a frame of 44 + 7 + 4 = 55.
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
  if (!fListener || fStream) return false;
  auto stream = fListener->Accept(timeoutMs);
  if (!stream) return false;
  fStream = std::move(stream);
  StartReader();
  return true;
}

bool SketchPeer::Connect(uint16_t port, int32_t timeoutMs) {
  if (fStream) return false;
  auto stream = std::make_unique<yaaf::XGTCPStream>();
  if (stream->Connect("", port, timeoutMs) != 0) return false;
  fStream = std::move(stream);
  StartReader();
  return true;
}

bool SketchPeer::ReadEnded() const {
  std::lock_guard<std::mutex> l(fLock);
  return fReadEnded;
}

bool SketchPeer::Send(const PeerMessage& message) { return SendRaw(PeerFrame(message)); }

bool SketchPeer::SendRaw(const std::string& bytes) {
  // Held for the whole write so that a frame sent by the test and one sent by an answerer cannot
  // mix their bytes.
  std::lock_guard<std::mutex> w(fWriteLock);
  if (!fStream) return false;
  return fStream->Write(bytes.data(), static_cast<int32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

void SketchPeer::SetAnswerer(Answerer answerer) {
  std::lock_guard<std::mutex> l(fLock);
  fAnswerer = std::move(answerer);
}

void SketchPeer::StartReader() {
  {
    // Cleared before the thread starts, so nothing the new reader stores is lost. The answerer and
    // the last frame taken carry over from an earlier connection.
    std::lock_guard<std::mutex> l(fLock);
    fInbox.clear();
    fHistory.clear();
    fReadEnded = false;
  }
  fReader = std::thread([this] { ReaderLoop(); });
}

void SketchPeer::ReaderLoop() {
  for (;;) {
    std::optional<Received> r = ReadFrame();
    Answerer answerer;
    {
      std::lock_guard<std::mutex> l(fLock);
      if (!r) {
        fReadEnded = true;
        fArrived.notify_all();
        return;
      }
      fHistory.push_back(r->message);
      // Copied so that it runs without fLock: it may then call History or SetAnswerer, and Send
      // takes only fWriteLock.
      answerer = fAnswerer;
    }
    // The answer goes out before the frame is seen by the test, as a reply
    // made by hand at the other end would.
    if (answerer) {
      if (std::optional<PeerMessage> a = answerer(r->message)) (void)Send(*a);
    }
    std::lock_guard<std::mutex> l(fLock);
    fInbox.push_back(std::move(*r));
    fArrived.notify_all();
  }
}

bool SketchPeer::ReadExact(void* buffer, std::size_t n) {
  int32_t r = fStream->Read(buffer, static_cast<int32_t>(n));
  return r == static_cast<int32_t>(n);
}

std::optional<PeerMessage> SketchPeer::Receive(int32_t timeoutMs) {
  std::unique_lock<std::mutex> l(fLock);
  if (!fArrived.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return !fInbox.empty() || fReadEnded; }) ||
      fInbox.empty()) {
    return std::nullopt;
  }
  Received r = std::move(fInbox.front());
  fInbox.pop_front();
  fLastFrame = std::move(r.bytes);
  return std::move(r.message);
}

std::optional<PeerMessage> SketchPeer::Take(const std::function<bool(const PeerMessage&)>& match) {
  std::lock_guard<std::mutex> l(fLock);
  for (auto it = fInbox.begin(); it != fInbox.end(); ++it) {
    // match runs with fLock held, so it must not call Receive, History or other methods that take
    // that lock.
    if (!match(it->message)) continue;
    Received r = std::move(*it);
    fInbox.erase(it);
    fLastFrame = std::move(r.bytes);
    return std::move(r.message);
  }
  return std::nullopt;
}

std::vector<PeerMessage> SketchPeer::History() const {
  std::lock_guard<std::mutex> l(fLock);
  return fHistory;
}

std::string SketchPeer::LastFrameBytes() const {
  std::lock_guard<std::mutex> l(fLock);
  return fLastFrame;
}

std::optional<SketchPeer::Received> SketchPeer::ReadFrame() {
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
  // Checked before the block is allocated, so a corrupt length cannot ask for up to 4 GB.
  if (size > 0x3FFFF) return std::nullopt;
  std::string block(size, '\0');
  if (size > 0 && !ReadExact(block.data(), size)) return std::nullopt;
  std::string end(4, '\0');
  if (!ReadExact(end.data(), 4) || Be32At(end, 0) != 0xAACC5511u) return std::nullopt;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t n = static_cast<unsigned char>(block[pos]);
    // Length byte, text and extra bytes must all fit: with extra 4, a 6-byte string at pos 0 needs
    // 1 + 6 + 4 = 11 bytes and the next starts at 11.
    if (pos + 1 + n + extra > block.size()) return std::nullopt;
    m.strings.push_back(block.substr(pos + 1, n));
    if (extra == 4) m.extras.push_back(static_cast<int32_t>(Be32At(block, pos + 1 + n)));
    pos += 1 + n + extra;
  }
  if (m.strings.size() != count) return std::nullopt;
  return Received{std::move(m), head + block + end};
}

void SketchPeer::Disconnect() {
  if (!fStream) return;
  // The reader leaves its blocking read; then the connection closes.
  fStream->SetInterrupt(true);
  // The reader uses fStream without a lock, so it must be gone before the stream is reset. An
  // answerer must not call this, since the thread would join itself.
  if (fReader.joinable()) fReader.join();
  {
    std::lock_guard<std::mutex> w(fWriteLock);
    fStream->SetInterrupt(false);
    fStream->ShutdownSend();
    fStream.reset();
  }
  std::lock_guard<std::mutex> l(fLock);
  fReadEnded = true;
  fArrived.notify_all();
}

void SketchPeer::Close() {
  Disconnect();
  fListener.reset();
}
