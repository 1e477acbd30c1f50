// Tests of threads, semaphores, thread events and the clock. Waits that
// must happen are bounded by generous limits; waits that must time out are
// checked against the clock from below only.
#include "platform/yaaf/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using yaaf::TickCount;
using yaaf::XGSemaphore;
using yaaf::XGThread;
using yaaf::XGThreadEvent;

// The plain-function form of a thread body. The argument is passed by address, so the counter must
// outlive every thread that uses it.
void AddOne(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

TEST(Thread, RunsItsProcedureAndJoinsOnRelease) {
  // Declared outside the block so that it outlives the threads. Leaving the block joins all three,
  // which is why the total can be checked without any further wait.
  std::atomic<int> count{0};
  {
    XGThread a(AddOne, &count);
    XGThread b(AddOne, &count, 256 * 1024);
    XGThread tiny(AddOne, &count, 1);  // raised to the system minimum
  }
  EXPECT_EQ(count.load(), 3);
}

TEST(Thread, ReportsWhenItHasEnded) {
  // Holds the body in its wait, so the checks before the signal see a thread that is certainly
  // still running. It is declared before the thread and so destroyed after it, when the body can
  // no longer touch it.
  XGSemaphore go(0);
  XGThread t([&] { ASSERT_TRUE(go.Wait()); });
  EXPECT_TRUE(t.IsRunning());
  EXPECT_FALSE(t.WaitForEnd(20));
  EXPECT_FALSE(t.IsCurrentThread());
  EXPECT_TRUE(go.Signal());
  while (t.IsRunning()) XGThread::Yield(true);
  EXPECT_TRUE(t.WaitForEnd(0));
}

TEST(Thread, AnExceptionEndsOnlyTheThread) {
  // An exception that left the thread's top function would end the whole process, so the thread
  // class has to stop it. The thread then counts as ended in the normal way.
  XGThread t([] { throw std::runtime_error("body failed"); });
  EXPECT_TRUE(t.WaitForEnd(10000));
}

TEST(Semaphore, SignalFromAnotherThreadWakesTheWaiter) {
  XGSemaphore sem(0);
  std::atomic<bool> woke{false};
  XGThread waiter([&] {
    if (sem.Wait(10000)) woke = true;
  });
  yaaf::Sleep(20);
  EXPECT_FALSE(woke.load());
  EXPECT_TRUE(sem.Signal());
  ASSERT_TRUE(waiter.WaitForEnd(10000));
  EXPECT_TRUE(woke.load());
  // The wait that succeeded used up the one signal, so nothing is left for a later waiter.
  EXPECT_EQ(sem.GetCount(), 0);
}

TEST(Semaphore, WaitTimesOut) {
  XGSemaphore sem(0);
  uint32_t start = TickCount();
  EXPECT_FALSE(sem.Wait(60));
  EXPECT_GE(TickCount() - start, 60u);
  // A limit of 0 only polls: it takes a count if there is one and otherwise returns false at once.
  EXPECT_FALSE(sem.Wait(0));
}

TEST(Semaphore, ALockRefusesASecondRelease) {
  // With a single argument the starting count is also the maximum. A release without a matching
  // wait is refused and the count stays 1, so a double release cannot let two threads in.
  XGSemaphore lock(1);
  ASSERT_TRUE(lock.Wait());
  EXPECT_FALSE(lock.Wait(0));
  EXPECT_TRUE(lock.Signal());
  EXPECT_FALSE(lock.Signal());
  EXPECT_EQ(lock.GetCount(), 1);

  // Here the two differ: it starts at 0 and holds up to 3, so the fourth signal is refused.
  XGSemaphore counted(0, 3);
  EXPECT_TRUE(counted.Signal());
  EXPECT_TRUE(counted.Signal());
  EXPECT_TRUE(counted.Signal());
  EXPECT_FALSE(counted.Signal());
}

TEST(Semaphore, CloseWakesEveryWaiterWithFalse) {
  XGSemaphore sem(0);
  std::atomic<int> refused{0};
  {
    // These waits have no limit and nobody signals, so only Close can end them. Each must return
    // false, and leaving the block joins both threads before the total is read.
    XGThread a([&] { refused += sem.Wait() ? 0 : 1; });
    XGThread b([&] { refused += sem.Wait() ? 0 : 1; });
    yaaf::Sleep(20);
    sem.Close();
  }
  EXPECT_EQ(refused.load(), 2);
  EXPECT_TRUE(sem.IsClosed());
  EXPECT_FALSE(sem.Signal());
}

// Many threads take a count-1 semaphore around a plain counter; the
// sanitizer build would see a lost update as a wrong total.
TEST(Semaphore, GuardsASharedCounter) {
  XGSemaphore lock(1);
  // A plain long on purpose: an atomic would hide a semaphore that lets two threads in at once.
  // Four threads of 2000 rounds must give exactly 8000.
  long counter = 0;
  {
    std::vector<std::unique_ptr<XGThread>> threads;
    for (int t = 0; t < 4; ++t) {
      threads.push_back(std::make_unique<XGThread>([&] {
        for (int i = 0; i < 2000; ++i) {
          ASSERT_TRUE(lock.Wait());
          ++counter;
          lock.Signal();
        }
      }));
    }
  }
  EXPECT_EQ(counter, 8000);
}

TEST(ThreadEvent, AutoResetLetsOneWaiterThroughPerSignal) {
  XGThreadEvent event(true);
  std::atomic<int> through{0};
  XGThread a([&] { through += event.Wait(1000) ? 1 : 0; });
  XGThread b([&] { through += event.Wait(1000) ? 1 : 0; });
  // Gives both threads time to start waiting. A signal that came earlier would not be lost, since
  // the event stays signalled until one waiter takes it.
  yaaf::Sleep(30);
  event.Signal();
  // Exactly one of the two gets through; the other times out.
  ASSERT_TRUE(a.WaitForEnd(10000));
  ASSERT_TRUE(b.WaitForEnd(10000));
  EXPECT_EQ(through.load(), 1);
  EXPECT_FALSE(event.IsSignalled());
}

TEST(ThreadEvent, AutoResetSignalWaitsForTheNextWaiter) {
  XGThreadEvent event(true);
  event.Signal();
  // The signal was given with nobody waiting and is kept. The first wait takes it and resets the
  // event, so the second finds nothing.
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(ThreadEvent, ManualResetLetsEveryWaiterThroughUntilReset) {
  XGThreadEvent event(false);
  std::atomic<int> through{0};
  {
    XGThread a([&] { through += event.Wait(10000) ? 1 : 0; });
    XGThread b([&] { through += event.Wait(10000) ? 1 : 0; });
    yaaf::Sleep(20);
    event.Signal();
  }
  EXPECT_EQ(through.load(), 2);
  // With manual reset a successful wait changes nothing, so the event is still signalled after
  // both threads have passed and stays so until Reset.
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  uint32_t start = TickCount();
  EXPECT_FALSE(event.Wait(40));
  EXPECT_GE(TickCount() - start, 40u);
}

TEST(Clock, SleepAdvancesTheTickCount) {
  uint32_t start = TickCount();
  yaaf::Sleep(30);
  uint32_t spent = TickCount() - start;
  EXPECT_GE(spent, 30u);
  EXPECT_LT(spent, 60000u);
}

}  // namespace
