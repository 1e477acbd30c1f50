// Engine-to-window notices and the application's analysis message queue.
//
// The engine thread allocates a TAnalysisMessage, fills the fields of its type
// and pushes it; the GUI thread (or, without windows, a test or the command
// line runner) pops the messages in order and deletes each after handling it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/report/semaphore.h"

struct AnalysisJob;
struct AnalysisWindowLink;

enum TAnalysisMessageType : uint8_t {
  kMsgJobStarted = 0,   // one job starts (fResumed: it continues a paused job)
  kMsgJobResult = 1,    // one job ended (fResult: 0 done, -1 paused, -2 stopped, else error)
  kMsgRunStarted = 2,   // the run loop starts
  kMsgRunFinished = 3,  // the run loop ended; the thread is about to end
  kMsgPlotStarted = 4,  // an output plot was created
  kMsgPlotEnded = 5,    // the output plot was closed
  kMsgProgress = 6,     // progress (fPercent, fRefresh, fElapsedMs)
  kMsgStatusText = 7,   // status text (fText, not owned)
};

// One notice; a new record has every field zero or null and owns nothing.
struct DataPlot;

struct TAnalysisMessage {
  uint8_t fType = 0;
  TAnalysisMessage* fNext = nullptr;
  AnalysisWindowLink* fAnalysis = nullptr;
  AnalysisJob* fJob = nullptr;  // null for types 2, 3, 7
  int32_t fPercent = 0;
  bool fRefresh = false;  // type 6: percent grew by more than 5; types 1, 5: set
  int32_t fElapsedMs = 0;
  bool fResumed = false;
  int32_t fResult = 0;
  const char* fText = nullptr;
  // Type 4: the family head the job's plot field held when the plot opened.
  // The engine goes on to point that field at each new member, so the
  // window must not read it later.
  DataPlot* fPlot = nullptr;
};

// First-in first-out list linked through the messages' own next field; owns
// the queued records. Thread-safe: every public operation takes the queue's
// semaphore.
class TAnalysisMessageQueue {
 public:
  TAnalysisMessageQueue() = default;
  ~TAnalysisMessageQueue();
  TAnalysisMessageQueue(const TAnalysisMessageQueue&) = delete;
  TAnalysisMessageQueue& operator=(const TAnalysisMessageQueue&) = delete;

  // Appends under the semaphore; the queue owns the message afterwards.
  void Push(TAnalysisMessage* message);
  // Removes and returns the oldest record (the caller deletes it); null when empty.
  TAnalysisMessage* Pop();
  // Deletes every queued record.
  void Clear();
  bool Empty();
  // Called (outside the semaphore, on the pushing thread) after every push:
  // the application asks for an idle pass there. Null: none.
  void SetPushHook(void (*hook)()) { fPushHook.store(hook); }

 private:
  void Append(TAnalysisMessage* message);
  TAnalysisMessage* RemoveHead();

  TAnalysisMessage* fHead = nullptr;
  TAnalysisMessage* fTail = nullptr;
  TSemaphore fSemaphore{1, 1};
  std::atomic<void (*)()> fPushHook{nullptr};
};

// The application's analysis message queue (one per process).
TAnalysisMessageQueue& AnalysisMessageQueue();
