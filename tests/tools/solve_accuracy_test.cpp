// How closely the operating point, the time steps and the DC sweep points
// of a linear circuit solve its equations, against a reference worked out
// here: a seeded table of random circuits of resistors from 1 mohm to
// 10 Tohm and controlled sources (E, F, G, H) of gains from 1 to 1e12,
// through .op, a transient with uic (no capacitor or inductor: every time
// step solves the DC equations) and a DC sweep of the first source. The
// exact rank of the modified nodal equations (over two large primes, the
// values being whole numbers times powers of ten) says whether they are
// determined; the reference solution is eliminated with
// partial pivoting in extended precision from the values as doubles, and
// the condition is that of the equations scaled as the simulator scales
// them (rows, then columns, to a largest entry of 1). A singular circuit
// must be refused in each. A determined one below a tenth of the condition
// the simulator refuses at must never be refused for want of a solve that
// reaches its rounding, and the operating point, the last time step and
// every sweep point must answer within the error its condition, the
// rounding of its stamps and the rounding of the largest unknown of each
// kind allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/random_circuits.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using smallsig::samplesOf;

using randckt::Cancelling;
using randckt::Circuit;
using randckt::Element;
using randckt::Entry;
using randckt::exactVerdict;
using randckt::randomCircuit;
using randckt::Value;
using randckt::writeCards;

using Real = long double;
using RealMatrix = std::vector<std::vector<Real>>;

// Solves m x = b by elimination with partial pivoting (m and b copied).
std::vector<Real> solve(const RealMatrix& m, const std::vector<Real>& b) {
  return randckt::solveDense(m, b, randckt::ZeroPivot::kGoOn);
}

// The reference: the equations in doubles (as the deck's values read),
// their solution in extended precision (refined once), the column scales
// and the condition in the infinity norm of the scaled equations.
struct Reference {
  std::vector<std::string> names;
  std::vector<Real> x;
  std::vector<Real> column;
  Real condition = 0;
  // Per unknown, |A^-1| (S |x| + s): how far the rounding of the stamps
  // (S, s: the sums of their magnitudes in each entry) may move it, per unit
  // roundoff. Stamps that cancel (a resistor with both ends on one node)
  // leave their rounding in an entry of any size.
  std::vector<Real> stampRounding;
  // The rounding scale of the node voltages [0] and the branch currents
  // [1]: the largest of each, a current at least the largest row sum of
  // conductances times the largest voltage, a voltage at least the largest
  // branch row's sum over the currents times that.
  Real kindScale[2] = {0, 0};
  bool branch(std::size_t j) const { return names[j].find("#branch") != std::string::npos; }
};

Reference reference(const Circuit& circuit) {
  Reference ref;
  const std::size_t n = randckt::unknowns(circuit);
  RealMatrix m(n, std::vector<Real>(n, 0)), stamps(m);
  std::vector<Real> b(n, 0), sources(n, 0);
  // Each stamp rounded to a double as the simulator's own are: a
  // conductance is the reciprocal of the resistance read.
  const auto stamp = [&](int r, int c, const Value& v, Entry entry, bool negate) {
    double x = static_cast<double>(v.extended());
    if (entry == Entry::kReciprocal) x = 1.0 / x;
    m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] += negate ? -x : x;
    stamps[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] += std::fabs(x);
  };
  const auto source = [&](int r, const Value& v, bool negate) {
    const double x = static_cast<double>(v.extended());
    b[static_cast<std::size_t>(r)] += negate ? -x : x;
    sources[static_cast<std::size_t>(r)] += std::fabs(x);
  };
  ref.names = randckt::stampEquations(circuit, stamp, source, Cancelling::kOmitted);
  ref.x = solve(m, b);
  std::vector<Real> r(b);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) r[i] -= m[i][j] * ref.x[j];
  const std::vector<Real> dx = solve(m, r);
  for (std::size_t i = 0; i < n; ++i) ref.x[i] += dx[i];
  // Scaled as the simulator scales: rows to a largest entry of 1, then
  // columns.
  std::vector<Real> rowScale(n, 0);
  ref.column.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) rowScale[i] = std::max(rowScale[i], std::fabs(m[i][j]));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) ref.column[j] = std::max(ref.column[j], std::fabs(m[i][j]) / rowScale[i]);
  RealMatrix scaled(n, std::vector<Real>(n));
  Real norm = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Real rowSum = 0;
    for (std::size_t j = 0; j < n; ++j) {
      scaled[i][j] = m[i][j] / (rowScale[i] * ref.column[j]);
      rowSum += std::fabs(scaled[i][j]);
    }
    norm = std::max(norm, rowSum);
  }
  // The inverse's norm, column by column.
  std::vector<Real> inverseRows(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<Real> e(n, 0);
    e[k] = 1;
    const std::vector<Real> column = solve(scaled, e);
    for (std::size_t i = 0; i < n; ++i) inverseRows[i] += std::fabs(column[i]);
  }
  ref.condition = norm * *std::max_element(inverseRows.begin(), inverseRows.end());
  std::vector<Real> rounding(sources);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) rounding[i] += stamps[i][j] * std::fabs(ref.x[j]);
  for (std::size_t j = 0; j < n; ++j)
    ref.kindScale[ref.branch(j)] = std::max(ref.kindScale[ref.branch(j)], std::fabs(ref.x[j]));
  for (std::size_t i = 0; i < n; ++i) {
    if (ref.branch(i)) continue;
    Real sum = 0;
    for (std::size_t j = 0; j < n; ++j)
      if (!ref.branch(j)) sum += std::fabs(m[i][j]);
    ref.kindScale[1] = std::max(ref.kindScale[1], sum * ref.kindScale[0]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!ref.branch(i)) continue;
    Real sum = 0;
    for (std::size_t j = 0; j < n; ++j)
      if (ref.branch(j)) sum += std::fabs(m[i][j]);
    ref.kindScale[0] = std::max(ref.kindScale[0], sum * ref.kindScale[1]);
  }
  ref.stampRounding.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<Real> e(n, 0);
    e[k] = 1;
    const std::vector<Real> column = solve(m, e);
    for (std::size_t i = 0; i < n; ++i) ref.stampRounding[i] += std::fabs(column[i]) * rounding[k];
  }
  return ref;
}

// Below this condition of the scaled equations a determined circuit must be
// answered: a decade under the one the simulator refuses at (1e-3 over the
// unit roundoff, 9e12).
constexpr double kAnsweredBelow = 1e12;

// How many times its bound below an answer may be off. A linear operating
// point is refined to the rounding of its unknowns: within the bound itself.
constexpr double kErrorFactor = 1.0;
// A time step of a circuit with gains is refined as the operating point
// is. One without gains stands as its elimination solved it (a residual
// pass at every step would cost a long ladder its speed): over seeds 1-8 x
// 3000 circuits the worst such step is off by 0.65 times its bound, which
// holds it to the same factor.

#ifdef NDEBUG
constexpr int kRandomCircuits = 800;
#else
constexpr int kRandomCircuits = 80;
#endif

struct Tally {
  int answered = 0, refused = 0, singular = 0, refusedDetermined = 0, singularAccepted = 0;
  double worst = 0.0;  // the largest error over condition times roundoff
};

// The analyses a circuit is run through (a mask): .op, a transient with uic,
// and a DC sweep of its first independent source over 1, 5 and 9 (each
// point against its own reference).
enum Analyses : int { kOp = 1, kTranUic = 2, kDcSweep = 4, kEvery = 7 };
constexpr int kAnalysisCount = 3;

// The values the DC sweep gives its source, as its card writes them.
constexpr int kSweptValues[] = {1, 5, 9};

// The error of the unknowns of a plot's sample against a reference, as a
// share of what each may be off by; the worst unknown's name in *worstName.
Real errorOf(const Reference& ref, const DataPlot* p, int sample, std::string* worstName) {
  constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
  Real scale = 0;
  for (std::size_t j = 0; j < ref.x.size(); ++j) scale = std::max(scale, std::fabs(ref.column[j] * ref.x[j]));
  // The error allowed each unknown, per unit roundoff: its condition's
  // share of the largest scaled unknown, what the rounding of the stamps
  // moves it by, or the rounding scale of its kind, whichever is larger:
  // a current worked out beside others of 5e12 A is known to their
  // rounding, not to its own.
  Real worst = 0;
  for (std::size_t j = 0; j < ref.x.size(); ++j) {
    const DataVector* v = Deck::vector(p, ref.names[j]);
    EXPECT_NE(v, nullptr) << ref.names[j];
    if (v == nullptr || v->sample_count <= sample) {
      ADD_FAILURE() << "no sample " << sample << " of " << ref.names[j];
      return HUGE_VAL;
    }
    const double got = Deck::real(p, ref.names[j], sample);
    const Real allowed = std::max({std::max(ref.condition, Real(1)) * scale / ref.column[j], ref.stampRounding[j],
                                   ref.kindScale[ref.branch(j)]}) *
                         u;
    const Real off = std::fabs(got - ref.x[j]);
    const Real error = off == 0 ? Real(0) : off / allowed;
    if (!(error <= worst)) {
      worst = error;
      *worstName = ref.names[j];
    }
  }
  return worst;
}

void checkCircuit(const Circuit& circuit, Tally tally[kAnalysisCount], int analyses = kOp | kTranUic) {
  SCOPED_TRACE(circuit.cards);
  const int verdict = exactVerdict(circuit);
  if (verdict == 0) return;
  Reference ref;
  if (verdict == 1) ref = reference(circuit);
  const bool sweepable = circuit.input >= 0;
  const std::string swept = sweepable ? name(circuit.elements[static_cast<std::size_t>(circuit.input)]) : "";
  const std::string cards[kAnalysisCount] = {".op", ".tran 0.1 1 uic", ".dc " + swept + " 1 9 4"};
  const char* plots[kAnalysisCount] = {"OP", "TRAN", "DC"};
  for (int k = 0; k < kAnalysisCount; ++k) {
    if (!(analyses & (1 << k)) || (k == 2 && !sweepable)) continue;
    SCOPED_TRACE(cards[k]);
    Deck d("random\n" + circuit.cards + cards[k] + "\n.end\n");
    ASSERT_NE(d.circuit, nullptr) << d.log;
    const int rc = d.run();
    const bool refused = d.log.find("singular matrix") != std::string::npos ||
                         d.log.find("Matrix is singular") != std::string::npos;
    if (verdict == 2) {
      ++tally[k].singular;
      if (rc == 0) ++tally[k].singularAccepted;
      EXPECT_NE(rc, 0) << d.log;
      EXPECT_TRUE(refused) << d.log;
      EXPECT_EQ(samplesOf(d, plots[k]), 0) << d.log;
      continue;
    }
    if (!(ref.condition < kAnsweredBelow)) {
      // Near or beyond the limit: refused or answered, but never answered
      // wrongly where it answers below the limit itself.
      if (rc != 0) ++tally[k].refused;
      continue;
    }
    SCOPED_TRACE("condition " + std::to_string(static_cast<double>(ref.condition)));
    // The operating point and the first time step solve to their rounding
    // or refuse by name; never so for a determined circuit this far below
    // the limit.
    EXPECT_EQ(d.log.find("cannot be solved to their rounding"), std::string::npos) << d.log;
    if (rc != 0 && refused) {
      ++tally[k].refusedDetermined;
      ADD_FAILURE() << "determined circuit refused\n" << d.log;
      continue;
    }
    ++tally[k].answered;
    ASSERT_EQ(rc, 0) << d.log;
    const DataPlot* p = d.plot(plots[k]);
    ASSERT_NE(p, nullptr) << d.log;
    std::string worstName;
    Real worst = 0;
    if (k < 2) {
      // The last sample: the operating point, or the last time step.
      const DataVector* v = Deck::vector(p, ref.names[0]);
      ASSERT_NE(v, nullptr) << ref.names[0] << "\n" << d.log;
      worst = errorOf(ref, p, v->sample_count - 1, &worstName);
    } else {
      // Every sweep point, each against the circuit with its source's value.
      for (int point = 0; point < static_cast<int>(std::size(kSweptValues)); ++point) {
        Circuit at = circuit;
        at.elements[static_cast<std::size_t>(circuit.input)].value = Value{kSweptValues[point], 0};
        std::string pointWorst;
        const Real error = errorOf(reference(at), p, point, &pointWorst);
        if (!(error <= worst)) {
          worst = error;
          worstName = pointWorst + " at point " + std::to_string(point);
        }
      }
    }
    const double ratio = static_cast<double>(worst);
    tally[k].worst = std::max(tally[k].worst, ratio);
    EXPECT_LE(ratio, kErrorFactor) << worstName << "\n" << d.log;
  }
}

// Another seed and count for a longer run: OHMRIX_ACCURACY_SEED,
// OHMRIX_ACCURACY_CIRCUITS.
TEST(SolveAccuracy, RandomLinearCircuitsOfWideValuesAgainstAnExtendedPrecisionSolve) {
  const char* seedText = std::getenv("OHMRIX_ACCURACY_SEED");
  const char* countText = std::getenv("OHMRIX_ACCURACY_CIRCUITS");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 111u;
  const int circuits = countText != nullptr ? std::max(1, std::atoi(countText)) : kRandomCircuits;
  std::mt19937 random(seed);
  Tally tally[kAnalysisCount];
  for (int trial = 0; trial < circuits; ++trial) {
    const int nodes = 2 + static_cast<int>(random() % 4);
    const Circuit circuit = randomCircuit(random, nodes);
    if (circuit.cards.find(" n") == std::string::npos) continue;
    checkCircuit(circuit, tally, kEvery);
    if (HasFatalFailure()) return;
  }
  // The table holds answered and singular circuits in every analysis.
  for (int k = 0; k < kAnalysisCount; ++k) {
    EXPECT_GT(tally[k].answered, circuits / 6) << k;
    EXPECT_GT(tally[k].singular, circuits / 25) << k;
  }
  std::printf("accuracy: .op %d answered (worst %.3g of the bound), %d refused by structure, %d near the limit "
              "refused, %d singular; .tran uic %d answered (worst %.3g), %d refused by structure, %d near the limit "
              "refused, %d singular (%d accepted); .dc %d answered (worst %.3g), %d refused by structure, %d near "
              "the limit refused, %d singular (%d accepted)\n",
              tally[0].answered, tally[0].worst, tally[0].refusedDetermined, tally[0].refused, tally[0].singular,
              tally[1].answered, tally[1].worst, tally[1].refusedDetermined, tally[1].refused, tally[1].singular,
              tally[1].singularAccepted, tally[2].answered, tally[2].worst, tally[2].refusedDetermined,
              tally[2].refused, tally[2].singular, tally[2].singularAccepted);
}

#ifdef NDEBUG
constexpr int kCircuitsPerSeed = 400;
#else
constexpr int kCircuitsPerSeed = 12;
#endif

// The operating point of the determined circuits of seeds 1 to 8, each
// within its bound: a linear point is held to the rounding of its own
// terms, which the rounding its unknowns carry hid up to 1e5 times over
// (a gain of 5e7 into a 6 mOhm divider answered 1e5 times its bound).
// Another count per seed for a longer run: OHMRIX_ACCURACY_CIRCUITS.
TEST(SolveAccuracy, OperatingPointsOfEverySeedWithinTheirBound) {
  const char* countText = std::getenv("OHMRIX_ACCURACY_CIRCUITS");
  const int perSeed = countText != nullptr ? std::max(1, std::atoi(countText)) : kCircuitsPerSeed;
  Tally tally[kAnalysisCount];
  {
    // That one: v1 n1 0 1, r1 n3 n2 40 Mohm, r2 n2 n3 10 kohm, r3 n1 n3
    // 6 mohm, g1 n2 0 0 n3 -8e7, f1 n2 0 v1 5e7.
    Circuit circuit;
    circuit.elements = {{'V', 1, 0, 0, 0, {1, 0}, 0, 1},   {'R', 3, 2, 0, 0, {4, 7}, 0, 1},
                        {'R', 2, 3, 0, 0, {1, 4}, 0, 2},   {'R', 1, 3, 0, 0, {6, -3}, 0, 3},
                        {'G', 2, 0, 0, 3, {-8, 7}, 0, 1},  {'F', 2, 0, 0, 0, {5, 7}, 0, 1}};
    writeCards(circuit);
    checkCircuit(circuit, tally, kOp);
    ASSERT_EQ(tally[0].answered, 1);
  }
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int trial = 0; trial < perSeed; ++trial) {
      const int nodes = 2 + static_cast<int>(random() % 4);
      const Circuit circuit = randomCircuit(random, nodes);
      if (circuit.cards.find(" n") == std::string::npos || exactVerdict(circuit) != 1) continue;
      checkCircuit(circuit, tally, kOp);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(tally[0].answered, 8 * perSeed / 5);
  std::printf("accuracy, seeds 1-8: .op %d answered (worst %.3g of the bound), %d refused by structure, %d near the "
              "limit refused\n",
              tally[0].answered, tally[0].worst, tally[0].refusedDetermined, tally[0].refused);
}

// Every point of a DC sweep of the determined circuits of seeds 1 to 8, of
// wide values and of everyday ones (op-amps of gains 1e4-1e7 among
// resistors of 100 ohm-10 Mohm), each within its bound, as their operating
// points are: a sweep point is
// checked against its equations as a time step is, and the first goes
// through the operating point's own check (a first point off by 2e7 times
// its bound, every point of some circuits off, were printed). Another
// count per seed for a longer run: OHMRIX_ACCURACY_CIRCUITS.
TEST(SolveAccuracy, DcSweepPointsOfEverySeedWithinTheirBound) {
  const char* countText = std::getenv("OHMRIX_ACCURACY_CIRCUITS");
  const int perSeed = countText != nullptr ? std::max(1, std::atoi(countText)) : kCircuitsPerSeed;
  Tally tally[kAnalysisCount];
  for (const bool everyday : {false, true}) {
    randckt::Options options;
    options.everyday = everyday;
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (everyday ? ", everyday values" : ", wide values"));
      std::mt19937 random(seed);
      for (int trial = 0; trial < perSeed; ++trial) {
        const int nodes = 2 + static_cast<int>(random() % 4);
        const Circuit circuit = randomCircuit(random, nodes, options);
        if (circuit.cards.find(" n") == std::string::npos || exactVerdict(circuit) != 1) continue;
        checkCircuit(circuit, tally, kDcSweep);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(tally[2].answered, 2 * 8 * perSeed / 6);
  std::printf("accuracy, seeds 1-8: .dc %d answered (worst %.3g of the bound), %d refused by structure, %d near the "
              "limit refused\n",
              tally[2].answered, tally[2].worst, tally[2].refusedDetermined, tally[2].refused);
}

// Sweeps whose first point was printed off with exit 0 (a difference
// amplifier 1.3e-8 off at a condition of 5.6; a loop of gains, condition
// 8.5e9, at 8.4 MV for -1 GV), and one whose loop of gains multiplies to
// exactly 1, printed at 1e29 V: each point within its bound, the singular
// one refused by name before any point.
TEST(SolveAccuracy, DcSweepsOfFiledCircuits) {
  {
    Deck d("difference amplifier\nvin in 0 dc 1\nv1 o1 0 dc 0.5\nr1 o1 n 1e3\nr2 n out 1e4\nr3 in p 1e3\n"
           "r4 p 0 1e4\ne1 out 0 p n 1e9\n.dc vin 1 2 1\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("DC");
    for (int k = 0; k < 2; ++k) {
      const long double a = 1e9L, vin = 1 + k;
      const long double exact = a * (10.0L / 11 * vin - 5.0L / 11) / (1 + a / 11);
      EXPECT_NEAR(Deck::real(p, "out", k), static_cast<double>(exact), 1e-12 * std::fabs(static_cast<double>(exact)))
          << k;
    }
  }
  {
    Deck d("loop of gains\nr1 n3 n2 1t\nr3 n4 n3 1meg\ng4 n3 0 n4 n2 2\nv5 n1 n2 1\nh6 n2 n4 v5 -1\n"
           "e7 n2 0 n1 n4 -1e9\n.dc v5 1 2 1\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("DC");
    for (int k = 0; k < 2; ++k) {
      // Within the condition times the unit roundoff of the answer.
      for (const char* n : {"n2", "n3", "n4"}) EXPECT_NEAR(Deck::real(p, n, k), -1e9 * (k + 1), 944.0 * (k + 1)) << n;
      EXPECT_NEAR(Deck::real(p, "n1", k) - Deck::real(p, "n2", k), k + 1.0, 1e-6) << k;
    }
  }
  {
    Deck d("singular loop\nvs1 n0 m1 dc 0\nrm1 m1 0 1e-3\nf1 0 n1 vs1 1e9\nrl1 n1 0 1e-3\ng2 0 n2 n1 0 1e11\n"
           "rl2 n2 0 1\nvs3 n2 m3 dc 0\nrm3 m3 0 1e6\nh3 n3 0 vs3 1e-6\nvs4 n3 m4 dc 0\nrm4 m4 0 1e12\n"
           "h4 n4 0 vs4 1e12\nef n0 x n4 0 1000001e-14\nvin x 0 dc 1e-3\n.dc vin -1 1 1\n.end\n");
    EXPECT_NE(d.run(), 0) << d.log;
    EXPECT_NE(d.log.find("singular matrix"), std::string::npos) << d.log;
    EXPECT_EQ(samplesOf(d, "DC"), 0) << d.log;
  }
}

// A circuit from its cards, as randomCircuit writes them: nodes n1, n2 ...
// and 0, values m e x.
Circuit circuitFromCards(const std::string& cards) {
  Circuit circuit;
  std::map<std::string, int> sources;  // a voltage source's name, its element
  const auto nodeNumber = [](const std::string& t) { return t == "0" ? 0 : std::stoi(t.substr(1)); };
  const auto valueOf = [](const std::string& t) {
    const std::size_t e = t.find('e');
    return Value{std::stoi(t.substr(0, e)), std::stoi(t.substr(e + 1))};
  };
  std::size_t from = 0;
  while (from < cards.size()) {
    const std::size_t end = cards.find('\n', from);
    std::vector<std::string> words;
    std::size_t at = from;
    while (at < end) {
      const std::size_t next = std::min(cards.find(' ', at), end);
      if (next > at) words.push_back(cards.substr(at, next - at));
      at = next + 1;
    }
    from = end + 1;
    Element e{};
    e.kind = static_cast<char>(words[0][0] - 'a' + 'A');
    e.index = std::stoi(words[0].substr(1));
    e.a = nodeNumber(words[1]);
    e.b = nodeNumber(words[2]);
    switch (e.kind) {
      case 'E':
      case 'G':
        e.c = nodeNumber(words[3]);
        e.d = nodeNumber(words[4]);
        e.value = valueOf(words[5]);
        break;
      case 'F':
      case 'H':
        e.control = sources.at(words[3]);
        e.value = valueOf(words[4]);
        break;
      case 'V':
      case 'I': e.value = valueOf(words[4]); break;
      default: e.value = valueOf(words[3]);
    }
    if (e.kind == 'V') sources[words[0]] = static_cast<int>(circuit.elements.size());
    if ((e.kind == 'V' || e.kind == 'I') && circuit.input < 0)
      circuit.input = static_cast<int>(circuit.elements.size());
    circuit.elements.push_back(e);
  }
  writeCards(circuit);
  EXPECT_EQ(circuit.cards, cards);
  return circuit;
}

// Circuits of gains whose answers were off by far more than their bound
// while every equation held to a thousand unit roundoffs of its terms:
// the operating point by 271 and 146 times, time steps by up to 114 times
// (56 times at a condition of 3.9e10; 19 times at a condition of 4, a
// transconductance of 3e11 beside 2 mohm). Each is refined to its
// unknowns' rounding at the operating point and at every time step.
TEST(SolveAccuracy, GainCircuitsAnsweredWithinTheirBoundAtEveryPoint) {
  const char* const decks[] = {
      "r1 n2 n1 7e0\nr2 n1 n3 4e8\ne1 n2 n1 n3 n1 7e11\nr3 n3 0 2e-1\nr4 0 n2 6e7\nv1 n2 n3 dc 7e0\n"
      "r5 n3 n1 7e3\ni1 0 0 dc 5e0\n",
      "r1 n1 n2 5e12\ng1 n4 0 n1 n2 1e1\ng2 n4 n4 n3 n1 -2e5\nr2 n3 n4 9e9\ng3 n2 n1 n3 n1 4e11\ni1 n2 0 dc 7e0\n"
      "r3 n4 n3 3e-3\nr4 n4 n2 1e11\ne1 n2 n3 n2 n4 6e11\nr5 n2 n4 6e2\nv1 0 n4 dc 2e0\n",
      "v1 n5 n2 dc 4e0\nr1 0 n5 3e9\nr2 n1 n4 9e7\nf1 n4 n1 v1 -2e7\ne1 n4 0 n3 n5 -5e0\ni1 n4 n1 dc 1e0\n"
      "e2 n3 0 n5 n1 -1e9\ng1 n1 n5 n5 n4 7e6\nr3 0 n5 1e3\ni2 n4 n5 dc 8e0\nr4 n1 0 6e2\nf2 n4 n5 v1 -9e3\n"
      "i3 n4 n1 dc 7e0\n",
      "g1 n1 0 n3 n2 3e11\nv1 n2 n1 dc 9e0\nr1 n3 n1 2e-3\ng2 n2 0 n3 n3 9e0\ng3 n3 n3 0 n3 1e9\n"
      "g4 n3 0 n2 0 8e8\n",
  };
  for (const char* deck : decks) {
    const Circuit circuit = circuitFromCards(deck);
    ASSERT_EQ(exactVerdict(circuit), 1) << deck;
    Tally tally[kAnalysisCount];
    checkCircuit(circuit, tally, kEvery);
    if (HasFatalFailure()) return;
    for (int k = 0; k < kAnalysisCount; ++k) {
      EXPECT_EQ(tally[k].answered, 1) << deck << k;
      EXPECT_LE(tally[k].worst, kErrorFactor) << deck << k;
    }
  }
}

// The singular circuits of seeds 1 to 8, through .op and .tran uic: each
// refused by name with a non-zero exit and no point written. Under uic the
// first time step's check stands alone: an ordering that grows the entries
// (a gain of 1e11 beside millisiemens) factors equations its rounding has
// made well-conditioned, and a null vector spanning 1e16 escapes the cuts of
// its small entries; singular circuits ran to their end, or printed points
// before a later step found them. Another count per seed for a longer run:
// OHMRIX_ACCURACY_CIRCUITS.
TEST(SolveAccuracy, SingularCircuitsOfEverySeedAreRefusedBeforeAnyPoint) {
  const char* countText = std::getenv("OHMRIX_ACCURACY_CIRCUITS");
  const int perSeed = countText != nullptr ? std::max(1, std::atoi(countText)) : kCircuitsPerSeed;
  std::string counts;
  int total = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Tally tally[kAnalysisCount];
    for (int trial = 0; trial < perSeed; ++trial) {
      const int nodes = 2 + static_cast<int>(random() % 4);
      const Circuit circuit = randomCircuit(random, nodes);
      if (circuit.cards.find(" n") == std::string::npos || exactVerdict(circuit) != 2) continue;
      checkCircuit(circuit, tally, kEvery);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(tally[0].singularAccepted + tally[1].singularAccepted + tally[2].singularAccepted, 0);
    counts += " " + std::to_string(tally[1].singular);
    total += tally[1].singular;
  }
  EXPECT_GT(total, 8 * perSeed / 3);
  std::printf("singular, seeds 1-8: refused at .op and .tran uic:%s\n", counts.c_str());
}

// Singular circuits whose first factors hid it: a floating part beside a
// gain of 1e11, and one beside a transconductance of 7e11, whose estimates
// of 3.3e12 and below came from factors that solve other equations by 6e-7
// and 1.5e-13 of their terms. Both were answered at .op.
TEST(SolveAccuracy, SingularCircuitsWhoseFactorsHidItAreRefused) {
  std::vector<Circuit> circuits(2);
  circuits[0].elements = {{'R', 0, 0, 0, 0, {1, 7}, 0, 1},    {'R', 1, 3, 0, 0, {7, -1}, 0, 2},
                          {'R', 0, 0, 0, 0, {9, 9}, 0, 3},    {'E', 2, 1, 2, 3, {-1, 11}, 0, 1},
                          {'R', 1, 2, 0, 0, {2, -2}, 0, 4},   {'R', 2, 3, 0, 0, {9, 2}, 0, 5}};
  circuits[1].elements = {{'V', 2, 4, 0, 0, {5, 0}, 0, 1},    {'V', 1, 2, 0, 0, {9, 0}, 0, 2},
                          {'R', 1, 1, 0, 0, {2, 0}, 0, 1},    {'G', 1, 0, 3, 2, {-7, 11}, 0, 1},
                          {'G', 3, 2, 3, 2, {-4, 6}, 0, 2},   {'R', 2, 1, 0, 0, {2, 7}, 0, 2},
                          {'G', 3, 4, 3, 1, {3, 8}, 0, 3}};
  Tally tally[kAnalysisCount];
  for (Circuit& circuit : circuits) {
    writeCards(circuit);
    ASSERT_EQ(exactVerdict(circuit), 2) << circuit.cards;
    checkCircuit(circuit, tally, kEvery);
  }
  EXPECT_EQ(tally[0].singular, 2);
}

// Circuits that printed a point breaking their own equations with exit 0:
// a loop of gains (condition 8.5e9) whose usual pivot order answered 8.4 MV
// for -1 GV; a gain of 1e7 whose output came out 1e9 V where its own
// equation gives 2.5e10 V ("kept as found"); and a nodeset that left a
// junction 31 V forward, its node's currents off by 1e293 A. Each answers
// what its equations give, or fails by name.
TEST(SolveAccuracy, PointsThatBrokeTheirEquationsAreSolvedOrRefused) {
  {
    Deck d("loop of gains\nr1 n3 n2 1t\nr3 n4 n3 1meg\ng4 n3 0 n4 n2 2\nv5 n1 n2 1\nh6 n2 n4 v5 -1\n"
           "e7 n2 0 n1 n4 -1e9\n.op\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("OP");
    // Within the condition times the unit roundoff of the answer (944 V),
    // and v5's own equation to its rounding.
    for (const char* n : {"n2", "n3", "n4"}) EXPECT_NEAR(Deck::real(p, n), -1e9, 944.0) << n;
    EXPECT_NEAR(Deck::real(p, "n1") - Deck::real(p, "n2"), 1.0, 1e-6);
  }
  {
    Deck d("gain of 1e7\nr3 n3 n1 470\nr5 n5 n2 4.7k\nr6 n6 n1 1meg\nv7 n3 0 dc 3.3\ng8 n2 n3 0 n6 1e-2\n"
           "q10 n3 n6 n4 qp\nm11 n4 n3 n2 n2 pm w=5u l=1u\ne12 e4o 0 n5 n1 0.5\ne14 o5 0 n5 inv5 1e7\n"
           "r15 e4o inv5 100\n.model qp pnp (is=1e-16 bf=100 vaf=50)\n"
           ".model pm pmos (level=1 vto=-0.7 kp=2e-5 lambda=0.02 is=1e-14)\n.op\n.end\n");
    if (d.run() == 0) {
      const DataPlot* p = d.plot("OP");
      const double o5 = Deck::real(p, "o5"), gain = 1e7 * (Deck::real(p, "n5") - Deck::real(p, "inv5"));
      EXPECT_NEAR(o5, gain, 1e-9 * std::fabs(gain)) << d.log;
    } else {
      EXPECT_NE(d.log.find("Operating point does not satisfy the circuit equations"), std::string::npos) << d.log;
      EXPECT_EQ(samplesOf(d, "OP"), 0) << d.log;
    }
  }
  {
    Deck d("junction\nr1 n1 0 2.2k\nv5 n4 0 dc 5\nd8 n1 n2 dm\ne10 o4 0 n1 inv4 1e5\nr11 n4 inv4 10k\n"
           "r12 o4 inv4 100k\nm14 n3 n1 o4 0 nm w=5u l=1u\n.model dm d (is=1e-14)\n"
           ".model nm nmos (level=1 vto=0.7 kp=2e-5 lambda=0.02 is=1e-14)\n"
           ".nodeset v(n1)=-1.017941e-09 v(n2)=0.0219999976324 v(n3)=-49.8933861913 v(n4)=4.9999999945 "
           "v(o4)=-49.9945005611 v(inv4)=0.000499943988268\n.op\n.end\n");
    if (d.run() == 0) {
      EXPECT_NEAR(Deck::real(d.plot("OP"), "n3"), -0.797, 0.01) << d.log;
    } else {
      EXPECT_EQ(samplesOf(d, "OP"), 0) << d.log;
    }
  }
}

}  // namespace
