// Graph lists of the analysis windows and the host's graph hooks.
#include "graph/link/analysis_graphs.h"

#include <algorithm>
#include <map>

#include "analysis/file/analysis_head.h"
#include "frontend/outcards.h"
#include "graph/graph_dialogs.h"
#include "platform/yaaf/errors.h"

namespace {

// Keeps one list of graphs per analysis in a shared map and routes the host's requests to it by
// analysis pointer. A list is made on demand and lives, owning its graphs, until
// ForgetAnalysisGraphs. The results pop-up mirrors the list's order, so changes to the list are
// followed by a refill. Loading has two stages: ReadRecords gathers graphs in fRead, then EndRead
// either discards them or replaces the present graphs with them.
std::map<TAnalysis*, TAnalysisGraphs*>& Lists() {
  static std::map<TAnalysis*, TAnalysisGraphs*> lists;
  return lists;
}

constexpr int32_t kFirstGraphItem = 4;  // 1-based pop-up items: New Graph, View Data, separator

}  // namespace

// With make false an analysis without a list gives null, so plain queries do not leave empty lists
// behind. The map owns the list; callers must not delete it or keep it beyond
// ForgetAnalysisGraphs.
TAnalysisGraphs* AnalysisGraphs(TAnalysis* analysis, bool make) {
  if (!analysis) return nullptr;
  auto it = Lists().find(analysis);
  if (it != Lists().end()) return it->second;
  if (!make) return nullptr;
  auto* list = new TAnalysisGraphs(analysis);
  Lists()[analysis] = list;
  return list;
}

void ForgetAnalysisGraphs(TAnalysis* analysis) {
  auto it = Lists().find(analysis);
  if (it == Lists().end()) return;
  TAnalysisGraphs* list = it->second;
  // Removed from the map before deletion, so a lookup made while the graphs are being destroyed
  // cannot return the dying list.
  Lists().erase(it);
  delete list;
}

TAnalysisGraphs::~TAnalysisGraphs() {
  // Graphs of an unfinished load are held in fRead, not in fGraphs, and need their own release.
  EndRead(false);
  while (!fGraphs.empty()) {
    TGraph* g = fGraphs.back();
    // Taken off the list before deletion, so the list does not hold a dangling pointer while the
    // graph's destructor runs.
    fGraphs.pop_back();
    delete g;
  }
}

std::string TAnalysisGraphs::GetCircuitText() {
  yaaf::XGView* v = fAnalysis->FindView(kItemCircuit);
  return v ? v->GetText() : std::string();
}

// Graph entries follow the fixed ones in the order of fGraphs; Mark depends on this to find an
// entry by position.
void TAnalysisGraphs::RefillPopup() {
  auto* popup = fAnalysis->FindItem<yaaf::XGPopControl>(kItemResults);
  if (!popup) return;
  // Rebuilt from the fixed items on: the pop-up has no single-item removal.
  std::vector<std::string> fixed;
  for (int32_t i = 1; i < kFirstGraphItem && i <= popup->GetCount(); i++) fixed.push_back(popup->GetItemText(i));
  popup->Clear();
  for (const std::string& t : fixed) popup->AppendItem(t);
  for (TGraph* g : fGraphs) {
    popup->AppendItem(g->GetName());
    // The item just appended is the last one, and items count from 1, so the count is its number.
    popup->SetCheckMark(popup->GetCount(), g->IsVisible());
  }
  popup->SetValue(1);
}

void TAnalysisGraphs::AddGraph(TGraph* graph, bool quiet) {
  // Adding a listed graph again makes no second entry but still refreshes the names and check
  // marks.
  if (std::find(fGraphs.begin(), fGraphs.end(), graph) == fGraphs.end()) fGraphs.push_back(graph);
  RefillPopup();
  if (!quiet) fAnalysis->SendAnalysisAdded(-1, 0);
}

void TAnalysisGraphs::RemoveGraph(TGraph* graph) {
  auto it = std::find(fGraphs.rbegin(), fGraphs.rend(), graph);
  if (it == fGraphs.rend()) return;
  // Converts the reverse iterator to a forward one for the same element: base() alone points one
  // place further on. A graph that is not listed has already returned and is not deleted.
  fGraphs.erase(std::next(it).base());
  delete graph;
  RefillPopup();
  fAnalysis->SetModified();
  fAnalysis->SendAnalysisAdded(-1, 0);
}

bool TAnalysisGraphs::IsGraphNameFree(const std::string& name, const TGraph* asking) {
  // The asking graph is passed over so that it can keep its own name.
  for (TGraph* g : fGraphs)
    if (g != asking && name == g->GetName()) return false;
  return true;
}

void TAnalysisGraphs::Mark(TGraph* graph, bool shown) {
  auto* popup = fAnalysis->FindItem<yaaf::XGPopControl>(kItemResults);
  auto it = std::find(fGraphs.begin(), fGraphs.end(), graph);
  if (!popup || it == fGraphs.end()) return;
  // The graph at index 0 is pop-up item 4, the one at index 2 is item 6.
  popup->SetCheckMark(kFirstGraphItem + static_cast<int32_t>(it - fGraphs.begin()), shown);
}

TGraph* TAnalysisGraphs::NewGraph(const char* expression, bool append) {
  const yaaf::XGRect frame = NextGraphPlace();
  auto* g = new TGraph(this, &frame);
  if (g->Modify(expression, append)) return g;
  // The graph may have entered the list before Modify failed, so it is taken out before deletion;
  // erasing an absent one does nothing.
  fGraphs.erase(std::remove(fGraphs.begin(), fGraphs.end(), g), fGraphs.end());
  delete g;
  RefillPopup();
  return nullptr;
}

yaaf::XGRect TAnalysisGraphs::NextGraphPlace() const {
  yaaf::XGRect frame = fAnalysis->GetFrameRect();
  // Cascades new windows by 20 per graph and starts over after ten: with 13 graphs the step is 60.
  // The right and top edges move, the left and bottom stay.
  const auto step = static_cast<int32_t>(fGraphs.size() % 10) * 20;
  frame.right += step;
  frame.top += step;
  return frame;
}

std::vector<TGraphOwner*> TAnalysisGraphs::OtherResultOwners() {
  std::vector<TGraphOwner*> others;
  for (TAnalysis* a : gAnalyses)
    if (a != fAnalysis && a->GetResults())
      if (TAnalysisGraphs* list = AnalysisGraphs(a)) others.push_back(list);
  return others;
}

// Searches from the newest graph back, so the later one wins if two share an id.
TGraph* TAnalysisGraphs::FindGraph(int32_t id) const {
  for (auto it = fGraphs.rbegin(); it != fGraphs.rend(); ++it)
    if ((*it)->fGraphID == id) return *it;
  return nullptr;
}

void TAnalysisGraphs::WriteRecords(yaaf::XGStream& s) {
  s.WriteInt32(static_cast<int32_t>(fGraphs.size()));
  for (TGraph* g : fGraphs) g->Write(s);
}

void TAnalysisGraphs::ReadRecords(yaaf::XGStream& s) {
  // Drops graphs left over from an earlier load that was not ended.
  EndRead(false);
  // Each graph takes at least its two tags.
  const int32_t count = ReadGraphCount(s, 8);
  for (int32_t i = 0; i < count; ++i) {
    // A record that does not start with its tag leaves the rest of the file
    // out of step: the file is damaged (and a run of bad tags cannot make a
    // window for every eight bytes of it).
    const int64_t at = s.GetPos();
    if (s.ReadFourCC() != kTagGraph) throw yaaf::XGStreamError("A graph record of the file is damaged");
    // The tag was read as a check; the position goes back so that Read meets the record from its
    // start.
    s.SetPos(at);
    auto* g = new TGraph(this);
    g->Hide();  // shown, when stored so, once the whole file is good
    // Stored before Read, so that if Read throws, EndRead(false) can still find and delete the
    // partly read graph. The present graphs in fGraphs stay untouched until the load is accepted.
    fRead.push_back(g);
    g->Read(s, true);  // placed once the whole file is good
  }
}

void TAnalysisGraphs::EndRead(bool keep) {
  std::vector<TGraph*> read;
  // Empties fRead first, so a second call finds nothing and cannot delete or add the same graphs
  // again.
  read.swap(fRead);
  if (!keep) {
    for (TGraph* g : read) delete g;
    return;
  }
  // An accepted load replaces the existing graphs rather than adding to them.
  while (!fGraphs.empty()) {
    TGraph* g = fGraphs.back();
    fGraphs.pop_back();
    delete g;
  }
  const bool results = GetResults() != nullptr;
  for (TGraph* g : read) {
    if (results) (void)g->PlotGraph();
    else g->SetTitle(GetWindowTitle());
    fGraphs.push_back(g);
    g->ApplyStoredPlacement();
    // Comes last, so that plotting and placing do not leave a freshly loaded graph marked as
    // changed.
    g->ClearModified();
  }
  RefillPopup();  // checked entries for the graphs shown
}

void TGraphAnalysisHost::WriteGraphRecords(TAnalysis* analysis, yaaf::XGStream& s) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (list) list->WriteRecords(s);
  else s.WriteInt32(0);
}

void TGraphAnalysisHost::ReadGraphRecords(TAnalysis* analysis, yaaf::XGStream& s) {
  AnalysisGraphs(analysis)->ReadRecords(s);
}

void TGraphAnalysisHost::EndGraphRead(TAnalysis* analysis, bool keep) {
  if (TAnalysisGraphs* list = AnalysisGraphs(analysis, false)) list->EndRead(keep);
}

void TGraphAnalysisHost::UpdateGraphs(TAnalysis* analysis, bool dynamic) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list) return;
  // A copy, so the loop stays valid if updating a graph alters the list.
  const std::vector<TGraph*> graphs = list->Graphs();
  for (TGraph* g : graphs) {
    if (dynamic) g->DynamicUpdate();
    else (void)g->PlotGraph();
  }
}

void TGraphAnalysisHost::MakeCardGraphs(TAnalysis* analysis) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis);
  // Output cards make graphs just once: an analysis that already has graphs keeps those. Results
  // are needed to translate the cards.
  if (!list || !list->Graphs().empty() || !analysis->GetResults()) return;
  WordList* texts = translate_output_cards(analysis->Circuit(), analysis->GetResults());
  // Made at the run's end: shown behind the front window, as a graph there
  // already is redrawn, so the keys typed go on to the field they went to.
  for (WordList* w = texts; w; w = w->next_node)
    if (w->word) {
      // Asked for anew each time, since the place depends on how many graphs the list holds by
      // then.
      const yaaf::XGRect place = list->NextGraphPlace();
      (void)NewGraphWithExpression(list, w->word, &place, true);
    }
  words_free(texts);
}

void TGraphAnalysisHost::NewGraph(TAnalysis* analysis) {
  if (TAnalysisGraphs* list = AnalysisGraphs(analysis)) (void)list->NewGraph(nullptr, false);
}

// The index is a zero-based position in the list, not a pop-up item number; out-of-range values
// are ignored.
void TGraphAnalysisHost::ShowGraph(TAnalysis* analysis, int32_t index) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list || index < 0 || index >= static_cast<int32_t>(list->Graphs().size())) return;
  list->Graphs()[static_cast<size_t>(index)]->ShowGraph();
}

bool TGraphAnalysisHost::EditExpression(TAnalysis* analysis, std::string& expression, bool sort, int32_t level) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis);
  if (!list) return false;
  // A temporary setup carries the text through the dialog. The caller's expression changes only if
  // the dialog succeeds; sort and level go in but do not come back.
  TGraphSetup setup;
  setup.fYAxis.fExpression = expression;
  setup.fSortBySubckt = sort;
  setup.fHierarchyLevel = level;
  if (!RunGraphSetupDialog(&setup, list, true)) return false;
  expression = setup.fYAxis.fExpression;
  return true;
}

void TGraphAnalysisHost::AnalysisRenamed(TAnalysis* analysis) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list) return;
  for (TGraph* g : list->Graphs()) g->SetTitle(analysis->GetTitle());
}

// Appends to both vectors without clearing them. They grow in step, so a name and its id share an
// index if the vectors start at equal length.
void TGraphAnalysisHost::ListGraphs(TAnalysis* analysis, std::vector<std::string>& names, std::vector<int32_t>& ids) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list) return;
  for (const TGraph* g : list->Graphs()) {
    names.emplace_back(g->GetName());
    ids.push_back(g->fGraphID);
  }
}

yaaf::XGPrinter* TGraphAnalysisHost::GetPrinter(TAnalysis* analysis) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis);
  return list ? list->GetPrinter() : nullptr;
}

int32_t TGraphAnalysisHost::GraphCount(TAnalysis* analysis) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  return list ? static_cast<int32_t>(list->Graphs().size()) : 0;
}

void TGraphAnalysisHost::DrawGraphForPrint(TAnalysis* analysis, int32_t index, yaaf::XGDrawDevice& device,
                                           const yaaf::XGRect& page) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list || index < 0 || index >= static_cast<int32_t>(list->Graphs().size())) return;
  list->Graphs()[static_cast<size_t>(index)]->DrawForPrint(device, page);
}

void TGraphAnalysisHost::ShowGraphs(TAnalysis* analysis) {
  TAnalysisGraphs* list = AnalysisGraphs(analysis, false);
  if (!list) return;
  // Visible graphs are raised in list order, so the last of them ends up in front; hidden ones
  // stay hidden.
  for (TGraph* g : list->Graphs())
    if (g->IsVisible()) g->BringToFront();
}
