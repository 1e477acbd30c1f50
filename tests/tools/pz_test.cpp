// Pole-zero analysis through netlist cards and the run loop: roots of RC,
// RLC and lead networks and of a bipolar stage against their characteristic
// polynomials; refusals; later analyses of the same task on the circuit's
// own matrix again.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "devices/general/res/resdefs.h"
#include "frontend/listings.h"
#include "input/deck.h"
#include "input/symtab.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/matrix.h"
#include "kernel/simulator.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using cplx = std::complex<double>;

// The plot of the job's family that holds the roots ("pole(1)" or
// "zero(1)"); the operating point kept before them is another member.
const DataPlot* roots(const Deck& d) {
  for (const DataPlot* p = d.plot("PZ"); p; p = p->next_member)
    if (Deck::vector(p, "pole(1)") || Deck::vector(p, "zero(1)")) return p;
  return nullptr;
}

std::vector<cplx> values(const DataPlot* p, const char* kind) {
  std::vector<cplx> out;
  for (int i = 1;; ++i) {
    const std::string name = std::string(kind) + "(" + std::to_string(i) + ")";
    if (!Deck::vector(p, name)) return out;
    out.push_back(Deck::cx(p, name));
  }
}

void expectRoots(const std::vector<cplx>& got, std::vector<cplx> expected, double rel, const char* what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (const cplx& g : got) {
    bool found = false;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (std::abs(g - *it) <= rel * std::max(std::abs(*it), 1.0)) {
        expected.erase(it);
        found = true;
        break;
      }
    }
    EXPECT_TRUE(found) << what << ": unexpected root " << g;
  }
}

struct PzCase {
  const char* what;
  const char* netlist;
  std::vector<cplx> poles, zeros;
};

TEST(PoleZero, RootsOfLinearNetworks) {
  const double w = std::sqrt(1e8 - 2.5e7);  // series RLC: s^2 + (R/L) s + 1/(LC)
  const double wp = std::sqrt(1e9 - 2.5e5); // parallel RLC: s^2 + s/(RC) + 1/(LC)
  const PzCase cases[] = {
      {"rc", "rc\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.pz in 0 out 0 vol pz\n.end\n", {-1e3}, {}},
      {"rlc", "rlc\nv1 in 0 dc 0 ac 1\nr1 in a 100\nl1 a out 10m\nc1 out 0 1u\n.pz in 0 out 0 vol pol\n.end\n",
       {{-5e3, w}, {-5e3, -w}}, {}},
      // R1 || C from in to out, R2 to ground: zero -1/(R1 C), pole -(R1 + R2) / (R1 R2 C).
      {"lead", "lead\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 in out 1u\nr2 out 0 1k\n.pz in 0 out 0 vol pz\n.end\n",
       {-2e3}, {-1e3}},
      {"tank", "tank\ni1 0 a dc 0 ac 1\nr1 a 0 1k\nl1 a 0 1m\nc1 a 0 1u\n.pz a 0 a 0 cur pol\n.end\n",
       {{-500, wp}, {-500, -wp}}, {}},
      // Coupled 1 mH coils (k = 0.5) each closed by 1k: (R + sL)^2 = (s k L)^2 gives
      // s = -R / (L (1 -+ k)); V(b) follows s M I1, a zero at 0.
      {"coupled", "coupled\nv1 in 0 dc 0 ac 1\nr1 in a 1k\nl1 a 0 1m\nl2 b 0 1m\nk1 l1 l2 0.5\nr2 b 0 1k\n"
                  ".pz in 0 b 0 vol zer\n.end\n",
       {}, {0.0}},
      {"coupled poles", "coupled\nv1 in 0 dc 0 ac 1\nr1 in a 1k\nl1 a 0 1m\nl2 b 0 1m\nk1 l1 l2 0.5\nr2 b 0 1k\n"
                        ".pz in 0 b 0 vol pol\n.end\n",
       {-2e6, -1e6 / 1.5}, {}},
      // A current-controlled current source and a current-controlled voltage
      // source copy the first RC loop's current into second RC sections:
      // poles -1/(R C) of each section.
      {"cccs", "cccs\nv1 in 0 dc 0 ac 1\nr1 in a 1k\nvs a b 0\nc1 b 0 1u\nf1 0 out vs 2\nr2 out 0 1k\n"
               "c2 out 0 2u\n.pz in 0 out 0 vol pol\n.end\n",
       {-1e3, -500}, {}},
      {"ccvs", "ccvs\nv1 in 0 dc 0 ac 1\nr1 in a 1k\nvs a b 0\nc1 b 0 1u\nh1 x 0 vs 1k\nr2 x out 1k\n"
               "c2 out 0 4u\ne1 y 0 out 0 3\nr3 y 0 1k\n.pz in 0 y 0 vol pol\n.end\n",
       {-1e3, -250}, {}},
  };
  for (const PzCase& c : cases) {
    Deck d(c.netlist);
    ASSERT_EQ(d.run(), 0) << c.what << d.log;
    const DataPlot* p = roots(d);
    ASSERT_NE(p, nullptr) << c.what;
    expectRoots(values(p, "pole"), c.poles, 1e-6, c.what);
    expectRoots(values(p, "zero"), c.zeros, 1e-6, c.what);
  }
}

TEST(PoleZero, ComplexPairIsListedAsConjugates) {
  Deck d("rlc\nv1 in 0 dc 0 ac 1\nr1 in a 100\nl1 a out 10m\nc1 out 0 1u\n.pz in 0 out 0 vol pol\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const std::vector<cplx> poles = values(roots(d), "pole");
  ASSERT_EQ(poles.size(), 2u);
  EXPECT_EQ(poles[1], std::conj(poles[0]));
}

// The roots carry the pole and zero units by which graphs mark them, and
// their listing says which transfer function they belong to, in rad/s.
TEST(PoleZero, RootsAreMarkedAndListedWithTheirPorts) {
  Deck d("lead\ni1 0 in dc 0 ac 1\nr0 in 0 1k\nr1 in out 1k\nc1 in out 1u\nr2 out 0 1k\n"
         ".pz in 0 out 0 cur pz\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = roots(d);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Deck::vector(p, "pole(1)")->vector_units, UNITS_POLE);
  EXPECT_EQ(Deck::vector(p, "zero(1)")->vector_units, UNITS_ZERO);
  const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
  // V(out)/I(in): the zero where R1 || C blocks, -1/(R1 C); the pole of C
  // with R1 || (R0 + R2), -1/(667 ohm x 1 uF).
  EXPECT_EQ(pole_zero_listing_text(d.circuit->engine_circuit, job, job->plot),
            "Poles and zeros of V(out,0)/I(in,0), in rad/s (real, imaginary):\n"
            "pole(1) = -1500,    0\n"
            "zero(1) = -1000,    0\n");
}

// Common-emitter stage: source 1k into the base (bias from the source's DC
// value), external Cpi = 10p and Cmu = 1p, 1k load. With gm and gpi of the
// Gummel-Poon equations at the operating point solved here, G1 = 1/Rs + gpi
// and GL = 1/RL, the poles are the roots of
//   Cpi Cmu s^2 + (G1 Cmu + GL (Cpi + Cmu) + gm Cmu) s + G1 GL
// and the zero is gm / Cmu.
TEST(PoleZero, BipolarStageAgainstItsSmallSignalModel) {
  Deck d("ce stage\nv1 in 0 dc 0.75 ac 1\nrs in b 1k\nq1 c b 0 qn\ncpi b 0 10p\ncmu b c 1p\nrl c vcc 1k\n"
         "vcc vcc 0 dc 5\n.model qn npn is=1e-16 bf=100\n.pz in 0 c 0 vol pz\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const double vt = 1.3806226e-23 * 300.15 / 1.6021918e-19;
  const double is = 1e-16, bf = 100, rs = 1e3;
  double vbe = 0.7;
  for (int i = 0; i < 100; ++i) {   // (0.75 - vbe) / rs = is / bf (e^(vbe/vt) - 1)
    const double e = std::exp(vbe / vt);
    const double g = (0.75 - vbe) / rs - is / bf * (e - 1);
    const double dg = -1 / rs - is / bf * e / vt;
    vbe -= g / dg;
  }
  const double gm = is / vt * std::exp(vbe / vt);
  const double g1 = 1 / rs + gm / bf, gl = 1e-3, cpi = 10e-12, cmu = 1e-12;
  const double a2 = cpi * cmu, a1 = g1 * cmu + gl * (cpi + cmu) + gm * cmu, a0 = g1 * gl;
  const double root = std::sqrt(a1 * a1 - 4 * a2 * a0);
  const DataPlot* p = roots(d);
  ASSERT_NE(p, nullptr);
  expectRoots(values(p, "pole"), {(-a1 + root) / (2 * a2), (-a1 - root) / (2 * a2)}, 1e-4, "poles");
  expectRoots(values(p, "zero"), {gm / cmu}, 1e-4, "zero");
}

// A common-emitter stage with a coupling and a bypass capacitor has two
// poles and two zeros, all real and none in the right half-plane: far out on
// the axis, where the determinant is only rounding noise, nothing is found.
TEST(PoleZero, CommonEmitterStageHasOnlyItsRoots) {
  Deck d("ce\nvcc vcc 0 dc 12\nvin in 0 dc 0 ac 1\nrs in b1 50\nc1 b1 base 10u\nr1 vcc base 47k\n"
         "r2 base 0 10k\nrc vcc coll 4.7k\nre emit 0 1k\nce emit 0 100u\nq1 coll base emit qn\n"
         ".model qn npn(is=1e-14 bf=100 vaf=100)\n.pz in 0 coll 0 vol pz\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  for (const char* kind : {"pole", "zero"}) {
    const std::vector<cplx> found = values(roots(d), kind);
    EXPECT_EQ(found.size(), 2u) << kind;
    for (const cplx& r : found) {
      EXPECT_EQ(r.imag(), 0.0) << kind << " " << r;
      EXPECT_LE(r.real(), 0.0) << kind << " " << r;
    }
  }
}

TEST(PoleZero, RefusedPorts) {
  const struct {
    const char* card;
    int code;
  } kCases[] = {
      {".pz in 0 out out vol pz", 119},
      {".pz in in out 0 vol pz", 118},
      {".pz in 0 in 0 vol pol", 110},
      {".pz out 0 in 0 vol zer", 109},   // the output node "in" does not depend on the input at "out"
  };
  for (const auto& c : kCases) {
    Deck d(std::string("ports\nv1 in 0 dc 0 ac 1\nr1 in 0 1k\nr2 out 0 1k\n") + c.card + "\n.end\n");
    EXPECT_EQ(d.run(), c.code) << c.card << d.log;
  }
}

// A port node the circuit does not have refuses the card by name and is
// not added to the circuit.
TEST(PoleZero, UnknownNodeIsRefusedByName) {
  for (const char* card : {".pz in 0 colx 0 vol pz", ".pz inn 0 coll 0 cur pol", ".pz in 0 coll ref vol zer"}) {
    Deck d(std::string("ce\nv1 in 0 dc 0 ac 1\nr1 in coll 1k\nc1 coll 0 1n\n") + card + "\n.end\n");
    ASSERT_NE(d.circuit, nullptr) << card;
    EXPECT_TRUE(d.circuit->expanded_deck->flags & DECK_ERROR) << card;
    const char* name = std::strstr(card, "colx") ? "colx" : std::strstr(card, "inn") ? "inn" : "ref";
    EXPECT_NE(d.log.find(std::string("Error: the circuit has no node ") + name + " - analysis not run"),
              std::string::npos)
        << d.log;
    EXPECT_EQ(INPfindNode(d.circuit->symbol_table, name), nullptr) << card;
  }
}

// Pole-zero builds a matrix of its own; the analyses after it in the task
// must stamp into the circuit's matrix again.
TEST(PoleZero, LaterAnalysesWorkOnFreshElements) {
  Deck d("rc\nv1 in 0 dc 1 ac 1\nr1 in out 1k\nc1 out 0 1u\nr2 out 0 3k\n.pz in 0 out 0 vol pz\n"
         ".tf v(out) v1\n.sens v(out)\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  expectRoots(values(roots(d), "pole"), {-(1e3 + 3e3) / (1e3 * 3e3 * 1e-6)}, 1e-6, "pole");
  EXPECT_NEAR(Deck::real(d.plot("TF"), "Transfer_function"), 0.75, 1e-9);
  EXPECT_NEAR(Deck::real(d.plot("TF"), "output_impedance_at_V(out)"), 750.0, 1e-6);
  EXPECT_NEAR(Deck::real(d.plot("SENS"), "r1"), -25.0, 1e-3);
  EngineCircuit* c = d.circuit->engine_circuit;
  const int type = CKTdeviceIndex("Resistor");
  for (ModelRecord* m = c->models[type]; m; m = m->nextModel)
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      const auto* r = static_cast<RESinstance*>(i);
      EXPECT_EQ(r->slots.aa, MATfindElement(c->matrix, i->terminals[0], i->terminals[0])) << i->name;
      EXPECT_EQ(r->slots.ba, MATfindElement(c->matrix, i->terminals[1], i->terminals[0])) << i->name;
    }
}

// The gate of a charge-model MOSFET in accumulation (flat band at +1 V, the
// gate held at -3 V, drain, source and bulk grounded) is a capacitance to
// ground: WLCox plus the three overlaps of the small-signal stamp. Fed
// through 1k it makes one pole at -1 / (R C). BSIM1 takes its gate-bulk
// overlap with the drawn length, BSIM2 with the effective one.
TEST(PoleZero, ChargeModelGateInAccumulation) {
  const double w = 20e-6, l = 5e-6, dl = 0.5e-6, cox = 3.453e-13 / (0.02 * 1e-4) * 1e4;
  const double overlaps = (2e-10 + 3e-10) * w;
  const struct {
    const char* what;
    const char* model;
    double c;
  } cases[] = {
      {"BSIM1", ".model mn nmos level=4 vfb=1 phi=0.7 k1=0.5 muz=500 tox=0.02 dl=0.5 cgso=2e-10 cgdo=3e-10 "
                "cgbo=1e-10 n0=200\n",
       cox * w * (l - dl) + overlaps + 1e-10 * l},
      {"BSIM2", ".model mn nmos level=5 vfb=1 tox=0.02 dl=0.5 cgso=2e-10 cgdo=3e-10 cgbo=1e-10\n",
       cox * w * (l - dl) + overlaps + 1e-10 * (l - dl)},
  };
  for (const auto& c : cases) {
    Deck d(std::string("gate\nv1 in 0 dc -3 ac 1\nr1 in g 1k\nm1 0 g 0 0 mn w=20u l=5u\n") + c.model +
           ".pz in 0 g 0 vol pol\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.what << d.log;
    const DataPlot* p = roots(d);
    ASSERT_NE(p, nullptr) << c.what;
    expectRoots(values(p, "pole"), {-1 / (1e3 * c.c)}, 1e-6, c.what);
  }
}

}  // namespace
