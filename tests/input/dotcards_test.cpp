// Analysis and option cards: each analysis card makes its job with the right
// parameters (recorded by keyword through a test analysis list with the
// parameter tables of the analyses), the syntax messages of the output
// fields, and ".options" cards setting the task's option values.
#include "input/dotcards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cards_fixture.h"
#include "input/errtext.h"
#include "input/symtab.h"
#include "kernel/anparams.h"
#include "kernel/simulator.h"

namespace {

using cards_test::Cards;
using V = std::vector<std::string>;

// Filled by Record in the order the parser sets parameters, so the tests check the order of the
// calls as well as their values. It is a global because the set entry of an analysis is a plain
// function pointer with no fixture behind it; SetUp empties it so that nothing carries over
// between tests.
std::vector<std::string> gSets;  // "ANALYSIS keyword=value"

constexpr UnitsCode kU{};
// In these tables the number after the keyword is the id Record searches for, and the one after it
// is the type handed to Show. That type decides the printed form: nodei of ".pz" comes out as
// "node:out", name1 of ".dc" as "name:vin". A keyword missing from a table cannot be set by name,
// which the "dex" and "pct" cards below rely on.
const ParameterDescriptor kAc[] = {{"start", 4, 0x3004, "", kU}, {"stop", 5, 0x3004, "", kU},
                                   {"numsteps", 6, 0x3002, "", kU}, {"dec", 1, 0x2001, "", kU},
                                   {"oct", 2, 0x2001, "", kU},     {"lin", 3, 0x2001, "", kU}};
const ParameterDescriptor kDc[] = {{"start1", 1, 0x2004, "", kU}, {"stop1", 2, 0x2004, "", kU},
                                   {"step1", 3, 0x2004, "", kU},  {"start2", 6, 0x2004, "", kU},
                                   {"stop2", 7, 0x2004, "", kU},  {"step2", 8, 0x2004, "", kU},
                                   {"name1", 4, 0x2040, "", kU},  {"name2", 9, 0x2040, "", kU}};
const ParameterDescriptor kTran[] = {{"tstart", 1, 0x2004, "", kU}, {"tstop", 2, 0x2004, "", kU},
                                     {"tstep", 3, 0x2004, "", kU},  {"tmax", 4, 0x2004, "", kU},
                                     {"uic", 5, 0x2001, "", kU}};
const ParameterDescriptor kPz[] = {{"nodei", 1, 0x3010, "", kU}, {"nodeg", 2, 0x3010, "", kU},
                                   {"nodej", 3, 0x3010, "", kU}, {"nodek", 4, 0x3010, "", kU},
                                   {"vol", 5, 0x3001, "", kU},   {"cur", 6, 0x3001, "", kU},
                                   {"pol", 7, 0x3001, "", kU},   {"zer", 8, 0x3001, "", kU},
                                   {"pz", 9, 0x3001, "", kU}};
const ParameterDescriptor kTf[] = {{"outpos", 1, 0x2020, "", kU}, {"outneg", 2, 0x2020, "", kU},
                                   {"outname", 5, 0x2020, "", kU}, {"outsrc", 3, 0x2040, "", kU},
                                   {"insrc", 4, 0x2040, "", kU}};
const ParameterDescriptor kNoise[] = {{"output", 1, 0x2020, "", kU},   {"outputref", 2, 0x2020, "", kU},
                                      {"input", 3, 0x2020, "", kU},    {"dec", 8, 0x2001, "", kU},
                                      {"oct", 9, 0x2001, "", kU},      {"lin", 10, 0x2001, "", kU},
                                      {"numsteps", 6, 0x2002, "", kU}, {"start", 4, 0x2004, "", kU},
                                      {"stop", 5, 0x2004, "", kU},     {"ptspersum", 7, 0x2002, "", kU}};
const ParameterDescriptor kSens[] = {{"outpos", 2, 0x3020, "", kU},   {"outneg", 3, 0x3020, "", kU},
                                     {"outsrc", 4, 0x3040, "", kU},   {"outname", 5, 0x3020, "", kU},
                                     {"start", 10, 0x3004, "", kU},   {"stop", 11, 0x3004, "", kU},
                                     {"numsteps", 12, 0x3002, "", kU}, {"dec", 13, 0x2001, "", kU},
                                     {"oct", 14, 0x2001, "", kU},     {"lin", 15, 0x2001, "", kU},
                                     {"dc", 16, 0x2001, "", kU}};

const AnalysisDescriptor* const* List() { return gSimulator->analysisList(); }

// Stands in for the setter of the eight test analyses. The job's type is its index in the
// installed list, which gives the analysis and its table; the id then gives the row, and so the
// keyword. Nothing is stored in the job itself: ".tran 1n 100n" leaves just "TRAN tstep=1e-09" and
// "TRAN tstop=1e-07" in gSets. An id without a row is refused, as a real setter would do.
int Record(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  const AnalysisDescriptor* a = List()[job->type];
  const ParameterDescriptor* row = cards_test::Row(a->params, a->paramCount, id);
  if (!row) return ERR_BAD_PARAM;
  gSets.push_back(std::string(a->name) + " " + row->keyword + "=" + cards_test::Show(value, row->type));
  return OK;
}

// Each paramCount must equal the number of rows in its table, since lookups are bounded by it:
// raise it when a row is added. Fields not named here are zero or null.
const AnalysisDescriptor kAcA{.name = "AC", .description = "", .paramCount = 6, .params = kAc, .set = Record};
const AnalysisDescriptor kDcA{.name = "DC", .description = "", .paramCount = 8, .params = kDc, .set = Record};
// ".op" takes no parameters, so the table stays null with a count of 0, and the card shows up in
// Jobs() but not in gSets.
const AnalysisDescriptor kOpA{.name = "OP", .description = "", .set = Record};
const AnalysisDescriptor kTranA{.name = "TRAN", .description = "", .paramCount = 5, .params = kTran, .set = Record};
const AnalysisDescriptor kPzA{.name = "PZ", .description = "", .paramCount = 9, .params = kPz, .set = Record};
const AnalysisDescriptor kTfA{.name = "TF", .description = "", .paramCount = 5, .params = kTf, .set = Record};
const AnalysisDescriptor kNoiseA{.name = "NOISE", .description = "", .paramCount = 10, .params = kNoise,
                                 .set = Record};
const AnalysisDescriptor kSensA{.name = "SENS", .description = "", .paramCount = 11, .params = kSens,
                                .set = Record};

// Fixture that runs dot cards against a task of its own while a recording analysis list is
// installed in the global simulator. Dot() parses a deck and feeds its dot cards to INP2dot, which
// adds jobs to the task and sets parameters through Record; the tests then compare gSets, Jobs()
// and the card messages. Options() goes round INP2dot and hands one option card straight to the
// task.
class DotCards : public Cards {
 protected:
  void SetUp() override {
    Cards::SetUp();
    // Slot 0 has to be filled before the list is installed. The option cards need this real entry,
    // because the tests read their effect from the task's fields and not from gSets.
    list[0] = CKTbuiltinAnalyses()[0];  // the real "options" analysis
    ASSERT_EQ(CKTsetAnalysisList(list, 9), OK);
    ASSERT_EQ(gSimulator->newTask(&task, "default"), OK);
    gSets.clear();
  }
  // The simulator is global and outlives the fixture, while the list array is a member that goes
  // with it, so the built-in list is put back here. The task is deleted before the base teardown
  // because deleteTask still takes the circuit.
  void TearDown() override {
    (void)gSimulator->deleteTask(circuit, task);
    (void)CKTsetAnalysisList(nullptr, 0);
    Cards::TearDown();
  }

  // Each card of the netlist (after a device card making nodes out, ref and
  // vin) through INP2dot; returns the results.
  std::vector<int> Dot(const std::string& cards) {
    Build("vin out 0 1\nr1 out ref 1\n" + cards);
    std::vector<int> results;
    // The walk starts after the title card. Device cards are skipped, since Build has already
    // dealt with them; there is one result per dot card, in deck order.
    for (DeckLine* c = deck->next; c; c = c->next)
      if (c->text[0] == '.') results.push_back(INP2dot(circuit, table, c, task, table->ground));
    return results;
  }
  // Names come in list order, and new jobs go to the head of the list, so the last card's job is
  // first.
  std::vector<std::string> Jobs() {
    std::vector<std::string> out;
    for (AnalysisJob* j = task->jobs; j; j = j->nextJob) out.push_back(j->name);
    return out;
  }
  // Option problems are printed to standard output and not attached to a card, hence the capture.
  // The task keeps what was set, so successive calls in one test build on each other.
  std::string Options(const char* text) {
    ::testing::internal::CaptureStdout();
    parse_option_card(circuit, task, text);
    return ::testing::internal::GetCapturedStdout();
  }

  // A job's type is a position in this array, which is how Record finds the analysis again. SetUp
  // fills the empty first slot, and the length must agree with the 9 passed there.
  const AnalysisDescriptor* list[9] = {nullptr, &kAcA, &kDcA, &kOpA, &kTranA, &kPzA, &kTfA, &kNoiseA, &kSensA};
  AnalysisTask* task = nullptr;
};

// Lets a test expect whatever wording the engine has for a code. INPerrorText hands over a heap
// text that the caller frees, so it is copied first; a null text becomes an empty string.
std::string EngineText(int code) {
  char* t = INPerrorText(code);
  std::string s = t ? t : "";
  checked_free(t);
  return s;
}

TEST_F(DotCards, TransientCards) {
  Dot(".tran 1n 100n\n"
      ".tran 1n 100n 0 1n uic\n"
      ".tran 1n 100n 5n foo\n");
  // Fields left out are not set at all: the first card records two parameters, with no zero for
  // tstart or tmax. On the third card "foo" stands where tmax could, after 5n has been taken as
  // tstart, so the values before it survive.
  EXPECT_EQ(gSets, (V{"TRAN tstep=1e-09", "TRAN tstop=1e-07",                                       //
                      "TRAN tstep=1e-09", "TRAN tstop=1e-07", "TRAN tstart=0", "TRAN tmax=1e-09",   //
                      "TRAN uic=1",                                                                 //
                      "TRAN tstep=1e-09", "TRAN tstop=1e-07", "TRAN tstart=5e-09"}));
  EXPECT_EQ(Message(4), "");
  // The unknown word is a warning without the error flag, and the card still makes its job, as the
  // three names below show.
  EXPECT_EQ(Message(6), " Error: unknown parameter on .tran - ignored\n");
  EXPECT_FALSE(IsError(6));
  EXPECT_EQ(Jobs(), (V{"Transient Analysis", "Transient Analysis", "Transient Analysis"}));
}

TEST_F(DotCards, SweptAnalyses) {
  Dot(".ac dec 10 1 1meg\n"
      ".ac dex 10 1 1k\n"
      ".dc vin 0 5 0.1\n"
      ".dc vin 0 5 1 vdd 1 2 0.5\n"
      ".pz out 0 ref 0 vol pz\n");
  // "dex" is no keyword of the AC table, so the second card lacks its sweep parameter, yet the
  // numbers after it are still read. The one-source ".dc" card sets nothing for a second source.
  // The four nodes of ".pz" go in order to nodei, nodeg, nodej and nodek, followed by two flags.
  EXPECT_EQ(gSets, (V{"AC dec=1", "AC numsteps=10", "AC start=1", "AC stop=1e+06",        //
                      "AC numsteps=10", "AC start=1", "AC stop=1000",                     //
                      "DC name1=name:vin", "DC start1=0", "DC stop1=5", "DC step1=0.1",   //
                      "DC name1=name:vin", "DC start1=0", "DC stop1=5", "DC step1=1",     //
                      "DC name2=name:vdd", "DC start2=1", "DC stop2=2", "DC step2=0.5",   //
                      "PZ nodei=node:out", "PZ nodeg=node:0", "PZ nodej=node:ref", "PZ nodek=node:0",
                      "PZ vol=1", "PZ pz=1"}));
  EXPECT_EQ(Message(5), EngineText(ERR_BAD_PARAM));  // the misspelt sweep word
  EXPECT_FALSE(IsError(5));
  // Newest first, so this is the reverse of the card order. The card with the misspelt word has
  // its job too.
  EXPECT_EQ(Jobs(), (V{"Pole-Zero Analysis", "DC transfer characteristic", "DC transfer characteristic",
                       "AC Analysis", "AC Analysis"}));
}

TEST_F(DotCards, NoiseCards) {
  Dot(".noise v(out) vin dec 10 1 1k\n"
      ".noise V(out, nowhere) vin oct 5 1 1k 3\n"
      ".noise i(out) vin dec 10 1 1k\n"
      ".noise\n");
  // Without a second node the reference is node 0, and without a last field ptspersum is set to 0.
  // On the second card "nowhere" is not a known node: outputref is left out, but the rest of the
  // card is read, up to ptspersum=3. The last two cards have no v(...) output and record nothing.
  EXPECT_EQ(gSets, (V{"NOISE output=name:out", "NOISE outputref=name:0", "NOISE input=name:vin",
                      "NOISE dec=1", "NOISE numsteps=10", "NOISE start=1", "NOISE stop=1000",
                      "NOISE ptspersum=0",  //
                      "NOISE output=name:out", "NOISE input=name:vin", "NOISE oct=1", "NOISE numsteps=5",
                      "NOISE start=1", "NOISE stop=1000", "NOISE ptspersum=3"}));
  EXPECT_EQ(Message(5), "Error: couldn't find output reference node.\n");
  const std::string bad = "bad syntax [.noise v(OUT) SRC {DEC OCT LIN} NP FSTART FSTOP <PTSPRSUM>]\n";
  EXPECT_EQ(Message(6), bad);
  EXPECT_EQ(Message(7), bad);
}

TEST_F(DotCards, TransferFunctionAndSensitivityOutputs) {
  Dot(".tf v(out,ref) vin\n"
      ".tf i(vx) vin\n"
      ".tf x(out) vin\n"
      ".sens v(out) ac dec 10 1 1k\n"
      ".sens i(vx) dc\n"
      ".sens v out\n"
      ".sens v(out) xx\n"
      ".sens v(out) pct\n");
  // A single node gets "0" as its negative side, and the output name is rebuilt with a capital V.
  // "x(out)" and "v out" fail before anything is set, so they leave no entries. The cards ending
  // in "xx" and "pct" fail later, after their three output parameters have been set, and those
  // stay.
  EXPECT_EQ(gSets, (V{"TF outpos=name:out", "TF outneg=name:ref", "TF outname=name:V(out,ref)",
                      "TF insrc=name:vin",                            //
                      "TF outsrc=name:vx", "TF insrc=name:vin",        //
                      "SENS outpos=name:out", "SENS outneg=name:0", "SENS outname=name:V(out)", "SENS dec=1",
                      "SENS numsteps=10", "SENS start=1", "SENS stop=1000",  //
                      "SENS outsrc=name:vx", "SENS dc=1",                    //
                      "SENS outpos=name:out", "SENS outneg=name:0", "SENS outname=name:V(out)",  //
                      "SENS outpos=name:out", "SENS outneg=name:0", "SENS outname=name:V(out)"}));
  EXPECT_EQ(Message(6), "Syntax error: voltage or current expected.\n");
  EXPECT_EQ(Message(9), "Syntax error: '(' expected after 'v'\n");
  EXPECT_EQ(Message(10), "Syntax error: 'ac' or 'dc' expected.\n");
  EXPECT_EQ(Message(11), EngineText(ERR_BAD_PARAM));  // no "pct" in the table
  // The name in i(vx) is a source, so it must not make a node.
  EXPECT_EQ(INPfindNode(table, "vx"), nullptr);
}

TEST_F(DotCards, UnknownOutputNodeAddsNoNode) {
  Dot(".tf v(nowhere) vin\n");
  // The card is not refused: the unknown name is passed on as a name, unlike the reference node of
  // ".noise", which has to exist.
  EXPECT_EQ(gSets, (V{"TF outpos=name:nowhere", "TF outneg=name:0", "TF outname=name:V(nowhere)",
                      "TF insrc=name:vin"}));
  EXPECT_EQ(INPfindNode(table, "nowhere"), nullptr);  // no floating equation for a misspelt node
  EXPECT_NE(INPfindUid("nowhere", table), nullptr);
}

TEST_F(DotCards, OtherKeywordsAndMissingAnalyses) {
  const std::vector<int> results = Dot(
      ".op\n"
      ".disto dec 10 1 1k\n"
      ".width out=80\n"
      ".temp 27\n"
      ".four 1k v(out)\n"
      ".subckt x a b\n"
      ".options reltol=1e-3\n"
      ".foo\n"
      ".model m nmos\n");
  // Of the nine cards just ".op" adds a job; the others leave at most a message.
  EXPECT_EQ(Jobs(), V{"Operating Point"});
  EXPECT_EQ(Message(4), "");
  EXPECT_EQ(Message(5), "Small signal distortion analysis unsupported.\n");
  EXPECT_EQ(Message(6), " Warning: obsolete control card - ignored \n");
  EXPECT_EQ(Message(7), " Warning: .TEMP card obsolete - use .options TEMP and TNOM\n");
  EXPECT_EQ(Message(8), "Use fourier command to obtain fourier analysis\n");
  EXPECT_EQ(Message(9), " Warning: Subcircuits not yet implemented - ignored \n");
  EXPECT_EQ(Message(10), " Warning: options line should not appear in INP2dot() - ignored \n");
  EXPECT_EQ(Message(11), " unimplemented control card - error \n");
  EXPECT_EQ(Message(12), "");
  for (unsigned l = 2; l <= 12; ++l) EXPECT_FALSE(IsError(l)) << l;
  // One 0 per dot card: an ignored or unsupported card does not stop the reading.
  EXPECT_EQ(results, std::vector<int>(9, 0));

  // ".include" is ignored without a message.
  DeckLine inc{1, 0, INPcopyName(".include x.lib"), nullptr, nullptr, nullptr};
  EXPECT_EQ(INP2dot(circuit, table, &inc, task, table->ground), 0);
  EXPECT_EQ(inc.message, nullptr);
  // The card itself is on the stack, but its text is a heap copy that has to be freed here.
  checked_free(inc.text);

  // An ".end" card ends the analysis cards.
  DeckLine end{1, 0, INPcopyName(".end"), nullptr, nullptr, nullptr};
  // The result 1 is what tells the caller to stop; the cards above gave 0.
  EXPECT_EQ(INP2dot(circuit, table, &end, task, table->ground), 1);
  checked_free(end.text);

  // Without the analysis in the list the card says so.
  const AnalysisDescriptor* few[] = {list[0], &kTranA};
  // Jobs made earlier keep a type that indexed the nine-entry list, which does not fit this
  // two-entry one, so the swap belongs at the end of the test. TearDown puts the built-in list
  // back.
  ASSERT_EQ(CKTsetAnalysisList(few, 2), OK);
  DeckLine ac{1, 0, INPcopyName(".ac dec 10 1 1k"), nullptr, nullptr, nullptr};
  EXPECT_EQ(INP2dot(circuit, table, &ac, task, table->ground), 0);
  EXPECT_STREQ(ac.message, "AC small signal analysis unsupported.\n");
  checked_free(ac.text);
  // The message was allocated by INP2dot and belongs to the card, so it is freed along with the
  // text.
  checked_free(ac.message);
}

TEST_F(DotCards, OptionCardsSetTheTask) {
  // Nothing printed means that each option was accepted, including "noopiter", a flag that takes
  // no value.
  EXPECT_EQ(Options(".options reltol=1e-4 itl1=200 noopiter method=gear temp=27 abstol=1p"), "");
  EXPECT_DOUBLE_EQ(task->reltol, 1e-4);
  EXPECT_EQ(task->itl1, 200);
  EXPECT_TRUE(task->optionBits & TASK_NOOPITER);
  EXPECT_EQ(task->method, METHOD_GEAR);
  // The card gives degrees Celsius and the task holds kelvin: 27 + 273.15 = 300.15.
  EXPECT_DOUBLE_EQ(task->temperature, 300.15);
  EXPECT_DOUBLE_EQ(task->abstol, 1e-12);

  struct Case {
    const char* card;
    const char* printed;
  };
  // The cards run in order on one task. Without "=", "reltol" gets no value and "1e-3" is then
  // read as an option of its own. A bad integer and a bad real differ: "abc" after itl1 is
  // skipped, while after gmin it is read again as an option name, which gives a second message.
  const Case cases[] = {
      {".options foo=3", "Warning: Option 'foo' is not supported\n"},
      {".options reltol 1e-3", "Option 'reltol' requires a value\nWarning: Option '1e-3' is not supported\n"},
      {".opt acct list", "Warning: Option 'acct' is Obsolete\nWarning: Option 'list' is Obsolete\n"},
      {".options totiter=3 itl4=7", "Warning: Option 'totiter' cannot be set\n"},
      {".options itl1=abc itl2=9", "Error in parsing integer value for option 'itl1'\n"},
      {".options gmin=abc", "Error in parsing real value for option 'gmin'\nWarning: Option 'abc' is not supported\n"},
      {".options method=xyz", "Error type 105 in setting option  'method'\n"},
      {".options method", "Option 'method' requires a string value\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Options(c.card), c.printed) << c.card;
  EXPECT_EQ(task->itl4, 7);  // read after the option that cannot be set
  EXPECT_EQ(task->itl2, 9);  // read after the bad integer and its skipped token
  // Still the value from the first card: the failed "itl1=abc" did not overwrite it.
  EXPECT_EQ(task->itl1, 200);
}

}  // namespace

namespace {

// The built-in analyses: the cards fill their job records.
class BuiltinDotCards : public DotCards {
 protected:
  // The base SetUp installs the recording list, so the built-in one has to be put back after it.
  // From then on parameters go into the real job records and gSets stays empty.
  void SetUp() override {
    DotCards::SetUp();
    ASSERT_EQ(CKTsetAnalysisList(nullptr, 0), OK);
  }
  // Returns the newest job of that type, or null. The cast is unchecked: Job must be the record
  // that belongs to the given type, and the ANALYSIS_ constants fit the built-in list installed
  // above, not the recording one.
  template <typename Job>
  Job* Find(int type) {
    for (AnalysisJob* j = task->jobs; j; j = j->nextJob)
      if (j->type == type) return static_cast<Job*>(j);
    return nullptr;
  }
};

TEST_F(BuiltinDotCards, CardsFillTheJobRecords) {
  Dot(".tran 1n 100n 0 2n uic\n"
      ".ac dec 10 1 1meg\n"
      ".dc vin 0 5 0.1\n"
      ".tf v(out,ref) vin\n"
      ".pz out 0 ref 0 cur zer\n");
  for (unsigned l = 4; l <= 8; ++l) EXPECT_EQ(Message(l), "") << l;
  auto* tran = Find<TRANjob>(ANALYSIS_TRAN);
  ASSERT_NE(tran, nullptr);
  EXPECT_DOUBLE_EQ(tran->timeStep, 1e-9);
  EXPECT_DOUBLE_EQ(tran->stopTime, 1e-7);
  EXPECT_DOUBLE_EQ(tran->startTime, 0);
  EXPECT_DOUBLE_EQ(tran->maxStep, 2e-9);
  EXPECT_EQ(tran->mode, RUN_UIC);
  auto* ac = Find<ACjob>(ANALYSIS_AC);
  ASSERT_NE(ac, nullptr);
  EXPECT_EQ(ac->stepKind, AC_STEP_DECADE);
  EXPECT_EQ(ac->numPoints, 10);
  EXPECT_DOUBLE_EQ(ac->startFreq, 1);
  EXPECT_DOUBLE_EQ(ac->stopFreq, 1e6);
  auto* dc = Find<DCjob>(ANALYSIS_DC);
  ASSERT_NE(dc, nullptr);
  EXPECT_STREQ(dc->sourceName[0], "vin");
  EXPECT_EQ(dc->sourceName[0], INPfindUid("vin", table));  // the unique text itself
  EXPECT_DOUBLE_EQ(dc->step[0], 0.1);
  EXPECT_EQ(dc->nestLevel, 0);
  auto* tf = Find<TFjob>(ANALYSIS_TF);
  ASSERT_NE(tf, nullptr);
  EXPECT_STREQ(tf->outPosName, "out");
  EXPECT_STREQ(tf->outNegName, "ref");
  EXPECT_STREQ(tf->outputName, "V(out,ref)");
  EXPECT_STREQ(tf->inSourceName, "vin");
  // Masked because the flags may hold other bits; every bit of TF_OUT_NODES has to be set.
  EXPECT_EQ(tf->flags & TF_OUT_NODES, TF_OUT_NODES);
  auto* pz = Find<PZjob>(ANALYSIS_PZ);
  ASSERT_NE(pz, nullptr);
  // The card reads "out 0 ref 0": the first node of each pair is checked, with the ground nodes
  // left out.
  EXPECT_EQ(pz->inputNode, Node("out"));
  EXPECT_EQ(pz->outputNode, Node("ref"));
  EXPECT_EQ(pz->inputKind, PZ_INPUT_CURRENT);
  EXPECT_EQ(pz->which, PZ_ZEROS);
}

TEST_F(BuiltinDotCards, RequestsThatCannotRunAreRefusedOnTheirCard) {
  struct Case {
    const char* card;
    const char* message;  // "" when the card is taken
  };
  // The estimate is range over step. For ".tran" a smaller tmax takes the place of the step: 1m /
  // 1e-30 = 1e27. For ".ac dec" it is points times decades, 1e9 * 9 = 9e9; a count of 1e30 is held
  // at the largest int, which gives 2.147e9 over one decade. Nested ".dc" sweeps multiply, 1e5 *
  // 1e5 = 1e10. The cases place the limit between 1e6 points, taken, and 2.147e9, refused, without
  // fixing it exactly.
  const Case cases[] = {
      {".tran 0 80us", "Error: the time step must be greater than 0 - analysis not run\n"},
      {".tran 1n 0", "Error: the stop time must be greater than 0 - analysis not run\n"},
      {".tran 1n 10 0 1n", "Error: 1e+10 points cannot fit in memory - analysis not run\n"},
      {".tran 1n 1m 0 1e-30", "Error: 1e+27 points cannot fit in memory - analysis not run\n"},
      {".tran 1n 1m 0 1n", ""},
      {".ac dec 1e9 1 1e9", "Error: 9e+09 points cannot fit in memory - analysis not run\n"},
      {".ac dec 1e30 1 10", "Error: 2.147e+09 points cannot fit in memory - analysis not run\n"},
      {".ac oct 10 1 1k", ""},
      {".dc vin 0 1 1e-300", "Error: 1e+300 points cannot fit in memory - analysis not run\n"},
      {".dc vin 0 1e3 1e-8", "Error: 1e+11 points cannot fit in memory - analysis not run\n"},
      {".dc vin 0 1 1e-5 vin 0 1 1e-5", "Error: 1e+10 points cannot fit in memory - analysis not run\n"},
      {".dc vin 0 5 0.1", ""},
  };
  std::string cards;
  // The cases share one deck, so this also shows that a refused card does not keep the later ones
  // from being read.
  for (const Case& c : cases) cards += std::string(c.card) + "\n";
  Dot(cards + ".dc\n");
  unsigned line = 4;  // title, vin and r1 come first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(Message(line), c.message);
    // A refusal must carry the error flag, and a card that is taken must not.
    EXPECT_EQ(IsError(line), c.message[0] != '\0');
    ++line;
  }
  // A bare ".dc" says on its card that it has no source, after the fields it lacks.
  EXPECT_TRUE(IsError(line));
  const std::string message = Message(line);
  EXPECT_NE(message.find("Error: no source to sweep - analysis not run\n"), std::string::npos) << message;
}

}  // namespace
