// Start-up, settings file, quit, the idle drain of engine messages, the
// window commands, the Escape state, splash and About.
#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <thread>

#include "app/shell/message_log.h"
#include "app/shell/status_window.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/messages.h"
#include "kernel/report/window_link.h"
#include "platform/yaaf/gui/draw.h"
#include "shell_fixture.h"

namespace {

TEST_F(ShellTest, StartsAgainstAnEmptySettingsFolderWithDefaults) {
  MakeApp();
  ASSERT_NE(gMainApp, nullptr);
  ASSERT_NE(gMessages, nullptr);
  ASSERT_NE(gStatus, nullptr);
  EXPECT_EQ(gMessages->GetTitle(), "Message Log");
  EXPECT_EQ(gStatus->GetTitle(), "Simulator Status");
  EXPECT_EQ(fApp->GetTitle(), "Ohmrix Circuit Simulation");
  EXPECT_EQ(gLastAnalysisType, 701);
  EXPECT_EQ(gIPport, 32005);
  EXPECT_EQ(gOhmrixIPport, 32001);
  EXPECT_EQ(gYieldInterval.load(), 66);
  // Ctrl+N sits on New Analysis > Operating Point.
  EXPECT_EQ(fApp->GetMenuBar()->GetCommandKey(701), 'N');
  EXPECT_EQ(fApp->GetMenuBar()->GetItemText(204), "Clear Message Log");

  // The built-in user functions are written at once, the rest at quit.
  auto values = ReadSettings();
  const char* names[] = {"thd(x)", "vdb(x)", "vdb(x,y)", "vi(x)", "vi(x,y)", "vm(x)",
                         "vm(x,y)", "vp(x)", "vp(x,y)", "vr(x)", "vr(x,y)"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(values["UserFuncName" + std::to_string(i)], names[i]) << i;
  EXPECT_EQ(values["UserFuncDef1"], "db(v(x))");
  EXPECT_EQ(values["UserFuncDesc0"], "Total Harmonic Distortion");
  EXPECT_EQ(values.count("UserFuncName11"), 0u);
  EXPECT_EQ(values.count("LastAnalysisType"), 0u);

  struct stat st {};
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  DeleteApp();
  values = ReadSettings();
  EXPECT_EQ(values["LastAnalysisType"], "701");
  EXPECT_EQ(values["IPport"], "32005");
  EXPECT_EQ(values["OhmrixIPport"], "32001");
  EXPECT_EQ(values["Nice"], "1");
  EXPECT_EQ(values["LineCom"], "*#$@;");
  EXPECT_EQ(values["Distal"], "90%");
  EXPECT_EQ(values["Trace8Ls"], "2");
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ShellTest, RunShowsTheSplashOpensAndQuitsThroughTheEventLoop) {
  for (bool withFile : {false, true}) {
    MakeApp();
    SetSplashDuration(60);
    int starts = 0;
    // 'oapp' (no file) and 'odoc' (a file) both start the link; quitting
    // from there ends the event loop that Run entered.
    gLinkHooks.start = [&starts]() -> yaaf::XGThread* {
      ++starts;
      yaaf::PostToGui([] { gMainApp->Dispatch(yaaf::kMsgQuitApp); });
      return nullptr;
    };
    std::vector<std::string> files;
    if (withFile) files.push_back(fConfigDir + "/missing.cir");
    uint32_t start = yaaf::TickCount();
    EXPECT_EQ(fApp->Run(files), 0);
    EXPECT_GE(yaaf::TickCount() - start, 60u);
    EXPECT_FALSE(IsSplashShown());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(gMessages, nullptr);
    gLinkHooks = {};
    int saves = PreferenceSaveCount();
    DeleteApp();
    EXPECT_EQ(PreferenceSaveCount(), saves + 1);
  }
}

TEST_F(ShellTest, StoredSettingsAreReadBackWithTheIntegerRules) {
  WriteSettings(
      "LastAnalysisType=70-2\n"     // digits 702, negated: -702
      "Nice=3\n"                     // 3 * 4 / 60 * 1000 = 200 ms
      "IPport=abc\n"                 // not empty: 0
      "OhmrixIPport=99999999999\n"   // saturates, then to the 16-bit port range
      "DsplyPrec=\n"                 // empty: the default
      "UserFuncName0=sq(x)\nUserFuncDef0=x*x\n"
      "FileAlias0=/lib/a\nFileAlias1=/lib/b\nFileAlias3=/lib/d\n");
  MakeApp();
  EXPECT_EQ(gLastAnalysisType, -702);
  EXPECT_EQ(gYieldInterval.load(), 200);
  EXPECT_EQ(gIPport, 0);
  EXPECT_EQ(gOhmrixIPport, 65535);
  EXPECT_EQ(gIntPrefs[IP_DSPLY_PREC].value, 4);
  ASSERT_EQ(gUserFunctionDefs.size(), 1u);  // stored functions replace the built-in ones
  EXPECT_EQ(gUserFunctionDefs[0].name, "sq(x)");
  ASSERT_EQ(search_path_count(), 2u);       // the list ends at the first gap
  EXPECT_EQ(search_path(1), "/lib/b");
}

TEST_F(ShellTest, QuitClosesTheWindowsAndTheSettingsAreSavedOnce) {
  MakeApp();
  int saves = PreferenceSaveCount();
  gLastAnalysisType = 704;
  EXPECT_EQ(fApp->Dispatch(yaaf::kMsgQuitApp), 0);  // handled by the framework's quit
  EXPECT_EQ(gMessages, nullptr);
  EXPECT_EQ(gStatus, nullptr);
  EXPECT_EQ(PreferenceSaveCount(), saves);
  // Output after quit has no target and is dropped.
  std::printf("after quit\n");
  DeleteApp();
  EXPECT_EQ(PreferenceSaveCount(), saves + 1);
  EXPECT_EQ(ReadSettings()["LastAnalysisType"], "704");
}

TEST_F(ShellTest, WindowPlacementsAreKeptAcrossHidingAndRestarts) {
  MakeApp();
  gMessages->SetContentRect({20, 30, 620, 330});
  yaaf::XGRect shown = gMessages->GetContentRect();
  EXPECT_FALSE(gMessages->Close());  // the log hides instead
  EXPECT_FALSE(gMessages->IsVisible());
  EXPECT_EQ(gMessagesPlacement.top, shown.top);
  EXPECT_EQ(gMessagesPlacement.bottom, shown.bottom);
  EXPECT_TRUE(fApp->IsCommandEnabled(cmdMessageLog));
  EXPECT_EQ(fApp->Dispatch(yaaf::kMsgMenu, cmdMessageLog), 0);
  EXPECT_TRUE(gMessages->IsVisible());
  yaaf::XGRect last = gMessages->GetContentRect();
  EXPECT_EQ(last.left, shown.left);  // shown again where it was
  EXPECT_EQ(last.top, shown.top);
  DeleteApp();
  auto values = ReadSettings();
  EXPECT_EQ(values["MsgPosVert"], std::to_string(last.top));
  EXPECT_EQ(values["MsgSizeVert"], std::to_string(last.bottom));
  // The next start puts the log where it was.
  MakeApp();
  yaaf::XGRect restored = gMessages->GetContentRect();
  yaaf::XGRect expected = ClampRectToScreen(last, gMessages);
  EXPECT_EQ(restored.left, expected.left);
  EXPECT_EQ(restored.top, expected.top);
  // Ending without a quit (the main window closed) still saves where the
  // windows are.
  gStatus->SetContentRect({300, 40, 700, 240});
  yaaf::XGRect status = gStatus->GetContentRect();
  DeleteApp();
  values = ReadSettings();
  EXPECT_EQ(values["StatusPosHoriz"], std::to_string(status.left));
  EXPECT_EQ(values["StatusSizeVert"], std::to_string(status.bottom));
}

TEST_F(ShellTest, StoredPlacesThatAreEmptyTinyOrOffTheScreenAreRepaired) {
  MakeApp();
  const yaaf::XGRect logAtLayout = gMessages->GetContentRect(), statusAtLayout = gStatus->GetContentRect();
  EXPECT_EQ(logAtLayout.Width(), 560);  // the layouts' sizes
  EXPECT_EQ(statusAtLayout.Height(), 150);
  const auto area = fApp->GetUsableScreen();
  DeleteApp();
  auto edges = [](const char* prefix, const char* suffix, yaaf::XGRect r) {
    return std::string(prefix) + "PosHoriz=" + std::to_string(r.left) + "\n" + prefix + "PosVert=" +
           std::to_string(r.top) + "\n" + prefix + "SizeHoriz=" + std::to_string(r.right) + "\n" + prefix +
           "SizeVert=" + std::to_string(r.bottom) + "\n" + suffix;
  };
  // A log stored with no width and a status window stored collapsed come
  // back at their layouts' places.
  WriteSettings(edges("Msg", "", {8, 420, 8, 640}) + edges("Status", "", {580, 8, 740, 88}));
  MakeApp();
  // (kept one pixel inside the screen, as every restored place is)
  EXPECT_EQ(gMessages->GetContentRect(), ClampRectToScreen(logAtLayout, gMessages));
  EXPECT_EQ(gStatus->GetContentRect(), ClampRectToScreen(statusAtLayout, gStatus));
  DeleteApp();
  // Far off the screen: the stored size, moved onto the screen.
  WriteSettings(edges("Msg", "", {3000, 2500, 3600, 2760}));
  MakeApp();
  yaaf::XGRect r = gMessages->GetContentRect();
  EXPECT_EQ(r.Width(), 600);
  EXPECT_EQ(r.Height(), 260);
  EXPECT_LT(r.right, area.width);
  EXPECT_LT(r.bottom, area.height);
  DeleteApp();
  // The circuit editor, still open when the program ends, stores its place.
  const std::string circuit = fConfigDir + "/rc.cir";
  std::ofstream(circuit) << "rc\nr1 1 0 1k\n.end\n";
  std::string path = circuit;
  MakeApp();
  fApp->Dispatch(yaaf::kMsgOpenDoc, 0, 0, &path);
  ASSERT_NE(CircuitEditorForm(), nullptr);
  CircuitEditorForm()->SetContentRect({50, 60, 650, 520});
  DeleteApp();
  EXPECT_EQ(ReadSettings()["EditCktSizeHoriz"], "650");
  // A sound place is taken as it was stored.
  WriteSettings(edges("Msg", "", {30, 60, 630, 300}) + edges("Status", "", {400, 40, 720, 200}));
  MakeApp();
  EXPECT_EQ(gMessages->GetContentRect(), (yaaf::XGRect{30, 60, 630, 300}));
  EXPECT_EQ(gStatus->GetContentRect(), (yaaf::XGRect{400, 40, 720, 200}));
}

TEST_F(ShellTest, CommandEnablingOfTheWindowCommands) {
  MakeApp();
  EXPECT_TRUE(fApp->IsCommandEnabled(cmdClearMessageLog));
  EXPECT_TRUE(fApp->IsCommandEnabled(cmdSimulatorStatus));
  EXPECT_TRUE(fApp->IsCommandEnabled(cmdCleanUpWindows));
  EXPECT_FALSE(fApp->IsCommandEnabled(cmdCircuitEditor));  // no circuit editor open
  EXPECT_TRUE(fApp->IsCommandEnabled(cmdAbout));
}

TEST_F(ShellTest, ClampRectToScreenKeepsTheSizeAndAOnePixelMargin) {
  MakeApp();
  fApp->ShowMainWindow();
  Pump([] { return false; }, 50);
  auto area = fApp->GetUsableScreen();
  ASSERT_GT(area.width, 120);
  ASSERT_GT(area.height, 120);
  struct Case {
    yaaf::XGRect in;
    yaaf::XGRect out;
  };
  const int W = area.width, H = area.height;
  const Case cases[] = {
      {{10, 10, 60, 40}, {10, 10, 60, 40}},                          // inside: unchanged
      {{W - 20, 5, W + 30, 35}, {W - 51, 5, W - 1, 35}},             // past the right edge
      {{5, H - 10, 55, H + 20}, {5, H - 31, 55, H - 1}},             // past the bottom
      {{-40, -7, 10, 23}, {1, 1, 51, 31}},                           // past the left and top
      {{-10, 0, W + 100, 10}, {1, 1, W + 111, 11}},                  // wider than the area: left wins
  };
  for (const Case& c : cases) {
    yaaf::XGRect r = ClampRectToScreen(c.in);
    EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top;
  }
}

// An analysis window as the bridge sees it.
struct FakeWindow : AnalysisWindowLink {};

TAnalysisMessage* StatusMessage(AnalysisWindowLink* w, const char* text) {
  auto* m = new TAnalysisMessage;
  m->fType = kMsgStatusText;
  m->fAnalysis = w;
  m->fText = text;
  return m;
}

TEST_F(ShellTest, IdlePassDrainsTheMessageQueueUntilAMessageWithoutWindow) {
  MakeApp();
  FakeWindow window;
  AnalysisMessageQueue().Push(StatusMessage(&window, "one"));
  AnalysisMessageQueue().Push(StatusMessage(nullptr, "dropped"));
  AnalysisMessageQueue().Push(StatusMessage(&window, "two"));
  fApp->Dispatch(yaaf::kMsgIdle);
  EXPECT_EQ(gStatus->GetStatusText(), "one");
  EXPECT_FALSE(AnalysisMessageQueue().Empty());
  fApp->Dispatch(yaaf::kMsgIdle);
  EXPECT_EQ(gStatus->GetStatusText(), "two");
  EXPECT_TRUE(AnalysisMessageQueue().Empty());
  // Messages still queued when the application goes are deleted with it
  // (the leak checker sees any that are not).
  AnalysisMessageQueue().Push(StatusMessage(&window, "left"));
  DeleteApp();
  EXPECT_TRUE(AnalysisMessageQueue().Empty());
}

// With the idle timer all but stopped, engine notices are still handled:
// each push wakes an idle pass, and a pass that ends its drain early at a
// notice for no window wakes the next one for what is left.
TEST_F(ShellTest, QueuedNoticesWakeTheIdlePassWithoutTheTimer) {
  MakeApp();
  fApp->SetIdleInterval(3600 * 1000);
  EXPECT_EQ(fApp->GetIdleInterval(), 3600 * 1000);
  FakeWindow window;
  std::thread engine([&] { AnalysisMessageQueue().Push(StatusMessage(&window, "woken")); });
  engine.join();
  EXPECT_TRUE(Pump([] { return gStatus->GetStatusText() == "woken"; }));
  AnalysisMessageQueue().Push(StatusMessage(nullptr, "dropped"));
  AnalysisMessageQueue().Push(StatusMessage(&window, "after"));
  EXPECT_TRUE(Pump([] { return gStatus->GetStatusText() == "after"; }));
  EXPECT_TRUE(AnalysisMessageQueue().Empty());
}

TEST_F(ShellTest, HeldEscapeStopsTheEngineAtItsNextPoll) {
  MakeApp();
  gEngineInterrupt.store(kInterruptRun);
  auto* widget = static_cast<QWidget*>(gMessages->Widget());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  fApp->Dispatch(yaaf::kMsgIdle);
  EXPECT_TRUE(EscapeKeyDown());
  EXPECT_EQ(PollEngineInterrupt(nullptr), kInterruptStop);
  EXPECT_EQ(gEngineInterrupt.load(), kInterruptStop);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  fApp->Dispatch(yaaf::kMsgIdle);
  EXPECT_FALSE(EscapeKeyDown());
  gEngineInterrupt.store(kInterruptRun);
  EXPECT_EQ(PollEngineInterrupt(nullptr), kInterruptRun);
}

TEST_F(ShellTest, SplashStaysForItsTimeThenGoes) {
  MakeApp();
  SetSplashDuration(120);
  uint32_t start = yaaf::TickCount();
  fApp->ShowSplash();
  EXPECT_TRUE(IsSplashShown());
  fApp->HideSplash();
  EXPECT_GE(yaaf::TickCount() - start, 120u);
  EXPECT_FALSE(IsSplashShown());
  fApp->HideSplash();  // nothing shown: returns at once
}

TEST_F(ShellTest, AboutShowsTheVersionAndEndsOnAPress) {
  MakeApp();
  // The picture reports a press; the About window ends on it.
  yaaf::XGTestDriver::QueueDialog({{kMsgSplashDismiss, 1, 0, {}}});
  EXPECT_EQ(fApp->Dispatch(yaaf::kMsgMenu, cmdAbout), 0);
  std::vector<yaaf::XGDialogEvent> left;
  EXPECT_FALSE(yaaf::XGTestDriver::NextDialog(left));  // the script was used

  yaaf::XGDialog about;
  std::string error;
  ASSERT_TRUE(about.BuildFromLayout(kAboutLayout, error)) << error;
  auto* picture = about.FindItem<TSplashView>(1);
  ASSERT_NE(picture, nullptr);
  yaaf::XGRect b = picture->GetBounds();
  yaaf::XGRecordingDevice device(b);
  {
    yaaf::XGDraw draw(device);
    picture->Draw(draw);
  }
  const yaaf::XGDrawOp* label = nullptr;
  const yaaf::XGDrawOp* version = nullptr;
  for (const auto& op : device.Ops()) {
    if (op.kind != yaaf::XGDrawOp::kText) continue;
    if (op.text == "Windows Version: ") label = &op;
    if (op.text == "3.1.5") version = &op;
  }
  ASSERT_NE(label, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(label->points[0].h, b.left + 5);
  EXPECT_EQ(label->points[0].v, b.bottom - 24);
  EXPECT_EQ(version->points[0].h, b.left + 5 + yaaf::XGFont(label->font).StringWidth("Windows Version: "));
  EXPECT_EQ(version->points[0].v, b.bottom - 24);
  // Movement does nothing; a button press dismisses.
  picture->MouseMove({3, 3}, 0);
}

}  // namespace
