// Operating points of BSIM3 inverter rings: every stage at the inverter's
// switching point, also where plain Newton, gmin and source stepping give up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/devices/mos/bsim_ring_test.h"

namespace {

TEST(Bsim3Ring, ThirtyOneStagesSitAtTheSwitchingPoint) { ring_test::expectRingAtSwitchingPoint(8, 31, 1e-3); }
TEST(Bsim3Ring, HundredAndOneStagesSitAtTheSwitchingPoint) { ring_test::expectLongRingAtSwitchingPoint(8); }

// An 11-stage ring whose first stage is a NAND held off by its enable
// input (low at time 0): an ordinary operating point, which plain Newton and
// gmin stepping miss and source stepping finds when the supply is ramped.
std::string nandRing(const std::string& analysis) {
  std::string deck =
      "nand ring\nvdd vdd 0 1.8\nven en 0 pulse(0 1.8 0.5n 20p 20p 1 2)\n"
      "mna1 n2 n1 x1 0 nch w=1u l=0.18u ad=0.48p as=0.48p pd=2.96u ps=2.96u\n"
      "mnb1 x1 en 0 0 nch w=1u l=0.18u ad=0.48p as=0.48p pd=2.96u ps=2.96u\n"
      "mpa1 n2 n1 vdd vdd pch w=2u l=0.18u ad=0.96p as=0.96p pd=4.96u ps=4.96u\n"
      "mpb1 n2 en vdd vdd pch w=2u l=0.18u ad=0.96p as=0.96p pd=4.96u ps=4.96u\nc1 n2 0 2f\n";
  for (int k = 2; k <= 11; ++k) {
    deck += ring_test::stage(std::to_string(k), "n" + std::to_string(k), "n" + std::to_string(k % 11 + 1));
  }
  return deck + ring_test::models(8) + analysis + "\n.end\n";
}

// The first point of the first plot that has node n1, by column name.
std::vector<std::pair<std::string, double>> firstPoint(const std::string& analysis) {
  mos_test::Deck deck(nandRing(analysis));
  std::vector<std::pair<std::string, double>> out;
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return out;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "n1");
  if (p == nullptr || p->real.empty()) return out;
  for (std::size_t i = 0; i < p->names.size(); ++i) out.emplace_back(p->names[i], p->real[0][i]);
  return out;
}

TEST(Bsim3Ring, TransientStartsFromTheOperatingPoint) {
  const auto op = firstPoint(".op");
  const auto tran = firstPoint(".tran 5p 10p");
  ASSERT_FALSE(op.empty());
  ASSERT_EQ(op.size(), tran.size());
  for (std::size_t i = 0; i < op.size(); ++i) {
    ASSERT_EQ(op[i].first, tran[i].first);
    if (op[i].first.find('#') != std::string::npos) continue;  // branch currents
    EXPECT_NEAR(tran[i].second, op[i].second, 1e-3 * std::fabs(op[i].second) + 1e-4) << op[i].first;
  }
  // Held off, the NAND drives its output high: the chain alternates from there.
  for (int k = 2; k <= 11; ++k) {
    const double expected = k % 2 == 0 ? 1.8 : 0.0;
    for (const auto& [name, value] : op) {
      if (name == "n" + std::to_string(k)) {
        EXPECT_NEAR(value, expected, 1e-3) << name;
      }
    }
  }
}

}  // namespace
