// Operating points of junctions at the default tolerances against their own
// equations solved here by bisection: a diode from a source through a
// resistor, forward and reverse, and an emitter follower on and off, through
// resistors from 1 ohm to 1 Gohm. An iterate whose node voltages have
// settled but whose junction currents still move by more than the
// tolerances is not a solution: the operating point, a DC sweep and a
// transient's first point all go on to the point the junction's equation
// gives, and no "convTest" line is printed on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// kT/q at the default circuit temperature (27 C).
constexpr double kVt = 8.617086918058125e-05 * 300.15;
// The conductance every junction has in parallel (the default gmin).
constexpr double kGmin = 1e-12;

// Root of a function that changes sign once on [lo, hi].
double bisect(const std::function<double(double)>& f, double lo, double hi) {
  double flo = f(lo);
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    const double fm = f(mid);
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

std::string number(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// v(b) of a source of `volts` at a, a diode (is 1e-14) from a to b, and
// `ohms` from b to ground.
double diodeNode(double volts, double ohms) {
  const double is = 1e-14;
  const auto kcl = [&](double vb) {
    const double vd = volts - vb;
    return is * std::expm1(vd / kVt) + kGmin * vd - vb / ohms;
  };
  return bisect(kcl, std::min(volts, 0.0) - 1.0, std::max(volts, 0.0) + 1.0);
}

// v(e) of an NPN follower (is 1e-16, bf 250, br 1, Ebers-Moll without
// high-level or Early effects): collector at 10 V, base fed from `vb` through
// `rb`, emitter to ground through `re`; gmin across each junction.
double followerEmitter(double vb, double rb, double re) {
  const double is = 1e-16, bf = 250.0, br = 1.0, vcc = 10.0;
  struct Currents {
    double ib, ie;
  };
  const auto currents = [&](double vbe, double vbc) {
    const double cbe = is * std::expm1(vbe / kVt) + kGmin * vbe;
    const double cbc = is * std::expm1(vbc / kVt) + kGmin * vbc;
    const double ic = cbe - cbc - cbc / br;
    const double ib = cbe / bf + cbc / br;
    return Currents{ib, ic + ib};
  };
  // Given the emitter voltage, the base loop fixes v(base); the emitter's
  // KCL then decides.
  const auto baseAt = [&](double ve) {
    return bisect(
        [&](double vbase) { return (vb - vbase) / rb - currents(vbase - ve, vbase - vcc).ib; }, -20.0, 20.0);
  };
  const auto kcl = [&](double ve) {
    const double vbase = baseAt(ve);
    return currents(vbase - ve, vbase - vcc).ie - ve / re;
  };
  return bisect(kcl, -1.0, 10.0);
}

constexpr double kOhms[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Within 0.1 mV of the equations, with no report of a failed device test.
void expectNode(const std::string& deck, const char* analysis, const char* node, double want) {
  SCOPED_TRACE(deck);
  Deck d(deck);
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_EQ(d.log.find("convTest"), std::string::npos) << d.log;
  const DataPlot* p = d.plot(analysis);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(Deck::real(p, node, 0), want, 1e-4);
}

TEST(JunctionOperatingPoint, DiodeForwardAndReverseThroughOneOhmToOneGigaohm) {
  for (const double volts : {30.0, -30.0, 1.0, -1.0}) {
    for (const double ohms : kOhms) {
      const double want = diodeNode(volts, ohms);
      const std::string circuit = "diode\nv1 a 0 dc " + number(volts) + "\nd1 a b dm\nr1 b 0 " + number(ohms) +
                                  "\n.model dm d (is=1e-14)\n";
      expectNode(circuit + ".op\n.end\n", "OP", "b", want);
    }
  }
  // The two cases the equations place far from where a node test alone
  // stops: -30.01 uV reverse through 1 Mohm, 29.43609 V forward.
  EXPECT_NEAR(diodeNode(-30.0, 1e6), -30.01e-6, 1e-9);
  EXPECT_NEAR(diodeNode(30.0, 1e6), 29.43609, 1e-5);
}

TEST(JunctionOperatingPoint, DiodeSweepAndFirstTimePointFollowTheSameEquation) {
  for (const double ohms : {1.0, 1e3, 1e6, 1e9}) {
    const std::string circuit =
        "diode\nv1 a 0 dc 30\nd1 a b dm\nr1 b 0 " + number(ohms) + "\n.model dm d (is=1e-14)\n";
    {
      SCOPED_TRACE(ohms);
      Deck d(circuit + ".dc v1 -30 30 20\n.end\n");
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("convTest"), std::string::npos) << d.log;
      const DataPlot* p = d.plot("DC");
      ASSERT_NE(p, nullptr);
      const DataVector* b = Deck::vector(p, "b");
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(b->sample_count, 4);
      for (int i = 0; i < b->sample_count; ++i) {
        const double volts = vec_real(p->plot_scale, i);
        EXPECT_NEAR(vec_real(b, i), diodeNode(volts, ohms), 1e-4) << volts << " V";
      }
    }
    expectNode(circuit + ".tran 1m 10m\n.end\n", "TRAN", "b", diodeNode(30.0, ohms));
  }
}

TEST(JunctionOperatingPoint, EmitterFollowerOnAndOffThroughOneOhmToOneGigaohm) {
  // The deck as a user writes it: 8.493768 V.
  EXPECT_NEAR(followerEmitter(10.0, 20e3, 1e3), 8.493768, 1e-6);
  for (const double vb : {10.0, -10.0}) {
    for (const double re : kOhms) {
      const std::string deck = "follower\nvcc c 0 dc 10\nvb in 0 dc " + number(vb) +
                               "\nrb in b 20000\nq1 c b e qn\nre e 0 " + number(re) +
                               "\n.model qn npn(is=1e-16 bf=250)\n.op\n.end\n";
      expectNode(deck, "OP", "e", followerEmitter(vb, 20e3, re));
    }
  }
}

}  // namespace
