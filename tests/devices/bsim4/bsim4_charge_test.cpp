// BSIM4 charges in use: transients of an inverter and a ring oscillator in
// each charge model and network mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/errors.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

const std::string kModels =
    ".model nch nmos level=54 vth0=0.4 u0=0.03 ua=1e-9 uc=-0.04\n"
    ".model pch pmos level=54 vth0=-0.4 u0=0.03 ua=1e-9 uc=-0.04\n";

// A five-stage ring of inverters on a 1.2 V supply with these instance
// options and model cards, node n0 kicked to the supply.
std::string ring(const std::string& inst, const std::string& models, const std::string& tran) {
  std::string t = "BSIM4 ring\nvdd vdd 0 1.2\n";
  for (int i = 0; i < 5; ++i) {
    const std::string a = "n" + std::to_string(i), b = "n" + std::to_string((i + 1) % 5);
    t += "mn" + std::to_string(i) + " " + b + " " + a + " 0 0 nch w=1u l=0.1u " + inst + "\n";
    t += "mp" + std::to_string(i) + " " + b + " " + a + " vdd vdd pch w=2u l=0.1u " + inst + "\n";
    t += "c" + std::to_string(i) + " " + b + " 0 2f" + (i == 4 ? " ic=1.2" : "") + "\n";
  }
  return t + models + tran + "\n.end\n";
}

TEST(Bsim4Transient, RingOscillates) {
  BSIMcapture quiet;
  mos_test::Deck deck(ring("", kModels, ".tran 2p 2n uic"));
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "n0");
  ASSERT_NE(p, nullptr);
  const mos_test::RingSwing r = mos_test::ringSwing(*p, p->column("n0"), 0.6);
  EXPECT_GE(r.crossings, 3u);
  EXPECT_LT(r.lo, 0.1);
  EXPECT_GT(r.hi, 1.1);
}

}  // namespace
