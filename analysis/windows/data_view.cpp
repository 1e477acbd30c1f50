// The data selection dialog and the data view window.
#include "analysis/windows/data_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/device_lists.h"
#include "analysis/windows/kind_fields.h"
#include "analysis/windows/op_analysis.h"
#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "frontend/datatable.h"
#include "frontend/listings.h"
#include "frontend/plots.h"
#include "frontend/settings.h"
#include "input/numbers.h"
#include "kernel/memory.h"
#include "platform/yaaf/gui/alert.h"

using namespace yaaf;

namespace {

// Names are compared and kept at 255 characters, as the dialog's lists hold them.
constexpr size_t kNameMax = 255;

void NotEnoughMemory() { (void)XGWarningAlertText("Not enough memory to display all the data", "Try choosing fewer vectors"); }

}  // namespace

void SelectionOfView(const ViewParams& params, DataTableSelection& out) {
  out.names = params.fSelected ? *params.fSelected : std::vector<std::string>();
  out.pointers.clear();
  for (const std::string& n : out.names) out.pointers.push_back(n.c_str());
  out.expressions = params.fExpression;
}

// ---- the selection dialog ----

bool TViewDataDlog::Run() {
  const int32_t result = XGDialog::RunModalDialog(
      kSelectDataLayout,
      [](XGDialog* d, uint32_t code, int32_t item, intptr_t arg) {
        return static_cast<TViewDataDlog*>(d->GetUserData())->Handle(d, code, item, arg);
      },
      this);
  fDialog = nullptr;
  return result == 1;
}

void TViewDataDlog::AddDefaultEntry() {
  auto* selected = fDialog->FindItem<XGListControl>(kSelectedList);
  if (!selected) return;
  std::string scale;
  fOwner->LockResults();
  if (const DataPlot* p = fOwner->GetResults(); p && p->plot_scale && p->plot_scale->vector_name)
    scale = p->plot_scale->vector_name;
  fOwner->UnlockResults();
  if (!scale.empty()) selected->InsertItem(scale);
}

void TViewDataDlog::Initialise() {
  fDialog->SetItemValue(kSortBox, fParams->fSortBySubckt ? 1 : 0);
  if (auto* level = fDialog->FindItem<XGPopControl>(kLevelPopup)) {
    FillLevelPopup(level);
    level->SetValue(std::clamp<int32_t>(fParams->fLevel, 0, level->GetCount() - 1) + 1);
  }
  FillVectorLists();
  auto* selected = fDialog->FindItem<XGListControl>(kSelectedList);
  if (!selected) return;
  selected->Clear();
  if (fParams->fSelected && !fParams->fSelected->empty()) {
    for (const std::string& name : *fParams->fSelected) selected->InsertItem(name);
  } else {
    AddDefaultEntry();
  }
}

void TViewDataDlog::FillVectorLists() {
  auto* nodes = fDialog->FindItem<XGListControl>(kNodeList);
  auto* currents = fDialog->FindItem<XGListControl>(kCurrentList);
  if (!nodes || !currents) return;
  nodes->Clear();
  currents->Clear();
  // Level -1 lists every level ("All" is the pop-up's first entry).
  const int32_t level = fDialog->GetItemValue(kLevelPopup) - 2;
  std::vector<std::string> names;
  fOwner->LockResults();
  if (const DataPlot* plot = fOwner->GetResults()) {
    VectorNameEntry* entries = nullptr;
    const int n = list_plot_vectors(plot, &entries, level);
    for (int i = 0; i < n; ++i)
      if (entries[i].name) names.emplace_back(entries[i].name);
    checked_free(entries);
  }
  fOwner->UnlockResults();
  const bool hier = fDialog->GetItemValue(kSortBox) != 0;
  std::stable_sort(names.begin(), names.end(), [hier](const std::string& a, const std::string& b) {
    return (hier ? CompareHierarchical(a.c_str(), b.c_str()) : CompareNaturalNames(a.c_str(), b.c_str())) < 0;
  });
  nodes->SuspendDrawing(true);
  currents->SuspendDrawing(true);
  for (const std::string& name : names) (name.find_first_of("#@") != std::string::npos ? currents : nodes)->InsertItem(name);
  // The names picked last time are selected again, else the first.
  auto select = [](XGListControl* list, const std::string& last) {
    int32_t chosen = list->GetCount() > 0 ? 0 : -1;
    for (int32_t i = 0; i < list->GetCount(); ++i)
      if (!last.empty() && list->GetItemText(i).compare(0, kNameMax, last, 0, kNameMax) == 0) chosen = i;
    if (chosen >= 0) list->SetValue(chosen);
  };
  select(nodes, fParams->fSourceSel1);
  select(currents, fParams->fSourceSel2);
  nodes->SuspendDrawing(false);
  currents->SuspendDrawing(false);
}

void TViewDataDlog::AddFrom(int32_t listID, bool all) {
  auto* from = fDialog->FindItem<XGListControl>(listID);
  auto* to = fDialog->FindItem<XGListControl>(kSelectedList);
  if (!from || !to) return;
  for (int32_t i = 0; i < from->GetCount(); ++i) {
    if (!all && !from->IsSelected(i)) continue;
    const std::string name = from->GetItemText(i);
    if (!ListHolds(to, name)) to->InsertItem(name);
  }
}

void TViewDataDlog::EditViewExpressions() {
  std::string text = fParams->fExpression;
  if (AnalysisHost().EditExpression(fOwner, text, fDialog->GetItemValue(kSortBox) != 0,
                                         fDialog->GetItemValue(kLevelPopup)))
    fParams->fExpression = text;
}

void TViewDataDlog::TakeValues() {
  fParams->fSortBySubckt = fDialog->GetItemValue(kSortBox) != 0;
  fParams->fLevel = std::max<int32_t>(fDialog->GetItemValue(kLevelPopup) - 1, 0);
  std::vector<std::string> names;
  if (auto* list = fDialog->FindItem<XGListControl>(kSelectedList))
    for (int32_t i = 0; i < list->GetCount(); ++i) names.push_back(list->GetItemText(i));
  fParams->fSelected = std::move(names);
}

int32_t TViewDataDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  fDialog = dlg;
  if (code == kMsgDialog) {
    if (arg != 2) return -1;
    Initialise();
    return 0;
  }
  if (code == kMsgClick) {
    switch (item) {
      case kAddNodes: AddFrom(kNodeList, false); return 0;
      case kAddAllNodes: AddFrom(kNodeList, true); return 0;
      case kAddCurrents: AddFrom(kCurrentList, false); return 0;
      case kAddAllCurrents: AddFrom(kCurrentList, true); return 0;
      case kDelete: DeleteSelectedLines(dlg->FindItem<XGListControl>(kSelectedList)); return 0;
      case kDeleteAll:
        if (auto* list = dlg->FindItem<XGListControl>(kSelectedList)) list->Clear();
        AddDefaultEntry();
        return 0;
      case kExpression: EditViewExpressions(); return 0;
      case kSortBox: FillVectorLists(); return 0;  // the box has flipped itself
      case kOK:
        TakeValues();
        dlg->EndDialog(1);
        return 0;
      case kCancel: dlg->EndDialog(0); return 0;
      default: return -1;
    }
  }
  if (code == kMsgListSelect && (item == kNodeList || item == kCurrentList)) {
    AddFrom(item, false);
    return 0;
  }
  if (code == kMsgListValue && (item == kNodeList || item == kCurrentList)) {
    const std::string name = SelectedName(dlg->FindItem<XGListControl>(item)).substr(0, kNameMax);
    (item == kNodeList ? fParams->fSourceSel1 : fParams->fSourceSel2) = name;
    return 0;
  }
  if (code == kMsgPopValue && item == kLevelPopup) {
    FillVectorLists();
    return 0;
  }
  return -1;
}

// ---- the data view window ----

TViewData::TViewData(TAnalysis* owner, ViewParams* params) : fOwner(owner), fViewParams(params) {
  std::string error;
  fBuilt = BuildFromLayout(kViewDataLayout, error);
  if (!fBuilt) {
    (void)XGErrorAlert((128 << 16) | 4, {std::to_string(kViewDataLayout), error});
    return;
  }
  InitWindow();
}

TViewData::~TViewData() {
  if (fOwner && fOwner->fDataView == this) fOwner->fDataView = nullptr;
}

const XGDispatchTable* TViewData::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {Row(kMsgClick, &TViewData::DoClick), Row(kMsgPopValue, &TViewData::DoPopup)};
  static const XGDispatchTable table = {rows, std::size(rows), XGForm::GetDispatchTable()};
  return &table;
}

void TViewData::InitWindow() {
  fDataText = FindItem<XGEditText>(kDataPane);
  fHeaderText = FindItem<XGEditText>(kHeaderPane);
  fSweptName = FindView(kSweptName);
  fSweepPopup = FindItem<XGPopControl>(kSweepPopup);
}

bool TViewData::CanClose() {
  if (fOwner && Widget()) fOwner->fDataViewRect = GetContentRect();
  return true;
}

void TViewData::SetTitleFor(const std::string& analysisName) {
  SetTitle(analysisName + fe_analysis_separator() + "Data");
}

std::string TViewData::HeaderText() const { return fHeaderText ? fHeaderText->GetText() : std::string(); }
std::string TViewData::DataText() const { return fDataText ? fDataText->GetText() : std::string(); }

void TViewData::Refresh(DataPlot* family) {
  DataPlot* shown = family;
  if (family && fSweepPopup) {
    // A run may be adding members to the family (and the window renaming
    // it): what the popup shows is read under the window's lock. While the
    // run is still making the family, the chosen member may not exist yet:
    // the newest one stands in for it, and the choice is kept for the
    // refresh that follows.
    int32_t index = 0, shownIndex = 0;
    std::vector<std::string> values;
    std::string sweptName;
    if (fOwner) fOwner->LockResults();
    const bool members = family->next_member != nullptr;
    if (members) {
      if (family->sweep_name) sweptName = family->sweep_name;
      for (DataPlot* m = family; m; m = m->next_member, ++index) {
        values.push_back(format_number(m->sweep_value, m->sweep_units, gDisplayPrecision.load()));
        if (index <= fViewParams->fFamilyIndex) {
          shown = m;
          shownIndex = index;
        }
      }
    }
    if (fOwner) fOwner->UnlockResults();
    fSweepPopup->Clear();
    if (members) {
      fSweepPopup->Enable();
      if (fSweptName) fSweptName->SetText(sweptName);
      for (const std::string& v : values) fSweepPopup->AppendItem(v);
      fSweepPopup->SetValue(shownIndex + 1);
    } else {
      fSweepPopup->Disable();
      if (fSweptName) fSweptName->SetText("");
    }
  }
  ShowPlot(shown);
}

void TViewData::ShowPlot(DataPlot* plot) {
  if (!fDataText || !fHeaderText) return;
  fDataText->SetText("");
  fHeaderText->SetText("");
  if (!plot) return;
  const int32_t digits = gDisplayPrecision.load();
  // A tab stop just past the column width: a header name padded to the
  // width and a value of at most that many characters both reach it, so
  // the header stays over its column.
  fDataText->SetTabWidth(digits + 10);
  fHeaderText->SetTabWidth(digits + 10);
  DataTableSelection selection;
  SelectionOfView(*fViewParams, selection);
  const DataTableView view = selection.View();
  std::string data, header;
  bool cut = false;
  try {
    if (fOwner) fOwner->LockResults();
    const int64_t written = WriteDataTable(&view, data, &header, nullptr, plot, digits, "\t", false);
    if (fOwner) fOwner->UnlockResults();
    if (written <= 0) return;
  } catch (const std::bad_alloc&) {
    if (fOwner) fOwner->UnlockResults();
    data.clear();
    cut = true;
  }
  try {
    fHeaderText->SetText(header);
    fDataText->SetText(data);
  } catch (const std::bad_alloc&) {
    // The pane's layout ran out: keep the table's first 4096 bytes.
    data.resize(std::min<size_t>(data.size(), 4096));
    fDataText->SetText(data);
    cut = true;
  }
  if (cut) NotEnoughMemory();
}

int32_t TViewData::DoClick(XGMessage& msg) {
  if (msg.command != kModify) return -1;
  if (fOwner) (void)fOwner->ViewData();
  return 0;
}

int32_t TViewData::DoPopup(XGMessage& msg) {
  if (msg.command != kSweepPopup || !fOwner) return -1;
  const int32_t n = static_cast<int32_t>(msg.arg) - 1;
  fOwner->LockResults();
  DataPlot* m = fOwner->GetResults();
  int32_t steps = 0;
  while (m && steps < n && m->next_member) {
    m = m->next_member;
    ++steps;
  }
  fOwner->UnlockResults();
  fViewParams->fFamilyIndex = steps;
  ShowPlot(m);
  return 0;
}
