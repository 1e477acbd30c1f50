// Tests of the stream form of string lists: exact bytes with and without
// extra bytes, and damaged or hostile lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/yaaf/errors.h"
#include "platform/yaaf/stream.h"
#include "platform/yaaf/string_list.h"

namespace {

using yaaf::XGMemoryStream;
using yaaf::XGStreamError;
using yaaf::XGStringList;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(StringListStream, PlainListBytes) {
  XGStringList list;
  list.Append("ab");
  list.Append("");
  list.Append("\xB5V");
  XGMemoryStream s;
  // The head is the extra-byte count and the string count in two bytes each, then the block size
  // in four. Inside the block a string is a length byte and its characters without the pad a
  // PString has, so the empty string takes one byte.
  list.Write(s);
  // extra 0, count 3, block 2+1 + 0+1 + 2+1 = 7
  EXPECT_EQ(s.GetData(), Bytes({0, 0, 0, 3, 0, 0, 0, 7, 2, 'a', 'b', 0, 2, 0xB5, 'V'}));
  s.SetPos(0);
  XGStringList back;
  back.Read(s);
  ASSERT_EQ(back.Count(), 3u);
  EXPECT_EQ(back.Get(0), "ab");
  EXPECT_EQ(back.Get(1), "");
  EXPECT_EQ(back.Get(2), "\xB5V");
}

TEST(StringListStream, EmptyListIsEightBytes) {
  XGMemoryStream s;
  // The constructor argument is the number of extra bytes kept with each string. It is written
  // even when there are no strings, here as 0, 16 in the first two bytes.
  XGStringList(16).Write(s);
  EXPECT_EQ(s.GetData(), Bytes({0, 16, 0, 0, 0, 0, 0, 0}));
}

TEST(StringListStream, FourByteExtrasAreBigEndian) {
  XGStringList list(4);
  list.Append("x");
  ASSERT_TRUE(list.SetExtraInt32(0, 0x01020304));
  // The extras follow each string's characters directly, so the block is (1 + 1 + 4) + (1 + 2 + 4)
  // = 13 bytes.
  list.Append("yz");
  ASSERT_TRUE(list.SetExtraInt32(1, -2));
  XGMemoryStream s;
  list.Write(s);
  EXPECT_EQ(s.GetData(), Bytes({0, 4, 0, 2, 0, 0, 0, 13, 1, 'x', 1, 2, 3, 4, 2, 'y', 'z', 0xFF, 0xFF, 0xFF, 0xFE}));
  s.SetPos(0);
  // Made without extras on purpose: Read has to take the count of 4 from the head, not from the
  // list it fills.
  XGStringList back;
  back.Read(s);
  EXPECT_EQ(back.GetExtraBytes(), 4u);
  EXPECT_EQ(back.GetExtraInt32(0), 0x01020304);
  EXPECT_EQ(back.GetExtraInt32(1), -2);
  EXPECT_EQ(back.Get(1), "yz");
}

TEST(StringListStream, OtherExtrasKeepTheirByteOrder) {
  unsigned char extra[16];
  // Sixteen different values, so swapping bytes within any group would show. Only four-byte extras
  // are treated as numbers; these must come through as they are.
  for (int i = 0; i < 16; ++i) extra[i] = static_cast<unsigned char>(0xA0 + i);
  XGStringList list(16);
  list.Append("n1", extra);
  XGMemoryStream s;
  list.Write(s);
  // The extras start at offset 11: 8 bytes of head, 1 length byte and the 2 characters of "n1".
  EXPECT_EQ(s.GetData().substr(11), std::string(reinterpret_cast<char*>(extra), 16));
  s.SetPos(0);
  XGStringList back;
  back.Read(s);
  ASSERT_EQ(back.Count(), 1u);
  EXPECT_EQ(std::memcmp(back.GetExtra(0), extra, 16), 0);
}

TEST(StringListStream, WriteRefusesWhatTheFormCannotHold) {
  XGStringList longString;
  // The list itself takes a string of 256 characters; it is the one-byte length of the stream form
  // that cannot hold it, so the refusal comes from Write. The length of 0 afterwards shows that
  // not even the head was written.
  longString.Append(std::string(256, 's'));
  XGMemoryStream s1;
  EXPECT_THROW(longString.Write(s1), XGStreamError);
  EXPECT_EQ(s1.GetLength(), 0);

  // 1028 strings of 255 characters: 1028 * 256 = 0x40400 bytes.
  XGStringList big;
  // Every string is short enough on its own, so only the total size of the block can be the reason
  // to refuse.
  for (int i = 0; i < 1028; ++i) big.Append(std::string(255, 'b'));
  XGMemoryStream s2;
  EXPECT_THROW(big.Write(s2), XGStreamError);
  EXPECT_EQ(s2.GetLength(), 0);

  // The largest block that fits: 1023 * 256 + 1 + 254 = 0x3FFFF.
  XGStringList fits;
  for (int i = 0; i < 1023; ++i) fits.Append(std::string(255, 'f'));
  // This string takes 1 + 254 bytes and fills the block to 0x3FFFF. One more character would make
  // it 0x40000, the size Read refuses in the first of the damaged lists below.
  fits.Append(std::string(254, 'g'));
  XGMemoryStream s3;
  fits.Write(s3);
  s3.SetPos(0);
  XGStringList back;
  back.Read(s3);
  EXPECT_EQ(back.Count(), 1024u);
}

TEST(StringListStream, DamagedListsThrow) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t keptStrings;  // strings wholly inside the block
  };
  const Case cases[] = {
      {"block of 0x40000", Bytes({0, 0, 0, 1, 0, 4, 0, 0, 1, 'a'}), 0},
      {"negative block", Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0},
      {"negative count", Bytes({0, 0, 0xFF, 0xFF, 0, 0, 0, 0}), 0},
      {"negative extra count", Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}), 0},
      {"short head", Bytes({0, 0, 0, 1, 0, 0}), 0},
      {"block shorter than its size", Bytes({0, 0, 0, 1, 0, 0, 0, 4, 3, 'a'}), 0},
      {"second string runs past the block", Bytes({0, 0, 0, 2, 0, 0, 0, 4, 1, 'a', 5, 'b'}), 1},
      {"more strings than the block holds", Bytes({0, 0, 0, 3, 0, 0, 0, 4, 1, 'a', 1, 'b'}), 2},
      {"extras run past the block", Bytes({0, 4, 0, 1, 0, 0, 0, 4, 1, 'a', 0, 0}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XGMemoryStream s(c.bytes);
    XGStringList list;
    // An old entry shows that Read empties the list even when it then fails: the cases that keep
    // nothing must end with a count of 0, not 1.
    list.Append("stale");
    EXPECT_THROW(list.Read(s), XGStreamError);
    // Strings read before the damage stay in the list. With the block 1, 'a', 5, 'b' the first
    // string is whole and the second claims five characters where one is left, so one is kept. A
    // string whose extras are cut off does not count.
    EXPECT_EQ(list.Count(), c.keptStrings);
  }
}

}  // namespace
