// The "Simulator Status" window (layout 161): the running analysis's name,
// its progress, the machine's memory load, the run time and the engine's
// latest status text. Hidden, never closed, by the user; its placement is
// gStatusPlacement (app/shell/prefs_store.h).
//
// Threads: SetStatusText, SetProgress and UpdateMemoryLoad may be called on
// any thread (the engine reports status texts and gmin-stepping progress from
// the analysis thread). They store the value under a lock and post one
// refresh to the GUI thread, which writes the widgets; a value set on the GUI
// thread is shown at once. The latest value always wins. The other
// operations belong to the GUI thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "kernel/report/status_sink.h"
#include "platform/yaaf/gui/window.h"

class TStatus : public yaaf::XGForm {
 public:
  TStatus();
  ~TStatus() override;

  // Builds the window from layout 161 and runs InitWindow; false with a
  // message when the layout cannot be built.
  [[nodiscard]] bool Build(std::string& error);
  void InitWindow() override;
  void WindowClosed() override {}
  bool CanClose() override;
  const yaaf::XGDispatchTable* GetDispatchTable() const override;

  // Title := title; status text emptied, CPU time "0", progress 0, memory
  // bar refreshed.
  void BeginRun(const std::string& title);
  void SetProgress(int32_t percent);
  void SetProgressComplete() { SetProgress(100); }
  // Memory bar := percentage of physical memory in use.
  void UpdateMemoryLoad();
  void SetStatusText(const std::string& text);
  // CPU time := "%.3g Sec" of ms / 1000.
  void SetElapsed(int32_t milliseconds);

  // What the widgets show (GUI thread; tests).
  std::string GetTitleText() const;
  std::string GetStatusText() const;
  std::string GetElapsedText() const;
  int32_t GetProgress() const;
  int32_t GetMemoryLoad() const;
  // Widget refreshes done for values set off the GUI thread.
  int64_t RefreshCount() const { return fRefreshes; }

  // Moves values set on other threads into the widgets (the posted refresh
  // calls this; GUI thread).
  void ApplyPending();

 private:
  int32_t DoClick(yaaf::XGMessage& msg);
  void PostRefresh();

  yaaf::XGStaticText* fTitle = nullptr;     // 1
  yaaf::XGStaticText* fElapsed = nullptr;   // 2
  yaaf::XGStaticText* fStatus = nullptr;    // 3
  yaaf::XGStatusBar* fProgress = nullptr;   // 4
  yaaf::XGStatusBar* fMemory = nullptr;     // 5

  std::mutex fLock;
  bool fPosted = false;
  bool fTextPending = false;
  std::string fPendingText;
  bool fProgressPending = false;
  int32_t fPendingProgress = 0;
  bool fMemoryPending = false;
  int64_t fRefreshes = 0;
  // Kept alive by posted refreshes, so one that runs after the window is
  // gone does nothing.
  std::shared_ptr<TStatus*> fSelf;
};

// The status window, or null before start-up and after quit.
extern TStatus* gStatus;

inline constexpr int32_t kStatusLayout = 161;

// Percentage of physical memory in use (from /proc/meminfo); 0 when unknown.
[[nodiscard]] int32_t SystemMemoryLoad();
// "%.3g Sec" of milliseconds / 1000.
[[nodiscard]] std::string FormatElapsed(int32_t milliseconds);

// The engine's direct hooks on the GUI: status line, progress and memory go
// to gStatus, output batching to the console capture, alerts and the busy
// cursor to the GUI thread. The application installs it while it lives.
class TGuiStatusSink : public EngineStatusSink {
 public:
  void SetStatusText(const char* text) override;
  void SetProgress(int32_t percent) override;
  void UpdateMemoryLoad() override;
  void BeginOutputBatch() override;
  void EndOutputBatch() override;
  void ShowAlert(int32_t code) override;
  void SpinBusyCursor() override;
};
