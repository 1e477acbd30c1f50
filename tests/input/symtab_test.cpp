// Symbol tables: unique names, node names and ground, the front end's
// newUid/deleteUid as the kernel reaches them, and the listings.
#include "input/symtab.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstring>
#include <set>
#include <vector>
#include <string>

#include "prefs/preferences.h"
#include "kernel/circuit.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

namespace {

// A circuit, a table made current for newUid, and a front-end table whose
// first two routines are the symbol table's.
struct SymtabFixture : ::testing::Test {
  EngineCircuit* ckt = nullptr;
  SymbolTable* table = nullptr;
  FrontEndInterface frontEnd{};
  FrontEndInterface* savedFrontEnd = nullptr;

  void SetUp() override {
    reset_preferences_to_defaults();
    ASSERT_EQ(CKTinit(&ckt), OK);
    table = INPnewSymbolTable(12);
    ASSERT_NE(table, nullptr);
    gCurrentSymbolTable = table;
    frontEnd.newUid = newUid;
    frontEnd.deleteUid = deleteUid;
    savedFrontEnd = gFrontEnd;
    gFrontEnd = &frontEnd;
  }
  void TearDown() override {
    (void)CKTdelete(ckt);
    INPfreeSymbolTable(table);
    gFrontEnd = savedFrontEnd;
    set_allocation_failure_countdown(-1);
    reset_preferences_to_defaults();
  }

  int insert(const char* text, CircuitNode** node, char** stored = nullptr) {
    char* name = INPcopyName(text);
    int code = INPinsertNode(ckt, &name, table, node);
    if (stored) *stored = name;
    return code;
  }
};

TEST(SymtabSizing, BucketCountsFollowTheCardCount) {
  struct Case {
    int cards, nodeBuckets, uidBuckets;
  } cases[] = {{12, 12, 4}, {3, 3, 1}, {100, 100, 26}, {0, 1, 1}, {-5, 1, 1}};
  for (const Case& c : cases) {
    SymbolTable* t = INPnewSymbolTable(c.cards);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nodeBucketCount, c.nodeBuckets) << c.cards;
    EXPECT_EQ(t->uidBucketCount, c.uidBuckets) << c.cards;
    INPfreeSymbolTable(t);
  }
}

TEST(SymtabSizing, HashSumsSignedBytes) {
  EXPECT_EQ(INPhash("ab", 10), 5u);           // 97 + 98 = 195
  EXPECT_EQ(INPhash("\xB5", 10), 1u);         // -75 read as 4294967221
  EXPECT_EQ(INPhash("a\xB5", 7), (97u + 4294967221u) % 4294967296u % 7u);
  EXPECT_EQ(INPhash("", 3), 0u);
}

TEST_F(SymtabFixture, GroundNamesShareTheGroundNode) {
  CircuitNode* g1 = nullptr;
  CircuitNode* g2 = nullptr;
  char* text2 = nullptr;
  EXPECT_EQ(insert("gnd", &g1), OK);
  EXPECT_EQ(insert("0", &g2, &text2), ERR_EXISTS);
  EXPECT_EQ(g1, g2);
  EXPECT_EQ(g1->number, 0);
  EXPECT_EQ(g1, ckt->firstNode);
  // The caller now holds the ground entry's text ("gnd"), not its own "0".
  EXPECT_STREQ(text2, "gnd");
  EXPECT_EQ(text2, table->ground->name);
  // A name that only looks like ground once the preference says so; the
  // table reads the preferences once per deck, so it takes effect when the
  // table reads them again.
  ASSERT_TRUE(set_string_pref("GndName3", "vss"));
  EXPECT_FALSE(INPisTableGroundName(table, "vss"));
  INPreadGroundNames(table);
  EXPECT_TRUE(INPisTableGroundName(table, "vss"));
  CircuitNode* g3 = nullptr;
  EXPECT_EQ(insert("vss", &g3), ERR_EXISTS);
  EXPECT_EQ(g3, g1);
  EXPECT_FALSE(INPisGroundName(""));  // empty preferences match nothing
}

TEST_F(SymtabFixture, SameNodeNameTwiceGivesTheFirstNodeAndTheStoredText) {
  CircuitNode* a = nullptr;
  CircuitNode* b = nullptr;
  char* first = nullptr;
  char* second = nullptr;
  EXPECT_EQ(insert("out", &a, &first), OK);
  EXPECT_EQ(insert("out", &b, &second), ERR_EXISTS);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a->name, first);
  EXPECT_EQ(a->number, 1);
  EXPECT_EQ(INPfindNode(table, "out")->node, a);
  EXPECT_EQ(INPfindNode(table, "OUT"), nullptr);
}

TEST_F(SymtabFixture, NewUidJoinsPrefixAndNameAndReturnsTheSameText) {
  const char* a = nullptr;
  const char* b = nullptr;
  EXPECT_EQ(newUid(ckt, &a, "x1", "vin", UID_INSTANCE, nullptr), OK);
  EXPECT_STREQ(a, "x1#vin");
  EXPECT_EQ(newUid(ckt, &b, "x1", "vin", UID_MODEL, nullptr), OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(INPfindUid("x1#vin", table), a);
  const char* plain = nullptr;
  EXPECT_EQ(newUid(ckt, &plain, nullptr, "tran1", UID_ANALYSIS, nullptr), OK);
  EXPECT_STREQ(plain, "tran1");
  EXPECT_EQ(newUid(ckt, &plain, nullptr, "z", 3, nullptr), ERR_BAD_PARAM);
  EXPECT_EQ(deleteUid(ckt, a, 64), ERR_BAD_PARAM);
}

TEST_F(SymtabFixture, RemovingByAnEqualTextOfAnotherPointerChangesNothing) {
  const char* stored = nullptr;
  ASSERT_EQ(newUid(ckt, &stored, nullptr, "r1", UID_INSTANCE, nullptr), OK);
  char copy[] = "r1";
  EXPECT_EQ(deleteUid(ckt, copy, UID_INSTANCE), OK);
  EXPECT_EQ(INPfindUid("r1", table), stored);
  EXPECT_EQ(deleteUid(ckt, stored, UID_INSTANCE), OK);
  EXPECT_EQ(INPfindUid("r1", table), nullptr);
}

// Thousands of unique names and node names, every third one removed again
// (entries reused, probe runs shifted): the rest stay findable with their
// stored texts and nodes, the removed ones are gone, and the node listing
// still holds each remaining node once.
TEST_F(SymtabFixture, ManyNamesStayFindableThroughRemovals) {
  constexpr int kNames = 5000;
  std::vector<const char*> uids(kNames);
  std::vector<char*> nodeTexts(kNames);
  std::vector<CircuitNode*> nodes(kNames);
  for (int k = 0; k < kNames; ++k) {
    const std::string s = std::to_string(k);
    ASSERT_EQ(newUid(ckt, &uids[k], "x", ("r" + s).c_str(), UID_INSTANCE, nullptr), OK);
    ASSERT_EQ(insert(("n" + s).c_str(), &nodes[k], &nodeTexts[k]), OK);
  }
  for (int k = 0; k < kNames; k += 3) {
    ASSERT_EQ(deleteUid(ckt, uids[k], UID_INSTANCE), OK);
    ASSERT_EQ(INPremoveNode(nodeTexts[k], table), OK);
    nodes[k]->owned = 1;  // no longer the table's: the circuit frees it
  }
  int wrong = 0;
  for (int k = 0; k < kNames; ++k) {
    const std::string s = std::to_string(k);
    const char* uid = INPfindUid(("x#r" + s).c_str(), table);
    NodeEntry* e = INPfindNode(table, ("n" + s).c_str());
    if (k % 3 == 0) {
      wrong += uid != nullptr || e != nullptr;
    } else {
      wrong += uid != uids[k] || !e || e->name != nodeTexts[k] || e->node != nodes[k];
    }
  }
  EXPECT_EQ(wrong, 0);
  // Names entered again after the removals are new entries.
  const char* again = nullptr;
  ASSERT_EQ(newUid(ckt, &again, "x", "r0", UID_INSTANCE, nullptr), OK);
  EXPECT_EQ(INPfindUid("x#r0", table), again);
  NamedObject* list = nullptr;
  const int listed = INPlistNodes(table, &list, -1);
  std::set<std::string> distinct;
  for (int i = 0; i < listed; ++i) distinct.insert(list[i].name);
  (void)checked_free(list);
  EXPECT_EQ(listed, kNames - (kNames + 2) / 3);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(listed));
}

TEST_F(SymtabFixture, EngineInternalNodesAreBoundAndReusedThroughTheFrontEnd) {
  CircuitNode* in = nullptr;
  ASSERT_EQ(insert("in", &in), OK);
  CircuitNode* branch = nullptr;
  ASSERT_EQ(CKTaddCurrentEq(ckt, &branch, "v1", "branch"), OK);
  EXPECT_STREQ(branch->name, "v1#branch");
  EXPECT_EQ(INPfindNode(table, "v1#branch")->node, branch);
  EXPECT_EQ(branch->owned, 0);  // held by the table
  // Unset-up removes it; the next set-up gets the same record back.
  EXPECT_EQ(CKTunlinkNode(ckt, branch->number), OK);
  CircuitNode* again = nullptr;
  ASSERT_EQ(CKTaddCurrentEq(ckt, &again, "v1", "branch"), OK);
  EXPECT_EQ(again, branch);
  EXPECT_EQ(again->number, 2);
}

TEST_F(SymtabFixture, NodeListingFiltersByHierarchyLevel) {
  CircuitNode* n = nullptr;
  for (const char* name : {"out", "out_x1", "a_x1_x2", "in"}) ASSERT_EQ(insert(name, &n), OK);
  struct Case {
    int level;
    std::set<std::string> names;
  } cases[] = {
      {0, {"out", "in"}},
      {1, {"out_x1"}},
      {2, {"a_x1_x2"}},
      {-1, {"out", "in", "out_x1", "a_x1_x2"}},
  };
  for (const Case& c : cases) {
    NamedObject* list = nullptr;
    int count = INPlistNodes(table, &list, c.level);
    ASSERT_NE(list, nullptr);
    std::set<std::string> got;
    for (int i = 0; i < count; ++i) {
      got.insert(list[i].name);
      EXPECT_EQ(static_cast<CircuitNode*>(list[i].object), INPfindNode(table, list[i].name)->node);
    }
    EXPECT_EQ(got, c.names) << c.level;
    (void)checked_free(list);
  }
}

// Node entries given back by removals are taken again by the names entered
// next: every name, old or new, finds its own entry and node, and the
// listing holds each once.
TEST_F(SymtabFixture, NodeEntriesFreedByRemovalsServeNewNames) {
  constexpr int kNames = 600;  // entries in several slabs
  std::vector<CircuitNode*> nodes(kNames);
  for (int k = 0; k < kNames; ++k) ASSERT_EQ(insert(("n" + std::to_string(k)).c_str(), &nodes[k]), OK);
  for (int k = 0; k < kNames; k += 2) {
    NodeEntry* e = INPfindNode(table, ("n" + std::to_string(k)).c_str());
    ASSERT_NE(e, nullptr);
    e->node->owned = 1;  // no longer the table's: the circuit frees it
    ASSERT_EQ(INPremoveNode(e->name, table), OK);
  }
  std::vector<CircuitNode*> fresh(kNames / 2);
  for (int k = 0; k < kNames / 2; ++k) ASSERT_EQ(insert(("m" + std::to_string(k)).c_str(), &fresh[k]), OK);
  int wrong = 0;
  for (int k = 0; k < kNames; ++k) {
    NodeEntry* e = INPfindNode(table, ("n" + std::to_string(k)).c_str());
    wrong += k % 2 == 0 ? e != nullptr : !e || e->node != nodes[k] || e->name != std::string("n" + std::to_string(k));
  }
  for (int k = 0; k < kNames / 2; ++k) {
    NodeEntry* e = INPfindNode(table, ("m" + std::to_string(k)).c_str());
    wrong += !e || e->node != fresh[k] || e->name != std::string("m" + std::to_string(k));
  }
  EXPECT_EQ(wrong, 0);
  NamedObject* list = nullptr;
  const int listed = INPlistNodes(table, &list, -1);
  std::set<std::string> distinct;
  for (int i = 0; i < listed; ++i) distinct.insert(list[i].name);
  (void)checked_free(list);
  EXPECT_EQ(listed, kNames);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
}

// The node listing walks the buckets in ascending order (a name's bucket is
// its character sum modulo the 12 buckets), newest entry first within one;
// a removed head leaves the rest of its chain in order.
TEST_F(SymtabFixture, NodeListingFollowsTheBucketsNewestFirst) {
  CircuitNode* n = nullptr;
  // Sums: "c" 99 -> 3, "a" 97 -> 1, "b" 98 -> 2, "m" 109 -> 1, "ab" 195 -> 3, "y" 121 -> 1.
  char* m = nullptr;
  for (const char* name : {"c", "a", "b"}) ASSERT_EQ(insert(name, &n), OK);
  ASSERT_EQ(insert("m", &n, &m), OK);
  for (const char* name : {"ab", "y"}) ASSERT_EQ(insert(name, &n), OK);
  auto listed = [this] {
    NamedObject* list = nullptr;
    const int count = INPlistNodes(table, &list, -1);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(list[i].name);
    (void)checked_free(list);
    return names;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"y", "m", "a", "b", "ab", "c"}));
  for (const char* name : {"y", "m"}) {
    NodeEntry* e = INPfindNode(table, name);
    ASSERT_NE(e, nullptr);
    e->node->owned = 1;  // no longer the table's: the circuit frees it
    ASSERT_EQ(INPremoveNode(e->name, table), OK);
  }
  EXPECT_EQ(INPfindNode(table, "m"), nullptr);
  EXPECT_STREQ(m, "m");  // the stored text stays readable
  EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b", "ab", "c"}));
}

TEST_F(SymtabFixture, FailedAllocationLeavesTableAndCallerTextAlone) {
  for (long k = 0;; ++k) {
    char* name = INPcopyName("node7");
    ASSERT_NE(name, nullptr);
    CircuitNode* n = nullptr;
    set_allocation_failure_countdown(k);
    int code = INPinsertNode(ckt, &name, table, &n);
    set_allocation_failure_countdown(-1);
    if (code == OK) {
      EXPECT_EQ(INPfindNode(table, "node7")->node, n);
      EXPECT_EQ(n->number, ckt->nextEquation - 1);
      break;
    }
    EXPECT_EQ(code, ERR_NO_MEMORY);
    EXPECT_EQ(INPfindNode(table, "node7"), nullptr);
    (void)checked_free(name);  // still the caller's
    ASSERT_LT(k, 10);
  }
}

TEST_F(SymtabFixture, NewUidSurvivesEveryAllocationFailure) {
  for (int kind : {UID_MODEL, UID_SIGNAL}) {
    for (long k = 0;; ++k) {
      CircuitNode blank{};
      CircuitNode* holder = &blank;
      const char* stored = nullptr;
      set_allocation_failure_countdown(k);
      int code = newUid(ckt, &stored, "q1", kind == UID_MODEL ? "m" : "collector", kind, &holder);
      set_allocation_failure_countdown(-1);
      if (code == OK) {
        EXPECT_EQ(kind == UID_MODEL ? INPfindUid(stored, table) : INPfindNode(table, stored)->name, stored);
        if (kind == UID_SIGNAL) INPfindNode(table, stored)->node = nullptr;  // the record is the test's
        break;
      }
      EXPECT_EQ(code, ERR_NO_MEMORY);
      EXPECT_EQ(stored, nullptr);
      ASSERT_LT(k, 10);
    }
  }
  for (long k = 0;; ++k) {
    set_allocation_failure_countdown(k);
    SymbolTable* t = INPnewSymbolTable(40);
    set_allocation_failure_countdown(-1);
    if (t) {
      INPfreeSymbolTable(t);
      break;
    }
    ASSERT_LT(k, 10);
  }
}

// Stored names share blocks: names longer than a block, between short ones,
// keep every text intact and findable, for node names and unique names.
TEST_F(SymtabFixture, LongAndShortNamesKeepTheirTexts) {
  std::vector<std::string> texts;
  for (std::size_t length : {1u, 70000u, 3u, 65472u, 65473u, 5u, 200000u, 2u})
    texts.push_back(std::string(length, static_cast<char>('a' + texts.size())));
  std::vector<char*> nodeTexts(texts.size());
  std::vector<const char*> uids(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    CircuitNode* n = nullptr;
    ASSERT_EQ(insert(texts[k].c_str(), &n, &nodeTexts[k]), OK);
    ASSERT_EQ(newUid(ckt, &uids[k], nullptr, texts[k].c_str(), UID_INSTANCE, nullptr), OK);
  }
  for (std::size_t k = 0; k < texts.size(); ++k) {
    EXPECT_EQ(nodeTexts[k], texts[k]);
    EXPECT_EQ(uids[k], texts[k]);
    ASSERT_NE(INPfindNode(table, texts[k].c_str()), nullptr);
    EXPECT_EQ(INPfindNode(table, texts[k].c_str())->name, nodeTexts[k]);
    EXPECT_EQ(INPfindUid(texts[k].c_str(), table), uids[k]);
  }
}

TEST_F(SymtabFixture, RemovingTheGroundEntryForgetsIt) {
  CircuitNode* g = nullptr;
  char* text = nullptr;
  ASSERT_EQ(insert("0", &g, &text), OK);
  EXPECT_EQ(INPremoveNode(text, table), OK);
  EXPECT_EQ(table->ground, nullptr);
  // The node record stays with the circuit; the test frees it as the table would have.
  (void)checked_free(g);
  ckt->firstNode = ckt->lastNode = nullptr;
}

TEST_F(SymtabFixture, DefaultModelsPerLetter) {
  ModelRecord m{};
  INPsetDefaultModel(table, 'R', &m);
  EXPECT_EQ(INPdefaultModel(table, 'r'), &m);
  INPsetDefaultModel(table, '#', &m);  // not a letter: ignored
  INPclearDefaultModels(table);
  EXPECT_EQ(INPdefaultModel(table, 'r'), nullptr);
}

// A table freed by one thread is no thread's current table afterwards: a
// thread that had made it current gets 1 from newUid, not a freed table, and
// another thread's own current table is left as it was.
TEST(SymtabCurrent, FreeingATableClearsItInEveryThread) {
  SymbolTable* shared = INPnewSymbolTable(4);
  SymbolTable* own = INPnewSymbolTable(4);
  ASSERT_TRUE(shared && own);
  std::mutex lock;
  std::condition_variable wake;
  int step = 0;
  SymbolTable* seenAfter = own;
  int codeAfter = OK;
  std::thread other([&] {
    gCurrentSymbolTable = shared;
    {
      std::unique_lock<std::mutex> hold(lock);
      step = 1;
      wake.notify_all();
      wake.wait(hold, [&] { return step == 2; });
    }
    seenAfter = gCurrentSymbolTable;
    const char* uid = nullptr;
    codeAfter = newUid(nullptr, &uid, nullptr, "Special", UID_TASK, nullptr);
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [&] { return step == 1; });
  }
  gCurrentSymbolTable = own;
  INPfreeSymbolTable(shared);
  {
    std::lock_guard<std::mutex> hold(lock);
    step = 2;
  }
  wake.notify_all();
  other.join();
  EXPECT_EQ(seenAfter, nullptr);
  EXPECT_EQ(codeAfter, ERR_IMPOSSIBLE);
  EXPECT_EQ(static_cast<SymbolTable*>(gCurrentSymbolTable), own);
  INPfreeSymbolTable(own);
  EXPECT_EQ(static_cast<SymbolTable*>(gCurrentSymbolTable), nullptr);
}

// Device listings over a small installed device list.
const char* const kTwo[] = {"a", "b"};
const DeviceDescriptor kRes{.name = "Resistor", .description = "r", .terminalCount = 2, .terminalNames = kTwo};
const DeviceDescriptor kCap{.name = "Capacitor", .description = "c", .terminalCount = 2, .terminalNames = kTwo};
const DeviceDescriptor kVsrc{.name = "Vsource", .description = "v", .terminalCount = 2, .terminalNames = kTwo};
const DeviceDescriptor* const kList[] = {&kRes, &kCap, &kVsrc};

TEST(SymtabListings, DeviceTypesLettersAndInstances) {
  const DeviceDescriptor* const* savedList = DEVices;
  int savedCount = DEVcount;
  ASSERT_EQ(CKTsetDeviceList(kList, 3), OK);

  InstanceRecord r1{}, r2{}, rx{}, v1{};
  r1.name = "r1";
  r2.name = "r2";
  rx.name = "r9_x1";
  v1.name = "V1";
  ModelRecord rm1{}, rm2{}, vm{};
  rm1.deviceIndex = 0;
  rm1.instances = &r1;
  r1.nextInstance = &rx;
  rm1.nextModel = &rm2;
  rm2.deviceIndex = 0;
  rm2.instances = &r2;
  vm.deviceIndex = 2;
  vm.instances = &v1;
  ModelRecord* models[kMaxDeviceTypes] = {};
  models[0] = &rm1;
  models[2] = &vm;

  NamedObject* list = nullptr;
  ASSERT_EQ(INPlistDeviceTypes(models, &list), 2);
  EXPECT_STREQ(list[0].name, "r1");
  EXPECT_EQ(list[0].object, &rm1);
  EXPECT_STREQ(list[1].name, "V1");
  (void)checked_free(list);

  EXPECT_EQ(INPmodelsOfLetter(models, 'v'), &vm);
  EXPECT_EQ(INPmodelsOfLetter(models, 'R'), &rm1);
  EXPECT_EQ(INPmodelsOfLetter(models, 'c'), nullptr);

  ASSERT_EQ(INPlistInstancesOfLetter(models, &list, 'r'), 3);
  std::qsort(list, 3, sizeof(NamedObject), compare_by_name);
  EXPECT_STREQ(list[0].name, "r1");
  EXPECT_STREQ(list[1].name, "r2");
  EXPECT_STREQ(list[2].name, "r9_x1");
  (void)checked_free(list);

  ASSERT_EQ(INPlistInstances(models, &list, &rm1, "r", 0), 2);
  (void)checked_free(list);
  ASSERT_EQ(INPlistInstances(models, &list, &rm1, "x1", -1), 1);
  EXPECT_EQ(list[0].object, &rx);
  (void)checked_free(list);
  ASSERT_EQ(INPlistInstances(models, &list, nullptr, nullptr, -1), 0);
  EXPECT_NE(list, nullptr);  // room for one pair even when empty
  (void)checked_free(list);

  ASSERT_EQ(CKTsetDeviceList(savedList, savedCount), OK);
}

}  // namespace
