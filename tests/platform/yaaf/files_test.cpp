// Tests of the platform layer's folders, file specifiers and string lists.
#include "platform/yaaf/files.h"
#include "platform/yaaf/string_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ohmrix-yaaf-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real folder name only after
    // this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    // With an error code given, a failed removal does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(root) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string ReadAll(std::FILE* f) {
    std::string s;
    // c stays an int so that the byte 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
  std::string root;
};

TEST_F(TempFolder, DirectoryChangeToRefusesMissingFoldersAndFiles) {
  Write("a.txt", "x");
  yaaf::XGDirectory dir;
  EXPECT_FALSE(dir.ChangeTo(""));
  EXPECT_FALSE(dir.ChangeTo(root + "/missing"));
  EXPECT_FALSE(dir.ChangeTo(root + "/a.txt"));
  EXPECT_FALSE(dir.IsSet());
  ASSERT_TRUE(dir.ChangeTo(root + "/"));
  EXPECT_EQ(dir.GetPath(), root);
}

TEST(Directory, ApplicationFolderHoldsTheRunningProgram) {
  yaaf::XGDirectory dir;
  ASSERT_TRUE(dir.SetApplicationFolder());
  std::error_code ec;
  EXPECT_TRUE(fs::is_directory(dir.GetPath(), ec));
  // The name is fixed here, so the test fails when no file called that lies beside the running
  // program.
  EXPECT_TRUE(fs::exists(fs::path(dir.GetPath()) / "test_yaaf_core", ec));
}

TEST_F(TempFolder, SpecifierJoinsAndSplitsPaths) {
  yaaf::XGDirectory dir;
  ASSERT_TRUE(dir.ChangeTo(root));
  yaaf::XGFileSpecifier spec;
  spec.SetFile(dir, "sub/net.cir");
  EXPECT_EQ(spec.GetPath(), root + "/sub/net.cir");
  EXPECT_EQ(spec.GetFileName(), "net.cir");

  spec.SetFile(dir, "/etc/hosts");  // an absolute name stands as written
  EXPECT_EQ(spec.GetPath(), "/etc/hosts");

  Write("sub/net.cir", "t");
  spec.SetFile(dir, "sub/net.cir");
  yaaf::XGDirectory parent;
  ASSERT_TRUE(spec.GetDirectory(parent));
  EXPECT_EQ(parent.GetPath(), root + "/sub");

  yaaf::XGFileSpecifier folderSpec;
  folderSpec.SetPathFromHandle(dir);
  EXPECT_EQ(folderSpec.GetPath(), root);

  yaaf::XGFileSpecifier bare("net.cir");
  ASSERT_TRUE(bare.GetDirectory(parent));
  // A name without a folder part belongs to the current folder, while an empty specifier has no
  // folder at all.
  EXPECT_EQ(parent.GetPath(), ".");
  EXPECT_FALSE(yaaf::XGFileSpecifier().GetDirectory(parent));
}

TEST_F(TempFolder, ReadingFallsBackToAnotherCaseSpellingPerComponent) {
  Write("Models/Diodes.LIB", "lib text");
  yaaf::XGDirectory dir;
  ASSERT_TRUE(dir.ChangeTo(root));
  // The first name matches exactly; the second and third differ in both the folder and the file
  // name, so the match has to be made at each level.
  for (const char* name : {"Models/Diodes.LIB", "models/diodes.lib", "MODELS/diodes.Lib"}) {
    SCOPED_TRACE(name);
    yaaf::XGFileSpecifier spec;
    spec.SetFile(dir, name);
    // Starts at -1 so that the 0 expected below proves OpenCFile stored a result.
    int err = -1;
    std::FILE* f = spec.OpenCFile("r", &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadAll(f), "lib text");
    std::fclose(f);
  }
  yaaf::XGFileSpecifier spec;
  // The folder can be found under its other spelling, but no file in it matches in any case, so
  // the error is ENOENT.
  spec.SetFile(dir, "models/other.lib");
  int err = 0;
  EXPECT_EQ(spec.OpenCFile("r", &err), nullptr);
  EXPECT_EQ(err, ENOENT);
}

TEST_F(TempFolder, ExactSpellingWinsOverOtherCaseSpellings) {
  Write("net.cir", "lower");
  // Needs a case-sensitive file system; elsewhere this would overwrite the first file.
  Write("NET.cir", "upper");
  yaaf::XGDirectory dir;
  ASSERT_TRUE(dir.ChangeTo(root));
  yaaf::XGFileSpecifier spec;
  spec.SetFile(dir, "NET.cir");
  std::FILE* f = spec.OpenCFile("r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "upper");
  std::fclose(f);
  // Neither spelling matches exactly: the smallest name is taken every time.
  spec.SetFile(dir, "Net.CIR");
  f = spec.OpenCFile("r");
  ASSERT_NE(f, nullptr);
  // In byte order N (0x4E) comes before n (0x6E), so NET.cir is taken and not net.cir.
  EXPECT_EQ(ReadAll(f), "upper");
  std::fclose(f);
}

TEST_F(TempFolder, ReadingRefusesFoldersAndFifos) {
  fs::create_directories(fs::path(root) / "folder");
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  yaaf::XGDirectory dir;
  ASSERT_TRUE(dir.ChangeTo(root));
  yaaf::XGFileSpecifier spec;
  int err = 0;
  spec.SetFile(dir, "folder");
  EXPECT_EQ(spec.OpenCFile("r", &err), nullptr);
  EXPECT_EQ(err, EISDIR);
  spec.SetFile(dir, "pipe");  // would block in fopen if it were tried
  EXPECT_EQ(spec.OpenCFile("rb", &err), nullptr);
  EXPECT_EQ(err, EINVAL);
}

// OpenRegularFile takes the path exactly as written and opens regular files
// only, judged on what was opened, without waiting on a FIFO. A regular file
// whose reads fail (/proc/self/mem) opens, and its reads report the error.
TEST_F(TempFolder, OpenRegularFileTable) {
  Write("plain.txt", "text");
  Write("empty.txt", "");
  fs::create_directories(fs::path(root) / "folder");
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;  // 0: opens
    std::string content;
  };
  // ENOTDIR comes from using a regular file as a folder in the path; the empty path counts as a
  // missing file.
  std::vector<Case> cases = {
      {root + "/plain.txt", 0, "text"},
      {root + "/empty.txt", 0, ""},
      {root + "/PLAIN.TXT", ENOENT, ""},  // no case folding here
      {root + "/folder", EISDIR, ""},
      {root + "/pipe", EINVAL, ""},
      {root + "/plain.txt/x", ENOTDIR, ""},
      {root + "/gone", ENOENT, ""},
      {"", ENOENT, ""},
  };
  // Root may read a file whatever its permission bits, so EACCES could not be expected there.
  if (::geteuid() != 0) {
    Write("locked.txt", "x");
    // Removal in TearDown still works, since deleting needs write access to the folder and not to
    // the file.
    fs::permissions(fs::path(root) / "locked.txt", fs::perms::none);
    cases.push_back({root + "/locked.txt", EACCES, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int err = -1;
    std::FILE* f = yaaf::OpenRegularFile(c.path, &err);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(f != nullptr, c.error == 0);
    if (!f) continue;
    EXPECT_EQ(ReadAll(f), c.content);
    std::fclose(f);
  }
  std::FILE* mem = yaaf::OpenRegularFile("/proc/self/mem");
  ASSERT_NE(mem, nullptr);
  char byte = 0;
  // The read starts at address 0, which is not mapped, so it fails. fread returns 0 at the end of
  // a file too, and only ferror tells the two apart.
  EXPECT_EQ(std::fread(&byte, 1, 1, mem), 0u);
  EXPECT_NE(std::ferror(mem), 0);
  std::fclose(mem);
}

TEST_F(TempFolder, WritingModesOpenThePathAsWritten) {
  yaaf::XGDirectory dir;
  ASSERT_TRUE(dir.ChangeTo(root));
  yaaf::XGFileSpecifier spec;
  spec.SetFile(dir, "out.txt");
  std::FILE* f = spec.OpenCFile("w");
  ASSERT_NE(f, nullptr);
  std::fputs("written", f);
  // Closing writes out the buffered text; without it the read below could find an empty file.
  std::fclose(f);
  f = spec.OpenCFile("r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "written");
  std::fclose(f);
}

TEST(StringList, AppendFindRemove) {
  yaaf::XGStringList list;
  EXPECT_TRUE(list.IsEmpty());
  list.Append("Alpha.cir");
  list.Append("beta.lib");
  EXPECT_EQ(list.Count(), 2u);
  // Find gives an index, or -1 when nothing matches; case counts unless the second argument is
  // true.
  EXPECT_EQ(list.Find("alpha.cir"), -1);
  EXPECT_EQ(list.Find("alpha.cir", true), 0);
  EXPECT_EQ(list.Find("BETA.LIB", true), 1);
  EXPECT_EQ(list.Get(5), "");
  // An index past the end changes nothing; removing 0 then moves beta.lib from index 1 to 0.
  list.Remove(7);
  list.Remove(0);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Get(0), "beta.lib");
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
