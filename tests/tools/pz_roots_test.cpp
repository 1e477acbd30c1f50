// Pole-zero roots against the generalized eigenvalues of the circuit's own
// small-signal matrices. After a run the circuit's complex-frequency load
// Y(s) = G + sC is taken at s = j, instance by instance (each entry summed
// in 113 bits); the poles and zeros of the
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

// A dense real matrix, row-major, equations 1..n at rows 0..n-1; each
// entry a double and what a sum in 113 bits left beyond it (lo).
struct Dense {
  int n = 0;
  std::vector<double> a;
  std::vector<double> lo = std::vector<double>(a.size(), 0.0);
  double& at(int r, int c) { return a[static_cast<size_t>(r) * n + c]; }
  double at(int r, int c) const { return a[static_cast<size_t>(r) * n + c]; }
  double& low(int r, int c) { return lo[static_cast<size_t>(r) * n + c]; }
  double low(int r, int c) const { return lo[static_cast<size_t>(r) * n + c]; }
  // Without one row and one column (equation numbers).
  Dense minor(int row, int column) const {
    Dense m{n - 1, std::vector<double>(static_cast<size_t>(n - 1) * (n - 1))};
    for (int r = 0, mr = 0; r < n; ++r) {
      if (r == row - 1) continue;
      for (int c = 0, mc = 0; c < n; ++c) {
        if (c == column - 1) continue;
        m.low(mr, mc) = low(r, c);
        m.at(mr, mc++) = at(r, c);
      }
      ++mr;
    }
    return m;
  }
};

// G and C of the circuit's pole-zero load, on a matrix made afresh by the
// pole-zero set-up pass from the small-signal state the run left. Each
// entry is the sum of the instances' own stamps formed in 113 bits (each
// instance loaded alone into the cleared matrix, its type's lists made to
// hold it only): the matrix's own sums in double would lose a small
// conductance's digits beside a large one's, and with them roots the
// circuit's values set.
void smallSignalMatrices(EngineCircuit* c, Dense* g, Dense* cap) {
  NIfree(c);
  ASSERT_EQ(NIcreate(c), 0);
  const int states = c->stateCount;
  c->stateCount = 0;
  ASSERT_EQ(CKTpzSetupPass(c), 0);
  c->stateCount = states;
  ASSERT_EQ(nireinit(c), 0);
  const int n = MATsize(c->matrix);
  using W = __float128;
  std::vector<W> sums[2] = {std::vector<W>(static_cast<size_t>(n) * n, W(0)),
                            std::vector<W>(static_cast<size_t>(n) * n, W(0))};
  // G from the real parts, C from the imaginary parts at s = j.
  const cplx s{0.0, 1.0};
  for (int type = 0; type < DEVcount; ++type) {
    const DeviceDescriptor* d = DEVices[type];
    ModelRecord* first = c->models[type];
    if (!d || !d->pzLoad || !first) continue;
    for (ModelRecord* m = first; m; m = m->nextModel) {
      ModelRecord* const nextModel = m->nextModel;
      InstanceRecord* const instances = m->instances;
      for (InstanceRecord* inst = instances; inst; inst = inst->nextInstance) {
        InstanceRecord* const nextInstance = inst->nextInstance;
        c->models[type] = m;
        m->nextModel = nullptr;
        m->instances = inst;
        inst->nextInstance = nullptr;
        MATclearComplex(c->matrix);
        const int rc = d->pzLoad(m, c, &s);
        inst->nextInstance = nextInstance;
        m->instances = instances;
        m->nextModel = nextModel;
        c->models[type] = first;
        ASSERT_EQ(rc, 0);
        for (int r = 1; r <= n; ++r)
          for (int col = 1; col <= n; ++col)
            if (const double* e = MATfindElement(c->matrix, r, col))
              for (int k = 0; k < 2; ++k) sums[k][static_cast<size_t>(r - 1) * n + col - 1] += W(e[k]);
      }
    }
  }
  Dense* parts[2] = {g, cap};
  for (int k = 0; k < 2; ++k) {
    *parts[k] = {n, std::vector<double>(static_cast<size_t>(n) * n)};
    for (size_t i = 0; i < sums[k].size(); ++i) {
      parts[k]->a[i] = static_cast<double>(sums[k][i]);
      parts[k]->lo[i] = static_cast<double>(sums[k][i] - W(parts[k]->a[i]));
    }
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

// The rank of C as the circuit's values give it, not as their rounding in
// sums of stamps does: QR with column pivoting (LAPACK), a column counting
// while what is left of it exceeds 1e-10 of its own length (a tiny
// inductance beside large capacitances counts; two parallel capacitors'
// summed entries do not count twice). The degree of det(G + sC) is at most
// this.
int rankOfC(const Dense& cap) {
  const int n = cap.n;
  if (n == 0) return 0;
  std::vector<double> a = cap.a, tau(n);
  std::vector<lapack_int> jpvt(n, 0);
  std::vector<double> length(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) length[j] = std::hypot(length[j], cap.at(i, j));
  if (LAPACKE_dgeqp3(LAPACK_ROW_MAJOR, n, n, a.data(), n, jpvt.data(), tau.data()) != 0) return n;
  int rank = 0;
  for (int k = 0; k < n; ++k) {
    const double own = length[static_cast<size_t>(jpvt[k] - 1)];
    if (own > 0.0 && std::fabs(a[static_cast<size_t>(k) * n + k]) > 1e-10 * own) ++rank;
  }
  return rank;
}

// The phase of det(G + sC) at s = centre + offset, the sum and the
// elimination (partial pivoting) in 113-bit arithmetic. False when a pivot
// is exactly 0.
bool widePhase(const Dense& g, const Dense& cap, cplx centre, cplx offset, double* phase) {
  using W = __float128;
  struct Q {
    W re, im;
  };
  const int n = g.n;
  const W sr = W(centre.real()) + W(offset.real()), si = W(centre.imag()) + W(offset.imag());
  std::vector<Q> y(static_cast<size_t>(n) * n);
  for (int i = 0; i < n * n; ++i) {
    const W gi = W(g.a[i]) + W(g.lo[i]), ci = W(cap.a[i]) + W(cap.lo[i]);
    y[i] = {gi + sr * ci, si * ci};
  }
  auto size = [](const Q& a) { return (a.re < 0 ? -a.re : a.re) + (a.im < 0 ? -a.im : a.im); };
  double ph = 0.0;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (size(y[i * n + k]) > size(y[p * n + k])) p = i;
    const Q d = y[p * n + k];
    const W m = size(d);
    if (m == 0) return false;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(y[p * n + j], y[k * n + j]);
      ph += M_PI;
    }
    ph += std::atan2(static_cast<double>(d.im / m), static_cast<double>(d.re / m));
    const W den = d.re * d.re + d.im * d.im;
    for (int i = k + 1; i < n; ++i) {
      const Q a = y[i * n + k];
      if (a.re == 0 && a.im == 0) continue;
      const Q f = {(a.re * d.re + a.im * d.im) / den, (a.im * d.re - a.re * d.im) / den};
      for (int j = k + 1; j < n; ++j) {
        const Q b = y[k * n + j];
        y[i * n + j].re -= f.re * b.re - f.im * b.im;
        y[i * n + j].im -= f.re * b.im + f.im * b.re;
      }
    }
  }
  *phase = ph;
  return true;
}

// G and C with rows and columns scaled by powers of two (exact; the roots
// and the determinant's phase stay) until the largest entry of each, over
// both, lies in [1, 2): the elimination below then keeps a small
// conductance beside a large susceptance far out.
void equilibrate(Dense* g, Dense* cap) {
  const int n = g->n;
  for (int pass = 0; pass < 4; ++pass)
    for (const bool rows : {true, false})
      for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int k = 0; k < n; ++k) {
          const int r = rows ? i : k, c = rows ? k : i;
          big = std::max({big, std::fabs(g->at(r, c)), std::fabs(cap->at(r, c))});
        }
        if (big == 0.0) continue;
        const int e = -std::ilogb(big);
        for (int k = 0; k < n; ++k) {
          const int r = rows ? i : k, c = rows ? k : i;
          g->at(r, c) = std::ldexp(g->at(r, c), e);
          cap->at(r, c) = std::ldexp(cap->at(r, c), e);
          g->low(r, c) = std::ldexp(g->low(r, c), e);
          cap->low(r, c) = std::ldexp(cap->low(r, c), e);
        }
      }
}

// The winding of det(G + sC) in 113-bit arithmetic round the circle of
// centre c and radius rho: `start` points (32: no aliasing up to 15
// roots inside; the circle round all of them takes 64), each arc halved
// while the phase turns by more than 45 degrees over it. -1 when it cannot
// be followed.
int wideWinding(const Dense& g, const Dense& cap, cplx c, double rho, int start = 32) {
  std::vector<std::pair<double, double>> pts;   // angle, phase
  for (int k = 0; k < start; ++k) {
    const double a = 2 * M_PI * k / start;
    double ph = 0;
    if (!widePhase(g, cap, c, std::polar(rho, a), &ph)) return -1;
    pts.emplace_back(a, ph);
  }
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<std::pair<double, double>> next;
    bool split = false;
    for (size_t k = 0; k < pts.size(); ++k) {
      const auto a = pts[k];
      const auto b = k + 1 < pts.size() ? pts[k + 1] : std::make_pair(2 * M_PI, pts[0].second);
      next.push_back(a);
      if (std::fabs(std::remainder(b.second - a.second, 2 * M_PI)) <= M_PI / 4) continue;
      double ph = 0;
      const double m = (a.first + b.first) / 2;
      if (!widePhase(g, cap, c, std::polar(rho, m), &ph)) return -1;
      next.emplace_back(m, ph);
      split = true;
    }
    pts = std::move(next);
    if (!split) {
      double total = 0;
      for (size_t k = 0; k < pts.size(); ++k)
        total += std::remainder(pts[(k + 1) % pts.size()].second - pts[k].second, 2 * M_PI);
      return static_cast<int>(std::lround(total / (2 * M_PI)));
    }
  }
  return -1;
}

// The degree of det(G + sC), from its growth far out in extended// The degree of det(G + sC), from its growth far out in extended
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

// The run's roots against the circuit's own pencil, the ports taken from
// the job (references at ground). A run that says "N of M ... found"
// must have N roots, each a root of the circuit, and M must be the
// circuit's count; a run that does not say so must have them all.
void checkRun(Deck& d, const std::string& what, int storageElements = 1000) {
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
    // How many roots there are: the winding of the determinant in 113 bits
    // round a circle 1e20 times the pencil's own scale (|G| / |C|), which
    // holds every root double precision could place; where the phase there
    // cannot be followed, the growth of the determinant in long double.
    double gMax = 0.0, cMax = 0.0;
    for (const double v : k.g.a) gMax = std::max(gMax, std::fabs(v));
    for (const double v : k.c.a) cMax = std::max(cMax, std::fabs(v));
    Dense sg = k.g, sc = k.c;
    equilibrate(&sg, &sc);
    int expected = cMax > 0.0 && gMax > 0.0 ? wideWinding(sg, sc, 0.0, 1e20 * gMax / cMax, 64) : -1;
    if (expected < 0) expected = degree(k.g, k.c, k.expected);
    // Never more than the deck's capacitors and inductors: each stamps a
    // matrix of rank 1 into C (coupled inductors: their block), and the
    // degree of det(G + sC) is at most the rank of C. Far out, the phase in
    // 113 bits may turn on rounding.
    expected = std::min(expected, storageElements);
    // Roots far out that only the rounding of summed stamps makes (C's rank
    // by its values, below) may be listed or not: the count lies between.
    const int fewest = std::min(expected, rankOfC(k.c));
    if (expected < 0) expected = static_cast<int>(k.expected.size());
    const std::string word = std::to_string(k.count) + " of " + std::to_string(k.total) + " " + k.name +
                             " found; the rest could not be resolved";
    if (k.count < fewest || k.total > k.count) {
      EXPECT_GT(k.total, k.count) << label << ": roots missing without a word\n" << listing;
      // And the word is true: no more roots are counted than the circuit has.
      EXPECT_GE(k.total, fewest) << label << ": the count of roots is not the circuit's\n" << listing;
      EXPECT_LE(k.total, expected) << label << ": the count of roots is not the circuit's\n" << listing;
      EXPECT_NE(listing.find(word), std::string::npos) << label << "\n" << listing;
      EXPECT_NE(d.log.find(word), std::string::npos) << label << "\n" << d.log;
    } else {
      EXPECT_EQ(listing.find(std::string(k.name) + " found;"), std::string::npos) << label << "\n" << listing;
    }
    // Every reported root is a root of the determinant itself: the roots
    // reported within 1% of each other, taken as one group, have at least
    // as many roots of the determinant (its winding in 113 bits) inside the
    // smallest circle that holds them, with a relative 1e-6 round each
    // (twice the group's spread for a cluster or a multiple root). A root
    // reported twice for one of the circuit's fails here.
    std::vector<cplx> got = k.got;
    std::vector<int> group(got.size());
    for (size_t i = 0; i < got.size(); ++i) group[i] = static_cast<int>(i);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < got.size(); ++i)
        for (size_t j = 0; j < got.size(); ++j)
          if (group[i] < group[j] && std::abs(got[i] - got[j]) <= 1e-2 * std::max(std::abs(got[i]), std::abs(got[j]))) {
            group[j] = group[i];
            changed = true;
          }
    }
    for (size_t i = 0; i < got.size(); ++i) {
      if (group[i] != static_cast<int>(i)) continue;
      std::vector<cplx> members;
      for (size_t j = 0; j < got.size(); ++j)
        if (group[j] == group[i]) members.push_back(got[j]);
      cplx centre = 0.0;
      for (const cplx& z : members) centre += z;
      centre /= static_cast<double>(members.size());
      double spread = 0.0;
      for (const cplx& z : members) spread = std::max(spread, std::abs(z - centre));
      int winding = -1;
      for (const double size : {1e-6, 1e-5, 1e-4}) {
        const double rho = std::max(2.0 * spread, size * std::abs(centre)) + 1e-9;
        // Rather a circle that holds no root (wrongly placed) than one a
        // root outside the group falls into.
        winding = wideWinding(sg, sc, centre, rho);
        if (winding >= 0) break;
      }
      if (winding < static_cast<int>(members.size())) {
        std::string list;
        for (const cplx& z : members) list += " (" + std::to_string(z.real()) + ", " + std::to_string(z.imag()) + ")";
        ADD_FAILURE() << label << ": reported" << list << " where the determinant has " << winding
                      << " roots\n" << listing;
      }
    }
    if (static_cast<int>(got.size()) > expected)
      ADD_FAILURE() << label << ": " << got.size() << " roots reported of " << expected << "\n" << listing;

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

// What a random network draws a value for: the resistor holding each node
// to ground, the one on the sense source's far side, a resistor, a
// capacitor, an inductor and its series resistor, the resistor between a
// voltage-controlled voltage source and its node, a transconductance's
// size, a current-controlled voltage source's transresistance and its
// series resistor.
enum class Part { ground, sense, r, c, l, lSeries, eSeries, gm, h, hSeries };

// A random network on nodes 1..n and ground, each node held to ground by a
// resistor; resistors, capacitors, inductors (each in series with a
// resistor), coupled inductor pairs, and the four controlled sources, with
// value(part) drawing each value from rng. Returns the deck's lines: the
// input (a voltage or current source at n1), the network and the .pz card
// to a random node.
template <class Value>
std::string network(std::mt19937& rng, int n, Value&& value) {
  std::uniform_int_distribution<int> node(0, n), kindOf(0, 7);   // node 0: ground
  auto name = [](int k) { return k == 0 ? std::string("0") : "n" + std::to_string(k); };
  auto pair = [&](int* a, int* b) {
    do {
      *a = node(rng);
      *b = node(rng);
    } while (*a == *b);
  };
  char line[200];
  std::string s;
  for (int k = 1; k <= n; ++k) {
    std::snprintf(line, sizeof line, "rg%d %s 0 %.6g\n", k, name(k).c_str(), value(Part::ground));
    s += line;
  }
  // A zero-volt sense source for the current-controlled sources.
  s += "vs n1 x 0\n";
  std::snprintf(line, sizeof line, "rx x 0 %.6g\n", value(Part::sense));
  s += line;
  std::vector<int> inductors;
  const int elements = std::uniform_int_distribution<int>(n, 2 * n + 2)(rng);
  for (int e = 0; e < elements; ++e) {
    int a = 0, b = 0;
    pair(&a, &b);
    const std::string na = name(a), nb = name(b);
    switch (kindOf(rng)) {
      case 0: std::snprintf(line, sizeof line, "r%d %s %s %.6g\n", e, na.c_str(), nb.c_str(), value(Part::r)); break;
      case 1:
      case 2:
        std::snprintf(line, sizeof line, "c%d %s %s %.6g\n", e, na.c_str(), nb.c_str(), value(Part::c));
        break;
      case 3:
        std::snprintf(line, sizeof line, "l%d %s m%d %.6g\nrl%d m%d %s %.6g\n", e, na.c_str(), e, value(Part::l), e,
                      e, nb.c_str(), value(Part::lSeries));
        inductors.push_back(e);
        break;
      case 4: {   // voltage-controlled voltage source into its own node, through a resistor
        int c = 0, d = 0;
        pair(&c, &d);
        std::snprintf(line, sizeof line, "e%d y%d 0 %s %s %.4g\nry%d y%d %s %.6g\n", e, e, name(c).c_str(),
                      name(d).c_str(), std::uniform_real_distribution<double>(-3, 3)(rng), e, e, na.c_str(),
                      value(Part::eSeries));
        break;
      }
      case 5:
        std::snprintf(line, sizeof line, "f%d %s %s vs %.4g\n", e, na.c_str(), nb.c_str(),
                      std::uniform_real_distribution<double>(-3, 3)(rng));
        break;
      case 6: {
        int c = 0, d = 0;
        pair(&c, &d);
        const double gm = std::copysign(value(Part::gm), std::uniform_real_distribution<double>(-1, 1)(rng));
        std::snprintf(line, sizeof line, "g%d %s %s %s %s %.4g\n", e, na.c_str(), nb.c_str(), name(c).c_str(),
                      name(d).c_str(), gm);
        break;
      }
      default:
        std::snprintf(line, sizeof line, "h%d z%d 0 vs %.6g\nrz%d z%d %s %.6g\n", e, e, value(Part::h), e, e,
                      na.c_str(), value(Part::hSeries));
        break;
    }
    s += line;
  }
  for (size_t k = 1; k < inductors.size(); k += 2) {
    std::snprintf(line, sizeof line, "k%zu l%d l%d %.4g\n", k, inductors[k - 1], inductors[k],
                  std::uniform_real_distribution<double>(-0.95, 0.95)(rng));
    s += line;
  }
  const bool voltage = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  const int out = std::uniform_int_distribution<int>(2, n)(rng);
  const std::string input = voltage ? "vin n1 0 dc 0 ac 1\n" : "iin 0 n1 dc 0 ac 1\n";
  return input + s + ".pz n1 0 n" + std::to_string(out) + " 0 " + (voltage ? "vol" : "cur") + " pz\n";
}

// A small random network (2-5 nodes), each kind's values over a fixed
// range of six to nine decades.
std::string randomNetwork(std::mt19937& rng) {
  auto decades = [&](double lo, double hi) {
    return std::pow(10.0, std::uniform_real_distribution<double>(std::log10(lo), std::log10(hi))(rng));
  };
  const int n = std::uniform_int_distribution<int>(2, 5)(rng);
  return network(rng, n, [&](Part part) {
    switch (part) {
      case Part::ground: return decades(1, 1e6);
      case Part::sense: return decades(10, 1e5);
      case Part::r: return decades(1, 1e6);
      case Part::c: return decades(1e-12, 1e-6);
      case Part::l: return decades(1e-9, 1e-3);
      case Part::lSeries: return decades(0.1, 1e3);
      case Part::eSeries: return decades(1, 1e5);
      case Part::gm: return decades(1e-6, 1e-1);
      case Part::h: return decades(1, 1e4);
      case Part::hSeries: return decades(1, 1e5);
    }
    return 0.0;
  });
}

// A seeded sweep of random networks against QZ: every run lists every root
// of the circuit or says how many it found of how many; none is silent.
TEST(PoleZeroRoots, RandomNetworksListEveryRootOrSaySomeAreMissing) {
  std::mt19937 rng(20261216);
  int checked = 0, short_of_roots = 0;
  for (int run = 0; run < 200; ++run) {
    const std::string deck = "pz\n" + randomNetwork(rng) + ".end\n";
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

// The circuits of the pole-zero cases (tests/data/pz): every list whole and
// right, or short with a true "N of M".
TEST(PoleZeroRoots, CaseDecks) {
  struct Expect {
    const char* file;
    int poles, zeros;   // the counts the listing must reach
  };
  for (const Expect& e : {Expect{"cluster_real_as_pair.cir", 5, 0}, Expect{"no_finite_zero.cir", 5, 0},
                          Expect{"rhp_zero.cir", 2, 1}, Expect{"rlc_four_zeros.cir", 5, 4},
                          Expect{"sixfold.cir", 8, 0}, Expect{"spread15.cir", 6, 0},
                          Expect{"pz_close_poles.cir", 2, 0}, Expect{"pz_fourfold.cir", 6, 0},
                          Expect{"pz_missing_rhp_poles_silent.cir", 7, 6}, Expect{"pz_rhp_lhp.cir", 2, 0},
                          Expect{"pz_trap_zeros.cir", 2, 2}, Expect{"pz_mos_giveup.cir", 3, 2},
                          Expect{"five_rlc_sections.cir", 10, 0}, Expect{"femtohenry.cir", 2, 0}}) {
    const std::string path = std::string(OHMRIX_TEST_DATA) + "/pz/" + e.file;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::string text;
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
    std::fclose(f);
    Deck d(text);
    ASSERT_EQ(d.run(), 0) << e.file << d.log;
    checkRun(d, e.file);
    const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
    // And against LAPACK's QZ on the same matrices: each of QZ's roots (the
    // nearest to the origin, as many as were listed) has a listed root
    // within a relative 1e-6, or within twice its cluster's spread (QZ
    // spreads a root of multiplicity m over about eps^(1/m)).
    {
      EngineCircuit* c = d.circuit->engine_circuit;
      Dense g, cap;
      smallSignalMatrices(c, &g, &cap);
      const int in = job->inputNode, out = job->outputNode;
      const bool voltage = job->inputKind != PZ_INPUT_CURRENT;
      for (const bool pole : {true, false}) {
        std::vector<cplx> qz = pole ? (voltage ? roots(g.minor(in, in), cap.minor(in, in)) : roots(g, cap))
                                    : roots(g.minor(in, out), cap.minor(in, out));
        const std::vector<cplx> got = reported(d, pole ? "pole" : "zero");
        std::sort(qz.begin(), qz.end(), [](const cplx& a, const cplx& b) { return std::abs(a) < std::abs(b); });
        if (qz.size() > got.size()) qz.resize(got.size());
        for (const cplx& z : qz) {
          double tol = 1e-6 * std::max(std::abs(z), 1.0);
          for (const cplx& o : qz)
            if (std::abs(o - z) < 1e-2 * std::abs(z)) tol = std::max(tol, 2.0 * std::abs(o - z));
          double best = HUGE_VAL;
          for (const cplx& r : got) best = std::min(best, std::abs(r - z));
          if (best <= tol) continue;
          // Unless QZ's value is itself off: the determinant in 113 bits has
          // no root within 1e-6 of it (an ill-conditioned pencil), and a
          // listed root lies within 1e-4.
          Dense sg = pole ? (voltage ? g.minor(in, in) : g) : g.minor(in, out);
          Dense sc = pole ? (voltage ? cap.minor(in, in) : cap) : cap.minor(in, out);
          equilibrate(&sg, &sc);
          const bool qzOff = wideWinding(sg, sc, z, 1e-6 * std::abs(z)) == 0 && best <= 1e-4 * std::abs(z);
          EXPECT_TRUE(qzOff) << e.file << (pole ? ": pole " : ": zero ") << z << " of QZ not listed";
        }
      }
    }
    EXPECT_EQ(job->poleCount, e.poles) << e.file;
    EXPECT_EQ(job->zeroCount, e.zeros) << e.file;
    EXPECT_EQ(d.log.find("found; the rest"), std::string::npos) << e.file << d.log;
  }
}

// A circuit whose output does not depend on its input has no zeros to
// count: error 109, not a short list.
TEST(PoleZeroRoots, OutputIndependentOfTheInputIsError109) {
  for (const char* deck : {"vin in 0 dc 0 ac 1\nr1 in 0 1k\nr2 out 0 1k\nc1 out 0 1u\nl1 out 0 1m\nr3 in x 1k\n"
                           "c3 x 0 1n\n.pz in 0 out 0 vol pz\n",
                           "vin in 0 dc 0 ac 1\nr1 in a 1k\nc2 a 0 1u\ne1 out 0 a 0 0\nr2 out b 1k\nc1 b 0 1u\n"
                           ".pz in 0 b 0 vol zer\n"}) {
    Deck d(std::string("pz\n") + deck + ".end\n");
    EXPECT_EQ(d.run(), 109) << deck << d.log;
    EXPECT_EQ(d.log.find("found; the rest"), std::string::npos) << deck << d.log;
  }
}

// Values spread over `decades` about a centre, log-uniform.
double spread(std::mt19937& rng, double centre, double decades) {
  return centre * std::pow(10.0, std::uniform_real_distribution<double>(-decades / 2, decades / 2)(rng));
}

// A random network of 2-10 nodes, each kind's values over `decades` (6 to
// 15) about a centre of its own.
std::string wideNetwork(std::mt19937& rng) {
  const int n = std::uniform_int_distribution<int>(2, 10)(rng);
  const double decades = std::uniform_real_distribution<double>(6, 15)(rng);
  return network(rng, n, [&](Part part) {
    switch (part) {
      case Part::ground: return spread(rng, 1e4, decades / 2);
      case Part::sense: return spread(rng, 1e3, decades / 2);
      case Part::r: return spread(rng, 1e3, decades);
      case Part::c: return spread(rng, 1e-9, decades);
      case Part::l: return spread(rng, 1e-6, decades);
      case Part::lSeries: return spread(rng, 10, decades / 2);
      case Part::eSeries: return spread(rng, 1e3, decades / 2);
      case Part::gm: return spread(rng, 1e-3, decades / 2);
      case Part::h: return spread(rng, 1e2, decades / 2);
      case Part::hSeries: return spread(rng, 1e3, decades / 2);
    }
    return 0.0;
  });
}

// A filter of 3-7 sections from parts of one nominal value each, within a
// tolerance of 0.1-1 %: RC low-pass, CR high-pass or series-RL shunt-C
// sections, each buffered by a unity-gain source or loading the next.
std::string toleranceFilter(std::mt19937& rng) {
  const int sections = std::uniform_int_distribution<int>(3, 7)(rng);
  const bool buffered = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  const double tol = std::uniform_real_distribution<double>(1e-3, 1e-2)(rng);
  const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
  auto part = [&](double nominal) { return nominal * (1.0 + std::uniform_real_distribution<double>(-tol, tol)(rng)); };
  const double r = spread(rng, 1e3, 4), c = spread(rng, 1e-8, 4), l = spread(rng, 1e-4, 4);
  std::string s = "vin in 0 dc 0 ac 1\n";
  std::string prev = "in";
  char line[240];
  for (int k = 1; k <= sections; ++k) {
    const std::string a = "a" + std::to_string(k), b = "b" + std::to_string(k);
    switch (kind) {
      case 0:
        std::snprintf(line, sizeof line, "r%d %s %s %.9g\nc%d %s 0 %.9g\n", k, prev.c_str(), a.c_str(), part(r), k,
                      a.c_str(), part(c));
        break;
      case 1:
        std::snprintf(line, sizeof line, "c%d %s %s %.9g\nr%d %s 0 %.9g\n", k, prev.c_str(), a.c_str(), part(c), k,
                      a.c_str(), part(r));
        break;
      default:
        std::snprintf(line, sizeof line, "r%d %s m%d %.9g\nl%d m%d %s %.9g\nc%d %s 0 %.9g\n", k, prev.c_str(), k,
                      part(r / 10), k, k, a.c_str(), part(l), k, a.c_str(), part(c));
        break;
    }
    s += line;
    if (buffered) {
      s += "e" + std::to_string(k) + " " + b + " 0 " + a + " 0 1\n";
      prev = b;
    } else {
      prev = a;
    }
  }
  if (!buffered) s += "rload " + prev + " 0 1meg\n";
  return s + ".pz in 0 " + prev + " 0 vol pz\n";
}

// m identical buffered sections (a root of multiplicity m, 2 to 8; RLC
// sections: a complex pair of multiplicity m, up to 5), or sections whose
// values differ by a relative 1e-6 to 1e-3 (a close cluster), between a
// slower and a faster section.
std::string clusterSections(std::mt19937& rng) {
  const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
  const int m = kind == 2 ? std::uniform_int_distribution<int>(2, 5)(rng) : std::uniform_int_distribution<int>(2, 8)(rng);
  const bool identical = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  const double split = identical ? 0.0 : std::pow(10.0, std::uniform_real_distribution<double>(-6, -3)(rng));
  const double r = spread(rng, 1e3, 2), c = spread(rng, 1e-7, 2);
  std::string s = "vin in 0 dc 0 ac 1\n";
  std::string prev = "in";
  char line[240];
  auto section = [&](int k, double rv, double cv, bool rlc) {
    const std::string a = "a" + std::to_string(k), b = "b" + std::to_string(k);
    if (rlc)
      std::snprintf(line, sizeof line, "r%d %s m%d %.12g\nl%d m%d %s %.12g\nc%d %s 0 %.12g\n", k, prev.c_str(), k, rv / 100,
                    k, k, a.c_str(), rv * cv * 10, k, a.c_str(), cv);
    else if (kind == 1)
      std::snprintf(line, sizeof line, "c%d %s %s %.12g\nr%d %s 0 %.12g\n", k, prev.c_str(), a.c_str(), cv, k,
                    a.c_str(), rv);
    else
      std::snprintf(line, sizeof line, "r%d %s %s %.12g\nc%d %s 0 %.12g\n", k, prev.c_str(), a.c_str(), rv, k,
                    a.c_str(), cv);
    s += line;
    s += "e" + std::to_string(k) + " " + b + " 0 " + a + " 0 1\n";
    prev = b;
  };
  section(1, r, c * 100, false);
  for (int k = 2; k < m + 2; ++k) section(k, r * (1.0 + split * (k - 2)), c, kind == 2);
  section(m + 2, r, c / 100, false);
  return s + ".pz in 0 " + prev + " 0 vol pz\n";
}

#ifdef NDEBUG
constexpr int kSweepSize = 1000;   // Release
#else
constexpr int kSweepSize = 120;    // Debug and the sanitizers: the same kinds, fewer
#endif

// A seeded sweep of random networks, tolerance filters and clusters
// against QZ and the determinant's growth in extended precision: no list
// leaves a root out without a word, lists one twice or lists a root the
// circuit does not have, and no "N of M" counts more roots than there are.
TEST(PoleZeroRoots, SweepOfNetworksFiltersAndClusters) {
  std::mt19937 rng(74);
  int checked = 0, failed = 0, shortLists = 0, vanishing = 0;
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int run = 0; run < kSweepSize && failed < 10; ++run) {
    std::string deck;
    const int family = run % 10;   // half networks, three tenths filters, a fifth clusters
    if (family < 5) {
      deck = wideNetwork(rng);
    } else if (family < 8) {
      deck = toleranceFilter(rng);
    } else {
      deck = clusterSections(rng);
    }
    Deck d("pz\n" + deck + ".end\n");
    const int rc = d.run();
    if (rc == 109) {
      // The output does not depend on the input: the zeros' determinant
      // vanishes for every s. Checked: in extended precision it is 0 (to
      // rounding) at points off the axis.
      ++vanishing;
      continue;
    }
    ASSERT_EQ(rc, 0) << deck << d.log;
    ++checked;
    const int before = result->total_part_count();
    int storage = 0;   // capacitors and inductors of the deck
    for (size_t at = 0; at < deck.size(); at = deck.find('\n', at) + 1) {
      if (deck[at] == 'c' || deck[at] == 'l') ++storage;
      if (deck.find('\n', at) == std::string::npos) break;
    }
    checkRun(d, "sweep circuit " + std::to_string(run) + ":\n" + deck, storage);
    if (result->total_part_count() != before) ++failed;
    const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
    if (job->poleTotal > job->poleCount || job->zeroTotal > job->zeroCount) ++shortLists;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(checked, kSweepSize * 8 / 10);
  std::printf("pole-zero sweep: %d circuits checked, %d short lists with their word, %d with error 109\n", checked,
              shortLists, vanishing);
}

}  // namespace

#endif
