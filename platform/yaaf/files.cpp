// yaaf::XGDirectory and yaaf::XGFileSpecifier over POSIX calls and the C runtime.
#include "platform/yaaf/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/yaaf/string_list.h"

namespace yaaf {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A reading mode opens an existing file and never writes it.
bool IsReadingMode(const char* mode) {
  if (mode == nullptr || mode[0] != 'r') return false;
  return std::strchr(mode, '+') == nullptr;
}

// Joins a folder prefix built so far and one component.
std::string JoinComponent(const std::string& prefix, std::string_view component) {
  if (prefix.empty()) return std::string(component);
  if (prefix.back() == '/') return prefix + std::string(component);
  return prefix + "/" + std::string(component);
}

// The entry of folder whose name equals component ignoring case; the
// smallest such name (byte order) when several do, so the choice does not
// depend on the folder's listing order. Empty when none.
std::string MatchInFolder(const std::string& folder, std::string_view component) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!EqualIgnoringCase(name, component)) continue;
    if (best.empty() || name < best) best = std::string(name);
  }
  ::closedir(dir);
  return best;
}

}  // namespace

bool XGDirectory::ChangeTo(std::string_view path) {
  if (path.empty()) return false;
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  fPath = std::move(p);
  return true;
}

bool XGDirectory::SetApplicationFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() - 1) return false;
  std::string exe(buffer.data(), static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return false;
  return ChangeTo(slash == 0 ? std::string("/") : exe.substr(0, slash));
}

bool XGFileSpecifier::GetDirectory(XGDirectory& folder) const {
  if (fPath.empty()) return false;
  std::size_t slash = fPath.rfind('/');
  if (slash == std::string::npos) return folder.ChangeTo(".");
  if (slash == 0) return folder.ChangeTo("/");
  return folder.ChangeTo(fPath.substr(0, slash));
}

std::string XGFileSpecifier::GetFileName() const {
  std::size_t slash = fPath.rfind('/');
  if (slash == std::string::npos) return fPath;
  return fPath.substr(slash + 1);
}

void XGFileSpecifier::SetFile(const XGDirectory& folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') {
    fPath = std::string(name);
    return;
  }
  fPath = JoinComponent(folder.GetPath(), name);
}

std::FILE* XGFileSpecifier::OpenCFile(const char* mode, int* error) const {
  int dummy = 0;
  int& err = error != nullptr ? *error : dummy;
  err = 0;
  if (fPath.empty() || mode == nullptr) {
    err = ENOENT;
    return nullptr;
  }
  if (!IsReadingMode(mode)) {
    std::FILE* f = std::fopen(fPath.c_str(), mode);
    if (f == nullptr) err = errno;
    return f;
  }

  std::string path = fPath;
  if (!Exists(path)) path = FindPathIgnoringCase(fPath);
  if (path.empty()) {
    err = ENOENT;
    return nullptr;
  }
  // Only regular files: a folder reads as nothing, and a FIFO or device
  // could block or never end.
  return OpenRegularFile(path, &err);
}

std::FILE* OpenRegularFile(const std::string& path, int* error) {
  int dummy = 0;
  int& err = error != nullptr ? *error : dummy;
  err = 0;
  if (path.empty()) {
    err = ENOENT;
    return nullptr;
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The file is
  // checked on the descriptor, so a name replaced after any earlier test
  // is judged by what was really opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  return f;
}

std::string XGFileSpecifier::GetCanonicalPath() const {
  namespace fs = std::filesystem;
  if (fPath.empty()) return {};
  std::error_code ec;
  fs::path p(fPath);
  fs::path resolved = fs::canonical(p, ec);
  if (!ec) return resolved.string();
  fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
  if (!ec && p.has_filename()) return (folder / p.filename()).string();
  fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal().string();
}

bool operator==(const XGFileSpecifier& a, const XGFileSpecifier& b) {
  if (a.fPath == b.fPath) return true;
  if (a.fPath.empty() || b.fPath.empty()) return false;
  return a.GetCanonicalPath() == b.GetCanonicalPath();
}

std::string FindPathIgnoringCase(std::string_view path) {
  if (path.empty()) return {};
  std::string built;
  std::size_t pos = 0;
  if (path.front() == '/') {
    built = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view component = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (component.empty()) {
      if (slash == path.size()) break;
      continue;
    }
    std::string exact = JoinComponent(built, component);
    if (component == "." || component == ".." || Exists(exact)) {
      built = std::move(exact);
      continue;
    }
    std::string match = MatchInFolder(built, component);
    if (match.empty()) return {};
    built = JoinComponent(built, match);
  }
  if (!Exists(built)) return {};
  return built;
}

}  // namespace yaaf
