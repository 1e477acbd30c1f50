// Operating point: plain Newton, gmin stepping and source stepping on kit
// circuits whose trouble is scripted, with the notes, status texts and
// progress they report, and the restoration of gmin, bypass and source factor.
#include "kernel/dcop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/newton.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/status_sink.h"
#include "tests/kit/kit.h"

namespace {

using kit::KitBench;
using Texts = std::vector<std::string>;

class RecordingSink : public EngineStatusSink {
 public:
  void SetStatusText(const char* text) override { texts.emplace_back(text); }
  void SetProgress(int32_t percent) override { progress.push_back(percent); }
  Texts texts;
  std::vector<int32_t> progress;
};

constexpr int kFirst = RUN_DCOP | INIT_JUNCTION;
constexpr int kContinue = RUN_DCOP | INIT_FLOAT;
constexpr int kLimit = 20;

// 1 V -- 1 mS -- t -- 1 mS -- ground, with a trap at t whose current flips
// while the script refuses.
class OpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStatusSink(&sink_);
    a_ = bench_.node("a");
    t_ = bench_.node("t");
    bench_.addV("v1", a_, 0, 1.0);
    bench_.addG(a_, t_, 1e-3);
    bench_.addG(t_, 0, 1e-3);
    bench_.addTrap(t_, 0, 1e-3);
    ASSERT_EQ(bench_.prepare(), OK);
    c_ = bench_.circuit();
    c_->gminSteps = 1;
    c_->sourceSteps = 1;
  }
  void TearDown() override {
    SetStatusSink(nullptr);
    gEngineInterrupt.store(kInterruptRun);
  }

  int solve() {
    testing::internal::CaptureStdout();
    const int result = CKTsolveOp(c_, kFirst, kContinue, kLimit);
    stdout_ = testing::internal::GetCapturedStdout();
    return result;
  }
  // The restored state every exit must leave.
  void expectRestored(int bypass) {
    EXPECT_EQ(c_->diagGmin, 0.0);
    EXPECT_EQ(c_->bypass, bypass);
    EXPECT_EQ(c_->sourceFactor, 1.0);
    EXPECT_EQ(c_->solverFlags & SOLVER_BOUND_STEPS, 0);  // later runs take Newton's steps as they come
  }
  // Consecutive loads with the same gmin and source factor collapsed: one
  // entry per Newton call (the calls of these tests all differ).
  std::vector<kit::TrapLoad> calls() const {
    std::vector<kit::TrapLoad> out;
    for (const kit::TrapLoad& l : kit::gTrap.loads) {
      if (out.empty() || out.back().diagGmin != l.diagGmin || out.back().sourceFactor != l.sourceFactor) {
        out.push_back(l);
      }
    }
    return out;
  }

  KitBench bench_;
  RecordingSink sink_;
  EngineCircuit* c_ = nullptr;
  int a_ = 0, t_ = 0;
  std::string stdout_;
};

// The plain attempt needs kLimit + 1 loads; refusing during exactly those
// makes plain Newton fail and every later solve succeed.
bool refusePlainAttempt(const EngineCircuit*) { return kit::gTrap.loads.size() <= kLimit + 1; }

TEST_F(OpTest, ConvergingCircuitPostsOnlyOperatingPoint) {
  c_->gminSteps = 50;
  c_->sourceSteps = 10;
  ASSERT_EQ(solve(), OK);
  EXPECT_TRUE(bench_.messages.empty());
  EXPECT_EQ(sink_.texts, Texts{"Operating Point"});
  // The solution is stored as every node's operating-point value.
  CircuitNode* t = bench_.nodeRecord(t_);
  EXPECT_DOUBLE_EQ(t->opValue, 0.5);
  EXPECT_TRUE(t->flags & NODEFLAG_OPVALUE);
  expectRestored(1);
}

TEST_F(OpTest, NoStepsConfiguredReturnsTheIterationLimit) {
  kit::gTrap.refuse = [](const EngineCircuit*) { return true; };
  EXPECT_EQ(solve(), ERR_ITERATION_LIMIT);
  EXPECT_TRUE(bench_.messages.empty());
  EXPECT_EQ(sink_.texts, Texts{"Operating Point"});
  EXPECT_FALSE(bench_.nodeRecord(t_)->flags & NODEFLAG_OPVALUE);
  expectRestored(1);
}

TEST_F(OpTest, NoOpIterStartsGminSteppingAtOnce) {
  c_->flags |= CKTFLAG_NOOPITER;
  c_->gminSteps = 10;
  ASSERT_EQ(solve(), OK);
  ASSERT_FALSE(kit::gTrap.loads.empty());
  EXPECT_EQ(kit::gTrap.loads.front().diagGmin, std::pow(10.0, 5.0) * c_->gmin);
  EXPECT_EQ(bench_.messages, (Texts{"Note: starting Gmin stepping", "Note: Gmin stepping done"}));
}

TEST_F(OpTest, GminSteppingSequenceAfterPlainFailure) {
  kit::gTrap.refuse = refusePlainAttempt;
  c_->gminSteps = 10;
  ASSERT_EQ(solve(), OK);

  // Decades above gmin: 5, 4, 3, 2 and, after four successes in a row the
  // step doubles, 0; then the final solve without gmin.
  const std::vector<kit::TrapLoad> seq = calls();
  const double decades[] = {5, 4, 3, 2, 0};
  ASSERT_EQ(seq.size(), 7u);
  EXPECT_EQ(seq[0].diagGmin, 0.0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(seq[i + 1].diagGmin, std::pow(10.0, decades[i]) * c_->gmin) << i;
  EXPECT_EQ(seq[6].diagGmin, 0.0);
  // The first gmin attempt goes on in the mode the failed plain attempt left;
  // after a success the attempts continue.
  EXPECT_EQ(seq[1].mode, RUN_DCOP | INIT_FIX);
  EXPECT_EQ(seq[2].mode, kContinue);

  EXPECT_EQ(sink_.progress, (std::vector<int32_t>{16, 33, 50, 66, 100}));
  EXPECT_EQ(bench_.messages, (Texts{"Note: starting Gmin stepping", "Note: Gmin stepping done"}));
  EXPECT_EQ(sink_.texts, (Texts{"Operating Point", "Gmin Stepping", "Successful Gmin step", "Successful Gmin step",
                                "Successful Gmin step", "Successful Gmin step", "Successful Gmin step",
                                "Gmin stepping done"}));
  EXPECT_DOUBLE_EQ(bench_.nodeRecord(t_)->opValue, 0.5);
  expectRestored(1);
}

// Refuses below a conductance of 3e-6 S on the diagonal (and without any).
bool refuseSmallGmin(const EngineCircuit* c) { return c->diagGmin < 3e-6; }

TEST_F(OpTest, GminSteppingBacksOffAndReportsTheTroubleNode) {
  kit::gTrap.refuse = refuseSmallGmin;
  c_->gminSteps = 10;
  c_->bypass = 1;
  EXPECT_EQ(solve(), ERR_ITERATION_LIMIT);

  const std::vector<kit::TrapLoad> seq = calls();
  ASSERT_GE(seq.size(), 5u);
  const double gmin = c_->gmin;
  // Plain attempt, then 1e5 gmin fails before any success, so the next try is
  // 100 times larger (1e7); it succeeds, 1e6 fails, and the step is quartered
  // from the last good value: 10^7.
  EXPECT_EQ(seq[1].diagGmin, std::pow(10.0, 5.0) * gmin);
  EXPECT_EQ(seq[2].diagGmin, std::pow(10.0, 7.0) * gmin);
  EXPECT_EQ(seq[3].diagGmin, std::pow(10.0, 6.0) * gmin);
  EXPECT_EQ(seq[4].diagGmin, std::pow(10.0, 7.0) * gmin);
  EXPECT_EQ(seq[2].mode, kFirst);  // no success yet: started afresh again
  EXPECT_EQ(seq[4].mode, kContinue);
  // After a failure that follows a success, bypass is off until the next success.
  EXPECT_EQ(seq[4].bypass, 0);
  EXPECT_EQ(seq.back().diagGmin, 0.0);
  EXPECT_EQ(seq.back().bypass, 1);
  // Eleven attempts, then the final solve without gmin.
  EXPECT_EQ(sink_.progress.size(), 11u);

  EXPECT_EQ(bench_.messages, (Texts{"Note: starting Gmin stepping", "Warning: Gmin stepping failed"}));
  EXPECT_EQ(sink_.texts.back(), "Gmin stepping failed");
  EXPECT_EQ(stdout_, "Non-convergence at node: t\n");
  expectRestored(1);
}

TEST_F(OpTest, SourceSteppingRampsTheSources) {
  kit::gTrap.refuse = refusePlainAttempt;
  c_->sourceSteps = 10;
  ASSERT_EQ(solve(), OK);

  const std::vector<kit::TrapLoad> seq = calls();
  ASSERT_EQ(seq.size(), 12u);  // the plain attempt and 11 source steps
  EXPECT_EQ(seq[0].sourceFactor, 1.0);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(seq[i + 1].sourceFactor, i / 10.0) << i;
  EXPECT_EQ(seq[1].mode, kFirst);
  EXPECT_EQ(seq[2].mode, kContinue);

  EXPECT_EQ(bench_.messages, (Texts{"Note: starting source stepping", "Note: Source stepping done"}));
  Texts expected{"Operating Point", "Source stepping"};
  for (int i = 0; i <= 10; ++i) expected.push_back("Successful source step");
  expected.push_back("Source stepping done");
  EXPECT_EQ(sink_.texts, expected);
  EXPECT_DOUBLE_EQ(bench_.nodeRecord(t_)->opValue, 0.5);
  expectRestored(1);
}

bool refuseHalfSources(const EngineCircuit* c) { return c->sourceFactor > 0.45; }

TEST_F(OpTest, SourceSteppingFailureRestoresFullSources) {
  kit::gTrap.refuse = refuseHalfSources;
  c_->sourceSteps = 10;
  EXPECT_EQ(solve(), ERR_ITERATION_LIMIT);
  EXPECT_EQ(bench_.messages, (Texts{"Note: starting source stepping", "Warning: Source stepping failed",
                                    "Note: starting Newton iteration with strict pivoting",
                                    "Note: starting adaptive source stepping",
                                    "Warning: Adaptive source stepping failed"}));
  EXPECT_EQ(sink_.texts.back(), "Adaptive source stepping failed");
  // The stepping failed at 0.5; the adaptive stepping halves its step (0.1)
  // ten times before it gives up, so it solves up to within 0.1 / 1024 of
  // where the circuit stops converging.
  double reached = 0.0;
  for (const kit::TrapLoad& l : calls()) {
    if (l.sourceFactor <= 0.45) reached = std::max(reached, l.sourceFactor);
  }
  EXPECT_GT(reached, 0.45 - 0.1 / 1024);
  expectRestored(1);
}

TEST_F(OpTest, GminFailureFallsThroughToSourceStepping) {
  // Refuses without a diagonal conductance at full sources only.
  kit::gTrap.refuse = [](const EngineCircuit* c) { return c->diagGmin == 0.0 && c->sourceFactor == 1.0 &&
                                                           kit::gTrap.loads.size() < 200; };
  c_->gminSteps = 3;
  c_->sourceSteps = 2;
  // Source stepping fails at full sources too; by the time the adaptive
  // stepping has halved its last step a few times the script gives in.
  EXPECT_EQ(solve(), OK);
  EXPECT_EQ(bench_.messages,
            (Texts{"Note: starting Gmin stepping", "Warning: Gmin stepping failed", "Note: starting source stepping",
                   "Warning: Source stepping failed", "Note: starting Newton iteration with strict pivoting",
                   "Note: starting adaptive source stepping",
                   "Note: Operating point found by adaptive source stepping"}));
  EXPECT_DOUBLE_EQ(bench_.nodeRecord(t_)->opValue, 0.5);
  expectRestored(1);
}

// Converges in a transient's own mode only once the circuit has been
// solved at full sources in the DC mode (a start the DC ramp provides).
bool refuseTransientOpUntilRamped(const EngineCircuit* c) {
  if (!(c->mode & RUN_TRANOP)) return false;
  for (const kit::TrapLoad& l : kit::gTrap.loads) {
    if ((l.mode & RUN_DCOP) && l.sourceFactor == 1.0) return false;
  }
  return true;
}

TEST_F(OpTest, TransientOperatingPointRampsItsVoltageSourcesWhenAllElseFails) {
  kit::gTrap.refuse = refuseTransientOpUntilRamped;
  c_->sourceSteps = 4;
  const double pivrel = c_->pivrel;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CKTsolveOp(c_, RUN_TRANOP | INIT_JUNCTION, RUN_TRANOP | INIT_FLOAT, kLimit), OK);
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(bench_.messages,
            (Texts{"Note: starting source stepping", "Warning: Source stepping failed",
                   "Note: starting Newton iteration with strict pivoting", "Note: starting adaptive source stepping",
                   "Note: Operating point found by adaptive source stepping"}));
  // The ramp (factors 0, 1/4, ..., 1) runs in the DC mode, the last solve
  // in the transient's own mode at full sources.
  std::vector<double> rampFactors;
  for (const kit::TrapLoad& l : calls()) {
    if (l.mode & RUN_DCOP) rampFactors.push_back(l.sourceFactor);
  }
  EXPECT_EQ(rampFactors, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(kit::gTrap.loads.back().mode, RUN_TRANOP | INIT_FLOAT);
  EXPECT_EQ(kit::gTrap.loads.back().sourceFactor, 1.0);
  EXPECT_DOUBLE_EQ(bench_.nodeRecord(t_)->opValue, 0.5);
  // The strict pivoting has ended with the attempts.
  EXPECT_EQ(c_->pivrel, pivrel);
  EXPECT_FALSE(c_->solverFlags & SOLVER_REORDER_EACH);
  expectRestored(1);
}

// Loads beyond this count are refused.
std::size_t gRefuseAfter = 0;
bool refuseAfterCount(const EngineCircuit*) { return kit::gTrap.loads.size() > gRefuseAfter; }

TEST_F(OpTest, PointThatFailsTheEquationCheckWhenNothingBetterIsFoundFailsTheAnalysis) {
  c_->sourceSteps = 10;
  ASSERT_EQ(solve(), OK);
  // Solved again from its solution: Newton's loads, then the check's one.
  kit::gTrap = kit::TrapScript{};
  ASSERT_EQ(solve(), OK);
  const std::size_t newtonLoads = kit::gTrap.loads.size() - 1;
  // Once more, but from the load that checks the converged point on, the
  // trap injects its current: the point no longer satisfies the equations
  // the check loads, and nothing converges after it. No point is kept that
  // breaks them: the analysis fails by name.
  kit::gTrap = kit::TrapScript{};
  bench_.messages.clear();
  gRefuseAfter = newtonLoads;
  kit::gTrap.refuse = refuseAfterCount;
  EXPECT_EQ(solve(), ERR_ITERATION_LIMIT);
  EXPECT_EQ(bench_.messages,
            (Texts{"Note: operating point found does not satisfy the circuit equations: trying further",
                   "Note: starting Newton iteration with strict pivoting", "Note: starting adaptive source stepping",
                   "Warning: Adaptive source stepping failed",
                   "Warning: Operating point does not satisfy the circuit equations"}));
  // The climb to the further attempts is counted on its rung, under the
  // points solved outside any analysis (no job runs here).
  ASSERT_NE(c_->stats, nullptr);
  EXPECT_EQ(c_->stats->checks[ANALYSIS_OPTIONS][CHECK_OP].rungs[RUNG_FURTHER], 1);
  expectRestored(1);
}

// Asks for a stop once stepping is under way.
bool stopWhenStepping(const EngineCircuit* c) {
  if (c->diagGmin != 0.0 || c->sourceFactor != 1.0) gEngineInterrupt.store(kInterruptStop);
  return kit::gTrap.loads.size() <= kLimit + 1;
}

TEST_F(OpTest, StopDuringSteppingRestoresEverything) {
  struct Case {
    int gminSteps, sourceSteps;
  } cases[] = {{10, 1}, {1, 10}};
  for (const Case& k : cases) {
    kit::gTrap = kit::TrapScript{};
    kit::gTrap.refuse = stopWhenStepping;
    gEngineInterrupt.store(kInterruptRun);
    c_->gminSteps = k.gminSteps;
    c_->sourceSteps = k.sourceSteps;
    c_->bypass = 1;
    EXPECT_EQ(solve(), ERR_STOP) << k.gminSteps;
    expectRestored(1);
  }
}

TEST(SolveOp, SingularMatrixIsReturnedWithoutStepping) {
  KitBench bench;
  const int f = bench.node("f");
  bench.addG(f, f, 1e-3);
  ASSERT_EQ(bench.prepare(), OK);
  EngineCircuit* c = bench.circuit();
  c->gminSteps = 10;
  c->sourceSteps = 10;
  EXPECT_EQ(CKTsolveOp(c, kFirst, kContinue, kLimit), ERR_SINGULAR);
  ASSERT_EQ(bench.messages.size(), 1u);  // only the singular-matrix warning
  EXPECT_EQ(c->diagGmin, 0.0);
  EXPECT_EQ(c->sourceFactor, 1.0);
}

// 10 V -- 1 Ohm -- diode (is = 1e-14) -- ground: five iterations are too few
// for plain Newton, and gmin stepping reaches the point the diode equation
// (solved here by bisection) gives.
void hardDiode(KitBench& bench, int* d) {
  const int a = bench.node("a");
  *d = bench.node("d");
  bench.addV("v1", a, 0, 10.0);
  bench.addG(a, *d, 1.0);
  bench.addD(*d, 0, 1e-14);
  ASSERT_EQ(bench.prepare(), OK);
}

TEST(SolveOp, GminSteppingRescuesAHardDiodePoint) {
  constexpr int kTight = 5;
  {
    KitBench plain;
    int d = 0;
    hardDiode(plain, &d);
    plain.circuit()->mode = kFirst;
    ASSERT_EQ(NInewton(plain.circuit(), kTight), ERR_ITERATION_LIMIT);
  }
  KitBench bench;
  int d = 0;
  hardDiode(bench, &d);
  EngineCircuit* c = bench.circuit();
  c->gminSteps = 50;
  ASSERT_EQ(CKTsolveOp(c, kFirst, kContinue, kTight), OK);
  EXPECT_EQ(bench.messages, (Texts{"Note: starting Gmin stepping", "Note: Gmin stepping done"}));

  const double vt = c->temperature * kBoltzmannOverCharge;
  double lo = 0.0, hi = 10.0;
  for (int i = 0; i < 200; ++i) {
    const double v = 0.5 * (lo + hi);
    const double f = (10.0 - v) * 1.0 - (1e-14 * (std::exp(v / vt) - 1.0) + c->gmin * v);
    (f > 0 ? lo : hi) = v;
  }
  EXPECT_NEAR(bench.nodeRecord(d)->opValue, lo, c->reltol * lo + c->vntol);
  EXPECT_EQ(c->diagGmin, 0.0);
}

TEST(SolveOp, UnpreparedCircuitIsRefusedWithEverythingRestored) {
  KitBench bench;
  bench.addG(bench.node("a"), 0, 1e-3);
  EngineCircuit* c = bench.circuit();
  c->flags |= CKTFLAG_NOOPITER;  // straight into gmin stepping
  c->gminSteps = 10;
  EXPECT_EQ(CKTsolveOp(c, kFirst, kContinue, kLimit), ERR_DECOMPOSE);
  EXPECT_EQ(c->diagGmin, 0.0);
  EXPECT_EQ(c->sourceFactor, 1.0);
}

// Random networks of conductances from 1 nS to 1 kS (node currents from
// picoamperes to kiloamperes side by side) with voltage and current sources:
// the operating point is found by plain Newton iteration and passes the
// check with no note. Every point within the convergence tolerances of it
// (each unknown moved by up to reltol of its value plus vntol, or abstol for
// a branch current) passes too: its residuals are J times those moves. A
// node moved by 1 V fails (its own conductance times 1 V is far beyond what
// the tolerances of its neighbours allow).
TEST(SolutionCheck, PassesEveryPointTheTolerancesAcceptAndRefusesAWrongOne) {
  std::mt19937 random(75);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int kNetworks = 200;
  for (int k = 0; k < kNetworks; ++k) {
    SCOPED_TRACE(k);
    KitBench bench;
    const int n = 3 + static_cast<int>(unit(random) * 12);
    std::vector<int> nodes;
    for (int i = 0; i < n; ++i) nodes.push_back(bench.node("n" + std::to_string(i)));
    auto pick = [&](bool groundToo) {
      const int i = static_cast<int>(unit(random) * (n + (groundToo ? 1 : 0)));
      return i >= n ? 0 : nodes[i];
    };
    auto conductance = [&] { return std::pow(10.0, -9.0 + 12.0 * unit(random)); };
    // A spanning chain to ground keeps every node defined, then more.
    bench.addG(nodes[0], 0, conductance());
    for (int i = 1; i < n; ++i) bench.addG(nodes[i], nodes[static_cast<int>(unit(random) * i)], conductance());
    for (int e = 0; e < n; ++e) {
      const int a = pick(true), b = pick(true);
      if (a != b) bench.addG(a, b, conductance());
    }
    bench.addV("v1", nodes[0], 0, 20.0 * unit(random) - 10.0);
    // A second source in series with a node of its own, as an amplifier's
    // input offset source feeds its high-impedance input.
    if (n > 2) bench.addV("v2", nodes[1], nodes[2], 1e-3);
    bench.addI(0, pick(false), (unit(random) - 0.5) * 1e-6);
    ASSERT_EQ(bench.prepare(), OK);
    EngineCircuit* c = bench.circuit();
    ASSERT_EQ(CKTsolveOp(c, kFirst, kContinue, kLimit), OK);
    EXPECT_TRUE(bench.messages.empty()) << bench.messages.front();

    const int size = c->nextEquation - 1;
    const std::vector<double> x(c->solution, c->solution + size + 1);
    std::vector<bool> current(static_cast<std::size_t>(size) + 1, false);
    for (CircuitNode* node = c->firstNode; node != nullptr; node = node->next)
      if (node->number > 0) current[node->number] = node->kind == NODE_CURRENT;
    for (int trial = 0; trial < 5; ++trial) {
      for (int i = 1; i <= size; ++i) {
        const double tolerance = c->reltol * std::fabs(x[i]) + (current[i] ? c->abstol : c->vntol);
        c->solution[i] = x[i] + (2.0 * unit(random) - 1.0) * 0.999 * tolerance;
        c->rhs[i] = c->solution[i];
      }
      EXPECT_TRUE(CKTsolutionHolds(c)) << trial;
    }
    std::copy(x.begin(), x.end(), c->solution);
    const int moved = nodes[static_cast<int>(unit(random) * n)];
    c->solution[moved] += 1.0;
    std::copy(c->solution, c->solution + size + 1, c->rhs);
    EXPECT_FALSE(CKTsolutionHolds(c)) << "node " << moved;
  }
}

// 15 V across two conductances g in series (node p at 7.5 V, 7.5 g amperes
// through them) and from p a 1 mV source to a node q held by 1 nS alone, as
// an op-amp model's input offset source feeds its input: the source's
// current, 7.5 nA, is what Newton's solve leaves of the difference of the
// two large currents at p, to their rounding (1.7 nA at g = 1e6 S). That
// rounding, not a fault of the point, is the residual at q; held to abstol
// it failed every pivot order, strict pivoting's too. The point passes with
// no note and p and q are those of the closed form.
TEST(SolutionCheck, PointRightToTheRoundingOfLargeCurrentsPasses) {
  const double gq = 1e-9, offset = 1e-3;
  for (double g : {1e5, 1e6, 1e7}) {
    SCOPED_TRACE(g);
    KitBench bench;
    const int s = bench.node("s"), p = bench.node("p"), q = bench.node("q");
    bench.addV("v1", s, 0, 15.0);
    bench.addG(s, p, g);
    bench.addG(p, 0, g);
    bench.addV("vx", p, q, offset);
    bench.addG(q, 0, gq);
    ASSERT_EQ(bench.prepare(), OK);
    EngineCircuit* c = bench.circuit();
    ASSERT_EQ(CKTsolveOp(c, kFirst, kContinue, kLimit), OK);
    EXPECT_TRUE(bench.messages.empty()) << bench.messages.front();
    // g (15 - p) = g p + gq (p - offset).
    const double vp = (15.0 * g + gq * offset) / (2.0 * g + gq);
    EXPECT_NEAR(c->solution[p], vp, c->reltol * vp * 1e-6);
    EXPECT_NEAR(c->solution[q], vp - offset, c->reltol * vp * 1e-6);
    // Moved by 1 V, q breaks the source's equation and the point fails.
    c->solution[q] += 1.0;
    std::copy(c->solution, c->solution + c->nextEquation, c->rhs);
    EXPECT_FALSE(CKTsolutionHolds(c));
  }
}

}  // namespace
