// yaaf::XGStream and yaaf::XGMemoryStream: byte streams with typed,
// big-endian items, the form of the program's own files and of the link.
//
// Items (all big-endian):
//   Int16, Int32, UInt32 ... 2 or 4 bytes
//   Double .................. 8-byte IEEE 754
//   Bool .................... Int16, -1 true and 0 false; any non-zero reads true
//   FourCC .................. UInt32, first character in the high byte
//   PString ................. length byte n, n characters, one zero byte when
//                             n is even (so the item always has an even size)
//   CountedText ............. Int32 length n, n characters, no terminator
//   Blob .................... Int32 size n, n bytes
//
// Sizes and counts read from a stream are untrusted: a negative size, one
// above the caller's bound or one larger than what is left of a stream of
// known length throws XGStreamError before anything is allocated, and on a
// stream of unknown length (the network) memory grows only with the bytes
// that actually arrive. Every short read throws XGStreamError; so does every
// failed write or positioning. Nothing is read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yaaf {

class XGHandle;

class XGStream {
 public:
  // The largest blob or counted text ReadBlob / ReadCountedText take unless
  // the caller gives another bound.
  static constexpr std::size_t kDefaultMaxItemSize = std::size_t{1} << 30;

  virtual ~XGStream() = default;

  // Raw bytes. ReadBytes throws when fewer than n bytes are left.
  void ReadBytes(void* dst, std::size_t n);
  void WriteBytes(const void* src, std::size_t n);
  // Passes over n bytes (throws when fewer are left).
  void SkipBytes(std::size_t n);

  int16_t ReadInt16();
  void WriteInt16(int16_t value);
  int32_t ReadInt32();
  void WriteInt32(int32_t value);
  uint32_t ReadUInt32();
  void WriteUInt32(uint32_t value);
  double ReadDouble();
  void WriteDouble(double value);
  bool ReadBool();
  void WriteBool(bool value);
  uint32_t ReadFourCC() { return ReadUInt32(); }
  void WriteFourCC(uint32_t code) { WriteUInt32(code); }

  // A PString keeps at most `keep` characters of what the stream holds (the
  // rest of the item is read and dropped). Writing more than 255 characters
  // throws.
  std::string ReadPString(std::size_t keep = 255);
  void WritePString(std::string_view text);

  // Counted text: keeps at most `keep` characters; a length above maxSize
  // (or negative) throws.
  std::string ReadCountedText(std::size_t keep = kDefaultMaxItemSize, std::size_t maxSize = kDefaultMaxItemSize);
  void WriteCountedText(std::string_view text);

  // Blob: a size above maxSize (or negative) throws.
  std::string ReadBlob(std::size_t maxSize = kDefaultMaxItemSize);
  void ReadBlob(XGHandle& into, std::size_t maxSize = kDefaultMaxItemSize);
  void WriteBlob(std::string_view bytes);
  void WriteBlob(const XGHandle& bytes);

  // Position in bytes from the start.
  virtual int64_t GetPos() const = 0;
  // Moves to pos (0 .. GetLength()); throws outside that range or when the
  // stream cannot be positioned.
  virtual void SetPos(int64_t pos) = 0;
  // Length in bytes, or -1 when the stream does not know it (network).
  virtual int64_t GetLength() const = 0;
  // True for a stream on a disk file (XGFile).
  virtual bool IsDiskFile() const { return false; }

 protected:
  // Reads up to n bytes at the position; returns how many came (0 at the
  // end). Throws on a read error.
  virtual std::size_t DoRead(void* dst, std::size_t n) = 0;
  // Writes all n bytes at the position or throws.
  virtual void DoWrite(const void* src, std::size_t n) = 0;

 private:
  // Bytes left to read, or -1 when unknown.
  int64_t Remaining() const;
  // Throws when a stream of known length holds fewer than n more bytes.
  void RequireAvailable(std::size_t n, const char* what) const;
  // Reads n bytes into out (replacing it), growing it with the data.
  void ReadInto(std::string& out, std::size_t n);
};

// A stream over bytes held in memory. Writing past the end extends it.
class XGMemoryStream : public XGStream {
 public:
  XGMemoryStream() = default;
  explicit XGMemoryStream(std::string bytes) : fData(std::move(bytes)) {}

  const std::string& GetData() const { return fData; }
  // Takes the bytes out, leaving the stream empty at position 0.
  std::string TakeData();

  int64_t GetPos() const override { return static_cast<int64_t>(fPos); }
  void SetPos(int64_t pos) override;
  int64_t GetLength() const override { return static_cast<int64_t>(fData.size()); }

 protected:
  std::size_t DoRead(void* dst, std::size_t n) override;
  void DoWrite(const void* src, std::size_t n) override;

 private:
  std::string fData;
  std::size_t fPos = 0;
};

}  // namespace yaaf
