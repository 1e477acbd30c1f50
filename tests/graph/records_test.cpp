// A graph's records ('Graf', 'GVew', 'GTxt'): exact bytes written out by
// hand, the version-1 record without a graph id, wrong tags, cut and hostile
// records, and a graph carried through memory into another.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "graph/graph_text.h"
#include "graph/graph_window.h"
#include "graph_fixture.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/test_driver.h"

namespace {

// Big-endian bytes written out by hand.
class Bytes {
 public:
  Bytes& Tag(const char* t) { return Raw(std::string(t, 4)); }
  Bytes& I16(int v) { return Put(static_cast<uint32_t>(v), 2); }
  Bytes& I32(int64_t v) { return Put(static_cast<uint32_t>(v), 4); }
  Bytes& Bool(bool b) { return I16(b ? -1 : 0); }
  Bytes& Dbl(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  // Length byte, the characters, a zero when the length is even.
  Bytes& Str(const std::string& t) {
    s.push_back(static_cast<char>(t.size()));
    s += t;
    if (t.size() % 2 == 0) s.push_back('\0');
    return *this;
  }
  Bytes& Raw(const std::string& t) {
    s += t;
    return *this;
  }
  std::string s;

 private:
  Bytes& Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
};

class Owner : public TGraphOwner {
 public:
  DataPlot* GetResults() override { return nullptr; }
  void LockResults() override {}
  void UnlockResults() override {}
  void AddGraph(TGraph*, bool) override {}
  void RemoveGraph(TGraph* g) override { delete g; }
  bool IsGraphNameFree(const std::string&, const TGraph*) override { return true; }
  std::string GetWindowTitle() override { return "Transient"; }
  yaaf::XGPrinter* GetPrinter() override { return &printer; }
  yaaf::XGPrinter printer;
};

class GraphRecords : public testing::Test {
 protected:
  void SetUp() override { yaaf::XGTestDriver::Reset(); }

  // A graph with every field of the record set to a known value.
  // The window keeps its size; it is placed with its frame inside the
  // usable screen (the test program's small main window).
  void Fill(TGraph& g) {
    g.fToolMode = kToolCursor1 | kCursor1Shown;
    g.fHiddenParts = 5;
    for (int i = 0; i < 10; ++i) g.fColorIndex[i] = 20 + i;
    for (int i = 0; i < 11; ++i) g.fLineStyle[i] = i % 4;
    std::strcpy(g.fSetup.fName, "Gr");
    std::strcpy(g.fSetup.fLastCurrentName, "abc");
    g.fSetup.fXAxis.fKind = 0x10;
    g.fSetup.fYAxis.fAutoScale = false;
    std::strcpy(g.fSetup.fYAxis.fMin, "1");
    std::strcpy(g.fSetup.fYAxis.fMax, "2");
    g.fSetup.fYAxis.fExpression = "out";
    g.fSetup.fDynamicUpdate = true;
    g.fSetup.fFunctionType = 3;
    g.fSetup.fPlotStyle = 2;
    g.fSetup.fHierarchyLevel = 1;
    g.fGraphID = 0x01020304;
    const yaaf::XGRect r = g.GetContentRect();
    place = {5, 25, 5 + r.Width(), 25 + r.Height()};
    g.SetContentRect(place);
    ASSERT_EQ(g.GetContentRect(), place);
    g.Hide();
    GraphCursor& c = g.fView->fCursor[0];
    c.x = 1.5, c.y = -2.0, c.third = 0.0;
    std::strcpy(c.trace_name, "out");
    c.shown = c.placed = true;
  }

  // The bytes Fill's graph must write, with record version v (1: no id).
  std::string Expected(int v) const {
    Bytes b;
    b.Tag("Graf").I16(v).I32(0x14).I32(5);
    for (int i = 0; i < 10; ++i) b.I32(20 + i);
    for (int i = 0; i < 11; ++i) b.I16(i % 4);
    b.I16(1).Str("Gr").Str("").Str("abc");
    // X axis: automatic, logarithmic, no expression (an empty blob).
    b.Bool(false).Bool(true).Bool(true).I32(0x10).Str("").Str("").Str("").I32(0).Str("");
    // Y axis: limits 1 and 2, expression "out".
    b.Bool(false).Bool(false).Bool(true).I32(0).Str("1").Str("2").Str("").I32(3).Raw("out").Str("");
    b.Bool(false).Bool(true).Bool(false).I16(3).I32(2).I32(1);
    b.I16(place.top).I16(place.left).I16(place.bottom).I16(place.right).Bool(false);
    if (v >= 2) b.I32(0x01020304);
    b.Tag("GVew").I16(1);
    b.Dbl(1.5).Dbl(-2.0).Dbl(0.0).Str("out").Bool(false).Bool(true).Bool(true).Bool(false);
    b.Dbl(0).Dbl(0).Dbl(0).Str("").Bool(false).Bool(false).Bool(false).Bool(false);
    b.I32(0);  // no text boxes
    return b.s;
  }

  Owner owner;
  yaaf::XGRect place;
};

TEST_F(GraphRecords, WritesTheExactBytes) {
  TGraph g(&owner);
  ASSERT_NE(g.fView, nullptr);
  Fill(g);
  yaaf::XGMemoryStream s;
  g.Write(s);
  EXPECT_EQ(s.GetData(), Expected(2));
  EXPECT_EQ(g.fSavedRect, place);
  EXPECT_FALSE(g.fSavedVisible);
}

TEST_F(GraphRecords, ReadsBothVersionsIntoAGraph) {
  place = {5, 25, 600, 400};
  for (int v : {2, 1}) {
    SCOPED_TRACE(v);
    TGraph g(&owner);
    const int32_t ownID = g.fGraphID;
    g.SetModified();
    yaaf::XGMemoryStream s(Expected(v));
    g.Read(s, true);
    EXPECT_EQ(s.GetPos(), s.GetLength());  // read completely
    EXPECT_EQ(g.fGraphID, v == 2 ? 0x01020304 : ownID);
    EXPECT_EQ(g.fToolMode, 0x14);
    EXPECT_EQ(g.fHiddenParts, 5);
    EXPECT_EQ(g.fColorIndex[9], 29);
    EXPECT_EQ(g.fLineStyle[10], 2);
    EXPECT_STREQ(g.GetName(), "Gr");
    EXPECT_STREQ(g.fSetup.fLastCurrentName, "abc");
    EXPECT_EQ(g.fSetup.fXAxis.fKind, 0x10);
    EXPECT_FALSE(g.fSetup.fYAxis.fAutoScale);
    EXPECT_STREQ(g.fSetup.fYAxis.fMax, "2");
    EXPECT_EQ(g.fSetup.fYAxis.fExpression, "out");
    EXPECT_EQ(g.fSetup.fFunctionType, 3);
    EXPECT_EQ(g.fSetup.fPlotStyle, 2);
    EXPECT_EQ(g.fSetup.fHierarchyLevel, 1);
    EXPECT_EQ(g.fSavedRect, place);
    EXPECT_DOUBLE_EQ(g.fView->fCursor[0].x, 1.5);
    EXPECT_STREQ(g.fView->fCursor[0].trace_name, "out");
    EXPECT_TRUE(g.fView->fCursor[0].placed);
    EXPECT_FALSE(g.fView->fCursor[1].shown);
    EXPECT_FALSE(g.IsModified());
  }
}

TEST_F(GraphRecords, AWrongTagConsumesOnlyItsFourBytes) {
  // A 'Graf' of another tag: the graph keeps its defaults, the view's record
  // still follows.
  TGraph g(&owner);
  std::string bytes = Expected(2);
  const size_t view = bytes.find("GVew");
  yaaf::XGMemoryStream s("Xxxx" + bytes.substr(view));
  g.Read(s, true);
  EXPECT_STREQ(g.GetName(), "Graph");
  EXPECT_STREQ(g.fView->fCursor[0].trace_name, "out");
  EXPECT_EQ(s.GetPos(), s.GetLength());
  // A 'GVew' of another tag: nothing more is read.
  TGraph h(&owner);
  yaaf::XGMemoryStream t(bytes.substr(0, view) + "Zzzz");
  h.Read(t, true);
  EXPECT_STREQ(h.GetName(), "Gr");
  EXPECT_EQ(h.fView->fCursor[0].trace_name[0], '\0');
}

TEST_F(GraphRecords, CutOrHostileRecordsThrow) {
  TGraph g(&owner);
  Fill(g);
  (void)g.fView->AddTextBox({"V={v(out)}", 1e-6, 0.5, "out", 2});
  yaaf::XGMemoryStream s;
  g.Write(s);
  const std::string bytes = s.GetData();
  TGraph r(&owner);
  for (size_t keep = 0; keep < bytes.size(); ++keep) {
    yaaf::XGMemoryStream cut(bytes.substr(0, keep));
    EXPECT_THROW(r.Read(cut, true), yaaf::XGStreamError) << keep;
  }
  // A text box count far beyond the bytes left, and a negative one.
  const std::string head = Expected(2).substr(0, Expected(2).size() - 4);
  for (int64_t count : {int64_t{0x7FFFFFFF}, int64_t{-1}}) {
    yaaf::XGMemoryStream hostile(Bytes().Raw(head).I32(count).s);
    EXPECT_THROW(r.Read(hostile, true), yaaf::XGStreamError) << count;
  }
}

TEST_F(GraphRecords, AGraphGoesThroughMemoryWithItsTextBoxes) {
  TGraph g(&owner);
  Fill(g);
  const GraphTextRecord box{"V={v(out)}", 1e-6, 0.5, "out", 2};
  (void)g.fView->AddTextBox(box);
  (void)g.fView->AddTextBox(GraphTextRecord{});
  g.Show();
  yaaf::XGMemoryStream s;
  g.Write(s);
  // Two 'GTxt' records at the end, field by field.
  const std::string gtxt = Bytes()
                               .I32(2)
                               .Tag("GTxt")
                               .I32(10)
                               .Raw("V={v(out)}")
                               .Dbl(1e-6)
                               .Dbl(0.5)
                               .Str("out")
                               .I16(2)
                               .Str("")
                               .I32(0)
                               .I32(0)
                               .Tag("GTxt")
                               .I32(0)
                               .Dbl(0)
                               .Dbl(0)
                               .Str("")
                               .I16(0)
                               .Str("")
                               .I32(0)
                               .I32(0)
                               .s;
  ASSERT_GT(s.GetData().size(), gtxt.size());
  EXPECT_EQ(s.GetData().substr(s.GetData().size() - gtxt.size()), gtxt);

  TGraph copy(&owner);
  const int16_t firstID = copy.fView->fNextTextID;
  s.SetPos(0);
  copy.Read(s, false);
  EXPECT_EQ(copy.fView->TextRecords(), g.fView->TextRecords());
  EXPECT_EQ(copy.fView->fNextTextID, firstID + 2);
  // Placement restored: the stored rectangle, shown as the source was.
  EXPECT_EQ(copy.GetContentRect(), g.GetContentRect());
  EXPECT_TRUE(copy.IsVisible());
  // Written again, the copy gives the same bytes.
  yaaf::XGMemoryStream again;
  copy.Write(again);
  EXPECT_EQ(again.GetData(), s.GetData());
}

TEST_F(GraphRecords, AStoredRectangleOffTheScreenIsMovedOntoIt) {
  TGraph g(&owner);
  const yaaf::XGRect frame = g.GetFrameRect(), content = g.GetContentRect();
  const int32_t dl = content.left - frame.left, dt = content.top - frame.top;
  g.fSavedRect = {-700, -500, -700 + content.Width(), -500 + content.Height()};
  g.fSavedVisible = false;
  g.ApplyStoredPlacement();
  EXPECT_FALSE(g.IsVisible());
  const yaaf::XGRect r = g.GetContentRect();
  EXPECT_EQ(r.Width(), content.Width());
  EXPECT_EQ(r.Height(), content.Height());
  // Frame's left and top one pixel inside the usable screen.
  EXPECT_EQ(r.left - dl, 1);
  EXPECT_EQ(r.top - dt, 1);
  // A stored size far beyond any screen (a damaged file) is cut to the
  // usable screen: no window of 30000 pixels squared.
  g.fSavedRect = {0, 0, 30000, 30000};
  g.ApplyStoredPlacement();
  const auto area = dynamic_cast<yaaf::XGAppMultiWindow*>(yaaf::XGAppCore::GetApp())->GetUsableScreen();
  EXPECT_LE(g.GetFrameRect().Width(), area.width);
  EXPECT_LE(g.GetFrameRect().Height(), area.height);
  // A record that stored a collapsed window (a title bar only) gives the
  // window its layout's size back.
  g.fSavedRect = {40, 40, 140, 41};
  g.ApplyStoredPlacement();
  EXPECT_EQ(g.GetContentRect().Width(), content.Width());
  EXPECT_EQ(g.GetContentRect().Height(), content.Height());
}

// Fixed anchors that are not numbers, or far beyond any screen, are repaired
// as the file is read: pixel offsets into the 16-bit coordinate range,
// fractions of the plot into 0..1, not a number to 0. A data anchor keeps
// what was stored. The boxes are then laid out (no conversion of a value an
// int cannot hold).
TEST_F(GraphRecords, StoredFixedAnchorsAreRepairedAsTheFileIsRead) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int mode;
    double x, y;
    double wantX, wantY;
  } kBoxes[] = {
      {2 + 16, 5.0, nan, 5.0, 0.0},          {1 + 16, 1e300, 1e300, 32767.0, 32767.0},
      {3 + 48, -1e300, -inf, -32768.0, -32768.0}, {2 + 32, nan, 7.5, 0.0, 1.0},
      {1 + 32, -0.25, -12.0, 0.0, -12.0},    {0, 1e300, nan, 1e300, nan},
  };
  const std::string head = Expected(2).substr(0, Expected(2).size() - 4);
  Bytes b;
  b.Raw(head).I32(static_cast<int64_t>(std::size(kBoxes)));
  for (const auto& box : kBoxes) {
    b.Tag("GTxt").I32(1).Raw("t").Dbl(box.x).Dbl(box.y).Str("").I16(box.mode).Str("").I32(0).I32(0);
  }
  TGraph g(&owner);
  yaaf::XGMemoryStream s(b.s);
  g.Read(s, true);
  const std::vector<GraphTextRecord> read = g.fView->TextRecords();
  ASSERT_EQ(read.size(), std::size(kBoxes));
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].fAnchorMode, kBoxes[i].mode) << i;
    if (std::isnan(kBoxes[i].wantY)) {
      EXPECT_TRUE(std::isnan(read[i].fAnchorY)) << i;
    } else {
      EXPECT_EQ(read[i].fAnchorY, kBoxes[i].wantY) << i;
    }
    EXPECT_EQ(read[i].fAnchorX, kBoxes[i].wantX) << i;
  }
  g.fView->LayoutTextBoxes();
  for (TGraphText* box : g.fView->TextBoxes()) {
    const yaaf::XGRect f = box->GetFrame();
    EXPECT_LE(f.left, f.right);
    EXPECT_LE(f.top, f.bottom);
  }
}

}  // namespace
