// TGraphView: drawing the graph and its cursors, the plot-area geometry,
// the mouse tools (select, zoom in and out, two cursors), printing into a
// page and copying as a picture.
//
// The view counts y downward from its top; the plotting core counts y
// upward from the bottom of the record's window, so every exchange with it
// goes through CoreY (y := window height - y), which is its own inverse.
// Cursors and the rubber band are drawn over the graph on every paint; a
// change to either invalidates the view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "prefs/preferences.h"
#include "frontend/vectors.h"
#include "graph/graph_query.h"
#include "graph/graph_text.h"
#include "graph/graph_window.h"
#include "platform/yaaf/gui/app.h"
#include "graph/traces.h"

using yaaf::XGPoint;
using yaaf::XGRect;

// Builds cursors 0 and 1; the same index comes from the cursor tools through tool() & 1 and
// selects the entry of fCursor throughout the view.
TGraphView::TGraphView(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item)
    : XGDrawnView(form, parent, item) {
  fCursor[0] = make_graph_cursor(0);
  fCursor[1] = make_graph_cursor(1);
}

// fTextTarget and fMouseBox point into boxes owned by fBoxes, so both are cleared before the boxes
// are destroyed.
TGraphView::~TGraphView() {
  fTextTarget = nullptr;
  fMouseBox = nullptr;
  fBoxes.clear();
}

// With a window height of 400, view y 30 becomes 370, and 370 comes back as 30. The record's
// height is preferred to the view's own, so the flip matches the layout the core is using.
int32_t TGraphView::CoreY(int32_t viewY) const {
  const graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  return (r ? r->window_height : GetBounds().Height()) - viewY;
}

// All four edges count as inside, so a point exactly on fPlotArea.right or fPlotArea.bottom is in
// the plot.
bool TGraphView::InPlot(XGPoint pt) const {
  return pt.h >= fPlotArea.left && pt.h <= fPlotArea.right && pt.v >= fPlotArea.top && pt.v <= fPlotArea.bottom;
}

XGPoint TGraphView::ClampToPlot(XGPoint pt, bool* clamped) const {
  // std::clamp needs its lower bound not above its upper one. The std::max keeps that true when
  // the margins leave a plot of negative size, which then collapses to its left or top edge.
  XGPoint c{std::clamp(pt.h, fPlotArea.left, std::max(fPlotArea.left, fPlotArea.right)),
            std::clamp(pt.v, fPlotArea.top, std::max(fPlotArea.top, fPlotArea.bottom))};
  if (clamped) *clamped = !(c == pt);
  return c;
}

// ---- drawing ----

void TGraphView::Draw(yaaf::XGDraw& base) {
  if (!fGraph) {
    base.EraseRect(GetBounds());
    return;
  }
  TGraphDraw draw(base.Device());
  draw.SetFont(fGraph->fFont);
  if (fHasPlot && fGraph->fRecord) {
    // fDraw points at a local object, so it is valid just for the calls below and is reset to null
    // before draw goes out of scope.
    fGraph->fDraw = &draw;
    redraw_graph(fGraph->fRecord);
    if (fPickedTrace) {
      // The picked trace is drawn a second time over the finished graph. The flag is raised for
      // that one call, so the record does not keep a highlight after the paint.
      fPickedTrace->trace_flags |= TRACE_HIGHLIGHTED;
      draw_trace(fGraph->fRecord, fPickedTrace);
      fPickedTrace->trace_flags &= static_cast<uint8_t>(~TRACE_HIGHLIGHTED);
      // Its legend entry is marked too: framed in point mode, else filled.
      graph_record* r = fGraph->fRecord;
      if (r->grid_kind != GRID_STACKED) {
        const int32_t* b = fPickedTrace->legend_box;
        // legend_box holds left, bottom, right, top in core coordinates. With a window height of
        // 400, {10, 20, 60, 32} becomes left 10, top 368, right 61, bottom 381; the added 1 takes
        // in the last column and row.
        const XGRect box{b[0], r->window_height - b[3], b[2] + 1, r->window_height - b[1] + 1};
        if (r->plot_style == PLOT_POINTS) {
          draw.SetROP2(kRopNotXorPen);
          draw.FrameRect(box);
          draw.SetROP2(kRopCopyPen);
        } else {
          draw.FillRect(box);
        }
      }
    }
    gdev_clip_window(fGraph->fRecord);
    DrawCursors(draw);
    // Boxes are painted in creation order, so a later one covers an earlier one; MouseDown
    // searches in the reverse order to match.
    for (const auto& box : fBoxes) box->Draw(draw, box.get() == fTextTarget);
    if (fMouseBox && fMouseBox->IsDragging()) {
      const XGRect& d = fMouseBox->DragRect();
      draw.SetForeColor(yaaf::kBlack);
      draw.FrameXor(d.left, d.top, d.right, d.bottom);
      draw.SetROP2(kRopCopyPen);
    }
    if (fBandShown) {
      draw.SetForeColor(yaaf::kBlack);
      // The drag may run in any direction, so the corners are sorted first: an anchor at (50, 80)
      // and an end at (20, 120) give 20, 80, 51, 121.
      draw.FrameXor(std::min(fZoomAnchor.h, fBandEnd.h), std::min(fZoomAnchor.v, fBandEnd.v),
                    std::max(fZoomAnchor.h, fBandEnd.h) + 1, std::max(fZoomAnchor.v, fBandEnd.v) + 1);
      draw.SetROP2(kRopCopyPen);
    }
    fGraph->fDraw = nullptr;
  } else {
    draw.EraseRect(GetBounds());
    // Nothing is on screen, so the cursors are marked undrawn and CursorHit will refuse them.
    for (GraphCursor& c : fCursor) c.drawn = false;
  }
}

void TGraphView::DrawCursors(TGraphDraw& draw) {
  const graph_record* r = fGraph->fRecord;
  for (GraphCursor& c : fCursor) {
    // drawn is cleared first and set again at the end of the pass, so a hidden or unplaced cursor
    // that is skipped here cannot be grabbed with the mouse.
    c.drawn = false;
    if (!c.shown || !c.placed) continue;
    draw.SetROP2(kRopNotXorPen);
    draw.SetForeColor(c.colour);
    // A small cursor is a cross reaching 4 pixels each way, the same reach CursorHit accepts.
    // Outside the plot it takes the other branch, which tests its two coordinates separately.
    if (c.small && InPlot({c.h, c.v})) {
      draw.SetLineStyle(0);
      draw.SetPenSize(c.pen_width);
      draw.MoveTo(c.h - 4, c.v);
      draw.LineTo(c.h + 4, c.v);
      draw.MoveTo(c.h, c.v - 4);
      draw.LineTo(c.h, c.v + 4);
    } else {
      draw.SetLineStyle(c.line_style);
      draw.SetPenSize(1);
      // The two lines are tested independently: a cursor scrolled out sideways can still show its
      // horizontal line, and the reverse.
      if (c.h >= fPlotArea.left && c.h <= fPlotArea.right) {
        draw.MoveTo(c.h, fPlotArea.top);
        draw.LineTo(c.h, fPlotArea.bottom);
      }
      if (c.v >= fPlotArea.top && c.v <= fPlotArea.bottom) {
        draw.MoveTo(fPlotArea.left, c.v);
        draw.LineTo(fPlotArea.right, c.v);
      }
    }
    if (c.trace && r->grid_kind != GRID_STACKED) {
      const int32_t* b = c.trace->legend_box;
      // The frame stands 2 pixels off the legend entry, or 4 when the cursor's pen is wider than
      // 1.
      const int32_t grow = c.pen_width > 1 ? 4 : 2;
      const int32_t H = r->window_height;
      draw.SetLineStyle(c.small ? 0 : c.line_style);
      draw.SetPenSize(c.small ? c.pen_width : 1);
      const XGRect f{b[0] - grow, H - b[3] - grow, b[2] + grow, H - b[1] + grow};
      draw.MoveTo(f.left, f.top);
      draw.LineTo(f.right, f.top);
      draw.LineTo(f.right, f.bottom);
      draw.LineTo(f.left, f.bottom);
      draw.LineTo(f.left, f.top);
    }
    // The pen state is put back for the next cursor and for the text boxes and rubber band drawn
    // after this.
    draw.SetROP2(kRopCopyPen);
    draw.SetLineStyle(0);
    draw.SetPenSize(1);
    c.drawn = true;
  }
}

// Stores the font metrics and view size that a layout starts from. Margins and viewport are not
// recomputed here; Resized calls rescale_viewport afterwards for that.
void TGraphView::MeasureGraph(graph_record* r) {
  if (!r || !fGraph) return;
  graph_measure_font(r, fGraph->fFont);
  const XGRect b = GetBounds();
  r->window_width = b.Width();
  r->window_height = b.Height();
}

// Converts the record's margins and viewport to view coordinates, then moves everything that
// depends on them. It has to follow each change of layout or zoom, or hit tests, cursors and boxes
// keep the old geometry. With a height of 400, a bottom margin of 40 and a viewport 300 high, the
// plot runs from 60 to 360.
void TGraphView::SetPlotArea(graph_record* r, bool reposition) {
  (void)reposition;  // the text boxes follow every layout
  if (!r) return;
  const int32_t H = r->window_height;
  fPlotArea.bottom = H - r->bottom_margin;
  fPlotArea.top = fPlotArea.bottom - r->viewport_height;
  fPlotArea.left = r->left_margin;
  fPlotArea.right = fPlotArea.left + r->viewport_width;
  const int32_t fh = r->font_height, cw = r->char_width;
  // Two strips beside the plot, two text lines high below it and two characters wide to its left;
  // DoubleClick opens the axis setup from them.
  fXLabelArea = {fPlotArea.left, fPlotArea.bottom, fPlotArea.right, fPlotArea.bottom + 2 * fh};
  fYLabelArea = {fPlotArea.left - 2 * cw, fPlotArea.top, fPlotArea.left, fPlotArea.bottom};
  // Re-place the cursors on their traces at their data X.
  for (GraphCursor& c : fCursor) {
    // The trace is looked up again by name, so the cursor does not depend on a trace pointer kept
    // from before the layout. If no trace has that name any more, the cursor goes on without one.
    c.trace = trace_by_name(r, c.trace_name);
    c.drawn = false;
    if (!c.placed) continue;
    int32_t px = 0, py = 0;
    data_to_pixel(r, &px, &py, c.x, c.y);
    if (c.trace && c.trace->vector && vector_is_digital(c.trace->vector))
      trace_data_to_pixel(r, &px, &py, c.trace, c.x, c.y);
    // track_cursor may change px and rewrites the cursor's data values; it returns a core y, which
    // is flipped before it is stored.
    const int32_t y = track_cursor(r, c.trace, &px, py, &c.x, &c.y, &c.third, true);
    c.h = px;
    c.v = H - y;
  }
  // This comes last because the boxes are placed relative to the plot area just computed.
  LayoutTextBoxes();
}

// ---- text boxes ----

TGraphText* TGraphView::NewTextBox(XGPoint pt, graph_trace* trace) {
  // The boxes are held by unique_ptr, so raw pointers to them stay valid when the vector grows.
  // The former target's turn is ended by SetTextTarget before the new box begins its own.
  fBoxes.push_back(std::make_unique<TGraphText>(this, fNextTextID++, pt, trace));
  TGraphText* box = fBoxes.back().get();
  SetTextTarget(box);
  box->BeginTarget();
  Invalidate();
  return box;
}

TGraphText* TGraphView::AddTextBox(const GraphTextRecord& record) {
  fBoxes.push_back(std::make_unique<TGraphText>(this, fNextTextID++, record));
  TGraphText* box = fBoxes.back().get();
  // Without a plot there is no area to place the box in; the next SetPlotArea lays it out instead.
  if (fGraph && fGraph->fRecord && fHasPlot) box->CalcFrame();
  Invalidate();
  return box;
}

void TGraphView::RefreshTextBoxes() {
  for (const auto& box : fBoxes)
    if (!box->IsDeleted()) {
      box->SubstituteExpressions();
      box->CalcFrame();
    }
}

// A box being edited keeps its frame while the layout changes around it. RefreshTextBoxes, by
// contrast, includes it.
void TGraphView::LayoutTextBoxes() {
  for (const auto& box : fBoxes)
    if (!box->IsDeleted() && !box->IsEditing()) box->CalcFrame();
}

void TGraphView::SetTextTarget(TGraphText* box) {
  if (box == fTextTarget) return;
  TGraphText* before = fTextTarget;
  // The new target is stored before EndTarget runs. Should the old box be removed during that
  // call, RemoveTextBoxLater sees a different target and leaves the new one in place.
  fTextTarget = box;
  if (before && !before->IsDeleted()) before->EndTarget();
  Invalidate();
}

void TGraphView::RemoveTextBoxLater(TGraphText* box) {
  if (!box) return;
  if (fTextTarget == box) fTextTarget = nullptr;
  Invalidate();
  // One pending purge is enough, since it removes whatever boxes are marked by the time it runs.
  if (fPurgePosted) return;
  // The box may be deep in its own handler: it goes once the event is done.
  // With no event loop to come back to, it stays marked (never drawn).
  TGraph* graph = fGraph;
  // The graph may be closed before the posted call runs, so the call checks that it is alive and
  // reaches the view through it instead of capturing this. If posting fails, fPurgePosted stays
  // false and the next removal tries again.
  fPurgePosted = yaaf::PostToGui([graph] {
    if (TGraph::IsAlive(graph) && graph->fView) graph->fView->PurgeTextBoxes();
  });
}

void TGraphView::PurgeTextBoxes() {
  fPurgePosted = false;
  // The mouse box must be dropped before the erase frees it. The erase keeps the order of the
  // remaining boxes, and with it which one lies on top.
  if (fMouseBox && fMouseBox->IsDeleted()) fMouseBox = nullptr;
  fBoxes.erase(std::remove_if(fBoxes.begin(), fBoxes.end(), [](const auto& b) { return b->IsDeleted(); }),
               fBoxes.end());
  Invalidate();
}

std::vector<GraphTextRecord> TGraphView::TextRecords() const {
  std::vector<GraphTextRecord> out;
  for (const auto& box : fBoxes)
    if (!box->IsDeleted()) out.push_back(box->Record());
  return out;
}

// The pointers remain owned by the view and are good until the box is purged.
std::vector<TGraphText*> TGraphView::TextBoxes() const {
  std::vector<TGraphText*> out;
  for (const auto& box : fBoxes)
    if (!box->IsDeleted()) out.push_back(box.get());
  return out;
}

void TGraphView::DrawTextBoxesInto(TGraphDraw& draw, const XGRect& container) {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!r) return;
  const int32_t H = r->window_height;
  // The plot area again, now inside the container. With the container's top at 20, a window height
  // of 500, a bottom margin of 50 and a viewport height of 400, it runs from 70 to 470.
  const XGRect plot{container.left + r->left_margin, container.top + H - r->bottom_margin - r->viewport_height,
                    container.left + r->left_margin + r->viewport_width, container.top + H - r->bottom_margin};
  for (const auto& box : fBoxes) {
    if (box->IsDeleted()) continue;
    // Frame, fX and fY are saved and put back around the page layout, so printing or copying does
    // not shift the box on screen.
    const XGRect saved = box->GetFrame();
    const double x = box->fX, y = box->fY;
    const XGRect frame = box->FrameFor(r, plot, container);
    box->fX = x, box->fY = y;
    // A box anchored to data is cut off at the plot's edges like the data; one anchored to the
    // edges may use the whole container.
    const XGRect clip = box->IsDataAnchored() ? plot : container;
    box->DrawInto(draw, frame, XGRect{clip.left, clip.top, clip.right + 1, clip.bottom + 1});
    box->SetFrame(saved);
  }
}

bool TGraphView::KeyChar(int32_t keyWord) {
  if (fTextTarget && !fTextTarget->IsDeleted()) return fTextTarget->DoKey(keyWord);
  return false;
}

void TGraphView::Resized() {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!r) return;
  // The order matters: the new size goes into the record, the viewport is rescaled from it, and
  // the plot area is read from the result.
  MeasureGraph(r);
  const bool zoomed = r->zoom_stack != nullptr;
  if (zoomed) r->x_delta = r->y_delta = 0.0;
  (void)rescale_viewport(r);
  if (zoomed) fGraph->SetupScrollBars();
  SetPlotArea(r, false);
  Invalidate();
}

// ---- cursors ----

void TGraphView::ShowCursors() {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!r) return;
  for (int32_t i = 0; i < 2; i++) {
    GraphCursor& c = fCursor[i];
    // A cursor that already has a place keeps it when shown again; the others start from the
    // middle of the viewport.
    if (!c.shown || c.placed) continue;
    c.trace = trace_by_name(r, c.trace_name);
    int32_t px = r->left_margin + r->viewport_width / 2;
    // This is a core y, counted from the bottom: a bottom margin of 40 and a viewport height of
    // 300 give 190.
    const int32_t py = r->bottom_margin + r->viewport_height / 2;
    const int32_t y = track_cursor(r, c.trace, &px, py, &c.x, &c.y, &c.third, false);
    c.h = px;
    c.v = r->window_height - y;
    c.placed = true;
  }
  Invalidate();
}

// The shown flags, which decide whether a cursor is painted, are not changed here.
void TGraphView::HideCursors() { Invalidate(); }

// Moving a hidden cursor also shows it. The final column comes back from track_cursor through px
// and can differ from the point asked for.
void TGraphView::MoveCursor(int32_t i, XGPoint pt) {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!r || i < 0 || i > 1) return;
  GraphCursor& c = fCursor[i];
  int32_t px = pt.h;
  const int32_t y = track_cursor(r, c.trace, &px, CoreY(pt.v), &c.x, &c.y, &c.third, false);
  c.placed = c.drawn = c.shown = true;
  c.h = px;
  c.v = r->window_height - y;
  Invalidate();
}

// The index is not checked, so it must be 0 or 1. The name is kept beside the pointer because
// SetPlotArea finds the trace by it; the cursor's position is unchanged until MoveCursor is
// called.
void TGraphView::SetCursorTrace(int32_t i, graph_trace* t) {
  GraphCursor& c = fCursor[i];
  c.trace = t;
  std::snprintf(c.trace_name, sizeof c.trace_name, "%s",
                t && t->vector && t->vector->vector_name ? t->vector->vector_name : "");
}

bool TGraphView::CursorHit(int32_t i, XGPoint pt) const {
  const GraphCursor& c = fCursor[i];
  if (!c.drawn || !c.placed) return false;
  if (c.small && std::abs(pt.h - c.h) <= 4 && std::abs(pt.v - c.v) <= 4) return true;
  // Being within 2 pixels of either line is a hit, anywhere along its length.
  return std::abs(pt.h - c.h) <= 2 || std::abs(pt.v - c.v) <= 2;
}

// ---- zoom ----

void TGraphView::Unzoom(bool all) {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!r || !unzoom_graph(r, all)) return;
  // Scroll bars are active just while a zoom level remains on the stack.
  if (!r->zoom_stack) fGraph->DisableScrollBars();
  else fGraph->SetupScrollBars();
  SetPlotArea(r, true);
  Invalidate();
}

void TGraphView::ZoomToCentre() {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!r) return;
  // A quarter is cut from each side, leaving the middle half: a plot from 50 to 450 zooms to 150
  // to 350.
  const int32_t qw = fPlotArea.Width() / 4, qh = fPlotArea.Height() / 4;
  if (!zoom_graph(r, fPlotArea.left + qw, CoreY(fPlotArea.bottom - qh), fPlotArea.right - qw,
                  CoreY(fPlotArea.top + qh)))
    return;
  fGraph->SetupScrollBars();
  SetPlotArea(r, true);
  Invalidate();
}

// ---- mouse ----

void TGraphView::SetPointerFor(XGPoint pt, int32_t modifiers) {
  if (!fGraph) return;
  const int32_t tool = fGraph->fToolMode & kToolMask;
  int32_t p = kPointerArrow;
  if (InPlot(pt) && fHasPlot) {
    switch (tool) {
      // Ctrl shows the zoom-out pointer because MouseDown turns a Ctrl press with this tool into a
      // zoom out.
      case kToolZoomIn: p = (modifiers & yaaf::kModCtrl) ? kPointerZoomOut : kPointerZoomIn; break;
      case kToolZoomOut: p = kPointerZoomOut; break;
      case kToolCursor1: p = kPointerCursor1; break;
      case kToolCursor2: p = kPointerCursor2; break;
      case kToolText: p = kPointerIBeam; break;
      default: break;
    }
  } else if (tool == kToolText) {
    // The text tool keeps its pointer outside the plot, where a press can also make a box.
    p = kPointerIBeam;
  }
  fGraph->SetPointer(p);
}

void TGraphView::MouseEnter(XGPoint pt) { SetPointerFor(pt, 0); }

void TGraphView::Highlight(graph_trace* t) {
  fPickedTrace = t;
  Invalidate();
}

// Does nothing unless a temporary zoom is on, so callers need not test first. It restores the
// entire saved mode, not just the tool bits.
void TGraphView::EndTempZoom() {
  if (!fTempZoom || !fGraph) return;
  fGraph->fToolMode = fSavedToolMode;
  fTempZoom = false;
}

void TGraphView::DoubleClick(XGPoint pt) {
  if (!fGraph) return;
  if (fHasPlot && pt.h >= fXLabelArea.left && pt.h < fXLabelArea.right && pt.v >= fXLabelArea.top &&
      pt.v < fXLabelArea.bottom)
    (void)fGraph->SetupAxis(false);
  else if (fHasPlot && pt.h >= fYLabelArea.left && pt.h < fYLabelArea.right && pt.v >= fYLabelArea.top &&
           pt.v < fYLabelArea.bottom)
    (void)fGraph->SetupAxis(true);
  else
    (void)fGraph->Modify(nullptr, false);
  Focus();
}

bool TGraphView::MouseDown(XGPoint pt, int32_t flags) {
  if (!fGraph) return false;
  graph_record* r = fGraph->fRecord;
  fPressModifiers = flags;
  // fDragCursor tells MouseMove and MouseUp what the press began: 0 or 1 a cursor drag, -1
  // nothing, -2 a picked trace, -3 a zoom band. MouseDown's final result is true for anything but
  // -1.
  fDragCursor = -1;
  fMouseBox = nullptr;
  // A press on a text box is the box's (the last made lies on top).
  for (auto it = fBoxes.rbegin(); it != fBoxes.rend(); ++it) {
    TGraphText* box = it->get();
    if (box->HitTest(pt) == TGraphText::kNone) continue;
    if (!(flags & yaaf::kButtonRight) && box->MouseDown(pt, flags)) {
      fMouseBox = box;
      Focus();
      return true;
    }
    // If the topmost box under the pointer does not take the press, the graph gets it, not a box
    // lying beneath.
    break;
  }
  // Remembered so that the clean-up below can tell the old target from a box this very press
  // creates.
  TGraphText* const targetBefore = fTextTarget;
  const bool right = (flags & yaaf::kButtonRight) != 0;
  const bool plot = fHasPlot && r;
  // A reference, so changes made by EndTempZoom are seen by tool() at once.
  int32_t& mode = fGraph->fToolMode;
  auto tool = [&] { return mode & kToolMask; };
  auto setTool = [&](int32_t t) { mode = (mode & ~kToolMask) | t; };
  const bool finish = [&]() -> bool {  // true: go on to the double-click step
    if (!plot) return true;
    const int32_t cx = pt.h, cy = CoreY(pt.v);
    if (!InPlot(pt)) {
      if (graph_trace* t = legend_at(r, cx, cy)) {
        if (right) {
          t->trace_flags ^= TRACE_HIDDEN;
          Invalidate();
          return false;
        }
        Highlight(t);
        if (tool() == kToolCursor1 || tool() == kToolCursor2) {
          const int32_t i = tool() & 1;
          SetCursorTrace(i, t);
          // The cursor is moved to where it already stands, which makes track_cursor read its
          // values from the new trace.
          MoveCursor(i, {fCursor[i].h, fCursor[i].v});
          fGraph->ShowCursorReadout(i);
        }
        fDragCursor = -2;  // handled; the release only ends the highlight
        return false;
      }
      if (tool() == kToolText) {
        (void)NewTextBox(pt, nullptr);
        return false;
      }
      return true;
    }
    if (right) {
      // The mode is saved once. MouseMove may have begun the temporary zoom already, and saving
      // again would record the zoom tool as the one to return to.
      if (!fTempZoom) fSavedToolMode = mode;
      setTool(kToolZoomIn);
      fTempZoom = true;
    } else {
      EndTempZoom();
    }
    if ((flags & yaaf::kModCtrl) && tool() == kToolZoomIn) setTool(kToolZoomOut);
    switch (tool()) {
      case kToolSelect:
        for (int32_t i = 0; i < 2; i++) {
          if (CursorHit(i, pt)) {
            setTool(i == 0 ? kToolCursor1 : kToolCursor2);
            fDragCursor = i;
            SetPointerFor(pt, flags);
            return false;
          }
        }
        if (graph_trace* t = trace_at(r, cx, cy)) {
          Highlight(t);
          fDragCursor = -2;
          return false;
        }
        return true;
      case kToolZoomIn:
        fZoomAnchor = fLastPoint = pt;
        // The anchor is kept in data units too, since scrolling during the drag changes the pixel
        // it belongs to.
        pixel_to_data(r, cx, cy, &fZoomAnchorData[0], &fZoomAnchorData[1]);
        fGraph->SetPointer(kPointerZoomIn);
        fDragCursor = -3;
        return false;
      case kToolZoomOut:
        Unzoom((flags & yaaf::kModShift) != 0);
        // Zooming out lasts one click: a temporary zoom gives back the saved tool, otherwise the
        // tool becomes zoom in.
        if (fTempZoom) EndTempZoom();
        else setTool(kToolZoomIn);
        return true;
      case kToolCursor1:
      case kToolCursor2: {
        const int32_t i = tool() & 1;
        fGraph->SetPointer(i == 0 ? kPointerCursor1 : kPointerCursor2);
        // A press away from any trace moves the cursor but leaves it on the trace it had.
        if (graph_trace* t = trace_at(r, cx, cy)) {
          fPickedTrace = t;
          SetCursorTrace(i, t);
        }
        fLastPoint = pt;
        fDragCursor = i;
        MoveCursor(i, pt);
        fGraph->ShowCursorReadout(i);
        return false;
      }
      case kToolText:
        if (graph_trace* t = trace_at(r, cx, cy)) {
          Highlight(t);
          (void)NewTextBox(pt, t);
          fDragCursor = -2;
          return false;
        }
        (void)NewTextBox(pt, nullptr);
        return false;
      default:
        return true;
    }
  }();
  // A press that picked no trace ends the text box's turn (a press on a
  // trace keeps the selected boxes for the release, which labels them).
  if (!fPickedTrace) {
    // If the press made a new box, the target has already changed and is left alone.
    if (targetBefore && fTextTarget == targetBefore) SetTextTarget(nullptr);
    for (const auto& box : fBoxes)
      if (box->IsSelected() && box.get() != fTextTarget) {
        box->SetSelected(false);
        Invalidate();
      }
  }
  if (finish && (flags & yaaf::kDoubleClick)) DoubleClick(pt);
  return fDragCursor != -1;
}

// Callers pass a point already clamped to the plot, so touching an edge means the mouse is at or
// beyond it. The two directions are tested separately, and a corner scrolls both.
void TGraphView::AutoScroll(XGPoint pt) {
  // One scroll-bar step per mouse event; the bars report 'sval' and the
  // graph scrolls. No pause: the pace is the pace of the mouse events.
  if (!fGraph || !fGraph->fScrollActive || !fGraph->fRecord || !fGraph->fRecord->zoom_stack) return;
  if (fGraph->fHScrollBar) {
    if (pt.h <= fPlotArea.left) fGraph->fHScrollBar->SetValue(fGraph->fHScrollBar->GetValue() - 1);
    else if (pt.h >= fPlotArea.right) fGraph->fHScrollBar->SetValue(fGraph->fHScrollBar->GetValue() + 1);
  }
  if (fGraph->fVScrollBar) {
    if (pt.v <= fPlotArea.top) fGraph->fVScrollBar->SetValue(fGraph->fVScrollBar->GetValue() - 1);
    else if (pt.v >= fPlotArea.bottom) fGraph->fVScrollBar->SetValue(fGraph->fVScrollBar->GetValue() + 1);
  }
}

void TGraphView::MouseMove(XGPoint pt, int32_t flags) {
  if (!fGraph || !fGraph->fRecord) return;
  if (fMouseBox && (flags & yaaf::kCaptured)) {
    fMouseBox->MouseMove(pt, flags);
    return;
  }
  graph_record* r = fGraph->fRecord;
  const int32_t tool = fGraph->fToolMode & kToolMask;
  if (flags & yaaf::kCaptured) {
    if (pt == fLastPoint) return;
    if (fDragCursor == -3 && tool == kToolZoomIn) {
      bool clamped = false;
      const XGPoint c = ClampToPlot(pt, &clamped);
      if (clamped && r->zoom_stack) {
        AutoScroll(c);
        // After a scroll the anchor's pixel is worked out again from its data position, then
        // clamped, so the band starts at the plot's edge once the anchor has scrolled out of view.
        int32_t ax = 0, ay = 0;
        data_to_pixel(r, &ax, &ay, fZoomAnchorData[0], fZoomAnchorData[1]);
        fZoomAnchor = ClampToPlot({ax, CoreY(ay)}, nullptr);
      }
      // The band appears with the first real movement, so a plain click shows none.
      fBandShown = true;
      fBandEnd = c;
      double x = 0, y = 0;
      pixel_to_data(r, c.h, CoreY(c.v), &x, &y);
      fGraph->ShowPointerReadout(x, y);
      Invalidate();
    } else if (fDragCursor >= 0) {
      bool clamped = false;
      const XGPoint c = ClampToPlot(pt, &clamped);
      if (clamped) AutoScroll(c);
      MoveCursor(fDragCursor, c);
      fGraph->ShowCursorReadout(fDragCursor);
    } else if (tool == kToolSelect && InPlot(pt)) {
      double x = 0, y = 0;
      pixel_to_data(r, pt.h, CoreY(pt.v), &x, &y);
      fGraph->ShowPointerReadout(x, y);
    }
    fLastPoint = pt;
    return;
  }
  if (InPlot(pt)) {
    if (flags & yaaf::kButtonRight) {
      // Hovering with the right button down begins the same temporary zoom as a right press, with
      // the same guard on the saved mode.
      if (!fTempZoom) fSavedToolMode = fGraph->fToolMode;
      fGraph->fToolMode = (fGraph->fToolMode & ~kToolMask) | ((flags & yaaf::kModCtrl) ? kToolZoomOut : kToolZoomIn);
      fTempZoom = true;
    } else {
      EndTempZoom();
    }
    const int32_t t = fGraph->fToolMode & kToolMask;
    if (!(pt == fLastPoint) && (t == kToolSelect || t == kToolZoomIn || t == kToolZoomOut)) {
      double x = 0, y = 0;
      pixel_to_data(r, pt.h, CoreY(pt.v), &x, &y);
      fGraph->ShowPointerReadout(x, y);
    }
  }
  SetPointerFor(pt, flags);
  fLastPoint = pt;
}

void TGraphView::MouseUp(XGPoint pt, int32_t flags) {
  if (!fGraph) return;
  graph_record* r = fGraph->fRecord;
  if (fMouseBox) {
    TGraphText* box = fMouseBox;
    // Cleared before the box handles the release, so the view no longer holds it as the mouse box
    // during that call.
    fMouseBox = nullptr;
    if (!box->IsDeleted()) box->MouseUp(pt, flags);
    Invalidate();
    SetPointerFor(pt, flags);
    return;
  }
  if (flags & yaaf::kCaptured) {
    if (fDragCursor == -3) {
      fBandShown = false;
      EndTempZoom();
      if (r) {
        int32_t ax = 0, ay = 0;
        data_to_pixel(r, &ax, &ay, fZoomAnchorData[0], fZoomAnchorData[1]);
        const XGPoint a = ClampToPlot({ax, CoreY(ay)}, nullptr);
        const XGPoint b = ClampToPlot(pt, nullptr);
        // A band under 2 pixels in either direction counts as a click and does not zoom.
        if (std::abs(b.h - a.h) >= 2 && std::abs(b.v - a.v) >= 2 &&
            zoom_graph(r, a.h, CoreY(a.v), b.h, CoreY(b.v))) {
          SetPlotArea(r, true);
          fGraph->SetupScrollBars();
        }
      }
      Invalidate();
    } else if (fDragCursor >= 0) {
      // What counts is Shift at the time of the press: with it the cursor tool stays active,
      // otherwise the select tool returns.
      if (!(fPressModifiers & yaaf::kModShift))
        fGraph->fToolMode = (fGraph->fToolMode & ~kToolMask) | kToolSelect;
      Invalidate();
    } else if (fPickedTrace) {
      // Selected boxes become labels of the trace released on.
      if ((fGraph->fToolMode & kToolMask) == kToolSelect)
        for (const auto& box : fBoxes)
          if (box->IsSelected() && !box->IsDeleted())
            box->AttachToTrace(fPickedTrace, {InPlot(pt) ? pt.h : fPlotArea.left, pt.v});
      Invalidate();
    }
  } else {
    EndTempZoom();
  }
  SetPointerFor(pt, flags);
  // The pick lasts for one press. MouseDown reads a null fPickedTrace as meaning that no trace was
  // hit.
  fPickedTrace = nullptr;
  fDragCursor = -1;
}

// ---- printing and copying ----

XGRect TGraphView::DrawInto(yaaf::XGDrawDevice& device, const XGRect& page) {
  TGraphDraw draw(device);
  if (!fGraph) return page;
  draw.SetFont(fGraph->fFont);
  graph_record* r = fGraph->fRecord;
  if (!fHasPlot || !r) {
    draw.SetForeColor(yaaf::kBlack);
    draw.DrawText(page.left, page.top + fGraph->fFont.Height() + 10, "Cannot evaluate expression for graph");
    return {page.left, page.top, page.right, page.bottom - 100};
  }
  fGraph->fDraw = &draw;
  XGRect used;
  if (gPrintFit.load() != 0) {
    // The record is laid out for the page and then put back. Restoring the font and window sizes
    // is enough, since rescale_viewport derives the viewport from them again.
    const graph_record saved = *r;
    r->font_height = fGraph->fFont.Height();
    r->char_width = fGraph->fFont.StringWidth("ABCDabcd") / 8;
    r->window_width = page.Width();
    // Room for three text lines is left below the graph: a page 3000 high with a font height of 48
    // leaves 2850.
    r->window_height = page.Height() - 3 * (r->font_height + 2);
    (void)rescale_viewport(r);
    redraw_graph(r);
    DrawTextBoxesInto(draw, XGRect{0, 0, r->window_width, r->window_height});
    used = {page.left, page.top, page.left + page.Width(), page.top + r->window_height};
    r->font_height = saved.font_height;
    r->char_width = saved.char_width;
    r->window_width = saved.window_width;
    r->window_height = saved.window_height;
    (void)rescale_viewport(r);
    // Brings the plot area, cursors and boxes back in line with the restored screen layout.
    SetPlotArea(r, true);
  } else {
    // Without page fitting the graph keeps its screen layout, and the rectangle returned starts at
    // 0, 0 whatever the page.
    redraw_graph(r);
    DrawTextBoxesInto(draw, GetBounds());
    used = {0, 0, r->window_width, r->window_height};
  }
  fGraph->fDraw = nullptr;
  return used;
}

std::unique_ptr<yaaf::XGPicture> TGraphView::MakePicture() {
  graph_record* r = fGraph ? fGraph->fRecord : nullptr;
  if (!fHasPlot || !r) return nullptr;
  const XGRect b = GetBounds();
  auto picture = std::make_unique<yaaf::XGPicture>(b.Width(), b.Height(), fGraph->GetTitle());
  {
    // The inner block ends the drawing object before the picture is handed to the caller.
    TGraphDraw draw(picture->Device());
    draw.SetFont(fGraph->fFont);
    draw.FrameRect(b);
    fGraph->fDraw = &draw;
    redraw_graph(r);
    DrawTextBoxesInto(draw, b);
    fGraph->fDraw = nullptr;
  }
  return picture;
}

bool TGraphView::CopyGraphAsMetafile() {
  std::unique_ptr<yaaf::XGPicture> picture = MakePicture();
  // False when there is no plot to copy or when the clipboard transfer reports failure; the
  // picture is released on return.
  return picture && picture->ClipboardPut();
}
