// The elimination of a step: right-looking, subtracting the outer product
// of the pivot's column and row from the rest of the matrix and making the
// fill-ins it needs. eliminate_reduced works on the reduced matrix of an
// ordering (spreduced.h), called by the ordering loop (sporder.cpp) once
// per step; eliminate_step on the sorted element lists, for a
// factorisation that keeps the present order (SPMorderAndFactor,
// spfactor.cpp). One template serves real (double) and complex (SpComplex)
// arithmetic.
//
// Factored form: the diagonal element of each step holds 1/pivot, the
// elements below it hold L, the elements right of it hold U scaled by 1/pivot
// (U has a unit diagonal).
#include "kernel/sparse/speliminate.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernel/errors.h"
#include "kernel/sparse/spreduced.h"

bool spVectorUpdates = true;

namespace {

using Column = SpReducedMatrix::Column;

// Entries from which a column the elimination updates is walked rather
// than looked up through `where` (see update_clean_column).
constexpr int kWalkedColumn = 256;

// A value of the reduced matrix's arrays, read or written as T.
double value_load(const double* v, double) { return v[0]; }
SpComplex value_load(const double* v, SpComplex) { return {v[0], v[1]}; }
void value_store(double* v, double x) { v[0] = x; }
void value_store(double* v, SpComplex x) {
  v[0] = x.re;
  v[1] = x.im;
}

// sub -= u x lower, with the column's bound kept.
template <class T, int Stride>
[[gnu::always_inline]] inline void update_entry(double* sub, T u, const double* lower, double& bound) {
  value_store(sub, value_load(sub, T{}) - u * value_load(lower, T{}));
  const double mag = Stride == 2 ? std::fabs(sub[0]) + std::fabs(sub[1]) : std::fabs(sub[0]);
  bound = std::max(bound, mag);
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
// (places in its arrays lowerRows and lowerValues), at the end of the column of `label` (position
// col), whose room the caller reserved. Made as create_reduced_fillin
// makes them, with the column's arrays and counts taken once for all of
// them (a step of a large mesh makes dozens in each of its columns); each
// is then updated from zero, 0 - u x its lower value. False when memory
// runs out: the fill-ins made until then stay, counted.
template <class T, int Stride>
bool add_fillins(SparseMatrix* m, int label, int col, const int* lowerRows, const double* lowerValues,
                 const int* which, int missing, T u, double& bound) {
  SpReducedMatrix* reduced = m->reduced;
  SpReducedMatrix::Line& line = reduced->line[label];
  assert(line.count + missing <= line.room && "no room for the fill-ins of a column");
  const Column c = reduced->column(label);
  int n = line.count;
  int made = 0;
  for (; made < missing; ++made) {
    const int i = which[made];
    const int rowLabel = lowerRows[i];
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
    update_entry<T, Stride>(v, u, lowerValues + i * Stride, bound);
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

// One step of the elimination while ordering, once its pivot is scaled:
// the pivot column, which the step leaves as it is (the pivot and L; its
// dead entries dropped), and what every update of a column of the pivot
// row reads from it. The steps below are inlined into eliminate_reduced:
// they share its loop's registers.
//
// The pivot row's other elements (U) leave the reduced matrix: the columns
// drop them when walked (see `dead`), and they stay in the pivot row for
// good. The pivot column's elements (L) stay in their rows until a walk
// meets them (dead_in_row), and in the pivot column for good. Each element
// of the reduced matrix is updated once, as in the ordered elimination, so
// the values agree bit for bit whatever the array order.
//
// A column of the pivot row is either walked, each entry's row checked
// against the rows of the pivot column (isLower marks them, lowerValue
// holds their values, and the marks are cleared again when the step ends;
// `seen` notes the rows the walk found), or, when it is much longer than
// the pivot column's rows (a supply node's column), each element it needs
// is looked up instead (find_reduced).
template <class T, int Stride>
struct PivotStep {
  SparseMatrix* m;
  SpReducedMatrix* reduced;
  T recip;
  int pivotRow;  // label
  Column lowers;
  int lowerEntries;  // the pivot's included
  int lowerCount;    // of L
  // A real matrix's columns are updated by update_walk, unless a value of
  // the pivot column has the bits of the mark.
  bool walkReal;
  // The reduced matrix's lowerValue, isLower and hitAt (see SpReducedMatrix).
  double* lowerValue;
  unsigned char* isLower;
  int* hitAt;

  // Whether the updates of a column of `count` entries at position col are
  // cheaper looked up than found by a walk of the column (see find_reduced).
  [[gnu::always_inline]] bool look_up(int col, int count) const {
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
  }
  // The marks of L's rows cleared again, when the step ends.
  [[gnu::always_inline]] void unmark_all() const {
    for (int k = 0; k < lowerEntries; ++k) {
      isLower[lowers.rows[k]] = 0;
      if constexpr (Stride == 1) lowerValue[lowers.rows[k]] = SpReducedMatrix::not_lower();
    }
  }
  // A fresh mark for `seen` (never 0); -1 when there is no memory for the
  // marks.
  [[gnu::always_inline]] int next_walk() const {
    if (!reduced->make_seen()) return -1;
    if (reduced->walks == INT_MAX) {
      std::fill(reduced->seen, reduced->seen + m->size + 1, 0);
      reduced->walks = 0;
    }
    return ++reduced->walks;
  }
  // Notes in hitAt the rows of the pivot column that a column of `count`
  // entries (`rows`) lacks, its rows marked in `seen`; false when there is
  // no memory for the marks.
  [[gnu::always_inline]] bool note_missing(const int* rows, int count, int& missing) const {
    const int walk = next_walk();
    if (walk < 0) return false;
    int* const seen = reduced->seen;
    for (int q = 0; q < count; ++q) seen[rows[q]] = walk;
    for (int i = 0; i < lowerEntries; ++i) {
      const int row = lowers.rows[i];
      if (row != pivotRow && seen[row] != walk) hitAt[missing++] = i;
    }
    return true;
  }
  // Out of memory for a fill-in of the column of `label`: error 8, and the
  // step ends. Returns false.
  [[gnu::always_inline]] bool no_memory(int label, double bound) const {
    m->error = ERR_NO_MEMORY;
    reduced->line[label].set_bound(bound);
    unmark_all();
    return false;
  }
};

// The pivot column loses its dead entries and then stays as it is (fill-ins
// go to other columns): the pivot and L. Each row of L gets its value's copy
// in lowerValue and its mark in isLower.
template <class T, int Stride>
[[gnu::always_inline]] inline PivotStep<T, Stride> take_pivot_column(SparseMatrix* m, int pivotColumn, int pivotRow,
                                                                     T recip) {
  SpReducedMatrix* reduced = m->reduced;
  const Column lowers = reduced->column(pivotColumn);
  int lowerEntries = reduced->line[pivotColumn].count;
  for (int k = 0; k < lowerEntries; ++k) {
    if (dead(m, lowers.rows[k])) reduced->drop(pivotColumn, lowerEntries, k--);
  }
  reduced->line[pivotColumn].count = lowerEntries;
  double* const lowerValue = reduced->lowerValue;
  unsigned char* const isLower = reduced->isLower;
  int lowerCount = 0;
  bool walkReal = Stride == 1 && vector_walk();
  for (int k = 0; k < lowerEntries; ++k) {
    if (lowers.rows[k] == pivotRow) continue;
    std::copy(lowers.values + k * Stride, lowers.values + (k + 1) * Stride, lowerValue + lowers.rows[k] * Stride);
    if constexpr (Stride == 1) walkReal &= std::bit_cast<uint64_t>(lowers.values[k]) != kNotLowerBits;
    isLower[lowers.rows[k]] = 1;
    ++lowerCount;
  }
  return {m, reduced, recip, pivotRow, lowers, lowerEntries, lowerCount, walkReal, lowerValue, isLower, reduced->hitAt};
}

// The pivot row loses its dead entries and then stays as it is: the pivot
// and U.
[[gnu::always_inline]] inline void shed_dead_from_row(SparseMatrix* m, int row) {
  SpReducedMatrix* reduced = m->reduced;
  const SpReducedMatrix::Row entries = reduced->row(row);
  for (int k = 0; k < reduced->line[row].rowCount;) {
    if (dead_in_row(m, entries.cols[k])) {
      reduced->drop_from_row(row, k);
    } else {
      ++k;
    }
  }
}

// What the next columns of the pivot row (`uppers`, n entries) need is
// seldom still in the cache, and each miss would stall the walk: it is
// fetched while the columns before are worked on. kFetchFar columns ahead:
// the column's bookkeeping and its upper element (which tells where its
// value lies); kFetchNear columns ahead: the first lines of its labels and
// values and the places of the elements its upper element's drop reads (its
// own and the last entry's, which moves); for column j, the last entry's
// element, which the drop rewrites. (The nearest columns of a pivot row get
// their bookkeeping fetched before the first, see fetch_first_columns.)
constexpr int kFetchFar = 4;
constexpr int kFetchNear = 2;

[[gnu::always_inline]] inline void fetch_first_columns(const SpReducedMatrix* reduced,
                                                       const SpReducedMatrix::Row& uppers, int n) {
  for (int j = 1; j < kFetchFar && j < n; ++j) {
    reduced->fetch_column(uppers.cols[j]);
    __builtin_prefetch(uppers.elements[j], 1, 3);
  }
}

template <int Stride>
[[gnu::always_inline]] inline void fetch_ahead(const SparseMatrix* m, const SpReducedMatrix::Row& uppers, int j,
                                               int n, bool walkReal) {
  const SpReducedMatrix* reduced = m->reduced;
  if (j + kFetchFar < n) {
    const int ahead = uppers.cols[j + kFetchFar];
    reduced->fetch_column(ahead);
    __builtin_prefetch(&m->colPos[ahead], 0, 3);
    __builtin_prefetch(uppers.elements[j + kFetchFar], 1, 3);
  }
  if (j + kFetchNear < n) {
    const int ahead = uppers.cols[j + kFetchNear];
    const Column next = reduced->column(ahead);
    const int count = reduced->line[ahead].count;
    for (int q = 0; q < count && q < 64; q += 16) __builtin_prefetch(next.rows + q, 0, 3);
    // (A column update_walk takes streams well without: fetching its
    // values at once holds up the walk of this one.)
    for (int q = 0; !walkReal && q < count * Stride; q += 8) __builtin_prefetch(next.values + q, 1, 3);
    if (count > 0) __builtin_prefetch(next.elements + (count - 1), 0, 3);
    const double* const upperValue = SpReducedMatrix::value_of(uppers.elements[j + kFetchNear]);
    const auto at = (reinterpret_cast<std::uintptr_t>(upperValue) - reinterpret_cast<std::uintptr_t>(next.values)) /
                    (Stride * sizeof(double));
    if (at < static_cast<std::uintptr_t>(count)) {
      __builtin_prefetch(next.elements + at, 0, 3);
      // The upper element's value, which gives the factor the walk needs
      // before it starts (a walk that streams the rest reaches it too
      // late).
      __builtin_prefetch(next.values + at * Stride, 1, 3);
    }
  }
  const int here = uppers.cols[j];
  const int count = reduced->line[here].count;
  if (count > 0) __builtin_prefetch(reduced->column(here).elements[count - 1], 1, 3);
}

// The update of the column of `label` (position col, `count` entries) whose
// upper element is `upper`, each element it needs looked up (a supply
// node's column); the upper element stays in the column, dead. False when
// a fill-in could not be made (see PivotStep::no_memory).
template <class T, int Stride>
[[gnu::always_inline]] inline bool update_looked_up(const PivotStep<T, Stride>& s, int label, int col, int count,
                                                    SparseElement* upper) {
  SparseMatrix* const m = s.m;
  SpReducedMatrix* const reduced = s.reduced;
  double bound = reduced->line[label].bound();
  reduced->line[label].stale = 1;
  double* const upperValue = SpReducedMatrix::value_of(upper);
  const T u = value_load(upperValue, T{}) * s.recip;
  value_store(upperValue, u);
  for (int k = 0; k < s.lowerEntries; ++k) {
    if (s.lowers.rows[k] == s.pivotRow) continue;
    const int row = m->rowPos[s.lowers.rows[k]];
    SparseElement* sub = find_reduced(m, row, col, label, count);
    if (!sub) {
      sub = create_reduced_fillin(m, row, col);
      if (!sub) return s.no_memory(label, bound);
      count = reduced->line[label].count;
    }
    update_entry<T, Stride>(SpReducedMatrix::value_of(sub), u, s.lowers.values + k * Stride, bound);
  }
  reduced->line[label].set_bound(bound);
  return true;
}

// The fill-ins of the column of `label` (position col): one in each row of
// the pivot column that hitAt notes missing, their room made at once, each
// updated from zero by u.
template <class T, int Stride>
[[gnu::always_inline]] inline bool fill_in(const PivotStep<T, Stride>& s, int label, int col, int missing, T u,
                                           double& bound) {
  // Most columns of a circuit's matrix lack none (a ladder's all): the
  // call would be for nothing.
  if (missing == 0) return true;
  SparseMatrix* const m = s.m;
  const int* const hitAt = s.hitAt;
  for (int h = 0; h < missing; ++h) fetch_row_bookkeeping(m, s.lowers.rows[hitAt[h]]);
  for (int h = 0; h < missing; ++h) fetch_row_end(m, s.lowers.rows[hitAt[h]]);
  return add_fillins<T, Stride>(m, label, col, s.lowers.rows, s.lowers.values, hitAt, missing, u, bound);
}

// The update of a column without dead entries but its upper element `upper`
// (whose value tells its place), at position col with `count` entries:
// walked in sequence by update_walk (a real matrix's, see vector_walk), or,
// short, through the places of its rows (`where`), or walked testing each
// row's mark (isLower). The rows of the pivot column it lacks get fill-ins
// once the upper element has been dropped. False when memory runs out.
template <class T, int Stride>
[[gnu::always_inline]] inline bool update_clean_column(const PivotStep<T, Stride>& s, int label, int col, int count,
                                                       SparseElement* upper) {
  SpReducedMatrix* const reduced = s.reduced;
  double bound = reduced->line[label].bound();
  const Column c = reduced->column(label);
  const int upperAt = static_cast<int>((SpReducedMatrix::value_of(upper) - c.values) / Stride);
  assert(upperAt >= 0 && upperAt < count && c.rows[upperAt] == s.pivotRow && c.elements[upperAt] == upper &&
         "the upper element is missing from its column");
  double* const upperValue = c.values + upperAt * Stride;
  const T u = value_load(upperValue, T{}) * s.recip;
  value_store(upperValue, u);
  const int* const rows = c.rows;
  double* const values = c.values;
  int* const hitAt = s.hitAt;
  const int pivotRow = s.pivotRow;
  const int lowerEntries = s.lowerEntries;
  int missing = 0;
  if (Stride == 1 && s.walkReal) {
    // Walked in sequence, the rows it lacks then found from the marks.
    if constexpr (Stride == 1) {
      if (update_walk(rows, values, count, u, s.lowerValue, bound) < s.lowerCount &&
          !s.note_missing(rows, count, missing)) {
        return s.no_memory(label, bound);
      }
    }
  } else if (count < kWalkedColumn) {
    // A short one notes the place of each of its rows in `where`; each row
    // of the pivot column then finds its entry there, checked against the
    // column's labels (a place left by another column fails the check), and
    // is updated, or is noted missing. Rows of the pivot column are nearly
    // always present, so the test seldom goes the other way. The bound is
    // kept in two halves, so that each update does not wait for the one
    // before.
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
    const int* const lowerRows = s.lowers.rows;
    const double* const lowerValues = s.lowers.values;
    double half = 0.0;
    // Updates the entry of the pivot column's i-th row, or notes it
    // missing; acc: the half of the bound it rises.
    auto one = [&](int i, double& acc) {
      const int row = lowerRows[i];
      const auto k = static_cast<unsigned>(where[row]);
      if (k < size && rows[k] == row) [[likely]] {
        update_entry<T, Stride>(values + k * Stride, u, lowerValues + i * Stride, acc);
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
    // A longer one is walked once instead, each entry of a row of the pivot
    // column (isLower) updated from that row's copy in lowerValue as the
    // walk meets it: on a long column, the walk's one pass in sequence
    // costs less than noting the places and looking them up; on a short
    // one, its tests of the marks, which follow no pattern, cost more. When
    // the column lacks some of the pivot column's rows, the rows it holds
    // are then marked in `seen` and the others noted missing. The bound is
    // kept in four parts, so that each update does not wait for the ones
    // before.
    const unsigned char* const isLower = s.isLower;
    const double* const lowerValue = s.lowerValue;
    int found = 0;
    auto one = [&](int k, double& acc) {
      const int row = rows[k];
      if (isLower[row]) {
        update_entry<T, Stride>(values + k * Stride, u, lowerValue + row * Stride, acc);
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
    if (found < s.lowerCount && !s.note_missing(rows, count, missing)) return s.no_memory(label, bound);
  }
  reduced->drop(label, count, upperAt);
  reduced->line[label].count = count;
  // The column makes room for all its fill-ins at once.
  if (missing > 0 && !reduced->reserve_col(label, static_cast<std::size_t>(count + missing))) {
    return s.no_memory(label, bound);
  }
  if (!fill_in(s, label, col, missing, u, bound)) return s.no_memory(label, bound);
  reduced->line[label].set_bound(bound);
  return true;
}

// The update of a column that may hold dead entries (stale), or a long one:
// the walk notes where the column holds rows of the pivot column (hits) and
// the upper element, and drops the dead entries it meets (an entry that
// moves into place is walked next, so no noted place changes); then the
// upper element is scaled, the hits updated and the upper element dropped.
// False when memory runs out.
template <class T, int Stride>
[[gnu::always_inline]] inline bool update_stale_column(const PivotStep<T, Stride>& s, int label, int col, int count,
                                                       [[maybe_unused]] SparseElement* upper) {
  SparseMatrix* const m = s.m;
  SpReducedMatrix* const reduced = s.reduced;
  double bound = reduced->line[label].bound();
  const bool longColumn = count > 4 * s.lowerCount + 32;
  const Column c = reduced->column(label);
  const unsigned char* const isLower = s.isLower;
  const double* const lowerValue = s.lowerValue;
  int* const hitAt = s.hitAt;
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
    } else if (row == s.pivotRow) {
      upperAt = k++;
    } else if (dead(m, row)) {
      reduced->drop(label, count, k);
    } else {
      ++k;
    }
  }
  reduced->line[label].stale = 0;
  assert(upperAt >= 0 && upperAt < count && c.rows[upperAt] == s.pivotRow && c.elements[upperAt] == upper &&
         "the upper element is missing from its column");
  double* const upperValue = c.values + upperAt * Stride;
  const T u = value_load(upperValue, T{}) * s.recip;
  value_store(upperValue, u);
  double half = 0.0;
  int h = 0;
  for (; h + 1 < found; h += 2) {
    update_entry<T, Stride>(c.values + hitAt[h] * Stride, u, lowerValue + c.rows[hitAt[h]] * Stride, bound);
    update_entry<T, Stride>(c.values + hitAt[h + 1] * Stride, u, lowerValue + c.rows[hitAt[h + 1]] * Stride, half);
  }
  if (h < found) update_entry<T, Stride>(c.values + hitAt[h] * Stride, u, lowerValue + c.rows[hitAt[h]] * Stride, bound);
  bound = std::max(bound, half);
  // The rows the column does not hold get fill-ins: the rows it holds are
  // marked while the noted places still stand.
  const int walk = found < s.lowerCount ? s.next_walk() : 0;
  if (walk < 0) return s.no_memory(label, bound);
  int* const seen = reduced->seen;
  for (int i = 0; walk && i < found; ++i) seen[c.rows[hitAt[i]]] = walk;
  reduced->drop(label, count, upperAt);
  reduced->line[label].count = count;
  if (walk && !reduced->reserve_col(label, static_cast<std::size_t>(count + s.lowerCount - found))) {
    return s.no_memory(label, bound);
  }
  // The noted places are done with: hitAt now notes the rows missing.
  int missing = 0;
  for (int k = 0; walk && k < s.lowerEntries; ++k) {
    const int row = s.lowers.rows[k];
    if (row != s.pivotRow && seen[row] != walk) hitAt[missing++] = k;
  }
  if (!fill_in(s, label, col, missing, u, bound)) return s.no_memory(label, bound);
  reduced->line[label].set_bound(bound);
  return true;
}

}  // namespace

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
  const int pivotRow = m->rowLabel[step];
  // The arrays of the pivot row, seldom in the cache, are fetched while the
  // pivot column is walked (their first lines: the columns' fetches ahead
  // reach the rest).
  {
    const SpReducedMatrix::Row r = reduced->row(pivotRow);
    const int n = reduced->line[pivotRow].rowCount;
    for (int q = 0; q < n && q < 128; q += 16) __builtin_prefetch(r.cols + q, 1, 3);
    for (int q = 0; q < n && q < 128; q += 8) __builtin_prefetch(r.elements + q, 1, 3);
  }
  const PivotStep<T, Stride> s = take_pivot_column<T, Stride>(m, m->colLabel[step], pivotRow, recip);
  shed_dead_from_row(m, pivotRow);
  const SpReducedMatrix::Row uppers = reduced->row(pivotRow);
  const int n = reduced->line[pivotRow].rowCount;
  fetch_first_columns(reduced, uppers, n);
  for (int j = 0; j < n; ++j) {
    fetch_ahead<Stride>(m, uppers, j, n, s.walkReal);
    SparseElement* const upper = uppers.elements[j];
    if (upper == pivot) continue;
    const int label = uppers.cols[j];
    const int col = m->colPos[label];
    const int count = reduced->line[label].count;
    bool updated;
    if (s.look_up(col, count)) {
      updated = update_looked_up(s, label, col, count, upper);
    } else if (!reduced->line[label].stale && count <= 4 * s.lowerCount + 32) {
      updated = update_clean_column(s, label, col, count, upper);
    } else {
      updated = update_stale_column(s, label, col, count, upper);
    }
    // Out of memory: error 8, the marks cleared.
    if (!updated) return true;
  }
  s.unmark_all();
  return true;
}

template bool eliminate_reduced<double, 1>(SparseMatrix* m, SparseElement* pivot, int step);
template bool eliminate_reduced<double, 2>(SparseMatrix* m, SparseElement* pivot, int step);
template bool eliminate_reduced<SpComplex, 2>(SparseMatrix* m, SparseElement* pivot, int step);

void eliminate_step(SparseMatrix* m, SparseElement* pivot) {
  if (m->complex) {
    eliminate<SpComplex>(m, pivot);
  } else {
    eliminate<double>(m, pivot);
  }
}
