// Finding, opening and tracking the files read by ".include", ".lib" and
// piecewise-linear source cards.
#include "input/include_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "prefs/preferences.h"
#include "platform/yaaf/string_list.h"

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// One open file: the stream, and the identity it was checked by.
struct OpenEntry {
  std::FILE* stream;
  std::optional<FileIdentity> identity;
  bool isEditorFile;
};

// The open-file list and the open-name list, index-aligned.
std::vector<OpenEntry> gOpenFiles;
yaaf::XGStringList gOpenNames;

CircuitFileProvider gCircuitFileProvider = nullptr;
std::optional<yaaf::XGFileSpecifier> gAnalysisDocument;

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<FileIdentity> IdentityOf(std::FILE* stream) {
  struct stat st;
  if (::fstat(::fileno(stream), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// The name is being read already: same file (by identity when both are
// known, otherwise by name ignoring case).
bool IsOpenAlready(const std::optional<FileIdentity>& identity, const char* name) {
  for (std::size_t i = 0; i < gOpenFiles.size(); ++i) {
    const OpenEntry& e = gOpenFiles[i];
    if (identity && e.identity) {
      if (*identity == *e.identity) return true;
      continue;
    }
    if (EqualIgnoringCase(gOpenNames.Get(i), name)) return true;
  }
  return false;
}

void AddEntry(std::FILE* stream, const std::string& name, bool isEditorFile) {
  gOpenFiles.push_back(OpenEntry{stream, IdentityOf(stream), isEditorFile});
  gOpenNames.Append(name);
}

int IncludeDepth() {
  int depth = 0;
  for (const OpenEntry& e : gOpenFiles) depth += e.isEditorFile ? 0 : 1;
  return depth;
}

// Enters the editor's own document in the lists when nothing is open yet, so
// that a netlist including itself is refused as nested.
void EnterEditorFile(const yaaf::XGFileSpecifier& file) {
  if (!gOpenFiles.empty()) return;
  std::FILE* f = file.OpenCFile("rb");
  if (f == nullptr) return;
  AddEntry(f, file.GetFileName(), true);
}

// Tries the converted name in one folder. Returns the stream, or null with
// sawOtherFailure set when the name exists there but cannot be opened.
std::FILE* TryFolder(const yaaf::XGDirectory& folder, const std::string& name, const char* mode,
                     bool& sawOtherFailure) {
  yaaf::XGFileSpecifier spec;
  spec.SetFile(folder, name);
  int err = 0;
  std::FILE* f = spec.OpenCFile(mode, &err);
  if (f == nullptr && err != ENOENT && err != ENOTDIR) sawOtherFailure = true;
  return f;
}

std::FILE* SearchFolders(const std::string& name, const char* mode, bool& sawOtherFailure) {
  yaaf::XGDirectory folder;
  const yaaf::XGFileSpecifier* editorFile = gCircuitFileProvider ? gCircuitFileProvider() : nullptr;
  if (editorFile != nullptr && editorFile->IsSet()) {
    EnterEditorFile(*editorFile);
    if (editorFile->GetDirectory(folder)) {
      if (std::FILE* f = TryFolder(folder, name, mode, sawOtherFailure)) return f;
    }
  }
  if (gAnalysisDocument && gAnalysisDocument->GetDirectory(folder)) {
    if (std::FILE* f = TryFolder(folder, name, mode, sawOtherFailure)) return f;
  }
  for (const std::string& path : library_search_paths()) {
    if (!folder.ChangeTo(path)) continue;  // a folder that no longer exists is skipped
    if (std::FILE* f = TryFolder(folder, name, mode, sawOtherFailure)) return f;
  }
  if (folder.SetApplicationFolder()) {
    if (std::FILE* f = TryFolder(folder, name, mode, sawOtherFailure)) return f;
  }
  return nullptr;
}

}  // namespace

std::string convert_include_name(const char* name) {
  if (name == nullptr) return {};
  std::string in(name);
  std::string out;
  // A drive letter ("c:") names the root of a disk: the rest is taken from "/".
  bool driveLetter = in.size() >= 2 && in[1] == ':' && (in.size() == 2 || in[2] != ':') &&
                     ((in[0] >= 'a' && in[0] <= 'z') || (in[0] >= 'A' && in[0] <= 'Z'));
  if (driveLetter) {
    in.erase(0, 2);
    if (in.empty() || (in[0] != '\\' && in[0] != '/')) in.insert(0, "/");
  }
  bool colonPath = in.find(':') != std::string::npos;
  if (!colonPath) {
    for (char c : in) out.push_back(c == '\\' ? '/' : c);
    return out;
  }
  // Colon path: ":" between folders, each further ":" of a run one folder up.
  // A leading single ":" means "this folder", so the path stays relative.
  std::size_t i = 0;
  if (in.size() >= 2 && in[0] == ':' && in[1] != ':') i = 1;
  while (i < in.size()) {
    char c = in[i];
    if (c != ':') {
      out.push_back(c == '\\' ? '/' : c);
      ++i;
      continue;
    }
    std::size_t run = 0;
    while (i < in.size() && in[i] == ':') ++run, ++i;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    for (std::size_t k = 1; k < run; ++k) out += "../";
  }
  return out;
}

std::FILE* open_include_file(const char* name, const char* mode, int& result) {
  result = INCLUDE_NOT_FOUND;
  if (name == nullptr || *name == '\0' || mode == nullptr) return nullptr;
  std::string converted = convert_include_name(name);
  if (converted.empty()) return nullptr;

  bool sawOtherFailure = false;
  std::FILE* f = SearchFolders(converted, mode, sawOtherFailure);
  if (f == nullptr) {
    result = sawOtherFailure ? INCLUDE_OPEN_FAILED : INCLUDE_NOT_FOUND;
    return nullptr;
  }
  std::optional<FileIdentity> identity = IdentityOf(f);
  if (IsOpenAlready(identity, name)) {
    std::fclose(f);
    result = INCLUDE_NESTED;
    return nullptr;
  }
  if (IncludeDepth() >= kMaxIncludeDepth) {
    std::fclose(f);
    result = INCLUDE_TOO_DEEP;
    return nullptr;
  }
  AddEntry(f, name, false);
  result = INCLUDE_OPENED;
  return f;
}

void close_include_file(std::FILE* stream) {
  if (stream == nullptr) return;
  for (std::size_t i = gOpenFiles.size(); i-- > 0;) {
    if (gOpenFiles[i].stream != stream) continue;
    gOpenFiles.erase(gOpenFiles.begin() + static_cast<std::ptrdiff_t>(i));
    gOpenNames.Remove(i);
    break;
  }
  std::fclose(stream);
}

void close_all_include_files() {
  while (!gOpenFiles.empty()) {
    std::fclose(gOpenFiles.back().stream);
    gOpenFiles.pop_back();
  }
  gOpenNames.Clear();
  gAnalysisDocument.reset();
}

int open_include_file_count() { return static_cast<int>(gOpenFiles.size()); }

void set_circuit_file_provider(CircuitFileProvider provider) { gCircuitFileProvider = provider; }

void set_analysis_document_file(const yaaf::XGFileSpecifier* file) {
  if (file == nullptr) {
    gAnalysisDocument.reset();
    return;
  }
  gAnalysisDocument = *file;
}

const yaaf::XGFileSpecifier* analysis_document_file() {
  return gAnalysisDocument ? &*gAnalysisDocument : nullptr;
}

std::vector<std::string> library_search_paths() {
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = search_path_count(); i < n; ++i) paths.push_back(search_path(i));
  return paths;
}
