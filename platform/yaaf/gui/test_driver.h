// yaaf::XGTestDriver: drives the windowed layer from tests without a person
// and without blocking. Once enabled, nothing modal waits for input:
//   - a modal dialog plays the next queued script (events fed to its controls
//     and its callback, then an end code) instead of running a loop;
//   - an alert takes the next queued button answer, and every alert shown is
//     logged;
//   - file and folder choosers and the print dialog take queued answers.
// A modal request with nothing queued fails at once (cancel), with a line on
// stderr, so a missing script shows up as a test failure, never as a hang.
// GUI tests choose their Qt platform with UseTestPlatform before the
// application starts: offscreen, or the one OHMRIX_TEST_QPA_PLATFORM names
// (the suite runs the window tests a second time on a real X server).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace yaaf {

// One scripted event of a modal dialog. Codes are the dialog callback codes
// ('cclk', 'kclk', 'pval', 'lval', 'lsel', or custom ones); the event first
// acts on the item as a user would (a click toggles a check box or selects a
// radio button, 'kclk' sets the edit text, 'pval' the pop-up value, 'lval'
// the list selection), then reaches the callback; an event for no item
// (a custom code such as 'AGph') carries its text as the message's data
// (XGDialog::GetCurrentMessage). The code kEndScript ends
// the dialog with value as its result, as if EndDialog(value) were called.
struct XGDialogEvent {
  uint32_t code = 0;
  int32_t item = 0;
  int32_t value = 0;
  std::string text;
};
constexpr uint32_t kEndScript = 0xFFFFFFFFu;

struct XGAlertRecord {
  std::string kind;  // "error", "warning", "caution", "note"
  std::string message;
  std::string explanation;
  int32_t answer = 0;  // button number returned (1 first button)
};

class XGTestDriver {
 public:
  // Sets QT_QPA_PLATFORM for a test program: "offscreen" unless
  // OHMRIX_TEST_QPA_PLATFORM names another (such as "xcb"). Call before the
  // Qt application object is made.
  static void UseTestPlatform();

  static void Enable(bool on);
  static bool Enabled();
  // Forgets every queued answer and the alert log.
  static void Reset();

  // Dialogs: one script per RunModalDialog, in order.
  static void QueueDialog(std::vector<XGDialogEvent> script);
  static bool NextDialog(std::vector<XGDialogEvent>& script);

  // Alerts: button numbers (1 the default/first button, 2 the second, ...).
  static void QueueAlertAnswer(int32_t button);
  static bool NextAlertAnswer(int32_t& button);
  static void LogAlert(XGAlertRecord record);
  static const std::vector<XGAlertRecord>& AlertLog();

  // Choosers: each answer is a list of paths; an empty list cancels.
  static void QueueChooserPaths(std::vector<std::string> paths);
  static bool NextChooserPaths(std::vector<std::string>& paths);

  // Print dialog: accepted or not, with the chosen page range and, when
  // not empty, the output file named in the dialog.
  struct PrintAnswer {
    PrintAnswer(bool accepted = true, int32_t first = 1, int32_t last = 1, std::string named = {})
        : ok(accepted), from(first), to(last), file(std::move(named)) {}
    bool ok;
    int32_t from, to;
    std::string file;
  };
  static void QueuePrintAnswer(PrintAnswer answer);
  static bool NextPrintAnswer(PrintAnswer& answer);

  // Runs the event loop (idle and periodic passes included) until done()
  // answers true or timeoutMs passes. True when done() became true.
  static bool PumpUntil(const std::function<bool()>& done, int32_t timeoutMs = 5000);
  // Runs the pending events once.
  static void Pump();

  // Reports a modal request that had no queued answer.
  static void Unanswered(const char* what, const std::string& detail);
};

}  // namespace yaaf
