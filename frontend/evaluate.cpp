// Evaluation of vector expression trees.
#include "frontend/evaluate.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frontend/interp.h"
#include "frontend/messages.h"
#include "frontend/parser.h"
#include "frontend/plots.h"
#include "frontend/settings.h"
#include "frontend/strings.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

const char* name_of(const DataVector* v) { return v && v->vector_name ? v->vector_name : ""; }

void set_name(DataVector* v, const std::string& name) {
  char* copy = copy_string(name.c_str());
  if (!copy) return;  // the old name stays; the allocator has reported
  checked_free(v->vector_name);
  v->vector_name = copy;
}

void append(DataVector*& first, DataVector*& last, DataVector* v) {
  v->chain_next = nullptr;
  if (last) last->chain_next = v;
  else first = v;
  last = v;
}

}  // namespace

void vec_free_with_arguments(DataVector* v) {
  while (v) {
    DataVector* next = v->next_vector;
    v->next_vector = nullptr;
    vec_free_with_scale(v);
    v = next;
  }
}

void vec_free_list(DataVector* chain) {
  while (chain) {
    DataVector* next = chain->chain_next;
    vec_free_with_arguments(chain);
    chain = next;
  }
}

DataVector* vec_duplicate_chain(const DataVector* v) {
  if (!v) return nullptr;
  DataVector* copy = vec_duplicate(v);
  if (!copy) return nullptr;
  if (v->next_vector) {
    copy->next_vector = vec_duplicate_chain(v->next_vector);
    if (!copy->next_vector) {
      vec_free_with_scale(copy);
      return nullptr;
    }
  }
  return copy;
}

DataVector* node_vector_value(DataVector* leaf) {
  if (!leaf) return nullptr;
  if (leaf->sample_count > 0) {
    if (leaf->sample_count == 1) leaf->vector_flags |= VF_CONSTANT;
    return vec_duplicate(leaf);
  }
  std::lock_guard<std::recursive_mutex> guard(lookup_lock());
  DataVector* found = vec_lookup(leaf->vector_name);
  if (!found) {
    fe_error("Error: Could not find variable: %s\n", name_of(leaf));
    return nullptr;
  }
  DataVector* first = nullptr;
  DataVector* last = nullptr;
  bool failed = false;
  while (found) {
    DataVector* next = found->chain_next;
    if (!failed) {
      DataVector* copy = vec_duplicate(found);
      if (copy) append(first, last, copy);
      else failed = true;
    }
    found->chain_next = nullptr;
    found->lookup_marks = 0;
    found = next;
  }
  if (failed) {
    vec_free_list(first);
    return nullptr;
  }
  return first;
}

DataVector* func_find(DataVector* chain) {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  if (chain && chain->next_vector) {
    DataVector* low = chain->next_vector;
    if (low->sample_count > 0 && (low->real_data || low->complex_data)) lo = vec_real(low, 0);
    if (DataVector* high = low->next_vector; high && high->sample_count > 0 && (high->real_data || high->complex_data))
      hi = vec_real(high, 0);
  }
  DataVector* first = nullptr;
  DataVector* last = nullptr;
  while (chain) {
    DataVector* next = chain->chain_next;
    vec_free_with_arguments(chain->next_vector);
    chain->next_vector = nullptr;
    double minimum, maximum;
    vec_min_max(chain, true, &minimum, &maximum);
    if (maximum >= lo && minimum <= hi) {
      if (char* comma = chain->vector_name ? std::strchr(chain->vector_name, ',') : nullptr) *comma = '\0';
      append(first, last, chain);
    } else {
      vec_free_with_scale(chain);
    }
    chain = next;
  }
  if (!first) fe_error("No vectors found\n");
  return first;
}

DataVector* apply_function(const FunctionRow* row, ParseNode* argument) {
  if (!row || !argument) {
    fe_error("ft_evaluate: Internal Error: bad node\n");
    return nullptr;
  }
  if (!row->routine && std::strcmp(row->name, "v") == 0) {
    if (argument->function_row || argument->operator_row || !argument->leaf_vector) {
      fe_error("Error: bad v() syntax\n");
      return nullptr;
    }
    DataVector* leaf = argument->leaf_vector;
    if (leaf->sample_count == 0) return node_vector_value(leaf);
    if (leaf->sample_count == 1 && !vec_is_complex(leaf)) {
      // A number written where a node name was meant: look it up by its text.
      checked_free(leaf->real_data);
      leaf->real_data = nullptr;
      leaf->sample_count = 0;
      return node_vector_value(leaf);
    }
    fe_error("Error: bad v() syntax\n");
    return nullptr;
  }
  if (!row->routine) {
    fe_error("Error: function %s is not available\n", row->name);
    return nullptr;
  }
  DataVector* chain = ft_evaluate(argument);
  if (!chain) return nullptr;
  if (row->routine == func_find) return func_find(chain);

  DataVector* first = nullptr;
  DataVector* last = nullptr;
  for (DataVector* x = chain; x;) {
    DataVector* next = x->chain_next;
    x->chain_next = nullptr;
    DataVector* r = row->routine(x);
    if (!r) {
      vec_free_with_arguments(x);
      vec_free_list(next);
      break;
    }
    set_name(r, std::string(row->name) + "(" + name_of(x) + ")");
    vec_free_with_arguments(x);
    append(first, last, r);
    x = next;
  }
  return first;
}

namespace {

// x's first sample repeated to y's length, named like x, on y's scale and plot.
DataVector* broadcast_scalar(const DataVector* x, const DataVector* y) {
  if (!require_samples(x)) return nullptr;
  int32_t n = y->sample_count > 0 ? y->sample_count : 1;
  DataVector* b = vec_make(x, vec_kind(x), n);
  if (!b) return nullptr;
  ComplexSample s = vec_sample(x, 0);
  for (int32_t i = 0; i < n; i++) {
    if (vec_is_complex(b)) b->complex_data[i] = s;
    else b->real_data[i] = s.re;
  }
  b->vector_name = copy_string(x->vector_name);
  vec_free_with_scale(b->private_scale);
  b->private_scale = y->private_scale ? vec_clone(y->private_scale) : nullptr;
  b->owner_plot = y->owner_plot;
  b->vector_flags &= ~VF_CONSTANT;
  return b;
}

bool same_scale(const DataVector* a, const DataVector* b) {
  if (a == b) return true;
  if (!a || !b || a->sample_count != b->sample_count || vec_kind(a) != vec_kind(b)) return false;
  if (a->sample_count == 0) return true;
  if (vec_is_complex(a))
    return std::memcmp(a->complex_data, b->complex_data, sizeof(ComplexSample) * a->sample_count) == 0;
  return std::memcmp(a->real_data, b->real_data, sizeof(double) * a->sample_count) == 0;
}

// Gives `to` a copy of `from`'s private scale and its plot.
bool take_scale_of(DataVector* to, const DataVector* from) {
  DataVector* copy = nullptr;
  if (from->private_scale && !(copy = vec_clone(from->private_scale))) return false;
  vec_free_with_scale(to->private_scale);
  to->private_scale = copy;
  to->owner_plot = from->owner_plot;
  return true;
}

// Brings two non-constant operands onto one scale; false ends the operation.
bool align_scales(DataVector** px, DataVector** py) {
  DataVector* x = *px;
  DataVector* y = *py;
  DataVector* sx = vec_scale(x);
  DataVector* sy = vec_scale(y);
  if (sx && sy && same_scale(sx, sy)) return true;
  if (!sx || !sy) {
    if (x->sample_count == y->sample_count) return true;
    DataVector* longer = x->sample_count > y->sample_count ? x : y;
    DataVector* shorter = longer == x ? y : x;
    longer->sample_count = shorter->sample_count;
    longer->dimensions[0] = shorter->sample_count;
    return take_scale_of(longer, shorter);
  }
  if (vec_is_complex(sx) || vec_is_complex(sy) || sx->sample_count < 2 || sy->sample_count < 2 ||
      !sx->real_data || !sy->real_data) {
    // Interpolation reports complex or too short scales. The one case it
    // serves is a right scale of a single point: the left operand is then
    // taken at that point and stands on the right operand's scale.
    if (!sy->real_data && !vec_is_complex(sy)) {
      fe_error("Error: length of vector or scale is too small to interpolate.\n");
      return false;
    }
    DataVector* r = linear_interpolate(sx, x, sy);
    if (!r) return false;
    r->private_scale = nullptr;  // the grid is y's scale, not r's own
    if (!take_scale_of(r, y)) {
      vec_free_with_scale(r);
      return false;
    }
    r->vector_name = copy_string(x->vector_name);
    r->next_vector = x->next_vector;
    x->next_vector = nullptr;
    vec_free_with_scale(x);
    *px = r;
    return true;
  }
  const double* ry = sy->real_data;
  double d = ry[1] > ry[0] ? 1.0 : -1.0;
  const double* rx = sx->real_data;
  double x_first = d * rx[0], y_first = d * ry[0];
  double x_last = d * rx[sx->sample_count - 1], y_last = d * ry[sy->sample_count - 1];
  bool interpolate_x = x_first < y_first || (x_first == y_first && x_last > y_last);
  DataVector*& p = interpolate_x ? *px : *py;       // interpolated operand
  DataVector* target = interpolate_x ? y : x;
  DataVector* sp = interpolate_x ? sx : sy;
  DataVector* st = interpolate_x ? sy : sx;
  double p_last = sp->real_data[sp->sample_count - 1];
  DataVector* grid = st;
  DataVector* owned_grid = nullptr;
  if (!(d * p_last >= d * st->real_data[st->sample_count - 1])) {
    int32_t k = hunt_scale_interval(st->real_data, st->sample_count, p_last);
    if (k == -1) {
      fe_error("X scales of %s and %s do not overlap\n", name_of(target), name_of(p));
      return false;
    }
    int32_t count = k + 1;
    owned_grid = vec_make(st, VF_REAL, count);
    if (!owned_grid) return false;
    std::memcpy(owned_grid->real_data, st->real_data, sizeof(double) * count);
    owned_grid->vector_name = copy_string(st->vector_name);
    DataVector* target_scale = vec_clone(owned_grid);
    if (!target_scale) {
      vec_free_with_scale(owned_grid);
      return false;
    }
    if (target->sample_count > count) target->sample_count = count;
    target->dimensions[0] = target->sample_count;
    vec_free_with_scale(target->private_scale);
    target->private_scale = target_scale;
    grid = owned_grid;
  }
  DataVector* r = linear_interpolate(sp, p, grid);
  if (!r) {
    vec_free_with_scale(owned_grid);
    return false;
  }
  r->private_scale = nullptr;  // the grid is the target's scale, not r's own
  vec_free_with_scale(owned_grid);
  if (!take_scale_of(r, target)) {
    vec_free_with_scale(r);
    return false;
  }
  r->vector_name = copy_string(p->vector_name);
  r->next_vector = p->next_vector;
  p->next_vector = nullptr;
  vec_free_with_scale(p);
  p = r;
  return true;
}

// Longest name an operator gives its result. The result at the top of an
// expression is named after the expression's text; inner names only reach
// messages, and without a bound a long sum would copy its growing name once
// per term.
constexpr std::size_t kMaxOperatorName = 2 * kMaxWordLength;

std::string operator_name(const OperatorRow* row, const char* left, const char* right) {
  std::string name;
  if (row->token == TOK_PLUS || row->token == TOK_MINUS) {
    name = std::string(left) + row->text + right;
  } else {
    auto wrap = [](const char* s) {
      return std::strpbrk(s, "+-^") ? "(" + std::string(s) + ")" : std::string(s);
    };
    name = wrap(left) + row->text + wrap(right);
    if (row->token == TOK_INDEX) name += "]";
    if (row->token == TOK_RANGE) name += "]]";
  }
  if (name.size() > kMaxOperatorName) name.resize(kMaxOperatorName);
  return name;
}

// "a, b": pairs the elements of both chains as argument lists.
DataVector* pair_arguments(DataVector* l, DataVector* r) {
  DataVector* first = nullptr;
  DataVector* last = nullptr;
  DataVector* last_right = nullptr;
  while (l) {
    DataVector* lnext = l->chain_next;
    DataVector* y = nullptr;
    if (r) {
      y = r;
      r = r->chain_next;
      y->chain_next = nullptr;
      last_right = y;
    } else if (last_right && (last_right->vector_flags & VF_CONSTANT)) {
      y = vec_duplicate_chain(last_right);
    } else {
      // Remaining left elements stay unpaired.
      append(first, last, l);
      l = lnext;
      continue;
    }
    if (y) {
      // The argument list of l continues with y's own list.
      DataVector* tail = l;
      while (tail->next_vector) tail = tail->next_vector;
      tail->next_vector = y;
      set_name(l, std::string(name_of(l)) + "," + name_of(y));
    }
    append(first, last, l);
    l = lnext;
  }
  // A constant last left element goes on for a longer right side; otherwise
  // the rest of a longer right side is unused.
  DataVector* last_left = last;
  while (r && last_left && (last_left->vector_flags & VF_CONSTANT)) {
    DataVector* y = r;
    r = r->chain_next;
    y->chain_next = nullptr;
    DataVector* l2 = vec_duplicate(last_left);
    if (!l2) {
      vec_free_with_arguments(y);
      break;
    }
    // The copy stands for the left element alone: its own arguments are y's.
    if (char* comma = l2->vector_name ? std::strchr(l2->vector_name, ',') : nullptr) *comma = '\0';
    l2->next_vector = y;
    set_name(l2, std::string(name_of(l2)) + "," + name_of(y));
    append(first, last, l2);
  }
  vec_free_list(r);
  return first;
}

}  // namespace

namespace {

// Combines the evaluated left chain (taken over) with the right operand tree.
DataVector* combine_with_right(const OperatorRow* row, DataVector* l, ParseNode* right) {
  DataVector* r = ft_evaluate(right);
  if (!r) {
    vec_free_list(l);
    return nullptr;
  }
  if (row->token == TOK_COMMA) return pair_arguments(l, r);

  bool indexing = row->token == TOK_INDEX || row->token == TOK_RANGE;
  DataVector* first = nullptr;
  DataVector* last = nullptr;
  DataVector* x = l;
  DataVector* y = r;
  bool x_used = false, y_used = false;  // x or y has taken part and is kept for the next pair
  bool failed = false;
  while (x && y) {
    std::string name = operator_name(row, name_of(x), name_of(y));
    DataVector* temporary = nullptr;
    DataVector* result = nullptr;
    bool keep_x = false, keep_y = false;
    if (indexing) {
      // No broadcasting or alignment; the routine may regroup x's chain
      // (sweep families), and one index serves the rest of a longer left side.
      result = row->routine(x, y);
      keep_y = x->chain_next && !y->chain_next;
    } else {
      bool xc = (x->vector_flags & VF_CONSTANT) != 0;
      bool yc = (y->vector_flags & VF_CONSTANT) != 0;
      DataVector* a = x;
      DataVector* b = y;
      bool ready = true;
      if (xc && !yc) {
        a = temporary = broadcast_scalar(x, y);
        keep_x = true;
        ready = temporary != nullptr;
      } else if (yc && !xc) {
        b = temporary = broadcast_scalar(y, x);
        keep_y = true;
        ready = temporary != nullptr;
      } else if (xc && yc) {
        keep_x = !x->chain_next && y->chain_next;
        keep_y = x->chain_next && !y->chain_next;
      } else {
        DataVector* xn = x->chain_next;
        DataVector* yn = y->chain_next;
        ready = align_scales(&x, &y);
        x->chain_next = xn;
        y->chain_next = yn;
        a = x;
        b = y;
      }
      if (ready) result = row->routine(a, b);
    }
    vec_free_with_arguments(temporary);
    if (!result) {
      failed = true;
      break;
    }
    if (!result->owner_plot) result->owner_plot = y->owner_plot;
    if ((x->vector_flags ^ y->vector_flags) & VF_DISPLAY_MASK) result->vector_flags &= ~VF_DISPLAY_MASK;
    set_name(result, name);
    append(first, last, result);

    DataVector* xn = x->chain_next;
    DataVector* yn = y->chain_next;
    bool advance_x = true, advance_y = true;
    if (keep_x && yn) advance_x = false;
    else if (keep_y && xn) advance_y = false;
    x_used = !advance_x;
    y_used = !advance_y;
    if (advance_x) {
      x->chain_next = nullptr;
      vec_free_with_arguments(x);
      x = xn;
    }
    if (advance_y) {
      y->chain_next = nullptr;
      vec_free_with_arguments(y);
      y = yn;
    }
  }
  if (failed) {
    vec_free_list(x);
    vec_free_list(y);
    return first;
  }
  // Elements used again and kept are done now; what remains of a longer
  // chain is reported and dropped.
  if (x && x_used) {
    DataVector* next = x->chain_next;
    x->chain_next = nullptr;
    vec_free_with_arguments(x);
    x = next;
  }
  if (y && y_used) {
    DataVector* next = y->chain_next;
    y->chain_next = nullptr;
    vec_free_with_arguments(y);
    y = next;
  }
  DataVector* rest = x ? x : y;
  if (rest) {
    fe_error("Warning: Second dimension of: %s is longer in: %s\n", name_of(rest), last ? name_of(last) : "");
    vec_free_list(rest);
  }
  return first;
}

bool is_binary_node(const ParseNode* node) {
  return node && !node->function_row && node->operator_row && node->operator_row->arity == 2 &&
         node->operator_row->token != TOK_ASSIGN;
}

}  // namespace

DataVector* apply_binary_operator(const OperatorRow* row, ParseNode* left, ParseNode* right) {
  if (row->token == TOK_ASSIGN) {
    fe_error("Error: an assignment can only stand at the top of an expression\n");
    return nullptr;
  }
  DataVector* l = ft_evaluate(left);
  if (!l) return nullptr;
  return combine_with_right(row, l, right);
}

namespace {

// Names the results at the top of an expression after its text.
void name_results(ParseNode* node, DataVector* chain) {
  if (!chain || !node->node_text) return;
  auto keeps_own = [](const DataVector* v) {
    return (v->vector_flags & VF_PATTERN) && !(v->vector_flags & VF_DISPLAY_MASK);
  };
  if (!chain->chain_next) {
    if (!keeps_own(chain)) set_name(chain, node->node_text);
    return;
  }
  bool own = keeps_own(chain);
  const char* sep = fe_analysis_separator();
  if (!own) {
    // The "all" prefix of the text names no vector of its own.
    std::string text(node->node_text);
    std::string marker = std::string("all") + sep;
    for (std::size_t i = 0; i + marker.size() <= text.size(); i++) {
      if (prefix_of_nocase(marker.c_str(), text.c_str() + i)) {
        text.erase(i, marker.size());
        char* copy = copy_string(text.c_str());
        if (copy) {
          checked_free(node->node_text);
          node->node_text = copy;
        }
        break;
      }
    }
  }
  for (DataVector* v = chain; v; v = v->chain_next) {
    std::string name = own ? name_of(v) : node->node_text;
    DataPlot* plot = v->owner_plot;
    if ((v->vector_flags & VF_FAMILY) && plot)
      name = std::string(format_number(plot->sweep_value, plot->sweep_units, 3)) + sep + name;
    if ((v->vector_flags & VF_ALL) && plot)
      name = std::string(plot->unique_name ? plot->unique_name : " ") + sep + name;
    set_name(v, name);
  }
}

}  // namespace

DataVector* ft_evaluate(ParseNode* node) {
  if (!node) return nullptr;
  if (is_binary_node(node) && is_binary_node(node->left)) {
    // A chain of left operands ("a+b+c+...", as deep as it has terms) is
    // walked in a loop from its innermost operand outward; only the right
    // operands, whose nesting the parser bounds, are evaluated by recursion.
    std::vector<ParseNode*> spine;
    ParseNode* n = node;
    for (; is_binary_node(n); n = n->left) spine.push_back(n);
    DataVector* value = ft_evaluate(n);
    for (std::size_t k = spine.size(); k-- > 0 && value;) {
      value = combine_with_right(spine[k]->operator_row, value, spine[k]->right);
      name_results(spine[k], value);
    }
    return value;
  }
  DataVector* result = nullptr;
  if (node->function_row) {
    result = apply_function(node->function_row, node->left);
  } else if (node->operator_row && node->operator_row->arity == 1) {
    result = apply_function(node->operator_row->unary_function, node->left);
  } else if (node->operator_row) {
    result = apply_binary_operator(node->operator_row, node->left, node->right);
  } else if (node->leaf_vector) {
    result = node_vector_value(node->leaf_vector);
  } else {
    fe_error("ft_evaluate: Internal Error: bad node\n");
    return nullptr;
  }
  name_results(node, result);
  return result;
}
