// BSIM3 in whole circuits read from netlists: an inverter's transfer curve,
// a current mirror, and bypass on and off giving the same answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim_shared/messages.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

// Model cards of an n- and a p-channel device that are mirror images of each
// other (the type-dependent defaults given, the narrow-width term off).
const std::string kModels =
    ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0\n"
    ".model pch pmos level=49 vth0=-0.6 u0=0.04 k3=0\n";

std::string inverter(const std::string& options) {
  return "BSIM3 inverter\nvdd vdd 0 3.3\nvin in 0 0\n"
         "mn out in 0 0 nch w=4u l=0.5u\nmp out in vdd vdd pch w=4u l=0.5u\n" +
         kModels + options + ".dc vin 0 3.3 0.01\n.end\n";
}

TEST(Bsim3Circuit, MirroredInverterSwitchesAtHalfTheSupply) {
  mos_test::Deck deck(inverter(".options reltol=1e-8 vntol=1e-10 abstol=1e-16\n"));
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "out");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->real.size(), 331u);
  // Mirror images: out(vin) = 3.3 - out(3.3 - vin), so the curve crosses
  // the half supply at the half supply.
  const int col = p->column("out");
  for (std::size_t i = 0; i < p->real.size(); ++i) {
    EXPECT_NEAR(p->real[i][col], 3.3 - p->real[p->real.size() - 1 - i][col], 1e-4) << i;
  }
  const double crossing = mos_test::switchingPoint(*p, col, 3.3, 1e-3, 1e-6);
  EXPECT_NEAR(crossing, 1.65, 1e-3);
}

// The output column of the inverter's sweep with these options.
std::vector<double> sweep(const std::string& options) { return mos_test::runColumn(inverter(options), "out"); }

TEST(Bsim3Circuit, BypassOnAndOffGiveTheSameCurve) {
  const std::vector<double> on = sweep(".options bypass=1 reltol=1e-6\n");
  const std::vector<double> off = sweep(".options bypass=0 reltol=1e-6\n");
  ASSERT_EQ(on.size(), 331u);
  ASSERT_EQ(on.size(), off.size());
  for (std::size_t i = 0; i < on.size(); ++i) EXPECT_NEAR(on[i], off[i], 1e-5) << i;
}

TEST(Bsim3Circuit, CurrentMirrorCopiesItsReferenceByWidth) {
  // m2 (twice as wide) sees the reference's gate and drain voltage, so it
  // carries twice the current exactly; m3 (same width, drain at 3 V) a
  // little more than 20 uA by its output conductance.
  const mos_test::Mirror m = mos_test::runMirror("w=5u l=2u", "w=10u l=2u", 3.0, kModels);
  EXPECT_GT(m.vd1, 0.6);
  EXPECT_LT(m.vd1, 1.5);
  EXPECT_NEAR(m.i2, 2 * 20e-6, 1e-4 * 40e-6);
  EXPECT_GT(m.i3, 20e-6);
  EXPECT_LT(m.i3, 1.2 * 20e-6);
}

}  // namespace

namespace {

// An inverter loaded by 20 fF, driven by a 1 ns pulse, for each charge
// model and partition: its output falls and rises rail to rail, and the
// device charges slow it (a larger device delays its own edge further).
std::string pulsedInverter(int capmod, double xpart, const std::string& extra, const std::string& options = "") {
  const std::string opts = " capmod=" + std::to_string(capmod) + " xpart=" + std::to_string(xpart);
  return "BSIM3 pulsed inverter\nvdd vdd 0 3.3\nvin in 0 pulse(0 3.3 1n 0.2n 0.2n 3n 8n)\n"
         "mn out in 0 0 nch w=4u l=0.5u" + extra + "\nmp out in vdd vdd pch w=8u l=0.5u\ncl out 0 20f\n"
         ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0 cgdo=3e-10 cgso=3e-10 cj=1e-3" + opts + "\n"
         ".model pch pmos level=49 vth0=-0.6 u0=0.02 k3=0 cgdo=3e-10 cgso=3e-10 cj=1e-3" + opts + "\n" +
         options + ".tran 0.05n 8n\n.end\n";
}

// The times the output crosses half the supply falling and then rising.
struct Edges {
  double fall = -1, rise = -1, lo = 1e9, hi = -1e9;
};
Edges edgesOf(const lin::Plot& p) {
  const int col = p.column("out");
  Edges e;
  for (std::size_t i = 1; i < p.real.size(); ++i) {
    const double a = p.real[i - 1][col] - 1.65, b = p.real[i][col] - 1.65;
    const double t = p.scale[i - 1] + (p.scale[i] - p.scale[i - 1]) * -a / (b - a);
    if (a >= 0 && b < 0 && e.fall < 0) e.fall = t;
    if (a < 0 && b >= 0 && e.fall > 0 && e.rise < 0) e.rise = t;
    e.lo = std::min(e.lo, p.real[i][col]);
    e.hi = std::max(e.hi, p.real[i][col]);
  }
  return e;
}

TEST(Bsim3Circuit, PulsedInverterSwitchesForEveryChargeModelAndPartition) {
  for (const int capmod : {0, 1, 2, 3}) {
    for (const double xpart : {1.0, 0.5, 0.0}) {
      SCOPED_TRACE("capmod " + std::to_string(capmod) + " xpart " + std::to_string(xpart));
      mos_test::Deck deck(pulsedInverter(capmod, xpart, ""));
      ASSERT_NE(deck.circuit, nullptr);
      ASSERT_EQ(deck.run(), OK);
      const lin::Plot* p = mos_test::plotWith(deck.b, "out");
      ASSERT_NE(p, nullptr);
      const Edges e = edgesOf(*p);
      // The input crosses half the supply at 1.1 ns going up, 4.3 ns going down.
      EXPECT_GT(e.fall, 1.1e-9);
      EXPECT_LT(e.fall, 2.0e-9);
      EXPECT_GT(e.rise, 4.3e-9);
      EXPECT_LT(e.rise, 5.5e-9);
      EXPECT_LT(e.lo, 0.05);
      EXPECT_GT(e.hi, 3.25);
    }
  }
}

// The output edges of the pulsed inverter with these options.
Edges pulsedEdges(int capmod, double xpart, const std::string& options) {
  mos_test::Deck deck(pulsedInverter(capmod, xpart, "", options));
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "out");
  return p != nullptr ? edgesOf(*p) : Edges{};
}

// A bypassed device restamps its stored charges with the present
// coefficients: the transient with bypass switches as the one without (the
// time points differ, the edges by far less than a step).
TEST(Bsim3Circuit, BypassOnAndOffGiveTheSameTransient) {
  const Edges on = pulsedEdges(3, 0.0, ".options bypass=1 reltol=1e-5\n");
  const Edges off = pulsedEdges(3, 0.0, ".options bypass=0 reltol=1e-5\n");
  EXPECT_GT(on.fall, 1.1e-9);
  EXPECT_NEAR(on.fall, off.fall, 2e-12);
  EXPECT_NEAR(on.rise, off.rise, 2e-12);
  EXPECT_NEAR(on.lo, off.lo, 1e-3);
  EXPECT_NEAR(on.hi, off.hi, 1e-3);
}

// A negative xpart drops the intrinsic charges and a charge model number
// outside 0 to 3 has none: the junction and overlap charges still load the
// output (with less charge to move it switches sooner than with capmod 3).
TEST(Bsim3Circuit, WithoutIntrinsicChargesTheOverlapsAndJunctionsRemain) {
  Edges full;
  {
    mos_test::Deck deck(pulsedInverter(3, 0.0, ""));
    ASSERT_EQ(deck.run(), OK);
    full = edgesOf(*mos_test::plotWith(deck.b, "out"));
  }
  for (const auto& [capmod, xpart] : {std::pair{3, -1.0}, std::pair{5, 0.0}}) {
    SCOPED_TRACE("capmod " + std::to_string(capmod) + " xpart " + std::to_string(xpart));
    mos_test::Deck deck(pulsedInverter(capmod, xpart, ""));
    ASSERT_EQ(deck.run(), OK);
    const Edges e = edgesOf(*mos_test::plotWith(deck.b, "out"));
    EXPECT_GT(e.fall, 1.1e-9);
    EXPECT_LT(e.fall, full.fall);
    EXPECT_LT(e.rise, full.rise);
    EXPECT_GT(e.hi, 3.25);
    EXPECT_LT(e.lo, 0.05);
  }
}

// The non-quasi-static n-channel device switches the inverter as the
// quasi-static one does, a little later (its channel charge lags).
TEST(Bsim3Circuit, NonQuasiStaticDeviceSwitchesTheInverter) {
  Edges qs, nqs;
  {
    mos_test::Deck deck(pulsedInverter(2, 0.0, ""));
    ASSERT_EQ(deck.run(), OK);
    qs = edgesOf(*mos_test::plotWith(deck.b, "out"));
  }
  {
    mos_test::Deck deck(pulsedInverter(2, 0.0, " nqsmod=1"));
    ASSERT_EQ(deck.run(), OK);
    nqs = edgesOf(*mos_test::plotWith(deck.b, "out"));
  }
  EXPECT_NEAR(nqs.fall, qs.fall, 0.2e-9);
  EXPECT_NEAR(nqs.rise, qs.rise, 0.2e-9);
  EXPECT_LT(nqs.lo, 0.05);
  EXPECT_GT(nqs.hi, 3.25);
}

// A transient from initial conditions (uic): the load capacitor starts at
// its ic and the devices from their own ic values; the output of the
// inverter, its input at 3.3 V, starts at 3.3 V and discharges.
TEST(Bsim3Circuit, TransientFromInitialConditions) {
  mos_test::Deck deck("BSIM3 uic\nvdd vdd 0 3.3\nvin in 0 3.3\n"
                      "mn out in 0 0 nch w=4u l=0.5u ic=3.3,3.3,0\nmp out in vdd vdd pch w=8u l=0.5u ic=0,0,0\n"
                      "cl out 0 20f ic=3.3\n" + kModels + ".tran 0.05n 3n uic\n.end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "out");
  ASSERT_NE(p, nullptr);
  const int col = p->column("out");
  // The first point after the start holds nearly all of the initial charge.
  ASSERT_GT(p->real.size(), 10u);
  EXPECT_GT(p->real[1][col], 3.2);
  EXPECT_LT(p->real.back()[col], 0.01);
  for (std::size_t i = 2; i < p->real.size(); ++i) EXPECT_LE(p->real[i][col], p->real[i - 1][col] + 1e-6) << i;
}

// Five inverters in a ring, loaded only by each other's device
// capacitances (and 2 fF charged to the supply at the start, which kicks the
// ring out of its balanced point), oscillate for every charge model and
// partition; the period of one of them changes by less than 1 % when the
// time step is quartered.
double ringPeriod(int capmod, double xpart, double step) {
  const std::string opts = " capmod=" + std::to_string(capmod) + " xpart=" + std::to_string(xpart);
  std::string deckText = "BSIM3 ring\nvdd vdd 0 3.3\n";
  for (int i = 0; i < 5; ++i) {
    const std::string in = "n" + std::to_string(i), out = "n" + std::to_string((i + 1) % 5);
    deckText += "mn" + std::to_string(i) + " " + out + " " + in + " 0 0 nch w=2u l=0.5u\n";
    deckText += "mp" + std::to_string(i) + " " + out + " " + in + " vdd vdd pch w=4u l=0.5u\n";
  }
  deckText += ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0 cgdo=3e-10 cgso=3e-10" + opts + "\n"
              ".model pch pmos level=49 vth0=-0.6 u0=0.02 k3=0 cgdo=3e-10 cgso=3e-10" + opts + "\n"
              "ckick n0 0 2f ic=3.3\n"
              ".tran " + std::to_string(step * 1e12) + "p 6n uic\n.end\n";
  mos_test::Deck deck(deckText);
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return 0.0;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "n0");
  if (p == nullptr) return 0.0;
  const mos_test::RingSwing ring = mos_test::ringSwing(*p, p->column("n0"), 1.65);
  EXPECT_GE(ring.crossings, 3u);
  EXPECT_LT(ring.lo, 0.1);
  EXPECT_GT(ring.hi, 3.2);
  return ring.period;
}

// A stage's delay is about the time the saturated current (about 0.4 mA)
// takes to move the next stage's gates (about 10 fF with the overlaps) by
// half the supply, some 40 ps, so the period 10 x that is about 0.4 ns; the
// gates ramp, so it is longer, but well within 0.2 to 3 ns. The charge models
// describe one device, so their periods lie within 25 % of each other.
TEST(Bsim3Circuit, RingOscillatesForEveryChargeModelAndPartition) {
  std::vector<double> periods;
  for (const int capmod : {0, 1, 2, 3}) {
    for (const double xpart : {1.0, 0.5, 0.0}) {
      SCOPED_TRACE("capmod " + std::to_string(capmod) + " xpart " + std::to_string(xpart));
      const double period = ringPeriod(capmod, xpart, 10e-12);
      EXPECT_GT(period, 0.2e-9);
      EXPECT_LT(period, 3e-9);
      periods.push_back(period);
    }
  }
  const auto [lo, hi] = std::minmax_element(periods.begin(), periods.end());
  EXPECT_LT(*hi, 1.25 * *lo);
}

TEST(Bsim3Circuit, RingPeriodIsStableToARefinedStep) {
  const double coarse = ringPeriod(3, 0.0, 10e-12);
  const double fine = ringPeriod(3, 0.0, 2.5e-12);
  EXPECT_NEAR(coarse, fine, 0.01 * fine);
}

}  // namespace

namespace {

// The drain current (into the drain, the supply's branch current negated)
// of a device whose drain, gate and bulk are held by sources, along a DC
// sweep of one of them.
std::vector<double> drainCurrents(const std::string& model, const std::string& sweep, double vd, double vg,
                                  double vb) {
  mos_test::Deck deck("BSIM3 sweep\nvd d 0 " + std::to_string(vd) + "\nvg g 0 " + std::to_string(vg) +
                      "\nvb b 0 " + std::to_string(vb) + "\nm1 d g 0 b " + model + " w=5u l=1u\n" + kModels +
                      ".options reltol=1e-7 abstol=1e-16\n.dc " + sweep + "\n.end\n");
  std::vector<double> out;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "vd#branch");
  if (p == nullptr) return out;
  for (const auto& row : p->real) out.push_back(-row[p->column("vd#branch")]);
  return out;
}

TEST(Bsim3Circuit, DrainCurrentRisesWithDrainAndGateAndFallsWithBodyBias) {
  for (const int type : {1, -1}) {
    SCOPED_TRACE(type > 0 ? "nmos" : "pmos");
    const std::string model = type > 0 ? "nch" : "pch";
    // A sweep from a to b in steps of c, in the device's own polarity.
    const auto span = [type](const char* source, double a, double b, double c) {
      return std::string(source) + " " + std::to_string(type * a) + " " + std::to_string(type * b) + " " +
             std::to_string(type * c);
    };
    // Id-Vds through reverse mode and vds = 0 (40 steps of 0.1 V from -1 V).
    const auto idVds = drainCurrents(model, span("vd", -1, 3, 0.1), 0, type * 2.0, 0);
    ASSERT_EQ(idVds.size(), 41u);
    for (std::size_t i = 1; i < idVds.size(); ++i) EXPECT_GT(type * idVds[i], type * idVds[i - 1]) << i;
    EXPECT_NEAR(idVds[10], 0.0, 1e-11);  // vds = 0 (only the junctions' gmin)
    EXPECT_LT(type * idVds[0], 0.0);     // reverse mode
    // Id-Vgs from sub-threshold up, in saturation.
    const auto idVgs = drainCurrents(model, span("vg", 0, 3, 0.1), type * 2.0, 0, 0);
    ASSERT_EQ(idVgs.size(), 31u);
    for (std::size_t i = 1; i < idVgs.size(); ++i) EXPECT_GT(type * idVgs[i], type * idVgs[i - 1]) << i;
    EXPECT_LT(type * idVgs[2], 1e-9);  // vgs = 0.2 V: below threshold
    // Body effect: a reverse body bias raises the threshold.
    const auto idVbs = drainCurrents(model, span("vb", 0, -2, -0.25), type * 2.0, type * 1.2, 0);
    ASSERT_EQ(idVbs.size(), 9u);
    for (std::size_t i = 1; i < idVbs.size(); ++i) EXPECT_LT(type * idVbs[i], type * idVbs[i - 1]) << i;
  }
}

}  // namespace
