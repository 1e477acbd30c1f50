// Vector expressions: parsing and evaluating against a small plot of real
// and complex vectors, as the command line and graph expressions are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "frontend/evaluate.h"
#include "frontend/parser.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "fuzz/fuzz_common.h"
#include "kernel/memory.h"

namespace {

// A vector of n samples linked into the plot; complex vectors hold
// (k, -k) pairs.
DataVector* add_vector(DataPlot* plot, const char* name, int n, bool complex) {
  DataVector* v = vec_make(nullptr, complex ? VF_COMPLEX : VF_REAL, n);
  if (!v) return nullptr;
  for (int k = 0; k < n; ++k) {
    if (complex)
      v->complex_data[k] = {double(k), -double(k)};
    else
      v->real_data[k] = 1e-3 * (k + 1);
  }
  v->sample_count = n;
  v->vector_name = copy_string(name);
  v->owner_plot = plot;
  vec_new(v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ohmrix_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // long inputs only slow the search down
  std::string text(reinterpret_cast<const char*>(data), size);
  if (std::memchr(text.data(), '\0', text.size())) return 0;
  DataPlot* plot = plot_create("TRAN");
  if (!plot) return 0;
  plot->type_name = copy_string("TRAN");
  currentPlot = plot;
  plot->plot_scale = add_vector(plot, "time", 8, false);
  add_vector(plot, "out", 8, false);
  add_vector(plot, "z", 8, true);
  ParseNode* list = parse_expression_list(text.c_str());
  for (ParseNode* n = list; n; n = n->next_expression) {
    ParseNode* follower = n->next_expression;
    n->next_expression = nullptr;
    vec_free_list(ft_evaluate(n));
    n->next_expression = follower;
  }
  free_parse_tree(list);
  ohmrix_fuzz::clear_plots();
  return 0;
}
