// Device cards: each letter builds its type with nodes, optional terminals,
// controlling names, model or bare value and keyword parameters of every
// value type; every card problem becomes its message with the right flag.
#include "input/devcards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards_fixture.h"
#include "devices/devlist.h"
#include "input/errtext.h"

namespace {

using cards_test::Cards;
using namespace cards_test;
using V = std::vector<std::string>;

std::string EngineText(int code) {
  char* t = INPerrorText(code);
  std::string s = t ? t : "";
  checked_free(t);
  return s;
}

TEST_F(Cards, BareValuesAndDefaultModels) {
  Build(
      "r1 a b 1k\n"
      "r2 a b 1k 2k\n"
      "r3 b 0 rmod\n"
      "r4 a gnd 5 w=2\n"
      "r5 a\n");
  InstanceRecord* r1 = Instance("r1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->model->deviceIndex, T_RES);
  EXPECT_STREQ(r1->model->name, "r");  // the letter's default model
  EXPECT_EQ(r1->terminals[0], Node("a"));
  EXPECT_EQ(r1->terminals[1], Node("b"));
  EXPECT_EQ(InstanceSets("r1"), V{"1=1000"});
  EXPECT_EQ(Message(2), "");

  EXPECT_EQ(Message(3), "Error: Only one unlabeled parameter permitted\n");
  EXPECT_TRUE(IsError(3));
  EXPECT_EQ(InstanceSets("r2"), V{"1=1000"});

  EXPECT_EQ(Message(4), " unable to find definition of model rmod - default assumed \n");
  EXPECT_FALSE(IsError(4));
  EXPECT_EQ(Instance("r3")->model, r1->model);
  EXPECT_EQ(Instance("r3")->terminals[1], 0);

  EXPECT_EQ(InstanceSets("r4"), (V{"1=5", "2=2"}));
  EXPECT_EQ(Instance("r4")->terminals[1], 0);  // "gnd" is ground too
  EXPECT_EQ(Message(5), "");

  EXPECT_EQ(Message(6), "Too few nodes specified for device");
  EXPECT_TRUE(IsError(6));
  EXPECT_EQ(Instance("r5"), nullptr);
}

TEST_F(Cards, ModelsOptionalTerminalsAndTypeChecks) {
  Build(
      ".model qmod npn bf=100\n"
      "q1 c b e qmod\n"
      "q2 c b e s qmod area=2\n"
      "m1 d g s b\n"
      "d1 a b qmod\n"
      "q3 c b\n");
  InstanceRecord* q1 = Instance("q1");
  ASSERT_NE(q1, nullptr);
  EXPECT_EQ(q1->model->deviceIndex, T_BJT);
  EXPECT_STREQ(q1->model->name, "qmod");
  EXPECT_EQ(q1->terminals[0], Node("c"));
  EXPECT_EQ(q1->terminals[2], Node("e"));
  EXPECT_EQ(q1->terminals[3], 0);  // substrate bound to ground
  InstanceRecord* q2 = Instance("q2");
  ASSERT_NE(q2, nullptr);
  EXPECT_EQ(q2->terminals[3], Node("s"));
  EXPECT_EQ(q2->model, q1->model);
  EXPECT_EQ(InstanceSets("q2"), V{"1=2"});
  EXPECT_EQ(ModelSets("qmod"), (V{"1=1", "3=100"}));

  EXPECT_EQ(Message(5), "Value or Model required");
  EXPECT_TRUE(IsError(5));
  EXPECT_EQ(Message(6), "incorrect model type");
  EXPECT_TRUE(IsError(6));
  EXPECT_EQ(Instance("d1"), nullptr);
  EXPECT_EQ(Message(7), "Too few nodes specified for device");
  EXPECT_TRUE(IsError(7));
}

TEST_F(Cards, MosLevelDecidesTheInstanceType) {
  Build(
      ".model big nmos level=49\n"
      "m1 d g s b big l=1u w=2u\n");
  InstanceRecord* m1 = Instance("m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->model->deviceIndex, T_BSIM3);
  EXPECT_EQ(InstanceSets("m1"), (V{"1=1e-06", "2=2e-06"}));
}

TEST_F(Cards, ControllingNamesAndKeywordValues) {
  Build(
      "f1 a b vsense 2\n"
      "f2 a b\n"
      "vin a 0 dc 5 foo=1\n"
      "vp a 0 pulse(0 1 2n) cycles=3.7 label=hello sense=x\n"
      "a1 a b v=v(a,b)*2\n"
      "a2 a b v=2*\n"
      "a3 a b 5\n"
      "r7 a b bad=1\n");
  EXPECT_EQ(InstanceSets("f1"), (V{"2=name:vsense", "1=2"}));
  EXPECT_EQ(Message(2), "");
  EXPECT_EQ(Message(3), "Too few device names specified for device");
  EXPECT_TRUE(IsError(3));

  // "dc" stands where a model could: read as the keyword, then foo fails.
  EXPECT_EQ(InstanceSets("vin"), V{"1=5"});
  EXPECT_EQ(Message(4), "Unknown parameter \"foo\" \n");
  EXPECT_TRUE(IsError(4));

  EXPECT_EQ(InstanceSets("vp"), (V{"2=list:0,1,2e-09", "4=3", "5=name:hello", "3=node:x"}));
  EXPECT_EQ(Message(5), "");
  EXPECT_NE(Node("x"), -100);

  EXPECT_EQ(InstanceSets("a1"), V{"1=tree:2"});
  EXPECT_EQ(Message(6), "");
  EXPECT_EQ(Message(7), EngineText(ERR_BAD_VALUE));
  EXPECT_TRUE(IsError(7));
  EXPECT_EQ(Message(8), "Error: no unlabeled parameter permitted on this device\n");
  EXPECT_TRUE(IsError(8));
  EXPECT_EQ(Message(9), EngineText(ERR_BAD_VALUE));  // the device refused the value
  EXPECT_TRUE(IsError(9));
}

// The device pass reads the words of a card where they stand: every card's
// text is as it was read once the pass is done, also after an error, with a
// word that ends the card, and with a value the rest of the card follows at
// once.
TEST_F(Cards, CardTextsAreLeftAsRead) {
  const std::vector<std::string> texts = {"r1 a b 1k",      "vp a 0 pulse(0 1 2n) cycles=3.7", "vin a 0 dc 5 foo=1",
                                          "f2 a b",         "r2 a",                             "c1 a b 1p ic=2",
                                          "a1 a b v=v(a,b)*2", "r3 a b"};
  std::string body;
  for (const std::string& t : texts) body += t + "\n";
  Build(body);
  for (unsigned i = 0; i < texts.size(); ++i) {
    ASSERT_NE(Card(i + 2), nullptr);
    EXPECT_STREQ(Card(i + 2)->text, texts[i].c_str());
  }
}

TEST_F(Cards, UnknownLettersDuplicatesAndOtherCards) {
  Build(
      "r1 a b 1\n"
      "z1 a b\n"
      "r1 c d 2\n"
      "1abc\n"
      ".param x=1\n"
      ".foo bar\n"
      ".model rr r\n");
  EXPECT_EQ(Message(3), " unknown device type - error \n");
  EXPECT_TRUE(IsError(3));
  EXPECT_EQ(Message(4), EngineText(ERR_EXISTS));  // a second r1
  EXPECT_TRUE(IsError(4));
  EXPECT_EQ(Message(5), " unknown device or command.\n");
  EXPECT_FALSE(IsError(5));
  EXPECT_EQ(printed, "Local parameters are not allowed: .param x=1\nunimplemented control card: .foo bar\n");
  EXPECT_EQ(Message(8), "");
  // The ground node is made under GndName1.
  ASSERT_NE(table->ground, nullptr);
  EXPECT_STREQ(table->ground->name, "0");
}

// The device pass reads the ground names once, as the deck begins: a name
// the preferences made ground after the table was made joins the ground
// node, and the cards' long and short names are entered whole.
TEST_F(Cards, DevicePassReadsTheGroundNamesAsTheDeckBegins) {
  ASSERT_TRUE(set_string_pref("GndName3", "vss"));
  Build(
      "r1 a_rather_long_node_name vss 1k\n"
      "r2 a_rather_long_node_name b 1k\n"
      "r3 b 0 1k\n");
  ASSERT_NE(table->ground, nullptr);
  EXPECT_EQ(Node("vss"), -100);  // no entry of its own: the ground entry's text is "0"
  for (const char* name : {"r1", "r2", "r3"}) ASSERT_NE(Instance(name), nullptr) << name;
  EXPECT_EQ(Instance("r1")->terminals[1], 0);
  EXPECT_EQ(Instance("r3")->terminals[1], 0);
  EXPECT_EQ(Instance("r1")->terminals[0], Node("a_rather_long_node_name"));
  EXPECT_EQ(Instance("r2")->terminals[0], Node("a_rather_long_node_name"));
  EXPECT_EQ(Instance("r2")->terminals[1], Node("b"));
  EXPECT_EQ(Node("b"), 2);
  EXPECT_NE(Instance("r1")->name, Instance("r2")->name);
}

TEST_F(Cards, LetterTableChainsTypesOfOneLetter) {
  const LetterEntry* m = INPbuildLetterTable('M');
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->first, T_MOS1);
  EXPECT_EQ(m->chainCount, 3);
  EXPECT_EQ(m->chain[2], T_BSIM4);
  EXPECT_EQ(m->minTerminals, 4);
  const LetterEntry* q = INPbuildLetterTable('q');
  EXPECT_EQ(q->minTerminals, 3);
  EXPECT_EQ(q->maxTerminals, 4);
  EXPECT_EQ(INPbuildLetterTable('x')->first, -1);
  EXPECT_EQ(INPbuildLetterTable('1'), nullptr);
}

}  // namespace

namespace {

// The built-in device list: each letter whose device has its tables builds
// its own type, with its bare value; the others report on their cards.
class BuiltinCards : public Cards {
 protected:
  void SetUp() override {
    Cards::SetUp();
    ASSERT_EQ(DEVinstallBuiltins(), OK);
  }
  std::string TypeName(const char* instance) {
    InstanceRecord* i = Instance(instance);
    return i ? gSimulator->deviceList()[i->model->deviceIndex]->name : "(none)";
  }
  // The bare value as the device reports it (the mutual inductor's bare
  // value is its coefficient "k"; its unlabeled id reads the computed M).
  double Unlabeled(const char* instance) {
    InstanceRecord* i = Instance(instance);
    const DeviceDescriptor* d = gSimulator->deviceList()[i->model->deviceIndex];
    int id = *d->unlabeledParam;
    if (std::string(d->name) == "mutual") id = INPfindParam(d->instanceParams, d->instanceParamCount, "k", false)->id;
    ParamValue v;
    EXPECT_EQ(gSimulator->askInstance(circuit, i, id, &v, nullptr), OK) << instance;
    return v.rValue;
  }
};

TEST_F(BuiltinCards, EachLetterBuildsItsType) {
  Build(
      ".model dmod d is=1e-14\n"
      ".model qmod npn bf=100\n"
      ".model nm nmos level=2\n"
      "r1 a b 1k\n"
      "c1 b 0 1u\n"
      "l1 b c 1m\n"
      "l2 c 0 2m\n"
      "k1 l1 l2 0.5\n"
      "v1 a 0 dc 5\n"
      "i1 a 0 1m\n"
      "e1 e 0 a 0 2\n"
      "f1 f 0 v1 3\n"
      "g1 g 0 a 0 4\n"
      "h1 h 0 v1 5\n"
      "d1 a 0 dmod\n"
      "q1 c b e qmod\n"
      "m1 d g s b\n"
      "m2 d g s b nm\n"
      "j1 d g s\n");
  struct Case {
    const char* name;
    const char* type;
    double value;  // the bare value; 0: not asked
  };
  const Case cases[] = {
      {"r1", "Resistor", 1000}, {"c1", "Capacitor", 1e-6}, {"l1", "Inductor", 1e-3}, {"k1", "mutual", 0.5},
      {"v1", "Vsource", 0},     {"i1", "Isource", 1e-3},  {"e1", "VCVS", 2},        {"f1", "CCCS", 3},
      {"g1", "VCCS", 4},        {"h1", "CCVS", 5},        {"d1", "Diode", 0},      {"q1", "BJT", 0},
      {"m2", "Mos2", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeName(c.name), c.type) << c.name;
    if (c.value != 0) { EXPECT_DOUBLE_EQ(Unlabeled(c.name), c.value) << c.name; }
  }
  for (unsigned line = 2; line <= 19; ++line) {
    if (line == 18) continue;
    EXPECT_FALSE(IsError(line)) << line << " " << Message(line);
  }
  EXPECT_EQ(Instance("q1")->terminals[3], 0);
  EXPECT_EQ(Message(18), "Value or Model required");  // m1 without a model
  EXPECT_TRUE(IsError(18));
  EXPECT_EQ(Message(20), "Value or Model required");  // j1 without a model
  EXPECT_TRUE(IsError(20));
}

}  // namespace

namespace {

// Cards cut short or garbled anywhere: each gets its message, nothing
// crashes, and no node without a name is made.
TEST_F(Cards, MalformedCardsNeverCrash) {
  Build(
      ".model\n"
      ".model y ako:\n"
      ".model nm nmos level=\n"
      ".model z d is=\n"
      "r\n"
      "q1\n"
      "f1 a\n"
      "a1 a b v=\n"
      "a2 a b v=v(\n"
      "vp a 0 pulse(\n"
      "vs a 0 sense=\n"
      "vl a 0 label=\n"
      "m1 d g s b nm l=\n"
      "d1 a b z area\n"
      "r9 a b 1 w\n");
  for (unsigned line = 6; line <= 16; ++line) {
    if (line == 11) continue;
    EXPECT_FALSE(Message(line).empty()) << line;
    // A keyword without its value in the model's place only warns.
    EXPECT_EQ(IsError(line), line != 12 && line != 13) << line;
  }
  EXPECT_EQ(InstanceSets("vp"), V{"2=list:"});  // an empty list is the device's to judge
  EXPECT_EQ(Message(4), "Illegal argument to level parameter - level=1 assumed");
  EXPECT_EQ(Message(5), "Bad value for pararmeter: (is) - ignored\n");
  EXPECT_EQ(INPfindNode(table, ""), nullptr);
}

}  // namespace
