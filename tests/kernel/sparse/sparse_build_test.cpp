// Sparse matrix building and the pivot rules: index translation, the trash
// can, element address stability, the preorder, pivot choices derived by
// hand from the search rules, singular matrices and misuse.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/sparse/spdefs.h"
#include "tests/kernel/sparse/sparse_fixtures.h"

using namespace sparse_test;

namespace {

SparseMatrix* make(const std::vector<Entry>& entries, int complex = 0) {
  int err = -1;
  SparseMatrix* m = SPMcreate(0, complex, &err);
  EXPECT_EQ(err, OK);
  load(m, entries);
  return m;
}

// External row order of the pivots, step by step.
std::vector<int> pivot_rows(const SparseMatrix* m) {
  return std::vector<int>(m->intToExtRow + 1, m->intToExtRow + m->size + 1);
}
std::vector<int> pivot_cols(const SparseMatrix* m) {
  return std::vector<int>(m->intToExtCol + 1, m->intToExtCol + m->size + 1);
}

std::vector<double> solve(SparseMatrix* m, std::vector<double> b) {
  EXPECT_EQ(SPMsolve(m, b.data(), b.data(), nullptr, nullptr), OK);
  return b;
}

}  // namespace

TEST(SparseBuild, CreateTranslatesExternalIndexesOnFirstUse) {
  int err = -1;
  SparseMatrix* m = SPMcreate(0, 0, &err);
  ASSERT_EQ(err, OK);
  EXPECT_EQ(SPMsize(m, 0), 0);
  EXPECT_EQ(m->allocatedSize, 6);
  ASSERT_NE(SPMelement(m, 3, 5), nullptr);
  EXPECT_EQ(m->extToIntRow[3], 1);
  EXPECT_EQ(m->extToIntCol[5], 2);
  EXPECT_EQ(SPMsize(m, 1), 5);
  EXPECT_EQ(SPMsize(m, 0), 2);
  SPMdestroy(m);

  // An absurd equation number is refused as out of memory, not a crash.
  m = SPMcreate(0, 0, &err);
  EXPECT_EQ(SPMelement(m, 2147483647, 1), nullptr);
  EXPECT_EQ(SPMerror(m), ERR_NO_MEMORY);
  EXPECT_EQ(SPMsize(m, 1), 0);
  SPMdestroy(m);

  EXPECT_EQ(SPMcreate(-1, 0, &err), nullptr);
  EXPECT_EQ(err, ERR_DECOMPOSE);
  EXPECT_EQ(SPMerror(nullptr), ERR_NO_MEMORY);
}

TEST(SparseBuild, TrashCanAndRepeatedRequestsAndFind) {
  SparseMatrix* m = make({});
  double* t1 = SPMelement(m, 0, 4);
  double* t2 = SPMelement(m, 2, 0);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(SPMsize(m, 1), 0);  // ground requests do not grow the matrix
  t1[0] = 5.0;
  t1[1] = 2.0;
  double* a = SPMelement(m, 2, 1);
  EXPECT_EQ(SPMelement(m, 2, 1), a);
  EXPECT_EQ(SPMfindElement(m, 2, 1), a);
  EXPECT_EQ(SPMfindElement(m, 1, 2), nullptr);
  EXPECT_EQ(SPMfindElement(m, 9, 9), nullptr);
  EXPECT_EQ(SPMsize(m, 1), 2);
  a[0] = 3.0;
  SPMclear(m);
  EXPECT_EQ(t1[0], 0.0);
  EXPECT_EQ(t1[1], 0.0);
  EXPECT_EQ(a[0], 0.0);
  SPMdestroy(m);
}

TEST(SparseBuild, ElementAddressesStayPutThroughGrowthAndFactoring) {
  // A 300-node ladder requested in scrambled order, far beyond the initial
  // capacity and pools, then factored (fill-ins and exchanges).
  const int n = 300;
  Rng rng(7);
  std::vector<std::pair<int, int>> places;
  for (int i = 1; i <= n; ++i) {
    places.push_back({i, i});
    if (i > 1) {
      places.push_back({i, i - 1});
      places.push_back({i - 1, i});
    }
    if (i > 10) {
      places.push_back({i, i - 10});
      places.push_back({i - 10, i});
    }
  }
  for (std::size_t i = places.size() - 1; i > 0; --i) {
    std::swap(places[i], places[static_cast<std::size_t>(rng.below(static_cast<int>(i) + 1))]);
  }
  SparseMatrix* m = make({});
  std::map<std::pair<int, int>, double*> slots;
  for (auto [r, c] : places) slots[{r, c}] = SPMelement(m, r, c);
  for (auto& [rc, slot] : slots) {
    ASSERT_EQ(SPMelement(m, rc.first, rc.second), slot);
    slot[0] = rc.first == rc.second ? 4.0 : -1.0 / (1 + std::abs(rc.first - rc.second));
  }
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  for (auto& [rc, slot] : slots) ASSERT_EQ(SPMelement(m, rc.first, rc.second), slot);

  // Values written through the kept slots drive the next factorisation.
  SPMclear(m);
  for (auto& [rc, slot] : slots) slot[0] = rc.first == rc.second ? 1.0 : 0.0;
  ASSERT_EQ(SPMfactor(m), OK);
  std::vector<double> b(n + 1);
  for (int i = 1; i <= n; ++i) b[static_cast<std::size_t>(i)] = i;
  const std::vector<double> x = solve(m, b);
  for (int i = 1; i <= n; ++i) EXPECT_DOUBLE_EQ(x[static_cast<std::size_t>(i)], i);
  SPMdestroy(m);
}

// Room reserved ahead (less than the equations, as many, or more) changes
// nothing a caller sees: the sizes stay until elements are made, and the
// matrix numbers, orders and solves a seeded random circuit exactly as one
// that grew step by step.
TEST(SparseBuild, AReservedMatrixIsBuiltOrderedAndSolvedLikeOneThatGrew) {
  for (int seed = 1; seed <= 12; ++seed) {
    Rng rng(static_cast<uint64_t>(seed));
    int n = 0;
    const std::vector<Entry> entries = random_circuit(rng, 40 + 10 * seed, seed % 4, false, &n);
    const int reserved = seed % 3 == 0 ? n / 2 : seed % 3 == 1 ? n : 3 * n;
    SparseMatrix* grown = make({});
    int err = -1;
    SparseMatrix* ahead = SPMcreate(0, 0, &err);
    ASSERT_EQ(SPMreserve(ahead, reserved), OK);
    EXPECT_GE(ahead->allocatedSize, reserved);
    EXPECT_GE(ahead->allocatedExtSize, reserved);
    EXPECT_EQ(SPMsize(ahead, 0), 0);
    EXPECT_EQ(SPMsize(ahead, 1), 0);
    EXPECT_EQ(SPMfindElement(ahead, 1, 1), nullptr);
    for (SparseMatrix* m : {grown, ahead}) {
      load(m, entries);
      ASSERT_EQ(SPMpreorder(m), OK);
      ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK) << seed;
    }
    EXPECT_EQ(SPMsize(ahead, 0), SPMsize(grown, 0));
    EXPECT_EQ(SPMsize(ahead, 1), SPMsize(grown, 1));
    EXPECT_EQ(ahead->elementCount, grown->elementCount);
    EXPECT_EQ(pivot_rows(ahead), pivot_rows(grown)) << seed;
    EXPECT_EQ(pivot_cols(ahead), pivot_cols(grown)) << seed;
    std::vector<double> b(static_cast<std::size_t>(n + 1));
    for (int i = 1; i <= n; ++i) b[static_cast<std::size_t>(i)] = rng.uniform(-1.0, 1.0);
    EXPECT_EQ(solve(ahead, b), solve(grown, b)) << seed;
    SPMdestroy(grown);
    SPMdestroy(ahead);
  }
  // Misuse and an absurd size: codes, not crashes.
  int err = -1;
  SparseMatrix* m = SPMcreate(0, 0, &err);
  EXPECT_EQ(SPMreserve(m, -1), ERR_DECOMPOSE);
  EXPECT_EQ(SPMreserve(nullptr, 4), ERR_DECOMPOSE);
  SPMdestroy(m);
  m = SPMcreate(0, 0, &err);
  EXPECT_EQ(SPMreserve(m, 2147483647), ERR_NO_MEMORY);
  EXPECT_EQ(SPMerror(m), ERR_NO_MEMORY);
  EXPECT_EQ(SPMsize(m, 1), 0);
  SPMdestroy(m);
}

TEST(SparseBuild, LookupsFindEveryElementOfASupplyColumnThroughPreorderSwaps) {
  // A supply node (1) and its source branch (2) with 40 loads (3..42), each
  // tied to the supply: column 1 gains its rows in ascending order, then the
  // preorder swaps the branch's twins (columns 1 and 2), then rows are
  // asked for again in descending order and new ones are added. Every
  // lookup finds the element first made there; the system still solves.
  const int loads = 40;
  SparseMatrix* m = make({});
  std::map<std::pair<int, int>, double*> slots;
  auto element = [&](int r, int c) {
    double* slot = SPMelement(m, r, c);
    auto [at, fresh] = slots.emplace(std::make_pair(r, c), slot);
    EXPECT_EQ(at->second, slot) << r << "," << c;
    return slot;
  };
  element(1, 2)[0] = 1.0;  // branch current into the supply node
  element(2, 1)[0] = 1.0;  // v(1) = 5
  for (int k = 3; k < 3 + loads; ++k) {
    element(1, 1)[0] += 1.0;
    element(k, k)[0] += 2.0;
    element(1, k)[0] -= 1.0;
    element(k, 1)[0] -= 1.0;
  }
  ASSERT_EQ(SPMpreorder(m), OK);
  for (int k = 2 + loads; k >= 3; --k) {
    EXPECT_EQ(SPMfindElement(m, k, 1), (slots[{k, 1}]));
    EXPECT_EQ(SPMelement(m, 1, k), (slots[{1, k}]));
  }
  EXPECT_EQ(SPMfindElement(m, 2, 2), nullptr);
  // Each load also gets 1 S to ground through a second stamp on its diagonal.
  for (int k = 3; k < 3 + loads; ++k) element(k, k)[0] += 1.0;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  for (auto& [rc, slot] : slots) EXPECT_EQ(SPMfindElement(m, rc.first, rc.second), slot);
  // v(1) = 5 and each load divides it: 3 S in all, 1 S from the supply, so
  // v(k) = 5/3; the source delivers the loads' currents 40 x (5 - 5/3).
  std::vector<double> b(static_cast<std::size_t>(3 + loads), 0.0);
  b[2] = 5.0;
  const std::vector<double> x = solve(m, b);
  EXPECT_NEAR(x[1], 5.0, 1e-12);
  for (int k = 3; k < 3 + loads; ++k) EXPECT_NEAR(x[static_cast<std::size_t>(k)], 5.0 / 3.0, 1e-12);
  EXPECT_NEAR(x[2], -loads * (5.0 - 5.0 / 3.0), 1e-9);
  SPMdestroy(m);
}

TEST(SparseBuild, NewElementAfterFactoringForcesReorder) {
  SparseMatrix* m = make({{1, 1, 2.0}, {2, 2, 3.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(m->needsOrdering, 0);
  int row = -1;
  int col = -1;
  SPMwhereSingular(m, &row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  SPMclear(m);
  load(m, {{1, 1, 2.0}, {2, 2, 3.0}, {1, 2, 1.0}});
  EXPECT_EQ(m->needsOrdering, 1);
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_EQ(m->needsOrdering, 0);
  const std::vector<double> x = solve(m, {0, 4.0, 3.0});
  EXPECT_DOUBLE_EQ(x[2], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 1.5);
  SPMdestroy(m);
}

TEST(SparsePivot, OneByOne) {
  SparseMatrix* m = make({{1, 1, 4.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(m->pivotSelectionMethod, 's');
  EXPECT_DOUBLE_EQ(solve(m, {0, 2.0})[1], 0.5);
  SPMdestroy(m);
}

TEST(SparsePivot, SingletonsAreTakenFromTheEndFirst) {
  // diag(1, 2, 3): every product is 0. The scan runs from the last index
  // toward the step: index 3 (equation 3) first; it is exchanged with index
  // 1, so equation 1 now sits last and is taken next, then equation 2.
  SparseMatrix* m = make({{1, 1, 1.0}, {2, 2, 2.0}, {3, 3, 3.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(m->pivotSelectionMethod, 's');
  EXPECT_EQ(m->interchangesOdd, 0);  // symmetric exchanges only
  const std::vector<double> x = solve(m, {0, 1.0, 1.0, 1.0});
  EXPECT_DOUBLE_EQ(x[2], 0.5);
  EXPECT_DOUBLE_EQ(x[3], 1.0 / 3.0);
  SPMdestroy(m);
}

TEST(SparsePivot, RightHandSideCountsInTheRowCounts) {
  // [[2 1] [1 2]] has products 1 and 1; a non-zero right-hand side entry for
  // equation 2 raises its row count to 2 (product 2), so the quick search
  // (strictly smaller products only) settles on equation 1 instead of the
  // last index.
  SparseMatrix* m = make({{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 2.0}});
  const double rhs[3] = {0.0, 0.0, 3.0};
  ASSERT_EQ(SPMorderAndFactor(m, rhs, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{1, 2}));
  SPMdestroy(m);
  m = make({{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 2.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{2, 1}));
  SPMdestroy(m);
}

TEST(SparsePivot, TridiagonalPivotsOnDominantDiagonalsWithoutFillIns) {
  // Products (row count x column count) are 1, 4, 1. The quick diagonal
  // search scans from the end: index 3 has product 1, lone partners (3,2)
  // and (2,3) that are transposes and smaller than its diagonal, so it is
  // taken at once. Then index 1 (now product 1) likewise; the last is a
  // singleton.
  SparseMatrix* m = make({{1, 1, 4.0}, {1, 2, -1.0}, {2, 1, -1.0}, {2, 2, 4.0}, {2, 3, -1.0},
                          {3, 2, -1.0}, {3, 3, 4.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(pivot_cols(m), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(m->fillinCount, 0);
  EXPECT_EQ(m->pivotSelectionMethod, 's');
  // 4x - y = 3, -x + 4y - z = 2, -y + 4z = 3  =>  x = y = z = 1.
  const std::vector<double> x = solve(m, {0, 3.0, 2.0, 3.0});
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], 1.0, 1e-15);
  SPMdestroy(m);
}

TEST(SparsePivot, QuickSearchPrefersHighestIndexAmongEqualProducts) {
  // [[1 2] [2 1]]: both products are 1 and neither diagonal dominates its
  // partners, so no early take; only a strictly smaller product replaces the
  // first candidate found from the end, which is index 2.
  SparseMatrix* m = make({{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 2.0}, {2, 2, 1.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{2, 1}));
  // x + 2y = 3, 2x + y = 3  =>  x = y = 1.
  const std::vector<double> x = solve(m, {0, 3.0, 3.0});
  EXPECT_NEAR(x[1], 1.0, 1e-15);
  EXPECT_NEAR(x[2], 1.0, 1e-15);
  SPMdestroy(m);
}

TEST(SparsePivot, CarefulDiagonalSearchBreaksTiesByRatio) {
  // Relative threshold 0.5, every product 4. The quick search's candidate
  // (index 3) fails 0.5 x 9 >= 3. The careful search skips index 3 for the
  // same reason; index 2 has ratio 4/10, index 1 ratio 1/10: index 1 wins
  // the tie. Step 2: a22 = 10 - 0.4 = 9.6, a33 = 3 - 0.1 = 2.9, a23 = 8.9,
  // a32 = 1.6; index 3 again fails (0.5 x 8.9 >= 2.9), index 2 is taken.
  SparseMatrix* m = make({{1, 1, 10.0}, {1, 2, 4.0}, {1, 3, 1.0}, {2, 1, 1.0}, {2, 2, 10.0},
                          {2, 3, 9.0}, {3, 1, 1.0}, {3, 2, 2.0}, {3, 3, 3.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 0.5, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(m->relThreshold, 0.5);
  // Row sums give the right-hand side of x = (1, 1, 1).
  const std::vector<double> x = solve(m, {0, 15.0, 20.0, 6.0});
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], 1.0, 1e-14);
  SPMdestroy(m);
}

TEST(SparsePivot, ZeroDiagonalForcesOffDiagonalPivot) {
  // Explicit zero diagonals: no diagonal passes the absolute threshold, no
  // product is 0, so the entire-matrix search takes the first element of
  // least product, (2,1); a row exchange makes the determinant negative.
  SparseMatrix* m = make({{1, 1, 0.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 0.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{2, 1}));
  EXPECT_EQ(pivot_cols(m), (std::vector<int>{1, 2}));
  const std::vector<double> x = solve(m, {0, 7.0, 5.0});
  EXPECT_DOUBLE_EQ(x[1], 5.0);
  EXPECT_DOUBLE_EQ(x[2], 7.0);
  int exponent = 0;
  double re = 0;
  double im = 0;
  ASSERT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
  EXPECT_DOUBLE_EQ(re, -1.0);
  EXPECT_EQ(exponent, 0);
  SPMdestroy(m);
}

TEST(SparsePivot, PreorderSwapsVoltageSourceTwinsOntoTheDiagonal) {
  // Node 1 with a 2 S conductance to ground and a 5 V source; equation 2 is
  // the source's branch current: [[2 1] [1 0]] [v i] = [0 5].
  SparseMatrix* m = make({{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}});
  ASSERT_EQ(SPMpreorder(m), OK);
  EXPECT_EQ(pivot_cols(m), (std::vector<int>{2, 1}));
  ASSERT_NE(m->diag[1], nullptr);
  ASSERT_NE(m->diag[2], nullptr);
  EXPECT_EQ(m->interchangesOdd, 1);
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  std::vector<double> x = solve(m, {0, 0.0, 5.0});
  EXPECT_DOUBLE_EQ(x[1], 5.0);
  EXPECT_DOUBLE_EQ(x[2], -10.0);
  // Refactoring with new values keeps the order.
  const std::vector<int> order = pivot_rows(m);
  SPMclear(m);
  load(m, {{1, 1, 4.0}, {1, 2, 1.0}, {2, 1, 1.0}});
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_EQ(pivot_rows(m), order);
  x = solve(m, {0, 0.0, 5.0});
  EXPECT_DOUBLE_EQ(x[2], -20.0);
  // Once rows are linked the preorder does nothing.
  SPMclear(m);
  EXPECT_EQ(SPMpreorder(m), OK);
  SPMdestroy(m);
}

TEST(SparsePivot, ColumnWithSeveralTwinsIsResolvedOnALaterPass) {
  // Two sources share node 1: branch 3 = v1 - v2... column 1 holds twins with
  // rows 3 and 4; after the lone twins of the other columns are swapped the
  // remaining empty diagonals are filled too, and the system solves.
  //   v1 - 0   = 1   (branch 3, source between 1 and ground)
  //   v2 - v1  = 2   (branch 4, source between 2 and 1)
  const std::vector<Entry> entries = {{1, 1, 1.0}, {2, 2, 1.0}, {1, 3, 1.0}, {3, 1, 1.0},
                                      {2, 4, 1.0}, {4, 2, 1.0}, {1, 4, -1.0}, {4, 1, -1.0}};
  SparseMatrix* m = make(entries);
  ASSERT_EQ(SPMpreorder(m), OK);
  for (int i = 1; i <= 4; ++i) EXPECT_NE(m->diag[i], nullptr) << i;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  std::vector<cplx> xd;
  ASSERT_TRUE(dense_solve(to_dense(4, entries), {0, 0, 0, 1, 2}, &xd));
  const std::vector<double> x = solve(m, {0, 0, 0, 1, 2});
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], xd[static_cast<std::size_t>(i)].real(), 1e-14);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  EXPECT_DOUBLE_EQ(x[2], 3.0);
  SPMdestroy(m);
}

TEST(SparsePivot, SmallPivotAfterValueChangeReordersFromThatStepOnly) {
  const std::vector<Entry> first = {{1, 1, 4.0}, {1, 2, -1.0}, {2, 1, -1.0}, {2, 2, 4.0},
                                    {2, 3, -1.0}, {3, 2, -1.0}, {3, 3, 4.0}};
  SparseMatrix* m = make(first);
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  ASSERT_EQ(pivot_rows(m), (std::vector<int>{3, 1, 2}));
  // Step 2 (index 1) now has a diagonal of 1e-9 under a column entry of 1:
  // the first step is kept, the rest is ordered again.
  SPMclear(m);
  load(m, {{1, 1, 1e-9}, {1, 2, -1.0}, {2, 1, -1.0}, {2, 2, 4.0}, {2, 3, -1.0}, {3, 2, -1.0},
           {3, 3, 4.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  // Step 2 is ordered again from the reduced 2 x 2: equation 2 (diagonal
  // 4 - 1/4, partners of magnitude 1) is taken at once by the quick search.
  EXPECT_EQ(pivot_rows(m), (std::vector<int>{3, 2, 1}));
  std::vector<cplx> xd;
  const std::vector<Entry> second = {{1, 1, 1e-9}, {1, 2, -1.0}, {2, 1, -1.0}, {2, 2, 4.0},
                                     {2, 3, -1.0}, {3, 2, -1.0}, {3, 3, 4.0}};
  ASSERT_TRUE(dense_solve(to_dense(3, second), {0, 1, 2, 3}, &xd));
  const std::vector<double> x = solve(m, {0, 1, 2, 3});
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], xd[static_cast<std::size_t>(i)].real(), 1e-12);
  SPMdestroy(m);
}

TEST(SparseSingular, StructurallySingularReportsTheEmptyColumn) {
  // Column 2 holds nothing (equation 2 appears only as a row).
  SparseMatrix* m = make({{1, 1, 2.0}, {2, 1, 1.0}, {2, 3, 1.0}, {3, 3, 3.0}});
  EXPECT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), ERR_SINGULAR);
  EXPECT_EQ(SPMerror(m), ERR_SINGULAR);
  int row = -1;
  int col = -1;
  SPMwhereSingular(m, &row, &col);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 2);
  int exponent = 5;
  double re = 5;
  double im = 5;
  EXPECT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(exponent, 0);
  // A clear forgets the singular position.
  SPMclear(m);
  SPMwhereSingular(m, &row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  SPMdestroy(m);
}

TEST(SparseSingular, NumericallySingularRealAndComplex) {
  for (int complex = 0; complex <= 1; ++complex) {
    // Rows 1 and 2 are equal: the structure is fine, the values are not.
    // Index 3 goes first (a singleton); then equation 1's diagonal is taken
    // (real: the only candidate of least product; complex: |1+j| = 2 is no
    // smaller than its partners), which leaves 0 for equation 2.
    SparseMatrix* m = make({{1, 1, cplx(1.0, complex)}, {1, 2, 2.0}, {2, 1, cplx(1.0, complex)},
                            {2, 2, 2.0}, {3, 3, 1.0}},
                           complex);
    EXPECT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), ERR_SINGULAR);
    int row = 0;
    int col = 0;
    SPMwhereSingular(m, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(m->factored, 0);
    SPMdestroy(m);
  }
  // A good order refactored with singular values: SPMfactor reports 102.
  SparseMatrix* m = make({{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 3.0}, {2, 2, 4.0}});
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  SPMclear(m);
  load(m, {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 2.0}, {2, 2, 4.0}});
  EXPECT_EQ(SPMfactor(m), ERR_SINGULAR);
  int row = 0;
  int col = 0;
  SPMwhereSingular(m, &row, &col);
  EXPECT_NE(row, 0);
  EXPECT_NE(col, 0);
  SPMdestroy(m);
}

TEST(SparseMisuse, WrongStateIsReportedAsAnErrorCodeNotAnExit) {
  SparseMatrix* m = make({{1, 1, 2.0}});
  std::vector<double> b = {0, 1};
  // Solving before factoring.
  engineErrorRoutine = nullptr;
  EXPECT_EQ(SPMsolve(m, b.data(), b.data(), nullptr, nullptr), ERR_DECOMPOSE);
  ASSERT_NE(engineErrorRoutine, nullptr);
  EXPECT_NE(std::string(engineErrorRoutine).find("sparse: panic in spsolve.cpp"), std::string::npos);
  EXPECT_EQ(SPMerror(m), ERR_DECOMPOSE);
  // Factoring a matrix in the error state, then twice in a row.
  EXPECT_EQ(SPMfactor(m), ERR_DECOMPOSE);
  SPMclear(m);
  *SPMelement(m, 1, 1) = 2.0;
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_EQ(SPMfactor(m), ERR_DECOMPOSE);
  // Negative indexes.
  SPMclear(m);
  EXPECT_EQ(SPMelement(m, -1, 1), nullptr);
  EXPECT_EQ(SPMerror(m), ERR_DECOMPOSE);
  SPMdestroy(m);
  // Not a matrix at all.
  EXPECT_EQ(SPMfactor(nullptr), ERR_DECOMPOSE);
}
