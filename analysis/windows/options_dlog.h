// TOptionsDlog: the run options dialog (layout 155). It edits a copy of an
// analysis window's RunOpts: the circuit's own ".options" values (preset 0),
// the engine defaults (1), values typed by the user (2) or one of three
// accuracy presets (3-5) applied to the values on show. Temperatures are
// shown in degrees Celsius and kept in kelvin.
#pragma once

#include <cstdint>

#include "analysis/windows/run_opts.h"

struct LoadedCircuit;
namespace yaaf {
class XGDialog;
}

inline constexpr int32_t kOptionsLayout = 155;

class TOptionsDlog {
 public:
  // record: the window's options (written only on OK); circuit: the
  // circuit whose ".options" values preset 0 shows, or null.
  TOptionsDlog(RunOpts& record, LoadedCircuit* circuit);
  // Runs the dialog; true on OK.
  bool Run();

  // The dialog's state (the callback drives it).
  void Initialise(yaaf::XGDialog* dlg);
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item);

 private:
  RunOpts CircuitValues() const;
  void ShowValues(yaaf::XGDialog* dlg, const RunOpts& values);
  void ReadFields(yaaf::XGDialog* dlg, RunOpts& values) const;
  void FillOrderPopup(yaaf::XGDialog* dlg, int32_t method, int32_t order);
  void ChangePreset(yaaf::XGDialog* dlg, int32_t preset);
  void ShowCustom(yaaf::XGDialog* dlg, bool edited);

  RunOpts& fRecord;
  RunOpts fCopy;  // the record as the dialog edits it
  LoadedCircuit* fCircuit;
  RunOpts fWork;  // the working copy of the option values
  int32_t fShown = kRunOptsCircuit;
  bool fShowingCircuit = false;
  bool fEdited = false;
};
