// TAnalysis: the base of every analysis window. One window holds one
// analysis: the kind's set-up fields, the extra netlist lines, the run
// options, the run state, the result plot family of the last run and the
// graphs drawn from it. The engine thread reports through the bridge
// (kernel/report/); its messages are handed to HandleMessage on the GUI
// thread by DrainAnalysisMessages (the application's idle pass).
//
// States: 0 not run; 1 running, just started (button "Stop"); 2 running
// and pausable ("Pause"); 4 ended with an engine error; 5 paused ("Resume");
// 6 stopped, or a paused run given up; 7 completed.
//
// Kinds derive from TAnalysis, call Construct at the end of their own
// constructor (so the virtual operations reach them while the form is
// built) and override BuildControlLine, ValidateFields, ShowHeader,
// ShowProgressValues and OnJobResult as they need.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "analysis/file/analysis_file.h"
#include "analysis/windows/run_opts.h"
#include "kernel/report/nodeset_ic.h"
#include "kernel/report/window_link.h"
#include "platform/yaaf/gui/document.h"
#include "platform/yaaf/gui/window.h"
#include "platform/yaaf/stream.h"
#include "platform/yaaf/threads.h"

struct AnalysisJob;
struct AnalysisTask;
struct DataPlot;
struct LoadedCircuit;
struct EngineCircuit;
struct TAnalysisMessage;
struct WordList;

enum AnalysisState : uint8_t {
  kStateNotRun = 0,
  kStateStarted = 1,
  kStateRunning = 2,
  kStateError = 4,
  kStatePaused = 5,
  kStateStopped = 6,
  kStateCompleted = 7,
};

// Common items of every kind's layout.
enum : int32_t {
  kItemRun = 900,
  kItemCircuit = 905,
  kItemDate = 910,
  kItemTemp = 915,
  kItemNetlist = 920,
  kItemResultsLabel = 924,
  kItemResults = 925,
};

// Analysis commands.
enum : int32_t {
  kCmdNameAnalysis = 401,
  kCmdRun = 402,
  kCmdResume = 403,
  kCmdOptions = 405,
  kCmdRunAll = 411,
  kCmdDuplicateAnalysis = 208,
};

inline constexpr int32_t kRenameLayout = 167;
inline constexpr uint32_t kMsgTaskEnded = yaaf::MsgCode("Tend");

// The analysis document: the window's ".spi" file. Save writes the window's
// head, kind data and results; Revert and Open read them back. A document
// without a file is untitled (named after its window).
class TAnalysis;
class TAnalysisDoc : public yaaf::XGDocument {
 public:
  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  bool WriteTo(const std::string& path) override;
  bool ReadFrom(const std::string& path) override;
  std::string SaveFilters() const override { return "Analysis File|*.SPI|"; }
  std::string DefaultExtension() const override { return "SPI"; }
  // With a file, the file's name; else the window's title and ".spi".
  std::string GetName() const;
  // The file's name without ".spi".
  std::string StripExtension() const;
  TAnalysis* FindAnalysis() const;
  bool Save();
  bool SaveAs();
  bool ChooseFile();
  bool Revert();
  // False only while a file is opened: opening restores the saved rectangle.
  bool fKeepRect = true;

 private:
  int32_t DoMenu(yaaf::XGMessage& msg);
};

// Opens an analysis file: a window of the file's kind with its fields and
// results. Null (after an alert or a log line) when nothing opened.
TAnalysisDoc* OpenAnalysisFile(const std::string& path);
// An analysis window whose file is path is brought to front: true.
bool FindOpenDocument(const std::string& path);
// The window kind command of a file's first word; 0 when unreadable or of
// no known kind. *unreadable (when given) tells a file that could not be
// opened or read (a folder, a FIFO, a read error) from one of the wrong kind.
int32_t ReadFileTag(const std::string& path, bool* unreadable = nullptr);

// The lists a run hands to the circuit (edited by the saved nodes, saved
// device data and node set dialogs).
struct TRunLists {
  bool fUseFileSave = true;        // the circuit's ".save" cards apply
  std::vector<std::string> fSaveNodes;
  bool fUseFileDevSave = true;     // no device parameters saved
  bool fSaveAllCurrents = true;    // adds "devicecurrents"
  std::vector<std::string> fSaveDevParams;
  bool fUseFileConditions = true;  // the circuit's ".nodeset"/".ic" cards apply
  NodeSetICList fConditions;
};

// The run lists' part of the sub-records (the rest of each record stays).
void RunListsIntoHead(const TRunLists& lists, AnalysisFileHead& head);
void HeadIntoRunLists(const AnalysisFileHead& head, TRunLists& lists);

class TAnalysis : public yaaf::XGDocForm, public AnalysisWindowLink {
 public:
  ~TAnalysis() override;

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void InitWindow() override;
  bool CanClose() override;
  void WindowClosed() override;
  void DocumentChanged() override { SetModified(); }
  void DocumentSaved() override;
  bool IsEditorDirty() const override { return IsModified(); }

  uint32_t GetKind() const { return fKind; }
  int32_t GetAnalysisId() const { return fAnalysisId; }
  AnalysisState GetState() const { return fState; }
  // Sets the state without the messages' side effects (paused runs given up).
  void ForceState(AnalysisState state) { fState = state; }
  TAnalysisDoc* Doc() const { return static_cast<TAnalysisDoc*>(GetDocument()); }

  // Dispatches an engine message by type, then deletes it.
  virtual void HandleMessage(TAnalysisMessage* message);
  bool IsModified() const { return fModified; }
  void SetModified() { fModified = true; }
  void ClearModified() { fModified = false; }

  virtual void OnJobStarted(TAnalysisMessage* m);
  virtual void OnJobResult(TAnalysisMessage* m);
  virtual void OnRunStarted(TAnalysisMessage* m);
  virtual void OnRunFinished(TAnalysisMessage* m);
  virtual void OnPlotStarted(TAnalysisMessage* m);
  virtual void OnPlotEnded(TAnalysisMessage* m);
  virtual void OnProgress(TAnalysisMessage* m);
  virtual void OnFreshJob(AnalysisJob* job) { (void)job; }
  virtual void OnResumedJob(AnalysisJob* job) { (void)job; }
  virtual void ShowTemperature();
  virtual void StampRunDate();
  virtual void ShowProgressValues(TAnalysisMessage* m);
  // The results came from the analysis file (after its fields).
  virtual void OnResultsLoaded() {}
  virtual void ShowHeader(TAnalysisMessage* m);
  // The kind's own fields in the analysis file (after the graph records).
  virtual void WriteKindData(yaaf::XGStream& stream) = 0;
  virtual void ReadKindData(yaaf::XGStream& stream) = 0;
  // The whole analysis file: head, kind data and results.
  [[nodiscard]] AnalysisFileStatus WriteBody(const std::string& path, std::string& error);
  // Reads a file into the window; on any failure the window is unchanged.
  [[nodiscard]] AnalysisFileStatus ReadBody(const std::string& path, bool keepRect, std::string& error);
  // Command 208: a new window of this kind with this window's fields (no
  // results, no file), named after this one. Null when none could be made.
  TAnalysis* Duplicate();
  // Writes the kind's control line into fControlLine.
  virtual void BuildControlLine() = 0;
  virtual bool NeedsCircuit() const { return true; }
  virtual bool ValidateFields();
  virtual bool CanSaveBiasSolution() const { return false; }
  virtual int32_t DoKindCommandStatus(int32_t command, bool& enabled) { return (void)command, (void)enabled, -1; }
  virtual int32_t DoKindCommand(int32_t command, intptr_t arg) { return (void)command, (void)arg, -1; }
  // The dialogs' commands: device information, saved nodes and device data,
  // statistics, parameter sweep, node set (their own file).
  int32_t DoDialogCommandStatus(int32_t command, bool& enabled);
  int32_t DoDialogCommand(int32_t command);
  // Rebuilds the statistics text from the window's circuit (and hands it to
  // an open statistics window).
  void BuildStatisticsText();
  const std::string& StatisticsText() const { return fStatisticsText; }
  // The window's sub-records the dialogs edit.
  AnalysisFileHead& FileHead() { return fFileHead; }
  class TStatistics* fStatistics = nullptr;
  // Flips a check box and marks the analysis changed.
  void ToggleCheckBox(yaaf::XGView* box);

  // The window's File, Analysis and Graph commands: printing, the data
  // view, the exports and the Sketchon+ project (analysis_commands.cpp).
  // Status: 0 with *enabled set when the command is one of them, else -1.
  int32_t DoExportCommandStatus(int32_t command, bool& enabled);
  int32_t DoExportCommand(int32_t command);
  // Prints the window's graphs, one a page, on the graphs' printer. 0, or
  // -1 when the first page asked for has no graph.
  int32_t Print();
  // The data selection dialog, then the data view window made or refreshed.
  int32_t ViewData();
  // Opens the circuit's Sketchon+ project file with the desktop's program.
  int32_t OpenSketchon();
  // Export Data: the data selection dialog, a file chooser, the table.
  int32_t ExportData();
  // The last solution as ".nodeset" lines; -1 when the choice was cancelled.
  int32_t SaveBiasSolution();
  // The parsed circuit, flat or hierarchical; -1 when cancelled.
  int32_t SaveNetlist(bool flat);
  // Replaces, in the extra netlist lines, the rest of the line from the
  // first place the (lower-case) keyword matches by line; appends line at
  // the end when the keyword is not there.
  void SetControlCard(const char* keyword, const char* line);
  ViewParams& GetViewParams() { return fFileHead.fViewParams; }
  // The data view window of this analysis, or null (not owned).
  class TViewData* fDataView = nullptr;
  // Where the data view window was last shown (empty: its layout's place).
  yaaf::XGRect fDataViewRect;

  // Results: the plot family of the last run, under the result lock.
  DataPlot* GetResults() const { return fResults; }
  void SetResults(DataPlot* plot);
  static int32_t GetPointCount(const DataPlot* plot);

  // Names.
  void SetName(const std::string& name);
  static bool IsNameFree(const std::string& name, const TAnalysis* except);
  std::string GetDateText() const;
  // Command 401: the "Name Analysis" dialog (layout 167).
  void RenameDialog();

  // Run control.
  int32_t Run();
  int32_t StartRunThread();
  // Replaces the circuit's special task by one for the control line and
  // applies the run options (or takes the circuit's into them). 0 or the code.
  int32_t MakeSpecialTask(AnalysisTask** task);
  int32_t Resume();
  // Before a run's thread starts: the copy of the circuit record the
  // statistics text shows during a run is forgotten, and the device summary
  // it shows meanwhile taken.
  void ForgetShownCircuit();
  std::string fRunDeviceSummary;
  void PrepareSaveLists();
  bool HasCircuitText() const;
  bool IsCircuitLoaded() const;
  // Parses the circuit again when it changed. A run (clearLog) starts the
  // message log afresh; a dialog that only needs the circuit's names (a node
  // picker, Save Nodes, the options) keeps the earlier runs' messages and
  // adds the parse's own below them.
  enum class LogOnParse { kKeep, kClear };
  bool EnsureCircuitCurrent(LogOnParse log = LogOnParse::kKeep);
  bool ParseCircuit();
  LoadedCircuit* Circuit() const { return fCircuit ? *fCircuit : nullptr; }
  bool UsesEditorCircuit() const;
  bool HasRunThread() const { return fThread != nullptr; }
  void DisableRunButton();
  void EnableRunButton();
  void SetRunButtonText(const std::string& text);
  std::string GetRunButtonText() const;
  const std::string& ControlLine() const { return fControlLine; }
  // Link messages.
  void SendAnalysisComplete(int32_t state);
  void SendAnalysisAdded(int32_t index, int32_t sequence);
  void SendAnalysisDeleted();
  // The 'Cmpl' status code and text of a state.
  static int32_t CompletionCode(int32_t state, bool hasResults, std::string& text);

  // Sub-records and settings.
  RunOpts fRunOpts = DefaultRunOpts();
  TRunLists fRunLists;
  int32_t fProjectId1 = 0, fProjectId2 = 0;
  std::string fProjectFile;
  bool fFromCard = false;
  bool fLastRun = false;
  bool fReparse = true;
  bool fCircuitChanged = true;
  bool fHasResults = false;
  // The results were read from a file only in part: Save is refused, so a
  // complete file is never written over with them.
  bool fResultsIncomplete = false;
  std::tm fRunDate{};

 protected:
  // kind: the file kind code; the window title comes from the layout.
  explicit TAnalysis(uint32_t kind);
  // Builds the form from the layout, registers the window and shows it.
  // A window read from a file (doc given) is not shown here.
  [[nodiscard]] bool Construct(int32_t layoutID, AnalysisJob* cardJob, TAnalysisDoc* doc);
  // The file head of the window's present state, and the reverse.
  AnalysisFileHead CurrentHead() const;
  void ApplyHead(const AnalysisFileHead& head);
  AnalysisFileParts FileParts();
  // Looks up the kind's own items (after the form is built).
  virtual void FindKindItems() {}

  int32_t DoCommandStatus(yaaf::XGMessage& msg);
  int32_t DoCommand(yaaf::XGMessage& msg);
  int32_t DoControlClick(yaaf::XGMessage& msg);
  int32_t DoPopup(yaaf::XGMessage& msg);
  int32_t DoKeyClick(yaaf::XGMessage& msg);
  int32_t DoTaskEnded(yaaf::XGMessage& msg);
  void FillResultsPopup();
  void DoResultsPopup(int32_t value);
  void ProgressFromScale();

  uint32_t fKind;
  int32_t fAnalysisId = 0;
  std::string fControlLine;  // any length
  WordList* fSaveWords = nullptr;
  WordList* fSaveNodeWords = nullptr;
  WordList* fSaveParamWords = nullptr;
  LoadedCircuit** fCircuit = nullptr;
  LoadedCircuit* fOwnCircuit = nullptr;
  DataPlot* fResults = nullptr;
  yaaf::XGView* fCircuitText = nullptr;
  yaaf::XGView* fDateText = nullptr;
  yaaf::XGView* fTempText = nullptr;
  yaaf::XGView* fNetlistText = nullptr;
  yaaf::XGPopControl* fResultsPopup = nullptr;
  yaaf::XGView* fResultsLabel = nullptr;
  yaaf::XGView* fRunButton = nullptr;
  std::unique_ptr<yaaf::XGThread> fThread;
  std::string fStatisticsText;
  bool fModified = false;
  // Sub-records of the file the window keeps without editing them here.
  AnalysisFileHead fFileHead;
  AnalysisState fState = kStateNotRun;
};

// Every open analysis window, in creation order (not owned: the layer owns
// the windows).
extern std::vector<TAnalysis*> gAnalyses;
// Index of the next window Run All starts; -1 when Run All is not going.
extern int32_t gRunAllNext;

void RegisterAnalysis(TAnalysis* analysis);
void UnregisterAnalysis(TAnalysis* analysis);
TAnalysis* AnalysisAt(size_t index);
TAnalysis* FindAnalysis(int32_t id, int32_t projectId1);
TAnalysis* RunningAnalysis();
TAnalysis* PausedAnalysis();
// The circuit's engine circuit for the windows and dialogs to read (its
// device lists; present values only while no run goes on it); null while a
// run sweeps a ".param" value of it, since that run deletes and rebuilds the
// engine circuit on the engine thread between its values, and while a
// sensitivity run relinks its device lists.
EngineCircuit* ReadableEngineCircuit(const LoadedCircuit* circuit);
bool AnyAnalysisUsesCircuit();
void CloseCardAnalyses();
bool CloseAllAnalyses();
void MarkAnalysesCircuitChanged();
void DisableOtherRunButtons(TAnalysis* analysis);
void EnableRunButtons();
void ResetPausedAnalyses();
bool ParseAllAnalysisCircuits();
int32_t RunAllAnalyses();
// Runs window n of the list, or the next one after it that runs at all, and
// leaves Run All to go on after it; past the last window Run All ends.
int32_t RunAllFrom(int32_t n);
void StopRunningAnalysis();
void AnnounceAllAnalyses(int32_t sequence);
void RequestEngineStop();
void RequestEnginePause();
// The abort question of a catalogue code: "Abort" requests stop and waits
// for the run's end (true); "Cancel" answers false.
bool ConfirmAbortAnalysis(int32_t code);

// Hands every queued engine message to its window (the idle pass). A
// message naming no window ends the drain for this pass; a message for a
// window that is gone is dropped.
void DrainAnalysisMessages();

// A new analysis time stamp: the clock tick, but at least the last one
// handed out plus 1, so two windows never share an id.
int32_t NewAnalysisId();
