// Capacitor, inductor and mutual inductor: values from geometry and
// multiplier, companion-model stamps in each mode, AC and pole-zero stamps,
// asks by analysis kind, initial conditions, and whole transient and AC runs
// against closed-form RC, RL and coupled-inductor responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "devices/general/cap/capdefs.h"
#include "devices/general/ind/inddefs.h"
#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/mut/mutdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/errors.h"
#include "kernel/integrate.h"
#include "kernel/matrix.h"
#include "kernel/anparams.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Trapezoidal order 1 with step h: ag0 = 1/h, ag1 = -1/h.
void backwardEuler(EngineCircuit* c, double h) {
  // At order 1 the trapezoidal rule reduces to backward Euler, so the expected stamps below are
  // plain C/h and L/h values. Callers must have prepared the bench and must call this before a
  // transient load, since the loads take ag0 and ag1 from the circuit.
  c->method = METHOD_TRAPEZOIDAL;
  c->order = 1;
  c->step = h;
  c->stepHistory[0] = h;
  c->stepHistory[1] = h;
  // A failed ASSERT in this helper returns only from the helper, not from the test that called it.
  ASSERT_EQ(NIcoefficients(c), OK);
}

// Largest deviation of a plot column from f(t) over the points after tFrom.
template <class F>
double worstError(const lin::Plot& p, const std::string& name, double tFrom, F f) {
  const int col = p.column(name);
  EXPECT_GE(col, 0) << name;
  double worst = 0.0;
  for (std::size_t k = 0; k < p.scale.size(); ++k) {
    // Points at or before tFrom are skipped. With tFrom = 0 the starting point is left out and the
    // comparison begins at the first computed step.
    if (p.scale[k] <= tFrom) continue;
    worst = std::max(worst, std::fabs(p.real[k][col] - f(p.scale[k])));
  }
  return worst;
}

// Covers the sources of a capacitance: nothing given, model geometry, geometry with sidewall and
// narrowing, and a direct value with a multiplier. All four parts sit on the same node and are
// read back one by one after preparation.
TEST(Capacitor, ValueFromGeometryAndMultiplier) {
  lin::Bench b;
  int a = b.node("a");
  auto* bare = b.add("Capacitor", "c0", {a, 0});
  ModelRecord* m = b.model("Capacitor", "cm");
  ASSERT_EQ(b.setModel(m, CAP_MOD_CJ, 1e-3), OK);
  ASSERT_EQ(b.setModel(m, CAP_MOD_C, 1.0), OK);  // the model-kind keyword is accepted
  // Only the area term applies here, because this model gives no sidewall or narrowing value: 1e-3
  // * 1e-6 * 1e-6 = 1e-15 F.
  auto* geo = b.add("Capacitor", "c1", {a, 0}, "cm");
  ASSERT_EQ(b.set(geo, CAP_WIDTH, 1e-6), OK);
  ASSERT_EQ(b.set(geo, CAP_LENGTH, 1e-6), OK);
  ModelRecord* sw = b.model("Capacitor", "csw");
  ASSERT_EQ(b.setModel(sw, CAP_MOD_CJ, 1e-3), OK);
  ASSERT_EQ(b.setModel(sw, CAP_MOD_CJSW, 1e-9), OK);
  // Narrowing is taken once from each dimension, so the 3e-6 by 5e-6 capacitor below counts as
  // 2e-6 by 4e-6 in both the area and the perimeter term.
  ASSERT_EQ(b.setModel(sw, CAP_MOD_NARROW, 1e-6), OK);
  auto* side = b.add("Capacitor", "c2", {a, 0}, "csw");
  ASSERT_EQ(b.set(side, CAP_WIDTH, 3e-6), OK);
  ASSERT_EQ(b.set(side, CAP_LENGTH, 5e-6), OK);
  auto* multi = b.add("Capacitor", "c3", {a, 0});
  ASSERT_EQ(b.set(multi, CAP_CAP, 2e-12), OK);
  // The multiplier scales the given value: 3 * 2e-12 = 6e-12 F. If the repeated temperature pass
  // below scaled the stored result again, the ask would return 18e-12.
  ASSERT_EQ(b.set(multi, CAP_M, 3.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r", {a, 0}), 1, 1.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);  // a second pass keeps the factor once
  double c = -1;
  // With neither a value nor a model, preparation still succeeds and the capacitance reads as
  // zero.
  ASSERT_EQ(b.ask(bare, CAP_CAP, &c), OK);
  EXPECT_EQ(c, 0.0);
  ASSERT_EQ(b.ask(geo, CAP_CAP, &c), OK);
  EXPECT_NEAR(c, 1e-15, 1e-27);
  // 1e-3 * 2e-6 * 4e-6 + 2 * 1e-9 * (4e-6 + 2e-6)
  ASSERT_EQ(b.ask(side, CAP_CAP, &c), OK);
  EXPECT_NEAR(c, 8e-15 + 12e-15, 1e-27);
  ASSERT_EQ(b.ask(multi, CAP_CAP, &c), OK);
  EXPECT_NEAR(c, 6e-12, 1e-24);
  // The default width was not set on this model, so the ask shows the built-in 1e-5.
  ASSERT_EQ(b.askModel(sw, CAP_MOD_DEFWIDTH, &c), OK);
  EXPECT_EQ(c, 1e-5);
  EXPECT_TRUE(b.messages.empty());
  // The current can be asked for but not set, so setting it is refused as a bad parameter.
  EXPECT_EQ(b.set(bare, CAP_CURRENT, 1.0), ERR_BAD_PARAM);
  EXPECT_EQ(b.setModel(m, 106, 1.0), ERR_BAD_PARAM);
}

// A 2 uF capacitor from a to z, with 1 ohm from z to ground. Neither terminal is ground, so the
// off-diagonal stamps can be checked too, and node a carries nothing but the capacitor, so its
// matrix row shows the capacitor's stamp alone. The bench is declared first because the
// initialisers of the other members use it.
struct CapFixture : ::testing::Test {
  lin::Bench b;
  int a = b.node("a");
  int z = b.node("z");
  InstanceRecord* c = b.add("Capacitor", "c1", {a, z});
  static constexpr double kC = 2e-6;
  void SetUp() override {
    ASSERT_EQ(b.set(c, CAP_CAP, kC), OK);
    ASSERT_EQ(b.set(b.add("Resistor", "rz", {z, 0}), 1, 1.0), OK);
    ASSERT_EQ(b.prepare(), OK);
  }
  // Points at the capacitor's slots in state vector k, where 0 is the present point and 1 the one
  // before. Slot [0] holds the charge and slot [1] the current. Valid only after SetUp has
  // prepared the circuit.
  double* s(int k) { return b.circuit()->states[k] + c->stateOffset; }
};

TEST_F(CapFixture, OpenInDcAndCompanionModelInTransient) {
  ASSERT_EQ(b.load(RUN_DCOP | INIT_JUNCTION), OK);
  EXPECT_EQ(b.at(a, a), 0.0);
  EXPECT_EQ(b.rhs(a), 0.0);

  const double h = 1e-6;
  backwardEuler(b.circuit(), h);
  // V(z) stays at 0, so the capacitor sees 2 V now against 1 V one step back. The charge goes from
  // 2e-6 to 4e-6 in 1e-6 s, which is a current of 2 A through a conductance C/h of 2 S.
  b.circuit()->solution[a] = 2.0;
  s(1)[0] = kC * 1.0;  // 1 V one step back
  ASSERT_EQ(b.load(RUN_TRAN | INIT_FLOAT), OK);
  EXPECT_NEAR(b.at(a, a), kC / h, 1e-9);
  EXPECT_NEAR(b.at(a, z), -kC / h, 1e-9);
  // The right-hand side is G v - i = 2 * 2 - 2 = 2, which leaves only the old voltage's share. The
  // entry at z is its negative, as the resistor there adds nothing to the right-hand side.
  EXPECT_NEAR(b.rhs(a), kC / h, 1e-9);  // G v = C/h v_old
  EXPECT_NEAR(b.rhs(z), -kC / h, 1e-9);
  EXPECT_NEAR(s(0)[0], 2.0 * kC, 1e-20);
  EXPECT_NEAR(s(0)[1], kC / h, 1e-9);  // the current C dv/dt

  // A predicted step takes the charge of the last point.
  s(1)[0] = 5e-6;
  ASSERT_EQ(b.load(RUN_TRAN | INIT_PREDICT), OK);
  // The solution still holds 2 V, which would give a charge of 4e-6, so reading 5e-6 proves that
  // the value came from the previous state.
  EXPECT_EQ(s(0)[0], 5e-6);
}

TEST_F(CapFixture, InitialVoltageAtUicAndTransientOperatingPoint) {
  ASSERT_EQ(b.set(c, CAP_IC, 3.0), OK);
  backwardEuler(b.circuit(), 1e-6);
  // The solution is set to 7 V, apart from the given 3 V, so each charge below shows which of the
  // two was used: 14e-6 or 6e-6.
  b.circuit()->solution[a] = 7.0;
  ASSERT_EQ(b.load(RUN_TRANOP | INIT_JUNCTION), OK);
  EXPECT_DOUBLE_EQ(s(0)[0], 3.0 * kC);
  EXPECT_EQ(b.at(a, a), 0.0);  // charge only, nothing stamped
  // Once the junction start is over, the operating point follows the solved voltage and the given
  // initial voltage no longer counts.
  ASSERT_EQ(b.load(RUN_TRANOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(s(0)[0], 7.0 * kC);
  ASSERT_EQ(b.load(RUN_TRAN | INIT_TRAN | RUN_UIC), OK);
  EXPECT_DOUBLE_EQ(s(0)[0], 3.0 * kC);
  // The first transient point copies its charge and current into the previous state, so the
  // integration starts from a consistent history instead of a false jump in charge.
  EXPECT_DOUBLE_EQ(s(1)[0], 3.0 * kC);
  EXPECT_EQ(s(1)[1], s(0)[1]);
}

TEST_F(CapFixture, AcPoleZeroAndInitialConditionsFromTheRightHandSide) {
  // The argument is the angular frequency: the admittance w C is 1e4 * 2e-6 = 0.02 on the diagonal
  // and -0.02 off it, purely imaginary.
  ASSERT_EQ(b.acLoad(1e4), OK);
  EXPECT_NEAR(b.atImag(a, a), 1e4 * kC, 1e-18);
  EXPECT_NEAR(b.atImag(a, z), -1e4 * kC, 1e-18);
  EXPECT_EQ(b.at(a, a), 0.0);
  // Loads add to what is in the matrix, so the AC entries must be cleared before the pole-zero
  // stamps can be read.
  MATclearComplex(b.circuit()->matrix);
  const std::complex<double> sv(-3.0, 4.0);
  ASSERT_EQ(CKTpzLoadPass(b.circuit(), &sv), OK);
  // The off-diagonal entry is -s C. With s = -3 + 4j that is (3 - 4j) * 2e-6, so the real part
  // turns positive and the imaginary part negative.
  EXPECT_NEAR(b.at(z, a), 3.0 * kC, 1e-18);
  EXPECT_NEAR(b.atImag(z, a), -4.0 * kC, 1e-18);

  // The initial-condition pass reads node voltages from the right-hand side. As no initial voltage
  // was given, the capacitor takes the difference between its terminals, 4.0 - 1.5 = 2.5 V.
  b.circuit()->rhs[a] = 4.0;
  b.circuit()->rhs[z] = 1.5;
  ASSERT_EQ(CKTgeticPass(b.circuit()), OK);
  double ic = 0;
  ASSERT_EQ(b.ask(c, CAP_IC, &ic), OK);
  EXPECT_EQ(ic, 2.5);
}

TEST_F(CapFixture, CurrentAndPowerByAnalysisKind) {
  // A current is planted in the state vector, so a zero answer below has to come from the analysis
  // kind or mode and not from an empty state.
  s(0)[1] = 1e-3;
  b.circuit()->solution[a] = 2.0;
  ParamValue untouched;
  // The value is filled beforehand to show that without an analysis the ask succeeds but writes
  // nothing.
  untouched.rValue = 42.0;
  b.circuit()->analysisKind = KIND_NONE;
  ASSERT_EQ(CKTaskInst(b.circuit(), c, CAP_CURRENT, &untouched, nullptr), OK);
  EXPECT_EQ(untouched.rValue, 42.0);
  double x = 0;
  b.circuit()->analysisKind = KIND_DCSWEEP;
  ASSERT_EQ(b.ask(c, CAP_CURRENT, &x), OK);
  EXPECT_EQ(x, 0.0);
  b.circuit()->analysisKind = KIND_TRAN;
  b.circuit()->mode = RUN_TRANOP | INIT_FLOAT;
  // Reset to a nonzero value, so that the zero below must have been written by the ask.
  x = 1;
  ASSERT_EQ(b.ask(c, CAP_CURRENT, &x), OK);
  EXPECT_EQ(x, 0.0);
  b.circuit()->mode = RUN_TRAN | INIT_FLOAT;
  ASSERT_EQ(b.ask(c, CAP_CURRENT, &x), OK);
  EXPECT_EQ(x, 1e-3);
  // Power is the stored current times the terminal voltage: 1e-3 * 2 = 2e-3 W.
  ASSERT_EQ(b.ask(c, CAP_POWER, &x), OK);
  EXPECT_EQ(x, 2e-3);
  b.circuit()->analysisKind = KIND_AC;
  EXPECT_EQ(b.ask(c, CAP_CURRENT, &x), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "CAPask");
  EXPECT_EQ(b.ask(c, CAP_POWER, &x), ERR_NO_AC_POWER);
}

TEST(CapacitorInCircuit, RcChargesThroughPulseCornersAndDischargesFromIc) {
  // 1 kOhm, 1 uF (RC = 1 ms) driven by a pulse rising at 1 ms over 1 us.
  lin::Bench b;
  int in = b.node("in"), out = b.node("out");
  auto* v = b.add("Vsource", "v1", {in, 0});
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  // Low and high level, delay, rise, fall, width and period. The run ends at 4 ms, while the pulse
  // is still high, so only the rising edge matters.
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, 1.0, 1e-3, 1e-6, 1e-6, 10e-3, 20e-3}), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {in, out}), 1, 1e3), OK);
  ASSERT_EQ(b.set(b.add("Capacitor", "c1", {out, 0}), CAP_CAP, 1e-6), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(20e-6, 4e-3, false), OK);
  ASSERT_EQ(b.plots.size(), 1u);
  const lin::Plot& p = b.plots[0];
  const double rc = 1e-3, td = 1e-3, tr = 1e-6;
  // Exact response to the ramp, then to the held level.
  auto exact = [&](double t) {
    if (t <= td) return 0.0;
    const double u = t - td;
    // During the ramp the output lags the input. At its end the value is about tr / (2 RC) = 5e-4,
    // and the next expression gives the same value there, so the two pieces join without a step.
    if (u <= tr) return (u - rc * (1 - std::exp(-u / rc))) / tr;
    return 1.0 - (rc / tr) * std::exp(-(u - tr) / rc) * (1 - std::exp(-tr / rc));
  };
  EXPECT_LT(worstError(p, "out", 0.0, exact), 2e-3);
  // The corners are time points.
  auto hasPoint = [&](double t) {
    // The 20 us print step is twenty times the rise time, so a run that ignored the source's
    // corners could step over the ramp. The tolerance of 1e-10 is far below the 1e-6 between the
    // corners, so one time point cannot satisfy both checks.
    return std::any_of(p.scale.begin(), p.scale.end(), [&](double s) { return std::fabs(s - t) < 1e-10; });
  };
  EXPECT_TRUE(hasPoint(td));
  EXPECT_TRUE(hasPoint(td + tr));

  // The same capacitor with ic = 1 V and uic discharges: V = exp(-t / RC).
  lin::Bench d;
  int n = d.node("n");
  ASSERT_EQ(d.set(d.add("Resistor", "r1", {n, 0}), 1, 1e3), OK);
  auto* c = d.add("Capacitor", "c1", {n, 0});
  ASSERT_EQ(d.set(c, CAP_CAP, 1e-6), OK);
  ASSERT_EQ(d.set(c, CAP_IC, 1.0), OK);
  ASSERT_EQ(d.prepare(), OK);
  // The last argument turns on uic, so the run starts from the capacitor's own 1 V. Nothing else
  // in this circuit could supply a voltage.
  ASSERT_EQ(d.runTran(20e-6, 3e-3, true), OK);
  EXPECT_LT(worstError(d.plots[0], "n", 0.0, [](double t) { return std::exp(-t / 1e-3); }), 2e-3);
}

// Through the task runner: a node initial condition of 1 V with "uic"
// reaches the capacitor through its initial-condition routine (no "ic" on
// the capacitor), which then discharges through R: V = exp(-t / RC).
TEST(CapacitorInCircuit, NodeInitialConditionThroughTheTaskRunner) {
  lin::Bench b;
  int n = b.node("n");
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {n, 0}), 1, 1e3), OK);
  auto* c = b.add("Capacitor", "c1", {n, 0});
  ASSERT_EQ(b.set(c, CAP_CAP, 1e-6), OK);
  ParamValue ic;
  ic.rValue = 1.0;
  ASSERT_EQ(CKTsetNodeParam(b.circuit(), CKTnodeByNumber(b.circuit(), n), NODEPARAM_IC, &ic), OK);

  AnalysisTask* task = nullptr;
  ASSERT_EQ(newTask(&task, "t"), OK);
  AnalysisJob* job = nullptr;
  ASSERT_EQ(CKTaddAnalysis(ANALYSIS_TRAN, "tr", &job, task), OK);
  // The cast relies on the job having been made as ANALYSIS_TRAN, and the settings must be in
  // place before the task runs.
  auto* tran = static_cast<TRANjob*>(job);
  tran->timeStep = 20e-6;
  tran->stopTime = 3e-3;
  tran->mode = RUN_UIC;
  ASSERT_EQ(CKTrunTask(b.circuit(), 1, task), OK);
  ASSERT_EQ(b.plots.size(), 1u);
  // The capacitor was never given an initial voltage, so reading 1.0 shows that the run handed it
  // the node's value.
  double given = 0;
  ASSERT_EQ(b.ask(c, CAP_IC, &given), OK);
  EXPECT_EQ(given, 1.0);
  EXPECT_LT(worstError(b.plots[0], "n", 0.0, [](double t) { return std::exp(-t / 1e-3); }), 2e-3);
  (void)CKTrelease(b.circuit());
  (void)CKTdeleteTask(b.circuit(), task);
}

// 1 V through 1 kOhm into a 2 mH inductor to ground. In DC the inductor is a short, so node a sits
// at 0 V and the branch carries 1 mA.
struct IndFixture : ::testing::Test {
  lin::Bench b;
  int in = b.node("in");
  int a = b.node("a");
  InstanceRecord* l = b.add("Inductor", "l1", {a, 0});
  void SetUp() override {
    ASSERT_EQ(b.set(b.add("Vsource", "v1", {in, 0}), VSRC_DC, 1.0), OK);
    ASSERT_EQ(b.set(b.add("Resistor", "r1", {in, a}), 1, 1e3), OK);
    ASSERT_EQ(b.set(l, IND_IND, 2e-3), OK);
    ASSERT_EQ(b.prepare(), OK);
  }
};

TEST_F(IndFixture, ShortInDcWithItsBranchCurrent) {
  ASSERT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK);
  EXPECT_NEAR(b.v(a), 0.0, 1e-12);
  // The inductor's current is an extra unknown with its own row and column k, which exists only
  // after preparation.
  const int k = b.branch("l1");
  ASSERT_GT(k, 0);
  EXPECT_NEAR(b.v(k), 1e-3, 1e-15);
  // In DC the branch row says just V(a) = 0, so it has no entry on its own diagonal.
  EXPECT_EQ(b.at(k, k), 0.0);
  double x = 0;
  ASSERT_EQ(b.ask(l, IND_CURRENT, &x), OK);
  EXPECT_NEAR(x, 1e-3, 1e-15);
}

TEST_F(IndFixture, CompanionModelAcPoleZeroAndAsks) {
  const double h = 1e-6, L = 2e-3;
  backwardEuler(b.circuit(), h);
  const int k = b.branch("l1");
  double* s0 = b.circuit()->states[0] + l->stateOffset;
  double* s1 = b.circuit()->states[1] + l->stateOffset;
  // The current goes from 0.2 to 0.5 A in one step. With L/h = 2000 the branch row gets -2000 on
  // the diagonal and -400 on the right, and the voltage is 2000 * 0.3 = 600 V. State slot [0]
  // holds the flux and slot [1] the voltage.
  b.circuit()->solution[k] = 0.5;
  s1[0] = L * 0.2;
  ASSERT_EQ(b.load(RUN_TRAN | INIT_FLOAT), OK);
  // V(a) - L/h I = -(L/h) I_old
  EXPECT_NEAR(b.at(k, k), -L / h, 1e-9);
  EXPECT_EQ(b.at(k, a), 1.0);
  EXPECT_EQ(b.at(a, k), 1.0);
  EXPECT_NEAR(b.rhs(k), -L / h * 0.2, 1e-9);
  EXPECT_NEAR(s0[0], L * 0.5, 1e-18);
  EXPECT_NEAR(s0[1], L * 0.3 / h, 1e-9);

  // With uic the first point's flux comes from the given initial current.
  ASSERT_EQ(b.set(l, IND_IC, 0.25), OK);
  ASSERT_EQ(b.load(RUN_TRAN | INIT_TRAN | RUN_UIC), OK);
  // The solution still holds 0.5 A, which would give a flux of 1e-3. The given 0.25 A yields 5e-4
  // and is copied to the previous state as well.
  EXPECT_NEAR(s0[0], L * 0.25, 1e-18);
  EXPECT_EQ(s1[0], s0[0]);

  ASSERT_EQ(b.acLoad(1e3), OK);
  // The branch row reads V - j w L I = 0, so its diagonal is -j * 1e3 * 2e-3 = -2j. The pole-zero
  // load puts s in place of j w.
  EXPECT_NEAR(b.atImag(k, k), -1e3 * L, 1e-15);
  EXPECT_EQ(b.at(k, k), 0.0);
  MATclearComplex(b.circuit()->matrix);
  const std::complex<double> sv(2.0, 5.0);
  ASSERT_EQ(CKTpzLoadPass(b.circuit(), &sv), OK);
  EXPECT_NEAR(b.at(k, k), -2.0 * L, 1e-15);
  EXPECT_NEAR(b.atImag(k, k), -5.0 * L, 1e-15);

  b.circuit()->analysisKind = KIND_AC;
  double x = 0;
  EXPECT_EQ(b.ask(l, IND_CURRENT, &x), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "INDask");
  EXPECT_EQ(b.ask(l, IND_POWER, &x), ERR_NO_AC_POWER);
  // Unlike current and power, flux and voltage stay readable under AC and come straight from the
  // state vector.
  ASSERT_EQ(b.ask(l, IND_FLUX, &x), OK);
  EXPECT_EQ(x, s0[0]);
  ASSERT_EQ(b.ask(l, IND_VOLT, &x), OK);
  EXPECT_EQ(x, s0[1]);
}

TEST_F(IndFixture, InitialCurrentFromRightHandSideAndFreshBranchAfterRelease) {
  const int k = b.branch("l1");
  // For an inductor the initial condition is a current, so the pass reads the right-hand side at
  // its branch row and not at its nodes.
  b.circuit()->rhs[k] = 0.125;
  ASSERT_EQ(CKTgeticPass(b.circuit()), OK);
  double x = 0;
  ASSERT_EQ(b.ask(l, IND_IC, &x), OK);
  EXPECT_EQ(x, 0.125);

  ASSERT_EQ(CKTrelease(b.circuit()), OK);
  // Release must reset the stored number to 0, because the branch itself is gone. The next
  // preparation then makes a new one, and the old k must not be used after this point.
  EXPECT_EQ(static_cast<INDinstance*>(l)->branch, 0);
  EXPECT_EQ(b.branch("l1"), 0);
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_GT(static_cast<INDinstance*>(l)->branch, 0);
  EXPECT_EQ(static_cast<INDinstance*>(l)->branch, b.branch("l1"));
  ASSERT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK);
  EXPECT_NEAR(b.v(b.branch("l1")), 1e-3, 1e-15);
}

TEST(InductorInCircuit, RlDecayFromInitialCurrent) {
  // 1 H, 1 kOhm: tau = 1 ms; the inductor starts at 1 mA with uic.
  lin::Bench b;
  int n = b.node("n");
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {n, 0}), 1, 1e3), OK);
  auto* l = b.add("Inductor", "l1", {n, 0});
  ASSERT_EQ(b.set(l, IND_IND, 1.0), OK);
  ASSERT_EQ(b.set(l, IND_IC, 1e-3), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(20e-6, 3e-3, true), OK);
  // The column named after the inductor with #branch is its current. The tolerance of 2e-6 is 0.2
  // percent of the starting 1 mA.
  EXPECT_LT(worstError(b.plots[0], "l1#branch", 0.0, [](double t) { return 1e-3 * std::exp(-t / 1e-3); }), 2e-6);
}

TEST(Mutual, CoefficientInductanceAndAsks) {
  lin::Bench b;
  int a = b.node("a"), c = b.node("c");
  ASSERT_EQ(b.set(b.add("Inductor", "l1", {a, 0}), IND_IND, 1e-3), OK);
  ASSERT_EQ(b.set(b.add("Inductor", "l2", {c, 0}), IND_IND, 4e-3), OK);
  auto* k = b.add("mutual", "k1", {});
  // This parameter means different things in each direction: set, it takes the coupling
  // coefficient; asked, it returns the mutual inductance k sqrt(L1 L2) = 0.5 * 2e-3 = 1e-3 H.
  ASSERT_EQ(b.set(k, MUT_M, 0.5), OK);  // the card's positional coefficient
  ASSERT_EQ(b.setName(k, MUT_IND1, "l1"), OK);
  ASSERT_EQ(b.setName(k, MUT_IND2, "l2"), OK);
  auto* k2 = b.add("mutual", "k2", {});
  ASSERT_EQ(b.set(k2, MUT_COEFF, 0.25), OK);  // "k" and "coefficient"
  // The second coupling names the same pair in reverse order, which must not change its result:
  // 0.25 * 2e-3 = 0.5e-3 H.
  ASSERT_EQ(b.setName(k2, MUT_IND1, "l2"), OK);
  ASSERT_EQ(b.setName(k2, MUT_IND2, "l1"), OK);
  ASSERT_EQ(b.prepare(), OK);
  double x = 0;
  ASSERT_EQ(b.ask(k, MUT_M, &x), OK);
  EXPECT_DOUBLE_EQ(x, 1e-3);
  ASSERT_EQ(b.ask(k, MUT_COEFF, &x), OK);
  EXPECT_EQ(x, 0.5);
  ASSERT_EQ(b.ask(k2, MUT_M, &x), OK);
  EXPECT_DOUBLE_EQ(x, 0.5e-3);
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(b.circuit(), k, MUT_IND2, &pv, nullptr), OK);
  EXPECT_STREQ(pv.sValue, "l2");
  EXPECT_EQ(b.set(k, 405, 1.0), ERR_BAD_PARAM);
  // Both couplings add up on the branch elements.
  const int b1 = b.branch("l1"), b2 = b.branch("l2");
  ASSERT_EQ(b.acLoad(100.0), OK);
  // The total is 1e-3 + 0.5e-3 = 1.5e-3 H, stamped as -j w M in both cross positions.
  EXPECT_NEAR(b.atImag(b1, b2), -100.0 * 1.5e-3, 1e-15);
  EXPECT_NEAR(b.atImag(b2, b1), -100.0 * 1.5e-3, 1e-15);
  MATclearComplex(b.circuit()->matrix);
  const std::complex<double> s(1.0, -2.0);
  ASSERT_EQ(CKTpzLoadPass(b.circuit(), &s), OK);
  EXPECT_NEAR(b.at(b1, b2), -1.5e-3, 1e-15);
  // With s = 1 - 2j the entry -s M is -1.5e-3 + 3e-3j, hence the positive imaginary part.
  EXPECT_NEAR(b.atImag(b2, b1), 3e-3, 1e-15);
}

TEST(Mutual, MissingInductorStopsPreparationAndOppositeSignsDoNotCouple) {
  lin::Bench b;
  int a = b.node("a");
  ASSERT_EQ(b.set(b.add("Inductor", "l1", {a, 0}), IND_IND, 1e-3), OK);
  auto* k = b.add("mutual", "k1", {});
  ASSERT_EQ(b.set(k, MUT_M, 0.9), OK);
  ASSERT_EQ(b.setName(k, MUT_IND1, "l1"), OK);
  // The name is accepted as it stands. Inductors are looked up during preparation, which is where
  // the error appears.
  ASSERT_EQ(b.setName(k, MUT_IND2, "lx"), OK);
  EXPECT_EQ(b.prepare(), ERR_NOT_FOUND);
  EXPECT_TRUE(b.saw("Fatal error: k1: coupling to non-existant inductor lx."));

  lin::Bench o;
  int p = o.node("p"), q = o.node("q");
  ASSERT_EQ(o.set(o.add("Inductor", "la", {p, 0}), IND_IND, 1e-3), OK);
  // With one negative inductance the product L1 L2 is negative and has no real square root.
  // Preparation still succeeds, but with a warning and a mutual inductance of 0.
  ASSERT_EQ(o.set(o.add("Inductor", "lb", {q, 0}), IND_IND, -1e-3), OK);
  auto* kk = o.add("mutual", "kab", {});
  ASSERT_EQ(o.set(kk, MUT_M, 0.5), OK);
  ASSERT_EQ(o.setName(kk, MUT_IND1, "la"), OK);
  ASSERT_EQ(o.setName(kk, MUT_IND2, "lb"), OK);
  ASSERT_EQ(o.prepare(), OK);
  EXPECT_TRUE(o.saw("Warning: kab: inductances of opposite sign, coupling ignored"));
  double x = 1;
  ASSERT_EQ(o.ask(kk, MUT_M, &x), OK);
  EXPECT_EQ(x, 0.0);
}

// Current i1 = a t driven into L1; L2 loaded by R2. Then
// L2 di2/dt + R2 i2 = -M a, so V(n2) = -R2 i2 = M a (1 - exp(-t R2 / L2)).
TEST(MutualInCircuit, TransientTransfersEnergy) {
  // Both inductors are 1 H, so M equals the coefficient. The run with 0 is the control: n2 must
  // stay at 0 V and n1 at L1 a = 1 V.
  for (double coupling : {0.5, 0.0}) {
    lin::Bench b;
    int n1 = b.node("n1"), n2 = b.node("n2");
    auto* i = b.add("Isource", "i1", {0, n1});
    // The current rises from 0 to 1 A over 1 s, so a = 1 A/s, and the 4 ms run stays on this one
    // slope.
    ASSERT_EQ(b.setList(i, ISRC_PWL, {0.0, 0.0, 1.0, 1.0}), OK);
    ASSERT_EQ(b.set(i, ISRC_DC, 0.0), OK);
    ASSERT_EQ(b.set(b.add("Inductor", "l1", {n1, 0}), IND_IND, 1.0), OK);
    ASSERT_EQ(b.set(b.add("Inductor", "l2", {n2, 0}), IND_IND, 1.0), OK);
    ASSERT_EQ(b.set(b.add("Resistor", "r2", {n2, 0}), 1, 1e3), OK);
    auto* k = b.add("mutual", "k1", {});
    ASSERT_EQ(b.set(k, MUT_M, coupling), OK);
    ASSERT_EQ(b.setName(k, MUT_IND1, "l1"), OK);
    ASSERT_EQ(b.setName(k, MUT_IND2, "l2"), OK);
    ASSERT_EQ(b.prepare(), OK);
    ASSERT_EQ(b.runTran(20e-6, 4e-3, false), OK);
    const double m = coupling;
    EXPECT_LT(worstError(b.plots[0], "n2", 0.0, [&](double t) { return m * (1 - std::exp(-t / 1e-3)); }), 2e-3)
        << coupling;
    // V(n1) = L1 a + M di2/dt = 1 - M^2 a / L2 exp(-t R2 / L2).
    const double tEnd = b.plots[0].scale.back();
    // At 4 ms with a coupling of 0.5 this is 1 - 0.25 exp(-4), about 0.995 V.
    EXPECT_NEAR(b.plots[0].real.back()[b.plots[0].column("n1")], 1.0 - m * m * std::exp(-tEnd / 1e-3), 1e-3);
  }
}

// Two equal coupled inductors, each across R, the first starting at I0 with
// uic: the modes i1 +- i2 decay with L +- M, so
// i1 = I0 / 2 (exp(-t R / (L + M)) + exp(-t R / (L - M))), i2 = I0 / 2 (... - ...).
TEST(MutualInCircuit, InitialCurrentCouplesFromTheFirstPoint) {
  lin::Bench b;
  int n1 = b.node("n1"), n2 = b.node("n2");
  const double L = 1.0, kc = 0.5, M = kc * L, R = 1e3, I0 = 1e-3;
  auto* l1 = b.add("Inductor", "l1", {n1, 0});
  ASSERT_EQ(b.set(l1, IND_IND, L), OK);
  ASSERT_EQ(b.set(l1, IND_IC, I0), OK);
  auto* l2 = b.add("Inductor", "l2", {n2, 0});
  ASSERT_EQ(b.set(l2, IND_IND, L), OK);
  // Although l2 starts without current, l1 links it with a flux of M I0 = 5e-4 Wb. The first
  // point's flux has to include that share, or i2 would not follow the closed form.
  ASSERT_EQ(b.set(l2, IND_IC, 0.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {n1, 0}), 1, R), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r2", {n2, 0}), 1, R), OK);
  auto* k = b.add("mutual", "k1", {});
  ASSERT_EQ(b.set(k, MUT_M, kc), OK);
  ASSERT_EQ(b.setName(k, MUT_IND1, "l1"), OK);
  ASSERT_EQ(b.setName(k, MUT_IND2, "l2"), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(20e-6, 4e-3, true), OK);
  auto mode = [&](double t, double sign) {
    // The sum mode decays with (L + M) / R = 1.5 ms and the difference mode with (L - M) / R = 0.5
    // ms. At 1 ms that gives i2 of about 0.19 mA.
    return I0 / 2 * (std::exp(-t * R / (L + M)) + sign * std::exp(-t * R / (L - M)));
  };
  EXPECT_LT(worstError(b.plots[0], "l1#branch", 0.0, [&](double t) { return mode(t, 1.0); }), 5e-6);
  EXPECT_LT(worstError(b.plots[0], "l2#branch", 0.0, [&](double t) { return mode(t, -1.0); }), 5e-6);
}

// In the DC modes both coupled inductors are shorts, whatever integration
// coefficient an earlier transient left behind.
TEST(MutualInCircuit, NoCouplingTermInDc) {
  lin::Bench b;
  int in = b.node("in"), n1 = b.node("n1"), n2 = b.node("n2");
  ASSERT_EQ(b.set(b.add("Vsource", "v1", {in, 0}), VSRC_DC, 1.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {in, n1}), 1, 1e3), OK);
  ASSERT_EQ(b.set(b.add("Inductor", "l1", {n1, 0}), IND_IND, 1.0), OK);
  ASSERT_EQ(b.set(b.add("Inductor", "l2", {n2, 0}), IND_IND, 1.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r2", {n2, 0}), 1, 1e3), OK);
  auto* k = b.add("mutual", "k1", {});
  ASSERT_EQ(b.set(k, MUT_M, 0.5), OK);
  ASSERT_EQ(b.setName(k, MUT_IND1, "l1"), OK);
  ASSERT_EQ(b.setName(k, MUT_IND2, "l2"), OK);
  ASSERT_EQ(b.prepare(), OK);
  // Stands in for a coefficient left by a transient. A coupling term of -ag0 M = -500 in the DC
  // matrix would lift V(n2) to about 0.67 V instead of 0.
  b.circuit()->ag[0] = 1e3;
  ASSERT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK);
  EXPECT_NEAR(b.v(b.branch("l1")), 1e-3, 1e-15);
  EXPECT_NEAR(b.v(n2), 0.0, 1e-12);
  EXPECT_NEAR(b.v(b.branch("l2")), 0.0, 1e-15);
}

// V1 (AC 1) through R1 into L1; L2 loaded by R: V(n2) = R j w M I1 / (R + j w L2),
// I1 = V1 / (R1 + j w L1 + w^2 M^2 / (R + j w L2)).
TEST(MutualInCircuit, AcTransformer) {
  lin::Bench b;
  int src = b.node("src"), n1 = b.node("n1"), n2 = b.node("n2");
  auto* v = b.add("Vsource", "v1", {src, 0});
  const double R1 = 10.0;
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {src, n1}), 1, R1), OK);
  ASSERT_EQ(b.set(v, VSRC_DC, 0.0), OK);
  ASSERT_EQ(b.set(v, VSRC_AC_MAG, 1.0), OK);
  const double L1 = 1e-3, L2 = 4e-3, kc = 0.8, R = 50.0, M = kc * std::sqrt(L1 * L2);
  ASSERT_EQ(b.set(b.add("Inductor", "l1", {n1, 0}), IND_IND, L1), OK);
  ASSERT_EQ(b.set(b.add("Inductor", "l2", {n2, 0}), IND_IND, L2), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r", {n2, 0}), 1, R), OK);
  auto* k = b.add("mutual", "k1", {});
  ASSERT_EQ(b.set(k, MUT_M, kc), OK);
  ASSERT_EQ(b.setName(k, MUT_IND1, "l1"), OK);
  ASSERT_EQ(b.setName(k, MUT_IND2, "l2"), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runAc(100.0, 1e5, 5), OK);
  const lin::Plot& p = b.plots.at(0);
  // Makes sure the sweep produced points, so the loop below cannot pass by checking nothing.
  ASSERT_GT(p.complex.size(), 10u);
  const int col = p.column("n2");
  ASSERT_GE(col, 0);
  for (std::size_t i = 0; i < p.complex.size(); ++i) {
    // The plot's scale is in hertz, while the formulas need radians per second.
    const double w = 2 * kPi * p.scale[i];
    const std::complex<double> j(0.0, 1.0), load = R + j * w * L2;
    // The loaded secondary appears in the primary loop as the extra impedance w^2 M^2 / (R + j w
    // L2), with M = 0.8 * 2e-3 = 1.6e-3 H.
    const std::complex<double> i1 = 1.0 / (R1 + j * w * L1 + w * w * M * M / load);
    const std::complex<double> expected = R * j * w * M * i1 / load;
    // AC is a direct linear solve with no time-step error, so the bound is relative and tight,
    // with a small absolute floor.
    EXPECT_LT(std::abs(p.complex[i][col] - expected), 1e-9 * std::abs(expected) + 1e-12) << p.scale[i];
  }
}

}  // namespace
