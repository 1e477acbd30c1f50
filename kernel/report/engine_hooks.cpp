// Engine-to-window posting routines, result lock and interrupt poll.
#include "kernel/report/engine_hooks.h"

#include <new>
#include <thread>

#include "kernel/report/messages.h"
#include "kernel/report/run_timer.h"
#include "kernel/report/status_sink.h"
#include "kernel/report/window_link.h"
#include "kernel/simulator.h"

// Turns events of a running analysis into messages queued for the window that owns the job; a job
// with no window gets none. fLastTick marks where the uncounted run time begins: a posting first
// adds the span since then to fElapsedMs, and resets the mark after its message is queued, so time
// given to the GUI stays out of the total. Progress and job results also copy the run state into
// the window under its result lock. The engine polls for interrupts between postings, which yields
// to the GUI too.
std::atomic<int32_t> gEngineInterrupt{0};

namespace {

std::atomic<bool> gEscapeDown{false};

// A message record of the given type for a window; null when memory runs out
// (the notice is then dropped: the run itself goes on).
TAnalysisMessage* new_message(uint8_t type, AnalysisWindowLink* window, AnalysisJob* job) {
  auto* m = new (std::nothrow) TAnalysisMessage;
  if (!m) return nullptr;
  m->fType = type;
  m->fAnalysis = window;
  m->fJob = job;
  return m;
}

void post(TAnalysisMessage* m) {
  if (m) PostAnalysisMessage(m);
}

// fElapsedMs += now - fLastTick; returns now.
uint32_t add_elapsed(AnalysisWindowLink* w) {
  // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32
  // ms. fLastTick is left alone, so the caller must move it or the same span is counted again.
  uint32_t now = tick_count_ms();
  w->fElapsedMs.fetch_add(static_cast<int32_t>(now - w->fLastTick.load()));
  return now;
}

// Hands the time slice to the GUI with the run timer paused.
void yield_paused(AnalysisWindowLink* w) {
  timer_pause();
  if (w && w->fHasRunThread.load()) std::this_thread::yield();
  (void)timer_resume();
}

}  // namespace

void SetEscapeKeyDown(bool down) { gEscapeDown.store(down); }
bool EscapeKeyDown() { return gEscapeDown.load(); }

AnalysisWindowLink* JobWindow(const AnalysisJob* job) { return job ? job->window : nullptr; }

AnalysisWindowLink* TaskWindow(const AnalysisTask* task) { return task ? JobWindow(task->jobs) : nullptr; }

void PostAnalysisMessage(TAnalysisMessage* message) {
  if (!message) return;
  // Read before Push, because the message is no longer this routine's to touch once the queue
  // holds it.
  AnalysisWindowLink* w = message->fAnalysis;
  AnalysisMessageQueue().Push(message);
  yield_paused(w);
}

void PostStatusText(const char* text, AnalysisJob* job) {
  if (!job) {
    StatusSink().SetStatusText(text);
    return;
  }
  AnalysisWindowLink* w = JobWindow(job);
  if (!w) return;
  TAnalysisMessage* m = new_message(kMsgStatusText, w, nullptr);
  if (!m) return;
  m->fText = text;
  post(m);
}

void PostJobStarted(AnalysisJob* job, int restart) {
  AnalysisWindowLink* w = JobWindow(job);
  if (!w) return;
  StatusSink().BeginOutputBatch();
  uint32_t now = tick_count_ms();
  int32_t span = static_cast<int32_t>(now - w->fLastTick.load());
  // A restart drops the earlier total and keeps just this span; otherwise the job continues and
  // the span is added.
  if (restart) w->fElapsedMs.store(span);
  else w->fElapsedMs.fetch_add(span);
  w->fLastPercent.store(0);
  TAnalysisMessage* m = new_message(kMsgJobStarted, w, job);
  if (m) m->fResumed = (restart == 0);
  post(m);
  w->fLastTick.store(tick_count_ms());
}

void PostJobResult(AnalysisJob* job, int32_t result) {
  AnalysisWindowLink* w = JobWindow(job);
  if (!w) return;
  StatusSink().EndOutputBatch();
  add_elapsed(w);
  // Takes the lock itself, unlike PostProgress, which expects the caller to hold it.
  w->LockResults();
  w->CopyRunState(job, true);
  w->UnlockResults();
  TAnalysisMessage* m = new_message(kMsgJobResult, w, job);
  if (m) {
    m->fRefresh = true;
    m->fResult = result;
  }
  post(m);
  w->fLastTick.store(tick_count_ms());
}

void PostRunStarted(AnalysisTask* task) {
  AnalysisWindowLink* w = TaskWindow(task);
  if (!w) return;
  post(new_message(kMsgRunStarted, w, nullptr));
  w->fLastTick.store(tick_count_ms());
}

void PostRunFinished(AnalysisTask* task) {
  AnalysisWindowLink* w = TaskWindow(task);
  if (!w) return;
  // The tick that closed the span becomes the new mark, so no time falls between the two.
  w->fLastTick.store(add_elapsed(w));
  post(new_message(kMsgRunFinished, w, nullptr));
}

void PostPlotStarted(AnalysisJob* job, double temperature) {
  AnalysisWindowLink* w = JobWindow(job);
  if (!w) return;
  add_elapsed(w);
  w->fLastPercent.store(0);
  w->fRunTemperature.store(temperature);
  TAnalysisMessage* m = new_message(kMsgPlotStarted, w, job);
  if (m) m->fPlot = job->plot;
  post(m);
  w->fLastTick.store(tick_count_ms());
}

void PostPlotEnded(AnalysisJob* job) {
  AnalysisWindowLink* w = JobWindow(job);
  if (!w) return;
  add_elapsed(w);
  TAnalysisMessage* m = new_message(kMsgPlotEnded, w, job);
  if (m) m->fRefresh = true;
  post(m);
  w->fLastTick.store(tick_count_ms());
}

// Keeps the pointer, not a copy: the circuit must outlive the PostProgress calls that read it.
void NoteRunCircuit(AnalysisJob* job, const EngineCircuit* circuit) {
  if (AnalysisWindowLink* w = JobWindow(job)) w->fRunCircuit = circuit;
}

// Call with the results locked (LockAnalysisResults); both paths past the window check release the
// lock. Without a window neither call does anything.
void PostProgress(AnalysisJob* job, double scaleValue, int32_t pointCount) {
  AnalysisWindowLink* w = JobWindow(job);
  if (!w) return;
  uint32_t now = tick_count_ms();
  uint32_t elapsed = now - w->fLastTick.load();
  int32_t percent = progress_percent(scaleValue, pointCount);
  // Compared in 64 bits: a percent near INT32_MAX must not wrap the test.
  bool grew = static_cast<int64_t>(percent) > static_cast<int64_t>(w->fLastPercent.load()) + 5;
  // After a posting at 10, 15 is not growth but 16 is.
  if (grew) w->fLastPercent.store(percent);
  if (!grew) {
    int32_t interval = gYieldInterval.load();
    // With an interval of 0 or less, growth alone posts. Returning here leaves fLastTick as it
    // was, so the waiting time builds up towards the interval.
    if (interval <= 0 || elapsed < static_cast<uint32_t>(interval)) {
      w->UnlockResults();
      return;
    }
  }
  if (const EngineCircuit* c = w->fRunCircuit) {
    w->fShownCircuit = *c;
    w->fShownStats = c->stats ? *c->stats : RunStatistics{};
    // The copied circuit still points at the engine's statistics; it is redirected to the window's
    // own copy, which the running engine does not change.
    w->fShownCircuit.stats = &w->fShownStats;
    w->fShownValid = true;
  }
  w->CopyRunState(job, false);
  w->UnlockResults();
  // fetch_add returns the old total, so elapsed is added once more: 1000 with 250 reports 1250.
  int32_t total = w->fElapsedMs.fetch_add(static_cast<int32_t>(elapsed)) + static_cast<int32_t>(elapsed);
  TAnalysisMessage* m = new_message(kMsgProgress, w, job);
  if (m) {
    m->fPercent = percent;
    m->fRefresh = grew;
    m->fElapsedMs = total;
  }
  post(m);
  w->fLastTick.store(tick_count_ms());
}

void LockAnalysisResults(AnalysisJob* job) {
  if (AnalysisWindowLink* w = JobWindow(job)) w->LockResults();
}

void UnlockAnalysisResults(AnalysisJob* job) {
  if (AnalysisWindowLink* w = JobWindow(job)) w->UnlockResults();
}

int32_t PollEngineInterrupt(AnalysisJob* job) {
  if (EscapeKeyDown()) {
    // The stop outlasts the key press: later polls return it until another value is stored.
    gEngineInterrupt.store(kInterruptStop);
    return kInterruptStop;
  }
  if (AnalysisWindowLink* w = JobWindow(job)) {
    uint32_t now = tick_count_ms();
    uint32_t elapsed = now - w->fLastTick.load();
    int32_t interval = gYieldInterval.load();
    if (interval > 0 && elapsed >= static_cast<uint32_t>(interval)) {
      w->fElapsedMs.fetch_add(static_cast<int32_t>(elapsed));
      yield_paused(w);
      w->fLastTick.store(tick_count_ms());
    }
  }
  return gEngineInterrupt.load();
}

void SetStatusProgress(int32_t percent) { StatusSink().SetProgress(percent); }

void UpdateStatusMemory() { StatusSink().UpdateMemoryLoad(); }

void ShowEngineAlert(int32_t flags, int32_t code) {
  // Any bit set in the low 16 suppresses the alert: 0x10000 shows it, 0x10001 does not.
  if ((flags & 0xFFFF) != 0) return;
  StatusSink().ShowAlert(code);
}

void SpinBusyCursor() { StatusSink().SpinBusyCursor(); }
