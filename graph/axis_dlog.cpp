// The axis set-up dialog (layout 138) and the trace style dialog (layout 160).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "editor/window_helpers.h"
#include "prefs/preferences.h"
#include "graph/graph_dialogs.h"
#include "graph/graph_draw.h"
#include "platform/yaaf/gui/window.h"

using namespace yaaf;

namespace {

// Radio button of each grid kind (0 auto, 1 linear, 2 polar, 3 Smith,
// 5 stacked), and back.
struct KindButton {
  // Compared with the low four bits of the axis's fKind; bit 0x10 beside them is the logarithmic
  // flag.
  int32_t kind;
  int32_t item;
};
constexpr KindButton kKindButtons[] = {
    {0, kAxisAuto}, {1, kAxisLinear}, {2, kAxisPolar}, {3, kAxisSmith}, {5, kAxisStacked}};

// Empty text counts as blank too. The cast is needed because isspace is undefined for negative
// char values.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Cuts the text to N - 1 bytes so that the terminator always fits: an 8-byte field keeps at most 7
// characters.
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  const std::string cut = text.substr(0, N - 1);
  std::memcpy(field, cut.c_str(), cut.size() + 1);
}

const char* const kLineStyleNames[] = {"Solid", "Dotted", "Dash", "Alternate"};

// Style pop-up item of style slot s (1, 3..10), or 0.
int32_t StyleItemOfSlot(int32_t slot) {
  if (slot == 1) return kStyleGridLine;
  // Slot 3 gives the first trace item and slot 10 the one 7 further on; slot 2 falls through to 0.
  if (slot >= 3 && slot <= 10) return kStyleFirstTraceLine + slot - 3;
  return 0;
}

}  // namespace

// ---- axis set-up ----

bool TxAxisDlog::Run() {
  // Handle ends the dialog with 1 once the axis is stored and with 0 on cancel, so true means that
  // the axis was written.
  const int32_t result = RunGraphDialog(138, this);
  fDialog = nullptr;
  return result == 1;
}

void TxAxisDlog::Initialise() {
  XGDialog* d = fDialog;
  if (fYAxis) {
    d->SetTitle("Y-Axis Setup");
    for (int32_t id : {kAxisPolar, kAxisSmith, kAxisStacked}) d->ShowItem(id, false);
  }
  d->SetItemText(kAxisLabel, fAxis->fLabel);
  d->SetItemText(kAxisMax, fAxis->fMax);
  d->SetItemText(kAxisMin, fAxis->fMin);
  d->SetItemText(kAxisDelta, fAxis->fDelta);
  d->SetItemValue(kAxisAutoGrid, fAxis->fAutoGrid);
  d->SetItemValue(kAxisAutoScale, fAxis->fAutoScale);
  // A kind that is not in the table, such as 4, leaves the automatic button chosen.
  int32_t button = kAxisAuto;
  for (const KindButton& k : kKindButtons)
    if (k.kind == (fAxis->fKind & 0xF)) button = k.item;
  ChooseKind(button);
  d->SetItemValue(kAxisLog, (fAxis->fKind & 0x10) != 0);
}

// Sets every button of the group, so exactly one is on when item is in the table. The logarithmic
// box is disabled for polar and Smith grids.
void TxAxisDlog::ChooseKind(int32_t item) {
  for (const KindButton& k : kKindButtons) fDialog->SetItemValue(k.item, k.item == item);
  fDialog->EnableItem(kAxisLog, item != kAxisPolar && item != kAxisSmith);
}

int32_t TxAxisDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  // Stored before anything else because Initialise and ChooseKind reach the controls through
  // fDialog.
  fDialog = dlg;
  if (code == kMsgDialog) {
    if (arg != 2) return -1;
    Initialise();
    return 0;
  }
  if (code == kMsgKeyChange) {
    // Empty limits (or spacing) mean automatic ones; the edit is kept.
    if (item == kAxisMax || item == kAxisMin)
      dlg->SetItemValue(kAxisAutoScale, IsBlank(dlg->GetItemText(kAxisMax)) || IsBlank(dlg->GetItemText(kAxisMin)));
    else if (item == kAxisDelta)
      dlg->SetItemValue(kAxisAutoGrid, IsBlank(dlg->GetItemText(kAxisDelta)));
    return -1;
  }
  if (code != kMsgClick) return -1;
  switch (item) {
    case kAxisAutoScale:
    case kAxisAutoGrid:
    case kAxisLog:
      return 0;  // the check box toggled itself
    case 100: {
      // Limits and spacing in use must be numbers: one that is not is
      // refused by name and the dialog stays, the axis unchanged.
      if (!dlg->GetItemValue(kAxisAutoScale) &&
          !RequireNumberFields({{"Max", dlg->GetItemText(kAxisMax)}, {"Min", dlg->GetItemText(kAxisMin)}}))
        return 0;
      if (!dlg->GetItemValue(kAxisAutoGrid) && !RequireNumberFields({{"Grid Delta", dlg->GetItemText(kAxisDelta)}}))
        return 0;
      fAxis->fAutoGrid = dlg->GetItemValue(kAxisAutoGrid) != 0;
      fAxis->fAutoScale = dlg->GetItemValue(kAxisAutoScale) != 0;
      CopyField(fAxis->fLabel, dlg->GetItemText(kAxisLabel));
      CopyField(fAxis->fMax, dlg->GetItemText(kAxisMax));
      CopyField(fAxis->fMin, dlg->GetItemText(kAxisMin));
      CopyField(fAxis->fDelta, dlg->GetItemText(kAxisDelta));
      int32_t kind = 0;
      for (const KindButton& k : kKindButtons)
        if (dlg->GetItemValue(k.item)) kind = k.kind;
      // A linear grid with the box ticked is stored as 1 | 0x10 = 0x11, which Initialise takes
      // apart again with the masks 0xF and 0x10.
      if (dlg->GetItemValue(kAxisLog)) kind |= 0x10;
      fAxis->fKind = kind;
      dlg->EndDialog(1);
      return 0;
    }
    case 101:
      dlg->EndDialog(0);
      return 0;
    default:
      // A click on a grid button is passed to ChooseKind, which turns the others off; the axis
      // itself changes only at item 100.
      for (const KindButton& k : kKindButtons)
        if (k.item == item) {
          ChooseKind(item);
          return 0;
        }
      return -1;
  }
}

// ---- trace styles ----

TTraceStyleDlog::TTraceStyleDlog(TGraph* graph) : fGraph(graph) { fGraph->fStylesChanged = false; }

// Optional hook that saves the preferences; while it is null, OK still updates the values in
// memory.
bool (*TTraceStyleDlog::sSavePreferences)() = nullptr;

bool TTraceStyleDlog::Run() {
  const int32_t result = RunGraphDialog(160, this);
  fDialog = nullptr;
  return result == 1;
}

void TTraceStyleDlog::Initialise() {
  for (int32_t slot = 0; slot < 10; slot++) {
    auto* pop = fDialog->FindItem<XGPopControl>(kStyleFirstColour + slot);
    if (!pop) continue;
    // Emptied first, so filling the pop-up again does not double its entries.
    pop->Clear();
    for (int32_t i = 0; i < gColorTable.count; i++) pop->AppendItem(gColorTable.rows[i].name);
    // Pop-up values count from 1 and colour indexes from 0. With 16 colours, a stored index of 20
    // is clamped to 15 and shown as entry 16. The clamp needs a table of at least one row.
    pop->SetValue(std::clamp(fGraph->fColorIndex[slot], 0, gColorTable.count - 1) + 1);
  }
  // Slot 2 has no style item; a slot whose pop-up is not found is skipped.
  for (int32_t slot = 1; slot <= 10; slot++) {
    auto* pop = fDialog->FindItem<XGPopControl>(StyleItemOfSlot(slot));
    if (!pop) continue;
    pop->Clear();
    for (const char* name : kLineStyleNames) pop->AppendItem(name);
    pop->SetValue(std::clamp(fGraph->fLineStyle[slot], 0, 3) + 1);
  }
}

// Reverses Initialise: entry 1 becomes index 0. A value of 0 or less names no entry, so the graph
// keeps what it had in that slot.
void TTraceStyleDlog::Store() {
  for (int32_t slot = 0; slot < 10; slot++)
    if (const int32_t v = fDialog->GetItemValue(kStyleFirstColour + slot); v > 0) fGraph->fColorIndex[slot] = v - 1;
  for (int32_t slot = 1; slot <= 10; slot++)
    if (const int32_t item = StyleItemOfSlot(slot))
      if (const int32_t v = fDialog->GetItemValue(item); v > 0) fGraph->fLineStyle[slot] = v - 1;
  fGraph->SetModified();
}

int32_t TTraceStyleDlog::Handle(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  fDialog = dlg;
  if (code == kMsgDialog) {
    if (arg != 2) return -1;
    Initialise();
    return 0;
  }
  if (code == kMsgPopValue) {
    // Remembers an edit not yet applied; Apply clears this and OK passes it on to the graph.
    fChanged = true;
    return 0;
  }
  if (code != kMsgClick) return -1;
  switch (item) {
    // The box is only read when OK is clicked, so nothing is done here.
    case kStyleMakeDefault:
      return 0;
    case kStyleFactory:
      // The pop-ups only: nothing is stored until Apply or OK.
      for (int32_t slot = 0; slot < 10; slot++)
        dlg->SetItemValue(kStyleFirstColour + slot, gIntPrefs[slot].defaultValue + 1);
      for (int32_t slot = 1; slot <= 10; slot++)
        if (const int32_t id = StyleItemOfSlot(slot)) dlg->SetItemValue(id, gLineStylePrefs[slot].defaultStyle + 1);
      fChanged = true;
      return 0;
    case kStyleApply:
      Store();
      fGraph->Redraw();
      // The graph has just been redrawn with these styles, so an OK with no further edit reports
      // no change.
      fChanged = false;
      return 0;
    case kStyleOK:
      // Has to run before the defaults are copied, since they are taken from the graph and not
      // from the pop-ups.
      Store();
      if (dlg->GetItemValue(kStyleMakeDefault)) {
        for (int32_t slot = 0; slot < 10; slot++) gIntPrefs[slot].value = fGraph->fColorIndex[slot];
        // Covers slots 0 to 10, including 0 and 2, which have no pop-up and pass on the graph's
        // present style.
        for (int32_t slot = 0; slot < 11; slot++)
          gLineStylePrefs[slot].style = static_cast<int16_t>(fGraph->fLineStyle[slot]);
        if (sSavePreferences) (void)sSavePreferences();
      }
      // True only for edits made since the last Apply. The constructor cleared the flag, so a
      // cancelled dialog leaves it false.
      fGraph->fStylesChanged = fChanged;
      dlg->EndDialog(1);
      return 0;
    // Drops the edits still in the pop-ups; styles already stored by Apply stay in the graph.
    case kStyleCancel:
      dlg->EndDialog(0);
      return 0;
    default:
      return -1;
  }
}
