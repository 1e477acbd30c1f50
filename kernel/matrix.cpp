// Matrix interface layer over the sparse package: thresholds, diagonal gmin,
// column operations, the power-of-two determinant and the circuit's
// solution vectors.
#include "kernel/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/dcop_an.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/sparse/spmatrix.h"

int MATcreate(SparseMatrix** matrix) {
  int error = OK;
  *matrix = SPMcreate(0, 1, &error);
  return error;
}

void MATdestroy(SparseMatrix* matrix) { SPMdestroy(matrix); }

int MATsize(SparseMatrix* matrix) { return SPMsize(matrix, 1); }

bool MAThasEquation(SparseMatrix* matrix, int equation) { return SPMhasIndex(matrix, equation) != 0; }

double* MATelement(SparseMatrix* matrix, int row, int column) {
  return SPMelement(matrix, row, column);
}

double* MATfindElement(SparseMatrix* matrix, int row, int column) {
  return SPMfindElement(matrix, row, column);
}

void MATclear(SparseMatrix* matrix) { SPMclear(matrix); }

void MATclearComplex(SparseMatrix* matrix) { SPMclear(matrix); }

void MATaddDiagGmin(SparseMatrix* matrix, double conductance) {
  if (conductance == 0.0) return;
  SPMaddDiagonal(matrix, conductance);
}

int MATfactor(SparseMatrix* matrix, double /*pivtol*/, double diagGmin) {
  SPMsetReal(matrix);
  MATaddDiagGmin(matrix, diagGmin);
  return SPMfactor(matrix);
}

int MATreorder(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin) {
  SPMsetReal(matrix);
  MATaddDiagGmin(matrix, diagGmin);
  return SPMorderAndFactor(matrix, nullptr, pivrel, pivtol, 1);
}

namespace {

// A loaded element: its slot, external row and column, and value (both
// parts of a complex one).
struct LoadedSlot {
  double* slot;
  int row;
  int column;
  double value;
  double imag;
};

void collectLoadedSlot(double* slot, int row, int column, void* context) {
  if (slot[0] == 0.0) return;
  static_cast<std::vector<LoadedSlot>*>(context)->push_back({slot, row, column, slot[0], 0.0});
}

void collectLoadedComplexSlot(double* slot, int row, int column, void* context) {
  if (slot[0] == 0.0 && slot[1] == 0.0) return;
  static_cast<std::vector<LoadedSlot>*>(context)->push_back({slot, row, column, slot[0], slot[1]});
}

// The power of two that brings a largest magnitude into [1, 2); 1 for none
// (or one that is not finite).
double scaleOf(double largest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  return std::ldexp(1.0, -std::ilogb(largest));
}

// The largest scaled unknown y = C^-1 x of R A C y = s for right-hand sides
// s of random signs and magnitudes in [1, 2) (two rounds; signs alone could
// cancel along a left null vector of entries +-1), solved with A's factors
// (real or complex; a complex right-hand side has no imaginary part, and an
// unknown's size is its modulus): about the condition of the equilibrated
// equations, or more. Infinite when a solve fails or is not a number.
double scaledSolutionSize(SparseMatrix* matrix, int size, const std::vector<double>& row,
                          const std::vector<double>& column, bool complex) {
  std::vector<double> x(static_cast<std::size_t>(size) + 1, 0.0);
  std::vector<double> ix(complex ? x.size() : 0, 0.0);
  uint64_t state = 0x243f6a8885a308d3ull;
  double most = 0.0;
  for (int round = 0; round < 2; ++round) {
    x[0] = 0.0;
    for (int i = 1; i <= size; ++i) {
      x[i] = MATrandomSignedUnit(state) / row[i];
    }
    std::fill(ix.begin(), ix.end(), 0.0);
    if (SPMsolve(matrix, x.data(), x.data(), complex ? ix.data() : nullptr, complex ? ix.data() : nullptr) != OK)
      return HUGE_VAL;
    for (int i = 1; i <= size; ++i) {
      const double y = complex ? std::hypot(x[i], ix[i]) / column[i] : std::fabs(x[i] / column[i]);
      if (!(y <= most)) most = std::isnan(y) ? HUGE_VAL : y;
    }
  }
  return most;
}

// MATreorderEquilibrated on the real values or on the complex ones, whose
// magnitude is |re| + |im| (the measure the complex pivot search uses);
// both parts are scaled alike.
int reorderEquilibrated(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin, double conditionLimit,
                        bool complex) {
  if (complex) {
    SPMsetComplex(matrix);
  } else {
    SPMsetReal(matrix);
    MATaddDiagGmin(matrix, diagGmin);
  }
  const int size = SPMsize(matrix, 1);
  std::vector<LoadedSlot> loaded;
  std::vector<double> row, column;
  try {
    const std::vector<unsigned char> every(static_cast<std::size_t>(size) + 1, 1);
    SPMvisitRows(matrix, every.data(), size + 1, complex ? collectLoadedComplexSlot : collectLoadedSlot, &loaded);
    row.assign(every.size(), 0.0);
    column.assign(every.size(), 0.0);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  const auto inside = [size](const LoadedSlot& e) {
    return e.row > 0 && e.row <= size && e.column > 0 && e.column <= size;
  };
  const auto magnitude = [](const LoadedSlot& e) { return std::fabs(e.value) + std::fabs(e.imag); };
  for (const LoadedSlot& e : loaded) {
    if (inside(e)) row[e.row] = std::max(row[e.row], magnitude(e));
  }
  for (double& r : row) r = scaleOf(r);
  for (const LoadedSlot& e : loaded) {
    if (inside(e)) column[e.column] = std::max(column[e.column], magnitude(e) * row[e.row]);
  }
  for (double& c : column) c = scaleOf(c);
  // Powers of two: the scaled values are the loaded ones to the bit (short
  // of the subnormal range), and the elimination of either rounds alike.
  // Where the threshold given finds no pivot, partial pivoting on the scaled
  // values is tried before the matrix counts as singular.
  const auto restore = [&]() {
    SPMclear(matrix);
    for (const LoadedSlot& e : loaded) {
      e.slot[0] = e.value;
      if (complex) e.slot[1] = e.imag;
    }
  };
  int error = OK;
  for (const double threshold : {pivrel, 1.0}) {
    for (const LoadedSlot& e : loaded) {
      if (!inside(e)) continue;
      e.slot[0] = e.value * row[e.row] * column[e.column];
      if (complex) e.slot[1] = e.imag * row[e.row] * column[e.column];
    }
    error = SPMorderAndFactor(matrix, nullptr, threshold, pivtol, 1);
    // The loaded values (with their diagonal gmin) go back in: factored in
    // the order chosen, or left as a failed ordering leaves them.
    int singularRow = 0, singularColumn = 0;
    SPMwhereSingular(matrix, &singularRow, &singularColumn);
    restore();
    if (error == OK) break;
    if (error == ERR_SINGULAR && threshold < 1.0) continue;
    if (error == ERR_SINGULAR) SPMnoteSingularAt(matrix, singularRow, singularColumn);
    return error;
  }
  const int factored = SPMfactor(matrix);
  if (factored != OK || conditionLimit <= 0.0) return factored;
  // Equations singular within their rounding also find pivots in some order
  // (what the rounding left of stamps that cancel): judged by their
  // condition, they are singular where it passes the limit.
  double solved = HUGE_VAL;
  try {
    solved = scaledSolutionSize(matrix, size, row, column, complex);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  if (!(solved <= conditionLimit)) {
    // Left as a failed ordering leaves it: unfactored. No column to name:
    // the caller names where its own ordering stopped.
    restore();
    SPMnoteSingularAt(matrix, 0, 0);
    return ERR_SINGULAR;
  }
  return OK;
}

// The usual ordering (`usual`), and where it finds no pivot, the values
// loaded again and ordered on their equilibrated values, as
// MATreorderOrEquilibrate describes.
int reorderOrEquilibrate(SparseMatrix* matrix, int usual, double pivtol, double pivrel, double diagGmin,
                         int (*reload)(void* context), void* context, bool complex) {
  if (usual != ERR_SINGULAR) return usual;
  int row = 0, column = 0;
  SPMwhereSingular(matrix, &row, &column);
  if (const int loadError = reload(context); loadError != OK) return loadError;
  const int again = reorderEquilibrated(matrix, pivtol, pivrel, diagGmin, kSingularCondition, complex);
  if (again == ERR_SINGULAR) SPMnoteSingularAt(matrix, row, column);
  return again;
}

}  // namespace

double MATrandomSignedUnit(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  const double m = 1.0 + static_cast<double>(z >> 12) * 0x1p-52;
  return z & 1 ? m : -m;
}

int MATreorderEquilibrated(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin,
                           double conditionLimit) {
  return reorderEquilibrated(matrix, pivtol, pivrel, diagGmin, conditionLimit, false);
}

int MATreorderOrEquilibrate(SparseMatrix* matrix, double pivtol, double pivrel, double diagGmin,
                            int (*reload)(void* context), void* context) {
  return reorderOrEquilibrate(matrix, MATreorder(matrix, pivtol, pivrel, diagGmin), pivtol, pivrel, diagGmin,
                              reload, context, false);
}

int MATreorderComplexEquilibrated(SparseMatrix* matrix, double pivtol, double pivrel, double conditionLimit) {
  return reorderEquilibrated(matrix, pivtol, pivrel, 0.0, conditionLimit, true);
}

int MATfactorComplex(SparseMatrix* matrix, double /*pivtol*/) {
  SPMsetComplex(matrix);
  return SPMfactor(matrix);
}

int MATreorderComplex(SparseMatrix* matrix, double pivtol, double pivrel, int* flag) {
  *flag = 1;
  SPMsetComplex(matrix);
  return SPMorderAndFactor(matrix, nullptr, pivrel, pivtol, 1);
}

int MATsolve(SparseMatrix* matrix, double* vector) {
  return SPMsolve(matrix, vector, vector, nullptr, nullptr);
}

int MATsolveComplex(SparseMatrix* matrix, double* realVector, double* imagVector) {
  return SPMsolve(matrix, realVector, realVector, imagVector, imagVector);
}

int MATsolveTransposed(SparseMatrix* matrix, double* realVector, double* imagVector) {
  return SPMsolveTransposed(matrix, realVector, realVector, imagVector, imagVector);
}

bool MATloadedProduct(SparseMatrix* matrix, const double* x, double* sum, double* magnitude,
                      const unsigned char* columnKind, double* kindSum0, double* kindSum1) {
  return SPMloadedProduct(matrix, x, sum, magnitude, columnKind, kindSum0, kindSum1) != 0;
}

bool MATloadedResidualWithin(SparseMatrix* matrix, const double* x, const double* b, double relative,
                             double absolute, int* row) {
  return SPMloadedResidualWithin(matrix, x, b, relative, absolute, row) != 0;
}

bool MATloadedResidualExtended(SparseMatrix* matrix, const double* x, const double* b, long double* residual,
                               double* magnitude, const unsigned char* columnKind, double* kindSum0,
                               double* kindSum1) {
  return SPMloadedResidualExtended(matrix, x, b, residual, magnitude, columnKind, kindSum0, kindSum1) != 0;
}

int MATloadedComplexWithin(SparseMatrix* matrix, const double* x, const double* ix, const double* b,
                           const double* ib, double relative, double absolute) {
  return SPMloadedComplexWithin(matrix, x, ix, b, ib, relative, absolute);
}

bool MATloadedComplexResidual(SparseMatrix* matrix, const double* x, const double* ix, const double* b,
                              const double* ib, double* residual, double* iresidual, double* magnitude,
                              const unsigned char* columnKind, double* kindSum0, double* kindSum1) {
  return SPMloadedComplexResidual(matrix, x, ix, b, ib, residual, iresidual, magnitude, columnKind, kindSum0,
                                  kindSum1) != 0;
}

int MATsolveInto(SparseMatrix* matrix, const double* b, double* x) {
  const int code = SPMsolve(matrix, b, x, nullptr, nullptr);
  if (code != OK) return code;
  const int size = SPMsize(matrix, 1);
  if (SPMsize(matrix, 0) < size) {
    for (int i = 1; i <= size; ++i) {
      if (!SPMhasIndex(matrix, i)) x[i] = b[i];
    }
  }
  return OK;
}

int MATpreorder(SparseMatrix* matrix) {
  const int code = SPMpreorder(matrix);
  if (code != OK) return code;
  return SPMerror(matrix);
}

void MATsingularAt(SparseMatrix* matrix, int* column, int* row) {
  SPMwhereSingular(matrix, row, column);
}

int MATzeroColumn(SparseMatrix* matrix, int column) { return SPMzeroColumn(matrix, column); }
void MATreleaseFactorCopy(SparseMatrix* matrix) { SPMreleaseFactorCopy(matrix); }

void MATvisitRows(SparseMatrix* matrix, const unsigned char* marks, int count,
                  void (*visit)(double* slot, int row, int column, void* context), void* context) {
  SPMvisitRows(matrix, marks, count, visit, context);
}

int MATaddColumn(SparseMatrix* matrix, int target, int source) {
  return SPMaddColumn(matrix, target, source);
}

int MATdeterminant(SparseMatrix* matrix, double* realMantissa, double* imagMantissa, int* exponent) {
  int exp10 = 0;
  double re = 0.0;
  double im = 0.0;
  const int code = SPMdeterminant(matrix, &exp10, &re, &im);
  if (code != OK) {
    *realMantissa = 0.0;
    *imagMantissa = 0.0;
    *exponent = 0;
    return code;
  }
  if (!std::isfinite(re) || !std::isfinite(im)) {
    // Nothing to normalise in an infinite or undefined determinant.
    *realMantissa = re;
    *imagMantissa = im;
    *exponent = 0;
    return SPMerror(matrix);
  }
  // 10^e = 2^x with x = e log2(10); the integer part p goes to the exponent,
  // the fraction into the mantissa.
  const double x = exp10 * 2.302585092994046 / 0.6931471805599453;
  const double p = std::trunc(x);
  const double scale = std::pow(2.0, x - p);
  re *= scale;
  im *= scale;
  // Normalise the larger part into [1, 2).
  const int kr = re != 0.0 ? std::ilogb(re) : 0;
  const int ki = im != 0.0 ? std::ilogb(im) : 0;
  const int k = kr > ki ? kr : ki;
  *exponent = static_cast<int>(p + k);
  *realMantissa = std::ldexp(re, -k);
  *imagMantissa = std::ldexp(im, -k);
  return SPMerror(matrix);
}

int NIreorder(EngineCircuit* circuit) {
  if (circuit->solverFlags & SOLVER_EQUILIBRATE)
    return MATreorderEquilibrated(circuit->matrix, circuit->pivtol, circuit->pivrel, circuit->diagGmin, 0.0);
  const int usual = MATreorder(circuit->matrix, circuit->pivtol, circuit->pivrel, circuit->diagGmin);
  if (usual != ERR_SINGULAR) return usual;
  circuit->solverFlags |= SOLVER_FALLBACK_ORDER;
  // A DC iterate that ran far out of range loads a matrix that says nothing
  // of the circuit (Newton iteration counts its failure as one to converge):
  // no other order is asked of it.
  if ((circuit->solverFlags & SOLVER_RAN_AWAY) && (circuit->mode & MODE_DC)) return usual;
  return reorderOrEquilibrate(
      circuit->matrix, usual, circuit->pivtol, circuit->pivrel, circuit->diagGmin,
      [](void* context) { return CKTloadAll(static_cast<EngineCircuit*>(context)); }, circuit, false);
}

int NIreorderComplex(EngineCircuit* circuit) {
  int flag = 0;
  const int usual = MATreorderComplex(circuit->matrix, circuit->pivtol, circuit->pivrel, &flag);
  if (usual != ERR_SINGULAR) return usual;
  circuit->solverFlags |= SOLVER_FALLBACK_ORDER;
  return reorderOrEquilibrate(
      circuit->matrix, usual, circuit->pivtol, circuit->pivrel, 0.0,
      [](void* context) { return CKTloadAcAll(static_cast<EngineCircuit*>(context)); }, circuit, true);
}

int NIcreate(EngineCircuit* circuit) {
  circuit->solverFlags = SOLVER_UNSIZED;
  if (const int rc = MATcreate(&circuit->matrix); rc != OK) return rc;
  // The set-up numbers at least the equations the circuit has now, and the
  // devices may add some (a source's branch current, internal nodes): room
  // for them and a few more at once instead of a growth step by step.
  const int equations = circuit->nextEquation - 1;
  if (const int rc = SPMreserve(circuit->matrix, equations + equations / 32 + 16); rc != OK) {
    MATdestroy(circuit->matrix);
    circuit->matrix = nullptr;
    return rc;
  }
  return OK;
}

int nireinit(EngineCircuit* circuit) {
  const int size = MATsize(circuit->matrix);
  if (size == 0) {
    engineErrorRoutine = "nireinit. Matrix is EMPTY!";
    return ERR_DECOMPOSE;
  }
  double** vectors[] = {&circuit->rhs,  &circuit->solution,  &circuit->spare,
                        &circuit->irhs, &circuit->isolution, &circuit->ispare};
  // An entry for every equation the circuit numbers, one outside the matrix
  // too (a node that no device touches has no row until the initial
  // conditions make its diagonal): devices and output index the vectors by
  // equation number.
  const int equations = std::max(size, circuit->nextEquation - 1);
  const std::size_t bytes = sizeof(double) * (static_cast<std::size_t>(equations) + 1);
  for (double** v : vectors) {
    // A vector left from an earlier sizing is replaced.
    *v = static_cast<double*>(checked_free(*v));
    // The spare and the imaginary vectors serve only some runs: their pages
    // are made when first written.
    *v = static_cast<double*>(lazy_zeroed_alloc(bytes));
    if (!*v) return ERR_NO_MEMORY;
  }
  circuit->solverFlags = SOLVER_REORDER | SOLVER_AC_REORDER | SOLVER_PZ_REORDER;
  return OK;
}

void NIfree(EngineCircuit* circuit) {
  MATdestroy(circuit->matrix);
  circuit->matrix = nullptr;
  double** vectors[] = {&circuit->rhs,  &circuit->solution,  &circuit->spare,
                        &circuit->irhs, &circuit->isolution, &circuit->ispare};
  for (double** v : vectors) *v = static_cast<double*>(checked_free(*v));
}

namespace {

// The devices' elements in the circuit's present matrix, and the diagonal of
// every voltage node; the set-up hands out the state entries again from 0,
// in the same order, so every instance gets the entries it had.
int setUpElements(EngineCircuit* circuit) {
  const int states = circuit->stateCount;
  circuit->stateCount = 0;
  int rc = CKTsetupPass(circuit);
  circuit->stateCount = states;
  if (rc != OK) return rc;
  for (CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
    if (node->kind == NODE_CURRENT || node->number <= 0) continue;
    node->diagonal = MATelement(circuit->matrix, node->number, node->number);
    if (node->diagonal == nullptr) return ERR_NO_MEMORY;
  }
  return OK;
}

}  // namespace

int NIrenewMatrix(EngineCircuit* circuit) {
  SparseMatrix* old = circuit->matrix;
  if (old == nullptr) {
    engineErrorRoutine = "NIrenewMatrix: circuit not set up";
    return ERR_DECOMPOSE;
  }
  SparseMatrix* fresh = nullptr;
  if (const int rc = MATcreate(&fresh); rc != OK) return rc;
  if (const int rc = SPMreserve(fresh, MATsize(old)); rc != OK) {
    MATdestroy(fresh);
    return rc;
  }
  circuit->matrix = fresh;
  int rc = setUpElements(circuit);
  // The vectors are sized for the old matrix: the new one must have its size.
  if (rc == OK && MATsize(fresh) != MATsize(old)) {
    engineErrorRoutine = "NIrenewMatrix: the set-up made a matrix of another size";
    rc = ERR_IMPOSSIBLE;
  }
  if (rc != OK) {
    // Back to the old matrix: every element exists there, so the set-up only
    // finds them again and the devices point into it as before.
    circuit->matrix = old;
    (void)setUpElements(circuit);
    MATdestroy(fresh);
    return rc;
  }
  MATdestroy(old);
  circuit->solverFlags = (circuit->solverFlags & ~(SOLVER_PREORDERED | SOLVER_STRICT_ORDER | SOLVER_FALLBACK_ORDER)) |
                         SOLVER_REORDER |
                         SOLVER_AC_REORDER | SOLVER_PZ_REORDER;
  return OK;
}
