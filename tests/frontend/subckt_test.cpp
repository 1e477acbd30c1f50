// Subcircuit expansion and parameters: expanded card texts, suffixes, node
// mapping, parameter defaults, expression fields and the refusals.
#include "frontend/subckt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "kernel/memory.h"

namespace {

// One entry per card in each vector, so the same index means the same card in all three. A card
// without a message has an empty string.
struct Expanded {
  std::vector<std::string> texts;
  std::vector<std::string> messages;
  std::vector<unsigned> flags;
};

class Subckt : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    // Remembers where the list of constants stands before the test. Parameters defined during an
    // expansion have to be released again, and TearDown compares against this mark.
    mark = constants_mark();
  }
  void TearDown() override {
    // Nothing defined during an expansion may outlive it.
    EXPECT_EQ(constants_mark(), mark);
    reset_preferences_to_defaults();
  }

  // Reads the netlist (a title line is added) and expands the cards after the title.
  Expanded Expand(const std::string& body, WordList* globals = nullptr) {
    // The first line of a deck is its title and is not expanded, so without this line the first
    // card of the body would be taken for it.
    std::string text = "title\n" + body;
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    int err = 0;
    DeckLine* deck = read_deck(f, nullptr, err, nullptr, nullptr);
    std::fclose(f);
    close_all_include_files();
    EXPECT_NE(deck, nullptr);
    Expanded out;
    if (!deck) return out;
    ModelNameList models;
    // The result is assigned back because the first card can change: definitions and evaluated
    // .param cards disappear, and instances give way to their bodies.
    deck->next = expand_subcircuits(deck->next, nullptr, nullptr, models, globals);
    EXPECT_TRUE(models.empty());
    for (DeckLine* c = deck->next; c; c = c->next) {
      // Texts, messages and flags are copied out, since free_deck below releases the cards they
      // come from.
      out.texts.emplace_back(c->text);
      out.messages.emplace_back(c->message ? c->message : "");
      out.flags.push_back(c->flags);
    }
    free_deck(deck);
    return out;
  }

  DataVector* mark = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(Subckt, BodyCardsTakeSuffixAndActualNodes) {
  // The formals in and out become the actual nodes a and b, while the inner node mid takes the
  // suffix. The suffix is the instance name without its x, so x1 gives _1.
  Expanded e = Expand(".subckt amp in out\nr1 in mid 1k\nc1 mid out 1p\n.ends\nx1 a b amp\n");
  EXPECT_EQ(e.texts, (Texts{"r1_1 a mid_1 1k ", "c1_1 mid_1 b 1p "}));
  EXPECT_EQ(e.messages, (Texts{"", ""}));
}

TEST_F(Subckt, GroundGlobalAndDollarNamesStay) {
  WordList* globals = words_add(nullptr, deck_copy_text("vcc"));
  Expanded e = Expand(".subckt s in\nr1 in 0 1\nr2 in gnd 1\nr3 in $g_x 1\nr4 in vcc 1\nr5 in vdd 1\n.ends\nx7 n s\n",
                      globals);
  words_free(globals);
  // Node 0, gnd, names starting with a dollar sign and the listed vcc are global and keep their
  // names. vdd is not in the list, so it counts as an inner node and becomes vdd_7.
  EXPECT_EQ(e.texts, (Texts{"r1_7 n 0 1 ", "r2_7 n gnd 1 ", "r3_7 n $g_x 1 ", "r4_7 n vcc 1 ", "r5_7 n vdd_7 1 "}));
}

TEST_F(Subckt, NestedInstancesAccumulateSuffixesInnermostFirst) {
  Expanded e = Expand(
      ".subckt leaf a b\nr1 a b 1k\n.ends\n"
      ".subckt mid p q\nx2 p q leaf\nr9 p q 2k\n.ends\n"
      "x1 n1 n2 mid\n");
  // Inside x1 the instance x2 is renamed x2_1, and its own suffix is therefore 2_1, which gives
  // r1_2_1. The nodes pass through both levels to n1 and n2.
  EXPECT_EQ(e.texts, (Texts{"r1_2_1 n1 n2 1k ", "r9_1 n1 n2 2k "}));
}

TEST_F(Subckt, DefinitionsInsideDefinitionsAreLocal) {
  Expanded e = Expand(
      ".subckt outer a\n.subckt inner p\nr1 p 0 5\n.ends\nxi a inner\n.ends\n"
      "xo n outer\nxq n inner\n");
  ASSERT_EQ(e.texts.size(), 2u);
  EXPECT_EQ(e.texts[0], "r1_i_o n 0 5 ");
  // "inner" is not visible at the top level.
  EXPECT_EQ(e.texts[1], "*q n inner");
  EXPECT_EQ(e.messages[1], "Error: Unknown subcircuit in instance: \"xq\" of subcircuit type: \"inner\".\n");
  EXPECT_TRUE(e.flags[1] & DECK_ERROR);
}

TEST_F(Subckt, LocalModelsTakeTheSuffixTopLevelModelsDoNot) {
  Expanded e = Expand(
      ".model topm d\n"
      ".subckt amp in out\n.model dm d is=1e-14\nd1 in out dm\nd2 in out topm\n.ends\n"
      "x1 a b amp\n");
  EXPECT_EQ(e.texts, (Texts{".model topm d", ".model dm_1 d is=1e-14", "d1_1 a b dm_1 ", "d2_1 a b topm "}));
  // The flag goes on the device card whose model was found inside the subcircuit; d2 uses a
  // top-level model and does not get it.
  EXPECT_EQ(e.flags[2] & DECK_LOCAL_MODEL, DECK_LOCAL_MODEL);
  EXPECT_EQ(e.flags[3] & DECK_LOCAL_MODEL, 0u);
}

TEST_F(Subckt, BipolarAndMosNodeCounts) {
  // These names are known as models, and local adds lm. A known name ends the node list; for other
  // names the count depends on what follows them.
  ModelNameList top{"qn", "nch"};
  std::vector<std::string> local{"lm"};
  struct Case {
    char letter;
    const char* rest;
    int nodes;
  };
  const Case cases[] = {
      {'q', " c b e qn", 3},         {'q', " c b e s qn", 4},        {'q', " c b e lm 2", 3},
      {'q', " c b e other 2", 3},    {'q', " c b e other off", 3},   {'q', " c b e other sub", 4},
      {'q', " c b e other ic=1", 3}, {'m', " d g s b nch", 4},       {'m', " d g s b x nch", 5},
      {'m', " d g s b x y nch", 6},  {'m', " d g s b m1 l=1u", 4},   {'m', " d g s b m1 sub", 5},
      {'m', " d g s b m1 sub l=1", 5}, {'m', " d g s b m1 sub t", 6}, {'r', " a b 1k", 2},
      {'u', " 1 2 3 4 5 6 7 8 m", 8}, {'x', " a b", 0},               {'e', " a b c d 2", 4},
  };
  // With an unknown name, the next word decides. In "c b e other 2" the number makes other the
  // model, so 3 nodes; in "c b e other sub" the further name makes other a node, so 4. The MOS
  // letters go the same way from 4 nodes up.
  for (const Case& c : cases)
    EXPECT_EQ(count_device_nodes(c.letter, c.rest, top, local), c.nodes) << c.letter << c.rest;
}

TEST_F(Subckt, ControllingDevicesAndBehaviouralSourcesAreSuffixed) {
  // vs is named by f1 as its controlling source and by a1 inside i(), so both references need the
  // suffix of the renamed card. Within v() the nodes are mapped one by one, and the function name
  // sin stays as it is.
  Expanded e = Expand(
      ".subckt s in out\nvs in m 0\nf1 out 0 vs 2\na1 out 0 v=v(in,m)*i(vs)+sin(v(out))\n.ends\nx1 p q s\n");
  EXPECT_EQ(e.texts,
            (Texts{"vs_1 p m_1 0", "f1_1 q 0 vs_1 2", "a1_1 q 0 v=v(p,m_1)*i(vs_1)+sin(v(q))"}));
}

TEST_F(Subckt, TooFewNodesIsAnError) {
  Expanded e = Expand(".subckt s in\nr1 in\n.ends\nx1 p s\n");
  ASSERT_EQ(e.texts.size(), 1u);
  EXPECT_EQ(e.messages[0], "Error: too few nodes.\n");
  EXPECT_TRUE(e.flags[0] & DECK_ERROR);
}

TEST_F(Subckt, InstanceParametersReplaceDefaults) {
  Expanded e = Expand(
      ".subckt amp in out params: gain=2 twice={2*gain}\nr1 in out {gain*1000}\nr2 in out {twice}\n.ends\n"
      "x1 a b amp params: gain=5\nx2 a b amp\n");
  // Defaults are evaluated after the instance's values are set: gain=5 gives 5*1000 and twice =
  // 2*5 = 10. The second instance sees the defaults again, 2000 and 4, so the values of x1 must
  // not stay behind.
  EXPECT_EQ(e.texts, (Texts{"r1_1 a b 5.000000000e+03  ", "r2_1 a b 1.000000000e+01  ",
                            "r1_2 a b 2.000000000e+03  ", "r2_2 a b 4.000000000e+00  "}));
}

TEST_F(Subckt, DefaultMatchesOnlyTheParameterOfExactlyItsName) {
  // "g" is a prefix of "gain": the instance's gain must not become g.
  Expanded e = Expand(
      ".subckt amp in out params: g=2 gain=3\nr1 in out {g}\nr2 in out {gain}\n.ends\n"
      "x1 a b amp params: gain=7\n");
  EXPECT_EQ(e.texts, (Texts{"r1_1 a b 2.000000000e+00  ", "r2_1 a b 7.000000000e+00  "}));
}

TEST_F(Subckt, UnknownInstanceParameterIsRefused) {
  Expanded e = Expand(".subckt amp in out params: gain=2\nr1 in out 1\n.ends\nx1 a b amp params: g2=5\n");
  ASSERT_EQ(e.texts.size(), 1u);
  // One unknown name refuses the whole instance: no body card appears, and gain does not simply
  // fall back to its default.
  EXPECT_EQ(e.texts[0], "*1 a b amp params: g2=5");
  EXPECT_EQ(e.messages[0], "Error: Parameter: g2,  in instance: \"x1\" is not in subcircuit defintion: \"amp\".\n");
}

TEST_F(Subckt, ParametersWithoutSubParamKeyword) {
  // With this setting the parameters follow the nodes directly, without a params: word between
  // them. TearDown restores the preferences for the next test.
  ASSERT_TRUE(set_string_pref("SubParam", ""));
  Expanded e = Expand(".subckt amp in out gain = 2\nr1 in out {gain}\n.ends\nx1 a b amp gain=4\nx2 a b amp\n");
  EXPECT_EQ(e.texts, (Texts{"r1_1 a b 4.000000000e+00  ", "r1_2 a b 2.000000000e+00  "}));
}

TEST_F(Subckt, ParamCardsComeFirstAndDefinitionsMayFollowUse) {
  Expanded e = Expand("x1 a b amp\n.param k=3 k2={k*2}\n.subckt amp in out\nr1 in out {k2}\n.ends\n");
  // The instance stands before both the .param card and the definition it needs, and still gets k2
  // = 3*2 = 6. Parameters and definitions therefore have to be collected before any instance is
  // expanded.
  EXPECT_EQ(e.texts, (Texts{"r1_1 a b 6.000000000e+00  "}));
}

TEST_F(Subckt, FailedParamCardStaysAsACommentWithAWarning) {
  Expanded e = Expand(".param a=1 b=nothing c=3\nr1 x y {a+c}\n");
  ASSERT_EQ(e.texts.size(), 2u);
  EXPECT_EQ(e.texts[0], "*param a=1 b=nothing c=3");
  EXPECT_EQ(e.messages[0], "Error: Could not evaluate expression: 'b'\n");
  EXPECT_EQ(e.flags[0] & DECK_ERROR, 0u);
  // Only b fails. The assignments before and after it on the same card still count, so a+c is 1+3.
  // The card carries a message but no error flag.
  EXPECT_EQ(e.texts[1], "r1 x y 4.000000000e+00 ");
}

TEST_F(Subckt, InstanceRefusals) {
  struct Case {
    const char* deck;
    const char* text;
    const char* message;
  };
  // Three refusals from three steps: no name on the card at all, a known name with too few nodes,
  // and a name that is not defined. Each leaves one commented card with the error flag.
  const Case cases[] = {
      {".subckt amp in out\nr1 in out 1\n.ends\nx1\n", "*1", "Error: missing subcircuit name.\n"},
      {".subckt amp in out\nr1 in out 1\n.ends\nx1 a amp\n", "*1 a amp",
       "Error: Wrong number of nodes for instance: \"x1\" of subcircuit type: \"amp\".\n"},
      {"x3 a b nothere\n", "*3 a b nothere",
       "Error: Unknown subcircuit in instance: \"x3\" of subcircuit type: \"nothere\".\n"},
  };
  for (const Case& c : cases) {
    Expanded e = Expand(c.deck);
    ASSERT_EQ(e.texts.size(), 1u) << c.deck;
    EXPECT_EQ(e.texts[0], c.text);
    EXPECT_EQ(e.messages[0], c.message);
    EXPECT_TRUE(e.flags[0] & DECK_ERROR);
  }
}

TEST_F(Subckt, TooManyInstanceArguments) {
  std::string card = "x1";
  // Together with the name amp the card goes over the limit given in the message. No subcircuit
  // amp exists here, so the limit must be checked before the name is looked up.
  for (int i = 0; i < 512; ++i) card += " n" + std::to_string(i);
  Expanded e = Expand(card + " amp\n");
  ASSERT_EQ(e.texts.size(), 1u);
  EXPECT_EQ(e.messages[0], "Error: Maximum number of subcircuit arguments is 512.\n");
}

TEST_F(Subckt, TooManyFormals) {
  std::string def = ".subckt big";
  for (int i = 0; i < 512; ++i) def += " n" + std::to_string(i);
  Expanded e = Expand(def + "\nr1 n0 n1 1\n.ends\n");
  ASSERT_EQ(e.texts.size(), 0u);  // the body goes with the definition; the message is on its first card
  // The definition is still found by name although it has too many formals. The instance passes no
  // nodes at all, so it is the node count that is refused.
  Expanded f = Expand(def + "\nr1 n0 n1 1\n.ends\nx1 big\n");
  ASSERT_EQ(f.texts.size(), 1u);
  EXPECT_EQ(f.messages[0], "Error: Wrong number of nodes for instance: \"x1\" of subcircuit type: \"big\".\n");
}

TEST_F(Subckt, SelfInstantiationIsRefusedAsRecursion) {
  Expanded e = Expand(".subckt self a b\nr1 a b 1\nx1 a b self\n.ends\nx9 n1 n2 self\n");
  ASSERT_EQ(e.texts.size(), 2u);
  // The outer instance expands once, so its resistor appears. The inner x1 is refused inside that
  // body and keeps its original text, with the formal nodes a and b.
  EXPECT_EQ(e.texts[0], "r1_9 n1 n2 1 ");
  EXPECT_EQ(e.texts[1], "*1 a b self");
  EXPECT_EQ(e.messages[1],
            "Error: infinite recursion of subcircuits within instance: \"x1\" of subcircuit type: \"self\".\n");
}

TEST_F(Subckt, MutualRecursionIsRefused) {
  Expanded e = Expand(".subckt a p\nxb p b\n.ends\n.subckt b p\nxa p a\n.ends\nx1 n a\n");
  // Neither body contains a device, and the loop only closes at the second step, from b back to a.
  // The check must follow the whole chain of open instances and not just the direct parent.
  ASSERT_EQ(e.texts.size(), 1u);
  EXPECT_NE(e.messages[0].find("infinite recursion"), std::string::npos);
}

TEST_F(Subckt, LongInstanceSuffixesKeepTheirFirst14Characters) {
  // Suffixes of 17 and 16 characters are cut to 14; 15 stay whole.
  Expanded e = Expand(".subckt s a\nr1 a 0 1\n.ends\nxabcdefghijklmnopq n s\nxabcdefghijklmnop n s\n"
                      "xabcdefghijklmno n s\n");
  EXPECT_EQ(e.texts, (Texts{"r1_abcdefghijklmn n 0 1 ", "r1_abcdefghijklmn n 0 1 ", "r1_abcdefghijklmno n 0 1 "}));
}

TEST_F(Subckt, MisplacedAndMissingEnds) {
  Expanded e = Expand("r1 a b 1\n.ends\n");
  // Both faulty decks keep their cards: a stray .ends stays with its message, and a definition
  // without an end is reported on its first card instead of swallowing the rest.
  ASSERT_EQ(e.texts.size(), 2u);
  EXPECT_EQ(e.messages[1], "Error: misplaced \".ends\" line.\n");
  EXPECT_TRUE(e.flags[1] & DECK_ERROR);
  Expanded f = Expand(".subckt s a\nr1 a 0 1\n");
  ASSERT_EQ(f.texts.size(), 2u);
  EXPECT_EQ(f.messages[0], "Error: no \".ends\" line.\n");
}

TEST_F(Subckt, ExpressionFields) {
  Expanded e = Expand("r1 a b {2*3}\nr2 a b 'nosuchname'\nr3 a b {2*3\nr4 a b {on}\n");
  ASSERT_EQ(e.texts.size(), 4u);
  EXPECT_EQ(e.texts[0], "r1 a b 6.000000000e+00 ");
  EXPECT_EQ(e.messages[0], "");
  EXPECT_EQ(e.texts[1], "r2 a b 'nosuchname'");
  EXPECT_EQ(e.messages[1], "Error: Could not evaluate expression: 'nosuchname'\n");
  EXPECT_TRUE(e.flags[1] & DECK_ERROR);
  // The opening brace is already removed when the missing closing one is noticed, so the text
  // shows 2*3 without it.
  EXPECT_EQ(e.texts[2], "r3 a b 2*3");
  EXPECT_EQ(e.messages[2], "Error: mismatched delimeters.\n");
  // "on" is not a constant outside a build.
  EXPECT_EQ(e.texts[3], "r4 a b 'on'");
}

TEST_F(Subckt, TextConstantsAreCopiedIn) {
  // A mark of the test's own, taken before the constant is defined. Releasing back to it after the
  // expansion keeps the comparison in TearDown valid.
  DataVector* m = constants_mark();
  (void)vec_string_constant("off");
  Expanded e = Expand("s1 a b c d sw {off}\n");
  constants_release(m);
  // A constant that holds text is copied in as it is, without number formatting and without the
  // blank that follows a number.
  EXPECT_EQ(e.texts, (Texts{"s1 a b c d sw off"}));
}

TEST_F(Subckt, InstanceWithoutBodyBecomesAComment) {
  Expanded e = Expand(".subckt empty a\n.ends\nx1 n empty\n");
  // An instance of an empty body is no error. It becomes a comment without a message, so the deck
  // still shows where it stood.
  EXPECT_EQ(e.texts, (Texts{"*1 n empty"}));
  EXPECT_EQ(e.messages, (Texts{""}));
}

// A binary tree of subcircuits: level k holds two instances of level k-1,
// level 0 one resistor, so an instance of level n stands for 2^n resistors.
std::string binary_tree(int levels, bool leafInsideTop) {
  std::string deck;
  const std::string leaf = ".subckt s0 a b\nr1 a b 1\n.ends\n";
  if (!leafInsideTop) deck += leaf;
  // Each level joins its two instances in series through its own node m, and builds only on level
  // k-1, so the deck grows by four lines per level while the tree doubles.
  for (int k = 1; k <= levels; ++k) {
    deck += ".subckt s" + std::to_string(k) + " a b\n";
    // Found where the instances stand: the leaf may be a definition of the top body.
    if (leafInsideTop && k == levels) deck += leaf;
    deck += "x1 a m s" + std::to_string(k - 1) + "\nx2 m b s" + std::to_string(k - 1) + "\n.ends\n";
  }
  return deck + "x1 n1 n2 s" + std::to_string(levels) + "\n";
}

TEST_F(Subckt, TreeTooLargeForMemoryIsRefusedBeforeExpansion) {
  for (bool nested : {false, true}) {
    Expanded e = Expand(binary_tree(30, nested));
    ASSERT_EQ(e.texts.size(), 1u) << nested;
    EXPECT_EQ(e.texts[0], "*1 n1 n2 s30");
    // Thirty doublings make 2^30 = 1073741824 resistors, printed as 1.074e+09. The count comes
    // from walking the definitions, and refusing here avoids ever building the cards.
    EXPECT_EQ(e.messages[0], "Error: 1.074e+09 elements of subcircuit instance \"x1\" cannot fit in memory.\n");
    EXPECT_TRUE(e.flags[0] & DECK_ERROR);
  }
  // A tree that fits expands whole, each leaf once under its own name.
  Expanded e = Expand(binary_tree(10, true));
  // 2^10 leaves remain, and no other cards, since the levels above contain instances only.
  ASSERT_EQ(e.texts.size(), 1024u);
  // Eleven instances above each leaf (ten levels and the top); its node b
  // is the node m of the level-1 body, ten instances deep.
  EXPECT_EQ(e.texts.front(), "r1_1_1_1_1_1_1_1_1_1_1_1 n1 m_1_1_1_1_1_1_1_1_1_1 1 ");
  EXPECT_EQ(e.texts.back(), "r1_2_2_2_2_2_2_2_2_2_2_1 m_2_2_2_2_2_2_2_2_2_1 n2 1 ");
}

TEST_F(Subckt, RecursionThroughANestedScopeIsCountedOnceAndRefused) {
  // Found by fuzzing: a definition holding a nested definition of its own
  // and an instance of itself. Counting its tree before expansion recursed
  // without end (each level made a new scope); the expansion refuses the
  // inner instance as before.
  Expanded e = Expand(".subckt d a b\n.subckt inner p\nr9 p 0 1\n.ends\nr1 a b 1\nx1 a b d\n.ends\nx7 n1 n2 d\n");
  // The outer instance x7 expands normally and delivers r1. Only the instance of d inside d is
  // turned into a comment, just as without the nested definition.
  ASSERT_EQ(e.texts.size(), 2u);
  EXPECT_EQ(e.texts[0], "r1_7 n1 n2 1 ");
  EXPECT_EQ(e.texts[1], "*1 a b d");
  EXPECT_NE(e.messages[1].find("infinite recursion"), std::string::npos);
}

TEST_F(Subckt, DeepChainNamesEveryLevelOnce) {
  // Level k holds a resistor and an instance of level k-1: the names of the
  // innermost cards carry one suffix per level, innermost first.
  const int depth = 300;
  std::string deck = ".subckt c0 a b\nr1 a b 1\n.ends\n";
  // The instance on level k is called xk, so each suffix part differs from the others and a level
  // that is missing, doubled or out of order can be seen in the name.
  for (int k = 1; k < depth; ++k)
    deck += ".subckt c" + std::to_string(k) + " a b\nr1 a m 1\nx" + std::to_string(k) + " m b c" +
            std::to_string(k - 1) + "\n.ends\n";
  deck += "x0 in out c" + std::to_string(depth - 1) + "\n";
  Expanded e = Expand(deck);
  ASSERT_EQ(e.texts.size(), static_cast<std::size_t>(depth));
  std::string suffix = "_0";  // the top instance's suffix ends every name
  for (int k = depth - 1; k >= 1; --k) {
    // The first node of a body is the node m of the level above, whose suffix lacks the innermost
    // part: for _299_0 the search from position 1 finds the second underscore and leaves _0,
    // giving m_0. The top body gets in directly.
    const std::string expectedNode = k == depth - 1 ? "in" : "m" + suffix.substr(suffix.find('_', 1));
    EXPECT_EQ(e.texts[depth - 1 - k], "r1" + suffix + " " + expectedNode + " m" + suffix + " 1 ") << k;
    // A single wrong suffix would repeat on every deeper level, so the loop stops at the first
    // failure.
    if (testing::Test::HasFailure()) break;
    // The next level goes in front, so after the outermost body _0 becomes _299_0.
    suffix = "_" + std::to_string(k) + suffix;
  }
  // The innermost body has no inner node. Its second node is out, handed down unchanged through
  // all the levels.
  EXPECT_EQ(e.texts.back(), "r1" + suffix + " m" + suffix.substr(suffix.find('_', 1)) + " out 1 ");
}

// Counts calls of the failure handler. It lives outside the test because the handler is a lambda
// that captures nothing and so cannot reach a local variable.
int gMemoryFailures = 0;

TEST_F(Subckt, EveryAllocationFailingOnceIsSurvived) {
  const std::string deck =
      ".param k=2\n.subckt amp in out params: gain=2\n.model dm d\nr1 in mid {gain*k}\nd1 mid out dm\n.ends\n"
      ".subckt top a\nx5 a 0 amp params: gain=3\n.ends\nx1 n top\nx2 n m amp\n";
  push_memory_failure_handler([](int, int) { ++gMemoryFailures; });
  testing::internal::CaptureStderr();
  bool completed = false;
  // Each round lets a later allocation fail, until one expansion finishes before the countdown
  // runs out. The limit of 2000 keeps the loop finite, and the last check fails if no round
  // completed.
  for (long k = 0; k < 2000 && !completed; ++k) {
    std::string text = "title\n" + deck;
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    int err = 0;
    DeckLine* d = read_deck(f, nullptr, err, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(d, nullptr);
    gMemoryFailures = 0;
    ModelNameList models;
    // Set after the deck has been read and cleared right after the expansion, so the failures fall
    // on the expansion itself.
    set_allocation_failure_countdown(k);
    d->next = expand_subcircuits(d->next, nullptr, nullptr, models, nullptr);
    set_allocation_failure_countdown(-1);
    completed = gMemoryFailures == 0;
    if (completed) {
      std::vector<std::string> texts;
      for (DeckLine* c = d->next; c; c = c->next) texts.emplace_back(c->text);
      // Each instance of amp yields its local model, a resistor and a diode. It is used once
      // through top and once by x2, which makes 2*3 = 6 cards.
      EXPECT_EQ(texts.size(), 6u) << ::testing::PrintToString(texts);
    }
    // Runs after failed rounds too, so an interrupted expansion must still return a list of cards
    // that can be freed.
    free_deck(d);
  }
  (void)testing::internal::GetCapturedStderr();
  pop_memory_failure_handler();
  EXPECT_TRUE(completed);
}

TEST_F(Subckt, RandomDecksNeverCrash) {
  // Card texts built from the pieces the expansion looks at, in random order.
  static const char* const kPieces[] = {
      ".subckt s a b", ".subckt t a params: p=1", ".ends", "x1 n m s", "x2 n t params: p=2", "x3 n t params: q=1",
      "r1 a b {p*2}", "r2 a b 'p", "r3 a b {", "c1 a 0 1p", ".model m d", "d1 a b m", "q1 a b c m",
      ".param p=3", ".param", "x", "x4", "a1 a 0 v=v(a,b)*i(x", "m1 a b c d m l=1", "{}", "'", "params:",
  };
  // A fixed seed gives the same decks on every run, so a crash can be repeated.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    // Takes 15 of the upper bits, because the low bits of a generator of this kind repeat after
    // very short periods.
    return (seed >> 16) & 0x7FFF;
  };
  testing::internal::CaptureStderr();
  for (int round = 0; round < 300; ++round) {
    std::string deck;
    // Between 1 and 12 cards. The texts are not compared; apart from not crashing, the checks
    // inside Expand and the mark in TearDown still have to hold.
    int cards = 1 + static_cast<int>(next() % 12);
    for (int i = 0; i < cards; ++i) deck += std::string(kPieces[next() % (sizeof kPieces / sizeof *kPieces)]) + "\n";
    (void)Expand(deck);
  }
  (void)testing::internal::GetCapturedStderr();
}

}  // namespace
