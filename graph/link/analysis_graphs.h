// The graphs of the analysis windows. Each TAnalysis has one graph list
// (TAnalysisGraphs, made on first use): it owns the graph windows, keeps the
// analysis's Results pop-up entries (item 4 on, one per graph, checked
// while the graph is shown) and gives the graphs the analysis's results,
// result lock, title, fields and printer. TGraphAnalysisHost carries out the
// graph hooks of the analysis host (replots during and after a run, the
// graphs of ".plot" cards, New Graph and the pop-up's graph entries); the
// application's host derives from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "graph/graph_window.h"

class TAnalysisGraphs : public TGraphOwner {
 public:
  explicit TAnalysisGraphs(TAnalysis* analysis) : fAnalysis(analysis) {}
  ~TAnalysisGraphs() override;  // deletes the graphs

  DataPlot* GetResults() override { return fAnalysis->GetResults(); }
  void LockResults() override { fAnalysis->LockResults(); }
  void UnlockResults() override { fAnalysis->UnlockResults(); }
  // A graph already listed keeps its place (its entry is renamed); a new
  // one is appended. Unless quiet, Sketchon+ hears of the change.
  void AddGraph(TGraph* graph, bool quiet) override;
  void RemoveGraph(TGraph* graph) override;
  bool IsGraphNameFree(const std::string& name, const TGraph* asking) override;
  void MarkGraphShown(TGraph* graph) override { Mark(graph, true); }
  void MarkGraphHidden(TGraph* graph) override { Mark(graph, false); }
  void SetModified() override { fAnalysis->SetModified(); }
  std::string GetWindowTitle() override { return fAnalysis->GetTitle(); }
  std::string GetCircuitText() override;
  std::string GetDateText() override { return fAnalysis->GetDateText(); }
  yaaf::XGPrinter* GetPrinter() override { return &fPrinter; }
  yaaf::XGDispatch* GetCommandHandler() override { return fAnalysis; }
  std::vector<TGraphOwner*> OtherResultOwners() override;

  // A new graph placed beside the analysis window and modified with the
  // expression (null: the set-up dialog); deleted, and null returned, when
  // that fails.
  TGraph* NewGraph(const char* expression, bool append);
  // Where the next new graph goes: beside the analysis window, each one 20
  // pixels right of and below the one before (ten steps, then from the top
  // again). The rectangle to hand the graph's constructor.
  yaaf::XGRect NextGraphPlace() const;
  // The graph of an id, newest first; null when none.
  TGraph* FindGraph(int32_t id) const;
  const std::vector<TGraph*>& Graphs() const { return fGraphs; }

  // The graph count and records of the analysis file, in list order.
  void WriteRecords(yaaf::XGStream& stream);
  // Reads the count and records into new graphs kept aside; damage throws
  // yaaf::XGStreamError (the graphs read so far stay aside).
  void ReadRecords(yaaf::XGStream& stream);
  // Keep: the window's graphs (newest first) make way for those read, which
  // are replotted when there are results, listed quietly, placed and shown
  // as stored. Otherwise the graphs read are deleted.
  void EndRead(bool keep);
  TAnalysis* Analysis() const { return fAnalysis; }

 private:
  void Mark(TGraph* graph, bool shown);
  void RefillPopup();
  TAnalysis* fAnalysis;
  std::vector<TGraph*> fGraphs;
  std::vector<TGraph*> fRead;  // graphs read from a file, not yet listed
  yaaf::XGPrinter fPrinter;
};

// The graph list of an analysis; made when `make` is set and there is none.
TAnalysisGraphs* AnalysisGraphs(TAnalysis* analysis, bool make = true);
// Deletes the analysis's graphs and their list (the analysis is going).
void ForgetAnalysisGraphs(TAnalysis* analysis);

class TGraphAnalysisHost : public TAnalysisHost {
 public:
  void UpdateGraphs(TAnalysis* analysis, bool dynamic) override;
  void MakeCardGraphs(TAnalysis* analysis) override;
  void NewGraph(TAnalysis* analysis) override;
  void ShowGraph(TAnalysis* analysis, int32_t index) override;
  bool EditExpression(TAnalysis* analysis, std::string& expression, bool sort, int32_t level) override;
  void AnalysisClosing(TAnalysis* analysis) override { ForgetAnalysisGraphs(analysis); }
  void AnalysisRenamed(TAnalysis* analysis) override;
  void ListGraphs(TAnalysis* analysis, std::vector<std::string>& names, std::vector<int32_t>& ids) override;
  void WriteGraphRecords(TAnalysis* analysis, yaaf::XGStream& stream) override;
  void ReadGraphRecords(TAnalysis* analysis, yaaf::XGStream& stream) override;
  void EndGraphRead(TAnalysis* analysis, bool keep) override;
  yaaf::XGPrinter* GetPrinter(TAnalysis* analysis) override;
  int32_t GraphCount(TAnalysis* analysis) override;
  void DrawGraphForPrint(TAnalysis* analysis, int32_t index, yaaf::XGDrawDevice& device,
                         const yaaf::XGRect& page) override;
  void ShowGraphs(TAnalysis* analysis) override;
};
