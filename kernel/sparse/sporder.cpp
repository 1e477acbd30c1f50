// The ordering: the Markowitz counts, the product trees that keep them
// searchable, the four pivot searches (singleton, quick diagonal, careful
// diagonal, entire matrix), the exchanges that bring a pivot to the
// diagonal, and the loop that runs a step after another: search, exchange,
// eliminate (speliminate.cpp), update the counts, retire the pivot's lines
// (spreduced.h), and at the end link the element lists again
// (sprelink.cpp). SPMorderAndFactor (spfactor.cpp) calls it.
// The loop and the searches share this file so that the searches inline
// into it: a call per step cost the 10^5-node ladder's ordering 1.4 % more
// instructions.
#include "kernel/sparse/sporder.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/sparse/speliminate.h"
#include "kernel/sparse/spmintree.h"
#include "kernel/sparse/spreduced.h"
#include "kernel/sparse/sprelink.h"

namespace {

using Column = SpReducedMatrix::Column;

// ---------------------------------------------------------------------------
// Markowitz bookkeeping.

// Row count x column count, saturating at the largest int when one count is
// too large for an exact 32-bit product.
int markowitz_product(int rowCount, int colCount) {
  if ((rowCount > kLargestShort && colCount != 0) || (colCount > kLargestShort && rowCount != 0)) {
    const double product = static_cast<double>(rowCount) * static_cast<double>(colCount);
    if (product >= static_cast<double>(kLargestProduct)) return kLargestProduct;
    return static_cast<int>(std::lround(product));
  }
  return rowCount * colCount;
}

// Recomputes the product of index i, keeping the singleton count equal to
// the number of zero products.
void update_product(SparseMatrix* m, int i) {
  const int old = m->markowitzProd[i];
  const int now = markowitz_product(m->markowitzRow[i], m->markowitzCol[i]);
  m->markowitzProd[i] = now;
  if ((old == 0) == (now == 0)) return;
  m->singletons += now == 0 ? 1 : -1;
}

// The lengths of the row and of the column of label i.
std::pair<int, int> line_lengths(const SpReducedMatrix* reduced, int i) {
  return {reduced->line[i].rowCount, reduced->line[i].count};
}

// The counts of the reduced matrix from step on, from the lengths of its
// lines as init_starts made them (every line its own label then): a large
// matrix's elements lie scattered, and walking their lists again would wait
// on memory for each.
void count_markowitz(SparseMatrix* m, const double* rhs, int step, const SpReducedMatrix* reduced) {
  for (int i = step; i <= m->size; ++i) {
    const auto [rowLength, colLength] = line_lengths(reduced, i);
    int count = rowLength - 1;  // the pivot itself does not count
    if (rhs && rhs[m->intToExtRow[i]] != 0.0) ++count;
    m->markowitzRow[i] = count;
    m->markowitzCol[i] = colLength - 1;
  }
}

void markowitz_products(SparseMatrix* m, int step) {
  m->singletons = 0;
  for (int i = step; i <= m->size; ++i) {
    m->markowitzProd[i] = markowitz_product(m->markowitzRow[i], m->markowitzCol[i]);
    if (m->markowitzProd[i] == 0) ++m->singletons;
  }
}

// Positions of an element's row and column while ordering.
int row_pos(const SparseMatrix* m, const SparseElement* e) { return m->rowPos[e->row]; }
int col_pos(const SparseMatrix* m, const SparseElement* e) { return m->colPos[e->col]; }

// Magnitude of an element of the reduced matrix while ordering.
double reduced_mag(const SparseMatrix* m, const SparseElement* e) {
  return m->reduced->mag(SpReducedMatrix::value_of(e));
}

// ---------------------------------------------------------------------------
// Product trees: the Markowitz products of the reduced matrix's indexes in
// two min-trees over the index (eight children a node), so that the
// singleton and quick diagonal searches find the index a descending scan of
// every index would find without making that scan at every step. Each node
// holds the smallest key below it and the highest index holding it. Keys:
//   any       the product (eliminated indexes: none)
//   diagonal  the product of an index whose diagonal exists and passes the
//             absolute threshold (others: none)
// Indexes whose product or diagonal may have changed are refreshed after
// each step: the step's own, the pivot's original row and column, and the
// rows and columns of the pivot's column and row (exchanges, fill-ins and
// the Markowitz updates touch no others). Each tree is an SpMinTree
// (spmintree.h).

// The trees are brought up to date only when a search needs them: the
// indexes a step touches are noted, and refreshed (or all built, the first
// time) before the next query, each tree's when a search asks it (the
// singleton search, which asks `any`, seldom runs between the first steps
// and the last few). A tree that goes unasked while an eighth of the
// indexes are noted is built again when next asked instead: its list
// stays short.
struct ProductTrees {
  SpMinTree any;
  SpMinTree diagonal;
  // Per tree, the indexes noted since it was last brought up to date; per
  // index, the trees whose lists hold it (kAnyTree, kDiagonalTree).
  std::vector<int> touchedAny;
  std::vector<int> touchedDiagonal;
  std::vector<uint8_t> isTouched;
  // The trees to build again (their lists are not kept).
  uint8_t stale = 0;
  std::size_t longestList = 0;
  bool built = false;
  bool unusable = false;  // memory ran out: the scans do without
};
constexpr uint8_t kAnyTree = 1;
constexpr uint8_t kDiagonalTree = 2;

// Notes index i in the list of `tree` (unless it is stale or the list
// holds it); a list that grows too long is dropped and its tree goes stale.
void note_in(ProductTrees* t, std::vector<int>& list, uint8_t tree, int i) {
  uint8_t& listed = t->isTouched[static_cast<std::size_t>(i)];
  if ((t->stale & tree) || (listed & tree)) return;
  if (list.size() >= t->longestList) {
    for (int j : list) t->isTouched[static_cast<std::size_t>(j)] &= static_cast<uint8_t>(~tree);
    list.clear();
    t->stale |= tree;
    return;
  }
  list.push_back(i);
  listed |= tree;
}

int64_t any_key(const SparseMatrix* m, int i, int step) {
  return i < step || i > m->size ? kNoKey : m->markowitzProd[i];
}

int64_t diagonal_key(const SparseMatrix* m, int i, int step) {
  if (i < step || i > m->size) return kNoKey;
  const SparseElement* d = m->diag[i];
  return d && reduced_mag(m, d) > m->absThreshold ? m->markowitzProd[i] : kNoKey;
}

// diagonal_key read from the arrays of the column instead of through the
// diagonal element, for the first build of the trees, which takes every
// index: the columns' arrays lie in memory one after another, the elements
// scattered. A long column (a supply node's) is not walked.
int64_t diagonal_key_from_column(const SparseMatrix* m, int i, int step) {
  constexpr int kLongColumn = 16;
  if (i < step || i > m->size) return kNoKey;
  const SpReducedMatrix* reduced = m->reduced;
  const int label = m->colLabel[i];
  const int count = reduced->line[label].count;
  if (count > kLongColumn) return diagonal_key(m, i, step);
  const Column c = reduced->column(label);
  for (int k = 0; k < count; ++k) {
    if (m->rowPos[c.rows[k]] != i) continue;
    assert(c.elements[k] == m->diag[i] && "the diagonal differs from its column's entry");
    return reduced->mag(reduced->value(label, k)) > m->absThreshold ? m->markowitzProd[i] : kNoKey;
  }
  assert(!m->diag[i] && "the diagonal is missing from its column");
  return kNoKey;
}

void note_touched(ProductTrees* t, int i) {
  if (!t->built) return;
  note_in(t, t->touchedAny, kAnyTree, i);
  note_in(t, t->touchedDiagonal, kDiagonalTree, i);
}

// Builds the tree `which` (kAnyTree or kDiagonalTree) from every index's
// key at this step.
void build_tree(SparseMatrix* m, ProductTrees* t, int step, uint8_t which) {
  if (which == kAnyTree) {
    t->any.build([&](int i) { return any_key(m, i, step); });
  } else {
    t->diagonal.build([&](int i) { return diagonal_key_from_column(m, i, step); });
  }
}

// Brings the tree `which` (kAnyTree or kDiagonalTree; both the first time)
// up to date for the reduced matrix of this step, made at the first need
// (orderings that never need them allocate nothing). False when memory runs
// out: the caller scans instead.
bool refresh_tree(SparseMatrix* m, ProductTrees* t, int step, uint8_t which) {
  if (t->unusable) return false;
  if (!t->built) {
    try {
      t->isTouched.assign(static_cast<std::size_t>(m->size) + 1, 0);
      t->touchedAny.reserve(64);
      t->touchedDiagonal.reserve(64);
      t->longestList = std::max<std::size_t>(64, static_cast<std::size_t>(m->size) / 8);
    } catch (const std::bad_alloc&) {
      t->unusable = true;
      return false;
    }
    if (!t->any.init(m->size) || !t->diagonal.init(m->size)) {
      t->unusable = true;
      return false;
    }
    build_tree(m, t, step, kAnyTree);
    build_tree(m, t, step, kDiagonalTree);
    t->built = true;
    return true;
  }
  if (t->stale & which) {
    build_tree(m, t, step, which);
    t->stale &= static_cast<uint8_t>(~which);
    return true;
  }
  if (which == kAnyTree) {
    for (int i : t->touchedAny) {
      t->any.set(i, any_key(m, i, step));
      t->isTouched[static_cast<std::size_t>(i)] &= static_cast<uint8_t>(~kAnyTree);
    }
    t->touchedAny.clear();
    return true;
  }
  // The diagonal keys read each touched index's diagonal element and its
  // value, seldom in the cache: both are fetched for all of them first.
  for (int i : t->touchedDiagonal) {
    if (i >= step && i <= m->size && m->diag[i]) __builtin_prefetch(m->diag[i], 0, 3);
  }
  for (int i : t->touchedDiagonal) {
    if (i >= step && i <= m->size && m->diag[i]) {
      const double* v;  // while ordering, the element holds its value's address
      std::memcpy(&v, m->diag[i]->value, sizeof v);
      __builtin_prefetch(v, 0, 3);
    }
  }
  for (int i : t->touchedDiagonal) {
    t->diagonal.set(i, diagonal_key(m, i, step));
    t->isTouched[static_cast<std::size_t>(i)] &= static_cast<uint8_t>(~kDiagonalTree);
  }
  t->touchedDiagonal.clear();
  return true;
}

#ifndef NDEBUG
// Whether the tree `which` holds every index's key at this step. Checked on
// matrices small enough for a walk of every index at each query.
bool tree_agrees(const SparseMatrix* m, const ProductTrees* t, int step, uint8_t which) {
  if (m->size > 5000) return true;
  if (which == kAnyTree) return t->any.holds([&](int i) { return any_key(m, i, step); });
  return t->diagonal.holds([&](int i) { return diagonal_key(m, i, step); });
}
#endif

// The tree `which` up to date for the reduced matrix of this step; false
// when memory runs out (the caller scans instead).
bool bring_up_to_date(SparseMatrix* m, ProductTrees* t, int step, uint8_t which) {
  if (!refresh_tree(m, t, step, which)) return false;
  assert(tree_agrees(m, t, step, which) && "a product tree is out of date");
  return true;
}

// Indexes a descending scan tries one by one before it asks the trees: most
// steps of circuit matrices find their pivot among the highest indexes.
constexpr int kScanWindow = 64;

// ---------------------------------------------------------------------------
// Column scans.

// Largest magnitude among the other elements of the reduced column of e.
// The walk also makes the column's bound exact (see Line::bound).
double largest_other_in_col(SparseMatrix* m, const SparseElement* pivot) {
  SpReducedMatrix* reduced = m->reduced;
  const int label = pivot->col;
  const Column c = reduced->column(label);
  int count = reduced->line[label].count;
  double largest = 0.0;
  double all = 0.0;
  for (int k = 0; k < count; ++k) {
    if (dead(m, c.rows[k])) {
      reduced->drop(label, count, k--);
      continue;
    }
    const double mag = reduced->mag(c.values + k * reduced->stride);
    if (mag > all) all = mag;
    if (c.elements[k] == pivot) continue;
    if (mag > largest) largest = mag;
  }
  reduced->line[label].count = count;
  reduced->line[label].set_bound(all);
  return largest;
}

// Whether relThreshold x (largest other magnitude in the column) < mag, the
// relative threshold test of the candidate pivot e of magnitude mag. The
// column's bound answers yes without a walk when it is low enough: the
// bound is at least the largest other magnitude, and rounding keeps the
// product monotonic, so the answer is the one the walk would give.
bool passes_relative(SparseMatrix* m, const SparseElement* e, double mag) {
  if (m->relThreshold * m->reduced->line[e->col].bound() < mag) return true;
  return m->relThreshold * largest_other_in_col(m, e) < mag;
}

// Largest magnitude in the reduced column at position col.
double largest_in_col(SparseMatrix* m, int col) {
  const SpReducedMatrix* reduced = m->reduced;
  const int label = m->colLabel[col];
  const Column c = reduced->column(label);
  double largest = 0.0;
  for (int k = 0, count = reduced->line[label].count; k < count; ++k) {
    if (!dead(m, c.rows[k])) largest = std::max(largest, reduced->mag(c.values + k * reduced->stride));
  }
  return largest;
}

// The only element of a reduced column that holds one (null when empty).
SparseElement* first_reduced_in_col(SparseMatrix* m, int col) {
  const Column c = col_entries(m, col);
  for (int k = 0, count = col_count(m, col); k < count; ++k) {
    if (!dead(m, c.rows[k])) return c.elements[k];
  }
  return nullptr;
}

// The first element of the reduced row at position row that does not lie
// in column `other` (null when there is none). The walk takes the dead
// entries it meets out of the row.
SparseElement* first_reduced_in_row(SparseMatrix* m, int row, int other = -1) {
  SpReducedMatrix* reduced = m->reduced;
  const int label = m->rowLabel[row];
  const SpReducedMatrix::Row r = reduced->row(label);
  for (int k = 0; k < reduced->line[label].rowCount;) {
    if (dead_in_row(m, r.cols[k])) {
      reduced->drop_from_row(label, k);
      continue;
    }
    if (m->colPos[r.cols[k]] != other) return r.elements[k];
    ++k;
  }
  return nullptr;
}

// Both threshold tests of a candidate pivot.
bool pivot_acceptable(SparseMatrix* m, const SparseElement* e) {
  const double mag = reduced_mag(m, e);
  return mag > m->absThreshold && passes_relative(m, e, mag);
}
// ---------------------------------------------------------------------------
// Pivot searches.

// Indexes whose product is zero hold a row or column with a single element
// in the reduced matrix: pivoting there makes no fill-in.
SparseElement* search_for_singleton(SparseMatrix* m, int step, ProductTrees* trees) {
  // The indexes of product zero, highest first: scanned within the window,
  // then from the trees.
  const int windowEnd = m->size - kScanWindow;
  auto next = [&](int i) {  // the highest index below i of product zero; below step when none
    for (--i; i >= step; --i) {
      if (trees && i <= windowEnd && bring_up_to_date(m, trees, step, kAnyTree)) {
        return trees->any.highestAtMost(0, i + 1);
      }
      if (m->markowitzProd[i] == 0) return i;
    }
    return i;
  };
  for (int i = next(m->size + 1); i >= step; i = next(i)) {
    SparseElement* candidate = m->diag[i];
    if (candidate) {
      if (pivot_acceptable(m, candidate)) return candidate;
      continue;
    }
    if (m->markowitzCol[i] == 0) {
      candidate = first_reduced_in_col(m, i);
      if (!candidate) return nullptr;  // empty reduced column: singular
      if (pivot_acceptable(m, candidate)) return candidate;
      if (m->markowitzRow[i] != 0) continue;
      candidate = first_reduced_in_row(m, i);
      if (!candidate) return nullptr;
      if (pivot_acceptable(m, candidate)) return candidate;
      continue;
    }
    candidate = first_reduced_in_row(m, i);
    if (!candidate) return nullptr;  // empty reduced row: singular
    if (pivot_acceptable(m, candidate)) return candidate;
  }
  return nullptr;
}

// Whether the diagonal d of product 1 may be taken at once: its lone
// off-diagonal row and column partners are transposes and no larger than it.
bool lone_transposed_partners(SparseMatrix* m, int i, const SparseElement* d) {
  const SparseElement* otherInRow = first_reduced_in_row(m, i, i);
  const Column c = col_entries(m, i);
  const SparseElement* otherInCol = nullptr;
  for (int k = 0, count = col_count(m, i); k < count && !otherInCol; ++k) {
    if (m->rowPos[c.rows[k]] != i && !dead(m, c.rows[k])) otherInCol = c.elements[k];
  }
  if (!otherInRow || !otherInCol || col_pos(m, otherInRow) != row_pos(m, otherInCol)) return false;
  const double rowMag = reduced_mag(m, otherInRow);
  const double colMag = reduced_mag(m, otherInCol);
  return reduced_mag(m, d) >= (rowMag > colMag ? rowMag : colMag);
}

// Lowest-product diagonal, highest index first among equals; a diagonal with
// product 1 whose lone off-diagonal row and column partners are transposes
// and no larger than it is taken at once.
//
// In the scan from the highest index down, only the first diagonal of
// product 1 is tried that way, and only when no diagonal of product 0 came
// before it; the product trees answer both from the highest index of
// product at most 1 and the overall lowest product.
//
// The highest indexes are scanned one by one (the window); past it the scan
// goes on from the trees with the state the window left: the lowest product
// so far and its diagonal, which keeps a tie.
SparseElement* quick_search_diagonal(SparseMatrix* m, int step);

SparseElement* quick_search_diagonal_trees(SparseMatrix* m, int step, ProductTrees* t) {
  long long minProduct = LLONG_MAX;
  SparseElement* chosen = nullptr;
  int i = m->size;
  for (const int windowEnd = m->size - kScanWindow; i >= step && i > windowEnd; --i) {
    const int product = m->markowitzProd[i];
    if (product >= minProduct) continue;
    SparseElement* d = m->diag[i];
    if (!d || reduced_mag(m, d) <= m->absThreshold) continue;
    if (product == 1 && lone_transposed_partners(m, i, d)) return d;
    minProduct = product;
    chosen = d;
  }
  if (i >= step && minProduct > 0 && !bring_up_to_date(m, t, step, kDiagonalTree)) {
    return quick_search_diagonal(m, step);
  }
  if (i >= step && minProduct > 0) {
    const int bound = i + 1;
    if (minProduct > 1) {
      const int first = t->diagonal.highestAtMost(1, bound);
      if (first >= 0 && m->markowitzProd[first] == 1) {
        if (lone_transposed_partners(m, first, m->diag[first])) return m->diag[first];
      }
    }
    const auto [rest, at] = t->diagonal.minBelow(bound);
    if (at >= 0 && rest < minProduct) chosen = m->diag[at];
  }
  if (chosen && !passes_relative(m, chosen, reduced_mag(m, chosen))) return nullptr;
  return chosen;
}

SparseElement* quick_search_diagonal(SparseMatrix* m, int step) {
  long long minProduct = LLONG_MAX;
  SparseElement* chosen = nullptr;
  double chosenMag = 0.0;
  for (int i = m->size; i >= step; --i) {
    const int product = m->markowitzProd[i];
    if (product >= minProduct) continue;
    SparseElement* d = m->diag[i];
    if (!d) continue;
    const double mag = reduced_mag(m, d);
    if (mag <= m->absThreshold) continue;
    if (product == 1 && lone_transposed_partners(m, i, d)) return d;
    minProduct = product;
    chosen = d;
    chosenMag = mag;
  }
  if (chosen && !passes_relative(m, chosen, chosenMag)) return nullptr;
  return chosen;
}

// Lowest-product diagonal that passes both thresholds; ties go to the one
// with the smallest (largest other in column / diagonal) ratio.
//
// A candidate's largest other magnitude is measured only when the column
// bound cannot settle its threshold test, or when a tie needs the ratio
// (then for the candidate chosen so far too): a candidate with a lower
// product replaces the choice whatever its ratio.
//
// The scan runs from the highest index down and tries only the diagonals
// whose product is at most the lowest accepted so far: with the product
// trees it goes from one such index straight to the next (the diagonal
// tree holds exactly the diagonals that pass the absolute threshold), so a
// step does not pay for every index of the reduced matrix.
SparseElement* search_diagonal(SparseMatrix* m, int step, ProductTrees* trees) {
  long long minProduct = LLONG_MAX;
  SparseElement* chosen = nullptr;
  double ratioOfAccepted = 0.0;
  long long ties = 0;
  const bool skip = trees && bring_up_to_date(m, trees, step, kDiagonalTree);
  auto next = [&](int i) {  // the next index of the scan below i; below step when none
    if (!skip) return i - 1;
    const int at = trees->diagonal.highestAtMost(minProduct < kNoKey ? minProduct : kNoKey - 1, i);
    return at < 0 ? step - 1 : at;
  };
  bool ratioKnown = false;
  for (int i = next(m->size + 1); i >= step; i = next(i)) {
    const int product = m->markowitzProd[i];
    if (product > minProduct) continue;
    SparseElement* d = m->diag[i];
    if (!d) continue;
    const double mag = reduced_mag(m, d);
    if (mag <= m->absThreshold) continue;
    if (!passes_relative(m, d, mag)) continue;
    if (product < minProduct) {
      chosen = d;
      minProduct = product;
      ratioKnown = false;
      ties = 0;
      continue;
    }
    if (!ratioKnown) {
      ratioOfAccepted = largest_other_in_col(m, chosen) / reduced_mag(m, chosen);
      ratioKnown = true;
    }
    ++ties;
    const double ratio = largest_other_in_col(m, d) / mag;
    if (ratio < ratioOfAccepted) {
      chosen = d;
      ratioOfAccepted = ratio;
    }
    if (ties >= minProduct * kTiesMultiplier) return chosen;
  }
  return chosen;
}

// The reduced column at position col, rows ascending, in m->scratchPointers
// (which the caller nulls again); returns the count. The arrays are in no
// order, and this search must meet the elements in row order (its ties go
// to the first).
int sorted_reduced_column(SparseMatrix* m, int col) {
  const Column c = col_entries(m, col);
  int count = 0;
  for (int k = 0, n = col_count(m, col); k < n; ++k) {
    if (!dead(m, c.rows[k])) m->scratchPointers[count++] = c.elements[k];
  }
  std::sort(m->scratchPointers, m->scratchPointers + count,
            [m](const SparseElement* a, const SparseElement* b) { return row_pos(m, a) < row_pos(m, b); });
  return count;
}

// Every element of the reduced matrix; falls back to the largest element
// when none passes the thresholds. Sets error 102 when all are zero.
SparseElement* search_entire_matrix(SparseMatrix* m, int step) {
  long long minProduct = LLONG_MAX;
  SparseElement* chosen = nullptr;
  SparseElement* largestElement = nullptr;
  double largestMag = 0.0;
  double ratioOfAccepted = 0.0;
  long long ties = 0;
  for (int col = step; col <= m->size; ++col) {
    const double largestInCol = largest_in_col(m, col);
    if (largestInCol == 0.0) continue;
    const int count = sorted_reduced_column(m, col);
    bool enoughTies = false;
    for (int k = 0; k < count && !enoughTies; ++k) {
      SparseElement* e = m->scratchPointers[k];
      const double mag = reduced_mag(m, e);
      if (mag > largestMag) {
        largestMag = mag;
        largestElement = e;
      }
      const long long product = markowitz_product(m->markowitzRow[row_pos(m, e)], m->markowitzCol[col]);
      if (product > minProduct || mag <= m->relThreshold * largestInCol || mag <= m->absThreshold) continue;
      if (product < minProduct) {
        chosen = e;
        minProduct = product;
        ratioOfAccepted = largestInCol / mag;
        ties = 0;
        continue;
      }
      ++ties;
      const double ratio = largestInCol / mag;
      if (ratio < ratioOfAccepted) {
        chosen = e;
        ratioOfAccepted = ratio;
      }
      enoughTies = ties >= minProduct * kTiesMultiplier;
    }
    for (int k = 0; k < count; ++k) m->scratchPointers[k] = nullptr;
    if (enoughTies) return chosen;
  }
  if (chosen) return chosen;
  if (largestMag == 0.0) {
    m->error = ERR_SINGULAR;
    return nullptr;
  }
  return largestElement;
}

SparseElement* search_for_pivot(SparseMatrix* m, int step, int diagPivoting, ProductTrees* trees) {
  SparseElement* pivot = nullptr;
  if (m->singletons > 0) {
    pivot = search_for_singleton(m, step, trees);
    if (pivot) {
      m->pivotSelectionMethod = 's';
      return pivot;
    }
  }
  if (diagPivoting) {
    pivot = trees ? quick_search_diagonal_trees(m, step, trees) : quick_search_diagonal(m, step);
    if (pivot) {
      m->pivotSelectionMethod = 'q';
      return pivot;
    }
    pivot = search_diagonal(m, step, trees);
    if (pivot) {
      m->pivotSelectionMethod = 'd';
      return pivot;
    }
  }
  m->pivotSelectionMethod = 'e';
  return search_entire_matrix(m, step);
}
// ---------------------------------------------------------------------------
// Row and column exchanges. While ordering they move labels, not elements:
// a row's list travels with it (an exchange swaps the heads) and a column's
// array is found by its label, so an exchange swaps the bookkeeping of the
// two positions. The elements' fields are set to their
// final positions, and every list sorted again, when the ordering ends
// (relink_all).

void row_exchange(SparseMatrix* m, int r1, int r2) {
  std::swap(m->firstInRow[r1], m->firstInRow[r2]);
  std::swap(m->markowitzRow[r1], m->markowitzRow[r2]);
  std::swap(m->intToExtRow[r1], m->intToExtRow[r2]);
  m->extToIntRow[m->intToExtRow[r1]] = r1;
  m->extToIntRow[m->intToExtRow[r2]] = r2;
  std::swap(m->rowLabel[r1], m->rowLabel[r2]);
  m->rowPos[m->rowLabel[r1]] = r1;
  m->rowPos[m->rowLabel[r2]] = r2;
}

void col_exchange(SparseMatrix* m, int c1, int c2) {
  std::swap(m->firstInCol[c1], m->firstInCol[c2]);
  std::swap(m->markowitzCol[c1], m->markowitzCol[c2]);
  std::swap(m->intToExtCol[c1], m->intToExtCol[c2]);
  m->extToIntCol[m->intToExtCol[c1]] = c1;
  m->extToIntCol[m->intToExtCol[c2]] = c2;
  std::swap(m->colLabel[c1], m->colLabel[c2]);
  m->colPos[m->colLabel[c1]] = c1;
  m->colPos[m->colLabel[c2]] = c2;
}

// The elements of the column of `label` take their values back from its

// The diagonal of a line of the reduced matrix.
SparseElement* find_diagonal(SparseMatrix* m, int i) {
  const Column c = col_entries(m, i);
  for (int k = 0, count = col_count(m, i); k < count; ++k) {
    if (m->rowPos[c.rows[k]] == i) return c.elements[k];
  }
  return nullptr;
}

// Brings the pivot to (step, step).
void exchange_rows_and_cols(SparseMatrix* m, SparseElement* pivot, int step) {
  const int row = row_pos(m, pivot);
  const int col = col_pos(m, pivot);
  m->pivotsOriginalRow = row;
  m->pivotsOriginalCol = col;
  if (row == step && col == step) return;
  if (row == col) {
    // A diagonal pivot: a symmetric permutation, parity unchanged.
    row_exchange(m, step, row);
    col_exchange(m, step, col);
    std::swap(m->markowitzProd[step], m->markowitzProd[row]);
    std::swap(m->diag[row], m->diag[step]);
    return;
  }
  if (row != step) {
    row_exchange(m, step, row);
    m->interchangesOdd ^= 1;
    update_product(m, row);
  }
  if (col != step) {
    col_exchange(m, step, col);
    m->interchangesOdd ^= 1;
    update_product(m, col);
    m->diag[col] = find_diagonal(m, col);
  }
  if (row != step) m->diag[row] = find_diagonal(m, row);
  m->diag[step] = find_diagonal(m, step);
  update_product(m, step);
}

// After the elimination of a step: the rows of the pivot column and the
// columns of the pivot row each lose one element of the reduced matrix.
void update_markowitz_numbers(SparseMatrix* m, int step) {
  const Column c = col_entries(m, step);
  for (int k = 0, count = col_count(m, step); k < count; ++k) {
    const int row = m->rowPos[c.rows[k]];
    if (row <= step) continue;  // the pivot, or dead
    --m->markowitzRow[row];
    update_product(m, row);
  }
  const SpReducedMatrix::Row r = m->reduced->row(m->rowLabel[step]);
  for (int k = 0, n = m->reduced->line[m->rowLabel[step]].rowCount; k < n; ++k) {
    const int col = m->colPos[r.cols[k]];
    if (col == step) continue;  // the pivot
    --m->markowitzCol[col];
    update_product(m, col);
  }
}

// After the step `step` of an ordering that retires its lines as chains:
// once a quarter of the pool has left it, the lines that stay there,
// pivoted since firstStep, retire as chains as well, and the pool's pages
// that hold no line go back (see SpReducedMatrix::pool_lines_to_chain).
void leave_pool(SparseMatrix* m, int firstStep, int step) {
  SpReducedMatrix* reduced = m->reduced;
  if (reduced->pool_lines_to_chain() && reduced->chain_pool_lines()) {
    for (int s = firstStep; s <= step; ++s) {
      const int col = m->colLabel[s];
      const int row = m->rowLabel[s];
      const bool down = reduced->line[col].colClass == 0;
      const bool across = reduced->line[row].rowClass == 0;
      if (down || across) reduced->retire_chained(col, row, m->diag[s], down, across);
    }
  }
  reduced->free_pool_pages();
}

// Notes in the trees the indexes whose products or diagonals the step may
// have changed (see ProductTrees).
void note_step(ProductTrees* t, SparseMatrix* m, int step) {
  note_touched(t, step);
  note_touched(t, m->pivotsOriginalRow);
  note_touched(t, m->pivotsOriginalCol);
  const Column c = col_entries(m, step);
  for (int k = 0, count = col_count(m, step); k < count; ++k) {
    if (!dead(m, c.rows[k])) note_touched(t, m->rowPos[c.rows[k]]);
  }
  const SpReducedMatrix::Row r = m->reduced->row(m->rowLabel[step]);
  for (int k = 0, n = m->reduced->line[m->rowLabel[step]].rowCount; k < n; ++k) note_touched(t, m->colPos[r.cols[k]]);
}

}  // namespace

int order_from(SparseMatrix* m, const double* rhs, int step, int diagPivoting) {
  const int firstStep = step;
  const int fillinsBefore = m->fillinCount;
  if (!init_starts(m, step, m->reduced)) {
    m->error = ERR_NO_MEMORY;
    return m->error;
  }
  count_markowitz(m, rhs, step, m->reduced);
  markowitz_products(m, step);
  m->maxRowCountInLowerTri = -1;
  // Without memory for the trees the searches scan every index instead.
  std::unique_ptr<ProductTrees> trees(new (std::nothrow) ProductTrees);
  for (; step <= m->size; ++step) {
    m->reduced->step = step;
    SparseElement* pivot = search_for_pivot(m, step, diagPivoting, trees.get());
    if (!pivot) {
      relink_all(m, firstStep, step);
      return matrix_is_singular(m, step);
    }
    exchange_rows_and_cols(m, pivot, step);
    // The pivot's index leaves the reduced matrix.
    if (m->markowitzProd[step] == 0) --m->singletons;
    const bool eliminated = m->complex                           ? eliminate_reduced<SpComplex, 2>(m, pivot, step)
                            : m->reduced->stride == 2 ? eliminate_reduced<double, 2>(m, pivot, step)
                                                             : eliminate_reduced<double, 1>(m, pivot, step);
    // Out of memory stops as surely as a singular pivot: the factors are
    // incomplete either way.
    if (m->error != OK) {
      relink_all(m, firstStep, eliminated ? step + 1 : step);
      return m->error;
    }
    update_markowitz_numbers(m, step);
    if (trees && trees->built) {
      try {
        note_step(trees.get(), m, step);
      } catch (const std::bad_alloc&) {
        trees.reset();  // the scans take over
      }
    }
    // The pivot's lines leave the reduced matrix; their blocks serve the
    // lines that grow from here on.
    // Lists with labels while the relinking would go through scratch
    // arrays (see relink_all), chains otherwise.
    const bool labelled = pointers_fit_scratch(m);
    if (!m->reduced->retire(m->colLabel[step], m->rowLabel[step], pivot, labelled)) {
      m->error = ERR_NO_MEMORY;
      relink_all(m, firstStep, step + 1);
      return m->error;
    }
    if (!labelled) leave_pool(m, firstStep, step);
  }
  // The trees go first: the relinking's scratch arrays then take their
  // memory instead of fresh pages.
  trees.reset();
  m->reduced->keepPages = m->fillinCount == fillinsBefore;
  if (firstStep == 1 && !pointers_fit_scratch(m) && m->reduced->make_chain_room()) {
    relink_retired(m);
  } else {
    relink_all(m, firstStep, m->size + 1);
  }
  assert(sp_validate(m) && "sparse structure damaged by ordering");
  m->needsOrdering = 0;
  m->reordered = 1;
  note_factored(m);
  return m->error;
}

