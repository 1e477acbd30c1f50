// yaaf::XGStringList: an ordered list of owned single-byte texts, each with
// the same number of extra bytes, and its stream form.
//
// Stream form (big-endian):
//   int16 extra-byte count e, int16 string count c, int32 block size n
//   (0 .. 0x3FFFF), then the n-byte block: each string as one length byte
//   (0-255), its characters and its e extra bytes, back to back.
// Extras of 4 bytes are one 32-bit word and go out big-endian; extras of any
// other size are copied as they lie in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yaaf {

class XGStream;

// True when the two single-byte texts differ only in the case of ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

class XGStringList {
 public:
  static constexpr int32_t kMaxBlockSize = 0x3FFFF;
  static constexpr std::size_t kMaxStringLength = 255;
  static constexpr std::size_t kMaxExtraBytes = 0x7FFF;

  XGStringList() = default;
  // A list whose strings each carry extraBytes extra bytes (at most 0x7FFF).
  explicit XGStringList(std::size_t extraBytes);

  std::size_t GetExtraBytes() const { return fExtraBytes; }

  std::size_t Count() const { return fItems.size(); }
  bool IsEmpty() const { return fItems.empty(); }

  // The text at index (0-based); an index past the end gives an empty text.
  const std::string& Get(std::size_t index) const;

  // Appends text with zero extra bytes.
  void Append(std::string_view text);
  // Appends text with its GetExtraBytes() extra bytes copied from extra.
  void Append(std::string_view text, const void* extra);
  // Removes the entry at index; an index past the end does nothing.
  void Remove(std::size_t index);
  void Clear() { fItems.clear(); }

  // Index of the first entry equal to text (ASCII case ignored when
  // ignoreCase is set), or -1.
  [[nodiscard]] long Find(std::string_view text, bool ignoreCase = false) const;

  // The extra bytes of the entry at index (GetExtraBytes() of them), null
  // past the end or when the list has none.
  const void* GetExtra(std::size_t index) const;
  // Copies GetExtraBytes() bytes into the entry's extras; false past the end.
  bool SetExtra(std::size_t index, const void* extra);
  // The extras of a list with 4 extra bytes as one 32-bit value (0 when the
  // list has another extra size or the index is past the end).
  int32_t GetExtraInt32(std::size_t index) const;
  bool SetExtraInt32(std::size_t index, int32_t value);

  // Size of the block the stream form would carry.
  std::size_t BlockSize() const;

  // Writes the stream form. Throws XGStreamError, writing nothing, when a
  // string is longer than 255 characters or the block would exceed 0x3FFFF
  // bytes.
  void Write(XGStream& stream) const;

  // Replaces the list with the one the stream holds (the extra-byte count
  // too). Throws XGStreamError on a negative count, a block size outside
  // 0 .. 0x3FFFF, a block shorter than its size, or strings that run past
  // the block; the list then holds the strings that lay wholly inside it.
  void Read(XGStream& stream);

 private:
  struct Entry {
    std::string text;
    std::string extra;
  };
  std::size_t fExtraBytes = 0;
  std::vector<Entry> fItems;
};

}  // namespace yaaf
