// Graph text boxes: anchoring, layout, expression substitution, drawing,
// mouse, keys and commands (see graph_text.h).
#include "graph/graph_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "prefs/preferences.h"
#include "frontend/evaluate.h"
#include "frontend/messages.h"
#include "frontend/parser.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "graph/graph_draw.h"
#include "graph/graph_expr.h"
#include "graph/graph_query.h"
#include "input/numbers.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/stream.h"

using yaaf::XGPoint;
using yaaf::XGRect;

namespace {

constexpr int32_t kHandleSize = 4;
constexpr int32_t kMargin = 2;  // between the frame and the text

// Rectangles that do not meet give an empty one, not a negative one: with a.right 10 and b.left 20
// the result runs from 20 to 20. Callers can therefore test its width and height for zero.
XGRect Intersect(const XGRect& a, const XGRect& b) {
  XGRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Shared edges count as inside, so a box flush with the plot area's border still passes.
bool Inside(const XGRect& inner, const XGRect& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// The right and bottom edges are excluded; a caller that wants them included enlarges the
// rectangle by 1, as MouseMove does.
bool Contains(const XGRect& r, XGPoint p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

XGRect Inset(const XGRect& r, int32_t d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// The six handle squares of a frame, by handle number 3..8.
XGRect HandleRect(const XGRect& f, int32_t handle) {
  // Centres the square on the edge: a frame from 10 to 50 gives 30 - 2 = 28, so the handle covers
  // 28 to 32.
  const int32_t midV = (f.top + f.bottom) / 2 - kHandleSize / 2;
  const int32_t l = f.left, r = f.right - kHandleSize, t = f.top, b = f.bottom - kHandleSize;
  XGPoint p{l, t};
  switch (handle) {
    case TGraphText::kTopLeft: p = {l, t}; break;
    case TGraphText::kMiddleLeft: p = {l, midV}; break;
    case TGraphText::kBottomLeft: p = {l, b}; break;
    case TGraphText::kTopRight: p = {r, t}; break;
    case TGraphText::kMiddleRight: p = {r, midV}; break;
    case TGraphText::kBottomRight: p = {r, b}; break;
    default: break;
  }
  return {p.h, p.v, p.h + kHandleSize, p.v + kHandleSize};
}

// A one-sample permanent real vector named `name` holding value, with units.
DataVector* PositionVector(const char* name, double value, UnitsCode units) {
  DataVector* v = vec_make(nullptr, VF_REAL, 1);
  if (!v) return nullptr;
  v->real_data[0] = value;
  v->vector_name = copy_string(name);
  v->vector_units = units;
  return v;
}

}  // namespace

// ---- construction ----

TGraphText::TGraphText(TGraphView* view, int16_t id, const GraphTextRecord& record) : fView(view), fID(id) {
  // Must come first, since FitToText below needs the minimum sizes and the font metrics behind
  // them.
  Init();
  fSource = record.fText;
  fX = record.fAnchorX;
  fY = record.fAnchorY;
  fMarker = record.fMarker.substr(0, 255);
  fAnchorMode = record.fAnchorMode;
  // Braces are shown as typed until SubstituteExpressions runs. Only the size is settled here; the
  // position follows from the anchor in CalcFrame.
  fShown = fSource;
  FitToText();
}

TGraphText::TGraphText(TGraphView* view, int16_t id, XGPoint pt, graph_trace* trace) : fView(view), fID(id) {
  Init();
  // Starts as a view-anchored box, so that SetAnchor works out the real code from the frame's
  // position.
  fAnchorMode = 1;
  fFrame = {pt.h, pt.v, pt.h + fMinWidth, pt.v + fMinHeight};
  if (trace) {
    // AttachToTrace does nothing on an unselected box, so the flag is raised for this call and
    // dropped again below.
    fSelected = true;
    AttachToTrace(trace, pt);
  } else {
    const XGRect& p = fView->fPlotArea;
    // A click inside the plot area makes a data anchor even if the new frame sticks out past the
    // border; SetAnchor alone would require the whole frame to be inside.
    if (pt.h >= p.left && pt.h <= p.right && pt.v >= p.top && pt.v <= p.bottom) fAnchorMode = 0;
    SetAnchor(fFrame);
  }
  fSelected = false;
  // The source is not yet in the edit buffer: BeginTarget loads it when it finds this flag set.
  fEditing = true;
}

// Ties the edit core to the box's own buffer and sets the smallest frame: two capital Ms wide and
// one line high, plus 2 pixels both ways.
void TGraphText::Init() {
  fCore.SetText(&fEditText);
  const yaaf::XGFont& font = Font();
  fMinWidth = static_cast<int16_t>(font.StringWidth("MM") + 2);
  fMinHeight = static_cast<int16_t>(font.Height() + 2);
}

TGraph* TGraphText::Graph() const { return fView ? fView->fGraph : nullptr; }
graph_record* TGraphText::Record_() const { return Graph() ? Graph()->fRecord : nullptr; }

const yaaf::XGFont& TGraphText::Font() const {
  // Used while there is no graph, so that measuring works even on a box without a view.
  static const yaaf::XGFont fallback(1);
  return Graph() ? Graph()->fFont : fallback;
}

// Neither the frame nor the word wrap setting is part of the record, so whoever rebuilds a box
// from it must restore them separately, as the Duplicate command does.
GraphTextRecord TGraphText::Record() const {
  return GraphTextRecord{fSource, fX, fY, fMarker.substr(0, 255), fAnchorMode};
}

void TGraphText::Modified() {
  if (TGraph* g = Graph()) g->SetModified();
}

// ---- text layout ----

std::string TGraphText::ShownText() const {
  // While the source is being edited, layout and drawing follow the raw text with its braces;
  // otherwise they follow the evaluated text.
  if (fShowsSource) return std::string(fEditText.View());
  return fShown;
}

// Splits at line breaks and, with word wrap on and a positive width, also at blanks. There is at
// least one line: empty text gives one empty line, and a trailing line break adds another.
std::vector<std::string> TGraphText::Lines(const std::string& text, int32_t width) const {
  std::vector<std::string> lines;
  const yaaf::XGFont& font = Font();
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (fWordWrap && width > 0) {
      // Words go on while they fit; a word wider than the box stands alone.
      while (font.StringWidth(para) > width) {
        // Looks backwards for the last blank whose left part fits. With a width of 5 characters,
        // "aa bb cc" is cut at 5 into "aa bb" and the rest "cc".
        std::size_t cut = para.size();
        while (cut > 0) {
          const std::size_t blank = para.rfind(' ', cut - 1);
          // A blank at the very start would leave an empty line before it, so it is no place to
          // cut.
          if (blank == std::string::npos || blank == 0) {
            cut = 0;
            break;
          }
          cut = blank;
          if (font.StringWidth(para.substr(0, cut)) <= width) break;
        }
        // Nothing fits, so the line is cut after its first word, however wide. The minimum of 1
        // removes at least one character even when the text starts with a blank; without it the
        // loop would not end.
        if (cut == 0) cut = std::max<std::size_t>(1, para.find(' ') == std::string::npos ? para.size() : para.find(' '));
        // A single word is left; the push after the loop emits it whole.
        if (cut >= para.size()) break;
        lines.push_back(para.substr(0, cut));
        // The blank at the cut is swallowed by the break; further blanks stay at the start of the
        // next line.
        para.erase(0, cut + (para[cut] == ' ' ? 1 : 0));
      }
    }
    lines.push_back(para);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The widest line plus both margins. With word wrap on the lines are broken at the present frame
// width, so the result depends on fFrame.
int32_t TGraphText::TextWidth(const std::string& text) const {
  int32_t w = 0;
  for (const std::string& line : Lines(text, fWordWrap ? fFrame.Width() - 2 * kMargin : 0))
    w = std::max(w, Font().StringWidth(line));
  return w + 2 * kMargin;
}

// Expects the frame's width and takes the margins off itself. The 2 pixels of vertical padding are
// left to the callers.
int32_t TGraphText::TextHeight(const std::string& text, int32_t width) const {
  return static_cast<int32_t>(Lines(text, width - 2 * kMargin).size()) * Font().Height();
}

// Resizes around a fixed top left corner. A wrapped box keeps its width and changes only its
// height; an unwrapped one takes the width of its text. Three lines of a 12 pixel font give a
// height of 36 + 2 = 38.
void TGraphText::FitToText() {
  const std::string text = ShownText();
  const int32_t width = fWordWrap ? std::max<int32_t>(fFrame.Width(), fMinWidth)
                                  : std::max<int32_t>(TextWidth(text), fMinWidth);
  const int32_t height = std::max<int32_t>(TextHeight(text, width) + 2, fMinHeight);
  fFrame.right = fFrame.left + width;
  fFrame.bottom = fFrame.top + height;
}

// ---- anchoring ----

void TGraphText::AdjustToTrace(XGRect& frame) {
  graph_record* r = Record_();
  if (!r || !fTrace) return;
  int32_t px = frame.left;
  double third = 0;
  // Snapping is off, so px stays the frame's left edge. The call also overwrites fX and fY with
  // the data point found there.
  const int32_t coreY = track_cursor(r, fTrace, &px, fView->CoreY(frame.top), &fX, &fY, &third, false);
  // The box's vertical centre sits on the trace (as every layout puts it).
  const int32_t y = fView->CoreY(coreY);
  const int32_t h = frame.Height();
  frame.top = y - h / 2;
  frame.bottom = frame.top + h;
}

void TGraphText::AttachToTrace(graph_trace* trace, XGPoint pt) {
  if (!fSelected || !trace) return;
  // Set before SetAnchor, which would otherwise look for a view anchor when the label sticks out
  // of the plot area.
  fAnchorMode = 0;
  fTrace = trace;
  // The name is the lasting link to the trace: it goes into the record, and FrameFor finds the
  // trace again by it. An unnamed vector leaves an ordinary data anchor.
  fMarker = trace->vector && trace->vector->vector_name ? std::string(trace->vector->vector_name).substr(0, 255) : "";
  XGRect frame{pt.h, pt.v, pt.h + fFrame.Width(), pt.v + fFrame.Height()};
  AdjustToTrace(frame);
  SetAnchor(frame);
  fFrame = frame;
  SubstituteExpressions();
}

void TGraphText::SetAnchor(const XGRect& frame) {
  fFrame = frame;
  const XGRect& p = fView->fPlotArea;
  if (fAnchorMode != 0) {
    // A view-anchored box that ends up wholly inside the plot area becomes data-anchored.
    if (Inside(frame, p)) {
      fAnchorMode = 0;
    } else {
      // The code is a vertical part plus a horizontal part: 1 or 16 is a pixel offset from the top
      // or left, 2 or 32 a fraction of the plot's size, 3 or 48 an offset from the bottom or
      // right. In a plot of x 100 to 500, y 50 to 250, a frame with left 300, right 340, top 20,
      // bottom 40 gives fY = -30, fX = 0.5 and mode 33.
      int16_t v = 0, h = 0;
      // At least 1, so that an empty plot area does not divide by zero.
      const double height = std::max(1, p.bottom - p.top), width = std::max(1, p.right - p.left);
      if (frame.bottom < p.bottom) {
        if (p.top < frame.top) {
          v = 2;
          fY = (frame.top - p.top) / height;
        } else {
          v = 1;
          fY = frame.top - p.top;
        }
      } else {
        // The frame's top is measured from the plot's bottom, so the box keeps its distance to
        // that edge when the plot changes height.
        v = 3;
        fY = frame.top - p.bottom;
      }
      if (frame.right < p.right) {
        if (p.left < frame.left) {
          h = 32;
          fX = (frame.left - p.left) / width;
        } else {
          h = 16;
          fX = frame.left - p.left;
        }
      } else {
        h = 48;
        fX = frame.left - p.right;
      }
      fAnchorMode = static_cast<int16_t>(v + h);
    }
  }
  if (fAnchorMode == 0) {
    if (graph_record* r = Record_()) {
      trace_pixel_to_data(r, fTrace, frame.left, fView->CoreY(frame.top), &fX, &fY);
      // A trace label's y is the trace's value at its x, not the height of
      // the box's corner (the box is centred on the trace): the value shows
      // right from the moment the label is made or moved.
      double y = 0;
      if (fTrace && !fMarker.empty() && trace_value_at(r, fTrace, fX, &y)) fY = y;
    } else {
      // There are no axes to convert with. FrameFor likewise leaves such a box where it is as long
      // as no record exists.
      fX = fY = 0.0;
    }
  }
  Modified();
}

// Works out where the box belongs for a given plot area and container, the reverse of SetAnchor.
// The frame is returned and not stored, but fTrace and fY are refreshed for a trace label.
XGRect TGraphText::FrameFor(const graph_record* r, const XGRect& plot, const XGRect& container) {
  const int32_t w = std::max<int32_t>(fFrame.Width(), fMinWidth);
  const int32_t h = std::max<int32_t>(fFrame.Height(), fMinHeight);
  XGRect box = fFrame;
  XGRect keepIn = container;
  bool keep = true;
  if (fAnchorMode == 0) {
    if (!r) return fFrame;  // without a record a data-anchored box stays where it is
    keepIn = plot;
    if (!fMarker.empty()) {
      // The pointer is renewed from the name on each layout, so it belongs to the record passed
      // in. A name no longer plotted falls back to the first trace.
      fTrace = trace_by_name(r, fMarker.c_str());
      double y = 0;
      if (trace_value_at(r, fTrace, fX, &y)) fY = y;
    }
    int32_t px = 0, py = 0;
    trace_data_to_pixel(r, &px, &py, fTrace, fX, fY);
    // Turns the core's upward y into the view's downward one: a window 400 high with py 150 puts
    // the top at 250 below the container's.
    const int32_t top = r->window_height - py + container.top;
    box = {px + container.left, top, px + container.left + w, top + h};
    // A trace label is centred on its point, matching AdjustToTrace; another data-anchored box has
    // its top left corner there.
    if (!fMarker.empty()) box = {box.left, box.top - h / 2, box.right, box.bottom - h / 2};
    // While zoomed, a box may leave the plot area along with its data point, and Draw clips it;
    // pushing it back would pin it to a border away from its data.
    keep = r->zoom_stack == nullptr;
  } else {
    // Mode 33 splits into 1 and 32: a pixel offset from the top and a fraction of the width.
    const int32_t vcode = fAnchorMode & 0xF, hcode = fAnchorMode & 0xF0;
    int32_t top = plot.top, left = plot.left;
    if (vcode == 1) top = plot.top + static_cast<int32_t>(fY);
    else if (vcode == 3) top = plot.bottom + static_cast<int32_t>(fY);
    else if (vcode == 2) top = plot.top + static_cast<int32_t>((plot.bottom - plot.top) * fY);
    if (hcode == 16) left = plot.left + static_cast<int32_t>(fX);
    else if (hcode == 48) left = plot.right + static_cast<int32_t>(fX);
    else if (hcode == 32) left = plot.left + static_cast<int32_t>((plot.right - plot.left) * fX);
    box = {left, top, left + w, top + h};
  }
  if (keep) {
    // Right is handled before left and bottom before top, so a box too large for the area ends up
    // flush left and top. A box 60 wide in 0 to 50 is first moved to -10 and then to 0.
    if (box.right > keepIn.right) box = {keepIn.right - w, box.top, keepIn.right, box.bottom};
    if (box.left < keepIn.left) box = {keepIn.left, box.top, keepIn.left + w, box.bottom};
    if (box.bottom > keepIn.bottom) box = {box.left, keepIn.bottom - h, box.right, keepIn.bottom};
    if (box.top < keepIn.top) box = {box.left, keepIn.top, box.right, keepIn.top + h};
  }
  return box;
}

void TGraphText::CalcFrame() { fFrame = FrameFor(Record_(), fView->fPlotArea, fView->GetBounds()); }

// ---- expressions ----

void TGraphText::SubstituteExpressions() {
  // Starting from the source each time lets changed results or positions replace the old values;
  // the evaluated text no longer holds the braces.
  fShown = fSource;
  TGraph* g = Graph();
  graph_record* r = Record_();
  TGraphOwner* owner = g ? g->fAnalysis : nullptr;
  // The units of X and Y: those of the labelled trace, else of the first one.
  UnitsCode xu = UNITS_NONE, yu = UNITS_NONE;
  const graph_trace* t = fTrace ? fTrace : (r ? r->traces : nullptr);
  if (t && t->vector) {
    yu = t->vector->vector_units;
    if (t->scale) xu = t->scale->vector_units;
  }
  if (fShown.find('{') != std::string::npos && owner) {
    std::string captured;
    // Evaluation errors go into a local string that is then dropped, so a bad brace in a label
    // raises no message. The previous capture is put back at the end.
    std::string* previous = fe_capture_errors(&captured);
    // Remembers the state of the constants so that X and Y can be withdrawn after this box; the
    // next box has its own position.
    DataVector* mark = constants_mark();
    // Held across the whole loop, because the expressions read the plot that currentPlot points
    // to.
    owner->LockResults();
    currentPlot = owner->GetResults();
    // Without results the braces whose expressions need none (constants,
    // functions of them) are still evaluated; the rest, X and Y among them
    // (the box has no data position yet), stay as typed until a plot.
    const bool results = currentPlot != nullptr;
    if (results) {
      // Makes the anchor's position available to the expressions as X and Y, in the units found
      // above. They are linked and added together, so a failed allocation adds neither.
      DataVector* x = PositionVector("X", fX, xu);
      DataVector* y = PositionVector("Y", fY, yu);
      if (x && y) {
        x->next_vector = y;
        vec_add_constants(x);
      } else {
        vec_delete(x);
        vec_delete(y);
      }
    }
    // The search resumes behind the text just inserted, so a brace inside a value is not evaluated
    // again.
    std::size_t pos = 0;
    while (true) {
      const std::size_t open = fShown.find('{', pos);
      if (open == std::string::npos) break;
      // The first closing brace ends the expression, so braces do not nest. An opening brace
      // without a partner stays as text and ends the search.
      const std::size_t close = fShown.find('}', open + 1);
      if (close == std::string::npos) break;
      std::string inner = fShown.substr(open + 1, close - open - 1);
      if (fAnchorMode == 0 && !fMarker.empty()) {
        std::string replaced;
        // In a trace label # stands for the trace's name: with the marker v(out), {db(#)} is
        // evaluated as db(v(out)).
        for (char c : inner) replaced += c == '#' ? fMarker : std::string(1, c);
        inner = replaced;
      }
      ParseNode* trees = parse_expression_list(graph_expression_text(inner.c_str()).c_str());
      if (!trees) {
        pos = close + 1;  // stays as typed
        continue;
      }
      std::string values;
      bool asTyped = false;
      for (ParseNode* e = trees; e && !asTyped; e = e->next_expression) {
        std::string text;
        DataVector* v = ft_evaluate(e);
        const bool evaluated = v && v->sample_count > 0 && (v->real_data || v->complex_data);
        // Without results, one expression that fails leaves the whole brace as typed. With
        // results, a failing expression is replaced by its own text and the others still show
        // their values.
        asTyped = !evaluated && !results;
        if (evaluated) {
          // A list "a, b" evaluates to its first value with the others after it.
          for (const DataVector* p = v; p; p = p->next_vector) {
            if (p->sample_count <= 0 || !(p->real_data || p->complex_data)) continue;
            // A label shows one number per vector: the first sample, and of a complex one the real
            // part.
            const double value = vec_is_complex(p) ? p->complex_data[0].re : p->real_data[0];
            if (!text.empty()) text += ' ';
            text += format_number(value, p->vector_units, gDisplayPrecision.load());
          }
        } else {
          text = e->node_text ? e->node_text : "";
        }
        vec_free_list(v);
        if (!values.empty()) values += ' ';
        values += text;
      }
      free_parse_tree(trees);
      if (asTyped) {
        pos = close + 1;
        continue;
      }
      // In "Y={1+1} V" the brace spans 2 to 6, so 5 characters are replaced. If the value is
      // written as "2", the search goes on at 3.
      fShown.replace(open, close - open + 1, values);
      pos = open + values.size();
    }
    owner->UnlockResults();
    // Takes X and Y back out of the constants.
    constants_release(mark);
    fe_capture_errors(previous);
  }
  // Runs for text without braces too, as the frame has to fit whatever is shown now.
  FitToText();
  if (fView) fView->Invalidate();
}

// ---- drawing ----

void TGraphText::DrawInto(TGraphDraw& draw, const XGRect& frame, const XGRect& clip) const {
  const std::string text = ShownText();
  const XGRect area = Intersect(frame, clip);
  // A box scrolled or zoomed wholly out of its area draws nothing.
  if (area.Width() <= 0 || area.Height() <= 0) return;
  draw.SetClip(area);
  // Clears the curves and grid behind the text; the clip set above limits it to the visible part.
  draw.EraseRect(frame);
  TGraph* g = Graph();
  // The index is clamped to the table, so an out-of-range colour setting still picks an existing
  // row.
  const int32_t colour = g ? gColorTable.rows[std::clamp(g->fColorIndex[0], 0, gColorTable.count - 1)].colour : 0;
  draw.SetForeColor(colour);
  draw.SetFont(Font());
  const int32_t lineHeight = Font().Height();
  int32_t y = frame.top + 1 + Font().Ascent();
  // The same width as in TextHeight, margins taken off, so that the lines drawn match the height
  // the frame was given.
  for (const std::string& line : Lines(text, frame.Width() - 2 * kMargin)) {
    draw.DrawText(frame.left + kMargin, y, line);
    y += lineHeight;
  }
  if (fFramed) draw.FrameRect(frame);
  draw.ClearClip();
}

void TGraphText::Draw(TGraphDraw& draw, bool isTarget) const {
  if (fDeleted) return;
  const XGRect within = fAnchorMode == 0 ? fView->fPlotArea : fView->GetBounds();
  // One pixel wider and higher, since the box may touch the right and bottom borders and a clip
  // rectangle leaves those edges out.
  const XGRect clip{within.left, within.top, within.right + 1, within.bottom + 1};
  DrawInto(draw, fFrame, clip);
  const XGRect area = Intersect(fFrame, clip);
  // DrawInto cleared the clip, so it is set again for the outline and the caret.
  draw.SetClip(area);
  if (fEditing && isTarget) {
    // A dotted outline, and the caret after the text as typed so far.
    draw.SetForeColor(yaaf::kBlack);
    draw.FramePattern(fFrame);
    const std::string text = ShownText();
    // The shown text can be shorter than the caret position when the source is not on display, and
    // substr needs a position within the text.
    const int32_t caret = std::clamp(fCore.Caret(), 0, static_cast<int32_t>(text.size()));
    const std::string before = text.substr(0, static_cast<std::size_t>(caret));
    const std::size_t nl = before.rfind('\n');
    const int32_t line = static_cast<int32_t>(std::count(before.begin(), before.end(), '\n'));
    const int32_t x = fFrame.left + kMargin + Font().StringWidth(nl == std::string::npos ? before : before.substr(nl + 1));
    const int32_t top = fFrame.top + 1 + line * Font().Height();
    draw.MoveTo(x, top);
    draw.LineTo(x, top + Font().Height() - 1);
  }
  // The handles are drawn unclipped, so they stay visible and usable where the box itself is cut
  // off.
  draw.ClearClip();
  if (fSelected) {
    draw.SetForeColor(yaaf::kBlack);
    for (int32_t h = kTopLeft; h <= kBottomRight; h++) {
      const XGRect sq = HandleRect(fFrame, h);
      // Solid squares mark the box that receives the keys, hollow ones a selected box that does
      // not.
      if (isTarget) draw.FillRect(sq);
      else draw.FrameRect(sq);
    }
  }
}

// ---- mouse ----

TGraphText::Handle TGraphText::HitTest(XGPoint pt) const {
  if (fDeleted || !Contains(fFrame, pt)) return kNone;
  // Where handles overlap on a small frame, the lower handle number wins.
  for (int32_t h = kTopLeft; h <= kBottomRight; h++)
    if (Contains(HandleRect(fFrame, h), pt)) return static_cast<Handle>(h);
  return kBody;
}

int32_t TGraphText::OffsetAt(XGPoint pt) const {
  const std::string text(fEditText.View());
  // A point above the text counts as the first line, and a font height of 0 does not divide.
  const int32_t line = std::max(0, (pt.v - fFrame.top - 1) / std::max(1, Font().Height()));
  std::size_t start = 0;
  for (int32_t i = 0; i < line; i++) {
    const std::size_t nl = text.find('\n', start);
    // Below the last line the offset is the end of the text.
    if (nl == std::string::npos) return static_cast<int32_t>(text.size());
    start = nl + 1;
  }
  const std::size_t end = std::min(text.find('\n', start), text.size());
  // Counts the characters that lie wholly left of the point: with characters 8 pixels wide and a
  // click 20 pixels into the text, 16 fits and 24 does not, so the offset is 2.
  std::size_t k = start;
  while (k < end && Font().StringWidth(text.substr(start, k - start + 1)) <= pt.h - fFrame.left - kMargin) k++;
  return static_cast<int32_t>(k);
}

void TGraphText::StartEditing(XGPoint pt) {
  // Set before BeginTarget, which loads the source only for a box in editing state.
  fEditing = true;
  if (!fShowsSource) {
    BeginTarget();
    fSelected = false;
  }
  // OffsetAt reads the edit buffer, so this has to follow the loading of the source; it also
  // replaces the caret position at the end that BeginTarget chose.
  const int32_t at = OffsetAt(pt);
  fCore.SetSelection(at, at);
  fSelecting = true;
}

void TGraphText::EndEditing() {
  TGraph* g = Graph();
  if (g) {
    // Leaves the text tool, so that the next click selects instead of opening text again.
    g->fToolMode &= ~kToolMask;
    g->SetPointer(kPointerArrow);
  }
  fEditing = false;
  if (fShowsSource) {
    fSource = std::string(fEditText.View());
    // Cleared before the substitution, whose fitting step would otherwise measure the raw source
    // instead of the evaluated text.
    fShowsSource = false;
    SubstituteExpressions();
  }
  // The box remains selected, even with empty text; EndTarget is where an empty box is removed.
  fSelected = true;
}

// Returns false when the box does not take the click: no graph, a deleted box, or a tool other
// than text and select.
bool TGraphText::MouseDown(XGPoint pt, int32_t flags) {
  TGraph* g = Graph();
  if (!g || fDeleted) return false;
  const int32_t tool = g->fToolMode & kToolMask;
  fView->SetTextTarget(this);
  if (tool == kToolText || fEditing) {
    // Ctrl-click ends editing and falls through to the selection code below, so the same click can
    // begin a drag.
    if (flags & yaaf::kModCtrl) {
      g->fToolMode &= ~kToolMask;
      g->SetPointer(kPointerArrow);
      if (fShowsSource) EndEditing();
      fEditing = false;
    } else {
      StartEditing(pt);
      fView->Invalidate();
      return true;
    }
  } else if (tool != kToolSelect) {
    return false;
  }
  if (flags & yaaf::kDoubleClick) {
    StartEditing(pt);
    fView->Invalidate();
    return true;
  }
  if (fShowsSource) EndEditing();
  fHandle = HitTest(pt);
  // The view may pass a point outside the frame; it is treated as a grab of the body.
  if (fHandle == kNone) fHandle = kBody;
  fSelected = true;
  fDragStart = fLastPoint = pt;
  fDragRect = fFrame;
  // The band starts within the plot area, even where a zoomed box reaches beyond it.
  if (fAnchorMode == 0) fDragRect = Intersect(fDragRect, fView->fPlotArea);
  // Resizing gives the box a width of its own; without word wrap FitToText would reset it to the
  // text's width.
  if (fHandle != kBody) fWordWrap = true;
  fView->Invalidate();
  return true;
}

XGRect TGraphText::DragArea() const {
  return Inset(fAnchorMode == 0 ? fView->fPlotArea : fView->GetBounds(), 4);
}

void TGraphText::MouseMove(XGPoint pt, int32_t flags) {
  if (fEditing && fSelecting) {
    // Keeps the end of the selection opposite the caret as the fixed end and moves the caret to
    // the pointer.
    fCore.SetSelection(fCore.SelStart() == fCore.Caret() ? fCore.SelEnd() : fCore.SelStart(), OffsetAt(pt));
    fView->Invalidate();
    return;
  }
  if (!fSelected || fHandle == kNone || pt == fLastPoint) return;
  if (flags & yaaf::kModCtrl) {
    // A Ctrl-drag loosens the box in two steps: one move cuts it from its trace, the next from the
    // data coordinates, which widens DragArea from the plot area to the whole view. SetAnchor
    // settles the final mode on release.
    if (fTrace || !fMarker.empty()) {
      fMarker.clear();
      fTrace = nullptr;
    } else if (fAnchorMode == 0) {
      fAnchorMode = 1;
    }
  }
  const XGRect allowed = DragArea();
  // Moves outside the area are dropped without updating fLastPoint, so the box catches up by the
  // full distance once the pointer is back.
  if (!Contains(XGRect{allowed.left, allowed.top, allowed.right + 1, allowed.bottom + 1}, pt)) return;
  XGRect r = fDragRect;
  const int32_t dx = pt.h - fLastPoint.h, dy = pt.v - fLastPoint.v;
  if (fHandle == kBody) {
    r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  } else {
    if (fHandle == kTopLeft || fHandle == kMiddleLeft || fHandle == kBottomLeft) r.left += dx;
    else r.right += dx;
    if (fHandle == kTopLeft || fHandle == kTopRight) r.top += dy;
    if (fHandle == kBottomLeft || fHandle == kBottomRight) r.bottom += dy;
  }
  // A trace label keeps its height and is put back on the curve at its new left edge, so it slides
  // along the trace.
  if (fTrace) AdjustToTrace(r);
  // Refused before fLastPoint changes: the edge waits at its last valid place until the pointer
  // has returned far enough.
  if (r.Width() < fMinWidth || r.Height() < fMinHeight) return;
  fLastPoint = pt;
  if (fHandle == kMiddleRight) {
    // Resized at once: the text wraps to the new width.
    fFrame = r;
    fWordWrap = true;
    fFrame.bottom = fFrame.top + std::max<int32_t>(TextHeight(ShownText(), fFrame.Width()) + 2, fMinHeight);
    fDragRect = fFrame;
  } else {
    // Only the band moves during the drag; the frame itself follows in MouseUp.
    fDragRect = r;
  }
  fView->Invalidate();
}

void TGraphText::MouseUp(XGPoint pt, int32_t flags) {
  (void)pt, (void)flags;
  if (fEditing) {
    fSelecting = false;
    return;
  }
  if (fHandle == kNone) return;
  XGRect frame = fDragRect;
  // A drag (not a click) leaves the box 2 pixels higher than its band.
  if (fLastPoint != fDragStart) frame.bottom += 2;
  fHandle = kNone;
  SetAnchor(frame);
  fFrame = frame;
  // X and Y may have changed with the anchor, so braces that use them need new values.
  SubstituteExpressions();
}

// ---- keyboard target ----

void TGraphText::BeginTarget() {
  if (fEditing) {
    if (!fEditText.SetBytes(fSource)) return;
    fCore.RecalcLines();
    // The caret starts behind the text; StartEditing then moves it to the click.
    fCore.SetSelection(static_cast<int32_t>(fSource.size()), static_cast<int32_t>(fSource.size()));
    fShowsSource = true;
    FitToText();
  } else if (fShowsSource) {
    fShowsSource = false;
  }
}

void TGraphText::EndTarget() {
  if (!fShowsSource) {
    // No source was on display, so there is no edited text to take over.
    fSelected = fEditing = false;
    if (fView) fView->Invalidate();
    return;
  }
  // The flags are dropped before the substitution, so that it lays out the evaluated text.
  fSelected = fShowsSource = fEditing = false;
  fSource = std::string(fEditText.View());
  // A box left without text would be invisible and hard to select, so it goes.
  if (fSource.empty()) {
    Delete();
    return;
  }
  SubstituteExpressions();
}

// Marks the box and asks the view to remove it later, because the call can come from the box's own
// key handler, which is still running. Until then the flag keeps it from being drawn or hit.
void TGraphText::Delete() {
  fDeleted = true;
  fSelected = fEditing = false;
  if (fView) fView->RemoveTextBoxLater(this);
}

bool TGraphText::DoKey(int32_t keyWord) {
  if (fDeleted) return true;
  // The low 16 bits are the key, the bits above them the modifiers.
  const int32_t key = keyWord & 0xFFFF;
  if (fEditing) {
    // Escape or the keypad's Enter ends editing; Return types a line break.
    if (key == yaaf::kKeyEscape || key == yaaf::kKeyEnter) {
      EndEditing();
      fView->Invalidate();
      return true;
    }
    Modified();
    const std::string before(fEditText.View());
    const int32_t oldHeight = TextHeight(before, fFrame.Width());
    // Widen a box the text is about to outgrow.
    int32_t needed = TextWidth(before);
    // Room for the character about to be typed; a wrapped box breaks the line instead of growing.
    if (!fWordWrap && key != yaaf::kKeyBackspace) needed += fMinWidth;
    // Grows by eight M widths beyond the need, so the frame does not change with each key: with
    // "MM" 16 pixels wide, fMinWidth is 18 and the extra is 4 * 16 = 64.
    if (needed > fFrame.Width()) fFrame.right = fFrame.left + needed + 4 * (fMinWidth - 2);
    switch (key) {
      case yaaf::kKeyBackspace: (void)fCore.TypeChar(8); break;
      case yaaf::kKeyDelete: (void)fCore.DeleteForward(); break;
      case yaaf::kKeyReturn: (void)fCore.TypeChar('\n'); break;
      case yaaf::kKeyLeft: fCore.MoveCaret(yaaf::XGEditCore::kLeft, (keyWord >> 16) & 1); break;
      case yaaf::kKeyRight: fCore.MoveCaret(yaaf::XGEditCore::kRight, (keyWord >> 16) & 1); break;
      case yaaf::kKeyUp: fCore.MoveCaret(yaaf::XGEditCore::kUp, (keyWord >> 16) & 1); break;
      case yaaf::kKeyDown: fCore.MoveCaret(yaaf::XGEditCore::kDown, (keyWord >> 16) & 1); break;
      default:
        // Leaves out control codes below 32, special keys with bit 15 set and Ctrl combinations,
        // none of which is text.
        if (!(key & 0x8000) && key >= 32 && !((keyWord >> 16) & yaaf::kModCtrl)) (void)fCore.TypeChar(static_cast<char>(key));
        break;
    }
    const std::string after(fEditText.View());
    // The frame is refitted when the number of lines changes, which also takes back the spare
    // width added above.
    if (TextHeight(after, fFrame.Width()) != oldHeight) {
      fFrame.right = fFrame.left + std::max<int32_t>(needed, fMinWidth);
      fFrame.bottom = fFrame.top + std::max<int32_t>(TextHeight(after, fFrame.Width()) + 2, fMinHeight);
    }
    fView->Invalidate();
    return true;
  }
  // A selected box that is not being edited moves by one pixel per arrow key and is deleted by
  // Delete or Backspace.
  if (fSelected) {
    int32_t dx = 0, dy = 0;
    switch (key) {
      case yaaf::kKeyUp: dy = -1; break;
      case yaaf::kKeyDown: dy = 1; break;
      case yaaf::kKeyLeft: dx = -1; break;
      case yaaf::kKeyRight: dx = 1; break;
      case yaaf::kKeyDelete:
      case yaaf::kKeyBackspace:
        Modified();
        Delete();
        return true;
      default: return true;
    }
    XGRect r{fFrame.left + dx, fFrame.top + dy, fFrame.right + dx, fFrame.bottom + dy};
    if (fTrace) AdjustToTrace(r);
    fFrame = r;
    // Stores the moved position as the new anchor; otherwise the next layout would put the box
    // back.
    SetAnchor(r);
    SubstituteExpressions();
    return true;
  }
  return true;  // taken and ignored
}

// ---- commands ----

int32_t TGraphText::DoCommandStatus(int32_t command, bool* enabled) const {
  switch (command) {
    case kCmdGraphCopy:
      *enabled = !fEditing || fCore.HasSelection();
      return 0;
    case kCmdGraphPaste:
      *enabled = fEditing && yaaf::XGClipboardHasText();
      return 0;
    case kCmdDuplicate:
      *enabled = !fEditing;
      return 0;
    default: return -1;
  }
}

int32_t TGraphText::DoCommand(int32_t command) {
  switch (command) {
    case kCmdGraphCopy:
      if (fEditing) {
        fCore.Copy();
      } else {
        // Outside editing the evaluated text is copied, with numbers in place of the braces.
        yaaf::XGClipboardSetText(fShown);
      }
      return 0;
    case kCmdGraphPaste:
      if (!fEditing) return 0;
      if (fCore.Paste()) {
        Modified();
        FitToText();
        fView->Invalidate();
      }
      return 0;
    case kCmdDuplicate: {
      if (fEditing) return 0;
      // Through the box's own record, as a file would carry it.
      TGraphText* copy = fView->AddTextBox(Record());
      if (!copy) return 0;
      // Set before the substitution below, whose fitting step depends on it.
      copy->fWordWrap = fWordWrap;
      // Shifted by 8 pixels so that the copy does not cover the original. SetAnchor then replaces
      // the anchor taken from the record with one for this place.
      copy->fFrame = {fFrame.left + 8, fFrame.top + 8, fFrame.right + 8, fFrame.bottom + 8};
      copy->fSelected = true;
      copy->SetAnchor(copy->fFrame);
      copy->SubstituteExpressions();
      fView->SetTextTarget(copy);
      fView->Invalidate();
      return 0;
    }
    default: return -1;
  }
}
