// BSIM4 charges in whole circuits: transients of an inverter discharging a
// load and of a ring oscillator in each charge model and network mode, run
// from their initial conditions, and a common-source stage's AC response.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/errors.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

// An n- and a p-channel model, mirror images, with extra model cards.
std::string models(const std::string& extra) {
  return ".model nch nmos level=54 vth0=0.4 u0=0.03 " + extra + "\n" +  //
         ".model pch pmos level=54 vth0=-0.4 u0=0.03 " + extra + "\n";
}

struct Mode {
  const char* name;
  std::string model;     // model cards
  std::string instance;  // instance parameters
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> table = {
      {"capmod 0", "capmod=0", ""},
      {"capmod 1", "capmod=1", ""},
      {"capmod 2", "capmod=2", ""},
      {"trnqsmod", "", "trnqsmod=1"},
      {"rgatemod 3", "rshg=5", "rgatemod=3"},
      {"rbodymod", "", "rbodymod=1"},
  };
  return table;
}

// The first plot holding `column`, its values and times.
struct Wave {
  std::vector<double> t, v;
};
Wave wave(mos_test::Deck& deck, const std::string& column) {
  Wave w;
  const lin::Plot* p = mos_test::plotWith(deck.b, column);
  if (p == nullptr) return w;
  const int c = p->column(column);
  for (std::size_t i = 0; i < p->real.size(); ++i) w.t.push_back(p->scale[i]), w.v.push_back(p->real[i][c]);
  return w;
}

// The time a falling wave first reaches `level`, interpolated.
double fallsTo(const Wave& w, double level) {
  for (std::size_t i = 1; i < w.t.size(); ++i) {
    if (w.v[i - 1] > level && w.v[i] <= level) {
      return w.t[i - 1] + (w.t[i] - w.t[i - 1]) * (w.v[i - 1] - level) / (w.v[i - 1] - w.v[i]);
    }
  }
  return NAN;
}

TEST(Bsim4Transient, InverterDischargesItsLoadWithItsDcCurrent) {
  // A 1 pF load, far above the devices' own capacitances, held at the supply
  // until the input steps up: the output then falls as the inverter's DC
  // current at that output voltage discharges the load, so the time from
  // 90 % to 10 % of the supply is the integral of C / I(v) over the output
  // voltage, with I(v) from a DC sweep of the same inverter.
  const std::string inverter =
      "vdd vdd 0 1.2\nmn out in 0 0 nch w=2u l=0.2u {i}\nmp out in vdd vdd pch w=4u l=0.2u {i}\n";
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    std::string cells = inverter;
    for (std::size_t at; (at = cells.find("{i}")) != std::string::npos;) cells.replace(at, 3, mode.instance);
    BSIMcapture quiet;
    mos_test::Deck dc("BSIM4 inverter current\n" + cells + "vin in 0 1.2\nvout out 0 0\n" + models(mode.model) +
                      ".dc vout 0.1 1.1 0.005\n.end\n");
    ASSERT_NE(dc.circuit, nullptr);
    ASSERT_EQ(dc.run(), OK);
    const lin::Plot* p = mos_test::plotWith(dc.b, "vout#branch");
    ASSERT_NE(p, nullptr);
    // The inverter's pull-down current leaves the source at its + terminal.
    double expected = 0.0;
    const int col = p->column("vout#branch");
    for (std::size_t i = 1; i < p->real.size(); ++i) {
      const double v0 = p->scale[i - 1], v1 = p->scale[i];
      if (v1 <= 0.12 || v0 >= 1.08) continue;
      const double lo = std::max(v0, 0.12), hi = std::min(v1, 1.08);
      const double i0 = -p->real[i - 1][col], i1 = -p->real[i][col];
      expected += 1e-12 * (hi - lo) * 0.5 * (1.0 / i0 + 1.0 / i1);
    }
    ASSERT_GT(expected, 0.0);

    mos_test::Deck tran("BSIM4 inverter step\n" + cells + "vin in 0 pulse(0 1.2 10p 1p 1p 10n 20n)\n" +
                        "cl out 0 1p ic=1.2\n" + models(mode.model) + ".tran 5p 6n uic\n.end\n");
    ASSERT_NE(tran.circuit, nullptr);
    ASSERT_EQ(tran.run(), OK);
    const Wave out = wave(tran, "out");
    ASSERT_FALSE(out.t.empty());
    const double t90 = fallsTo(out, 1.08), t10 = fallsTo(out, 0.12);
    EXPECT_NEAR(t10 - t90, expected, 0.03 * expected);
    EXPECT_LT(out.v.back(), 0.03);
  }
}

// A five-stage ring of inverters on a 1.2 V supply, 2 fF on each stage, the
// last one charged to the supply at the start.
std::string ring(const Mode& mode, const std::string& tran) {
  std::string t = "BSIM4 ring\nvdd vdd 0 1.2\n";
  for (int i = 0; i < 5; ++i) {
    const std::string k = std::to_string(i), a = "n" + k, b = "n" + std::to_string((i + 1) % 5);
    t += "mn" + k + " " + b + " " + a + " 0 0 nch w=1u l=0.1u " + mode.instance + "\n";
    t += "mp" + k + " " + b + " " + a + " vdd vdd pch w=2u l=0.1u " + mode.instance + "\n";
    t += "c" + k + " " + b + " 0 2f" + (i == 4 ? " ic=1.2" : "") + "\n";
  }
  return t + models(mode.model) + tran + "\n.end\n";
}

mos_test::RingSwing runRing(const Mode& mode, const std::string& tran) {
  BSIMcapture quiet;
  mos_test::Deck deck(ring(mode, tran));
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return {};
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "n0");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  return mos_test::ringSwing(*p, p->column("n0"), 0.6);
}

TEST(Bsim4Transient, RingOscillatesRailToRailInEveryMode) {
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    const mos_test::RingSwing r = runRing(mode, ".tran 2p 2.5n uic");
    EXPECT_GE(r.crossings, 4u);
    EXPECT_LT(r.lo, 0.05);
    EXPECT_GT(r.hi, 1.15);
    EXPECT_GT(r.period, 500e-12);
    EXPECT_LT(r.period, 700e-12);
  }
}

TEST(Bsim4Transient, RingPeriodIsStableToARefinedStep) {
  // The period from the last crossings of a 2.5 ns run, past the start-up,
  // with steps of at most 2 ps and of at most 0.5 ps.
  const Mode& mode = modes()[2];
  const mos_test::RingSwing coarse = runRing(mode, ".tran 2p 2.5n 0 2p uic");
  const mos_test::RingSwing fine = runRing(mode, ".tran 0.5p 2.5n 0 0.5p uic");
  ASSERT_GE(coarse.crossings, 4u);
  ASSERT_GE(fine.crossings, 4u);
  EXPECT_NEAR(coarse.period, fine.period, 0.002 * fine.period);
}

// A common-source stage: supply 1.2 V, 10 kOhm load to node out, the
// device's gate at node in, driven by `input` (cards), the device with these
// instance parameters and model cards, and the analysis card.
std::string stage(const std::string& input, const std::string& inst, const std::string& cards,
                  const std::string& analysis) {
  return "BSIM4 common source\nvdd vdd 0 1.2\nrl vdd out 10k\n" + input + "m1 out in 0 0 nch w=2u l=0.2u " + inst +
         "\n" + models(cards) + analysis + "\n.end\n";
}

TEST(Bsim4SmallSignal, CommonSourceGainIsItsTransconductanceOverItsLoadInBothNqsForms) {
  // A common-source stage with a 10 kOhm load: at low frequency the gain is
  // gm / (gds + 1 / R) of the operating point, inverting; the drain's
  // capacitances roll it off, until the gate-drain capacitance feeds the
  // input through; the relaxation-time form of the channel changes the
  // response at the highest frequencies.
  std::vector<double> high;
  for (const char* nqs : {"acnqsmod=0", "acnqsmod=1"}) {
    SCOPED_TRACE(nqs);
    BSIMcapture quiet;
    mos_test::Deck deck(stage("vin in 0 0.6 ac 1\n", nqs, "", ".ac dec 5 1k 1t"));
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    const lin::Plot* p = mos_test::plotWith(deck.b, "out");
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(p->complex.empty());
    const auto* model = deck.circuit->engine_circuit->models[21];
    ASSERT_NE(model, nullptr);
    const auto* h = static_cast<const BSIM4instance*>(model->instances);
    const double gain = h->gm / (h->gds + 1.0 / 10e3);
    const int col = p->column("out");
    EXPECT_NEAR(std::abs(p->complex.front()[col]), gain, 1e-4 * gain);
    EXPECT_NEAR(std::arg(p->complex.front()[col]), M_PI, 1e-4);
    high.push_back(std::abs(p->complex.back()[col]));
    double lowest = gain;
    for (const auto& row : p->complex) lowest = std::min(lowest, std::abs(row[col]));
    EXPECT_LT(lowest, 0.7 * gain);
    EXPECT_LT(std::fabs(std::arg(p->complex.back()[col])), M_PI / 4);  // fed through, no longer inverted
  }
  EXPECT_GT(std::fabs(high[1] - high[0]), 0.01 * high[0]);
}

TEST(Bsim4SmallSignal, PolesAndZerosOfAStageWithAChargeNodeAreThoseWithout) {
  // The charge node of the transient NQS form takes no part in a
  // quasi-static pole-zero analysis: the stage has the same poles and zeros
  // with and without it (and its unused row does not make the matrix
  // singular).
  std::vector<std::vector<std::complex<double>>> results;
  for (const char* nqs : {"trnqsmod=0", "trnqsmod=1"}) {
    SCOPED_TRACE(nqs);
    BSIMcapture quiet;
    mos_test::Deck deck(stage("vin vi 0 0.6\nrin vi in 1k\n", nqs, "", ".pz in 0 out 0 vol pz"));
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    std::vector<std::complex<double>> all;
    for (const lin::Plot& p : deck.b.plots) {
      for (const auto& row : p.complex) all.insert(all.end(), row.begin(), row.end());
    }
    ASSERT_FALSE(all.empty());
    results.push_back(all);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_NEAR(std::abs(results[0][i] - results[1][i]), 0.0, 1e-9 * std::abs(results[0][i]) + 1e-6) << i;
  }
}

TEST(Bsim4Noise, NoiseAnalysisNamesEverySourceInEachModel) {
  for (const char* cards : {"tnoimod=0 fnoimod=0 kf=1e-26", "tnoimod=0 fnoimod=1", "tnoimod=1 fnoimod=0 kf=1e-26",
                            "tnoimod=1 fnoimod=1"}) {
    SCOPED_TRACE(cards);
    BSIMcapture quiet;
    mos_test::Deck deck(stage("vin in 0 0.6 ac 1\n", "", cards, ".noise v(out) vin dec 2 1k 1meg 1"));
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    for (const char* name : {"onoise.m1.id", "onoise.m1.1overf", "onoise.m1.rbdb", "onoise.m1"}) {
      EXPECT_NE(mos_test::plotWith(deck.b, name), nullptr) << name;
    }
    const lin::Plot* p = mos_test::plotWith(deck.b, "onoise.m1.id");
    if (p == nullptr) continue;
    // The channel's thermal noise is white; the flicker noise falls with frequency.
    const int id = p->column("onoise.m1.id"), fl = p->column("onoise.m1.1overf");
    EXPECT_NEAR(p->real.front()[id], p->real.back()[id], 1e-6 * p->real.front()[id]);
    EXPECT_GT(p->real.front()[fl], p->real.back()[fl]);
  }
}

}  // namespace
