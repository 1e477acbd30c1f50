// Engine text and status from the analysis thread reach the message log and
// the status window through the GUI thread, in order, batched and muted as
// the console capture says.
#include <cstdio>
#include <string>
#include <thread>

#include "app/shell/message_log.h"
#include "app/shell/status_window.h"
#include "frontend/messages.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/out_text.h"
#include "kernel/report/status_sink.h"
#include "shell_fixture.h"

namespace {

class LogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    MakeApp();
    ASSERT_NE(gMessages, nullptr);
    gMessages->Clear();
  }
  static std::string Log() { return gMessages->GetLogText()->GetText(); }
  // Runs the event loop until the log holds `text` (or a time-out).
  static bool LogContains(const std::string& text, int32_t ms = 3000) {
    return Pump([&] { return Log().find(text) != std::string::npos; }, ms);
  }
};

TEST_F(LogTest, EngineTextFromTheAnalysisThreadArrivesInOrderThroughTheGuiThread) {
  int64_t refreshes = TOutText::RefreshCount();
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "line " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
  std::thread engine([] {
    for (int i = 0; i < 50; ++i) {
      std::printf("line %d\n", i);
      std::fprintf(stderr, "err %d\n", i);
    }
  });
  engine.join();
  // Nothing has touched the widget yet: that is the GUI thread's job.
  EXPECT_EQ(Log(), "");
  ASSERT_TRUE(LogContains("err 49\n"));
  EXPECT_EQ(Log(), expected);
  // A hundred writes made while the GUI thread was busy cost one refresh.
  EXPECT_EQ(TOutText::RefreshCount() - refreshes, 1);
}

TEST_F(LogTest, TheEnginePrintersWriteIntoTheLog) {
  std::thread engine([] {
    fe_output("Warning: Index, %d, out of range\n", 12);
    fe_error("Error: no such vector %s\n", "v(9)");
    OutTextMuteStderr(true);  // as the sensitivity driver does
    fe_error("Error: hidden\n");
    OutTextUnmuteStderr();
  });
  engine.join();
  ASSERT_TRUE(LogContains("v(9)\n"));
  EXPECT_EQ(Log(), "Warning: Index, 12, out of range\nError: no such vector v(9)\n");
}

TEST_F(LogTest, BatchedWritesAreShownOnceWhenTheJobEnds) {
  StatusSink().BeginOutputBatch();  // as PostJobStarted does
  int64_t refreshes = TOutText::RefreshCount();
  std::thread engine([] {
    for (int i = 0; i < 10; ++i) std::printf("point %d\n", i);
  });
  engine.join();
  EXPECT_FALSE(LogContains("point", 100));
  EXPECT_EQ(TOutText::RefreshCount(), refreshes);
  StatusSink().EndOutputBatch();  // as PostJobResult does
  ASSERT_TRUE(LogContains("point 9\n"));
  EXPECT_EQ(TOutText::RefreshCount() - refreshes, 1);
}

TEST_F(LogTest, MutedStreamsDropTheirText) {
  OutTextMuteStdout(true);
  std::printf("hidden output\n");
  OutTextUnmuteStdout();
  OutTextMuteStderr(true);
  TOutText::SetStderrAlerts(true);
  std::fprintf(stderr, "hidden error\n");  // muted: no alert either
  TOutText::RestoreStderrAlerts();
  OutTextUnmuteStderr();
  std::printf("shown\n");
  ASSERT_TRUE(LogContains("shown\n"));
  EXPECT_EQ(Log(), "shown\n");
  Pump([] { return false; }, 30);
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
}

TEST_F(LogTest, AnErrorLineInAlertModeBecomesOneAlertAfterTheWrite) {
  TOutText::SetStderrAlerts(true);
  std::thread parser([] {
    std::fputs("Error: no such ", stderr);
    std::fputs("vector\nnot kept", stderr);
  });
  parser.join();
  std::fputs("Error: second\r", stderr);  // the GUI thread itself, inside the stream write
  TOutText::RestoreStderrAlerts();
  // Shown later, on the GUI thread, never inside the write.
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
  ASSERT_TRUE(Pump([] { return yaaf::XGTestDriver::AlertLog().size() == 2; }));
  const auto& log = yaaf::XGTestDriver::AlertLog();
  EXPECT_EQ(log[0].kind, "error");
  EXPECT_EQ(log[0].message, "Error: no such vector");
  EXPECT_EQ(log[0].explanation, "");
  EXPECT_EQ(log[1].message, "Error: second");
  // The error text still reaches the log.
  EXPECT_TRUE(LogContains("not kept"));
}

TEST_F(LogTest, RedirectionNestsAndRestores) {
  yaaf::XGForm other;
  std::string error;
  ASSERT_TRUE(other.BuildFromLayout(kMessageLogLayout, error)) << error;
  auto* view = other.FindItem<yaaf::XGEditText>(1);
  ASSERT_NE(view, nullptr);
  {
    TOutText listing(view, nullptr);  // only the output stream moves
    std::printf("to the view\n");
    std::fprintf(stderr, "to the log\n");
    ASSERT_TRUE(Pump([&] { return view->GetText() == "to the view\n"; }));
    ASSERT_TRUE(LogContains("to the log\n"));
  }
  std::printf("back in the log\n");
  ASSERT_TRUE(LogContains("back in the log\n"));
  EXPECT_EQ(view->GetText(), "to the view\n");
  EXPECT_EQ(Log(), "to the log\nback in the log\n");
  TOutText::ForgetView(view);
}

TEST_F(LogTest, ClearEmptiesTheLogAndItsWaitingText) {
  std::printf("old\n");
  ASSERT_TRUE(LogContains("old"));
  std::printf("waiting\n");
  EXPECT_EQ(fApp->Dispatch(yaaf::kMsgMenu, cmdClearMessageLog), 0);
  EXPECT_EQ(Log(), "");
  Pump([] { return false; }, 30);
  EXPECT_EQ(Log(), "");
}

TEST_F(LogTest, StatusFromTheAnalysisThreadReachesTheWindowThroughTheGuiThread) {
  ASSERT_NE(gStatus, nullptr);
  int64_t refreshes = gStatus->RefreshCount();
  std::thread engine([] {
    PostStatusText("Reading Circuit", nullptr);  // no job: straight to the status line
    SetStatusProgress(17);
    for (int i = 0; i < 20; ++i) SetStatusProgress(40 + i);
    PostStatusText("Initializing Circuit", nullptr);
  });
  engine.join();
  EXPECT_EQ(gStatus->GetStatusText(), "");
  ASSERT_TRUE(Pump([] { return gStatus->GetStatusText() == "Initializing Circuit"; }));
  EXPECT_EQ(gStatus->GetProgress(), 59);  // the latest value wins
  EXPECT_EQ(gStatus->RefreshCount() - refreshes, 1);
  // Set on the GUI thread: shown at once.
  gStatus->SetStatusText("Completed");
  EXPECT_EQ(gStatus->GetStatusText(), "Completed");
}

TEST_F(LogTest, StatusRunTitleAndElapsedTime) {
  gStatus->SetStatusText("old");
  gStatus->SetProgress(80);
  gStatus->BeginRun("Transient Analysis");
  EXPECT_EQ(gStatus->GetTitleText(), "Transient Analysis");
  EXPECT_EQ(gStatus->GetStatusText(), "");
  EXPECT_EQ(gStatus->GetElapsedText(), "0");
  EXPECT_EQ(gStatus->GetProgress(), 0);
  struct Case {
    int32_t ms;
    const char* text;
  };
  for (const Case& c : {Case{1234, "1.23 Sec"}, Case{0, "0 Sec"}, Case{999, "0.999 Sec"}, Case{123456, "123 Sec"},
                        Case{12345678, "1.23e+04 Sec"}}) {
    gStatus->SetElapsed(c.ms);
    EXPECT_EQ(gStatus->GetElapsedText(), c.text) << c.ms;
  }
  gStatus->SetProgressComplete();
  EXPECT_EQ(gStatus->GetProgress(), 100);
  int32_t load = SystemMemoryLoad();
  EXPECT_GT(load, 0);
  EXPECT_LE(load, 100);
}

TEST_F(LogTest, StatusWindowHidesInsteadOfClosing) {
  gStatus->Show();
  EXPECT_FALSE(gStatus->Close());
  EXPECT_FALSE(gStatus->IsVisible());
  EXPECT_EQ(fApp->Dispatch(yaaf::kMsgMenu, cmdSimulatorStatus), 0);
  EXPECT_TRUE(gStatus->IsVisible());
}

}  // namespace
