// Behavioural source: voltage and current forms over node voltages, branch
// currents, time and temperature; the stamped derivatives against finite
// differences of the same expression written out here; a behavioural diode
// against the junction diode; AC from the operating-point linearisation;
// current-form sources read by F and H sources; set-up failures; the
// convergence test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "devices/general/asrc/asrcdefs.h"
#include "devices/general/cccs/cccsdefs.h"
#include "devices/general/ccvs/ccvsdefs.h"
#include "devices/general/dio/diodefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/parsetree.h"
#include "tests/devices/general/junction_bench_test.h"

namespace {

using junction_test::operatingPoint;

// Name services of the expression builder on a bench: node names are the
// bench's nodes, device names its stored texts.
lin::Bench* gBench = nullptr;

int insertNode(EngineCircuit* circuit, char** name, SymbolTable*, CircuitNode** node) {
  for (CircuitNode* n = circuit->firstNode; n != nullptr; n = n->next) {
    if (n->name != nullptr && std::strcmp(n->name, *name) == 0) {
      checked_free(*name);
      *name = const_cast<char*>(n->name);
      *node = n;
      return ERR_EXISTS;
    }
  }
  return ERR_NOT_FOUND;
}

int insertUid(char** name, SymbolTable*) {
  const char* stored = gBench->store(*name);
  checked_free(*name);
  *name = const_cast<char*>(stored);
  return ERR_EXISTS;
}

double parseNumber(const char** cursor, int* error) {
  char* end = nullptr;
  const double v = std::strtod(*cursor, &end);
  *error = end == *cursor ? 1 : 0;
  if (!*error) *cursor = end;
  return v;
}

const TreeInputHooks kHooks{insertNode, insertUid, parseNumber};

// A behavioural source of the form (ASRC_VOLTAGE or ASRC_CURRENT) with the
// expression `text` between the nodes.
InstanceRecord* addSource(lin::Bench& b, const std::string& name, int pos, int neg, int form, const char* text) {
  gBench = &b;
  InstanceRecord* in = b.add("ASRC", name, {pos, neg});
  ParseTree* tree = nullptr;
  const char* cursor = text;
  EXPECT_EQ(TREEbuild(&cursor, &tree, b.circuit(), nullptr, &kHooks), OK) << text;
  ParamValue pv;
  pv.tValue = tree;
  EXPECT_EQ(CKTsetInstParam(b.circuit(), in, form, &pv, nullptr), OK);
  return in;
}

TEST(AsrcVoltage, OperatingPointOfNodeAndCurrentVariablesTimeAndTemperature) {
  // a at 2 V; vs carries 1 mA through 1 kOhm from b (1 V) to ground.
  lin::Bench b;
  const int a = b.node("a"), nb = b.node("b"), out = b.node("out"), t = b.node("t");
  ASSERT_EQ(b.set(b.add("Vsource", "va", {a, 0}), VSRC_DC, 2.0), OK);
  ASSERT_EQ(b.set(b.add("Vsource", "vs", {nb, 0}), VSRC_DC, 1.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {nb, 0}), 1, 1e3), OK);
  InstanceRecord* b1 = addSource(b, "b1", out, 0, ASRC_VOLTAGE, "v(a)*v(a) + 1000*i(vs) + 3");
  addSource(b, "b2", t, 0, ASRC_VOLTAGE, "temp + time");
  ASSERT_EQ(b.set(b.add("Resistor", "rl", {out, 0}), 1, 1e3), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(operatingPoint(b), OK);
  // The source's branch current of vs is -1 mA (current flows into b from vs).
  EXPECT_NEAR(b.v(out), 4.0 - 1.0 + 3.0, 1e-9);
  EXPECT_NEAR(b.v(t), 300.15, 1e-9);
  double v = 0.0, i = 0.0;
  ASSERT_EQ(b.ask(b1, ASRC_OUTPUT_VOLTAGE, &v), OK);
  ASSERT_EQ(b.ask(b1, ASRC_OUTPUT_CURRENT, &i), OK);
  EXPECT_NEAR(v, 6.0, 1e-9);
  EXPECT_NEAR(i, -6e-3, 1e-12);  // the load draws 6 mA out of src+
}

// F(va, vb, ivs) written out independently of the expression text below.
double testFunction(double va, double vb, double ivs) {
  return std::sin(va) * std::exp(vb / 2) + std::sqrt(std::fabs(va)) * std::log(2 + vb) -
         std::atan(ivs * 100) * std::cosh(va) + std::pow(std::tanh(vb), 2) + (va > 0 ? 1.0 : 0.0) * vb * (va - 0.1) +
         std::asinh(vb) / (1 + va * va) + std::log10(3 + va) * std::acos(vb / 4) - std::sinh(va) * std::cos(vb) +
         std::tan(va / 3) + std::asin(vb / 5) + std::atanh(va / 4) + std::acosh(2 + vb * vb) + std::exp(-va) * ivs;
}
constexpr const char* kTestExpression =
    "sin(v(a))*exp(v(b)/2) + sqrt(abs(v(a)))*ln(2+v(b)) - atan(i(vs)*100)*cosh(v(a)) + tanh(v(b))^2 + "
    "u(v(a))*v(b)*uramp(v(a)-0.1) + asinh(v(b))/(1+v(a)*v(a)) + log(3+v(a))*acos(v(b)/4) - sinh(v(a))*cos(v(b)) + "
    "tan(v(a)/3) + asin(v(b)/5) + atanh(v(a)/4) + acosh(2+v(b)*v(b)) + exp(-v(a))*i(vs)";

TEST(AsrcDerivatives, StampsAreFiniteDifferencesOfTheExpression) {
  for (const int form : {ASRC_VOLTAGE, ASRC_CURRENT}) {
    lin::Bench b;
    const int a = b.node("a"), nb = b.node("b"), p = b.node("p"), n = b.node("n");
    b.add("Vsource", "va", {a, 0});
    InstanceRecord* vs = b.add("Vsource", "vs", {nb, 0});
    (void)vs;
    InstanceRecord* src = addSource(b, "b1", p, n, form, kTestExpression);
    ASSERT_EQ(b.prepare(), OK);
    const int ivs = b.branch("vs");
    const double va = 0.7, vb = -0.4, is = 2e-3;
    b.circuit()->solution[a] = va;
    b.circuit()->solution[nb] = vb;
    b.circuit()->solution[ivs] = is;
    ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);
    const double h = 1e-6;
    const double f = testFunction(va, vb, is);
    const double da = (testFunction(va + h, vb, is) - testFunction(va - h, vb, is)) / (2 * h);
    const double db = (testFunction(va, vb + h, is) - testFunction(va, vb - h, is)) / (2 * h);
    const double di = (testFunction(va, vb, is + h * 1e-3) - testFunction(va, vb, is - h * 1e-3)) / (2 * h * 1e-3);
    const double r = f - da * va - db * vb - di * is;
    if (form == ASRC_VOLTAGE) {
      const int k = static_cast<ASRCinstance*>(src)->branch;
      EXPECT_NEAR(b.at(k, a), -da, 1e-6);
      EXPECT_NEAR(b.at(k, nb), -db, 1e-6);
      EXPECT_NEAR(b.at(k, ivs), -di, 1e-4);
      EXPECT_EQ(b.at(k, p), 1.0);
      EXPECT_EQ(b.at(k, n), -1.0);
      EXPECT_EQ(b.at(p, k), 1.0);
      EXPECT_EQ(b.at(n, k), -1.0);
      EXPECT_NEAR(b.rhs(k), r, 1e-6);
    } else {
      EXPECT_NEAR(b.at(p, a), da, 1e-6);
      EXPECT_NEAR(b.at(n, a), -da, 1e-6);
      EXPECT_NEAR(b.at(p, nb), db, 1e-6);
      EXPECT_NEAR(b.at(p, ivs), di, 1e-4);
      EXPECT_NEAR(b.rhs(p), -r, 1e-6);
      EXPECT_NEAR(b.rhs(n), r, 1e-6);
    }
    EXPECT_NEAR(static_cast<ASRCinstance*>(src)->lastValue, f, 1e-12);
  }
}

// 5 V through 1 kOhm into a diode from k to ground: the junction diode, or
// a behavioural current source with the same law.
double diodeCircuitCurrent(bool behavioural) {
  lin::Bench b;
  const int a = b.node("a"), k = b.node("k");
  EXPECT_EQ(b.set(b.add("Vsource", "v1", {a, 0}), VSRC_DC, 5.0), OK);
  EXPECT_EQ(b.set(b.add("Resistor", "r1", {a, k}), 1, 1e3), OK);
  if (behavioural) {
    addSource(b, "b1", k, 0, ASRC_CURRENT, "1e-14*(exp(v(k)/0.02586418638455146) - 1) + 1e-12*v(k)");
  } else {
    b.add("Diode", "d1", {k, 0}, "dmod");
  }
  EXPECT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  EXPECT_EQ(operatingPoint(b, 400), OK);
  return (5.0 - b.v(k)) / 1e3;
}

TEST(AsrcCurrent, BehaviouralDiodeConvergesToTheJunctionDiode) {
  const double diode = diodeCircuitCurrent(false);
  const double behavioural = diodeCircuitCurrent(true);
  EXPECT_NEAR(behavioural, diode, diode * 1e-8);
  // Independent check of both: (5 - vd) / 1k = is (exp(vd / vt) - 1).
  const double vt = junction_test::thermalVoltage(junction_test::kRoomKelvin);
  const double vd = junction_test::bisect(
      [&](double x) { return (5.0 - x) / 1e3 - 1e-14 * (std::exp(x / vt) - 1) - 1e-12 * x; }, 0.0, 1.0);
  EXPECT_NEAR(diode, (5.0 - vd) / 1e3, diode * 1e-7);
}

TEST(AsrcAc, LinearisationAtTheOperatingPoint) {
  // v(in) = 3 V DC with an AC input of 1: out = v(in)^2 gives 6 (the slope
  // at 3 V); a current form 2e-3 * v(in)^2 into 1 kOhm gives -12 at "c".
  lin::Bench b;
  const int in = b.node("in"), out = b.node("out"), c = b.node("c");
  InstanceRecord* vin = b.add("Vsource", "vin", {in, 0});
  ASSERT_EQ(b.set(vin, VSRC_DC, 3.0), OK);
  ASSERT_EQ(b.set(vin, VSRC_AC_MAG, 1.0), OK);
  addSource(b, "b1", out, 0, ASRC_VOLTAGE, "v(in)^2");
  addSource(b, "b2", c, 0, ASRC_CURRENT, "2e-3*v(in)*v(in) + time");
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {c, 0}), 1, 1e3), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runAc(1e3, 1e4, 1), OK);
  const lin::Plot& p = b.plots.at(0);
  for (const auto& point : p.complex) {
    EXPECT_NEAR(point[p.column("out")].real(), 6.0, 1e-9);
    EXPECT_NEAR(point[p.column("c")].real(), -12.0, 1e-9);
    EXPECT_NEAR(point[p.column("out")].imag(), 0.0, 1e-12);
  }
}

TEST(AsrcTransient, TimeFollowsTheCircuit) {
  lin::Bench b;
  const int out = b.node("out");
  addSource(b, "b1", out, 0, ASRC_VOLTAGE, "sin(6283.185307179586*time)");
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(10e-6, 1e-3, false, 10e-6), OK);
  const lin::Plot& p = b.plots.at(0);
  ASSERT_GT(p.real.size(), 50u);
  for (std::size_t k = 0; k < p.real.size(); ++k) {
    EXPECT_NEAR(p.real[k][p.column("out")], std::sin(2 * M_PI * 1e3 * p.scale[k]), 1e-9) << p.scale[k];
  }
}

TEST(AsrcBranch, CurrentFormReadByCurrentControlledSourcesHasAFullRow) {
  // b1 drives 2 mA x v(a) from n1 through itself to ground; f1 mirrors its
  // current x 3 into 1 kOhm at n2, h1 gives 500 ohm x its current at n3,
  // and b2 (set up before f1 and h1 ask) gives 1 kOhm x its current at n4.
  lin::Bench b;
  const int a = b.node("a"), n1 = b.node("n1"), n2 = b.node("n2"), n3 = b.node("n3"), n4 = b.node("n4");
  ASSERT_EQ(b.set(b.add("Vsource", "va", {a, 0}), VSRC_DC, 1.5), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {n1, 0}), 1, 1e3), OK);
  InstanceRecord* b1 = addSource(b, "b1", n1, 0, ASRC_CURRENT, "2e-3*v(a)");
  addSource(b, "b2", n4, 0, ASRC_VOLTAGE, "1000*i(b1)");
  InstanceRecord* f1 = b.add("CCCS", "f1", {0, n2});
  ASSERT_EQ(b.set(f1, CCCS_GAIN, 3.0), OK);
  ASSERT_EQ(b.setName(f1, CCCS_CONTROL, "b1"), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r2", {n2, 0}), 1, 1e3), OK);
  InstanceRecord* h1 = b.add("CCVS", "h1", {n3, 0});
  ASSERT_EQ(b.set(h1, CCVS_GAIN, 500.0), OK);
  ASSERT_EQ(b.setName(h1, CCVS_CONTROL, "b1"), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(operatingPoint(b), OK);
  const double current = 2e-3 * 1.5;
  EXPECT_NEAR(b.v(n1), -current * 1e3, 1e-9);
  EXPECT_NEAR(b.v(b.branch("b1")), current, 1e-12);
  EXPECT_NEAR(b.v(n2), 3 * current * 1e3, 1e-9);
  EXPECT_NEAR(b.v(n3), 500 * current, 1e-9);
  EXPECT_NEAR(b.v(n4), 1000 * current, 1e-9);
  double i = 0.0;
  ASSERT_EQ(b.ask(b1, ASRC_OUTPUT_CURRENT, &i), OK);
  EXPECT_NEAR(i, current, 1e-12);
  // The AC matrix is well formed too: a solve through the driver succeeds.
  ASSERT_EQ(b.runAc(1e3, 1e3, 1), OK);
}

TEST(AsrcSetup, FailuresAndControllingBranchesFoundOnce) {
  {
    // No expression: a bad value.
    lin::Bench b;
    const int p = b.node("p");
    b.add("ASRC", "b1", {p, 0});
    EXPECT_EQ(b.prepare(), ERR_BAD_VALUE);
  }
  {
    // An inductor has no branch to offer by name.
    lin::Bench b;
    const int p = b.node("p"), q = b.node("q");
    ASSERT_EQ(b.set(b.add("Inductor", "l1", {q, 0}), 1, 1e-3), OK);
    addSource(b, "b1", p, 0, ASRC_VOLTAGE, "i(l1)");
    EXPECT_EQ(b.prepare(), ERR_BAD_PARAM);
    EXPECT_TRUE(b.saw("Fatal error: b1: unknown controlling source l1"));
  }
  {
    // The equation of vs is found at set-up and read from there: a name
    // lookup at evaluation time would no longer find the renamed source.
    lin::Bench b;
    const int p = b.node("p"), nb = b.node("nb");
    InstanceRecord* vs = b.add("Vsource", "vs", {nb, 0});
    ASSERT_EQ(b.set(vs, VSRC_DC, 1.0), OK);
    ASSERT_EQ(b.set(b.add("Resistor", "r1", {nb, 0}), 1, 100.0), OK);
    addSource(b, "b1", p, 0, ASRC_VOLTAGE, "-100*i(vs)");
    ASSERT_EQ(b.prepare(), OK);
    vs->name = b.store("renamed");
    ASSERT_EQ(operatingPoint(b), OK);
    EXPECT_NEAR(b.v(p), 1.0, 1e-9);
  }
}

TEST(AsrcConvergence, AtMostOneSourceFlaggedPerPass) {
  lin::Bench b;
  const int a = b.node("a"), p = b.node("p"), q = b.node("q");
  b.add("Vsource", "va", {a, 0});
  addSource(b, "b1", p, 0, ASRC_VOLTAGE, "v(a)*2");
  addSource(b, "b2", q, 0, ASRC_CURRENT, "v(a)*3");
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.load(RUN_DCOP | INIT_FLOAT), OK);  // both evaluated at v(a) = 0
  // The next iterate moves v(a): both values change, one is reported.
  b.circuit()->rhs[a] = 1.0;
  b.circuit()->nonConvergence = 0;
  ASSERT_EQ(ASRCconvTest(b.circuit()->models[CKTdeviceIndex("ASRC")], b.circuit()), OK);
  EXPECT_EQ(b.circuit()->nonConvergence, 1);
  // An unchanged iterate passes.
  b.circuit()->rhs[a] = 0.0;
  b.circuit()->nonConvergence = 0;
  ASSERT_EQ(ASRCconvTest(b.circuit()->models[CKTdeviceIndex("ASRC")], b.circuit()), OK);
  EXPECT_EQ(b.circuit()->nonConvergence, 0);
}

TEST(AsrcSetup, EveryAllocationFailureIsReported) {
  // A voltage form reading a node and a current, and a current form whose
  // branch an F source asks for after its set-up.
  bool succeeded = false;
  for (long k = 0; k < 500 && !succeeded; ++k) {
    lin::Bench b;
    const int a = b.node("a"), p = b.node("p"), q = b.node("q");
    ASSERT_EQ(b.set(b.add("Vsource", "va", {a, 0}), VSRC_DC, 1.0), OK);
    addSource(b, "b1", p, 0, ASRC_VOLTAGE, "v(a)*i(va)");
    addSource(b, "b2", q, 0, ASRC_CURRENT, "v(a)*v(p)");
    InstanceRecord* f1 = b.add("CCCS", "f1", {0, q});
    ASSERT_EQ(b.set(f1, CCCS_GAIN, 2.0), OK);
    ASSERT_EQ(b.setName(f1, CCCS_CONTROL, "b2"), OK);
    set_allocation_failure_countdown(k);
    const int rc = b.prepare();
    set_allocation_failure_countdown(-1);
    if (rc == OK) {
      succeeded = true;
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY) << "allocation " << k;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
