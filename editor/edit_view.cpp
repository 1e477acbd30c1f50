// The circuit text view: keys, edit commands, find, go to line.
#include "editor/edit_view.h"

#include <algorithm>
#include <cstdlib>

#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "platform/yaaf/gui/dispatch.h"

using namespace yaaf;

// Connects the text view of the editor window to an XGEditCore, which holds the selection,
// scrolling and editing logic. Keys, mouse actions and commands go to the core; afterwards the
// view refreshes the scroll bars where needed and invalidates itself. Edits are announced through
// TextChanged, which the window turns into the dirty flag. Until AttachText creates the core there
// is nothing to edit, so the handlers test for it first. The Find dialog stores its texts and
// options in the view, where FindNext and Replace use them.
TEditView::TEditView(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGDrawnView(form, parent, item) {
  XGSend::AddReceiver(this);
}

TEditView::~TEditView() { XGSend::RemoveReceiver(this); }

const XGDispatchTable* TEditView::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgPeriodic, &TEditView::DoIdle),
      Row(kMsgKey, &TEditView::DoKey),
      Row(kMsgStatus, &TEditView::DoCommandStatus),
      Row(kMsgMenu, &TEditView::DoCommand),
      Row(kMsgEditorPrefsChanged, &TEditView::DoEditorPrefsChanged),
  };
  static const XGDispatchTable table = {rows, std::size(rows), XGDrawnView::GetDispatchTable()};
  return &table;
}

// Each call starts with a new core, so the selection and scroll position of an earlier one are
// lost. The tab width and wrap set here are only starting values: DoEditorPrefsChanged replaces
// them with the user's preferences before the scroll bars are worked out.
void TEditView::AttachText(XGHandle* text) {
  fEditor = std::make_unique<XGEditCore>();
  fEditor->SetMetrics(fFont.Height(), fFont.StringWidth("M"), fFont.Ascent());
  fEditor->SetTabWidth(8);
  fEditor->SetWordWrap(false);
  fEditor->SetText(text);
  ApplyBounds();
  XGMessage none;
  DoEditorPrefsChanged(none);
  UpdateScrollBars();
}

void TEditView::ApplyBounds() {
  if (fEditor) fEditor->SetViewRect(GetBounds());
}

// Needed when the text was replaced behind the core's back, as Revert does. Lines are counted
// again first, because the scroll ranges depend on them.
void TEditView::RefreshText() {
  if (!fEditor) return;
  fEditor->RecalcLines();
  UpdateScrollBars();
  Invalidate();
}

// Counted from 0, at the start of the selection; the window adds 1 for display.
int32_t TEditView::GetCurrentLine() const { return fEditor ? fEditor->TextLineOf(fEditor->SelStart()) : 0; }

void TEditView::Draw(XGDraw& draw) {
  draw.SetFont(fFont);
  if (!fEditor) {
    draw.EraseRect(GetBounds());
    return;
  }
  fEditor->Draw(draw, GetBounds());
}

void TEditView::Activate(bool on) {
  if (fEditor && GetForm()) fEditor->SetActive(on);
  Invalidate();
}

void TEditView::BeginTarget() { Activate(true); }
void TEditView::EndTarget() { Activate(false); }

bool TEditView::MouseDown(XGPoint pt, int32_t flags) {
  if (!fEditor) return false;
  bool r = fEditor->MouseDown(pt, flags);
  Invalidate();
  return r;
}

void TEditView::MouseMove(XGPoint pt, int32_t flags) {
  // Movement without the captured button is ignored, so passing over the text doesn't change the
  // selection.
  if (!fEditor || !(flags & kCaptured)) return;
  fEditor->MouseDrag(pt);
  UpdateScrollBars();
  Invalidate();
}

void TEditView::MouseUp(XGPoint, int32_t flags) {
  if (fEditor && (flags & kCaptured)) fEditor->MouseUp();
}

bool TEditView::MouseWheel(int32_t dx, int32_t dy) {
  if (!fEditor) return false;
  if (dy) fEditor->ScrollLines(dy);
  if (dx) {
    const int32_t cw = fEditor->CharWidth();
    // Rounds the hidden width up to whole columns. With text 1000 wide, a view of 600 and
    // characters of 7, (400 + 6) / 7 gives 58 columns, where plain division would stop at 57 and
    // leave the last part out of reach. Text narrower than the view gives 0.
    const int32_t widest = std::max(0, (fEditor->TextWidth() - GetBounds().Width() + cw - 1) / cw);
    // The upper limit is at least the present column, so a view already scrolled beyond the widest
    // line isn't pulled back by a move to the right.
    fEditor->ScrollTo(std::clamp(fEditor->LeftColumn() + dx, 0, std::max(widest, fEditor->LeftColumn())),
                      fEditor->TopLine());
  }
  UpdateScrollBars();
  Invalidate();
  return true;
}

void TEditView::Resized() {
  ApplyBounds();
  UpdateScrollBars();
  Invalidate();
}

void TEditView::Scroll(int32_t h, int32_t v) {
  if (!fEditor) return;
  fEditor->ScrollToUnits(h, v);
  // DoScroll compares bar values with fScroll, so it must be current after each scroll. The bars
  // themselves aren't set here, since the request came from them.
  fScroll = fEditor->ScrollInfo();
  Invalidate();
}

void TEditView::UpdateScrollBars() {
  if (!fEditor) return;
  fScroll = fEditor->ScrollInfo();
  // The window's scroll bars, when it has them (7 vertical, 8 horizontal).
  XGForm* form = GetForm();
  if (!form) return;
  if (auto* v = form->FindItem<XGScrollBar>(kVerticalBar)) {
    // The range is set before the value, because the new position may lie outside the old range.
    v->SetRange(0, fScroll.limitV, fScroll.pageV);
    if (v->GetValue() != fScroll.posV) v->SetValue(fScroll.posV);
  }
  if (auto* h = form->FindItem<XGScrollBar>(kHorizontalBar)) {
    h->SetRange(0, fScroll.limitH, fScroll.pageH);
    if (h->GetValue() != fScroll.posH) h->SetValue(fScroll.posH);
  }
}

// The first 0 marks an edit made in this view, as opposed to the 1 sent after a revert.
void TEditView::TextChanged() { Dispatch(kMsgCircuitTextChanged, 0, 0); }

int32_t TEditView::DoIdle(XGMessage&) {
  if (fEditor) {
    fEditor->Blink();
    Invalidate();
  }
  return -1;
}

// The low 16 bits hold the key and the high 16 the modifiers, Shift as 1 and Control as 2. Bit
// 0x8000 marks a special key. For example, 0x00018080 splits into key 0x8080 and modifier 1;
// without its mark the key is 128, so the caret moves up and extends the selection.
int32_t TEditView::DoKey(XGMessage& msg) {
  if (!fEditor) return -1;
  const int32_t word = static_cast<int32_t>(msg.arg);
  const int32_t key = word & 0xFFFF;
  // The mask removes the sign bits that the shift brings in when the top bit is set.
  const int32_t mods = (word >> 16) & 0xFFFF;
  const bool shift = (mods & 1) != 0;
  const bool control = (mods & 2) != 0;
  bool changed = false;
  if (key & 0x8000) {
    switch (key & 0x7FFF) {
      case 128: fEditor->MoveCaret(XGEditCore::kUp, shift); break;
      case 129: fEditor->MoveCaret(XGEditCore::kDown, shift); break;
      case 130: fEditor->MoveCaret(XGEditCore::kLeft, shift); break;
      case 131: fEditor->MoveCaret(XGEditCore::kRight, shift); break;
      // Home and End: the caret's line, with Control the whole text.
      case 134: fEditor->MoveCaret(control ? XGEditCore::kTextStart : XGEditCore::kLineStart, shift); break;
      case 135: fEditor->MoveCaret(control ? XGEditCore::kTextEnd : XGEditCore::kLineEnd, shift); break;
      case 136: fEditor->MoveCaret(XGEditCore::kPageUp, shift); break;
      case 137: fEditor->MoveCaret(XGEditCore::kPageDown, shift); break;
      case 133: changed = fEditor->DeleteForward(); break;
      // The layer reports these as special keys; they are typed characters here.
      case 139: changed = fEditor->TypeChar(8); break;
      case 140:
      case 142: changed = fEditor->TypeChar(13); break;  // Return or the keypad's Enter
      case 141: changed = fEditor->TypeChar('\t'); break;
      default: return -1;
    }
  } else {
    if (key == 0 || (mods & 2)) return -1;  // Control keys belong to the menus
    changed = fEditor->TypeChar(static_cast<char>(key));
  }
  // Only a real change is reported. Moving the caret redraws the view but must not mark the
  // document as edited.
  if (changed) {
    fEditor->ShowCaret();
    TextChanged();
  }
  UpdateScrollBars();
  Invalidate();
  return 0;
}

int32_t TEditView::DoCommandStatus(XGMessage& msg) {
  if (!fEditor) return -1;
  bool on;
  switch (msg.command) {
    case kCmdCut:
    case kCmdCopy:
    case kCmdFindSelection: on = fEditor->HasSelection() && fEditor->IsEditable(); break;
    case kCmdPaste: on = XGClipboardHasText(); break;
    case kCmdClear: on = fEditor->HasSelection(); break;
    case kCmdSelectAll:
    case kCmdFind:
    case kCmdFindNext:
    case kCmdReplace:
    case kCmdReplaceFindAgain:
    case kCmdGoToLine: on = true; break;
    default: return -1;
  }
  // A caller may pass no place for the answer; the return value still tells it that the command is
  // known here.
  if (msg.enabled) *msg.enabled = on;
  return 0;
}

int32_t TEditView::DoCommand(XGMessage& msg) {
  if (!fEditor) return -1;
  switch (msg.command) {
    case kCmdCut:
      // Cut, Paste and Clear report whether they changed the text, so a command that did nothing
      // leaves the document unmodified.
      if (fEditor->Cut()) TextChanged();
      UpdateScrollBars();
      break;
    case kCmdCopy:
      fEditor->Copy();
      UpdateScrollBars();
      break;
    case kCmdPaste:
      if (fEditor->Paste()) TextChanged();
      UpdateScrollBars();
      break;
    case kCmdClear:
      if (fEditor->ClearSelection()) TextChanged();
      UpdateScrollBars();
      break;
    case kCmdSelectAll: fEditor->SelectAll(); break;
    case kCmdFind: Find(); break;
    case kCmdFindNext: FindNext(); break;
    case kCmdReplace: Replace(); break;
    // The order matters: Replace acts on the match selected by the previous search, and FindNext
    // then moves the selection to the next one.
    case kCmdReplaceFindAgain:
      Replace();
      FindNext();
      break;
    case kCmdGoToLine: GoToLine(); break;
    case kCmdFindSelection: FindSelection(); break;
    default: return -1;
  }
  Invalidate();
  return 0;
}

// Runs both when the preferences change and from AttachText. Wrapping and tab width can alter the
// extent of the text, so the scroll bars are set again.
int32_t TEditView::DoEditorPrefsChanged(XGMessage&) {
  if (!fEditor) return 0;
  fEditor->SetAutoIndent(gAutoIndent.load() != 0);
  fEditor->SetTabWidth(gTabStop.load());
  fEditor->SetWordWrap(gWordWrap.load() != 0);
  UpdateScrollBars();
  Invalidate();
  return 0;
}

void TEditView::FindNext() {
  // An empty search text ends quietly; the beep below is kept for a search that found nothing.
  if (fFindText.empty() || !fEditor) return;
  if (!fEditor->FindNext(fFindText, fCaseSensitive, fWholeWord)) {
    XGBeep();
    return;
  }
  UpdateScrollBars();
  Invalidate();
}

void TEditView::FindSelection() {
  if (!fEditor) return;
  // The selection, cut to the length limit, replaces the previous search text and will also appear
  // in the Find dialog. An empty selection clears it, and FindNext then does nothing.
  fFindText = fEditor->SelectedText().substr(0, kFindTextMax);
  FindNext();
}

void TEditView::Replace() {
  if (!fEditor) return;
  fEditor->ShowCaret();
  // The selection is replaced whatever it holds, even when nothing changes.
  fEditor->ReplaceSelection(fReplaceText);
  UpdateScrollBars();
  TextChanged();
}

namespace {

int32_t FindCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* view = static_cast<TEditView*>(dlg->GetUserData());
  // This message fills the fields from the view, so the dialog opens with the previous search.
  if (code == kMsgDialog && arg == 2) {
    dlg->SetItemText(1, view->fFindText);
    dlg->SetItemText(2, view->fReplaceText);
    dlg->SetItemValue(3, view->fCaseSensitive);
    dlg->SetItemValue(4, view->fWholeWord);
    return 0;
  }
  if (code != kMsgClick) return -1;
  switch (item) {
    case 3:
    case 4: return 0;  // the box flipped itself
    // The view's settings change only on this path, all of them before the dialog ends, because
    // Find searches as soon as it gets the 1. Item 101 ends with 0 and leaves them alone.
    case 100:
      view->fFindText = dlg->GetItemText(1).substr(0, kFindTextMax);
      view->fReplaceText = dlg->GetItemText(2).substr(0, kFindTextMax);
      view->fCaseSensitive = dlg->GetItemValue(3) != 0;
      view->fWholeWord = dlg->GetItemValue(4) != 0;
      dlg->EndDialog(1);
      return 0;
    case 101: dlg->EndDialog(0); return 0;
    default: return -1;
  }
}

// Lives on GoToLine's stack while the modal dialog runs, and carries the accepted number out of
// the callback.
struct GoToLineState {
  int64_t line = -1;
};

int32_t GoToLineCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* state = static_cast<GoToLineState*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    dlg->SetItemText(1, "1");
    return 0;
  }
  if (code != kMsgClick) return -1;
  if (item == 100) {
    // Ten digits can reach 9,999,999,999, which is too large for 32 bits but fits the 64-bit line
    // field, so the conversion below can't overflow.
    std::string text = dlg->GetItemText(1).substr(0, 10);
    // A line number, or the dialog stays with the field named.
    if (!RequireNumberFields({{"Go To Line", text, NumberRule::kIndex}})) return 0;
    state->line = std::strtoll(text.c_str(), nullptr, 10);
    dlg->EndDialog(1);
    return 0;
  }
  if (item == 101) {
    dlg->EndDialog(0);
    return 0;
  }
  return -1;
}

}  // namespace

void TEditView::Find() {
  // The dialog returns the number given to EndDialog, so a cancelled one starts no search.
  if (XGDialog::RunModalDialog(kFindLayout, FindCallback, this) == 1) FindNext();
}

void TEditView::GoToLine() {
  GoToLineState state;
  if (XGDialog::RunModalDialog(kGoToLineLayout, GoToLineCallback, &state) != 1 || !fEditor) return;
  // Users count lines from 1 and the core from 0: 12 becomes 11, while 0 and 1 both mean the first
  // line.
  fEditor->GoToLine(state.line <= 0 ? 0 : state.line - 1);
  UpdateScrollBars();
  // The keyboard goes to the line, from whichever item of the window had it.
  Focus();
  Invalidate();
}
