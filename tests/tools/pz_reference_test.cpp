// Pole-zero runs against roots the program did not compute: closed forms
// (an integrator's pole at 0, a Butterworth high-pass ladder's zeros at 0
// and poles on a circle, identical RLC sections' multiple pair and the
// uniform ladder they make unbuffered), long Butterworth low-pass ladders
// against the poles of the circuit as held (tests/data/pz/
// butterworth_ladders.txt), and a
// seeded sweep of circuits whose exact poles and zeros come from
// tools/pz_reference.py (exact rational determinants, roots by mpmath at
// 300 digits), read from tests/data/pz/reference_sweep.txt.
//
// A list is right when it is whole and every root matches one of the
// circuit's, or short with the word "N of M" where M is the circuit's
// count and each root listed matches one of the circuit's. It is wrong
// when a root is left out without the word (a silent omission), when M is
// not the circuit's count (a false count), when a listed root matches none
// (a root the circuit lacks), or when the run ends with error 109 while
// the determinant does not vanish for every s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/listings.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/pzpencil.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using cplx = std::complex<double>;

std::vector<cplx> listed(const Deck& d, const char* kind) {
  std::vector<cplx> out;
  for (const DataPlot* p = d.plot("PZ"); p; p = p->next_member)
    for (int i = 1;; ++i) {
      const std::string name = std::string(kind) + "(" + std::to_string(i) + ")";
      if (!Deck::vector(p, name)) break;
      out.push_back(Deck::cx(p, name));
    }
  return out;
}

// Every pole the run listed lies within 1e-6 relative of one of the exact
// poles.
void expectPolesWithin1e6(const Deck& d, const std::vector<cplx>& exact, const std::string& what) {
  for (const cplx& z : listed(d, "pole")) {
    double nearest = HUGE_VAL;
    for (const cplx& e : exact) nearest = std::min(nearest, std::abs(z - e));
    EXPECT_LE(nearest, 1e-6 * std::abs(z)) << what << ": " << z;
  }
}

// How far a listed root may lie from the circuit's: a relative 1e-6 for a
// simple root; for one of multiplicity m (or a cluster of m within 1e-3),
// what double precision resolves of it, 10 x (2.2e-16)^(1/m) relative.
// A root expected at exactly 0 must be listed as exactly 0.
double tolerance(const std::vector<cplx>& expected, size_t i) {
  const cplx z = expected[i];
  int m = 0;
  for (const cplx& o : expected)
    if (std::abs(o - z) <= 1e-3 * std::abs(z)) ++m;
  const double rel = m <= 1 ? 1e-6 : std::max(1e-6, 10.0 * std::pow(2.2e-16, 1.0 / m));
  return rel * std::abs(z);
}

// The listed roots each matched to a distinct expected one (nearest first).
// Returns the listed roots that match none.
std::vector<cplx> unmatched(const std::vector<cplx>& got, const std::vector<cplx>& expected) {
  std::vector<bool> taken(expected.size(), false);
  std::vector<cplx> bad;
  struct Pair {
    double d;
    size_t g, e;
  };
  std::vector<Pair> pairs;
  for (size_t g = 0; g < got.size(); ++g)
    for (size_t e = 0; e < expected.size(); ++e) pairs.push_back({std::abs(got[g] - expected[e]), g, e});
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
  std::vector<bool> done(got.size(), false);
  for (const Pair& p : pairs) {
    if (done[p.g] || taken[p.e]) continue;
    if (p.d > tolerance(expected, p.e)) continue;
    done[p.g] = taken[p.e] = true;
  }
  for (size_t g = 0; g < got.size(); ++g)
    if (!done[g]) bad.push_back(got[g]);
  return bad;
}

struct Verdict {
  int silent = 0, falseCount = 0, false109 = 0, missed109 = 0, wrongRoot = 0, shortLists = 0, whole = 0;
  std::string first;   // the first fault, for the message
  void fault(int* counter, const std::string& what) {
    ++*counter;
    if (std::getenv("PZ_REFERENCE_ALL")) std::printf("FAULT %s\n\n", what.c_str());
    if (first.empty()) first = what;
  }
};

// Expected roots of one kind: none read (-1) means the determinant
// vanishes for every s.
struct Expected {
  bool vanishes = false;
  std::vector<cplx> roots;
};

// Checks one run against the expected poles and zeros.
void judge(Deck& d, int rc, const Expected& poles, const Expected& zeros, const std::string& what, Verdict* v) {
  if (poles.vanishes || zeros.vanishes) {
    if (rc != 109) v->fault(&v->missed109, what + ": the determinant vanishes for every s, yet no error 109\n" + d.log);
    return;
  }
  if (rc == 109) {
    v->fault(&v->false109, what + ": error 109 for a circuit with roots\n" + d.log);
    return;
  }
  if (rc != 0) {
    v->fault(&v->silent, what + ": run ended with " + std::to_string(rc) + "\n" + d.log);
    return;
  }
  const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
  const std::string listing = pole_zero_listing_text(d.circuit->engine_circuit, job, job->plot);
  struct Kind {
    const char* name;
    const Expected& e;
    int count, total;
  };
  bool isShort = false;
  for (const Kind& k : {Kind{"poles", poles, job->poleCount, job->poleTotal},
                        Kind{"zeros", zeros, job->zeroCount, job->zeroTotal}}) {
    const std::vector<cplx> got = listed(d, k.name == std::string("poles") ? "pole" : "zero");
    const int m = static_cast<int>(k.e.roots.size());
    const std::string label = what + ", " + k.name;
    const std::string word =
        std::to_string(k.count) + " of " + std::to_string(k.total) + " " + k.name +
        " found; the rest could not be resolved";
    if (k.total > k.count) {
      isShort = true;
      if (k.total != m)
        v->fault(&v->falseCount, label + ": says " + std::to_string(k.count) + " of " + std::to_string(k.total) +
                                     ", the circuit has " + std::to_string(m) + "\n" + listing);
      else if (listing.find(word) == std::string::npos || d.log.find(word) == std::string::npos)
        v->fault(&v->silent, label + ": short, without its word\n" + listing);
    } else if (static_cast<int>(got.size()) < m) {
      v->fault(&v->silent, label + ": " + std::to_string(got.size()) + " listed of " + std::to_string(m) +
                               " without a word\n" + listing);
    }
    if (static_cast<int>(got.size()) != k.count)
      v->fault(&v->wrongRoot, label + ": " + std::to_string(got.size()) + " listed, count " + std::to_string(k.count));
    for (const cplx& z : unmatched(got, k.e.roots)) {
      std::ostringstream s;
      s.precision(15);
      s << label << ": listed " << z << " is none of the circuit's roots:";
      for (const cplx& e : k.e.roots) s << " " << e;
      v->fault(&v->wrongRoot, s.str() + "\n" + listing);
    }
  }
  if (isShort) ++v->shortLists;
  else ++v->whole;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// The exact count on small pencils of integers: degree and order at t = 0
// of det(G + tC) against the determinant expanded over all permutations in
// integer polynomials. C of rank 1 to 4 (rows of zeros, repeated rows),
// G with zero rows and columns too, so that leading and trailing
// coefficients vanish exactly.
TEST(PoleZeroReference, ExactDegreeAndOrderAtZeroOfIntegerPencils) {
  std::mt19937 rng(96);
  std::uniform_int_distribution<int> entry(-3, 3), coin(0, 3);
  int checked = 0, vanishing = 0;
  for (int run = 0; run < 400; ++run) {
    const int n = 1 + run % 5;
    std::vector<long long> g(n * n), c(n * n);
    for (int i = 0; i < n * n; ++i) {
      g[i] = entry(rng);
      c[i] = entry(rng);
    }
    for (int i = 0; i < n; ++i) {
      if (coin(rng) == 0)
        for (int j = 0; j < n; ++j) c[i * n + j] = 0;   // a row without s
      if (coin(rng) == 0 && i > 0)
        for (int j = 0; j < n; ++j) c[i * n + j] = c[j];   // a row repeated
      if (coin(rng) == 0)
        for (int j = 0; j < n; ++j) g[j * n + i] = 0;   // a column without G
    }
    // det(G + tC) = sum over permutations of sign * prod (g + t c).
    std::vector<long long> poly(n + 1, 0);
    std::vector<int> perm(n);
    for (int i = 0; i < n; ++i) perm[i] = i;
    do {
      int inversions = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) inversions += perm[i] > perm[j];
      std::vector<long long> term{inversions % 2 ? -1 : 1};
      for (int i = 0; i < n; ++i) {
        const long long a = g[i * n + perm[i]], b = c[i * n + perm[i]];
        std::vector<long long> next(term.size() + 1, 0);
        for (size_t k = 0; k < term.size(); ++k) {
          next[k] += term[k] * a;
          next[k + 1] += term[k] * b;
        }
        term = std::move(next);
      }
      for (size_t k = 0; k < term.size(); ++k) poly[k] += term[k];
    } while (std::next_permutation(perm.begin(), perm.end()));
    int degree = -1, low = -1;
    for (int k = 0; k <= n; ++k)
      if (poly[k] != 0) {
        degree = k;
        if (low < 0) low = k;
      }
    PZpencil p;
    p.n = n;
    // Scaled as the analysis scales its pencils: by powers of two, exact.
    p.omega = 0.25;
    for (int i = 0; i < n * n; ++i) {
      p.g.push_back(std::ldexp(static_cast<double>(g[i]), (i / n) % 3));
      p.c.push_back(std::ldexp(static_cast<double>(c[i]), (i / n) % 3 - 2));
    }
    int gotDegree = 0, gotLow = 0;
    const bool some = PZexactDegrees(p, &gotDegree, &gotLow);
    if (degree < 0) {
      ++vanishing;
      EXPECT_FALSE(some) << "run " << run;
      continue;
    }
    ++checked;
    ASSERT_TRUE(some) << "run " << run;
    EXPECT_EQ(gotDegree, degree) << "run " << run;
    EXPECT_EQ(gotLow, low) << "run " << run;
  }
  EXPECT_GT(checked, 200);
  EXPECT_GT(vanishing, 10);
}

// ---------------------------------------------------------------------------
// Closed forms.

std::vector<cplx> repeat(cplx z, int m) { return std::vector<cplx>(static_cast<size_t>(m), z); }

TEST(PoleZeroReference, IntegratorPoleAtZero) {
  // A current into a node whose only other element is a capacitor, then a
  // buffered RC: poles 0 and -1/(R2 C2), no zero.
  const double r2 = 2.2e3, c2 = 4.7e-9;
  Deck d("pz\nvin in 0 dc 0 ac 1\nr1 in a 10k\nc1 a 0 1n\ne1 b 0 a 0 3\nr2 b x 2.2k\nc2 x 0 4.7n\n"
         ".pz a 0 x 0 cur pz\n.end\n");
  Verdict v;
  judge(d, d.run(), {false, {0.0, -1.0 / (r2 * c2)}}, {false, {}}, "integrator", &v);
  EXPECT_TRUE(v.first.empty()) << v.first;
  const std::vector<cplx> poles = listed(d, "pole");
  EXPECT_EQ(std::count(poles.begin(), poles.end(), cplx{}), 1) << d.log;   // exactly 0
}

// The doubly terminated Butterworth high-pass ladder of order n (shunt
// inductors, series capacitors, equal terminations R): n zeros at s = 0
// and n poles on the circle of radius w, at w exp(j pi (2k + n - 1) / 2n).
TEST(PoleZeroReference, ButterworthHighPassZerosAtZeroPolesOnACircle) {
  for (int n = 2; n <= 7; ++n) {
    const double w = 2e4, r = 50.0;
    std::string deck = "pz\nvin in 0 dc 0 ac 1\nr0 in a0 50\n";
    std::string prev = "a0";
    char line[160];
    for (int k = 1; k <= n; ++k) {
      const double g = 2.0 * std::sin((2 * k - 1) * M_PI / (2 * n));
      if (k % 2) {
        std::snprintf(line, sizeof line, "l%d %s 0 %.17g\n", k, prev.c_str(), r / (g * w));
      } else {
        const std::string next = "a" + std::to_string(k);
        std::snprintf(line, sizeof line, "c%d %s %s %.17g\n", k, prev.c_str(), next.c_str(), 1.0 / (g * r * w));
        prev = next;
      }
      deck += line;
    }
    deck += "rl " + prev + " 0 50\n.pz in 0 " + prev + " 0 vol pz\n.end\n";
    std::vector<cplx> poles;
    for (int k = 1; k <= n; ++k) poles.push_back(std::polar(w, M_PI * (2 * k + n - 1) / (2 * n)));
    Deck d(deck);
    Verdict v;
    judge(d, d.run(), {false, poles}, {false, repeat(0.0, n)}, "Butterworth high-pass " + std::to_string(n), &v);
    EXPECT_TRUE(v.first.empty()) << v.first;
    EXPECT_EQ(v.whole, 1) << deck << d.log;
    const std::vector<cplx> zeros = listed(d, "zero");
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), cplx{}), n) << deck << d.log;
  }
}

TEST(PoleZeroReference, IdenticalRlcSectionsBufferedOrNot) {
  // Sections of series R and L and shunt C. Buffered (each section's
  // output copied by a unity VCVS): one pair of multiplicity m at the
  // roots of LC s^2 + RC s + 1. Chained without buffers (a uniform ladder
  // driven by the input and open at the end): 1 / A of the chain's
  // transmission matrix, whose roots are those of LC s^2 + RC s + a_k with
  // a_k = 2 (1 - cos((2k - 1) pi / (2m + 1))), k = 1..m.
  struct Values {
    const char *r, *l, *c;
    double rv, lv, cv;
  };
  std::vector<Values> values{{"1k", "1", "1u", 1e3, 1.0, 1e-6}};
#ifdef NDEBUG
  values.push_back({"10", "1u", "1n", 10.0, 1e-6, 1e-9});   // the case deck's sections
#endif
  for (const Values& val : values)
    for (const bool buffered : {true, false})
      for (int m = 1; m <= 8; ++m) {
        std::string deck = "pz\nvin in 0 dc 0 ac 1\n";
        std::string prev = "in";
        for (int k = 1; k <= m; ++k) {
          const std::string i = std::to_string(k), x = "x" + i, n = "n" + i, b = "b" + i;
          deck += "r" + i + " " + prev + " " + x + " " + val.r + "\nl" + i + " " + x + " " + n + " " + val.l + "\nc" +
                  i + " " + n + " 0 " + val.c + "\n";
          if (buffered) deck += "e" + i + " " + b + " 0 " + n + " 0 1\n";
          prev = buffered ? b : n;
        }
        deck += ".pz in 0 " + prev + " 0 vol pz\n.end\n";
        std::vector<cplx> poles;
        for (int k = 1; k <= m; ++k) {
          const double a = buffered ? 1.0 : 2.0 * (1.0 - std::cos((2 * k - 1) * M_PI / (2 * m + 1)));
          // LC s^2 + RC s + a = 0: a pair, or two real roots for small a_k.
          const double lc = val.lv * val.cv, rc = val.rv * val.cv, disc = rc * rc - 4 * lc * a;
          const double half = std::sqrt(std::fabs(disc)) / (2 * lc);
          const cplx centre(-rc / (2 * lc), 0.0);
          poles.push_back(disc < 0 ? centre + cplx(0.0, half) : centre + half);
          poles.push_back(disc < 0 ? centre - cplx(0.0, half) : centre - half);
        }
        const std::string what = std::to_string(m) + (buffered ? " buffered" : " chained") + " RLC sections of " +
                                 val.r + ", " + val.l + ", " + val.c;
        Deck d(deck);
        Verdict v;
        judge(d, d.run(), {false, poles}, {false, {}}, what, &v);
        EXPECT_TRUE(v.first.empty()) << v.first;
        EXPECT_EQ(v.whole, 1) << what << "\n" << deck << d.log;
        // The multiple pair too within 1e-6 (its place is exact in the
        // circuit; double precision alone would blur it over eps^(1/m)).
        expectPolesWithin1e6(d, poles, what);
      }
}

// Values with six significant digits, log-uniform between lo and hi: a
// resistor's conductance 1/R is then no dyadic number, and sums of them
// round.
double sixDigits(std::mt19937& rng, double lo, double hi) {
  const double v = std::pow(10.0, std::uniform_real_distribution<double>(std::log10(lo), std::log10(hi))(rng));
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return std::stod(text);
}

// Roots at s = 0 that rest on resistors' conductances cancelling: current
// inputs into groups of nodes tied to ground through capacitors only,
// joined by unequal resistors. The order at 0 is the circuit's, however
// 1/R rounds: every root at 0 listed as exactly 0.
//  - two nodes a, b (c1, c2 to ground, r between): poles 0 and
//    -(1/r)(1/c1 + 1/c2);
//  - a path a - b - c (c1, c2, c3 to ground, r1, r2 between): poles 0 and
//    the roots of c1 c2 c3 s^2 + (g1 c3 (c1 + c2) + g2 c1 (c2 + c3)) s
//    + g1 g2 (c1 + c2 + c3);
//  - two such pairs behind a buffer and a transconductance (two
//    integrators): poles 0 twice and one of each pair.
// Sources with AC values are opened in the pole-zero loads: the
// resistors to them hold the nodes for the operating point only.
// None has a finite zero (the output's cofactor is a product of
// conductances).
TEST(PoleZeroReference, RootsAtZeroOnCancellingConductances) {
  std::mt19937 rng(112);
  auto value = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::string(text);
  };
  for (int run = 0; run < 24; ++run) {
    const int kind = run % 3;
    const double r1 = sixDigits(rng, 100, 1e6), r2 = sixDigits(rng, 100, 1e6);
    const double c1 = sixDigits(rng, 1e-12, 1e-6), c2 = sixDigits(rng, 1e-12, 1e-6), c3 = sixDigits(rng, 1e-12, 1e-6),
                 c4 = sixDigits(rng, 1e-12, 1e-6);
    const long double g1 = 1.0L / r1, g2 = 1.0L / r2;
    std::string deck = "pz\nvin in 0 dc 0 ac 1\nr0 in a " + value(sixDigits(rng, 100, 1e6)) + "\nc1 a 0 " + value(c1) +
                       "\nr1 a b " + value(r1) + "\nc2 b 0 " + value(c2) + "\n";
    std::vector<cplx> poles{0.0};
    std::string out = "b";
    if (kind == 0) {
      poles.push_back(static_cast<double>(-g1 * (1.0L / c1 + 1.0L / c2)));
    } else if (kind == 1) {
      deck += "r2 b c " + value(r2) + "\nc3 c 0 " + value(c3) + "\n";
      const long double a = static_cast<long double>(c1) * c2 * c3,
                        b = g1 * c3 * (static_cast<long double>(c1) + c2) + g2 * c1 * (static_cast<long double>(c2) + c3),
                        c = g1 * g2 * (static_cast<long double>(c1) + c2 + c3);
      const long double disc = b * b - 4 * a * c;
      // Real roots (an RC network's), the larger one without cancellation.
      const long double big = -(b + std::sqrt(disc)) / (2 * a);
      poles.push_back(static_cast<double>(big));
      poles.push_back(static_cast<double>(c / (a * big)));
      out = "c";
    } else {
      deck += "e1 x 0 b 0 1\ng1 0 p x 0 1m\nrp p q " + value(r2) + "\nc3 p 0 " + value(c3) + "\nc4 q 0 " + value(c4) +
              "\nrb q bb 1meg\nvb bb 0 dc 0 ac 0\n";
      poles.push_back(static_cast<double>(-g1 * (1.0L / c1 + 1.0L / c2)));
      poles.push_back(0.0);
      poles.push_back(static_cast<double>(-g2 * (1.0L / c3 + 1.0L / c4)));
      out = "q";
    }
    deck += ".pz a 0 " + out + " 0 cur pz\n.end\n";
    Deck d(deck);
    Verdict v;
    judge(d, d.run(), {false, poles}, {false, {}}, "cancelling conductances " + std::to_string(run), &v);
    EXPECT_TRUE(v.first.empty()) << v.first;
    EXPECT_EQ(v.whole, 1) << deck << d.log;
    const std::vector<cplx> listedPoles = listed(d, "pole");
    EXPECT_EQ(std::count(listedPoles.begin(), listedPoles.end(), cplx{}),
              std::count(poles.begin(), poles.end(), cplx{}))
        << deck << d.log;
  }
}

// m identical lossless tanks (L || C) behind unity buffers, each driving
// the next through a transconductance, with a current input through a
// capacitor: V(out) / I = gm^(m-1) Z^m with Z = sL / (1 + s^2 LC), and a
// root at 0 of the input's floating node in both determinants. Poles: 0
// and +-j / sqrt(LC), m-fold; zeros: 0, m + 1 times. Every list whole and
// the m-fold pair within 1e-6 of its place, at two value scales.
TEST(PoleZeroReference, IdenticalLosslessTanksOnTheImaginaryAxis) {
  struct Scale {
    const char *l, *c;
    double lv, cv;
  };
  for (const Scale& sc : {Scale{"470u", "10p", 470e-6, 10e-12}, Scale{"22m", "4.7n", 22e-3, 4.7e-9}}) {
#ifdef NDEBUG
    for (int m = 2; m <= 8; ++m) {
#else
    for (int m : {2, 5, 8}) {
#endif
      std::string deck = "pz\nvin in 0 dc 0 ac 1\nr0 in a0 1k\nc0 a0 x1 100p\n";
      for (int k = 1; k <= m; ++k) {
        const std::string i = std::to_string(k);
        if (k > 1) deck += "g" + i + " 0 x" + i + " b" + std::to_string(k - 1) + " 0 0.00916979\n";
        deck += "l" + i + " x" + i + " 0 " + sc.l + "\nc" + i + " x" + i + " 0 " + sc.c + "\ne" + i + " b" + i +
                " 0 x" + i + " 0 1\n";
      }
      deck += ".pz a0 0 b" + std::to_string(m) + " 0 cur pz\n.end\n";
      const double w = 1.0 / std::sqrt(sc.lv * sc.cv);
      std::vector<cplx> poles{0.0};
      for (int k = 0; k < m; ++k) {
        poles.emplace_back(0.0, w);
        poles.emplace_back(0.0, -w);
      }
      const std::string what = std::to_string(m) + " tanks of " + sc.l + " || " + sc.c;
      Deck d(deck);
      Verdict v;
      judge(d, d.run(), {false, poles}, {false, repeat(0.0, m + 1)}, what, &v);
      EXPECT_TRUE(v.first.empty()) << v.first;
      EXPECT_EQ(v.whole, 1) << what << "\n" << deck << d.log;
      expectPolesWithin1e6(d, poles, what);
      const std::vector<cplx> zeros = listed(d, "zero");
      EXPECT_EQ(std::count(zeros.begin(), zeros.end(), cplx{}), m + 1) << what << "\n" << d.log;
    }
  }
}

// Two simple roots 0.1 % to 1 % apart, far beyond the circuit's slowest
// root: buffered RC sections (a slow one, then two fast ones whose time
// constants differ by the split). Poles -1 / (R C) each, no zero; the two
// listed apart, each within 1e-6, never as one double root.
TEST(PoleZeroReference, TwoSimpleRootsCloseTogetherAreTwo) {
  for (const double split : {1e-3, 2e-3, 5e-3, 9.2e-3}) {
    char r[32];
    std::snprintf(r, sizeof r, "%.12g", 10.0 * (1.0 + split));
    const std::string deck = std::string("pz\nvin in 0 dc 0 ac 1\nr1 in a1 1k\nc1 a1 0 100u\ne1 b1 0 a1 0 1\n") +
                             "r2 b1 a2 10\nc2 a2 0 10p\ne2 b2 0 a2 0 1\nr3 b2 a3 " + r + "\nc3 a3 0 10p\n" +
                             "e3 b3 0 a3 0 1\n.pz in 0 b3 0 vol pz\n.end\n";
    const std::vector<cplx> poles{-1.0 / (1e3 * 100e-6), -1.0 / (10.0 * 10e-12), -1.0 / (std::stod(r) * 10e-12)};
    Deck d(deck);
    Verdict v;
    judge(d, d.run(), {false, poles}, {false, {}}, "split " + std::to_string(split), &v);
    EXPECT_TRUE(v.first.empty()) << v.first;
    EXPECT_EQ(v.whole, 1) << deck << d.log;
    for (const cplx& e : poles) {
      double nearest = HUGE_VAL;
      for (const cplx& z : listed(d, "pole")) nearest = std::min(nearest, std::abs(z - e));
      EXPECT_LE(nearest, 1e-6 * std::abs(e)) << "split " << split << ": " << e << "\n" << d.log;
    }
  }
}

// "a+bj", "a-bj" or "a" as a complex number.
cplx parseRoot(const std::string& t) {
  if (t.empty() || t.back() != 'j') return {std::stod(t), 0.0};
  size_t split = std::string::npos;
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if ((t[i] == '+' || t[i] == '-') && t[i - 1] != 'e' && t[i - 1] != 'E') split = i;
  return {std::stod(t.substr(0, split)), std::stod(t.substr(split, t.size() - 1 - split))};
}

// Decks whose roots were once dropped, miscounted or misplaced, each with
// its exact roots (computed at 300 digits) in its comment lines
// "* exact poles (n): r1, r2, ..." and "* exact zeros (n): ...".
TEST(PoleZeroReference, DecksWithTheirExactRootsInTheirComments) {
  for (const char* file :
       {"integrator_pole_dropped.cir", "origin_pole_dropped.cir", "hp7_origin_zeros_dropped.cir", "false_109.cir",
        "rlc8_false_count.cir", "rlc8_pair_dropped_silent.cir", "ladder_root_off.cir", "rl_sections_pole_dropped.cir",
        "false_count.cir", "rc_origin_pole_unequal_resistors.cir", "integrators_origin_poles.cir",
        "lossless_tanks_m5.cir", "hp7_close_zeros.cir"
#ifdef NDEBUG   // the long ladders in Release only (as in the ladder test below)
        , "butterworth75.cir", "butterworth93.cir", "butterworth117.cir"
#endif
       }) {
    const std::string text = readFile(std::string(OHMRIX_TEST_DATA) + "/pz/" + file);
    ASSERT_FALSE(text.empty()) << file;
    Expected e[2];
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      for (int k = 0; k < 2; ++k) {
        const std::string key = k == 0 ? "* exact poles (" : "* exact zeros (";
        if (line.rfind(key, 0) != 0) continue;
        const std::string list = line.substr(line.find("): ") + 3);
        const size_t n = std::stoul(line.substr(key.size()));
        if (list == "none") continue;
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');) {
          item.erase(0, item.find_first_not_of(' '));
          e[k].roots.push_back(parseRoot(item));
        }
        ASSERT_EQ(e[k].roots.size(), n) << file << ": " << line;
      }
    }
    Deck d(text);
    Verdict v;
    judge(d, d.run(), e[0], e[1], file, &v);
    EXPECT_TRUE(v.first.empty()) << v.first;
    // Roots at 0 listed as exactly 0, as often as the circuit has them.
    for (int k = 0; k < 2; ++k) {
      const std::vector<cplx> got = listed(d, k == 0 ? "pole" : "zero");
      if (static_cast<int>(got.size()) < static_cast<int>(e[k].roots.size())) continue;   // a short list said so
      EXPECT_EQ(std::count(got.begin(), got.end(), cplx{}), std::count(e[k].roots.begin(), e[k].roots.end(), cplx{}))
          << file << d.log;
    }
  }
}

// ---------------------------------------------------------------------------
// The sweep.

#ifdef NDEBUG
constexpr int kStride = 1;   // Release: every circuit
#else
constexpr int kStride = 4;   // Debug and the sanitizers: every fourth
#endif

// The circuits of a file tools/pz_reference.py writes: "circuit ..." and
// the deck to ".end", then "poles N" (or "poles vanishes") and N roots,
// and the zeros alike.
struct Referenced {
  std::string head, deck;
  Expected e[2];
};

std::vector<Referenced> readReferences(const std::string& file) {
  std::istringstream in(readFile(std::string(OHMRIX_TEST_DATA) + "/pz/" + file));
  std::vector<Referenced> out;
  std::string line;
  std::getline(in, line);
  while (in && line.rfind("circuit ", 0) == 0) {
    Referenced c;
    c.head = line;
    c.deck = "pz\n";
    while (std::getline(in, line) && line != ".end") c.deck += line + "\n";
    c.deck += ".end\n";
    for (Expected& k : c.e) {
      std::getline(in, line);
      std::istringstream h(line);
      std::string kind, n;
      h >> kind >> n;
      if (n == "vanishes") {
        k.vanishes = true;
        continue;
      }
      for (int i = 0, count = std::stoi(n); i < count; ++i) {
        std::getline(in, line);
        std::istringstream r(line);
        double re = 0, im = 0;
        r >> re >> im;
        k.roots.emplace_back(re, im);
      }
    }
    std::getline(in, line);
    out.push_back(std::move(c));
  }
  return out;
}

TEST(PoleZeroReference, SeededSweepAgainstExactRoots) {
  const std::vector<Referenced> all = readReferences("reference_sweep.txt");
  Verdict v;
  int circuits = 0, run = 0;
  for (const Referenced& c : all) {
    if (circuits++ % kStride != 0) continue;
    ++run;
    Deck d(c.deck);
    judge(d, d.run(), c.e[0], c.e[1], c.head + "\n" + c.deck, &v);
  }
  EXPECT_GE(circuits, 1500);
  EXPECT_EQ(v.silent, 0) << v.first;
  EXPECT_EQ(v.falseCount, 0) << v.first;
  EXPECT_EQ(v.false109, 0) << v.first;
  EXPECT_EQ(v.missed109, 0) << v.first;
  EXPECT_EQ(v.wrongRoot, 0) << v.first;
  std::printf("pole-zero reference sweep: %d circuits run, %d whole, %d short with a true count\n", run, v.whole,
              v.shortLists);
}

// Doubly terminated Butterworth LC low-pass ladders of order 9 to 101 with
// values to 15 digits, whose poles move by up to 1e10 times the rounding
// of a value: every pole listed, each within the list's 1e-6 of the pole
// of the circuit as the program holds it (tools/pz_reference.py
// ladders). Under Debug and the sanitizers the ladders up to order 41.
TEST(PoleZeroReference, LongButterworthLaddersAgainstTheHeldCircuitsPoles) {
  const std::vector<Referenced> all = readReferences("butterworth_ladders.txt");
  ASSERT_EQ(all.size(), 6u);
  for (const Referenced& c : all) {
#ifndef NDEBUG
    if (c.e[0].roots.size() > 41) continue;
#endif
    Deck d(c.deck);
    Verdict v;
    judge(d, d.run(), c.e[0], c.e[1], c.head, &v);
    EXPECT_TRUE(v.first.empty()) << v.first;
    EXPECT_EQ(v.whole, 1) << c.head << "\n" << d.log;
  }
}

}  // namespace
