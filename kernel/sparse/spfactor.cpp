// Ordering and factorisation, the public entry that ties the package's
// parts together: SPMorderAndFactor keeps the present pivot order while
// every pivot stays large enough, eliminating step by step in place
// (speliminate.cpp), and orders the rest (sporder.cpp), which builds the
// reduced matrix (spreduced.h), eliminates it step by step and links the
// element lists again (sprelink.cpp). The refactorisation with a given
// order, SPMfactor, is in sprefactor.cpp.
#include "kernel/sparse/spdefs.h"

#include "kernel/errors.h"
#include "kernel/sparse/speliminate.h"
#include "kernel/sparse/sporder.h"
#include "kernel/sparse/spreduced.h"

namespace {

// Largest magnitude from e down its column.
double largest_from(const SparseElement* e) {
  double largest = 0.0;
  for (; e; e = e->nextInCol) {
    const double mag = sp_mag(e);
    if (mag > largest) largest = mag;
  }
  return largest;
}

}  // namespace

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
