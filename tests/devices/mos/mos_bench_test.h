// Helpers shared by the MOSFET tests: a transistor whose drain, gate and
// bulk are held by voltage sources (source at ground), central differences,
// the common-source, inverter and ring-oscillator circuits, and the
// parameter-table checks every level runs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "devices/general/vsrc/vsrcdefs.h"
#include "devices/mos/common/mosdefs.h"
#include "kernel/dcop.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "tests/devices/general/junction_bench_test.h"
#include "tests/devices/general/linear_bench_test.h"

namespace mos_test {

inline constexpr double kKoverQ = 8.617086918058125e-05;
inline constexpr double kRoom = 300.15;

// The channel type flags of a level (model parameter ids of "nmos", "pmos").
struct Level {
  const char* device;
  int nmosId;
  int pmosId;
};

// Central difference of f at x.
inline double slope(const std::function<double(double)>& f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2 * h);
}

// A transistor with drain, gate and bulk voltages forced, source grounded.
struct Forced {
  Forced(const Level& level, double vgs, double vds, double vbs, int polarity) : level(level) {
    d = b.node("d");
    g = b.node("g");
    bulk = b.node("b");
    vd = b.add("Vsource", "vd", {d, 0});
    vg = b.add("Vsource", "vg", {g, 0});
    vb = b.add("Vsource", "vb", {bulk, 0});
    m = b.add(level.device, "m1", {d, g, 0, bulk}, "mmod");
    model = b.model(level.device, "mmod");
    EXPECT_EQ(b.set(vd, VSRC_DC, vds), OK);
    EXPECT_EQ(b.set(vg, VSRC_DC, vgs), OK);
    EXPECT_EQ(b.set(vb, VSRC_DC, vbs), OK);
    ParamValue pv;
    pv.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, polarity > 0 ? level.nmosId : level.pmosId, &pv), OK);
  }
  // Prepares the circuit and solves its operating point with tight tolerances.
  int solve() {
    if (const int rc = b.prepare()) return rc;
    junction_test::tighten(b);
    return junction_test::operatingPoint(b);
  }
  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(m, id, &out), OK) << id;
    return out;
  }
  Level level;
  lin::Bench b;
  int d = 0, g = 0, bulk = 0;
  InstanceRecord* vd = nullptr;
  InstanceRecord* vg = nullptr;
  InstanceRecord* vb = nullptr;
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
};

// Sets the channel type of a model through its flag parameter.
inline int setType(lin::Bench& b, ModelRecord* model, const Level& level, int polarity) {
  ParamValue pv;
  pv.iValue = 1;
  return CKTsetModelParam(b.circuit(), model, polarity > 0 ? level.nmosId : level.pmosId, &pv);
}

// Every readable instance and model parameter of a level's tables answers
// once the circuit has an operating point (currents outside an AC analysis).
inline void expectEveryAskAnswers(lin::Bench& b, InstanceRecord* instance, ModelRecord* model) {
  const DeviceDescriptor* d = DEVices[model->deviceIndex];
  b.circuit()->analysisKind = KIND_OP;
  for (int i = 0; i < d->instanceParamCount; ++i) {
    const ParameterDescriptor& p = d->instanceParams[i];
    if (!(p.type & PARAM_ASK)) continue;
    ParamValue pv;
    EXPECT_EQ(CKTaskInst(b.circuit(), instance, p.id, &pv, nullptr), OK) << p.keyword;
    if (pv.v.rVec != nullptr) checked_free(pv.v.rVec);
  }
  for (int i = 0; i < d->modelParamCount; ++i) {
    const ParameterDescriptor& p = d->modelParams[i];
    if (!(p.type & PARAM_ASK)) continue;
    ParamValue pv;
    EXPECT_EQ(CKTaskModel(b.circuit(), model, p.id, &pv), OK) << p.keyword;
  }
}

// The id of a keyword in a parameter table, -1 when absent.
inline int idOf(const ParameterDescriptor* table, int count, const std::string& keyword) {
  for (int i = 0; i < count; ++i) {
    if (keyword == table[i].keyword) return table[i].id;
  }
  return -1;
}

}  // namespace mos_test
