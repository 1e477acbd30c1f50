// The fixture of the graph link's tests: the simulator started once, the
// graphs' analysis host installed, and every analysis window closed (with
// its graphs) after each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "analysis/windows/analysis.h"
#include "frontend/startup.h"
#include "graph/link/analysis_graphs.h"
#include "platform/yaaf/gui/test_driver.h"

class GraphWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_simulator(); }
  void SetUp() override {
    yaaf::XGTestDriver::Reset();
    SetAnalysisHost(&host);
  }
  void TearDown() override {
    for (TAnalysis* a : std::vector<TAnalysis*>(gAnalyses)) {
      a->ClearModified();
      a->Close();
    }
    SetAnalysisHost(nullptr);
    yaaf::XGTestDriver::Reset();
  }

  TGraphAnalysisHost host;
};
