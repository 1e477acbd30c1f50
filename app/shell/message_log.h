// The message log window and the capture of the program's output and error
// streams into edit-text views.
//
// Every byte written to stdout or stderr (engine messages from the analysis
// thread, netlist messages, listings) goes to the current target view of its
// stream. TOutText objects change the targets for a while and put the
// previous ones back when destroyed; they nest like a stack.
//
// Threads: writes may come from any thread. They never touch a widget: the
// text goes into a buffer per target view under a lock, and one refresh
// posted to the GUI thread moves it into the view, redraws and scrolls it to
// the end. Writes that come before that refresh runs join it, so text keeps
// its write order and a burst of writes costs one redraw. While batching is
// on (an engine job is running) no refresh is posted; EndBatch posts one.
// An error line that becomes an alert (alert mode) is shown on the GUI
// thread after the write has returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/yaaf/gui/window.h"

class TOutText {
 public:
  // Redirects stdout to stdoutView and stderr to stderrView; a null view
  // leaves that stream where it is.
  TOutText(yaaf::XGEditText* stdoutView, yaaf::XGEditText* stderrView);
  virtual ~TOutText();
  TOutText(const TOutText&) = delete;
  TOutText& operator=(const TOutText&) = delete;

  // Once per object: remembers the stream's target and makes the view the
  // target. A second call on the same object changes nothing.
  void RedirectStdout(yaaf::XGEditText* view);
  void RedirectStderr(yaaf::XGEditText* view);
  // When this object redirected the stream: puts the remembered target back.
  void RestoreStdout();
  void RestoreStderr();

  // Once per program: routes the two streams into the capture. Later calls
  // do nothing.
  static void HookConsole();
  // Error-stream lines become error alerts (one level of saving).
  static void SetStderrAlerts(bool on);
  static void RestoreStderrAlerts();
  // Mute switches (one level of saving; shared with the engine's printers).
  static void MuteStdout(bool on);
  static void UnmuteStdout();
  static void MuteStderr(bool on);
  static void UnmuteStderr();
  // No redraw between Begin and End; End refreshes the stderr target, then
  // the stdout target.
  static void BeginBatch();
  static void EndBatch();
  static bool IsBatching();

  // The current targets (null: the stream's text is dropped).
  static yaaf::XGEditText* StdoutTarget();
  static yaaf::XGEditText* StderrTarget();
  // Moves buffered text into the views and redraws them now (GUI thread).
  // The posted refresh does this.
  static void FlushPending();
  // Drops buffered text of a view that is going away and stops using it as
  // a target.
  static void ForgetView(yaaf::XGEditText* view);
  // Refreshes done so far (one per view per refresh).
  static int64_t RefreshCount();
  // Also copies every captured write to the process's original output and
  // error (file descriptors 1 and 2): test programs keep their own output
  // visible.
  static void SetEcho(bool on);

  // The write procedures of the two streams (the console hook calls them).
  static void WriteStdout(std::string_view bytes);
  static void WriteStderr(std::string_view bytes);

 private:
  bool fStdoutRedirected = false;
  bool fStderrRedirected = false;
  yaaf::XGEditText* fPreviousStdout = nullptr;
  yaaf::XGEditText* fPreviousStderr = nullptr;
};

// Plain-function wrappers of the batching switch (netlist processing).
void OutTextBeginBatch();
void OutTextEndBatch();

// After a view's text was changed directly: lays its text out again, adjusts
// its scroll bars and redraws it (GUI thread).
void RefreshTextView(yaaf::XGEditText* view);
// Puts the insertion point after the last line and scrolls it into view.
void ScrollTextToEnd(yaaf::XGEditText* view);

// The "Message Log" window (layout 137): edit text item 1 receives both
// streams. It is hidden, never closed, by the user.
class TMessages : public yaaf::XGForm {
 public:
  TMessages();
  ~TMessages() override;

  // Builds the window from layout 137 and runs InitWindow; false with a
  // message when the layout cannot be built.
  [[nodiscard]] bool Build(std::string& error);
  void InitWindow() override;
  void WindowClosed() override {}
  bool CanClose() override;

  const yaaf::XGDispatchTable* GetDispatchTable() const override;

  // Empties the log and redraws it (pending text is dropped too).
  void Clear();
  yaaf::XGEditText* GetLogText() const { return fLogText; }

 private:
  TOutText* fOutText = nullptr;
  yaaf::XGEditText* fLogText = nullptr;
};

// The message log window, or null before start-up and after quit.
extern TMessages* gMessages;

// Layout id of the log window.
inline constexpr int32_t kMessageLogLayout = 137;
