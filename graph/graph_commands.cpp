// TGraph's event side: its dispatch table, command enabling and commands,
// the five mouse tools, keys, the scroll bars of a zoomed graph and
// printing.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "graph/graph_query.h"
#include "graph/graph_window.h"
#include "graph/graph_dialogs.h"
#include "graph/graph_text.h"
#include "graph/traces.h"
#include "platform/yaaf/errors.h"

using yaaf::XGMessage;

namespace {

// Turns the messages sent to a graph window into changes of its tool, its axis limits, its view or
// a printed page. A handler answers 0 to end a message's trip and -1 to let others have it too.
// Commands go first to the text box that has the keyboard, then to the graph, and those the graph
// doesn't know go on to the analysis's command handler. fToolMode is shared by keys and commands:
// the field under kToolMask holds the active tool, separate bits tell which cursors are shown.
// SetupScrollBars has to succeed before DoScroll acts, since DoScroll works from the page sizes
// and deltas stored there.
const yaaf::XGDispatchRow kGraphRows[] = {
    yaaf::Row<TGraph>(yaaf::kMsgClick, &TGraph::DoControlClick),
    yaaf::Row<TGraph>(yaaf::kMsgStatus, &TGraph::DoCommandStatus),
    yaaf::Row<TGraph>(yaaf::kMsgMenu, &TGraph::DoCommand),
    yaaf::Row<TGraph>(yaaf::MsgCode("stss"), &TGraph::DoStatusBarClick),
    yaaf::Row<TGraph>(yaaf::kMsgKey, &TGraph::DoKey),
    yaaf::Row<TGraph>(yaaf::MsgCode("keym"), &TGraph::DoKey),
    yaaf::Row<TGraph>(yaaf::kMsgScrollValue, &TGraph::DoScroll),
    yaaf::Row<TGraph>(yaaf::MsgCode("GPrf"), &TGraph::DoPrefsChanged),
};

// A count of grid steps as a scroll-bar integer: truncated toward zero,
// 0 for anything not finite, and never past a range the bar can hold.
int32_t StepCount(double v) {
  // Tested before the clamp, because std::clamp lets a NaN through and converting that to an
  // integer is undefined.
  if (!std::isfinite(v)) return 0;
  // 7.9 gives 7 and -0.5 gives 0; the limit of 1e9 either way fits in 32 bits, so the cast can't
  // overflow.
  return static_cast<int32_t>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

}  // namespace

const yaaf::XGDispatchTable* TGraph::GetDispatchTable() const {
  // Built once, on the first call, and chained to the base form's table so that messages without a
  // row here can still find a handler there.
  static const yaaf::XGDispatchTable table{kGraphRows, std::size(kGraphRows),
                                           yaaf::XGDocForm::GetDispatchTable()};
  return &table;
}

int32_t TGraph::DoControlClick(XGMessage&) { return -1; }

// The cursor commands test their "shown" bits and not the active tool, so both cursors can be
// checked together with another tool.
bool TGraph::IsToolChecked(int32_t command) const {
  const int32_t tool = fToolMode & kToolMask;
  switch (command) {
    case kCmdSelectTool: return tool == kToolSelect;
    case kCmdTextTool: return tool == kToolText;
    case kCmdCursor1: return (fToolMode & kCursor1Shown) != 0;
    case kCmdCursor2: return (fToolMode & kCursor2Shown) != 0;
    case kCmdZoomTool: return tool == kToolZoomIn || tool == kToolZoomOut;
    default: return false;
  }
}

// Answers whether a command is available now. What needs a drawn curve depends on the view's
// fHasPlot; deleting, duplicating and the set-up commands work on an empty graph too.
int32_t TGraph::DoCommandStatus(XGMessage& msg) {
  const bool plot = fView && fView->fHasPlot;
  bool enabled = false;
  // The text box that has the keyboard answers for its own commands.
  if (TGraphText* box = fView ? fView->GetTextTarget() : nullptr) {
    // A result of 0 means the box knows the command; otherwise the graph decides, and overwrites
    // whatever the box left in enabled.
    if (box->DoCommandStatus(msg.command, &enabled) == 0) {
      if (msg.enabled) *msg.enabled = enabled;
      return 0;
    }
  }
  switch (msg.command) {
    // The graph itself has nothing to cut or paste into, so these two can be enabled only by a
    // text box, above.
    case kCmdGraphCut:
    case kCmdGraphPaste: enabled = false; break;
    case kCmdGraphCopy:
    case kCmdPrint:
    case kCmdTraceStyle: enabled = plot; break;
    case kCmdGraphClear:
    case kCmdPrintSetup:
    case kCmdDuplicate:
    case kCmdXAxisSetup:
    case kCmdYAxisSetup:
    case kCmdModifyGraph:
    case kCmdDeleteGraph: enabled = true; break;
    case kCmdSelectTool:
    case kCmdTextTool:
    case kCmdCursor1:
    case kCmdCursor2:
    case kCmdZoomTool: enabled = plot; break;
    default: {
      // Unknown commands are passed on with the same message, so the next handler fills in
      // msg.enabled itself; without a handler the answer is -1.
      yaaf::XGDispatch* next = fAnalysis ? fAnalysis->GetCommandHandler() : nullptr;
      return next ? next->Dispatch(msg) : -1;
    }
  }
  if (msg.enabled) *msg.enabled = enabled;
  return 0;
}

// Shows or hides cursor i (0 or 1). The caller must have checked fView, which is used here without
// a test.
void TGraph::ToggleCursor(int32_t i, int32_t modifiers) {
  const int32_t bit = i == 0 ? kCursor1Shown : kCursor2Shown;
  // The bit is flipped first, so the test below sees the new state: set means the cursor has just
  // been switched on.
  fToolMode ^= bit;
  GraphCursor& c = fView->fCursor[i];
  if (fToolMode & bit) {
    fToolMode = (fToolMode & ~kToolMask) | (i == 0 ? kToolCursor1 : kToolCursor2);
    c.shown = true;
    // Ctrl reverses the preference for this one cursor: with gSmallCursors at 1 a plain command
    // gives a small cursor and Ctrl a large one; at 0 it is the other way round.
    c.small = (modifiers & yaaf::kModCtrl) ? gSmallCursors.load() == 0 : gSmallCursors.load() == 1;
    fView->ShowCursors();
    ShowCursorReadout(i);
    fView->Focus();
  } else {
    const int32_t tool = fToolMode & kToolMask;
    // Hiding either cursor also drops a cursor or text tool, even the other cursor's; a zoom tool
    // stays active.
    if (tool == kToolCursor1 || tool == kToolCursor2 || tool == kToolText) fToolMode &= ~kToolMask;
    c.shown = false;
    fView->HideCursors();
    // Status bar parts 0 and 1 are emptied with the first cursor, 2 and 3 with the second; parts 4
    // to 6 are emptied whichever of them goes.
    if (i == 0) EmptyParts({0, 1, 4, 5, 6});
    else EmptyParts({2, 3, 4, 5, 6});
  }
  LayoutStatusBar();
}

// Carries out a menu or tool command; msg.arg holds the modifier keys, which only the cursor
// commands use.
int32_t TGraph::DoCommand(XGMessage& msg) {
  const int32_t mods = static_cast<int32_t>(msg.arg);
  if (TGraphText* box = fView ? fView->GetTextTarget() : nullptr)
    if (box->DoCommand(msg.command) == 0) return 0;
  switch (msg.command) {
    case 3: return -1;
    case kCmdGraphCopy:
      if (fView) (void)fView->CopyGraphAsMetafile();
      return -1;
    case kCmdGraphClear:
    case kCmdDeleteGraph:
      // Deletion is put off because this object is still running: fAnalysis is read on the next
      // line, and DoKey may be the caller.
      DeleteLater();
      if (fAnalysis) fAnalysis->SetModified();
      return 0;
    case kCmdPrintSetup:
      SetModified();
      if (fAnalysis && fAnalysis->GetPrinter()) (void)fAnalysis->GetPrinter()->PrintSetup();
      return 0;
    case kCmdPrint: {
      // The status window stays out of the print dialog's way and comes
      // back afterwards when it was shown.
      HiddenWhile hidden(sStatusWindow ? sStatusWindow() : nullptr);
      (void)Print();
      return 0;
    }
    case kCmdDuplicate: {
      // Through the graph's own records: the copy takes every setting, the
      // window rectangle, visibility, cursors and text boxes. It keeps its
      // own id, so the link never finds two graphs under one.
      auto* copy = new TGraph(fAnalysis);
      // Saved now because Read overwrites the id with the one in the original's records; it is put
      // back once the records are in.
      const int32_t id = copy->fGraphID;
      try {
        yaaf::XGMemoryStream records;
        Write(records);
        // Writing leaves the stream at its end, so it is rewound before the copy reads from it.
        records.SetPos(0);
        copy->Read(records, false);
      } catch (const yaaf::XGStreamError& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        // The copy has not been given to the analysis yet, so it can simply be deleted here; the
        // original is unchanged.
        delete copy;
        return 0;
      }
      copy->fGraphID = id;
      (void)copy->PlotGraph();
      if (fAnalysis) fAnalysis->AddGraph(copy, false);
      copy->ShowGraph();
      return 0;
    }
    case kCmdTraceStyle:
      // Cleared before the dialog and tested after it, so a redraw depends on whether styles were
      // changed and not on how the dialog was closed. A hook, when set, takes the dialog's place.
      fStylesChanged = false;
      if (sTraceStyleHook) (void)sTraceStyleHook(this);
      else (void)TTraceStyleDlog(this).Run();
      if (fStylesChanged) Redraw();
      return 0;
    case kCmdXAxisSetup: (void)SetupAxis(false); return 0;
    case kCmdYAxisSetup: (void)SetupAxis(true); return 0;
    case kCmdModifyGraph: (void)Modify(nullptr, false); return 0;
    case kCmdSelectTool:
      fToolMode &= ~kToolMask;
      if (fView) fView->Focus();
      return 0;
    case kCmdTextTool: {
      const bool text = (fToolMode & kToolMask) == kToolText;
      // Choosing the text tool a second time goes back to the select tool; the cursor bits lie
      // outside the mask and survive.
      fToolMode = (fToolMode & ~kToolMask) | (text ? kToolSelect : kToolText);
      if (fView) fView->Focus();
      return 0;
    }
    case kCmdCursor1:
    case kCmdCursor2:
      // The difference is used as the cursor index, so kCmdCursor2 must stay one above
      // kCmdCursor1.
      if (fView) ToggleCursor(msg.command - kCmdCursor1, mods);
      return 0;
    case kCmdZoomTool: {
      const int32_t tool = fToolMode & kToolMask;
      // Leaves zooming from either zoom tool; from any other tool it starts with zooming in.
      fToolMode = (fToolMode & ~kToolMask) | (tool == kToolZoomIn || tool == kToolZoomOut ? kToolSelect : kToolZoomIn);
      if (fView) fView->Focus();
      return 0;
    }
    default: {
      yaaf::XGDispatch* next = fAnalysis ? fAnalysis->GetCommandHandler() : nullptr;
      return next ? next->Dispatch(msg) : -1;
    }
  }
}

// Handles keys that reach the graph. Answers -1 for keys it has no use for, so they stay available
// to others.
int32_t TGraph::DoKey(XGMessage& msg) {
  const auto word = static_cast<int32_t>(msg.arg);
  const int32_t key = word & 0xFFFF;
  // The key code is the low 16 bits of the argument; bit 0x8000 marks the named keys, such as
  // arrows and Delete, apart from characters.
  if (key & 0x8000) {
    switch (key) {
      case yaaf::kKeyUp:
      case yaaf::kKeyDown:
        // Arrow keys move a bar by one grid step. The key is used up even when scrolling is off.
        if (fScrollActive && fVScrollBar)
          fVScrollBar->SetValue(fVScrollBar->GetValue() + (key == yaaf::kKeyUp ? -1 : 1));
        return 0;
      case yaaf::kKeyLeft:
      case yaaf::kKeyRight:
        if (fScrollActive && fHScrollBar)
          fHScrollBar->SetValue(fHScrollBar->GetValue() + (key == yaaf::kKeyLeft ? -1 : 1));
        return 0;
      case yaaf::kKeyDelete: {
        // Delete takes the same path as the menu command, so a text box that has the keyboard is
        // asked first.
        XGMessage del{yaaf::kMsgMenu, kCmdDeleteGraph, 0, nullptr, nullptr};
        return DoCommand(del);
      }
      case yaaf::kKeyHome:
        if (fView) fView->Unzoom(true);
        return 0;
      case yaaf::kKeyPageUp:
      case yaaf::kKeyPageDown: return 0;
      case yaaf::kKeyEscape:
        // Only the tool is dropped; cursors that are shown stay shown.
        fToolMode &= ~kToolMask;
        SetPointer(kPointerArrow);
        return 0;
      default: return -1;
    }
  }
  switch (key) {
    case '[':
      if (fView) fView->Unzoom(false);
      return 0;
    case ']':
      if (fView) fView->ZoomToCentre();
      return 0;
    case 'f':
      // Both axes must be set before plotting, because PlotGraph works from these settings.
      fSetup.fXAxis.fAutoScale = fSetup.fYAxis.fAutoScale = true;
      (void)PlotGraph();
      return 0;
    case 'm':
      if (fToolMode & 0x2) {
        fToolMode &= ~kToolMask;
        SetPointer(kPointerArrow);
      } else {
        fToolMode = (fToolMode & ~kToolMask) | kToolZoomIn;
        SetPointer(kPointerZoomIn);
      }
      return 0;
    default: return -1;
  }
}

int32_t TGraph::DoPrefsChanged(XGMessage&) {
  (void)PlotGraph();
  LayoutStatusBar();
  return -1;  // every receiver hears a broadcast
}

// ---- scroll bars ----

void TGraph::DisableScrollBars() {
  // This flag, not the look of the bars, is what DoScroll and the arrow keys obey.
  fScrollActive = false;
  if (fVScrollBar) fVScrollBar->Disable();
  if (fHScrollBar) fHScrollBar->Disable();
}

// Fits both bars to the zoomed part of the graph, counting in grid steps, or in decades on a log
// axis. The full range comes from fFullLimits, ordered x low, y low, x high, y high.
void TGraph::SetupScrollBars() {
  // Stays false until the last line, so every early return leaves scrolling off, and a change
  // reported by a bar while it is being set is ignored by DoScroll.
  fScrollActive = false;
  graph_record* r = fRecord;
  if (!r || !r->zoom_stack || !fHScrollBar || !fVScrollBar) return;
  if (r->grid_kind == GRID_SMITH || r->grid_kind == GRID_SMITH_ALT) return;
  const bool polar = r->grid_kind == GRID_POLAR;
  const bool xlog = r->x_axis.log == 1 && !polar, ylog = r->y_axis.log == 1 && !polar;
  // Limits on a log axis are exponents of ten, so one step there is 1.0, a whole decade.
  const double xstep = xlog ? 1.0 : r->x_tick;
  const double ystep = ylog ? 1.0 : r->y_tick;
  // The steps are divisors below. Written as !(step > 0), the test also catches NaN.
  if (!(xstep > 0) || !(ystep > 0) || !std::isfinite(xstep) || !std::isfinite(ystep)) return;
  auto page = [&](const graph_axis& a, bool log, int32_t pixels) -> int32_t {
    if (polar) return std::max(0, a.hi_multiple - a.lo_multiple);
    // Whole decades that fit in the viewport: 300 pixels at 120 to the decade give 2.
    if (log) return a.decade_pixels > 0 ? pixels / a.decade_pixels : 0;
    return a.steps;
  };
  const int32_t hpage = page(r->x_axis, xlog, r->viewport_width);
  const int32_t vpage = page(r->y_axis, ylog, r->viewport_height);
  // The last position still shows a full page: a range of 0 to 100 in steps of 10 with a page of 5
  // gives 10 - 5 = 5. A page longer than the range gives 0.
  const int32_t hmax = std::max(0, StepCount((fFullLimits[2] - fFullLimits[0]) / xstep) - hpage);
  const int32_t vmax = std::max(0, StepCount((fFullLimits[3] - fFullLimits[1]) / ystep) - vpage);
  const int32_t hval = std::clamp(StepCount((r->x_lo - fFullLimits[0]) / xstep), 0, hmax);
  // Bar values grow downward while y grows upward, so the value is mirrored: with vmax 5, a view
  // starting at the lowest y gets 5, the bottom of the bar.
  const int32_t vval = std::clamp(vmax - StepCount((r->y_lo - fFullLimits[1]) / ystep), 0, vmax);
  r->x_delta = xlog ? 0.0 : xstep;
  r->y_delta = ylog ? 0.0 : ystep;
  // All four limits are stored in data units, because DoScroll later replaces only one axis's pair
  // and hands the record on with the other pair as it stands.
  r->xmin = xlog ? std::pow(10.0, r->x_lo) : r->x_lo;
  r->xmax = xlog ? std::pow(10.0, r->x_hi) : r->x_hi;
  r->ymin = ylog ? std::pow(10.0, r->y_lo) : r->y_lo;
  r->ymax = ylog ? std::pow(10.0, r->y_hi) : r->y_hi;
  fHPage = hpage;
  fVPage = vpage;
  fVMax = vmax;
  fHScrollBar->SetRange(0, hmax, hpage);
  fHScrollBar->SetValue(hval);
  fVScrollBar->SetRange(0, vmax, vpage);
  fVScrollBar->SetValue(vval);
  fHScrollBar->Enable();
  fVScrollBar->Enable();
  fScrollActive = true;
}

// Moves the visible limits of one axis to the position a bar reports, keeping the page size, then
// rescales and repaints.
int32_t TGraph::DoScroll(XGMessage& msg) {
  if (msg.command != kGraphItemHScroll && msg.command != kGraphItemVScroll) return -1;
  graph_record* r = fRecord;
  if (!fScrollActive || !r) return 0;
  const bool polar = r->grid_kind == GRID_POLAR;
  const auto n = static_cast<int32_t>(msg.arg);
  if (msg.command == kGraphItemHScroll) {
    if (r->x_axis.log == 1 && !polar) {
      // On a log axis n counts decades: with a full range starting at exponent 0, n = 1 and a page
      // of 2 show 10 to 1000.
      r->xmin = std::pow(10.0, n + fFullLimits[0]);
      r->xmax = std::pow(10.0, n + fHPage + fFullLimits[0]);
    } else {
      // With a step of 10, a page of 5 and a full range starting at 0, n = 3 shows 30 to 80.
      r->xmin = n * r->x_delta + fFullLimits[0];
      r->xmax = static_cast<double>(n + fHPage) * r->x_delta + fFullLimits[0];
    }
  } else {
    // Undoes the mirroring of SetupScrollBars: with fVMax 5, the top position n = 0 becomes m = 5,
    // the highest part of the range.
    const int32_t m = fVMax - n;
    if (r->y_axis.log == 1 && !polar) {
      r->ymin = std::pow(10.0, m + fFullLimits[1]);
      r->ymax = std::pow(10.0, m + fVPage + fFullLimits[1]);
    } else {
      r->ymin = m * r->y_delta + fFullLimits[1];
      r->ymax = static_cast<double>(m + fVPage) * r->y_delta + fFullLimits[1];
    }
  }
  (void)rescale_viewport(r);
  if (fView) {
    fView->SetPlotArea(r, true);
    fView->Invalidate();
  }
  return 0;
}

// ---- printing ----

int32_t TGraph::Print() {
  yaaf::XGPrinter* printer = fAnalysis ? fAnalysis->GetPrinter() : nullptr;
  if (!printer) return 0;
  int32_t from = 1, to = 1;
  if (!printer->PrintDialog(from, to)) return 0;
  // There is only page 1, so a range starting later has nothing to print.
  if (from > 1) return -1;
  printer->SetPrintScale(72);
  // Drawn at its size on screen, a graph wider or taller than the page (a
  // maximized window) would lose its right part and its legend: it is
  // printed whole, smaller, with more drawing units to the inch. (Fitted to
  // the page, it is laid out for the page instead.)
  if (gPrintFit.load() == 0 && fRecord) {
    const yaaf::XGRect page = printer->GetPageRect();
    const double wide = static_cast<double>(fRecord->window_width) / std::max(page.Width(), 1);
    // The three extra lines leave room for the two caption lines that DrawForPrint puts below the
    // graph.
    const double tall = (fRecord->window_height + 3.0 * (fFont.Height() + 2)) / std::max(page.Height(), 1);
    const double shrink = std::max({1.0, wide, tall});
    // Rounded up so that the graph can't end up slightly too big: a shrink of 1.3 gives 93.6, so
    // 94 units to the inch. Since shrink is at least 1, a small graph is never enlarged.
    if (shrink > 1.0) printer->SetPrintScale(static_cast<int32_t>(std::ceil(72.0 * shrink)));
  }
  if (printer->StartDoc(fSetup.fName) != 0) return 0;
  // EndPage is paired with a page that started, while EndDoc below closes the document even when
  // the page failed.
  if (printer->StartPage() == 0) {
    DrawForPrint(printer->Device(), printer->GetPageRect());
    printer->EndPage();
  }
  printer->EndDoc();
  return 0;
}

// Draws the graph, then its caption: title and circuit on one line, the date under it. The caption
// hangs from the rectangle DrawInto returns, so it follows the graph's real size.
void TGraph::DrawForPrint(yaaf::XGDrawDevice& device, const yaaf::XGRect& page) {
  const yaaf::XGRect used = fView ? fView->DrawInto(device, page) : page;
  TGraphDraw draw(device);
  draw.SetFont(fFont);
  draw.SetForeColor(yaaf::kBlack);
  draw.SetClip(page);
  const int32_t line = fFont.Height();
  // Text is placed by its baseline, so the first line sits one font height down: with a height of
  // 12 and a bottom of 500, the baselines are 512 and 526.
  int32_t y = used.bottom + line;
  const std::string circuit = fAnalysis ? fAnalysis->GetCircuitText() : std::string();
  const std::string date = fAnalysis ? fAnalysis->GetDateText() : std::string();
  draw.DrawText(used.left, y, GetTitle() + " :  " + circuit);
  y += line + 2;
  draw.DrawText(used.left, y, date);
  draw.ClearClip();
}
