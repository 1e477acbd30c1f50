// TEditView: the circuit text view (view kind 'txED'). A drawn view over
// the layer's editing engine, with the editing keys, the clipboard
// commands, find and replace, find the selection and go to a line. Every
// change of the text is announced with 'ECrC' (argument 0) along the
// handler chain; the view follows the editor preferences WordWrap, TabStop
// and AutoIndent and hears their change ('TPrf').
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/yaaf/gui/edit_core.h"
#include "platform/yaaf/gui/window.h"

inline constexpr uint32_t kMsgCircuitTextChanged = yaaf::MsgCode("ECrC");
inline constexpr uint32_t kMsgEditorPrefsChanged = yaaf::MsgCode("TPrf");
inline constexpr uint32_t kEditViewKind = yaaf::MsgCode("txED");

// Commands of the Edit menu the view answers.
enum : int32_t {
  kCmdCut = 5, kCmdCopy = 6, kCmdPaste = 7, kCmdClear = 8, kCmdSelectAll = 16,
  kCmdFind = 200, kCmdFindNext = 201, kCmdReplace = 202, kCmdReplaceFindAgain = 205, kCmdGoToLine = 206,
  kCmdFindSelection = 207,
};

// Layouts of the two dialogs.
inline constexpr int32_t kGoToLineLayout = 129;
inline constexpr int32_t kFindLayout = 130;
inline constexpr size_t kFindTextMax = 255;
// The scroll bars of the window that holds the view.
inline constexpr int32_t kVerticalBar = 7;
inline constexpr int32_t kHorizontalBar = 8;

class TEditView : public yaaf::XGDrawnView {
 public:
  TEditView(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item);
  ~TEditView() override;

  const yaaf::XGDispatchTable* GetDispatchTable() const override;

  // A new engine over the text (not owned), then the editor preferences.
  void AttachText(yaaf::XGHandle* text);
  // The text changed behind the engine: new line table, scroll bars, redraw.
  void RefreshText();
  yaaf::XGHandle* GetTextHandle() const { return fEditor ? fEditor->GetText() : nullptr; }
  // Text line (from 0) of the selection start, whatever the wrapping.
  int32_t GetCurrentLine() const;
  yaaf::XGEditCore* Engine() const { return fEditor.get(); }

  void Draw(yaaf::XGDraw& draw) override;
  void Activate(bool on) override;
  void BeginTarget() override;
  void EndTarget() override;
  bool MouseDown(yaaf::XGPoint pt, int32_t flags) override;
  void MouseMove(yaaf::XGPoint pt, int32_t flags) override;
  void MouseUp(yaaf::XGPoint pt, int32_t flags) override;
  bool MouseWheel(int32_t dx, int32_t dy) override;
  void Resized() override;
  // Scroll bar positions, both in line-height units.
  void Scroll(int32_t h, int32_t v) override;

  // Find options and texts.
  bool fCaseSensitive = false;
  bool fWholeWord = false;
  std::string fFindText;
  std::string fReplaceText;

  void Find();
  void FindNext();
  void FindSelection();
  void Replace();
  void GoToLine();
  void UpdateScrollBars();
  const yaaf::XGEditScrollInfo& ScrollBars() const { return fScroll; }

  int32_t DoIdle(yaaf::XGMessage& msg);
  int32_t DoKey(yaaf::XGMessage& msg);
  int32_t DoCommandStatus(yaaf::XGMessage& msg);
  int32_t DoCommand(yaaf::XGMessage& msg);
  int32_t DoEditorPrefsChanged(yaaf::XGMessage& msg);

 private:
  void TextChanged();
  void ApplyBounds();

  std::unique_ptr<yaaf::XGEditCore> fEditor;
  yaaf::XGFont fFont{2};
  yaaf::XGEditScrollInfo fScroll;
};
