// Inline netlists run through the run loop, with the plots each run made:
//
//   smallsig::Deck d("title\nv1 in 0 dc 1\nr1 in 0 1k\n.tf v(in) v1\n.end\n");
//   ASSERT_EQ(d.run(), 0) << d.log;
//   const DataPlot* p = d.plot("TF");
//   d.real(p, "Transfer_function")
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/vectors.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"

namespace smallsig {

class Deck {
 public:
  explicit Deck(const std::string& text) {
    start_simulator();
    before_ = plotList;
    text_ = text;
    std::FILE* f = fmemopen(text_.data(), text_.size(), "rb");
    testing::internal::CaptureStdout();
    circuit = read_deck_file(f, "inline.cir", nullptr);
    close_all_include_files();
    log = testing::internal::GetCapturedStdout();
    currentCircuit = circuit;
  }
  ~Deck() {
    // Plots made since the deck was read stand before the first older one.
    std::vector<DataPlot*> made;
    for (DataPlot* p = plotList; p && p != before_; p = p->next_plot)
      if (p != constantPlot) made.push_back(p);
    for (DataPlot* p : made) plot_destroy(p);
    if (circuit) {
      (void)destroy_circuit(circuit);
      forget_circuit(circuit);
    }
  }
  Deck(const Deck&) = delete;
  Deck& operator=(const Deck&) = delete;

  // A fresh run of the circuit's task; its code. Printed text (output
  // stream, then error stream) in `log`.
  int run() {
    if (!circuit) return -100;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_circuit(circuit, 1);
    log += testing::internal::GetCapturedStdout();
    log += testing::internal::GetCapturedStderr();
    return rc;
  }

  // The k-th plot (0 = the oldest) of this deck whose analysis is typeName.
  DataPlot* plot(const std::string& typeName, int k = 0) const {
    std::vector<DataPlot*> found;
    for (DataPlot* p = plotList; p && p != before_; p = p->next_plot)
      if (p->type_name && typeName == p->type_name) found.insert(found.begin(), p);
    return k < static_cast<int>(found.size()) ? found[k] : nullptr;
  }
  static DataVector* vector(const DataPlot* p, const std::string& name) {
    if (!p) return nullptr;
    for (DataVector* v = p->vectors; v; v = v->next_vector)
      if (v->vector_name && name == v->vector_name) return v;
    return nullptr;
  }
  // Sample i of a named vector (NaN when absent).
  static double real(const DataPlot* p, const std::string& name, int i = 0) {
    const DataVector* v = vector(p, name);
    if (!v || i >= v->sample_count) {
      ADD_FAILURE() << "no sample " << i << " of " << name;
      return NAN;
    }
    return vec_real(v, i);
  }
  static std::complex<double> cx(const DataPlot* p, const std::string& name, int i = 0) {
    const DataVector* v = vector(p, name);
    if (!v || i >= v->sample_count) {
      ADD_FAILURE() << "no sample " << i << " of " << name;
      return {NAN, NAN};
    }
    const ComplexSample s = vec_sample(v, i);
    return {s.re, s.im};
  }

  LoadedCircuit* circuit = nullptr;
  std::string log;

 private:
  std::string text_;
  DataPlot* before_ = nullptr;
};

// The samples a run left in the plots of an analysis.
inline int samplesOf(const Deck& d, const std::string& typeName) {
  int samples = 0;
  for (int k = 0;; ++k) {
    const DataPlot* p = d.plot(typeName, k);
    if (p == nullptr) return samples;
    for (const DataVector* v = p->vectors; v != nullptr; v = v->next_vector) samples += v->sample_count;
  }
}

// The names in the log's singular-matrix warnings ("check nodes X and Y"):
// both of each, or the first alone.
inline std::set<std::string> namedInWarnings(const std::string& log, bool firstOnly = false) {
  std::set<std::string> names;
  const std::string head = "check nodes ";
  for (std::size_t at = 0; (at = log.find(head, at)) != std::string::npos;) {
    at += head.size();
    const std::size_t and_ = log.find(" and ", at);
    const std::size_t end = log.find('\n', at);
    if (and_ == std::string::npos || end == std::string::npos) break;
    names.insert(log.substr(at, and_ - at));
    if (!firstOnly) names.insert(log.substr(and_ + 5, end - and_ - 5));
  }
  return names;
}

// Whether a singular-matrix warning in the log names first one of the
// "|"-separated names ("*": any name).
inline bool namesOneOf(const std::string& log, const std::string& names) {
  if (names == "*") return log.find("check nodes ") != std::string::npos;
  const std::set<std::string> named = namedInWarnings(log, true);
  for (std::size_t from = 0;;) {
    const std::size_t bar = names.find('|', from);
    if (named.count(names.substr(from, bar - from))) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

}  // namespace smallsig
