// yaaf::XGStringList: an ordered list of owned single-byte texts with extra
// bytes, and its stream form.
#include "platform/yaaf/string_list.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "platform/yaaf/errors.h"
#include "platform/yaaf/stream.h"

namespace yaaf {

namespace {

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Extras of 4 bytes are a native 32-bit word in memory and big-endian in a
// stream; this turns one form into the other (the swap is its own inverse).
void SwapWordExtra(std::string& extra) {
  uint32_t v = 0;
  std::memcpy(&v, extra.data(), 4);
  unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(extra.data(), b, 4);
  }
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

XGStringList::XGStringList(std::size_t extraBytes) : fExtraBytes(extraBytes) {
  assert(extraBytes <= kMaxExtraBytes && "extra bytes must fit the int16 count");
  if (fExtraBytes > kMaxExtraBytes) fExtraBytes = kMaxExtraBytes;
}

const std::string& XGStringList::Get(std::size_t index) const {
  static const std::string kEmpty;
  if (index >= fItems.size()) return kEmpty;
  return fItems[index].text;
}

void XGStringList::Append(std::string_view text) { fItems.push_back({std::string(text), std::string(fExtraBytes, '\0')}); }

void XGStringList::Append(std::string_view text, const void* extra) {
  Entry e{std::string(text), std::string(fExtraBytes, '\0')};
  if (extra != nullptr && fExtraBytes > 0) std::memcpy(e.extra.data(), extra, fExtraBytes);
  fItems.push_back(std::move(e));
}

void XGStringList::Remove(std::size_t index) {
  if (index >= fItems.size()) return;
  fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(index));
}

long XGStringList::Find(std::string_view text, bool ignoreCase) const {
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    const std::string& s = fItems[i].text;
    if (ignoreCase ? EqualIgnoringCase(s, text) : s == text) return static_cast<long>(i);
  }
  return -1;
}

const void* XGStringList::GetExtra(std::size_t index) const {
  if (index >= fItems.size() || fExtraBytes == 0) return nullptr;
  return fItems[index].extra.data();
}

bool XGStringList::SetExtra(std::size_t index, const void* extra) {
  if (index >= fItems.size() || extra == nullptr) return false;
  if (fExtraBytes > 0) std::memcpy(fItems[index].extra.data(), extra, fExtraBytes);
  return true;
}

int32_t XGStringList::GetExtraInt32(std::size_t index) const {
  if (fExtraBytes != 4 || index >= fItems.size()) return 0;
  int32_t v = 0;
  std::memcpy(&v, fItems[index].extra.data(), 4);
  return v;
}

bool XGStringList::SetExtraInt32(std::size_t index, int32_t value) {
  if (fExtraBytes != 4 || index >= fItems.size()) return false;
  std::memcpy(fItems[index].extra.data(), &value, 4);
  return true;
}

std::size_t XGStringList::BlockSize() const {
  std::size_t n = 0;
  for (const Entry& e : fItems) n += 1 + e.text.size() + fExtraBytes;
  return n;
}

void XGStringList::Write(XGStream& stream) const {
  if (fItems.size() > 0x7FFF) throw XGStreamError("Too many strings for a string list");
  for (const Entry& e : fItems) {
    if (e.text.size() > kMaxStringLength) {
      throw XGStreamError("A string list entry of " + std::to_string(e.text.size()) + " characters is too long");
    }
  }
  std::size_t size = BlockSize();
  if (size > static_cast<std::size_t>(kMaxBlockSize)) {
    throw XGStreamError("A string list of " + std::to_string(size) + " bytes is too large");
  }
  // The whole item is built first, so a refused list writes nothing.
  std::string block;
  block.reserve(8 + size);
  auto put16 = [&](uint16_t v) {
    block.push_back(static_cast<char>(v >> 8));
    block.push_back(static_cast<char>(v));
  };
  put16(static_cast<uint16_t>(fExtraBytes));
  put16(static_cast<uint16_t>(fItems.size()));
  put16(static_cast<uint16_t>(size >> 16));
  put16(static_cast<uint16_t>(size));
  for (const Entry& e : fItems) {
    block.push_back(static_cast<char>(e.text.size()));
    block += e.text;
    std::string extra = e.extra;
    if (fExtraBytes == 4) SwapWordExtra(extra);
    block += extra;
  }
  stream.WriteBytes(block.data(), block.size());
}

void XGStringList::Read(XGStream& stream) {
  fItems.clear();
  int16_t extra = stream.ReadInt16();
  int16_t count = stream.ReadInt16();
  int32_t size = stream.ReadInt32();
  if (extra < 0) throw XGStreamError("String list with a negative extra-byte count");
  fExtraBytes = static_cast<std::size_t>(extra);
  if (count < 0) throw XGStreamError("String list with a negative string count");
  if (size < 0 || size > kMaxBlockSize) {
    throw XGStreamError("String list block size " + std::to_string(size) + " out of range");
  }
  // The block is at most 0x3FFFF bytes, so it can be taken whole.
  std::string block(static_cast<std::size_t>(size), '\0');
  stream.ReadBytes(block.data(), block.size());

  std::size_t pos = 0;
  for (int16_t i = 0; i < count; ++i) {
    if (pos >= block.size()) throw XGStreamError("String list entries run past the block");
    std::size_t n = static_cast<unsigned char>(block[pos]);
    if (pos + 1 + n + fExtraBytes > block.size()) throw XGStreamError("String list entries run past the block");
    Entry e{block.substr(pos + 1, n), block.substr(pos + 1 + n, fExtraBytes)};
    if (fExtraBytes == 4) SwapWordExtra(e.extra);
    fItems.push_back(std::move(e));
    pos += 1 + n + fExtraBytes;
  }
}

}  // namespace yaaf
