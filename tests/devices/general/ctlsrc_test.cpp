// Linear controlled sources: whole circuits solved by Newton iteration
// against hand-derived values, controlling-branch lookup in either set-up
// order, the unknown-controller error, pole-zero stamps and asks.
#include <gtest/gtest.h>

#include "devices/general/cccs/cccsdefs.h"
#include "devices/general/ccvs/ccvsdefs.h"
#include "devices/general/vccs/vccsdefs.h"
#include "devices/general/vcvs/vcvsdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/taskrun.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

// 1 V source driving 1 kOhm into a 0 V sense source: 1 mA through "vsense"
// (its branch current, from V+ through the source to V-).
struct CtlFixture : ::testing::Test {
  // Declared ahead of the node numbers because members are initialised in declaration order and
  // each of them calls into the bench. GoogleTest builds a new fixture for each test, so names
  // such as "e1" or "rl" can be used again.
  lin::Bench b;
  int in = b.node("in");
  int a = b.node("a");
  int out = b.node("out");

  void SetUp() override {
    // Node 0 is ground. A failed ASSERT in SetUp also skips the test body, so no test runs on a
    // half-built circuit.
    ASSERT_EQ(b.set(b.add("Vsource", "v1", {in, 0}), VSRC_DC, 1.0), OK);
    ASSERT_EQ(b.set(b.add("Resistor", "r1", {in, a}), 1, 1e3), OK);
    ASSERT_EQ(b.set(b.add("Vsource", "vsense", {a, 0}), VSRC_DC, 0.0), OK);
  }
  // Uses EXPECT because ASSERT needs a function returning void. The 1 kOhm load turns each mA into
  // 1 V, and without it a current source's output node would have no path to ground.
  InstanceRecord* load(int node, const std::string& name) {
    InstanceRecord* r = b.add("Resistor", name, {node, 0});
    EXPECT_EQ(b.set(r, 1, 1e3), OK);
    return r;
  }
  // Call after prepare(). A failed ASSERT leaves only this helper, not the calling test.
  void solve() { ASSERT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK); }
};

TEST_F(CtlFixture, VcvsAmplifiesAndReportsItsOutput) {
  auto* e = b.add("VCVS", "e1", {out, 0, in, 0});
  ASSERT_EQ(b.set(e, VCVS_GAIN, 3.0), OK);
  load(out, "rl");
  ASSERT_EQ(b.prepare(), OK);
  solve();
  EXPECT_NEAR(b.v(out), 3.0, 1e-12);
  double x = 0;
  ASSERT_EQ(b.ask(e, VCVS_VOLTS, &x), OK);
  EXPECT_NEAR(x, 3.0, 1e-12);
  ASSERT_EQ(b.ask(e, VCVS_CURRENT, &x), OK);
  EXPECT_NEAR(x, -3e-3, 1e-15);  // the load draws 3 mA out of V+
  // 3 V times -3 mA is -9 mW: negative power means the source delivers it.
  ASSERT_EQ(b.ask(e, VCVS_POWER, &x), OK);
  EXPECT_NEAR(x, -9e-3, 1e-14);
  // Only the analysis kind changes. The solution stays in place, so the refusals below come from
  // the kind alone.
  b.circuit()->analysisKind = KIND_AC;
  EXPECT_EQ(b.ask(e, VCVS_CURRENT, &x), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "VCVSask");
  EXPECT_EQ(b.ask(e, VCVS_POWER, &x), ERR_NO_AC_POWER);
  ASSERT_EQ(b.ask(e, VCVS_VOLTS, &x), OK);  // voltages in any kind
  ParamValue pv;
  // Asked directly because a node number comes back as an integer in iValue, not as a double.
  ASSERT_EQ(CKTaskInst(b.circuit(), e, VCVS_CONT_P_NODE, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, in);
}

TEST_F(CtlFixture, VccsDrawsCurrentFromItsPositiveNode) {
  auto* g = b.add("VCCS", "g1", {out, 0, in, 0});
  ASSERT_EQ(b.set(g, VCCS_GAIN, 2e-3), OK);
  load(out, "rl");
  ASSERT_EQ(b.prepare(), OK);
  solve();
  // 2 mS times 1 V takes 2 mA out of the node. That current can only come up from ground through
  // the 1 kOhm load, hence -2 V.
  EXPECT_NEAR(b.v(out), -2.0, 1e-12);
  double x = 0;
  ASSERT_EQ(b.ask(g, VCCS_CURRENT, &x), OK);
  EXPECT_NEAR(x, 2e-3, 1e-15);
  ASSERT_EQ(b.ask(g, VCCS_POWER, &x), OK);
  EXPECT_NEAR(x, -4e-3, 1e-14);
  b.circuit()->analysisKind = KIND_AC;
  EXPECT_EQ(b.ask(g, VCCS_CURRENT, &x), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, "VCCSask");
}

TEST_F(CtlFixture, CccsCopiesControllingCurrentTimesGain) {
  auto* f = b.add("CCCS", "f1", {out, 0});
  ASSERT_EQ(b.setName(f, CCCS_CONTROL, "vsense"), OK);
  ASSERT_EQ(b.set(f, CCCS_GAIN, 2.0), OK);
  load(out, "rl");
  ASSERT_EQ(b.prepare(), OK);
  solve();
  // A branch current is an unknown like a node voltage, so the branch's equation number indexes
  // the same solution.
  EXPECT_NEAR(b.v(b.branch("vsense")), 1e-3, 1e-15);
  EXPECT_NEAR(b.v(out), -2.0, 1e-12);
  double x = 0;
  ASSERT_EQ(b.ask(f, CCCS_CURRENT, &x), OK);
  EXPECT_NEAR(x, 2e-3, 1e-15);
  ASSERT_EQ(b.ask(f, CCCS_POWER, &x), OK);
  EXPECT_NEAR(x, -4e-3, 1e-14);
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(b.circuit(), f, CCCS_CONTROL, &pv, nullptr), OK);
  EXPECT_STREQ(pv.sValue, "vsense");
  b.circuit()->analysisKind = KIND_AC;
  EXPECT_EQ(b.ask(f, CCCS_POWER, &x), ERR_NO_AC_POWER);
  EXPECT_STREQ(engineErrorRoutine, "CCCSask");
  ASSERT_EQ(b.ask(f, CCCS_VOLTS, &x), OK);
}

// h1 is controlled by vsense and itself controls f2, so its branch must be found whether h1 or f2
// is set up first.
TEST_F(CtlFixture, CcvsControllingCccsWhicheverSetupAsksFirst) {
  auto* h = b.add("CCVS", "h1", {out, 0});
  ASSERT_EQ(b.setName(h, CCVS_CONTROL, "vsense"), OK);
  ASSERT_EQ(b.set(h, CCVS_GAIN, 500.0), OK);
  load(out, "rl");
  int x = b.node("x");
  auto* f = b.add("CCCS", "f2", {x, 0});
  ASSERT_EQ(b.setName(f, CCCS_CONTROL, "h1"), OK);
  ASSERT_EQ(b.set(f, CCCS_GAIN, 1.0), OK);
  load(x, "rx");
  ASSERT_EQ(b.prepare(), OK);
  solve();
  // 500 Ohm times 1 mA gives 0.5 V, which drives 0.5 mA through the load, so h1's branch carries
  // -0.5 mA. Drawing -0.5 mA from x means f2 feeds 0.5 mA into rx, hence +0.5 V there.
  EXPECT_NEAR(b.v(out), 0.5, 1e-12);
  EXPECT_NEAR(b.v(b.branch("h1")), -0.5e-3, 1e-15);
  EXPECT_NEAR(b.v(x), 0.5, 1e-12);
  double v = 0;
  ASSERT_EQ(b.ask(h, CCVS_CURRENT, &v), OK);
  EXPECT_NEAR(v, -0.5e-3, 1e-15);

  // Released and prepared again, every branch is made afresh and the same
  // solution comes back.
  const int equations = b.circuit()->nextEquation;
  ASSERT_EQ(CKTrelease(b.circuit()), OK);
  EXPECT_EQ(b.branch("h1"), 0);
  EXPECT_EQ(b.branch("vsense"), 0);
  ASSERT_EQ(b.prepare(), OK);
  // An equal count shows that no branch equation was left over or made twice.
  EXPECT_EQ(b.circuit()->nextEquation, equations);
  solve();
  EXPECT_NEAR(b.v(out), 0.5, 1e-12);
  EXPECT_NEAR(b.v(x), 0.5, 1e-12);
}

TEST_F(CtlFixture, UnknownControllerStopsTheSetup) {
  auto* f = b.add("CCCS", "f1", {out, 0});
  ASSERT_EQ(b.setName(f, CCCS_CONTROL, "r1"), OK);  // a resistor has no branch
  load(out, "rl");
  EXPECT_EQ(b.prepare(), ERR_BAD_PARAM);
  EXPECT_TRUE(b.saw("Fatal error: f1: unknown controlling source r1"));

  // A separate bench tries the other case: here no instance has the given name, whereas r1 above
  // exists.
  lin::Bench other;
  int n = other.node("n");
  auto* h = other.add("CCVS", "h9", {n, 0});
  ASSERT_EQ(other.setName(h, CCVS_CONTROL, "nothing"), OK);
  EXPECT_EQ(other.prepare(), ERR_BAD_PARAM);
  EXPECT_TRUE(other.saw("Fatal error: h9: unknown controlling source nothing"));
}

TEST_F(CtlFixture, InitialConditionRefusedOnVoltageControlledSources) {
  auto* e = b.add("VCVS", "e1", {out, 0, in, 0});
  auto* g = b.add("VCCS", "g1", {out, 0, in, 0});
  EXPECT_EQ(b.set(e, VCVS_IC, 1.0), ERR_BAD_PARAM);
  EXPECT_EQ(b.set(g, VCCS_IC, 1.0), ERR_BAD_PARAM);
  auto* h = b.add("CCVS", "h1", {out, 0});
  // The current can be asked for, as an earlier test does, but not set.
  EXPECT_EQ(b.set(h, CCVS_CURRENT, 1.0), ERR_BAD_PARAM);
}

TEST_F(CtlFixture, PoleZeroStampsEqualTheLoadStamps) {
  int x = b.node("x");
  auto* e = b.add("VCVS", "e1", {out, 0, in, a});
  auto* g = b.add("VCCS", "g1", {x, out, in, a});
  auto* f = b.add("CCCS", "f1", {x, 0});
  auto* h = b.add("CCVS", "h1", {out, x});
  // Four different gains make each source's entries recognisable in the matrix.
  ASSERT_EQ(b.set(e, VCVS_GAIN, 3.0), OK);
  ASSERT_EQ(b.set(g, VCCS_GAIN, 5.0), OK);
  ASSERT_EQ(b.setName(f, CCCS_CONTROL, "e1"), OK);
  ASSERT_EQ(b.set(f, CCCS_GAIN, 7.0), OK);
  ASSERT_EQ(b.setName(h, CCVS_CONTROL, "vsense"), OK);
  ASSERT_EQ(b.set(h, CCVS_GAIN, 11.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  // Read after prepare(), since set-up adds the branch equations. Rows and columns count from 1,
  // as 0 is ground.
  const int n = MATsize(b.circuit()->matrix);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  std::vector<double> dc;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) dc.push_back(b.at(r, c));
  // Clears the load's entries so that the comparison sees only what the pole-zero pass stamps.
  MATclearComplex(b.circuit()->matrix);
  // With both parts of s nonzero, a term depending on s would leave an imaginary part or change
  // the real one.
  const std::complex<double> s(2.0, 3.0);
  ASSERT_EQ(CKTpzLoadPass(b.circuit(), &s), OK);
  std::vector<double> pz;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      pz.push_back(b.at(r, c));
      EXPECT_EQ(b.atImag(r, c), 0.0);
    }
  // The one difference: the input voltage source (none has an AC value here,
  // so all are shorts) stamps as in its load.
  EXPECT_EQ(dc, pz);
  const int ke = b.branch("e1");
  // The branch row reads V(out) - 3 (V(in) - V(a)) = 0, which puts -3 at in and +3 at a.
  EXPECT_EQ(b.at(ke, in), -3.0);
  EXPECT_EQ(b.at(ke, a), 3.0);
  EXPECT_EQ(b.at(x, in), 5.0);
  // f1 draws 7 times e1's branch current out of x, so its gain sits in row x at e1's branch
  // column.
  EXPECT_EQ(b.at(x, ke), 7.0);
  EXPECT_EQ(b.at(b.branch("h1"), b.branch("vsense")), -11.0);
}

}  // namespace
