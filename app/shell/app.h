// TOhmrixApp: the one application object of the desktop program. It owns the
// path from the analysis thread to the windows (the analysis message queue,
// drained on each idle pass), the message log and status windows, the
// circuit editor pointer, the preferences dialog's state and the link
// thread; it registers the program's view kinds, loads the preferences and
// starts the simulation core.
//
// Start-up order (constructor): framework application titled "Ohmrix Circuit
// Simulation" with menu bar 128; the analysis message queue; the link
// semaphore; the program's view kinds; editor pointer, parse flag, remote-run
// mode 2 and the preferences-dialog state; the preferences loaded; the
// message log (layout 137) and the status window (layout 161); the
// simulation core started; Ctrl+N on the New Analysis item of the last used
// kind; the busy-cursor frames. The link thread starts at the first 'oapp' or
// 'odoc'.
//
// Handlers (dispatch table, in order): 'even' DoIdle, 'stat'
// DoCommandStatus, 'menu' DoCommand, 'oapp' DoOpenApplication, 'odoc'
// DoOpenDocument, 'Ldck' DoLoadCircuit, 'Nant' DoNewAnalysis, 'ECrC'
// DoCircuitEdited, 'qapp' DoQuit, 'sprf' DoPreferences. This file's .cpp
// holds start-up, idle, quit and the window commands (10, 204, 301, 303,
// 304); app_commands.cpp holds the circuit and analysis commands.
//
// Threads: everything here runs on the GUI thread, except that the analysis
// thread pushes onto the message queue (AnalysisMessageQueue()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/report/messages.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/draw.h"
#include "platform/yaaf/gui/window.h"
#include "platform/yaaf/threads.h"

class TEditCircuit;
class TGuiStatusSink;
struct AnalysisJob;
struct LoadedCircuit;

namespace yaaf {
class XGFile;
}

// Message codes of the program.
inline constexpr uint32_t kMsgLoadCircuit = yaaf::MsgCode("Ldck");    // arg 1: also make the card analyses
inline constexpr uint32_t kMsgNewAnalysis = yaaf::MsgCode("Nant");    // command: kind, data: AnalysisCreation*
inline constexpr uint32_t kMsgCircuitEdited = yaaf::MsgCode("ECrC");  // arg 0 edit, 1 revert
inline constexpr uint32_t kMsgPreferences = yaaf::MsgCode("sprf");
inline constexpr uint32_t kMsgGraphPrefs = yaaf::MsgCode("GPrf");     // broadcasts after preference changes
inline constexpr uint32_t kMsgNumberPrefs = yaaf::MsgCode("NPrf");
inline constexpr uint32_t kMsgTextPrefs = yaaf::MsgCode("TPrf");

// Menu commands of menu bar 128.
enum OhmrixCommand : int32_t {
  cmdAbout = 1, cmdClose = 2, cmdQuit = 3, cmdUndo = 4, cmdCut = 5, cmdCopy = 6, cmdPaste = 7, cmdClear = 8,
  cmdCleanUpWindows = 10, cmdSave = 13, cmdSaveAs = 14, cmdRevert = 15, cmdSelectAll = 16, cmdPreferences = 17,
  cmdNewCircuit = 101, cmdOpen = 103, cmdPrintSetup = 104, cmdPrint = 105, cmdImportData = 107, cmdGenerateIBIS = 108,
  cmdFind = 200, cmdFindNext = 201, cmdReplace = 202, cmdShowClipboard = 203, cmdClearMessageLog = 204,
  cmdReplaceFindAgain = 205, cmdGoToLine = 206, cmdFindSelection = 207, cmdDuplicate = 208,
  cmdCircuitEditor = 301, cmdDeviceInfo = 302, cmdSimulatorStatus = 303, cmdMessageLog = 304, cmdShowGraphs = 305,
  cmdNameAnalysis = 401, cmdRun = 402, cmdResume = 403, cmdRunOptions = 405, cmdSaveNodes = 406,
  cmdSaveDeviceData = 407, cmdViewData = 408, cmdStatistics = 409, cmdLoadCircuit = 410, cmdRunAll = 411,
  cmdParameterSweep = 412, cmdNodeSetIC = 413, cmdOpenSketchon = 414,
  cmdNewGraph = 501, cmdTraceStyle = 502, cmdXAxisSetup = 503, cmdYAxisSetup = 504, cmdModifyGraph = 505,
  cmdDeleteGraph = 506,
  cmdExportData = 601, cmdExportBias = 602, cmdExportHierNetlist = 603, cmdExportFlatNetlist = 604,
  cmdNewOperatingPoint = 701, cmdNewTransient = 702, cmdNewDC = 703, cmdNewAC = 704, cmdNewNoise = 705,
  cmdNewSensitivity = 706, cmdNewPoleZero = 707, cmdNewTransfer = 708,
};

// The rows of menu bar 128 (accelerator table 128 included).
[[nodiscard]] std::vector<yaaf::XGMenuRow> MainMenuRows();

// The creation record of 'Nant': the job of the circuit card the window is
// made from, or null; the analysis document to read the window from, or null.
class TAnalysisDocument;
struct AnalysisCreation {
  AnalysisJob* job = nullptr;
  TAnalysisDocument* document = nullptr;
};

// Hooks of the link with the peer program (set by the link code; empty until
// it exists). start makes and returns the link thread; stop tells it to end
// (interrupting a blocking read) and waits; handleNextMessage handles at most
// one inbound link message.
struct TLinkMessageOut;
struct LinkHooks {
  std::function<yaaf::XGThread*()> start;
  std::function<void(yaaf::XGThread*)> stop;
  std::function<void()> handleNextMessage;
  // For the analysis windows: a peer is connected; queue a window's
  // message; ask the peer whether the netlist changed (by the remote-run
  // mode) before a run.
  std::function<bool()> connected;
  std::function<void(const TLinkMessageOut&)> sendWindowMessage;
  std::function<bool(int32_t projectId1, int32_t projectId2)> queryNetlistChanged;
  // The preferences dialog stored its values: settings the peer changed
  // for this run only become the program's own.
  std::function<void()> prefsApplied;
};
extern LinkHooks gLinkHooks;

class TOhmrixApp : public yaaf::XGAppMultiWindow {
 public:
  TOhmrixApp(int argc, char** argv);
  ~TOhmrixApp() override;

  const yaaf::XGDispatchTable* GetDispatchTable() const override;

  void ShowAboutBox() override;
  void ShowSplash() override;
  void HideSplash() override;

  // Handlers (this file's .cpp).
  int32_t DoIdle(yaaf::XGMessage& msg);
  int32_t DoCommandStatus(yaaf::XGMessage& msg);
  int32_t DoCommand(yaaf::XGMessage& msg);
  int32_t DoOpenApplication(yaaf::XGMessage& msg);
  int32_t DoQuit(yaaf::XGMessage& msg);
  // Handlers (app_commands.cpp).
  int32_t DoOpenDocument(yaaf::XGMessage& msg);
  int32_t DoLoadCircuit(yaaf::XGMessage& msg);
  int32_t DoNewAnalysisMessage(yaaf::XGMessage& msg);
  int32_t DoCircuitEdited(yaaf::XGMessage& msg);
  int32_t DoPreferences(yaaf::XGMessage& msg);

  // New analysis window of a kind (701-707, 708, 9); -1 for an unknown kind.
  // Also called directly by the analysis-file reader.
  int32_t DoNewAnalysis(int32_t kind, AnalysisCreation* creation);
  // The commands and enabling of app_commands.cpp; -1 when not handled.
  int32_t DoAnalysisCommand(int32_t command, intptr_t arg);
  int32_t DoAnalysisCommandStatus(int32_t command, bool* enabled);
  // Parses the circuit editor's text into gEditorCircuit when needed; true
  // when a good circuit is there.
  bool ParseCircuitText();
  void CreateAnalysesFromCards();
  void NewCircuitWindow();
  // The circuit editor's circuit loaded with "Create Analyses" and every
  // analysis window run: the windows of its cards open, and the graphs of
  // its ".plot" cards once each run ends. The command line's --run sets
  // fRunOnOpen, so the next circuit opened does this just after, once the
  // command line's files are all open: the circuit run is the one left in
  // the editor, the last given. Each circuit it replaced there before the
  // run is named in the message log as not run.
  void LoadAndRunAll();
  bool fRunOnOpen = false;
  bool fRunPending = false;               // LoadAndRunAll is posted
  std::vector<std::string> fNotRun;       // circuits replaced before it ran

  // Creates the message log window (gMessages); false when its layout could
  // not be built (the reason is shown).
  bool CreateMessageLog();
  // The circuit editor's file, or null.
  yaaf::XGFile* GetCircuitFile();
  // The circuit editor calls this when its window closes.
  void CircuitEditorClosed() { fCircuitEditor = nullptr; }
  // Finds the command's item, sets its text and, with a letter, gives it
  // Ctrl+letter.
  void SetMenuItemText(int32_t command, const std::string& text, char letter);
  // Starts the link thread when it does not run.
  void StartLinkThread();
  // Stops the link (a connected peer sees it close, and is given 2 s before
  // the link starts again with the current settings); a peer that connects
  // within 100 ms is told of every analysis.
  void RestartLink();
  // Acts on the change flags of the preferences dialog (PrefsChangeFlag).
  void ApplyPreferenceChanges(int16_t changes);

  TAnalysisMessageQueue& GetMessageQueue() { return fMessageQueue; }
  // The destructor then leaves the settings file alone (a second start that
  // handed its files to the running program).
  void DiscardPreferenceSave() { fSavePreferences = false; }

  // Members (public: the analysis windows and the link use them directly).
  TAnalysisMessageQueue& fMessageQueue;
  const char* fCautionText = nullptr;
  const char* fCautionExplanation = nullptr;
  bool fAlertMirrored = false;
  bool fReparseCircuit = true;
  TEditCircuit* fCircuitEditor = nullptr;
  int16_t fPrefsPanel = 0;
  int16_t fPrefsChanges = 0;  // 1 link, 2 graph, 4 numbers, 8 editor
  yaaf::XGThread* fLinkThread = nullptr;
  yaaf::XGSemaphore fLinkSemaphore{1};
  int32_t fRemoteRunMode = 2;  // 0 never changed, 1 always reload, 2 ask the peer

 private:
  void ShowWindowToFront(yaaf::XGForm* form);
  void CleanUpWindows();
  std::unique_ptr<TGuiStatusSink> fStatusSink;
  bool fSavePreferences = true;
};

extern TOhmrixApp* gMainApp;
// The circuit parsed from the circuit editor, or null.
extern LoadedCircuit* gEditorCircuit;
// Frames of the busy cursor, zero-terminated.
extern const int32_t gBusyCursorFrames[5];

// Allocates the application (gMainApp) and runs its constructor.
TOhmrixApp* CreateApplication(int argc, char** argv);

// Moves a window's content rectangle so that its frame lies inside the
// usable screen with a one-pixel margin; the size does not change. The
// frame is the content rectangle grown by the form's frame edges (none
// without a form or before it has a window).
[[nodiscard]] yaaf::XGRect ClampRectToScreen(const yaaf::XGRect& content, const yaaf::XGForm* form = nullptr);

// Hands one analysis message to the window named in it, which handles and
// deletes it (app_commands.cpp). Messages of type 7 show their text in the
// status window.
void DispatchAnalysisMessage(TAnalysisMessage* message);
// Registers the program's own view kinds 'txED' and 'Graf'
// (app_commands.cpp).
void RegisterProgramViewKinds();
// Asks every analysis window to close (quit); false when one refused
// (app_commands.cpp).
bool CloseAllAnalysesForQuit();
// Cascades the analysis windows (command 10; app_commands.cpp).
void CascadeAnalysisWindows();
// The circuit editor's form, for the window commands (app_commands.cpp).
yaaf::XGForm* CircuitEditorForm();
