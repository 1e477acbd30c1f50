// Trace layout and graph drawing: samples become pixel points (at most four
// per pixel column: first, highest, lowest, last), digital vectors become
// two-line buses with value labels, and the whole graph is drawn: grid,
// legend entries, curves and the stacked-grid note.
#pragma once

#include "graph/graph_record.h"

// Lays out every trace; false when memory ran out (the trace keeps what was
// made, with a consistent point_count).
[[nodiscard]] bool layout_traces(graph_record* record);
void draw_trace(graph_record* record, graph_trace* trace);
void draw_legend_entry(graph_record* record, int32_t position, graph_trace* trace);
void redraw_graph(graph_record* record);
// Grid and trace layout again after a resize, font change or zoom.
[[nodiscard]] bool rescale_viewport(graph_record* record);
