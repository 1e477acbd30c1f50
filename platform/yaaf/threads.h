// Threads and their synchronisation: yaaf::XGThread, yaaf::XGSemaphore,
// yaaf::XGThreadEvent, the millisecond clock TickCount and Sleep.
//
// Times are in milliseconds; kInfinite waits without limit.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace yaaf {

inline constexpr int32_t kInfinite = -1;

// Milliseconds of a steady clock (never set back). It wraps after about 49
// days; take differences as uint32_t (TickCount() - start), which stay right
// across the wrap.
uint32_t TickCount();

// Blocks the calling thread for ms milliseconds (0 returns at once).
void Sleep(uint32_t ms);

// A thread that starts running when made and is joined when destroyed.
//
//   XGThread t(Body, arg);          // Body(arg) runs on the new thread
//   while (t.IsRunning()) XGThread::Yield(true);
//   // ~XGThread waits for Body to return
//
// The body must not throw: an exception that leaves it ends the thread with
// a line on the error stream.
class XGThread {
 public:
  using Proc = void (*)(void* arg);
  static constexpr std::size_t kDefaultStackSize = 0;

  // Starts proc(arg) with stackSize bytes of stack (0: the system's
  // default; small sizes are raised to the system minimum). Throws
  // XGThreadError when the thread cannot be made.
  XGThread(Proc proc, void* arg, std::size_t stackSize = kDefaultStackSize);
  explicit XGThread(std::function<void()> body, std::size_t stackSize = kDefaultStackSize);
  ~XGThread();
  XGThread(const XGThread&) = delete;
  XGThread& operator=(const XGThread&) = delete;

  // True until the body has returned.
  bool IsRunning() const { return fRunning.load(std::memory_order_acquire); }
  // Waits until the body has returned (at most timeoutMs); true when it has.
  [[nodiscard]] bool WaitForEnd(int32_t timeoutMs = kInfinite);
  // True on the thread this object runs.
  bool IsCurrentThread() const;

  // Lets other threads run. With giveUpSlice false this returns at once (a
  // point where a thread could yield, kept for pacing); with true the
  // calling thread gives up the rest of its time slice.
  static void Yield(bool giveUpSlice);

 private:
  static void* Trampoline(void* self);
  void Start(std::size_t stackSize);

  std::function<void()> fBody;
  pthread_t fThread{};
  std::atomic<bool> fRunning{true};
  std::mutex fEndLock;
  std::condition_variable fEnded;
};

// A counting semaphore. Wait takes one unit, blocking while none is left;
// Signal gives one back from any thread.
//
//   XGSemaphore lock(1);            // a lock: one unit
//   if (lock.Wait()) { ...; lock.Signal(); }
//
// Close wakes every waiter; a closed semaphore refuses Wait and Signal.
class XGSemaphore {
 public:
  // count units at the start; at most maxCount (0: max(count, 1)) units
  // can be held, so a second Signal of a held lock is refused.
  explicit XGSemaphore(int32_t count = 1, int32_t maxCount = 0);
  XGSemaphore(const XGSemaphore&) = delete;
  XGSemaphore& operator=(const XGSemaphore&) = delete;

  // Takes one unit, waiting at most timeoutMs. False on time-out or when
  // the semaphore is (or becomes) closed.
  [[nodiscard]] bool Wait(int32_t timeoutMs = kInfinite);
  // Gives one unit back and wakes one waiter. False when the semaphore is
  // closed or already holds its maximum.
  bool Signal();
  void Close();
  bool IsClosed() const;
  int32_t GetCount() const;

 private:
  mutable std::mutex fLock;
  std::condition_variable fChanged;
  int32_t fCount;
  int32_t fMax;
  bool fClosed = false;
};

// An event a thread waits for. An automatic-reset event lets one waiter
// through per Signal and then resets itself (a Signal with nobody waiting
// stays until the next Wait); a manual-reset event stays signalled, letting
// every waiter through, until Reset.
class XGThreadEvent {
 public:
  explicit XGThreadEvent(bool autoReset, bool signalled = false) : fAutoReset(autoReset), fSignalled(signalled) {}
  XGThreadEvent(const XGThreadEvent&) = delete;
  XGThreadEvent& operator=(const XGThreadEvent&) = delete;

  void Signal();
  void Reset();
  // True when the event was signalled within timeoutMs, false on time-out.
  [[nodiscard]] bool Wait(int32_t timeoutMs = kInfinite);
  bool IsSignalled() const;

 private:
  mutable std::mutex fLock;
  std::condition_variable fChanged;
  const bool fAutoReset;
  bool fSignalled;
};

}  // namespace yaaf
