// The pivot order, fill-in and factors of the ordering are pinned on
// circuit-shaped matrices (a resistor grid and random networks with voltage
// sources) so that work on the data structures cannot change a single pivot
// choice; refactoring with that order reproduces the ordering's factors bit
// for bit, real and complex.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/sparse/spdefs.h"
#include "kernel/sparse/spreduced.h"
#include "tests/kernel/sparse/sparse_fixtures.h"

using namespace sparse_test;

namespace {

// side x side nodes, 1 S to each neighbour, 1 uS from every node to ground
// and 1 S from the first node: the five-point pattern of a resistor mesh.
std::vector<Entry> grid(int side) {
  std::vector<Entry> out;
  auto node = [side](int r, int c) { return r * side + c + 1; };
  auto g = [&out](int a, int b, double y) {
    if (a) out.push_back({a, a, y});
    if (b) out.push_back({b, b, y});
    if (a && b) {
      out.push_back({a, b, -y});
      out.push_back({b, a, -y});
    }
  };
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      if (c + 1 < side) g(node(r, c), node(r, c + 1), 1.0);
      if (r + 1 < side) g(node(r, c), node(r + 1, c), 1.0);
      g(node(r, c), 0, 1e-6);
    }
  }
  g(1, 0, 1.0);
  return out;
}

// A grid of -nodes x -nodes (nodes < 0), or else a random circuit of
// `nodes` nodes and `sources` sources from the seed; *n: its size.
std::vector<Entry> grid_or_circuit(int nodes, int sources, bool complex, uint64_t seed, int* n) {
  if (nodes < 0) {
    *n = nodes * nodes;
    return grid(-nodes);
  }
  Rng rng(seed);
  return random_circuit(rng, nodes, sources, complex, n);
}

// A chain of transistor-like stages fed from one supply node: per stage a
// base, collector and emitter node, a resistor from the previous collector
// to the base, one from the supply to the collector and one from the
// emitter to ground, and a transconductance (collector and emitter
// currents set by the base-emitter voltage), on in two stages of three.
// The supply node's row and column hold an element per stage, so its column
// is far longer than the pivot columns of the stages: the elimination
// looks its elements up instead of walking it. Equation 1 is the supply,
// 2 its source's branch, whose diagonal is a structural zero (so the
// preorder leaves the supply's column where it is), unless branchZero is
// false.
std::vector<Entry> supply_chain(Rng& rng, int stages, bool complex, int* size, bool branchZero = true) {
  std::vector<Entry> out;
  auto g = [&out](int a, int b, cplx y) {
    if (a) out.push_back({a, a, y});
    if (b) out.push_back({b, b, y});
    if (a && b) {
      out.push_back({a, b, -y});
      out.push_back({b, a, -y});
    }
  };
  out.push_back({1, 2, 1.0});
  out.push_back({2, 1, 1.0});
  if (branchZero) out.push_back({2, 2, 0.0});
  int n = 2;
  int previous = 1;
  for (int k = 0; k < stages; ++k) {
    const int b = ++n;
    const int c = ++n;
    const int e = ++n;
    const double gm = rng.below(3) != 0 ? rng.uniform(0.01, 0.1) : 1e-12;
    g(previous, b, 1e-3);
    g(1, c, 1e-3);
    g(e, 0, 1e-3);
    g(b, e, cplx(gm / 100 + 1e-12, complex ? rng.uniform(1e-4, 1e-3) : 0.0));
    g(b, c, cplx(1e-12, complex ? rng.uniform(1e-4, 1e-3) : 0.0));
    out.push_back({c, b, gm});
    out.push_back({c, e, -gm});
    out.push_back({e, b, -gm});
    out.push_back({e, e, gm});
    previous = c;
  }
  *size = n;
  return out;
}

SparseMatrix* ordered(const std::vector<Entry>& entries, bool complex, int diagPivoting) {
  int err = -1;
  SparseMatrix* m = SPMcreate(0, complex, &err);
  EXPECT_EQ(err, OK);
  load(m, entries);
  EXPECT_EQ(SPMpreorder(m), OK);
  EXPECT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, diagPivoting), OK);
  return m;
}

// FNV-1a over the pivot rows and columns (external numbers, step by step),
// the fill-in count and the parity: one number that changes with any pivot.
uint64_t order_hash(const SparseMatrix* m) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](int v) {
    for (int i = 0; i < 4; ++i) {
      h ^= static_cast<uint64_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
      h *= 1099511628211ULL;
    }
  };
  for (int i = 1; i <= m->size; ++i) {
    mix(m->intToExtRow[i]);
    mix(m->intToExtCol[i]);
  }
  mix(m->fillinCount);
  mix(m->interchangesOdd);
  return h;
}

// Every element's value, both parts, in list order (column by column),
// the factors of a refactorisation first written back into the elements.
std::vector<double> values(SparseMatrix* m) {
  sp_restore_factors(m);
  std::vector<double> v;
  for (int c = 1; c <= m->size; ++c) {
    for (const SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      v.push_back(e->value[0]);
      v.push_back(e->value[1]);
    }
  }
  return v;
}

}  // namespace

TEST(SparseOrder, GridPivotSequenceIsPinned) {
  // 6 x 6 mesh: every pivot is a diagonal found by the quick search (lowest
  // product, highest index among equals) or a singleton at the end.
  SparseMatrix* m = ordered(grid(6), false, 1);
  // The first pivot is the last corner (36, product 2 x 2); its symmetric
  // exchange moves equation 1 to the last index, so the opposite corner
  // follows, and so on.
  const std::vector<int> expected = {36, 1,  31, 6,  2,  35, 4,  33, 7,  30, 25, 18, 8,  13, 5,  15, 32, 29,
                                     26, 11, 12, 22, 17, 10, 27, 20, 34, 3,  9,  14, 28, 24, 23, 16, 19, 21};
  EXPECT_EQ(std::vector<int>(m->intToExtRow + 1, m->intToExtRow + m->size + 1), expected);
  EXPECT_EQ(std::vector<int>(m->intToExtCol + 1, m->intToExtCol + m->size + 1), expected);
  EXPECT_EQ(m->fillinCount, 142);
  SPMdestroy(m);
}

TEST(SparseOrder, PivotOrdersOfLargerMatricesArePinned) {
  struct Case {
    const char* name;
    int nodes;  // grid side when sources < 0
    int sources;
    bool complex;
    int diagPivoting;
    uint64_t seed;
    uint64_t hash;
  };
  const Case cases[] = {
      {"grid 20", 20, -1, false, 1, 0, 0x1deb5b3266749d67ULL},
      {"grid 20 without diagonal pivoting", 20, -1, false, 0, 0, 0x3ad69b5fe0deb5cdULL},
      {"grid 9 complex", 9, -1, true, 1, 0, 0x498495356b72b78fULL},
      {"network 60+6", 60, 6, false, 1, 3, 0x0a4c9c7ad7b574b9ULL},
      {"network 300+25", 300, 25, false, 1, 11, 0x481b765c3970560fULL},
      {"network 300+25 complex", 300, 25, true, 1, 12, 0x8c5a0754ce1c0d0bULL},
      {"network 200+20 without diagonal pivoting", 200, 20, false, 0, 13, 0xf60d6a720215012fULL},
      {"supply chain 300", 300, -2, false, 1, 31, 0x633672dc9cac69b3ULL},
      {"supply chain 120 complex", 120, -2, true, 1, 32, 0x7ab596300f8608edULL},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    if (c.sources == -2) {
      Rng rng(c.seed);
      int n = 0;
      entries = supply_chain(rng, c.nodes, c.complex, &n);
    } else if (c.sources < 0) {
      entries = grid(c.nodes);
    } else {
      Rng rng(c.seed);
      int n = 0;
      entries = random_circuit(rng, c.nodes, c.sources, c.complex, &n);
    }
    SparseMatrix* m = ordered(entries, c.complex, c.diagPivoting);
    if (std::getenv("SPARSE_PRINT_PINS")) std::printf("%s 0x%016llxULL\n", c.name, static_cast<unsigned long long>(order_hash(m)));
    EXPECT_EQ(order_hash(m), c.hash) << c.name;
    SPMdestroy(m);
  }
}

// The searches ask their trees of products about every index below the
// few they scan one by one. The trees have eight children a node: these
// sizes fill their leaves and levels exactly, or just short of that, or
// leave an index or two in a group of its own, and many pivots of the
// chains come from far below the indexes scanned.
TEST(SparseOrder, PivotOrdersAtTheEdgesOfTheProductTreesArePinned) {
  struct Case {
    const char* name;
    int nodes;  // stages of a supply chain (sources < 0), or nodes
    int sources;
    uint64_t seed;
    uint64_t hash;
  };
  const Case cases[] = {
      {"supply chain 169 (510 indexes)", 169, -1, 41, 0x1322a6eecc7257e4ULL},
      {"supply chain 170 (513 indexes)", 170, -1, 42, 0xc75fd00a955b7556ULL},
      {"supply chain 1364 (4095 indexes)", 1364, -1, 43, 0x7336f0373bcab5f3ULL},
      {"supply chain 1365 (4098 indexes)", 1365, -1, 44, 0x828c1783541c9789ULL},
      {"network 480+31 (512 indexes)", 480, 31, 45, 0xb0f7937e4a91916eULL},
      {"network 482+31 (514 indexes)", 482, 31, 46, 0xcbfe3a459e510992ULL},
  };
  for (const Case& c : cases) {
    Rng rng(c.seed);
    int n = 0;
    const std::vector<Entry> entries =
        c.sources < 0 ? supply_chain(rng, c.nodes, false, &n) : random_circuit(rng, c.nodes, c.sources, false, &n);
    SparseMatrix* m = ordered(entries, false, 1);
    if (std::getenv("SPARSE_PRINT_PINS")) std::printf("%s 0x%016llxULL\n", c.name, static_cast<unsigned long long>(order_hash(m)));
    EXPECT_EQ(order_hash(m), c.hash) << c.name;
    SPMdestroy(m);
  }
}

// The pivot choice depends on ratios of magnitudes alone (the absolute
// threshold aside, 0 here), so a matrix scaled by a power of two, which
// scales every value exactly, is ordered the same. The scales put the
// columns' magnitudes, and the bounds the ordering keeps on them, beyond
// the range of floats, in their subnormal range and below it. (Without
// the preorder, whose twins are entries of magnitude 1.)
TEST(SparseOrder, PivotOrdersAreTheSameWhenTheMatrixIsScaledByAPowerOfTwo) {
  struct Case {
    const char* name;
    int nodes;  // grid side (sources -1), supply chain stages (-2)
    int sources;
    bool complex;
    int diagPivoting;
    uint64_t seed;
  };
  const Case cases[] = {
      {"grid 20", 20, -1, false, 1, 0},
      {"network 300+25", 300, 25, false, 1, 11},
      {"network 200+20 without diagonal pivoting", 200, 20, false, 0, 13},
      {"network 120+12 complex", 120, 12, true, 1, 14},
      {"supply chain 300", 300, -2, false, 1, 31},
      {"supply chain 120 complex", 120, -2, true, 1, 32},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    Rng rng(c.seed);
    int n = 0;
    if (c.sources == -2) {
      entries = supply_chain(rng, c.nodes, c.complex, &n);
    } else if (c.sources < 0) {
      entries = grid(c.nodes);
    } else {
      entries = random_circuit(rng, c.nodes, c.sources, c.complex, &n);
    }
    const auto order = [&c](const std::vector<Entry>& loaded) {
      int err = -1;
      SparseMatrix* m = SPMcreate(0, c.complex, &err);
      load(m, loaded);
      EXPECT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, c.diagPivoting), OK) << c.name;
      const uint64_t hash = order_hash(m);
      SPMdestroy(m);
      return hash;
    };
    const uint64_t expected = order(entries);
    for (const int exponent : {300, -140, -300}) {
      std::vector<Entry> scaled = entries;
      for (Entry& e : scaled) {
        e.value = cplx(std::ldexp(e.value.real(), exponent), std::ldexp(e.value.imag(), exponent));
      }
      EXPECT_EQ(order(scaled), expected) << c.name << " scaled by 2^" << exponent;
    }
  }
}

// Where the heap is set up for large circuits (and keeps freed memory),
// the ordering takes its memory at the sizes it needs rather than from the
// store of blocks: the pivots are the same. Run in a child process, whose
// heap set-up goes with it.
TEST(SparseOrderDeathTest, PivotOrdersAreTheSameWhereTheHeapKeepsFreedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        prepare_heap_for_large_circuits();
        bool same = heap_keeps_freed_memory();
        Rng chain(31);
        int n = 0;
        SparseMatrix* m = ordered(supply_chain(chain, 300, false, &n), false, 1);
        same = same && order_hash(m) == 0x633672dc9cac69b3ULL;
        SPMdestroy(m);
        Rng network(11);
        m = ordered(random_circuit(network, 300, 25, false, &n), false, 1);
        same = same && order_hash(m) == 0x481b765c3970560fULL;
        SPMdestroy(m);
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A real matrix whose elements hold imaginary parts (left by a complex
// load) weighs them in every magnitude while ordering, and keeps them: the
// real elimination changes only the real parts.
TEST(SparseOrder, ARealMatrixHoldingImaginaryPartsKeepsThemAndIsPinned) {
  Rng rng(12);
  int n = 0;
  const std::vector<Entry> entries = random_circuit(rng, 300, 25, true, &n);
  SparseMatrix* m = ordered(entries, false, 1);
  if (std::getenv("SPARSE_PRINT_PINS")) std::printf("real holding imaginary 0x%016llxULL\n", static_cast<unsigned long long>(order_hash(m)));
  EXPECT_EQ(order_hash(m), 0x8c5a0754ce1c0d0bULL);  // as the complex matrix of these entries
  std::map<std::pair<int, int>, double> loaded;  // summed as the load sums them
  for (const Entry& e : entries) loaded[{e.row, e.col}] += e.value.imag();
  int withImaginary = 0;
  for (const auto& [at, imaginary] : loaded) {
    const double* slot = SPMfindElement(m, at.first, at.second);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[1], imaginary) << at.first << "," << at.second;
    withImaginary += imaginary != 0.0;
  }
  EXPECT_GT(withImaginary, 100);
  SPMdestroy(m);
}

// A row with no element at all makes products of -1 x a count, which the
// product trees order below zero. The search for singletons meets the
// empty row 30 before the singleton 3 (an off-diagonal pair, both far below
// the indexes scanned one by one), gives up, and the diagonal search takes
// the step instead. The grid takes the other 100 equations.
TEST(SparseOrder, AnEmptyRowInALargeMatrixIsPinned) {
  std::vector<Entry> entries;
  auto equation = [](int node) { return node + (node >= 3) + (node >= 29); };  // skips 3 and 30
  for (const Entry& e : grid(10)) entries.push_back({equation(e.row), equation(e.col), e.value});
  entries.push_back({2, 3, 1.0});
  entries.push_back({3, 1, 1.0});
  entries.push_back({5, 30, 1.0});
  entries.push_back({60, 30, 1.0});
  int err = -1;
  SparseMatrix* m = SPMcreate(0, false, &err);
  // Equations numbered inside as outside: each is met first in order.
  for (int k = 1; k <= 102; ++k) (void)SPMelement(m, k == 3 ? 2 : k == 30 ? 5 : k, k);
  ASSERT_EQ(m->extToIntRow[3], 3);
  ASSERT_EQ(m->extToIntRow[30], 30);
  load(m, entries);
  EXPECT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), ERR_SINGULAR);
  if (std::getenv("SPARSE_PRINT_PINS")) std::printf("empty row 0x%016llxULL\n", static_cast<unsigned long long>(order_hash(m)));
  EXPECT_EQ(order_hash(m), 0x0d2168121956a408ULL);
  SPMdestroy(m);
}

TEST(SparseOrder, RefactorReproducesTheOrderingsFactorsExactly) {
  // The left-looking refactorisation performs the same operations in the
  // same order as the right-looking elimination of the ordering, so both
  // leave identical factors; the solves that follow agree bit for bit too.
  struct Case {
    int nodes;
    int sources;
    bool complex;
  };
  const Case cases[] = {{-12, 0, false}, {150, 12, false}, {150, 12, true}, {400, 30, true}};
  for (const Case& c : cases) {
    int n = 0;
    const std::vector<Entry> entries = grid_or_circuit(c.nodes, c.sources, c.complex, 77, &n);
    SparseMatrix* m = ordered(entries, c.complex, 1);
    const std::vector<double> byOrdering = values(m);
    std::vector<double> re1(static_cast<std::size_t>(n + 1)), im1(static_cast<std::size_t>(n + 1));
    for (int i = 1; i <= n; ++i) {
      re1[static_cast<std::size_t>(i)] = 1.0 / i;
      im1[static_cast<std::size_t>(i)] = c.complex ? 0.5 - 1.0 / i : 0.0;
    }
    std::vector<double> re2 = re1, im2 = im1;
    ASSERT_EQ(SPMsolve(m, re1.data(), re1.data(), im1.data(), im1.data()), OK);
    for (int round = 0; round < 2; ++round) {
      SPMclear(m);
      load(m, entries);
      ASSERT_EQ(SPMfactor(m), OK);
      const std::vector<double> byRefactor = values(m);
      ASSERT_EQ(byRefactor.size(), byOrdering.size());
      EXPECT_EQ(std::memcmp(byRefactor.data(), byOrdering.data(), byOrdering.size() * sizeof(double)), 0)
          << "nodes " << c.nodes << " complex " << c.complex;
    }
    ASSERT_EQ(SPMsolve(m, re2.data(), re2.data(), im2.data(), im2.data()), OK);
    EXPECT_EQ(re1, re2);
    EXPECT_EQ(im1, im2);
    SPMdestroy(m);
  }
}

TEST(SparseOrder, SingularRefactorLeavesTheLoadedValuesForTheReorder) {
  // [[1 2] [3 4]] orders with the diagonal pivots (2, then 1). Reloaded as
  // [[1 2] [3 0]] the present order meets a zero pivot at its first step: the
  // refactorisation reports 102 and leaves the elements as loaded (not half
  // factored); reloading and reordering then solves the new system.
  int err = -1;
  SparseMatrix* m = SPMcreate(0, 0, &err);
  ASSERT_EQ(err, OK);
  double* a11 = SPMelement(m, 1, 1);
  double* a12 = SPMelement(m, 1, 2);
  double* a21 = SPMelement(m, 2, 1);
  double* a22 = SPMelement(m, 2, 2);
  *a11 = 1.0;
  *a12 = 2.0;
  *a21 = 3.0;
  *a22 = 4.0;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  ASSERT_EQ(m->intToExtRow[1], 2);
  SPMclear(m);
  *a11 = 1.0;
  *a12 = 2.0;
  *a21 = 3.0;
  *a22 = 0.0;
  EXPECT_EQ(SPMfactor(m), ERR_SINGULAR);
  int row = 0;
  int col = 0;
  SPMwhereSingular(m, &row, &col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(*a11, 1.0);
  EXPECT_EQ(*a12, 2.0);
  EXPECT_EQ(*a21, 3.0);
  EXPECT_EQ(*a22, 0.0);
  // The caller reloads and reorders: the present order fails at its first
  // step and the ordering takes over from there.
  SPMclear(m);
  *a11 = 1.0;
  *a12 = 2.0;
  *a21 = 3.0;
  *a22 = 0.0;
  ASSERT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  // x + 2y = 5, 3x = 3  =>  x = 1, y = 2.
  double b[3] = {0.0, 5.0, 3.0};
  ASSERT_EQ(SPMsolve(m, b, b, nullptr, nullptr), OK);
  EXPECT_DOUBLE_EQ(b[1], 1.0);
  EXPECT_DOUBLE_EQ(b[2], 2.0);
  SPMdestroy(m);
}

namespace {

// Reloads m with the row of the middle step's pivot a billion times weaker
// (so its pivot fails the relative threshold, whatever the steps before
// add to it) and orders again: the present order holds up to that step
// and the ordering resumes there, so the pivots before it stay. Returns
// the entries loaded.
std::vector<Entry> reorder_with_weak_middle(SparseMatrix* m, const std::vector<Entry>& entries, int middle) {
  const std::vector<int> rowsBefore(m->intToExtRow + 1, m->intToExtRow + middle);
  const std::vector<int> colsBefore(m->intToExtCol + 1, m->intToExtCol + middle);
  const int weakRow = m->intToExtRow[middle];
  std::vector<Entry> weakened = entries;
  for (Entry& e : weakened) {
    if (e.row == weakRow) e.value *= 1e-9;
  }
  SPMclear(m);
  load(m, weakened);
  EXPECT_EQ(SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1), OK);
  EXPECT_EQ(std::vector<int>(m->intToExtRow + 1, m->intToExtRow + middle), rowsBefore);
  EXPECT_EQ(std::vector<int>(m->intToExtCol + 1, m->intToExtCol + middle), colsBefore);
  return weakened;
}

// Solves with the factors of m for b_i = 1/i (+ 0.25 j when complex): *b
// gets the right-hand side and *x the solution (external numbers, from 1).
void solve_for_reciprocals(SparseMatrix* m, int n, bool complex, std::vector<cplx>* b, std::vector<cplx>* x) {
  b->assign(static_cast<std::size_t>(n + 1), cplx());
  std::vector<double> re(static_cast<std::size_t>(n + 1)), im(static_cast<std::size_t>(n + 1));
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    (*b)[k] = cplx(1.0 / i, complex ? 0.25 : 0.0);
    re[k] = (*b)[k].real();
    im[k] = (*b)[k].imag();
  }
  ASSERT_EQ(SPMsolve(m, re.data(), re.data(), im.data(), im.data()), OK);
  x->assign(static_cast<std::size_t>(n + 1), cplx());
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    (*x)[k] = cplx(re[k], complex ? im[k] : 0.0);
  }
}

// The factors of m solve the system of `entries` for b_i = 1/i (+ 0.25 j
// when complex) as a dense elimination does.
void expect_solves_as_dense(SparseMatrix* m, int n, const std::vector<Entry>& entries, bool complex) {
  std::vector<cplx> b;
  std::vector<cplx> got;
  ASSERT_NO_FATAL_FAILURE(solve_for_reciprocals(m, n, complex, &b, &got));
  std::vector<cplx> x;
  ASSERT_TRUE(dense_solve(to_dense(n, entries), b, &x));
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_LT(std::abs(got[k] - x[k]), 1e-6 * (1.0 + std::abs(x[k]))) << i;
  }
}

}  // namespace

TEST(SparseOrder, ReorderFromAWeakPivotKeepsThePrefixAndIsPinned) {
  // After the reorder from the middle step the rest of the pivots are
  // pinned, and the factors solve the reloaded system.
  for (const bool complex : {false, true}) {
    Rng rng(21);
    int n = 0;
    const std::vector<Entry> entries = random_circuit(rng, 250, 20, complex, &n);
    SparseMatrix* m = ordered(entries, complex, 1);
    const int middle = n / 2;
    const uint64_t hashBefore = order_hash(m);
    ASSERT_EQ(m->intToExtRow[middle], m->intToExtCol[middle]);  // a diagonal pivot
    const std::vector<Entry> weakened = reorder_with_weak_middle(m, entries, middle);
    if (std::getenv("SPARSE_PRINT_PINS")) std::printf("reorder %d 0x%016llxULL\n", complex, static_cast<unsigned long long>(order_hash(m)));
    EXPECT_NE(order_hash(m), hashBefore);  // the pivots from the middle on changed
    EXPECT_EQ(order_hash(m), complex ? 0x9d7c23b8a74eccf6ULL : 0x1038822a18d179e6ULL);
    expect_solves_as_dense(m, n, weakened, complex);
    SPMdestroy(m);
  }
}

TEST(SparseOrder, SupplyChainReorderKeepsThePrefixAndSolves) {
  // The reorder that keeps the present order up to a weakened pivot seeks
  // the supply column's elements along their rows; the ordering that
  // resumes there looks them up. Pivots pinned, solution against the dense
  // one.
  Rng rng(41);
  int n = 0;
  const std::vector<Entry> entries = supply_chain(rng, 150, false, &n);
  SparseMatrix* m = ordered(entries, false, 1);
  const std::vector<Entry> weakened = reorder_with_weak_middle(m, entries, n / 2);
  if (std::getenv("SPARSE_PRINT_PINS")) std::printf("supply reorder 0x%016llxULL\n", static_cast<unsigned long long>(order_hash(m)));
  EXPECT_EQ(order_hash(m), 0xce8521035775c7b2ULL);
  expect_solves_as_dense(m, n, weakened, false);
  SPMdestroy(m);
}

namespace {

// Every element by the column lists, then by the row lists: its row, its
// column and both parts of its value; a list out of order fails.
std::vector<double> lists(SparseMatrix* m) {
  sp_restore_factors(m);
  std::vector<double> out;
  // Each list of `first`, through `next`: all in line `fixed`, ascending
  // in `along`.
  auto walk = [&](SparseElement* const* first, SparseElement* SparseElement::*next, int SparseElement::*fixed,
                  int SparseElement::*along) {
    for (int i = 1; i <= m->size; ++i) {
      int before = 0;
      for (const SparseElement* e = first[i]; e; e = e->*next) {
        EXPECT_EQ(e->*fixed, i);
        EXPECT_GT(e->*along, before);
        before = e->*along;
        out.insert(out.end(), {double(e->row), double(e->col), e->value[0], e->value[1]});
      }
    }
  };
  walk(m->firstInCol, &SparseElement::nextInCol, &SparseElement::col, &SparseElement::row);
  walk(m->firstInRow, &SparseElement::nextInRow, &SparseElement::row, &SparseElement::col);
  return out;
}

}  // namespace

namespace {

// n equations, each coupled to a random `share` of the others (values of
// either sign, the diagonal no larger than the rest): the reduced matrix
// soon fills up, its columns as long as the equations left.
std::vector<Entry> random_block(Rng& rng, int n, double share, bool complex) {
  std::vector<Entry> out;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (i != j && rng.uniform(0.0, 1.0) >= share) continue;
      out.push_back({i, j, cplx(rng.uniform(-1.0, 1.0), complex ? rng.uniform(-1.0, 1.0) : 0.0)});
    }
  }
  return out;
}

}  // namespace

TEST(SparseOrder, BothWaysOfLinkingTheListsAfterAnOrderingAgree) {
  // A small ordering links its lists again through scratch arrays, a large
  // one from its pivots' lines: with the limit between them at zero, every
  // ordering here takes the second way. The pivots, the lists and every
  // factor come out the same, and the factors solve the system. The block
  // fills up into lines of a hundred entries and more: the second way
  // reads fewer steps' lines at a time than it does for the grid.
  struct Case {
    int nodes;  // negative: a grid of -nodes x -nodes; 0: a random block
    int sources;
    bool complex;
    int diagPivoting;
  };
  const Case cases[] = {{-20, 0, false, 1}, {300, 25, false, 1}, {300, 25, false, 0}, {300, 25, true, 1}, {0, 0, true, 1}};
  const std::size_t limit = spRelinkScratchLimit;
  for (const Case& c : cases) {
    int n = 0;
    Rng rng(19);
    const std::vector<Entry> entries = c.nodes == 0 ? (n = 200, random_block(rng, 200, 0.1, c.complex))
                                                    : grid_or_circuit(c.nodes, c.sources, c.complex, 19, &n);
    spRelinkScratchLimit = SIZE_MAX;
    SparseMatrix* byScratch = ordered(entries, c.complex, c.diagPivoting);
    spRelinkScratchLimit = 0;
    SparseMatrix* byLines = ordered(entries, c.complex, c.diagPivoting);
    spRelinkScratchLimit = limit;
    EXPECT_EQ(order_hash(byLines), order_hash(byScratch)) << "nodes " << c.nodes;
    const std::vector<double> a = lists(byScratch);
    const std::vector<double> b = lists(byLines);
    ASSERT_EQ(a.size(), b.size()) << "nodes " << c.nodes;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << "nodes " << c.nodes;
    expect_solves_as_dense(byLines, n, entries, c.complex);
    SPMdestroy(byScratch);
    SPMdestroy(byLines);
  }
}

TEST(SparseOrder, ALongLadderReadsItsChainsIntoFreshRoomAndLinksItsListsAlike) {
  // A ladder of 6000 nodes with a loop of four at its start: the two lines
  // that gain a fill-in grow into the first 64 kB of blocks, and the room
  // the second way reads their chains into, two elements a node, is larger
  // than that, so it comes from fresh memory instead of from the blocks the
  // retired lines left (as for the cases above). Pivots and lists as the
  // first way's; the factors solve the system, the residual taken entry by
  // entry (a dense check is too large here).
  constexpr int kNodes = 6000;
  std::vector<Entry> entries;
  const auto g = [&entries](int a, int b, double y) {
    entries.push_back({a, a, y});
    if (b) {
      entries.push_back({b, b, y});
      entries.push_back({a, b, -y});
      entries.push_back({b, a, -y});
    }
  };
  for (int i = 1; i <= kNodes; ++i) {
    g(i, i < kNodes ? i + 1 : 0, 1.0);
    g(i, 0, 0.1);
  }
  g(1, 4, 1.0);
  const std::size_t limit = spRelinkScratchLimit;
  spRelinkScratchLimit = SIZE_MAX;
  SparseMatrix* byScratch = ordered(entries, false, 1);
  spRelinkScratchLimit = 0;
  SparseMatrix* byLines = ordered(entries, false, 1);
  spRelinkScratchLimit = limit;
  EXPECT_GT(byLines->fillinCount, 0);
  EXPECT_EQ(order_hash(byLines), order_hash(byScratch));
  const std::vector<double> a = lists(byScratch);
  const std::vector<double> b = lists(byLines);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
  std::vector<cplx> rhs;
  std::vector<cplx> x;
  ASSERT_NO_FATAL_FAILURE(solve_for_reciprocals(byLines, kNodes, false, &rhs, &x));
  std::vector<cplx> residual = rhs;
  for (const Entry& e : entries) residual[static_cast<std::size_t>(e.row)] -= e.value * x[static_cast<std::size_t>(e.col)];
  for (int i = 1; i <= kNodes; ++i) EXPECT_LT(std::abs(residual[static_cast<std::size_t>(i)]), 1e-12) << i;
  SPMdestroy(byScratch);
  SPMdestroy(byLines);
}

// Where the heap keeps freed memory, a large ordering gives back the pages
// of the lines it began with once they have left them (grown into blocks
// of their own, or retired as chains): a mesh's and a filling block's do
// early on, a random circuit's mostly never. Whatever the pages held may
// not be read again: the pivots, the lists and every factor come out as
// those of the small ordering, which gives nothing back, and the factors
// solve the system. Run in a child process, whose heap set-up goes with it.
TEST(SparseOrderDeathTest, ALargeOrderingThatGivesBackItsFirstLinesPagesLinksItsListsAlike) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        prepare_heap_for_large_circuits();
        struct Case {
          int nodes;  // as in BothWaysOfLinkingTheListsAfterAnOrderingAgree
          bool complex;
        };
        for (const Case c : {Case{-60, false}, Case{0, true}, Case{300, false}}) {
          int n = 0;
          Rng rng(23);
          const std::vector<Entry> entries =
              c.nodes == 0 ? (n = 300, random_block(rng, 300, 0.05, c.complex)) : grid_or_circuit(c.nodes, 25, c.complex, 23, &n);
          spRelinkScratchLimit = SIZE_MAX;
          SparseMatrix* small = ordered(entries, c.complex, 1);
          spRelinkScratchLimit = 0;
          SparseMatrix* large = ordered(entries, c.complex, 1);
          EXPECT_EQ(order_hash(large), order_hash(small)) << "nodes " << c.nodes;
          const std::vector<double> a = lists(small);
          const std::vector<double> b = lists(large);
          EXPECT_TRUE(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0)
              << "nodes " << c.nodes;
          expect_solves_as_dense(large, n, entries, c.complex);
          SPMdestroy(small);
          SPMdestroy(large);
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

// Elements of m that the fill-in ranges count as fill-ins.
int counted_fillins(SparseMatrix* m) {
  EXPECT_TRUE(sp_fillin_ranges(m));
  int count = 0;
  for (int c = 1; c <= m->size; ++c) {
    for (const SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) count += sp_is_fillin(m, e) ? 1 : 0;
  }
  return count;
}

// A large ordering takes its fill-ins from the room its lines leave, and
// keeps that memory when it ends. Orders each case with every fill-in block
// past the first pool from the heap (the threshold above any ordering) and
// with every one it can from the lines' room (the threshold at zero), then
// reorders both from a weakened middle pivot: the pivots, the lists and
// every factor come out the same, the factors solve the system, each
// fill-in is told apart from the loaded elements wherever it lies, and the
// memory the orderings kept goes when the matrix does (a leak or a second
// free fails under AddressSanitizer).
void expect_fillins_from_the_lines_room_change_nothing() {
  struct Case {
    int nodes;  // negative: a grid of -nodes x -nodes
    bool complex;
  };
  const std::size_t threshold = spFillinsFromWorkingBytes;
  for (const Case c : {Case{-40, false}, Case{-30, true}, Case{400, false}}) {
    SCOPED_TRACE(c.nodes);
    int n = 0;
    const std::vector<Entry> entries = grid_or_circuit(c.nodes, 25, c.complex, 37, &n);
    spFillinsFromWorkingBytes = SIZE_MAX;
    SparseMatrix* fromHeap = ordered(entries, c.complex, 1);
    spFillinsFromWorkingBytes = 0;
    SparseMatrix* fromLines = ordered(entries, c.complex, 1);
    EXPECT_EQ(fromHeap->heldCount, 0);
    EXPECT_GT(fromLines->heldCount, 0);  // the case reaches past the first pool
    const int heldAfterFirst = fromLines->heldCount;
    for (int reorder = 0; reorder < 2; ++reorder) {
      EXPECT_EQ(order_hash(fromLines), order_hash(fromHeap));
      const std::vector<double> a = lists(fromHeap);
      const std::vector<double> b = lists(fromLines);
      EXPECT_TRUE(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
      EXPECT_EQ(counted_fillins(fromLines), fromLines->fillinCount);
      EXPECT_EQ(counted_fillins(fromHeap), fromHeap->fillinCount);
      if (reorder == 1) break;
      spFillinsFromWorkingBytes = SIZE_MAX;
      const std::vector<Entry> weakened = reorder_with_weak_middle(fromHeap, entries, n / 4);
      spFillinsFromWorkingBytes = 0;
      (void)reorder_with_weak_middle(fromLines, entries, n / 4);
      expect_solves_as_dense(fromLines, n, weakened, c.complex);
    }
    EXPECT_GE(fromLines->heldCount, heldAfterFirst);
    SPMdestroy(fromHeap);
    SPMdestroy(fromLines);
  }
  spFillinsFromWorkingBytes = threshold;
}

}  // namespace

TEST(SparseOrder, FillInsFromTheLinesRoomChangeNothingButWhereTheyLie) {
  expect_fillins_from_the_lines_room_change_nothing();
}

// The same where the heap keeps freed memory, and the ordering's working
// memory comes from the heap at the sizes it needs (and its pages go back
// when it ends). Run in a child process, whose heap set-up goes with it.
TEST(SparseOrderDeathTest, FillInsFromTheLinesRoomChangeNothingWhereTheHeapKeepsFreedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        prepare_heap_for_large_circuits();
        expect_fillins_from_the_lines_room_change_nothing();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SparseOrder, AReorderWhoseLinesRetireWithAndWithoutLabelsLinksItsListsAlike) {
  // A reorder links its lists through scratch arrays whatever their size;
  // the lines it retires keep their labels while the elements fit under the
  // limit. With the limit above every count, halfway through the reorder's
  // fill-ins, and at zero, its lines keep their labels all, some and none:
  // the pivots, the lists and every factor come out the same.
  Rng rng(29);
  int n = 0;
  const std::vector<Entry> entries = random_circuit(rng, 250, 20, false, &n);
  const std::size_t limit = spRelinkScratchLimit;
  auto reorder = [&](std::size_t (*limitFor)(long long before, long long made), long long* made) {
    spRelinkScratchLimit = SIZE_MAX;
    SparseMatrix* m = ordered(entries, false, 1);
    const long long before = m->elementCount;
    spRelinkScratchLimit = limitFor(before, *made);
    (void)reorder_with_weak_middle(m, entries, n / 2);
    spRelinkScratchLimit = limit;
    *made = m->elementCount - before;
    return m;
  };
  long long made = 0;
  SparseMatrix* all = reorder([](long long, long long) { return std::size_t{SIZE_MAX}; }, &made);
  ASSERT_GT(made, 10);  // the reorder makes fill-ins, and retires lines with them
  long long halfMade = made;
  SparseMatrix* some = reorder(
      [](long long before, long long m) { return static_cast<std::size_t>(before + m / 2) * sizeof(SparseElement*); },
      &halfMade);
  long long noneMade = 0;
  SparseMatrix* none = reorder([](long long, long long) { return std::size_t{0}; }, &noneMade);
  const std::vector<double> expected = lists(all);
  for (SparseMatrix* m : {some, none}) {
    EXPECT_EQ(order_hash(m), order_hash(all));
    const std::vector<double> got = lists(m);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
  }
  SPMdestroy(all);
  SPMdestroy(some);
  SPMdestroy(none);
}

// Without the structural zero on the supply source's branch, the preorder
// pairs the supply's column with the branch, and the supply's column, which
// every stage's collector row meets, is pivoted in the first steps. Those
// steps touch more indexes than the tree of all products keeps a list of,
// so it goes stale and is built again when the singleton search next asks
// it (a debug build checks every tree against the products each time a
// search asks it). The factors solve the system.
TEST(SparseOrder, AProductTreeLeftStaleIsBuiltAgainWhenNextAsked) {
  Rng rng(47);
  int n = 0;
  const std::vector<Entry> entries = supply_chain(rng, 300, false, &n, false);
  SparseMatrix* m = ordered(entries, false, 1);
  expect_solves_as_dense(m, n, entries, false);
  SPMdestroy(m);
}

namespace {

// The largest componentwise backward error of the solution x of A x = b
// (external numbers): |A x - b|_i against (|A| |x| + |b|)_i, from the
// entries of A alone, a check of the factors that needs no other
// elimination.
double backward_error(int n, const std::vector<Entry>& entries, const std::vector<cplx>& x,
                      const std::vector<cplx>& b) {
  std::vector<cplx> ax(static_cast<std::size_t>(n + 1));
  std::vector<double> scale(static_cast<std::size_t>(n + 1));
  for (const Entry& e : entries) {
    const cplx term = e.value * x[static_cast<std::size_t>(e.col)];
    ax[static_cast<std::size_t>(e.row)] += term;
    scale[static_cast<std::size_t>(e.row)] += std::abs(term);
  }
  double worst = 0.0;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    worst = std::max(worst, std::abs(ax[k] - b[k]) / (scale[k] + std::abs(b[k])));
  }
  return worst;
}

}  // namespace

// A column's bound on its magnitudes, kept as a float, is the smallest float
// at or above the magnitude (infinite past the floats or for a NaN): the
// threshold tests it answers without a walk must answer as the walk would.
// Checked against nextafter over the edges and a seeded sweep of every
// binary exponent of the doubles.
TEST(SparseOrder, AColumnsBoundIsTheSmallestFloatAtOrAboveItsMagnitude) {
  const auto expected = [](double b) -> double {
    if (!(b <= static_cast<double>(std::numeric_limits<float>::max()))) return std::numeric_limits<double>::infinity();
    const auto f = static_cast<float>(b);
    return static_cast<double>(f) < b ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
  };
  const double fmax = std::numeric_limits<float>::max();
  std::vector<double> cases = {0.0,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<float>::denorm_min(),
                               std::nextafter(static_cast<double>(std::numeric_limits<float>::denorm_min()), 0.0),
                               std::numeric_limits<float>::min(),
                               1.0,
                               std::nextafter(1.0, 2.0),
                               std::nextafter(1.0, 0.0),
                               fmax,
                               std::nextafter(fmax, 0.0),
                               std::nextafter(fmax, HUGE_VAL),
                               HUGE_VAL,
                               std::numeric_limits<double>::quiet_NaN()};
  std::srand(20261217);
  for (int e = -1074; e <= 1023; ++e) {
    for (int k = 0; k < 4; ++k) {
      const double mantissa = 1.0 + static_cast<double>(std::rand()) / RAND_MAX;
      cases.push_back(std::ldexp(k == 0 ? 1.0 : mantissa, e));
    }
  }
  for (const double b : cases) {
    SpReducedMatrix::Line line{};
    line.set_bound(b);
    const double want = expected(b);
    EXPECT_EQ(std::bit_cast<uint64_t>(line.bound()), std::bit_cast<uint64_t>(want)) << "magnitude " << b;
    if (b <= fmax) {
      EXPECT_GE(line.bound(), b);
    }
  }
}

TEST(SparseOrder, LongColumnsAreUpdatedAndFilledIn) {
  // Blocks of 300 equations fill up until the reduced columns hold
  // hundreds of entries, which the elimination walks instead of looking
  // up their rows' places, with fill-ins where a column lacks some of the
  // pivot column's rows. The factors solve the system, before and after a
  // reorder from a weak middle pivot, real and complex, on and off the
  // diagonal.
  struct Case {
    bool complex;
    int diagPivoting;
  };
  const Case cases[] = {{false, 1}, {true, 1}, {false, 0}};
  for (const Case& c : cases) {
    Rng rng(57);
    const int n = 300;
    const std::vector<Entry> entries = random_block(rng, n, 0.2, c.complex);
    SparseMatrix* m = ordered(entries, c.complex, c.diagPivoting);
    EXPECT_GT(m->fillinCount, n * n / 2);
    auto solves = [&](const std::vector<Entry>& system) {
      std::vector<cplx> rhs;
      std::vector<cplx> x;
      ASSERT_NO_FATAL_FAILURE(solve_for_reciprocals(m, n, c.complex, &rhs, &x));
      EXPECT_LT(backward_error(n, system, x, rhs), 1e-10) << "complex " << c.complex << " diagonal " << c.diagPivoting;
    };
    solves(entries);
    if (c.diagPivoting) solves(reorder_with_weak_middle(m, entries, n / 2));
    SPMdestroy(m);
  }
}

TEST(SparseOrder, VectorAndScalarColumnUpdatesAgreeBitForBit) {
  // A real matrix's columns are updated with vector instructions where the
  // processor has them, and by the scalar walks otherwise: the pivots, the
  // lists and every factor agree bit for bit, on grids, random circuits
  // (on and off the diagonal) and blocks that fill up into long columns.
  // The signed matrices hold entries of -0 (kept as they are wherever no
  // step updates them) and a NaN of the payload the vector walk uses to
  // mark the rows a pivot column lacks (a step whose pivot column holds it
  // takes the scalar walk; the NaN it spreads to other entries must be
  // updated like any value).
  struct Case {
    const char* name;
    int nodes;  // negative: a grid of -nodes x -nodes; 0: a random block
    int sources;
    int diagPivoting;
    bool signedZerosAndMark;
  };
  const Case cases[] = {{"grid", -20, 0, 1, false},        {"circuit", 300, 25, 1, false},
                        {"circuit off diagonal", 300, 25, 0, false}, {"block", 0, 0, 1, false},
                        {"grid with -0 and the mark", -12, 0, 1, true}, {"circuit with -0 and the mark", 200, 10, 1, true}};
  const bool vector = spVectorUpdates;
  for (const Case& c : cases) {
    int n = 0;
    Rng rng(31);
    const std::vector<Entry> entries =
        c.nodes == 0 ? (n = 200, random_block(rng, 200, 0.1, false)) : grid_or_circuit(c.nodes, c.sources, false, 23, &n);
    int outcome[2] = {-1, -1};
    auto order = [&](bool vectorUpdates) {
      spVectorUpdates = vectorUpdates;
      int err = -1;
      SparseMatrix* m = SPMcreate(0, 0, &err);
      EXPECT_EQ(err, OK);
      load(m, entries);
      if (c.signedZerosAndMark) {
        // Every seventh off-diagonal entry -0, one of them the mark.
        Rng pick(5);
        bool marked = false;
        for (const Entry& e : entries) {
          if (e.row == e.col || pick.below(7) != 0) continue;
          double* slot = SPMelement(m, e.row, e.col);
          slot[0] = marked ? -0.0 : std::bit_cast<double>(kNotLowerBits);
          marked = true;
        }
      }
      EXPECT_EQ(SPMpreorder(m), OK);
      // The NaN may spread to every candidate of a late step: the matrix
      // is then singular, alike both ways.
      outcome[vectorUpdates] = SPMorderAndFactor(m, nullptr, 1e-3, 0.0, c.diagPivoting);
      if (!c.signedZerosAndMark) {
        EXPECT_EQ(outcome[vectorUpdates], OK) << c.name;
      }
      spVectorUpdates = vector;
      return m;
    };
    SparseMatrix* scalar = order(false);
    SparseMatrix* vectored = order(true);
    EXPECT_EQ(outcome[0], outcome[1]) << c.name;
    EXPECT_EQ(order_hash(vectored), order_hash(scalar)) << c.name;
    const std::vector<double> a = lists(scalar);
    const std::vector<double> b = lists(vectored);
    ASSERT_EQ(a.size(), b.size()) << c.name;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << c.name;
    if (!c.signedZerosAndMark) expect_solves_as_dense(vectored, n, entries, false);
    SPMdestroy(scalar);
    SPMdestroy(vectored);
  }
}
