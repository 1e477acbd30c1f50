// BSIM4 in whole circuits read from netlists: output and transfer families,
// an inverter's transfer curve with bypass on and off, a current mirror, and
// operating points in each of the model's parasitic and current modes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/errors.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

// Model cards of an n- and a p-channel device that are mirror images of each
// other (the type-dependent defaults given).
const std::string kModels =
    ".model nch nmos level=54 vth0=0.4 u0=0.03 ua=1e-9 uc=-0.04\n"
    ".model pch pmos level=54 vth0=-0.4 u0=0.03 ua=1e-9 uc=-0.04\n";

std::string inverter(const std::string& options) {
  return "BSIM4 inverter\nvdd vdd 0 1.2\nvin in 0 0\n"
         "mn out in 0 0 nch w=2u l=0.2u\nmp out in vdd vdd pch w=2u l=0.2u\n" +
         kModels + options + ".dc vin 0 1.2 0.01\n.end\n";
}

// The output column of the inverter's sweep with these options.
std::vector<double> sweep(const std::string& options) {
  BSIMcapture quiet;
  return mos_test::runColumn(inverter(options), "out");
}

TEST(Bsim4Circuit, MirroredInverterSwitchesAtHalfTheSupplyWithBypassOnAndOff) {
  const std::vector<double> off = sweep(".options bypass=0 reltol=1e-8 vntol=1e-10 abstol=1e-16\n");
  ASSERT_EQ(off.size(), 121u);
  // Mirror images: out(vin) = 1.2 - out(1.2 - vin).
  for (std::size_t i = 0; i < off.size(); ++i) EXPECT_NEAR(off[i], 1.2 - off[off.size() - 1 - i], 1e-5) << i;
  EXPECT_NEAR(off.front(), 1.2, 1e-3);
  EXPECT_NEAR(off.back(), 0.0, 1e-3);
  for (std::size_t i = 1; i < off.size(); ++i) EXPECT_LE(off[i], off[i - 1] + 1e-9) << i;
  EXPECT_NEAR(off[60], 0.6, 1e-4);
  // The gain at the switching point is well above one.
  EXPECT_GT(off[59] - off[61], 0.1);

  const std::vector<double> on = sweep(".options bypass=1 reltol=1e-6\n");
  const std::vector<double> ref = sweep(".options bypass=0 reltol=1e-6\n");
  ASSERT_EQ(on.size(), ref.size());
  for (std::size_t i = 0; i < on.size(); ++i) EXPECT_NEAR(on[i], ref[i], 1e-5) << i;
}

TEST(Bsim4Circuit, OutputAndTransferFamiliesHaveTheShapeOfAMosfet) {
  BSIMcapture quiet;
  mos_test::Deck deck("BSIM4 families\nvd d 0 0\nvg g 0 0\nm1 d g 0 0 nch w=2u l=0.2u\n" + kModels +
                      ".dc vd 0 1.2 0.05 vg 0.3 1.2 0.3\n.end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "vd#branch");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->real.size(), 25u * 4u);
  const int col = p->column("vd#branch");
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const auto id = [&](int i) { return -p->real[static_cast<std::size_t>(25 * k + i)][col]; };
    EXPECT_NEAR(id(0), 0.0, 1e-12);  // no drain current without a drain voltage
    for (int i = 1; i < 25; ++i) EXPECT_GT(id(i), id(i - 1)) << i;
    // Linear at first, then saturated: the last steps gain far less than the first.
    EXPECT_LT(id(24) - id(23), 0.2 * (id(1) - id(0)));
    if (k > 0) {
      const auto below = [&](int i) { return -p->real[static_cast<std::size_t>(25 * (k - 1) + i)][col]; };
      EXPECT_GT(id(24), 1.5 * below(24));
    }
  }

  // Transfer curve: exponential below threshold, 60 to 120 mV per decade.
  mos_test::Deck t("BSIM4 transfer\nvd d 0 1.0\nvg g 0 0\nm1 d g 0 0 nch w=2u l=1u\n" + kModels +
                   ".dc vg 0 1.2 0.02\n.end\n");
  ASSERT_EQ(t.run(), OK);
  const lin::Plot* q = mos_test::plotWith(t.b, "vd#branch");
  ASSERT_NE(q, nullptr);
  const int c = q->column("vd#branch");
  const auto id = [&](std::size_t i) { return -q->real[i][c]; };
  for (std::size_t i = 1; i < q->real.size(); ++i) EXPECT_GT(id(i), id(i - 1)) << i;
  const double swing = 0.1 / std::log10(id(10) / id(5));  // between 0.1 and 0.2 V
  EXPECT_GT(swing, 0.06);
  EXPECT_LT(swing, 0.12);
}

TEST(Bsim4Circuit, CurrentMirrorCopiesItsReferenceByWidth) {
  // m2 (two fingers of the reference's width) sees its gate and drain
  // voltage, so it carries twice the reference; m3 at a higher drain voltage
  // a little more than the reference by its output conductance.
  BSIMcapture quiet;
  const mos_test::Mirror m = mos_test::runMirror("w=2u l=1u", "w=4u l=1u nf=2", 1.2, kModels);
  EXPECT_GT(m.vd1, 0.4);
  EXPECT_LT(m.vd1, 1.0);
  EXPECT_NEAR(m.i2, 2 * 20e-6, 1e-3 * 40e-6);
  EXPECT_GT(m.i3, 20e-6);
  EXPECT_LT(m.i3, 1.3 * 20e-6);
}

// The operating point of one device biased by sources: the drain, gate and
// bulk source currents.
struct Op {
  double id, ig, ib;
};
Op operatingPoint(const std::string& instance, const std::string& model, const std::string& bias = "1.2 0.9 0") {
  BSIMcapture quiet;
  double vd = 0, vg = 0, vb = 0;
  std::sscanf(bias.c_str(), "%lf %lf %lf", &vd, &vg, &vb);
  mos_test::Deck deck("BSIM4 op\nvd d 0 " + std::to_string(vd) + "\nvg g 0 " + std::to_string(vg) + "\nvb b 0 " +
                      std::to_string(vb) + "\nm1 d g 0 b mod " + instance + "\n.model mod " + model +
                      "\n.options reltol=1e-9 abstol=1e-18 vntol=1e-12\n.op\n.end\n");
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return {};
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "vd#branch");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  const auto& row = p->real.front();
  return {-row[p->column("vd#branch")], -row[p->column("vg#branch")], -row[p->column("vb#branch")]};
}

TEST(Bsim4Circuit, OperatingPointsInEveryMode) {
  const std::string base = "w=2u l=0.2u";
  const Op ref = operatingPoint(base, "nmos level=14");
  EXPECT_GT(ref.id, 1e-5);
  EXPECT_NEAR(ref.ig, 0.0, 1e-18);
  // Gate resistance networks and the body network carry no DC current of
  // their own: the drain current is that of the plain device.
  for (const char* extra : {" rgatemod=1", " rgatemod=2", " rgatemod=3", " rbodymod=1"}) {
    SCOPED_TRACE(extra);
    const Op op = operatingPoint(base + extra, "nmos level=14 rshg=5");
    EXPECT_NEAR(op.id, ref.id, 1e-7 * ref.id);
  }
  // Series resistances, fingers and the layout codes lower the current a little.
  for (const auto& [card, inst] : {std::pair{"nmos level=14 rdsmod=1 rsh=20", ""}, {"nmos level=14 rsh=20", ""},
                                   {"nmos level=14 rsh=20", " geomod=3"}, {"nmos level=14 rsh=20", " rgeomod=1"}}) {
    SCOPED_TRACE(std::string(card) + inst);
    const Op op = operatingPoint(base + " nrs=1 nrd=1" + inst, card);
    EXPECT_LT(op.id, ref.id);
    EXPECT_GT(op.id, 0.5 * ref.id);
  }
  const Op fingers = operatingPoint(base + " nf=2", "nmos level=14");
  EXPECT_NEAR(fingers.id, ref.id, 0.2 * ref.id);
  // Gate tunnelling through a thin oxide: the gate source delivers a current
  // that leaves through the other terminals.
  const std::string thin =
      " toxe=1.5e-9 aigc=1.36e-2 bigc=1.71e-3 aigsd=1.36e-2 bigsd=1.71e-3 aigbacc=1.36e-2 bigbacc=1.71e-3"
      " aigbinv=1.1e-2 bigbinv=9.5e-4 dlcig=2e-8";
  const Op tunnel = operatingPoint(base, "nmos level=14 igcmod=1 igbmod=1" + thin);
  EXPECT_GT(tunnel.ig, 1e-8);
  EXPECT_LT(tunnel.ig, 1e-3 * tunnel.id);
  const Op plain = operatingPoint(base, "nmos level=14" + thin);
  EXPECT_NEAR(plain.ig, 0.0, 1e-18);
  // A p-channel device mirrors an n-channel one.
  const Op n = operatingPoint(base, "nmos level=54 vth0=0.4 u0=0.03 ua=1e-9 uc=-0.04 agidl=1e-8 alpha0=1e-6");
  const Op p = operatingPoint(base, "pmos level=54 vth0=-0.4 u0=0.03 ua=1e-9 uc=-0.04 agidl=1e-8 alpha0=1e-6",
                              "-1.2 -0.9 0");
  EXPECT_NEAR(p.id, -n.id, 1e-9 * n.id);
  EXPECT_NEAR(p.ib, -n.ib, 1e-6 * std::fabs(n.ib));
  EXPECT_GT(std::fabs(n.ib), 1e-12);  // substrate current and GIDL reach the bulk
}

TEST(Bsim4Circuit, JunctionBreakdownByDiodeModel) {
  // The drain junction 2 V reverse biased against a 1.5 V breakdown voltage:
  // diomod 0 and 2 break down, diomod 1 has no breakdown branch.
  const std::string inst = "w=2u l=0.2u ad=1e-12 pd=4e-6";
  double ib[3] = {};
  for (int dm = 0; dm < 3; ++dm) {
    SCOPED_TRACE(dm);
    ib[dm] = operatingPoint(inst, "nmos level=14 bvd=1.5 bvs=1.5 diomod=" + std::to_string(dm), "2 0 0").ib;
  }
  EXPECT_GT(-ib[0], 1e-8);
  EXPECT_GT(-ib[2], 1e-8);
  EXPECT_LT(-ib[1], 1e-10);
}

}  // namespace

namespace {

TEST(Bsim4Circuit, SweepsWithEveryModeOnConvergeForBothTypes) {
  const std::string modes =
      " rdsmod=1 rsh=20 igcmod=1 igbmod=1 agidl=1e-8 alpha0=1e-6 diomod=2 toxe=1.5e-9 aigc=1.36e-2 bigc=1.71e-3"
      " aigsd=1.36e-2 bigsd=1.71e-3 aigbacc=1.36e-2 bigbacc=1.71e-3 aigbinv=1.1e-2 bigbinv=9.5e-4 dlcig=2e-8 rshg=5";
  for (int t : {1, -1}) {
    SCOPED_TRACE(t);
    const std::string s = t > 0 ? "" : "-";
    BSIMcapture quiet;
    mos_test::Deck deck("BSIM4 all modes\nvd d 0 0\nvg g 0 " + s + "1\nm1 d g 0 0 mod w=2u l=0.2u nf=2 nrs=1 nrd=1" +
                        " rgatemod=3 rbodymod=1 geomod=1 rgeomod=1\n.model mod " + (t > 0 ? "nmos" : "pmos") +
                        " level=54" + modes + "\n.dc vd " + s + "1.5 " + (t > 0 ? "-0.5 -0.05" : "0.5 0.05") +
                        "\n.end\n");
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    const lin::Plot* p = mos_test::plotWith(deck.b, "vd#branch");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->real.size(), 41u);
    const int c = p->column("vd#branch");
    // The drain current falls with the drain voltage through zero into reverse.
    for (std::size_t i = 1; i < p->real.size(); ++i) EXPECT_LT(t * -p->real[i][c], t * -p->real[i - 1][c]) << i;
    EXPECT_GT(t * -p->real.front()[c], 1e-4);
    EXPECT_LT(t * -p->real.back()[c], 0.0);
  }
}

}  // namespace
