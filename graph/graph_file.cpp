// A graph's records in the analysis file ('Graf', 'GVew', 'GTxt'), also the
// carrier of Duplicate through a memory stream, and window placement inside
// the usable screen.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "editor/window_helpers.h"
#include "graph/graph_window.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/gui/app.h"

using yaaf::XGRect;
using yaaf::XGStream;

namespace {

constexpr int16_t kGraphRecordVersion = 2;
constexpr int16_t kGraphViewVersion = 1;
// The fewest bytes a 'GTxt' record can take: tag, empty blob, two doubles,
// empty string, int16, empty string, two int32.
constexpr int64_t kMinTextRecordBytes = 4 + 4 + 8 + 8 + 2 + 2 + 2 + 4 + 4;

// A string item into a char field: at most size - 1 characters kept.
template <std::size_t N>
void ReadField(XGStream& s, char (&field)[N]) {
  const std::string text = s.ReadPString(N - 1);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

void WriteField(XGStream& s, const char* text) {
  s.WritePString(std::string_view(text, strnlen(text, 255)));
}

int16_t ToInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Bytes left in a stream of known length; -1 when unknown.
int64_t BytesLeft(const XGStream& s) {
  const int64_t length = s.GetLength();
  return length < 0 ? -1 : std::max<int64_t>(0, length - s.GetPos());
}

void WriteAxis(XGStream& s, const TAxisSetup& a) {
  s.WriteBool(a.fReserved);
  s.WriteBool(a.fAutoScale);
  s.WriteBool(a.fAutoGrid);
  s.WriteInt32(a.fKind);
  WriteField(s, a.fMin);
  WriteField(s, a.fMax);
  WriteField(s, a.fDelta);
  s.WriteBlob(a.fExpression);
  WriteField(s, a.fLabel);
}

void ReadAxis(XGStream& s, TAxisSetup& a) {
  a.fReserved = s.ReadBool();
  a.fAutoScale = s.ReadBool();
  a.fAutoGrid = s.ReadBool();
  a.fKind = s.ReadInt32();
  ReadField(s, a.fMin);
  ReadField(s, a.fMax);
  ReadField(s, a.fDelta);
  a.fExpression = s.ReadBlob();  // bounded by the bytes left
  ReadField(s, a.fLabel);
}

void WriteCursor(XGStream& s, const GraphCursor& c) {
  s.WriteDouble(c.x);
  s.WriteDouble(c.y);
  s.WriteDouble(c.third);
  WriteField(s, c.trace_name);
  s.WriteBool(c.drawn);
  s.WriteBool(c.shown);
  s.WriteBool(c.placed);
  s.WriteBool(c.small);
}

void ReadCursor(XGStream& s, GraphCursor& c) {
  c.x = s.ReadDouble();
  c.y = s.ReadDouble();
  c.third = s.ReadDouble();
  ReadField(s, c.trace_name);
  c.trace = nullptr;  // found again by name at the next plot
  c.drawn = s.ReadBool();
  c.shown = s.ReadBool();
  c.placed = s.ReadBool();
  c.small = s.ReadBool();
}

void WriteText(XGStream& s, const GraphTextRecord& t) {
  s.WriteFourCC(kTagGraphText);
  s.WriteBlob(t.fText);
  s.WriteDouble(t.fAnchorX);
  s.WriteDouble(t.fAnchorY);
  s.WritePString(std::string_view(t.fMarker).substr(0, 255));
  s.WriteInt16(t.fAnchorMode);
  s.WritePString("");  // reserved text
  s.WriteInt32(0);     // reserved
  s.WriteInt32(0);     // reserved
}

// A fixed anchor's stored offset as the layout can take it: pixels within
// the 16-bit coordinate range, a fraction of the plot's width or height
// within 0..1 (where a box placed by hand has it); not a number: 0. A data
// anchor (code 0) is kept: the axes convert it with their own guards.
double RepairedOffset(double value, int code, int fractionCode) {
  if (code == 0) return value;
  if (std::isnan(value)) return 0.0;
  if (code == fractionCode) return std::clamp(value, 0.0, 1.0);
  return std::clamp(value, -32768.0, 32767.0);
}

// False (four bytes consumed) when the tag is not 'GTxt'.
bool ReadText(XGStream& s, GraphTextRecord& t) {
  if (s.ReadFourCC() != kTagGraphText) return false;
  t.fText = s.ReadBlob();
  t.fAnchorX = s.ReadDouble();
  t.fAnchorY = s.ReadDouble();
  t.fMarker = s.ReadPString(255);
  t.fAnchorMode = s.ReadInt16();
  if (t.fAnchorMode != 0) {
    t.fAnchorY = RepairedOffset(t.fAnchorY, t.fAnchorMode & 0xF, 2);
    t.fAnchorX = RepairedOffset(t.fAnchorX, t.fAnchorMode & 0xF0, 32);
  }
  (void)s.ReadPString(255);  // reserved text
  (void)s.ReadInt32();
  (void)s.ReadInt32();
  return true;
}

}  // namespace

// ---- 'Graf' ----

void TGraph::Write(XGStream& s) {
  fSavedRect = GetContentRect();
  fSavedVisible = IsVisible();
  s.WriteFourCC(kTagGraph);
  s.WriteInt16(kGraphRecordVersion);
  s.WriteInt32(fToolMode);
  s.WriteInt32(fHiddenParts);
  for (int32_t c : fColorIndex) s.WriteInt32(c);
  for (int32_t l : fLineStyle) s.WriteInt16(static_cast<int16_t>(l));
  s.WriteInt16(1);  // settings version
  WriteField(s, fSetup.fName);
  WriteField(s, fSetup.fLastNodeName);
  WriteField(s, fSetup.fLastCurrentName);
  WriteAxis(s, fSetup.fXAxis);
  WriteAxis(s, fSetup.fYAxis);
  s.WriteBool(fSetup.fEditX);
  s.WriteBool(fSetup.fDynamicUpdate);
  s.WriteBool(fSetup.fSortBySubckt);
  s.WriteInt16(fSetup.fFunctionType);
  s.WriteInt32(fSetup.fPlotStyle);
  s.WriteInt32(fSetup.fHierarchyLevel);
  s.WriteInt16(ToInt16(fSavedRect.top));
  s.WriteInt16(ToInt16(fSavedRect.left));
  s.WriteInt16(ToInt16(fSavedRect.bottom));
  s.WriteInt16(ToInt16(fSavedRect.right));
  s.WriteBool(fSavedVisible);
  s.WriteInt32(fGraphID);
  if (fView) {
    fView->Write(s);
  } else {
    // A graph without its view still writes an empty view record.
    TGraphView::WriteEmpty(s);
  }
}

void TGraph::Read(XGStream& s, bool keepPlacement) {
  if (s.ReadFourCC() == kTagGraph) {
    const auto version = static_cast<uint16_t>(s.ReadInt16());
    fToolMode = s.ReadInt32();
    fHiddenParts = s.ReadInt32();
    for (int32_t& c : fColorIndex) c = s.ReadInt32();
    for (int32_t& l : fLineStyle) l = s.ReadInt16();
    fSetup.fVersion = s.ReadInt16();
    ReadField(s, fSetup.fName);
    ReadField(s, fSetup.fLastNodeName);
    ReadField(s, fSetup.fLastCurrentName);
    ReadAxis(s, fSetup.fXAxis);
    ReadAxis(s, fSetup.fYAxis);
    fSetup.fEditX = s.ReadBool();
    fSetup.fDynamicUpdate = s.ReadBool();
    fSetup.fSortBySubckt = s.ReadBool();
    fSetup.fFunctionType = s.ReadInt16();
    fSetup.fPlotStyle = s.ReadInt32();
    fSetup.fHierarchyLevel = s.ReadInt32();
    fSavedRect.top = s.ReadInt16();
    fSavedRect.left = s.ReadInt16();
    fSavedRect.bottom = s.ReadInt16();
    fSavedRect.right = s.ReadInt16();
    fSavedVisible = s.ReadBool();
    if (version >= 2) fGraphID = s.ReadInt32();
    if (!keepPlacement) {
      // Placed before the view's record, shown after it.
      const bool visible = fSavedVisible;
      fSavedVisible = false;
      ApplyStoredPlacement();
      fSavedVisible = visible;
    }
  }
  if (fView) {
    fView->Read(s);
  } else {
    TGraphView::SkipRecord(s);
  }
  if (!keepPlacement && fSavedVisible) {
    Show();
    BringToFront();
  }
  LayoutStatusBar();
  ClearModified();
}

void TGraph::ApplyStoredPlacement() {
  // An empty rectangle (a record that never had a window) keeps the
  // window where it is; a collapsed one gives the window its layout's size.
  if (!fSavedRect.IsEmpty()) SetContentRect(RestoredPlace(*this, fSavedRect));
  if (fSavedVisible) {
    Show();
    BringToFront();
  } else {
    Hide();
  }
}

// ---- 'GVew' and 'GTxt' ----

void TGraphView::Write(XGStream& s) const {
  s.WriteFourCC(kTagGraphView);
  s.WriteInt16(kGraphViewVersion);
  WriteCursor(s, fCursor[0]);
  WriteCursor(s, fCursor[1]);
  const std::vector<GraphTextRecord> boxes = TextRecords();
  s.WriteInt32(static_cast<int32_t>(boxes.size()));
  for (const GraphTextRecord& t : boxes) WriteText(s, t);
}

void TGraphView::WriteEmpty(XGStream& s) {
  s.WriteFourCC(kTagGraphView);
  s.WriteInt16(kGraphViewVersion);
  for (int i = 0; i < 2; ++i) WriteCursor(s, make_graph_cursor(i));
  s.WriteInt32(0);
}

void TGraphView::Read(XGStream& s) {
  if (s.ReadFourCC() != kTagGraphView) return;
  (void)s.ReadInt16();  // version
  ReadCursor(s, fCursor[0]);
  ReadCursor(s, fCursor[1]);
  std::vector<GraphTextRecord> boxes;
  ReadTextRecords(s, boxes);
  for (const GraphTextRecord& t : boxes) (void)AddTextBox(t);  // each box takes the next id
}

void TGraphView::SkipRecord(XGStream& s) {
  if (s.ReadFourCC() != kTagGraphView) return;
  (void)s.ReadInt16();
  GraphCursor c;
  ReadCursor(s, c);
  ReadCursor(s, c);
  std::vector<GraphTextRecord> boxes;
  ReadTextRecords(s, boxes);
}

void TGraphView::ReadTextRecords(XGStream& s, std::vector<GraphTextRecord>& boxes) {
  const int32_t count = s.ReadInt32();
  const int64_t left = BytesLeft(s);
  if (count < 0 || (left >= 0 && count > left / kMinTextRecordBytes)) {
    throw yaaf::XGStreamError("Count of the graph text boxes runs past the end of the file");
  }
  for (int32_t i = 0; i < count; ++i) {
    GraphTextRecord t;
    // A box whose tag is wrong keeps its defaults (the file is out of step).
    (void)ReadText(s, t);
    boxes.push_back(std::move(t));
  }
}
