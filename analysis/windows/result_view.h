// TResultView: a window listing the one-sample results of an analysis
// window, one "name =\tvalue" line per row, above a bar of sort and filter
// choices (the noise window's integrated-noise view, the sensitivity
// window's DC results view). The rows are copies of the values, taken from
// the owner's results when it asks; the view never reads the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/units_code.h"
#include "platform/yaaf/gui/window.h"

struct DataPlot;

struct ResultRow {
  std::string name;
  double value = 0.0;
  UnitsCode units = UNITS_NONE;
};

// The one-sample values of every non-empty vector of the plot, in the
// plot's order (the first sample's real part).
std::vector<ResultRow> PlotRows(const DataPlot* plot);

enum class RowOrder { kBytes, kHierarchical, kValue, kMagnitude };
// The rows sorted (by name in byte or hierarchical order, by value or by
// magnitude, larger first), each "name =\tvalue units\n"; rows whose name
// holds one of the hidden texts are left out.
std::string RowsText(std::vector<ResultRow> rows, RowOrder order, const std::vector<std::string>& hidden = {});

class TResultView : public yaaf::XGForm {
 public:
  // Builds the window from the layout; false when it could not be built.
  bool Build(int32_t layoutID, int32_t listingID);
  // Sets the listing from RowsText of the owner's present rows.
  virtual void Refresh() = 0;
  // Closing: the owner forgets the view.
  bool CanClose() override {
    Forget(true);
    return true;
  }
  // The owner is going: the view forgets it and closes.
  void Detach() {
    Forget(false);
    (void)Close();
  }
  std::string ListingText() const;

 protected:
  // Drops the owner; tellOwner: clear the owner's pointer to the view first.
  virtual void Forget(bool tellOwner) = 0;
  void SetListing(const std::string& text);
  int32_t fListingID = 0;
};

// Refreshes the open view in slot and brings it to front, or makes a new
// view of the owner, hands it to the layer and shows it.
template <typename View, typename Owner>
void ShowResultView(View*& slot, Owner* owner, int32_t layoutID, int32_t listingID) {
  if (slot) {
    slot->Refresh();
    slot->BringToFront();
    return;
  }
  auto* view = new View(owner);
  if (!view->Build(layoutID, listingID)) {
    delete view;
    return;
  }
  slot = view;
  yaaf::AdoptWindow(view);
  view->InitWindow();
  view->Show();
  view->BringToFront();
}
