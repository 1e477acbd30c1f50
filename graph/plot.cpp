// Evaluation of a graph's expressions into a graph_record: pairing Y vectors
// with their X data, data limits, slot counters, traces and clean-up.
#include "graph/graph_record.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frontend/evaluate.h"
#include "frontend/messages.h"
#include "frontend/parser.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "graph/graph_draw.h"
#include "graph/graph_expr.h"
#include "graph/grid.h"
#include "graph/traces.h"
#include "kernel/memory.h"

// Both counters are shared by every graph. plot_expressions sets them just before its trace loop
// and add_trace moves them on, so another caller of add_trace carries on from the last plot's
// values. At zero, the line styles and the colours are not assigned.
int32_t gGraphStyleCounter = 0;
int32_t gGraphColourCounter = 0;

// The slots are kept in the vector's own plot_type and style_word fields, not in graph_trace, so
// setting one writes into the vector.
int32_t trace_style_slot(const DataVector* v) { return v->plot_type; }
int32_t trace_colour_slot(const DataVector* v) { return v->style_word; }
void set_trace_style_slot(DataVector* v, int32_t slot) { v->plot_type = slot; }
void set_trace_colour_slot(DataVector* v, int32_t slot) { v->style_word = slot; }

// One set bit within the mask is enough. plot_expressions leaves such vectors out of the Y range
// and tracks just their maximum.
bool vector_is_digital(const DataVector* v) { return (v->vector_flags & VF_DISPLAY_MASK) != 0; }

namespace {

// Limit searches start with lo at +infinity and hi at -infinity, so the first finite value
// replaces both. A limit still infinite afterwards means that nothing was measured.
constexpr double kInf = std::numeric_limits<double>::infinity();

bool is_pole_vector(const DataVector* v) { return v->vector_units.numerator == UNITS_POLES; }
bool is_zero_vector(const DataVector* v) { return v->vector_units.numerator == UNITS_ZEROS; }

// True when there is at least one sample in the array that matches the vector's type, so that the
// last sample can be read.
bool has_samples(const DataVector* v) {
  if (!v || v->sample_count <= 0) return false;
  return vec_is_complex(v) ? v->complex_data != nullptr : v->real_data != nullptr;
}

// A Y vector on its way to becoming a trace, with the scale chosen for it.
struct Pending {
  // Held here until add_trace hands it to a trace; release_pending frees it on the failure paths.
  DataVector* vector = nullptr;
  // Either the vector's private scale or a separate vector, which several entries may share.
  DataVector* scale = nullptr;
  // False for a private scale, which goes with its vector; true for a separate scale. Entries
  // sharing one scale all have it set, so whoever frees the scale must clear the other references
  // first.
  bool owns_scale = false;
};

// Frees what the evaluation made: each owned scale once, then the vectors.
void release_pending(std::vector<Pending>& ys) {
  // With entries 0 and 2 sharing scale S, pass 0 clears S from entry 2 and then deletes it; pass 2
  // finds null and skips it.
  for (size_t i = 0; i < ys.size(); i++) {
    if (ys[i].owns_scale && ys[i].scale) {
      DataVector* s = ys[i].scale;
      for (size_t j = i + 1; j < ys.size(); j++)
        if (ys[j].scale == s) ys[j].scale = nullptr;
      vec_delete(s);
    }
    ys[i].scale = nullptr;
    vec_free_with_scale(ys[i].vector);
    ys[i].vector = nullptr;
  }
  ys.clear();
}

// The evaluator hands back copies; should a plot's own (permanent) vector
// ever come back, it is copied here so that nothing below writes into it.
DataVector* own_copy(DataVector* v) {
  // An ordinary vector passes straight through. For a permanent one the copy takes over the chain
  // link and the original is unlinked, even when the copy fails and null is returned.
  if (!(v->vector_flags & VF_PERMANENT)) return v;
  DataVector* copy = vec_duplicate(v);
  if (copy) copy->chain_next = v->chain_next;
  v->chain_next = nullptr;
  return copy;
}

// Takes a result chain apart into its vectors; false when a copy failed.
bool append_chain(DataVector* chain, std::vector<DataVector*>& out) {
  bool ok = true;
  for (DataVector* v = chain; v;) {
    // Read before own_copy, which cuts the chain link of a permanent vector.
    DataVector* next = v->chain_next;
    DataVector* mine = own_copy(v);
    if (mine && mine->next_vector) {
      // A top-level argument list ("a, b"): only its first element is plotted.
      vec_free_with_arguments(mine->next_vector);
      mine->next_vector = nullptr;
    }
    if (mine) {
      // Each collected vector stands alone from here on; the order in `out` is now the order of
      // the chain.
      mine->chain_next = nullptr;
      out.push_back(mine);
    } else {
      // The walk goes on after a failed copy, so the remaining vectors still reach `out` and the
      // caller can free them.
      ok = false;
    }
    v = next;
  }
  return ok;
}

// A made-up real scale "Scale" holding 0, 1, ... length - 1.
DataVector* counting_scale(int32_t length) {
  // A length of zero or less still asks for one sample.
  DataVector* s = vec_make(nullptr, VF_REAL, length > 0 ? length : 1);
  if (!s) return nullptr;
  for (int32_t i = 0; i < s->sample_count; i++) s->real_data[i] = i;
  s->vector_name = copy_string("Scale");
  if (!s->vector_name) {
    vec_delete(s);
    return nullptr;
  }
  return s;
}

// A NaN limit fails both comparisons and leaves the range as it was.
void widen(double& lo, double& hi, double vlo, double vhi) {
  if (vlo < lo) lo = vlo;
  if (vhi > hi) hi = vhi;
}

}  // namespace

// Leaves an ordered range with some width: 5 to 5 becomes 4.5 to 5.5, -5 to -5 becomes -5.5 to
// -4.5, and 0 to 0 becomes -1 to 1.
void normalise_limits(double* lo, double* hi) {
  if (!std::isfinite(*lo) || !std::isfinite(*hi)) {
    // No usable data on this axis: a unit range about zero.
    *lo = 0.0;
    *hi = 0.0;
  }
  // Reached both by data that is all zero and by the reset above; scaling by 0.9 and 1.1 could not
  // widen a zero range.
  if (*lo == 0.0 && *hi == 0.0) {
    *lo = -1.0;
    *hi = 1.0;
    return;
  }
  // Limits set by the user may come in reversed: 10 to 2 is turned into 2 to 10.
  if (*lo > *hi) std::swap(*lo, *hi);
  if (*lo == *hi) {
    *lo *= *lo > 0 ? 0.9 : 1.1;
    *hi *= *hi > 0 ? 1.1 : 0.9;
  }
}

// Brings a vector to the given length by repeating its last sample: the single value 5 with length
// 4 becomes 5, 5, 5, 5. On failure it returns false and leaves the vector's count and data pointer
// unchanged.
bool expand_single_point(DataVector* v, int32_t length) {
  if (!v) return false;
  if (length <= v->sample_count) {
    // Shortening changes the count alone and keeps the array; a negative length changes nothing
    // and still counts as success.
    if (length >= 0) v->sample_count = length;
    return true;
  }
  if (!has_samples(v)) return false;
  const auto n = static_cast<size_t>(length);
  if (vec_is_complex(v)) {
    auto* data = static_cast<ComplexSample*>(checked_realloc(v->complex_data, n * sizeof(ComplexSample)));
    if (!data) return false;
    for (int32_t i = v->sample_count; i < length; i++) data[i] = data[v->sample_count - 1];
    v->complex_data = data;
  } else {
    auto* data = static_cast<double*>(checked_realloc(v->real_data, n * sizeof(double)));
    if (!data) return false;
    for (int32_t i = v->sample_count; i < length; i++) data[i] = data[v->sample_count - 1];
    v->real_data = data;
  }
  // Raised after the fill loops, which use the old count to find the sample to repeat.
  v->sample_count = length;
  if (v->capacity < length) v->capacity = length;
  // A vector of several dimensions keeps its dimension sizes.
  if (v->dimension_count <= 1) v->dimensions[0] = length;
  return true;
}

// Appends the vector at the tail, so traces keep the order of the expressions. It returns nothing:
// a trace_count that has not grown tells the caller that no trace was made and the vector is still
// the caller's. The new trace has no scale until the caller sets one.
void add_trace(graph_record* record, DataVector* vector) {
  if (!record || !vector) return;
  if (is_pole_vector(vector)) {
    // Poles and zeros take a fixed character as their style and do not advance the counters, so
    // they use up no style or colour of the other traces.
    set_trace_style_slot(vector, 'X');
  } else if (is_zero_vector(vector)) {
    set_trace_style_slot(vector, '0');
  } else {
    if (record->plot_style == PLOT_POINTS) {
      const int32_t c = gGraphStyleCounter;
      const int32_t len = static_cast<int32_t>(sizeof kPointCharacters - 1);
      gGraphStyleCounter = (c + 1 >= 0 && c + 1 < len) ? c + 1 : 2;
      set_trace_style_slot(vector, static_cast<unsigned char>(kPointCharacters[gGraphStyleCounter - 2]));
    } else if (gGraphStyleCounter > 0) {
      // Starting from 2, successive traces get 3, 4 and so on up to 10, then 3 again.
      if (++gGraphStyleCounter >= 11) gGraphStyleCounter = 3;
      set_trace_style_slot(vector, gGraphStyleCounter);
    }
    if (gGraphColourCounter > 0) {
      const bool smith = record->grid_kind == GRID_SMITH || record->grid_kind == GRID_SMITH_ALT;
      // Starting from 1, ordinary grids hand out 2 to 9 and return to 2. Smith grids start from 3,
      // hand out 4 to 9 and return to 4, so slots 2 and 3 are left out there.
      if (++gGraphColourCounter > 9) gGraphColourCounter = smith ? 4 : 2;
      set_trace_colour_slot(vector, gGraphColourCounter);
    }
  }
  auto* trace = static_cast<graph_trace*>(checked_alloc(sizeof(graph_trace)));
  if (!trace) return;
  *trace = graph_trace{};
  trace->vector = vector;
  // Walking the address of the link lets an empty list and a filled one be handled alike.
  graph_trace** tail = &record->traces;
  while (*tail) tail = &(*tail)->next;
  *tail = trace;
  // trace_count is still the index of the new trace here. Outside stacked grids just the traces
  // with even index (0, 2, 4 ...) are measured for the legend width, which can grow but not
  // shrink.
  if (record->grid_kind == GRID_STACKED || (record->trace_count % 2) == 0) {
    const int32_t w = gdev_text_width(record, vector->vector_name ? vector->vector_name : "") + 4;
    if (w > record->legend_width) record->legend_width = w;
  }
  record->trace_count++;
}

// Works in stages: evaluate X and Y, pair each Y vector with a scale, find the limits, then hand
// everything to traces. Until the last stage the vectors belong to xs and ys. Existing traces of
// the record are not cleared; new ones are appended.
bool plot_expressions(graph_record* record, const char* y_text, const char* x_text) {
  if (!record) return false;

  // X expression: at most one, evaluated to a chain of X vectors.
  std::vector<DataVector*> xs;
  auto free_xs = [&xs] {
    for (DataVector* x : xs) vec_free_with_scale(x);
    xs.clear();
  };
  if (x_text) {
    ParseNode* tree = parse_expression_list(graph_expression_text(x_text).c_str());
    if (!tree) {
      fe_error("Error: Cannot parse expression for X-axis\n");
      return false;
    }
    // The parser accepts a list, so a second X expression shows up as a linked tree and is refused
    // here.
    if (tree->next_expression) {
      fe_error("Error: Only one expression allowed for X-axis\n");
      free_parse_tree(tree);
      return false;
    }
    DataVector* chain = ft_evaluate(tree);
    // Freed before the result is tested, so the exits below need not deal with the tree.
    free_parse_tree(tree);
    if (!chain) {
      fe_error("Error: Cannot evaluate expression for X-axis\n");
      return false;
    }
    const bool copied = append_chain(chain, xs);
    for (DataVector* x : xs) {
      // An X vector is about to serve as a scale itself. Its own scale is dropped, and the pointer
      // cleared so that free_xs does not reach it again.
      vec_free_with_scale(x->private_scale);
      x->private_scale = nullptr;
    }
    if (!copied) {
      free_xs();
      return false;
    }
    if (xs.empty() || xs.front()->sample_count <= 0) {
      fe_error("Error: %s: no such vector\n",
               !xs.empty() && xs.front()->vector_name ? xs.front()->vector_name : "");
      free_xs();
      return false;
    }
  }

  // Y expressions, every chain joined into one list.
  std::vector<Pending> ys;
  // Frees both lists and yields false, so callers can write "return fail()". It does not know the
  // Y parse tree, which the loop below frees first.
  auto fail = [&] {
    release_pending(ys);
    free_xs();
    return false;
  };
  ParseNode* ytree = y_text ? parse_expression_list(graph_expression_text(y_text).c_str()) : nullptr;
  if (!ytree) {
    free_xs();
    return false;
  }
  for (ParseNode* e = ytree; e; e = e->next_expression) {
    DataVector* chain = ft_evaluate(e);
    if (!chain) {
      free_parse_tree(ytree);
      return fail();
    }
    std::vector<DataVector*> got;
    const bool copied = append_chain(chain, got);
    // Listed before the checks below, so that fail() also frees the vectors of a rejected chain.
    for (DataVector* v : got) ys.push_back({v, nullptr, false});
    if (!copied) {
      free_parse_tree(ytree);
      return fail();
    }
    for (DataVector* v : got) {
      if (v->sample_count <= 0) {
        fe_error("Error: %s: no such vector\n", v->vector_name ? v->vector_name : "");
        free_parse_tree(ytree);
        return fail();
      }
    }
  }
  free_parse_tree(ytree);
  if (ys.empty()) return fail();

  // Pairing with X: the first X vector of the Y vector's own plot.
  if (!xs.empty()) {
    // Several Y vectors may take the same X vector, so unused ones can be told apart only after
    // the loop.
    std::vector<bool> used(xs.size(), false);
    for (Pending& y : ys) {
      size_t match = xs.size();
      for (size_t k = 0; k < xs.size(); k++) {
        // A Y vector without a plot takes the first X vector. With X vectors t1, t2 and Y vectors
        // a1, a2 from plots 1 and 2, a1 gets t1 and a2 gets t2.
        if (!y.vector->owner_plot || xs[k]->owner_plot == y.vector->owner_plot) {
          match = k;
          break;
        }
      }
      if (match < xs.size()) {
        // The X expression replaces the vector's own scale.
        vec_free_with_scale(y.vector->private_scale);
        y.vector->private_scale = nullptr;
        y.scale = xs[match];
        y.owns_scale = true;
        used[match] = true;
        continue;
      }
      // An unmatched vector that has a private scale is let through and drawn against that scale.
      if (y.vector->owner_plot && !y.vector->private_scale) {
        fe_error("Error: No X vector for Y vector: %s. Check X expression.\n",
                 y.vector->vector_name ? y.vector->vector_name : "");
        // X vectors already handed to traces are freed with them.
        for (size_t k = 0; k < xs.size(); k++)
          if (!used[k]) vec_free_with_scale(xs[k]);
        xs.clear();
        return fail();
      }
    }
    // X vectors no trace uses are not kept.
    for (size_t k = 0; k < xs.size(); k++)
      if (!used[k]) vec_free_with_scale(xs[k]);
    // Those that remain now belong to the entries of ys, so free_xs must no longer see them.
    xs.clear();
  }

  // Every Y vector gets a scale.
  for (size_t i = 0; i < ys.size(); i++) {
    Pending& y = ys[i];
    if (y.scale) continue;
    if (y.vector->private_scale) {
      y.scale = y.vector->private_scale;
      continue;
    }
    if (!y.vector->owner_plot) y.vector->owner_plot = currentPlot;
    // Looks for an earlier vector of the same plot that was given its scale by this loop, as
    // VF_GRAPH_SCALE marks, and shares that scale instead of copying it again.
    for (size_t j = 0; j < i && !y.scale; j++) {
      if (ys[j].vector->owner_plot == y.vector->owner_plot && (ys[j].vector->vector_flags & VF_GRAPH_SCALE) &&
          ys[j].scale) {
        y.scale = ys[j].scale;
        y.owns_scale = true;
      }
    }
    if (!y.scale) {
      DataPlot* plot = y.vector->owner_plot;
      // The plot's scale is copied, so the trace can own it apart from the plot; a plot without a
      // scale gets sample numbers.
      y.scale = plot && plot->plot_scale ? vec_duplicate(plot->plot_scale) : counting_scale(y.vector->sample_count);
      if (!y.scale) return fail();
      y.scale->chain_next = nullptr;
      y.owns_scale = true;
    }
    y.vector->vector_flags |= VF_GRAPH_SCALE;
  }

  // A logarithmic X axis unless the grid kind was chosen.
  if (!(record->flags & GRAPH_EXPLICIT_GRID)) {
    for (const Pending& y : ys)
      if (y.vector->grid_type == 1 || (y.scale && y.scale->grid_type == 1)) record->x_axis.log = 1;
  }

  const int32_t kind = record->grid_kind;
  if (kind == GRID_POLAR || kind == GRID_SMITH || kind == GRID_SMITH_ALT || is_pole_vector(ys.front().vector))
    record->flags |= GRAPH_COMPLEX_PLANE;
  const bool plane = (record->flags & GRAPH_COMPLEX_PLANE) != 0;

  // Data limits.
  double xlo = kInf, xhi = -kInf, ylo = kInf, yhi = -kInf, digital_max = 1.0;
  for (Pending& y : ys) {
    DataVector* v = y.vector;
    // A single value plotted against a longer scale is stretched into a horizontal line.
    if (v->sample_count == 1 && y.scale && y.scale->sample_count > 1) {
      if (!expand_single_point(v, y.scale->sample_count)) return fail();
      // The samples have changed, so cached limits must be worked out afresh.
      v->vector_flags &= ~(VF_MIN_CACHED | VF_MAX_CACHED);
    }
    double lo, hi;
    vec_min_max(v, true, &lo, &hi);
    if (!plane) {
      if (vector_is_digital(v)) {
        if (hi > digital_max) digital_max = hi;
      } else {
        widen(ylo, yhi, lo, hi);
      }
      if (y.scale && y.scale->sample_count > 0) {
        double slo, shi;
        vec_min_max(y.scale, true, &slo, &shi);
        widen(xlo, xhi, slo, shi);
      }
    } else {
      widen(xlo, xhi, lo, hi);
      // In the complex plane X takes the real parts and Y the imaginary parts; a real vector
      // widens both ranges by the same values.
      double ilo = lo, ihi = hi;
      if (vec_is_complex(v)) vec_min_max(v, false, &ilo, &ihi);
      widen(ylo, yhi, ilo, ihi);
    }
  }
  // No analogue vector set the Y range, so it runs from 0 to the largest digital value, at least
  // 1.
  if (ylo == kInf) {
    ylo = 0.0;
    yhi = digital_max;
  }
  if (record->flags & GRAPH_USER_X) {
    xlo = record->xmin;
    xhi = record->xmax;
  }
  if (record->flags & GRAPH_USER_Y) {
    ylo = record->ymin;
    yhi = record->ymax;
  }
  normalise_limits(&xlo, &xhi);
  normalise_limits(&ylo, &yhi);

  // Tested after normalising, so an axis without data, by now -1 to 1, is refused as well.
  if (record->x_axis.log && xlo <= 0.0) {
    fe_error("Error: X values must be > 0 for log scale\n");
    return fail();
  }
  if (record->y_axis.log && ylo <= 0.0) {
    fe_error("Error: Y values must be > 0 for log scale\n");
    return fail();
  }
  // Polar and Smith grids need a square area, so a user range on one axis alone does not survive.
  // For polar, x from -2 to 3 and y from -1 to 4 give r = 4, and both axes run from -4 to 4.
  if ((record->flags & (GRAPH_USER_X | GRAPH_USER_Y)) != (GRAPH_USER_X | GRAPH_USER_Y)) {
    if (kind == GRID_POLAR) {
      const double r = std::max(std::max(std::fabs(xlo), std::fabs(xhi)), std::max(std::fabs(ylo), std::fabs(yhi)));
      xlo = ylo = -r;
      xhi = yhi = r;
    } else if (kind == GRID_SMITH || kind == GRID_SMITH_ALT) {
      xlo = ylo = -1.0;
      xhi = yhi = 1.0;
    }
  }
  // Stored after the last range check, so a refused range leaves the record's former limits in
  // place.
  record->xmin = xlo;
  record->xmax = xhi;
  record->ymin = ylo;
  record->ymax = yhi;

  // Units, captions, margins and traces.
  const DataVector* first = ys.front().vector;
  if (record->y_units == UnitsCode{}) {
    // Y units are taken over only when all the vectors agree and the record has none yet.
    bool same = true;
    for (const Pending& y : ys) same = same && y.vector->vector_units == first->vector_units;
    if (same) record->y_units = first->vector_units;
  }
  if (ys.front().scale) record->x_units = ys.front().scale->vector_units;
  if (plane) {
    if (!record->x_label) record->x_label = "Real";
    if (!record->y_label) record->y_label = "Imag";
  } else if (!record->x_label && ys.front().scale) {
    // The caption borrows the scale's name without copying it, so free_graph_contents has to clear
    // it before the scale goes.
    record->x_label = ys.front().scale->vector_name;
  }
  record->left_margin = 8 * record->char_width;
  record->bottom_margin = 4 * record->font_height;
  // add_trace advances before assigning: the first line trace gets style 3 and colour 2, or colour
  // 4 on a Smith grid.
  gGraphStyleCounter = 2;
  gGraphColourCounter = (kind == GRID_SMITH || kind == GRID_SMITH_ALT) ? 3 : 1;
  for (Pending& y : ys) {
    const int32_t before = record->trace_count;
    add_trace(record, y.vector);
    if (record->trace_count == before) return fail();  // no memory for the trace
    graph_trace* t = record->traces;
    while (t->next) t = t->next;
    t->scale = y.scale;
    t->owns_scale = y.owns_scale;
    y = Pending{};  // the trace owns it now
  }
  ys.clear();
  // Run once limits, units, captions, margins and legend width are all in the record.
  setupgrid(record);
  return layout_traces(record);
}

// Empties the record but does not free it. The lists end up null, so a second call finds nothing
// to do; false means a null record.
bool free_graph_contents(graph_record* record) {
  if (!record) return false;
  for (graph_trace* t = record->traces; t;) {
    graph_trace* next = t->next;
    DataVector* v = t->vector;
    // Compares pointers, not text: a caption is dropped only if it borrows the name about to be
    // freed.
    auto clear_caption = [record](const DataVector* gone) {
      if (!gone || !gone->vector_name) return;
      if (record->x_label == gone->vector_name) record->x_label = nullptr;
      if (record->y_label == gone->vector_name) record->y_label = nullptr;
    };
    // The first trace owning a shared scale frees it and clears it from the later traces.
    // Permanent vectors are left alone.
    if (t->owns_scale && t->scale && !(t->scale->vector_flags & VF_PERMANENT)) {
      DataVector* s = t->scale;
      for (graph_trace* later = next; later; later = later->next)
        if (later->scale == s) later->scale = nullptr;
      clear_caption(s);
      vec_free_with_scale(s);
    }
    t->scale = nullptr;
    checked_free(t->points);
    checked_free(t->points2);
    checked_free(t->sample_index);
    for (graph_label* l = t->labels; l;) {
      graph_label* ln = l->next;
      checked_free(l->text);
      checked_free(l);
      l = ln;
    }
    if (v && !(v->vector_flags & VF_PERMANENT)) {
      clear_caption(v);
      // The private scale is freed together with its vector, and the X caption may be its name.
      clear_caption(v->private_scale);
      vec_free_with_scale(v);
    }
    checked_free(t);
    t = next;
  }
  record->traces = nullptr;
  record->trace_count = 0;
  for (zoom_entry* z = record->zoom_stack; z;) {
    zoom_entry* next = z->next;
    // Zoom entries go through delete, while traces and labels go through checked_free; each must
    // match how it was allocated.
    delete z;
    z = next;
  }
  record->zoom_stack = nullptr;
  return true;
}
