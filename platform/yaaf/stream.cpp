// yaaf::XGStream typed items (big-endian) and yaaf::XGMemoryStream.
#include "platform/yaaf/stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/yaaf/errors.h"
#include "platform/yaaf/handle.h"

namespace yaaf {

namespace {

// Chunk in which items of a stream of unknown length are read, so that a
// hostile size cannot make memory grow ahead of the data.
constexpr std::size_t kChunk = 64 * 1024;

uint16_t LoadBE16(const unsigned char* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
uint32_t LoadBE32(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
void StoreBE16(unsigned char* b, uint16_t v) {
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}
void StoreBE32(unsigned char* b, uint32_t v) {
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

}  // namespace

void XGStream::ReadBytes(void* dst, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t got = 0;
  while (got < n) {
    std::size_t k = DoRead(out + got, n - got);
    if (k == 0) throw XGStreamError("Read past the end of the stream (" + std::to_string(n - got) + " bytes missing)");
    got += k;
  }
}

void XGStream::WriteBytes(const void* src, std::size_t n) {
  if (n > 0) DoWrite(src, n);
}

int64_t XGStream::Remaining() const {
  int64_t length = GetLength();
  if (length < 0) return -1;
  return std::max<int64_t>(0, length - GetPos());
}

void XGStream::RequireAvailable(std::size_t n, const char* what) const {
  int64_t left = Remaining();
  if (left >= 0 && static_cast<uint64_t>(left) < n) {
    throw XGStreamError(std::string(what) + " of " + std::to_string(n) + " bytes runs past the end of the stream");
  }
}

void XGStream::SkipBytes(std::size_t n) {
  RequireAvailable(n, "Skip");
  int64_t length = GetLength();
  if (length >= 0) {
    SetPos(GetPos() + static_cast<int64_t>(n));
    return;
  }
  char scratch[4096];
  while (n > 0) {
    std::size_t k = std::min(n, sizeof scratch);
    ReadBytes(scratch, k);
    n -= k;
  }
}

void XGStream::ReadInto(std::string& out, std::size_t n) {
  out.clear();
  if (GetLength() >= 0) {
    out.resize(n);
    ReadBytes(out.data(), n);
    return;
  }
  while (out.size() < n) {
    std::size_t k = std::min(kChunk, n - out.size());
    std::size_t at = out.size();
    out.resize(at + k);
    ReadBytes(out.data() + at, k);
  }
}

int16_t XGStream::ReadInt16() {
  unsigned char b[2];
  ReadBytes(b, 2);
  return static_cast<int16_t>(LoadBE16(b));
}

void XGStream::WriteInt16(int16_t value) {
  unsigned char b[2];
  StoreBE16(b, static_cast<uint16_t>(value));
  WriteBytes(b, 2);
}

uint32_t XGStream::ReadUInt32() {
  unsigned char b[4];
  ReadBytes(b, 4);
  return LoadBE32(b);
}

void XGStream::WriteUInt32(uint32_t value) {
  unsigned char b[4];
  StoreBE32(b, value);
  WriteBytes(b, 4);
}

int32_t XGStream::ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
void XGStream::WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }

double XGStream::ReadDouble() {
  unsigned char b[8];
  ReadBytes(b, 8);
  uint64_t bits = (uint64_t{LoadBE32(b)} << 32) | LoadBE32(b + 4);
  return std::bit_cast<double>(bits);
}

void XGStream::WriteDouble(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  unsigned char b[8];
  StoreBE32(b, static_cast<uint32_t>(bits >> 32));
  StoreBE32(b + 4, static_cast<uint32_t>(bits));
  WriteBytes(b, 8);
}

bool XGStream::ReadBool() { return ReadInt16() != 0; }
void XGStream::WriteBool(bool value) { WriteInt16(value ? -1 : 0); }

std::string XGStream::ReadPString(std::size_t keep) {
  unsigned char n = 0;
  ReadBytes(&n, 1);
  // The characters plus the pad byte that makes an even length n even-sized.
  std::size_t body = n + (n % 2 == 0 ? 1 : 0);
  RequireAvailable(body, "String");
  char chars[256];
  ReadBytes(chars, body);
  return std::string(chars, std::min<std::size_t>(n, keep));
}

void XGStream::WritePString(std::string_view text) {
  if (text.size() > 255) {
    throw XGStreamError("A string of " + std::to_string(text.size()) + " characters does not fit a length byte");
  }
  unsigned char buffer[257];
  buffer[0] = static_cast<unsigned char>(text.size());
  std::memcpy(buffer + 1, text.data(), text.size());
  std::size_t size = 1 + text.size();
  if (text.size() % 2 == 0) buffer[size++] = 0;
  WriteBytes(buffer, size);
}

std::string XGStream::ReadCountedText(std::size_t keep, std::size_t maxSize) {
  int32_t n = ReadInt32();
  if (n < 0 || static_cast<std::size_t>(n) > maxSize) {
    throw XGStreamError("Text length " + std::to_string(n) + " out of range");
  }
  std::size_t size = static_cast<std::size_t>(n);
  RequireAvailable(size, "Text");
  std::string text;
  ReadInto(text, std::min(size, keep));
  if (size > keep) SkipBytes(size - keep);
  return text;
}

void XGStream::WriteCountedText(std::string_view text) {
  if (text.size() > 0x7FFFFFFF) throw XGStreamError("Text too long for a 32-bit length");
  WriteInt32(static_cast<int32_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

std::string XGStream::ReadBlob(std::size_t maxSize) {
  int32_t n = ReadInt32();
  if (n < 0 || static_cast<std::size_t>(n) > maxSize) {
    throw XGStreamError("Block size " + std::to_string(n) + " out of range");
  }
  std::size_t size = static_cast<std::size_t>(n);
  RequireAvailable(size, "Block");
  std::string bytes;
  ReadInto(bytes, size);
  return bytes;
}

void XGStream::ReadBlob(XGHandle& into, std::size_t maxSize) {
  std::string bytes = ReadBlob(maxSize);
  if (!into.SetBytes(bytes)) throw XGStreamError("A block could not be stored in a locked or full handle");
}

void XGStream::WriteBlob(std::string_view bytes) {
  if (bytes.size() > 0x7FFFFFFF) throw XGStreamError("Block too large for a 32-bit size");
  WriteInt32(static_cast<int32_t>(bytes.size()));
  WriteBytes(bytes.data(), bytes.size());
}

void XGStream::WriteBlob(const XGHandle& bytes) { WriteBlob(bytes.View()); }

std::string XGMemoryStream::TakeData() {
  std::string out = std::move(fData);
  fData.clear();
  fPos = 0;
  return out;
}

void XGMemoryStream::SetPos(int64_t pos) {
  if (pos < 0 || static_cast<uint64_t>(pos) > fData.size()) {
    throw XGStreamError("Position " + std::to_string(pos) + " outside the stream");
  }
  fPos = static_cast<std::size_t>(pos);
}

std::size_t XGMemoryStream::DoRead(void* dst, std::size_t n) {
  std::size_t k = std::min(n, fData.size() - fPos);
  if (k > 0) std::memcpy(dst, fData.data() + fPos, k);
  fPos += k;
  return k;
}

void XGMemoryStream::DoWrite(const void* src, std::size_t n) {
  try {
    if (fPos + n > fData.size()) fData.resize(fPos + n);
  } catch (const std::bad_alloc&) {
    throw XGStreamError("Out of memory writing a memory stream");
  }
  std::memcpy(fData.data() + fPos, src, n);
  fPos += n;
}

}  // namespace yaaf
