// Transient driver on kit circuits: the RC step response against
// 1 - exp(-t/RC), step constants, breakpoints and start time, step cuts to
// the minimum step, statistics, pause and continuation, and a run through
// the task runner.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/anparams.h"
#include "kernel/dctran.h"
#include "kernel/errors.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/sparse/spdefs.h"
#include "kernel/taskrun.h"
#include "tests/kernel/drivers_fixture.h"

namespace {

using drivers_test::column;
using drivers_test::DriverBench;
using drivers_test::RecordedPlot;

// 1 V source at a, 1 kOhm to b, 1 uF from b to ground (RC = 1 ms); with
// "uic" the capacitor starts at 0 V, so V(b) = 1 - exp(-t / RC).
struct RcCharge : drivers_test::RcLowPass {
  RcCharge() {
    c1->ic = 0.0;
    EXPECT_EQ(b.prepare(), OK);
  }
};

TRANjob tranJob(double step, double stop, double start = 0.0, double maxStep = 0.0, int mode = RUN_UIC) {
  TRANjob job{};
  job.type = ANALYSIS_TRAN;
  job.name = "tran1";
  job.timeStep = step;
  job.stopTime = stop;
  job.startTime = start;
  job.maxStep = maxStep;
  job.mode = mode;
  return job;
}

int run(DriverBench& b, TRANjob& job, int restart = 1) {
  b.circuit()->currentJob = &job;
  if (restart) {
    const int rc = TRANprepare(b.circuit(), &job);
    if (rc != OK) return rc;
  }
  return DCtran(b.circuit(), restart);
}

TEST(TranDriver, RcStepResponseFollowsTheExponential) {
  RcCharge rc;
  TRANjob job = tranJob(20e-6, 5e-3);
  ASSERT_EQ(run(rc.b, job), OK);

  const RecordedPlot& p = rc.b.plots.at(0);
  EXPECT_EQ(p.title, "tran1");
  EXPECT_EQ(p.reference, "time");
  EXPECT_EQ(p.dataKind, PARAM_REAL);
  EXPECT_EQ(p.names, (std::vector<std::string>{"a", "b", "v1#branch"}));
  EXPECT_TRUE(p.ended);
  ASSERT_GT(p.scale.size(), 20u);
  EXPECT_EQ(p.scale[0], 0.0);
  const EngineCircuit* c = rc.b.circuit();
  EXPECT_LT(std::fabs(p.scale.back() - 5e-3), c->minBreak);
  const int out = column(p, "b");
  double worst = 0.0;
  for (std::size_t k = 1; k < p.scale.size(); ++k) {
    ASSERT_GT(p.scale[k], p.scale[k - 1]);
    EXPECT_LE(p.scale[k] - p.scale[k - 1], c->maxStep * (1 + 1e-12));
    const double exact = 1.0 - std::exp(-p.scale[k] / 1e-3);
    worst = std::max(worst, std::fabs(p.real[k][out] - exact));
  }
  // Within reltol of the 1 V swing everywhere.
  EXPECT_LT(worst, c->reltol * 1.0);
  EXPECT_NEAR(p.real.back()[out], 1.0 - std::exp(-5.0), c->reltol);

  const RunStatistics& s = *c->stats;
  EXPECT_EQ(s.acceptedPoints, static_cast<int>(p.scale.size()));
  EXPECT_GE(s.tranPoints, s.acceptedPoints);
  EXPECT_EQ(s.tranPoints, s.acceptedPoints + s.rejectedPoints);
  EXPECT_EQ(c->analysisKind, KIND_TRAN);
  EXPECT_EQ(c->timePoints, nullptr);   // no lossy lines, no time list
}

// With the maximum step out of the way the truncation estimate alone sets
// the step, so a tighter reltol must buy a clearly smaller error.
TEST(TranDriver, TighterTolerancesGiveASmallerError) {
  double worst[2];
  const double reltols[2] = {1e-3, 1e-5};
  for (int i = 0; i < 2; ++i) {
    RcCharge rc;
    rc.b.circuit()->reltol = reltols[i];
    TRANjob job = tranJob(20e-6, 3e-3, 0.0, 3e-3);
    ASSERT_EQ(run(rc.b, job), OK);
    const RecordedPlot& p = rc.b.plots.at(0);
    worst[i] = 0.0;
    for (std::size_t k = 1; k < p.scale.size(); ++k)
      worst[i] = std::max(worst[i], std::fabs(p.real[k][column(p, "b")] - (1.0 - std::exp(-p.scale[k] / 1e-3))));
  }
  EXPECT_LT(worst[1], worst[0] / 5);
}

TEST(TranDriver, GearMethodFollowsTheExponentialToo) {
  RcCharge rc;
  rc.b.circuit()->method = METHOD_GEAR;
  TRANjob job = tranJob(20e-6, 5e-3);
  ASSERT_EQ(run(rc.b, job), OK);
  const RecordedPlot& p = rc.b.plots.at(0);
  ASSERT_GT(p.scale.size(), 20u);
  // The second-order backward formula's error constant (2/9) is larger than
  // the trapezoidal rule's (1/12): at the same steps it errs about twice as much.
  for (std::size_t k = 1; k < p.scale.size(); ++k)
    EXPECT_NEAR(p.real[k][column(p, "b")], 1.0 - std::exp(-p.scale[k] / 1e-3), 2 * rc.b.circuit()->reltol) << k;
}

TEST(TranDriver, RefusedPointIsAnError) {
  RcCharge rc;
  TRANjob job = tranJob(20e-6, 1e-3);
  rc.b.failAddPoint = ERR_NO_MEMORY;
  EXPECT_EQ(run(rc.b, job), ERR_NO_MEMORY);
}

// Both methods start at order 1 (no history yet) and move to order 2 once a
// smooth stretch lets the second-order estimate allow a clearly larger step;
// order 2 is the default maximum, and the only raise the driver makes.
TEST(TranDriver, OrderRisesFromOneToTwoAfterTheFirstSteps) {
  for (int method : {METHOD_TRAPEZOIDAL, METHOD_GEAR}) {
    SCOPED_TRACE(method);
    RcCharge rc;
    rc.b.circuit()->method = method;
    TRANjob job = tranJob(20e-6, 5e-3);
    ASSERT_EQ(run(rc.b, job), OK);
    const std::vector<int>& o = rc.b.orders;
    ASSERT_EQ(o.size(), rc.b.plots.at(0).scale.size());
    ASSERT_GT(o.size(), 3u);
    EXPECT_EQ(o[0], 1);   // the initial point
    EXPECT_EQ(o[1], 1);   // the first step, kept without a truncation test
    const auto firstTwo = std::find(o.begin(), o.end(), 2);
    ASSERT_NE(firstTwo, o.end());
    EXPECT_TRUE(std::all_of(o.begin(), firstTwo, [](int k) { return k == 1; }));
    EXPECT_TRUE(std::all_of(o.begin(), o.end(), [&](int k) { return k >= 1 && k <= rc.b.circuit()->maxOrder; }));
    // Most of the run, away from the start, is taken at order 2.
    EXPECT_GT(std::count(o.begin(), o.end(), 2), static_cast<long>(o.size() / 2));
  }
}

TEST(TranDriver, StepConstantsAndFirstStep) {
  RcCharge rc;
  TRANjob job = tranJob(1e-6, 1e-3);
  ASSERT_EQ(run(rc.b, job), OK);
  const EngineCircuit* c = rc.b.circuit();
  EXPECT_DOUBLE_EQ(c->maxStep, 2e-5);
  EXPECT_DOUBLE_EQ(c->minStep, 2e-14);
  EXPECT_DOUBLE_EQ(c->minBreak, 1e-9);
  // d0 = min(2e-5, 1e-6) / 10 = 1e-7, below 0.1 x min(2e-5, 1e-3); the
  // first step divides it by 10.
  EXPECT_DOUBLE_EQ(rc.b.plots.at(0).scale.at(1), 1e-8);
}

TEST(TranDriver, StartTimeIsABreakpointAndOutputBeginsThere) {
  RcCharge rc;
  TRANjob job = tranJob(10e-6, 1e-3, 5e-4);
  ASSERT_EQ(run(rc.b, job), OK);
  const RecordedPlot& p = rc.b.plots.at(0);
  ASSERT_FALSE(p.scale.empty());
  EXPECT_EQ(p.scale.front(), 5e-4);
  EXPECT_NEAR(p.real.front()[column(p, "b")], 1.0 - std::exp(-0.5), 5e-3);
  EXPECT_GT(rc.b.circuit()->stats->acceptedPoints, static_cast<int>(p.scale.size()));
}

TEST(TranDriver, ImpossibleTimesAreRefused) {
  RcCharge rc;
  const TRANjob bad[] = {
      tranJob(1e-6, 0.0),         tranJob(0.0, 1e-3),          tranJob(-1e-6, 1e-3),
      tranJob(1e-6, 1e-3, 2e-3),  tranJob(1e-6, 1e-3, -1e-4),  tranJob(1e-6, 1e-3, 0.0, -1.0),
      tranJob(1e-6, INFINITY),    tranJob(NAN, 1e-3),
  };
  for (TRANjob job : bad) EXPECT_EQ(TRANprepare(rc.b.circuit(), &job), ERR_BAD_VALUE);
}

// Newton never converges once time stepping starts: each failure divides
// the step by 8 until one last attempt at the minimum step fails too.
TEST(TranDriver, NonConvergenceCutsTheStepDownToTheMinimum) {
  DriverBench b;
  const int a = b.node("a");
  b.addG(a, 0, 1e-3);
  b.addTrap(a, 0, 1.0);
  kit::gTrap.refuse = [](const EngineCircuit* c) { return (c->mode & RUN_TRAN) != 0; };
  ASSERT_EQ(b.prepare(), OK);
  TRANjob job = tranJob(1e-6, 1e-3, 0.0, 0.0, 0);
  ASSERT_EQ(run(b, job), ERR_TIMESTEP);
  const EngineCircuit* c = b.circuit();
  // Attempts at 1e-8 / 8^k for k = 0..6 fail; 1e-8 / 8^7 = 4.8e-15 is below
  // the minimum step 2e-14, so the eighth and last attempt is made at
  // exactly the minimum step.
  EXPECT_EQ(c->stats->rejectedPoints, 8);
  EXPECT_EQ(c->stats->tranPoints, 1 + 8);
  EXPECT_EQ(c->time, 0.0);
  ASSERT_EQ(b.plots.size(), 1u);
  EXPECT_EQ(b.plots[0].scale, (std::vector<double>{0.0}));   // the operating point alone
  EXPECT_FALSE(b.plots[0].ended);                            // the task runner closes it
  // The run ends saying where and why, once.
  int said = 0;
  for (const std::string& m : b.messages)
    if (m.rfind("Fatal error: Timestep too small at time 0: ", 0) == 0) ++said;
  EXPECT_EQ(said, 1);
}

// Newton fails whenever the step is above 1e-13 s: each failure cuts the
// step by 8, each accepted point lets it double, so the run would creep on
// at about 1e-13 s (1e10 points to the stop time). Steps within 10 times
// the minimum step (2e-14) for 10000 accepted points in a row end it.
TEST(TranDriver, StepThatNeverGrowsBackEndsTheRun) {
  DriverBench b;
  const int a = b.node("a");
  b.addG(a, 0, 1e-3);
  b.addTrap(a, 0, 1.0);
  kit::gTrap.refuse = [](const EngineCircuit* c) { return (c->mode & RUN_TRAN) != 0 && c->step > 1e-13; };
  ASSERT_EQ(b.prepare(), OK);
  TRANjob job = tranJob(1e-6, 1e-3, 0.0, 0.0, 0);
  ASSERT_EQ(run(b, job), ERR_TIMESTEP);
  const EngineCircuit* c = b.circuit();
  EXPECT_EQ(c->stats->acceptedPoints, 1 + 10000);  // the operating point and the creeping steps
  EXPECT_LT(c->time, 10000 * 1e-13 + 1e-20);
  int said = 0;
  for (const std::string& m : b.messages)
    if (m.rfind("Fatal error: Timestep too small at time ", 0) == 0 &&
        m.find(": the step stays at its minimum.") != std::string::npos)
      ++said;
  EXPECT_EQ(said, 1);
}

// Newton fails whenever the step is above 5e-13 s: the step creeps between
// 6e-14 and 5e-13 s, mostly beyond ten times the minimum step (2e-14) and
// so beyond the bound above, a Newton failure at every third or fourth
// point, and the run would need some 5e9 attempts to reach 1 ms. Its first
// 10000 accepted points, with a failure for every five or fewer, end it,
// saying why, with the points so far kept.
struct CreepAboveTheMinimum {
  CreepAboveTheMinimum() {
    const int a = b.node("a");
    b.addG(a, 0, 1e-3);
    b.addTrap(a, 0, 1.0);
    kit::gTrap.refuse = [](const EngineCircuit* c) {
      ++loads;
      if (loads == stopAt) gEngineInterrupt.store(kInterruptStop);
      return (c->mode & RUN_TRAN) != 0 && c->step > 5e-13;
    };
    EXPECT_EQ(b.prepare(), OK);
    loads = 0;
  }
  ~CreepAboveTheMinimum() {
    stopAt = 0;
    gEngineInterrupt.store(kInterruptRun);
  }
  static inline long loads = 0;
  static inline long stopAt = 0;  // the load that asks for a stop (0: none)
  DriverBench b;
};

TEST(TranDriver, StepsHeldByNewtonFailuresEndTheRun) {
  CreepAboveTheMinimum creep;
  TRANjob job = tranJob(1e-6, 1e-3, 0.0, 0.0, 0);
  ASSERT_EQ(run(creep.b, job), ERR_TIMESTEP);
  const EngineCircuit* c = creep.b.circuit();
  EXPECT_EQ(c->stats->acceptedPoints, 1 + 10000);
  EXPECT_GE(c->stats->rejectedPoints, 10000 / 5);
  EXPECT_LT(c->time, 10000 * 5e-13);
  EXPECT_GT(c->time, 0.0);
  ASSERT_EQ(creep.b.plots.size(), 1u);
  EXPECT_EQ(creep.b.plots[0].scale.back(), c->time);   // every accepted point is kept
  EXPECT_GT(creep.b.plots[0].scale.size(), 1000u);
  int said = 0;
  for (const std::string& m : creep.b.messages)
    if (m.rfind("Fatal error: Timestep too small at time ", 0) == 0 &&
        m.find(": the Newton iteration does not converge.") != std::string::npos)
      ++said;
  EXPECT_EQ(said, 1);
}

// With a truncation tolerance 1e14 times too strict the steps stay some
// four decades below the 20 us time step, far above the minimum step, and
// the truncation test rejects an attempt now and then: the run advances at
// a steady rate, slowly, and goes on to its stop time however many points
// per time step that takes.
TEST(TranDriver, StepsFarBelowTheTimeStepRunToTheEnd) {
  RcCharge rc;
  rc.b.circuit()->trtol = 1e-14;
  TRANjob job = tranJob(20e-6, 100e-6);
  ASSERT_EQ(run(rc.b, job), OK);
  const EngineCircuit* c = rc.b.circuit();
  EXPECT_EQ(c->time, 100e-6);
  EXPECT_GT(c->stats->acceptedPoints, 10000);
  ASSERT_EQ(rc.b.plots.size(), 1u);
  EXPECT_TRUE(rc.b.plots[0].ended);
  for (const std::string& m : rc.b.messages) EXPECT_EQ(m.find("too small"), std::string::npos) << m;
}

TEST(TranDriver, StopWhileCreepingStopsAtOnce) {
  CreepAboveTheMinimum creep;
  CreepAboveTheMinimum::stopAt = 5000;
  TRANjob job = tranJob(1e-6, 1e-3, 0.0, 0.0, 0);
  ASSERT_EQ(run(creep.b, job), ERR_STOP);
  EXPECT_LE(CreepAboveTheMinimum::loads, 5000 + 1);
}

TEST(TranDriver, PauseAndContinueGiveTheSamePoints) {
  RcCharge whole;
  TRANjob wholeJob = tranJob(20e-6, 2e-3);
  ASSERT_EQ(run(whole.b, wholeJob), OK);

  RcCharge parts;
  TRANjob partJob = tranJob(20e-6, 2e-3);
  parts.b.pauseAt = 2;   // after the first time step
  int rc = run(parts.b, partJob);
  int pauses = 0;
  while (rc == ERR_PAUSE) {
    ++pauses;
    EXPECT_FALSE(parts.b.plots.at(0).ended);
    parts.b.pauseAt = parts.b.stopTests + 1;
    rc = run(parts.b, partJob, 0);
  }
  ASSERT_EQ(rc, OK);
  ASSERT_EQ(parts.b.plots.size(), 1u);
  EXPECT_EQ(pauses + 1, static_cast<int>(whole.b.plots[0].scale.size()) - 1);
  EXPECT_EQ(parts.b.plots[0].scale, whole.b.plots[0].scale);
  EXPECT_EQ(parts.b.plots[0].real, whole.b.plots[0].real);
  EXPECT_EQ(parts.b.circuit()->stats->acceptedPoints, whole.b.circuit()->stats->acceptedPoints);
}

// A pause right after the operating point leaves time 0, so the
// continuation starts afresh with a new operating point and a new plot. With
// uic the first point is written only once the first time step's equations
// are known to determine every unknown: the paused plot is empty.
TEST(TranDriver, PauseAtTimeZeroStartsAgain) {
  RcCharge rc;
  TRANjob job = tranJob(20e-6, 1e-3);
  rc.b.pauseAt = 1;
  ASSERT_EQ(run(rc.b, job), ERR_PAUSE);
  ASSERT_EQ(rc.b.plots.size(), 1u);
  EXPECT_TRUE(rc.b.plots[0].scale.empty());
  ASSERT_EQ(run(rc.b, job, 0), OK);
  ASSERT_EQ(rc.b.plots.size(), 2u);
  EXPECT_EQ(rc.b.plots[1].scale.front(), 0.0);
  EXPECT_TRUE(rc.b.plots[1].ended);
}

// With a lossy line in the circuit every accepted time is listed for it,
// the list growing as the run goes (here it starts with room for two).
TEST(TranDriver, LossyLineTimeListHoldsEveryAcceptedTime) {
  RcCharge rc;
  rc.b.renameType(kit::KIT_TRAP, "LTRA");
  rc.b.addTrap(rc.a, 0, 0.0);   // never refuses: injects nothing
  TRANjob job = tranJob(1e-3, 2e-3, 0.0, 4e-5);
  ASSERT_EQ(run(rc.b, job), OK);
  const EngineCircuit* c = rc.b.circuit();
  ASSERT_NE(c->timePoints, nullptr);
  const std::vector<double>& scale = rc.b.plots.at(0).scale;
  ASSERT_EQ(c->timePointLast + 1, static_cast<int>(scale.size()));
  EXPECT_GE(c->timePointCapacity, c->timePointLast + 1);
  EXPECT_GT(c->timePointGrowth, 10);
  for (std::size_t k = 0; k < scale.size(); ++k) EXPECT_EQ(c->timePoints[k], scale[k]);
}

// The whole road: task, job parameters by id, the runner's preparation,
// initial conditions and run.
TEST(TranDriver, RunsThroughTheTaskRunner) {
  DriverBench b;
  const int a = b.node("a");
  const int n = b.node("b");
  b.addV("v1", a, 0, 1.0);
  b.addG(a, n, 1e-3);
  kit::KitC* c1 = b.addC("c1", n, 0, 1e-6);
  c1->ic = 0.0;

  AnalysisTask* task = nullptr;
  ASSERT_EQ(newTask(&task, "t"), OK);
  AnalysisJob* job = nullptr;
  ASSERT_EQ(CKTaddAnalysis(ANALYSIS_TRAN, "tr", &job, task), OK);
  ParamValue v;
  v.rValue = 10e-6;
  ASSERT_EQ(CKTsetAnalysisParam(b.circuit(), job, 3, &v), OK);
  v.rValue = 2e-3;
  ASSERT_EQ(CKTsetAnalysisParam(b.circuit(), job, 2, &v), OK);
  v.iValue = 1;
  ASSERT_EQ(CKTsetAnalysisParam(b.circuit(), job, 5, &v), OK);

  ASSERT_EQ(CKTrunTask(b.circuit(), 1, task), OK);
  ASSERT_EQ(b.plots.size(), 1u);
  const RecordedPlot& p = b.plots[0];
  EXPECT_EQ(p.title, "tr");
  EXPECT_TRUE(p.ended);
  EXPECT_NEAR(p.scale.back(), 2e-3, 1e-9);
  EXPECT_NEAR(p.real.back()[column(p, "b")], 1.0 - std::exp(-2.0), 5e-3);
  (void)CKTrelease(b.circuit());
  (void)CKTdeleteTask(b.circuit(), task);
}

// A 1 V source feeds a hub through 1 S; three leaves hang on the hub by 1 S
// each and on ground by -0.99 S, so a leaf's diagonal is a hundredth of its
// coupling to the hub: enough for the usual pivot threshold (1e-3), not for
// the strict one (0.1). The usual order takes the leaves first and fills in
// nothing; the strict order takes the hub first and fills in between every
// two leaves. A trap beside it (1 mS to the source, 1 mS to ground) can
// refuse the transient's operating point until the source has been ramped in
// the DC mode, which only the adaptive source stepping after strict pivoting
// does. A 1 nF capacitor on the hub makes the time steps' matrices differ
// from the DC one. Every value is constant in time: the hub at
// 1 / (1 - 3 (100 - 1)) = -1/296 V, each leaf at 100 times that.
struct NegativeStar {
  DriverBench b;
  int hub = 0;
  int leaves[3] = {};
  explicit NegativeStar(bool refuse) {
    const int a = b.node("a");
    hub = b.node("hub");
    const int t = b.node("t");
    b.addV("v1", a, 0, 1.0);
    b.addG(a, hub, 1.0);
    for (int k = 0; k < 3; ++k) {
      leaves[k] = b.node("l" + std::to_string(k));
      b.addG(hub, leaves[k], 1.0);
      b.addG(leaves[k], 0, -0.99);
    }
    b.addC("c1", hub, 0, 1e-9);
    b.addG(a, t, 1e-3);
    b.addG(t, 0, 1e-3);
    b.addTrap(t, 0, 1e-3);
    if (refuse) {
      kit::gTrap.refuse = [](const EngineCircuit* c) {
        if (!(c->mode & RUN_TRANOP)) return false;
        for (const kit::TrapLoad& l : kit::gTrap.loads) {
          if ((l.mode & RUN_DCOP) && l.sourceFactor == 1.0) return false;
        }
        return true;
      };
    }
    EXPECT_EQ(b.prepare(), OK);
    b.circuit()->gminSteps = 1;
    b.circuit()->sourceSteps = 4;
  }
};

// An operating point found under strict pivoting leaves its pivot order and
// fill-ins behind; the transient orders afresh by the usual rules, so it
// factors the matrix the same run from an ordinary operating point does,
// with the devices' elements (and states) in the new matrix.
TEST(TranDriver, TransientAfterStrictPivotingOrdersAFreshMatrix) {
  struct Run {
    int elements = 0, fillins = 0, flags = 0;
    std::vector<std::string> messages;
    RecordedPlot plot;
  };
  auto run_star = [](bool refuse) {
    NegativeStar star(refuse);
    TRANjob job = tranJob(1e-6, 1e-5, 0.0, 0.0, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(star.b, job), OK);
    (void)testing::internal::GetCapturedStdout();
    Run r;
    const SparseMatrix* m = star.b.circuit()->matrix;
    r.elements = m->elementCount;
    r.fillins = m->fillinCount;
    r.flags = star.b.circuit()->solverFlags;
    r.messages = star.b.messages;
    if (!star.b.plots.empty()) r.plot = star.b.plots.front();
    // Every point at the closed form.
    const RecordedPlot& p = r.plot;
    EXPECT_GT(p.real.size(), 5u);
    for (const std::vector<double>& point : p.real) {
      EXPECT_NEAR(point[column(p, "hub")], -1.0 / 296.0, 1e-9);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(point[column(p, "l" + std::to_string(k))], -100.0 / 296.0, 1e-7);
    }
    return r;
  };
  const Run plain = run_star(false);
  const Run strict = run_star(true);
  ASSERT_FALSE(strict.messages.empty());
  EXPECT_EQ(strict.messages.back(), "Note: Operating point found by adaptive source stepping");
  EXPECT_EQ(plain.fillins, 0);
  EXPECT_EQ(strict.elements, plain.elements);
  EXPECT_EQ(strict.fillins, plain.fillins);
  EXPECT_FALSE(strict.flags & SOLVER_STRICT_ORDER);
  EXPECT_EQ(strict.plot.scale, plain.plot.scale);
}

}  // namespace
