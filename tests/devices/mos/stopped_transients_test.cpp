// Transients of public benchmark circuits that used to stop with "Timestep
// too small": a p-channel level 2 device over a stack of seven n-channel
// ones (stopped at 50.26 ns, as the input began its second rise), a 15-input
// level 2 NAND of the same models (stopped at 50.2 ns), and 106 level 3
// transistors powering up at 125 C (stopped at 1.3 ns). Each ran into a
// Newton iteration with no fixed point: the Meyer channel capacitance
// jumping between source and drain of a device whose vds changed sign, and
// at 125 C a junction charge that jumped at fc pb(T). They run to their
// end, and a gate's output settles at the rail its inputs select.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/circuit.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

std::string readNetlist(const std::string& name) {
  std::ifstream in(std::string(OHMRIX_TEST_DATA) + "/netlists/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The run of a deck: its code and a copy of the plot holding the column.
struct DeckRun {
  int rc = -1;
  lin::Plot plot;
};

DeckRun runDeck(const std::string& text, const std::string& column) {
  mos_test::Deck deck(text);
  DeckRun r;
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return r;
  r.rc = deck.run();
  if (const lin::Plot* p = mos_test::plotWith(deck.b, column)) r.plot = *p;
  return r;
}

// The extreme values of a column over [from, to].
struct Span {
  double lo = 1e300, hi = -1e300;
};
Span spanOf(const lin::Plot& p, const std::string& column, double from, double to) {
  Span s;
  const int c = p.column(column);
  for (std::size_t i = 0; i < p.scale.size(); ++i) {
    if (p.scale[i] < from || p.scale[i] > to) continue;
    s.lo = std::min(s.lo, p.real[i][c]);
    s.hi = std::max(s.hi, p.real[i][c]);
  }
  return s;
}

// A CMOS gate without static load, its inputs switching between 0 and vdd =
// 3 V every 25 ns: with the input low the p-channel side holds the output
// at vdd, with it high the n-channel side pulls it to ground (both within
// the off devices' leakage), once the edges have settled: the long stack
// takes most of the high half-period.
void expectGateOutput(const lin::Plot& p) {
  ASSERT_GE(p.column("2"), 0);
  ASSERT_FALSE(p.scale.empty());
  EXPECT_NEAR(p.scale.back(), 100e-9, 1e-15);
  const Span high = spanOf(p, "2", 40e-9, 50e-9);
  EXPECT_GT(high.lo, 2.95);
  EXPECT_LT(high.hi, 3.05);
  const Span low = spanOf(p, "2", 73e-9, 76e-9);
  EXPECT_GT(low.lo, -0.1);
  EXPECT_LT(low.hi, 0.1);
}

TEST(MosStoppedTransients, Level2StackOfSevenRunsToItsEnd) {
  const DeckRun r = runDeck(readNetlist("mos2_stack7.cir"), "2");
  ASSERT_EQ(r.rc, OK);
  expectGateOutput(r.plot);
}

TEST(MosStoppedTransients, Level2NandOfFifteenRunsToItsEnd) {
  // The stack's models, 15 p-channel devices in parallel from vdd to the
  // output and 15 n-channel ones in series from it to ground, every gate on
  // the one input.
  const std::string stack = readNetlist("mos2_stack7.cir");
  std::istringstream lines(stack);
  std::string deck = "level 2 NAND of 15 inputs\n", line;
  while (std::getline(lines, line)) {
    if (line.rfind(".model", 0) == 0 || line.rfind("+", 0) == 0) deck += line + "\n";
  }
  deck += "vdd 1 0 3.0\nvap 20 0 pulse(0 3 0 1n 1n 25n 50n)\n";
  const std::string geometry = " l=1.25u w=5u ad=5p pd=6u as=5p ps=6u\n";
  for (int i = 1; i <= 15; ++i) deck += "mp" + std::to_string(i) + " 2 20 1 1 penh" + geometry;
  for (int i = 1; i <= 15; ++i) {
    const std::string drain = i == 1 ? "2" : "s" + std::to_string(i - 1);
    const std::string source = i == 15 ? "0" : "s" + std::to_string(i);
    deck += "mn" + std::to_string(i) + " " + drain + " 20 " + source + " 0 nenh" + geometry;
  }
  deck += ".tran .1n 100n\n.end\n";
  const DeckRun r = runDeck(deck, "2");
  ASSERT_EQ(r.rc, OK);
  expectGateOutput(r.plot);
}

TEST(MosStoppedTransients, Level3PowerUpAt125CRunsToItsEnd) {
  const DeckRun r = runDeck(readNetlist("mos3_600_125c.cir"), "51");
  ASSERT_EQ(r.rc, OK);
  const lin::Plot& p = r.plot;
  ASSERT_FALSE(p.scale.empty());
  EXPECT_NEAR(p.scale.back(), 530e-9, 1e-15);
  // The supply: 4.5 V (1 - exp(-t / 1 ns)).
  for (std::size_t i = 0; i < p.scale.size(); i += 7) {
    EXPECT_NEAR(p.real[i][p.column("51")], 4.5 * (1 - std::exp(-p.scale[i] / 1e-9)), 1e-6) << p.scale[i];
  }
  // Every node stays within the rails but for the junction drops the
  // capacitive kicks can push it past them.
  for (const char* node : {"10", "20", "30", "40", "48", "50"}) {
    const Span s = spanOf(p, node, 0, 530e-9);
    EXPECT_GT(s.lo, -1.0) << node;
    EXPECT_LT(s.hi, 5.5) << node;
  }
}

}  // namespace
