// The run options dialog: presets, the switch to Custom Options, the
// integration order pop-up, the degrees Celsius fields, and how OK and a
// run treat "Use Circuit's Options".
#include <cmath>
#include <functional>

#include "analysis/windows/options_dlog.h"
#include "analysis_fixture.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "kernel/simulator.h"

namespace awtest {
namespace {

using namespace yaaf;

constexpr uint32_t kProbe = MsgCode("prob");
enum : int32_t { kTemp = 1, kTnom = 2, kMethod = 5, kReltol = 7, kGmin = 11, kDefad = 20, kOrder = 23, kBypass = 24,
                 kSinglePrec = 27, kPreset = 28 };

// Runs the dialog with a script; each kProbe event calls probe(dialog) so the
// test can read the fields while the dialog is up.
struct Harness {
  TOptionsDlog* dlog;
  std::function<void(XGDialog*)> probe;
};

int32_t HarnessCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* h = static_cast<Harness*>(dlg->GetUserData());
  if (code == kMsgDialog && arg == 2) {
    h->dlog->Initialise(dlg);
    return 0;
  }
  if (code == kProbe) {
    h->probe(dlg);
    return 0;
  }
  return h->dlog->Handle(dlg, code, item);
}

int32_t RunScripted(TOptionsDlog& d, std::vector<XGDialogEvent> script, std::function<void(XGDialog*)> probe = {}) {
  XGTestDriver::QueueDialog(std::move(script));
  Harness h{&d, probe ? probe : [](XGDialog*) {}};
  return XGDialog::RunModalDialog(kOptionsLayout, HarnessCallback, &h);
}

double FieldValue(XGDialog* dlg, int32_t item) {
  const std::string text = dlg->GetItemText(item);
  const char* cursor = text.c_str();
  UnitsCode units;
  const double* v = parse_number_with_units(&cursor, &units);
  return v ? *v : NAN;
}

using Options = Windows;

TEST_F(Options, LiberalAccuracyShowsItsToleranceAndGearWithSixOrders) {
  RunOpts record = DefaultRunOpts();
  TOptionsDlog d(record, nullptr);
  double reltol = 0;
  int32_t method = 0, orders = 0, preset = 0;
  ASSERT_EQ(RunScripted(d, {Ev(kMsgPopValue, kPreset, 4), Ev(kProbe), Ev(kMsgClick, 100)},
                        [&](XGDialog* dlg) {
                          reltol = FieldValue(dlg, kReltol);
                          method = dlg->GetItemValue(kMethod);
                          orders = dlg->FindItem<XGPopControl>(kOrder)->GetCount();
                          preset = dlg->GetItemValue(kPreset);
                        }),
            1);
  EXPECT_NEAR(reltol, 0.01, 1e-15);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(orders, 6);
  EXPECT_EQ(preset, 4);
  // OK keeps what was shown.
  EXPECT_EQ(record.fPreset, kRunOptsLiberal);
  EXPECT_DOUBLE_EQ(record.fReltol, 0.01);
  EXPECT_DOUBLE_EQ(record.fAbstol, 1e-9);
  EXPECT_DOUBLE_EQ(record.fGmin, 1e-9);
  EXPECT_EQ(record.fBypass, 1);
  EXPECT_EQ(record.fMethod, 2);
  EXPECT_TRUE(record.fValid);
}

TEST_F(Options, PresetTableApplied) {
  struct Row {
    int16_t preset;
    int32_t bypass, method, gminSteps;
    double reltol, vntol, chgtol;
  };
  const Row rows[] = {{kRunOptsModerate, 0, 1, 50, 1e-3, 1e-6, 1e-14},
                      {kRunOptsConservative, 0, 1, 150, 1e-4, 1e-7, 1e-15}};
  for (const Row& r : rows) {
    RunOpts record = DefaultRunOpts();
    TOptionsDlog d(record, nullptr);
    ASSERT_EQ(RunScripted(d, {Ev(kMsgPopValue, kPreset, r.preset + 1), Ev(kMsgClick, 100)}), 1);
    EXPECT_EQ(record.fPreset, r.preset);
    EXPECT_EQ(record.fBypass, r.bypass);
    EXPECT_EQ(record.fMethod, r.method);
    EXPECT_EQ(record.fGminSteps, r.gminSteps);
    EXPECT_NEAR(record.fReltol, r.reltol, r.reltol * 1e-12);
    EXPECT_NEAR(record.fVntol, r.vntol, r.vntol * 1e-12);
    EXPECT_NEAR(record.fChgtol, r.chgtol, r.chgtol * 1e-12);
  }
}

TEST_F(Options, TypingSwitchesToCustomOnlyForThePresetFields) {
  RunOpts record = DefaultRunOpts();
  TOptionsDlog d(record, nullptr);
  std::vector<int32_t> seen;
  auto probe = [&](XGDialog* dlg) { seen.push_back(dlg->GetItemValue(kPreset) - 1); };
  ASSERT_EQ(RunScripted(d,
                        {Ev(kMsgPopValue, kPreset, kRunOptsModerate + 1),
                         Ev(kMsgKeyChange, kTnom, 0, "30"),  // not a preset field: Moderate stays
                         Ev(kProbe),
                         Ev(kMsgKeyChange, kReltol, 0, "2m"),  // a preset field: Custom
                         Ev(kProbe),
                         Ev(kMsgClick, 100)},
                        probe),
            1);
  EXPECT_EQ(seen, (std::vector<int32_t>{kRunOptsModerate, kRunOptsCustom}));
  EXPECT_EQ(record.fPreset, kRunOptsCustom);
  EXPECT_DOUBLE_EQ(record.fReltol, 2e-3);
  // Temperatures are typed in degrees Celsius and kept in kelvin.
  EXPECT_DOUBLE_EQ(record.fNominalTemperature, 30 + 273.15);
  // Typing anything under Default Options switches too.
  RunOpts other = DefaultRunOpts();
  TOptionsDlog d2(other, nullptr);
  ASSERT_EQ(RunScripted(d2, {Ev(kMsgPopValue, kPreset, kRunOptsDefault + 1), Ev(kMsgKeyChange, kTemp, 0, "-40"),
                             Ev(kMsgClick, 100)}),
            1);
  EXPECT_EQ(other.fPreset, kRunOptsCustom);
  EXPECT_DOUBLE_EQ(other.fTemperature, -40 + 273.15);
}

// OK with a field that holds no number (or, for a count, no whole number of
// 0 or more) names the field and stays open; nothing is taken.
TEST_F(Options, OkRefusesAFieldThatIsNotANumberByName) {
  const struct {
    int32_t item;
    const char* text;
    const char* named;
  } cases[] = {
      {kTemp, "abc", "(TEMP)"},         {kTnom, "warm", "(TNOM)"},     {3, "x", "(GMINSTEPS)"},
      {4, "-1", "(SRCSTEPS)"},          {15, "1.5", "(ITL1)"},         {16, "many", "(ITL2)"},
      {17, "", "(ITL4)"},               {kReltol, "tight", "(RELTOL)"}, {8, "a1", "(ABSTOL)"},
      {9, "?", "(VNTOL)"},              {10, "q", "(CHGTOL)"},          {kGmin, "g", "(GMIN)"},
      {12, "p", "(PIVTOL)"},            {13, "r", "(PIVREL)"},          {14, "t", "(TRTOL)"},
      {18, "long", "(DEFL)"},           {19, "wide", "(DEFW)"},         {kDefad, "big", "(DEFAD)"},
      {21, "small", "(DEFAS)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    RunOpts record = DefaultRunOpts();
    record.fValid = true;
    record.fPreset = kRunOptsCustom;
    const RunOpts before = record;
    TOptionsDlog d(record, nullptr);
    const size_t alerts = XGTestDriver::AlertLog().size();
    XGTestDriver::QueueAlertAnswer(1);
    // Typed, OK (refused: the dialog stays), then Cancel.
    EXPECT_EQ(RunScripted(d, {Ev(kMsgKeyChange, c.item, 0, c.text), Ev(kMsgClick, 100), Ev(kMsgClick, 101)}), 0);
    ASSERT_EQ(XGTestDriver::AlertLog().size(), alerts + 1);
    EXPECT_EQ(XGTestDriver::AlertLog().back().message, "\"" + std::string(c.text) + "\" is not a Valid Number");
    EXPECT_NE(XGTestDriver::AlertLog().back().explanation.find(c.named), std::string::npos);
    EXPECT_DOUBLE_EQ(record.fTemperature, before.fTemperature);
    EXPECT_DOUBLE_EQ(record.fReltol, before.fReltol);
    EXPECT_EQ(record.fItl1, before.fItl1);
  }
  // A sound text is taken.
  RunOpts record = DefaultRunOpts();
  record.fValid = true;
  record.fPreset = kRunOptsCustom;
  TOptionsDlog d(record, nullptr);
  EXPECT_EQ(RunScripted(d, {Ev(kMsgKeyChange, kTemp, 0, "50"), Ev(kMsgClick, 100)}), 1);
  EXPECT_NEAR(record.fTemperature, 323.15, 1e-9);
}

TEST_F(Options, CelsiusShownForKelvinStored) {
  RunOpts record = DefaultRunOpts();
  record.fTemperature = 373.15;
  record.fNominalTemperature = 250;
  record.fValid = true;
  record.fPreset = kRunOptsCustom;
  TOptionsDlog d(record, nullptr);
  record.fDefad = 0;
  double temp = 0, tnom = 0;
  std::string drainArea, tempText;
  ASSERT_EQ(RunScripted(d, {Ev(kProbe), Ev(kMsgClick, 101)},
                        [&](XGDialog* dlg) {
                          temp = FieldValue(dlg, kTemp);
                          tnom = FieldValue(dlg, kTnom);
                          tempText = dlg->GetItemText(kTemp);
                          drainArea = dlg->GetItemText(kDefad);
                        }),
            0);
  // The degree sign of Latin-1; an area apart from its digits (read back,
  // "2m^2" would be 2 milli).
  EXPECT_EQ(tempText, "100\xB0" "C");
  EXPECT_EQ(drainArea, "0 m^2");
  EXPECT_NEAR(temp, 100, 1e-9);
  EXPECT_NEAR(tnom, 250 - 273.15, 1e-2);  // shown at the display precision
  EXPECT_DOUBLE_EQ(record.fTemperature, 373.15);  // Cancel changes nothing
}

TEST_F(Options, CheckBoxesAndTheOrderPopup) {
  // Single Precision under Default Options keeps it; under the circuit's options it switches.
  for (auto [start, expected] : {std::pair{kRunOptsDefault, kRunOptsDefault}, std::pair{kRunOptsCircuit, kRunOptsCustom}}) {
    RunOpts record = DefaultRunOpts();
    TOptionsDlog d(record, nullptr);
    int32_t shown = -1;
    ASSERT_EQ(RunScripted(d, {Ev(kMsgPopValue, kPreset, start + 1), Ev(kMsgClick, kSinglePrec), Ev(kProbe), Ev(kMsgClick, 101)},
                          [&](XGDialog* dlg) { shown = dlg->GetItemValue(kPreset) - 1; }),
              0);
    EXPECT_EQ(shown, expected) << start;
  }
  // Bypass always moves the preset to Custom, and is stored.
  RunOpts record = DefaultRunOpts();
  TOptionsDlog d(record, nullptr);
  ASSERT_EQ(RunScripted(d, {Ev(kMsgPopValue, kPreset, kRunOptsDefault + 1), Ev(kMsgClick, kBypass), Ev(kMsgClick, 100)}), 1);
  EXPECT_EQ(record.fPreset, kRunOptsCustom);
  EXPECT_EQ(record.fBypass, 1);
  // Gear with order 5, then back to trapezoidal: order 2 and two choices.
  RunOpts gear = DefaultRunOpts();
  TOptionsDlog d2(gear, nullptr);
  int32_t order = 0, count = 0;
  ASSERT_EQ(RunScripted(d2, {Ev(kMsgPopValue, kMethod, 2), Ev(kMsgPopValue, kOrder, 5), Ev(kMsgPopValue, kMethod, 1), Ev(kProbe),
                             Ev(kMsgClick, 100)},
                        [&](XGDialog* dlg) {
                          order = dlg->GetItemValue(kOrder);
                          count = dlg->FindItem<XGPopControl>(kOrder)->GetCount();
                        }),
            1);
  EXPECT_EQ(order, 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(gear.fMethod, 1);
  EXPECT_EQ(gear.fMaxOrder, 2);
  EXPECT_EQ(gear.fPreset, kRunOptsCustom);
}

TEST_F(Options, CircuitOptionsAreShownAndTakenByTheNextRun) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, "v1 in 0 dc 1\nr1 in 0 1k\n.options reltol=0.005 gmin=1e-10\n");
  ASSERT_TRUE(w->ParseCircuit());
  double reltol = 0, gmin = 0;
  TOptionsDlog d(w->fRunOpts, w->Circuit());
  ASSERT_EQ(RunScripted(d, {Ev(kProbe), Ev(kMsgClick, 100)},
                        [&](XGDialog* dlg) {
                          reltol = FieldValue(dlg, kReltol);
                          gmin = FieldValue(dlg, kGmin);
                        }),
            1);
  EXPECT_NEAR(reltol, 0.005, 1e-15);
  EXPECT_NEAR(gmin, 1e-10, 1e-22);
  EXPECT_EQ(w->fRunOpts.fPreset, kRunOptsCircuit);
  EXPECT_DOUBLE_EQ(w->fRunOpts.fReltol, 0.005);  // the working copy, taken from the circuit
  // With preset 0 a run puts the circuit's values into the record.
  w->fRunOpts.fReltol = 0.5;
  ASSERT_TRUE(RunToEnd(w));
  EXPECT_DOUBLE_EQ(w->fRunOpts.fReltol, 0.005);
  // Another preset's values go into the run's task.
  w->fRunOpts.fPreset = kRunOptsCustom;
  w->fRunOpts.fReltol = 2e-4;
  ASSERT_TRUE(RunToEnd(w));
  ASSERT_NE(w->Circuit()->special_task, nullptr);
  EXPECT_DOUBLE_EQ(w->Circuit()->special_task->reltol, 2e-4);
  EXPECT_DOUBLE_EQ(w->fRunOpts.fReltol, 2e-4);
}

}  // namespace
}  // namespace awtest
