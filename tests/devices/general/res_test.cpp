// Resistor: parameters, defaults and warnings of the temperature pass, the
// conductance stamp, asks by analysis kind, and a whole divider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "devices/general/res/resdefs.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/devices/general/junction_bench_test.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

struct ResFixture : ::testing::Test {
  lin::Bench b;
  int a = b.node("a");
  int c = b.node("c");
};

TEST_F(ResFixture, StampsConductanceAtFourElementsOnly) {
  auto* r = b.add("Resistor", "r1", {a, c});
  ASSERT_EQ(b.set(r, RES_RESIST, 2000.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(b.at(a, a), 5e-4);
  EXPECT_DOUBLE_EQ(b.at(c, c), 5e-4);
  EXPECT_DOUBLE_EQ(b.at(a, c), -5e-4);
  EXPECT_DOUBLE_EQ(b.at(c, a), -5e-4);
  EXPECT_EQ(b.rhs(a), 0.0);
  // The small-signal pass stamps the same real values and nothing imaginary.
  ASSERT_EQ(b.acLoad(1e3), OK);
  EXPECT_DOUBLE_EQ(b.at(a, c), -5e-4);
  EXPECT_EQ(b.atImag(a, c), 0.0);
  EXPECT_TRUE(b.messages.empty());
}

// The load stamps what the latest temperature pass computed into the
// slots of the latest set-up, for every model, also when a set-up puts the
// slots into another matrix (as the sensitivity analysis does).
TEST_F(ResFixture, LoadFollowsEachSetUpAndTemperaturePass) {
  auto* r1 = b.add("Resistor", "r1", {a, c});
  auto* r2 = b.add("Resistor", "r2", {a, 0}, "rm");
  ASSERT_EQ(b.set(r1, RES_RESIST, 2000.0), OK);
  ASSERT_EQ(b.set(r2, RES_RESIST, 1000.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(b.at(a, a), 5e-4 + 1e-3);
  EXPECT_DOUBLE_EQ(b.at(a, c), -5e-4);

  ASSERT_EQ(b.set(r1, RES_RESIST, 4000.0), OK);
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(b.at(a, a), 2.5e-4 + 1e-3);
  EXPECT_DOUBLE_EQ(b.at(c, a), -2.5e-4);

  EngineCircuit* circuit = b.circuit();
  const int type = CKTdeviceIndex("Resistor");
  const DeviceDescriptor* d = DEVices[type];
  SparseMatrix* other = nullptr;
  ASSERT_EQ(MATcreate(&other), OK);
  ASSERT_EQ(d->setup(other, circuit->models[type], circuit, nullptr), OK);
  MATclear(circuit->matrix);
  ASSERT_EQ(d->load(circuit->models[type], circuit), OK);
  EXPECT_DOUBLE_EQ(*MATfindElement(other, a, c), -2.5e-4);
  EXPECT_DOUBLE_EQ(*MATfindElement(other, a, a), 2.5e-4 + 1e-3);
  EXPECT_EQ(b.at(a, c), 0.0);
  ASSERT_EQ(d->setup(circuit->matrix, circuit->models[type], circuit, nullptr), OK);
  MATdestroy(other);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(b.at(a, c), -2.5e-4);
}

TEST_F(ResFixture, MissingValueWarnsAndUsesOneKiloOhm) {
  auto* r = b.add("Resistor", "r1", {a, 0});
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_TRUE(b.saw("Warning: r1: resistance = 0, set to 1000"));
  double g = 0;
  ASSERT_EQ(b.ask(r, RES_CONDUCT, &g), OK);
  EXPECT_DOUBLE_EQ(g, 1000.0);
}

TEST_F(ResFixture, ZeroOrNegativeResistanceBecomesGmin) {
  for (double value : {0.0, -5.0}) {
    lin::Bench local;
    int n = local.node("n");
    auto* r = local.add("Resistor", "rz", {n, 0});
    ASSERT_EQ(local.set(r, RES_RESIST, value), OK);
    ASSERT_EQ(local.prepare(), OK);
    EXPECT_TRUE(local.saw("Warning: rz: resistance < gmin, set to gmin")) << value;
    double res = 0;
    ASSERT_EQ(local.ask(r, RES_RESIST, &res), OK);
    EXPECT_DOUBLE_EQ(res, 1e-12);
  }
}

TEST_F(ResFixture, TemperatureCoefficientsMultiplierAndScale) {
  ModelRecord* m = b.model("Resistor", "rm");
  ASSERT_EQ(b.setModel(m, RES_MOD_TC1, 0.01), OK);
  ASSERT_EQ(b.setModel(m, RES_MOD_TC2, 1e-4), OK);
  ASSERT_EQ(b.setModel(m, RES_MOD_SCALE, 2.0), OK);
  auto* r = b.add("Resistor", "r1", {a, 0}, "rm");
  ASSERT_EQ(b.set(r, RES_RESIST, 100.0), OK);
  ASSERT_EQ(b.set(r, RES_TEMP, 127.0), OK);  // 100 K above the nominal 27 C
  ASSERT_EQ(b.set(r, RES_M, 4.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  // factor = 1 + 0.01 * 100 + 1e-4 * 100^2 = 3; R = 100 * 2 (scale) * 3.
  const double expected = 4.0 / (200.0 * 3.0);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_NEAR(b.at(a, a), expected, 1e-15);
  // A second temperature pass starts again from the given value.
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_NEAR(b.at(a, a), expected, 1e-15);
  double t = 0;
  ASSERT_EQ(b.ask(r, RES_TEMP, &t), OK);
  EXPECT_NEAR(t, 127.0, 1e-12);
  double tnom = 0;
  ASSERT_EQ(b.askModel(m, RES_MOD_TNOM, &tnom), OK);
  EXPECT_NEAR(tnom, 27.0, 1e-12);
}

TEST_F(ResFixture, ZeroScaleIgnoredAndZeroMultiplierOpens) {
  ModelRecord* m = b.model("Resistor", "rm");
  ASSERT_EQ(b.setModel(m, RES_MOD_SCALE, 0.0), OK);
  auto* r = b.add("Resistor", "r1", {a, 0}, "rm");
  ASSERT_EQ(b.set(r, RES_RESIST, 50.0), OK);
  ASSERT_EQ(b.set(r, RES_M, 0.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  double scale = 0;
  ASSERT_EQ(b.askModel(m, RES_MOD_SCALE, &scale), OK);
  EXPECT_EQ(scale, 1.0);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_EQ(b.at(a, a), 0.0);
  EXPECT_TRUE(b.messages.empty());
}

TEST_F(ResFixture, GeometryFromSheetResistanceIgnoresScale) {
  ModelRecord* m = b.model("Resistor", "rm");
  ASSERT_EQ(b.setModel(m, RES_MOD_RSH, 50.0), OK);
  ASSERT_EQ(b.setModel(m, RES_MOD_SCALE, 2.0), OK);
  auto* r1 = b.add("Resistor", "r1", {a, 0}, "rm");
  ASSERT_EQ(b.set(r1, RES_LENGTH, 10e-6), OK);
  ASSERT_EQ(b.set(r1, RES_WIDTH, 1e-6), OK);
  // Narrowing 1e-6 of a 3e-6 by 5e-6 resistor: 50 * 4 / 2.
  ModelRecord* mn = b.model("Resistor", "rn");
  ASSERT_EQ(b.setModel(mn, RES_MOD_RSH, 50.0), OK);
  ASSERT_EQ(b.setModel(mn, RES_MOD_NARROW, 1e-6), OK);
  auto* r2 = b.add("Resistor", "r2", {c, 0}, "rn");
  ASSERT_EQ(b.set(r2, RES_LENGTH, 5e-6), OK);
  ASSERT_EQ(b.set(r2, RES_WIDTH, 3e-6), OK);
  ASSERT_EQ(b.prepare(), OK);
  double res = 0;
  ASSERT_EQ(b.ask(r1, RES_RESIST, &res), OK);
  EXPECT_NEAR(res, 500.0, 1e-9);
  ASSERT_EQ(b.ask(r2, RES_RESIST, &res), OK);
  EXPECT_NEAR(res, 100.0, 1e-9);
}

TEST_F(ResFixture, WidthEqualToNarrowingGivesDefinedValue) {
  ModelRecord* m = b.model("Resistor", "rm");
  ASSERT_EQ(b.setModel(m, RES_MOD_RSH, 50.0), OK);
  ASSERT_EQ(b.setModel(m, RES_MOD_NARROW, 1e-6), OK);
  auto* r = b.add("Resistor", "r1", {a, 0}, "rm");
  ASSERT_EQ(b.set(r, RES_LENGTH, 1e-6), OK);  // 0 / 0 as well
  ASSERT_EQ(b.set(r, RES_WIDTH, 1e-6), OK);
  ASSERT_EQ(b.prepare(), OK);
  EXPECT_TRUE(b.saw("Warning: r1: width not greater than narrowing, resistance set to 1000"));
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_DOUBLE_EQ(b.at(a, a), 1e-3);
}

TEST_F(ResFixture, CoefficientsCancellingResistanceGiveNoInfinity) {
  ModelRecord* m = b.model("Resistor", "rm");
  ASSERT_EQ(b.setModel(m, RES_MOD_TC1, -0.01), OK);
  auto* r = b.add("Resistor", "r1", {a, 0}, "rm");
  ASSERT_EQ(b.set(r, RES_RESIST, 10.0), OK);
  ASSERT_EQ(b.set(r, RES_TEMP, 127.0), OK);  // factor 1 - 0.01 * 100 = 0
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
  EXPECT_TRUE(std::isfinite(b.at(a, a)));
  EXPECT_DOUBLE_EQ(b.at(a, a), 1e12);
}

TEST_F(ResFixture, ParamIdsOutsideTheTablesAreRefused) {
  auto* r = b.add("Resistor", "r1", {a, 0});
  ModelRecord* m = b.model("Resistor");
  for (int id : {int{RES_CURRENT}, int{RES_POWER}, int{RES_CONDUCT}, 99}) EXPECT_EQ(b.set(r, id, 1.0), ERR_BAD_PARAM) << id;
  EXPECT_EQ(b.setModel(m, 106, 1.0), ERR_BAD_PARAM);
  double x = 0;
  EXPECT_EQ(b.ask(r, 99, &x), ERR_BAD_PARAM);
  EXPECT_EQ(b.askModel(m, 99, &x), ERR_BAD_PARAM);
}

TEST_F(ResFixture, CurrentAndPowerFromSolutionRefusedInAc) {
  auto* r = b.add("Resistor", "r1", {a, c});
  ASSERT_EQ(b.set(r, RES_RESIST, 100.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  b.circuit()->solution[a] = 3.0;
  b.circuit()->solution[c] = 1.0;
  b.circuit()->analysisKind = KIND_OP;
  double x = 0;
  ASSERT_EQ(b.ask(r, RES_CURRENT, &x), OK);
  EXPECT_DOUBLE_EQ(x, 0.02);
  ASSERT_EQ(b.ask(r, RES_POWER, &x), OK);
  EXPECT_DOUBLE_EQ(x, 0.04);
  b.circuit()->analysisKind = KIND_AC;
  engineErrorRoutine = nullptr;
  x = 5;
  EXPECT_EQ(b.ask(r, RES_CURRENT, &x), ERR_NO_AC_CURRENT);
  EXPECT_EQ(x, 0.0);
  EXPECT_STREQ(engineErrorRoutine, "RESask");
  EXPECT_EQ(b.ask(r, RES_POWER, &x), ERR_NO_AC_POWER);
}

}  // namespace

namespace {

// Thermal noise of one resistor with the adjoint gain 2 V/V at R+ (density
// 4 k T G x 4), through the open, calculate and integrated steps.
TEST(ResNoise, DensityIntegralAndSummaryNames) {
  lin::Bench b;
  int a = b.node("a");
  auto* r = b.add("Resistor", "r1", {a, 0});
  ASSERT_EQ(b.set(r, RES_RESIST, 1e3), OK);
  ASSERT_EQ(b.prepare(), OK);
  EngineCircuit* c = b.circuit();
  junction_test::NoiseJob noise(c, 10.0);

  NoiseRecord rec{};
  double values[4] = {};
  rec.outputValues = values;
  ModelRecord* models = c->models[CKTdeviceIndex("Resistor")];
  double sum = 0.0;
  ASSERT_EQ(RESnoise(NOISE_DENSITY, NOISE_OPEN, models, c, &rec, &sum), OK);
  ASSERT_EQ(rec.outputCount, 1);
  EXPECT_STREQ(rec.nameList[0], "onoise_r1");

  const double d = 4 * 1.3806226e-23 * c->temperature * 1e-3 * 4.0;
  c->rhs[a] = 2.0;
  rec.frequency = 10.0;
  rec.summaryFlag = 1;
  ASSERT_EQ(RESnoise(NOISE_DENSITY, NOISE_CALCULATE, models, c, &rec, &sum), OK);
  EXPECT_NEAR(sum, d, d * 1e-12);
  EXPECT_NEAR(values[0], d, d * 1e-12);
  EXPECT_EQ(rec.outputIndex, 1);

  // Next frequency, same density: the integral of a flat density is d x df.
  rec.outputIndex = 0;
  rec.lastFrequency = 10.0;
  rec.frequency = 20.0;
  rec.frequencyStep = 10.0;
  rec.logFrequency = std::log(20.0);
  rec.lastLogFrequency = std::log(10.0);
  rec.logFrequencyStep = std::log(2.0);
  rec.inverseSquaredGain = 0.5;
  rec.logInverseGain = std::log(0.5);
  ASSERT_EQ(RESnoise(NOISE_DENSITY, NOISE_CALCULATE, models, c, &rec, &sum), OK);
  EXPECT_NEAR(rec.outputTotal, d * 10.0, d * 1e-9);
  EXPECT_NEAR(rec.inputTotal, 0.5 * d * 10.0, d * 1e-9);

  // The integrated plot has two names per resistor, and no value goes past them.
  rec.outputIndex = 0;
  rec.outputCount = 2;
  ASSERT_EQ(RESnoise(NOISE_INTEGRATED, NOISE_CALCULATE, models, c, &rec, &sum), OK);
  EXPECT_EQ(rec.outputIndex, 2);
  EXPECT_NEAR(values[0], d * 10.0, d * 1e-9);
  EXPECT_NEAR(values[1], 0.5 * d * 10.0, d * 1e-9);
  rec.outputCount = 1;
  rec.outputIndex = 0;
  values[1] = -1.0;
  ASSERT_EQ(RESnoise(NOISE_INTEGRATED, NOISE_CALCULATE, models, c, &rec, &sum), OK);
  EXPECT_EQ(rec.outputIndex, 1);
  EXPECT_EQ(values[1], -1.0);

  // A new sweep at the start frequency restarts the totals.
  rec.frequencyStep = 0.0;
  rec.frequency = 10.0;
  rec.summaryFlag = 0;
  rec.outputIndex = 0;
  ASSERT_EQ(RESnoise(NOISE_DENSITY, NOISE_CALCULATE, models, c, &rec, &sum), OK);
  EXPECT_EQ(static_cast<RESinstance*>(r)->outputNoiseTotal, 0.0);
  EXPECT_EQ(rec.outputIndex, 0);  // no summary at this point

  // Without summaries nothing is registered.
  noise.job.pointsPerSummary = 0;
  ASSERT_EQ(RESnoise(NOISE_INTEGRATED, NOISE_OPEN, models, c, &rec, &sum), OK);
  EXPECT_EQ(rec.outputCount, 1);
  checked_free(rec.nameList);
}

}  // namespace

namespace {

// A ladder's resistors and capacitors, made alternately as a deck's cards
// make them: each model's instance list walks its records side by side in
// ascending addresses (a step of the record's size), leaving that only where
// a new block of records begins, so that the load passes stream through them.
TEST(LadderRecords, EachModelsInstancesLieSideBySideInListOrder) {
  lin::Bench b;
  constexpr int kSections = 3000;
  int previous = b.node("n0");
  for (int k = 1; k <= kSections; ++k) {
    const int next = b.node("n" + std::to_string(k));
    ASSERT_NE(b.add("Resistor", "r" + std::to_string(k), {previous, next}), nullptr);
    ASSERT_NE(b.add("Capacitor", "c" + std::to_string(k), {next, 0}), nullptr);
    previous = next;
  }
  for (const char* type : {"Resistor", "Capacitor"}) {
    SCOPED_TRACE(type);
    ModelRecord* m = b.model(type);
    ASSERT_NE(m, nullptr);
    const std::uintptr_t size = (DEVices[m->deviceIndex]->instanceSize + 7) / 8 * 8;
    int count = 0;
    int breaks = 0;
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      ++count;
      if (!i->nextInstance) break;
      const auto here = reinterpret_cast<std::uintptr_t>(i);
      const auto next = reinterpret_cast<std::uintptr_t>(i->nextInstance);
      if (next != here + size) ++breaks;
    }
    EXPECT_EQ(count, kSections);
    // Blocks double from eight records up to a megabyte's worth: about a
    // dozen blocks for these few thousand records.
    EXPECT_LE(breaks, 16);
  }
}

}  // namespace
