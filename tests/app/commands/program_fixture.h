// The whole program for a test: a TOhmrixApp made at the start; at the end
// every analysis window and the circuit editor are closed without their
// save questions and the editor's circuit is let go. Circuit files are
// written into the test's settings folder.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "../shell/shell_fixture.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "editor/circuit_editor.h"
#include "tests/analysis/windows/close_windows.h"

class ProgramTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    MakeApp();
  }
  void TearDown() override {
    CloseWindowsUnasked();
    DiscardEditorCircuit();
    ShellTest::TearDown();
  }
  // Writes a circuit file of that name; its path.
  std::string WriteCircuit(const std::string& name, const std::string& text) {
    const std::string path = fConfigDir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};
