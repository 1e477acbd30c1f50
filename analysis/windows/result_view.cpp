// Result listing windows.
#include "analysis/windows/result_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/windows/kind_fields.h"
#include "frontend/listings.h"
#include "frontend/vectors.h"
#include "kernel/memory.h"

using namespace yaaf;

// Turns the vectors of a plot into sorted listing text and shows it in a window item. PlotRows
// copies the name, first sample and units out of the plot, and RowsText orders, filters and
// formats such rows. SetListing and ListingText work on the item whose id Build stored, so Build
// has to come first.
std::vector<ResultRow> PlotRows(const DataPlot* plot) {
  std::vector<ResultRow> rows;
  VectorNameEntry* pairs = nullptr;
  const int n = plot ? list_plot_vectors(plot, &pairs, -1) : 0;
  for (int i = 0; i < n && pairs; ++i) {
    const DataVector* v = pairs[i].vector;
    // Entries lacking a vector, a name or a sample are skipped, so sample 0 can be read below.
    if (!v || !pairs[i].name || v->sample_count < 1) continue;
    rows.push_back({pairs[i].name, vec_real(v, 0), v->vector_units});
  }
  checked_free(pairs);
  return rows;
}

std::string RowsText(std::vector<ResultRow> rows, RowOrder order, const std::vector<std::string>& hidden) {
  // The stable sort keeps the incoming order among equal rows. With -3 and 2, kValue puts 2 first
  // and kMagnitude puts -3 first.
  std::stable_sort(rows.begin(), rows.end(), [order](const ResultRow& a, const ResultRow& b) {
    switch (order) {
      case RowOrder::kHierarchical: return CompareHierarchical(a.name.c_str(), b.name.c_str()) < 0;
      case RowOrder::kValue: return a.value > b.value;
      case RowOrder::kMagnitude: return std::fabs(a.value) > std::fabs(b.value);
      default: return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    }
  });
  std::string text;
  for (const ResultRow& row : rows) {
    // A hidden text matches anywhere in the name, with case counting; an empty one would hide
    // every row.
    const bool hide = std::any_of(hidden.begin(), hidden.end(),
                                  [&](const std::string& h) { return row.name.find(h) != std::string::npos; });
    if (!hide) text += row.name + " =\t" + FormatValue(row.value, row.units) + "\n";
  }
  return text;
}

bool TResultView::Build(int32_t layoutID, int32_t listingID) {
  fListingID = listingID;
  std::string error;
  if (!BuildFromLayout(layoutID, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

void TResultView::SetListing(const std::string& text) { SetItemText(this, fListingID, text); }

std::string TResultView::ListingText() const { return ItemText(this, fListingID); }
