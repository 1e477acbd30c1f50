// Engine-to-window bridge: message order and fields, progress throttling,
// the interrupt poll, the result lock and the run timer.
#include "kernel/report/engine_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "kernel/report/messages.h"
#include "kernel/report/nodeset_ic.h"
#include "kernel/report/run_timer.h"
#include "kernel/report/status_sink.h"
#include "kernel/report/window_link.h"
#include "kernel/simulator.h"

namespace {

uint32_t gNow = 0;
uint32_t fake_clock() { return gNow; }

// A window, a task with one job linked to it, a fake clock and an empty queue.
struct BridgeFixture : ::testing::Test {
  AnalysisWindowLink window;
  AnalysisJob job{};
  AnalysisTask task{};

  void SetUp() override {
    gNow = 1000;
    set_tick_source(fake_clock);
    AnalysisMessageQueue().Clear();
    StatusSink().Reset();
    gYieldInterval = 0;
    gEngineInterrupt = 0;
    SetEscapeKeyDown(false);
    job.type = 4;
    job.window = &window;
    task.jobs = &job;
    window.fLastTick = gNow;
  }
  void TearDown() override {
    AnalysisMessageQueue().Clear();
    set_tick_source(nullptr);
    set_progress_scaling(0, 0.0);
    gYieldInterval = 0;
    gEngineInterrupt = 0;
    SetEscapeKeyDown(false);
  }

  std::vector<TAnalysisMessage> drain() {
    std::vector<TAnalysisMessage> out;
    while (TAnalysisMessage* m = AnalysisMessageQueue().Pop()) {
      out.push_back(*m);
      delete m;
    }
    return out;
  }

  // A point stored the way the output routine stores it: lock, then progress.
  void store_point(double scale, int32_t count) {
    LockAnalysisResults(&job);
    PostProgress(&job, scale, count);
  }
};

// The engine points the job's plot field at each new sweep member as it
// opens it; the plot-started notice keeps the family head it was posted for,
// and the window's link the circuit's temperature (the window must not read
// the engine circuit, which a parameter sweep rebuilds meanwhile).
TEST_F(BridgeFixture, PlotStartedCarriesTheHeadItWasPostedForAndKeepsTheTemperature) {
  alignas(16) static char head[16], member[16];  // opaque plots, never read
  EXPECT_EQ(window.fRunTemperature.load(), 0.0);
  job.plot = reinterpret_cast<DataPlot*>(head);
  PostPlotStarted(&job, 323.15);
  job.plot = reinterpret_cast<DataPlot*>(member);
  auto msgs = drain();
  job.plot = nullptr;
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].fPlot, reinterpret_cast<DataPlot*>(head));
  EXPECT_EQ(window.fRunTemperature.load(), 323.15);
}

TEST_F(BridgeFixture, MessagesOfARunArriveInOrderWithTheirFields) {
  PostRunStarted(&task);
  gNow += 10;
  PostJobStarted(&job, 1);
  PostStatusText("Running: Transient", &job);
  PostPlotStarted(&job, 300.15);
  gNow += 25;
  PostPlotEnded(&job);
  PostJobResult(&job, -1);
  PostRunFinished(&task);

  auto msgs = drain();
  ASSERT_EQ(msgs.size(), 7u);
  const uint8_t types[] = {2, 0, 7, 4, 5, 1, 3};
  for (size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(msgs[i].fType, types[i]) << i;
    EXPECT_EQ(msgs[i].fAnalysis, &window) << i;
  }
  EXPECT_EQ(msgs[0].fJob, nullptr);
  EXPECT_EQ(msgs[1].fJob, &job);
  EXPECT_FALSE(msgs[1].fResumed);
  EXPECT_STREQ(msgs[2].fText, "Running: Transient");
  EXPECT_EQ(msgs[2].fJob, nullptr);
  EXPECT_TRUE(msgs[4].fRefresh);
  EXPECT_TRUE(msgs[5].fRefresh);
  EXPECT_EQ(msgs[5].fResult, -1);
  EXPECT_EQ(msgs[6].fJob, nullptr);
  // Fresh job: elapsed restarted at 10 ms after run start, then 25 ms more.
  EXPECT_EQ(window.fElapsedMs.load(), 35);
  // Console batching opened by the job start and closed by its result.
  EXPECT_EQ(StatusSink().BatchDepth(), 0);
}

TEST_F(BridgeFixture, ResumedJobKeepsElapsedTimeAndFreshJobRestartsIt) {
  window.fElapsedMs = 500;
  gNow += 20;
  PostJobStarted(&job, 0);
  EXPECT_EQ(window.fElapsedMs.load(), 520);
  gNow += 7;
  PostJobStarted(&job, 1);
  EXPECT_EQ(window.fElapsedMs.load(), 7);
  auto msgs = drain();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_TRUE(msgs[0].fResumed);
  EXPECT_FALSE(msgs[1].fResumed);
}

TEST_F(BridgeFixture, ProgressPostsOnlyOnGrowthAboveFivePercent) {
  set_progress_scaling(kProgressByPoints, 1.0);  // percent = point count
  struct Step {
    int32_t points;
    bool posts;
  } steps[] = {{3, false}, {5, false}, {6, true}, {11, false}, {12, true}, {12, false}, {40, true}};
  for (const Step& s : steps) {
    store_point(0.0, s.points);
    auto msgs = drain();
    ASSERT_EQ(msgs.size(), s.posts ? 1u : 0u) << s.points;
    if (s.posts) {
      EXPECT_EQ(msgs[0].fType, kMsgProgress);
      EXPECT_EQ(msgs[0].fPercent, s.points);
      EXPECT_TRUE(msgs[0].fRefresh);
    }
    // Every PostProgress released the lock the point took.
    EXPECT_EQ(window.fResultLock.Count(), 1) << s.points;
  }
}

// The statistics text reads a copy of the running circuit's record: it is
// refreshed only when a progress message goes out, under the result lock,
// and its statistics pointer names the copy's own statistics.
TEST_F(BridgeFixture, ProgressMessageCopiesTheNotedCircuitForTheWindow) {
  set_progress_scaling(kProgressByPoints, 1.0);
  RunStatistics stats{};
  EngineCircuit circuit{};
  circuit.stats = &stats;
  circuit.gmin = 1e-12;
  stats.totalIterations = 7;
  auto point = [&](int32_t count) {
    LockAnalysisResults(&job);
    NoteRunCircuit(&job, &circuit);
    PostProgress(&job, 0.0, count);
    EXPECT_EQ(window.fResultLock.Count(), 1) << count;
  };
  point(3);  // no message: nothing copied yet
  EXPECT_FALSE(window.fShownValid);
  point(6);  // a message
  ASSERT_TRUE(window.fShownValid);
  EXPECT_EQ(window.fShownCircuit.gmin, 1e-12);
  EXPECT_EQ(window.fShownCircuit.stats, &window.fShownStats);
  EXPECT_EQ(window.fShownStats.totalIterations, 7);
  stats.totalIterations = 9;
  circuit.gmin = 1e-9;
  point(8);  // no message: the copy stays as it was
  EXPECT_EQ(window.fShownStats.totalIterations, 7);
  EXPECT_EQ(window.fShownCircuit.gmin, 1e-12);
  point(20);
  EXPECT_EQ(window.fShownStats.totalIterations, 9);
  EXPECT_EQ(window.fShownCircuit.gmin, 1e-9);
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(BridgeFixture, ProgressAfterFivePostsAtElevenNotTen) {
  set_progress_scaling(kProgressByScale, 100.0 / 2e-3);  // 2 ms transient
  store_point(0.25e-3, 0);  // 12.5 rounds to 13: posts
  window.fLastPercent = 5;  // as if 5 had been the last posted percent
  store_point(0.1e-3, 0);   // 5
  store_point(0.2e-3, 0);   // 10: not more than 5 + 5
  store_point(0.22e-3, 0);  // 11: posts
  auto msgs = drain();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].fPercent, 13);
  EXPECT_EQ(msgs[1].fPercent, 11);
}

TEST_F(BridgeFixture, ProgressPostsOnIntervalWithoutRefresh) {
  set_progress_scaling(kProgressByPoints, 1.0);
  gYieldInterval = 100;
  window.fElapsedMs = 0;
  store_point(0.0, 1);
  gNow += 99;
  store_point(0.0, 2);
  EXPECT_TRUE(drain().empty());
  gNow += 1;  // 100 ms since the last bookkeeping point
  store_point(0.0, 3);
  auto msgs = drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_FALSE(msgs[0].fRefresh);
  EXPECT_EQ(msgs[0].fPercent, 3);
  EXPECT_EQ(msgs[0].fElapsedMs, 100);
  // With the interval off, time alone never posts.
  gYieldInterval = 0;
  gNow += 5000;
  store_point(0.0, 4);
  EXPECT_TRUE(drain().empty());
}

TEST_F(BridgeFixture, JobWithoutWindowPostsNothingAndNoJobGoesToStatusLine) {
  AnalysisJob lone{};
  AnalysisTask loneTask{};
  loneTask.jobs = &lone;
  PostRunStarted(&loneTask);
  PostJobStarted(&lone, 1);
  PostStatusText("ignored", &lone);
  LockAnalysisResults(&lone);
  PostProgress(&lone, 1.0, 1);
  PostJobResult(&lone, 0);
  PostRunFinished(&loneTask);
  PostRunFinished(nullptr);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(StatusSink().BatchDepth(), 0);

  PostStatusText("Initializing Circuit", nullptr);
  EXPECT_EQ(StatusSink().LastStatusText(), "Initializing Circuit");
  EXPECT_TRUE(drain().empty());
  SetStatusProgress(117);
  EXPECT_EQ(StatusSink().LastProgress(), 117);
}

TEST_F(BridgeFixture, PollReportsInterruptAndEscapeStops) {
  EXPECT_EQ(PollEngineInterrupt(&job), 0);
  gEngineInterrupt = kInterruptPause;
  EXPECT_EQ(PollEngineInterrupt(&job), -1);
  EXPECT_EQ(PollEngineInterrupt(nullptr), -1);
  gEngineInterrupt = 0;
  SetEscapeKeyDown(true);
  EXPECT_EQ(PollEngineInterrupt(&job), -2);
  SetEscapeKeyDown(false);
  EXPECT_EQ(gEngineInterrupt.load(), -2);
  EXPECT_EQ(PollEngineInterrupt(&job), -2);
}

TEST_F(BridgeFixture, PollFoldsElapsedTimeEveryInterval) {
  window.fElapsedMs = 0;
  gNow += 50;
  (void)PollEngineInterrupt(&job);  // interval off: nothing counted
  EXPECT_EQ(window.fElapsedMs.load(), 0);
  gYieldInterval = 40;
  (void)PollEngineInterrupt(&job);
  EXPECT_EQ(window.fElapsedMs.load(), 50);
  EXPECT_EQ(window.fLastTick.load(), gNow);
  gNow += 39;
  (void)PollEngineInterrupt(&job);
  EXPECT_EQ(window.fElapsedMs.load(), 50);
}

TEST_F(BridgeFixture, ResultLockScopeReleasesOnUnwinding) {
  try {
    AnalysisResultsLock lock(&job);
    EXPECT_EQ(window.fResultLock.Count(), 0);
    throw 8;
  } catch (int) {
  }
  EXPECT_EQ(window.fResultLock.Count(), 1);
  {
    AnalysisResultsLock lock(&job);
    lock.Dismiss();
    PostProgress(&job, 0.0, 0);  // the hand-off: progress releases it
  }
  EXPECT_EQ(window.fResultLock.Count(), 1);
  // An extra release never lets two holders in.
  UnlockAnalysisResults(&job);
  EXPECT_EQ(window.fResultLock.Count(), 1);
}

TEST_F(BridgeFixture, ResultLockExcludesTheOtherThread) {
  LockAnalysisResults(&job);
  std::atomic<bool> got{false};
  std::thread reader([&] {
    window.LockResults();
    got = true;
    window.UnlockResults();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  UnlockAnalysisResults(&job);
  reader.join();
  EXPECT_TRUE(got.load());
}

TEST_F(BridgeFixture, QueueKeepsOrderAcrossThreadsAndFreesLeftovers) {
  constexpr int kPerThread = 500;
  auto producer = [&](int base) {
    for (int i = 0; i < kPerThread; ++i) {
      auto* m = new TAnalysisMessage;
      m->fResult = base + i;
      AnalysisMessageQueue().Push(m);
    }
  };
  std::thread a(producer, 0), b(producer, 100000);
  a.join();
  b.join();
  int lastA = -1, lastB = 99999, count = 0;
  while (TAnalysisMessage* m = AnalysisMessageQueue().Pop()) {
    int v = m->fResult;
    if (v < 100000) {
      EXPECT_GT(v, lastA);
      lastA = v;
    } else {
      EXPECT_GT(v, lastB);
      lastB = v;
    }
    ++count;
    delete m;
  }
  EXPECT_EQ(count, 2 * kPerThread);
  // A queue destroyed with messages still queued deletes them (checked by
  // the leak sanitizer).
  auto* q = new TAnalysisMessageQueue;
  q->Push(new TAnalysisMessage);
  q->Push(new TAnalysisMessage);
  EXPECT_FALSE(q->Empty());
  delete q;
}

TEST_F(BridgeFixture, RunTimerLeavesPausedSpansOut) {
  gNow = 0;
  timer_start();
  gNow = 1500;
  EXPECT_DOUBLE_EQ(timer_elapsed_seconds(), 1.5);
  timer_pause();
  gNow = 4000;
  EXPECT_EQ(timer_resume(), 2500u);
  gNow = 4500;
  EXPECT_DOUBLE_EQ(timer_elapsed_seconds(), 2.0);
  // Across a wrap of the 32-bit tick count.
  gNow = 0xFFFFFF00u;
  timer_start();
  gNow = 0x100u;
  EXPECT_DOUBLE_EQ(timer_elapsed_seconds(), 0.512);
}

TEST_F(BridgeFixture, ProgressPercentRoundsByMode) {
  struct Case {
    int mode;
    double scale;
    double value;
    int32_t points;
    int expected;
  } cases[] = {
      {kProgressByScale, 100.0 / 2e-3, 1e-3, 0, 50},  // transient 0..2 ms, point at 1 ms
      {kProgressByPoints, 100.0 / 31, 0.0, 15, 48},    // 48.39 -> 48
      {kProgressByPoints, 100.0 / 8, 123.0, 1, 13},    // 12.5 rounds up
      {0, 1.0, 5.0, 5, 0},                             // no estimate yet
  };
  for (const Case& c : cases) {
    set_progress_scaling(c.mode, c.scale);
    EXPECT_EQ(progress_percent(c.value, c.points), c.expected);
  }
}

TEST_F(BridgeFixture, AlertShownOnlyWithoutFlagsInLowHalf) {
  ShowEngineAlert(0x10000, 0x810007);
  EXPECT_EQ(StatusSink().LastAlert(), 0x810007);
  StatusSink().Reset();
  ShowEngineAlert(1, 0x810007);
  EXPECT_EQ(StatusSink().LastAlert(), 0);
}

}  // namespace

namespace {

TEST(NodeSetIC, EntriesAreCopiedWithinTheListOnly) {
  NodeSetICList list;
  list.entries.push_back({"out", 1.25, 0});
  list.entries.push_back({"v1#branch", -2e-3, 7});
  list.entries.push_back({std::string(300, 'n'), 3.0, 1});
  NodeSetICEntry e{};
  ASSERT_TRUE(GetNodeSetICEntry(1, &list, &e));
  EXPECT_STREQ(e.name, "v1#branch");
  EXPECT_EQ(e.value, -2e-3);
  EXPECT_EQ(e.isIC, 1);
  ASSERT_TRUE(GetNodeSetICEntry(2, &list, &e));
  EXPECT_EQ(std::strlen(e.name), 255u);

  NodeSetICEntry untouched{};
  std::strcpy(untouched.name, "keep");
  untouched.value = 9;
  for (int index : {3, -1, 1000}) {
    EXPECT_FALSE(GetNodeSetICEntry(index, &list, &untouched)) << index;
    EXPECT_STREQ(untouched.name, "keep");
    EXPECT_EQ(untouched.value, 9);
  }
  EXPECT_FALSE(GetNodeSetICEntry(0, nullptr, &untouched));
}

}  // namespace
