// The statistics text and window.
#include "analysis/windows/statistics.h"

#include <cstdio>

#include "analysis/windows/analysis.h"
#include "frontend/listings.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"

using namespace yaaf;

std::string DeviceSummaryOf(const EngineCircuit* ckt) {
  std::string text = "\n ------ Device Summary -----\n";
  if (!ckt) return text;
  for (int type = 0; type < DEVcount && type < kMaxDeviceTypes; ++type) {
    const ModelRecord* first = ckt->models[type];
    if (!first || !DEVices[type]) continue;
    text += "\n" + std::string(DEVices[type]->name ? DEVices[type]->name : "") + "'s\n";
    for (const ModelRecord* m = first; m; m = m->nextModel) {
      int count = 0;
      for (const InstanceRecord* inst = m->instances; inst; inst = inst->nextInstance) ++count;
      char line[64];
      std::snprintf(line, sizeof line, "\t%d\n", count);
      text += "   " + std::string(m->name ? m->name : "") + line;
    }
  }
  return text;
}

std::string StatisticsTextOf(LoadedCircuit* circuit, EngineCircuit* shown, const std::string* devices) {
  std::string text;
  if (!circuit) return text;
  if (!shown) shown = circuit->engine_circuit;
  if (!shown) return text;
  ParamListEntry* options = nullptr;
  const int n = list_option_params(&options);
  for (int i = 0; i < n && options; ++i) {
    std::string value;
    if (!options[i].param || format_option_value(shown, circuit->current_options, options[i].param, value) != 0)
      continue;
    const char* description = options[i].param->description ? options[i].param->description : options[i].name;
    text += std::string(description ? description : "") + "  = " + value + "\n";
  }
  checked_free(options);
  text += answer_check_listing_text(shown->stats);
  text += devices ? *devices : DeviceSummaryOf(shown);
  return text;
}

void TAnalysis::BuildStatisticsText() {
  // While a sweep of a ".param" value rebuilds the circuit the text waits
  // for the run's end.
  LoadedCircuit* c = Circuit();
  if (!ReadableEngineCircuit(c)) return;
  TAnalysis* running = RunningAnalysis();
  if (!running || running->Circuit() != c) {
    fStatisticsText = StatisticsTextOf(c);
  } else {
    // The run changes the circuit's record as it goes: the text comes from
    // the copy taken when the last progress message went out, or waits
    // for the first one.
    EngineCircuit shown;
    RunStatistics stats;
    running->LockResults();
    const bool valid = running->fShownValid;
    if (valid) {
      shown = running->fShownCircuit;
      stats = running->fShownStats;
    }
    running->UnlockResults();
    if (!valid) return;
    shown.stats = &stats;
    // Some analyses relink the device lists for a while (sensitivity
    // isolates one model or instance at a time): the summary is the one
    // taken before the run started.
    fStatisticsText = StatisticsTextOf(c, &shown, &running->fRunDeviceSummary);
  }
  if (fStatistics) fStatistics->SetText(fStatisticsText);
}

TStatistics::TStatistics(TAnalysis* analysis, const std::string& text) : fAnalysis(analysis) {
  std::string error;
  if (!BuildFromLayout(kStatisticsLayout, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  fText = FindView(1);
  SetText(text);
  InitWindow();
}

TStatistics::~TStatistics() {
  if (fAnalysis && fAnalysis->fStatistics == this) fAnalysis->fStatistics = nullptr;
}

void TStatistics::InitWindow() {
  Show();
  BringToFront();
}

bool TStatistics::CanClose() {
  if (fAnalysis && fAnalysis->fStatistics == this) fAnalysis->fStatistics = nullptr;
  return true;
}

void TStatistics::SetText(const std::string& text) {
  if (fText) fText->SetText(text);
}

std::string TStatistics::GetText() const { return fText ? fText->GetText() : std::string(); }
