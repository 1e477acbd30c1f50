// Queries over a laid-out graph_record: pixel <-> data conversion, hit tests
// on legend entries and curves, a trace's value at an abscissa, cursor
// tracking along a trace, and the zoom stack.
//
// Pixels are the plotting core's (y counted upward from the bottom of the
// drawing area, see graph_record.h). None of these routines divides by a
// zero scale: a degenerate axis maps every pixel to its low end.
#pragma once

#include <cstdint>

#include "graph/graph_record.h"

// Data at a pixel: (pixel - margin) / scale + lo, and 10 to that on a
// logarithmic axis.
void pixel_to_data(const graph_record* record, int32_t px, int32_t py, double* x, double* y);
// Pixel of a data point: trunc((value - lo) * scale + margin + 0.5); on a
// logarithmic axis log10(value), values of 0 or below lying at minus
// infinity. The result is clamped to the signed 16-bit device range.
void data_to_pixel(const graph_record* record, int32_t* px, int32_t* py, double x, double y);

// As pixel_to_data, but on the stacked grid a trace's y is in its strip's
// units, and a digital trace's y runs 0 (lower bus line) .. 1 (upper line).
void trace_pixel_to_data(const graph_record* record, const graph_trace* trace, int32_t px, int32_t py, double* x,
                         double* y);
void trace_data_to_pixel(const graph_record* record, int32_t* px, int32_t* py, const graph_trace* trace, double x,
                         double y);

// First trace whose legend box holds the point (edges included), or null.
[[nodiscard]] graph_trace* legend_at(const graph_record* record, int32_t px, int32_t py);
// Pixel y of the trace's polyline at column px nearest to py, clamped to the
// plot area's height; i1 and i2 receive the point indices around it (left as
// the caller set them when no segment covers px: the result is then the top
// of the plot area).
[[nodiscard]] int32_t trace_pixel_at(const graph_record* record, const graph_trace* trace, int32_t px, int32_t py,
                                     int32_t* i1, int32_t* i2);
// First visible trace passing within 2 pixels of the point inside the plot
// area, or null.
[[nodiscard]] graph_trace* trace_at(const graph_record* record, int32_t px, int32_t py);
// The trace whose vector is named `name` (first 255 characters); an empty
// or unknown name, or a null one, gives the first trace.
[[nodiscard]] graph_trace* trace_by_name(const graph_record* record, const char* name);
// The trace's value at data x, linearly interpolated. False without a vector
// or a real scale. Repeated abscissas give the earlier sample's value.
[[nodiscard]] bool trace_value_at(const graph_record* record, const graph_trace* trace, double x, double* value);
// Puts a cursor on the trace near pixel (*px, py): the data point goes to
// *x, *y (with snapping *x already holds the data x to snap to), the scale
// value at the cursor to *scale_value when given. With snapping the pixel x
// is moved onto the trace. Returns the cursor's pixel y.
int32_t track_cursor(const graph_record* record, const graph_trace* trace, int32_t* px, int32_t py, double* x,
                     double* y, double* scale_value, bool snap);

// Zooms to the pixel rectangle (corners in either order); pushes the old
// limits. False, with nothing changed, when the rectangle is degenerate or
// the zoomed layout would leave every trace fewer than 4 points while some
// vector has 4 or more samples.
bool zoom_graph(graph_record* record, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Pops one zoom level (all of them with `all`); false when not zoomed.
bool unzoom_graph(graph_record* record, bool all);
