// The circuit editor window.
#include "editor/circuit_editor.h"

#include <cstdio>

#include "editor/window_helpers.h"
#include "input/writers.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"

using namespace yaaf;

// Runs the editor window over one document: it builds the layout, answers menu, button and scroll
// messages, and keeps the title and line number current. MakeEditor builds the window, hands it to
// the application and then publishes it in gCircuitEditor. Edits arrive from the text view as
// kMsgCircuitTextChanged and set the document's dirty flag, which CanClose and ReloadIfFileChanged
// check before text is lost. The static settings carry the window place and find options from one
// editor to the next.
TEditCircuit* gCircuitEditor = nullptr;
XGRect TEditCircuit::sRect{};
bool TEditCircuit::sCaseSensitive = false;
bool TEditCircuit::sWholeWord = false;

namespace {

EditorCircuitParser gParser = nullptr;
CircuitEditorClosedHook gClosedHook = nullptr;

// Has to run before BuildFromLayout, which creates the text view by its kind. The test makes
// opening another editor harmless.
void RegisterEditView() {
  if (!IsViewKindRegistered(kEditViewKind)) RegisterViewKind<TEditView>(kEditViewKind);
}

}  // namespace

void SetEditorCircuitParser(EditorCircuitParser parser) { gParser = parser; }
void SetCircuitEditorClosedHook(CircuitEditorClosedHook hook) { gClosedHook = hook; }

bool HasNonBlankBytes(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\v' && c != '\n' && c != '\r' && c != '\f') return true;
  return false;
}

TEditCircuit::TEditCircuit() = default;

// The document is detached before it is deleted, so the window isn't left attached to freed
// memory. The global is cleared only if it still names this window, as a newer editor may have
// taken its place.
TEditCircuit::~TEditCircuit() {
  if (gCircuitEditor == this) gCircuitEditor = nullptr;
  DetachDocument();
  delete fOwnedDoc;
}

bool TEditCircuit::Build(TEditCktDoc* doc) {
  RegisterEditView();
  // Ownership is taken before anything can fail, so after a false return deleting the window also
  // frees the document.
  fOwnedDoc = doc;
  AttachDocument(doc);
  std::string error;
  if (!BuildFromLayout(kCircuitEditorLayout, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  InitWindow();
  return true;
}

const XGDispatchTable* TEditCircuit::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgStatus, &TEditCircuit::DoCommandStatus), Row(kMsgMenu, &TEditCircuit::DoCommand),
      Row(kMsgClick, &TEditCircuit::DoControlClick),   Row(kMsgPeriodic, &TEditCircuit::DoIdle),
      Row(kMsgCircuitTextChanged, &TEditCircuit::DoCircuitEdited), Row(kMsgScrollValue, &TEditCircuit::DoScroll),
  };
  static const XGDispatchTable table = {rows, std::size(rows), XGDocForm::GetDispatchTable()};
  return &table;
}

TEditCktDoc* TEditCircuit::Doc() const { return static_cast<TEditCktDoc*>(GetDocument()); }

XGHandle* TEditCircuit::GetCircuitText() const { return Doc() ? &Doc()->Text() : nullptr; }

std::string TEditCircuit::GetFilePath() const { return Doc() ? Doc()->GetPath() : std::string(); }

void TEditCircuit::InitWindow() {
  fTextView = FindItem<TEditView>(4);
  fLineText = FindView(1);
  if (fTextView && Doc()) fTextView->AttachText(&Doc()->Text());
  UpdateTitle();
  // The rectangle starts out all zero. Equal top and bottom mean that no place has been
  // remembered, and the layout's own position stays.
  if (sRect.bottom != sRect.top) SetContentRect(RestoredPlace(*this, sRect));
  if (fTextView) {
    fTextView->fCaseSensitive = sCaseSensitive;
    fTextView->fWholeWord = sWholeWord;
  }
  Show();
  BringToFront();
  if (fTextView) fTextView->Focus();
}

void TEditCircuit::RememberSettings() {
  sRect = GetContentRect();
  if (fTextView) {
    sCaseSensitive = fTextView->fCaseSensitive;
    sWholeWord = fTextView->fWholeWord;
  }
}

bool TEditCircuit::CanClose() {
  // Settings are remembered before the question, so they are kept even when the user then cancels
  // the close.
  RememberSettings();
  TEditCktDoc* doc = Doc();
  if (!doc || !doc->IsDirty()) return true;
  switch (AskSaveChanges(doc->GetName())) {
    // A cancelled or failed save returns false and keeps the window open with its text.
    case 1: return doc->Save();
    case 2: return true;
    default: return false;
  }
}

void TEditCircuit::WindowClosed() {
  if (gCircuitEditor != this) return;
  // The global is cleared before the hook runs, so code called from the hook no longer finds the
  // closing editor.
  gCircuitEditor = nullptr;
  if (gClosedHook) gClosedHook();
}

void TEditCircuit::UpdateTitle() {
  TEditCktDoc* doc = Doc();
  std::string title = doc ? doc->GetName() : "untitled";
  if (doc && doc->IsDirty()) title.insert(0, "*");
  if (title != GetTitle()) SetTitle(title);
}

void TEditCircuit::DocumentRenamed() { UpdateTitle(); }
void TEditCircuit::DocumentChanged() { UpdateTitle(); }
void TEditCircuit::DocumentSaved() { UpdateTitle(); }

void TEditCircuit::DocumentReverted() {
  if (fTextView) fTextView->RefreshText();
  UpdateTitle();
  // The 1 marks a change that came from the file. DoCircuitEdited sets the dirty flag for 0 only,
  // so a freshly reverted document stays unmodified while other receivers still learn of the new
  // text.
  Dispatch(kMsgCircuitTextChanged, 1, 0);
}

int32_t TEditCircuit::DoCommandStatus(XGMessage& msg) {
  bool on;
  switch (msg.command) {
    case kCmdLoadCircuit: on = true; break;
    case kCmdExportHierarchical:
    case kCmdExportFlat: on = GetCircuitText() && HasNonBlankBytes(GetCircuitText()->View()); break;
    default: return -1;
  }
  if (msg.enabled) *msg.enabled = on;
  return 0;
}

int32_t TEditCircuit::DoCommand(XGMessage& msg) {
  switch (msg.command) {
    case kCmdLoadCircuit: {
      XGView* box = FindView(2);
      // The comma drops Dispatch's result, so the command counts as handled whatever the receivers
      // answer. A layout without the box sends 0.
      return Dispatch(kMsgLoadCircuitDeck, 0, box ? box->GetValue() : 0), 0;
    }
    case kCmdExportHierarchical: return SaveParsedCircuit(false);
    case kCmdExportFlat: return SaveParsedCircuit(true);
    default: return -1;
  }
}

int32_t TEditCircuit::DoControlClick(XGMessage& msg) {
  if (msg.command == 2) return 0;  // the box toggles itself
  if (msg.command == 3) {
    XGView* box = FindView(2);
    Dispatch(kMsgLoadCircuitDeck, 0, box ? box->GetValue() : 0);
    return 0;
  }
  return -1;
}

// A bar moves its own axis and passes the other axis's present position along. A value equal to
// the view's position is ignored, so a bar that merely follows the view causes no second scroll.
int32_t TEditCircuit::DoScroll(XGMessage& msg) {
  if (!fTextView || (msg.command != kVerticalBar && msg.command != kHorizontalBar)) return -1;
  const XGEditScrollInfo& s = fTextView->ScrollBars();
  const int32_t value = static_cast<int32_t>(msg.arg);
  if (msg.command == kVerticalBar) {
    if (value != s.posV) fTextView->Scroll(s.posH, value);
  } else if (value != s.posH) {
    fTextView->Scroll(value, s.posV);
  }
  return 0;
}

int32_t TEditCircuit::DoIdle(XGMessage&) {
  if (!fTextView || !fLineText) return -1;
  const int32_t line = fTextView->GetCurrentLine() + 1;
  // The line is counted from 1 and fLineShown starts at 0, so the first pass always fills the
  // read-out. Later passes touch it only when the line changes.
  if (line != fLineShown) {
    fLineText->SetText(std::to_string(line));
    fLineShown = line;
  }
  return -1;
}

int32_t TEditCircuit::DoCircuitEdited(XGMessage& msg) {
  if (msg.command == 0 && Doc()) Doc()->SetDirty(true);
  return -1;
}

bool TEditCircuit::ReloadIfFileChanged(bool force) {
  TEditCktDoc* doc = Doc();
  if (!doc || !doc->HasFile()) return false;
  if (!force && !doc->FileChangedOnDisk()) return false;
  // The question is put only when there are unsaved edits. Refusing it leaves both the text and
  // the recorded file time as they were, so the next unforced call asks again.
  if (doc->IsDirty() && !CautionAlertByCode((129 << 16) | 5)) return false;
  return doc->Revert();
}

int32_t TEditCircuit::SaveParsedCircuit(bool flat) {
  // The parser is called for each export, and without a circuit the file chooser doesn't open.
  LoadedCircuit* circuit = gParser ? gParser() : nullptr;
  if (!circuit) return -1;
  // The document's name: the title may carry the unsaved-edits mark.
  std::FILE* f = ChooseSaveFile("Save Parsed Circuit", (Doc() ? Doc()->GetName() : GetTitle()) + ".cir");
  if (!f) return -1;
  int rc = flat ? write_flat_netlist(f, circuit) : write_hierarchical_netlist(f, circuit);
  (void)rc;
  std::fclose(f);
  return 0;
}

namespace {

// Takes over the document whether or not it succeeds: on failure, deleting the editor deletes the
// document with it.
TEditCircuit* MakeEditor(TEditCktDoc* doc) {
  auto* editor = new TEditCircuit;
  if (!editor->Build(doc)) {
    delete editor;
    return nullptr;
  }
  AdoptWindow(editor);
  gCircuitEditor = editor;
  return editor;
}

}  // namespace

TEditCircuit* OpenCircuitEditor(const std::string& path) {
  auto* doc = new TEditCktDoc;
  doc->SetPath(path);
  // The file is read before a window exists, so a failed read must free the document here. On
  // success InitWindow finds the text and name ready.
  if (!doc->ReadFrom(path)) {
    ReportFileOpenError(path);
    delete doc;
    return nullptr;
  }
  return MakeEditor(doc);
}

TEditCircuit* NewCircuitEditor() { return MakeEditor(new TEditCktDoc); }
