// Operating points decided by the circuit's equations: an odd ring of
// level-1 inverters at the one point where each stage's currents balance,
// the logarithm of a node that starts at 0, and points hundreds of megavolts
// from the start, which plain Newton iteration reaches in a few steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/circuit.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// The level-1 cards of the ring and their saturation currents,
// beta / 2 (vgs - vto)^2 (1 + lambda vds), with beta = kp W / L.
constexpr double kSupply = 5.0;
const char* const kModels =
    ".model nm nmos level=1 vto=0.7 kp=1.1e-4 tox=2e-8 lambda=0.02\n"
    ".model pm pmos level=1 vto=-0.7 kp=4e-5 tox=2e-8 lambda=0.02\n";
double nmosCurrent(double v) { return 0.5 * 1.1e-4 * 2.0 * (v - 0.7) * (v - 0.7) * (1.0 + 0.02 * v); }
double pmosCurrent(double v) {
  const double sg = kSupply - v;
  return 0.5 * 4e-5 * 5.0 * (sg - 0.7) * (sg - 0.7) * (1.0 + 0.02 * sg);
}

// Where an inverter's output equals its input: both transistors saturated
// (vds = vgs > vgs - vto) and carrying the same current; by bisection.
double switchingVoltage() {
  double lo = 0.7, hi = kSupply - 0.7;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (nmosCurrent(mid) < pmosCurrent(mid) ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

std::string ring(int stages) {
  std::string deck = "ring\nvdd vdd 0 5\n";
  for (int k = 0; k < stages; ++k) {
    const std::string i = std::to_string(k), in = "n" + i, out = "n" + std::to_string((k + 1) % stages);
    deck += "mn" + i + " " + out + " " + in + " 0 0 nm l=1u w=2u\n";
    deck += "mp" + i + " " + out + " " + in + " vdd vdd pm l=1u w=5u\n";
    deck += "c" + i + " " + out + " 0 2f\n";
  }
  return deck + kModels + ".op\n.end\n";
}

// An odd ring of identical inverters has one operating point, every stage at
// the switching voltage. With 11 stages and the default options plain Newton
// iteration used to stop at a point where 16 uA (4.6 % of the drain
// currents) flowed into one node with nowhere to go: the check against the
// equations let it pass, since it compared that node's current sum with
// every term of its row ten times over.
TEST(OpEquations, OddLevel1RingsSitAtTheSwitchingVoltage) {
  const double vm = switchingVoltage();
  ASSERT_NEAR(nmosCurrent(vm), pmosCurrent(vm), 1e-15);
  for (const int stages : {5, 11, 13, 21}) {
    SCOPED_TRACE(stages);
    Deck d(ring(stages));
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("OP");
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < stages; ++k) EXPECT_NEAR(Deck::real(p, "n" + std::to_string(k)), vm, 1e-5) << "n" << k;
  }
}

// Operating points that plain Newton iteration reaches in a few steps, with
// no stepping method: the logarithm of a node that starts at 0 (its first
// iterate is -infinity, which is no error; the second is finite), a linear
// gain taking 100 kV to -2.4e8 V, and a logarithmic amplifier at -2.3e8 V.
TEST(OpEquations, PlainNewtonReachesLogarithmsAndFarPoints) {
  const struct {
    const char* deck;
    const char* node;
    double expected;
  } kCases[] = {
      {"ln\nv2 2 0 12\nr2 2 0 1\na3 3 0 v = ln(v(2))\nr3 3 0 1\n.op\n.end\n", "3", std::log(12.0)},
      {"gain\nvin in 0 100k\ne1 out 0 in 0 -2400\nrl out 0 1k\n.op\n.end\n", "out", -2.4e8},
      {"log amplifier\nvin in 0 100k\nrin in 0 1meg\na1 out 0 v = 2e7 * ln(v(in)) - 4.6e8\nrl out 0 10k\n.op\n.end\n",
       "out", 2e7 * std::log(1e5) - 4.6e8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.deck);
    Deck d(c.deck);
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("OP");
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(Deck::real(p, c.node), c.expected, 1e-6 * std::fabs(c.expected));
    EXPECT_EQ(d.log.find("stepping"), std::string::npos) << d.log;
    EXPECT_EQ(d.log.find("Newton iteration with"), std::string::npos) << d.log;
    EXPECT_LE(d.circuit->engine_circuit->stats->totalIterations, 6) << d.log;
  }
}

// The 0.18 um-like BSIM3 (level 8) and BSIM4 (level 14) cards of an
// inverter: n and p channel.
const char* const kBsim3Cards = R"(
.model nch nmos level=8 version=3.2.4 tnom=27 tox=4.1e-9 xj=1e-7 nch=2.3e17
+ vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2 w0=2.5e-6 nlx=1.7e-7 dvt0w=0 dvt1w=0 dvt2w=0
+ dvt0=1.5 dvt1=0.45 dvt2=0.03 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 vsat=1e5 a0=1.8 ags=0.4
+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsw=105 prwg=0.5 prwb=-0.2 wr=1 wint=8e-9 lint=1.5e-8
+ dwg=0 dwb=0 voff=-0.09 nfactor=2.2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=3e-3 etab=0
+ dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1 drout=0.8 pscbe1=6e8 pscbe2=3e-5
+ pvag=0.5 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12
+ cj=9.6e-4 pb=0.8 mj=0.38 cjsw=2.5e-10 pbsw=0.8 mjsw=0.1 cjswg=3.3e-10 pbswg=0.8 mjswg=0.1
+ js=1e-6 jsw=0 cf=0 rsh=6.8
.model pch pmos level=8 version=3.2.4 tnom=27 tox=4.1e-9 xj=1e-7 nch=4.1e17
+ vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5 w0=1e-6 nlx=1.2e-7 dvt0w=0 dvt1w=0 dvt2w=0
+ dvt0=0.6 dvt1=0.25 dvt2=0.1 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 vsat=1.2e5 a0=1.6 ags=0.35
+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsw=300 prwg=0.3 prwb=0 wr=1 wint=7e-9 lint=2e-8
+ dwg=0 dwb=0 voff=-0.1 nfactor=2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=0.2 etab=-0.07
+ dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3 drout=0.1 pscbe1=5e9 pscbe2=5e-10
+ pvag=8 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12
+ cj=1.15e-3 pb=0.85 mj=0.41 cjsw=2.3e-10 pbsw=0.85 mjsw=0.33 cjswg=4.2e-10 pbswg=0.85 mjswg=0.33
+ js=1e-6 jsw=0 cf=0 rsh=7.5
)";
const char* const kBsim4Cards = R"(
.model nch nmos level=14 version=4.2.1 tnom=27 toxe=4.1e-9 toxp=3.4e-9 toxm=4.1e-9
+ epsrox=3.9 xj=1e-7 ndep=2.3e17 ngate=2e20 nsd=1e20 vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2
+ w0=2.5e-6 lpe0=1.7e-7 lpeb=0 dvt0w=0 dvt1w=0 dvt2w=0 dvt0=1.5 dvt1=0.45 dvt2=0.03
+ dvtp0=0 dvtp1=0 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 eu=1.67 vsat=1e5 a0=1.8 ags=0.4
+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsmod=0 rdsw=105 rdswmin=0 prwg=0.5 prwb=-0.2 wr=1
+ wint=8e-9 lint=1.5e-8 dwg=0 dwb=0 voff=-0.09 voffl=0 minv=0 nfactor=2.2 cit=0 cdsc=2.4e-4
+ cdscd=0 cdscb=0 eta0=3e-3 etab=0 dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1
+ drout=0.8 pscbe1=6e8 pscbe2=3e-5 pvag=0.5 delta=0.01 fprout=0 pdits=0 pditsl=0 pditsd=0
+ mobmod=0 capmod=2 xpart=0.5 igcmod=0 igbmod=0 rgatemod=0 rbodymod=0 trnqsmod=0 acnqsmod=0
+ geomod=0 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12 cf=0 cjs=9.6e-4 cjd=9.6e-4 pbs=0.8 pbd=0.8
+ mjs=0.38 mjd=0.38 cjsws=2.5e-10 cjswd=2.5e-10 pbsws=0.8 pbswd=0.8 mjsws=0.1 mjswd=0.1
+ cjswgs=3.3e-10 cjswgd=3.3e-10 pbswgs=0.8 pbswgd=0.8 mjswgs=0.1 mjswgd=0.1 jss=1e-6 jsd=1e-6
+ rsh=6.8
.model pch pmos level=14 version=4.2.1 tnom=27 toxe=4.1e-9 toxp=3.4e-9 toxm=4.1e-9
+ epsrox=3.9 xj=1e-7 ndep=4.1e17 ngate=2e20 nsd=1e20 vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5
+ w0=1e-6 lpe0=1.2e-7 lpeb=0 dvt0w=0 dvt1w=0 dvt2w=0 dvt0=0.6 dvt1=0.25 dvt2=0.1
+ dvtp0=0 dvtp1=0 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 eu=1 vsat=1.2e5 a0=1.6 ags=0.35
+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsmod=0 rdsw=300 rdswmin=0 prwg=0.3 prwb=0 wr=1
+ wint=7e-9 lint=2e-8 dwg=0 dwb=0 voff=-0.1 voffl=0 minv=0 nfactor=2 cit=0 cdsc=2.4e-4
+ cdscd=0 cdscb=0 eta0=0.2 etab=-0.07 dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3
+ drout=0.1 pscbe1=5e9 pscbe2=5e-10 pvag=8 delta=0.01 fprout=0 pdits=0 pditsl=0 pditsd=0
+ mobmod=0 capmod=2 xpart=0.5 igcmod=0 igbmod=0 rgatemod=0 rbodymod=0 trnqsmod=0 acnqsmod=0
+ geomod=0 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12 cf=0 cjs=1.15e-3 cjd=1.15e-3 pbs=0.85 pbd=0.85
+ mjs=0.41 mjd=0.41 cjsws=2.3e-10 cjswd=2.3e-10 pbsws=0.85 pbswd=0.85 mjsws=0.33 mjswd=0.33
+ cjswgs=4.2e-10 cjswgd=4.2e-10 pbswgs=0.85 pbswgd=0.85 mjswgs=0.33 mjswgd=0.33 jss=1e-6 jsd=1e-6
+ rsh=7.5
)";

std::string bsimInverter(const std::string& name, const std::string& in, const std::string& out) {
  return "mn" + name + " " + out + " " + in + " 0 0 nch w=1u l=0.18u ad=0.48p as=0.48p pd=2.96u ps=2.96u\n" +
         "mp" + name + " " + out + " " + in + " vdd vdd pch w=2u l=0.18u ad=0.96p as=0.96p pd=4.96u ps=4.96u\n";
}

// An odd ring of 31 BSIM inverters has one operating point: every stage at
// the voltage where one inverter's output equals its input, which the same
// inverter with its output tied to its input gives by plain Newton
// iteration. The usual pivot order solves the ring's linearisation at its
// starting junction voltages with errors of the order of the solution
// itself; gmin stepping with a strict pivot order then finds the point in
// a few hundred iterations, where with the usual order every gmin and
// source step failed at its iteration limit (thousands in all).
TEST(OpEquations, BsimRingsSteppedWithAStrictPivotOrder) {
  for (const char* cards : {kBsim3Cards, kBsim4Cards}) {
    SCOPED_TRACE(cards == kBsim3Cards ? "BSIM3" : "BSIM4");
    Deck single(std::string("inverter\nvdd vdd 0 1.8\n") + bsimInverter("1", "a", "a") + cards + ".op\n.end\n");
    ASSERT_EQ(single.run(), 0) << single.log;
    const double vm = Deck::real(single.plot("OP"), "a");
    ASSERT_GT(vm, 0.3);
    ASSERT_LT(vm, 1.5);

    constexpr int kStages = 31;
    std::string deck = "ring\nvdd vdd 0 1.8\n";
    for (int k = 1; k <= kStages; ++k)
      deck += bsimInverter(std::to_string(k), std::to_string(k), std::to_string(k % kStages + 1));
    Deck ring(deck + cards + ".op\n.end\n");
    ASSERT_EQ(ring.run(), 0) << ring.log;
    EXPECT_NE(ring.log.find("pivot order unstable"), std::string::npos) << ring.log;
    EXPECT_NE(ring.log.find("Gmin stepping done"), std::string::npos) << ring.log;
    EXPECT_EQ(ring.log.find("does not satisfy"), std::string::npos) << ring.log;
    EXPECT_LT(ring.circuit->engine_circuit->stats->totalIterations, 1000) << ring.log;
    const DataPlot* p = ring.plot("OP");
    ASSERT_NE(p, nullptr);
    for (int k = 1; k <= kStages; ++k) EXPECT_NEAR(Deck::real(p, std::to_string(k)), vm, 1e-5) << k;
  }
}

}  // namespace
