// The plotting core's records: one graph_record per plotted graph, one
// graph_trace per plotted vector, the per-axis layout graph_axis and the zoom
// stack entries; and the routines that evaluate a graph's expressions into a
// record (plot_expressions), add traces and free what a record owns.
//
// Coordinates: every pixel y of the plotting core counts upward from the
// bottom edge of the drawing area; only the drawing primitives
// (graph/graph_draw.h) flip it. The plot area spans x from left_margin to
// left_margin + viewport_width and y from bottom_margin to bottom_margin +
// viewport_height.
//
// Protocol (the graph window, on the GUI thread):
//   graph_record* r = new graph_record{};          // zero-filled
//   fill window_width/height, char_width, font_height (graph_measure_font),
//   plot_style, grid_kind, owner, flags 1/2/4 with xmin..ymax, x_delta,
//   y_delta, x_label, y_label and the log flags of both axes;
//   currentPlot = analysis result plot;  (under the analysis result lock)
//   if (plot_expressions(r, ytext, xtext)) redraw_graph(r) whenever it paints;
//   free_graph_contents(r); delete r;
//
// Evaluation never writes into the vectors of a result plot: the expression
// evaluator hands back copies, and every scale the core chooses for a trace
// is kept in the trace (graph_trace::scale), not in a plot's vector.
#pragma once

#include <cstdint>

#include "kernel/units_code.h"

struct DataVector;
class TGraphCanvas;

// graph_record::flags bits.
enum : uint8_t {
  GRAPH_EXPLICIT_GRID = 0x1,  // grid kind chosen by the user: no automatic log X axis
  GRAPH_USER_X = 0x2,         // xmin/xmax given by the user
  GRAPH_USER_Y = 0x4,         // ymin/ymax given by the user
  GRAPH_COMPLEX_PLANE = 0x8,  // X is the real part, Y the imaginary part of each vector
};

// graph_record::grid_kind values.
enum : int32_t {
  GRID_AUTO = 0,     // becomes GRID_LINEAR in setupgrid
  GRID_LINEAR = 1,   // linear or logarithmic axes, by graph_axis::log
  GRID_POLAR = 2,
  GRID_SMITH = 3,
  GRID_SMITH_ALT = 4,
  GRID_STACKED = 5,
};

// graph_record::plot_style values.
enum : int32_t { PLOT_LINES = 0, PLOT_IMPULSES = 1, PLOT_POINTS = 2 };

// graph_trace::trace_flags bits.
enum : uint8_t {
  TRACE_HIGHLIGHTED = 0x1,
  TRACE_COMMON_SCALE = 0x2,  // stacked grid: drawn against the user's Y limits
  TRACE_HIDDEN = 0x4,
};

// DataVector flag the plotting core adds: the vector's scale was supplied by
// the core (it is released with the trace), and the pen is lifted where x
// runs backwards (a swept curve).
inline constexpr uint32_t VF_GRAPH_SCALE = 0x100;

// Units numerators of pole-zero results.
inline constexpr uint32_t UNITS_POLES = 0x80002000u;
inline constexpr uint32_t UNITS_ZEROS = 0x80002001u;

// One axis's layout. Which numbers are meaningful depends on the grid kind.
struct graph_axis {
  int32_t log = 0;      // 1: logarithmic axis
  char label[16] = {};  // multiplier and units drawn beside the axis
  // Linear axis.
  int32_t tick_pixels = 0;   // pixels between grid lines
  int32_t steps = 0;         // grid intervals
  double range = 0.0;        // axis length in units of range_power
  double lo = 0.0, hi = 0.0; // axis ends in units of range_power
  double range_power = 0.0;  // a power of ten
  double label_power = 0.0;  // tick labels are divided by this (10^(3k))
  int32_t digits = 0;        // decimals of the tick labels minus one
  // Logarithmic axis.
  int32_t hi_decade = 0, lo_decade = 0, decade_pixels = 0, subdivisions = 0, decade_step = 0;
  // Polar grid and Smith chart.
  int32_t radius_pixels = 0;  // radius of the outer circle
  int32_t centre = 0;         // pixel x of the origin (x_axis), pixel y (y_axis)
  int32_t lo_multiple = 0, hi_multiple = 0, power = 0;  // polar radii in units of 10^power
  // Stacked strips (y_axis).
  int32_t strip_height = 0;
  int32_t strip_count = 0;
};

// A pixel point of a trace: y first, then x, signed 16-bit device range.
struct graph_point {
  int16_t y = 0;
  int16_t x = 0;
};

// A value label of a digital trace.
struct graph_label {
  char* text = nullptr;  // owned
  int32_t x = 0, y = 0;
  graph_label* next = nullptr;
};

struct graph_trace {
  DataVector* vector = nullptr;  // owned unless permanent
  int32_t point_count = 0;
  graph_point* points = nullptr;   // owned
  graph_point* points2 = nullptr;  // owned; the second bus line of a digital vector
  int32_t* sample_index = nullptr; // owned; the sample each point came from
  graph_label* labels = nullptr;   // owned
  int32_t legend_box[4] = {};      // left, bottom, right, top
  int32_t bus_height = 0;
  double strip_offset = 0.0;       // stacked grid pixel offset; digital: y of the bus's lower line
  double strip_scale = 0.0;        // stacked grid pixels per unit
  int32_t strip_base = 0;          // stacked grid: strip's lower edge above bottom_margin
  uint8_t trace_flags = 0;
  graph_trace* next = nullptr;
  // The vector the samples' x values come from. Owned by the trace when
  // owns_scale is set (traces may share one; the first owner frees it),
  // otherwise it is the vector's own scale or its plot's scale.
  DataVector* scale = nullptr;
  bool owns_scale = false;
};

struct zoom_entry {
  double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
  double x_delta = 0.0, y_delta = 0.0;
  zoom_entry* next = nullptr;
};

struct graph_record {
  graph_trace* traces = nullptr;
  int32_t trace_count = 0;
  int32_t legend_width = 0;
  uint8_t flags = 0;
  int32_t viewport_height = 0, viewport_width = 0;
  int32_t left_margin = 0, bottom_margin = 0;
  int32_t window_width = 0, window_height = 0;
  double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
  zoom_entry* zoom_stack = nullptr;
  double x_lo = 0.0, y_lo = 0.0, x_hi = 0.0, y_hi = 0.0;  // log axes: decade exponents
  double x_scale = 0.0, y_scale = 0.0;                    // pixels per unit (per decade)
  int32_t char_width = 0, font_height = 0;
  int32_t plot_style = PLOT_LINES;
  int32_t grid_kind = GRID_AUTO;
  int32_t circular_grid = 0;
  graph_axis x_axis, y_axis;
  UnitsCode x_units, y_units;
  double x_delta = 0.0, y_delta = 0.0;
  double x_tick = 0.0, y_tick = 0.0;
  const char* x_label = nullptr;  // borrowed
  const char* y_label = nullptr;  // borrowed
  TGraphCanvas* owner = nullptr;
};

// The 28 point characters of point-character mode.
inline constexpr char kPointCharacters[] = "ox*+abcdefhgijklmnpqrstuvwyz";

// Process-wide slot counters, reset by every plot_expressions (GUI thread).
extern int32_t gGraphStyleCounter;
extern int32_t gGraphColourCounter;

// The two integers of a DataVector the plotting core writes: the style slot
// (or the point character) is kept in plot_type, the colour slot in
// style_word; the front end keeps, copies and saves both.
int32_t trace_style_slot(const DataVector* v);
int32_t trace_colour_slot(const DataVector* v);
void set_trace_style_slot(DataVector* v, int32_t slot);
void set_trace_colour_slot(DataVector* v, int32_t slot);

// True for a vector shown as a digital bus (hexadecimal or decimal).
bool vector_is_digital(const DataVector* v);

// Evaluates the Y expression list and the optional X expression (null when
// empty) over currentPlot, fills the record's traces, limits and layout.
// True when the record is ready to draw; false after printing the reason.
[[nodiscard]] bool plot_expressions(graph_record* record, const char* y_text, const char* x_text);

// Appends a trace for the vector and gives it its style and colour slots.
void add_trace(graph_record* record, DataVector* vector);

// Releases everything the record owns (traces, their vectors, scales, arrays
// and labels, the zoom stack); the record itself and its borrowed caption
// texts stay. A caption pointing into a freed vector's name is cleared.
// False for a null record.
bool free_graph_contents(graph_record* record);

// Stretches a vector to the length by repeating its last sample; a shorter
// length only lowers the length. False when memory runs out (vector unchanged).
bool expand_single_point(DataVector* vector, int32_t length);

// Normalises one axis's limits: swapped when reversed, non-finite or equal
// zero limits become -1 and 1, other equal limits are spread by 10 %.
void normalise_limits(double* lo, double* hi);
