// Digital primitive: the state tables against the behaviour of each mode,
// thresholds with hysteresis, gate keywords and inversions, the switched
// output stage as an analogue load, and in a transient the delayed output
// events of a gate chain, a flip-flop and a queue that has to grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "devices/general/dig/digdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/errors.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

constexpr double kVdd = 5.0;

int setFlag(lin::Bench& b, InstanceRecord* in, int id, int on = 1) {
  ParamValue pv;
  pv.iValue = on;
  return CKTsetInstParam(b.circuit(), in, id, &pv, nullptr);
}

// Next Q of each mode written from the behaviour of the device (X is input 1
// for the gates and the latch, the clock edge for the flip-flops; J = B).
int behaviour(int mode, int q, int x, int b, int c, int d, int k) {
  switch (mode) {
    case FF_MODE_LOGIC: return x & b & c & d;
    case FF_MODE_EXOR: return x ^ b ^ c ^ d;
    case FF_MODE_ANDOR: return (x | b) & (c | d);
    case FF_MODE_MUX: return d & (c ? b : x);
    case FF_MODE_COMP: return (x == c && b == d) ? 1 : 0;
    case FF_MODE_LATCH: return c ? 0 : d ? 1 : x == 0 ? b : q;
    case FF_MODE_DFF: return c ? 0 : d ? 1 : x ? b : q;
    case FF_MODE_DSYNC: return !x ? q : c ? 0 : d ? 1 : b;
    case FF_MODE_JKFF:
      if (c) return 0;
      if (d) return (q && x && b && k) ? 0 : 1;
      if (!x) return q;
      return b && k ? 1 - q : b ? 1 : k ? 0 : q;
    case FF_MODE_JKSYNC:
      if (!x) return q;
      if (!k) return c && d ? b : c ? 0 : d ? 1 : b ? 1 : q;
      return c ? 0 : d ? 1 : b ? 1 - q : 1;
    default: return -1;
  }
}

TEST(DigitalTables, EveryModeFollowsItsBehaviour) {
  for (int mode = 0; mode < 10; ++mode) {
    for (unsigned i = 0; i < 64; ++i) {
      const int bits[6] = {int(i & 1), int(i >> 1 & 1), int(i >> 2 & 1), int(i >> 3 & 1), int(i >> 4 & 1),
                           int(i >> 5 & 1)};
      EXPECT_EQ(FFnextState(mode, i), behaviour(mode, bits[0], bits[1], bits[2], bits[3], bits[4], bits[5]))
          << "mode " << mode << " index " << i;
    }
  }
}

// A gate on a 5 V supply with its five inputs driven by DC sources a..e and
// its output q loaded by `load` ohm to ground (none when 0).
struct Gate {
  lin::Bench b;
  int vdd, q;
  int in[5];
  InstanceRecord* src[5];
  ModelRecord* model;
  InstanceRecord* gate;
  explicit Gate(double load = 0.0) {
    vdd = b.node("vdd");
    q = b.node("q");
    EXPECT_EQ(b.set(b.add("Vsource", "vs", {vdd, 0}), VSRC_DC, kVdd), OK);
    for (int k = 0; k < 5; ++k) {
      const std::string name(1, static_cast<char>('a' + k));
      in[k] = b.node(name);
      src[k] = b.add("Vsource", "v" + name, {in[k], 0});
      EXPECT_EQ(b.set(src[k], VSRC_DC, 0.0), OK);
    }
    model = b.model("Digital1.0", "dm");
    gate = b.add("Digital1.0", "u1", {in[0], in[1], in[2], in[3], in[4], q, vdd, 0}, "dm");
    if (load > 0.0) {
      EXPECT_EQ(b.set(b.add("Resistor", "rl", {q, 0}), 1, load), OK);
    }
  }
  void inputs(std::vector<double> v) {
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(b.set(src[k], VSRC_DC, v[k]), OK);
  }
  // A fresh operating point (initial output first), or further Newton
  // passes from the present state.
  int op(bool fresh = true) { return b.newton(RUN_DCOP | (fresh ? INIT_JUNCTION : INIT_FLOAT), KIND_OP); }
  bool high() const { return b.v(q) > 0.5 * kVdd; }
};

TEST(DigitalGate, KeywordsAndInversions) {
  struct Case {
    const char* what;
    std::vector<int> flags;
    std::vector<double> inputs;  // a, b, c, d
    bool high;
  };
  const std::vector<double> allHigh{5, 5, 5, 5}, oneLow{5, 5, 0, 5}, allLow{0, 0, 0, 0};
  const Case cases[] = {
      {"and all high", {}, allHigh, true},
      {"and one low", {}, oneLow, false},
      {"nand all high", {FF_NAND}, allHigh, false},
      {"nand one low", {FF_NAND}, oneLow, true},
      {"or one high", {FF_OR}, {0, 0, 5, 0}, true},
      {"or all low", {FF_OR}, allLow, false},
      {"nor all low", {FF_NOR}, allLow, true},
      {"nor one high", {FF_NOR}, {5, 0, 0, 0}, false},
      {"or then negout is nor", {FF_OR, FF_NEG_OUT}, allLow, true},
      {"nega twice cancels", {FF_NEG_A, FF_NEG_A}, allHigh, true},
      {"nega once", {FF_NEG_A}, allHigh, false},
      {"exor", {6}, {5, 5, 5, 0}, true},
      {"mux selects b", {8}, {0, 5, 5, 5}, true},
      {"mux disabled", {8}, {5, 5, 5, 0}, false},
      {"comp equal", {9}, {5, 0, 5, 0}, true},
      {"comp unequal", {9}, {5, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gate g;
    for (int id : c.flags) ASSERT_EQ(setFlag(g.b, g.gate, id), OK);
    g.inputs(c.inputs);
    ASSERT_EQ(g.b.prepare(), OK);
    ASSERT_EQ(g.op(), OK);
    EXPECT_EQ(g.high(), c.high);
  }
}

TEST(DigitalGate, ThresholdWithHysteresisFromNeg) {
  // Buffer: A with B, C, D high. vt 2.5, vh 0.5: high above 3 V, low below
  // 2 V, and 2.4 V keeps the level last read.
  Gate g;
  ParamValue pv;
  pv.rValue = 2.5;
  ASSERT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_VT, &pv), OK);
  pv.rValue = -0.5;  // held as its magnitude
  ASSERT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_VH, &pv), OK);
  g.inputs({3.1, 5, 5, 5});
  ASSERT_EQ(g.b.prepare(), OK);
  ASSERT_EQ(g.op(), OK);
  EXPECT_TRUE(g.high());
  const struct {
    double a;
    bool high;
  } steps[] = {{2.4, true}, {1.9, false}, {2.4, false}, {2.9, false}, {3.05, true}};
  for (const auto& s : steps) {
    g.inputs({s.a});
    ASSERT_EQ(g.op(false), OK);
    EXPECT_EQ(g.high(), s.high) << s.a;
  }
  double x = 0;
  ASSERT_EQ(g.b.askModel(g.model, FF_MOD_VON, &x), OK);
  EXPECT_EQ(x, 3.0);
  ASSERT_EQ(g.b.askModel(g.model, FF_MOD_VOFF, &x), OK);
  EXPECT_EQ(x, 2.0);
}

TEST(DigitalGate, DefaultsAndModelAsks) {
  Gate g;
  ASSERT_EQ(g.b.prepare(), OK);
  double x = 0;
  ASSERT_EQ(g.b.askModel(g.model, FF_MOD_VT, &x), OK);
  EXPECT_EQ(x, 1.0);
  ASSERT_EQ(g.b.askModel(g.model, FF_MOD_RON, &x), OK);
  EXPECT_EQ(x, 1.0);
  ASSERT_EQ(g.b.askModel(g.model, FF_MOD_ROFF, &x), OK);
  EXPECT_DOUBLE_EQ(x, 1.0 / g.b.circuit()->gmin);
  EXPECT_EQ(g.b.askModel(g.model, FF_MOD_DELAY, &x), ERR_BAD_PARAM);
  ASSERT_EQ(g.b.ask(g.gate, FF_DELAY, &x), OK);
  EXPECT_EQ(x, 1e-9);
  ParamValue zero;
  EXPECT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_RON, &zero), ERR_BAD_VALUE);
  // A set-up without a state count keeps the offsets it has.
  const int offset = g.gate->stateOffset;
  EXPECT_EQ(FFsetup(g.b.circuit()->matrix, g.model, g.b.circuit(), nullptr), OK);
  EXPECT_EQ(g.gate->stateOffset, offset);
}

TEST(DigitalGate, OutputStageIsAnAnalogueLoad) {
  // ron 100, roff 10 k. Q high into 100 ohm to ground:
  //   V(q) = 5 gon / (gon + goff + 1/100).
  // Tri-stated (K high, a gate): both switches off, V(q) = 5 goff / (2 goff + 1/100).
  // A JK flip-flop ignores K for its output.
  const double gon = 1e-2, goff = 1e-4, gl = 1e-2;
  struct Case {
    const char* what;
    int modeFlag;
    std::vector<double> inputs;
    double expected;
  };
  const Case cases[] = {
      {"driven high", -1, {5, 5, 5, 5, 0}, kVdd * gon / (gon + goff + gl)},
      {"driven low", -1, {0, 5, 5, 5, 0}, kVdd * goff / (gon + goff + gl)},
      {"tri-stated", -1, {5, 5, 5, 5, 5}, kVdd * goff / (2 * goff + gl)},
      {"jkff keeps driving", 2, {0, 0, 0, 5, 5}, kVdd * gon / (gon + goff + gl)},  // preset: Q = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gate g(100.0);
    ParamValue pv;
    pv.rValue = 100.0;
    ASSERT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_RON, &pv), OK);
    pv.rValue = 1e4;
    ASSERT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_ROFF, &pv), OK);
    if (c.modeFlag >= 0) {
      ASSERT_EQ(setFlag(g.b, g.gate, c.modeFlag), OK);
    }
    g.inputs(c.inputs);
    ASSERT_EQ(g.b.prepare(), OK);
    ASSERT_EQ(g.op(), OK);
    EXPECT_NEAR(g.b.v(g.q), c.expected, 1e-9);
  }
  // The supply current through the output stage, and its refusal in AC.
  Gate g;
  g.inputs({5, 5, 5, 5});
  ASSERT_EQ(g.b.prepare(), OK);
  ASSERT_EQ(g.op(), OK);
  double i = 0, p = 0;
  ASSERT_EQ(g.b.ask(g.gate, FF_CURRENT, &i), OK);
  ASSERT_EQ(g.b.ask(g.gate, FF_POWER, &p), OK);
  const double series = 1.0 * 1e-12 / (1.0 + 1e-12);
  EXPECT_NEAR(i, kVdd * series, 1e-24);
  EXPECT_NEAR(p, kVdd * kVdd * series, 1e-23);
  g.b.circuit()->analysisKind = KIND_AC;
  EXPECT_EQ(g.b.ask(g.gate, FF_CURRENT, &i), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "FFask");
}

TEST(DigitalFlipFlop, OperatingPointSeesNoClockButClearActsAtOnce) {
  // dff initially on, data low, clock high: no edge in an operating point,
  // so Q stays 1; with clear asserted Q drops at once, at the cost of a
  // non-converged pass.
  for (bool clear : {false, true}) {
    Gate g;
    ASSERT_EQ(setFlag(g.b, g.gate, 0), OK);  // dff
    ASSERT_EQ(setFlag(g.b, g.gate, FF_ON), OK);
    g.inputs({5, 0, clear ? 5.0 : 0.0, 0, 0});
    ASSERT_EQ(g.b.prepare(), OK);
    ASSERT_EQ(g.op(), OK);
    EXPECT_EQ(g.high(), !clear);
  }
}

// Time of the first plotted point after `from` at which the column is above
// (rising) or below the half supply; -1 when none.
double crossing(const lin::Plot& p, const std::string& name, double from, bool rising) {
  const int col = p.column(name);
  for (std::size_t k = 0; k < p.scale.size(); ++k) {
    if (p.scale[k] <= from) continue;
    if ((p.real[k][col] > 0.5 * kVdd) == rising) return p.scale[k];
  }
  return -1.0;
}

TEST(DigitalTransient, InverterChainEventsFollowEachDelay) {
  // Three inverters (nand with B, C, D high) after a step at 10 ns with a
  // 1 ps rise. Each output changes between one and 1.1 delays after the
  // point at which its input changed, on a time point of its own.
  lin::Bench b;
  const int vdd = b.node("vdd");
  ASSERT_EQ(b.set(b.add("Vsource", "vs", {vdd, 0}), VSRC_DC, kVdd), OK);
  const int n0 = b.node("n0");
  auto* v = b.add("Vsource", "vin", {n0, 0});
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, kVdd, 10e-9, 1e-12, 1e-12, 1.0, 2.0}), OK);
  int previous = n0;
  for (int k = 1; k <= 3; ++k) {
    const int out = b.node("n" + std::to_string(k));
    auto* u = b.add("Digital1.0", "u" + std::to_string(k), {previous, vdd, vdd, vdd, 0, out, vdd, 0});
    ASSERT_EQ(setFlag(b, u, FF_NAND), OK);
    previous = out;
  }
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(0.1e-9, 20e-9, false), OK);
  const lin::Plot& p = b.plots.back();
  double t = crossing(p, "n0", 0.0, true);
  // The first point past the half supply lies on the rise or at its end.
  ASSERT_GT(t, 10e-9);
  ASSERT_LE(t, 10e-9 + 1e-12 + 1e-15);
  for (int k = 1; k <= 3; ++k) {
    const double next = crossing(p, "n" + std::to_string(k), t, k % 2 == 0);
    ASSERT_GT(next, 0.0) << k;
    EXPECT_GE(next - t, 1e-9 * (1 - 1e-9)) << k;
    EXPECT_LE(next - t, 1.1e-9 * (1 + 1e-9)) << k;
    t = next;
  }
}

TEST(DigitalTransient, DffLatchesDataOnTheClockEdge) {
  Gate g;
  ASSERT_EQ(setFlag(g.b, g.gate, 0), OK);  // dff, default off
  ASSERT_EQ(g.b.setList(g.src[0], VSRC_PULSE, {0.0, kVdd, 5e-9, 1e-12, 1e-12, 1.0, 2.0}), OK);
  g.inputs({0, 5});
  // Set-up, run, release, twice: each run starts from an empty queue.
  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_EQ(g.b.prepare(), OK);
    ASSERT_EQ(g.b.runTran(0.1e-9, 10e-9, false), OK);
    const lin::Plot& p = g.b.plots.back();
    const double edge = crossing(p, "a", 0.0, true), q = crossing(p, "q", 0.0, true);
    ASSERT_GT(edge, 0.0);
    EXPECT_GE(q - edge, 1e-9 * (1 - 1e-9));
    EXPECT_LE(q - edge, 1.1e-9 * (1 + 1e-9));
    ASSERT_EQ(CKTrelease(g.b.circuit()), OK);
    EXPECT_EQ(static_cast<FFinstance*>(g.gate)->events, nullptr);
  }
}

TEST(DigitalTransient, QueueGrowsWithoutLosingOrReorderingEvents) {
  // An inverter with a 10 ns delay fed a square wave with an edge every
  // 2 ns holds five or six events at once: the buffer of four must grow, and
  // every output edge still follows its own input edge by 10 to 11 ns.
  Gate g;
  ASSERT_EQ(setFlag(g.b, g.gate, FF_NAND), OK);
  ParamValue pv;
  pv.rValue = 10e-9;
  ASSERT_EQ(CKTsetInstParam(g.b.circuit(), g.gate, FF_DELAY, &pv, nullptr), OK);
  ASSERT_EQ(g.b.setList(g.src[0], VSRC_PULSE, {0.0, kVdd, 1e-9, 1e-12, 1e-12, 2e-9 - 1e-12, 4e-9}), OK);
  g.inputs({0, 5, 5, 5});
  ASSERT_EQ(g.b.prepare(), OK);
  ASSERT_EQ(g.b.runTran(0.1e-9, 40e-9, false), OK);
  EXPECT_GE(static_cast<FFinstance*>(g.gate)->capacity, 6);
  const lin::Plot& p = g.b.plots.back();
  double tin = 0.0, tout = 0.0;
  int edges = 0;
  for (bool rising = true; tin >= 0.0; rising = !rising) {
    tin = crossing(p, "a", tin, rising);
    if (tin < 0.0 || tin > 28e-9) break;
    tout = crossing(p, "q", tout, !rising);
    ASSERT_GT(tout, 0.0);
    EXPECT_GE(tout - tin, 10e-9 * (1 - 1e-9)) << edges;
    EXPECT_LE(tout - tin, 11e-9 * (1 + 1e-9)) << edges;
    ++edges;
  }
  EXPECT_GE(edges, 13);
}

TEST(DigitalTransient, ZeroModelDelayShowsAtTheNextPoint) {
  // A model delay of 0: each output change shows at the time point after
  // the one at which the input changed, and the run goes on to its end.
  Gate g;
  ParamValue pv;
  pv.rValue = 0.0;
  ASSERT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_DELAY, &pv), OK);
  pv.rValue = 0.5 * kVdd;  // the threshold at which crossing() looks
  ASSERT_EQ(CKTsetModelParam(g.b.circuit(), g.model, FF_MOD_VT, &pv), OK);
  ASSERT_EQ(setFlag(g.b, g.gate, FF_NAND), OK);
  ASSERT_EQ(g.b.setList(g.src[0], VSRC_PULSE, {0.0, kVdd, 1e-9, 1e-12, 1e-12, 2e-9, 4e-9}), OK);
  g.inputs({0, 5, 5, 5});
  ASSERT_EQ(g.b.prepare(), OK);
  ASSERT_EQ(g.b.runTran(0.1e-9, 40e-9, false), OK);
  const lin::Plot& p = g.b.plots.back();
  EXPECT_NEAR(p.scale.back(), 40e-9, 1e-15);
  double tin = 0.0;
  int edges = 0;
  for (bool rising = true;; rising = !rising) {
    tin = crossing(p, "a", tin, rising);
    if (tin < 0.0) break;
    const auto at = std::find(p.scale.begin(), p.scale.end(), tin);
    ASSERT_NE(at + 1, p.scale.end());
    EXPECT_EQ(crossing(p, "q", tin - 1e-15, !rising), *(at + 1)) << edges;
    ++edges;
  }
  EXPECT_GE(edges, 19);
}

}  // namespace
