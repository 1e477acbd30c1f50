// The DC sweep, AC, noise, pole-zero and sensitivity windows: the control
// line each kind's fields make, a run of each on a circuit whose answer is
// known in closed form, and each kind's fields through Save and Open.
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>

#include "analysis/windows/ac_analysis.h"
#include "analysis_fixture.h"
#include "platform/yaaf/stream.h"

namespace awtest {
namespace {

using namespace yaaf;

class Kinds : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    dir = std::filesystem::temp_directory_path() / ("ohmrix_kinds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    Windows::TearDown();
    std::filesystem::remove_all(dir);
  }
  template <typename T>
  static T* New(int32_t kind) {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kind, nullptr, nullptr, &w), 0);
    return dynamic_cast<T*>(w);
  }
  // Saves the window as name, closes it and opens the file again: the
  // window the file made (null on any failure).
  template <typename T>
  T* Reopened(TAnalysis* w, const std::string& name) {
    XGTestDriver::QueueChooserPaths({(dir / name).string()});
    if (!w->Doc()->SaveAs()) return nullptr;
    w->Close();
    if (!gAnalyses.empty()) return nullptr;
    if (!OpenAnalysisFile((dir / name).string()) || gAnalyses.size() != 1) return nullptr;
    return dynamic_cast<T*>(gAnalyses[0]);
  }
  // Sample i of the named vector of the window's first result plot.
  static ComplexSample At(TAnalysis* w, const std::string& name, int i, int member = 0) {
    ComplexSample out{NAN, NAN};
    w->LockResults();
    const DataPlot* p = w->GetResults();
    for (int m = 0; p && m < member; ++m) p = p->next_member;
    for (const DataVector* v = p ? p->vectors : nullptr; v; v = v->next_vector)
      if (v->vector_name && (name == v->vector_name || "v(" + name + ")" == v->vector_name) && i < v->sample_count)
        out = vec_sample(v, i);
    w->UnlockResults();
    return out;
  }
  static int Count(TAnalysis* w, const std::string& name, int member = 0) {
    int n = 0;
    w->LockResults();
    const DataPlot* p = w->GetResults();
    for (int m = 0; p && m < member; ++m) p = p->next_member;
    for (const DataVector* v = p ? p->vectors : nullptr; v; v = v->next_vector)
      if (v->vector_name && (name == v->vector_name || "v(" + name + ")" == v->vector_name)) n = v->sample_count;
    w->UnlockResults();
    return n;
  }
  static std::string Text(TAnalysis* w, int32_t item) { return w->FindView(item)->GetText(); }
  static void Click(TAnalysis* w, int32_t item) { w->Dispatch(kMsgClick, item); }
  std::filesystem::path dir;
};

// ---- AC ----

TEST_F(Kinds, AcControlLineTable) {
  auto* w = New<TAcAnalysis>(kNewAC);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetTitle(), "AC");
  w->BuildControlLine();
  EXPECT_EQ(w->ControlLine(), ".ac dec 10 1k 100Meg");  // the layout's fields
  struct Case {
    int32_t radio;
    const char *points, *start, *stop, *line;
  };
  const Case cases[] = {
      {TAcAnalysis::kLinearRadio, "101", "1k", "100Meg", ".ac lin 101 1k 100Meg"},
      {TAcAnalysis::kOctaveRadio, "5", "10", "1K", ".ac oct 5 10 1K"},
      {TAcAnalysis::kDecadeRadio, "20", " 1 ", "1e9", ".ac dec 20  1  1e9"},  // texts as typed
  };
  for (const Case& c : cases) {
    Click(w, c.radio);
    SetText(w, TAcAnalysis::kPointsField, c.points);
    SetText(w, TAcAnalysis::kStartField, c.start);
    SetText(w, TAcAnalysis::kStopField, c.stop);
    w->BuildControlLine();
    EXPECT_EQ(w->ControlLine(), c.line);
  }
  EXPECT_TRUE(w->IsModified());
  // No radio set (only a file can do that) reads as per decade.
  EXPECT_EQ(AcControlLine(SweepSpec{"3", "1", "2", false, false, false}), ".ac dec 3 1 2");
}

TEST_F(Kinds, AcRefusesAnIncompleteRangeAndNeverSavesDeviceCurrents) {
  auto* w = New<TAcAnalysis>(kNewAC);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 ac 1\nr1 in 0 1k\n");
  SetText(w, TAcAnalysis::kPointsField, "  ");
  w->fRunLists.fSaveAllCurrents = true;
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(w->Run(), 1);
  ASSERT_FALSE(XGTestDriver::AlertLog().empty());
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "Frequency range Incomplete");
  EXPECT_EQ(XGTestDriver::AlertLog().back().explanation, "Fill in Start, Stop, and Points Fields\n");
  EXPECT_FALSE(w->fRunLists.fSaveAllCurrents);
  // A refused numeric text goes back to the last accepted one.
  SetText(w, TAcAnalysis::kStartField, "2kx");
  w->Dispatch(kMsgKeyChange, TAcAnalysis::kStartField);
  EXPECT_EQ(Text(w, TAcAnalysis::kStartField), "1k");
}

// An RC low pass: |out/in| = 1 / sqrt(1 + (f/fc)^2), fc = 1/(2 pi RC).
TEST_F(Kinds, AcRunFollowsTheRcCornerAndReopens) {
  auto* w = New<TAcAnalysis>(kNewAC);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
  SetText(w, TAcAnalysis::kStartField, "1k");
  SetText(w, TAcAnalysis::kStopField, "10Meg");
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  const double fc = 1.0 / (2 * M_PI * 1e3 * 1e-9);
  const int n = Count(w, "frequency");
  ASSERT_EQ(n, 41);  // 4 decades of 10 points and the stop point
  for (int i = 0; i < n; ++i) {
    const double f = At(w, "frequency", i).re;
    const ComplexSample v = At(w, "out", i);
    EXPECT_NEAR(std::hypot(v.re, v.im), 1.0 / std::sqrt(1 + (f / fc) * (f / fc)), 1e-6) << f;
    EXPECT_NEAR(std::atan2(v.im, v.re), -std::atan(f / fc), 1e-6) << f;
  }
  EXPECT_EQ(Text(w, TAcAnalysis::kTotalPoints), "41");
  const std::string start = Text(w, TAcAnalysis::kStartValue), stop = Text(w, TAcAnalysis::kStopValue);
  EXPECT_NE(start.find("1"), std::string::npos);
  EXPECT_NE(stop.find("10"), std::string::npos);

  Click(w, TAcAnalysis::kOctaveRadio);
  auto* r = Reopened<TAcAnalysis>(w, "ac.spi");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Text(r, TAcAnalysis::kStopField), "10Meg");
  EXPECT_EQ(Text(r, TAcAnalysis::kPointsField), "10");
  EXPECT_EQ(r->FindView(TAcAnalysis::kOctaveRadio)->GetValue(), 1);
  EXPECT_EQ(r->FindView(TAcAnalysis::kDecadeRadio)->GetValue(), 0);
  EXPECT_EQ(Text(r, TAcAnalysis::kTotalPoints), "41");
  EXPECT_EQ(Text(r, TAcAnalysis::kStartValue), start);
  EXPECT_EQ(Count(r, "out"), 41);
}

}  // namespace
}  // namespace awtest
