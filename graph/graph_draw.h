// The graph drawing context and the plotting core's drawing primitives.
//
// The plotting core draws only through the gdev_* routines below. They take
// the graph_record and work in the core's pixels (y counted upward from the
// bottom of the drawing area); they flip y onto the device, where y counts
// downward. They reach the drawing context through the record's owner, a
// TGraphCanvas, which holds the graph's colour and style slots, its font and
// the TGraphDraw that is active while the graph draws, prints or copies
// (none otherwise). So the same primitives draw on the screen, on a printer
// page, into a picture (SVG/PNG) and into the recording device of the tests.
//
// Slots: colour slot 0 graph text, 1 grid, 2..9 traces 1..8 (indices into
// gColorTable); style slot 0 border, 1 grid, 2 highlight, 3..10 traces 1..8
// (line styles 0 solid, 1 dotted, 2 dashed, 3 alternate pixels; the pen width
// comes from the slot's gLineStylePrefs row when the slot is selected).
#pragma once

#include <cstdint>
#include <string_view>

#include "graph/graph_record.h"
#include "platform/yaaf/gui/draw.h"

// One named colour: a 0x00BBGGRR value (the top byte is handed on unchanged
// and ignored by the drawing layer).
struct GraphColour {
  char name[16];
  uint32_t colour;
};

struct GraphColourTable {
  GraphColour rows[16];
  int32_t count;
};

extern const GraphColourTable gColorTable;

// Raster operations of TGraphDraw::SetROP2 (the classic numbering).
inline constexpr uint8_t kRopCopyPen = 13;
inline constexpr uint8_t kRopNotXorPen = 10;

// The graph's drawing context: an XGDraw with styled pens, a polyline that
// lifts the pen where a swept curve turns back, and a checkerboard frame in
// not-xor mode for rubber bands.
class TGraphDraw : public yaaf::XGDraw {
 public:
  explicit TGraphDraw(yaaf::XGDrawDevice& device);
  ~TGraphDraw() override;

  // Line from the current point in the current style, width and colour.
  void LineTo(int32_t x, int32_t y) override;
  // Outline of the rectangle (device pixels), one pixel wide, through the
  // 8x8 checkerboard in not-xor mode; the mode stays selected.
  void FrameXor(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // 0 solid, 1 dotted, 2 dashed, 3 alternate pixels; anything else solid.
  void SetLineStyle(int32_t style);
  int32_t GetLineStyle() const { return fLineStyle; }
  // kRopCopyPen or kRopNotXorPen; other values draw as copy.
  void SetROP2(uint8_t rop);
  uint8_t GetROP2() const { return fRop; }
  int32_t GetPenSize() const { return yaaf::XGDraw::GetPenSize(); }
  // Points in the core's coordinates ({y, x}); each is drawn at x and
  // window_height - y. In sweep mode the direction of the first step whose x
  // changes is remembered and any later step against it moves the pen
  // without drawing; steps without x change are drawn.
  void Polyline(int32_t count, const graph_point* points, bool sweep, int32_t window_height);

 private:
  uint8_t fRop = kRopCopyPen;
  int32_t fLineStyle = 0;
};

// What the drawing primitives need of the graph window. The graph window
// derives from this; tests use it as it is.
class TGraphCanvas {
 public:
  TGraphCanvas();
  virtual ~TGraphCanvas() = default;

  // Colour indices and line styles from the graph preferences.
  void LoadStylePrefs();
  // The drawing context of the pass in progress, or null.
  virtual TGraphDraw* ActiveDraw() { return fDraw; }

  int32_t fColorIndex[10];  // per colour slot, index into gColorTable
  int32_t fLineStyle[11];   // per style slot
  yaaf::XGFont fFont;       // the graph font
  TGraphDraw* fDraw = nullptr;
};

// Fills the record's char_width (width of "ABCDabcd" / 8) and font_height
// (height less internal leading) from the font.
void graph_measure_font(graph_record* record, const yaaf::XGFont& font);

// The primitives. Without an active drawing context they draw nothing.
void gdev_line(graph_record* record, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gdev_polyline(graph_record* record, int32_t count, const graph_point* points, bool sweep);
// Counter-clockwise from the start to the end angle (radians from +x). The
// pairs (0, 2*pi) and (0, 0) give the whole circle; otherwise angles are
// truncated toward zero to whole degrees and an arc shorter than one degree
// draws nothing.
void gdev_arc(graph_record* record, int32_t cx, int32_t cy, int32_t radius, double start, double end);
// Text with its baseline's left end at (x, y).
void gdev_text(graph_record* record, std::string_view text, int32_t x, int32_t y);
// Width in pixels in the graph font (measured without a drawing context).
int32_t gdev_text_width(graph_record* record, std::string_view text);
void gdev_set_color(graph_record* record, int32_t colour_slot);
void gdev_set_linestyle(graph_record* record, int32_t style_slot);
void gdev_set_linewidth(graph_record* record, int32_t width);
void gdev_dim_color(graph_record* record);
void gdev_clear(graph_record* record);
void gdev_clip_viewport(graph_record* record);
void gdev_clip_window(graph_record* record);
void gdev_flush(graph_record* record);
bool gdev_update_viewport(graph_record* record);

// Clamps a pixel coordinate into the signed 16-bit device range (NaN gives 0).
int16_t clamp_pixel(double v);
