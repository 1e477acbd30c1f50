// The reduced matrix of an ordering (SpReducedMatrix): its lines as arrays,
// their bookkeeping, the working memory they lie in (a pool for the lines
// the ordering begins with, the buddy blocks of spbuddies.h for those that
// grow) and the retirement of each step's pivot lines into lists or
// chains. The pivot searches (sporder.cpp) read it, the elimination
// (speliminate.cpp) updates it, and the relinking (sprelink.cpp) turns it
// back into the matrix's element lists when the ordering ends. What every
// step touches is inline here; what runs when a line grows or retires, or
// the ordering begins or ends, is in spreduced.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "kernel/sparse/spbuddies.h"
#include "kernel/sparse/spdefs.h"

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
      // The float above f, f being a magnitude: the next bit pattern (what
      // nextafter gives, without a call into the library at every step).
      const auto f = static_cast<float>(b);
      boundAbove = static_cast<double>(f) < b ? std::bit_cast<float>(std::bit_cast<uint32_t>(f) + 1) : f;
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
  void release();
  // `lines` label slots, of which those from `first` on take lines (the
  // labels of the reduced matrix), their records cleared (no room, no
  // entries); false when memory runs out (the handler has been told).
  bool init(int lines, int first);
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
  bool init_lower();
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
  bool grow_col(int label, std::size_t entries);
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
  bool grow_row(int label);
  // A full row first sheds its dead entries (elements of L whose columns
  // were pivoted, which stay until a walk meets them): a mesh's rows would
  // otherwise grow to hold them, a third of a 300 x 300 grid's row entries
  // in its last steps. True when that left a quarter of its room free.
  bool shed_dead(int label);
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
    // Most lines of a circuit's matrix never leave the pool: at most steps
    // there is nothing to do, and nothing is called.
    if ((labelled || !chainPool_) && line[col].colClass == 0 && line[row].rowClass == 0) return true;
    return retire_lines(col, row, pivot, labelled);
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
  void retire_chained(int col, int row, const SparseElement* pivot, bool down, bool across);
  // A line of class `cls` left its block of `bytes`: a block of the pool
  // (class 0) is not taken again (see pool_lines_to_chain).
  void left_block(unsigned char cls, std::size_t bytes) {
    if (cls == 0) poolGone_ += bytes;
  }
  // A retiring line's block of class `cls` and `bytes` goes back, and the
  // line is a chain from now on.
  void retire_block(void* block, unsigned char& cls, std::size_t bytes);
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
  // peak. Nothing faults those pages in again (see SpBuddies for blocks that
  // are used again).
  bool pool_lines_to_chain() const { return poolEnd_ && !chainPool_ && 4 * poolGone_ >= pool_bytes(); }
  // From now on every step's lines retire as chains, wherever they lie;
  // false (nothing changed) when there is no memory to tell the pages
  // apart.
  bool chain_pool_lines();
  // Gives back the pool's pages that hold no line of the reduced matrix,
  // each time another eighth of the pool has left since the last time
  // (and once it all has), after chain_pool_lines.
  void free_pool_pages() {
    if (!chainPool_ || (poolGone_ < poolSwept_ + pool_bytes() / 8 && poolGone_ < pool_bytes())) return;
    if (poolSwept_ >= pool_bytes()) return;
    give_back_pool_pages();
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
  bool make_chain_room();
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
  void* fillin_block();
  // Bytes the pool, the buddy blocks and the arrays per line hold (the
  // lines taken from the heap aside).
  std::size_t working_bytes() const;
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
  // lines that grow later (SpBuddies): the lines of a mesh grow through the
  // same sizes one after another while the pivoted ones leave, and the
  // reduced matrix at its largest takes a fraction of what every line ever
  // made would (a 300 x 300 grid's, 70 MB of 450). A line that grows takes
  // a block of a whole size class, 2^k bytes (class k), from 64 bytes up;
  // the lines init_starts makes lie one after another in the pool, each of
  // its exact size.
  static int class_for(std::size_t bytes) {
    return std::max(SpBuddies::kSmallest, static_cast<int>(std::bit_width(bytes - 1)));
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
  void* take_line(int k, unsigned char& cls);
  // Gives back the block of a line of class `cls` (0: one of the pool's,
  // which goes back with the pool). The heap's blocks are plain ones
  // (checked_alloc_unzeroed), freed without checked_free's look-ups.
  void give_line(void* block, unsigned char cls);
  // The steps of retire: a line's list with its labels, or its chain.
  bool retire_lines(int col, int row, const SparseElement* pivot, bool labelled);
  bool retire_listed(int col, int row, const SparseElement* pivot, bool down, bool across);
  void chain_column(int col, const SparseElement* pivot);
  void chain_row(int row);
  // free_pool_pages once it is due.
  void give_back_pool_pages();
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
  bool new_chunk(std::size_t bytes);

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
    return (reinterpret_cast<std::uintptr_t>(poolBegin_) + sp_page_bytes() - 1) & ~(sp_page_bytes() - 1);
  }
  std::size_t pool_page_count() const {
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(poolEnd_) & ~(sp_page_bytes() - 1);
    return end > pool_pages_base() ? (end - pool_pages_base()) / sp_page_bytes() : 0;
  }
  Chunk* chunks_ = nullptr;
  int chunkCount_ = 0;
  int chunkRoom_ = 0;
  unsigned char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t taken_ = 0;
  SpBuddies buddies_;
};

// An ordering's working memory from which its end gives the pages back
// (see SpReducedMatrix::release).
inline constexpr std::size_t kHandBackBytes = std::size_t{32} << 20;

// Builds the reduced matrix of an ordering from `step` on from the element
// lists, and starts the labels: every line is its own label when the
// ordering begins. False (error 8) when the arrays cannot be made.
bool init_starts(SparseMatrix* m, int step, SpReducedMatrix* reduced);

// The column at position col of the reduced matrix, and its entries (valid
// while ordering, for lines >= step).
inline SpReducedMatrix::Column col_entries(const SparseMatrix* m, int col) {
  return m->reduced->column(m->colLabel[col]);
}
inline int col_count(const SparseMatrix* m, int col) { return m->reduced->line[m->colLabel[col]].count; }

// An entry whose row was pivoted (at an earlier step, or at this one for the
// arrays of the pivot row's columns): an element of U that left the reduced
// matrix. The elimination takes such entries out of a column when it walks
// it, and leaves them where it does not; every walk of an array skips them.
inline bool dead(const SparseMatrix* m, int rowLabel) { return m->rowPos[rowLabel] < m->reduced->step; }

// Likewise an entry of a row whose column was pivoted: an element of L. The
// walks of a row take such entries out of it.
inline bool dead_in_row(const SparseMatrix* m, int colLabel) { return m->colPos[colLabel] < m->reduced->step; }
