// The statistics window (layout 162) of an analysis window, and the text it
// shows: the simulator options in force for the circuit and its devices,
// model by model with their instance counts.
#pragma once

#include <string>

#include "platform/yaaf/gui/window.h"

class TAnalysis;
struct EngineCircuit;
struct LoadedCircuit;

inline constexpr int32_t kStatisticsLayout = 162;

// The statistics text of a circuit ("" without a circuit or engine circuit):
// "<option description>  = <value>\n" for each option the circuit reports,
// "\n ------ Device Summary -----\n", then for each device type with models
// "\n<type>'s\n" and "   <model>\t<instances>\n" per model. The values
// are read from `shown` when given (a copy of the circuit's engine record
// taken while a run goes on), else from the circuit's engine circuit.
// `devices`, when given, stands for the device summary (from its heading on).
std::string StatisticsTextOf(LoadedCircuit* circuit, EngineCircuit* shown = nullptr,
                             const std::string* devices = nullptr);
// The device summary of an engine circuit, from its heading on.
std::string DeviceSummaryOf(const EngineCircuit* circuit);

class TStatistics : public yaaf::XGForm {
 public:
  // Builds the window from layout 162 with a copy of the text, shown in front.
  TStatistics(TAnalysis* analysis, const std::string& text);
  ~TStatistics() override;
  void InitWindow() override;
  void WindowClosed() override {}
  bool CanClose() override;
  void SetText(const std::string& text);
  std::string GetText() const;
  bool IsBuilt() const { return fText != nullptr; }

 private:
  yaaf::XGView* fText = nullptr;
  TAnalysis* fAnalysis;
};
