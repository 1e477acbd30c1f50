// Console capture into edit-text views and the message log window.
#include "app/shell/message_log.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/prefs_store.h"
#include "editor/window_helpers.h"
#include "kernel/report/out_text.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/console.h"

// Carries console text from whichever thread writes it to edit-text views on the GUI thread. The
// sink installed by HookConsole calls the two write procedures, which queue the bytes under one
// shared lock; a posted FlushPending later empties the queue into the views. Redirecting objects
// swap the target pointers in that shared state, so they must be undone in the reverse order of
// their creation. The log window owns one such object aimed at its own edit text, and has that
// view forgotten before it goes away.
TMessages* gMessages = nullptr;

namespace {

// Program-wide capture state. `lock` guards everything but the atomics; it
// is never held while a widget is touched or a stream is written.
struct Capture {
  std::mutex lock;
  yaaf::XGEditText* out = nullptr;
  yaaf::XGEditText* err = nullptr;
  // Text waiting for the GUI thread, per view, in order of each view's first
  // waiting write.
  std::vector<std::pair<yaaf::XGEditText*, std::string>> pending;
  bool refreshPosted = false;
  bool batching = false;
  bool alertMode = false;
  bool savedAlertMode = false;
  std::string lineBuffer;
  bool hooked = false;
  std::atomic<bool> echo{false};
  std::atomic<int64_t> refreshes{0};
};

// Built on first use, so a write that arrives early still finds a constructed lock and queue.
Capture& C() {
  static Capture c;
  return c;
}

// Appends to the view's waiting text (lock held); true when a refresh must be
// posted.
bool QueueText(Capture& c, yaaf::XGEditText* view, std::string_view bytes) {
  // One entry per view: writing "a" to the output view, "b" to the error view and "c" to the
  // output view leaves two entries, "ac" and "b".
  auto it = std::find_if(c.pending.begin(), c.pending.end(), [view](const auto& p) { return p.first == view; });
  if (it == c.pending.end()) c.pending.emplace_back(view, std::string(bytes));
  else it->second.append(bytes);
  // A caller that gets true owes a PostRefresh. Setting the flag here, under the lock, keeps a
  // second writer from posting as well.
  if (c.batching || c.refreshPosted) return false;
  c.refreshPosted = true;
  return true;
}

void PostRefresh() {
  // Call this without the lock: the failure path takes it, and std::mutex is not recursive. When
  // the post is refused the text stays queued, and clearing the flag lets the next write try
  // again.
  if (!yaaf::PostToGui([] { TOutText::FlushPending(); })) {
    std::lock_guard<std::mutex> g(C().lock);
    C().refreshPosted = false;
  }
}

void Echo(int fd, std::string_view bytes) {
  // write() may take only part of the bytes, say 60 of 100, so the loop goes on with the remaining
  // 40. An error or a zero result gives up the rest.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

// ---- TOutText ----

TOutText::TOutText(yaaf::XGEditText* stdoutView, yaaf::XGEditText* stderrView) {
  if (stdoutView) RedirectStdout(stdoutView);
  if (stderrView) RedirectStderr(stderrView);
}

TOutText::~TOutText() {
  RestoreStdout();
  RestoreStderr();
}

void TOutText::RedirectStdout(yaaf::XGEditText* view) {
  // Without this test a second call would save this object's own view as the previous target, and
  // the real one would be lost.
  if (fStdoutRedirected) return;
  std::lock_guard<std::mutex> g(C().lock);
  fPreviousStdout = C().out;
  C().out = view;
  fStdoutRedirected = true;
}

void TOutText::RedirectStderr(yaaf::XGEditText* view) {
  if (fStderrRedirected) return;
  std::lock_guard<std::mutex> g(C().lock);
  fPreviousStderr = C().err;
  C().err = view;
  fStderrRedirected = true;
}

void TOutText::RestoreStdout() {
  if (!fStdoutRedirected) return;
  std::lock_guard<std::mutex> g(C().lock);
  C().out = fPreviousStdout;
  fStdoutRedirected = false;
}

void TOutText::RestoreStderr() {
  if (!fStderrRedirected) return;
  std::lock_guard<std::mutex> g(C().lock);
  C().err = fPreviousStderr;
  fStderrRedirected = false;
}

void TOutText::HookConsole() {
  Capture& c = C();
  {
    // The flag is set under the lock, but the lock is released before the sink goes in, because
    // the sink takes it again through the write procedures.
    std::lock_guard<std::mutex> g(c.lock);
    if (c.hooked) return;
    c.hooked = true;
    c.lineBuffer.clear();
  }
  auto sink = [](yaaf::XGConsole::Stream stream, std::string_view bytes) {
    if (C().echo.load()) Echo(stream == yaaf::XGConsole::kStdout ? 1 : 2, bytes);
    if (stream == yaaf::XGConsole::kStdout) WriteStdout(bytes);
    else WriteStderr(bytes);
  };
  if (!yaaf::XGConsole::Hook(sink)) yaaf::XGConsole::SetSink(sink);
}

void TOutText::SetStderrAlerts(bool on) {
  std::lock_guard<std::mutex> g(C().lock);
  // There is one saved value, so a second call before the restore overwrites it. Dropping the
  // unfinished line keeps older text from being joined to the front of the first alert.
  C().savedAlertMode = C().alertMode;
  C().alertMode = on;
  C().lineBuffer.clear();
}

void TOutText::RestoreStderrAlerts() {
  std::lock_guard<std::mutex> g(C().lock);
  C().alertMode = C().savedAlertMode;
}

void TOutText::MuteStdout(bool on) { OutTextMuteStdout(on); }
void TOutText::UnmuteStdout() { OutTextUnmuteStdout(); }
void TOutText::MuteStderr(bool on) { OutTextMuteStderr(on); }
void TOutText::UnmuteStderr() { OutTextUnmuteStderr(); }

void TOutText::BeginBatch() {
  std::lock_guard<std::mutex> g(C().lock);
  C().batching = true;
}

void TOutText::EndBatch() {
  bool post = false;
  {
    std::lock_guard<std::mutex> g(C().lock);
    C().batching = false;
    // A refresh posted before the batch and not yet run will find batching off and do the work, so
    // a second post is not needed.
    if (!C().refreshPosted) {
      C().refreshPosted = true;
      post = true;
    }
  }
  if (post) PostRefresh();
}

bool TOutText::IsBatching() {
  std::lock_guard<std::mutex> g(C().lock);
  return C().batching;
}

yaaf::XGEditText* TOutText::StdoutTarget() {
  std::lock_guard<std::mutex> g(C().lock);
  return C().out;
}

yaaf::XGEditText* TOutText::StderrTarget() {
  std::lock_guard<std::mutex> g(C().lock);
  return C().err;
}

void TOutText::FlushPending() {
  std::vector<std::pair<yaaf::XGEditText*, std::string>> work;
  yaaf::XGEditText* err = nullptr;
  {
    std::lock_guard<std::mutex> g(C().lock);
    // Cleared before the batching test, so that EndBatch sees this refresh as spent and posts a
    // new one. The queued text stays where it is.
    C().refreshPosted = false;
    if (C().batching) return;  // EndBatch posts the refresh
    // Taking the whole queue at once lets the views be updated without the lock, while writers
    // start a new queue.
    work.swap(C().pending);
    err = C().err;
  }
  // The error stream's view first, as EndBatch orders it.
  std::stable_partition(work.begin(), work.end(), [err](const auto& p) { return p.first == err; });
  for (auto& [view, text] : work) {
    view->AppendText(text);
    RefreshTextView(view);
    ScrollTextToEnd(view);
    C().refreshes.fetch_add(1);
  }
}

void TOutText::ForgetView(yaaf::XGEditText* view) {
  std::lock_guard<std::mutex> g(C().lock);
  std::erase_if(C().pending, [view](const auto& p) { return p.first == view; });
  // A refresh posted for it may have been dropped with the application's
  // posted work; with nothing left waiting, the next write posts anew.
  if (C().pending.empty()) C().refreshPosted = false;
  if (C().out == view) C().out = nullptr;
  if (C().err == view) C().err = nullptr;
}

int64_t TOutText::RefreshCount() { return C().refreshes.load(); }

void TOutText::SetEcho(bool on) { C().echo.store(on); }

void TOutText::WriteStdout(std::string_view bytes) {
  if (OutTextStdoutMuted() || bytes.empty()) return;
  bool post = false;
  {
    std::lock_guard<std::mutex> g(C().lock);
    if (C().out) post = QueueText(C(), C().out, bytes);
  }
  if (post) PostRefresh();
}

void TOutText::WriteStderr(std::string_view bytes) {
  if (OutTextStderrMuted() || bytes.empty()) return;
  bool post = false;
  std::string alert;
  bool raise = false;
  {
    Capture& c = C();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.err) post = QueueText(c, c.err, bytes);
    if (c.alertMode) {
      // The length 3 is explicit because a plain literal would end at its leading NUL. A line may
      // arrive in pieces: "Bad " and then "node\n" raise one alert, "Bad node".
      size_t end = bytes.find_first_of(std::string_view("\0\n\r", 3));
      if (end == std::string_view::npos) {
        c.lineBuffer.append(bytes);
      } else {
        alert = c.lineBuffer;
        alert.append(bytes.substr(0, end));
        c.lineBuffer.clear();
        raise = true;
      }
    }
  }
  if (post) PostRefresh();
  // The alert is modal: never run it inside the stream write (the console
  // lock is held there, and this may not be the GUI thread).
  if (raise) yaaf::PostToGui([alert] { yaaf::XGErrorAlertText(alert, ""); });
}

void OutTextBeginBatch() { TOutText::BeginBatch(); }
void OutTextEndBatch() { TOutText::EndBatch(); }

void RefreshTextView(yaaf::XGEditText* view) {
  if (!view) return;
  view->FlushAppends();
  view->Invalidate();
}

void ScrollTextToEnd(yaaf::XGEditText* view) {
  if (view) view->ScrollToEnd();
}

// ---- TMessages ----

TMessages::TMessages() = default;

TMessages::~TMessages() {
  if (Widget()) {
    yaaf::XGRect r = GetContentRect();
    gMessagesPlacement = {r.left, r.top, r.right, r.bottom};
  }
  // Deleting the redirection puts the earlier targets back. ForgetView then drops text still
  // queued for the log view, which a later flush would otherwise append to a destroyed widget.
  delete fOutText;
  fOutText = nullptr;
  if (fLogText) TOutText::ForgetView(fLogText);
  if (gMessages == this) gMessages = nullptr;
}

bool TMessages::Build(std::string& error) {
  if (!BuildFromLayout(kMessageLogLayout, error)) return false;
  InitWindow();
  if (!fLogText) {
    error = "layout 137 has no edit text 1";
    return false;
  }
  return true;
}

void TMessages::InitWindow() {
  TOutText::HookConsole();
  fLogText = FindItem<yaaf::XGEditText>(1);
  // Both streams share one view, so their text stays in write order within one queue entry. The
  // fOutText test keeps a repeated call from stacking another redirection.
  if (fLogText && !fOutText) fOutText = new TOutText(fLogText, fLogText);
  // Its first place is along the bottom of the frame, out of the way of the
  // analysis and graph windows that open near the top; a stored place that
  // is no use leaves it there.
  if (const yaaf::XGRect area = UsableScreenArea(); area.bottom > 0) {
    const yaaf::XGRect r = GetContentRect();
    // With a screen bottom of 800, a frame inset of 5 and a height of 200, top is 800 - 1 - 5 -
    // 200 = 594. The window is moved down to it, not up.
    const int32_t top = area.bottom - 1 - FormFrameInsets(this).bottom - r.Height();
    if (top > r.top) SetContentRect({r.left, top, r.right, top + r.Height()});
  }
  if (gMessagesPlacement.IsSet())
    SetContentRect(RestoredPlace(*this, {gMessagesPlacement.left, gMessagesPlacement.top, gMessagesPlacement.right,
                                         gMessagesPlacement.bottom}));
}

bool TMessages::CanClose() {
  // Refusing the close keeps the widget and its text, so capture goes on while the window is
  // hidden.
  Hide();
  yaaf::XGRect r = GetContentRect();
  gMessagesPlacement = {r.left, r.top, r.right, r.bottom};
  return false;
}

const yaaf::XGDispatchTable* TMessages::GetDispatchTable() const {
  static const yaaf::XGDispatchTable table = {nullptr, 0, yaaf::XGForm::GetDispatchTable()};
  return &table;
}

void TMessages::Clear() {
  if (!fLogText) return;
  {
    // The queued text has to go as well, or a refresh already posted would put it into the emptied
    // view.
    std::lock_guard<std::mutex> g(C().lock);
    std::erase_if(C().pending, [this](const auto& p) { return p.first == fLogText; });
  }
  fLogText->SetText("");
  RefreshTextView(fLogText);
}
