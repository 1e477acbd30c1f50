// Tests of the settings store in a temporary XDG_CONFIG_HOME.
#include "platform/yaaf/preferences.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/yaaf/errors.h"

namespace {

namespace fs = std::filesystem;
using yaaf::XGPreferences;

// Points XDG_CONFIG_HOME at a fresh folder and clears the file override;
// both are put back afterwards.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and root can
    // be taken only after the call.
    std::string tmpl = (fs::temp_directory_path() / "ohmrix-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    // Both variables have to be saved before the calls below overwrite them, or TearDown would put
    // back the test's own values.
    Save("XDG_CONFIG_HOME", savedXdg);
    Save(XGPreferences::kFileVariable, savedFile);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::unsetenv(XGPreferences::kFileVariable);
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", savedXdg);
    Restore(XGPreferences::kFileVariable, savedFile);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root, ec);
  }
  // An unset variable leaves the slot empty, which differs from a variable set to an empty string.
  // The value is copied because the pointer from getenv may not survive a later setenv.
  static void Save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    if (v != nullptr) slot = v;
  }
  // An empty slot means the variable did not exist before the test, so it is removed rather than
  // set to "".
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A file that cannot be opened yields an empty string instead of an error, so comparisons with
  // expected text fail plainly. Binary mode keeps the bytes exactly as stored.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The first two names become nested folders, and the third names the file as well as the section
  // header inside it.
  std::string IniPath() const { return root + "/Zelk Inc./Ohmrix/3.1.5.ini"; }

  std::string root;
  std::optional<std::string> savedXdg, savedFile;
};

// The inner block stands for the first run of a program: the store's destructor commits the
// pending values at its end, and a second store then reads them from disk.
TEST_F(PreferencesTest, ValuesSurviveARestartInAPrivateFile) {
  {
    XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
    EXPECT_EQ(prefs.GetPath(), IniPath());
    std::string v = "unchanged";
    EXPECT_FALSE(prefs.ReadString("IPport", v));
    // A failed read leaves the caller's string alone, so a default can be put there beforehand.
    EXPECT_EQ(v, "unchanged");
    ASSERT_TRUE(prefs.WriteString("IPport", "32005"));
    // An empty value is a real entry: it is written as "TCPHostID=" and later read back with a
    // true result, unlike a key that is absent.
    ASSERT_TRUE(prefs.WriteString("TCPHostID", ""));
    ASSERT_TRUE(prefs.WriteString("IPport", "40000"));  // a rewrite keeps one entry
    EXPECT_TRUE(fs::is_directory(root + "/Zelk Inc./Ohmrix")) << "opening makes the folders";
    EXPECT_FALSE(fs::exists(IniPath())) << "nothing is written before the commit";
  }
  struct stat st;
  ASSERT_EQ(::stat(IniPath().c_str(), &st), 0);
  // Only the owner may read or write the file, with no bits for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // IPport was written twice but keeps its first position and carries the later value, 40000.
  EXPECT_EQ(Slurp(IniPath()), "[3.1.5]\nIPport=40000\nTCPHostID=\n");
  // Only the settings file is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/Zelk Inc./Ohmrix"), fs::directory_iterator()), 1);

  XGPreferences again("Zelk Inc.", "Ohmrix", "3.1.5");
  std::string v;
  ASSERT_TRUE(again.ReadString("IPport", v));
  EXPECT_EQ(v, "40000");
  ASSERT_TRUE(again.ReadString("TCPHostID", v));
  EXPECT_EQ(v, "");
}

TEST_F(PreferencesTest, DeleteSaysWhetherTheValueExisted) {
  XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
  ASSERT_TRUE(prefs.WriteString("FileAlias0", "/lib/a"));
  ASSERT_TRUE(prefs.WriteString("FileAlias1", "/lib/b"));
  EXPECT_TRUE(prefs.Delete("FileAlias0"));
  EXPECT_FALSE(prefs.Delete("FileAlias0"));
  EXPECT_FALSE(prefs.Delete("FileAlias2"));
  // Close commits the changes, which must reach the disk before the second store loads the file.
  prefs.Close();
  XGPreferences again("Zelk Inc.", "Ohmrix", "3.1.5");
  std::string v;
  EXPECT_FALSE(again.ReadString("FileAlias0", v));
  EXPECT_TRUE(again.ReadString("FileAlias1", v));
  // The keys after a deleted one are still found and changed in place; a
  // key written again after its delete goes last.
  ASSERT_TRUE(again.WriteString("A", "1"));
  // The order is now FileAlias1, A, B. Deleting the first moves the other two up, so the write to
  // A and the read of B below show that lookups still reach the right entries after the shift.
  ASSERT_TRUE(again.WriteString("B", "2"));
  EXPECT_TRUE(again.Delete("FileAlias1"));
  ASSERT_TRUE(again.WriteString("A", "3"));
  ASSERT_TRUE(again.ReadString("B", v));
  EXPECT_EQ(v, "2");
  ASSERT_TRUE(again.WriteString("FileAlias1", "/lib/c"));
  again.Close();
  // A took its new value in place, while FileAlias1 lost its old position by being deleted and
  // returned at the end.
  EXPECT_EQ(Slurp(IniPath()), "[3.1.5]\nA=3\nB=2\nFileAlias1=/lib/c\n");
}

TEST_F(PreferencesTest, ValuesUpTo255CharactersOfAnyByte) {
  std::string longest(255, 'v');
  // Holds what a line-based file could garble: an equals sign, a backslash and letter n beside a
  // real newline, a carriage return, a zero byte, a byte above 127, brackets and a trailing space.
  // The zero byte is added as a char because a C string literal would be cut off there.
  std::string awkward = std::string("a=b\\n\nline two\r\\") + '\0' + "\xB5 [x] ";
  {
    XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
    EXPECT_TRUE(prefs.WriteString("Long", longest));
    // One character over the limit is refused outright, not shortened, and the later read confirms
    // that nothing was stored under the key.
    EXPECT_FALSE(prefs.WriteString("TooLong", std::string(256, 'v')));
    EXPECT_TRUE(prefs.WriteString("Awkward", awkward));
  }
  XGPreferences again("Zelk Inc.", "Ohmrix", "3.1.5");
  std::string v;
  ASSERT_TRUE(again.ReadString("Long", v));
  EXPECT_EQ(v, longest);
  EXPECT_FALSE(again.ReadString("TooLong", v));
  ASSERT_TRUE(again.ReadString("Awkward", v));
  EXPECT_EQ(v, awkward);
}

TEST_F(PreferencesTest, InvalidKeysAreRefused) {
  XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
  // Each of these would be ambiguous in the file: "a=b" with value x would give the line a=b=x,
  // which splits at the wrong place, "[sec]" resembles a section header, and a newline would break
  // the entry in two.
  for (const char* key : {"", "a=b", "[sec]", "two\nlines", " padded", "padded "}) {
    EXPECT_FALSE(prefs.WriteString(key, "x")) << key;
  }
  // Keys have the same limit as values: 255 characters pass and 256 do not.
  EXPECT_FALSE(prefs.WriteString(std::string(256, 'k'), "x"));
  EXPECT_TRUE(prefs.WriteString(std::string(255, 'k'), "x"));
}

TEST_F(PreferencesTest, NamesCannotLeaveTheSettingsFolder) {
  // The names become parts of a path, so ".." would climb a level and "a/b" would add one. The
  // constructor throws before any store exists.
  EXPECT_THROW(XGPreferences("..", "Ohmrix", "3.1.5"), yaaf::XGPreferencesError);
  EXPECT_THROW(XGPreferences("Zelk Inc.", "a/b", "3.1.5"), yaaf::XGPreferencesError);
  EXPECT_THROW(XGPreferences("Zelk Inc.", "Ohmrix", ""), yaaf::XGPreferencesError);
}

TEST_F(PreferencesTest, FallsBackToDotConfigAndHonoursTheFileVariable) {
  const char* home = std::getenv("HOME");
  // Copied before HOME is changed, since the old pointer may then be stale; afterwards home serves
  // only to tell whether the variable was set. The fixture does not restore HOME, so this test
  // does it at the end.
  std::string savedHome = home != nullptr ? home : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", root.c_str(), 1);
  EXPECT_EQ(yaaf::SettingsFilePath("Zelk Inc.", "Ohmrix", "3.1.5"), root + "/.config/Zelk Inc./Ohmrix/3.1.5.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(yaaf::SettingsFilePath("Zelk Inc.", "Ohmrix", "3.1.5"), root + "/.config/Zelk Inc./Ohmrix/3.1.5.ini");
  ::setenv(XGPreferences::kFileVariable, (root + "/test.ini").c_str(), 1);
  {
    XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
    // The variable gives the complete path, so neither the folders nor the file name are built
    // from the three names. The third still supplies the section header.
    EXPECT_EQ(prefs.GetPath(), root + "/test.ini");
    ASSERT_TRUE(prefs.WriteString("Nice", "1"));
  }
  EXPECT_EQ(Slurp(root + "/test.ini"), "[3.1.5]\nNice=1\n");
  if (home != nullptr) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(PreferencesTest, AStoreThatCannotBeMadeOrReadIsAnError) {
  // create_directories makes every part of the path, including the last, so a folder called
  // 3.1.5.ini occupies the file's place. The constructor reports this itself instead of leaving it
  // to the first read or commit.
  fs::create_directories(IniPath());  // a folder where the file should be
  EXPECT_THROW(XGPreferences("Zelk Inc.", "Ohmrix", "3.1.5"), yaaf::XGPreferencesError);
  std::ofstream(root + "/Blocked") << "a file where a folder should be";
  EXPECT_THROW(XGPreferences("Blocked", "Ohmrix", "3.1.5"), yaaf::XGPreferencesError);
  // The file named by the variable: a FIFO is refused at once, not waited
  // on; an empty file is an empty store.
  const std::string pipe = root + "/settings.fifo";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a store that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ::setenv(XGPreferences::kFileVariable, pipe.c_str(), 1);
  EXPECT_THROW(XGPreferences("Zelk Inc.", "Ohmrix", "3.1.5"), yaaf::XGPreferencesError);
  const std::string empty = root + "/empty.ini";
  std::ofstream(empty).flush();
  ::setenv(XGPreferences::kFileVariable, empty.c_str(), 1);
  XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
  std::string value;
  EXPECT_FALSE(prefs.ReadString("anything", value));
}

// A commit that fails half way (the file size limit stops the write of the
// temporary file) leaves the old file whole and no temporary behind.
TEST_F(PreferencesTest, AFailedCommitLeavesTheOldFile) {
  {
    XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
    ASSERT_TRUE(prefs.WriteString("Keep", "old"));
  }
  std::string before = Slurp(IniPath());

  XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
  // Twenty entries of 206 or 207 bytes come to over 4000 bytes, well past the 1000-byte limit set
  // below, so the write is certain to be cut short.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(prefs.WriteString("Key" + std::to_string(i), std::string(200, 'n')));
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, because an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 1000;
  // By default SIGXFSZ ends the process. With the signal ignored, the oversized write fails with
  // an error that Flush can turn into an exception.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // EXPECT rather than ASSERT, so that the limit and the signal handler are put back even if
  // nothing is thrown.
  EXPECT_THROW(prefs.Flush(), yaaf::XGPreferencesError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(Slurp(IniPath()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/Zelk Inc./Ohmrix"), fs::directory_iterator()), 1);
  // The changes are still pending and go out at the next commit.
  prefs.Flush();
  // A fresh store reads from disk, so finding the last key written, Key19, shows that the second
  // Flush saved the pending changes.
  XGPreferences again("Zelk Inc.", "Ohmrix", "3.1.5");
  std::string v;
  EXPECT_TRUE(again.ReadString("Key19", v));
}

TEST_F(PreferencesTest, HandEditedFilesAreReadTolerantly) {
  fs::create_directories(fs::path(IniPath()).parent_path());
  // Mixes CRLF and LF line ends, a line without an equals sign, an empty key, a repeated key, a
  // value over the limit and a last line with no newline. None of these makes the constructor
  // throw.
  std::ofstream(IniPath(), std::ios::binary) << "[3.1.5]\r\nA=1\r\nnot a pair\n=empty key\nA=2\nB=" << std::string(300, 'x')
                                             << "\nC=no newline at end";
  XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
  std::string v;
  ASSERT_TRUE(prefs.ReadString("A", v));
  // The later of two entries for a key wins, and the carriage return after the first is not taken
  // as part of a value.
  EXPECT_EQ(v, "2");
  ASSERT_TRUE(prefs.ReadString("B", v));
  // An overlong value from the file is cut to 255 characters, whereas WriteString refuses one.
  EXPECT_EQ(v.size(), 255u);
  ASSERT_TRUE(prefs.ReadString("C", v));
  EXPECT_EQ(v, "no newline at end");
  EXPECT_FALSE(prefs.ReadString("", v));
  // Written back in the order the keys first stood, each once.
  ASSERT_TRUE(prefs.WriteString("D", "4"));
  prefs.Close();
  // The commit rewrites the whole file in plain form: line ends become LF, the two unusable lines
  // are gone, and A stands once, at its first position with its last value.
  EXPECT_EQ(Slurp(IniPath()), "[3.1.5]\nA=2\nB=" + std::string(255, 'x') + "\nC=no newline at end\nD=4\n");
}

}  // namespace
