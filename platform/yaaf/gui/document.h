// Documents: a dirty flag, a file, the Save / Save As / Revert commands and
// the editors (windows) that show a document.
//
// A document has editors (XGDocEditor); each hears when the document is
// saved, renamed, reverted or changed. XGDocForm is a form that is an
// editor: its dispatch chain goes on to the document, and when the last
// window of a dirty document closes it asks Save / Don't Save / Cancel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/yaaf/gui/dispatch.h"
#include "platform/yaaf/gui/window.h"

namespace yaaf {

class XGDocument;

class XGDocEditor {
 public:
  virtual ~XGDocEditor();
  void AttachDocument(XGDocument* doc);
  void DetachDocument();
  XGDocument* GetDocument() const { return fDocument; }

  virtual void DocumentAttached() {}
  virtual void DocumentDetached() {}
  virtual void DocumentChanged() {}
  virtual void DocumentSaved() {}
  virtual void DocumentRenamed() {}
  virtual void DocumentReverted() {}
  // An editor may hold changes of its own not yet in the document.
  virtual bool IsEditorDirty() const { return false; }
  // Called before the document writes itself: put pending changes in.
  virtual void PrepareSave() {}

 private:
  XGDocument* fDocument = nullptr;
};

// Document commands of the menu.
constexpr int32_t kCmdClose = 2;
constexpr int32_t kCmdSave = 13;
constexpr int32_t kCmdSaveAs = 14;
constexpr int32_t kCmdRevert = 15;

class XGDocument : public XGDispatch {
 public:
  XGDocument();
  ~XGDocument() override;

  const XGDispatchTable* GetDispatchTable() const override;
  XGDispatch* GetNextHandler() const override;

  bool HasFile() const { return !fPath.empty(); }
  const std::string& GetPath() const { return fPath; }
  // The file's name without its folder, or "Untitled".
  std::string GetName() const;
  void SetPath(const std::string& path);  // tells the editors (renamed)

  bool IsDirty() const;  // its own flag or any editor's
  void SetDirty(bool dirty = true);  // true tells the editors (changed)

  // Save writes to the file (Save As first when there is none). SaveAs asks
  // for a path with the save chooser. Revert reads the file again. Each
  // answers true on success; a failed write leaves the document dirty and
  // shows an alert.
  bool Save();
  bool SaveAs();
  bool Revert();

  // The file work itself, done by each kind of document.
  virtual bool WriteTo(const std::string& path) = 0;
  virtual bool ReadFrom(const std::string& path) = 0;
  // Filters and extension for the save chooser.
  virtual std::string SaveFilters() const { return "All Files|*.*|"; }
  virtual std::string DefaultExtension() const { return {}; }

  const std::vector<XGDocEditor*>& Editors() const { return fEditors; }

 protected:
  int32_t DoStatus(XGMessage& msg);
  int32_t DoMenu(XGMessage& msg);

 private:
  friend class XGDocEditor;
  std::string fPath;
  bool fDirty = false;
  std::vector<XGDocEditor*> fEditors;
};

class XGDocForm : public XGForm, public XGDocEditor {
 public:
  XGDispatch* GetNextHandler() const override;
  // The close question when this is the document's last window and the
  // document is dirty: Save (closes when saved), Don't Save, Cancel.
  bool CanClose() override;
};

}  // namespace yaaf
