// The graph window's read-outs: the measurement cursor record and the texts
// of the seven status bar parts (pointer position, cursor positions, and the
// differences and slope of the two cursors).
//
// Parts by read-out:
//   pointer, rectangular grids           0 X, 1 Y
//   pointer, polar and Smith charts      0 emptied, 1 magnitude/real, 2 phase/imaginary
//   cursor i, rectangular grids          2i X, 2i + 1 Y
//   both cursors, rectangular grids      4 dX, 5 dY, 6 dY/dX
//   cursor i, polar and Smith charts     3i frequency, 3i + 1, 3i + 2 as the pointer
// Numbers are written by format_number with the DsplyPrec, Notation,
// PolarCursor and Degrees preferences read at the call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "graph/graph_record.h"

inline constexpr int32_t kStatusParts = 7;
using StatusTexts = std::array<std::string, kStatusParts>;

// One measurement cursor of a graph view.
struct GraphCursor {
  int32_t v = 0, h = 0;      // pixel position, view coordinates (y downward)
  double x = 0.0, y = 0.0;   // data point on the trace (polar/Smith: real, imaginary)
  double third = 0.0;        // polar/Smith: the scale value (frequency) at the cursor
  int32_t pen_width = 1;     // pen of the small cross
  int32_t line_style = 1;    // style of the full cross-hair lines
  uint32_t colour = 0;       // 0x00BBGGRR of the legend frame
  char x_label[8] = {};
  char y_label[8] = {};
  char trace_name[256] = {};  // name of the followed vector; survives replots
  graph_trace* trace = nullptr;
  bool drawn = false, shown = false, placed = false, small = false;
};

// Cursor 1 (index 0) and cursor 2 with their fixed pens, colours and labels.
GraphCursor make_graph_cursor(int index);

// True for grid kinds read as polar (polar, Smith and its alternative).
[[nodiscard]] bool readout_is_polar(const graph_record* record);

// Label and value of a digital read-out: "0x%X" (hexadecimal vectors) or
// "%d" (decimal ones) of the value truncated toward zero. NaN gives "NaN";
// a negative hexadecimal value a leading '-' before the magnitude; a value
// the integer form cannot hold is written as an ordinary number.
[[nodiscard]] std::string digital_value_text(const char* label, double value, bool hex);

// The pointer read-out at data (x, y); nothing without a record.
void pointer_readout(const graph_record* record, double x, double y, StatusTexts& parts);
// The read-out of cursor i (0 or 1); both_shown: the difference parts too.
void cursor_readout(const graph_record* record, const GraphCursor cursors[2], int i, bool both_shown,
                    StatusTexts& parts);
