// yaaf::XGDirectory and yaaf::XGFileSpecifier: folders and files named by
// path, joined and opened with the C runtime (no GUI toolkit involved).
//
// Paths are single-byte texts with "/" between components. Opening a file
// for reading is forgiving about letter case: a path that does not exist as
// written is looked up component by component, ignoring ASCII case, so that
// netlists written on case-insensitive systems find their files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace yaaf {

// A folder. An empty object names no folder.
class XGDirectory {
 public:
  XGDirectory() = default;

  // Makes this object name the folder at path (relative paths are taken
  // from the working folder). False, with the object unchanged, when path
  // is empty or is not an existing folder.
  [[nodiscard]] bool ChangeTo(std::string_view path);

  // Makes this object name the folder that holds the running program.
  // False when the program's own path cannot be found.
  [[nodiscard]] bool SetApplicationFolder();

  const std::string& GetPath() const { return fPath; }
  bool IsSet() const { return !fPath.empty(); }

 private:
  std::string fPath;
};

// A file named by its path. The file need not exist.
class XGFileSpecifier {
 public:
  XGFileSpecifier() = default;
  explicit XGFileSpecifier(std::string_view path) : fPath(path) {}

  void SetPath(std::string_view path) { fPath = path; }
  const std::string& GetPath() const { return fPath; }
  bool IsSet() const { return !fPath.empty(); }

  // Makes this specifier name the folder itself (a later SetFile with the
  // same folder names a file inside it).
  void SetPathFromHandle(const XGDirectory& folder) { fPath = folder.GetPath(); }

  // The folder part of the path ("." for a bare name, "/" for a file in the
  // root). False when the specifier is empty.
  [[nodiscard]] bool GetDirectory(XGDirectory& folder) const;

  // The last component of the path (empty when the path ends in "/").
  std::string GetFileName() const;

  // Names the file `name` inside `folder`, with one "/" between them. An
  // absolute name is taken as it stands; an empty folder leaves the name
  // relative to the working folder.
  void SetFile(const XGDirectory& folder, std::string_view name);

  // Opens the file with the C runtime's fopen modes. Reading modes ("r",
  // "rb", no "+", "w" or "a") open regular files only, and fall back to a
  // case-insensitive lookup of each component when the path does not exist
  // as written. Returns null on failure with *error (when given) set to an
  // errno value: ENOENT not found, EISDIR/EINVAL not a regular file,
  // others as fopen reports them.
  [[nodiscard]] std::FILE* OpenCFile(const char* mode, int* error = nullptr) const;

  // The absolute path with ".", ".." and symbolic links resolved. For a
  // file that does not exist yet, its folder is resolved and the name
  // appended; when not even the folder exists, the path made absolute and
  // normalised as written.
  std::string GetCanonicalPath() const;

  // Two specifiers are equal when they name the same file: equal canonical
  // paths, so "a/../b.spi" and "./b.spi" compare equal.
  friend bool operator==(const XGFileSpecifier& a, const XGFileSpecifier& b);

 private:
  std::string fPath;
};

// Opens the file named exactly `path` for reading, when it is a regular file:
// a folder, a FIFO, a device or a socket is refused without blocking or
// reading from it, also when the name is swapped for one between a check and
// the open. Null on failure with *error (when given) set to an errno value:
// ENOENT not found, EISDIR a folder, EINVAL not a regular file, others as
// open reports them (EACCES, ENOTDIR, ...).
[[nodiscard]] std::FILE* OpenRegularFile(const std::string& path, int* error = nullptr);

// The path of an existing file or folder that equals `path` except for ASCII
// letter case, component by component; an exact match is preferred at each
// step. Empty when there is none.
std::string FindPathIgnoringCase(std::string_view path);

}  // namespace yaaf
