// Recording status sink and the installed-sink slot.
#include "kernel/report/status_sink.h"

#include <atomic>

namespace {
// Null selects the recording sink. The pointer is borrowed, so an installed sink must outlive
// every use of it through StatusSink.
std::atomic<EngineStatusSink*> gInstalledSink{nullptr};
}

void EngineStatusSink::SetStatusText(const char* text) {
  std::lock_guard<std::mutex> lock(fMutex);
  // Assigning a null pointer to a std::string is undefined, so null clears the line instead.
  fStatusText = text ? text : "";
}

void EngineStatusSink::SetProgress(int32_t percent) {
  std::lock_guard<std::mutex> lock(fMutex);
  fProgress = percent;
}

void EngineStatusSink::UpdateMemoryLoad() {
  std::lock_guard<std::mutex> lock(fMutex);
  ++fMemoryUpdates;
}

void EngineStatusSink::BeginOutputBatch() {
  std::lock_guard<std::mutex> lock(fMutex);
  ++fBatchDepth;
}

void EngineStatusSink::EndOutputBatch() {
  std::lock_guard<std::mutex> lock(fMutex);
  // An End without a Begin leaves the depth at 0, so the next Begin still brings it to 1.
  if (fBatchDepth > 0) --fBatchDepth;
}

void EngineStatusSink::ShowAlert(int32_t code) {
  std::lock_guard<std::mutex> lock(fMutex);
  fAlert = code;
}

void EngineStatusSink::SpinBusyCursor() {
  std::lock_guard<std::mutex> lock(fMutex);
  ++fCursorSpins;
}

std::string EngineStatusSink::LastStatusText() const {
  std::lock_guard<std::mutex> lock(fMutex);
  // The copy is made while the mutex is held; a reference would let another thread change the
  // string during the caller's reading.
  return fStatusText;
}

int32_t EngineStatusSink::LastProgress() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fProgress;
}

int32_t EngineStatusSink::LastAlert() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fAlert;
}

int EngineStatusSink::MemoryUpdates() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fMemoryUpdates;
}

int EngineStatusSink::CursorSpins() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fCursorSpins;
}

int EngineStatusSink::BatchDepth() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fBatchDepth;
}

void EngineStatusSink::Reset() {
  std::lock_guard<std::mutex> lock(fMutex);
  fStatusText.clear();
  fProgress = 0;
  fAlert = 0;
  fMemoryUpdates = 0;
  fCursorSpins = 0;
  // An End whose Begin came before the reset then finds depth 0 and is ignored, unless a new Begin
  // came in between.
  fBatchDepth = 0;
}

EngineStatusSink& StatusSink() {
  static EngineStatusSink recording;
  // The slot is read on each call, so a newly installed sink takes effect from the next call on,
  // while a reference obtained earlier still leads to the old one.
  EngineStatusSink* installed = gInstalledSink.load();
  return installed ? *installed : recording;
}

void SetStatusSink(EngineStatusSink* sink) { gInstalledSink.store(sink); }
