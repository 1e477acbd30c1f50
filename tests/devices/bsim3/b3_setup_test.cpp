// BSIM3 setup and temperature pass: defaults that depend on the type and the
// mobility model, internal nodes and elements, the multiplier floor, the
// size-dependent sets, binning and the temperature-pass messages.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "tests/devices/bsim_harness_test.h"

namespace {

// The casts are unchecked; they hold because the tests create their devices from BSIM3 levels.
BSIM3model* modelOf(bsimh::Device& dev) { return static_cast<BSIM3model*>(dev.mod); }
BSIM3instance* instOf(bsimh::Device& dev) { return static_cast<BSIM3instance*>(dev.inst); }

// Counts the nodes still in use. Nodes flagged as removed can remain in the list, so counting list
// entries alone would overstate the result after a release.
int nodeCount(EngineCircuit* c) {
  int n = 0;
  for (CircuitNode* node = c->firstNode; node != nullptr; node = node->next) {
    if (!(node->flags & NODEFLAG_REMOVED)) ++n;
  }
  return n;
}

// The first device keeps the nmos defaults, the second is a pmos with mobmod 3, so each default
// that depends on type or mobility model is seen to change.
TEST(Bsim3Setup, DefaultsFollowTypeAndMobilityModel) {
  bsimh::Device n("BSIM3v3.2.4"), p("BSIM3v3.2.4");
  p.flag(B3_MOD_PMOS, 1);
  ParamValue pv;
  pv.iValue = 3;
  ASSERT_EQ(CKTsetModelParam(p.b.circuit(), p.mod, 103, &pv), OK);
  n.model(669, 1e-8);  // lint
  ASSERT_EQ(n.prepare(), OK);
  ASSERT_EQ(p.prepare(), OK);
  const BSIM3model* mn = modelOf(n);
  const BSIM3model* mp = modelOf(p);
  EXPECT_EQ(mp->vth0, -0.7);
  EXPECT_EQ(mp->u0, 0.025);
  // The default of uc depends on the mobility model: -0.0465 with mobmod 3, -4.65e-11 with mobmod
  // 1.
  EXPECT_EQ(mp->uc, -0.0465);
  EXPECT_EQ(mn->uc, -4.65e-11);
  EXPECT_EQ(mn->dlc, 1e-8);
  // dlc has taken the value of lint by now, yet the overlap still comes from the junction depth:
  // the choice rests on whether dlc was given, not on its value.
  EXPECT_DOUBLE_EQ(mn->cgdo, 0.6 * mn->xj * mn->cox);  // dlc was not given
  EXPECT_DOUBLE_EQ(mn->cox, 3.453133e-11 / 1.5e-8);
  EXPECT_DOUBLE_EQ(mn->cf, 2.1983327441279408e-11 * std::log(1.0 + 4.0e-7 / 1.5e-8));
  EXPECT_EQ(mn->capmod, 3);
  EXPECT_STREQ(mn->version, "3.2.4");
  // Filling in a default must not set the given flag, or later code could not tell it from a
  // user's value.
  EXPECT_FALSE(mn->vth0Given);
}

TEST(Bsim3Setup, GivenDlcSetsTheOverlapCapacitances) {
  bsimh::Device dev("BSIM3v3.2.4");
  dev.model(686, 2e-8);  // dlc
  dev.model(187, 1e-11); // cgdl
  ASSERT_EQ(dev.prepare(), OK);
  const BSIM3model* m = modelOf(dev);
  // With the default oxide, cox is about 2.302e-3, so dlc cox = 4.604e-11 and the drain side keeps
  // 3.604e-11 after cgdl is taken off. The source side has no such term given and keeps the whole
  // product.
  EXPECT_DOUBLE_EQ(m->cgdo, 2e-8 * m->cox - 1e-11);
  EXPECT_DOUBLE_EQ(m->cgso, 2e-8 * m->cox);
}

TEST(Bsim3Setup, InternalNodesFollowSheetResistanceAndSquares) {
  {
    bsimh::Device dev("BSIM3v3.2.4");
    ASSERT_EQ(dev.prepare(), OK);
    EXPECT_EQ(instOf(dev)->dNodePrime, dev.d);
    EXPECT_EQ(instOf(dev)->sNodePrime, dev.s);
    EXPECT_EQ(instOf(dev)->DdpPtr, instOf(dev)->DdPtr);  // (D,DP) is the diagonal (D,D)
  }
  {
    bsimh::Device dev("BSIM3v3.2.4");
    dev.model(656, 10.0);  // rsh
    // A sheet resistance alone makes no node: the drain has zero squares and stays on its
    // terminal, while the source, with one square, gets an internal node of conductance 1 / (10 *
    // 1) = 0.1.
    dev.instance(B3_NRD, 0.0);
    dev.instance(B3_NRS, 1.0);
    dev.instance(B3_M, 0.5);
    const int before = nodeCount(dev.b.circuit());
    ASSERT_EQ(dev.prepare(), OK);
    EXPECT_EQ(instOf(dev)->dNodePrime, dev.d);
    EXPECT_NE(instOf(dev)->sNodePrime, dev.s);
    EXPECT_EQ(nodeCount(dev.b.circuit()), before + 1);
    EXPECT_EQ(instOf(dev)->m, 1.0);  // raised to 1
    EXPECT_DOUBLE_EQ(instOf(dev)->sourceConductance, 0.1);
    // A second preparation makes no further node.
    ASSERT_EQ(CKTrelease(dev.b.circuit()), OK);
    // Release clears the node number, so the next prepare has to make the node again. The count
    // still ends at before + 1, which shows that the released node is no longer counted.
    EXPECT_EQ(instOf(dev)->sNodePrime, 0);
    ASSERT_EQ(dev.prepare(), OK);
    EXPECT_EQ(nodeCount(dev.b.circuit()), before + 1);
  }
  {
    bsimh::Device dev("BSIM3v3.2.4");
    // Only multipliers below 1 are raised; 2.5 stays as it is, fraction included.
    dev.instance(B3_M, 2.5);
    ParamValue pv;
    pv.iValue = 1;
    ASSERT_EQ(CKTsetInstParam(dev.b.circuit(), dev.inst, B3_NQSMOD, &pv, nullptr), OK);
    const int before = nodeCount(dev.b.circuit());
    ASSERT_EQ(dev.prepare(), OK);
    // The one extra node is the charge node of the nqs option; without sheet resistance, drain and
    // source add none.
    EXPECT_NE(instOf(dev)->qNode, 0);
    EXPECT_NE(instOf(dev)->QqPtr, nullptr);
    EXPECT_EQ(nodeCount(dev.b.circuit()), before + 1);
    EXPECT_EQ(instOf(dev)->m, 2.5);
  }
}

// Sets are shared by geometry within a model: m1 and m2 have the same length and width and use one
// set, while m3, with another width, needs its own.
TEST(Bsim3Temp, InstancesOfOneGeometryShareASet) {
  lin::Bench b;
  const int d = b.node("d"), g = b.node("g");
  InstanceRecord* m1 = b.add("BSIM3v3.2.4", "m1", {d, g, 0, 0}, "mod");
  InstanceRecord* m2 = b.add("BSIM3v3.2.4", "m2", {d, g, 0, 0}, "mod");
  InstanceRecord* m3 = b.add("BSIM3v3.2.4", "m3", {d, g, 0, 0}, "mod");
  for (InstanceRecord* i : {m1, m2, m3}) {
    b.set(i, B3_L, 1e-6);
    b.set(i, B3_W, i == m3 ? 3e-6 : 2e-6);
  }
  ASSERT_EQ(b.prepare(), OK);
  const auto* p1 = static_cast<BSIM3instance*>(m1)->pParam;
  EXPECT_EQ(p1, static_cast<BSIM3instance*>(m2)->pParam);
  EXPECT_NE(p1, static_cast<BSIM3instance*>(m3)->pParam);
  EXPECT_EQ(p1->refCount, 2);
  // A new pass at another temperature builds new sets.
  b.circuit()->temperature = 350.0;
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);
  // The pointer is fetched again because p1 belongs to the earlier pass and must not be read after
  // the update.
  const auto* q1 = static_cast<BSIM3instance*>(m1)->pParam;
  EXPECT_EQ(q1->refCount, 2);
  EXPECT_NE(q1->u0temp, 0.0);
  int sets = 0;
  for (const BSIM3sizeDependParam* s = static_cast<BSIM3model*>(m1->model)->sizeDependParams; s; s = s->next) ++sets;
  // Two sets, one per geometry: three would mean that sharing failed, four that the sets of the
  // first pass were still linked.
  EXPECT_EQ(sets, 2);
}

TEST(Bsim3Temp, BinningAndLengthOffsets) {
  for (int binunit : {1, 0}) {
    bsimh::Device dev("BSIM3v3.2.4");
    dev.model(146, 0.7);           // vth0
    dev.model(251 + 38, 0.1);      // lvth0
    dev.model(670, 1e-13);         // ll
    ParamValue pv;
    pv.iValue = binunit;
    ASSERT_EQ(CKTsetModelParam(dev.b.circuit(), dev.mod, 124, &pv), OK);
    dev.instance(B3_L, 2e-6);
    dev.instance(B3_W, 1e-5);
    ASSERT_EQ(dev.prepare(), OK);
    const BSIM3sizeDependParam* p = instOf(dev)->pParam;
    // The offset is ll / L = 1e-13 / 2e-6 = 5e-8 per side, which leaves an effective length of
    // 2e-6 - 1e-7 = 1.9e-6.
    EXPECT_DOUBLE_EQ(p->dl, 1e-13 / 2e-6);
    const double leff = 2e-6 - 2 * 1e-13 / 2e-6;
    EXPECT_DOUBLE_EQ(p->leff, leff);
    // binunit selects the unit of the inverse length. With 1 it is per micron, 1 / 1.9 = 0.526,
    // and vth0 is about 0.753; with 0 it is per metre, so the same coefficient adds about 52632.
    EXPECT_DOUBLE_EQ(p->vth0, 0.7 + 0.1 * (binunit == 1 ? 1e-6 / leff : 1.0 / leff));
  }
}

// The floor is written back to the model's own pb, so a second temperature pass finds 0.1 and has
// nothing to report.
TEST(Bsim3Temp, JunctionPotentialFloorsChangeTheModelOnce) {
  bsimh::Device dev("BSIM3v3.2.4");
  dev.model(658, 0.05);  // pb
  ASSERT_EQ(dev.prepare(), OK);
  EXPECT_EQ(dev.cap.err, "Given pb is less than 0.1. Pb is set to 0.1.\n");
  EXPECT_EQ(modelOf(dev)->pb, 0.1);
  dev.cap.clear();
  ASSERT_EQ(CKTtempUpdate(dev.b.circuit()), OK);
  EXPECT_EQ(dev.cap.err, "");
}

TEST(Bsim3Temp, TemperatureClampsOfJunctionPotentialsAndCapacitances) {
  // (An exact 0.01 cannot come out of pb - tpb dT with pb >= 0.1 in binary
  // arithmetic, so the inclusive and exclusive bounds are not told apart here.)
  bsimh::Device dev("BSIM3v3.2.4");
  for (int id : {658, 660, 693}) dev.model(id, 0.3);  // pb, pbsw, pbswg
  dev.model(205, 0.03);                              // tvj: 0.3 - 0.3 < 0.01
  dev.model(206, 0.01);                              // tpbsw: 0.2 stays
  dev.model(207, 0.05);                              // tpbswg: below
  dev.model(202, -0.2);                              // tcj: tcj dT < -1
  ASSERT_EQ(dev.prepare(), OK);
  dev.cap.clear();
  // Written straight to the field, which is in kelvin, so dT is 10 for the next pass. Then pb
  // falls by 0.3 to 0, pbsw by 0.1 to 0.2 and pbswg by 0.5 to -0.2, while tcj dT = -2 would make
  // the capacitance factor 1 - 2 = -1.
  modelOf(dev)->tnom = 290.0;
  dev.b.circuit()->temperature = 300.0;
  ASSERT_EQ(CKTtempUpdate(dev.b.circuit()), OK);
  EXPECT_EQ(modelOf(dev)->PhiB, 0.01);
  EXPECT_NEAR(modelOf(dev)->PhiBSW, 0.2, 1e-15);
  EXPECT_EQ(modelOf(dev)->PhiBSWG, 0.01);
  EXPECT_EQ(modelOf(dev)->unitAreaJctCap, 0.0);
  // The whole text is compared, so the order of the messages counts, and pbsw, which stays above
  // its floor, must not appear.
  EXPECT_EQ(dev.cap.err,
            "Temperature effect has caused cj to be negative. Cj is clamped to zero.\n"
            "Temperature effect has caused pb to be less than 0.01. Pb is clamped to 0.01.\n"
            "Temperature effect has caused pbswg to be less than 0.01. Pbswg is clamped to 0.01.\n");
  EXPECT_EQ(dev.cap.out, "");
}

TEST(Bsim3Temp, BodyCoefficientWarningsComeOncePerNewSet) {
  lin::Bench b;
  BSIMcapture cap;
  const int d = b.node("d");
  // Neither instance is given a length or width, so both use the default geometry and share one
  // set; the warnings must therefore appear once, not twice.
  InstanceRecord* m1 = b.add("BSIM3v3.2.4", "m1", {d, d, 0, 0}, "mod");
  InstanceRecord* m2 = b.add("BSIM3v3.2.4", "m2", {d, d, 0, 0}, "mod");
  (void)m1, (void)m2;
  ModelRecord* mod = b.model("BSIM3v3.2.4", "mod");
  b.setModel(mod, 132, -0.02);  // k2 only
  b.setModel(mod, 117, 1e17);   // nsub
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_EQ(cap.out,
            "Warning: k1 should be specified with k2.\n"
            "Warning: nsub is ignored because k1 or k2 is given.\n");
  // Giving k2 alone makes k1 fall back to 0.53 instead of being derived from nsub.
  EXPECT_EQ(static_cast<BSIM3instance*>(m1)->pParam->k1, 0.53);
}

TEST(Bsim3Temp, EffectiveWidthNotPositiveIsFatalAndNamesTheInstance) {
  bsimh::Device dev("BSIM3v3.2.4");
  // wint is taken off both sides: 1.5e-6 - 2 * 1e-6 = -5e-7, which is not a usable width.
  dev.model(677, 1e-6);  // wint
  dev.instance(B3_W, 1.5e-6);
  EXPECT_EQ(dev.prepare(), ERR_BAD_PARAM);
  // Asserted rather than expected, since the next line reads the first element.
  ASSERT_EQ(dev.cap.engine.size(), 1u);
  EXPECT_EQ(dev.cap.engine[0], "Fatal error: BSIM3: mosfet m1, model mod: Effective channel width <= 0");
}

}  // namespace

namespace {

// Checks defaults by exact equality, along with two that copy another parameter when not given
// themselves: dsub takes 0.7 from drout and llc takes 2e-9 from ll.
TEST(Bsim3Setup, DefaultsOfAnNmosModel) {
  bsimh::Device dev("BSIM3v3.2.4");
  dev.model(144, 0.7);  // drout given: dsub follows it
  dev.model(670, 2e-9); // ll given: llc follows it
  ASSERT_EQ(dev.prepare(), OK);
  const BSIM3model* m = modelOf(dev);
  const std::pair<double, double> expected[] = {
      {m->cdsc, 2.4e-4},   {m->nfactor, 1.0},  {m->xj, 1.5e-7},    {m->vsat, 8.0e4},   {m->at, 3.3e4},
      {m->a2, 1.0},        {m->keta, -0.047},  {m->nsub, 6.0e16},  {m->nch, 1.7e17},   {m->vbm, -3.0},
      {m->kt1, -0.11},     {m->kt2, 0.022},    {m->k3, 80.0},      {m->w0, 2.5e-6},    {m->dvt0, 2.2},
      {m->dvt1w, 5.3e6},   {m->dsub, 0.7},     {m->vth0, 0.7},     {m->ua, 2.25e-9},   {m->u0, 0.067},
      {m->ute, -1.5},      {m->voff, -0.08},   {m->delta, 0.01},   {m->eta0, 0.08},    {m->pclm, 1.3},
      {m->pscbe1, 4.24e8}, {m->beta0, 30.0},   {m->ijth, 0.1},     {m->elm, 5.0},      {m->vfbcv, -1.0},
      {m->moin, 15.0},     {m->tnom, 300.15},  {m->llc, 2e-9},     {m->lwn, 1.0},      {m->wmax, 1.0},
      {m->cj, 5.0e-4},     {m->cjswg, 5.0e-10}, {m->mjswg, 0.33},  {m->xti, 3.0},      {m->noia, 1.0e20},
      {m->noib, 5.0e4},    {m->noic, -1.4e-12}, {m->em, 4.1e7},    {m->lmlt, 1.0},     {m->toxm, 1.5e-8},
  };
  // A failure prints only the index, counted from 0 along the table, so a new entry in the middle
  // shifts those after it.
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(expected[i].first, expected[i].second) << i;
  EXPECT_EQ(m->mobmod, 1);
  EXPECT_EQ(m->binunit, 1);
  EXPECT_EQ(m->noimod, 1);
  EXPECT_EQ(m->paramchk, 0);
  // dsub took its value from drout, but it still counts as not given.
  EXPECT_FALSE(m->dsubGiven);
}

}  // namespace
