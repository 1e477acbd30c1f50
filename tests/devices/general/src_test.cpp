// Independent sources: waveform values against their closed forms, source
// stepping, stamps of every load, breakpoints at waveform corners, parameter
// checks, asks and the missing-value warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "prefs/preferences.h"
#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "input/devcards.h"
#include "input/symtab.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A voltage source from node a to ground whose load value is read from the
// right-hand side at its branch.
struct VsrcFixture : ::testing::Test {
  lin::Bench b;
  int a = b.node("a");
  InstanceRecord* v = b.add("Vsource", "v1", {a, 0});

  void transient(double tstep, double tstop) {
    b.circuit()->printStep = tstep;
    b.circuit()->finalTime = tstop;
  }
  double valueAt(double t, int mode = RUN_TRAN | INIT_FLOAT) {
    b.circuit()->time = t;
    EXPECT_EQ(b.load(mode), OK);
    return b.rhs(b.branch("v1"));
  }
  std::vector<double> breakpoints() {
    return {b.circuit()->breakpoints, b.circuit()->breakpoints + b.circuit()->breakpointCount};
  }
};

TEST_F(VsrcFixture, BranchStampAndDcValue) {
  ASSERT_EQ(b.set(v, VSRC_DC, 5.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  const int k = b.branch("v1");
  ASSERT_GT(k, a);
  EXPECT_DOUBLE_EQ(valueAt(0.0, RUN_DCOP | INIT_JUNCTION), 5.0);
  EXPECT_EQ(b.at(a, k), 1.0);
  EXPECT_EQ(b.at(k, a), 1.0);
  EXPECT_FALSE(b.has(k, k));
  EXPECT_TRUE(b.messages.empty());
}

TEST_F(VsrcFixture, PulseDefaultsFromStepAndStopTime) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, 5.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(1e-3, 10e-3);  // TR = TF = 1 ms, PW = PER = 10 ms
  EXPECT_DOUBLE_EQ(valueAt(0.5e-3), 2.5);
  EXPECT_DOUBLE_EQ(valueAt(1e-3), 5.0);
  EXPECT_DOUBLE_EQ(valueAt(9e-3), 5.0);
}

TEST_F(VsrcFixture, PulseShapeAndPeriodicity) {
  ASSERT_EQ(b.set(v, VSRC_DC, 1.0), OK);
  // V1 1, V2 3, TD 1, TR 1, TF 2, PW 2, PER 10.
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {1.0, 3.0, 1.0, 1.0, 2.0, 2.0, 10.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 100.0);
  struct Case {
    double t, value;
  } cases[] = {
      {0.0, 1.0},  {1.0, 1.0},  {1.5, 2.0},  {2.0, 3.0},  {4.0, 3.0}, {5.0, 2.0},
      {6.0, 1.0},  {9.0, 1.0},  {11.5, 2.0}, {15.0, 2.0}, {31.5, 2.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(valueAt(c.t), c.value, 1e-12) << "t = " << c.t;
  // In the DC modes the DC value stands, the function is not used.
  EXPECT_DOUBLE_EQ(valueAt(1.5, RUN_DCOP | INIT_FLOAT), 1.0);
}

TEST_F(VsrcFixture, PulseShorterPeriodThanShapeStillRepeats) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, 4.0, 0.0, 1.0, 1.0, 2.0, 3.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 10.0);
  EXPECT_DOUBLE_EQ(valueAt(0.5), 2.0);
  EXPECT_DOUBLE_EQ(valueAt(3.5), 2.0);  // folded to 0.5
}

TEST_F(VsrcFixture, PulseDropAtPeriodEndHasBothSides) {
  // V1 0, V2 4, TR 4, PER 3: each period ends at 3 on the rise, then drops
  // to 0. The drop's time gives the value before it (as at 3 itself), and so
  // does a time within half the minimum step after it; its right side is
  // a corner a hundred-thousandth of the maximum step after it.
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, 4.0, 0.0, 4.0, 1.0, 1.0, 3.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 20.0);
  EngineCircuit* c = b.circuit();
  c->minStep = 1e-6;
  c->maxStep = 1.0;
  for (double k : {1.0, 2.0, 5.0}) {
    const double drop = 3.0 * k;
    EXPECT_DOUBLE_EQ(valueAt(drop), 3.0) << k;
    EXPECT_DOUBLE_EQ(valueAt(drop + 0.4e-6), 3.0) << k;
    EXPECT_NEAR(valueAt(drop + 0.6e-6), 0.6e-6, 1e-12) << k;
    EXPECT_DOUBLE_EQ(valueAt(drop + 1.5), 1.5) << k;
  }
  std::vector<double> corners;
  for (c->time = 0.0; c->time < 10.0;) {
    c->breakpointCount = 0;
    ASSERT_EQ(CKTacceptAll(c), OK);
    ASSERT_EQ(c->breakpointCount, 1);
    corners.push_back(c->breakpoints[0]);
    c->time = c->breakpoints[0];
  }
  EXPECT_EQ(corners, (std::vector<double>{3.0, 3.0 + 1e-5, 6.0, 6.0 + 1e-5, 9.0, 9.0 + 1e-5, 12.0}));
}

TEST_F(VsrcFixture, PulseWithEqualLevelsHasNoCorners) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {2.0, 2.0, 1.0, 1.0, 1.0, 1.0, 5.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 20.0);
  for (double t : {0.0, 0.5, 1.0, 7.0}) {
    b.circuit()->time = t;
    ASSERT_EQ(CKTacceptAll(b.circuit()), OK);
  }
  EXPECT_EQ(b.circuit()->breakpointCount, 0);
  EXPECT_DOUBLE_EQ(valueAt(7.5), 2.0);
}

TEST_F(VsrcFixture, SineWithDelayAndDamping) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_SINE, {1.0, 2.0, 50.0, 0.01, 30.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(1e-4, 0.1);
  EXPECT_DOUBLE_EQ(valueAt(0.005), 1.0);
  EXPECT_DOUBLE_EQ(valueAt(0.01), 1.0);
  const double t = 0.0137, u = t - 0.01;
  EXPECT_NEAR(valueAt(t), 1.0 + 2.0 * std::sin(2 * kPi * 50.0 * u) * std::exp(-u * 30.0), 1e-12);
}

TEST_F(VsrcFixture, SineWithoutFrequencyUsesStopTime) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_SINE, {0.5, 1.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(1e-3, 0.2);
  EXPECT_NEAR(valueAt(0.05), 0.5 + std::sin(2 * kPi * 5.0 * 0.05), 1e-12);
}

TEST_F(VsrcFixture, ExpRiseAndFallAndDelayDefaults) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_EXP, {0.0, 4.0, 1.0, 2.0, 5.0, 3.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.5, 20.0);
  EXPECT_DOUBLE_EQ(valueAt(1.0), 0.0);
  EXPECT_NEAR(valueAt(3.0), 4.0 * (1 - std::exp(-1.0)), 1e-12);
  EXPECT_NEAR(valueAt(8.0), 4.0 * (1 - std::exp(-3.5)) - 4.0 * (1 - std::exp(-1.0)), 1e-12);

  // TD1 written as 0 rises from time 0; absent it waits one print step.
  lin::Bench other;
  int n = other.node("n");
  auto* v0 = other.add("Vsource", "v0", {n, 0});
  auto* vAbsent = other.add("Vsource", "vabsent", {n, 0});
  ASSERT_EQ(other.set(v0, VSRC_DC, 0.0), OK);
  ASSERT_EQ(other.set(vAbsent, VSRC_DC, 0.0), OK);
  ASSERT_EQ(other.setList(v0, VSRC_EXP, {0.0, 1.0, 0.0, 1.0}), OK);
  ASSERT_EQ(other.setList(vAbsent, VSRC_EXP, {0.0, 1.0}), OK);
  ASSERT_EQ(other.prepare(), OK);
  other.circuit()->printStep = 0.5;
  other.circuit()->finalTime = 10.0;
  other.circuit()->time = 0.4;
  ASSERT_EQ(other.load(RUN_TRAN | INIT_FLOAT), OK);
  EXPECT_NEAR(other.rhs(other.branch("v0")), 1 - std::exp(-0.4), 1e-12);
  EXPECT_EQ(other.rhs(other.branch("vabsent")), 0.0);
}

TEST_F(VsrcFixture, PwlHoldsEndsAndInterpolates) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PWL, {1.0, 2.0, 2.0, 4.0, 4.0, -2.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 10.0);
  struct Case {
    double t, value;
  } cases[] = {{0.0, 2.0}, {1.0, 2.0}, {1.25, 2.5}, {2.0, 4.0}, {3.0, 1.0}, {4.0, -2.0}, {7.0, -2.0}};
  for (const Case& c : cases) EXPECT_NEAR(valueAt(c.t), c.value, 1e-12) << "t = " << c.t;
}

// The piecewise-linear rule read pair by pair: before the first time the
// first value; the first pair whose time equals t, or the first pair with
// t strictly inside its segment; else the last coefficient.
double pwlByRule(const std::vector<double>& c, double t) {
  const std::size_t pairs = c.size() / 2;
  if (t < c[0]) return c[1];
  for (std::size_t i = 0; i + 1 < pairs; ++i) {
    if (t == c[2 * i]) return c[2 * i + 1];
    if (t > c[2 * i] && t < c[2 * i + 2]) {
      return c[2 * i + 1] + (c[2 * i + 3] - c[2 * i + 1]) * (t - c[2 * i]) / (c[2 * i + 2] - c[2 * i]);
    }
  }
  return c.back();
}

TEST_F(VsrcFixture, PwlLookUpsFromAnywhereAgreeWithTheRule) {
  // Seeded tables with drops (pairs sharing a time) and repeated pairs, read
  // at random times that walk forward in small and large strides and jump
  // back, at the table's own times too: every value is the rule's, bit for
  // bit, whatever the look-up before it.
  std::mt19937 rng(9);
  for (int table = 0; table < 20; ++table) {
    lin::Bench bench;
    const int node = bench.node("a");
    InstanceRecord* source = bench.add("Vsource", "v1", {node, 0});
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int pairs = 2 + static_cast<int>(unit(rng) * 300);
    std::vector<double> c;
    double t = unit(rng);
    for (int i = 0; i < pairs; ++i) {
      const double u = unit(rng);
      if (i > 0 && u > 0.15) t += unit(rng);  // else a drop or a repeated pair
      const double value = u < 0.05 && i > 0 ? c.back() : unit(rng);
      c.push_back(t);
      c.push_back(value);
    }
    ASSERT_EQ(bench.set(source, VSRC_DC, 0.0), OK);
    ASSERT_EQ(bench.setList(source, VSRC_PWL, c), OK);
    ASSERT_EQ(bench.prepare(), OK);
    bench.circuit()->printStep = 0.1;
    bench.circuit()->finalTime = t + 2.0;
    double at = 0.0;
    for (int k = 0; k < 2000; ++k) {
      const double u = unit(rng);
      if (u < 0.1) {
        at = c[2 * static_cast<std::size_t>(unit(rng) * pairs)];
      } else if (u < 0.2) {
        at = unit(rng) * (t + 2.0) - 1.0;
      } else {
        at += (u < 0.9 ? 0.01 : 1.0) * unit(rng);
      }
      bench.circuit()->time = at;
      ASSERT_EQ(bench.load(RUN_TRAN | INIT_FLOAT), OK);
      ASSERT_EQ(bench.rhs(bench.branch("v1")), pwlByRule(c, at)) << "table " << table << ", t = " << at;
    }
  }
}

TEST_F(VsrcFixture, PwlCornersAreWhereTheSlopeChanges) {
  // 0..3 on one line (decimal values), level from 3 to 5, a drop at 6 and
  // its right side, a bend at 7, level again after 8: the points at 1, 2, 4
  // and 5 are no corners.
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PWL, {0.0, 0.0, 1.0, 0.1, 2.0, 0.2, 3.0, 0.3, 4.0, 0.3, 5.0, 0.3, 6.0, 0.9,
                                    6.0, 0.0, 7.0, 1.0, 8.0, 3.0, 9.0, 3.0}),
            OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 20.0);
  EngineCircuit* c = b.circuit();
  c->minStep = 1e-9;
  c->maxStep = 1.0;
  std::vector<double> corners;
  for (c->time = 0.0;;) {
    c->breakpointCount = 0;
    ASSERT_EQ(CKTacceptAll(c), OK);
    if (c->breakpointCount == 0) break;
    corners.push_back(c->breakpoints[0]);
    c->time = c->breakpoints[0];
  }
  EXPECT_EQ(corners, (std::vector<double>{3.0, 5.0, 6.0, 6.0 + 1e-5, 7.0, 8.0}));
  EXPECT_DOUBLE_EQ(valueAt(6.0), 0.3 + 0.6 * 1.0);
  EXPECT_DOUBLE_EQ(valueAt(6.0 + 0.4e-9), 0.9);  // within half the minimum step: before the drop
  EXPECT_NEAR(valueAt(6.5), 0.5, 1e-15);
}

TEST_F(VsrcFixture, SffmAgainstClosedForm) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_SFFM, {0.5, 2.0, 1e3, 3.0, 100.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(1e-6, 1e-2);
  const double t = 3.3e-4, w = 6.283185308;
  EXPECT_NEAR(valueAt(t), 0.5 + 2.0 * std::sin(w * 1e3 * t + 3.0 * std::sin(w * 100.0 * t)), 1e-12);
}

TEST_F(VsrcFixture, PeriodicFunctionsOutsideTransientStayFinite) {
  // No stop time (0) outside a transient: the default frequencies are 0, so
  // the value is defined instead of NaN, even at a negative delay.
  ASSERT_EQ(b.setList(v, VSRC_SFFM, {1.0, 2.0}), OK);
  auto* s = b.add("Vsource", "v2", {a, 0});
  ASSERT_EQ(b.setList(s, VSRC_SINE, {0.25, 1.0, 0.0, -1.0}), OK);
  auto* p = b.add("Vsource", "v3", {a, 0});
  ASSERT_EQ(b.setList(p, VSRC_PULSE, {0.0, 1.0, -1.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_DOUBLE_EQ(valueAt(0.0, RUN_DCOP | INIT_JUNCTION), 1.0);
  EXPECT_DOUBLE_EQ(b.rhs(b.branch("v2")), 0.25);
  EXPECT_TRUE(std::isfinite(b.rhs(b.branch("v3"))));
}

TEST_F(VsrcFixture, SourceFactorScalesOnlyGivenDcValue) {
  auto* fn = b.add("Vsource", "vfn", {a, 0});
  ASSERT_EQ(b.set(v, VSRC_DC, 10.0), OK);
  ASSERT_EQ(b.setList(fn, VSRC_PWL, {0.0, 3.0, 1.0, 5.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_TRUE(b.saw("Warning: vfn: no DC value, transient time 0 value used"));
  b.circuit()->sourceFactor = 0.3;
  EXPECT_DOUBLE_EQ(valueAt(0.7, RUN_DCOP | INIT_FLOAT), 3.0);
  EXPECT_DOUBLE_EQ(b.rhs(b.branch("vfn")), 3.0);
  // The transient operating point takes the function at 0, unscaled.
  EXPECT_DOUBLE_EQ(valueAt(0.7, RUN_TRANOP | INIT_FLOAT), 10.0);
}

TEST_F(VsrcFixture, AcLoadAndPoleZeroInputSource) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.set(v, VSRC_AC_MAG, 2.0), OK);
  ASSERT_EQ(b.set(v, VSRC_AC_PHASE, 90.0), OK);
  auto* shorted = b.add("Vsource", "v2", {a, 0});
  ASSERT_EQ(b.set(shorted, VSRC_DC, 1.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  const int k = b.branch("v1"), k2 = b.branch("v2");
  ASSERT_EQ(b.acLoad(1.0), OK);
  EXPECT_NEAR(b.rhs(k), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(b.irhs(k), 2.0);
  EXPECT_EQ(b.rhs(k2), 0.0);

  ASSERT_EQ(CKTunsetupPass(b.circuit()), OK);
  ASSERT_EQ(CKTpzSetupPass(b.circuit()), OK);
  const int pk = b.branch("v1");
  MATclearComplex(b.circuit()->matrix);
  const std::complex<double> s0(0.0, 1.0);
  ASSERT_EQ(CKTpzLoadPass(b.circuit(), &s0), OK);
  EXPECT_EQ(b.at(a, pk), 1.0);
  EXPECT_EQ(b.at(pk, pk), 1.0);
  EXPECT_EQ(b.at(pk, a), 0.0);  // the input source carries no current
  const int pk2 = b.branch("v2");
  EXPECT_EQ(b.at(pk2, a), 1.0);  // the other is a short
  EXPECT_EQ(b.at(pk2, pk2), 0.0);
}

TEST_F(VsrcFixture, PulseBreakpointsNextCornerAtEveryPoint) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  // TD 1, TR 1, TF 1, PW 2, PER 10: corners 1, 2, 4, 5, then 11, 12, ...
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, 1.0, 1.0, 1.0, 1.0, 2.0, 10.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 20.0);
  EngineCircuit* c = b.circuit();
  // A minimum breakpoint distance wider than the corners' spacing merges
  // none of them.
  c->minBreak = 3.0;
  auto acceptAt = [&](double t, int atBreak) {
    c->time = t;
    c->atBreakpoint = atBreak;
    EXPECT_EQ(CKTacceptAll(c), OK);
  };
  acceptAt(0.0, 1);
  EXPECT_EQ(breakpoints(), (std::vector<double>{1.0}));  // time 0 inserts TD
  acceptAt(0.5, 0);
  EXPECT_EQ(breakpoints(), (std::vector<double>{1.0}));
  // Whether or not the point is itself a breakpoint, and wherever it lies,
  // the first corner after it goes in.
  acceptAt(1.0, 0);
  acceptAt(1.7, 0);
  acceptAt(2.0, 1);
  acceptAt(4.5, 0);
  acceptAt(7.0, 1);
  acceptAt(11.0, 0);  // the next period's start: the end of its rise
  EXPECT_EQ(breakpoints(), (std::vector<double>{1.0, 2.0, 4.0, 5.0, 11.0, 12.0}));
  acceptAt(19.5, 0);  // the next corner, 21, lies beyond the run
  EXPECT_EQ(breakpoints().back(), 12.0);

  // With TD = 0 time 0 adds the end of the first rise.
  lin::Bench other;
  int n = other.node("n");
  auto* p = other.add("Isource", "i1", {n, 0});
  ASSERT_EQ(other.set(other.add("Resistor", "r1", {n, 0}), 1, 1.0), OK);  // the matrix needs an element
  ASSERT_EQ(other.setList(p, ISRC_PULSE, {0.0, 1.0, 0.0, 0.5, 0.5, 1.0, 4.0}), OK);
  ASSERT_EQ(other.prepare(), OK);
  other.circuit()->finalTime = 10.0;
  other.circuit()->time = 0.0;
  other.circuit()->atBreakpoint = 1;
  ASSERT_EQ(CKTacceptAll(other.circuit()), OK);
  ASSERT_EQ(other.circuit()->breakpointCount, 1);
  EXPECT_EQ(other.circuit()->breakpoints[0], 0.5);
}

TEST_F(VsrcFixture, PwlBreakpointsAtItsPoints) {
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.setList(v, VSRC_PWL, {1.0, 0.0, 2.0, 1.0, 3.5, 0.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  transient(0.1, 5.0);
  EngineCircuit* c = b.circuit();
  c->atBreakpoint = 0;
  c->minBreak = 2.0;
  for (double t : {0.0, 1.0, 1.5, 2.0, 3.5}) {
    c->time = t;
    ASSERT_EQ(CKTacceptAll(c), OK) << t;
  }
  EXPECT_EQ(breakpoints(), (std::vector<double>{1.0, 2.0, 3.5}));
}

TEST_F(VsrcFixture, ParamChecksAndLastFunctionWins) {
  EXPECT_EQ(b.setList(v, VSRC_PULSE, {1.0}), ERR_BAD_PARAM);
  EXPECT_EQ(b.setList(v, VSRC_AC, {1.0, 2.0, 3.0}), ERR_BAD_PARAM);
  for (int id : {int{VSRC_CURRENT}, int{VSRC_POWER}, int{VSRC_FCN_TYPE}, int{VSRC_AC_REAL}, 99}) {
    EXPECT_EQ(b.set(v, id, 1.0), ERR_BAD_PARAM) << id;
  }
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, 1.0, 2.0}), OK);
  ASSERT_EQ(b.setList(v, VSRC_SINE, {0.0, 1.0, 50.0, 0.0}), OK);
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(b.circuit(), v, VSRC_FCN_TYPE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, SRC_SINE);
  ASSERT_EQ(CKTaskInst(b.circuit(), v, VSRC_FCN_ORDER, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, 4);
  ParamValue list;
  ASSERT_EQ(CKTaskInst(b.circuit(), v, VSRC_FCN_COEFFS, &list, nullptr), OK);
  ASSERT_EQ(list.v.count, 4);
  EXPECT_EQ(list.v.rVec[2], 50.0);
  checked_free(list.v.rVec);
  // One "ac" element sets the magnitude; the phase defaults to 0 at temp.
  ASSERT_EQ(b.setList(v, VSRC_AC, {3.0}), OK);
  ASSERT_EQ(b.prepare(), OK);
  ParamValue pair;
  ASSERT_EQ(CKTaskInst(b.circuit(), v, VSRC_AC, &pair, nullptr), OK);
  ASSERT_EQ(pair.v.count, 2);
  EXPECT_EQ(pair.v.rVec[0], 3.0);
  EXPECT_EQ(pair.v.rVec[1], 0.0);
  checked_free(pair.v.rVec);
  EXPECT_TRUE(b.saw("Warning: v1: no DC value, transient time 0 value used"));
}

TEST_F(VsrcFixture, CurrentAndPowerAsks) {
  ASSERT_EQ(b.set(v, VSRC_DC, 2.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  EngineCircuit* c = b.circuit();
  const int k = b.branch("v1");
  c->solution[a] = 2.0;
  c->solution[k] = -0.5;  // 0.5 A delivered by the source
  c->analysisKind = KIND_OP;
  double x = 0;
  ASSERT_EQ(b.ask(v, VSRC_CURRENT, &x), OK);
  EXPECT_EQ(x, -0.5);
  ASSERT_EQ(b.ask(v, VSRC_POWER, &x), OK);
  EXPECT_EQ(x, 1.0);
  c->analysisKind = KIND_AC;
  EXPECT_EQ(b.ask(v, VSRC_CURRENT, &x), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "VSRCask");
  EXPECT_EQ(b.ask(v, VSRC_POWER, &x), ERR_NO_AC_POWER);
}

TEST(Isrc, LoadsWarningsAndAsks) {
  lin::Bench b;
  int p = b.node("p"), n = b.node("n");
  auto* dc = b.add("Isource", "i1", {p, n});
  auto* bare = b.add("Isource", "i2", {p, n});
  auto* fn = b.add("Isource", "i3", {p, n});
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {p, n}), 1, 1.0), OK);  // the matrix needs an element
  ASSERT_EQ(b.set(dc, ISRC_DC, 2e-3), OK);
  ASSERT_EQ(b.setList(fn, ISRC_SFFM, {0.0, 1.0, 10.0, 0.0}), OK);
  ASSERT_EQ(b.set(dc, ISRC_AC_MAG, 1.0), OK);
  ASSERT_EQ(b.set(dc, ISRC_AC_PHASE, 180.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_TRUE(b.saw("Warning: Source i2 has no value, DC 0 assumed\n"));
  EXPECT_TRUE(b.saw("Warning: Source i3 has no DC value, transient time 0 value used"));
  (void)bare;

  // The DC value flows from I+ through the source into I-; the source
  // factor scales it in the DC modes.
  b.circuit()->sourceFactor = 0.5;
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(b.rhs(p), -1e-3);
  EXPECT_DOUBLE_EQ(b.rhs(n), 1e-3);
  // In a transient the FM function with the full-precision 2 pi.
  b.circuit()->sourceFactor = 1.0;
  b.circuit()->finalTime = 1.0;
  b.circuit()->time = 0.01;
  ASSERT_EQ(b.load(RUN_TRAN | INIT_FLOAT), OK);
  const double fm = std::sin(6.283185307179586 * 10.0 * 0.01);
  EXPECT_NEAR(b.rhs(n), 2e-3 + fm, 1e-15);

  ASSERT_EQ(b.acLoad(1.0), OK);
  EXPECT_NEAR(b.rhs(p), 1.0, 1e-15);
  EXPECT_NEAR(b.irhs(p), 0.0, 1e-15);

  b.circuit()->solution[p] = 3.0;
  b.circuit()->solution[n] = 1.0;
  b.circuit()->analysisKind = KIND_AC;
  double x = 0;
  ASSERT_EQ(b.ask(dc, ISRC_VOLTS, &x), OK);  // answered in any kind
  EXPECT_EQ(x, -2.0);
  EXPECT_EQ(b.ask(dc, ISRC_POWER, &x), ERR_NO_AC_POWER);
  EXPECT_STREQ(engineErrorRoutine, "ISRCask");
  b.circuit()->analysisKind = KIND_OP;
  ASSERT_EQ(b.ask(dc, ISRC_POWER, &x), OK);
  EXPECT_DOUBLE_EQ(x, 4e-3);
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(b.circuit(), fn, ISRC_FCN_TYPE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, SRC_SFFM);
  ASSERT_EQ(CKTaskInst(b.circuit(), dc, ISRC_NEG_NODE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, p);
}

TEST(SourcesInCircuit, DividerOperatingPoint) {
  lin::Bench b;
  int in = b.node("in"), mid = b.node("mid");
  auto* v = b.add("Vsource", "v1", {in, 0});
  auto* r1 = b.add("Resistor", "r1", {in, mid});
  auto* r2 = b.add("Resistor", "r2", {mid, 0});
  ASSERT_EQ(b.set(v, VSRC_DC, 10.0), OK);
  ASSERT_EQ(b.set(r1, 1, 1e3), OK);
  ASSERT_EQ(b.set(r2, 1, 1e3), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK);
  EXPECT_NEAR(b.v(in), 10.0, 1e-9);
  EXPECT_NEAR(b.v(mid), 5.0, 1e-9);
  EXPECT_NEAR(b.v(b.branch("v1")), -0.005, 1e-12);
}

}  // namespace

namespace {

// A node that only a current source touches has no equation of its own: the
// source's load leaves the vectors alone there instead of writing past them.
TEST(Isrc, NodeWithoutEquationIsNotWritten) {
  lin::Bench b;
  int a = b.node("a");
  int f = b.node("floating");
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {a, 0}), 1, 1.0), OK);
  auto* i = b.add("Isource", "i1", {f, a});
  ASSERT_EQ(b.set(i, ISRC_DC, 1.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_LT(MATsize(b.circuit()->matrix), f);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_EQ(b.rhs(a), 1.0);
  ASSERT_EQ(b.acLoad(1.0), OK);
}

}  // namespace

namespace {

// Card text through the device-card reader, whose value cell (and its list
// array) is shared between parameters: the source keeps its own copy of the
// function coefficients, so a later list on the card leaves them intact.
TEST(SourceCards, FunctionCoefficientsSurviveLaterListsOnTheCard) {
  reset_preferences_to_defaults();
  lin::Bench b;
  int a = b.node("a");
  auto* v = b.add("Vsource", "v1", {a, 0});
  SymbolTable* table = INPnewSymbolTable(16);
  ASSERT_NE(table, nullptr);
  const char* text = "dc 0 pulse(0 5 1m 1u 1u 2m 4m) ac 1 90";
  const char* cursor = text;
  double unlabeled = 0;
  bool found = false;
  char* message = INPparseInstanceParams(&cursor, b.circuit(), CKTdeviceIndex("Vsource"), v, &unlabeled, &found,
                                         table);
  EXPECT_EQ(message, nullptr) << (message ? message : "");
  checked_free(message);
  INPfreeSymbolTable(table);

  ParamValue coeffs;
  ASSERT_EQ(CKTaskInst(b.circuit(), v, VSRC_PULSE, &coeffs, nullptr), OK);
  ASSERT_EQ(coeffs.v.count, 7);
  const double expected[] = {0.0, 5.0, 1e-3, 1e-6, 1e-6, 2e-3, 4e-3};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(coeffs.v.rVec[i], expected[i]) << i;
  checked_free(coeffs.v.rVec);
  double x = 0;
  ASSERT_EQ(b.ask(v, VSRC_AC_PHASE, &x), OK);
  EXPECT_EQ(x, 90.0);
}

}  // namespace
