// TGraph: construction, plotting from the graph's settings, titles, the
// status bar and its read-outs, and the small views of layout 140.
#include "graph/graph_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "prefs/preferences.h"
#include "frontend/messages.h"
#include "frontend/plots.h"
#include "graph/graph_dialogs.h"
#include "graph/graph_query.h"
#include "graph/graph_text.h"
#include "graph/traces.h"
#include "input/numbers.h"
#include "kernel/memory.h"
#include "editor/window_helpers.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/threads.h"

using yaaf::XGRect;

namespace {

// Every graph alive, by identity; graph ids are unique among them.
std::set<TGraph*>& LiveGraphs() {
  // A function-local static is built on first use, so a graph made during static initialization
  // still finds the set ready.
  static std::set<TGraph*> graphs;
  return graphs;
}

// The search starts at the tick count, masked to 31 bits so it is not negative, and steps past ids
// in use. 0x7FFFFFFF is followed by 1, which avoids signed overflow. The constructor calls this
// before inserting the graph in the set, so the new graph's own unset id is not compared.
int32_t UniqueGraphID() {
  auto inUse = [](int32_t id) {
    for (TGraph* g : LiveGraphs())
      if (g->fGraphID == id) return true;
    return false;
  };
  auto id = static_cast<int32_t>(yaaf::TickCount() & 0x7FFFFFFF);
  while (inUse(id)) id = id == 0x7FFFFFFF ? 1 : id + 1;
  return id;
}

// A null pointer counts as blank, like an empty string.
bool HasNonBlank(const char* s) {
  for (; s && *s; s++)
    if (!std::strchr(" \t\v\n\r\f", *s)) return true;
  return false;
}

// Text longer than the buffer is cut to size - 1 characters and still ends in a null.
void CopyText(char* to, size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

}  // namespace

// While set, a hook replaces the built-in dialog in Modify or SetupAxis; returning false means the
// user cancelled.
bool (*TGraph::sSetupDialogHook)(TGraph*, TGraphSetup*) = nullptr;
bool (*TGraph::sAxisDialogHook)(TGraph*, TAxisSetup*, bool) = nullptr;
bool (*TGraph::sTraceStyleHook)(TGraph*) = nullptr;
yaaf::XGForm* (*TGraph::sStatusWindow)() = nullptr;

// ---- small views ----

TGraphStatusBar::TGraphStatusBar(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item)
    : XGDrawnView(form, parent, item) {
  // Placeholder widths until LayoutStatusBar measures the font.
  fWidth.fill(60);
}

// Unchanged text returns early, so a read-out repeated while the pointer moves causes no repaint.
void TGraphStatusBar::SetPart(int32_t part, const std::string& text) {
  if (part < 0 || part >= kStatusParts || fText[part] == text) return;
  fText[part] = text;
  Invalidate();
}

// Places the parts left to right, wrapping to a new row when one would pass the width, and returns
// the number of rows. With three parts of 60 in a width of 150, the third would end at 180, so it
// starts row two. A width of 0 or less disables wrapping.
int32_t TGraphStatusBar::Arrange(int32_t width) {
  int32_t left = 0, top = 0;
  for (int32_t i = 0; i < kStatusParts; i++) {
    // The test left > 0 keeps a part wider than the whole bar on its current row; without it an
    // empty row would come first.
    if (width > 0 && left > 0 && left + fWidth[i] > width) {
      left = 0;
      top += kRowHeight;
    }
    fAt[i] = {left, top};
    left += fWidth[i];
  }
  Invalidate();
  return top / kRowHeight + 1;
}

// The rectangle combines the position from the last Arrange with the current width, so Arrange
// must follow a change of widths.
XGRect TGraphStatusBar::GetPartRect(int32_t part) const {
  if (part < 0 || part >= kStatusParts) return {};
  return {fAt[part].h, fAt[part].v, fAt[part].h + fWidth[part], fAt[part].v + kRowHeight};
}

// Right and bottom edges are exclusive, so a pixel on the border of two parts belongs to the
// right-hand one. Returns -1 outside the parts, for instance right of the last part in a row.
int32_t TGraphStatusBar::PartAt(yaaf::XGPoint pt) const {
  for (int32_t i = 0; i < kStatusParts; i++) {
    const XGRect r = GetPartRect(i);
    if (pt.h >= r.left && pt.h < r.right && pt.v >= r.top && pt.v < r.bottom) return i;
  }
  return -1;
}

void TGraphStatusBar::Draw(yaaf::XGDraw& d) {
  const XGRect b = GetBounds();
  d.SetFont(fFont);
  d.SetForeColor(0xE0E0E0);
  d.FillRect(b);
  for (int32_t i = 0; i < kStatusParts; i++) {
    const XGRect cell = GetPartRect(i);
    // Clipping keeps a text wider than its part from running into the next one.
    d.SetClip(cell);
    d.SetForeColor(yaaf::kBlack);
    d.DrawText(cell.left + 2, cell.bottom - fFont.Descent() - 1, fText[i]);
    d.ClearClip();
    d.SetForeColor(0x808080);
    d.MoveTo(cell.right - 1, cell.top);
    d.LineTo(cell.right - 1, cell.bottom);
  }
}

void TGraphStatusBar::Resized() {
  if (auto* graph = dynamic_cast<TGraph*>(GetForm())) graph->LayoutStatusBar();
}

bool TGraphStatusBar::MouseDown(yaaf::XGPoint pt, int32_t flags) {
  const int32_t part = PartAt(pt);
  if (part < 0) return false;
  // The click lives on this stack frame, so a receiver must read it during Dispatch and not keep
  // the pointer. TGraph::DoStatusBarClick is the reader.
  StatusBarClick click{part, flags & (yaaf::kModShift | yaaf::kModCtrl | yaaf::kModAlt)};
  yaaf::XGMessage msg{yaaf::MsgCode("stss"), GetID(), 0, &click, nullptr};
  Dispatch(msg);
  return false;
}

TGraphToolBar::TGraphToolBar(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item)
    : XGDrawnView(form, parent, item) {}

void TGraphToolBar::Draw(yaaf::XGDraw& d) {
  static const char* const kGlyphs[5] = {"S", "T", "1", "2", "Z"};
  const XGRect b = GetBounds();
  auto* graph = dynamic_cast<TGraph*>(GetForm());
  d.SetFont(yaaf::XGFont(1));
  for (int32_t i = 0; i < 5; i++) {
    const XGRect r{i * kButtonWidth, 0, (i + 1) * kButtonWidth, b.bottom};
    // Button i stands for command kCmdSelectTool + i, here and in MouseDown, so the glyph order
    // must follow the order of the command ids.
    const bool on = graph && graph->IsToolChecked(kCmdSelectTool + i);
    d.SetForeColor(on ? 0xA0A0A0 : 0xE0E0E0);
    d.FillRect(r);
    d.SetForeColor(yaaf::kBlack);
    d.FrameRect(r);
    d.DrawText(r.left + 6, r.bottom - 4, kGlyphs[i]);
  }
}

bool TGraphToolBar::MouseDown(yaaf::XGPoint pt, int32_t flags) {
  const int32_t i = pt.h / kButtonWidth;
  if (i < 0 || i > 4) return false;
  const int32_t command = kCmdSelectTool + i;
  if (!IsCommandEnabled(command)) return false;
  // The click goes out as a menu message, so a tool button and its menu command can share one
  // handler. The repaint comes after Dispatch to show the new checked state.
  yaaf::XGMessage msg{yaaf::kMsgMenu, command, flags & (yaaf::kModShift | yaaf::kModCtrl), nullptr, nullptr};
  Dispatch(msg);
  Invalidate();
  return false;
}

void RegisterGraphViewKinds() {
  // The three kinds are registered together, so testing one of them is enough to make repeated
  // calls harmless.
  if (yaaf::IsViewKindRegistered(yaaf::MsgCode("Gsts"))) return;
  yaaf::RegisterViewKind<TGraphView>(yaaf::MsgCode("Graf"));
  yaaf::RegisterViewKind<TGraphStatusBar>(yaaf::MsgCode("Gsts"));
  yaaf::RegisterViewKind<TGraphToolBar>(yaaf::MsgCode("Gtbr"));
}

// ---- the graph window ----

TGraph::TGraph(TGraphOwner* owner, const XGRect* place) : fAnalysis(owner) {
  // The view kinds must be known before the layout is built from them. If the build fails, the
  // constructor reports it and goes on; the item pointers may then be null, which is why methods
  // test them before use.
  RegisterGraphViewKinds();
  std::string error;
  if (!BuildFromLayout(140, error)) std::fprintf(stderr, "Error: graph window: %s\n", error.c_str());
  if (owner && owner->GetDocument()) AttachDocument(owner->GetDocument());
  fClosing = false;
  fModified = false;
  fView = FindItem<TGraphView>(kGraphItemView);
  fVScrollBar = FindItem<yaaf::XGScrollBar>(kGraphItemVScroll);
  fHScrollBar = FindItem<yaaf::XGScrollBar>(kGraphItemHScroll);
  fStatusBar = FindItem<TGraphStatusBar>(kGraphItemStatus);
  fMessageText = FindItem<yaaf::XGEditText>(kGraphItemMessage);
  // The id is chosen before the graph joins the set, so it is compared only with the other graphs.
  fGraphID = UniqueGraphID();
  LiveGraphs().insert(this);
  if (fView) fView->fGraph = this;
  fFont = yaaf::XGFont(1);
  fToolMode = kToolSelect;
  LoadStylePrefs();
  fHiddenParts = 0;
  if (fStatusBar) fStatusBar->SetFont(fFont);
  // Needs the font and fHiddenParts set above, since both decide the part widths.
  LayoutStatusBar();
  DisableScrollBars();
  if (place) SetContentRect(PlaceBeside(*place));
  yaaf::XGSend::AddReceiver(this);
}

// For a place with right 300 and top 100 and insets of 8 left and 30 top, the content starts at
// 320, 130, so the frame itself starts at 312, 100.
XGRect TGraph::PlaceBeside(const XGRect& place) const {
  const XGRect content = GetContentRect();
  const FrameInsets in = FormFrameInsets(this);
  // The frame's left edge 12 pixels right of the place, its top at the
  // place's top; the layout's size.
  XGRect r{place.right + 12 + in.left, place.top + in.top, 0, 0};
  r.right = r.left + content.Width();
  r.bottom = r.top + content.Height();
  // Moved inside the usable screen: the document area as far as it lies on
  // the screen. A screen too small for the whole window cuts it, down to
  // its least size (then its left and top edges stay in view).
  XGRect area = UsableScreenArea();
  // The application's own area replaces the screen area only when it is not empty.
  if (auto* app = dynamic_cast<yaaf::XGAppMultiWindow*>(yaaf::XGAppCore::GetApp())) {
    const auto a = app->GetUsableScreenArea();
    if (a.right > a.left && a.bottom > a.top) area = {a.left, a.top, a.right, a.bottom};
  }
  if (area.IsEmpty()) return r;
  const yaaf::XGSize least = GetMinimumContentSize();
  // With an area 800 wide and side insets of 8, the content may be at most 800 - 2 - 16 = 782
  // wide. The outer max lets the minimum size win over the screen limit.
  r.right = r.left + std::max(least.width, std::min(r.Width(), area.Width() - 2 - in.left - in.right));
  r.bottom = r.top + std::max(least.height, std::min(r.Height(), area.Height() - 2 - in.top - in.bottom));
  return ClampRectToArea(r, in, area);
}

TGraph::~TGraph() {
  // Set first, so that a Dispose call reached during destruction does not delete the object a
  // second time.
  fClosing = true;
  yaaf::XGSend::RemoveReceiver(this);
  LiveGraphs().erase(this);
  if (yaaf::GetTarget() == fView || yaaf::GetTarget() == this) yaaf::SetTarget(nullptr);
  // Must run while fView is still linked, because it also clears the view's pointers to traces.
  FreeRecord();
  if (fView) fView->fGraph = nullptr;  // the views outlive this part of the object
  DetachDocument();
}

TGraph* TGraph::FindByID(int32_t id) {
  for (TGraph* g : LiveGraphs())
    if (g->fGraphID == id) return g;
  return nullptr;
}

// Frees the record's contents before the record, then clears the view's trace pointers, which
// would otherwise dangle. The cursors' shown flags are left alone, so PlotGraph can bring back
// their read-outs after a replot.
void TGraph::FreeRecord() {
  if (!fRecord) return;
  free_graph_contents(fRecord);
  delete fRecord;
  fRecord = nullptr;
  if (fView) {
    fView->fPickedTrace = nullptr;
    for (GraphCursor& c : fView->fCursor) c.trace = nullptr;
    // Trace labels find their trace again by name at the next layout.
    for (const auto& box : fView->fBoxes) box->fTrace = nullptr;
  }
}

// An empty text hides the message item as well as clearing it.
void TGraph::SetMessage(const std::string& text) {
  if (!fMessageText) return;
  fMessageText->SetText(text);
  fMessageText->Show(!text.empty());
}

// Closing only hides the window: returning false refuses the close, so the graph keeps its setup
// and can be shown again. Real deletion goes through Dispose or DeleteLater.
bool TGraph::CanClose() {
  Hide();
  if (fAnalysis) fAnalysis->MarkGraphHidden(this);
  return false;
}

void TGraph::Dispose() {
  if (!fClosing) delete this;
}

// Looks up the address without dereferencing it, so it may be called with a pointer to a graph
// already deleted.
bool TGraph::IsAlive(const TGraph* graph) { return LiveGraphs().count(const_cast<TGraph*>(graph)) != 0; }

// Hides the graph now and deletes it from a posted GUI call, so code still running in its methods
// can finish first. Repeated calls post only once.
void TGraph::DeleteLater() {
  if (fDeletePending) return;
  fDeletePending = true;
  Hide();
  TGraph* self = this;
  const bool posted = yaaf::PostToGui([self] {
    // The graph may have been deleted by another route before this runs, so membership is checked
    // before self is touched.
    if (!LiveGraphs().count(self)) return;
    if (self->fAnalysis) self->fAnalysis->RemoveGraph(self);
    else delete self;
  });
  // If posting failed, the flag is cleared so that a later call can try again.
  if (!posted) fDeletePending = false;
}

void TGraph::SetPointer(int32_t shape) {
  fPointer = shape;
  if (fView) fView->SetPointerShape(shape);
}

void CascadeGraphs(const std::vector<TGraph*>& graphs, const XGRect& frame) {
  int32_t i = 0;
  for (TGraph* g : graphs) {
    if (!g || !g->IsVisible()) continue;
    // Each graph keeps the size the user gave it.
    const XGRect content = g->GetContentRect(), outer = g->GetFrameRect();
    // The first graph is offset by 8 + 8 pixels from the frame's right edge and 0 from its top,
    // the second by 8 + 16 and 20. The columns repeat after 13 graphs and the rows after 10, so an
    // exact position recurs only after 130. The last term turns a frame position into a content
    // position. Hidden graphs use up no step.
    const int32_t x = frame.right + 8 + ((i + 1) % 13) * 8 + (content.left - outer.left);
    const int32_t y = frame.top + (i % 10) * 20 + (content.top - outer.top);
    g->SetContentRect({x, y, x + content.Width(), y + content.Height()});
    g->BringToFront();
    ++i;
  }
}

// Turns one axis's text settings into numbers in the record. Invalid input is reported through
// fe_error and falls back to automatic mode, so plotting goes on. The label is stored as a pointer
// into the setup, not copied, so the setup must outlive the record.
void TGraph::ApplyAxisSetup(const TAxisSetup& axis, bool isX) {
  graph_record* r = fRecord;
  double lo = 0.0, hi = 0.0, delta = 0.0;
  bool limits = false;
  // Each message is a line of its own, so the log never glues it to the next.
  if (!axis.fAutoScale) {
    if (axis.fMin[0] && axis.fMax[0]) {
      UnitsCode u;
      const char* p = axis.fMin;
      const double* v = parse_number_with_units(&p, &u);
      if (!v) {
        fe_error("Minimum axis value is not valid. Using Auto Mode.\n");
      } else {
        lo = *v;
        p = axis.fMax;
        v = parse_number_with_units(&p, &u);
        if (!v) fe_error("Maximum axis value is not valid. Using Auto Mode.\n");
        else hi = *v, limits = true;
      }
    } else {
      fe_error("Both Max and Min Values Must Be Specified. Using Auto Mode.\n");
    }
  }
  if (!axis.fAutoGrid) {
    UnitsCode u;
    const char* p = axis.fDelta;
    const double* v = parse_number_with_units(&p, &u);
    if (!v) fe_error("Grid Delta value is not valid. Using Auto Mode.\n");
    else delta = *v;
  }
  // The user flag is set only when both limits parsed. One bad limit discards the other too.
  const uint8_t userFlag = isX ? GRAPH_USER_X : GRAPH_USER_Y;
  if (limits) {
    (isX ? r->xmin : r->ymin) = lo;
    (isX ? r->xmax : r->ymax) = hi;
    r->flags |= userFlag;
  } else {
    r->flags &= static_cast<uint8_t>(~userFlag);
  }
  (isX ? r->x_delta : r->y_delta) = delta;
  (isX ? r->x_label : r->y_label) = HasNonBlank(axis.fLabel) ? axis.fLabel : nullptr;
  // The low four bits are the grid kind and 0x10 asks for a log axis, which only kinds 0, 1 and 5
  // honour: 0x11 gives kind 1 with log, while 0x12 gives kind 2 with the log bit ignored.
  const int32_t kind = axis.fKind & 0xF;
  if ((axis.fKind & 0x10) && (kind == 0 || kind == 1 || kind == 5)) (isX ? r->x_axis : r->y_axis).log = 1;
}

// Rebuilds the record from fSetup and evaluates the expressions into it. Failures are shown in the
// message item and leave fHasPlot false. Success also writes the title and the limits back to the
// setup.
bool TGraph::PlotGraph() {
  std::string captured;
  std::string* previous = fe_capture_errors(&captured);
  // Puts the previous error capture back on each return path; otherwise errors would keep going to
  // a string that no longer exists.
  struct Restore {
    std::string* p;
    ~Restore() { fe_capture_errors(p); }
  } restore{previous};
  SetMessage({});
  if (!fView) return false;
  DataPlot* results = fAnalysis ? fAnalysis->GetResults() : nullptr;
  if (!results) {
    fView->fHasPlot = false;
    SetMessage("There is no data to plot.");
    return false;
  }
  FreeRecord();
  fRecord = new graph_record{};
  DisableScrollBars();
  ApplyAxisSetup(fSetup.fXAxis, true);
  ApplyAxisSetup(fSetup.fYAxis, false);
  // The X axis alone decides the grid kind for the whole graph; SetupAxis keeps the Y axis's copy
  // in step.
  int32_t kind = fSetup.fXAxis.fKind & 0xF;
  fRecord->flags |= GRAPH_EXPLICIT_GRID;
  // Kinds 0, 4 and above 5 all become 0 without the explicit grid flag. Kind 2 keeps the flag but
  // drops any grid spacing the user gave.
  if (kind == 0 || kind == 4 || kind > 5) {
    kind = 0;
    fRecord->flags &= static_cast<uint8_t>(~GRAPH_EXPLICIT_GRID);
  } else if (kind == 2) {
    fRecord->x_delta = fRecord->y_delta = 0.0;
  }
  fRecord->grid_kind = kind;
  fRecord->plot_style = fSetup.fPlotStyle;
  fRecord->owner = this;
  fView->MeasureGraph(fRecord);
  if (!HasNonBlank(fSetup.fYAxis.fExpression.c_str())) {
    FreeRecord();
    fView->fHasPlot = false;
    SetMessage("Graph expression is empty!");
    return false;
  }
  const std::string& xText = fSetup.fXAxis.fExpression;
  SetTitle(fAnalysis->GetWindowTitle());
  // The results stay locked while the expressions are evaluated against them through the global
  // currentPlot, and are unlocked before the outcome is examined.
  fAnalysis->LockResults();
  currentPlot = results;
  const bool ok = plot_expressions(fRecord, fSetup.fYAxis.fExpression.c_str(),
                                   HasNonBlank(xText.c_str()) ? xText.c_str() : nullptr);
  fAnalysis->UnlockResults();
  fView->Invalidate();
  if (!ok) {
    FreeRecord();
    fView->fHasPlot = false;
    SetMessage(captured.empty() ? "Cannot evaluate expression for graph" : captured);
    return false;
  }
  if (!captured.empty()) std::fputs(captured.c_str(), stderr);  // warnings of a good plot stay visible
  fView->fHasPlot = true;
  fView->SetPlotArea(fRecord, true);
  for (int32_t i = 0; i < 2; i++)
    if (fView->fCursor[i].shown) ShowCursorReadout(i);
  fView->RefreshTextBoxes();
  // The drawn limits go back into the setup as text. fAutoScale is not touched, so an automatic
  // axis stays automatic at the next plot.
  StoreAxisLimits();
  // The order is low X, low Y, high X, high Y; on a log axis these are exponents.
  fFullLimits[0] = fRecord->x_lo;
  fFullLimits[1] = fRecord->y_lo;
  fFullLimits[2] = fRecord->x_hi;
  fFullLimits[3] = fRecord->y_hi;
  return true;
}

// The result can be ignored because PlotGraph already shows a failure in the message item.
void TGraph::DynamicUpdate() {
  if (fSetup.fDynamicUpdate) (void)PlotGraph();
}

void TGraph::StoreAxisLimits() {
  if (!fRecord) return;
  auto store = [&](TAxisSetup& a, double lo, double hi, bool log) {
    // The record holds log limits as powers of ten, while the setup holds plain values: -1 and 3
    // are stored as 0.1 and 1000.
    if (log) lo = std::pow(10.0, lo), hi = std::pow(10.0, hi);
    CopyText(a.fMin, sizeof a.fMin, format_number(lo, UNITS_NONE, 5));
    CopyText(a.fMax, sizeof a.fMax, format_number(hi, UNITS_NONE, 5));
  };
  store(fSetup.fXAxis, fRecord->x_lo, fRecord->x_hi, fRecord->x_axis.log == 1);
  store(fSetup.fYAxis, fRecord->y_lo, fRecord->y_hi, fRecord->y_axis.log == 1);
}

// If "Graph" is taken, "Graph 1" and then "Graph 2" are tried, each built from the original base
// so numbers do not pile up. For a base of 63 characters, " 1" leaves room for 61. The name found
// is written back to the setup. Without an owner the first name is accepted.
void TGraph::SetTitle(const std::string& analysisTitle) {
  const std::string base = fSetup.fName;
  std::string candidate = base;
  for (int32_t n = 1; fAnalysis && !fAnalysis->IsGraphNameFree(candidate, this); n++) {
    const std::string suffix = " " + std::to_string(n);
    // Keep within the 63 characters of a name: shorten the base, not the number.
    candidate = base.substr(0, std::min(base.size(), 63 - suffix.size())) + suffix;
  }
  CopyText(fSetup.fName, sizeof fSetup.fName, candidate);
  yaaf::XGForm::SetTitle(analysisTitle + ":" + candidate);
}

void TGraph::ShowGraph(bool behind) {
  if (behind) {
    ShowBehindFront();
  } else {
    Show();
    BringToFront();
  }
  if (fAnalysis) fAnalysis->MarkGraphShown(this);
}

// With an expression, sets or extends the Y expression and plots once. With null, runs the setup
// dialog, again after each failed plot, until a plot succeeds or the user cancels. The graph is
// added to its owner only after a successful plot.
bool TGraph::Modify(const char* expression, bool append) {
  if (expression) {
    // Expressions with operators or a leading digit are quoted so they stay one item in the
    // blank-separated list. Appending v(2) to out gives out "v(2)".
    const bool quote = std::strpbrk(expression, "[]{}()+-*%/^~,=<>&|") != nullptr ||
                       (expression[0] >= '0' && expression[0] <= '9');
    std::string& y = fSetup.fYAxis.fExpression;
    if (!append || y.empty()) y.clear();
    else if (y.back() != ' ') y += ' ';
    y += quote ? "\"" + std::string(expression) + "\"" : std::string(expression);
    if (!PlotGraph()) return false;
    if (fAnalysis) fAnalysis->AddGraph(this, false);
    ShowGraph();
    SetModified();
    return true;
  }
  auto runSetup = [this] {
    return sSetupDialogHook ? sSetupDialogHook(this, &fSetup) : RunGraphSetupDialog(&fSetup, fAnalysis, false);
  };
  while (runSetup()) {
    if (PlotGraph()) {
      if (fAnalysis) fAnalysis->AddGraph(this, false);
      ShowGraph();
      SetModified();
      return true;
    }
  }
  return false;
}

bool TGraph::SetupAxis(bool yAxis) {
  // Refreshes the limits first, so the dialog opens with those now drawn.
  StoreAxisLimits();
  // The dialog edits a copy, so cancelling discards its changes.
  TAxisSetup work = yAxis ? fSetup.fYAxis : fSetup.fXAxis;
  // Both axes share the grid kind but each keeps its own log bit: X 0x03 with Y 0x10 gives Y 0x13.
  // The same merge runs the other way after an X edit.
  if (yAxis) work.fKind = (fSetup.fXAxis.fKind & 0xF) | (work.fKind & 0x10);
  if (sAxisDialogHook ? !sAxisDialogHook(this, &work, yAxis) : !TxAxisDlog(&work, yAxis).Run()) return false;
  if (yAxis) {
    fSetup.fYAxis = work;
  } else {
    fSetup.fXAxis = work;
    fSetup.fYAxis.fKind = (fSetup.fXAxis.fKind & 0xF) | (fSetup.fYAxis.fKind & 0x10);
  }
  const bool ok = PlotGraph();
  if (ok) SetModified();
  return ok;
}

void TGraph::Redraw() {
  if (fView) fView->Invalidate();
}

// Unlike Modify, this adds and shows the graph even when the plot fails, so the user sees the
// message in the window. A null expression is treated as empty.
TGraph* NewGraphWithExpression(TGraphOwner* owner, const char* expression, const XGRect* place, bool behind) {
  auto* g = new TGraph(owner, place);
  g->fSetup.fYAxis.fExpression = expression ? expression : "";
  (void)g->PlotGraph();
  if (owner) owner->AddGraph(g, false);
  g->ShowGraph(behind);
  g->SetModified();
  return g;
}

// ---- status bar ----

StatusTexts TGraph::CurrentStatusTexts() const {
  // Read-outs start from a copy of the present texts, so parts they do not write keep their
  // content.
  StatusTexts t;
  if (fStatusBar)
    for (int32_t i = 0; i < kStatusParts; i++) t[i] = fStatusBar->GetPart(i);
  return t;
}

void TGraph::PutStatusTexts(const StatusTexts& texts) {
  if (!fStatusBar) return;
  bool wider = false;
  for (int32_t i = 0; i < kStatusParts; i++) {
    fStatusBar->SetPart(i, texts[i]);
    // The 4 extra pixels match the allowance in LayoutStatusBar. Collapsed parts are skipped, as a
    // longer text would not widen them.
    wider = wider || ((fHiddenParts & (1 << i)) == 0 && !texts[i].empty() &&
                      fFont.StringWidth(texts[i]) + 4 > fStatusBar->GetPartWidth(i));
  }
  if (wider) LayoutStatusBar();  // a read-out longer than its part gets its room
}

// Leaves the widths as they are, so the bar does not shift when a read-out disappears.
void TGraph::EmptyParts(std::initializer_list<int32_t> parts) {
  if (!fStatusBar) return;
  for (int32_t p : parts) fStatusBar->SetPart(p, {});
}

void TGraph::LayoutStatusBar() {
  if (!fStatusBar) return;
  // The sample tail follows the current number notation, so a part has room for a typical reading
  // before any text arrives.
  const int32_t notation = gNotation.load();
  const char* tail = notation == 2 ? "MMM^0M^0" : notation == 1 ? "x10^00M^0/M^0" : "E00M^0/M^0";
  int32_t w = fFont.StringWidth(std::string("X2: -0.00") + tail);
  const int32_t slope = fFont.StringWidth("dX/");
  // When the samples of the open parts would run past the bar, the open
  // parts share its width instead, so that the differences (parts 4 to 6)
  // stay on it; a part is never narrower than its own text.
  int32_t open = 0, collapsed = 0;
  for (int32_t i = 0; i < kStatusParts; i++) ((fHiddenParts & (1 << i)) ? collapsed : open)++;
  const int32_t bar = fStatusBar->GetBounds().Width();
  const bool slopeOpen = !(fHiddenParts & (1 << 6));
  // With a bar of 500, six open parts including part 6, one collapsed, w 100 and slope 20, the
  // need is 628. So w becomes (500 - 8 - 20) / 6 = 78. The floor of 8 equals a collapsed part's
  // width.
  if (open > 0 && bar > 0 && open * w + (slopeOpen ? slope : 0) + 8 * collapsed > bar)
    w = std::max<int32_t>(8, (bar - 8 * collapsed - (slopeOpen ? slope : 0)) / open);
  for (int32_t i = 0; i < kStatusParts; i++) {
    // A collapsed part keeps 8 pixels, enough to click it open again.
    int32_t width = 8;
    if (!(fHiddenParts & (1 << i))) {
      // The text's own width has room for its 2-pixel indent and the divider.
      const int32_t text = fStatusBar->GetPart(i).empty() ? 0 : fFont.StringWidth(fStatusBar->GetPart(i)) + 4;
      width = std::max(text, i == 6 ? w + slope : w);
    }
    fStatusBar->SetPartWidth(i, width);
  }
  // Parts that still do not fit wrap onto more rows: the bar grows down and
  // the graph below it gives up the room.
  const int32_t height = fStatusBar->Arrange(bar) * TGraphStatusBar::kRowHeight;
  const XGRect frame = fStatusBar->GetFrame();
  // The frame is set only when the height changes, so a resize caused by this call does not lead
  // to another one. The neighbours' tops move while their bottoms stay.
  if (bar > 0 && frame.Height() != height) {
    fStatusBar->SetFrame({frame.left, frame.top, frame.right, frame.top + height});
    for (int32_t id : {kGraphItemView, kGraphItemVScroll})
      if (yaaf::XGView* v = FindView(id)) {
        XGRect r = v->GetFrame();
        r.top = frame.top + height;
        v->SetFrame(r);
      }
  }
  fStatusBar->Invalidate();
}

int32_t TGraph::DoStatusBarClick(yaaf::XGMessage& msg) {
  if (msg.command != kGraphItemStatus || !msg.data) return -1;
  const auto* click = static_cast<const StatusBarClick*>(msg.data);
  // Ctrl opens all parts. Otherwise the XOR flips one bit: clicking part 2 takes fHiddenParts from
  // 0 to 4, and a second click takes it back to 0.
  if (click->modifiers & yaaf::kModCtrl) fHiddenParts = 0;
  else if (click->part >= 0 && click->part < kStatusParts) fHiddenParts ^= 1 << click->part;
  LayoutStatusBar();
  return -1;
}

void TGraph::ShowPointerReadout(double x, double y) {
  // While cursor 1 is shown, the pointer leaves the bar to the cursor read-out.
  if (!fRecord || (fToolMode & kCursor1Shown)) return;
  StatusTexts t = CurrentStatusTexts();
  pointer_readout(fRecord, x, y, t);
  PutStatusTexts(t);
}

void TGraph::ShowCursorReadout(int32_t i) {
  if (!fRecord || !fView || i < 0 || i > 1) return;
  StatusTexts t = CurrentStatusTexts();
  // Only when both cursors are shown is the read-out told that it has a pair to work with.
  const bool both = (fToolMode & kCursor1Shown) && (fToolMode & kCursor2Shown);
  cursor_readout(fRecord, fView->fCursor, i, both, t);
  PutStatusTexts(t);
}
