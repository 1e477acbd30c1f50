// Threads, semaphores, thread events and the millisecond clock over POSIX
// threads and the standard library.
#include "platform/yaaf/threads.h"

#include <limits.h>
#include <sched.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/yaaf/errors.h"

namespace yaaf {

namespace {

using Clock = std::chrono::steady_clock;

// Waits on cv until ready() holds, at most timeoutMs (kInfinite: no limit).
template <class Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int32_t timeoutMs, Ready ready) {
  // A negative timeout of whatever size, not just kInfinite, waits without limit; 0 tests ready()
  // and returns without waiting for a change.
  if (timeoutMs < 0) {
    cv.wait(lock, ready);
    return true;
  }
  // Wakes without cause are absorbed because ready() is tested again under the lock. On time-out
  // the result is that of a last test, so a change that arrives right at the limit still counts as
  // success.
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

uint32_t TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  // The cast keeps the count modulo 2^32, which is what makes unsigned differences right across
  // the wrap: from 4294967290 to 4 gives 14 - 4 = 10.
  return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

XGThread::XGThread(Proc proc, void* arg, std::size_t stackSize) : fBody([proc, arg] { proc(arg); }) {
  // The members are all initialised before the constructor's body runs, so the new thread finds
  // fBody, fRunning and the end lock ready. Start must stay the last step here.
  Start(stackSize);
}

XGThread::XGThread(std::function<void()> body, std::size_t stackSize) : fBody(std::move(body)) { Start(stackSize); }

void XGThread::Start(std::size_t stackSize) {
  pthread_attr_t attr;
  // Start runs inside the constructor, so a throw from it means ~XGThread does not run and no join
  // is tried on a thread that was never made.
  if (int err = ::pthread_attr_init(&attr); err != 0) throw XGThreadError("Cannot start a thread: " + SystemErrorText(err), err);
  if (stackSize > 0) {
    if (stackSize < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stackSize = PTHREAD_STACK_MIN;
    if (int err = ::pthread_attr_setstacksize(&attr, stackSize); err != 0) {
      ::pthread_attr_destroy(&attr);
      throw XGThreadError("Cannot start a thread with a stack of " + std::to_string(stackSize) + " bytes", err);
    }
  }
  int err = ::pthread_create(&fThread, &attr, &XGThread::Trampoline, this);
  ::pthread_attr_destroy(&attr);
  if (err != 0) throw XGThreadError("Cannot start a thread: " + SystemErrorText(err), err);
}

void* XGThread::Trampoline(void* self) {
  auto* t = static_cast<XGThread*>(self);
  try {
    t->fBody();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Thread ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Thread ended by an exception\n");
  }
  {
    // The flag changes under fEndLock so that WaitForEnd cannot test it, find it still set, and
    // then miss the notification before it begins to wait.
    std::lock_guard<std::mutex> lock(t->fEndLock);
    t->fRunning.store(false, std::memory_order_release);
  }
  // The object is still alive here even if a waiter has already seen the end, because the
  // destructor joins this thread before the members go.
  t->fEnded.notify_all();
  return nullptr;
}

XGThread::~XGThread() {
  assert(!IsCurrentThread() && "a thread's body must not delete its own XGThread");
  ::pthread_join(fThread, nullptr);
}

bool XGThread::WaitForEnd(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(fEndLock);
  // True means the body has finished; the system thread may still be leaving Trampoline, and is
  // joined only in the destructor.
  return WaitUntil(fEnded, lock, timeoutMs, [this] { return !fRunning.load(std::memory_order_acquire); });
}

bool XGThread::IsCurrentThread() const { return ::pthread_equal(fThread, ::pthread_self()) != 0; }

void XGThread::Yield(bool giveUpSlice) {
  if (giveUpSlice) ::sched_yield();
}

XGSemaphore::XGSemaphore(int32_t count, int32_t maxCount)
    : fCount(count < 0 ? 0 : count), fMax(maxCount > 0 ? maxCount : (count > 1 ? count : 1)) {
  if (fCount > fMax) fCount = fMax;
}

bool XGSemaphore::Wait(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(fLock);
  if (!WaitUntil(fChanged, lock, timeoutMs, [this] { return fClosed || fCount > 0; })) return false;
  // Closing also satisfies the wait, so it is checked before a unit is taken: a closed semaphore
  // refuses even when units are left.
  if (fClosed) return false;
  --fCount;
  return true;
}

bool XGSemaphore::Signal() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (fClosed || fCount >= fMax) return false;
    ++fCount;
  }
  // One unit can satisfy one waiter, so waking one is enough; Close has to wake them all.
  fChanged.notify_one();
  return true;
}

void XGSemaphore::Close() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fClosed = true;
  }
  fChanged.notify_all();
}

bool XGSemaphore::IsClosed() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fClosed;
}

int32_t XGSemaphore::GetCount() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fCount;
}

void XGThreadEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fSignalled = true;
  }
  // The flag is not a count: two Signals before a Wait let one waiter through an automatic-reset
  // event, not two.
  if (fAutoReset) {
    fChanged.notify_one();
  } else {
    fChanged.notify_all();
  }
}

void XGThreadEvent::Reset() {
  std::lock_guard<std::mutex> lock(fLock);
  fSignalled = false;
}

bool XGThreadEvent::Wait(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(fLock);
  if (!WaitUntil(fChanged, lock, timeoutMs, [this] { return fSignalled; })) return false;
  // Cleared under the same lock that saw it set, so two waiters cannot both take one Signal.
  if (fAutoReset) fSignalled = false;
  return true;
}

bool XGThreadEvent::IsSignalled() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fSignalled;
}

}  // namespace yaaf
