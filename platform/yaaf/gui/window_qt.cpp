// Views, controls, forms, windows and modal dialogs over Qt Widgets.
#include "platform/yaaf/gui/window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVariant>
#include <QWheelEvent>
#include <QToolTip>

#include <algorithm>
#include <cassert>
#include <map>
#include <set>

#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/qt_private.h"
#include "platform/yaaf/gui/test_driver.h"

namespace yaaf {

using qt::FromQ;
using qt::ToQ;

namespace {

QWidget* W(void* p) { return static_cast<QWidget*>(p); }

// The dynamic property that holds a widget's view (cleared when the view goes).
constexpr const char* kViewProperty = "yaafView";

int32_t MouseFlags(const QMouseEvent* e, bool captured) {
  int32_t f = 0;
  Qt::KeyboardModifiers m = e->modifiers();
  if (m & Qt::ShiftModifier) f |= kModShift;
  if (m & Qt::ControlModifier) f |= kModCtrl;
  if (m & Qt::AltModifier) f |= kModAlt;
  Qt::MouseButtons b = e->buttons() | e->button();
  if (b & Qt::LeftButton) f |= kButtonLeft;
  if (b & Qt::RightButton) f |= kButtonRight;
  if (b & Qt::MiddleButton) f |= kButtonMiddle;
  if (e->type() == QEvent::MouseButtonDblClick) f |= kDoubleClick;
  if (captured) f |= kCaptured;
  return f;
}

int32_t KeyWord(const QKeyEvent* e) {
  int32_t mods = 0;
  if (e->modifiers() & Qt::ShiftModifier) mods |= 1;
  if (e->modifiers() & Qt::ControlModifier) mods |= 2;
  if (e->modifiers() & Qt::AltModifier) mods |= 8;
  int32_t key = 0;
  switch (e->key()) {
    case Qt::Key_Up: key = kKeyUp; break;
    case Qt::Key_Down: key = kKeyDown; break;
    case Qt::Key_Left: key = kKeyLeft; break;
    case Qt::Key_Right: key = kKeyRight; break;
    case Qt::Key_Delete: key = kKeyDelete; break;
    case Qt::Key_Home: key = kKeyHome; break;
    case Qt::Key_End: key = kKeyEnd; break;
    case Qt::Key_PageUp: key = kKeyPageUp; break;
    case Qt::Key_PageDown: key = kKeyPageDown; break;
    case Qt::Key_Escape: key = kKeyEscape; break;
    case Qt::Key_Backspace: key = kKeyBackspace; break;
    case Qt::Key_Return: key = kKeyReturn; break;
    case Qt::Key_Enter: key = kKeyEnter; break;
    case Qt::Key_Tab: key = kKeyTab; break;
    default: {
      QByteArray t = e->text().toLatin1();
      key = t.isEmpty() ? 0 : static_cast<unsigned char>(t[0]);
    }
  }
  return key | (mods << 16);
}

// The widget of a drawn view: paints through the view's Draw on its
// backing image and hands mouse and key events to the view.
class DrawnWidget : public QWidget {
 public:
  DrawnWidget(XGView* view, QWidget* parent) : QWidget(parent), fView(view) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const XGImage& img = fView->RenderBacking();
    QPainter p(this);
    p.drawImage(0, 0, img.GetImpl()->image);
  }
  void resizeEvent(QResizeEvent*) override { fView->Resized(); }
  void mousePressEvent(QMouseEvent* e) override {
    fView->Focus();
    fCaptured = fView->MouseDown({e->position().toPoint().x(), e->position().toPoint().y()}, MouseFlags(e, false));
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseMoveEvent(QMouseEvent* e) override {
    fView->MouseMove({e->position().toPoint().x(), e->position().toPoint().y()}, MouseFlags(e, fCaptured));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    fView->MouseUp({e->position().toPoint().x(), e->position().toPoint().y()}, MouseFlags(e, fCaptured));
    fCaptured = false;
  }
  void enterEvent(QEnterEvent* e) override {
    fView->MouseEnter({e->position().toPoint().x(), e->position().toPoint().y()});
  }
  void keyPressEvent(QKeyEvent* e) override {
    int32_t word = KeyWord(e);
    if (!fView->KeyChar(word)) fView->Report(kMsgKey, word);
  }
  void wheelEvent(QWheelEvent* e) override {
    // Eighths of a degree, 120 to a notch; fine-grained wheels add up
    // until they make a line.
    const QPoint d = e->angleDelta();
    fWheel += QPoint(d.x(), d.y()) * QApplication::wheelScrollLines();
    const int32_t dx = -fWheel.x() / 120, dy = -fWheel.y() / 120;
    fWheel -= QPoint(-dx * 120, -dy * 120);
    if ((dx == 0 && dy == 0) || fView->MouseWheel(dx, dy)) e->accept();
    else e->ignore();
  }
  void focusInEvent(QFocusEvent*) override { SetTarget(fView); }

 private:
  XGView* fView;
  bool fCaptured = false;
  QPoint fWheel;
};

// Keeps items with binding flags at their distances from the container's
// edges when the container is resized.
class BindFilter : public QObject {
 public:
  struct Bound {
    QWidget* w;
    QRect frame;
    uint32_t flags;
  };
  QSize original;
  std::vector<Bound> items;

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) {
      QSize now = static_cast<QWidget*>(o)->size();
      int dx = now.width() - original.width(), dy = now.height() - original.height();
      for (const Bound& b : items) {
        QRect r = b.frame;
        if ((b.flags & kBindRight) && (b.flags & kBindLeft)) r.setWidth(r.width() + dx);
        else if (b.flags & kBindRight) r.moveLeft(r.left() + dx);
        if ((b.flags & kBindBottom) && (b.flags & kBindTop)) r.setHeight(r.height() + dy);
        else if (b.flags & kBindBottom) r.moveTop(r.top() + dy);
        b.w->setGeometry(r);
      }
    }
    return false;
  }
};

std::map<uint32_t, XGViewMaker>& Makers() {
  static std::map<uint32_t, XGViewMaker> makers;
  return makers;
}

std::vector<XGForm*>& AllForms() {
  static std::vector<XGForm*> forms;
  return forms;
}
// Not yet destroyed (a form leaves the list first thing in its destructor).
bool IsLive(const XGForm* f) { return std::find(AllForms().begin(), AllForms().end(), f) != AllForms().end(); }
std::vector<XGForm*>& ZOrder() {  // back to front
  static std::vector<XGForm*> order;
  return order;
}
std::vector<XGForm*>& Adopted() {
  static std::vector<XGForm*> adopted;
  return adopted;
}

void ToFront(XGForm* f) {
  auto& z = ZOrder();
  std::erase(z, f);
  z.push_back(f);
}

void RegisterLayerKinds() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterViewKind<XGScrollView>(MsgCode("scrv"));
  RegisterViewKind<XGEditText>(MsgCode("edit"));
  RegisterViewKind<XGStaticText>(MsgCode("text"));
  RegisterViewKind<XGListControl>(MsgCode("list"));
  RegisterViewKind<XGPopControl>(MsgCode("popm"));
  RegisterViewKind<XGCommandButton>(MsgCode("pbtn"));
  RegisterViewKind<XGCheckButton>(MsgCode("chkb"));
  RegisterViewKind<XGRadioButton>(MsgCode("radb"));
  RegisterViewKind<XGIcon>(MsgCode("icon"));
  RegisterViewKind<XGToolbarView>(MsgCode("Gtbv"));
  RegisterViewKind<XGGroupBox>(MsgCode("grou"));
  RegisterViewKind<XGScrollBar>(MsgCode("scrb"));
  RegisterViewKind<XGFooterBar>(MsgCode("stsb"));
  RegisterViewKind<XGStatusBar>(MsgCode("stat"));
  RegisterViewKind<XGColorView>(MsgCode("colr"));
  RegisterViewKind<XGDividerView>(MsgCode("divr"));
}

std::string KindText(uint32_t k) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((k >> (24 - 8 * i)) & 0xFF);
  return s;
}

}  // namespace

// Friend access for the layer's own widget classes.
struct FormAccess {
  static void*& WidgetOf(XGForm* f) { return f->fWidget; }
  static bool& Closing(XGForm* f) { return f->fClosing; }
};

// ---- view factory ----

void RegisterViewMaker(uint32_t kind, XGViewMaker maker) { Makers()[kind] = std::move(maker); }

bool IsViewKindRegistered(uint32_t kind) {
  RegisterLayerKinds();
  return Makers().count(kind) != 0;
}

// ---- views ----

namespace {

QWidget* ContainerFor(XGForm* form, XGView* parent) {
  if (parent) return W(parent->Widget());
  return W(form->Widget());
}

}  // namespace

namespace {
QCursor PointerCursor(int32_t shape);
}  // namespace

XGView::XGView(XGForm* form, XGView* parent, const XGLayoutItem& item)
    : fForm(form), fParent(parent), fID(item.id), fKind(item.kind) {}

XGView::~XGView() {
  // The widget goes with its parent widget when that is deleted first;
  // deleteLater keeps a widget that is in the middle of a signal safe.
  if (fWidget) {
    W(fWidget)->setProperty(kViewProperty, QVariant());
    W(fWidget)->disconnect();
    W(fWidget)->hide();
    W(fWidget)->deleteLater();
  }
}

void XGView::SetWidget(void* widget) {
  fWidget = widget;
  QWidget* w = W(widget);
  // The key filter finds the view a key is typed into from its widget.
  w->setProperty(kViewProperty, QVariant::fromValue<void*>(this));
  QObject::connect(w, &QObject::destroyed, [this] { fWidget = nullptr; });
  if (fPointerShape != kPointerShapeArrow) w->setCursor(PointerCursor(fPointerShape));
}

XGDispatch* XGView::GetNextHandler() const {
  if (fParent) return fParent;
  return fForm;
}

XGRect XGView::GetFrame() const {
  if (!fWidget) return {};
  QRect r = W(fWidget)->geometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void XGView::SetFrame(const XGRect& r) {
  if (!fWidget) return;
  QWidget* w = W(fWidget);
  w->setGeometry(r.left, r.top, r.Width(), r.Height());
  // An item bound to its container's edges keeps the new frame when the
  // container is resized later: its frame at the layout's size is updated.
  QWidget* container = w->parentWidget();
  if (!container) return;
  for (QObject* child : container->children()) {
    auto* binder = dynamic_cast<BindFilter*>(child);
    if (!binder) continue;
    const int dx = container->width() - binder->original.width();
    const int dy = container->height() - binder->original.height();
    for (BindFilter::Bound& b : binder->items) {
      if (b.w != w) continue;
      QRect f(r.left, r.top, r.Width(), r.Height());
      if ((b.flags & kBindRight) && (b.flags & kBindLeft)) f.setWidth(f.width() - dx);
      else if (b.flags & kBindRight) f.moveLeft(f.left() - dx);
      if ((b.flags & kBindBottom) && (b.flags & kBindTop)) f.setHeight(f.height() - dy);
      else if (b.flags & kBindBottom) f.moveTop(f.top() - dy);
      b.frame = f;
    }
  }
}

XGRect XGView::GetBounds() const {
  XGRect f = GetFrame();
  return {0, 0, f.Width(), f.Height()};
}

void XGView::Show(bool visible) {
  if (fWidget) W(fWidget)->setVisible(visible);
}
bool XGView::IsVisible() const { return fWidget && !W(fWidget)->isHidden(); }
void XGView::Enable(bool enabled) {
  if (fWidget) W(fWidget)->setEnabled(enabled);
}
bool XGView::IsEnabled() const { return fWidget && !W(fWidget)->testAttribute(Qt::WA_ForceDisabled); }
void XGView::SetToolTip(const std::string& latin1) {
  if (fWidget) W(fWidget)->setToolTip(ToQ(latin1));
}
void XGView::Focus() {
  SetTarget(this);
  if (fWidget) W(fWidget)->setFocus(Qt::OtherFocusReason);
}
void XGView::Invalidate() {
  if (fWidget) W(fWidget)->update();
}

namespace {

// A drawn pointer of 32 x 32 pixels: black strokes over a white outline
// so that it shows on dark and light plots alike.
QCursor DrawnPointer(int32_t shape) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const bool outline : {true, false}) {
    const QColor colour = outline ? Qt::white : Qt::black;
    const int w = outline ? 2 : 0;  // extra width of the outline
    if (shape == kPointerShapeThickCross) {
      // Three-pixel bars through the centre, with a gap at the hot spot.
      p.fillRect(QRect(0 - w / 2, 15 - w / 2, 13 + w, 3 + w), colour);
      p.fillRect(QRect(19 - w / 2, 15 - w / 2, 13 + w, 3 + w), colour);
      p.fillRect(QRect(15 - w / 2, 0 - w / 2, 3 + w, 13 + w), colour);
      p.fillRect(QRect(15 - w / 2, 19 - w / 2, 3 + w, 13 + w), colour);
    } else {
      // A magnifier: a lens around the hot spot with a handle down to the
      // right, and a plus (zoom in) or minus (zoom out) in the lens.
      p.setPen(QPen(colour, 2 + w));
      p.drawEllipse(QPoint(11, 11), 8, 8);
      p.setPen(QPen(colour, 4 + w, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(17, 17, 27, 27);
      p.setPen(QPen(colour, 2 + w));
      p.drawLine(7, 11, 15, 11);
      if (shape == kPointerShapeZoomIn) p.drawLine(11, 7, 11, 15);
    }
  }
  p.end();
  return shape == kPointerShapeThickCross ? QCursor(pixmap, 16, 16) : QCursor(pixmap, 11, 11);
}

QCursor PointerCursor(int32_t shape) {
  switch (shape) {
    case kPointerShapeIBeam: return QCursor(Qt::IBeamCursor);
    case kPointerShapeThinCross: return QCursor(Qt::CrossCursor);
    case kPointerShapeThickCross:
    case kPointerShapeZoomIn:
    case kPointerShapeZoomOut: return DrawnPointer(shape);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace

void XGView::SetPointerShape(int32_t shape) {
  // The pointer is made only when the shape changes (views set it on every
  // mouse move).
  if (shape == fPointerShape) return;
  fPointerShape = shape;
  if (fWidget) W(fWidget)->setCursor(PointerCursor(shape));
}

void XGView::Draw(XGDraw& draw) { draw.EraseRect(GetBounds()); }

int32_t XGView::Report(uint32_t code, intptr_t arg) {
  XGMessage msg{code, fID, arg, nullptr, nullptr};
  return Dispatch(msg);
}

const XGImage& XGView::RenderBacking() {
  XGRect b = GetBounds();
  if (!fBacking) fBacking = std::make_unique<XGImage>(b.Width(), b.Height());
  else if (fBacking->Width() != std::max(1, b.Width()) || fBacking->Height() != std::max(1, b.Height()))
    fBacking->Resize(b.Width(), b.Height());
  {
    XGDraw d(fBacking->Device());
    d.EraseRect({0, 0, fBacking->Width(), fBacking->Height()});
    Draw(d);
  }
  return *fBacking;
}

// ---- controls ----

XGStaticText::XGStaticText(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* l = new QLabel(ToQ(item.text), ContainerFor(form, parent));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetWidget(l);
}
std::string XGStaticText::GetText() const { return Widget() ? FromQ(static_cast<QLabel*>(Widget())->text()) : ""; }
void XGStaticText::SetText(const std::string& latin1) {
  if (Widget()) static_cast<QLabel*>(Widget())->setText(ToQ(latin1));
}

// Edit text.

namespace {
QPlainTextEdit* Edit(const XGView* v) { return static_cast<QPlainTextEdit*>(v->Widget()); }

std::string RawText(const QTextDocument* doc) {
  // toRawText keeps every character as typed (toPlainText would turn a
  // no-break space into a space); only the paragraph marks become LF.
  QString s = doc->toRawText();
  for (QChar& c : s)
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
  return FromQ(s);
}
// The dynamic property that marks a one-line field that can be typed into.
constexpr const char* kOneLineProperty = "yaafOneLine";
// The dynamic property of a window's frame once it has been shown.
constexpr const char* kShownProperty = "yaafShown";

// Set while a key that reached a window before it was active activates it:
// the focus that hands its field is not the field being entered anew, and
// the key must go where the caret stands.
bool gActivatingForKey = false;

// The window in front of the others, a modal dialog up or not.
XGForm* FrontWindowBehindDialogs() {
  auto& z = ZOrder();
  for (auto it = z.rbegin(); it != z.rend(); ++it)
    if ((*it)->IsVisible() && !dynamic_cast<XGDialog*>(*it)) return *it;
  return nullptr;
}

// Whether the field is in a modal dialog (which places its keyboard itself
// when it starts).
bool InDialog(const XGEditText* edit) { return dynamic_cast<const XGDialog*>(edit->GetForm()) != nullptr; }

// A click in a field, or the keyboard entering it, makes it the target,
// however it came there: a click where the caret already stands moves no
// caret, and after an alert Qt hands the focus back without a click at all.
// Menus and accelerators (Ctrl+A, Cut, Paste) then act on the field the user
// types into. Return and the keypad's Enter in a one-line field press its
// window's default button, as in every dialog, and never change the field's
// text: the field would drop the line break, but only after it had replaced
// the selected text (where there is no default button the key does nothing).
// A field of several lines that takes the keys of a one-line field does the
// same, and Tab leaves it.
class EditFilter : public QObject {
 public:
  EditFilter(XGEditText* edit, std::shared_ptr<bool> alive, bool oneLine, bool fieldKeys, QObject* parent)
      : QObject(parent), fEdit(edit), fAlive(std::move(alive)), fOneLine(oneLine), fFieldKeys(fieldKeys) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!*fAlive) return false;
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) {
      SetTarget(fEdit);
      // A one-line field the keyboard enters has its whole text selected, so
      // that what is typed replaces it rather than joining it: reached with
      // Tab, Shift+Tab or its label's Alt+letter, and in a window (not a
      // dialog, which places its own keyboard when it starts) when the window
      // system hands the focus back (after a dialog, an alert, another
      // program). A window that opens selects its field itself (see
      // XGForm::Show). A click places the caret instead; the focus back from
      // a menu, or from a window shown behind or brought forward in code,
      // leaves the field as it was, as the user may be typing into it.
      if (e->type() == QEvent::FocusIn && fOneLine && watched == fEdit->Widget()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        const bool entered = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                             reason == Qt::ShortcutFocusReason;
        const bool back = reason == Qt::ActiveWindowFocusReason && !gActivatingForKey;
        if (entered || (back && !InDialog(fEdit))) fEdit->SelectAll();
      }
      return false;
    }
    if (e->type() == QEvent::Paint && fOneLine) {
      DrawSelectionIfKeyboardField();
      return false;
    }
    // Only the field that has the keyboard shows a selection: a one-line
    // field the user leaves for another field (Tab, Shift+Tab, a click, an
    // Alt+letter) drops its selection, the caret staying where it was, and
    // one that is not its window's keyboard field draws none.
    if (e->type() == QEvent::FocusOut && fOneLine && watched == fEdit->Widget()) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
          reason == Qt::ShortcutFocusReason) {
        auto* field = static_cast<QPlainTextEdit*>(fEdit->Widget());
        QTextCursor c = field->textCursor();
        if (c.hasSelection()) {
          c.clearSelection();
          field->setTextCursor(c);
        }
      }
      return false;
    }
    if (e->type() != QEvent::KeyPress || !(fOneLine || fFieldKeys)) return QObject::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
    const Qt::KeyboardModifiers mods =
        k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (mods) {
      // A one-line field takes no line break, so no Return changes its text
      // (the break would replace a selected text and then be dropped).
      if (fOneLine) return true;
      // Ctrl+Return or Shift+Return breaks the line of a field of several lines.
      if (mods != Qt::ControlModifier && mods != Qt::ShiftModifier) return false;
      auto* field = static_cast<QPlainTextEdit*>(fEdit->Widget());
      if (field->isReadOnly()) return true;
      QTextCursor c = field->textCursor();
      c.insertText(QStringLiteral("\n"));  // in place of the selection
      field->setTextCursor(c);
      field->ensureCursorVisible();
      return true;
    }
    // The window's default button is pressed where there is one; with none
    // (an analysis window) the key does nothing, and the field never sees it.
    if (XGForm* form = fEdit->GetForm()) {
      for (const auto& v : form->Views()) {
        auto* b = dynamic_cast<XGCommandButton*>(v.get());
        auto* w = b ? static_cast<QPushButton*>(b->Widget()) : nullptr;
        if (w && w->isDefault() && w->isEnabled() && w->isVisible()) {
          b->Click();
          return true;
        }
      }
    }
    return true;
  }

 private:
  // A selection is drawn only while the field is its window's keyboard
  // field: one kept by a field the keyboard left for another (a window shown
  // or brought forward in code) is not drawn, and shows again when the
  // keyboard comes back; Copy from the menus still has it. In a window that
  // has not the keyboard (behind a dialog, or not active) it is drawn grey,
  // so that only the field the keys go to shows the colour of a selection.
  enum Drawn { kNone, kGrey, kActive };
  void DrawSelectionIfKeyboardField() {
    auto* field = static_cast<QPlainTextEdit*>(fEdit->Widget());
    QWidget* window = field->window();
    QWidget* modal = QApplication::activeModalWidget();
    // (The keys go to a modal dialog even where no window manager made it
    // the active window.)
    const bool keyboardWindow = modal ? modal == window : window->isActiveWindow();
    // (The menu bar holding the keyboard gives it back to the front window's
    // field.)
    const XGForm* form = fEdit->GetForm();
    const bool keyboardField =
        window->focusWidget() == field ||
        (qobject_cast<QMenuBar*>(window->focusWidget()) && form && form == FrontWindowBehindDialogs() &&
         W(form->Widget())->focusWidget() == field);
    const Drawn drawn = !keyboardField ? kNone : keyboardWindow ? kActive : kGrey;
    if (drawn == fDrawn) return;
    fDrawn = drawn;
    QPalette palette = field->palette();
    if (!fSaved) {
      fSavedPalette = palette;
      fSaved = true;
    }
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      const QColor base = fSavedPalette.color(g, QPalette::Base), text = fSavedPalette.color(g, QPalette::Text);
      const QColor grey((base.red() * 3 + text.red()) / 4, (base.green() * 3 + text.green()) / 4,
                        (base.blue() * 3 + text.blue()) / 4);
      palette.setBrush(g, QPalette::Highlight,
                       drawn == kActive ? fSavedPalette.brush(g, QPalette::Highlight)
                       : drawn == kGrey ? QBrush(grey)
                                        : fSavedPalette.brush(g, QPalette::Base));
      palette.setBrush(g, QPalette::HighlightedText,
                       drawn == kActive ? fSavedPalette.brush(g, QPalette::HighlightedText)
                                        : fSavedPalette.brush(g, QPalette::Text));
    }
    field->setPalette(palette);  // before the field paints
  }

  XGEditText* fEdit;
  std::shared_ptr<bool> fAlive;
  bool fOneLine;
  bool fFieldKeys;
  Drawn fDrawn = kActive;
  bool fSaved = false;
  QPalette fSavedPalette;
};

// The one-line field that can be typed into, when the widget is one.
QPlainTextEdit* OneLineField(QWidget* w) {
  auto* field = qobject_cast<QPlainTextEdit*>(w);
  return field && field->property(kOneLineProperty).toBool() && !field->isReadOnly() ? field : nullptr;
}
}  // namespace

XGEditText::XGEditText(XGForm* form, XGView* parent, const XGLayoutItem& item)
    : XGView(form, parent, item), fMaxLength(item.maxLength), fAlive(std::make_shared<bool>(true)) {
  auto* e = new QPlainTextEdit(ContainerFor(form, parent));
  e->setFont(qt::MakeFont(XGFont(item.flags & kItemMultiLine ? 2 : 1).Spec()));
  const bool oneLine = !(item.flags & kItemMultiLine);
  const bool fieldKeys = !oneLine && (item.flags & kItemFieldKeys);
  if (oneLine) {
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setProperty(kOneLineProperty, true);
  }
  if (oneLine || fieldKeys) e->setTabChangesFocus(true);
  if (item.flags & kItemNoWrap || !(item.flags & kItemMultiLine)) e->setLineWrapMode(QPlainTextEdit::NoWrap);
  e->setReadOnly(item.flags & kItemReadOnly);
  SetWidget(e);
  fInCode = true;
  e->setPlainText(ToQ(item.text));
  fInCode = false;
  fLastText = item.text;
  QObject::connect(e, &QPlainTextEdit::textChanged, [this] { TextEdited(); });
  QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, [this] {
    if (!fInCode) SetTarget(this);
  });
  auto* filter = new EditFilter(this, fAlive, oneLine, fieldKeys, e);
  e->installEventFilter(filter);
  e->viewport()->installEventFilter(filter);  // the clicks land on the viewport
}

XGEditText::~XGEditText() { *fAlive = false; }

void XGEditText::TextEdited() {
  if (fInCode || !Widget()) return;
  std::string now = RawText(Edit(this)->document());
  bool multi = Edit(this)->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  std::string fixed = now;
  if (!multi) std::erase_if(fixed, [](char c) { return c == '\n' || c == '\r'; });
  if (fMaxLength > 0 && static_cast<int32_t>(fixed.size()) > fMaxLength) fixed.resize(static_cast<size_t>(fMaxLength));
  if (fRefuse) fixed = fLastText;
  if (fixed != now) {
    fInCode = true;
    Edit(this)->setPlainText(ToQ(fixed));
    Edit(this)->moveCursor(QTextCursor::End);
    fInCode = false;
  }
  if (fixed == fLastText) return;
  fLastText = fixed;
  Report(kMsgKeyChange);
}

std::string XGEditText::GetText() const {
  if (!Widget()) return {};
  return RawText(Edit(this)->document());
}

void XGEditText::SetText(const std::string& latin1) {
  FlushAppends();
  if (!Widget()) return;
  QPlainTextEdit* e = Edit(this);
  // The one-line field the keyboard is in, its whole text selected (entered
  // anew, the window just opened): the new text is selected as well, so that
  // typing still replaces it.
  const QTextCursor before = e->textCursor();
  const bool whole = OneLineField(e) && e->window()->focusWidget() == e && before.selectionStart() == 0 &&
                     before.selectionEnd() == e->document()->characterCount() - 1;
  fInCode = true;
  e->setPlainText(ToQ(latin1));
  if (whole) e->selectAll();
  fInCode = false;
  fLastText = latin1;
}

void XGEditText::AppendText(std::string_view latin1) {
  {
    std::lock_guard g(fQueueLock);
    fQueued.append(latin1);
    if (IsGuiThread()) {
      // Flushed below, in order after everything queued before it.
    } else if (!fFlushPosted) {
      fFlushPosted = true;
      std::weak_ptr<bool> alive = fAlive;
      PostToGui([this, alive] {
        if (auto a = alive.lock(); a && *a) FlushAppends();
      });
      return;
    } else {
      return;
    }
  }
  FlushAppends();
}

void XGEditText::FlushAppends() {
  std::string text;
  {
    std::lock_guard g(fQueueLock);
    text.swap(fQueued);
    fFlushPosted = false;
  }
  if (text.empty() || !Widget()) return;
  QTextCursor c(Edit(this)->document());
  c.movePosition(QTextCursor::End);
  fInCode = true;
  c.insertText(ToQ(text));
  fInCode = false;
  fLastText = RawText(Edit(this)->document());
}

void XGEditText::SetReadOnly(bool readOnly) {
  if (Widget()) Edit(this)->setReadOnly(readOnly);
}

void XGEditText::SetTabWidth(int32_t spaces) {
  if (!Widget()) return;
  QFontMetrics m(Edit(this)->font());
  Edit(this)->setTabStopDistance(m.horizontalAdvance(QLatin1Char(' ')) * spaces);
}

void XGEditText::SelectLine(int32_t line) {
  FlushAppends();
  if (!Widget()) return;
  QTextBlock b = Edit(this)->document()->findBlockByNumber(line);
  if (!b.isValid()) return;
  QTextCursor c(b);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  fInCode = true;
  Edit(this)->setTextCursor(c);
  fInCode = false;
}

int32_t XGEditText::GetLineCount() const { return Widget() ? Edit(this)->document()->blockCount() : 0; }
int32_t XGEditText::GetInsertionLine() const { return Widget() ? Edit(this)->textCursor().blockNumber() : 0; }

void XGEditText::ScrollToEnd() {
  FlushAppends();
  if (!Widget()) return;
  fInCode = true;
  Edit(this)->moveCursor(QTextCursor::End);
  Edit(this)->ensureCursorVisible();
  fInCode = false;
}

void XGEditText::SelectAll() {
  if (Widget()) Edit(this)->selectAll();
}

void XGEditText::GetSelection(int32_t* start, int32_t* end) const {
  int32_t a = 0, b = 0;
  if (Widget()) {
    const QTextCursor c = Edit(this)->textCursor();
    a = c.selectionStart();
    b = c.selectionEnd();
  }
  if (start) *start = a;
  if (end) *end = b;
}

void XGEditText::SetSelection(int32_t start, int32_t end) {
  if (!Widget()) return;
  QPlainTextEdit* e = Edit(this);
  const int32_t length = e->document()->characterCount() - 1;
  start = std::clamp(start, 0, std::max(length, 0));
  end = std::clamp(end, 0, std::max(length, 0));
  QTextCursor c = e->textCursor();
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  e->setTextCursor(c);
}

void* XGEditText::Document() const { return Widget() ? Edit(this)->document() : nullptr; }

const XGDispatchTable* XGEditText::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgStatus, &XGEditText::DoStatus), Row(kMsgMenu, &XGEditText::DoMenu)};
  static const XGDispatchTable table = {rows, std::size(rows), XGView::GetDispatchTable()};
  return &table;
}

int32_t XGEditText::DoStatus(XGMessage& msg) {
  if (!Widget()) return -1;
  bool selection = Edit(this)->textCursor().hasSelection();
  bool writable = !Edit(this)->isReadOnly() && !fRefuse;
  bool on;
  switch (msg.command) {
    case 5: on = selection && writable; break;
    case 6: on = selection; break;
    case 7: on = writable && Edit(this)->canPaste(); break;
    case 8: on = selection && writable; break;
    case 16: on = !Edit(this)->document()->isEmpty(); break;
    default: return -1;
  }
  if (msg.enabled) *msg.enabled = on;
  return 0;
}

int32_t XGEditText::DoMenu(XGMessage& msg) {
  if (!Widget()) return -1;
  QPlainTextEdit* e = Edit(this);
  switch (msg.command) {
    case 5: e->cut(); return 0;
    case 6: e->copy(); return 0;
    case 7: e->paste(); return 0;
    case 8: e->textCursor().removeSelectedText(); return 0;
    case 16: e->selectAll(); return 0;
    default: return -1;
  }
}

// Buttons.

XGCommandButton::XGCommandButton(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* b = new QPushButton(ToQ(item.text), ContainerFor(form, parent));
  b->setDefault(item.flags & kItemDefault);
  b->setAutoDefault(false);
  SetWidget(b);
  QObject::connect(b, &QPushButton::clicked, [this] { Report(kMsgClick); });
}
std::string XGCommandButton::GetText() const {
  return Widget() ? FromQ(static_cast<QPushButton*>(Widget())->text()) : "";
}
void XGCommandButton::SetText(const std::string& latin1) {
  if (Widget()) static_cast<QPushButton*>(Widget())->setText(ToQ(latin1));
}
void XGCommandButton::Click() {
  if (Widget()) static_cast<QPushButton*>(Widget())->click();
}

XGCheckButton::XGCheckButton(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  QAbstractButton* b = item.kind == MsgCode("radb")
                           ? static_cast<QAbstractButton*>(new QRadioButton(ToQ(item.text), ContainerFor(form, parent)))
                           : static_cast<QAbstractButton*>(new QCheckBox(ToQ(item.text), ContainerFor(form, parent)));
  b->setChecked(item.flags & kItemOn);
  SetWidget(b);
  QObject::connect(b, &QAbstractButton::clicked, [this] { Report(kMsgClick); });
}
int32_t XGCheckButton::GetValue() const {
  return Widget() && static_cast<QAbstractButton*>(Widget())->isChecked() ? 1 : 0;
}
void XGCheckButton::SetValue(int32_t on) {
  if (Widget()) static_cast<QAbstractButton*>(Widget())->setChecked(on != 0);
}
std::string XGCheckButton::GetText() const {
  return Widget() ? FromQ(static_cast<QAbstractButton*>(Widget())->text()) : "";
}
void XGCheckButton::SetText(const std::string& latin1) {
  if (Widget()) static_cast<QAbstractButton*>(Widget())->setText(ToQ(latin1));
}
void XGCheckButton::Click() {
  if (Widget()) static_cast<QAbstractButton*>(Widget())->click();
}

XGRadioButton::XGRadioButton(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGCheckButton(form, parent, item) {}

// Pop-up.

namespace {
QComboBox* Combo(const XGView* v) { return static_cast<QComboBox*>(v->Widget()); }
constexpr int kCheckRole = Qt::UserRole + 1;
}  // namespace

XGPopControl::XGPopControl(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* c = new QComboBox(ContainerFor(form, parent));
  SetWidget(c);
  if (!item.text.empty()) {
    size_t start = 0;
    while (start <= item.text.size()) {
      size_t bar = item.text.find('|', start);
      std::string entry = item.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!entry.empty() || bar != std::string::npos) c->addItem(ToQ(entry));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  QObject::connect(c, &QComboBox::activated, [this](int index) { Report(kMsgPopValue, index + 1); });
}
int32_t XGPopControl::GetValue() const { return Widget() ? Combo(this)->currentIndex() + 1 : 0; }
void XGPopControl::SetValue(int32_t value) {
  if (Widget() && value >= 1 && value <= GetCount()) Combo(this)->setCurrentIndex(value - 1);
}
std::string XGPopControl::GetText() const { return GetItemText(GetValue()); }
void XGPopControl::AppendItem(const std::string& latin1, intptr_t data) {
  if (Widget()) Combo(this)->addItem(ToQ(latin1), QVariant::fromValue<qlonglong>(data));
}
void XGPopControl::Clear() {
  if (Widget()) Combo(this)->clear();
}
int32_t XGPopControl::GetCount() const { return Widget() ? Combo(this)->count() : 0; }
std::string XGPopControl::GetItemText(int32_t index) const {
  if (!Widget() || index < 1 || index > GetCount()) return {};
  return FromQ(Combo(this)->itemText(index - 1));
}
void XGPopControl::SetItemText(int32_t index, const std::string& latin1) {
  if (Widget() && index >= 1 && index <= GetCount()) Combo(this)->setItemText(index - 1, ToQ(latin1));
}
intptr_t XGPopControl::GetItemData(int32_t index) const {
  if (!Widget() || index < 1 || index > GetCount()) return 0;
  return static_cast<intptr_t>(Combo(this)->itemData(index - 1).toLongLong());
}
void XGPopControl::SetItemData(int32_t index, intptr_t data) {
  if (Widget() && index >= 1 && index <= GetCount())
    Combo(this)->setItemData(index - 1, QVariant::fromValue<qlonglong>(data));
}
void XGPopControl::SetCheckMark(int32_t index, bool on) {
  if (!Widget() || index < 1 || index > GetCount()) return;
  Combo(this)->setItemData(index - 1, on, kCheckRole);
  Combo(this)->setItemData(index - 1, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}
bool XGPopControl::GetCheckMark(int32_t index) const {
  if (!Widget() || index < 1 || index > GetCount()) return false;
  return Combo(this)->itemData(index - 1, kCheckRole).toBool();
}

// List.

namespace {
QListWidget* List(const XGView* v) { return static_cast<QListWidget*>(v->Widget()); }
}  // namespace

XGListControl::XGListControl(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* l = new QListWidget(ContainerFor(form, parent));
  l->setSelectionMode(item.flags & kItemMultiSelect ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
  l->setFont(qt::MakeFont(XGFont(1).Spec()));
  SetWidget(l);
  QObject::connect(l, &QListWidget::itemSelectionChanged, [this] {
    if (!fInCode) Report(kMsgListValue, GetValue());
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked,
                   [this](QListWidgetItem* it) { Report(kMsgListSelect, List(this)->row(it)); });
}
int32_t XGListControl::GetValue() const {
  std::vector<int32_t> sel = GetSelection();
  return sel.empty() ? -1 : sel.front();
}
void XGListControl::SetValue(int32_t line) {
  if (!Widget()) return;
  fInCode = true;
  List(this)->clearSelection();
  if (line >= 0 && line < GetCount()) {
    List(this)->item(line)->setSelected(true);
    List(this)->setCurrentRow(line, QItemSelectionModel::NoUpdate);
  }
  fInCode = false;
}
void XGListControl::InsertItem(const std::string& latin1, int32_t index) {
  if (!Widget()) return;
  fInCode = true;
  if (index < 0 || index > GetCount()) List(this)->addItem(ToQ(latin1));
  else List(this)->insertItem(index, ToQ(latin1));
  fInCode = false;
}
void XGListControl::RemoveItem(int32_t index) {
  if (!Widget() || index < 0 || index >= GetCount()) return;
  fInCode = true;
  delete List(this)->takeItem(index);
  fInCode = false;
}
void XGListControl::Clear() {
  if (!Widget()) return;
  fInCode = true;
  List(this)->clear();
  fInCode = false;
}
int32_t XGListControl::GetCount() const { return Widget() ? List(this)->count() : 0; }
std::string XGListControl::GetItemText(int32_t index) const {
  if (!Widget() || index < 0 || index >= GetCount()) return {};
  return FromQ(List(this)->item(index)->text());
}
void XGListControl::SetSelected(int32_t index, bool on) {
  if (!Widget() || index < 0 || index >= GetCount()) return;
  fInCode = true;
  if (on && List(this)->selectionMode() == QAbstractItemView::SingleSelection) List(this)->clearSelection();
  List(this)->item(index)->setSelected(on);
  fInCode = false;
}
bool XGListControl::IsSelected(int32_t index) const {
  return Widget() && index >= 0 && index < GetCount() && List(this)->item(index)->isSelected();
}
std::vector<int32_t> XGListControl::GetSelection() const {
  std::vector<int32_t> sel;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (List(this)->item(i)->isSelected()) sel.push_back(i);
  return sel;
}
void XGListControl::SetMultiSelect(bool on) {
  if (Widget())
    List(this)->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}
void XGListControl::SuspendDrawing(bool suspend) {
  if (Widget()) List(this)->setUpdatesEnabled(!suspend);
}
int32_t XGListControl::GetScrollPosition() const { return Widget() ? List(this)->verticalScrollBar()->value() : 0; }
void XGListControl::SetScrollPosition(int32_t top) {
  if (Widget()) List(this)->verticalScrollBar()->setValue(top);
}
void XGListControl::DoubleClick(int32_t index) {
  if (!Widget() || index < 0 || index >= GetCount()) return;
  emit List(this)->itemDoubleClicked(List(this)->item(index));
}

// Containers and the rest.

XGGroupBox::XGGroupBox(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  SetWidget(new QGroupBox(ToQ(item.text), ContainerFor(form, parent)));
}
std::string XGGroupBox::GetText() const { return Widget() ? FromQ(static_cast<QGroupBox*>(Widget())->title()) : ""; }
void XGGroupBox::SetText(const std::string& latin1) {
  if (Widget()) static_cast<QGroupBox*>(Widget())->setTitle(ToQ(latin1));
}

XGScrollBar::XGScrollBar(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* s = new QScrollBar(item.frame.Width() >= item.frame.Height() ? Qt::Horizontal : Qt::Vertical,
                           ContainerFor(form, parent));
  SetWidget(s);
  QObject::connect(s, &QScrollBar::valueChanged, [this](int v) { Report(kMsgScrollValue, v); });
}
int32_t XGScrollBar::GetValue() const { return Widget() ? static_cast<QScrollBar*>(Widget())->value() : 0; }
void XGScrollBar::SetValue(int32_t v) {
  if (Widget()) static_cast<QScrollBar*>(Widget())->setValue(v);
}
void XGScrollBar::SetRange(int32_t minimum, int32_t maximum, int32_t page) {
  if (!Widget()) return;
  auto* s = static_cast<QScrollBar*>(Widget());
  s->setRange(minimum, std::max(minimum, maximum));
  s->setPageStep(std::max(1, page));
}
int32_t XGScrollBar::GetMinimum() const { return Widget() ? static_cast<QScrollBar*>(Widget())->minimum() : 0; }
int32_t XGScrollBar::GetMaximum() const { return Widget() ? static_cast<QScrollBar*>(Widget())->maximum() : 0; }

XGStatusBar::XGStatusBar(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* p = new QProgressBar(ContainerFor(form, parent));
  p->setRange(0, 100);
  p->setValue(0);
  SetWidget(p);
}
int32_t XGStatusBar::GetValue() const { return Widget() ? static_cast<QProgressBar*>(Widget())->value() : 0; }
void XGStatusBar::SetValue(int32_t percent) {
  if (Widget()) static_cast<QProgressBar*>(Widget())->setValue(std::clamp(percent, 0, 100));
}

XGScrollView::XGScrollView(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* f = new QFrame(ContainerFor(form, parent));
  f->setFrameShape(QFrame::NoFrame);
  SetWidget(f);
}

XGIcon::XGIcon(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* l = new QLabel(ContainerFor(form, parent));
  l->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(item.frame.Width(),
                                                                                          item.frame.Height()));
  SetWidget(l);
}

XGToolbarView::XGToolbarView(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  SetWidget(new QFrame(ContainerFor(form, parent)));
}

XGDividerView::XGDividerView(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  auto* f = new QFrame(ContainerFor(form, parent));
  f->setFrameShape(item.frame.Width() >= item.frame.Height() ? QFrame::HLine : QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  SetWidget(f);
}

XGDrawnView::XGDrawnView(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  SetWidget(new DrawnWidget(this, ContainerFor(form, parent)));
}

XGColorView::XGColorView(XGForm* form, XGView* parent, const XGLayoutItem& item) : XGView(form, parent, item) {
  SetWidget(new DrawnWidget(this, ContainerFor(form, parent)));
}
void XGColorView::SetValue(int32_t color) {
  fColor = static_cast<XGColor>(color) & 0xFFFFFF;
  Invalidate();
}
void XGColorView::Draw(XGDraw& d) {
  XGRect b = GetBounds();
  d.SetForeColor(fColor);
  d.FillRect(b);
  d.SetForeColor(kBlack);
  d.FrameRect(b);
}
bool XGColorView::MouseDown(XGPoint, int32_t) {
  Report(kMsgClick);
  return false;
}

// ---- forms ----

namespace {

// The widgets of a window and of a dialog. Both answer the layout's size as
// their size hint: the frame around them (a document-area sub-window, a
// dialog) is sized from it.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(XGForm* form) : fForm(form) {}
  QSize sizeHint() const override { return fLayoutSize; }
  XGForm* fForm;
  QSize fLayoutSize;
};

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(XGDialog* dlg) : fDialog(dlg) {}
  QSize sizeHint() const override { return fLayoutSize; }
  XGDialog* fDialog;
  QSize fLayoutSize;

 protected:
  void reject() override {
    // Escape or the close box: the layout's cancel button, when it has one.
    for (const auto& v : fDialog->Views())
      if (auto* b = dynamic_cast<XGCommandButton*>(v.get()); b && b->IsEnabled() && fCancelIDs.count(v->GetID())) {
        b->Click();
        return;
      }
  }

 public:
  std::set<int32_t> fCancelIDs;
};

// Catches the close of a window's frame (a sub-window of the main window's
// document area, or a top-level widget).
class CloseFilter : public QObject {
 public:
  explicit CloseFilter(XGForm* form) : fForm(form) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) {
      if (FormAccess::Closing(fForm)) return false;
      e->ignore();
      // Closing may delete the form: leave the event handler first.
      XGForm* f = fForm;
      QMetaObject::invokeMethod(qApp, [f] {
        if (IsLive(f)) f->Close();
      }, Qt::QueuedConnection);
      return true;
    }
    if (e->type() == QEvent::WindowActivate && IsLive(fForm)) ToFront(fForm);
    return false;
  }
  XGForm* fForm;
};

QWidget* FrameOf(const XGForm* f) {
  QWidget* w = W(f->Widget());
  if (!w) return nullptr;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) return sub;
  return w;
}

// The form whose window holds a widget (its title bar and frame included).
XGForm* FormOfWidget(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (auto* f = dynamic_cast<FormWidget*>(p)) return f->fForm;
    if (auto* d = dynamic_cast<DialogWidget*>(p)) return d->fDialog;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(p)) {
      auto* f = dynamic_cast<FormWidget*>(sub->widget());
      return f ? f->fForm : nullptr;
    }
  }
  return nullptr;
}

// The window a target belongs to: the form itself, or a view's form; null
// for the application.
XGForm* FormOfTarget(XGDispatch* t) {
  if (auto* v = dynamic_cast<XGView*>(t)) return v->GetForm();
  return dynamic_cast<XGForm*>(t);
}

// Every one-line field of every window paints again.
void RepaintFields() {
  for (XGForm* f : AllForms())
    for (const auto& v : f->Views())
      if (QPlainTextEdit* field = OneLineField(W(v->Widget()))) field->viewport()->update();
}

// A press of a mouse button anywhere in a window (title bar, a control, a
// text) makes it the front window, as does the keyboard focus entering it,
// whether or not a window manager activates the main window. The menus then
// act on it: a press in the front window also takes the target back when it
// went elsewhere (to a dialog that has closed since).
class FrontFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    qt::TakeOverPosted();
    // A modal window shown or gone, a window activated or left: the fields
    // draw their selections again (grey where the keys do not go), also
    // where the window system activates no window for a dialog.
    if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched->isWidgetType())
      if (auto* w = static_cast<QWidget*>(watched); w->isWindow() && w->isModal()) RepaintFields();
    if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
      RepaintFields();
    if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) && watched->isWidgetType() &&
        !GetModalTarget())
      // (A form being destroyed has left the list of forms: its widgets may
      // still see the focus move while they go.)
      if (XGForm* form = FormOfWidget(static_cast<QWidget*>(watched));
          form && IsLive(form) && form->IsVisible() &&
          (XGForm::GetFrontWindow() != form || FormOfTarget(GetTarget()) != form))
        form->BringToFront();
    return false;
  }
};

// After a modal dialog: while it had the keyboard its views took the
// target, and they go with it. Without a window manager nothing activates
// the main window again until a click arrives, so no focus event hands the
// target back: the menus would act on the application alone. The target
// goes back to what it was when the dialog opened when that is still in the
// front window, else to the front window.
void RetargetAfterModal(const XGDialog* dlg, XGDispatch* outer, XGForm* outerForm) {
  if (GetModalTarget()) return;  // an outer dialog runs on
  const XGForm* now = FormOfTarget(GetTarget());
  if (now && now != dlg) return;
  XGForm* front = XGForm::GetFrontWindow();
  if (!front) {
    SetTarget(nullptr);
    return;
  }
  // The outer target is compared before it is used: it may have gone.
  const bool outerLives = outerForm == front && (outer == front || std::any_of(front->Views().begin(),
                                                                               front->Views().end(),
                                                                               [outer](const auto& v) {
                                                                                 return v.get() == outer;
                                                                               }));
  SetTarget(outerLives ? outer : front);
}

// What a modal dialog hands back when it closes: the target and the active
// window from before it was shown. Showing the dialog makes it the front
// window and hands the keyboard to its first field, so by the time its loop
// runs both are the dialog's own; RunModalDialog takes them before the show.
struct DialogReturn {
  XGDispatch* outer = nullptr;
  XGForm* outerForm = nullptr;
  QPointer<QWidget> active;
};
DialogReturn* gPendingReturn = nullptr;

// The one-line field a dialog's keyboard starts in shows its text selected,
// so that what is typed replaces it, as a dialog's first field does on the
// desktop; unless the dialog placed a caret or a selection there itself.
void SelectStartingField(QWidget* dialog) {
  if (!dialog) return;
  QWidget* start = dialog->focusWidget();
  for (QWidget* w = dialog->nextInFocusChain(); !start && w && w != dialog; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(dialog) && w->window() == dialog)
      start = w;
  auto* field = qobject_cast<QPlainTextEdit*>(start);
  if (!field || !field->tabChangesFocus() || field->isReadOnly()) return;
  // Keys typed before the dialog is active go to it as well.
  if (!dialog->focusWidget()) field->setFocus(Qt::TabFocusReason);
  const QTextCursor c = field->textCursor();
  if (c.hasSelection() || c.position() != 0) return;
  field->selectAll();
}

// The field the keyboard goes to as a window opens: the one the window's
// code gave the focus, else the first that Tab reaches.
void SelectOpeningField(QWidget* form) {
  QWidget* start = form->focusWidget();
  for (QWidget* w = form->nextInFocusChain(); !start && w && w != form; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(form) && form->isAncestorOf(w))
      start = w;
  if (!start) return;
  start->setFocus(Qt::OtherFocusReason);
  if (QPlainTextEdit* field = OneLineField(start)) field->selectAll();
}

// The window in front takes the keyboard: it is activated (its title drawn
// active, the menus acting on it) and its field gets the keyboard back with
// its whole text selected, as after a dialog.
void HandKeyboardToFront() {
  XGForm* front = XGForm::GetFrontWindow();
  if (!front) return;
  front->BringToFront();
  QWidget* frame = FrameOf(front);
  if (frame) qt::ActivateAgain(frame->window());
}

void WatchFrontWindow() {
  static FrontFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new FrontFilter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace

void qt::ActivateAgain(QWidget* before) {
  if (!before || !before->isVisible()) {
    auto* multi = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
    before = multi ? W(multi->GetMainWidget()) : nullptr;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (!before || !before->isVisible() || (modal && modal != before) || QApplication::activePopupWidget()) return;
  before->activateWindow();
  // The menu bar had the keyboard as the dialog opened (Alt pressed alone,
  // or a menu opened with Alt and a letter and left with Escape): the
  // keyboard goes back to the field of the window in front instead, which
  // also ends the menu bar's keyboard mode.
  QWidget* focus = before->focusWidget();
  if (qobject_cast<QMenuBar*>(focus))
    if (XGForm* front = XGForm::GetFrontWindow(); front && front->Widget() && W(front->Widget())->window() == before)
      if (QWidget* field = W(front->Widget())->focusWidget()) {
        field->setFocus(Qt::OtherFocusReason);
        focus = field;
      }
  // The one-line field the window's keyboard goes back to has its whole
  // text selected, whether or not the window system reports the window
  // active again (it keeps the active window when none was taken).
  if (QPlainTextEdit* field = OneLineField(focus)) field->selectAll();
}

void qt::KeyArrives(QWidget* receiver) {
  // Only where the key is meant to go: the focus widget of its window.
  if (!receiver || receiver->window()->focusWidget() != receiver || GetModalTarget()) return;
  QWidget* top = receiver->window();
  if (QApplication::activeWindow() != top && top->isVisible() && !QApplication::activeModalWidget() &&
      !QApplication::activePopupWidget()) {
    gActivatingForKey = true;
    QApplication::setActiveWindow(top);  // hands the focus widget its focus-in
    gActivatingForKey = false;
  }
  auto* view = static_cast<XGView*>(receiver->property(kViewProperty).value<void*>());
  if (!view || GetTarget() == view) return;
  if (!dynamic_cast<XGEditText*>(view) && !dynamic_cast<DrawnWidget*>(receiver)) return;
  XGForm* form = view->GetForm();
  if (!form || !IsLive(form)) return;
  if (XGForm::GetFrontWindow() != form) form->BringToFront();
  SetTarget(view);
}

XGForm::XGForm() {
  AllForms().push_back(this);
  WatchFrontWindow();
}

XGForm::~XGForm() {
  std::erase(AllForms(), this);
  std::erase(ZOrder(), this);
  std::erase(Adopted(), this);
  // Views first (they reference the form), then the window.
  fViews.clear();
  if (fWidget) QObject::disconnect(W(fWidget), &QObject::destroyed, nullptr, nullptr);
  if (QWidget* frame = FrameOf(this)) {
    frame->hide();
    frame->deleteLater();
  }
  fWidget = nullptr;
  // Hiding may have activated this window once more on its way out.
  std::erase(ZOrder(), this);
}

XGDispatch* XGForm::GetNextHandler() const { return XGAppCore::GetApp(); }

namespace {
constexpr int32_t kCloseCommand = 2;
}

const XGDispatchTable* XGForm::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgStatus, &XGForm::DoCloseStatus),
                                       Row(kMsgMenu, &XGForm::DoCloseCommand)};
  static const XGDispatchTable table = {rows, std::size(rows), XGDispatch::GetDispatchTable()};
  return &table;
}

int32_t XGForm::DoCloseStatus(XGMessage& msg) {
  if (msg.command != kCloseCommand || fIsDialog) return -1;
  if (msg.enabled) *msg.enabled = true;
  return 0;
}

int32_t XGForm::DoCloseCommand(XGMessage& msg) {
  if (msg.command != kCloseCommand || fIsDialog) return -1;
  // Closing may delete the form: after the message has been handled.
  XGForm* f = this;
  QMetaObject::invokeMethod(qApp, [f] {
    if (IsLive(f)) f->Close();
  }, Qt::QueuedConnection);
  return 0;
}

bool XGForm::BuildFromLayout(int32_t layoutID, std::string& error) {
  XGLayout layout;
  if (!LoadLayout(layoutID, layout, error)) return false;
  return BuildFromLayout(layout, error);
}

bool XGForm::MakeViews(const std::vector<XGLayoutItem>& items, XGView* parent, XGSize layoutSize, std::string& error) {
  QWidget* container = parent ? W(parent->Widget()) : W(fWidget);
  auto* binder = new BindFilter;
  binder->setParent(container);
  // Bound items keep their distances to the edges the layout gave them,
  // whatever size the container has by now.
  binder->original = QSize(layoutSize.width, layoutSize.height);
  container->installEventFilter(binder);
  for (const XGLayoutItem& item : items) {
    auto it = Makers().find(item.kind);
    if (it == Makers().end()) {
      error = "unknown view kind '" + KindText(item.kind) + "' (item " + std::to_string(item.id) + ")";
      return false;
    }
    std::unique_ptr<XGView> view = it->second(this, parent, item);
    if (!view || !view->Widget()) {
      error = "view kind '" + KindText(item.kind) + "' made no view (item " + std::to_string(item.id) + ")";
      return false;
    }
    QWidget* w = W(view->Widget());
    w->setGeometry(item.frame.left, item.frame.top, item.frame.Width(), item.frame.Height());
    if (item.flags & kItemDisabled) w->setEnabled(false);
    if (item.flags & kItemHidden) w->setVisible(false);
    if (!item.tooltip.empty()) w->setToolTip(ToQ(item.tooltip));
    if (item.flags & (kBindRight | kBindBottom))
      binder->items.push_back({w, w->geometry(), item.flags});
    if ((item.flags & kItemCancel) && fIsDialog)
      if (auto* d = dynamic_cast<DialogWidget*>(W(fWidget))) d->fCancelIDs.insert(item.id);
    // A label's "&" marks the key (Alt and the letter) that moves to the
    // item after it; Qt shows that letter underlined, not the ampersand,
    // once the label has that item as its buddy.
    if (!fViews.empty() && (w->focusPolicy() & Qt::TabFocus))
      if (auto* label = dynamic_cast<XGStaticText*>(fViews.back().get());
          label && label->GetParentView() == parent && label->Widget())
        if (auto* l = static_cast<QLabel*>(W(label->Widget())); l->text().contains(QLatin1Char('&')))
          l->setBuddy(w);
    XGView* raw = view.get();
    fViews.push_back(std::move(view));
    if (!item.children.empty() &&
        !MakeViews(item.children, raw, XGSize{item.frame.Width(), item.frame.Height()}, error))
      return false;
  }
  return true;
}

namespace {

// How far a container of the given size may shrink in one direction with
// every item still inside it and no stretching item thinner than 40 pixels:
// items bound to both edges shrink with it (and their own items must fit),
// items bound to the far edge only move towards the near edge, and the
// others stay where they are.
int Slack(const std::vector<XGLayoutItem>& items, int containerSize, bool horizontal) {
  const uint32_t nearEdge = horizontal ? kBindLeft : kBindTop, farEdge = horizontal ? kBindRight : kBindBottom;
  int slack = containerSize;
  for (const XGLayoutItem& item : items) {
    const int pos = horizontal ? item.frame.left : item.frame.top;
    const int size = horizontal ? item.frame.Width() : item.frame.Height();
    if (!(item.flags & farEdge)) slack = std::min(slack, containerSize - (pos + size));
    else if (!(item.flags & nearEdge)) slack = std::min(slack, pos);
    else slack = std::min({slack, size - 40, Slack(item.children, size, horizontal)});
  }
  return std::max(0, slack);
}

// The least content size of a window: its layout's size less the slack of
// its items, and never less than half the layout's size.
QSize MinimumContentSize(const XGLayoutItem& window) {
  const int w = std::max(1, window.frame.Width()), h = std::max(1, window.frame.Height());
  return {w - std::min(w / 2, Slack(window.children, w, true)), h - std::min(h / 2, Slack(window.children, h, false))};
}

}  // namespace

XGSize XGForm::GetMinimumContentSize() const {
  if (!fWidget) return {};
  QSize s = W(fWidget)->minimumSize();
  return {s.width(), s.height()};
}

XGSize XGForm::GetLayoutSize() const { return fLayoutSize; }

bool XGForm::BuildFromLayout(const XGLayout& layout, std::string& error) {
  RegisterLayerKinds();
  if (fWidget) {
    error = "the form is already built";
    return false;
  }
  if (!qt::HaveGuiApp()) {
    error = "no application object";
    return false;
  }
  fLayoutID = layout.id;
  fLayoutSize = {layout.window.frame.Width(), layout.window.frame.Height()};
  fTitle = layout.window.text;
  const XGRect& r = layout.window.frame;
  const QSize size(std::max(1, r.Width()), std::max(1, r.Height()));
  QWidget* w;
  if (fIsDialog) {
    auto* d = new DialogWidget(static_cast<XGDialog*>(this));
    d->setModal(true);
    d->fLayoutSize = size;
    w = d;
  } else {
    auto* f = new FormWidget(this);
    f->fLayoutSize = size;
    w = f;
  }
  fWidget = w;
  // The window may go with the main window before the form does.
  QObject::connect(w, &QObject::destroyed, [this] { fWidget = nullptr; });
  w->setWindowTitle(ToQ(fTitle));
  w->resize(size);
  w->setMinimumSize(MinimumContentSize(layout.window));
  XGAppCore* app = XGAppCore::GetApp();
  auto* multi = dynamic_cast<XGAppMultiWindow*>(app);
  QWidget* frame = w;
  if (multi && !fIsDialog) {
    auto* main = static_cast<QMainWindow*>(multi->GetMainWidget());
    auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget());
    QMdiSubWindow* sub = mdi->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    // The frame is the content's size hint (the layout's size) plus the
    // title bar and borders; laying it out now puts the content at its
    // place inside, so the content rectangle is right before the first show.
    sub->resize(sub->sizeHint());
    if (sub->layout()) sub->layout()->activate();
    w->resize(size);
    SetContentRect(r);
    // The layout places the content; its title bar stays in the area.
    sub->move(std::max(0, sub->x()), std::max(0, sub->y()));
    frame = sub;
  } else if (!fIsDialog) {
    w->move(r.left, r.top);
  }
  auto* closer = new CloseFilter(this);
  closer->setParent(frame);
  frame->installEventFilter(closer);
  if (!MakeViews(layout.window.children, nullptr, XGSize{size.width(), size.height()}, error)) {
    error = "layout " + std::to_string(layout.id) + ": " + error;
    return false;
  }
  return true;
}

bool XGForm::AddLayoutItems(int32_t layoutID, std::string& error) {
  if (!fWidget) {
    error = "the form is not built";
    return false;
  }
  XGLayout layout;
  if (!LoadLayout(layoutID, layout, error)) return false;
  const size_t first = fViews.size();
  if (!MakeViews(layout.window.children, nullptr, fLayoutSize, error)) {
    error = "layout " + std::to_string(layoutID) + ": " + error;
    return false;
  }
  // A child made after its window was shown stays hidden until shown.
  for (size_t i = first; i < fViews.size(); ++i) {
    QWidget* w = W(fViews[i]->Widget());
    if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
  }
  return true;
}

XGView* XGForm::FindView(int32_t id) const {
  for (const auto& v : fViews)
    if (v->GetID() == id) return v.get();
  return nullptr;
}

void XGForm::SetTitle(const std::string& latin1) {
  fTitle = latin1;
  if (fWidget) W(fWidget)->setWindowTitle(ToQ(latin1));
}

XGRect XGForm::GetContentRect() const {
  QWidget* w = W(fWidget);
  if (!w) return {};
  QWidget* frame = FrameOf(this);
  QPoint origin = frame == w ? w->pos() : frame->pos() + w->geometry().topLeft();
  return {origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
}

void XGForm::SetContentRect(const XGRect& r) {
  QWidget* w = W(fWidget);
  if (!w) return;
  QWidget* frame = FrameOf(this);
  if (frame == w) {
    w->setGeometry(r.left, r.top, r.Width(), r.Height());
    return;
  }
  QPoint inset = w->geometry().topLeft();
  QSize extra = frame->size() - w->size();
  frame->setGeometry(r.left - inset.x(), r.top - inset.y(), r.Width() + extra.width(), r.Height() + extra.height());
  // The frame lays its content out only while shown: size it now as well.
  w->resize(r.Width(), r.Height());
}

XGRect XGForm::GetFrameRect() const {
  QWidget* frame = FrameOf(this);
  if (!frame) return {};
  QRect g = frame->frameGeometry();
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void XGForm::Show() {
  QWidget* frame = FrameOf(this);
  const bool opening = frame && fWidget && !fIsDialog && !frame->property(kShownProperty).toBool();
  if (frame) {
    frame->setProperty(kShownProperty, true);
    frame->show();
  }
  BringToFront();
  // Every way a window opens (a new analysis, one made from a card, one read
  // from a file at start, from the Open command or handed over by a second
  // start) comes here: the keyboard goes to its field, and a one-line field
  // shows its whole text selected, so that what is typed replaces it, whether
  // or not the window system makes the window active before the first key.
  if (opening) SelectOpeningField(W(fWidget));
}

void XGForm::ShowBehindFront() {
  QWidget* frame = FrameOf(this);
  if (!frame) return;
  XGForm* front = GetFrontWindow();
  if (!front || front == this || GetModalTarget()) {
    Show();
    return;
  }
  QWidget* frontFrame = FrameOf(front);
  auto* sub = qobject_cast<QMdiSubWindow*>(frame);
  auto* frontSub = qobject_cast<QMdiSubWindow*>(frontFrame);
  QMdiArea* area = sub ? sub->mdiArea() : nullptr;
  // Shown as it was last (not maximized with the window in front).
  if (sub && sub->isMaximized()) sub->showNormal();
  frame->setAttribute(Qt::WA_ShowWithoutActivating, true);
  frame->show();
  frame->setAttribute(Qt::WA_ShowWithoutActivating, false);
  if (area && frontSub && area->activeSubWindow() != frontSub) area->setActiveSubWindow(frontSub);
  if (sub && sub->isMaximized()) sub->showNormal();
  if (frontFrame && frontFrame->parentWidget() == frame->parentWidget()) frame->stackUnder(frontFrame);
  // Next to the front in the layer's order, not in front of it.
  auto& z = ZOrder();
  std::erase(z, this);
  z.insert(std::find(z.begin(), z.end(), front), this);
}

void XGForm::Hide() {
  if (QWidget* frame = FrameOf(this)) frame->hide();
}

// Shown by the program (the main window itself may still be hidden).
bool XGForm::IsVisible() const {
  QWidget* frame = FrameOf(this);
  return frame && !frame->isHidden();
}

void XGForm::BringToFront() {
  ToFront(this);
  if (QWidget* frame = FrameOf(this)) {
    frame->raise();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) {
      if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
    } else {
      frame->activateWindow();
    }
  }
  XGDispatch* t = GetTarget();
  auto* v = dynamic_cast<XGView*>(t);
  if (!(v && v->GetForm() == this) && t != this && !GetModalTarget()) SetTarget(this);
}

bool XGForm::Close() {
  if (fClosing) return false;
  // The front window closing hands the keyboard to the window in front after
  // it, as a window system does: without a window manager, or with the
  // keyboard gone to the hidden window's widgets, nothing else would. So
  // does one that hides itself in place of closing (kept to be shown again).
  const bool wasFront = !fIsDialog && !GetModalTarget() && GetFrontWindow() == this;
  if (!CanClose()) {
    if (wasFront && IsLive(this) && !IsVisible() && !GetModalTarget()) HandKeyboardToFront();
    return false;
  }
  fClosing = true;
  if (GetTarget() == this) SetTarget(nullptr);
  if (auto* v = dynamic_cast<XGView*>(GetTarget()); v && v->GetForm() == this) SetTarget(nullptr);
  Hide();
  WindowClosed();
  if (std::find(Adopted().begin(), Adopted().end(), this) != Adopted().end()) delete this;
  else fClosing = false;
  if (wasFront && !GetModalTarget()) HandKeyboardToFront();
  return true;
}

XGForm* XGForm::GetFrontWindow() {
  if (auto* modal = dynamic_cast<XGForm*>(GetModalTarget())) return modal;
  auto& z = ZOrder();
  for (auto it = z.rbegin(); it != z.rend(); ++it)
    if ((*it)->IsVisible()) return *it;
  return nullptr;
}

std::vector<XGForm*> XGForm::Windows() { return AllForms(); }

bool XGForm::CloseAll() {
  // Front to back, as a user would close them; each may refuse.
  std::vector<XGForm*> z = ZOrder();
  for (XGForm* f : AllForms())
    if (std::find(z.begin(), z.end(), f) == z.end()) z.insert(z.begin(), f);
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    if (!IsLive(*it)) continue;
    if ((*it)->fIsDialog) continue;
    XGForm* f = *it;
    if (f->Close()) continue;
    // Still a window after its refusal: a hidden one gave way.
    if (std::find(AllForms().begin(), AllForms().end(), f) != AllForms().end() && f->IsVisible()) return false;
  }
  return true;
}

void AdoptWindow(XGForm* form) {
  if (std::find(Adopted().begin(), Adopted().end(), form) == Adopted().end()) Adopted().push_back(form);
}

// ---- modal dialogs ----

XGDialog::XGDialog() { fIsDialog = true; }
XGDialog::~XGDialog() { PopModalTarget(this); }

XGDispatch* XGDialog::GetNextHandler() const { return XGAppCore::GetApp(); }

int32_t XGDialog::DoAny(XGMessage& msg) {
  if (!fCallback) return -1;
  const XGMessage* outer = fMessage;
  fMessage = &msg;
  const int32_t result = fCallback(this, msg.code, msg.command, msg.arg);
  fMessage = outer;
  return result;
}

void XGDialog::EndDialog(int32_t value) {
  fEnded = true;
  fResult = value;
}

int32_t XGDialog::GetItemValue(int32_t id) const {
  XGView* v = FindView(id);
  return v ? v->GetValue() : 0;
}
void XGDialog::SetItemValue(int32_t id, int32_t value) {
  if (XGView* v = FindView(id)) v->SetValue(value);
}
std::string XGDialog::GetItemText(int32_t id) const {
  XGView* v = FindView(id);
  return v ? v->GetText() : std::string();
}
void XGDialog::SetItemText(int32_t id, const std::string& latin1) {
  if (XGView* v = FindView(id)) v->SetText(latin1);
}
void XGDialog::EnableItem(int32_t id, bool enabled) {
  if (XGView* v = FindView(id)) v->Enable(enabled);
}
void XGDialog::ShowItem(int32_t id, bool visible) {
  if (XGView* v = FindView(id)) v->Show(visible);
}

void XGDialog::PlayScript(const std::vector<XGDialogEvent>& script) {
  for (const XGDialogEvent& ev : script) {
    if (fEnded) return;
    if (ev.code == kEndScript) {
      EndDialog(ev.value);
      return;
    }
    XGView* v = FindView(ev.item);
    if (ev.code == kMsgClick) {
      if (auto* b = dynamic_cast<XGCommandButton*>(v)) {
        b->Click();  // reports 'cclk' when enabled, as a user's click
        continue;
      }
      if (auto* c = dynamic_cast<XGCheckButton*>(v)) {
        c->Click();
        continue;
      }
    } else if (ev.code == kMsgKeyChange && v) {
      v->SetText(ev.text);
    } else if ((ev.code == kMsgPopValue || ev.code == kMsgListValue) && v) {
      v->SetValue(ev.value);
    }
    if (v) {
      v->Report(ev.code, ev.code == kMsgKeyChange ? 0 : ev.value);
    } else {
      // A custom message may carry its text as the data pointer ('AGph').
      XGMessage m{ev.code, ev.item, ev.value, ev.text.empty() ? nullptr : const_cast<char*>(ev.text.c_str()), nullptr};
      Dispatch(m);
    }
  }
}

int32_t XGDialog::Run() {
  DialogReturn back;
  if (gPendingReturn) {
    back = *gPendingReturn;
    gPendingReturn = nullptr;
  } else {
    back.outer = GetTarget();
    back.outerForm = FormOfTarget(back.outer);
    back.active = QApplication::activeWindow();
  }
  XGDispatch* const outer = back.outer;
  XGForm* const outerForm = back.outerForm;
  PushModalTarget(this);
  Dispatch(kMsgDialog, 0, 2);  // initialise
  if (XGTestDriver::Enabled()) {
    std::vector<XGDialogEvent> script;
    if (!XGTestDriver::NextDialog(script)) {
      XGTestDriver::Unanswered("modal dialog", "layout " + std::to_string(GetLayoutID()));
      PopModalTarget(this);
      return -1;
    }
    if (!fEnded) PlayScript(script);
    if (!fEnded) {
      XGTestDriver::Unanswered("end of dialog script", "layout " + std::to_string(GetLayoutID()));
      fResult = -1;
    }
    PopModalTarget(this);
    return fResult;
  }
  SelectStartingField(W(Widget()));
  // A dialog the layout or the callback left hidden stays hidden, and the
  // loop still runs until EndDialog.
  QEventLoop loop;
  // Opened from an idle pass, the dialog keeps idle passes going itself:
  // the application's idle timer does not fire inside its own handler.
  QTimer idle;
  if (qt::IdlePassRunning()) {
    idle.setInterval(15);
    QObject::connect(&idle, &QTimer::timeout, [] {
      if (XGAppCore* app = XGAppCore::GetApp()) app->IdlePass();
    });
    idle.start();
  }
  while (!fEnded) loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  PopModalTarget(this);
  const bool wasShown = IsVisible();
  Hide();
  RetargetAfterModal(this, outer, outerForm);
  if (wasShown && !GetModalTarget()) qt::ActivateAgain(back.active);
  return fResult;
}

// The callback sees every message first; what it leaves goes to the tables.
int32_t XGDialog::DispatchHere(XGMessage& msg) {
  if (DoAny(msg) == 0) return 0;
  return XGForm::DispatchHere(msg);
}

int32_t XGDialog::RunModalDialog(int32_t layoutID, XGDialogCallback callback, void* userData) {
  XGDialog dlg;
  dlg.fCallback = callback;
  dlg.fUserData = userData;
  std::string error;
  XGLayout layout;
  bool built = LoadLayout(layoutID, layout, error) && dlg.BuildFromLayout(layout, error);
  if (!built) {
    XGErrorAlert((128 << 16) | 4, {std::to_string(layoutID), error});
    return -1;
  }
  DialogReturn back{GetTarget(), FormOfTarget(GetTarget()), QApplication::activeWindow()};
  gPendingReturn = &back;
  if (!(layout.window.flags & kItemHidden) && !XGTestDriver::Enabled()) dlg.Show();
  return dlg.Run();
}

}  // namespace yaaf
