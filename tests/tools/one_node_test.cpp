// Every device type with all its terminals (and its controlling nodes or
// source) on one node, ground or not, through the operating point, a short
// transient, an AC sweep and a DC sweep: each run ends with a result or an
// error message, and (under the sanitizers) nothing is read or written out
// of range. A voltage-defined branch on one node (V(n) - V(n) = value, its
// current in no node's equation) leaves the matrix singular at that branch,
// which the error names.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "devices/devlist.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// Cards of one device type with every terminal on node N (replaced by the
// node of the run); whether its equations are singular there whatever the
// values (a voltage-defined branch between a node and itself); and the name
// the singular-matrix message gives then.
struct Case {
  const char* cards;
  const char* singularAt;  // null: the run ends with a result; "a|b": either name
};

bool namesOneOf(const std::string& log, const std::string& names) {
  for (std::size_t from = 0;;) {
    const std::size_t bar = names.find('|', from);
    if (log.find(names.substr(from, bar - from)) != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

const Case kCases[] = {
    {"a1 N N v = 1 + v(N)\n", "a1#branch"},
    {"a1 N N i = 1m * v(N)\n", nullptr},
    {"q1 N N N N qm\n.model qm npn bf=100 cjc=1p tf=1n\n", nullptr},
    {"q1 N N N qm\n.model qm pnp\n", nullptr},
    {"c1 N N 1p\n", nullptr},
    {"vc N N 0\nf1 N N vc 2\n", "vc#branch"},
    {"vc 2 0 1\nrc 2 0 1k\nf1 N N vc 2\n", nullptr},
    {"vc N N 0\nh1 N N vc 2\n", "vc#branch"},
    {"vc 2 0 1\nrc 2 0 1k\nh1 N N vc 2\n", "h1#branch"},
    {"vc N N 0\nw1 N N vc wm\n.model wm csw it=1m ron=1 roff=1k\n", "vc#branch"},
    {"vc 2 0 1\nrc 2 0 1k\nw1 N N vc wm\n.model wm iswitch it=1m ron=1 roff=1k\n", nullptr},
    {"d1 N N dm\n.model dm d cjo=1p tt=1n rs=1\n", nullptr},
    {"l1 N N 1u\n", "l1#branch"},
    {"l1 N N 1u\nl2 N N 2u\nk1 l1 l2 0.5\n", "l1#branch|l2#branch"},
    {"i1 N N 1m\n", nullptr},
    {"j1 N N N jm\n.model jm njf rs=1 rd=1 cgs=1p\n", nullptr},
    {"b1 N N N zm\n.model zm nmf rs=1 rd=1 cgs=1p\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=1 rd=1 rs=1 cbd=1p\n", nullptr},
    {"m1 N N N N mm\n.model mm pmos level=2\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=3 rd=1 rs=1\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=4 tox=0.02\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=5 tox=0.02\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=6\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=8 rsh=10\nm2 N N N N mm ad=1p as=1p nrd=1 nrs=1\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=49 rsh=10\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=14 rgatemod=1 rbodymod=1 rdsmod=1\n", nullptr},
    {"m1 N N N N mm\n.model mm pmos level=54\n", nullptr},
    {"m1 N N N N mm\n.model mm nmos level=55\n", nullptr},
    {"r1 N N 1k\n", nullptr},
    {"s1 N N N N sm\n.model sm sw vt=0.5 ron=1 roff=1k\n", nullptr},
    {"s1 N N N N sm\n.model sm vswitch von=1 voff=0\n", nullptr},
    {"t1 N N N N z0=50 td=1n\n", nullptr},
    {"t1 N N N N lm\n.model lm ltra r=1 l=1u c=1n len=1\n", nullptr},
    {"t1 N N N N lm\n.model lm ltra r=1 c=1n len=1\n", nullptr},
    // Of length 0 the line joins its ports: the current from one port to
    // the other, both on the node, is free.
    {"t1 N N N N lm\n.model lm ltra r=1 g=1m len=0\n", "t1#i1|t1#i2"},
    {"t1 N N N N lm\n.model lm ltra r=1 c=1n len=0\n", "t1#i1|t1#i2"},
    {"g1 N N N N 1m\n", nullptr},
    {"e1 N N N N 2\n", "e1#branch"},
    {"v1 N N 1\n", "v1#branch"},
    {"v1 N N dc 0 ac 1\n", "v1#branch"},
    {"i1 N N dc 0 ac 1\n", nullptr},
    {"u1 N N N N N N N N um\n.model um dff\n", nullptr},
    {"u1 N N N N N N N N um\n.model um logic\n", nullptr},
};

// Every N (a word of its own) of the cards becomes the node.
std::string replaceNode(const std::string& cards, const std::string& node) {
  return std::regex_replace(cards, std::regex("\\bN\\b"), node);
}

// The node N is ground or node 1 (tied to a 1 V source through 1 kohm); a voltage
// source and load elsewhere follow the cards, so that the cards' equations
// come before another source's, as in the netlist that once overran the
// vectors.
std::string deck(const Case& c, const std::string& node, const char* analysis) {
  std::string text = "one node\n" + replaceNode(c.cards, node);
  if (node != "0") text += "vn 1x 0 1\nrn 1x " + node + " 1k\n";
  text += "vo out 0 1\nro out 0 1k\n";
  return text + analysis + "\n.end\n";
}

TEST(OneNode, EveryDeviceTypeEndsWithAResultOrANamedError) {
  const char* const kAnalyses[] = {".op", ".tran 0.2n 2n", ".ac dec 2 1k 10k", ".dc vo 0 1 0.5"};
  std::set<int> types;
  for (const Case& c : kCases) {
    for (const std::string node : {"0", "1"}) {
      for (const char* analysis : kAnalyses) {
        const std::string text = deck(c, node, analysis);
        SCOPED_TRACE(text);
        Deck d(text);
        ASSERT_NE(d.circuit, nullptr) << d.log;
        for (int i = 0; i < DEVcount; ++i)
          if (d.circuit->engine_circuit->models[i] != nullptr) types.insert(i);
        const int rc = d.run();
        if (c.singularAt != nullptr) {
          EXPECT_NE(d.log.find("singular matrix"), std::string::npos) << d.log;
          EXPECT_TRUE(namesOneOf(d.log, c.singularAt)) << d.log;
          continue;
        }
        EXPECT_EQ(rc, 0) << d.log;
        EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
        // The rest of the circuit is solved as if the cards were absent.
        const char* plot = analysis[1] == 'o' ? "OP" : analysis[1] == 't' ? "TRAN" : analysis[1] == 'a' ? "AC" : "DC";
        const DataPlot* p = d.plot(plot);
        ASSERT_NE(p, nullptr) << d.log;
        if (analysis[1] == 'o' || analysis[1] == 't') {
          EXPECT_NEAR(Deck::real(p, "out"), 1.0, 1e-9);
        }
      }
    }
  }
  // Every type of the device list was among the cards.
  EXPECT_EQ(static_cast<int>(types.size()), kBuiltinDeviceCount);
}

}  // namespace
