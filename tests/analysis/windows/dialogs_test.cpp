// The dialogs around a run: the parameter sweep and its ".STEP" line, node
// sets and initial conditions, the statistics text, device information and
// the saved nodes and device data lists.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "analysis/windows/devinfo_dlog.h"
#include "analysis/windows/kind_fields.h"
#include "analysis/windows/nodeset_dlog.h"
#include "analysis/windows/op_analysis.h"
#include "analysis/windows/savelist_dlogs.h"
#include "analysis/windows/statistics.h"
#include "analysis/windows/sweep_dlog.h"
#include "analysis_fixture.h"
#include "frontend/plots.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"

namespace awtest {
namespace {

using namespace yaaf;

constexpr uint32_t kProbe = MsgCode("prob");
constexpr uint32_t kAddGraph = MsgCode("AGph");

// Runs a dialog object with a script; each kProbe event calls probe(dialog)
// so the test reads the controls while the dialog is up.
template <typename Dlog>
int32_t RunProbed(int32_t layout, Dlog& dlog, std::vector<XGDialogEvent> script,
                  std::function<void(XGDialog*)> probe) {
  struct Harness {
    Dlog* d;
    std::function<void(XGDialog*)> probe;
  } h{&dlog, std::move(probe)};
  auto cb = [](XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) -> int32_t {
    auto* hh = static_cast<Harness*>(dlg->GetUserData());
    if (code == kMsgDialog && arg == 2) {
      hh->d->Initialise(dlg);
      return 0;
    }
    if (code != kProbe) return hh->d->Handle(dlg, code, item, arg);
    hh->probe(dlg);
    return 0;
  };
  XGTestDriver::QueueDialog(std::move(script));
  return XGDialog::RunModalDialog(layout, cb, &h);
}

// ---- the rules of the ".STEP" line and the sweep dialog's fields ----

TEST(SweepRules, StepLineTable) {
  struct Case {
    int32_t type;
    SweepTarget target;
    bool model;
    const char* line;
  };
  const Case cases[] = {
      {kSweepLinear, SweepTarget::kDevice, true, ".STEP LIN NMOD(VTO) 3 5 1"},
      {kSweepLinear, SweepTarget::kDevice, false, ".STEP LIN m1(VTO) 3 5 1"},
      {kSweepOctave, SweepTarget::kDevice, false, ".STEP OCT m1(VTO) 3 5 1"},
      {kSweepDecade, SweepTarget::kTemperature, false, ".STEP DEC TEMP 3 5 1"},
      {kSweepList, SweepTarget::kTemperature, false, ".STEP LIST TEMP  0 27 50"},
      {kSweepList, SweepTarget::kDevice, true, ".STEP LIST NMOD(VTO)  0 27 50"},
      {kSweepList, SweepTarget::kGlobal, false, ".STEP LIST m1  0 27 50"},
      {kSweepBisection, SweepTarget::kGlobal, false, ".STEP BISECT m1 3 5 1 0 27 50"},
      {kSweepLinear, SweepTarget::kGlobal, false, ".STEP LIN m1 3 5 1"},
  };
  for (const Case& c : cases) {
    StepLineSpec s;
    s.sweepType = c.type;
    s.target = c.target;
    s.model = c.model;
    s.modelName = "NMOD";
    s.device = "m1";
    s.param = "VTO";
    s.start = "3", s.stop = "5", s.step = "1";
    s.values = "0 27 50";
    EXPECT_EQ(BuildStepLineText(s), c.line) << c.type;
  }
  // No parameter chosen: empty parentheses.
  StepLineSpec s;
  s.device = "r1";
  s.start = "1", s.stop = "2", s.step = "1";
  EXPECT_EQ(BuildStepLineText(s), ".STEP LIN r1() 1 2 1");
}

TEST(SweepRules, FieldsOfEachSweepTypeAndTarget) {
  struct Case {
    int32_t type;
    bool results;
    bool values, createExpr, range, focusValues;
    const char* valuesLabel;
    const char* startLabel;
  };
  const Case cases[] = {
      {kSweepLinear, true, false, false, true, false, "", "     Start"},
      {kSweepOctave, false, false, false, true, false, "", "     Start"},
      {kSweepDecade, false, false, false, true, false, "", "     Start"},
      {kSweepList, true, true, false, false, true, "List of Values", ""},
      {kSweepBisection, false, true, false, true, true, "Test Expression", "Lower Limit"},
      {kSweepBisection, true, true, true, true, true, "Test Expression", "Lower Limit"},
  };
  for (const Case& c : cases) {
    const SweepTypeFields f = SweepFieldsFor(c.type, c.results);
    EXPECT_EQ(f.valuesOn, c.values) << c.type;
    EXPECT_EQ(f.createExprOn, c.createExpr) << c.type;
    EXPECT_EQ(f.rangeOn, c.range) << c.type;
    EXPECT_EQ(f.focusValues, c.focusValues) << c.type;
    EXPECT_EQ(f.valuesLabel, c.valuesLabel) << c.type;
    EXPECT_EQ(f.startLabel, c.startLabel) << c.type;
  }
  EXPECT_EQ(SweepFieldsFor(kSweepBisection, false).stepLabel, "Tolerance");
  const SweepTargetItems device = SweepItemsFor(SweepTarget::kDevice);
  const SweepTargetItems temp = SweepItemsFor(SweepTarget::kTemperature);
  const SweepTargetItems global = SweepItemsFor(SweepTarget::kGlobal);
  EXPECT_TRUE(device.list1 && device.deviceControls);
  EXPECT_EQ(device.listLabel, "Devices");
  EXPECT_FALSE(temp.list1 || temp.deviceControls);
  EXPECT_TRUE(global.list1 && !global.deviceControls);
  EXPECT_EQ(global.listLabel, "Global Parameters");
}

TEST(SweepRules, AStepLineReplacesTheFirstLineHoldingTheKeyword) {
  struct Case {
    const char *before, *after;
  };
  const Case cases[] = {
      {"", ".STEP LIN r1(r) 1 2 1"},
      {"r1 a 0 1k", "r1 a 0 1k.STEP LIN r1(r) 1 2 1"},  // appended as it is
      {"* x\n.STEP LIST TEMP  0 27\nr1 a 0 1k\n", "* x\n.STEP LIN r1(r) 1 2 1\nr1 a 0 1k\n"},
      {"* x\r\n  .step dec v1 1 10 2\r\n", "* x\r\n  .STEP LIN r1(r) 1 2 1\r\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    ReplaceControlLine(text, ".step", ".STEP LIN r1(r) 1 2 1");
    EXPECT_EQ(text, c.after) << c.before;
  }
  std::string text = "abc";
  ReplaceControlLine(text, "", "x");
  EXPECT_EQ(text, "abc");
}

// ---- the dialogs on windows ----

// A divider: v(mid) = 1 V * r2 / (r1 + r2).
constexpr const char* kDivider = "v1 in 0 1\nr1 in mid 1k\nr2 mid 0 1k\n";

// A flip-flop of two cross-coupled NPN transistors: symmetric, so which
// side conducts is decided by the node set alone.
constexpr const char* kLatch =
    "vcc vcc 0 5\nrc1 vcc c1 1k\nrc2 vcc c2 1k\nrb1 c2 b1 10k\nrb2 c1 b2 10k\n"
    "q1 c1 b1 0 qn\nq2 c2 b2 0 qn\n.model qn npn(bf=100)\n";

class Dialogs : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    dir = std::filesystem::temp_directory_path() / ("ohmrix_dlg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    Windows::TearDown();
    std::filesystem::remove_all(dir);
  }
  static TAnalysis* NewOp(const std::string& netlist) {
    TAnalysis* w = nullptr;
    EXPECT_EQ(NewAnalysisWindow(kNewOperatingPoint, nullptr, nullptr, &w), 0);
    if (w) SetText(w, kItemNetlist, netlist);
    return w;
  }
  static void Command(TAnalysis* w, int32_t command, std::vector<XGDialogEvent> script) {
    XGTestDriver::QueueDialog(std::move(script));
    EXPECT_EQ(w->Dispatch(kMsgMenu, command), 0) << command;
  }
  static bool CommandEnabled(TAnalysis* w, int32_t command) {
    bool on = false;
    XGMessage m{kMsgStatus, command, 0, nullptr, &on};
    (void)w->Dispatch(m);
    return on;
  }
  static int Members(TAnalysis* w) {
    int n = 0;
    for (const DataPlot* p = w->GetResults(); p; p = p->next_member) ++n;
    return n;
  }
  // The real part of the named vector's first sample in member i.
  static double MemberValue(TAnalysis* w, int member, const std::string& name) {
    const DataPlot* p = w->GetResults();
    for (int i = 0; p && i < member; ++i) p = p->next_member;
    for (const DataVector* v = p ? p->vectors : nullptr; v; v = v->next_vector)
      if (v->vector_name && (name == v->vector_name || "v(" + name + ")" == v->vector_name) && v->sample_count > 0)
        return vec_real(v, 0);
    return NAN;
  }
  // The Type pop-up's text of the device letter.
  static std::string TypeText(TAnalysis* w, char letter) {
    for (const DeviceTypeChoice& t : CircuitDeviceTypes(w->Circuit()))
      if (t.text[0] == letter) return t.text;
    return {};
  }
  static bool HasVector(TAnalysis* w, const std::string& name) { return !std::isnan(MemberValue(w, 0, name)); }
  std::filesystem::path dir;
};

TEST_F(Dialogs, SweepDialogPutsItsStepLineAndTheRunMakesOneResultPerValue) {
  TAnalysis* w = NewOp(kDivider);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->EnsureCircuitCurrent());
  // The resistor type, r1 and its resistance were chosen last time.
  w->FileHead().fSweepParams.fTargetType = TypeText(w, 'r');
  w->FileHead().fSweepParams.fTarget = "r1";
  w->FileHead().fSweepParams.fParam = "resistance";
  EXPECT_TRUE(CommandEnabled(w, 412));
  Command(w, 412, {Ev(kMsgPopValue, 26, 4), Ev(kMsgKeyChange, 30, 0, "1k 2k 3k"), Ev(kMsgClick, 100)});
  EXPECT_EQ(w->FindView(kItemNetlist)->GetText(), std::string(kDivider) + ".STEP LIST r1(resistance)  1k 2k 3k");
  EXPECT_EQ(w->FileHead().fSweepParams.fSweepType, kSweepList);
  EXPECT_TRUE(w->IsModified());
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_EQ(w->GetState(), kStateCompleted);
  ASSERT_EQ(Members(w), 3);
  const double r1[] = {1e3, 2e3, 3e3};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(MemberValue(w, i, "mid"), 1e3 / (r1[i] + 1e3), 1e-6) << i;
  // The window lists the members by their swept value.
  auto* members = w->FindItem<XGPopControl>(TOPAnalysis::kSweepPopup);
  ASSERT_NE(members, nullptr);
  ASSERT_EQ(members->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const std::string item = members->GetItemText(i + 1);
    const char* cursor = item.c_str();
    UnitsCode units;
    const double* v = parse_number_with_units(&cursor, &units);
    ASSERT_NE(v, nullptr) << item;
    EXPECT_NEAR(*v, r1[i], 1e-9) << item;
  }

  // A second OK replaces the line: a linear sweep of the temperature.
  Command(w, 412, {Ev(kMsgPopValue, 3, static_cast<int32_t>(CircuitDeviceTypes(w->Circuit()).size()) + 1),
                   Ev(kMsgPopValue, 26, 1), Ev(kMsgKeyChange, 20, 0, "0"), Ev(kMsgKeyChange, 21, 0, "50"),
                   Ev(kMsgKeyChange, 22, 0, "25"), Ev(kMsgClick, 100)});
  EXPECT_EQ(w->FindView(kItemNetlist)->GetText(), std::string(kDivider) + ".STEP LIN TEMP 0 50 25");
  EXPECT_EQ(w->FileHead().fSweepParams.fTargetType, "Temperature");
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_EQ(Members(w), 3);
}

// A start, stop or step that is not a number is refused by name at OK; the
// dialog stays and neither the extra lines nor the record change.
TEST_F(Dialogs, SweepDialogRefusesARangeThatIsNotANumber) {
  TAnalysis* w = NewOp(kDivider);
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  const int32_t temperature = static_cast<int32_t>(CircuitDeviceTypes(w->Circuit()).size()) + 1;
  const struct {
    int32_t item;
    const char* text;
    const char* label;
  } cases[] = {{20, "cold", "Start"}, {21, "", "Stop"}, {22, "5 steps?", nullptr}, {22, "x5", "Step"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string lines = w->FindView(kItemNetlist)->GetText();
    const size_t alerts = XGTestDriver::AlertLog().size();
    XGTestDriver::QueueAlertAnswer(1);
    Command(w, 412, {Ev(kMsgPopValue, 3, temperature), Ev(kMsgPopValue, 26, 1), Ev(kMsgKeyChange, 20, 0, "0"),
                     Ev(kMsgKeyChange, 21, 0, "50"), Ev(kMsgKeyChange, 22, 0, "25"),
                     Ev(kMsgKeyChange, c.item, 0, c.text), Ev(kMsgClick, 100), Ev(kMsgClick, 101)});
    if (!c.label) {  // a number followed by other words stands
      EXPECT_EQ(XGTestDriver::AlertLog().size(), alerts);
      continue;
    }
    ASSERT_EQ(XGTestDriver::AlertLog().size(), alerts + 1);
    EXPECT_EQ(XGTestDriver::AlertLog().back().message, "\"" + std::string(c.text) + "\" is not a Valid Number");
    EXPECT_EQ(XGTestDriver::AlertLog().back().explanation.rfind(c.label, 0), 0u);
    EXPECT_EQ(w->FindView(kItemNetlist)->GetText(), lines);
  }
}

TEST_F(Dialogs, SweepDialogHidesTheDeviceItemsForTheTemperature) {
  TAnalysis* w = NewOp(kDivider);
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  const auto types = static_cast<int32_t>(CircuitDeviceTypes(w->Circuit()).size());
  TSweepDlog dlog(w->FileHead().fSweepParams, w->Circuit(), w);
  std::vector<std::string> typeItems;
  bool tempHidden = false, deviceShown = false, listEnabled = true, globalLabel = false;
  auto probe = [&](XGDialog* dlg) {
    auto* pop = dlg->FindItem<XGPopControl>(3);
    if (typeItems.empty())
      for (int32_t i = 1; i <= pop->GetCount(); ++i) typeItems.push_back(pop->GetItemText(i));
    if (pop->GetValue() == types + 1)
      tempHidden = !dlg->FindView(1)->IsVisible() && !dlg->FindView(2)->IsVisible() && !dlg->FindView(5)->IsVisible();
    if (pop->GetValue() == types + 2)
      globalLabel = dlg->FindView(1)->IsVisible() && dlg->GetItemText(23) == "Global Parameters";
    if (pop->GetValue() == 1) {
      deviceShown = dlg->FindView(1)->IsVisible() && dlg->FindView(2)->IsVisible();
      listEnabled = dlg->FindView(30)->IsEnabled();
    }
  };
  ASSERT_EQ(RunProbed(kSweepLayout, dlog,
                      {Ev(kProbe), Ev(kMsgPopValue, 3, types + 1), Ev(kProbe), Ev(kMsgPopValue, 3, types + 2),
                       Ev(kProbe), Ev(kMsgPopValue, 3, 1), Ev(kProbe), Ev(kMsgClick, 100)},
                      probe),
            1);
  ASSERT_EQ(typeItems.size(), static_cast<size_t>(types) + 2);
  EXPECT_EQ(typeItems[static_cast<size_t>(types)], "Temperature");
  EXPECT_EQ(typeItems.back(), "Global Parameters");
  EXPECT_TRUE(tempHidden);
  EXPECT_TRUE(globalLabel);
  EXPECT_TRUE(deviceShown);
  EXPECT_FALSE(listEnabled);  // Linear: no list of values
}

TEST_F(Dialogs, NodeSetFromTheDialogDecidesTheLatchStateAndRoundTrips) {
  TAnalysis* w = NewOp(kLatch);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->fRunLists.fUseFileConditions);
  // Sketchon+ hands the two collectors over; typed values are stored when
  // the next event comes.
  Command(w, 413, {Ev(kAddGraph, 0, 0, "c1"), Ev(kMsgKeyChange, 13, 0, "0"), Ev(kAddGraph, 0, 0, "c2"),
                   Ev(kMsgKeyChange, 13, 0, "5"), Ev(kAddGraph, 0, 0, "nosuchnode"), Ev(kMsgClick, 100)});
  EXPECT_FALSE(w->fRunLists.fUseFileConditions);
  ASSERT_EQ(w->fRunLists.fConditions.entries.size(), 2u);
  EXPECT_EQ(w->fRunLists.fConditions.entries[0].name, "c1");
  EXPECT_EQ(w->fRunLists.fConditions.entries[1].value, 5.0);
  EXPECT_EQ(w->fRunLists.fConditions.entries[1].isIC, 0);
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_LT(Sample(w, "c1"), 0.5);
  EXPECT_GT(Sample(w, "c2"), 4.0);

  // The other way round, edited in place: the latch flips.
  Command(w, 413, {Ev(kMsgListValue, 2, 0), Ev(kMsgKeyChange, 13, 0, "5"), Ev(kMsgListValue, 2, 1),
                   Ev(kMsgKeyChange, 13, 0, "0"), Ev(kMsgClick, 100)});
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_GT(Sample(w, "c1"), 4.0);
  EXPECT_LT(Sample(w, "c2"), 0.5);

  // A text that is no number is refused with the alert; the value stays.
  XGTestDriver::QueueAlertAnswer(1);
  Command(w, 413, {Ev(kMsgListValue, 2, 0), Ev(kMsgKeyChange, 13, 0, "abc"), Ev(kMsgListValue, 2, 1),
                   Ev(kMsgClick, 100)});
  ASSERT_FALSE(XGTestDriver::AlertLog().empty());
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "\"abc\" is not a Valid Number");
  EXPECT_EQ(w->fRunLists.fConditions.entries[0].value, 5.0);

  // Saved and opened again, the list still rules the run.
  XGTestDriver::QueueChooserPaths({(dir / "latch.spi").string()});
  ASSERT_TRUE(w->Doc()->SaveAs());
  w->Close();
  ASSERT_NE(OpenAnalysisFile((dir / "latch.spi").string()), nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* r = gAnalyses[0];
  EXPECT_FALSE(r->fRunLists.fUseFileConditions);
  ASSERT_EQ(r->fRunLists.fConditions.entries.size(), 2u);
  EXPECT_EQ(r->fRunLists.fConditions.entries[0].value, 5.0);
  ASSERT_TRUE(RunToEnd(r));
  EXPECT_GT(Sample(r, "c1"), 4.0);
  EXPECT_LT(Sample(r, "c2"), 0.5);
}

TEST_F(Dialogs, UseCircuitFileShowsTheCardsAndAddingCopiesThem) {
  TAnalysis* w = NewOp(std::string(kLatch) + ".nodeset v(c1)=5 v(c2)=0\n");
  ASSERT_NE(w, nullptr);
  // With the box on, the card's conditions apply.
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_GT(Sample(w, "c1"), 4.0);
  // Adding b1 turns the box off and starts from the card's entries.
  Command(w, 413, {Ev(kAddGraph, 0, 0, "b1"), Ev(kMsgClick, 100)});
  EXPECT_FALSE(w->fRunLists.fUseFileConditions);
  std::vector<std::string> names;
  for (const NodeSetICItem& e : w->fRunLists.fConditions.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c1", "c2", "b1"}));
  EXPECT_EQ(w->fRunLists.fConditions.entries[0].value, 5.0);
}

TEST_F(Dialogs, StatisticsTextCountsInstancesPerModelAndIsKept) {
  TAnalysis* w = NewOp(
      ".options temp=50\n.model rmod r rsh=1\n"
      "v1 in 0 1\nr1 in a rmod r=1k\nr2 a b rmod r=1k\nr3 b 0 rmod r=1k\nr4 b 0 2k\n");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(CommandEnabled(w, 409));
  ASSERT_TRUE(RunToEnd(w));
  const std::string text = w->StatisticsText();
  EXPECT_NE(text.find("Operating temperature  = 50"), std::string::npos) << text;
  EXPECT_NE(text.find("\n ------ Device Summary -----\n"), std::string::npos);
  const size_t heading = text.find("\nResistor's\n");
  ASSERT_NE(heading, std::string::npos) << text;
  EXPECT_NE(text.find("   rmod\t3\n", heading), std::string::npos) << text;
  // r4 has the resistor's default model; the voltage source its own.
  EXPECT_NE(text.find("   r\t1\n", heading), std::string::npos) << text;
  EXPECT_NE(text.find("\nVsource's\n   v\t1\n"), std::string::npos) << text;
  // The window shows it; closed and asked for again, a new one does.
  ASSERT_TRUE(CommandEnabled(w, 409));
  ASSERT_EQ(w->Dispatch(kMsgMenu, 409), 0);
  ASSERT_NE(w->fStatistics, nullptr);
  EXPECT_EQ(w->fStatistics->GetText(), text);
  EXPECT_TRUE(w->fStatistics->Close());
  EXPECT_EQ(w->fStatistics, nullptr);
  ASSERT_EQ(w->Dispatch(kMsgMenu, 409), 0);
  ASSERT_NE(w->fStatistics, nullptr);
  // In the file.
  XGTestDriver::QueueChooserPaths({(dir / "stats.spi").string()});
  ASSERT_TRUE(w->Doc()->SaveAs());
  w->Close();
  ASSERT_NE(OpenAnalysisFile((dir / "stats.spi").string()), nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  EXPECT_EQ(gAnalyses[0]->StatisticsText(), text);
}

TEST_F(Dialogs, StatisticsAfterATransientGiveItsLastPointsIterations) {
  // A resistive circuit: no point is rejected, so the last point took at
  // least one and at most ITL4 (10) iterations.
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 pulse(0 1 0 1u 1u 1 2)\nr1 in out 1k\nr2 out 0 1k\n");
  SetText(w, TTranAnalysis::kStopField, "5u");
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_EQ(w->GetState(), kStateCompleted);
  const std::string text = w->StatisticsText();
  const std::string key = "Transient iters per point  = ";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  const int iterations = std::atoi(text.c_str() + at + key.size());
  EXPECT_GE(iterations, 1) << text.substr(at, 40);
  EXPECT_LE(iterations, 10) << text.substr(at, 40);
}

// The number after "name = " in a parameter line, NaN when the line is the name alone.
double LineValue(const std::string& line, const std::string& name) {
  const std::string key = name + " = ";
  if (line.compare(0, key.size(), key) != 0) return NAN;
  const char* cursor = line.c_str() + key.size();
  UnitsCode units;
  const double* v = parse_number_with_units(&cursor, &units);
  return v ? *v : NAN;
}

TEST_F(Dialogs, DeviceInfoListsTheResistorAndDiodeParametersOfTheirCards) {
  TAnalysis* w = NewOp("v1 in 0 2\nr1 in a 4.7k\nd1 a 0 dmod\n.model dmod d(is=2e-14 n=1.5 rs=10 bv=30)\n");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(CommandEnabled(w, 302));
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_TRUE(CommandEnabled(w, 302));
  std::map<std::string, std::vector<std::string>> shown;  // "type:radio" -> lines
  std::string modelName;
  const std::vector<DeviceTypeChoice> types = CircuitDeviceTypes(w->Circuit());
  int32_t resistor = 0, diode = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i].text[0] == 'r') resistor = static_cast<int32_t>(i) + 1;
    if (types[i].text[0] == 'd') diode = static_cast<int32_t>(i) + 1;
  }
  ASSERT_TRUE(resistor && diode);
  auto probe = [&](XGDialog* dlg) {
    const std::string key = std::to_string(dlg->GetItemValue(3)) + ":" + std::to_string(dlg->GetItemValue(7));
    auto* list = dlg->FindItem<XGListControl>(2);
    for (int32_t i = 0; i < list->GetCount(); ++i) shown[key].push_back(list->GetItemText(i));
    if (dlg->GetItemValue(3) == diode) modelName = dlg->GetItemText(9);
  };
  DevInfo& record = w->FileHead().fDevInfo;
  TDeviceInfoDlog dlog(record, w->Circuit());
  ASSERT_EQ(RunProbed(kDeviceInfoLayout, dlog,
                      {Ev(kMsgPopValue, 3, resistor), Ev(kMsgClick, 8), Ev(kProbe), Ev(kMsgPopValue, 3, diode),
                       Ev(kMsgClick, 7), Ev(kProbe), Ev(kMsgClick, 8), Ev(kProbe), Ev(kMsgClick, 100)},
                      probe),
            1);
  auto value = [&](const std::string& key, const std::string& name) -> double {
    for (const std::string& line : shown[key])
      if (!std::isnan(LineValue(line, name))) return LineValue(line, name);
    return NAN;
  };
  const std::string r = std::to_string(resistor) + ":0", dm = std::to_string(diode) + ":1",
                    di = std::to_string(diode) + ":0";
  EXPECT_NEAR(value(r, "resistance"), 4.7e3, 1e-6);
  EXPECT_NEAR(value(r, "m"), 1.0, 1e-12);
  // i = (2 V - vd) / 4.7k, and p = i^2 R.
  const double vd = Sample(w, "a");
  const double i = (2.0 - vd) / 4.7e3;
  EXPECT_NEAR(value(r, "i"), i, 1e-3 * i);
  EXPECT_NEAR(value(r, "p"), i * i * 4.7e3, 1e-3 * i * i * 4.7e3);
  EXPECT_NEAR(value(dm, "is"), 2e-14, 1e-20);
  EXPECT_NEAR(value(dm, "n"), 1.5, 1e-9);
  EXPECT_NEAR(value(dm, "rs"), 10.0, 1e-9);
  EXPECT_NEAR(value(dm, "bv"), 30.0, 1e-9);
  EXPECT_EQ(modelName, "dmod");
  // The diode's own current is the resistor's.
  EXPECT_NEAR(value(di, "id"), i, 1e-3 * i);
  // Every line is a readable parameter of the card's tables, by name or "name = value".
  for (const std::string& line : shown[dm]) EXPECT_FALSE(line.empty());
  // OK kept the choices.
  EXPECT_EQ(record.fDevice, "d1");
  EXPECT_EQ(record.fDeviceType, types[static_cast<size_t>(diode) - 1].text);
  EXPECT_FALSE(record.fModelParams);
}

TEST_F(Dialogs, SaveListsLeaveOutANodeAndKeepADeviceCurrent) {
  TAnalysis* w = NewOp(kDivider);
  ASSERT_NE(w, nullptr);
  // Only mid, and the current of v1 (a branch current) among the nodes; the
  // file's ".SAVE" (every node, without cards) unticked first, since a name
  // it shows already is not added.
  Command(w, 406, {Ev(kMsgClick, 9), Ev(kAddGraph, 0, 0, "mid"), Ev(kAddGraph, 0, 0, "v1#branch"),
                   Ev(kAddGraph, 0, 0, "mid"), Ev(kAddGraph, 0, 0, "nosuchnode"), Ev(kMsgClick, 100)});
  EXPECT_FALSE(w->fRunLists.fUseFileSave);
  EXPECT_EQ(w->fRunLists.fSaveNodes, (std::vector<std::string>{"mid", "v1#branch"}));
  // The current of r1 as a device parameter; a parameter r1 cannot report is dropped.
  Command(w, 407, {Ev(kAddGraph, 0, 0, "@r1[i]"), Ev(kAddGraph, 0, 0, "@r1[nosuch]"), Ev(kAddGraph, 0, 0, "r1[i"),
                   Ev(kMsgClick, 8), Ev(kMsgClick, 100)});
  EXPECT_FALSE(w->fRunLists.fUseFileDevSave);
  EXPECT_FALSE(w->fRunLists.fSaveAllCurrents);
  EXPECT_EQ(w->fRunLists.fSaveDevParams, std::vector<std::string>{"@r1[i]"});
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_NEAR(Sample(w, "mid"), 0.5, 1e-9);
  EXPECT_FALSE(HasVector(w, "in"));
  EXPECT_NEAR(Sample(w, "@r1[i]"), 0.5e-3, 1e-9);
  EXPECT_NEAR(Sample(w, "v1#branch"), -0.5e-3, 1e-9);
}

TEST_F(Dialogs, SaveNodesDialogListsNodesByKindWithoutGround) {
  TAnalysis* w = NewOp(kDivider);
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  SaveNodes record;  // a new analysis: kind 0 reads as nodes
  TSaveNodeDlog dlog(record, w->Circuit());
  std::vector<std::string> nodes, currents;
  auto probe = [&](XGDialog* dlg) {
    (dlg->GetItemValue(12) ? nodes : currents) = ListTexts(dlg->FindItem<XGListControl>(1));
  };
  ASSERT_EQ(RunProbed(kSaveNodesLayout, dlog,
                      {Ev(kProbe), Ev(kMsgClick, 10), Ev(kProbe), Ev(kMsgClick, 6), Ev(kMsgClick, 100)}, probe),
            1);
  EXPECT_EQ(nodes, (std::vector<std::string>{"in", "mid"}));
  EXPECT_EQ(currents, std::vector<std::string>{"v1#branch"});
  EXPECT_FALSE(record.fUseFileSave);
  EXPECT_EQ(record.fNames, std::vector<std::string>{"v1#branch"});
  EXPECT_EQ(record.fNodeKind, 10);
}

}  // namespace
}  // namespace awtest

namespace awtest {
namespace {

using namespace yaaf;

// Three resistors named so that a match text picks two of them.
constexpr const char* kAmps = "v1 in 0 1\nramp1 in a 1k\nramp2 a b 1k\nrload b 0 1k\n";

TEST_F(Dialogs, SaveDeviceDataAddsEveryDeviceWithEveryParameterOnce) {
  TAnalysis* w = NewOp(kAmps);
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  SaveDevParams& record = w->FileHead().fSaveDevParams;
  record.fDeviceType = TypeText(w, 'r');
  TDeviceParamsDlog dlog(record, w->Circuit());
  // Picks ramp1 and ramp2, then the parameters i and p, as a user's clicks would.
  auto pick = [](XGDialog* dlg) {
    for (int32_t id : {1, 2}) {
      auto* list = dlg->FindItem<XGListControl>(id);
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        const std::string t = list->GetItemText(i);
        list->SetSelected(i, t == "ramp1" || t == "ramp2" || t == "i" || t == "p");
      }
    }
  };
  ASSERT_EQ(RunProbed(kSaveDevParamsLayout, dlog,
                      {Ev(kProbe), Ev(kMsgClick, 10), Ev(kMsgClick, 10), Ev(kMsgClick, 100)}, pick),
            1);
  EXPECT_FALSE(record.fUseFileSave);
  EXPECT_EQ(record.fEntries, (std::vector<std::string>{"@ramp1[i]", "@ramp1[p]", "@ramp2[i]", "@ramp2[p]"}));
}

TEST_F(Dialogs, DeviceInfoMatchTextFiltersTheDevices) {
  TAnalysis* w = NewOp(kAmps);
  ASSERT_TRUE(w && RunToEnd(w));
  DevInfo& record = w->FileHead().fDevInfo;
  record.fDeviceType = TypeText(w, 'r');
  TDeviceInfoDlog dlog(record, w->Circuit());
  std::vector<std::vector<std::string>> seen;
  auto probe = [&](XGDialog* dlg) { seen.push_back(ListTexts(dlg->FindItem<XGListControl>(1))); };
  // Typing alone does not filter; Update ticks Use and filters.
  ASSERT_EQ(RunProbed(kDeviceInfoLayout, dlog,
                      {Ev(kProbe), Ev(kMsgKeyChange, 10, 0, "amp"), Ev(kProbe), Ev(kMsgClick, 13), Ev(kProbe),
                       Ev(kMsgListValue, 1, 1), Ev(kMsgClick, 100)},
                      probe),
            1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"ramp1", "ramp2", "rload"}));
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], (std::vector<std::string>{"ramp1", "ramp2"}));
  EXPECT_TRUE(record.fUseMatch);
  EXPECT_EQ(record.fMatch, "amp");
  EXPECT_EQ(record.fDevice, "ramp2");
}

TEST_F(Dialogs, SaveListsAndSweepSettingsComeBackFromTheFile) {
  TAnalysis* w = NewOp(kDivider);
  ASSERT_NE(w, nullptr);
  Command(w, 406, {Ev(kMsgClick, 9), Ev(kAddGraph, 0, 0, "mid"), Ev(kMsgClick, 100)});
  Command(w, 407, {Ev(kAddGraph, 0, 0, "@r2[p]"), Ev(kMsgClick, 100)});
  Command(w, 412, {Ev(kMsgPopValue, 26, 3), Ev(kMsgKeyChange, 20, 0, "1"), Ev(kMsgKeyChange, 21, 0, "100"),
                   Ev(kMsgKeyChange, 22, 0, "2"), Ev(kMsgClick, 100)});
  const SweepParams sweep = w->FileHead().fSweepParams;
  EXPECT_EQ(sweep.fSweepType, kSweepDecade);
  XGTestDriver::QueueChooserPaths({(dir / "lists.spi").string()});
  ASSERT_TRUE(w->Doc()->SaveAs());
  w->Close();
  ASSERT_NE(OpenAnalysisFile((dir / "lists.spi").string()), nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* r = gAnalyses[0];
  EXPECT_FALSE(r->fRunLists.fUseFileSave);
  EXPECT_EQ(r->fRunLists.fSaveNodes, std::vector<std::string>{"mid"});
  EXPECT_FALSE(r->fRunLists.fUseFileDevSave);
  EXPECT_EQ(r->fRunLists.fSaveDevParams, std::vector<std::string>{"@r2[p]"});
  EXPECT_EQ(r->FileHead().fSweepParams, sweep);
  EXPECT_NE(r->FindView(kItemNetlist)->GetText().find(sweep.fStepLine), std::string::npos);
}

}  // namespace
}  // namespace awtest

namespace awtest {
namespace {

TEST_F(Dialogs, AGlobalParameterSweepRebuildsTheCircuitPerValue) {
  TAnalysis* w = NewOp(".param rb=1k, ra = {2*rb}\n.options temp=50\nv1 in 0 1\nr1 in mid 1k\nr2 mid 0 {rb}\n");
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  EXPECT_EQ(GlobalParamNames(w->Circuit()), (std::vector<std::string>{"rb", "ra"}));
  w->FileHead().fSweepParams.fTargetType = "Global Parameters";
  w->FileHead().fSweepParams.fTarget = "rb";
  Command(w, 412, {Ev(kMsgPopValue, 26, 4), Ev(kMsgKeyChange, 30, 0, "1k 3k"), Ev(kMsgClick, 100)});
  EXPECT_EQ(w->FileHead().fSweepParams.fStepLine, ".STEP LIST rb  1k 3k");
  ASSERT_EQ(w->Run(), 0);
  // The run deletes and rebuilds the engine circuit on its thread: until it
  // has ended the windows, Device Info and the pickers do not read it.
  EXPECT_EQ(ReadableEngineCircuit(w->Circuit()), nullptr);
  EXPECT_FALSE(CommandEnabled(w, 302));
  EXPECT_TRUE(CircuitDeviceTypes(w->Circuit()).empty());
  EXPECT_TRUE(InstanceNamesOf(w->Circuit(), 'r', NameOrder::kBytes).empty());
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(ReadableEngineCircuit(w->Circuit()), w->Circuit()->engine_circuit);
  EXPECT_TRUE(CommandEnabled(w, 302));
  EXPECT_EQ(InstanceNamesOf(w->Circuit(), 'r', NameOrder::kBytes), (std::vector<std::string>{"r1", "r2"}));
  ASSERT_EQ(Members(w), 2);
  EXPECT_NEAR(MemberValue(w, 0, "mid"), 0.5, 1e-9);
  EXPECT_NEAR(MemberValue(w, 1, "mid"), 0.75, 1e-9);
  EXPECT_NE(w->StatisticsText().find("\nResistor's\n"), std::string::npos);
  // The header's temperature is the one the engine noted as the run's plot
  // opened, not read from a circuit the sweep rebuilds meanwhile.
  EXPECT_EQ(w->FindView(kItemTemp)->GetText(), "50 \xB0" "C");
}

}  // namespace
}  // namespace awtest

namespace awtest {
namespace {

using namespace yaaf;

// Selects exactly the named lines of a list.
void Pick(XGDialog* dlg, int32_t list, const std::vector<std::string>& names) {
  auto* l = dlg->FindItem<XGListControl>(list);
  ASSERT_NE(l, nullptr);
  for (int32_t i = 0; i < l->GetCount(); ++i)
    l->SetSelected(i, std::find(names.begin(), names.end(), l->GetItemText(i)) != names.end());
}

// Script steps: each kProbe event runs the next step on the open dialog.
struct Steps {
  std::vector<std::function<void(XGDialog*)>> steps;
  size_t next = 0;
  void operator()(XGDialog* dlg) {
    ASSERT_LT(next, steps.size());
    steps[next++](dlg);
  }
};

using Strings = std::vector<std::string>;

TEST_F(Dialogs, SavedNodesListPathsAndTheUseSaveRoundTrip) {
  TAnalysis* w = NewOp(std::string(kDivider) + ".save in\n");
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  SaveNodes record;
  record.fUseFileSave = true;
  record.fNames = {"mid"};
  TSaveNodeDlog dlog(record, w->Circuit());
  Strings seen;
  auto chosen = [&](XGDialog* dlg) { seen = ListTexts(dlg->FindItem<XGListControl>(2)); };
  std::vector<Strings> shown;
  auto show = [&](XGDialog* dlg) {
    chosen(dlg);
    shown.push_back(seen);
  };
  Steps steps{{
      show,                                      // ticked: the card's names
      show,                                      // unticked: the user's list
      show,                                      // ticked again
      show,                                      // unticked: the list as it stood when ticked
      [&](XGDialog* dlg) { Pick(dlg, 1, {"in"}); },
      show,                                      // double-click in list 1 added it
      [&](XGDialog* dlg) { Pick(dlg, 2, {"mid"}); },
      show,                                      // Delete
      [&](XGDialog* dlg) { Pick(dlg, 2, {"in"}); },
      show,                                      // double-click in list 2 deleted it
      show,                                      // Add All, then Delete All
  }};
  const std::vector<XGDialogEvent> script = {
      Ev(kProbe), Ev(kMsgClick, 9), Ev(kProbe), Ev(kMsgClick, 9), Ev(kProbe), Ev(kMsgClick, 9), Ev(kProbe),
      Ev(kProbe), Ev(kMsgListSelect, 1), Ev(kProbe),
      Ev(kProbe), Ev(kMsgClick, 7), Ev(kProbe),
      Ev(kProbe), Ev(kMsgListSelect, 2), Ev(kProbe),
      Ev(kMsgClick, 6), Ev(kMsgClick, 8), Ev(kProbe),
      Ev(kAddGraph, 0, 0, "mid"), Ev(kMsgClick, 100)};
  ASSERT_EQ(RunProbed(kSaveNodesLayout, dlog, script, std::ref(steps)), 1);
  const std::vector<Strings> expected = {{"in"}, {"mid"}, {"in"}, {"mid"}, {"mid", "in"}, {"in"}, {}, {}};
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(record.fUseFileSave);
  EXPECT_EQ(record.fNames, Strings{"mid"});
}

TEST_F(Dialogs, SavedNodesOkWithTheFileInUseAndALinkRequest) {
  // Without ".save" cards the ticked list shows every node: a link request
  // for one of them changes nothing, and OK empties the user's list.
  TAnalysis* w = NewOp(kDivider);
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  SaveNodes record;
  record.fUseFileSave = true;
  record.fNames = {"mid"};
  {
    TSaveNodeDlog dlog(record, w->Circuit());
    ASSERT_EQ(RunProbed(kSaveNodesLayout, dlog, {Ev(kAddGraph, 0, 0, "in"), Ev(kMsgClick, 100)}, {}), 1);
  }
  EXPECT_TRUE(record.fUseFileSave);
  EXPECT_TRUE(record.fNames.empty());
  // With a card naming only "in", a request for "mid" unticks and adds it
  // to the user's list, once.
  TAnalysis* carded = NewOp(std::string(kDivider) + ".save in\n");
  ASSERT_TRUE(carded && carded->EnsureCircuitCurrent());
  record.fNames = {"in"};
  TSaveNodeDlog dlog(record, carded->Circuit());
  ASSERT_EQ(RunProbed(kSaveNodesLayout, dlog,
                      {Ev(kAddGraph, 0, 0, "mid"), Ev(kAddGraph, 0, 0, "in"), Ev(kMsgClick, 100)}, {}),
            1);
  EXPECT_FALSE(record.fUseFileSave);
  EXPECT_EQ(record.fNames, (Strings{"in", "mid"}));
}

TEST_F(Dialogs, SavedDeviceDataListPathsAndTheUseSaveRoundTrip) {
  TAnalysis* w = NewOp(std::string(kAmps) + ".save @rload[i]\n");
  ASSERT_TRUE(w && w->EnsureCircuitCurrent());
  SaveDevParams& record = w->FileHead().fSaveDevParams;
  record.fDeviceType = TypeText(w, 'r');
  record.fUseFileSave = true;
  record.fEntries = {"@ramp1[i]"};
  std::vector<Strings> shown;
  auto show = [&](XGDialog* dlg) { shown.push_back(ListTexts(dlg->FindItem<XGListControl>(7))); };
  Steps steps{{
      show,  // ticked: the card's entries
      show,  // unticked: the user's list
      show,  // ticked again
      show,  // unticked: the list as it stood when ticked
      [&](XGDialog* dlg) {
        Pick(dlg, 1, {"ramp2"});
        Pick(dlg, 2, {"i"});
      },
      show,  // double-click in list 1 added @ramp2[i]
      [&](XGDialog* dlg) { Pick(dlg, 7, {"@ramp1[i]"}); },
      show,  // Delete
      show,  // Delete All
      show,  // double-click in list 2 added @ramp2[i] again
  }};
  const std::vector<XGDialogEvent> script = {
      Ev(kProbe), Ev(kMsgClick, 13), Ev(kProbe), Ev(kMsgClick, 13), Ev(kProbe), Ev(kMsgClick, 13), Ev(kProbe),
      Ev(kProbe), Ev(kMsgListSelect, 1), Ev(kProbe),
      Ev(kProbe), Ev(kMsgClick, 12), Ev(kProbe),
      Ev(kMsgClick, 14), Ev(kProbe),
      Ev(kMsgListSelect, 2), Ev(kProbe),
      Ev(kMsgClick, 100)};
  {
    TDeviceParamsDlog dlog(record, w->Circuit());
    ASSERT_EQ(RunProbed(kSaveDevParamsLayout, dlog, script, std::ref(steps)), 1);
  }
  const std::vector<Strings> expected = {{"@rload[i]"}, {"@ramp1[i]"}, {"@rload[i]"}, {"@ramp1[i]"},
                                         {"@ramp1[i]", "@ramp2[i]"}, {"@ramp2[i]"}, {}, {"@ramp2[i]"}};
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(record.fUseFileSave);
  EXPECT_EQ(record.fEntries, Strings{"@ramp2[i]"});
  // Ticked again and OK with nothing edited: the user's list goes.
  record.fUseFileSave = true;
  TDeviceParamsDlog again(record, w->Circuit());
  ASSERT_EQ(RunProbed(kSaveDevParamsLayout, again, {Ev(kMsgClick, 100)}, {}), 1);
  EXPECT_TRUE(record.fUseFileSave);
  EXPECT_TRUE(record.fEntries.empty());
}

}  // namespace
}  // namespace awtest
