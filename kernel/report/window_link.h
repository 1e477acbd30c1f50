// The analysis window as the engine sees it: the record an AnalysisJob links
// to. It carries what the bridge needs of a window and nothing of the GUI:
// the run-time bookkeeping, the result lock and whether a run thread exists.
// The analysis window class derives from it, so a link is the window.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/circuit.h"
#include "kernel/report/semaphore.h"

struct AnalysisJob;

struct AnalysisWindowLink {
  AnalysisWindowLink() = default;
  AnalysisWindowLink(const AnalysisWindowLink&) = delete;
  AnalysisWindowLink& operator=(const AnalysisWindowLink&) = delete;
  virtual ~AnalysisWindowLink() = default;

  // Called on the analysis thread under the result lock when a progress
  // message goes out (jobEnded false) and when a job's result is posted
  // (true): a window kind copies what it shows of the running job, which
  // the engine goes on changing without any lock (a sweep runs the same job
  // again for its next value). The GUI thread reads the copy under the lock.
  virtual void CopyRunState(const AnalysisJob* job, bool jobEnded) { (void)job, (void)jobEnded; }

  // Held by the engine while it appends output points or trims vectors and by
  // GUI code while it reads the result plot.
  void LockResults() { fResultLock.Wait(); }
  void UnlockResults() { fResultLock.Signal(); }

  // Accumulated run time of the job in milliseconds.
  std::atomic<int32_t> fElapsedMs{0};
  // Clock reading (tick_count_ms) at the last bookkeeping point.
  std::atomic<uint32_t> fLastTick{0};
  // Last progress percent posted.
  std::atomic<int32_t> fLastPercent{0};
  // A run thread exists for this window (the analysis thread was started).
  std::atomic<bool> fHasRunThread{false};
  // The running circuit's temperature (kelvin) when its last plot opened; 0
  // before any. The window shows it from here: a sweep of a ".param" value
  // rebuilds the engine circuit on the run thread while the window reads.
  std::atomic<double> fRunTemperature{0.0};

  TSemaphore fResultLock{1, 1};

  // Under the result lock. The circuit being run, as the analysis thread
  // stored its last point, and a copy of its record and statistics made
  // when a progress message went out: the engine changes the live record
  // without any lock, so while a run goes on the windows show the copy.
  // fShownValid is cleared by the GUI thread before a run's thread starts.
  const EngineCircuit* fRunCircuit = nullptr;
  EngineCircuit fShownCircuit{};
  RunStatistics fShownStats{};
  bool fShownValid = false;
};
