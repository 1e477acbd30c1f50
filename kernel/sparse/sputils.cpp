// Sparse matrix utilities (being written: stubs for now).
#include "kernel/sparse/spdefs.h"

#include "kernel/errors.h"

int SPMpreorder(SparseMatrix* matrix) { return SP_PANIC(matrix, "sputils.cpp"); }
int SPMmultiply(SparseMatrix* matrix, double*, const double*, double*, const double*) {
  return SP_PANIC(matrix, "sputils.cpp");
}
int SPMdeterminant(SparseMatrix* matrix, int*, double*, double*) { return SP_PANIC(matrix, "sputils.cpp"); }
void SPMaddDiagonal(SparseMatrix*, double) {}
int SPMzeroColumn(SparseMatrix* matrix, int) { return SP_PANIC(matrix, "sputils.cpp"); }
int SPMaddColumn(SparseMatrix* matrix, int, int) { return SP_PANIC(matrix, "sputils.cpp"); }
