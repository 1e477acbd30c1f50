// A tear-down step shared by the program-level fixtures: every analysis
// window and the circuit editor closed without the save question.
#pragma once

#include <vector>

#include "analysis/windows/analysis.h"
#include "editor/circuit_editor.h"

inline void CloseWindowsUnasked() {
  for (TAnalysis* a : std::vector<TAnalysis*>(gAnalyses)) {
    a->ClearModified();
    a->Close();
  }
  if (gCircuitEditor) {
    gCircuitEditor->Doc()->SetDirty(false);
    gCircuitEditor->Close();
  }
}
