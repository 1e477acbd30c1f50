// The graph requests 'AGph', 'RGph', 'AGpc', 'RGpc' against a recording
// host: which graph gets which expression with which flag, the dialog that
// takes expressions, the device quantity names and the case rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/link/queries/graph_requests.h"
#include "prefs/preferences.h"

namespace {

// Feeds hand-built messages to HandleGraphRequest and compares the list of calls the fake host
// recorded, so which calls are made and in what order are checked together. Each table row gets a
// fresh host, sets its three switches, sends one message and compares the complete list; an empty
// expected list means that the request had no recorded effect. Name folding depends on the global
// gCaseSensitive, so both tests set it before sending anything.
constexpr int32_t kGraph = 4242;  // the analysis's one graph
constexpr int32_t kNewGraph = 77;

// Records offers, changes, shows and creations as text. The plain questions (IsDialogUp,
// ChooseAnalysis, HasGraph) leave no entry, so a handler may ask them in any number or order
// without failing a row.
class FakeGraphs : public LinkGraphHost {
 public:
  // A refused offer returns -1 before anything is recorded, so rows without a taking dialog list
  // only graph calls. A null expression is accepted with 0 but leaves no entry.
  int32_t OfferExpression(const char* e, bool append) override {
    if (!dialogTakes) return -1;
    if (e) calls.push_back(std::string("offer ") + (append ? "+" : "=") + e);
    return 0;
  }
  bool IsDialogUp() override { return dialogUp; }
  bool ChooseAnalysis(int32_t id, int32_t) override { return id == 900; }
  // Graph 77 exists only after NewGraph has succeeded, so a handler that checks the id before
  // adding the remaining expressions finds it.
  bool HasGraph(int32_t id) override { return id == kGraph || (made && id == kNewGraph); }
  void ModifyGraph(int32_t id, const std::string& e, bool append) override {
    calls.push_back("modify " + std::to_string(id) + (append ? " +" : " =") + e);
  }
  void ShowGraph(int32_t id) override { calls.push_back("show " + std::to_string(id)); }
  // The attempt is recorded even when it fails, which is why the failing row expects "new a" and
  // then no "modify" for "b". Failure is reported as graph id 0.
  int32_t NewGraph(const std::string& e) override {
    calls.push_back("new " + e);
    made = newFails ? false : true;
    return newFails ? 0 : kNewGraph;
  }

  bool dialogTakes = false, dialogUp = false, newFails = false, made = false;
  std::vector<std::string> calls;
};

// Packs the first character of id into the highest byte. The uint8_t casts stop a negative char
// from spreading its sign over the other bytes. The id needs at least four characters, and the
// caller owns the returned message.
TCPMessage* Request(const char* id, int32_t analysis, int32_t graph, const std::vector<std::string>& strings) {
  const uint32_t code = (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                        (uint32_t(uint8_t(id[2])) << 8) | uint8_t(id[3]);
  auto* m = new TCPMessage(code);
  m->fWord4 = analysis;
  m->fWord5 = graph;
  for (const std::string& s : strings) m->AddString(s);
  return m;
}

struct Case {
  const char* name;
  const char* id;
  int32_t analysis, graph;
  std::vector<std::string> strings;
  // The rows fill these by position, so three bare booleans in a row mean taking dialog, dialog
  // up, failing new graph, in that order.
  bool dialogTakes, dialogUp, newFails;
  std::vector<std::string> calls;
};

TEST(GraphRequests, GoToTheRightGraphWithTheRightFlag) {
  const Case cases[] = {
      {"replace, no such graph: a new graph, the rest added", "RGph", 900, 0, {"V(In)", "out", "v(a)-v(b)"}, false,
       false, false, {"new v(in)", "modify 77 +out", "modify 77 +v(a)-v(b)"}},
      {"a graph id that is not the analysis's: a new graph", "AGph", 900, 13, {"x"}, false, false, false, {"new x"}},
      {"add to the graph of word 5", "AGph", 900, kGraph, {"a", "b"}, false, false, false,
       {"modify 4242 +a", "modify 4242 +b"}},
      {"replace in the graph of word 5: first replaces, rest added", "RGph", 900, kGraph, {"a", "b"}, false, false,
       false, {"modify 4242 =a", "modify 4242 +b"}},
      {"no strings: the graph is shown", "AGph", 900, kGraph, {}, false, false, false, {"show 4242"}},
      {"no strings, no graph: nothing", "RGph", 900, 0, {}, false, false, false, {}},
      {"a failed new graph gets nothing more", "RGph", 900, 0, {"a", "b"}, false, false, true, {"new a"}},
      {"a dialog that takes expressions gets them all", "RGph", 900, kGraph, {"A", "b"}, true, true, false,
       {"offer =a", "offer +b"}},
      {"another dialog up: nothing", "AGph", 900, kGraph, {"a"}, false, true, false, {}},
      {"unknown analysis: nothing", "AGph", 901, kGraph, {"a"}, false, false, false, {}},
      {"device current by I", "AGpc", 900, 0, {"Q1", "I"}, false, false, false, {"new q1#branch"}},
      {"device current by #branch", "RGpc", 900, kGraph, {"Q1", "#BRANCH"}, false, false, false,
       {"modify 4242 =q1#branch"}},
      {"device terminal", "AGpc", 900, kGraph, {"Q1", "c"}, false, false, false, {"modify 4242 +@q1[c]"}},
      {"device quantity to a dialog", "AGpc", 900, 0, {"M2", "Gm"}, true, true, false, {"offer +@m2[gm]"}},
      {"device request with three strings: ignored", "AGpc", 900, 0, {"Q1", "c", "b"}, false, false, false, {}},
      {"device request with one string: ignored", "RGpc", 900, 0, {"Q1"}, false, false, false, {}},
  };
  // The rows expect lower-cased names, for example "V(In)" arriving as "v(in)".
  gCaseSensitive = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGraphs host;
    host.dialogTakes = c.dialogTakes;
    host.dialogUp = c.dialogUp;
    host.newFails = c.newFails;
    std::unique_ptr<TCPMessage> m(Request(c.id, c.analysis, c.graph, c.strings));
    HandleGraphRequest(*m, host);
    EXPECT_EQ(host.calls, c.calls);
  }
}

// The device name keeps its case, but the terminal "C" still becomes "c", and a lower-case "i"
// selects the #branch form just as "I" does in the table.
TEST(GraphRequests, CaseSensitiveKeepsNamesButNotTerminals) {
  gCaseSensitive = 1;
  EXPECT_EQ(DeviceTraceExpression("Q1", "C", true), "@Q1[c]");
  EXPECT_EQ(DeviceTraceExpression("Q1", "i", true), "Q1#branch");
  FakeGraphs host;
  std::unique_ptr<TCPMessage> m(Request("RGph", 900, 0, {"V(Out)"}));
  HandleGraphRequest(*m, host);
  EXPECT_EQ(host.calls, std::vector<std::string>{"new V(Out)"});
  // The setting is global to the process, so it goes back to 0 for tests that run later.
  gCaseSensitive = 0;
}

}  // namespace
