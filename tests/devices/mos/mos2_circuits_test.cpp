// Level 2 circuits that depend on the Newton iteration landing where a
// switching node jumps: an inverter without any capacitance on its output,
// whose output is the static solution at each input, and a Schmitt trigger
// swept across its lower threshold, where the low-output solution ends and
// the sweep must find the high one. Both ran to their end before the exact
// slopes went to the Newton matrix alone and stopped afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/devices/mos/mos_bench_test.h"

namespace {

using mos_test::Deck;
using mos_test::plotWith;

const char* const kInverterModels =
    ".model nm nmos level=2 vto=0.8 kp=45u gamma=0.6 phi=0.65 lambda=0.02 tox=40n nsub=1.2e16 uo=550 ucrit=1e5 "
    "uexp=0.15 xj=0.3u ld=0.2u nfs=1e11 delta=1 cj=3e-4 mj=0.5 cjsw=4e-10 mjsw=0.3 pb=0.8 fc=0.5\n"
    ".model pm pmos level=2 vto=-0.9 kp=16u gamma=0.55 phi=0.65 lambda=0.04 tox=40n nsub=1e16 uo=200 ucrit=1e5 "
    "uexp=0.2 xj=0.3u ld=0.2u nfs=1e11 delta=1 cj=4e-4 mj=0.5 cjsw=4e-10 mjsw=0.3 pb=0.8 fc=0.5\n";

// Only the Meyer gate capacitances (no overlap, no junction areas): with
// both devices saturated the output node has no capacitance at all. The
// input falls from 5 V to 0 between 120.5 and 121 ns.
TEST(Mos2Circuits, InverterWithoutCapacitancesFollowsItsInput) {
  Deck deck(std::string("inverter\nvdd vdd 0 5\nvin 1 0 pulse(0 5 20n 0.5n 0.5n 100n 400n)\n"
                        "mn1 2 1 0 0 nm w=10u l=2u\nmp1 2 1 vdd vdd pm w=20u l=2u\n") +
            kInverterModels + ".tran 0.1n 250n 0 0.1n\n.end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "2");
  ASSERT_NE(p, nullptr);
  ASSERT_FALSE(p->scale.empty());
  EXPECT_NEAR(p->scale.back(), 250e-9, 1e-15);
  const int in = p->column("1"), out = p->column("2");
  // With the input at a rail one device is off, and the other holds the
  // output at the other rail (the off device's weak-inversion current
  // through the on device's channel moves it by microvolts).
  for (std::size_t k = 0; k < p->scale.size(); ++k) {
    const double t = p->scale[k], vin = p->real[k][in], vout = p->real[k][out];
    if (t > 5e-9 && t < 19e-9) {
      EXPECT_NEAR(vout, 5.0, 1e-3) << t;
    }
    if (t > 22e-9 && t < 120e-9) {
      EXPECT_NEAR(vout, 0.0, 1e-3) << t;
    }
    if (t > 123e-9) {
      EXPECT_NEAR(vout, 5.0, 1e-3) << t;
    }
    // Inverting everywhere: an input above the middle never leaves the
    // output above it by much, nor one below it below.
    if (vin > 3.0) {
      EXPECT_LT(vout, 2.5) << t;
    }
    if (vin < 2.0) {
      EXPECT_GT(vout, 2.5) << t;
    }
  }
}

const char* const kSchmitt =
    "schmitt\n"
    ".model nenh nmos level=2 ld=-0.168u tox=241e-10 nsub=1.066e16 vto=0.761 kp=3.843e-5 gamma=0.639243 phi=0.31 "
    "uo=790 uexp=4.612355e-2 ucrit=174667 delta=0 vmax=177269 xj=0.9u lambda=0 nfs=4.55168e12 neff=4.6883 "
    "nss=3e10 tpg=1 rsh=66 cgso=3.54e-10 cgdo=3.54e-10 cj=3.43e-4 mj=1.067 cjsw=1.83e-10 mjsw=0.195 rd=50 rs=100\n"
    ".model penh pmos level=2 ld=-0.138u tox=241e-10 nsub=6.575441e16 vto=-0.79 kp=1.601e-5 gamma=0.618101 "
    "phi=0.541111 uo=235 uexp=8.886957e-2 ucrit=637449 delta=0 vmax=637449 xj=0.112799u lambda=0 nfs=1.668437e11 "
    "neff=0.64354 nss=3e10 cjsw=2.34e-10 mjsw=0.307 rd=50 rs=100 tpg=-1 rsh=165 cgso=4.01e-10 cgdo=4.01e-10 "
    "cj=4.99e-4 mj=0.341\n"
    "mp1 2 7 1 1 penh l=1u w=10u\nmp2 2 7 6 1 penh l=1u w=10u\nmp3 2 6 3 1 penh l=1u w=2u\n"
    "mp4 3 6 0 1 penh l=1u w=2u\nmn1 6 7 4 0 nenh l=1u w=5u\nmn2 4 7 0 0 nenh l=1u w=5u\n"
    "mn3 4 6 5 0 nenh l=1u w=1u\nmn4 5 6 1 0 nenh l=1u w=1u\nvdd 1 0 5\n";

// The high output at input vin reached from the other side: swept up from
// 1.5 V, where the output is high, the trigger keeps it high past its lower
// threshold.
double highBranchAt(double vin) {
  Deck deck(std::string(kSchmitt) + "vsrc 7 0 0\n.dc vsrc 1.5 " + std::to_string(vin) + " 0.001\n.end\n");
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return NAN;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = plotWith(deck.b, "6");
  EXPECT_NE(p, nullptr);
  if (p == nullptr || p->real.empty()) return NAN;
  EXPECT_NEAR(p->scale.back(), vin, 1e-9);
  return p->real.back()[p->column("6")];
}

// Swept down from 3.5 V the output stays low to 2.356 V and is high from
// 2.355 V on: there the sweep lands on the high solution (4.3824 V) and goes
// on to 1.5 V.
TEST(Mos2Circuits, SchmittTriggerSweptAcrossItsLowerThreshold) {
  std::vector<double> input, output;
  {
    Deck deck(std::string(kSchmitt) + "vsrc 7 0 0\n.dc vsrc 3.5 1.5 -0.001\n.end\n");
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    const lin::Plot* p = plotWith(deck.b, "6");
    ASSERT_NE(p, nullptr);
    input = p->scale;
    for (const std::vector<double>& row : p->real) output.push_back(row[p->column("6")]);
  }
  ASSERT_EQ(output.size(), 2001u);
  EXPECT_NEAR(input.back(), 1.5, 1e-9);
  std::size_t jump = 0;
  for (std::size_t k = 1; k < output.size(); ++k) {
    if (output[k] - output[k - 1] > 1.0) {
      EXPECT_EQ(jump, 0u) << "a second jump at " << input[k];
      jump = k;
    }
  }
  ASSERT_GT(jump, 0u);
  EXPECT_NEAR(input[jump], 2.355, 1e-9);
  EXPECT_LT(output[jump - 1], 2.0);
  EXPECT_NEAR(output[jump], highBranchAt(input[jump]), 5e-3);
  EXPECT_NEAR(output.back(), 5.0, 1e-3);
}

}  // namespace
