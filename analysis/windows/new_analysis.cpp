// The analysis window factory and the windows of a circuit's cards.
#include "analysis/windows/new_analysis.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/dc_analysis.h"
#include "analysis/windows/import_analysis.h"
#include "analysis/windows/noise_analysis.h"
#include "analysis/windows/op_analysis.h"
#include "analysis/windows/pz_analysis.h"
#include "analysis/windows/sens_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "input/loaded_circuit.h"
#include "kernel/descriptors.h"
#include "kernel/simulator.h"
#include "platform/yaaf/gui/window.h"

namespace {

// Turns a New Analysis kind into an open analysis window, and the cards of the editor's circuit
// into a series of kind and job pairs. NewAnalysisWindow picks the window class, and Make
// constructs it, deletes it again with -1 if it was not built, and otherwise adopts it and hands
// it out. CreateAnalysesFromCards walks the engine's job list, translates each job type through
// the simulator's descriptor table and AnalysisKindOfName, and leaves the making of windows to its
// callback.
template <typename T>
int32_t Make(AnalysisJob* cardJob, TAnalysisDoc* doc, TAnalysis** out) {
  auto* w = new T(cardJob, doc);
  if (!w->IsBuilt()) {
    delete w;
    return -1;
  }
  yaaf::AdoptWindow(w);
  if (out) *out = w;
  return 0;
}

}  // namespace

int32_t NewAnalysisWindow(int32_t kind, AnalysisJob* cardJob, TAnalysisDoc* doc, TAnalysis** out) {
  // Cleared first, so a caller finds null in *out after any -1.
  if (out) *out = nullptr;
  switch (kind) {
    case kNewOperatingPoint:
      std::printf("Operating Point Analysis\n");
      return Make<TOPAnalysis>(cardJob, doc, out);
    case kNewTransient:
      std::printf("Transient Analysis\n");
      return Make<TTranAnalysis>(cardJob, doc, out);
    case kNewDC:
      std::printf("DC Analysis\n");
      return Make<TDcAnalysis>(cardJob, doc, out);
    case kNewAC:
      std::printf("AC Analysis\n");
      return Make<TAcAnalysis>(cardJob, doc, out);
    case kNewNoise:
      std::printf("Noise Analysis\n");
      return Make<TNoiseAnalysis>(cardJob, doc, out);
    case kNewSensitivity:
      std::printf("Sensitivity Analysis\n");
      return Make<TSensAnalysis>(cardJob, doc, out);
    case kNewPoleZero:
      std::printf("Pole Zero Analysis\n");
      return Make<TPZAnalysis>(cardJob, doc, out);
    case kNewTransfer: std::printf("Transfer Analysis is not implemented!\n"); return -1;
    case kNewImportData: return Make<TImportData>(cardJob, doc, out);
    default: std::printf("Unknown analysis type: %d\n", kind); return -1;
  }
}

int32_t AnalysisKindOfName(const char* name) {
  // 0 is not one of the kinds, so callers can test the result as a flag; a null name gives 0 too.
  if (!name) return 0;
  // A ".pz" card makes a pole-zero window like every other analysis card:
  // the window has a kind of its own built from such a card (its four
  // nodes and choices), so leaving the card out would only lose it.
  static const struct {
    const char* name;
    int32_t kind;
  } kinds[] = {{"OP", kNewOperatingPoint}, {"AC", kNewAC},   {"DC", kNewDC},          {"TRAN", kNewTransient},
               {"NOISE", kNewNoise},        {"SENS", kNewSensitivity}, {"PZ", kNewPoleZero},
               {"TF", kNewTransfer}};
  // The match is exact and by letter case: "TRAN" gives 702, "tran" gives 0.
  for (const auto& k : kinds)
    if (std::strcmp(name, k.name) == 0) return k.kind;
  return 0;
}

void CreateAnalysesFromCards(const std::function<void(int32_t kind, AnalysisJob* job)>& make) {
  LoadedCircuit* c = gEditorCircuit;
  if (!c || !c->default_task || !gSimulator) return;
  const int count = gSimulator->analysisCount();
  const AnalysisDescriptor* const* list = gSimulator->analysisList();
  // The pairs are collected before the first make call, so nothing make does can upset the walk
  // along nextJob.
  std::vector<std::pair<int32_t, AnalysisJob*>> found;
  for (AnalysisJob* j = c->default_task->jobs; j; j = j->nextJob) {
    // A type outside the descriptor table, or one without a name, ends the walk; the cards found
    // before it are still made.
    if (j->type < 0 || j->type >= count || !list[j->type] || !list[j->type]->name) break;
    if (int32_t kind = AnalysisKindOfName(list[j->type]->name)) found.emplace_back(kind, j);
  }
  for (const auto& [kind, job] : found) make(kind, job);
}
