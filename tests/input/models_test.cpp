// Model cards: the type table of the built-in device list, level selection,
// duplicate and unknown types, parameters applied on first use only, and
// "ako:" inheritance including chains that loop.
#include "input/models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards_fixture.h"
#include "devices/devlist.h"

namespace {

using cards_test::Cards;
using namespace cards_test;

int TypeOf(const char* name) {
  ParsedModel* m = INPfindModel(name);
  return m ? m->deviceIndex : -99;
}

TEST(ModelTypeTable, BuiltFromTheBuiltInDeviceList) {
  const DeviceDescriptor* const* saved = DEVices;
  const int savedCount = DEVcount;
  ASSERT_EQ(DEVinstallBuiltins(), OK);
  ModelTypeEntry* const* heads = nullptr;
  const int n = INPmodelTypeTable(&heads);
  std::vector<std::string> words;
  for (int i = 0; i < n; ++i) words.push_back(heads[i]->word);
  const std::vector<std::string> expected = {"andor", "c",   "cap",     "comp",    "csw",  "d",     "dff",
                                             "dsync", "exor", "iswitch", "jkff",    "jksync", "latch", "logic",
                                             "ltra",  "mux",  "njf",     "nmf",     "nmos", "npn",   "pjf",
                                             "pmf",   "pmos", "pnp",     "r",       "res",  "sw",    "trn",
                                             "vswitch"};
  EXPECT_EQ(words, expected);
  for (int i = 0; i < n; ++i) {
    if (words[static_cast<std::size_t>(i)] != "nmos") continue;
    std::vector<int> levels, types;
    for (const ModelTypeEntry* e = heads[i]; e; e = e->next) {
      levels.push_back(e->level);
      types.push_back(e->deviceIndex);
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5, 8, 49, 14, 54, 55, 6}));
    EXPECT_EQ(types, (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
  }
  ASSERT_EQ(CKTsetDeviceList(saved, savedCount), OK);
}

TEST_F(Cards, LevelPicksTheMosType) {
  struct Case {
    const char* card;
    int type;
    const char* message;
  };
  const Case cases[] = {
      {".model m1 nmos level=49 vth0=0.5", T_BSIM3, ""},
      {".model m2 pmos (level = 54)", T_BSIM4, ""},
      {".model m3 nmos level=2", T_MOS2, ""},
      {".model m4 nmos vth0=1", T_MOS1, ""},
      {".model m5 nmos level=7", T_MOS1, "Warning: level: 7 not available for: nmos. Using level 1\n"},
      {".model m6 nmos level=0", T_MOS1, "Illegal argument to level parameter - level=1 assumed"},
      {".model m7 npn level=3", T_BJT, ""},  // no chain: the level is not read
      {".MODEL m8 NMOS LEVEL=2", T_MOS2, ""},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.card) + "\n";
  DeckLine* cards = Read(text);
  INPmodelPass(circuit, cards, table);
  unsigned line = 2;
  for (const Case& c : cases) {
    const std::string name = "m" + std::to_string(line - 1);
    EXPECT_EQ(TypeOf(name.c_str()), c.type) << c.card;
    EXPECT_EQ(Message(line), c.message) << c.card;
    EXPECT_FALSE(IsError(line)) << c.card;
    ++line;
  }
}

TEST_F(Cards, DuplicateUnknownAndMissingTypes) {
  DeckLine* cards = Read(
      ".model q1 npn\n"
      ".model q1 d\n"
      ".model x1 zork is=1\n"
      ".model x2\n");
  int codes[4];
  int i = 0;
  for (DeckLine* c = cards; c; c = c->next) codes[i++] = INPdefineModel(circuit, c, table);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 2);
  EXPECT_EQ(Message(3), "Warning: duplicate model: q1 - previous one used\n");
  EXPECT_EQ(TypeOf("q1"), T_BJT);
  EXPECT_EQ(codes[2], 10);
  EXPECT_EQ(Message(4), "Warning: unknown model type: zork - ignored\n");
  EXPECT_EQ(TypeOf("x1"), -1);
  EXPECT_EQ(codes[3], 11);
  EXPECT_EQ(Message(5), "Warning: Model definition has no type");
  EXPECT_EQ(INPfindModel("x2"), nullptr);
  for (unsigned l = 2; l <= 5; ++l) EXPECT_FALSE(IsError(l));
}

TEST_F(Cards, ParametersAreAppliedOnFirstUseOnly) {
  Build(
      ".model d1 d(is=1e-14 n=2)\n"
      ".model rm r rsh=2 foo=3 rsh=abc level 4 bar\n"
      ".model unused r foo=1\n"
      "d1a a b d1\n"
      "d1b b c d1\n"
      "r1 a b rm\n");
  EXPECT_EQ(ModelSets("d1"), (std::vector<std::string>{"1=1", "2=1e-14", "3=2"}));  // once for two devices
  EXPECT_EQ(ModelSets("rm"), (std::vector<std::string>{"10=1", "12=2"}));
  // An unknown keyword's value is read as the next keyword.
  EXPECT_EQ(Message(3),
            "Unrecognized parameter (foo) - ignored\n\n"
            "Unrecognized parameter (3) - ignored\n\n"
            "Bad value for pararmeter: (rsh) - ignored\n\n"
            "Unrecognized parameter (abc) - ignored\n\n"
            "Unrecognized parameter (bar) - ignored\n");
  EXPECT_FALSE(IsError(3));
  EXPECT_EQ(Message(4), "");  // never used, never examined
  EXPECT_TRUE(INPfindModel("d1")->created);
  EXPECT_FALSE(INPfindModel("unused")->created);
  EXPECT_EQ(ModelSets("unused").size(), 0u);
}

TEST_F(Cards, AkoTakesTheBaseParametersFirst) {
  Build(
      ".model m1 nmos vth0=0.7 tox=1e-8\n"
      ".model m2 ako:m1 nmos w=2 vth0=0.4\n"
      ".model m3 ako:zz nmos w=1\n"
      ".model m4 nmos level=2\n"
      ".model m5 ako:m4 nmos w=3\n"
      "ma d g s b m2\n"
      "mb d g s b m3\n"
      "mc d g s b m5\n");
  // Base first (its own type word too), then this card.
  EXPECT_EQ(ModelSets("m2"), (std::vector<std::string>{"1=1", "3=0.7", "5=1e-08", "1=1", "4=2", "3=0.4"}));
  EXPECT_EQ(Message(3), "");
  EXPECT_EQ(ModelSets("m3").size(), 0u);
  EXPECT_EQ(Message(4), "Could not find Model Named: (zz) - ignored\n");
  // m5 has no level, so it is a Mos1 model while its base is a Mos2 one.
  EXPECT_EQ(ModelSets("m5").size(), 0u);
  EXPECT_EQ(Message(6), "Model and AKO Model:(m4) are not the same kind:  - ignored\n");
  EXPECT_EQ(Instance("ma")->model->deviceIndex, T_MOS1);
}

TEST_F(Cards, AkoChainThatLoopsIsReportedNotFollowed) {
  Build(
      ".model ma ako:mb nmos w=1\n"
      ".model mb ako:ma nmos w=2\n"
      ".model mc ako:mc nmos w=3\n"
      "m1 d g s b ma\n"
      "m2 d g s b mc\n");
  EXPECT_EQ(Message(2), "AKO Model chain loops back to: (ma) - ignored\n");
  EXPECT_EQ(Message(4), "AKO Model chain loops back to: (mc) - ignored\n");
  EXPECT_NE(Instance("m1"), nullptr);
  EXPECT_NE(Instance("m2"), nullptr);
}

TEST(JoinErrors, JoinsWithOneLineEndAndTakesEitherAlone) {
  char* a = INPformat("%s", "one");
  char* b = INPformat("%s", "two");
  char* j = INPjoinErrors(a, b);
  EXPECT_STREQ(j, "one\ntwo");
  j = INPjoinErrors(j, nullptr);
  EXPECT_STREQ(j, "one\ntwo");
  j = INPjoinErrors(nullptr, j);
  EXPECT_STREQ(j, "one\ntwo");
  checked_free(j);
  EXPECT_EQ(INPjoinErrors(nullptr, nullptr), nullptr);
}

}  // namespace
