// Sparse matrix solution with the LU factors: forward elimination with L,
// back substitution with U, and the transposed pair, real and complex from
// one template. Vectors are indexed by external equation number.
#include "kernel/sparse/spdefs.h"

#include <type_traits>

#include "kernel/errors.h"

namespace {

template <class T>
T* scratch(SparseMatrix* m) {
  return static_cast<T*>(static_cast<void*>(m->intermediate));
}

// Gathers the external right-hand side into internal order through `map`.
template <class T>
void gather(SparseMatrix* m, T* b, const int* map, const double* re, const double* im) {
  for (int i = m->size; i > 0; --i) {
    if constexpr (std::is_same_v<T, double>) {
      b[i] = re[map[i]];
    } else {
      b[i] = {re[map[i]], im[map[i]]};
    }
  }
}

template <class T>
void scatter(SparseMatrix* m, const T* b, const int* map, double* re, double* im) {
  for (int i = m->size; i > 0; --i) {
    if constexpr (std::is_same_v<T, double>) {
      re[map[i]] = b[i];
    } else {
      re[map[i]] = b[i].re;
      im[map[i]] = b[i].im;
    }
  }
}

// A x = b through the element lists (the factors an ordering left):
// L c = b column by column, then U x = c column by column from the last
// (each x taken off the rows above it).
template <class T>
void solve_lists(SparseMatrix* m, T* b) {
  for (int i = 1; i <= m->size; ++i) {
    T temp = b[i];
    if (sp_is_zero(temp)) continue;
    const SparseElement* pivot = m->diag[i];
    temp = temp * sp_load(pivot, T{});
    b[i] = temp;
    for (const SparseElement* e = pivot->nextInCol; e; e = e->nextInCol) b[e->row] -= temp * sp_load(e, T{});
  }
  for (int i = m->size; i > 0; --i) {
    const T temp = b[i];
    if (sp_is_zero(temp)) continue;
    const SparseElement* pivot = m->diag[i];
    for (const SparseElement* e = m->firstInCol[i]; e != pivot; e = e->nextInCol) b[e->row] -= sp_load(e, T{}) * temp;
  }
}

// A^T x = b through the element lists: U^T c = b, each c from U's column
// above its diagonal, then L^T x = c.
template <class T>
void solve_transposed_lists(SparseMatrix* m, T* b) {
  for (int i = 1; i <= m->size; ++i) {
    const SparseElement* pivot = m->diag[i];
    T temp = b[i];
    for (const SparseElement* e = m->firstInCol[i]; e != pivot; e = e->nextInCol) temp -= sp_load(e, T{}) * b[e->row];
    b[i] = temp;
  }
  for (int i = m->size; i > 0; --i) {
    const SparseElement* pivot = m->diag[i];
    T temp = b[i];
    for (const SparseElement* e = pivot->nextInCol; e; e = e->nextInCol) temp -= sp_load(e, T{}) * b[e->row];
    b[i] = temp * sp_load(pivot, T{});
  }
}

// The compressed copy of the factors (after a refactorisation): the
// reciprocal pivots with L, and U, by columns, read into locals once so that
// the loops below keep them in registers.
template <class T>
struct Factors {
  explicit Factors(const SparseMatrix* m)
      : size(m->size),
        colStart(m->luColStart),
        diagPos(m->luDiagPos),
        shift(m->luValueShift),
        rows(m->luRow),
        value(static_cast<const T*>(static_cast<const void*>(m->luValue))),
        upper(static_cast<const T*>(static_cast<const void*>(m->uValue))) {}
  int size;
  const int* colStart;
  const int* diagPos;
  // Column i's values from its diagonal on start at value + diagPos[i] -
  // shift[i]; those above it lie at upper + shift[i - 1] .. shift[i] - 1.
  const int* shift;
  const int* rows;
  const T* value;
  const T* upper;
};

// A x = b on the compressed copy, the operations in the order of the list
// walks above.
template <class T>
void solve_compressed(const Factors<T>& f, T* b) {
  for (int i = 1; i <= f.size; ++i) {
    T temp = b[i];
    if (sp_is_zero(temp)) continue;
    const int d = f.diagPos[i];
    const T* lower = f.value + (d - f.shift[i]);
    const int* rows = f.rows + d;
    temp = temp * lower[0];
    b[i] = temp;
    for (int p = 1, n = f.colStart[i + 1] - d; p < n; ++p) b[rows[p]] -= temp * lower[p];
  }
  for (int i = f.size; i > 0; --i) {
    const T temp = b[i];
    if (sp_is_zero(temp)) continue;
    const T* upper = f.upper + f.shift[i - 1];
    const int* rows = f.rows + f.colStart[i];
    for (int p = 0, n = f.shift[i] - f.shift[i - 1]; p < n; ++p) b[rows[p]] -= upper[p] * temp;
  }
}

// A^T x = b on the compressed copy likewise.
template <class T>
void solve_transposed_compressed(const Factors<T>& f, T* b) {
  for (int i = 1; i <= f.size; ++i) {
    T temp = b[i];
    const T* upper = f.upper + f.shift[i - 1];
    const int* rows = f.rows + f.colStart[i];
    for (int p = 0, n = f.shift[i] - f.shift[i - 1]; p < n; ++p) temp -= upper[p] * b[rows[p]];
    b[i] = temp;
  }
  for (int i = f.size; i > 0; --i) {
    const int d = f.diagPos[i];
    const T* lower = f.value + (d - f.shift[i]);
    const int* rows = f.rows + d;
    T temp = b[i];
    for (int p = 1, n = f.colStart[i + 1] - d; p < n; ++p) temp -= lower[p] * b[rows[p]];
    b[i] = temp * lower[0];
  }
}

// The compressed values hold entries of type T: those of real factors lie
// one real after another, whatever room a complex factorisation left (a
// complex solve of real factors reads the lists instead).
template <class T>
bool compressed_holds(const SparseMatrix* m) {
  return std::is_same_v<T, SpComplex> == (m->factorsComplex != 0);
}

template <class T>
void solve(SparseMatrix* m, const double* rhs, double* solution, const double* irhs, double* isolution) {
  T* b = scratch<T>(m);
  gather(m, b, m->intToExtRow, rhs, irhs);
  if (m->factorsCompressed && compressed_holds<T>(m)) {
    solve_compressed(Factors<T>(m), b);
  } else {
    sp_restore_factors(m);
    solve_lists(m, b);
  }
  scatter(m, b, m->intToExtCol, solution, isolution);
}

template <class T>
void solve_transposed(SparseMatrix* m, const double* rhs, double* solution, const double* irhs,
                      double* isolution) {
  T* b = scratch<T>(m);
  gather(m, b, m->intToExtCol, rhs, irhs);
  if (m->factorsCompressed && compressed_holds<T>(m)) {
    solve_transposed_compressed(Factors<T>(m), b);
  } else {
    sp_restore_factors(m);
    solve_transposed_lists(m, b);
  }
  scatter(m, b, m->intToExtRow, solution, isolution);
}

// Factored and in order; a real solve needs real factors.
bool ready_to_solve(SparseMatrix* m) {
  return sp_is_matrix(m) && m->factored && !m->needsOrdering && m->internalVectorsAllocated &&
         sp_factors_fit_flag(m);
}

}  // namespace

int SPMsolve(SparseMatrix* matrix, const double* rhs, double* solution, const double* irhs,
             double* isolution) {
  if (!ready_to_solve(matrix) || !rhs || !solution) return SP_PANIC(matrix, "spsolve.cpp");
  if (matrix->complex) {
    if (!irhs || !isolution) return SP_PANIC(matrix, "spsolve.cpp");
    solve<SpComplex>(matrix, rhs, solution, irhs, isolution);
    return OK;
  }
  solve<double>(matrix, rhs, solution, irhs, isolution);
  return OK;
}

int SPMsolveTransposed(SparseMatrix* matrix, const double* rhs, double* solution, const double* irhs,
                       double* isolution) {
  if (!ready_to_solve(matrix) || !rhs || !solution) return SP_PANIC(matrix, "spsolve.cpp");
  if (matrix->complex) {
    if (!irhs || !isolution) return SP_PANIC(matrix, "spsolve.cpp");
    solve_transposed<SpComplex>(matrix, rhs, solution, irhs, isolution);
    return OK;
  }
  solve_transposed<double>(matrix, rhs, solution, irhs, isolution);
  return OK;
}
