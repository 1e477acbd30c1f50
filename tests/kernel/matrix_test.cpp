// Matrix interface layer: solver vectors of a circuit, diagonal gmin,
// element lookup, real and complex factor/solve wrappers, the column
// operations, the power-of-two determinant and the matrix made again.
#include "kernel/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/sparse/spdefs.h"
#include "kernel/sparse/spmatrix.h"
#include "tests/kit/kit.h"

namespace {

using cplx = std::complex<double>;

struct MatrixGuard {
  SparseMatrix* m = nullptr;
  MatrixGuard() { EXPECT_EQ(MATcreate(&m), OK); }
  ~MatrixGuard() { MATdestroy(m); }
};

void set(SparseMatrix* m, int r, int c, double re, double im = 0.0) {
  double* slot = MATelement(m, r, c);
  ASSERT_NE(slot, nullptr);
  slot[0] = re;
  slot[1] = im;
}

}  // namespace

TEST(MatrixLayer, SolverVectorsFollowTheMatrixSize) {
  EngineCircuit ckt{};
  ASSERT_EQ(NIcreate(&ckt), OK);
  EXPECT_EQ(ckt.solverFlags, SOLVER_UNSIZED);
  ASSERT_NE(ckt.matrix, nullptr);

  engineErrorRoutine = nullptr;
  EXPECT_EQ(nireinit(&ckt), ERR_DECOMPOSE);
  ASSERT_NE(engineErrorRoutine, nullptr);
  EXPECT_STREQ(engineErrorRoutine, "nireinit. Matrix is EMPTY!");
  EXPECT_EQ(ckt.rhs, nullptr);

  ASSERT_NE(MATelement(ckt.matrix, 3, 1), nullptr);
  ASSERT_EQ(nireinit(&ckt), OK);
  EXPECT_EQ(ckt.solverFlags, 0x211);
  for (double* v : {ckt.rhs, ckt.solution, ckt.spare, ckt.irhs, ckt.isolution, ckt.ispare}) {
    ASSERT_NE(v, nullptr);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(v[i], 0.0);
  }
  NIfree(&ckt);
  EXPECT_EQ(ckt.matrix, nullptr);
  EXPECT_EQ(ckt.rhs, nullptr);
  EXPECT_EQ(ckt.ispare, nullptr);
}

TEST(MatrixLayer, SolverVectorAllocationFailureGives8WithoutLeaks) {
  for (long k = 0;; ++k) {
    EngineCircuit ckt{};
    set_allocation_failure_countdown(k);
    int code = NIcreate(&ckt);
    if (code == OK) code = MATelement(ckt.matrix, 2, 2) ? OK : ERR_NO_MEMORY;
    if (code == OK) code = nireinit(&ckt);
    const bool runaway = k > 40;
    set_allocation_failure_countdown(-1);
    NIfree(&ckt);
    if (code == OK) break;
    EXPECT_EQ(code, ERR_NO_MEMORY) << k;
    ASSERT_FALSE(runaway);
  }
}

TEST(MatrixLayer, DiagonalGminTouchesOnlyExistingDiagonalRealParts) {
  MatrixGuard g;
  set(g.m, 1, 1, 2.0, 0.5);
  set(g.m, 1, 2, -1.0, 0.25);
  set(g.m, 2, 1, -1.0);
  // Equation 3 has no diagonal element.
  set(g.m, 3, 1, 7.0);
  MATaddDiagGmin(g.m, 0.0);
  EXPECT_EQ(MATfindElement(g.m, 1, 1)[0], 2.0);
  MATaddDiagGmin(g.m, 1e-9);
  EXPECT_EQ(MATfindElement(g.m, 1, 1)[0], 2.0 + 1e-9);
  EXPECT_EQ(MATfindElement(g.m, 1, 1)[1], 0.5);
  EXPECT_EQ(MATfindElement(g.m, 1, 2)[0], -1.0);
  EXPECT_EQ(MATfindElement(g.m, 3, 1)[0], 7.0);
  EXPECT_EQ(MATfindElement(g.m, 2, 2), nullptr);
  EXPECT_EQ(MATfindElement(g.m, 3, 3), nullptr);
}

TEST(MatrixLayer, FindElementNeverGrowsTheMatrix) {
  MatrixGuard g;
  set(g.m, 1, 1, 1.0);
  EXPECT_EQ(MATfindElement(g.m, 7, 7), nullptr);
  EXPECT_EQ(MATfindElement(g.m, 1, 2), nullptr);
  EXPECT_EQ(MATsize(g.m), 1);
  // Ground is the trash slot, for lookups as for creation.
  EXPECT_EQ(MATfindElement(g.m, 0, 1), MATelement(g.m, 1, 0));
}

TEST(MatrixLayer, ReorderWithGminSolvesAFloatingPairAndSingularityIsNamed) {
  MatrixGuard g;
  // A conductance of 1 S between nodes 1 and 2 with nothing to ground:
  // singular without gmin. With gmin 1e-3 on both diagonals and 1 A into
  // node 1: v1 = (1 + g)/(g (2 + g)), v2 = 1/(g (2 + g)).
  set(g.m, 1, 1, 1.0);
  set(g.m, 1, 2, -1.0);
  set(g.m, 2, 1, -1.0);
  set(g.m, 2, 2, 1.0);
  EXPECT_EQ(MATreorder(g.m, 1e-13, 1e-3, 0.0), ERR_SINGULAR);
  int col = -1;
  int row = -1;
  MATsingularAt(g.m, &col, &row);
  EXPECT_GT(col, 0);
  EXPECT_GT(row, 0);

  MATclear(g.m);
  set(g.m, 1, 1, 1.0);
  set(g.m, 1, 2, -1.0);
  set(g.m, 2, 1, -1.0);
  set(g.m, 2, 2, 1.0);
  const double gmin = 1e-3;
  ASSERT_EQ(MATreorder(g.m, 1e-13, 1e-3, gmin), OK);
  MATsingularAt(g.m, &col, &row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  double x[3] = {0.0, 1.0, 0.0};
  ASSERT_EQ(MATsolve(g.m, x), OK);
  EXPECT_NEAR(x[1], (1 + gmin) / (gmin * (2 + gmin)), 1e-9);
  EXPECT_NEAR(x[2], 1 / (gmin * (2 + gmin)), 1e-9);

  // Refactor with the kept order and a larger gmin.
  MATclear(g.m);
  set(g.m, 1, 1, 1.0);
  set(g.m, 1, 2, -1.0);
  set(g.m, 2, 1, -1.0);
  set(g.m, 2, 2, 1.0);
  ASSERT_EQ(MATfactor(g.m, 1e-13, 0.5), OK);
  double y[3] = {0.0, 1.0, 0.0};
  ASSERT_EQ(MATsolve(g.m, y), OK);
  EXPECT_NEAR(y[1], 1.5 / (0.5 * 2.5), 1e-12);
  EXPECT_NEAR(y[2], 1.0 / (0.5 * 2.5), 1e-12);
}

namespace {

// The nodal equations of three nodes joined by 100 kohm (1-3, 2-3) and
// 100 Mohm (1-2), node 1 tied to ground by 10 Gohm, and a 1e12 S
// transconductance driving node 2 from v1 - v3, with 1 uA into node 1. The
// transconductance's row rounds the conductances beside it away: its
// conductance entry is the largest of its column but 1e-17 of its row's
// largest.
struct HighGainEquations {
  double a[4][4] = {};
  double b[4] = {0.0, 1e-6, 0.0, 0.0};
  HighGainEquations() {
    const auto conductance = [this](int i, int j, double g) {
      if (i > 0) a[i][i] += g;
      if (j > 0) a[j][j] += g;
      if (i > 0 && j > 0) {
        a[i][j] -= g;
        a[j][i] -= g;
      }
    };
    conductance(1, 3, 1e-5);
    conductance(2, 3, 1e-5);
    conductance(1, 2, 1e-8);
    conductance(1, 0, 1e-10);
    a[2][1] -= 1e12;
    a[2][3] += 1e12;
  }
  void load(SparseMatrix* m) const {
    MATclear(m);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        if (a[i][j] != 0.0) MATelement(m, i, j)[0] += a[i][j];
      }
  }
  // The solution of the equations as stored, by Cramer's rule in extended
  // precision.
  long double solution(int k) const {
    const auto det = [](const long double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    long double m[3][3], mk[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        m[i][j] = a[i + 1][j + 1];
        mk[i][j] = j == k - 1 ? b[i + 1] : a[i + 1][j + 1];
      }
    return det(mk) / det(m);
  }
};

}  // namespace

// Ordered on the equilibrated values, the pivots are judged beside their
// rows too, and the values as loaded are factored in that order: the
// solution is the equations' own, however the usual order fares, and again
// with the order kept. A matrix singular both ways names where the usual
// ordering stopped; one whose equilibrated condition passes the limit is
// refused and left to be ordered afresh.
TEST(MatrixLayer, OrderingOnEquilibratedValues) {
  const HighGainEquations eq;
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "after the usual order" : "equilibrated at once");
    MatrixGuard g;
    eq.load(g.m);
    struct Reload {
      const HighGainEquations* eq;
      SparseMatrix* m;
    } reload{&eq, g.m};
    const int error = fallback ? MATreorderOrEquilibrate(
                                     g.m, 1e-13, 1e-3, 0.0,
                                     [](void* c) -> int {
                                       auto* r = static_cast<Reload*>(c);
                                       r->eq->load(r->m);
                                       return OK;
                                     },
                                     &reload)
                               : MATreorderEquilibrated(g.m, 1e-13, 1e-3, 0.0, 1e12);
    ASSERT_EQ(error, OK);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        eq.load(g.m);
        ASSERT_EQ(MATfactor(g.m, 1e-13, 0.0), OK);
      }
      double x[4] = {eq.b[0], eq.b[1], eq.b[2], eq.b[3]};
      ASSERT_EQ(MATsolve(g.m, x), OK);
      for (int k = 1; k <= 3; ++k) {
        const long double want = eq.solution(k);
        EXPECT_NEAR(x[k], static_cast<double>(want), 1e-9 * std::fabs(static_cast<double>(want))) << k;
      }
    }
  }
  {
    // Two equal rows: no order finds a pivot.
    MatrixGuard g;
    const auto load = [](void* c) -> int {
      auto* m = static_cast<SparseMatrix*>(c);
      MATclear(m);
      set(m, 1, 1, 1.0);
      set(m, 1, 2, 2.0);
      set(m, 2, 1, 1.0);
      set(m, 2, 2, 2.0);
      return OK;
    };
    (void)load(g.m);
    EXPECT_EQ(MATreorderOrEquilibrate(g.m, 1e-13, 1e-3, 0.0, load, g.m), ERR_SINGULAR);
    int col = -1, row = -1;
    MATsingularAt(g.m, &col, &row);
    EXPECT_GT(col, 0);
    EXPECT_GT(row, 0);
  }
  {
    // Rows 2^-50 apart: condition 2^51 or so.
    MatrixGuard g;
    set(g.m, 1, 1, 1.0);
    set(g.m, 1, 2, 1.0);
    set(g.m, 2, 1, 1.0);
    set(g.m, 2, 2, 1.0 + std::ldexp(1.0, -50));
    EXPECT_EQ(MATreorderEquilibrated(g.m, 1e-13, 1e-3, 0.0, 1e13), ERR_SINGULAR);
    // Loaded again, the next ordering chooses afresh and finds its pivots.
    set(g.m, 1, 1, 1.0);
    MATclear(g.m);
    set(g.m, 1, 1, 1.0);
    set(g.m, 1, 2, 1.0);
    set(g.m, 2, 1, 1.0);
    set(g.m, 2, 2, 1.0 + std::ldexp(1.0, -50));
    EXPECT_EQ(MATreorder(g.m, 1e-13, 1e-3, 0.0), OK);
  }
}

TEST(MatrixLayer, ComplexSolveAndTransposedSolveInPlace) {
  // A = [[1+j, 2], [3, 4-j]]; det = (1+j)(4-j) - 6 = -1 + 3j.
  const cplx a11(1, 1), a12(2, 0), a21(3, 0), a22(4, -1);
  const cplx det = a11 * a22 - a12 * a21;
  const cplx b1(1, 0), b2(0, 2);
  MatrixGuard g;
  // A real factorisation first, so that the switch to complex is exercised.
  set(g.m, 1, 1, 1.0);
  set(g.m, 1, 2, 2.0);
  set(g.m, 2, 1, 3.0);
  set(g.m, 2, 2, 4.0);
  ASSERT_EQ(MATreorder(g.m, 1e-13, 1e-3, 0.0), OK);
  MATclearComplex(g.m);
  set(g.m, 1, 1, a11.real(), a11.imag());
  set(g.m, 1, 2, a12.real(), a12.imag());
  set(g.m, 2, 1, a21.real(), a21.imag());
  set(g.m, 2, 2, a22.real(), a22.imag());
  int flag = 0;
  ASSERT_EQ(MATreorderComplex(g.m, 1e-13, 1e-3, &flag), OK);
  EXPECT_EQ(flag, 1);
  double re[3] = {0, b1.real(), b2.real()};
  double im[3] = {0, b1.imag(), b2.imag()};
  ASSERT_EQ(MATsolveComplex(g.m, re, im), OK);
  // Cramer's rule.
  const cplx x1 = (b1 * a22 - a12 * b2) / det;
  const cplx x2 = (a11 * b2 - b1 * a21) / det;
  EXPECT_NEAR(std::abs(cplx(re[1], im[1]) - x1), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(cplx(re[2], im[2]) - x2), 0.0, 1e-14);

  double tre[3] = {0, b1.real(), b2.real()};
  double tim[3] = {0, b1.imag(), b2.imag()};
  ASSERT_EQ(MATsolveTransposed(g.m, tre, tim), OK);
  const cplx t1 = (b1 * a22 - a21 * b2) / det;
  const cplx t2 = (a11 * b2 - b1 * a12) / det;
  EXPECT_NEAR(std::abs(cplx(tre[1], tim[1]) - t1), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(cplx(tre[2], tim[2]) - t2), 0.0, 1e-14);

  // The same values refactored with the kept order.
  MATclearComplex(g.m);
  set(g.m, 1, 1, a11.real(), a11.imag());
  set(g.m, 1, 2, a12.real(), a12.imag());
  set(g.m, 2, 1, a21.real(), a21.imag());
  set(g.m, 2, 2, a22.real(), a22.imag());
  ASSERT_EQ(MATfactorComplex(g.m, 1e-13), OK);
  double mre = 0;
  double mim = 0;
  int exponent = 0;
  ASSERT_EQ(MATdeterminant(g.m, &mre, &mim, &exponent), OK);
  EXPECT_NEAR(std::abs(cplx(mre, mim) * std::ldexp(1.0, exponent) - det), 0.0, 1e-13);
  EXPECT_GE(std::max(std::fabs(mre), std::fabs(mim)), 1.0);
  EXPECT_LT(std::max(std::fabs(mre), std::fabs(mim)), 2.0);
}

TEST(MatrixLayer, DeterminantAsPowerOfTwo) {
  struct Row {
    double a, b;          // diag(a, b)
    double mantissa;
    int exponent;
  };
  // 10 = 1.25 x 2^3; 2 x 5 the same; 0.75 = 1.5 x 2^-1; -96 = -1.5 x 2^6.
  const Row rows[] = {{10.0, 1.0, 1.25, 3}, {2.0, 5.0, 1.25, 3}, {0.75, 1.0, 1.5, -1}, {-8.0, 12.0, -1.5, 6}};
  for (const Row& r : rows) {
    MatrixGuard g;
    set(g.m, 1, 1, r.a);
    set(g.m, 2, 2, r.b);
    ASSERT_EQ(MATreorder(g.m, 1e-13, 1e-3, 0.0), OK);
    double re = 0;
    double im = 1;
    int exponent = 0;
    ASSERT_EQ(MATdeterminant(g.m, &re, &im, &exponent), OK);
    EXPECT_NEAR(re, r.mantissa, 1e-14) << r.a * r.b;
    EXPECT_EQ(im, 0.0);
    EXPECT_EQ(exponent, r.exponent) << r.a * r.b;
  }
  // A singular factorisation: determinant 0 and the error as the result.
  MatrixGuard g;
  set(g.m, 1, 1, 0.0);
  ASSERT_EQ(MATreorder(g.m, 1e-13, 1e-3, 0.0), ERR_SINGULAR);
  double re = 1;
  double im = 1;
  int exponent = 1;
  EXPECT_EQ(MATdeterminant(g.m, &re, &im, &exponent), ERR_SINGULAR);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
  EXPECT_EQ(exponent, 0);
}

TEST(MatrixLayer, DeterminantOfAnInfiniteStampReturns) {
  // A device that stamps an infinity must not hang the scaling loops.
  MatrixGuard g;
  set(g.m, 1, 1, 2.0);
  set(g.m, 2, 2, HUGE_VAL);
  set(g.m, 1, 2, 1.0);
  int flag = 0;
  ASSERT_EQ(MATreorderComplex(g.m, 0.0, 1e-3, &flag), OK);
  double re = 0;
  double im = 0;
  int exponent = 7;
  EXPECT_EQ(MATdeterminant(g.m, &re, &im, &exponent), OK);
  EXPECT_FALSE(std::isfinite(re) && std::isfinite(im) && re != 0.0);
}

TEST(MatrixLayer, ColumnOperationsOfPoleZeroAnalysis) {
  MatrixGuard g;
  // Column 1 = (1, 2j, 0), column 3 = (0, 5, 6).
  set(g.m, 1, 1, 1.0);
  set(g.m, 2, 1, 0.0, 2.0);
  set(g.m, 2, 3, 5.0);
  set(g.m, 3, 3, 6.0);
  set(g.m, 2, 2, 1.0);
  int flag = 0;
  ASSERT_EQ(MATreorderComplex(g.m, 1e-13, 1e-3, &flag), OK);
  MATclearComplex(g.m);
  set(g.m, 1, 1, 1.0);
  set(g.m, 2, 1, 0.0, 2.0);
  set(g.m, 2, 3, 5.0);
  set(g.m, 3, 3, 6.0);
  set(g.m, 2, 2, 1.0);
  // Column 1 into column 3: (1, 5+2j, 6); element (1,3) is new.
  ASSERT_EQ(MATfindElement(g.m, 1, 3), nullptr);
  ASSERT_EQ(MATaddColumn(g.m, 3, 1), OK);
  ASSERT_NE(MATfindElement(g.m, 1, 3), nullptr);
  EXPECT_EQ(MATfindElement(g.m, 1, 3)[0], 1.0);
  EXPECT_EQ(MATfindElement(g.m, 2, 3)[0], 5.0);
  EXPECT_EQ(MATfindElement(g.m, 2, 3)[1], 2.0);
  EXPECT_EQ(MATfindElement(g.m, 3, 3)[0], 6.0);
  // Zero column 1 and put 1 in (1,1): the matrix is [[1 0 1] [0 1 5+2j] [0 0 6]].
  ASSERT_EQ(MATzeroColumn(g.m, 1), OK);
  EXPECT_EQ(MATfindElement(g.m, 2, 1)[1], 0.0);
  MATfindElement(g.m, 1, 1)[0] = 1.0;
  // The new element forces a fresh order even through the factor routine.
  ASSERT_EQ(MATfactorComplex(g.m, 1e-13), OK);
  double re = 0;
  double im = 0;
  int exponent = 0;
  ASSERT_EQ(MATdeterminant(g.m, &re, &im, &exponent), OK);
  EXPECT_NEAR(re * std::ldexp(1.0, exponent), 6.0, 1e-13);
  EXPECT_NEAR(im, 0.0, 1e-15);
}

namespace {

// 1 V through 1 S to a hub; three leaves on the hub by 1 S and on ground by
// -0.99 S: each leaf's diagonal is a hundredth of its coupling, so the
// ordering under a relative threshold of 0.1 takes the hub first and fills
// in between every two leaves, the usual threshold (1e-3) none. Hub at
// -1/296 V, leaves at 100 times that.
struct Star {
  kit::KitBench b;
  int hub = 0;
  Star() {
    const int a = b.node("a");
    hub = b.node("hub");
    b.addV("v1", a, 0, 1.0);
    b.addG(a, hub, 1.0);
    for (int k = 0; k < 3; ++k) {
      const int leaf = b.node("l" + std::to_string(k));
      b.addG(hub, leaf, 1.0);
      b.addG(leaf, 0, -0.99);
    }
    EXPECT_EQ(b.prepare(), OK);
  }
  int solve() {
    b.circuit()->mode = RUN_DCOP | INIT_JUNCTION;
    return NInewton(b.circuit(), 50);
  }
  void expectSolved() {
    EXPECT_NEAR(b.voltage(hub), -1.0 / 296.0, 1e-12);
    EXPECT_NEAR(b.voltage(hub + 1), -100.0 / 296.0, 1e-10);
  }
};

}  // namespace

// The matrix made again holds the set-up's elements alone, orders by the
// usual rules, and the devices load into it; the solution vectors keep their
// values. Without memory at any allocation the old matrix stays in use, whole.
TEST(MatrixLayer, RenewedMatrixDropsTheFillinsOfAStrictOrder) {
  for (long k = 0;; ++k) {
    Star star;
    EngineCircuit* c = star.b.circuit();
    const int setUpElements = c->matrix->elementCount;
    const double pivrel = c->pivrel;
    c->pivrel = 0.1;
    ASSERT_EQ(star.solve(), OK);
    c->pivrel = pivrel;
    star.expectSolved();
    ASSERT_EQ(c->matrix->fillinCount, 6);
    c->solverFlags |= SOLVER_STRICT_ORDER;
    const int flags = c->solverFlags;
    SparseMatrix* old = c->matrix;
    const std::vector<double> solution(c->solution, c->solution + MATsize(old) + 1);

    set_allocation_failure_countdown(k);
    const int rc = NIrenewMatrix(c);
    const bool runaway = k > 100;
    set_allocation_failure_countdown(-1);
    EXPECT_EQ(std::vector<double>(c->solution, c->solution + MATsize(c->matrix) + 1), solution);
    if (rc != OK) {
      EXPECT_EQ(rc, ERR_NO_MEMORY) << k;
      EXPECT_EQ(c->matrix, old);
      EXPECT_EQ(c->solverFlags, flags);
      ASSERT_EQ(star.solve(), OK);
      star.expectSolved();
      ASSERT_FALSE(runaway);
      continue;
    }
    EXPECT_EQ(c->matrix->elementCount, setUpElements);
    EXPECT_FALSE(c->solverFlags & (SOLVER_STRICT_ORDER | SOLVER_PREORDERED));
    EXPECT_TRUE(c->solverFlags & SOLVER_REORDER);
    ASSERT_EQ(star.solve(), OK);
    star.expectSolved();
    EXPECT_EQ(c->matrix->fillinCount, 0);
    break;
  }
}
