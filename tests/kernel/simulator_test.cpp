// Simulator interface: models, instances, terminals, tasks and jobs, the
// "options" analysis and the non-convergence report, driven through gSimulator.
#include "kernel/simulator.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/taskrun.h"

namespace {

// Terminal name tables for the two descriptors below. The descriptors keep pointers into them, so
// they live at namespace scope for the whole run.
const char* const kTwoTerms[] = {"a", "b"};
const char* const kEightTerms[] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"};
const DeviceDescriptor kRes{.name = "Resistor", .description = "r", .terminalCount = 2, .terminalNameCount = 2,
                            .terminalNames = kTwoTerms};
const DeviceDescriptor kDig{.name = "Digital1.0", .description = "u", .terminalCount = 8,
                            .terminalNameCount = 8, .terminalNames = kEightTerms};
// The position in this list is the type number the tests pass around: 0 is the resistor with 2
// terminals, 1 is the digital part with 8. Reordering it would break the literal type arguments
// and the models[0] and models[1] checks.
const DeviceDescriptor* const kDevices[] = {&kRes, &kDig};

struct UidCall {
  std::string name;
  int kind;
};
// Filled by record_delete and read by the deletion test. It is global because the front end calls
// back through a plain function pointer, which cannot carry the fixture. SetUp empties it, so
// entries do not leak from one test into the next.
std::vector<UidCall> gDeleted;
// Stands in for the front end's deleteUid. The name is copied into a std::string, so the entry
// stays valid whatever happens to the original text, and a null name is stored as empty text
// because std::string cannot be built from null.
int record_delete(EngineCircuit*, const char* name, int kind) {
  gDeleted.push_back({name ? name : "", kind});
  return OK;
}

// A circuit over a two-type device list and a front end that records
// deleted names. Names are static texts standing in for unique names.
struct SimFixture : ::testing::Test {
  EngineCircuit* ckt = nullptr;
  FrontEndInterface fe{};
  // The saved globals are put back in TearDown. The device list and the front end are
  // process-wide, and gFrontEnd points at a member of this fixture, so leaving it set would give
  // later tests a dangling pointer.
  FrontEndInterface* savedFe = nullptr;
  const DeviceDescriptor* const* savedDevices = nullptr;
  int savedCount = 0;

  // Saves the global device list before replacing it, and installs the two-type list before the
  // circuit is made. The analysis list is passed as null with count 0, yet the tests below still
  // reach the options, transient and other analyses.
  void SetUp() override {
    savedDevices = DEVices;
    savedCount = DEVcount;
    ASSERT_EQ(CKTsetDeviceList(kDevices, 2), OK);
    ASSERT_EQ(CKTsetAnalysisList(nullptr, 0), OK);
    ASSERT_EQ(gSimulator->newCircuit(&ckt), OK);
    // Only this callback is filled in; fe{} leaves the other members at zero.
    fe.deleteUid = record_delete;
    savedFe = gFrontEnd;
    gFrontEnd = &fe;
    gDeleted.clear();
    // newTask takes its singleprecision flag from the preferences, and one test changes that
    // preference, so each test starts again from the defaults.
    reset_preferences_to_defaults();
  }
  // The order matters. Models go first, while the recording front end is still installed, because
  // deleting them reports names through deleteUid. The loop variable refers to the list head
  // itself, so each deletion that unlinks the head moves the loop on until the list is empty. The
  // circuit goes next, then the nodes collected beforehand, and the globals are restored last.
  void TearDown() override {
    // Free the named nodes here: no symbol table holds them in this test
    // (the circuit frees the records it owns itself).
    std::vector<CircuitNode*> held;
    // The nodes are only collected here. Freeing them during the walk would lose n->next, and the
    // circuit still links to them until it is deleted.
    for (CircuitNode* n = ckt->firstNode; n; n = n->next) {
      if (!n->owned) held.push_back(n);
    }
    // The test devices have no destroy routine: their records go here.
    for (ModelRecord*& first : ckt->models) {
      while (first) (void)gSimulator->deleteModel(ckt, first);
    }
    (void)gSimulator->deleteCircuit(ckt);
    for (CircuitNode* n : held) (void)checked_free(n);
    gFrontEnd = savedFe;
    ASSERT_EQ(CKTsetDeviceList(savedDevices, savedCount), OK);
    // Turns injected allocation failures off, in case a test stopped at a failed assertion while
    // one was still armed.
    set_allocation_failure_countdown(-1);
    // The report test installs a sweep callback in this global; clearing it keeps it out of later
    // tests.
    gSweepLevelReporter = nullptr;
  }
};

// Covers newModel and findModel. A repeated name answers ERR_EXISTS but still hands back the
// existing record, so a caller can go on with it.
TEST_F(SimFixture, ModelsAreFoundByTypeOrAcrossTypes) {
  ModelRecord* m = nullptr;
  ModelRecord* again = nullptr;
  EXPECT_EQ(gSimulator->newModel(ckt, 1, &m, "dff1"), OK);
  EXPECT_EQ(gSimulator->newModel(ckt, 1, &again, "dff1"), ERR_EXISTS);
  EXPECT_EQ(again, m);
  EXPECT_EQ(m->deviceIndex, 1);
  EXPECT_EQ(ckt->models[1], m);

  // The type is both input and output. Input -1 searches across the types and is overwritten on
  // success, so {-1, "dff1"} ends with type 1, while a failed search leaves it at -1. With two
  // types the valid inputs are -1, 0 and 1, so 2 and -2 are the nearest refused values.
  struct Case {
    int type;
    const char* name;
    int code;
    int typeAfter;
    bool found;
  } cases[] = {
      {1, "dff1", OK, 1, true},     {0, "dff1", ERR_NO_MODEL, 0, false}, {-1, "dff1", OK, 1, true},
      {-1, "nope", ERR_NO_MODEL, -1, false}, {2, "dff1", ERR_BAD_PARAM, 2, false},
      {-2, "dff1", ERR_BAD_PARAM, -2, false},
  };
  for (const Case& c : cases) {
    int type = c.type;
    ModelRecord* found = nullptr;
    EXPECT_EQ(gSimulator->findModel(ckt, &type, &found, c.name), c.code) << c.type << c.name;
    EXPECT_EQ(type, c.typeAfter) << c.type << c.name;
    EXPECT_EQ(found, c.found ? m : nullptr) << c.type << c.name;
  }
  // A model already in hand gives its type.
  int type = 0;
  // The pointer is already set on entry, so the name "other", which belongs to no model, does not
  // matter. The type starts at 0 to show that it is overwritten with the model's own 1.
  ModelRecord* held = m;
  EXPECT_EQ(gSimulator->findModel(ckt, &type, &held, "other"), OK);
  EXPECT_EQ(type, 1);
  // A model is only made for a type of the list.
  ModelRecord* bad = nullptr;
  EXPECT_EQ(gSimulator->newModel(ckt, -1, &bad, "x"), ERR_BAD_PARAM);
  EXPECT_EQ(gSimulator->newModel(ckt, 7, &bad, "x"), ERR_BAD_PARAM);
  // Both refused calls must leave the output pointer as it was.
  EXPECT_EQ(bad, nullptr);
}

// Covers newInstance and findInstance with the filters a caller can combine: type, model record
// and model name. An instance needs a model, so a null one is refused, and a duplicate hands back
// the first record as newModel does.
TEST_F(SimFixture, InstancesAreMadeOnceAndFoundWithModelFilters) {
  ModelRecord* ma = nullptr;
  ModelRecord* mb = nullptr;
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &ma, "ra"), OK);
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &mb, "rb"), OK);
  InstanceRecord* r1 = nullptr;
  InstanceRecord* dup = nullptr;
  InstanceRecord* none = nullptr;
  EXPECT_EQ(gSimulator->newInstance(ckt, nullptr, &none, "r0"), ERR_NO_MODEL);
  EXPECT_EQ(gSimulator->newInstance(ckt, ma, &r1, "r1"), OK);
  EXPECT_EQ(gSimulator->newInstance(ckt, ma, &dup, "r1"), ERR_EXISTS);
  EXPECT_EQ(dup, r1);
  EXPECT_EQ(r1->model, ma);
  EXPECT_EQ(ma->instances, r1);

  // A given model record overrides the type, which is why type 5 is accepted with ma and comes
  // back as 0, while type 9 without a model is refused. The error tells how far the search got. An
  // unknown instance gives ERR_NO_MODEL under a fixed type with no model filter, but ERR_NO_DEVICE
  // when the search runs over the types with -1.
  struct Case {
    int type;
    ModelRecord* model;
    const char* modelName;
    const char* name;
    int code;
    int typeAfter;
  } cases[] = {
      {5, ma, nullptr, "r1", OK, 0},                     // with a model: its type
      {0, mb, nullptr, "r1", ERR_NO_DEVICE, 0},          // only that model's instances
      {0, nullptr, nullptr, "r1", OK, 0},
      {0, nullptr, "rb", "r1", ERR_NO_DEVICE, 0},        // named model visited, not found
      {0, nullptr, "rz", "r1", ERR_NO_MODEL, 0},         // named model never visited
      {0, nullptr, nullptr, "r9", ERR_NO_MODEL, 0},
      {-1, nullptr, nullptr, "r1", OK, 0},
      {-1, nullptr, nullptr, "r9", ERR_NO_DEVICE, -1},
      {9, nullptr, nullptr, "r1", ERR_BAD_PARAM, 9},
  };
  for (const Case& c : cases) {
    int type = c.type;
    InstanceRecord* found = nullptr;
    EXPECT_EQ(gSimulator->findInstance(ckt, &type, &found, c.name, c.model, c.modelName), c.code)
        << c.type << " " << c.name;
    EXPECT_EQ(type, c.typeAfter) << c.type << " " << c.name;
    // Rows that fail must leave the output null, not pointing at a near match.
    EXPECT_EQ(found, c.code == OK ? r1 : nullptr);
  }
  // These two entry points take no arguments here and only report that the operation is not
  // supported.
  EXPECT_EQ(gSimulator->deleteInstance(), ERR_UNSUPPORTED);
  EXPECT_EQ(gSimulator->findTask(), ERR_UNSUPPORTED);
}

// Names compare by address: a circuit being read mostly adds names above
// the ones before, but not always. In any order each name is made once and
// found while it exists, not before.
TEST_F(SimFixture, InstanceNamesInAnyAddressOrderAreFoundOnce) {
  // Each name takes 4 bytes, just enough for "r39" and its terminator. Being one array, a higher
  // index means a higher address, so the index order below is the address order. It is static
  // because TearDown still deletes the instances, with their names, after the test body has
  // returned.
  static char names[40][4] = {};
  // Three runs exercise different insert positions: 10 to 19 each go above the last, 0 to 9 start
  // below the lowest, and 39 down to 30 jump above and then descend. Indices 20 to 29 are left out
  // on purpose for the final check.
  std::vector<int> order;
  for (int i = 10; i < 20; ++i) order.push_back(i);  // ascending
  for (int i = 0; i < 10; ++i) order.push_back(i);   // below the first ones
  for (int i = 39; i >= 30; --i) order.push_back(i);  // above, descending
  ModelRecord* m = nullptr;
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &m, "ra"), OK);
  std::vector<InstanceRecord*> made(40, nullptr);
  // The return code is dropped because found stays null when the search fails, which is the answer
  // the checks compare.
  const auto find = [&](int i) {
    int type = 0;
    InstanceRecord* found = nullptr;
    (void)gSimulator->findInstance(ckt, &type, &found, names[i], m, nullptr);
    return found;
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int i = order[k];
    std::snprintf(names[i], sizeof names[i], "r%d", i);
    // The lookup before the insert matters: a search that misses must not make the name look
    // present, or the following newInstance would be refused.
    EXPECT_EQ(find(i), nullptr) << i;
    ASSERT_EQ(gSimulator->newInstance(ckt, m, &made[i], names[i]), OK) << i;
    InstanceRecord* again = nullptr;
    EXPECT_EQ(gSimulator->newInstance(ckt, m, &again, names[i]), ERR_EXISTS) << i;
    EXPECT_EQ(again, made[i]) << i;
    // Looks back to halfway through the inserts so far. For k = 5 it checks order[2], which is
    // name 12.
    if (k % 4 == 1) { EXPECT_EQ(find(order[k / 2]), made[order[k / 2]]) << i; }  // an older name
  }
  // Names 20 to 29 were not inserted, so made[i] is null for them and the same comparison shows
  // that they are not found.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(find(i), made[i]) << i;
}

// The same over names spread across several 64 kB stretches of memory, in
// a seeded random order: a name below the newest of its stretch, or in a
// stretch no earlier name shares, is still made once and then found.
TEST_F(SimFixture, InstanceNamesAcrossMemoryStretchesAreFoundOnce) {
  constexpr int kNames = 600;
  // 5 << 16 is 327680 bytes, five times 64 kB.
  constexpr std::size_t kSpan = std::size_t{5} << 16;
  // The names outlive the test: the fixture deletes the model, and with it
  // its instances' names, afterwards.
  static char memory[kSpan];
  std::mt19937 random(70);
  // The span is cut into 16-byte slots, 20480 in all, and their offsets are shuffled. Taking the
  // first 600 gives distinct slots, so no two names overlap or share an address, and "x599" with
  // its terminator fits easily in one slot.
  std::vector<std::size_t> offsets(kSpan / 16);
  for (std::size_t k = 0; k < offsets.size(); ++k) offsets[k] = 16 * k;
  std::shuffle(offsets.begin(), offsets.end(), random);
  std::vector<char*> names(kNames);
  for (int i = 0; i < kNames; ++i) {
    names[i] = memory + offsets[i];
    std::snprintf(names[i], 16, "x%d", i);
  }
  ModelRecord* m = nullptr;
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &m, "ra"), OK);
  const auto find = [&](int i) {
    int type = 0;
    InstanceRecord* found = nullptr;
    (void)gSimulator->findInstance(ckt, &type, &found, names[i], m, nullptr);
    return found;
  };
  std::vector<InstanceRecord*> made(kNames, nullptr);
  for (int i = 0; i < kNames; ++i) {
    EXPECT_EQ(find(i), nullptr) << i;
    ASSERT_EQ(gSimulator->newInstance(ckt, m, &made[i], names[i]), OK) << i;
    InstanceRecord* again = nullptr;
    EXPECT_EQ(gSimulator->newInstance(ckt, m, &again, names[i]), ERR_EXISTS) << i;
    EXPECT_EQ(again, made[i]) << i;
    // Picks an index from 0 to i, so it may be the name just made. Adding 1 also keeps the divisor
    // from being zero in the first round.
    const int older = static_cast<int>(random() % static_cast<unsigned>(i + 1));
    EXPECT_EQ(find(older), made[older]) << i;
  }
  for (int i = 0; i < kNames; ++i) EXPECT_EQ(find(i), made[i]) << i;
}

// Cards that take turns among more models than the index keeps at hand,
// with models deleted and made again (a new model may take a deleted one's
// address) in a seeded random sequence: each instance is found under its own
// model only, and a new model starts with none.
TEST_F(SimFixture, InstancesOfManyModelsTakingTurnsAreFoundUnderTheirOwn) {
  // Seven models with a random pick at each step make the model change from one insert to the next
  // most of the time. A lookup that relied on the last model used would soon fail.
  constexpr int kModels = 7;
  constexpr int kSteps = 3000;
  // There is one name slot per step, so each instance gets an address of its own, and no slot is
  // reused even after its model is deleted. The longest text, "x2999", takes 6 of the 8 bytes.
  static char names[kSteps][8] = {};
  // Seven models at the start plus one replacement at each of steps 399, 799 and so on up to 2799
  // make 14, well within the 64 slots.
  static char modelNames[64][8] = {};
  int modelsMade = 0;
  std::mt19937 random(4);
  // The test's own record of what should exist: a current model and the instances made under it,
  // in order. The lookups are checked against this list.
  struct Live {
    ModelRecord* model;
    std::vector<std::pair<const char*, InstanceRecord*>> instances;
  };
  std::vector<Live> live(kModels);
  // Fills a slot with a fresh model. modelsMade has already gone up when the type is computed, so
  // m0 gets type 1, m1 type 0, and so on in turn. The pointer is cleared first because after a
  // deletion it still holds the old address, and findModel shows that a pointer set on entry can
  // count as a model in hand.
  const auto make_model = [&](Live& l) {
    char* name = modelNames[modelsMade];
    std::snprintf(name, sizeof modelNames[0], "m%d", modelsMade++);
    l.model = nullptr;
    ASSERT_EQ(gSimulator->newModel(ckt, modelsMade % 2, &l.model, name), OK);
    l.instances.clear();
  };
  const auto find = [&](ModelRecord* m, const char* name) {
    int type = m->deviceIndex;
    InstanceRecord* found = nullptr;
    (void)gSimulator->findInstance(ckt, &type, &found, name, m, nullptr);
    return found;
  };
  for (Live& l : live) make_model(l);
  for (int step = 0; step < kSteps; ++step) {
    Live& l = live[random() % kModels];
    std::snprintf(names[step], sizeof names[0], "x%d", step);
    InstanceRecord* made = nullptr;
    ASSERT_EQ(gSimulator->newInstance(ckt, l.model, &made, names[step]), OK) << step;
    l.instances.emplace_back(names[step], made);
    // An older instance, under its model and under another one.
    Live& other = live[random() % kModels];
    // A slot can be empty early on or just after its model was replaced, and a modulo by zero must
    // be avoided.
    if (!other.instances.empty()) {
      const auto& [name, record] = other.instances[random() % other.instances.size()];
      EXPECT_EQ(find(other.model, name), record) << step;
      Live& third = live[random() % kModels];
      // Slots are compared by address: when third is the same slot as other, the instance should
      // be found there, so the null check would not apply.
      if (&third != &other) {
        EXPECT_EQ(find(third.model, name), nullptr) << step;
      }
      InstanceRecord* again = nullptr;
      // Making the instance again under its own model must be refused even though other models
      // have had turns since it was made.
      EXPECT_EQ(gSimulator->newInstance(ckt, other.model, &again, name), ERR_EXISTS) << step;
      EXPECT_EQ(again, record) << step;
    }
    if (step % 400 == 399) {
      Live& gone = live[random() % kModels];
      // Copied before the replacement because make_model clears the list. After deleteModel only
      // the names in the copy are used; the record pointers no longer refer to live instances.
      const std::vector<std::pair<const char*, InstanceRecord*>> old = gone.instances;
      ASSERT_EQ(gSimulator->deleteModel(ckt, gone.model), OK);
      make_model(gone);
      // The new model may sit at the deleted one's address, so anything remembered by address
      // alone would wrongly bring back the old instances here.
      for (const auto& [name, record] : old) EXPECT_EQ(find(gone.model, name), nullptr) << step;
    }
  }
  for (const Live& l : live) {
    for (const auto& [name, record] : l.instances) EXPECT_EQ(find(l.model, name), record);
  }
}

// Terminal numbers start at 1 and are stored at number minus 1, so binding terminal 2 fills
// terminals[1]. The upper limit comes from the instance's own type.
TEST_F(SimFixture, TerminalsBindWithinTheTypesCount) {
  ModelRecord* rm = nullptr;
  ModelRecord* um = nullptr;
  InstanceRecord* r1 = nullptr;
  InstanceRecord* u1 = nullptr;
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &rm, "rm"), OK);
  ASSERT_EQ(gSimulator->newModel(ckt, 1, &um, "um"), OK);
  ASSERT_EQ(gSimulator->newInstance(ckt, rm, &r1, "r1"), OK);
  ASSERT_EQ(gSimulator->newInstance(ckt, um, &u1, "u1"), OK);
  CircuitNode* out = nullptr;
  ASSERT_EQ(gSimulator->newNode(ckt, &out, "out"), OK);

  EXPECT_EQ(gSimulator->bindTerminal(ckt, r1, 2, out), OK);
  EXPECT_EQ(r1->terminals[1], out->number);
  // Zero is below the first terminal and 3, 5 and 9 are above the resistor's 2, so each is
  // refused. The digital part accepts 8, its last one, on the next line.
  for (int t : {0, 3, 5, 9}) EXPECT_EQ(gSimulator->bindTerminal(ckt, r1, t, out), ERR_NO_TERMINAL) << t;
  EXPECT_EQ(gSimulator->bindTerminal(ckt, u1, 8, out), OK);

  CircuitNode* node = nullptr;
  const char* name = nullptr;
  EXPECT_EQ(gSimulator->terminalNode(ckt, r1, 2, &node, &name), OK);
  EXPECT_EQ(node, out);
  EXPECT_STREQ(name, "out");
  // Terminal 6 is within the digital part's 8 but was not bound, and it gives the same error as a
  // number outside the range, such as 3 on the resistor.
  EXPECT_EQ(gSimulator->terminalNode(ckt, u1, 6, &node, &name), ERR_NO_TERMINAL);
  EXPECT_EQ(gSimulator->terminalNode(ckt, r1, 3, &node, &name), ERR_NO_TERMINAL);
  // Written straight into slot 4, which is terminal 5, because bindTerminal takes a node and could
  // not store a number that has none. A terminal that is set but matches no node gives
  // ERR_NOT_FOUND instead.
  u1->terminals[4] = 42;  // no node carries 42
  EXPECT_EQ(gSimulator->terminalNode(ckt, u1, 5, &node, &name), ERR_NOT_FOUND);
}

// Deleting a model reports its instances' names first, newest first, and then its own name with
// kind UID_MODEL. So r1 and r2 come out as "r2", "r1", "gone". The other model of the same type
// must stay linked.
TEST_F(SimFixture, DeletingAModelReleasesItsNamesAndRecords) {
  ModelRecord* keep = nullptr;
  ModelRecord* gone = nullptr;
  InstanceRecord* i = nullptr;
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &keep, "keep"), OK);
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &gone, "gone"), OK);
  ASSERT_EQ(gSimulator->newInstance(ckt, gone, &i, "r1"), OK);
  ASSERT_EQ(gSimulator->newInstance(ckt, gone, &i, "r2"), OK);
  EXPECT_EQ(gSimulator->deleteModel(ckt, gone), OK);
  EXPECT_EQ(ckt->models[0], keep);
  EXPECT_EQ(keep->nextModel, nullptr);
  ASSERT_EQ(gDeleted.size(), 3u);
  EXPECT_EQ(gDeleted[0].name, "r2");
  EXPECT_EQ(gDeleted[0].kind, UID_INSTANCE);
  EXPECT_EQ(gDeleted[1].name, "r1");
  EXPECT_EQ(gDeleted[2].name, "gone");
  EXPECT_EQ(gDeleted[2].kind, UID_MODEL);
  // A model that is not in the list is left alone.
  ModelRecord stray{};
  // The stray record is on the stack, so the call must neither free it nor report a name. It still
  // answers OK, and the count stays at 3.
  EXPECT_EQ(gSimulator->deleteModel(ckt, &stray), OK);
  EXPECT_EQ(gDeleted.size(), 3u);
}

TEST_F(SimFixture, FailedAllocationsAnswerEightAndChangeNothing) {
  AnalysisTask* task = nullptr;
  // A countdown of 0 makes the next allocation fail, once: the newModel call that succeeds further
  // down runs without the countdown being reset. It therefore has to be armed again before each
  // call under test.
  set_allocation_failure_countdown(0);
  EXPECT_EQ(gSimulator->newTask(&task, "t"), ERR_NO_MEMORY);
  EXPECT_EQ(task, nullptr);
  ModelRecord* m = nullptr;
  set_allocation_failure_countdown(0);
  EXPECT_EQ(gSimulator->newModel(ckt, 0, &m, "m"), ERR_NO_MEMORY);
  // A failed call must leave no half-built record in the list. The same holds for the instance
  // list and the task's job list below.
  EXPECT_EQ(ckt->models[0], nullptr);
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &m, "m"), OK);
  InstanceRecord* inst = nullptr;
  set_allocation_failure_countdown(0);
  EXPECT_EQ(gSimulator->newInstance(ckt, m, &inst, "r"), ERR_NO_MEMORY);
  EXPECT_EQ(m->instances, nullptr);
  ASSERT_EQ(gSimulator->newTask(&task, "t"), OK);
  AnalysisJob* job = nullptr;
  set_allocation_failure_countdown(0);
  EXPECT_EQ(gSimulator->newAnalysis(ANALYSIS_TRAN, "tran", &job, task), ERR_NO_MEMORY);
  EXPECT_EQ(task->jobs, nullptr);
  set_allocation_failure_countdown(-1);
  (void)gSimulator->deleteTask(ckt, task);
}

TEST_F(SimFixture, NewTaskHoldsTheDefaults) {
  AnalysisTask* t = nullptr;
  ASSERT_EQ(gSimulator->newTask(&t, "Special"), OK);
  EXPECT_EQ(t->type, 0);
  EXPECT_STREQ(t->taskName, "Special");
  EXPECT_EQ(t->jobs, nullptr);
  // Temperatures are held in kelvin: 27 degrees Celsius plus 273.15 is 300.15.
  EXPECT_DOUBLE_EQ(t->temperature, 300.15);
  EXPECT_DOUBLE_EQ(t->nominalTemperature, 300.15);
  EXPECT_EQ(t->maxOrder, 2);
  EXPECT_EQ(t->method, METHOD_TRAPEZOIDAL);
  EXPECT_EQ(t->bypass, 0);
  EXPECT_EQ(t->itl1, 100);
  EXPECT_EQ(t->itl2, 50);
  EXPECT_EQ(t->itl4, 10);
  EXPECT_EQ(t->srcSteps, 10);
  EXPECT_EQ(t->gminSteps, 50);
  EXPECT_EQ(t->abstol, 1e-12);
  EXPECT_EQ(t->pivtol, 1e-13);
  EXPECT_EQ(t->pivrel, 1e-3);
  EXPECT_EQ(t->reltol, 1e-3);
  EXPECT_EQ(t->chgtol, 1e-14);
  EXPECT_EQ(t->vntol, 1e-6);
  EXPECT_EQ(t->gmin, 1e-12);
  EXPECT_EQ(t->minStep, 0.0);
  EXPECT_EQ(t->trtol, 7.0);
  EXPECT_EQ(t->defl, 1e-4);
  EXPECT_EQ(t->defw, 1e-4);
  EXPECT_EQ(t->optionBits, TASK_KEEPOPINFO | TASK_SINGLEPRECISION);
  (void)gSimulator->deleteTask(ckt, t);
  // Only the low bit of the preference counts. 2 is non-zero but has that bit clear, so the new
  // task comes without TASK_SINGLEPRECISION.
  ASSERT_TRUE(set_int_pref("SinglePrec", 2));  // low bit clear
  ASSERT_EQ(gSimulator->newTask(&t, "t2"), OK);
  EXPECT_EQ(t->optionBits, TASK_KEEPOPINFO);
  (void)gSimulator->deleteTask(ckt, t);
}

// The option row of a keyword.
const ParameterDescriptor* option(const char* keyword) {
  for (int i = 0; i < OPTcount; ++i) {
    if (std::strcmp(OPTtable[i].keyword, keyword) == 0) return &OPTtable[i];
  }
  return nullptr;
}

TEST_F(SimFixture, OptionTableRowsInOrder) {
  // The row count, the first and last rows and one in between pin the order, so a row added,
  // dropped or moved across these points shows up.
  ASSERT_EQ(OPTcount, 59);
  EXPECT_STREQ(OPTtable[0].keyword, "noopiter");
  EXPECT_STREQ(OPTtable[32].keyword, "method");
  EXPECT_EQ(OPTtable[32].type, 0x2020);
  EXPECT_STREQ(OPTtable[58].keyword, "singleprecision");
  EXPECT_EQ(OPTtable[58].id, 46);
  EXPECT_STREQ(option("reltol")->description, "Relative error tolerence");
  EXPECT_EQ(option("gmin")->units, (UnitsCode{0xc08, 0x4080000}));
  EXPECT_EQ(option("tnom")->units, (UnitsCode{0x80004000u, 0}));
  // Two keywords share one id, so setting either of them writes the same task field, srcSteps.
  EXPECT_EQ(option("itl6")->id, option("srcsteps")->id);
  const AnalysisDescriptor* opts = ANALYSISlist[ANALYSIS_OPTIONS];
  EXPECT_EQ(opts->paramCount, 59);
  // The analysis points at this very table, not a copy, so ids looked up with option() are the
  // ones that setAnalysisParam understands.
  EXPECT_EQ(opts->params, OPTtable);
}

TEST_F(SimFixture, OptionsSetThroughTheInterfaceLandInTheTask) {
  AnalysisTask* task = nullptr;
  ASSERT_EQ(gSimulator->newTask(&task, "t"), OK);
  AnalysisJob* opts = nullptr;
  // For the options analysis no separate job is made: the task itself is returned as the job and
  // takes the given name. This is why deleting the task at the end is enough.
  ASSERT_EQ(gSimulator->newAnalysis(ANALYSIS_OPTIONS, "options", &opts, task), OK);
  EXPECT_EQ(opts, task);
  EXPECT_STREQ(task->name, "options");

  // Both helpers go through setAnalysisParam, so the dispatch from job type to option handler is
  // tested along with the handler itself.
  auto set_real = [&](const char* kw, double v) {
    ParamValue p;
    p.rValue = v;
    return gSimulator->setAnalysisParam(ckt, opts, option(kw)->id, &p);
  };
  auto set_int = [&](const char* kw, int v) {
    ParamValue p;
    p.iValue = v;
    return gSimulator->setAnalysisParam(ckt, opts, option(kw)->id, &p);
  };
  // The member pointer lets one loop check a different field per row. Expected differs from value
  // only for the temperatures, which are given in Celsius and stored in kelvin: -40 becomes
  // 233.15.
  struct RealCase {
    const char* kw;
    double value;
    double AnalysisTask::*field;
    double expected;
  } reals[] = {
      {"gmin", 1e-9, &AnalysisTask::gmin, 1e-9},        {"reltol", 1e-4, &AnalysisTask::reltol, 1e-4},
      {"abstol", 1e-10, &AnalysisTask::abstol, 1e-10},  {"vntol", 1e-5, &AnalysisTask::vntol, 1e-5},
      {"trtol", 3, &AnalysisTask::trtol, 3},            {"chgtol", 1e-13, &AnalysisTask::chgtol, 1e-13},
      {"pivtol", 1e-12, &AnalysisTask::pivtol, 1e-12},  {"pivrel", 1e-2, &AnalysisTask::pivrel, 1e-2},
      {"tnom", 27, &AnalysisTask::nominalTemperature, 300.15},
      {"temp", -40, &AnalysisTask::temperature, 233.15},
      {"defl", 2e-6, &AnalysisTask::defl, 2e-6},        {"defw", 3e-6, &AnalysisTask::defw, 3e-6},
      {"minbreak", 1e-9, &AnalysisTask::minBreak, 1e-9}, {"defad", 1e-12, &AnalysisTask::defad, 1e-12},
      {"defas", 2e-12, &AnalysisTask::defas, 2e-12},
  };
  for (const RealCase& c : reals) {
    EXPECT_EQ(set_real(c.kw, c.value), OK) << c.kw;
    EXPECT_DOUBLE_EQ(task->*c.field, c.expected) << c.kw;
  }
  // itl6 and srcsteps both land in srcSteps. Each row is checked right after it is set, so the
  // later 7 does not disturb the check for 5.
  struct IntCase {
    const char* kw;
    int value;
    int AnalysisTask::*field;
  } ints[] = {
      {"itl1", 200, &AnalysisTask::itl1},         {"itl2", 70, &AnalysisTask::itl2},
      {"itl4", 30, &AnalysisTask::itl4},          {"itl6", 5, &AnalysisTask::srcSteps},
      {"srcsteps", 7, &AnalysisTask::srcSteps},   {"gminsteps", 9, &AnalysisTask::gminSteps},
      {"maxord", 4, &AnalysisTask::maxOrder},     {"bypass", 1, &AnalysisTask::bypass},
  };
  for (const IntCase& c : ints) {
    EXPECT_EQ(set_int(c.kw, c.value), OK) << c.kw;
    EXPECT_EQ(task->*c.field, c.value) << c.kw;
  }
  // itl3 and itl5 are accepted and change nothing; the id-0 keywords answer -1.
  AnalysisTask before = *task;
  EXPECT_EQ(set_int("itl3", 99), OK);
  EXPECT_EQ(set_int("itl5", 99), OK);
  for (const char* kw : {"acct", "list", "nomod", "nopage", "node", "opts", "numdgt", "cptime", "limtim",
                         "limpts", "lvlcod", "lvltim"}) {
    EXPECT_EQ(set_int(kw, 1), -1) << kw;
  }
  EXPECT_EQ(set_int("totiter", 5), -1);  // asked only
  // Comparing the whole task with the copy shows that neither the ignored nor the refused keywords
  // changed a field, without naming each one.
  EXPECT_EQ(std::memcmp(&before, task, sizeof before), 0);
  ParamValue p;
  // An id that is not in the table is refused for setting and for asking alike.
  EXPECT_EQ(gSimulator->setAnalysisParam(ckt, opts, 999, &p), -1);
  EXPECT_EQ(gSimulator->askAnalysis(ckt, opts, 999, &p), -1);
  (void)gSimulator->deleteTask(ckt, task);
}

TEST_F(SimFixture, FlagOptionsTakeTheLowBitAndClearFirst) {
  AnalysisTask* task = nullptr;
  ASSERT_EQ(gSimulator->newTask(&task, "t"), OK);
  // Starts from no flags, since a new task already has some set and the rows below spell out the
  // complete value.
  task->optionBits = 0;
  // The rows build on each other, so their order matters. noopiter with 3 sets only its own bit,
  // giving 0x3. Once all six are on at 0x3F, oldlimit with 2 has its low bit clear and drops to
  // 0x3E, and keepopinfo with 0 then removes 0x10 to leave 0x2E.
  struct Case {
    const char* kw;
    int value;
    uint8_t bits;
  } cases[] = {
      {"oldlimit", 1, 0x1},  {"noopiter", 3, 0x3},      {"trytocompact", 1, 0x7}, {"badmos3", 1, 0xF},
      {"keepopinfo", 1, 0x1F}, {"singleprecision", 1, 0x3F}, {"oldlimit", 2, 0x3E},  {"keepopinfo", 0, 0x2E},
  };
  for (const Case& c : cases) {
    ParamValue p;
    p.iValue = c.value;
    EXPECT_EQ(OPTparam(ckt, task, option(c.kw)->id, &p), OK) << c.kw;
    EXPECT_EQ(task->optionBits, c.bits) << c.kw << c.value;
  }
  (void)gSimulator->deleteTask(ckt, task);
}

TEST_F(SimFixture, MethodTakesTrapByFourLettersAndGearExactly) {
  AnalysisTask* task = nullptr;
  ASSERT_EQ(gSimulator->newTask(&task, "t"), OK);
  // Text starting with "trap" is accepted whatever follows, while "gear" must match in full and in
  // lower case. A refused text leaves the method as it was, so the last rows keep trapezoidal. The
  // first "gear" moves away from the default, so that the trapezoidal row after it shows a real
  // change.
  struct Case {
    const char* text;
    int code;
    int method;
  } cases[] = {
      {"gear", OK, METHOD_GEAR},          {"trapezoidal", OK, METHOD_TRAPEZOIDAL}, {"gear", OK, METHOD_GEAR},
      {"trap", OK, METHOD_TRAPEZOIDAL},   {"Gear", ERR_METHOD, METHOD_TRAPEZOIDAL},
      {"gear2", ERR_METHOD, METHOD_TRAPEZOIDAL}, {"tra", ERR_METHOD, METHOD_TRAPEZOIDAL},
      {nullptr, ERR_METHOD, METHOD_TRAPEZOIDAL},
  };
  for (const Case& c : cases) {
    ParamValue p;
    p.sValue = c.text;
    EXPECT_EQ(OPTparam(ckt, task, 42, &p), c.code) << (c.text ? c.text : "null");
    EXPECT_EQ(task->method, c.method) << (c.text ? c.text : "null");
  }
  (void)gSimulator->deleteTask(ckt, task);
}

// Setting writes the task, but asking reads the circuit, which only takes over the task's values
// in CKTcopyTaskOptions. Until then a new setting is not visible to askAnalysis.
TEST_F(SimFixture, AskingOptionsReportsTheCircuitOfTheLastRun) {
  AnalysisTask* task = nullptr;
  ASSERT_EQ(gSimulator->newTask(&task, "t"), OK);
  ParamValue p;
  p.rValue = 27;
  ASSERT_EQ(OPTparam(ckt, task, 9, &p), OK);
  EXPECT_DOUBLE_EQ(task->nominalTemperature, 300.15);
  p.rValue = 50;
  ASSERT_EQ(OPTparam(ckt, task, 9, &p), OK);
  ParamValue asked;
  ASSERT_EQ(gSimulator->askAnalysis(ckt, task, 9, &asked), OK);
  // The task now holds 50 degrees, yet the answer is still 27. A small tolerance is needed because
  // converting 300.15 back to Celsius need not give exactly 27.
  EXPECT_NEAR(asked.rValue, 27.0, 1e-12);  // the circuit still has its default
  CKTcopyTaskOptions(ckt, task);
  ASSERT_EQ(gSimulator->askAnalysis(ckt, task, 9, &asked), OK);
  EXPECT_NEAR(asked.rValue, 50.0, 1e-12);

  // trancuriters is the difference of the two counters, 40 - 33 = 7, while totiter is the plain
  // total.
  ckt->stats->totalIterations = 40;
  ckt->stats->pointIterationStart = 33;
  ckt->stats->loadTime = 0.25;
  ckt->nextEquation = 6;
  // The first three answers come from the circuit's counters set above. The last two are task
  // defaults that reached the circuit through the copy, with the flag answered as 1.
  struct Case {
    const char* kw;
    int expected;
  } ints[] = {{"totiter", 40}, {"trancuriters", 7}, {"equations", 6}, {"itl1", 100}, {"keepopinfo", 1}};
  for (const Case& c : ints) {
    ASSERT_EQ(OPTask(ckt, task, option(c.kw)->id, &asked), OK) << c.kw;
    EXPECT_EQ(asked.iValue, c.expected) << c.kw;
  }
  ASSERT_EQ(OPTask(ckt, task, option("loadtime")->id, &asked), OK);
  EXPECT_EQ(asked.rValue, 0.25);
  EXPECT_EQ(OPTask(ckt, task, option("acct")->id, &asked), -1);
  (void)gSimulator->deleteTask(ckt, task);
}

TEST_F(SimFixture, JobsOfATaskAreNewestFirstAndFoundByName) {
  AnalysisTask* task = nullptr;
  ASSERT_EQ(gSimulator->newTask(&task, "t"), OK);
  AnalysisJob* a = nullptr;
  AnalysisJob* b = nullptr;
  ASSERT_EQ(gSimulator->newAnalysis(ANALYSIS_TRAN, "tranA", &a, task), OK);
  ASSERT_EQ(gSimulator->newAnalysis(ANALYSIS_TRAN, "tranB", &b, task), OK);
  EXPECT_EQ(task->jobs, b);
  EXPECT_EQ(b->nextJob, a);
  EXPECT_EQ(a->type, ANALYSIS_TRAN);
  AnalysisJob* none = nullptr;
  // 9 and -3 lie outside the analysis list at either end and must be refused before they are used
  // as an index.
  EXPECT_EQ(gSimulator->newAnalysis(9, "bad", &none, task), ERR_NO_ANALYSIS);
  EXPECT_EQ(gSimulator->newAnalysis(-3, "bad", &none, task), ERR_NO_ANALYSIS);

  AnalysisJob* found = nullptr;
  // The number 77 has no effect on the result: the job is found by its name within the task. The
  // comparison is case-sensitive, so "TRANA" is not found.
  EXPECT_EQ(gSimulator->findAnalysis(ckt, 77, &found, "tranA", task), OK);
  EXPECT_EQ(found, a);
  EXPECT_EQ(gSimulator->findAnalysis(ckt, 4, &found, "TRANA", task), ERR_NOT_FOUND);

  ParamValue p;
  // A job with a negative type has no entry in the analysis list, so both calls must refuse it
  // before looking one up.
  AnalysisJob negative{};
  negative.type = -1;
  EXPECT_EQ(gSimulator->askAnalysis(ckt, &negative, 1, &p), ERR_BAD_PARAM);
  EXPECT_EQ(gSimulator->setAnalysisParam(ckt, &negative, 1, &p), ERR_BAD_PARAM);
  // Makes a job of the task the current one. deleteTask must clear this pointer, as it would
  // otherwise refer to a freed job.
  ckt->currentJob = a;
  EXPECT_EQ(gSimulator->deleteTask(ckt, task), OK);
  EXPECT_EQ(ckt->currentJob, nullptr);
}

// Adds a current job that belongs to the fixture and not to a task, so a test can switch the
// analysis by changing job.type alone.
struct NonconvFixture : SimFixture {
  AnalysisJob job{};
  void SetUp() override {
    SimFixture::SetUp();
    ckt->currentJob = &job;
  }
  // The message is allocated for the caller, so it is copied and then freed here. A null message
  // becomes "<null>", which lets tests compare that case as text too.
  std::string report(const char* text) {
    char* r = gSimulator->nonconvMessage(ckt, text);
    std::string s = r ? r : "<null>";
    (void)checked_free(r);
    return s;
  }
};

TEST_F(NonconvFixture, ReportNamesAnalysisPlaceAndCause) {
  CircuitNode* out = nullptr;
  ASSERT_EQ(gSimulator->newNode(ckt, &out, "out"), OK);
  job.type = ANALYSIS_TRAN;
  ckt->troubleNode = out->number;
  // With the time still at its initial value the report says "initial timepoint" in place of
  // numbers, and an empty text adds nothing to the line.
  EXPECT_EQ(report(""), "TRAN:\tinitial timepoint: trouble with node \"out\"\n");

  ckt->time = 1e-3;
  ckt->step = 1e-6;
  ModelRecord* m = nullptr;
  InstanceRecord* r1 = nullptr;
  ASSERT_EQ(gSimulator->newModel(ckt, 0, &m, "rmod"), OK);
  ASSERT_EQ(gSimulator->newInstance(ckt, m, &r1, "r1"), OK);
  // Clears the node so that the instance becomes the reported cause. It is named by its model and
  // then itself: "rmod-instance r1".
  ckt->troubleNode = 0;
  ckt->troubleInstance = r1;
  EXPECT_EQ(report("Timestep too small"),
            "TRAN:\tTimestep too small; time = 0.001, timestep = 1e-06: trouble with rmod-instance r1\n");

  job.type = ANALYSIS_AC;
  // The circuit holds the angular frequency. The report divides by 2 pi, so this value is shown as
  // 1000.
  ckt->omega = 2 * 3.14159265358979323846 * 1000;
  ckt->troubleInstance = nullptr;
  EXPECT_EQ(report(nullptr), "AC:\tfrequency = 1000: cause unrecorded.\n");

  job.type = ANALYSIS_OP;
  EXPECT_EQ(report(nullptr), "OP:\tcause unrecorded.\n");

  job.type = ANALYSIS_DC;
  // Sweep levels are asked for from 0 upwards until the callback answers false. Here levels 0 and
  // 1 answer and level 2 ends the list, so two sources are printed. The lambda captures nothing.
  gSweepLevelReporter = [](const AnalysisJob*, int level, const char** name, double* value) {
    if (level > 1) return false;
    *name = level == 0 ? "v1" : "v2";
    *value = level == 0 ? 0.5 : 2.0;
    return true;
  };
  EXPECT_EQ(report(nullptr), "DC:\t v1 = 0.5:  v2 = 2: cause unrecorded.\n");

  // Without a current job there is no analysis to name, so no message is made. A null circuit
  // gives the same result.
  ckt->currentJob = nullptr;
  EXPECT_EQ(report("x"), "<null>");
  EXPECT_EQ(gSimulator->nonconvMessage(nullptr, "x"), nullptr);
}

TEST_F(NonconvFixture, LongNamesAreReportedWhole) {
  // A 700-character name and a 600-character text together exceed 1300 characters, so a message
  // built in a modest fixed-size buffer would be cut. The comparison covers the whole line,
  // including the closing quote and newline.
  std::string longName(700, 'n');
  CircuitNode* node = nullptr;
  ASSERT_EQ(gSimulator->newNode(ckt, &node, longName.c_str()), OK);
  job.type = ANALYSIS_OP;
  ckt->troubleNode = node->number;
  std::string text(600, 't');
  EXPECT_EQ(report(text.c_str()), "OP:\t" + text + "; trouble with node \"" + longName + "\"\n");
}

}  // namespace
