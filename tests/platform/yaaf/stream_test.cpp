// Tests of the big-endian streams: exact bytes of every item, round trips,
// and streams that end early or carry hostile sizes.
#include "platform/yaaf/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/yaaf/errors.h"
#include "platform/yaaf/fourcc.h"
#include "platform/yaaf/handle.h"

namespace {

using yaaf::XGMemoryStream;
using yaaf::XGStream;
using yaaf::XGStreamError;

// Taking ints lets a test list bytes above 0x7F without casts, and the string keeps its zeros:
// Bytes({0, 0xBA}) has length 2, where a C string literal would stop at the first zero.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// A stream that does not know its length, like a network connection: it
// hands out the bytes it holds and then reports the end.
class UnknownLengthStream : public XGStream {
 public:
  explicit UnknownLengthStream(std::string bytes) : fData(std::move(bytes)) {}
  int64_t GetPos() const override { return static_cast<int64_t>(fPos); }
  // Throws instead of ignoring the call, so a reader that tried to step back or skip by seeking
  // would fail the test at once.
  void SetPos(int64_t) override { throw XGStreamError("not seekable"); }
  // -1 means the length is unknown. A reader cannot compare a claimed size with what remains, so
  // it has to find a short item by running out of bytes.
  int64_t GetLength() const override { return -1; }

 protected:
  std::size_t DoRead(void* dst, std::size_t n) override {
    // Hands out at most what is left, so the count may be smaller than asked for and is 0 at the
    // end. That is no error at this level; the typed readers must turn a short count into
    // XGStreamError. fPos never passes the size, so the subtraction cannot wrap.
    std::size_t k = std::min(n, fData.size() - fPos);
    std::memcpy(dst, fData.data() + fPos, k);
    fPos += k;
    return k;
  }
  void DoWrite(const void*, std::size_t) override { throw XGStreamError("read only"); }

 private:
  std::string fData;
  std::size_t fPos = 0;
};

TEST(FourCC, FirstCharacterInTheHighByte) {
  // The characters m, e, n, u are 0x6D, 0x65, 0x6E, 0x75, and the first one lands in the top byte.
  // A wrong order stops the build instead of failing a run.
  static_assert(yaaf::FourCC("menu") == 0x6D656E75);
  // The value holds two bytes above 0x7F and ends in a space, so the text form must neither
  // sign-extend a byte nor trim the end.
  EXPECT_EQ(yaaf::FourCCText(0x52A3C120u), Bytes({0x52, 0xA3, 0xC1, 0x20}));
  EXPECT_EQ(yaaf::FourCCText(yaaf::FourCC("SPa5")), "SPa5");
}

// Each item: how it is written, the bytes it must give, and a check that
// reading those bytes gives the value back.
struct ItemCase {
  const char* name;
  std::function<void(XGStream&)> write;
  std::string bytes;
  // Does its own comparison, because the value type differs from item to item.
  std::function<void(XGStream&)> readAndCheck;
};

TEST(Stream, EveryItemWritesItsBytesAndReadsBack) {
  const ItemCase cases[] = {
      {"int16", [](XGStream& s) { s.WriteInt16(-2); }, Bytes({0xFF, 0xFE}),
       [](XGStream& s) { EXPECT_EQ(s.ReadInt16(), -2); }},
      {"int32", [](XGStream& s) { s.WriteInt32(0x01020304); }, Bytes({1, 2, 3, 4}),
       [](XGStream& s) { EXPECT_EQ(s.ReadInt32(), 0x01020304); }},
      {"int32 negative", [](XGStream& s) { s.WriteInt32(-1); }, Bytes({0xFF, 0xFF, 0xFF, 0xFF}),
       [](XGStream& s) { EXPECT_EQ(s.ReadInt32(), -1); }},
      {"uint32 marker", [](XGStream& s) { s.WriteUInt32(0x80040000u); }, Bytes({0x80, 0x04, 0, 0}),
       [](XGStream& s) { EXPECT_EQ(s.ReadUInt32(), 0x80040000u); }},
      // 1.0 is sign 0, exponent 0x3FF, mantissa 0.
      {"double 1.0", [](XGStream& s) { s.WriteDouble(1.0); }, Bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}),
       [](XGStream& s) { EXPECT_EQ(s.ReadDouble(), 1.0); }},
      // -2.5 = -1.25 * 2^1: sign 1, exponent 0x400, mantissa 0.25 -> 0x4000000000000.
      {"double -2.5", [](XGStream& s) { s.WriteDouble(-2.5); }, Bytes({0xC0, 0x04, 0, 0, 0, 0, 0, 0}),
       [](XGStream& s) { EXPECT_EQ(s.ReadDouble(), -2.5); }},
      {"bool true", [](XGStream& s) { s.WriteBool(true); }, Bytes({0xFF, 0xFF}),
       [](XGStream& s) { EXPECT_TRUE(s.ReadBool()); }},
      {"bool false", [](XGStream& s) { s.WriteBool(false); }, Bytes({0, 0}),
       [](XGStream& s) { EXPECT_FALSE(s.ReadBool()); }},
      {"fourcc", [](XGStream& s) { s.WriteFourCC(yaaf::FourCC("Wlst")); }, "Wlst",
       [](XGStream& s) { EXPECT_EQ(s.ReadFourCC(), yaaf::FourCC("Wlst")); }},
      // PStrings always take an even number of bytes.
      {"pstring empty", [](XGStream& s) { s.WritePString(""); }, Bytes({0, 0}),
       [](XGStream& s) { EXPECT_EQ(s.ReadPString(), ""); }},
      {"pstring 4", [](XGStream& s) { s.WritePString("abcd"); }, Bytes({4, 'a', 'b', 'c', 'd', 0}),
       [](XGStream& s) { EXPECT_EQ(s.ReadPString(), "abcd"); }},
      {"pstring 5", [](XGStream& s) { s.WritePString("abcde"); }, Bytes({5, 'a', 'b', 'c', 'd', 'e'}),
       [](XGStream& s) { EXPECT_EQ(s.ReadPString(), "abcde"); }},
      {"pstring latin-1", [](XGStream& s) { s.WritePString("\xB5"); }, Bytes({1, 0xB5}),
       [](XGStream& s) { EXPECT_EQ(s.ReadPString(), "\xB5"); }},
      {"counted text", [](XGStream& s) { s.WriteCountedText("xyz"); }, Bytes({0, 0, 0, 3, 'x', 'y', 'z'}),
       [](XGStream& s) { EXPECT_EQ(s.ReadCountedText(), "xyz"); }},
      {"blob", [](XGStream& s) { s.WriteBlob(Bytes({0, 0xBA})); }, Bytes({0, 0, 0, 2, 0, 0xBA}),
       [](XGStream& s) { EXPECT_EQ(s.ReadBlob(), Bytes({0, 0xBA})); }},
      {"empty blob", [](XGStream& s) { s.WriteBlob(std::string_view()); }, Bytes({0, 0, 0, 0}),
       [](XGStream& s) { EXPECT_EQ(s.ReadBlob(), ""); }},
  };
  // Writing and reading are checked apart, each against the literal bytes. The reader gets c.bytes
  // and not the writer's output, so the same mistake in both directions, such as a swapped byte
  // order, cannot cancel out.
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    XGMemoryStream out;
    c.write(out);
    EXPECT_EQ(out.GetData(), c.bytes);
    XGMemoryStream in(c.bytes);
    c.readAndCheck(in);
    // Catches a reader that returns the right value but stops early. For "abcd" the item is 6
    // bytes: the count, four characters and a pad. Leaving the pad unread would give position 5.
    EXPECT_EQ(in.GetPos(), in.GetLength()) << "the reader took the whole item";
  }
}

TEST(Stream, LongestPStringAndRefusalBeyondIt) {
  XGMemoryStream s;
  // 255 is the largest length the single count byte can hold. The item is 1 + 255 = 256 bytes.
  s.WritePString(std::string(255, 'q'));
  EXPECT_EQ(s.GetLength(), 256);  // odd length: no pad
  EXPECT_THROW(s.WritePString(std::string(256, 'q')), XGStreamError);
  // The length must be checked before the count byte goes out; otherwise a failed write would
  // leave a stray byte in front of the next item.
  EXPECT_EQ(s.GetLength(), 256) << "a refused string writes nothing";
  s.SetPos(0);
  EXPECT_EQ(s.ReadPString(), std::string(255, 'q'));
}

TEST(Stream, AnyNonZeroBoolReadsTrue) {
  // Three two-byte items: 0x0001, 0x8000 and 0. The first has only its low byte set and the second
  // only its high byte, so a reader that looks at one byte, or compares with the 0xFFFF the writer
  // uses, fails.
  XGMemoryStream s(Bytes({0, 1, 0x80, 0, 0, 0}));
  EXPECT_TRUE(s.ReadBool());
  EXPECT_TRUE(s.ReadBool());
  EXPECT_FALSE(s.ReadBool());
}

TEST(Stream, ReadersKeepAtMostTheFieldAndConsumeTheWholeItem) {
  XGMemoryStream s;
  s.WritePString("abcdef");
  s.WriteCountedText("0123456789");
  s.WriteInt16(7);
  s.SetPos(0);
  // The argument limits what is returned, not what is consumed. "abcdef" takes 1 + 6 + 1 = 8
  // bytes, so the next item starts at offset 8 although only three characters were kept. The text
  // then takes 4 + 10 bytes, and the int16 is found at offset 22 only if both tails were skipped.
  EXPECT_EQ(s.ReadPString(3), "abc");
  EXPECT_EQ(s.ReadCountedText(4), "0123");
  EXPECT_EQ(s.ReadInt16(), 7);
}

TEST(Stream, HandlesGoInAndOutAsBlobs) {
  // The explicit length 5 brings the final zero into the handle. Comparing views at the end shows
  // that a blob keeps such zeros and does not stop at the first one.
  yaaf::XGHandle h(std::string_view("text\0", 5));
  XGMemoryStream s;
  s.WriteBlob(h);
  s.SetPos(0);
  yaaf::XGHandle back;
  s.ReadBlob(back);
  EXPECT_EQ(back.View(), h.View());
}

// Every reader of a truncated item throws, and never reads past the end.
TEST(Stream, TruncatedItemsThrow) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(XGStream&)> read;
  };
  const Case cases[] = {
      {"int16", Bytes({1}), [](XGStream& s) { s.ReadInt16(); }},
      {"int32", Bytes({1, 2, 3}), [](XGStream& s) { s.ReadInt32(); }},
      {"double", Bytes({0x3F, 0xF0, 0, 0, 0, 0, 0}), [](XGStream& s) { s.ReadDouble(); }},
      {"bool", "", [](XGStream& s) { s.ReadBool(); }},
      {"pstring chars", Bytes({5, 'a', 'b'}), [](XGStream& s) { s.ReadPString(); }},
      {"pstring pad", Bytes({4, 'a', 'b', 'c', 'd'}), [](XGStream& s) { s.ReadPString(); }},
      {"counted text", Bytes({0, 0, 0, 9, 'x'}), [](XGStream& s) { s.ReadCountedText(); }},
      {"counted text kept short", Bytes({0, 0, 0, 9, 'x'}), [](XGStream& s) { s.ReadCountedText(1); }},
      {"blob", Bytes({0, 0, 0, 2, 1}), [](XGStream& s) { s.ReadBlob(); }},
  };
  // Each case runs on a stream that knows its length and on one that does not, since a reader can
  // refuse from the length in the first and only notices a short read in the second. Each run gets
  // a fresh stream, because a failed read may have moved the position.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XGMemoryStream known(c.bytes);
    EXPECT_THROW(c.read(known), XGStreamError);
    UnknownLengthStream unknown(c.bytes);
    EXPECT_THROW(c.read(unknown), XGStreamError);
  }
}

// Sizes are refused before memory is taken for them: a 2 GiB blob claimed
// by an 8-byte stream, a negative size, a size above the caller's bound.
TEST(Stream, HostileSizesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(XGStream&)> read;
  };
  const Case cases[] = {
      {"huge blob", Bytes({0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}), [](XGStream& s) { s.ReadBlob(); }},
      {"negative blob", Bytes({0xFF, 0xFF, 0xFF, 0xFE}), [](XGStream& s) { s.ReadBlob(); }},
      {"blob over bound", Bytes({0, 0, 0, 3, 1, 2, 3}), [](XGStream& s) { s.ReadBlob(2); }},
      {"huge text", Bytes({0x7F, 0xFF, 0xFF, 0xFF, 'a'}), [](XGStream& s) { s.ReadCountedText(); }},
      {"negative text", Bytes({0x80, 0, 0, 0}), [](XGStream& s) { s.ReadCountedText(); }},
  };
  // The first count is 0x7FFFFFFF with only four bytes behind it, and 0xFFFFFFFE reads as -2. In
  // the case with a bound all three bytes are present, so only the limit of 2 can refuse it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XGMemoryStream known(c.bytes);
    EXPECT_THROW(c.read(known), XGStreamError);
    UnknownLengthStream unknown(c.bytes);
    EXPECT_THROW(c.read(unknown), XGStreamError);
  }
}

TEST(Stream, UnknownLengthStreamsReadLargeItemsWhole) {
  // Larger than the chunk in which such streams grow an item.
  std::string payload(200000, 'z');
  // One odd byte far from the start makes the order matter: a chunk put in the wrong place or read
  // twice would go unseen in a run of equal characters.
  payload[123456] = 'A';
  XGMemoryStream out;
  out.WriteBlob(payload);
  UnknownLengthStream in(out.GetData());
  EXPECT_EQ(in.ReadBlob(), payload);
}

TEST(MemoryStream, PositionsAndOverwrites) {
  XGMemoryStream s;
  // After the two writes the bytes are 00 00 00 01 00 00 00 02. Writing -1 as an int16 at 0
  // replaces the first two with FF FF and leaves the rest, so the length stays 8 and the first
  // int32 reads as 0xFFFF0001.
  s.WriteInt32(1);
  s.WriteInt32(2);
  s.SetPos(0);
  s.WriteInt16(-1);
  EXPECT_EQ(s.GetLength(), 8);
  s.SetPos(0);
  EXPECT_EQ(s.ReadInt32(), static_cast<int32_t>(0xFFFF0001u));
  EXPECT_THROW(s.SetPos(9), XGStreamError);
  EXPECT_THROW(s.SetPos(-1), XGStreamError);
  // Position 8, just past the last byte, is valid because the next write would append there, while
  // 9 is refused. A read at 8 finds nothing and throws.
  s.SetPos(8);
  EXPECT_THROW(s.ReadInt16(), XGStreamError);
  EXPECT_FALSE(s.IsDiskFile());
}

}  // namespace
