// The sparse package against dense Gaussian elimination on random
// circuit-shaped systems: real and complex, plain and transposed solves,
// refactoring after the values change, determinants, and products.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/errors.h"
#include "kernel/sparse/spdefs.h"
#include "tests/kernel/sparse/sparse_fixtures.h"

using namespace sparse_test;

namespace {

// The fields are filled by position in the table below, so their order matters. The size of the
// system is not among them: random_circuit reports it through its last argument.
struct Case {
  int nodes;
  int sources;
  bool complex;
  bool transposed;
};

// Solves with the sparse factors (plain or transposed) and returns the
// largest deviation from the dense solution, relative to its size.
double deviation(SparseMatrix* m, const std::vector<Entry>& entries, int n, bool complex,
                 bool transposedSolve, Rng& rng) {
  // Unknowns are numbered from 1, so each vector has n + 1 entries and entry 0 is unused.
  std::vector<cplx> b(static_cast<std::size_t>(n + 1), 0.0);
  std::vector<double> re(static_cast<std::size_t>(n + 1), 0.0);
  std::vector<double> im(static_cast<std::size_t>(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    // A real case gets a zero imaginary part, which keeps the dense reference solution real as
    // well.
    b[static_cast<std::size_t>(i)] = cplx(rng.uniform(-1, 1), complex ? rng.uniform(-1, 1) : 0.0);
    re[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)].real();
    im[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)].imag();
  }
  Dense d = to_dense(n, entries);
  // Transposing the dense matrix lets the same elimination serve as reference for both kinds of
  // solve.
  if (transposedSolve) d = transposed(d);
  std::vector<cplx> x;
  EXPECT_TRUE(dense_solve(d, b, &x));
  // Solve in place, as the matrix layer does.
  const int code = transposedSolve ? SPMsolveTransposed(m, re.data(), re.data(), im.data(), im.data())
                                   : SPMsolve(m, re.data(), re.data(), im.data(), im.data());
  EXPECT_EQ(code, OK);
  double scale = 0.0;
  double worst = 0.0;
  for (int i = 1; i <= n; ++i) {
    // For a real matrix the imaginary result is ignored, so a real solve is not held to what it
    // leaves in im.
    const cplx got(re[static_cast<std::size_t>(i)], complex ? im[static_cast<std::size_t>(i)] : 0.0);
    scale = std::max(scale, std::abs(x[static_cast<std::size_t>(i)]));
    worst = std::max(worst, std::abs(got - x[static_cast<std::size_t>(i)]));
  }
  // With a largest component of 4 and a worst error of 2e-9 this returns 5e-10. The floor avoids
  // dividing zero by zero when the solution is all zeros.
  return worst / std::max(scale, 1e-300);
}

}  // namespace

// Each matrix is factored four times: first ordering, refactoring in the kept order, the checking
// path with good pivots, and the checking path with one weakened diagonal. The generator runs on
// between them, so each check draws a new right-hand side.
TEST(SparseSolve, RandomCircuitsMatchDenseThenRefactorAfterValuesChange) {
  const Case cases[] = {
      {1, 0, false, false},  {5, 1, false, false}, {12, 3, false, true}, {40, 6, false, false},
      {40, 6, false, true},  {5, 1, true, false},  {25, 4, true, false}, {25, 4, true, true},
      {120, 10, false, false}, {120, 10, true, true},
  };
  // Columns refactored through the dense scratch vector and through element
  // pointers: both ways must be exercised.
  int direct = 0;
  int indirect = 0;
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << "nodes " << c.nodes << " sources " << c.sources << " complex "
                                        << c.complex << " transposed " << c.transposed << " seed " << seed);
      // Seed 2 with 40 nodes gives 1994. Cases that differ only in the transposed flag start from
      // the same state and so test the same circuit both ways.
      Rng rng(seed * 977 + static_cast<uint64_t>(c.nodes));
      int n = 0;
      std::vector<Entry> entries = random_circuit(rng, c.nodes, c.sources, c.complex, &n);
      // Starting from a value other than OK proves that SPMcreate writes the code.
      int err = -1;
      SparseMatrix* m = SPMcreate(0, c.complex ? 1 : 0, &err);
      ASSERT_EQ(err, OK);
      load(m, entries);
      // The matrix was created with size 0, so reaching n shows that loading the elements made it
      // grow.
      ASSERT_EQ(SPMsize(m, 1), n);
      ASSERT_EQ(SPMpreorder(m), OK);
      ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
      EXPECT_LT(deviation(m, entries, n, c.complex, c.transposed, rng), 1e-9);

      // New values on the same structure: SPMfactor keeps the order.
      for (Entry& e : entries) {
        // Entries of magnitude exactly 1 keep their value. The others are scaled by a positive
        // real factor, so no entry vanishes or changes sign and the structure stays the same.
        if (std::abs(e.value) != 1.0) e.value *= cplx(rng.uniform(0.5, 2.0), 0.0);
      }
      SPMclear(m);
      load(m, entries);
      ASSERT_EQ(SPMfactor(m), OK);
      EXPECT_LT(deviation(m, entries, n, c.complex, c.transposed, rng), 1e-9);
      for (int i = 1; i <= n; ++i) {
        // Real and complex matrices keep separate flags for each column, so the array has to match
        // the kind of matrix that was just factored.
        const uint8_t d = c.complex ? m->doComplexDirect[i] : m->doRealDirect[i];
        (d ? direct : indirect) += 1;
      }

      // And through the threshold-checking path without a new structure.
      SPMclear(m);
      load(m, entries);
      ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
      EXPECT_LT(deviation(m, entries, n, c.complex, c.transposed, rng), 1e-9);

      // A diagonal made tiny fails its pivot test: the order is kept up to
      // that step and redone from there.
      std::vector<Entry> weak = entries;
      // Taking the row of a random entry guarantees that the row occurs in the matrix. If it has
      // no diagonal entry, nothing is weakened and the pass repeats the one before.
      const int victim = weak[static_cast<std::size_t>(rng.below(static_cast<int>(weak.size())))].row;
      // Several entries may share the diagonal position, so each is scaled: 2 and 3, which sum to
      // 5, then sum to 5e-7.
      for (Entry& e : weak) {
        if (e.row == victim && e.col == victim) e.value *= 1e-7;
      }
      SPMclear(m);
      load(m, weak);
      ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
      // The limit is looser than above because a nearly vanishing diagonal can cost accuracy.
      EXPECT_LT(deviation(m, weak, n, c.complex, c.transposed, rng), 1e-7);
      SPMdestroy(m);
    }
  }
  // Checked over all cases together, since a single small matrix may use just one of the two ways.
  EXPECT_GT(direct, 0);
  EXPECT_GT(indirect, 0);
}

// SPMpreorder is not called here, so the pivot search alone has to deal with zero diagonals. Odd
// seeds give real systems, even seeds complex ones.
TEST(SparseSolve, DiagonalPivotingOffUsesWholeMatrixSearchAndStillSolves) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    Rng rng(seed);
    int n = 0;
    std::vector<Entry> entries = random_circuit(rng, 30, 5, seed % 2 == 0, &n);
    int err = 0;
    SparseMatrix* m = SPMcreate(0, seed % 2 == 0, &err);
    load(m, entries);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 0.1, 0.0, 0), OK);
    EXPECT_LT(deviation(m, entries, n, seed % 2 == 0, false, rng), 1e-9);
    SPMdestroy(m);
  }
}

TEST(SparseSolve, DeterminantMatchesDense) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Rng rng(seed + 100);
    // Seeds 1 to 5 are real and 6 to 10 complex, with 11 to 38 nodes.
    const bool complex = seed > 5;
    int n = 0;
    std::vector<Entry> entries = random_circuit(rng, 8 + static_cast<int>(seed) * 3, 3, complex, &n);
    cplx expected;
    // Only the determinant is wanted, so the right-hand side is zero and no solution is returned.
    ASSERT_TRUE(dense_solve(to_dense(n, entries), std::vector<cplx>(static_cast<std::size_t>(n + 1)),
                            nullptr, &expected));
    int err = 0;
    SparseMatrix* m = SPMcreate(0, complex, &err);
    load(m, entries);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    int exponent = 0;
    double re = 0;
    double im = 0;
    ASSERT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
    // The mantissa is normalised by its larger part, not by its modulus: 9.5 + 9.5i is accepted
    // although its modulus is about 13.4.
    const double mag = std::max(std::fabs(re), std::fabs(im));
    EXPECT_GE(mag, 1.0);
    EXPECT_LT(mag, 10.0);
    // A mantissa of 2.5 with exponent 3 stands for 2500. The sign is compared too, so a miscounted
    // row or column exchange would show.
    const cplx got = cplx(re, im) * std::pow(10.0, exponent);
    EXPECT_LT(std::abs(got - expected), 1e-9 * std::abs(expected));
    SPMdestroy(m);
  }
}

TEST(SparseSolve, DeterminantScalingAndSign) {
  int err = 0;
  SparseMatrix* m = SPMcreate(0, 0, &err);
  *SPMelement(m, 1, 1) = 2.0;
  *SPMelement(m, 2, 2) = 5.0;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  int exponent = 0;
  double re = 0;
  double im = 0;
  ASSERT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
  // 2 x 5 = 10 is returned as 1.0 with exponent 1, because a mantissa of 10 is already out of
  // range.
  EXPECT_DOUBLE_EQ(re, 1.0);
  EXPECT_EQ(exponent, 1);
  SPMdestroy(m);

  // The same values off the diagonal need one row exchange: -10.
  m = SPMcreate(0, 0, &err);
  *SPMelement(m, 1, 2) = 2.0;
  *SPMelement(m, 2, 1) = 5.0;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  ASSERT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
  EXPECT_DOUBLE_EQ(re, -1.0);
  EXPECT_EQ(exponent, 1);
  SPMdestroy(m);

  // Very large and very small pivots stay within range: 1e200 x 1e-180 x 3.
  m = SPMcreate(0, 0, &err);
  *SPMelement(m, 1, 1) = 1e200;
  *SPMelement(m, 2, 2) = 1e-180;
  *SPMelement(m, 3, 3) = 3.0;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  ASSERT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
  // The product is 3e20. A tolerance is needed because 1e200 and 1e-180 have no exact binary form.
  EXPECT_NEAR(re, 3.0, 1e-12);
  EXPECT_EQ(exponent, 20);
  SPMdestroy(m);
}

TEST(SparseSolve, MultiplyMatchesDenseProductRealAndComplex) {
  for (int complex = 0; complex <= 1; ++complex) {
    Rng rng(42 + static_cast<uint64_t>(complex));
    int n = 0;
    std::vector<Entry> entries = random_circuit(rng, 20, 3, complex != 0, &n);
    int err = 0;
    SparseMatrix* m = SPMcreate(0, complex, &err);
    load(m, entries);
    const Dense d = to_dense(n, entries);
    std::vector<double> xr(static_cast<std::size_t>(n + 1)), xi(static_cast<std::size_t>(n + 1));
    for (int i = 1; i <= n; ++i) {
      xr[static_cast<std::size_t>(i)] = rng.uniform(-1, 1);
      xi[static_cast<std::size_t>(i)] = complex ? rng.uniform(-1, 1) : 0.0;
    }
    std::vector<double> yr(static_cast<std::size_t>(n + 1)), yi(static_cast<std::size_t>(n + 1));
    // The product is taken from the loaded matrix before any factoring. The arguments alternate:
    // real result, real input, imaginary result, imaginary input.
    ASSERT_EQ(SPMmultiply(m, yr.data(), xr.data(), yi.data(), xi.data()), OK);
    for (int r = 1; r <= n; ++r) {
      cplx s = 0.0;
      for (int c = 1; c <= n; ++c) s += d.at(r, c) * cplx(xr[static_cast<std::size_t>(c)], xi[static_cast<std::size_t>(c)]);
      EXPECT_NEAR(yr[static_cast<std::size_t>(r)], s.real(), 1e-12);
      // For a real matrix the imaginary output is not checked.
      if (complex) {
        EXPECT_NEAR(yi[static_cast<std::size_t>(r)], s.imag(), 1e-12);
      }
    }
    SPMdestroy(m);
  }
}
