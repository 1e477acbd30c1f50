// Junction diode: operating points against the Shockley equation solved
// independently (series resistance, area and multiplier, temperature), the
// breakdown knee, junction capacitance against its closed form, AC and
// transient runs, limit warnings by table, asks, noise densities and the
// zero-junction-potential guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/general/bjt/bjtdefs.h"
#include "devices/general/dio/diodefs.h"
#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/acan.h"
#include "kernel/anparams.h"
#include "kernel/dctran.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/noise.h"
#include "tests/devices/general/junction_bench_test.h"

namespace {

using junction_test::bisect;
using junction_test::kRoomKelvin;
using junction_test::operatingPoint;
using junction_test::thermalVoltage;

// Saturation current at temperature t of a diode measured at tnom.
double isAt(double is, double t, double tnom, double n = 1.0, double eg = 1.11, double xti = 3.0) {
  const double vt = thermalVoltage(t);
  return is * std::exp((t / tnom - 1) * eg / (n * vt) + (xti / n) * std::log(t / tnom));
}

// Current of a source of `volts` through `r` into a diode (saturation
// current isat, emission n, series resistance rs) at temperature t, with the
// circuit's gmin across the junction.
double seriesCurrent(double volts, double r, double isat, double t, double n = 1.0, double rs = 0.0) {
  const double vte = n * thermalVoltage(t);
  const auto kcl = [&](double vd) {
    const double id = isat * (std::exp(vd / vte) - 1) + 1e-12 * vd;
    return (volts - vd) / (r + rs) - id;
  };
  const double vd = bisect(kcl, -1.0, volts);
  return (volts - vd) / (r + rs);
}

// 5 V source at node a, resistor from a to k, diode from k to ground.
struct DiodeCircuit {
  explicit DiodeCircuit(double volts = 5.0, double ohms = 1e3) {
    EXPECT_EQ(b.set(v, VSRC_DC, volts), OK);
    EXPECT_EQ(b.set(r, 1, ohms), OK);
  }
  lin::Bench b;
  int a = b.node("a");
  int k = b.node("k");
  InstanceRecord* v = b.add("Vsource", "v1", {a, 0});
  InstanceRecord* r = b.add("Resistor", "r1", {a, k});
  InstanceRecord* d = b.add("Diode", "d1", {k, 0}, "dmod");
  ModelRecord* model = b.model("Diode", "dmod");

  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(d, id, &out), OK);
    return out;
  }
};

TEST(DiodeOperatingPoint, ShockleyThroughOneKiloOhmAtTwoTemperatures) {
  for (const double celsius : {27.0, 127.0}) {
    DiodeCircuit c;
    const double t = celsius + 273.15;
    c.b.circuit()->temperature = t;
    ASSERT_EQ(c.b.prepare(), OK);
    junction_test::tighten(c.b);
    ASSERT_EQ(operatingPoint(c.b), OK);
    const double expected = seriesCurrent(5.0, 1e3, isAt(1e-14, t, kRoomKelvin), t);
    EXPECT_NEAR(c.ask(DIO_CURRENT), expected, expected * 1e-6) << celsius;
    EXPECT_NEAR(c.b.v(c.k), 5.0 - expected * 1e3, 1e-6) << celsius;
    EXPECT_NEAR(c.ask(DIO_TEMP), celsius, 1e-9);
  }
}

TEST(DiodeOperatingPoint, SeriesResistanceAreaAndMultiplier) {
  DiodeCircuit c;
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_RS, 60.0), OK);
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_N, 1.5), OK);
  ASSERT_EQ(c.b.set(c.d, DIO_AREA, 3.0), OK);
  ASSERT_EQ(c.b.set(c.d, DIO_M, 2.0), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  // rs makes one internal node, named from the instance.
  EXPECT_NE(c.b.boundNodes.count("d1#internal"), 0u);
  junction_test::tighten(c.b);
  ASSERT_EQ(operatingPoint(c.b), OK);
  // Six unit diodes in parallel: six times is, a sixth of rs.
  const double expected = seriesCurrent(5.0, 1e3, 6e-14, kRoomKelvin, 1.5, 10.0);
  EXPECT_NEAR(c.ask(DIO_CURRENT), expected, expected * 1e-6);
  EXPECT_NEAR(c.ask(DIO_AREA), 3.0, 0.0);
  EXPECT_NEAR(c.ask(DIO_M), 2.0, 0.0);

  // A second run of the same circuit does not compound the factor.
  ASSERT_EQ(CKTtempUpdate(c.b.circuit()), OK);
  ASSERT_EQ(operatingPoint(c.b), OK);
  EXPECT_NEAR(c.ask(DIO_CURRENT), expected, expected * 1e-6);
}

// 100 V through 1 ohm into a chain of twelve diodes: the chain takes almost
// all of it at a current far above is.
void buildChain(lin::Bench& b) {
  const int top = b.node("top");
  const int mid = b.node("mid");
  InstanceRecord* v = b.add("Vsource", "v1", {top, 0});
  InstanceRecord* r = b.add("Resistor", "r1", {top, mid});
  EXPECT_EQ(b.set(v, VSRC_DC, 100.0), OK);
  EXPECT_EQ(b.set(r, 1, 1.0), OK);
  int prev = mid;
  for (int i = 0; i < 12; ++i) {
    const int next = i == 11 ? 0 : b.node("n" + std::to_string(i));
    b.add("Diode", "d" + std::to_string(i), {prev, next}, "dmod");
    prev = next;
  }
  EXPECT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
}

TEST(DiodeOperatingPoint, ChainOfDiodesConvergesByEveryRoad) {
  // Plain Newton; then with plain Newton refused, gmin stepping; then with
  // gmin stepping off too, source stepping.
  for (const junction_test::Road& road : junction_test::kRoads) {
    lin::Bench b;
    buildChain(b);
    junction_test::takeRoad(b, road);
    ASSERT_EQ(operatingPoint(b), OK);
    if (road.note != nullptr) { EXPECT_TRUE(b.saw(road.note)) << road.note; }
    // Each diode carries the resistor's current at a twelfth of the chain
    // voltage.
    const double vt = thermalVoltage(kRoomKelvin);
    const double vd = bisect(
        [&](double x) { return (100.0 - 12 * x) / 1.0 - (1e-14 * (std::exp(x / vt) - 1) + 1e-12 * x); }, 0.0, 8.0);
    EXPECT_NEAR(b.v(b.branch("v1")), -(100.0 - 12 * vd), (100.0 - 12 * vd) * 1e-6);
  }
}

// With only six Newton iterations allowed per solve, plain Newton cannot
// bring the chain from the zero guess to its operating point; gmin
// stepping, or source stepping in fine enough steps, gets there within the
// same limit, each printing its start and end notes.
TEST(DiodeOperatingPoint, ChainNeedsSteppingWhenPlainNewtonRunsOutOfIterations) {
  const double vt = thermalVoltage(kRoomKelvin);
  const double vd = bisect(
      [&](double x) { return (100.0 - 12 * x) / 1.0 - (1e-14 * (std::exp(x / vt) - 1) + 1e-12 * x); }, 0.0, 8.0);
  struct Case {
    int gminSteps, sourceSteps, rc;
    const char* start;
    const char* done;
  } cases[] = {
      {0, 0, ERR_ITERATION_LIMIT, nullptr, nullptr},
      {10, 0, OK, "Note: starting Gmin stepping", "Note: Gmin stepping done"},
      {0, 200, OK, "Note: starting source stepping", "Note: Source stepping done"},
  };
  for (const Case& k : cases) {
    lin::Bench b;
    buildChain(b);
    b.circuit()->gminSteps = k.gminSteps;
    b.circuit()->sourceSteps = k.sourceSteps;
    ASSERT_EQ(operatingPoint(b, 6), k.rc) << k.gminSteps << " " << k.sourceSteps;
    if (k.rc != OK) continue;
    EXPECT_TRUE(b.saw(k.start)) << k.start;
    EXPECT_TRUE(b.saw(k.done)) << k.done;
    // The stepping left nothing behind.
    EXPECT_EQ(b.circuit()->diagGmin, 0.0);
    EXPECT_EQ(b.circuit()->sourceFactor, 1.0);
    EXPECT_NEAR(b.v(b.branch("v1")), -(100.0 - 12 * vd), (100.0 - 12 * vd) * 1e-6);
  }
}

TEST(DiodeDcSweep, ForwardAndBreakdownBranchesAlongTheSweep) {
  // The source sweeps -8 V to 2 V through 1 kOhm into a diode with bv 5:
  // reverse points below the knee follow the breakdown law, forward points
  // Shockley's.
  DiodeCircuit c;
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_BV, 5.0), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  junction_test::tighten(c.b);
  junction_test::Recorder rec;
  ASSERT_EQ(c.b.runDc(c.v, -8.0, 2.0, 0.5), OK);
  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("k");
  ASSERT_EQ(p.real.size(), 21u);
  const double vt = thermalVoltage(kRoomKelvin);
  // Effective knee of is = 1e-14, ibv = 1e-3: bv - vt ln(ibv / is + 1 - xbv / vt).
  double xbv = 5.0;
  for (int i = 0; i < 50; ++i) xbv = 5.0 - vt * std::log(1e-3 / 1e-14 + 1 - xbv / vt);
  for (std::size_t i = 0; i < p.real.size(); ++i) {
    const double volts = p.scale[i];
    const auto kcl = [&](double vd) {
      double id = 0.0;
      if (vd >= -3 * vt) {
        id = 1e-14 * (std::exp(vd / vt) - 1);
      } else if (vd < -xbv) {
        id = -1e-14 * std::exp(-(xbv + vd) / vt);
      } else {
        const double arg = 3 * vt / (vd * M_E);
        id = -1e-14 * (1 + arg * arg * arg);
      }
      return (volts - vd) / 1e3 - id - 1e-12 * vd;
    };
    const double vd = bisect(kcl, -9.0, 2.5);
    EXPECT_NEAR(p.real[i][col], vd, 1e-6) << volts;
  }
  // Deep in breakdown the diode holds the knee voltage plus its slope.
  EXPECT_LT(p.real.front()[col], -4.9);
}

TEST(DiodeBreakdown, KneeLiesAtBvForIbv) {
  // A current source pulls the current backwards through the diode.
  for (const double amps : {1e-3, 10e-3}) {
    lin::Bench b;
    const int k = b.node("k");
    InstanceRecord* i = b.add("Isource", "i1", {0, k});
    b.add("Diode", "d1", {0, k}, "dmod");
    ModelRecord* m = b.model("Diode", "dmod");
    ASSERT_EQ(b.set(i, ISRC_DC, amps), OK);  // pushed into k, back to ground through the diode
    ASSERT_EQ(b.setModel(m, DIO_MOD_BV, 5.0), OK);
    ASSERT_EQ(b.prepare(), OK);
    junction_test::tighten(b);
    ASSERT_EQ(operatingPoint(b), OK);
    // Above the knee the reverse current grows by e every vt.
    const double vt = thermalVoltage(kRoomKelvin);
    EXPECT_NEAR(b.v(k), 5.0 + vt * std::log(amps / 1e-3), 1e-4) << amps;
    EXPECT_TRUE(b.messages.empty());
  }
}

TEST(DiodeBreakdown, SmallIbvIsReportedAndTheKneeSitsAtBv) {
  lin::Bench b;
  const int k = b.node("k");
  InstanceRecord* i = b.add("Isource", "i1", {0, k});
  b.add("Diode", "d1", {0, k}, "dmod");
  ModelRecord* m = b.model("Diode", "dmod");
  ASSERT_EQ(b.set(i, ISRC_DC, 1e-3), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_IS, 1e-9), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_BV, 5.0), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_IBV, 1e-8), OK);
  ASSERT_EQ(b.prepare(), OK);
  const double vt = thermalVoltage(kRoomKelvin);
  char number[32];
  std::snprintf(number, sizeof number, "%g", 1e-9 * 5.0 / vt);
  EXPECT_TRUE(b.saw(std::string("Warning: d1: breakdown current increased to ") + number +
                    " to resolve incompatability with specified saturation current."));
  ASSERT_EQ(CKTtempUpdate(b.circuit()), OK);  // a rerun does not repeat it
  EXPECT_EQ(b.messages.size(), 1u);
  junction_test::tighten(b);
  ASSERT_EQ(operatingPoint(b), OK);
  // Knee at exactly bv: 1 mA reverse is is exp((-vd - 5) / vt).
  EXPECT_NEAR(b.v(k), 5.0 + vt * std::log(1e-3 / 1e-9), 1e-4);
}

TEST(DiodeModel, LimitWarningsPrintOnceAndLimitTheModel) {
  struct Case {
    int id;
    double value;
    const char* text;
    double limited;
  } cases[] = {
      {DIO_MOD_M, 0.95, "Warning: dmod: grading coefficient too large, limited to 0.9", 0.9},
      {DIO_MOD_EG, 0.05, "Warning: dmod: activation energy too small, limited to 0.1", 0.1},
      {DIO_MOD_FC, 1.0, "Warning: dmod: coefficient Fc too large, limited to 0.95", 0.95},
  };
  for (const Case& k : cases) {
    DiodeCircuit c;
    ASSERT_EQ(c.b.setModel(c.model, k.id, k.value), OK);
    ASSERT_EQ(c.b.prepare(), OK);
    ASSERT_EQ(CKTtempUpdate(c.b.circuit()), OK);  // a second run
    ASSERT_EQ(c.b.messages.size(), 1u) << k.text;
    EXPECT_EQ(c.b.messages[0], k.text);
    double out = 0.0;
    ASSERT_EQ(c.b.askModel(c.model, k.id, &out), OK);
    EXPECT_EQ(out, k.limited);
  }
}

// Junction capacitance at a forced junction voltage: the depletion law below
// fc x vj and its linear extrapolation above it.
double junctionCap(double vd, double cjo, double vj, double m, double fc) {
  if (vd < fc * vj) return cjo / std::pow(1 - vd / vj, m);
  const double f2 = std::pow(1 - fc, 1 + m);
  const double f3 = 1 - fc * (1 + m);
  return cjo / f2 * (f3 + m * vd / vj);
}

TEST(DiodeCharge, CapacitanceAgainstClosedForm) {
  for (const double vd : {-2.0, 0.0, 0.3, 0.55}) {
    lin::Bench b;
    const int k = b.node("k");
    InstanceRecord* v = b.add("Vsource", "v1", {k, 0});
    InstanceRecord* d = b.add("Diode", "d1", {k, 0}, "dmod");
    ModelRecord* m = b.model("Diode", "dmod");
    ASSERT_EQ(b.set(v, VSRC_DC, vd), OK);
    ASSERT_EQ(b.setModel(m, DIO_MOD_CJO, 2e-12), OK);
    ASSERT_EQ(b.setModel(m, DIO_MOD_VJ, 0.8), OK);
    ASSERT_EQ(b.setModel(m, DIO_MOD_M, 0.4), OK);
    ASSERT_EQ(b.setModel(m, DIO_MOD_TT, 1e-9), OK);
    ASSERT_EQ(b.prepare(), OK);
    double cap = -1.0;
    ASSERT_EQ(b.ask(d, DIO_CAP, &cap), OK);
    EXPECT_EQ(cap, 0.0);  // no load with charge yet
    ASSERT_EQ(operatingPoint(b), OK);
    ASSERT_EQ(junction_test::smallSignalLoad(b), OK);
    const double vt = thermalVoltage(kRoomKelvin);
    const double gd = 1e-14 * std::exp(vd / vt) / vt + 1e-12;
    const double expected = junctionCap(vd, 2e-12, 0.8, 0.4, 0.5) + 1e-9 * gd;
    ASSERT_EQ(b.ask(d, DIO_CAP, &cap), OK);
    EXPECT_NEAR(cap, expected, expected * 1e-9) << vd;
    ASSERT_EQ(b.ask(d, DIO_CAPCURRENT, &cap), OK);  // the small-signal load leaves it in the state
    EXPECT_NEAR(cap, expected, expected * 1e-9) << vd;
  }
}

TEST(DiodeCharge, ZeroJunctionPotentialGivesFiniteValues) {
  DiodeCircuit c;
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_CJO, 1e-12), OK);
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_VJ, 0.0), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  ASSERT_EQ(operatingPoint(c.b), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(c.b), OK);
  const double cap = c.ask(DIO_CAP);
  EXPECT_TRUE(std::isfinite(cap));
  EXPECT_EQ(cap, 0.0);  // no depletion layer to speak of; tt is 0
  EXPECT_TRUE(std::isfinite(c.ask(DIO_CURRENT)));
}

TEST(DiodeAsk, AsksAndTheAcRefusal) {
  DiodeCircuit c;
  ASSERT_EQ(c.b.prepare(), OK);
  junction_test::tighten(c.b);
  ASSERT_EQ(operatingPoint(c.b), OK);
  const double id = c.ask(DIO_CURRENT);
  EXPECT_NEAR(c.ask(DIO_POWER), id * c.ask(DIO_VOLTAGE), 1e-15);
  EXPECT_NEAR(c.ask(DIO_VOLTAGE), c.b.v(c.k), 1e-6);

  c.b.circuit()->analysisKind = KIND_AC;
  double out = 1.0;
  engineErrorRoutine = nullptr;
  EXPECT_EQ(c.b.ask(c.d, DIO_POWER, &out), ERR_NO_AC_POWER);
  EXPECT_EQ(out, 0.0);
  EXPECT_STREQ(engineErrorRoutine, "DIOask");
  EXPECT_EQ(c.b.ask(c.d, DIO_CURRENT, &out), OK);  // the current stays available
  EXPECT_EQ(out, id);
  EXPECT_EQ(c.b.ask(c.d, 99, &out), ERR_BAD_PARAM);

  double cond = -1.0;
  EXPECT_EQ(c.b.askModel(c.model, DIO_MOD_COND, &cond), OK);
  EXPECT_EQ(cond, 0.0);
  EXPECT_EQ(c.b.setModel(c.model, DIO_MOD_COND, 1.0), ERR_BAD_PARAM);
  EXPECT_EQ(c.b.setModel(c.model, DIO_MOD_D, 1.0), OK);
  EXPECT_EQ(c.b.askModel(c.model, DIO_MOD_D, &cond), ERR_BAD_PARAM);
}

TEST(DiodeSmallSignal, PoleZeroStampsAtJOmegaEqualTheAcStamps) {
  DiodeCircuit c;
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_RS, 5.0), OK);
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_CJO, 1e-12), OK);
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_TT, 1e-9), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  ASSERT_EQ(operatingPoint(c.b), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(c.b), OK);
  const auto* here = static_cast<const DIOinstance*>(c.d);
  const double* slots[] = {here->posPosPrime, here->negPosPrime, here->posPrimePos, here->posPrimeNeg,
                           here->posPos,      here->negNeg,      here->posPrimePosPrime};
  const double omega = 2 * M_PI * 1e6;
  ASSERT_EQ(c.b.acLoad(omega), OK);
  std::vector<std::complex<double>> ac;
  for (const double* slot : slots) ac.emplace_back(slot[0], slot[1]);
  // The capacitance shows as j omega C on the junction diagonal.
  const double cap = c.ask(DIO_CAP);
  EXPECT_NEAR(here->posPrimePosPrime[1], omega * cap, omega * cap * 1e-12);

  const std::complex<double> s(0.0, omega);
  MATclearComplex(c.b.circuit()->matrix);
  // The clear leaves imaginary parts of a matrix in real mode alone.
  for (const double* slot : slots) const_cast<double*>(slot)[1] = 0.0;
  ASSERT_EQ(CKTpzLoadPass(c.b.circuit(), &s), OK);
  for (std::size_t i = 0; i < ac.size(); ++i) {
    EXPECT_NEAR(slots[i][0], ac[i].real(), std::fabs(ac[i].real()) * 1e-12 + 1e-20) << i;
    EXPECT_NEAR(slots[i][1], ac[i].imag(), std::fabs(ac[i].imag()) * 1e-12 + 1e-20) << i;
  }
}

TEST(DiodeInitialConditions, GeticTakesTheNodeDifferenceUnlessGiven) {
  DiodeCircuit c;
  InstanceRecord* d2 = c.b.add("Diode", "d2", {c.a, c.k}, "dmod");
  ASSERT_EQ(c.b.set(d2, DIO_IC, 0.25), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  c.b.circuit()->rhs[c.a] = 3.0;
  c.b.circuit()->rhs[c.k] = 0.5;
  ASSERT_EQ(DIOgetic(c.model, c.b.circuit()), OK);
  EXPECT_EQ(c.ask(DIO_IC), 0.5);
  double ic = 0.0;
  ASSERT_EQ(c.b.ask(d2, DIO_IC, &ic), OK);
  EXPECT_EQ(ic, 0.25);
}

TEST(DiodeOff, OffDiodeStartsAtZeroAndStillConverges) {
  DiodeCircuit c(0.3, 1e3);
  ASSERT_EQ(junction_test::setFlag(c.b, c.d, DIO_OFF, 1), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(c.b.circuit(), c.d, DIO_OFF, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, 1);
  junction_test::tighten(c.b);
  ASSERT_EQ(operatingPoint(c.b), OK);
  const double expected = seriesCurrent(0.3, 1e3, 1e-14, kRoomKelvin);
  EXPECT_NEAR(c.ask(DIO_CURRENT), expected, expected * 1e-5 + 1e-15);
}

TEST(DiodeAc, ReverseBiasedDiodeAsCapacitorOfALowPass) {
  lin::Bench b;
  junction_test::Recorder rec;
  const int a = b.node("a");
  const int k = b.node("k");
  InstanceRecord* v = b.add("Vsource", "v1", {0, a});  // a at -2 V: the diode is reverse biased
  InstanceRecord* r = b.add("Resistor", "r1", {a, k});
  b.add("Diode", "d1", {k, 0}, "dmod");
  ModelRecord* m = b.model("Diode", "dmod");
  ASSERT_EQ(b.set(v, VSRC_DC, 2.0), OK);
  ASSERT_EQ(b.set(v, VSRC_AC_MAG, 1.0), OK);
  ASSERT_EQ(b.set(r, 1, 1e3), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_CJO, 1e-9), OK);
  ASSERT_EQ(b.prepare(), OK);
  junction_test::tighten(b);
  ASSERT_EQ(b.runAc(1e3, 1e7, 2), OK);

  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("k");
  ASSERT_GE(col, 0);
  // Reverse biased at 2 V: C = cjo / sqrt(1 + 2 / vj); the conductance is
  // negligible next to 1 / R.
  const double c = 1e-9 / std::sqrt(1 + 2.0 / 1.0);
  ASSERT_FALSE(p.scale.empty());
  for (std::size_t i = 0; i < p.scale.size(); ++i) {
    const double w = 2 * M_PI * p.scale[i];
    // The source's "+" is ground, so the AC drive at a is -1.
    const std::complex<double> h = -1.0 / std::complex<double>(1.0, w * 1e3 * c);
    EXPECT_NEAR(std::abs(p.complex[i][col] - h), 0.0, 1e-6 * std::abs(h)) << p.scale[i];
  }
}

TEST(DiodeTransient, ReverseJunctionChargesLikeAnRc) {
  // A nearly linear junction (grading 0.01) charged through 1 kOhm from a
  // source stepping from 0 to -1 V: V(k) = -(1 - exp(-t / RC)).
  lin::Bench b;
  junction_test::Recorder rec;
  const int a = b.node("a");
  const int k = b.node("k");
  InstanceRecord* v = b.add("Vsource", "v1", {a, 0});
  InstanceRecord* r = b.add("Resistor", "r1", {a, k});
  b.add("Diode", "d1", {k, 0}, "dmod");
  ModelRecord* m = b.model("Diode", "dmod");
  ASSERT_EQ(b.setList(v, VSRC_PULSE, {0.0, -1.0, 0.0, 1e-12, 1e-12, 1.0, 2.0}), OK);
  ASSERT_EQ(b.set(r, 1, 1e3), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_CJO, 1e-9), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_M, 0.01), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_VJ, 10.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(0.1e-6, 5e-6, false), OK);

  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("k");
  ASSERT_GE(col, 0);
  ASSERT_GT(p.scale.size(), 10u);
  const double tau = 1e3 * 1e-9;
  for (std::size_t i = 0; i < p.scale.size(); ++i) {
    const double t = p.scale[i];
    // Capacitance within 0.1 % of cjo over 0..1 V: a 1 % band holds.
    EXPECT_NEAR(p.real[i][col], -(1 - std::exp(-t / tau)), 0.01) << t;
  }
  EXPECT_NEAR(p.real.back()[col], -(1 - std::exp(-5.0)), 0.01);
}

TEST(DiodeTransient, InitialVoltageWithUicDischargesThroughTheResistor) {
  // A junction (nearly linear, as above) starting at ic = -1 V discharges
  // through 1 kOhm: V(k) = -exp(-t / RC).
  lin::Bench b;
  junction_test::Recorder rec;
  const int k = b.node("k");
  InstanceRecord* r = b.add("Resistor", "r1", {k, 0});
  InstanceRecord* d = b.add("Diode", "d1", {k, 0}, "dmod");
  ModelRecord* m = b.model("Diode", "dmod");
  ASSERT_EQ(b.set(r, 1, 1e3), OK);
  ASSERT_EQ(b.set(d, DIO_IC, -1.0), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_CJO, 1e-9), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_M, 0.01), OK);
  ASSERT_EQ(b.setModel(m, DIO_MOD_VJ, 10.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(0.1e-6, 5e-6, true), OK);
  ASSERT_EQ(rec.plots.size(), 1u);
  const auto& p = rec.plots[0];
  const int col = p.column("k");
  ASSERT_GT(p.scale.size(), 10u);
  for (std::size_t i = 1; i < p.scale.size(); ++i) {
    EXPECT_NEAR(p.real[i][col], -std::exp(-p.scale[i] / 1e-6), 0.01) << p.scale[i];
  }
}

TEST(DiodeNoise, DensitiesOfTheThreeSourcesAndTheirNames) {
  DiodeCircuit c;
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_RS, 10.0), OK);
  ASSERT_EQ(c.b.setModel(c.model, DIO_MOD_KF, 1e-16), OK);
  ASSERT_EQ(c.b.prepare(), OK);
  ASSERT_EQ(operatingPoint(c.b), OK);
  const double id = c.ask(DIO_CURRENT);
  const auto* here = static_cast<const DIOinstance*>(c.d);

  const junction_test::NoiseJob noise(c.b.circuit(), 100.0);
  NoiseRecord rec{};
  ASSERT_EQ(DIOnoise(NOISE_DENSITY, NOISE_OPEN, c.model, c.b.circuit(), &rec, nullptr), OK);
  ASSERT_EQ(rec.outputCount, 4);
  EXPECT_STREQ(rec.nameList[0], "onoise_d1_rs");
  EXPECT_STREQ(rec.nameList[1], "onoise_d1_id");
  EXPECT_STREQ(rec.nameList[2], "onoise_d1_1overf");
  EXPECT_STREQ(rec.nameList[3], "onoise_d1");

  // An adjoint solution with unit transfer from the internal node only.
  junction_test::unitTransfer(c.b.circuit(), here->internalNode, 3);
  double values[4] = {};
  junction_test::densityPoint(&rec, 100.0, values);
  double sum = 0.0;
  ASSERT_EQ(DIOnoise(NOISE_DENSITY, NOISE_CALCULATE, c.model, c.b.circuit(), &rec, &sum), OK);
  const double thermal = 4 * 1.3806226e-23 * kRoomKelvin / 10.0;
  const double shot = 2 * 1.6021918e-19 * id;
  const double flicker = 1e-16 * id / 100.0;
  EXPECT_NEAR(values[0], thermal, thermal * 1e-9);
  EXPECT_NEAR(values[1], shot, shot * 1e-9);
  EXPECT_NEAR(values[2], flicker, flicker * 1e-9);
  EXPECT_NEAR(values[3], thermal + shot + flicker, (thermal + shot + flicker) * 1e-9);
  EXPECT_NEAR(sum, values[3], values[3] * 1e-12);
  EXPECT_EQ(rec.outputIndex, 4);

  // Later frequency: contributions integrate into the record's totals.
  rec.outputIndex = 0;
  rec.lastFrequency = 100.0;
  rec.frequency = 200.0;
  rec.frequencyStep = 100.0;
  rec.lastLogFrequency = std::log(100.0);
  rec.logFrequency = std::log(200.0);
  rec.logFrequencyStep = rec.logFrequency - rec.lastLogFrequency;
  rec.inverseSquaredGain = 1.0;
  sum = 0.0;
  ASSERT_EQ(DIOnoise(NOISE_DENSITY, NOISE_CALCULATE, c.model, c.b.circuit(), &rec, &sum), OK);
  // White sources: density x 100 Hz; flicker: kf id ln 2.
  const double expected = (thermal + shot) * 100.0 + 1e-16 * id * std::log(2.0);
  EXPECT_NEAR(rec.outputTotal, expected, expected * 1e-6);
  checked_free(rec.nameList);
}

}  // namespace

namespace {

// Set-up with internal nodes and element slots, and a temperature pass with
// a breakdown warning to format: every failing allocation gives 8.
TEST(JunctionSetup, EveryAllocationFailureIsReported) {
  bool succeeded = false;
  for (long k = 0; k < 500 && !succeeded; ++k) {
    lin::Bench b;
    const int a = b.node("a"), c = b.node("c");
    b.add("Diode", "d1", {a, c}, "dmod");
    ModelRecord* dm = b.model("Diode", "dmod");
    EXPECT_EQ(b.setModel(dm, DIO_MOD_RS, 10.0), OK);
    EXPECT_EQ(b.setModel(dm, DIO_MOD_IS, 1e-9), OK);
    EXPECT_EQ(b.setModel(dm, DIO_MOD_BV, 5.0), OK);
    EXPECT_EQ(b.setModel(dm, DIO_MOD_IBV, 1e-9), OK);
    b.add("BJT", "q1", {a, c, 0, c}, "qmod");
    ModelRecord* qm = b.model("BJT", "qmod");
    EXPECT_EQ(b.setModel(qm, BJT_MOD_RB, 100.0), OK);
    EXPECT_EQ(b.setModel(qm, BJT_MOD_RE, 1.0), OK);
    EXPECT_EQ(b.setModel(qm, BJT_MOD_RC, 10.0), OK);
    set_allocation_failure_countdown(k);
    const int rc = b.prepare();
    set_allocation_failure_countdown(-1);
    if (rc == OK) {
      succeeded = true;
      EXPECT_EQ(b.messages.size(), 1u);  // the breakdown warning
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY) << "allocation " << k;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
