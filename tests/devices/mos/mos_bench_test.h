// Helpers shared by the MOSFET tests: a transistor whose drain, gate and
// bulk are held by voltage sources (source at ground) and its bias in the
// device's own frame, central differences, the inverter, ring-oscillator
// and gate-charging circuits with their measurements, the bypass check,
// and the parameter-table checks every level runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "devices/general/cap/capdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "devices/mos/common/mosdefs.h"
#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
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

// A forced bias seen by an n-channel frame: the voltages in n-channel sense
// (the p-channel device sees them negated), the orientation (1 forward, -1
// with drain and source exchanged), the voltages of the device's own frame
// (vdx >= 0) and the current of the bulk-drain junction (saturation current
// `is`, linearised below 0 V, gmin across it).
struct Frame {
  double vgs, vds, vbs, vbd;
  int mode;
  double vgx, vdx, vbx;
  double ibd;
};

inline Frame frameOf(double vgs, double vds, double vbs, int polarity, double is = 1e-14,
                     double vt = kRoom * kKoverQ, double gmin = 0.0) {
  Frame f{};
  f.vgs = polarity * vgs;
  f.vds = polarity * vds;
  f.vbs = polarity * vbs;
  f.vbd = f.vbs - f.vds;
  f.mode = f.vds >= 0 ? 1 : -1;
  f.vgx = f.mode > 0 ? f.vgs : f.vgs - f.vds;
  f.vbx = f.mode > 0 ? f.vbs : f.vbd;
  f.vdx = f.mode * f.vds;
  f.ibd = f.vbd <= 0 ? (is / vt + gmin) * f.vbd : is * (std::exp(f.vbd / vt) - 1) + gmin * f.vbd;
  return f;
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

// The first plot of a bench that has the named column, null when none has.
inline const lin::Plot* plotWith(const lin::Bench& b, const std::string& column) {
  for (const lin::Plot& p : b.plots) {
    if (p.column(column) >= 0) return &p;
  }
  return nullptr;
}

// One column of the first plot that holds it, after running the deck's
// text (empty when the deck does not run or has no such column). One deck
// at a time: a deck owns the device list and the front end while it lives.
inline std::vector<double> runColumn(const std::string& text, const std::string& column) {
  Deck deck(text);
  std::vector<double> values;
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return values;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, column);
  if (p == nullptr) return values;
  for (const auto& row : p->real) values.push_back(row[p->column(column)]);
  return values;
}

// A current mirror's operating point: m1 (diode connected) takes 20 uA;
// m2 sees m1's gate and drain voltage through the controlled source e1; m3
// (sized as m1) has its drain at vd3 through v3. reference and m2 are the
// instances' parameter texts; the cards define the model "nch".
struct Mirror {
  double vd1 = 0, i2 = 0, i3 = 0;
};
inline Mirror runMirror(const std::string& reference, const std::string& m2, double vd3, const std::string& cards) {
  Deck deck("mirror\niref 0 d1 20u\nm1 d1 d1 0 0 nch " + reference + "\ne1 d2 0 d1 0 1\nm2 d2 d1 0 0 nch " + m2 +
            "\nv3 d3 0 " + std::to_string(vd3) + "\nm3 d3 d1 0 0 nch " + reference + "\n" + cards +
            ".options reltol=1e-7 abstol=1e-15\n.op\n.end\n");
  Mirror m;
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return m;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "d1");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return m;
  const auto& row = p->real.front();
  m.vd1 = row[p->column("d1")];
  m.i2 = -row[p->column("e1#branch")];
  m.i3 = -row[p->column("v3#branch")];
  return m;
}

// A common-source stage on a bench: the supply "vdd" at 5 V feeds node
// "out" through 10 kOhm; transistor "m1" of model "mmod" (source and bulk
// grounded) sinks it, its gate "g" held at vg volts by source "vin" with an
// AC magnitude of 1.
struct CommonSource {
  CommonSource(lin::Bench& b, const char* device, double vg) {
    vdd = b.node("vdd");
    g = b.node("g");
    out = b.node("out");
    EXPECT_EQ(b.set(b.add("Vsource", "vdd", {vdd, 0}), VSRC_DC, 5.0), OK);
    InstanceRecord* vin = b.add("Vsource", "vin", {g, 0});
    EXPECT_EQ(b.set(vin, VSRC_DC, vg), OK);
    EXPECT_EQ(b.set(vin, VSRC_AC_MAG, 1.0), OK);
    EXPECT_EQ(b.set(b.add("Resistor", "rl", {vdd, out}), 1, 10e3), OK);
    m = b.add(device, "m1", {out, g, 0, 0}, "mmod");
    model = b.model(device, "mmod");
  }
  int vdd = 0, g = 0, out = 0;
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
};

// The AC output of that stage at its first frequency against -gm / (1/R +
// gds), gm and gds the slopes of the drain current law `current(vgs, vds)`
// at the operating point the load sets (solved by bisection), which
// *vout receives.
inline void expectCommonSourceGain(const lin::Plot& p, double vg, const std::function<double(double, double)>& current,
                                   double* vout) {
  const int col = p.column("out");
  ASSERT_GE(col, 0);
  const double v = junction_test::bisect([&](double x) { return (5.0 - x) / 10e3 - current(vg, x); }, 0, 5);
  *vout = v;
  const double gm = slope([&](double x) { return current(x, v); }, vg);
  const double gds = slope([&](double x) { return current(vg, x); }, v);
  const double gain = -gm / (1 / 10e3 + gds);
  EXPECT_NEAR(p.complex.front()[col].real(), gain, 1e-5 * std::fabs(gain));
  EXPECT_NEAR(p.complex.front()[col].imag(), 0.0, 1e-3 * std::fabs(gain));
}

// The netlist of a CMOS inverter: a 5 V supply, the input source at vin
// volts, an n-channel device of model "nch" 4 um and a p-channel one of
// model "pch" 12 um wide (both 1 um long, bulks at their sources), then the
// model cards and analysis lines given.
inline std::string inverterDeck(const std::string& title, const std::string& vin, const std::string& cards) {
  return title + "\nvdd vdd 0 5\nvin in 0 " + vin +
         "\nmn out in 0 0 nch w=4u l=1u\nmp out in vdd vdd pch w=12u l=1u\n" + cards + ".end\n";
}

// An inverter's transfer curve in column `col` of a DC sweep of its input
// from 0 to the supply: the output starts and ends within `railTol` of the
// rails and never rises as the input does (by more than `riseTol`). The
// answer is the input where the output falls through half the supply,
// interpolated between samples (-1 where it never does).
inline double switchingPoint(const lin::Plot& p, int col, double supply, double railTol, double riseTol) {
  EXPECT_NEAR(p.real.front()[col], supply, railTol);
  EXPECT_NEAR(p.real.back()[col], 0.0, railTol);
  for (std::size_t i = 1; i < p.real.size(); ++i) EXPECT_LE(p.real[i][col], p.real[i - 1][col] + riseTol) << i;
  double crossing = -1;
  for (std::size_t i = 1; i < p.real.size(); ++i) {
    const double a = p.real[i - 1][col] - supply / 2, c = p.real[i][col] - supply / 2;
    if (a > 0 && c <= 0) crossing = p.scale[i - 1] + (p.scale[i] - p.scale[i - 1]) * a / (a - c);
  }
  return crossing;
}

// That inverter with the device's model cards swept from 0 to 5 V in 10 mV
// steps: more than 400 points, the rails within the default tolerances
// (5 mV), the output never rising by more than riseTol; *crossing is the
// switching point.
inline void sweepInverterDeck(const char* device, const std::string& models, double riseTol, double* crossing) {
  Deck deck(inverterDeck(std::string(device) + " inverter", "0", models + ".dc vin 0 5 0.01\n"));
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_NE(deck.circuit->engine_circuit, nullptr);
  ASSERT_NE(deck.circuit->engine_circuit->models[CKTdeviceIndex(device)], nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "out");
  ASSERT_NE(p, nullptr);
  ASSERT_GT(p->real.size(), 400u);
  *crossing = switchingPoint(*p, p->column("out"), 5.0, 5e-3, riseTol);
}

// The inverter of sweepInverterDeck, both bulks at their sources (one
// threshold vt for both devices), switches where the two saturated currents
// are equal: sqrt(bn) (vin - vt) = sqrt(bp) (5 - vin - vt), bn and bp the
// gains of the n- and p-channel devices.
inline void expectInverterSwitchesWhereCurrentsMeet(const char* device, const std::string& models, double riseTol,
                                                    double vt, double bn, double bp) {
  double crossing = -1;
  ASSERT_NO_FATAL_FAILURE(sweepInverterDeck(device, models, riseTol, &crossing));
  const double sn = std::sqrt(bn), sp = std::sqrt(bp);
  EXPECT_NEAR(crossing, (sn * vt + sp * (5 - vt)) / (sn + sp), 0.02);
}

// Five CMOS inverters of one level in a ring on the bench: the supply "vdd"
// at `supply` volts; stage i drives node n<i+1 mod 5> from node n<i> with an
// n-channel device of model "nch" and a p-channel one of model "pch" (the
// caller's models; "pch" is made p-channel here), of widths wn and wp and
// length 1 um set through the level's wId and lId; 50 fF load each output,
// the last one charged to the supply at the start, which kicks the ring out
// of its balanced point.
inline void buildRing(lin::Bench& b, const Level& level, int wId, int lId, double wn, double wp,
                      double supply = 5.0) {
  constexpr int kStages = 5;
  const int vdd = b.node("vdd");
  ASSERT_EQ(b.set(b.add("Vsource", "vdd", {vdd, 0}), VSRC_DC, supply), OK);
  ASSERT_EQ(setType(b, b.model(level.device, "pch"), level, -1), OK);
  std::vector<int> nodes;
  for (int i = 0; i < kStages; ++i) nodes.push_back(b.node("n" + std::to_string(i)));
  for (int i = 0; i < kStages; ++i) {
    const int in = nodes[i];
    const int out = nodes[(i + 1) % kStages];
    const std::string k = std::to_string(i);
    InstanceRecord* mn = b.add(level.device, "mn" + k, {out, in, 0, 0}, "nch");
    InstanceRecord* mp = b.add(level.device, "mp" + k, {out, in, vdd, vdd}, "pch");
    ASSERT_EQ(b.set(mn, wId, wn), OK);
    ASSERT_EQ(b.set(mn, lId, 1e-6), OK);
    ASSERT_EQ(b.set(mp, wId, wp), OK);
    ASSERT_EQ(b.set(mp, lId, 1e-6), OK);
    InstanceRecord* c = b.add("Capacitor", "c" + k, {out, 0});
    ASSERT_EQ(b.set(c, CAP_CAP, 50e-15), OK);
    if (i == kStages - 1) {
      ASSERT_EQ(b.set(c, CAP_IC, supply), OK);
    }
  }
}

// A ring's node n0 in the plot oscillates with a period between half the
// estimate and `upper` times it, swinging to within `railTol` of both rails.
inline void expectRingOscillates(const lin::Plot& p, double supply, double estimate, double upper, double railTol) {
  const int col = p.column("n0");
  ASSERT_GE(col, 0);
  const RingSwing ring = ringSwing(p, col, supply / 2);
  ASSERT_GE(ring.crossings, 4u);
  EXPECT_GT(ring.period, 0.5 * estimate);
  EXPECT_LT(ring.period, upper * estimate);
  EXPECT_LT(ring.lo, railTol);
  EXPECT_GT(ring.hi, supply - railTol);
}

// A ring built by buildRing run from its initial conditions for twelve
// estimated periods, in steps of a fiftieth of the estimate, oscillates rail
// to rail (within 0.1 V of a 5 V supply).
inline void expectBuiltRingOscillates(lin::Bench& b, double estimate, double upper) {
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(estimate / 50, 12 * estimate, true), OK);
  ASSERT_EQ(b.plots.size(), 1u);
  expectRingOscillates(b.plots[0], 5.0, estimate, upper, 0.1);
}

// A gate driven through 10 kOhm by a pulse from v0 down by 5 V (delay half
// the time constant, ramp a fifth of it), drain, source and bulk grounded:
// in accumulation the gate's capacitance is the constant c, so the gate
// node follows the RC response of tau = 10 kOhm c to within 0.2 % of the
// swing and ends within 0.1 V of v0 - 5. The device's model takes the
// given values; its size is w by l through the level's wId and lId.
inline void expectGateChargesAsRc(const char* device, std::initializer_list<std::pair<int, double>> model, int wId,
                                  int lId, double w, double l, double c, double v0 = 0.0) {
  const double tau = 10e3 * c;
  const double td = 0.5 * tau, tr = 0.2 * tau;
  lin::Bench b;
  const int in = b.node("in");
  const int g = b.node("g");
  InstanceRecord* v = b.add("Vsource", "vin", {in, 0});
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {v0, v0 - 5.0, td, tr, tr, 1.0, 2.0}), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rg", {in, g}), 1, 10e3), OK);
  InstanceRecord* m = b.add(device, "m1", {0, g, 0, 0}, "mmod");
  ModelRecord* mod = b.model(device, "mmod");
  for (const auto& [id, value] : model) ASSERT_EQ(b.setModel(mod, id, value), OK) << id;
  ASSERT_EQ(b.set(m, wId, w), OK);
  ASSERT_EQ(b.set(m, lId, l), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(tau / 20, 6 * tau, false, tau / 20), OK);
  const lin::Plot& p = b.plots[0];
  const int col = p.column("g");
  ASSERT_GE(col, 0);
  // The exact response of the RC to the ramp, then to the held level.
  const auto exact = [&](double t) { return v0 - 5.0 * rampRcResponse(t, td, tr, tau); };
  EXPECT_LT(worstDeviation(p, col, exact), 2e-3 * 5.0);
  EXPECT_LT(p.real.back()[col], v0 - 4.9);
}

// At a converged operating point a bypassed load stamps what an evaluating
// load stamps (matrix and right-hand side).
inline void expectBypassStampsTheEvaluation(Forced& f) {
  const int n = f.b.circuit()->nextEquation;
  std::vector<double> evaluated, bypassed;
  for (const int bypass : {0, 1}) {
    f.b.circuit()->bypass = bypass;
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FLOAT), OK);
    std::vector<double>& out = bypass ? bypassed : evaluated;
    for (int row = 1; row < n; ++row) {
      for (int col = 1; col < n; ++col) out.push_back(f.b.at(row, col));
      out.push_back(f.b.rhs(row));
    }
  }
  ASSERT_EQ(evaluated.size(), bypassed.size());
  for (std::size_t i = 0; i < evaluated.size(); ++i) {
    EXPECT_NEAR(bypassed[i], evaluated[i], 1e-9 * std::fabs(evaluated[i]) + 1e-18) << i;
  }
}

// A model value the set-up refuses, with its message.
struct Refusal {
  int id;
  double value;
  const char* message;
};

// Each value given to the model of a 2 um long transistor makes the
// preparation fail with ERR_BAD_PARAM and say why.
inline void expectPrepareRefuses(const Level& level, std::initializer_list<Refusal> cases) {
  for (const Refusal& k : cases) {
    Forced f(level, 2.0, 3.0, 0.0, 1);
    ASSERT_EQ(f.b.set(f.m, MOS_L, 2e-6), OK);
    ASSERT_EQ(f.b.setModel(f.model, k.id, k.value), OK);
    EXPECT_EQ(f.b.prepare(), ERR_BAD_PARAM);
    EXPECT_TRUE(f.b.saw(k.message)) << k.message;
  }
}

}  // namespace mos_test
