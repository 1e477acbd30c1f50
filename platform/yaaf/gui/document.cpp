// Documents and their editors.
#include "platform/yaaf/gui/document.h"

#include <algorithm>

#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"

namespace yaaf {

// By now derived parts are gone, so DocumentDetached runs as the empty base version.
XGDocEditor::~XGDocEditor() { DetachDocument(); }

void XGDocEditor::AttachDocument(XGDocument* doc) {
  if (fDocument == doc) return;
  DetachDocument();
  fDocument = doc;
  if (doc) {
    doc->fEditors.push_back(this);
    DocumentAttached();
  }
}

void XGDocEditor::DetachDocument() {
  if (!fDocument) return;
  // Both ends of the link are cut before the hook runs, so DocumentDetached sees no document.
  std::erase(fDocument->fEditors, this);
  fDocument = nullptr;
  DocumentDetached();
}

XGDocument::XGDocument() = default;

XGDocument::~XGDocument() {
  // A copy, because each DetachDocument erases from fEditors.
  std::vector<XGDocEditor*> editors = fEditors;
  for (XGDocEditor* e : editors) e->DetachDocument();
}

const XGDispatchTable* XGDocument::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgStatus, &XGDocument::DoStatus),
      Row(kMsgMenu, &XGDocument::DoMenu),
  };
  static const XGDispatchTable table = {rows, std::size(rows), XGDispatch::GetDispatchTable()};
  return &table;
}

XGDispatch* XGDocument::GetNextHandler() const { return XGAppCore::GetApp(); }

std::string XGDocument::GetName() const {
  if (fPath.empty()) return "Untitled";
  size_t slash = fPath.find_last_of('/');
  return slash == std::string::npos ? fPath : fPath.substr(slash + 1);
}

void XGDocument::SetPath(const std::string& path) {
  fPath = path;
  // Walks a copy, so an editor may attach or detach in its hook without upsetting the loop.
  for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) e->DocumentRenamed();
}

bool XGDocument::IsDirty() const {
  if (fDirty) return true;
  return std::any_of(fEditors.begin(), fEditors.end(), [](const XGDocEditor* e) { return e->IsEditorDirty(); });
}

// Passing false clears only the document's own flag; IsDirty stays true while an editor reports
// changes of its own.
void XGDocument::SetDirty(bool dirty) {
  fDirty = dirty;
  if (dirty)
    for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) e->DocumentChanged();
}

bool XGDocument::Save() {
  if (!HasFile()) return SaveAs();
  // Editors hand over pending changes first, or the file would be written without them.
  for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) e->PrepareSave();
  if (!WriteTo(fPath)) {
    XGErrorAlert((128 << 16) | 2, {GetName(), fPath});
    return false;
  }
  fDirty = false;
  for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) e->DocumentSaved();
  return true;
}

bool XGDocument::SaveAs() {
  std::string path = XGChooseSaveFile("Save As", GetName(), SaveFilters(), DefaultExtension());
  if (path.empty()) return false;
  for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) e->PrepareSave();
  if (!WriteTo(path)) {
    size_t slash = path.find_last_of('/');
    // Names the chosen file, since fPath still holds the old one.
    XGErrorAlert((128 << 16) | 2, {slash == std::string::npos ? path : path.substr(slash + 1), path});
    return false;
  }
  fDirty = false;
  bool renamed = path != fPath;
  // Taken over only after a successful write, so a failed Save As leaves the document tied to its
  // former file. The comparison above needs the old value.
  fPath = path;
  for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) {
    if (renamed) e->DocumentRenamed();
    e->DocumentSaved();
  }
  return true;
}

bool XGDocument::Revert() {
  if (!HasFile()) return false;
  if (!ReadFrom(fPath)) {
    XGErrorAlert((128 << 16) | 3, {GetName(), fPath});
    return false;
  }
  // Cleared before the editors are told, so their hooks find the document's own flag already
  // clean.
  fDirty = false;
  for (XGDocEditor* e : std::vector<XGDocEditor*>(fEditors)) e->DocumentReverted();
  return true;
}

int32_t XGDocument::DoStatus(XGMessage& msg) {
  bool on;
  switch (msg.command) {
    // A document without a file can be saved even when unchanged.
    case kCmdSave: on = IsDirty() || !HasFile(); break;
    case kCmdSaveAs: on = true; break;
    case kCmdRevert: on = HasFile() && IsDirty(); break;
    // Not a document command: -1 lets the question go on to the application.
    default: return -1;
  }
  if (msg.enabled) *msg.enabled = on;
  return 0;
}

int32_t XGDocument::DoMenu(XGMessage& msg) {
  switch (msg.command) {
    // Answers 0 even when the save fails or is cancelled, because the command itself was handled
    // and must not travel further.
    case kCmdSave: Save(); return 0;
    case kCmdSaveAs: SaveAs(); return 0;
    case kCmdRevert: Revert(); return 0;
    default: return -1;
  }
}

XGDispatch* XGDocForm::GetNextHandler() const {
  if (XGDocument* d = GetDocument()) return d;
  return XGForm::GetNextHandler();
}

bool XGDocForm::CanClose() {
  XGDocument* doc = GetDocument();
  // With a second editor attached, the changes remain open there, so closing this window needs no
  // question.
  if (!doc || doc->Editors().size() > 1 || !doc->IsDirty()) return true;
  switch (XGAskSaveChanges(doc->GetName())) {
    // A failed write or a cancelled save chooser gives false, and the window stays open with its
    // changes.
    case 1: return doc->Save();
    case 2: return true;
    default: return false;
  }
}

}  // namespace yaaf
