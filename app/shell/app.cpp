// The application object: start-up, the idle pass that carries engine
// messages to the windows, the window commands and quit.
#include "app/shell/app.h"

#include <cassert>
#include <cstdio>

#include "app/shell/message_log.h"
#include "app/shell/prefs_store.h"
#include "app/shell/splash.h"
#include "app/shell/status_window.h"
#include "editor/window_helpers.h"
#include "frontend/startup.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/status_sink.h"
#include "platform/yaaf/gui/alert.h"

// Sets up the desktop application, carries engine and link messages to the windows on each idle
// pass, and takes everything down in order at quit. The constructor loads the settings and builds
// the log and status windows before it starts the simulator. After that, work arrives through the
// dispatch table: DoIdle drains the analysis queue, and the command handlers pass on what they do
// not know to the analysis commands. The log and status window pointers may be null at any time,
// because a window can fail to build or be deleted at quit, so code that uses them tests first.
TOhmrixApp* gMainApp = nullptr;
const int32_t gBusyCursorFrames[5] = {256, 257, 258, 259, 0};
// The hooks start as empty functions, and calling an empty std::function throws, so each call in
// these handlers tests its hook first.
LinkHooks gLinkHooks;

namespace {

constexpr const char* kAppTitle = "Ohmrix Circuit Simulation";

using yaaf::XGMenuRow;

XGMenuRow Menu(const char* text) { return {yaaf::kMenuBegin, 0, text, 0}; }
XGMenuRow Item(int32_t command, const char* text, char key = 0) { return {yaaf::kMenuItem, command, text, key}; }
XGMenuRow End() { return {yaaf::kMenuEnd, 0, "", 0}; }
XGMenuRow Separator() { return {yaaf::kMenuSeparator, 0, "", 0}; }

}  // namespace

// The rows are a flat list in which Menu and End must pair up: "New Analysis" opens inside "File",
// and the first End closes only that submenu. The shortcut shown after the tab and the letter
// passed as the key are separate values, so changing a shortcut means changing both.
std::vector<yaaf::XGMenuRow> MainMenuRows() {
  return {
      Menu("&File"),
      Item(cmdNewCircuit, "&New Circuit"),
      Menu("New &Analysis"),
      Item(cmdNewOperatingPoint, "&Operating Point"),
      Item(cmdNewTransient, "&Transient"),
      Item(cmdNewDC, "&DC"),
      Item(cmdNewAC, "&AC"),
      Item(cmdNewNoise, "&Noise"),
      Item(cmdNewSensitivity, "&Sensitivity"),
      Item(cmdNewPoleZero, "&Pole Zero"),
      End(),
      Item(cmdOpen, "&Open...\tCtrl+O", 'O'),
      Item(cmdClose, "&Close\tCtrl+W", 'W'),
      Separator(),
      Item(cmdSave, "&Save\tCtrl+S", 'S'),
      Item(cmdSaveAs, "Sa&ve As..."),
      Item(cmdRevert, "&Revert to Saved"),
      Separator(),
      Item(cmdPrintSetup, "Prin&t Setup..."),
      Item(cmdPrint, "&Print...\tCtrl+P", 'P'),
      Separator(),
      Menu("&Export"),
      Item(cmdExportData, "&Data..."),
      Item(cmdExportBias, "&Bias Solution..."),
      Item(cmdExportHierNetlist, "&Hierarchical Netlist..."),
      Item(cmdExportFlatNetlist, "&Flat Netlist..."),
      End(),
      Item(cmdImportData, "&Import Data"),
      Item(cmdGenerateIBIS, "Generate IBIS"),
      Separator(),
      Item(cmdQuit, "E&xit"),
      End(),

      Menu("&Edit"),
      Item(cmdUndo, "&Undo\tCtrl+Z", 'Z'),
      Separator(),
      Item(cmdCut, "Cu&t\tCtrl+X", 'X'),
      Item(cmdCopy, "&Copy\tCtrl+C", 'C'),
      Item(cmdPaste, "&Paste\tCtrl+V", 'V'),
      Item(cmdDuplicate, "&Duplicate\tCtrl+D", 'D'),
      Item(cmdClear, "C&lear"),
      Item(cmdShowClipboard, "Show Clipboard"),
      Item(cmdSelectAll, "Select &All\tCtrl+A", 'A'),
      Separator(),
      Item(cmdFind, "&Find\tCtrl+F", 'F'),
      Item(cmdFindSelection, "Find &Selection"),
      Item(cmdFindNext, "Find &Next\tCtrl+G", 'G'),
      Item(cmdReplace, "&Replace"),
      Item(cmdReplaceFindAgain, "R&eplace and Find Again\tCtrl+T", 'T'),
      Item(cmdGoToLine, "&Go To Line...\tCtrl+J", 'J'),
      Separator(),
      Item(cmdClearMessageLog, "Clear Message Log"),
      Item(cmdPreferences, "P&references..."),
      End(),

      Menu("&Windows"),
      Item(cmdDeviceInfo, "Device Info"),
      Item(cmdMessageLog, "Message Log"),
      Item(cmdCircuitEditor, "Circuit Editor"),
      Item(cmdSimulatorStatus, "Simulator Status"),
      Item(cmdCleanUpWindows, "Clean up Windows"),
      Item(cmdShowGraphs, "Show Graphs\tCtrl+G"),
      Separator(),
      {yaaf::kMenuWindows, 12, "Empty", 0},
      End(),

      Menu("&Analysis"),
      Item(cmdNameAnalysis, "Name Analysis..."),
      Item(cmdLoadCircuit, "Load Circuit\tCtrl+L", 'L'),
      Item(cmdRun, "Run\tCtrl+R", 'R'),
      Item(cmdRunAll, "Run All"),
      Item(cmdResume, "Resume"),
      Separator(),
      Item(cmdRunOptions, "Options..."),
      Item(cmdSaveNodes, "Save Nodes..."),
      Item(cmdSaveDeviceData, "Save Device Data..."),
      Item(cmdNodeSetIC, "Node Set && IC..."),  // "&&" shows one &
      Item(cmdParameterSweep, "Parameter Sweep..."),
      Item(cmdViewData, "View Data..."),
      Item(cmdStatistics, "Analysis Statistics\tCtrl+I...", 'I'),
      Item(cmdOpenSketchon, "Open Sketchon"),
      End(),

      Menu("&Graph"),
      Item(cmdNewGraph, "New..."),
      Item(cmdModifyGraph, "Modify..."),
      Item(cmdTraceStyle, "Trace Style..."),
      Item(cmdXAxisSetup, "X-Axis Setup..."),
      Item(cmdYAxisSetup, "Y-Axis Setup..."),
      Item(cmdDeleteGraph, "Delete"),
      End(),

      Menu("&Help"),
      Item(cmdAbout, "&About Ohmrix..."),
      End(),
  };
}

TOhmrixApp* CreateApplication(int argc, char** argv) {
  auto* app = new TOhmrixApp(argc, argv);
  gMainApp = app;
  return app;
}

TOhmrixApp::TOhmrixApp(int argc, char** argv)
    : yaaf::XGAppMultiWindow(kAppTitle, argc, argv), fMessageQueue(AnalysisMessageQueue()) {
  // Set here as well as in CreateApplication, because functions called from this constructor may
  // look for the application before new has returned.
  gMainApp = this;
  // A notice from the engine is handled at once, not at the next idle tick.
  fMessageQueue.SetPushHook(&yaaf::XGAppCore::Wake);
  SetMenuBar(std::make_unique<yaaf::XGMenuBar>(MainMenuRows()));
  RegisterSplashView();
  RegisterProgramViewKinds();
  // These defaults come before LoadPreferences, so they cannot overwrite anything it loads.
  fCircuitEditor = nullptr;
  gEditorCircuit = nullptr;
  fReparseCircuit = true;
  fRemoteRunMode = 2;
  fPrefsPanel = 0;
  fPrefsChanges = 0;
  LoadPreferences();
  // The main window opens where and as large as it was left.
  if (gMainPlacement.IsSet())
    SetMainPlace({gMainPlacement.left, gMainPlacement.top, gMainPlacement.right - gMainPlacement.left,
                  gMainPlacement.bottom - gMainPlacement.top, gMainMaximized});
  // The main window is shown first: the log and status windows keep their
  // saved places only when the usable screen has its real size.
  ShowMainWindow();
  // The result is not needed: without a log, start-up goes on, gMessages stays null and the log
  // commands are disabled.
  CreateMessageLog();
  gStatus = new TStatus;
  std::string error;
  if (!gStatus->Build(error)) {
    // The code packs catalogue 128 and entry 4 into one number: 128 * 65536 + 4 = 8388612. The
    // failure does not end start-up; gStatus goes back to null, which the window commands accept.
    yaaf::XGErrorAlert((128 << 16) | 4, {std::to_string(kStatusLayout), error});
    delete gStatus;
    gStatus = nullptr;
  }
  fStatusSink = std::make_unique<TGuiStatusSink>();
  // Installed before start_simulator, so that status reported while the core starts already has a
  // receiver.
  SetStatusSink(fStatusSink.get());
  start_simulator();
  // No row of MainMenuRows claims the letter N; it is given here to the item of the last used
  // analysis kind, which needs the menu bar to exist.
  if (yaaf::XGMenuBar* bar = GetMenuBar()) bar->SetCommandKey(gLastAnalysisType, 'N');
  // The end pointer is start + 4, so the list gets 256, 257, 258 and 259 and leaves out the
  // terminating zero.
  yaaf::XGSetCursorList(std::vector<int32_t>(gBusyCursorFrames, gBusyCursorFrames + 4));
  fLinkThread = nullptr;
  fAlertMirrored = false;
}

// Also runs without a DoQuit before it, as in a second start that only hands over its files, so it
// must cope with windows that are still there and with ones already deleted. The status sink is
// detached first, because fStatusSink is destroyed with the other members once this body ends.
TOhmrixApp::~TOhmrixApp() {
  // The windows go first: deleting them stores their placements, which the
  // settings then save (they are already gone after a quit).
  SetStatusSink(nullptr);
  // The circuit editor stays open through a quit: its place is taken now.
  if (yaaf::XGForm* editor = CircuitEditorForm(); editor && editor->Widget()) {
    const yaaf::XGRect r = editor->GetContentRect();
    gEditorPlacement = {r.left, r.top, r.right, r.bottom};
  }
  delete gStatus;
  gStatus = nullptr;
  delete gMessages;
  gMessages = nullptr;
  const Place main = GetMainPlace();
  // Placements are stored as edges, not sizes: left 100 with width 800 gives right 900, and the
  // constructor subtracts again to get 800.
  gMainPlacement = {main.left, main.top, main.left + main.width, main.top + main.height};
  gMainMaximized = main.maximized;
  if (fSavePreferences) SavePreferences();
  fLinkSemaphore.Close();
  // fMessageQueue is only a reference, so the queue does not go away with this object. The hook is
  // removed first, so that a later push no longer calls Wake, and then the messages left over are
  // dropped.
  fMessageQueue.SetPushHook(nullptr);
  fMessageQueue.Clear();
  if (gMainApp == this) gMainApp = nullptr;
}

const yaaf::XGDispatchTable* TOhmrixApp::GetDispatchTable() const {
  using yaaf::Row;
  // The rows and the table are static because the caller keeps a pointer to them after the return.
  // The table's last member links the base class's table, for messages not listed here.
  static const yaaf::XGDispatchRow rows[] = {
      Row(yaaf::kMsgIdle, &TOhmrixApp::DoIdle),
      Row(yaaf::kMsgStatus, &TOhmrixApp::DoCommandStatus),
      Row(yaaf::kMsgMenu, &TOhmrixApp::DoCommand),
      Row(yaaf::kMsgOpenApp, &TOhmrixApp::DoOpenApplication),
      Row(yaaf::kMsgOpenDoc, &TOhmrixApp::DoOpenDocument),
      Row(kMsgLoadCircuit, &TOhmrixApp::DoLoadCircuit),
      Row(kMsgNewAnalysis, &TOhmrixApp::DoNewAnalysisMessage),
      Row(kMsgCircuitEdited, &TOhmrixApp::DoCircuitEdited),
      Row(yaaf::kMsgQuitApp, &TOhmrixApp::DoQuit),
      Row(kMsgPreferences, &TOhmrixApp::DoPreferences),
  };
  static const yaaf::XGDispatchTable table = {rows, std::size(rows), yaaf::XGAppMultiWindow::GetDispatchTable()};
  return &table;
}

bool TOhmrixApp::CreateMessageLog() {
  // With assertions on, a second call stops here; with NDEBUG defined, the next line keeps the
  // existing log and reports success.
  assert(gMessages == nullptr && "gMessages == NULL");
  if (gMessages) return true;
  auto* log = new TMessages;
  std::string error;
  if (!log->Build(error)) {
    delete log;
    yaaf::XGErrorAlert((128 << 16) | 4, {std::to_string(kMessageLogLayout), error});
    return false;
  }
  // Assigned only after Build has succeeded, so other code sees either null or a finished log.
  gMessages = log;
  return true;
}

// ---- idle ----

int32_t TOhmrixApp::DoIdle(yaaf::XGMessage&) {
  // The engine polls the Escape state through the bridge.
  SetEscapeKeyDown(yaaf::XGAppCore::IsEscapePressed());
  // Each dispatched message is deleted by its receiver, so it must not be used after the call.
  // With two window messages, a notice and a third window message queued, this pass dispatches
  // two, deletes the notice and stops; the third waits for the next pass.
  while (TAnalysisMessage* m = fMessageQueue.Pop()) {
    if (!m->fAnalysis) {
      // A notice for no window ends this pass's drain; the next pass
      // follows at once for what is left.
      delete m;
      if (!fMessageQueue.Empty()) yaaf::XGAppCore::Wake();
      break;
    }
    DispatchAnalysisMessage(m);
  }
  // Runs even when the loop above stopped early, so a steady flow of notices cannot hold up the
  // link. It handles at most one inbound message per pass, after the engine's messages of this
  // pass.
  if (gLinkHooks.handleNextMessage) gLinkHooks.handleNextMessage();
  return -1;
}

// ---- commands ----

int32_t TOhmrixApp::DoCommandStatus(yaaf::XGMessage& msg) {
  bool on;
  switch (msg.command) {
    case cmdCleanUpWindows: on = true; break;
    case cmdClearMessageLog:
    case cmdMessageLog: on = gMessages != nullptr; break;
    case cmdCircuitEditor: on = fCircuitEditor != nullptr; break;
    case cmdSimulatorStatus: on = gStatus != nullptr; break;
    // The enabled pointer is passed on unchanged, so the analysis side fills it in and its result,
    // -1 for an unknown command included, goes straight back.
    default: return DoAnalysisCommandStatus(msg.command, msg.enabled);
  }
  if (msg.enabled) *msg.enabled = on;
  return 0;
}

void TOhmrixApp::ShowWindowToFront(yaaf::XGForm* form) {
  if (!form) return;
  form->Show();
  form->BringToFront();
}

void TOhmrixApp::CleanUpWindows() {
  CascadeAnalysisWindows();
  // Any of the three may be null, and the loop skips those.
  yaaf::XGForm* windows[3] = {gStatus, gMessages, CircuitEditorForm()};
  for (yaaf::XGForm* w : windows) {
    if (!w) continue;
    yaaf::XGRect r = w->GetContentRect();
    yaaf::XGRect clamped = ClampRectToScreen(r, w);
    // A window that already fits is left alone, so it gets no needless resize.
    if (clamped == r) continue;
    if (w == gStatus && clamped.left != r.left) {
      // Both edges move together, which keeps the width: a status window clamped to left 1 ends at
      // left 17.
      clamped.left += 16;
      clamped.right += 16;
    }
    w->SetContentRect(clamped);
  }
}

int32_t TOhmrixApp::DoCommand(yaaf::XGMessage& msg) {
  switch (msg.command) {
    case cmdCleanUpWindows: CleanUpWindows(); return 0;
    case cmdClearMessageLog:
      if (gMessages) gMessages->Clear();
      return 0;
    case cmdCircuitEditor: ShowWindowToFront(CircuitEditorForm()); return 0;
    case cmdSimulatorStatus: ShowWindowToFront(gStatus); return 0;
    case cmdMessageLog: ShowWindowToFront(gMessages); return 0;
    // Commands not listed above belong to the circuit and analysis side, whose -1 tells the caller
    // that nobody handled them.
    default: return DoAnalysisCommand(msg.command, msg.arg);
  }
}

void TOhmrixApp::StartLinkThread() {
  // Makes repeated calls harmless, so every open message may call this. If start returned null,
  // the pointer stays null and the next call tries again.
  if (fLinkThread || !gLinkHooks.start) return;
  fLinkThread = gLinkHooks.start();
}

int32_t TOhmrixApp::DoOpenApplication(yaaf::XGMessage&) {
  StartLinkThread();
  return 0;
}

int32_t TOhmrixApp::DoQuit(yaaf::XGMessage&) {
  // Returning 0 ends the quit because a window refused to close; only the -1 at the end lets it go
  // on.
  if (!CloseAllAnalysesForQuit()) return 0;
  // The circuit editor asks about unsaved edits while the log and the link
  // are still there, so Cancel leaves the program as it was.
  if (yaaf::XGForm* editor = CircuitEditorForm(); editor && !editor->Close()) return 0;
  // The link is stopped before the windows are deleted: stop waits for the thread, so the thread
  // cannot write a log line to a log that is gone.
  if (fLinkThread) {
    if (gLinkHooks.stop) gLinkHooks.stop(fLinkThread);
    fLinkThread = nullptr;
  }
  delete gStatus;
  // Set to null so that the destructor, which deletes both windows again, finds nothing left to
  // delete.
  gStatus = nullptr;
  delete gMessages;
  gMessages = nullptr;
  return -1;
}

void TOhmrixApp::SetMenuItemText(int32_t command, const std::string& text, char letter) {
  yaaf::XGMenuBar* bar = GetMenuBar();
  if (!bar || !bar->HasCommand(command)) return;
  bar->SetItemText(command, text);
  // A letter of 0 changes the text only and leaves the command's present key as it is.
  if (letter) bar->SetCommandKey(command, letter);
}

yaaf::XGRect ClampRectToScreen(const yaaf::XGRect& content, const yaaf::XGForm* form) {
  const yaaf::XGRect area = UsableScreenArea();
  // With no usable screen area known there is nothing to clamp to, so the rectangle comes back
  // unmoved.
  if (area.IsEmpty()) return content;
  // The frame is what must fit, not the content. With a left frame edge of 8 and a screen starting
  // at 0, content at left 5 puts the frame at -3; the one-pixel margin moves the frame to 1 and
  // the content to 9.
  return ClampRectToArea(content, FormFrameInsets(form), area);
}

// ---- splash and About ----

void TOhmrixApp::ShowSplash() { (void)ShowSplashWindow(); }
void TOhmrixApp::HideSplash() { HideSplashWindow(); }
void TOhmrixApp::ShowAboutBox() { (void)RunAboutBox(); }
