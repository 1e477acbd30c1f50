// The data-table writer: one column per chosen vector (two, ".Real" and
// ".Imag", for a complex one) and per view expression, one row per point,
// with a header row of column names. It fills the data view's panes and
// writes exported text files; it needs no window.
//
// Two forms:
//   view pane  (file null): every row ends in LF and keeps its last
//              separator; with a header text the names go there, padded with
//              blanks to the column width.
//   file       (file given): the header row goes into the data text; each
//              row's last separator is dropped and CR LF ends it; the text is
//              written in pieces of a little over 60 KB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct DataPlot;
struct DataVector;

// What a data table shows (the analysis window's data-view choices).
struct DataTableView {
  const char* const* selected_names = nullptr;  // vector names, in column order
  std::size_t selected_count = 0;
  const char* expression_text = nullptr;        // view expressions, or null
};

// Text past which the file form writes its buffer out.
inline constexpr std::size_t kDataTableFlushBytes = 61440;

// Writes the table of the plot. Rows: the length of the plot's scale, else
// of its first vector. Each selected name gives a column for every vector of
// the plot with exactly that name; then each view expression's result (the
// expressions in reverse order; evaluation stops at the first that fails,
// with currentPlot set to the plot meanwhile). Values are printed by
// format_number with `digits` digits in the Notation preference, without
// units when `plain` is set. Column width is digits + 9.
// Returns the bytes of text produced (those written to the file included);
// 0 without a view, plot or rows; -1 when writing the file failed.
[[nodiscard]] int64_t WriteDataTable(const DataTableView* view, std::string& text, std::string* header,
                                     std::FILE* file, DataPlot* plot, int digits, const char* separator,
                                     bool plain);

// The exported text file of the plot's table: file form, tab separator, no
// units, scientific notation (whatever the Notation preference says) with 7
// digits when SinglePrec is set, else 14. The file stays open. Returns as
// WriteDataTable (-1: a write failed, full disk).
[[nodiscard]] int64_t ExportDataTable(const DataTableView* view, std::FILE* file, DataPlot* plot);

// One cell of row `row` (-1: the header) for the vector, appended to text
// (the header row to *header when given, padded to width).
void WriteDataCell(std::string& text, std::string* header, const DataVector* vector, int width, bool plain,
                   const char* separator, int digits, int32_t row);

// The names of every vector of the plot, scale first, then in the order
// they were made: the columns of a table of the whole plot.
[[nodiscard]] std::vector<const char*> PlotColumnNames(const DataPlot* plot);
