// Sparse matrix building: translation of external equation numbers to
// internal indexes, growth, element creation and lookup, row linking and
// clearing.
#include "kernel/sparse/spdefs.h"

#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// Largest equation number accepted: beyond it the index arrays alone would
// not fit in memory, so such a request is treated as running out of it.
constexpr int kLargestIndex = 0x3FFFFFFF;

// Entries of the compressed layout the clearing fetches ahead of the one it
// clears.
constexpr int kClearAhead = 16;

// New capacity when `requested` exceeds `current`: 1.5 x current (rounded to
// nearest) or the request, whichever is larger.
int grown_capacity(int requested, int current) {
  const long long expanded = (3LL * current + 1) / 2;
  return requested > expanded ? requested : static_cast<int>(expanded);
}

// Grows `array` to `newCount` entries, keeping those it had; the new ones
// are left for the caller to set.
template <class T>
bool resize_array(T*& array, int newCount) {
  auto* grown = static_cast<T*>(checked_realloc(array, sizeof(T) * static_cast<std::size_t>(newCount)));
  if (!grown) return false;
  array = grown;
  return true;
}

// Grows the external-to-internal maps to hold index `requested`.
bool expand_translation(SparseMatrix* m, int requested) {
  const int capacity = grown_capacity(requested, m->allocatedExtSize);
  const int oldCount = m->allocatedExtSize + 1;
  if (!resize_array(m->extToIntRow, capacity + 1) || !resize_array(m->extToIntCol, capacity + 1)) {
    m->error = ERR_NO_MEMORY;
    return false;
  }
  // Both arrays now hold at least capacity + 1 entries (the first resize may
  // have succeeded alone; its extra entries are simply re-initialised here).
  for (int i = oldCount; i <= capacity; ++i) {
    m->extToIntRow[i] = -1;
    m->extToIntCol[i] = -1;
  }
  m->allocatedExtSize = capacity;
  return true;
}

// Grows the frame arrays to hold internal index `capacity` (the internal
// vectors are then made again later). The lists' heads, diagonals and
// fingers above the size are left unset: enlarge_matrix empties each entry
// as the size takes it in, so that room reserved ahead is not written twice.
bool grow_frame(SparseMatrix* m, int capacity) {
  const int oldCount = m->allocatedSize + 1;
  const int newCount = capacity + 1;
  if (!resize_array(m->intToExtRow, newCount) || !resize_array(m->intToExtCol, newCount) ||
      !resize_array(m->diag, newCount) || !resize_array(m->firstInRow, newCount) ||
      !resize_array(m->firstInCol, newCount) || !resize_array(m->colFinger, newCount)) {
    m->error = ERR_NO_MEMORY;
    return false;
  }
  for (int i = oldCount; i < newCount; ++i) {
    m->intToExtRow[i] = i;
    m->intToExtCol[i] = i;
  }
  m->allocatedSize = capacity;
  sp_free_internal_vectors(m);
  return true;
}

// Raises the internal size by one, growing the frame arrays when the
// capacity is exceeded, and empties the new index's entries.
bool enlarge_matrix(SparseMatrix* m) {
  const int index = m->size + 1;
  if (index > m->allocatedSize && !grow_frame(m, grown_capacity(index, m->allocatedSize))) return false;
  m->diag[index] = nullptr;
  m->firstInRow[index] = nullptr;
  m->firstInCol[index] = nullptr;
  m->colFinger[index] = nullptr;
  m->size = index;
  m->partitioned = 0;
  return true;
}

// Gives an external index seen for the first time one internal index,
// shared by its row and its column.
bool assign_internal(SparseMatrix* m, int ext) {
  const int next = m->currentSize + 1;
  // The size is at least the indexes handed out, so a new one exceeds it by
  // one at most.
  if (next > m->size && !enlarge_matrix(m)) return false;
  m->currentSize = next;
  m->extToIntRow[ext] = next;
  m->extToIntCol[ext] = next;
  m->intToExtRow[next] = ext;
  m->intToExtCol[next] = ext;
  return true;
}

// Translates external (row, col) to internal indexes, making new ones.
bool translate(SparseMatrix* m, int* row, int* col) {
  const int extRow = *row;
  const int extCol = *col;
  const int largest = extRow > extCol ? extRow : extCol;
  if (largest > kLargestIndex || m->currentSize >= kLargestIndex - 1) {
    m->error = ERR_NO_MEMORY;
    return false;
  }
  if (largest > m->allocatedExtSize && !expand_translation(m, largest)) return false;
  if (m->extToIntRow[extRow] == -1 && !assign_internal(m, extRow)) return false;
  if (m->extToIntCol[extCol] == -1 && !assign_internal(m, extCol)) return false;
  if (largest > m->extSize) m->extSize = largest;
  *row = m->extToIntRow[extRow];
  *col = m->extToIntCol[extCol];
  return true;
}

// The internal row and column of external (row, col), both at least 1,
// when both are numbered already; false otherwise.
bool numbered(const SparseMatrix* m, int row, int col, int* r, int* c) {
  if (row > m->extSize || col > m->extSize) return false;
  *r = m->extToIntRow[row];
  *c = m->extToIntCol[col];
  return *r > 0 && *c > 0;
}

// sp_create_element's work, inlined where a lookup makes an element.
inline SparseElement* create_element(SparseMatrix* m, int row, int col, SparseElement** above, bool fillin,
                                     SparseElement** rowStart) {
  SparseElement* e = fillin && m->rowsLinked ? sp_get_fillin(m) : sp_get_element(m);
  if (!e) return nullptr;
  e->row = row;
  e->col = col;
  e->value[0] = 0.0;
  e->value[1] = 0.0;
  e->nextInRow = nullptr;
  if (row == col) m->diag[row] = e;
  e->nextInCol = *above;
  *above = e;
  if (m->rowsLinked) {
    SparseElement** link = rowStart ? rowStart : &m->firstInRow[row];
    while (*link && (*link)->col < col) link = &(*link)->nextInRow;
    e->nextInRow = *link;
    *link = e;
    if (fillin) {
      ++m->fillinCount;
    } else {
      m->needsOrdering = 1;
    }
    // The compressed factor structure no longer matches.
    m->partitioned = 0;
  }
  ++m->elementCount;
  return e;
}

}  // namespace

SparseElement* sp_create_element(SparseMatrix* m, int row, int col, SparseElement** above,
                                 bool fillin, SparseElement** rowStart) {
  return create_element(m, row, col, above, fillin, rowStart);
}

SparseElement* sp_find_in_col(SparseMatrix* m, int row, int col, bool create) {
  SparseElement* finger = m->colFinger[col];
  SparseElement** link = finger && finger->row < row ? &finger->nextInCol : &m->firstInCol[col];
  while (*link && (*link)->row < row) link = &(*link)->nextInCol;
  if (*link && (*link)->row == row) return m->colFinger[col] = *link;
  if (!create) return nullptr;
  SparseElement* e = create_element(m, row, col, link, false, nullptr);
  if (e) m->colFinger[col] = e;
  return e;
}

void sp_clear_fingers(SparseMatrix* m) {
  for (int c = 0; c <= m->size; ++c) m->colFinger[c] = nullptr;
}

void sp_link_rows(SparseMatrix* m) {
  for (int col = m->size; col >= 1; --col) {
    for (SparseElement* e = m->firstInCol[col]; e; e = e->nextInCol) {
      e->col = col;
      e->nextInRow = m->firstInRow[e->row];
      m->firstInRow[e->row] = e;
    }
  }
  m->rowsLinked = 1;
}

double* SPMelement(SparseMatrix* matrix, int row, int column) {
  if (!sp_is_matrix(matrix) || row < 0 || column < 0) {
    SP_PANIC(matrix, "spbuild.cpp");
    return nullptr;
  }
  if (row == 0 || column == 0) return matrix->trashCan.value;
  sp_restore_factors(matrix);
  // Most of a set-up's requests name rows and columns numbered already.
  int r = 0;
  int c = 0;
  if (!numbered(matrix, row, column, &r, &c)) {
    if (!translate(matrix, &row, &column)) return nullptr;
    r = row;
    c = column;
  }
  SparseElement* e = r == c ? matrix->diag[r] : nullptr;
  if (!e) e = sp_find_in_col(matrix, r, c, true);
  if (!e) {
    matrix->error = ERR_NO_MEMORY;
    return nullptr;
  }
  sp_note_handed_out(matrix, e);
  return e->value;
}

int SPMreserve(SparseMatrix* matrix, int size) {
  if (!sp_is_matrix(matrix) || size < 0) return SP_PANIC(matrix, "spbuild.cpp");
  if (size > kLargestIndex) {
    matrix->error = ERR_NO_MEMORY;
    return ERR_NO_MEMORY;
  }
  sp_restore_factors(matrix);
  if (size > matrix->allocatedExtSize && !expand_translation(matrix, size)) return ERR_NO_MEMORY;
  if (size > matrix->allocatedSize && !grow_frame(matrix, size)) return ERR_NO_MEMORY;
  return OK;
}

double* SPMfindElement(SparseMatrix* matrix, int row, int column) {
  if (!sp_is_matrix(matrix) || row < 0 || column < 0) {
    SP_PANIC(matrix, "spbuild.cpp");
    return nullptr;
  }
  if (row == 0 || column == 0) return matrix->trashCan.value;
  int r = 0;
  int c = 0;
  if (!numbered(matrix, row, column, &r, &c)) return nullptr;
  sp_restore_factors(matrix);
  SparseElement* e = sp_find_in_col(matrix, r, c, false);
  if (e) sp_note_handed_out(matrix, e);
  return e ? e->value : nullptr;
}

void SPMclear(SparseMatrix* matrix) {
  if (!sp_is_matrix(matrix)) {
    SP_PANIC(matrix, "spbuild.cpp");
    return;
  }
  const bool both = matrix->complex || matrix->previousWasComplex;
  if (matrix->elementsCleared == kClearedBoth || (matrix->elementsCleared && !both)) {
    // The refactorisation left every element zero (both parts, where they
    // count).
  } else if (matrix->partitioned && matrix->luElementsListed) {
    // The layout's list of every element: independent loads instead
    // of a chain of list links, each element fetched a few entries ahead
    // (the layout lists them in pivot order, which a large circuit's memory
    // does not follow everywhere: a supply node's column reaches across it).
    SparseElement* const* elements = matrix->luElement;
    const int count = matrix->luCount;
    for (int p = 0; p < count; ++p) {
      if (p + kClearAhead < count) __builtin_prefetch(elements[p + kClearAhead], 1, 3);
      elements[p]->value[0] = 0.0;
      if (both) elements[p]->value[1] = 0.0;
    }
  } else {
    for (int col = 1; col <= matrix->size; ++col) {
      for (SparseElement* e = matrix->firstInCol[col]; e; e = e->nextInCol) {
        e->value[0] = 0.0;
        if (both) e->value[1] = 0.0;
      }
    }
  }
  matrix->elementsCleared = 0;
  matrix->fillinsZero = 1;
  matrix->trashCan.value[0] = 0.0;
  matrix->trashCan.value[1] = 0.0;
  matrix->error = OK;
  matrix->factored = 0;
  matrix->singularRow = 0;
  matrix->singularCol = 0;
  matrix->previousWasComplex = matrix->complex;
}
