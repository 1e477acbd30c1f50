// Tests of the engine circuit record: defaults, nodes and their unique-name
// protocol with the front end, node parameters and the breakpoint list.
#include "kernel/circuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

namespace {

// A stand-in for the symbol table behind newUid: one stored text per name,
// and for node names the record bound to it (which the table then owns).
struct FakeNames {
  std::map<std::string, std::unique_ptr<std::string>> texts;
  std::map<std::string, CircuitNode*> nodes;
  int failWith = 0;
  std::vector<std::pair<int, std::string>> messages;

  ~FakeNames() {
    for (auto& [name, node] : nodes) checked_free(node);
  }
};

FakeNames* gNames = nullptr;

int fakeNewUid(EngineCircuit*, const char** result, const char* prefix, const char* name, int kind,
               CircuitNode** node) {
  if (gNames->failWith != 0) return gNames->failWith;
  std::string full = prefix ? std::string(prefix) + "#" + name : std::string(name);
  auto& text = gNames->texts[full];
  if (!text) text = std::make_unique<std::string>(full);
  *result = text->c_str();
  if (kind == UID_SIGNAL) {
    auto [it, isNew] = gNames->nodes.try_emplace(full, *node);
    *node = it->second;
  }
  return OK;
}

int fakeMessage(int kind, const char* format, const char* const*) {
  gNames->messages.emplace_back(kind, format);
  return 0;
}

class CircuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFrontEnd_ = gFrontEnd;
    table_.newUid = fakeNewUid;
    table_.print_engine_message = fakeMessage;
    gFrontEnd = &table_;
    gNames = &names_;
    ASSERT_EQ(CKTinit(&ckt_), OK);
  }
  void TearDown() override {
    EXPECT_EQ(CKTdelete(ckt_), OK);
    // Nodes made by CKTaddNode belong to the symbol table; here the test holds them.
    for (CircuitNode* n : plain_) checked_free(n);
    gFrontEnd = savedFrontEnd_;
    gNames = nullptr;
  }
  CircuitNode* addNode(const char* name) {
    CircuitNode* n = nullptr;
    EXPECT_EQ(CKTaddNode(ckt_, &n, name), OK);
    plain_.push_back(n);
    return n;
  }
  std::vector<double> breakpoints() const {
    return std::vector<double>(ckt_->breakpoints, ckt_->breakpoints + ckt_->breakpointCount);
  }
  void setBreakpoints(std::vector<double> b) {
    ckt_->breakpoints = static_cast<double*>(checked_realloc(ckt_->breakpoints, b.size() * sizeof(double)));
    std::copy(b.begin(), b.end(), ckt_->breakpoints);
    ckt_->breakpointCount = static_cast<int>(b.size());
  }

  EngineCircuit* ckt_ = nullptr;
  FrontEndInterface table_{};
  FakeNames names_;
  std::vector<CircuitNode*> plain_;
  FrontEndInterface* savedFrontEnd_ = nullptr;
};

TEST_F(CircuitTest, NewCircuitHasTheDocumentedDefaults) {
  EXPECT_DOUBLE_EQ(ckt_->temperature, 300.15);
  EXPECT_DOUBLE_EQ(ckt_->nominalTemperature, 300.15);
  EXPECT_EQ(ckt_->order, 1);
  EXPECT_EQ(ckt_->maxOrder, 2);
  EXPECT_EQ(ckt_->method, METHOD_TRAPEZOIDAL);
  EXPECT_EQ(ckt_->nextEquation, 1);
  EXPECT_EQ(ckt_->bypass, 1);
  EXPECT_EQ(ckt_->dcIterLimit, 400);
  EXPECT_EQ(ckt_->dcSweepIterLimit, 50);
  EXPECT_EQ(ckt_->tranIterLimit, 10);
  EXPECT_EQ(ckt_->abstol, 1e-12);
  EXPECT_EQ(ckt_->pivtol, 1e-13);
  EXPECT_EQ(ckt_->pivrel, 1e-3);
  EXPECT_EQ(ckt_->reltol, 1e-3);
  EXPECT_EQ(ckt_->chgtol, 1e-14);
  EXPECT_EQ(ckt_->vntol, 1e-6);
  EXPECT_EQ(ckt_->gmin, 1e-12);
  EXPECT_EQ(ckt_->trtol, 7.0);
  EXPECT_EQ(ckt_->sourceFactor, 1.0);
  EXPECT_EQ(ckt_->defaultL, 1e-4);
  EXPECT_EQ(ckt_->defaultW, 1e-4);
  EXPECT_EQ(ckt_->defaultAD, 0.0);
  EXPECT_EQ(ckt_->optionFlags, OPTFLAG_KEEPOPINFO);
  EXPECT_EQ(ckt_->flags, 0);
  EXPECT_EQ(ckt_->mode, 0);
  EXPECT_EQ(ckt_->firstNode, nullptr);
  ASSERT_NE(ckt_->stats, nullptr);
  EXPECT_EQ(ckt_->stats->totalIterations, 0);
  EXPECT_EQ(ckt_->stats->analysisTime, 0.0);
}

int gHandlerCalls = 0;
void countingHandler(int, int) { ++gHandlerCalls; }

TEST(CircuitInit, EveryAllocationFailureGivesNoMemoryAndLeaksNothing) {
  push_memory_failure_handler(countingHandler);
  for (long k = 0;; ++k) {
    gHandlerCalls = 0;
    set_allocation_failure_countdown(k);
    EngineCircuit* c = reinterpret_cast<EngineCircuit*>(0x1);
    const int rc = CKTinit(&c);
    set_allocation_failure_countdown(-1);
    if (rc == OK) {
      EXPECT_EQ(gHandlerCalls, 0);
      EXPECT_EQ(CKTdelete(c), OK);
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY);
    EXPECT_EQ(gHandlerCalls, 1);
    // Only the statistics failed: the record is already handed out.
    if (k == 0) {
      EXPECT_EQ(c, nullptr);
    } else {
      EXPECT_NE(c, nullptr);
    }
    EXPECT_EQ(CKTdelete(c), OK);
  }
  pop_memory_failure_handler();
}

TEST_F(CircuitTest, NodeCreationSurvivesEveryAllocationFailure) {
  // On an empty circuit a node needs its own record and the ground's.
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    CircuitNode* n = nullptr;
    set_allocation_failure_countdown(k);
    const int rc = CKTaddNode(ckt_, &n, "a");
    set_allocation_failure_countdown(-1);
    if (rc == OK) {
      plain_.push_back(n);
      EXPECT_EQ(n->number, 1);
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY);
    EXPECT_EQ(ckt_->firstNode, nullptr);
    EXPECT_EQ(ckt_->nextEquation, 1);
  }
  CKTunlinkNode(ckt_, 1);
  CKTunlinkNode(ckt_, 0);  // the owned ground goes too
  ASSERT_EQ(ckt_->firstNode, nullptr);
  ckt_->nextEquation = 1;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    CircuitNode* n = nullptr;
    set_allocation_failure_countdown(k);
    const int rc = CKTaddVoltageEq(ckt_, &n, "d1", "internal");
    set_allocation_failure_countdown(-1);
    if (rc == OK) {
      EXPECT_EQ(n->number, 1);
      // A failed attempt left the name's record marked removed; it is the one reused.
      EXPECT_EQ(n, names_.nodes.at("d1#internal"));
      EXPECT_EQ(n->owned, 0);
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY);
    EXPECT_EQ(ckt_->firstNode, nullptr);
  }
}

TEST_F(CircuitTest, FirstNodeMakesAnUnnamedGroundAndNumbersAreDense) {
  const char* a = "a";
  const char* b = "b";
  CircuitNode* na = addNode(a);
  ASSERT_NE(ckt_->firstNode, nullptr);
  EXPECT_EQ(ckt_->firstNode->number, 0);
  EXPECT_EQ(ckt_->firstNode->name, nullptr);
  EXPECT_EQ(ckt_->firstNode->kind, NODE_VOLTAGE);
  EXPECT_EQ(na->number, 1);
  EXPECT_EQ(na->kind, NODE_VOLTAGE);
  CircuitNode* nb = addNode(b);
  EXPECT_EQ(nb->number, 2);
  EXPECT_EQ(ckt_->lastNode, nb);
  EXPECT_EQ(ckt_->nextEquation, 3);

  CircuitNode* found = nullptr;
  EXPECT_EQ(CKTfindNode(ckt_, &found, b), OK);
  EXPECT_EQ(found, nb);
  // Names are compared by pointer identity: an equal text elsewhere is another name.
  const std::string copy = "b";
  EXPECT_EQ(CKTfindNode(ckt_, &found, copy.c_str()), ERR_NOT_FOUND);

  EXPECT_EQ(CKTnodeByNumber(ckt_, 2), nb);
  EXPECT_STREQ(CKTnameOfNode(ckt_, 1), "a");
  EXPECT_STREQ(CKTnameOfNode(ckt_, 7), "UNKNOWN NODE");
  EXPECT_STREQ(CKTnameOfNode(ckt_, 0), "UNKNOWN NODE");  // ground not named yet
}

TEST_F(CircuitTest, GroundIsNamedOnce) {
  const char* zero = "0";
  const char* gnd = "gnd";
  CircuitNode* g = nullptr;
  EXPECT_EQ(CKTgroundNode(ckt_, &g, zero), OK);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->number, 0);
  EXPECT_EQ(g->name, zero);
  CircuitNode* again = nullptr;
  EXPECT_EQ(CKTgroundNode(ckt_, &again, gnd), ERR_EXISTS);
  EXPECT_EQ(again, g);
  EXPECT_EQ(g->name, zero);
  plain_.push_back(g);  // the symbol table holds a named ground
}

TEST_F(CircuitTest, AppendingANullNodeIsRefusedAfterTheGroundIsMade) {
  EXPECT_EQ(CKTappendNode(ckt_, nullptr), ERR_BAD_PARAM);
  ASSERT_NE(ckt_->firstNode, nullptr);
  EXPECT_EQ(ckt_->nextEquation, 1);
}

TEST_F(CircuitTest, InternalNodeRecordIsReusedAfterUnsetup) {
  addNode("a");
  CircuitNode* inner = nullptr;
  ASSERT_EQ(CKTaddVoltageEq(ckt_, &inner, "q1", "collector"), OK);
  EXPECT_STREQ(inner->name, "q1#collector");
  EXPECT_EQ(inner->number, 2);
  EXPECT_EQ(inner->kind, NODE_VOLTAGE);
  EXPECT_TRUE(inner->flags & NODEFLAG_ENGINE);
  EXPECT_EQ(inner->owned, 0);  // the name's entry holds it

  CircuitNode* branch = nullptr;
  ASSERT_EQ(CKTaddCurrentEq(ckt_, &branch, "v1", "branch"), OK);
  EXPECT_EQ(branch->number, 3);
  EXPECT_EQ(branch->kind, NODE_CURRENT);

  // Unset-up removes internal nodes in reverse order of creation.
  EXPECT_EQ(CKTunlinkNode(ckt_, 3), OK);
  EXPECT_EQ(CKTunlinkNode(ckt_, 2), OK);
  EXPECT_TRUE(inner->flags & NODEFLAG_REMOVED);
  EXPECT_EQ(ckt_->nextEquation, 2);
  EXPECT_EQ(ckt_->lastNode->number, 1);
  EXPECT_EQ(ckt_->lastNode->next, nullptr);

  // A second set-up gets the same records back under the same names.
  CircuitNode* again = nullptr;
  ASSERT_EQ(CKTaddVoltageEq(ckt_, &again, "q1", "collector"), OK);
  EXPECT_EQ(again, inner);
  EXPECT_EQ(again->number, 2);
  EXPECT_FALSE(again->flags & NODEFLAG_REMOVED);
  CircuitNode* branchAgain = nullptr;
  ASSERT_EQ(CKTaddCurrentEq(ckt_, &branchAgain, "v1", "branch"), OK);
  EXPECT_EQ(branchAgain, branch);
  EXPECT_EQ(branchAgain->number, 3);
}

TEST_F(CircuitTest, NameHeldByALiveNodeGivesAnOwnedRecordFreedOnUnlink) {
  CircuitNode* first = nullptr;
  ASSERT_EQ(CKTaddVoltageEq(ckt_, &first, "x", "int"), OK);
  CircuitNode* second = nullptr;
  ASSERT_EQ(CKTaddVoltageEq(ckt_, &second, "x", "int"), OK);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->owned, 1);
  EXPECT_EQ(second->name, first->name);
  EXPECT_EQ(second->number, 2);
  // Unlinking frees the owned record (the sanitizer build would report a leak
  // or a double free otherwise).
  EXPECT_EQ(CKTunlinkNode(ckt_, 2), OK);
  EXPECT_EQ(ckt_->lastNode, first);
}

TEST_F(CircuitTest, NewUidFailureLeavesTheListAlone) {
  addNode("a");
  names_.failWith = ERR_BAD_PARAM;
  CircuitNode* n = nullptr;
  EXPECT_EQ(CKTaddVoltageEq(ckt_, &n, "d1", "internal"), ERR_BAD_PARAM);
  EXPECT_EQ(ckt_->nextEquation, 2);
  EXPECT_EQ(n, nullptr);
}

TEST_F(CircuitTest, NoFrontEndMeansNoInternalNodes) {
  gFrontEnd = nullptr;
  CircuitNode* n = nullptr;
  EXPECT_EQ(CKTaddVoltageEq(ckt_, &n, "d1", "internal"), ERR_UNSUPPORTED);
  EXPECT_EQ(ckt_->firstNode, nullptr);
}

TEST_F(CircuitTest, UnlinkTakesTheLastNodeCarryingTheNumber) {
  CircuitNode* a = addNode("a");
  CircuitNode* b = addNode("b");
  b->number = 1;  // two records with one number
  EXPECT_EQ(CKTunlinkNode(ckt_, 1), OK);
  EXPECT_EQ(ckt_->lastNode, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_TRUE(b->flags & NODEFLAG_REMOVED);
  EXPECT_FALSE(a->flags & NODEFLAG_REMOVED);
  // A number nobody carries changes nothing.
  EXPECT_EQ(CKTunlinkNode(ckt_, 42), OK);
  EXPECT_EQ(ckt_->nextEquation, 2);
  EXPECT_EQ(CKTdeleteNode(ckt_, nullptr), ERR_BAD_PARAM);
}

TEST_F(CircuitTest, UnsetupInOrderOfCreationUsesTheIndexAfterAFewRemovals) {
  std::vector<CircuitNode*> netlist;
  for (int k = 0; k < 100; ++k) netlist.push_back(addNode("n"));
  std::vector<int> internal;
  for (int k = 0; k < 100; ++k) {
    CircuitNode* n = nullptr;
    ASSERT_EQ(CKTaddCurrentEq(ckt_, &n, ("e" + std::to_string(k)).c_str(), "branch"), OK);
    internal.push_back(n->number);
  }
  EXPECT_EQ(ckt_->nodeLinks, nullptr);  // made by look-ups only
  for (std::size_t k = 0; k < internal.size(); ++k) {
    EXPECT_EQ(CKTunlinkNode(ckt_, internal[k]), OK);
    // The first four removals walk the list; the fifth makes the index, which then serves.
    EXPECT_EQ(ckt_->nodeLinks != nullptr, k >= 4) << k;
  }
  EXPECT_EQ(ckt_->lastNode, netlist.back());
  EXPECT_EQ(ckt_->nextEquation, 101);
  int count = 0;
  for (CircuitNode* n = ckt_->firstNode; n != nullptr; n = n->next) EXPECT_EQ(n->number, count++);
  EXPECT_EQ(count, 101);
  EXPECT_EQ(CKTnodeByNumber(ckt_, 100), netlist.back());
  EXPECT_EQ(CKTnodeByNumber(ckt_, 101), nullptr);
}

// The node list against a plain model of it under seeded random sequences of
// what the readers and the set-up do (netlist nodes, internal nodes whose
// names come back after an unset-up, names held by a live node), of unlinking
// (in the order the unset-up pass removes internal nodes, or any number,
// which lets later nodes carry a number twice) and of look-ups by number. The
// list, its last node, the equation count and every look-up must agree with
// the model after each step.
TEST_F(CircuitTest, NodeListFollowsAModelUnderRandomLinkingAndUnlinking) {
#ifdef NDEBUG
  const int seeds = 200;
#else
  const int seeds = 20;
#endif
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    // A fresh circuit and symbol table for each sequence.
    EXPECT_EQ(CKTdelete(ckt_), OK);
    for (CircuitNode* n : plain_) checked_free(n);
    plain_.clear();
    for (auto& [name, node] : names_.nodes) checked_free(node);
    names_.nodes.clear();
    ASSERT_EQ(CKTinit(&ckt_), OK);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::vector<CircuitNode*> model;  // the list in order, ground first
    std::vector<CircuitNode*> engineMade;  // internal nodes in order of creation, while linked
    int next = 1;
    static const char* const kPlain[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    auto check = [&](const char* step) {
      SCOPED_TRACE(step);
      std::vector<CircuitNode*> walked;
      for (CircuitNode* n = ckt_->firstNode; n != nullptr && walked.size() <= model.size(); n = n->next)
        walked.push_back(n);
      ASSERT_EQ(walked, model);
      ASSERT_EQ(ckt_->lastNode, model.empty() ? nullptr : model.back());
      ASSERT_EQ(ckt_->nextEquation, next);
    };
    auto lastCarrying = [&](int number) {
      for (auto it = model.rbegin(); it != model.rend(); ++it)
        if ((*it)->number == number) return std::prev(it.base());
      return model.end();
    };
    for (int step = 0; step < 300; ++step) {
      const int what = static_cast<int>(rng() % 10);
      if (what < 3) {
        CircuitNode* n = addNode(kPlain[rng() % 8]);
        if (model.empty()) model.push_back(ckt_->firstNode);  // the ground made with it
        model.push_back(n);
        ++next;
        ASSERT_EQ(n->number, next - 1);
        check("netlist node");
      } else if (what < 6) {
        // Six device names: a name comes back after its node was removed,
        // or is asked for again while its first node is linked.
        const std::string device = "x" + std::to_string(rng() % 6);
        CircuitNode* n = nullptr;
        ASSERT_EQ(CKTaddVoltageEq(ckt_, &n, device.c_str(), "int"), OK);
        if (model.empty()) model.insert(model.begin(), ckt_->firstNode);
        model.push_back(n);
        engineMade.push_back(n);
        ++next;
        check("internal node");
      } else if (what < 8 && !engineMade.empty()) {
        // The unset-up pass: the oldest internal node still linked.
        CircuitNode* n = engineMade.front();
        engineMade.erase(engineMade.begin());
        const int number = n->number;
        auto at = lastCarrying(number);
        ASSERT_NE(at, model.end());
        std::vector<CircuitNode*>::iterator mine = std::find(model.begin(), model.end(), n);
        if (at != mine) continue;  // a later node carries its number: removing the number takes that one
        model.erase(at);
        --next;
        EXPECT_EQ(CKTunlinkNode(ckt_, number), OK);
        check("unset-up");
      } else if (what < 9) {
        const int number = 1 + static_cast<int>(rng() % static_cast<unsigned>(next + 1));
        auto at = lastCarrying(number);
        if (at != model.end()) {
          engineMade.erase(std::remove(engineMade.begin(), engineMade.end(), *at), engineMade.end());
          model.erase(at);
          --next;
        }
        EXPECT_EQ(CKTunlinkNode(ckt_, number), OK);
        check("any number");
      } else {
        for (int number = -1; number <= next + 1; ++number) {
          CircuitNode* first = nullptr;
          for (CircuitNode* n : model)
            if (n->number == number) {
              first = n;
              break;
            }
          ASSERT_EQ(CKTnodeByNumber(ckt_, number), first) << number;
        }
        check("look-ups");
      }
    }
  }
}

TEST_F(CircuitTest, NodeParametersSetFlagsAndAnswer) {
  CircuitNode* a = addNode("a");
  ParamValue v;
  v.rValue = 2.5;
  EXPECT_EQ(CKTsetNodeParam(ckt_, a, NODEPARAM_NODESET, &v), OK);
  EXPECT_EQ(a->nodeset, 2.5);
  EXPECT_EQ(a->flags, NODEFLAG_NODESET);
  v.rValue = -1.0;
  EXPECT_EQ(CKTsetNodeParam(ckt_, a, NODEPARAM_IC, &v), OK);
  EXPECT_EQ(a->ic, -1.0);
  EXPECT_EQ(a->flags, NODEFLAG_NODESET | NODEFLAG_IC);
  v.iValue = NODE_CURRENT;
  EXPECT_EQ(CKTsetNodeParam(ckt_, a, NODEPARAM_TYPE, &v), OK);
  EXPECT_EQ(a->kind, NODE_CURRENT);

  ParamValue out;
  EXPECT_EQ(CKTaskNode(ckt_, a, NODEPARAM_NODESET, &out), OK);
  EXPECT_EQ(out.rValue, 2.5);
  EXPECT_EQ(CKTaskNode(ckt_, a, NODEPARAM_IC, &out), OK);
  EXPECT_EQ(out.rValue, -1.0);
  EXPECT_EQ(CKTaskNode(ckt_, a, NODEPARAM_TYPE, &out), OK);
  EXPECT_EQ(out.iValue, NODE_CURRENT);

  EXPECT_EQ(CKTsetNodeParam(ckt_, a, 4, &v), ERR_BAD_PARAM);
  EXPECT_EQ(CKTaskNode(ckt_, a, 0, &out), ERR_BAD_PARAM);
  EXPECT_EQ(CKTsetNodeParam(ckt_, nullptr, 1, &v), ERR_BAD_PARAM);
  EXPECT_EQ(CKTaskNode(ckt_, nullptr, 1, &out), ERR_BAD_PARAM);
}

struct BreakpointCase {
  const char* what;
  std::vector<double> before;
  double add;
  std::vector<double> after;
};

TEST_F(CircuitTest, BreakpointsHonourTheMinimumDistance) {
  const BreakpointCase cases[] = {
      {"inserted between", {0, 1e-3}, 5e-4, {0, 5e-4, 1e-3}},
      {"just below an entry moves it earlier", {0, 1e-3}, 1e-3 - 5e-10, {0, 1e-3 - 5e-10}},
      {"just above an entry is ignored", {0, 5e-4, 1e-3}, 5e-4 + 5e-10, {0, 5e-4, 1e-3}},
      {"equal to an entry is ignored", {0, 1e-3}, 1e-3, {0, 1e-3}},
      {"appended after the last", {0, 1e-3}, 2e-3, {0, 1e-3, 2e-3}},
      {"just after the last is ignored", {0, 1e-3}, 1e-3 + 5e-10, {0, 1e-3}},
      {"first into an empty list", {}, 1e-3, {1e-3}},
      {"before the first", {1e-3, 2e-3}, 0, {0, 1e-3, 2e-3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ckt_->minBreak = 1e-9;
    setBreakpoints(c.before);
    EXPECT_EQ(CKTaddBreakpoint(ckt_, c.add), OK);
    EXPECT_EQ(breakpoints(), c.after);
  }
}

TEST_F(CircuitTest, BreakpointInThePastIsAPanic) {
  setBreakpoints({0, 1e-3});
  ckt_->time = 4e-4;
  EXPECT_EQ(CKTaddBreakpoint(ckt_, 4e-4), OK);  // the present time is not past
  EXPECT_EQ(breakpoints(), (std::vector<double>{0, 4e-4, 1e-3}));
  EXPECT_TRUE(names_.messages.empty());
  EXPECT_EQ(CKTaddBreakpoint(ckt_, 3e-4), 1);
  EXPECT_EQ(breakpoints(), (std::vector<double>{0, 4e-4, 1e-3}));
  ASSERT_EQ(names_.messages.size(), 1u);
  EXPECT_EQ(names_.messages[0].first, MSG_PANIC);
  EXPECT_EQ(names_.messages[0].second, "breakpoint in the past - HELP!");
}

TEST_F(CircuitTest, BreakpointGrowthFailureKeepsTheList) {
  setBreakpoints({0, 1e-3});
  set_allocation_failure_countdown(0);
  EXPECT_EQ(CKTaddBreakpoint(ckt_, 5e-4), ERR_NO_MEMORY);
  set_allocation_failure_countdown(-1);
  EXPECT_EQ(breakpoints(), (std::vector<double>{0, 1e-3}));
}

TEST_F(CircuitTest, DroppingKeepsTheFinalTimeLast) {
  ckt_->finalTime = 1e-2;
  setBreakpoints({0, 1e-3, 1e-2});
  EXPECT_EQ(CKTdropBreakpoint(ckt_), OK);
  EXPECT_EQ(breakpoints(), (std::vector<double>{1e-3, 1e-2}));
  EXPECT_EQ(CKTdropBreakpoint(ckt_), OK);
  EXPECT_EQ(breakpoints(), (std::vector<double>{1e-2, 1e-2}));
  EXPECT_EQ(CKTdropBreakpoint(ckt_), OK);
  EXPECT_EQ(breakpoints(), (std::vector<double>{1e-2, 1e-2}));
  // Shorter lists are made whole instead of being written past their end.
  setBreakpoints({5e-3});
  EXPECT_EQ(CKTdropBreakpoint(ckt_), OK);
  EXPECT_EQ(breakpoints(), (std::vector<double>{1e-2, 1e-2}));
}

}  // namespace
