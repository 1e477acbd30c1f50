// The plain routines through which the engine thread reports to the analysis
// windows: eight posting routines that queue a TAnalysisMessage on the
// application's analysis message queue, the result lock, the interrupt poll
// and a few direct hooks (status window, alerts, busy cursor, Escape key).
//
// A job reaches its window through AnalysisJob::window; a routine given a
// task uses the task's first job. A job or task without a window makes every
// routine here a no-op, except PostStatusText with no job at all, which
// writes the status line directly.
#pragma once

#include <atomic>
#include <cstdint>

#include "prefs/preferences.h"

struct AnalysisJob;
struct AnalysisTask;
struct AnalysisWindowLink;
struct EngineCircuit;
struct TAnalysisMessage;

// 0 run, -1 pause requested, -2 stop requested. Written by the GUI thread
// (0 before a run or resume) and by the poll when Escape is held.
inline constexpr int32_t kInterruptRun = 0;
inline constexpr int32_t kInterruptPause = -1;
inline constexpr int32_t kInterruptStop = -2;
extern std::atomic<int32_t> gEngineInterrupt;

// gYieldInterval (prefs/preferences.h): milliseconds between the poll's
// yields and the time-driven progress messages; 0 switches both off.

// Escape key state: set by the GUI (or a test) while the key is held.
void SetEscapeKeyDown(bool down);
// True while the Escape key is held.
bool EscapeKeyDown();

// Common tail of every poster: queues the message (the queue owns it), then
// pauses the run timer around yielding the analysis thread, so the time spent
// yielding is not run time.
void PostAnalysisMessage(TAnalysisMessage* message);

// Type 7 for the job's window; with no job, straight into the status line.
// The text is not copied: callers pass fixed texts.
void PostStatusText(const char* text, AnalysisJob* job);
// Type 0; restart 1 restarts the window's elapsed time, 0 continues it (and
// sets the resumed flag). Starts batching of the console capture.
void PostJobStarted(AnalysisJob* job, int restart);
// Type 1 with the code (0 done, -1 paused, -2 stopped, else an engine code).
// Ends batching of the console capture.
void PostJobResult(AnalysisJob* job, int32_t result);
// Type 2 for the window of the task's first job.
void PostRunStarted(AnalysisTask* task);
// Type 3 for the window of the task's first job: the last message of a run.
void PostRunFinished(AnalysisTask* task);
// Type 4: an output plot was opened, the circuit at `temperature` kelvin
// (kept in the window's link for the window to show).
void PostPlotStarted(AnalysisJob* job, double temperature);
// Type 5: the output plot was closed.
void PostPlotEnded(AnalysisJob* job);
// After output_add_point stored a point: releases the window's result lock
// and posts type 6 when the percent grew by more than 5 since the last posted
// one (refresh set) or when gYieldInterval ms passed (refresh clear). Before
// a message goes out, while the lock is still held, the circuit noted by
// NoteRunCircuit is copied for the window (AnalysisWindowLink::fShownCircuit).
void PostProgress(AnalysisJob* job, double scaleValue, int32_t pointCount);
// Under the job's result lock: the circuit whose point was just stored.
void NoteRunCircuit(AnalysisJob* job, const EngineCircuit* circuit);

// Wait on / release the result semaphore of the job's window.
void LockAnalysisResults(AnalysisJob* job);
void UnlockAnalysisResults(AnalysisJob* job);

// Holds a job's result lock for a scope: an unwinding run (out of memory
// while storing a point) must not leave the window's results locked.
// Dismiss() hands the held lock on (to PostProgress, which releases it).
class AnalysisResultsLock {
 public:
  explicit AnalysisResultsLock(AnalysisJob* job) : fJob(job) { LockAnalysisResults(fJob); }
  ~AnalysisResultsLock() {
    if (fHeld) UnlockAnalysisResults(fJob);
  }
  AnalysisResultsLock(const AnalysisResultsLock&) = delete;
  AnalysisResultsLock& operator=(const AnalysisResultsLock&) = delete;
  void Dismiss() { fHeld = false; }

 private:
  AnalysisJob* fJob;
  bool fHeld = true;
};

// The interrupt word. Escape held: sets it to -2 and returns -2. With a
// window, once every gYieldInterval ms adds the elapsed time to the window
// and yields with the run timer paused.
int32_t PollEngineInterrupt(AnalysisJob* job);

// Status window progress bar, directly (gmin stepping; may exceed 100).
void SetStatusProgress(int32_t percent);
// Memory-load bar of the status window.
void UpdateStatusMemory();
// Shows the catalogue alert `code` unless the low 16 bits of `flags` are set.
void ShowEngineAlert(int32_t flags, int32_t code);
// One frame of the busy cursor.
void SpinBusyCursor();

// The window of a job (null for no job or no window) and of a task's first job.
AnalysisWindowLink* JobWindow(const AnalysisJob* job);
AnalysisWindowLink* TaskWindow(const AnalysisTask* task);
