// Where the bridge's direct (not queued) hooks go: the simulator status
// window's status line, progress bar and memory bar, the console capture's
// batching, engine alerts and the busy cursor.
//
// The default sink records what it is told, thread-safely, so tests and the
// command-line runner can read it; the GUI installs its own sink (a subclass
// that forwards to the status window) with SetStatusSink.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class EngineStatusSink {
 public:
  virtual ~EngineStatusSink() = default;

  // Status line text of the simulator status window (called on any thread).
  virtual void SetStatusText(const char* text);
  // Progress bar of the status window; values above 100 are possible.
  virtual void SetProgress(int32_t percent);
  // Memory-load bar of the status window.
  virtual void UpdateMemoryLoad();
  // Console capture: no screen refresh between Begin and End.
  virtual void BeginOutputBatch();
  virtual void EndOutputBatch();
  // Error alert of a message-catalogue code (catalogue << 16 | entry).
  virtual void ShowAlert(int32_t code);
  // One frame of the animated busy cursor.
  virtual void SpinBusyCursor();

  // Readings of the recording default.
  std::string LastStatusText() const;
  int32_t LastProgress() const;
  int32_t LastAlert() const;
  int MemoryUpdates() const;
  int CursorSpins() const;
  int BatchDepth() const;
  void Reset();

 private:
  mutable std::mutex fMutex;
  std::string fStatusText;
  int32_t fProgress = 0;
  int32_t fAlert = 0;
  int fMemoryUpdates = 0;
  int fCursorSpins = 0;
  int fBatchDepth = 0;
};

// The sink in use: the installed one, else a process-wide recording sink.
EngineStatusSink& StatusSink();
// Installs a sink (not owned); null puts the recording sink back.
void SetStatusSink(EngineStatusSink* sink);
