// The analysis document: Save, Save As and Revert of an analysis window's
// file, and opening analysis files into windows of their kind.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/new_analysis.h"
#include "editor/window_helpers.h"
#include "frontend/plots.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/files.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void UnableToOpen(const std::string& path) { (void)XGErrorAlertText("Unable to open file", "File:  " + BaseName(path)); }

void CouldNotRead() { (void)XGErrorAlertText("Could not read file", "It is either corrupt or a newer version"); }

// The fields are carried over unconverted, so the month still counts from 0 and the year from
// 1900. FromRunDate is the exact reverse; a field added to one must be added to the other.
RunDate ToRunDate(const std::tm& t) {
  return RunDate{t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}

std::tm FromRunDate(const RunDate& d) {
  std::tm t{};
  t.tm_sec = d.sec, t.tm_min = d.min, t.tm_hour = d.hour, t.tm_mday = d.mday, t.tm_mon = d.mon;
  t.tm_year = d.year, t.tm_wday = d.wday, t.tm_yday = d.yday, t.tm_isdst = d.isdst;
  return t;
}

// Screen coordinates are stored in 16 bits. Clamping turns 40000 into 32767, where a plain cast
// would wrap it to -25536 and put the window far off on the other side.
int16_t ToInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// A missing view reads as empty text and, in SetTextOf, ignores the write, so a layout may leave
// out any of the common text items.
std::string TextOf(XGView* v) { return v ? v->GetText() : std::string(); }
void SetTextOf(XGView* v, const std::string& text) {
  if (v) v->SetText(text);
}

}  // namespace

// ---- the window's file ----

void RunListsIntoHead(const TRunLists& lists, AnalysisFileHead& head) {
  head.fSaveNodes.fUseFileSave = lists.fUseFileSave;
  head.fSaveNodes.fNames = lists.fSaveNodes;
  head.fSaveDevParams.fUseFileSave = lists.fUseFileDevSave;
  head.fSaveDevParams.fSaveAllCurrents = lists.fSaveAllCurrents;
  head.fSaveDevParams.fEntries = lists.fSaveDevParams;
  head.fNodeSetIC.fUseFileConditions = lists.fUseFileConditions;
  head.fNodeSetIC.fList = lists.fConditions;
}

// Mirror of RunListsIntoHead: a list handled in only one of the two would be lost on saving or on
// reading back.
void HeadIntoRunLists(const AnalysisFileHead& head, TRunLists& lists) {
  lists.fUseFileSave = head.fSaveNodes.fUseFileSave;
  lists.fSaveNodes = head.fSaveNodes.fNames;
  lists.fUseFileDevSave = head.fSaveDevParams.fUseFileSave;
  lists.fSaveAllCurrents = head.fSaveDevParams.fSaveAllCurrents;
  lists.fSaveDevParams = head.fSaveDevParams.fEntries;
  lists.fUseFileConditions = head.fNodeSetIC.fUseFileConditions;
  lists.fConditions = head.fNodeSetIC.fList;
}

AnalysisFileHead TAnalysis::CurrentHead() const {
  // Starting from the kept head preserves the sub-records that this window does not edit; the
  // lines below overwrite only what the window holds itself.
  AnalysisFileHead head = fFileHead;
  head.fKind = fKind;
  RunListsIntoHead(fRunLists, head);
  head.fRunOpts = fRunOpts;
  head.fStatistics = fStatisticsText;
  head.fCircuitText = TextOf(fCircuitText);
  head.fDateText = TextOf(fDateText);
  head.fTempText = TextOf(fTempText);
  head.fExtraLines = TextOf(fNetlistText);
  // At most 511 characters of the path are stored; a longer one is cut in the file, while
  // fProjectFile keeps its full length.
  head.fProjectFile = fProjectFile.substr(0, 511);
  head.fProjectId1 = fProjectId1;
  head.fProjectId2 = fProjectId2;
  head.fRunDate = ToRunDate(fRunDate);
  head.fAnalysisId = fAnalysisId;
  // The window's place on screen, taken as it is written.
  const XGRect r = GetContentRect();
  // FileRect is filled in the order top, left, bottom, right, whereas XGRect in ReadBody takes
  // left, top, right, bottom.
  head.fViewParams.fRect = FileRect{ToInt16(r.top), ToInt16(r.left), ToInt16(r.bottom), ToInt16(r.right)};
  return head;
}

void TAnalysis::ApplyHead(const AnalysisFileHead& head) {
  fFileHead = head;
  HeadIntoRunLists(head, fRunLists);
  fRunOpts = head.fRunOpts;
  fStatisticsText = head.fStatistics;
  SetTextOf(fCircuitText, head.fCircuitText);
  SetTextOf(fDateText, head.fDateText);
  SetTextOf(fTempText, head.fTempText);
  SetTextOf(fNetlistText, head.fExtraLines);
  fProjectFile = head.fProjectFile;
  fProjectId1 = head.fProjectId1;
  fProjectId2 = head.fProjectId2;
  fRunDate = FromRunDate(head.fRunDate);
  // An id of 0 means the head carries none, so the window keeps the one it has.
  if (head.fAnalysisId != 0) fAnalysisId = head.fAnalysisId;
}

// The callbacks capture this window, so the parts must not outlive it. Graph records come before
// the kind data in the reading callback, matching the order in which the file holds them.
AnalysisFileParts TAnalysis::FileParts() {
  AnalysisFileParts parts;
  parts.writeGraphs = [this](XGStream& s) { AnalysisHost().WriteGraphRecords(this, s); };
  parts.writeKindData = [this](XGStream& s) { WriteKindData(s); };
  // The graphs read wait aside until the whole file proved good.
  parts.readGraphsAndKindData = [this](XGStream& s) {
    AnalysisHost().ReadGraphRecords(this, s);
    ReadKindData(s);
  };
  return parts;
}

AnalysisFileStatus TAnalysis::WriteBody(const std::string& path, std::string& error) {
  // The lock is held for the whole write because fResults is handed over as a bare pointer. There
  // is no return between lock and unlock.
  LockResults();
  const AnalysisFileStatus status = WriteAnalysisFile(path, CurrentHead(), FileParts(), fResults, error);
  UnlockResults();
  return status;
}

AnalysisFileStatus TAnalysis::ReadBody(const std::string& path, bool keepRect, std::string& error) {
  // The kind data is read straight into the window's fields: keep a copy to
  // put back when the file turns out damaged.
  XGMemoryStream before;
  WriteKindData(before);
  // Head and results are read into locals, so a failed read leaves those members untouched; only
  // the kind data needs the copy taken above.
  AnalysisFileHead head = fFileHead;
  head.fKind = fKind;
  DataPlot* results = nullptr;
  const AnalysisFileStatus status = ReadAnalysisFile(path, head, FileParts(), &results, error);
  // Results read in part still count as a usable file. Any other failure puts the kind data back
  // from the saved bytes and ends the graph read with false, so the graphs read are not taken
  // over.
  if (status != AnalysisFileStatus::kOk && status != AnalysisFileStatus::kResultsIncomplete) {
    XGMemoryStream restore(before.GetData());
    ReadKindData(restore);
    AnalysisHost().EndGraphRead(this, false);
    return status;
  }
  // The fields go in before the results, because OnResultsLoaded may rely on both. The graphs come
  // last, since they are replotted from the new results.
  ApplyHead(head);
  SetResults(results);
  fHasResults = results != nullptr;
  // This flag makes DoExportCommandStatus switch Save off, and the next complete read clears it.
  fResultsIncomplete = status == AnalysisFileStatus::kResultsIncomplete;
  OnResultsLoaded();
  // The graphs read replace the window's own, replotted from the results.
  AnalysisHost().EndGraphRead(this, true);
  // Only opening a file moves the window to the saved rectangle; Revert leaves it where the user
  // has it. An empty rectangle is ignored.
  if (!keepRect) {
    const FileRect& r = head.fViewParams.fRect;
    if (!r.IsEmpty()) SetContentRect(RestoredPlace(*this, XGRect{r.left, r.top, r.right, r.bottom}));
  }
  // Comes last, so that nothing done while loading leaves the window marked as changed.
  ClearModified();
  return status;
}

TAnalysis* TAnalysis::Duplicate() {
  // The body without results, through memory: the copy is a new, unsaved
  // analysis with its own id.
  const std::string body = WriteAnalysisBody(CurrentHead(), FileParts());
  auto* doc = new TAnalysisDoc;
  TAnalysis* copy = nullptr;
  if (NewAnalysisWindow(AnalysisKindFromTag(fKind), nullptr, doc, &copy) != 0 || !copy) {
    // A window that was made is closed and takes the document with it; the document is deleted
    // directly only when no window exists to own it.
    if (copy) copy->Close();
    else delete doc;
    return nullptr;
  }
  AnalysisFileHead head = copy->fFileHead;
  head.fKind = fKind;
  head.fAnalysisId = copy->fAnalysisId;
  std::string error;
  if (ReadAnalysisBody(body, head, copy->FileParts(), error) != AnalysisFileStatus::kOk) {
    std::fprintf(stderr, "%s\n", error.c_str());
    AnalysisHost().EndGraphRead(copy, false);
    copy->Close();
    return nullptr;
  }
  AnalysisHost().EndGraphRead(copy, true);
  // The body carries the source's id and ApplyHead accepts any id other than 0. Without this line
  // a copy created as 5001 from window 5000 would also become 5000, and messages could no longer
  // tell the two apart.
  head.fAnalysisId = copy->fAnalysisId;
  copy->ApplyHead(head);
  copy->ClearModified();
  copy->SetName(GetTitle());
  copy->Show();
  copy->BringToFront();
  const auto at = std::find(gAnalyses.begin(), gAnalyses.end(), copy);
  if (at != gAnalyses.end()) copy->SendAnalysisAdded(static_cast<int32_t>(at - gAnalyses.begin()), 0);
  return copy;
}

void TAnalysis::DocumentSaved() {
  ClearModified();
  TAnalysisDoc* doc = Doc();
  if (!doc || !doc->HasFile()) return;
  const std::string title = doc->StripExtension();
  // When the title already matches the file name, nothing is renamed or announced. After a Save As
  // under a new name, the window takes that name and is announced again.
  if (title == GetTitle()) return;
  SetName(title);
  const auto at = std::find(gAnalyses.begin(), gAnalyses.end(), this);
  if (at != gAnalyses.end()) SendAnalysisAdded(static_cast<int32_t>(at - gAnalyses.begin()), 0);
}

// ---- the document ----

const XGDispatchTable* TAnalysisDoc::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgMenu, &TAnalysisDoc::DoMenu)};
  static const XGDispatchTable table = {rows, std::size(rows), XGDocument::GetDispatchTable()};
  return &table;
}

// Returns 0 once a command is recognized, even if the user cancelled or the operation failed; -1
// means the command is not one of these three.
int32_t TAnalysisDoc::DoMenu(XGMessage& msg) {
  switch (msg.command) {
    case kCmdSave: Save(); return 0;
    case kCmdSaveAs: SaveAs(); return 0;
    case kCmdRevert: Revert(); return 0;
    default: return -1;
  }
}

TAnalysis* TAnalysisDoc::FindAnalysis() const {
  for (XGDocEditor* e : Editors())
    if (auto* a = dynamic_cast<TAnalysis*>(e)) return a;
  return nullptr;
}

std::string TAnalysisDoc::GetName() const {
  if (HasFile()) return XGDocument::GetName();
  TAnalysis* a = FindAnalysis();
  return (a ? a->GetTitle() : std::string("Untitled")) + ".spi";
}

// The comparison ignores case and looks only at the last dot: "amp.v2.SPI" becomes "amp.v2", while
// "amp.cir" stays whole. For an untitled document it removes the ".spi" that GetName added and
// gives back the window's title.
std::string TAnalysisDoc::StripExtension() const {
  std::string name = GetName();
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) {
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".spi") name.resize(dot);
  }
  return name;
}

// The error text goes only to stderr; the alert for the user is left to Save.
bool TAnalysisDoc::WriteTo(const std::string& path) {
  TAnalysis* a = FindAnalysis();
  if (!a) return false;
  std::string error;
  if (a->WriteBody(path, error) != AnalysisFileStatus::kOk) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

// A partly read file is a success with a warning, so the window opens with what could be read. The
// two failures each show their own alert, so callers need not add one.
bool TAnalysisDoc::ReadFrom(const std::string& path) {
  TAnalysis* a = FindAnalysis();
  if (!a) return false;
  std::string error;
  switch (a->ReadBody(path, fKeepRect, error)) {
    case AnalysisFileStatus::kOk: return true;
    case AnalysisFileStatus::kResultsIncomplete:
      (void)XGErrorAlertText("Insufficient memory to read entire file", "Partial file contents read");
      return true;
    case AnalysisFileStatus::kCannotOpen: UnableToOpen(path); return false;
    case AnalysisFileStatus::kDamaged: CouldNotRead(); return false;
  }
  return false;
}

bool TAnalysisDoc::Save() {
  // SaveAs calls Save again after ChooseFile has set a path, so the second call goes past this
  // test.
  if (!HasFile()) return SaveAs();
  TAnalysis* a = FindAnalysis();
  if (!a) return false;
  // The editor list is copied before each loop, so the loop stays valid even if a call changes the
  // document's editors.
  for (XGDocEditor* e : std::vector<XGDocEditor*>(Editors())) e->PrepareSave();
  if (!WriteTo(GetPath())) {
    UnableToOpen(GetPath());
    return false;
  }
  // Reached only after a successful write, so a failed save leaves the document dirty and the
  // editors without their DocumentSaved call.
  SetDirty(false);
  for (XGDocEditor* e : std::vector<XGDocEditor*>(Editors())) e->DocumentSaved();
  return true;
}

bool TAnalysisDoc::ChooseFile() {
  const std::string path = XGChooseSaveFile("Save Analysis File", GetName(), SaveFilters(), DefaultExtension());
  if (path.empty()) return false;
  // Creating the file proves it can be written.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  // Append mode creates a missing file but does not truncate an existing one, so choosing a file
  // leaves its contents alone until WriteTo runs. The path is set only once this open has
  // succeeded.
  if (!f) {
    UnableToOpen(path);
    return false;
  }
  std::fclose(f);
  SetPath(path);
  return true;
}

bool TAnalysisDoc::SaveAs() { return ChooseFile() && Save(); }

bool TAnalysisDoc::Revert() {
  TAnalysis* a = FindAnalysis();
  if (!a || !HasFile()) return false;
  // On failure ReadBody has already put the window back, so its state and the dirty mark stay as
  // they were.
  if (!ReadFrom(GetPath())) return false;
  SetDirty(false);
  a->Show();
  a->BringToFront();
  return true;
}

// ---- opening files ----

int32_t ReadFileTag(const std::string& path, bool* unreadable) {
  if (unreadable) *unreadable = false;
  std::FILE* in = OpenRegularFile(path);
  if (!in) {
    if (unreadable) *unreadable = true;
    return 0;
  }
  unsigned char w[4] = {0, 0, 0, 0};
  const size_t got = std::fread(w, 1, 4, in);
  // A read error and a short file both give fewer than 4 bytes; ferror tells them apart. A 3-byte
  // file therefore returns 0 with *unreadable still false.
  if (unreadable && std::ferror(in)) *unreadable = true;
  std::fclose(in);
  if (got != 4) return 0;
  // The tag is stored with its high byte first: the bytes 01 02 03 04 give 0x01020304 on any
  // machine. Widening to uint32_t before the shift keeps a first byte of 0x80 or more from
  // overflowing a signed int.
  return AnalysisKindFromTag((uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3]);
}

bool FindOpenDocument(const std::string& path) {
  for (TAnalysis* a : gAnalyses) {
    TAnalysisDoc* doc = a->Doc();
    if (!doc || !doc->HasFile()) continue;
    std::error_code ec;
    // Comparing the text first still finds a window whose file has since been deleted. equivalent
    // then catches the same file under another spelling or through a link; with ec it answers
    // false on an error instead of throwing.
    if (doc->GetPath() == path || std::filesystem::equivalent(doc->GetPath(), path, ec)) {
      a->Show();
      a->BringToFront();
      return true;
    }
  }
  return false;
}

TAnalysisDoc* OpenAnalysisFile(const std::string& path) {
  // A folder, a FIFO, a file gone since it was chosen or one whose reads
  // fail cannot be opened; a file too short or of no known kind cannot be
  // read as an analysis.
  bool unreadable = false;
  const int32_t kind = ReadFileTag(path, &unreadable);
  if (unreadable) {
    UnableToOpen(path);
    return nullptr;
  }
  if (kind == 0) {
    CouldNotRead();
    return nullptr;
  }
  auto* doc = new TAnalysisDoc;
  TAnalysis* window = nullptr;
  if (NewAnalysisWindow(kind, nullptr, doc, &window) != 0 || !window) {
    if (window) {
      // Clearing the mark first keeps the half-made window from counting as changed when it
      // closes.
      window->ClearModified();
      window->Close();
    } else {
      delete doc;
    }
    return nullptr;
  }
  doc->SetPath(path);
  // ReadFrom passes this flag on to ReadBody. It is set back straight after the read, whatever the
  // outcome, so a later Revert does not move the window.
  doc->fKeepRect = false;
  const bool read = doc->ReadFrom(path);
  doc->fKeepRect = true;
  if (!read) {
    // The window closes and takes its document with it.
    window->ClearModified();
    window->Close();
    return nullptr;
  }
  doc->SetDirty(false);
  // The name is set before the window is shown and announced, so both use the file's name and not
  // the layout's title.
  window->SetName(doc->StripExtension());
  window->Show();
  window->BringToFront();
  const auto at = std::find(gAnalyses.begin(), gAnalyses.end(), window);
  // The announcement carries the window's position in gAnalyses; a window that is not in the list
  // is not announced.
  if (at != gAnalyses.end()) window->SendAnalysisAdded(static_cast<int32_t>(at - gAnalyses.begin()), 0);
  return doc;
}
