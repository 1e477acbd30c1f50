// Counting semaphore over a mutex and a condition variable.
#include "kernel/report/semaphore.h"

// Guards a bounded count with a mutex. Wait sleeps until Signal raises the count, and rechecks it
// on waking, so a spurious wakeup takes nothing.
void TSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(fMutex);
  fCond.wait(lock, [this] { return fCount > 0; });
  --fCount;
}

bool TSemaphore::TryWait() {
  std::lock_guard<std::mutex> lock(fMutex);
  if (fCount <= 0) return false;
  --fCount;
  return true;
}

void TSemaphore::Signal() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fCount >= fMax) return;
    ++fCount;
  }
  // Notifying after the mutex is freed lets the woken waiter take it at once.
  fCond.notify_one();
}

int TSemaphore::Count() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fCount;
}
