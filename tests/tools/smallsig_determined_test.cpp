// Whether the small-signal analyses answer every circuit whose operating
// point is answered and whose small-signal equations are determined: a
// seeded table of random linear circuits of resistors from 1 mohm to 10 Tohm,
// controlled sources (E, F, G, H) of gains from 1 to 1e12 and, in half of
// them, capacitors and inductors, through .op and then .ac (at one frequency
// and over nine decades),
// .tf, .sens (DC and AC), .noise and .pz. The exact rank of the DC equations
// (over two large primes) says whether the operating point is determined;
// the equations at the frequency asked are solved in extended precision
// (complex, partial pivoting, from the values as doubles), and their
// condition is that of the equations scaled by rows and then columns to a
// largest entry of 1. Below kAnsweredBelow none may be refused as singular,
// and the AC answer at every point of a sweep (whichever frequency its pivot
// order was chosen at) and the transfer function must lie within their
// condition times the unit roundoff of the reference (see judge).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "tests/tools/random_circuits.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

using randckt::Circuit;
using randckt::Element;
using randckt::Entry;
using randckt::exactVerdict;
using randckt::name;
using randckt::node;
using randckt::Value;

using Real = long double;
using Complex = std::complex<Real>;
using ComplexMatrix = std::vector<std::vector<Complex>>;

// Solves m x = b by elimination with partial pivoting (m and b copied); an
// empty vector where a pivot is exactly zero.
std::vector<Complex> solve(const ComplexMatrix& m, const std::vector<Complex>& b) {
  return randckt::solveDense(m, b, randckt::ZeroPivot::kEmpty);
}

// The equations at s (0 for DC) as the simulator stamps them in doubles,
// their solutions in extended precision (refined once) and the condition of
// the scaled equations in the infinity norm: infinite where the elimination
// meets an exact zero.
struct Reference {
  std::vector<std::string> names;
  std::vector<int> nodeNumber;
  ComplexMatrix m;
  std::vector<Complex> b;
  std::vector<std::vector<Real>> stamps;  // the sum of the stamps' magnitudes in each entry
  std::vector<Real> column;
  Real condition = INFINITY;
  bool branch(std::size_t j) const { return nodeNumber[j] == 0; }
  int unknownOfNode(int n) const {
    if (n == 0) return -1;
    for (std::size_t j = 0; j < nodeNumber.size(); ++j)
      if (nodeNumber[j] == n) return static_cast<int>(j);
    return -1;
  }
  // The solution for right-hand side r (refined once), empty where singular.
  std::vector<Complex> solution(const std::vector<Complex>& r) const {
    std::vector<Complex> x = solve(m, r);
    if (x.empty()) return x;
    std::vector<Complex> residual(r);
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = 0; j < x.size(); ++j) residual[i] -= m[i][j] * x[j];
    const std::vector<Complex> dx = solve(m, residual);
    if (dx.empty()) return {};
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += dx[i];
    return x;
  }
  // The error each unknown of the solution x for right-hand side r may carry,
  // per unit roundoff: its condition's share of the largest scaled unknown,
  // what the rounding of the stamps (and of the right-hand side's entries)
  // moves it by, or the rounding scale of its kind, whichever is larger.
  // Stamps that cancel (a source sensing one node twice) leave their
  // rounding in an entry of any size; a current worked out beside others
  // of 5e12 A is known to their rounding, not to its own.
  std::vector<Real> allowed(const std::vector<Complex>& x, const std::vector<Complex>& r) const {
    const std::size_t n = x.size();
    Real scale = 0;
    for (std::size_t j = 0; j < n; ++j) scale = std::max(scale, std::abs(column[j] * x[j]));
    std::vector<Real> rounding(n);
    for (std::size_t i = 0; i < n; ++i) {
      rounding[i] = std::abs(r[i]);
      for (std::size_t j = 0; j < n; ++j) rounding[i] += stamps[i][j] * std::abs(x[j]);
    }
    Real kindScale[2] = {0, 0};
    for (std::size_t j = 0; j < n; ++j) kindScale[branch(j)] = std::max(kindScale[branch(j)], std::abs(x[j]));
    for (const bool nodeRows : {true, false}) {
      for (std::size_t i = 0; i < n; ++i) {
        if (branch(i) == nodeRows) continue;
        Real sum = 0;
        for (std::size_t j = 0; j < n; ++j)
          if (branch(j) == branch(i)) sum += std::abs(m[i][j]);
        kindScale[nodeRows] = std::max(kindScale[nodeRows], sum * kindScale[!nodeRows]);
      }
    }
    std::vector<Real> bound(n);
    for (std::size_t j = 0; j < n; ++j) bound[j] = std::max(std::max(condition, Real(1)) * scale / column[j],
                                                             kindScale[branch(j)]);
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<Complex> e(n, 0);
      e[k] = 1;
      const std::vector<Complex> inverse = solve(m, e);
      for (std::size_t j = 0; j < n && !inverse.empty(); ++j)
        bound[j] = std::max(bound[j], std::abs(inverse[j]) * rounding[k]);
    }
    return bound;
  }
};

Reference reference(const Circuit& circuit, double omega) {
  Reference ref;
  const std::size_t n = randckt::unknowns(circuit);
  // Summed in doubles, as the simulator sums the stamps.
  std::vector<std::vector<std::complex<double>>> sums(n, std::vector<std::complex<double>>(n, 0.0));
  ref.stamps.assign(n, std::vector<Real>(n, 0));
  ref.b.assign(n, 0);
  const auto stamp = [&](int r, int c, const Value& v, Entry entry, bool negate) {
    const double x = v.real();
    std::complex<double> y = x;
    if (entry == Entry::kReciprocal) y = 1.0 / x;
    if (entry == Entry::kTimesS) y = std::complex<double>(0.0, omega * x);
    sums[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] += negate ? -y : y;
    ref.stamps[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] += std::abs(y);
  };
  const auto source = [&](int r, const Value& v, bool negate) {
    const double x = v.real();
    ref.b[static_cast<std::size_t>(r)] += negate ? -x : x;
  };
  ref.names = randckt::stampEquations(circuit, stamp, source, randckt::Cancelling::kStamped, &ref.nodeNumber);
  ref.m.assign(n, std::vector<Complex>(n, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) ref.m[i][j] = Complex(sums[i][j].real(), sums[i][j].imag());
  std::vector<Real> rowScale(n, 0);
  ref.column.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) rowScale[i] = std::max(rowScale[i], std::abs(ref.m[i][j]));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (rowScale[i] > 0) ref.column[j] = std::max(ref.column[j], std::abs(ref.m[i][j]) / rowScale[i]);
  for (std::size_t i = 0; i < n; ++i)
    if (rowScale[i] == 0 || ref.column[i] == 0) return ref;
  ComplexMatrix scaled(n, std::vector<Complex>(n));
  Real norm = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Real rowSum = 0;
    for (std::size_t j = 0; j < n; ++j) {
      scaled[i][j] = ref.m[i][j] / (rowScale[i] * ref.column[j]);
      rowSum += std::abs(scaled[i][j]);
    }
    norm = std::max(norm, rowSum);
  }
  std::vector<Real> inverseRows(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<Complex> e(n, 0);
    e[k] = 1;
    const std::vector<Complex> column = solve(scaled, e);
    if (column.empty()) return ref;
    for (std::size_t i = 0; i < n; ++i) inverseRows[i] += std::abs(column[i]);
  }
  ref.condition = norm * *std::max_element(inverseRows.begin(), inverseRows.end());
  return ref;
}

// Below this condition of the scaled equations a determined circuit must be
// answered: a decade under the one the simulator refuses at (1e-3 over the
// unit roundoff, 9e12).
constexpr double kAnsweredBelow = 1e12;

// How many unit roundoffs of the error bound an answer may be off.
constexpr double kErrorFactor = 1024.0;

// The analyses run after the operating point, each in a deck of its own.
enum Analysis { kAc, kAcSweep, kTf, kSens, kSensAc, kNoise, kPz, kAnalyses };
const char* const kAnalysisNames[kAnalyses] = {".ac", ".ac sweep", ".tf", ".sens", ".sens ac", ".noise", ".pz"};

// The sweep's frequencies: a decade a point from 10 mHz to 1 MHz, each
// point compared with the equations at its own frequency.
constexpr int kSweepPoints = 9;
double sweepFrequency(int i) { return std::pow(10.0, -2.0 + i); }

struct Tally {
  int judged[kAnalyses] = {};           // determined below kAnsweredBelow, their .op answered
  int refused[kAnalyses] = {};          // of those, refused as singular
  int failed[kAnalyses] = {};           // of those, failed otherwise
  int wrong[kAnalyses] = {};            // of those, answered beyond the bound (.ac, .tf)
  double worst[kAnalyses] = {};         // the largest error over the bound's unit
  // Circuits whose loaded stamps cancel (see stampsCancel): how many were
  // judged, how many beyond the bound, the largest error.
  int cancelling[kAnalyses] = {};
  int cancellingWrong[kAnalyses] = {};
  double cancellingWorst[kAnalyses] = {};
  int opAnswered = 0, opRefused = 0, skipped = 0;
  std::map<std::string, int> messages;  // the failures' closing messages
};

bool refusedAsSingular(const std::string& log) {
  return log.find("singular matrix") != std::string::npos || log.find("Matrix is singular") != std::string::npos;
}

// The largest error of `got` against `want` over its allowed error (see
// Reference::allowed) times the unit roundoff; *worstName: that unknown's.
double errorOverBound(const Reference& ref, const std::vector<Complex>& want, const std::vector<Complex>& got,
                      const std::vector<Complex>& rhs, const std::vector<std::size_t>& judged, std::string* worstName) {
  constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
  const std::vector<Real> allowed = ref.allowed(want, rhs);
  Real worst = 0;
  for (const std::size_t j : judged) {
    const Real off = std::abs(got[j] - want[j]);
    if (off == 0) continue;
    const Real error = allowed[j] > 0 ? off / (allowed[j] * u) : Real(INFINITY);
    if (!(error <= worst)) {
      worst = error;
      *worstName = ref.names[j];
    }
  }
  return static_cast<double>(worst);
}

// errorOverBound over every unknown of an AC sweep's point i.
double sweepPointOverBound(const Reference& at, const std::vector<Complex>& want, const DataPlot* p, int i,
                           std::string* worstName) {
  std::vector<Complex> point;
  std::vector<std::size_t> all;
  for (std::size_t j = 0; j < want.size(); ++j) {
    const std::complex<double> v = Deck::cx(p, at.names[j], i);
    point.emplace_back(v.real(), v.imag());
    all.push_back(j);
  }
  return errorOverBound(at, want, point, at.b, all, worstName);
}

// Whether a controlled current source's stamps cancel where they are
// loaded: one whose output terminals are one node adds and subtracts its
// gain in the same entries, whose sum keeps the rounding of that gain (g2
// n3 n3 n3 0 1e10 beside 33 S leaves 33 S known to 2e-6 S), beyond what
// Reference::allowed grants for it. Such circuits are counted apart and
// held to kCancellingFactor (a 1e10 S source sensing its own node beside 33
// S leaves 1.8e4).
constexpr double kCancellingFactor = 64 * kErrorFactor;
bool stampsCancel(const Circuit& circuit) {
  for (const Element& e : circuit.elements)
    if (e.a == e.b && (e.kind == 'G' || e.kind == 'F')) return true;
  return false;
}

// Counts one judged result: beyond the bound it fails the test (a circuit
// whose stamps cancel: beyond kCancellingFactor, counted apart).
void judge(Tally& tally, int k, bool cancels, double error, const std::string& what) {
  if (cancels) {
    ++tally.cancelling[k];
    if (!(error <= kErrorFactor)) ++tally.cancellingWrong[k];
    tally.cancellingWorst[k] = std::max(tally.cancellingWorst[k], error);
    EXPECT_LE(error, kCancellingFactor) << what;
    return;
  }
  tally.worst[k] = std::max(tally.worst[k], error);
  if (!(error <= kErrorFactor)) ++tally.wrong[k];
  EXPECT_LE(error, kErrorFactor) << what;
}

// Runs the circuit through .op and, where that answers, the small-signal
// analyses at the angular frequency omega.
void checkCircuit(const Circuit& circuit, double omega, Tally& tally) {
  SCOPED_TRACE(circuit.cards);
  if (circuit.output == 0 || exactVerdict(circuit) != 1) {
    ++tally.skipped;
    return;
  }
  {
    Deck d("random\n" + circuit.cards + ".op\n.end\n");
    ASSERT_NE(d.circuit, nullptr) << d.log;
    if (d.run() != 0) {
      ++tally.opRefused;
      return;
    }
    ++tally.opAnswered;
  }
  const bool cancels = stampsCancel(circuit);
  const Reference dc = reference(circuit, 0.0);
  const Reference ac = reference(circuit, omega);
  char frequency[64];
  std::snprintf(frequency, sizeof frequency, "lin 1 %.17g %.17g", omega / (2 * M_PI), omega / (2 * M_PI));
  const std::string out = node(circuit.output);
  const std::string in = circuit.input >= 0 ? name(circuit.elements[static_cast<std::size_t>(circuit.input)]) : "";
  for (int k = 0; k < kAnalyses; ++k) {
    const Reference& ref = k == kTf || k == kSens ? dc : ac;
    if (!(ref.condition < kAnsweredBelow)) continue;
    if ((k == kTf || k == kNoise) && in.empty()) continue;
    if (k == kPz && circuit.other == 0) continue;
    std::string card;
    switch (k) {
      case kAc: card = std::string(".ac ") + frequency; break;
      case kAcSweep: card = ".ac dec 1 0.01 1meg"; break;
      case kTf: card = ".tf v(" + out + ") " + in; break;
      case kSens: card = ".sens v(" + out + ")"; break;
      case kSensAc: card = ".sens v(" + out + ") ac " + frequency; break;
      case kNoise: card = ".noise v(" + out + ") " + in + " " + frequency; break;
      default: card = ".pz " + node(circuit.other) + " 0 " + out + " 0 vol pz";
    }
    SCOPED_TRACE(card);
    Deck d("random\n" + circuit.cards + card + "\n.end\n");
    ASSERT_NE(d.circuit, nullptr) << d.log;
    const int rc = d.run();
    ++tally.judged[k];
    if (rc != 0) {
      if (refusedAsSingular(d.log)) {
        ++tally.refused[k];
        ADD_FAILURE() << "refused, condition " << static_cast<double>(ref.condition) << "\n" << d.log;
      } else {
        // A pole-zero analysis whose transfer function is identically zero
        // (its input held by a source) says so by name.
        ++tally.failed[k];
        // The AC points' equations are solved to their rounding.
        if (k == kAc || k == kAcSweep || k == kSensAc || k == kNoise)
          ADD_FAILURE() << "failed, condition " << static_cast<double>(ref.condition) << "\n" << d.log;
        const std::size_t at = d.log.find("simulation aborted");
        ++tally.messages[std::string(kAnalysisNames[k]) + ": " +
                         (at == std::string::npos ? d.log.substr(0, 80) : d.log.substr(at, d.log.find('\n', at) - at))];
      }
      continue;
    }
    std::vector<Complex> rhs = ac.b, want, got;
    std::vector<std::size_t> judged;
    const Reference* solved = &ac;
    if (k == kAcSweep) {
      // Each point against the equations at its frequency (an order chosen
      // at one frequency solves the others); counted once, by its worst
      // point.
      const DataPlot* p = d.plot("AC");
      ASSERT_NE(p, nullptr) << d.log;
      double worst = 0.0;
      std::string worstName;
      for (int i = 0; i < kSweepPoints; ++i) {
        const Reference at = reference(circuit, 2 * M_PI * sweepFrequency(i));
        if (!(at.condition < kAnsweredBelow)) continue;
        const std::vector<Complex> x = at.solution(at.b);
        ASSERT_FALSE(x.empty());
        std::string name;
        const double error = sweepPointOverBound(at, x, p, i, &name);
        if (!(error <= worst)) {
          worst = error;
          worstName = name + " at " + std::to_string(sweepFrequency(i)) + " Hz";
        }
      }
      judge(tally, k, cancels, worst, worstName + "\n" + d.log);
      continue;
    }
    if (k == kAc) {
      want = ac.solution(rhs);
      const DataPlot* p = d.plot("AC");
      ASSERT_NE(p, nullptr) << d.log;
      for (std::size_t j = 0; j < want.size(); ++j) {
        const std::complex<double> v = Deck::cx(p, ac.names[j]);
        got.emplace_back(v.real(), v.imag());
        judged.push_back(j);
      }
    } else if (k == kTf) {
      // The output for a unit input: a voltage source's branch equation,
      // or a current source's terminals.
      solved = &dc;
      const Element& source = circuit.elements[static_cast<std::size_t>(circuit.input)];
      rhs.assign(dc.b.size(), 0);
      if (source.kind == 'V') {
        for (std::size_t j = 0; j < dc.names.size(); ++j)
          if (dc.names[j] == in + "#branch") rhs[j] = 1;
      } else {
        if (const int a = dc.unknownOfNode(source.a); a >= 0) rhs[static_cast<std::size_t>(a)] -= 1;
        if (const int b = dc.unknownOfNode(source.b); b >= 0) rhs[static_cast<std::size_t>(b)] += 1;
      }
      want = dc.solution(rhs);
      const int o = dc.unknownOfNode(circuit.output);
      ASSERT_GE(o, 0);
      got.assign(want.size(), 0);
      got[static_cast<std::size_t>(o)] = Deck::real(d.plot("TF"), "Transfer_function");
      judged.push_back(static_cast<std::size_t>(o));
    } else {
      continue;
    }
    ASSERT_FALSE(want.empty());
    std::string worstName;
    const double error = errorOverBound(*solved, want, got, rhs, judged, &worstName);
    std::ostringstream what;
    what << worstName << " condition " << static_cast<double>(solved->condition) << "\n" << d.log;
    judge(tally, k, cancels, error, what.str());
  }
}

#ifdef NDEBUG
constexpr int kCircuitsPerSeed = 3000;
#else
constexpr int kCircuitsPerSeed = 40;
#endif

// Seeds 1 to 8 (another count per seed: OHMRIX_SMALLSIG_CIRCUITS), half of
// the circuits with capacitors and inductors, each at a frequency of its
// own from 10 mHz to 1 MHz.
TEST(SmallSignalDetermined, RandomCircuitsOfWideValuesInEverySmallSignalAnalysis) {
  const char* countText = std::getenv("OHMRIX_SMALLSIG_CIRCUITS");
  const int perSeed = countText != nullptr ? std::max(1, std::atoi(countText)) : kCircuitsPerSeed;
  Tally tally;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int trial = 0; trial < perSeed; ++trial) {
      const int nodes = 2 + static_cast<int>(random() % 4);
      randckt::Options options;
      options.reactive = trial % 2 == 1;
      options.acValues = true;  // every independent source's AC value equals its DC value
      Circuit circuit = randckt::randomCircuit(random, nodes, options);
      const double omega = 2 * M_PI * std::pow(10.0, -2.0 + static_cast<double>(random() % 9));
      // The output: a node some element names; the pole-zero input another.
      std::vector<int> named;
      for (const Element& e : circuit.elements)
        for (int t : {e.a, e.b})
          if (t != 0 && std::find(named.begin(), named.end(), t) == named.end()) named.push_back(t);
      if (named.empty()) continue;
      circuit.output = named[random() % named.size()];
      for (int t : named)
        if (t != circuit.output) circuit.other = t;
      checkCircuit(circuit, omega, tally);
      if (HasFatalFailure()) return;
    }
  }
  std::printf("small-signal table: .op %d answered, %d refused, %d skipped (singular or undecided)\n",
              tally.opAnswered, tally.opRefused, tally.skipped);
  for (int k = 0; k < kAnalyses; ++k)
    std::printf("  %-9s %5d judged, %4d refused as singular, %4d failed otherwise, %4d wrong (worst %.3g)\n",
                kAnalysisNames[k], tally.judged[k], tally.refused[k], tally.failed[k], tally.wrong[k],
                tally.worst[k]);
  for (int k = 0; k < kAnalyses; ++k)
    if (tally.cancelling[k] > 0)
      std::printf("  %-9s %5d of them with stamps that cancel, %4d beyond the bound (worst %.3g)\n",
                  kAnalysisNames[k], tally.cancelling[k], tally.cancellingWrong[k], tally.cancellingWorst[k]);
  for (const auto& [text, times] : tally.messages) std::printf("  %5d %s\n", times, text.c_str());
  // The table holds circuits judged in every analysis.
  for (int k = 0; k < kAnalyses; ++k) EXPECT_GT(tally.judged[k], perSeed / 2) << kAnalysisNames[k];
}

// A determined circuit whose usual complex pivot order finds no pivot (a
// gain of 7e10 and a transconductance of 6e11 S beside ohms): ordered
// again on its equilibrated values, every small-signal analysis answers.
// 1 A into 90 Mohm at n3, every node at 9e7 V (to a millionth: the
// factors are not refined).
TEST(SmallSignalDetermined, APivotFarBelowItsRowsLargestIsOrderedAgainInAC) {
  const std::string cards =
      "r1 n2 n1 3e3\ne1 n1 n2 n4 n1 7e10\ng1 n1 n1 n2 0 6e11\nr2 0 n3 9e7\ne2 n2 n3 n4 n1 2e0\nr3 n3 n4 2e0\n"
      "g2 n3 n1 n2 n2 4e2\ni9 0 n3 dc 0 ac 1\n";
  for (const char* analysis : {".ac lin 3 0.01 1meg", ".noise v(n2) i9 lin 2 1 1k", ".sens v(n2) ac lin 2 1 1k"}) {
    SCOPED_TRACE(analysis);
    Deck d("gains\n" + cards + analysis + "\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
    if (analysis[1] != 'a') continue;
    const DataPlot* p = d.plot("AC");
    for (int i = 0; i < 3; ++i) {
      for (const char* n : {"n1", "n2", "n3", "n4"}) {
        const std::complex<double> v = Deck::cx(p, n, i);
        EXPECT_NEAR(v.real(), 9e7, 9e7 * 1e-6) << n << " " << i;
        EXPECT_NEAR(v.imag(), 0.0, 9e7 * 1e-6) << n << " " << i;
      }
    }
  }
}

// The same gains with 1 uF from n1 to ground and 1 A in: at 10 mHz the
// AC point is solved in the order on the equilibrated values (the usual
// one finds no pivot, or misses the point), whose fill-in made every later
// point's factorisation dearer for the rest of the sweep. A later point
// takes the usual order up again, as a Newton call does, counted in the
// statistics; every point of the sweep within its bound.
TEST(SmallSignalDetermined, AnACSweepTakesTheUsualOrderUpAgainAfterAFallback) {
  Circuit circuit;
  circuit.acValues = true;
  circuit.elements = {
      {'R', 2, 1, 0, 0, {3, 3}, 0, 1},  {'E', 1, 2, 4, 1, {7, 10}, 0, 1}, {'G', 1, 1, 2, 0, {6, 11}, 0, 1},
      {'R', 0, 3, 0, 0, {9, 7}, 0, 2},  {'E', 2, 3, 4, 1, {2, 0}, 0, 2},  {'R', 3, 4, 0, 0, {2, 0}, 0, 3},
      {'G', 3, 1, 2, 2, {4, 2}, 0, 2},  {'C', 1, 0, 0, 0, {1, -6}, 0, 1}, {'I', 0, 3, 0, 0, {1, 0}, 0, 1},
  };
  randckt::writeCards(circuit);
  const auto acChecks = [](const Deck& d) {
    const EngineCircuit* c = d.circuit != nullptr ? d.circuit->engine_circuit : nullptr;
    return c != nullptr && c->stats != nullptr ? c->stats->checks[ANALYSIS_AC][CHECK_AC] : AnswerCheckCounts{};
  };
  {
    Deck first("gains\n" + circuit.cards + ".ac lin 1 0.01 0.01\n.end\n");
    ASSERT_EQ(first.run(), 0) << first.log;
    EXPECT_GE(acChecks(first).fallbackOrders, 1);
    EXPECT_EQ(acChecks(first).usualOrderRegained, 0);
  }
  Deck d("gains\n" + circuit.cards + ".ac dec 1 0.01 1meg\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_GE(acChecks(d).fallbackOrders, 1);
  EXPECT_GE(acChecks(d).usualOrderRegained, 1);
  const DataPlot* p = d.plot("AC");
  ASSERT_NE(p, nullptr) << d.log;
  for (int i = 0; i < kSweepPoints; ++i) {
    SCOPED_TRACE(sweepFrequency(i));
    const Reference at = reference(circuit, 2 * M_PI * sweepFrequency(i));
    ASSERT_LT(at.condition, kAnsweredBelow);
    const std::vector<Complex> x = at.solution(at.b);
    ASSERT_FALSE(x.empty());
    std::string name;
    // g1 drives n1 from itself: its stamps cancel (see stampsCancel).
    EXPECT_LE(sweepPointOverBound(at, x, p, i, &name), kCancellingFactor) << name;
  }
}

// A gain of 6e10 whose usual complex pivot order answered v(n3) - v(n1) =
// 6.1e-5 V for 1e-10 V, and a current through 7 mohm of 8.7 mA for 14 nA:
// the point at which the order is chosen misses its own equations, is
// refined, and so is every point after it.
TEST(SmallSignalDetermined, APointOffItsEquationsIsRefinedAtEveryFrequency) {
  Deck d("gain\nv1 0 n1 dc 6 ac 6\nr1 n2 n3 9e7\ne1 n3 0 n2 n1 -6e10\nr2 n2 n2 7e10\nr3 n3 n1 7e-3\n"
         ".ac dec 1 0.1 1meg\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("AC");
  const double difference = 6.0 / (1.0 + 6e10);  // v(n3) - v(n1), v(n2) = v(n3)
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR((Deck::cx(p, "n3", i) - Deck::cx(p, "n1", i)).real(), difference, 1e-11);
    EXPECT_NEAR((Deck::cx(p, "n2", i) - Deck::cx(p, "n3", i)).real(), 0.0, 1e-11);
    EXPECT_NEAR(Deck::cx(p, "v1#branch", i).real(), -difference / 7e-3, 1e-12);
  }
}

// A current source circulating 9 A through a zero-volt E source, every node
// at exactly 0 V: with the operating point's pivot order the AC point's
// node rows carry rounding of 1e-52 beside terms of 1e-49, which no order
// or refinement brings to their own terms' rounding. The point is right
// (its unknowns are off by far less than the rounding of 9 A) and stands,
// flagged; it was refused.
TEST(SmallSignalDetermined, AnACPointOfZerosBesideAmperesIsAnswered) {
  Deck d("zeros\ni1 n4 n2 dc 9 ac 9\nr1 n4 0 3e6\nr2 n3 n3 5e2\ni2 n1 n1 dc 1 ac 1\ng1 0 n3 0 n1 -9e7\n"
         "e1 n4 n1 n3 0 1e5\nc1 n3 n3 2e-12\ne2 n4 n2 n3 n3 9e1\nr3 0 n4 3e-1\nr4 n3 n2 2e-3\nc2 0 n3 3e-12\n"
         ".ac dec 1 0.01 1meg\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("AC");
  ASSERT_NE(p, nullptr) << d.log;
  for (int i = 0; i < 9; ++i) {
    for (const char* n : {"n1", "n2", "n3", "n4", "e1#branch"}) {
      EXPECT_LT(std::abs(Deck::cx(p, n, i)), 1e-12) << n << " " << i;
    }
    EXPECT_NEAR(std::abs(Deck::cx(p, "e2#branch", i)), 9.0, 9e-12) << i;
  }
}

// A capacitance whose admittance overflows above 10 MHz (2 pi f 1e300 F):
// the points below are printed, and the run ends at the first point whose
// equations hold an infinite entry, printing no point that is not a number.
TEST(SmallSignalDetermined, AnACPointWhoseEquationsCannotBeSolvedIsNotPrinted) {
  Deck d("overflow\nv1 n1 0 dc 0 ac 1\nr1 n1 n2 1k\nc1 n2 0 1e300\n.ac dec 1 1 1e12\n.end\n");
  EXPECT_NE(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("AC");
  ASSERT_NE(p, nullptr) << d.log;
  const DataVector* v = Deck::vector(p, "n2");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->sample_count, 8) << d.log;  // 1 Hz .. 10 MHz
  for (int i = 0; i < v->sample_count; ++i) {
    EXPECT_TRUE(std::isfinite(Deck::cx(p, "n2", i).real())) << i;
    EXPECT_TRUE(std::isfinite(Deck::cx(p, "v1#branch", i).real())) << i;
  }
}
}  // namespace
