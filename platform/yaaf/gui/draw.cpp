// The device-independent half of drawing: the pen state of XGDraw and the
// recording device that logs every primitive.
#include "platform/yaaf/gui/draw.h"

#include <cstdio>

namespace yaaf {

// Resolves pen state into complete drawing calls and hands them to an XGDrawDevice, which may be
// the recorder also implemented here. Constructing an XGDraw takes the one recursive lock and then
// calls BeginDrawing; destroying it removes a clip still set, calls EndDrawing and then lets the
// lock go. The recorder appends one XGDrawOp per call to fOps in call order. Replay and Describe
// both walk that list by kind, so a new kind needs a recording method and a case in each.
std::recursive_mutex& DrawingLock() {
  static std::recursive_mutex lock;
  return lock;
}

XGFont::XGFont(int id) {
  switch (id) {
    case 1: fSpec = {false, 11, false}; break;
    case 2: fSpec = {true, 11, false}; break;
    default: fSpec = {false, 12, false}; break;
  }
}

// ---- recording device ----

void XGRecordingDevice::Line(XGPoint from, XGPoint to, const XGPen& pen) {
  XGDrawOp op;
  op.kind = XGDrawOp::kLine;
  // Replay and Describe read points[0] and points[1] without a size check, so a line op must hold
  // both ends, in this order.
  op.points = {from, to};
  op.pen = pen;
  fOps.push_back(std::move(op));
}

void XGRecordingDevice::Polyline(const std::vector<XGPoint>& points, const XGPen& pen) {
  XGDrawOp op;
  op.kind = XGDrawOp::kPolyline;
  op.points = points;
  op.pen = pen;
  fOps.push_back(std::move(op));
}

void XGRecordingDevice::Arc(XGPoint center, int32_t r, int32_t startDeg, int32_t spanDeg, const XGPen& pen) {
  XGDrawOp op;
  op.kind = XGDrawOp::kArc;
  op.points = {center};
  op.radius = r;
  op.startDeg = startDeg;
  op.spanDeg = spanDeg;
  op.pen = pen;
  fOps.push_back(std::move(op));
}

void XGRecordingDevice::Text(XGPoint at, std::string_view latin1, const XGFontSpec& font, XGColor color,
                             XGRasterOp rop) {
  XGDrawOp op;
  op.kind = XGDrawOp::kText;
  op.points = {at};
  // The view may end with the call, so the op keeps its own copy of the bytes.
  op.text = std::string(latin1);
  op.font = font;
  // Text comes without an XGPen; its colour and raster operation are stored in op.pen, where
  // Replay and Describe look for them. The pen's width and pattern stay at their defaults and are
  // not read for text.
  op.pen.color = color;
  op.pen.rop = rop;
  fOps.push_back(std::move(op));
}

void XGRecordingDevice::FrameRect(const XGRect& r, const XGPen& pen) {
  XGDrawOp op;
  op.kind = XGDrawOp::kFrameRect;
  op.rect = r;
  op.pen = pen;
  fOps.push_back(std::move(op));
}

void XGRecordingDevice::FillRect(const XGRect& r, XGColor color, XGRasterOp rop) {
  XGDrawOp op;
  op.kind = XGDrawOp::kFillRect;
  op.rect = r;
  op.pen.color = color;
  op.pen.rop = rop;
  fOps.push_back(std::move(op));
}

void XGRecordingDevice::PatternFrame(const XGRect& r, const XGPattern8& pattern, XGColor color, XGRasterOp rop) {
  XGDrawOp op;
  op.kind = XGDrawOp::kPatternFrame;
  op.rect = r;
  op.pattern = pattern;
  op.pen.color = color;
  op.pen.rop = rop;
  fOps.push_back(std::move(op));
}

// Clip changes are logged among the primitives because each affects the ops after it; replayed in
// another order they would clip the wrong shapes.
void XGRecordingDevice::SetClip(bool hasClip, const XGRect& r) {
  XGDrawOp op;
  op.kind = XGDrawOp::kClip;
  op.hasClip = hasClip;
  op.rect = r;
  fOps.push_back(std::move(op));
}

// Wraps the whole log in one BeginDrawing and EndDrawing pair, since the recorder inherits the
// empty versions of both and logs neither. Ops carry their own pens, so the clip is the one state
// that lasts from op to op.
void XGRecordingDevice::Replay(XGDrawDevice& to) const {
  to.BeginDrawing();
  for (const XGDrawOp& op : fOps) {
    switch (op.kind) {
      case XGDrawOp::kLine: to.Line(op.points[0], op.points[1], op.pen); break;
      case XGDrawOp::kPolyline: to.Polyline(op.points, op.pen); break;
      case XGDrawOp::kArc: to.Arc(op.points[0], op.radius, op.startDeg, op.spanDeg, op.pen); break;
      case XGDrawOp::kText: to.Text(op.points[0], op.text, op.font, op.pen.color, op.pen.rop); break;
      case XGDrawOp::kFrameRect: to.FrameRect(op.rect, op.pen); break;
      case XGDrawOp::kFillRect: to.FillRect(op.rect, op.pen.color, op.pen.rop); break;
      case XGDrawOp::kPatternFrame: to.PatternFrame(op.rect, op.pattern, op.pen.color, op.pen.rop); break;
      case XGDrawOp::kClip: to.SetClip(op.hasClip, op.rect); break;
    }
  }
  to.EndDrawing();
}

namespace {

const char* PatternName(XGPenPattern p) {
  switch (p) {
    case XGPenPattern::kSolid: return "solid";
    case XGPenPattern::kDot: return "dot";
    case XGPenPattern::kDash: return "dash";
    case XGPenPattern::kAlternate: return "alternate";
  }
  // Reached for a value outside the enumerators, such as a cast integer.
  return "?";
}

const char* RopName(XGRasterOp r) { return r == XGRasterOp::kNotXor ? "notxor" : "copy"; }

std::string PenText(const XGPen& pen) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " color=%06x width=%d %s %s", static_cast<unsigned>(pen.color), pen.width,
                PatternName(pen.pattern), RopName(pen.rop));
  return buf;
}

std::string RectText(const XGRect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " %d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  return buf;
}

std::string PointText(XGPoint p) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d,%d", p.h, p.v);
  return buf;
}

}  // namespace

std::string XGRecordingDevice::Describe() const {
  std::string out;
  char buf[96];
  for (const XGDrawOp& op : fOps) {
    switch (op.kind) {
      case XGDrawOp::kLine:
        out += "line " + PointText(op.points[0]) + " -> " + PointText(op.points[1]) + PenText(op.pen);
        break;
      case XGDrawOp::kPolyline:
        out += "polyline";
        for (XGPoint p : op.points) out += " " + PointText(p);
        out += PenText(op.pen);
        break;
      case XGDrawOp::kArc:
        std::snprintf(buf, sizeof buf, " r=%d start=%d span=%d", op.radius, op.startDeg, op.spanDeg);
        out += "arc " + PointText(op.points[0]) + buf + PenText(op.pen);
        break;
      case XGDrawOp::kText:
        std::snprintf(buf, sizeof buf, " %s %dpx", op.font.monospace ? "mono" : "sans", op.font.pixelSize);
        out += "text " + PointText(op.points[0]) + " \"" + op.text + "\"" + buf;
        std::snprintf(buf, sizeof buf, " color=%06x %s", static_cast<unsigned>(op.pen.color), RopName(op.pen.rop));
        out += buf;
        break;
      case XGDrawOp::kFrameRect: out += "frame" + RectText(op.rect) + PenText(op.pen); break;
      case XGDrawOp::kFillRect:
        std::snprintf(buf, sizeof buf, " color=%06x %s", static_cast<unsigned>(op.pen.color), RopName(op.pen.rop));
        out += "fill" + RectText(op.rect) + buf;
        break;
      case XGDrawOp::kPatternFrame:
        // Two rows stand for the whole pattern: kCheckerboard prints as pattern=55aa. Patterns
        // that differ from the third row on give the same text.
        std::snprintf(buf, sizeof buf, " pattern=%02x%02x color=%06x %s", op.pattern[0], op.pattern[1],
                      static_cast<unsigned>(op.pen.color), RopName(op.pen.rop));
        out += "patternframe" + RectText(op.rect) + buf;
        break;
      case XGDrawOp::kClip: out += op.hasClip ? "clip" + RectText(op.rect) : std::string("clip none"); break;
    }
    out += "\n";
  }
  return out;
}

// ---- drawing context ----

XGDraw::XGDraw(XGDrawDevice& device) : fLock(DrawingLock()), fDevice(&device) { fDevice->BeginDrawing(); }

// The body runs before the members are destroyed, so both device calls still happen under fLock.
// The clip goes while the drawing bracket is open.
XGDraw::~XGDraw() {
  if (fHasClip) fDevice->SetClip(false, {});
  fDevice->EndDrawing();
}

void XGDraw::LineTo(int32_t x, int32_t y) {
  XGPoint to{x, y};
  fDevice->Line(fAt, to, fPen);
  fAt = to;
}

void XGDraw::Polyline(const std::vector<XGPoint>& points) {
  if (points.empty()) return;
  // The pen moves even for a single point, which strokes nothing: {5, 5} alone acts like MoveTo(5,
  // 5). An empty list leaves the pen where it was.
  fAt = points.back();
  if (points.size() < 2) return;
  fDevice->Polyline(points, fPen);
}

void XGDraw::Arc(int32_t cx, int32_t cy, int32_t r, int32_t startDeg, int32_t endDeg) {
  // From 350 to 10 the difference is -340, which the last branch turns into 20, the way
  // counter-clockwise across 0. From 0 to 90 it stays 90, and 0 to 720 becomes 360. The device
  // thus gets a span from 1 to 360.
  int32_t span = endDeg - startDeg;
  // Equal angles, or a difference of a whole turn, mean the full circle.
  if (span == 0 || span % 360 == 0) span = 360;
  else span = ((span % 360) + 360) % 360;
  fDevice->Arc({cx, cy}, r, startDeg % 360, span, fPen);
}

void XGDraw::DrawText(int32_t x, int32_t y, std::string_view latin1) {
  fDevice->Text({x, y}, latin1, fFont.Spec(), fPen.color, fPen.rop);
}

void XGDraw::FrameRect(const XGRect& r) {
  if (r.IsEmpty()) return;
  // Works on a copy, so the caller's width and pattern survive; colour and raster operation still
  // apply.
  XGPen pen = fPen;
  pen.width = 1;
  pen.pattern = XGPenPattern::kSolid;
  fDevice->FrameRect(r, pen);
}

void XGDraw::FillRect(const XGRect& r) {
  if (r.IsEmpty()) return;
  fDevice->FillRect(r, fPen.color, fPen.rop);
}

// Uses kCopy whatever raster operation is set, because with kNotXor the result would depend on the
// old pixels instead of being the back colour.
void XGDraw::EraseRect(const XGRect& r) {
  if (r.IsEmpty()) return;
  fDevice->FillRect(r, fBack, XGRasterOp::kCopy);
}

void XGDraw::FramePattern(const XGRect& r, const XGPattern8& pattern) {
  if (r.IsEmpty()) return;
  fDevice->PatternFrame(r, pattern, fPen.color, fPen.rop);
}

void XGDraw::SetClip(const XGRect& r) {
  fHasClip = true;
  fClip = r;
  fDevice->SetClip(true, r);
}

// fClip keeps the last rectangle, so GetClip describes the clip in force only while HasClip is
// true.
void XGDraw::ClearClip() {
  fHasClip = false;
  fDevice->SetClip(false, {});
}

}  // namespace yaaf
