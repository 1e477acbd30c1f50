// Link frames, messages and queues: exact bytes, hostile and truncated
// frames, resynchronisation, frame limits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/link/link_replies.h"
#include "app/link/tcp_frame.h"
#include "app/link/tcp_link.h"
#include "app/link/tcp_message.h"
#include "tests/peer/sketch_peer.h"

namespace {

// Builds link frames byte by byte and checks that the encoder, the reader, the message queue and
// the reply makers agree with them. Most reader tests put a frame into a string source, let Decode
// pull it through the reader callback, and look at the result code and the message. The source
// keeps its position between calls, so a second Decode goes on where the first one stopped; the
// recovery checks depend on that. No thread or socket is used, though the sequence counter and the
// outbound queue are process-wide.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

// A byte source over a string; ends like a closed connection.
struct StringSource {
  std::string bytes;
  std::size_t pos = 0;
  // Hands out at most what is left, so a request that crosses the end gets a short count first and
  // -1 only on the next call. That lets a test tell a frame cut in the middle from a source with
  // nothing in it.
  int32_t Read(void* buffer, int32_t n) {
    if (pos >= bytes.size()) return -1;
    std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), bytes.size() - pos);
    std::memcpy(buffer, bytes.data() + pos, take);
    pos += take;
    return static_cast<int32_t>(take);
  }
  // The callback holds a pointer to this source, so the source must stay in place while the reader
  // is used. Since the position lives in the source, a new reader continues where the last one
  // ended.
  TCPByteReader Reader() {
    return [this](void* b, int32_t n) { return Read(b, n); };
  }
};

TCPFrameResult Decode(StringSource& src, std::unique_ptr<TCPMessage>& out, std::string* why = nullptr,
                      uint64_t* skipped = nullptr) {
  // ReadTCPFrame takes its reason and skip count by reference, so locals stand in when the caller
  // passes null for either.
  std::string w;
  uint64_t s = 0;
  TCPFrameResult r = ReadTCPFrame(src.Reader(), out, w, s);
  if (why) *why = w;
  if (skipped) *skipped = s;
  return r;
}

// High byte first: 0x52A3C121 becomes 52 A3 C1 21. The string is built from a list of four
// characters, so zero bytes are kept instead of ending it.
std::string Be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

}  // namespace

TEST(LinkFrame, EmptyMessageIsFortyEightExactBytes) {
  TCPMessage m(yaaf::FourCC("Cmpl"));
  m.fSequence = 0x01020304;
  m.fWord3 = 5;
  m.fWord4 = -2;
  m.fWord5 = 1;
  m.fWord6 = 0x7FFFFFFF;
  // The pieces are joined at run time because a hex escape takes in every hex digit that follows:
  // "\x20" directly before "Cmpl" would swallow the C. The explicit lengths keep embedded zero
  // bytes. -2 travels as two's complement, FFFFFFFE.
  const std::string expected = std::string("\x52\xA3\xC1\x20", 4) + "Cmpl" + std::string("\x01\x00\x00\x00", 4) +
                               Be32(0x01020304) + Be32(5) + Be32(0xFFFFFFFE) + Be32(1) + Be32(0x7FFFFFFF) +
                               Be32(0) + std::string(8, '\0') + std::string("\xAA\xCC\x55\x11", 4);
  const std::string frame = EncodeTCPFrame(m);
  EXPECT_EQ(frame.size(), 48u);
  EXPECT_EQ(Hex(frame), Hex(expected));
}

TEST(LinkFrame, StringsAndTheIndependentPeerAgree) {
  TCPMessage m(yaaf::FourCC("NVal"));
  m.fSequence = 9;
  m.fWord4 = 3;
  m.AddString("v(out)");
  m.AddString("");
  m.AddString(std::string(300, 'z'));  // cut at 255
  // Extra count 0 and string count 3 share the first four bytes. The block size counts each length
  // byte too: 1 + 6 for "v(out)", 1 for the empty string, 1 + 255 for the cut one, 264 in all.
  const std::string payload = std::string("\x00\x00\x00\x03", 4) + Be32(1 + 6 + 1 + 1 + 255) + "\x06v(out)" +
                              std::string(1, '\0') + "\xFF" + std::string(255, 'z');
  const std::string frame = EncodeTCPFrame(m);
  EXPECT_EQ(Hex(frame.substr(36, payload.size())), Hex(payload));

  PeerMessage p;
  // PeerFrame builds the same message without EncodeTCPFrame, so a mistake in the encoder cannot
  // hide by also being in the expected bytes.
  p.id = "NVal";
  p.origin = 1;
  p.sequence = 9;
  p.word4 = 3;
  p.strings = {"v(out)", "", std::string(255, 'z')};
  EXPECT_EQ(Hex(frame), Hex(PeerFrame(p)));

  StringSource src{frame};
  std::unique_ptr<TCPMessage> back;
  ASSERT_EQ(Decode(src, back), TCPFrameResult::kMessage);
  EXPECT_EQ(back->fID, yaaf::FourCC("NVal"));
  EXPECT_EQ(back->fSequence, 9);
  EXPECT_EQ(back->fWord4, 3);
  ASSERT_EQ(back->fStrings.Count(), 3u);
  EXPECT_EQ(back->fStrings.Get(0), "v(out)");
  EXPECT_EQ(back->fStrings.Get(2).size(), 255u);
}

TEST(LinkFrame, HostileFramesAreDroppedWhole) {
  PeerMessage ok;
  ok.id = "Echo";
  ok.strings = {"ab", "c"};
  const std::string good = PeerFrame(ok);
  // Offsets in the frame: 36 extra count, 38 string count, 40 block size,
  // 44 block ("\x02ab\x01c", 5 bytes), 49 end word.
  auto with = [&](std::size_t at, const std::string& bytes) {
    std::string f = good;
    // Replaces as many bytes as it inserts, so the frame stays 53 bytes long and the other offsets
    // still hold.
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  // Each case damages one field. With count 3 the two real strings already use up all 5 block
  // bytes; with count 1 two bytes are left over; a length byte of 9 reaches past the block. 17 is
  // one above the allowed extra bytes, and 0xFFFF and 0x8000 are negative as signed 16-bit
  // numbers.
  const struct {
    const char* what;
    std::string frame;
  } cases[] = {
      {"extra bytes 17", with(36, std::string("\x00\x11", 2))},
      {"negative extra bytes", with(36, std::string("\xFF\xFF", 2))},
      {"negative count", with(38, std::string("\x80\x00", 2))},
      {"count above the strings", with(38, std::string("\x00\x03", 2))},
      {"count below the strings", with(38, std::string("\x00\x01", 2))},
      {"string runs past the block", with(44, std::string("\x09", 1))},
      {"block size 0x40000", with(40, Be32(0x40000))},
      {"negative block size", with(40, Be32(0xFFFFFFFF))},
      {"wrong end word", with(49, Be32(0xAACC5512))},
  };
  for (const auto& c : cases) {
    // The damaged frame, then a good one: the good one must come through.
    StringSource src{c.frame + good};
    std::unique_ptr<TCPMessage> m;
    std::string why;
    EXPECT_EQ(Decode(src, m, &why), TCPFrameResult::kDamaged) << c.what;
    EXPECT_EQ(m, nullptr) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    // Reads on from wherever the first call stopped, so any remains of the damaged frame must be
    // passed over without eating into the good one.
    TCPFrameResult r = Decode(src, m);
    ASSERT_EQ(r, TCPFrameResult::kMessage) << c.what;
    EXPECT_EQ(m->fStrings.Get(0), "ab") << c.what;
  }

  // Sixteen extra bytes per string are allowed.
  std::string sixteen = good.substr(0, 36) + std::string("\x00\x10\x00\x01", 4) + Be32(1 + 1 + 16) + "\x01x" +
                        std::string(16, '\x07') + Be32(0xAACC5511);
  StringSource src{sixteen};
  std::unique_ptr<TCPMessage> m;
  ASSERT_EQ(Decode(src, m), TCPFrameResult::kMessage);
  EXPECT_EQ(m->fStrings.Get(0), "x");
  EXPECT_EQ(m->fStrings.GetExtraBytes(), 16u);
}

TEST(LinkFrame, ResynchronisesByteByByte) {
  PeerMessage p;
  p.id = "Null";
  const std::string good = PeerFrame(p);
  // A near-miss start word, then a start word that begins at an odd offset
  // inside a four-byte group.
  const std::string junk = Be32(0x52A3C121) + "\x01\x02\x03";
  StringSource src{junk + good};
  std::unique_ptr<TCPMessage> m;
  uint64_t skipped = 0;
  ASSERT_EQ(Decode(src, m, nullptr, &skipped), TCPFrameResult::kMessage);
  EXPECT_EQ(m->fID, yaaf::FourCC("Null"));
  // Only the bytes before the start word count as skipped, here 7.
  EXPECT_EQ(skipped, junk.size());
}

TEST(LinkFrame, EndsOfStream) {
  std::unique_ptr<TCPMessage> m;
  StringSource empty{""};
  EXPECT_EQ(Decode(empty, m), TCPFrameResult::kPeerGone);
  // Every cut of a frame is a short read or a lost peer, never a message.
  PeerMessage p;
  p.strings = {"abc"};
  const std::string good = PeerFrame(p);
  // Starts at 1 because the empty source above covers a cut at 0, and stops one byte short of the
  // whole frame, which would decode as a message.
  for (std::size_t n = 1; n < good.size(); ++n) {
    StringSource cut{good.substr(0, n)};
    TCPFrameResult r = Decode(cut, m);
    EXPECT_TRUE(r == TCPFrameResult::kInterrupted || r == TCPFrameResult::kPeerGone) << n;
    EXPECT_EQ(m, nullptr);
  }
}

TEST(LinkMessage, RepliesAndFrameLimits) {
  // A new message takes the counter's value as it stood before, so the number is read first.
  int32_t before = gTCPSequence.load();
  TCPMessage request(yaaf::FourCC("Gnst"));
  EXPECT_EQ(request.fSequence, before);
  EXPECT_EQ(request.fOrigin, 1);
  // Set to non-zero values so that the zeros in the reply show that it takes over the id and the
  // sequence but not these words.
  request.fWord3 = 4;
  request.fWord5 = 9;
  std::unique_ptr<TCPMessage> reply(TCPMessage::MakeReply(request));
  EXPECT_EQ(reply->fID, request.fID);
  EXPECT_EQ(reply->fSequence, request.fSequence);
  EXPECT_EQ(reply->fWord3, 0);
  EXPECT_EQ(reply->fWord5, 0);

  // 1100 strings of 255 characters take 281600 bytes: more than a block holds.
  for (int i = 0; i < 1100; ++i) reply->AddString(std::string(255, 'v'));
  // Each string costs 256 bytes with its length byte, 1100 * 256 = 281600. True means the strings
  // were replaced by the one error text and word 5 set to 1; the second call below returns false
  // because the reply now fits.
  EXPECT_TRUE(FitTCPMessageToFrame(*reply));
  EXPECT_EQ(reply->fWord5, 1);
  ASSERT_EQ(reply->fStrings.Count(), 1u);
  EXPECT_EQ(reply->fStrings.Get(0), kTCPReplyTooLarge);
  EXPECT_FALSE(FitTCPMessageToFrame(*reply));
}

// The string count is a signed 16-bit field: 32767 short strings still make a
// frame a reader takes back; 32768 (a small block) make the error reply
// instead of a count that wraps negative.
TEST(LinkMessage, StringCountLimit) {
  // Each "?" takes 2 bytes, so even 40000 of them need only 80000 and the block size never decides
  // the outcome. As a signed 16-bit number 32768 would read back as -32768.
  for (std::size_t count : {std::size_t{32767}, std::size_t{32768}, std::size_t{40000}}) {
    SCOPED_TRACE(count);
    TCPMessage request(yaaf::FourCC("NVal"));
    std::unique_ptr<TCPMessage> reply(TCPMessage::MakeReply(request));
    for (std::size_t i = 0; i < count; ++i) reply->AddString("?");
    const bool tooMany = count > 32767;
    EXPECT_EQ(FitTCPMessageToFrame(*reply), tooMany);
    // Encoded only after the fitting step, which may have swapped the contents; the reader must
    // accept the frame in both cases.
    StringSource src{EncodeTCPFrame(*reply)};
    std::unique_ptr<TCPMessage> back;
    std::string why;
    ASSERT_EQ(Decode(src, back, &why), TCPFrameResult::kMessage) << why;
    EXPECT_EQ(back->fWord5, tooMany ? 1 : 0);
    ASSERT_EQ(back->fStrings.Count(), tooMany ? 1u : count);
    if (tooMany) { EXPECT_EQ(back->fStrings.Get(0), kTCPReplyTooLarge); }
  }
}

TEST(LinkQueue, FirstInFirstOutWithACap) {
  TCPMessageQueue q(2);
  auto* a = new TCPMessage(yaaf::FourCC("AAAA"));
  auto* b = new TCPMessage(yaaf::FourCC("BBBB"));
  auto* c = new TCPMessage(yaaf::FourCC("CCCC"));
  // A successful push hands the message over to the queue and a pop hands it back, which is why
  // the popped one goes into a unique_ptr.
  EXPECT_TRUE(q.Push(a));
  EXPECT_TRUE(q.Push(b));
  EXPECT_FALSE(q.Push(c));  // refused: still ours
  delete c;
  std::unique_ptr<TCPMessage> first(q.Pop());
  EXPECT_EQ(first.get(), a);
  auto* d = new TCPMessage;
  // The pop made room under the cap of 2. Nothing here deletes b or d, so their release is left to
  // the queue.
  EXPECT_TRUE(q.Push(d));
  EXPECT_EQ(q.Count(), 2u);
  q.Clear();
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Pop(), nullptr);
}

TEST(LinkSettingsTest, PortsAreUnsignedSixteenBitNumbers) {
  // 7 is the fallback and appears in no input, so getting it back means the text was refused.
  // Spaces around the number and leading zeros are accepted; 0, signs, trailing letters and values
  // above 65535 are not.
  const std::pair<const char*, uint16_t> cases[] = {
      {"32005", 32005}, {" 80 ", 80},   {"65535", 65535}, {"65536", 7}, {"0", 7},
      {"-1", 7},        {"12ab", 7},    {"", 7},          {"000001", 1}, {"99999999999", 7},
  };
  for (auto [text, port] : cases) EXPECT_EQ(ParseLinkPort(text, 7), port) << text;
}

TEST(LinkReplies, NotUnderstoodAndMirroredAlerts) {
  TCPMessage zz(yaaf::FourCC("Zzzz"));
  zz.fSequence = 31;
  zz.fWord3 = 3;
  zz.fWord4 = 4;
  zz.fWord5 = 5;
  zz.fWord6 = 6;
  zz.fWord7 = 7;
  std::unique_ptr<TCPMessage> e(MakeNotUnderstoodReply(zz));
  EXPECT_EQ(e->fID, yaaf::FourCC("Erro"));
  EXPECT_EQ(e->fOrigin, 1);
  // Unlike MakeReply, this answer carries the request's words back unchanged. Six different values
  // would show any two that were swapped.
  EXPECT_EQ((std::vector<int32_t>{e->fSequence, e->fWord3, e->fWord4, e->fWord5, e->fWord6, e->fWord7}),
            (std::vector<int32_t>{31, 3, 4, 5, 6, 7}));
  ASSERT_EQ(e->fStrings.Count(), 1u);
  EXPECT_EQ(e->fStrings.Get(0), "Message ID not underStood");

  // An empty explanation still takes its place.
  std::unique_ptr<TCPMessage> d(MakeDlogMessage("Caution", "The Circuit has changed", "", true));
  EXPECT_EQ(d->fID, yaaf::FourCC("Dlog"));
  EXPECT_EQ(d->fWord5, 1);
  // The empty text keeps index 2, so the button labels stay at 3 and 4. Without a Cancel button
  // word 5 is 0 and the list ends after "OK".
  std::vector<std::string> s;
  for (std::size_t i = 0; i < d->fStrings.Count(); ++i) s.push_back(d->fStrings.Get(i));
  EXPECT_EQ(s, (std::vector<std::string>{"Caution", "The Circuit has changed", "", "OK", "Cancel"}));
  d.reset(MakeDlogMessage("Error", "m", "x", false));
  EXPECT_EQ(d->fWord5, 0);
  EXPECT_EQ(d->fStrings.Count(), 4u);

  std::unique_ptr<TCPMessage> ok(MakeDismMessage(false));
  std::unique_ptr<TCPMessage> cancel(MakeDismMessage(true));
  EXPECT_EQ(ok->fID, yaaf::FourCC("Dism"));
  EXPECT_EQ(ok->fWord5, 0);
  EXPECT_EQ(cancel->fWord5, 1);
  EXPECT_EQ(cancel->fStrings.Count(), 0u);

  // Without a peer nothing is queued and the caller is told to show it.
  gTCPOutQueue.Clear();
  EXPECT_FALSE(QueueMirroredAlert("Error", "m", "x", false));
  EXPECT_EQ(gTCPOutQueue.Count(), 0u);
}
