// Helpers shared by the MOSFET tests: a transistor whose drain, gate and
// bulk are held by voltage sources (source at ground), central differences,
// the common-source, inverter and ring-oscillator circuits, and the
// parameter-table checks every level runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "devices/general/vsrc/vsrcdefs.h"
#include "devices/mos/common/mosdefs.h"
#include "input/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "input/startup.h"
#include "kernel/dcop.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/taskrun.h"
#include "tests/devices/general/junction_bench_test.h"
#include "tests/devices/general/linear_bench_test.h"

namespace mos_test {

inline constexpr double kKoverQ = 8.617086918058125e-05;
inline constexpr double kRoom = 300.15;

// The channel type flags of a level (model parameter ids of "nmos", "pmos").
struct Level {
  const char* device;
  int nmosId;
  int pmosId;
};

// Central difference of f at x.
inline double slope(const std::function<double(double)>& f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2 * h);
}

// A transistor with drain, gate and bulk voltages forced, source grounded.
struct Forced {
  Forced(const Level& level, double vgs, double vds, double vbs, int polarity) : level(level) {
    d = b.node("d");
    g = b.node("g");
    bulk = b.node("b");
    vd = b.add("Vsource", "vd", {d, 0});
    vg = b.add("Vsource", "vg", {g, 0});
    vb = b.add("Vsource", "vb", {bulk, 0});
    m = b.add(level.device, "m1", {d, g, 0, bulk}, "mmod");
    model = b.model(level.device, "mmod");
    EXPECT_EQ(b.set(vd, VSRC_DC, vds), OK);
    EXPECT_EQ(b.set(vg, VSRC_DC, vgs), OK);
    EXPECT_EQ(b.set(vb, VSRC_DC, vbs), OK);
    ParamValue pv;
    pv.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, polarity > 0 ? level.nmosId : level.pmosId, &pv), OK);
  }
  // Prepares the circuit and solves its operating point with tight tolerances.
  int solve() {
    if (const int rc = b.prepare()) return rc;
    junction_test::tighten(b);
    return junction_test::operatingPoint(b);
  }
  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(m, id, &out), OK) << id;
    return out;
  }
  Level level;
  lin::Bench b;
  int d = 0, g = 0, bulk = 0;
  InstanceRecord* vd = nullptr;
  InstanceRecord* vg = nullptr;
  InstanceRecord* vb = nullptr;
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
};

// Sets the channel type of a model through its flag parameter.
inline int setType(lin::Bench& b, ModelRecord* model, const Level& level, int polarity) {
  ParamValue pv;
  pv.iValue = 1;
  return CKTsetModelParam(b.circuit(), model, polarity > 0 ? level.nmosId : level.pmosId, &pv);
}

// Every readable instance and model parameter of a level's tables answers
// once the circuit has an operating point (currents outside an AC analysis).
inline void expectEveryAskAnswers(lin::Bench& b, InstanceRecord* instance, ModelRecord* model) {
  const DeviceDescriptor* d = DEVices[model->deviceIndex];
  b.circuit()->analysisKind = KIND_OP;
  for (int i = 0; i < d->instanceParamCount; ++i) {
    const ParameterDescriptor& p = d->instanceParams[i];
    if (!(p.type & PARAM_ASK)) continue;
    ParamValue pv;
    EXPECT_EQ(CKTaskInst(b.circuit(), instance, p.id, &pv, nullptr), OK) << p.keyword;
    if (pv.v.rVec != nullptr) checked_free(pv.v.rVec);
  }
  for (int i = 0; i < d->modelParamCount; ++i) {
    const ParameterDescriptor& p = d->modelParams[i];
    if (!(p.type & PARAM_ASK)) continue;
    ParamValue pv;
    EXPECT_EQ(CKTaskModel(b.circuit(), model, p.id, &pv), OK) << p.keyword;
  }
}

// The id of a keyword in a parameter table, -1 when absent.
inline int idOf(const ParameterDescriptor* table, int count, const std::string& keyword) {
  for (int i = 0; i < count; ++i) {
    if (keyword == table[i].keyword) return table[i].id;
  }
  return -1;
}

// The voltage of an RC low-pass (time constant tau) whose input ramps by one
// from td over tr: 0 before td, the ramp's lagging response during it, and
// the exponential approach to 1 after it.
inline double rampRcResponse(double t, double td, double tr, double tau) {
  const double u = t - td;
  if (u <= 0) return 0.0;
  if (u <= tr) return (u - tau * (1 - std::exp(-u / tau))) / tr;
  return 1 - (tau / tr) * std::exp(-(u - tr) / tau) * (1 - std::exp(-tr / tau));
}

// The largest distance of a plotted column from f(scale) over the plot.
inline double worstDeviation(const lin::Plot& p, int col, const std::function<double(double)>& f) {
  double worst = 0.0;
  for (std::size_t i = 0; i < p.real.size(); ++i) worst = std::max(worst, std::fabs(p.real[i][col] - f(p.scale[i])));
  return worst;
}

// A ring oscillator's node over a run: its rising crossings of mid
// (interpolated between samples), the period from the last three of them
// (0 with fewer than three), and its lowest and highest value over the
// second half of the run.
struct RingSwing {
  std::size_t crossings = 0;
  double period = 0.0;
  double lo = 0.0;
  double hi = 0.0;
};

inline RingSwing ringSwing(const lin::Plot& p, int col, double mid) {
  std::vector<double> rising;
  for (std::size_t i = 1; i < p.real.size(); ++i) {
    const double a = p.real[i - 1][col] - mid, c = p.real[i][col] - mid;
    if (a < 0 && c >= 0) rising.push_back(p.scale[i - 1] + (p.scale[i] - p.scale[i - 1]) * -a / (c - a));
  }
  RingSwing r;
  r.crossings = rising.size();
  if (rising.size() >= 3) r.period = (rising.back() - rising[rising.size() - 3]) / 2;
  r.lo = std::numeric_limits<double>::infinity();
  r.hi = -r.lo;
  for (std::size_t i = p.real.size() / 2; i < p.real.size(); ++i) {
    r.lo = std::min(r.lo, p.real[i][col]);
    r.hi = std::max(r.hi, p.real[i][col]);
  }
  return r;
}

// A circuit read from a netlist text (through a file, as the program reads
// one), with the device list and a front end that records plots; the
// circuit is destroyed with the deck.
struct Deck {
  explicit Deck(const std::string& text) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ohmrix-mos-" + std::to_string(::getpid()) + ".cir");
    std::ofstream(path) << text;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f != nullptr) circuit = read_deck_file(f, path.c_str(), nullptr);
    close_all_include_files();
    std::filesystem::remove(path);
  }
  ~Deck() {
    if (circuit != nullptr) {
      (void)destroy_circuit(circuit);
      forget_circuit(circuit);
    }
  }
  int run() { return CKTrunTask(circuit->engine_circuit, 1, circuit->default_task); }
  lin::Bench b;  // the device list and a front end that records plots
  LoadedCircuit* circuit = nullptr;
};

}  // namespace mos_test
