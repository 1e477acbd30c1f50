// Switches: the hysteresis rule at and around its bounds (voltage and current
// kinds, negative hysteresis), the state kept across DC sweep and transient
// points, a relaxation oscillator against the period its thresholds fix, the
// smooth transition against its closed form, model defaults and asks, AC
// stamps, and refused resistances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/sw/swdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/devices/general/junction_bench_test.h"

namespace {

constexpr double kRon = 1.0;
constexpr double kRoff = 1e6;
constexpr double kLoad = 1e3;

// Device-type index of the switch kind whose model keyword is `kind` ("sw",
// "csw", "vswitch", "iswitch"): two kinds share each device name.
int kindIndex(const char* kind) {
  for (int t = 0; t < DEVcount; ++t) {
    const DeviceDescriptor* d = DEVices[t];
    if (d->modelTypeCount == 1 && std::string(d->modelTypes[0]) == kind) return t;
  }
  return -1;
}

// 1 V through 1 kOhm into the switch output "out"; the control is a voltage
// source at "c" (voltage kinds) or a current source into a 0 V sense source
// (current kinds), whose branch current is the control.
struct SwitchCircuit {
  explicit SwitchCircuit(const char* kind) : current(kind[0] == 'c' || kind[0] == 'i') {
    EXPECT_EQ(b.set(supply, VSRC_DC, 1.0), OK);
    EXPECT_EQ(b.set(load, 1, kLoad), OK);
    EXPECT_EQ(CKTaddModel(b.circuit(), kindIndex(kind), &model, b.store("smod")), OK);
    EXPECT_EQ(CKTaddInstance(b.circuit(), model, &sw, b.store(current ? "w1" : "s1")), OK);
    sw->terminals[0] = out;
    if (current) {
      control = b.add("Isource", "ic", {0, c});
      EXPECT_EQ(b.set(b.add("Vsource", "vsense", {c, 0}), VSRC_DC, 0.0), OK);
      EXPECT_EQ(b.setName(sw, CSW_CONTROL, "vsense"), OK);
    } else {
      control = b.add("Vsource", "vc", {c, 0});
      sw->terminals[2] = c;
    }
    EXPECT_EQ(b.setModel(model, SW_MOD_RON, kRon), OK);
    EXPECT_EQ(b.setModel(model, SW_MOD_ROFF, kRoff), OK);
  }
  void setControl(double q) { EXPECT_EQ(b.set(control, current ? static_cast<int>(ISRC_DC) : static_cast<int>(VSRC_DC), q), OK); }
  // The switch's resistance read from the divider.
  double resistance() const { return kLoad * b.v(out) / (1.0 - b.v(out)); }

  bool current;
  lin::Bench b;
  int s = b.node("s");
  int out = b.node("out");
  int c = b.node("c");
  InstanceRecord* supply = b.add("Vsource", "v1", {s, 0});
  InstanceRecord* load = b.add("Resistor", "r1", {s, out});
  InstanceRecord* control = nullptr;
  InstanceRecord* sw = nullptr;
  ModelRecord* model = nullptr;
};

TEST(SwitchHysteresis, OperatingPointStateByControlAndInitialState) {
  struct Case {
    const char* kind;
    double threshold, hysteresis, control;
    bool initiallyOn, closed;
  };
  const Case cases[] = {
      // vt 1, vh 0.5: closed above 1.5, open below 0.5, kept between and at the bounds.
      {"sw", 1.0, 0.5, 1.6, false, true},
      {"sw", 1.0, 0.5, 1.5, false, false},
      {"sw", 1.0, 0.5, 1.0, true, true},
      {"sw", 1.0, 0.5, 0.5, true, true},
      {"sw", 1.0, 0.5, 0.4, true, false},
      // A negative hysteresis reverses the sense: closed below 0.5, open above 1.5.
      {"sw", 1.0, -0.5, 0.4, false, true},
      {"sw", 1.0, -0.5, 1.6, true, false},
      {"sw", 1.0, -0.5, 1.0, false, false},
      // The current kind keeps only the magnitude of ih: -0.1 acts as 0.1.
      {"csw", 0.0, -0.1, 0.11, false, true},
      {"csw", 0.0, -0.1, 0.09, false, false},
      {"csw", 0.0, -0.1, -0.09, true, true},
      {"csw", 0.0, -0.1, -0.11, true, false},
  };
  for (const Case& k : cases) {
    SwitchCircuit sc(k.kind);
    ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_THRESHOLD, k.threshold), OK);
    ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_HYSTERESIS, k.hysteresis), OK);
    sc.setControl(k.control);
    if (k.initiallyOn) {
      ASSERT_EQ(junction_test::setFlag(sc.b, sc.sw, sc.current ? static_cast<int>(CSW_ON) : static_cast<int>(SW_ON), 1), OK);
    }
    ASSERT_EQ(sc.b.prepare(), OK);
    ASSERT_EQ(junction_test::operatingPoint(sc.b), OK);
    EXPECT_NEAR(sc.resistance(), k.closed ? kRon : kRoff, (k.closed ? kRon : kRoff) * 1e-6)
        << k.kind << " vh " << k.hysteresis << " q " << k.control;
  }
}

TEST(SwitchHysteresis, DcSweepUpAndDownKeepsTheStateBetweenPoints) {
  // Swept up from 0 the open switch closes only above 1.5 V; swept down from
  // 2 V it stays closed down to 0.5 V.
  for (const bool up : {true, false}) {
    SwitchCircuit sc("sw");
    ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_THRESHOLD, 1.0), OK);
    ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_HYSTERESIS, 0.5), OK);
    ASSERT_EQ(sc.b.prepare(), OK);
    ASSERT_EQ(sc.b.runDc(sc.control, up ? 0.0 : 2.0, up ? 2.0 : 0.0, up ? 0.25 : -0.25), OK);
    const lin::Plot& p = sc.b.plots.at(0);
    ASSERT_EQ(p.real.size(), 9u);
    for (std::size_t k = 0; k < p.real.size(); ++k) {
      const double q = p.scale[k];
      const bool closed = up ? q > 1.5 : q > 0.5 - 1e-9;
      const double vout = p.real[k][p.column("out")];
      EXPECT_NEAR(vout, closed ? kRon / (kRon + kLoad) : kRoff / (kRoff + kLoad), 1e-9) << up << " " << q;
    }
  }
}

TEST(SwitchHysteresis, TriangleWaveTracesTheLoopInTransient) {
  // The control rises 0 -> 2 V over 1 ms and falls back over the next: the
  // switch closes on the way up once above 1.5 V and opens on the way down
  // only below 0.5 V.
  SwitchCircuit sc("sw");
  ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_THRESHOLD, 1.0), OK);
  ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_HYSTERESIS, 0.5), OK);
  ASSERT_EQ(sc.b.setList(sc.control, VSRC_PWL, {0.0, 0.0, 1e-3, 2.0, 2e-3, 0.0}), OK);
  ASSERT_EQ(sc.b.prepare(), OK);
  ASSERT_EQ(sc.b.runTran(10e-6, 2e-3, false, 10e-6), OK);
  const lin::Plot& p = sc.b.plots.at(0);
  int rising = 0, falling = 0;
  for (std::size_t k = 0; k < p.real.size(); ++k) {
    const double t = p.scale[k];
    const double q = p.real[k][p.column("c")];
    const bool closed = p.real[k][p.column("out")] < 0.01;
    // One maximum step (20 mV of control) of slack around each switching level.
    const double level = t < 1e-3 ? 1.5 : 0.5;
    if (std::fabs(q - level) > 0.02) {
      EXPECT_EQ(closed, q > level) << t;
    }
    if (t < 1e-3) {
      if (q > 0.6 && q < 1.4) ++rising;
    } else {
      if (q > 0.6 && q < 1.4) ++falling;
    }
  }
  // Both halves pass through the band where only the history decides.
  EXPECT_GT(rising, 10);
  EXPECT_GT(falling, 10);
}

TEST(SwitchInCircuit, RelaxationOscillatorPeriodFromItsThresholds) {
  // 5 V charges 1 uF through 1 kOhm; the switch across the capacitor closes
  // above 4 V (vt 2.5, vh 1.5) and discharges it through 100 ohm until it
  // falls below 1 V.
  lin::Bench b;
  const int vcc = b.node("vcc"), x = b.node("x");
  ASSERT_EQ(b.set(b.add("Vsource", "v1", {vcc, 0}), VSRC_DC, 5.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {vcc, x}), 1, 1e3), OK);
  InstanceRecord* cap = b.add("Capacitor", "c1", {x, 0});
  ASSERT_EQ(b.set(cap, 1, 1e-6), OK);
  b.add("Switch", "s1", {x, 0, x, 0}, "smod");
  ModelRecord* m = b.model("Switch", "smod");
  ASSERT_EQ(b.setModel(m, SW_MOD_THRESHOLD, 2.5), OK);
  ASSERT_EQ(b.setModel(m, SW_MOD_HYSTERESIS, 1.5), OK);
  ASSERT_EQ(b.setModel(m, SW_MOD_RON, 100.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(2e-6, 8e-3, true, 2e-6), OK);

  const double rc = 1e-3;
  const double charge = rc * std::log((5.0 - 1.0) / (5.0 - 4.0));
  const double rth = 1e3 * 100.0 / 1100.0, vth = 5.0 * 100.0 / 1100.0;
  const double discharge = rth * 1e-6 * std::log((4.0 - vth) / (1.0 - vth));
  const double period = charge + discharge;

  // Upward crossings of 2.5 V, interpolated between points.
  const lin::Plot& p = b.plots.at(0);
  std::vector<double> crossings;
  for (std::size_t k = 1; k < p.real.size(); ++k) {
    const double v0 = p.real[k - 1][p.column("x")], v1 = p.real[k][p.column("x")];
    if (v0 < 2.5 && v1 >= 2.5) {
      crossings.push_back(p.scale[k - 1] + (2.5 - v0) / (v1 - v0) * (p.scale[k] - p.scale[k - 1]));
    }
  }
  ASSERT_GE(crossings.size(), 4u);
  for (std::size_t k = 2; k < crossings.size(); ++k) {
    EXPECT_NEAR(crossings[k] - crossings[k - 1], period, period * 0.01) << k;
  }
}

TEST(SwitchInCircuit, SawtoothChangesStateAtATimePoint) {
  // 100 uA charges 1 nF; the switch across the capacitor, controlled by its
  // voltage (or by the current of a 1 MOhm sense branch), closes above
  // t + h = 4.975 V (4.975 uA) and discharges the capacitor through 1 ohm until
  // it opens below 0.025 V. The capacitor can never go below 0 V. Were the
  // step that crosses the closing accepted whole and the trapezoidal rule
  // carried the discharge current into the next step, it would ring to about
  // -3.8 V.
  struct Case {
    const char* kind;
    int method;
  };
  for (const Case k : {Case{"sw", METHOD_TRAPEZOIDAL}, Case{"sw", METHOD_GEAR}, Case{"csw", METHOD_TRAPEZOIDAL}}) {
    const bool current = k.kind[0] == 'c';
    lin::Bench b;
    const int x = b.node("x"), m = current ? b.node("m") : 0;
    ASSERT_EQ(b.set(b.add("Isource", "i1", {0, x}), ISRC_DC, 100e-6), OK);
    ASSERT_EQ(b.set(b.add("Capacitor", "c1", {x, 0}), 1, 1e-9), OK);
    ModelRecord* model = nullptr;
    InstanceRecord* sw = nullptr;
    ASSERT_EQ(CKTaddModel(b.circuit(), kindIndex(k.kind), &model, b.store("smod")), OK);
    ASSERT_EQ(CKTaddInstance(b.circuit(), model, &sw, b.store(current ? "w1" : "s1")), OK);
    sw->terminals[0] = x;
    if (current) {
      ASSERT_EQ(b.set(b.add("Vsource", "vs", {x, m}), VSRC_DC, 0.0), OK);
      ASSERT_EQ(b.set(b.add("Resistor", "rs", {m, 0}), 1, 1e6), OK);
      ASSERT_EQ(b.setName(sw, CSW_CONTROL, "vs"), OK);
    } else {
      sw->terminals[2] = x;
    }
    const double scale = current ? 1e-6 : 1.0;
    ASSERT_EQ(b.setModel(model, SW_MOD_THRESHOLD, 2.5 * scale), OK);
    ASSERT_EQ(b.setModel(model, SW_MOD_HYSTERESIS, 2.475 * scale), OK);
    ASSERT_EQ(b.setModel(model, SW_MOD_RON, 1.0), OK);
    ASSERT_EQ(b.setModel(model, SW_MOD_ROFF, 10e6), OK);
    b.circuit()->method = k.method;
    ASSERT_EQ(b.prepare(), OK);
    ASSERT_EQ(b.runTran(10e-6, 200e-6, true), OK) << k.kind;

    // The period: the charge from 0.025 to 4.975 V through the open switch's
    // (and the sense branch's) leakage R, then the discharge through 1 ohm
    // against the source, towards I / (1 + 1 / R).
    const double c = 1e-9, i = 100e-6, high = 4.975, low = 0.025;
    const double r = current ? 1.0 / (1.0 / 10e6 + 1.0 / 1e6) : 10e6;
    const double charge = r * c * std::log((i * r - low) / (i * r - high));
    const double g = 1.0 + 1.0 / r;
    const double discharge = c / g * std::log((high - i / g) / (low - i / g));
    const double period = charge + discharge;
    // C dV / I = 49.5 us; the leakage through 10 MOhm adds 0.25 %.
    if (!current) { EXPECT_NEAR(period, c * (high - low) / i, 0.003 * period); }

    const lin::Plot& p = b.plots.at(0);
    std::vector<double> crossings;
    double lowest = 0.0;
    for (std::size_t n = 1; n < p.real.size(); ++n) {
      const double v0 = p.real[n - 1][p.column("x")], v1 = p.real[n][p.column("x")];
      lowest = std::min(lowest, v1);
      if (v0 < 2.5 && v1 >= 2.5) {
        crossings.push_back(p.scale[n - 1] + (2.5 - v0) / (v1 - v0) * (p.scale[n] - p.scale[n - 1]));
      }
    }
    EXPECT_GE(lowest, 0.0) << k.kind << " " << k.method;
    ASSERT_EQ(crossings.size(), 4u) << k.kind << " " << k.method;
    // The first rise starts from 0 V, not from 0.025 V.
    EXPECT_NEAR(crossings[0], r * c * std::log(i * r / (i * r - 2.5)), 0.01e-6);
    for (std::size_t n = 1; n < crossings.size(); ++n) {
      EXPECT_NEAR(crossings[n] - crossings[n - 1], period, period * 0.005) << k.kind << " " << k.method << " " << n;
    }
  }
}

TEST(SwitchInCircuit, SwitchPullingUpItsOwnControlClosesAtItsBound) {
  // A ramp of 2 V/ms through 1 kOhm into "x"; the switch from "x" to 5 V,
  // controlled by "x", closes above 1.1 V and pulls "x" to 5 V x 1k / 1.01k.
  // After the change the control lies far beyond its bound, so the step is
  // placed by the ramp before it, at 0.55 ms (a cut placed by the values
  // either side of the change shrank to the minimum step).
  lin::Bench b;
  const int in = b.node("in"), x = b.node("x"), vdd = b.node("vdd");
  ASSERT_EQ(b.setList(b.add("Vsource", "vin", {in, 0}), VSRC_PWL, {0.0, 0.0, 1e-3, 2.0}), OK);
  ASSERT_EQ(b.set(b.add("Vsource", "vdd", {vdd, 0}), VSRC_DC, 5.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rin", {in, x}), 1, 1e3), OK);
  b.add("Switch", "s1", {x, vdd, x, 0}, "smod");
  ModelRecord* m = b.model("Switch", "smod");
  ASSERT_EQ(b.setModel(m, SW_MOD_THRESHOLD, 1.0), OK);
  ASSERT_EQ(b.setModel(m, SW_MOD_HYSTERESIS, 0.1), OK);
  ASSERT_EQ(b.setModel(m, SW_MOD_RON, 10.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(10e-6, 1e-3, false), OK);
  const lin::Plot& p = b.plots.at(0);
  std::size_t closed = 0;
  while (closed < p.real.size() && p.real[closed][p.column("x")] < 3.0) ++closed;
  ASSERT_LT(closed, p.real.size());
  ASSERT_GT(closed, 0u);
  // The point before the change is short of the bound; the change falls at
  // the crossing, and "x" there is the divider of the ramp and 5 V.
  EXPECT_LT(p.real[closed - 1][p.column("x")], 1.1);
  EXPECT_NEAR(p.scale[closed], 0.55e-3, 1e-6);
  EXPECT_NEAR(p.real[closed][p.column("x")], (2.0 * p.scale[closed] / 1e-3 * 10.0 + 5.0 * 1e3) / 1010.0, 1e-3);
}

// Conductance of the smooth transition at q, levels off..on, by its closed form.
double smoothConductance(double q, double off, double on, double ron, double roff) {
  const double u = (q - 0.5 * (on + off)) / (on - off);
  return std::exp(-(0.5 * std::log(ron * roff) + u * (1.5 - 2 * u * u) * std::log(ron / roff)));
}

TEST(SmoothSwitch, ConductanceAcrossTheTransitionInOperatingPoint) {
  // vt 2 and vh 1 replace the given on and off levels: off at 1.5, on at 2.5.
  for (const char* kind : {"vswitch", "iswitch"}) {
    for (const double q : {1.0, 1.5, 1.75, 2.0, 2.3, 2.5, 3.0}) {
      SwitchCircuit sc(kind);
      ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_THRESHOLD, 2.0), OK);
      ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_HYSTERESIS, 1.0), OK);
      ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_VON, 7.0), OK);
      ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_VOFF, -7.0), OK);
      sc.setControl(q);
      ASSERT_EQ(sc.b.prepare(), OK);
      junction_test::tighten(sc.b);
      ASSERT_EQ(junction_test::operatingPoint(sc.b), OK);
      const double g = q <= 1.5 ? 1 / kRoff : q >= 2.5 ? 1 / kRon : smoothConductance(q, 1.5, 2.5, kRon, kRoff);
      EXPECT_NEAR(sc.resistance(), 1 / g, 1e-6 / g) << kind << " " << q;
      double r = 0.0;
      ASSERT_EQ(sc.b.ask(sc.sw, sc.current ? static_cast<int>(CSW_RESIST) : static_cast<int>(SW_RESIST), &r), OK);
      EXPECT_NEAR(r, 1 / g, 1e-9 / g);
    }
  }
  // Half way the resistance is the geometric mean of ron and roff.
  EXPECT_NEAR(1 / smoothConductance(2.0, 1.5, 2.5, kRon, kRoff), std::sqrt(kRon * kRoff), 1e-9);
}

TEST(SmoothSwitch, TransientFollowsTheTransitionBothWays) {
  // The control sweeps 1 -> 3 -> 1 V; without hysteresis the conductance is
  // the same function of the control on both halves.
  SwitchCircuit sc("vswitch");
  ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_VON, 2.5), OK);
  ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_VOFF, 1.5), OK);
  ASSERT_EQ(sc.b.setList(sc.control, VSRC_PWL, {0.0, 1.0, 1e-3, 3.0, 2e-3, 1.0}), OK);
  ASSERT_EQ(sc.b.prepare(), OK);
  ASSERT_EQ(sc.b.runTran(20e-6, 2e-3, false, 20e-6), OK);
  const lin::Plot& p = sc.b.plots.at(0);
  for (std::size_t k = 1; k < p.real.size(); ++k) {
    const double q = p.real[k][p.column("c")];
    const double g = q <= 1.5 ? 1 / kRoff : q >= 2.5 ? 1 / kRon : smoothConductance(q, 1.5, 2.5, kRon, kRoff);
    const double vout = p.real[k][p.column("out")];
    EXPECT_NEAR(vout, 1.0 / (1.0 + kLoad * g), 1e-3) << p.scale[k];
  }
}

// A smooth switch whose current takes from its own control: a current
// source into node "a", 100 ohm from "a" to ground (through the 0 V sense
// source "vmon" for the current kind), and the switch in series with another
// 100 ohm from "a" to ground. The control is the current in the first
// resistor (on at 10 mA, off at 0) or its voltage (on at 1 V, off at 0):
// closing the switch takes current from the first resistor, so the loop gain
// is large within the transition.
struct SelfControlledSwitch {
  explicit SelfControlledSwitch(bool current) : current(current) {
    const int m = current ? b.node("m") : 0, c = b.node("c");
    source = b.add("Isource", "is", {0, a});
    EXPECT_EQ(b.set(source, ISRC_DC, 7e-3), OK);
    if (current) {
      EXPECT_EQ(b.set(b.add("Vsource", "vmon", {a, m}), VSRC_DC, 0.0), OK);
      EXPECT_EQ(b.set(b.add("Resistor", "r1", {m, 0}), 1, 100.0), OK);
    } else {
      EXPECT_EQ(b.set(b.add("Resistor", "r1", {a, 0}), 1, 100.0), OK);
    }
    EXPECT_EQ(b.set(b.add("Resistor", "r2", {c, 0}), 1, 100.0), OK);
    EXPECT_EQ(CKTaddModel(b.circuit(), kindIndex(current ? "iswitch" : "vswitch"), &model, b.store("smod")), OK);
    InstanceRecord* sw = nullptr;
    EXPECT_EQ(CKTaddInstance(b.circuit(), model, &sw, b.store(current ? "w1" : "s1")), OK);
    sw->terminals[0] = a;
    sw->terminals[1] = c;
    if (current) {
      EXPECT_EQ(b.setName(sw, CSW_CONTROL, "vmon"), OK);
      EXPECT_EQ(b.setModel(model, ISW_MOD_ION, 10e-3), OK);
      EXPECT_EQ(b.setModel(model, ISW_MOD_IOFF, 0.0), OK);
    } else {
      sw->terminals[2] = a;
      EXPECT_EQ(b.setModel(model, SW_MOD_VON, 1.0), OK);
      EXPECT_EQ(b.setModel(model, SW_MOD_VOFF, 0.0), OK);
    }
    EXPECT_EQ(b.setModel(model, SW_MOD_RON, kRon), OK);
    EXPECT_EQ(b.setModel(model, SW_MOD_ROFF, kRoff), OK);
  }
  // V(a) for a source current: i - V/100 - V/(R(V/100 or V) + 100) = 0,
  // solved by bisection (the left side falls as V rises).
  double expected(double i) const {
    const double on = current ? 10e-3 : 1.0;
    auto residual = [&](double v) {
      const double q = current ? v / 100.0 : v;
      const double g = q <= 0.0 ? 1 / kRoff : q >= on ? 1 / kRon : smoothConductance(q, 0.0, on, kRon, kRoff);
      return i - v / 100.0 - v / (1 / g + 100.0);
    };
    double lo = 0.0, hi = 100.0 * i;
    for (int k = 0; k < 200; ++k) (residual(0.5 * (lo + hi)) > 0 ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
  }

  bool current;
  lin::Bench b;
  int a = b.node("a");
  InstanceRecord* source = nullptr;
  ModelRecord* model = nullptr;
};

TEST(SmoothSwitch, SwitchControlledByItsOwnCurrentMatchesTheHandSolution) {
  // Newton converges only when the load stamps the conductance's slope with
  // respect to the control, not the conductance alone: at 7 mA the switch
  // sits in its transition, and the sweep crosses the whole of it.
  for (const bool current : {true, false}) {
    {
      SelfControlledSwitch sc(current);
      ASSERT_EQ(sc.b.prepare(), OK);
      junction_test::tighten(sc.b);
      ASSERT_EQ(junction_test::operatingPoint(sc.b), OK) << current;
      const double va = sc.b.v(sc.a);
      EXPECT_NEAR(va, sc.expected(7e-3), 1e-6) << current;
      // In the transition: neither end's resistance.
      EXPECT_GT(va, 0.51);
      EXPECT_LT(va, 0.69);
    }
    SelfControlledSwitch sc(current);
    ASSERT_EQ(sc.b.prepare(), OK);
    junction_test::tighten(sc.b);
    ASSERT_EQ(sc.b.runDc(sc.source, 0.0, 25e-3, 0.5e-3), OK) << current;
    const lin::Plot& p = sc.b.plots.at(0);
    ASSERT_EQ(p.real.size(), 51u);
    for (std::size_t k = 0; k < p.real.size(); ++k) {
      EXPECT_NEAR(p.real[k][p.column("a")], sc.expected(p.scale[k]), 1e-6) << current << " " << p.scale[k];
    }
  }
}

TEST(SmoothSwitch, EqualLevelsArePulledApart) {
  // von = voff = 0: the levels move apart by vntol (voltage) or abstol (current).
  for (const char* kind : {"vswitch", "iswitch"}) {
    SwitchCircuit sc(kind);
    ASSERT_EQ(sc.b.prepare(), OK);
    const bool voltage = kind[0] == 'v';
    double on = 0.0, off = 0.0;
    ASSERT_EQ(sc.b.askModel(sc.model, voltage ? SW_MOD_VON : ISW_MOD_ION, &on), OK);
    ASSERT_EQ(sc.b.askModel(sc.model, voltage ? SW_MOD_VOFF : ISW_MOD_IOFF, &off), OK);
    EXPECT_EQ(off, 0.0);
    EXPECT_EQ(on, voltage ? sc.b.circuit()->vntol : sc.b.circuit()->abstol) << kind;
  }
}

TEST(SwitchModel, DefaultsLevelsAndRefusedParameters) {
  // Without ron and roff: 1 ohm closed, 1 / gmin open.
  for (const char* kind : {"sw", "csw", "vswitch", "iswitch"}) {
    lin::Bench b;
    ASSERT_EQ(b.set(b.add("Resistor", "r1", {b.node("a"), 0}), 1, 1.0), OK);  // a circuit to prepare
    ModelRecord* m = nullptr;
    ASSERT_EQ(CKTaddModel(b.circuit(), kindIndex(kind), &m, b.store("m")), OK);
    ASSERT_EQ(b.prepare(), OK);
    double v = 0.0;
    ASSERT_EQ(b.askModel(m, SW_MOD_RON, &v), OK);
    EXPECT_EQ(v, 1.0) << kind;
    ASSERT_EQ(b.askModel(m, SW_MOD_GOFF, &v), OK);
    EXPECT_EQ(v, b.circuit()->gmin) << kind;
    ASSERT_EQ(b.askModel(m, SW_MOD_ROFF, &v), OK);
    EXPECT_NEAR(v, 1 / b.circuit()->gmin, 1.0) << kind;
    // gon and goff are read-only.
    EXPECT_EQ(b.setModel(m, SW_MOD_GON, 2.0), ERR_BAD_PARAM);
  }
  // The hysteresis kinds have no on and off levels to set; "sw" reports vt -/+ vh.
  lin::Bench b;
  ModelRecord* sw = nullptr;
  ModelRecord* csw = nullptr;
  ASSERT_EQ(CKTaddModel(b.circuit(), kindIndex("sw"), &sw, b.store("a")), OK);
  ASSERT_EQ(CKTaddModel(b.circuit(), kindIndex("csw"), &csw, b.store("b")), OK);
  EXPECT_EQ(b.setModel(sw, SW_MOD_VON, 1.0), ERR_BAD_PARAM);
  EXPECT_EQ(b.setModel(csw, ISW_MOD_ION, 1.0), ERR_BAD_PARAM);
  ASSERT_EQ(b.setModel(sw, SW_MOD_THRESHOLD, 1.0), OK);
  ASSERT_EQ(b.setModel(sw, SW_MOD_HYSTERESIS, 0.25), OK);
  double v = 0.0;
  ASSERT_EQ(b.askModel(sw, SW_MOD_VON, &v), OK);
  EXPECT_EQ(v, 1.25);
  ASSERT_EQ(b.askModel(sw, SW_MOD_VOFF, &v), OK);
  EXPECT_EQ(v, 0.75);
  EXPECT_EQ(b.askModel(csw, ISW_MOD_ION, &v), ERR_BAD_PARAM);
}

TEST(SwitchModel, ZeroOrOppositeResistancesAreRefusedAtSetup) {
  struct Case {
    const char* kind;
    double ron, roff;
    const char* message;
  };
  const Case cases[] = {
      {"sw", 0.0, 1e6, "Fatal error: smod: switch resistance ron or roff is 0"},
      {"csw", 1.0, 0.0, "Fatal error: smod: switch resistance ron or roff is 0"},
      {"vswitch", 0.0, 1e6, "Fatal error: smod: switch resistance ron or roff is 0"},
      {"iswitch", 1.0, 0.0, "Fatal error: smod: switch resistance ron or roff is 0"},
      {"vswitch", -1.0, 1e6, "Fatal error: smod: ron and roff of opposite signs, no transition between them"},
      {"iswitch", 1.0, -1e6, "Fatal error: smod: ron and roff of opposite signs, no transition between them"},
  };
  for (const Case& k : cases) {
    SwitchCircuit sc(k.kind);
    ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_RON, k.ron), OK);
    ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_ROFF, k.roff), OK);
    EXPECT_EQ(sc.b.prepare(), ERR_BAD_VALUE) << k.kind;
    EXPECT_TRUE(sc.b.saw(k.message)) << k.kind;
  }
  // A negative resistance of the hysteresis kind is a modelling choice, not
  // an error: both values stay usable conductances.
  SwitchCircuit sc("sw");
  ASSERT_EQ(sc.b.setModel(sc.model, SW_MOD_RON, -10.0), OK);
  EXPECT_EQ(sc.b.prepare(), OK);
}

TEST(SwitchAsk, CurrentPowerAndAcStamps) {
  for (const char* kind : {"sw", "csw", "vswitch", "iswitch"}) {
    SwitchCircuit sc(kind);
    sc.setControl(-1.0);  // open in every kind
    ASSERT_EQ(sc.b.prepare(), OK);
    ASSERT_EQ(junction_test::operatingPoint(sc.b), OK);
    const int idCurrent = sc.current ? static_cast<int>(CSW_CURRENT) : static_cast<int>(SW_CURRENT);
    const int idPower = sc.current ? static_cast<int>(CSW_POWER) : static_cast<int>(SW_POWER);
    const double vout = sc.b.v(sc.out);
    double i = 0.0, p = 0.0;
    ASSERT_EQ(sc.b.ask(sc.sw, idCurrent, &i), OK);
    ASSERT_EQ(sc.b.ask(sc.sw, idPower, &p), OK);
    EXPECT_NEAR(i, vout / kRoff, 1e-15) << kind;
    EXPECT_NEAR(p, vout * vout / kRoff, 1e-15) << kind;

    // AC: the open conductance is stamped; currents and powers are refused.
    ASSERT_EQ(junction_test::smallSignalLoad(sc.b), OK);
    ASSERT_EQ(sc.b.acLoad(2 * M_PI * 1e3), OK);
    EXPECT_NEAR(sc.b.at(sc.out, sc.out), 1 / kLoad + 1 / kRoff, 1e-15) << kind;
    EXPECT_EQ(sc.b.ask(sc.sw, idCurrent, &i), ERR_NO_AC_CURRENT);
    EXPECT_STREQ(engineErrorRoutine, sc.current ? "CSWask" : "SWask");
    EXPECT_EQ(sc.b.ask(sc.sw, idPower, &p), ERR_NO_AC_POWER);
    EXPECT_EQ(p, 0.0);
    double r = 0.0;
    const std::string k = kind;
    if (k == "sw" || k == "csw") {  // the hysteresis kinds have no "r"
      EXPECT_EQ(sc.b.ask(sc.sw, sc.current ? static_cast<int>(CSW_RESIST) : static_cast<int>(SW_RESIST), &r), ERR_BAD_PARAM);
    } else {
      ASSERT_EQ(sc.b.ask(sc.sw, sc.current ? static_cast<int>(CSW_RESIST) : static_cast<int>(SW_RESIST), &r), OK);
      EXPECT_NEAR(r, kRoff, 1e-6);
    }
  }
}

TEST(SwitchSetup, UnknownControllingSourceIsFatal) {
  SwitchCircuit sc("csw");
  ASSERT_EQ(sc.b.setName(sc.sw, CSW_CONTROL, "nosuch"), OK);
  EXPECT_EQ(sc.b.prepare(), ERR_BAD_PARAM);
  EXPECT_TRUE(sc.b.saw("Fatal error: w1: unknown controlling source nosuch"));
}

TEST(SwitchNoise, ThermalNoiseOfThePresentConductance) {
  // A closed hysteresis switch takes gon from its state; an open smooth
  // switch its present conductance (goff). Unit transfer from "out".
  for (const char* kind : {"sw", "vswitch"}) {
    SwitchCircuit sc(kind);
    const bool closed = std::string(kind) == "sw";
    sc.setControl(closed ? 1.0 : -1.0);
    ASSERT_EQ(sc.b.prepare(), OK);
    ASSERT_EQ(junction_test::operatingPoint(sc.b), OK);
    const junction_test::NoiseJob noise(sc.b.circuit(), 10.0);
    NoiseRecord rec{};
    ModelRecord* models = sc.b.circuit()->models[sc.model->deviceIndex];
    ASSERT_EQ(DEVices[sc.model->deviceIndex]->noise(NOISE_DENSITY, NOISE_OPEN, models, sc.b.circuit(), &rec, nullptr),
              OK);
    ASSERT_EQ(rec.outputCount, 1);
    EXPECT_STREQ(rec.nameList[0], "onoise_s1");
    junction_test::unitTransfer(sc.b.circuit(), sc.out, MATsize(sc.b.circuit()->matrix));
    double value = 0.0;
    junction_test::densityPoint(&rec, 10.0, &value);
    double sum = 0.0;
    ASSERT_EQ(DEVices[sc.model->deviceIndex]->noise(NOISE_DENSITY, NOISE_CALCULATE, models, sc.b.circuit(), &rec, &sum),
              OK);
    const double expected = 4 * 1.3806226e-23 * 300.15 / (closed ? kRon : kRoff);
    EXPECT_NEAR(sum, expected, expected * 1e-6) << kind;
    EXPECT_NEAR(value, expected, expected * 1e-6) << kind;
    checked_free(rec.nameList);
  }
}

}  // namespace
