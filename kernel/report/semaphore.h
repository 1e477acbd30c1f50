// A counting semaphore with a maximum count, and the scoped lock that the
// message queues and the result lock use.
#pragma once

#include <condition_variable>
#include <mutex>

class TSemaphore {
 public:
  explicit TSemaphore(int count = 1, int maximum = 1) : fCount(count), fMax(maximum) {}
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  // Waits (no time limit) until the count is positive, then takes one.
  void Wait();
  // Takes one when the count is positive; false otherwise. Never blocks.
  [[nodiscard]] bool TryWait();
  // Gives one back; a release beyond the maximum count is ignored, so an
  // unbalanced release cannot let two holders in.
  void Signal();
  int Count() const;

 private:
  mutable std::mutex fMutex;
  std::condition_variable fCond;
  int fCount;
  int fMax;
};

// Waits on the semaphore in its constructor; Release signals once if still
// held; the destructor releases when still held.
class TSemaphoreLock {
 public:
  explicit TSemaphoreLock(TSemaphore& semaphore) : fSemaphore(semaphore) {
    fSemaphore.Wait();
    fHeld = true;
  }
  ~TSemaphoreLock() { Release(); }
  TSemaphoreLock(const TSemaphoreLock&) = delete;
  TSemaphoreLock& operator=(const TSemaphoreLock&) = delete;
  void Release() {
    if (!fHeld) return;
    fHeld = false;
    fSemaphore.Signal();
  }

 private:
  TSemaphore& fSemaphore;
  bool fHeld = false;
};
