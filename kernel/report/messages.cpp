// The analysis message queue.
#include "kernel/report/messages.h"

// Keeps engine notices in arrival order in a singly linked list: Push adds at the tail, Pop takes
// from the head. Append and RemoveHead do no locking and need the caller to hold the semaphore.
TAnalysisMessageQueue::~TAnalysisMessageQueue() { Clear(); }

void TAnalysisMessageQueue::Push(TAnalysisMessage* message) {
  if (!message) return;
  {
    TSemaphoreLock lock(fSemaphore);
    Append(message);
  }
  // The lock's scope has ended, so the hook may call the queue without deadlocking.
  if (void (*hook)() = fPushHook.load()) hook();
}

TAnalysisMessage* TAnalysisMessageQueue::Pop() {
  TSemaphoreLock lock(fSemaphore);
  return RemoveHead();
}

void TAnalysisMessageQueue::Clear() {
  TSemaphoreLock lock(fSemaphore);
  while (TAnalysisMessage* m = RemoveHead()) delete m;
}

bool TAnalysisMessageQueue::Empty() {
  TSemaphoreLock lock(fSemaphore);
  return fHead == nullptr;
}

void TAnalysisMessageQueue::Append(TAnalysisMessage* message) {
  message->fNext = nullptr;
  if (fTail) fTail->fNext = message;
  fTail = message;
  if (!fHead) fHead = message;
}

TAnalysisMessage* TAnalysisMessageQueue::RemoveHead() {
  TAnalysisMessage* m = fHead;
  if (!m) return nullptr;
  fHead = m->fNext;
  // A stale tail would make the next Append link onto a record already handed out.
  if (!fHead) fTail = nullptr;
  m->fNext = nullptr;
  return m;
}

TAnalysisMessageQueue& AnalysisMessageQueue() {
  static TAnalysisMessageQueue queue;
  return queue;
}
