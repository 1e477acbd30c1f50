// The DC sweep, AC, noise, pole-zero and sensitivity windows: the control
// line each kind's fields make, a run of each on a circuit whose answer is
// known in closed form, and each kind's fields through Save and Open.
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>

#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/dc_analysis.h"
#include "analysis/windows/noise_analysis.h"
#include "analysis/windows/pz_analysis.h"
#include "analysis/windows/sens_analysis.h"
#include "analysis_fixture.h"
#include "platform/yaaf/stream.h"
#include "tests/tools/smallsig_fixture.h"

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
  // Run refuses with one error alert (the explanation checked when given).
  static void Refused(TAnalysis* w, const std::string& message, const char* explanation = nullptr) {
    XGTestDriver::QueueAlertAnswer(1);
    EXPECT_EQ(w->Run(), 1);
    ASSERT_FALSE(XGTestDriver::AlertLog().empty());
    EXPECT_EQ(XGTestDriver::AlertLog().back().message, message);
    if (explanation) { EXPECT_EQ(XGTestDriver::AlertLog().back().explanation, explanation); }
  }
  static std::string Text(TAnalysis* w, int32_t item) { return w->FindView(item)->GetText(); }
  static void Click(TAnalysis* w, int32_t item) { w->Dispatch(kMsgClick, item); }
  std::filesystem::path dir;
};

// ---- AC ----

// How often text holds what.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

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

// ---- DC sweep ----

TEST_F(Kinds, DcControlLineTable) {
  auto* w = New<TDcAnalysis>(kNewDC);
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *source1, *source2, *start2, *stop2, *step2, *line;
  };
  const Case cases[] = {
      {"Vin", "", "", "", "", ".dc vin -1 1 .01"},  // the layout's values
      {"Vin", "Ibias", "0", "1m", "100u", ".dc vin -1 1 .01 ibias 0 1m 100u"},
      {"Vin", "  ", "0", "1m", "100u", ".dc vin -1 1 .01"},  // a blank source 2 is left out
      {"V_A_LONG_NAME", "I2", "1", "2", "0.5", ".dc v_a_long_name -1 1 .01 i2 1 2 0.5"},
  };
  for (const Case& c : cases) {
    SetText(w, TDcAnalysis::kSource1Field, c.source1);
    SetText(w, TDcAnalysis::kSource2Field, c.source2);
    SetText(w, TDcAnalysis::kStart2Field, c.start2);
    SetText(w, TDcAnalysis::kStop2Field, c.stop2);
    SetText(w, TDcAnalysis::kStep2Field, c.step2);
    w->BuildControlLine();
    EXPECT_EQ(w->ControlLine(), c.line);
  }
  EXPECT_EQ(DcControlLine(DcSpec{}), "");  // no source 1: no line
}

TEST_F(Kinds, DcSource2FieldsFollowItsNameAndValidationNamesTheSource) {
  auto* w = New<TDcAnalysis>(kNewDC);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->FindView(TDcAnalysis::kStart2Field)->IsEnabled());
  auto type = [&](int32_t item, const std::string& text) {
    SetText(w, item, text);
    w->Dispatch(kMsgKeyChange, item);
  };
  type(TDcAnalysis::kSource2Field, "i1");
  for (int32_t id : {TDcAnalysis::kStart2Field, TDcAnalysis::kStop2Field, TDcAnalysis::kStep2Field})
    EXPECT_TRUE(w->FindView(id)->IsEnabled()) << id;
  type(TDcAnalysis::kSource2Field, " ");
  EXPECT_FALSE(w->FindView(TDcAnalysis::kStep2Field)->IsEnabled());
  type(TDcAnalysis::kStep1Field, "1x");  // refused
  EXPECT_EQ(Text(w, TDcAnalysis::kStep1Field), ".01");

  SetText(w, kItemNetlist, "v1 a 0 dc 0\nr1 a 0 1k\n");
  Refused(w, "No Source 1 specified", "");
  SetText(w, TDcAnalysis::kSource1Field, "v1");
  SetText(w, TDcAnalysis::kStop1Field, "");
  Refused(w, "Source 1 values Incomplete", "Fill in Step, Start, and Stop Fields for Source 1");
  SetText(w, TDcAnalysis::kStop1Field, "1");
  SetText(w, TDcAnalysis::kSource2Field, "v1");
  Refused(w, "Source 2 values Incomplete", "Fill in Step, Start, and Stop Fields for Source 2");
  EXPECT_EQ(w->GetState(), kStateNotRun);
}

TEST_F(Kinds, DcSourcePickerListsCurrentThenVoltageSourcesLastFirst) {
  auto* w = New<TDcAnalysis>(kNewDC);
  ASSERT_NE(w, nullptr);
  // Without a circuit there is nothing to pick from.
  XGTestDriver::QueueAlertAnswer(1);
  Click(w, TDcAnalysis::kSelectSource1);
  ASSERT_FALSE(XGTestDriver::AlertLog().empty());
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "A Circuit must be loaded to select Sources.");

  SetText(w, kItemNetlist, "v2 a 0 dc 1\nv10 b 0 dc 1\ni1 a b 1m\nr1 a b 1k\nr2 b 0 1k\nv1 c 0 0\nr3 c 0 1\n");
  w->ClearModified();
  // Cancel picks nothing and changes nothing.
  XGTestDriver::QueueDialog({Ev(kMsgListValue, 1, 0), Ev(kMsgClick, 101)});
  Click(w, TDcAnalysis::kSelectSource1);
  EXPECT_EQ(Text(w, TDcAnalysis::kSource1Field), "");
  EXPECT_FALSE(w->IsModified());
  EXPECT_EQ(DcPickerNames(w->Circuit()), (std::vector<std::string>{"i1", "v10", "v2", "v1"}));
  // A double-click on the second line picks it for source 2.
  XGTestDriver::QueueDialog({Ev(kMsgListValue, 1, 1), Ev(kMsgListSelect, 1, 1)});
  Click(w, TDcAnalysis::kSelectSource2);
  EXPECT_EQ(Text(w, TDcAnalysis::kSource2Field), "v10");
  EXPECT_TRUE(w->IsModified());
  EXPECT_TRUE(w->FindView(TDcAnalysis::kStart2Field)->IsEnabled());
}

// A diode straight across the swept source: I = Is (exp(V/Vt) - 1) + gmin V.
TEST_F(Kinds, DcRunFollowsTheDiodeCurveAndReopens) {
  auto* w = New<TDcAnalysis>(kNewDC);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 a 0 dc 0\nd1 a 0 dmod\n.model dmod d is=1e-14\n");
  SetText(w, TDcAnalysis::kSource1Field, "V1");
  SetText(w, TDcAnalysis::kStart1Field, "0");
  SetText(w, TDcAnalysis::kStop1Field, "0.7");
  SetText(w, TDcAnalysis::kStep1Field, "0.05");
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  EXPECT_EQ(w->ControlLine(), ".dc v1 0 0.7 0.05");
  const double vt = 1.380649e-23 * 300.15 / 1.602176634e-19;
  const int n = Count(w, "v1#branch");
  ASSERT_EQ(n, 15);
  for (int i = 6; i < n; ++i) {  // from 0.3 V, where the junction dominates
    const double v = At(w, "a", i).re;
    EXPECT_NEAR(v, 0.05 * i, 1e-9);
    const double expected = 1e-14 * std::expm1(v / vt) + 1e-12 * v;
    EXPECT_NEAR(-At(w, "v1#branch", i).re / expected, 1.0, 1e-3) << v;
  }
  EXPECT_EQ(Text(w, TDcAnalysis::kSource1Value), "v1");
  EXPECT_EQ(Text(w, TDcAnalysis::kPoints1Value), "15");
  const std::string final1 = Text(w, TDcAnalysis::kFinal1Value);
  EXPECT_EQ(final1.rfind("700", 0), 0u) << final1;  // 700 mV

  SetText(w, TDcAnalysis::kSource2Field, "i9");
  SetText(w, TDcAnalysis::kStep2Field, "2m");
  auto* r = Reopened<TDcAnalysis>(w, "dc.spi");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Text(r, TDcAnalysis::kSource1Field), "V1");
  EXPECT_EQ(Text(r, TDcAnalysis::kStop1Field), "0.7");
  EXPECT_EQ(Text(r, TDcAnalysis::kSource2Field), "i9");
  EXPECT_EQ(Text(r, TDcAnalysis::kStep2Field), "2m");
  EXPECT_TRUE(r->FindView(TDcAnalysis::kStep2Field)->IsEnabled());
  EXPECT_EQ(Text(r, TDcAnalysis::kFinal1Value), final1);
  EXPECT_EQ(Text(r, TDcAnalysis::kPoints1Value), "15");
  EXPECT_EQ(Count(r, "v1#branch"), 15);
}

// ---- pole-zero ----

TEST_F(Kinds, PzControlLineTable) {
  auto* w = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(w, nullptr);
  const std::string longName(254, 'n');
  struct Case {
    std::string in, out;
    int32_t radio;
    bool poles, zeros;
    std::string line;
  };
  const Case cases[] = {
      {"in", "out", TPZAnalysis::kVoltageRadio, true, true, ".pz in 0 out 0 vol pz"},
      {"in", "out", TPZAnalysis::kCurrentRadio, false, true, ".pz in 0 out 0 cur zer"},
      {"in", "out", TPZAnalysis::kVoltageRadio, true, false, ".pz in 0 out 0 vol pol"},
      // Long node names are kept whole.
      {longName, longName, TPZAnalysis::kCurrentRadio, true, true,
       ".pz " + longName + " 0 " + longName + " 0 cur pz"},
  };
  for (const Case& c : cases) {
    w->fNodes[0] = c.in;
    w->fNodes[2] = c.out;
    Click(w, c.radio);
    w->FindView(TPZAnalysis::kPolesBox)->SetValue(c.poles);
    w->FindView(TPZAnalysis::kZerosBox)->SetValue(c.zeros);
    w->BuildControlLine();
    EXPECT_EQ(w->ControlLine(), c.line);
  }
  EXPECT_EQ(w->FindView(TPZAnalysis::kVoltageRadio)->GetValue(), 0);
}

TEST_F(Kinds, PzRefusesMissingNodesOrChoice) {
  auto* w = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
  Refused(w, "Input Nodes must be specified", "");
  w->fNodes[0] = "in";
  w->fNodes[1] = "";  // cleared by the user
  Refused(w, "Input Nodes must be specified", "");
  w->fNodes[1] = "0";
  Refused(w, "Output Nodes must be specified", "");
  w->fNodes[2] = "out";
  w->FindView(TPZAnalysis::kPolesBox)->SetValue(0);
  w->FindView(TPZAnalysis::kZerosBox)->SetValue(0);
  Refused(w, "You must check either the pole or zero check box.\n", "");
}

TEST_F(Kinds, PzPickerListsTopLevelNodesAndOkTakesTheNames) {
  auto* w = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(w, nullptr);
  XGTestDriver::QueueAlertAnswer(1);
  Click(w, TPZAnalysis::kSelectNodes);
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "A Circuit must be loaded to select Nodes.");
  SetText(w, kItemNetlist,
          "v1 in 0 dc 0 ac 1\nx1 in out rc\n.subckt rc a b\nr1 a m 500\nr2 m b 500\nc1 b 0 1n\n.ends\n"
          "rl out 0 1Meg\n");
  ASSERT_TRUE(w->EnsureCircuitCurrent());
  // Top-level nodes only: no subcircuit node, no branch current.
  EXPECT_EQ(CircuitNodeNames(w->Circuit(), 0), (std::vector<std::string>{"0", "in", "out"}));
  // Cancel keeps the names (and still marks the window changed).
  w->ClearModified();
  XGTestDriver::QueueDialog({Ev(kMsgListValue, 1, 1), Ev(kMsgClick, 3), Ev(kMsgClick, 101)});
  Click(w, TPZAnalysis::kSelectNodes);
  EXPECT_EQ(w->fNodes[0], "");
  EXPECT_TRUE(w->IsModified());
  // Arrows copy the selected name; a double-click goes to the field last typed into.
  XGTestDriver::QueueDialog({Ev(kMsgListValue, 1, 1), Ev(kMsgClick, 3), Ev(kMsgListValue, 1, 2), Ev(kMsgClick, 7),
                             Ev(kMsgKeyChange, 8, 0, "x"), Ev(kMsgListValue, 1, 0), Ev(kMsgListSelect, 1, 0),
                             Ev(kMsgClick, 100)});
  Click(w, TPZAnalysis::kSelectNodes);
  EXPECT_EQ(w->fNodes[0], "in");
  EXPECT_EQ(w->fNodes[1], "0");
  EXPECT_EQ(w->fNodes[2], "out");
  EXPECT_EQ(w->fNodes[3], "0");
}

// Select Nodes parses a changed circuit but keeps the message log: only a
// run starts it afresh.
TEST_F(Kinds, SelectNodesKeepsTheMessageLog) {
  struct Case {
    int32_t kind, button;
  };
  for (const Case& c : {Case{kNewPoleZero, TPZAnalysis::kSelectNodes}, Case{kNewNoise, TNoiseAnalysis::kSelectNodes}}) {
    SCOPED_TRACE(c.kind);
    TAnalysis* w = nullptr;
    ASSERT_EQ(NewAnalysisWindow(c.kind, nullptr, nullptr, &w), 0);
    SetText(w, kItemNetlist, "v1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
    const int clears = host.logClears;
    XGTestDriver::QueueDialog({Ev(kMsgClick, 101)});
    Click(w, c.button);
    ASSERT_NE(w->Circuit(), nullptr);  // parsed for the picker's list
    EXPECT_EQ(host.logClears, clears);
    // Typing into the extra lines makes the next run parse again, afresh.
    w->Dispatch(kMsgKeyChange, kItemNetlist);
    XGTestDriver::QueueAlertAnswer(1);  // no nodes chosen: the run refuses
    EXPECT_EQ(w->Run(), 1);
    EXPECT_EQ(host.logClears, clears + 1);
  }
}

// An RC low pass has one pole at -1/RC and no finite zero.
TEST_F(Kinds, PzRunListsTheRcPoleAndReopens) {
  auto* w = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
  w->fNodes[0] = "in";
  w->fNodes[2] = "out";
  w->FindView(TPZAnalysis::kZerosBox)->SetValue(0);
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  EXPECT_EQ(w->ControlLine(), ".pz in 0 out 0 vol pol");
  // The run keeps its operating point (the engine's default): the poles are
  // the family's second plot, and that is the one listed.
  const ComplexSample pole = At(w, "pole(1)", 0, 1);
  EXPECT_NEAR(pole.re, -1.0 / (1e3 * 1e-9), 1.0);
  EXPECT_NEAR(pole.im, 0.0, 1e-6);
  const std::string listing = Text(w, TPZAnalysis::kListing);
  EXPECT_NE(listing.find("pole(1) = -1e+06,    0\n"), std::string::npos) << listing;
  // One run, one announcement, though it makes two plots.
  EXPECT_EQ(Occurrences(OutputLog::Get().Text(), "doing PZ analysis"), 1) << OutputLog::Get().Text();
  EXPECT_EQ(Text(w, TPZAnalysis::kInPlusValue), "in");
  EXPECT_EQ(Text(w, TPZAnalysis::kOutMinusValue), "0");
  EXPECT_EQ(Text(w, TPZAnalysis::kTypeValue), "V/V");

  const std::string longName(254, 'q');
  w->fNodes[3] = longName;
  Click(w, TPZAnalysis::kCurrentRadio);
  auto* r = Reopened<TPZAnalysis>(w, "pz.spi");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->fNodes[0], "in");
  EXPECT_EQ(r->fNodes[2], "out");
  EXPECT_EQ(r->fNodes[3], longName);
  EXPECT_EQ(r->FindView(TPZAnalysis::kCurrentRadio)->GetValue(), 1);
  EXPECT_EQ(r->FindView(TPZAnalysis::kPolesBox)->GetValue(), 1);
  EXPECT_EQ(r->FindView(TPZAnalysis::kZerosBox)->GetValue(), 0);
  EXPECT_EQ(Text(r, TPZAnalysis::kListing), listing);
  EXPECT_EQ(Text(r, TPZAnalysis::kTypeValue), "V/V");
}

// ---- noise ----

TEST_F(Kinds, NoiseControlLineTable) {
  auto* w = New<TNoiseAnalysis>(kNewNoise);
  ASSERT_NE(w, nullptr);
  const std::string a(254, 'a'), b(254, 'b'), c(254, 'c'), d = std::string(253, '0') + "7";
  struct Case {
    std::string output, reference, source, interval;
    bool device;
    int32_t radio;
    std::string line;
  };
  const Case cases[] = {
      {"out", "0", "vin", "1", true, TNoiseAnalysis::kDecadeRadio, ".noise v(out,0) vin dec 10 1k 100Meg 1"},
      {"out", "0", "vin", "0", true, TNoiseAnalysis::kOctaveRadio, ".noise v(out,0) vin oct 10 1k 100Meg 1"},
      {"out", "ref", "i1", "junk", true, TNoiseAnalysis::kLinearRadio, ".noise v(out,ref) i1 lin 10 1k 100Meg 1"},
      {"out", "0", "vin", "5", false, TNoiseAnalysis::kDecadeRadio, ".noise v(out,0) vin dec 10 1k 100Meg"},
      {"out", "0", "vin", "5", true, TNoiseAnalysis::kDecadeRadio, ".noise v(out,0) vin dec 10 1k 100Meg 5"},
      // Four names of 254 characters each are kept whole (the interval reads 7).
      {a, b, c, d, true, TNoiseAnalysis::kDecadeRadio,
       ".noise v(" + a + "," + b + ") " + c + " dec 10 1k 100Meg " + d},
  };
  for (const Case& k : cases) {
    w->fNoiseNodes.output = k.output;
    w->fNoiseNodes.reference = k.reference;
    w->fNoiseNodes.source = k.source;
    w->fNoiseNodes.interval = k.interval;
    w->FindView(TNoiseAnalysis::kDeviceNoiseBox)->SetValue(k.device);
    Click(w, k.radio);
    w->BuildControlLine();
    EXPECT_EQ(w->ControlLine(), k.line);
  }
}

TEST_F(Kinds, NoiseValidationStopsAtTheFirstFault) {
  auto* w = New<TNoiseAnalysis>(kNewNoise);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
  SetText(w, TNoiseAnalysis::kStopField, "");
  Refused(w, "Frequency range Incomplete", "Fill in Start, Stop, and Points Fields\n");
  SetText(w, TNoiseAnalysis::kStopField, "1Meg");
  Refused(w, "No Nodes Selected", "Click \"Select Nodes\" to choose Nodes\n");
  w->fNoiseNodes.output = "0";
  Refused(w, "Output and Reference Node must be different.\n", "");
  w->fNoiseNodes.output = "out";
  Refused(w, "Input Source must be specified.\n", "");
  EXPECT_EQ(w->GetState(), kStateNotRun);
}

TEST_F(Kinds, NoisePickerListsNodesAndSourcesAndOkTakesThem) {
  auto* w = New<TNoiseAnalysis>(kNewNoise);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist,
          "vb b 0 dc 1\nva in 0 dc 0 ac 1\ni2 b 0 1u\nx1 in out rc\n.subckt rc a z\nr1 a m 500\nr2 m z 500\n"
          ".ends\nc1 out 0 1n\n");
  w->fNoiseNodes.source = "va";
  // Cancel keeps the record but marks the window changed.
  w->ClearModified();
  XGTestDriver::QueueDialog({Ev(kMsgListValue, 1, 0), Ev(kMsgClick, 3), Ev(kMsgClick, 101)});
  Click(w, TNoiseAnalysis::kSelectNodes);
  EXPECT_EQ(w->fNoiseNodes.output, "");
  EXPECT_TRUE(w->IsModified());
  // The source pop-up lists i2, va, vb (current sources first, byte order)
  // with va chosen; level "Top Level" lists 0, b, in, out; the sort box
  // and level come back with the names.
  XGTestDriver::QueueDialog({Ev(kMsgPopValue, 8, 2), Ev(kMsgListValue, 1, 3), Ev(kMsgClick, 3),
                             Ev(kMsgListValue, 1, 1), Ev(kMsgClick, 7), Ev(kMsgKeyChange, 6, 0, "3"),
                             Ev(kMsgPopValue, 5, 3), Ev(kMsgClick, 9), Ev(kMsgClick, 100)});
  Click(w, TNoiseAnalysis::kSelectNodes);
  EXPECT_EQ(w->fNoiseNodes.output, "out");
  EXPECT_EQ(w->fNoiseNodes.reference, "b");
  EXPECT_EQ(w->fNoiseNodes.interval, "3");
  EXPECT_EQ(w->fNoiseNodes.source, "vb");
  EXPECT_EQ(w->fNoiseNodes.level, 1);
  EXPECT_TRUE(w->fNoiseNodes.sortBySubckt);
  EXPECT_EQ(CircuitNodeNames(w->Circuit(), 0), (std::vector<std::string>{"0", "b", "in", "out"}));
  EXPECT_EQ(InstanceNamesOf(w->Circuit(), 'v', NameOrder::kBytes), (std::vector<std::string>{"va", "vb"}));
}

// The thermal noise of R filtered by C integrates to kT/C at the output
// whatever R is.
TEST_F(Kinds, NoiseRunIntegratesToKtOverCAndReopens) {
  auto* w = New<TNoiseAnalysis>(kNewNoise);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n");
  w->fNoiseNodes.output = "out";
  w->fNoiseNodes.source = "v1";
  SetText(w, TNoiseAnalysis::kPointsField, "20");
  SetText(w, TNoiseAnalysis::kStartField, "1");
  SetText(w, TNoiseAnalysis::kStopField, "1e11");
  EXPECT_FALSE(w->FindView(TNoiseAnalysis::kViewIntegrated)->IsEnabled());
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  const double kT = 1.380649e-23 * 300.15;
  const double total = At(w, "onoise_total", 0, 1).re;  // V^2
  EXPECT_NEAR(total / (kT / 1e-9), 1.0, 1e-3) << total;
  EXPECT_EQ(Count(w, "frequency"), 221);
  // The spectrum and the integrated noise: one announcement.
  EXPECT_EQ(Occurrences(OutputLog::Get().Text(), "\ndoing NOISE analysis. Number of points = 221\n"), 1)
      << OutputLog::Get().Text();
  EXPECT_EQ(Text(w, TNoiseAnalysis::kTotalPoints), "221");
  EXPECT_EQ(Text(w, TNoiseAnalysis::kNodeValue), "out, 0");
  EXPECT_EQ(Text(w, TNoiseAnalysis::kSourceValue), "v1");
  const std::string output = Text(w, TNoiseAnalysis::kOutputNoiseValue);
  EXPECT_FALSE(output.empty());
  EXPECT_FALSE(Text(w, TNoiseAnalysis::kInputNoiseValue).empty());

  // The view lists every integrated value; by value the largest comes first;
  // hiding output noise hides onoise_total too.
  ASSERT_TRUE(w->FindView(TNoiseAnalysis::kViewIntegrated)->IsEnabled());
  Click(w, TNoiseAnalysis::kViewIntegrated);
  TNoiseViewInt* view = w->fIntegratedView;
  ASSERT_NE(view, nullptr);
  const std::string byName = view->ListingText();
  EXPECT_LT(byName.find("inoise_total =\t"), byName.find("onoise_total =\t")) << byName;
  view->Dispatch(kMsgClick, TNoiseViewInt::kValueRadio);
  EXPECT_EQ(w->fViewSort, 103);
  const std::string byValue = view->ListingText();
  // Above the corner the gain falls: the input-referred total is the largest.
  EXPECT_EQ(byValue.rfind("inoise_total =\t", 0), 0u) << byValue;
  view->Dispatch(kMsgClick, TNoiseViewInt::kOutputBox);
  EXPECT_EQ(view->ListingText().find("onoise_"), std::string::npos);
  EXPECT_NE(view->ListingText().find("inoise_total"), std::string::npos);

  w->fNoiseNodes.interval = "7";
  auto* r = Reopened<TNoiseAnalysis>(w, "noise.spi");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->fNoiseNodes.output, "out");
  EXPECT_EQ(r->fNoiseNodes.reference, "0");
  EXPECT_EQ(r->fNoiseNodes.source, "v1");
  EXPECT_EQ(r->fNoiseNodes.interval, "7");
  EXPECT_EQ(Text(r, TNoiseAnalysis::kStopField), "1e11");
  EXPECT_EQ(Text(r, TNoiseAnalysis::kOutputNoiseValue), output);
  EXPECT_TRUE(r->FindView(TNoiseAnalysis::kViewIntegrated)->IsEnabled());
  // Results gone (a new run replaces them): the view finds nothing to list.
  r->SetResults(nullptr);
  Click(r, TNoiseAnalysis::kViewIntegrated);
  EXPECT_EQ(r->fIntegratedView, nullptr);
}

// ---- sensitivity ----

TEST_F(Kinds, SensControlLineTable) {
  auto* w = New<TSensAnalysis>(kNewSensitivity);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->FindView(TSensAnalysis::kFrequencyGroup)->IsEnabled());
  const std::string longName(255, 'z');
  struct Case {
    std::string output, source;
    bool current, ac;
    int32_t radio;
    std::string line;
  };
  const Case cases[] = {
      {"out", "", false, false, TSensAnalysis::kDecadeRadio, ".sens v(out,0) "},
      {"out", "vsense", true, true, TSensAnalysis::kDecadeRadio, ".sens i(vsense) ac  dec 10 1k 100Meg"},
      {"out", "vsense", false, true, TSensAnalysis::kOctaveRadio, ".sens v(out,0) ac  oct 10 1k 100Meg"},
      {"out", "", false, true, TSensAnalysis::kLinearRadio, ".sens v(out,0) ac  lin 10 1k 100Meg"},
      {longName, longName, true, false, TSensAnalysis::kDecadeRadio, ".sens i(" + longName + ") "},
      {longName, "", false, false, TSensAnalysis::kDecadeRadio, ".sens v(" + longName + ",0) "},
  };
  for (const Case& c : cases) {
    w->fSensNodes.output = c.output;
    w->fSensNodes.source = c.source;
    w->fSensNodes.current = c.current;
    if (w->FindView(TSensAnalysis::kAcBox)->GetValue() != c.ac) {
      w->FindView(TSensAnalysis::kAcBox)->SetValue(c.ac);  // as the click flips it
      Click(w, TSensAnalysis::kAcBox);
    }
    EXPECT_EQ(w->FindView(TSensAnalysis::kFrequencyGroup)->IsEnabled(), c.ac);
    Click(w, c.radio);
    w->BuildControlLine();
    EXPECT_EQ(w->ControlLine(), c.line);
  }
}

TEST_F(Kinds, SensRefusesMissingOutputs) {
  auto* w = New<TSensAnalysis>(kNewSensitivity);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 10\nr1 in out 1k\nr2 out 0 3k\n");
  Refused(w, "No Nodes Selected", "Click \"Select Nodes\" to choose Nodes\n");
  w->fSensNodes.output = "0";  // the same as the reference
  Refused(w, "No Nodes Selected", "Click \"Select Nodes\" to choose Nodes\n");
  w->fSensNodes.current = true;
  Refused(w, "No Source Selected", "Click \"Select Nodes\" to choose Source\n");
  w->fSensNodes.source = "v1";
  w->FindView(TSensAnalysis::kAcBox)->SetValue(1);
  SetText(w, TSensAnalysis::kPointsField, "");
  Refused(w, "Frequency range Incomplete", "Fill in Start, Stop, and Points Fields\n");
}

TEST_F(Kinds, SensPickerSwitchesBetweenNodesAndVoltageSources) {
  auto* w = New<TSensAnalysis>(kNewSensitivity);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 10\nr1 in out 1k\nr2 out 0 3k\nvsense out x 0\nr3 x 0 1k\n");
  // Nodes first: 0, in, out, x; a double-click fills the output node.
  XGTestDriver::QueueDialog({Ev(kMsgListValue, 1, 2), Ev(kMsgListSelect, 1, 2), Ev(kMsgListValue, 1, 3),
                             Ev(kMsgClick, 5), Ev(kMsgClick, 100)});
  Click(w, TSensAnalysis::kSelectNodes);
  EXPECT_EQ(w->fSensNodes.output, "out");
  EXPECT_EQ(w->fSensNodes.reference, "x");
  EXPECT_FALSE(w->fSensNodes.current);
  // Ticking "Voltage Source" lists v1, vsense; a double-click fills the source.
  XGTestDriver::QueueDialog({Ev(kMsgClick, 6), Ev(kMsgListValue, 1, 1), Ev(kMsgListSelect, 1, 1), Ev(kMsgClick, 100)});
  Click(w, TSensAnalysis::kSelectNodes);
  EXPECT_TRUE(w->fSensNodes.current);
  EXPECT_EQ(w->fSensNodes.source, "vsense");
  EXPECT_EQ(w->fSensNodes.output, "out");
  // Cancel changes nothing.
  XGTestDriver::QueueDialog({Ev(kMsgClick, 6), Ev(kMsgClick, 101)});
  Click(w, TSensAnalysis::kSelectNodes);
  EXPECT_TRUE(w->fSensNodes.current);
}

// A divider out = V R2 / (R1 + R2), 10 V, 1k over 3k: normalised
// sensitivities (dv/dp) p 100 / v are -25 % for R1, +25 % for R2 and
// 100 % for V1.
TEST_F(Kinds, SensDcRunListsTheDividersSensitivitiesAndReopens) {
  auto* w = New<TSensAnalysis>(kNewSensitivity);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 10\nr1 in out 1k\nr2 out 0 3k\n");
  w->fSensNodes.output = "out";
  EXPECT_FALSE(w->FindView(TSensAnalysis::kViewDC)->IsEnabled());
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  EXPECT_NEAR(At(w, "r1", 0).re, -25.0, 1e-3);
  EXPECT_NEAR(At(w, "r2", 0).re, 25.0, 1e-3);
  EXPECT_NEAR(At(w, "v1", 0).re, 100.0, 1e-3);
  EXPECT_EQ(Text(w, TSensAnalysis::kStartValue), "DC");
  EXPECT_EQ(Text(w, TSensAnalysis::kOutputValue), "out, 0");
  ASSERT_TRUE(w->FindView(TSensAnalysis::kViewDC)->IsEnabled());

  Click(w, TSensAnalysis::kViewDC);
  TSensViewDC* view = w->fDCView;
  ASSERT_NE(view, nullptr);
  const std::string byName = "\n" + view->ListingText();
  ASSERT_NE(byName.find("\nr1 =\t-25%\n"), std::string::npos) << byName;
  EXPECT_LT(byName.find("\nr1 =\t"), byName.find("\nr2 =\t"));
  EXPECT_LT(byName.find("\nr2 =\t"), byName.find("\nv1 =\t"));
  view->Dispatch(kMsgClick, TSensViewDC::kValueRadio);
  EXPECT_TRUE(w->fDCViewByValue);
  const std::string byValue = view->ListingText();
  EXPECT_EQ(byValue.rfind("v1 =\t", 0), 0u) << byValue;  // the largest magnitude first
  // Closing the view tells the window.
  ASSERT_TRUE(view->Close());
  EXPECT_EQ(w->fDCView, nullptr);
  Click(w, TSensAnalysis::kViewDC);
  ASSERT_NE(w->fDCView, nullptr);

  w->fSensNodes.source = "v1";
  auto* r = Reopened<TSensAnalysis>(w, "sens.spi");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->fSensNodes.output, "out");
  EXPECT_EQ(r->fSensNodes.reference, "0");
  EXPECT_EQ(r->fSensNodes.source, "v1");
  EXPECT_FALSE(r->fSensNodes.current);
  EXPECT_EQ(Text(r, TSensAnalysis::kStartValue), "DC");
  EXPECT_EQ(Text(r, TSensAnalysis::kOutputValue), "out, 0");
  EXPECT_FALSE(r->FindView(TSensAnalysis::kFrequencyGroup)->IsEnabled());
  EXPECT_NEAR(At(r, "r1", 0).re, -25.0, 1e-3);
}

TEST_F(Kinds, SensAcRunShowsTheSweepAndKeepsTheAcChoice) {
  auto* w = New<TSensAnalysis>(kNewSensitivity);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 10 ac 1\nr1 in out 1k\nr2 out 0 3k\n");
  w->fSensNodes.output = "out";
  w->FindView(TSensAnalysis::kAcBox)->SetValue(1);
  Click(w, TSensAnalysis::kAcBox);
  Click(w, TSensAnalysis::kOctaveRadio);
  SetText(w, TSensAnalysis::kPointsField, "2");
  SetText(w, TSensAnalysis::kStopField, "4k");
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  EXPECT_EQ(Text(w, TSensAnalysis::kStepValue), "2 (Octave)");
  EXPECT_EQ(Text(w, TSensAnalysis::kTotalPoints), std::to_string(Count(w, "r1")));
  EXPECT_FALSE(w->FindView(TSensAnalysis::kViewDC)->IsEnabled());
  // Resistive: every frequency has the DC sensitivities.
  ASSERT_GT(Count(w, "r1"), 1);
  EXPECT_NEAR(At(w, "r2", Count(w, "r2") - 1).re, 25.0, 1e-3);

  auto* r = Reopened<TSensAnalysis>(w, "sensac.spi");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FindView(TSensAnalysis::kAcBox)->GetValue(), 1);
  EXPECT_TRUE(r->FindView(TSensAnalysis::kFrequencyGroup)->IsEnabled());
  EXPECT_EQ(r->FindView(TSensAnalysis::kOctaveRadio)->GetValue(), 1);
  EXPECT_EQ(Text(r, TSensAnalysis::kStopField), "4k");
  EXPECT_EQ(Text(r, TSensAnalysis::kStepValue), "2 (Octave)");
}

// ---- long names through the engine ----

// The window and a run of the same card as a netlist give the same roots,
// bit for bit, and only the two poles and two zeros of the stage.
TEST_F(Kinds, PzWindowAndNetlistRunGiveTheSameRoots) {
  const std::string circuit =
      "vcc vcc 0 dc 12\nvin in 0 dc 0 ac 1\nrs in b1 50\nc1 b1 base 10u\nr1 vcc base 47k\nr2 base 0 10k\n"
      "rc vcc coll 4.7k\nre emit 0 1k\nce emit 0 100u\nq1 coll base emit qn\n"
      ".model qn npn(is=1e-14 bf=100 vaf=100)\n";
  auto* w = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, circuit);
  w->fNodes = {"in", "0", "coll", "0"};
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  smallsig::Deck d("ce\n" + circuit + ".pz in 0 coll 0 vol pz\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* card = d.plot("PZ");
  while (card && !smallsig::Deck::vector(card, "pole(1)")) card = card->next_member;
  ASSERT_NE(card, nullptr);
  for (const char* name : {"pole(1)", "pole(2)", "zero(1)", "zero(2)"}) {
    const ComplexSample mine = At(w, name, 0, 1);
    const std::complex<double> theirs = smallsig::Deck::cx(card, name);
    EXPECT_EQ(mine.re, theirs.real()) << name;
    EXPECT_EQ(mine.im, theirs.imag()) << name;
  }
  EXPECT_EQ(Count(w, "pole(3)", 1), 0);
  EXPECT_EQ(Count(w, "zero(3)", 1), 0);
  EXPECT_EQ(smallsig::Deck::vector(card, "pole(3)"), nullptr);
  EXPECT_EQ(smallsig::Deck::vector(card, "zero(3)"), nullptr);
  // The listing names the ports and the unit, and holds the roots alone:
  // the transistor's saved currents belong to the operating point.
  const std::string listing = Text(w, TPZAnalysis::kListing);
  EXPECT_EQ(listing.rfind("Poles and zeros of V(coll,0)/V(in,0), in rad/s (real, imaginary):\npole(1) = ", 0), 0u)
      << listing;
  EXPECT_EQ(listing.find('@'), std::string::npos) << listing;

  // Run again, the window starts from the operating point it kept (the
  // engine's default), which Newton's iteration refines a little further:
  // the same roots to that accuracy, and still no others.
  const ComplexSample first = At(w, "pole(1)", 0, 1);
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  EXPECT_NEAR(At(w, "pole(1)", 0, 1).re, first.re, 1e-5 * std::fabs(first.re));
  EXPECT_EQ(Count(w, "pole(3)", 1), 0);
  EXPECT_EQ(Count(w, "zero(3)", 1), 0);
}

// An output node the circuit does not have is refused by name before the
// run, and does not become a node that the pickers list afterwards.
TEST_F(Kinds, PzRefusesANodeTheCircuitDoesNotHave) {
  auto* w = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 0 ac 1\nr1 in coll 1k\nc1 coll 0 1n\n");
  w->fNodes = {"in", "0", "coll", "0"};
  ASSERT_TRUE(RunToEnd(w));
  const std::vector<std::string> nodes = CircuitNodeNames(w->Circuit(), 0);
  EXPECT_EQ(nodes, (std::vector<std::string>{"0", "coll", "in"}));
  OutputLog::Get().Clear();
  w->fNodes[2] = "colx";
  const size_t alerts = XGTestDriver::AlertLog().size();
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(w->Run(), 1);
  EXPECT_FALSE(w->HasRunThread());
  ASSERT_EQ(XGTestDriver::AlertLog().size(), alerts + 1);
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "\"colx\" is not in the circuit");
  EXPECT_EQ(OutputLog::Get().Text().find("doing PZ"), std::string::npos);
  EXPECT_EQ(CircuitNodeNames(w->Circuit(), 0), nodes);
}

// Control lines far longer than a card buffer reach the engine whole: a
// noise analysis on four names of 254 characters and a pole-zero analysis
// on long node names both run.
TEST_F(Kinds, LongNamesRunWhole) {
  const std::string in(254, 'i'), out(254, 'o'), ref(254, 'r'), source = "v" + std::string(253, 's');
  const std::string netlist = source + " " + in + " 0 dc 0 ac 1\nr1 " + in + " " + out + " 1k\nc1 " + out +
                              " 0 1n\nr2 " + ref + " 0 1k\nr3 " + ref + " " + in + " 1Meg\n";
  auto* noise = New<TNoiseAnalysis>(kNewNoise);
  ASSERT_NE(noise, nullptr);
  SetText(noise, kItemNetlist, netlist);
  noise->fNoiseNodes = {out, ref, source, std::string(253, '0') + "2"};
  ASSERT_TRUE(RunToEnd(noise));
  EXPECT_EQ(noise->GetState(), kStateCompleted);
  EXPECT_GT(noise->ControlLine().size(), 4u * 254u);
  EXPECT_EQ(Text(noise, TNoiseAnalysis::kNodeValue), out + ", " + ref);
  EXPECT_EQ(Text(noise, TNoiseAnalysis::kSourceValue), source);
  EXPECT_GT(At(noise, "onoise_total", 0, 1).re, 0.0);

  auto* pz = New<TPZAnalysis>(kNewPoleZero);
  ASSERT_NE(pz, nullptr);
  SetText(pz, kItemNetlist, netlist);
  pz->fNodes = {in, "0", out, "0"};
  pz->FindView(TPZAnalysis::kZerosBox)->SetValue(0);
  ASSERT_TRUE(RunToEnd(pz));
  EXPECT_EQ(pz->GetState(), kStateCompleted);
  EXPECT_EQ(Text(pz, TPZAnalysis::kInPlusValue), in);
  EXPECT_EQ(Text(pz, TPZAnalysis::kOutPlusValue), out);
  EXPECT_NE(Text(pz, TPZAnalysis::kListing).find("pole(1) = -1e+06"), std::string::npos)
      << Text(pz, TPZAnalysis::kListing);
}

}  // namespace
}  // namespace awtest
