// yaaf::XGFile: a disk file as a big-endian XGStream, opened, created,
// truncated and closed on demand.
//
// An XGFile names its file by an XGFileSpecifier from construction; the
// file is open only between Open/Create and Close (the destructor closes).
// The typed reads and writes of XGStream work at the current position and
// throw XGStreamError when the file is not open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/yaaf/files.h"
#include "platform/yaaf/stream.h"

namespace yaaf {

class XGFile : public XGStream {
 public:
  explicit XGFile(XGFileSpecifier spec) : fSpec(std::move(spec)) {}
  ~XGFile() override;
  XGFile(const XGFile&) = delete;
  XGFile& operator=(const XGFile&) = delete;

  // Opens the existing file, for reading only or for reading and writing,
  // at position 0. Returns 0 or an errno value (ENOENT when it does not
  // exist, EISDIR when it is a folder, EBUSY when already open).
  [[nodiscard]] int Open(bool forWriting);
  // Opens the file for reading and writing, creating it (mode 0666 less the
  // umask) when missing; an existing file keeps its bytes. 0 or an errno value.
  [[nodiscard]] int Create();
  // Closes the file (flushing what was written); 0 or an errno value. A
  // closed file closes again without harm.
  int Close();
  bool IsOpen() const { return fFile != nullptr; }
  bool IsWritable() const { return fWritable; }

  // Cuts (or extends with zeros) the open file to length bytes; the
  // position moves to the end when it lay beyond. 0 or an errno value.
  [[nodiscard]] int Truncate(int64_t length = 0);
  // Writes buffered bytes to the file; 0 or an errno value.
  [[nodiscard]] int Flush();

  const XGFileSpecifier& GetSpecifier() const { return fSpec; }
  const std::string& GetPath() const { return fSpec.GetPath(); }
  std::string GetName() const { return fSpec.GetFileName(); }

  // Last modification of the file on disk in nanoseconds since the epoch,
  // or -1 when it cannot be read (missing file). Buffered writes are
  // flushed first.
  int64_t GetLastWriteStamp();

  int64_t GetPos() const override;
  void SetPos(int64_t pos) override;
  int64_t GetLength() const override;
  bool IsDiskFile() const override { return true; }

 protected:
  std::size_t DoRead(void* dst, std::size_t n) override;
  void DoWrite(const void* src, std::size_t n) override;

 private:
  enum class LastOp { kNone, kRead, kWrite };
  // A C stream needs a positioning call between a read and a write.
  void SwitchTo(LastOp op);
  std::FILE* Require() const;

  XGFileSpecifier fSpec;
  std::FILE* fFile = nullptr;
  bool fWritable = false;
  LastOp fLastOp = LastOp::kNone;
};

}  // namespace yaaf
