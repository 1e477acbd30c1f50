// Test bench for the analysis drivers: the kit's devices under the names the
// drivers look for ("Vsource", "Isource") plus the kit capacitor, the DC
// sweep's source access, and a front end that records every plot, point and
// attribute and can ask for a pause at a chosen stop test.
#pragma once

#include <complex>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/circuit.h"
#include "kernel/dctrcurv.h"
#include "kernel/frontend_iface.h"
#include "kernel/simulator.h"
#include "tests/kit/kit.h"
#include "tests/kit/kit_cap.h"

namespace drivers_test {

inline constexpr int kCapIndex = kit::kKitDeviceCount;   // the capacitor follows the kit's five types

struct RecordedPlot {
  std::string title;
  std::string reference;          // empty: no reference vector
  int referenceKind = 0;
  int dataKind = 0;
  std::vector<std::string> names;
  std::vector<double> scale;
  std::vector<std::vector<double>> real;                  // per point
  std::vector<std::vector<std::complex<double>>> complex; // per point
  std::vector<int> attributes;                            // kinds set on the scale
  bool ended = false;
};

class DriverBench : public kit::KitBench {
 public:
  DriverBench() {
    for (int i = 0; i < kit::kKitDeviceCount; ++i) descriptors_[i] = *kit::deviceList()[i];
    descriptors_[kit::KIT_V].name = "Vsource";
    descriptors_[kit::KIT_I].name = "Isource";
    descriptors_[kCapIndex] = kit::kitCapacitor();
    descriptors_[kit::KIT_V].ask = askVolts;   // lets the sweep reach the value without an access
    for (int i = 0; i <= kCapIndex; ++i) list_[i] = &descriptors_[i];
    EXPECT_EQ(CKTsetDeviceList(list_, kCapIndex + 1), 0);

    benchTable_ = gFrontEnd;
    table_ = *gFrontEnd;
    table_.stop_test = stopTest;
    table_.output_begin_plot = beginPlot;
    table_.output_add_point = addPoint;
    table_.output_end_plot = endPlot;
    table_.output_set_attributes = setAttributes;
    gFrontEnd = &table_;
    current() = this;

    DCsetSweepSource(DC_SWEEP_VOLTAGE, &vAccess_);
    DCsetSweepSource(DC_SWEEP_CURRENT, &iAccess_);
  }
  ~DriverBench() {
    DCsetSweepSource(DC_SWEEP_VOLTAGE, nullptr);
    DCsetSweepSource(DC_SWEEP_CURRENT, nullptr);
    gFrontEnd = benchTable_;
    current() = nullptr;
  }

  // Gives a type of the list another name (e.g. one the drivers look for).
  void renameType(int index, const char* name) { descriptors_[index].name = name; }

  kit::KitC* addC(const std::string& name, int a, int b, double c) {
    return kit::addKitCapacitor(circuit(), kCapIndex, store(name), a, b, c);
  }

  // Plots in the order they were opened.
  std::deque<RecordedPlot> plots;
  // The stop test answers -1 on its call number pauseAt (1-based), 0 otherwise.
  int pauseAt = 0;
  int stopTests = 0;
  // The circuit's integration order at each stored point, in order.
  std::vector<int> orders;
  // add_point answers this code instead of storing (0: store).
  int failAddPoint = 0;
  // DC-given flags of the swept sources (absent: not given).
  std::map<const InstanceRecord*, int> dcGiven;

  static DriverBench*& current() {
    static DriverBench* bench = nullptr;
    return bench;
  }

 private:
  static int stopTest(AnalysisJob*) {
    DriverBench* b = current();
    ++b->stopTests;
    return b->stopTests == b->pauseAt ? -1 : 0;
  }
  static int beginPlot(EngineCircuit*, AnalysisJob*, const char* plotName, const char* referenceName,
                       int referenceKind, int count, const char* const* names, int dataKind, DataPlot** plot) {
    DriverBench* b = current();
    RecordedPlot& p = b->plots.emplace_back();
    p.title = plotName ? plotName : "";
    p.reference = referenceName ? referenceName : "";
    p.referenceKind = referenceKind;
    p.dataKind = dataKind;
    for (int i = 0; i < count; ++i) p.names.push_back(names[i] ? names[i] : "");
    *plot = reinterpret_cast<DataPlot*>(&p);
    return 0;
  }
  static int addPoint(DataPlot* plot, const ParamValue* reference, const ParamValue* values) {
    DriverBench* b = current();
    if (b->failAddPoint) return b->failAddPoint;
    auto* p = reinterpret_cast<RecordedPlot*>(plot);
    EXPECT_FALSE(p->ended);
    if (reference) p->scale.push_back(reference->rValue);
    b->orders.push_back(b->circuit()->order);
    const int n = values->v.count;
    EXPECT_EQ(n, static_cast<int>(p->names.size()));
    if (p->dataKind == PARAM_COMPLEX)
      p->complex.emplace_back(values->v.cVec, values->v.cVec + n);
    else
      p->real.emplace_back(values->v.rVec, values->v.rVec + n);
    return 0;
  }
  static int endPlot(DataPlot* plot) {
    if (plot) reinterpret_cast<RecordedPlot*>(plot)->ended = true;
    return 0;
  }
  static int setAttributes(DataPlot* plot, const char* name, int kind, const ParamValue*) {
    if (!name) reinterpret_cast<RecordedPlot*>(plot)->attributes.push_back(kind);
    return 0;
  }

  static int askVolts(EngineCircuit*, InstanceRecord* i, int id, ParamValue* v, ParamValue*) {
    if (id != 1) return 7;
    v->rValue = static_cast<kit::KitV*>(i)->volts;
    return 0;
  }
  static double* vValue(InstanceRecord* i) { return &static_cast<kit::KitV*>(i)->volts; }
  static double* iValue(InstanceRecord* i) { return &static_cast<kit::KitI*>(i)->amps; }
  static int given(const InstanceRecord* i) {
    auto& m = current()->dcGiven;
    auto it = m.find(i);
    return it == m.end() ? 0 : it->second;
  }
  static void setGiven(InstanceRecord* i, int g) { current()->dcGiven[i] = g; }

  DeviceDescriptor descriptors_[kCapIndex + 1];
  const DeviceDescriptor* list_[kCapIndex + 1] = {};
  FrontEndInterface table_{};
  FrontEndInterface* benchTable_ = nullptr;
  DCsweepSource vAccess_{vValue, given, setGiven};
  DCsweepSource iAccess_{iValue, given, setGiven};
};

// RC low-pass: 1 V source v1 at a, 1 kOhm from a to b, 1 uF (c1) from b to
// ground (RC = 1 ms): H = V(b) = 1 / (1 + j w RC).
struct RcLowPass {
  DriverBench b;
  int a = b.node("a");
  int n = b.node("b");
  kit::KitV* v1 = b.addV("v1", a, 0, 1.0);
  kit::KitG* r = b.addG(a, n, 1e-3);
  kit::KitC* c1 = b.addC("c1", n, 0, 1e-6);
};

// Column of a named vector in a plot, or -1.
inline int column(const RecordedPlot& p, const std::string& name) {
  for (std::size_t i = 0; i < p.names.size(); ++i)
    if (p.names[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace drivers_test
