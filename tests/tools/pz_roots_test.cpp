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
// within a relative 1e-6, and nothing else.
#if __has_include(<lapacke.h>)

#include <lapacke.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/matrix.h"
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
// The pencils here deflate their infinite eigenvalues with beta exactly 0;
// any beyond 1e16 rad/s would count as infinite too.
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
    if (std::hypot(ar[i], ai[i]) < 1e16 * std::fabs(beta[i])) out.emplace_back(ar[i] / beta[i], ai[i] / beta[i]);
  return out;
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
// (absolute below 1 rad/s), and no reported root left over.
void expectSameRoots(std::vector<cplx> got, const std::vector<cplx>& expected, const std::string& what) {
  EXPECT_EQ(got.size(), expected.size()) << what;
  for (const cplx& e : expected) {
    auto best = std::min_element(got.begin(), got.end(),
                                 [&](const cplx& a, const cplx& b) { return std::abs(a - e) < std::abs(b - e); });
    if (best == got.end() || std::abs(*best - e) > 1e-6 * std::max(std::abs(e), 1.0)) {
      ADD_FAILURE() << what << ": root " << e << " not reported"
                    << (best == got.end() ? std::string() : ", nearest " + std::to_string(best->real()) + " " +
                                                                std::to_string(best->imag()));
      continue;
    }
    got.erase(best);
  }
  for (const cplx& g : got) ADD_FAILURE() << what << ": reported root " << g << " is not a root of the circuit";
}

std::string rcLadder(int sections) {
  std::string s;
  std::string prev = "in";
  for (int k = 1; k <= sections; ++k) {
    const std::string node = k == sections ? "out" : "n" + std::to_string(k);
    s += "r" + std::to_string(k) + " " + prev + " " + node + " " + std::to_string(k) + "k\n";
    s += "c" + std::to_string(k) + " " + node + " 0 " + std::to_string(2 * sections - k + 1) + "n\n";
    prev = node;
  }
  return s;
}

std::string rlcLadder(int sections) {
  std::string s;
  std::string prev = "in";
  for (int k = 1; k <= sections; ++k) {
    const std::string a = "a" + std::to_string(k);
    const std::string node = k == sections ? "out" : "n" + std::to_string(k);
    s += "r" + std::to_string(k) + " " + prev + " " + a + " " + std::to_string(10 * k) + "\n";
    s += "l" + std::to_string(k) + " " + a + " " + node + " " + std::to_string(k) + "m\n";
    s += "c" + std::to_string(k) + " " + node + " 0 " + std::to_string(sections + k) + "00n\n";
    prev = node;
  }
  return s + "rl out 0 1k\n";
}

struct Circuit {
  std::string name;
  std::string body;      // the circuit without its input source
  const char* inputDc;   // DC value of the voltage input
};

std::vector<Circuit> circuits() {
  std::vector<Circuit> out;
  for (int k = 1; k <= 6; ++k) out.push_back({"rc ladder " + std::to_string(k), rcLadder(k), "0"});
  for (int k = 1; k <= 6; ++k) out.push_back({"rlc ladder " + std::to_string(k), rlcLadder(k), "0"});
  out.push_back({"common emitter",
                 "vcc vcc 0 dc 12\nrs in b1 50\nc1 b1 base 10u\nr1 vcc base 47k\nr2 base 0 10k\nrc vcc out 4.7k\n"
                 "re emit 0 1k\nce emit 0 100u\nq1 out base emit qn\n.model qn npn(is=1e-14 bf=100 vaf=100)\n",
                 "0"});
  out.push_back({"common source",
                 "vdd vdd 0 dc 5\nrg in g 10k\nrd vdd out 5k\ncl out 0 2p\nm1 out g 0 0 mn w=20u l=2u\n"
                 ".model mn nmos level=1 vto=0.8 kp=50u lambda=0.02 cgso=3e-10 cgdo=3e-10 cgbo=1e-10 cbd=20f "
                 "cbs=20f tox=20n\n",
                 "1.5"});
  out.push_back({"bipolar with junction capacitances",
                 "vcc vcc 0 dc 5\nrs in b 1k\nrc vcc out 2k\nq1 out b 0 qn\n"
                 ".model qn npn is=1e-16 bf=100 vaf=50 rb=100 rc=10 re=2 cje=1p cjc=0.5p tf=100p ccs=0.3p\n",
                 "0.75"});
  out.push_back({"lc tank", "rs in out 100\nl1 out 0 1m\nc1 out 0 1u\nrp out 0 10k\n", "0"});
  return out;
}

TEST(PoleZeroRoots, EveryRootOfTheCircuitAndNoOther) {
  for (const Circuit& circuit : circuits()) {
    for (const bool voltage : {true, false}) {
      const std::string what = circuit.name + (voltage ? ", voltage input" : ", current input");
      const std::string input = voltage ? std::string("vin in 0 dc ") + circuit.inputDc + " ac 1\n"
                                        : std::string("iin 0 in dc 0 ac 1\nrin in 0 1k\n");
      Deck d("pz\n" + input + circuit.body + ".pz in 0 out 0 " + (voltage ? "vol" : "cur") + " pz\n.end\n");
      ASSERT_EQ(d.run(), 0) << what << d.log;
      const std::vector<cplx> poles = reported(d, "pole"), zeros = reported(d, "zero");
      EngineCircuit* c = d.circuit->engine_circuit;
      const auto* job = static_cast<const PZjob*>(d.circuit->current_task->jobs);
      Dense g, cap;
      smallSignalMatrices(c, &g, &cap);
      const int in = job->inputNode, out = job->outputNode;
      if (voltage) expectSameRoots(poles, roots(g.minor(in, in), cap.minor(in, in)), what + ", poles");
      else expectSameRoots(poles, roots(g, cap), what + ", poles");
      expectSameRoots(zeros, roots(g.minor(in, out), cap.minor(in, out)), what + ", zeros");
    }
  }
}

}  // namespace

#endif
