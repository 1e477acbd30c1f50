// The ordering of a matrix (sporder.cpp): Markowitz pivots chosen step by
// step under the relative and absolute thresholds, each step eliminated as
// it is chosen, so that the matrix comes out factored.
#pragma once

#include "kernel/sparse/spdefs.h"

// Orders and factors the matrix from `step` on (the steps before it keep
// their pivots and factors), with m->reduced set to an empty reduced matrix
// that it fills and releases. rhs (or null) counts in the row counts, as
// for SPMorderAndFactor; diagPivoting prefers diagonal pivots. Returns the
// error: 0, 8 (out of memory) or 102 (no pivot at some step), the lists
// linked again and sorted in every case.
int order_from(SparseMatrix* m, const double* rhs, int step, int diagPivoting);
