// Run loop: outcomes and their messages over sweep values, pause and resume,
// failed sweeps, point estimates and progress.
#include "frontend/runloop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/report/run_timer.h"
#include "kernel/report/status_sink.h"
#include "frontend/strings.h"
#include "input/deck.h"
#include "input/loaded_circuit.h"
#include "frontend/sweeps.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// A scripted task runner: records each call's restart flag and the
// temperature the task carried, answers the scripted codes in turn (0 after).
struct Script {
  std::vector<int> codes;
  // One entry is added per call, so the size of this list also counts the calls made so far.
  std::vector<int> restarts;
  std::vector<double> temperatures;
};
// The task runner's signature has no room for test state, so scripted_run finds the current
// fixture's script here; SetUp points it at script_ and TearDown clears it.
Script* gScript = nullptr;

int scripted_run(EngineCircuit*, int restart, AnalysisTask* task) {
  Script& s = *gScript;
  s.restarts.push_back(restart);
  // The task carries kelvin and the cards give Celsius, so 300.15 is recorded as 27.
  s.temperatures.push_back(task->temperature - 273.15);
  // The call was recorded above, so the first one has index 0. With codes {0, -1} the second call
  // answers -1, and a third runs past the list and answers 0.
  const std::size_t call = s.restarts.size() - 1;
  return call < s.codes.size() ? s.codes[call] : 0;
}

// Runs run_circuit against a real engine circuit and task, with just the step that would perform
// the analysis replaced by the script. Tests set script_.codes, run, then compare return code,
// printed text, status and recorded calls.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Working on a copy keeps the other simulator entries usable and leaves the shared interface
    // untouched for later tests.
    sim_ = *gSimulator;
    sim_.runTask = scripted_run;
    saved_ = gSimulator;
    gSimulator = &sim_;
    gScript = &script_;
    ASSERT_EQ(CKTinit(&engine_), 0);
    ASSERT_EQ(newTask(&task_, "default"), 0);
    circuit_.engine_circuit = engine_;
    circuit_.symbol_table = nullptr;
    // The four task pointers share one task, which TearDown therefore deletes once.
    circuit_.current_task = task_;
    circuit_.default_task = task_;
    circuit_.default_options = task_;
    circuit_.current_options = task_;
    circuit_.title = "rc test";
    // Clears any status left by an earlier test, which could otherwise satisfy a LastStatusText
    // check here.
    StatusSink().Reset();
  }
  void TearDown() override {
    // The task is deleted through the engine circuit, so it has to go before CKTdelete.
    free_sweep_vector(circuit_.sweep_vector);
    (void)CKTdeleteTask(engine_, task_);
    (void)CKTdelete(engine_);
    gSimulator = saved_;
    gScript = nullptr;
  }
  // A ".temp" sweep over the values, made as the deck would make it.
  void temperatures(const char* card) {
    DeckLine line{};
    line.text = copy_string(card);
    // The card lives on this function's stack, so sweep_cards must be null again before returning.
    // The sweep vector stays with the circuit until TearDown frees it.
    circuit_.sweep_cards = &line;
    setup_sweeps(&circuit_);
    circuit_.sweep_cards = nullptr;
    EXPECT_EQ(line.message, nullptr) << line.message;
    // Both strings are freed before the fatal assertion below, which would return early and leak
    // them.
    checked_free(line.text);
    checked_free(line.message);
    ASSERT_NE(circuit_.sweep_vector, nullptr);
  }
  int run(int restart, std::string* out, std::string* err) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = run_circuit(&circuit_, restart);
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return rc;
  }

  SimulatorInterface sim_{};
  const SimulatorInterface* saved_ = nullptr;
  Script script_;
  EngineCircuit* engine_ = nullptr;
  AnalysisTask* task_ = nullptr;
  LoadedCircuit circuit_;
};

TEST_F(RunLoopTest, WithoutSweepRunsOnce) {
  std::string out, err;
  EXPECT_EQ(run(1, &out, &err), 0);
  EXPECT_EQ(script_.restarts, (std::vector<int>{1}));
  EXPECT_EQ(out, "Simulation Completed\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(StatusSink().LastStatusText(), "Completed");
  EXPECT_EQ(circuit_.running, 0);
  EXPECT_EQ(circuit_.started, 1);
}

TEST_F(RunLoopTest, PauseInTheMiddleValueThenResume) {
  temperatures(".temp 0 27 85");
  // The first value completes and the second pauses. The two calls made by the resume lie past the
  // list and succeed.
  script_.codes = {0, -1};
  std::string out, err;
  EXPECT_EQ(run(1, &out, &err), -1);
  EXPECT_EQ(out, "Simulation interrupted \n");
  EXPECT_EQ(StatusSink().LastStatusText(), "Paused");
  // A paused run stays marked as running; the completed, stopped and aborted runs in these tests
  // end with 0.
  EXPECT_EQ(circuit_.running, 1);

  testing::internal::CaptureStdout();
  EXPECT_EQ(resume_circuit_run(&circuit_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Simulation Completed\n");
  // The second value continues (restart 0); the third runs fresh.
  EXPECT_EQ(script_.restarts, (std::vector<int>{1, 1, 0, 1}));
  ASSERT_EQ(script_.temperatures.size(), 4u);
  // Compared with a tolerance because adding and subtracting 273.15 can leave a rounding error.
  EXPECT_NEAR(script_.temperatures[0], 0, 1e-9);
  EXPECT_NEAR(script_.temperatures[1], 27, 1e-9);
  EXPECT_NEAR(script_.temperatures[2], 27, 1e-9);
  EXPECT_NEAR(script_.temperatures[3], 85, 1e-9);
  EXPECT_EQ(circuit_.running, 0);
}

TEST_F(RunLoopTest, ResumeWithoutARunningAnalysis) {
  testing::internal::CaptureStdout();
  // With nothing paused, resume answers 5 and prints a text containing the circuit's title,
  // without calling the task runner.
  EXPECT_EQ(resume_circuit_run(&circuit_), 5);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("rc test"), std::string::npos);
  EXPECT_TRUE(script_.restarts.empty());
}

TEST_F(RunLoopTest, StopAndEngineErrors) {
  std::string out, err;
  script_.codes = {-2};
  EXPECT_EQ(run(1, &out, &err), -2);
  EXPECT_EQ(out, "Simulation aborted by user \n");
  EXPECT_EQ(StatusSink().LastStatusText(), "Stopped");
  EXPECT_EQ(circuit_.running, 0);

  // The recorded calls must be reset along with the codes: with one old entry in restarts, the
  // next call would have index 1, miss the single code and answer 0 instead of 103.
  script_ = Script{};
  script_.codes = {103};
  EXPECT_EQ(run(1, &out, &err), 103);
  // This is a starts-with test; the engine's own error text after the prefix is left open.
  EXPECT_EQ(err.rfind("simulation aborted: ", 0), 0u) << err;
  EXPECT_EQ(StatusSink().LastStatusText(), "Aborted");
  EXPECT_EQ(circuit_.running, 0);
}

TEST_F(RunLoopTest, FailedSweepIsAFailureAndNotResumable) {
  temperatures(".temp 0 27");
  // The second value cannot be set: no engine circuit by then.
  script_.codes = {0};
  // Answers as scripted, then removes the engine circuit so that setting 27 fails after 0 has run.
  // A lambda without captures cannot reach circuit_, hence the detour through currentCircuit,
  // which is redirected below and put back after the run.
  sim_.runTask = [](EngineCircuit* e, int restart, AnalysisTask* task) {
    int rc = scripted_run(e, restart, task);
    currentCircuit->engine_circuit = nullptr;
    return rc;
  };
  LoadedCircuit* saved = currentCircuit;
  currentCircuit = &circuit_;
  std::string out, err;
  EXPECT_EQ(run(1, &out, &err), kRunSweepFailed);
  currentCircuit = saved;
  circuit_.engine_circuit = engine_;
  EXPECT_EQ(err, "Sweep aborted\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(StatusSink().LastStatusText(), "Aborted");
  EXPECT_EQ(circuit_.running, 0);
}

TEST_F(RunLoopTest, UnbuiltCircuitIsNotRun) {
  circuit_.engine_circuit = nullptr;
  std::string out, err;
  // The code equals that of a user stop, but here the task runner was not called at all.
  EXPECT_EQ(run(1, &out, &err), -2);
  circuit_.engine_circuit = engine_;
  EXPECT_TRUE(script_.restarts.empty());
}

TEST_F(RunLoopTest, FirstValueThatCannotBeSetStops) {
  temperatures(".temp 10");
  // Removed only after the sweep has been built, so the failure comes from the run and not from
  // reading the card.
  circuit_.engine_circuit = nullptr;
  std::string out, err;
  EXPECT_EQ(run(1, &out, &err), -2);
  circuit_.engine_circuit = engine_;
  EXPECT_TRUE(script_.restarts.empty());
  EXPECT_EQ(out, "");
  EXPECT_EQ(circuit_.running, 0);
}

// ---------------------------------------------------------------------------

struct EstimateCase {
  // Here a and b are the sweep's start and stop. The meaning of c depends on kind: points per
  // decade for 1, points per octave for 2, total points for 3, and step size for 5.
  const char* what;
  int kind;
  double a, b, c;
  int expected;
};

TEST(SweepPointCount, Table) {
  const EstimateCase cases[] = {
      {"10/decade 1 Hz .. 1 kHz", 1, 1, 1000, 10, 31},
      {"start 0 taken as 1 mHz", 1, 0, 1, 1, 4},
      {"stop below start", 1, 10, 1, 10, 0},
      {"octaves", 2, 1, 8, 1, 4},
      {"linear stop below start", 3, 10, 1, 5, 0},
      {"linear single", 3, 5, 5, 7, 1},
      {"linear count", 3, 1, 5, 7, 7},
      {"step 0.1 over 5", 5, 0, 5, 0.1, 51},
      {"step against the range", 5, 5, 0, 0.1, 51},
      {"zero step", 5, 0, 5, 0, 0},
      {"other kind", 9, 0, 0, 0, 1},
  };
  // Logarithmic counts include the starting point: 1 to 1000 is three decades, so 3 * 10 + 1 = 31,
  // and 1 to 8 is three octaves, so 3 * 1 + 1 = 4. Steps count likewise: 5 / 0.1 + 1 = 51.
  for (const auto& c : cases) EXPECT_EQ(sweep_point_count(c.kind, c.a, c.b, c.c, 1e-3), c.expected) << c.what;
}

// Checks estimate_points on hand-filled jobs, with no analysis run. The estimate also leaves
// behind the state that progress_mode and progress_percent answer from, so those are asked after
// it.
class EstimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CKTinit(&engine_), 0);
    std::memset(job_, 0, sizeof job_);
  }
  void TearDown() override { (void)CKTdelete(engine_); }
  // Views the shared buffer as the wanted job type after setting its type field through the common
  // AnalysisJob header. Other fields keep their bytes, so a test clears the buffer before
  // switching types.
  template <class T>
  T* as(int type) {
    reinterpret_cast<AnalysisJob*>(job_)->type = type;
    return reinterpret_cast<T*>(job_);
  }
  int estimate(std::string* out) {
    testing::internal::CaptureStdout();
    int n = estimate_points(reinterpret_cast<AnalysisJob*>(job_), engine_);
    *out = testing::internal::GetCapturedStdout();
    return n;
  }
  EngineCircuit* engine_ = nullptr;
  // Holds one job at a time; a job type larger than these two sizes together would overrun it.
  alignas(16) unsigned char job_[sizeof(DCjob) + sizeof(NOISEjob)];
};

TEST_F(EstimateTest, TransientByFinalTime) {
  auto* tran = as<TRANjob>(ANALYSIS_TRAN);
  tran->stopTime = 2e-3;
  tran->timeStep = 0.5e-3;
  std::string out;
  // 2 ms / 0.5 ms = 4: unlike the sweep counts, the transient estimate adds no starting point.
  EXPECT_EQ(estimate(&out), 4);
  EXPECT_EQ(out, "\ndoing TRAN analysis. Final time = 0.002\n");
  EXPECT_EQ(progress_mode(), kProgressByScale);
  // Progress follows the time reached, 1 ms of 2 ms, and not the point number.
  EXPECT_EQ(progress_percent(1e-3, 1), 50);
  // The quotient is truncated: 0.3 / 0.1 falls a rounding error short of 3.
  tran->stopTime = 0.3;
  tran->timeStep = 0.1;
  EXPECT_EQ(estimate(&out), 2);
  // A zero step makes no points instead of dividing by zero.
  tran->timeStep = 0;
  EXPECT_EQ(estimate(&out), 0);
  tran->stopTime = 0;
  EXPECT_EQ(estimate(&out), 0);
  // A final time of zero reports 0 percent.
  EXPECT_EQ(progress_percent(1.0, 1), 0);
}

TEST_F(EstimateTest, SmallSignalAndDcCounts) {
  auto* ac = as<ACjob>(ANALYSIS_AC);
  ac->stepKind = AC_STEP_DECADE;
  ac->startFreq = 1;
  ac->stopFreq = 1000;
  ac->numPoints = 10;
  std::string out;
  EXPECT_EQ(estimate(&out), 31);
  EXPECT_EQ(out, "\ndoing AC analysis. Number of points = 31\n");
  EXPECT_EQ(progress_mode(), kProgressByPoints);
  // In this mode the scale value 0 does not matter: 31 of 31 points is 100 percent.
  EXPECT_EQ(progress_percent(0, 31), 100);
  ac->stepKind = AC_STEP_LINEAR;
  ac->startFreq = 100;
  ac->stopFreq = 10;
  EXPECT_EQ(estimate(&out), 0);

  // Without clearing, leftover AC fields would be read as DC ones, such as a nonzero nestLevel.
  std::memset(job_, 0, sizeof job_);
  auto* dc = as<DCjob>(ANALYSIS_DC);
  dc->start[0] = 0;
  dc->stop[0] = 5;
  dc->step[0] = 0.1;
  EXPECT_EQ(estimate(&out), 51);
  dc->nestLevel = 1;
  dc->start[1] = 0;
  dc->stop[1] = 1;
  dc->step[1] = 0.5;
  // The nested sweep has the three values 0, 0.5 and 1, each repeating the 51 inner points: 51 * 3
  // = 153.
  EXPECT_EQ(estimate(&out), 153);

  std::memset(job_, 0, sizeof job_);
  auto* noise = as<NOISEjob>(ANALYSIS_NOISE);
  noise->stepKind = AC_STEP_DECADE;
  noise->startFreq = 1;
  noise->stopFreq = 1000;
  noise->numPoints = 10;
  noise->pointsPerSummary = 10;
  // The sweep has 31 frequencies and a summary every 10, so 31 / 10 truncates to 3.
  EXPECT_EQ(estimate(&out), 3);
  // A summary interval past the sweep still writes its first frequency; a
  // logarithmic sweep from a frequency to itself is that one frequency.
  noise->pointsPerSummary = 50;
  EXPECT_EQ(estimate(&out), 1);
  noise->pointsPerSummary = 0;
  noise->startFreq = 1000;
  EXPECT_EQ(estimate(&out), 1);
  noise->stepKind = AC_STEP_OCTAVE;
  EXPECT_EQ(estimate(&out), 1);

  std::memset(job_, 0, sizeof job_);
  (void)as<AnalysisJob>(ANALYSIS_OP);
  EXPECT_EQ(estimate(&out), 1);
}

TEST(DateText, FormatsAndUnreadableFile) {
  const char* d = date_string();
  // The text changes with the clock, so only its length is bounded.
  EXPECT_GT(std::strlen(d), 10u);
  EXPECT_LT(std::strlen(d), 40u);
  // A null file gives an empty string, while the open temporary file below gives a real date.
  EXPECT_STREQ(file_date_string(nullptr), "");
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_GT(std::strlen(file_date_string(f)), 10u);
  std::fclose(f);
}

}  // namespace
