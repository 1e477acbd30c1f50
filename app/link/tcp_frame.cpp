// Encoding and checked decoding of link frames.
#include "app/link/tcp_frame.h"

#include <string_view>

namespace {

// Turns a TCPMessage into one contiguous big-endian frame and turns an incoming byte stream back
// into messages. Sending code first runs FitTCPMessageToFrame, because EncodeTCPFrame writes its
// size and count fields without checking them. ReadTCPFrame pulls bytes through a caller-supplied
// reader, hunts for the start word, checks the whole payload and end word, and only then builds a
// message. Nothing is kept between calls, so after a damaged or interrupted frame the next call
// searches afresh from the reader's current position.
void PutBE32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void PutBE16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

uint32_t GetBE32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint16_t GetBE16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Reads exactly n bytes: 1 done, 0 short, -1 the source ended before any byte.
int ReadExact(const TCPByteReader& read, void* buffer, int32_t n) {
  int32_t got = read(buffer, n);
  if (got < 0) return -1;
  // A read of 0 bytes also counts as short, so an interrupt is kept apart from the end of the
  // source.
  return got == n ? 1 : 0;
}

}  // namespace

bool FitTCPMessageToFrame(TCPMessage& message) {
  // Both limits are needed: 32768 empty strings without extras take only 32768 block bytes, well
  // under 0x3FFFF, yet overflow the signed count field.
  if (message.fStrings.BlockSize() <= static_cast<std::size_t>(kTCPMaxBlock) &&
      message.fStrings.Count() <= kTCPMaxStrings) {
    return false;
  }
  message.SetError(kTCPReplyTooLarge);
  return true;
}

std::string EncodeTCPFrame(const TCPMessage& m) {
  std::string out;
  const std::size_t block = m.fStrings.BlockSize();
  // The fixed 48 bytes plus the block are the whole frame, so the appends below need no
  // reallocation.
  out.reserve(kTCPFrameOverhead + block);
  PutBE32(out, kTCPFrameStart);
  PutBE32(out, m.fID);
  out.push_back(static_cast<char>(m.fOrigin));
  out.push_back(static_cast<char>(m.fNoPayload));
  out.push_back(static_cast<char>(m.fReserved[0]));
  out.push_back(static_cast<char>(m.fReserved[1]));
  for (int32_t w : {m.fSequence, m.fWord3, m.fWord4, m.fWord5, m.fWord6, m.fWord7}) {
    PutBE32(out, static_cast<uint32_t>(w));
  }
  const std::size_t extra = m.fStrings.GetExtraBytes();
  PutBE16(out, static_cast<uint16_t>(extra));
  PutBE16(out, static_cast<uint16_t>(m.fStrings.Count()));
  PutBE32(out, static_cast<uint32_t>(block));
  for (std::size_t i = 0; i < m.fStrings.Count(); ++i) {
    const std::string& s = m.fStrings.Get(i);
    out.push_back(static_cast<char>(s.size()));
    out += s;
    // Four-byte extras are held as an int32 value and need byte ordering here; other sizes are
    // copied as raw bytes.
    if (extra == 4) {
      PutBE32(out, static_cast<uint32_t>(m.fStrings.GetExtraInt32(i)));
    } else if (extra > 0) {
      out.append(static_cast<const char*>(m.fStrings.GetExtra(i)), extra);
    }
  }
  PutBE32(out, kTCPFrameEnd);
  return out;
}

TCPFrameResult ReadTCPFrame(const TCPByteReader& read, std::unique_ptr<TCPMessage>& out, std::string& why,
                            uint64_t& skipped) {
  // out and why start clean on each call, but skipped is only added to, so the caller must zero
  // it.
  out.reset();
  why.clear();
  // 1. The start word, looked for byte by byte.
  unsigned char w[4];
  int r = ReadExact(read, w, 4);
  // The peer can also be reported gone in the middle of a frame, when the source ends exactly
  // between two of these reads.
  if (r < 0) return TCPFrameResult::kPeerGone;
  if (r == 0) return TCPFrameResult::kInterrupted;
  uint32_t window = GetBE32(w);
  while (window != kTCPFrameStart) {
    unsigned char b;
    r = ReadExact(read, &b, 1);
    if (r < 0) return TCPFrameResult::kPeerGone;
    if (r == 0) return TCPFrameResult::kInterrupted;
    // Shifting in one byte keeps the last four seen. For 00 52 A3 C1 20 the window goes from
    // 0x0052A3C1 to 0x52A3C120, with one byte skipped.
    window = (window << 8) | b;
    ++skipped;
  }

  // 2. The header.
  unsigned char h[kTCPFrameHeaderBytes];
  r = ReadExact(read, h, sizeof h);
  if (r < 0) return TCPFrameResult::kPeerGone;
  if (r == 0) return TCPFrameResult::kInterrupted;

  // 3. The payload head and block.
  unsigned char p[8];
  r = ReadExact(read, p, sizeof p);
  if (r < 0) return TCPFrameResult::kPeerGone;
  if (r == 0) return TCPFrameResult::kInterrupted;
  const int16_t extra = static_cast<int16_t>(GetBE16(p));
  const int16_t count = static_cast<int16_t>(GetBE16(p + 2));
  const int32_t size = static_cast<int32_t>(GetBE32(p + 4));
  // The range is checked before the casts to size_t below, where a negative value would become
  // huge.
  if (extra < 0 || extra > kTCPMaxExtraBytes) {
    why = "extra bytes per string out of range";
    return TCPFrameResult::kDamaged;
  }
  if (count < 0) {
    why = "negative string count";
    return TCPFrameResult::kDamaged;
  }
  // Checked before the allocation, so a bad size field cannot ask for a large buffer. The block
  // stays unread, and the next call searches through it for a start word.
  if (size < 0 || size > kTCPMaxBlock) {
    why = "block size out of range";
    return TCPFrameResult::kDamaged;
  }
  std::string block(static_cast<std::size_t>(size), '\0');
  if (size > 0) {
    r = ReadExact(read, block.data(), size);
    if (r < 0) return TCPFrameResult::kPeerGone;
    if (r == 0) return TCPFrameResult::kInterrupted;
  }
  // The block must hold exactly `count` strings and nothing more.
  std::size_t pos = 0;
  int32_t parsed = 0;
  // With no extras, the block 02 'a' 'b' 00 moves pos from 0 to 3 to 4 and gives two strings, the
  // second empty.
  while (pos < block.size()) {
    std::size_t n = static_cast<unsigned char>(block[pos]);
    if (pos + 1 + n + static_cast<std::size_t>(extra) > block.size()) {
      why = "strings run past the block";
      return TCPFrameResult::kDamaged;
    }
    pos += 1 + n + static_cast<std::size_t>(extra);
    ++parsed;
  }
  if (parsed != count) {
    why = "string count does not match the block";
    return TCPFrameResult::kDamaged;
  }

  // 4. The end word.
  r = ReadExact(read, w, 4);
  if (r < 0) return TCPFrameResult::kPeerGone;
  if (r == 0) return TCPFrameResult::kInterrupted;
  if (GetBE32(w) != kTCPFrameEnd) {
    why = "wrong end word";
    return TCPFrameResult::kDamaged;
  }

  // Built only after the end word matched, so out stays null for every result but kMessage.
  auto m = std::make_unique<TCPMessage>();
  m->fID = GetBE32(h);
  m->fOrigin = h[4];
  m->fNoPayload = h[5];
  m->fReserved[0] = h[6];
  m->fReserved[1] = h[7];
  int32_t* words[] = {&m->fSequence, &m->fWord3, &m->fWord4, &m->fWord5, &m->fWord6, &m->fWord7};
  // The six words fill header bytes 8 to 31: fSequence at 8, fWord3 at 12, and so on to fWord7 at
  // 28.
  for (int i = 0; i < 6; ++i) *words[i] = static_cast<int32_t>(GetBE32(h + 8 + 4 * i));
  m->fStrings = yaaf::XGStringList(static_cast<std::size_t>(extra));
  pos = 0;
  std::string extraBytes;
  while (pos < block.size()) {
    // This second walk repeats the steps of the first without bounds checks, relying on the block
    // being unchanged since then.
    std::size_t n = static_cast<unsigned char>(block[pos]);
    std::string_view text(block.data() + pos + 1, n);
    const char* ex = block.data() + pos + 1 + n;
    if (extra == 4) {
      // Four extra bytes are one big-endian word; the list keeps it as a value.
      m->fStrings.Append(text);
      m->fStrings.SetExtraInt32(m->fStrings.Count() - 1, static_cast<int32_t>(GetBE32(
                                                              reinterpret_cast<const unsigned char*>(ex))));
    } else if (extra > 0) {
      m->fStrings.Append(text, ex);
    } else {
      m->fStrings.Append(text);
    }
    pos += 1 + n + static_cast<std::size_t>(extra);
  }
  out = std::move(m);
  return TCPFrameResult::kMessage;
}
