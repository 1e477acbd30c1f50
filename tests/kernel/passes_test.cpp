// Tests of the kernel passes over a small recording device list: walk order,
// which types are called, each pass's stop rule, the parameter dispatchers,
// the destroy pass of CKTdelete and CKTrelease.
#include "kernel/descriptors.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"

namespace {

// What the fake routines did, in call order: "<type>.<slot>".
std::vector<std::string> gCalls;
// Code each type's routines answer, by type letter.
std::map<char, int> gAnswer;
// Types whose routines raise the circuit's non-convergence count.
std::map<char, bool> gRaises;

// Index 0 gives 'A' and index 2 gives 'C', which matches the descriptor names only while kList
// keeps its letter order.
char letterOf(const ModelRecord* m) { return static_cast<char>('A' + m->deviceIndex); }

// Logs first, then raises the count, then answers, so a call that fails still shows up in gCalls.
// Looking up a letter with no entry in gRaises or gAnswer inserts false or 0, so a type that no
// test configured succeeds quietly.
int record(const ModelRecord* m, EngineCircuit* c, const char* slot) {
  const char t = letterOf(m);
  gCalls.push_back(std::string(1, t) + "." + slot);
  if (gRaises[t]) c->nonConvergence++;
  return gAnswer[t];
}

int fLoad(ModelRecord* m, EngineCircuit* c) { return record(m, c, "load"); }
int fUnsetup(ModelRecord* m, EngineCircuit* c) { return record(m, c, "unsetup"); }
int fTemp(ModelRecord* m, EngineCircuit* c) { return record(m, c, "temp"); }
int fAcLoad(ModelRecord* m, EngineCircuit* c) { return record(m, c, "acLoad"); }
int fGetic(ModelRecord* m, EngineCircuit* c) { return record(m, c, "getic"); }
int fConvTest(ModelRecord* m, EngineCircuit* c) { return record(m, c, "convTest"); }
// Adds to the running counter instead of setting it, so the reservations of several types
// accumulate.
int fSetup(SparseMatrix*, ModelRecord* m, EngineCircuit* c, int* states) {
  *states += 2;
  return record(m, c, "setup");
}
int fPzSetup(SparseMatrix*, ModelRecord* m, EngineCircuit* c, int*) { return record(m, c, "pzSetup"); }
// The min means a type can lower the incoming limit but never raise it, so the outcome does not
// depend on which type is called last.
int fTrunc(ModelRecord* m, EngineCircuit* c, double* limit) {
  *limit = std::min(*limit, 1e-6 * (m->deviceIndex + 1));
  return record(m, c, "trunc");
}
int fAccept(EngineCircuit* c, ModelRecord* m) { return record(m, c, "accept"); }
int fPzLoad(ModelRecord* m, EngineCircuit* c, const std::complex<double>*) { return record(m, c, "pzLoad"); }
int fNoise(int, int, ModelRecord* m, EngineCircuit* c, NoiseRecord*, double*) { return record(m, c, "noise"); }
// The code from record() is dropped here, so gAnswer has no effect on this slot: the return value
// is an equation number, and 0 means the name is not owned.
int fFindBranch(EngineCircuit* c, ModelRecord* m, const char* name) {
  record(m, c, "findBranch");
  // Type C owns "v1" with branch equation 7; nobody else owns anything.
  return (letterOf(m) == 'C' && std::string(name) == "v1") ? 7 : 0;
}
// Needs a non-empty list, since the letter comes from the first record and must be read before
// that record is freed. Each next pointer is saved before its record goes, and the head is nulled
// so the owner keeps no dangling pointer.
void fDestroy(ModelRecord** list) {
  gCalls.push_back(std::string(1, letterOf(*list)) + ".destroy");
  for (ModelRecord* m = *list; m != nullptr;) {
    ModelRecord* next = m->nextModel;
    checked_free(m);
    m = next;
  }
  *list = nullptr;
}
// Hands the value's integer back as the result code, so the caller chooses the answer: an iValue
// of 0 comes back as OK.
int fParam(int id, ParamValue* v, InstanceRecord* inst, ParamValue*) {
  gCalls.push_back("param " + std::to_string(id) + " " + inst->name);
  return v->iValue;
}
int fMParam(int id, ParamValue*, ModelRecord* m) {
  gCalls.push_back("mParam " + std::to_string(id) + " " + m->name);
  return OK;
}
// Doubles the id where fMAsk triples it, so the answer shows which routine ran: id 5 gives 10 here
// and 15 there.
int fAsk(EngineCircuit*, InstanceRecord*, int id, ParamValue* v, ParamValue*) {
  v->rValue = id * 2.0;
  return OK;
}
int fMAsk(EngineCircuit*, ModelRecord*, int id, ParamValue* v) {
  v->rValue = id * 3.0;
  return OK;
}

// Type A has every slot; B has none but load; C has every slot; D has every
// slot but never any model in the circuit.
DeviceDescriptor full(const char* name) {
  // Designated initializers must follow the member order of DeviceDescriptor, so a new slot has to
  // be inserted at its declared position.
  return DeviceDescriptor{.name = name,
                          .description = "recording device",
                          .param = fParam,
                          .mParam = fMParam,
                          .load = fLoad,
                          .setup = fSetup,
                          .unsetup = fUnsetup,
                          .pzSetup = fPzSetup,
                          .temp = fTemp,
                          .trunc = fTrunc,
                          .findBranch = fFindBranch,
                          .acLoad = fAcLoad,
                          .accept = fAccept,
                          .destroy = fDestroy,
                          .getic = fGetic,
                          .ask = fAsk,
                          .mAsk = fMAsk,
                          .pzLoad = fPzLoad,
                          .convTest = fConvTest,
                          .noise = fNoise};
}

const DeviceDescriptor kA = full("A");
// Slots not named here keep their default value. The tests use this type to check that passes skip
// a missing slot and that the dispatchers refuse it.
const DeviceDescriptor kB{.name = "B", .description = "load only", .load = fLoad};
const DeviceDescriptor kC = full("C");
const DeviceDescriptor kD = full("D");
// The position in this array is the type index that models carry in deviceIndex, so reordering it
// changes both letterOf and the expected call lists.
const DeviceDescriptor* const kList[] = {&kA, &kB, &kC, &kD};

// Gives each test a fresh circuit with one model for each of the indices 0 to 2, and swaps the
// global device list for kList while the test runs.
class PassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedList_ = DEVices;
    savedCount_ = DEVcount;
    ASSERT_EQ(CKTsetDeviceList(kList, 4), OK);
    ASSERT_EQ(CKTinit(&ckt_), OK);
    // The log and both maps are globals shared by all tests in the process. Without clearing, a
    // failure code set by one test would leak into the next.
    gCalls.clear();
    gAnswer.clear();
    gRaises.clear();
    // Models for A, B and C (index order is the type index), none for D.
    for (int t = 0; t < 3; ++t) {
      // Must come from checked_alloc because fDestroy releases it with checked_free. nextModel is
      // not set here although fDestroy follows it, so this relies on the allocation being zeroed.
      auto* m = static_cast<ModelRecord*>(checked_alloc(sizeof(ModelRecord)));
      m->deviceIndex = t;
      m->name = kModelNames[t];
      // The slot in models and the record's deviceIndex must agree, as both select the type.
      ckt_->models[t] = m;
    }
  }
  void TearDown() override {
    // B has no destroy routine: CKTdelete frees its plain records itself
    // (the sanitizer build's leak check holds it to that).
    EXPECT_EQ(CKTdelete(ckt_), OK);
    // Restored only after the circuit is gone, because deleting it calls destroy routines through
    // the list that SetUp installed.
    ASSERT_EQ(CKTsetDeviceList(savedList_, savedCount_), OK);
  }

  // Models point straight at these literals, which is why fDestroy frees the records but not their
  // names.
  static constexpr const char* kModelNames[3] = {"ma", "mb", "mc"};
  EngineCircuit* ckt_ = nullptr;
  const DeviceDescriptor* const* savedList_ = nullptr;
  int savedCount_ = 0;
};

// Pairs a pass with the suffix its routines log, and hides the differing argument lists behind one
// call shape so that the tests can loop over them.
struct PassCase {
  const char* slot;
  std::function<int(EngineCircuit*)> run;
};

// The unsetup pass is left out because it carries on after a failure, which the loop over these
// cases would reject.
std::vector<PassCase> stoppingPasses() {
  // Static because the lambdas run after this function has returned. Statics also need no capture,
  // and their values persist from one test to the next.
  static std::complex<double> s{0.0, 1.0};
  static double limit = 1.0;
  return {
      {"setup", [](EngineCircuit* c) { return CKTsetupPass(c); }},
      {"temp", [](EngineCircuit* c) { return CKTtempUpdate(c); }},
      {"load", [](EngineCircuit* c) { return CKTloadPass(c); }},
      {"getic", [](EngineCircuit* c) { return CKTgeticPass(c); }},
      {"accept", [](EngineCircuit* c) { return CKTacceptAll(c); }},
      {"trunc", [](EngineCircuit* c) { return CKTtruncPass(c, &limit); }},
      {"acLoad", [](EngineCircuit* c) { return CKTacLoadPass(c); }},
      {"pzSetup", [](EngineCircuit* c) { return CKTpzSetupPass(c); }},
      {"pzLoad", [](EngineCircuit* c) { return CKTpzLoadPass(c, &s); }},
      {"noise", [](EngineCircuit* c) { return CKTnoisePass(c, 1, 2, nullptr, &limit); }},
      {"convTest", [](EngineCircuit* c) { return CKTconvTestPass(c); }},
  };
}

// With no failures configured, the load case expects A, B, C and the others only A, C. D has the
// slots but no model, so it must not appear.
TEST_F(PassesTest, EachPassCallsTypesWithTheSlotAndModelsInListOrder) {
  for (const auto& p : stoppingPasses()) {
    SCOPED_TRACE(p.slot);
    gCalls.clear();
    EXPECT_EQ(p.run(ckt_), 0);
    std::vector<std::string> expected = {std::string("A.") + p.slot};
    if (std::string(p.slot) == "load") expected.push_back("B.load");
    expected.push_back(std::string("C.") + p.slot);
    EXPECT_EQ(gCalls, expected);
  }
}

TEST_F(PassesTest, EachStoppingPassEndsAtTheFirstNonZeroCode) {
  for (const auto& p : stoppingPasses()) {
    SCOPED_TRACE(p.slot);
    gCalls.clear();
    // C would succeed if it were called, so the single log entry is what proves the pass stopped
    // at A.
    gAnswer['A'] = ERR_SINGULAR;
    EXPECT_EQ(p.run(ckt_), ERR_SINGULAR);
    EXPECT_EQ(gCalls, std::vector<std::string>{std::string("A.") + p.slot});
  }
}

// The two types fail with different codes: the second call shows that the pass goes on, and the
// returned code shows that A's is not overwritten by C's.
TEST_F(PassesTest, UnsetupVisitsEveryTypeAndReportsTheFirstFailure) {
  gAnswer['A'] = ERR_BAD_PARAM;
  gAnswer['C'] = ERR_NO_MEMORY;
  EXPECT_EQ(CKTunsetupPass(ckt_), ERR_BAD_PARAM);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"A.unsetup", "C.unsetup"}));
}

TEST_F(PassesTest, SetupPassReservesStateEntries) {
  ckt_->stateCount = 1;
  EXPECT_EQ(CKTsetupPass(ckt_), OK);
  // Starts at 1, then A and C add 2 each: 1 + 2 + 2 = 5. B has no setup slot and adds nothing.
  EXPECT_EQ(ckt_->stateCount, 5);
}

TEST_F(PassesTest, TemperaturePassSetsTheThermalVoltageFirst) {
  ckt_->temperature = 350.0;
  // Making A fail ends the pass at the first device, so a correct thermal voltage afterwards
  // (about 0.03016) must have been set before any device ran.
  gAnswer['A'] = ERR_BAD_VALUE;
  EXPECT_EQ(CKTtempUpdate(ckt_), ERR_BAD_VALUE);
  EXPECT_DOUBLE_EQ(ckt_->thermalVoltage, 350.0 * 8.617086918058125e-05);
}

// The first run raises nothing and keeps node 4; in the second, C raises the count and the node is
// reset. Both runs return OK, so non-convergence travels through the count and not the result
// code.
TEST_F(PassesTest, LoadPassClearsTheTroubleNodeWhenADeviceReportsNonConvergence) {
  ckt_->troubleNode = 4;
  EXPECT_EQ(CKTloadPass(ckt_), OK);
  EXPECT_EQ(ckt_->troubleNode, 4);
  gRaises['C'] = true;
  EXPECT_EQ(CKTloadPass(ckt_), OK);
  EXPECT_EQ(ckt_->troubleNode, 0);
}

TEST_F(PassesTest, ConvergencePassStopsAtTheFirstTypeThatRaisesTheCount) {
  // A still answers 0 here, so the 1 returned by the pass can only come from the raised count.
  gRaises['A'] = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CKTconvTestPass(ckt_), 1);  // not converged
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(gCalls, std::vector<std::string>{"A.convTest"});
}

TEST_F(PassesTest, StepLimitPassTakesTheSmallestProposal) {
  double limit = 1.0;
  EXPECT_EQ(CKTtruncPass(ckt_, &limit), OK);
  EXPECT_EQ(limit, 1e-6);  // A proposes 1e-6, C 3e-6
}

// A answers 0, B has no slot, and C claims "v1". D is not asked even for an unknown name, since it
// has no model, so that search logs two calls.
TEST_F(PassesTest, BranchEquationAsksUntilATypeClaimsTheName) {
  EXPECT_EQ(CKTbranchEquation(ckt_, "v1"), 7);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"A.findBranch", "C.findBranch"}));
  gCalls.clear();
  EXPECT_EQ(CKTbranchEquation(ckt_, "nobody"), 0);
  EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(PassesTest, DispatchersCallTheRecordsTypeOrAnswerBadParam) {
  InstanceRecord inst{};
  // The instance has no type index of its own; its model's deviceIndex decides which descriptor is
  // used. Repointing this field is enough to turn it into a B instance further down.
  inst.model = ckt_->models[0];
  inst.name = "r1";
  ParamValue v;
  // fParam returns this integer as its code, so it must be 0 for the first dispatch to give OK.
  v.iValue = 0;
  EXPECT_EQ(CKTsetInstParam(ckt_, &inst, 3, &v, nullptr), OK);
  EXPECT_EQ(CKTsetModelParam(ckt_, ckt_->models[0], 4, &v), OK);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"param 3 r1", "mParam 4 ma"}));
  EXPECT_EQ(CKTaskInst(ckt_, &inst, 5, &v, nullptr), OK);
  EXPECT_EQ(v.rValue, 10.0);
  EXPECT_EQ(CKTaskModel(ckt_, ckt_->models[0], 5, &v), OK);
  EXPECT_EQ(v.rValue, 15.0);

  // B has no param, mParam, ask or mAsk slot.
  inst.model = ckt_->models[1];
  EXPECT_EQ(CKTsetInstParam(ckt_, &inst, 1, &v, nullptr), ERR_BAD_PARAM);
  EXPECT_EQ(CKTsetModelParam(ckt_, ckt_->models[1], 1, &v), ERR_BAD_PARAM);
  EXPECT_EQ(CKTaskInst(ckt_, &inst, 1, &v, nullptr), ERR_BAD_PARAM);
  EXPECT_EQ(CKTaskModel(ckt_, ckt_->models[1], 1, &v), ERR_BAD_PARAM);

  // A type index outside the list is refused, not followed.
  ModelRecord stray{};
  stray.deviceIndex = 40;
  EXPECT_EQ(CKTaskModel(ckt_, &stray, 1, &v), ERR_BAD_PARAM);
  // A null instance has its own code, distinct from the one for a missing slot.
  EXPECT_EQ(CKTaskInst(ckt_, nullptr, 1, &v, nullptr), ERR_NO_DEVICE);
}

TEST_F(PassesTest, ReleaseRunsOnlyOnAPreparedCircuit) {
  EXPECT_EQ(CKTrelease(ckt_), OK);
  EXPECT_TRUE(gCalls.empty());
  ckt_->flags |= CKTFLAG_PREPARED;
  ckt_->states[0] = static_cast<double*>(checked_alloc(8 * sizeof(double)));
  ckt_->states[1] = static_cast<double*>(checked_alloc(8 * sizeof(double)));
  // With A failing, the checks below show that the release still calls C, clears the flag and
  // nulls both state arrays, while reporting A's code.
  gAnswer['A'] = ERR_BAD_PARAM;
  EXPECT_EQ(CKTrelease(ckt_), ERR_BAD_PARAM);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"A.unsetup", "C.unsetup"}));
  EXPECT_EQ(ckt_->flags & CKTFLAG_PREPARED, 0);
  EXPECT_EQ(ckt_->states[0], nullptr);
  EXPECT_EQ(ckt_->states[1], nullptr);
}

TEST_F(PassesTest, DeleteDestroysTheModelListsOfTypesWithADestroyRoutine) {
  EngineCircuit* other = nullptr;
  ASSERT_EQ(CKTinit(&other), OK);
  other->models[2] = ckt_->models[2];
  // Ownership of the model moves to the other circuit. Leaving the pointer here would make
  // TearDown free the same record again.
  ckt_->models[2] = nullptr;
  // Marking the circuit prepared makes the delete run the release first, hence C.unsetup before
  // C.destroy in the log.
  other->flags |= CKTFLAG_PREPARED;
  ASSERT_EQ(CKTaddBreakpoint(other, 1e-3), OK);
  EXPECT_EQ(CKTdelete(other), OK);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"C.unsetup", "C.destroy"}));
}

TEST_F(PassesTest, DeleteFreesTheMatrixEvenWhenTheReleaseFails) {
  EngineCircuit* other = nullptr;
  ASSERT_EQ(CKTinit(&other), OK);
  ASSERT_EQ(NIcreate(other), OK);
  other->flags |= CKTFLAG_PREPARED;
  other->models[0] = ckt_->models[0];
  ckt_->models[0] = nullptr;
  // The failure must reach the caller of CKTdelete, yet A.destroy still has to follow A.unsetup.
  gAnswer['A'] = ERR_BAD_PARAM;
  // The sanitizer build reports the matrix if it is left behind.
  EXPECT_EQ(CKTdelete(other), ERR_BAD_PARAM);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"A.unsetup", "A.destroy"}));
}

TEST(DeviceList, InstallingAndFindingByName) {
  // This test runs without the fixture, so it saves and restores the global device list itself.
  const auto* saved = DEVices;
  const int savedCount = DEVcount;
  const DeviceDescriptor sw1{.name = "Switch", .description = "first"};
  const DeviceDescriptor sw2{.name = "Switch", .description = "second"};
  const DeviceDescriptor* const list[] = {&kA, &sw1, &sw2};
  ASSERT_EQ(CKTsetDeviceList(list, 3), OK);
  // Two types share the name, and the lookup gives the first of them: index 1, not 2.
  EXPECT_EQ(CKTdeviceIndex("Switch"), 1);
  EXPECT_EQ(CKTdeviceIndex("A"), 0);
  EXPECT_EQ(CKTdeviceIndex("a"), -1);
  EXPECT_EQ(CKTdeviceIndex(nullptr), -1);
  // The array holds only three entries, so the oversized count has to be refused before any of
  // them is read.
  EXPECT_EQ(CKTsetDeviceList(list, kMaxDeviceTypes + 1), ERR_BAD_VALUE);
  EXPECT_EQ(CKTsetDeviceList(nullptr, 2), ERR_BAD_VALUE);
  EXPECT_EQ(DEVcount, 3);  // a refused list leaves the installed one
  ASSERT_EQ(CKTsetDeviceList(saved, savedCount), OK);
}

TEST(AnalysisList, BuiltInAnalysesInTypeOrder) {
  // A null list with count 0 selects the built-in analyses, unlike the device list, where null
  // with a count of 2 is refused.
  ASSERT_EQ(CKTsetAnalysisList(nullptr, 0), OK);
  struct Row {
    const char* name;
    const char* description;
    int domain;
    int doesIc;
  };
  const Row rows[kAnalysisTypeCount] = {
      {"options", "Task option selection", DOMAIN_NONE, 0},
      {"AC", "A.C. Small signal analysis", DOMAIN_FREQUENCY, 1},
      {"DC", "D.C. Transfer curve analysis", DOMAIN_SWEEP, 1},
      {"OP", "D.C. Operating point analysis", DOMAIN_NONE, 1},
      {"TRAN", "Transient analysis", DOMAIN_TIME, 1},
      {"PZ", "pole-zero analysis", DOMAIN_NONE, 1},
      {"TF", "transfer function analysis", DOMAIN_NONE, 0},
      {"NOISE", "Noise analysis", DOMAIN_FREQUENCY, 1},
      {"SENS", "Sensitivity analysis", DOMAIN_FREQUENCY, 1},
  };
  // Fatal on purpose: the loop indexes ANALYSISlist up to this count, so a shorter list must end
  // the test here.
  ASSERT_EQ(ANALYSIScount, kAnalysisTypeCount);
  for (int i = 0; i < kAnalysisTypeCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(ANALYSISlist[i]->name, rows[i].name);
    EXPECT_STREQ(ANALYSISlist[i]->description, rows[i].description);
    EXPECT_EQ(ANALYSISlist[i]->domain, rows[i].domain);
    EXPECT_EQ(ANALYSISlist[i]->doesInitialConditions, rows[i].doesIc);
    EXPECT_EQ(CKTanalysisIndex(rows[i].name), i);
  }
  EXPECT_EQ(CKTanalysisIndex("tran"), -1);
}

// The first case keeps only RUN_UIC from the old word. The second has no RUN_UIC to carry over, so
// the new word comes back unchanged. The third swaps INIT_JUNCTION for INIT_FIX and leaves the run
// bits alone.
TEST(ModeWord, UicSurvivesAModeChangeAndInitBitsReplaceEachOther) {
  EXPECT_EQ(CKTkeepUic(RUN_UIC | RUN_TRANOP | INIT_JUNCTION, RUN_TRAN | INIT_TRAN), RUN_UIC | RUN_TRAN | INIT_TRAN);
  EXPECT_EQ(CKTkeepUic(RUN_DCOP | INIT_FLOAT, RUN_AC), RUN_AC);
  EXPECT_EQ(CKTsetInitMode(RUN_UIC | RUN_DCOP | INIT_JUNCTION, INIT_FIX), RUN_UIC | RUN_DCOP | INIT_FIX);
}

}  // namespace
