// Task runner: job order, pause and resume, stop and error results, set-up
// failures, out-of-memory unwinding, preparation, release and initial
// conditions, over a scripted analysis list and a one-node test device.
#include "kernel/taskrun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/messages.h"
#include "kernel/report/window_link.h"

namespace {

// ---------------------------------------------------------------------------
// A device that stamps one diagonal element, reserves two state entries and
// counts its set-up, unset-up, temperature and initial-condition calls.
int gSetupCalls, gUnsetupCalls, gTempCalls, gGeticCalls;
// Results the device routines hand back. A test sets one to an error code to make that step fail;
// SetUp puts both back to OK.
int gSetupResult, gTempResult;

// The call is counted before the scripted failure, so failed set-ups count too. The state counter
// is shared by all instances, so the device adds its two entries to it instead of assigning.
int dev_setup(SparseMatrix* matrix, ModelRecord*, EngineCircuit*, int* states) {
  ++gSetupCalls;
  if (gSetupResult != OK) return gSetupResult;
  if (!MATelement(matrix, 1, 1)) return ERR_NO_MEMORY;
  *states += 2;
  return OK;
}
int dev_unsetup(ModelRecord*, EngineCircuit*) {
  ++gUnsetupCalls;
  return OK;
}
int dev_temp(ModelRecord*, EngineCircuit*) {
  ++gTempCalls;
  return gTempResult;
}
int dev_getic(ModelRecord*, EngineCircuit*) {
  ++gGeticCalls;
  return OK;
}
const char* const kTerms[] = {"a", "b"};
// A device with equations (its load stamps nothing): the kernel refuses to
// prepare a circuit holding a type that cannot load.
int dev_load(ModelRecord*, EngineCircuit*) { return OK; }

// Members not named here are zero. That includes the destroy routine, which is why TearDown frees
// the model and instance records itself.
const DeviceDescriptor kDev{.name = "Stamp", .description = "test stamp", .terminalCount = 2,
                            .terminalNameCount = 2, .terminalNames = kTerms, .load = dev_load,
                            .setup = dev_setup, .unsetup = dev_unsetup, .temp = dev_temp, .getic = dev_getic};
const DeviceDescriptor* const kDevices[] = {&kDev};

// ---------------------------------------------------------------------------
// Scripted analyses: each run appends "name/restart" to the log and answers
// the next scripted result of its job (0 when the script is empty).
std::vector<std::string> gLog;
// Results are keyed by job name and used up from the front, so {ERR_PAUSE} means pause on the
// first run and succeed on the resume.
std::map<std::string, std::vector<int>> gScript;
std::vector<std::string> gPrepared;
int gPrepareResult;

// Script entry: run until the interrupt word asks to pause or stop.
constexpr int kPollUntilInterrupted = 999;
// Atomic because the engine thread writes it while the test thread waits on it.
std::atomic<bool> gPolling{false};

// The job is found through currentJob, so the runner must have set that before it calls run.
int fake_run(EngineCircuit* circuit, int restart) {
  AnalysisJob* job = circuit->currentJob;
  std::string name = job->name;
  gLog.push_back(name + "/" + std::to_string(restart));
  std::vector<int>& script = gScript[name];
  if (script.empty()) return OK;
  int result = script.front();
  // Removed before it is acted on, because the out-of-memory branch does not come back here. The
  // next run of the job then finds an empty script and succeeds.
  script.erase(script.begin());
  if (result == kPollUntilInterrupted) {
    // Raised before the first poll, so a test that waits for it changes the interrupt word only
    // while this job is running.
    gPolling = true;
    int word;
    while ((word = PollEngineInterrupt(job)) == kInterruptRun) std::this_thread::yield();
    // Lowered before returning; otherwise the wait for the next run would end before that run had
    // started.
    gPolling = false;
    return word;
  }
  if (result == ERR_NO_MEMORY) {
    // The output routine holds the result lock while it grows a vector;
    // when that fails it unwinds to the runner.
    AnalysisResultsLock lock(job);
    // Control goes straight back to the runner while the lock above is held, and the out-of-memory
    // test checks that the lock is free afterwards.
    CKTunwindToTaskRunner(ERR_NO_MEMORY);
  }
  return result;
}
// The name is recorded even when a failure is scripted, so a test can tell a failed preparation
// from one that was never tried.
int fake_prepare(EngineCircuit*, AnalysisJob* job) {
  gPrepared.push_back(job->name);
  return gPrepareResult;
}

// The two flags are all that differs between the scripted analyses: only TF goes without initial
// conditions and only TRAN has a prepare routine.
AnalysisDescriptor make(const char* name, bool ic, bool prepare) {
  AnalysisDescriptor d{.name = name, .description = name};
  d.doesInitialConditions = ic ? 1 : 0;
  d.prepare = prepare ? fake_prepare : nullptr;
  d.run = fake_run;
  return d;
}
const AnalysisDescriptor kOpts{.name = "options", .description = "options"};
const AnalysisDescriptor kAc = make("AC", true, false);
const AnalysisDescriptor kDc = make("DC", true, false);
const AnalysisDescriptor kOp = make("OP", true, false);
const AnalysisDescriptor kTran = make("TRAN", true, true);
const AnalysisDescriptor kPz = make("PZ", true, false);
const AnalysisDescriptor kTf = make("TF", false, false);
const AnalysisDescriptor kNoise = make("NOISE", true, false);
const AnalysisDescriptor kSens = make("SENS", true, false);
// The order of this list decides the order in which a task runs its jobs. SetUp passes the length
// as a literal 9, which has to follow any change here.
const AnalysisDescriptor* const kAnalyses[] = {&kOpts, &kAc, &kDc, &kOp, &kTran, &kPz, &kTf, &kNoise, &kSens};

// Front end: a clock the test moves and a record of ended plots.
double gSeconds;
std::vector<DataPlot*> gEndedPlots;
double fake_seconds() { return gSeconds; }
// Calls without a plot are not recorded, so a job that has none leaves the list empty.
int fake_end_plot(DataPlot* plot) {
  if (plot) gEndedPlots.push_back(plot);
  return OK;
}

// Each test gets a circuit with one node and one device instance, and an empty task. The device
// list and front end found at the start are saved and put back, because they are global and
// outlive the test.
struct RunFixture : ::testing::Test {
  EngineCircuit* ckt = nullptr;
  AnalysisTask* task = nullptr;
  AnalysisWindowLink window;
  FrontEndInterface fe{};
  FrontEndInterface* savedFe = nullptr;
  const DeviceDescriptor* const* savedDevices = nullptr;
  int savedCount = 0;
  CircuitNode* node = nullptr;

  void SetUp() override {
    gLog.clear();
    gScript.clear();
    gPrepared.clear();
    gEndedPlots.clear();
    // Everything global is reset here and not just initialised once, since one test also calls
    // TearDown and SetUp by hand between its cases.
    gSetupCalls = gUnsetupCalls = gTempCalls = gGeticCalls = 0;
    gSetupResult = gTempResult = gPrepareResult = OK;
    gSeconds = 0;
    savedDevices = DEVices;
    savedCount = DEVcount;
    ASSERT_EQ(CKTsetDeviceList(kDevices, 1), OK);
    ASSERT_EQ(CKTsetAnalysisList(kAnalyses, 9), OK);
    fe.elapsed_seconds = fake_seconds;
    fe.output_end_plot = fake_end_plot;
    savedFe = gFrontEnd;
    gFrontEnd = &fe;
    AnalysisMessageQueue().Clear();

    ASSERT_EQ(CKTinit(&ckt), OK);
    // The first node becomes equation 1, the row and column that dev_setup stamps.
    ASSERT_EQ(CKTaddNode(ckt, &node, "n1"), OK);
    ModelRecord* m = nullptr;
    InstanceRecord* inst = nullptr;
    // Type 0 is the index of the only entry in kDevices.
    ASSERT_EQ(gSimulator->newModel(ckt, 0, &m, "stamp"), OK);
    ASSERT_EQ(gSimulator->newInstance(ckt, m, &inst, "x1"), OK);
    ASSERT_EQ(gSimulator->newTask(&task, "Special"), OK);
  }
  void TearDown() override {
    (void)gSimulator->deleteTask(ckt, task);
    std::vector<CircuitNode*> held;
    // Nodes the circuit does not own are collected while the list can still be walked, and freed
    // once CKTdelete is done with it.
    for (CircuitNode* n = ckt->firstNode; n; n = n->next) {
      if (!n->owned) held.push_back(n);
    }
    // The test device has no destroy routine: free its records here.
    for (ModelRecord* m = ckt->models[0]; m;) {
      // The link is read before the record is freed; the instance loop below does the same.
      ModelRecord* nextModel = m->nextModel;
      for (InstanceRecord* i = m->instances; i;) {
        InstanceRecord* next = i->nextInstance;
        (void)checked_free(i);
        i = next;
      }
      (void)checked_free(m);
      m = nextModel;
    }
    // The records are gone, so the list head is cleared to keep CKTdelete from following a
    // dangling pointer.
    ckt->models[0] = nullptr;
    (void)CKTdelete(ckt);
    for (CircuitNode* n : held) (void)checked_free(n);
    AnalysisMessageQueue().Clear();
    // The installed front end is a member of this fixture, so the global pointer must not outlive
    // it.
    gFrontEnd = savedFe;
    ASSERT_EQ(CKTsetDeviceList(savedDevices, savedCount), OK);
    ASSERT_EQ(CKTsetAnalysisList(nullptr, 0), OK);
  }

  // Creates a job in the task. All jobs with a window share the fixture's one window; a job
  // without one posts no messages.
  AnalysisJob* add(int type, const char* name, bool withWindow = true) {
    AnalysisJob* job = nullptr;
    EXPECT_EQ(gSimulator->newAnalysis(type, name, &job, task), OK);
    if (withWindow) job->window = &window;
    return job;
  }
  // Empties the queue until Pop returns null. Each popped message belongs to the caller, so it is
  // copied and then deleted.
  std::vector<TAnalysisMessage> drain() {
    std::vector<TAnalysisMessage> out;
    while (TAnalysisMessage* m = AnalysisMessageQueue().Pop()) {
      out.push_back(*m);
      delete m;
    }
    return out;
  }
  using Log = std::vector<std::string>;
};

TEST_F(RunFixture, JobsRunInAnalysisListOrderNewestFirstWithinAType) {
  add(ANALYSIS_TRAN, "tranA");
  add(ANALYSIS_OP, "op");
  add(ANALYSIS_TRAN, "tranB");
  add(ANALYSIS_AC, "ac");
  add(ANALYSIS_SENS, "sens");
  add(ANALYSIS_DC, "dc");
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), OK);
  // The suffix is the restart argument: 1 for a fresh start, 0 for a resume. Both TRAN jobs run in
  // their type's place, and tranB, added later, comes first.
  EXPECT_EQ(gLog, (Log{"ac/1", "dc/1", "op/1", "tranB/1", "tranA/1", "sens/1"}));
  // TRAN has a prepare routine, the others none.
  EXPECT_EQ(gPrepared, (Log{"tranB", "tranA"}));
  auto msgs = drain();
  // Six jobs post two messages each, the start at even positions and the result at odd ones.
  ASSERT_EQ(msgs.size(), 12u);
  for (size_t i = 0; i < msgs.size(); i += 2) {
    EXPECT_EQ(msgs[i].fType, kMsgJobStarted);
    EXPECT_FALSE(msgs[i].fResumed);
    EXPECT_EQ(msgs[i + 1].fType, kMsgJobResult);
    EXPECT_EQ(msgs[i + 1].fResult, 0);
    EXPECT_EQ(msgs[i].fJob, msgs[i + 1].fJob);
  }
  EXPECT_STREQ(msgs[0].fJob->name, "ac");
  // Set-up and temperature processing are done once for the whole task, not once per job.
  EXPECT_EQ(gSetupCalls, 1);
  EXPECT_EQ(gTempCalls, 1);
  EXPECT_TRUE(ckt->flags & CKTFLAG_PREPARED);
}

TEST_F(RunFixture, PauseKeepsTheJobAndResumeRunsOnlyItThenFreshJobs) {
  add(ANALYSIS_AC, "first");
  AnalysisJob* second = add(ANALYSIS_OP, "second");
  add(ANALYSIS_TRAN, "third");
  // The address serves only as a tag to compare; the fake front end stores the pointer and never
  // follows it.
  DataPlot* plot = reinterpret_cast<DataPlot*>(0x1000);
  second->plot = plot;
  gScript["second"] = {ERR_PAUSE};
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), ERR_PAUSE);
  EXPECT_EQ(gLog, (Log{"first/1", "second/1"}));
  // The resume depends on this: the paused job has to remain the current one.
  EXPECT_EQ(ckt->currentJob, second);
  EXPECT_TRUE(gEndedPlots.empty());  // a paused job's plot stays open
  auto msgs = drain();
  // A start and a result for each of the first two jobs; the third has not been started.
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[3].fResult, -1);

  ckt->time = 0.5;  // job state survives the pause
  gLog.clear();
  gPrepared.clear();
  EXPECT_EQ(gSimulator->runTask(ckt, 0, task), OK);
  // The finished first job is not repeated. The paused job continues with restart 0, and the job
  // after it starts fresh with 1.
  EXPECT_EQ(gLog, (Log{"second/0", "third/1"}));
  EXPECT_EQ(gPrepared, (Log{"third"}));  // no prepare on resume
  EXPECT_EQ(gSetupCalls, 1);             // no new set-up on resume
  msgs = drain();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[0].fJob, second);
  EXPECT_TRUE(msgs[0].fResumed);
  EXPECT_FALSE(msgs[2].fResumed);
}

TEST_F(RunFixture, ResumeRestoresNothingButCopiesTheOptionsAgain) {
  AnalysisJob* op = add(ANALYSIS_OP, "op");
  gScript["op"] = {ERR_PAUSE};
  ASSERT_EQ(gSimulator->runTask(ckt, 1, task), ERR_PAUSE);
  ckt->time = 0.25;
  // Options changed during the pause must reach the circuit on resume, while the time set above
  // must stay as it is.
  task->reltol = 1e-5;
  task->optionBits = TASK_OLDLIMIT | TASK_BADMOS3;
  ASSERT_EQ(gSimulator->runTask(ckt, 0, task), OK);
  EXPECT_EQ(ckt->reltol, 1e-5);
  EXPECT_EQ(ckt->time, 0.25);
  EXPECT_EQ(ckt->currentJob, op);
  // One word of task options is split over two circuit words: the old-limit bit goes to flags and
  // the MOS3 bit to optionFlags. The mask also shows that the neighbouring NOOPITER bit stays
  // clear.
  EXPECT_EQ(ckt->flags & (CKTFLAG_OLDLIMIT | CKTFLAG_NOOPITER), CKTFLAG_OLDLIMIT);
  EXPECT_EQ(ckt->optionFlags, OPTFLAG_BADMOS3);
}

TEST_F(RunFixture, StopAndErrorsEndTheTaskAndThePlot) {
  struct Case {
    int result;
  } cases[] = {{ERR_STOP}, {ERR_ITERATION_LIMIT}};
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      // The second case needs a new circuit and task. The framework's own TearDown then cleans up
      // after the last case.
      TearDown();
      SetUp();
    }
    first = false;
    add(ANALYSIS_AC, "ac");
    AnalysisJob* op = add(ANALYSIS_OP, "op");
    add(ANALYSIS_TRAN, "tran");
    DataPlot* plot = reinterpret_cast<DataPlot*>(0x2000);
    op->plot = plot;
    gScript["op"] = {c.result};
    EXPECT_EQ(gSimulator->runTask(ckt, 1, task), c.result);
    EXPECT_EQ(gLog, (Log{"ac/1", "op/1"}));
    // Only the plot of the job that ended the task is closed, and the TRAN job after it never
    // starts.
    EXPECT_EQ(gEndedPlots, (std::vector<DataPlot*>{plot}));
    auto msgs = drain();
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[3].fResult, c.result);
  }
}

TEST_F(RunFixture, SetupFailurePostsToTheTasksFirstJob) {
  // The task's first job is the newest, op; ac would run before it.
  add(ANALYSIS_TRAN, "tran", false);
  add(ANALYSIS_AC, "ac", false);
  AnalysisJob* op = add(ANALYSIS_OP, "op");
  struct Case {
    // Points at the global result that makes the chosen step fail.
    int* knob;
    int code;
  } cases[] = {{&gSetupResult, ERR_NO_MEMORY}, {&gTempResult, ERR_BAD_VALUE}};
  for (const Case& c : cases) {
    *c.knob = c.code;
    // The same circuit is used for both cases, so a failed set-up must leave it in a state from
    // which preparation can be tried again.
    EXPECT_EQ(gSimulator->runTask(ckt, 1, task), c.code);
    *c.knob = OK;
    EXPECT_TRUE(gLog.empty());
    auto msgs = drain();
    // No start message appears, because the failure comes before any job is begun. Only op has a
    // window, so a message sent to another job would be missing here.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].fType, kMsgStatusText);
    EXPECT_STREQ(msgs[0].fText, "Aborted: Setup Error");
    EXPECT_EQ(msgs[1].fType, kMsgJobResult);
    EXPECT_EQ(msgs[1].fJob, op);
    EXPECT_EQ(msgs[1].fResult, c.code);
  }
}

TEST_F(RunFixture, PrepareFailureSkipsTheRunAndStops) {
  add(ANALYSIS_TRAN, "tran");
  add(ANALYSIS_TF, "tf");
  gPrepareResult = ERR_NO_MODEL;
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), ERR_NO_MODEL);
  EXPECT_TRUE(gLog.empty());
  // The failed preparation ends the whole task: neither the TRAN run nor the TF job after it is
  // reached.
  EXPECT_EQ(gPrepared, (Log{"tran"}));
}

TEST_F(RunFixture, OutOfMemoryDuringOutputUnwindsToAbortedNoMemory) {
  add(ANALYSIS_AC, "ac");
  AnalysisJob* tran = add(ANALYSIS_TRAN, "tran");
  add(ANALYSIS_SENS, "sens");
  gScript["tran"] = {ERR_NO_MEMORY};
  gSeconds = 1.0;
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), ERR_NO_MEMORY);
  EXPECT_EQ(gLog, (Log{"ac/1", "tran/1"}));
  // The unwind point belongs to the runTask call that has just returned, so it must not stay set.
  EXPECT_FALSE(CKTunwindPointSet());
  EXPECT_EQ(window.fResultLock.Count(), 1);  // the output routine's lock was released
  // Running out of memory in a job does not undo the set-up of the circuit.
  EXPECT_TRUE(ckt->flags & CKTFLAG_PREPARED);
  auto msgs = drain();
  ASSERT_EQ(msgs.size(), 5u);  // ac started and done, tran started, then:
  EXPECT_EQ(msgs[3].fType, kMsgStatusText);
  EXPECT_STREQ(msgs[3].fText, "Aborted:No Memory");
  EXPECT_EQ(msgs[4].fType, kMsgJobResult);
  EXPECT_EQ(msgs[4].fJob, tran);
  EXPECT_EQ(msgs[4].fResult, ERR_NO_MEMORY);
  // The next fresh run works again.
  gLog.clear();
  // The script of tran was used up by the first run, so this time all three jobs succeed.
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), OK);
  EXPECT_EQ(gLog, (Log{"ac/1", "tran/1", "sens/1"}));
}

TEST_F(RunFixture, FreshJobsStartFromACleanTimeBaseAndCountTime) {
  AnalysisJob* op = add(ANALYSIS_OP, "op");
  // Leftovers of an earlier analysis; each of them has to be cleared before the job starts.
  ckt->time = 3;
  ckt->step = 1;
  ckt->mode = RUN_TRAN;
  ckt->ag[6] = 1;
  ckt->stepHistory[6] = 1;
  ckt->stats->totalIterations = 99;
  ckt->stats->analysisTime = 50;
  gSeconds = 10;
  // The clock advances by 0.5 on every reading, so the measured time shows how many readings lie
  // between start and end.
  fe.elapsed_seconds = [] {
    gSeconds += 0.5;
    return gSeconds;
  };
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), OK);
  EXPECT_EQ(ckt->currentJob, op);
  EXPECT_EQ(ckt->time, 0.0);
  EXPECT_EQ(ckt->step, 0.0);
  EXPECT_EQ(ckt->mode, 0);
  EXPECT_EQ(ckt->ag[6], 0.0);
  EXPECT_EQ(ckt->stepHistory[6], 0.0);
  EXPECT_EQ(ckt->stats->totalIterations, 0);
  // Without the zeroing the old 50 would be carried along and give 50.5.
  EXPECT_DOUBLE_EQ(ckt->stats->analysisTime, 0.5);  // zeroed, then one clock step
}

TEST_F(RunFixture, PreparingTwiceIsRefusedAndReleaseUndoesIt) {
  // The runner normally copies the options before preparing; calling CKTprepare directly means
  // doing it by hand.
  CKTcopyTaskOptions(ckt, task);
  ASSERT_EQ(CKTprepare(ckt), OK);
  EXPECT_NE(ckt->matrix, nullptr);
  EXPECT_EQ(ckt->stateCount, 2);
  EXPECT_EQ(CKTprepare(ckt), ERR_NO_CHANGE);
  EXPECT_EQ(ckt->stateCount, 0);  // cleared before the refusal
  EXPECT_EQ(CKTrelease(ckt), OK);
  EXPECT_EQ(ckt->matrix, nullptr);
  EXPECT_EQ(ckt->rhs, nullptr);
  EXPECT_EQ(ckt->states[0], nullptr);
  EXPECT_EQ(gUnsetupCalls, 1);
  EXPECT_EQ(CKTrelease(ckt), OK);  // not prepared: nothing to do
  EXPECT_EQ(gUnsetupCalls, 1);
}

TEST_F(RunFixture, MaximumOrderIsHeldWhereTheStateVectorsExist) {
  struct Case {
    int maxord;
    int circuitOrder;
    int vectors;
  } cases[] = {{2, 2, 4}, {1, 1, 4}, {0, 1, 4}, {-3, 1, 4}, {5, 5, 7}, {6, 6, 8}, {9, 6, 8}, {1000000, 6, 8}};
  for (const Case& c : cases) {
    task->maxOrder = c.maxord;
    ASSERT_EQ(gSimulator->runTask(ckt, 1, task), OK) << c.maxord;
    EXPECT_EQ(ckt->maxOrder, c.circuitOrder) << c.maxord;
    for (int i = 0; i < kMaxStateVectors; ++i) {
      // Checks both sides of the limit: vectors below the count exist and those from the count up
      // are null.
      EXPECT_EQ(ckt->states[i] != nullptr, i < c.vectors) << c.maxord << " vector " << i;
    }
    // Every existing vector holds the whole state count.
    for (int i = 0; i < c.vectors; ++i) ckt->states[i][ckt->stateCount - 1] = 1.0;
  }
  // Changing the order between runs releases every vector made before.
  task->maxOrder = 1;
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), OK);
}

TEST_F(RunFixture, InitialConditionWinsOverNodesetAndStoredOperatingPoint) {
  CircuitNode* n2 = nullptr;
  CircuitNode* n3 = nullptr;
  ASSERT_EQ(CKTaddNode(ckt, &n2, "n2"), OK);
  ASSERT_EQ(CKTaddNode(ckt, &n3, "n3"), OK);
  CKTcopyTaskOptions(ckt, task);
  ASSERT_EQ(CKTprepare(ckt), OK);
  ASSERT_EQ(MATsize(ckt->matrix), 1);  // only n1 has a device: n2 and n3 float

  ParamValue v;
  v.rValue = 1.5;
  // The same node gets a nodeset of 1.5 and an initial condition of 2.5, so entry 1 of the
  // right-hand side tells which one won.
  ASSERT_EQ(CKTsetNodeParam(ckt, node, NODEPARAM_NODESET, &v), OK);
  v.rValue = 2.5;
  ASSERT_EQ(CKTsetNodeParam(ckt, node, NODEPARAM_IC, &v), OK);
  // The second node has a stored operating point of 0.7 and a nodeset of 0.1, but no initial
  // condition. The third has none of the three and must end at zero.
  n2->opValue = 0.7;
  n2->flags |= NODEFLAG_OPVALUE;
  n2->nodeset = 0.1;
  n2->flags |= NODEFLAG_NODESET;
  ckt->rhs[1] = 9.0;  // stale entry: overwritten

  ASSERT_EQ(CKTapplyIC(ckt), OK);
  ASSERT_EQ(MATsize(ckt->matrix), 3);  // the floating nodes' diagonals grew it
  EXPECT_EQ(ckt->rhs[1], 2.5);
  EXPECT_EQ(ckt->rhs[2], 0.7);  // keepopinfo is on by default
  EXPECT_EQ(ckt->rhs[3], 0.0);  // within the resized vector (the sanitizer checks the bound)
  EXPECT_TRUE(ckt->flags & CKTFLAG_NODESETS);
  for (CircuitNode* n = ckt->firstNode; n; n = n->next) EXPECT_NE(n->diagonal, nullptr);
  // The device's own initial-condition routine was not called, since the mode does not include
  // RUN_UIC yet.
  EXPECT_EQ(gGeticCalls, 0);

  // With the option bits cleared the stored operating point no longer counts, so the second node
  // falls back to its nodeset of 0.1.
  ckt->optionFlags = 0;
  ckt->mode = RUN_UIC;
  ASSERT_EQ(CKTapplyIC(ckt), OK);
  EXPECT_EQ(ckt->rhs[2], 0.1);
  EXPECT_EQ(gGeticCalls, 1);
}

TEST_F(RunFixture, InitialConditionsOnlyForAnalysesThatAskForThem) {
  add(ANALYSIS_TF, "tf");
  ParamValue v;
  v.rValue = 4.0;
  ASSERT_EQ(CKTsetNodeParam(ckt, node, NODEPARAM_IC, &v), OK);
  ASSERT_EQ(gSimulator->runTask(ckt, 1, task), OK);
  // The initial condition was set on the node, yet no diagonal element was made for it.
  EXPECT_EQ(node->diagonal, nullptr);  // TF does not apply initial conditions
  // Adding an OP job to the same task is enough for the next fresh run to apply the condition.
  add(ANALYSIS_OP, "op");
  ASSERT_EQ(gSimulator->runTask(ckt, 1, task), OK);
  EXPECT_NE(node->diagonal, nullptr);
}

TEST_F(RunFixture, InterruptWordFromAnotherThreadPausesAndStops) {
  add(ANALYSIS_OP, "op");
  AnalysisJob* tran = add(ANALYSIS_TRAN, "tran");
  DataPlot* plot = reinterpret_cast<DataPlot*>(0x3000);
  tran->plot = plot;
  // One entry is used by the first run and one by the resume, so both wait for an interrupt.
  gScript["tran"] = {kPollUntilInterrupted, kPollUntilInterrupted};
  // Runs the task on a second thread, waits until the scripted job is polling, then sends the
  // request. The interrupt word is set to run beforehand, so that an old request cannot end the
  // job early.
  auto run_on_thread = [&](int restart, int request) {
    gEngineInterrupt = kInterruptRun;
    int result = 0;
    std::thread engine([&] { result = gSimulator->runTask(ckt, restart, task); });
    while (!gPolling) std::this_thread::yield();
    gEngineInterrupt = request;  // what the window's Pause or Stop does
    // The result is written by the engine thread, so it may be read only after the join.
    engine.join();
    gEngineInterrupt = kInterruptRun;
    return result;
  };
  EXPECT_EQ(run_on_thread(1, kInterruptPause), ERR_PAUSE);
  EXPECT_TRUE(gEndedPlots.empty());
  EXPECT_EQ(run_on_thread(0, kInterruptStop), ERR_STOP);
  EXPECT_EQ(gLog, (Log{"op/1", "tran/1", "tran/0"}));
  EXPECT_EQ(gEndedPlots, (std::vector<DataPlot*>{plot}));
  auto msgs = drain();
  // Four messages come from the first run, ending with the pause, and two from the resumed TRAN
  // job. The finished OP job posts nothing more.
  ASSERT_EQ(msgs.size(), 6u);
  EXPECT_EQ(msgs[3].fResult, ERR_PAUSE);
  EXPECT_TRUE(msgs[4].fResumed);
  EXPECT_EQ(msgs[5].fResult, ERR_STOP);
}

TEST_F(RunFixture, EveryAllocationFailureOfAFreshRunIsReportedAndRecovered) {
  add(ANALYSIS_OP, "op");
  // The highest order asks for all eight state vectors, which gives the run more allocations to
  // fail.
  task->maxOrder = 6;
  // The failure point moves on with each round until a run gets through. Every round uses the same
  // circuit, so each failure must also leave it fit for another fresh run.
  for (long k = 0;; ++k) {
    gLog.clear();
    set_allocation_failure_countdown(k);
    int code = gSimulator->runTask(ckt, 1, task);
    // Switched off straight after the run, so that nothing outside it is made to fail.
    set_allocation_failure_countdown(-1);
    if (code == OK) {
      EXPECT_EQ(gLog, (Log{"op/1"}));
      break;
    }
    EXPECT_EQ(code, ERR_NO_MEMORY) << k;
    // The log stays empty because each of these failures must stop the task before the analysis
    // itself begins.
    EXPECT_TRUE(gLog.empty()) << k;
    // Keeps the loop from going on forever if the run never succeeds.
    ASSERT_LT(k, 50);
  }
  drain();
}

TEST_F(RunFixture, JobsWithoutWindowsRunSilently) {
  add(ANALYSIS_OP, "op", false);
  EXPECT_EQ(gSimulator->runTask(ckt, 1, task), OK);
  // Neither the start nor the result is posted when the job has no window to receive it.
  EXPECT_TRUE(drain().empty());
}

}  // namespace
