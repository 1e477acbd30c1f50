// Internal records of the sparse matrix package: elements, the matrix
// record, the complex number used by the shared real/complex templates, and
// the consistency check that turns a misuse into error 101.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernel/errors.h"
#include "kernel/sparse/spmatrix.h"

// One stored entry. value[0] is the real part, value[1] the imaginary part;
// callers hold &value[0]. Lists are sorted: rows ascending down a column,
// columns ascending along a row. Internal indexes.
struct SparseElement {
  double value[2];
  int row;
  int col;
  SparseElement* nextInRow;
  SparseElement* nextInCol;
};

inline SparseElement* element_of(double* slot) { return reinterpret_cast<SparseElement*>(slot); }

// Complex value used by the shared templates (plain arithmetic, no special
// cases for infinities so that results match the textbook formulas).
struct SpComplex {
  double re;
  double im;
};
inline SpComplex operator*(SpComplex a, SpComplex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline SpComplex operator-(SpComplex a, SpComplex b) { return {a.re - b.re, a.im - b.im}; }
inline SpComplex operator+(SpComplex a, SpComplex b) { return {a.re + b.re, a.im + b.im}; }
inline SpComplex& operator*=(SpComplex& a, SpComplex b) { return a = a * b; }
inline SpComplex& operator-=(SpComplex& a, SpComplex b) { return a = a - b; }

// Element-type traits: load/store an element, magnitude, zero test and the
// reciprocal of a pivot.
inline double sp_load(const SparseElement* e, double) { return e->value[0]; }
inline SpComplex sp_load(const SparseElement* e, SpComplex) { return {e->value[0], e->value[1]}; }
inline void sp_store(SparseElement* e, double v) { e->value[0] = v; }
inline void sp_store(SparseElement* e, SpComplex v) {
  e->value[0] = v.re;
  e->value[1] = v.im;
}
inline bool sp_is_zero(double v) { return v == 0.0; }
inline bool sp_is_zero(SpComplex v) { return v.re == 0.0 && v.im == 0.0; }
inline double sp_reciprocal(double v) { return 1.0 / v; }
inline SpComplex sp_reciprocal(SpComplex v) {
  const double m2 = v.re * v.re + v.im * v.im;
  return {v.re / m2, -v.im / m2};
}
// Magnitude used by every pivot test: |real| + |imaginary|.
inline double sp_mag(const SparseElement* e) { return std::fabs(e->value[0]) + std::fabs(e->value[1]); }

template <class T>
inline T sp_zero();
template <>
inline double sp_zero<double>() {
  return 0.0;
}
template <>
inline SpComplex sp_zero<SpComplex>() {
  return {0.0, 0.0};
}

inline constexpr int kSparseId = 0x772773;
inline constexpr int kElementsPerBlock = 31;
inline constexpr int kLargestElementBlock = 1 << 16;
inline constexpr int kAllocRecordsPerBlock = 31;
inline constexpr int kMinAllocatedSize = 6;
inline constexpr int kLargestProduct = 2147483647;
inline constexpr int kLargestShort = 32767;
inline constexpr int kTiesMultiplier = 5;

// One block of the allocation list: every element block (and the record
// itself) is entered here so that destroying the matrix frees it all.
struct SparseAllocBlock {
  void* blocks[kAllocRecordsPerBlock];
  int used;
  SparseAllocBlock* next;
};

// A block of memory and its size.
struct SpHeldBlock {
  void* block;
  std::size_t bytes;
};

struct SparseMatrix {
  double absThreshold;
  double relThreshold;
  int allocatedSize;
  int allocatedExtSize;
  int complex;
  // Set by a clearing of a complex matrix and by a complex factorisation,
  // cleared by a clearing of a real one: the next clearing zeroes both parts
  // while either this or `complex` is set.
  int previousWasComplex;
  int currentSize;
  SparseElement** diag;           // [0..allocatedSize]
  uint8_t* doRealDirect;          // [0..size]
  uint8_t* doComplexDirect;       // [0..size]
  int elementCount;
  int error;
  int extSize;
  int* extToIntCol;               // [0..allocatedExtSize]
  int* extToIntRow;
  int factored;
  // The complex flag the factors were made under (valid while factored is
  // set): a real solve or determinant of complex factors would read their
  // pairs as reals, and is refused. (A complex one of real factors reads
  // imaginary parts of zero: see previousWasComplex.)
  int factorsComplex;
  int fillinCount;
  SparseElement** firstInCol;     // [0..allocatedSize]
  // Per column, the element last found or made there by a lookup (null:
  // none). Lookups of a row below it start there instead of at the head, so
  // a column that gains its elements in row order (a supply node's) is not
  // walked from the top for each. Cleared when columns change places.
  SparseElement** colFinger;      // [0..allocatedSize]
  SparseElement** firstInRow;
  int id;
  double* intermediate;           // 2 x (size + 1) reals
  SparseElement** scratchPointers;  // size + 1 element pointers: per row, the elimination's place in it
  // While ordering: the reduced matrix by columns and by rows, as arrays
  // (null outside an ordering; spreduced.h).
  struct SpReducedMatrix* reduced;
  // While ordering, the reduced lines are unsorted and an element keeps the
  // row and column it had when the ordering began (its labels); exchanges
  // move labels between positions in O(1). rowPos/colPos: label ->
  // position; rowLabel/colLabel: position -> label, each [0..size]. They
  // lie in `intermediate`, which only the solves use.
  int* rowPos;
  int* colPos;
  int* rowLabel;
  int* colLabel;
  // The factors in compressed columns, made at the first refactorisation
  // after an ordering or a change of structure (valid while `partitioned`
  // is set). Column j holds positions luColStart[j] .. luColStart[j+1]-1,
  // rows ascending, its diagonal at luDiagPos[j] (-1 when missing): U above
  // it, L below it. The refactorisation leaves the reciprocal pivots and L
  // in luValue and U in uValue, both column by column in the layout's order
  // (complex pairs when the matrix is complex): column j's entries from its
  // diagonal on lie luValueShift[j] places before their positions in
  // luValue, those above it luValueShift[j] - luDiagPos[j] places after
  // them in uValue. A refactorisation that reads the loaded elements alone
  // leaves those zero (see elementsCleared), one that reads every element
  // copies a complex matrix's factors to the elements. While
  // factorsCompressed is set the solves read the
  // factors there, in sequence, instead of walking the element lists
  // (after an ordering they walk the lists).
  int luCount;
  // Entries the arrays have room for: size-long ones, luCount-long ones,
  // those of L with the pivots and those of U (kept across layouts).
  int luSizeCapacity;
  long long luCapacity;
  long long lowerCapacity;
  long long upperCapacity;
  // Doubles per entry luValue, uValue and luLoaded have room for: 1 while
  // only real factorisations have used them, 2 once a complex one has.
  int luValueWidth;
  int* luColStart;                // [size + 2]
  int* luDiagPos;                 // [size + 1]
  int* luValueShift;              // [size + 1]: entries above the diagonal in columns 1 .. j
  int* luRow;                     // [luCount]
  // Every element of the layout, in its order: made for the refactorisations
  // that read every element (complex ones, and real ones that cannot read
  // the loaded elements alone) when one first runs on the layout, and read
  // by the clearing while it lists the layout (luElementsListed). A real
  // circuit's refactorisations never need it: a large mesh is spared 8
  // bytes an element.
  SparseElement** luElement;      // [luElementRoom]
  long long luElementRoom;
  int luElementsListed;
  double* luValue;                // [luValueWidth x (luCount - entries above the diagonal)]
  double* uValue;                 // [luValueWidth x entries above the diagonal]
  double* luLoaded;               // [luValueWidth x luCount]: the values as loaded, kept by a refactorisation
                                  // that reads every element (made when one first does)
  long long luLoadedRoom;         // doubles luLoaded has room for
  int factorsCompressed;
  // Set by a real refactorisation that succeeded, cleared by a new layout,
  // an ordering or any other factorisation: luLoaded then holds the values
  // the compressed factors were made from.
  int factorsMatchLoaded;
  // Set by a refactorisation that succeeded and read the loaded elements
  // alone (see factor_loaded): it left each of them zero, so the factors lie
  // in the compressed arrays alone. kClearedReal after a real one, which
  // zeroed the real parts; kClearedBoth after a complex one, which zeroed
  // both: the next SPMclear then has no element to visit. Cleared by
  // SPMclear and by sp_restore_factors, which every other entry that reads
  // or writes element values, or drops or remakes the layout, calls first.
  int elementsCleared;
  // The elements a refactorisation reads (see factor_loaded): per
  // column of the layout, loadStart[col] .. loadStart[col + 1] - 1 index
  // loadRow (the row), loadElement and loadValue (the value as loaded,
  // kept by a real refactorisation). They are every element but the fill-ins
  // the ordering made, which no caller holds (fillinsHandedOut clear) and
  // which stay zero from the clearing on (fillinsZero): the refactorisation
  // takes them as zero without reading them. Made by the layout; null when
  // memory ran short (the refactorisation then reads every element).
  int* loadStart;                 // [size + 2]
  int* loadDiag;                  // [size + 1]: the diagonal's place in the lists, -1 where a column has none
  int* loadRow;
  SparseElement** loadElement;
  double* loadValue;
  long long loadCapacity;         // entries loadRow .. loadValue have room for
  int loadSizeCapacity;           // columns loadStart has room for
  // Set when a caller was handed an element the ordering made
  // (SPMelement, SPMfindElement): the refactorisations read every element
  // from then on.
  int fillinsHandedOut;
  // Set while every fill-in holds zero: by a clearing of every element and
  // by a real refactorisation, cleared by whatever writes factors into
  // the elements (an ordering, a complex refactorisation, the write-back).
  int fillinsZero;
  // Where the fill-ins lie: the first pool (made with the record) and the
  // blocks of fillinBlocks and of heldFillins, as sorted [begin, end)
  // address pairs (fillinRanges, made by sp_fillin_ranges when the blocks
  // change). fillinBlockCount counts the blocks of both lists.
  SparseElement* firstFillins;
  int firstFillinCount;
  int fillinBlockCount;
  std::uintptr_t* fillinRanges;
  int fillinRangeCount;           // pairs
  int fillinRangeRoom;
  int fillinRangeBlocks;          // the blocks they were made from (fillinBlockCount + 1)
  int internalVectorsAllocated;
  int* intToExtCol;               // [0..allocatedSize]
  int* intToExtRow;
  int* markowitzRow;              // [0..size + 1]
  int* markowitzCol;
  int* markowitzProd;
  int maxRowCountInLowerTri;
  int needsOrdering;
  int interchangesOdd;
  int partitioned;
  int pivotsOriginalRow;
  int pivotsOriginalCol;
  char pivotSelectionMethod;
  int reordered;
  int rowsLinked;
  int singularCol;
  int singularRow;
  int singletons;
  int size;
  SparseElement trashCan;

  // Element pools.
  SparseElement* nextFreeElement;
  int elementsRemaining;
  SparseElement* nextFreeFillin;
  int fillinsRemaining;
  SparseAllocBlock* allocList;
  SparseAllocBlock* fillinBlocks;  // blocks of kFillinsPerBlock fill-ins, kept for reuse on destroy
  // Blocks of kFillinsPerHeldBlock fill-ins an ordering took from its own
  // working memory (see sp_take_fillin_block), and the blocks of that
  // memory they lie in, which the ordering handed over to the matrix:
  // those go back, whole, when the matrix is destroyed.
  SparseAllocBlock* heldFillins;
  SpHeldBlock* heldBlocks;
  int heldCount;
  int heldRoom;
};

// ---------------------------------------------------------------------------
// Consistency checks. A failed check prints the package's panic line, sets
// error 101 in the record (when there is one) and leaves engineErrorRoutine
// naming the check, then the caller returns 101 (or null).
#define SP_STRINGIFY2(x) #x
#define SP_STRINGIFY(x) SP_STRINGIFY2(x)
#define SP_PANIC(matrix, file) \
  sp_panic((matrix), file, __LINE__, "sparse: panic in " file " at line " SP_STRINGIFY(__LINE__))

// Reports a violated check; always returns ERR_DECOMPOSE (101).
int sp_panic(SparseMatrix* matrix, const char* file, int line, const char* routineText);
// True when the pointer is a live matrix record.
inline bool sp_is_matrix(const SparseMatrix* matrix) { return matrix && matrix->id == kSparseId; }
// Whether the factors may be read under the present complex flag (see
// factorsComplex): not complex ones by a real solve or determinant.
inline bool sp_factors_fit_flag(const SparseMatrix* matrix) { return matrix->complex || !matrix->factorsComplex; }

// ---------------------------------------------------------------------------
// Package-internal routines shared between the files.

// Blocks kept for reuse (spalloc): large blocks that orderings need and
// give back (scratch arrays, fill-ins of destroyed matrices) wait in a
// process-wide store, up to a limit, instead of going back to the system
// (unless heap_keeps_freed_memory(), when the heap keeps them anyway):
// fresh memory costs a page fault per page on first touch, which for an
// ordering that makes hundreds of thousands of fill-ins is a large part of
// its time. A block holds at least `bytes` (sp_block_capacity tells how
// much), not zeroed; null when memory runs out, reported through the
// memory handler when `report` is set. Give it back with the same `bytes`.
[[nodiscard]] void* sp_block_take(std::size_t bytes, bool report);
void sp_block_give(void* block, std::size_t bytes);
std::size_t sp_block_capacity(std::size_t bytes);
// Fill-ins per block: as many as fill one 128 kB block of the store.
inline constexpr int kFillinsPerBlock = static_cast<int>(131072 / sizeof(SparseElement));
// Fill-ins per block taken from an ordering's working memory: as many as
// fill 4 kB, which the gaps between its lines still offer where a larger
// block would find none.
inline constexpr std::size_t kHeldFillinBytes = 4096;
inline constexpr int kFillinsPerHeldBlock = static_cast<int>(kHeldFillinBytes / sizeof(SparseElement));
// An ordering's fill-ins come from its working memory once that holds this
// many bytes (spreduced): below it, the memory goes back whole for the next
// ordering to reuse. Tests lower it.
extern std::size_t spFillinsFromWorkingBytes;

// An ordering of the whole matrix links its lists again through scratch
// arrays (an element pointer, its row and column, and two indexes per
// element) while an element pointer per element takes at most this many
// bytes (cache-sized, they sort fastest), and from the lines of its pivots
// without scratch memory above (sprelink). Tests set it to take either
// way.
extern std::size_t spRelinkScratchLimit;

// Whether an ordering updates a real matrix's columns with the processor's
// vector instructions where it has them (the scalar walk otherwise; the
// values come out the same). Tests clear it to take the scalar way.
extern bool spVectorUpdates;
// While a real matrix is ordered, the copy of the pivot column's value kept
// per row label holds, for a row the pivot column lacks, this quiet NaN of
// a payload no arithmetic makes: the vector walk tells the rows it updates
// by it (a step whose pivot column holds a value of these bits walks
// without it).
inline constexpr uint64_t kNotLowerBits = 0x7ffa5c0ffee0f00dULL;

// Element pools (spalloc). sp_more_elements refills the element pool with
// a new block; false (error 8) when memory runs out.
bool sp_more_elements(SparseMatrix* matrix);
inline SparseElement* sp_get_element(SparseMatrix* matrix) {
  if (matrix->elementsRemaining == 0 && !sp_more_elements(matrix)) return nullptr;
  --matrix->elementsRemaining;
  return matrix->nextFreeElement++;
}
// sp_more_fillins refills the fill-in pool with a new block; false (error
// 8) when memory runs out. Fill-ins are taken inline: an ordering of a
// mesh takes hundreds of thousands, one at a time.
bool sp_more_fillins(SparseMatrix* matrix);
// While the matrix is ordered: a block of kHeldFillinBytes for fill-ins
// from the ordering's working memory, which then outlives the ordering
// (handed over to heldBlocks); null when it holds no such block free, or
// less than spFillinsFromWorkingBytes (spreduced).
void* sp_take_fillin_block(SparseMatrix* matrix);
// Room for `more` held blocks beyond those held; false when memory runs
// out.
bool sp_reserve_held(SparseMatrix* matrix, int more);
inline SparseElement* sp_get_fillin(SparseMatrix* matrix) {
  if (matrix->fillinsRemaining == 0 && !sp_more_fillins(matrix)) return nullptr;
  --matrix->fillinsRemaining;
  return matrix->nextFreeFillin++;
}
// Brings fillinRanges up to date with the fill-in blocks; false when
// memory runs out (the ranges are then dropped: no element counts as a
// fill-in).
bool sp_fillin_ranges(SparseMatrix* matrix);
// Whether e lies in one of the fill-in blocks (fillinRanges up to date).
bool sp_is_fillin(const SparseMatrix* matrix, const SparseElement* e);
// Notes that a caller is handed element e (SPMelement, SPMfindElement):
// a fill-in handed out is read by every refactorisation from then on.
// (Diagonals are read whatever made them.)
inline void sp_note_handed_out(SparseMatrix* matrix, const SparseElement* e) {
  if (matrix->fillinCount > 0 && !matrix->fillinsHandedOut && e->row != e->col &&
      (!sp_fillin_ranges(matrix) || sp_is_fillin(matrix, e))) {
    matrix->fillinsHandedOut = 1;
  }
}
// Allocates the Markowitz, partition and scratch vectors; false (error 8) on failure.
bool sp_create_internal_vectors(SparseMatrix* matrix);
void sp_free_internal_vectors(SparseMatrix* matrix);
// Frees the compressed factor arrays (partitioned := 0). The elements must
// hold their values (elementsCleared not set).
void sp_free_factor_arrays(SparseMatrix* matrix);

// elementsCleared: a real refactorisation zeroed the real parts of the
// loaded elements, a complex one both parts.
inline constexpr int kClearedReal = 1;
inline constexpr int kClearedBoth = 2;
// Writes the factors of the last refactorisation from the compressed arrays
// back into the elements it left zero, real or complex as it was (sprefactor).
void sp_write_back_factors(SparseMatrix* matrix);
// The elements hold the factors, as after any factorisation, or the values
// loaded since: called on entry by every routine that reads or writes
// element values (the caller's slots included) other than SPMclear and
// the refactorisation, and before the layout is dropped.
inline void sp_restore_factors(SparseMatrix* matrix) {
  if (matrix->elementsCleared) sp_write_back_factors(matrix);
}

// The factorisation stopped at `step` for want of a pivot (error 102):
// notes where, and returns the code.
inline int matrix_is_singular(SparseMatrix* m, int step) {
  m->singularRow = m->intToExtRow[step];
  m->singularCol = m->intToExtCol[step];
  m->error = ERR_SINGULAR;
  return ERR_SINGULAR;
}
// The factors are in place, made under the present complex flag. Complex
// factors leave imaginary parts in the elements, which the next clearing
// zeroes even when the matrix was made real before it: a complex solve of
// the real factors that follow then reads zeros there.
inline void note_factored(SparseMatrix* m) {
  m->factored = 1;
  m->factorsComplex = m->complex;
  if (m->complex) m->previousWasComplex = 1;
}

// Building (spbuild).
// Makes an element at internal (row, col), linked after *above in its column
// (above: address of the link that must point at it) and, once rows are
// linked, into its row, searching from *rowStart (default: the row's head;
// every element before it must lie left of col). fillin: made by
// elimination. Null on no memory.
SparseElement* sp_create_element(SparseMatrix* matrix, int row, int col, SparseElement** above,
                                 bool fillin, SparseElement** rowStart = nullptr);
// The element at internal (row, col) searched down the column; made when
// absent and create is set.
SparseElement* sp_find_in_col(SparseMatrix* matrix, int row, int col, bool create);
void sp_link_rows(SparseMatrix* matrix);
// Forgets every column's lookup start (columns are about to change places).
void sp_clear_fingers(SparseMatrix* matrix);

// Debug check of the structure (sputils): lists sorted and consistent with
// the element fields, the diagonal array right. True when sound.
bool sp_validate(const SparseMatrix* matrix);
