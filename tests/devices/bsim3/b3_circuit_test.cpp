// BSIM3 in whole circuits read from netlists: an inverter's transfer curve,
// a current mirror, and bypass on and off giving the same answers.
#include <gtest/gtest.h>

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

// The output column of the inverter's sweep with these options (one deck
// at a time: a deck owns the device list and the front end while it lives).
std::vector<double> sweep(const std::string& options) {
  mos_test::Deck deck(inverter(options));
  std::vector<double> out;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "out");
  if (p == nullptr) return out;
  for (const auto& row : p->real) out.push_back(row[p->column("out")]);
  return out;
}

TEST(Bsim3Circuit, BypassOnAndOffGiveTheSameCurve) {
  const std::vector<double> on = sweep(".options bypass=1 reltol=1e-6\n");
  const std::vector<double> off = sweep(".options bypass=0 reltol=1e-6\n");
  ASSERT_EQ(on.size(), 331u);
  ASSERT_EQ(on.size(), off.size());
  for (std::size_t i = 0; i < on.size(); ++i) EXPECT_NEAR(on[i], off[i], 1e-5) << i;
}

TEST(Bsim3Circuit, CurrentMirrorCopiesItsReferenceByWidth) {
  // m1 takes 20 uA diode-connected; m2 (twice as wide) sees the same gate
  // and drain voltage through a source at v(d1), so it carries twice the
  // current exactly; m3 (same width, drain at 3 V) a little more than 20 uA
  // by its output conductance.
  mos_test::Deck deck(
      "BSIM3 mirror\niref 0 d1 20u\nm1 d1 d1 0 0 nch w=5u l=2u\n"
      "e1 d2 0 d1 0 1\nm2 d2 d1 0 0 nch w=10u l=2u\n"
      "v3 d3 0 3\nm3 d3 d1 0 0 nch w=5u l=2u\n" +
      kModels + ".options reltol=1e-7 abstol=1e-15\n.op\n.end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "d1");
  ASSERT_NE(p, nullptr);
  const double vd1 = p->real.front()[p->column("d1")];
  EXPECT_GT(vd1, 0.6);
  EXPECT_LT(vd1, 1.5);
  const double i2 = -p->real.front()[p->column("e1#branch")];
  const double i3 = -p->real.front()[p->column("v3#branch")];
  EXPECT_NEAR(i2, 2 * 20e-6, 1e-4 * 40e-6);
  EXPECT_GT(i3, 20e-6);
  EXPECT_LT(i3, 1.2 * 20e-6);
}

}  // namespace

namespace {

TEST(Bsim3Circuit, TransientAndAcAnalysesAreRefusedByName) {
  for (const bool tran : {true, false}) {
    lin::Bench b;
    BSIMcapture cap;
    const int d = b.node("d");
    ASSERT_EQ(b.set(b.add("Vsource", "vd", {d, 0}), VSRC_DC, 1.0), OK);
    b.add("BSIM3v3.2.2", "m1", {d, d, 0, 0}, "mod");
    ASSERT_EQ(b.prepare(), OK);
    EXPECT_EQ(tran ? b.runTran(1e-9, 1e-8, false) : b.runAc(1.0, 10.0, 1), ERR_UNSUPPORTED);
    ASSERT_EQ(cap.engine.size(), 1u);
    EXPECT_EQ(cap.engine[0], std::string("Fatal error: m1: the device type BSIM3v3.2.2 has a DC model only (no "
                                         "charges yet) - the ") +
                                 (tran ? "transient" : "AC") + " analysis cannot be run.");
  }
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
