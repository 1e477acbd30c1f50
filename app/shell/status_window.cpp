// The simulator status window and the GUI's status sink for the engine.
#include "app/shell/status_window.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/shell/app.h"
#include "app/shell/message_log.h"
#include "app/shell/prefs_store.h"
#include "editor/window_helpers.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"

// Shows a run's progress in a window and lets the engine report to it from any thread. Setters
// store a value and a pending flag under fLock; on the GUI thread they then call ApplyPending
// directly, elsewhere PostRefresh queues that same call. TGuiStatusSink forwards status text,
// progress and memory requests through gStatus and drops them while it is null. The window's
// rectangle is kept in gStatusPlacement, saved on hiding and destruction and reused by InitWindow.
TStatus* gStatus = nullptr;

int32_t SystemMemoryLoad() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  long long total = -1, available = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long long kb = 0;
    fields >> key >> kb;
    if (key == "MemTotal:") total = kb;
    else if (key == "MemAvailable:") available = kb;
  }
  // Either key missing, or figures that contradict each other, gives 0 and avoids a zero divide or
  // a negative load. With 16000 kB total and 4000 available the result is 12000 * 100 / 16000 =
  // 75, fractions cut off.
  if (total <= 0 || available < 0 || available > total) return 0;
  return static_cast<int32_t>((total - available) * 100 / total);
}

// Three significant digits, not three decimals: 1234 ms gives "1.23 Sec", 1234567 ms gives
// "1.23e+03 Sec".
std::string FormatElapsed(int32_t milliseconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3g Sec", milliseconds / 1000.0);
  return text;
}

TStatus::TStatus() : fSelf(std::make_shared<TStatus*>(this)) {}

TStatus::~TStatus() {
  fSelf.reset();
  // A window without a widget has no rectangle to read, so the stored placement stays as it was.
  if (Widget()) {
    yaaf::XGRect r = GetContentRect();
    gStatusPlacement = {r.left, r.top, r.right, r.bottom};
  }
  if (gStatus == this) gStatus = nullptr;
}

bool TStatus::Build(std::string& error) {
  if (!BuildFromLayout(kStatusLayout, error)) return false;
  InitWindow();
  if (!fTitle || !fElapsed || !fStatus || !fProgress || !fMemory) {
    error = "layout 161 lacks one of its items 1-5";
    return false;
  }
  return true;
}

void TStatus::InitWindow() {
  fTitle = FindItem<yaaf::XGStaticText>(1);
  fElapsed = FindItem<yaaf::XGStaticText>(2);
  fStatus = FindItem<yaaf::XGStaticText>(3);
  fProgress = FindItem<yaaf::XGStatusBar>(4);
  fMemory = FindItem<yaaf::XGStatusBar>(5);
  if (gStatusPlacement.IsSet())
    SetContentRect(RestoredPlace(
        *this, {gStatusPlacement.left, gStatusPlacement.top, gStatusPlacement.right, gStatusPlacement.bottom}));
}

bool TStatus::CanClose() {
  Hide();
  yaaf::XGRect r = GetContentRect();
  gStatusPlacement = {r.left, r.top, r.right, r.bottom};
  // Refusing the close keeps the widgets in place for later updates while the window is hidden.
  return false;
}

int32_t TStatus::DoClick(yaaf::XGMessage&) { return -1; }

const yaaf::XGDispatchTable* TStatus::GetDispatchTable() const {
  static const yaaf::XGDispatchRow rows[] = {yaaf::Row(yaaf::kMsgClick, &TStatus::DoClick)};
  // Static, because the caller keeps a pointer to it; the last entry links to XGForm's own table.
  static const yaaf::XGDispatchTable table = {rows, std::size(rows), yaaf::XGForm::GetDispatchTable()};
  return &table;
}

void TStatus::BeginRun(const std::string& title) {
  if (fTitle) fTitle->SetText(title);
  SetStatusText("");
  if (fElapsed) fElapsed->SetText("0");
  SetProgress(0);
  UpdateMemoryLoad();
}

void TStatus::PostRefresh() {
  // Lock held by the caller.
  if (fPosted) return;
  // Limits the queue to one refresh however many values arrive before it runs.
  fPosted = true;
  // A weak pointer, so the destructor's reset makes lock() fail in a refresh still queued.
  std::weak_ptr<TStatus*> self = fSelf;
  if (!yaaf::PostToGui([self] {
        if (auto p = self.lock()) {
          ++(*p)->fRefreshes;
          (*p)->ApplyPending();
        }
      }))
    fPosted = false;
}

void TStatus::SetProgress(int32_t percent) {
  {
    std::lock_guard<std::mutex> g(fLock);
    fPendingProgress = percent;
    fProgressPending = true;
    if (!yaaf::IsGuiThread()) {
      PostRefresh();
      return;
    }
  }
  // fLock must be released by here, since ApplyPending takes it again and std::mutex is not
  // recursive.
  ApplyPending();
}

void TStatus::UpdateMemoryLoad() {
  {
    std::lock_guard<std::mutex> g(fLock);
    // Only a request is stored; /proc/meminfo is read when it is applied, so several requests can
    // share one reading.
    fMemoryPending = true;
    if (!yaaf::IsGuiThread()) {
      PostRefresh();
      return;
    }
  }
  ApplyPending();
}

void TStatus::SetStatusText(const std::string& text) {
  {
    std::lock_guard<std::mutex> g(fLock);
    fPendingText = text;
    fTextPending = true;
    if (!yaaf::IsGuiThread()) {
      PostRefresh();
      return;
    }
  }
  ApplyPending();
}

// Takes everything pending in one step, whichever setter led here. If 10, 20 and 30 are set before
// a refresh runs, it writes just 30.
void TStatus::ApplyPending() {
  bool text, progress, memory;
  std::string pendingText;
  int32_t pendingProgress;
  {
    std::lock_guard<std::mutex> g(fLock);
    text = fTextPending;
    progress = fProgressPending;
    memory = fMemoryPending;
    pendingText = fPendingText;
    pendingProgress = fPendingProgress;
    fTextPending = fProgressPending = fMemoryPending = false;
    // Cleared together with the flags, so a value stored after this point posts a new refresh.
    fPosted = false;
  }
  // Widgets are written after unlocking, so a reporting thread does not wait for them.
  if (text && fStatus) fStatus->SetText(pendingText);
  if (progress && fProgress) fProgress->SetValue(pendingProgress);
  if (memory && fMemory) fMemory->SetValue(SystemMemoryLoad());
}

void TStatus::SetElapsed(int32_t milliseconds) {
  if (fElapsed) fElapsed->SetText(FormatElapsed(milliseconds));
}

// These getters read the widgets, so a value still pending does not show in them yet.
std::string TStatus::GetTitleText() const { return fTitle ? fTitle->GetText() : std::string(); }
std::string TStatus::GetStatusText() const { return fStatus ? fStatus->GetText() : std::string(); }
std::string TStatus::GetElapsedText() const { return fElapsed ? fElapsed->GetText() : std::string(); }
int32_t TStatus::GetProgress() const { return fProgress ? fProgress->GetValue() : 0; }
int32_t TStatus::GetMemoryLoad() const { return fMemory ? fMemory->GetValue() : 0; }

// ---- the engine's direct hooks ----

void TGuiStatusSink::SetStatusText(const char* text) {
  if (gStatus) gStatus->SetStatusText(text ? text : "");
}

void TGuiStatusSink::SetProgress(int32_t percent) {
  if (gStatus) gStatus->SetProgress(percent);
}

void TGuiStatusSink::UpdateMemoryLoad() {
  if (gStatus) gStatus->UpdateMemoryLoad();
}

void TGuiStatusSink::BeginOutputBatch() { TOutText::BeginBatch(); }
void TGuiStatusSink::EndOutputBatch() { TOutText::EndBatch(); }

void TGuiStatusSink::ShowAlert(int32_t code) {
  if (yaaf::IsGuiThread()) {
    yaaf::XGErrorAlert(code);
    return;
  }
  // Off the GUI thread the alert is only queued, and the caller goes on without waiting for it.
  yaaf::PostToGui([code] { yaaf::XGErrorAlert(code); });
}

void TGuiStatusSink::SpinBusyCursor() {
  if (yaaf::IsGuiThread()) yaaf::XGSpinCursor();
  else yaaf::PostToGui([] { yaaf::XGSpinCursor(); });
}
