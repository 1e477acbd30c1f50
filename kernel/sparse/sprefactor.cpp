// The refactorisation: with the pivot order an ordering chose, the factor
// structure laid out once in compressed columns (partition, with the list
// of the loaded elements, LoadedLayout), then each factorisation
// left-looking, column by column, from the values loaded since
// (factor_loaded, or factor_with_order when it must read every element),
// into the compressed arrays that the solves read (spsolve.cpp). The
// factors go back to the elements only when something asks for them there
// (sp_write_back_factors). SPMfactor is here, not beside SPMorderAndFactor
// (spfactor.cpp), so that these loops inline into it.
#include "kernel/sparse/spdefs.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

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
      replace_plain(m->loadDiag, static_cast<std::size_t>(m->size) + 1, ok);
      m->loadSizeCapacity = ok ? m->size : 0;
      on_ = ok;
    }
    if (!on_) drop();
  }
  void column(int col) {
    if (!on_) return;
    m_->loadStart[col] = at_;
    m_->loadDiag[col] = -1;
  }
  void add(SparseElement* e, int col) {
    // Diagonals are read whatever made them (SPMaddDiagonal adds to them).
    if (!on_ || (e->row != col && sp_is_fillin(m_, e))) return;
    if (at_ == m_->loadCapacity && !grow()) return drop();
    if (e->row == col) m_->loadDiag[col] = static_cast<int>(at_);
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
    std::free(m_->loadDiag);
    m_->loadDiag = nullptr;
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
// After a complex refactorisation: the values as loaded, complex pairs in
// luLoaded, in the order of the load lists (factor_loaded) or of the layout
// (factor_with_order).
constexpr int kMatchLoadedListComplex = 4;
constexpr int kMatchAllElementsComplex = 3;

// Room in luLoaded for the values a refactorisation keeps; false (error 8)
// when memory runs out.
bool keep_loaded_room(SparseMatrix* m) {
  const long long loadedRoom = static_cast<long long>(m->luValueWidth) * m->luCapacity;
  if (m->luLoadedRoom >= loadedRoom) return true;
  m->luLoaded = static_cast<double*>(checked_free(m->luLoaded));
  m->luLoaded = alloc_array<double>(static_cast<std::size_t>(loadedRoom));
  m->luLoadedRoom = m->luLoaded ? loadedRoom : 0;
  if (m->luLoaded) return true;
  m->error = ERR_NO_MEMORY;
  return false;
}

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
// each, so that a singular step has nothing to put back; it keeps the
// values as loaded in luLoaded (the solution's check reads them).
template <class T>
int factor_loaded(SparseMatrix* m) {
  constexpr bool kReal = std::is_same_v<T, double>;
  bool unchanged = kReal && m->factorsMatchLoaded == kMatchLoadedList;
  m->factorsMatchLoaded = 0;
  if constexpr (!kReal) {
    if (!keep_loaded_room(m)) return m->error;
  }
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
          const T v = sp_load(loadElement[i], T{});
          static_cast<T*>(static_cast<void*>(m->luLoaded))[i] = v;
          x[loadRow[i]] = v;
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
    m->factorsMatchLoaded = kMatchLoadedListComplex;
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
  m->factorsMatchLoaded = kReal ? kMatchAllElements : kMatchAllElementsComplex;
  m->elementsCleared = kReal ? kClearedReal : 0;
  // A real one leaves every element zero, a complex one the factors.
  m->fillinsZero = kReal ? 1 : 0;
  return OK;
}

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

// The refactorisation's inner loops, inlined here, run at a speed that
// depends on where they fall against the processor's instruction fetch
// blocks: a shift of 32 bytes, from changes elsewhere in this file, cost
// a 300 x 300 grid's refactorisation a fifth of its time. The routine
// starts on a cache line, so that its loops keep their places whatever
// comes before it.
__attribute__((aligned(64))) int SPMfactor(SparseMatrix* matrix) {
  if (!sp_is_matrix(matrix) || matrix->error >= ERR_DECOMPOSE || matrix->factored) {
    return SP_PANIC(matrix, "sprefactor.cpp");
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

namespace {

// The values a refactorisation kept, as loaded, by column of the layout
// (Value: double for a real one, SpComplex for a complex one):
// start[col] .. start[col + 1] - 1 index rows and values; diag[col] the
// place of the column's diagonal among them (-1 where it has none).
template <class Value>
struct Kept {
  const int* start;
  const int* rows;
  const Value* values;
  const int* diag;
};

// Whether the last factorisation was a refactorisation of the kind Value
// names that kept its values as loaded: *kept then says where they are.
template <class Value>
bool kept_values(const SparseMatrix* m, Kept<Value>* kept) {
  constexpr bool complex = std::is_same_v<Value, SpComplex>;
  if (!sp_is_matrix(m) || !m->factored || (m->complex != 0) != complex || !m->factorsCompressed) return false;
  const Value* all;   // the values of the layout's every element
  const Value* list;  // the values of the loaded elements' list
  if constexpr (complex) {
    all = list = static_cast<const SpComplex*>(static_cast<const void*>(m->luLoaded));
  } else {
    all = m->luLoaded;
    list = m->loadValue;
  }
  if (m->factorsMatchLoaded == (complex ? kMatchLoadedListComplex : kMatchLoadedList)) {
    *kept = {m->loadStart, m->loadRow, list, m->loadDiag};
    return true;
  }
  if (m->factorsMatchLoaded == (complex ? kMatchAllElementsComplex : kMatchAllElements)) {
    *kept = {m->luColStart, m->luRow, all, m->luDiagPos};
    return true;
  }
  return false;
}

// A row's sum of terms in precision R: a real one, or a complex one's two
// parts.
template <class R>
struct Parts {
  R re, im;
};

// The precision of a sum's parts.
template <class S>
struct Precision {
  using type = S;
};
template <class R>
struct Precision<Parts<R>> {
  using type = R;
};

// The size of a value, a complex one's |re| + |im|.
double size1(double v) { return std::fabs(v); }
double size1(SpComplex v) { return std::fabs(v.re) + std::fabs(v.im); }

// One term A_rc x_c in precision R (x_c = xr + i xi): the products are
// those the factored values make with the unknowns in that precision.
template <class R>
R term(double a, double xr, double /*xi*/) {
  return a * static_cast<R>(xr);
}
template <class R>
Parts<R> term(SpComplex a, double xr, double xi) {
  const R r = xr;
  const R i = xi;
  return {a.re * r - a.im * i, a.re * i + a.im * r};
}

template <class R>
void add(R& sum, R t) {
  sum += t;
}
template <class R>
void add(Parts<R>& sum, Parts<R> t) {
  sum.re += t.re;
  sum.im += t.im;
}

// The size of b_r - sum (ib: b's imaginary parts, for a complex sum).
template <class R>
double residual_size(const double* b, const double* /*ib*/, int r, R sum) {
  return std::fabs(b[r] - sum);
}
template <class R>
double residual_size(const double* b, const double* ib, int r, Parts<R> sum) {
  return std::fabs(b[r] - sum.re) + std::fabs(ib[r] - sum.im);
}
template <class R>
double sum_size(R sum) {
  return std::fabs(sum);
}
template <class R>
double sum_size(Parts<R> sum) {
  return std::fabs(sum.re) + std::fabs(sum.im);
}
double rhs_size(const double* b, const double* /*ib*/, int r, double /*real*/) { return std::fabs(b[r]); }
double rhs_size(const double* b, const double* ib, int r, SpComplex /*complex*/) {
  return std::fabs(b[r]) + std::fabs(ib[r]);
}

// No magnitudes summed beside the terms.
struct NoMagnitudes {
  void operator()(int /*row*/, int /*column*/, double /*entrySize*/, double /*unknownSize*/) const {}
};

// The one pass over the values as loaded, real or complex: per internal row
// r, sum[r] += sum_c A_rc x_c in Sum's precision (x: the unknowns' real
// parts, ix their imaginary parts where Value is complex, by external
// number), and for each term magnitudes(internal row, external column,
// |A_rc|, |x_c|) (sizes as size1 takes them; |A_rc| |x_c| is the term's
// size, |fl(a x)| = fl(|a| |x|) for real values).
template <class Value, class Sum, class Magnitudes>
void loaded_terms(const SparseMatrix* m, const Kept<Value>& kept, const double* x, const double* ix, Sum* sum,
                  Magnitudes magnitudes) {
  const int n = m->size;
  const int* const toCol = m->intToExtCol;
  constexpr bool complex = std::is_same_v<Value, SpComplex>;
  constexpr bool sized = !std::is_same_v<Magnitudes, NoMagnitudes>;
  for (int col = 1; col <= n; ++col) {
    const int c = toCol[col];
    const double xr = x[c];
    double xi = 0.0;
    if constexpr (complex) xi = ix[c];
    double xm = 0.0;
    if constexpr (sized) xm = complex ? std::fabs(xr) + std::fabs(xi) : std::fabs(xr);
    for (int k = kept.start[col], end = kept.start[col + 1]; k < end; ++k) {
      const Value a = kept.values[k];
      const int row = kept.rows[k];
      add(sum[row], term<typename Precision<Sum>::type>(a, xr, xi));
      if constexpr (sized) magnitudes(row, c, size1(a), xm);
    }
  }
}

// Per internal row, sums kept zero between calls: each call clears what it
// read as it reads it, so that no pass clears them first. Room for three
// doubles a row (a complex sum, or a real one and its magnitude beside it).
// Null when memory runs out.
double* row_sums(int n) {
  static thread_local std::vector<double> sums;
  const std::size_t need = 3 * (static_cast<std::size_t>(n) + 1);
  if (sums.size() < need) {
    try {
      sums.assign(need, 0.0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return sums.data();
}

// The cheap judgement of x (ix) against A x = b (ib) in one pass in double:
// the terms summed alone, each row judged against a part of its terms'
// magnitude sum that costs no pass: the larger of |sum| and the diagonal's
// |A_rr| |x_r|. Both are at most that sum as rounded (summed in the same
// order from zero, |fl(s + t)| <= fl(|s| + |t|) and fl(a + b) >= a for a,
// b >= 0, rounding to nearest being monotonic), so a row that passes there
// passes the test with the whole sum. True when every row has its residual
// within `relative` of |b_r| and that part, or at most `absolute`. `sums`:
// row_sums, left zero.
template <class Value>
bool within_cheaply(const SparseMatrix* m, const Kept<Value>& kept, const double* x, const double* ix, const double* b,
                    const double* ib, double relative, double absolute, double* sums) {
  using Sum = std::conditional_t<std::is_same_v<Value, SpComplex>, Parts<double>, double>;
  Sum* const sum = static_cast<Sum*>(static_cast<void*>(sums));
  loaded_terms(m, kept, x, ix, sum, NoMagnitudes{});
  const int n = m->size;
  const int* const toCol = m->intToExtCol;
  const int* const toRow = m->intToExtRow;
  bool every = true;
  for (int i = 1; i <= n; ++i) {
    const int r = toRow[i];
    const Sum s = sum[i];
    sum[i] = Sum{};
    const double residual = residual_size(b, ib, r, s);
    const double bound = rhs_size(b, ib, r, Value{});
    if (residual <= relative * (bound + sum_size(s)) || residual <= absolute) continue;
    const int d = kept.diag[i];
    double own = 0.0;
    if (d >= 0) {
      const int c = toCol[i];
      if constexpr (std::is_same_v<Value, SpComplex>) {
        own = size1(kept.values[d]) * (std::fabs(x[c]) + std::fabs(ix[c]));
      } else {
        own = size1(kept.values[d]) * std::fabs(x[c]);
      }
    }
    if (!(residual <= relative * (bound + own))) every = false;
  }
  return every;
}

// The residual b - A x of the values as loaded, each row's terms summed in
// extended precision from zero and taken from b, per external row r:
// residual(r, re, im) receives it; magnitude[r] = |b_r| + sum_c |A_rc|
// |x_c|; with columnKind given (per external column, 0 or 1), kindSum0[r]
// and kindSum1[r] sum |A_rc| over the columns of each kind. False when no
// memory was left.
template <class Value, class Residual>
bool residual_extended(const SparseMatrix* m, const Kept<Value>& kept, const double* x, const double* ix,
                       const double* b, const double* ib, Residual residual, double* magnitude,
                       const unsigned char* columnKind, double* kindSum0, double* kindSum1) {
  constexpr bool complex = std::is_same_v<Value, SpComplex>;
  using Sum = std::conditional_t<complex, Parts<long double>, long double>;
  static thread_local std::vector<Sum> sums;
  const int n = m->size;
  try {
    sums.assign(static_cast<std::size_t>(n) + 1, Sum{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int* const toRow = m->intToExtRow;
  for (int i = 1; i <= n; ++i) {
    const int r = toRow[i];
    magnitude[r] = rhs_size(b, ib, r, Value{});
    if (columnKind) kindSum0[r] = kindSum1[r] = 0.0;
  }
  loaded_terms(m, kept, x, ix, sums.data(), [&](int row, int c, double entrySize, double unknownSize) {
    const int r = toRow[row];
    magnitude[r] += entrySize * unknownSize;
    if (columnKind) (columnKind[c] ? kindSum1 : kindSum0)[r] += entrySize;
  });
  for (int i = 1; i <= n; ++i) {
    const int r = toRow[i];
    if constexpr (complex) {
      residual(r, b[r] - sums[i].re, ib[r] - sums[i].im);
    } else {
      residual(r, b[r] - sums[i], 0.0L);
    }
  }
  return true;
}

}  // namespace

// (Its own loop, not loaded_terms: the term's product serves its sum and
// its magnitude both, and the sums go straight to the external rows.)
int SPMloadedProduct(const SparseMatrix* matrix, const double* x, double* sum, double* magnitude,
                     const unsigned char* columnKind, double* kindSum0, double* kindSum1) {
  Kept<double> kept;
  if (!kept_values(matrix, &kept)) return 0;
  const SparseMatrix* m = matrix;
  const int n = m->size;
  const int* const toRow = m->intToExtRow;
  const int* const toCol = m->intToExtCol;
  for (int i = 1; i <= n; ++i) {
    sum[toRow[i]] = 0.0;
    magnitude[toRow[i]] = 0.0;
    if (columnKind) kindSum0[toRow[i]] = kindSum1[toRow[i]] = 0.0;
  }
  for (int col = 1; col <= n; ++col) {
    const int c = toCol[col];
    const double xc = x[c];
    double* kindSum = columnKind && columnKind[c] ? kindSum1 : kindSum0;
    for (int k = kept.start[col], end = kept.start[col + 1]; k < end; ++k) {
      const int r = toRow[kept.rows[k]];
      const double term = kept.values[k] * xc;
      sum[r] += term;
      magnitude[r] += std::fabs(term);
      if (columnKind) kindSum[r] += std::fabs(kept.values[k]);
    }
  }
  return 1;
}

int SPMloadedResidualExtended(const SparseMatrix* matrix, const double* x, const double* b, long double* residual,
                              double* magnitude, const unsigned char* columnKind, double* kindSum0,
                              double* kindSum1) {
  Kept<double> kept;
  if (!kept_values(matrix, &kept)) return 0;
  return residual_extended(
             matrix, kept, x, nullptr, b, nullptr,
             [residual](int r, long double re, long double /*im*/) { residual[r] = re; }, magnitude, columnKind,
             kindSum0, kindSum1)
             ? 1
             : 0;
}

int SPMloadedResidualWithin(const SparseMatrix* matrix, const double* x, const double* b, double relative,
                            double absolute, int* row) {
  *row = 0;
  Kept<double> kept;
  if (!kept_values(matrix, &kept)) return 0;
  const SparseMatrix* m = matrix;
  const int n = m->size;
  double* const sums = row_sums(n);
  if (sums == nullptr) return 0;
  // (A tolerance below zero, or not a number, would turn the bound around:
  // the magnitudes are summed then.)
  if (relative >= 0.0 && within_cheaply(m, kept, x, nullptr, b, nullptr, relative, absolute, sums)) return 1;
  // Where some row missed the cheap bound, the pass again with the
  // magnitudes summed, the verdict and the row named that pass's.
  double* const sum = sums;
  double* const size = sums + (n + 1);
  loaded_terms(m, kept, x, nullptr, sum, [size](int r, int, double entrySize, double unknownSize) {
    size[r] += entrySize * unknownSize;
  });
  const int* const toRow = m->intToExtRow;
  for (int i = 1; i <= n; ++i) {
    const int r = toRow[i];
    const double residual = std::fabs(b[r] - sum[i]);
    // Written so that a residual that is not a number fails.
    if (!(residual <= absolute || residual <= relative * (std::fabs(b[r]) + size[i])) && *row == 0) *row = r;
    sum[i] = 0.0;
    size[i] = 0.0;
  }
  return 1;
}

int SPMloadedComplexWithin(const SparseMatrix* matrix, const double* x, const double* ix, const double* b,
                           const double* ib, double relative, double absolute) {
  Kept<SpComplex> kept;
  if (!kept_values(matrix, &kept)) return 0;
  double* const sums = row_sums(matrix->size);
  if (sums == nullptr) return 2;
  return within_cheaply(matrix, kept, x, ix, b, ib, relative, absolute, sums) ? 1 : 2;
}

int SPMloadedComplexResidual(const SparseMatrix* matrix, const double* x, const double* ix, const double* b,
                             const double* ib, double* residual, double* iresidual, double* magnitude,
                             const unsigned char* columnKind, double* kindSum0, double* kindSum1) {
  Kept<SpComplex> kept;
  if (!kept_values(matrix, &kept)) return 0;
  return residual_extended(
             matrix, kept, x, ix, b, ib,
             [residual, iresidual](int r, long double re, long double im) {
               residual[r] = static_cast<double>(re);
               iresidual[r] = static_cast<double>(im);
             },
             magnitude, columnKind, kindSum0, kindSum1)
             ? 1
             : 0;
}
