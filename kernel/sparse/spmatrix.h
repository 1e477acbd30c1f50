// Public interface of the sparse matrix package: a general sparse LU solver
// for real and complex systems, ordered by a Markowitz search under relative
// and absolute pivot thresholds.
//
// Protocol:
//   int err;
//   SparseMatrix* m = SPMcreate(0, 1, &err);      // 1. create (size grows on demand)
//   double* a = SPMelement(m, row, col);          // 2. get element slots once (set-up);
//                                                 //    a[0] real part, a[1] imaginary part
//   SPMclear(m); a[0] += g; ...                   // 3. fill (every load)
//   SPMpreorder(m);                               //    once, after the first fill
//   SPMorderAndFactor(m, nullptr, 1e-3, 0, 1);    // 4. order and factor (first time)
//   SPMsolve(m, rhs, x, nullptr, nullptr);        // 5. solve
//   SPMclear(m); ...fill...; SPMfactor(m);        // 6. refactor with the same order
//   SPMsolveTransposed(m, rhs, x, irhs, ix);      // 7. transposed solve (adjoint systems)
//   SPMdestroy(m);                                // 8. destroy
//
// Indexes: "external" indexes are the caller's equation numbers, 1..n, with
// 0 the ground row/column whose element is a discarded trash can. Vectors
// passed to the solve and multiply routines are indexed by external number
// and hold at least SPMsize(m, 1) + 1 entries (entry 0 is never read).
//
// Element addresses never change once made: callers keep the pointers that
// SPMelement returns for the life of the matrix. From a factorisation to
// the next SPMclear the slots are the package's: what a caller reads there
// directly is unspecified (a refactorisation may keep its factors elsewhere
// and leave the slots zero); the routines below see the factors.
//
// Errors are engine result codes: 0, 8 (out of memory), 101 (the package was
// called in a state it does not allow: a programming error, reported and not
// fatal; engineErrorRoutine names the check), 102 (singular).
#pragma once

struct SparseMatrix;

// ---------------------------------------------------------------------------
// Structure and building.

// A new matrix of `size` equations (0 is fine: the matrix grows as elements
// are requested). complex: 1 when the first factorisation will be complex.
// *error receives 0, 8 (out of memory) or 101 (negative size); null is
// returned on error.
[[nodiscard]] SparseMatrix* SPMcreate(int size, int complex, int* error);

// Frees the matrix and every element (element pointers become invalid).
void SPMdestroy(SparseMatrix* matrix);

// The element at (row, column), external indexes, made with value 0 when
// absent: a pointer to its real part, the imaginary part following it.
// Row or column 0 gives the trash can. Null when memory ran out (error 8) or
// for a negative index (error 101).
[[nodiscard]] double* SPMelement(SparseMatrix* matrix, int row, int column);

// Makes room for external and internal indexes up to `size` without
// changing the matrix (its size, elements and order stay): a caller that
// knows how many equations it will number spares the matrix growing step by
// step. 0, 8 (out of memory) or 101 (not a matrix, or a negative size).
[[nodiscard]] int SPMreserve(SparseMatrix* matrix, int size);

// The element at (row, column) when it exists, else null; never creates and
// never grows the matrix. Row or column 0 gives the trash can.
[[nodiscard]] double* SPMfindElement(SparseMatrix* matrix, int row, int column);

// Zeroes every element (both parts while the matrix is or was complex) and
// the trash can; resets the error, the factored state and the singular
// position.
void SPMclear(SparseMatrix* matrix);

// The error of the last operation (8 for a null matrix).
[[nodiscard]] int SPMerror(const SparseMatrix* matrix);

// External row and column of the step where the last factorisation found no
// pivot (error 102), else 0 and 0.
void SPMwhereSingular(const SparseMatrix* matrix, int* row, int* column);
// Marks the matrix singular (error 102) at the external row and column
// given, its present order to be chosen afresh at the next ordering: a
// caller that tried a second ordering after a first one failed reports
// where the first one stopped, and one that judged an ordering's factors
// singular does not keep its order.
void SPMnoteSingularAt(SparseMatrix* matrix, int row, int column);

// external: 1 for the largest external index seen, 0 for the internal size.
[[nodiscard]] int SPMsize(const SparseMatrix* matrix, int external);

// 1 when the external index is a row and column of the matrix (an element
// in its row or column was made), else 0 (0 for index 0 and for a null
// matrix).
[[nodiscard]] int SPMhasIndex(const SparseMatrix* matrix, int external);

// Choose real or complex arithmetic for the next factorisations and solves.
void SPMsetReal(SparseMatrix* matrix);
void SPMsetComplex(SparseMatrix* matrix);

// ---------------------------------------------------------------------------
// Ordering, factorisation and solution.

// Once, before the first ordering: moves zero diagonals of modified-nodal
// equations (a branch row and column holding unit twins) out of the way by
// column swaps. Does nothing once the rows are linked. Returns the error
// (101 when called on a factored matrix).
[[nodiscard]] int SPMpreorder(SparseMatrix* matrix);

// Chooses pivots and factors. rhs: right-hand side (external index, size+1)
// whose non-zero entries count in the Markowitz row counts, or null.
// relThreshold in (0, 1] (else the stored one), absThreshold >= 0 (else the
// stored one); diagPivoting: 1 to prefer diagonal pivots. Returns 0, 8, 101
// or 102.
[[nodiscard]] int SPMorderAndFactor(SparseMatrix* matrix, const double* rhs, double relThreshold,
                                    double absThreshold, int diagPivoting);

// Factors with the present pivot order (orders first when needed). Returns
// 0, 8, 101 or 102.
[[nodiscard]] int SPMfactor(SparseMatrix* matrix);

// Solves A x = b with the factors. rhs, solution: real parts (external
// index, size+1); irhs, isolution: imaginary parts, used only when the matrix
// is complex (may be null otherwise). The same vector may be passed as
// right-hand side and solution. Returns 0 or 101 (not factored).
[[nodiscard]] int SPMsolve(SparseMatrix* matrix, const double* rhs, double* solution,
                           const double* irhs, double* isolution);

// Solves A^T x = b with the same factors; arguments as SPMsolve.
[[nodiscard]] int SPMsolveTransposed(SparseMatrix* matrix, const double* rhs, double* solution,
                                     const double* irhs, double* isolution);

// result = A x for the unfactored matrix: result, vector real parts;
// iresult, ivector imaginary parts (used when complex). Returns 0, 8 or 101.
[[nodiscard]] int SPMmultiply(SparseMatrix* matrix, double* result, const double* vector,
                              double* iresult, const double* ivector);

// After a real refactorisation that succeeded (SPMfactor), the product of
// x with the values it factored, as they were loaded (a diagonal added
// before it included): per external row r, sum[r] = sum_c A_rc x_c and
// magnitude[r] = sum_c |A_rc x_c|; with columnKind given (per external
// column, 0 or 1), kindSum0[r] and kindSum1[r] sum |A_rc| over the columns
// of each kind. The arrays are indexed by external number (entries of
// equations the matrix does not hold are left alone). Returns 1, or 0 when
// those values are not kept (after an ordering, a complex factorisation or
// a clearing): the factors the solves read were then made otherwise.
[[nodiscard]] int SPMloadedProduct(const SparseMatrix* matrix, const double* x, double* sum, double* magnitude,
                                   const unsigned char* columnKind, double* kindSum0, double* kindSum1);

// As SPMloadedProduct, the residual b - A x of the values as loaded, each
// row's terms summed in extended precision and then taken from b (long
// double: the products exact to eleven bits beyond the double's rounding,
// and their sum as well; the same pass as SPMloadedComplexResidual's), and
// beside it |b| + sum_c |A_rc x_c|: per external row r, residual[r] and
// magnitude[r]; with columnKind given, kindSum0[r] and kindSum1[r] as
// SPMloadedProduct makes them. Returns 1, or 0 when the values are not
// kept.
[[nodiscard]] int SPMloadedResidualExtended(const SparseMatrix* matrix, const double* x, const double* b,
                                            long double* residual, double* magnitude,
                                            const unsigned char* columnKind, double* kindSum0, double* kindSum1);

// As SPMloadedProduct, whether x solves A x = b to a tolerance, in one
// pass over the values: *row := 0 when every external row r has
// |b[r] - sum_c A_rc x_c| <= absolute or <= relative (|b[r]| +
// sum_c |A_rc x_c|), else the first row (in the pivot order) that has not.
// Returns 1, or 0 when the values are not kept (or no memory was left for
// the row sums).
[[nodiscard]] int SPMloadedResidualWithin(const SparseMatrix* matrix, const double* x, const double* b,
                                          double relative, double absolute, int* row);

// After a complex refactorisation that succeeded (SPMfactor), whether
// (x, ix) solves A x = b (ib the imaginary parts) with the values it
// factored, as loaded, judged cheaply in one pass in double: 1 when every
// external row r has |b_r - sum_c A_rc x_c| <= relative (|b_r| + s_r), a
// complex number's size being |re| + |im| and s_r the larger of the sum's
// size and the diagonal's |A_rr| |x_r| (both at most sum_c |A_rc| |x_c|),
// or at most `absolute`;
// 2 when some row has not (it may still hold against the whole sum, see
// SPMloadedComplexResidual), or no memory was left for the row sums; 0 when
// those values are not kept (after an ordering, a real factorisation or a
// clearing).
[[nodiscard]] int SPMloadedComplexWithin(const SparseMatrix* matrix, const double* x, const double* ix,
                                         const double* b, const double* ib, double relative, double absolute);
// As SPMloadedComplexWithin, per external row r the residual b_r - sum_c
// A_rc x_c summed in extended precision (residual, iresidual) and
// magnitude[r] = |b_r| + sum_c |A_rc| |x_c|; kindSum0[r] and kindSum1[r]
// sum |A_rc| over the columns of each kind (columnKind, per external column,
// 0 or 1). Returns 1, or 0 when the values are not kept (or no memory was
// left).
[[nodiscard]] int SPMloadedComplexResidual(const SparseMatrix* matrix, const double* x, const double* ix,
                                           const double* b, const double* ib, double* residual, double* iresidual,
                                           double* magnitude, const unsigned char* columnKind, double* kindSum0,
                                           double* kindSum1);

// Determinant of the factored matrix as (mantissa) x 10^exponent with
// 1 <= |mantissa| < 10 (the larger part for complex); 0 when singular.
// Returns 0 or 101 (not factored).
[[nodiscard]] int SPMdeterminant(SparseMatrix* matrix, int* exponent, double* realMantissa,
                                 double* imagMantissa);

// ---------------------------------------------------------------------------
// Column operations and diagonal loading (used by the matrix layer).

// Adds g to the real part of every existing diagonal element (internal
// indexes from the size down to 1).
void SPMaddDiagonal(SparseMatrix* matrix, double g);

// Sets both parts of every element of external column `column` to 0.
// Returns the error.
[[nodiscard]] int SPMzeroColumn(SparseMatrix* matrix, int column);

// Frees the compressed copy of the factors (the elements keep the factors,
// so that solves go on, walking the lists); the next refactorisation makes
// the copy again.
void SPMreleaseFactorCopy(SparseMatrix* matrix);

// Calls visit(slot, row, column, context) for every element, fill-ins
// included, whose external row r has marks[r] != 0 (marks holds `count`
// entries, row 0 never visited), with its slot and external row and column.
// Rows already linked are walked alone; otherwise each column once, so that
// the cost is the marked rows' length or the element count, and the matrix is
// left as it was (its rows are not linked for this).
void SPMvisitRows(SparseMatrix* matrix, const unsigned char* marks, int count,
                  void (*visit)(double* slot, int row, int column, void* context), void* context);

// Adds both parts of every element of external column `source` to the element
// of the same row in column `target`, made (as an ordinary element) when
// absent. Returns the error (8 when an element could not be made).
[[nodiscard]] int SPMaddColumn(SparseMatrix* matrix, int target, int source);
