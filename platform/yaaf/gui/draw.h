// yaaf::XGDraw and its devices: the one drawing context of the program.
//
// Coordinates are device pixels, x to the right and y downward from the top
// left corner; a rectangle's right and bottom edges are exclusive. Colours are
// 0x00BBGGRR words (red in the low byte); the top byte is ignored.
//
// Protocol: make a device (a view's backing image, a printer page through
// XGPrinter, a picture through XGPicture, or a recording device in tests),
// then an XGDraw on it. The XGDraw keeps the pen state (colour, width,
// pattern, raster operation, font, current point, clip) and hands each
// primitive to the device fully resolved, so every device draws exactly the
// same thing. An XGDraw holds the program-wide drawing lock for its lifetime
// (one thread draws at a time; nesting on one thread is allowed).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace yaaf {

struct XGPoint {
  int32_t h = 0;  // x
  int32_t v = 0;  // y
  bool operator==(const XGPoint&) const = default;
};

struct XGRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const XGRect&) const = default;
};

using XGColor = uint32_t;  // 0x00BBGGRR

constexpr XGColor kBlack = 0x000000;
constexpr XGColor kWhite = 0xFFFFFF;

// Pen patterns. Dash lengths are in pixels, on then off, drawn with flat caps.
enum class XGPenPattern : uint8_t {
  kSolid = 0,
  kDot = 1,        // {3, 3}
  kDash = 2,       // {18, 6}
  kAlternate = 3,  // {1, 1}: every other pixel
};

// Raster operations: plain copy, or "not xor" (result = ~(src ^ dst)), which
// undoes itself when drawn twice; used for rubber bands and cursors.
enum class XGRasterOp : uint8_t { kCopy = 0, kNotXor = 1 };

// Everything a device needs to stroke a line.
struct XGPen {
  XGColor color = kBlack;
  int32_t width = 1;
  XGPenPattern pattern = XGPenPattern::kSolid;
  XGRasterOp rop = XGRasterOp::kCopy;
  bool operator==(const XGPen&) const = default;
};

// A font: the bundled sans-serif or monospace face at a size in pixels.
// Metrics come from the bundled font files, so they are the same everywhere.
struct XGFontSpec {
  bool monospace = false;
  int32_t pixelSize = 12;
  bool bold = false;
  bool operator==(const XGFontSpec&) const = default;
};

class XGFont {
 public:
  // Font ids of the program: 0 the system font (sans 12 px), 1 the
  // application font (sans 11 px), 2 the monospace font (8 pt = 11 px).
  // Other ids give the system font.
  explicit XGFont(int id = 0);
  explicit XGFont(XGFontSpec spec) : fSpec(spec) {}

  const XGFontSpec& Spec() const { return fSpec; }
  // Metrics in pixels. Need the GUI library (the font files) but no
  // running application.
  int32_t Ascent() const;
  int32_t Descent() const;
  int32_t Height() const;           // ascent + descent
  int32_t InternalLeading() const;  // height minus the em size
  int32_t StringWidth(std::string_view latin1) const;

 private:
  XGFontSpec fSpec;
};

// An 8 by 8 one-bit pattern, one byte per row, bit 7 the leftmost pixel.
// A set bit draws the pen colour; a clear bit leaves the pixel alone.
using XGPattern8 = std::array<uint8_t, 8>;
constexpr XGPattern8 kCheckerboard = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

// What a device receives. Each call is complete in itself.
class XGDrawDevice {
 public:
  virtual ~XGDrawDevice() = default;
  // Bracket one XGDraw's use of the device (they nest).
  virtual void BeginDrawing() {}
  virtual void EndDrawing() {}
  virtual void Line(XGPoint from, XGPoint to, const XGPen& pen) = 0;
  virtual void Polyline(const std::vector<XGPoint>& points, const XGPen& pen) = 0;
  // Arc of the circle at center with radius r, counter-clockwise (on screen)
  // from startDeg through spanDeg degrees; 0 degrees points to +x.
  virtual void Arc(XGPoint center, int32_t r, int32_t startDeg, int32_t spanDeg, const XGPen& pen) = 0;
  // Text with its baseline's left end at at.
  virtual void Text(XGPoint at, std::string_view latin1, const XGFontSpec& font, XGColor color,
                    XGRasterOp rop) = 0;
  virtual void FrameRect(const XGRect& r, const XGPen& pen) = 0;  // 1-pixel outline inside r
  virtual void FillRect(const XGRect& r, XGColor color, XGRasterOp rop) = 0;
  // 1-pixel outline inside r drawn through an 8x8 pattern.
  virtual void PatternFrame(const XGRect& r, const XGPattern8& pattern, XGColor color, XGRasterOp rop) = 0;
  // Clip to r; an empty optional clip (hasClip false) removes clipping.
  virtual void SetClip(bool hasClip, const XGRect& r) = 0;
  // The device's own area (the image, the printable page, the picture).
  virtual XGRect Bounds() const = 0;
};

// A device that only writes down what it was asked to draw. Tests read the
// log; XGPicture replays it onto SVG and PNG.
struct XGDrawOp {
  enum Kind : uint8_t { kLine, kPolyline, kArc, kText, kFrameRect, kFillRect, kPatternFrame, kClip };
  Kind kind = kLine;
  std::vector<XGPoint> points;  // line: from, to; polyline: all; arc: centre; text: at
  XGRect rect;                  // rectangles and clip
  int32_t radius = 0, startDeg = 0, spanDeg = 0;
  XGPen pen;                    // colour and raster op also for text and fills
  std::string text;
  XGFontSpec font;
  XGPattern8 pattern{};
  bool hasClip = false;
};

class XGRecordingDevice : public XGDrawDevice {
 public:
  explicit XGRecordingDevice(XGRect bounds = {0, 0, 640, 480}) : fBounds(bounds) {}

  void Line(XGPoint from, XGPoint to, const XGPen& pen) override;
  void Polyline(const std::vector<XGPoint>& points, const XGPen& pen) override;
  void Arc(XGPoint center, int32_t r, int32_t startDeg, int32_t spanDeg, const XGPen& pen) override;
  void Text(XGPoint at, std::string_view latin1, const XGFontSpec& font, XGColor color, XGRasterOp rop) override;
  void FrameRect(const XGRect& r, const XGPen& pen) override;
  void FillRect(const XGRect& r, XGColor color, XGRasterOp rop) override;
  void PatternFrame(const XGRect& r, const XGPattern8& pattern, XGColor color, XGRasterOp rop) override;
  void SetClip(bool hasClip, const XGRect& r) override;
  XGRect Bounds() const override { return fBounds; }

  const std::vector<XGDrawOp>& Ops() const { return fOps; }
  void Clear() { fOps.clear(); }
  // Draws the log again on another device, in order.
  void Replay(XGDrawDevice& to) const;
  // One line per call, e.g. "line 1,2 -> 30,40 color=0000ff width=1 dot copy".
  std::string Describe() const;

 private:
  XGRect fBounds;
  std::vector<XGDrawOp> fOps;
};

// The program-wide drawing lock (recursive).
std::recursive_mutex& DrawingLock();

class XGDraw {
 public:
  explicit XGDraw(XGDrawDevice& device);
  virtual ~XGDraw();
  XGDraw(const XGDraw&) = delete;
  XGDraw& operator=(const XGDraw&) = delete;

  XGDrawDevice& Device() { return *fDevice; }

  void SetFont(const XGFont& font) { fFont = font; }
  const XGFont& GetFont() const { return fFont; }
  void SetForeColor(XGColor c) { fPen.color = c & 0xFFFFFF; }
  XGColor GetForeColor() const { return fPen.color; }
  void SetBackColor(XGColor c) { fBack = c & 0xFFFFFF; }
  void SetPenSize(int32_t w) { fPen.width = w < 1 ? 1 : w; }
  int32_t GetPenSize() const { return fPen.width; }
  void SetPenPattern(XGPenPattern p) { fPen.pattern = p; }
  XGPenPattern GetPenPattern() const { return fPen.pattern; }
  void SetRasterOp(XGRasterOp op) { fPen.rop = op; }
  XGRasterOp GetRasterOp() const { return fPen.rop; }
  const XGPen& Pen() const { return fPen; }

  void MoveTo(int32_t x, int32_t y) { fAt = {x, y}; }
  virtual void LineTo(int32_t x, int32_t y);
  XGPoint GetPenPos() const { return fAt; }
  // Strokes the points in one path (the pen ends at the last point).
  void Polyline(const std::vector<XGPoint>& points);
  // Counter-clockwise from startDeg to endDeg (whole degrees); equal angles,
  // or 0 and 360, give the whole circle.
  void Arc(int32_t cx, int32_t cy, int32_t r, int32_t startDeg, int32_t endDeg);
  // Text whose baseline starts at (x, y), in the fore colour and font.
  void DrawText(int32_t x, int32_t y, std::string_view latin1);
  int32_t StringWidth(std::string_view latin1) const { return fFont.StringWidth(latin1); }

  void FrameRect(const XGRect& r);
  void FillRect(const XGRect& r);   // fore colour
  void EraseRect(const XGRect& r);  // back colour (white unless set)
  void FramePattern(const XGRect& r, const XGPattern8& pattern = kCheckerboard);

  void SetClip(const XGRect& r);
  void ClearClip();
  bool HasClip() const { return fHasClip; }
  const XGRect& GetClip() const { return fClip; }

 private:
  std::unique_lock<std::recursive_mutex> fLock;
  XGDrawDevice* fDevice;
  XGFont fFont;
  XGPen fPen;
  XGColor fBack = kWhite;
  XGPoint fAt;
  bool fHasClip = false;
  XGRect fClip;
};

// A drawing surface over an image in memory (a view's backing store, or a
// PNG to be written). Pixels are white when made.
class XGImage {
 public:
  XGImage(int32_t width, int32_t height);
  ~XGImage();
  XGImage(const XGImage&) = delete;
  XGImage& operator=(const XGImage&) = delete;

  XGDrawDevice& Device();
  int32_t Width() const;
  int32_t Height() const;
  // The pixel at (x, y) as 0x00BBGGRR. Outside the image: 0xFFFFFFFF.
  uint32_t GetPixel(int32_t x, int32_t y) const;
  void Resize(int32_t width, int32_t height);  // clears to white
  // Writes a PNG file. False when the file cannot be written.
  [[nodiscard]] bool WritePNG(const std::string& path) const;

  struct Impl;
  Impl* GetImpl() const { return fImpl.get(); }

 private:
  std::unique_ptr<Impl> fImpl;
};

// A vector picture: record a drawing once, then write it as SVG and PNG or
// put both on the clipboard.
class XGPicture {
 public:
  XGPicture(int32_t width, int32_t height, std::string title = {});
  XGDrawDevice& Device() { return fRecord; }
  const XGRecordingDevice& Recording() const { return fRecord; }

  [[nodiscard]] bool WriteSVG(const std::string& path) const;
  [[nodiscard]] bool WritePNG(const std::string& path) const;
  std::string SVGBytes() const;
  std::string PNGBytes() const;
  // Offers the picture as SVG ("image/svg+xml") and as a PNG image. Needs a
  // running application; false without one.
  [[nodiscard]] bool ClipboardPut() const;

 private:
  XGRecordingDevice fRecord;
  std::string fTitle;
};

}  // namespace yaaf
