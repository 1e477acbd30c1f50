// Shared fixture of the front-end tests: hand-made plots and vectors, a clean
// plot list and preferences for each test, and captured message lines.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/evaluate.h"
#include "frontend/parser.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/userfunc.h"
#include "frontend/vectors.h"
#include "kernel/memory.h"

namespace fe_test {

// A real vector with the samples, named, linked into the plot (front).
inline DataVector* add_real(DataPlot* plot, const char* name, std::vector<double> samples) {
  DataVector* v = vec_make(nullptr, VF_REAL, static_cast<int32_t>(samples.size() ? samples.size() : 1));
  v->sample_count = static_cast<int32_t>(samples.size());
  for (std::size_t i = 0; i < samples.size(); i++) v->real_data[i] = samples[i];
  v->vector_name = copy_string(name);
  v->owner_plot = plot;
  vec_new(v);
  return v;
}

inline DataVector* add_complex(DataPlot* plot, const char* name, std::vector<std::complex<double>> samples) {
  DataVector* v = vec_make(nullptr, VF_COMPLEX, static_cast<int32_t>(samples.size()));
  for (std::size_t i = 0; i < samples.size(); i++) v->complex_data[i] = {samples[i].real(), samples[i].imag()};
  v->vector_name = copy_string(name);
  v->owner_plot = plot;
  vec_new(v);
  return v;
}

// A plot of the type with a scale vector (linked first) of the samples.
inline DataPlot* make_plot(const char* type, const char* scale_name, std::vector<double> scale) {
  DataPlot* p = plot_create(type);
  p->type_name = copy_string(type);
  p->plot_scale = add_real(p, scale_name, scale);
  return p;
}

inline std::vector<double> ramp(int n, double step = 1.0, double start = 0.0) {
  std::vector<double> out;
  for (int i = 0; i < n; i++) out.push_back(start + step * i);
  return out;
}

inline std::vector<double> samples_of(const DataVector* v) {
  std::vector<double> out;
  for (int32_t i = 0; i < v->sample_count; i++) out.push_back(vec_real(v, i));
  return out;
}

inline int chain_length(const DataVector* v) {
  int n = 0;
  for (; v; v = v->chain_next) n++;
  return n;
}

// Evaluation result of a text's expressions: every tree's chain.
struct Evaluated {
  std::vector<DataVector*> chains;
  std::string err;
  std::string out;
  ~Evaluated() {
    for (DataVector* c : chains) vec_free_list(c);
  }
  DataVector* operator[](std::size_t i) const { return i < chains.size() ? chains[i] : nullptr; }
};

// Parses and evaluates the text, capturing both streams.
inline void evaluate_text(const char* text, Evaluated& e) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ParseNode* list = parse_expression_list(text);
  for (ParseNode* n = list; n; n = n->next_expression) e.chains.push_back(ft_evaluate(n));
  free_parse_tree(list);
  e.out = testing::internal::GetCapturedStdout();
  e.err = testing::internal::GetCapturedStderr();
}

class FrontEnd : public testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    clear_plots();
    plot_reset_unique_counter();
    remove_user_functions();
  }
  void TearDown() override {
    clear_plots();
    remove_user_functions();
    set_allocation_failure_countdown(-1);
  }
  static void clear_plots() {
    while (plotList && plotList != constantPlot) plot_destroy(plotList);
    currentPlot = constantPlot;
  }
};

}  // namespace fe_test
