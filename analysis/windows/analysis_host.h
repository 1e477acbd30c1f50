// What the analysis windows need of the application around them: the
// message log, the simulator status window, the menu bar texts, the link
// with Sketchon+ and the graph windows. The application installs its own
// host; the default one works without any of them (menu texts go to the
// menu bar when there is one), so the windows run in tests and tools.
//
// Also here: the circuit parsed from the circuit editor's text
// (gEditorCircuit), which every analysis window without extra netlist
// lines simulates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoadedCircuit;
class TAnalysis;
namespace yaaf {
class XGDrawDevice;
class XGForm;
class XGPrinter;
class XGStream;
struct XGRect;
}

// One message for the link's outbound queue: code, words 2-6 of the header
// (word 2 the sequence, 0 = a new one) and the string list with its extra
// 4-byte word per string (empty when the message has no extras).
struct TLinkMessageOut {
  uint32_t code = 0;
  int32_t sequence = 0;
  int32_t word3 = 0, word4 = 0, word5 = 0, word6 = 0;
  std::vector<std::string> strings;
  std::vector<int32_t> extras;
};

class TAnalysisHost {
 public:
  virtual ~TAnalysisHost() = default;

  virtual void ClearMessageLog() {}
  // Simulator status window.
  virtual void StatusBeginRun(const std::string& title) { (void)title; }
  virtual void StatusShow() {}
  // The status window itself (null: none), kept out of a print's way.
  virtual yaaf::XGForm* StatusWindow() { return nullptr; }
  virtual void StatusSetElapsed(int32_t ms) { (void)ms; }
  virtual void StatusSetProgress(int32_t percent);
  virtual void StatusSetText(const char* text);
  virtual void StatusUpdateMemory();
  // Menu item text, and Ctrl+letter when letter is not 0.
  virtual void SetMenuItemText(int32_t command, const std::string& text, char letter);
  // Whether Sketchon+ changed the netlist of the project (forces a reload
  // of the editor's file); the remote-run mode after a run.
  virtual bool QueryNetlistChanged(int32_t projectId1, int32_t projectId2) {
    (void)projectId1, (void)projectId2;
    return false;
  }
  virtual void SetRemoteRunMode(int32_t mode) { (void)mode; }
  // Whether the text typed into a numeric field may stand (a refused text
  // has been reported to the user).
  virtual bool CheckNumericField(const std::string& text) { return (void)text, true; }
  // Link: whether a peer stream exists, and queueing a message for it.
  virtual bool LinkConnected() { return false; }
  virtual void SendLinkMessage(const TLinkMessageOut& message) { (void)message; }
  // Graph windows of an analysis: replot while running (dynamic), replot
  // after a job, make the graphs of the circuit's ".plot" cards, a new
  // graph from the Results pop-up, show graph n.
  virtual void UpdateGraphs(TAnalysis* analysis, bool dynamic) { (void)analysis, (void)dynamic; }
  virtual void MakeCardGraphs(TAnalysis* analysis) { (void)analysis; }
  virtual void NewGraph(TAnalysis* analysis) { (void)analysis; }
  virtual void ShowGraph(TAnalysis* analysis, int32_t index) { (void)analysis, (void)index; }
  // Printing the analysis's graphs: the printer they share (null: none),
  // the number of graphs, and graph n (from 0) drawn on a printer page.
  virtual yaaf::XGPrinter* GetPrinter(TAnalysis* analysis) { return (void)analysis, nullptr; }
  virtual int32_t GraphCount(TAnalysis* analysis) { return (void)analysis, 0; }
  virtual void DrawGraphForPrint(TAnalysis* analysis, int32_t index, yaaf::XGDrawDevice& device,
                                 const yaaf::XGRect& page) {
    (void)analysis, (void)index, (void)device, (void)page;
  }
  // Every visible graph window of the analysis brought to the front.
  virtual void ShowGraphs(TAnalysis* analysis) { (void)analysis; }
  // Opens a document with the program the desktop associates with it
  // (never through a shell); false when the desktop refused.
  virtual bool OpenDocument(const std::string& path);
  // Edits an expression over the analysis's results in the graph set-up
  // dialog's restricted mode (names sorted by subcircuit when sort, at the
  // level pop-up's value, 1 for "All"): true on OK, with the new text.
  virtual bool EditExpression(TAnalysis* analysis, std::string& expression, bool sort, int32_t level) {
    return (void)analysis, (void)expression, (void)sort, (void)level, false;
  }
  // The analysis window is being destroyed (its results still exist): its
  // graphs go with it. After a rename: the graphs take the new title.
  virtual void AnalysisClosing(TAnalysis* analysis) { (void)analysis; }
  virtual void AnalysisRenamed(TAnalysis* analysis) { (void)analysis; }
  // The analysis window's graphs in list order: each one's name and id
  // (the link's 'AddA' lists them after the window's title).
  virtual void ListGraphs(TAnalysis* analysis, std::vector<std::string>& names, std::vector<int32_t>& ids) {
    (void)analysis, (void)names, (void)ids;
  }
  // The graphs in the analysis file: the graph count and one record per
  // graph. Reading puts the graphs read aside (damage throws
  // yaaf::XGStreamError); once the whole file has been read they replace
  // the window's graphs (keep) or are deleted (the file was refused). The
  // default host has no graphs: it writes the count 0 and refuses records.
  virtual void WriteGraphRecords(TAnalysis* analysis, yaaf::XGStream& stream);
  virtual void ReadGraphRecords(TAnalysis* analysis, yaaf::XGStream& stream);
  virtual void EndGraphRead(TAnalysis* analysis, bool keep) { (void)analysis, (void)keep; }
};

// The host in use (never null); SetAnalysisHost(nullptr) puts the default back.
TAnalysisHost& AnalysisHost();
void SetAnalysisHost(TAnalysisHost* host);

// The circuit parsed from the circuit editor, or null.
extern LoadedCircuit* gEditorCircuit;
// Set when the editor's text changed since the last good parse.
extern bool gReparseEditorCircuit;

// Parses the editor's text into gEditorCircuit when it changed (from
// memory, under the editor document's name). True when a good circuit is
// there; build errors alert "There were Circuit Build Errors.".
bool ParseEditorCircuitText();
// Destroys gEditorCircuit (the next parse reads the text again).
void DiscardEditorCircuit();
// True when the circuit exists, is built and its title card carries no
// read or build error.
bool IsGoodCircuit(const LoadedCircuit* circuit);

// The circuit editor's text changed: every analysis window and the editor's
// circuit are marked for a new parse.
void NoteEditorCircuitChanged();

// A paused run keeps its output plot open for a resume. Before the paused
// run is given up (a fresh run replaces its task, a parse replaces its
// circuit) that plot is ended, so the output code holds no job that is
// about to be freed. Does nothing while a run thread exists.
void EndPausedOutput();
