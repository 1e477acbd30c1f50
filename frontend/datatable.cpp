// Data-table writer for the data view panes and the exported text files.
#include "frontend/datatable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/report/engine_hooks.h"
#include "prefs/preferences.h"
#include "frontend/evaluate.h"
#include "frontend/parser.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "input/numbers.h"

namespace {

// The name, blank-padded to the width when padding is asked for.
void append_name(std::string& out, const char* name, const char* suffix, int width, bool pad) {
  std::size_t start = out.size();
  if (name) out += name;
  out += suffix;
  if (!pad) return;
  std::size_t used = out.size() - start;
  if (width > 0 && used < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - used, ' ');
}

// Notation of the values: the Notation preference, or one the export forces
// for its table (per thread, so no preference is changed meanwhile).
thread_local int tForcedNotation = -1;

void append_value(std::string& out, double value, const DataVector* v, bool plain, int digits) {
  const UnitsCode units = plain ? UnitsCode{} : v->vector_units;
  if (tForcedNotation < 0) {
    out += format_number(value, units, digits);
    return;
  }
  char text[kFormatNumberMax];
  out += format_number_to(text, sizeof text, value, units, digits, tForcedNotation);
}

// The chain of vectors of every view expression, in the order typed (the
// columns of a table come out as the user listed them).
DataVector* evaluate_view_expressions(const char* text, DataPlot* plot) {
  if (!text || !*text) return nullptr;
  ParseNode* list = parse_expression_list(text);
  if (!list) return nullptr;
  DataPlot* saved = currentPlot;
  currentPlot = plot;
  DataVector* columns = nullptr;
  DataVector** end = &columns;
  for (ParseNode* n = list; n; n = n->next_expression) {
    DataVector* result = ft_evaluate(n);
    if (!result) break;
    *end = result;
    while (*end) end = &(*end)->chain_next;
  }
  currentPlot = saved;
  free_parse_tree(list);
  return columns;
}

// The plot's vectors of each selected name in turn (those of one name in
// plot order). A few names are looked up by walking the plot; many (a
// table of every node of a large circuit) through the vectors sorted by
// name, so that the selection costs n log n rather than n per name.
void select_columns(const DataTableView* view, DataPlot* plot, std::vector<const DataVector*>& columns) {
  constexpr std::size_t kWalkedNames = 8;
  if (view->selected_count <= kWalkedNames) {
    for (std::size_t i = 0; i < view->selected_count; i++) {
      const char* name = view->selected_names[i];
      if (!name) continue;
      for (const DataVector* v = plot->vectors; v; v = v->next_vector)
        if (v->vector_name && std::strcmp(v->vector_name, name) == 0) columns.push_back(v);
    }
    return;
  }
  std::vector<const DataVector*> byName;
  for (const DataVector* v = plot->vectors; v; v = v->next_vector)
    if (v->vector_name) byName.push_back(v);
  struct ByName {
    bool operator()(const DataVector* a, const DataVector* b) const {
      return std::strcmp(a->vector_name, b->vector_name) < 0;
    }
    bool operator()(const DataVector* a, const char* b) const { return std::strcmp(a->vector_name, b) < 0; }
    bool operator()(const char* a, const DataVector* b) const { return std::strcmp(a, b->vector_name) < 0; }
  };
  std::stable_sort(byName.begin(), byName.end(), ByName{});
  for (std::size_t i = 0; i < view->selected_count; i++) {
    const char* name = view->selected_names[i];
    if (!name) continue;
    const auto [first, last] = std::equal_range(byName.begin(), byName.end(), name, ByName{});
    columns.insert(columns.end(), first, last);
  }
}

bool write_out(std::FILE* file, std::string& text, int64_t& written) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) return false;
  written += static_cast<int64_t>(text.size());
  text.clear();
  return true;
}

}  // namespace

void WriteDataCell(std::string& text, std::string* header, const DataVector* v, int width, bool plain,
                   const char* separator, int digits, int32_t row) {
  const bool complex = vec_is_complex(v);
  if (row < 0) {
    std::string& out = header ? *header : text;
    append_name(out, v->vector_name, complex ? ".Real" : "", width, header != nullptr);
    if (complex) {
      out += separator;
      append_name(out, v->vector_name, ".Imag", width, header != nullptr);
    }
    out += separator;
    return;
  }
  const bool have = complex ? v->complex_data != nullptr : v->real_data != nullptr;
  if (row >= v->sample_count || !have) {
    text += separator;
    if (complex) text += separator;
    return;
  }
  if (complex) {
    append_value(text, v->complex_data[row].re, v, plain, digits);
    text += separator;
    append_value(text, v->complex_data[row].im, v, plain, digits);
  } else {
    append_value(text, v->real_data[row], v, plain, digits);
  }
  text += separator;
}

int64_t WriteDataTable(const DataTableView* view, std::string& text, std::string* header, std::FILE* file,
                       DataPlot* plot, int digits, const char* separator, bool plain) {
  if (!view || !plot) return 0;
  const DataVector* rows_from = plot->plot_scale ? plot->plot_scale : plot->vectors;
  const int32_t rows = rows_from ? rows_from->sample_count : 0;
  if (rows <= 0) return 0;
  if (!separator) separator = "";
  const std::size_t separator_length = std::strlen(separator);
  const int width = digits + 9;

  // The plot's vectors of the selected names, in name order.
  std::vector<const DataVector*> columns;
  select_columns(view, plot, columns);
  DataVector* evaluated = evaluate_view_expressions(view->expression_text, plot);
  for (const DataVector* v = evaluated; v; v = v->chain_next) columns.push_back(v);

  int64_t written = 0;
  bool ok = true;
  for (int32_t row = -1; row < rows && ok; row++) {
    std::string* head = (row < 0 && !file) ? header : nullptr;
    std::string& out = head ? *head : text;
    const std::size_t row_start = out.size();
    for (const DataVector* v : columns) WriteDataCell(text, head, v, width, plain, separator, digits, row);
    if (!file) {
      out += '\n';
    } else {
      if (separator_length && out.size() - row_start >= separator_length &&
          out.compare(out.size() - separator_length, separator_length, separator) == 0)
        out.resize(out.size() - separator_length);
      out += "\r\n";
      if (text.size() > kDataTableFlushBytes) ok = write_out(file, text, written);
    }
    SpinBusyCursor();
  }
  if (file && ok) ok = write_out(file, text, written) && std::fflush(file) == 0;
  vec_free_list(evaluated);
  if (!ok) return -1;
  return written + static_cast<int64_t>(text.size());
}

int64_t ExportDataTable(const DataTableView* view, std::FILE* file, DataPlot* plot) {
  if (!file) return 0;
  const int digits = gSinglePrecision.load() ? 7 : 14;
  std::string text;
  tForcedNotation = NOTATION_SCIENTIFIC;
  int64_t written = WriteDataTable(view, text, nullptr, file, plot, digits, "\t", true);
  tForcedNotation = -1;
  return written;
}

std::vector<const char*> PlotColumnNames(const DataPlot* plot) {
  // The plot's list holds the newest vector first: gathered in list order,
  // then turned round (inserting each at the front would be quadratic).
  std::vector<const char*> names;
  for (const DataVector* v = plot->vectors; v; v = v->next_vector)
    if (v != plot->plot_scale && v->vector_name) names.push_back(v->vector_name);
  if (plot->plot_scale && plot->plot_scale->vector_name) names.push_back(plot->plot_scale->vector_name);
  std::reverse(names.begin(), names.end());
  return names;
}
