// Analysis windows under test: the simulator started once, the program's
// output collected (as the message log would show it), a host that records
// what the windows tell the application, and a pump that hands the engine's
// messages to the windows as the idle pass does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/new_analysis.h"
#include "tests/analysis/windows/close_windows.h"
#include "analysis/windows/tran_analysis.h"
#include "editor/circuit_editor.h"
#include "frontend/vectors.h"
#include "frontend/startup.h"
#include "platform/yaaf/fourcc.h"
#include "platform/yaaf/gui/console.h"
#include "platform/yaaf/gui/test_driver.h"

namespace awtest {

// One scripted dialog event.
inline yaaf::XGDialogEvent Ev(uint32_t code, int32_t item = 0, int32_t value = 0, std::string text = {}) {
  return yaaf::XGDialogEvent{code, item, value, std::move(text)};
}

class RecordingHost : public TAnalysisHost {
 public:
  void SetMenuItemText(int32_t command, const std::string& text, char letter) override {
    menu.push_back(std::to_string(command) + ":" + text + (letter ? std::string(":") + letter : ""));
  }
  bool LinkConnected() override { return true; }
  void SendLinkMessage(const TLinkMessageOut& m) override { link.push_back(m); }
  void ClearMessageLog() override { ++logClears; }
  // Numeric fields refuse any text holding an 'x' here.
  bool CheckNumericField(const std::string& text) override { return text.find('x') == std::string::npos; }
  // The 'Cmpl' codes sent for the window with this id, in order.
  std::vector<int32_t> Completions(int32_t id) const {
    std::vector<int32_t> out;
    for (const TLinkMessageOut& m : link)
      if (m.code == yaaf::FourCC("Cmpl") && m.word4 == id) out.push_back(m.word5);
    return out;
  }
  std::vector<std::string> menu;
  std::vector<TLinkMessageOut> link;
  int logClears = 0;
};

// Text the program printed since the last Clear.
class OutputLog {
 public:
  static OutputLog& Get() {
    static OutputLog log;
    return log;
  }
  void Append(std::string_view s) {
    std::lock_guard<std::mutex> g(fLock);
    fText.append(s);
  }
  std::string Text() {
    std::lock_guard<std::mutex> g(fLock);
    return fText;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(fLock);
    fText.clear();
  }

 private:
  std::mutex fLock;
  std::string fText;
};

class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_simulator();
    (void)yaaf::XGConsole::Hook([](yaaf::XGConsole::Stream, std::string_view bytes) {
      OutputLog::Get().Append(bytes);
      (void)!::write(STDERR_FILENO, bytes.data(), bytes.size());
    });
  }
  static void TearDownTestSuite() { yaaf::XGConsole::Unhook(); }
  void SetUp() override {
    yaaf::XGTestDriver::Reset();
    SetAnalysisHost(&host);
    OutputLog::Get().Clear();
  }
  void TearDown() override {
    // Close every window without the save question.
    for (TAnalysis* a : std::vector<TAnalysis*>(gAnalyses)) {
      if (a->HasRunThread()) {
        RequestEngineStop();
        Pump([&] { return !a->HasRunThread(); });
      }
    }
    CloseWindowsUnasked();
    DiscardEditorCircuit();
    gRunAllNext = -1;
    SetAnalysisHost(nullptr);
    yaaf::XGTestDriver::Reset();
  }

  // Pumps the event loop, draining engine messages, until done.
  static bool Pump(const std::function<bool()>& done, int32_t timeoutMs = 60000) {
    return yaaf::XGTestDriver::PumpUntil(
        [&] {
          DrainAnalysisMessages();
          return done();
        },
        timeoutMs);
  }
  // A new window of the kind (its class T), or null.
  template <typename T>
  static T* New(int32_t kind) {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kind, nullptr, nullptr, &w), 0);
    return dynamic_cast<T*>(w);
  }
  static TTranAnalysis* NewTran() {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kNewTransient, nullptr, nullptr, &w), 0);
    return dynamic_cast<TTranAnalysis*>(w);
  }
  static void SetText(TAnalysis* w, int32_t item, const std::string& text) {
    yaaf::XGView* v = w->FindView(item);
    ASSERT_NE(v, nullptr) << item;
    v->SetText(text);
  }
  // A window runs to the end of its run (thread gone).
  static bool RunToEnd(TAnalysis* w) {
    if (w->Run() != 0) return false;
    return Pump([&] { return !w->HasRunThread(); });
  }
  // Sample i of the named vector of the window's last result plot (NaN when absent).
  static double Sample(TAnalysis* w, const std::string& name, int i = -1) {
    // The engine may be appending: read under the window's result lock.
    w->LockResults();
    const double value = SampleLocked(w, name, i);
    w->UnlockResults();
    return value;
  }
  static double SampleLocked(TAnalysis* w, const std::string& name, int i) {
    const DataPlot* p = w->GetResults();
    for (; p && p->next_member; p = p->next_member) {
    }
    for (const DataVector* v = p ? p->vectors : nullptr; v; v = v->next_vector) {
      if (!v->vector_name || (name != v->vector_name && "v(" + name + ")" != v->vector_name)) continue;
      const int at = i < 0 ? v->sample_count + i : i;
      return at >= 0 && at < v->sample_count ? vec_real(v, at) : NAN;
    }
    return NAN;
  }

  RecordingHost host;
};

}  // namespace awtest
