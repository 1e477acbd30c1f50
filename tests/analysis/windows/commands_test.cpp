// The analysis window's menu commands by window state: which of Print
// Setup, Show Graphs, Name Analysis, Options and Load Circuit are enabled
// for an untitled, a saved and a running window, and which of them mark the
// window changed; Print keeps the status window out of the way.
#include <unistd.h>

#include <filesystem>

#include "analysis_fixture.h"
#include "platform/yaaf/gui/printer.h"

namespace awtest {
namespace {

using namespace yaaf;

enum : int32_t { kPrintSetup = 104, kPrint = 105, kShowGraphs = 305, kName = 401, kOptions = 405, kLoad = 410 };

// A host whose analysis has one graph, printed on a PDF printer; drawing
// the page notes whether the status window was visible then.
class GraphHost : public RecordingHost {
 public:
  XGPrinter* GetPrinter(TAnalysis*) override { return &printer; }
  int32_t GraphCount(TAnalysis*) override { return 1; }
  void ShowGraphs(TAnalysis*) override { ++shown; }
  void DrawGraphForPrint(TAnalysis*, int32_t, XGDrawDevice&, const XGRect&) override {
    ++drawn;
    statusVisibleWhileDrawn = status && status->IsVisible();
  }
  XGForm* StatusWindow() override { return status; }
  XGPrinter printer;
  XGForm* status = nullptr;
  int shown = 0, drawn = 0;
  bool statusVisibleWhileDrawn = false;
};

class Commands : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    SetAnalysisHost(&graphs);
    dir = std::filesystem::temp_directory_path() / ("ohmrix_cmd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    graphs.printer.SetOutputFile((dir / "print.pdf").string());
  }
  void TearDown() override {
    Windows::TearDown();
    std::filesystem::remove_all(dir);
  }
  static bool Enabled(TAnalysis* w, int32_t command) {
    bool on = false;
    XGMessage m{kMsgStatus, command, 0, nullptr, &on};
    EXPECT_EQ(w->Dispatch(m), 0) << command;
    return on;
  }
  GraphHost graphs;
  std::filesystem::path dir;
};

TEST_F(Commands, EnablementAndChangedMarkByWindowState) {
  enum State { kUntitled, kSaved, kRunning };
  struct Case {
    State state;
    int32_t command;
    bool enabled;
    bool marks;  // running the command marks the window changed
  };
  const Case cases[] = {
      {kUntitled, kPrintSetup, true, true},  {kSaved, kPrintSetup, true, true},    {kRunning, kPrintSetup, true, true},
      {kUntitled, kShowGraphs, true, false}, {kSaved, kShowGraphs, true, false},   {kRunning, kShowGraphs, true, false},
      {kUntitled, kName, true, true},        {kSaved, kName, false, false},        {kRunning, kName, true, true},
      {kUntitled, kOptions, true, false},    {kSaved, kOptions, true, false},      {kRunning, kOptions, false, false},
      {kUntitled, kLoad, true, false},       {kSaved, kLoad, true, false},         {kRunning, kLoad, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " command " << c.command);
    TTranAnalysis* w = NewTran();
    ASSERT_NE(w, nullptr);
    SetText(w, kItemNetlist, "v1 in 0 1\nr1 in 0 1k\n");
    if (c.state == kSaved) {
      XGTestDriver::QueueChooserPaths({(dir / ("w" + std::to_string(++n) + ".spi")).string()});
      ASSERT_TRUE(w->Doc()->SaveAs());
    }
    // A running window: the state its run has while the engine works.
    if (c.state == kRunning) w->ForceState(kStateRunning);
    w->ClearModified();
    EXPECT_EQ(Enabled(w, c.command), c.enabled);
    if (c.enabled) {
      // Each dialog answered with OK (the page set-up with Cancel).
      if (c.command == kPrintSetup) XGTestDriver::QueuePrintAnswer({false, 1, 1});
      if (c.command == kName) XGTestDriver::QueueDialog({Ev(kMsgClick, 100)});
      if (c.command == kOptions) XGTestDriver::QueueDialog({Ev(kMsgClick, 100)});
      (void)w->Dispatch(kMsgMenu, c.command);
      EXPECT_EQ(w->IsModified(), c.marks);
    }
    w->ForceState(kStateNotRun);
    CloseWindowsUnasked();
  }
  EXPECT_EQ(graphs.shown, 3);
}

TEST_F(Commands, RenamingTakesTheTypedName) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  XGTestDriver::QueueDialog({Ev(kMsgKeyChange, 1, 0, "Ringing"), Ev(kMsgClick, 100)});
  (void)w->Dispatch(kMsgMenu, kName);
  EXPECT_EQ(w->GetTitle(), "Ringing");
  EXPECT_TRUE(w->IsModified());
}

TEST_F(Commands, OptionsShowTheCircuitBroughtUpToDate) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  // Never parsed: with "Use Circuit's Options" the dialog shows the card's
  // value only when the command parses the circuit first.
  SetText(w, kItemNetlist, "v1 in 0 1\nr1 in 0 1k\n.options reltol=0.005\n");
  ASSERT_EQ(w->fRunOpts.fPreset, kRunOptsCircuit);
  XGTestDriver::QueueDialog({Ev(kMsgClick, 100)});
  (void)w->Dispatch(kMsgMenu, kOptions);
  EXPECT_DOUBLE_EQ(w->fRunOpts.fReltol, 0.005);
  EXPECT_FALSE(w->IsModified());
}

TEST_F(Commands, PrintHidesAShownStatusWindowWhileItPrints) {
  TTranAnalysis* w = NewTran();
  TTranAnalysis* status = NewTran();  // any window stands for the status window
  ASSERT_TRUE(w && status);
  graphs.status = status;
  const struct {
    bool shown;  // before the print
    bool ok;     // the print dialog's answer
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown << c.ok);
    if (c.shown) status->Show();
    else status->Hide();
    graphs.drawn = 0;
    graphs.statusVisibleWhileDrawn = true;
    XGTestDriver::QueuePrintAnswer({c.ok, 1, 1});
    EXPECT_TRUE(Enabled(w, kPrint));
    EXPECT_EQ(w->Dispatch(kMsgMenu, kPrint), 0);
    EXPECT_EQ(graphs.drawn, c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_FALSE(graphs.statusVisibleWhileDrawn);
    }
    EXPECT_EQ(status->IsVisible(), c.shown);
  }
  graphs.status = nullptr;
}

}  // namespace
}  // namespace awtest
