// Seeded random linear circuits for the tables that judge the solver against
// a reference worked out in the test: resistors from 1 mohm to 9 Tohm,
// independent sources, controlled sources (E, F, G, H) of gains from 1 to
// 9e11 and, where asked, capacitors and inductors; their cards; their
// modified nodal equations stamped through callbacks; and whether those
// equations are determined at DC, by their exact rank over two primes; and
// a dense solve for the tests' references.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/exact_rank.h"

namespace randckt {

// A value m 10^e (m a signed whole number).
struct Value {
  int mantissa;
  int exponent;
  uint64_t in(const exact::Field& f) const {
    const uint64_t ten = exponent >= 0 ? f.power(10, static_cast<uint64_t>(exponent))
                                       : f.inverse(f.power(10, static_cast<uint64_t>(-exponent)));
    return f.mul(f.of(mantissa), ten);
  }
  std::string text() const { return std::to_string(mantissa) + "e" + std::to_string(exponent); }
  // The value as a double, as the simulator reads it.
  double real() const { return std::strtod(text().c_str(), nullptr); }
  // The value in extended precision.
  long double extended() const { return std::strtold(text().c_str(), nullptr); }
};

struct Element {
  char kind;
  int a, b, c, d;  // terminals (c, d: sensing terminals of E and G)
  Value value;     // ohms, farads, henries, volts, amperes or gain
  int control;     // F, H: the index of the sensed voltage source
  int index;       // the element's number among its kind
};

inline std::string name(const Element& e) {
  return std::string(1, static_cast<char>(e.kind - 'A' + 'a')) + std::to_string(e.index);
}
inline std::string node(int n) { return n == 0 ? "0" : "n" + std::to_string(n); }

struct Circuit {
  std::vector<Element> elements;
  std::string cards;
  bool acValues = false;  // the independent sources' cards give an AC value equal to the DC one
  int input = -1;         // the element index of the first independent source, or -1
  int output = 0;         // the node the analyses observe
  int other = 0;          // another node (the pole-zero input), or 0
};

// The cards of the circuit's elements.
inline void writeCards(Circuit& circuit) {
  circuit.cards.clear();
  for (const Element& e : circuit.elements) {
    std::string line = name(e) + " " + node(e.a) + " " + node(e.b);
    switch (e.kind) {
      case 'E':
      case 'G': line += " " + node(e.c) + " " + node(e.d) + " " + e.value.text(); break;
      case 'F':
      case 'H': line += " " + name(circuit.elements[e.control]) + " " + e.value.text(); break;
      case 'V':
      case 'I':
        line += " dc " + e.value.text();
        if (circuit.acValues) line += " ac " + e.value.text();
        break;
      default: line += " " + e.value.text();
    }
    circuit.cards += line + "\n";
  }
}

struct Options {
  bool reactive = false;  // capacitors (1 fF .. 9 mF) and inductors (1 nH .. 9 H) among the kinds
  bool acValues = false;  // see Circuit::acValues
  // Everyday values: resistors from 100 ohm to 9 Mohm and gains from 1e4 to
  // 9e6 (op-amps, bridges and their feedback), in place of the wide ones.
  bool everyday = false;
};

// A circuit of nodes + 1 to 2 nodes + 3 elements on nodes 0 .. nodes, its
// cards written.
inline Circuit randomCircuit(std::mt19937& random, int nodes, const Options& options = {}) {
  Circuit circuit;
  circuit.acValues = options.acValues;
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int count = nodes + 1 + pick(nodes + 3);
  std::map<char, int> counts;
  std::vector<int> sources;
  const char plain[] = "RRRRRVIEFGHEG";
  const char withReactance[] = "RRRRCCLVIEFGHEG";
  const char* kinds = options.reactive ? withReactance : plain;
  const int kindCount = static_cast<int>(options.reactive ? sizeof withReactance - 1 : sizeof plain - 1);
  for (int k = 0; k < count; ++k) {
    Element e{};
    e.kind = kinds[pick(kindCount)];
    if ((e.kind == 'F' || e.kind == 'H') && sources.empty()) e.kind = 'V';
    e.a = pick(nodes + 1);
    e.b = pick(nodes + 1);
    e.c = pick(nodes + 1);
    e.d = pick(nodes + 1);
    switch (e.kind) {
      case 'R':  // 1 mohm .. 9e12 ohm
        e.value = {1 + pick(9), options.everyday ? 2 + pick(5) : -3 + pick(16)};
        break;
      case 'C': e.value = {1 + pick(9), -15 + pick(13)}; break;  // 1 fF .. 9 mF
      case 'L': e.value = {1 + pick(9), -9 + pick(10)}; break;   // 1 nH .. 9 H
      case 'V':
      case 'I': e.value = {1 + pick(9), 0}; break;
      default:  // gains 1 .. 9e11
        e.value = {(pick(2) ? 1 : -1) * (1 + pick(9)), options.everyday ? 4 + pick(3) : pick(12)};
    }
    if (e.kind == 'F' || e.kind == 'H') e.control = sources[pick(static_cast<int>(sources.size()))];
    e.index = ++counts[e.kind];
    if (e.kind == 'V') sources.push_back(static_cast<int>(circuit.elements.size()));
    if ((e.kind == 'V' || e.kind == 'I') && circuit.input < 0) circuit.input = static_cast<int>(circuit.elements.size());
    circuit.elements.push_back(e);
  }
  writeCards(circuit);
  return circuit;
}

// How a stamp's value enters: as given, as its reciprocal (a resistor's
// conductance) or times s (a capacitor's admittance, an inductor's branch).
enum class Entry { kPlain, kReciprocal, kTimesS };

// What becomes of a controlled source whose stamps cancel exactly (E or G
// sensing one node twice, G driving one node from itself): stamped as the
// card reads, or left out as the simulator leaves it out of its load.
enum class Cancelling { kStamped, kOmitted };

// The modified nodal equations, stamped through `stamp(row, column, value,
// entry, negate)` and `source(row, value, negate)`; the unknowns' names in
// order. `nodeNumber` gets each unknown's node (0 for a branch).
template <class Stamp, class Source>
std::vector<std::string> stampEquations(const Circuit& circuit, Stamp stamp, Source source,
                                        Cancelling cancelling = Cancelling::kStamped,
                                        std::vector<int>* nodeNumber = nullptr) {
  std::map<int, int> nodeIndex;
  for (const Element& e : circuit.elements) {
    for (int t : {e.a, e.b}) nodeIndex[t];
    if (e.kind == 'E' || e.kind == 'G') {
      nodeIndex[e.c];
      nodeIndex[e.d];
    }
  }
  nodeIndex.erase(0);
  std::vector<std::string> names;
  if (nodeNumber) nodeNumber->clear();
  for (auto& [n, index] : nodeIndex) {
    index = static_cast<int>(names.size());
    names.push_back(node(n));
    if (nodeNumber) nodeNumber->push_back(n);
  }
  std::map<int, int> branch;
  for (std::size_t k = 0; k < circuit.elements.size(); ++k) {
    const char kind = circuit.elements[k].kind;
    if (kind == 'V' || kind == 'E' || kind == 'H' || kind == 'L') {
      branch[static_cast<int>(k)] = static_cast<int>(names.size());
      names.push_back(name(circuit.elements[k]) + "#branch");
      if (nodeNumber) nodeNumber->push_back(0);
    }
  }
  const bool omit = cancelling == Cancelling::kOmitted;
  const auto at = [&](int t) { return t == 0 ? -1 : nodeIndex.at(t); };
  const Value one{1, 0};
  const auto put = [&](int r, int c, const Value& v, Entry entry, bool negate) {
    if (r >= 0 && c >= 0) stamp(r, c, v, entry, negate);
  };
  const auto branchStamp = [&](int a, int b, int k) {
    put(at(a), k, one, Entry::kPlain, false);
    put(at(b), k, one, Entry::kPlain, true);
    put(k, at(a), one, Entry::kPlain, false);
    put(k, at(b), one, Entry::kPlain, true);
  };
  for (std::size_t k = 0; k < circuit.elements.size(); ++k) {
    const Element& e = circuit.elements[k];
    switch (e.kind) {
      case 'R':
      case 'C': {
        const Entry entry = e.kind == 'R' ? Entry::kReciprocal : Entry::kTimesS;
        put(at(e.a), at(e.a), e.value, entry, false);
        put(at(e.b), at(e.b), e.value, entry, false);
        put(at(e.a), at(e.b), e.value, entry, true);
        put(at(e.b), at(e.a), e.value, entry, true);
        break;
      }
      case 'L': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        put(b, b, e.value, Entry::kTimesS, true);
        break;
      }
      case 'V': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        source(b, e.value, false);
        break;
      }
      case 'I':
        if (at(e.a) >= 0) source(at(e.a), e.value, true);
        if (at(e.b) >= 0) source(at(e.b), e.value, false);
        break;
      case 'E': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        if (omit && e.c == e.d) break;  // senses nothing (see 'G')
        put(b, at(e.c), e.value, Entry::kPlain, true);
        put(b, at(e.d), e.value, Entry::kPlain, false);
        break;
      }
      case 'F': {
        const int sensed = branch.at(e.control);
        put(at(e.a), sensed, e.value, Entry::kPlain, false);
        put(at(e.b), sensed, e.value, Entry::kPlain, true);
        break;
      }
      case 'G':
        // A source sensing one node twice, or driving one node from itself,
        // contributes exactly nothing, and the simulator loads nothing for
        // it: stamped, its entries would cancel and leave their rounding
        // beside the entries they share (16.7 S known only to the rounding
        // of 9e11 S).
        if (omit && (e.a == e.b || e.c == e.d)) break;
        put(at(e.a), at(e.c), e.value, Entry::kPlain, false);
        put(at(e.a), at(e.d), e.value, Entry::kPlain, true);
        put(at(e.b), at(e.c), e.value, Entry::kPlain, true);
        put(at(e.b), at(e.d), e.value, Entry::kPlain, false);
        break;
      case 'H': {
        const int b = branch.at(static_cast<int>(k));
        branchStamp(e.a, e.b, b);
        put(b, branch.at(e.control), e.value, Entry::kPlain, true);
        break;
      }
      default: break;
    }
  }
  return names;
}

// The number of unknowns of the circuit's equations.
inline std::size_t unknowns(const Circuit& circuit) {
  return stampEquations(circuit, [](int, int, const Value&, Entry, bool) {}, [](int, const Value&, bool) {}).size();
}

// Whether the DC equations (s = 0) are determined, by their exact rank: 1
// determined, 2 singular, 0 the primes disagree. Stamps that cancel cancel
// exactly here, so whether they are stamped does not matter.
inline int exactVerdict(const Circuit& circuit) {
  int votes[2] = {0, 0};
  const std::size_t n = unknowns(circuit);
  for (const uint64_t p : exact::kPrimes) {
    const exact::Field f{p};
    exact::Matrix m(n, std::vector<uint64_t>(n, 0));
    const auto stamp = [&](int r, int c, const Value& v, Entry entry, bool negate) {
      if (entry == Entry::kTimesS) return;
      uint64_t x = v.in(f);
      if (entry == Entry::kReciprocal) x = f.inverse(x);
      if (negate) x = f.sub(0, x);
      uint64_t& slot = m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      slot = f.add(slot, x);
    };
    (void)stampEquations(circuit, stamp, [](int, const Value&, bool) {});
    const std::size_t rank = exact::reduce(f, m).size();
    ++votes[rank == n ? 0 : 1];
  }
  return votes[0] == 2 ? 1 : votes[1] == 2 ? 2 : 0;
}

// What a dense solve does where a pivot is exactly zero: go on (the
// solution then holds infinities or NaNs) or give up with an empty vector.
enum class ZeroPivot { kGoOn, kEmpty };

// Solves m x = b by elimination with partial pivoting (m and b copied), in
// T (long double or its complex).
template <class T>
std::vector<T> solveDense(std::vector<std::vector<T>> m, std::vector<T> b, ZeroPivot zeroPivot) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < n; ++i)
      if (std::abs(m[i][c]) > std::abs(m[p][c])) p = i;
    if (zeroPivot == ZeroPivot::kEmpty && m[p][c] == T(0)) return {};
    std::swap(m[c], m[p]);
    std::swap(b[c], b[p]);
    for (std::size_t i = c + 1; i < n; ++i) {
      if (m[i][c] == T(0)) continue;
      const T k = m[i][c] / m[c][c];
      for (std::size_t j = c; j < n; ++j) m[i][j] -= k * m[c][j];
      b[i] -= k * b[c];
    }
  }
  std::vector<T> x(n);
  for (std::size_t i = n; i-- > 0;) {
    T s = b[i];
    for (std::size_t j = i + 1; j < n; ++j) s -= m[i][j] * x[j];
    x[i] = s / m[i][i];
  }
  return x;
}

}  // namespace randckt
