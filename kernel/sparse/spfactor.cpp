// Sparse matrix ordering and factorisation (being written: stubs for now).
#include "kernel/sparse/spdefs.h"

#include "kernel/errors.h"

int SPMorderAndFactor(SparseMatrix* matrix, const double*, double, double, int) {
  return SP_PANIC(matrix, "spfactor.cpp");
}
int SPMfactor(SparseMatrix* matrix) { return SP_PANIC(matrix, "spfactor.cpp"); }
