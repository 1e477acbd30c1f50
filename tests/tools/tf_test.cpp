// Transfer function through netlist cards and the run loop: gain, input and
// output resistance against the closed forms of small resistive and
// controlled-source circuits.
#include <gtest/gtest.h>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

struct TfCase {
  const char* what;
  const char* netlist;
  const char* outputName;   // name of the output-impedance vector
  const char* inputName;    // name of the input-impedance vector
  double gain, zin, zout;
};

// Closed forms:
//  divider: 1k over 3k: gain 3/4, Zin 4k, Zout 1k || 3k = 750.
//  transconductance stage: iin into 2k, g1 = 10 mS into 5k: V(out) = -gm 2k 5k Iin.
//  voltage amplifier with a current output through a 0 V source: e1 = 10 V/V
//  behind 100 Ohm: I(vm) = 10 Vin / 100; Zout is the 100 Ohm loop.
//  the input source as output: Zout = Zin, gain = I(v1) / V(v1) = -1 / 1k.
const TfCase kCases[] = {
    {"divider", "divider\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 3k\n.tf v(out) v1\n.end\n",
     "output_impedance_at_V(out)", "v1#Input_impedance", 0.75, 4e3, 750.0},
    {"transconductance", "gm stage\niin 0 a dc 0\nra a 0 2k\ng1 out 0 a 0 10m\nrl out 0 5k\n.tf v(out,0) iin\n.end\n",
     "output_impedance_at_V(out,0)", "iin#Input_impedance", -1e5, 2e3, 5e3},
    {"source current", "vcvs\nv1 in 0 dc 1\nrin in 0 1k\ne1 x 0 in 0 10\nro x y 100\nvm y 0 dc 0\n.tf i vm v1\n.end\n",
     "vm#Output_impedance", "v1#Input_impedance", 0.1, 1e3, 100.0},
    {"input as output", "loop\nv1 in 0 dc 1\nr1 in 0 1k\n.tf i v1 v1\n.end\n", "v1#Output_impedance",
     "v1#Input_impedance", -1e-3, 1e3, 1e3},
};

TEST(TransferFunction, ClosedFormsOfSmallCircuits) {
  for (const TfCase& c : kCases) {
    Deck d(c.netlist);
    ASSERT_EQ(d.run(), 0) << c.what << d.log;
    const DataPlot* p = d.plot("TF");
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p->plot_scale, nullptr) << c.what;
    EXPECT_EQ(p->vector_count, 3) << c.what;
    EXPECT_NEAR(Deck::real(p, "Transfer_function"), c.gain, 1e-9 * std::fabs(c.gain)) << c.what;
    EXPECT_NEAR(Deck::real(p, c.inputName), c.zin, 1e-9 * c.zin) << c.what;
    EXPECT_NEAR(Deck::real(p, c.outputName), c.zout, 1e-9 * c.zout) << c.what;
  }
}

TEST(TransferFunction, OpenInputSourceHasAHugeResistance) {
  // At DC the capacitor leaves v1 without a current.
  Deck d("open\nv1 in 0 dc 1\nc1 in out 1u\nr2 out 0 1k\n.tf v(out) v1\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_EQ(Deck::real(d.plot("TF"), "v1#Input_impedance"), 1e20);
  EXPECT_NEAR(Deck::real(d.plot("TF"), "output_impedance_at_V(out)"), 1e3, 1e-6);
}

TEST(TransferFunction, MissingInputSourceIsAWarningAndNotFound) {
  Deck d("missing\nv1 in 0 dc 1\nr1 in 0 1k\n.tf v(in) vx\n.end\n");
  EXPECT_EQ(d.run(), 14);
  EXPECT_NE(d.log.find("Transfer function source vx not in circuit"), std::string::npos) << d.log;
  EXPECT_EQ(d.plot("TF"), nullptr);
}

TEST(TransferFunction, RunsBesideOtherAnalysesOfTheNetlist) {
  Deck d("together\nv1 in 0 dc 2\nr1 in out 1k\nr2 out 0 1k\n.op\n.tf v(out) v1\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_NEAR(Deck::real(d.plot("OP"), "out"), 1.0, 1e-9);
  EXPECT_NEAR(Deck::real(d.plot("TF"), "Transfer_function"), 0.5, 1e-12);
}

}  // namespace
