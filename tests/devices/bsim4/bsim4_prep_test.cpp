// BSIM4 (levels 14 and 54) up to a prepared circuit: the parameter tables
// and their set/ask routines, the layout geometry against hand-worked
// perimeters, areas and resistances, setup's defaults, warnings, internal
// nodes and matrix elements, the size-dependent sets and the temperature
// pass against the model's formulas evaluated here, the parameter check's
// messages, and which analyses run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "devices/devlist.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/simulator.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

const DeviceDescriptor& b4() { return BSIM4v421info; }

// Looks the keyword up in the descriptor table itself, so a test that sets a parameter by name
// checks the table's id and the set routine together. The comparison is exact and the first
// matching row wins. An unknown keyword records a failure without stopping the test and yields -1,
// which the callers pass on as an id.
int modelId(const std::string& keyword) {
  for (int i = 0; i < b4().modelParamCount; ++i) {
    if (keyword == b4().modelParams[i].keyword) return b4().modelParams[i].id;
  }
  ADD_FAILURE() << "no model keyword " << keyword;
  return -1;
}

int instanceId(const std::string& keyword) {
  for (int i = 0; i < b4().instanceParamCount; ++i) {
    if (keyword == b4().instanceParams[i].keyword) return b4().instanceParams[i].id;
  }
  ADD_FAILURE() << "no instance keyword " << keyword;
  return -1;
}

// What the device printed while `f` ran: the output and error streams and
// the engine messages as the front end shows them.
struct Printed {
  // out and err hold the whole text of each stream, while engine holds one entry per message. saw
  // needs an entry equal to the full line; a fragment does not match.
  std::string out, err;
  std::vector<std::string> engine;
  bool saw(const std::string& line) const { return std::find(engine.begin(), engine.end(), line) != engine.end(); }
};
// Runs f while a BSIMcapture is alive and copies what it gathered before it goes out of scope. A
// failed ASSERT inside a lambda passed here returns from the lambda only, so code after the call
// still runs and must not take the lambda's work for granted.
template <class F>
Printed capture(F&& f) {
  BSIMcapture cap;
  f();
  return {cap.out, cap.err, cap.engine};
}

// Counts occurrences as substrings, restarting one character after each hit. Callers pass a full
// line with its newline, or a distinctive fragment, to check that a warning is printed an exact
// number of times.
int count(const std::string& text, const std::string& line) {
  int n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// The engine's return code is handed back so that a test can check for a refusal. Many callers
// ignore it because they go on to check the effect instead.
int setReal(BSIM4model* m, const std::string& keyword, double v) {
  ParamValue pv;
  pv.rValue = v;
  return BSIM4mParam(modelId(keyword), &pv, m);
}
int setInt(BSIM4model* m, const std::string& keyword, int v) {
  ParamValue pv;
  pv.iValue = v;
  return BSIM4mParam(modelId(keyword), &pv, m);
}
// Fills both the real and the integer member because this helper does not look up the keyword's
// type. This needs the two members to have separate storage: for w = 2e-6 the integer written last
// is 0, and the real value must survive it.
int setInst(BSIM4instance* i, const std::string& keyword, double v) {
  ParamValue pv;
  pv.rValue = v;
  // The bound matters for calls such as m = 1e300, where converting the double to int would be
  // undefined behaviour. Such values pass 0 in the integer member.
  pv.iValue = std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;  // the integer keywords take small values
  return BSIM4param(instanceId(keyword), &pv, i, nullptr);
}

// One transistor of model "mn" on its own bench, for table-driven cases.
struct OneDevice {
  // Members are initialised in declaration order, and this order is needed: the nodes, the model
  // and the instance are all made on the bench, and the instance names the model "mn".
  lin::Bench b;
  int d = b.node("d"), g = b.node("g"), s = b.node("s"), bk = b.node("b");
  BSIM4model* m = static_cast<BSIM4model*>(b.model("BSIM4.2", "mn"));
  BSIM4instance* i = static_cast<BSIM4instance*>(b.add("BSIM4.2", "m1", {d, g, s, bk}, "mn"));
  // Walks the circuit's linked list of nodes. The absolute number has no meaning for the tests,
  // which compare counts taken before and after setup.
  int nodes() {
    int n = 0;
    for (CircuitNode* node = b.circuit()->firstNode; node; node = node->next) ++n;
    return n;
  }
};

// A bench with BSIM4 models and instances on four terminal nodes.
class Bsim4 : public ::testing::Test {
 protected:
  lin::Bench b;
  int d = b.node("d"), g = b.node("g"), s = b.node("s"), bk = b.node("b");

  BSIM4model* model(const std::string& name = "mn") { return static_cast<BSIM4model*>(b.model("BSIM4.2", name)); }
  // Calls model() first so that a test can add a device without making its model. Tests that set
  // parameters on a model before calling add() rely on the bench handing back the existing model
  // of that name.
  BSIM4instance* add(const std::string& name = "m1", const std::string& modelName = "mn") {
    model(modelName);
    return static_cast<BSIM4instance*>(b.add("BSIM4.2", name, {d, g, s, bk}, modelName));
  }
  // Asks with a null circuit, so model values can be read back before any setup has run. A failed
  // ask is recorded against the keyword, but the test goes on.
  double askReal(BSIM4model* m, const std::string& keyword) {
    ParamValue pv;
    EXPECT_EQ(BSIM4mAsk(nullptr, m, modelId(keyword), &pv), OK) << keyword;
    return pv.rValue;
  }
  // Without a code pointer the return code is dropped and the real value is returned whatever
  // happened. A test that expects a refusal must pass the pointer, as the qinv case does.
  double askInst(BSIM4instance* i, const std::string& keyword, int* code = nullptr) {
    ParamValue pv;
    const int rc = BSIM4ask(b.circuit(), i, instanceId(keyword), &pv, nullptr);
    if (code) *code = rc;
    return pv.rValue;
  }
  int askInstInt(BSIM4instance* i, const std::string& keyword) {
    ParamValue pv;
    EXPECT_EQ(BSIM4ask(b.circuit(), i, instanceId(keyword), &pv, nullptr), OK) << keyword;
    return pv.iValue;
  }
};

// ---------------------------------------------------------------------------
// Descriptors and tables.

TEST(Bsim4Tables, BothLevelsShareTablesAndRoutinesWithTheirCounts) {
  const DeviceDescriptor& a = BSIM4v421info;
  const DeviceDescriptor& c = BSIM4v42info;
  EXPECT_EQ(a.flags & DEV_LEVEL_MASK, 14);
  EXPECT_EQ(c.flags & DEV_LEVEL_MASK, 54);
  EXPECT_EQ(a.modelParamCount, 644);
  EXPECT_EQ(a.instanceParamCount, 85);
  EXPECT_EQ(a.modelParams, c.modelParams);
  EXPECT_EQ(a.instanceParams, c.instanceParams);
  EXPECT_EQ(a.setup, c.setup);
  // Pole-zero analysis uses the same routine as the ordinary setup, so setup may run again on a
  // device that already has its internal nodes. InternalNodesFollowTheModes checks that this
  // second run keeps them.
  EXPECT_EQ(a.pzSetup, a.setup);
  EXPECT_EQ(a.temp, c.temp);
  EXPECT_EQ(a.param, c.param);
  EXPECT_EQ(a.ask, c.ask);
  EXPECT_EQ(a.instanceSize, c.instanceSize);
  EXPECT_EQ(a.modelSize, c.modelSize);
  EXPECT_EQ(a.accept, nullptr);
  EXPECT_EQ(a.findBranch, nullptr);
}

TEST(Bsim4Tables, IdsFollowTheAliasAndBinningRules) {
  // A primary keyword owns its id; an alias (0x10000) repeats its primary's;
  // vtho's variants repeat vth0's without the mark.
  std::map<int, std::string> owner;
  int aliases = 0, variants = 0;
  // The walk depends on table order: owner is filled as rows are read, so a primary keyword has to
  // stand before its aliases and variants or the checks below fail.
  for (int i = 0; i < b4().modelParamCount; ++i) {
    const ParameterDescriptor& p = b4().modelParams[i];
    EXPECT_GE(p.id, 90);
    EXPECT_LE(p.id, 901);
    const std::string kw = p.keyword;
    // Matches names with one prefix letter, such as lvtho, whose owner must then be lvth0. Plain
    // vtho has four letters and does not match, so it has to carry the alias mark or it would be
    // reported as a repeated id.
    const bool vthoVariant = kw.size() == 5 && kw.substr(1) == "vtho";
    if (p.type & 0x10000) {
      if (kw != "tcjsw") ++aliases;
      // tcjsw is let through without an earlier owner, because it carries the mark although it is
      // itself the first row of its id.
      ASSERT_TRUE(owner.count(p.id) || kw == "tcjsw") << kw;
    } else if (vthoVariant) {
      EXPECT_EQ(owner[p.id], kw.substr(0, 1) + "vth0");
    } else {
      EXPECT_FALSE(owner.count(p.id)) << kw << " repeats id " << p.id << " of " << owner[p.id];
    }
    // Only the first row of an id becomes its owner, so later aliases are compared with the
    // primary and never with each other.
    if (!owner.count(p.id)) owner[p.id] = kw;
    if (p.type & 0x2000000 && p.type & PARAM_SET && p.type & PARAM_REAL) ++variants;
  }
  EXPECT_EQ(aliases, 29);  // tcjsw carries the mark too, as the primary of ctp and ptp
  EXPECT_EQ(variants, 363);
  const std::vector<std::pair<const char*, int>> fixed = {
      {"capmod", 101}, {"nqsmod", 102}, {"vtho", 146}, {"tox", 105}, {"nch", 118}, {"nsd", 256},
      {"ngate", 120}, {"tref", 831}, {"ptp", 203}, {"lvth0", 342}, {"lvtho", 342}, {"lndep", 313},
      {"lnsd", 414}, {"lngate", 315}, {"wndep", 493}, {"wnsd", 594}, {"wngate", 495}, {"pndep", 673},
      {"pnsd", 774}, {"pngate", 675}, {"noia", 846}, {"kf", 872}, {"lmlt", 900}, {"wmlt", 901},
      {"nmos", 844}, {"pmos", 845}, {"version", 193}, {"binunit", 124}, {"paramchk", 192}};
  for (const auto& [kw, id] : fixed) EXPECT_EQ(modelId(kw), id) << kw;
  // The four terminal currents lead the instance table with the save mark.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b4().instanceParams[i].type, 0x4001004);
}

TEST_F(Bsim4, EveryModelKeywordSetsAndAsksBack) {
  // Every real row: a value set by its keyword (alias or variant) reads back
  // through its primary, the units conversions aside.
  BSIM4model* m = model();
  for (int i = 0; i < b4().modelParamCount; ++i) {
    const ParameterDescriptor& p = b4().modelParams[i];
    const std::string kw = p.keyword;
    // The mask strips the flag bits and leaves the base type. Integer, flag and string rows are
    // skipped here because they do not travel in the real member.
    if ((p.type & PARAM_BASE_MASK) != PARAM_REAL) continue;
    // Each row gets a different value, so a set or ask that reaches another row's field shows up.
    // With 644 rows the largest value is 644, far below the density limits near 1e20.
    const double v = 1.0 + i;  // small: no density scaling
    ASSERT_EQ(setReal(m, kw, v), OK) << kw;
    const double expected = (kw == "tnom" || kw == "tref") ? v + 273.15 : v;
    EXPECT_DOUBLE_EQ(askReal(m, kw), expected) << kw;
  }
  // Selectors by every keyword, aliases included.
  for (const char* kw : {"capmod", "trnqsmod", "nqsmod", "binunit", "paramchk", "igbmod"}) {
    // The set routine stores a selector as given. Range checks and fallbacks belong to setup,
    // which SelectorsOutOfRangeWarnAndFallBack covers.
    ASSERT_EQ(setInt(m, kw, 3), OK);
    ParamValue pv;
    ASSERT_EQ(BSIM4mAsk(nullptr, m, modelId(kw), &pv), OK);
    EXPECT_EQ(pv.iValue, 3) << kw;
  }
  ParamValue bad;
  // 902 is one above the largest id the table test allows, so it probes the upper end of the
  // range. The search below finds an id that no row uses, starting from the lower end.
  EXPECT_EQ(BSIM4mParam(902, &bad, m), ERR_BAD_PARAM);
  std::set<int> ids;
  for (int i = 0; i < b4().modelParamCount; ++i) ids.insert(b4().modelParams[i].id);
  int unused = 90;
  while (ids.count(unused)) ++unused;
  EXPECT_EQ(BSIM4mParam(unused, &bad, m), ERR_BAD_PARAM);
  // 844 is nmos, a keyword that can be set but not asked: the same id that the set routine accepts
  // is refused here.
  EXPECT_EQ(BSIM4mAsk(nullptr, m, 844, &bad), ERR_BAD_PARAM);
}

TEST_F(Bsim4, AliasesAndVariantsWriteTheirPrimaryField) {
  BSIM4model* m = model();
  // Reads the fields through member pointers instead of the ask routine. A set and an ask that
  // agreed on the same wrong field would pass a round trip but fail here.
  const std::vector<std::pair<const char*, double BSIM4model::*>> rows = {
      {"tox", &BSIM4model::toxe},     {"vtho", &BSIM4model::vth0},   {"nlx", &BSIM4model::lpe0},
      {"js", &BSIM4model::jss},       {"n", &BSIM4model::njs},       {"php", &BSIM4model::pbsws},
      {"ctc", &BSIM4model::tcj},      {"ptp", &BSIM4model::tcjsw},   {"ckappa", &BSIM4model::ckappas},
      {"wdel", &BSIM4model::xw},      {"ldel", &BSIM4model::xl},     {"lvtho", &BSIM4model::lvth0},
      {"pvtho", &BSIM4model::pvth0},  {"wcdsc", &BSIM4model::wcdsc}, {"peu", &BSIM4model::peu},
      {"lpoxedge", &BSIM4model::lpoxedge}};
  for (const auto& [kw, field] : rows) {
    ASSERT_EQ(setReal(m, kw, 0.25), OK) << kw;
    EXPECT_EQ(m->*field, 0.25) << kw;
  }
  // An alias has to raise the primary's given flag too, here toxe through tox and pvth0 through
  // pvtho. Otherwise setup would overwrite the value with its default.
  EXPECT_TRUE(m->toxeGiven);
  EXPECT_TRUE(m->pvth0Given);
}

TEST_F(Bsim4, TnomDensitiesAndTypeFlagsFollowTheirRules) {
  BSIM4model* m = model();
  setReal(m, "tnom", 27);
  EXPECT_DOUBLE_EQ(askReal(m, "tnom"), 300.15);
  struct Case {
    const char* kw;
    double given, stored;
  };
  // Densities above a limit are taken as per cubic metre and multiplied by 1e-6. For ndep 1e21
  // becomes 1e15, and for nsd 2e23 becomes 2e17. The limit itself is not scaled: nch at 1e20 and
  // nsd at 1e23 stay as given. Binning variants follow their primary's limit, so pndep scales at
  // 3e20 while wnsd at 1e22 does not.
  for (const Case& c : {Case{"ndep", 1e21, 1e15}, Case{"nch", 1e20, 1e20}, Case{"nsd", 1e23, 1e23},
                        Case{"nsd", 2e23, 2e17}, Case{"lngate", 5e23, 5e17}, Case{"pndep", 3e20, 3e14},
                        Case{"wnsd", 1e22, 1e22}}) {
    setReal(m, c.kw, c.given);
    EXPECT_DOUBLE_EQ(askReal(m, c.kw), c.stored) << c.kw << " " << c.given;
  }
  // A zero flag is accepted but counts as not given, so the type is still open for setup to
  // choose.
  EXPECT_EQ(setInt(m, "nmos", 0), OK);
  EXPECT_FALSE(m->typeGiven);
  // Both flags are set one after the other and the last one decides, leaving type at -1.
  setInt(m, "nmos", 1);
  setInt(m, "pmos", 1);
  EXPECT_EQ(m->type, -1);
  EXPECT_TRUE(m->typeGiven);
}

TEST_F(Bsim4, VersionIsAnOwnedCopy) {
  BSIM4model* m = model();
  // A writable array, so the caller's text can be changed after the set. If the model kept the
  // pointer, the ask below would return the changed text.
  char text[] = "4.2.1";
  ParamValue pv;
  pv.sValue = text;
  ASSERT_EQ(BSIM4mParam(B4_MOD_VERSION, &pv, m), OK);
  text[0] = 'x';
  ParamValue back;
  ASSERT_EQ(BSIM4mAsk(nullptr, m, B4_MOD_VERSION, &back), OK);
  EXPECT_STREQ(back.sValue, "4.2.1");
  pv.sValue = "4.2";
  ASSERT_EQ(BSIM4mParam(B4_MOD_VERSION, &pv, m), OK);  // the first copy is released (sanitizer)
  ASSERT_EQ(BSIM4mAsk(nullptr, m, B4_MOD_VERSION, &back), OK);
  EXPECT_STREQ(back.sValue, "4.2");
}

TEST_F(Bsim4, InstanceParametersSetAndAskWithTheMultiplier) {
  BSIM4instance* i = add();
  struct Case {
    const char* kw;
    double set, asked;  // asked with m = 2
  };
  // Values are expected as if m devices stood in parallel. Areas and perimeters double, so as goes
  // from 1e-12 to 2e-12, while squares and body resistances halve, so nrs goes from 4 to 2. The
  // sizes w and l and the finger count nf describe one device and stay the same.
  const std::vector<Case> cases = {{"w", 2e-6, 2e-6},   {"l", 1e-7, 1e-7},   {"nf", 3, 3},     {"as", 1e-12, 2e-12},
                                   {"ad", 3e-12, 6e-12}, {"ps", 1e-6, 2e-6}, {"pd", 2e-6, 4e-6}, {"nrs", 4, 2},
                                   {"nrd", 6, 3},        {"rbdb", 100, 50},  {"rbsb", 10, 5},  {"rbpb", 8, 4},
                                   {"rbps", 2, 1},       {"rbpd", 6, 3}};
  ASSERT_EQ(setInst(i, "m", 2), OK);
  for (const Case& c : cases) {
    ASSERT_EQ(setInst(i, c.kw, c.set), OK) << c.kw;
    EXPECT_DOUBLE_EQ(askInst(i, c.kw), c.asked) << c.kw;
  }
  for (const char* kw : {"trnqsmod", "acnqsmod", "rbodymod", "rgatemod", "geomod", "rgeomod", "off"}) {
    ASSERT_EQ(setInst(i, kw, 1), OK);
    EXPECT_EQ(askInstInt(i, kw), 1) << kw;
  }
  setInst(i, "min", 1);
  EXPECT_EQ(askInstInt(i, "min"), 2);  // int(m * min)
  setInst(i, "m", 1e300);  // held within the integer's range, not an overflowing conversion
  EXPECT_EQ(askInstInt(i, "min"), 2147483647);
  // Puts the multiplier back to 2, since the operating-point expectations below are scaled by it.
  setInst(i, "m", 2);
  EXPECT_TRUE(i->given & B4I_M);
  EXPECT_TRUE(i->given & B4I_MIN);

  // Operating-point asks: most scale by m, the source-side capacitances do not.
  i->gm = 1e-3;
  // The operating-point fields are written directly because no analysis has run. This keeps the
  // expected figures down to the scaling and signs in the ask routine.
  i->csgb = 1e-15;
  i->cggb = 2e-15;
  i->von = 0.4;
  i->mode = -1;
  i->cd = 1e-4;
  i->cbd = 1e-9;
  i->csub = 1e-6;
  EXPECT_DOUBLE_EQ(askInst(i, "gm"), 2e-3);
  EXPECT_DOUBLE_EQ(askInst(i, "csg"), 1e-15);
  EXPECT_DOUBLE_EQ(askInst(i, "cgg"), 4e-15);
  EXPECT_DOUBLE_EQ(askInst(i, "vth"), 0.4);
  // Setup has not run, so the type is fixed by hand before the currents are asked, because the
  // sign of a terminal current depends on it.
  model()->type = 1;
  EXPECT_DOUBLE_EQ(askInst(i, "id"), 2 * (-1e-4 - 1e-9));  // reverse mode, outside a transient
  int rc = 0;
  askInst(i, "qinv", &rc);
  EXPECT_EQ(rc, ERR_BAD_PARAM);
  // The four terminal currents sum to zero in either mode.
  for (int mode : {1, -1}) {
    i->mode = mode;
    i->cbs = 3e-10;
    // This is Kirchhoff's current law for the device. The bulk current, both junction currents and
    // the multiplier enter here, so a term added to one terminal without its counterpart at
    // another breaks the sum.
    const double sum = askInst(i, "id") + askInst(i, "is") + askInst(i, "ig") + askInst(i, "ib");
    EXPECT_NEAR(sum, 0.0, 1e-18) << mode;
  }
}

TEST_F(Bsim4, InitialConditionListsTakeOneToThreeValues) {
  BSIM4instance* i = add();
  // Values fill VDS, VGS and VBS in that order. With two values the third stays unset and its
  // given flag stays clear, which is what getic later looks at.
  EXPECT_EQ(b.setList(i, B4_IC, {0.5, 0.2}), OK);
  EXPECT_EQ(i->icVDS, 0.5);
  EXPECT_EQ(i->icVGS, 0.2);
  EXPECT_FALSE(i->given & B4I_ICVBS);
  // A list that is too long is refused before anything is stored: icVDS is still 0.5 afterwards,
  // not 1.
  EXPECT_EQ(b.setList(i, B4_IC, {1, 2, 3, 4}), ERR_BAD_PARAM);
  EXPECT_EQ(i->icVDS, 0.5);
  // getic fills what the list left from the node values.
  ASSERT_EQ(b.prepare(), OK);
  // Only VBS is open, so getic takes it from the nodes as -0.7 - 0.1 = -0.8. The drain at 9.0
  // would give a VDS of 8.9, which shows at the end that the listed 0.5 was not overwritten.
  b.circuit()->rhs[bk] = -0.7;
  b.circuit()->rhs[s] = 0.1;
  b.circuit()->rhs[d] = 9.0;
  ASSERT_EQ(BSIM4getic(b.circuit()->models[20], b.circuit()), OK);
  EXPECT_DOUBLE_EQ(i->icVBS, -0.8);
  EXPECT_EQ(i->icVDS, 0.5);
}

// ---------------------------------------------------------------------------
// Layout geometry (weffcj 1 um, dmcg 0.1 um, dmci 0.2 um, dmdg 0.05 um: an
// isolated end has P 1.6 um and A 0.3 pm^2, a shared one 0.2 um and
// 0.1 pm^2, a merged one 0.1 um and 0.05 pm^2).

constexpr double kW = 1e-6, kDmcg = 1e-7, kDmci = 2e-7, kDmdg = 5e-8;

TEST(Bsim4Geometry, FingerSplitUsesTheParityOfTheTruncatedCount) {
  struct Case {
    double nf;
    int min;
    B4fingers f;  // nuIntD, nuEndD, nuIntS, nuEndS
  };
  // An odd count has one end on each side: 3 fingers give 2 internal and 1 end each. An even count
  // puts both ends on one side, the drain for min 1 and the source otherwise, even for min 5. For
  // 2.7 the truncated 2 is even, so the drain has 2 ends and 0.7 internal. The 1e300 row checks
  // that parity is found without an overflowing conversion.
  for (const Case& c : {Case{1, 0, {0, 1, 0, 1}}, Case{3, 1, {2, 1, 2, 1}}, Case{4, 1, {2, 2, 4, 0}},
                        Case{4, 0, {4, 0, 2, 2}}, Case{2.7, 1, {0.7, 2, 2.7, 0}}, Case{2, 5, {2, 0, 0, 2}},
                        Case{1e300, 1, {1e300, 2, 1e300, 0}}}) {
    const B4fingers f = BSIM4fingerSplit(c.nf, c.min);
    // The tolerance grows with nf, because 2.7 - 2 is not exactly 0.7 in binary and the 1e300 row
    // would need a far larger absolute margin.
    EXPECT_NEAR(f.nuIntD, c.f.nuIntD, 1e-12 * c.nf) << c.nf << " " << c.min;
    EXPECT_EQ(f.nuEndD, c.f.nuEndD);
    EXPECT_NEAR(f.nuIntS, c.f.nuIntS, 1e-12 * c.nf);
    EXPECT_EQ(f.nuEndS, c.f.nuEndS);
  }
}

TEST(Bsim4Geometry, PerimetersAndAreasForEveryGeoCode) {
  struct Case {
    int geo;
    double nf;
    int min;
    double ps, pd, as, ad;  // um and pm^2
  };
  // Each value is a sum over ends and internal diffusions. For geo 9 with 3 fingers the source
  // perimeter is one isolated end plus two shared parts, 1.6 + 2 x 0.2 = 2.0, and the drain is 3 x
  // 0.2 = 0.6. For geo 4 with 4 fingers and min 1 the drain has two merged ends and two internal
  // parts, 2 x 0.1 + 2 x 0.2 = 0.6.
  const std::vector<Case> cases = {
      {0, 1, 0, 1.6, 1.6, 0.3, 0.3},     {1, 1, 0, 1.6, 0.2, 0.3, 0.1},   {2, 1, 0, 0.2, 1.6, 0.1, 0.3},
      {3, 1, 0, 0.2, 0.2, 0.1, 0.1},     {4, 1, 0, 1.6, 0.1, 0.3, 0.05},  {5, 1, 0, 0.2, 0.1, 0.1, 0.05},
      {6, 1, 0, 0.1, 1.6, 0.05, 0.3},    {7, 1, 0, 0.1, 0.2, 0.05, 0.1},  {8, 1, 0, 0.1, 0.1, 0.05, 0.05},
      {9, 3, 0, 2.0, 0.6, 0.5, 0.3},     {10, 3, 0, 0.6, 2.0, 0.3, 0.5},
      // Four fingers: min 0 puts both ends on the source side, min 1 on the drain side.
      {0, 4, 0, 3.6, 0.8, 0.8, 0.4},     {0, 4, 1, 0.8, 3.6, 0.4, 0.8},   {4, 4, 1, 0.8, 0.6, 0.4, 0.3},
      {3, 2.7, 1, 0.54, 0.54, 0.27, 0.27},
  };
  for (const Case& c : cases) {
    B4perimArea pa{};
    ASSERT_TRUE(BSIM4perimArea(c.nf, c.geo, c.min, kW, kDmcg, kDmci, kDmdg, &pa));
    EXPECT_NEAR(pa.Ps, c.ps * 1e-6, 1e-15) << "geo " << c.geo << " nf " << c.nf << " min " << c.min;
    EXPECT_NEAR(pa.Pd, c.pd * 1e-6, 1e-15) << "geo " << c.geo << " nf " << c.nf;
    EXPECT_NEAR(pa.As, c.as * 1e-12, 1e-21) << "geo " << c.geo << " nf " << c.nf;
    EXPECT_NEAR(pa.Ad, c.ad * 1e-12, 1e-21) << "geo " << c.geo << " nf " << c.nf;
  }
  // The four different numbers act as markers: an unknown geometry code has to return false and
  // leave the caller's result as it was.
  B4perimArea untouched{1, 2, 3, 4};
  const Printed p = capture([&] { EXPECT_FALSE(BSIM4perimArea(1, 11, 0, kW, kDmcg, kDmci, kDmdg, &untouched)); });
  EXPECT_EQ(p.out, "Warning: Specified GEO = 11 not matched\n");
  EXPECT_EQ(untouched.Ps, 1);
  EXPECT_EQ(untouched.Ad, 4);
}

TEST(Bsim4Geometry, SeriesResistanceForContactsAndFingers) {
  // rsh 10: a wide contact of one end is rsh dmcg / w = 1 Ohm.
  struct Case {
    int geo, rgeo;
    double nf;
    int min, side;  // side 1 source, 0 drain
    double ohms;
    const char* printed;
  };
  // The end and internal parts are conductances in parallel. For geo 9 with 4 fingers the source
  // has a half end of 0.5 Ohm and two internal fingers of 1 Ohm each, again 0.5 Ohm, which gives
  // 0.25 Ohm. With an unmatched RGEO the end part drops out: three fingers still leave 0.5 Ohm,
  // but one finger leaves nothing, so the second warning follows.
  const std::vector<Case> cases = {
      {0, 1, 1, 0, 1, 1.0, ""},
      {0, 4, 1, 0, 0, 10.0 / 0.9, ""},           // isolated point contact: rsh w / (3 (dmcg + dmci))
      {3, 2, 1, 0, 0, 1e-5 / 6e-7, ""},          // shared point contact: rsh w / (6 dmcg)
      {3, 2, 1, 0, 1, 1.0, ""},                  // the source of RGEO 2 is wide
      {0, 1, 3, 0, 1, 1.0 / 3.0, ""},            // internal 0.5 Ohm parallel to the 1 Ohm end
      {0, 5, 3, 0, 0, 0.5, "Warning: Specified RGEO = 5 not matched\n"},
      {4, 1, 1, 0, 0, 0.5, ""},                  // merged drain end: rsh dmdg / w
      {7, 1, 1, 0, 1, 0.5, ""},                  // merged source divided by its one end
      {9, 1, 2, 0, 1, 0.5, ""},                  // half end, no internal part with two fingers
      {9, 1, 4, 0, 1, 0.25, ""},
      {9, 1, 4, 0, 0, 0.25, ""},
      {10, 1, 4, 0, 1, 0.25, ""},
      {0, 0, 1, 0, 1, 0.0,
       "Warning: Specified RGEO = 0 not matched\nWarning: Zero resistance returned from RdseffGeo\n"},
      {11, 1, 1, 0, 1, 0.0,
       "Warning: Specified GEO = 11 not matched\nWarning: Zero resistance returned from RdseffGeo\n"},
  };
  for (const Case& c : cases) {
    double r = 0;
    const Printed p =
        capture([&] { r = RdseffGeo(c.nf, c.geo, c.rgeo, c.min, kW, 10.0, kDmcg, kDmci, kDmdg, c.side); });
    EXPECT_NEAR(r, c.ohms, 1e-12) << "geo " << c.geo << " rgeo " << c.rgeo << " nf " << c.nf << " side " << c.side;
    EXPECT_EQ(p.out, c.printed) << "geo " << c.geo << " rgeo " << c.rgeo;
  }
  // A point contact with no distance: the message, then the division by zero.
  double r = 0;
  Printed p = capture([&] { r = RdseffGeo(1, 0, 4, 0, kW, 10.0, 0.0, 0.0, 0.0, 1); });
  EXPECT_EQ(p.out, "(DMCG + DMCI) can not be equal to zero\n");
  EXPECT_TRUE(std::isinf(r));
  // A shared drain end takes its contact length from dmcg alone, hence the shorter message than
  // for the isolated end above.
  p = capture([&] { r = RdseffGeo(1, 3, 4, 0, kW, 10.0, 0.0, 0.0, 0.0, 0); });
  EXPECT_EQ(p.out, "DMCG can not be equal to zero\n");
  EXPECT_TRUE(std::isinf(r));
}

// ---------------------------------------------------------------------------
// Setup.

TEST_F(Bsim4, SetupDefaultsDependOnTypeAndMobilityModel) {
  BSIM4model* n = model("mn");
  BSIM4model* p = model("mp");
  // The two models differ in both type and mobility selector, so one prepared circuit shows
  // defaults that follow the type, such as the sign of vth0, next to those that follow mobmod,
  // such as eu.
  setInt(p, "pmos", 1);
  setInt(p, "mobmod", 2);
  setInt(n, "mobmod", 1);
  setReal(n, "toxe", 2e-9);
  add("m1", "mn");
  add("m2", "mp");
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_EQ(n->vth0, 0.7);
  EXPECT_EQ(n->u0, 0.067);
  EXPECT_EQ(n->eu, 1.67);
  EXPECT_EQ(n->uc, -0.0465);
  // Neither toxp nor toxm is given, so both follow the model's toxe rather than a fixed default.
  EXPECT_EQ(n->toxp, 2e-9);
  EXPECT_EQ(n->toxm, 2e-9);
  EXPECT_EQ(p->vth0, -0.7);
  EXPECT_EQ(p->u0, 0.025);
  EXPECT_EQ(p->eu, 1.0);
  EXPECT_EQ(p->ua, 1e-15);
  EXPECT_EQ(p->noia, 6.188e40);
  EXPECT_STREQ(p->version, "4.2.1");
  EXPECT_NEAR(p->cf, 2 * 3.9 * 8.85418e-12 / 3.141592654 * std::log(1 + 4e-7 / 3e-9), 1e-24);
  // The same capacitance as a plain number, so that the check does not rest only on a formula
  // repeated from the model. With an oxide of 3 nm the logarithm is ln(134.3), about 4.90.
  EXPECT_NEAR(p->cf, 1.0773e-10, 1e-14);
  EXPECT_EQ(p->tnom, b.circuit()->nominalTemperature);
  EXPECT_EQ(p->capmod, 2);
  EXPECT_EQ(p->diomod, 1);
  EXPECT_EQ(p->binunit, 1);
  EXPECT_EQ(p->paramchk, 1);
  EXPECT_EQ(p->dsub, p->drout);
  EXPECT_EQ(p->cjswgd, p->cjsws);
}

TEST_F(Bsim4, SetupCopiesAndBinningDefaults) {
  BSIM4model* m = model();
  setReal(m, "llpe0", 2e-9);
  setReal(m, "lint", 1e-8);
  setReal(m, "lk1", 0.3);
  setReal(m, "wua", 1e-10);
  add();
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_EQ(m->llpeb, 2e-9);  // the lpeb variants copy the lpe0 ones
  // dlc and dlcig are not given and take the value of lint. A change of lint alone therefore also
  // moves the capacitance and gate-current lengths.
  EXPECT_EQ(m->dlc, 1e-8);
  EXPECT_EQ(m->dlcig, 1e-8);
  EXPECT_EQ(m->lk1, 0.3);
  EXPECT_EQ(m->wua, 1e-10);
  // Copying a default must not raise the given flag, or the copied value could no longer be told
  // from one the user wrote.
  EXPECT_FALSE(m->llpebGiven);
  EXPECT_EQ(m->DMCGeff, m->dmcg - m->dmcgt);
}

TEST_F(Bsim4, SelectorsOutOfRangeWarnAndFallBack) {
  BSIM4model* m = model();
  // 5 and -1 lie outside their ranges and are replaced with a warning. geomod is different: 7 is
  // kept and handed to the instance, and codes the layout cannot match are reported later, by the
  // geometry routines.
  setInt(m, "capmod", 5);
  setInt(m, "rdsmod", -1);
  setInt(m, "geomod", 7);
  setInt(m, "rgatemod", 1);
  BSIM4instance* i = add();
  // The instance's own bad selector falls back to the model's value, which is why the model was
  // given 1 above and not left at its default.
  setInst(i, "rgatemod", 4);
  setInst(i, "m", 0.5);
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  EXPECT_EQ(count(p.out, "Warning: capMod has been set to its default value: 2.\n"), 1);
  EXPECT_EQ(count(p.out, "Warning: rdsMod has been set to its default value: 0.\n"), 1);
  EXPECT_EQ(count(p.out, "Warning: rgateMod has been set to its global value 1.\n"), 1);
  EXPECT_EQ(m->capmod, 2);
  EXPECT_EQ(m->rdsmod, 0);
  EXPECT_EQ(m->geomod, 7);
  EXPECT_EQ(i->rgatemod, 1);
  EXPECT_EQ(i->geomod, 7);
  EXPECT_EQ(i->rgeomod, 0);
  EXPECT_EQ(i->m, 1.0);
  // With a single device on the bench its block of states has to end exactly at the circuit's
  // total, so setup reserved neither more nor fewer than it uses.
  EXPECT_EQ(i->stateOffset + B4_STATE_COUNT, b.circuit()->stateCount);
}

TEST_F(Bsim4, InternalNodesFollowTheModes) {
  struct Case {
    int rdsmod, rgatemod, rbodymod, trnqsmod;
    int nodes;  // made by setup
  };
  // Each mode adds its own nodes: rdsmod 1 makes two, rgatemod 1 or 2 makes one, rgatemod 3 makes
  // two, rbodymod makes three and trnqsmod makes one. The last row turns everything on and expects
  // 2 + 2 + 3 + 1 = 8.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 2}, {0, 1, 0, 0, 1}, {0, 2, 0, 0, 1}, {0, 3, 0, 0, 2},
      {0, 0, 1, 0, 3}, {0, 0, 0, 1, 1}, {1, 3, 1, 1, 8},
  };
  for (const Case& c : cases) {
    OneDevice t;
    setInt(t.m, "rdsmod", c.rdsmod);
    setInt(t.m, "rgatemod", c.rgatemod);
    setInst(t.i, "rbodymod", c.rbodymod);
    setInst(t.i, "trnqsmod", c.trnqsmod);
    // Taken after the model and the instance exist, so the difference below counts only the nodes
    // that setup made.
    const int before = t.nodes();
    capture([&] { ASSERT_EQ(t.b.prepare(), OK); });
    const int after = t.nodes();
    const BSIM4instance* i = t.i;
    SCOPED_TRACE(testing::Message() << c.rdsmod << c.rgatemod << c.rbodymod << c.trnqsmod);
    EXPECT_EQ(after - before, c.nodes);
    EXPECT_EQ(i->drainNodePrime != t.d, c.rdsmod != 0);
    EXPECT_EQ(i->gateNodePrime != t.g, c.rgatemod != 0);
    EXPECT_EQ(i->gateNodeMid != t.g, c.rgatemod == 3);
    EXPECT_EQ(i->bulkNodePrime != t.bk, c.rbodymod != 0);
    EXPECT_EQ(i->drainBodyNode != t.bk, c.rbodymod != 0);
    // Unlike the other internal nodes, which collapse onto a terminal when their mode is off, the
    // charge node has no terminal to share and is 0.
    EXPECT_EQ(i->chargeNode != 0, c.trnqsmod != 0);
    // The element groups of the modes, and only those.
    EXPECT_NE(i->QqElem, nullptr);
    EXPECT_EQ(i->GEgeElem != nullptr, c.rgatemod != 0);
    EXPECT_EQ(i->BbElem != nullptr, c.rbodymod != 0);
    EXPECT_EQ(i->SbpElem != nullptr, c.rdsmod != 0);
    // A second setup (the pole-zero one) keeps the nodes; unsetup removes them.
    int states = 0;
    ASSERT_EQ(BSIM4setup(t.b.circuit()->matrix, t.m, t.b.circuit(), &states), OK);
    EXPECT_EQ(t.nodes(), after);
    EXPECT_EQ(states, B4_STATE_COUNT);
    ASSERT_EQ(BSIM4unsetup(t.m, t.b.circuit()), OK);
    EXPECT_EQ(t.nodes(), before);
    EXPECT_EQ(t.m->sizeDependParams, nullptr);
    EXPECT_EQ(i->chargeNode, 0);
  }
}

TEST_F(Bsim4, SeriesResistanceDecidesTheDrainAndSourceNodes) {
  struct Case {
    double rsh;
    int nrdGiven;  // -1: not given
    double nrd;
    int rgeomod;
    bool node;
  };
  // A separate node needs a positive resistance. 10 Ohm per square with 0 squares gives none, and
  // neither does rsh 0 with 2 squares. Without nrd the layout decides: rgeomod 0 adds nothing,
  // while rgeomod 1 gives the contact a resistance and so a node.
  for (const Case& c : {Case{10, 1, 0.0, 0, false}, Case{10, -1, 0, 0, false}, Case{10, 1, 2.0, 0, true},
                        Case{10, -1, 0, 1, true}, Case{0, 1, 2.0, 0, false}}) {
    OneDevice t;
    setReal(t.m, "rsh", c.rsh);
    setReal(t.m, "dmcg", 1e-7);
    if (c.nrdGiven > 0) setInst(t.i, "nrd", c.nrd);
    setInst(t.i, "rgeomod", c.rgeomod);
    capture([&] { ASSERT_EQ(t.b.prepare(), OK); });
    EXPECT_EQ(t.i->drainNodePrime != t.d, c.node) << c.rsh << " " << c.nrdGiven << " " << c.nrd << " " << c.rgeomod;
    if (c.node) {
      // Given squares, or one wide end contact: rsh dmcg / weffCJ.
      const double r = c.nrdGiven > 0 ? c.rsh * c.nrd : c.rsh * 1e-7 / t.i->pParam->weffCJ;
      EXPECT_NEAR(t.i->drainConductance, 1.0 / r, 1e-9);
    }
  }
}

TEST_F(Bsim4, ThermalNoiseModelAsksForNodesOnlyWithANoiseAnalysis) {
  BSIM4model* m = model();
  setInt(m, "tnoimod", 1);
  BSIM4instance* i = add();
  // First pass without any noise job: tnoimod 1 alone must leave the drain on its terminal.
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_EQ(i->drainNodePrime, d);
  // The next run's setup (after unsetup) holds a noise analysis.
  (void)BSIM4unsetup(m, b.circuit());
  AnalysisJob op{}, noise{};
  op.name = "DC Operating Point";
  // The noise job is second in the list, so setup has to follow the links from the current job and
  // not look at the first one only.
  op.nextJob = &noise;
  noise.name = "Noise Analysis";
  b.circuit()->currentJob = &op;
  ASSERT_EQ(BSIM4setup(b.circuit()->matrix, m, b.circuit(), nullptr), OK);
  // Both jobs are local variables, so the circuit must not keep a pointer to them after the setup
  // call that needs them.
  b.circuit()->currentJob = nullptr;
  EXPECT_NE(i->drainNodePrime, d);
  EXPECT_NE(i->sourceNodePrime, s);
  (void)BSIM4unsetup(m, b.circuit());
}

TEST_F(Bsim4, GateResistanceWarningsComeWithTheNewNode) {
  BSIM4model* m = model();
  setInt(m, "rgatemod", 3);
  setReal(m, "rshg", 0);
  add();
  // CKTprepare makes the nodes without running the temperature pass. The unsetup that follows
  // removes them, so that the captured setup call makes them afresh and prints its warnings.
  capture([&] { ASSERT_EQ(CKTprepare(b.circuit()), OK); });
  (void)BSIM4unsetup(m, b.circuit());
  Printed p = capture([&] { ASSERT_EQ(BSIM4setup(b.circuit()->matrix, m, b.circuit(), nullptr), OK); });
  EXPECT_EQ(p.out, "Warning: rshg should be positive for rgateMod = 3.\n");
  p = capture([&] { ASSERT_EQ(BSIM4setup(b.circuit()->matrix, m, b.circuit(), nullptr), OK); });
  EXPECT_EQ(p.out, "");  // the nodes exist: no second warning
  (void)BSIM4unsetup(m, b.circuit());
  setInt(m, "rgatemod", 2);
  // A positive rshg silences the earlier warning and leaves xrcrg1 as the only fault in the
  // expected text.
  setReal(m, "rshg", 1);
  setReal(m, "xrcrg1", 0);
  p = capture([&] { ASSERT_EQ(BSIM4setup(b.circuit()->matrix, m, b.circuit(), nullptr), OK); });
  EXPECT_EQ(p.out, "Warning: xrcrg1 <= 0.0 for rgateMod = 2!!!\n");
  (void)BSIM4unsetup(m, b.circuit());
}

// ---------------------------------------------------------------------------
// Size-dependent sets and the temperature pass.

// The nominal-temperature quantities of the threshold.
struct Nominal {
  double vtm0, ni;
  // Thermal voltage, band gap and intrinsic density as functions of temperature. At 300.15 K the
  // ratio factors are 1 and the exponent nearly cancels, since eg0 is about 1.115 and eg0 / (2
  // vtm0) about 21.557, so ni comes out near 1.45e10 per cubic centimetre.
  explicit Nominal(double tnom) {
    vtm0 = 8.617087e-5 * tnom;
    const double eg0 = 1.16 - 7.02e-4 * tnom * tnom / (tnom + 1108.0);
    ni = 1.45e10 * (tnom / 300.15) * std::sqrt(tnom / 300.15) * std::exp(21.5565981 - eg0 / (2.0 * vtm0));
  }
};

TEST_F(Bsim4, EffectiveSizesAndThresholdFollowTheModelEquations) {
  BSIM4model* m = model();
  setReal(m, "lint", 2e-8);
  setReal(m, "wint", 5e-8);
  setReal(m, "ll", 1e-15);  // lln 1: dl = lint + ll / Lnew
  setReal(m, "xl", 1e-8);
  setReal(m, "xw", -1e-8);
  setReal(m, "wmlt", 0.9);
  setReal(m, "lvth0", 0.1);  // absorbed into the derived vth0 only when vth0 is given
  setReal(m, "toxe", 4e-9);
  BSIM4instance* i = add();
  setInst(i, "l", 1e-6);
  setInst(i, "w", 4e-6);
  setInst(i, "nf", 2);
  // Set before prepare because the temperature pass inside it reads the value. The nominal
  // temperature stays as it was, so quantities at both temperatures can be checked in one run.
  b.circuit()->temperature = 350.0;
  const Printed printed = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  const BSIM4SizeDependParam* p = i->pParam;
  ASSERT_NE(p, nullptr);
  // The order of the width steps counts: the multiplier comes first, then the split over fingers,
  // then xw per finger. 4 um x 0.9 / 2 - 0.01 um gives 1.79 um. The length is 1.01 um.
  const double lnew = 1e-6 + 1e-8, wnew = 4e-6 * 0.9 / 2 - 1e-8;
  // The ll term is divided by the new length, not the drawn one: 1e-15 / 1.01e-6 adds about 1 nm
  // to lint. The reduction applies at both ends, which is why the effective sizes below subtract
  // it twice.
  const double dl = 2e-8 + 1e-15 / lnew;
  EXPECT_DOUBLE_EQ(p->leff, lnew - 2 * dl);
  EXPECT_DOUBLE_EQ(p->weff, wnew - 2 * 5e-8);
  EXPECT_DOUBLE_EQ(p->leffCV, lnew - 2 * dl);  // dlc defaults to lint, llc to ll
  EXPECT_DOUBLE_EQ(p->weffCJ, wnew - 2 * 5e-8);

  // Threshold: vth0 not given, so vfb = -1 and vth0 = vfb + phi + k1 sqrt(phi)
  // with k1, k2 from gamma1, gamma2 at the nominal temperature.
  const Nominal nom(m->tnom);
  const double coxe = 3.9 * 8.85418e-12 / 4e-9;
  const double phi = nom.vtm0 * std::log(1.7e17 / nom.ni) + 0.4;
  const double gamma1 = 5.753e-12 * std::sqrt(1.7e17) / coxe, gamma2 = 5.753e-12 * std::sqrt(6e16) / coxe;
  const double vbx = phi - 7.7348e-4 * 1.7e17 * 1.55e-7 * 1.55e-7;
  // The k2 formula below uses vbx as it stands, which suits a negative value only. Here it is
  // about 0.82 - 3.16 = -2.34.
  ASSERT_LT(vbx, 0.0);
  const double vbm = -3;
  const double k2 = (gamma1 - gamma2) * (std::sqrt(phi - vbx) - std::sqrt(phi)) /
                    (2 * (std::sqrt(phi * (phi - vbm)) - phi) + vbm);
  const double k1 = gamma2 - 2 * k2 * std::sqrt(phi - vbm);
  EXPECT_NEAR(p->phi, phi, 1e-12);
  EXPECT_NEAR(p->k1, k1, 1e-12);
  EXPECT_NEAR(p->k2, k2, 1e-12);
  EXPECT_DOUBLE_EQ(p->vfb, -1.0);
  const double vth0 = -1.0 + phi + k1 * std::sqrt(phi);
  EXPECT_NEAR(p->vth0, vth0, 1e-12);
  // vbsc from k1 and k2 (k2 < 0), clamped to [-30, -3] and capped at vbm.
  double vbsc = 0.9 * (phi - std::pow(0.5 * k1 / k2, 2));
  vbsc = std::fmin(std::fmax(vbsc, -30.0), -3.0);
  EXPECT_NEAR(p->vbsc, std::fmin(vbsc, vbm), 1e-12);
  // The zero-bias flat band of the threshold at 350 K: short-channel and
  // narrow-width terms, the pocket and the temperature shift.
  const double tRatio = 350.0 / m->tnom;
  const double epsSi = 1.03594e-10, eps0 = 8.85418e-12;
  const double xdep0 = std::sqrt(2 * epsSi / (1.60219e-19 * 1.7e17 * 1e6)) * std::sqrt(phi);
  const double factor1 = std::sqrt(epsSi / (3.9 * eps0) * 4e-9);
  const double ltw = factor1 * std::sqrt(xdep0);
  // The roll-off function of the short-channel terms, falling towards zero as the length grows.
  // From 34 upwards a constant replaces the formula; it equals about exp(-34), so the two pieces
  // join without a visible step and the exponential is not formed for large arguments.
  auto f = [](double x) {
    if (x >= 34) return 1.7139084316226671e-15;
    const double e = std::exp(x);
    return e / (std::pow(e - 1, 2) + 2 * e * 1.713908431e-15);
  };
  const double vbi = nom.vtm0 * std::log(1e20 * 1.7e17 / (nom.ni * nom.ni));
  // dvt0w defaults to 0, so the whole narrow-width term vanishes. It is written out to keep the
  // sum below in the same shape as the model's equation.
  const double t8 = 0.0 * f(5.3e6 * p->weff * p->leff / ltw) * (vbi - phi);  // dvt0w 0
  const double t9 = 2.2 * f(0.53 * p->leff / ltw) * (vbi - phi);
  const double t4 = 4e-9 * phi / (p->weff + 2.5e-6);
  const double t5 = k1 * (std::sqrt(1 + 1.74e-7 / p->leff) - 1) * std::sqrt(phi) + (-0.11) * (tRatio - 1);
  EXPECT_NEAR(p->vfbzb, vth0 - t8 - t9 + 80 * t4 + t5 - phi - k1 * std::sqrt(phi), 1e-12);
  // Mobility and saturation velocity at 350 K.
  EXPECT_NEAR(p->u0temp, 0.067 * std::pow(tRatio, -1.5), 1e-15);
  EXPECT_NEAR(p->vsattemp, 8e4 - 3.3e4 * (tRatio - 1), 1e-9);
  EXPECT_NEAR(m->vtm, 8.617087e-5 * 350.0, 1e-15);
  // The critical voltage at the limiting's thermal voltage (300.15 K) for a 1e-14 A junction.
  const double vtLimit = 1.3806226e-23 * 300.15 / 1.6021918e-19;
  EXPECT_NEAR(m->vcrit, vtLimit * std::log(vtLimit / (1.141213562373095 * 1.0e-14)), 1e-9);
  // Overlaps derived from xj, with the fringe capacitance, per finger width.
  const double cgdo = 0.6 * 1.5e-7 * coxe;
  EXPECT_NEAR(m->cgdo, cgdo, 1e-22);
  // The instance value is the model's overlap per metre plus the fringe part, times the
  // capacitance width of one finger. The gate-bulk value two lines below uses the length and the
  // finger count of 2 instead.
  EXPECT_NEAR(i->cgdo, (cgdo + m->cf) * p->weffCV, 1e-25);
  EXPECT_NEAR(m->cgbo, 2 * 5e-8 * coxe, 1e-22);  // dwc defaults to wint
  EXPECT_NEAR(p->cgbo, m->cgbo * p->leffCV * 2, 1e-28);
  EXPECT_EQ(printed.err, "");
}

TEST_F(Bsim4, BinningAddsTheLengthTermsInMicrons) {
  BSIM4model* m = model();
  setReal(m, "vth0", 0.5);
  setReal(m, "lvth0", 0.1);
  setReal(m, "wvth0", 0.2);
  setReal(m, "pvth0", 0.4);
  BSIM4instance* i = add();
  setInst(i, "l", 1e-6);
  setInst(i, "w", 2e-6);
  ASSERT_EQ(b.prepare(), OK);
  // leff 1 um, weff 2 um: 0.5 + 0.1 + 0.2/2 + 0.4/2.
  EXPECT_NEAR(i->pParam->vth0, 0.9, 1e-12);
  const double phi = i->pParam->phi;
  // With vth0 given the derivation runs the other way: the flat-band voltage follows from the
  // binned threshold, where the test above started from a flat band of -1 and obtained vth0.
  EXPECT_NEAR(i->pParam->vfb, 0.9 - phi - i->pParam->k1 * std::sqrt(phi), 1e-12);
}

TEST_F(Bsim4, SetsAreSharedPerGeometryAndRebuiltEachPass) {
  BSIM4model* m = model();
  BSIM4instance* a = add("m1");
  BSIM4instance* c = add("m2");
  BSIM4instance* e = add("m3");
  setInst(a, "l", 1e-6);
  setInst(c, "l", 1e-6);
  // Differs from the others by only 1e-16 m and must still get its own set, so sizes are matched
  // exactly and not within a tolerance.
  setInst(e, "l", 1.0000000001e-6);
  setReal(m, "k2", -0.02);  // the k1 warning prints once per set made
  const Printed first = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  EXPECT_EQ(a->pParam, c->pParam);
  EXPECT_NE(a->pParam, e->pParam);
  int sets = 0;
  for (BSIM4SizeDependParam* p = m->sizeDependParams; p; p = p->next) ++sets;
  EXPECT_EQ(sets, 2);
  // Three devices but two warnings: m2 reuses the set of m1, so the work and its messages are not
  // repeated.
  EXPECT_EQ(count(first.out, "Warning: k1 should be specified with k2.\n"), 2);
  // A second pass drops the old sets (the sanitizer catches a leak) and makes them again.
  capture([&] { ASSERT_EQ(CKTtempUpdate(b.circuit()), OK); });
  sets = 0;
  for (BSIM4SizeDependParam* p = m->sizeDependParams; p; p = p->next) ++sets;
  EXPECT_EQ(sets, 2);
  EXPECT_EQ(a->pParam, c->pParam);
}

TEST_F(Bsim4, NonPositiveEffectiveSizeEndsThePass) {
  struct Case {
    const char* keyword;
    double value;
    const char* message;
  };
  // Every reduction is taken at both ends, so 6e-7 turns a size of 1e-6 into 1e-6 - 1.2e-6 =
  // -2e-7.
  for (const Case& c : {Case{"lint", 6e-7, "Effective channel length <= 0"},
                        Case{"wint", 6e-7, "Effective channel width <= 0"},
                        Case{"dlc", 6e-7, "Effective channel length for C-V <= 0"},
                        Case{"dwc", 6e-7, "Effective channel width for C-V <= 0"},
                        Case{"dwj", 6e-7, "Effective channel width for S/D junctions <= 0"}}) {
    OneDevice t;
    setReal(t.m, c.keyword, c.value);
    setInst(t.i, "l", 1e-6);
    setInst(t.i, "w", 1e-6);
    // Setup does not look at the effective sizes, so preparation still succeeds. Keeping the two
    // calls apart shows that the error comes from the temperature pass.
    ASSERT_EQ(CKTprepare(t.b.circuit()), OK);
    EXPECT_EQ(CKTtempUpdate(t.b.circuit()), ERR_BAD_PARAM) << c.keyword;
    EXPECT_TRUE(t.b.saw(std::string("Fatal error: BSIM4: mosfet m1, model mn: ") + c.message)) << c.keyword;
  }
}

TEST_F(Bsim4, JunctionClampsAndResetsPrintOnTheErrorStream) {
  BSIM4model* m = model();
  setReal(m, "pbs", 0.05);
  setReal(m, "ijthsfwd", 0);
  setReal(m, "xjbvd", 0);
  setReal(m, "tcj", -0.05);  // -0.05 x 50 K < -1
  // The zero cjd, pbd of 1 and ijthdfwd of 0.2 give the drain side nothing to report for these
  // three values. Its only line in the expected text is the sidewall clamp.
  setReal(m, "cjd", 0);
  setReal(m, "pbd", 1);
  setReal(m, "ijthdfwd", 0.2);
  // 0.02 V per kelvin over 50 K takes 1 V off the sidewall potentials of source and drain, which
  // pushes both under the 0.01 limit.
  setReal(m, "tpbsw", 0.02);
  BSIM4instance* i = add();
  b.circuit()->temperature = 350.15;
  const Printed first = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  EXPECT_EQ(first.err,
            "Given pbs is less than 0.1. Pbs is set to 0.1.\n"
            "Temperature effect has caused cjs to be negative. Cjs is clamped to zero.\n"
            "Temperature effect has caused pbsws to be less than 0.01. Pbsws is clamped to 0.01.\n"
            "Temperature effect has caused pbswd to be less than 0.01. Pbswd is clamped to 0.01.\n"
            "Ijthsfwd reset to 0.1.\n");
  (void)i;
  EXPECT_EQ(m->pbs, 0.1);
  EXPECT_EQ(m->xjbvd, 0.0);  // diomod 1 resets nothing
  EXPECT_EQ(m->SunitAreaTempJctCap, 0.0);
  // The repairs persist: a second pass repeats only the temperature clamps.
  const Printed second = capture([&] { ASSERT_EQ(CKTtempUpdate(b.circuit()), OK); });
  EXPECT_EQ(count(second.err, "Given pbs"), 0);
  EXPECT_EQ(count(second.err, "Ijthsfwd"), 0);
  EXPECT_EQ(count(second.err, "Cjs is clamped"), 1);
}

TEST_F(Bsim4, JunctionLimitsOfTheDiodeModels) {
  BSIM4model* m = model();
  setInt(m, "diomod", 2);
  // Far below the saturation current, so the pass replaces it by ten times that current. This is
  // where the ln(10 - 1) = ln 9 in the reverse limit below comes from.
  setReal(m, "ijthsrev", 1e-30);
  BSIM4instance* i = add();
  setInst(i, "as", 1e-12);
  setInst(i, "ps", 0);
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  EXPECT_EQ(count(p.err, "Warning: ijthsrev too small and set to 10 times IsbSat.\n"), 1);
  const double nvtm = m->vtm;  // njs 1
  // Source saturation current: area x jss; perimeter 0 since permod 1 and ps 0 - weffCJ nf < 0.
  const double isat = 1e-12 * 1e-4 + i->Pseff * m->jsws + i->pParam->weffCJ * m->jswgs;
  const double xexp = 1.713908431e-15;  // bvs / Nvtm beyond the exponent threshold
  EXPECT_EQ(i->XExpBVS, xexp);
  const double tb = 1 + 0.1 / isat - xexp;
  // Positive root of the quadratic for the voltage at which the junction reaches 0.1 A. With so
  // small a breakdown term it reduces to nvtm ln(1 + 0.1 / isat), the form that the direct call
  // with a zero term checks at the end.
  EXPECT_NEAR(i->vjsmFwd, nvtm * std::log(0.5 * (tb + std::sqrt(tb * tb + 4 * xexp))), 1e-12);
  EXPECT_NEAR(i->vjsmRev, -10.0 - nvtm * std::log(9.0), 1e-12);
  EXPECT_NEAR(BSIM4junctionLimit(0.025, 0.1, 1e-14, 0.0), 0.025 * std::log(1 + 0.1 / 1e-14), 1e-9);
}

TEST_F(Bsim4, BodyAndGateConductancesOfTheTemperaturePass) {
  BSIM4model* m = model();
  setReal(m, "rshg", 0);  // no gate electrode resistance
  BSIM4instance* i = add();
  setInst(i, "rbodymod", 1);
  setInst(i, "rgatemod", 1);
  setInst(i, "rbdb", 5e-4);
  setInst(i, "rbpb", 100);
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  // 5e-4 Ohm would give 2000 mho, but a body resistance this small is held at a conductance of
  // 1e3. The 100 Ohm branch is inverted normally, with 1e-12 added to it.
  EXPECT_EQ(i->grbdb, 1e3);
  EXPECT_DOUBLE_EQ(i->grbpb, 1.0 / 100 + 1e-12);
  EXPECT_DOUBLE_EQ(i->grbps, 1.0 / 50 + 1e-12);  // the model's default
  EXPECT_EQ(i->grgeltd, 1e3);
  EXPECT_EQ(count(p.out, "Warning: The gate conductance reset to 1.0e3 mho.\n"), 1);
  // A diode model outside 0..2 cannot come from setup; the routine itself
  // names it and changes nothing.
  m->diomod = 3;
  // Seven outputs are preset to 7, so their sum of 49 at the end shows that the routine returned
  // without writing results.
  double x = 7, v = 7, iv = 7, s1 = 7, vr = 7, ir = 7, s2 = 7;
  const Printed q =
      capture([&] { BSIM4diodeLimits(m, 0.025, 1e-14, 0.1, 0.1, 1, 10, "", &x, &v, &iv, &s1, &vr, &ir, &s2); });
  EXPECT_EQ(q.out, "Specified dioMod = 3 not matched\n");
  EXPECT_EQ(x + v + iv + s1 + vr + ir + s2, 49);
}

TEST_F(Bsim4, GeometryWarningsOfTheTemperaturePassRepeatPerValue) {
  BSIM4model* m = model();
  setInt(m, "geomod", 11);
  add();
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  // Four matches the two perimeters and two areas that are left to the layout when ps, pd, as and
  // ad are not given.
  EXPECT_EQ(count(p.out, "Warning: Specified GEO = 11 not matched\n"), 4);
}

TEST_F(Bsim4, SeriesConductanceFallsBackWithItsWarning) {
  BSIM4model* m = model();
  setInt(m, "rdsmod", 1);
  BSIM4instance* i = add();
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  // rdsmod 1 makes the internal nodes; nrs and nrd not given with rgeomod 0 give 0 Ohm.
  EXPECT_EQ(i->sourceConductance, 1e3);
  EXPECT_EQ(i->drainConductance, 1e3);
  EXPECT_EQ(count(p.out, "Warning: Source conductance reset to 1.0e3 mho.\n"), 1);
  EXPECT_EQ(count(p.out, "Warning: Drain conductance reset to 1.0e3 mho.\n"), 1);
  // The ask reports the series path as a resistance, so the fallback conductance of 1e3 reads back
  // as 1e-3.
  double rs = 0;
  ASSERT_EQ(b.ask(i, B4_SOURCECONDUCT, &rs), OK);
  EXPECT_DOUBLE_EQ(rs, 1e-3);
}

TEST_F(Bsim4, SaturationDensitiesAtTemperatureAndTheOxideRule) {
  BSIM4model* m = model();
  setReal(m, "jsws", 2e-10);
  setReal(m, "xtid", 2);
  setReal(m, "njd", 1.5);
  setReal(m, "toxe", 3e-9);
  setReal(m, "toxp", 2e-9);
  setReal(m, "dtox", 0.5e-9);
  add();
  b.circuit()->temperature = 380.0;
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  // 2 nm + 0.5 nm is not 3 nm. In that conflict the two thicknesses stand and dtox is dropped,
  // which the toxp and coxp checks below confirm.
  EXPECT_EQ(p.out, "Warning: toxe, toxp and dtox all given and toxe != toxp + dtox; dtox ignored.\n");
  const Nominal nom(m->tnom);
  const double eg = 1.16 - 7.02e-4 * 380.0 * 380.0 / (380.0 + 1108.0);
  const double eg0 = 1.16 - 7.02e-4 * m->tnom * m->tnom / (m->tnom + 1108.0);
  // The source side uses xtid's counterpart at its default of 3 and an emission coefficient of 1,
  // while the drain side uses the given 2 and 1.5. The drain density itself is not given and takes
  // over jsws.
  const double t0 = eg0 / nom.vtm0 - eg / (8.617087e-5 * 380.0), t1 = std::log(380.0 / m->tnom);
  // Compared as a ratio, because the densities are so small that a fixed tolerance would accept
  // almost anything.
  EXPECT_NEAR(m->SjctSidewallTempSatCurDensity / (2e-10 * std::exp((t0 + 3 * t1) / 1.0)), 1.0, 1e-12);
  EXPECT_NEAR(m->DjctSidewallTempSatCurDensity / (2e-10 * std::exp((t0 + 2 * t1) / 1.5)), 1.0, 1e-12);
  EXPECT_EQ(m->toxp, 2e-9);  // nothing derived from dtox
  EXPECT_NEAR(m->coxp, 3.9 * 8.85418e-12 / 2e-9, 1e-18);

  // At the nominal temperature the densities are the parameters themselves.
  b.circuit()->temperature = m->tnom;
  capture([&] { ASSERT_EQ(CKTtempUpdate(b.circuit()), OK); });
  EXPECT_EQ(m->SjctTempSatCurDensity, m->jss);
  EXPECT_EQ(m->DjctSidewallTempSatCurDensity, 2e-10);
}

TEST_F(Bsim4, GivenK2WarnsOfK1AndOfTheParametersItOverrides) {
  BSIM4model* m = model();
  setReal(m, "k2", -0.01);
  setReal(m, "nsub", 1e17);
  setReal(m, "gamma2", 0.3);
  setReal(m, "eu", -1);
  BSIM4instance* i = add();
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  // The text is compared as a whole, which fixes the order of the messages as well as their
  // wording. The given k2 wins over nsub and gamma2, and the missing k1 is filled with its default
  // 0.53.
  EXPECT_EQ(p.out,
            "Warning: eu has been negative; reset to 0.0.\n"
            "Warning: k1 should be specified with k2.\n"
            "Warning: nsub is ignored because k1 or k2 is given.\n"
            "Warning: gamma2 is ignored because k1 or k2 is given.\n");
  EXPECT_EQ(i->pParam->k1, 0.53);
  EXPECT_EQ(i->pParam->k2, -0.01);
  EXPECT_EQ(i->pParam->eu, 0.0);
}

TEST_F(Bsim4, EffectiveJunctionGeometryOfTheTemperaturePass) {
  BSIM4model* m = model();
  setReal(m, "dmcg", 1e-7);
  setReal(m, "dmci", 2e-7);
  BSIM4instance* i = add();
  setInst(i, "w", 2e-6);
  setInst(i, "nf", 2);
  setInst(i, "ps", 5e-6);
  ASSERT_EQ(b.prepare(), OK);
  // ps given, permod 1: the gate edges leave it; pd from the layout (two
  // fingers, min 0: the drain is one internal diffusion counted twice).
  const double wcj = i->pParam->weffCJ;
  EXPECT_DOUBLE_EQ(wcj, 1e-6);
  // Two gate edges of 1 um leave 3 um of the given 5 um as junction perimeter. With permod 0, set
  // further down, the given value is used without this subtraction.
  EXPECT_NEAR(i->Pseff, 5e-6 - wcj * 2, 1e-18);
  EXPECT_NEAR(i->Pdeff, 2 * 2e-7, 1e-18);
  EXPECT_NEAR(i->Adeff, 2 * 1e-7 * wcj, 1e-24);
  EXPECT_NEAR(i->Aseff, 2 * 3e-7 * wcj, 1e-24);  // two isolated source ends
  setInt(m, "permod", 0);
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);
  EXPECT_EQ(i->Pseff, 5e-6);
}

// ---------------------------------------------------------------------------
// Parameter check.

TEST_F(Bsim4, CheckGoldenMessagesWithAFatalVerdict) {
  BSIM4model* m = model();
  ParamValue pv;
  pv.sValue = "4.2";
  ASSERT_EQ(BSIM4mParam(B4_MOD_VERSION, &pv, m), OK);
  setReal(m, "ngcon", 0.5);
  setReal(m, "a2", 2.0);
  setReal(m, "tnoia", -1.0);
  setReal(m, "cgdo", -1e-12);
  // The check looks at acde after scaling with the channel doping, so the factor (1.7e17 /
  // 2e16)^0.25, about 1.71, is multiplied in here to make the scaled value exactly 0.3.
  setReal(m, "acde", 0.3 * std::pow(1.7e17 / 2e16, 0.25));
  BSIM4instance* i = add();
  setInst(i, "rgatemod", 3);
  setInst(i, "acnqsmod", 1);
  setInst(i, "nf", 0.5);
  setReal(m, "rshg", 1);
  // Preparation is kept out of the capture so that the expected text holds only what the
  // temperature pass prints, and its error code can be read separately.
  ASSERT_EQ(CKTprepare(b.circuit()), OK);
  int rc = 0;
  const Printed p = capture([&] { rc = CKTtempUpdate(b.circuit()); });
  EXPECT_EQ(rc, ERR_BAD_PARAM);
  EXPECT_EQ(p.out,
            "Warning: This model is BSIM4.2.1; you specified a wrong version number.\n"
            "Warning: You've selected both Rg and charge deficit NQS; select one only.\n"
            "Warning: Acde = 0.3 is too small.\n"
            "Fatal: Number of finger = 0.5 is smaller than one.\n"
            "Fatal: The parameter ngcon cannot be smaller than one.\n"
            "Warning: Ngcon must be equal to one or two; reset to 1.0.\n"
            "Warning: Acde = 0.3 is too small.\n"
            "Warning: A2 = 2 is larger than 1. A2 is set to 1 and A1 is set to 0.\n"
            "Warning: cgdo = -1e-12 is negative. Set to zero.\n"
            "Warning: tnoia = -1 is negative. Set to zero.\n");
  EXPECT_TRUE(p.saw("Fatal error:  during BSIM4.2.1 parameter checking for model: mn in device: m1"));
  // The repairs are stored even though the verdict is fatal, and checking goes on after the first
  // fatal message. An ngcon of 0.5 therefore yields both a fatal line and a reset.
  EXPECT_EQ(m->ngcon, 1.0);
  EXPECT_EQ(m->cgdo, 0.0);
  EXPECT_EQ(m->tnoia, 0.0);
  EXPECT_EQ(i->pParam->a2, 1.0);
  EXPECT_EQ(i->pParam->a1, 0.0);
}

TEST_F(Bsim4, CheckWarningsLetThePassGoOnAndParamchkZeroSkipsTheSecondTable) {
  BSIM4model* m = model();
  setReal(m, "a2", 0.005);
  BSIM4instance* first = add("m1");
  BSIM4instance* second = add("m2");
  // A second length makes a second size set, so the a2 warning is expected twice and an engine
  // message for each device.
  setInst(second, "l", 2e-6);
  const Printed p = capture([&] { ASSERT_EQ(b.prepare(), OK); });
  EXPECT_EQ(count(p.out, "Warning: A2 = 0.005 is too small. Set to 0.01.\n"), 2);
  EXPECT_TRUE(p.saw("Warning:  during BSIM4.2.1 parameter checking for model: mn in device: m1"));
  EXPECT_TRUE(p.saw("Warning:  during BSIM4.2.1 parameter checking for model: mn in device: m2"));
  EXPECT_EQ(first->pParam->a2, 0.01);
  ASSERT_NE(second->pParam, nullptr);

  // The a2 message belongs to the part of the check that paramchk controls, so with no other
  // parameter changed the next pass prints nothing at all.
  setInt(m, "paramchk", 0);
  const Printed q = capture([&] { ASSERT_EQ(CKTtempUpdate(b.circuit()), OK); });
  EXPECT_EQ(q.out, "");
  EXPECT_TRUE(q.engine.empty());
}

TEST_F(Bsim4, CheckNgconTwoIsQuietAndANaNResets) {
  BSIM4model* m = model();
  BSIM4instance* i = add();
  ASSERT_EQ(b.prepare(), OK);
  // Fields are written directly and the check is called on its own, without another pass. Its
  // return value grades the result: 0 for no message, 1 for warnings and 2 for a fatal finding.
  m->ngcon = 2.0;
  Printed p = capture([&] { EXPECT_EQ(BSIM4checkModel(m, i, b.circuit()), 0); });
  EXPECT_EQ(p.out, "");
  // A NaN is not smaller than one, so it gives no fatal message. It equals neither one nor two
  // either, so it has to end in the reset.
  m->ngcon = std::numeric_limits<double>::quiet_NaN();
  p = capture([&] { EXPECT_EQ(BSIM4checkModel(m, i, b.circuit()), 1); });
  EXPECT_EQ(p.out, "Warning: Ngcon must be equal to one or two; reset to 1.0.\n");
  EXPECT_EQ(m->ngcon, 1.0);
  // The gate length test uses the drawn l plus xl, not scaled.
  i->l = 1e-7;
  // Equal to the gate length of 1e-7, which is already fatal because xgl must be strictly smaller.
  m->xgl = 1e-7;
  p = capture([&] { EXPECT_EQ(BSIM4checkModel(m, i, b.circuit()), 2); });
  EXPECT_EQ(p.out, "Fatal: The parameter xgl must be smaller than Ldrawn+XL.\n");
}

// ---------------------------------------------------------------------------
// Netlists: levels 14 and 54 run every analysis after the model checks.

TEST(Bsim4Netlist, Levels14And54SelectTheModelAndEveryAnalysisRunsAfterTheChecks) {
  struct Case {
    const char* level;
    int type;  // device-type index the level selects
    const char* analysis;
  };
  // Levels 14 and 54 sit at device-type indexes 20 and 21. The rows alternate between them, so
  // both levels are used and each analysis kind runs once.
  for (const Case& c : {Case{"14", 20, ".op"}, Case{"54", 21, ".dc v1 0 1 0.5"}, Case{"14", 20, ".tran 1n 10n"},
                        Case{"54", 21, ".ac dec 1 1 10"}, Case{"14", 20, ".pz 2 0 2 0 cur pz"}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " " << c.analysis);
    std::unique_ptr<mos_test::Deck> deck;
    int rc = OK;
    const Printed p = capture([&] {
      // capmod=7 is repaired by setup and a2=2 by the parameter check, so their two warnings act
      // as markers that both steps ran. Each is expected exactly once, for the pole-zero row too.
      deck = std::make_unique<mos_test::Deck>(
          std::string("Bsim4\nv1 1 0 1\nv2 3 0 1\nr2 3 2 1k\nm1 2 1 0 0 mn l=1u w=2u\n") + ".model mn nmos level=" +
          c.level + " capmod=7 a2=2\n" + c.analysis + "\n.end\n");
      ASSERT_NE(deck->circuit, nullptr);
      rc = deck->run();
    });
    // Tested again because the ASSERT inside the lambda leaves only the lambda, and the lines
    // below would go through a null circuit.
    ASSERT_NE(deck->circuit, nullptr);
    const ModelRecord* model = deck->circuit->engine_circuit->models[c.type];
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->instances->name, "m1");
    // Setup and the check ran and printed before the run.
    EXPECT_EQ(count(p.out, "Warning: capMod has been set to its default value: 2.\n"), 1);
    EXPECT_EQ(count(p.out, "Warning: A2 = 2 is larger than 1. A2 is set to 1 and A1 is set to 0.\n"), 1);
    EXPECT_EQ(rc, OK);
  }
}

}  // namespace

namespace {

// A fresh run prepares the circuit with its own jobs current, so the thermal
// noise model's internal nodes follow the run's .noise card, not the jobs of
// whatever ran before.
TEST(Bsim4Netlist, ANoiseCardInTheRunMakesTheThermalNoiseNodes) {
  // Both decks set tnoimod=1 and differ only in their analysis card, so a difference in the
  // internal nodes can come from the .noise card alone.
  for (const bool noise : {false, true}) {
    SCOPED_TRACE(noise ? "with .noise" : "without .noise");
    std::unique_ptr<mos_test::Deck> deck;
    (void)capture([&] {
      deck = std::make_unique<mos_test::Deck>(
          std::string("Bsim4\nv1 1 0 1 ac 1\nv2 2 0 1\nm1 2 1 0 0 mn l=1u w=2u\n.model mn nmos level=14 tnoimod=1\n") +
          (noise ? ".noise v(2) v1 dec 1 1 10\n" : ".op\n") + ".end\n");
      ASSERT_NE(deck->circuit, nullptr);
      (void)deck->run();
    });
    ASSERT_NE(deck->circuit, nullptr);
    const ModelRecord* model = deck->circuit->engine_circuit->models[20];
    ASSERT_NE(model, nullptr);
    const auto* m = static_cast<const BSIM4instance*>(model->instances);
    // Compares the internal node with the terminal: they must differ with the noise card and be
    // the same node without it. The source side is checked the same way, since the two nodes are
    // made separately.
    EXPECT_EQ(m->drainNodePrime != m->drainNode(), noise);
    EXPECT_EQ(m->sourceNodePrime != m->sourceNode(), noise);
  }
}

}  // namespace
