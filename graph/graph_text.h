// TGraphText: a text box on a graph, a caption, a note or a label attached
// to one trace. Its text as typed (the source) is kept; it is shown with
// every part between braces replaced by the values of the expressions in
// them, evaluated against the analysis's results under the result lock. In
// a trace label "#" inside braces stands for the trace's vector name; the
// names X and Y stand for the box's own position in data units.
//
// A box is anchored either in data coordinates (mode 0: fX, fY are the data
// position of its top-left corner; a trace label's y follows its trace), or
// to the plot area's edges: the sum of a vertical code (1: fY pixels below
// the plot top, 2: fY a fraction of the plot height, 3: fY pixels from the
// plot bottom) and a horizontal code (16: fX pixels right of the plot left,
// 32: a fraction of the plot width, 48: fX pixels from the plot right).
//
// Boxes belong to their TGraphView, which draws them over the graph (also
// into prints and pictures), hands them the mouse presses that fall on them
// and the keys while one of them is the target. A box that is emptied or
// deleted by its own key or mouse handler is only marked; the view removes
// it after the event has returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_window.h"
#include "platform/yaaf/gui/edit_core.h"
#include "platform/yaaf/handle.h"

class TGraphDraw;

class TGraphText {
 public:
  // Parts of a box under the mouse.
  enum Handle : int16_t {
    kNone = 0,
    kTopLeft = 3,
    kMiddleLeft = 4,
    kBottomLeft = 5,
    kTopRight = 6,
    kMiddleRight = 7,
    kBottomRight = 8,
    kBody = 9,
  };

  // A box from its record (file reading, Duplicate): idle, not selected.
  TGraphText(TGraphView* view, int16_t id, const GraphTextRecord& record);
  // A box made by the text tool at a view point, labelling the trace when
  // one is given; it starts in editing mode.
  TGraphText(TGraphView* view, int16_t id, yaaf::XGPoint pt, graph_trace* trace);

  GraphTextRecord Record() const;
  int16_t GetID() const { return fID; }

  // Rebuilds the shown text from the source (under the result lock).
  void SubstituteExpressions();
  // Stores the anchor of a frame (view coordinates).
  void SetAnchor(const yaaf::XGRect& frame);
  // Makes the box a label of the trace, at the point.
  void AttachToTrace(graph_trace* trace, yaaf::XGPoint pt);
  // The frame from the anchor inside the plot area P of a laid-out record
  // and the container (the view's bounds, or a page's): CalcFrame stores it.
  yaaf::XGRect FrameFor(const graph_record* record, const yaaf::XGRect& plot, const yaaf::XGRect& container);
  void CalcFrame();
  // Width: the text's, at least the minimum; height: the text's + 2.
  void FitToText();

  // Draws the box on the screen (handles when selected) or into a print or
  // picture context at the frame computed for that layout.
  void Draw(TGraphDraw& draw, bool isTarget) const;
  void DrawInto(TGraphDraw& draw, const yaaf::XGRect& frame, const yaaf::XGRect& clip) const;

  // The part of the box under a view point (kNone outside it).
  Handle HitTest(yaaf::XGPoint pt) const;

  // Mouse (view coordinates): MouseDown answers true when it takes the
  // press (the view then sends the moves and the release here).
  bool MouseDown(yaaf::XGPoint pt, int32_t flags);
  void MouseMove(yaaf::XGPoint pt, int32_t flags);
  void MouseUp(yaaf::XGPoint pt, int32_t flags);
  // A key while the box is the target; true when taken.
  bool DoKey(int32_t keyWord);
  // Copy (6), Paste (7) and Duplicate (208): status and command; -1 when
  // the box does not handle the command.
  int32_t DoCommandStatus(int32_t command, bool* enabled) const;
  int32_t DoCommand(int32_t command);

  // Becoming and ending the keyboard target.
  void BeginTarget();
  void EndTarget();

  const yaaf::XGRect& GetFrame() const { return fFrame; }
  void SetFrame(const yaaf::XGRect& frame) { fFrame = frame; }
  const std::string& GetSource() const { return fSource; }
  void SetSource(const std::string& source) { fSource = source; }
  // The text drawn: the source while editing, else the substituted text.
  std::string ShownText() const;
  bool IsSelected() const { return fSelected; }
  void SetSelected(bool on) { fSelected = on; }
  bool IsEditing() const { return fEditing; }
  bool IsDeleted() const { return fDeleted; }
  bool IsDataAnchored() const { return fAnchorMode == 0; }
  bool IsDragging() const { return fHandle != kNone; }
  const yaaf::XGRect& DragRect() const { return fDragRect; }

  double fX = 0.0, fY = 0.0;
  std::string fMarker;      // the trace's vector name standing for '#'
  int16_t fAnchorMode = 1;
  graph_trace* fTrace = nullptr;
  bool fWordWrap = false;

 private:
  void Init();
  TGraph* Graph() const;
  graph_record* Record_() const;
  const yaaf::XGFont& Font() const;
  std::vector<std::string> Lines(const std::string& text, int32_t width) const;
  int32_t TextWidth(const std::string& text) const;
  int32_t TextHeight(const std::string& text, int32_t width) const;
  void AdjustToTrace(yaaf::XGRect& frame);
  yaaf::XGRect DragArea() const;
  void StartEditing(yaaf::XGPoint pt);
  void EndEditing();
  void Delete();
  void Modified();
  // Caret offset of a view point in the edited text.
  int32_t OffsetAt(yaaf::XGPoint pt) const;

  TGraphView* fView;
  int16_t fID;
  std::string fSource;
  std::string fShown;
  yaaf::XGRect fFrame;
  yaaf::XGRect fDragRect;
  yaaf::XGPoint fLastPoint;
  yaaf::XGPoint fDragStart;
  int16_t fMinWidth = 18, fMinHeight = 14;
  int16_t fHandle = kNone;
  bool fSelected = false;
  bool fFramed = false;
  bool fShowsSource = false;
  bool fEditing = false;
  bool fSelecting = false;  // a mouse selection in the edited text
  bool fDeleted = false;
  yaaf::XGHandle fEditText;
  yaaf::XGEditCore fCore;
};
