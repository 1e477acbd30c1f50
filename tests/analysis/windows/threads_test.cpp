// The GUI thread and the analysis thread on one result family: the window
// is renamed and its results opened over and over while a ".step" sweep
// adds members to the family. Meant to be run under the address and thread
// sanitizers too, where an unguarded touch of the family shows.
#include <cmath>
#include <complex>
#include <string>

#include "analysis/windows/ac_analysis.h"
#include "analysis/windows/data_view.h"
#include "analysis/windows/devinfo_dlog.h"
#include "analysis/windows/device_lists.h"
#include "analysis/windows/tran_analysis.h"
#include "analysis_fixture.h"
#include "frontend/plots.h"

namespace awtest {
namespace {

using namespace yaaf;

// An RC low pass whose resistor is a parameter stepped over 100 values,
// 1k to 100k: |out/in| = 1 / sqrt(1 + (2 pi f R C)^2).
constexpr const char* kSteppedRC =
    ".param rv=1k\nv1 in 0 dc 0 ac 1\nr1 in out {rv}\nc1 out 0 1n\n.step lin rv 1k 100k 1k\n";
constexpr int kMembers = 100;
constexpr double kC = 1e-9;

// What the family looks like once the run is over, read under the lock.
struct FamilyCheck {
  int members = 0;
  int misnamed = 0;      // members whose unique name is not the window's title
  int badValues = 0;     // members whose last point is off the closed form
  int wrongSweep = 0;    // members whose sweep value is not 1k * (index + 1)
};

FamilyCheck CheckFamily(TAnalysis* w) {
  FamilyCheck c;
  const std::string title = w->GetTitle();
  w->LockResults();
  for (const DataPlot* p = w->GetResults(); p; p = p->next_member, ++c.members) {
    if (!p->unique_name || title != p->unique_name) ++c.misnamed;
    const double r = 1e3 * (c.members + 1);
    if (std::fabs(p->sweep_value - r) > 1e-9 * r) ++c.wrongSweep;
    const DataVector* f = nullptr;
    const DataVector* out = nullptr;
    for (const DataVector* v = p->vectors; v; v = v->next_vector) {
      if (!v->vector_name) continue;
      if (std::string(v->vector_name) == "frequency") f = v;
      if (std::string(v->vector_name) == "v(out)" || std::string(v->vector_name) == "out") out = v;
    }
    if (!f || !out || f->sample_count < 1 || out->sample_count != f->sample_count) {
      ++c.badValues;
      continue;
    }
    const double freq = vec_sample(f, f->sample_count - 1).re;
    const ComplexSample s = vec_sample(out, out->sample_count - 1);
    const double x = 2 * M_PI * freq * r * kC;
    if (std::fabs(std::hypot(s.re, s.im) - 1.0 / std::sqrt(1 + x * x)) > 1e-6) ++c.badValues;
  }
  w->UnlockResults();
  return c;
}

TEST_F(Windows, RenamingAndViewingWhileASweepFamilyGrowsKeepsTheFamilyWhole) {
  auto* w = New<TAcAnalysis>(kNewAC);
  ASSERT_NE(w, nullptr);
  SetText(w, kItemNetlist, kSteppedRC);
  SetText(w, TAcAnalysis::kStartField, "1k");
  SetText(w, TAcAnalysis::kStopField, "1Meg");
  for (int run = 0; run < 8; ++run) {
    ASSERT_EQ(w->Run(), 0) << run;
    int turn = 0;
    // Every pass of the event loop while the sweep runs: a new name for the
    // window (and so for every member so far), the data view opened or
    // refreshed on the family, and the members walked by the window.
    ASSERT_TRUE(Pump([&] {
      w->SetName(turn % 2 ? "Stepped" : "Stepped RC");
      XGTestDriver::QueueDialog({Ev(kMsgClick, TViewDataDlog::kAddAllNodes), Ev(kMsgClick, TViewDataDlog::kOK)});
      EXPECT_EQ(w->ViewData(), 0);
      ++turn;
      return !w->HasRunThread();
    })) << run;
    ASSERT_EQ(w->GetState(), kStateCompleted) << run;
    const FamilyCheck c = CheckFamily(w);
    EXPECT_EQ(c.members, kMembers) << run;
    EXPECT_EQ(c.misnamed, 0) << run;
    EXPECT_EQ(c.wrongSweep, 0) << run;
    EXPECT_EQ(c.badValues, 0) << run;
    // The family is found by the window's name, and only once.
    int listed = 0;
    for (const DataPlot* p = plotList; p; p = p->next_plot)
      if (p->unique_name && w->GetTitle() == p->unique_name) ++listed;
    EXPECT_EQ(listed, 1) << run;
  }
}

// The device information lines show a device's present values straight
// from the engine: not while a run goes on the circuit (the engine writes
// them as it goes), and again once it has ended.
TEST_F(Windows, DeviceValuesAreShownOnlyWhileNoRunGoesOnTheCircuit) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  // An RC low pass, long enough (a million steps) to be caught running.
  SetText(w, kItemNetlist, "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n");
  SetText(w, TTranAnalysis::kStopField, "1m");
  SetText(w, TTranAnalysis::kStepField, "1n");
  SetText(w, TTranAnalysis::kMaxStepField, "1n");
  ASSERT_EQ(w->Run(), 0);
  ASSERT_TRUE(Pump([&] { return w->GetState() == kStateRunning; }));
  auto resistorLine = [&] {
    for (const DeviceTypeChoice& type : CircuitDeviceTypes(w->Circuit())) {
      for (const DeviceChoice& d : CircuitDevices(w->Circuit(), type.models, "r1", -1, false)) {
        for (const ParamListEntry& p : DeviceParams(d.instance->model, false, ReadableMask(false)))
          if (p.name && std::string(p.name) == "resistance") return ParamLine(w->Circuit(), d.instance, p, false);
      }
    }
    return std::string("(none)");
  };
  EXPECT_EQ(resistorLine(), "resistance");
  RequestEngineStop();
  ASSERT_TRUE(Pump([&] { return !w->HasRunThread(); }));
  EXPECT_EQ(resistorLine().rfind("resistance = 1", 0), 0u) << resistorLine();
}

}  // namespace
}  // namespace awtest
