// The analysis window's commands that run its dialogs: device information
// (302), saved nodes (406), saved device data (407), statistics (409),
// parameter sweep (412) and node set and initial conditions (413).
#include "analysis/windows/analysis.h"
#include "analysis/windows/devinfo_dlog.h"
#include "analysis/windows/nodeset_dlog.h"
#include "analysis/windows/savelist_dlogs.h"
#include "analysis/windows/statistics.h"
#include "analysis/windows/sweep_dlog.h"
#include "platform/yaaf/gui/window.h"

namespace {

enum : int32_t {
  kCmdDeviceInfo = 302, kCmdSaveNodes = 406, kCmdSaveDeviceData = 407, kCmdStatistics = 409,
  kCmdParameterSweep = 412, kCmdNodeSetIC = 413,
};

}  // namespace

// Answers 0 with the state in on for the commands this dispatcher owns. For others it returns -1
// and leaves on untouched, so a caller must test the return value before reading on.
int32_t TAnalysis::DoDialogCommandStatus(int32_t command, bool& on) {
  const bool idle = fState != kStateStarted && fState != kStateRunning;
  switch (command) {
    case kCmdDeviceInfo: on = fLastRun && ReadableEngineCircuit(Circuit()); return 0;
    case kCmdSaveNodes:
    case kCmdSaveDeviceData:
    case kCmdParameterSweep:
    case kCmdNodeSetIC: on = idle && HasCircuitText(); return 0;
    case kCmdStatistics: on = fResults != nullptr; return 0;
    default: return -1;
  }
}

int32_t TAnalysis::DoDialogCommand(int32_t command) {
  switch (command) {
    case kCmdDeviceInfo: {
      TDeviceInfoDlog dlog(fFileHead.fDevInfo, Circuit());
      dlog.Run();
      return 0;
    }
    case kCmdSaveNodes:
    case kCmdSaveDeviceData:
    case kCmdNodeSetIC: {
      // The circuit is brought up to date before Circuit() is handed to a dialog. The window's run
      // lists are then copied into the file head because the dialogs edit the head's records. The
      // copy back happens on OK alone, so cancelling leaves fRunLists as it was.
      if (!EnsureCircuitCurrent()) return -1;
      RunListsIntoHead(fRunLists, fFileHead);
      bool ok;
      if (command == kCmdSaveNodes) ok = TSaveNodeDlog(fFileHead.fSaveNodes, Circuit()).Run();
      else if (command == kCmdSaveDeviceData) ok = TDeviceParamsDlog(fFileHead.fSaveDevParams, Circuit()).Run();
      else ok = TNodeSetICDlog(fFileHead.fNodeSetIC, Circuit()).Run();
      if (ok) {
        HeadIntoRunLists(fFileHead, fRunLists);
        // A circuit that has run keeps its last solution: new conditions
        // start from a fresh build.
        if (command == kCmdNodeSetIC) fReparse = true;
        SetModified();
      }
      return 0;
    }
    case kCmdStatistics:
      if (fStatistics) {
        fStatistics->Show();
        fStatistics->BringToFront();
        return 0;
      }
      // One statistics window is kept per analysis: while fStatistics is set, the command above
      // only raises it. A window that fails to build is deleted here and the pointer cleared, so
      // the next command tries again. AdoptWindow comes after that test, so a deleted window is
      // never adopted.
      fStatistics = new TStatistics(this, fStatisticsText);
      if (!fStatistics->IsBuilt()) {
        delete fStatistics;
        fStatistics = nullptr;
        return 0;
      }
      yaaf::AdoptWindow(fStatistics);
      return 0;
    case kCmdParameterSweep: {
      (void)EnsureCircuitCurrent();
      TSweepDlog dlog(fFileHead.fSweepParams, Circuit(), this);
      if (!dlog.Run()) return 0;
      // The new .step line also goes into the netlist text, so text and sweep record agree when
      // fReparse makes the circuit be built again.
      if (fNetlistText) {
        std::string text = fNetlistText->GetText();
        ReplaceControlLine(text, ".step", fFileHead.fSweepParams.fStepLine);
        fNetlistText->SetText(text);
      }
      fReparse = true;
      SetModified();
      return 0;
    }
    default: return -1;
  }
}
