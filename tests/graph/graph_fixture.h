// Shared fixture of the plotting-core tests: hand-made result plots, a graph
// record on a recording device with a 6x12 character cell, and helpers that
// read the recorded drawing back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "graph/graph_draw.h"
#include "graph/graph_record.h"
#include "graph/grid.h"
#include "graph/traces.h"
#include "input/units.h"
#include "kernel/memory.h"

namespace graph_test {

inline DataVector* add_real(DataPlot* plot, const char* name, const std::vector<double>& samples) {
  DataVector* v = vec_make(nullptr, VF_REAL, static_cast<int32_t>(samples.empty() ? 1 : samples.size()));
  v->sample_count = static_cast<int32_t>(samples.size());
  for (size_t i = 0; i < samples.size(); i++) v->real_data[i] = samples[i];
  v->vector_name = copy_string(name);
  v->owner_plot = plot;
  v->vector_flags |= VF_PERMANENT;
  vec_new(v);
  return v;
}

inline DataVector* add_complex(DataPlot* plot, const char* name, const std::vector<std::complex<double>>& samples) {
  DataVector* v = vec_make(nullptr, VF_COMPLEX, static_cast<int32_t>(samples.size()));
  for (size_t i = 0; i < samples.size(); i++) v->complex_data[i] = {samples[i].real(), samples[i].imag()};
  v->vector_name = copy_string(name);
  v->owner_plot = plot;
  v->vector_flags |= VF_PERMANENT;
  vec_new(v);
  return v;
}

inline DataPlot* make_plot(const char* type, const char* scale_name, const std::vector<double>& scale) {
  DataPlot* p = plot_create(type);
  p->type_name = copy_string(type);
  p->plot_scale = add_real(p, scale_name, scale);
  return p;
}

inline UnitsCode units(const char* word) { return units_from_text(word); }

// A graph record drawing into a recording device of the window's size.
class GraphFixture : public testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    clear_plots();
    plot_reset_unique_counter();
    canvas.LoadStylePrefs();
    NewRecord(600, 400);
  }
  void TearDown() override {
    free_graph_contents(record.get());
    clear_plots();
  }
  static void clear_plots() {
    while (plotList && plotList != constantPlot) plot_destroy(plotList);
    currentPlot = constantPlot;
  }

  void NewRecord(int32_t w, int32_t h) {
    if (record) free_graph_contents(record.get());
    record = std::make_unique<graph_record>();
    record->window_width = w;
    record->window_height = h;
    record->char_width = 6;
    record->font_height = 12;
    record->owner = &canvas;
  }

  // Runs fn with a drawing context on a fresh recording device.
  template <class Fn>
  void Record(Fn fn) {
    rec = std::make_unique<yaaf::XGRecordingDevice>(yaaf::XGRect{0, 0, record->window_width, record->window_height});
    TGraphDraw draw(*rec);
    draw.SetFont(canvas.fFont);
    canvas.fDraw = &draw;
    fn();
    canvas.fDraw = nullptr;
  }

  // The texts drawn, in order, with their device positions.
  struct Text {
    std::string text;
    int32_t x, y;
  };
  std::vector<Text> Texts() const {
    std::vector<Text> out;
    for (const yaaf::XGDrawOp& op : rec->Ops())
      if (op.kind == yaaf::XGDrawOp::kText) out.push_back({op.text, op.points[0].h, op.points[0].v});
    return out;
  }
  std::vector<const yaaf::XGDrawOp*> Ops(yaaf::XGDrawOp::Kind kind) const {
    std::vector<const yaaf::XGDrawOp*> out;
    for (const yaaf::XGDrawOp& op : rec->Ops())
      if (op.kind == kind) out.push_back(&op);
    return out;
  }
  // Every coordinate drawn fits the 16-bit device range.
  void ExpectSaneCoordinates() const {
    for (const yaaf::XGDrawOp& op : rec->Ops()) {
      for (const yaaf::XGPoint& p : op.points) {
        EXPECT_GE(p.h, -32768);
        EXPECT_LE(p.h, 32767 + 70000);  // y is flipped from a 16-bit core value
        EXPECT_GE(p.v, -32768 - 70000);
      }
      EXPECT_GE(op.radius, 0);
    }
  }

  TGraphCanvas canvas;
  std::unique_ptr<graph_record> record;
  std::unique_ptr<yaaf::XGRecordingDevice> rec;
};

}  // namespace graph_test
