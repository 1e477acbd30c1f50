// Matrix interface layer: the only way devices, the kernel and the analysis
// drivers reach the sparse matrix package. It fixes the thresholds passed to
// the package, adds the diagonal gmin before real factorisations, offers the
// column operations and scaled determinant of pole-zero analysis, and owns
// the circuit's six solution vectors.
//
// A device keeps the element slot MATelement returns at set-up and adds its
// stamp at every load: slot[0] is the real part, slot[1] the imaginary part
// (AC and pole-zero loads). Row or column 0 (ground) gives a trash slot whose
// contents are discarded.
//
// Vectors are indexed by equation number and hold MATsize + 1 reals; entry 0
// belongs to ground.
#pragma once

#include <cstdint>
#include <limits>

struct SparseMatrix;
struct EngineCircuit;

// A new empty matrix (size 0, grows on demand, complex allowed) into *matrix.
// 0 or 8.
[[nodiscard]] int MATcreate(SparseMatrix** matrix);
void MATdestroy(SparseMatrix* matrix);
// Number of equations (largest equation number seen).
[[nodiscard]] int MATsize(SparseMatrix* matrix);

// True when the equation is a row and column of the matrix (some element in
// its row or column was made).
[[nodiscard]] bool MAThasEquation(SparseMatrix* matrix, int equation);

// Element slot at (row, column), made when absent; null when memory ran out.
[[nodiscard]] double* MATelement(SparseMatrix* matrix, int row, int column);
// Element slot at (row, column) when it exists, else null; never creates.
[[nodiscard]] double* MATfindElement(SparseMatrix* matrix, int row, int column);

// Zero every element (real and imaginary parts as needed).
void MATclear(SparseMatrix* matrix);
void MATclearComplex(SparseMatrix* matrix);

// Adds the conductance to the real part of every existing diagonal element
// (nothing when it is 0).
void MATaddDiagGmin(SparseMatrix* matrix, double conductance);

// Condition number of the equilibrated equations above which they may be
// singular: their solution would then move by more than a thousandth of
// itself for a change of one unit roundoff in their entries. A part tied
// to ground by a teraohm beside ohms stays below it (ten teraohms beside an
// ohm do not); a singular matrix whose elimination leaves a pivot of
// rounding size is above, even where that pivot is a hundred roundoffs of
// the entries that formed it, and so is a chain of gains (stages of gain
// 1e6 each), which the null vector's backward error then tells apart.
inline constexpr double kSingularCondition = 1e-3 / (std::numeric_limits<double>::epsilon() / 2.0);

// Real factorisation with the existing pivot order, after adding diagGmin.
// pivtol is accepted for symmetry and not used. 0, 8, 101 or 102.
[[nodiscard]] int MATfactor(SparseMatrix* matrix, double pivtol, double diagGmin);
// Real ordering and factorisation after adding diagGmin: absolute threshold
// pivtol, relative threshold pivrel, diagonal pivoting. 0, 8, 101 or 102.
[[nodiscard]] int MATreorder(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin);
// Real ordering and factorisation of the loaded matrix whose pivots are
// chosen on its values scaled by powers of two, each row and then each
// column to a largest entry in [1, 2), so that a pivot is judged beside its
// row as well as its column; the values as loaded are then factored in that
// order. The usual ordering judges a pivot by its column alone and may take
// one that is the largest of its column but 1e-17 of its row's largest (a
// conductance beside a 1e12 S transconductance), after which the elimination
// cancels a determined matrix to an exact zero. Where the threshold given
// finds no pivot, partial pivoting on the scaled values is tried. With
// conditionLimit > 0,
// factors whose equilibrated equations' condition (estimated from two solves)
// passes it count as singular. 0, 8, 101 or 102.
[[nodiscard]] int MATreorderEquilibrated(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin,
                                         double conditionLimit);
// MATreorder, and where it finds no pivot, `reload(context)` puts the loaded
// values back (the failed elimination has overwritten them; it returns 0 or
// an error, returned as it is) and MATreorderEquilibrated orders them,
// refusing as singular equations whose equilibrated condition passes about
// 1e13 (a thousandth over the unit roundoff). A matrix singular both ways
// reports where the usual ordering stopped.
[[nodiscard]] int MATreorderOrEquilibrate(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin,
                                          int (*reload)(void* context), void* context);
// MATreorderEquilibrated on the complex values (a complex entry's magnitude
// is |re| + |im|; both parts are scaled alike), whatever the usual ordering
// would find.
[[nodiscard]] int MATreorderComplexEquilibrated(SparseMatrix* matrix, double pivtol, double pivrel,
                                                double conditionLimit);
// Complex factorisation with the existing order. 0, 8, 101 or 102.
[[nodiscard]] int MATfactorComplex(SparseMatrix* matrix, double pivtol);
// Complex ordering and factorisation; *flag := 1. 0, 8, 101 or 102.
[[nodiscard]] int MATreorderComplex(SparseMatrix* matrix, double pivtol, double pivrel, int* flag);

// Real solve in place: vector holds the right-hand side, then the solution.
// 0 or 101 (matrix not factored).
[[nodiscard]] int MATsolve(SparseMatrix* matrix, double* vector);
// Complex solve in place. 0 or 101.
[[nodiscard]] int MATsolveComplex(SparseMatrix* matrix, double* realVector, double* imagVector);
// Complex solve with the transposed factors, in place (adjoint systems of the
// noise analysis). 0 or 101.
[[nodiscard]] int MATsolveTransposed(SparseMatrix* matrix, double* realVector, double* imagVector);

// The product of x with the matrix the last real refactorisation factored,
// as loaded (see SPMloadedProduct): true when those values were kept.
[[nodiscard]] bool MATloadedProduct(SparseMatrix* matrix, const double* x, double* sum, double* magnitude,
                                    const unsigned char* columnKind = nullptr, double* kindSum0 = nullptr,
                                    double* kindSum1 = nullptr);

// Whether x solves the matrix the last real refactorisation factored, as
// loaded, with right-hand side b to a tolerance (see
// SPMloadedResidualWithin): true when those values were kept, *row then 0
// or the first row beyond it.
[[nodiscard]] bool MATloadedResidualWithin(SparseMatrix* matrix, const double* x, const double* b, double relative,
                                           double absolute, int* row);
// The residual b - A x of the matrix the last real refactorisation factored,
// as loaded, summed in extended precision, and |b| + |A| |x| beside it, per
// row, with the sums of |A| over each kind of column where columnKind is
// given (see SPMloadedResidualExtended): true when those values were kept.
[[nodiscard]] bool MATloadedResidualExtended(SparseMatrix* matrix, const double* x, const double* b,
                                             long double* residual, double* magnitude,
                                             const unsigned char* columnKind = nullptr, double* kindSum0 = nullptr,
                                             double* kindSum1 = nullptr);
// The complex counterparts, on the values the last complex refactorisation
// factored, as loaded (see SPMloadedComplexWithin, SPMloadedComplexResidual):
// 0 when those values are not kept, else 1 (every row held the cheap test)
// or 2; and 0 or 1.
[[nodiscard]] int MATloadedComplexWithin(SparseMatrix* matrix, const double* x, const double* ix, const double* b,
                                         const double* ib, double relative, double absolute);
[[nodiscard]] bool MATloadedComplexResidual(SparseMatrix* matrix, const double* x, const double* ix,
                                            const double* b, const double* ib, double* residual, double* iresidual,
                                            double* magnitude, const unsigned char* columnKind, double* kindSum0,
                                            double* kindSum1);
// Solves with the factors, the right-hand side b left as it was: x gets the
// solution (an equation the matrix does not hold keeps b's entry, as a solve
// in place leaves it). 0 or 101.
[[nodiscard]] int MATsolveInto(SparseMatrix* matrix, const double* b, double* x);
// A right-hand side entry for a condition estimate: a random sign and a
// magnitude in [1, 2), drawn from the generator whose state is `state`
// (splitmix64), which each call advances.
[[nodiscard]] double MATrandomSignedUnit(uint64_t& state);

// One-time preorder of modified-nodal equations; returns the matrix error.
[[nodiscard]] int MATpreorder(SparseMatrix* matrix);
// External column and row of the last singular step; 0 and 0 when the last
// factorisation was not singular.
void MATsingularAt(SparseMatrix* matrix, int* column, int* row);

// Sets both parts of every element of the column to 0; returns the matrix
// error.
[[nodiscard]] int MATzeroColumn(SparseMatrix* matrix, int column);
// Frees the factors' compressed copy, which the next refactorisation makes
// again (solves with the present factors go on).
void MATreleaseFactorCopy(SparseMatrix* matrix);
// Calls visit(slot, row, column, context) for every element, fill-ins
// included, of the rows r with marks[r] != 0 (marks holds `count` entries):
// the cost is those rows' length once the matrix has been factored, else one
// walk of all elements.
void MATvisitRows(SparseMatrix* matrix, const unsigned char* marks, int count,
                  void (*visit)(double* slot, int row, int column, void* context), void* context);
// Adds column `source` into column `target` (both parts), making elements as
// needed; returns the matrix error.
[[nodiscard]] int MATaddColumn(SparseMatrix* matrix, int target, int source);
// Determinant of the factored matrix as (realMantissa + j imagMantissa) x
// 2^exponent, the larger mantissa part in [1, 2) (0 when singular). Returns
// the matrix error.
[[nodiscard]] int MATdeterminant(SparseMatrix* matrix, double* realMantissa, double* imagMantissa,
                                 int* exponent);

// Solver set-up of a circuit: NIcreate makes the matrix (solver flags :=
// SOLVER_UNSIZED); nireinit sizes the six solution vectors to MATsize + 1
// (101 with engineErrorRoutine set when the matrix is empty, 8 on no memory)
// and sets SOLVER_REORDER | SOLVER_AC_REORDER | SOLVER_PZ_REORDER; NIfree
// destroys the matrix and frees the vectors.
[[nodiscard]] int NIcreate(EngineCircuit* circuit);
[[nodiscard]] int nireinit(EngineCircuit* circuit);
void NIfree(EngineCircuit* circuit);
// Orders and factors the circuit's loaded matrix under its thresholds and
// diagonal gmin: with SOLVER_EQUILIBRATE on its equilibrated values
// (MATreorderEquilibrated); otherwise as usual, and where that finds no
// pivot, the circuit is loaded again at the same point and ordered on its
// equilibrated values (not where a DC iterate ran away: SOLVER_RAN_AWAY),
// and SOLVER_FALLBACK_ORDER says so (the matrix then
// holds both orderings' fill-in, until NIrenewMatrix makes it again).
// 0, 8, 101, 102 or a load error.
[[nodiscard]] int NIreorder(EngineCircuit* circuit);
// Complex ordering and factorisation of the circuit's loaded AC matrix under
// its thresholds, and where the usual ordering finds no pivot, the AC
// values loaded again and ordered on their equilibrated values
// (MATreorderComplexEquilibrated), refused as singular where their
// equilibrated condition passes kSingularCondition (a matrix singular both
// ways reports where the usual ordering stopped); SOLVER_FALLBACK_ORDER then
// says so, as NIreorder sets it. 0, 8, 101, 102 or a load error.
[[nodiscard]] int NIreorderComplex(EngineCircuit* circuit);
// Makes the circuit's matrix again by the devices' set-up pass: the same
// elements (and the diagonal of every voltage node, as the initial
// conditions' set-up makes it), none of the fill-ins of earlier orderings and
// no pivot order, so that the next factorisation preorders and orders it by
// the usual rules. The elements are found again in set-up order, so every
// device keeps its state entries; the solution vectors keep their values.
// Clears SOLVER_PREORDERED and SOLVER_STRICT_ORDER and asks every kind of
// factorisation to reorder. On an error (8 on no memory) the old matrix stays
// the circuit's, as it was.
[[nodiscard]] int NIrenewMatrix(EngineCircuit* circuit);
