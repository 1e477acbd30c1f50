// Newton iteration on kit circuits: the converged diode point against the
// diode equation solved by bisection, convergence thresholds, mode
// transitions, nodeset and initial-condition forcing, singular matrices,
// stop requests and the complex small-signal solve.
#include "kernel/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/report/engine_hooks.h"
#include "tests/kit/kit.h"

namespace {

using kit::KitBench;

// Root of f on [lo, hi] (f(lo) > 0 > f(hi)) by bisection to machine precision.
template <class F>
double bisect(F f, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (f(mid) > 0) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(Newton, DiodeOperatingPointMatchesTheDiodeEquation) {
  // 5 V -- 1 kOhm -- diode (is = 1e-14, n = 1) -- ground.
  KitBench b;
  const int a = b.node("a"), d = b.node("d");
  kit::KitV* v = b.addV("v1", a, 0, 5.0);
  b.addG(a, d, 1e-3);
  b.addD(d, 0, 1e-14);
  ASSERT_EQ(b.prepare(), OK);
  EngineCircuit* c = b.circuit();
  c->mode = RUN_DCOP | INIT_JUNCTION;
  ASSERT_EQ(NInewton(c, 100), OK);
  EXPECT_EQ(c->mode, RUN_DCOP | INIT_FLOAT);

  const double vt = c->temperature * kBoltzmannOverCharge;
  const double gmin = c->gmin;
  const double vd = bisect(
      [&](double x) { return (5.0 - x) * 1e-3 - (1e-14 * (std::exp(x / vt) - 1.0) + gmin * x); }, 0.0, 5.0);
  // The solution vector holds the iterate before the last, which is within
  // the convergence tolerance reltol |v| + vntol of it; the last iterate (in
  // rhs) is far closer, Newton converging quadratically.
  EXPECT_NEAR(b.voltage(d), vd, c->reltol * vd + c->vntol);
  EXPECT_NEAR(c->rhs[d], vd, 1e-9);
  EXPECT_DOUBLE_EQ(b.voltage(a), 5.0);
  // The source's branch current: the resistor current flows out of its + node.
  EXPECT_NEAR(c->rhs[v->branch], -(5.0 - vd) * 1e-3, 1e-12);
  EXPECT_GT(c->stats->totalIterations, 3);
}

// A prepared divider: 1 V -- g -- b -- g -- ground; used for vector-level tests.
struct Divider {
  KitBench bench;
  int a = 0, mid = 0;
  kit::KitV* source = nullptr;
  explicit Divider(double volts = 1.0) {
    a = bench.node("a");
    mid = bench.node("b");
    source = bench.addV("v1", a, 0, volts);
    bench.addG(a, mid, 1e-3);
    bench.addG(mid, 0, 1e-3);
  }
  EngineCircuit* c() { return bench.circuit(); }
};

TEST(NIconverged, VoltageAndCurrentTolerances) {
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  const int br = t.source->branch;
  struct Case {
    int equation;
    double before, now;
    int expected;
  } cases[] = {
      // reltol 1e-3, vntol 1e-6: tolerance 0.0010015 at 1.0005.
      {t.mid, 1.0, 1.0005, 0},
      {t.mid, 1.0, 1.002, 1},
      // Near zero a voltage has vntol, a branch current only abstol.
      {t.mid, 0.0, 5e-7, 0},
      {br, 0.0, 5e-7, 1},
      {br, 1e-3, 1e-3 + 5e-7, 0},
      // A NaN iterate is never converged.
      {t.mid, 1.0, std::numeric_limits<double>::quiet_NaN(), 1},
  };
  for (const Case& k : cases) {
    for (int i = 0; i <= MATsize(c->matrix); ++i) c->rhs[i] = c->solution[i] = 0.0;
    c->solution[k.equation] = k.before;
    c->rhs[k.equation] = k.now;
    c->troubleNode = 0;
    EXPECT_EQ(NIconverged(c), k.expected) << k.equation << ": " << k.before << " -> " << k.now;
    EXPECT_EQ(c->troubleNode, k.expected ? k.equation : 0);
  }
}

TEST(NIconverged, SubnormalValuesAgainstOrdinaryAndZeroFloors) {
  // Values below the normal range: with an ordinary floor the tolerance is
  // the floor; with no floor at all it is reltol times the value, however
  // small (1e-313 here), and a change of 1e-315 is within it.
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  struct Case {
    double vntol, before, now;
    int expected;
  } cases[] = {
      {1e-6, 1e-310, 0.0, 0},
      {1e-6, 0.0, 5e-7, 0},
      {1e-6, 1e-310, 2e-6, 1},
      {0.0, 1e-310, 1e-310 + 1e-315, 0},
      {0.0, 1e-310, 1e-310 + 1e-312, 1},
      {0.0, 1e-310, 0.0, 1},
  };
  for (const Case& k : cases) {
    for (int i = 0; i <= MATsize(c->matrix); ++i) c->rhs[i] = c->solution[i] = 0.0;
    c->vntol = k.vntol;
    c->solution[t.mid] = k.before;
    c->rhs[t.mid] = k.now;
    EXPECT_EQ(NIconverged(c), k.expected) << k.vntol << ": " << k.before << " -> " << k.now;
  }
}

TEST(Newton, LinearCircuitTakesJunctionFixAndOneFloatIteration) {
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  ASSERT_EQ(NInewton(t.c(), 100), OK);
  EXPECT_EQ(t.c()->stats->totalIterations, 3);
  EXPECT_DOUBLE_EQ(t.bench.voltage(t.mid), 0.5);
}

// A divider on 4.8e8 V: plain Newton iteration takes the 2.4e8 V step at
// once and notes that the iterate ran far; with bounded steps each node
// moves at most 1 MV per iteration, so the same limit is not enough.
TEST(Newton, StepsAreBoundedOnlyWhenAsked) {
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded);
    Divider t(4.8e8);
    ASSERT_EQ(t.bench.prepare(), OK);
    t.c()->mode = RUN_DCOP | INIT_JUNCTION;
    if (bounded) t.c()->solverFlags |= SOLVER_BOUND_STEPS;
    const int result = NInewton(t.c(), 100);
    EXPECT_NE(t.c()->solverFlags & SOLVER_RAN_AWAY, 0);
    if (bounded) {
      EXPECT_EQ(result, ERR_ITERATION_LIMIT);
      EXPECT_NEAR(t.bench.voltage(t.mid), 1e8, 1e6);  // 100 steps of 1 MV
    } else {
      ASSERT_EQ(result, OK);
      EXPECT_EQ(t.c()->stats->totalIterations, 3);
      EXPECT_DOUBLE_EQ(t.bench.voltage(t.mid), 2.4e8);
    }
  }
}

TEST(Newton, IterationsWithLimitingNeverConverge) {
  Divider t;
  t.bench.addTrap(t.mid, 0, 0.0);
  ASSERT_EQ(t.bench.prepare(), OK);
  kit::gTrap.limitLoads = 3;  // loads 1 to 3 report a limited junction
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  ASSERT_EQ(NInewton(t.c(), 100), OK);
  // Junction, fix (limited), fix (limited), fix (converged), float.
  EXPECT_EQ(t.c()->stats->totalIterations, 5);
}

TEST(Newton, FailingDeviceConvTestKeepsTheIterationGoing) {
  // An iterate whose equations pass but in which a device's currents moved
  // beyond the tolerances is not converged; nothing is printed for it.
  Divider t;
  t.bench.addTrap(t.mid, 0, 0.0);
  ASSERT_EQ(t.bench.prepare(), OK);
  kit::gTrap.convTestFailures = 2;
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  testing::internal::CaptureStdout();
  const int result = NInewton(t.c(), 100);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, OK);
  // Junction, fix (device fails), fix (device fails), fix (converged), float.
  EXPECT_EQ(t.c()->stats->totalIterations, 5);
  EXPECT_EQ(out, "");

  // A device that never passes ends the iteration at its limit, named as the
  // trouble instead of a node.
  Divider u;
  InstanceRecord* trap = u.bench.addTrap(u.mid, 0, 0.0);
  ASSERT_EQ(u.bench.prepare(), OK);
  kit::gTrap.convTestFailures = 1000;
  u.c()->mode = RUN_DCOP | INIT_JUNCTION;
  EXPECT_EQ(NInewton(u.c(), 20), ERR_ITERATION_LIMIT);
  EXPECT_EQ(u.c()->troubleNode, 0);
  EXPECT_EQ(u.c()->troubleInstance, trap);
  kit::gTrap.convTestFailures = 0;
}

TEST(Newton, IterationLimitAndTroubleNode) {
  Divider t;
  t.bench.addTrap(t.mid, 0, 1e-3);
  ASSERT_EQ(t.bench.prepare(), OK);
  kit::gTrap.refuse = [](const EngineCircuit*) { return true; };
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  EXPECT_EQ(NInewton(t.c(), 10), ERR_ITERATION_LIMIT);
  EXPECT_EQ(t.c()->stats->totalIterations, 11);
  EXPECT_EQ(t.c()->troubleNode, t.mid);
  EXPECT_EQ(kit::gTrap.loads.size(), 11u);
}

TEST(Newton, ModeWithoutInitialisationBitGivesOne) {
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  t.c()->mode = RUN_DCOP;
  EXPECT_EQ(NInewton(t.c(), 100), 1);
  EXPECT_EQ(t.c()->stats->totalIterations, 1);
}

TEST(Newton, TranOpWithUicLoadsOnceWithoutSolving) {
  Divider t;
  t.bench.addTrap(t.mid, 0, 0.0);
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  double* oldRhs = c->rhs;
  double* oldSolution = c->solution;
  oldRhs[t.mid] = 0.25;  // the initial conditions left by the IC pass
  c->mode = RUN_TRANOP | RUN_UIC | INIT_JUNCTION;
  EXPECT_EQ(NInewton(c, 100), OK);
  EXPECT_EQ(kit::gTrap.loads.size(), 1u);
  EXPECT_EQ(c->solution, oldRhs);
  EXPECT_EQ(c->rhs, oldSolution);
  EXPECT_EQ(c->solution[t.mid], 0.25);
  EXPECT_EQ(c->stats->totalIterations, 0);
}

TEST(Newton, StopRequestEndsAfterTheIteration) {
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  gEngineInterrupt.store(kInterruptStop);
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  const int result = NInewton(t.c(), 100);
  gEngineInterrupt.store(kInterruptRun);
  EXPECT_EQ(result, ERR_STOP);
  EXPECT_EQ(t.c()->stats->totalIterations, 0);
}

TEST(NIconverged, FollowsAKindChangedAfterAnEarlierTest) {
  // The test keeps the equations' kinds between calls: a node made a
  // current afterwards must get the current's tolerance from then on.
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  for (int i = 0; i <= MATsize(c->matrix); ++i) c->rhs[i] = c->solution[i] = 0.0;
  c->rhs[t.mid] = 5e-7;  // within vntol, far outside abstol
  EXPECT_EQ(NIconverged(c), 0);
  ParamValue kind;
  kind.iValue = NODE_CURRENT;
  ASSERT_EQ(CKTsetNodeParam(c, t.bench.nodeRecord(t.mid), NODEPARAM_TYPE, &kind), OK);
  EXPECT_EQ(NIconverged(c), 1);
  EXPECT_EQ(c->troubleNode, t.mid);
}

TEST(Forcing, NodesetWithoutBranchIsExactOnTheFirstIteration) {
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  CircuitNode* node = t.bench.nodeRecord(t.mid);
  node->nodeset = 0.37;
  node->flags |= NODEFLAG_NODESET;
  c->flags |= CKTFLAG_NODESETS;
  // A pointer left from an earlier matrix must never be written through.
  double decoy = 123.0;
  node->diagonal = &decoy;

  c->mode = RUN_DCOP | INIT_JUNCTION;
  EXPECT_EQ(NInewton(c, 0), ERR_ITERATION_LIMIT);  // one iteration, left in rhs
  EXPECT_EQ(c->rhs[t.mid], 0.37);
  EXPECT_EQ(decoy, 123.0);
  EXPECT_EQ(node->diagonal, MATfindElement(c->matrix, t.mid, t.mid));

  // Released in the float iterations; the first of them never converges.
  c->mode = RUN_DCOP | INIT_JUNCTION;
  c->stats->totalIterations = 0;
  ASSERT_EQ(NInewton(c, 100), OK);
  EXPECT_DOUBLE_EQ(t.bench.voltage(t.mid), 0.5);
  EXPECT_EQ(c->stats->totalIterations, 4);
}

TEST(Forcing, NodesWithoutDevices) {
  // "lonely" lies inside the matrix (the source's branch is numbered after
  // it) but has no element: its diagonal is made when it is forced. "late"
  // was added after set-up and has no equation nor vector entry: skipped.
  Divider t;
  const int lonely = t.bench.node("lonely");
  ASSERT_EQ(t.bench.prepare(), OK);
  const int late = t.bench.node("late");
  ASSERT_GT(late, MATsize(t.c()->matrix));
  for (int number : {lonely, late}) {
    CircuitNode* node = t.bench.nodeRecord(number);
    node->nodeset = 3.0;
    node->ic = 4.0;
    node->flags |= NODEFLAG_NODESET | NODEFLAG_IC;
  }
  t.c()->flags |= CKTFLAG_NODESETS;
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  ASSERT_EQ(NInewton(t.c(), 100), OK);
  EXPECT_DOUBLE_EQ(t.bench.voltage(t.mid), 0.5);
  EXPECT_DOUBLE_EQ(t.bench.voltage(lonely), 4.0);  // the initial condition wins
}

TEST(Forcing, NodesetOnARowWithABranchUsesTheLargeConductance) {
  // Node a is tied to the source's branch: the forced row is
  // 1e10 va + i = 1e10 x 2 while the branch row keeps va = 1, so the branch
  // current takes the difference, 1e10 x (2 - 1).
  Divider t;
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  CircuitNode* node = t.bench.nodeRecord(t.a);
  node->nodeset = 2.0;
  node->flags |= NODEFLAG_NODESET;
  c->flags |= CKTFLAG_NODESETS;
  c->mode = RUN_DCOP | INIT_JUNCTION;
  EXPECT_EQ(NInewton(c, 0), ERR_ITERATION_LIMIT);
  EXPECT_DOUBLE_EQ(c->rhs[t.a], 1.0);
  EXPECT_NEAR(c->rhs[t.source->branch], 1e10, 1e-3);
}

TEST(Forcing, RowsAreClearedAlikeBeforeAndAfterTheFirstFactorisation) {
  // Before the first factorisation the forced rows are found by walking the
  // columns, after it by walking the rows themselves. Row a keeps its branch
  // entry (1e10 va + i = 2e10 against the source's va = 1); mid is forced
  // exactly, its couplings to a and ground gone.
  for (const bool solvedFirst : {false, true}) {
    Divider t;
    ASSERT_EQ(t.bench.prepare(), OK);
    EngineCircuit* c = t.c();
    if (solvedFirst) {
      c->mode = RUN_DCOP | INIT_JUNCTION;
      ASSERT_EQ(NInewton(c, 100), OK);
    }
    const struct {
      int number;
      double nodeset;
    } forced[] = {{t.a, 2.0}, {t.mid, 0.37}};
    for (const auto& f : forced) {
      CircuitNode* node = t.bench.nodeRecord(f.number);
      node->nodeset = f.nodeset;
      node->flags |= NODEFLAG_NODESET;
    }
    c->flags |= CKTFLAG_NODESETS;
    c->mode = RUN_DCOP | INIT_JUNCTION;
    EXPECT_EQ(NInewton(c, 0), ERR_ITERATION_LIMIT) << solvedFirst;
    EXPECT_DOUBLE_EQ(c->rhs[t.a], 1.0) << solvedFirst;
    EXPECT_NEAR(c->rhs[t.source->branch], 1e10, 1e-3) << solvedFirst;
    EXPECT_EQ(c->rhs[t.mid], 0.37) << solvedFirst;
  }
}

TEST(Forcing, InitialConditionsHoldInDcOperatingPointButNotInSweeps) {
  struct Case {
    int mode;
    double expected;
  } cases[] = {
      {RUN_DCOP | INIT_JUNCTION, 0.2},
      {RUN_TRANOP | INIT_JUNCTION, 0.2},
      {RUN_DCSWEEP | INIT_JUNCTION, 0.5},
  };
  for (const Case& k : cases) {
    Divider t;
    ASSERT_EQ(t.bench.prepare(), OK);
    ParamValue ic;
    ic.rValue = 0.2;
    ASSERT_EQ(CKTsetNodeParam(t.c(), t.bench.nodeRecord(t.mid), NODEPARAM_IC, &ic), OK);
    t.c()->mode = k.mode;
    ASSERT_EQ(NInewton(t.c(), 100), OK) << k.mode;
    EXPECT_DOUBLE_EQ(t.bench.voltage(t.mid), k.expected) << k.mode;
  }
}

TEST(Newton, FloatingNodeIsReportedAsSingular) {
  // A node whose only element cancels itself; its name is long, and the
  // warning carries it whole.
  Divider t;
  const std::string longName(3000, 'f');
  const int f = t.bench.node(longName);
  t.bench.addG(f, f, 1e-3);
  ASSERT_EQ(t.bench.prepare(), OK);
  t.c()->mode = RUN_DCOP | INIT_JUNCTION;
  EXPECT_EQ(NInewton(t.c(), 100), ERR_SINGULAR);
  ASSERT_EQ(t.bench.messages.size(), 1u);
  EXPECT_EQ(t.bench.messages[0], "Warning: singular matrix:  check nodes " + longName + " and " + longName + "\n");
}

TEST(NIacSolve, SolutionVectorsHoldTheResult) {
  Divider t(2.0);
  ASSERT_EQ(t.bench.prepare(), OK);
  EngineCircuit* c = t.c();
  for (int pass = 0; pass < 2; ++pass) {  // reorder, then refactor
    c->rhs[0] = c->solution[0] = c->irhs[0] = c->isolution[0] = 7.0;
    ASSERT_EQ(NIacSolve(c), OK);
    EXPECT_DOUBLE_EQ(c->solution[t.mid], 1.0);
    EXPECT_DOUBLE_EQ(c->solution[t.a], 2.0);
    EXPECT_DOUBLE_EQ(c->isolution[t.mid], 0.0);
    EXPECT_EQ(c->solution[0], 0.0);
    EXPECT_EQ(c->isolution[0], 0.0);
    EXPECT_EQ(c->rhs[0], 0.0);
    EXPECT_EQ(c->irhs[0], 0.0);
    EXPECT_EQ(c->solverFlags & SOLVER_AC_REORDER, 0);
  }
}

TEST(Newton, UnpreparedCircuitIsRefusedNotCrashed) {
  KitBench b;
  b.addG(b.node("a"), 0, 1e-3);
  EngineCircuit* c = b.circuit();  // no matrix, no vectors
  c->mode = RUN_DCOP | INIT_JUNCTION;
  EXPECT_EQ(NInewton(c, 10), ERR_DECOMPOSE);
  EXPECT_EQ(CKTloadAll(c), ERR_DECOMPOSE);
  EXPECT_EQ(NIacSolve(c), ERR_DECOMPOSE);
  c->mode = RUN_TRANOP | RUN_UIC;
  EXPECT_EQ(NInewton(c, 10), ERR_DECOMPOSE);
}

}  // namespace
