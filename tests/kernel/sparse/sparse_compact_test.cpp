// The compressed copy of the factors: solves and refactorisations over it
// give the same bits as the walks of the element lists, and every change of
// structure or arithmetic after the copy exists still gives the right answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/sparse/spdefs.h"
#include "tests/kernel/sparse/sparse_fixtures.h"

using namespace sparse_test;

namespace {

void conductance(std::vector<Entry>& out, int a, int b, double g) {
  if (a) out.push_back({a, a, g});
  if (b) out.push_back({b, b, g});
  if (a && b) {
    out.push_back({a, b, -g});
    out.push_back({b, a, -g});
  }
}

std::vector<Entry> ladder(int nodes) {
  std::vector<Entry> out;
  for (int i = 1; i <= nodes; ++i) {
    conductance(out, i, i - 1, 1.0);
    conductance(out, i, 0, 0.1);
  }
  return out;
}

std::vector<Entry> grid(int side) {
  std::vector<Entry> out;
  auto node = [side](int r, int c) { return r * side + c + 1; };
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      if (c + 1 < side) conductance(out, node(r, c), node(r, c + 1), 1.0);
      if (r + 1 < side) conductance(out, node(r, c), node(r + 1, c), 1.0 + 0.01 * c);
      conductance(out, node(r, c), 0, 1e-3);
    }
  }
  return out;
}

// A random network with one-sided transconductances added, so that neither
// the structure nor the values are symmetric.
std::vector<Entry> unsymmetric(uint64_t seed, bool complex, int* n) {
  Rng rng(seed);
  std::vector<Entry> out = random_circuit(rng, 60, 6, complex, n);
  for (int k = 0; k < 25; ++k) {
    const int r = 1 + rng.below(*n);
    const int c = 1 + rng.below(*n);
    out.push_back({r, c, cplx(rng.uniform(-0.5, 0.5), complex ? rng.uniform(-0.2, 0.2) : 0.0)});
  }
  return out;
}

int size_of(const std::vector<Entry>& entries) {
  int n = 0;
  for (const Entry& e : entries) n = std::max({n, e.row, e.col});
  return n;
}

SparseMatrix* built(const std::vector<Entry>& entries, bool complex) {
  int err = -1;
  SparseMatrix* m = SPMcreate(0, complex ? 1 : 0, &err);
  EXPECT_EQ(err, OK);
  load(m, entries);
  if (!complex) SPMsetReal(m);
  return m;
}

void reload(SparseMatrix* m, const std::vector<Entry>& entries) {
  SPMclear(m);
  load(m, entries);
}

// Plain and transposed solutions of a fixed right-hand side, real and
// imaginary parts one after the other.
std::vector<double> solutions(SparseMatrix* m, int n) {
  std::vector<double> all;
  for (int transposed = 0; transposed < 2; ++transposed) {
    std::vector<double> re(static_cast<std::size_t>(n + 1)), im(static_cast<std::size_t>(n + 1));
    for (int i = 1; i <= n; ++i) {
      re[static_cast<std::size_t>(i)] = std::sin(1.0 + i);
      im[static_cast<std::size_t>(i)] = std::cos(2.0 * i);
    }
    const int code = transposed ? SPMsolveTransposed(m, re.data(), re.data(), im.data(), im.data())
                                : SPMsolve(m, re.data(), re.data(), im.data(), im.data());
    EXPECT_EQ(code, OK);
    all.insert(all.end(), re.begin() + 1, re.end());
    if (m->complex) all.insert(all.end(), im.begin() + 1, im.end());
  }
  return all;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Largest deviation of the plain solve from dense elimination, relative to
// the solution's size.
double deviation_from_dense(SparseMatrix* m, const std::vector<Entry>& entries) {
  const int n = size_of(entries);
  std::vector<cplx> b(static_cast<std::size_t>(n + 1), 0.0);
  std::vector<double> re(static_cast<std::size_t>(n + 1), 0.0), im(static_cast<std::size_t>(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    b[static_cast<std::size_t>(i)] = cplx(1.0 / i, m->complex ? 0.25 * i : 0.0);
    re[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)].real();
    im[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)].imag();
  }
  std::vector<cplx> x;
  EXPECT_TRUE(dense_solve(to_dense(n, entries), b, &x));
  EXPECT_EQ(SPMsolve(m, re.data(), re.data(), im.data(), im.data()), OK);
  double scale = 0.0;
  double worst = 0.0;
  for (int i = 1; i <= n; ++i) {
    const cplx got(re[static_cast<std::size_t>(i)], m->complex ? im[static_cast<std::size_t>(i)] : 0.0);
    scale = std::max(scale, std::abs(x[static_cast<std::size_t>(i)]));
    worst = std::max(worst, std::abs(got - x[static_cast<std::size_t>(i)]));
  }
  return worst / std::max(scale, 1e-300);
}

// The entries with the one at the pivot of internal step k scaled down, so
// that the present order fails its relative test there.
std::vector<Entry> weakened_at(const SparseMatrix* m, std::vector<Entry> entries, int k) {
  for (Entry& e : entries) {
    if (e.row == m->intToExtRow[k] && e.col == m->intToExtCol[k]) e.value *= 1e-9;
  }
  return entries;
}

// A complex factorisation of `complexEntries` (checked against dense
// elimination), then the matrix real again and factored with `realEntries`.
void complex_then_real(SparseMatrix* m, const std::vector<Entry>& complexEntries,
                       const std::vector<Entry>& realEntries) {
  SPMsetComplex(m);
  reload(m, complexEntries);
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_LT(deviation_from_dense(m, complexEntries), 1e-9);
  SPMsetReal(m);
  reload(m, realEntries);
  ASSERT_EQ(SPMfactor(m), OK);
}

}  // namespace

TEST(SparseCompact, CompressedSolvesAndRefactorMatchTheListWalksBitForBit) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    bool complex;
  };
  int n1 = 0;
  int n2 = 0;
  std::vector<Entry> realNet = unsymmetric(5, false, &n1);
  std::vector<Entry> complexNet = unsymmetric(9, true, &n2);
  const Case cases[] = {
      {"ladder", ladder(300), false},
      {"grid", grid(9), false},
      {"unsymmetric network", realNet, false},
      {"unsymmetric network, complex", complexNet, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = size_of(c.entries);
    SparseMatrix* m = built(c.entries, c.complex);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    ASSERT_FALSE(m->factorsCompressed);  // the ordering's solves walk the lists
    const std::vector<double> byLists = solutions(m, n);

    // The refactorisation over the compressed copy, solved there.
    reload(m, c.entries);
    ASSERT_EQ(SPMfactor(m), OK);
    ASSERT_TRUE(m->factorsCompressed);
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));
    // The elements received the same factors: the list walks over them agree.
    m->factorsCompressed = 0;
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));
    m->factorsCompressed = 1;

    // A reorder whose present order holds throughout changes no structure:
    // the refactorisation after it keeps the layout it had.
    reload(m, c.entries);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    ASSERT_TRUE(m->partitioned);
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));
    reload(m, c.entries);
    ASSERT_EQ(SPMfactor(m), OK);
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));

    // A pivot that fails under the present order: the reorder from that
    // step solves through the lists, the next refactorisation through a new
    // copy, to the same bits.
    const std::vector<Entry> weak = weakened_at(m, c.entries, n / 2);
    reload(m, weak);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    const std::vector<double> reorderedByLists = solutions(m, n);
    EXPECT_LT(deviation_from_dense(m, weak), 1e-6);
    reload(m, weak);
    ASSERT_EQ(SPMfactor(m), OK);
    ASSERT_TRUE(m->factorsCompressed);
    EXPECT_TRUE(same_bits(solutions(m, n), reorderedByLists));

    // An element made after the copy exists: the next factorisation orders
    // afresh, and the refactorisation after it matches its solves again.
    int row = 1;
    int col = n;
    while (SPMfindElement(m, row, col)) ++row;
    ASSERT_LE(row, n);
    std::vector<Entry> grown = weak;
    grown.push_back({row, col, cplx(0.3, c.complex ? 0.1 : 0.0)});
    reload(m, grown);
    ASSERT_TRUE(m->needsOrdering);
    ASSERT_EQ(SPMfactor(m), OK);
    ASSERT_FALSE(m->factorsCompressed);
    const std::vector<double> grownByLists = solutions(m, n);
    EXPECT_LT(deviation_from_dense(m, grown), 1e-6);
    reload(m, grown);
    ASSERT_EQ(SPMfactor(m), OK);
    ASSERT_TRUE(m->factorsCompressed);
    EXPECT_TRUE(same_bits(solutions(m, n), grownByLists));
    SPMdestroy(m);
  }
}

TEST(SparseCompact, ReleasedCopyLeavesTheFactorsSolvingAndTheNextRefactorMakesItAgain) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
  };
  const Case cases[] = {{"ladder", ladder(300)}, {"grid", grid(9)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = size_of(c.entries);
    SparseMatrix* m = built(c.entries, false);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    const std::vector<double> byLists = solutions(m, n);
    reload(m, c.entries);
    ASSERT_EQ(SPMfactor(m), OK);
    ASSERT_TRUE(m->factorsCompressed);

    SPMreleaseFactorCopy(m);
    EXPECT_FALSE(m->factorsCompressed);
    EXPECT_EQ(m->luValue, nullptr);
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));  // the elements hold the factors
    reload(m, c.entries);
    ASSERT_EQ(SPMfactor(m), OK);
    EXPECT_TRUE(m->factorsCompressed);
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));
    SPMreleaseFactorCopy(m);  // twice, and with no copy: nothing to do
    SPMreleaseFactorCopy(m);
    reload(m, c.entries);
    ASSERT_EQ(SPMfactor(m), OK);
    EXPECT_TRUE(same_bits(solutions(m, n), byLists));
    SPMdestroy(m);
  }
}

TEST(SparseCompact, SwitchingArithmeticAndGrowingTheMatrixAfterTheCopyStillSolve) {
  int n = 0;
  const std::vector<Entry> complexNet = unsymmetric(21, true, &n);
  std::vector<Entry> realNet = complexNet;
  for (Entry& e : realNet) e.value = e.value.real();
  SparseMatrix* m = built(realNet, false);
  ASSERT_EQ(SPMpreorder(m), OK);
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  reload(m, realNet);
  ASSERT_EQ(SPMfactor(m), OK);
  ASSERT_TRUE(m->factorsCompressed);
  EXPECT_LT(deviation_from_dense(m, realNet), 1e-9);

  // Real to complex and back on the same copy: the imaginary parts the
  // complex pass left are cleared before the real one.
  complex_then_real(m, complexNet, realNet);
  EXPECT_LT(deviation_from_dense(m, realNet), 1e-9);

  // A new equation number grows the matrix: the copy no longer fits.
  std::vector<Entry> bigger = realNet;
  conductance(bigger, n + 1, 1, 2.0);
  conductance(bigger, n + 1, 0, 0.5);
  reload(m, bigger);
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_LT(deviation_from_dense(m, bigger), 1e-9);
  reload(m, bigger);
  ASSERT_EQ(SPMfactor(m), OK);
  ASSERT_TRUE(m->factorsCompressed);
  EXPECT_LT(deviation_from_dense(m, bigger), 1e-9);

  // Complex again on the grown layout: the clearing and the complex
  // refactorisation walk every element of the new layout, none of the old.
  std::vector<Entry> biggerComplex = complexNet;
  conductance(biggerComplex, n + 1, 1, 2.0);
  conductance(biggerComplex, n + 1, 0, 0.5);
  complex_then_real(m, biggerComplex, bigger);
  EXPECT_LT(deviation_from_dense(m, bigger), 1e-9);
  SPMdestroy(m);
}

// Complex factors in the elements, made on a matrix last cleared as real,
// and compressed arrays wide enough for complex ones, then the matrix made
// real: a real solve or determinant of the complex factors is refused (it
// would read their pairs as reals); the clearing before the real factors
// zeroes the imaginary parts the complex ones left in the elements; and a
// complex solve of the real factors, in the elements or in the compressed
// copy (one real after another there), answers for the real matrix.
TEST(SparseCompact, SolvesOfFactorsOfTheOtherArithmetic) {
  int n = 0;
  const std::vector<Entry> complexNet = unsymmetric(33, true, &n);
  std::vector<Entry> realNet = complexNet;
  for (Entry& e : realNet) e.value = e.value.real();
  for (const bool reorder : {true, false}) {
    SCOPED_TRACE(reorder ? "real factors in the elements" : "real factors in the compressed copy");
    SparseMatrix* m = built(realNet, false);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    SPMsetComplex(m);
    reload(m, complexNet);
    ASSERT_EQ(SPMfactor(m), OK);  // lays out complex arrays
    SPMsetReal(m);
    SPMclear(m);  // sees a real matrix
    SPMsetComplex(m);
    load(m, complexNet);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);  // the factors go to the elements
    EXPECT_LT(deviation_from_dense(m, complexNet), 1e-9);

    SPMsetReal(m);
    std::vector<double> re(static_cast<std::size_t>(n + 1), 1.0);
    EXPECT_EQ(SPMsolve(m, re.data(), re.data(), nullptr, nullptr), ERR_DECOMPOSE);
    EXPECT_EQ(SPMsolveTransposed(m, re.data(), re.data(), nullptr, nullptr), ERR_DECOMPOSE);
    int exponent = 0;
    double mantissa = 0.0, imagMantissa = 0.0;
    EXPECT_EQ(SPMdeterminant(m, &exponent, &mantissa, &imagMantissa), ERR_DECOMPOSE);

    reload(m, realNet);
    ASSERT_EQ(reorder ? SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1) : SPMfactor(m), OK);
    EXPECT_EQ(m->factorsCompressed, reorder ? 0 : 1);
    EXPECT_LT(deviation_from_dense(m, realNet), 1e-9);
    SPMsetComplex(m);
    EXPECT_LT(deviation_from_dense(m, realNet), 1e-9);
    SPMdestroy(m);
  }
}

// A star with a full first row: with weak diagonals on the spokes the hub is
// pivoted first and the row is U; with strong ones and a weak hub the hub's
// pivot fails and the spokes go first: the row is L. Reordered that way the
// layout turns most of U into L in the arrays it has (the element count
// still fits them).
TEST(SparseCompact, AReorderThatTurnsUIntoLKeepsTheArraysAndStillSolves) {
  constexpr int kSpokes = 30;
  auto star = [](double spoke, double hub) {
    std::vector<Entry> out = {{1, 1, hub}};
    for (int j = 2; j <= kSpokes + 1; ++j) {
      out.push_back({1, j, 1.0 + 0.01 * j});
      out.push_back({j, j, spoke * (1.0 + 0.1 * j)});
    }
    out.push_back({2, 1, 0.5});
    return out;
  };
  // Elements of the first row right of its diagonal (U).
  auto upper_in_first_row = [](const SparseMatrix* matrix) {
    const int row = matrix->extToIntRow[1];
    int count = 0;
    for (const SparseElement* e = matrix->firstInRow[row]; e; e = e->nextInRow) count += e->col > row ? 1 : 0;
    return count;
  };
  const std::vector<Entry> weak = star(1e-6, 4.0);
  SparseMatrix* m = built(weak, false);
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  ASSERT_EQ(upper_in_first_row(m), kSpokes);
  reload(m, weak);
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_LT(deviation_from_dense(m, weak), 1e-9);
  const long long elementRoom = m->luCapacity;

  const std::vector<Entry> strong = star(1.0, 1e-9);
  reload(m, strong);
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  ASSERT_LE(upper_in_first_row(m), 1);  // (1, 2) may be U: the hub and spoke 2 end as a 2 x 2 block
  EXPECT_LT(deviation_from_dense(m, strong), 1e-9);
  reload(m, strong);
  ASSERT_EQ(SPMfactor(m), OK);
  ASSERT_TRUE(m->factorsCompressed);
  EXPECT_EQ(m->luCapacity, elementRoom);
  EXPECT_LT(deviation_from_dense(m, strong), 1e-9);
  // And once more on the same layout.
  reload(m, strong);
  ASSERT_EQ(SPMfactor(m), OK);
  EXPECT_LT(deviation_from_dense(m, strong), 1e-9);
  SPMdestroy(m);
}

TEST(SparseCompact, SingularRefactorAtALaterStepPutsBackEveryLoadedValue) {
  // Ordered on a dominant 3 x 3 matrix, then reloaded (in pivot order) with
  //   [ 2  1    1   ]   step 1: pivot 2, leaves [ 2 1 ] [ 2 1 ] below it;
  //   [ 1  2.5  1.5 ]   step 2: pivot 2, leaves 1 - 0.5 x 2 = 0,
  //   [ 2  3    2   ]   all exact in binary.
  // The refactorisation factors two columns, finds the last pivot zero and
  // leaves every element as loaded, factored columns included. Complex:
  // the same times 1 + j (the reciprocals (1 - j) / 4 and their products
  // exact as well).
  const double singular[3][3] = {{2, 1, 1}, {1, 2.5, 1.5}, {2, 3, 2}};
  for (const cplx scale : {cplx(1.0, 0.0), cplx(1.0, 1.0)}) {
    const bool complex = scale.imag() != 0.0;
    SCOPED_TRACE(complex ? "complex" : "real");
    int err = -1;
    SparseMatrix* m = SPMcreate(0, complex ? 1 : 0, &err);
    ASSERT_EQ(err, OK);
    double* slot[4][4] = {};
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 3; ++c) slot[r][c] = SPMelement(m, r, c);
    }
    auto fill = [&](auto value) {
      SPMclear(m);
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) {
          const cplx v = value(r, c) * scale;
          slot[r][c][0] = v.real();
          if (complex) slot[r][c][1] = v.imag();
        }
      }
    };
    const auto dominant = [](int r, int c) { return r == c ? 4.0 : 1.0; };
    fill(dominant);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    fill(dominant);
    ASSERT_EQ(SPMfactor(m), OK);  // lays out the copy
    // External row and column of each step.
    int stepOfRow[4] = {};
    int stepOfCol[4] = {};
    for (int k = 1; k <= 3; ++k) {
      stepOfRow[m->intToExtRow[k]] = k;
      stepOfCol[m->intToExtCol[k]] = k;
    }
    const auto inPivotOrder = [&](int r, int c) { return singular[stepOfRow[r] - 1][stepOfCol[c] - 1]; };
    fill(inPivotOrder);
    EXPECT_EQ(SPMfactor(m), ERR_SINGULAR);
    int row = 0;
    int col = 0;
    SPMwhereSingular(m, &row, &col);
    EXPECT_EQ(row, m->intToExtRow[3]);
    EXPECT_EQ(col, m->intToExtCol[3]);
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 3; ++c) {
        const cplx v = inPivotOrder(r, c) * scale;
        EXPECT_EQ(slot[r][c][0], v.real()) << r << "," << c;
        if (complex) {
          EXPECT_EQ(slot[r][c][1], v.imag()) << r << "," << c;
        }
      }
    }
    SPMdestroy(m);
  }
}

// A refactorisation given exactly the values of the last one keeps its
// factors (and puts them back into the elements); a change of a single bit
// anywhere, or a complex factorisation in between, factors afresh.
// The grid's rows hold U in several columns, so that a change part-way
// leaves a row with U kept before it and made again after it.
TEST(SparseCompact, RefactorOfUnchangedValuesKeepsTheFactorsAndAnyChangeRefactors) {
  for (const std::vector<Entry>& entries : {ladder(40), grid(7)}) {
    SCOPED_TRACE(entries.size());
    const int n = size_of(entries);
    SparseMatrix* m = built(entries, false);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    reload(m, entries);
    ASSERT_EQ(SPMfactor(m), OK);
    const std::vector<double> first = solutions(m, n);

    reload(m, entries);
    ASSERT_EQ(SPMfactor(m), OK);
    EXPECT_TRUE(same_bits(solutions(m, n), first));
    m->factorsCompressed = 0;  // the elements hold the factors again
    EXPECT_TRUE(same_bits(solutions(m, n), first));
    m->factorsCompressed = 1;

    // One value one unit in the last place larger, first, middle or last:
    // the answer is that of a matrix factored from those values alone (which
    // differs from the unchanged one for at least one of them).
    int answersChanged = 0;
    for (const std::size_t k : {std::size_t{0}, entries.size() / 2, entries.size() - 1}) {
      SCOPED_TRACE(k);
      std::vector<Entry> changed = entries;
      changed[k].value = std::nextafter(changed[k].value.real(), 1e300);
      SparseMatrix* fresh = built(changed, false);
      ASSERT_EQ(SPMpreorder(fresh), OK);
      ASSERT_EQ(SPMorderAndFactor(fresh, nullptr, 1e-3, 0.0, 1), OK);
      const std::vector<double> expected = solutions(fresh, n);
      SPMdestroy(fresh);
      reload(m, changed);
      ASSERT_EQ(SPMfactor(m), OK);
      EXPECT_TRUE(same_bits(solutions(m, n), expected));
      if (!same_bits(expected, first)) ++answersChanged;
      reload(m, entries);
      ASSERT_EQ(SPMfactor(m), OK);
      EXPECT_TRUE(same_bits(solutions(m, n), first));
    }
    EXPECT_GT(answersChanged, 0);

    // A complex factorisation of other values in between.
    std::vector<Entry> complexEntries = entries;
    for (Entry& e : complexEntries) e.value = cplx(e.value.real(), 0.5 * e.value.real());
    complex_then_real(m, complexEntries, entries);
    EXPECT_TRUE(same_bits(solutions(m, n), first));
    SPMdestroy(m);
  }
}

namespace {

// Every element's value, both parts, as the element holds it, with its row
// and column, in list order.
std::vector<double> raw_elements(const SparseMatrix* m) {
  std::vector<double> v;
  for (int c = 1; c <= m->size; ++c) {
    for (const SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      v.insert(v.end(), {static_cast<double>(e->row), static_cast<double>(c), e->value[0], e->value[1]});
    }
  }
  return v;
}

void collect_slot(double* slot, int row, int column, void* context) {
  static_cast<std::vector<double>*>(context)->insert(static_cast<std::vector<double>*>(context)->end(),
                                                     {static_cast<double>(row), static_cast<double>(column), slot[0]});
}

}  // namespace

// A refactorisation, real or complex, leaves the elements zero and keeps
// the factors in the compressed copy alone. Every routine that reads or
// writes the elements must find the factors there all the same: each is
// run on such a matrix and on a twin whose elements hold the same factors
// from an ordering, and both give the same results and leave the same
// values, bit for bit.
TEST(SparseCompact, RoutinesAfterARefactorFindTheFactorsInTheElements) {
  struct Op {
    const char* name;
    void (*run)(SparseMatrix* m, int n, std::vector<double>& out);
  };
  const Op ops[] = {
      {"determinant",
       [](SparseMatrix* m, int, std::vector<double>& out) {
         int exponent = 0;
         double re = 0.0, im = 0.0;
         EXPECT_EQ(SPMdeterminant(m, &exponent, &re, &im), OK);
         out.insert(out.end(), {static_cast<double>(exponent), re, im});
       }},
      {"product",
       [](SparseMatrix* m, int n, std::vector<double>& out) {
         const auto size = static_cast<std::size_t>(n + 1);
         std::vector<double> x(size), ix(size), y(size), iy(size);
         for (int i = 1; i <= n; ++i) {
           x[static_cast<std::size_t>(i)] = std::sin(0.3 * i);
           ix[static_cast<std::size_t>(i)] = std::cos(0.7 * i);
         }
         EXPECT_EQ(SPMmultiply(m, y.data(), x.data(), iy.data(), ix.data()), OK);
         out = y;
         out.insert(out.end(), iy.begin(), iy.end());
       }},
      {"solves after the copy is released",
       [](SparseMatrix* m, int n, std::vector<double>& out) {
         SPMreleaseFactorCopy(m);
         out = solutions(m, n);
       }},
      {"complex solves, the transposed first",
       [](SparseMatrix* m, int n, std::vector<double>& out) {
         SPMsetComplex(m);
         std::vector<double> re(static_cast<std::size_t>(n + 1), 1.0), im(static_cast<std::size_t>(n + 1), 0.5);
         EXPECT_EQ(SPMsolveTransposed(m, re.data(), re.data(), im.data(), im.data()), OK);
         out = solutions(m, n);
         out.insert(out.end(), re.begin() + 1, re.end());
         out.insert(out.end(), im.begin() + 1, im.end());
       }},
      {"diagonal loading", [](SparseMatrix* m, int, std::vector<double>&) { SPMaddDiagonal(m, 0.25); }},
      {"column zeroed", [](SparseMatrix* m, int, std::vector<double>&) { EXPECT_EQ(SPMzeroColumn(m, 2), OK); }},
      {"column added", [](SparseMatrix* m, int, std::vector<double>&) { EXPECT_EQ(SPMaddColumn(m, 1, 3), OK); }},
      {"rows visited",
       [](SparseMatrix* m, int n, std::vector<double>& out) {
         std::vector<unsigned char> marks(static_cast<std::size_t>(n + 1), 0);
         marks[1] = marks[static_cast<std::size_t>(n)] = 1;
         SPMvisitRows(m, marks.data(), n + 1, collect_slot, &out);
       }},
      {"slot looked up",
       [](SparseMatrix* m, int n, std::vector<double>& out) {
         const double* slot = SPMfindElement(m, n, n);
         ASSERT_NE(slot, nullptr);
         out.push_back(slot[0]);
       }},
      {"elements asked for and made",
       [](SparseMatrix* m, int n, std::vector<double>& out) {
         out.push_back(*SPMelement(m, n, n));  // one that exists
         // New equations past the room of the frame arrays: the matrix grows.
         for (int k = n + 1, last = m->allocatedSize + 1; k <= last; ++k) out.push_back(*SPMelement(m, k, k));
         int row = 1;
         while (SPMfindElement(m, row, n)) ++row;
         ASSERT_LE(row, n);
         out.push_back(*SPMelement(m, row, n));
       }},
  };
  int netSize = 0;
  const std::vector<Entry> net = unsymmetric(13, false, &netSize);
  const std::vector<Entry> complexNet = unsymmetric(17, true, &netSize);
  struct Matrix {
    std::vector<Entry> entries;
    bool complex;
  };
  // The grid has fill-ins, which the refactorisations leave alone.
  const Matrix matrices[] = {{ladder(30), false}, {net, false}, {complexNet, true}, {grid(6), false}};
  for (const Matrix& matrix : matrices) {
    const std::vector<Entry>& entries = matrix.entries;
    const int n = size_of(entries);
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.name) + ", size " + std::to_string(n) + (matrix.complex ? ", complex" : ""));
      SparseMatrix* refactored = built(entries, matrix.complex);
      SparseMatrix* ordered = built(entries, matrix.complex);
      for (SparseMatrix* m : {refactored, ordered}) {
        ASSERT_EQ(SPMpreorder(m), OK);
        ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
        reload(m, entries);
      }
      ASSERT_EQ(SPMfactor(refactored), OK);
      ASSERT_EQ(SPMorderAndFactor(ordered, nullptr, 1e-3, 0.0, 1), OK);
      ASSERT_TRUE(refactored->factorsCompressed && refactored->elementsCleared);
      ASSERT_FALSE(ordered->factorsCompressed);

      std::vector<double> fromRefactored, fromOrdered;
      op.run(refactored, n, fromRefactored);
      op.run(ordered, n, fromOrdered);
      EXPECT_TRUE(same_bits(fromRefactored, fromOrdered));
      // The slots are the package's until the next clearing: a routine that
      // reads the compressed factors alone leaves them zero. Brought back,
      // they hold the ordering's factors.
      sp_restore_factors(refactored);
      EXPECT_TRUE(same_bits(raw_elements(refactored), raw_elements(ordered)));
      SPMdestroy(refactored);
      SPMdestroy(ordered);
    }
  }
}

// A real refactorisation reads only the elements a caller may have loaded:
// the ordering's fill-ins, which no caller holds, are taken as zero. A
// fill-in a caller gets hold of afterwards (asked for, looked up, visited
// and written) must count from then on, in every later refactorisation.
TEST(SparseCompact, AFillInACallerWritesIsReadByTheRefactorisations) {
  struct Way {
    const char* name;
    // Adds v at external (r, c) after the matrix is loaded.
    void (*write)(SparseMatrix* m, int r, int c, double v);
  };
  const Way ways[] = {
      {"asked for", [](SparseMatrix* m, int r, int c, double v) { SPMelement(m, r, c)[0] += v; }},
      {"looked up", [](SparseMatrix* m, int r, int c, double v) { SPMfindElement(m, r, c)[0] += v; }},
      {"visited",
       [](SparseMatrix* m, int r, int c, double v) {
         struct Target {
           int col;
           double v;
         } target{c, v};
         std::vector<unsigned char> marks(static_cast<std::size_t>(SPMsize(m, 1) + 1), 0);
         marks[static_cast<std::size_t>(r)] = 1;
         SPMvisitRows(
             m, marks.data(), static_cast<int>(marks.size()),
             [](double* slot, int, int column, void* context) {
               const auto* t = static_cast<const Target*>(context);
               if (column == t->col) slot[0] += t->v;
             },
             &target);
       }},
  };
  const std::vector<Entry> entries = grid(7);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    SparseMatrix* m = built(entries, false);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    reload(m, entries);
    ASSERT_EQ(SPMfactor(m), OK);
    ASSERT_NE(m->loadStart, nullptr);  // the refactorisation read the loaded elements alone
    EXPECT_LT(deviation_from_dense(m, entries), 1e-12);
    // An off-diagonal fill-in, by its external row and column.
    ASSERT_TRUE(sp_fillin_ranges(m));
    int r = 0;
    int c = 0;
    for (int col = 1; col <= m->size && !r; ++col) {
      for (const SparseElement* e = m->firstInCol[col]; e && !r; e = e->nextInCol) {
        if (e->row != col && sp_is_fillin(m, e)) {
          r = m->intToExtRow[e->row];
          c = m->intToExtCol[col];
        }
      }
    }
    ASSERT_GT(r, 0);
    // Written in two refactorisations in a row, with different values, and
    // then left alone (zero again after the clearing).
    for (const double v : {0.3, -0.2, 0.0}) {
      SCOPED_TRACE(v);
      reload(m, entries);
      if (v != 0.0) way.write(m, r, c, v);
      ASSERT_EQ(SPMfactor(m), OK);
      std::vector<Entry> changed = entries;
      changed.push_back({r, c, v});
      EXPECT_LT(deviation_from_dense(m, changed), 1e-12);
    }
    SPMdestroy(m);
  }
}

namespace {

// A x, |A| |x| and the sums of |A| over the odd and the even columns, per
// row, from the entries themselves (`diagonal` added to every pivot of m,
// as SPMaddDiagonal adds it).
struct Product {
  std::vector<double> sum, magnitude, odd, even;
};

Product product_of(const SparseMatrix* m, int n, const std::vector<Entry>& entries, const std::vector<double>& x,
                   double diagonal) {
  Dense d = to_dense(n, entries);
  for (int k = 1; k <= m->size; ++k) {
    if (m->diag[k] != nullptr) d.at(m->intToExtRow[k], m->intToExtCol[k]) += diagonal;
  }
  Product p;
  for (auto* v : {&p.sum, &p.magnitude, &p.odd, &p.even}) v->assign(static_cast<std::size_t>(n + 1), 0.0);
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      const double a = d.at(r, c).real();
      const auto i = static_cast<std::size_t>(r);
      p.sum[i] += a * x[static_cast<std::size_t>(c)];
      p.magnitude[i] += std::fabs(a * x[static_cast<std::size_t>(c)]);
      (c % 2 ? p.odd : p.even)[i] += std::fabs(a);
    }
  }
  return p;
}

}  // namespace

// The values a real refactorisation read are kept beside its factors: their
// product with a vector is the loaded matrix's (a diagonal added before the
// factorisation included), and the residual of a solve against them finds
// the row whose right-hand side moved, whether the refactorisation read the
// loaded elements alone or every element (once a caller holds a fill-in).
// After an ordering, or a complex factorisation, none are kept and it says
// so.
TEST(SparseCompact, TheLoadedValuesOfARefactorisationGiveTheLoadedMatrixTimesAVector) {
  for (const bool fillinHeld : {false, true}) {
    SCOPED_TRACE(fillinHeld ? "every element read" : "the loaded elements read");
    int n = 0;
    const std::vector<Entry> entries = unsymmetric(17, false, &n);
    SparseMatrix* m = built(entries, false);
    ASSERT_EQ(SPMpreorder(m), OK);
    ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
    std::vector<double> x(static_cast<std::size_t>(n + 1)), sum(x.size()), magnitude(x.size()), odd(x.size()),
        even(x.size());
    for (int i = 1; i <= n; ++i) x[static_cast<std::size_t>(i)] = std::sin(3.0 * i) * std::pow(10.0, i % 7 - 3);
    EXPECT_EQ(SPMloadedProduct(m, x.data(), sum.data(), magnitude.data(), nullptr, nullptr, nullptr), 0);
    int none = -1;
    EXPECT_EQ(SPMloadedResidualWithin(m, x.data(), x.data(), 1.0, 0.0, &none), 0);
    if (fillinHeld) {
      ASSERT_TRUE(sp_fillin_ranges(m));
      const SparseElement* held = nullptr;
      for (int col = 1; col <= m->size && !held; ++col) {
        for (const SparseElement* e = m->firstInCol[col]; e && !held; e = e->nextInCol)
          if (sp_is_fillin(m, e)) held = e;
      }
      ASSERT_NE(held, nullptr);
      int col = 1;
      while (col <= m->size) {
        bool found = false;
        for (const SparseElement* e = m->firstInCol[col]; e; e = e->nextInCol) found = found || e == held;
        if (found) break;
        ++col;
      }
      ASSERT_NE(SPMfindElement(m, m->intToExtRow[held->row], m->intToExtCol[col]), nullptr);
    }
    // Twice: the second refactorisation finds the values unchanged and
    // keeps its factors, and the values with them.
    for (const double diagonal : {0.25, 0.25, 0.0}) {
      SCOPED_TRACE(diagonal);
      reload(m, entries);
      SPMaddDiagonal(m, diagonal);
      ASSERT_EQ(SPMfactor(m), OK);
      EXPECT_EQ(m->loadStart != nullptr && !m->fillinsHandedOut, !fillinHeld);
      std::vector<unsigned char> kind(x.size(), 0);
      for (int c = 1; c <= n; c += 2) kind[static_cast<std::size_t>(c)] = 1;
      ASSERT_EQ(SPMloadedProduct(m, x.data(), sum.data(), magnitude.data(), kind.data(), even.data(), odd.data()),
                1);
      // A solve of these factors satisfies the values to a few roundoffs;
      // a right-hand side moved at one row by a millionth leaves that row
      // beyond them (and only it).
      std::vector<double> b(x.size()), solved(x.size());
      for (int i = 1; i <= n; ++i) b[static_cast<std::size_t>(i)] = std::cos(1.0 + i);
      ASSERT_EQ(SPMsolve(m, b.data(), solved.data(), nullptr, nullptr), OK);
      int row = -1;
      ASSERT_EQ(SPMloadedResidualWithin(m, solved.data(), b.data(), 1e-13, 0.0, &row), 1);
      EXPECT_EQ(row, 0);
      const int moved = n / 2;
      b[static_cast<std::size_t>(moved)] *= 1.0 + 1e-6;
      ASSERT_EQ(SPMloadedResidualWithin(m, solved.data(), b.data(), 1e-13, 0.0, &row), 1);
      EXPECT_EQ(row, moved);
      ASSERT_EQ(SPMloadedResidualWithin(m, solved.data(), b.data(), 1e-13, 1.0, &row), 1);
      EXPECT_EQ(row, 0);  // within the absolute tolerance
      const Product want = product_of(m, n, entries, x, diagonal);
      for (int i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        SCOPED_TRACE(i);
        EXPECT_NEAR(sum[k], want.sum[k], 1e-13 * want.magnitude[k]);
        EXPECT_NEAR(magnitude[k], want.magnitude[k], 1e-13 * want.magnitude[k]);
        EXPECT_NEAR(odd[k], want.odd[k], 1e-13 * want.odd[k]);
        EXPECT_NEAR(even[k], want.even[k], 1e-13 * want.even[k]);
      }
    }
    SPMdestroy(m);
  }
  int n = 0;
  const std::vector<Entry> entries = unsymmetric(5, true, &n);
  SparseMatrix* m = built(entries, true);
  ASSERT_EQ(SPMpreorder(m), OK);
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  reload(m, entries);
  ASSERT_EQ(SPMfactor(m), OK);
  std::vector<double> x(static_cast<std::size_t>(n + 1), 1.0), sum(x.size()), magnitude(x.size());
  EXPECT_EQ(SPMloadedProduct(m, x.data(), sum.data(), magnitude.data(), nullptr, nullptr, nullptr), 0);
  SPMdestroy(m);
}

// The residual test names the first row, in the pivot order, whose residual
// exceeds relative times |b| plus the magnitudes of its terms, whatever part
// of that sum the right-hand side and the row's own terms make up: a
// seeded sweep of random circuits, solved for right-hand sides that are
// zero at most rows (Kirchhoff's sums with no source, whose terms cancel),
// then moved at some rows, or at one alone, by a share of their bound on
// either side of it. The judgement is made here from the entries themselves.
TEST(SparseCompact, TheResidualTestJudgesEachRowByTheMagnitudesOfItsOwnTerms) {
  constexpr double kRelative = 1e-10;
  const double shares[] = {0.0, 0.02, 0.3, 0.6, 0.9, 1.2, 3.0};
  int rowsMoved = 0, rowsBeyond = 0, rowsWithin = 0;
  for (const bool fillinHeld : {false, true}) {
    for (uint64_t seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (fillinHeld ? ", every element read" : ""));
      int n = 0;
      const std::vector<Entry> entries = unsymmetric(seed, false, &n);
      SparseMatrix* m = built(entries, false);
      ASSERT_EQ(SPMpreorder(m), OK);
      ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
      if (fillinHeld) {
        ASSERT_TRUE(sp_fillin_ranges(m));
        int row = 0, col = 0;
        for (int c = 1; c <= m->size && !row; ++c) {
          for (const SparseElement* e = m->firstInCol[c]; e && !row; e = e->nextInCol) {
            if (sp_is_fillin(m, e)) {
              row = m->intToExtRow[e->row];
              col = m->intToExtCol[c];
            }
          }
        }
        if (!row) {
          SPMdestroy(m);
          continue;
        }
        ASSERT_NE(SPMfindElement(m, row, col), nullptr);
      }
      reload(m, entries);
      ASSERT_EQ(SPMfactor(m), OK);
      Rng rng(seed * 7919);
      std::vector<double> b0(static_cast<std::size_t>(n + 1), 0.0), x(b0.size());
      for (int i = 1; i <= n; ++i) {
        if (rng.below(4) == 0) b0[static_cast<std::size_t>(i)] = rng.uniform(-2.0, 2.0);
      }
      ASSERT_EQ(SPMsolve(m, b0.data(), x.data(), nullptr, nullptr), OK);
      // Each row's sum and magnitude sum, in long double.
      const Dense d = to_dense(n, entries);
      std::vector<long double> sum(b0.size(), 0.0L), magnitude(b0.size(), 0.0L);
      for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c) {
          const long double term =
              static_cast<long double>(d.at(r, c).real()) * static_cast<long double>(x[static_cast<std::size_t>(c)]);
          sum[static_cast<std::size_t>(r)] += term;
          magnitude[static_cast<std::size_t>(r)] += std::fabs(term);
        }
      }
      std::vector<double> b = b0;
      for (int i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double share = shares[rng.below(static_cast<int>(std::size(shares)))];
        if (share == 0.0) continue;
        const long double bound = kRelative * (std::fabs(static_cast<long double>(b0[k])) + magnitude[k]);
        b[k] = static_cast<double>(sum[k] + (rng.below(2) ? 1 : -1) * static_cast<long double>(share) * bound);
        ++rowsMoved;
      }
      int want = 0;
      for (int i = 1; i <= n; ++i) {
        const int r = m->intToExtRow[i];
        const auto k = static_cast<std::size_t>(r);
        const long double residual = std::fabs(static_cast<long double>(b[k]) - sum[k]);
        const bool within = residual <= kRelative * (std::fabs(static_cast<long double>(b[k])) + magnitude[k]);
        (within ? rowsWithin : rowsBeyond) += 1;
        if (!within && want == 0) want = r;
      }
      int row = -1;
      ASSERT_EQ(SPMloadedResidualWithin(m, x.data(), b.data(), kRelative, 0.0, &row), 1);
      EXPECT_EQ(row, want);
      // Every row within its bound: the shares above 1 taken back.
      for (int i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const long double bound = kRelative * (std::fabs(static_cast<long double>(b0[k])) + magnitude[k]);
        if (std::fabs(static_cast<long double>(b[k]) - sum[k]) > 0.95L * bound) b[k] = b0[k];
      }
      ASSERT_EQ(SPMloadedResidualWithin(m, x.data(), b.data(), kRelative, 0.0, &row), 1);
      EXPECT_EQ(row, 0);
      // One row moved alone, every other one solved to its rounding.
      for (int t = 0; t < 12; ++t) {
        const int r = 1 + rng.below(n);
        const auto k = static_cast<std::size_t>(r);
        for (const double share : {0.3, 0.9, 1.2, 3.0}) {
          b = b0;
          const long double bound = kRelative * (std::fabs(static_cast<long double>(b0[k])) + magnitude[k]);
          b[k] = static_cast<double>(sum[k] + static_cast<long double>(share) * bound);
          ASSERT_EQ(SPMloadedResidualWithin(m, x.data(), b.data(), kRelative, 0.0, &row), 1);
          EXPECT_EQ(row, share < 1.0 ? 0 : r) << "row " << r << " moved by " << share << " of its bound";
        }
      }
      SPMdestroy(m);
    }
  }
  // The sweep moved rows both ways.
  EXPECT_GT(rowsMoved, 500);
  EXPECT_GT(rowsBeyond, 100);
  EXPECT_GT(rowsWithin, 1000);
}
