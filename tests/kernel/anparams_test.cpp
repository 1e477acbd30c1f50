// Analysis descriptors, parameter tables and the set/ask rules of the eight
// analyses, reached the way cards reach them: by keyword through the
// descriptor's table and the simulator interface.
#include "kernel/anparams.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// The ANALYSIS_ constants double as indexes into the built-in list, so a test names an analysis by
// constant and reaches its descriptor without a search.
const AnalysisDescriptor* analysis(int type) { return CKTbuiltinAnalyses()[type]; }

// A zeroed job of the analysis, made through the simulator interface.
struct Job {
  explicit Job(int type) {
    // The task comes first because the job is attached to it. A constructor cannot use the fatal
    // ASSERT macros, so a failure here is recorded and the test body still runs.
    EXPECT_EQ(newTask(&task, "t"), OK);
    EXPECT_EQ(CKTaddAnalysis(type, "job", &job, task), OK);
  }
  // Only the task is deleted; the job is not freed on its own. The cast job pointers in the tests
  // are therefore good only while their Job object lives.
  ~Job() { (void)CKTdeleteTask(nullptr, task); }
  AnalysisTask* task = nullptr;
  AnalysisJob* job = nullptr;
};

// Sets a parameter by keyword, reading the value as the table's type says.
int setByKeyword(AnalysisJob* job, const char* keyword, double number, const char* text = nullptr) {
  // The table is found from the job's own type, so callers pass just the keyword.
  const AnalysisDescriptor* a = analysis(job->type);
  for (int i = 0; i < a->paramCount; ++i) {
    const ParameterDescriptor& p = a->params[i];
    if (std::strcmp(p.keyword, keyword) != 0) continue;
    ParamValue v;
    // All three members are filled whatever the table's type word says, and the setter takes the
    // one it needs. This relies on the members having separate storage: in a union, the text
    // written last would overwrite the number.
    v.rValue = number;
    // The cast drops the fraction: a step of 0.5 arrives as 0 here while rValue keeps 0.5. Numbers
    // must fit an int32_t; the largest used in these tests is 1e6.
    v.iValue = static_cast<int32_t>(number);
    v.sValue = text;
    return CKTsetAnalysisParam(nullptr, job, p.id, &v);
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a value still has to
  // be returned.
  ADD_FAILURE() << "no keyword " << keyword;
  return -100;
}

// Asks without a circuit, which is enough for plain numbers and texts. The pole-zero node question
// needs one and calls CKTaskAnalysis directly.
int askId(AnalysisJob* job, int id, ParamValue* v) { return CKTaskAnalysis(nullptr, job, id, v); }

TEST(AnalysisList, DescriptorsAndTables) {
  struct Row {
    int type;
    const char* name;
    const char* description;
    int params, domain, ic;
    bool prepare, run;
  } rows[] = {
      {ANALYSIS_AC, "AC", "A.C. Small signal analysis", 6, DOMAIN_FREQUENCY, 1, false, true},
      {ANALYSIS_DC, "DC", "D.C. Transfer curve analysis", 10, DOMAIN_SWEEP, 1, false, true},
      {ANALYSIS_OP, "OP", "D.C. Operating point analysis", 0, DOMAIN_NONE, 1, false, true},
      {ANALYSIS_TRAN, "TRAN", "Transient analysis", 5, DOMAIN_TIME, 1, true, true},
      {ANALYSIS_PZ, "PZ", "pole-zero analysis", 9, DOMAIN_NONE, 1, false, false},
      {ANALYSIS_TF, "TF", "transfer function analysis", 5, DOMAIN_NONE, 0, false, false},
      {ANALYSIS_NOISE, "NOISE", "Noise analysis", 10, DOMAIN_FREQUENCY, 1, false, false},
      {ANALYSIS_SENS, "SENS", "Sensitivity analysis", 11, DOMAIN_FREQUENCY, 1, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const AnalysisDescriptor* a = analysis(r.type);
    EXPECT_STREQ(a->name, r.name);
    EXPECT_STREQ(a->description, r.description);
    EXPECT_EQ(a->paramCount, r.params);
    EXPECT_EQ(a->domain, r.domain);
    EXPECT_EQ(a->doesInitialConditions, r.ic);
    EXPECT_NE(a->set, nullptr);
    EXPECT_NE(a->ask, nullptr);
    EXPECT_EQ(a->prepare != nullptr, r.prepare);
    // This check runs one way only: a false in the row asserts nothing about run, whereas prepare
    // must be present or absent exactly as the row says.
    if (r.run) { EXPECT_NE(a->run, nullptr); }
    // A job starts with the common AnalysisJob part, so a smaller size could not hold even that.
    EXPECT_GE(a->jobSize, sizeof(AnalysisJob));
    // Ids are unique within a table.
    for (int i = 0; i < a->paramCount; ++i)
      for (int j = i + 1; j < a->paramCount; ++j) EXPECT_NE(a->params[i].id, a->params[j].id);
  }
}

// Position and id are separate things: the AC keyword "lin" sits at index 5 but has id 3.
// Reordering a table breaks the index here, while renumbering breaks the id.
TEST(AnalysisList, SelectedTableRows) {
  struct Row {
    int type;
    int index;
    const char* keyword;
    int id, typeWord;
    UnitsCode units;
    const char* description;
  } rows[] = {
      {ANALYSIS_AC, 0, "start", 4, 0x3004, UNITS_HERTZ, "starting frequency"},
      {ANALYSIS_AC, 5, "lin", 3, 0x2001, UNITS_FLAG, "step linearly"},
      {ANALYSIS_DC, 3, "start2", 6, 0x2004, UNITS_NONE, "starting voltage/current"},
      {ANALYSIS_DC, 7, "name2", 9, 0x2040, UNITS_NONE, "name of source to step"},
      {ANALYSIS_DC, 9, "type2", 10, 0x2002, UNITS_NONE, "type of source to step"},
      {ANALYSIS_TRAN, 3, "tmax", 4, 0x2004, UNITS_SECOND, "maximum time step"},
      {ANALYSIS_TRAN, 4, "uic", 5, 0x2001, UNITS_FLAG, "use initial conditions"},
      {ANALYSIS_PZ, 1, "nodeg", 2, 0x3010, UNITS_NONE, "Input refence node"},
      {ANALYSIS_PZ, 3, "nodek", 4, 0x3010, UNITS_NONE, "Ouput reference node"},
      {ANALYSIS_TF, 2, "outname", 5, 0x2020, UNITS_NONE, "Name of output variable"},
      {ANALYSIS_TF, 3, "outsrc", 3, 0x2040, UNITS_NONE, "Output source"},
      {ANALYSIS_NOISE, 6, "numsteps", 6, 0x2002, UNITS_NONE, "number of frequencies"},
      {ANALYSIS_NOISE, 9, "ptspersum", 7, 0x2002, UNITS_NONE, "frequency points per summary report"},
      {ANALYSIS_SENS, 2, "outsrc", 4, 0x3040, UNITS_NONE, "Output current"},
      {ANALYSIS_SENS, 10, "dc", 16, 0x2001, UNITS_FLAG, "Analysis at DC"},
  };
  for (const Row& r : rows) {
    const ParameterDescriptor& p = analysis(r.type)->params[r.index];
    SCOPED_TRACE(r.keyword);
    EXPECT_STREQ(p.keyword, r.keyword);
    EXPECT_EQ(p.id, r.id);
    EXPECT_EQ(p.type, r.typeWord);
    EXPECT_TRUE(p.units == r.units);
    EXPECT_STREQ(p.description, r.description);
  }
}

TEST(AcParams, FrequenciesAndStepKinds) {
  Job j(ANALYSIS_AC);
  auto* ac = static_cast<ACjob*>(j.job);
  // A refused frequency does not keep the earlier value: the field becomes 1.0 along with the
  // error. Below, a stop of -5 replaces the accepted 1e6 by 1.0 and leaves the start alone.
  EXPECT_EQ(setByKeyword(j.job, "start", 0.0), ERR_BAD_VALUE);
  EXPECT_EQ(ac->startFreq, 1.0);
  EXPECT_EQ(setByKeyword(j.job, "stop", 1e6), OK);
  EXPECT_EQ(ac->stopFreq, 1e6);
  EXPECT_EQ(setByKeyword(j.job, "stop", -5.0), ERR_BAD_VALUE);
  EXPECT_EQ(ac->stopFreq, 1.0);
  EXPECT_EQ(ac->startFreq, 1.0);
  EXPECT_EQ(setByKeyword(j.job, "numsteps", 10), OK);

  EXPECT_EQ(setByKeyword(j.job, "oct", 1), OK);
  EXPECT_EQ(setByKeyword(j.job, "dec", 0), OK);   // another kind's zero leaves octaves
  EXPECT_EQ(ac->stepKind, AC_STEP_OCTAVE);
  EXPECT_EQ(setByKeyword(j.job, "dec", 1), OK);
  EXPECT_EQ(setByKeyword(j.job, "dec", 0), OK);   // its own zero clears it
  EXPECT_EQ(ac->stepKind, AC_STEP_NONE);
  EXPECT_EQ(setByKeyword(j.job, "lin", 1), OK);

  ParamValue v;
  // Id 3 is "lin", the kind set last, so it answers 1, while id 1 answers 0.
  ASSERT_EQ(askId(j.job, 3, &v), OK);
  EXPECT_EQ(v.iValue, 1);
  ASSERT_EQ(askId(j.job, 1, &v), OK);
  EXPECT_EQ(v.iValue, 0);
  ASSERT_EQ(askId(j.job, 5, &v), OK);
  EXPECT_EQ(v.rValue, 1.0);
  ASSERT_EQ(askId(j.job, 6, &v), OK);
  EXPECT_EQ(v.iValue, 10);

  ParamValue any;
  EXPECT_EQ(CKTsetAnalysisParam(nullptr, j.job, 99, &any), ERR_BAD_PARAM);
  EXPECT_EQ(askId(j.job, 99, &any), ERR_BAD_PARAM);
}

TEST(DcParams, LevelsAndNesting) {
  Job j(ANALYSIS_DC);
  auto* dc = static_cast<DCjob*>(j.job);
  const char* v1 = "v1";
  EXPECT_EQ(setByKeyword(j.job, "name1", 0, v1), OK);
  EXPECT_EQ(setByKeyword(j.job, "start1", -1), OK);
  EXPECT_EQ(setByKeyword(j.job, "stop1", 2), OK);
  EXPECT_EQ(setByKeyword(j.job, "step1", 0.5), OK);
  // EXPECT_EQ on two char pointers compares addresses, so this pins that the job keeps the
  // caller's pointer and makes no copy. The text must outlive the job's use of it.
  EXPECT_EQ(dc->sourceName[0], v1);
  EXPECT_EQ(dc->start[0], -1);
  EXPECT_EQ(dc->stop[0], 2);
  EXPECT_EQ(dc->step[0], 0.5);
  EXPECT_EQ(dc->levelGiven[0], 1);
  // nestLevel is the index of the deepest level, not a count: 0 means one source and 1 means two.
  // Keyword suffixes 1 and 2 map to array indexes 0 and 1.
  EXPECT_EQ(dc->nestLevel, 0);
  EXPECT_EQ(dc->levelGiven[1], 0);

  EXPECT_EQ(setByKeyword(j.job, "step2", 0.1), OK);   // the second level alone makes two levels
  EXPECT_EQ(dc->nestLevel, 1);
  EXPECT_EQ(dc->levelGiven[1], 1);
  EXPECT_EQ(dc->step[1], 0.1);
  EXPECT_EQ(setByKeyword(j.job, "type2", 3), OK);
  EXPECT_EQ(dc->sourceType[1], 3);

  ParamValue v;
  // DC parameters can be set but not asked back, which is why the values above are read from the
  // job itself.
  for (int id = 1; id <= 10; ++id) EXPECT_EQ(askId(j.job, id, &v), ERR_BAD_PARAM);
  EXPECT_EQ(CKTsetAnalysisParam(nullptr, j.job, 11, &v), ERR_BAD_PARAM);
}

TEST(OpParams, EverythingIsRefused) {
  // The OP table has no rows, so a keyword search could find nothing; the calls go by id instead.
  Job j(ANALYSIS_OP);
  ParamValue v;
  EXPECT_EQ(CKTsetAnalysisParam(nullptr, j.job, 1, &v), ERR_BAD_PARAM);
  EXPECT_EQ(askId(j.job, 1, &v), ERR_BAD_PARAM);
}

TEST(TranParams, TimesAndUic) {
  Job j(ANALYSIS_TRAN);
  auto* tran = static_cast<TRANjob*>(j.job);
  EXPECT_EQ(setByKeyword(j.job, "tstart", 1e-4), OK);
  EXPECT_EQ(setByKeyword(j.job, "tstop", 1e-3), OK);
  EXPECT_EQ(setByKeyword(j.job, "tstep", 1e-6), OK);
  EXPECT_EQ(setByKeyword(j.job, "tmax", 2e-6), OK);
  EXPECT_EQ(setByKeyword(j.job, "uic", 1), OK);
  EXPECT_EQ(setByKeyword(j.job, "uic", 0), OK);   // never cleared
  EXPECT_EQ(tran->mode, RUN_UIC);
  // Listed in id order, so id 3 is checked against expected[2], the 1e-6 given as tstep.
  const double expected[] = {1e-4, 1e-3, 1e-6, 2e-6};
  ParamValue v;
  for (int id = 1; id <= 4; ++id) {
    ASSERT_EQ(askId(j.job, id, &v), OK);
    EXPECT_EQ(v.rValue, expected[id - 1]);
  }
  ASSERT_EQ(askId(j.job, 5, &v), OK);
  EXPECT_EQ(v.iValue, 1);
  EXPECT_EQ(askId(j.job, 6, &v), ERR_BAD_PARAM);
}

TEST(PzParams, NodesKindsAndWhich) {
  // Node parameters need a real circuit: setting stores the node's equation number, and asking
  // turns that number back into the node record.
  EngineCircuit* c = nullptr;
  ASSERT_EQ(CKTinit(&c), OK);
  CircuitNode* a = nullptr;
  ASSERT_EQ(CKTaddNode(c, &a, "a"), OK);
  Job j(ANALYSIS_PZ);
  auto* pz = static_cast<PZjob*>(j.job);
  ParamValue v;
  v.nValue = a;
  ASSERT_EQ(CKTsetAnalysisParam(c, j.job, 3, &v), OK);
  EXPECT_EQ(pz->outputNode, a->number);
  ParamValue none;
  EXPECT_EQ(CKTsetAnalysisParam(c, j.job, 1, &none), ERR_BAD_VALUE);   // no node given
  ParamValue asked;
  ASSERT_EQ(CKTaskAnalysis(c, j.job, 3, &asked), OK);
  EXPECT_EQ(asked.nValue, a);

  EXPECT_EQ(setByKeyword(j.job, "cur", 1), OK);
  // A zero for the other kind leaves the current input chosen. Among "pol", "zer" and "pz" the
  // last one set to 1 wins.
  EXPECT_EQ(setByKeyword(j.job, "vol", 0), OK);
  EXPECT_EQ(pz->inputKind, PZ_INPUT_CURRENT);
  EXPECT_EQ(setByKeyword(j.job, "pol", 1), OK);
  EXPECT_EQ(setByKeyword(j.job, "zer", 1), OK);
  EXPECT_EQ(pz->which, PZ_ZEROS);
  EXPECT_EQ(setByKeyword(j.job, "pz", 1), OK);
  int answers[3];
  // Ids 7 to 9 land in answers[0] to answers[2]. After "pz" replaced the zeros choice, only id 9
  // answers 1.
  for (int id = 7; id <= 9; ++id) {
    ASSERT_EQ(askId(j.job, id, &v), OK);
    answers[id - 7] = v.iValue;
  }
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(answers[2], 1);
  (void)CKTdelete(c);
  // Deleting the circuit does not free a node made by CKTaddNode, so the test does, once the
  // circuit that links it is gone. The Job is destroyed later still, which works because its
  // destructor passes no circuit.
  checked_free(a);
}

TEST(TfParams, OutputKindFlags) {
  Job j(ANALYSIS_TF);
  auto* tf = static_cast<TFjob*>(j.job);
  EXPECT_EQ(setByKeyword(j.job, "outsrc", 0, "vout"), OK);
  // The mask isolates the two output-kind bits. Setting one kind must clear the other, so exactly
  // one of them remains after each call.
  EXPECT_EQ(tf->flags & (TF_OUT_NODES | TF_OUT_SOURCE), TF_OUT_SOURCE);
  EXPECT_EQ(setByKeyword(j.job, "outpos", 0, "n1"), OK);
  EXPECT_EQ(tf->flags & (TF_OUT_NODES | TF_OUT_SOURCE), TF_OUT_NODES);
  EXPECT_STREQ(tf->outPosName, "n1");
  EXPECT_EQ(setByKeyword(j.job, "insrc", 0, "vin"), OK);
  EXPECT_STREQ(tf->inSourceName, "vin");
  ParamValue v;
  EXPECT_EQ(askId(j.job, 1, &v), ERR_BAD_PARAM);
}

TEST(NoiseParams, KindsWhateverTheValueAndFrequencies) {
  Job j(ANALYSIS_NOISE);
  auto* n = static_cast<NOISEjob*>(j.job);
  // Unlike in the AC analysis, the keyword alone picks the step kind here, and even a value of 0
  // selects linear.
  EXPECT_EQ(setByKeyword(j.job, "lin", 0), OK);
  EXPECT_EQ(n->stepKind, AC_STEP_LINEAR);
  EXPECT_EQ(setByKeyword(j.job, "start", 10), OK);
  EXPECT_EQ(setByKeyword(j.job, "stop", -1), ERR_BAD_VALUE);
  EXPECT_EQ(n->stopFreq, 1.0);
  EXPECT_EQ(n->startFreq, 10.0);
  EXPECT_EQ(setByKeyword(j.job, "ptspersum", 4), OK);
  EXPECT_EQ(setByKeyword(j.job, "output", 0, "out"), OK);
  ParamValue v;
  ASSERT_EQ(askId(j.job, 7, &v), OK);
  EXPECT_EQ(v.iValue, 4);
  ASSERT_EQ(askId(j.job, 10, &v), OK);
  EXPECT_EQ(v.iValue, 1);
  ASSERT_EQ(askId(j.job, 1, &v), OK);
  EXPECT_STREQ(v.sValue, "out");
}

TEST(SensParams, OutputResetsTheSweepToDc) {
  Job j(ANALYSIS_SENS);
  auto* s = static_cast<SENSjob*>(j.job);
  // As with noise, a zero value still selects the kind.
  EXPECT_EQ(setByKeyword(j.job, "dec", 0), OK);
  EXPECT_EQ(s->stepKind, SENS_STEP_DECADE);
  // Naming an output puts the sweep back to DC, whether it is a node or a source, so a step kind
  // has to be set after the output to last. Here decade is lost to "outpos" and octave to
  // "outsrc".
  EXPECT_EQ(setByKeyword(j.job, "outpos", 0, "out"), OK);
  EXPECT_EQ(s->stepKind, SENS_STEP_DC);
  EXPECT_EQ(s->outputIsVoltage, 1);
  EXPECT_EQ(setByKeyword(j.job, "oct", 1), OK);
  EXPECT_EQ(setByKeyword(j.job, "outsrc", 0, "v1"), OK);
  EXPECT_EQ(s->stepKind, SENS_STEP_DC);
  EXPECT_EQ(s->outputIsVoltage, 0);
  ParamValue v;
  // Id 16 is "dc", which answers 1 because "outsrc" came after "oct".
  ASSERT_EQ(askId(j.job, 16, &v), OK);
  EXPECT_EQ(v.iValue, 1);
  ASSERT_EQ(askId(j.job, 13, &v), OK);
  EXPECT_EQ(v.iValue, 0);
  EXPECT_EQ(askId(j.job, 2, &v), ERR_BAD_PARAM);
}

}  // namespace
