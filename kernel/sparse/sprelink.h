// The end of an ordering (sprelink.cpp): the element lists linked again
// from the reduced matrix, every element at its final row and column, and
// the reduced matrix's working memory given back.
#pragma once

#include <cstddef>

#include "kernel/sparse/spdefs.h"

// After an ordering that began at firstStep and pivoted the steps before
// endStep (every step: m->size + 1): links the lists, sorted, through
// scratch arrays when it can have them (through the lists otherwise), and
// releases m->reduced.
void relink_all(SparseMatrix* m, int firstStep, int endStep);

// After an ordering of the whole matrix that pivoted every step, with the
// reduced matrix's chain room made (SpReducedMatrix::make_chain_room): links
// the lists from the pivots' lines alone, needing no more memory, and
// releases m->reduced.
void relink_retired(SparseMatrix* m);

// Whether the element pointers of the matrix fit under the limit for the
// relinking's scratch arrays (see spRelinkScratchLimit): the ordering then
// retires its lines with labels, for relink_all, and as chains otherwise.
inline bool pointers_fit_scratch(const SparseMatrix* m) {
  return static_cast<std::size_t>(m->elementCount) * sizeof(SparseElement*) <= spRelinkScratchLimit;
}
