// The graph drawing context, the colour table and the plotting core's
// drawing primitives (core pixels, y upward, flipped here onto the device).
#include "graph/graph_draw.h"

#include <cmath>
#include <vector>

#include "prefs/preferences.h"

// Carries the plotting core's drawing calls to whichever device is active. A gdev_* call finds the
// TGraphDraw through the record's owner, turns y over using window_height and draws; with no
// active context it leaves the device alone. Colours take two lookups, from a slot to the index
// held by the canvas and from there to a row of this table, so the order of the rows matters to
// stored preferences. Line styles are likewise copied into the canvas by LoadStylePrefs, which has
// to run again before changed preferences show.
const GraphColourTable gColorTable = {
    {
        {"Black", 0x000000},
        {"Gray", 0x848484},
        {"Blue", 0xFF0000},
        {"Green", 0x00FF00},
        {"Red", 0x0000FF},
        {"Lt. Blue", 0xFFCC00},
        {"Orange", 0x66CCFF},
        {"Purple", 0xFF3399},
        {"Lime", 0x66FF33},
        {"Brown", 0x3399CC},
        {"Lt. Pink", 0xFFCCFF},
        {"Teal", 0x99CC66},
        {"Olive", 0x009999},
        {"Dk. Orange", 0x0066FF},
        {"Pink", 0x99FF33FF},  // the top byte is ignored by the drawing layer
        {"Yellow", 0x00CCFF},
    },
    16,
};

// ---- TGraphDraw ----

TGraphDraw::TGraphDraw(yaaf::XGDrawDevice& device) : yaaf::XGDraw(device) {}

TGraphDraw::~TGraphDraw() = default;

void TGraphDraw::LineTo(int32_t x, int32_t y) { yaaf::XGDraw::LineTo(x, y); }

// Drawing the same frame twice in this mode restores the pixels beneath, which is how a rubber
// band is erased. Select kRopCopyPen again before normal drawing.
void TGraphDraw::FrameXor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SetROP2(kRopNotXorPen);
  FramePattern({left, top, right, bottom}, yaaf::kCheckerboard);
}

void TGraphDraw::SetLineStyle(int32_t style) {
  // The number is kept as given, so GetLineStyle returns an unknown style unchanged although it
  // draws solid.
  fLineStyle = style;
  switch (style) {
    case 1: SetPenPattern(yaaf::XGPenPattern::kDot); break;
    case 2: SetPenPattern(yaaf::XGPenPattern::kDash); break;
    case 3: SetPenPattern(yaaf::XGPenPattern::kAlternate); break;
    default: SetPenPattern(yaaf::XGPenPattern::kSolid); break;
  }
}

void TGraphDraw::SetROP2(uint8_t rop) {
  fRop = rop;
  SetRasterOp(rop == kRopNotXorPen ? yaaf::XGRasterOp::kNotXor : yaaf::XGRasterOp::kCopy);
}

// Collects points into runs and draws a run when it is broken or the points end. With sweep on, x
// values 0, 5, 10, 3, 8 give two lines, 0-5-10 and 3-8.
void TGraphDraw::Polyline(int32_t count, const graph_point* points, bool sweep, int32_t window_height) {
  if (count < 1 || !points) return;
  std::vector<yaaf::XGPoint> run;
  run.reserve(static_cast<size_t>(count));
  auto at = [&](int32_t i) { return yaaf::XGPoint{points[i].x, window_height - points[i].y}; };
  run.push_back(at(0));
  int direction = 0;  // +1 or -1 once the first step with an x change is seen
  for (int32_t i = 1; i < count; i++) {
    const int32_t dx = points[i].x - points[i - 1].x;
    if (sweep && dx != 0) {
      const int step = dx > 0 ? 1 : -1;
      // The direction is set once and not updated at a break. After a first step to the right,
      // points at 10, 8, 6 therefore each start a new run, and single points are not drawn.
      if (direction == 0) {
        direction = step;
      } else if (step != direction) {
        // The curve turns back: the next sweep starts here, unconnected.
        if (run.size() >= 2) yaaf::XGDraw::Polyline(run);
        run.clear();
      }
    }
    run.push_back(at(i));
  }
  if (run.size() >= 2) yaaf::XGDraw::Polyline(run);
  // The run can't be empty here, as each pass through the loop ends by adding a point. The current
  // point moves to the last one so that a following LineTo continues from it.
  MoveTo(run.back().h, run.back().v);
}

// ---- TGraphCanvas ----

TGraphCanvas::TGraphCanvas() : fFont(1) { LoadStylePrefs(); }

// The two arrays have no initial values, so the constructor depends on this call to fill them.
void TGraphCanvas::LoadStylePrefs() {
  for (int i = 0; i < 10; i++) fColorIndex[i] = gIntPrefs[i].value;
  for (int i = 0; i < 11; i++) fLineStyle[i] = gLineStylePrefs[i].style;
}

void graph_measure_font(graph_record* record, const yaaf::XGFont& font) {
  if (!record) return;
  record->font_height = font.Height() - font.InternalLeading();
  record->char_width = font.StringWidth("ABCDabcd") / 8;
}

// ---- primitives ----

namespace {

// Null for a missing record, a missing owner or no drawing pass in progress; callers that get a
// context may use record and owner without testing them again.
TGraphDraw* active(graph_record* record) {
  if (!record || !record->owner) return nullptr;
  return record->owner->ActiveDraw();
}

}  // namespace

// The limits are tested before the cast, since converting a double outside the 16-bit range is
// undefined. 40000 gives 32767 and -3.7 gives -3.
int16_t clamp_pixel(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

void gdev_line(graph_record* record, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A graph_point holds y before x, hence the swapped order.
  const graph_point pts[2] = {{clamp_pixel(y1), clamp_pixel(x1)}, {clamp_pixel(y2), clamp_pixel(x2)}};
  gdev_polyline(record, 2, pts, false);
}

void gdev_polyline(graph_record* record, int32_t count, const graph_point* points, bool sweep) {
  if (count < 2) return;
  if (TGraphDraw* d = active(record)) d->Polyline(count, points, sweep, record->window_height);
}

void gdev_arc(graph_record* record, int32_t cx, int32_t cy, int32_t radius, double start, double end) {
  TGraphDraw* d = active(record);
  if (!d || radius <= 0 || !std::isfinite(start) || !std::isfinite(end)) return;
  const double twoPi = 6.283185307179586;
  const int32_t y = record->window_height - cy;
  // Must come before the comparison of whole degrees, which would otherwise drop the pair (0, 0)
  // as an empty arc. The match with 2*pi is exact, so a caller has to pass that very value.
  if (start == 0.0 && (end == 0.0 || end == twoPi)) {
    d->Arc(cx, y, radius, 0, 360);
    return;
  }
  const double sd = std::trunc(start * 57.29577951308232);
  const double ed = std::trunc(end * 57.29577951308232);
  // Keeps both casts below within the integer range.
  if (std::fabs(sd) > 1e6 || std::fabs(ed) > 1e6) return;
  // Equal whole degrees would mean the full circle to the device: an arc this
  // short is not drawn at all.
  if (sd == ed) return;
  d->Arc(cx, y, radius, static_cast<int32_t>(sd), static_cast<int32_t>(ed));
}

void gdev_text(graph_record* record, std::string_view text, int32_t x, int32_t y) {
  if (TGraphDraw* d = active(record)) d->DrawText(x, record->window_height - y, text);
}

int32_t gdev_text_width(graph_record* record, std::string_view text) {
  // Checked here as well as in active(), because the fallback below reads the owner's font when no
  // context is active.
  if (!record || !record->owner) return 0;
  if (TGraphDraw* d = active(record)) return d->StringWidth(text);
  return record->owner->fFont.StringWidth(text);
}

void gdev_set_color(graph_record* record, int32_t colour_slot) {
  TGraphDraw* d = active(record);
  if (!d || colour_slot < 0 || colour_slot > 9) return;
  const int32_t index = record->owner->fColorIndex[colour_slot];
  // The index comes from preferences, so it is checked before use; a bad slot or index keeps the
  // current colour. Slot 2 holding index 4, for instance, draws the first trace in red.
  if (index < 0 || index >= gColorTable.count) return;
  d->SetForeColor(gColorTable.rows[index].colour);
}

void gdev_set_linestyle(graph_record* record, int32_t style_slot) {
  TGraphDraw* d = active(record);
  if (!d || style_slot < 0 || style_slot > 10) return;
  d->SetLineStyle(record->owner->fLineStyle[style_slot]);
  // The style comes from the canvas's copy but the width straight from the preferences. A width
  // set by gdev_set_linewidth lasts only until the next style is selected, so call that one
  // second.
  d->SetPenSize(gLineStylePrefs[style_slot].width);
}

void gdev_set_linewidth(graph_record* record, int32_t width) {
  if (TGraphDraw* d = active(record)) d->SetPenSize(width);
}

void gdev_dim_color(graph_record* record) {
  if (TGraphDraw* d = active(record)) d->SetForeColor(0xDDDDDD);
}

void gdev_clear(graph_record* record) {
  // Erases the whole device area, not just the record's window.
  if (TGraphDraw* d = active(record)) d->EraseRect(d->Device().Bounds());
}

void gdev_clip_viewport(graph_record* record) {
  TGraphDraw* d = active(record);
  if (!d) return;
  const int32_t h = record->window_height;
  // Top and bottom are measured from the lower edge and turned over: a window height of 400,
  // bottom margin of 40 and viewport height of 300 clip from 60 to 360.
  d->SetClip({record->left_margin, h - record->bottom_margin - record->viewport_height,
              record->left_margin + record->viewport_width, h - record->bottom_margin});
}

void gdev_clip_window(graph_record* record) {
  if (TGraphDraw* d = active(record)) d->SetClip({0, 0, record->window_width, record->window_height});
}

// Nothing is held back by the primitives above, so there is nothing to flush.
void gdev_flush(graph_record*) {}

bool gdev_update_viewport(graph_record*) { return true; }
