// Sensitivity runs that end early (a stop request between parameters) or
// meet a parameter that cannot be set. Either way the streams are unmuted, bypass
// is back, the device lists are whole, the resistors keep their values and
// their element slots point into the circuit's own matrix, so a later run
// gives the closed-form answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "devices/general/res/resdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/out_text.h"
#include "kernel/sensan.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

// The resistor of the built-in list with its param routine wrapped: it can
// ask for a stop, or refuse the multiplier "m", once armed. Armed with
// growOnM, its set-up makes an internal node while the multiplier is not 1
// (as a device whose nodes hang on a parameter does) and its load then reads
// the solution at that node.
struct Wrap {
  static inline bool stopOnSet = false;
  static inline bool refuseM = false;
  static inline bool growOnM = false;
  static inline int grown = 0;
  // How the resistance is answered: 0 as set, 1 doubled, 2 plus 273.15,
  // 3 squared (no straight line).
  static inline int askResistance = 0;
  static inline double sink = 0.0;
  static int param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select) {
    if (stopOnSet) gEngineInterrupt.store(kInterruptStop);
    if (refuseM && id == RES_M) return ERR_BAD_PARAM;
    return RESparam(id, value, instance, select);
  }
  static int setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
    if (const int rc = RESsetup(matrix, models, circuit, stateCount); rc != OK) return rc;
    for (InstanceRecord* i = models->instances; growOnM && grown == 0 && i; i = i->nextInstance) {
      if (static_cast<RESinstance*>(i)->multiplier == 1.0) continue;
      CircuitNode* node = nullptr;
      if (const int rc = CKTaddVoltageEq(circuit, &node, i->name, "inner"); rc != OK) return rc;
      grown = node->number;
    }
    return OK;
  }
  static int ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* select) {
    const int rc = RESask(circuit, instance, id, value, select);
    if (rc != OK || id != RES_RESIST) return rc;
    double& r = value->rValue;
    r = askResistance == 1 ? 2.0 * r : askResistance == 2 ? r + 273.15 : askResistance == 3 ? r * r : r;
    return rc;
  }
  static int load(ModelRecord* models, EngineCircuit* circuit) {
    if (grown != 0) sink += circuit->solution[grown];
    return RESload(models, circuit);
  }
};

// 10 V over r1 = 1k and r2 = 3k; output V(out) = 7.5 V.
struct Divider {
  lin::Bench b;
  DeviceDescriptor resistor{};
  const DeviceDescriptor* list[kMaxDeviceTypes] = {};
  int out = 0;
  InstanceRecord* r1 = nullptr;
  InstanceRecord* r2 = nullptr;
  SENSjob job{};

  Divider() {
    const int type = CKTdeviceIndex("Resistor");
    std::copy(DEVices, DEVices + DEVcount, list);
    resistor = *DEVices[type];
    resistor.param = Wrap::param;
    resistor.setup = Wrap::setup;
    resistor.load = Wrap::load;
    resistor.ask = Wrap::ask;
    list[type] = &resistor;
    EXPECT_EQ(CKTsetDeviceList(list, DEVcount), OK);
    const int in = b.node("in");
    out = b.node("out");
    EXPECT_EQ(b.set(b.add("Vsource", "v1", {in, 0}), VSRC_DC, 10.0), OK);
    r1 = b.add("Resistor", "r1", {in, out});
    r2 = b.add("Resistor", "r2", {out, 0});
    EXPECT_EQ(b.set(r1, RES_RESIST, 1e3), OK);
    EXPECT_EQ(b.set(r2, RES_RESIST, 3e3), OK);
    EXPECT_EQ(b.prepare(), OK);
    job.type = ANALYSIS_SENS;
    job.name = b.store("sens1");
    job.stepKind = SENS_STEP_DC;
    job.outputIsVoltage = 1;
    job.outPosName = b.store("out");
    CircuitNode* ground = nullptr;
    EXPECT_EQ(CKTgroundNode(b.circuit(), &ground, b.store("0")), OK);
    ground->owned = 1;   // the bench has no symbol table to hold the named ground
    job.outNegName = ground->name;
  }
  ~Divider() {
    Wrap::stopOnSet = false;
    Wrap::refuseM = false;
    Wrap::growOnM = false;
    Wrap::grown = 0;
    Wrap::askResistance = 0;
    gEngineInterrupt.store(kInterruptRun);
  }
  int run() {
    b.plots.clear();
    b.circuit()->currentJob = &job;
    const int rc = SENSan(b.circuit(), 1);
    b.circuit()->currentJob = nullptr;
    return rc;
  }
  // Everything a run may change is as the circuit had it.
  void expectIntact(SparseMatrix* matrix) {
    EngineCircuit* c = b.circuit();
    EXPECT_FALSE(OutTextStdoutMuted());
    EXPECT_FALSE(OutTextStderrMuted());
    EXPECT_EQ(c->bypass, 1);
    EXPECT_EQ(c->matrix, matrix);
    ModelRecord* m = c->models[CKTdeviceIndex("Resistor")];
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->instances, r2);   // newest first
    EXPECT_EQ(r2->nextInstance, r1);
    EXPECT_EQ(r1->nextInstance, nullptr);
    for (InstanceRecord* r : {r1, r2}) {
      auto* here = static_cast<RESinstance*>(r);
      EXPECT_EQ(here->slots.aa, MATfindElement(matrix, r->terminals[0], r->terminals[0]));
      EXPECT_EQ(here->slots.ab, MATfindElement(matrix, r->terminals[0], r->terminals[1]));
    }
    EXPECT_EQ(static_cast<RESinstance*>(r1)->conductance, 1e-3);
    EXPECT_EQ(static_cast<RESinstance*>(r2)->conductance, 1.0 / 3e3);
    EXPECT_EQ(static_cast<RESinstance*>(r1)->multiplier, 1.0);
  }
  void expectClosedForm() {
    ASSERT_EQ(run(), OK);
    ASSERT_EQ(b.plots.size(), 1u);
    const lin::Plot& p = b.plots[0];
    EXPECT_NEAR(p.real[0][p.column("r1")], -25.0, 1e-3);
    EXPECT_NEAR(p.real[0][p.column("r2")], 25.0, 1e-3);
  }
};

TEST(SensitivityGuards, StopBetweenParametersLeavesTheCircuitAsItWas) {
  Divider d;
  SparseMatrix* matrix = d.b.circuit()->matrix;
  Wrap::stopOnSet = true;
  EXPECT_EQ(d.run(), ERR_STOP);
  Wrap::stopOnSet = false;
  gEngineInterrupt.store(kInterruptRun);
  d.expectIntact(matrix);
  d.expectClosedForm();
}

TEST(SensitivityGuards, ParameterThatCannotBeSetContributesZeroAndIsNamed) {
  Divider d;
  SparseMatrix* matrix = d.b.circuit()->matrix;
  Wrap::refuseM = true;
  testing::internal::CaptureStdout();
  const int rc = d.run();
  const std::string out = testing::internal::GetCapturedStdout();
  Wrap::refuseM = false;
  ASSERT_EQ(rc, OK);
  for (const char* name : {"r1", "r2"}) {
    const std::string line = std::string("SET ERROR: Resistor:Resistor_default:") + name + " -> param m (7)\n";
    const std::size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << out;  // named once
  }
  ASSERT_EQ(d.b.plots.size(), 1u);
  const lin::Plot& p = d.b.plots[0];
  EXPECT_EQ(p.real[0][p.column("r1_m")], 0.0);
  EXPECT_NEAR(p.real[0][p.column("r1")], -25.0, 1e-3);  // the others are whole
  EXPECT_NEAR(p.real[0][p.column("r2")], 25.0, 1e-3);
  d.b.plots.clear();
  d.expectIntact(matrix);
  d.expectClosedForm();
}

// A parameter whose change makes a node: the delta system and the solution
// no longer fit the circuit, so the device is not loaded with it and the
// analysis is refused with a message naming the parameter.
TEST(SensitivityGuards, ParameterThatChangesTheNodesIsRefusedBeforeAnyLoad) {
  Divider d;
  SparseMatrix* matrix = d.b.circuit()->matrix;
  Wrap::growOnM = true;
  testing::internal::CaptureStdout();
  const int rc = d.run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, ERR_BAD_PARAM);
  EXPECT_NE(Wrap::grown, 0);
  EXPECT_NE(out.find("Sensitivity analysis refused: m of r2 (Resistor) changes the circuit's nodes when it is changed\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(OutTextStdoutMuted());
  EXPECT_FALSE(OutTextStderrMuted());
  EXPECT_EQ(d.b.circuit()->bypass, 1);
  EXPECT_EQ(d.b.circuit()->matrix, matrix);
  EXPECT_EQ(static_cast<RESinstance*>(d.r1)->multiplier, 1.0);
}

// A parameter answered in other terms than it is set in (doubled, or offset
// as a temperature in kelvin set in degrees Celsius) is perturbed and put
// back through the line its answers follow, and its result is normalised to
// its answer a: (dv/dr) x a x 100 / v, that is -25 a / r for r1 and
// 25 a / r for r2. The resistors keep their values. One whose answers
// follow no line is refused by name.
TEST(SensitivityGuards, ParametersAnsweredInOtherTermsAreSetThroughTheirLine) {
  const struct {
    int mode;
    double r1, r2;
  } kCases[] = {
      {1, -25.0, 25.0},
      {2, -25.0 * 1273.15 / 1e3, 25.0 * 3273.15 / 3e3},
  };
  for (const auto& c : kCases) {
    Divider d;
    SparseMatrix* matrix = d.b.circuit()->matrix;
    Wrap::askResistance = c.mode;
    ASSERT_EQ(d.run(), OK);
    ASSERT_EQ(d.b.plots.size(), 1u);
    const lin::Plot& p = d.b.plots[0];
    EXPECT_NEAR(p.real[0][p.column("r1")], c.r1, 1e-4 * std::fabs(c.r1)) << c.mode;
    EXPECT_NEAR(p.real[0][p.column("r2")], c.r2, 1e-4 * std::fabs(c.r2)) << c.mode;
    d.b.plots.clear();
    Wrap::askResistance = 0;
    d.expectIntact(matrix);
  }
  Divider d;
  Wrap::askResistance = 3;
  testing::internal::CaptureStdout();
  const int rc = d.run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, ERR_BAD_PARAM);
  EXPECT_NE(out.find("Sensitivity analysis refused: resistance of r2 (Resistor) does not answer the value it is set to\n"),
            std::string::npos)
      << out;
}

}  // namespace
