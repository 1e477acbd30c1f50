// The operating-point window and its listing.
#include "analysis/windows/op_analysis.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "kernel/report/messages.h"
#include "analysis/file/file_items.h"
#include "analysis/windows/kind_fields.h"
#include "prefs/preferences.h"
#include "frontend/listings.h"
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "input/numbers.h"
#include "kernel/memory.h"

using namespace yaaf;

// Turns one operating point into sorted "name = value" lines and keeps the window's choice of
// sweep member. Job results and the sweep pop-up set fShownPlot, and ListOperatingPoint rebuilds
// the text from it whenever the level, the sort box or the netlist preferences change. The chain
// of results is walked and read between LockResults and UnlockResults. The name comparison at the
// top, which ranks digit runs by value and letters without regard to case, orders the listing
// while the sort box is off.
int CompareNaturalNames(const char* a, const char* b) {
  while (*a && *b) {
    const bool da = std::isdigit(static_cast<unsigned char>(*a)), db = std::isdigit(static_cast<unsigned char>(*b));
    if (da && db) {
      // Compare the digit runs by value: skip leading zeros, then length, then digits.
      while (*a == '0') ++a;
      while (*b == '0') ++b;
      const char* ea = a;
      const char* eb = b;
      while (std::isdigit(static_cast<unsigned char>(*ea))) ++ea;
      while (std::isdigit(static_cast<unsigned char>(*eb))) ++eb;
      // With leading zeros gone the longer run is the larger number, so no run is converted and
      // long ones cannot overflow. For "v2" and "v10" the lengths are 1 and 2, which gives -1.
      if (ea - a != eb - b) return ea - a < eb - b ? -1 : 1;
      const int c = std::strncmp(a, b, static_cast<size_t>(ea - a));
      if (c) return c < 0 ? -1 : 1;
      // Runs of equal value are passed over whole, so "r01" and "r1" compare as equal names.
      a = ea;
      b = eb;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++a, ++b;
  }
  // One name is a prefix of the other here, and the shorter sorts first: "v1" before "v1a".
  if (*a) return 1;
  if (*b) return -1;
  return 0;
}

TOPAnalysis::TOPAnalysis(AnalysisJob* cardJob, TAnalysisDoc* doc) : TAnalysis(kKindOP) {
  XGSend::AddReceiver(this);
  fBuilt = Construct(kOPLayout, cardJob, doc);
}

// Undoes the AddReceiver of the constructor, so XGSend keeps no pointer to a destroyed window.
TOPAnalysis::~TOPAnalysis() { XGSend::RemoveReceiver(this); }

void TOPAnalysis::FindKindItems() {
  auto* level = FindItem<XGPopControl>(kLevelPopup);
  // Filled only while empty, so a repeated call neither doubles the items nor resets the chosen
  // level.
  if (level && level->GetCount() == 0) {
    FillLevelPopup(level);
    level->SetValue(1);
  }
  // The sweep controls stay disabled until OnJobResult finds a sweep name in the results.
  if (XGView* v = FindView(kSweepPopup)) v->Disable();
  if (XGView* v = FindView(kSweptName)) v->Disable();
}

const XGDispatchTable* TOPAnalysis::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgPopValue, &TOPAnalysis::DoOPPopup),
      Row(kMsgClick, &TOPAnalysis::DoOPClick),
      Row(MsgCode("NPrf"), &TOPAnalysis::DoNetlistPrefs),
  };
  static const XGDispatchTable table = {rows, std::size(rows), TAnalysis::GetDispatchTable()};
  return &table;
}

int32_t TOPAnalysis::DoOPPopup(XGMessage& msg) {
  if (msg.command == kSweepPopup) {
    SelectSweepMember();
    return 0;
  }
  if (msg.command == kLevelPopup) {
    ListOperatingPoint();
    SetModified();
    return 0;
  }
  return -1;
}

int32_t TOPAnalysis::DoOPClick(XGMessage& msg) {
  if (msg.command != kSortBox) return -1;
  // The box has flipped itself.
  ListOperatingPoint();
  SetModified();
  return 0;
}

int32_t TOPAnalysis::DoNetlistPrefs(XGMessage&) {
  ListOperatingPoint();
  // Answers -1, as the other handlers do for a command that is not theirs, although the listing
  // has been redone. The document is not marked modified.
  return -1;
}

void TOPAnalysis::OnJobStarted(TAnalysisMessage* m) {
  // With no plot to show, ListOperatingPoint returns at once, so the old listing text stays until
  // a result arrives.
  fShownPlot = nullptr;
  TAnalysis::OnJobStarted(m);
}

void TOPAnalysis::OnJobResult(TAnalysisMessage* m) {
  TAnalysis::OnJobResult(m);
  fShownPlot = nullptr;
  if (!fHasResults || !fResults) return;
  auto* sweep = FindItem<XGPopControl>(kSweepPopup);
  XGView* swept = FindView(kSweptName);
  if (sweep) sweep->Clear();
  if (fResults->sweep_name && *fResults->sweep_name) {
    if (swept) {
      swept->SetText(fResults->sweep_name);
      swept->Enable();
    }
    if (sweep) sweep->Enable();
    std::vector<std::string> values;
    // The values are formatted into strings under the lock, and the pop-up is filled from the
    // strings after it is released.
    LockResults();
    int32_t i = 0;
    for (DataPlot* p = fResults; p; p = p->next_member, ++i) {
      values.push_back(format_number(p->sweep_value, p->sweep_units, gDisplayPrecision.load()));
      if (i == fShownIndex) fShownPlot = p;
    }
    UnlockResults();
    if (sweep)
      for (const std::string& v : values) sweep->AppendItem(v);
    // A result notice can come while the sweep is still adding members: the
    // chosen member may not exist yet, so show the first without forgetting
    // the choice (a later notice of the same run finds it).
    int32_t shown = fShownIndex;
    if (!fShownPlot) {
      fShownPlot = fResults;
      shown = 0;
    }
    // Pop-up values count from 1, members from 0. With fShownIndex 3 and two members so far, the
    // pop-up shows 1 while fShownIndex stays 3.
    if (sweep) sweep->SetValue(shown + 1);
  } else {
    if (sweep) sweep->Disable();
    if (swept) swept->Disable();
    fShownPlot = fResults;
  }
  ListOperatingPoint();
}

void TOPAnalysis::SelectSweepMember() {
  auto* sweep = FindItem<XGPopControl>(kSweepPopup);
  if (!sweep || !fResults) return;
  const int32_t n = sweep->GetValue() - 1;
  LockResults();
  DataPlot* p = fResults;
  int32_t steps = 0;
  // Stops at the last member if the pop-up asks for more: value 5 with three members ends at steps
  // 2, and the pop-up is then set back to 3.
  while (steps < n && p->next_member) {
    p = p->next_member;
    ++steps;
  }
  UnlockResults();
  fShownPlot = p;
  fShownIndex = steps;
  sweep->SetValue(steps + 1);
  ListOperatingPoint();
  SetModified();
}

std::string TOPAnalysis::ListingText() const {
  XGView* v = FindView(kListing);
  return v ? v->GetText() : std::string();
}

void TOPAnalysis::ListOperatingPoint() {
  if (!fShownPlot) return;
  XGView* listing = FindView(kListing);
  if (!listing) return;
  auto* level = FindItem<XGPopControl>(kLevelPopup);
  // Pop-up value 1 ("All") lists every level; value v lists level v - 2.
  const int32_t levelArg = level ? level->GetValue() - 2 : -1;
  XGView* sortBox = FindView(kSortBox);
  const bool byHierarchy = sortBox && sortBox->GetValue();
  std::string text;
  LockResults();
  VectorNameEntry* pairs = nullptr;
  // A pop-up without a choice (value 0) gives -2, which is passed as -1 like "All". Value 2 gives
  // level 0.
  const int n = list_plot_vectors(fShownPlot, &pairs, levelArg < 0 ? -1 : levelArg);
  if (n > 0 && pairs) {
    // The copies still point at the vectors of the plot, so the lock is held until the last value
    // has been read.
    std::vector<VectorNameEntry> sorted(pairs, pairs + n);
    // The stable sort keeps names that compare equal, such as "r01" and "r1", in the order in
    // which they were listed.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const VectorNameEntry& a, const VectorNameEntry& b) {
      return byHierarchy ? CompareVectorsByHierName(&a, &b) < 0 : CompareNaturalNames(a.name, b.name) < 0;
    });
    for (const VectorNameEntry& e : sorted) {
      // Sample 0 is read below, so a vector without samples is left out.
      if (!e.vector || e.vector->sample_count < 1) continue;
      text += std::string(e.name) + " = " +
              format_number(vec_real(e.vector, 0), e.vector->vector_units, gDisplayPrecision.load()) + "\n";
    }
  }
  checked_free(pairs);
  UnlockResults();
  listing->SetText(text);
}

// ReadKindData reads these items in the same order, so the two must change together. The listing
// is stored as text and can be shown again without a run.
void TOPAnalysis::WriteKindData(XGStream& stream) {
  WriteEditText(stream, ListingText());
  XGView* sortBox = FindView(kSortBox);
  stream.WriteInt32(sortBox ? sortBox->GetValue() : 0);
  auto* level = FindItem<XGPopControl>(kLevelPopup);
  // The pop-up's value counts from 0 in the file.
  stream.WriteInt32(level ? level->GetValue() - 1 : 0);
  XGView* swept = FindView(kSweptName);
  WriteStaticText(stream, swept ? swept->GetText() : std::string());
  stream.WriteInt32(fShownIndex);
}

void TOPAnalysis::ReadKindData(XGStream& stream) {
  std::string text = ListingText();
  if (ReadEditText(stream, text))
    if (XGView* v = FindView(kListing)) v->SetText(text);
  const int32_t sort = stream.ReadInt32();
  if (XGView* v = FindView(kSortBox)) v->SetValue(sort ? 1 : 0);
  const int32_t level = stream.ReadInt32();
  // A level outside the pop-up's items is ignored: with four items, 0 to 3 are taken and become
  // values 1 to 4.
  if (auto* pop = FindItem<XGPopControl>(kLevelPopup))
    if (level >= 0 && level < pop->GetCount()) pop->SetValue(level + 1);
  XGView* swept = FindView(kSweptName);
  text = swept ? swept->GetText() : std::string();
  if (ReadStaticText(stream, text) && swept) swept->SetText(text);
  // A negative index becomes 0. One that is too large is harmless, as OnJobResult shows the first
  // member when it finds no match.
  fShownIndex = std::max<int32_t>(0, stream.ReadInt32());
}
