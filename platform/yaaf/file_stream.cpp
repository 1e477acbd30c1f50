// yaaf::XGFile: a disk file as a big-endian stream, over the C runtime.
#include "platform/yaaf/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/yaaf/errors.h"

namespace yaaf {

// Keeps one C stream per object and reports failure in two ways: opening, closing, truncating and
// flushing return errno values, while positioning, reading and writing throw XGStreamError. Open
// or Create must succeed first, since the throwing calls get the stream through Require. fLastOp
// records whether the stream was last read or written, so that SwitchTo can reposition between the
// two and GetLength knows when to flush. The destructor drops the result of Close, so a caller who
// must learn of a failed last write calls Close itself.
XGFile::~XGFile() { Close(); }

int XGFile::Open(bool forWriting) {
  if (fFile != nullptr) return EBUSY;
  if (!fSpec.IsSet()) return ENOENT;
  int err = 0;
  // "e": the descriptor is not inherited by programs this process starts.
  std::FILE* f = fSpec.OpenCFile(forWriting ? "r+be" : "rbe", &err);
  // A null stream with no error code becomes EIO, because returning 0 would mean success.
  if (f == nullptr) return err != 0 ? err : EIO;
  // Writing modes skip the regular-file check of OpenCFile.
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) {
    err = errno;
    std::fclose(f);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fclose(f);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  fFile = f;
  fWritable = forWriting;
  fLastOp = LastOp::kNone;
  return 0;
}

int XGFile::Create() {
  if (fFile != nullptr) return EBUSY;
  if (!fSpec.IsSet()) return ENOENT;
  // The path is used exactly as written, without the case-insensitive lookup that a read-only Open
  // can fall back to.
  int fd = ::open(fSpec.GetPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  // From here the stream owns fd and fclose releases it; until then each failure path closes fd
  // itself.
  std::FILE* f = ::fdopen(fd, "r+b");
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  fFile = f;
  fWritable = true;
  fLastOp = LastOp::kNone;
  return 0;
}

int XGFile::Close() {
  if (fFile == nullptr) return 0;
  int result = std::fclose(fFile) == 0 ? 0 : errno;
  // Cleared even when fclose fails, because the stream may not be used again after that call.
  fFile = nullptr;
  fWritable = false;
  fLastOp = LastOp::kNone;
  return result;
}

std::FILE* XGFile::Require() const {
  if (fFile == nullptr) throw XGStreamError("File \"" + fSpec.GetPath() + "\" is not open");
  return fFile;
}

void XGFile::SwitchTo(LastOp op) {
  std::FILE* f = Require();
  // Runs of the same operation skip the seek. kNone needs none either, as the stream was just
  // opened or positioned.
  if (fLastOp != LastOp::kNone && fLastOp != op) {
    if (::fseeko(f, 0, SEEK_CUR) != 0) {
      throw XGStreamError("File \"" + fSpec.GetPath() + "\": " + SystemErrorText(errno), errno);
    }
  }
  fLastOp = op;
}

int XGFile::Truncate(int64_t length) {
  if (fFile == nullptr) return EBADF;
  if (!fWritable) return EBADF;
  if (length < 0) return EINVAL;
  // Buffered bytes go out first; written after the cut, they could lengthen the file again.
  if (std::fflush(fFile) != 0) return errno;
  int64_t pos = ::ftello(fFile);
  if (::ftruncate(::fileno(fFile), length) != 0) return errno;
  // With length 40, position 100 becomes 40, while position 10 stays.
  if (pos > length) pos = length;
  if (::fseeko(fFile, pos, SEEK_SET) != 0) return errno;
  fLastOp = LastOp::kNone;
  return 0;
}

int XGFile::Flush() {
  if (fFile == nullptr) return EBADF;
  return std::fflush(fFile) == 0 ? 0 : errno;
}

int64_t XGFile::GetLastWriteStamp() {
  if (fFile != nullptr && fLastOp == LastOp::kWrite) std::fflush(fFile);
  struct stat st;
  int rc = fFile != nullptr ? ::fstat(::fileno(fFile), &st) : ::stat(fSpec.GetPath().c_str(), &st);
  if (rc != 0) return -1;
  // 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t XGFile::GetPos() const {
  std::FILE* f = Require();
  int64_t pos = ::ftello(f);
  if (pos < 0) throw XGStreamError("File \"" + fSpec.GetPath() + "\": " + SystemErrorText(errno), errno);
  return pos;
}

void XGFile::SetPos(int64_t pos) {
  std::FILE* f = Require();
  // The end itself is allowed, so writing can append: in a 100-byte file 100 passes and 101
  // throws.
  if (pos < 0 || pos > GetLength()) {
    throw XGStreamError("Position " + std::to_string(pos) + " outside the file \"" + fSpec.GetPath() + "\"");
  }
  if (::fseeko(f, pos, SEEK_SET) != 0) {
    throw XGStreamError("File \"" + fSpec.GetPath() + "\": " + SystemErrorText(errno), errno);
  }
  fLastOp = LastOp::kNone;
}

int64_t XGFile::GetLength() const {
  std::FILE* f = Require();
  // Buffered writes may lie beyond the length the file system knows. (Only
  // after writing: flushing a read buffer would throw away read-ahead.)
  if (fLastOp == LastOp::kWrite && std::fflush(f) != 0) {
    throw XGStreamError("File \"" + fSpec.GetPath() + "\": " + SystemErrorText(errno), errno);
  }
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) {
    throw XGStreamError("File \"" + fSpec.GetPath() + "\": " + SystemErrorText(errno), errno);
  }
  return static_cast<int64_t>(st.st_size);
}

std::size_t XGFile::DoRead(void* dst, std::size_t n) {
  SwitchTo(LastOp::kRead);
  std::size_t k = std::fread(dst, 1, n, fFile);
  if (k < n && std::ferror(fFile)) {
    // Saved first, since the calls that follow may change errno.
    int err = errno;
    std::clearerr(fFile);
    throw XGStreamError("Reading \"" + fSpec.GetPath() + "\": " + SystemErrorText(err), err);
  }
  if (k < n) std::clearerr(fFile);  // the end flag would stop later reads after a SetPos back
  // A short count means the end of the file was reached, and is not an error here.
  return k;
}

void XGFile::DoWrite(const void* src, std::size_t n) {
  // Tested before SwitchTo, so a refused write leaves the position and fLastOp as they were.
  if (Require() != nullptr && !fWritable) {
    throw XGStreamError("File \"" + fSpec.GetPath() + "\" is open for reading only", EBADF);
  }
  SwitchTo(LastOp::kWrite);
  // Success may only mean the bytes are buffered; a disk error can still surface in Flush or
  // Close.
  if (std::fwrite(src, 1, n, fFile) != n) {
    int err = errno;
    std::clearerr(fFile);
    throw XGStreamError("Writing \"" + fSpec.GetPath() + "\": " + SystemErrorText(err), err);
  }
}

}  // namespace yaaf
