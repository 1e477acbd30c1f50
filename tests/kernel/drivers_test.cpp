// Operating-point, DC transfer-curve and AC drivers on kit circuits with a
// recording front end: plot layout, closed-form values, source restoration,
// sweep counts, pause and continuation, and refused output.
#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "kernel/acan.h"
#include "kernel/anparams.h"
#include "kernel/dcop_an.h"
#include "kernel/dctrcurv.h"
#include "kernel/errors.h"
#include "tests/kernel/drivers_fixture.h"

namespace {

using drivers_test::column;
using drivers_test::DriverBench;
using drivers_test::RecordedPlot;

// Divider: v1 (10 V) at a, 1 mS from a to b, 3 mS from b to ground, so
// V(b) = 10 x 1 / 4 = 2.5 V and the source current is -(10 - 2.5) x 1 mS.
struct Divider {
  // Members are initialised in declaration order and every node and device below is made through
  // the bench, so b has to stay first.
  DriverBench b;
  int a = b.node("a");
  int n = b.node("b");
  kit::KitV* v1 = b.addV("v1", a, 0, 10.0);
  kit::KitG* g1 = b.addG(a, n, 1e-3);
  kit::KitG* g2 = b.addG(n, 0, 3e-3);
};

// The solution is checked against the divider's closed form, and the recorded plot against the
// layout the front end is handed: nodes in the order they were created, then the source's branch
// current.
TEST(OpDriver, DividerPointAndPlotLayout) {
  Divider d;
  ASSERT_EQ(d.b.prepare(), OK);
  AnalysisJob job{};
  job.type = ANALYSIS_OP;
  job.name = "op1";
  // The driver takes its job from the circuit, so currentJob has to be set before each call, and
  // the job on the stack has to outlive it.
  d.b.circuit()->currentJob = &job;
  ASSERT_EQ(DCop(d.b.circuit(), 1), OK);

  ASSERT_EQ(d.b.plots.size(), 1u);
  const RecordedPlot& p = d.b.plots[0];
  EXPECT_EQ(p.title, "op1");
  EXPECT_EQ(p.reference, "");
  EXPECT_EQ(p.dataKind, PARAM_REAL);
  ASSERT_EQ(p.names, (std::vector<std::string>{"a", "b", "v1#branch"}));
  ASSERT_EQ(p.real.size(), 1u);
  EXPECT_NEAR(p.real[0][0], 10.0, 1e-9);
  EXPECT_NEAR(p.real[0][1], 2.5, 1e-9);
  EXPECT_NEAR(p.real[0][2], -7.5e-3, 1e-12);
  EXPECT_TRUE(p.ended);
  // beginPlot hands out the address of its RecordedPlot as the plot handle. The deque keeps that
  // address valid when later plots are appended, which a vector would not.
  EXPECT_EQ(job.plot, reinterpret_cast<DataPlot*>(&d.b.plots[0]));
  EXPECT_EQ(d.b.circuit()->analysisKind, KIND_OP);
}

// Ground is the only node, so there is no vector to put in a plot. The driver has to report this
// before it opens one: beginPlot appends a record on every call, so an empty list shows it was not
// reached.
TEST(OpDriver, GroundOnlyCircuitHasNothingToName) {
  DriverBench b;
  AnalysisJob job{};
  job.name = "op";
  b.circuit()->currentJob = &job;
  EXPECT_EQ(DCop(b.circuit(), 1), ERR_NOT_FOUND);
  EXPECT_TRUE(b.plots.empty());
}

// The plot is opened only once the solution stands: a failed operating
// point leaves none behind.
TEST(OpDriver, FailedSolutionOpensNoPlot) {
  DriverBench b;
  const int a = b.node("a");
  const int n = b.node("b");
  b.addG(a, n, 1e-3);  // nothing ties the pair to ground: singular
  // Preparing the circuit succeeds even though its matrix is singular; the failure appears only
  // when the driver solves.
  ASSERT_EQ(b.prepare(), OK);
  AnalysisJob job{};
  job.type = ANALYSIS_OP;
  job.name = "op";
  b.circuit()->currentJob = &job;
  EXPECT_NE(DCop(b.circuit(), 1), OK);
  EXPECT_TRUE(b.plots.empty());
  EXPECT_EQ(job.plot, nullptr);
}

// A point the front end refuses must not end in success.
TEST(OpDriver, RefusedPointIsAnError) {
  Divider d;
  ASSERT_EQ(d.b.prepare(), OK);
  AnalysisJob job{};
  job.name = "op";
  d.b.circuit()->currentJob = &job;
  // addPoint returns this code before it stores anything, and the driver has to pass the same code
  // on to its caller.
  d.b.failAddPoint = ERR_NO_MEMORY;
  EXPECT_EQ(DCop(d.b.circuit(), 1), ERR_NO_MEMORY);
}

// ---------------------------------------------------------------------------
// DC transfer curve.

DCjob sweepJob(const char* source, double start, double stop, double step) {
  // Zero initialisation leaves nestLevel at 0, which means a single level. A test that wants a
  // second level fills in the entries at index 1 and sets nestLevel to 1.
  DCjob job{};
  job.type = ANALYSIS_DC;
  job.name = "dc1";
  job.sourceName[0] = source;
  job.start[0] = start;
  job.stop[0] = stop;
  job.step[0] = step;
  job.levelGiven[0] = 1;
  return job;
}

TEST(DcDriver, SweepValuesAndSourceRestored) {
  Divider d;
  ASSERT_EQ(d.b.prepare(), OK);
  DCjob job = sweepJob(d.v1->name, 0.0, 1.0, 0.3);
  d.b.circuit()->currentJob = &job;
  ASSERT_EQ(DCtrCurv(d.b.circuit(), 1), OK);

  ASSERT_EQ(d.b.plots.size(), 1u);
  const RecordedPlot& p = d.b.plots[0];
  EXPECT_EQ(p.reference, "v1");
  // The scale is compared exactly below, so the expected values are built by the same repeated
  // addition as in the sweep: in doubles 0.3 + 0.3 + 0.3 is not the literal 0.9.
  EXPECT_EQ(p.title, "dc1");
  // |1 / 0.3| + 0.5 gives 3 steps: 0, 0.3, 0.6, 0.9, each the previous plus the step.
  const double expected[] = {0.0, 0.3, 0.3 + 0.3, 0.3 + 0.3 + 0.3};
  ASSERT_EQ(p.scale.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.scale[i], expected[i]);
    EXPECT_NEAR(p.real[i][column(p, "b")], expected[i] / 4.0, 1e-9);
    // The branch current is -(v - v / 4) x 1 mS = -0.75e-3 v, for example -0.225 mA at v = 0.3.
    EXPECT_NEAR(p.real[i][column(p, "v1#branch")], -expected[i] * 0.75e-3, 1e-12);
  }
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(d.v1->volts, 10.0);
  EXPECT_EQ(d.b.dcGiven[d.v1], 0);   // it had no DC value given before the sweep
}

// The refusal comes at the first point, when the source stands at the sweep's start value of 0.
// Reading 10 V afterwards shows that the error path restores it too.
TEST(DcDriver, RefusedPointIsAnErrorAndTheSourceIsPutBack) {
  Divider d;
  ASSERT_EQ(d.b.prepare(), OK);
  DCjob job = sweepJob(d.v1->name, 0.0, 1.0, 0.5);
  d.b.circuit()->currentJob = &job;
  d.b.failAddPoint = ERR_NO_MEMORY;
  EXPECT_EQ(DCtrCurv(d.b.circuit(), 1), ERR_NO_MEMORY);
  EXPECT_EQ(d.v1->volts, 10.0);
}

// The step count uses the size of the ratio, |(0 - 1) / 0.5| + 0.5 = 2.5, cut to 2 steps. The step
// keeps its own sign, so the values climb from 1.0 to 2.0, away from the stop value.
TEST(DcDriver, DescendingRangeWithPositiveStepStillCountsSteps) {
  Divider d;
  ASSERT_EQ(d.b.prepare(), OK);
  DCjob job = sweepJob(d.v1->name, 1.0, 0.0, 0.5);
  d.b.circuit()->currentJob = &job;
  ASSERT_EQ(DCtrCurv(d.b.circuit(), 1), OK);
  EXPECT_EQ(d.b.plots[0].scale, (std::vector<double>{1.0, 1.5, 2.0}));
}

// Two levels: the current source outside, the voltage source inside.
TEST(DcDriver, NestedSweepRunsTheInnerSourceFastest) {
  Divider d;
  kit::KitI* i1 = d.b.addI(0, d.n, 1e-3);   // injects into b
  ASSERT_EQ(d.b.prepare(), OK);
  DCjob job = sweepJob(d.v1->name, 0.0, 1.0, 0.5);
  job.sourceName[1] = i1->name;
  job.start[1] = 0.0;
  job.stop[1] = 2e-3;
  job.step[1] = 1e-3;
  job.levelGiven[1] = 1;
  job.nestLevel = 1;
  d.b.circuit()->currentJob = &job;
  ASSERT_EQ(DCtrCurv(d.b.circuit(), 1), OK);

  const RecordedPlot& p = d.b.plots[0];
  ASSERT_EQ(p.real.size(), 9u);
  for (int outer = 0; outer < 3; ++outer)
    for (int inner = 0; inner < 3; ++inner) {
      const int k = outer * 3 + inner;
      const double v = 0.5 * inner, i = 1e-3 * outer;
      // The scale holds the inner source only, so 0, 0.5, 1 repeats for each value of the outer
      // one.
      EXPECT_NEAR(p.scale[k], v, 1e-12);
      // Node equation at b: V(b) = (v x 1 mS + i) / (1 mS + 3 mS). For outer = 2 and inner = 1, k
      // is 7 and V(b) = (0.5 mA + 2 mA) / 4 mS = 0.625 V.
      EXPECT_NEAR(p.real[k][column(p, "b")], (v * 1e-3 + i) / 4e-3, 1e-9) << k;
    }
  // Both original values differ from the last swept ones (1 V and 2 mA), so a source left at its
  // final sweep value would show here.
  EXPECT_EQ(d.v1->volts, 10.0);
  EXPECT_EQ(i1->amps, 1e-3);
}

// A swept current source labels the scale with its name plus "#branch", where a voltage source
// uses the bare name. At the second point b carries (10 mA + 1 mA) / 4 mS = 2.75 V, so the swept
// current did reach the solution.
TEST(DcDriver, CurrentSourceReferenceIsItsBranchName) {
  Divider d;
  kit::KitI* i1 = d.b.addI(0, d.n, 0.0);
  ASSERT_EQ(d.b.prepare(), OK);
  DCjob job = sweepJob(i1->name, 0.0, 1e-3, 1e-3);
  d.b.circuit()->currentJob = &job;
  ASSERT_EQ(DCtrCurv(d.b.circuit(), 1), OK);
  EXPECT_EQ(d.b.plots[0].reference, std::string(i1->name) + "#branch");
  ASSERT_EQ(d.b.plots[0].real.size(), 2u);
  EXPECT_NEAR(d.b.plots[0].real[1][column(d.b.plots[0], "b")], (10.0 * 1e-3 + 1e-3) / 4e-3, 1e-9);
}

// Three refused sweeps run in turn on one prepared circuit. None may open a plot, and each must
// leave v1 as it was, so that the next one starts from the original state.
TEST(DcDriver, MissingSourceAndZeroStepAreRefusedWithTheSourcesPutBack) {
  Divider d;
  ASSERT_EQ(d.b.prepare(), OK);
  DCjob missing = sweepJob(d.b.store("vx"), 0.0, 1.0, 0.1);
  d.b.circuit()->currentJob = &missing;
  EXPECT_EQ(DCtrCurv(d.b.circuit(), 1), ERR_NO_DEVICE);
  ASSERT_FALSE(d.b.messages.empty());
  EXPECT_EQ(d.b.messages.back(), "Fatal error: DCtrCurv: source vx not in circuit.");

  // The first level is taken over before the second one is found missing.
  DCjob second = sweepJob(d.v1->name, 0.0, 1.0, 0.1);
  second.sourceName[1] = d.b.store("vy");
  second.step[1] = 1.0;
  second.nestLevel = 1;
  d.b.circuit()->currentJob = &second;
  EXPECT_EQ(DCtrCurv(d.b.circuit(), 1), ERR_NO_DEVICE);
  EXPECT_EQ(d.v1->volts, 10.0);

  // A zero step has to be caught before the step count is formed, since that divides the range by
  // the step.
  DCjob zero = sweepJob(d.v1->name, 0.0, 1.0, 0.0);
  d.b.circuit()->currentJob = &zero;
  EXPECT_EQ(DCtrCurv(d.b.circuit(), 1), ERR_BAD_PARAM);
  EXPECT_EQ(d.b.messages.back(), "Fatal error: DCtrCurv: Step value for v1 cannot be Zero.");
  EXPECT_EQ(d.v1->volts, 10.0);
  EXPECT_EQ(d.b.dcGiven[d.v1], 0);
  EXPECT_TRUE(d.b.plots.empty());
}

// Without an installed access the sweep goes through the type's param and
// ask routines; a type without an ask routine cannot be swept.
TEST(DcDriver, FallbackThroughParameterRoutines) {
  Divider d;
  kit::KitI* i1 = d.b.addI(0, d.n, 1e-3);
  ASSERT_EQ(d.b.prepare(), OK);
  // The bench's constructor installs both accesses, so they can be removed only after the Divider
  // exists.
  DCsetSweepSource(DC_SWEEP_VOLTAGE, nullptr);
  DCsetSweepSource(DC_SWEEP_CURRENT, nullptr);
  DCjob job = sweepJob(d.v1->name, 0.0, 2.0, 1.0);
  d.b.circuit()->currentJob = &job;
  ASSERT_EQ(DCtrCurv(d.b.circuit(), 1), OK);
  const RecordedPlot& p = d.b.plots.at(0);
  ASSERT_EQ(p.scale, (std::vector<double>{0.0, 1.0, 2.0}));
  // i1 is not swept here and keeps its 1 mA, which gives (2 mA + 1 mA) / 4 mS = 0.75 V at the last
  // point.
  EXPECT_NEAR(p.real[2][column(p, "b")], (2.0 * 1e-3 + 1e-3) / 4e-3, 1e-9);
  EXPECT_EQ(d.v1->volts, 10.0);

  DCjob current = sweepJob(i1->name, 0.0, 1.0, 1.0);
  d.b.circuit()->currentJob = &current;
  EXPECT_EQ(DCtrCurv(d.b.circuit(), 1), ERR_UNSUPPORTED);
  EXPECT_EQ(i1->amps, 1e-3);
  // The one plot is from the voltage sweep above; the refused current sweep added none.
  EXPECT_EQ(d.b.plots.size(), 1u);
}

// Pausing after every point and continuing gives the uninterrupted points;
// while paused the sources hold their own values.
TEST(DcDriver, PauseAndContinueGiveTheSamePoints) {
  auto build = [](Divider& d, kit::KitI*& i1) {
    i1 = d.b.addI(0, d.n, 2e-3);
    EXPECT_EQ(d.b.prepare(), OK);
  };
  // start[1] stays 0 from the zeroed job, so the outer level runs 0, 1, 2 mA. The inner one takes
  // 8 steps from -1 to 1 V, 9 points, for 27 points in all.
  auto makeJob = [](Divider& d, kit::KitI* i1) {
    DCjob job = sweepJob(d.v1->name, -1.0, 1.0, 0.25);
    job.sourceName[1] = i1->name;
    job.step[1] = 1e-3;
    job.stop[1] = 2e-3;
    job.nestLevel = 1;
    return job;
  };
  Divider whole;
  kit::KitI* wi = nullptr;
  build(whole, wi);
  DCjob wholeJob = makeJob(whole, wi);
  whole.b.circuit()->currentJob = &wholeJob;
  ASSERT_EQ(DCtrCurv(whole.b.circuit(), 1), OK);

  // The front-end callbacks record into the bench constructed last. The uninterrupted run
  // therefore has to finish before this second bench is created, or its points would land in the
  // wrong one.
  Divider parts;
  kit::KitI* pi = nullptr;
  build(parts, pi);
  DCjob partJob = makeJob(parts, pi);
  parts.b.circuit()->currentJob = &partJob;
  parts.b.pauseAt = 1;
  int rc = DCtrCurv(parts.b.circuit(), 1);
  int pauses = 0;
  while (rc == ERR_PAUSE) {
    ++pauses;
    EXPECT_EQ(parts.v1->volts, 10.0);
    EXPECT_EQ(pi->amps, 2e-3);
    EXPECT_FALSE(parts.b.plots[0].ended);
    // stopTests keeps counting across calls, so this asks for a pause at the very next stop test.
    parts.b.pauseAt = parts.b.stopTests + 1;
    // A second argument of 0 continues the paused run, where 1 starts afresh. The same job object
    // has to be passed throughout, because it carries the state of the sweep between calls.
    rc = DCtrCurv(parts.b.circuit(), 0);
  }
  ASSERT_EQ(rc, OK);
  // A stop test follows every point (27) and every step of the outer level (3).
  EXPECT_EQ(pauses, 9 * 3 + 3);
  // Continuing adds to the plot already open. The last pause comes after the final point, so the
  // last call has no point left to store and only ends the plot.
  ASSERT_EQ(parts.b.plots.size(), 1u);
  EXPECT_EQ(parts.b.plots[0].scale, whole.b.plots[0].scale);
  EXPECT_EQ(parts.b.plots[0].real, whole.b.plots[0].real);
  EXPECT_TRUE(parts.b.plots[0].ended);
}

// ---------------------------------------------------------------------------
// AC.

using LowPass = drivers_test::RcLowPass;

ACjob acJob(int kind, int points, double start, double stop) {
  ACjob job{};
  job.type = ANALYSIS_AC;
  job.name = "ac1";
  job.stepKind = kind;
  job.numPoints = points;
  job.startFreq = start;
  job.stopFreq = stop;
  return job;
}

// The corner frequency 1 / (2 pi RC) is about 159 Hz, so the sweep covers both the flat and the
// falling part of the response. At 1000 Hz w RC is about 6.28, giving a magnitude near 0.157 and a
// phase near -81 degrees.
TEST(AcDriver, DecadeSweepOfAnRcLowPass) {
  LowPass lp;
  ASSERT_EQ(lp.b.prepare(), OK);
  ACjob job = acJob(AC_STEP_DECADE, 10, 1.0, 1000.0);
  lp.b.circuit()->currentJob = &job;
  ASSERT_EQ(ACan(lp.b.circuit(), 1), OK);

  const RecordedPlot& p = lp.b.plots.at(0);
  EXPECT_EQ(p.reference, "frequency");
  EXPECT_EQ(p.dataKind, PARAM_COMPLEX);
  EXPECT_EQ(p.attributes, (std::vector<int>{OUTATTR_LOGARITHMIC}));
  // Three decades of ten points each, plus the start.
  ASSERT_EQ(p.scale.size(), 31u);
  EXPECT_NEAR(p.scale.back(), 1000.0, 1000.0 * 1e-3);
  const int out = column(p, "b");
  const double rc = 1e3 * 1e-6;
  for (std::size_t k = 0; k < p.scale.size(); ++k) {
    const double f = p.scale[k];
    // Point k lies at 10^(k / 10) Hz, so k = 10 is 10 Hz. The tolerance is relative to f, which
    // leaves room for rounding across the sweep.
    EXPECT_NEAR(f, std::pow(10.0, k / 10.0), f * 1e-9);
    const double w = 2 * M_PI * f;
    const std::complex<double> h = p.complex[k][out];
    EXPECT_NEAR(std::abs(h), 1.0 / std::sqrt(1.0 + w * w * rc * rc), 1e-9) << f;
    EXPECT_NEAR(std::arg(h), -std::atan(w * rc), 1e-9) << f;
  }
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(lp.b.circuit()->analysisKind, KIND_AC);
}

// Three linear points from 100 to 200 Hz are (200 - 100) / (3 - 1) = 50 Hz apart, while one or two
// points are expected to give the start frequency alone. One point per octave doubles the
// frequency each time: 100, 200, 400, 800.
TEST(AcDriver, OctaveAndLinearCounts) {
  struct Case {
    int kind, points;
    double start, stop;
    std::vector<double> freqs;
  } cases[] = {
      {AC_STEP_LINEAR, 2, 100.0, 200.0, {100.0}},
      {AC_STEP_LINEAR, 1, 100.0, 200.0, {100.0}},
      {AC_STEP_LINEAR, 3, 100.0, 200.0, {100.0, 150.0, 200.0}},
      {AC_STEP_OCTAVE, 1, 100.0, 800.0, {100.0, 200.0, 400.0, 800.0}},
      {AC_STEP_DECADE, 1, 500.0, 100.0, {}},   // start above stop: no points
  };
  for (const Case& k : cases) {
    // Each case gets its own bench, so plots.at(0) belongs to that case.
    LowPass lp;
    ASSERT_EQ(lp.b.prepare(), OK);
    ACjob job = acJob(k.kind, k.points, k.start, k.stop);
    lp.b.circuit()->currentJob = &job;
    ASSERT_EQ(ACan(lp.b.circuit(), 1), OK);
    const RecordedPlot& p = lp.b.plots.at(0);
    ASSERT_EQ(p.scale.size(), k.freqs.size()) << k.kind << " " << k.points;
    for (std::size_t i = 0; i < k.freqs.size(); ++i) EXPECT_NEAR(p.scale[i], k.freqs[i], 1e-9 * k.freqs[i]);
    // The plot is opened and ended even when the range yields no points.
    EXPECT_TRUE(p.ended);
    // Only decade and octave sweeps mark the scale as logarithmic; a linear sweep sets no
    // attribute.
    EXPECT_EQ(p.attributes.empty(), k.kind == AC_STEP_LINEAR);
  }
}

// The point count and the range are valid, which leaves the missing step kind as the only ground
// for refusal.
TEST(AcDriver, NoStepKindIsRefusedBeforeAnySolve) {
  LowPass lp;
  ASSERT_EQ(lp.b.prepare(), OK);
  ACjob job = acJob(AC_STEP_NONE, 10, 1.0, 10.0);
  lp.b.circuit()->currentJob = &job;
  EXPECT_EQ(ACan(lp.b.circuit(), 1), ERR_BAD_PARAM);
  EXPECT_TRUE(lp.b.plots.empty());
}

TEST(AcDriver, RefusedPointIsAnError) {
  LowPass lp;
  ASSERT_EQ(lp.b.prepare(), OK);
  ACjob job = acJob(AC_STEP_DECADE, 2, 1.0, 10.0);
  lp.b.circuit()->currentJob = &job;
  lp.b.failAddPoint = ERR_NO_MEMORY;
  EXPECT_EQ(ACan(lp.b.circuit(), 1), ERR_NO_MEMORY);
}

TEST(AcDriver, PauseAndContinueGiveTheSamePoints) {
  LowPass whole;
  ASSERT_EQ(whole.b.prepare(), OK);
  ACjob wholeJob = acJob(AC_STEP_DECADE, 5, 10.0, 1e4);
  whole.b.circuit()->currentJob = &wholeJob;
  ASSERT_EQ(ACan(whole.b.circuit(), 1), OK);

  // As in the DC test, this bench takes over the recording callbacks, so the uninterrupted run has
  // to be complete by now.
  LowPass parts;
  ASSERT_EQ(parts.b.prepare(), OK);
  ACjob partJob = acJob(AC_STEP_DECADE, 5, 10.0, 1e4);
  parts.b.circuit()->currentJob = &partJob;
  int pauses = 0;
  // Starting from ERR_PAUSE lets the loop make its first call, the only one that asks for a fresh
  // start.
  int rc = ERR_PAUSE;
  for (bool first = true; rc == ERR_PAUSE; first = false) {
    parts.b.pauseAt = parts.b.stopTests + 3;   // two points, then a pause before the third
    rc = ACan(parts.b.circuit(), first ? 1 : 0);
    if (rc == ERR_PAUSE) {
      ++pauses;
      // While paused, the job holds the frequency to go on from; it is back at 0 once the sweep
      // completes.
      EXPECT_GT(partJob.resumeFreq, 0.0);
    }
  }
  ASSERT_EQ(rc, OK);
  EXPECT_GT(pauses, 3);
  ASSERT_EQ(parts.b.plots.size(), 1u);
  // The comparison is exact, so the continued sweep has to reproduce the same doubles and neither
  // repeat nor skip the point at which it paused.
  EXPECT_EQ(parts.b.plots[0].scale, whole.b.plots[0].scale);
  EXPECT_EQ(parts.b.plots[0].complex, whole.b.plots[0].complex);
  EXPECT_EQ(partJob.resumeFreq, 0.0);
}

}  // namespace
