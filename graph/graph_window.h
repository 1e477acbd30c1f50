// The graph window: TGraph (a document form built from layout 140) showing
// one graph of an analysis in its TGraphView, with a seven-part status bar
// of read-outs, a tool bar of five mouse tools and two scroll bars that move
// a zoomed graph.
//
// The window reaches its analysis only through TGraphOwner (results, the
// result lock, the graph list, titles and the printer), so it works with any
// owner: the analysis windows implement it, tests use a small one.
//
// Ownership: the owner owns its graphs. Closing the window only hides it;
// the Delete command or key asks the owner to remove the graph, after the
// event that asked has returned (the graph is never deleted under its own
// handler).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph_draw.h"
#include "graph/graph_readout.h"
#include "graph/graph_record.h"
#include "platform/yaaf/gui/document.h"
#include "platform/yaaf/gui/printer.h"
#include "platform/yaaf/gui/window.h"
#include "platform/yaaf/stream.h"

struct DataPlot;
class TGraph;
class TGraphText;
class TGraphView;

// What a graph needs of the analysis that owns it.
class TGraphOwner {
 public:
  virtual ~TGraphOwner() = default;
  // The result plot to plot from; null before a run.
  virtual DataPlot* GetResults() = 0;
  // Held while the graph reads result vectors (the engine appends to them).
  virtual void LockResults() = 0;
  virtual void UnlockResults() = 0;
  virtual void AddGraph(TGraph* graph, bool quiet) = 0;
  // Takes the graph out of the list and deletes it.
  virtual void RemoveGraph(TGraph* graph) = 0;
  virtual bool IsGraphNameFree(const std::string& name, const TGraph* asking) = 0;
  virtual void MarkGraphShown(TGraph* graph) { (void)graph; }
  virtual void MarkGraphHidden(TGraph* graph) { (void)graph; }
  virtual void SetModified() {}
  virtual std::string GetWindowTitle() = 0;
  virtual std::string GetCircuitText() { return {}; }
  virtual std::string GetDateText() { return {}; }
  virtual yaaf::XGPrinter* GetPrinter() = 0;
  // The analysis document the graph is an editor of (may be null).
  virtual yaaf::XGDocument* GetDocument() { return nullptr; }
  // Where commands the graph does not know go on ('menu' and 'stat').
  virtual yaaf::XGDispatch* GetCommandHandler() { return nullptr; }
  // The other open analyses that have results, in their window order (the
  // set-up dialog lists their result vectors on request).
  virtual std::vector<TGraphOwner*> OtherResultOwners() { return {}; }
};

// One axis of a graph's settings.
struct TAxisSetup {
  bool fReserved = false;
  bool fAutoScale = true;
  bool fAutoGrid = true;
  int32_t fKind = 0;  // low 4 bits grid kind; 0x10 logarithmic
  char fMin[32] = {};
  char fMax[32] = {};
  char fDelta[32] = {};
  std::string fExpression;
  char fLabel[256] = {};
};

struct TGraphSetup {
  int16_t fVersion = 1;
  char fName[64] = "Graph";
  char fLastNodeName[256] = {};
  char fLastCurrentName[256] = {};
  TAxisSetup fXAxis;
  TAxisSetup fYAxis;
  bool fEditX = false;
  bool fDynamicUpdate = false;
  bool fSortBySubckt = false;
  int16_t fFunctionType = 0;
  int32_t fPlotStyle = 0;
  int32_t fHierarchyLevel = 0;
};

// One text box of a graph as its 'GTxt' record holds it (TGraphText,
// graph/graph_text.h, is the box itself).
struct GraphTextRecord {
  std::string fText;       // the text as typed, with its {expressions}
  double fAnchorX = 0.0;   // anchor point
  double fAnchorY = 0.0;
  std::string fMarker;     // the name standing for '#' (at most 255 characters)
  int16_t fAnchorMode = 0;
  bool operator==(const GraphTextRecord&) const = default;
};

// Record tags of a graph in the analysis file.
inline constexpr uint32_t kTagGraph = 0x47726166;      // 'Graf'
inline constexpr uint32_t kTagGraphView = 0x47566577;  // 'GVew'
inline constexpr uint32_t kTagGraphText = 0x47547874;  // 'GTxt'

// Tool values (low 4 bits of TGraph::fToolMode) and the shown-cursor bits.
enum : int32_t {
  kToolSelect = 0,
  kToolZoomIn = 2,
  kToolZoomOut = 3,
  kToolCursor1 = 4,
  kToolCursor2 = 5,
  kToolText = 6,
  kToolMask = 0xF,
  kCursor1Shown = 0x10,
  kCursor2Shown = 0x20,
};

// Commands of the graph window.
enum : int32_t {
  kCmdGraphCut = 5,
  kCmdGraphCopy = 6,
  kCmdGraphPaste = 7,
  kCmdGraphClear = 8,
  kCmdPrintSetup = 104,
  kCmdPrint = 105,
  kCmdDuplicate = 208,
  kCmdTraceStyle = 502,
  kCmdXAxisSetup = 503,
  kCmdYAxisSetup = 504,
  kCmdModifyGraph = 505,
  kCmdDeleteGraph = 506,
  kCmdSelectTool = 1000,
  kCmdTextTool = 1001,
  kCmdCursor1 = 1002,
  kCmdCursor2 = 1003,
  kCmdZoomTool = 1004,
};

// Items of layout 140.
enum : int32_t {
  kGraphItemView = 1,
  kGraphItemVScroll = 4,
  kGraphItemHScroll = 5,
  kGraphItemToolBar = 6,
  kGraphItemMessage = 7,
  kGraphItemStatus = 8,
};

// Mouse pointer shapes by tool (ids of the cursor resources).
enum : int32_t {
  kPointerArrow = yaaf::kPointerShapeArrow,
  kPointerIBeam = yaaf::kPointerShapeIBeam,
  kPointerZoomOut = yaaf::kPointerShapeZoomOut,
  kPointerZoomIn = yaaf::kPointerShapeZoomIn,
  kPointerCursor1 = yaaf::kPointerShapeThinCross,
  kPointerCursor2 = yaaf::kPointerShapeThickCross,
};

// 'stss' from the status bar: msg.data points to this.
struct StatusBarClick {
  int32_t part;
  int32_t modifiers;
};

// The status bar: seven text parts laid out left to right.
class TGraphStatusBar : public yaaf::XGDrawnView {
 public:
  TGraphStatusBar(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item);
  void SetPart(int32_t part, const std::string& text);
  const std::string& GetPart(int32_t part) const { return fText[part]; }
  void SetPartWidth(int32_t part, int32_t width) { fWidth[part] = width; }
  int32_t GetPartWidth(int32_t part) const { return fWidth[part]; }
  void SetFont(const yaaf::XGFont& font) { fFont = font; }
  // Lays the parts out left to right in rows of kRowHeight pixels, starting
  // a new row where the next part would run past the width (0: one row).
  // Answers the number of rows.
  static constexpr int32_t kRowHeight = 16;
  int32_t Arrange(int32_t width);
  // Where part i lies in the bar.
  yaaf::XGRect GetPartRect(int32_t part) const;
  // Part under the point, or -1.
  int32_t PartAt(yaaf::XGPoint pt) const;
  void Draw(yaaf::XGDraw& draw) override;
  bool MouseDown(yaaf::XGPoint pt, int32_t flags) override;
  // The parts share a new width (TGraph::LayoutStatusBar).
  void Resized() override;

 private:
  StatusTexts fText;
  std::array<int32_t, kStatusParts> fWidth{};
  std::array<yaaf::XGPoint, kStatusParts> fAt{};  // each part's top left
  yaaf::XGFont fFont{1};
};

// The tool bar: five buttons sending 'menu' 1000..1004 with the click's
// modifier word (1 Shift, 2 Control) as the argument.
class TGraphToolBar : public yaaf::XGDrawnView {
 public:
  static constexpr int32_t kButtonWidth = 20;
  TGraphToolBar(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item);
  void Draw(yaaf::XGDraw& draw) override;
  bool MouseDown(yaaf::XGPoint pt, int32_t flags) override;
};

// Registers the view kinds of layout 140 ('Graf', 'Gsts', 'Gtbr'); repeated
// calls do nothing more.
void RegisterGraphViewKinds();

class TGraph : public yaaf::XGDocForm, public TGraphCanvas {
 public:
  // Builds the window (hidden). With `place`, the window goes beside that
  // frame rectangle. A window whose layout cannot be built reports it on the
  // error stream and has no view (every operation then does nothing).
  explicit TGraph(TGraphOwner* owner, const yaaf::XGRect* place = nullptr);
  ~TGraph() override;

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  bool CanClose() override;
  void DocumentDetached() override { Dispose(); }
  void DocumentChanged() override { SetModified(); }
  void DocumentSaved() override { ClearModified(); }
  bool IsEditorDirty() const override { return fModified; }

  [[nodiscard]] bool PlotGraph();
  void DynamicUpdate();
  void SetTitle(const std::string& analysisTitle);
  const char* GetName() const { return fSetup.fName; }
  // Shown in front with the keyboard, or behind the front window, which
  // keeps the keyboard (a graph made at a run's end).
  void ShowGraph(bool behind = false);
  bool Modify(const char* expression, bool append);
  void Redraw();
  void Dispose();

  // The graph's records in the analysis file ('Graf' then the view's
  // 'GVew'), big-endian:
  //   'Graf' int16 version 2; int32 tool mode; int32 hidden status parts;
  //          10 x int32 colour indexes; 11 x int16 line styles; int16 1;
  //          strings name, last node name, last current name; X and Y axis
  //          blocks; bools edit X, dynamic update, sort by subcircuit;
  //          int16 function type; int32 plot style; int32 hierarchy level;
  //          int16 top, left, bottom, right of the window's content
  //          rectangle; bool visible; int32 graph id (version >= 2 only)
  //   axis   bools reserved, auto scale, auto grid; int32 kind; strings
  //          minimum, maximum, grid delta; blob expression; string label
  // Write takes the window's rectangle and visibility first. Read: a wrong
  // tag consumes its four bytes and leaves the graph as constructed; a
  // version-1 record leaves the graph its own id. With keepPlacement false
  // the stored rectangle is applied (inside the usable screen) and the
  // window shown when it was visible. Damage throws yaaf::XGStreamError.
  void Write(yaaf::XGStream& stream);
  void Read(yaaf::XGStream& stream, bool keepPlacement);
  // Applies fSavedRect (unless empty) inside the usable screen, and shows
  // the window and brings it to front when fSavedVisible is set.
  void ApplyStoredPlacement();
  // Marks the graph changed, and with it its analysis (whose file keeps it).
  void SetModified() {
    fModified = true;
    if (fAnalysis) fAnalysis->SetModified();
  }
  bool IsModified() const { return fModified; }
  void ClearModified() { fModified = false; }
  void ApplyAxisSetup(const TAxisSetup& axis, bool isX);
  void StoreAxisLimits();
  bool SetupAxis(bool yAxis);

  // A new window's content rectangle beside a place (the owner window's
  // frame): to its right at its top, moved (and if need be cut) so that
  // the whole frame lies on the usable screen.
  yaaf::XGRect PlaceBeside(const yaaf::XGRect& place) const;

  // Status bar.
  void LayoutStatusBar();
  void ShowPointerReadout(double x, double y);
  void ShowCursorReadout(int32_t i);

  // Scroll bars.
  void SetupScrollBars();
  void DisableScrollBars();

  // Printing: one page on the owner's printer. 0, or -1 when the chosen
  // range starts after page 1.
  int32_t Print();
  void DrawForPrint(yaaf::XGDrawDevice& device, const yaaf::XGRect& page);

  // The owner removes and deletes this graph once the current event is done.
  void DeleteLater();

  // The mouse pointer over the graph view (a kPointer shape).
  void SetPointer(int32_t shape);

  // Message handlers.
  int32_t DoControlClick(yaaf::XGMessage& msg);
  int32_t DoCommandStatus(yaaf::XGMessage& msg);
  int32_t DoCommand(yaaf::XGMessage& msg);
  int32_t DoStatusBarClick(yaaf::XGMessage& msg);
  int32_t DoKey(yaaf::XGMessage& msg);
  int32_t DoScroll(yaaf::XGMessage& msg);
  int32_t DoPrefsChanged(yaaf::XGMessage& msg);
  // The check mark of a tool bar command.
  bool IsToolChecked(int32_t command) const;

  // The simulator status window, which Print hides while it prints (null:
  // none; the shell sets it).
  static yaaf::XGForm* (*sStatusWindow)();

  // Replacements of the settings dialogs (tests): each runs on the given
  // settings and answers true for OK. Unset, the graph's own dialogs run.
  static bool (*sSetupDialogHook)(TGraph* graph, TGraphSetup* setup);
  static bool (*sAxisDialogHook)(TGraph* graph, TAxisSetup* axis, bool yAxis);
  static bool (*sTraceStyleHook)(TGraph* graph);

  // The graph of an id among the graphs alive, or null.
  static TGraph* FindByID(int32_t id);
  // True while the graph exists (for work posted to run later).
  static bool IsAlive(const TGraph* graph);

  int32_t fToolMode = 0;
  bool fStylesChanged = false;
  int32_t fGraphID = 0;
  yaaf::XGScrollBar* fVScrollBar = nullptr;
  yaaf::XGScrollBar* fHScrollBar = nullptr;
  TGraphSetup fSetup;
  graph_record* fRecord = nullptr;
  TGraphOwner* fAnalysis = nullptr;
  TGraphView* fView = nullptr;
  TGraphStatusBar* fStatusBar = nullptr;
  yaaf::XGEditText* fMessageText = nullptr;
  bool fScrollActive = false;
  double fFullLimits[4] = {};  // X low, Y low, X high, Y high as laid out (decades on log axes)
  int32_t fHiddenParts = 0;
  yaaf::XGRect fSavedRect;
  bool fSavedVisible = false;
  bool fModified = false;
  bool fClosing = false;
  int32_t fPointer = kPointerArrow;  // mouse pointer shape the tool asks for (SetPointer)
  int32_t fHPage = 0, fVPage = 0, fVMax = 0;
  bool fDeletePending = false;

 private:
  void ToggleCursor(int32_t i, int32_t modifiers);
  void EmptyParts(std::initializer_list<int32_t> parts);
  void PutStatusTexts(const StatusTexts& texts);
  StatusTexts CurrentStatusTexts() const;
  void SetMessage(const std::string& text);
  void FreeRecord();
};

class TGraphView : public yaaf::XGDrawnView {
 public:
  TGraphView(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item);
  ~TGraphView() override;

  void Draw(yaaf::XGDraw& draw) override;
  void Resized() override;
  bool MouseDown(yaaf::XGPoint pt, int32_t flags) override;
  void MouseMove(yaaf::XGPoint pt, int32_t flags) override;
  void MouseUp(yaaf::XGPoint pt, int32_t flags) override;
  void MouseEnter(yaaf::XGPoint pt) override;
  // Keys go to the text box that is the target, when there is one.
  bool KeyChar(int32_t keyWord) override;

  // Draws the graph on a printer page; returns the rectangle it used.
  yaaf::XGRect DrawInto(yaaf::XGDrawDevice& device, const yaaf::XGRect& page);
  // Puts the graph on the clipboard as a picture (SVG and PNG). False
  // without a plot or when the clipboard refused.
  bool CopyGraphAsMetafile();
  // The picture Copy puts on the clipboard; null without a plot.
  std::unique_ptr<yaaf::XGPicture> MakePicture();

  void MeasureGraph(graph_record* record);
  void SetPlotArea(graph_record* record, bool reposition);
  void ShowCursors();
  void HideCursors();
  void MoveCursor(int32_t i, yaaf::XGPoint pt);
  void Unzoom(bool all);
  void ZoomToCentre();
  // Sets the pointer shape for the current tool at a view point.
  void SetPointerFor(yaaf::XGPoint pt, int32_t modifiers);

  // Record y (upward) of a view y (downward) and back.
  int32_t CoreY(int32_t viewY) const;

  // 'GVew': int16 version 1; the two cursor blocks (doubles X, Y, third
  // value; string trace name; bools drawn, shown, placed, small); int32
  // text box count and one 'GTxt' record per box (blob text; doubles
  // anchor x, y; string marker; int16 anchor mode; an empty string and two
  // int32 0 reserved). Read: a wrong tag consumes its four bytes only.
  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  // The record of a view with default cursors and no text boxes; reading
  // a record without keeping it.
  static void WriteEmpty(yaaf::XGStream& stream);
  static void SkipRecord(yaaf::XGStream& stream);
  // The text box count and records (a count that cannot fit in the bytes
  // left throws).
  static void ReadTextRecords(yaaf::XGStream& stream, std::vector<GraphTextRecord>& boxes);

  // Text boxes. NewTextBox: the text tool's box at a view point (labelling
  // the trace when one is given), editing and the target. AddTextBox: a box
  // from a record at its anchor. Both take the next id.
  TGraphText* NewTextBox(yaaf::XGPoint pt, graph_trace* trace);
  TGraphText* AddTextBox(const GraphTextRecord& record);
  // Every box re-evaluates its expressions (after each plot).
  void RefreshTextBoxes();
  // Every box takes its frame from its anchor (after each layout).
  void LayoutTextBoxes();
  // The box that gets the keys (null: none); the one before ends its turn.
  void SetTextTarget(TGraphText* box);
  TGraphText* GetTextTarget() const { return fTextTarget; }
  // Marks the box gone and removes it once the current event is done.
  void RemoveTextBoxLater(TGraphText* box);
  // Removes the boxes marked gone.
  void PurgeTextBoxes();
  // The records of the boxes, in their order.
  std::vector<GraphTextRecord> TextRecords() const;
  // The boxes not marked gone, in their order.
  std::vector<TGraphText*> TextBoxes() const;
  // Draws the boxes into a print or picture laid out like the record, the
  // plot area given in the context's coordinates.
  void DrawTextBoxesInto(TGraphDraw& draw, const yaaf::XGRect& container);

  std::vector<std::unique_ptr<TGraphText>> fBoxes;
  TGraphText* fTextTarget = nullptr;
  TGraphText* fMouseBox = nullptr;  // the box that took the press
  bool fPurgePosted = false;

  bool fHasPlot = false;
  int16_t fNextTextID = 100;
  GraphCursor fCursor[2];
  TGraph* fGraph = nullptr;
  yaaf::XGRect fPlotArea;
  yaaf::XGRect fXLabelArea;
  yaaf::XGRect fYLabelArea;
  yaaf::XGPoint fLastPoint;
  yaaf::XGPoint fZoomAnchor;
  double fZoomAnchorData[2] = {};
  graph_trace* fPickedTrace = nullptr;
  int32_t fSavedToolMode = 0;
  bool fTempZoom = false;
  bool fBandShown = false;     // the zoom rubber band is drawn
  yaaf::XGPoint fBandEnd;
  int32_t fPressModifiers = 0;
  int32_t fDragCursor = -1;    // cursor moved by the drag in progress

 private:
  bool InPlot(yaaf::XGPoint pt) const;
  yaaf::XGPoint ClampToPlot(yaaf::XGPoint pt, bool* clamped) const;
  void AutoScroll(yaaf::XGPoint pt);
  void Highlight(graph_trace* trace);
  void SetCursorTrace(int32_t i, graph_trace* trace);
  bool CursorHit(int32_t i, yaaf::XGPoint pt) const;
  void DrawCursors(TGraphDraw& draw);
  void DoubleClick(yaaf::XGPoint pt);
  void EndTempZoom();
};

// A new graph of the owner plotting the expression, added and shown (placed
// as the constructor places it), in front or behind the front window.
TGraph* NewGraphWithExpression(TGraphOwner* owner, const char* expression, const yaaf::XGRect* place = nullptr,
                               bool behind = false);

// Cascades an analysis's shown graphs to the right of its window's frame
// rectangle: shown graph i (from 0) takes its least size with its frame's
// top left at x = right + 8 + ((i + 1) mod 13) * 8, y = top + (i mod 10) * 20,
// and comes to front. Hidden graphs keep their places.
void CascadeGraphs(const std::vector<TGraph*>& graphs, const yaaf::XGRect& frame);
