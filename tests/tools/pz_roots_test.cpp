// Pole-zero roots against the generalized eigenvalues of the circuit's own
// small-signal matrices. After a run the circuit's complex-frequency load
// Y(s) = G + sC is taken at s = 0 and s = 1; the poles and zeros of the
// transfer from the input node to the output node (both against ground)
// follow from Cramer's rule with the input source open:
//   current input: poles det Y;  voltage input: poles the minor without the
//   input's row and column (the input held at 0);  zeros, either input: the
//   minor without the input's row and the output's column.
// Each determinant's roots are the finite eigenvalues of its pencil, found
// by LAPACK's QZ algorithm. The search must report every one of them, each
// within a relative 1e-6 (a cluster of close roots: within its own split),
// and nothing else; or, when it cannot, say in its listing how many it
// found of how many.
#if __has_include(<lapacke.h>)

#include <lapacke.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "frontend/listings.h"
#include "kernel/matrix.h"
#include "tests/tools/pz_circuits.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;
using cplx = std::complex<double>;

// A dense real matrix, row-major, equations 1..n at rows 0..n-1.
struct Dense {
  int n = 0;
  std::vector<double> a;
  double& at(int r, int c) { return a[static_cast<size_t>(r) * n + c]; }
  double at(int r, int c) const { return a[static_cast<size_t>(r) * n + c]; }
  // Without one row and one column (equation numbers).
  Dense minor(int row, int column) const {
    Dense m{n - 1, std::vector<double>(static_cast<size_t>(n - 1) * (n - 1))};
    for (int r = 0, mr = 0; r < n; ++r) {
      if (r == row - 1) continue;
      for (int c = 0, mc = 0; c < n; ++c) {
        if (c == column - 1) continue;
        m.at(mr, mc++) = at(r, c);
      }
      ++mr;
    }
    return m;
  }
};

// G and C of the circuit's pole-zero load, on a matrix made afresh by the
// pole-zero set-up pass from the small-signal state the run left.
void smallSignalMatrices(EngineCircuit* c, Dense* g, Dense* cap) {
  NIfree(c);
  ASSERT_EQ(NIcreate(c), 0);
  const int states = c->stateCount;
  c->stateCount = 0;
  ASSERT_EQ(CKTpzSetupPass(c), 0);
  c->stateCount = states;
  ASSERT_EQ(nireinit(c), 0);
  const int n = MATsize(c->matrix);
  // G from the real parts at s = 0, C from the imaginary parts at s = j
  // (at s = 1 the sum G + C would lose the small capacitances' digits).
  Dense* parts[2] = {g, cap};
  for (int k = 0; k < 2; ++k) {
    const cplx s = k == 0 ? cplx{} : cplx{0.0, 1.0};
    MATclearComplex(c->matrix);
    ASSERT_EQ(CKTpzLoadPass(c, &s), 0);
    *parts[k] = {n, std::vector<double>(static_cast<size_t>(n) * n)};
    for (int r = 1; r <= n; ++r)
      for (int col = 1; col <= n; ++col)
        if (const double* e = MATfindElement(c->matrix, r, col)) parts[k]->at(r - 1, col - 1) = e[k];
  }
}

// The finite roots of det(G + sC), by QZ on the balanced pencil (G, -C).
// Eigenvalues with beta exactly 0 are infinite; far out, QZ may also take
// an infinite one for finite or a finite one for infinite (the count is
// settled by `degree` below).
std::vector<cplx> roots(Dense g, Dense cap) {
  const int n = g.n;

  for (double& v : cap.a) v = -v;
  std::vector<double> ar(n), ai(n), beta(n), lscale(n), rscale(n), rconde(n), rcondv(n);
  lapack_int ilo = 0, ihi = 0;
  double abnrm = 0, bbnrm = 0;
  const lapack_int info =
      LAPACKE_dggevx(LAPACK_ROW_MAJOR, 'B', 'N', 'N', 'N', n, g.a.data(), n, cap.a.data(), n, ar.data(), ai.data(),
                     beta.data(), nullptr, n, nullptr, n, &ilo, &ihi, lscale.data(), rscale.data(), &abnrm, &bbnrm,
                     rconde.data(), rcondv.data());
  EXPECT_EQ(info, 0);
  std::vector<cplx> out;
  for (int i = 0; i < n; ++i)
    if (beta[i] != 0.0) out.emplace_back(ar[i] / beta[i], ai[i] / beta[i]);
  return out;
}

using lc = std::complex<long double>;

// The Newton step for det(G + sC) at s in extended precision:
// 1 / trace(inv(G + sC) C), the inverse of its logarithmic derivative.
bool newtonStep(const Dense& g, const Dense& cap, lc s, lc* step) {
  const int n = g.n;
  std::vector<lc> y(static_cast<size_t>(n) * n), x(static_cast<size_t>(n) * n);
  for (int i = 0; i < n * n; ++i) {
    y[i] = lc(g.a[i]) + s * static_cast<long double>(cap.a[i]);
    x[i] = cap.a[i];
  }
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(y[i * n + k]) > std::abs(y[p * n + k])) p = i;
    if (y[p * n + k] == lc(0)) return false;
    for (int j = 0; j < n; ++j) {
      std::swap(y[p * n + j], y[k * n + j]);
      std::swap(x[p * n + j], x[k * n + j]);
    }
    for (int i = k + 1; i < n; ++i) {
      const lc f = y[i * n + k] / y[k * n + k];
      for (int j = k; j < n; ++j) y[i * n + j] -= f * y[k * n + j];
      for (int j = 0; j < n; ++j) x[i * n + j] -= f * x[k * n + j];
    }
  }
  lc trace = 0;
  for (int j = 0; j < n; ++j)
    for (int i = n - 1; i >= 0; --i) {
      lc v = x[i * n + j];
      for (int k = i + 1; k < n; ++k) v -= y[i * n + k] * x[k * n + j];
      x[i * n + j] = v / y[i * n + i];
      if (i == j) trace += x[i * n + j];
    }
  if (trace == lc(0)) return false;
  *step = lc(1) / trace;
  return true;
  }

// QZ's eigenvalues of an ill-conditioned pencil can be off in their fifth
// digit. An isolated one (no other within 1%) is polished by Newton steps
// on the determinant in extended precision: s -= 1 / trace(inv(G + sC) C),
// the logarithmic derivative of det(G + sC). A step that wanders off by
// more than 1e-3 leaves QZ's value standing.
cplx polished(const Dense& g, const Dense& cap, const std::vector<cplx>& roots, cplx r) {
  for (const cplx& o : roots)
    if (o != r && std::abs(o - r) < 1e-2 * std::abs(r)) return r;
  if (r == 0.0) return r;
  lc s(r.real(), r.imag());
  for (int it = 0; it < 6; ++it) {
    lc step;
    if (!newtonStep(g, cap, s, &step)) break;
    s -= step;
  }
  const cplx v(static_cast<double>(s.real()), static_cast<double>(s.imag()));
  if (std::abs(v - r) >= 1e-3 * std::abs(r)) return r;
  return r.imag() == 0.0 ? cplx(v.real(), 0.0) : v;
}

// The degree of det(G + sC), from its growth far out in extended
// precision: log10 |det(G + 10R C) / det(G + R C)| at R a million times
// beyond the farthest root QZ found (and at least 1e12), where the
// determinant follows its leading term. -1 when singular there.
int degree(const Dense& g, const Dense& cap, const std::vector<cplx>& qz) {
  long double r = 1e12L;
  for (const cplx& z : qz)
    if (std::abs(z) < 1e16) r = std::max(r, 1e6L * static_cast<long double>(std::abs(z)));
  const int n = g.n;
  auto log10det = [&](long double s, long double* out) {
    std::vector<long double> y(static_cast<size_t>(n) * n);
    for (int i = 0; i < n * n; ++i) y[i] = g.a[i] + s * cap.a[i];
    long double sum = 0;
    for (int k = 0; k < n; ++k) {
      int p = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(y[i * n + k]) > std::fabs(y[p * n + k])) p = i;
      if (y[p * n + k] == 0) return false;
      for (int j = 0; j < n; ++j) std::swap(y[p * n + j], y[k * n + j]);
      for (int i = k + 1; i < n; ++i) {
        const long double f = y[i * n + k] / y[k * n + k];
        for (int j = k; j < n; ++j) y[i * n + j] -= f * y[k * n + j];
      }
      sum += std::log10(std::fabs(y[k * n + k]));
    }
    *out = sum;
    return true;
  };
  long double a = 0, b = 0;
  if (!log10det(r, &a) || !log10det(10 * r, &b)) return -1;
  return static_cast<int>(std::lround(static_cast<double>(b - a)));
}

std::vector<cplx> reported(const Deck& d, const char* kind) {
  std::vector<cplx> out;
  for (const DataPlot* p = d.plot("PZ"); p; p = p->next_member) {
    for (int i = 1;; ++i) {
      const std::string name = std::string(kind) + "(" + std::to_string(i) + ")";
      if (!Deck::vector(p, name)) break;
      out.push_back(Deck::cx(p, name));
    }
  }
  return out;
}

// Every expected root matched by one reported root within a relative 1e-6
// (absolute below 1 rad/s), or, inside a cluster of expected roots closer
// than 1% to each other, within twice the cluster's split (QZ itself
// spreads a root of multiplicity m over about eps^(1/m)). No reported root
// is left over. With `missing` the run may leave that many out.
void expectSameRoots(std::vector<cplx> got, const std::vector<cplx>& expected, const std::string& what,
                     int missing = 0, const Dense* g = nullptr, const Dense* cap = nullptr, int beyond = 0) {
  EXPECT_EQ(got.size() + missing, expected.size() + beyond) << what;
  int unmatched = 0;
  for (cplx e : expected) {
    double tol = 1e-6 * std::max(std::abs(e), 1.0);
    for (const cplx& o : expected)
      if (std::abs(o - e) < 1e-2 * std::abs(e)) tol = std::max(tol, 2.0 * std::abs(o - e));
    auto nearest = [&](cplx z) {
      return std::min_element(got.begin(), got.end(),
                              [&](const cplx& a, const cplx& b) { return std::abs(a - z) < std::abs(b - z); });
    };
    auto best = nearest(e);
    if (best != got.end() && std::abs(*best - e) > tol && g) {
      // QZ's value may be the inaccurate one: compare its polished value.
      const cplx p = polished(*g, *cap, expected, e);
      tol = std::max(tol, 1e-6 * std::max(std::abs(p), 1.0));
      if (std::abs(*nearest(p) - p) <= tol) {
        best = nearest(p);
        e = p;
      }
    }
    if (best == got.end() || std::abs(*best - e) > tol) {
      if (++unmatched > missing)
        ADD_FAILURE() << what << ": root " << e << " not reported"
                      << (best == got.end() ? std::string()
                                            : ", nearest " + std::to_string(best->real()) + " " +
                                                  std::to_string(best->imag()));
      continue;
    }
    got.erase(best);
  }
  // Roots QZ missed: each must be one of the determinant itself, its
  // extended-precision Newton step below 1e-6 of it.
  for (const cplx& r : got) {
    lc step;
    const bool root = beyond-- > 0 && g && newtonStep(*g, *cap, lc(r.real(), r.imag()), &step) &&
                      std::abs(step) < 1e-6L * std::abs(r);
    if (!root) ADD_FAILURE() << what << ": reported root " << r << " is not a root of the circuit";
  }
}

// The run's roots against the circuit's own pencil, the ports taken from
// the job (references at ground). A run that says "N of M ... found"
// must have N roots, each a root of the circuit, and M must be the
// circuit's count; a run that does not say so must have them all.
void checkRun(Deck& d, const std::string& what) {
  const std::vector<cplx> poles = reported(d, "pole"), zeros = reported(d, "zero");
  EngineCircuit* c = d.circuit->engine_circuit;
  const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
  ASSERT_EQ(job->inputRefNode, 0) << what;
  ASSERT_EQ(job->outputRefNode, 0) << what;
  Dense g, cap;
  smallSignalMatrices(c, &g, &cap);
  const int in = job->inputNode, out = job->outputNode;
  const bool voltage = job->inputKind != PZ_INPUT_CURRENT;
  const Dense poleG = voltage ? g.minor(in, in) : g, poleC = voltage ? cap.minor(in, in) : cap;
  const Dense zeroG = g.minor(in, out), zeroC = cap.minor(in, out);
  const std::vector<cplx> expectedPoles = roots(poleG, poleC), expectedZeros = roots(zeroG, zeroC);
  const std::string listing = pole_zero_listing_text(c, job, job->plot);
  struct Kind {
    const char* name;
    const std::vector<cplx>& got;
    const std::vector<cplx>& expected;
    const Dense &g, &c;
    int count, total;
  };
  for (const Kind& k : {Kind{"poles", poles, expectedPoles, poleG, poleC, job->poleCount, job->poleTotal},
                        Kind{"zeros", zeros, expectedZeros, zeroG, zeroC, job->zeroCount, job->zeroTotal}}) {
    const std::string label = what + ", " + k.name;
    // How many roots there are: the growth of the determinant in extended
    // precision; QZ's roots beyond that count are its far rounding.
    int expected = degree(k.g, k.c, k.expected);
    if (expected < 0) expected = static_cast<int>(k.expected.size());
    std::vector<cplx> reference = k.expected;
    std::sort(reference.begin(), reference.end(),
              [](const cplx& a, const cplx& b) { return std::abs(a) < std::abs(b); });
    if (static_cast<int>(reference.size()) > expected) reference.resize(static_cast<size_t>(expected));
    const std::string word = std::to_string(k.count) + " of " + std::to_string(k.total) + " " + k.name +
                             " found; the rest could not be resolved";
    if (k.count < expected) {
      // The count itself may be off where the pencil's pivots span more
      // than double precision holds; the word must be there all the same.
      EXPECT_GT(k.total, k.count) << label << ": roots missing without a word\n" << listing;
      EXPECT_NE(listing.find(word), std::string::npos) << label << "\n" << listing;
      EXPECT_NE(d.log.find(word), std::string::npos) << label << "\n" << d.log;
    } else {
      EXPECT_EQ(listing.find(std::string(k.name) + " found;"), std::string::npos) << label << "\n" << listing;
    }
    const int beyond = std::max(expected - static_cast<int>(reference.size()), 0);
    expectSameRoots(k.got, reference, label, std::max(static_cast<int>(reference.size()) + beyond - k.count, 0), &k.g,
                    &k.c, std::min(beyond, k.count));
  }
}

TEST(PoleZeroRoots, EveryRootOfTheCircuitAndNoOther) {
  for (const pzcircuits::Circuit& circuit : pzcircuits::circuits()) {
    for (const bool voltage : {true, false}) {
      const std::string what = circuit.name + (voltage ? ", voltage input" : ", current input");
      Deck d("pz\n" + pzcircuits::withInput(circuit, voltage) + ".end\n");
      ASSERT_EQ(d.run(), 0) << what << d.log;
      checkRun(d, what);
      // Every one of these circuits is resolvable: the listing is whole.
      const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
      EXPECT_EQ(job->poleCount, job->poleTotal) << what;
      EXPECT_EQ(job->zeroCount, job->zeroTotal) << what;
    }
  }
}

// Circuits whose roots the search once left out silently.
TEST(PoleZeroRoots, RootsTheSearchOnceLeftOut) {
  for (const pzcircuits::Case& c : pzcircuits::onceLeftOut()) {
    Deck d("pz\n" + c.deck + ".end\n");
    ASSERT_EQ(d.run(), 0) << c.what << d.log;
    checkRun(d, c.what);
  }
}

// A small random network: nodes 1..n and ground, each node held to ground
// by a resistor; resistors, capacitors, inductors (each in series with a
// resistor), coupled inductor pairs, and the four controlled sources, all
// with values spread over six to nine decades.
std::string randomNetwork(std::mt19937& rng, bool* voltage, int* outNode) {
  std::uniform_int_distribution<int> nodesOf(2, 5), kindOf(0, 7);
  auto decades = [&](double lo, double hi) {
    return std::pow(10.0, std::uniform_real_distribution<double>(std::log10(lo), std::log10(hi))(rng));
  };
  const int n = nodesOf(rng);
  std::uniform_int_distribution<int> node(0, n);   // 0: ground
  auto name = [](int k) { return k == 0 ? std::string("0") : "n" + std::to_string(k); };
  auto pair = [&](int* a, int* b) {
    do {
      *a = node(rng);
      *b = node(rng);
    } while (*a == *b);
  };
  char line[160];
  std::string s;
  for (int k = 1; k <= n; ++k) {
    std::snprintf(line, sizeof line, "rg%d %s 0 %.6g\n", k, name(k).c_str(), decades(1, 1e6));
    s += line;
  }
  // A zero-volt sense source for the current-controlled sources.
  s += "vs n1 x 0\n";
  std::snprintf(line, sizeof line, "rx x 0 %.6g\n", decades(10, 1e5));
  s += line;
  std::vector<int> inductors;
  const int elements = std::uniform_int_distribution<int>(n, 2 * n + 2)(rng);
  for (int e = 0; e < elements; ++e) {
    int a = 0, b = 0;
    pair(&a, &b);
    const std::string na = name(a), nb = name(b);
    switch (kindOf(rng)) {
      case 0: std::snprintf(line, sizeof line, "r%d %s %s %.6g\n", e, na.c_str(), nb.c_str(), decades(1, 1e6)); break;
      case 1:
      case 2:
        std::snprintf(line, sizeof line, "c%d %s %s %.6g\n", e, na.c_str(), nb.c_str(), decades(1e-12, 1e-6));
        break;
      case 3:
        std::snprintf(line, sizeof line, "l%d %s m%d %.6g\nrl%d m%d %s %.6g\n", e, na.c_str(), e,
                      decades(1e-9, 1e-3), e, e, nb.c_str(), decades(0.1, 1e3));
        inductors.push_back(e);
        break;
      case 4: {   // voltage-controlled voltage source into its own node, through a resistor
        int c = 0, d = 0;
        pair(&c, &d);
        std::snprintf(line, sizeof line, "e%d y%d 0 %s %s %.4g\nry%d y%d %s %.6g\n", e, e, name(c).c_str(),
                      name(d).c_str(), std::uniform_real_distribution<double>(-3, 3)(rng), e, e, na.c_str(),
                      decades(1, 1e5));
        break;
      }
      case 5:
        std::snprintf(line, sizeof line, "f%d %s %s vs %.4g\n", e, na.c_str(), nb.c_str(),
                      std::uniform_real_distribution<double>(-3, 3)(rng));
        break;
      case 6: {
        int c = 0, d = 0;
        pair(&c, &d);
        const double gm = std::copysign(decades(1e-6, 1e-1), std::uniform_real_distribution<double>(-1, 1)(rng));
        std::snprintf(line, sizeof line, "g%d %s %s %s %s %.4g\n", e, na.c_str(), nb.c_str(), name(c).c_str(),
                      name(d).c_str(), gm);
        break;
      }
      default:
        std::snprintf(line, sizeof line, "h%d z%d 0 vs %.6g\nrz%d z%d %s %.6g\n", e, e, decades(1, 1e4), e, e,
                      na.c_str(), decades(1, 1e5));
        break;
    }
    s += line;
  }
  for (size_t k = 1; k < inductors.size(); k += 2) {
    std::snprintf(line, sizeof line, "k%zu l%d l%d %.4g\n", k, inductors[k - 1], inductors[k],
                  std::uniform_real_distribution<double>(-0.95, 0.95)(rng));
    s += line;
  }
  *voltage = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  *outNode = std::uniform_int_distribution<int>(2, n)(rng);
  return s;
}

// A seeded sweep of random networks against QZ: every run lists every root
// of the circuit or says how many it found of how many; none is silent.
TEST(PoleZeroRoots, RandomNetworksListEveryRootOrSaySomeAreMissing) {
  std::mt19937 rng(20261216);
  int checked = 0, short_of_roots = 0;
  for (int run = 0; run < 200; ++run) {
    bool voltage = false;
    int out = 0;
    const std::string body = randomNetwork(rng, &voltage, &out);
    const std::string input = voltage ? "vin n1 0 dc 0 ac 1\n" : "iin 0 n1 dc 0 ac 1\n";
    const std::string deck = "pz\n" + input + body + ".pz n1 0 n" + std::to_string(out) + " 0 " +
                             (voltage ? "vol" : "cur") + " pz\n.end\n";
    Deck d(deck);
    const int rc = d.run();
    // The determinant may vanish identically (the output independent of
    // the input): that is reported, and there is nothing to compare.
    if (rc == 109) continue;
    ASSERT_EQ(rc, 0) << deck << d.log;
    ++checked;
    checkRun(d, "random network " + std::to_string(run) + ":\n" + deck);
    if (HasFailure()) break;
    const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
    if (job->poleTotal > job->poleCount || job->zeroTotal > job->zeroCount) ++short_of_roots;
  }
  EXPECT_GT(checked, 150);
  // Saying so is for the few roots double precision cannot resolve.
  EXPECT_LT(short_of_roots, checked / 20) << short_of_roots << " of " << checked;
}

}  // namespace

#endif
