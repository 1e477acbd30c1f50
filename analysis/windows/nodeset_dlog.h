// The node set and initial conditions dialog (layout 171): the window's
// own list of node sets and initial conditions, which replaces the circuit
// file's ".nodeset" and ".ic" cards for its runs unless "Use Circuit File"
// is on. Sketchon+ adds a node to the open dialog with 'AGph'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/file/subrecords.h"
#include "analysis/windows/device_lists.h"
#include "platform/yaaf/gui/window.h"

struct LoadedCircuit;

inline constexpr int32_t kNodeSetLayout = 171;

class TNodeSetICDlog {
 public:
  TNodeSetICDlog(NodeSetIC& record, LoadedCircuit* circuit);
  // Runs layout 171 modally: true on OK (the record then holds the dialog).
  bool Run();

  void Initialise(yaaf::XGDialog* dlg);
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

 private:
  bool UseFile(yaaf::XGDialog* dlg) const;
  std::vector<NodeSetICItem>& Shown(yaaf::XGDialog* dlg);
  void FillEntryList(yaaf::XGDialog* dlg);
  void ShowEntry(yaaf::XGDialog* dlg);
  void StorePendingEdit(yaaf::XGDialog* dlg, bool useFile);
  void StopUsingFile(yaaf::XGDialog* dlg, bool copy);
  void AddNode(yaaf::XGDialog* dlg, const std::string& name);
  void Store(yaaf::XGDialog* dlg);

  NodeSetIC& fRecord;
  LoadedCircuit* fCircuit;
  std::vector<NodeSetICItem> fEntries;      // the editable copy
  std::vector<NodeSetICItem> fFileEntries;  // the circuit's own conditions
  NodeChoiceList fNodes;                    // the circuit's nodes of the kind shown
  int32_t fSelected = -1;
  std::string fSetSel;
  bool fEdited = false;
};
