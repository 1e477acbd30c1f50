// The elimination of one step (speliminate.cpp): of the reduced matrix while
// ordering (the ordering loop, sporder.cpp), and of the sorted element lists
// while a factorisation keeps the present order (SPMorderAndFactor).
#pragma once

#include "kernel/sparse/spdefs.h"

// Right-looking elimination of a step while ordering, the pivot at (step,
// step): scales the pivot row by 1/pivot and subtracts the outer product
// from the reduced matrix, making fill-ins where needed. Values take Stride
// reals (see SpReducedMatrix): instantiated for <double, 1> (a real matrix),
// <double, 2> (a real one holding imaginary parts) and <SpComplex, 2>.
// False when the pivot is zero (error 102) or memory for the places of its
// column's rows runs out (error 8), nothing changed then; error 8 when a
// fill-in could not be made.
template <class T, int Stride>
bool eliminate_reduced(SparseMatrix* m, SparseElement* pivot, int step);
extern template bool eliminate_reduced<double, 1>(SparseMatrix* m, SparseElement* pivot, int step);
extern template bool eliminate_reduced<double, 2>(SparseMatrix* m, SparseElement* pivot, int step);
extern template bool eliminate_reduced<SpComplex, 2>(SparseMatrix* m, SparseElement* pivot, int step);

// Right-looking elimination of a step of the present order (sorted lists,
// fields holding positions) with the pivot at (step, step), real or
// complex as the matrix is: the factors go to the elements, fill-ins are
// made in the lists. Error 102 for a zero pivot, 8 when a fill-in could not
// be made (in m->error).
void eliminate_step(SparseMatrix* m, SparseElement* pivot);
