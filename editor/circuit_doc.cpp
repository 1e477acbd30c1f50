// The circuit document: reading and writing with the file's line ends.
#include "editor/circuit_doc.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

#include "editor/window_helpers.h"
#include "platform/yaaf/files.h"
#include "platform/yaaf/gui/window.h"

namespace {

// Converts between the line ends of a circuit file and the LF-only text held in memory, and
// handles the document's menu commands. ReadFrom passes the file's bytes through ReadLineEnds,
// which also updates fLineEnds, and WriteTo turns the text back with that style. Both then record
// the file's write time, which FileChangedOnDisk compares with the disk. Save falls back to SaveAs
// when there is no path, and SaveAs chooses one before it calls Save.
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

struct CloseFile {
  // unique_ptr calls its deleter for a non-null pointer only, so fclose never gets null here.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string ReadLineEnds(std::string_view bytes, uint8_t& style) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    if (!IsLineEnd(b)) {
      out += b;
      continue;
    }
    out += '\n';
    // In "a\n\nb" the first LF is skipped here and the second, followed by 'b', sets the LF style.
    if (i + 1 >= bytes.size() || bytes[i + 1] == b) continue;
    // An equal byte was ruled out above, so this is the other half of a pair. Stepping over it
    // makes "a\r\nb" give one LF, not two.
    if (IsLineEnd(bytes[i + 1])) {
      style = kLineEndsCRLF;
      ++i;
    } else {
      style = b == '\r' ? kLineEndsCR : kLineEndsLF;
    }
  }
  return out;
}

// Each character is converted without looking at its neighbours, so WriteTo can cut the text at
// any block boundary and get the same bytes.
std::string WriteLineEnds(std::string_view text, uint8_t style) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (!IsLineEnd(c)) {
      out += c;
    } else if (style == kLineEndsCR) {
      out += '\r';
    } else if (style == kLineEndsCRLF) {
      out += "\r\n";
    } else {
      out += '\n';
    }
  }
  return out;
}

const yaaf::XGDispatchTable* TEditCktDoc::GetDispatchTable() const {
  static const yaaf::XGDispatchRow rows[] = {yaaf::Row(yaaf::kMsgMenu, &TEditCktDoc::DoMenu)};
  static const yaaf::XGDispatchTable table = {rows, std::size(rows), XGDocument::GetDispatchTable()};
  return &table;
}

int32_t TEditCktDoc::DoMenu(yaaf::XGMessage& msg) {
  switch (msg.command) {
    case yaaf::kCmdSave: Save(); return 0;
    case yaaf::kCmdSaveAs: SaveAs(); return 0;
    case yaaf::kCmdRevert: Revert(); return 0;
    default: return -1;
  }
}

std::string TEditCktDoc::GetName() const { return HasFile() ? XGDocument::GetName() : "untitled"; }

void TEditCktDoc::RecordStamp(const std::string& path) {
  std::error_code ec;
  // The error_code form doesn't throw for a file system error; it stores the minimum time, which
  // then differs from a real stamp.
  fStamp = std::filesystem::last_write_time(path, ec);
}

bool TEditCktDoc::FileChangedOnDisk() const {
  if (!HasFile()) return false;
  std::error_code ec;
  auto now = std::filesystem::last_write_time(GetPath(), ec);
  // Any difference counts, so a file replaced by an older copy is noticed too. A file whose time
  // can't be read counts as unchanged.
  return !ec && now != fStamp;
}

bool TEditCktDoc::ReadFrom(const std::string& path) {
  // A regular file only, read through the C runtime: a folder, a FIFO or a
  // file that went away since it was chosen is a failure to report, never
  // an exception or a wait.
  std::unique_ptr<std::FILE, CloseFile> f(yaaf::OpenRegularFile(path));
  if (!f) return false;
  try {
    std::string bytes;
    char block[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.append(block, got);
    // fread returns 0 both at the end and on an error; only ferror tells a complete file from a
    // broken read.
    if (std::ferror(f.get()) != 0) return false;
    f.reset();
    if (!fText.SetBytes(ReadLineEnds(bytes, fLineEnds))) return false;
  } catch (const std::bad_alloc&) {
    return false;  // a file larger than memory allows: not opened
  }
  RecordStamp(path);
  return true;
}

bool TEditCktDoc::WriteTo(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // Written a block at a time, so a large text needs no second full copy.
  constexpr size_t kBlock = 64 * 1024;
  std::string_view text = fText.View();
  for (size_t at = 0; at < text.size(); at += kBlock) {
    std::string bytes = WriteLineEnds(text.substr(at, kBlock), fLineEnds);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  out.close();
  // Closing flushes the last buffered bytes, so a full disk may show only now. The stream is
  // therefore tested after close, before the save counts as done.
  if (!out) return false;
  RecordStamp(path);
  return true;
}

bool TEditCktDoc::Save() {
  if (!HasFile()) return SaveAs();
  // The loop runs over a copy of the list, so an editor that leaves the document during the call
  // can't invalidate the iteration.
  for (yaaf::XGDocEditor* e : std::vector<yaaf::XGDocEditor*>(Editors())) e->PrepareSave();
  if (!WriteTo(GetPath())) {
    ReportFileOpenError(GetPath());
    return false;
  }
  SetDirty(false);
  for (yaaf::XGDocEditor* e : std::vector<yaaf::XGDocEditor*>(Editors())) e->DocumentSaved();
  return true;
}

bool TEditCktDoc::SaveAs() {
  if (!ChooseCircuitFile(this)) return false;
  return Save();
}

bool TEditCktDoc::Revert() {
  if (!HasFile()) return false;
  if (!ReadFrom(GetPath())) {
    ReportFileOpenError(GetPath());
    return false;
  }
  SetDirty(false);
  for (yaaf::XGDocEditor* e : std::vector<yaaf::XGDocEditor*>(Editors())) e->DocumentReverted();
  return true;
}

bool ChooseCircuitFile(TEditCktDoc* doc) {
  std::string path = yaaf::XGChooseSaveFile("Save Circuit File", doc->GetName(), doc->SaveFilters(),
                                            doc->DefaultExtension());
  if (path.empty()) return false;
  // Creating the file proves it can be written.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    ReportFileOpenError(path);
    return false;
  }
  std::fclose(f);
  doc->SetPath(path);
  return true;
}
