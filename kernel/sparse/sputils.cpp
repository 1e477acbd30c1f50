// Sparse matrix utilities: the modified-nodal preorder, matrix-vector
// product, determinant, diagonal loading and the column operations of
// pole-zero analysis.
#include "kernel/sparse/spdefs.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "kernel/errors.h"

namespace {

// ---------------------------------------------------------------------------
// Preorder.
//
// A voltage source (or inductor) puts +-1 into its branch row and column and
// nothing on the branch diagonal:
//
//            n    b
//      n  [  .   +1 ]        swapping columns n and b brings the two unit
//      b  [ +1    0 ]        "twins" onto the diagonal
//
// Counts the twin pairs of column col (stopping at 2); the first pair found
// is returned through twin1 (in col) and twin2 (its transpose).
int count_twins(SparseMatrix* m, int col, SparseElement** twin1, SparseElement** twin2) {
  int twins = 0;
  for (SparseElement* a = m->firstInCol[col]; a; a = a->nextInCol) {
    if (std::fabs(a->value[0]) != 1.0) continue;
    const int row = a->row;
    SparseElement* b = m->firstInCol[row];
    while (b && b->row != col) b = b->nextInCol;
    if (!b || std::fabs(b->value[0]) != 1.0) continue;
    if (++twins >= 2) return twins;
    *twin1 = a;
    *twin2 = b;
  }
  return twins;
}

// Swaps the columns of two twins so that both land on the diagonal.
void swap_cols(SparseMatrix* m, SparseElement* twin1, SparseElement* twin2) {
  const int col1 = twin1->col;
  const int col2 = twin2->col;
  std::swap(m->firstInCol[col1], m->firstInCol[col2]);
  std::swap(m->colFinger[col1], m->colFinger[col2]);
  for (SparseElement* e = m->firstInCol[col1]; e; e = e->nextInCol) e->col = col1;
  for (SparseElement* e = m->firstInCol[col2]; e; e = e->nextInCol) e->col = col2;
  std::swap(m->intToExtCol[col1], m->intToExtCol[col2]);
  m->extToIntCol[m->intToExtCol[col2]] = col2;
  m->extToIntCol[m->intToExtCol[col1]] = col1;
  m->diag[col1] = twin2;
  m->diag[col2] = twin1;
  m->interchangesOdd ^= 1;
}

// ---------------------------------------------------------------------------
// Determinant.

template <class T>
double det_norm(T v) {
  if constexpr (std::is_same_v<T, double>) {
    return std::fabs(v);
  } else {
    const double a = std::fabs(v.re);
    const double b = std::fabs(v.im);
    return a > b ? a : b;
  }
}

template <class T>
void det_scale(T& v, double s) {
  if constexpr (std::is_same_v<T, double>) {
    v *= s;
  } else {
    v.re *= s;
    v.im *= s;
  }
}

// Product of the pivots (reciprocals of the stored diagonals), kept in range
// by powers of ten as it goes.
template <class T>
T determinant(SparseMatrix* m, int* exponent, T one) {
  T det = one;
  for (int i = 1; i <= m->size; ++i) {
    if constexpr (std::is_same_v<T, double>) {
      det /= m->diag[i]->value[0];
    } else {
      det *= sp_reciprocal(sp_load(m->diag[i], T{}));
    }
    double norm = det_norm(det);
    // Zero needs no scaling; an infinite or undefined value (a device
    // stamped one) cannot be scaled and must not spin the loops.
    if (norm == 0.0 || !std::isfinite(norm)) continue;
    while (norm >= 1e12) {
      det_scale(det, 1e-12);
      *exponent += 12;
      norm = det_norm(det);
    }
    while (norm < 1e-12) {
      det_scale(det, 1e12);
      *exponent -= 12;
      norm = det_norm(det);
    }
  }
  double norm = det_norm(det);
  if (norm != 0.0 && std::isfinite(norm)) {
    while (norm >= 10.0) {
      det_scale(det, 0.1);
      ++*exponent;
      norm = det_norm(det);
    }
    while (norm < 1.0) {
      det_scale(det, 10.0);
      --*exponent;
      norm = det_norm(det);
    }
  }
  if (m->interchangesOdd) det_scale(det, -1.0);
  return det;
}

}  // namespace

bool sp_validate(const SparseMatrix* m) {
  long long byColumns = 0;
  for (int c = 1; c <= m->size; ++c) {
    int last = 0;
    for (const SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol, ++byColumns) {
      if (e->col != c || e->row <= last || e->row > m->size) return false;
      if (e->row == c && m->diag[c] != e) return false;
      last = e->row;
    }
  }
  if (!m->rowsLinked) return true;
  long long byRows = 0;
  for (int r = 1; r <= m->size; ++r) {
    int last = 0;
    for (const SparseElement* e = m->firstInRow[r]; e; e = e->nextInRow, ++byRows) {
      if (e->row != r || e->col <= last || e->col > m->size) return false;
      last = e->col;
    }
  }
  return byRows == byColumns;
}

int SPMpreorder(SparseMatrix* matrix) {
  if (!sp_is_matrix(matrix) || matrix->factored) return SP_PANIC(matrix, "sputils.cpp");
  SparseMatrix* m = matrix;
  if (m->rowsLinked) return OK;
  m->reordered = 1;
  int startAt = 1;
  bool anotherPassNeeded = false;
  do {
    anotherPassNeeded = false;
    bool swapped = false;
    for (int j = startAt; j <= m->size; ++j) {
      if (m->diag[j]) continue;
      SparseElement* twin1 = nullptr;
      SparseElement* twin2 = nullptr;
      const int twins = count_twins(m, j, &twin1, &twin2);
      if (twins == 1) {
        swap_cols(m, twin1, twin2);
        swapped = true;
      } else if (twins > 1 && !anotherPassNeeded) {
        anotherPassNeeded = true;
        startAt = j;
      }
    }
    // Only columns with several twins are left: break the tie by swapping
    // the first pair of the first such column, then look again.
    if (anotherPassNeeded && !swapped) {
      for (int j = startAt; j <= m->size; ++j) {
        if (m->diag[j]) continue;
        SparseElement* twin1 = nullptr;
        SparseElement* twin2 = nullptr;
        if (count_twins(m, j, &twin1, &twin2) == 0) continue;
        swap_cols(m, twin1, twin2);
        break;
      }
    }
  } while (anotherPassNeeded);
  return OK;
}

int SPMmultiply(SparseMatrix* matrix, double* result, const double* vector, double* iresult,
                const double* ivector) {
  if (!sp_is_matrix(matrix) || !result || !vector) return SP_PANIC(matrix, "sputils.cpp");
  SparseMatrix* m = matrix;
  const bool complex = m->complex != 0;
  if (complex && (!iresult || !ivector)) return SP_PANIC(matrix, "sputils.cpp");
  sp_restore_factors(m);
  if (!m->rowsLinked) sp_link_rows(m);
  if (!sp_create_internal_vectors(m)) return m->error;
  double* x = m->intermediate;
  const int n = m->size;
  for (int i = n; i > 0; --i) {
    const int ext = m->intToExtCol[i];
    if (complex) {
      x[2 * i] = vector[ext];
      x[2 * i + 1] = ivector[ext];
    } else {
      x[i] = vector[ext];
    }
  }
  for (int i = n; i > 0; --i) {
    const int ext = m->intToExtRow[i];
    if (!complex) {
      double sum = 0.0;
      for (const SparseElement* e = m->firstInRow[i]; e; e = e->nextInRow) sum += e->value[0] * x[e->col];
      result[ext] = sum;
      continue;
    }
    SpComplex sum{0.0, 0.0};
    for (const SparseElement* e = m->firstInRow[i]; e; e = e->nextInRow) {
      sum = sum + sp_load(e, SpComplex{}) * SpComplex{x[2 * e->col], x[2 * e->col + 1]};
    }
    result[ext] = sum.re;
    iresult[ext] = sum.im;
  }
  return OK;
}

int SPMdeterminant(SparseMatrix* matrix, int* exponent, double* realMantissa, double* imagMantissa) {
  *exponent = 0;
  *realMantissa = 0.0;
  *imagMantissa = 0.0;
  if (!sp_is_matrix(matrix)) return SP_PANIC(matrix, "sputils.cpp");
  if (matrix->error == ERR_SINGULAR) return OK;
  if (!matrix->factored || !sp_factors_fit_flag(matrix)) return SP_PANIC(matrix, "sputils.cpp");
  sp_restore_factors(matrix);
  if (matrix->complex) {
    const SpComplex det = determinant(matrix, exponent, SpComplex{1.0, 0.0});
    *realMantissa = det.re;
    *imagMantissa = det.im;
    return OK;
  }
  *realMantissa = determinant(matrix, exponent, 1.0);
  return OK;
}

void SPMaddDiagonal(SparseMatrix* matrix, double g) {
  if (!sp_is_matrix(matrix)) {
    SP_PANIC(matrix, "sputils.cpp");
    return;
  }
  sp_restore_factors(matrix);
  for (int i = matrix->size; i > 0; --i) {
    if (matrix->diag[i]) matrix->diag[i]->value[0] += g;
  }
}

int SPMzeroColumn(SparseMatrix* matrix, int column) {
  if (!sp_is_matrix(matrix) || column < 0) return SP_PANIC(matrix, "sputils.cpp");
  if (column == 0 || column > matrix->extSize) return matrix->error;
  const int col = matrix->extToIntCol[column];
  if (col <= 0) return matrix->error;
  sp_restore_factors(matrix);
  for (SparseElement* e = matrix->firstInCol[col]; e; e = e->nextInCol) {
    e->value[0] = 0.0;
    e->value[1] = 0.0;
  }
  return matrix->error;
}

void SPMreleaseFactorCopy(SparseMatrix* matrix) {
  if (!sp_is_matrix(matrix)) {
    SP_PANIC(matrix, "sputils.cpp");
    return;
  }
  // The elements keep the factors.
  sp_restore_factors(matrix);
  sp_free_factor_arrays(matrix);
}

void SPMvisitRows(SparseMatrix* matrix, const unsigned char* marks, int count,
                  void (*visit)(double* slot, int row, int column, void* context), void* context) {
  if (!sp_is_matrix(matrix) || !marks || !visit) {
    SP_PANIC(matrix, "sputils.cpp");
    return;
  }
  sp_restore_factors(matrix);
  SparseMatrix* m = matrix;
  const int last = std::min(count - 1, m->extSize);
  // A visitor may write: a fill-in it leaves other than zero is read by the
  // next refactorisation unless a clearing comes first.
  const auto visited = [m](const SparseElement* e) {
    if (m->fillinsZero && (e->value[0] != 0.0 || e->value[1] != 0.0) && e->row != e->col && m->fillinCount > 0 &&
        (!sp_fillin_ranges(m) || sp_is_fillin(m, e))) {
      m->fillinsZero = 0;
    }
  };
  const auto marked = [&](int extRow) { return extRow > 0 && extRow <= last && marks[extRow] != 0; };
  if (m->rowsLinked) {
    for (int ext = 1; ext <= last; ++ext) {
      if (!marks[ext] || m->extToIntRow[ext] <= 0) continue;
      for (SparseElement* e = m->firstInRow[m->extToIntRow[ext]]; e; e = e->nextInRow) {
        visit(e->value, ext, m->intToExtCol[e->col], context);
        visited(e);
      }
    }
    return;
  }
  for (int col = 1; col <= m->size; ++col) {
    for (SparseElement* e = m->firstInCol[col]; e; e = e->nextInCol) {
      const int ext = m->intToExtRow[e->row];
      if (marked(ext)) {
        visit(e->value, ext, m->intToExtCol[col], context);
        visited(e);
      }
    }
  }
}

int SPMaddColumn(SparseMatrix* matrix, int target, int source) {
  if (!sp_is_matrix(matrix) || target < 0 || source < 0) return SP_PANIC(matrix, "sputils.cpp");
  if (source == 0 || source > matrix->extSize || target == 0) return matrix->error;
  const int src = matrix->extToIntCol[source];
  if (src <= 0) return matrix->error;
  sp_restore_factors(matrix);
  for (SparseElement* e = matrix->firstInCol[src]; e; e = e->nextInCol) {
    // External row of this element; SPMelement makes the target element
    // when absent (possibly in this very column when target == source).
    double* slot = SPMelement(matrix, matrix->intToExtRow[e->row], target);
    if (!slot) return matrix->error;
    slot[0] += e->value[0];
    slot[1] += e->value[1];
  }
  return matrix->error;
}
