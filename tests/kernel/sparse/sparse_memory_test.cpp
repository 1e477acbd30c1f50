// Running out of memory anywhere while a matrix is built, ordered and
// factored gives error 8, never a crash, and frees everything (checked under
// AddressSanitizer's leak detection).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/sparse/spdefs.h"
#include "kernel/sparse/spmatrix.h"
#include "tests/kernel/sparse/sparse_fixtures.h"

using namespace sparse_test;

namespace {

int gHandlerCalls = 0;
void countingHandler(int code, int) {
  EXPECT_EQ(code, ERR_NO_MEMORY);
  ++gHandlerCalls;
}

// Builds, preorders, factors, refactors and solves; the first code that is
// not 0 is returned.
int run_once(const std::vector<Entry>& entries, int n, bool complex) {
  int err = 0;
  SparseMatrix* m = SPMcreate(0, complex, &err);
  if (!m) return err;
  int code = OK;
  for (const Entry& e : entries) {
    double* slot = SPMelement(m, e.row, e.col);
    if (!slot) {
      code = SPMerror(m);
      break;
    }
    slot[0] += e.value.real();
    slot[1] += e.value.imag();
  }
  if (code == OK) code = SPMpreorder(m);
  if (code == OK) code = SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1);
  if (code == OK) {
    SPMclear(m);
    load(m, entries);
    code = SPMfactor(m);
  }
  if (code == OK) {
    std::vector<double> re(static_cast<std::size_t>(n + 1), 1.0), im(static_cast<std::size_t>(n + 1), 0.0);
    code = SPMsolve(m, re.data(), re.data(), im.data(), im.data());
    if (code == OK) {
      std::vector<double> out(static_cast<std::size_t>(n + 1)), iout(static_cast<std::size_t>(n + 1));
      code = SPMmultiply(m, out.data(), re.data(), iout.data(), im.data());
    }
  }
  SPMdestroy(m);
  return code;
}

// Runs run() with the k-th allocation from now failing: when that
// allocation is made, the failure is reported once and run() returns 8;
// when run() makes fewer, it succeeds. True when the allocation failed.
template <class F>
bool fails_at_allocation(long k, F run) {
  gHandlerCalls = 0;
  set_allocation_failure_countdown(k);
  const int code = run();
  set_allocation_failure_countdown(-1);
  if (gHandlerCalls == 0) {
    EXPECT_EQ(code, OK) << "k = " << k;
    return false;
  }
  EXPECT_EQ(gHandlerCalls, 1) << "k = " << k;
  EXPECT_EQ(code, ERR_NO_MEMORY) << "k = " << k;
  return true;
}

}  // namespace

TEST(SparseMemory, EveryAllocationFailingOnceGivesCode8AndNoLeak) {
  for (int complex = 0; complex <= 1; ++complex) {
    Rng rng(5);
    int n = 0;
    // Large enough to outgrow the initial capacity and pools.
    const std::vector<Entry> entries = random_circuit(rng, 60, 6, complex != 0, &n);
    push_memory_failure_handler(countingHandler);
    int failures = 0;
    for (long k = 0; fails_at_allocation(k, [&] { return run_once(entries, n, complex != 0); }); ++k) {
      ++failures;
      ASSERT_LT(k, 10000);
    }
    pop_memory_failure_handler();
    EXPECT_GT(failures, 10);
  }
}

// While ordering, an element's value slot holds where its value went; an
// ordering stopped by the lack of memory gives every element a number back
// (an address read as a number is subnormal, which no value here is), and
// its lists hold every element once, whether the lines it retired kept
// lists of their own or (the relinking's scratch limit at zero) chained
// their elements through the elements' links, and whether its fill-ins
// came from the heap or (the last two runs) from the room its lines left.
TEST(SparseMemory, AnOrderingOutOfMemoryLeavesNumbersInTheElements) {
  const std::size_t limit = spRelinkScratchLimit;
  const std::size_t threshold = spFillinsFromWorkingBytes;
  for (int run = 0; run < 6; ++run) {
    const int complex = run % 2;
    spRelinkScratchLimit = run < 2 ? limit : 0;
    spFillinsFromWorkingBytes = run < 4 ? threshold : 0;
    Rng rng(7);
    int n = 0;
    // Large enough that its columns take more than one part of the pool.
    const std::vector<Entry> entries = random_circuit(rng, 600, 30, complex != 0, &n);
    push_memory_failure_handler(countingHandler);
    int failures = 0;
    for (long k = 0;; ++k) {
      int err = 0;
      SparseMatrix* m = SPMcreate(0, complex != 0, &err);
      load(m, entries);
      ASSERT_EQ(SPMpreorder(m), OK);
      if (!fails_at_allocation(k, [m] { return SPMorderAndFactor(m, nullptr, 1e-3, 0.0, 1); })) {
        if (run >= 4) {
          EXPECT_GT(m->heldCount, 0);
        }
        SPMdestroy(m);
        break;
      }
      ++failures;
      long listed = 0;
      for (int c = 1; c <= m->size; ++c) {
        for (const SparseElement* e = m->firstInCol[c]; e && listed <= m->elementCount; e = e->nextInCol, ++listed) {
          for (const double v : e->value) EXPECT_FALSE(std::fpclassify(v) == FP_SUBNORMAL) << "k = " << k;
        }
      }
      EXPECT_EQ(listed, m->elementCount) << "k = " << k << " limit " << spRelinkScratchLimit;
      SPMdestroy(m);
      ASSERT_LT(k, 10000);
    }
    pop_memory_failure_handler();
    EXPECT_GT(failures, 0);
  }
  spRelinkScratchLimit = limit;
  spFillinsFromWorkingBytes = threshold;
}
