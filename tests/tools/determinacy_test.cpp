// Whether a circuit's equations determine every unknown, against the exact
// rank of its modified nodal equations worked out here: a seeded table of
// random linear circuits (R, C, L, V, I, E, F, G, H with whole-number
// values) through the operating point and a transient with uic, whose time
// steps solve G + C/h. None that the rank says is determined may be
// refused, none it says is singular accepted, and a refusal names an unknown
// that the null vectors of the equations move. Beside them: parts tied to
// ground by 1 Mohm to 1 Tohm under every gmin from 0 to 1e-6, and circuits
// that look like others but are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/exact_rank.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using smallsig::namedInWarnings;
using smallsig::samplesOf;

using exact::Field;
using exact::Matrix;
using exact::reduce;

// The same operations in extended precision, for the equations' condition.
struct RealField {
  using T = long double;
  long double add(long double a, long double b) const { return a + b; }
  long double sub(long double a, long double b) const { return a - b; }
  long double mul(long double a, long double b) const { return a * b; }
  long double of(long long n) const { return static_cast<long double>(n); }
  long double ratio(long long n, long long d) const { return static_cast<long double>(n) / static_cast<long double>(d); }
};

// The unknowns some null vector of m moves (m x = 0), from its reduced form.
std::set<int> nullSupport(const Field& f, Matrix m) {
  const int n = static_cast<int>(m.size());
  const std::vector<int> pivots = reduce(f, m);
  std::set<int> support;
  std::vector<char> isPivot(n, 0);
  for (int c : pivots) isPivot[c] = 1;
  for (int free = 0; free < n; ++free) {
    if (isPivot[free]) continue;
    support.insert(free);
    for (std::size_t r = 0; r < pivots.size(); ++r)
      if (m[r][free] != 0) support.insert(pivots[r]);
  }
  return support;
}

Matrix transpose(const Matrix& m) {
  Matrix t(m.size(), std::vector<uint64_t>(m.size()));
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < m.size(); ++j) t[j][i] = m[i][j];
  return t;
}

struct Element {
  char kind;
  int a, b, c, d;  // terminals (c, d: sensing terminals of E and G)
  long long value;  // ohms, farads, henries, volts, amperes or gain: value / per
  long long per;
  int control;     // F, H: the index of the sensed voltage source
  int index;       // the element's number among its kind
};

struct Circuit {
  std::vector<Element> elements;
  std::string cards;
};

std::string name(const Element& e) {
  return std::string(1, static_cast<char>(e.kind - 'A' + 'a')) + std::to_string(e.index);
}
std::string node(int n) { return n == 0 ? "0" : "n" + std::to_string(n); }

std::string valueText(const Element& e) {
  if (e.per == 1) return std::to_string(e.value);
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", static_cast<double>(e.value) / static_cast<double>(e.per));
  return text;
}

// A random circuit on nodes 1..nodes: an element's terminals are random (a
// pair may coincide), its value a small whole number. Wide: resistors of
// 1 mOhm to 10 Tohm and gains of 1 to 1e12 (whole decades, either sign).
Circuit randomCircuit(std::mt19937& random, int nodes, bool wide = false) {
  Circuit circuit;
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int count = nodes + pick(nodes + 3);
  std::map<char, int> counts;
  std::vector<int> sources;  // indexes of voltage sources, for F and H
  const char kinds[] = "RRRRCCLVVIEFGH";
  for (int k = 0; k < count; ++k) {
    Element e{};
    e.kind = kinds[pick(static_cast<int>(sizeof kinds) - 1)];
    if ((e.kind == 'F' || e.kind == 'H') && sources.empty()) e.kind = 'V';
    e.a = pick(nodes + 1);
    e.b = pick(nodes + 1);
    e.c = pick(nodes + 1);
    e.d = pick(nodes + 1);
    e.value = 1 + pick(9);
    e.per = 1;
    const bool gain = e.kind == 'E' || e.kind == 'F' || e.kind == 'G' || e.kind == 'H';
    if (gain) e.value = (pick(2) ? 1 : -1) * (1 + pick(3));
    if (wide && e.kind == 'R') {
      const int decade = pick(17) - 3;
      e.value = 1;
      for (int k = 0; k < std::abs(decade); ++k) (decade < 0 ? e.per : e.value) *= 10;
    } else if (wide && gain) {
      const int decade = pick(13);
      long long g = 1;
      for (int k = 0; k < decade; ++k) g *= 10;
      e.value = (pick(2) ? 1 : -1) * g;
    }
    if (e.kind == 'F' || e.kind == 'H') e.control = sources[pick(static_cast<int>(sources.size()))];
    e.index = ++counts[e.kind];
    if (e.kind == 'V') sources.push_back(static_cast<int>(circuit.elements.size()));
    circuit.elements.push_back(e);
  }
  for (const Element& e : circuit.elements) {
    std::string line = name(e) + " " + node(e.a) + " " + node(e.b);
    switch (e.kind) {
      case 'E':
      case 'G': line += " " + node(e.c) + " " + node(e.d) + " " + valueText(e); break;
      case 'F':
      case 'H': line += " " + name(circuit.elements[e.control]) + " " + valueText(e); break;
      case 'V':
      case 'I': line += " dc " + valueText(e); break;
      default: line += " " + valueText(e);
    }
    circuit.cards += line + "\n";
  }
  return circuit;
}

// The modified nodal equations of a circuit at s = 1/h (0: DC), over the
// field: one unknown per node that some element names and per branch (V, L,
// E, H), with their names.
template <typename F>
struct Equations {
  std::vector<std::vector<typename F::T>> m;
  std::vector<std::string> names;
};

template <typename F>
Equations<F> equations(const F& f, const Circuit& circuit, long long sNum, long long sDen) {
  std::map<int, int> nodeIndex;
  std::vector<std::string> names;
  for (const Element& e : circuit.elements) {
    std::vector<int> terminals = {e.a, e.b};
    if (e.kind == 'E' || e.kind == 'G') {
      terminals.push_back(e.c);
      terminals.push_back(e.d);
    }
    for (int t : terminals) {
      if (t != 0 && !nodeIndex.count(t)) nodeIndex[t] = 0;
    }
  }
  for (auto& [n, index] : nodeIndex) {
    index = static_cast<int>(names.size());
    names.push_back(node(n));
  }
  std::map<int, int> branch;  // element -> unknown
  for (std::size_t k = 0; k < circuit.elements.size(); ++k) {
    const char kind = circuit.elements[k].kind;
    if (kind == 'V' || kind == 'L' || kind == 'E' || kind == 'H') {
      branch[static_cast<int>(k)] = static_cast<int>(names.size());
      names.push_back(name(circuit.elements[k]) + "#branch");
    }
  }
  const int n = static_cast<int>(names.size());
  std::vector<std::vector<typename F::T>> m(n, std::vector<typename F::T>(n, 0));
  const auto at = [&](int t) { return t == 0 ? -1 : nodeIndex.at(t); };
  const auto stamp = [&](int r, int c, typename F::T v) {
    if (r >= 0 && c >= 0) m[r][c] = f.add(m[r][c], v);
  };
  const auto conductance = [&](int a, int b, typename F::T g) {
    stamp(at(a), at(a), g);
    stamp(at(b), at(b), g);
    stamp(at(a), at(b), f.sub(0, g));
    stamp(at(b), at(a), f.sub(0, g));
  };
  const auto branchStamp = [&](int a, int b, int k) {
    stamp(at(a), k, 1);
    stamp(at(b), k, f.sub(0, 1));
    stamp(k, at(a), 1);
    stamp(k, at(b), f.sub(0, 1));
  };
  for (std::size_t k = 0; k < circuit.elements.size(); ++k) {
    const Element& e = circuit.elements[k];
    const typename F::T g = f.ratio(e.value, e.per);
    switch (e.kind) {
      case 'R': conductance(e.a, e.b, f.ratio(e.per, e.value)); break;
      case 'C': conductance(e.a, e.b, f.mul(g, f.ratio(sNum, sDen))); break;
      case 'L': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        stamp(b, b, f.sub(0, f.mul(g, f.ratio(sNum, sDen))));
        break;
      }
      case 'V': branchStamp(e.a, e.b, branch.at(static_cast<int>(k))); break;
      case 'E': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        if (e.c == e.d) break;  // senses nothing (see 'G')
        stamp(b, at(e.c), f.sub(0, g));
        stamp(b, at(e.d), g);
        break;
      }
      case 'F': {
        const int sensed = branch.at(e.control);
        stamp(at(e.a), sensed, g);
        stamp(at(e.b), sensed, f.sub(0, g));
        break;
      }
      case 'G':
        // Sensing one node twice, or driving one node from itself, it
        // contributes exactly nothing, and the simulator loads nothing for
        // it: in extended precision its stamps would leave their rounding in
        // the entries they share.
        if (e.a == e.b || e.c == e.d) break;
        stamp(at(e.a), at(e.c), g);
        stamp(at(e.a), at(e.d), f.sub(0, g));
        stamp(at(e.b), at(e.c), f.sub(0, g));
        stamp(at(e.b), at(e.d), g);
        break;
      case 'H': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        stamp(b, branch.at(e.control), f.sub(0, g));
        break;
      }
      default: break;
    }
  }
  return {m, names};
}

// Singular or not, and the names of the unknowns its null vectors (right
// and left) move; empty when it is determined. 0: the primes disagree.
struct Verdict {
  int singular = 0;  // 1 determined, 2 singular, 0 undecided
  std::set<std::string> free;
};

Verdict judge(const Circuit& circuit, long long sNum, long long sDen) {
  Verdict verdict;
  int votes[2] = {0, 0};
  for (const uint64_t p : exact::kPrimes) {
    const Field f{p};
    const Equations<Field> eq = equations(f, circuit, sNum, sDen);
    Matrix m = eq.m;
    const bool full = reduce(f, m).size() == eq.m.size();
    ++votes[full ? 0 : 1];
    if (!full) {
      for (int i : nullSupport(f, eq.m)) verdict.free.insert(eq.names[i]);
      for (int i : nullSupport(f, transpose(eq.m))) verdict.free.insert(eq.names[i]);
    }
  }
  verdict.singular = votes[0] == 2 ? 1 : votes[1] == 2 ? 2 : 0;
  return verdict;
}

// The condition (in the 1-norm) of the equations at s = sNum / sDen after
// each row and then each column is scaled to a largest entry of 1, from
// their inverse in extended precision; infinite where no pivot is left.
long double equilibratedCondition(const Circuit& circuit, long long sNum, long long sDen) {
  std::vector<std::vector<long double>> a = equations(RealField{}, circuit, sNum, sDen).m;
  const std::size_t n = a.size();
  const long double infinite = std::numeric_limits<long double>::infinity();
  for (auto& row : a) {
    long double most = 0.0L;
    for (long double x : row) most = std::max(most, std::fabs(x));
    if (most == 0.0L) return infinite;
    for (long double& x : row) x /= most;
  }
  for (std::size_t j = 0; j < n; ++j) {
    long double most = 0.0L;
    for (std::size_t i = 0; i < n; ++i) most = std::max(most, std::fabs(a[i][j]));
    if (most == 0.0L) return infinite;
    for (std::size_t i = 0; i < n; ++i) a[i][j] /= most;
  }
  const auto norm = [n](const std::vector<std::vector<long double>>& m) {
    long double largest = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
      long double sum = 0.0L;
      for (std::size_t i = 0; i < n; ++i) sum += std::fabs(m[i][j]);
      largest = std::max(largest, sum);
    }
    return largest;
  };
  const long double aNorm = norm(a);
  std::vector<std::vector<long double>> inv(n, std::vector<long double>(n, 0.0L));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0L;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t r = k + 1; r < n; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[p][k])) p = r;
    if (a[p][k] == 0.0L) return infinite;
    std::swap(a[k], a[p]);
    std::swap(inv[k], inv[p]);
    const long double pivot = a[k][k];
    for (std::size_t c = 0; c < n; ++c) {
      a[k][c] /= pivot;
      inv[k][c] /= pivot;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == k || a[r][k] == 0.0L) continue;
      const long double factor = a[r][k];
      for (std::size_t c = 0; c < n; ++c) {
        a[r][c] -= factor * a[k][c];
        inv[r][c] -= factor * inv[k][c];
      }
    }
  }
  return aNorm * norm(inv);
}

// Determined circuits whose equations' condition is above this are left
// out of the table: the operating point refuses equations that are singular
// within the rounding of double (a condition of about 1e13), and one between
// is neither's to judge.
constexpr long double kJudgedCondition = 1e11L;

#ifdef NDEBUG
constexpr int kRandomCircuits = 600;
#else
constexpr int kRandomCircuits = 80;
#endif

// Runs a circuit through .op and .tran uic against the rank of its
// equations, counting the runs by analysis and verdict. The transient's time
// step: .tran 0.1 1 has a largest step of 0.02 s, at which the time steps'
// equations are asked (s = 1/h = 50); determinacy that holds at s = 50 but
// not at s = 7 (or the reverse) is a singular step length, not a structure,
// and such a circuit is left out there.
void checkAgainstRank(const Circuit& circuit, int counts[2][2]) {
  SCOPED_TRACE(circuit.cards);
  struct Run {
    const char* card;
    const char* plot;
    Verdict verdict;
  };
  Verdict tran = judge(circuit, 50, 1);
  const Verdict other = judge(circuit, 7, 1);
  if (other.singular != tran.singular) tran.singular = 0;
  Verdict op = judge(circuit, 0, 1);
  if (op.singular == 1 && equilibratedCondition(circuit, 0, 1) > kJudgedCondition) op.singular = 0;
  if (tran.singular == 1 && equilibratedCondition(circuit, 50, 1) > kJudgedCondition) tran.singular = 0;
  const Run runs[] = {{".op", "OP", op}, {".tran 0.1 1 uic", "TRAN", tran}};
  for (int k = 0; k < 2; ++k) {
    const Run& run = runs[k];
    if (run.verdict.singular == 0) continue;
    SCOPED_TRACE(run.card);
    Deck d("random\n" + circuit.cards + run.card + "\n.end\n");
    ASSERT_NE(d.circuit, nullptr) << d.log;
    const int rc = d.run();
    const bool refused = d.log.find("singular matrix") != std::string::npos ||
                         d.log.find("Matrix is singular") != std::string::npos;
    if (run.verdict.singular == 1) {
      ++counts[k][0];
      if (k == 0) {
        EXPECT_EQ(rc, 0) << d.log;
        EXPECT_FALSE(refused) << d.log;
      } else {
        // The first point is written once the time steps' equations are
        // found to determine every unknown. Later points are not this
        // test's: a circuit that grows (controlled sources give it poles in
        // the right half plane) may meet a step length at which its time
        // step is singular, or diverge.
        EXPECT_GT(samplesOf(d, run.plot), 0) << d.log;
      }
    } else {
      ++counts[k][1];
      EXPECT_NE(rc, 0) << d.log;
      EXPECT_TRUE(refused) << d.log;
      EXPECT_EQ(samplesOf(d, run.plot), 0) << d.log;
      bool named = false;
      for (const std::string& n : namedInWarnings(d.log)) named |= run.verdict.free.count(n) != 0;
      EXPECT_TRUE(named) << d.log;
    }
  }
}

// Another seed and count for a longer run: OHMRIX_DETERMINACY_SEED,
// OHMRIX_DETERMINACY_CIRCUITS.
void runTable(unsigned defaultSeed, bool wide) {
  const char* seedText = std::getenv("OHMRIX_DETERMINACY_SEED");
  const char* countText = std::getenv("OHMRIX_DETERMINACY_CIRCUITS");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : defaultSeed;
  const int circuits = countText != nullptr ? std::max(1, std::atoi(countText)) : kRandomCircuits;
  std::mt19937 random(seed);
  int counts[2][2] = {{0, 0}, {0, 0}};  // analysis, singular
  for (int trial = 0; trial < circuits; ++trial) {
    const int nodes = 2 + static_cast<int>(random() % 4);
    const Circuit circuit = randomCircuit(random, nodes, wide);
    // A netlist whose every element lies on ground has no circuit to run.
    if (circuit.cards.find(" n") == std::string::npos) continue;
    checkAgainstRank(circuit, counts);
  }
  // The table holds both kinds in both analyses.
  for (int k = 0; k < 2; ++k) {
    EXPECT_GT(counts[k][0], circuits / 10) << k;
    EXPECT_GT(counts[k][1], circuits / 10) << k;
  }
  std::printf("determinacy%s: .op %d determined, %d singular; .tran uic %d determined, %d singular\n",
              wide ? " (wide values)" : "", counts[0][0], counts[0][1], counts[1][0], counts[1][1]);
}

TEST(Determinacy, RandomLinearCircuitsAgainstTheirExactRank) { runTable(104u, false); }

// The same with resistors of 1 mOhm to 10 Tohm and gains up to 1e12: a
// part is judged by the rounding of its own entries, not by a sensing
// input's in other rows nor by the circuit's typical row.
TEST(Determinacy, RandomCircuitsOfWideValuesAgainstTheirExactRank) { runTable(111u, true); }

// Another seed of the same, whose singular circuits include loops of gains
// of 1e10-1e12 with null vectors spanning 1e9-1e26.
TEST(Determinacy, RandomCircuitsOfWideValuesAnotherSeed) { runTable(2u, true); }

// A circuit of the random table's kind from its cards (nodes n1.., values
// whole numbers, of ohms, farads, henries, volts, amperes or gains; F and H
// name a voltage source given before them).
Circuit parseCircuit(const std::string& cards) {
  Circuit circuit;
  circuit.cards = cards;
  std::map<char, int> counts;
  std::size_t from = 0;
  const auto nodeOf = [](const std::string& t) { return t == "0" ? 0 : std::stoi(t.substr(1)); };
  while (from < cards.size()) {
    const std::size_t end = cards.find('\n', from);
    std::vector<std::string> words;
    for (std::size_t at = from; at < end;) {
      const std::size_t space = std::min(cards.find(' ', at), end);
      if (space > at) words.push_back(cards.substr(at, space - at));
      at = space + 1;
    }
    from = end + 1;
    Element e{};
    e.per = 1;
    e.kind = static_cast<char>(words[0][0] - 'a' + 'A');
    e.index = ++counts[e.kind];
    e.a = nodeOf(words[1]);
    e.b = nodeOf(words[2]);
    switch (e.kind) {
      case 'E':
      case 'G':
        e.c = nodeOf(words[3]);
        e.d = nodeOf(words[4]);
        e.value = std::stoll(words[5]);
        break;
      case 'F':
      case 'H':
        for (std::size_t k = 0; k < circuit.elements.size(); ++k) {
          if (name(circuit.elements[k]) == words[3]) e.control = static_cast<int>(k);
        }
        e.value = std::stoll(words[4]);
        break;
      case 'V':
      case 'I': e.value = std::stoll(words[4]); break;
      default: e.value = std::stoll(words[3]);
    }
    circuit.elements.push_back(e);
  }
  return circuit;
}

// Circuits of the random table's kind that other seeds found: loops of
// controlled sources whose gains leave the equations singular by their
// numbers alone, and consistent (solved to the rounding's choice of the free
// part) or with a solution of 1e16 V that the residual check passes; and
// time steps singular by their numbers where no sign pattern of +-1 shows it.
TEST(Determinacy, SingularByTheirNumbersAlone) {
  const char* const cases[] = {
      "c1 n3 n3 7\nr1 0 0 9\nr2 n1 n2 2\nv1 n3 n2 dc 3\nr3 n3 0 4\nr4 n3 n1 9\nh1 0 n3 v1 -3\nf1 n2 0 v1 1\n",
      "r1 n3 n1 6\nc1 n4 n2 3\ne1 0 n2 n4 n1 -2\ne2 n3 n4 n1 n3 -1\nr2 n1 n3 7\nr3 n5 n3 5\ni1 n4 n1 dc 4\n",
      "v1 n2 n1 dc 5\nr1 n1 n2 9\ng1 n2 n1 0 n2 -1\nh1 0 n2 v1 1\n",
      "v1 n3 n4 dc 5\ne1 n4 n2 n2 n1 -3\ni1 0 n1 dc 3\ng1 n3 n2 n2 n4 1\nr1 n2 n3 6\nr2 n4 n2 2\n"
      "h1 n3 0 v1 -2\nl1 n4 0 3\nc1 0 n1 5\nf1 n1 n2 v1 2\n",
      "l1 n1 n2 3\nr1 n1 0 9\nc1 n1 n2 6\nv1 n1 n2 dc 2\nv2 n2 n1 dc 6\n",
      "v1 n2 n5 dc 5\nc1 n2 0 7\ne1 n1 n3 n5 n5 -1\nf1 n1 n5 v1 2\ne2 n4 n1 n4 0 2\nr1 0 0 9\n"
      "e3 n2 n1 n1 n4 2\nr2 n5 0 9\nc2 n1 0 3\nc3 n4 n4 4\ne4 n4 n5 n5 0 -3\ng1 n2 n1 n2 n5 1\n",
      "l1 n1 n2 9\ni1 0 n2 dc 8\nl2 n2 n2 8\ng1 0 n2 0 n2 3\nv1 n3 n4 dc 9\nh1 n4 n1 v1 -1\nv2 n4 n3 dc 5\n"
      "r1 n4 n4 7\n",
      // The whole circuit's current sums and 1e4 times a source's branch
      // equation add up to nothing; its null vector spans 1e17 (v(n3) =
      // 1e-6 beside v(n1) = 1e11), more than any cut of its small entries
      // leaves: it completed its transient with uic.
      "r1 n4 n1 100000000000\ni1 n2 n2 dc 4\ne1 n1 n2 n4 n3 -100000\nr2 n1 n2 100\nc1 n4 n2 6\n"
      "g1 n1 n3 0 n3 -10000000000\nr3 n3 n2 100\nv1 n2 n4 dc 1\ng2 0 n2 n2 n4 10000\n",
      // The current sums add up to nothing at DC, which a gain of 1e12 among
      // millisiemens hides in the rounding of the elimination's growth.
      "g1 n1 n3 n3 0 -10\nr1 n2 n1 1000\nr2 n3 n2 10000\nc1 n1 n2 8\nc2 n1 n2 3\nc3 n1 n1 2\ni1 n3 0 dc 2\n"
      "e1 n3 n1 n3 n2 -1000000000000\n",
      // Singular at a uic run's first step though that step's usual order
      // showed a condition below the limit, or a null vector that no cut of
      // its small entries kept whole: they ran to their end.
      "e1 n5 n3 n1 n1 -800\nv1 n5 n4 dc 1\ne2 n3 n4 n5 n4 -7000000\nr1 n4 n5 6000\nr2 n5 n1 3000000000\n"
      "e3 n1 n3 n3 n3 -60\nf1 0 n3 v1 -7000000\ng1 n4 n4 n5 n5 -500\nr3 0 n3 3000\n",
      "v1 n1 n3 dc 8\nf1 0 n1 v1 -20\ne1 n1 n3 n2 n3 500000000000\nv2 n2 n3 dc 1\nr1 n2 n2 7000000000000\n"
      "r2 0 n2 900000000\n",
      // Rows the same but for their sign (an inductor beside a voltage
      // source at DC, beside gains of 1e11), and two sources across the same
      // nodes beside ties of 10 Tohm: the operating point answered the
      // first, and the second's refusal named a node.
      "l1 n2 n1 6\nv1 n1 n2 dc 8\nh1 0 n2 v1 -100000000000\ng1 0 n1 n1 0 100000000000\n",
      "v1 n3 n4 dc 7\nr1 0 0 1000\nv2 n1 n4 dc 8\nr2 n1 0 10000000000000\nl1 n4 n1 8\n"
      "r3 n3 n1 10000000000000\nv3 n1 n4 dc 3\n",
  };
  int counts[2][2] = {{0, 0}, {0, 0}};
  for (const char* cards : cases) checkAgainstRank(parseCircuit(cards), counts);
  EXPECT_GE(counts[0][1] + counts[1][1], 15);
}

// Determined circuits whose usual pivot order takes a pivot that is the
// largest of its column but some 1e-17 of its row's largest, beside a
// 1e12 S transconductance (at the operating point) or a gain of 1e12 (at a
// uic run's first step), after which the elimination cancels to an exact
// zero: ordered again on their equilibrated values, they are answered.
TEST(Determinacy, APivotFarBelowItsRowsLargestIsOrderedAgain) {
  const char* const cases[] = {
      "r1 n3 n2 100000\nc1 n2 n3 8\nr2 n2 n1 100000000\nr3 0 n1 10000000000\nr4 n1 n3 100000\nc2 n3 0 1\n"
      "g1 0 n2 n1 n3 1000000000000\nc3 0 n2 8\n",
      "g1 n1 n4 0 0 10\ne1 n1 n3 n3 n4 1000000000000\nr1 n1 n4 100000000000\nr2 n3 0 10000\nc1 n1 n4 6\n"
      "l1 n2 n1 6\n",
  };
  int counts[2][2] = {{0, 0}, {0, 0}};
  for (const char* cards : cases) checkAgainstRank(parseCircuit(cards), counts);
  EXPECT_EQ(counts[0][0] + counts[1][0], 4);
}

// Gains of 1e6 a stage over several stages leave the equations far from
// singular, however large their condition number in volts and amperes:
// five inverting amplifiers (1k in, 10k back) in a chain, and four stages
// open loop, from 1 nV and from nothing.
TEST(Determinacy, ChainsOfHighGainStagesSolve) {
  std::string closed = "v1 in 0 1m\n";
  double expected = 1e-3;
  const double a = 1e6, rin = 1e3, rf = 1e4;
  std::string previous = "in";
  for (int k = 1; k <= 5; ++k) {
    const std::string n = std::to_string(k);
    closed += "rin" + n + " " + previous + " m" + n + " 1k\nrf" + n + " m" + n + " o" + n + " 10k\ne" + n + " o" + n +
              " 0 0 m" + n + " 1e6\n";
    previous = "o" + n;
    expected *= -a * rf / (rin + rf + a * rin);
  }
  for (const char* analysis : {".op", ".tran 1u 10u uic"}) {
    SCOPED_TRACE(analysis);
    Deck d("closed\n" + closed + analysis + "\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
    const DataPlot* p = d.plot(analysis[1] == 'o' ? "OP" : "TRAN");
    const DataVector* o5 = Deck::vector(p, "o5");
    ASSERT_NE(o5, nullptr);
    EXPECT_NEAR(Deck::real(p, "o5", o5->sample_count - 1), expected, 1e-9 * std::fabs(expected));
  }
  for (const double input : {1e-9, 0.0}) {
    for (const char* analysis : {".op", ".tran 1u 10u uic"}) {
      SCOPED_TRACE(std::string(analysis) + (input == 0.0 ? " from nothing" : " from 1 nV"));
      char source[64];
      std::snprintf(source, sizeof source, "v1 in 0 %g\n", input);
      std::string cards = source;
      previous = "in";
      for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        cards += "e" + n + " o" + n + " 0 " + previous + " 0 1e6\nrl" + n + " o" + n + " 0 1k\n";
        previous = "o" + n;
      }
      Deck d("open\n" + cards + analysis + "\n.end\n");
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
      const DataPlot* p = d.plot(analysis[1] == 'o' ? "OP" : "TRAN");
      const DataVector* o4 = Deck::vector(p, "o4");
      ASSERT_NE(o4, nullptr);
      EXPECT_NEAR(Deck::real(p, "o4", o4->sample_count - 1), input * 1e24, 1e-9 * input * 1e24);
    }
  }
}

// A current loop tied to ground by 1 Mohm to 1 Tohm: the loop's current
// stays in it, so v(a) = 1 V and v(b) = 0 whatever the tie; and a current
// of 1 nA through the tie: v(b) = 1e-9 R. gmin, a convergence aid, does not
// turn the tie into nothing.
TEST(Determinacy, TiesOfMegohmsToTeraohmsCountWhateverGmin) {
  for (const double tie : {1e6, 1e9, 1e12}) {
    for (const double gmin : {0.0, 1e-12, 1e-9, 1e-6}) {
      for (const char* analysis : {".op", ".tran 1u 10u uic", ".tf v(a) v1"}) {
        char options[96];
        std::snprintf(options, sizeof options, "rtie b 0 %g\n.options gmin=%g\n", tie, gmin);
        SCOPED_TRACE(std::string(options) + analysis);
        {
          Deck d("tie\nv1 in 0 1\nr1 in 0 1k\ni2 b a dc 1m\nr3 a b 1k\n" + std::string(options) + analysis +
                 "\n.end\n");
          ASSERT_EQ(d.run(), 0) << d.log;
          EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
          if (analysis[1] == 'o') {
            EXPECT_NEAR(Deck::real(d.plot("OP"), "a"), 1.0, 1e-9);
            EXPECT_NEAR(Deck::real(d.plot("OP"), "b"), 0.0, 1e-9);
          } else if (analysis[1] == 't' && analysis[2] == 'r') {
            const DataPlot* p = d.plot("TRAN");
            const DataVector* a = Deck::vector(p, "a");
            ASSERT_NE(a, nullptr);
            ASSERT_GT(a->sample_count, 1);
            EXPECT_NEAR(Deck::real(p, "a", a->sample_count - 1), 1.0, 1e-9);
            EXPECT_NEAR(Deck::real(p, "b", a->sample_count - 1), 0.0, 1e-9);
          }
        }
        if (analysis[1] != 'o') continue;
        Deck d("tie\nv1 in 0 1\nr1 in 0 1k\nix 0 a dc 1n\nr3 a b 1k\n" + std::string(options) + ".op\n.end\n");
        ASSERT_EQ(d.run(), 0) << d.log;
        // To the rounding of the solve, which a tie a billion times below the
        // loop's conductance multiplies by as much.
        EXPECT_NEAR(Deck::real(d.plot("OP"), "b"), 1e-9 * tie, 1e-6 * 1e-9 * tie);
        EXPECT_NEAR(Deck::real(d.plot("OP"), "a"), 1e-9 * (tie + 1e3), 1e-6 * 1e-9 * tie);
      }
    }
  }
}

// A tie is judged beside its own part's conductances, not the circuit's
// largest: 1 Tohm holds the loop beside a 0.1 mOhm shunt elsewhere (whose
// rounding, 2e-12 S, is above the tie).
TEST(Determinacy, ATieCountsBesideAShuntElsewhere) {
  for (const char* analysis : {".op", ".tran 1u 10u uic"}) {
    SCOPED_TRACE(analysis);
    Deck d(std::string("shunt\nv1 in 0 1\nr1 in 0 0.1m\ni2 b a dc 1m\nr3 a b 1k\nrtie b 0 1t\n") + analysis +
           "\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
    const DataPlot* p = d.plot(analysis[1] == 'o' ? "OP" : "TRAN");
    const DataVector* a = Deck::vector(p, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(Deck::real(p, "a", a->sample_count - 1), 1.0, 1e-9);
    EXPECT_NEAR(Deck::real(p, "b", a->sample_count - 1), 0.0, 1e-9);
  }
}

// A nodeset on a branch current would replace the source's own equation:
// it is named and left out, and the circuit solves (no current flows in a
// transistor whose terminals are one node: v(d1) = 1 V).
TEST(Determinacy, ANodesetOnABranchCurrentIsNamedAndIgnored) {
  Deck d("nodeset\nv1 1 0 dc 1\nr1 1 d1 1k\nq1 d1 d1 d1 qn\n.model qn npn\n.nodeset i(v1)=5 v(1)=0.5\n.op\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_NE(d.log.find("nodeset on branch current v1#branch ignored"), std::string::npos) << d.log;
  EXPECT_NEAR(Deck::real(d.plot("OP"), "d1"), 1.0, 1e-9);
  EXPECT_NEAR(Deck::real(d.plot("OP"), "v1#branch"), 0.0, 1e-12);
}

// A part of stamps that cancelled (a transistor with every terminal on one
// node) beside a gain stage: the condition estimate, which the gain calls
// for, finds the scaled equations within its limit, and the part is still
// refused by name.
TEST(Determinacy, APartOfCancelledStampsBesideAGainIsRefused) {
  Deck d("quiet\n.model qn npn is=1e-16 bf=100\nv1 in 0 dc 1\nr1 in x 1k\ne1 o 0 0 x 1e5\nrf x o 1k\n"
         "q1 f f f qn\nr9 o 0 1k\n.op\n.end\n");
  EXPECT_NE(d.run(), 0) << d.log;
  EXPECT_NE(d.log.find("singular matrix:  check nodes f and f"), std::string::npos) << d.log;
}

// The lossy line's refusals end the run with their own cause.
TEST(Determinacy, LossyLineRefusalsCloseWithTheirOwnCause) {
  struct Case {
    const char* len;
    const char* cause;
  };
  for (const Case& c : {Case{"1e-30", "simulation aborted: Timestep too small"},
                        Case{"0", "simulation aborted: Parameter value out of range"}}) {
    SCOPED_TRACE(c.len);
    Deck d(std::string("line\nv1 1 0 dc 1 pulse(0 1 1n 1n 1n 5n 10n)\nrs 1 in 50\nt2 in 0 out 0 lt\n"
                       ".model lt ltra l=1u c=1p len=") +
           c.len + "\nrload out 0 50\n.tran 0.1n 20n 0 0.15n\n.end\n");
    EXPECT_NE(d.run(), 0) << d.log;
    EXPECT_NE(d.log.find(c.cause), std::string::npos) << d.log;
    EXPECT_EQ(d.log.find("No such parameter"), std::string::npos) << d.log;
  }
}

// A line of a kind not simulated is refused by name, and the run closes
// with that cause, in the transient and the AC analysis alike.
TEST(Determinacy, AnUnsupportedLineClosesAsNotSupported) {
  for (const char* analysis : {".tran 10n 1u", ".ac dec 2 1k 1meg"}) {
    SCOPED_TRACE(analysis);
    Deck d(std::string("rlcg\nv1 in 0 dc 1 ac 1\n.model lmod ltra r=0.2 g=1e-6 l=200n c=80p len=1\nrs in a 50\n"
                       "t1 a 0 out 0 lmod\nrl out 0 50\n") +
           analysis + "\n.end\n");
    EXPECT_NE(d.run(), 0) << d.log;
    EXPECT_NE(d.log.find("Nonzero G (except RG) line not supported yet"), std::string::npos) << d.log;
    EXPECT_NE(d.log.find("simulation aborted: Operation not supported"), std::string::npos) << d.log;
    EXPECT_EQ(d.log.find("No such parameter"), std::string::npos) << d.log;
  }
}

// Every analysis, with a source, a divider and a capacitor beside the
// circuit that each can use (input vx, output v(2)).
const char* const kEveryAnalysis[] = {
    ".op", ".dc vx 0 1 0.5", ".ac dec 2 1k 10k", ".tran 0.2n 2n", ".tran 0.2n 2n uic", ".tf v(2) vx",
    ".noise v(2) vx dec 2 1k 10k", ".sens v(2)", ".pz 1 0 2 0 vol pz",
};

// Circuits with a unique answer whose numbers span many decades: a high
// transconductance beside a large resistor on its sensing input (an op-amp
// follower of 1e9 S into 1 Ohm, its input biased by 10 Mohm to 1e13 Ohm), a
// transconductance into a teraohm, and a picoampere into 10 Tohm beside a
// ladder of milliohms that shares nothing with it. Each part is judged by
// its own entries: every analysis runs, and the operating point is the
// closed form's.
TEST(Determinacy, PartsJudgedByTheirOwnEntriesSolveInEveryAnalysis) {
  struct Case {
    const char* what;
    std::string cards;
    std::vector<std::pair<const char*, double>> op;  // node, closed form
  };
  const auto follower = [](const char* gm, const char* bias) {
    return std::string("v1 in 0 dc 1 ac 1\nc1 in inp 1u\nrb inp 0 ") + bias + "\ng1 0 out inp out " + gm +
           "\nro out 0 1\n";
  };
  const Case cases[] = {
      {"a follower of 1e9 S biased by 10 Mohm", follower("1e9", "10meg"), {{"in", 1.0}, {"inp", 0.0}, {"out", 0.0}}},
      {"a follower of 1e6 S biased by 10 Gohm", follower("1e6", "10g"), {{"inp", 0.0}, {"out", 0.0}}},
      {"a follower of 1e3 S biased by 1e13 Ohm", follower("1e3", "1e13"), {{"inp", 0.0}, {"out", 0.0}}},
      {"a follower of 1e12 S biased by 10 Tohm", follower("1e12", "1e13"), {{"inp", 0.0}, {"out", 0.0}}},
      {"1e6 S into 1 Tohm", "v1 in 0 dc 1u\nr0 in 0 1k\ng1 x 0 in 0 1e6\nrx x 0 1t\n", {{"x", -1e12}}},
      {"1 pA into 10 Tohm beside milliohms",
       "v1 in 0 dc 1\nr1 in a 1m\nr2 a b 1m\nr3 b c 1m\nr4 c 0 1m\ni2 0 s dc 1p\nrs s 0 1e13\n",
       {{"s", 10.0}, {"b", 0.5}}},
  };
  for (const Case& c : cases) {
    for (const char* analysis : kEveryAnalysis) {
      SCOPED_TRACE(std::string(c.what) + ", " + analysis);
      Deck d("own entries\n" + c.cards + "vx 1 0 dc 1 ac 1\nrdiv 1 2 1k\ncdiv 2 0 1n\n" + analysis + "\n.end\n");
      ASSERT_NE(d.circuit, nullptr) << d.log;
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
      if (analysis[1] != 'o') continue;
      for (const auto& [node, value] : c.op) {
        EXPECT_NEAR(Deck::real(d.plot("OP"), node), value, 1e-9 * std::fabs(value) + 1e-12) << node;
      }
    }
  }
}

// The first time step of a uic run is checked at the time it reaches: a
// behavioural source whose loop is singular at the start alone,
// v(out) = v(out) (1 - 1e6 t) + 1e6 t, has v(out) = 1 at every step.
TEST(Determinacy, AFirstStepIsCheckedAtItsOwnTime) {
  Deck d("loop\nv1 in 0 dc 0\na1 out 0 v=v(out)*(1-1e6*time)+1e6*time\nrl out 0 1k\n.tran 10n 2u uic\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
  const DataPlot* p = d.plot("TRAN");
  const DataVector* out = Deck::vector(p, "out");
  ASSERT_NE(out, nullptr);
  ASSERT_GT(out->sample_count, 10);
  for (int i = 1; i < out->sample_count; ++i) EXPECT_NEAR(Deck::real(p, "out", i), 1.0, 1e-9) << i;
}

// A resistor ring with a node forced by .ic (a forced row has no mirror, in
// a circuit of elements that otherwise stamp their own): tied to ground it
// runs, forced at the start and then at its own solution; left floating
// beside a tied part it is refused by one of its nodes.
TEST(Determinacy, AForcedRowAmongMirroredElementsIsJudgedByItsPart) {
  const std::string ring = "i2 d a dc 1m\nr5 a c 3.3k\nr6 c d 4.7k\nr7 d a 2.2k\n.ic v(a)=1\n";
  {
    Deck d("tied\n" + ring + "r8 d 0 1k\n.tran 0.2n 2n\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("TRAN");
    const DataVector* a = Deck::vector(p, "a");
    ASSERT_NE(a, nullptr) << d.log;
    ASSERT_GT(a->sample_count, 2);
    EXPECT_NEAR(Deck::real(p, "a", 0), 1.0, 1e-9);
    // Node d carries the only tie, so no current leaves there: v(d) = 0,
    // and the 1 mA into a sees r7 beside r5 + r6.
    const double g5 = 1 / 3.3e3, g6 = 1 / 4.7e3, g7 = 1 / 2.2e3;
    const double va = 1e-3 / (g7 + g5 * g6 / (g5 + g6));
    EXPECT_NEAR(Deck::real(p, "a", a->sample_count - 1), va, 1e-9 * va);
    EXPECT_NEAR(Deck::real(p, "d", a->sample_count - 1), 0.0, 1e-12);
  }
  {
    Deck d("floating\n" + ring + "v1 x 0 dc 1\nr9 x 0 1k\n.tran 0.2n 2n\n.end\n");
    EXPECT_NE(d.run(), 0) << d.log;
    bool named = false;
    for (const std::string& n : namedInWarnings(d.log)) named |= n == "a" || n == "c" || n == "d";
    EXPECT_TRUE(named) << d.log;
    EXPECT_EQ(samplesOf(d, "TRAN"), 0) << d.log;
  }
}

// Lossy lines of every kind under uic and under an initial condition
// forced at the operating point: the first step is taken where the line's
// convolution has a value, and once the start has passed (a hundred of the
// RLC line's delays, half a time constant of its loss) the waveforms are
// those of the run from the operating point, within the tolerances.
TEST(Determinacy, LossyLinesRunUnderUicAndInitialConditions) {
  const char* const kinds[] = {"r=0.1 l=250n c=100p", "r=0.1 c=100p", "l=250n c=100p", "r=0.1 g=1e-3"};
  const auto valueAt = [](const DataPlot* p, const char* name, double t) {
    const DataVector* time = Deck::vector(p, "time");
    for (int i = 1; i < time->sample_count; ++i) {
      const double t0 = Deck::real(p, "time", i - 1), t1 = Deck::real(p, "time", i);
      if (t1 >= t) return Deck::real(p, name, i - 1) + (t - t0) / (t1 - t0) * (Deck::real(p, name, i) - Deck::real(p, name, i - 1));
    }
    return Deck::real(p, name, time->sample_count - 1);
  };
  for (const char* kind : kinds) {
    const std::string line = std::string("line\nv1 in 0 dc 1 ac 1\n.model lmod ltra ") + kind +
                             " len=1\nrs in a 50\nt1 a 0 out 0 lmod\nrl out 0 50\n";
    Deck reference(line + ".tran 10n 2u\n.end\n");
    ASSERT_EQ(reference.run(), 0) << reference.log;
    for (const char* start : {"uic", "ic"}) {
      SCOPED_TRACE(std::string(kind) + ", " + start);
      Deck d(line + (start[0] == 'u' ? ".tran 10n 2u uic\n" : ".ic v(a)=0.5\n.tran 10n 2u\n") + ".end\n");
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("singular"), std::string::npos) << d.log;
      ASSERT_GT(samplesOf(d, "TRAN"), 10) << d.log;
      for (const double t : {0.5e-6, 1e-6, 1.5e-6, 2e-6}) {
        for (const char* node : {"a", "out"}) {
          const double want = valueAt(reference.plot("TRAN"), node, t);
          EXPECT_NEAR(valueAt(d.plot("TRAN"), node, t), want, 1e-3 * std::fabs(want) + 1e-6) << node << " at " << t;
        }
      }
    }
  }
}

}  // namespace
