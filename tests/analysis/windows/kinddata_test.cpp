// The kinds' own fields in the analysis file: the transient window's bytes
// as the file form lays them out, and both kinds read back what they wrote.
#include "analysis/windows/op_analysis.h"
#include "analysis_fixture.h"
#include "platform/yaaf/stream.h"

namespace awtest {
namespace {

using namespace yaaf;

// Big-endian pieces of the file form.
std::string Word(uint32_t w) {
  return {static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8), static_cast<char>(w)};
}
std::string Bool(bool b) { return b ? std::string("\xFF\xFF", 2) : std::string("\0\0", 2); }
// Length byte, characters, a zero pad when the length is even.
std::string PStr(const std::string& s) {
  std::string out(1, static_cast<char>(s.size()));
  out += s;
  if (s.size() % 2 == 0) out += '\0';
  return out;
}
std::string Stxt(const std::string& s) { return Word(FourCC("Stxt")) + PStr(s); }
std::string Etxt(const std::string& s) {
  if (s.empty()) return Word(FourCC("Etxt")) + Bool(false) + PStr("");
  return Word(FourCC("Etxt")) + Bool(true) + Word(static_cast<uint32_t>(s.size())) + s;
}

using KindData = Windows;

TEST_F(KindData, TransientFieldsInFileOrder) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, TTranAnalysis::kMaxStepField, "");
  SetText(w, TTranAnalysis::kFinalValue, "9.5u");
  w->FindView(TTranAnalysis::kUicBox)->SetValue(1);
  w->fStopText = "10u";
  XGMemoryStream out;
  w->WriteKindData(out);
  const std::string expected = Stxt("") + Stxt("") + Stxt("") + Stxt("") + Stxt("9.5u") + Stxt("") +  // header 1-6
                               Etxt("0") + Etxt("10u") + Etxt("") + Etxt("10n") +                  // fields 7-10
                               Bool(true) + PStr("10u");
  EXPECT_EQ(out.GetData(), expected);

  // Another window takes the fields back.
  TTranAnalysis* copy = NewTran();
  SetText(copy, TTranAnalysis::kStepField, "1n");
  XGMemoryStream in(out.GetData());
  copy->ReadKindData(in);
  EXPECT_EQ(in.GetPos(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(copy->FindView(TTranAnalysis::kStepField)->GetText(), "10n");
  EXPECT_EQ(copy->FindView(TTranAnalysis::kMaxStepField)->GetText(), "");
  EXPECT_EQ(copy->FindView(TTranAnalysis::kFinalValue)->GetText(), "9.5u");
  EXPECT_EQ(copy->FindView(TTranAnalysis::kUicBox)->GetValue(), 1);
  EXPECT_EQ(copy->fStopText, "10u");
}

TEST_F(KindData, OperatingPointListingAndChoicesRoundTrip) {
  TAnalysis* made = nullptr;
  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &made), 0);
  auto* op = dynamic_cast<TOPAnalysis*>(made);
  ASSERT_NE(op, nullptr);
  SetText(op, TOPAnalysis::kListing, "in = 1 V\nout = 500 mV\n");
  op->FindView(TOPAnalysis::kSortBox)->SetValue(1);
  op->FindItem<XGPopControl>(TOPAnalysis::kLevelPopup)->SetValue(3);  // "1 Level"
  op->fShownIndex = 2;
  XGMemoryStream out;
  op->WriteKindData(out);
  // The listing, then sort 1 and level 2 (from 0), the empty swept name, index 2.
  const std::string tail = Word(1) + Word(2) + Stxt("") + Word(2);
  ASSERT_GE(out.GetData().size(), tail.size());
  EXPECT_EQ(out.GetData().substr(out.GetData().size() - tail.size()), tail);

  ASSERT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &made), 0);
  auto* copy = dynamic_cast<TOPAnalysis*>(made);
  XGMemoryStream in(out.GetData());
  copy->ReadKindData(in);
  EXPECT_EQ(copy->ListingText(), "in = 1 V\nout = 500 mV\n");
  EXPECT_EQ(copy->FindView(TOPAnalysis::kSortBox)->GetValue(), 1);
  EXPECT_EQ(copy->FindItem<XGPopControl>(TOPAnalysis::kLevelPopup)->GetValue(), 3);
  EXPECT_EQ(copy->fShownIndex, 2);
}

}  // namespace
}  // namespace awtest
