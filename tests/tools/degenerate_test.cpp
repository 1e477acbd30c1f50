// Circuits without an operating point (a node nothing determines, a part of
// the circuit that nothing ties to ground, a loop of voltage sources, a cut
// set of current sources) through every analysis: each ends as the
// operating point does, with the singular matrix and a node of it named,
// and none leaves numbers behind. Beside them, circuits tied to ground only
// by a tiny conductance still solve, against their closed forms and, for a
// seeded sweep of random networks, against a dense solve made here.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using smallsig::namesOneOf;
using smallsig::samplesOf;

struct Degenerate {
  const char* what;
  const char* cards;
  const char* singularAt;  // the node(s) the warning may name, "a|b"
  bool atTimeStepsToo = true;  // a uic transient's time steps leave it free too
};

// Beside the cards: a source, a divider and a capacitor that every analysis
// below can use (input v1, output v(2)).
const Degenerate kDegenerate[] = {
    {"a node only a current source touches", "i1 d1 d1 dc 1m\n", "d1"},
    {"a current source between two unconnected nodes", "i1 f0 f1 dc 1m\n", "f0|f1"},
    {"a transistor with its terminals on one unconnected node",
     "q1 d1 d1 d1 qn\n.model qn npn rb=10 rc=1 re=1\n", "d1|q1#collectorprime|q1#baseprime|q1#emitterprime"},
    {"a BSIM transistor with its terminals on one unconnected node", "m1 d d d d mm\n.model mm nmos level=49\n",
     "d"},
    {"a diode and a resistor floating", "d1 a b dm\nra a b 1k\n.model dm d\n", "a|b"},
    {"a floating ring of resistors", "ra a b 3.3k\nrb b c 4.7k\nrc c a 1.1k\n", "a|b|c"},
    {"a floating source with its load", "va a b 1\nra a b 1k\n", "a|b"},
    {"a loop of voltage sources", "va a 0 1\nvb a 0 2\n", "va#branch|vb#branch|a"},
    {"a cut set of current sources", "ia 0 a dc 1m\nra a b 1k\nib b 0 dc 1m\n", "a|b"},
    // (at a time step its capacitors tie it)
    {"a node reached through capacitors only", "ca a 0 1p\ncb a 2 1p\n", "a", false},
    // Parts tied to the rest only through a sensing input, hidden behind a
    // source that senses nothing, or left free at the time steps alone.
    {"a floating loop whose current an F source senses",
     "i2 d a dc 1m\nvs a c 0\nr6 c d 4.7k\nr7 d a 2.2k\nf1 o2 0 vs 2\nro o2 0 1k\n", "a|c|d|vs#branch"},
    {"the same loop sensed by H", "i2 d a dc 1m\nvs a c 0\nr6 c d 4.7k\nr7 d a 2.2k\nh1 o2 0 vs 2\nro o2 0 1k\n",
     "a|c|d|vs#branch"},
    {"a floating ring whose voltage an E source senses",
     "i2 d a dc 1m\nr5 a c 3.3k\nr6 c d 4.7k\nr7 d a 2.2k\ne1 o2 0 a c 2\nro o2 0 1k\n", "a|c|d"},
    {"a floating ring whose voltage a G source senses",
     "i2 d a dc 1m\nr5 a c 3.3k\nr6 c d 4.7k\nr7 d a 2.2k\ng1 o2 0 a c 2m\nro o2 0 1k\n", "a|c|d"},
    {"an E in a subcircuit sensing its own floating ring",
     ".subckt ring out\nra p q 1k\nrb q r 2k\nrc r p 3k\nib p q dc 1m\ne1 out 0 p q 2\n.ends\nx1 o2 ring\nro o2 0 1k\n",
     "*"},
    {"an island whose only link to ground is a sensing input",
     "r0 n1 n2 10k\ng1 n1 n3 0 n2 -3\ni2 n3 0 2m\nr3 n3 n2 10k\n", "n1|n2|n3"},
    {"a floating pair behind a VCCS whose controlling terminals are one node", "ra a b 2.2k\ng5 a 0 b b 2\n", "a|b"},
    {"a MOSFET on one unconnected node under gmin=0", "m1 d1 d1 d1 d1 nm\n.model nm nmos level=1\n.options gmin=0\n",
     "d1"},
    {"a BJT on one unconnected node under gmin=0", "q1 d1 d1 d1 qn\n.model qn npn\n.options gmin=0\n", "d1"},
    // (an insulated gate on another node carries no current off it)
    {"a MOSFET whose gate alone lies off its unconnected node", "m1 d1 0 d1 d1 nm\n.model nm nmos level=1\n", "d1"},
    {"a MOSFET whose gate alone lies off its node, beside a VCCS's output",
     "m1 d1 2 d1 d1 nm\n.model nm nmos level=1\ng1 d1 0 1 0 1m\n", "d1"},
    {"a floating ring with a current loop", "i2 d a dc 1m\nr5 a c 3.3k\nr6 c d 4.7k\nr7 d a 2.2k\n", "a|c|d"},
    {"two resistors in series and nothing else", "rs0 n5 n6 4.7k\nrs1 n7 n6 2.2k\n", "n5|n6|n7"},
};

struct Analysis {
  const char* card;
  const char* plot;
};

const Analysis kAnalyses[] = {
    {".op", "OP"},
    {".dc v1 0 1 0.5", "DC"},
    {".ac dec 2 1k 10k", "AC"},
    {".tran 0.2n 2n", "TRAN"},
    {".tran 0.2n 2n uic", "TRAN"},
    {".tf v(2) v1", "TF"},
    {".noise v(2) v1 dec 2 1k 10k", "NOISE"},
    {".sens v(2)", "SENS"},
    {".pz 1 0 2 0 vol pz", "PZ"},
};

std::string deck(const std::string& cards, const char* analysis) {
  return "degenerate\n" + cards + "v1 1 0 dc 1 ac 1\nr1 1 2 1k\nc1 2 0 1n\n" + analysis + "\n.end\n";
}

TEST(Degenerate, EveryAnalysisEndsAsTheOperatingPointDoes) {
  for (const Degenerate& c : kDegenerate) {
    for (const Analysis& a : kAnalyses) {
      const bool uic = std::string(a.card).find(" uic") != std::string::npos;
      if (uic && !c.atTimeStepsToo) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + a.card);
      Deck d(deck(c.cards, a.card));
      ASSERT_NE(d.circuit, nullptr) << d.log;
      EXPECT_NE(d.run(), 0) << d.log;
      EXPECT_TRUE(namesOneOf(d.log, c.singularAt)) << d.log;
      EXPECT_NE(d.log.find("Matrix is singular"), std::string::npos) << d.log;
      EXPECT_EQ(samplesOf(d, a.plot), 0) << d.log;
    }
  }
}

// Initial conditions forced at the operating point determine it; the time
// steps after it are the floating ring's own equations.
TEST(Degenerate, AForcedInitialConditionDoesNotHideAFloatingRing) {
  Deck d(deck("i2 d a dc 1m\nr5 a c 3.3k\nr6 c d 4.7k\nr7 d a 2.2k\n.ic v(a)=1\n", ".tran 0.2n 2n"));
  EXPECT_NE(d.run(), 0) << d.log;
  EXPECT_TRUE(namesOneOf(d.log, "a|c|d")) << d.log;
  EXPECT_EQ(samplesOf(d, "TRAN"), 0) << d.log;
}

// Without a voltage source no branch equation follows the nodes: a node
// only a current source touches is the last equation, beyond every row of
// the matrix.
TEST(Degenerate, AFreeNodeAfterEveryRowIsNamed) {
  for (const char* analysis : {".op", ".tf v(a) i1"}) {
    SCOPED_TRACE(analysis);
    Deck d(std::string("last\ni1 0 a dc 1m\nr1 a 0 1k\ni2 zz zz dc 1m\n") + analysis + "\n.end\n");
    EXPECT_NE(d.run(), 0) << d.log;
    EXPECT_TRUE(namesOneOf(d.log, "zz")) << d.log;
    EXPECT_EQ(samplesOf(d, analysis[1] == 'o' ? "OP" : "TF"), 0) << d.log;
  }
}

// Tied to ground by a conductance far below the circuit's others, or only
// by a junction's gmin, a part of the circuit has its operating point.
TEST(Degenerate, APartTiedToGroundByATinyConductanceSolves) {
  struct Tied {
    const char* what;
    const char* cards;
    double a, b;  // v(a), v(b)
  };
  // The source's loop current stays in the part: nothing flows in the tie
  // and b sits at ground, a at 1 V. In the last, the 1 uA from ground flows
  // back through the 1 Gohm tie: v(b) = 1 kV, v(a) 1 mV above it.
  const Tied kTied[] = {
      {"10 Gohm", "va a b 1\nra a b 1k\nrt b 0 10g\n", 1.0, 0.0},
      {"a diode's gmin", "va a b 1\nra a b 1k\nd1 b 0 dm\n.model dm d\n", 1.0, 0.0},
      {"1 Tohm with gmin 1e-15", ".options gmin=1e-15\nva a b 1\nra a b 1k\nrt b 0 1t\n", 1.0, 0.0},
      {"a diode's gmin beside a milliohm", "va a b 1\nra a b 1m\nrc b c 1m\nd1 c 0 dm\n.model dm d\n", 1.0, 0.0},
      {"1 Gohm carrying a current", "ix 0 a dc 1u\nra a b 1k\nrt b 0 1g\n", 1000.001, 1000.0},
  };
  for (const Tied& t : kTied) {
    for (const char* analysis : {".op", ".tf v(a) v1"}) {
      SCOPED_TRACE(std::string(t.what) + ", " + analysis);
      Deck d(deck(t.cards, analysis));
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
      if (analysis[1] == 'o') {
        EXPECT_NEAR(Deck::real(d.plot("OP"), "a"), t.a, 1e-9 * std::fabs(t.a) + 1e-9);
        EXPECT_NEAR(Deck::real(d.plot("OP"), "b"), t.b, 1e-9 * std::fabs(t.b) + 1e-9);
      }
    }
  }
}

// Solves the dense system g v = i in place (Gaussian elimination with
// partial pivoting in extended precision); v is left in i.
void denseSolve(std::vector<std::vector<long double>> g, std::vector<long double>& i) {
  const std::size_t n = i.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t r = k + 1; r < n; ++r)
      if (std::fabs(g[r][k]) > std::fabs(g[p][k])) p = r;
    std::swap(g[k], g[p]);
    std::swap(i[k], i[p]);
    for (std::size_t r = k + 1; r < n; ++r) {
      const long double f = g[r][k] / g[k][k];
      for (std::size_t c = k; c < n; ++c) g[r][c] -= f * g[k][c];
      i[r] -= f * i[k];
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    for (std::size_t c = k + 1; c < n; ++c) i[k] -= g[k][c] * i[c];
    i[k] /= g[k][k];
  }
}

// Random connected networks of resistors from 1 Ohm to 1 Mohm, fed by a
// current source from ground and one between two of their nodes. Floating,
// the operating point is refused as singular at one of their nodes; tied to
// ground at x0 by 1 Ohm to 10 Gohm, it is the network's own solution.
TEST(Degenerate, RandomNetworksFloatingAreRefusedAndTiedAreSolved) {
  std::mt19937 random(98);
  std::uniform_real_distribution<double> decade(0.0, 1.0);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 3 + static_cast<int>(random() % 18);
    std::vector<std::vector<long double>> g(n, std::vector<long double>(n, 0.0L));
    std::string cards;
    int count = 0;
    const auto resistor = [&](int a, int b) {
      const double r = std::pow(10.0, 6.0 * decade(random));
      char line[96];
      std::snprintf(line, sizeof line, "rx%d x%d x%d %.17g\n", ++count, a, b, r);
      cards += line;
      g[a][a] += 1.0L / r;
      g[b][b] += 1.0L / r;
      g[a][b] -= 1.0L / r;
      g[b][a] -= 1.0L / r;
    };
    for (int k = 1; k < n; ++k) resistor(k, static_cast<int>(random() % k));
    for (int k = 0; k < n; ++k) {
      const int a = static_cast<int>(random() % n);
      const int b = static_cast<int>(random() % n);
      if (a != b) resistor(a, b);
    }
    const int fed = static_cast<int>(random() % n);
    const int from = static_cast<int>(random() % n);
    const int to = static_cast<int>(random() % n);
    std::vector<long double> v(n, 0.0L);
    v[fed] += 1e-3L;
    v[from] -= 2e-3L;
    v[to] += 2e-3L;
    cards += "ia 0 x" + std::to_string(fed) + " dc 1m\nib x" + std::to_string(from) + " x" + std::to_string(to) +
             " dc 2m\n";
    SCOPED_TRACE(cards);

    {
      Deck d(deck(cards, ".op"));
      EXPECT_NE(d.run(), 0) << d.log;
      EXPECT_NE(d.log.find("check nodes x"), std::string::npos) << d.log;
      EXPECT_EQ(samplesOf(d, "OP"), 0);
    }

    const double tie = std::pow(10.0, 10.0 * decade(random));
    g[0][0] += 1.0L / tie;
    denseSolve(g, v);
    char line[64];
    std::snprintf(line, sizeof line, "rt x0 0 %.17g\n", tie);
    Deck d(deck(cards + line, ".op"));
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("OP");
    double largest = 0.0;
    for (const long double x : v) largest = std::max(largest, static_cast<double>(std::fabs(x)));
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(Deck::real(p, "x" + std::to_string(k)), static_cast<double>(v[k]), 1e-6 * largest + 1e-6)
          << "x" << k << ", tie " << tie;
    }
  }
}

}  // namespace
