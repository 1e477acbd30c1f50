// Drawing over Qt: the bundled fonts and their metrics, the QPainter device,
// images in memory and vector pictures (SVG, PNG, clipboard).
#include "platform/yaaf/gui/draw.h"

#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QPaintEngine>
#include <QPen>
#include <QPolygon>
#include <QSvgGenerator>

#include <cassert>
#include <cstdio>

#include "platform/yaaf/gui/qt_private.h"

namespace yaaf {
namespace qt {

// Turns resolved primitives into QPainter calls and builds font metrics, memory images and picture
// exports on top of Qt. MakeFont serves both the metrics and PainterDevice::Text, so measured and
// drawn text share one set of font settings. An XGPicture only records; each export replays its
// recording through a PainterDevice onto a fresh image or SVG generator. The metrics and the
// exports call HaveGuiApp first, which prints a message and asserts without an application object;
// where asserts are compiled out, they give zero, false or an empty string.
bool HaveGuiApp() {
  bool have = QGuiApplication::instance() != nullptr;
  if (!have) std::fprintf(stderr, "yaaf: the application object must be made before fonts or windows are used\n");
  assert(have && "make the XGAppCore (or a QApplication) first");
  return have;
}

namespace {

struct BundledFamilies {
  QString sans;
  QString mono;
};

// Loads the fonts on the first call and keeps the names for the rest of the run, empty ones after
// a failed load included. Qt's font database needs the application object, so that must exist
// before the first call.
const BundledFamilies& Families() {
  static const BundledFamilies families = [] {
    BundledFamilies f;
    int sans = QFontDatabase::addApplicationFont(":/yaaf/fonts/DejaVuSans.ttf");
    int mono = QFontDatabase::addApplicationFont(":/yaaf/fonts/DejaVuSansMono.ttf");
    // addApplicationFont returns -1 on failure, and value(0) gives an empty name for an empty
    // list, so both cases end in the message below.
    if (sans >= 0) f.sans = QFontDatabase::applicationFontFamilies(sans).value(0);
    if (mono >= 0) f.mono = QFontDatabase::applicationFontFamilies(mono).value(0);
    if (f.sans.isEmpty() || f.mono.isEmpty())
      std::fprintf(stderr, "yaaf: the bundled fonts could not be loaded\n");
    return f;
  }();
  return families;
}

}  // namespace

QFont MakeFont(const XGFontSpec& spec) {
  const BundledFamilies& f = Families();
  QFont font(spec.monospace ? f.mono : f.sans);
  // Qt accepts only pixel sizes above zero, so 0 or a negative size becomes 1.
  font.setPixelSize(spec.pixelSize > 0 ? spec.pixelSize : 1);
  font.setBold(spec.bold);
  // Without kerning, a character's advance does not depend on its neighbours. Without merging, a
  // missing glyph is not fetched from another installed font, which would make widths differ
  // between machines.
  font.setKerning(false);
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// ---- painter device ----

void PainterDevice::Use(XGRasterOp rop) {
  // Only raster engines can invert; vector pictures and printers draw the
  // inverting operations as plain copies.
  bool canInvert = fPainter->paintEngine() && fPainter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  // ~(src ^ dst) equals ~src ^ dst, which is the Qt mode used here. The painter keeps its mode, so
  // it is set for copies too; otherwise a copy after an inverting primitive would invert as well.
  fPainter->setCompositionMode(rop == XGRasterOp::kNotXor && canInvert
                                   ? QPainter::RasterOp_NotSourceXorDestination
                                   : QPainter::CompositionMode_SourceOver);
}

void PainterDevice::UsePen(const XGPen& pen) {
  Use(pen.rop);
  QPen p(ToQColor(pen.color));
  int w = pen.width < 1 ? 1 : pen.width;
  p.setWidth(w);
  // Flat caps keep a dash at its stated length. Qt's default square caps add half the pen width at
  // both ends, which would close the gaps of {1, 1}.
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  // Dash lengths are pixels; Qt counts them in pen widths.
  auto dashes = [&](double on, double off) { p.setDashPattern({on / w, off / w}); };
  switch (pen.pattern) {
    case XGPenPattern::kSolid: break;
    case XGPenPattern::kDot: dashes(3, 3); break;
    // With a 3-pixel pen this passes {6, 2} pen widths, which Qt scales back to 18 and 6 pixels.
    case XGPenPattern::kDash: dashes(18, 6); break;
    case XGPenPattern::kAlternate: dashes(1, 1); break;
  }
  fPainter->setPen(p);
  fPainter->setBrush(Qt::NoBrush);
}

void PainterDevice::Line(XGPoint from, XGPoint to, const XGPen& pen) {
  UsePen(pen);
  fPainter->drawLine(QPoint(from.h, from.v), QPoint(to.h, to.v));
}

void PainterDevice::Polyline(const std::vector<XGPoint>& points, const XGPen& pen) {
  UsePen(pen);
  QPolygon poly;
  poly.reserve(static_cast<qsizetype>(points.size()));
  for (XGPoint p : points) poly << QPoint(p.h, p.v);
  fPainter->drawPolyline(poly);
}

void PainterDevice::Arc(XGPoint c, int32_t r, int32_t startDeg, int32_t spanDeg, const XGPen& pen) {
  UsePen(pen);
  // Qt counts angles in sixteenths of a degree, so 90 degrees is 1440. The square around the
  // circle has side 2r: centre 50 and radius 10 span 40 to 60.
  fPainter->drawArc(QRect(c.h - r, c.v - r, 2 * r, 2 * r), startDeg * 16, spanDeg * 16);
}

void PainterDevice::Text(XGPoint at, std::string_view latin1, const XGFontSpec& font, XGColor color, XGRasterOp rop) {
  Use(rop);
  fPainter->setFont(MakeFont(font));
  fPainter->setPen(ToQColor(color));
  fPainter->drawText(QPoint(at.h, at.v), ToQ(latin1));
}

void PainterDevice::FrameRect(const XGRect& r, const XGPen& pen) {
  if (r.IsEmpty()) return;
  Use(pen.rop);
  QColor c = ToQColor(pen.color);
  int w = r.Width(), h = r.Height();
  // Four edges that never overlap, so an inverting frame drawn twice
  // restores every pixel.
  fPainter->fillRect(QRect(r.left, r.top, w, 1), c);
  if (h > 1) fPainter->fillRect(QRect(r.left, r.bottom - 1, w, 1), c);
  // The sides skip the rows already filled. A 5 by 4 frame takes two rows of 5 and two sides of 2,
  // 14 pixels in all; a height of 1 or 2 has no sides, and a width of 1 has a single one.
  if (h > 2) {
    fPainter->fillRect(QRect(r.left, r.top + 1, 1, h - 2), c);
    if (w > 1) fPainter->fillRect(QRect(r.right - 1, r.top + 1, 1, h - 2), c);
  }
}

void PainterDevice::FillRect(const XGRect& r, XGColor color, XGRasterOp rop) {
  if (r.IsEmpty()) return;
  Use(rop);
  fPainter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(color));
}

void PainterDevice::PatternFrame(const XGRect& r, const XGPattern8& pattern, XGColor color, XGRasterOp rop) {
  if (r.IsEmpty()) return;
  Use(rop);
  // The pattern is anchored to the device origin, so a frame drawn twice
  // hits the same pixels.
  QVector<QPoint> pts;
  auto add = [&](int x, int y) {
    // The low three bits pick row and column and stay within 0 to 7 for negative coordinates too.
    // With kCheckerboard, (1, 0) tests 0x55 & 0x40 and is drawn, while (0, 0) tests 0x55 & 0x80
    // and is left alone.
    if (pattern[static_cast<size_t>(y & 7)] & (0x80 >> (x & 7))) pts.push_back(QPoint(x, y));
  };
  for (int x = r.left; x < r.right; ++x) {
    add(x, r.top);
    if (r.bottom - 1 > r.top) add(x, r.bottom - 1);
  }
  // Stays one row inside at both ends because the loop above has already added the corners; a
  // pixel listed twice would cancel itself under kNotXor.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    add(r.left, y);
    if (r.right - 1 > r.left) add(r.right - 1, y);
  }
  QPen p(ToQColor(color));
  p.setWidth(1);
  p.setCosmetic(true);
  fPainter->setPen(p);
  fPainter->drawPoints(pts.data(), static_cast<int>(pts.size()));
}

void PainterDevice::SetClip(bool hasClip, const XGRect& r) {
  if (!hasClip) {
    fPainter->setClipping(false);
    return;
  }
  // This replaces the clip in force rather than intersecting with it, and turns clipping back on
  // after a setClipping(false).
  fPainter->setClipRect(QRect(r.left, r.top, r.Width(), r.Height()));
}

}  // namespace qt

// ---- fonts ----

int32_t XGFont::Ascent() const {
  if (!qt::HaveGuiApp()) return 0;
  return QFontMetrics(qt::MakeFont(fSpec)).ascent();
}
int32_t XGFont::Descent() const {
  if (!qt::HaveGuiApp()) return 0;
  return QFontMetrics(qt::MakeFont(fSpec)).descent();
}
int32_t XGFont::Height() const {
  if (!qt::HaveGuiApp()) return 0;
  QFontMetrics m(qt::MakeFont(fSpec));
  return m.ascent() + m.descent();
}
int32_t XGFont::InternalLeading() const {
  // Without an application Height() is 0, and a 12-pixel font would give -12; the clamp below
  // makes that 0.
  int32_t lead = Height() - fSpec.pixelSize;
  return lead > 0 ? lead : 0;
}
int32_t XGFont::StringWidth(std::string_view latin1) const {
  if (!qt::HaveGuiApp()) return 0;
  return QFontMetrics(qt::MakeFont(fSpec)).horizontalAdvance(qt::ToQ(latin1));
}

// ---- images ----

XGImage::XGImage(int32_t width, int32_t height) : fImpl(std::make_unique<Impl>(width, height)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
XGImage::~XGImage() = default;

XGDrawDevice& XGImage::Device() { return *fImpl; }
int32_t XGImage::Width() const { return fImpl->image.width(); }
int32_t XGImage::Height() const { return fImpl->image.height(); }

uint32_t XGImage::GetPixel(int32_t x, int32_t y) const {
  assert(fImpl->depth == 0 && "read pixels after the XGDraw is gone");
  // The result for a point outside has its top byte set, so it differs from a white pixel,
  // 0x00FFFFFF.
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0xFFFFFFFF;
  return qt::FromQColor(QColor::fromRgb(fImpl->image.pixel(x, y)));
}

void XGImage::Resize(int32_t width, int32_t height) {
  assert(fImpl->depth == 0 && "resize an image nobody draws on");
  // A QImage with a zero side is null and cannot be painted on, so each side is at least 1. The
  // new pixels are uninitialised until the fill.
  fImpl->image = QImage(width > 0 ? width : 1, height > 0 ? height : 1, QImage::Format_RGB32);
  fImpl->image.fill(Qt::white);
  fImpl->SetBounds({0, 0, width, height});
}

bool XGImage::WritePNG(const std::string& path) const {
  return fImpl->image.save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

// ---- pictures ----

XGPicture::XGPicture(int32_t width, int32_t height, std::string title)
    : fRecord({0, 0, width, height}), fTitle(std::move(title)) {}

namespace {

// Replays the recording onto a white image of the recorded size. Text ops reach MakeFont, so
// callers check HaveGuiApp first.
QImage RenderImage(const XGRecordingDevice& rec) {
  XGRect b = rec.Bounds();
  QImage image(b.Width() > 0 ? b.Width() : 1, b.Height() > 0 ? b.Height() : 1, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  qt::PainterDevice dev(&painter, b);
  rec.Replay(dev);
  return image;
}

QByteArray RenderSVG(const XGRecordingDevice& rec, const std::string& title) {
  XGRect b = rec.Bounds();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator gen;
  gen.setOutputDevice(&buffer);
  // Qt refuses a new size or view box while a painter is active, so both are set first. The view
  // box matches the picture's size, so recorded coordinates serve as SVG units.
  gen.setSize(QSize(b.Width(), b.Height()));
  gen.setViewBox(QRect(0, 0, b.Width(), b.Height()));
  gen.setTitle(qt::ToQ(title));
  gen.setDescription(QStringLiteral("Ohmrix"));
  {
    // The inner scope ends the painter before the buffer is read, because the generator writes out
    // the document when painting ends; reading earlier would miss it.
    QPainter painter(&gen);
    qt::PainterDevice dev(&painter, b);
    rec.Replay(dev);
  }
  return buffer.data();
}

bool WriteBytes(const std::string& path, const QByteArray& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f) == static_cast<size_t>(bytes.size());
  // fclose writes out what stdio still buffers, so its result counts too. It stands first in the
  // test, so the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

QByteArray PNGOf(const QImage& image) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data();
}

}  // namespace

std::string XGPicture::SVGBytes() const {
  if (!qt::HaveGuiApp()) return {};
  QByteArray b = RenderSVG(fRecord, fTitle);
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string XGPicture::PNGBytes() const {
  if (!qt::HaveGuiApp()) return {};
  QByteArray b = PNGOf(RenderImage(fRecord));
  // PNG data contains zero bytes, so the length is passed; a string made from the pointer alone
  // would stop at the first one.
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool XGPicture::WriteSVG(const std::string& path) const {
  if (!qt::HaveGuiApp()) return false;
  return WriteBytes(path, RenderSVG(fRecord, fTitle));
}

bool XGPicture::WritePNG(const std::string& path) const {
  if (!qt::HaveGuiApp()) return false;
  return WriteBytes(path, PNGOf(RenderImage(fRecord)));
}

bool XGPicture::ClipboardPut() const {
  if (!qt::HaveGuiApp()) return false;
  QClipboard* clip = QGuiApplication::clipboard();
  if (!clip) return false;
  // Allocated after both checks, so an early return leaves nothing to free.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/svg+xml"), RenderSVG(fRecord, fTitle));
  data->setImageData(RenderImage(fRecord));
  clip->setMimeData(data);  // the clipboard owns data now
  return true;
}

}  // namespace yaaf
