// Descriptors of the linear device types: the filled routine slots, the
// table sizes, and every table row served by the param or ask routine under
// its own id (settable rows set, askable rows answer).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "devices/devlist.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

// Turns the routine pointers into names, so that a failed comparison prints which slot is missing
// or extra.
std::set<std::string> filledSlots(const DeviceDescriptor& d) {
  std::set<std::string> s;
  if (d.param) s.insert("param");
  if (d.mParam) s.insert("mParam");
  if (d.load) s.insert("load");
  if (d.setup) s.insert("setup");
  if (d.unsetup) s.insert("unsetup");
  if (d.pzSetup) s.insert("pzSetup");
  if (d.temp) s.insert("temp");
  if (d.trunc) s.insert("trunc");
  if (d.findBranch) s.insert("findBranch");
  if (d.acLoad) s.insert("acLoad");
  if (d.accept) s.insert("accept");
  if (d.destroy) s.insert("destroy");
  if (d.getic) s.insert("getic");
  if (d.ask) s.insert("ask");
  if (d.mAsk) s.insert("mAsk");
  if (d.pzLoad) s.insert("pzLoad");
  if (d.convTest) s.insert("convTest");
  if (d.noise) s.insert("noise");
  // These slots share one name that appears in none of the expected sets, so filling even one of
  // them fails the test.
  if (d.mDelete || d.deleteInstance || d.sensSetup || d.sensLoad || d.sensUpdate || d.sensAcLoad || d.sensPrint ||
      d.sensTrunc || d.disto)
    s.insert("unused");
  return s;
}

// One row of the expectation table: a descriptor, its two parameter counts and the exact set of
// filled slots.
struct Expected {
  const DeviceDescriptor* d;
  int instanceParams;
  int modelParams;
  std::set<std::string> slots;
};

TEST(LinearDescriptors, SlotsAndTableSizes) {
  const Expected rows[] = {
      {&RESinfo, 10, 13, {"param", "mParam", "load", "setup", "pzSetup", "temp", "acLoad", "destroy", "ask", "mAsk",
                          "pzLoad", "noise"}},
      {&CAPinfo, 9, 8, {"param", "mParam", "load", "setup", "pzSetup", "temp", "trunc", "acLoad", "destroy",
                        "getic", "ask", "mAsk", "pzLoad"}},
      {&INDinfo, 10, 0, {"param", "load", "setup", "unsetup", "pzSetup", "trunc", "acLoad", "destroy", "getic",
                         "ask", "pzLoad"}},
      {&MUTinfo, 5, 0, {"param", "setup", "pzSetup", "acLoad", "destroy", "ask", "pzLoad"}},
      {&VSRCinfo, 21, 0, {"param", "load", "setup", "unsetup", "pzSetup", "temp", "trunc", "findBranch", "acLoad",
                          "accept", "destroy", "ask", "pzLoad"}},
      {&ISRCinfo, 22, 0, {"param", "load", "temp", "trunc", "acLoad", "accept", "destroy", "ask"}},
      {&VCVSinfo, 9, 0, {"param", "load", "setup", "unsetup", "pzSetup", "findBranch", "acLoad", "destroy", "ask",
                         "pzLoad"}},
      {&CCCSinfo, 5, 0, {"param", "load", "setup", "pzSetup", "acLoad", "destroy", "ask", "pzLoad"}},
      {&VCCSinfo, 9, 0, {"param", "load", "setup", "pzSetup", "acLoad", "destroy", "ask", "pzLoad"}},
      {&CCVSinfo, 7, 0, {"param", "load", "setup", "unsetup", "pzSetup", "findBranch", "acLoad", "destroy", "ask",
                         "pzLoad"}},
  };
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.d->name);
    // Whole sets are compared, so an extra routine fails just as a missing one does.
    EXPECT_EQ(filledSlots(*e.d), e.slots);
    EXPECT_EQ(e.d->instanceParamCount, e.instanceParams);
    EXPECT_EQ(e.d->modelParamCount, e.modelParams);
  }
  // The resistor's and capacitor's pole-zero set-up is their set-up; the
  // linear sources reuse their load as the AC load.
  EXPECT_EQ(RESinfo.pzSetup, RESinfo.setup);
  // The same function pointer must sit in both slots; a separate routine with equal results would
  // fail.
  EXPECT_EQ(RESinfo.acLoad, RESinfo.load);
  EXPECT_EQ(VCVSinfo.acLoad, VCVSinfo.load);
}

// A value cell fit for a row's type.
ParamValue cellFor(const ParameterDescriptor& p, lin::Bench& b, std::vector<double>& list) {
  ParamValue v;
  v.rValue = 1.5;
  v.iValue = 1;
  // The cell only borrows the caller's list, which must hold at least two values and outlive the
  // cell.
  if (p.type & PARAM_LIST) {
    v.v.count = 2;
    v.v.rVec = list.data();
  }
  // No instance called "other" is ever added, so setting a name parameter must succeed without
  // looking the instance up.
  if (p.type & PARAM_INSTANCE) v.sValue = b.store("other");
  return v;
}

TEST(LinearDescriptors, EveryRowIsServedUnderItsId) {
  const DeviceDescriptor* types[] = {&RESinfo, &CAPinfo, &INDinfo, &MUTinfo, &VSRCinfo,
                                     &ISRCinfo, &VCVSinfo, &CCCSinfo, &VCCSinfo, &CCVSinfo};
  // Rows the tables list as settable that a card still may not set.
  const std::set<std::string> refusedSets = {"VCVS/ic", "VCCS/ic"};
  for (const DeviceDescriptor* d : types) {
    // Each type gets its own bench, so parameters set on one type cannot affect the next.
    lin::Bench b;
    int a = b.node("a"), c = b.node("c");
    InstanceRecord* in = b.add(d->name, std::string("x_") + d->name, {a, c, a, c});
    ASSERT_NE(in, nullptr) << d->name;
    std::vector<double> list = {0.5, 2.0};
    for (int i = 0; i < d->instanceParamCount; ++i) {
      const ParameterDescriptor& p = d->instanceParams[i];
      const std::string key = std::string(d->name) + "/" + p.keyword;
      // The set comes before the ask, so a row with both flags is asked on an instance that
      // already holds the value. The descriptor's routines are called directly here, without the
      // kernel's dispatchers.
      if (p.type & PARAM_SET) {
        ParamValue v = cellFor(p, b, list);
        // The key has the form "VCVS/ic". A refused row must answer exactly ERR_BAD_PARAM; another
        // error code fails too.
        const int expected = refusedSets.count(key) ? ERR_BAD_PARAM : OK;
        EXPECT_EQ(d->param(p.id, &v, in, nullptr), expected) << key;
      }
      if (p.type & PARAM_ASK) {
        ParamValue v;
        EXPECT_EQ(d->ask(b.circuit(), in, p.id, &v, nullptr), OK) << key;
        // A list handed back by an ask routine belongs to the caller, so it is released here on
        // each round.
        checked_free(v.v.rVec);
      }
    }
    for (int i = 0; i < d->modelParamCount; ++i) {
      const ParameterDescriptor& p = d->modelParams[i];
      // Finds the default model that add() made for the instance above, since both use an empty
      // model name. Types without model parameters do not enter this loop.
      ModelRecord* m = b.model(d->name);
      if (p.type & PARAM_SET) {
        ParamValue v = cellFor(p, b, list);
        EXPECT_EQ(d->mParam(p.id, &v, m), OK) << d->name << "/" << p.keyword;
      }
      if (p.type & PARAM_ASK) {
        ParamValue v;
        EXPECT_EQ(d->mAsk(b.circuit(), m, p.id, &v), OK) << d->name << "/" << p.keyword;
      }
    }
  }
}

}  // namespace

namespace {

// Every allocation of the set-up of a circuit of all ten types fails once in
// turn: each failure comes back as 8, and the bench's teardown frees what was
// made (the sanitizer build checks for leaks).
TEST(LinearSetup, EveryAllocationFailureIsReported) {
  bool succeeded = false;
  // The countdown k lets k allocations through and fails the next. If the set-up makes N of them,
  // rounds 0 to N - 1 each hit a different one and round N succeeds, which ends the loop. The
  // limit of 500 only stops a run that never succeeds.
  for (long k = 0; k < 500 && !succeeded; ++k) {
    // A new bench for each round: a failed set-up leaves a partly built circuit, and destroying it
    // here also exercises the teardown from that state.
    lin::Bench b;
    int a = b.node("a"), c = b.node("c");
    EXPECT_EQ(b.set(b.add("Vsource", "v1", {a, 0}), 1, 1.0), OK);
    EXPECT_EQ(b.set(b.add("Resistor", "r1", {a, c}), 1, 1e3), OK);
    EXPECT_EQ(b.set(b.add("Capacitor", "c1", {c, 0}), 1, 1e-9), OK);
    EXPECT_EQ(b.set(b.add("Inductor", "l1", {c, 0}), 1, 1e-3), OK);
    EXPECT_EQ(b.set(b.add("Inductor", "l2", {a, c}), 1, 1e-3), OK);
    auto* m = b.add("mutual", "k1", {});
    EXPECT_EQ(b.set(m, 401, 0.5), OK);
    // The mutual inductance has no terminals of its own; it refers to its two inductors by name.
    EXPECT_EQ(b.setName(m, 402, "l1"), OK);
    EXPECT_EQ(b.setName(m, 403, "l2"), OK);
    auto* f = b.add("CCCS", "f1", {c, 0});
    EXPECT_EQ(b.setName(f, 2, "v1"), OK);
    auto* h = b.add("CCVS", "h1", {c, 0});
    // e1 is added only on the next line, so the name has to be resolved during set-up and not when
    // it is set. A VCVS can serve as the controlling element because its descriptor has a
    // findBranch routine.
    EXPECT_EQ(b.setName(h, 2, "e1"), OK);
    b.add("VCVS", "e1", {c, 0, a, 0});
    b.add("VCCS", "g1", {c, 0, a, 0});
    b.add("Isource", "i1", {a, 0});
    // Armed only around prepare(), so that building the circuit does not use up the countdown. It
    // is switched off again before the checks and the teardown run.
    set_allocation_failure_countdown(k);
    const int rc = b.prepare();
    set_allocation_failure_countdown(-1);
    if (rc == OK) {
      succeeded = true;
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY) << "allocation " << k;
  }
  // Without this check the test could pass although the loop ended before reaching the set-up's
  // last allocation.
  EXPECT_TRUE(succeeded);
}

// A function whose copy cannot be made leaves the one set before.
TEST(LinearSetup, FailedFunctionCopyKeepsThePreviousFunction) {
  lin::Bench b;
  int a = b.node("a");
  auto* v = b.add("Vsource", "v1", {a, 0});
  ASSERT_EQ(b.setList(v, 8, {0.0, 1.0, 1.0, 2.0}), OK);  // pwl
  // With a countdown of 0 the very next counted allocation fails, which is the device's copy of
  // the new list.
  set_allocation_failure_countdown(0);
  EXPECT_EQ(b.setList(v, 5, {0.0, 5.0}), ERR_NO_MEMORY);  // pulse
  set_allocation_failure_countdown(-1);
  ParamValue pv;
  // Asked through the dispatcher because the answer is an integer, while ask() reads the real
  // value.
  ASSERT_EQ(CKTaskInst(b.circuit(), v, 11, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, 5);  // still pwl
  ASSERT_EQ(CKTaskInst(b.circuit(), v, 12, &pv, nullptr), OK);
  // The length of the first list, {0, 1, 1, 2}. Had the refused pulse list replaced it, the length
  // would be 2.
  EXPECT_EQ(pv.iValue, 4);
}

}  // namespace
