// Sensitivity analysis through netlist cards and the run loop: normalised
// sensitivities (dv/dp) x p x 100 / v against the analytic derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frontend/runloop.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// V(out) = v1 r2 / (r1 + r2) + i1 (r1 || r2) with v1 = 10, r1 = 1k, r2 = 3k,
// i1 = 0: 7.5 V.
//   r1: -r1 r2 / (r1 + r2)^2 x 100 x v1 / V = -25; r2: +25; v1: 100;
//   i1 (a zero main value, perturbed by 1e-6 A): (r1 || r2) x 100 / V.
//   The multiplier m scales the conductance: +25; the model's scale multiplies
//   the resistance: -25 (r1's model).
TEST(Sensitivity, DcDividerAgainstTheDerivatives) {
  Deck d("divider\nv1 in 0 dc 10\nr1 in out 1k\nr2 out 0 3k\ni1 0 out dc 0\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plot_scale, nullptr);
  const struct {
    const char* name;
    double expected;
  } kRows[] = {
      {"r1", -25.0}, {"r2", 25.0}, {"v1", 100.0}, {"i1", 750.0 * 100.0 / 7.5}, {"r1_m", 25.0}, {"@r1[scale]", -25.0},
  };
  for (const auto& row : kRows) {
    EXPECT_NEAR(Deck::real(p, row.name), row.expected, 1e-4 * std::fabs(row.expected)) << row.name;
    EXPECT_FALSE(vec_is_complex(Deck::vector(p, row.name))) << row.name;
  }
  // The resistor's "r" alias is never perturbed; the temperature
  // coefficients are zero and not perturbed either.
  EXPECT_EQ(Deck::vector(p, "r1_r"), nullptr);
  EXPECT_EQ(Deck::vector(p, "@r1[tc1]"), nullptr);
}

// A hysteresis switch lists "von" and "voff" but only answers them: they
// contribute zero, and the divider's own sensitivities come out whole. The
// closed switch (ron = 1k) stands parallel to r2 = 3k: V(out) = 10 x 750 /
// 1750; r1: -(1000 / 1750) x 100 = -400 / 7.
TEST(Sensitivity, ASwitchsReadOnlyLevelsContributeZero) {
  Deck d("divider\nv1 in 0 dc 10\nvc c 0 dc 5\nr1 in out 1k\nr2 out 0 3k\ns1 out 0 c 0 sm\n"
         ".model sm sw vt=2.5 vh=0.1 ron=1k roff=1g\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(Deck::real(p, "r1"), -400.0 / 7.0, 1e-3);
  EXPECT_EQ(Deck::real(p, "@s1[von]"), 0.0);
  EXPECT_NE(d.log.find("SET ERROR: Switch:sm:s1 -> mparam von (7)"), std::string::npos) << d.log;
}

TEST(Sensitivity, ZeroOutputIsDividedByOneHundredth) {
  // V(out) = 0: results are dv/dp x p / 0.01 (and dv/dp / 0.01 for i1).
  Deck d("zero\nv1 in 0 dc 0\nr1 in out 1k\nr2 out 0 3k\ni1 0 out dc 0\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  EXPECT_NEAR(Deck::real(p, "i1"), 750.0 / 0.01, 1e-3);
  EXPECT_NEAR(Deck::real(p, "r1"), 0.0, 1e-9);
}

TEST(Sensitivity, CurrentOutputThroughAVoltageSource) {
  // I(vm) = v1 / (r1 + r2) flowing into vm's + node through r: the
  // normalised sensitivity to r1 is -r1 / (r1 + r2) x 100 = -25.
  Deck d("current\nv1 in 0 dc 10\nr1 in x 1k\nr2 x y 3k\nvm y 0 dc 0\n.sens i vm\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  EXPECT_NEAR(Deck::real(p, "r1"), -25.0, 1e-3);
  EXPECT_NEAR(Deck::real(p, "r2"), -75.0, 1e-3);
  EXPECT_NEAR(Deck::real(p, "v1"), 100.0, 1e-3);
}

// A level-1 MOSFET with phi = 0 has no finite temperature sensitivity; the
// resistors walked after it keep theirs. The MOSFET in saturation draws
// kp/2 (vgs - vto)^2 = 25 uA; with G = 1/rd + 1/r2 and N = 5/rd - 25u,
// v(d) = N / G = 3.1667 V, and
//   r2: (1/r2) / G x 100 = 33.33;  rd: (N - 5 G) x 100 / (rd G N) = -38.60.
TEST(Sensitivity, ParameterWithoutAFiniteResultIsNamedAndTheNextDeviceKeepsItsOwn) {
  Deck d("nan\nvdd dd 0 5\nrd dd d 10k\nm1 d g 0 0 nm\nvg g 0 2\nr2 d 0 20k\n"
         ".model nm nmos level=1 vto=1 kp=50u phi=0\n.sens v(d)\n.end\n");
  EXPECT_EQ(d.run(), kRunNonFiniteResults) << d.log;
  EXPECT_NE(d.log.find("Warning: sensitivity to m1_temp is not finite (NaN or infinite): written as 0"),
            std::string::npos)
      << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Deck::real(p, "m1_temp"), 0.0);
  const double g = 1 / 10e3 + 1 / 20e3, n = 5 / 10e3 - 25e-6;
  const struct {
    const char* name;
    double expected;
  } kRows[] = {
      {"r2", (1 / 20e3) / g * 100},           {"r2_m", -(1 / 20e3) / g * 100},
      {"rd", (n - 5 * g) * 100 / (10e3 * g * n)}, {"rd_m", -(n - 5 * g) * 100 / (10e3 * g * n)},
  };
  for (const auto& row : kRows) {
    EXPECT_NEAR(Deck::real(p, row.name), row.expected, 1e-4 * std::fabs(row.expected)) << row.name;
  }
}

// RC low-pass H = 1 / (1 + j w R C): R dH/dR / H = C dH/dC / H
// = -j w R C / (1 + j w R C); the AC magnitude of the source scales H.
TEST(Sensitivity, AcSweepOfAnRcLowPass) {
  Deck d("rc\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.sens v(out) ac dec 10 100 100k\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->plot_scale, nullptr);
  ASSERT_EQ(p->plot_scale->sample_count, 31);
  EXPECT_EQ(p->plot_scale->grid_type, 1);
  for (int i = 0; i < 31; ++i) {
    const double f = vec_real(p->plot_scale, i);
    EXPECT_NEAR(f, 100.0 * std::pow(10.0, i / 10.0), 1e-6 * f);
    const std::complex<double> jwrc(0.0, 2 * M_PI * f * 1e-3);
    const std::complex<double> expected = -jwrc / (1.0 + jwrc) * 100.0;
    EXPECT_NEAR(std::abs(Deck::cx(p, "r1", i) - expected), 0.0, 1e-4 * 100) << f;
    EXPECT_NEAR(std::abs(Deck::cx(p, "c1", i) - expected), 0.0, 1e-4 * 100) << f;
    EXPECT_NEAR(std::abs(Deck::cx(p, "v1_acmag", i) - 100.0), 0.0, 1e-3) << f;
  }
}

// A reverse-biased diode in series with R: H = 1 / (1 + R gd + j w R cj),
// with the depletion capacitance cj = cjo (1 - vd / vj)^-m proportional to
// cjo, so cjo dH/dcjo / H x 100 = -j w R cj / (1 + R gd + j w R cj) x 100.
// The capacitance is among the values the diode keeps for its small-signal
// load: the perturbed one must reach the AC stamp.
TEST(Sensitivity, AcSensitivityToADiodesJunctionCapacitance) {
  Deck d("diode\nv1 in 0 dc -2 ac 1\nr1 in out 10k\nd1 out 0 dm\n.model dm d cjo=10p vj=0.8 m=0.5 is=1e-14\n"
         ".sens v(out) ac lin 1 1meg 1meg\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  // The diode equation at the operating point: (-2 - vd) / R = is (e^(vd/vt) - 1) + gmin vd.
  const double r = 10e3, is = 1e-14, gmin = 1e-12, vt = 1.380649e-23 * 300.15 / 1.602176634e-19;
  double vd = -2.0;
  for (int k = 0; k < 50; ++k) {
    const double f = (-2.0 - vd) / r - is * std::expm1(vd / vt) - gmin * vd;
    const double df = -1.0 / r - is / vt * std::exp(vd / vt) - gmin;
    vd -= f / df;
  }
  const double gd = is / vt * std::exp(vd / vt) + gmin;
  const double cj = 10e-12 * std::pow(1.0 - vd / 0.8, -0.5);
  const std::complex<double> jwrc(0.0, 2 * M_PI * 1e6 * r * cj);
  const std::complex<double> expected = -jwrc / (1.0 + r * gd + jwrc) * 100.0;
  EXPECT_NEAR(std::abs(Deck::cx(p, "@d1[cjo]") - expected), 0.0, 1e-4 * std::abs(expected)) << expected;
}

TEST(Sensitivity, SweepCounts) {
  const struct {
    const char* card;
    int count;
    double first, last;
  } kCases[] = {
      {".sens v(out) ac oct 5 1k 4k", 11, 1e3, 4e3},
      {".sens v(out) ac lin 4 10 50", 4, 10.0, 40.0},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("rc\nv1 in 0 dc 1 ac 1\nr1 in out 1k\nc1 out 0 1u\n") + c.card + "\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.card << d.log;
    const DataVector* scale = d.plot("SENS")->plot_scale;
    ASSERT_EQ(scale->sample_count, c.count) << c.card;
    EXPECT_NEAR(vec_real(scale, 0), c.first, 1e-9 * c.first) << c.card;
    EXPECT_NEAR(vec_real(scale, c.count - 1), c.last, 1e-6 * c.last) << c.card;
  }
}

// A device loaded with a drain resistor: out = vdd - rd Id(out). Whatever
// the device, dV/dvdd = 1 / (1 + rd gds) and dV/drd = -Id / (1 + rd gds)
// with Id = (vdd - V) / rd, so the normalised sensitivities stand in the
// ratio S(rd) / S(vdd) = -(vdd - V) / vdd. Every device here has series
// resistances and so internal nodes. A run leaves the circuit as it was:
// a second run gives the same operating point and sensitivities.
//
// A BSIM4 card with a sheet resistance but no square counts has no internal
// drain or source node; whether the square counts are given decides it, so
// square counts the card does not give are not perturbed: they contribute
// zero and are named once. Given ones are perturbed like any value. The
// check messages of perturbed copies (a2 just above 1, ngcon off 1) are not
// the card's own and stay unprinted.
TEST(Sensitivity, DevicesWithInternalNodesAreLeftAsTheyWere) {
  const struct {
    const char* cards;
    int squaresNamed;   // 2 both, 1 nrs alone, 0 none
  } kCases[] = {
      {"m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=54 rsh=10", 2},
      {"m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=14 rsh=10 rdsmod=0 rgatemod=0", 2},
      {"m1 out in 0 0 mm l=1u w=10u nrd=2 nrs=2\n.model mm nmos level=54 rsh=10", 0},
      {"m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=8 rsh=10", 0},
      {"m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=49 rsh=10 nqsmod=0", 0},
      {"m1 out in 0 0 mm l=1u w=10u m=2 nrd=2 ad=1p\n.model mm nmos level=8 rsh=10", 0},
      {"m1 out in 0 0 mm l=1u w=10u m=2 nrd=2 ad=1p\n.model mm nmos level=54 rsh=10", 1},
      {"m1 out in 0 0 mm l=2u w=20u nrd=2\n.model mm nmos level=1 vto=0.7 kp=50u rsh=10 rs=5", 0},
      {"m1 out in 0 0 mm l=2u w=20u nrd=2\n.model mm nmos level=2 vto=0.7 kp=50u rsh=10 rs=5", 0},
      {"m1 out in 0 0 mm l=2u w=20u nrd=2\n.model mm nmos level=3 vto=0.7 kp=50u rsh=10 rs=5", 0},
      {"m1 out in 0 0 mm l=2u w=20u nrd=2\n.model mm nmos level=4 tox=2e-8 vfb=-0.8 phi=0.7 k1=0.5 muz=600 mus=600 n0=1 vdd=3 rsh=10", 0},
      {"m1 out in 0 0 mm l=2u w=20u nrd=2\n.model mm nmos level=5 tox=2e-8 vfb=-0.8 phi=0.7 k1=0.5 mu0=600 n0=1 vdd=3 rsh=10", 0},
      {"m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=6 vto=0.7 rsh=10", 0},
      {"m1 out in 0 0 mm l=2u w=20u nrd=2\n.model mm nmos level=55 vto=0.7 kp=50u rsh=10 rs=5", 0},
      {"q1 out in 0 qm\n.model qm npn bf=100 rb=100k rc=10 re=1", 0},
      {"d1 out in dm\n.model dm d rs=100", 0},
      {"j1 out 0 0 jm\n.model jm njf vto=-2 beta=1e-4 rd=10 rs=10", 0},
      {"b1 out 0 0 zm\n.model zm nmf vto=-2 beta=1e-4 rd=10 rs=10", 0},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("device\nvdd vdd 0 3\nvin in 0 dc 2\nrd vdd out 10k\n") + c.cards +
           "\n.op\n.sens v(out)\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.cards << d.log;
    const double v = Deck::real(d.plot("OP"), "out");
    const DataPlot* p = d.plot("SENS");
    ASSERT_NE(p, nullptr) << c.cards;
    const double sVdd = Deck::real(p, "vdd");
    const double sRd = Deck::real(p, "rd");
    EXPECT_LT(v, 2.99) << c.cards;   // the device conducts
    EXPECT_NEAR(sRd / sVdd, -(3.0 - v) / 3.0, 1e-4) << c.cards;
    EXPECT_EQ(d.log.find("A2 ="), std::string::npos) << c.cards << d.log;
    EXPECT_EQ(d.log.find("Ngcon"), std::string::npos) << c.cards << d.log;
    for (const char* squares : {"nrd", "nrs"}) {
      const bool named = c.squaresNamed == 2 || (c.squaresNamed == 1 && squares[2] == 's');
      const std::string line = std::string("-> param ") + squares + " (7)";
      const std::size_t at = d.log.find(line);
      EXPECT_EQ(at != std::string::npos, named) << c.cards << d.log;
      if (at != std::string::npos) {
        EXPECT_EQ(d.log.find(line, at + 1), std::string::npos) << d.log;
      }
      if (named) {
        EXPECT_EQ(Deck::real(p, std::string("m1_") + squares), 0.0) << c.cards;
      }
    }
    ASSERT_EQ(d.run(), 0) << c.cards << d.log;
    // The second operating point starts from the first one's solution: the
    // two agree to the convergence test's tolerance.
    EXPECT_NEAR(Deck::real(d.plot("OP", 1), "out"), v, 1e-4 * v + 1e-6) << c.cards;
    const DataPlot* again = d.plot("SENS", 1);
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(Deck::real(again, "rd"), sRd, 1e-4 * std::fabs(sRd)) << c.cards;
  }
}

// The same BSIM4 card over a frequency sweep: the device also recomputes its
// small-signal values with each perturbed parameter. The output is
// proportional to the source's AC magnitude: its sensitivity is 100.
TEST(Sensitivity, AcSweepOfABsim4Stage) {
  Deck d("stage\nvdd vdd 0 3\nvin in 0 dc 2 ac 1\nrd vdd out 10k\nm1 out in 0 0 mm l=1u w=10u\n"
         ".model mm nmos level=54 rsh=10\n.sens v(out) ac dec 1 1k 10k\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("SENS");
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(std::abs(Deck::cx(p, "vin_acmag", i) - 100.0), 0.0, 1e-3);
    EXPECT_EQ(Deck::cx(p, "m1_nrd", i), std::complex<double>(0.0, 0.0));
  }
  EXPECT_NE(d.log.find("SET ERROR: BSIM4.2:mm:m1 -> param nrd (7)"), std::string::npos) << d.log;
}

// Two transistors of one model: each is brought to temperature alone while
// its parameters are perturbed. BSIM models keep size-dependent sets for all
// their instances and free them at each temperature pass, so the analyses
// after the sensitivity (here a second, AC one and its operating point)
// must find every instance's set whole again.
//
// At 1 kHz the stage is resistive: H = -gm / (1/rd + gds) at fixed bias, so
// the AC result for rd is 100 / (1 + rd gds); the DC result for vdd is
// 100 (vdd / V) / (1 + rd gds). Hence S_ac(rd) = S_dc(vdd) V / vdd.
TEST(Sensitivity, TwoInstancesOfOneModelThenAnotherAnalysis) {
  for (const char* model : {"level=54 rsh=10", "level=49 rsh=10"}) {
    Deck d(std::string("two\nvdd vdd 0 3\nvin in 0 dc 2 ac 1\nrd vdd out 10k\nm1 out in 0 0 mm l=1u w=10u\n"
                       "m2 out in 0 0 mm l=2u w=4u\n.model mm nmos ") +
           model + "\n.op\n.sens v(out)\n.sens v(out) ac dec 1 1k 10k\n.end\n");
    ASSERT_EQ(d.run(), 0) << model << d.log;
    const double v = Deck::real(d.plot("OP"), "out");
    const DataPlot* dc = d.plot("SENS", 0);
    const DataPlot* ac = d.plot("SENS", 1);
    ASSERT_NE(dc, nullptr);
    ASSERT_NE(ac, nullptr);
    const double expected = Deck::real(dc, "vdd") * v / 3.0;
    const std::complex<double> got = Deck::cx(ac, "rd", 0);
    EXPECT_NEAR(got.real(), expected, 1e-3 * std::fabs(expected)) << model;
    EXPECT_NEAR(got.imag(), 0.0, 1e-3 * std::fabs(expected)) << model;
  }
}


// The first sample of every vector of member k of a plot's sweep family
// (the plot of step k + 1), by the vector's name.
using Samples = std::map<std::string, ComplexSample>;
Samples samples(const DataPlot* p, int k) {
  for (; p && k > 0; --k) p = p->next_member;
  Samples out;
  for (const DataVector* v = p ? p->vectors : nullptr; v; v = v->next_vector) {
    if (v->sample_count > 0) out[v->vector_name] = vec_sample(v, 0);
  }
  return out;
}

// The same vectors with the same values, bit for bit.
void expectSameBits(const Samples& a, const Samples& b, const std::string& what) {
  EXPECT_FALSE(a.empty()) << what;
  EXPECT_EQ(a.size(), b.size()) << what;
  for (const auto& [name, x] : a) {
    const auto other = b.find(name);
    ASSERT_NE(other, b.end()) << what << ": " << name;
    const ComplexSample y = other->second;
    EXPECT_TRUE(std::memcmp(&x.re, &y.re, sizeof x.re) == 0 && std::memcmp(&x.im, &y.im, sizeof x.im) == 0)
        << what << ": " << name << " " << x.re << " against " << y.re;
  }
}

// Runs `cards` with a supply in a deck that repeats an operating point and
// two sensitivities (`sweep` after the output) over two steps of an unrelated
// resistor, and in a reference deck with an operating point in place of the
// first sensitivity; the second step's operating point and the second
// sensitivity of each step must be the same bit for bit.
void expectLeftAsItWas(const std::string& cards, const std::string& sweep) {
  const std::string supply = "device\nvdd vdd 0 5\nvin in 0 dc 1 ac 1\nrd vdd out 1k\nvdum dd 0 1\nrdum dd 0 1k\n";
  const std::string step = "\n.step list rdum(r) 1k 1k\n.op\n";
  const std::string sens = ".sens v(out)" + sweep + "\n";
  Samples op, expected[2];
  {
    Deck reference(supply + cards + step + ".op\n" + sens + ".end\n");
    ASSERT_EQ(reference.run(), 0) << cards << reference.log;
    op = samples(reference.plot("OP"), 1);
    for (int k = 0; k < 2; ++k) expected[k] = samples(reference.plot("SENS"), k);
  }
  Deck d(supply + cards + step + sens + sens + ".end\n");
  ASSERT_EQ(d.run(), 0) << cards << d.log;
  expectSameBits(samples(d.plot("OP"), 1), op, cards);
  for (int k = 0; k < 2; ++k) expectSameBits(samples(d.plot("SENS", 1), k), expected[k], cards);
}

// A sensitivity run sets every parameter it visits to its own value, then
// to a perturbed one, and back. Afterwards every record must be as it was,
// values and whether they were given: a parameter left "given" changes what
// the device derives (a resistor's default value takes the model's scale, a
// switch's threshold stops following its levels, BSIM3 toxm stops following
// tox). Each deck runs an operating point and two sensitivities, twice (a
// step of a resistor in a loop of its own repeats them); the reference deck
// has an operating point in place of the first sensitivity. An operating
// point starts from the solution the analysis before it left, so the two
// decks run alike only when a sensitivity run leaves the circuit as an
// operating point does: the second step's operating point and every second
// sensitivity are then the same as the reference's, bit for bit.
TEST(Sensitivity, EveryDeviceTypeIsLeftAsItWas) {
  const char* const kDevices[] = {
      // no value: 1000 ohm, which the model's scale does not touch
      "r1 out 0 rm\n.model rm r scale=3.159",
      "r1 out 0 rm l=20u w=2u temp=50\n.model rm r rsh=100 tc1=1e-3 tc2=1e-6",
      "c1 out 0 cm l=10u w=10u\n.model cm c cj=1e-4 cjsw=1e-10\nr1 out 0 3k",
      "l1 out x 1m\nrx x 0 2k\nl2 y 0 1m\nry y 0 1k\nk1 l1 l2 0.5",
      "g1 out 0 in 0 1m",
      "e1 x 0 in 0 2\nrx x out 1k",
      "vs in s 0\nrs s 0 1k\nf1 out 0 vs 2",
      "vs in s 0\nrs s 0 1k\nh1 x 0 vs 1k\nrx x out 1k",
      "i1 out 0 dc 1m",
      // von not given: the threshold follows the off level
      "s1 out 0 in 0 swm\n.model swm vswitch voff=1.474",
      "rc in 0 1k\nw1 out 0 vin swm\n.model swm iswitch ioff=1.474",
      "s1 out 0 in 0 sm\n.model sm sw vt=0.5 vh=0.1 ron=1k",
      "rc in 0 1k\nw1 out 0 vin cm\n.model cm csw it=0.5m ih=0.1m ron=1k",
      "d1 out 0 dm\n.model dm d is=1e-14 rs=10 n=1.2",
      "rb in b 100k\nq1 out b 0 qm\n.model qm npn bf=100 rb=100 rc=10 re=1 vaf=50",
      "j1 out 0 0 jm\n.model jm njf vto=-2 beta=1e-4 rd=10 rs=10",
      "b1 out 0 0 zm\n.model zm nmf vto=-2 beta=1e-4 rd=10 rs=10",
      "m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=1 vto=0.7 kp=50u rd=5 lambda=0.02",
      "m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=2 vto=0.7 kp=50u rsh=10",
      "m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=3 vto=0.7 kp=50u",
      "m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=4 tox=2e-8 vfb=-0.8 phi=0.7 k1=0.5 muz=600 mus=600 n0=1 "
      "vdd=3",
      "m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=5 tox=2e-8 vfb=-0.8 phi=0.7 k1=0.5 mu0=600 n0=1 vdd=3",
      "m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=6 vto=0.7",
      "m1 out in 0 0 mm l=2u w=20u temp=40\n.model mm nmos level=55 vto=0.5 kp=50u rd=5",
      // toxm and dsub follow tox and drout while not given
      "m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=49",
      "m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=8 version=3.2.4 vth0=0.5 rsh=10",
      "m1 out in 0 0 mm l=1u w=10u nrd=2\n.model mm nmos level=54 rsh=10",
      "m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=14 vth0=0.4 toxe=3e-9",
      "t1 out 0 y 0 z0=50 td=1n\nry y 0 1k",
      "t1 out 0 y 0 lm\nry y 0 1k\n.model lm ltra r=0.1 l=1e-7 c=1e-10 len=1",
  };
  for (const char* cards : kDevices) expectLeftAsItWas(cards, "");
}

// The same over a frequency sweep, where each perturbed device also
// recomputes its small-signal values (and gets its own back).
TEST(Sensitivity, AcRunLeavesTheDeviceAsItWas) {
  const char* const kDevices[] = {
      "r1 out 0 rm\n.model rm r scale=3.159\nc1 out 0 1n",
      "s1 out 0 in 0 swm\n.model swm vswitch voff=1.474\nc1 out 0 1n",
      "m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=49",
      "m1 out in 0 0 mm l=1u w=10u nrd=2\n.model mm nmos level=54 rsh=10",
  };
  for (const char* cards : kDevices) expectLeftAsItWas(cards, " ac lin 1 100k 100k");
}


// A seeded random sweep of the same check: devices of the cheap kinds with
// a random choice of the parameters their cards give (a parameter left out
// takes its default, which the walk then sets), at random values.
TEST(Sensitivity, RandomCardsAreLeftAsTheyWere) {
  std::mt19937 random(65);
  const auto real = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  struct Parameter {
    const char* name;
    double low, high;
    bool logarithmic;
  };
  const struct {
    const char* cards;   // the device and its model card, which the chosen parameters end
    std::vector<Parameter> parameters;
  } kKinds[] = {
      {"d1 out 0 dm\n.model dm d", {{"is", -16, -12, true}, {"rs", 0, 50, false}, {"n", 1, 2, false},
                                      {"bv", 5, 50, false}, {"tt", -10, -8, true}}},
      {"rb in b 100k\nq1 out b 0 qm\n.model qm npn",
       {{"bf", 20, 300, false}, {"br", 1, 10, false}, {"rb", 0, 200, false}, {"rc", 0, 20, false},
        {"vaf", 20, 100, false}, {"ikf", -3, -1, true}, {"rbm", 1, 50, false}}},
      {"m1 out in 0 0 mm l=2u w=20u\n.model mm nmos level=3",
       {{"vto", 0.3, 0.8, false}, {"kp", -5, -4, true}, {"gamma", 0.1, 0.6, false}, {"rd", 0, 20, false},
        {"tox", -8, -7, true}, {"rsh", 0, 20, false}}},
      {"j1 out 0 0 jm\n.model jm njf", {{"vto", -3, -1, false}, {"beta", -5, -3, true}, {"rd", 0, 20, false}}},
      {"s1 out 0 in 0 swm\n.model swm vswitch",
       {{"von", 0, 2, false}, {"voff", 0, 2, false}, {"ron", 1, 100, false}, {"roff", 5, 9, true}}},
      {"rc in 0 1k\nw1 out 0 vin swm\n.model swm iswitch",
       {{"ion", -4, -2, true}, {"ioff", -4, -2, true}, {"ron", 1, 100, false}}},
      {"r1 out 0 rm l=20u w=2u\n.model rm r",
       {{"scale", 0.5, 3, false}, {"rsh", 10, 100, false}, {"tc1", -4, -2, true}, {"tnom", 10, 40, false}}},
  };
  for (int n = 0; n < 28; ++n) {
    const auto& kind = kKinds[random() % std::size(kKinds)];
    std::string cards = kind.cards;
    for (const Parameter& p : kind.parameters) {
      if (random() % 2) continue;
      const double x = real(p.low, p.high);
      char text[64];
      std::snprintf(text, sizeof text, " %s=%.4g", p.name, p.logarithmic ? std::pow(10.0, x) : x);
      cards += text;
    }
    expectLeftAsItWas(cards, "");
  }
}

// A parameter the card does not give, whose being given would change the
// device, has no sensitivity of its own: it is named and contributes zero,
// and the others are right. A resistor without a value is 1000 ohm, which
// the model's scale does not touch (a given resistance it would): with
// rl = 1k and vin = 2, V(out) = 1 and
//   rl: r1 rl / (r1 + rl)^2 x 100 x vin / V = 50;  vin: 100;  scale: 0.
// A voltage switch given only its off level derives its threshold from the
// levels; a given threshold would replace them.
TEST(Sensitivity, ParameterWhoseBeingGivenChangesTheDeviceIsNamed) {
  const struct {
    const char* cards;
    const char* named;
    const char* zeros[2];
  } kCases[] = {
      {"r1 in out rm\n.model rm r scale=3.159", "SET ERROR: Resistor:rm:r1 -> param resistance (7)",
       {"r1", "@r1[scale]"}},
      {"r1 in out 1k\ns1 x 0 in 0 swm\nrx in x 1k\n.model swm vswitch voff=1.474",
       "SET ERROR: Switch:swm:s1 -> mparam vt (7)", {"@s1[vt]", "@s1[vt]"}},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("named\nvin in 0 dc 2\nrl out 0 1k\n") + c.cards + "\n.sens v(out)\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.cards << d.log;
    const DataPlot* p = d.plot("SENS");
    EXPECT_NEAR(Deck::real(p, "rl"), 50.0, 1e-4 * 50.0) << c.cards;
    EXPECT_NEAR(Deck::real(p, "vin"), 100.0, 1e-4) << c.cards;
    EXPECT_NE(d.log.find(c.named), std::string::npos) << d.log;
    for (const char* zero : c.zeros) EXPECT_EQ(Deck::real(p, zero), 0.0) << c.cards << zero;
  }
}

// vth0 of BSIM3 and BSIM4, and the BSIM4 square counts with a sheet
// resistance, given on the cards: setting them again changes only their
// values, so they are perturbed like any other. Each result is checked
// against central differences of the operating point at p +- h and p +- 2h
// (h = 1e-3 p), Richardson-combined: D = (4 D(h) - D(2h)) / 3, normalised as
// D x p x 100 / v(d).
TEST(Sensitivity, GivenThresholdAndSquareCountsAgainstFiniteDifferences) {
  const std::string kOptions = ".options reltol=1e-12 vntol=1e-14 abstol=1e-18\n";
  const std::string kBsim3 =
      "b3\nvdd vdd 0 dc 3.3\nvg g 0 dc 1.2\nrd vdd d 5k\nm1 d g 0 0 n3 w=10u l=0.5u\n"
      ".model n3 nmos(level=49 version=3.2.4 tox=9e-9 vth0=0.55 k1=0.53 u0=420 vsat=1.2e5 rdsw=200)\n" +
      kOptions;
  const std::string kBsim4 =
      "b4\nvdd vdd 0 dc 1.5\nvg g 0 dc 0.8\nrd vdd d 2k\nm1 d g 0 0 n4 w=5u l=0.1u nrd=2 nrs=3\n"
      ".model n4 nmos(level=54 version=4.2.1 toxe=2.5e-9 vth0=0.4 k1=0.45 u0=0.04 vsat=1.1e5 rdsw=150 tnom=25 "
      "rsh=20)\n" +
      kOptions;
  const struct {
    const std::string& deck;
    const char* swept;
    const char* result;
    double value;
  } kCases[] = {
      {kBsim3, "n3(vth0)", "@m1[vth0]", 0.55},
      {kBsim4, "n4(vth0)", "@m1[vth0]", 0.4},
      {kBsim4, "m1(nrd)", "m1_nrd", 2.0},
      {kBsim4, "m1(nrs)", "m1_nrs", 3.0},
  };
  for (const auto& c : kCases) {
    Deck sens(c.deck + ".sens v(d)\n.end\n");
    ASSERT_EQ(sens.run(), 0) << c.swept << sens.log;
    const double got = Deck::real(sens.plot("SENS"), c.result);
    EXPECT_EQ(sens.log.find("SET ERROR"), std::string::npos) << sens.log;

    const double h = 1e-3 * c.value;
    std::string steps = std::string(".step list ") + c.swept;
    for (int k = -2; k <= 2; ++k) {
      char value[32];
      std::snprintf(value, sizeof value, " %.17g", c.value + k * h);
      steps += value;
    }
    Deck fd(c.deck + steps + "\n.op\n.end\n");
    ASSERT_EQ(fd.run(), 0) << c.swept << fd.log;
    double v[5];
    for (int k = 0; k < 5; ++k) {
      const Samples op = samples(fd.plot("OP"), k);
      ASSERT_EQ(op.count("d"), 1u) << c.swept;
      v[k] = op.at("d").re;
    }
    const double d1 = (v[3] - v[1]) / (2 * h), d2 = (v[4] - v[0]) / (4 * h);
    const double expected = (4 * d1 - d2) / 3 * c.value * 100 / v[2];
    EXPECT_NEAR(got, expected, 1e-4 * std::fabs(expected)) << c.swept;
    EXPECT_GT(std::fabs(expected), 0.1) << c.swept;
  }
}

// The same parameters not given: giving them changes the device (the
// threshold is then no longer derived from the other values; the square
// counts would make internal drain and source nodes), so they are not
// perturbed. Each is named once and contributes zero. (That the circuit is
// left as it was is checked with every device type above.)
TEST(Sensitivity, ThresholdAndSquareCountsNotGivenAreNamed) {
  const struct {
    const char* cards;
    bool squares;
  } kCases[] = {
      {"m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=49 k1=0.6", false},
      {"m1 out in 0 0 mm l=1u w=10u\n.model mm nmos level=54 rsh=10", true},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("stage\nvdd vdd 0 3\nvin in 0 dc 1.5\nrd vdd out 10k\n") + c.cards +
           "\n.sens v(out)\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.cards << d.log;
    const DataPlot* p = d.plot("SENS");
    EXPECT_EQ(Deck::real(p, "@m1[vth0]"), 0.0) << c.cards;
    EXPECT_NE(d.log.find("-> mparam vth0 (7)"), std::string::npos) << d.log;
    for (const char* squares : {"nrd", "nrs"}) {
      EXPECT_EQ(d.log.find(std::string("-> param ") + squares + " (7)") != std::string::npos, c.squares) << d.log;
      if (c.squares) {
        EXPECT_EQ(Deck::real(p, std::string("m1_") + squares), 0.0) << c.cards;
      }
    }
  }
}

}  // namespace
