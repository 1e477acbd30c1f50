// Tests of disk files as streams and of file specifier equality.
#include "platform/yaaf/file_stream.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/yaaf/errors.h"

namespace {

namespace fs = std::filesystem;
using yaaf::XGFile;
using yaaf::XGFileSpecifier;

// Exercises XGFile against real files on disk: creating, writing, reading back, truncating,
// reopening and error codes, plus equality of XGFileSpecifier. Each test gets a fresh temporary
// folder from SetUp, builds names in it with Path, and loses it in TearDown. Slurp reads a file by
// way of the standard library, so the bytes written are checked independently of XGFile's own
// reading.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ohmrix-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string Path(const std::string& rel) const { return (fs::path(root) / rel).string(); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string root;
};

TEST_F(FileStreamTest, CreateWriteTruncateAndReadBack) {
  XGFile f{XGFileSpecifier(Path("a.spi"))};
  EXPECT_EQ(f.Open(false), ENOENT);
  ASSERT_EQ(f.Create(), 0);
  EXPECT_TRUE(f.IsDiskFile());
  EXPECT_EQ(f.GetName(), "a.spi");
  f.WriteFourCC(0x53506135);
  f.WritePString("old text");
  ASSERT_EQ(f.Truncate(0), 0);
  EXPECT_EQ(f.GetLength(), 0);
  EXPECT_EQ(f.GetPos(), 0);
  f.WriteInt32(7);
  f.WritePString("abcd");
  // The int32 takes 4 bytes, the string 1 length byte, 4 letters and a zero that makes its size
  // even: 4 + 6 = 10.
  EXPECT_EQ(f.GetLength(), 10);
  // Reading right after writing, at a position set in between.
  f.SetPos(0);
  EXPECT_EQ(f.ReadInt32(), 7);
  EXPECT_EQ(f.ReadPString(), "abcd");
  EXPECT_THROW(f.ReadInt16(), yaaf::XGStreamError);
  ASSERT_EQ(f.Close(), 0);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(Slurp(Path("a.spi")), std::string("\0\0\0\7\4abcd\0", 10));

  // Reopened for reading only: reads work, writes throw.
  ASSERT_EQ(f.Open(false), 0);
  EXPECT_EQ(f.Open(false), EBUSY);
  // The refused second Open must leave the first one usable and at the start of the file.
  EXPECT_EQ(f.ReadInt32(), 7);
  EXPECT_THROW(f.WriteInt16(1), yaaf::XGStreamError);
  EXPECT_NE(f.Truncate(0), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_THROW(f.ReadInt16(), yaaf::XGStreamError) << "a closed file";
}

TEST_F(FileStreamTest, CreateKeepsAnExistingFile) {
  std::ofstream(Path("keep.cir"), std::ios::binary) << "R1 1 0 1k\n";
  XGFile f{XGFileSpecifier(Path("keep.cir"))};
  ASSERT_EQ(f.Create(), 0);
  EXPECT_EQ(f.GetLength(), 10);
}

TEST_F(FileStreamTest, FoldersAreNotFiles) {
  fs::create_directory(Path("sub"));
  XGFile f{XGFileSpecifier(Path("sub"))};
  EXPECT_EQ(f.Open(false), EISDIR);
  EXPECT_NE(f.Open(true), 0);
  EXPECT_NE(f.Create(), 0);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileStreamTest, LastWriteStampFollowsWrites) {
  XGFile f{XGFileSpecifier(Path("s.cir"))};
  // No file exists yet, which gives -1 rather than a time.
  EXPECT_EQ(f.GetLastWriteStamp(), -1);
  ASSERT_EQ(f.Create(), 0);
  f.WriteInt16(1);
  int64_t first = f.GetLastWriteStamp();
  EXPECT_GT(first, 0);
  // Set an older time, then write: the stamp moves.
  ASSERT_EQ(f.Flush(), 0);
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  // The flush comes first because bytes still buffered could reach the file after this call and
  // replace the old time.
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("s.cir").c_str(), old, 0), 0);
  // Stamps count nanoseconds since the epoch, so 1000 seconds reads as 1000 * 1000000000.
  EXPECT_EQ(f.GetLastWriteStamp(), int64_t{1000} * 1000000000);
  f.WriteInt16(2);
  EXPECT_GT(f.GetLastWriteStamp(), int64_t{1000} * 1000000000);
}

TEST_F(FileStreamTest, SpecifiersNamingOneFileAreEqual) {
  fs::create_directory(Path("d"));
  std::ofstream(Path("d/x.spi")) << "x";
  EXPECT_EQ(XGFileSpecifier(Path("d/x.spi")), XGFileSpecifier(Path("d/../d/./x.spi")));
  // A file that does not exist yet still compares by its folder.
  EXPECT_EQ(XGFileSpecifier(Path("d/new.spi")), XGFileSpecifier(Path("d/../d/new.spi")));
  EXPECT_FALSE(XGFileSpecifier(Path("d/x.spi")) == XGFileSpecifier(Path("d/y.spi")));
  EXPECT_FALSE(XGFileSpecifier(Path("d/x.spi")) == XGFileSpecifier());
  fs::create_symlink(Path("d/x.spi"), Path("link.spi"));
  // The link is followed to its target, so two different paths compare equal.
  EXPECT_EQ(XGFileSpecifier(Path("link.spi")), XGFileSpecifier(Path("d/x.spi")));
}

}  // namespace
