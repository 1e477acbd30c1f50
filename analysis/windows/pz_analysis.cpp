// The pole-zero window and its node picker.
#include "analysis/windows/pz_analysis.h"

#include "analysis/file/file_items.h"
#include "analysis/windows/analysis_host.h"
#include "editor/circuit_editor.h"
#include "editor/window_helpers.h"
#include "frontend/listings.h"
#include "frontend/vectors.h"
#include "input/loaded_circuit.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/report/messages.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// Sets up a pole-zero run between four circuit nodes and shows the roots it finds. The node names
// live in fNodes, which the picker dialog edits, while the input kind and the pole and zero
// choices live in the window's controls. Spec gathers both for the control line and for the checks
// before a run. After a run, OnJobResult turns the job's node numbers back into names and fills
// the listing. The nodes keep one order throughout: input, input reference, output, output
// reference.
constexpr int32_t kNameEdits[4] = {2, 4, 6, 8};

// Gives an empty string if there is no readable engine circuit, no such node or no name. Otherwise
// the pointer is the node's own name, so callers copy it at once.
const char* NodeName(const LoadedCircuit* circuit, int number) {
  const EngineCircuit* engine = ReadableEngineCircuit(circuit);
  const CircuitNode* node = engine ? CKTnodeByNumber(engine, number) : nullptr;
  return node && node->name ? node->name : "";
}

using PzPick = PickerRequest<PzNodes>;

const NodePickerItems& PzPickerItems() {
  // The second number of each pair is an edit field that also stands in kNameEdits, in the same
  // order, so the two must change together.
  static const NodePickerItems items{1, {{3, 2}, {5, 4}, {7, 6}, {9, 8}}, 2};
  return items;
}

int32_t PzPickCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* pick = static_cast<PzPick*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    FillList(dlg->FindItem<XGListControl>(1), CircuitNodeNames(pick->circuit, 0));
    for (int i = 0; i < 4; ++i) dlg->SetItemText(kNameEdits[i], pick->record[i]);
    return 0;
  }
  // List and edit events are tried first, and only what is left goes to EndPicker, whose function
  // stores the four names in the record.
  if (HandleNodePickerEvent(dlg, PzPickerItems(), code, item, pick->lastEdit)) return 0;
  const bool handled = EndPicker(dlg, code, item, [&] {
    for (int i = 0; i < 4; ++i) pick->record[i] = dlg->GetItemText(kNameEdits[i]).substr(0, kNodeNameMax);
  });
  return handled ? 0 : -1;
}

}  // namespace

TPZAnalysis::TPZAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindPZ) {
  fBuilt = Construct(kPzLayout, cardJob, doc);
  if (!fBuilt || !cardJob) return;
  // The cast is unchecked: the caller must pass a pole-zero job.
  const auto* job = static_cast<const PZjob*>(cardJob);
  const int numbers[4] = {job->inputNode, job->inputRefNode, job->outputNode, job->outputRefNode};
  for (int i = 0; i < 4; ++i) fNodes[i] = std::string(NodeName(Circuit(), numbers[i])).substr(0, kNodeNameMax);
  // Any input kind other than voltage selects the current radio.
  ChooseRadio(this, kVoltageRadio, kCurrentRadio, job->inputKind == PZ_INPUT_VOLTAGE ? kVoltageRadio : kCurrentRadio);
  SetItemValue(this, kPolesBox, (job->which & PZ_POLES) ? 1 : 0);
  SetItemValue(this, kZerosBox, (job->which & PZ_ZEROS) ? 1 : 0);
}

const XGDispatchTable* TPZAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgClick, &TPZAnalysis::DoPzClick)};
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TPZAnalysis::DoPzClick(XGMessage& msg) {
  switch (msg.command) {
    case kVoltageRadio:
    // Both radio ids are passed with the clicked one, so one is chosen out of the pair.
    case kCurrentRadio: ChooseRadio(this, kVoltageRadio, kCurrentRadio, msg.command); break;
    case kPolesBox:
    case kZerosBox: break;  // the box has flipped itself
    case kSelectNodes: SelectPZNodes(); return 0;
    default: return -1;
  }
  SetModified();
  return 0;
}

void TPZAnalysis::SelectPZNodes() { (void)RunPicker(this, kPzNodeLayout, PzPickCallback, fNodes); }

PzSpec TPZAnalysis::Spec() const {
  // The braces fill the names in the order of fNodes, so a change of order in PzSpec or fNodes
  // would swap input and output.
  PzSpec s{fNodes[0], fNodes[1], fNodes[2], fNodes[3]};
  s.voltage = ItemValue(this, kVoltageRadio) != 0;
  s.poles = ItemValue(this, kPolesBox) != 0;
  s.zeros = ItemValue(this, kZerosBox) != 0;
  return s;
}

void TPZAnalysis::BuildControlLine() { fControlLine = PzControlLine(Spec()); }

bool TPZAnalysis::ValidateFields() {
  if (!TAnalysis::ValidateFields()) return false;
  const PzSpec s = Spec();
  // Empty names are caught before the lookup in the circuit, so they get an alert of their own.
  if (s.inPlus.empty() || s.inMinus.empty()) {
    ErrorAlertText("Input Nodes must be specified", "");
    return false;
  }
  if (s.outPlus.empty() || s.outMinus.empty()) {
    ErrorAlertText("Output Nodes must be specified", "");
    return false;
  }
  if (!s.poles && !s.zeros) {
    ErrorAlertText("You must check either the pole or zero check box.\n", "");
    return false;
  }
  // The list is built once and serves all four lookups.
  const std::vector<std::string> nodes = AllNodeNames(Circuit());
  for (const std::string* n : {&s.inPlus, &s.inMinus, &s.outPlus, &s.outMinus})
    if (!RequireCircuitName(nodes, *n, "The input and output nodes must be nodes of the circuit.")) return false;
  return true;
}

void TPZAnalysis::OnJobResult(TAnalysisMessage* m) {
  TAnalysis::OnJobResult(m);
  // Without results or a job the texts already in the window are left as they were.
  if (!fHasResults || !fResults || !m->fJob) return;
  const LoadedCircuit* c = Circuit();
  // The run's task says it (the engine copies its options into the engine
  // circuit at every sweep value, which may be going on now).
  const bool keepOp = c && c->special_task && (c->special_task->optionBits & TASK_KEEPOPINFO);
  const auto* job = static_cast<const PZjob*>(m->fJob);
  LockResults();
  // With the keep flag set and at least two plots in the chain, the second is listed, otherwise
  // the first.
  fListedPlot = keepOp && fResults->next_member ? fResults->next_member : fResults;
  // The text is built under the lock because it reads the plot. The controls are set after the
  // lock is released.
  const std::string listing = pole_zero_listing_text(ReadableEngineCircuit(c), job, fListedPlot);
  UnlockResults();
  const int numbers[4] = {job->inputNode, job->inputRefNode, job->outputNode, job->outputRefNode};
  // Relies on four consecutive item ids from kInPlusValue, in the order of the numbers array.
  for (int i = 0; i < 4; ++i) SetItemText(this, kInPlusValue + i, NodeName(c, numbers[i]));
  // A current input makes the transfer function a voltage over a current. Every other kind is
  // shown as "V/V".
  SetItemText(this, kTypeValue, job->inputKind == PZ_INPUT_CURRENT ? "V/I" : "V/V");
  SetItemText(this, kListing, listing);
  // Roots the run could not resolve make its status a warning, in the
  // words the listing ends with.
  if (const std::string shortfall = pole_zero_shortfall_text(job); !shortfall.empty())
    AnalysisHost().StatusSetText(("Warning: " + shortfall.substr(0, shortfall.find('\n'))).c_str());
}

void TPZAnalysis::WriteKindData(XGStream& stream) {
  // Writes every id from kInPlusValue to kTypeValue, so a new id in this range would change the
  // stored data. ReadKindData uses the same range and order.
  for (int32_t id = kInPlusValue; id <= kTypeValue; ++id) WriteStaticText(stream, ItemText(this, id));
  WriteEditText(stream, ItemText(this, kListing));
  for (int32_t id : {kVoltageRadio, kCurrentRadio, kPolesBox, kZerosBox}) stream.WriteBool(ItemValue(this, id) != 0);
  for (const std::string& name : fNodes) WriteFileString(stream, name.substr(0, kNodeNameMax));
}

void TPZAnalysis::ReadKindData(XGStream& stream) {
  std::string text;
  for (int32_t id = kInPlusValue; id <= kTypeValue; ++id)
    if (text = ItemText(this, id); ReadStaticText(stream, text)) SetItemText(this, id, text);
  if (text = ItemText(this, kListing); ReadEditText(stream, text)) SetItemText(this, kListing, text);
  bool flags[4];
  // All four flags are read before any is used, which keeps the stream in step whatever they hold.
  for (bool& f : flags) f = stream.ReadBool();
  // If neither radio was stored as on, the present choice stays. If both were, voltage wins.
  if (flags[0] || flags[1]) ChooseRadio(this, kVoltageRadio, kCurrentRadio, flags[0] ? kVoltageRadio : kCurrentRadio);
  SetItemValue(this, kPolesBox, flags[2]);
  SetItemValue(this, kZerosBox, flags[3]);
  // Uses the same limit, kNodeNameMax, that cut the names when they were written.
  for (std::string& name : fNodes) name = stream.ReadPString(kNodeNameMax);
}
