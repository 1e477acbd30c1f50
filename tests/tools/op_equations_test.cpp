// Operating points decided by the circuit's equations: an odd ring of
// level-1 inverters at the one point where each stage's currents balance,
// the logarithm of a node that starts at 0, and points hundreds of megavolts
// from the start, which plain Newton iteration reaches in a few steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/circuit.h"
#include "tests/tools/bsim_ring_cards.h"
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

// An odd ring of 31 BSIM inverters has one operating point: every stage at
// the voltage where one inverter's output equals its input, which the same
// inverter with its output tied to its input gives by plain Newton
// iteration. The usual pivot order solves the ring's linearisation at its
// starting junction voltages with errors of the order of the solution
// itself; gmin stepping with a strict pivot order then finds the point in
// a few hundred iterations, where with the usual order every gmin and
// source step failed at its iteration limit (thousands in all).
TEST(OpEquations, BsimRingsSteppedWithAStrictPivotOrder) {
  for (const char* cards : {bsim_ring::kBsim3Models, bsim_ring::kBsim4Models}) {
    SCOPED_TRACE(cards == bsim_ring::kBsim3Models ? "BSIM3" : "BSIM4");
    Deck single(std::string("inverter\nvdd vdd 0 1.8\n") + bsim_ring::inverter("1", "a", "a") + cards + ".op\n.end\n");
    ASSERT_EQ(single.run(), 0) << single.log;
    const double vm = Deck::real(single.plot("OP"), "a");
    ASSERT_GT(vm, 0.3);
    ASSERT_LT(vm, 1.5);

    constexpr int kStages = 31;
    std::string deck = "ring\nvdd vdd 0 1.8\n";
    for (int k = 1; k <= kStages; ++k)
      deck += bsim_ring::inverter(std::to_string(k), std::to_string(k), std::to_string(k % kStages + 1));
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
