// Sparse matrix ordering and factorisation: Markowitz counts, the four pivot
// searches (singleton, quick diagonal, careful diagonal, entire matrix), row
// and column exchanges, right-looking elimination while ordering and the
// left-looking refactorisation that reuses the order. One template serves
// real (double) and complex (SpComplex) arithmetic.
//
// Factored form: the diagonal element of each step holds 1/pivot, the
// elements below it hold L, the elements right of it hold U scaled by 1/pivot
// (U has a unit diagonal).
#include "kernel/sparse/spdefs.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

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
std::pair<int, int> line_lengths(const SpReducedMatrix* reduced, int i);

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
// the Markowitz updates touch no others).

constexpr int64_t kNoKey = INT64_MAX;

double reduced_mag(const SparseMatrix* m, const SparseElement* e);
int64_t diagonal_key_from_column(const SparseMatrix* m, int i, int step);

class MinTree {
 public:
  MinTree() = default;
  MinTree(const MinTree&) = delete;
  MinTree& operator=(const MinTree&) = delete;
  // False when memory runs out (the searches then scan every index).
  bool init(int size) {
    std::size_t count = static_cast<std::size_t>(size) + 1;
    std::size_t total = 0;
    for (levels_ = 0;;) {
      const std::size_t padded = (count + kFan - 1) / kFan * kFan;
      offset_[levels_++] = total;
      total += padded;
      if (padded == kFan) break;
      count = padded / kFan;
    }
    leaves_ = static_cast<std::size_t>(size) + 1;
    bytes_ = total * sizeof(uint64_t) + kLine;
    block_ = sp_block_take(bytes_, false);
    if (!block_) return false;
    // Each group of siblings fills one cache line.
    const auto at = (reinterpret_cast<std::uintptr_t>(block_) + kLine - 1) / kLine * kLine;
    node_ = reinterpret_cast<uint64_t*>(at);
    std::fill(node_, node_ + total, kNone);
    return true;
  }
  ~MinTree() { sp_block_give(block_, bytes_); }
  // A node whose smallest key and index come out as they were leaves the
  // nodes above it as they are.
  void set(int i, int64_t key) {
    auto at = static_cast<std::size_t>(i);
    const uint64_t leaf = pack(i, key);
    if (node_[at] == leaf) return;
    node_[at] = leaf;
    for (int level = 1; level < levels_; ++level) {
      const uint64_t low = lowest_of(node_ + offset_[level - 1] + at / kFan * kFan);
      at /= kFan;
      uint64_t& node = node_[offset_[level] + at];
      if (node == low) return;
      node = low;
    }
  }
  // Sets every leaf from key(i) at once and recomputes the nodes.
  template <class F>
  void build(F key) {
    for (std::size_t i = 0; i < leaves_; ++i) node_[i] = pack(static_cast<int>(i), key(static_cast<int>(i)));
    for (int level = 1; level < levels_; ++level) {
      const std::size_t nodes = (offset_[level] - offset_[level - 1]) / kFan;
      for (std::size_t j = 0; j < nodes; ++j) node_[offset_[level] + j] = lowest_of(node_ + offset_[level - 1] + j * kFan);
    }
  }
  // Whether every leaf holds key(i) and every node the smallest of its
  // group: a tree brought up to date agrees with the keys it was made from.
  template <class F>
  bool holds(F key) const {
    for (std::size_t i = 0; i < leaves_; ++i) {
      if (node_[i] != pack(static_cast<int>(i), key(static_cast<int>(i)))) return false;
    }
    for (int level = 1; level < levels_; ++level) {
      const std::size_t nodes = (offset_[level] - offset_[level - 1]) / kFan;
      for (std::size_t j = 0; j < nodes; ++j) {
        if (node_[offset_[level] + j] != lowest_of(node_ + offset_[level - 1] + j * kFan)) return false;
      }
    }
    return true;
  }
  // The lowest key among the indexes below `bound` and the highest index
  // holding it (-1 when there is none).
  std::pair<int64_t, int> minBelow(int bound) const {
    uint64_t v = kNone;
    std::size_t b = std::min(static_cast<std::size_t>(std::max(bound, 0)), leaves_);
    // The nodes [0, b) of a level cover the indexes below the bound: those
    // of a last incomplete group are read here, the complete groups through
    // the level above (at the top, all of them here).
    for (int level = 0; level < levels_ && b > 0; ++level, b /= kFan) {
      const uint64_t* nodes = node_ + offset_[level];
      for (std::size_t j = level == levels_ - 1 ? 0 : b / kFan * kFan; j < b; ++j) v = std::min(v, nodes[j]);
    }
    return {key_of(v), key_of(v) == kNoKey ? -1 : index_of(v)};
  }
  // The highest index below `bound` whose key is at most k; -1 when none.
  int highestAtMost(int64_t k, int bound) const {
    std::size_t b = std::min(static_cast<std::size_t>(std::max(bound, 0)), leaves_);
    // Level by level as in minBelow, highest first; a node that holds such
    // a key leads down to it through its highest child that holds one.
    for (int level = 0; level < levels_ && b > 0; ++level, b /= kFan) {
      const uint64_t* nodes = node_ + offset_[level];
      const std::size_t from = level == levels_ - 1 ? 0 : b / kFan * kFan;
      for (std::size_t j = b; j-- > from;) {
        if (key_of(nodes[j]) > k) continue;
        for (int down = level; down > 0; --down) {
          const uint64_t* children = node_ + offset_[down - 1] + j * kFan;
          std::size_t c = kFan - 1;
          while (key_of(children[c]) > k) --c;
          j = j * kFan + c;
        }
        return static_cast<int>(j);
      }
    }
    return -1;
  }

 private:
  // A node holds its smallest key in its high 33 bits (offset by 2^31, so
  // that the products of empty lines, -1 x a count, sort below zero; 2^32
  // is no key) and, in the low 31, the highest index holding it counted
  // down from 2^31 - 1: the smaller of two nodes has the lower key and,
  // among equal keys, the higher index.
  static constexpr uint64_t kNone = ~uint64_t{0};
  static constexpr uint64_t kNoneHigh = uint64_t{1} << 32;
  static constexpr uint64_t kIndexMask = 0x7FFFFFFFu;
  // Children per node: a group of siblings is one 64-byte cache line, and
  // an update reads one line per level (six levels for 10^5 indexes).
  static constexpr std::size_t kFan = 8;
  static constexpr std::size_t kLine = kFan * sizeof(uint64_t);
  static constexpr int kMaxLevels = 16;
  static uint64_t pack(int i, int64_t key) {
    const uint64_t high = key == kNoKey ? kNoneHigh : static_cast<uint64_t>(key + (int64_t{1} << 31));
    return high << 31 | (kIndexMask - static_cast<uint64_t>(i));
  }
  static int64_t key_of(uint64_t v) {
    const uint64_t high = v >> 31;
    return high >= kNoneHigh ? kNoKey : static_cast<int64_t>(high) - (int64_t{1} << 31);
  }
  static int index_of(uint64_t v) { return static_cast<int>(kIndexMask - (v & kIndexMask)); }
  static uint64_t lowest_of(const uint64_t* g) {
    return std::min(std::min(std::min(g[0], g[1]), std::min(g[2], g[3])),
                    std::min(std::min(g[4], g[5]), std::min(g[6], g[7])));
  }

  // The levels, leaves first, one after another: level l holds its nodes
  // from offset_[l], a whole number of groups (the missing ones hold no
  // key); node j of a level above the leaves holds the smallest of the
  // group j of the level below. The top level is a single group.
  uint64_t* node_ = nullptr;
  std::size_t offset_[kMaxLevels] = {};
  int levels_ = 0;
  std::size_t leaves_ = 0;
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
};

// The trees are brought up to date only when a search needs them: the
// indexes a step touches are noted, and refreshed (or all built, the first
// time) before the next query, each tree's when a search asks it (the
// singleton search, which asks `any`, seldom runs between the first steps
// and the last few). A tree that goes unasked while an eighth of the
// indexes are noted is built again when next asked instead: its list
// stays short.
struct ProductTrees {
  MinTree any;
  MinTree diagonal;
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

// Entries from which a column the elimination updates is walked rather
// than looked up through `where` (see eliminate_reduced).
constexpr int kWalkedColumn = 256;

// Indexes a descending scan tries one by one before it asks the trees: most
// steps of circuit matrices find their pivot among the highest indexes.
constexpr int kScanWindow = 64;

}  // namespace

// ---------------------------------------------------------------------------
// The reduced matrix while ordering, by columns and by rows. Per column
// label, its entries in no particular order, as three arrays side by side
// in one block of a pool (from the store of blocks, sp_block_take): the row
// labels, the values and the elements; per row label, the column labels and
// the elements of its entries likewise. Walking arrays instead of lists
// lets the processor fetch many entries at once; the elimination reads the
// row labels of a column and touches the values only of the rows it
// updates. A line that fills up moves to a block of its own with at least
// half as much room again, and those of each step's pivot that did leave
// for a compact list of their elements (retire), so that the blocks serve
// the reduced matrix only.
// The element lists are only read for what lies outside the reduced
// matrix (the rows of earlier steps, and each row's elements left of it,
// first in its list) until the ordering ends and links everything again.
// Each column also keeps an upper bound on the magnitudes of its elements:
// it rises with every value the elimination writes there and is made exact
// (to a float's precision, rounded up) whenever the column is measured, so
// that most threshold tests need no walk of the column at all (a supply
// node's column may hold a fifth of the matrix).
//
// While ordering, the value of each element of the reduced matrix lives in
// its entry, and the element's value slot holds the address of that value
// instead (kept as entries move); an entry that leaves the arrays, and
// every entry when the ordering ends, gives the element its value back
// (settle). A value takes `stride` reals: two for complex matrices (and for
// real ones that hold imaginary parts), one otherwise.
namespace {

// Gives the whole pages of [block + keep, block + bytes) back to the
// system; the addresses stay the owner's, and a page touched again is made
// afresh (zero).
std::uintptr_t page_bytes() {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void hand_back_pages(void* block, std::size_t bytes, std::size_t keep = 0) {
  const std::uintptr_t page = page_bytes();
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t from = (at + keep + page - 1) & ~(page - 1);
  const std::uintptr_t to = (at + bytes) & ~(page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// An ordering's working memory from which its end gives the pages back
// (see SpReducedMatrix::release).
constexpr std::size_t kHandBackBytes = std::size_t{32} << 20;

}  // namespace

struct SpReducedMatrix {
  struct Column {
    int* rows;
    double* values;
    SparseElement** elements;
  };
  struct Row {
    int* cols;
    SparseElement** elements;
  };
  // The bookkeeping of the column and of the row of one label, side by
  // side: a step touches the lines of its pivot column's rows and of its
  // pivot row's columns (the same labels, for a symmetric pattern), and
  // each of them then costs one or two cache lines instead of one per
  // field, in no more bytes than the arrays of a field each took. Per
  // line: where it lies (its block, its labels first), or, retired, its
  // list (see retire), column() and row() laying the arrays out from
  // there; its entries and its room; of a column, the upper bound on its
  // magnitudes (see bound()) and whether it may hold dead entries; where
  // its block came from (see take_line): its size class in the buddy
  // blocks, kFromHeap plus that class from the heap, 0 for one in the
  // pool.
  struct Line {
    void* colAt;
    void* rowAt;
    int count;
    int room;
    int rowCount;
    int rowRoom;
    float boundAbove;
    unsigned char colClass;
    unsigned char stale;
    unsigned char rowClass;
    // The bound is kept as a float rounded up, which is still a bound:
    // the threshold tests it answers without a walk are answered as the
    // walk would (see passes_relative), a few more go to the walk. A bound
    // beyond the floats (or not a number) is infinite: the tests walk.
    double bound() const { return boundAbove; }
    void set_bound(double b) {
      if (!(b <= static_cast<double>(std::numeric_limits<float>::max()))) {
        boundAbove = std::numeric_limits<float>::infinity();
        return;
      }
      const auto f = static_cast<float>(b);
      boundAbove = static_cast<double>(f) < b ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
    }
  };
  static_assert(sizeof(Line) <= 2 * sizeof(void*) + 4 * sizeof(int) + sizeof(double) + 3,
                "a line's record takes more than its fields' arrays did");
  Line* line = nullptr;
  // The matrix ordered, to which release hands over the arenas that hold
  // its fill-ins (see fillin_block).
  SparseMatrix* owner = nullptr;
  int step = 0;  // the step being ordered: entries of rows before it are dead
  const int* colPos = nullptr;  // the matrix's (label -> position), for shed_dead
  // Set by an ordering that made no fill-in: release keeps the pages of
  // its working memory. Nothing new then lies between its blocks in the
  // heap, which hands them out again whole, to the compressed factors and
  // to the next ordering, without faulting them in afresh (a ladder of a
  // million nodes ordered again took twice the page faults). The fill-ins
  // of a mesh lie between them and keep them apart, and larger blocks would
  // be laid out beside them.
  bool keepPages = false;
  int stride = 1;
  // Per column, an element of a long row last found there (null: none),
  // so that the element where a supply node's row meets its column (moved
  // off the diagonal by the preorder) is not sought anew at every step.
  // Made when the first is found (see remember_long_row).
  SparseElement** longRowElement = nullptr;
  // Per row label, during an elimination: a copy of the value of the pivot
  // column's entry in that row (`stride` reals a label), read where the row
  // is set in isLower; and the walk that
  // last found the row in its column (made at the first walk that needs
  // it, see make_seen).
  double* lowerValue = nullptr;
  int* seen = nullptr;
  int walks = 0;
  // Whether lowerValue holds a row label's value, one byte per label, which
  // the walks test; and the places of a column the elimination updates
  // (or of the pivot column's rows that it lacks), room for the longest
  // pivot column so far (see reserve_hits).
  unsigned char* isLower = nullptr;
  int* hitAt = nullptr;
  // Per row label, during an elimination: the place of the row in the
  // column being updated (valid only where that column's label there
  // names the row).
  int* where = nullptr;

  SpReducedMatrix() = default;
  SpReducedMatrix(const SpReducedMatrix&) = delete;
  SpReducedMatrix& operator=(const SpReducedMatrix&) = delete;
  ~SpReducedMatrix() { release(); }
  // Every block goes back to the store of blocks (sp_block_take), the
  // buddy blocks with their arenas (but the arenas holding fill-ins, which
  // go to the owner, see fillin_block), and the lines taken from the heap
  // to the heap: the ordering's end gives them back before it sorts the
  // elements, which then needs no more memory than this held. Nothing may
  // be read after.
  void release() {
    // Where the heap keeps what is freed, the working memory of a large
    // ordering (hundreds of megabytes for a mesh) would stay resident under
    // what comes next (the compressed factors the next refactorisation lays
    // out are mappings of their own): its pages go back to the system as
    // its blocks go back to the heap, which keeps their addresses. Only
    // when the ordering made fill-ins, though (see keepPages).
    const bool handBack = heap_keeps_freed_memory() && !keepPages && working_bytes() >= kHandBackBytes;
    const auto give = [handBack](void* block, std::size_t bytes) {
      if (handBack && block) hand_back_pages(block, bytes);
      sp_block_give(block, bytes);
    };
    // The lines' blocks go with their arenas, but for the heap's.
    for (std::size_t label = first_; line && label < slots_; ++label) {
      if (line[label].colClass >= kFromHeap) {
        if (handBack) hand_back_pages(line[label].colAt, std::size_t{1} << (line[label].colClass - kFromHeap));
        std::free(line[label].colAt);
      }
      if (line[label].rowClass >= kFromHeap) {
        if (handBack) hand_back_pages(line[label].rowAt, std::size_t{1} << (line[label].rowClass - kFromHeap));
        std::free(line[label].rowAt);
      }
    }
    buddies_.release(handBack, owner);
    for (int i = 0; i < chunkCount_; ++i) give(chunks_[i].block, chunks_[i].bytes);
    chunks_ = static_cast<Chunk*>(checked_free(chunks_));
    chunkCount_ = chunkRoom_ = 0;
    left_ = 0;
    give(line, slots_ * sizeof(Line));
    give(longRowElement, slots_ * sizeof(SparseElement*));
    give(lowerValue, static_cast<std::size_t>(stride) * slots_ * sizeof(double));
    give(seen, slots_ * sizeof(int));
    give(hitAt, hitRoom_ * sizeof(int));
    hitRoom_ = 0;
    give(isLower, slots_);
    give(where, slots_ * sizeof(int));
    if (!chainRoomFromBuddies_) give(chainRoom_, chain_room_size() * sizeof(SparseElement*));
    chainRoom_ = nullptr;
    chainRoomFromBuddies_ = chained_ = false;
    sp_block_give(poolPages_, pool_page_count());
    poolPages_ = nullptr;
    poolBegin_ = poolEnd_ = nullptr;
    poolGone_ = poolSwept_ = 0;
    chainPool_ = false;
    line = nullptr;
    seen = hitAt = where = nullptr;
    lowerValue = nullptr;
    longRowElement = nullptr;
    isLower = nullptr;
  }
  // `lines` label slots, of which those from `first` on take lines (the
  // labels of the reduced matrix), their records cleared (no room, no
  // entries); false when memory runs out (the handler has been told).
  bool init(int lines, int first) {
    slots_ = static_cast<std::size_t>(lines);
    first_ = static_cast<std::size_t>(first);
    line = static_cast<Line*>(sp_block_take(slots_ * sizeof(Line), true));
    if (line) std::fill(line + first_, line + slots_, Line{});  // release reads the classes
    isLower = static_cast<unsigned char*>(sp_block_take(slots_, true));
    where = static_cast<int*>(sp_block_take(slots_ * sizeof(int), true));
    if (!line || !isLower || !where) return false;
    std::fill(where, where + slots_, 0);
    std::fill(isLower, isLower + slots_, 0);
    return true;
  }
  // Room for n places in hitAt, which grows with the longest pivot column
  // (a place per entry of it at most); false when memory runs out.
  bool reserve_hits(std::size_t n) {
    if (n <= hitRoom_) return true;
    const std::size_t grown = std::min(slots_, std::max(n, 2 * hitRoom_ + 64));
    auto* more = static_cast<int*>(sp_block_take(grown * sizeof(int), true));
    if (!more) return false;
    sp_block_give(hitAt, hitRoom_ * sizeof(int));
    hitAt = more;
    hitRoom_ = grown;
    return true;
  }
  // The marks of the walks, zero, made when a walk first needs them (an
  // ordering that makes no fill-in never does); false when memory runs out.
  bool make_seen() {
    if (seen) return true;
    seen = static_cast<int*>(sp_block_take(slots_ * sizeof(int), true));
    if (!seen) return false;
    std::fill(seen, seen + slots_, 0);
    return true;
  }
  // The element of a long row remembered in the column of `label` (null:
  // none).
  SparseElement* long_row_element(int label) const { return longRowElement ? longRowElement[label] : nullptr; }
  // Remembers e as that element; the table is made at the first (most
  // orderings have no long row) and, being a shortcut only, is done
  // without when there is no memory for it.
  void remember_long_row(int label, SparseElement* e) {
    if (!longRowElement) {
      longRowElement = static_cast<SparseElement**>(sp_block_take(slots_ * sizeof(SparseElement*), false));
      if (!longRowElement) return;
      std::fill(longRowElement, longRowElement + slots_, nullptr);
    }
    longRowElement[label] = e;
  }
  // The copies of the pivot column's values, `stride` reals a label (call
  // once stride is set); false when memory runs out.
  bool init_lower() {
    lowerValue = static_cast<double*>(sp_block_take(static_cast<std::size_t>(stride) * slots_ * sizeof(double), true));
    if (lowerValue && stride == 1) std::fill(lowerValue, lowerValue + slots_, not_lower());
    return lowerValue != nullptr;
  }
  // A real matrix's copy of a row label the pivot column does not hold
  // (see kNotLowerBits).
  static double not_lower() { return std::bit_cast<double>(kNotLowerBits); }
  // Once the ordering is done, room for a sort key per label (as many as a
  // line's entries at most) where the copies of the pivot column's values
  // lay, which nothing reads again.
  uint64_t* sort_keys() { return ::new (static_cast<void*>(lowerValue)) uint64_t[slots_]; }
  // Bytes of `entries` labels, rounded up to whole reals.
  static std::size_t label_bytes(std::size_t entries) {
    return (entries * sizeof(int) + sizeof(double) - 1) / sizeof(double) * sizeof(double);
  }
  // A column with room for exactly `entries`, taken from the pool as it
  // comes (the lines init_starts makes, one after another); false when
  // memory runs out.
  bool make(int label, std::size_t entries) {
    void* block = take(column_bytes(entries));
    if (!block) return false;
    lay_out(label, block, entries);
    line[label].colClass = 0;
    return true;
  }
  // Room for `entries` in the column of `label`, which moves to a block of
  // a size class (see take_line) when it has less; false when memory runs
  // out.
  bool reserve_col(int label, std::size_t entries) {
    return static_cast<std::size_t>(line[label].room) >= entries || grow_col(label, entries);
  }
  // reserve_col's move to a larger block, out of line: most calls find
  // the room there, and would pay this part's prologue for nothing.
  [[gnu::noinline]] bool grow_col(int label, std::size_t entries) {
    const Column old = column(label);
    const unsigned char oldClass = line[label].colClass;
    const int cls = class_for(column_bytes(grown_room(static_cast<std::size_t>(line[label].room), entries)));
    void* block = take_line(cls, line[label].colClass);
    if (!block) return false;
    left_block(oldClass, column_bytes(static_cast<std::size_t>(line[label].room)));
    lay_out(label, block, fit(std::size_t{1} << cls, [this](std::size_t n) { return column_bytes(n); }));
    // The arrays are copied, and each moved entry's element told its
    // value's new place: the elements, scattered in memory, are fetched a
    // few entries ahead.
    const Column grown = column(label);
    const int n = line[label].count;
    std::copy(old.rows, old.rows + n, grown.rows);
    std::copy(old.values, old.values + static_cast<std::size_t>(n) * stride, grown.values);
    std::copy(old.elements, old.elements + n, grown.elements);
    for (int k = 0; k < n; ++k) {
      if (k + 8 < n) __builtin_prefetch(grown.elements[k + 8], 1, 3);
      double* const to = grown.values + k * stride;
      std::memcpy(grown.elements[k]->value, &to, sizeof to);
    }
    give_line(old.rows, oldClass);
    return true;
  }
  // Room for one more entry in the column of `label`; false when memory
  // runs out.
  bool reserve_one(int label) {
    return line[label].count < line[label].room || reserve_col(label, static_cast<std::size_t>(line[label].count) + 1);
  }
  // The same for a row.
  bool make_row(int label, std::size_t entries) {
    void* block = take(row_bytes(entries));
    if (!block) return false;
    lay_out_row(label, block, entries);
    line[label].rowClass = 0;
    return true;
  }
  // Room for one more entry in the row of `label`; false when memory runs
  // out.
  bool reserve_row_one(int label) {
    return line[label].rowCount < line[label].rowRoom || grow_row(label);
  }
  // reserve_row_one for a full row, out of line (see grow_col): its dead
  // entries shed, or a larger block.
  [[gnu::noinline]] bool grow_row(int label) {
    if (shed_dead(label)) return true;
    const Row old = row(label);
    const unsigned char oldClass = line[label].rowClass;
    const auto needed = static_cast<std::size_t>(line[label].rowCount) + 1;
    const int cls = class_for(row_bytes(grown_room(static_cast<std::size_t>(line[label].rowRoom), needed)));
    void* block = take_line(cls, line[label].rowClass);
    if (!block) return false;
    left_block(oldClass, row_bytes(static_cast<std::size_t>(line[label].rowRoom)));
    lay_out_row(label, block, fit(std::size_t{1} << cls, row_bytes));
    const Row grown = row(label);
    std::copy(old.cols, old.cols + line[label].rowCount, grown.cols);
    std::copy(old.elements, old.elements + line[label].rowCount, grown.elements);
    give_line(old.cols, oldClass);
    return true;
  }
  // A full row first sheds its dead entries (elements of L whose columns
  // were pivoted, which stay until a walk meets them): a mesh's rows would
  // otherwise grow to hold them, a third of a 300 x 300 grid's row entries
  // in its last steps. True when that left a quarter of its room free.
  bool shed_dead(int label) {
    const Row r = row(label);
    const int n = line[label].rowCount;
    int kept = 0;
    for (int k = 0; k < n; ++k) {
      if (colPos[r.cols[k]] < step) continue;
      r.cols[kept] = r.cols[k];
      r.elements[kept++] = r.elements[k];
    }
    line[label].rowCount = kept;
    return kept <= line[label].rowRoom - line[label].rowRoom / 4 - 1;
  }
  // After the step that pivoted at the column of `col` and the row of
  // `row` (its elimination and the updates of the counts done): the pivot
  // column (the pivot and L) and the pivot row (the pivot and U) leave the
  // reduced matrix for good. Those of them that grew into blocks of their
  // own (see take_line) retire: their elements, which no later step
  // changes, go to a list in the pool, the column's L and the row's pivot
  // and U, the column's elements taking their values back, and the block
  // goes back for the lines that grow later. With `labelled` set, a retired
  // column's `elements` then lists its L only (`rows` and `values` null), a
  // retired row's its pivot and U (`cols` null), each list with its
  // elements' labels beside it (the row labels of the column's L, the
  // column labels of the row's pivot and U, see retired_labels): the
  // relinking through scratch arrays then reads no element to place it,
  // which for a matrix whose elements lie scattered in memory halves what
  // it waits on. Without it, the lists are chains through the elements'
  // own links instead (see retire_chained). The lines init_starts made stay
  // where they are (their room in the pool serves no other line) until
  // those that stay in the pool retire as chains too, to give its pages
  // back (see pool_lines_to_chain). False when memory for a list runs out
  // (nothing changed; a chain needs none).
  bool retire(int col, int row, const SparseElement* pivot, bool labelled) {
    const int lower = line[col].count - 1;
    const int upper = line[row].rowCount;
    if (!labelled && chainPool_) {
      retire_chained(col, row, pivot, true, true);
      return true;
    }
    const bool down = line[col].colClass != 0;
    const bool across = line[row].rowClass != 0;
    if (!down && !across) return true;
    if (!labelled) {
      retire_chained(col, row, pivot, down, across);
      return true;
    }
    const std::size_t lowerBytes = list_bytes(down ? static_cast<std::size_t>(lower) : 0);
    const std::size_t bytes = lowerBytes + list_bytes(across ? static_cast<std::size_t>(upper) : 0);
    unsigned char* block = nullptr;
    if (bytes > 0) {
      block = static_cast<unsigned char*>(take(bytes));
      if (!block) return false;
    }
    if (down) {
      const Column c = column(col);
      auto* const list = static_cast<SparseElement**>(static_cast<void*>(block));
      int* const labels = static_cast<int*>(static_cast<void*>(list + lower));
      for (int k = 0, at = 0; k <= lower; ++k) {
        if (k + 8 <= lower) __builtin_prefetch(c.elements[k + 8], 1, 3);
        settle(c, k);
        if (c.elements[k] == pivot) continue;
        labels[at] = c.rows[k];
        list[at++] = c.elements[k];
      }
      give_line(c.rows, line[col].colClass);
      line[col].colClass = kRetiredListed;
      line[col].colAt = list;
      line[col].count = lower;
      line[col].room = 0;
    }
    if (across) {
      const Row r = this->row(row);
      auto* const list = static_cast<SparseElement**>(static_cast<void*>(block + lowerBytes));
      std::copy(r.elements, r.elements + upper, list);
      std::copy(r.cols, r.cols + upper, static_cast<int*>(static_cast<void*>(list + upper)));
      give_line(r.cols, line[row].rowClass);
      line[row].rowClass = kRetiredListed;
      line[row].rowAt = list;
      line[row].rowRoom = 0;
    }
    return true;
  }
  // retire without labels, for an ordering whose relinking goes through no
  // scratch arrays: the column's L chained through nextInCol and the row's
  // pivot and U through nextInRow, in no order. While ordering, the links of
  // an element of the reduced matrix are read by nothing (the lists are
  // made again when it ends, and of a partial ordering's rows only the
  // elements left of its first step are walked), so the retired lines take
  // no memory: a 300 x 300 grid's lists took 60 MB, more than a fifth of
  // its element records. The relinking walks the chains of many steps side
  // by side, into room for two lines (see make_chain_room).
  void retire_chained(int col, int row, const SparseElement* pivot, bool down, bool across) {
    chained_ = true;
    if (down) {
      const Column c = column(col);
      const int n = line[col].count;
      SparseElement* head = nullptr;
      for (int k = 0; k < n; ++k) {
        if (k + 8 < n) __builtin_prefetch(c.elements[k + 8], 1, 3);
        settle(c, k);
        SparseElement* e = c.elements[k];
        if (e == pivot) continue;
        e->nextInCol = head;
        head = e;
      }
      retire_block(c.rows, line[col].colClass, column_bytes(static_cast<std::size_t>(line[col].room)));
      line[col].colAt = head;
      line[col].count = n - 1;
      line[col].room = 0;
    }
    if (across) {
      const Row r = this->row(row);
      const int n = line[row].rowCount;
      SparseElement* head = nullptr;
      for (int k = 0; k < n; ++k) {
        if (k + 8 < n) __builtin_prefetch(r.elements[k + 8], 1, 3);
        SparseElement* e = r.elements[k];
        e->nextInRow = head;
        head = e;
      }
      retire_block(r.cols, line[row].rowClass, row_bytes(static_cast<std::size_t>(line[row].rowRoom)));
      line[row].rowAt = head;
      line[row].rowRoom = 0;
    }
  }
  // A line of class `cls` left its block of `bytes`: a block of the pool
  // (class 0) is not taken again (see pool_lines_to_chain).
  void left_block(unsigned char cls, std::size_t bytes) {
    if (cls == 0) poolGone_ += bytes;
  }
  // A retiring line's block of class `cls` and `bytes` goes back, and the
  // line is a chain from now on.
  void retire_block(void* block, unsigned char& cls, std::size_t bytes) {
    left_block(cls, bytes);
    give_line(block, cls);
    cls = kRetiredChained;
  }
  // The lines init_starts makes in one chunk of the pool, at their exact
  // sizes, lie from where the pool stands at begin_pool_lines() to where it
  // stands at end_pool_lines() (only where the heap keeps freed memory:
  // elsewhere the pool's chunks go back to the store of blocks, pages and
  // all, for the next ordering).
  void begin_pool_lines() { poolBegin_ = free_; }
  void end_pool_lines() { poolEnd_ = free_; }
  // Nothing takes the room of a line that left the pool again: a mesh's
  // lines grow out of it into blocks of their own, and those that stay
  // are read once more, by the relinking, after their step. Once a
  // quarter of the pool has left, an ordering that retires lines as chains
  // chains those that stay in the pool too (earlier steps' at once, see
  // leave_pool), and the pages of the pool that then hold no line go back
  // to the system as the lines leave: a 300 x 300 grid's 19 MB before its
  // peak. Nothing faults those pages in again (see Buddies for blocks that
  // are used again).
  bool pool_lines_to_chain() const { return poolEnd_ && !chainPool_ && 4 * poolGone_ >= pool_bytes(); }
  // From now on every step's lines retire as chains, wherever they lie;
  // false (nothing changed) when there is no memory to tell the pages
  // apart.
  bool chain_pool_lines() {
    poolPages_ = static_cast<unsigned char*>(sp_block_take(pool_page_count(), false));
    if (!poolPages_) {
      poolEnd_ = nullptr;
      return false;
    }
    std::fill(poolPages_, poolPages_ + pool_page_count(), 0);
    chainPool_ = true;
    return true;
  }
  // Gives back the pool's pages that hold no line of the reduced matrix,
  // each time another eighth of the pool has left since the last time
  // (and once it all has), after chain_pool_lines.
  void free_pool_pages() {
    if (!chainPool_ || (poolGone_ < poolSwept_ + pool_bytes() / 8 && poolGone_ < pool_bytes())) return;
    if (poolSwept_ >= pool_bytes()) return;
    poolSwept_ = poolGone_;
    static constexpr unsigned char kGiven = 2;
    const std::size_t pages = pool_page_count();
    const std::uintptr_t page = page_bytes();
    const std::uintptr_t base = pool_pages_base();
    for (std::size_t p = 0; p < pages; ++p) {
      if (poolPages_[p] != kGiven) poolPages_[p] = 0;
    }
    const auto hold = [&](const void* at, std::size_t bytes) {
      const auto from = reinterpret_cast<std::uintptr_t>(at);
      if (bytes == 0 || from + bytes <= base || pages == 0) return;
      const std::size_t first = from <= base ? 0 : (from - base) / page;
      const std::size_t last = std::min(pages - 1, (from + bytes - 1 - base) / page);
      for (std::size_t p = first; p <= last; ++p) poolPages_[p] = 1;
    };
    for (std::size_t label = first_; label < slots_; ++label) {
      if (line[label].colClass == 0) hold(line[label].colAt, column_bytes(static_cast<std::size_t>(line[label].room)));
      if (line[label].rowClass == 0) hold(line[label].rowAt, row_bytes(static_cast<std::size_t>(line[label].rowRoom)));
    }
    for (std::size_t p = 0; p < pages;) {
      if (poolPages_[p] != 0) {
        ++p;
        continue;
      }
      std::size_t q = p;
      for (; q < pages && poolPages_[q] == 0; ++q) poolPages_[q] = kGiven;
      hand_back_pages(reinterpret_cast<void*>(base + p * page), (q - p) * page);
      p = q;
    }
  }
  // Whether the column, or the row, of `label` retired as a chain, and the
  // chain's first element (null when it has none).
  bool chained_column(int label) const { return line[label].colClass == kRetiredChained; }
  bool chained_row(int label) const { return line[label].rowClass == kRetiredChained; }
  SparseElement* column_chain(int label) const { return static_cast<SparseElement*>(line[label].colAt); }
  SparseElement* row_chain(int label) const { return static_cast<SparseElement*>(line[label].rowAt); }
  // Room for the elements of the chains the relinking walks at once (null
  // when no line retired as one), chain_room_size() of them: two lines at
  // least (see make_chain_room).
  SparseElement** chain_room() const { return chainRoom_; }
  // Makes that room once the ordering is done, from a free buddy block
  // where there is one large enough: the lines that retired in the last
  // steps left their blocks free, and fresh memory taken now would add to
  // the peak, which comes at the end (the fill-ins grow to the last step).
  // True when the room is made or no line retired as a chain; false when
  // memory runs out (relink_all then links the lists, without scratch
  // memory if it must).
  bool make_chain_room() {
    if (!chained_ || chainRoom_) return true;
    const std::size_t bytes = chain_room_size() * sizeof(SparseElement*);
    const int cls = class_for(bytes);
    if (cls <= Buddies::kLargest) chainRoom_ = static_cast<SparseElement**>(buddies_.take_free(cls));
    chainRoomFromBuddies_ = chainRoom_ != nullptr;
    if (!chainRoom_) chainRoom_ = static_cast<SparseElement**>(sp_block_take(bytes, false));
    return chainRoom_ != nullptr;
  }
  std::size_t chain_room_size() const { return 2 * slots_; }
  // The labels a line retired as a list keeps beside its elements (see
  // retire), one per element in the same order.
  const int* retired_labels(const Column& c, int label) const {
    assert(line[label].colClass == kRetiredListed && "labels of a line that kept none");
    return static_cast<const int*>(static_cast<const void*>(c.elements + line[label].count));
  }
  const int* retired_labels(const Row& r, int label) const {
    assert(line[label].rowClass == kRetiredListed && "labels of a line that kept none");
    return static_cast<const int*>(static_cast<const void*>(r.elements + line[label].rowCount));
  }
  // A block of kHeldFillinBytes for the owner's fill-ins, from a free buddy
  // block once the working memory holds spFillinsFromWorkingBytes: a
  // mesh's fill-ins grow the most in its last steps, while its reduced
  // matrix shrinks and leaves room between the lines that nothing else
  // would take (its peak then holds the element records and the largest
  // the reduced matrix grew to, side by side). The block is never given
  // back: release hands its arena over to the owner. Null when no block is
  // free (no arena is made for one) or the owner has no room to note one
  // more arena.
  void* fillin_block() {
    if (!owner || working_bytes() < spFillinsFromWorkingBytes) return nullptr;
    if (!sp_reserve_held(owner, buddies_.held_arenas() + 1)) return nullptr;
    return buddies_.take_held();
  }
  // Bytes the pool, the buddy blocks and the arrays per line hold (the
  // lines taken from the heap aside).
  std::size_t working_bytes() const {
    std::size_t bytes = buddies_.bytes();
    for (int i = 0; i < chunkCount_; ++i) bytes += chunks_[i].bytes;
    return bytes + slots_ * (sizeof(Line) + 3 * sizeof(int) + 2 * sizeof(double) + 1);
  }
  // The arrays of the column of `label`.
  [[gnu::always_inline]] Column column(int label) const {
    void* const at = line[label].colAt;
    if (line[label].colClass == kRetiredChained) return {nullptr, nullptr, nullptr};
    if (is_retired(line[label].colClass)) return {nullptr, nullptr, static_cast<SparseElement**>(at)};
    auto* const block = static_cast<unsigned char*>(at);
    const auto n = static_cast<std::size_t>(line[label].room);
    auto* const values = static_cast<double*>(static_cast<void*>(block + label_bytes(n)));
    return {static_cast<int*>(at), values, static_cast<SparseElement**>(static_cast<void*>(values + n * stride))};
  }
  // The arrays of the row of `label`.
  Row row(int label) const {
    void* const at = line[label].rowAt;
    if (line[label].rowClass == kRetiredChained) return {nullptr, nullptr};
    if (is_retired(line[label].rowClass)) return {nullptr, static_cast<SparseElement**>(at)};
    auto* const block = static_cast<unsigned char*>(at);
    const auto n = static_cast<std::size_t>(line[label].rowRoom);
    return {static_cast<int*>(at), static_cast<SparseElement**>(static_cast<void*>(block + label_bytes(n)))};
  }
  // Fetches ahead the bookkeeping of the column, and of the row, of
  // `label`: its record, which may straddle two cache lines.
  void fetch_column(int label) const {
    __builtin_prefetch(&line[label].colAt, 0, 3);
    __builtin_prefetch(&line[label].rowClass, 0, 3);
  }
  void fetch_row(int label) const { fetch_column(label); }
  static bool retired(const Column& c) { return c.rows == nullptr; }
  static bool retired(const Row& r) { return r.cols == nullptr; }
  // Room in the pool for `bytes` more (a multiple of 8) in one chunk, so
  // that lines made one after another up to that much fill it exactly;
  // false when memory runs out.
  bool reserve(std::size_t bytes) { return left_ >= bytes || new_chunk(bytes); }
  // Bytes of a column and of a row of `entries` entries.
  std::size_t column_bytes(std::size_t entries) const {
    return label_bytes(entries) + entries * (stride * sizeof(double) + sizeof(SparseElement*));
  }
  static std::size_t row_bytes(std::size_t entries) { return label_bytes(entries) + entries * sizeof(SparseElement*); }
  void append_to_row(int label, int col, SparseElement* e) {
    const Row r = row(label);
    r.cols[line[label].rowCount] = col;
    r.elements[line[label].rowCount++] = e;
  }
  // Entry k of the row of `label` leaves it; the last takes its place.
  void drop_from_row(int label, int k) {
    const Row r = row(label);
    const int last = --line[label].rowCount;
    r.cols[k] = r.cols[last];
    r.elements[k] = r.elements[last];
  }
  double* value(int label, int k) const { return column(label).values + k * stride; }
  // Puts an entry at k of the column of `label` (whose arrays are c) and
  // points its element at its value there.
  void place(const Column& c, int k, int row, SparseElement* e, const double* v) const {
    c.rows[k] = row;
    c.elements[k] = e;
    double* to = c.values + k * stride;
    to[0] = v[0];
    if (stride == 2) to[1] = v[1];
    std::memcpy(e->value, &to, sizeof to);
  }
  void place(int label, int k, int row, SparseElement* e, const double* v) { place(column(label), k, row, e, v); }
  // A new element of value zero at the end of the column of `label`.
  void append(int label, int row, SparseElement* e) {
    static constexpr double kZero[2] = {0.0, 0.0};
    place(label, line[label].count++, row, e, kZero);
  }
  static double* value_of(const SparseElement* e) {
    double* v;
    std::memcpy(&v, e->value, sizeof v);
    return v;
  }
  // The element of entry k of a column (its arrays c) takes its value back
  // (the entry leaves the arrays).
  void settle(const Column& c, int k) const {
    const double* v = c.values + k * stride;
    SparseElement* e = c.elements[k];
    e->value[0] = v[0];
    e->value[1] = stride == 2 ? v[1] : 0.0;
  }
  // Entry k of the column of `label`, of `n` entries, leaves it; the last
  // takes its place.
  [[gnu::always_inline]] void drop(int label, int& n, int k) {
    const Column c = column(label);
    settle(c, k);
    if (k != --n) place(c, k, c.rows[n], c.elements[n], c.values + n * stride);
  }
  double mag(const double* v) const { return stride == 2 ? std::fabs(v[0]) + std::fabs(v[1]) : std::fabs(v[0]); }

 private:
  // Lines that grow, and lines that retire, give their blocks back for the
  // lines that grow later (Buddies): the lines of a mesh grow through the
  // same sizes one after another while the pivoted ones leave, and the
  // reduced matrix at its largest takes a fraction of what every line ever
  // made would (a 300 x 300 grid's, 70 MB of 450). A line that grows takes
  // a block of a whole size class, 2^k bytes (class k), from 64 bytes up;
  // the lines init_starts makes lie one after another in the pool, each of
  // its exact size.
  static int class_for(std::size_t bytes) {
    return std::max(Buddies::kSmallest, static_cast<int>(std::bit_width(bytes - 1)));
  }
  // The room a line of `room` entries that needs `entries` grows to: half
  // as much again at least (a line of whole class then moves to the next).
  static std::size_t grown_room(std::size_t room, std::size_t entries) {
    return std::max(entries, room + room / 2 + 1);
  }
  // The most entries whose bytes (`bytes_of`) fit in `bytes`.
  template <class F>
  static std::size_t fit(std::size_t bytes, F bytes_of) {
    std::size_t n = bytes / (bytes_of(std::size_t{2}) - bytes_of(std::size_t{1}));
    while (n > 0 && bytes_of(n) > bytes) --n;
    return n;
  }
  // A line of room for `entries` at `at` (see column() and row()).
  void lay_out(int label, void* at, std::size_t entries) {
    line[label].colAt = at;
    line[label].room = static_cast<int>(entries);
  }
  void lay_out_row(int label, void* at, std::size_t entries) {
    line[label].rowAt = at;
    line[label].rowRoom = static_cast<int>(entries);
  }
  // A block of class k for a line (cls := where it came from, for
  // give_line): from the buddy blocks up to their largest class, from the
  // heap above; null when memory runs out.
  static constexpr unsigned char kFromHeap = 64;
  // A line retired as a list (with its labels) and as a chain (no size
  // class is this small).
  static constexpr unsigned char kRetiredListed = 1;
  static constexpr unsigned char kRetiredChained = 2;
  static bool is_retired(unsigned char cls) { return cls == kRetiredListed || cls == kRetiredChained; }
  // Bytes of a retired line's list of `entries` elements with their labels.
  static std::size_t list_bytes(std::size_t entries) { return entries * sizeof(SparseElement*) + label_bytes(entries); }
  void* take_line(int k, unsigned char& cls) {
    if (k <= Buddies::kLargest) {
      void* block = buddies_.take(k);
      if (block) cls = static_cast<unsigned char>(k);
      return block;
    }
    void* block = checked_alloc_unzeroed(std::size_t{1} << k);
    if (block) cls = static_cast<unsigned char>(kFromHeap + k);
    return block;
  }
  // Gives back the block of a line of class `cls` (0: one of the pool's,
  // which goes back with the pool). The heap's blocks are plain ones
  // (checked_alloc_unzeroed), freed without checked_free's look-ups.
  void give_line(void* block, unsigned char cls) {
    if (cls >= kFromHeap) {
      std::free(block);
    } else if (cls) {
      buddies_.give(block, cls);
    }
  }

  // Blocks of 2^k bytes, kSmallest <= k <= kLargest, cut from arenas (from
  // the store of blocks) by halving, and made whole again when both halves
  // are free (a buddy system): the lines that grow take the blocks the
  // others leave, whatever their size, at the cost of a few reads and
  // writes, and the blocks of lines made one after another lie near one
  // another. The arenas grow from 64 kB (a small ordering's lines) to
  // 2^kLargest bytes. A free block holds its links, its arena's number and
  // its class; per arena, a bit per 64 bytes tells whether a free block
  // starts there, and another whether a held one does (see take_held): a
  // 300 x 300 grid's arenas take 1 MB of maps.
  class Buddies {
   public:
    static constexpr int kSmallest = 6;
    static constexpr int kLargest = 22;
    Buddies() = default;
    Buddies(const Buddies&) = delete;
    Buddies& operator=(const Buddies&) = delete;
    ~Buddies() { release(); }
    // Bytes of the arenas.
    std::size_t bytes() const { return bytes_; }
    // Gives the arenas back (with their pages when `handBack` is set, see
    // SpReducedMatrix::release), but those holding blocks taken by
    // take_held, which go to `owner` (see hand_over).
    void release(bool handBack = false, SparseMatrix* owner = nullptr) {
      for (int i = 0; i < count_; ++i) {
        const Arena& a = arenas_[i];
        if (a.held > 0) {
          hand_over(a, owner);
        } else {
          if (handBack) hand_back_pages(a.block, a.blockBytes);
          sp_block_give(a.block, a.blockBytes);
        }
        sp_block_give(a.free, map_bytes(a.order));
      }
      heldArenas_ = 0;
      arenas_ = static_cast<Arena*>(checked_free(arenas_));
      byAddress_ = static_cast<int*>(checked_free(byAddress_));
      count_ = room_ = 0;
      bytes_ = 0;
      std::fill(heads_, heads_ + kLargest + 1, nullptr);
    }
    // A block of class k; null when memory runs out.
    void* take(int k) {
      int j = free_class_from(k);
      if (j > kLargest) {
        j = std::max(k, std::min(kFirst + count_, kLargest));
        if (!new_arena(j)) return nullptr;
      }
      FreeBlock* b = heads_[j];
      unlink(b, j);
      Arena& a = arenas_[b->arena];
      const int arena = b->arena;
      auto* at = static_cast<unsigned char*>(static_cast<void*>(b));
      while (j > k) {
        --j;
        put(arena, at + (std::size_t{1} << j), j);
      }
      clear_bit(a.free, unit(a, at));
      return at;
    }
    // A block of class k if one is free (no arena is made for it), null
    // otherwise; it goes back with its arena.
    void* take_free(int k) { return free_class_from(k) > kLargest ? nullptr : take(k); }
    // Arenas holding blocks taken by take_held.
    int held_arenas() const { return heldArenas_; }
    // Held blocks: kHeldFillinBytes, a class of their own.
    static constexpr int kHeldClass = std::bit_width(kHeldFillinBytes - 1);
    static_assert(std::size_t{1} << kHeldClass == kHeldFillinBytes && kHeldClass >= kSmallest &&
                  kHeldClass <= kLargest);
    // A free block of kHeldClass that is never given back (its arena goes
    // to the owner when the blocks are released); null when none is free.
    void* take_held() {
      void* block = take_free(kHeldClass);
      if (!block) return nullptr;
      Arena& a = arenas_[arena_of(block)];
      set_bit(a.heldAt, unit(a, static_cast<unsigned char*>(block)));
      if (a.held++ == 0) ++heldArenas_;
      return block;
    }
    // Gives back a block of class k.
    void give(void* block, int k) {
      const int arena = arena_of(block);
      Arena& a = arenas_[arena];
      std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) - a.base);
      for (; k < a.order; ++k) {
        const std::size_t buddy = offset ^ (std::size_t{1} << k);
        if (!bit(a.free, buddy >> kSmallest)) break;
        auto* b = static_cast<FreeBlock*>(static_cast<void*>(a.base + buddy));
        if (b->cls != k) break;
        clear_bit(a.free, buddy >> kSmallest);
        unlink(b, k);
        offset &= ~(std::size_t{1} << k);
      }
      put(arena, a.base + offset, k);
    }

   private:
    static constexpr int kFirst = 16;
    // A free block keeps its pages until the ordering ends (release): the
    // lines that grow take the blocks the others left soon after, and a
    // block whose pages had gone back to the system would be faulted in and
    // cleared again page by page (or a whole huge page for a few kilobytes),
    // which cost a 300 x 300 grid's ordering more than half its time under
    // load, to spare 8 % of its peak. Giving back only the blocks that wait
    // free the longest, in a mesh's last steps (where its peak comes, the
    // fill-ins growing the most while the reduced matrix shrinks), cost as
    // much: the huge pages those steps work in are split, and 9 % off the
    // peak was not worth 60 % more time.
    static std::size_t units(int order) { return std::size_t{1} << (order - kSmallest); }
    // The maps of an arena of 2^order bytes: words of 64 bits a map, two
    // maps side by side.
    static std::size_t map_words(int order) { return std::max<std::size_t>(1, units(order) / 64); }
    static std::size_t map_bytes(int order) { return 2 * map_words(order) * sizeof(uint64_t); }
    static bool bit(const uint64_t* map, std::size_t u) { return (map[u / 64] >> (u % 64)) & 1U; }
    static void set_bit(uint64_t* map, std::size_t u) { map[u / 64] |= uint64_t{1} << (u % 64); }
    static void clear_bit(uint64_t* map, std::size_t u) { map[u / 64] &= ~(uint64_t{1} << (u % 64)); }
    struct FreeBlock {
      FreeBlock* next;
      FreeBlock* previous;
      int arena;
      int cls;
    };
    struct Arena {
      unsigned char* base;  // 2^order bytes
      uint64_t* free;       // [map_words(order)]: the units where a free block starts
      uint64_t* heldAt;     // [map_words(order)], after `free`: where a held block does
      int order;
      int held;  // blocks taken by take_held
      // The block it lies in (see new_arena).
      void* block;
      std::size_t blockBytes;
    };
    // An arena holding blocks taken by take_held goes to the owner, whose
    // room for it take_held's caller reserved. Nothing else uses it while
    // the owner lives: the pages of the rest of it go back to the system.
    static void hand_over(const Arena& a, SparseMatrix* owner) {
      assert(owner && owner->heldCount < owner->heldRoom && "an arena of fill-ins with no owner to keep it");
      const std::size_t n = units(a.order);
      std::size_t gap = 0;
      for (std::size_t w = 0; w < map_words(a.order); ++w) {
        for (uint64_t bits = a.heldAt[w]; bits; bits &= bits - 1) {
          const std::size_t u = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (u > gap) hand_back_pages(a.base + (gap << kSmallest), (u - gap) << kSmallest);
          gap = u + units(kHeldClass);
        }
      }
      if (n > gap) hand_back_pages(a.base + (gap << kSmallest), (n - gap) << kSmallest);
      owner->heldBlocks[owner->heldCount++] = {a.block, a.blockBytes};
    }
    // The smallest class from k on that has a free block (kLargest + 1:
    // none has).
    int free_class_from(int k) const {
      while (k <= kLargest && !heads_[k]) ++k;
      return k;
    }
    static std::size_t unit(const Arena& a, const unsigned char* at) {
      return static_cast<std::size_t>(at - a.base) >> kSmallest;
    }
    void put(int arena, unsigned char* at, int k) {
      auto* b = static_cast<FreeBlock*>(static_cast<void*>(at));
      b->arena = arena;
      b->cls = k;
      b->previous = nullptr;
      b->next = heads_[k];
      if (b->next) b->next->previous = b;
      heads_[k] = b;
      set_bit(arenas_[arena].free, unit(arenas_[arena], at));
    }
    void unlink(FreeBlock* b, int k) {
      if (b->previous) {
        b->previous->next = b->next;
      } else {
        heads_[k] = b->next;
      }
      if (b->next) b->next->previous = b->previous;
    }
    // The arena holding `block` (the arenas sorted by address in
    // byAddress_).
    int arena_of(const void* block) const {
      const auto* at = static_cast<const unsigned char*>(block);
      int low = 0;
      int high = count_ - 1;
      while (low < high) {  // the last arena whose base is at or below `at`
        const int middle = (low + high + 1) / 2;
        if (arenas_[byAddress_[middle]].base <= at) {
          low = middle;
        } else {
          high = middle - 1;
        }
      }
      return byAddress_[low];
    }
    // One more arena of 2^order bytes, wholly free; false when memory runs
    // out.
    bool new_arena(int order) {
      if (count_ == room_) {
        const int more = 2 * room_ + 8;
        auto* grown = static_cast<Arena*>(checked_realloc(arenas_, static_cast<std::size_t>(more) * sizeof(Arena)));
        if (!grown) return false;
        arenas_ = grown;
        auto* order = static_cast<int*>(checked_realloc(byAddress_, static_cast<std::size_t>(more) * sizeof(int)));
        if (!order) return false;
        byAddress_ = order;
        room_ = more;
      }
      // Where blocks are taken at the sizes asked for, an arena starts on
      // the first page boundary of a block a page longer: the blocks it
      // hands over (see hand_over) then cover whole pages, and the pages
      // between them go back whole.
      const std::size_t bytes = std::size_t{1} << order;
      const std::size_t pad = sp_block_capacity(bytes + page_bytes()) == bytes + page_bytes() ? page_bytes() : 0;
      void* block = sp_block_take(bytes + pad, true);
      if (!block) return false;
      auto* base = static_cast<unsigned char*>(block);
      if (pad) base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(block) + pad - 1) & ~(pad - 1));
      auto* free = static_cast<uint64_t*>(sp_block_take(map_bytes(order), true));
      if (!free) {
        sp_block_give(block, bytes + pad);
        return false;
      }
      std::fill(free, free + 2 * map_words(order), uint64_t{0});
      const int arena = count_++;
      bytes_ += bytes;
      arenas_[arena] = {base, free, free + map_words(order), order, 0, block, bytes + pad};
      int at = arena;
      while (at > 0 && arenas_[byAddress_[at - 1]].base > base) {
        byAddress_[at] = byAddress_[at - 1];
        --at;
      }
      byAddress_[at] = arena;
      put(arena, base, order);
      return true;
    }

    Arena* arenas_ = nullptr;
    int* byAddress_ = nullptr;
    int count_ = 0;
    int room_ = 0;
    std::size_t bytes_ = 0;  // of the arenas
    int heldArenas_ = 0;
    FreeBlock* heads_[kLargest + 1] = {};
  };
  // `bytes` (a multiple of 8) from the pool; null when memory runs out.
  void* take(std::size_t bytes) {
    if (left_ < bytes) {
      // Chunks grow with the pool, from 64 kB to 4 MB: sizes the store of
      // blocks keeps for the next ordering.
      const std::size_t grown = std::min(std::max(std::size_t{1} << 16, taken_ / 2), std::size_t{1} << 22);
      if (!new_chunk(std::max(bytes, grown))) return nullptr;
    }
    unsigned char* out = free_;
    free_ += bytes;
    left_ -= bytes;
    taken_ += bytes;
    return out;
  }

  // A chunk of at least `bytes` (a multiple of 8) that the pool takes from
  // next; false when memory runs out.
  bool new_chunk(std::size_t bytes) {
    if (chunkCount_ == chunkRoom_) {
      const int more = 2 * chunkRoom_ + 8;
      auto* grown = static_cast<Chunk*>(checked_realloc(chunks_, static_cast<std::size_t>(more) * sizeof(Chunk)));
      if (!grown) return false;
      chunks_ = grown;
      chunkRoom_ = more;
    }
    const std::size_t size = sp_block_capacity(bytes);
    auto* chunk = static_cast<unsigned char*>(sp_block_take(size, true));
    if (!chunk) return false;
    chunks_[chunkCount_++] = {chunk, size};
    free_ = chunk;
    left_ = size / sizeof(double) * sizeof(double);
    return true;
  }

  struct Chunk {
    unsigned char* block;
    std::size_t bytes;
  };
  std::size_t slots_ = 0;
  std::size_t first_ = 0;
  std::size_t hitRoom_ = 0;
  SparseElement** chainRoom_ = nullptr;
  // Whether a line retired as a chain, and whether chainRoom_ is a buddy
  // block (which goes back with its arena).
  bool chained_ = false;
  bool chainRoomFromBuddies_ = false;
  // The pool's lines (see begin_pool_lines), the bytes of them that left
  // it, as of the last time its pages were looked at, whether the rest
  // retire as chains, and per whole page of it, whether it holds a line
  // (1) or went back to the system (2).
  unsigned char* poolBegin_ = nullptr;
  unsigned char* poolEnd_ = nullptr;
  std::size_t poolGone_ = 0;
  std::size_t poolSwept_ = 0;
  bool chainPool_ = false;
  unsigned char* poolPages_ = nullptr;
  std::size_t pool_bytes() const { return static_cast<std::size_t>(poolEnd_ - poolBegin_); }
  std::uintptr_t pool_pages_base() const {
    return (reinterpret_cast<std::uintptr_t>(poolBegin_) + page_bytes() - 1) & ~(page_bytes() - 1);
  }
  std::size_t pool_page_count() const {
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(poolEnd_) & ~(page_bytes() - 1);
    return end > pool_pages_base() ? (end - pool_pages_base()) / page_bytes() : 0;
  }
  Chunk* chunks_ = nullptr;
  int chunkCount_ = 0;
  int chunkRoom_ = 0;
  unsigned char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t taken_ = 0;
  Buddies buddies_;
};

namespace {

using Column = SpReducedMatrix::Column;

std::pair<int, int> line_lengths(const SpReducedMatrix* reduced, int i) {
  return {reduced->line[i].rowCount, reduced->line[i].count};
}

// Magnitude of an element of the reduced matrix while ordering.
double reduced_mag(const SparseMatrix* m, const SparseElement* e) {
  return m->reduced->mag(SpReducedMatrix::value_of(e));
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

double value_load(const double* v, double) { return v[0]; }
SpComplex value_load(const double* v, SpComplex) { return {v[0], v[1]}; }
void value_store(double* v, double x) { v[0] = x; }
void value_store(double* v, SpComplex x) {
  v[0] = x.re;
  v[1] = x.im;
}

// ---------------------------------------------------------------------------
// Starts of the reduced matrix (valid while ordering, for lines >= step).

Column col_entries(const SparseMatrix* m, int col) {
  return m->reduced->column(m->colLabel[col]);
}
int col_count(const SparseMatrix* m, int col) { return m->reduced->line[m->colLabel[col]].count; }

// An entry whose row was pivoted (at an earlier step, or at this one for the
// arrays of the pivot row's columns): an element of U that left the reduced
// matrix. The elimination takes such entries out of a column when it walks
// it, and leaves them where it does not; every walk of an array skips them.
bool dead(const SparseMatrix* m, int rowLabel) { return m->rowPos[rowLabel] < m->reduced->step; }

// Likewise an entry of a row whose column was pivoted: an element of L. The
// walks of a row take such entries out of it.
bool dead_in_row(const SparseMatrix* m, int colLabel) { return m->colPos[colLabel] < m->reduced->step; }

// Also starts the labels: every line is its own label when the ordering
// begins. False (error 8) when the column arrays cannot be made.
bool init_starts(SparseMatrix* m, int step, SpReducedMatrix* reduced) {
  // The intermediate vector holds 2 x (allocatedSize + 2) reals: room for
  // the four maps of size + 1 entries.
  static_assert(2 * sizeof(double) >= 4 * sizeof(int));
  int* maps = static_cast<int*>(static_cast<void*>(m->intermediate));
  const int lines = m->size + 1;
  m->rowPos = maps;
  m->colPos = maps + lines;
  m->rowLabel = maps + 2 * lines;
  m->colLabel = maps + 3 * lines;
  for (int i = 0; i <= m->size; ++i) {
    m->rowPos[i] = m->colPos[i] = m->rowLabel[i] = m->colLabel[i] = i;
    m->scratchPointers[i] = nullptr;  // a reorder's elimination leaves places here
  }
  // The lengths of the reduced lines (init leaves every count zero), and
  // whether a real matrix holds imaginary parts (it keeps them only then).
  if (!reduced->init(m->size + 1, step)) return false;
  reduced->colPos = m->colPos;
  bool imaginary = m->complex != 0;
  for (int c = step; c <= m->size; ++c) {
    int count = 0;
    for (const SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      if (e->row < step) continue;
      ++count;
      ++reduced->line[e->row].rowCount;
      imaginary |= e->value[1] != 0.0;
    }
    reduced->line[c].count = count;
  }
  reduced->stride = imaginary ? 2 : 1;
  if (!reduced->init_lower()) return false;
  // The lines, each with room for its entries only (a line that gains a
  // fill-in moves; most of a large circuit's never do), one after another
  // in the pool, all made before any element moves its value into a column (so
  // that running out of memory here leaves every value where it was); the
  // rows are filled from the columns. Where the heap keeps freed memory
  // (the store of blocks keeps none, see sp_block_give), all of them go in
  // one chunk of the size they take; elsewhere in chunks the store keeps
  // for the next ordering.
  if (heap_keeps_freed_memory()) {
    std::size_t bytes = 0;
    for (int i = step; i <= m->size; ++i) {
      bytes += reduced->row_bytes(static_cast<std::size_t>(reduced->line[i].rowCount)) +
               reduced->column_bytes(static_cast<std::size_t>(reduced->line[i].count));
    }
    if (!reduced->reserve(bytes)) return false;
    reduced->begin_pool_lines();
  }
  for (int r = step; r <= m->size; ++r) {
    const int count = reduced->line[r].rowCount;
    if (!reduced->make_row(r, static_cast<std::size_t>(count))) return false;
    reduced->line[r].rowCount = 0;
  }
  for (int c = step; c <= m->size; ++c) {
    const int count = reduced->line[c].count;
    if (!reduced->make(c, static_cast<std::size_t>(count))) return false;
  }
  if (heap_keeps_freed_memory()) reduced->end_pool_lines();
  for (int c = step; c <= m->size; ++c) {
    reduced->line[c].count = 0;
    double largest = 0.0;
    for (SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      if (e->row < step) continue;
      largest = std::max(largest, sp_mag(e));
      reduced->append_to_row(e->row, c, e);
      reduced->place(c, reduced->line[c].count++, e->row, e, e->value);
    }
    reduced->line[c].set_bound(largest);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Column scans.

// Largest magnitude from e down its column.
double largest_from(const SparseElement* e) {
  double largest = 0.0;
  for (; e; e = e->nextInCol) {
    const double mag = sp_mag(e);
    if (mag > largest) largest = mag;
  }
  return largest;
}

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
// entries (but for a retired column's, settled when it retired).
void settle_column(SpReducedMatrix* reduced, int label) {
  const Column c = reduced->column(label);
  if (SpReducedMatrix::retired(c)) return;
  const SparseElement* const* elements = c.elements;
  for (int k = 0, n = reduced->line[label].count; k < n; ++k) {
    if (k + 8 < n) __builtin_prefetch(elements[k + 8], 1, 3);
    reduced->settle(c, k);
  }
}

// Ends an ordering that began at firstStep: every element of the reduced
// matrix takes its value back from its entry.
void settle_all(SparseMatrix* m, int firstStep) {
  for (int label = firstStep; label <= m->size; ++label) settle_column(m->reduced, label);
}

// settle_all but for the columns pivoted before endStep, whose elements
// the relinking settles as it walks their entries (gather_final with
// `settle`): after an ordering that pivoted every step, nothing.
void settle_unpivoted(SparseMatrix* m, int firstStep, int endStep) {
  if (endStep > m->size) return;
  for (int label = firstStep; label <= m->size; ++label) {
    if (m->colPos[label] >= endStep) settle_column(m->reduced, label);
  }
}

// For an ordering that began at firstStep and pivoted steps up to (not
// including) endStep, after settle_all (or, with `settle` set, after
// settle_unpivoted: the entries of the pivot columns, which hold the pivot
// and L alone, then settle as the walk meets them, before fn sees them):
// fn(e, row, col) is called once for
// every element of the matrix with its final row and column. Outside the
// reduced matrix the elements come from the row lists (which, when
// `detach` is set, this detaches: the caller links them all again); inside
// it, the pivot and U of each pivoted row and the whole of each row not
// pivoted come from the row arrays, and L from the pivot columns' arrays,
// which keep it (of a retired line, from its list or its chain). The
// elements' own row and column are read only outside the reduced matrix
// and in the chains of retired lines (the lists keep labels), before fn
// sees them. The elements from the rows come first, then between() is
// called, then those of the pivot columns, in column order (the columns
// are taken in order, each its elements' final one).
struct NothingBetween {
  void operator()() const {}
};
template <class F, class G = NothingBetween>
void gather_final(SparseMatrix* m, int firstStep, int endStep, bool detach, F fn, bool settle = false,
                  G between = {}) {
  SpReducedMatrix* reduced = m->reduced;
  // An ordering of the whole matrix leaves nothing outside the reduced
  // matrix: the lists are not read (their heads lie scattered).
  const int listed = firstStep > 1 ? m->size : 0;
  if (detach) std::fill(m->firstInRow + listed + 1, m->firstInRow + m->size + 1, nullptr);
  for (int r = 1; r <= listed; ++r) {
    SparseElement* e = m->firstInRow[r];
    if (detach) m->firstInRow[r] = nullptr;
    // A row of the reduced matrix keeps its earlier steps' elements first
    // (the lists were sorted); the rest of the list is out of date.
    for (SparseElement* next; e && (r < firstStep || e->col < firstStep); e = next) {
      next = e->nextInRow;
      fn(e, r, m->colPos[e->col]);
    }
  }
  // What leads to the lines, scattered in memory, is fetched early: the
  // list of the line after next, and the record of the one after that.
  const auto fetch_leads = [reduced](const int* labels, int at, int end, bool rows) {
    if (at + 3 < end) reduced->fetch_column(labels[at + 3]);  // the whole record
    if (at + 2 < end) {
      const int label = labels[at + 2];
      if (rows) {
        const SpReducedMatrix::Row r = reduced->row(label);
        if (SpReducedMatrix::retired(r)) __builtin_prefetch(r.elements, 0, 3);
      } else {
        const Column c = reduced->column(label);
        if (SpReducedMatrix::retired(c)) __builtin_prefetch(c.elements, 0, 3);
      }
    }
  };
  for (int r = firstStep; r <= m->size; ++r) {
    const int label = m->rowLabel[r];
    const SpReducedMatrix::Row row = reduced->row(label);
    const int n = reduced->line[label].rowCount;
    fetch_leads(m->rowLabel, r, m->size + 1, true);
    if (reduced->chained_row(label)) {
      // fn may link the element along its row: its successor is read first.
      for (SparseElement *e = reduced->row_chain(label), *next; e; e = next) {
        next = e->nextInRow;
        fn(e, r, m->colPos[e->col]);
      }
      continue;
    }
    if (SpReducedMatrix::retired(row)) {
      // Its pivot and U, with their column labels.
      const int* labels = reduced->retired_labels(row, label);
      for (int k = 0; k < n; ++k) fn(row.elements[k], r, m->colPos[labels[k]]);
      continue;
    }
    const int from = std::min(r, endStep);
    for (int k = 0; k < n; ++k) {
      const int c = m->colPos[row.cols[k]];
      if (c >= from) fn(row.elements[k], r, c);
    }
  }
  between();
  for (int s = firstStep; s < endStep; ++s) {
    const Column c = col_entries(m, s);
    const int n = col_count(m, s);
    fetch_leads(m->colLabel, s, endStep, false);
    if (reduced->chained_column(m->colLabel[s])) {
      for (SparseElement *e = reduced->column_chain(m->colLabel[s]), *next; e; e = next) {
        next = e->nextInCol;
        fn(e, m->rowPos[e->row], s);
      }
      continue;
    }
    if (SpReducedMatrix::retired(c)) {
      // Its L, with their row labels.
      const int* labels = reduced->retired_labels(c, m->colLabel[s]);
      for (int k = 0; k < n; ++k) fn(c.elements[k], m->rowPos[labels[k]], s);
      continue;
    }
    for (int k = 0; k < n; ++k) {
      if (settle) reduced->settle(c, k);
      const int r = m->rowPos[c.rows[k]];
      if (r > s) fn(c.elements[k], r, s);
    }
  }
}

// Links every element, whose row and column are final, from the unsorted
// row lists: every column list rebuilt from the rows and every row list
// from the columns, so that both come out sorted.
void link_from_rows(SparseMatrix* m) {
  for (int c = 1; c <= m->size; ++c) m->firstInCol[c] = nullptr;
  for (int r = m->size; r >= 1; --r) {
    for (SparseElement* e = m->firstInRow[r]; e; e = e->nextInRow) {
      e->nextInCol = m->firstInCol[e->col];
      m->firstInCol[e->col] = e;
    }
  }
  for (int r = 1; r <= m->size; ++r) m->firstInRow[r] = nullptr;
  for (int c = m->size; c >= 1; --c) {
    for (SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      e->nextInRow = m->firstInRow[e->row];
      m->firstInRow[e->row] = e;
    }
  }
}

// The lists made again from gather_final without scratch memory, after
// settle_unpivoted: each row list unsorted, then sorted through the
// columns.
void relink_lists(SparseMatrix* m, int firstStep, int endStep) {
  gather_final(
      m, firstStep, endStep, true,
      [m](SparseElement* e, int r, int c) {
        e->row = r;
        e->col = c;
        e->nextInRow = m->firstInRow[r];
        m->firstInRow[r] = e;
      },
      true);
  link_from_rows(m);
}

// A block from the store of blocks, given back when it goes out of scope;
// null when memory runs out (not the engine's to report: the callers have
// a slower way without it).
class Scratch {
 public:
  explicit Scratch(std::size_t bytes) : block_(sp_block_take(bytes, false)), bytes_(bytes) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { sp_block_give(block_, bytes_); }
  template <class T>
  T* as() const {
    return static_cast<T*>(block_);
  }

 private:
  void* block_;
  std::size_t bytes_;
};

// An element with its final row and column, as the relinking gathers it.
struct Placed {
  SparseElement* e;
  int row;
  int col;
};

// The same with scratch arrays, by counting sorts that read and write no
// element: one walk of the reduced matrix reads each element once and
// notes it with its final row and column (and counts the elements of every
// final row and column); the reduced matrix is then given back, and two
// stable counting sorts of the notes' indexes, by column, then by row, put
// them in row order with ascending columns within a row, from which each
// element gets its row and column and is linked into both lists in one
// pass: the elements, scattered in memory, are read once and written once
// (the three passes over them of a sort of element addresses took a fifth
// of a 100 x 100 grid's ordering). An ordering from the first step sorts
// only the notes from the rows by column: those from the pivot columns
// come in column order already (see gather_final), and each lies left of
// every note of its row from the rows (L left of the pivot and U), so
// they go into the rows first, in the order they came, read in sequence.
// Falls back to the list passes when the scratch memory cannot be had.
void relink_all(SparseMatrix* m, int firstStep, int endStep) {
  const auto capacity = static_cast<std::size_t>(m->elementCount);
  const auto lines = static_cast<std::size_t>(m->size) + 2;
  settle_unpivoted(m, firstStep, endStep);
  Scratch colStarts(lines * sizeof(int));
  Scratch rowStarts(lines * sizeof(int));
  Scratch gathered((capacity + 1) * sizeof(Placed));
  if (!colStarts.as<void>() || !rowStarts.as<void>() || !gathered.as<void>()) {
    relink_lists(m, firstStep, endStep);
    m->reduced->release();
    return;
  }
  int* colStart = colStarts.as<int>();
  int* rowStart = rowStarts.as<int>();
  std::fill(colStart, colStart + lines, 0);
  std::fill(rowStart, rowStart + lines, 0);
  auto* all = gathered.as<Placed>();
  std::size_t count = 0;
  // Notes from the pivot columns from here on (see above): with no list
  // outside the reduced matrix, all[sorted ..] need no sort by column.
  std::size_t sorted = SIZE_MAX;
  gather_final(
      m, firstStep, endStep, true,
      [&](SparseElement* e, int r, int c) {
        assert(count < capacity && "more elements than were made");
        all[count++] = {e, r, c};
        if (sorted == SIZE_MAX) ++colStart[c + 1];
        ++rowStart[r + 1];
      },
      true,
      [&]() {
        if (firstStep == 1) sorted = count;
      });
  if (sorted == SIZE_MAX) sorted = count;
  m->reduced->release();
  for (std::size_t k = 1; k < lines; ++k) {
    colStart[k] += colStart[k - 1];
    rowStart[k] += rowStart[k - 1];
  }
  Scratch byColumnBlock((capacity + 1) * sizeof(int));
  Scratch byRowBlock((capacity + 1) * sizeof(int));
  auto* byColumn = byColumnBlock.as<int>();
  auto* byRow = byRowBlock.as<int>();
  if (!byColumn || !byRow) {
    for (int r = 1; r <= m->size; ++r) m->firstInRow[r] = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      SparseElement* e = all[i].e;
      e->row = all[i].row;
      e->col = all[i].col;
      e->nextInRow = m->firstInRow[e->row];
      m->firstInRow[e->row] = e;
    }
    link_from_rows(m);
    return;
  }
  for (std::size_t i = 0; i < sorted; ++i) byColumn[colStart[all[i].col]++] = static_cast<int>(i);
  for (std::size_t i = sorted; i < count; ++i) byRow[rowStart[all[i].row]++] = static_cast<int>(i);
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < sorted; ++i) {
    if (i + kAhead < sorted) __builtin_prefetch(&all[byColumn[i + kAhead]], 0, 3);
    const int j = byColumn[i];
    byRow[rowStart[all[j].row]++] = j;
  }
  // Taken from the last backwards, each column gets its elements in
  // descending row order and each row in descending column order: pushed
  // onto the heads, both lists come out ascending.
  for (int i = 1; i <= m->size; ++i) m->firstInCol[i] = m->firstInRow[i] = nullptr;
  for (std::size_t i = count; i-- > 0;) {
    if (i >= 2 * kAhead) __builtin_prefetch(&all[byRow[i - 2 * kAhead]], 0, 3);
    if (i >= kAhead) __builtin_prefetch(all[byRow[i - kAhead]].e, 1, 3);  // the elements lie scattered
    const Placed& p = all[byRow[i]];
    SparseElement* e = p.e;
    e->row = p.row;
    e->col = p.col;
    e->nextInCol = m->firstInCol[p.col];
    m->firstInCol[p.col] = e;
    e->nextInRow = m->firstInRow[p.row];
    m->firstInRow[p.row] = e;
  }
}

// The lists of an ordering of the whole matrix that pivoted every step,
// made from its pivots' lines alone (every element lies in one of them):
// step by step from the last, the L of its column and the pivot and U of
// its row get their final rows and columns and are sorted (rows ascending
// down the column, columns ascending along the row) and chained, the
// column's L as its list's tail and the row as its list's tail; the row's
// elements then go at the heads of their columns' lists and the column's
// at the heads of their rows', so that each list, taken from the last step
// back, comes out in order. The lines retired as chains (see
// retire_chained) are read into the room made for them a batch of steps
// at a time, the chains of the batch walked side by side: one chain's
// walk waits on each element in turn. Needs no more memory (the sort keys
// take the reduced matrix's room); gives the reduced matrix back.
void relink_retired(SparseMatrix* m) {
  SpReducedMatrix* reduced = m->reduced;
  settle_all(m, 1);  // the lines that did not retire
  // The elements of step s's column (with the pivot first once sorted,
  // `skip` 1, where the column did not retire) and of its row.
  struct Lines {
    SparseElement** lower = nullptr;
    int lowerCount = 0;
    int skip = 0;
    SparseElement** upper = nullptr;
    int upperCount = 0;
  };
  auto lines = [&](int s) {
    const int col = m->colLabel[s];
    const int row = m->rowLabel[s];
    Lines l;
    const Column c = reduced->column(col);
    l.lower = c.elements;
    l.lowerCount = reduced->line[col].count;
    l.skip = SpReducedMatrix::retired(c) ? 0 : 1;
    l.upper = reduced->row(row).elements;
    l.upperCount = reduced->line[row].rowCount;
    return l;
  };
  uint64_t* const keys = reduced->sort_keys();
  // Chains the count elements of a line in ascending order of their `by`
  // through `link`, but for the first `skip` of that order (the pivot);
  // the head of the chain. Sorted by keys of `by` and the place in the
  // line, packed into one integer: the comparisons read no element.
  const auto chain_sorted = [keys](SparseElement* const* line, int count, int skip, int SparseElement::*by,
                                   SparseElement* SparseElement::*link) {
    for (int k = 0; k < count; ++k) keys[k] = static_cast<uint64_t>(line[k]->*by) << 32 | static_cast<uint32_t>(k);
    std::sort(keys, keys + count);
    SparseElement* head = nullptr;
    for (int k = count; k-- > skip;) {
      SparseElement* e = line[static_cast<uint32_t>(keys[k])];
      e->*link = head;
      head = e;
    }
    return head;
  };
  // One step's lines, their elements' rows and columns made final, sorted
  // and linked.
  const auto relink_step = [&](int s, const Lines& here) {
    SparseElement** const lower = here.lower;
    SparseElement** const upper = here.upper;
    // The row first: it holds the pivot, which a column that did not
    // retire holds too.
    for (int k = 0; k < here.upperCount; ++k) {
      SparseElement* e = upper[k];
      e->row = s;
      e->col = m->colPos[e->col];
    }
    const SparseElement* const pivot = m->diag[s];
    for (int k = 0; k < here.lowerCount; ++k) {
      SparseElement* e = lower[k];
      if (e == pivot) continue;
      e->row = m->rowPos[e->row];
      e->col = s;
    }
    m->firstInCol[s] = chain_sorted(lower, here.lowerCount, here.skip, &SparseElement::row, &SparseElement::nextInCol);
    m->firstInRow[s] = chain_sorted(upper, here.upperCount, 0, &SparseElement::col, &SparseElement::nextInRow);
    // The pivot (first of the row) goes above the column's L; the rest of
    // the row above the L of later columns and the U of later rows.
    for (int k = 0; k < here.upperCount; ++k) {
      SparseElement* e = upper[k];
      e->nextInCol = m->firstInCol[e->col];
      m->firstInCol[e->col] = e;
    }
    for (int k = 0; k < here.lowerCount; ++k) {
      SparseElement* e = lower[k];
      if (e == pivot) continue;
      e->nextInRow = m->firstInRow[e->row];
      m->firstInRow[e->row] = e;
    }
  };
  // A chain being read: its next element, where it goes (up to `end`, its
  // line's count), and which link leads on.
  struct Walk {
    SparseElement* e;
    SparseElement** to;
    SparseElement** end;
    bool alongRow;
  };
  static constexpr int kBatch = 16;
  SparseElement** const room = reduced->chain_room();
  const std::size_t roomSize = room ? reduced->chain_room_size() : 0;
  Lines batch[kBatch];
  Walk walks[2 * kBatch];
  for (int top = m->size; top >= 1;) {
    // The steps top, top - 1, ... while their chains fit the room (one
    // step's always do: two lines of at most size elements).
    int n = 0;
    int walking = 0;
    std::size_t used = 0;
    for (; n < kBatch && top - n >= 1; ++n) {
      const int s = top - n;
      Lines l = lines(s);
      const bool down = reduced->chained_column(m->colLabel[s]);
      const bool across = reduced->chained_row(m->rowLabel[s]);
      const std::size_t need = (down ? static_cast<std::size_t>(l.lowerCount) : 0) +
                               (across ? static_cast<std::size_t>(l.upperCount) : 0);
      if (n > 0 && used + need > roomSize) break;
      if (down) {
        l.lower = room + used;
        used += static_cast<std::size_t>(l.lowerCount);
        if (SparseElement* head = reduced->column_chain(m->colLabel[s])) {
          walks[walking++] = {head, l.lower, l.lower + l.lowerCount, false};
        }
      }
      if (across) {
        l.upper = room + used;
        used += static_cast<std::size_t>(l.upperCount);
        if (SparseElement* head = reduced->row_chain(m->rowLabel[s])) {
          walks[walking++] = {head, l.upper, l.upper + l.upperCount, true};
        }
      }
      batch[n] = l;
    }
    // The chains, an element of each in turn: their reads wait side by
    // side.
    while (walking > 0) {
      for (int w = 0; w < walking;) {
        Walk& walk = walks[w];
        assert(walk.to < walk.end && "a retired line's chain longer than the line");
        *walk.to++ = walk.e;
        walk.e = walk.alongRow ? walk.e->nextInRow : walk.e->nextInCol;
        if (walk.e) {
          ++w;
        } else {
          assert(walk.to == walk.end && "a retired line's chain shorter than the line");
          walk = walks[--walking];
        }
      }
    }
    // The elements of lines in arrays lie scattered: the next step's are
    // fetched while this one's are worked on (the chains' are at hand; the
    // next batch's are not read yet, and lines() leaves them null).
    for (int i = 0; i < n; ++i) {
      const Lines next = i + 1 < n ? batch[i + 1] : top - n >= 1 ? lines(top - n) : Lines{};
      for (int k = 0; next.lower && k < next.lowerCount; ++k) __builtin_prefetch(next.lower[k], 1, 3);
      for (int k = 0; next.upper && k < next.upperCount; ++k) __builtin_prefetch(next.upper[k], 1, 3);
      relink_step(top - i, batch[i]);
    }
    top -= n;
  }
  reduced->release();
}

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

// ---------------------------------------------------------------------------
// Elimination and factorisation.

int matrix_is_singular(SparseMatrix* m, int step) {
  m->singularRow = m->intToExtRow[step];
  m->singularCol = m->intToExtCol[step];
  m->error = ERR_SINGULAR;
  return ERR_SINGULAR;
}

// A fill-in at (row, col) of the sorted lists (a reorder that keeps the
// order), linked after *above in its column and after *rowStart in its row
// (every element before it lies left of col).
SparseElement* create_fillin(SparseMatrix* m, int row, int col, SparseElement** above, SparseElement** rowStart) {
  return sp_create_element(m, row, col, above, true, rowStart);
}

// Right-looking elimination of one step of the present order (sorted lists,
// fields holding positions) with the pivot at (step, step):
// scale the pivot row by 1/pivot, subtract the outer product from the
// reduced matrix, making fill-ins where needed. The columns right of the
// pivot are taken in ascending order, so each row below the pivot is
// visited left to right: its last visited element (`place`, starting at its
// element in the pivot column) is where a fill-in's search along the row
// begins. Each element to update is sought down its column and along its
// row at once, and the shorter walk finds it: a supply node's column, or
// its row, would be long to walk for every step that updates it.
template <class T>
void eliminate(SparseMatrix* m, SparseElement* pivot) {
  const T p = sp_load(pivot, T{});
  if (sp_is_zero(p)) {
    matrix_is_singular(m, pivot->row);
    return;
  }
  const T recip = sp_reciprocal(p);
  sp_store(pivot, recip);
  SparseElement** place = m->scratchPointers;
  for (SparseElement* lower = pivot->nextInCol; lower; lower = lower->nextInCol) place[lower->row] = lower;
  for (SparseElement* upper = pivot->nextInRow; upper; upper = upper->nextInRow) {
    const T u = sp_load(upper, T{}) * recip;
    sp_store(upper, u);
    SparseElement** link = &upper->nextInCol;
    for (SparseElement* lower = pivot->nextInCol; lower; lower = lower->nextInCol) {
      const int row = lower->row;
      const int col = upper->col;
      SparseElement* sub = row == col ? m->diag[row] : nullptr;
      for (SparseElement* across = place[row]->nextInRow; !sub;) {
        SparseElement* down = *link;
        if (!down || down->row >= row) {
          if (down && down->row == row) sub = down;
          break;  // when absent, *link is where the fill-in goes
        }
        if (across) {
          if (across->col == col) {
            sub = across;
            break;
          }
          across = across->col < col ? across->nextInRow : nullptr;  // past col: absent, seek the link
        }
        link = &down->nextInCol;
      }
      if (!sub) {
        sub = create_fillin(m, row, col, link, &place[row]->nextInRow);
        if (!sub) {
          m->error = ERR_NO_MEMORY;
          return;
        }
      }
      place[row] = sub;
      sp_store(sub, sp_load(sub, T{}) - u * sp_load(lower, T{}));
      link = &sub->nextInCol;
    }
  }
}

// A new fill-in from the pool, of value zero, labelled (rowLabel,
// label) and in no list yet; null when memory runs out.
SparseElement* new_fillin(SparseMatrix* m, int rowLabel, int label) {
  SparseElement* e = sp_get_fillin(m);
  if (!e) return nullptr;
  e->row = rowLabel;
  e->col = label;
  e->value[0] = 0.0;
  e->value[1] = 0.0;
  e->nextInRow = nullptr;
  e->nextInCol = nullptr;
  return e;
}

// A fill-in of the reduced matrix at positions (row, col) while ordering:
// labelled, added to the arrays of its column and its row, counted. Its row
// and column are a row of the pivot column and a column of the pivot row:
// their products are made again once the step is done
// (update_markowitz_numbers).
SparseElement* create_reduced_fillin(SparseMatrix* m, int row, int col) {
  SpReducedMatrix* reduced = m->reduced;
  const int label = m->colLabel[col];
  const int rowLabel = m->rowLabel[row];
  if (!reduced->reserve_one(label) || !reduced->reserve_row_one(rowLabel)) return nullptr;
  SparseElement* e = new_fillin(m, rowLabel, label);
  if (!e) return nullptr;
  reduced->append(label, rowLabel, e);
  reduced->append_to_row(rowLabel, label, e);
  if (row == col) m->diag[row] = e;
  ++m->fillinCount;
  ++m->elementCount;
  m->partitioned = 0;
  ++m->markowitzRow[row];
  ++m->markowitzCol[col];
  return e;
}

// The fill-ins of a column that the elimination updates: one in the row
// of each of the pivot column's entries which[0] .. which[missing - 1]
// (places in `lowers`), at the end of the column of `label` (position
// col), whose room the caller reserved. Made as create_reduced_fillin
// makes them, with the column's arrays and counts taken once for all of
// them (a step of a large mesh makes dozens in each of its columns); each
// is then updated from zero, 0 - u x its lower value. False when memory
// runs out: the fill-ins made until then stay, counted.
template <class T, int Stride, class Update>
bool add_fillins(SparseMatrix* m, int label, int col, const Column& lowers, const int* which, int missing, T u,
                 double& bound, Update update) {
  SpReducedMatrix* reduced = m->reduced;
  SpReducedMatrix::Line& line = reduced->line[label];
  assert(line.count + missing <= line.room && "no room for the fill-ins of a column");
  const Column c = reduced->column(label);
  int n = line.count;
  int made = 0;
  for (; made < missing; ++made) {
    const int i = which[made];
    const int rowLabel = lowers.rows[i];
    if (!reduced->reserve_row_one(rowLabel)) break;
    SparseElement* e = new_fillin(m, rowLabel, label);
    if (!e) break;
    double* const v = c.values + n * Stride;
    v[0] = 0.0;
    if constexpr (Stride == 2) v[1] = 0.0;
    c.rows[n] = rowLabel;
    c.elements[n] = e;
    std::memcpy(e->value, &v, sizeof v);
    ++n;
    reduced->append_to_row(rowLabel, label, e);
    const int row = m->rowPos[rowLabel];
    if (row == col) m->diag[row] = e;
    ++m->markowitzRow[row];
    update(v, u, lowers.values + i * Stride, bound);
  }
  line.count = n;
  m->fillinCount += made;
  m->elementCount += made;
  m->markowitzCol[col] += made;
  if (made > 0) m->partitioned = 0;
  return made == missing;
}

// The element of the reduced matrix at positions (row, col), col's label
// `label` and its column `count` entries long; null when there is none.
// Found through the diagonal, the row's list or the column, whichever is
// shorter.
SparseElement* find_reduced(SparseMatrix* m, int row, int col, int label, int count) {
  if (row == col) return m->diag[col];
  SparseElement* remembered = m->reduced->long_row_element(label);
  if (remembered && remembered->row == m->rowLabel[row]) return remembered;
  if (m->markowitzRow[row] + 2 <= count) {
    SpReducedMatrix* reduced = m->reduced;
    const int rowLabel = m->rowLabel[row];
    const SpReducedMatrix::Row r = reduced->row(rowLabel);
    for (int k = 0; k < reduced->line[rowLabel].rowCount;) {
      if (r.cols[k] == label) return r.elements[k];
      if (dead_in_row(m, r.cols[k])) {
        reduced->drop_from_row(rowLabel, k);
        continue;
      }
      ++k;
    }
    return nullptr;
  }
  const int rowLabel = m->rowLabel[row];
  const Column c = m->reduced->column(label);
  for (int k = 0; k < count; ++k) {
    if (c.rows[k] == rowLabel && !dead(m, rowLabel)) {
      m->reduced->remember_long_row(label, c.elements[k]);
      return c.elements[k];
    }
  }
  return nullptr;
}

// A fill-in of the row of label `row` goes to the end of the row's arrays
// and counts in its row: those places, seldom in the cache, are fetched in
// two stages (the row's bookkeeping, then what it points at) before the
// fill-in is made.
void fetch_row_bookkeeping(const SparseMatrix* m, int row) {
  m->reduced->fetch_row(row);
  __builtin_prefetch(&m->rowPos[row], 0, 3);
}
void fetch_row_end(const SparseMatrix* m, int row) {
  const SpReducedMatrix::Row r = m->reduced->row(row);
  const int n = m->reduced->line[row].rowCount;
  __builtin_prefetch(r.cols + n, 1, 3);
  __builtin_prefetch(r.elements + n, 1, 3);
  __builtin_prefetch(&m->markowitzRow[m->rowPos[row]], 1, 3);
}

// The update of a column of a real matrix by one step, walked in sequence:
// each entry whose row the pivot column holds (its copy in lowerValue is a
// value, not the mark kNotLowerBits) becomes
// sub - u x lower, and every other entry keeps its bits. Returns how many
// entries were updated; bound rises to the largest magnitude among them.
// Each entry gets the same operations as in the walks of eliminate_reduced,
// so the values agree bit for bit, and the largest of the magnitudes is
// the same in any order (a NaN's is passed over in both).
int update_walk_scalar(const int* rows, double* values, int count, double u, const double* lowerValue, double& bound) {
  int found = 0;
  for (int k = 0; k < count; ++k) {
    const double lower = lowerValue[rows[k]];
    if (std::bit_cast<uint64_t>(lower) == kNotLowerBits) continue;
    values[k] = values[k] - u * lower;
    bound = std::max(bound, std::fabs(values[k]));
    ++found;
  }
  return found;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four entries of update_walk_avx2 from k on: their values updated or
// kept, largest and missed (-1 a lane per kept entry) brought up to date.
__attribute__((target("avx2"), always_inline)) inline void update_four(const int* rows, double* values, int k,
                                                                      __m256d factor, const double* lowerValue,
                                                                      __m256d& largest, __m256i& missed) {
  const __m256i mark = _mm256_set1_epi64x(static_cast<long long>(kNotLowerBits));
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d lower =
      _mm256_set_pd(lowerValue[rows[k + 3]], lowerValue[rows[k + 2]], lowerValue[rows[k + 1]], lowerValue[rows[k]]);
  const __m256i absent = _mm256_cmpeq_epi64(_mm256_castpd_si256(lower), mark);
  const __m256d before = _mm256_loadu_pd(values + k);
  const __m256d after =
      _mm256_blendv_pd(_mm256_sub_pd(before, _mm256_mul_pd(factor, lower)), before, _mm256_castsi256_pd(absent));
  _mm256_storeu_pd(values + k, after);
  // max_pd returns its second operand when the first is a NaN.
  largest = _mm256_max_pd(_mm256_andnot_pd(_mm256_castsi256_pd(absent), _mm256_and_pd(after, magnitude)), largest);
  missed = _mm256_add_epi64(missed, absent);
}

// The same, eight entries at a time in two groups of four: the copies are
// fetched by the rows' labels (one load each: on processors that mitigate
// a fault of their gathers, the gather instruction is slower than the
// loads), and the updated values blended with the kept ones by the mask of
// the rows the pivot column lacks, which also counts them lane by lane (no
// scalar work per group); the magnitudes of the updated ones only go into
// running largest, a set per group.
__attribute__((target("avx2"))) int update_walk_avx2(const int* rows, double* values, int count, double u,
                                                     const double* lowerValue, double& bound) {
  // A column shorter than a group (a ladder's) is walked as it is.
  if (count < 4) return update_walk_scalar(rows, values, count, u, lowerValue, bound);
  const __m256d factor = _mm256_set1_pd(u);
  __m256d largest[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256i missed[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    update_four(rows, values, k, factor, lowerValue, largest[0], missed[0]);
    update_four(rows, values, k + 4, factor, lowerValue, largest[1], missed[1]);
  }
  if (k + 4 <= count) {
    update_four(rows, values, k, factor, lowerValue, largest[0], missed[0]);
    k += 4;
  }
  // Neither set holds a NaN: max_pd's order does not matter here.
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, _mm256_max_pd(largest[0], largest[1]));
  for (const double lane : lanes) bound = std::max(bound, lane);
  alignas(32) long long kept[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(kept), _mm256_add_epi64(missed[0], missed[1]));
  const int found = k + static_cast<int>(kept[0] + kept[1] + kept[2] + kept[3]);
  return found + update_walk_scalar(rows + k, values + k, count - k, u, lowerValue, bound);
}

bool have_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#else
bool have_avx2() { return false; }
#endif

// The walk the processor runs fastest (callers take it only where
// vector_walk() says so).
int update_walk(const int* rows, double* values, int count, double u, const double* lowerValue, double& bound) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (have_avx2()) return update_walk_avx2(rows, values, count, u, lowerValue, bound);
#endif
  return update_walk_scalar(rows, values, count, u, lowerValue, bound);
}
// Whether the elimination updates a real matrix's columns by update_walk:
// with vector instructions only (the scalar walk's test of each entry,
// which follows no pattern, costs more than the lookups through `where`).
bool vector_walk() { return spVectorUpdates && have_avx2(); }

// Right-looking elimination of a step while ordering, the pivot at (step,
// step): scale the pivot row by 1/pivot and subtract the outer product from
// the reduced matrix, making fill-ins where needed. The pivot row's other
// elements (U) leave the reduced matrix: the columns drop them when walked
// (see `dead`), and they stay in the pivot row for good. The pivot column's
// elements (L) stay in their rows until a walk meets them (dead_in_row),
// and in the pivot column for good.
// Each element of the reduced matrix is updated once, as in the ordered
// elimination, so the values agree bit for bit whatever the array order.
// Values take Stride reals (see SpReducedMatrix).
//
// A column of the pivot row is either walked, each entry's row checked
// against the rows of the pivot column (isLower marks them, lowerValue
// holds their values, and the marks are cleared again on return;
// `seen` notes the rows the walk found), or, when it is much longer than
// the pivot column's rows (a supply node's column), each element it needs
// is looked up instead (find_reduced).
// False when the pivot is zero (error 102) or memory for the places of its
// column's rows runs out (error 8), nothing changed then; error 8 when a
// fill-in could not be made.
template <class T, int Stride>
bool eliminate_reduced(SparseMatrix* m, SparseElement* pivot, int step) {
  double* const pivotValue = SpReducedMatrix::value_of(pivot);
  const T p = value_load(pivotValue, T{});
  if (sp_is_zero(p)) {
    matrix_is_singular(m, step);
    return false;
  }
  SpReducedMatrix* reduced = m->reduced;
  // No memory for the places of the pivot column's rows: stopped before
  // anything changed, as for a zero pivot.
  if (!reduced->reserve_hits(static_cast<std::size_t>(reduced->line[m->colLabel[step]].count))) {
    m->error = ERR_NO_MEMORY;
    return false;
  }
  const T recip = sp_reciprocal(p);
  value_store(pivotValue, recip);
  double* const lowerValue = reduced->lowerValue;
  int*& seen = reduced->seen;
  int* hitAt = reduced->hitAt;
  unsigned char* isLower = reduced->isLower;
  const int pivotColumn = m->colLabel[step];
  const int pivotRow = m->rowLabel[step];
  // The arrays of the pivot row, seldom in the cache, are fetched while
  // the pivot column is walked (their first lines: the columns' fetches
  // ahead reach the rest).
  {
    const SpReducedMatrix::Row r = reduced->row(pivotRow);
    const int n = reduced->line[pivotRow].rowCount;
    for (int q = 0; q < n && q < 128; q += 16) __builtin_prefetch(r.cols + q, 1, 3);
    for (int q = 0; q < n && q < 128; q += 8) __builtin_prefetch(r.elements + q, 1, 3);
  }
  // The pivot column loses its dead entries and then stays as it is
  // (fill-ins go to other columns): the pivot and L.
  const Column lowers = reduced->column(pivotColumn);
  int lowerEntries = reduced->line[pivotColumn].count;
  for (int k = 0; k < lowerEntries; ++k) {
    if (dead(m, lowers.rows[k])) reduced->drop(pivotColumn, lowerEntries, k--);
  }
  reduced->line[pivotColumn].count = lowerEntries;
  int lowerCount = 0;
  // A real matrix's columns are updated by update_walk, unless a value of
  // the pivot column has the bits of the mark.
  bool walkReal = Stride == 1 && vector_walk();
  for (int k = 0; k < lowerEntries; ++k) {
    if (lowers.rows[k] == pivotRow) continue;
    std::copy(lowers.values + k * Stride, lowers.values + (k + 1) * Stride, lowerValue + lowers.rows[k] * Stride);
    if constexpr (Stride == 1) walkReal &= std::bit_cast<uint64_t>(lowers.values[k]) != kNotLowerBits;
    isLower[lowers.rows[k]] = 1;
    ++lowerCount;
  }
  // Whether the updates of a column of `count` entries at position col are
  // cheaper looked up than found by a walk of the column (see find_reduced).
  auto look_up = [&](int col, int count) {
    if (count <= 4 * lowerCount + 32) return false;  // as long as the pivot column: walk it
    long long cost = 0;
    const SparseElement* remembered = reduced->long_row_element(m->colLabel[col]);
    for (int k = 0; k < lowerEntries; ++k) {
      if (lowers.rows[k] == pivotRow) continue;
      const int row = m->rowPos[lowers.rows[k]];
      const bool known = row == col || (remembered && remembered->row == lowers.rows[k]);
      cost += known ? 1 : std::min(m->markowitzRow[row] + 2, count);
    }
    return 2 * cost < count;
  };
  auto unmark_all = [&]() {
    for (int k = 0; k < lowerEntries; ++k) {
      isLower[lowers.rows[k]] = 0;
      if constexpr (Stride == 1) lowerValue[lowers.rows[k]] = SpReducedMatrix::not_lower();
    }
  };
  // sub -= u x lower, with the column's bound kept.
  auto update = [](double* sub, T u, const double* lower, double& bound) {
    value_store(sub, value_load(sub, T{}) - u * value_load(lower, T{}));
    const double mag = Stride == 2 ? std::fabs(sub[0]) + std::fabs(sub[1]) : std::fabs(sub[0]);
    bound = std::max(bound, mag);
  };
  // A fresh mark for `seen` (never 0); -1 when there is no memory for the
  // marks.
  auto next_walk = [&]() {
    if (!reduced->make_seen()) return -1;
    if (reduced->walks == INT_MAX) {
      std::fill(seen, seen + m->size + 1, 0);
      reduced->walks = 0;
    }
    return ++reduced->walks;
  };
  // Notes in hitAt the rows of the pivot column that a column of `count`
  // entries (`rows`) lacks, its rows marked in `seen`; false when there is
  // no memory for the marks.
  auto note_missing = [&](const int* rows, int count, int& missing) {
    const int walk = next_walk();
    if (walk < 0) return false;
    for (int q = 0; q < count; ++q) seen[rows[q]] = walk;
    for (int i = 0; i < lowerEntries; ++i) {
      const int row = lowers.rows[i];
      if (row != pivotRow && seen[row] != walk) hitAt[missing++] = i;
    }
    return true;
  };
  // Out of memory for a fill-in of the column of `label`.
  auto no_memory = [&](int label, double bound) {
    m->error = ERR_NO_MEMORY;
    reduced->line[label].set_bound(bound);
    unmark_all();
    return true;
  };
  // The pivot row loses its dead entries and then stays as it is: the pivot
  // and U.
  const SpReducedMatrix::Row pivotRowEntries = reduced->row(pivotRow);
  for (int k = 0; k < reduced->line[pivotRow].rowCount;) {
    if (dead_in_row(m, pivotRowEntries.cols[k])) {
      reduced->drop_from_row(pivotRow, k);
    } else {
      ++k;
    }
  }
  // What the next columns need is seldom still in the cache, and each miss
  // would stall the walk: it is fetched while the columns before are worked
  // on. kFetchFar columns ahead: the column's bookkeeping and its upper
  // element (which tells where its value lies); kFetchNear columns ahead:
  // the first lines of its labels and values and the places of the
  // elements its upper element's drop reads (its own and the last
  // entry's, which moves); for this column, the last entry's element,
  // which the drop rewrites. (The nearest columns of a pivot row
  // get their bookkeeping fetched before the first.)
  constexpr int kFetchFar = 4;
  constexpr int kFetchNear = 2;
  for (int j = 1, uppers = reduced->line[pivotRow].rowCount; j < kFetchFar && j < uppers; ++j) {
    reduced->fetch_column(pivotRowEntries.cols[j]);
    __builtin_prefetch(pivotRowEntries.elements[j], 1, 3);
  }
  for (int j = 0, uppers = reduced->line[pivotRow].rowCount; j < uppers; ++j) {
    if (j + kFetchFar < uppers) {
      const int ahead = pivotRowEntries.cols[j + kFetchFar];
      reduced->fetch_column(ahead);
      __builtin_prefetch(&m->colPos[ahead], 0, 3);
      __builtin_prefetch(pivotRowEntries.elements[j + kFetchFar], 1, 3);
    }
    if (j + kFetchNear < uppers) {
      const int ahead = pivotRowEntries.cols[j + kFetchNear];
      const Column next = reduced->column(ahead);
      const int n = reduced->line[ahead].count;
      for (int q = 0; q < n && q < 64; q += 16) __builtin_prefetch(next.rows + q, 0, 3);
      // (A column update_walk takes streams well without: fetching its
      // values at once holds up the walk of this one.)
      for (int q = 0; !walkReal && q < n * Stride; q += 8) __builtin_prefetch(next.values + q, 1, 3);
      if (n > 0) __builtin_prefetch(next.elements + (n - 1), 0, 3);
      const double* const upperValue = SpReducedMatrix::value_of(pivotRowEntries.elements[j + kFetchNear]);
      const auto at =
          (reinterpret_cast<std::uintptr_t>(upperValue) - reinterpret_cast<std::uintptr_t>(next.values)) /
          (Stride * sizeof(double));
      if (at < static_cast<std::uintptr_t>(n)) {
        __builtin_prefetch(next.elements + at, 0, 3);
        // The upper element's value, which gives the factor the walk
        // needs before it starts (a walk that streams the rest reaches it
        // too late).
        __builtin_prefetch(next.values + at * Stride, 1, 3);
      }
    }
    {
      const int here = pivotRowEntries.cols[j];
      const int n = reduced->line[here].count;
      if (n > 0) __builtin_prefetch(reduced->column(here).elements[n - 1], 1, 3);
    }
    SparseElement* const upper = pivotRowEntries.elements[j];
    if (upper == pivot) continue;
    const int label = pivotRowEntries.cols[j];
    const int col = m->colPos[label];
    double bound = reduced->line[label].bound();
    int count = reduced->line[label].count;
    if (look_up(col, count)) {
      // Look up the elements to update; the upper element stays in the
      // column, dead.
      reduced->line[label].stale = 1;
      double* const upperValue = SpReducedMatrix::value_of(upper);
      const T u = value_load(upperValue, T{}) * recip;
      value_store(upperValue, u);
      for (int k = 0; k < lowerEntries; ++k) {
        if (lowers.rows[k] == pivotRow) continue;
        const int row = m->rowPos[lowers.rows[k]];
        SparseElement* sub = find_reduced(m, row, col, label, count);
        if (!sub) {
          sub = create_reduced_fillin(m, row, col);
          if (!sub) return no_memory(label, bound);
          count = reduced->line[label].count;
        }
        update(SpReducedMatrix::value_of(sub), u, lowers.values + k * Stride, bound);
      }
      reduced->line[label].set_bound(bound);
      continue;
    }
    const bool longColumn = count > 4 * lowerCount + 32;
    const Column c = reduced->column(label);
    if (!reduced->line[label].stale && !longColumn) {
      // A column without dead entries (but the upper element, whose value
      // tells its place). Rows of the pivot column it lacks get fill-ins
      // once the upper element has been dropped.
      const int upperAt = static_cast<int>((SpReducedMatrix::value_of(upper) - c.values) / Stride);
      assert(upperAt >= 0 && upperAt < count && c.rows[upperAt] == pivotRow && c.elements[upperAt] == upper &&
             "the upper element is missing from its column");
      double* const upperValue = c.values + upperAt * Stride;
      const T u = value_load(upperValue, T{}) * recip;
      value_store(upperValue, u);
      const int* const rows = c.rows;
      double* const values = c.values;
      int missing = 0;
      if (Stride == 1 && walkReal) {
        // Walked in sequence, the rows it lacks then found from the marks.
        if constexpr (Stride == 1) {
          if (update_walk(rows, values, count, u, lowerValue, bound) < lowerCount &&
              !note_missing(rows, count, missing)) {
            return no_memory(label, bound);
          }
        }
      } else if (count < kWalkedColumn) {
        // A short one notes the place of each of its rows in `where`; each
        // row of the pivot column then finds its entry there, checked
        // against the column's labels (a place left by another column
        // fails the check), and is updated, or is noted missing. Rows of
        // the pivot column are nearly always present, so the test seldom
        // goes the other way. The bound is kept in two halves, so that
        // each update does not wait for the one before.
        int* const where = reduced->where;
        {
          int k = 0;
          for (; k + 4 <= count; k += 4) {
            where[rows[k]] = k;
            where[rows[k + 1]] = k + 1;
            where[rows[k + 2]] = k + 2;
            where[rows[k + 3]] = k + 3;
          }
          for (; k < count; ++k) where[rows[k]] = k;
        }
        where[pivotRow] = count;  // the pivot row is not updated: no place
        const auto size = static_cast<unsigned>(count);
        const int* const lowerRows = lowers.rows;
        const double* const lowerValues = lowers.values;
        double half = 0.0;
        // Updates the entry of the pivot column's i-th row, or notes it
        // missing; acc: the half of the bound it rises.
        auto one = [&](int i, double& acc) {
          const int row = lowerRows[i];
          const auto k = static_cast<unsigned>(where[row]);
          if (k < size && rows[k] == row) [[likely]] {
            update(values + k * Stride, u, lowerValues + i * Stride, acc);
          } else if (row != pivotRow) {
            hitAt[missing++] = i;
          }
        };
        int i = 0;
        for (; i + 2 <= lowerEntries; i += 2) {
          one(i, bound);
          one(i + 1, half);
        }
        if (i < lowerEntries) one(i, bound);
        bound = std::max(bound, half);
      } else {
        // A longer one is walked once instead, each entry of a row of the
        // pivot column (isLower) updated from that row's copy in lowerValue
        // as the walk meets it: on a long column, the walk's one pass in
        // sequence costs less than noting the places and looking them up;
        // on a short one, its tests of the marks, which follow no pattern,
        // cost more. When the column lacks some of the pivot column's rows,
        // the rows it holds are then marked in `seen` and the others noted
        // missing. The bound is kept in four parts, so that each update
        // does not wait for the ones before.
        int found = 0;
        auto one = [&](int k, double& acc) {
          const int row = rows[k];
          if (isLower[row]) {
            update(values + k * Stride, u, lowerValue + row * Stride, acc);
            ++found;
          }
        };
        double part[3] = {0.0, 0.0, 0.0};
        int k = 0;
        for (; k + 4 <= count; k += 4) {
          one(k, bound);
          one(k + 1, part[0]);
          one(k + 2, part[1]);
          one(k + 3, part[2]);
        }
        for (; k < count; ++k) one(k, bound);
        bound = std::max(bound, std::max(part[0], std::max(part[1], part[2])));
        if (found < lowerCount && !note_missing(rows, count, missing)) return no_memory(label, bound);
      }
      reduced->drop(label, count, upperAt);
      reduced->line[label].count = count;
      // The column makes room for all its fill-ins at once.
      if (missing > 0 && !reduced->reserve_col(label, static_cast<std::size_t>(count + missing))) {
        return no_memory(label, bound);
      }
      for (int h = 0; h < missing; ++h) fetch_row_bookkeeping(m, lowers.rows[hitAt[h]]);
      for (int h = 0; h < missing; ++h) fetch_row_end(m, lowers.rows[hitAt[h]]);
      if (!add_fillins<T, Stride>(m, label, col, lowers, hitAt, missing, u, bound, update)) {
        return no_memory(label, bound);
      }
      reduced->line[label].set_bound(bound);
      continue;
    }
    // A stale or long column is walked: the walk notes where the column
    // holds rows of the pivot column (hits) and the upper element, and
    // drops the dead entries it meets (an entry that moves into place is
    // walked next, so no noted place changes); then the upper element is
    // scaled, the hits updated and the upper element dropped.
    int found = 0;
    int upperAt = -1;
    for (int k = 0; k < count;) {
      const int row = c.rows[k];
      if (isLower[row]) {
        hitAt[found++] = k;
        if (longColumn && 4 * (m->markowitzRow[m->rowPos[row]] + 2) > count) {
          reduced->remember_long_row(label, c.elements[k]);
        }
        ++k;
      } else if (row == pivotRow) {
        upperAt = k++;
      } else if (dead(m, row)) {
        reduced->drop(label, count, k);
      } else {
        ++k;
      }
    }
    reduced->line[label].stale = 0;
    assert(upperAt >= 0 && upperAt < count && c.rows[upperAt] == pivotRow && c.elements[upperAt] == upper &&
           "the upper element is missing from its column");
    double* const upperValue = c.values + upperAt * Stride;
    const T u = value_load(upperValue, T{}) * recip;
    value_store(upperValue, u);
    double half = 0.0;
    int h = 0;
    for (; h + 1 < found; h += 2) {
      update(c.values + hitAt[h] * Stride, u, lowerValue + c.rows[hitAt[h]] * Stride, bound);
      update(c.values + hitAt[h + 1] * Stride, u, lowerValue + c.rows[hitAt[h + 1]] * Stride, half);
    }
    if (h < found) update(c.values + hitAt[h] * Stride, u, lowerValue + c.rows[hitAt[h]] * Stride, bound);
    bound = std::max(bound, half);
    // The rows the column does not hold get fill-ins: the rows it holds are
    // marked while the noted places still stand.
    const int walk = found < lowerCount ? next_walk() : 0;
    if (walk < 0) return no_memory(label, bound);
    for (int i = 0; walk && i < found; ++i) seen[c.rows[hitAt[i]]] = walk;
    reduced->drop(label, count, upperAt);
    reduced->line[label].count = count;
    if (walk && !reduced->reserve_col(label, static_cast<std::size_t>(count + lowerCount - found))) {
      return no_memory(label, bound);
    }
    // The noted places are done with: hitAt now notes the rows missing.
    int missing = 0;
    for (int k = 0; walk && k < lowerEntries; ++k) {
      const int row = lowers.rows[k];
      if (row != pivotRow && seen[row] != walk) hitAt[missing++] = k;
    }
    for (int h = 0; h < missing; ++h) fetch_row_bookkeeping(m, lowers.rows[hitAt[h]]);
    for (int h = 0; h < missing; ++h) fetch_row_end(m, lowers.rows[hitAt[h]]);
    if (!add_fillins<T, Stride>(m, label, col, lowers, hitAt, missing, u, bound, update)) {
      return no_memory(label, bound);
    }
    reduced->line[label].set_bound(bound);
  }
  unmark_all();
  return true;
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

void eliminate_step(SparseMatrix* m, SparseElement* pivot) {
  if (m->complex) {
    eliminate<SpComplex>(m, pivot);
  } else {
    eliminate<double>(m, pivot);
  }
}

template <class T>
T* scratch(SparseMatrix* m) {
  return static_cast<T*>(static_cast<void*>(m->intermediate));
}

template <class T>
T* lu_values(SparseMatrix* m) {
  return static_cast<T*>(static_cast<void*>(m->luValue));
}

// Not zeroed: the layout writes every entry the factorisations and solves
// read before they read it, and a large circuit's arrays are then written
// once instead of cleared first.
template <class T>
T* alloc_array(std::size_t count) {
  // One spare entry: a matrix without elements still gets a block.
  return static_cast<T*>(checked_alloc_unzeroed(sizeof(T) * (count + 1)));
}

// Frees *array and allocates `count` entries in its place; ok := false when
// that fails.
template <class T>
void replace_array(T*& array, std::size_t count, bool& ok) {
  array = static_cast<T*>(checked_free(array));
  if (!ok) return;
  array = alloc_array<T>(count);
  ok = array != nullptr;
}

template <class T>
void replace_plain(T*& array, std::size_t count, bool& ok) {
  std::free(array);
  array = ok ? static_cast<T*>(std::malloc(sizeof(T) * (count + 1))) : nullptr;
  ok = array != nullptr;
}

// Lists, per column of the layout, the elements other than the ordering's
// fill-ins (the only ones a caller may have loaded) for factor_loaded.
// Without memory for the lists (or for the fill-ins' address ranges) there
// are none, and the refactorisations read every element: the lists only
// save time, so their memory comes from the heap without a report.
// Made during the layout's walk of the lists (which reads every element
// once: a large mesh's lie scattered in memory): column() as each column
// begins, add() for each of its elements, finish() after the last.
class LoadedLayout {
 public:
  explicit LoadedLayout(SparseMatrix* m) : m_(m) {
    on_ = !m->fillinsHandedOut && sp_fillin_ranges(m);
    if (on_ && m->size > m->loadSizeCapacity) {
      bool ok = true;
      replace_plain(m->loadStart, static_cast<std::size_t>(m->size) + 2, ok);
      m->loadSizeCapacity = ok ? m->size : 0;
      on_ = ok;
    }
    if (!on_) drop();
  }
  void column(int col) {
    if (on_) m_->loadStart[col] = at_;
  }
  void add(SparseElement* e, int col) {
    // Diagonals are read whatever made them (SPMaddDiagonal adds to them).
    if (!on_ || (e->row != col && sp_is_fillin(m_, e))) return;
    if (at_ == m_->loadCapacity && !grow()) return drop();
    m_->loadRow[at_] = e->row;
    m_->loadElement[at_] = e;
    ++at_;
  }
  void finish() {
    if (on_) m_->loadStart[m_->size + 1] = static_cast<int>(at_);
  }

 private:
  // Twice the room (the arrays are kept across layouts: a reorder seldom
  // grows them); false when memory runs out.
  bool grow() {
    const auto room = static_cast<std::size_t>(std::max<long long>(64, 2 * m_->loadCapacity));
    auto* rows = static_cast<int*>(std::realloc(m_->loadRow, sizeof(int) * (room + 1)));
    if (rows) m_->loadRow = rows;
    auto* elements = static_cast<SparseElement**>(std::realloc(m_->loadElement, sizeof(SparseElement*) * (room + 1)));
    if (elements) m_->loadElement = elements;
    bool ok = rows && elements;
    replace_plain(m_->loadValue, room, ok);  // refilled by every refactorisation
    m_->loadCapacity = ok ? static_cast<long long>(room) : 0;
    return ok;
  }
  void drop() {
    std::free(m_->loadStart);
    m_->loadStart = nullptr;
    m_->loadSizeCapacity = 0;
    on_ = false;
  }

  SparseMatrix* m_;
  bool on_ = false;
  long long at_ = 0;
};

// Lays the factor structure out in compressed columns, once per pivot
// order at the first refactorisation, and chooses, per column, between updating through a dense scratch
// vector (direct) and through element pointers, from the operation counts:
// with Nc the elements of the column, Nm those above its diagonal and No the
// sum of the lower parts of their pivot columns, direct for real factoring
// when 3 Nc - 2 Nm < Nm + No and for complex factoring when
// 7 Nc - 4 Nm < Nm + No. Both ways give the same numbers; the choice is kept
// in the record for the statistics, while the refactorisation below always
// scatters into the dense vector, which the contiguous copy makes cheapest.
// False (error 8) when memory runs out.
bool partition(SparseMatrix* m) {
  assert(!m->elementsCleared && "the factors must be back in the elements before a new layout");
  m->partitioned = 0;
  m->factorsCompressed = 0;
  m->factorsMatchLoaded = 0;
  m->luElementsListed = 0;
  const int n = m->size;
  // Every element made lies in a column: the count needs no walk of them.
  const long long count = m->elementCount;
  // The arrays of an earlier layout are kept while they are large enough:
  // a reorder then lays the factors out again in memory already in use
  // (fresh pages cost a fault each on first touch). New ones get an eighth
  // more room for the fill-ins of later reorders. (Room that is never
  // written takes few pages; arrays of the very sizes they hold made a long
  // ladder refactor a tenth slower, its streams then apparently meeting in
  // the same cache sets.)
  const auto room = [](long long needed) { return static_cast<std::size_t>(needed + needed / 8); };
  bool ok = true;
  if (n > m->luSizeCapacity) {
    const std::size_t cap = room(n);
    replace_array(m->luColStart, cap + 2, ok);
    replace_array(m->luDiagPos, cap + 1, ok);
    replace_array(m->luValueShift, cap + 1, ok);
    m->luSizeCapacity = static_cast<int>(cap);
  }
  // The values hold a double per entry until a complex factorisation
  // needs two: a real matrix of a million elements is spared tens of
  // megabytes.
  const bool valuesTooSmall = (m->complex ? 2 : 1) > m->luValueWidth;
  if (count > m->luCapacity) {
    const std::size_t cap = room(count);
    replace_array(m->luRow, cap, ok);
    m->luCapacity = static_cast<long long>(cap);
  }
  const auto failed = [m] {
    sp_free_factor_arrays(m);
    m->error = ERR_NO_MEMORY;
    return false;
  };
  if (!ok) return failed();
  // One walk of the lists lays the columns out.
  m->luCount = static_cast<int>(count);
  m->luColStart[0] = 0;
  m->luDiagPos[0] = -1;
  m->luValueShift[0] = 0;
  long long upper = 0;
  int pos = 0;
  LoadedLayout loaded(m);
  for (int col = 1; col <= n; ++col) {
    m->luColStart[col] = pos;
    m->luDiagPos[col] = -1;
    loaded.column(col);
    for (SparseElement* e = m->firstInCol[col]; e; e = e->nextInCol, ++pos) {
      assert(pos < count && "more elements in the lists than were made");
      m->luRow[pos] = e->row;
      loaded.add(e, col);
      if (e->row == col) m->luDiagPos[col] = pos;
      if (e->row < col) ++upper;
    }
    m->luValueShift[col] = static_cast<int>(upper);
  }
  assert(pos == count && "fewer elements in the lists than were made");
  m->luColStart[n + 1] = pos;
  loaded.finish();
  // The values: L with the pivots, and U, each in arrays of its own (the
  // refactorisation reads the L of earlier columns over and over, which
  // then lie closer together).
  if (valuesTooSmall) m->luValueWidth = m->complex ? 2 : std::max(m->luValueWidth, 1);
  const auto width = static_cast<std::size_t>(m->luValueWidth);
  const long long lower = count - upper;
  if (valuesTooSmall || lower > m->lowerCapacity) {
    m->lowerCapacity = std::max(m->lowerCapacity, static_cast<long long>(room(lower)));
    replace_array(m->luValue, width * static_cast<std::size_t>(m->lowerCapacity), ok);
  }
  if (valuesTooSmall || upper > m->upperCapacity) {
    m->upperCapacity = std::max(m->upperCapacity, static_cast<long long>(room(upper)));
    replace_array(m->uValue, width * static_cast<std::size_t>(m->upperCapacity), ok);
  }
  if (!ok) return failed();
  // Direct or pointer update per column.
  for (int col = 1; col <= n; ++col) {
    long long nc = m->luColStart[col + 1] - m->luColStart[col];
    long long nm = 0;
    long long no = 0;
    for (int p = m->luColStart[col]; p < m->luColStart[col + 1] && m->luRow[p] < col; ++p) {
      ++nm;
      const int k = m->luRow[p];
      if (m->luDiagPos[k] >= 0) no += m->luColStart[k + 1] - m->luDiagPos[k] - 1;
    }
    m->doRealDirect[col] = nm + no > 3 * nc - 2 * nm;
    m->doComplexDirect[col] = nm + no > 7 * nc - 4 * nm;
  }
  m->partitioned = 1;
  return true;
}

// Entries the refactorisation fetches ahead of the one it reads: the
// elements lie in memory in the order the circuit made them, which the
// pivot order does not follow everywhere.
constexpr int kFactorAhead = 16;

// Left-looking refactorisation with the present order and structure, into
// the compressed copy. Column by column: scatter the column's elements into
// the dense vector, apply each earlier column whose pivot row holds an element here
// (rows ascending), take the reciprocal of the new pivot. The operations
// and their order are those of the right-looking elimination, so the
// factors agree with the ordering's to the last bit. The values as loaded
// are kept aside on the way, so that after a singular step the elements
// hold them again. U goes to `upper` in column order; L and the
// reciprocal pivots stay in `val`, which later columns read.
// A real refactorisation leaves each element zero once it has read it, so
// that the next clearing has nothing to do (elementsCleared; the factors go
// to the elements only when something asks for them there,
// sp_write_back_factors). A complex one that reads every element copies
// the factors to them while their lines are still in cache from the
// scatter (U as it is found, L and the pivot when the column is done).
// After a real refactorisation that succeeded, the columns whose values
// are, bit for bit and together with every column before them, those it was
// given keep the factors it made (a Newton iteration loads the linear part
// of a circuit, often the first columns, and all of a linear circuit, the
// same again): only the columns from the first change on are factored.
// Whether a refactorisation may read the loaded elements alone
// (factor_loaded, factor_loaded_complex): the lists exist, no fill-in was
// handed to a caller, and every fill-in holds zero (both parts: a real
// matrix's imaginary parts stay zero, and the first clearing after a
// complex factorisation clears both).
bool reads_loaded_only(const SparseMatrix* m) { return m->loadStart && !m->fillinsHandedOut && m->fillinsZero; }

// The layout's list of every element (luElement), made for a
// refactorisation that reads them all; false (error 8) when memory runs
// out.
bool list_elements(SparseMatrix* m) {
  if (m->luElementsListed) return true;
  if (m->luElementRoom < m->luCount) {
    bool ok = true;
    replace_array(m->luElement, static_cast<std::size_t>(m->luCapacity), ok);
    m->luElementRoom = ok ? m->luCapacity : 0;
    if (!ok) {
      m->error = ERR_NO_MEMORY;
      return false;
    }
  }
  int pos = 0;
  for (int col = 1; col <= m->size; ++col) {
    for (SparseElement* e = m->firstInCol[col]; e; e = e->nextInCol) m->luElement[pos++] = e;
  }
  assert(pos == m->luCount && "the lists changed since the layout");
  m->luElementsListed = 1;
  return true;
}

// factorsMatchLoaded: the loaded values kept by factor_loaded (in
// loadValue) or by factor_with_order (in luLoaded).
constexpr int kMatchLoadedList = 2;
constexpr int kMatchAllElements = 1;

// The refactorisation of factor_with_order, reading only the elements a
// caller may have loaded (m->loadStart ..): the fill-ins hold zero (see
// reads_loaded_only), so each column's entries start from zero and the
// loaded ones are scattered over them. A large circuit's ordering makes
// many more fill-ins than the circuit loads elements (a 300 x 300 grid,
// 6.2 million against 0.45), and the elements lie scattered in memory:
// reading them all cost more than the arithmetic (a Newton iteration
// refactors real, an AC analysis complex at every frequency). The same
// operations in the same order as factor_with_order, so the same factors
// to the last bit.
// A real one zeroes each element as it reads it, keeping its value aside
// in loadValue (put back after a singular step), and keeps the columns
// whose values are those of the last refactorisation (see
// factor_with_order). A complex one keeps no column: it leaves the elements
// as loaded until the last column is factored, then zeroes both parts of
// each, so that a singular step has nothing to put back.
template <class T>
int factor_loaded(SparseMatrix* m) {
  constexpr bool kReal = std::is_same_v<T, double>;
  bool unchanged = kReal && m->factorsMatchLoaded == kMatchLoadedList;
  m->factorsMatchLoaded = 0;
  T* const val = lu_values<T>(m);
  T* const upper = static_cast<T*>(static_cast<void*>(m->uValue));
  T* const x = scratch<T>(m);
  const int* const colStart = m->luColStart;
  const int* const diagPos = m->luDiagPos;
  const int* const shift = m->luValueShift;
  const int* const rows = m->luRow;
  const int* const loadStart = m->loadStart;
  const int* const loadRow = m->loadRow;
  SparseElement* const* const loadElement = m->loadElement;
  double* const loadValue = m->loadValue;
  const int loads = loadStart[m->size + 1];
  // Puts the loaded values back into the elements read before `done`.
  auto singular = [&](int step, int done) {
    if constexpr (kReal) {
      for (int i = 0; i < done; ++i) loadElement[i]->value[0] = loadValue[i];
    }
    return matrix_is_singular(m, step);
  };
  int u = 0;  // the next entry above the diagonal, in column order
  for (int step = 1; step <= m->size; ++step) {
    const int d = diagPos[step];
    if (d < 0) return singular(step, loadStart[step]);
    const int begin = colStart[step];
    const int end = colStart[step + 1];
    const int loadBegin = loadStart[step];
    const int loadEnd = loadStart[step + 1];
    if (kReal && unchanged) {
      for (int i = loadBegin; i < loadEnd; ++i) {
        if (i + kFactorAhead < loads) __builtin_prefetch(loadElement[i + kFactorAhead], 1, 3);
        const double v = loadElement[i]->value[0];
        loadElement[i]->value[0] = 0.0;
        if (std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(loadValue[i])) unchanged = false;
        loadValue[i] = v;
      }
      if (unchanged) {
        u += d - begin;
        continue;
      }
      // The column of the first change: its values are scattered now.
      if (loadEnd - loadBegin < end - begin) {
        for (int p = begin; p < end; ++p) x[rows[p]] = T{};
      }
      if constexpr (kReal) {
        for (int i = loadBegin; i < loadEnd; ++i) x[loadRow[i]] = loadValue[i];
      }
    } else {
      // The fill-ins' rows start from zero (a column without any has
      // every row loaded).
      if (loadEnd - loadBegin < end - begin) {
        for (int p = begin; p < end; ++p) x[rows[p]] = T{};
      }
      for (int i = loadBegin; i < loadEnd; ++i) {
        if (i + kFactorAhead < loads) __builtin_prefetch(loadElement[i + kFactorAhead], 1, 3);
        if constexpr (kReal) {
          const double v = loadElement[i]->value[0];
          loadElement[i]->value[0] = 0.0;
          loadValue[i] = v;
          x[loadRow[i]] = v;
        } else {
          x[loadRow[i]] = sp_load(loadElement[i], T{});
        }
      }
    }
    for (int p = begin; p < d; ++p) {
      const int k = rows[p];
      const int kd = diagPos[k];
      // Column k's L and pivot, and its row numbers from the diagonal on.
      const T* lk = val + (kd - shift[k]);
      const int* rk = rows + kd;
      const T mult = x[k] * lk[0];
      upper[u++] = mult;
      for (int q = 1, kn = colStart[k + 1] - kd; q < kn; ++q) x[rk[q]] -= mult * lk[q];
    }
    T* const lower = val + (d - shift[step]);
    for (int p = d; p < end; ++p) lower[p - d] = x[rows[p]];
    if (sp_is_zero(lower[0])) return singular(step, loadEnd);
    lower[0] = sp_reciprocal(lower[0]);
  }
  if constexpr (kReal) {
    m->factorsMatchLoaded = kMatchLoadedList;
    m->elementsCleared = kClearedReal;
  } else {
    for (int i = 0; i < loads; ++i) {
      if (i + kFactorAhead < loads) __builtin_prefetch(loadElement[i + kFactorAhead], 1, 3);
      loadElement[i]->value[0] = 0.0;
      loadElement[i]->value[1] = 0.0;
    }
    m->elementsCleared = kClearedBoth;
  }
  return OK;
}

// The complex one out of line: the real refactorisation's loops in
// SPMfactor keep their places.
[[gnu::noinline]] int factor_loaded_complex(SparseMatrix* m) { return factor_loaded<SpComplex>(m); }

template <class T>
int factor_with_order(SparseMatrix* m) {
  constexpr bool kReal = std::is_same_v<T, double>;
  if (reads_loaded_only(m)) {
    if constexpr (kReal) {
      return factor_loaded<double>(m);
    } else {
      return factor_loaded_complex(m);
    }
  }
  if (!list_elements(m)) return m->error;
  bool unchanged = kReal && m->factorsMatchLoaded == kMatchAllElements;
  m->factorsMatchLoaded = 0;
  if constexpr (!kReal) m->fillinsZero = 0;  // the elements get the factors
  // The values as loaded are kept aside: room for them once a
  // refactorisation first reads every element.
  const long long loadedRoom = static_cast<long long>(m->luValueWidth) * m->luCapacity;
  if (m->luLoadedRoom < loadedRoom) {
    m->luLoaded = static_cast<double*>(checked_free(m->luLoaded));
    m->luLoaded = alloc_array<double>(static_cast<std::size_t>(loadedRoom));
    m->luLoadedRoom = m->luLoaded ? loadedRoom : 0;
    if (!m->luLoaded) {
      m->error = ERR_NO_MEMORY;
      return m->error;
    }
  }
  T* val = lu_values<T>(m);
  T* loaded = static_cast<T*>(static_cast<void*>(m->luLoaded));
  T* upper = static_cast<T*>(static_cast<void*>(m->uValue));
  T* x = scratch<T>(m);
  const int* colStart = m->luColStart;
  const int* diagPos = m->luDiagPos;
  const int* shift = m->luValueShift;
  const int* rows = m->luRow;
  SparseElement* const* elements = m->luElement;
  const int count = m->luCount;
  // Puts the loaded values back into the elements before position `done`.
  auto singular = [&](int step, int done) {
    for (int p = 0; p < done; ++p) sp_store(elements[p], loaded[p]);
    return matrix_is_singular(m, step);
  };
  int u = 0;  // the next entry above the diagonal, in column order
  for (int step = 1; step <= m->size; ++step) {
    const int d = diagPos[step];
    if (d < 0) return singular(step, colStart[step]);
    const int begin = colStart[step];
    const int end = colStart[step + 1];
    const bool scattering = !unchanged;
    for (int p = begin; p < end; ++p) {
      if (p + kFactorAhead < count) __builtin_prefetch(elements[p + kFactorAhead], 1, 3);
      const T v = sp_load(elements[p], T{});
      if constexpr (kReal) {
        if (unchanged && std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(loaded[p])) unchanged = false;
        elements[p]->value[0] = 0.0;
      }
      loaded[p] = v;
      if (scattering) x[rows[p]] = v;
    }
    if (unchanged) {
      u += d - begin;
      continue;
    }
    // The column of the first change: its values are scattered now.
    if (!scattering) {
      for (int p = begin; p < end; ++p) x[rows[p]] = loaded[p];
    }
    for (int p = begin; p < d; ++p) {
      const int k = rows[p];
      const int kd = diagPos[k];
      // Column k's L and pivot, and its row numbers from the diagonal on.
      const T* lk = val + (kd - shift[k]);
      const int* rk = rows + kd;
      const T mult = x[k] * lk[0];
      upper[u++] = mult;
      if constexpr (!kReal) sp_store(elements[p], mult);
      for (int q = 1, kn = colStart[k + 1] - kd; q < kn; ++q) x[rk[q]] -= mult * lk[q];
    }
    T* const lower = val + (d - shift[step]);
    for (int p = d; p < end; ++p) lower[p - d] = x[rows[p]];
    if (sp_is_zero(lower[0])) return singular(step, end);
    lower[0] = sp_reciprocal(lower[0]);
    if constexpr (!kReal) {
      for (int p = d; p < end; ++p) sp_store(elements[p], lower[p - d]);
    }
  }
  m->factorsMatchLoaded = kReal ? kMatchAllElements : 0;
  m->elementsCleared = kReal ? kClearedReal : 0;
  // A real one leaves every element zero, a complex one the factors.
  m->fillinsZero = kReal ? 1 : 0;
  return OK;
}

int order_from(SparseMatrix* m, const double* rhs, int step, int diagPivoting);

// The factors are in place, made under the present complex flag. Complex
// factors leave imaginary parts in the elements, which the next clearing
// zeroes even when the matrix was made real before it: a complex solve of
// the real factors that follow then reads zeros there.
void note_factored(SparseMatrix* m) {
  m->factored = 1;
  m->factorsComplex = m->complex;
  if (m->complex) m->previousWasComplex = 1;
}

}  // namespace

std::size_t spRelinkScratchLimit = std::size_t{8} << 20;
std::size_t spFillinsFromWorkingBytes = kHandBackBytes;
bool spVectorUpdates = true;

void* sp_take_fillin_block(SparseMatrix* m) { return m->reduced ? m->reduced->fillin_block() : nullptr; }


namespace {

template <class T>
void write_back_factors(SparseMatrix* m) {
  // Each element gets what the refactorisation would have stored in it: the
  // lists are in the layout's order (column by column, rows ascending).
  const T* val = lu_values<T>(m);
  const T* upper = static_cast<const T*>(static_cast<const void*>(m->uValue));
  for (int col = 1, u = 0; col <= m->size; ++col) {
    const T* lower = val + (m->luDiagPos[col] - m->luValueShift[col]);
    SparseElement* e = m->firstInCol[col];
    for (int p = m->luColStart[col]; p < m->luDiagPos[col]; ++p, e = e->nextInCol) sp_store(e, upper[u++]);
    for (int q = 0; e; ++q, e = e->nextInCol) sp_store(e, lower[q]);
  }
}

}  // namespace

void sp_write_back_factors(SparseMatrix* m) {
  // As the refactorisation was, whatever the matrix is set to since.
  if (m->elementsCleared == kClearedBoth) {
    write_back_factors<SpComplex>(m);
  } else {
    write_back_factors<double>(m);
  }
  m->elementsCleared = 0;
  m->fillinsZero = 0;
}

int SPMorderAndFactor(SparseMatrix* matrix, const double* rhs, double relThreshold,
                      double absThreshold, int diagPivoting) {
  if (!sp_is_matrix(matrix) || matrix->error >= ERR_DECOMPOSE || matrix->factored) {
    return SP_PANIC(matrix, "spfactor.cpp");
  }
  SparseMatrix* m = matrix;
  m->error = OK;
  m->factorsCompressed = 0;
  m->factorsMatchLoaded = 0;
  m->fillinsZero = 0;  // the elements get the factors
  if (relThreshold <= 0.0 || relThreshold > 1.0) relThreshold = m->relThreshold;
  m->relThreshold = relThreshold;
  if (absThreshold < 0.0) absThreshold = m->absThreshold;
  m->absThreshold = absThreshold;

  int step = 1;
  if (!m->needsOrdering) {
    if (!sp_create_internal_vectors(m)) return m->error;
    // Reuse the present order while every pivot stays large enough.
    for (; step <= m->size; ++step) {
      SparseElement* pivot = m->diag[step];
      if (!pivot) {
        m->needsOrdering = 1;
        return matrix_is_singular(m, step);
      }
      if (!(relThreshold * largest_from(pivot->nextInCol) < sp_mag(pivot))) break;
      eliminate_step(m, pivot);
      if (m->error != OK) {
        m->needsOrdering = 1;
        return m->error;
      }
    }
    if (step > m->size) {
      m->reordered = 1;
      note_factored(m);
      return m->error;
    }
  } else {
    if (!m->rowsLinked) sp_link_rows(m);
    if (!sp_create_internal_vectors(m)) return m->error;
  }

  // Order (the rest of) the matrix. Its elements change columns.
  sp_clear_fingers(m);
  m->partitioned = 0;
  m->needsOrdering = 1;
  SpReducedMatrix reduced;
  reduced.owner = m;
  m->reduced = &reduced;
  const int code = order_from(m, rhs, step, diagPivoting);
  m->reduced = nullptr;
  return code;
}

namespace {

// Whether the element pointers of the matrix fit under the limit for the
// relinking's scratch arrays (see spRelinkScratchLimit).
bool pointers_fit_scratch(const SparseMatrix* m) {
  return static_cast<std::size_t>(m->elementCount) * sizeof(SparseElement*) <= spRelinkScratchLimit;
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

// The ordering loop from `step` on, with m->reduced set (and empty).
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
      ProductTrees* t = trees.get();
      try {
        note_touched(t, step);
        note_touched(t, m->pivotsOriginalRow);
        note_touched(t, m->pivotsOriginalCol);
        const Column c = col_entries(m, step);
        for (int k = 0, count = col_count(m, step); k < count; ++k) {
          if (!dead(m, c.rows[k])) note_touched(t, m->rowPos[c.rows[k]]);
        }
        const SpReducedMatrix::Row r = m->reduced->row(m->rowLabel[step]);
        for (int k = 0, n = m->reduced->line[m->rowLabel[step]].rowCount; k < n; ++k) note_touched(t, m->colPos[r.cols[k]]);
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

}  // namespace

// The refactorisation's inner loops, inlined here, run at a speed that
// depends on where they fall against the processor's instruction fetch
// blocks: a shift of 32 bytes, from changes elsewhere in this file, cost
// a 300 x 300 grid's refactorisation a fifth of its time. The routine
// starts on a cache line, so that its loops keep their places whatever
// comes before it.
__attribute__((aligned(64))) int SPMfactor(SparseMatrix* matrix) {
  if (!sp_is_matrix(matrix) || matrix->error >= ERR_DECOMPOSE || matrix->factored) {
    return SP_PANIC(matrix, "spfactor.cpp");
  }
  SparseMatrix* m = matrix;
  if (m->needsOrdering) return SPMorderAndFactor(m, nullptr, 0.0, 0.0, 1);
  m->factorsCompressed = 0;
  if (!sp_create_internal_vectors(m)) return m->error;
  // A complex factorisation after real ones lays the factors out again,
  // in value arrays twice as wide.
  if ((!m->partitioned || (m->complex ? 2 : 1) > m->luValueWidth) && !partition(m)) return m->error;
  m->error = OK;
  const int code = m->complex ? factor_with_order<SpComplex>(m) : factor_with_order<double>(m);
  if (code != OK) return code;
  m->factorsCompressed = 1;
  note_factored(m);
  m->error = OK;
  return OK;
}
