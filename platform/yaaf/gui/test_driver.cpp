// The test driver's queues of scripted answers and its alert log.
#include "platform/yaaf/gui/test_driver.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace yaaf {
namespace {

// Holds the scripted answers that stand in for a user, in one process-wide state guarded by one
// mutex. Tests fill the queues, and the modal code takes answers from the front, so each kind is
// served in the order it was queued. The kinds are independent: an alert raised during a print
// dialog takes from alertAnswers, not printAnswers. A Next call that finds its queue empty answers
// false, and the caller then cancels and reports through Unanswered.
struct DriverState {
  std::mutex lock;
  bool enabled = false;
  std::deque<std::vector<XGDialogEvent>> dialogs;
  std::deque<int32_t> alertAnswers;
  std::vector<XGAlertRecord> alertLog;
  std::deque<std::vector<std::string>> chooserPaths;
  std::deque<XGTestDriver::PrintAnswer> printAnswers;
};

DriverState& State() {
  // Built on first use, so it is ready even when called during static initialisation.
  static DriverState state;
  return state;
}

// The caller must hold the lock. On an empty queue, out is left unchanged.
template <typename Q, typename T>
bool PopFront(Q& queue, T& out) {
  if (queue.empty()) return false;
  out = std::move(queue.front());
  queue.pop_front();
  return true;
}

}  // namespace

void XGTestDriver::UseTestPlatform() {
  const char* chosen = std::getenv("OHMRIX_TEST_QPA_PLATFORM");
  // An empty variable counts as unset, and the final 1 replaces a QT_QPA_PLATFORM already in the
  // environment.
  setenv("QT_QPA_PLATFORM", chosen && *chosen ? chosen : "offscreen", 1);
}

void XGTestDriver::Enable(bool on) {
  std::lock_guard g(State().lock);
  State().enabled = on;
}

bool XGTestDriver::Enabled() {
  std::lock_guard g(State().lock);
  return State().enabled;
}

void XGTestDriver::Reset() {
  // The enabled flag is kept, so a test can clear leftovers between cases without calling Enable
  // again.
  DriverState& s = State();
  std::lock_guard g(s.lock);
  s.dialogs.clear();
  s.alertAnswers.clear();
  s.alertLog.clear();
  s.chooserPaths.clear();
  s.printAnswers.clear();
}

void XGTestDriver::QueueDialog(std::vector<XGDialogEvent> script) {
  std::lock_guard g(State().lock);
  State().dialogs.push_back(std::move(script));
}

bool XGTestDriver::NextDialog(std::vector<XGDialogEvent>& script) {
  std::lock_guard g(State().lock);
  return PopFront(State().dialogs, script);
}

void XGTestDriver::QueueAlertAnswer(int32_t button) {
  std::lock_guard g(State().lock);
  State().alertAnswers.push_back(button);
}

bool XGTestDriver::NextAlertAnswer(int32_t& button) {
  std::lock_guard g(State().lock);
  return PopFront(State().alertAnswers, button);
}

void XGTestDriver::LogAlert(XGAlertRecord record) {
  std::lock_guard g(State().lock);
  State().alertLog.push_back(std::move(record));
}

const std::vector<XGAlertRecord>& XGTestDriver::AlertLog() { return State().alertLog; }

void XGTestDriver::QueueChooserPaths(std::vector<std::string> paths) {
  std::lock_guard g(State().lock);
  State().chooserPaths.push_back(std::move(paths));
}

bool XGTestDriver::NextChooserPaths(std::vector<std::string>& paths) {
  std::lock_guard g(State().lock);
  return PopFront(State().chooserPaths, paths);
}

void XGTestDriver::QueuePrintAnswer(PrintAnswer answer) {
  std::lock_guard g(State().lock);
  State().printAnswers.push_back(answer);
}

bool XGTestDriver::NextPrintAnswer(PrintAnswer& answer) {
  std::lock_guard g(State().lock);
  return PopFront(State().printAnswers, answer);
}

void XGTestDriver::Unanswered(const char* what, const std::string& detail) {
  // Only prints; the cancelling is done by the caller, as PrintDialog does by returning false.
  std::fprintf(stderr, "yaaf test driver: %s with no queued answer (%s); cancelled\n", what, detail.c_str());
}

}  // namespace yaaf
