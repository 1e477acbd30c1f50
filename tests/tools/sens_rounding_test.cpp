// Sensitivities of parameters whose device carries a small change: a large
// conductance with a small voltage across it, next to much smaller ones.
// Their results must keep their digits. Each is checked against the
// derivative computed here: the circuit's nodal equations A x = b solved in
// long double, the adjoint A^T l = e_out, and
//   p dv/dp = -l^T (p dA/dp x - p db/dp),   S = p dv/dp x 100 / v.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using Cx = std::complex<long double>;
constexpr long double kEps = 2.220446049250313e-16L;   // of a double

// R1 from the source to the output, R2 from the output to ground:
// v = V R2 / (R1 + R2), so S(r1) = -R1 / (R1 + R2) x 100 = -S(r2), the
// multipliers (which scale the conductances) the opposite, the source 100.
// The one-sided step of 1e-6 p is within 1e-6 of the derivative.
TEST(SensitivityRounding, SmallDropDividerAgainstTheClosedForm) {
  const struct {
    const char* r1;
    const char* r2;
    double R1, R2;
  } kCases[] = {
      {"1k", "1e12", 1e3, 1e12},
      {"1k", "1e9", 1e3, 1e9},
      {"3k", "5k", 3e3, 5e3},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("divider\nvin in 0 dc 1\nr1 in a ") + c.r1 + "\nr2 a 0 " + c.r2 + "\n.sens v(a)\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataPlot* p = d.plot("SENS");
    ASSERT_NE(p, nullptr);
    const double s = c.R1 / (c.R1 + c.R2) * 100.0;
    const struct {
      const char* name;
      double expected;
    } kRows[] = {{"r1", -s}, {"r1_m", s}, {"@r1[scale]", -s}, {"r2", s}, {"r2_m", -s}, {"vin", 100.0}};
    for (const auto& row : kRows) {
      EXPECT_NEAR(Deck::real(p, row.name), row.expected, 3e-6 * std::fabs(row.expected))
          << c.r1 << " into " << c.r2 << ": " << row.name;
    }
  }
}

// Dense complex elimination with partial pivoting, in long double.
std::vector<Cx> solve(std::vector<std::vector<Cx>> a, std::vector<Cx> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::abs(a[i][k]) > std::abs(a[pivot][k])) pivot = i;
    }
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const Cx f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<Cx> x(n);
  for (std::size_t k = n; k-- > 0;) {
    Cx sum = b[k];
    for (std::size_t j = k + 1; j < n; ++j) sum -= a[k][j] * x[j];
    x[k] = sum / a[k][k];
  }
  return x;
}

// A two-terminal admittance y = m g (g = 1 / r, or j w c) between nodes a
// and b (0 is ground).
struct Branch {
  std::string name;
  int a, b;
  double value;   // resistance or capacitance
  int m;
  bool capacitor;
};

// A random connected network of nodes 1..n: a source v1 from node 1 to
// ground, a resistor tree from 1 k ohm up to 1 Tohm and a few more
// resistors, a current source between two nodes, and (AC) capacitors.
struct Network {
  int nodes = 0;
  double source = 0;
  std::vector<Branch> branches;
  int iFrom = 0, iTo = 0;
  double current = 0;
  int outPos = 0, outNeg = 0;

  static std::string name(int node) { return node ? "n" + std::to_string(node) : "0"; }
  std::string deck(const std::string& analysis) const {
    char line[200];
    std::snprintf(line, sizeof line, "random\nv1 n1 0 dc %.17g ac 1\n", source);
    std::string text = line;
    for (const Branch& br : branches) {
      std::snprintf(line, sizeof line, "%s %s %s %.17g m=%d\n", br.name.c_str(), name(br.a).c_str(),
                    name(br.b).c_str(), br.value, br.m);
      text += line;
    }
    std::snprintf(line, sizeof line, "i1 %s %s dc %.17g\n.sens v(%s", name(iFrom).c_str(), name(iTo).c_str(), current,
                  name(outPos).c_str());
    text += line;
    if (outNeg) text += "," + name(outNeg);
    return text + ")" + analysis + "\n.end\n";
  }

  // The expected results by name at angular frequency w (0: DC), and for
  // each the scale of the rounding allowed (none when the output is 0 but
  // for rounding), normalised like the result: the
  // terms the stamp difference is made of, l^T (|p dA/dp| |x| + |p db/dp|)
  // with |x| widened by the rounding of the solution,
  // and those of the solve with the circuit's matrix, l^T |A| |u| for the
  // change u = A^-1 (p db/dp - p dA/dp x) (a branch that carries a forced
  // current moves its far node by much, the output by nothing).
  struct Expected {
    std::string name;
    Cx value;
    long double rounding;
  };
  std::vector<Expected> expected(long double w) const {
    const int n = nodes + 1;   // the node equations, then v1's branch
    std::vector<std::vector<Cx>> a(n, std::vector<Cx>(n, 0.0L));
    std::vector<Cx> b(n, 0.0L);
    const auto admittance = [&](const Branch& br) {
      return br.capacitor ? Cx(0.0L, w * br.m * static_cast<long double>(br.value))
                          : Cx(br.m / static_cast<long double>(br.value), 0.0L);
    };
    for (const Branch& br : branches) {
      const Cx y = br.capacitor && w == 0 ? Cx(0.0L) : admittance(br);
      if (br.a) a[br.a - 1][br.a - 1] += y;
      if (br.b) a[br.b - 1][br.b - 1] += y;
      if (br.a && br.b) {
        a[br.a - 1][br.b - 1] -= y;
        a[br.b - 1][br.a - 1] -= y;
      }
    }
    a[0][nodes] += 1.0L;
    a[nodes][0] += 1.0L;
    if (w == 0) {
      b[nodes] = source;
      if (iFrom) b[iFrom - 1] -= current;
      if (iTo) b[iTo - 1] += current;
    } else {
      b[nodes] = 1.0L;
    }
    const std::vector<Cx> x = solve(a, b);
    std::vector<std::vector<Cx>> at(n, std::vector<Cx>(n));
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) at[i][j] = a[j][i];
    }
    std::vector<Cx> e(n, 0.0L);
    e[outPos - 1] += 1.0L;
    if (outNeg) e[outNeg - 1] -= 1.0L;
    const std::vector<Cx> l = solve(at, e);
    // The rounding of the program's solution, in units of its last place:
    // |A^-1| (|A| |x| + |b|).
    std::vector<long double> dx(n, 0.0L), terms(n, 0.0L);
    for (int i = 0; i < n; ++i) {
      terms[i] = std::abs(b[i]);
      for (int j = 0; j < n; ++j) terms[i] += std::abs(a[i][j]) * std::abs(x[j]);
    }
    for (int j = 0; j < n; ++j) {
      std::vector<Cx> unit(n, 0.0L);
      unit[j] = 1.0L;
      const std::vector<Cx> column = solve(a, unit);
      for (int i = 0; i < n; ++i) dx[i] += std::abs(column[i]) * terms[j];
    }
    const Cx v = e[outPos - 1] * x[outPos - 1] + (outNeg ? e[outNeg - 1] * x[outNeg - 1] : Cx(0.0L));
    // An output that is 0 but for rounding has no relative sensitivity.
    long double largest = 0.0L;
    for (const Cx& xi : x) largest = std::max(largest, std::abs(xi));
    if (std::abs(v) < 1e-6L * largest) return {};
    const long double norm = 100.0L / std::abs(v);

    std::vector<Expected> out;
    // One parameter, from r = p db/dp - p dA/dp x and the size of its terms.
    const auto add = [&](const std::string& name, const std::vector<Cx>& r, const std::vector<long double>& terms) {
      const std::vector<Cx> u = solve(a, r);
      Cx value = 0.0L;
      long double rounding = 0.0L;
      for (int i = 0; i < n; ++i) {
        value += l[i] * r[i];
        long double solveTerms = 0.0L;
        for (int j = 0; j < n; ++j) solveTerms += std::abs(a[i][j]) * std::abs(u[j]);
        rounding += std::abs(l[i]) * (terms[i] + solveTerms);
      }
      out.push_back({name, value * 100.0L / v, norm * rounding});
    };
    for (const Branch& br : branches) {
      if (br.capacitor && w == 0) continue;
      // p dA/dp is -y P for a resistance, +y P for a capacitance or a
      // multiplier (P the branch's incidence stamp), so r is y P x or -y P x.
      const Cx y = admittance(br);
      std::vector<Cx> r(n, 0.0L);
      std::vector<long double> terms(n, 0.0L);
      const Cx xa = br.a ? x[br.a - 1] : 0.0L, xb = br.b ? x[br.b - 1] : 0.0L;
      const long double size = (br.a ? std::abs(xa) + dx[br.a - 1] : 0.0L) + (br.b ? std::abs(xb) + dx[br.b - 1] : 0.0L);
      for (const int k : {br.a, br.b}) {
        if (k == 0) continue;
        r[k - 1] = (k == br.a ? 1.0L : -1.0L) * y * (xa - xb);
        terms[k - 1] = std::abs(y) * size;
      }
      std::vector<Cx> minus = r;
      for (Cx& ri : minus) ri = -ri;
      add(br.name, br.capacitor ? minus : r, terms);
      add(br.name + "_m", minus, terms);
    }
    if (w == 0) {
      std::vector<Cx> r(n, 0.0L);
      std::vector<long double> terms(n, 0.0L);
      r[nodes] = source;
      terms[nodes] = std::fabs(source);
      add("v1", r, terms);
      r.assign(n, 0.0L);
      terms.assign(n, 0.0L);
      if (iFrom) r[iFrom - 1] = -current;
      if (iTo) r[iTo - 1] = current;
      for (int i = 0; i < n; ++i) terms[i] = std::abs(r[i]);
      add("i1", r, terms);
    }
    return out;
  }
};

Network randomNetwork(std::mt19937& random, bool capacitors) {
  const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  Network net;
  net.nodes = 2 + pick(5);
  net.source = (pick(2) ? 1 : -1) * uniform(0.5, 5.0);
  int resistors = 0;
  const auto resistor = [&](int a, int b) {
    net.branches.push_back({"r" + std::to_string(++resistors), a, b, std::pow(10.0, uniform(0.0, 12.0)), 1 + pick(3), false});
  };
  for (int k = 2; k <= net.nodes; ++k) resistor(k, pick(k));   // to ground or an earlier node
  for (int extra = pick(4); extra > 0; --extra) {
    const int a = 1 + pick(net.nodes), b = pick(net.nodes + 1);
    if (a != b) resistor(a, b);
  }
  if (capacitors) {
    int count = 0;
    for (int k = 1 + pick(3); k > 0; --k) {
      const int a = 1 + pick(net.nodes), b = pick(net.nodes + 1);
      if (a != b) {
        net.branches.push_back({"c" + std::to_string(++count), a, b, std::pow(10.0, uniform(-12.0, -6.0)), 1, true});
      }
    }
  }
  net.iFrom = pick(net.nodes + 1);
  do {
    net.iTo = pick(net.nodes + 1);
  } while (net.iTo == net.iFrom);
  net.current = (pick(2) ? 1 : -1) * std::pow(10.0, uniform(-6.0, -2.0));
  net.outPos = 2 + pick(net.nodes - 1);
  net.outNeg = pick(3) == 0 ? pick(net.nodes + 1) : 0;
  if (net.outNeg == net.outPos) net.outNeg = 0;
  return net;
}

// Random networks at DC and at one frequency. A result may differ from the
// derivative by the step's own 1e-6 of it and by rounding of the terms the
// difference of the stamps is made of, a few hundred units of the last
// place of them; subtracting whole residuals loses up to their size over
// the step (1e6 times more). Below 1e-12 (per cent per per cent) a result
// is 0 for any use, and the reference is no closer to it: a parameter that
// changes nothing may come out as 1e-23 here and 0 in the program.
TEST(SensitivityRounding, RandomNetworksAgainstTheAdjoint) {
  std::mt19937 random(97);
  for (int n = 0; n < 240; ++n) {
    const bool ac = n % 4 == 3;
    Network net;
    double f = 0.0;
    std::vector<Network::Expected> expected;
    while (expected.empty()) {
      net = randomNetwork(random, ac);
      f = ac ? std::pow(10.0, std::uniform_real_distribution<double>(1.0, 6.0)(random)) : 0.0;
      expected = net.expected(2.0L * 3.14159265358979323846L * f);
    }
    char analysis[96] = "";
    if (ac) std::snprintf(analysis, sizeof analysis, " ac lin 1 %.17g %.17g", f, f);
    const std::string text = net.deck(analysis);
    Deck d(text);
    ASSERT_EQ(d.run(), 0) << text << d.log;
    const DataPlot* p = d.plot("SENS");
    ASSERT_NE(p, nullptr) << text;
    for (const auto& e : expected) {
      const std::complex<double> got = ac ? Deck::cx(p, e.name) : std::complex<double>(Deck::real(p, e.name), 0.0);
      const long double error = std::abs(Cx(got.real(), got.imag()) - e.value);
      const long double allowed = 3e-6L * std::abs(e.value) + 400.0L * kEps * e.rounding + 1e-12L;
      EXPECT_LE(error, allowed) << text << e.name << ": " << got << " against " << static_cast<double>(e.value.real())
                                << (ac ? " + j " + std::to_string(static_cast<double>(e.value.imag())) : "");
    }
  }
}

}  // namespace
