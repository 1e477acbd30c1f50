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

// Whether the log names one of the "|"-separated names in a singular-matrix
// warning.
bool namesOneOf(const std::string& log, const std::string& names) {
  for (std::size_t from = 0;;) {
    const std::size_t bar = names.find('|', from);
    const std::string name = names.substr(from, bar - from);
    if (log.find("check nodes " + name + " and") != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

// The samples a run left in the plots of an analysis.
int samplesOf(const Deck& d, const std::string& typeName) {
  int samples = 0;
  for (int k = 0;; ++k) {
    const DataPlot* p = d.plot(typeName, k);
    if (p == nullptr) return samples;
    for (const DataVector* v = p->vectors; v != nullptr; v = v->next_vector) samples += v->sample_count;
  }
}

struct Degenerate {
  const char* what;
  const char* cards;
  const char* singularAt;  // the node(s) the warning may name, "a|b"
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
    {"a node reached through capacitors only", "ca a 0 1p\ncb a 2 1p\n", "a"},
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
