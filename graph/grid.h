// Grid layout and drawing of a graph_record: the dispatchers setupgrid and
// redrawgrid, linear and logarithmic axes, and the polar grid, Smith chart
// and stacked strips. Layout chooses the axis ends, grid spacing, tick label
// format and plot-area size in pixels; drawing draws grid lines, ticks,
// labels, captions and the frame through the gdev_* primitives.
//
// Layout never divides by zero or loops without end: a window too small for
// the grid gets an empty (zero-sized) plot area and draws what fits.
#pragma once

#include <cstdint>

#include "graph/graph_record.h"

// Normalises the limits, lays out both axes for the grid kind, sets the
// pixel scales.
void setupgrid(graph_record* record);
// Draws the captions and the grid of the record's grid kind.
void redrawgrid(graph_record* record);

// One axis: 0 X, 1 Y.
void lineargrid(graph_record* record, int axis);
void loggrid(graph_record* record, int axis);
void drawlineargrid(graph_record* record, const graph_axis& layout, int axis);
void drawloggrid(graph_record* record, const graph_axis& layout, int axis);

// Polar grid (grid kind 2).
void polargrid(graph_record* record);
void drawpolargrid(graph_record* record);
void placeradiuslabel(graph_record* record, int32_t number, double angle, int32_t x, int32_t y);
void placeanglelabel(graph_record* record, const char* text, int32_t x, int32_t y, int32_t cx, int32_t cy,
                     int32_t dcx, int32_t dcy);

// Smith chart (grid kinds 3 and 4).
void smithgrid(graph_record* record);
void drawsmithgrid(graph_record* record);
// Draws the parts of the arc of the circle (centre, radius) from the start to
// the end angle that lie inside the chart circle; returns the intersection
// or end angle that places a label (by flag), or -1 when nothing is drawn.
double drawclippedarc(graph_record* record, double start, double end, double cx, double cy, double radius,
                      double chart_cx, double chart_cy, double chart_radius, int flag);

// Stacked strips (grid kind 5).
void stackedgrid(graph_record* record);
void drawstackedgrid(graph_record* record);
graph_trace* reversetraces(graph_trace* first);

// The SI letter of index 0..10 ("a" .. "T", "" for 6 and outside).
const char* si_letter(int index);
// floor(log10(x)) that ignores rounding noise just below a power of ten.
int32_t decade_of(double x);
