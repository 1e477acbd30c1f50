// Rectifiers at the default settings, at print steps from a ten-thousandth
// of the run to the whole run: each runs to its stop time, and no point
// stands where a junction's equation cannot put it. A time point whose node
// voltages had settled while a diode's current still moved by far more than
// the tolerances used to be accepted: a blocking diode carried half an ampere
// backwards and the load followed the source to -1000 V, or the run ended
// "Timestep too small" at a time that depended on the print step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

struct Rectifier {
  const char* name;
  const char* circuit;  // without its .tran card
  double stop;          // seconds
  const char* plus;     // the output, v(plus) - v(minus)
  const char* minus;    // "" for ground
  double peak;          // the source's amplitude
};

const Rectifier kRectifiers[] = {
    {"half-wave 10 V",
     "half-wave\nv1 a 0 sin(0 10 50)\nd1 a p dm\nrl p 0 10k\ncl p 0 1u\n.model dm d is=1e-14 rs=1\n", 0.2, "p", "",
     10.0},
    {"half-wave 1 kV",
     "half-wave\nv1 a 0 sin(0 1000 50)\nd1 a p dm\nrl p 0 10k\ncl p 0 1u\n.model dm d is=1e-14 rs=1\n", 0.2, "p",
     "", 1000.0},
    {"bridge 325 V",
     "bridge\nv1 a b sin(0 325 50)\nrgnd b 0 1meg\nd1 a p d4007\nd2 b p d4007\nd3 n a d4007\nd4 n b d4007\n"
     "cl p n 100u\nrl p n 2.2k\nrref n 0 1meg\n"
     ".model d4007 d is=7.02767e-09 rs=0.0341512 n=1.80803 tt=4.32e-06 cjo=1.86e-11 vj=0.865 m=0.386 bv=1000 "
     "ibv=1e-5\n",
     1.0, "p", "n", 325.0},
    {"bridge 1 kV",
     "bridge\nv1 a b sin(0 1000 50)\nrgnd b 0 1meg\nd1 a p dm\nd2 b p dm\nd3 n a dm\nd4 n b dm\nrl p n 10k\n"
     "cl p n 1u\nrref n 0 1meg\n.model dm d is=1e-14 rs=0.01\n",
     2.0, "p", "n", 1000.0},
    {"doubler 10 V",
     "doubler\nv1 a 0 sin(0 10 50)\nc1 a m 10u\nd1 0 m dm\nd2 m p dm\nc2 p 0 10u\nrl p 0 10k\n"
     ".model dm d is=1e-14 rs=1\n",
     0.2, "p", "", 20.0},
};

TEST(Rectifiers, RunToTheirStopTimeWithTheOutputOfItsOwnSignAtEveryPrintStep) {
#ifdef NDEBUG
  const std::vector<double> shares = {1e-4, 1e-3, 5e-3, 0.1, 1.0};
#else
  const std::vector<double> shares = {1e-4, 1.0};
#endif
  for (const Rectifier& r : kRectifiers) {
    for (const double share : shares) {
      char card[96];
      std::snprintf(card, sizeof card, ".tran %.17g %.17g\n.end\n", share * r.stop, r.stop);
      SCOPED_TRACE(std::string(r.name) + ": " + card);
      Deck d(std::string(r.circuit) + card);
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("Timestep too small"), std::string::npos) << d.log;
      EXPECT_EQ(d.log.find("convTest"), std::string::npos);
      const DataPlot* p = d.plot("TRAN");
      ASSERT_NE(p, nullptr);
      const DataVector* plus = Deck::vector(p, r.plus);
      ASSERT_NE(plus, nullptr);
      const int n = plus->sample_count;
      ASSERT_GT(n, 10);
      EXPECT_NEAR(vec_real(p->plot_scale, n - 1), r.stop, 1e-9 * r.stop);
      // The diodes block every current that would charge the load the other
      // way: the output never goes below zero by more than the rounding.
      double lowest = 0.0;
      for (int i = 0; i < n; ++i) {
        const double minus = *r.minus ? Deck::real(p, r.minus, i) : 0.0;
        lowest = std::min(lowest, vec_real(plus, i) - minus);
      }
      EXPECT_GT(lowest, -1e-6 * r.peak);
    }
  }
}

}  // namespace
