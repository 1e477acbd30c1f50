// yaaf::XGPreferences: named text values in a per-user settings file,
// replaced atomically on every commit.
#include "platform/yaaf/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/yaaf/errors.h"

namespace yaaf {

namespace {

// A settings file larger than this is not ours (values are at most 255
// characters); it is refused rather than read into memory.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// A folder or file name component taken from the caller: no separators and
// not a reference to the current or parent folder.
bool IsSafeComponent(std::string_view s) {
  // A NUL is refused as well, because the path is later passed on through c_str(), which would
  // lose everything after it.
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// Keeps a value on one line, since Load splits the file at newlines and drops a carriage return at
// the end of a line. The backslash itself is doubled so that Unescape can tell a literal one from
// an escape: a value holding a backslash followed by n comes back as those two characters, not as
// a newline.
std::string Escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash at the very end has nothing to pair with and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    char n = text[++i];
    switch (n) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      default: out.push_back(n);  // "\\" and anything unknown: the character itself
    }
  }
  return out;
}

// Creates every missing folder of path (mode 0700); 0 or an errno value.
int MakeFolders(const std::string& path) {
  // Starting at 1 passes over the root slash. For "/a/b" the prefixes are "/a" and then, with
  // slash at npos, the whole "/a/b", after which the loop returns.
  for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

// A bare file name gives "." and a file in the root gives "/", so the result is never empty and
// can go straight to mkdir, access and open.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so each pass goes on from done; an interrupted call
    // wrote nothing and is repeated.
    ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) throw XGPreferencesError("Unable to write the settings file " + path + ": " + SystemErrorText(errno), errno);
    done += static_cast<std::size_t>(k);
  }
}

}  // namespace

// The file variable, when set and not empty, is returned as it stands and the three names are
// ignored. Otherwise the base is XDG_CONFIG_HOME, or HOME with "/.config" added; a relative value
// counts as unset, and an empty result means neither could be used. HOME=/home/u with the names a,
// b and 1.0 gives /home/u/.config/a/b/1.0.ini.
std::string SettingsFilePath(std::string_view company, std::string_view product, std::string_view version) {
  const char* file = std::getenv(XGPreferences::kFileVariable);
  if (file != nullptr && file[0] != '\0') return file;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + std::string(company) + "/" + std::string(product) + "/" + std::string(version) + ".ini";
}

XGPreferences::XGPreferences(std::string_view company, std::string_view product, std::string_view version)
    : fVersion(version) {
  // Checked before the path is built, so a bad name is refused even when the file variable would
  // make the names irrelevant.
  if (!IsSafeComponent(company) || !IsSafeComponent(product) || !IsSafeComponent(version)) {
    throw XGPreferencesError("Unable to get preferences: invalid settings name");
  }
  fPath = SettingsFilePath(company, product, version);
  if (fPath.empty()) throw XGPreferencesError("Unable to get preferences: neither XDG_CONFIG_HOME nor HOME is set");
  // The store is made when it is opened, so that a folder that cannot be
  // created or written is reported now rather than when settings are saved.
  std::string folder = FolderOf(fPath);
  if (int err = MakeFolders(folder); err != 0) {
    throw XGPreferencesError("Unable to get preferences: cannot create " + folder + ": " + SystemErrorText(err), err);
  }
  // Write and search permission on the folder itself are needed because Flush creates a temporary
  // file there and renames it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw XGPreferencesError("Unable to get preferences: cannot write to " + folder + ": " + SystemErrorText(errno), errno);
  }
  Load();
}

XGPreferences::~XGPreferences() {
  try {
    // Destructors are noexcept by default, so a failed save is printed here instead of thrown.
    // Call Flush beforehand to receive the error.
    Flush();
  } catch (const XGPreferencesError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

bool XGPreferences::IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  if (key.front() == ' ' || key.front() == '\t' || key.back() == ' ' || key.back() == '\t') return false;
  // The length 5 is given because the set includes a NUL, where a plain literal would be cut
  // short. Refusing "[" also makes Load skip a section line that contains "=": "[a=b]" yields the
  // key "[a".
  return key.find_first_of(std::string_view("=[\n\r\0", 5)) == std::string_view::npos;
}

void XGPreferences::Load() {
  // O_NONBLOCK: a FIFO in the settings file's place is refused below rather
  // than waited on (a regular file reads the same either way).
  int fd = ::open(fPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return;  // a fresh store
    throw XGPreferencesError("Unable to get preferences: " + fPath + ": " + SystemErrorText(errno), errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    ::close(fd);
    throw XGPreferencesError("Unable to get preferences: " + fPath + " is not a settings file");
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t k = ::read(fd, text.data() + done, text.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      // close may change errno, so the read error is saved first.
      int err = errno;
      ::close(fd);
      throw XGPreferencesError("Unable to get preferences: " + fPath + ": " + SystemErrorText(err), err);
    }
    // The file became shorter after fstat; text is then cut to what was really read.
    if (k == 0) break;
    done += static_cast<std::size_t>(k);
  }
  ::close(fd);
  text.resize(done);

  // Section lines and lines that are not "key=value" are skipped; a later
  // line for the same key wins.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  // There can be no more keys than lines, so neither container has to grow during the loop.
  fIndex.reserve(lines);
  fValues.reserve(lines);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first "=" separates, so "a=b=c" is the key a with the value "b=c".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    if (!IsValidKey(key)) continue;
    std::string value = Unescape(line.substr(eq + 1));
    // The limit applies after unescaping, to the characters as held in memory. WriteString
    // measures the same way, so a value it accepted is not cut here.
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
    auto it = FindKey(key);
    if (it != fValues.end()) {
      it->second = std::move(value);
    } else {
      // The size before the append is the position the new pair will take, so the index entry has
      // to be made first.
      fIndex.emplace(std::string(key), fValues.size());
      fValues.emplace_back(std::string(key), std::move(value));
    }
  }
}

// fIndex maps a key to its position in fValues, which keeps the pairs in order. The two must
// change together, or a lookup would land on the wrong pair.
std::vector<std::pair<std::string, std::string>>::iterator XGPreferences::FindKey(std::string_view key) {
  const auto at = fIndex.find(key);
  return at == fIndex.end() ? fValues.end() : fValues.begin() + static_cast<std::ptrdiff_t>(at->second);
}

std::vector<std::pair<std::string, std::string>>::const_iterator XGPreferences::FindKey(std::string_view key) const {
  const auto at = fIndex.find(key);
  return at == fIndex.end() ? fValues.end() : fValues.begin() + static_cast<std::ptrdiff_t>(at->second);
}

bool XGPreferences::ReadString(std::string_view key, std::string& out) const {
  auto it = FindKey(key);
  // out is left untouched when the key is missing, so a caller can put a default in it beforehand.
  if (it == fValues.end()) return false;
  out = it->second;
  return true;
}

bool XGPreferences::WriteString(std::string_view key, std::string_view value) {
  if (!IsValidKey(key) || value.size() > kMaxValueLength) return false;
  auto it = FindKey(key);
  if (it != fValues.end()) {
    // An equal value returns before fDirty is set, so storing the same settings again does not
    // rewrite the file.
    if (it->second == value) return true;
    it->second = std::string(value);
  } else {
    fIndex.emplace(std::string(key), fValues.size());
    fValues.emplace_back(std::string(key), std::string(value));
  }
  fDirty = true;
  return true;
}

bool XGPreferences::Delete(std::string_view key) {
  auto it = FindKey(key);
  if (it == fValues.end()) return false;
  fIndex.erase(fIndex.find(key));
  // erase returns the place of the pair after the removed one, where renumbering starts: with a, b
  // and c at 0, 1 and 2, deleting a leaves b at 0 and c at 1.
  it = fValues.erase(it);
  // The keys after it each stand one place earlier.
  for (; it != fValues.end(); ++it) fIndex.find(it->first)->second = static_cast<std::size_t>(it - fValues.begin());
  fDirty = true;
  return true;
}

// Writes a temporary file, syncs it and renames it over the old one, so a reader finds either the
// old settings or the new. A failure up to and including the rename throws before fDirty is
// cleared, so the next Flush tries again.
void XGPreferences::Flush() {
  if (!fDirty) return;
  std::string folder = FolderOf(fPath);
  if (int err = MakeFolders(folder); err != 0) {
    throw XGPreferencesError("Unable to create the settings folder " + folder + ": " + SystemErrorText(err), err);
  }
  std::string text = "[" + fVersion + "]\n";
  for (const auto& [key, value] : fValues) text += key + "=" + Escape(value) + "\n";

  // mkstemp makes the file with mode 0600 and a name no one else holds.
  std::string temp = fPath + ".XXXXXX";
  // mkostemp writes the chosen name over the X characters in temp, which the later calls then use.
  // The file lies beside its target because rename cannot cross file systems.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    throw XGPreferencesError("Unable to write the settings file " + fPath + ": " + SystemErrorText(errno), errno);
  }
  try {
    if (::fchmod(fd, 0600) != 0) {
      throw XGPreferencesError("Unable to protect the settings file " + temp + ": " + SystemErrorText(errno), errno);
    }
    WriteAll(fd, text, temp);
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
      throw XGPreferencesError("Unable to write the settings file " + temp + ": " + SystemErrorText(errno), errno);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // close can report a late write error, so it must succeed before the old file is replaced. It
  // stands outside the try block, whose handler would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw XGPreferencesError("Unable to write the settings file " + temp + ": " + SystemErrorText(err), err);
  }
  if (::rename(temp.c_str(), fPath.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw XGPreferencesError("Unable to replace the settings file " + fPath + ": " + SystemErrorText(err), err);
  }
  // Make the rename itself durable.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open the folder is not an error, as the new file is already in place.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  fDirty = false;
}

}  // namespace yaaf
