// The BSIM3 parameter check: a golden table of its lines, verdicts and
// repairs, and that it runs once per new size-dependent set.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "devices/bsim3/b3defs.h"
#include "tests/devices/bsim_harness_test.h"

namespace {

// Runs the parameter check through prepare() and compares three results: the captured lines, the
// return code and the message passed to the engine. The table drives one fresh device per case, so
// no repair carries over from one case to the next. The second test puts two instances of
// different width on one model, to tell repairs kept in the model from those kept in a
// size-dependent set.
struct Case {
  const char* name;
  std::vector<std::pair<int, double>> model;  // id, value
  int paramchk;
  const char* out;     // the check's lines
  int verdict;         // 0 clean, 1 warning, 2 fatal
};

// Ordered comparisons with NaN are false, so a limit test on such a value does not fire.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ids: 197 noff, 663 cjsw, 695 cjswg, 167 pscbe2, 115 a2, 114 a1, 105 tox,
// 118 nch, 117 nsub, 208 voffcv, 198 ijth, 157 rdsw, 190 clc.
const Case kCases[] = {
    {"defaults", {}, 0, "", 0},
    {"noff too large", {{197, 5.0}}, 0, " Noff = 5 is too large.\n", 1},
    {"noff ignored without sidewalls", {{197, 5.0}, {663, 0.0}, {695, 0.0}}, 0, "", 0},
    {"noff NaN prints nothing", {{197, kNaN}}, 0, "", 0},
    {"voffcv both ways", {{208, -0.6}}, 0, " Voffcv = -0.6 is too small.\n", 1},
    {"pscbe2 without paramchk", {{167, 0.0}}, 0, " Pscbe2 = 0 is not positive.\n", 1},
    {"a2 large, paramchk off", {{115, 2.0}}, 0, "", 0},
    {"a2 large, paramchk on",
     {{115, 2.0}},
     1,
     " Pd = 0 is less than W.\n Ps = 0 is less than W.\n"
     " A2 = 2 is larger than 1. A2 is set to 1 and A1 is set to 0.\n",
     1},
    {"nch bound inclusive", {{118, 1e15}, {663, 0.0}, {695, 0.0}}, 1, " Nch = 1e+15 may be too small.\n", 1},
    {"nch per m^3 becomes per cm^3", {{118, 1e21}, {663, 0.0}, {695, 0.0}}, 1, " Nch = 1e+15 may be too small.\n", 1},
    {"rdsw negative", {{157, -5.0}, {663, 0.0}, {695, 0.0}}, 1, " Rdsw = -5 is negative. Set to zero.\n", 1},
    {"tox zero", {{105, 0.0}}, 0, " Tox = 0 is not positive.\n Toxm = 0 is not positive.\n", 2},
    {"ijth and clc negative", {{198, -1.0}, {190, -1e-7}}, 0,
     " Ijth = -1 cannot be negative.\n Clc = -1e-07 is negative.\n", 2},
};

TEST(Bsim3Check, GoldenLinesVerdictsAndRepairs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bsimh::Device dev("BSIM3v3.2.4");
    for (const auto& [id, v] : c.model) dev.model(id, v);
    ParamValue pv;
    pv.iValue = c.paramchk;
    // paramchk is an integer parameter, so it goes in through iValue and not through the double
    // helper used for the table's values.
    ASSERT_EQ(CKTsetModelParam(dev.b.circuit(), dev.mod, 192, &pv), OK);
    dev.instance(B3_L, 1e-6);
    dev.instance(B3_W, 1e-5);
    const int rc = dev.prepare();
    EXPECT_EQ(dev.cap.out, c.out);
    // Only a fatal verdict makes prepare() fail; a warning still returns OK.
    EXPECT_EQ(rc, c.verdict == 2 ? ERR_BAD_PARAM : OK);
    if (c.verdict == 0) {
      EXPECT_TRUE(dev.cap.engine.empty());
    } else {
      // One message per check, however many lines it printed: "tox zero" gives two lines but a
      // single "Fatal error".
      ASSERT_EQ(dev.cap.engine.size(), 1u);
      EXPECT_EQ(dev.cap.engine[0], std::string(c.verdict == 2 ? "Fatal error" : "Warning") +
                                       ":  during BSIM3V3.2 parameter checking for mod in device m1");
    }
  }
}

TEST(Bsim3Check, RepairsPersistInTheSetAndTheModel) {
  lin::Bench b;
  BSIMcapture cap;
  const int d = b.node("d");
  InstanceRecord* m1 = b.add("BSIM3v3.2.4", "m1", {d, d, 0, 0}, "mod");
  InstanceRecord* m2 = b.add("BSIM3v3.2.4", "m2", {d, d, 0, 0}, "mod");
  ModelRecord* mod = b.model("BSIM3v3.2.4", "mod");
  ParamValue pv;
  pv.iValue = 1;
  ASSERT_EQ(CKTsetModelParam(b.circuit(), mod, 192, &pv), OK);  // paramchk
  b.setModel(mod, 653, -1e-10);                                   // cgdo
  b.setModel(mod, 115, 2.0);                                      // a2
  b.setModel(mod, 114, 0.5);                                      // a1
  // With both sidewall capacitances at zero the Pd and Ps lines stay out of the expected output,
  // as in the table's cases.
  b.setModel(mod, 663, 0.0);                                      // cjsw
  b.setModel(mod, 695, 0.0);                                      // cjswg
  b.set(m1, B3_W, 1e-5);
  b.set(m2, B3_W, 2e-5);  // a second geometry, a second check
  for (InstanceRecord* i : {m1, m2}) b.set(i, B3_L, 1e-6);
  ASSERT_EQ(b.prepare(), OK);
  const std::string a2 = " A2 = 2 is larger than 1. A2 is set to 1 and A1 is set to 0.\n";
  // The first check prints the a2 and cgdo lines and stores cgdo = 0 in the shared model, so the
  // second finds nothing to report there. The a2 repair goes into the set alone: the second set
  // starts again from the model's 2 and prints its line again.
  EXPECT_EQ(cap.out, a2 + " cgdo = -1e-10 is negative. Set to zero.\n" + a2);
  EXPECT_EQ(static_cast<BSIM3model*>(mod)->cgdo, 0.0);
  const BSIM3sizeDependParam* p = static_cast<BSIM3instance*>(m1)->pParam;
  EXPECT_EQ(p->a2, 1.0);
  // The model was given a1 = 0.5, so this zero shows the a2 repair changing both values.
  EXPECT_EQ(p->a1, 0.0);
  // Two sets give two messages, although three lines were printed.
  EXPECT_EQ(cap.engine.size(), 2u);
}

}  // namespace
