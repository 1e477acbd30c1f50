// The end of an ordering: every element of the matrix gets its final row
// and column and the element lists are linked again, sorted, from the
// reduced matrix (spreduced.h) and what lies outside it, and the reduced
// matrix's working memory goes back. relink_all gathers every element and
// sorts through scratch arrays (or, without memory for them, through the
// lists); relink_retired, for a large matrix ordered whole, links the lists
// from its pivots' lines alone, needing no more memory. Called by the
// ordering loop (sporder.cpp) once, when it ends.
#include "kernel/sparse/sprelink.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "kernel/sparse/spreduced.h"

std::size_t spRelinkScratchLimit = std::size_t{8} << 20;

namespace {

using Column = SpReducedMatrix::Column;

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

}  // namespace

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

namespace {

// The elements of step s's column (with the pivot first once sorted,
// `skip` 1, where the column did not retire) and of its row, as the
// relinking of the retired lines reads them.
struct StepLines {
  SparseElement** lower = nullptr;
  int lowerCount = 0;
  int skip = 0;
  SparseElement** upper = nullptr;
  int upperCount = 0;
};

// Step s's lines where they lie: in the arrays of the reduced matrix, or in
// the lists of retired lines; null for a chain, which is read into room of
// its own first (see read_batch).
[[gnu::always_inline]] inline StepLines step_lines(const SparseMatrix* m, int s) {
  const SpReducedMatrix* reduced = m->reduced;
  const int col = m->colLabel[s];
  const int row = m->rowLabel[s];
  StepLines l;
  const Column c = reduced->column(col);
  l.lower = c.elements;
  l.lowerCount = reduced->line[col].count;
  l.skip = SpReducedMatrix::retired(c) ? 0 : 1;
  l.upper = reduced->row(row).elements;
  l.upperCount = reduced->line[row].rowCount;
  return l;
}

// Chains the count elements of a line in ascending order of their `by`
// through `link`, but for the first `skip` of that order (the pivot); the
// head of the chain. Sorted by keys of `by` and the place in the line,
// packed into one integer (in `keys`, room for a line): the comparisons
// read no element.
[[gnu::always_inline]] inline SparseElement* chain_sorted(uint64_t* keys, SparseElement* const* line, int count,
                                                          int skip, int SparseElement::*by,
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
}

// One step's lines, their elements' rows and columns made final, sorted and
// linked: the column's L as its list's tail and the row as its list's tail;
// the row's elements then go at the heads of their columns' lists and the
// column's at the heads of their rows'.
[[gnu::always_inline]] inline void relink_step(SparseMatrix* m, uint64_t* keys, int s, const StepLines& here) {
  SparseElement** const lower = here.lower;
  SparseElement** const upper = here.upper;
  // The row first: it holds the pivot, which a column that did not retire
  // holds too.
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
  m->firstInCol[s] =
      chain_sorted(keys, lower, here.lowerCount, here.skip, &SparseElement::row, &SparseElement::nextInCol);
  m->firstInRow[s] = chain_sorted(keys, upper, here.upperCount, 0, &SparseElement::col, &SparseElement::nextInRow);
  // The pivot (first of the row) goes above the column's L; the rest of the
  // row above the L of later columns and the U of later rows.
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
}

// A chain being read: its next element, where it goes (up to `end`, its
// line's count), and which link leads on.
struct ChainWalk {
  SparseElement* e;
  SparseElement** to;
  SparseElement** end;
  bool alongRow;
};

// Steps a batch of the relinking takes at most.
constexpr int kBatch = 16;

// The lines of the steps top, top - 1, ... (at most kBatch) while their
// chains fit the room (`roomSize` element pointers; one step's always do:
// two lines of at most size elements), in `batch`, the chains laid out in
// the room and noted in `walks` (`walking` of them). Returns the steps.
[[gnu::always_inline]] inline int plan_batch(const SparseMatrix* m, int top, SparseElement** room,
                                             std::size_t roomSize, StepLines* batch, ChainWalk* walks,
                                             int& walking) {
  const SpReducedMatrix* reduced = m->reduced;
  int n = 0;
  walking = 0;
  std::size_t used = 0;
  for (; n < kBatch && top - n >= 1; ++n) {
    const int s = top - n;
    StepLines l = step_lines(m, s);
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
  return n;
}

// Reads the chains of a batch into their room, an element of each in turn:
// one chain's walk waits on each element in turn, and the reads of many
// wait side by side.
[[gnu::always_inline]] inline void read_batch(ChainWalk* walks, int walking) {
  while (walking > 0) {
    for (int w = 0; w < walking;) {
      ChainWalk& walk = walks[w];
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
}

}  // namespace

// The lists of an ordering of the whole matrix that pivoted every step,
// made from its pivots' lines alone (every element lies in one of them):
// step by step from the last, the L of its column and the pivot and U of
// its row get their final rows and columns and are sorted and chained
// (relink_step), so that each list, taken from the last step back, comes
// out in order. The lines retired as chains (see retire_chained) are read
// into the room made for them a batch of steps at a time (plan_batch,
// read_batch). Needs no more memory (the sort keys take the reduced
// matrix's room); gives the reduced matrix back.
void relink_retired(SparseMatrix* m) {
  SpReducedMatrix* reduced = m->reduced;
  settle_all(m, 1);  // the lines that did not retire
  uint64_t* const keys = reduced->sort_keys();
  SparseElement** const room = reduced->chain_room();
  const std::size_t roomSize = room ? reduced->chain_room_size() : 0;
  StepLines batch[kBatch];
  ChainWalk walks[2 * kBatch];
  for (int top = m->size; top >= 1;) {
    int walking = 0;
    const int n = plan_batch(m, top, room, roomSize, batch, walks, walking);
    read_batch(walks, walking);
    // The elements of lines in arrays lie scattered: the next step's are
    // fetched while this one's are worked on (the chains' are at hand; the
    // next batch's are not read yet, and step_lines leaves them null).
    for (int i = 0; i < n; ++i) {
      const StepLines next = i + 1 < n ? batch[i + 1] : top - n >= 1 ? step_lines(m, top - n) : StepLines{};
      for (int k = 0; next.lower && k < next.lowerCount; ++k) __builtin_prefetch(next.lower[k], 1, 3);
      for (int k = 0; next.upper && k < next.upperCount; ++k) __builtin_prefetch(next.upper[k], 1, 3);
      relink_step(m, keys, top - i, batch[i]);
    }
    top -= n;
  }
  reduced->release();
}
