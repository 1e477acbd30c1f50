// Sparse matrix forward and backward substitution (being written: stubs for now).
#include "kernel/sparse/spdefs.h"

#include "kernel/errors.h"

int SPMsolve(SparseMatrix* matrix, const double*, double*, const double*, double*) {
  return SP_PANIC(matrix, "spsolve.cpp");
}
int SPMsolveTransposed(SparseMatrix* matrix, const double*, double*, const double*, double*) {
  return SP_PANIC(matrix, "spsolve.cpp");
}
