// Views, forms, windows and modal dialogs built from layout files, and the
// controls they hold.
//
// A form (XGForm) is built from a layout: each item becomes a view of the
// item's kind, made by the view factory (the layer's kinds are registered
// at start; the program adds its own with RegisterViewKind<T>). Items are
// found by id with FindItem<T>. Controls report what the user does as
// messages dispatched from the control along its chain (control -> the
// views holding it -> form -> document -> application): 'cclk' click,
// 'kclk' edit change, 'pval' pop-up value, 'lval' list selection, 'lsel'
// list double click, 'sval' scroll value (also for changes made in code).
//
// Text crosses into the widgets as Latin-1 bytes (std::string), unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/yaaf/gui/dispatch.h"
#include "platform/yaaf/gui/draw.h"
#include "platform/yaaf/gui/layout.h"
#include "platform/yaaf/gui/test_driver.h"

namespace yaaf {

class XGForm;
class XGView;

// Mouse modifier word.
enum XGMouseFlags : int32_t {
  kModShift = 1,
  kModCtrl = 2,
  kModAlt = 8,
  kButtonLeft = 16,
  kButtonRight = 32,
  kButtonMiddle = 64,
  kDoubleClick = 0x1000,
  kCaptured = 0x2000,
};

// Key word of 'keye' and KeyChar: low 16 bits a character, or with 0x8000
// set a special key; high 16 bits the modifiers (1 Shift, 2 Ctrl, 8 Alt).
enum XGSpecialKey : int32_t {
  kKeyUp = 0x8000 | 128,
  kKeyDown = 0x8000 | 129,
  kKeyLeft = 0x8000 | 130,
  kKeyRight = 0x8000 | 131,
  kKeyDelete = 0x8000 | 133,
  kKeyHome = 0x8000 | 134,
  kKeyEnd = 0x8000 | 135,
  kKeyPageUp = 0x8000 | 136,
  kKeyPageDown = 0x8000 | 137,
  kKeyEscape = 0x8000 | 138,
  kKeyBackspace = 0x8000 | 139,
  kKeyReturn = 0x8000 | 140,
  kKeyTab = 0x8000 | 141,
  kKeyEnter = 0x8000 | 142,  // the keypad's Enter, told apart from Return
};

// Mouse pointer shapes a view can show, numbered as the program's cursor
// resources: the arrow, the I-beam, the zoom-out and zoom-in magnifiers, and
// the thin and thick cross-hairs. Any other number shows the arrow.
enum XGPointerShape : int32_t {
  kPointerShapeArrow = 0,
  kPointerShapeIBeam = 1,
  kPointerShapeZoomOut = 128,
  kPointerShapeZoomIn = 129,
  kPointerShapeThinCross = 134,
  kPointerShapeThickCross = 136,
};

class XGView : public XGDispatch {
 public:
  XGView(XGForm* form, XGView* parent, const XGLayoutItem& item);
  ~XGView() override;
  XGView(const XGView&) = delete;
  XGView& operator=(const XGView&) = delete;

  int32_t GetID() const { return fID; }
  uint32_t GetKind() const { return fKind; }
  XGForm* GetForm() const { return fForm; }
  XGView* GetParentView() const { return fParent; }
  XGDispatch* GetNextHandler() const override;

  // Frame in the container's coordinates; bounds at the origin.
  XGRect GetFrame() const;
  void SetFrame(const XGRect& r);
  XGRect GetBounds() const;
  void Show(bool visible = true);
  void Hide() { Show(false); }
  bool IsVisible() const;  // its own flag, not its parents'
  void Enable(bool enabled = true);
  void Disable() { Enable(false); }
  bool IsEnabled() const;  // its own flag
  void SetToolTip(const std::string& latin1);
  void Focus();            // becomes the target
  void Invalidate();       // schedules a Draw
  // The mouse pointer shown while the mouse is over the view (an
  // XGPointerShape; the arrow until set).
  void SetPointerShape(int32_t shape);
  int32_t GetPointerShape() const { return fPointerShape; }

  // Drawn views (the program's own kinds): called with a context on the
  // view's backing image, or on a printer page or picture by their owners.
  virtual void Draw(XGDraw& draw);
  virtual void Resized() {}
  virtual void Scroll(int32_t dx, int32_t dy) { (void)dx, (void)dy; }
  virtual void Activate(bool active) { (void)active; }
  // Mouse: point in the view's coordinates; flags XGMouseFlags. MouseDown
  // answering true captures the mouse until MouseUp.
  virtual bool MouseDown(XGPoint pt, int32_t flags) { return (void)pt, (void)flags, false; }
  virtual void MouseMove(XGPoint pt, int32_t flags) { (void)pt, (void)flags; }
  virtual void MouseUp(XGPoint pt, int32_t flags) { (void)pt, (void)flags; }
  virtual void MouseEnter(XGPoint pt) { (void)pt; }
  // The mouse wheel over the view, in lines to scroll (positive: down or
  // right; the system's lines per notch applied). False passes it on.
  virtual bool MouseWheel(int32_t dx, int32_t dy) { return (void)dx, (void)dy, false; }
  // A key for the focused view; answering false sends 'keye' on the chain.
  virtual bool KeyChar(int32_t keyWord) { return (void)keyWord, false; }

  // Control values (check box and radio 0/1, pop-up 1-based index, list
  // selected line or -1, scroll bar, status bar percent) and texts.
  virtual int32_t GetValue() const { return 0; }
  virtual void SetValue(int32_t value) { (void)value; }
  virtual std::string GetText() const { return {}; }
  virtual void SetText(const std::string& latin1) { (void)latin1; }

  // Sends a message from this view along its chain (a control's report).
  int32_t Report(uint32_t code, intptr_t arg = 0);

  // The backing widget (a QWidget*), for the layer's own use.
  void* Widget() const { return fWidget; }
  void SetWidget(void* widget);  // the view takes ownership
  // Draws the view now into its backing image and returns it (tests).
  const XGImage& RenderBacking();

 protected:
  // For controls whose value changes are reported only when the user makes
  // them: true while code changes the widget.
  bool fInCode = false;

 private:
  friend class XGForm;
  XGForm* fForm;
  XGView* fParent;
  int32_t fID;
  uint32_t fKind;
  void* fWidget = nullptr;
  std::unique_ptr<XGImage> fBacking;
  int32_t fPointerShape = kPointerShapeArrow;
};

// ---- controls ----

class XGStaticText : public XGView {
 public:
  XGStaticText(XGForm* form, XGView* parent, const XGLayoutItem& item);
  std::string GetText() const override;
  void SetText(const std::string& latin1) override;
};

// An editable text over QTextDocument. AppendText may be called from any
// thread: text goes to a queue under a lock and the widget is updated on the
// GUI thread in the order the appends were made.
class XGEditText : public XGView {
 public:
  XGEditText(XGForm* form, XGView* parent, const XGLayoutItem& item);
  ~XGEditText() override;
  std::string GetText() const override;  // line ends as LF
  void SetText(const std::string& latin1) override;
  void AppendText(std::string_view latin1);
  // Moves queued appends into the widget (GUI thread; done automatically).
  void FlushAppends();
  void SetMaxLength(int32_t maxLen) { fMaxLength = maxLen; }
  int32_t GetMaxLength() const { return fMaxLength; }
  // When set, typed changes are undone (the text stays as code set it).
  void SetRefuseChange(bool refuse) { fRefuse = refuse; }
  void SetReadOnly(bool readOnly);
  void SetTabWidth(int32_t spaces);
  void SelectLine(int32_t line);  // 0-based; selects the whole line
  int32_t GetLineCount() const;
  int32_t GetInsertionLine() const;  // 0-based line of the caret
  void ScrollToEnd();
  void SelectAll();
  // The selection as character offsets (start <= end; equal: the caret),
  // and setting it (clamped to the text; the caret goes to end).
  void GetSelection(int32_t* start, int32_t* end) const;
  void SetSelection(int32_t start, int32_t end);
  // The QTextDocument, so the same layout can be drawn elsewhere.
  void* Document() const;

  // The edit commands of the menu: 5 Cut, 6 Copy, 7 Paste, 8 Clear,
  // 16 Select All.
  const XGDispatchTable* GetDispatchTable() const override;
  int32_t DoStatus(XGMessage& msg);
  int32_t DoMenu(XGMessage& msg);

 private:
  void TextEdited();
  int32_t fMaxLength = 0;
  bool fRefuse = false;
  std::string fLastText;
  std::mutex fQueueLock;
  std::string fQueued;
  bool fFlushPosted = false;
  std::shared_ptr<bool> fAlive;
};

class XGCommandButton : public XGView {
 public:
  XGCommandButton(XGForm* form, XGView* parent, const XGLayoutItem& item);
  std::string GetText() const override;
  void SetText(const std::string& latin1) override;
  void Click();  // as if the user clicked it
};

class XGCheckButton : public XGView {
 public:
  XGCheckButton(XGForm* form, XGView* parent, const XGLayoutItem& item);
  int32_t GetValue() const override;
  void SetValue(int32_t on) override;
  std::string GetText() const override;
  void SetText(const std::string& latin1) override;
  void Click();
};

// Radio buttons with the same parent view form one group.
class XGRadioButton : public XGCheckButton {
 public:
  XGRadioButton(XGForm* form, XGView* parent, const XGLayoutItem& item);
};

class XGPopControl : public XGView {
 public:
  XGPopControl(XGForm* form, XGView* parent, const XGLayoutItem& item);
  int32_t GetValue() const override;  // 1-based, 0 when empty
  void SetValue(int32_t value) override;
  std::string GetText() const override;  // the chosen entry's text
  void SetText(const std::string& latin1) override { SetItemText(GetValue(), latin1); }
  void AppendItem(const std::string& latin1, intptr_t data = 0);
  void Clear();
  int32_t GetCount() const;
  std::string GetItemText(int32_t index) const;  // 1-based
  void SetItemText(int32_t index, const std::string& latin1);
  intptr_t GetItemData(int32_t index) const;
  void SetItemData(int32_t index, intptr_t data);
  void SetCheckMark(int32_t index, bool on);
  bool GetCheckMark(int32_t index) const;
};

class XGListControl : public XGView {
 public:
  XGListControl(XGForm* form, XGView* parent, const XGLayoutItem& item);
  int32_t GetValue() const override;  // first selected line (0-based) or -1
  void SetValue(int32_t line) override;
  // index -1 appends; 0 inserts at the top.
  void InsertItem(const std::string& latin1, int32_t index = -1);
  void RemoveItem(int32_t index);
  void Clear();
  int32_t GetCount() const;
  std::string GetItemText(int32_t index) const;
  void SetSelected(int32_t index, bool on);
  bool IsSelected(int32_t index) const;
  std::vector<int32_t> GetSelection() const;
  void SetMultiSelect(bool on);
  // While suspended the list is not redrawn (many inserts at once).
  void SuspendDrawing(bool suspend);
  int32_t GetScrollPosition() const;
  void SetScrollPosition(int32_t top);
  void DoubleClick(int32_t index);  // as if the user double-clicked
};

class XGGroupBox : public XGView {
 public:
  XGGroupBox(XGForm* form, XGView* parent, const XGLayoutItem& item);
  std::string GetText() const override;
  void SetText(const std::string& latin1) override;
};

class XGScrollBar : public XGView {
 public:
  XGScrollBar(XGForm* form, XGView* parent, const XGLayoutItem& item);
  int32_t GetValue() const override;
  void SetValue(int32_t v) override;  // reports 'sval' too
  void SetRange(int32_t minimum, int32_t maximum, int32_t page);
  int32_t GetMinimum() const;
  int32_t GetMaximum() const;
};

class XGStatusBar : public XGView {  // progress 0-100
 public:
  XGStatusBar(XGForm* form, XGView* parent, const XGLayoutItem& item);
  int32_t GetValue() const override;
  void SetValue(int32_t percent) override;
};

class XGFooterBar : public XGStaticText {  // a status line of text
 public:
  using XGStaticText::XGStaticText;
};

class XGScrollView : public XGView {  // holds its children in a scrolled area
 public:
  XGScrollView(XGForm* form, XGView* parent, const XGLayoutItem& item);
};

class XGIcon : public XGView {
 public:
  XGIcon(XGForm* form, XGView* parent, const XGLayoutItem& item);
};

class XGToolbarView : public XGView {
 public:
  XGToolbarView(XGForm* form, XGView* parent, const XGLayoutItem& item);
};

class XGColorView : public XGView {  // a swatch of one colour; value = 0x00BBGGRR
 public:
  XGColorView(XGForm* form, XGView* parent, const XGLayoutItem& item);
  int32_t GetValue() const override { return static_cast<int32_t>(fColor); }
  void SetValue(int32_t color) override;
  void Draw(XGDraw& draw) override;
  bool MouseDown(XGPoint pt, int32_t flags) override;

 private:
  XGColor fColor = kBlack;
};

class XGDividerView : public XGView {
 public:
  XGDividerView(XGForm* form, XGView* parent, const XGLayoutItem& item);
};

// A plain drawn view (a base for the program's own view kinds).
class XGDrawnView : public XGView {
 public:
  XGDrawnView(XGForm* form, XGView* parent, const XGLayoutItem& item);
};

// ---- view factory ----

using XGViewMaker = std::function<std::unique_ptr<XGView>(XGForm*, XGView*, const XGLayoutItem&)>;
void RegisterViewMaker(uint32_t kind, XGViewMaker maker);
template <typename T>
void RegisterViewKind(uint32_t kind) {
  RegisterViewMaker(kind, [](XGForm* f, XGView* p, const XGLayoutItem& i) -> std::unique_ptr<XGView> {
    return std::make_unique<T>(f, p, i);
  });
}
bool IsViewKindRegistered(uint32_t kind);

// ---- forms and windows ----

class XGDocument;

struct XGSize {
  int32_t width = 0, height = 0;
};

class XGForm : public XGDispatch {
 public:
  XGForm();
  ~XGForm() override;
  XGForm(const XGForm&) = delete;
  XGForm& operator=(const XGForm&) = delete;

  // Builds the form's items from layout id. On failure (no layout, an
  // unknown view kind, a bad file) false, with a message in error.
  [[nodiscard]] bool BuildFromLayout(int32_t layoutID, std::string& error);
  [[nodiscard]] bool BuildFromLayout(const XGLayout& layout, std::string& error);
  // Adds the items of another layout to the built form, at its top level and
  // at the places that layout gives them (a dialog loading its panels). They
  // are shown with the form unless their layout hides them.
  [[nodiscard]] bool AddLayoutItems(int32_t layoutID, std::string& error);

  XGView* FindView(int32_t id) const;
  template <typename T>
  T* FindItem(int32_t id) const {
    return dynamic_cast<T*>(FindView(id));
  }
  const std::vector<std::unique_ptr<XGView>>& Views() const { return fViews; }

  XGDispatch* GetNextHandler() const override;
  // The framework's command 2 (Close): a window (not a dialog) that is the
  // target or on its chain closes (CanClose first).
  const XGDispatchTable* GetDispatchTable() const override;
  int32_t DoCloseStatus(XGMessage& msg);
  int32_t DoCloseCommand(XGMessage& msg);
  virtual void InitWindow() {}
  virtual void WindowClosed() {}
  // Asked before the window closes; false keeps it open.
  virtual bool CanClose() { return true; }

  const std::string& GetTitle() const { return fTitle; }
  void SetTitle(const std::string& latin1);
  // Content rectangle in the usable screen's coordinates.
  XGRect GetContentRect() const;
  void SetContentRect(const XGRect& r);
  XGRect GetFrameRect() const;
  // The content size its layout gives the window, and the least it may be
  // resized to (every item still inside and none made thinner than 40
  // pixels; at most half the layout's size less).
  XGSize GetLayoutSize() const;
  XGSize GetMinimumContentSize() const;

  void Show();
  // Shows the window without taking the front from the window in front:
  // that one keeps the keyboard, the menus' target and its size (a
  // maximized window stays maximized), and this one, at its own size, is
  // stacked directly behind it.
  void ShowBehindFront();
  void Hide();
  bool IsVisible() const;
  void BringToFront();
  // Asks CanClose, then closes and deletes the form when it was made with
  // new and handed to the layer (AdoptWindow). True when it closed.
  bool Close();

  void* Widget() const { return fWidget; }
  int32_t GetLayoutID() const { return fLayoutID; }

  // The form whose window is in front (a modal dialog first), or null.
  static XGForm* GetFrontWindow();
  // Every open window, in creation order.
  static std::vector<XGForm*> Windows();
  // Asks every window whether it may close (quit); false when one refused.
  // A window that refuses by hiding itself (a tool window kept for later)
  // does not count as a refusal.
  static bool CloseAll();

 protected:
  // Adds the views of items to container (nested blocks recursively).
  // layoutSize: the container's size in the layout (bound items keep their
  // distances to its edges).
  bool MakeViews(const std::vector<XGLayoutItem>& items, XGView* parent, XGSize layoutSize, std::string& error);

  bool fIsDialog = false;

 private:
  friend class XGView;
  friend struct FormAccess;
  void* fWidget = nullptr;  // the window's QWidget
  std::vector<std::unique_ptr<XGView>> fViews;
  std::string fTitle;
  int32_t fLayoutID = 0;
  XGSize fLayoutSize;
  bool fClosing = false;
};

using XGWindow = XGForm;

// Hands a form made with new to the layer: closing its window deletes it.
void AdoptWindow(XGForm* form);

// ---- modal dialogs ----

class XGDialog;
// The dialog callback gets every message of the dialog: 'dmsg' (arg 2 =
// initialise), 'cclk', 'kclk', 'lsel', 'lval', 'pval', 'acap', 'even',
// 'peri' and custom codes. It answers -1 for not handled, else 0.
using XGDialogCallback = int32_t (*)(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

class XGDialog : public XGForm {
 public:
  XGDialog();
  ~XGDialog() override;

  // Builds the dialog from layout, runs it modally and answers the value
  // given to EndDialog. -1 when the layout could not be built (a message
  // was shown). Without a visible window the dialog still runs (Show is up
  // to the callback or the layout's hidden flag).
  static int32_t RunModalDialog(int32_t layoutID, XGDialogCallback callback, void* userData);

  void EndDialog(int32_t value);
  bool IsEnded() const { return fEnded; }
  void* GetUserData() const { return fUserData; }
  // The message the callback is handling (its data pointer, for custom
  // codes that carry one); null outside the callback.
  const XGMessage* GetCurrentMessage() const { return fMessage; }

  int32_t GetItemValue(int32_t id) const;
  void SetItemValue(int32_t id, int32_t value);
  std::string GetItemText(int32_t id) const;
  void SetItemText(int32_t id, const std::string& latin1);
  void EnableItem(int32_t id, bool enabled = true);
  void ShowItem(int32_t id, bool visible = true);

  int32_t DispatchHere(XGMessage& msg) override;
  XGDispatch* GetNextHandler() const override;

 private:
  int32_t DoAny(XGMessage& msg);
  int32_t Run();
  void PlayScript(const std::vector<XGDialogEvent>& script);

  XGDialogCallback fCallback = nullptr;
  void* fUserData = nullptr;
  bool fEnded = false;
  int32_t fResult = 0;
  const XGMessage* fMessage = nullptr;
};

// ---- choosers ----

// Open chooser. filters: "Name|*.EXT|Name|*.EXT|" pairs. Answers the chosen
// paths (several when multi), empty when cancelled.
std::vector<std::string> XGChooseOpenFiles(const std::string& title, const std::string& filters, bool multi,
                                           const std::string& folder = {});
// Save chooser: the chosen path, empty when cancelled. The default
// extension is added when the name has none.
std::string XGChooseSaveFile(const std::string& title, const std::string& defaultName, const std::string& filters,
                             const std::string& defaultExt = {});
std::string XGChooseFolder(const std::string& title, const std::string& start = {});

}  // namespace yaaf
