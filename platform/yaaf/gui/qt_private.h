// Pieces shared by the *_qt.cpp files of the GUI layer (never included above
// the platform layer): Latin-1 and colour conversion at the Qt boundary, the
// bundled fonts, and a drawing device over a QPainter.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

#include "platform/yaaf/gui/draw.h"

namespace yaaf::qt {

inline QString ToQ(std::string_view latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}
// Characters outside Latin-1 become '?', as QString::toLatin1 does.
inline std::string FromQ(const QString& s) {
  QByteArray b = s.toLatin1();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

inline QColor ToQColor(XGColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline XGColor FromQColor(QColor c) {
  return static_cast<XGColor>(c.red()) | (static_cast<XGColor>(c.green()) << 8) |
         (static_cast<XGColor>(c.blue()) << 16);
}

// The QFont for a font spec, from the bundled font files. Needs a
// QGuiApplication (Qt's font database lives in it).
QFont MakeFont(const XGFontSpec& spec);

// Draws on a QPainter that someone else has begun (image, printer, SVG).
class PainterDevice : public XGDrawDevice {
 public:
  PainterDevice(QPainter* painter, XGRect bounds) : fPainter(painter), fBounds(bounds) {}

  void SetPainter(QPainter* painter) { fPainter = painter; }
  QPainter* Painter() const { return fPainter; }
  void SetBounds(XGRect r) { fBounds = r; }

  void Line(XGPoint from, XGPoint to, const XGPen& pen) override;
  void Polyline(const std::vector<XGPoint>& points, const XGPen& pen) override;
  void Arc(XGPoint center, int32_t r, int32_t startDeg, int32_t spanDeg, const XGPen& pen) override;
  void Text(XGPoint at, std::string_view latin1, const XGFontSpec& font, XGColor color, XGRasterOp rop) override;
  void FrameRect(const XGRect& r, const XGPen& pen) override;
  void FillRect(const XGRect& r, XGColor color, XGRasterOp rop) override;
  void PatternFrame(const XGRect& r, const XGPattern8& pattern, XGColor color, XGRasterOp rop) override;
  void SetClip(bool hasClip, const XGRect& r) override;
  XGRect Bounds() const override { return fBounds; }

 private:
  void Use(XGRasterOp rop);
  void UsePen(const XGPen& pen);

  QPainter* fPainter;
  XGRect fBounds;
};

// The QApplication must exist before windows, fonts or the clipboard are
// used; this reports (and asserts in debug builds) when it does not.
bool HaveGuiApp();

// An idle pass is running (a modal dialog opened from it must bring its own
// idle passes: Qt does not fire the idle timer again inside its handler).
bool IdlePassRunning();
// Under a race detector: orders what threads posting to the GUI thread
// (PostToGui) wrote before posting before what follows here. Called first by
// every GUI-thread handler that may look at a posted call's event (the
// application-wide event filters, the call's receiver). Nothing otherwise.
void TakeOverPosted();

// A key press is on its way to a widget of a window (no dialog, alert or
// menu has the keyboard). The window it is typed into becomes the active
// window when it is not (without a window manager, keys reach a window
// that nothing activated again after a dialog closed, and focus moves in it
// would go unseen), and the field or drawn view the key goes to becomes the
// menus' target, so Ctrl+A and the Edit commands act where the keys go.
void KeyArrives(QWidget* receiver);
// After a modal dialog or an alert has closed: the window that was active
// before it (or else the main window) is activated again, as a window
// manager does. Without one nothing would, and a window that is not active
// gets no focus events, so the keyboard would move between its fields
// unseen. Nothing while another dialog, alert or menu is up.
void ActivateAgain(QWidget* before);

}  // namespace yaaf::qt

namespace yaaf {

// An image with a painter begun while any XGDraw uses it.
struct XGImage::Impl : public qt::PainterDevice {
  Impl(int32_t w, int32_t h) : qt::PainterDevice(nullptr, {0, 0, w, h}), image(w > 0 ? w : 1, h > 0 ? h : 1,
                                                                              QImage::Format_RGB32) {
    image.fill(Qt::white);
  }
  void BeginDrawing() override {
    if (depth++ == 0) {
      painter.begin(&image);
      SetPainter(&painter);
    }
  }
  void EndDrawing() override {
    if (depth > 0 && --depth == 0) {
      painter.end();
      SetPainter(nullptr);
    }
  }
  QImage image;
  QPainter painter;
  int depth = 0;
};

}  // namespace yaaf
